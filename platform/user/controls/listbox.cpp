// The LISTBOX class: sorted and unsorted lists, single, multiple and extended selection,
// owner-drawn items with or without strings, tab stops, columns and directory listings.
#include "ctl.h"
#include "kernel.h"

#include <algorithm>
#include <deque>
#include <cstring>
#include <strings.h>

namespace kestro::ctl {
namespace {

// What an item holds depends on the style: with strings the value given at insertion goes into
// text, without them it goes into data. The selected flag counts only in multiple and extended
// lists; a single-selection list relies on ListBox::cur instead.
struct Item {
    std::string text;
    DWORD data = 0;
    bool selected = false;
};

struct ListBox {
    std::vector<Item> items;
    int cur = -1;   // selection of a single-selection list
    // Tracked apart from cur, since clearing the selection leaves the caret where it was.
    int caret = 0;  // focus item
    // The fixed end of a Shift range. A plain or Ctrl selection moves it and a Shift selection
    // leaves it, so successive Shift selections all grow from the same item.
    int anchor = 0; // extended selection
    // Index of the first item that item_rect places at the origin; painting and hit testing both
    // start here.
    int top = 0;
    // One height in pixels serves all rows. The places that change it refuse zero, which the
    // remainder taken in WM_CREATE depends on.
    int item_height = 16;
    // Zero means no width has been set, and item_rect then uses half the client width.
    int column_width = 0;
    int extent = 0;
    // In pixels, already converted from dialog units by LB_SETTABSTOPS, so drawing can pass them
    // straight to TabbedTextOut.
    std::vector<int16_t> tabs;
    HFONT font = 0;
    bool focus = false, tracking = false;
    // Directory listings posted by DlgDirList with DDL_POSTMSGS, oldest first; the pattern is
    // kept here so the caller's buffer may go before the message is handled.
    std::deque<std::pair<UINT, std::string>> posted_dirs;
};
StateMap<ListBox> g_lists;

// Registering the same name again gives the same number, and the static keeps that number after
// the first call. Zero means registration failed, which listbox_proc tests for.
UINT posted_dir_message() {
    static UINT m = RegisterWindowMessage("KestroPostedDir");
    return m;
}

// Ordinary lists have text whatever LBS_HASSTRINGS says; an owner-drawn list has it only with that
// style. This decides how the LPARAM of insert and find is read: as a string pointer or as a bare
// 32-bit value.
bool has_strings(HWND h) {
    DWORD s = style(h);
    return !(s & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (s & LBS_HASSTRINGS);
}
bool multi(HWND h) {
    return (style(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}
bool owner_draw(HWND h) {
    return (style(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}
UINT ctl_type(HWND h) {
    (void)h;
    return ODT_LISTBOX;
}

// Gives the order of a against b: negative, zero or positive. Lists with strings ignore case; the
// others ask the parent through WM_COMPAREITEM. The new item b has no index yet, so it is passed
// as -1. Only the low 16 bits of the reply count, sign-extended, so a parent answering 0xFFFF
// means -1.
int compare(HWND h, const Item& a, int ia, const Item& b) {
    if (has_strings(h)) return strcasecmp(a.text.c_str(), b.text.c_str());
    COMPAREITEMSTRUCT c{ctl_type(h), UINT(GetDlgCtrlID(h)), h, UINT(ia), a.data, UINT(-1), b.data};
    return int(int16_t(SendMessage(GetParent(h), WM_COMPAREITEM, WPARAM(GetDlgCtrlID(h)),
                                   reinterpret_cast<LPARAM>(&c))));
}

void redraw(HWND h) {
    InvalidateRect(h, nullptr, TRUE);
}

// Counts whole rows only, but reports at least 1, because item_rect divides by the result and a
// window shorter than one item must still work.
int rows(HWND h, ListBox& l) {
    RECT rc;
    GetClientRect(h, &rc);
    return std::max(1, (rc.bottom - rc.top) / std::max(1, l.item_height));
}

// Gives the rectangle in client coordinates, relative to top, without checking that the item
// exists or is in view. Items above top get negative coordinates.
void item_rect(HWND h, ListBox& l, int i, RECT& r) {
    RECT rc;
    GetClientRect(h, &rc);
    int n = rows(h, l);
    if (style(h) & LBS_MULTICOLUMN) {
        int cw = l.column_width ? l.column_width : (rc.right - rc.left) / 2;
        int rel = i - l.top;
        // Rounds towards minus infinity, so that items before top land in columns to the left with
        // a row still within 0 to n - 1. With n = 5, rel = 7 gives column 1, row 2, while rel = -1
        // gives column -1, row 4; plain division would give column 0, row -1.
        int col = rel >= 0 ? rel / n : -1 - (-rel - 1) / n;
        int row = rel - col * n;
        r = {int16_t(col * cw), int16_t(row * l.item_height), int16_t(col * cw + cw),
             int16_t((row + 1) * l.item_height)};
        return;
    }
    (void)n;
    r = {0, int16_t((i - l.top) * l.item_height), rc.right,
         int16_t((i - l.top + 1) * l.item_height)};
}

// Tests item rectangles in turn from top onwards, so it handles one column or several alike.
// Returns -1 when the point lies on no item, as below the last one.
int item_at(HWND h, ListBox& l, int x, int y) {
    for (int i = l.top; i < int(l.items.size()); ++i) {
        RECT r;
        item_rect(h, l, i, r);
        POINT p{int16_t(x), int16_t(y)};
        if (PtInRect(&r, p)) return i;
    }
    return -1;
}

// Draws one item into a DC in which the caller has already selected the list's font. The index
// must be valid. Selection and focus are read from the list, so callers update cur, caret and
// focus before calling.
void draw_item(HWND h, ListBox& l, HDC dc, int i, UINT action) {
    RECT r;
    item_rect(h, l, i, r);
    const Item& it = l.items[size_t(i)];
    bool sel = multi(h) ? it.selected : i == l.cur;
    UINT state = (sel ? ODS_SELECTED : 0) | (l.focus && i == l.caret ? ODS_FOCUS : 0) |
                 ((style(h) & WS_DISABLED) ? ODS_DISABLED : 0);
    // The parent draws everything for an owner-drawn item, the focus mark included, guided by the
    // state bits; hence the early return.
    if (owner_draw(h)) {
        DRAWITEMSTRUCT di{ODT_LISTBOX, UINT(GetDlgCtrlID(h)), UINT(i), action, state, h, dc, r,
                          it.data};
        SendMessage(GetParent(h), WM_DRAWITEM, WPARAM(GetDlgCtrlID(h)),
                    reinterpret_cast<LPARAM>(&di));
        return;
    }
    HBRUSH b = CreateSolidBrush(GetSysColor(sel ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    FillRect(dc, &r, b);
    DeleteObject(b);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    if ((style(h) & LBS_USETABSTOPS))
        TabbedTextOut(dc, r.left + 2, r.top, it.text.c_str(), int(it.text.size()),
                      int(l.tabs.size()), l.tabs.empty() ? nullptr : l.tabs.data(), r.left);
    else
        TextOut(dc, r.left + 2, r.top, it.text.c_str(), int(it.text.size()));
    if (l.focus && i == l.caret) DrawFocusRect(dc, &r);
}

// Paints a single item at once instead of waiting for WM_PAINT. Indexes outside the list are
// ignored, which lets select_single pass -1 for no selection. Without a DC it falls back to
// invalidating the whole window.
void redraw_item(HWND h, ListBox& l, int i, UINT action) {
    if (i < 0 || i >= int(l.items.size())) return;
    HDC dc = get_dc(h);
    if (!dc) {
        redraw(h);
        return;
    }
    HGDIOBJ old = l.font ? SelectObject(dc, l.font) : 0;
    draw_item(h, l, dc, i, action);
    if (old) SelectObject(dc, old);
    release_dc(h, dc);
}

void paint(HWND h, ListBox& l) {
    PAINTSTRUCT ps{};
    HDC dc = begin_paint(h, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(h, &rc);
    FillRect(dc, &rc, ctl_color(h, dc, CTLCOLOR_LISTBOX));
    HGDIOBJ old = l.font ? SelectObject(dc, l.font) : 0;
    for (int i = l.top; i < int(l.items.size()); ++i) {
        RECT r;
        item_rect(h, l, i, r);
        // Items are laid out in order, so the first one past the edge ends the loop: the bottom
        // edge in a single column, the right edge with several columns.
        if (r.top >= rc.bottom || r.left >= rc.right) break;
        draw_item(h, l, dc, i, ODA_DRAWENTIRE);
    }
    if ((style(h) & WS_BORDER) && look::is_3d(h)) look::draw_sunken(dc, rc);
    if (old) SelectObject(dc, old);
    end_paint(h, &ps);
}

// Scrolls by the least amount that shows item i. With 5 rows, top = 0 and i = 7, top becomes 3 and
// items 3 to 7 show. Multicolumn lists keep their top. It changes only top; callers do the
// redrawing.
void ensure_visible(HWND h, ListBox& l, int i) {
    int n = rows(h, l);
    if (style(h) & LBS_MULTICOLUMN) return;
    if (i < l.top) l.top = i;
    if (i >= l.top + n) l.top = i - n + 1;
}

// Lets the parent of an owner-drawn list release what it attached to the item. The item comes as a
// reference, separate from the index, because callers may already have taken it out of the list.
void delete_notify(HWND h, const Item& it, int i) {
    if (!owner_draw(h)) return;
    DELETEITEMSTRUCT d{ODT_LISTBOX, UINT(GetDlgCtrlID(h)), UINT(i), h, it.data};
    SendMessage(GetParent(h), WM_DELETEITEM, WPARAM(GetDlgCtrlID(h)), reinterpret_cast<LPARAM>(&d));
}

// Adds one item and returns its index, or LB_ERR for a bad position. In an unsorted insertion -1
// means the end; when sorted is set, the position passed in is ignored.
LRESULT insert(HWND h, ListBox& l, int at, LPARAM lp, bool sorted) {
    Item it;
    if (has_strings(h))
        it.text = lp ? reinterpret_cast<LPCSTR>(lp) : "";
    else
        it.data = DWORD(lp);
    if (sorted) {
        at = 0;
        // A linear scan that also steps over equal items, so a duplicate goes after those already
        // there. Adding "c" to "b", "d" passes "b", stops at "d" and gives index 1. It relies on
        // the items already being in order.
        while (at < int(l.items.size()) && compare(h, l.items[size_t(at)], at, it) <= 0)
            ++at;
    } else if (at < 0 || at > int(l.items.size())) {
        if (at != -1) return LB_ERR;
        at = int(l.items.size());
    }
    if (style(h) & LBS_OWNERDRAWVARIABLE) {
        MEASUREITEMSTRUCT m{ODT_LISTBOX, UINT(GetDlgCtrlID(h)), UINT(at),
                            0,           UINT(l.item_height),   it.data};
        SendMessage(GetParent(h), WM_MEASUREITEM, WPARAM(GetDlgCtrlID(h)),
                    reinterpret_cast<LPARAM>(&m));
    }
    l.items.insert(l.items.begin() + at, std::move(it));
    // Keeps the selection on the same item rather than the same index: with cur = 2, inserting at
    // 1 makes it 3. No selection (-1) is below any position and stays unchanged.
    if (l.cur >= at) ++l.cur;
    redraw(h);
    return at;
}

// Moves the single selection, or clears it with -1, which leaves the caret alone. The new state is
// stored first because redraw_item draws from it. Up to three items are repainted: the old
// selection, the old caret if it is a different item, and the new selection. It sends no
// notification; user_select does that.
void select_single(HWND h, ListBox& l, int i) {
    if (l.cur == i) return;
    int old = l.cur, old_caret = l.caret;
    l.cur = i;
    if (i >= 0) l.caret = i;
    redraw_item(h, l, old, ODA_SELECT);
    if (old_caret != old && old_caret != i) redraw_item(h, l, old_caret, ODA_FOCUS);
    redraw_item(h, l, i, ODA_SELECT);
}

void notify_if(HWND h, WORD code) {
    if (style(h) & LBS_NOTIFY) notify(h, code);
}

// Searches circularly from the item after start, so the start item itself comes last. With 4 items
// and start = 2 the order is 3, 0, 1, 2. A start of -1, or one out of range, begins at item 0.
// Text is matched without regard to case, as a whole or as a prefix; lists without strings compare
// the data value instead.
int find(HWND h, ListBox& l, int start, LPARAM lp, bool exact) {
    int n = int(l.items.size());
    if (n == 0) return LB_ERR;
    if (start < -1 || start >= n) start = -1;
    for (int k = 1; k <= n; ++k) {
        int i = (start + k) % n;
        const Item& it = l.items[size_t(i)];
        if (!has_strings(h)) {
            if (it.data == DWORD(lp)) return i;
            continue;
        }
        const char* s = lp ? reinterpret_cast<LPCSTR>(lp) : "";
        if (exact ? strcasecmp(it.text.c_str(), s) == 0
                  : strncasecmp(it.text.c_str(), s, std::strlen(s)) == 0)
            return i;
    }
    return LB_ERR;
}

// Adds directory entries and drives to what the list already holds. Returns the index of the last
// item inserted, or LB_ERR if nothing was.
LRESULT dir(HWND h, ListBox& l, UINT attr, LPCSTR spec) {
    std::string pattern = spec && *spec ? spec : "*.*";
    LRESULT last = LB_ERR;
    // An exclusive request that names no file attributes wants no files at all, as when only
    // drives are listed, so the search is skipped.
    if (!(attr & DDL_EXCLUSIVE) || (attr & 0x37)) {
        // Files by the pattern; subdirectories, when asked for, all of them.
        std::vector<dos::DirEntry> files, dirs;
        const uint8_t want = uint8_t(attr & 0x3F);
        // Directories are masked out of this search because the pattern applies to files only.
        // "*.TXT" would otherwise hide subdirectories whose names do not match.
        if (dos::find_files(pattern, uint8_t(want & ~DDL_DIRECTORY), files) != 0) return LB_ERR;
        if (attr & DDL_DIRECTORY) {
            // Keeps the path up to and including the last separator and replaces the rest:
            // "C:\DOCS\*.TXT" becomes "C:\DOCS\*.*". A pattern without a path becomes just "*.*".
            const size_t cut = pattern.find_last_of("\\/:");
            const std::string all =
                pattern.substr(0, cut == std::string::npos ? 0 : cut + 1) + "*.*";
            // This search returns files as well, so only entries with the directory bit are taken
            // over. A failure here merely leaves the subdirectories out.
            if (dos::find_files(all, want, dirs) == 0)
                for (auto& f : dirs)
                    if (f.attrib & DDL_DIRECTORY) files.push_back(std::move(f));
        }
        {
            for (const auto& f : files) {
                bool is_dir = (f.attrib & 0x10) != 0;
                // The current directory's own entry is dropped; the parent entry stays and shows
                // as "[..]".
                if (f.name == ".") continue;
                if (attr & DDL_EXCLUSIVE) {
                    // An exclusive listing takes an entry only if it carries at least one of the
                    // requested attributes; ordinary files with none of them are left out.
                    if (!(f.attrib & attr & 0x37)) continue;
                } else if (is_dir && !(attr & DDL_DIRECTORY)) {
                    continue;
                }
                std::string name = is_dir ? "[" + f.name + "]" : f.name;
                last = insert(h, l, -1, reinterpret_cast<LPARAM>(name.c_str()),
                              (style(h) & LBS_SORT) != 0);
            }
        }
    }
    if (attr & DDL_DRIVES) {
        for (int drive = 0; drive < 26; ++drive) {
            std::string cur;
            // A drive whose current directory cannot be read is left out.
            if (dos::get_current_dir(drive, cur) != 0) continue;
            std::string d = std::string("[-") + char('a' + drive) + "-]";
            // Appended unsorted even in an LBS_SORT list, so drives follow the files in letter
            // order; drive 2 appears as "[-c-]".
            last = insert(h, l, -1, reinterpret_cast<LPARAM>(d.c_str()), false);
        }
    }
    return last;
}

// Applies a mouse or keyboard choice by the list's selection style, scrolls to the item and
// notifies the parent. An index outside the list does nothing, so callers may pass on a parent's
// reply unchecked.
void user_select(HWND h, ListBox& l, int i, bool shift, bool ctrl, bool toggle) {
    if (i < 0 || i >= int(l.items.size())) return;
    DWORD st = style(h);
    int old_caret = l.caret;
    if (!multi(h)) {
        bool changed = l.cur != i;
        select_single(h, l, i);
        ensure_visible(h, l, i);
        // Choosing the item already selected sends nothing; only a real change is reported.
        if (changed) notify_if(h, LBN_SELCHANGE);
        return;
    }
    l.caret = i;
    if (st & LBS_EXTENDEDSEL) {
        if (shift) {
            int a = std::min(l.anchor, i), b = std::max(l.anchor, i);
            // Shift selects everything between anchor and i, in either direction: anchor 5 and i =
            // 2 select 2 to 5. Without Ctrl all other items are cleared; with Ctrl they keep their
            // state.
            for (int k = 0; k < int(l.items.size()); ++k)
                if (!ctrl || (k >= a && k <= b)) l.items[size_t(k)].selected = k >= a && k <= b;
        } else if (ctrl || toggle) {
            l.items[size_t(i)].selected = !l.items[size_t(i)].selected;
            l.anchor = i;
        } else {
            for (auto& it : l.items)
                it.selected = false;
            l.items[size_t(i)].selected = true;
            l.anchor = i;
        }
    } else if (toggle) {
        l.items[size_t(i)].selected = !l.items[size_t(i)].selected;
    }
    (void)old_caret;
    ensure_visible(h, l, i);
    redraw(h);
    notify_if(h, LBN_SELCHANGE);
}

// Turns a navigation key into a target index, then selects it or only moves the caret, depending
// on the style. An empty list is left alone, since the clamp further down needs at least one item.
void key(HWND h, ListBox& l, WPARAM vk) {
    int n = int(l.items.size());
    if (n == 0) return;
    int at = multi(h) ? l.caret : (l.cur < 0 ? l.caret : l.cur);
    int page = rows(h, l);
    int to = at;
    bool cols = (style(h) & LBS_MULTICOLUMN) != 0;
    switch (vk) {
    case VK_UP:
        to = at - 1;
        break;
    case VK_DOWN:
        to = at + 1;
        break;
    case VK_LEFT:
        // Neighbouring columns are one full column of rows apart, so sideways movement jumps by
        // that many items. In a single column Left and Right act like Up and Down.
        to = cols ? at - page : at - 1;
        break;
    case VK_RIGHT:
        to = cols ? at + page : at + 1;
        break;
    case VK_PRIOR:
        // Steps one less than a page so that one row stays in view for context: with 5 rows, from
        // item 10 to item 6.
        to = at - page + 1;
        break;
    case VK_NEXT:
        to = at + page - 1;
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = n - 1;
        break;
    case VK_SPACE:
        if (multi(h)) user_select(h, l, at, false, false, true);
        return;
    default:
        return;
    }
    // Without a selection the first key selects the focus item.
    if (!multi(h) && l.cur < 0 && vk != VK_HOME && vk != VK_END) to = std::min(l.caret, n - 1);
    to = std::clamp(to, 0, n - 1);
    bool shift = GetKeyState(VK_SHIFT) & 0x8000;
    // In a multiple-selection list movement shifts only the caret and leaves the selected flags
    // untouched; Space does the toggling.
    if (style(h) & LBS_MULTIPLESEL) {
        l.caret = to;
        ensure_visible(h, l, to);
        redraw(h);
        return;
    }
    user_select(h, l, to, shift, false, false);
}

// Each window's state lives in g_lists from WM_NCCREATE to WM_NCDESTROY; messages outside that
// span get default handling. Messages sent to the parent run its code before returning, and that
// code may destroy this window and drop its state. Cases that carry on after such a call therefore
// fetch the ListBox again.
LRESULT CALLBACK listbox_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    ListBox* lp_ = g_lists.get(h);
    if (!lp_ && msg != WM_NCCREATE) return DefWindowProc(h, msg, wp, lp);
    if (msg == WM_NCCREATE) {
        g_lists.make(h);
        return DefWindowProc(h, msg, wp, lp);
    }
    ListBox& l = *lp_;
    // Count at the start of the message. The valid lambda copies it, so it does not follow
    // insertions or deletions made later in the same case.
    int n = int(l.items.size());
    auto valid = [n](int i) { return i >= 0 && i < n; };
    // The second test matters if registration failed: the number would then be 0, the same as
    // WM_NULL, and that must not trigger a listing.
    if (msg == posted_dir_message() && msg) {
        if (l.posted_dirs.empty()) return LB_ERR;
        // The request is moved out and removed before dir runs, so the pattern stays alive in a
        // local while insertions may send messages to the parent.
        auto [attr, pattern] = std::move(l.posted_dirs.front());
        l.posted_dirs.pop_front();
        return dir(h, l, attr, pattern.c_str());
    }
    switch (msg) {
    case WM_CREATE: {
        ListBox& ll = l;
        ll.item_height = 16;
        if (style(h) & LBS_OWNERDRAWFIXED) {
            MEASUREITEMSTRUCT m{ODT_LISTBOX, UINT(GetDlgCtrlID(h)), 0, 0, UINT(ll.item_height), 0};
            SendMessage(GetParent(h), WM_MEASUREITEM, WPARAM(GetDlgCtrlID(h)),
                        reinterpret_cast<LPARAM>(&m));
            if (ListBox* again = g_lists.get(h); again && m.itemHeight > 0)
                again->item_height = m.itemHeight;
        }
        // Whole items only, unless asked otherwise.
        ListBox* again = g_lists.get(h);
        DWORD st = style(h);
        if (again && !(st & (LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE))) {
            RECT rc, wr;
            GetClientRect(h, &rc);
            GetWindowRect(h, &wr);
            // A client height of 100 with 16-pixel items leaves 4 over; the window shrinks by 4
            // and shows exactly 6 rows. A window no taller than one item keeps its size.
            int extra = rc.bottom % again->item_height;
            if (extra && rc.bottom > again->item_height)
                SetWindowPos(h, 0, 0, 0, wr.right - wr.left, wr.bottom - wr.top - extra,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    }
    case WM_NCDESTROY: {
        // The parent hears of each item while the window and its data still exist; g_lists.drop
        // ends the life of l, so nothing may use it afterwards.
        for (int i = 0; i < n; ++i)
            delete_notify(h, l.items[size_t(i)], i);
        g_lists.drop(h);
        return DefWindowProc(h, msg, wp, lp);
    }
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
        return insert(h, l, -1, lp, (style(h) & LBS_SORT) != 0);
    case LB_INSERTSTRING:
        // Places the item exactly where asked, even in an LBS_SORT list.
        return insert(h, l, int16_t(wp), lp, false);
    case LB_DELETESTRING: {
        int i = int16_t(wp);
        if (!valid(i)) return LB_ERR;
        // Copied because the parent is told only after the item has left the list, and it still
        // needs the data value.
        Item it = l.items[size_t(i)];
        l.items.erase(l.items.begin() + i);
        // Deleting the selected item clears the selection; deleting an earlier one shifts it down,
        // so cur = 3 becomes 2 after item 1 goes.
        if (l.cur == i)
            l.cur = -1;
        else if (l.cur > i)
            --l.cur;
        if (l.caret >= int(l.items.size())) l.caret = std::max(0, int(l.items.size()) - 1);
        if (l.top > 0 && l.top >= int(l.items.size())) --l.top;
        delete_notify(h, it, i);
        redraw(h);
        if (ListBox* x = g_lists.get(h)) return LRESULT(x->items.size());
        return 0;
    }
    case LB_RESETCONTENT: {
        std::vector<Item> old;
        // The list is emptied and its indexes reset before any notification, so a parent that
        // queries the list while handling WM_DELETEITEM sees a consistent, empty one.
        old.swap(l.items);
        l.cur = -1;
        l.caret = l.top = l.anchor = 0;
        for (size_t i = 0; i < old.size(); ++i)
            delete_notify(h, old[i], int(i));
        redraw(h);
        return 0;
    }
    case LB_GETCOUNT:
        return n;
    case LB_GETTEXT: {
        int i = int16_t(wp);
        if (!valid(i) || !lp) return LB_ERR;
        const Item& it = l.items[size_t(i)];
        if (!has_strings(h)) {
            std::memcpy(reinterpret_cast<void*>(lp), &it.data, sizeof it.data);
            return sizeof it.data;
        }
        // The caller's buffer must hold the text plus its terminator, one byte more than
        // LB_GETTEXTLEN reports. Lists without strings store the raw data value there instead.
        std::memcpy(reinterpret_cast<char*>(lp), it.text.c_str(), it.text.size() + 1);
        return LRESULT(it.text.size());
    }
    case LB_GETTEXTLEN: {
        int i = int16_t(wp);
        if (!valid(i)) return LB_ERR;
        return has_strings(h) ? LRESULT(l.items[size_t(i)].text.size()) : LRESULT(sizeof(DWORD));
    }
    case LB_GETITEMDATA: {
        int i = int16_t(wp);
        if (!valid(i)) return LB_ERR;
        return LRESULT(l.items[size_t(i)].data);
    }
    case LB_SETITEMDATA: {
        int i = int16_t(wp);
        if (!valid(i)) return LB_ERR;
        l.items[size_t(i)].data = DWORD(lp);
        return 0;
    }
    case LB_SETCURSEL: {
        if (multi(h)) return LB_ERR;
        int i = int16_t(wp);
        // Any invalid index, -1 included, clears the selection, and LB_ERR is returned even though
        // the clearing succeeded.
        if (!valid(i)) {
            select_single(h, l, -1);
            return LB_ERR;
        }
        select_single(h, l, i);
        ensure_visible(h, l, i);
        return i;
    }
    case LB_GETCURSEL:
        // Lists with several selections have no single current one, so the caret is reported
        // instead.
        if (multi(h)) return n ? l.caret : LB_ERR;
        return l.cur;
    case LB_SETSEL: {
        if (!multi(h)) return LB_ERR;
        int i = int16_t(LOWORD(lp));
        // The low word is sign-extended, so 0xFFFF becomes -1, which addresses all items at once
        // and leaves caret and anchor in place.
        if (i == -1) {
            for (auto& it : l.items)
                it.selected = wp != 0;
        } else if (valid(i)) {
            l.items[size_t(i)].selected = wp != 0;
            l.caret = i;
            l.anchor = i;
        } else {
            return LB_ERR;
        }
        redraw(h);
        return 0;
    }
    case LB_GETSEL: {
        int i = int16_t(wp);
        if (!valid(i)) return LB_ERR;
        return multi(h) ? l.items[size_t(i)].selected : (i == l.cur);
    }
    case LB_GETSELCOUNT: {
        if (!multi(h)) return LB_ERR;
        return std::count_if(l.items.begin(), l.items.end(),
                             [](const Item& i) { return i.selected; });
    }
    case LB_GETSELITEMS: {
        if (!multi(h)) return LB_ERR;
        auto* out = reinterpret_cast<int16_t*>(lp);
        int k = 0;
        // The WPARAM caps how many indexes are written, so the buffer needs room for that many
        // 16-bit values. The return value is the number found up to that cap.
        for (int i = 0; i < n && k < int(wp); ++i)
            if (l.items[size_t(i)].selected) {
                if (out) out[k] = int16_t(i);
                ++k;
            }
        return k;
    }
    case LB_SELITEMRANGE: {
        if (!multi(h)) return LB_ERR;
        int a = LOWORD(lp), b = HIWORD(lp);
        if (a > b) std::swap(a, b);
        // Both ends are included and may come in either order; the part beyond the last item is
        // ignored. A range of 8 to 3 in a list of 6 affects items 3 to 5.
        for (int i = std::max(0, a); i <= b && i < n; ++i)
            l.items[size_t(i)].selected = wp != 0;
        redraw(h);
        return 0;
    }
    case LB_SETCARETINDEX: {
        int i = int16_t(wp);
        if (!valid(i)) return LB_ERR;
        l.caret = i;
        ensure_visible(h, l, i);
        redraw(h);
        return 0;
    }
    case LB_GETCARETINDEX:
        return l.caret;
    case LB_SETTOPINDEX: {
        int i = int16_t(wp);
        if (!valid(i)) return LB_ERR;
        l.top = i;
        redraw(h);
        return 0;
    }
    case LB_GETTOPINDEX:
        return l.top;
    case LB_FINDSTRING:
        return find(h, l, int16_t(wp), lp, false);
    case LB_FINDSTRINGEXACT:
        return find(h, l, int16_t(wp), lp, true);
    case LB_SELECTSTRING: {
        int i = find(h, l, int16_t(wp), lp, false);
        if (i < 0) return LB_ERR;
        if (multi(h)) {
            l.items[size_t(i)].selected = true;
            l.caret = i;
        } else {
            select_single(h, l, i);
        }
        ensure_visible(h, l, i);
        redraw(h);
        return i;
    }
    case LB_SETTABSTOPS: {
        if (!(style(h) & LBS_USETABSTOPS)) return FALSE;
        l.tabs.clear();
        LONG units = GetDialogBaseUnits();
        // The low word is the average character width, which equals 4 horizontal dialog units.
        // With a width of 8, a stop at 20 units becomes 20 * 8 / 4 = 40 pixels.
        int bx = LOWORD(units);
        auto* t = reinterpret_cast<const int16_t*>(lp);
        if (wp == 0) {
            l.tabs.push_back(int16_t(8 * bx)); // every 32 dialog units
        } else if (wp == 1 && t) {
            // A single value is a spacing rather than a position: TabbedTextOut repeats it across
            // the line.
            l.tabs.push_back(int16_t(t[0] * bx / 4));
        } else if (t) {
            for (int i = 0; i < int(wp); ++i)
                l.tabs.push_back(int16_t(t[i] * bx / 4));
        }
        redraw(h);
        return TRUE;
    }
    case LB_SETHORIZONTALEXTENT:
        l.extent = int(wp);
        return 0;
    case LB_GETHORIZONTALEXTENT:
        return l.extent;
    case LB_SETCOLUMNWIDTH:
        l.column_width = int(wp);
        redraw(h);
        return 0;
    case LB_GETITEMRECT: {
        int i = int16_t(wp);
        if (!valid(i) || !lp) return LB_ERR;
        item_rect(h, l, i, *reinterpret_cast<RECT*>(lp));
        return 0;
    }
    case LB_SETITEMHEIGHT:
        if (LOWORD(lp) == 0 || LOWORD(lp) > 255) return LB_ERR;
        l.item_height = LOWORD(lp);
        redraw(h);
        return 0;
    case LB_GETITEMHEIGHT:
        return l.item_height;
    case LB_DIR:
        return dir(h, l, wp, reinterpret_cast<LPCSTR>(lp));
    case WM_LBUTTONDOWN: {
        // Taking the focus notifies the parent before SetFocus returns, hence the fresh lookup
        // before the hit test.
        SetFocus(h);
        ListBox* x = g_lists.get(h);
        if (!x) return 0;
        // The coordinates are signed 16-bit values, so the words are sign-extended before use.
        int i = item_at(h, *x, int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
        if (i >= 0)
            user_select(h, *x, i, wp & MK_SHIFT, wp & MK_CONTROL,
                        (style(h) & LBS_MULTIPLESEL) != 0);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        int i = item_at(h, l, int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
        if (i >= 0) notify_if(h, LBN_DBLCLK);
        return 0;
    }
    case WM_KEYDOWN: {
        if (style(h) & LBS_WANTKEYBOARDINPUT) {
            LRESULT r = SendMessage(GetParent(h), WM_VKEYTOITEM, wp, MAKELPARAM(h, WORD(l.caret)));
            ListBox* x = g_lists.get(h);
            // The parent's reply steers the key: -2 means it was handled completely, 0 or more is
            // an item to select, and other negative values ask for the default handling below.
            if (!x || r == -2) return 0;
            if (r >= 0) {
                user_select(h, *x, int(r), false, false, false);
                return 0;
            }
        }
        if (ListBox* x = g_lists.get(h)) key(h, *x, wp);
        return 0;
    }
    case WM_CHAR: {
        // With no text to match, only the parent can map a character to an item; without
        // LBS_WANTKEYBOARDINPUT the character is dropped.
        if (!has_strings(h)) {
            if (style(h) & LBS_WANTKEYBOARDINPUT) {
                LRESULT r =
                    SendMessage(GetParent(h), WM_CHARTOITEM, wp, MAKELPARAM(h, WORD(l.caret)));
                ListBox* x = g_lists.get(h);
                if (x && r >= 0) user_select(h, *x, int(r), false, false, false);
            }
            return 0;
        }
        if (style(h) & LBS_WANTKEYBOARDINPUT) {
            LRESULT r = SendMessage(GetParent(h), WM_CHARTOITEM, wp, MAKELPARAM(h, WORD(l.caret)));
            if (!g_lists.get(h) || r == -2) return 0;
            if (r >= 0) {
                user_select(h, l, int(r), false, false, false);
                return 0;
            }
        }
        // A character selects the next item starting with it.
        char s[2] = {char(wp), 0};
        // Starting from the current item makes repeated presses cycle through the matches. With
        // "Ann", "Bob", "Al" and item 0 selected, "a" goes to item 2, and another "a" wraps round
        // to item 0.
        int i = find(h, l, multi(h) ? l.caret : l.cur, reinterpret_cast<LPARAM>(s), false);
        if (i >= 0) user_select(h, l, i, false, false, false);
        return 0;
    }
    case WM_SETFOCUS:
        l.focus = true;
        redraw_item(h, l, l.caret, ODA_FOCUS);
        // Focus changes are sent directly rather than through notify_if, so the parent gets them
        // even without LBS_NOTIFY.
        notify(h, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        l.focus = false;
        redraw_item(h, l, l.caret, ODA_FOCUS);
        notify(h, LBN_KILLFOCUS);
        return 0;
    case WM_SETFONT:
        l.font = HFONT(wp);
        // Text lists take their row height from the font, measured in a temporary memory DC.
        // Owner-drawn lists keep the height they were given. The old font goes back into the DC
        // before it is deleted.
        if (!owner_draw(h)) {
            HDC dc = CreateCompatibleDC(0);
            if (dc) {
                HGDIOBJ old =
                    SelectObject(dc, l.font ? HGDIOBJ(l.font) : GetStockObject(SYSTEM_FONT));
                TEXTMETRIC tm{};
                if (GetTextMetrics(dc, &tm) && tm.tmHeight > 0) l.item_height = tm.tmHeight;
                SelectObject(dc, old);
                DeleteDC(dc);
            }
        }
        if (lp) redraw(h);
        return 0;
    case WM_GETFONT:
        return l.font;
    case WM_ERASEBKGND:
        // Reports the background as erased because paint fills the whole client area itself;
        // erasing here too would only cause flicker.
        return 1;
    case WM_PAINT:
        paint(h, l);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

} // namespace

// Queues a directory listing to be filled in when the list handles the posted message. Returns
// false if the window has no list state or the message cannot be posted.
bool post_dir(HWND list, UINT attr, const std::string& pattern) {
    ListBox* l = g_lists.get(list);
    if (!l) return false;
    // Stored before posting, so the handler finds its entry. DDL_POSTMSGS is removed because the
    // request has now been deferred and the rest describes the listing itself.
    l->posted_dirs.emplace_back(attr & ~DDL_POSTMSGS, pattern);
    if (!PostMessage(list, posted_dir_message(), 0, 0)) {
        // Each queued entry must match one posted message, since the handler takes the oldest
        // entry per message. A leftover would make later messages list the wrong directory.
        l->posted_dirs.pop_back();
        return false;
    }
    return true;
}

void register_listbox() {
    WNDCLASS wc{};
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, and LBN_DBLCLK would not be
    // sent.
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = listbox_proc;
    wc.lpszClassName = "LISTBOX";
    win::register_system_class(wc);
}

} // namespace kestro::ctl
