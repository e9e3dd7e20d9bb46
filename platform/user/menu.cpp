// Menus: menu objects and their functions, loading from resources, the menu bar, pop-up menus
// and the modal tracking loop driven by mouse and keyboard.
#include "internal.h"

#include "gdi.h"
#include "kestro/resources.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kestro::user {

namespace {

// One entry of a menu. MF_POPUP in flags decides how the rest is read: with it, sub is the menu to
// open and id repeats that handle's value; without it, id is the command number. Code that
// compares ids must therefore test the flag first.
struct Item {
    UINT flags = 0; // MF_ state and kind bits
    UINT id = 0;
    HMENU sub = 0;
    std::string text;
    HWND sys_target = 0; // a button of a maximised MDI child in the frame's bar
    // Hit tests compare the pointer with this rectangle, so it must come from a layout made after
    // the last change to the items.
    RECT rc{};           // last layout: bar in window coordinates, pop-up in its client
};

// Created by new_menu and deleted by destroy(), which also releases the handle. Code elsewhere
// holds the HMENU and looks the object up again instead of keeping the pointer for long.
struct Menu {
    HMENU h = 0;
    bool popup = false;
    std::vector<Item> items;
    // When set, a chosen item goes to this window as WM_SYSCOMMAND instead of to the owner as
    // WM_COMMAND, and WM_MENUSELECT carries MF_SYSMENU.
    HWND sys_of = 0; // the window whose system menu this is
};

constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE;
// kCheckW is reserved on both sides of a pop-up item: on the left for the tick, on the right for
// the sub-menu arrow.
constexpr int kItemH = 18, kSepH = 8, kCheckW = 16;

// Callers treat null as "no such menu". After sending a message, look the handle up again, since
// the handler may have destroyed the menu.
Menu* menu_of(HMENU h) {
    return handles::get_as<Menu>(handles::Kind::Menu, h);
}

HMENU new_menu(bool popup) {
    auto* m = new Menu;
    m->popup = popup;
    m->h = handles::alloc(handles::Kind::Menu, m);
    if (!m->h) {
        delete m;
        return 0;
    }
    return m->h;
}

// The item uPosition names: by position in m, or by command anywhere below m.
bool find_item(HMENU hm, UINT pos, UINT flags, Menu*& out, size_t& index, int depth = 0) {
    Menu* m = menu_of(hm);
    // The cap bounds the recursion: depths 0 to 16 are searched. On failure out and index are left
    // as they were, so callers must not use them unless true came back.
    if (!m || depth > 16) return false;
    if (flags & MF_BYPOSITION) {
        if (pos >= m->items.size()) return false;
        out = m;
        index = pos;
        return true;
    }
    // Depth-first in item order, so with duplicate ids the first one met wins, even if it lies in
    // a sub-menu that stands before a match in this menu.
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        // A pop-up item's id is a handle value and could equal a command number by chance, so such
        // items are entered but not matched.
        if (!(it.flags & MF_POPUP) && it.id == pos) {
            out = m;
            index = i;
            return true;
        }
        if ((it.flags & MF_POPUP) && find_item(it.sub, pos, flags, out, index, depth + 1))
            return true;
    }
    return false;
}

// Whether target is m or lies below it.
bool reaches(HMENU m, HMENU target, int depth = 0) {
    // The equality test comes first, so a menu counts as reaching itself and cannot be appended to
    // itself.
    if (m == target) return true;
    Menu* mm = menu_of(m);
    if (!mm || depth > 16) return depth > 16; // too deep counts as a loop
    for (const Item& it : mm->items)
        if ((it.flags & MF_POPUP) && reaches(it.sub, target, depth + 1)) return true;
    return false;
}

// A pop-up that holds the menu it is put into would make a loop: refused.
bool make_item(Item& it, HMENU into, UINT flags, UINT id, LPCSTR text) {
    it = {};
    // These two bits tell the calling function how to find the item or what to do with it. They
    // are not state, so they are not stored.
    it.flags = flags & ~(MF_BYPOSITION | MF_REMOVE);
    if (flags & MF_POPUP) {
        // Both tests run before anything is linked. A dead handle is refused here, and the loop
        // test starts at the new sub-menu and looks for the menu that will hold it.
        if (!menu_of(HMENU(id)) || reaches(HMENU(id), into)) return false;
        it.sub = HMENU(id);
        it.id = id;
        menu_of(it.sub)->popup = true;
    } else {
        it.id = id;
    }
    // For separators, bitmaps and owner-drawn items the argument need not point to a string, and a
    // small integer is not a pointer at all, so text stays empty. Otherwise the characters are
    // copied and the caller may free its buffer.
    if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text && !IS_INTRESOURCE(text))
        it.text = text;
    if (flags & MF_SEPARATOR) it.flags &= ~MF_POPUP;
    return true;
}

// Destroys the sub-menus first, then clears window references, then frees the handle and the
// object. It does not touch the item in a parent menu that points here: the caller removes or
// replaces that.
void destroy(HMENU h, int depth = 0) {
    Menu* m = menu_of(h);
    if (!m || depth > 16) return;
    for (Item& it : m->items)
        if (it.flags & MF_POPUP) destroy(it.sub, depth + 1);
    // No window keeps a menu that is gone.
    for (Window* w : all_windows()) {
        // For a WS_CHILD window this field is not treated as a menu handle anywhere in the bar
        // code, so it is left alone. calc_client runs after the field is cleared and so sees a
        // window without a bar.
        if (w->menu == h && !(w->style & WS_CHILD)) {
            w->menu = 0;
            calc_client(w);
        }
        // An MDI frame's bar can hold a child's system menu as a sub-menu, so destroying the bar
        // can take that menu with it. With the field at zero, GetSystemMenu builds a new one on
        // the next request.
        if (w->sysmenu == h) w->sysmenu = 0;
    }
    handles::free(handles::Kind::Menu, h);
    delete m;
}

// Drops the references to a sub-menu that its parent menu no longer holds.
void unlink_sub(HMENU sub) {
    // sub must be a real handle: ordinary items have sub equal to 0, so a call with 0 would erase
    // them.
    for (Window* w : all_windows())
        if (Menu* m = menu_of(w->menu))
            std::erase_if(m->items, [sub](const Item& it) { return it.sub == sub; });
}

// ---- resources

// Reads a menu template's items (flags, id unless a pop-up, text) until MF_END.
bool read_items(HMENU into, const uint8_t*& p, const uint8_t* end, int depth) {
    // Recursion shares p by reference: when a nested call returns true, p stands just past the
    // sub-menu's last item and the outer loop goes on from there. Every read first checks the
    // bytes left, so truncated data gives false.
    if (depth > 8) return false;
    for (;;) {
        if (end - p < 2) return false;
        // Words are stored low byte first. The bytes 01 00 0A 00 'O' 'K' 00 give flags 1, id 10
        // and text "OK", and move p on by seven.
        UINT flags = UINT(p[0] | (p[1] << 8));
        p += 2;
        UINT id = 0;
        if (!(flags & MF_POPUP)) {
            if (end - p < 2) return false;
            id = UINT(p[0] | (p[1] << 8));
            p += 2;
        }
        // The search for the terminator is bounded by end, so text that is not closed inside the
        // resource fails instead of running past it.
        const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(end - p)));
        if (!z) return false;
        std::string text(reinterpret_cast<const char*>(p), size_t(z - p));
        p = z + 1;
        bool last = flags & MF_END;
        // MF_END has the same value as MF_HILITE. Left in, it would make the last item of a bar
        // look highlighted.
        flags &= ~MF_END;
        if (flags & MF_POPUP) {
            HMENU sub = CreatePopupMenu();
            // The sub-menu is filled before it is attached. Until AppendMenu succeeds nothing else
            // refers to it, so a failure must destroy it here; what was already added to into is
            // cleaned up by the caller.
            if (!sub || !read_items(sub, p, end, depth + 1)) {
                if (sub) DestroyMenu(sub);
                return false;
            }
            AppendMenu(into, flags, UINT(sub), text.c_str());
        } else if (flags == 0 && id == 0 && text.empty()) {
            AppendMenu(into, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenu(into, flags, id, text.c_str());
        }
        if (last) return true;
    }
}

