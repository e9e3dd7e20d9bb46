// Phone groups: the group caches, "Select groups" of the Phone Book dialog, the Phone Groups
// dialog (2000), the two name dialogs (13000, 13100) and UPDATEPHGROUP.
#include "bookdlg.h"

#include "kernel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ksbookui {

namespace {

// Control numbers. kNameEdit and kOldName belong to the two name dialogs, the rest to dialog 2000.
// kHidden is the control through which a name travels between them.
enum : int {
    kNames = 2004,
    kMembers = 113,
    kNonMembers = 114,
    kMembersCount = 108,
    kNonMembersCount = 109,
    kMove = 115,
    kRemove = 116,
    kOk = 2010,
    kAdd = 117,
    kRename = 2001,
    kDelete = 118,
    kHidden = 2005,
    kNameEdit = 102,
    kOldName = 103,
};

// Builds the key under which a group's name is stored: 7 gives GROUP7. load_names passes the same
// prefix to load_list, so the two must stay in step.
std::string key_of(int g) {
    char key[16];
    std::snprintf(key, sizeof key, "GROUP%d", g);
    return key;
}

// State of one open Phone Groups dialog, from WM_INITDIALOG to WM_DESTROY. Membership changes
// themselves are not kept here: they wait in the book dialog's Name cache, marked dirty there, and
// needs_writing says that some may be waiting.
struct GroupDialog {
    std::string book;
    HWND book_dlg = 0;
    int group = -1; // group number selected, -1 none
    bool needs_writing = false, names_changed = false, members_changed = false;
    int widest = 0;
};

// Keyed by window. A std::map keeps references valid while other elements come and go, so a
// handler can hold its GroupDialog across a nested modal dialog.
std::map<HWND, GroupDialog>& group_dialogs() {
    static std::map<HWND, GroupDialog> g;
    return g;
}

struct CacheBuild {
    GroupCache* cache;
};

// The group number is the row's item data, not its index, so the names can stand in any order.
// Without a selection LB_GETCURSEL is negative and the result is -1.
int selected_group(HWND dlg) {
    const int sel = int(item(dlg, kNames, LB_GETCURSEL));
    return sel < 0 ? -1 : int(item(dlg, kNames, LB_GETITEMDATA, WPARAM(sel)));
}

void show_counts(HWND dlg) {
    char t[64];
    // The loaded string serves as the format itself, so strings 1079 and 1080 must each take
    // exactly one int.
    std::snprintf(t, sizeof t, text(1079).c_str(), int(item(dlg, kMembers, LB_GETCOUNT)));
    SetDlgItemText(dlg, kMembersCount, t);
    std::snprintf(t, sizeof t, text(1080).c_str(), int(item(dlg, kNonMembers, LB_GETCOUNT)));
    SetDlgItemText(dlg, kNonMembersCount, t);
}

// Inserts a position into a member list before the first row of a higher position.
void insert_sorted(HWND list, LONG position) {
    // With rows at positions 3, 8 and 12, position 10 goes in at index 2. When no row is higher,
    // at stays n and the row is appended.
    const int n = int(SendMessage(list, LB_GETCOUNT, 0, 0));
    int at = n;
    for (int i = 0; i < n; ++i)
        if (LONG(SendMessage(list, LB_GETITEMDATA, WPARAM(i), 0)) > position) {
            at = i;
            break;
        }
    // The position is passed where a string would go: the list holds bare numbers as item data,
    // which draw_member later turns into names.
    SendMessage(list, LB_INSERTSTRING, WPARAM(at), LPARAM(position));
}

// Writes the cache's pending strings; false after a box (the rest stay pending).
bool write_pending(HWND dlg, GroupDialog& g) {
    // Nothing pending counts as success and does not open the book.
    if (!g.needs_writing) return true;
    BookDialog* book = book_dialog(g.book_dlg);
    if (!book) return false;
    GroupCache& c = book->cache(SortOrder::Name);
    PhoneBookHandle h = 0;
    if (OPENPHONEBOOK(g.book.c_str(), &h, dlg) != PB_OK) {
        box(dlg, 1050, 0, MB_OK | MB_ICONSTOP);
        return false;
    }
    bool ok = true;
    LPCSTR tag = lib().foreign ? nullptr : tag_of(SortOrder::Name);
    for (size_t i = 0; i < c.positions.size() && ok; ++i) {
        // Dirty flags fall one by one as entries are written, so after a failure a later call
        // continues with those still marked.
        if (!c.dirty[i]) continue;
        PhoneBookEntry e{};
        copy_text(e.groups, c.groups[i]);
        if (SETPHONEBOOKENTRYEXT(h, c.positions[i], &e, 53, tag, dlg) != PB_OK) {
            box(dlg, 1051, 0, MB_OK | MB_ICONSTOP);
            ok = false;
            break;
        }
        c.dirty[i] = false;
    }
    if (CLOSEPHONEBOOK(h, dlg) != PB_OK) {
        box(dlg, 1052, 0, MB_OK | MB_ICONSTOP);
        ok = false;
    }
    // Cleared only when each write and the close succeeded; otherwise the next call tries again.
    if (ok) g.needs_writing = false;
    return ok;
}

// Puts the book's group strings back into the cache for every entry with a pending change.
void undo_pending(HWND dlg, GroupDialog& g) {
    // Only entries still marked dirty are read back. Moves that write_pending has already stored
    // are in the book and cannot be taken back here.
    if (!g.needs_writing) return;
    BookDialog* book = book_dialog(g.book_dlg);
    if (!book) return;
    GroupCache& c = book->cache(SortOrder::Name);
    PhoneBookHandle h = 0;
    if (OPENPHONEBOOK(g.book.c_str(), &h, dlg) != PB_OK) {
        box(dlg, 1050, 0, MB_OK | MB_ICONSTOP);
        return;
    }
    LPCSTR tag = lib().foreign ? nullptr : tag_of(SortOrder::Name);
    for (size_t i = 0; i < c.positions.size(); ++i) {
        if (!c.dirty[i]) continue;
        c.dirty[i] = false;
        PhoneBookEntry e{};
        if (NEWGETPHONEBOOKENTRYEXT(h, c.positions[i], &e, 53, tag, PB_FIELDSET_FAX, dlg) !=
            PB_OK) {
            box(dlg, 1078, 0, MB_OK | MB_ICONSTOP);
            continue;
        }
        // The field may fill its array with no terminator, hence strnlen. Padding to the full
        // length matters because set_group changes the string in place.
        c.groups[i] = std::string(e.groups, strnlen(e.groups, PhoneGroupBits::kLength));
        c.groups[i].resize(PhoneGroupBits::kLength, PhoneGroupBits::kBase);
    }
    CLOSEPHONEBOOK(h, dlg);
    g.needs_writing = false;
}

// Rebuilds both member lists for the selected name. Moves made under the previous group are
// written first, so switching groups puts them beyond the reach of Cancel. Callers that set the
// selection by message must call this themselves, as LB_SETCURSEL sends no LBN_SELCHANGE.
void show_group(HWND dlg, GroupDialog& g) {
    g.group = selected_group(dlg);
    write_pending(dlg, g);
    item(dlg, kMembers, LB_RESETCONTENT);
    item(dlg, kNonMembers, LB_RESETCONTENT);
    BookDialog* book = book_dialog(g.book_dlg);
    if (book) {
        GroupCache& c = book->cache(SortOrder::Name);
        HWND members = GetDlgItem(dlg, kMembers), others = GetDlgItem(dlg, kNonMembers);
        // Redrawing is off while the lists fill, otherwise each added row could cause a repaint;
        // the InvalidateRect calls afterwards make up for it.
        SendMessage(members, WM_SETREDRAW, FALSE, 0);
        SendMessage(others, WM_SETREDRAW, FALSE, 0);
        for (size_t i = 0; i < c.positions.size(); ++i) {
            // With no group selected nobody is a member, and all entries land in the second list.
            const bool member = g.group > 0 && in_group(c.groups[i].c_str(), g.group);
            SendMessage(member ? members : others, LB_ADDSTRING, 0, LPARAM(c.positions[i]));
        }
        SendMessage(members, WM_SETREDRAW, TRUE, 0);
        SendMessage(others, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(members, nullptr, TRUE);
        InvalidateRect(others, nullptr, TRUE);
    }
    // Freshly filled lists have no selected rows, so there is nothing to move until LBN_SELCHANGE
    // enables a button again.
    EnableWindow(GetDlgItem(dlg, kMove), FALSE);
    EnableWindow(GetDlgItem(dlg, kRemove), FALSE);
    show_counts(dlg);
}

// Moves the selected rows between the two lists and flips the group's bit in the cache. The book
// is not touched: the entries are only marked dirty for write_pending or undo_pending.
void move_rows(HWND dlg, GroupDialog& g, bool join) {
    if (g.group <= 0) return;
    BookDialog* book = book_dialog(g.book_dlg);
    if (!book) return;
    GroupCache& c = book->cache(SortOrder::Name);
    HWND from = GetDlgItem(dlg, join ? kNonMembers : kMembers);
    HWND to = GetDlgItem(dlg, join ? kMembers : kNonMembers);
    hourglass(true);
    SendMessage(from, WM_SETREDRAW, FALSE, 0);
    SendMessage(to, WM_SETREDRAW, FALSE, 0);
    int first = -1;
    // Takes one selected row per pass because each deletion shifts the rows below it. With rows 2
    // and 5 selected, row 2 goes first, the other becomes row 4 and the next pass finds it there.
    // The buffer is int16_t because a 16-bit list box fills in 16-bit indexes.
    for (;;) {
        int16_t row = -1;
        if (SendMessage(from, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(&row)) < 1 || row < 0)
            break;
        if (first < 0) first = row;
        const LONG position = LONG(SendMessage(from, LB_GETITEMDATA, WPARAM(row), 0));
        const int i = c.index_of(position);
        if (i >= 0) {
            std::string& s = c.groups[size_t(i)];
            // Makes sure the string has its full length before set_group writes into its buffer.
            s.resize(PhoneGroupBits::kLength, PhoneGroupBits::kBase);
            set_group(s.data(), g.group, join);
            c.dirty[size_t(i)] = true;
        }
        insert_sorted(to, position);
        SendMessage(from, LB_DELETESTRING, WPARAM(row), 0);
    }
    SendMessage(from, WM_SETREDRAW, TRUE, 0);
    SendMessage(to, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(from, nullptr, TRUE);
    InvalidateRect(to, nullptr, TRUE);
    hourglass(false);
    const int left = int(SendMessage(from, LB_GETCOUNT, 0, 0));
    // Selects the row now standing where the first moved one was, so that the button can be
    // pressed again. If first is 6 and 5 rows are left, row 4 is taken. An emptied list disables
    // its button instead.
    if (left > 0 && first >= 0)
        SendMessage(from, LB_SETSEL, TRUE, LPARAM(std::min(first, left - 1)));
    else
        EnableWindow(GetDlgItem(dlg, join ? kMove : kRemove), FALSE);
    // A call with no selected row leaves first at -1 and must not report a change.
    if (first >= 0) {
        g.needs_writing = true;
        g.members_changed = true;
    }
    show_counts(dlg);
}

void enable_names(HWND dlg) {
    const bool any = item(dlg, kNames, LB_GETCOUNT) > 0;
    EnableWindow(GetDlgItem(dlg, kDelete), any);
    EnableWindow(GetDlgItem(dlg, kRename), any);
}

void load_names(HWND dlg, GroupDialog& g) {
    item(dlg, kNames, LB_RESETCONTENT);
    if (load_list(dlg, GetDlgItem(dlg, kNames), LB_ADDSTRING, group_section(g.book).c_str(),
                  nullptr, "GROUP", PhoneGroupBits::kMaxGroup, 1, true))
        box(dlg, 1000, 0, MB_OK | MB_ICONSTOP);
}

// Finds the lowest group number whose key is unreadable or empty, or 0 when all are taken. Since
// remove stores an empty name, numbers are reused: with GROUP1 and GROUP3 named and GROUP2 empty,
// the answer is 2.
int first_free(HWND dlg, const std::string& section) {
    for (int g = 1; g <= PhoneGroupBits::kMaxGroup; ++g) {
        char value[64] = "";
        if (read_value(dlg, section.c_str(), key_of(g).c_str(), value, sizeof value) || !value[0])
            return g;
    }
    return 0;
}

void add(HWND dlg, GroupDialog& g) {
    // The two control handles share one lParam, which works because window handles are 16 bits
    // wide here. A result of 1 means that name_proc has left the accepted name in kHidden.
    if (run_dialog(dlg, 13000, CREATEPHONEGROUPPROC,
                   MAKELPARAM(GetDlgItem(dlg, kNames), GetDlgItem(dlg, kHidden))) != 1)
        return;
    const std::string section = group_section(g.book);
    const int n = first_free(dlg, section);
    if (!n) {
        box(dlg, 1047, 0, MB_OK | MB_ICONSTOP);
        return;
    }
    const std::string name = item_text(dlg, kHidden, 40);
    // The index returned is used from here on, because a sorted list box decides itself where the
    // name goes.
    const LRESULT at = item(dlg, kNames, LB_ADDSTRING, 0, str(name.c_str()));
    item(dlg, kNames, LB_SETITEMDATA, WPARAM(at), LPARAM(n));
    item(dlg, kNames, LB_SETCURSEL, WPARAM(at));
    write_value(dlg, section.c_str(), key_of(n).c_str(), name.c_str());
    enable_names(dlg);
    g.names_changed = true;
    show_group(dlg, g);
}

void rename(HWND dlg, GroupDialog& g) {
    const int sel = int(item(dlg, kNames, LB_GETCURSEL));
    if (sel < 0) return;
    // name_proc fetches the old name from this hidden control, so it must be filled before the
    // dialog starts.
    SetDlgItemText(dlg, kHidden, list_text(GetDlgItem(dlg, kNames), sel).c_str());
    if (run_dialog(dlg, 13100, RENAMEPHONEGROUPPROC,
                   MAKELPARAM(GetDlgItem(dlg, kNames), GetDlgItem(dlg, kHidden))) != 1)
        return;
    // A list box cannot change a row's text, so the row is deleted and inserted anew, and its
    // group number has to be saved first. Members are unaffected, as their bits refer to the
    // number and not to the name.
    const int n = int(item(dlg, kNames, LB_GETITEMDATA, WPARAM(sel)));
    const std::string name = item_text(dlg, kHidden, 40);
    item(dlg, kNames, LB_DELETESTRING, WPARAM(sel));
    // LB_INSERTSTRING keeps the row at its place even in a sorted list, where LB_ADDSTRING could
    // move it.
    const LRESULT at = item(dlg, kNames, LB_INSERTSTRING, WPARAM(sel), str(name.c_str()));
    item(dlg, kNames, LB_SETITEMDATA, WPARAM(at), LPARAM(n));
    item(dlg, kNames, LB_SETCURSEL, WPARAM(at));
    write_value(dlg, group_section(g.book).c_str(), key_of(n).c_str(), name.c_str());
    g.names_changed = true;
}

void remove(HWND dlg, GroupDialog& g) {
    const int sel = int(item(dlg, kNames, LB_GETCURSEL));
    if (sel < 0 || g.group <= 0) return;
    const std::string name = list_text(GetDlgItem(dlg, kNames), sel);
    if (box_text(dlg, format(1048, name), 1049, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // The range 0 to 0xFFFF selects every member, and move_rows then clears the group's bit in
    // each. This has to happen because the number becomes free: a group added later under it would
    // otherwise start with the old members.
    item(dlg, kMembers, LB_SELITEMRANGE, TRUE, MAKELPARAM(0, 0xFFFF));
    move_rows(dlg, g, false);
    item(dlg, kNames, LB_DELETESTRING, WPARAM(sel));
    // An empty value marks the number as free for first_free. g.group still holds the deleted
    // group here; show_group replaces it below.
    write_value(dlg, group_section(g.book).c_str(), key_of(g.group).c_str(), "");
    write_pending(dlg, g);
    g.names_changed = true;
    enable_names(dlg);
    const int left = int(item(dlg, kNames, LB_GETCOUNT));
    // Keeps the selection at the same height: deleting row 3 of rows 0 to 3 leaves three rows, so
    // row 2 is selected.
    if (left > 0) item(dlg, kNames, LB_SETCURSEL, WPARAM(std::min(sel, left - 1)));
    show_group(dlg, g);
}

// Tells the caller what to refresh: 2 for names, which outranks 3 for members, and 1 for no
// change. Neither flag is reset by undo_pending, since names and moves already stored outlast a
// Cancel.
int result_of(const GroupDialog& g) {
    return g.names_changed ? 2 : g.members_changed ? 3 : 1;
}

void draw_member(GroupDialog& g, const DRAWITEMSTRUCT& di) {
    // An item number of -1 means that an empty list has the focus and there is no entry to read.
    if (WORD(di.itemID) == 0xFFFF) return;
    const bool selected = di.itemState & ODS_SELECTED;
    RECT r = di.rcItem;
    HBRUSH b = CreateSolidBrush(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    FillRect(di.hDC, &r, b);
    DeleteObject(b);
    PhoneBookEntry e{};
    std::string name;
    // Rows hold only positions, so the entry is read from the book each time one is drawn. If that
    // fails, the name stays empty and just the background appears.
    if (NEWGETPHONEBOOKENTRY(g.book.c_str(), LONG(di.itemData), &e, -1,
                             lib().foreign ? nullptr : tag_of(SortOrder::Name),
                             PB_FIELDSET_FAX) == PB_OK) {
        name.assign(e.lastName, strnlen(e.lastName, 21));
        // The comma is added only when there is a first name, so an entry without one shows its
        // last name alone.
        if (e.firstName[0]) name.append(", ").append(e.firstName, strnlen(e.firstName, 21));
    }
    SetBkMode(di.hDC, TRANSPARENT);
    SetTextColor(di.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    TextOut(di.hDC, r.left + 1, r.top + 1, name.c_str(), int(name.size()));
    // GetTextExtent packs the width into the low word and the height into the high word.
    const int w = LOWORD(GetTextExtent(di.hDC, name.c_str(), int(name.size())));
    if (w > g.widest) {
        g.widest = w;
        SendMessage(di.hwndItem, LB_SETHORIZONTALEXTENT, WPARAM(w + 2), 0);
    }
    if (di.itemState & ODS_FOCUS) DrawFocusRect(di.hDC, &r);
}

// Serves both name dialogs. The name goes back through the edit control whose handle came in
// lParam, and the dialog result says whether it was accepted.
BOOL name_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, bool rename_dialog) {
    switch (msg) {
    case WM_INITDIALOG:
        open_dialog(dlg, 6900);
        // Later messages no longer carry the handles, so they are kept as window properties;
        // WM_DESTROY must remove them again.
        SetProp(dlg, "AA_GroupList", LOWORD(lp));
        SetProp(dlg, "AA_GroupEdit", HIWORD(lp));
        item(dlg, kNameEdit, EM_LIMITTEXT, 40);
        if (rename_dialog) {
            char old[64] = "";
            GetWindowText(HWND(HIWORD(lp)), old, sizeof old);
            SetDlgItemText(dlg, kOldName, old);
        }
        return TRUE;
    case WM_COMMAND:
        if (wp == IDOK) {
            const std::string name = item_text(dlg, kNameEdit, 40);
            // npos covers both an empty name and one made of spaces only.
            const bool blank = name.find_first_not_of(' ') == std::string::npos;
            HWND list = HWND(GetProp(dlg, "AA_GroupList"));
            // LB_FINDSTRINGEXACT ignores case, so a name differing only in case is taken too.
            // While renaming, the old name is still in the list and counts as well.
            const bool exists =
                !blank && SendMessage(list, LB_FINDSTRINGEXACT, WPARAM(-1), str(name.c_str())) >= 0;
            if (blank || exists) {
                box(dlg, blank ? 1045 : 1046, 0, MB_OK | MB_ICONSTOP);
                // A refused name leaves the dialog open with the whole text selected, ready to be
                // typed over.
                SetFocus(GetDlgItem(dlg, kNameEdit));
                item(dlg, kNameEdit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
                return TRUE;
            }
            SetWindowText(HWND(GetProp(dlg, "AA_GroupEdit")), name.c_str());
            EndDialog(dlg, 1);
            return TRUE;
        }
        if (wp == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        RemoveProp(dlg, "AA_GroupList");
        RemoveProp(dlg, "AA_GroupEdit");
        close_dialog(dlg);
        return FALSE;
    }
    return FALSE;
}

} // namespace

// Reads the group strings of the whole book in the given order. The cache is emptied first because
// the callback only appends, which also drops changes still pending in it. built is set on success
// alone, so callers that test it try again after a failure.
bool build_cache(BookDialog& d, SortOrder order) {
    GroupCache& c = d.cache(order);
    c = GroupCache{};
    CacheBuild b{&c};
    const PhoneBookResult r =
        ENUMWHOLEFAXENTRIES(lib().path, ENUMBUILDSORTBYGROUP,
                            lib().foreign ? nullptr : tag_of(order), d.dlg, &b, 1, PB_FIELDSET_FAX);
    if (r) {
        SHOWPHONEBOOKERRORMESSAGE(d.dlg, r);
        return false;
    }
    c.built = true;
    return true;
}

// Refills the list of group names and restores the selection by name, since a row number may mean
// another group after the reload. Chosen names that have disappeared are dropped.
void reload_groups(BookDialog& d) {
    HWND list = GetDlgItem(d.dlg, kGroupList);
    HWND keep = GetDlgItem(d.dlg, 1005);
    std::vector<std::string> chosen;
    for (int i = 0, n = int(SendMessage(list, LB_GETCOUNT, 0, 0)); i < n; ++i)
        if (SendMessage(list, LB_GETSEL, WPARAM(i), 0) > 0) chosen.push_back(list_text(list, i));
    if (keep) SendMessage(keep, LB_RESETCONTENT, 0, 0);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    // The list now has no selected rows, so no group counts as applied.
    d.group_applied.fill(false);
    if (!lib().path[0]) return;
    if (load_list(d.dlg, list, LB_ADDSTRING, group_section(lib().path).c_str(), nullptr, "GROUP",
                  PhoneGroupBits::kMaxGroup, 1, true)) {
        box(d.dlg, 1000, 0, MB_OK | MB_ICONSTOP);
        return;
    }
    HDC dc = GetDC(list);
    int widest = 0;
    for (int i = 0, n = int(SendMessage(list, LB_GETCOUNT, 0, 0)); i < n; ++i) {
        const std::string t = list_text(list, i);
        widest = std::max(widest, int(LOWORD(GetTextExtent(dc, t.c_str(), int(t.size())))));
    }
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    ReleaseDC(list, dc);
    RECT r{};
    GetClientRect(list, &r);
    // One average character is added as a margin. A widest name of 150, a character width of 6 and
    // a client width of 140 give an extent of 156; if all fits, the extent is not set.
    if (widest + tm.tmAveCharWidth > r.right)
        SendMessage(list, LB_SETHORIZONTALEXTENT, WPARAM(widest + tm.tmAveCharWidth), 0);
    for (const auto& name : chosen) {
        const LRESULT at = SendMessage(list, LB_FINDSTRINGEXACT, WPARAM(-1), str(name.c_str()));
        if (at >= 0) SendMessage(list, LB_SETSEL, TRUE, LPARAM(at));
    }
}

// Carries a change of one group row over to the entry list. Only the row under the caret is looked
// at, since that is the one just toggled.
void apply_group_selection(BookDialog& d) {
    HWND groups = GetDlgItem(d.dlg, kGroupList);
    const int caret = int(SendMessage(groups, LB_GETCARETINDEX, 0, 0));
    if (caret < 0) return;
    const int g = int(SendMessage(groups, LB_GETITEMDATA, WPARAM(caret), 0));
    if (g < 1 || g > PhoneGroupBits::kMaxGroup) return;
    const bool on = SendMessage(groups, LB_GETSEL, WPARAM(caret), 0) > 0;
    // group_applied remembers the last state acted on, so a repeated notification without a change
    // ends here.
    if (d.group_applied[size_t(g)] == on) return;
    d.group_applied[size_t(g)] = on;
    GroupCache& c = d.cache(lib().sort);
    if (!c.built && !build_cache(d, lib().sort)) return;
    // The other groups still selected matter only when this one is switched off.
    std::vector<int> others;
    for (int i = 0, n = int(SendMessage(groups, LB_GETCOUNT, 0, 0)); i < n; ++i)
        if (i != caret && SendMessage(groups, LB_GETSEL, WPARAM(i), 0) > 0)
            others.push_back(int(SendMessage(groups, LB_GETITEMDATA, WPARAM(i), 0)));
    HWND list = d.list();
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    for (size_t i = 0; i < c.positions.size(); ++i) {
        const char* s = c.groups[i].c_str();
        if (!in_group(s, g)) continue;
        const int row = d.row_of(c.positions[i]);
        if (row < 0) continue;
        // An entry in groups 2 and 5 stays selected when 2 is switched off while 5 is still on; an
        // entry in 2 alone is deselected. Entries outside the toggled group are never touched, so
        // rows picked by hand there survive.
        bool select = on;
        if (!on)
            for (int o : others)
                select = select || in_group(s, o);
        SendMessage(list, LB_SETSEL, select, LPARAM(row));
    }
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    // LB_SETSEL sends no notification to the parent, so the dialog is told by hand that its
    // selection has changed. The lParam holds handle and code in the 16-bit layout.
    SendMessage(d.dlg, WM_COMMAND, WPARAM(d.list_id), MAKELPARAM(list, LBN_SELCHANGE));
}

// Hands the path over in a global block, because lParam has room for just two 16-bit handles. The
// size is 128 characters and a terminator, matching what WM_INITDIALOG reads. The dialog copies
// the path there, so the block can be freed once the modal call returns.
int run_groups(HWND owner, const std::string& book) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 129);
    char* p = static_cast<char*>(GlobalLock(block));
    // Locking a null handle also yields null, so this one test covers a failed allocation as well.
    if (!p) {
        MessageBox(owner, "GlobalAlloc Error", nullptr, MB_OK);
        return 0;
    }
    copy_text(p, 129, book);
    GlobalUnlock(block);
    const int result = run_dialog(owner, 2000, PHONEGROUPDLGPROC, MAKELPARAM(block, owner));
    GlobalFree(block);
    return result;
}

} // namespace ksbookui

using namespace ksbookui;

EXPORT int16_t CALLBACK ENUMBUILDSORTBYGROUP(PhoneBookEntry* entry, int16_t deleted, LONG position,
                                             WORD, LPVOID data) {
    auto* b = static_cast<CacheBuild*>(data);
    if (deleted || !entry || !b) return 0;
    std::string s(entry->groups, strnlen(entry->groups, PhoneGroupBits::kLength));
    s.resize(PhoneGroupBits::kLength, PhoneGroupBits::kBase);
    // The three vectors grow together, so one index stands for the same entry in all of them.
    // Deleted entries have been left out above.
    b->cache->positions.push_back(position);
    b->cache->groups.push_back(std::move(s));
    b->cache->dirty.push_back(false);
    return 0;
}

// Makes sure that each group set in the bits has a name. A group without one is named after its
// key, so bit 4 with an empty GROUP4 stores the text GROUP4; existing names stay as they are.
EXPORT void UPDATEPHGROUP(HWND owner, HGLOBAL group_bits, LPCSTR book) {
    if (!book) return;
    const char* bits = static_cast<const char*>(GlobalLock(group_bits));
    if (!bits) {
        MessageBox(owner, "GlobalLock Error", nullptr, MB_OK);
        return;
    }
    char copy[PhoneGroupBits::kLength + 1];
    // Copies a fixed length, so the block must hold at least kLength bytes. The local copy gets
    // its own terminator and lets the block be unlocked before names are read and written.
    std::memcpy(copy, bits, PhoneGroupBits::kLength);
    copy[PhoneGroupBits::kLength] = 0;
    GlobalUnlock(group_bits);
    const std::string section = group_section(book);
    for (int g = 1; g <= PhoneGroupBits::kMaxGroup; ++g) {
        if (!in_group(copy, g)) continue;
        char value[64] = "";
        const std::string key = key_of(g);
        if (read_value(owner, section.c_str(), key.c_str(), value, sizeof value) == 0 && value[0])
            continue;
        write_value(owner, section.c_str(), key.c_str(), key.c_str());
    }
}

EXPORT BOOL CALLBACK CREATEPHONEGROUPPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return name_proc(dlg, msg, wp, lp, false);
}

EXPORT BOOL CALLBACK RENAMEPHONEGROUPPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return name_proc(dlg, msg, wp, lp, true);
}

EXPORT BOOL CALLBACK PHONEGROUPDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // Owner-drawn lists ask for their row height before WM_INITDIALOG, when no GroupDialog exists
    // yet. The height is therefore measured on the screen with the same font that the lists are
    // given later.
    case WM_MEASUREITEM: {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        HDC dc = GetDC(0);
        HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(0, dc);
        mi->itemHeight = UINT(tm.tmHeight > 0 ? tm.tmHeight : 13);
        return TRUE;
    }
    case WM_INITDIALOG: {
        GroupDialog& g = group_dialogs()[dlg];
        g = GroupDialog{};
        // The low word is the block from run_groups and the high word the owner, which must be the
        // book dialog for its cache to be found.
        const HGLOBAL block = HGLOBAL(LOWORD(lp));
        if (const char* p = static_cast<const char*>(GlobalLock(block))) {
            g.book.assign(p, strnlen(p, 128));
            GlobalUnlock(block);
        }
        g.book_dlg = HWND(HIWORD(lp));
        open_dialog(dlg, 6900);
        load_names(dlg, g);
        enable_names(dlg);
        // show_group lists what the Name cache holds, so the cache has to be built before it runs.
        if (BookDialog* book = book_dialog(g.book_dlg))
            if (!book->cache(SortOrder::Name).built) build_cache(*book, SortOrder::Name);
        item(dlg, kMembers, WM_SETFONT, WPARAM(GetStockObject(ANSI_VAR_FONT)));
        item(dlg, kNonMembers, WM_SETFONT, WPARAM(GetStockObject(ANSI_VAR_FONT)));
        if (item(dlg, kNames, LB_GETCOUNT) > 0) item(dlg, kNames, LB_SETCURSEL, 0);
        show_group(dlg, g);
        return TRUE;
    }
    case WM_DRAWITEM: {
        // find is used because drawing may be asked for before the state exists, and operator[]
        // would create an empty one.
        auto it = group_dialogs().find(dlg);
        if (it != group_dialogs().end())
            draw_member(it->second, *reinterpret_cast<DRAWITEMSTRUCT*>(lp));
        return TRUE;
    }
    case WM_COMMAND: {
        auto it = group_dialogs().find(dlg);
        if (it == group_dialogs().end()) return FALSE;
        GroupDialog& g = it->second;
        // In 16-bit messages the notification code is the high word of lParam and wp is the bare
        // control number.
        const WORD code = HIWORD(lp);
        switch (wp) {
        case kNames:
            if (code == LBN_SELCHANGE) show_group(dlg, g);
            return TRUE;
        case kMembers:
        case kNonMembers:
            if (code == LBN_DBLCLK) {
                // A double click in the list of non-members joins the group, one in the member
                // list leaves it.
                move_rows(dlg, g, wp == kNonMembers);
            } else if (code == LBN_SELCHANGE) {
                // Moving needs a real group as well as selected rows; the button enabled belongs
                // to the list that was clicked.
                const bool any = item(dlg, int(wp), LB_GETCOUNT) > 0 &&
                                 item(dlg, int(wp), LB_GETSELCOUNT) > 0 && g.group > 0;
                EnableWindow(GetDlgItem(dlg, wp == kMembers ? kRemove : kMove), any);
            }
            return TRUE;
        case kMove:
        case kRemove:
            move_rows(dlg, g, wp == kMove);
            return TRUE;
        case kAdd:
            add(dlg, g);
            return TRUE;
        case kRename:
            rename(dlg, g);
            return TRUE;
        case kDelete:
            remove(dlg, g);
            return TRUE;
        case kOk:
            hourglass(true);
            write_pending(dlg, g);
            hourglass(false);
            EndDialog(dlg, result_of(g));
            return TRUE;
        case IDCANCEL:
            // Takes back only unwritten moves. Added, renamed and deleted names were stored at
            // once, so result_of can still report them.
            undo_pending(dlg, g);
            EndDialog(dlg, result_of(g));
            return TRUE;
        }
        return FALSE;
    }
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command internally, so they are masked off before
        // comparing.
        if ((wp & 0xFFF0) == SC_CLOSE) {
            // Close undoes like Cancel.
            auto it = group_dialogs().find(dlg);
            if (it != group_dialogs().end()) undo_pending(dlg, it->second);
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        close_dialog(dlg);
        group_dialogs().erase(dlg);
        return FALSE;
    }
    return FALSE;
}
