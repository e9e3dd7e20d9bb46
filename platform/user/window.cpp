// Window classes and windows: creation, destruction, tree, words, text, geometry, visibility,
// activation and the update rectangle.
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace kestro::user {

// Keeps the registered classes and the live windows, and carries out the calls that act on them.
// Creation finds a class, puts a Window behind a handle, links it into its parent's children or
// the top-level list, and then sends the creation messages; destruction takes it apart in the
// reverse direction. Show and move calls change style bits and rectangles, then mark areas in a
// per-window update rectangle that painting takes later. Sending a message can run a procedure
// that destroys windows, which is why pointers are looked up again from their handles after a
// send.
HWND g_active = 0, g_focus = 0, g_capture = 0;

// Folds only the ASCII letters a to z. Other bytes pass through unchanged, so accented letters in
// a code page still compare by case.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

// The length test comes first, so strings of different length are told apart without making the
// two folded copies.
bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && upper(a) == upper(b);
}

namespace {

// The one shared record behind all the calls here. Classes are owned by the list, and their
// addresses stay fixed while it grows, so windows may hold plain Class pointers. Windows are owned
// by their handles and are deleted in free_tree.
struct State {
    std::vector<std::unique_ptr<Class>> classes;
    // Top-level windows and children alike, entered by CreateWindowEx and removed by free_tree.
    // The desktop window is not entered.
    std::map<HWND, Window*> windows;
    std::vector<HWND> top; // topmost first
    Window* desktop = nullptr;
    // Counts top-level creations; the value modulo 8 picks the next default position.
    int cascade = 0;
    std::vector<std::string> atoms; // string atoms from 0xC000
    // These hooks are empty until the drawing layer sets them, so each use tests for that first.
    std::function<void(HWND)> default_paint;
    std::function<LRESULT(HWND, HDC)> default_erase;
    std::function<void(HWND)> erase_now;
};

// The static is built on the first call, so it does not depend on the order in which other static
// objects are set up.
State& st() {
    static State s;
    return s;
}

} // namespace

// Gives the thickness of the frame on each side, without scroll bars. The frame kinds exclude one
// another and are tested in turn: a sizing frame wins over a dialog frame, and that wins over a
// plain border of 1.
void nc_insets(DWORD style, DWORD exstyle, bool menu, RECT& in) {
    int b = 0;
    if (style & WS_THICKFRAME)
        b = kFrame;
    else if ((exstyle & WS_EX_DLGMODALFRAME) || (style & WS_CAPTION) == WS_DLGFRAME)
        b = kDlgFrame;
    else if (style & WS_BORDER)
        b = 1;
    in = {int16_t(b), int16_t(b), int16_t(b), int16_t(b)};
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set. The caption
    // overlaps the frame by one line: with a border of 1 the top inset is 1 + kCaption - 1, which
    // is kCaption.
    if ((style & WS_CAPTION) == WS_CAPTION) in.top = int16_t(in.top + kCaption - 1);
    // A child has no menu bar; its menu argument is its control id.
    if (menu && !(style & WS_CHILD)) in.top = int16_t(in.top + kMenuBar);
}

namespace {

// Sums are made as int and cut back to 16 bits, so a coordinate past 32767 wraps to a negative
// one.
RECT offset(RECT r, int dx, int dy) {
    return {int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx),
            int16_t(r.bottom + dy)};
}

bool intersect(RECT& out, const RECT& a, const RECT& b) {
    out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (out.left >= out.right || out.top >= out.bottom) {
        // A miss leaves an empty rectangle at 0,0 rather than an inverted one.
        out = {};
        return false;
    }
    return true;
}

// Works up the tree together with client_origin, each calling the other one level higher. With a
// parent's client area starting at 104,100 on the screen, a child whose rect starts at 10,5 comes
// out at 114,105.
RECT screen_rect(Window* w) {
    if (w->parent) {
        if (Window* p = wnd(w->parent)) {
            POINT o = client_origin(p);
            return offset(w->rect, o.x, o.y);
        }
    }
    // The rect of a top-level window is in screen coordinates already.
    return w->rect;
}

// Returns the live list that holds the window, topmost first. Code that sends messages while
// walking it must walk a copy, as handlers can change it.
std::vector<HWND>& siblings(Window* w) {
    if (w->parent)
        if (Window* p = wnd(w->parent)) return p->children;
    return st().top;
}

// An atom is 0xC000 plus the index of its text. Entries are not removed, so an atom keeps its
// meaning; a name that differs only by case gets the same atom.
ATOM string_atom(std::string_view name) {
    auto& a = st().atoms;
    for (size_t i = 0; i < a.size(); ++i)
        if (same_text(a[i], name)) return ATOM(0xC000 + i);
    // The cap makes 0xFFFE the last atom (0xC000 + 0x3FFE). A result of 0 tells the caller that
    // the table is full.
    if (a.size() >= 0x3FFF) return 0;
    a.emplace_back(name);
    return ATOM(0xC000 + a.size() - 1);
}

// Integer atoms and unused values give an empty text, which name_of takes as the sign to write the
// number instead.
std::string atom_name(ATOM a) {
    if (a >= 0xC000 && size_t(a - 0xC000) < st().atoms.size()) return st().atoms[a - 0xC000];
    return {};
}

// "#n" for an integer atom, otherwise the text.
std::string name_of(LPCSTR s) {
    if (IS_INTRESOURCE(s)) {
        // A string atom is turned back into its text, so a class named by atom compares equal to
        // the same class named by text.
        std::string n = atom_name(ATOM(uintptr_t(s)));
        return n.empty() ? "#" + std::to_string(uintptr_t(s)) : n;
    }
    return s;
}

// Handles 1 and 0xFFFE would read as HWND_BOTTOM and HWND_NOTOPMOST in SetWindowPos.
HWND alloc_window(Window* w) {
    HWND h = handles::alloc(handles::Kind::Window, w);
    if (h == HWND_BOTTOM || h == HWND_NOTOPMOST) {
        // The second handle is taken while the first is still in use, so the same value cannot
        // come back.
        HWND again = handles::alloc(handles::Kind::Window, w);
        handles::free(handles::Kind::Window, h);
        h = again;
    }
    return h;
}

// Brings instance handles of one module to a single key, so they share its classes. A handle
// without a module stands for itself.
HMODULE module_key(HINSTANCE h) {
    HMODULE m = modules::module_of(h);
    return m ? m : h;
}

// Raises a window within its own list. Children go to the very front, while an ordinary top-level
// window stops below the topmost ones: raising B in T1, T2, A, B gives T1, T2, B, A.
void place_top(Window* w) {
    auto& v = siblings(w);
    // Taken out first, so that the handle is not in the list twice after the insert.
    std::erase(v, w->h);
    auto pos = v.begin();
    if (!w->parent && !(w->exstyle & WS_EX_TOPMOST))
        while (pos != v.end() && wnd(*pos) && (wnd(*pos)->exstyle & WS_EX_TOPMOST))
            ++pos;
    v.insert(pos, w->h);
    if (w->parent) return;
    // The windows it owns stay above it, in their order.
    std::vector<HWND> owned;
    // The owned windows are gathered before any is moved, because each recursive call reorders
    // this same list.
    for (HWND h : v)
        if (Window* o = wnd(h); o && o != w && o->owner == w->h) owned.push_back(h);
    // Going backwards keeps their order: for P1 above P2, P2 is raised first and P1 then lands on
    // top of it. The recursion brings along windows that those own in turn.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        if (Window* o = wnd(*it)) place_top(o);
}

// Reports the client area, not the outer rectangle: WM_SIZE carries its width and height, WM_MOVE
// its origin in the parent's client coordinates or on the screen.
void send_size_move(Window* w) {
    HWND h = w->h;
    WPARAM kind = (w->style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                  : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                             : SIZE_RESTORED;
    SendMessage(
        h, WM_SIZE, kind,
        MAKELPARAM(WORD(w->client.right - w->client.left), WORD(w->client.bottom - w->client.top)));
    // The WM_SIZE handler may have destroyed the window, so it is looked up again before WM_MOVE.
    if ((w = wnd(h)))
        SendMessage(h, WM_MOVE, 0, MAKELPARAM(WORD(w->client.left), WORD(w->client.top)));
}

// The area a window leaves (hidden, moved, destroyed) is repainted by what lies below it.
void expose(Window* w, RECT screen) {
    // For a child the parent and the children under the area take the repaint, so the screen
    // rectangle is first turned into the parent's client coordinates.
    if (w->parent) {
        Window* p = wnd(w->parent);
        if (!p) return;
        POINT o = client_origin(p);
        RECT rc = offset(screen, -o.x, -o.y);
        invalidate(p, &rc, true, true);
        return;
    }
    for (HWND h : st().top) {
        Window* o = wnd(h);
        if (!o || o == w || !is_visible(o)) continue;
        RECT x;
        // Both rectangles are in screen coordinates, since the windows in this list are top-level.
        if (!intersect(x, screen, o->rect)) continue;
        o->nc_dirty = true;
        POINT c = client_origin(o);
        RECT rc = offset(x, -c.x, -c.y);
        invalidate(o, &rc, true, true);
    }
    paint_desktop(screen);
}

// Picks the window to activate when the active one is hidden, minimized or destroyed. A visible,
// enabled owner comes first, so closing a dialog returns to its owner; otherwise the highest
// usable top-level window is taken. With no candidate nothing is active.
void next_active(Window* leaving) {
    if (g_active != leaving->h) return;
    HWND cand = 0;
    if (Window* o = wnd(leaving->owner); o && is_visible(o) && !(o->style & WS_DISABLED))
        cand = o->h;
    for (HWND h : st().top) {
        if (cand) break;
        Window* o = wnd(h);
        if (o && o != leaving && !o->destroying && is_visible(o) && !(o->style & WS_DISABLED) &&
            !(o->style & WS_MINIMIZE))
            cand = h;
    }
    if (cand)
        activate(cand, false);
    else
        g_active = 0;
}

// Sends WM_DESTROY to the children before their parent. It frees nothing, so every handle of the
// tree that handlers have not ended themselves still works while these messages run.
void destroy_tree(HWND h) {
    Window* w = wnd(h);
    if (!w) return;
    // A copy, because a handler may destroy or move siblings during the walk.
    std::vector<HWND> kids = w->children;
    for (HWND c : kids)
        destroy_tree(c);
    if ((w = wnd(h))) SendMessage(h, WM_DESTROY, 0, 0);
}

// Second pass of destruction, again children first: sends WM_NCDESTROY, then removes each trace of
// the window. Handles already gone are skipped.
void free_tree(HWND h) {
    Window* w = wnd(h);
    if (!w) return;
    std::vector<HWND> kids = w->children;
    for (HWND c : kids)
        free_tree(c);
    if (!(w = wnd(h))) return;
    SendMessage(h, WM_NCDESTROY, 0, 0);
    if (!(w = wnd(h))) return;
    window_ended(w);
    menu_window_destroyed(w);
    // This has to come before the delete, since siblings() reads w->parent to find the right list.
    std::erase(siblings(w), h);
    if (g_focus == h) g_focus = 0;
    if (g_capture == h) g_capture = 0;
    if (g_active == h) g_active = 0;
    // The count keeps a class registered while windows point to it; giving it back here lets
    // UnregisterClass succeed.
    if (w->cls) --w->cls->windows;
    st().windows.erase(h);
    // The handle goes before the object, so no lookup can return a pointer to freed memory.
    handles::free(handles::Kind::Window, h);
    delete w;
}

} // namespace