HMENU load_template(const uint8_t* data, size_t size) {
    if (!data || size < 4) return 0;
    // The word at offset 2 gives the number of extra header bytes before the items: 0 puts the
    // first item at offset 4, 2 puts it at offset 6. The size test above makes these bytes
    // readable.
    size_t header = 4 + size_t(data[2] | (data[3] << 8));
    if (header > size) return 0;
    const uint8_t* p = data + header;
    HMENU m = CreateMenu();
    if (!m) return 0;
    // On failure the half-built menu is destroyed together with the sub-menus already attached to
    // it. On success the caller owns the result.
    if (!read_items(m, p, data + size, 0)) {
        DestroyMenu(m);
        return 0;
    }
    return m;
}

// ---- layout and painting

HDC measure_dc() {
    // Made on the first call and then kept, because measuring a single menu already asks for it
    // once or twice per item.
    static HDC dc = CreateCompatibleDC(0);
    return dc;
}

// Measures the text as it will be drawn, without the mnemonic marks: "&File" is measured as "File"
// and "A&&B" as "A&B". An ampersand at the very end has nothing to mark and is kept.
int text_width(const std::string& s) {
    std::string plain;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) ++i;
        plain += s[i];
    }
    SIZE sz{};
    GetTextExtentPoint(measure_dc(), plain.c_str(), int(plain.size()), &sz);
    return sz.cx;
}

// Cuts at the first tab: "&Close\tAlt+F4" gives "&Close" and "Alt+F4". Without a tab the whole
// text goes to the left and right is empty.
void split_tab(const std::string& s, std::string& left, std::string& right) {
    size_t t = s.find('\t');
    left = s.substr(0, t);
    right = t == std::string::npos ? "" : s.substr(t + 1);
}

// Lays out a menu bar inside bar (window coordinates).
void layout_bar(Menu* m, const RECT& bar) {
    int x = bar.left;
    for (Item& it : m->items) {
        // The 16 extra pixels become 8 on each side, because the painter centres the text in the
        // rectangle. A bitmap item is as wide as the bar is high.
        int w = (it.flags & MF_BITMAP) ? kMenuBar : text_width(it.text) + 16;
        it.rc = {int16_t(x), bar.top, int16_t(x + w), int16_t(bar.bottom - 1)};
        x += w;
    }
    // Help items and those after them go to the right end.
    int right = bar.right;
    // Goes from the last item backwards, moving items until one with MF_HELP has been moved. In a
    // bar from 0 to 300 with widths 40, 40 (MF_HELP) and 20, the last item moves to 280..300, the
    // help item to 240..280, and the first stays at 0..40.
    for (size_t i = m->items.size(); i-- > 0;) {
        Item& it = m->items[i];
        bool help = false;
        for (size_t j = 0; j <= i; ++j)
            help |= (m->items[j].flags & MF_HELP) != 0;
        if (!help) break;
        int w = it.rc.right - it.rc.left;
        it.rc.right = int16_t(right);
        it.rc.left = int16_t(right - w);
        right -= w;
        if (it.flags & MF_HELP) break;
    }
}

// Returns the window size and sets the item rectangles, leaving a one-pixel border. Two normal
// items and a separator run y from 1 over 19 and 37 to 45, so the height is 46.
SIZE layout_popup(Menu* m) {
    int left_w = 0, right_w = 0, y = 1;
    for (Item& it : m->items) {
        std::string l, r;
        split_tab(it.text, l, r);
        left_w = std::max(left_w, text_width(l));
        if (!r.empty()) right_w = std::max(right_w, text_width(r));
    }
    // With a widest label of 80 and a widest shortcut of 40 this is 16 + 80 + 24 + 40 + 16 + 2 =
    // 178. Without shortcuts the gap goes too, which leaves 114.
    int width = kCheckW + left_w + (right_w ? 24 + right_w : 0) + kCheckW + 2;
    width = std::max(width, 60);
    for (Item& it : m->items) {
        int h = (it.flags & MF_SEPARATOR) ? kSepH : kItemH;
        it.rc = {1, int16_t(y), int16_t(width - 1), int16_t(y + h)};
        y += h;
    }
    return {int16_t(width), int16_t(y + 1)};
}

void draw_text(HDC dc, const std::string& s, RECT r, UINT fmt) {
    // DT_VCENTER works only together with DT_SINGLELINE. The rectangle is a by-value copy because
    // DrawText takes a pointer it may write through.
    DrawText(dc, s.c_str(), int(s.size()), &r, fmt | DT_SINGLELINE | DT_VCENTER);
}

void draw_glyph_box(HDC dc, const RECT& r, bool sysbox) {
    // A system colour index plus one stands for a brush of that colour. The one is added so that
    // index 0 is not taken for a null handle.
    FillRect(dc, &r, HBRUSH(COLOR_BTNFACE + 1));
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    FrameRect(dc, &r, black);
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    if (sysbox) {
        RECT bar{int16_t(r.left + 3), int16_t(cy - 1), int16_t(r.right - 3), int16_t(cy + 2)};
        FrameRect(dc, &bar, black);
        return;
    }
    // Three rows per triangle, 1, 3 and 5 pixels wide. The upper one widens downwards from cy - 4
    // to cy - 2, the lower one upwards from cy + 4 to cy + 2.
    for (int i = 0; i < 3; ++i) { // restore: up and down
        RECT up{int16_t(cx - i), int16_t(cy - 4 + i), int16_t(cx + i + 1), int16_t(cy - 3 + i)};
        RECT dn{int16_t(cx - i), int16_t(cy + 4 - i), int16_t(cx + i + 1), int16_t(cy + 5 - i)};
        FillRect(dc, &up, black);
        FillRect(dc, &dn, black);
    }
}

struct Tracker; // the menu being tracked, if any
// Points to a Tracker on the stack of menu_track_bar or TrackPopupMenu and owns nothing. It must
// be cleared before that function returns, or painting would read a dead object.
Tracker* g_tracker = nullptr;

// Makes t the menu being tracked for the scope (one menu at a time).
struct Current {
    // False when another tracker was already current. The destructor then leaves the pointer
    // alone, so a refused nested attempt does not end the outer one. It also covers the early
    // returns before track() is reached.
    bool ok;
    explicit Current(Tracker* t) : ok(!g_tracker) {
        if (ok) g_tracker = t;
    }
    ~Current() {
        if (ok) g_tracker = nullptr;
    }
};
int bar_selection(HWND h);
int popup_selection(HWND win);

