// Multiple-document windows: the MDICLIENT class with its children, the window list in the
// frame's Window menu, tiling and cascading, the maximised child in the frame's menu bar, and the
// default procedures of frame and children.
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kestro::user {

namespace {

// The record of one MDICLIENT window, made at WM_CREATE and erased at WM_NCDESTROY. Messages to
// the client, the frame and the children all end up changing this state: activate_child moves
// active, child_sized follows the maximised child, and rebuild_list copies children into the
// Window menu. Menu ids, window ids and positions in children must agree, so a removal is followed
// by renumber and rebuild_list. Sending a message can run program code that destroys a child or
// the client itself, which is why records are looked up again and handles tested after such calls.
struct Mdi {
    HWND frame = 0;
    HMENU window_menu = 0;
    UINT first_id = 0;
    // This and maximized may name a window that has since been destroyed, until prune clears them.
    HWND active = 0;
    HWND maximized = 0;
    HMENU buttons_in = 0;       // the frame bar that holds the maximised child's buttons
    std::vector<HWND> children; // creation order: child i has id first_id + i
    bool list_shown = false;    // the separator and the items are in window_menu
    // How many window items the menu holds now, without the separator. children may have changed
    // since the list was built, so its size cannot tell how many to delete.
    size_t listed = 0;
};

std::map<HWND, Mdi>& clients() {
    static std::map<HWND, Mdi> m;
    return m;
}

// The pointer holds until the client's WM_NCDESTROY erases the entry; adding other clients does
// not move it, as std::map keeps its elements in place.
Mdi* mdi_of(HWND client) {
    auto it = clients().find(client);
    return it == clients().end() ? nullptr : &it->second;
}

// The MDI client of a child, or 0.
HWND client_of(HWND child) {
    // The test uses style and parent, not the children list, so a child is already recognised by
    // messages that arrive during its creation, before create_child has listed it.
    Window* w = wnd(child);
    if (!w || !(w->style & WS_CHILD)) return 0;
    return mdi_of(w->parent) ? w->parent : 0;
}

void prune(Mdi& m) {
    std::erase_if(m.children, [](HWND c) { return !IsWindow(c); });
    if (m.active && !IsWindow(m.active)) m.active = 0;
    if (m.maximized && !IsWindow(m.maximized)) m.maximized = 0;
}

// The window list: a separator and "&1 title" ... after the Window menu's own items.
void rebuild_list(Mdi& m) {
    // With the menu destroyed its items are gone too. The flags are reset so that a later call
    // does not try to delete them from another menu.
    if (!IsMenu(m.window_menu)) {
        m.list_shown = false;
        m.listed = 0;
        return;
    }
    if (m.list_shown) {
        // The items go first, by id, which leaves the separator as the last item of the menu. With
        // first_id 100 and three listed, ids 100 to 102 are deleted.
        for (size_t i = 0; i < m.listed; ++i)
            DeleteMenu(m.window_menu, UINT(m.first_id + i), MF_BYCOMMAND);
        int n = GetMenuItemCount(m.window_menu);
        if (n > 0 && (GetMenuState(m.window_menu, UINT(n - 1), MF_BYPOSITION) & MF_SEPARATOR))
            DeleteMenu(m.window_menu, UINT(n - 1), MF_BYPOSITION);
        m.list_shown = false;
        m.listed = 0;
    }
    if (m.children.empty()) return;
    AppendMenu(m.window_menu, MF_SEPARATOR, 0, nullptr);
    // Nine at most, so that each mnemonic is a single digit. Later children keep their ids but get
    // no item.
    size_t shown = std::min<size_t>(m.children.size(), 9);
    for (size_t i = 0; i < shown; ++i) {
        char title[128] = {};
        GetWindowText(m.children[i], title, sizeof title);
        // The second child, titled Report, becomes "&2 Report".
        std::string text = "&" + std::to_string(i + 1) + " " + title;
        UINT flags = MF_STRING | (m.children[i] == m.active ? MF_CHECKED : 0);
        AppendMenu(m.window_menu, flags, UINT(m.first_id + i), text.c_str());
    }
    m.list_shown = true;
    m.listed = shown;
}

// Closes the gap after a removal: with first_id 100 and children A, B, C, removing B moves C from
// id 102 to 101. DefFrameProc finds a child by wp - first_id, so a stale id would pick the wrong
// window.
void renumber(Mdi& m) {
    for (size_t i = 0; i < m.children.size(); ++i)
        SetWindowWord(m.children[i], GWW_ID, WORD(m.first_id + i));
}

// The maximised child's system menu and restore button sit in the frame's bar.
void set_buttons(Mdi& m, HWND child) {
    HMENU bar = GetMenu(m.frame);
    // The buttons are taken from the bar that was recorded, because the frame may have a different
    // menu by now.
    if (m.buttons_in && IsMenu(m.buttons_in)) menu_set_child_buttons(m.buttons_in, 0);
    m.buttons_in = 0;
    if (child && bar) {
        menu_set_child_buttons(bar, child);
        m.buttons_in = bar;
    }
    DrawMenuBar(m.frame);
}

// Makes child the active one, or none when child is 0. The old child is told first, then the new
// one is shown, raised and told, and the menu's check mark and the focus come last.
void activate_child(HWND client, HWND child) {
    Mdi* m = mdi_of(client);
    if (!m) return;
    prune(*m);
    HWND prev = m->active;
    // Nothing changes for the child that is already active, except that it gets the focus back.
    if (prev == child) {
        if (child) SetFocus(child);
        return;
    }
    // A maximised child hands the maximised state to the one that comes up.
    bool keep_max = m->maximized && m->maximized == prev && child;
    // Set before any message goes out, so that handlers which ask for the active child see the new
    // one, and a WM_SETFOCUS to it does not start a second activation.
    m->active = child;
    if (prev && IsWindow(prev)) {
        SendMessage(prev, WM_NCACTIVATE, FALSE, 0);
        // The low word names the child coming up, the high word the one going down.
        SendMessage(prev, WM_MDIACTIVATE, FALSE, MAKELPARAM(child, prev));
    }
    if (!child) {
        if ((m = mdi_of(client))) rebuild_list(*m);
        return;
    }
    if (keep_max) {
        // The new child is maximised before the old one is restored. child_sized then already has
        // the new child in maximized, so the old one's WM_SIZE does not take the buttons out of
        // the frame's bar.
        ShowWindow(child, SW_SHOWMAXIMIZED);
        if (IsWindow(prev)) ShowWindow(prev, SW_SHOWNOACTIVATE);
    }
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (!IsWindow(child) || !(m = mdi_of(client))) return;
    // While another window is active, the child comes up with an inactive caption and the focus is
    // left where it is.
    bool frame_active = GetActiveWindow() == m->frame;
    SendMessage(child, WM_NCACTIVATE, frame_active, 0);
    SendMessage(child, WM_MDIACTIVATE, TRUE, MAKELPARAM(child, prev));
    if ((m = mdi_of(client))) rebuild_list(*m);
    if (frame_active && IsWindow(child)) SetFocus(child);
}

// Children that take part in arranging: visible, and (unless asked) not minimised.
std::vector<HWND> arranged(Mdi& m, bool iconic, bool skip_disabled) {
    std::vector<HWND> v;
    // Bottom of the z-order first, so that the topmost ends last (in front).
    std::vector<HWND> z =
        win::children_top_first(GetParent(m.children.empty() ? 0 : m.children[0]));
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        HWND c = *it;
        // Windows inside the client that were not made as MDI children are left out.
        if (std::find(m.children.begin(), m.children.end(), c) == m.children.end()) continue;
        if (!IsWindowVisible(c) || bool(IsIconic(c)) != iconic) continue;
        if (skip_disabled && !IsWindowEnabled(c)) continue;
        v.push_back(c);
    }
    return v;
}

bool has_icons(Mdi& m) {
    for (HWND c : m.children)
        if (IsWindowVisible(c) && IsIconic(c)) return true;
    return false;
}

// Restores without activating. The child's WM_SIZE then reaches child_sized, which clears
// maximized and removes the buttons.
void restore_maximized(Mdi& m) {
    if (m.maximized && IsWindow(m.maximized)) ShowWindow(m.maximized, SW_SHOWNOACTIVATE);
}

// Tiles side by side (vertical) or one above the other (horizontal); from four windows on, in a
// grid of about square shape.
void tile(HWND client, Mdi& m, WPARAM how) {
    restore_maximized(m);
    std::vector<HWND> v = arranged(m, false, how & MDITILE_SKIPDISABLED);
    if (v.empty()) return;
    std::reverse(v.begin(), v.end()); // the front window takes the first place
    RECT cr;
    GetClientRect(client, &cr);
    // When minimised children are visible, a strip of 72 pixels, as high as kIconCell, stays free
    // at the bottom for them.
    int W = cr.right, H = cr.bottom - (has_icons(m) ? 72 : 0);
    int n = int(v.size());
    bool horizontal = how & MDITILE_HORIZONTAL;
    // Up to three windows get a line each; beyond that the square root is rounded up. Five windows
    // give 3 lines, and as 5 / 3 is 1 with 2 left over, the lines hold 1, 2 and 2 windows.
    int lines = n <= 3 ? n : int(std::ceil(std::sqrt(double(n))));
    int k = 0;
    for (int line = 0; line < lines; ++line) {
        // Later lines take one more window when they do not divide evenly.
        int in_line = n / lines + (line >= lines - n % lines ? 1 : 0);
        for (int j = 0; j < in_line && k < n; ++j, ++k) {
            int x, y, cx, cy;
            if (!horizontal) {
                x = W * line / lines;
                // The width is the distance to the next line's edge, so rounding leaves no gap: a
                // width of 100 in 3 lines starts at 0, 33 and 66 with widths 33, 33 and 34.
                cx = W * (line + 1) / lines - x;
                y = H * j / in_line;
                cy = H * (j + 1) / in_line - y;
            } else {
                y = H * line / lines;
                cy = H * (line + 1) / lines - y;
                x = W * j / in_line;
                cx = W * (j + 1) / in_line - x;
            }
            SetWindowPos(v[size_t(k)], 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
}

constexpr int kCascadeStep = kCaption + kFrame; // one caption and frame down and right

void cascade(HWND client, Mdi& m) {
    restore_maximized(m);
    std::vector<HWND> v = arranged(m, false, false);
    if (v.empty()) return;
    RECT cr;
    GetClientRect(client, &cr);
    int n = int(v.size());
    int H = cr.bottom - (has_icons(m) ? 72 : 0);
    // Each window leaves room for the steps of the others. With a step of 24, three windows in a
    // width of 400 are 352 wide, and the last, at 48, ends at the right edge. With many windows
    // the minimum tracking size wins and the last ones reach past the edge.
    int cx = std::max(GetSystemMetrics(SM_CXMINTRACK), int(cr.right) - kCascadeStep * (n - 1));
    int cy = std::max(GetSystemMetrics(SM_CYMINTRACK), H - kCascadeStep * (n - 1));
    for (int i = 0; i < n; ++i)
        SetWindowPos(v[size_t(i)], 0, kCascadeStep * i, kCascadeStep * i, cx, cy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

// WM_MDINEXT: the next window (below the current in the z-order) comes up and the current
// goes to the bottom; backwards, the bottom window comes up.
void next(HWND client, Mdi& m, HWND from, bool previous) {
    prune(m);
    // A zero handle in the message stands for the active child.
    if (!from) from = m.active;
    std::vector<HWND> z;
    for (HWND c : win::children_top_first(client))
        if (std::find(m.children.begin(), m.children.end(), c) != m.children.end() &&
            IsWindowVisible(c))
            z.push_back(c);
    if (z.size() < 2) return;
    auto it = std::find(z.begin(), z.end(), from);
    if (it == z.end()) return;
    HWND target;
    // With A, B, C from the top and A as the start, forwards gives B, C, A and backwards gives C,
    // A, B. One step backwards thus undoes one step forwards, and repeated steps visit every
    // window.
    if (previous) {
        target = z.back();
    } else {
        target = (it + 1 == z.end()) ? z.front() : *(it + 1);
    }
    activate_child(client, target);
    // Comes after the activation, whose handlers may have destroyed this window.
    if (!previous && IsWindow(from))
        SetWindowPos(from, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

HWND create_child(HWND client, Mdi& m, const MDICREATESTRUCT* cs) {
    if (!cs || !cs->szClass) return 0;
    Window* cw = wnd(client);
    if (!cw) return 0;
    DWORD style;
    // With this client style the program's child styles are taken as given. Otherwise a child gets
    // the fixed set, and only the minimise, maximise and scroll bar bits come from the caller.
    if (cw->style & MDIS_ALLCHILDSTYLES)
        style = DWORD(cs->style) | WS_CHILD;
    else
        style = WS_CHILD | WS_CLIPSIBLINGS | WS_SYSMENU | WS_CAPTION | WS_THICKFRAME |
                WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                (DWORD(cs->style) & (WS_MINIMIZE | WS_MAXIMIZE | WS_HSCROLL | WS_VSCROLL));
    // A new child also comes up maximised when another child is maximised at the moment.
    bool maximize = (style & WS_MAXIMIZE) || (m.maximized && IsWindow(m.maximized));
    // The window is created hidden and in its normal state. It is shown further down, once it is
    // in children with its final id, because showing it sends messages that work on the record.
    style &= ~(WS_MAXIMIZE | WS_MINIMIZE | WS_VISIBLE);
    int x = cs->x, y = cs->y, cx = cs->cx, cy = cs->cy;
    RECT cr;
    GetClientRect(client, &cr);
    // The default places repeat after eight children: the fourth child starts at 72, 72 and the
    // ninth at 0, 0 again.
    int slot = int(m.children.size() % 8);
    // A default x sets y as well, whatever cs->y holds.
    if (x == CW_USEDEFAULT) x = y = kCascadeStep * slot;
    if (cx == CW_USEDEFAULT || cx == 0) {
        cx = std::max(int(cr.right) * 3 / 4, GetSystemMetrics(SM_CXMINTRACK));
        cy = std::max(int(cr.bottom) * 3 / 4, GetSystemMetrics(SM_CYMINTRACK));
    }
    UINT id = UINT(m.first_id + m.children.size());
    HWND h = CreateWindowEx(0, cs->szClass, cs->szTitle, style, x, y, cx, cy, client, HMENU(id),
                            cs->hOwner, const_cast<MDICREATESTRUCT*>(cs));
    // Creation runs the child's own code, which may have destroyed the client, so m is not used
    // after this point.
    Mdi* mm = mdi_of(client);
    if (!h || !mm) return 0;
    mm->children.push_back(h);
    // The id is set again from the real position, since children may have come or gone during the
    // creation.
    SetWindowWord(h, GWW_ID, WORD(mm->first_id + mm->children.size() - 1));
    ShowWindow(h, (cs->style & WS_MINIMIZE) ? SW_SHOWMINNOACTIVE : SW_SHOWNA);
    if (maximize && IsWindow(h)) ShowWindow(h, SW_SHOWMAXIMIZED);
    if (IsWindow(h)) activate_child(client, h);
    return IsWindow(h) ? h : 0;
}

// The record is put in order before the window goes: the buttons leave the bar, another child
// comes up, and the list is renumbered. The WM_DESTROY that follows then finds no entry left to
// remove.
void destroy_child(HWND client, HWND child) {
    Mdi* m = mdi_of(client);
    if (!m || std::find(m->children.begin(), m->children.end(), child) == m->children.end()) return;
    if (m->maximized == child) {
        set_buttons(*m, 0);
        m->maximized = 0;
    }
    if (m->active == child) {
        // The next window in the z-order comes up.
        HWND next_up = 0;
        for (HWND c : win::children_top_first(client))
            if (c != child && IsWindowVisible(c) &&
                std::find(m->children.begin(), m->children.end(), c) != m->children.end()) {
                // The topmost other visible child is taken; with none, activate_child gets 0 and
                // no child is active.
                next_up = c;
                break;
            }
        activate_child(client, next_up);
    }
    if (!(m = mdi_of(client))) return;
    std::erase(m->children, child);
    renumber(*m);
    rebuild_list(*m);
    DestroyWindow(child);
}

// A child tells its client what its size became.
void child_sized(HWND child, WPARAM kind) {
    HWND client = client_of(child);
    Mdi* m = mdi_of(client);
    if (!m) return;
    if (kind == SIZE_MAXIMIZED && m->maximized != child) {
        HWND old = m->maximized;
        // Recorded before the old child is restored, so that the WM_SIZE of the old one no longer
        // matches maximized and leaves the buttons alone.
        m->maximized = child;
        if (old && old != child && IsWindow(old) && IsZoomed(old))
            ShowWindow(old, SW_SHOWNOACTIVATE);
        if ((m = mdi_of(client))) set_buttons(*m, child);
    } else if (kind != SIZE_MAXIMIZED && m->maximized == child) {
        m->maximized = 0;
        set_buttons(*m, 0);
    }
}

LRESULT CALLBACK client_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Mdi* m = mdi_of(h);
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
        // Creates the record. Until this message m is null, so the cases below test it.
        Mdi& n = clients()[h];
        n.frame = GetParent(h);
        if (cs && cs->lpCreateParams) {
            auto* ccs = static_cast<CLIENTCREATESTRUCT*>(cs->lpCreateParams);
            n.window_menu = ccs->hWindowMenu;
            n.first_id = ccs->idFirstChild;
        }
        return 0;
    }
    case WM_NCDESTROY:
        // WM_NCDESTROY comes after the children are destroyed, so their WM_DESTROY can still find
        // the record.
        clients().erase(h);
        return DefWindowProc(h, msg, wp, lp);
    case WM_MDICREATE:
        return m ? LRESULT(create_child(h, *m, reinterpret_cast<MDICREATESTRUCT*>(lp))) : 0;
    case WM_MDIDESTROY:
        destroy_child(h, HWND(wp));
        return 0;
    case WM_MDIACTIVATE:
        if (m && std::find(m->children.begin(), m->children.end(), HWND(wp)) != m->children.end())
            activate_child(h, HWND(wp));
        return 0;
    case WM_MDIGETACTIVE:
        if (!m) return 0;
        prune(*m);
        // The low word is the active child, the high word 1 when it is maximised.
        return LRESULT(MAKELONG(m->active, m->active && m->active == m->maximized ? 1 : 0));
    case WM_MDINEXT:
        if (m) next(h, *m, HWND(wp), lp != 0);
        return 0;
    case WM_MDITILE:
        if (m) tile(h, *m, wp);
        return TRUE;
    case WM_MDICASCADE:
        if (m) cascade(h, *m);
        return TRUE;
    case WM_MDIICONARRANGE:
        ArrangeIconicWindows(h);
        return 0;
    case WM_MDIMAXIMIZE:
        if (client_of(HWND(wp)) == h) ShowWindow(HWND(wp), SW_SHOWMAXIMIZED);
        return 0;
    case WM_MDIRESTORE:
        if (client_of(HWND(wp)) == h) ShowWindow(HWND(wp), SW_RESTORE);
        return 0;
    case WM_MDISETMENU: {
        if (!m) return 0;
        HMENU old = GetMenu(m->frame);
        if (wp) { // refresh only
            rebuild_list(*m);
            return LRESULT(old);
        }
        HMENU frame_menu = HMENU(LOWORD(lp)), window_menu = HMENU(HIWORD(lp));
        if (frame_menu && IsMenu(frame_menu) && frame_menu != old) {
            // The buttons leave the old bar before the switch and go into the new one after it.
            // The record is looked up again in between because SetMenu can send messages.
            if (m->maximized) set_buttons(*m, 0);
            SetMenu(m->frame, frame_menu);
            if ((m = mdi_of(h)) && m->maximized) set_buttons(*m, m->maximized);
        }
        if (!(m = mdi_of(h))) return LRESULT(old);
        if (window_menu && IsMenu(window_menu) && window_menu != m->window_menu) {
            // With children empty for a moment, rebuild_list only deletes the old list and adds
            // nothing. The second call then builds it in the new menu.
            std::vector<HWND> keep = m->children;
            m->children.clear();
            rebuild_list(*m); // takes the list out of the old menu
            m->children = keep;
            m->window_menu = window_menu;
            rebuild_list(*m);
        }
        return LRESULT(old);
    }
    case WM_SIZE:
        // The maximised child follows each change of the client's size.
        if (m && m->maximized && IsWindow(m->maximized)) {
            RECT r = maximized_rect(wnd(m->maximized));
            SetWindowPos(m->maximized, 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return DefWindowProc(h, msg, wp, lp);
    case WM_SETFOCUS:
        // The client hands the focus on to the active child, and keeps it when that child is
        // minimised.
        if (m && m->active && IsWindow(m->active) && !IsIconic(m->active)) SetFocus(m->active);
        return 0;
    case WM_ERASEBKGND:
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

} // namespace

HWND mdi_child_ancestor(HWND h) {
    for (HWND c = h; c; c = GetParent(c)) {
        if (client_of(c)) return c;
        // A window that is not WS_CHILD ends the climb: GetParent would lead to its owner, which
        // does not contain it.
        if (!(GetWindowLong(c, GWL_STYLE) & WS_CHILD)) return 0;
    }
    return 0;
}

void mdi_child_click(HWND target) {
    for (HWND c = target; c; c = GetParent(c)) {
        HWND client = client_of(c);
        if (!client) {
            if (!(GetWindowLong(c, GWL_STYLE) & WS_CHILD)) return;
            continue;
        }
        Mdi* m = mdi_of(client);
        // The child gets a message instead of a direct activate_child, so its own procedure takes
        // part; DefMDIChildProc then does the activation.
        if (m && m->active != c) SendMessage(c, WM_CHILDACTIVATE, 0, 0);
        return;
    }
}

void register_mdi_client() {
    WNDCLASS wc{};
    wc.lpfnWndProc = client_proc;
    wc.hbrBackground = HBRUSH(COLOR_APPWORKSPACE + 1);
    wc.lpszClassName = "MDICLIENT";
    win::register_system_class(wc);
}

namespace {
// The initialiser of this constant registers the class during static initialisation, without a
// call from elsewhere.
const bool g_registered = [] {
    register_mdi_client();
    return true;
}();
} // namespace

} // namespace kestro::user

using namespace kestro;
using namespace kestro::user;

EXPORT LRESULT DefFrameProc(HWND h, HWND client, UINT msg, WPARAM wp, LPARAM lp) {
    Mdi* m = mdi_of(client);
    switch (msg) {
    case WM_COMMAND:
        // With first_id 100 and three children, commands 100 to 102 select a window. Other
        // commands go on to DefWindowProc.
        if (m && wp >= m->first_id && wp < m->first_id + m->children.size()) {
            HWND c = m->children[wp - m->first_id];
            if (IsIconic(c)) ShowWindow(c, SW_RESTORE);
            activate_child(client, c);
            return 0;
        }
        break;
    case WM_SIZE:
        if (IsWindow(client)) {
            RECT cr;
            GetClientRect(h, &cr);
            MoveWindow(client, 0, 0, cr.right, cr.bottom, TRUE);
        }
        return 0;
    case WM_SETFOCUS:
        // The client passes the focus on to the active child in its own WM_SETFOCUS.
        if (IsWindow(client)) SetFocus(client);
        return 0;
    case WM_NCACTIVATE:
        // The active child's caption changes together with the frame's.
        if (m && m->active && IsWindow(m->active)) SendMessage(m->active, WM_NCACTIVATE, wp, 0);
        break;
    case WM_SETTEXT:
        break;
    default:
        break;
    }
    return DefWindowProc(h, msg, wp, lp);
}

EXPORT LRESULT DefMDIChildProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    HWND client = client_of(h);
    switch (msg) {
    case WM_CHILDACTIVATE:
        if (client) activate_child(client, h);
        return 0;
    case WM_SETFOCUS:
        // Focus that reaches a child by another way, such as a program's SetFocus, also activates
        // it. The test stops the loop when activate_child itself set the focus.
        if (Mdi* m = mdi_of(client); m && m->active != h) activate_child(client, h);
        break;
    case WM_CLOSE:
        if (client) {
            // Closing goes through the client, so destroy_child updates the record first.
            // DefWindowProc would destroy the window directly.
            SendMessage(client, WM_MDIDESTROY, h, 0);
            return 0;
        }
        break;
    case WM_SIZE:
        child_sized(h, wp);
        break;
    case WM_SETTEXT: {
        // The new title must be stored first, as rebuild_list reads it back with GetWindowText.
        LRESULT r = DefWindowProc(h, msg, wp, lp);
        if (Mdi* m = mdi_of(client)) rebuild_list(*m);
        return r;
    }
    case WM_GETMINMAXINFO: {
        // Maximised, the caption goes above the client area of the MDI client.
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        if (mm) {
            // The top moves up by 19 and the height grows by 19, so the bottom edge stays where it
            // was.
            mm->ptMaxPosition.y = int16_t(mm->ptMaxPosition.y - (kCaption - 1));
            mm->ptMaxSize.y = int16_t(mm->ptMaxSize.y + (kCaption - 1));
        }
        return 0;
    }
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command itself, so they are masked off before
        // comparing.
        switch (wp & 0xFFF0) {
        case SC_NEXTWINDOW:
            if (client) SendMessage(client, WM_MDINEXT, h, 0);
            return 0;
        case SC_PREVWINDOW:
            if (client) SendMessage(client, WM_MDINEXT, h, 1);
            return 0;
        default:
            break;
        }
        break;
    case WM_DESTROY:
        // Covers children destroyed without WM_MDIDESTROY, for which the record still has to be
        // cleaned up.
        if (Mdi* m = mdi_of(client)) {
            if (m->maximized == h) {
                set_buttons(*m, 0);
                m->maximized = 0;
            }
            std::erase(m->children, h);
            if (m->active == h) m->active = 0;
            renumber(*m);
            rebuild_list(*m);
        }
        break;
    default:
        break;
    }
    return DefWindowProc(h, msg, wp, lp);
}

EXPORT BOOL TranslateMDISysAccel(HWND client, LPMSG msg) {
    Mdi* m = mdi_of(client);
    if (!m || !msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    // A negative key state means the key is down: Ctrl must be held and Alt must not.
    if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_MENU) < 0) return FALSE;
    prune(*m);
    if (!m->active) return FALSE;
    WPARAM cmd;
    switch (msg->wParam) {
    case VK_F4:
        cmd = SC_CLOSE;
        break;
    case VK_F6:
        cmd = GetKeyState(VK_SHIFT) < 0 ? SC_PREVWINDOW : SC_NEXTWINDOW;
        break;
    default:
        return FALSE;
    }
    // The command goes to the child's own procedure, so a program can handle it before
    // DefMDIChildProc does. TRUE tells the message loop that the key is used up.
    SendMessage(m->active, WM_SYSCOMMAND, cmd, 0);
    return TRUE;
}