// Turns a handle into its window. The pointer is good only until the next message or call that may
// destroy windows; keep the handle across those and ask again.
Window* wnd(HWND h) {
    return handles::get_as<Window>(handles::Kind::Window, h);
}

// Hands out the live list, topmost first, not a copy.
std::vector<HWND>& top_level() {
    return st().top;
}

// A snapshot of pointers in handle order, children included.
std::vector<Window*> all_windows() {
    std::vector<Window*> v;
    for (auto& [h, w] : st().windows)
        v.push_back(w);
    return v;
}

// Climbs only through WS_CHILD windows, so a popup is its own top ancestor even when it has an
// owner. An unknown handle gives 0.
HWND top_ancestor(HWND h) {
    Window* w = wnd(h);
    while (w && (w->style & WS_CHILD) && w->parent) {
        Window* p = wnd(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->h : 0;
}

// A window counts as visible only if it and every ancestor have WS_VISIBLE. Being covered, off the
// screen or inside a minimized parent does not matter here.
bool is_visible(Window* w) {
    while (w) {
        if (!(w->style & WS_VISIBLE)) return false;
        if (!w->parent) return true;
        w = wnd(w->parent);
    }
    return false;
}

// Both rectangles of a window use the same coordinates, so their difference is the inset of the
// client area. A window at 100,80 with its client at 104,100 has insets 4 and 20, which are added
// to its place on the screen.
POINT client_origin(Window* w) {
    RECT r = screen_rect(w);
    return {int16_t(r.left + (w->client.left - w->rect.left)),
            int16_t(r.top + (w->client.top - w->rect.top))};
}

// Works out the client area for a given outer rectangle from the style bits alone, sending no
// message.
RECT default_client(Window* w, const RECT& r) {
    if (w->style & WS_MINIMIZE) { // the icon, its title below it in the frame
        // Centers the icon box in the slot. In a slot narrower than the box the offset is held at
        // 0, and the right edge is cut to the slot below.
        const int x = r.left + std::max(0, (r.right - r.left - kIconBox) / 2);
        return {int16_t(x), r.top, int16_t(std::min<int>(x + kIconBox, r.right)),
                int16_t(std::min<int>(r.top + kIconBox, r.bottom))};
    }
    RECT in;
    nc_insets(w->style, w->exstyle, w->menu != 0, in);
    RECT c{int16_t(r.left + in.left), int16_t(r.top + in.top), int16_t(r.right - in.right),
           int16_t(r.bottom - in.bottom)};
    // Scroll bars lie inside the frame, so they are taken off after the frame insets.
    if (w->style & WS_VSCROLL) c.right = int16_t(c.right - kScrollBar);
    if (w->style & WS_HSCROLL) c.bottom = int16_t(c.bottom - kScrollBar);
    // A window smaller than its own frame gets an empty client area instead of one with negative
    // size.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

// The form without messages, which creation uses before the window has seen WM_NCCREATE.
void compute_client(Window* w) {
    w->client = default_client(w, w->rect);
}

// Stores the default client area first, then lets the window procedure change it through
// WM_NCCALCSIZE. The window may be gone on return, so callers must look it up again.
void calc_client(Window* w) {
    compute_client(w);
    // DefWindowProc as the procedure means the default result stands, so the message is saved. A
    // window under destruction is not asked either.
    if (!w->proc || w->proc == DefWindowProc || w->destroying) return;
    HWND h = w->h;
    RECT r = w->rect;
    SendMessage(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
    if (!(w = wnd(h))) return;
    // A client area outside the window is cut to it.
    r.left = std::clamp(r.left, w->rect.left, w->rect.right);
    // The lower bound is the left edge already cut, so the result cannot be inverted. For a window
    // from 100 to 300, an answer of 90 to 350 becomes 100 to 300.
    r.right = std::clamp(r.right, r.left, w->rect.right);
    r.top = std::clamp(r.top, w->rect.top, w->rect.bottom);
    r.bottom = std::clamp(r.bottom, r.top, w->rect.bottom);
    w->client = r;
}

// Adds an area in client coordinates to what must be painted. Only one bounding rectangle is kept:
// 0,0,10,10 followed by 50,50,60,60 gives 0,0,60,60. A null rc means the whole client area and the
// frame as well.
void invalidate(Window* w, const RECT* rc, bool erase, bool children) {
    RECT full{0, 0, int16_t(w->client.right - w->client.left),
              int16_t(w->client.bottom - w->client.top)};
    RECT part;
    // Areas outside the client area, or any area of an empty one, leave no update behind.
    if (!intersect(part, rc ? *rc : full, full)) return;
    if (w->has_update) {
        w->update = {std::min(w->update.left, part.left), std::min(w->update.top, part.top),
                     std::max(w->update.right, part.right),
                     std::max(w->update.bottom, part.bottom)};
    } else {
        w->update = part;
        w->has_update = true;
    }
    // Once asked for, the erase stays pending until the update is taken or validated, even if
    // later calls do not ask for it.
    w->erase = w->erase || erase;
    if (!rc) w->nc_dirty = true;
    if (children) invalidate_children(w, part, erase);
}

// Hands the area on to the children it touches. Both part and a child's rect are in the parent's
// client coordinates, so they can be compared directly. Hidden children are marked too;
// UpdateWindow tests visibility before it sends a paint message.
void invalidate_children(Window* w, const RECT& part, bool erase) {
    for (HWND c : w->children) {
        Window* k = wnd(c);
        if (!k) continue;
        RECT x;
        if (!intersect(x, part, k->rect)) continue;
        k->nc_dirty = true;
        POINT ko{int16_t(k->client.left), int16_t(k->client.top)};
        // Moves the area into the child's own client coordinates. With the child's client starting
        // at 20, an area of 0..50 becomes -20..30, and invalidate cuts it to start at 0.
        RECT kr = offset(x, -ko.x, -ko.y);
        invalidate(k, &kr, erase, true);
    }
}

LRESULT call_proc(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
    if (!w->proc) return 0;
    return w->proc(w->h, msg, wp, lp);
}

// Looks among the private classes of the caller's module first, then among the global and system
// ones. A name may be text or an atom; text is compared without regard to case.
Class* find_class(LPCSTR name, HINSTANCE inst) {
    if (!name) return nullptr;
    bool by_atom = IS_INTRESOURCE(name);
    ATOM atom = by_atom ? ATOM(uintptr_t(name)) : 0;
    auto matches = [&](Class& c) { return by_atom ? c.atom == atom : same_text(c.name, name); };
    HMODULE mod = module_key(inst);
    for (auto& c : st().classes)
        if (!c->global && !c->system && matches(*c) && c->module == mod) return c.get();
    for (auto& c : st().classes)
        if ((c->global || c->system) && matches(*c)) return c.get();
    return nullptr;
}

// Makes the top-level window above h the active one. The old window is told first, then the tasks
// if they differ, then the new window, and each step can end the windows involved.
void activate(HWND h, bool mouse) {
    Window* w = wnd(top_ancestor(h));
    if (!w || w->destroying) return;
    HWND prev = g_active;
    // The window is raised even if it is active already; only the messages are skipped then.
    place_top(w);
    if (prev == w->h) return;
    HTASK prev_task = 0;
    if (Window* p = wnd(prev)) {
        prev_task = p->task;
        SendMessage(prev, WM_NCACTIVATE, FALSE, 0);
        if (wnd(prev))
            SendMessage(prev, WM_ACTIVATE, WA_INACTIVE,
                        MAKELPARAM(w->h, (wnd(prev)->style & WS_MINIMIZE) ? 1 : 0));
    }
    if (!(w = wnd(h = w->h))) return;
    // Set after the old window has been told, so its handlers still see themselves as active, and
    // before the new one hears of it.
    g_active = h;
    // The handlers below may yield or destroy windows: keep only handles and the task.
    HTASK new_task = w->task;
    // WM_ACTIVATEAPP goes out only when activation crosses tasks. With no previous window
    // prev_task is 0 and only the new task is told.
    if (prev_task != new_task) {
        // Walks a copy, since the handlers may reorder or end top-level windows.
        for (HWND t : std::vector<HWND>(st().top)) {
            Window* o = wnd(t);
            if (o && prev_task && o->task == prev_task) SendMessage(t, WM_ACTIVATEAPP, FALSE, 0);
        }
        for (HWND t : std::vector<HWND>(st().top)) {
            Window* o = wnd(t);
            if (o && o->task == new_task) SendMessage(t, WM_ACTIVATEAPP, TRUE, 0);
        }
    }
    if (!(w = wnd(h))) return;
    // Records the window in itself and in each owner above it, which is where GetLastActivePopup
    // looks.
    for (Window* root = w; root;) {
        root->last_popup = h;
        root = wnd(root->owner);
    }
    SendMessage(h, WM_NCACTIVATE, TRUE, 0);
    if (wnd(h))
        SendMessage(h, WM_ACTIVATE, mouse ? WA_CLICKACTIVE : WA_ACTIVE,
                    MAKELPARAM(prev, (wnd(h)->style & WS_MINIMIZE) ? 1 : 0));
}

} // namespace kestro::user

using namespace kestro;
using namespace kestro::user;

// ---- classes

EXPORT ATOM RegisterClass(const WNDCLASS* wc) {
    // A class needs a name and a procedure, and negative extra sizes are refused, since they are
    // later turned into unsigned lengths. Every failure returns 0, which is no valid atom.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbClsExtra < 0 || wc->cbWndExtra < 0)
        return 0;
    std::string name = name_of(wc->lpszClassName);
    if (name.empty()) return 0;
    bool global = (wc->style & CS_GLOBALCLASS) != 0;
    for (auto& c : st().classes) {
        if (!same_text(c->name, name)) continue;
        // Two modules may each have a private class of the same name. A name clashes if either
        // side is global or system, or if both belong to one module.
        if (global || c->global || c->system || c->module == module_key(wc->hInstance)) return 0;
    }
    auto c = std::make_unique<Class>();
    c->name = name;
    c->wc = *wc;
    c->global = global;
    c->module = module_key(wc->hInstance);
    c->atom = string_atom(name);
    if (!c->atom) return 0;
    // A text name is copied, because the caller's string may not outlast the call. A resource
    // number is kept as it is in the copied structure.
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c->menu_name = wc->lpszMenuName;
    c->extra.assign(size_t(wc->cbClsExtra), 0);
    ATOM a = c->atom;
    st().classes.push_back(std::move(c));
    Class* k = st().classes.back().get();
    // The stored structure now points at the class's own strings. The Class object does not move
    // when the list grows, so these pointers last as long as the class.
    k->wc.lpszClassName = k->name.c_str();
    if (!k->menu_name.empty()) k->wc.lpszMenuName = k->menu_name.c_str();
    return a;
}

// Refused while windows of the class exist, as each holds a plain pointer to it, and for system
// classes in any case.
EXPORT BOOL UnregisterClass(LPCSTR name, HINSTANCE inst) {
    Class* c = find_class(name, inst);
    if (!c || c->system || c->windows > 0) return FALSE;
    if (!c->global && c->module != module_key(inst)) return FALSE;
    std::erase_if(st().classes, [c](auto& p) { return p.get() == c; });
    return TRUE;
}

// The name pointers in the result belong to the class and end when it is unregistered.
EXPORT BOOL GetClassInfo(HINSTANCE inst, LPCSTR name, LPWNDCLASS out) {
    Class* c = find_class(name, inst);
    if (!c || !out) return FALSE;
    *out = c->wc;
    return TRUE;
}

// Cuts the name to fit and ends it with a zero: "BUTTON" with max 4 gives "BUT" and returns 3, the
// length without the zero.
EXPORT int GetClassName(HWND h, LPSTR buf, int max) {
    Window* w = wnd(h);
    if (!w || !buf || max <= 0) return 0;
    int n = std::min<int>(int(w->cls->name.size()), max - 1);
    std::memcpy(buf, w->cls->name.data(), size_t(n));
    buf[n] = 0;
    return n;
}

namespace {
// Rejects the negative named indexes as well as offsets past the end. With 4 extra bytes, a word
// fits at offsets 0 to 2 and a long only at 0.
bool extra_ok(const std::vector<uint8_t>& v, int off, int size) {
    return off >= 0 && size_t(off) + size_t(size) <= v.size();
}
// Low byte first: bytes 0x34, 0x12 read as 0x1234. Going byte by byte also allows odd offsets.
WORD get_word(const std::vector<uint8_t>& v, int off) {
    return WORD(v[size_t(off)] | (v[size_t(off) + 1] << 8));
}
void put_word(std::vector<uint8_t>& v, int off, WORD x) {
    v[size_t(off)] = uint8_t(x);
    v[size_t(off) + 1] = uint8_t(x >> 8);
}
// Low word first, then the high word two bytes on. The caller has checked the range with extra_ok.
LONG get_long(const std::vector<uint8_t>& v, int off) {
    return LONG(uint32_t(get_word(v, off)) | (uint32_t(get_word(v, off + 2)) << 16));
}
void put_long(std::vector<uint8_t>& v, int off, LONG x) {
    put_word(v, off, WORD(uint32_t(x)));
    put_word(v, off + 2, WORD(uint32_t(x) >> 16));
}
} // namespace

// Negative indexes name class fields; anything from 0 up is a byte offset into the class's extra
// bytes, which its windows share. An index out of range reads as 0.
EXPORT WORD GetClassWord(HWND h, int i) {
    Window* w = wnd(h);
    if (!w) return 0;
    Class* c = w->cls;
    switch (i) {
    case GCW_HBRBACKGROUND:
        return c->wc.hbrBackground;
    case GCW_HCURSOR:
        return c->wc.hCursor;
    case GCW_HICON:
        return c->wc.hIcon;
    case GCW_HMODULE:
        return c->module;
    case GCW_CBWNDEXTRA:
        return WORD(c->wc.cbWndExtra);
    case GCW_CBCLSEXTRA:
        return WORD(c->wc.cbClsExtra);
    case GCW_STYLE:
        return c->wc.style;
    case GCW_ATOM:
        return c->atom;
    default:
        return extra_ok(c->extra, i, 2) ? get_word(c->extra, i) : 0;
    }
}

// Only the four fields below and the extra bytes can be set; for any other index the range check
// fails and 0 is returned. A 0 may also be the real old value.
EXPORT WORD SetClassWord(HWND h, int i, WORD v) {
    Window* w = wnd(h);
    if (!w) return 0;
    Class* c = w->cls;
    WORD old = GetClassWord(h, i);
    switch (i) {
    case GCW_HBRBACKGROUND:
        c->wc.hbrBackground = v;
        break;
    case GCW_HCURSOR:
        c->wc.hCursor = v;
        break;
    case GCW_HICON:
        c->wc.hIcon = v;
        break;
    case GCW_STYLE:
        c->wc.style = v;
        break;
    default:
        if (!extra_ok(c->extra, i, 2)) return 0;
        put_word(c->extra, i, v);
    }
    return old;
}

EXPORT LPARAM GetClassLong(HWND h, int i) {
    Window* w = wnd(h);
    if (!w) return 0;
    Class* c = w->cls;
    if (i == GCL_WNDPROC) return reinterpret_cast<LPARAM>(c->wc.lpfnWndProc);
    if (i == GCL_MENUNAME) return reinterpret_cast<LPARAM>(c->wc.lpszMenuName);
    return extra_ok(c->extra, i, 4) ? LPARAM(get_long(c->extra, i)) : 0;
}

// A new class procedure reaches only windows created afterwards, because each window takes its own
// copy at creation. The menu name can be read but not set here.
EXPORT LPARAM SetClassLong(HWND h, int i, LPARAM v) {
    Window* w = wnd(h);
    if (!w) return 0;
    Class* c = w->cls;
    LPARAM old = GetClassLong(h, i);
    if (i == GCL_WNDPROC) {
        if (!v) return 0;
        c->wc.lpfnWndProc = reinterpret_cast<WNDPROC>(v);
    } else if (extra_ok(c->extra, i, 4)) {
        put_long(c->extra, i, LONG(v));
    } else {
        return 0;
    }
    return old;
}

// ---- windows

EXPORT HWND CreateWindowEx(DWORD exstyle, LPCSTR class_name, LPCSTR title, DWORD style, int x,
                           int y, int cx, int cy, HWND parent, HMENU menu, HINSTANCE inst,
                           LPVOID param) {
    // Creation goes in stages: check the arguments, fill in the Window, link it in, send the
    // messages, then show it. After each message the window is looked up again, and 0 is returned
    // if a handler ended it.
    Class* c = find_class(class_name, inst);
    if (!c) return 0;
    // The desktop as parent means a plain top-level window, so it is treated as no parent at all.
    if (parent == HWND_DESKTOP || (st().desktop && parent == st().desktop->h)) parent = 0;
    Window* pw = parent ? wnd(parent) : nullptr;
    if (parent && !pw) return 0;
    if ((style & WS_CHILD) && !pw) return 0;
    auto* w = new Window;
    w->h = alloc_window(w);
    if (!w->h) {
        delete w;
        return 0;
    }
    w->cls = c;
    // From here on the class cannot be unregistered; free_tree gives the count back.
    ++c->windows;
    w->task = task::current();
    w->inst = inst;
    // The visible bit is held back until ShowWindow at the end, so WM_CREATE handlers work on a
    // hidden window and the normal show steps run.
    w->style = style & ~WS_VISIBLE;
    w->exstyle = exstyle;
    // Copied per window, so SetWindowLong can replace it for this window alone.
    w->proc = c->wc.lpfnWndProc;
    w->extra.assign(size_t(c->wc.cbWndExtra), 0);
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = menu;
    } else {
        // An owner is a top-level window. If the caller names a control inside a dialog, the
        // dialog becomes the owner.
        w->owner = pw ? top_ancestor(parent) : 0;
        if (!menu && c->wc.lpszMenuName) menu = LoadMenu(inst, c->wc.lpszMenuName);
        w->menu = menu;
    }
    // Default placement: overlapped windows cascade; default size is 640x480.
    if (!(style & WS_CHILD)) {
        // Eight steps of 24, then back to the start: defaults run from 16 to 16 + 168 = 184. The
        // counter moves on for each top-level window, even one with a given position.
        int step = 24 * (st().cascade++ % 8);
        // A default x makes y default too, whatever y holds; width and height work the same way.
        // The cast compares only the low 16 bits, as the constant is a 16-bit value.
        if (int16_t(x) == CW_USEDEFAULT) x = 16 + step, y = 16 + step;
        if (int16_t(cx) == CW_USEDEFAULT) cx = 640, cy = 480;
    } else {
        if (int16_t(x) == CW_USEDEFAULT) x = y = 0;
        if (int16_t(cx) == CW_USEDEFAULT) cx = cy = 0;
    }
    w->rect = {int16_t(x), int16_t(y), int16_t(x + cx), int16_t(y + cy)};
    w->normal = w->rect;
    // The version without WM_NCCALCSIZE, since the procedure must get WM_NCCREATE first.
    compute_client(w);
    st().windows[w->h] = w;
    // Must be tested before place_top puts this window into the list.
    bool first_top = !w->parent && st().top.empty();
    if (w->parent)
        pw->children.push_back(w->h); // children keep creation order, first on top
    else
        place_top(w);
    if (first_top) paint_desktop({0, 0, kScreenW, kScreenH});
    HWND h = w->h;

    // Passes on the style as the caller gave it, WS_VISIBLE included, although the window does not
    // carry that bit yet.
    CREATESTRUCT cs{param,      inst,       menu,        parent, int16_t(cy), int16_t(cx),
                    int16_t(y), int16_t(x), LONG(style), title,  class_name,  exstyle};
    if (!SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if ((w = wnd(h))) {
            // Refusal at WM_NCCREATE frees the window without WM_DESTROY, as it was not fully
            // created. The flag makes a DestroyWindow call from the WM_NCDESTROY handler return at
            // once.
            w->destroying = true;
            free_tree(h);
        }
        return 0;
    }
    if (!(w = wnd(h))) return 0;
    calc_client(w);
    if (!wnd(h)) return 0;
    // Refusal at this later point goes through DestroyWindow, so the window gets its WM_DESTROY
    // and WM_NCDESTROY.
    if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return 0;
    }
    if (!(w = wnd(h))) return 0;
    w->created = true;
    if (w->parent && !(exstyle & WS_EX_NOPARENTNOTIFY))
        SendMessage(w->parent, WM_PARENTNOTIFY, WM_CREATE, MAKELPARAM(h, w->id));
    if (!(w = wnd(h))) return 0;
    send_size_move(w);
    if (!(w = wnd(h))) return 0;
    if (style & WS_VISIBLE) {
        int cmd = (style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                  : (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                          : SW_SHOW;
        // Showing a child must not activate anything, and this also overrides the minimized and
        // maximized commands.
        if (w->parent) cmd = SW_SHOWNA;
        ShowWindow(h, cmd);
    }
    // The last handlers may have destroyed the window, and the caller must not get a dead handle.
    return wnd(h) ? h : 0;
}

EXPORT HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int cx, int cy,
                         HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
    return CreateWindowEx(0, class_name, title, style, x, y, cx, cy, parent, menu, inst, param);
}

// Takes down owned popups, then the window with all its descendants. The window is first hidden
// and cut off from focus, capture and activation, then two passes send the messages and free the
// memory.
EXPORT BOOL DestroyWindow(HWND h) {
    Window* w = wnd(h);
    if (!w || (st().desktop && h == st().desktop->h)) return FALSE;
    // Handlers for the destroy messages may call this again for the same window; the outer call
    // finishes the work.
    if (w->destroying) return TRUE;
    // Owned popups go first.
    if (!w->parent)
        for (HWND o : std::vector<HWND>(st().top))
            if (Window* ow = wnd(o); ow && ow->owner == h) DestroyWindow(o);
    // Destroying the popups ran handlers, which may have ended this window as well.
    if (!(w = wnd(h)) || w->destroying) return TRUE;
    std::vector<HWND> tree{h};
    // The list grows while it is walked, which collects descendants at every depth. An index is
    // used because inserting can move the vector's storage. All are marked before any message goes
    // out, so none can be activated or shown midway.
    for (size_t i = 0; i < tree.size(); ++i)
        if (Window* t = wnd(tree[i])) {
            t->destroying = true;
            tree.insert(tree.end(), t->children.begin(), t->children.end());
        }
    // Visibility and place are read before the style bit is cleared, as the uncovered area could
    // not be told afterwards.
    bool was_visible = is_visible(w);
    RECT old = screen_rect(w);
    w->style &= ~WS_VISIBLE;
    if (was_visible) expose(w, old);
    for (HWND t : tree) {
        if (g_focus == t) g_focus = 0;
        if (g_capture == t) g_capture = 0;
    }
    if (g_active == h) next_active(w);
    if (w->parent && !(w->exstyle & WS_EX_NOPARENTNOTIFY))
        SendMessage(w->parent, WM_PARENTNOTIFY, WM_DESTROY, MAKELPARAM(h, w->id));
    // Every window of the tree gets WM_DESTROY before the first is freed, so handlers can still
    // reach their children and parent.
    destroy_tree(h);
    free_tree(h);
    return TRUE;
}

EXPORT BOOL IsWindow(HWND h) {
    return wnd(h) ? TRUE : FALSE;
}

// True at any depth, but a window is not its own child. The climb stops at a window without
// WS_CHILD, so owned popups do not count.
EXPORT BOOL IsChild(HWND parent, HWND h) {
    Window* w = wnd(h);
    while (w && (w->style & WS_CHILD) && w->parent) {
        if (w->parent == parent) return TRUE;
        w = wnd(w->parent);
    }
    return FALSE;
}

// The result depends on the style: the parent for a child, the owner for any other window.
EXPORT HWND GetParent(HWND h) {
    Window* w = wnd(h);
    if (!w) return 0;
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Works only on a window that already has a parent and only towards another window. It leaves rect
// unchanged, so a child at 10,10 sits at 10,10 in the new parent.
EXPORT HWND SetParent(HWND child, HWND parent) {
    Window* w = wnd(child);
    Window* p = wnd(parent);
    if (!w || (parent && !p) || !w->parent) return 0;
    // Walks up from the new parent; meeting the child there, or naming it as its own parent, would
    // close the tree into a loop.
    for (Window* a = p; a; a = wnd(a->parent))
        if (a == w) return 0;
    HWND old = w->parent;
    if (!p) return 0;
    // Must come before w->parent changes, because siblings() finds the old list through it.
    std::erase(siblings(w), child);
    w->parent = parent;
    p->children.insert(p->children.begin(), child);
    return old;
}

// Built at the first call. It stands outside the top-level list and the window map, so it is not
// enumerated.
EXPORT HWND GetDesktopWindow() {
    if (!st().desktop) {
        auto* d = new Window;
        d->h = alloc_window(d);
        d->style = WS_VISIBLE | WS_POPUP;
        d->rect = d->client = {0, 0, kScreenW, kScreenH};
        // Static, since the desktop window keeps a pointer to it and is not destroyed. It is not
        // in the class list either.
        static Class desk{.atom = 0,
                          .name = "#32769",
                          .wc = {},
                          .menu_name = {},
                          .extra = {},
                          .global = false,
                          .system = true,
                          .windows = 0};
        d->cls = &desk;
        d->proc = DefWindowProc;
        st().desktop = d;
    }
    return st().desktop->h;
}

// Moves through the lists in stacking order, where next means lower and previous means higher.
// Stepping off either end gives 0.
EXPORT HWND GetWindow(HWND h, UINT cmd) {
    Window* w = wnd(h);
    if (!w) return 0;
    if (cmd == GW_CHILD) {
        // The desktop has no children of its own; the top-level windows stand in for them.
        auto& v = (st().desktop && w == st().desktop) ? st().top : w->children;
        return v.empty() ? 0 : v.front();
    }
    if (cmd == GW_OWNER) return w->owner;
    auto& v = siblings(w);
    auto it = std::find(v.begin(), v.end(), h);
    if (it == v.end()) return 0;
    switch (cmd) {
    case GW_HWNDFIRST:
        return v.front();
    case GW_HWNDLAST:
        return v.back();
    case GW_HWNDNEXT:
        return (it + 1 == v.end()) ? 0 : *(it + 1);
    case GW_HWNDPREV:
        return it == v.begin() ? 0 : *(it - 1);
    default:
        return 0;
    }
}

EXPORT HWND GetTopWindow(HWND h) {
    if (!h) return st().top.empty() ? 0 : st().top.front();
    return GetWindow(h, GW_CHILD);
}

// Looks at direct children only and returns the first in stacking order when ids repeat. Ids are
// compared in 16 bits.
EXPORT HWND GetDlgItem(HWND dlg, int id) {
    Window* w = wnd(dlg);
    if (!w) return 0;
    for (HWND c : w->children)
        if (Window* k = wnd(c); k && k->id == WORD(id)) return c;
    return 0;
}

EXPORT int GetDlgCtrlID(HWND h) {
    Window* w = wnd(h);
    return (w && (w->style & WS_CHILD)) ? w->id : 0;
}

// Goes through a copy, so the callback may create or destroy windows. New ones are not visited and
// ended ones are skipped. A callback that returns 0 stops the walk and makes the result FALSE.
EXPORT BOOL EnumWindows(WNDENUMPROC fn, LPARAM lp) {
    if (!fn) return FALSE;
    for (HWND h : std::vector<HWND>(st().top))
        if (wnd(h) && !fn(h, lp)) return FALSE;
    return TRUE;
}

// Visits each child and then its descendants before the next child.
EXPORT BOOL EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lp) {
    Window* w = wnd(parent);
    if (!w || !fn) return FALSE;
    for (HWND h : std::vector<HWND>(w->children)) {
        if (!wnd(h)) continue;
        if (!fn(h, lp)) return FALSE;
        // The recursive call also gives FALSE when the callback has destroyed h, so only a live
        // window that still has children counts as a stop.
        if (!EnumChildWindows(h, fn, lp) && wnd(h) && !wnd(h)->children.empty()) return FALSE;
    }
    return TRUE;
}

EXPORT BOOL EnumTaskWindows(HTASK t, WNDENUMPROC fn, LPARAM lp) {
    if (!fn) return FALSE;
    for (HWND h : std::vector<HWND>(st().top))
        if (Window* w = wnd(h); w && w->task == t && !fn(h, lp)) return FALSE;
    return TRUE;
}

EXPORT HTASK GetWindowTask(HWND h) {
    Window* w = wnd(h);
    return w ? w->task : 0;
}

EXPORT HWND FindWindow(LPCSTR class_name, LPCSTR title) {
    Class* c = nullptr;
    if (class_name) {
        // Any class of that name or atom, local or global.
        for (auto& k : st().classes) {
            bool m = IS_INTRESOURCE(class_name) ? k->atom == ATOM(uintptr_t(class_name))
                                                : same_text(k->name, class_name);
            if (m) {
                c = k.get();
                break;
            }
        }
        if (!c) return 0;
    }
    // Searches top-level windows only, topmost first, and skips those being destroyed. With both
    // arguments null the first one is returned.
    for (HWND h : st().top) {
        Window* w = wnd(h);
        if (!w || w->destroying) continue;
        // Compares names rather than class pointers, so windows of a like-named class from another
        // module match too.
        if (class_name && !same_text(w->cls->name, c->name)) continue;
        // Reads the stored text directly, so no message is sent to windows of other tasks.
        if (title && !same_text(w->text, title)) continue;
        return h;
    }
    return 0;
}

EXPORT WORD GetWindowWord(HWND h, int i) {
    Window* w = wnd(h);
    if (!w) return 0;
    switch (i) {
    case GWW_HINSTANCE:
        return w->inst;
    case GWW_HWNDPARENT:
        return GetParent(h);
    case GWW_ID:
        return w->id;
    default:
        return extra_ok(w->extra, i, 2) ? get_word(w->extra, i) : 0;
    }
}

// Writes a named field or two of the window's extra bytes and returns the old value; 0 can also
// mean failure.
EXPORT WORD SetWindowWord(HWND h, int i, WORD v) {
    Window* w = wnd(h);
    if (!w) return 0;
    WORD old = GetWindowWord(h, i);
    switch (i) {
    case GWW_HINSTANCE:
        w->inst = v;
        break;
    case GWW_ID:
        w->id = v;
        break;
    case GWW_HWNDPARENT:
        // A child's parent is part of the tree links and is not changed through this index.
        if (w->style & WS_CHILD) return 0;
        w->owner = v;
        break;
    default:
        if (!extra_ok(w->extra, i, 2)) return 0;
        put_word(w->extra, i, v);
    }
    return old;
}

EXPORT LPARAM GetWindowLong(HWND h, int i) {
    Window* w = wnd(h);
    if (!w) return 0;
    switch (i) {
    case GWL_WNDPROC:
        return reinterpret_cast<LPARAM>(w->proc);
    case GWL_STYLE:
        return LPARAM(LONG(w->style));
    case GWL_EXSTYLE:
        return LPARAM(LONG(w->exstyle));
    default:
        return extra_ok(w->extra, i, 4) ? LPARAM(get_long(w->extra, i)) : 0;
    }
}

// Changes one field and returns its old value. Replacing the procedure this way gives the caller
// the old one to pass to CallWindowProc.
EXPORT LPARAM SetWindowLong(HWND h, int i, LPARAM v) {
    Window* w = wnd(h);
    if (!w) return 0;
    LPARAM old = GetWindowLong(h, i);
    switch (i) {
    case GWL_WNDPROC:
        // A null procedure is refused, since the window would stop answering messages.
        if (!v) return 0;
        w->proc = reinterpret_cast<WNDPROC>(v);
        break;
    case GWL_STYLE:
        // Only the bits are stored. The client area follows when it is next worked out, for
        // example by SetWindowPos with SWP_FRAMECHANGED.
        w->style = DWORD(v);
        break;
    case GWL_EXSTYLE:
        w->exstyle = DWORD(v);
        break;
    default:
        if (!extra_ok(w->extra, i, 4)) return 0;
        put_long(w->extra, i, LONG(v));
    }
    return old;
}

EXPORT LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return proc ? proc(h, msg, wp, lp) : 0;
}

// Goes through WM_SETTEXT so that the window procedure can act on it; a null text is sent as an
// empty one.
EXPORT BOOL SetWindowText(HWND h, LPCSTR s) {
    if (!wnd(h)) return FALSE;
    return SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s ? s : "")) ? TRUE : FALSE;
}