// Uses the rectangles of the last layout_popup without measuring again. The items must therefore
// not have changed in number or size since the window was opened.
void paint_popup(HWND win, HDC dc, Menu* m) {
    RECT all;
    GetClientRect(win, &all);
    FillRect(dc, &all, HBRUSH(COLOR_MENU + 1));
    FrameRect(dc, &all, HBRUSH(GetStockObject(BLACK_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    int sel = popup_selection(win);
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        if (it.flags & MF_SEPARATOR) {
            RECT line{int16_t(it.rc.left), int16_t((it.rc.top + it.rc.bottom) / 2),
                      int16_t(it.rc.right), int16_t((it.rc.top + it.rc.bottom) / 2 + 1)};
            FillRect(dc, &line, HBRUSH(GetStockObject(BLACK_BRUSH)));
            continue;
        }
        bool hi = int(i) == sel;
        if (hi) FillRect(dc, &it.rc, HBRUSH(COLOR_HIGHLIGHT + 1));
        // Gray is tested before the highlight, so a selected grayed item keeps its gray text on
        // the highlight bar. MF_DISABLED without MF_GRAYED is drawn like a normal item, though it
        // cannot be chosen.
        COLORREF fg = (it.flags & (MF_GRAYED)) ? GetSysColor(COLOR_GRAYTEXT)
                      : hi                     ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                               : GetSysColor(COLOR_MENUTEXT);
        SetTextColor(dc, fg);
        if (it.flags & MF_CHECKED) {
            HBRUSH b = CreateSolidBrush(fg);
            int cx = it.rc.left + 7, cy = (it.rc.top + it.rc.bottom) / 2;
            for (int k = 0; k < 7; ++k) { // a tick: down three, up four
                // Over the seven columns dy is 0, 1, 2, 1, 0, -1, -2. Each column is one pixel
                // wide and two high, which joins them into a tick.
                int dy = k < 3 ? k : 4 - k;
                RECT px{int16_t(cx - 3 + k), int16_t(cy + dy - 1), int16_t(cx - 2 + k),
                        int16_t(cy + dy + 1)};
                FillRect(dc, &px, b);
            }
            DeleteObject(b);
        }
        std::string l, r;
        split_tab(it.text, l, r);
        RECT tr{int16_t(it.rc.left + kCheckW), it.rc.top, int16_t(it.rc.right - kCheckW),
                it.rc.bottom};
        // Label and shortcut share one rectangle, left and right aligned. They do not meet,
        // because layout_popup kept 24 pixels between the widest of each.
        draw_text(dc, l, tr, DT_LEFT);
        if (!r.empty()) draw_text(dc, r, tr, DT_RIGHT);
        if (it.flags & MF_POPUP) { // an arrow to the right
            HBRUSH b = CreateSolidBrush(fg);
            int ax = it.rc.right - 10, ay = (it.rc.top + it.rc.bottom) / 2;
            // Four columns, 7, 5, 3 and 1 pixels high, make a solid triangle pointing right.
            for (int k = 0; k < 4; ++k) {
                RECT col{int16_t(ax + k), int16_t(ay - 3 + k), int16_t(ax + k + 1),
                         int16_t(ay + 4 - k)};
                FillRect(dc, &col, b);
            }
            DeleteObject(b);
        }
    }
}

// ---- tracking

struct Level {
    HMENU menu = 0;
    HWND win = 0; // the pop-up window; 0 for the bar
    // Item index with two special values. -1 means no item in a pop-up but the system box on the
    // bar; -2, set when bar tracking starts, is neither, so the first select() sees a change and
    // notifies the owner.
    int sel = -1;
};

// State of one modal menu session. levels runs from the bar or first pop-up to the deepest open
// one, and the loop reads levels.back(), so it must not be empty while run() is active. Setting
// done is how handlers end the loop.
struct Tracker {
    HWND owner = 0;
    bool has_bar = false; // level 0 is the owner's menu bar
    // Opening a sub-menu appends here and may move the elements, so a Level& taken before open_sub
    // must not be used after it.
    std::vector<Level> levels;
    bool done = false;
    // Limits WM_ENTERIDLE to one for each quiet spell. The next message taken from the queue
    // clears it.
    bool idle_sent = false;
    int chosen_level = -1, chosen_index = -1;
};

// -2 tells the painter that this window's bar is not being tracked, so that it goes by the items'
// own MF_HILITE bits instead.
int bar_selection(HWND h) {
    if (!g_tracker || g_tracker->owner != h || !g_tracker->has_bar) return -2;
    return g_tracker->levels[0].sel;
}

int popup_selection(HWND win) {
    if (!g_tracker) return -1;
    for (const Level& l : g_tracker->levels)
        if (l.win == win) return l.sel;
    return -1;
}

LRESULT CALLBACK popup_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        static auto bp = reinterpret_cast<HDC (*)(HWND, PAINTSTRUCT*)>(dlsym_default("BeginPaint"));
        static auto ep =
            reinterpret_cast<void (*)(HWND, const PAINTSTRUCT*)>(dlsym_default("EndPaint"));
        HDC dc = bp ? bp(h, &ps) : 0;
        // Without a paint DC the region is marked valid by hand. If it stayed invalid, WM_PAINT
        // would keep coming back.
        if (!dc) {
            ValidateRect(h, nullptr);
            return 0;
        }
        // The window stores no menu of its own; the menu is found through the level that names
        // this window. The level must exist before the window is shown, or the first paint draws
        // nothing.
        if (g_tracker)
            for (const Level& l : g_tracker->levels)
                if (l.win == h)
                    if (Menu* m = menu_of(l.menu)) paint_popup(h, dc, m);
        if (ep) ep(h, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // paint_popup fills the whole client area, so a separate erase would only flicker.
        return 1;
    case WM_MOUSEACTIVATE:
        // A click in the pop-up must not take activation away from the owner.
        return MA_NOACTIVATE;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

void register_popup_class() {
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASS wc{};
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = popup_proc;
    wc.lpszClassName = "#32768";
    win::register_system_class(wc);
}

// Null for a destroyed menu, for -1 and -2, and for an index left over after items were removed.
// The pointer goes into the items vector and is void once that changes.
Item* sel_item(Level& l) {
    Menu* m = menu_of(l.menu);
    if (!m || l.sel < 0 || size_t(l.sel) >= m->items.size()) return nullptr;
    return &m->items[size_t(l.sel)];
}

HMENU system_menu(HWND h);

void notify_select(Tracker& t, Level& l) {
    Item* it = sel_item(l);
    bool sys = false;
    if (Menu* m = menu_of(l.menu)) sys = m->sys_of != 0;
    if (!it) {
        SendMessage(t.owner, WM_MENUSELECT, 0, MAKELPARAM(0, l.menu));
        return;
    }
    // A pop-up item is reported by the handle of its sub-menu, a command by its id.
    WPARAM id = (it->flags & MF_POPUP) ? WPARAM(it->sub) : WPARAM(it->id);
    UINT flags = (it->flags & ~MF_END) | MF_HILITE | (sys ? MF_SYSMENU : 0);
    SendMessage(t.owner, WM_MENUSELECT, id, MAKELPARAM(WORD(flags), l.menu));
}

// The bar has no window of its own. It lies in the owner's non-client area, so that is redrawn
// instead.
void repaint(Tracker& t, size_t level) {
    if (level >= t.levels.size()) return;
    if (t.levels[level].win) {
        InvalidateRect(t.levels[level].win, nullptr, TRUE);
        UpdateWindow(t.levels[level].win);
    } else {
        nc_redraw(t.owner);
    }
}

void close_from(Tracker& t, size_t level) {
    while (t.levels.size() > level) {
        HWND w = t.levels.back().win;
        // The level goes before its window does, so messages sent during DestroyWindow find no
        // level that names a dying window.
        t.levels.pop_back();
        if (w) DestroyWindow(w);
    }
}

// Opens the pop-up of the selected item of the last level.
void open_sub(Tracker& t, bool select_first) {
    Level& l = t.levels.back();
    Item* it = sel_item(l);
    HMENU sub = 0;
    RECT anchor{};
    bool below = false;
    if (l.win == 0 && t.has_bar && l.sel == -1) {
        sub = system_menu(t.owner); // the system box left of the bar
        Window* w = wnd(t.owner);
        if (!w) return;
        NcLayout nl = nc_layout(w);
        // Without a system box the anchor is empty at 0,0 in window coordinates, so the menu opens
        // at the window's top left corner.
        anchor = nl.sysbox.right > nl.sysbox.left ? nl.sysbox : RECT{0, 0, 0, 0};
        RECT wr;
        GetWindowRect(t.owner, &wr);
        OffsetRect(&anchor, wr.left, wr.top);
        below = true;
    } else if (it && (it->flags & MF_POPUP) && !(it->flags & (MF_GRAYED | MF_DISABLED))) {
        sub = it->sub;
        anchor = it->rc;
        if (l.win) {
            POINT o{0, 0};
            ClientToScreen(l.win, &o);
            OffsetRect(&anchor, o.x, o.y);
        } else {
            RECT wr;
            GetWindowRect(t.owner, &wr);
            OffsetRect(&anchor, wr.left, wr.top);
            below = true;
        }
    }
    // sub is still 0 for plain commands and for grayed or disabled pop-ups. The lookup then finds
    // nothing, so asking to open such an item does no harm.
    Menu* m = menu_of(sub);
    if (!m) return;
    bool sys = m->sys_of != 0;
    int index = l.sel < 0 ? 0 : l.sel;
    HWND owner = t.owner;
    SendMessage(owner, WM_INITMENUPOPUP, WPARAM(sub), MAKELPARAM(WORD(index), sys ? 1 : 0));
    // The owner may change or destroy the menu, or close its own window, while handling
    // WM_INITMENUPOPUP. The layout comes after this check so that it sees the items as the owner
    // left them.
    if (!IsWindow(owner) || !menu_of(sub) || t.done) return;
    m = menu_of(sub);
    SIZE sz = layout_popup(m);
    // A nested pop-up overlaps its parent by two pixels. Its first item starts at y 1, so top - 1
    // puts that item level with the one that opened it.
    int x = below ? anchor.left : anchor.right - 2, y = below ? anchor.bottom : anchor.top - 1;
    // Moves the pop-up back onto the screen. On a screen 640 wide, a menu 178 wide asked for at
    // 600 lands at 462. The inner max keeps the upper limit from falling below 0, which std::clamp
    // requires.
    x = std::clamp(x, 0, std::max(0, kScreenW - sz.cx));
    y = std::clamp(y, 0, std::max(0, kScreenH - sz.cy));
    register_popup_class();
    HWND pw =
        CreateWindowEx(WS_EX_TOPMOST, "#32768", "", WS_POPUP, x, y, sz.cx, sz.cy, 0, 0, 0, nullptr);
    if (!pw) return;
    t.levels.push_back({sub, pw, -1});
    // Skips separators but not grayed items: the keyboard can stand on a grayed item though it
    // cannot choose it.
    if (select_first)
        for (size_t i = 0; i < m->items.size(); ++i)
            if (!(m->items[i].flags & MF_SEPARATOR)) {
                t.levels.back().sel = int(i);
                break;
            }
    SetWindowPos(pw, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(pw);
    if (t.levels.back().sel >= 0) notify_select(t, t.levels.back());
}

void select(Tracker& t, size_t level, int index, bool open, bool select_first = false) {
    if (level >= t.levels.size()) return;
    // Deeper pop-ups close even if the index stays the same. The selection message and repaint
    // below happen on a real change of index alone.
    close_from(t, level + 1);
    Level& l = t.levels[level];
    if (l.sel != index) {
        l.sel = index;
        notify_select(t, l);
        // The owner may have been destroyed while handling WM_MENUSELECT, which sets done. Nothing
        // more may be drawn or opened then.
        if (t.done) return;
        repaint(t, level);
    }
    if (open) open_sub(t, select_first);
}

void choose(Tracker& t, size_t level) {
    Level& l = t.levels[level];
    Item* it = sel_item(l);
    if (!it || (it->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR))) return;
    // Choosing a pop-up item opens it and goes on tracking. For a command nothing is sent here:
    // the choice is recorded and done ends the loop.
    if (it->flags & MF_POPUP) {
        select(t, level, l.sel, true, true);
        return;
    }
    t.chosen_level = int(level);
    t.chosen_index = l.sel;
    t.done = true;
}

// Bar items and pop-up items under a point of the screen: level and index, or false.
bool item_at(Tracker& t, POINT p, size_t& level, int& index) {
    // The deepest level is tried first, because a nested pop-up overlaps its parent and lies on
    // top of it.
    for (size_t i = t.levels.size(); i-- > 0;) {
        Level& l = t.levels[i];
        Menu* m = menu_of(l.menu);
        if (!m) continue;
        RECT org{};
        if (l.win) {
            GetWindowRect(l.win, &org);
            if (!PtInRect(&org, p)) continue;
        } else {
            GetWindowRect(t.owner, &org);
        }
        // Subtracting the window origin suits both kinds of level: bar rectangles are in window
        // coordinates, and a frameless pop-up has its client origin at the window origin.
        POINT q{int16_t(p.x - org.left), int16_t(p.y - org.top)};
        if (!l.win) {
            Window* w = wnd(t.owner);
            // The system box is not an item of the bar, so it is tested separately and reported as
            // index -1.
            if (w && hit_test(w, p) == HTSYSMENU) {
                level = i;
                index = -1;
                return true;
            }
        }
        for (size_t k = 0; k < m->items.size(); ++k)
            if (PtInRect(&m->items[k].rc, q)) {
                level = i;
                index = int(k);
                return true;
            }
        // Ends the search, so a point on the border does not fall through to a menu underneath.
        // Index -1 clears the selection there.
        if (l.win) { // inside the pop-up, on its border
            level = i;
            index = -1;
            return true;
        }
    }
    return false;
}

// Steps with wrap-around past separators: among five items, 4 plus 1 gives 0 and 0 minus 1 gives
// 4. After n steps without a hit, as in a menu of separators alone, it returns -1.
int next_item(Menu* m, int from, int step) {
    int n = int(m->items.size());
    if (n == 0) return -1;
    int i = from;
    for (int k = 0; k < n; ++k) {
        i = ((i + step) % n + n) % n;
        if (from < 0 && step > 0 && k == 0) i = 0;
        if (!(m->items[size_t(i)].flags & MF_SEPARATOR)) return i;
    }
    return -1;
}

int mnemonic_item(Menu* m, char c) {
    c = char(std::toupper(static_cast<unsigned char>(c)));
    for (size_t i = 0; i < m->items.size(); ++i) {
        const std::string& s = m->items[i].text;
        for (size_t k = 0; k + 1 < s.size(); ++k) {
            if (s[k] != '&') continue;
            // A doubled ampersand is a literal one, so both characters are skipped: in "Save &&
            // E&xit" the mnemonic is X. The first single mark settles the item, and the first
            // matching item wins.
            if (s[k + 1] == '&') {
                ++k;
                continue;
            }
            if (std::toupper(static_cast<unsigned char>(s[k + 1])) == c) return int(i);
            break;
        }
    }
    return -1;
}

// Moves along the bar (or through a lone pop-up) by step, keeping a pop-up open if one was.
void bar_step(Tracker& t, int step) {
    if (!t.has_bar) return;
    Menu* bar = menu_of(t.levels[0].menu);
    Window* w = wnd(t.owner);
    bool has_sys = w && (w->style & WS_SYSMENU) && !(w->style & WS_CHILD);
    bool open = t.levels.size() > 1;
    int n = bar ? int(bar->items.size()) : 0;
    int sel = t.levels[0].sel;
    // Positions -1 (system menu) .. n-1, wrapping.
    int lo = has_sys ? -1 : 0;
    // With three items and a system box, lo is -1 and span is 4. From item 2 a step right gives (2
    // + 1 + 1) % 4 - 1 = -1, the system box; from there a step left gives 2 again. The second %
    // keeps a negative remainder in range.
    int span = n - lo;
    if (span <= 0) return;
    int next = ((sel - lo + step) % span + span) % span + lo;
    select(t, 0, next, open, true);
}

void key(Tracker& t, WPARAM vk) {
    size_t last = t.levels.size() - 1;
    Level& l = t.levels[last];
    Menu* m = menu_of(l.menu);
    switch (vk) {
    case VK_ESCAPE:
        if (last == 0 || (t.has_bar && last == 1)) {
            // With a bar, Escape first closes the pop-up and leaves the bar selected; a second
            // Escape ends tracking. A level 0 without a menu is the system menu shown alone, where
            // there is no bar to go back to.
            if (last == 0 || !t.levels[0].menu) {
                t.done = true;
            } else {
                close_from(t, 1);
                repaint(t, 0);
            }
        } else {
            close_from(t, last);
        }
        return;
    case VK_MENU:
    case VK_F10:
        t.done = true;
        return;
    case VK_LEFT:
        // Left closes a nested pop-up but moves along the bar from a first-level one. With a bar,
        // nesting starts at level 2; without one, at level 1.
        if (last >= (t.has_bar ? 2u : 1u))
            close_from(t, last);
        else
            bar_step(t, -1);
        return;
    case VK_RIGHT: {
        Item* it = sel_item(l);
        if (l.win && it && (it->flags & MF_POPUP))
            select(t, last, l.sel, true, true);
        else
            bar_step(t, 1);
        return;
    }
    case VK_UP:
    case VK_DOWN:
        if (!l.win) { // on the bar: open the pop-up
            select(t, 0, l.sel, true, true);
            return;
        }
        if (m) select(t, last, next_item(m, l.sel, vk == VK_DOWN ? 1 : -1), false);
        return;
    case VK_RETURN:
        // The system box has no Item, so choose() would do nothing for it. It is opened directly.
        if (!l.win && l.sel == -1) {
            select(t, 0, -1, true, true);
            return;
        }
        choose(t, last);
        return;
    default:
        return;
    }
}

void character(Tracker& t, char c) {
    size_t last = t.levels.size() - 1;
    Menu* m = menu_of(t.levels[last].menu);
    if (!m) return;
    int i = mnemonic_item(m, c);
    if (i < 0) {
        // The owner is asked about an unknown letter. A high word of 2 names the item in the low
        // word, 1 closes the menu, and anything else beeps and leaves the menu open.
        LRESULT r = SendMessage(t.owner, WM_MENUCHAR, WPARAM(uint8_t(c)),
                                MAKELPARAM(t.levels[last].win ? MF_POPUP : 0, m->h));
        if (HIWORD(r) == 2)
            i = LOWORD(r);
        else if (HIWORD(r) == 1) {
            t.done = true;
            return;
        } else {
            MessageBeep(0);
            return;
        }
    }
    select(t, last, i, false);
    choose(t, last);
    if (!t.done && !t.levels[last].win) select(t, last, i, true, true);
}

// Sends the choice: WM_SYSCOMMAND for system menu items and MDI buttons, else WM_COMMAND.
void deliver(Tracker& t) {
    if (t.chosen_level < 0) return;
    Menu* m = menu_of(t.levels[size_t(t.chosen_level)].menu);
    if (!m) return;
    if (t.chosen_index < 0 || size_t(t.chosen_index) >= m->items.size()) return;
    const Item& it = m->items[size_t(t.chosen_index)];
    // sys_target is tested first, since the buttons of a maximised child stand in the frame's bar
    // but act on the child. Posting, unlike sending, lets the tracking code return before the
    // command is handled.
    if (it.sys_target)
        PostMessage(it.sys_target, WM_SYSCOMMAND, it.id, 0);
    else if (m->sys_of)
        PostMessage(m->sys_of, WM_SYSCOMMAND, it.id, 0);
    else
        PostMessage(t.owner, WM_COMMAND, it.id, 0);
}

void run(Tracker& t) {
    HWND owner = t.owner;
    // Capture brings mouse input from outside the pop-ups to this loop, which lets a click
    // elsewhere close the menu.
    SetCapture(owner);
    while (!t.done && IsWindow(owner)) {
        MSG m;
        if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            if (!t.idle_sent) {
                t.idle_sent = true;
                SendMessage(owner, WM_ENTERIDLE, MSGF_MENU, LPARAM(t.levels.back().win));
                continue;
            }
            if (!task::holds_baton()) break;
            WaitMessage();
            continue;
        }
        t.idle_sent = false;
        if (m.message == WM_QUIT) {
            // The quit message has been taken off the queue here, so it is posted again for the
            // program's own message loop.
            PostQuitMessage(int(m.wParam));
            break;
        }
        if (CallMsgFilter(&m, MSGF_MENU)) continue;
        size_t level;
        int index;
        switch (m.message) {
        case WM_MOUSEMOVE:
            if (item_at(t, m.pt, level, index)) {
                bool bar = !t.levels[level].win;
                // The pointer is still on the same bar item, so an open pop-up stays as it is.
                if (bar && index == t.levels[0].sel) break;
                // Inside a pop-up, moving selects. On the bar it does so if a pop-up is already
                // open or the left button is held, so merely passing over the bar opens nothing.
                if (!bar || t.levels.size() > 1)
                    select(t, level, index, true);
                else if (GetKeyState(VK_LBUTTON) < 0)
                    select(t, level, index, true);
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            if (!item_at(t, m.pt, level, index)) {
                t.done = true;
            } else if (!t.levels[level].win) {
                // A second press on the bar item whose pop-up is open closes the pop-up and keeps
                // the bar active.
                if (index == t.levels[0].sel && t.levels.size() > 1) {
                    close_from(t, 1);
                    repaint(t, 0);
                } else {
                    select(t, level, index, true);
                }
            }
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            if (item_at(t, m.pt, level, index)) {
                bool bar = !t.levels[level].win;
                Item* it = sel_item(t.levels[level]);
                // Releasing over a bar item with a pop-up leaves it open, so the user can click it
                // and then click a command, or press, drag and release.
                if (!bar || (it && !(it->flags & MF_POPUP))) {
                    // choose() acts on the level's selection, not on index, so the selection must
                    // be brought up to date first.
                    if (t.levels[level].sel != index) select(t, level, index, false);
                    if (index >= 0 && !(bar && (it && (it->flags & MF_POPUP)))) choose(t, level);
                }
            }
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            key(t, m.wParam);
            // Translation makes the character messages that character() uses for mnemonics. Alt
            // and F10 have just ended tracking and need none.
            if (m.wParam != VK_MENU && m.wParam != VK_F10) TranslateMessage(&m);
            break;
        case WM_CHAR:
        case WM_SYSCHAR:
            // Escape and Enter were already handled as key presses; as characters they would be
            // looked up as mnemonics and beep.
            if (m.wParam != 27 && m.wParam != '\r') character(t, char(m.wParam));
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            break;
        default:
            // Remaining mouse messages are dropped so that windows under the menu do not react.
            // Others, such as paint and timer messages, are dispatched, so the program stays alive
            // while a menu is open.
            if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) break;
            if (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK) break;
            DispatchMessage(&m);
        }
    }
    if (GetCapture() == owner) ReleaseCapture();
}

// Runs the loop of a tracker that begin() made current, then closes and delivers.
void track(Tracker& t) {
    HWND owner = t.owner;
    run(t);
    t.done = true;
    close_from(t, t.has_bar ? 1 : 0);
    if (IsWindow(owner)) {
        if (t.has_bar) {
            // With no current tracker bar_selection returns -2, so the bar is redrawn without the
            // tracked selection. The pointer is then put back, which keeps nested tracking refused
            // during the messages below.
            g_tracker = nullptr;
            nc_redraw(owner);
            g_tracker = &t;
        }
        // Flags of 0xFFFF with a null menu tell the owner that the menu has closed, so it can for
        // instance clear a help line.
        SendMessage(owner, WM_MENUSELECT, 0, MAKELPARAM(0xFFFF, 0));
        deliver(t);
    }
    g_tracker = nullptr;
}

// Derives the item states from the window style. A maximised window with a thick frame and both
// boxes gets Restore and Minimize enabled, and Move, Size and Maximize grayed. Close is not
// touched.
void update_system_menu(HWND h, HMENU sys) {
    DWORD s = DWORD(GetWindowLong(h, GWL_STYLE));
    bool mn = s & WS_MINIMIZE, mx = s & WS_MAXIMIZE;
    auto en = [&](UINT id, bool on) { EnableMenuItem(sys, id, on ? MF_ENABLED : MF_GRAYED); };
    en(SC_RESTORE, mn || mx);
    en(SC_MOVE, !mx);
    en(SC_SIZE, (s & WS_THICKFRAME) && !mn && !mx);
    en(SC_MINIMIZE, (s & WS_MINIMIZEBOX) && !mn);
    en(SC_MAXIMIZE, (s & WS_MAXIMIZEBOX) && !mx);
}

HMENU system_menu(HWND h) {
    HMENU m = GetSystemMenu(h, FALSE);
    // Refreshed at each opening, because the window may have been maximised or minimised since the
    // menu was built.
    if (m) update_system_menu(h, m);
    return m;
}

} // namespace

void menu_bar_paint(HDC dc, Window* w, const RECT& bar) {
    FillRect(dc, &bar, HBRUSH(COLOR_MENU + 1));
    Menu* m = menu_of(w->menu);
    if (!m) return;
    // Laid out again at each paint, so changed texts and a resized window need no separate notice.
    // The rectangles set here also serve the hit tests while tracking.
    layout_bar(m, bar);
    int sel = bar_selection(w->h);
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        if (it.rc.left >= bar.right) break;
        if (it.flags & MF_BITMAP) {
            RECT r = it.rc;
            InflateRect(&r, -1, -1);
            // A bitmap item with a pop-up is the child's system box; one without is its restore
            // button.
            draw_glyph_box(dc, r, (it.flags & MF_POPUP) != 0);
            continue;
        }
        // The item's own MF_HILITE bit counts when the bar is not tracked. During tracking the
        // tracker's selection alone decides.
        bool hi = int(i) == sel || (sel == -2 && (it.flags & MF_HILITE));
        if (hi) FillRect(dc, &it.rc, HBRUSH(COLOR_HIGHLIGHT + 1));
        SetTextColor(dc, GetSysColor((it.flags & MF_GRAYED) ? COLOR_GRAYTEXT
                                     : hi                   ? COLOR_HIGHLIGHTTEXT
                                                            : COLOR_MENUTEXT));
        draw_text(dc, it.text, it.rc, DT_CENTER);
    }
}

