// The Phone Book dialog (1000) and SETUPPHONEBOOK.
#include "bookdlg.h"

#include "kernel.h"
#include "kscore.h"
#include "task.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ksbookui {

namespace {

// Holds one BookDialog per open window: WM_INITDIALOG makes the entry and WM_DESTROY erases it. A
// map keeps references to its entries valid while others come and go, which matters because the
// handlers hold a BookDialog& across nested dialogs and message boxes.
std::map<HWND, BookDialog>& dialogs() {
    static std::map<HWND, BookDialog> d;
    return d;
}

enum class Mode { NoBook, Empty, Normal, Foreign, Full };

// Sets the buttons from a table with one row per state. A foreign book can be searched and printed
// but not changed or sorted, and a full one can lose entries but not gain them. Edit goes off in
// each state, and Delete in Normal, until command sees a selection.
void set_mode(HWND dlg, Mode m) {
    struct Row {
        Mode mode;
        bool add, del, print, groups, find, sort;
    };
    static constexpr Row rows[] = {
        {Mode::NoBook, false, false, false, false, false, false},
        {Mode::Empty, true, false, false, false, false, false},
        {Mode::Normal, true, false, true, true, true, true},
        {Mode::Foreign, false, false, true, false, true, false},
        {Mode::Full, false, true, true, false, true, true},
    };
    for (const Row& r : rows) {
        if (r.mode != m) continue;
        EnableWindow(GetDlgItem(dlg, kAddButton), r.add);
        EnableWindow(GetDlgItem(dlg, kDeleteButton), r.del);
        EnableWindow(GetDlgItem(dlg, kPrintButton), r.print);
        EnableWindow(GetDlgItem(dlg, kGroupsButton), r.groups);
        EnableWindow(GetDlgItem(dlg, kFind), r.find);
        EnableWindow(GetDlgItem(dlg, kFindNext), r.find);
        EnableWindow(GetDlgItem(dlg, kSortName), r.sort);
        EnableWindow(GetDlgItem(dlg, kSortCompany), r.sort);
    }
    EnableWindow(GetDlgItem(dlg, kEditButton), FALSE);
}

void show_count(BookDialog& d) {
    const int selected = int(SendMessage(d.list(), LB_GETSELCOUNT, 0, 0));
    lib().selected_count = selected > 0 ? selected : 0;
    SetDlgItemText(d.dlg, kCountText,
                   format(1024, lib().selected_count, long(d.rows.size())).c_str());
}

std::vector<int> selected_rows(BookDialog& d) {
    const int n = int(SendMessage(d.list(), LB_GETSELCOUNT, 0, 0));
    if (n <= 0) return {};
    std::vector<int16_t> items(static_cast<size_t>(n));
    const int got = int(
        SendMessage(d.list(), LB_GETSELITEMS, WPARAM(n), reinterpret_cast<LPARAM>(items.data())));
    std::vector<int> out;
    for (int i = 0; i < got; ++i)
        out.push_back(items[size_t(i)]);
    return out;
}

// A row is a place in the list box, a position is a record's number in the book; they differ once
// deleted records are skipped. With positions 1, 3, 4 listed, row 1 gives 3. Positions begin at 1,
// so 0 stands for a bad row, and read_entry turns it down.
LONG position_of_row(BookDialog& d, int row) {
    if (row < 0 || size_t(row) >= d.rows.size()) return 0;
    return d.rows[size_t(row)];
}

// The row Edit and a single choice work on: the caret row when selected, else the first selected.
int chosen_row(BookDialog& d) {
    const int caret = int(SendMessage(d.list(), LB_GETCARETINDEX, 0, 0));
    if (caret >= 0 && SendMessage(d.list(), LB_GETSEL, WPARAM(caret), 0) > 0) return caret;
    const auto rows = selected_rows(d);
    return rows.empty() ? -1 : rows.front();
}

void write_last_selected(HWND dlg) {
    write_value(dlg, "Last Selected Phone Book", "pbName", lib().name);
    write_value(dlg, "Last Selected Phone Book", "pbFilename", lib().path);
}

// Brings the shared state, the rows and the controls to the no-book state together. The index
// becomes -1, which no combo row has, so choosing a book afterwards gets past the same-book test
// in choose_book.
void no_book(BookDialog& d) {
    Library& l = lib();
    l.index = -1;
    l.path[0] = l.name[0] = 0;
    l.foreign = false;
    d.rows.clear();
    SendMessage(d.list(), LB_RESETCONTENT, 0, 0);
    item(d.dlg, kGroupList, LB_RESETCONTENT);
    set_mode(d.dlg, Mode::NoBook);
    show_count(d);
}

// Opens the book at lib().path, which the caller has set. The foreign flag must be settled first,
// since it decides the tag and how fill_list walks the records. fill_list goes before
// reload_groups because it drops the group selection and both group caches.
bool open_book(BookDialog& d) {
    Library& l = lib();
    int16_t has_map = 0;
    l.foreign = CHECKIFFOREIGNPHONEBOOKDATABASE(l.path, &has_map) == 1;
    if (l.foreign && !has_map) {
        box(d.dlg, 1025, 0, MB_OK | MB_ICONSTOP);
        return false;
    }
    if (!l.foreign) {
        bool any = false;
        for (int16_t t = 0; t < PB_NUM_TAGS; ++t)
            any = any || ISTAGAVAILABLE(l.path, GETPHONEBOOKTAG(t));
        if (!any) {
            const PhoneBookResult r = ADDTAGS(l.path);
            if (r) {
                SHOWPHONEBOOKERRORMESSAGE(d.dlg, r);
                return false;
            }
        }
    }
    fill_list(d);
    reload_groups(d);
    return true;
}

// A new book file; false (after the box) when it cannot be made.
bool create_book(HWND dlg, const char* path, bool named_box) {
    const PhoneBookResult r = CREATEPHONEBOOK(path);
    if (r == PB_OK) return true;
    if (named_box)
        box_text(dlg, format(1075, path), 1076, MB_OK | MB_ICONSTOP);
    else
        SHOWPHONEBOOKERRORMESSAGE(dlg, r);
    return false;
}

// The file is created before the combos, the shared state and the profile are touched, so a
// refusal or a failure leaves no half-listed book behind.
void create_default_book(BookDialog& d) {
    if (box(d.dlg, 1035, 1036, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        set_mode(d.dlg, Mode::NoBook);
        return;
    }
    char dir[81] = "";
    GETKSPROFILEITEM(dir, 202, 80);
    dir[80] = 0;
    std::string base = dir;
    if (!base.empty() && base.back() != '\\') base += '\\';
    const std::string file = text(1033);
    std::string path = base + file;
    // The number goes in front of the file name and rises until the path is free: for a file
    // BOOK.DBF the tries are BOOK.DBF, 1BOOK.DBF, 2BOOK.DBF.
    for (int n = 1; kestro::dos::file_exists(path); ++n)
        path = base + std::to_string(n) + file;
    // The length test comes first, so an overlong path is never created on disk; the shared path
    // buffer is fixed in size and copy_text would cut the path short.
    if (path.size() >= size_t(PBUI_LOCK_PATH) || !create_book(d.dlg, path.c_str(), false)) {
        if (path.size() >= size_t(PBUI_LOCK_PATH))
            box(d.dlg, 1082, kCaptionError, MB_OK | MB_ICONSTOP);
        set_mode(d.dlg, Mode::NoBook);
        return;
    }
    const std::string name = text(1034);
    item(d.dlg, kBookCombo, CB_INSERTSTRING, 0, str(name.c_str()));
    item(d.dlg, kPathCombo, CB_INSERTSTRING, 0, str(path.c_str()));
    item(d.dlg, kBookCombo, CB_SETCURSEL, 0);
    Library& l = lib();
    copy_text(l.name, name);
    copy_text(l.path, path);
    l.index = 0;
    write_value(d.dlg, "PhoneBooks", "pbName1", name.c_str());
    write_value(d.dlg, "PhoneBooks", "pbFilename1", path.c_str());
    write_last_selected(d.dlg);
    open_book(d);
}

// Moves the shared state to the book picked in the combo. It also runs at the end of init, where
// the index of -1 makes the stored choice count as new. Picking the current book again only
// returns the focus to the list.
void choose_book(BookDialog& d) {
    const int count = int(item(d.dlg, kBookCombo, CB_GETCOUNT));
    if (count <= 0) {
        create_default_book(d);
        return;
    }
    const int sel = int(item(d.dlg, kBookCombo, CB_GETCURSEL));
    Library& l = lib();
    if (sel < 0 || sel == l.index) {
        SetFocus(d.list());
        return;
    }
    l.index = sel;
    // The same row is read from both combos, which is right only while they stay paired row for
    // row, as init leaves them.
    copy_text(l.path, combo_text(GetDlgItem(d.dlg, kPathCombo), sel));
    copy_text(l.name, combo_text(GetDlgItem(d.dlg, kBookCombo), sel));
    // A listed book whose file has gone can be made anew. Nothing is recorded as last selected
    // until the file exists, so a refusal leaves the profile's previous choice in place.
    if (!kestro::dos::file_exists(l.path)) {
        if (box_text(d.dlg, format(1074, l.path), 1076, MB_OKCANCEL | MB_ICONQUESTION) != IDOK ||
            !create_book(d.dlg, l.path, true)) {
            d.rows.clear();
            SendMessage(d.list(), LB_RESETCONTENT, 0, 0);
            set_mode(d.dlg, Mode::NoBook);
            return;
        }
    }
    write_last_selected(d.dlg);
    if (!open_book(d)) set_mode(d.dlg, Mode::NoBook);
}

// ---- Find ----------------------------------------------------------------------------------

struct Search {
    std::string needle;
    int field;
    bool case_sensitive, substring;
    LONG found = 0;
};

// Searches on from the record after the last hit and moves only the caret, not the selection.
// After a hit at position 7 the next walk starts at 8. When nothing more is found the user may
// start over, which sets last_hit to 0 and walks again from 1; the question returns if the book
// has no match at all.
void find(BookDialog& d) {
    std::string needle = item_text(d.dlg, kSearchEdit, 100);
    if (needle.empty()) {
        MessageBeep(0);
        box(d.dlg, 1073, 1071, MB_OK | MB_ICONSTOP);
        SetFocus(GetDlgItem(d.dlg, kSearchEdit));
        return;
    }
    Library& l = lib();
    for (;;) {
        // A fresh Search for each pass keeps found from carrying over. The substring choice is
        // read from the check box because command toggles only that control, while the case choice
        // is also kept in the shared state.
        Search s{needle, l.search, l.case_sensitive, IsDlgButtonChecked(d.dlg, kSubstringBox) != 0};
        ENUMWHOLEFAXENTRIES(l.path, ENUMSEARCHMATCHINGRECORDS, current_tag(), d.dlg, &s,
                            d.last_hit + 1, PB_FIELDSET_FAX);
        // A match without a row, such as a record cut off by the size limit in fill_list, is
        // treated as no match, since the caret has nowhere to go.
        const int row = s.found ? d.row_of(s.found) : -1;
        if (row >= 0) {
            d.last_hit = s.found;
            SendMessage(d.list(), LB_SETCARETINDEX, WPARAM(row), 0);
            set_tab_from_caret(d);
            if (!d.find_next) {
                d.find_next = true;
                ShowWindow(GetDlgItem(d.dlg, kFind), SW_HIDE);
                ShowWindow(GetDlgItem(d.dlg, kFindNext), SW_SHOW);
            }
            return;
        }
        MessageBeep(0);
        if (box(d.dlg, 1072, 1071, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
        d.last_hit = 0;
    }
}

// Has to run when the text or the order changes: last_hit is a position in the old order, and a
// new text must be looked for from the top.
void reset_find(BookDialog& d) {
    d.last_hit = 0;
    if (!d.find_next) return;
    d.find_next = false;
    ShowWindow(GetDlgItem(d.dlg, kFindNext), SW_HIDE);
    ShowWindow(GetDlgItem(d.dlg, kFind), SW_SHOW);
}

// ---- Drawing -------------------------------------------------------------------------------

const std::string* cached_line(BookDialog& d, LONG position, bool keep, std::string& scratch) {
    // The result points either into the cache or at scratch, so scratch must outlive its use. A
    // failed read gives an empty line.
    auto it = d.row_cache.find(position);
    if (it != d.row_cache.end()) return &it->second;
    PhoneBookEntry e;
    scratch.clear();
    if (read_entry(position, e, PB_FIELDSET_FAX) == PB_OK)
        scratch = list_line(e, true, lib().foreign, nullptr);
    if (!keep) return &scratch;
    // With positions 10 to 30 cached and 28 drawn, the distances are 18 and 2, so 10 is dropped.
    // One line goes for each one added, which holds the cache at cache_size.
    if (d.row_cache.size() >= d.cache_size && !d.row_cache.empty()) {
        // The line farthest from the one drawn now goes first.
        auto first = d.row_cache.begin();
        auto last = std::prev(d.row_cache.end());
        d.row_cache.erase(position - first->first > last->first - position ? first : last);
    }
    return &d.row_cache.emplace(position, scratch).first->second;
}

void draw_row(BookDialog& d, const DRAWITEMSTRUCT& di) {
    if (di.itemID == UINT(-1) || WORD(di.itemID) == 0xFFFF) return;
    const bool selected = di.itemState & ODS_SELECTED;
    RECT r = di.rcItem;
    if (di.itemAction == ODA_FOCUS) {
        if (di.itemState & ODS_FOCUS) {
            DrawFocusRect(di.hDC, &r);
        } else {
            HBRUSH b = CreateSolidBrush(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
            FrameRect(di.hDC, &r, b);
            DeleteObject(b);
        }
        return;
    }
    HBRUSH b = CreateSolidBrush(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    FillRect(di.hDC, &r, b);
    DeleteObject(b);
    SetTextColor(di.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    SetBkMode(di.hDC, TRANSPARENT);
    std::string scratch;
    const std::string& line =
        *cached_line(d, LONG(di.itemData), di.itemAction == ODA_DRAWENTIRE, scratch);
    // The column stops follow the dialog's headings. Only differences of screen coordinates are
    // used, so the window's place does not matter: headings at 20, 180 and 320 give tabs at 160
    // and 300.
    RECT name{}, company{}, fax{};
    GetWindowRect(GetDlgItem(d.dlg, kNameHead), &name);
    GetWindowRect(GetDlgItem(d.dlg, kCompanyHead), &company);
    GetWindowRect(GetDlgItem(d.dlg, kFaxHead), &fax);
    const int16_t tabs[2] = {int16_t(company.left - name.left), int16_t(fax.left - name.left)};
    const DWORD extent = GetTabbedTextExtent(di.hDC, line.c_str(), int(line.size()), 2, tabs);
    const int width = LOWORD(extent);
    if (width > r.right - r.left && width > d.widest) {
        d.widest = width;
        SendMessage(d.list(), LB_SETHORIZONTALEXTENT, WPARAM(width), 0);
    }
    TabbedTextOut(di.hDC, r.left + 1, r.top + 1, line.c_str(), int(line.size()), 2, tabs,
                  r.left + 1);
    if (di.itemState & ODS_FOCUS) DrawFocusRect(di.hDC, &r);
}

// Measures ANSI_VAR_FONT, the font init gives the list, so row height and cache size match what is
// drawn. If the metrics cannot be had, tm stays zero and 13 is used.
int text_height() {
    HDC dc = GetDC(0);
    HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(0, dc);
    return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

// ---- Settings ------------------------------------------------------------------------------

void read_settings() {
    Library& l = lib();
    const std::string file = product_profile();
    char v[64] = "";
    GetPrivateProfileString("Phone Book Settings", "SortBy", "name", v, sizeof v, file.c_str());
    l.sort = lstrcmpi(v, "company") == 0 ? SortOrder::Company : SortOrder::Name;
    GetPrivateProfileString("Phone Book Settings", "SearchBy", "name", v, sizeof v, file.c_str());
    l.search = lstrcmpi(v, "phone") == 0     ? kSearchPhone
               : lstrcmpi(v, "company") == 0 ? kSearchCompany
                                             : kSearchName;
    l.case_sensitive =
        GetPrivateProfileInt("Phone Book Settings", "CaseSensitive", 0, file.c_str()) != 0;
    l.substring =
        GetPrivateProfileInt("Phone Book Settings", "SearchSubString", 0, file.c_str()) != 0;
    GetPrivateProfileString("Phone Book Settings", "ListBoxSelection", "LBS_MULTIPLESEL", v,
                            sizeof v, file.c_str());
    l.extended_list = lstrcmpi(v, "LBS_EXTENDEDSEL") == 0;
}

void write_settings(HWND dlg) {
    Library& l = lib();
    const std::string file = product_profile();
    const char* section = "Phone Book Settings";
    WritePrivateProfileString(section, "SortBy", l.sort == SortOrder::Company ? "company" : "name",
                              file.c_str());
    WritePrivateProfileString(section, "SearchBy",
                              l.search == kSearchPhone     ? "phone"
                              : l.search == kSearchCompany ? "company"
                                                           : "name",
                              file.c_str());
    WritePrivateProfileString(section, "CaseSensitive",
                              IsDlgButtonChecked(dlg, kCaseBox) ? "1" : "0", file.c_str());
    WritePrivateProfileString(section, "SearchSubString",
                              IsDlgButtonChecked(dlg, kSubstringBox) ? "1" : "0", file.c_str());
    WritePrivateProfileString(section, "ListBoxSelection",
                              l.extended_list ? "LBS_EXTENDEDSEL" : "LBS_MULTIPLESEL",
                              file.c_str());
}

// ---- Commands ------------------------------------------------------------------------------

void init(BookDialog& d) {
    // The order counts: settings first, as they decide which list is used and which tag is
    // current, then the combos and their pairing, then the stored choice. choose_book comes last
    // because it fills the list and relies on all of these.
    HWND dlg = d.dlg;
    open_dialog(dlg, 6872);
    read_settings();
    Library& l = lib();
    // The selection style of a list box is fixed when it is created, so the dialog carries both
    // kinds and shows one. Code elsewhere must go through d.list() and list_id to reach the
    // visible one.
    d.list_id = l.extended_list ? kExtendedList : kMultiList;
    ShowWindow(GetDlgItem(dlg, kMultiList), l.extended_list ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(dlg, kExtendedList), l.extended_list ? SW_SHOW : SW_HIDE);
    SendMessage(d.list(), WM_SETFONT, WPARAM(GetStockObject(ANSI_VAR_FONT)), 0);
    d.path_block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 129);
    if (load_list(dlg, GetDlgItem(dlg, kBookCombo), CB_INSERTSTRING, "PhoneBooks", nullptr,
                  "pbName", PBMAP_SLOTS, 1, false) ||
        load_list(dlg, GetDlgItem(dlg, kPathCombo), CB_INSERTSTRING, "PhoneBooks", nullptr,
                  "pbFilename", PBMAP_SLOTS, 1, false)) {
        box(dlg, 1002, 0, MB_OK | MB_ICONSTOP);
        return;
    }
    // Names and paths are paired by key number, whichever keys are missing.
    HWND names = GetDlgItem(dlg, kBookCombo), paths = GetDlgItem(dlg, kPathCombo);
    // Names under keys 1 and 3 with paths under keys 1 and 2 leave only key 1 in both combos. Rows
    // are deleted from the end backwards, since a deletion shifts the rows after it.
    for (int i = int(SendMessage(names, CB_GETCOUNT, 0, 0)) - 1; i >= 0; --i) {
        const LONG key = LONG(SendMessage(names, CB_GETITEMDATA, WPARAM(i), 0));
        bool paired = false;
        for (int j = 0, n = int(SendMessage(paths, CB_GETCOUNT, 0, 0)); j < n; ++j)
            paired = paired || LONG(SendMessage(paths, CB_GETITEMDATA, WPARAM(j), 0)) == key;
        if (!paired) SendMessage(names, CB_DELETESTRING, WPARAM(i), 0);
    }
    for (int j = int(SendMessage(paths, CB_GETCOUNT, 0, 0)) - 1; j >= 0; --j) {
        const LONG key = LONG(SendMessage(paths, CB_GETITEMDATA, WPARAM(j), 0));
        bool paired = false;
        for (int i = 0, n = int(SendMessage(names, CB_GETCOUNT, 0, 0)); i < n; ++i)
            paired = paired || LONG(SendMessage(names, CB_GETITEMDATA, WPARAM(i), 0)) == key;
        if (!paired) SendMessage(paths, CB_DELETESTRING, WPARAM(j), 0);
    }
    l.index = -1;
    l.path[0] = 0;
    if (SendMessage(names, CB_GETCOUNT, 0, 0) > 0) {
        char name[41] = "", path[129] = "";
        read_value(dlg, "Last Selected Phone Book", "pbFilename", path, sizeof path);
        read_value(dlg, "Last Selected Phone Book", "pbName", name, sizeof name);
        copy_text(l.path, path);
        copy_text(l.name, name);
        const LRESULT at = SendMessage(names, CB_FINDSTRINGEXACT, WPARAM(-1), str(name));
        if (name[0] && at >= 0) SendMessage(names, CB_SETCURSEL, WPARAM(at), 0);
    }
    CheckRadioButton(dlg, kSortName, kSortCompany,
                     l.sort == SortOrder::Company ? kSortCompany : kSortName);
    CheckRadioButton(dlg, kSearchName, kSearchPhone, l.search);
    CheckDlgButton(dlg, kCaseBox, l.case_sensitive);
    CheckDlgButton(dlg, kSubstringBox, l.substring);
    item(dlg, kSearchEdit, EM_LIMITTEXT, 80);
    RECT lr{};
    GetClientRect(d.list(), &lr);
    d.cache_size = size_t(std::max(1, int((lr.bottom - lr.top) / text_height())));
    choose_book(d);
}

// Brings the dialog in line with what run_book_list did. -2 drops the book and empties both
// combos, 0 keeps the current book if it is still listed, and a positive result is a combo row
// plus 1, so 3 means row 2. An emptied path block means the current book must be opened again even
// when its path is unchanged.
void after_book_list(BookDialog& d, int result) {
    Library& l = lib();
    char* block = static_cast<char*>(GlobalLock(d.path_block));
    const bool cleared = block && block[0] == 0;
    if (block) GlobalUnlock(d.path_block);
    if (result == -2) {
        no_book(d);
        item(d.dlg, kBookCombo, CB_RESETCONTENT);
        item(d.dlg, kPathCombo, CB_RESETCONTENT);
        write_value(d.dlg, "Last Selected Phone Book", "pbName", "");
        write_value(d.dlg, "Last Selected Phone Book", "pbFilename", "");
        return;
    }
    // The current book is found again by its path: rows before it may have gone.
    HWND paths = GetDlgItem(d.dlg, kPathCombo);
    const LRESULT again = SendMessage(paths, CB_FINDSTRINGEXACT, WPARAM(-1), str(l.path));
    if (result == 0) {
        if (cleared || again < 0) {
            l.index = int(again);
            if (again < 0) {
                no_book(d);
                item(d.dlg, kBookCombo, CB_SETCURSEL, WPARAM(-1));
                return;
            }
            open_book(d);
        }
        item(d.dlg, kBookCombo, CB_SETCURSEL, WPARAM(l.index));
        return;
    }
    const int n = result - 1;
    const std::string path = combo_text(paths, n);
    if (n == again && path == l.path && !cleared) {
        l.index = n;
        item(d.dlg, kBookCombo, CB_SETCURSEL, WPARAM(n));
        return;
    }
    l.index = n;
    copy_text(l.path, path);
    copy_text(l.name, combo_text(GetDlgItem(d.dlg, kBookCombo), n));
    item(d.dlg, kBookCombo, CB_SETCURSEL, WPARAM(n));
    write_last_selected(d.dlg);
    open_book(d);
}

// Hands run_book_list a block of three 16-bit words: the names combo, the paths combo and the path
// block. The current path is put in the path block first, so that after_book_list can tell from an
// empty first byte that it was cleared. The path block stays allocated until WM_DESTROY.
void book_list(BookDialog& d) {
    if (char* block = static_cast<char*>(GlobalLock(d.path_block))) {
        copy_text(block, 129, lib().path);
        GlobalUnlock(d.path_block);
    }
    HGLOBAL call = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 6);
    WORD* w = static_cast<WORD*>(GlobalLock(call));
    if (!w) {
        MessageBox(d.dlg, "GlobalAlloc Error", nullptr, MB_OK);
        return;
    }
    w[0] = GetDlgItem(d.dlg, kBookCombo);
    w[1] = GetDlgItem(d.dlg, kPathCombo);
    w[2] = d.path_block;
    GlobalUnlock(call);
    const int result = run_book_list(d.dlg, call);
    GlobalFree(call);
    after_book_list(d, result);
}

// Deletes each selected record, then packs once. Packing renumbers the records, so it has to wait
// until the last position taken from d.rows has been used. A failed deletion shows its message and
// the loop goes on with the next row.
void delete_rows(BookDialog& d) {
    const auto rows = selected_rows(d);
    if (rows.empty()) return;
    MessageBeep(0);
    char t[256];
    std::snprintf(t, sizeof t, text(1016).c_str(), int(rows.size()));
    if (box_text(d.dlg, t, 1017, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
    Library& l = lib();
    for (int row : rows) {
        const PhoneBookResult r =
            DELETEPHONEBOOKENTRY(l.path, position_of_row(d, row), current_tag());
        if (r) SHOWPHONEBOOKERRORMESSAGE(d.dlg, r);
    }
    const PhoneBookResult r = PACKPHONEBOOK(l.path);
    if (r) SHOWPHONEBOOKERRORMESSAGE(d.dlg, r);
    fill_list(d);
    SetFocus(d.list());
    EnableWindow(GetDlgItem(d.dlg, kDeleteButton), FALSE);
}

// The row of the entry with this record id after a refill, -1 when it cannot be told.
int row_of_record(BookDialog& d, const char* record_id) {
    if (!record_id[0]) return -1;
    struct Find {
        std::string id;
        LONG found = 0;
    } f{record_id};
    ENUMWHOLEFAXENTRIES(
        lib().path,
        [](PhoneBookEntry* e, int16_t deleted, LONG position, WORD, LPVOID data) -> int16_t {
            auto* f = static_cast<Find*>(data);
            if (deleted || f->id != e->recordId) return 0;
            f->found = position;
            return 1;
        },
        current_tag(), 0, &f, 1, PB_FIELDSET_FAX);
    return f.found ? d.row_of(f.found) : -1;
}

// The entry goes through lib().kept: it is read before run_edit_record and consulted again
// afterwards. Results 1 and 3 refill the list, 2, 3 and 5 reload the groups, 4 and 5 refresh the
// row in place. The refill comes before the reload, since it discards the group caches.
void edit(BookDialog& d) {
    const int row = chosen_row(d);
    if (row < 0) return;
    Library& l = lib();
    const PhoneBookResult r = read_entry(position_of_row(d, row), l.kept, PB_FIELDSET_NO_DATACALL);
    if (r) {
        SHOWPHONEBOOKERRORMESSAGE(d.dlg, r);
        return;
    }
    l.kept_valid = true;
    l.kept_index = row;
    const int result = run_edit_record(d.dlg, l.sort);
    if (result == 1 || result == 3) {
        fill_list(d);
        // After a refill the old row number may belong to another entry, so the entry is found by
        // its record id; with -1 select_row does nothing.
        select_row(d, row_of_record(d, l.kept.recordId), true);
    }
    if (result == 2 || result == 3 || result == 5) reload_groups(d);
    if (result == 4 || result == 5) {
        d.row_cache.clear();
        select_row(d, row, true);
        GroupCache& c = d.cache(l.sort);
        if (c.built) {
            const int i = c.index_of(position_of_row(d, row));
            // The explicit length copies the group bits as raw bytes; a plain conversion would
            // stop at the first zero byte. Without this update the cache would keep the entry's
            // old memberships.
            if (i >= 0) c.groups[size_t(i)] = std::string(l.kept.groups, PhoneGroupBits::kLength);
        }
        InvalidateRect(d.list(), nullptr, TRUE);
    }
}

void add(BookDialog& d) {
    const LONG result = ADDPHONERECORDDIALOGBOX(d.dlg, 0);
    if (result == 1 || result == 3) fill_list(d);
    if (result == 2 || result == 3) reload_groups(d);
}

void groups(BookDialog& d) {
    const int result = run_groups(d.dlg, lib().path);
    if (result == 2) reload_groups(d);
    if (result == 2 || result == 3) d.cache(SortOrder::Company).built = false;
    if (result >= 1) InvalidateRect(d.list(), nullptr, TRUE);
}

// Hands the choice to the caller's list; false after a read error (the list then is empty).
bool hand_over(BookDialog& d) {
    // The caller's parameter packs the target list box in the low word and the line limit in the
    // high word, where PBPICK_POSITIONS asks for positions instead of text. Without a target only
    // the kept entry and the count are set.
    Library& l = lib();
    const HWND target = HWND(LOWORD(d.param));
    const WORD most = HIWORD(d.param);
    const auto rows = selected_rows(d);
    l.selected_count = int(rows.size());
    l.kept_valid = false;
    auto fail = [&](PhoneBookResult r) {
        if (target) SendMessage(target, LB_RESETCONTENT, 0, 0);
        SHOWPHONEBOOKERRORMESSAGE(d.dlg, r);
        return false;
    };
    if (rows.size() == 1 || (most == 1 && rows.size() > 1)) {
        const int row = chosen_row(d);
        const PhoneBookResult r =
            read_entry(position_of_row(d, row), l.kept, PB_FIELDSET_NO_DATACALL);
        if (r) return fail(r);
        l.kept_valid = true;
        l.kept_index = row;
    }
    if (!target) return true;
    SendMessage(target, LB_RESETCONTENT, 0, 0);
    if (most == PBPICK_POSITIONS) {
        SendMessage(target, WM_SETFONT, WPARAM(GetStockObject(ANSI_VAR_FONT)), 0);
        for (int row : rows) {
            const LONG position = position_of_row(d, row);
            const LRESULT at = SendMessage(target, LB_ADDSTRING, 0, LPARAM(position));
            if (at >= 0) SendMessage(target, LB_SETITEMDATA, WPARAM(at), LPARAM(position));
        }
        return true;
    }
    // Five chosen rows and a limit of 3 give three lines. They are all read before the first is
    // added, so a read error cannot leave the target half filled.
    const size_t n = std::min(rows.size(), size_t(most));
    std::vector<std::string> lines;
    for (size_t i = 0; i < n; ++i) {
        PhoneBookEntry e;
        const PhoneBookResult r = read_entry(position_of_row(d, rows[i]), e, PB_FIELDSET_FAX);
        if (r) return fail(r);
        lines.push_back(list_line(e, true, l.foreign, nullptr));
    }
    for (const auto& line : lines)
        SendMessage(target, LB_ADDSTRING, 0, str(line.c_str()));
    return true;
}

void command(BookDialog& d, int id, WORD code) {
    HWND dlg = d.dlg;
    Library& l = lib();
    switch (id) {
    case kBookCombo:
        if (code == CBN_SELCHANGE) choose_book(d);
        break;
    case kMultiList:
    case kExtendedList:
        if (code == LBN_SELCHANGE && id == d.list_id) {
            set_tab_from_caret(d);
            // This must come before the test below, because it refreshes selected_count. For a
            // foreign book Edit and Delete stay off whatever is selected.
            show_count(d);
            if (!l.foreign) {
                const bool any = l.selected_count > 0;
                EnableWindow(GetDlgItem(dlg, kEditButton), any);
                EnableWindow(GetDlgItem(dlg, kDeleteButton), any);
            }
        }
        break;
    case kSortName:
    case kSortCompany: {
        const SortOrder order = id == kSortCompany ? SortOrder::Company : SortOrder::Name;
        if (order == l.sort) break;
        l.sort = order;
        CheckRadioButton(dlg, kSortName, kSortCompany, id);
        // Positions are counted along the current order, so the last hit means nothing in the new
        // one. l.sort is already changed at this point, as fill_list walks the records by its tag.
        reset_find(d);
        fill_list(d);
        break;
    }
    case kSearchName:
    case kSearchCompany:
    case kSearchPhone:
        l.search = id;
        CheckRadioButton(dlg, kSearchName, kSearchPhone, id);
        break;
    case kCaseBox:
        l.case_sensitive = !l.case_sensitive;
        CheckDlgButton(dlg, kCaseBox, l.case_sensitive);
        break;
    case kSubstringBox:
        CheckDlgButton(dlg, kSubstringBox, !IsDlgButtonChecked(dlg, kSubstringBox));
        break;
    case kSearchEdit:
        if (code == EN_UPDATE || code == EN_CHANGE) reset_find(d);
        break;
    case kFind:
    case kFindNext:
        find(d);
        break;
    case kDeleteButton:
        delete_rows(d);
        break;
    case kAddButton:
        add(d);
        break;
    case kEditButton:
        edit(d);
        break;
    case kPrintButton:
        print_book(dlg);
        break;
    case kGroupsButton:
        groups(d);
        break;
    case kListButton:
        book_list(d);
        break;
    case kGroupList:
        if (code == LBN_SELCHANGE) apply_group_selection(d);
        break;
    case IDOK: {
        const bool ok = hand_over(d);
        if (ok) write_settings(dlg);
        EndDialog(dlg, ok ? 1 : 0);
        break;
    }
    case IDCANCEL:
        EndDialog(dlg, 0);
        break;
    }
}

} // namespace

int GroupCache::index_of(LONG position) const {
    auto it = std::lower_bound(positions.begin(), positions.end(), position);
    return it != positions.end() && *it == position ? int(it - positions.begin()) : -1;
}

// The binary search works because fill_list adds positions in ascending order; a change there that
// breaks the order would break this lookup.
int BookDialog::row_of(LONG position) const {
    auto it = std::lower_bound(rows.begin(), rows.end(), position);
    return it != rows.end() && *it == position ? int(it - rows.begin()) : -1;
}

BookDialog* book_dialog(HWND dlg) {
    auto it = dialogs().find(dlg);
    return it == dialogs().end() ? nullptr : &it->second;
}

// Clears the entry first, so a refused position leaves zeros and not the previous contents.
// Positions under 1 never reach the database, which covers the 0 from position_of_row.
PhoneBookResult read_entry(LONG position, PhoneBookEntry& e, int16_t field_set) {
    std::memset(&e, 0, sizeof e);
    if (position < 1) return PB_ERR_SEEK;
    return NEWGETPHONEBOOKENTRY(lib().path, position, &e, -1, current_tag(), field_set);
}

void select_row(BookDialog& d, int row, bool only) {
    if (row < 0) return;
    if (only) {
        if (GetWindowLong(d.list(), GWL_STYLE) & LBS_EXTENDEDSEL)
            SendMessage(d.list(), LB_SELITEMRANGE, FALSE, MAKELPARAM(0, 0xFFFF));
        else
            SendMessage(d.list(), LB_SETSEL, FALSE, LPARAM(-1));
    }
    SendMessage(d.list(), LB_SETSEL, TRUE, LPARAM(row));
    SendMessage(d.list(), LB_SETCARETINDEX, WPARAM(row), 0);
    show_count(d);
}

// Rebuilds what depends on the book or its order: rows, list box, caches, tab, count and buttons.
// The caches keyed by position must go with the old rows, as the same number can now mean another
// record. It ends with nothing selected and the caret on the first row.
void fill_list(BookDialog& d) {
    HWND dlg = d.dlg;
    Library& l = lib();
    SendMessage(GetDlgItem(dlg, kGroupList), LB_SETSEL, FALSE, LPARAM(-1));
    d.group_applied.fill(false);
    d.row_cache.clear();
    hourglass(true);
    LONG total = 0;
    PhoneBookResult r = GETDBTOTALENTRIES(l.path, &total);
    if (r) SHOWPHONEBOOKERRORMESSAGE(dlg, r);
    d.rows.clear();
    if (total > 0) {
        // Rows another program deleted and did not pack are never listed: one field of each
        // row tells.
        static std::vector<LONG>* rows = nullptr;
        // The callback of ENUMENTRIES has no data argument, so the running number and the target
        // vector are reached through statics. They serve one walk at a time, and both are set just
        // before it.
        static LONG counted = 0;
        rows = &d.rows;
        counted = 0;
        if (l.foreign) {
            ENUMWHOLEFAXENTRIES(
                l.path,
                [](PhoneBookEntry*, int16_t deleted, LONG position, WORD, LPVOID) -> int16_t {
                    if (!deleted) rows->push_back(position);
                    return 0;
                },
                nullptr, 0, nullptr, 1, PB_FIELDSET_FAX);
        } else {
            ENUMENTRIES(
                l.path,
                [](LPSTR, int16_t deleted) -> int16_t {
                    // Deleted records are counted too, so that the number stays the record's
                    // position: five records with the second and third deleted give 1, 4, 5.
                    ++counted;
                    if (!deleted) rows->push_back(counted);
                    return 0;
                },
                "PB_RECID", current_tag());
        }
        rows = nullptr;
    }
    if (d.rows.size() > size_t(PBUI_MAX_RECORDS)) {
        hourglass(false);
        const int answer = box_text(dlg, format(1077, PBUI_MAX_RECORDS, PBUI_MAX_RECORDS),
                                    kCaptionError, MB_YESNO | MB_ICONSTOP);
        hourglass(true);
        if (answer == IDYES)
            d.rows.resize(size_t(PBUI_MAX_RECORDS));
        else
            d.rows.clear();
    }
    HWND list = d.list();
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    SendMessage(list, LB_SETHORIZONTALEXTENT, 0, 0);
    d.widest = 0;
    for (size_t i = 0; i < d.rows.size(); ++i) {
        // The value passed becomes the item data that draw_row takes as the position. If the list
        // box refuses a row, d.rows is cut to what went in, so row numbers still agree: a failure
        // at i = 500 leaves rows 0 to 499.
        if (SendMessage(list, LB_ADDSTRING, 0, LPARAM(d.rows[i])) < 0) {
            box(dlg, 1008, 0, MB_OK | MB_ICONSTOP);
            d.rows.resize(i);
            break;
        }
    }
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    hourglass(false);
    if (!d.rows.empty()) SendMessage(list, LB_SETCARETINDEX, 0, 0);
    show_count(d);
    set_tab_from_caret(d);
    const size_t n = d.rows.size();
    set_mode(dlg, l.foreign                       ? Mode::Foreign
                  : n >= size_t(PBUI_MAX_RECORDS) ? Mode::Full
                  : n > 0                         ? Mode::Normal
                                                  : Mode::Empty);
    d.caches[0] = GroupCache{};
    d.caches[1] = GroupCache{};
}

} // namespace ksbookui

using namespace ksbookui;

// Tests the composed list line, not the raw fields. Returning 0 goes on with the next record and 1
// ends the walk, so found holds the first match.
EXPORT int16_t CALLBACK ENUMSEARCHMATCHINGRECORDS(PhoneBookEntry* entry, int16_t deleted,
                                                  LONG position, WORD, LPVOID data) {
    auto* s = static_cast<Search*>(data);
    if (deleted || !entry || !s) return 0;
    if (!search_matches(list_line(*entry, true, lib().foreign, nullptr), s->field, s->needle,
                        s->case_sensitive, s->substring))
        return 0;
    s->found = position;
    return 1;
}

EXPORT BOOL CALLBACK PHONEBKDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // An owner-drawn list asks for its row height while the dialog is being created, before
    // WM_INITDIALOG, so this case must do without a BookDialog.
    case WM_MEASUREITEM: {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        mi->itemHeight = UINT(text_height());
        return TRUE;
    }
    case WM_INITDIALOG: {
        BookDialog& d = dialogs()[dlg];
        // The entry must be in the map before init runs, since messages sent from there can come
        // back to this procedure and look it up.
        d = BookDialog{};
        d.dlg = dlg;
        d.param = PhoneBookPickParam(lp);
        init(d);
        SetFocus(d.list());
        // FALSE keeps the focus set above; TRUE would let the dialog manager move it to its own
        // default control.
        return FALSE;
    }
    case WM_DRAWITEM: {
        BookDialog* d = book_dialog(dlg);
        auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        if (d && di && int(di->CtlID) == d->list_id) draw_row(*d, *di);
        return TRUE;
    }
    case WM_COMMAND:
        if (BookDialog* d = book_dialog(dlg)) command(*d, wp, HIWORD(lp));
        return TRUE;
    case WM_SYSCOMMAND:
        if ((wp & 0xFFF0) == SC_CLOSE) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dlg, 0);
        return TRUE;
    case WM_DESTROY:
        if (BookDialog* d = book_dialog(dlg)) {
            if (d->path_block) GlobalFree(d->path_block);
            close_dialog(dlg);
            dialogs().erase(dlg);
        }
        return FALSE;
    }
    return FALSE;
}

// Runs the dialog unless the book is locked or the dialog is already open. The busy flag is set
// before the dialog runs, because its message loop can let another call in, and is cleared on
// return. Only OK with a complete hand-over gives 1; the other endings, a read error included,
// come back as PBUI_CANCEL.
EXPORT int16_t SETUPPHONEBOOK(HWND owner, PhoneBookPickParam param) {
    Library& l = lib();
    if (l.lock) {
        MessageBeep(0);
        box(owner, 1081, 0, MB_OK | MB_ICONSTOP);
        return PBUI_REFUSED;
    }
    if (l.busy) {
        MessageBeep(0);
        box(owner, 1010, 0, MB_OK | MB_ICONSTOP);
        return PBUI_REFUSED;
    }
    l.busy = GetCurrentTask();
    const int result = run_dialog(owner, 1000, PHONEBKDLGPROC, LPARAM(param));
    l.busy = 0;
    return result == 1 ? PBUI_OK : PBUI_CANCEL;
}