EXPORT int GetWindowText(HWND h, LPSTR buf, int max) {
    Window* w = wnd(h);
    if (!w || !buf || max <= 0) return 0;
    if (w->task != task::current()) { // another task's window: read without a switch
        int n = std::min<int>(int(w->text.size()), max - 1);
        std::memcpy(buf, w->text.data(), size_t(n));
        buf[n] = 0;
        return n;
    }
    // A procedure that ignores WM_GETTEXT then still leaves a valid empty string.
    buf[0] = 0;
    return int(SendMessage(h, WM_GETTEXT, WPARAM(max), reinterpret_cast<LPARAM>(buf)));
}

EXPORT int GetWindowTextLength(HWND h) {
    Window* w = wnd(h);
    if (!w) return 0;
    if (w->task != task::current()) return int(w->text.size());
    return int(SendMessage(h, WM_GETTEXTLENGTH, 0, 0));
}

// ---- visibility and position

namespace {

// Working out the client area can send WM_NCCALCSIZE, so the pointer must be looked up again
// afterwards.
void set_rect(Window* w, RECT r) {
    w->rect = r;
    calc_client(w);
}

} // namespace

// The first free icon place along the bottom of the screen (or of the parent's client area).
RECT kestro::user::icon_slot(Window* w) {
    int bottom = kScreenH, width = kScreenW;
    if (Window* p = wnd(w->parent)) {
        bottom = p->client.bottom - p->client.top;
        width = p->client.right - p->client.left;
    }
    // At least one icon per row, even in a very narrow parent; a 0 here would make the divisions
    // below fail.
    int per_row = std::max(1, (width - 8) / kIconCell);
    for (int n = 0;; ++n) {
        // Slots run left to right from x = 8 and fill rows upwards from the bottom: slot per_row
        // is again at the left, one cell higher.
        int16_t x = int16_t(8 + kIconCell * (n % per_row)),
                y = int16_t(bottom - kIconCell * (1 + n / per_row));
        RECT slot{x, y, int16_t(x + kIconCell), int16_t(y + kIconCell)};
        bool taken = false;
        for (HWND h : siblings(w))
            if (Window* o = wnd(h); o && o != w && (o->style & WS_MINIMIZE) &&
                                    o->rect.left == slot.left && o->rect.top == slot.top)
                taken = true;
        // The search ends after slot 201 in any case, so a crowded screen gives a shared place and
        // not an endless loop.
        if (!taken || n > 200) return slot;
    }
}