int menu_bar_item_at(Window* w, POINT screen) {
    Menu* m = menu_of(w->menu);
    if (!m || (w->style & WS_CHILD)) return -1;
    NcLayout l = nc_layout(w);
    // The window may have been resized or its items changed since the last paint, so the
    // rectangles are renewed before the test. The -1 returned for no item must not be passed to
    // menu_track_bar, where it means the system menu.
    layout_bar(m, l.menubar);
    RECT wr;
    GetWindowRect(w->h, &wr);
    POINT q{int16_t(screen.x - wr.left), int16_t(screen.y - wr.top)};
    for (size_t i = 0; i < m->items.size(); ++i)
        if (PtInRect(&m->items[i].rc, q)) return int(i);
    return -1;
}

bool menu_tracking() {
    return g_tracker != nullptr;
}

// item is a bar index, or -1 for the system menu. keyboard makes an opened pop-up start with its
// first item selected; open decides whether a pop-up appears at once. Returns after the whole
// modal session, by which time h may be gone.
void menu_track_bar(HWND h, int item, bool keyboard, bool open) {
    Window* w = wnd(h);
    if (!w || g_tracker) return;
    Menu* bar = (w->style & WS_CHILD) ? nullptr : menu_of(w->menu);
    bool sys = (w->style & WS_SYSMENU) != 0;
    if (item == -1 && !sys) return;
    if (item != -1 && (!bar || item < 0 || size_t(item) >= bar->items.size())) return;
    Tracker t;
    t.owner = h;
    HWND owner = h;
    // Made current before the first message goes out, so an owner that tries to start another menu
    // from its WM_INITMENU handler is refused.
    Current current(&t);
    if (!current.ok) return;
    SendMessage(owner, WM_INITMENU, WPARAM(bar ? bar->h : system_menu(h)), 0);
    if (!IsWindow(owner)) return;
    if (bar && menu_of(bar->h)) {
        t.has_bar = true;
        t.levels.push_back({bar->h, 0, -2});
        select(t, 0, item, open, keyboard);
    } else {
        // No bar (or a child window): the system menu alone, below the system box.
        HMENU s = system_menu(h);
        if (!s) return;
        t.has_bar = true;
        t.levels.push_back({0, 0, -1});
        open_sub(t, keyboard);
    }
    track(t);
}

void menu_key(HWND h, char c) {
    Window* w = wnd(h);
    if (!w || g_tracker) return;
    Menu* bar = (w->style & WS_CHILD) ? nullptr : menu_of(w->menu);
    // With no character the bar becomes active at its first item with nothing opened. A window
    // without a usable bar opens its system menu instead.
    if (c == 0) {
        if (bar && !bar->items.empty())
            menu_track_bar(h, 0, true, false);
        else if (w->style & WS_SYSMENU)
            menu_track_bar(h, -1, true, true);
        return;
    }
    if (c == ' ') {
        menu_track_bar(h, -1, true, true);
        return;
    }
    int i = bar ? mnemonic_item(bar, c) : -1;
    if (i < 0) {
        if (bar) SendMessage(h, WM_MENUCHAR, WPARAM(uint8_t(c)), MAKELPARAM(0, bar->h));
        MessageBeep(0);
        return;
    }
    if (bar->items[size_t(i)].flags & MF_POPUP) {
        menu_track_bar(h, i, true, true);
        // An item chosen from the keyboard opens its pop-up at once.
        return;
    }
    // A command on the bar itself.
    SendMessage(h, WM_INITMENU, WPARAM(bar->h), 0);
    // The flags are read after WM_INITMENU, so an owner that grays the item in that handler stops
    // the command.
    if (!(bar->items[size_t(i)].flags & (MF_GRAYED | MF_DISABLED)))
        PostMessage(h, WM_COMMAND, bar->items[size_t(i)].id, 0);
}