namespace {} // namespace

EXPORT BOOL ShowWindow(HWND h, int cmd) {
    Window* w = wnd(h);
    if (!w || w->destroying) return FALSE;
    // The return value is the window's own earlier visible bit, not whether it could be seen
    // through its ancestors.
    bool was = (w->style & WS_VISIBLE) != 0;
    bool show = cmd != SW_HIDE;
    bool act = false;
    RECT before = screen_rect(w);
    DWORD before_style = w->style;
    bool top = !(w->style & WS_CHILD);
    // Does nothing for a window in its normal state, whose rect is already the one to show.
    auto restore = [&] {
        if (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) {
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            set_rect(w, w->normal);
        }
    };
    auto minimize = [&] {
        if (!(w->style & WS_MINIMIZE)) {
            // normal must hold the restored rectangle. A maximized window has saved it already,
            // and saving rect again would put the full-screen size in its place.
            if (!(w->style & WS_MAXIMIZE)) w->normal = w->rect;
            // Remembered so that SW_RESTORE takes the icon back to maximized rather than normal.
            w->restore_max = (w->style & WS_MAXIMIZE) != 0;
            w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
            // An icon goes back to where it was last.
            RECT slot = icon_slot(w);
            // An icon_pos of -1,-1 means that no place has been set yet; then the free slot found
            // above is used.
            if (w->icon_pos.x != -1 || w->icon_pos.y != -1)
                slot = {w->icon_pos.x, w->icon_pos.y, int16_t(w->icon_pos.x + kIconCell),
                        int16_t(w->icon_pos.y + kIconCell)};
            w->icon_pos = {slot.left, slot.top};
            set_rect(w, slot);
        }
    };
    // Returns false when the window ended on the way, and the callers then leave at once.
    auto maximize = [&] {
        if (!(w->style & WS_MAXIMIZE)) {
            if (!(w->style & WS_MINIMIZE)) w->normal = w->rect;
            w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
            RECT full = maximized_rect(w);
            if (!(w = wnd(h))) return false;
            set_rect(w, full);
            if (!(w = wnd(h))) return false;
        }
        return true;
    };
    switch (cmd) {
    case SW_HIDE:
        break;
    case SW_RESTORE:
        // An icon made from a maximised window restores to maximised.
        if ((w->style & WS_MINIMIZE) && w->restore_max) {
            if (!maximize()) return was;
        } else {
            restore();
        }
        act = top;
        break;
    case SW_SHOWNORMAL:
        restore();
        act = top;
        break;
    case SW_SHOWMINIMIZED:
        minimize();
        act = top;
        break;
    case SW_SHOWMAXIMIZED:
        if (!maximize()) return was;
        act = top;
        break;
    case SW_SHOWNOACTIVATE:
        restore();
        break;
    case SW_SHOW:
        act = top;
        break;
    case SW_MINIMIZE:
        minimize();
        break;
    // Unlike SW_MINIMIZE, this does not pass activation on to another window.
    case SW_SHOWMINNOACTIVE:
        minimize();
        break;
    case SW_SHOWNA:
        break;
    default:
        return was;
    }
    if (show != was) {
        // Sent only when the visible state really changes, and before the style bit does, so the
        // handler still sees the old state.
        SendMessage(h, WM_SHOWWINDOW, show, 0);
        if (!(w = wnd(h))) return was;
    }
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    bool moved = std::memcmp(&before, &w->rect, sizeof before) != 0;
    if (!show && was) {
        expose(w, before);
        if (g_active == h) next_active(w);
        // Focus is dropped if it was anywhere inside the hidden window; with focus left there,
        // keys would go to something unseen.
        if (g_focus == h || IsChild(h, g_focus)) g_focus = 0;
    } else if (show && (!was || moved)) {
        if (moved && was) expose(w, before);
        invalidate(w, nullptr, true, true);
    }
    if ((before_style & (WS_MINIMIZE | WS_MAXIMIZE)) != (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ||
        moved) {
        send_size_move(w);
        if (!(w = wnd(h))) return was;
    }
    // Children are not activated by any command, since act is set only for windows without
    // WS_CHILD.
    if (act && (w->style & WS_VISIBLE))
        activate(h, false);
    else if ((cmd == SW_MINIMIZE) && g_active == h)
        next_active(w);
    return was;
}

EXPORT BOOL GetWindowPlacement(HWND h, WINDOWPLACEMENT* p) {
    Window* w = wnd(h);
    if (!w || !p) return FALSE;
    p->length = sizeof(WINDOWPLACEMENT);
    p->flags = (w->style & WS_MINIMIZE) && w->restore_max ? WPF_RESTORETOMAXIMIZED : 0;
    p->showCmd = UINT((w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                      : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                 : SW_SHOWNORMAL);
    p->ptMinPosition = w->icon_pos;
    // -1,-1 says that there is no maximized position to report.
    p->ptMaxPosition = {-1, -1};
    if (w->style & WS_MAXIMIZE) p->ptMaxPosition = {w->rect.left, w->rect.top};
    // When minimized or maximized, rect is the icon or the full size, so the saved rectangle is
    // reported instead.
    p->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normal : w->rect;
    return TRUE;
}

// The restored rectangle and icon place are taken first, then the show command.
EXPORT BOOL SetWindowPlacement(HWND h, const WINDOWPLACEMENT* p) {
    Window* w = wnd(h);
    if (!w || !p) return FALSE;
    RECT r = p->rcNormalPosition;
    // An inverted rectangle is refused before anything is changed; an empty one is allowed.
    if (r.right < r.left || r.bottom < r.top) return FALSE;
    if (p->flags & WPF_SETMINPOSITION) w->icon_pos = p->ptMinPosition;
    // The window is not in its normal state, so the new rectangle is only saved for a later
    // restore. A normal window is moved right away.
    if (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        w->normal = r;
        if (w->style & WS_MINIMIZE) {
            RECT icon{w->icon_pos.x, w->icon_pos.y, int16_t(w->icon_pos.x + kIconCell),
                      int16_t(w->icon_pos.y + kIconCell)};
            if ((p->flags & WPF_SETMINPOSITION) && !EqualRect(&icon, &w->rect))
                SetWindowPos(h, 0, icon.left, icon.top, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    } else {
        SetWindowPos(h, 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(h, p->showCmd);
    if (!(w = wnd(h))) return FALSE;
    // Must follow ShowWindow, because minimizing there sets restore_max from the state before and
    // would overwrite this.
    if (w->style & WS_MINIMIZE) w->restore_max = (p->flags & WPF_RESTORETOMAXIMIZED) != 0;
    return TRUE;
}

// Takes the ancestors into account, so a child with its visible bit set is still not visible in a
// hidden parent.
EXPORT BOOL IsWindowVisible(HWND h) {
    Window* w = wnd(h);
    return (w && is_visible(w)) ? TRUE : FALSE;
}

EXPORT BOOL IsIconic(HWND h) {
    Window* w = wnd(h);
    return (w && (w->style & WS_MINIMIZE)) ? TRUE : FALSE;
}

EXPORT BOOL IsZoomed(HWND h) {
    Window* w = wnd(h);
    return (w && (w->style & WS_MAXIMIZE)) ? TRUE : FALSE;
}

EXPORT BOOL BringWindowToTop(HWND h) {
    Window* w = wnd(h);
    if (!w) return FALSE;
    if (!w->parent) {
        activate(h, false);
        // Handlers run by the activation may have changed the order, so the window is raised once
        // more.
        if ((w = wnd(h))) place_top(w);
    } else {
        place_top(w);
    }
    if ((w = wnd(h)) && is_visible(w)) invalidate(w, nullptr, true, true);
    return TRUE;
}

EXPORT HWND SetActiveWindow(HWND h) {
    Window* w = wnd(h);
    if (!w || (w->style & WS_CHILD)) return 0;
    HWND prev = g_active;
    activate(h, false);
    return prev;
}

EXPORT HWND GetActiveWindow() {
    return g_active;
}

// The stored popup may since have been hidden, destroyed or given another owner. It is returned
// only if it is visible and its chain of owners leads to h; otherwise h itself is the answer.
EXPORT HWND GetLastActivePopup(HWND h) {
    Window* w = wnd(h);
    if (!w) return 0;
    Window* p = wnd(w->last_popup);
    if (p && p != w && is_visible(p)) {
        for (Window* o = wnd(p->owner); o; o = wnd(o->owner))
            if (o == w) return p->h;
    }
    return h;
}

EXPORT BOOL EnableWindow(HWND h, BOOL enable) {
    Window* w = wnd(h);
    if (!w) return FALSE;
    BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    // No change means no message. The result in both cases is whether the window was disabled
    // before, not success.
    if (bool(enable) == !was_disabled) return was_disabled;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    if (!enable) {
        // A disabled window must not keep the keyboard, neither itself nor through a child.
        if (g_focus == h || IsChild(h, g_focus)) SetFocus(0);
        if (g_capture == h) g_capture = 0;
    }
    // SetFocus may have run handlers that ended the window.
    if (wnd(h)) SendMessage(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled;
}

EXPORT BOOL IsWindowEnabled(HWND h) {
    Window* w = wnd(h);
    return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

EXPORT BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
    Window* w = wnd(h);
    if (!w || w->destroying) return FALSE;
    // The procedure gets this structure and may edit it. From here on the position and size come
    // from wp and not from the arguments, and the flags are read back from it.
    WINDOWPOS wp{h, after, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), flags};
    SendMessage(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!(w = wnd(h))) return FALSE;
    flags = wp.flags;
    RECT before = screen_rect(w);
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) r = offset(r, wp.x - r.left, wp.y - r.top);
    if (!(flags & SWP_NOSIZE)) {
        // Negative sizes become 0: with left at 10 and cx of -5, right is 10.
        r.right = int16_t(r.left + std::max<int>(0, wp.cx));
        r.bottom = int16_t(r.top + std::max<int>(0, wp.cy));
    }
    bool sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
                 (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    bool moved = r.left != w->rect.left || r.top != w->rect.top;
    if (sized || moved) {
        set_rect(w, r);
        if (!(w = wnd(h))) return FALSE;
        // Only a move in the normal state changes the rectangle to restore to; an icon updates its
        // remembered place instead.
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normal = r;
        if (w->style & WS_MINIMIZE) w->icon_pos = {r.left, r.top};
    } else if (flags & SWP_FRAMECHANGED) {
        RECT c = w->client;
        calc_client(w);
        if (!(w = wnd(h))) return FALSE;
        // The outer size stayed, but a different client area needs the same repaint as a resize,
        // so it is reported as one.
        sized = std::memcmp(&c, &w->client, sizeof c) != 0;
        w->nc_dirty = true;
    }
    if (!(flags & SWP_NOZORDER)) {
        auto& v = siblings(w);
        // Removed first; each branch below then puts the handle back exactly once.
        std::erase(v, h);
        if (wp.hwndInsertAfter == HWND_BOTTOM) {
            v.push_back(h);
        } else if (wp.hwndInsertAfter == HWND_TOP || wp.hwndInsertAfter == HWND_TOPMOST ||
                   wp.hwndInsertAfter == HWND_NOTOPMOST) {
            // The bit has to be set or cleared before place_top, which reads it to decide whether
            // the window goes above the topmost group or below it.
            if (!w->parent && wp.hwndInsertAfter == HWND_TOPMOST) w->exstyle |= WS_EX_TOPMOST;
            if (!w->parent && wp.hwndInsertAfter == HWND_NOTOPMOST) w->exstyle &= ~WS_EX_TOPMOST;
            v.push_back(h);
            place_top(w);
        } else {
            // Puts the window directly below the named one: in A, B, C, moving C after A gives A,
            // C, B. An unknown handle puts it at the front.
            auto it = std::find(v.begin(), v.end(), wp.hwndInsertAfter);
            v.insert(it == v.end() ? v.begin() : it + 1, h);
        }
    }
    bool shown = false;
    if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
        w->style |= WS_VISIBLE;
        shown = true;
    }
    if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
        w->style &= ~WS_VISIBLE;
        expose(w, before);
        if (g_active == h) next_active(w);
        if (!(w = wnd(h))) return TRUE;
    }
    if (!(flags & SWP_NOREDRAW) && is_visible(w) && (sized || moved || shown)) {
        // The old place is uncovered first, using the rectangle saved before the move, then the
        // window is marked in its new place.
        if (moved || sized) expose(w, before);
        invalidate(w, nullptr, true, true);
    }
    // Tells the handler what did not change, so a call that only moved the window carries
    // SWP_NOSIZE. The structure is then filled with the final values.
    wp.flags = flags | (sized ? 0 : SWP_NOSIZE) | (moved ? 0 : SWP_NOMOVE);
    wp.x = w->rect.left;
    wp.y = w->rect.top;
    wp.cx = int16_t(w->rect.right - w->rect.left);
    wp.cy = int16_t(w->rect.bottom - w->rect.top);
    SendMessage(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if ((w = wnd(h)) && !(flags & SWP_NOACTIVATE) && !w->parent && is_visible(w) &&
        !(flags & SWP_HIDEWINDOW))
        activate(h, false);
    return TRUE;
}

// ---- deferred moves

namespace {
// The arguments of one SetWindowPos call, kept until the set is carried out.
struct DeferredMove {
    HWND hwnd, after;
    int x, y, cx, cy;
    UINT flags;
};
using DeferList = std::vector<DeferredMove>;
} // namespace

// The number is only a hint for the memory to set aside; more windows may be added. The list
// belongs to the handle until EndDeferWindowPos or a failed DeferWindowPos deletes it.
EXPORT HDWP BeginDeferWindowPos(int n) {
    if (n < 0) return 0;
    auto* list = new DeferList;
    list->reserve(size_t(n));
    const HDWP h = handles::alloc(handles::Kind::Other, list);
    if (!h) delete list;
    return h;
}

EXPORT HDWP DeferWindowPos(HDWP info, HWND h, HWND after, int x, int y, int cx, int cy,
                           UINT flags) {
    auto* list = handles::get_as<DeferList>(handles::Kind::Other, info);
    if (!list) return 0;
    if (!wnd(h)) {
        // A bad window spoils the whole set, as no move of it is made.
        handles::free(handles::Kind::Other, info);
        delete list;
        return 0;
    }
    for (DeferredMove& m : *list)
        if (m.hwnd == h) {
            // A second request for a window replaces the first and keeps its place in the order,
            // so each window moves once.
            m = {h, after, x, y, cx, cy, flags};
            return info;
        }
    list->push_back({h, after, x, y, cx, cy, flags});
    return info;
}

EXPORT BOOL EndDeferWindowPos(HDWP info) {
    auto* list = handles::get_as<DeferList>(handles::Kind::Other, info);
    if (!list) return FALSE;
    // The handle ends before the moves, so a handler run by them cannot add to the list or end it
    // a second time.
    handles::free(handles::Kind::Other, info);
    BOOL ok = TRUE;
    // A move that fails makes the result FALSE, but the remaining ones are still made.
    for (const DeferredMove& m : *list)
        if (!SetWindowPos(m.hwnd, m.after, m.x, m.y, m.cx, m.cy, m.flags)) ok = FALSE;
    delete list;
    return ok;
}

// Keeps the stacking order and does not activate; without repaint nothing is marked for painting.
EXPORT BOOL MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL repaint) {
    return SetWindowPos(h, 0, x, y, cx, cy,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

EXPORT void GetWindowRect(HWND h, LPRECT out) {
    if (!out) return;
    Window* w = wnd(h);
    *out = w ? screen_rect(w) : RECT{};
}

EXPORT void GetClientRect(HWND h, LPRECT out) {
    if (!out) return;
    Window* w = wnd(h);
    *out = w ? RECT{0, 0, int16_t(w->client.right - w->client.left),
                    int16_t(w->client.bottom - w->client.top)}
             : RECT{};
}

EXPORT void ClientToScreen(HWND h, LPPOINT pt) {
    Window* w = wnd(h);
    if (!w || !pt) return;
    POINT o = client_origin(w);
    pt->x = int16_t(pt->x + o.x);
    pt->y = int16_t(pt->y + o.y);
}

EXPORT void ScreenToClient(HWND h, LPPOINT pt) {
    Window* w = wnd(h);
    if (!w || !pt) return;
    POINT o = client_origin(w);
    pt->x = int16_t(pt->x - o.x);
    pt->y = int16_t(pt->y - o.y);
}

// Goes through screen coordinates; a null or unknown window has origin 0,0 and so stands for the
// screen. From an origin of 104,100 to one of 4,30, the point 10,10 becomes 110,80.
EXPORT void MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT n) {
    if (!pts) return;
    POINT a{}, b{};
    if (Window* w = wnd(from)) a = client_origin(w);
    if (Window* w = wnd(to)) b = client_origin(w);
    for (UINT i = 0; i < n; ++i) {
        pts[i].x = int16_t(pts[i].x + a.x - b.x);
        pts[i].y = int16_t(pts[i].y + a.y - b.y);
    }
}

namespace {
// Left and top edges belong to the rectangle, right and bottom do not, so windows side by side do
// not share a pixel.
bool contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
} // namespace

// Finds the top-level window at the point, then goes down through the children as deep as it can.
// It sends no message, so the live lists can be walked directly.
EXPORT HWND WindowFromPoint(POINT pt) {
    for (HWND h : st().top) {
        Window* w = wnd(h);
        if (!w || !is_visible(w) || !contains(w->rect, pt)) continue;
        for (;;) {
            Window* hit = nullptr;
            POINT o = client_origin(w);
            POINT local{int16_t(pt.x - o.x), int16_t(pt.y - o.y)};
            for (HWND c : w->children) {
                Window* k = wnd(c);
                // A disabled child is passed over, so its parent is found instead. A minimized
                // window shows an icon, and its children are not considered.
                if (k && (k->style & WS_VISIBLE) && !(k->style & WS_DISABLED) &&
                    !(w->style & WS_MINIMIZE) && contains(k->rect, local)) {
                    hit = k;
                    break;
                }
            }
            if (!hit) return w->h;
            w = hit;
        }
    }
    return 0;
}

namespace kestro::user {
namespace {
// Like WindowFromPoint, but each window has a say through WM_NCHITTEST. The deepest child is asked
// first; one that answers HTTRANSPARENT yields 0, and the search goes on with what lies below it.
HWND mouse_window_in(HWND h, POINT pt, LRESULT& ht) {
    Window* w = wnd(h);
    if (!w) return 0;
    POINT o = client_origin(w);
    POINT local{int16_t(pt.x - o.x), int16_t(pt.y - o.y)};
    const bool icon = w->style & WS_MINIMIZE;
    // The hit test messages may change the children, so a copy is walked.
    for (HWND c : std::vector<HWND>(w->children)) {
        Window* k = wnd(c);
        if (k && !icon && (k->style & WS_VISIBLE) && !(k->style & WS_DISABLED) &&
            contains(k->rect, local))
            if (HWND got = mouse_window_in(c, pt, ht)) return got;
    }
    if (!(w = wnd(h))) return 0;
    if (w->style & WS_DISABLED) {
        ht = HTCLIENT;
        return h;
    }
    // The message takes screen coordinates, so pt is passed and not the local point.
    ht = SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(WORD(pt.x), WORD(pt.y)));
    if (!wnd(h) || ht == HTTRANSPARENT) return 0;
    return h;
}
} // namespace

// Finds the window that gets a mouse event and sets ht to its hit code. If a whole top-level
// window is transparent at the point, the next one below is tried.
HWND mouse_window(POINT pt, LRESULT& ht) {
    ht = HTNOWHERE;
    for (HWND h : std::vector<HWND>(st().top)) {
        Window* w = wnd(h);
        if (!w || !is_visible(w) || !contains(w->rect, pt)) continue;
        if (w->style & WS_DISABLED) { // a modal box is up: nothing here takes the mouse
            ht = HTCLIENT;
            return h;
        }
        if (HWND got = mouse_window_in(h, pt, ht)) return got;
    }
    return 0;
}
} // namespace kestro::user

// Takes client coordinates and looks one level deep. Hidden and disabled children count; a point
// in the client area but on no child gives the parent, one outside gives 0.
EXPORT HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    Window* w = wnd(parent);
    if (!w) return 0;
    RECT cr{0, 0, int16_t(w->client.right - w->client.left),
            int16_t(w->client.bottom - w->client.top)};
    if (!contains(cr, pt)) return 0;
    for (HWND c : w->children)
        if (Window* k = wnd(c); k && contains(k->rect, pt)) return c;
    return parent;
}

// Goes from a wanted client area to the outer rectangle, the reverse of default_client except that
// scroll bars are not added. With just WS_BORDER, 0,0,100,50 becomes -1,-1,101,51.
EXPORT void AdjustWindowRectEx(LPRECT r, DWORD style, BOOL menu, DWORD exstyle) {
    if (!r) return;
    RECT in;
    nc_insets(style, exstyle, menu != 0, in);
    r->left = int16_t(r->left - in.left);
    r->top = int16_t(r->top - in.top);
    r->right = int16_t(r->right + in.right);
    r->bottom = int16_t(r->bottom + in.bottom);
}

EXPORT void AdjustWindowRect(LPRECT r, DWORD style, BOOL menu) {
    AdjustWindowRectEx(r, style, menu, 0);
}

// ---- rectangles

EXPORT void SetRect(LPRECT r, int l, int t, int rr, int b) {
    if (r) *r = {int16_t(l), int16_t(t), int16_t(rr), int16_t(b)};
}
EXPORT void SetRectEmpty(LPRECT r) {
    if (r) *r = {};
}
EXPORT void CopyRect(LPRECT d, LPCRECT s) {
    if (d && s) *d = *s;
}
// A missing rectangle counts as empty, and so does an inverted one.
EXPORT BOOL IsRectEmpty(LPCRECT r) {
    return (!r || r->right <= r->left || r->bottom <= r->top) ? TRUE : FALSE;
}
EXPORT BOOL PtInRect(LPCRECT r, POINT p) {
    return (r && contains(*r, p)) ? TRUE : FALSE;
}
EXPORT void OffsetRect(LPRECT r, int dx, int dy) {
    if (r) *r = offset(*r, dx, dy);
}
// Each side moves, so dx of 2 widens the rectangle by 4. Negative values shrink it and can turn a
// small one inside out.
EXPORT void InflateRect(LPRECT r, int dx, int dy) {
    if (r)
        *r = {int16_t(r->left - dx), int16_t(r->top - dy), int16_t(r->right + dx),
              int16_t(r->bottom + dy)};
}
EXPORT BOOL IntersectRect(LPRECT d, LPCRECT a, LPCRECT b) {
    if (!d || !a || !b) return FALSE;
    return intersect(*d, *a, *b) ? TRUE : FALSE;
}
EXPORT BOOL UnionRect(LPRECT d, LPCRECT a, LPCRECT b) {
    if (!d || !a || !b) return FALSE;
    // An empty rectangle adds nothing, or its corner would stretch the result. Both tests are made
    // before d is written, so d may be a or b.
    bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
    if (ea && eb) {
        *d = {};
        return FALSE;
    }
    if (ea)
        *d = *b;
    else if (eb)
        *d = *a;
    else
        *d = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
    return TRUE;
}
EXPORT BOOL EqualRect(LPCRECT a, LPCRECT b) {
    return (a && b && std::memcmp(a, b, sizeof *a) == 0) ? TRUE : FALSE;
}

// ---- update rectangle

EXPORT void InvalidateRect(HWND h, LPCRECT rc, BOOL erase) {
    // Children are not marked here; they are marked when the update is taken, if the window does
    // not clip them.
    if (Window* w = wnd(h)) invalidate(w, rc, erase != 0, false);
}

EXPORT void ValidateRect(HWND h, LPCRECT rc) {
    Window* w = wnd(h);
    if (!w || !w->has_update) return;
    if (!rc) {
        w->has_update = false;
        w->erase = false;
        w->update = {};
        return;
    }
    // The bounding rectangle shrinks only where rc covers a whole side of it.
    RECT& u = w->update;
    // A band over the full width moves the top or bottom edge: validating 0,0,100,40 in an update
    // of 0,0,100,100 leaves 0,40,100,100. Validating 0,0,50,40 changes nothing, as the rest is no
    // rectangle.
    if (rc->left <= u.left && rc->right >= u.right) {
        if (rc->top <= u.top && rc->bottom > u.top) u.top = std::min(u.bottom, rc->bottom);
        if (rc->bottom >= u.bottom && rc->top < u.bottom) u.bottom = std::max(u.top, rc->top);
    }
    // The same for a band over the full height, which moves the left or right edge.
    if (rc->top <= u.top && rc->bottom >= u.bottom) {
        if (rc->left <= u.left && rc->right > u.left) u.left = std::min(u.right, rc->right);
        if (rc->right >= u.right && rc->left < u.right) u.right = std::max(u.left, rc->left);
    }
    // With nothing left the flags go as well, so no paint message follows and no erase stays
    // pending.
    if (u.left >= u.right || u.top >= u.bottom) {
        w->has_update = false;
        w->erase = false;
        u = {};
    }
}

EXPORT BOOL GetUpdateRect(HWND h, LPRECT out, BOOL erase) {
    Window* w = wnd(h);
    if (!w || !w->has_update) {
        if (out) *out = {};
        return FALSE;
    }
    if (out) *out = w->update;
    if (erase && w->erase) {
        if (st().erase_now) {
            // Cleared before the call, so a handler that asks again during the erase does not
            // start a second one.
            w->erase = false;
            st().erase_now(h);
        } else if (st().default_erase) {
            w->erase = false;
            SendMessage(h, WM_ERASEBKGND, 0, 0); // without a DC: the default erase gets its own
        }
    }
    return TRUE;
}

// Paints the frame, then the client area, then the children, so that children come out on top.
// Each step can end the window.
EXPORT void UpdateWindow(HWND h) {
    Window* w = wnd(h);
    if (!w) return;
    if (is_visible(w)) nc_flush(w);
    if (!(w = wnd(h))) return;
    // A minimized window whose class has an icon gets WM_PAINTICON in place of WM_PAINT.
    if (w->has_update && is_visible(w))
        SendMessage(h, (w->style & WS_MINIMIZE) && w->cls->wc.hIcon ? WM_PAINTICON : WM_PAINT, 0,
                    0);
    if (!(w = wnd(h))) return;
    for (HWND c : std::vector<HWND>(w->children))
        UpdateWindow(c);
}

// ---- properties

namespace {
// The prefix keeps numbers and text apart: the integer 5 gives "#5" while the text "#5" gives
// "s#5". Text is folded, so names match without regard to case.
std::string prop_key(LPCSTR s) {
    if (IS_INTRESOURCE(s)) return "#" + std::to_string(uintptr_t(s));
    return "s" + upper(s);
}
} // namespace

EXPORT BOOL SetProp(HWND h, LPCSTR name, HANDLE data) {
    Window* w = wnd(h);
    // An empty name is refused; the integer test comes first because an integer name must not be
    // read as a pointer.
    if (!w || !name || (!IS_INTRESOURCE(name) && !*name)) return FALSE;
    std::string key = prop_key(name);
    for (auto& p : w->props)
        if (p.key == key) {
            p.data = data;
            return TRUE;
        }
    bool atom = IS_INTRESOURCE(name);
    w->props.push_back(
        {key, atom ? std::string() : std::string(name), WORD(atom ? uintptr_t(name) : 0), data});
    return TRUE;
}

// Returns 0 for a missing property, which looks the same as one stored with the value 0.
EXPORT HANDLE GetProp(HWND h, LPCSTR name) {
    Window* w = wnd(h);
    if (!w || !name) return 0;
    std::string key = prop_key(name);
    for (auto& p : w->props)
        if (p.key == key) return p.data;
    return 0;
}

// Takes the entry off the list and hands back its data; what the data refers to is not freed.
EXPORT HANDLE RemoveProp(HWND h, LPCSTR name) {
    Window* w = wnd(h);
    if (!w || !name) return 0;
    std::string key = prop_key(name);
    for (auto it = w->props.begin(); it != w->props.end(); ++it)
        if (it->key == key) {
            HANDLE d = it->data;
            w->props.erase(it);
            return d;
        }
    return 0;
}

EXPORT int EnumProps(HWND h, PROPENUMPROC fn) {
    Window* w = wnd(h);
    if (!w || !fn) return -1;
    int last = -1;
    // The callback may remove properties, so a copy is walked; it also keeps the name strings
    // alive during the calls.
    std::vector<Prop> copy = w->props;
    for (auto& p : copy) {
        LPCSTR name = p.atom ? MAKEINTRESOURCE(p.atom) : p.name.c_str();
        // The last result is what the caller gets; 0 stops the walk, and -1 stays if there are no
        // properties.
        last = fn(h, name, p.data);
        if (!last) break;
    }
    return last;
}

// ---- internals for the drawing layer

namespace kestro::win {

bool window_rect(HWND h, RECT& out) {
    Window* w = user::wnd(h);
    if (!w) return false;
    out = screen_rect(w);
    return true;
}

bool client_rect_screen(HWND h, RECT& out) {
    Window* w = user::wnd(h);
    if (!w) return false;
    POINT o = client_origin(w);
    out = {o.x, o.y, int16_t(o.x + w->client.right - w->client.left),
           int16_t(o.y + w->client.bottom - w->client.top)};
    return true;
}

bool visible(HWND h) {
    Window* w = user::wnd(h);
    return w && is_visible(w);
}

DWORD style(HWND h) {
    Window* w = user::wnd(h);
    return w ? w->style : 0;
}

// Returns a copy, so the caller may go on using it while windows change. A parent of 0 or the
// desktop means the top-level windows.
std::vector<HWND> children_top_first(HWND parent) {
    if (!parent || (st().desktop && parent == st().desktop->h)) return st().top;
    Window* w = user::wnd(parent);
    return w ? w->children : std::vector<HWND>{};
}

namespace {
// Cuts r out of each rectangle in the list.
void subtract(std::vector<RECT>& list, const RECT& r) {
    std::vector<RECT> out;
    for (const RECT& a : list) {
        RECT x;
        if (!intersect(x, a, r)) {
            out.push_back(a);
            continue;
        }
        // Up to four strips remain: above and below at full width, left and right only between
        // them, so none overlap. Cutting 20,30,60,70 from 0,0,100,100 leaves 0,0,100,30, then
        // 0,70,100,100, then 0,30,20,70 and 60,30,100,70.
        if (a.top < x.top) out.push_back({a.left, a.top, a.right, x.top});
        if (x.bottom < a.bottom) out.push_back({a.left, x.bottom, a.right, a.bottom});
        if (a.left < x.left) out.push_back({a.left, x.top, x.left, x.bottom});
        if (x.right < a.right) out.push_back({x.right, x.top, a.right, x.bottom});
    }
    list.swap(out);
}
} // namespace

namespace {
std::vector<RECT> visible_rects(Window* w, const RECT& area, bool clip_children) {
    // A minimized window shows its icon; its children are not on the screen.
    for (Window* a = user::wnd(w->parent); a; a = user::wnd(a->parent))
        if (a->style & WS_MINIMIZE) return {};
    // Works in screen coordinates and starts from the whole area; every later step only removes
    // parts, so the rectangles in the list do not overlap.
    std::vector<RECT> list{area};
    // Clip to every ancestor's client area.
    for (Window* a = user::wnd(w->parent); a && !list.empty(); a = user::wnd(a->parent)) {
        RECT ac;
        client_rect_screen(a->h, ac);
        std::vector<RECT> cut;
        for (const RECT& r : list) {
            RECT x;
            if (intersect(x, r, ac)) cut.push_back(x);
        }
        list.swap(cut);
    }
    if (clip_children && !(w->style & WS_MINIMIZE))
        for (HWND c : w->children)
            if (Window* k = user::wnd(c); k && (k->style & WS_VISIBLE))
                subtract(list, screen_rect(k));
    // Siblings above this window and above each ancestor.
    for (Window* cur = w; cur; cur = user::wnd(cur->parent)) {
        // Top-level windows are cut by whatever lies above them. Children are cut by their
        // siblings only if they ask for it with WS_CLIPSIBLINGS.
        bool clip = !cur->parent || (cur->style & WS_CLIPSIBLINGS);
        if (clip) {
            for (HWND s : siblings(cur)) {
                // The list runs from the top down, so everything before the window itself lies
                // above it.
                if (s == cur->h) break;
                if (Window* o = user::wnd(s); o && (o->style & WS_VISIBLE))
                    subtract(list, screen_rect(o));
            }
        }
        if (!cur->parent) break;
    }
    return list;
}
} // namespace

std::vector<RECT> visible_client_rects(HWND h, bool clip_children) {
    Window* w = user::wnd(h);
    if (!w || !is_visible(w)) return {};
    RECT cr;
    client_rect_screen(h, cr);
    return visible_rects(w, cr, clip_children);
}

// Covers the whole window with its frame, and leaves the parts under its children in.
std::vector<RECT> visible_window_rects(HWND h) {
    Window* w = user::wnd(h);
    if (!w || !is_visible(w)) return {};
    return visible_rects(w, screen_rect(w), false);
}

bool update_rect(HWND h, RECT& out) {
    Window* w = user::wnd(h);
    if (!w || !w->has_update) return false;
    out = w->update;
    return true;
}

// Only looks; the pending erase stays until take_update or validation clears it.
bool erase_pending(HWND h) {
    Window* w = user::wnd(h);
    return w && w->has_update && w->erase;
}

// Hands the update rectangle to the painter and clears it, so that whatever is marked during
// painting starts a new update. The return value tells whether there was anything to paint.
bool take_update(HWND h, RECT& out, bool& erase) {
    Window* w = user::wnd(h);
    if (!w) return false;
    // The frame is painted first, which may run handlers, so the window is looked up again before
    // its update is read.
    nc_flush(w);
    if (!(w = user::wnd(h))) return false;
    out = w->has_update ? w->update : RECT{};
    erase = w->has_update && w->erase;
    bool had = w->has_update;
    w->has_update = false;
    w->erase = false;
    w->update = {};
    // A window that does not clip its children paints over them: the children under the area
    // paint again after it, also those that painted their part before it did.
    if (had && !(w->style & WS_CLIPCHILDREN)) invalidate_children(w, out, true);
    return had;
}

HBRUSH class_background(HWND h) {
    Window* w = user::wnd(h);
    return w ? w->cls->wc.hbrBackground : 0;
}

void set_default_paint(std::function<void(HWND)> fn) {
    st().default_paint = std::move(fn);
}
void set_erase_now(std::function<void(HWND)> fn) {
    st().erase_now = std::move(fn);
}

ATOM register_system_class(const WNDCLASS& wc) {
    WNDCLASS g = wc;
    // Works on a copy, since the caller's structure is const. The name must still be free, as for
    // any other class.
    g.style |= CS_GLOBALCLASS;
    ATOM a = RegisterClass(&g);
    if (a)
        for (auto& c : st().classes)
            if (c->atom == a) c->system = true;
    return a;
}

void set_default_erase(std::function<LRESULT(HWND, HDC)> fn) {
    st().default_erase = std::move(fn);
}

} // namespace kestro::win

namespace kestro::user {

// Default handling of painting, for DefWindowProc.
void default_paint(HWND h) {
    // With no painter set the update is simply validated; left pending, it would call for WM_PAINT
    // again each time.
    if (st().default_paint)
        st().default_paint(h);
    else
        ValidateRect(h, nullptr);
}

// A result of 0 reports that nothing was erased.
LRESULT default_erase(HWND h, HDC dc) {
    return st().default_erase ? st().default_erase(h, dc) : 0;
}

// Classes of a module end with it (the program's procedures may be gone).
void drop_module_classes(HMODULE m) {
    if (!m) return;
    // Classes that still have windows stay, because those windows point to them.
    std::erase_if(st().classes,
                  [m](auto& c) { return c->module == m && !c->system && !c->windows; });
}

// Draws from the same table as class names, so equal texts give equal atoms; 0 means the table is
// full.
UINT register_string_atom(LPCSTR s) {
    return string_atom(s);
}

// Destroys every window of a task that ends, owned popups and children with them.
void destroy_task_windows(HTASK t) {
    // Walks a copy, as each DestroyWindow changes the list and may take owned popups of the same
    // task with it.
    for (HWND h : std::vector<HWND>(st().top))
        if (Window* w = wnd(h); w && w->task == t) DestroyWindow(h);
    for (Window* w : all_windows())
        if (w->task == t && wnd(w->h)) DestroyWindow(w->h);
}

} // namespace kestro::user