void menu_window_destroyed(Window* w) {
    if (g_tracker && g_tracker->owner == w->h) g_tracker->done = true;
    if (w->sysmenu) {
        HMENU s = w->sysmenu;
        // The field is cleared before the menu is destroyed, so destroy() finds no reference to it
        // in this dying window. DestroyMenu also takes the menu out of an MDI frame's bar that
        // still shows it.
        w->sysmenu = 0;
        DestroyMenu(s);
    }
    if (w->menu && !(w->style & WS_CHILD)) {
        HMENU m = w->menu;
        w->menu = 0;
        if (menu_of(m)) DestroyMenu(m);
    }
}

// For the MDI frame: adds or removes the maximised child's buttons in a bar.
void menu_set_child_buttons(HMENU bar, HWND child) {
    Menu* m = menu_of(bar);
    if (!m) return;
    // Earlier buttons go first, so repeated calls do not pile them up. With child 0 this removal
    // is the whole job.
    std::erase_if(m->items, [](const Item& it) { return it.sys_target != 0; });
    if (!child) return;
    HMENU sys = GetSystemMenu(child, FALSE);
    if (!sys) return;
    Item s;
    s.flags = MF_POPUP | MF_BITMAP;
    s.sub = sys;
    s.id = UINT(sys);
    s.sys_target = child;
    // Inserting at the front moves the program's own items up by one: what was position 0 is
    // position 1 while the child is maximised.
    m->items.insert(m->items.begin(), s);
    Item r;
    // MF_HELP makes layout_bar push the button to the right end of the bar.
    r.flags = MF_BITMAP | MF_HELP;
    r.id = SC_RESTORE;
    r.sys_target = child;
    m->items.push_back(r);
}

bool menu_is_child_button(HMENU bar, int pos) {
    Menu* m = menu_of(bar);
    return m && pos >= 0 && size_t(pos) < m->items.size() && m->items[size_t(pos)].sys_target;
}

} // namespace kestro::user

using namespace kestro;
using namespace kestro::user;

EXPORT HMENU CreateMenu() {
    return new_menu(false);
}

EXPORT HMENU CreatePopupMenu() {
    return new_menu(true);
}

EXPORT BOOL IsMenu(HMENU h) {
    return menu_of(h) ? TRUE : FALSE;
}

EXPORT BOOL DestroyMenu(HMENU h) {
    if (!menu_of(h)) return FALSE;
    // The bars drop their items for this menu first, while the handle is still valid, so no
    // window's bar is left showing a destroyed sub-menu.
    unlink_sub(h);
    destroy(h);
    return TRUE;
}

EXPORT HMENU LoadMenu(HINSTANCE inst, LPCSTR name) {
    if (!name) return 0;
    std::string module = resources::module_of(inst);
    if (module.empty()) return 0;
    const resources::Resource* r = nullptr;
    // A name may be a number in pointer form, a "#12" string meaning resource 12, or a real name.
    if (IS_INTRESOURCE(name))
        r = resources::find(module, resources::kMenu, uint16_t(uintptr_t(name)));
    else if (name[0] == '#')
        r = resources::find(module, resources::kMenu, uint16_t(std::atoi(name + 1)));
    else
        r = resources::find(module, resources::kMenu, std::string_view(name));
    return r ? load_template(r->data, r->size) : 0;
}

EXPORT BOOL AppendMenu(HMENU h, UINT flags, UINT id, LPCSTR text) {
    Menu* m = menu_of(h);
    Item it;
    if (!m || !make_item(it, h, flags, id, text)) return FALSE;
    m->items.push_back(it);
    return TRUE;
}

EXPORT BOOL InsertMenu(HMENU h, UINT pos, UINT flags, UINT id, LPCSTR text) {
    Menu* m = menu_of(h);
    Item it;
    if (!m) return FALSE;
    Menu* at = m;
    size_t index = m->items.size();
    // A position at or past the end, such as UINT(-1), appends to h itself. A command id may be
    // found in a sub-menu; the new item then goes into that sub-menu, in front of the match.
    if (!((flags & MF_BYPOSITION) && pos >= m->items.size()) &&
        !find_item(h, pos, flags, at, index))
        return FALSE;
    if (!make_item(it, at->h, flags, id, text)) return FALSE;
    at->items.insert(at->items.begin() + std::ptrdiff_t(index), it);
    return TRUE;
}

EXPORT BOOL ModifyMenu(HMENU h, UINT pos, UINT flags, UINT id, LPCSTR text) {
    Menu* at;
    size_t index;
    if (!find_item(h, pos, flags, at, index)) return FALSE;
    Item it;
    if (!make_item(it, at->h, flags, id, text)) return FALSE;
    Item& old = at->items[index];
    // The replaced sub-menu is destroyed unless the new item reuses it. State bits come from the
    // new flags alone, so a ticked item modified without MF_CHECKED loses its tick.
    if ((old.flags & MF_POPUP) && old.sub != it.sub) destroy(old.sub);
    old = it;
    return TRUE;
}

EXPORT BOOL RemoveMenu(HMENU h, UINT pos, UINT flags) {
    Menu* at;
    size_t index;
    if (!find_item(h, pos, flags, at, index)) return FALSE;
    // The item goes but its sub-menu lives on, and the caller must reuse or destroy it. DeleteMenu
    // differs in destroying it.
    at->items.erase(at->items.begin() + std::ptrdiff_t(index));
    return TRUE;
}

EXPORT BOOL DeleteMenu(HMENU h, UINT pos, UINT flags) {
    Menu* at;
    size_t index;
    if (!find_item(h, pos, flags, at, index)) return FALSE;
    // The handle is read before the erase, because the item that holds it is gone afterwards.
    HMENU sub = (at->items[index].flags & MF_POPUP) ? at->items[index].sub : 0;
    at->items.erase(at->items.begin() + std::ptrdiff_t(index));
    if (sub) destroy(sub);
    return TRUE;
}

EXPORT DWORD CheckMenuItem(HMENU h, UINT id, UINT check) {
    Menu* at;
    size_t index;
    // One argument carries both the new state and the way to look up the item. The result is the
    // previous MF_CHECKED bit, or -1 if there is no such item.
    if (!find_item(h, id, check, at, index)) return DWORD(-1);
    Item& it = at->items[index];
    DWORD before = it.flags & MF_CHECKED;
    it.flags = (it.flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return before;
}

EXPORT BOOL EnableMenuItem(HMENU h, UINT id, UINT enable) {
    Menu* at;
    size_t index;
    if (!find_item(h, id, enable, at, index)) return -1;
    Item& it = at->items[index];
    // Both bits are returned and replaced together, so a grayed item that is then only disabled
    // loses the gray look.
    BOOL before = BOOL(it.flags & (MF_GRAYED | MF_DISABLED));
    it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return before;
}

EXPORT BOOL HiliteMenuItem(HWND hwnd, HMENU h, UINT id, UINT hilite) {
    Menu* at;
    size_t index;
    if (!find_item(h, id, hilite, at, index)) return FALSE;
    Item& it = at->items[index];
    it.flags = (it.flags & ~MF_HILITE) | (hilite & MF_HILITE);
    nc_redraw(hwnd);
    return TRUE;
}

EXPORT UINT GetMenuState(HMENU h, UINT id, UINT flags) {
    Menu* at;
    size_t index;
    if (!find_item(h, id, flags, at, index)) return UINT(-1);
    const Item& it = at->items[index];
    UINT state = it.flags & (kStateBits | MF_SEPARATOR | MF_POPUP | MF_BITMAP | MF_OWNERDRAW |
                             MF_MENUBREAK | MF_MENUBARBREAK | MF_HELP);
    if (it.flags & MF_POPUP) {
        Menu* sub = menu_of(it.sub);
        // For a pop-up the item count goes into the second byte: five items under a plain pop-up
        // give 0x0510. The count is capped at 255 to fit that byte.
        return UINT(((sub ? std::min<size_t>(sub->items.size(), 255) : 0) << 8) | (state & 0xFF));
    }
    return state;
}

EXPORT int GetMenuString(HMENU h, UINT id, LPSTR buf, int max, UINT flags) {
    Menu* at;
    size_t index;
    if (!find_item(h, id, flags, at, index)) return 0;
    const std::string& s = at->items[index].text;
    if (!buf || max <= 0) return int(s.size());
    // One place is kept for the terminator: with max 5, "&File" is copied as "&Fil" and 4 is
    // returned. Without a buffer the full length is returned.
    int n = std::min<int>(int(s.size()), max - 1);
    std::memcpy(buf, s.data(), size_t(n));
    buf[n] = 0;
    return n;
}

EXPORT int GetMenuItemCount(HMENU h) {
    Menu* m = menu_of(h);
    return m ? int(m->items.size()) : -1;
}

EXPORT UINT GetMenuItemID(HMENU h, int pos) {
    Menu* m = menu_of(h);
    if (!m || pos < 0 || size_t(pos) >= m->items.size()) return UINT(-1);
    const Item& it = m->items[size_t(pos)];
    // A pop-up item has no command id; its id field holds a handle value that must not be given
    // out as one.
    return (it.flags & MF_POPUP) ? UINT(-1) : it.id;
}

EXPORT HMENU GetSubMenu(HMENU h, int pos) {
    Menu* m = menu_of(h);
    if (!m || pos < 0 || size_t(pos) >= m->items.size()) return 0;
    const Item& it = m->items[size_t(pos)];
    return (it.flags & MF_POPUP) ? it.sub : 0;
}

EXPORT HMENU GetMenu(HWND h) {
    Window* w = wnd(h);
    return (w && !(w->style & WS_CHILD)) ? w->menu : 0;
}

EXPORT BOOL SetMenu(HWND h, HMENU menu) {
    Window* w = wnd(h);
    if (!w || (w->style & WS_CHILD) || (menu && !menu_of(menu))) return FALSE;
    if (w->menu == menu) return TRUE;
    // A bar appearing or vanishing changes the size of the client area, so the frame is
    // recalculated. Exchanging one bar for another needs just a redraw. The previous menu is not
    // destroyed and stays with the caller.
    bool bar_changed = (w->menu != 0) != (menu != 0);
    w->menu = menu;
    if (bar_changed)
        SetWindowPos(h, 0, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    else
        nc_redraw(h);
    return TRUE;
}

EXPORT void DrawMenuBar(HWND h) {
    nc_redraw(h);
}

EXPORT HMENU GetSystemMenu(HWND h, BOOL revert) {
    Window* w = wnd(h);
    if (!w) return 0;
    // Resetting only discards the menu; the standard one is built again by the next call without
    // revert.
    if (revert) {
        if (w->sysmenu) {
            HMENU s = w->sysmenu;
            w->sysmenu = 0;
            DestroyMenu(s);
        }
        return 0;
    }
    // A child window gets a system menu even without WS_SYSMENU, since the MDI frame shows it in
    // its bar.
    if (!(w->style & WS_SYSMENU) && !(w->style & WS_CHILD)) return 0;
    if (!w->sysmenu) {
        HMENU s = CreatePopupMenu();
        if (!s) return 0;
        bool child = (w->style & WS_CHILD) != 0;
        AppendMenu(s, MF_STRING, SC_RESTORE, "&Restore");
        AppendMenu(s, MF_STRING, SC_MOVE, "&Move");
        AppendMenu(s, MF_STRING, SC_SIZE, "&Size");
        AppendMenu(s, MF_STRING, SC_MINIMIZE, "Mi&nimize");
        AppendMenu(s, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
        AppendMenu(s, MF_SEPARATOR, 0, nullptr);
        AppendMenu(s, MF_STRING, SC_CLOSE, child ? "&Close\tCtrl+F4" : "&Close\tAlt+F4");
        if (child) {
            AppendMenu(s, MF_SEPARATOR, 0, nullptr);
            AppendMenu(s, MF_STRING, SC_NEXTWINDOW, "Nex&t\tCtrl+F6");
        }
        // This mark is what turns the items' ids into WM_SYSCOMMAND for h.
        menu_of(s)->sys_of = h;
        if (!(w = wnd(h))) return 0;
        w->sysmenu = s;
    }
    return w->sysmenu;
}

EXPORT BOOL TrackPopupMenu(HMENU h, UINT flags, int x, int y, int, HWND hwnd, LPCRECT) {
    Menu* m = menu_of(h);
    if (!m || !IsWindow(hwnd) || menu_tracking()) return FALSE;
    Tracker t;
    t.owner = hwnd;
    Current current(&t);
    SendMessage(hwnd, WM_INITMENU, WPARAM(h), 0);
    SendMessage(hwnd, WM_INITMENUPOPUP, WPARAM(h), MAKELPARAM(0, 0));
    // Both messages let the owner edit, or even destroy, the menu, so it is looked up again and
    // measured afterwards.
    if (!IsWindow(hwnd) || !(m = menu_of(h))) return FALSE;
    SIZE sz = layout_popup(m);
    // Alignment needs the measured width and comes before the clamp, so a menu moved left by it
    // still ends up on the screen.
    if (flags & TPM_CENTERALIGN) x -= sz.cx / 2;
    if (flags & TPM_RIGHTALIGN) x -= sz.cx;
    x = std::clamp(x, 0, std::max(0, kScreenW - sz.cx));
    y = std::clamp(y, 0, std::max(0, kScreenH - sz.cy));
    register_popup_class();
    HWND pw =
        CreateWindowEx(WS_EX_TOPMOST, "#32768", "", WS_POPUP, x, y, sz.cx, sz.cy, 0, 0, 0, nullptr);
    if (!pw) return FALSE;
    t.levels.push_back({h, pw, -1});
    SetWindowPos(pw, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(pw);
    track(t);
    // TRUE means the menu was shown, not that something was chosen.
    return TRUE;
}

EXPORT DWORD GetMenuCheckMarkDimensions() {
    // The tick column less two pixels gives 14 by 14, with the width in the low word and the
    // height in the high word.
    return DWORD(MAKELONG(kCheckW - 2, kCheckW - 2));
}
