// The Phone Book List (800) with Add Phone Book (1300) and Link To An Existing Phone Book (1200).
#include "bookdlg.h"

#include "kernel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace ksbookui {

namespace {

// Some numbers repeat because the list dialog and the Add and Link dialogs are separate windows:
// 106 is kLink in the first and kBookName in the others. Use each id only with its own dialog.
enum : int {
    kList = 802,
    kPaths = 803,
    kName = 801,
    kFile = 113,
    kType = 114,
    kAddBook = 105,
    kLink = 106,
    kDelete = 103,
    kAssign = 805,
    kImport = 110,
    kExport = 111,
    // Add and Link
    kBookName = 106,
    kFileName = 100,
    kDir = 101,
    kFiles = 102,
    kDirs = 103,
    kLinkAssign = 1201,
};

// State of one open Phone Book List. Row i of kList, row i of kPaths and entry i of both combo
// boxes describe the same book, so every insertion or deletion must be made at the same index in
// all of them. `previous` is the row whose name is in the edit field, -1 for none, and `rewrite`
// says that the stored list is out of date.
struct ListDialog {
    HWND names = 0, paths = 0; // the Phone Book dialog's combo boxes
    HGLOBAL path_block = 0;
    int previous = -1;
    bool foreign = false;
    bool rewrite = false;
    // Handed to and from Add and Link.
    std::string proposed_name, result_name, result_path;
};

// Keyed by dialog window. A std::map keeps its elements in place, so a ListDialog reference stays
// valid while a nested dialog runs, until WM_DESTROY erases the entry.
std::map<HWND, ListDialog>& list_dialogs() {
    static std::map<HWND, ListDialog> l;
    return l;
}

std::string lower(std::string s) {
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The table a book path names: the name cut at its first full stop, with ".dbf".
std::string table_of(const std::string& path) {
    // Only a full stop after the last backslash or colon counts, so one in a directory name is
    // left alone. The result carries no extension: "c:\my.dir\home.dbf" gives "c:\my.dir\home",
    // and callers append what they need.
    const size_t slash = path.find_last_of("\\:");
    const size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
    return path.substr(0, dot);
}

int count(HWND dlg, int id) {
    return int(item(dlg, id, LB_GETCOUNT));
}

// Ignores case. `except` is a row to leave out, such as the one being renamed; -1 compares them
// all.
bool name_taken(HWND dlg, const std::string& name, int except) {
    for (int i = 0, n = count(dlg, kList); i < n; ++i)
        if (i != except &&
            lstrcmpi(list_text(GetDlgItem(dlg, kList), i).c_str(), name.c_str()) == 0)
            return true;
    return false;
}

bool table_listed(HWND dlg, const std::string& path, int except) {
    // Both sides lose their extension and case first, so two spellings of one table match.
    const std::string t = lower(table_of(path));
    for (int i = 0, n = count(dlg, kPaths); i < n; ++i)
        if (i != except && lower(table_of(list_text(GetDlgItem(dlg, kPaths), i))) == t) return true;
    return false;
}

void commit_rename(HWND dlg, ListDialog& l) {
    // Works on `previous`, not on the list's selection, because a selection change is reported
    // after the selection has already moved to the new row.
    if (l.previous < 0 || !item(dlg, kName, EM_GETMODIFY)) return;
    const std::string name = item_text(dlg, kName, 40);
    // Cleared before the checks, so an empty or duplicate name is dropped once and not tried
    // again; the list keeps the old name.
    item(dlg, kName, EM_SETMODIFY, FALSE);
    if (name.empty()) return;
    if (name_taken(dlg, name, l.previous)) {
        box(dlg, 1083, kCaptionError, MB_OK | MB_ICONSTOP);
        return;
    }
    // A string cannot be edited in place, so it is deleted and inserted at the same index, which
    // keeps names and paths paired. The path lists need no change.
    item(dlg, kList, LB_DELETESTRING, WPARAM(l.previous));
    item(dlg, kList, LB_INSERTSTRING, WPARAM(l.previous), str(name.c_str()));
    SendMessage(l.names, CB_DELETESTRING, WPARAM(l.previous), 0);
    SendMessage(l.names, CB_INSERTSTRING, WPARAM(l.previous), str(name.c_str()));
    l.rewrite = true;
}

// Brings the fields and buttons in line with the selected row. Call it after each change of
// selection or content, and after commit_rename, since it overwrites the edit field and
// `previous`.
void show_book(HWND dlg, ListDialog& l) {
    const int sel = int(item(dlg, kList, LB_GETCURSEL));
    l.previous = sel;
    if (sel < 0) {
        SetDlgItemText(dlg, kName, "");
        SetDlgItemText(dlg, kFile, "");
        SetDlgItemText(dlg, kType, "");
        for (int id : {kDelete, kImport, kExport, kAssign})
            EnableWindow(GetDlgItem(dlg, id), FALSE);
        return;
    }
    SetDlgItemText(dlg, kName, list_text(GetDlgItem(dlg, kList), sel).c_str());
    // Filling the field is not an edit by the user; with the flag set, commit_rename would take
    // the text for a new name.
    item(dlg, kName, EM_SETMODIFY, FALSE);
    const std::string path = list_text(GetDlgItem(dlg, kPaths), sel);
    SetDlgItemText(dlg, kFile, path.c_str());
    int16_t has_map = 0;
    // Only a result of 1 marks a foreign book; any other result is treated as the library's own.
    // Foreign books can have fields assigned, own books can be imported and exported.
    l.foreign = CHECKIFFOREIGNPHONEBOOKDATABASE(path.c_str(), &has_map) == 1;
    SetDlgItemText(dlg, kType, text(l.foreign ? 1026 : 1027).c_str());
    EnableWindow(GetDlgItem(dlg, kDelete), TRUE);
    EnableWindow(GetDlgItem(dlg, kAssign), l.foreign);
    EnableWindow(GetDlgItem(dlg, kImport), !l.foreign);
    EnableWindow(GetDlgItem(dlg, kExport), !l.foreign);
}

// Does nothing unless a change is pending. Row 0 is stored as pbName1 and pbFilename1, and the
// configuration is reread only after the last value is written.
void rewrite(HWND dlg, ListDialog& l) {
    if (!l.rewrite) return;
    write_value(dlg, "PhoneBooks", nullptr, nullptr);
    for (int i = 0, n = count(dlg, kList); i < n; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "pbName%d", i + 1);
        write_value(dlg, "PhoneBooks", key, list_text(GetDlgItem(dlg, kList), i).c_str());
        std::snprintf(key, sizeof key, "pbFilename%d", i + 1);
        write_value(dlg, "PhoneBooks", key, list_text(GetDlgItem(dlg, kPaths), i).c_str());
    }
    REREADPBMAPCONFIG();
    l.rewrite = false;
}

// An empty path in the block asks the Phone Book dialog to reread its book. With `only_if` given,
// that happens just when the block holds that same path, ignoring case; with null it happens in
// any case.
void clear_path_block(ListDialog& l, const std::string* only_if) {
    char* p = static_cast<char*>(GlobalLock(l.path_block));
    if (!p) return;
    if (!only_if || lstrcmpi(p, only_if->c_str()) == 0) p[0] = 0;
    GlobalUnlock(l.path_block);
}

void delete_book(HWND dlg, ListDialog& l) {
    const int sel = int(item(dlg, kList, LB_GETCURSEL));
    if (sel < 0) return;
    // Name and path are read before the rows go, since the prompt, the file deletion and the path
    // comparison below need them.
    const std::string name = list_text(GetDlgItem(dlg, kList), sel);
    const std::string path = list_text(GetDlgItem(dlg, kPaths), sel);
    if (box_text(dlg, format(1018, name), 1019, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    item(dlg, kList, LB_DELETESTRING, WPARAM(sel));
    item(dlg, kPaths, LB_DELETESTRING, WPARAM(sel));
    // The row is already gone, so a match here means another row names the same table. Link
    // accepts a table that is listed before, so this keeps the files for the remaining row. A
    // foreign book loses only its place in the list.
    if (!l.foreign && !table_listed(dlg, path, -1)) {
        // Only the table and index the phone book library made, never another book's files.
        const std::string base = table_of(path);
        kestro::dos::delete_file(base + ".dbf");
        kestro::dos::delete_file(base + ".mdx");
        write_value(dlg, group_section(path).c_str(), nullptr, nullptr);
    }
    clear_path_block(l, &path);
    SendMessage(l.names, CB_DELETESTRING, WPARAM(sel), 0);
    SendMessage(l.paths, CB_DELETESTRING, WPARAM(sel), 0);
    l.rewrite = true;
    l.previous = -1;
    if (count(dlg, kList) > 0) item(dlg, kList, LB_SETCURSEL, 0);
    show_book(dlg, l);
}

void add_or_link(HWND dlg, ListDialog& l, bool link) {
    // A pending rename goes in first, so that the search for a free name sees it.
    commit_rename(dlg, l);
    if (count(dlg, kList) >= PBMAP_SLOTS) {
        box(dlg, 1085, kCaptionError, MB_OK | MB_ICONSTOP);
        return;
    }
    // Takes the lowest free number: with the names for 1 and 2 in use, 3 is proposed. The string
    // resource is the format and receives the number.
    for (int n = 1;; ++n) {
        char t[64];
        std::snprintf(t, sizeof t, text(1066).c_str(), n);
        if (!name_taken(dlg, t, -1)) {
            l.proposed_name = t;
            break;
        }
    }
    // The dialog gets this window as its parameter and uses it to find this ListDialog, read
    // proposed_name and leave its results there. Only `finish` ends it with 1, after both results
    // are set.
    if (run_dialog(dlg, link ? 1200 : 1300, link ? PHONELISTLINKDLGPROC : PHONELISTADDDLGPROC,
                   LPARAM(dlg)) != 1)
        return;
    item(dlg, kList, LB_ADDSTRING, 0, str(l.result_name.c_str()));
    item(dlg, kPaths, LB_ADDSTRING, 0, str(l.result_path.c_str()));
    SendMessage(l.names, CB_ADDSTRING, 0, str(l.result_name.c_str()));
    SendMessage(l.paths, CB_ADDSTRING, 0, str(l.result_path.c_str()));
    // Selects the row just added, which relies on the list appending new strings at its end.
    item(dlg, kList, LB_SETCURSEL, WPARAM(count(dlg, kList) - 1));
    show_book(dlg, l);
    l.rewrite = true;
}

void import_export(HWND dlg, ListDialog& l, bool import) {
    commit_rename(dlg, l);
    // Four zeroed words, of which three are filled: name list, path list and path block, the same
    // layout PHONELISTPROC reads. Here the handles are this dialog's list boxes, not combo boxes.
    // The block is freed only after the dialog has returned.
    HGLOBAL call = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
    WORD* w = static_cast<WORD*>(GlobalLock(call));
    if (!w) {
        MessageBox(dlg, "GlobalAlloc Error", nullptr, MB_OK);
        return;
    }
    w[0] = GetDlgItem(dlg, kList);
    w[1] = GetDlgItem(dlg, kPaths);
    w[2] = l.path_block;
    GlobalUnlock(call);
    run_dialog(dlg, import ? 300 : 2300, import ? IMPORTDLGPROC : EXPORTDLGPROC, LPARAM(call));
    GlobalFree(call);
}

// ---- Add and Link ----------------------------------------------------------------------------

struct FileDialog {
    HWND list_dlg = 0;
    bool link = false;
    bool proposed = false;
    bool assign_required = false, assigned = false, valid = false;
    std::string pattern = "*.dbf";
    HBRUSH brush = 0;
};

std::map<HWND, FileDialog>& file_dialogs() {
    static std::map<HWND, FileDialog> f;
    return f;
}

bool wild(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

bool list_files(HWND dlg, const std::string& spec) {
    // DlgDirList writes into the string it is given and makes the listed directory current, so it
    // needs a writable copy. The files must be listed first, because the second call's "*.*" is
    // relative to that directory.
    std::string s = spec;
    std::string dirs = s;
    const int a = DlgDirList(dlg, s.data(), kFiles, kDir, 0);
    // The directory list shows the directories of where the files list now is.
    char all[] = "*.*";
    const int b = DlgDirList(dlg, all, kDirs, 0, DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE);
    return a && b;
}

std::string pattern_of(const std::string& s, const std::string& fallback) {
    // "c:\fax\a*.dbf" gives "a*.dbf", while "c:\fax\home.dbf" has no wildcard and gives the
    // fallback.
    const size_t cut = s.find_last_of("\\:");
    const std::string last = cut == std::string::npos ? s : s.substr(cut + 1);
    return wild(last) ? last : fallback;
}

// The full path of the typed name: in the shown directory, lower case, with ".dbf".
std::string book_path(HWND dlg) {
    std::string name = item_text(dlg, kFileName, 128);
    std::string path;
    // A name with a backslash is used as typed; otherwise the shown directory goes in front. In
    // C:\FAX, "Home" becomes "c:\fax\home.dbf". Lower case comes before the search for ".dbf", so
    // a typed ".DBF" is not extended twice.
    if (name.find('\\') != std::string::npos) {
        path = name;
    } else {
        path = item_text(dlg, kDir, 128);
        if (!path.empty() && path.back() != '\\') path += '\\';
        path += name;
    }
    path = lower(path);
    if (path.find(".dbf") == std::string::npos) path += ".dbf";
    return path;
}

// Returns true when the text was a place to look in and not a file: empty, ending in a backslash
// or holding a wildcard. "c:\fax\" lists "c:\fax\*.dbf" and leaves "*.dbf" in the field.
bool lists_instead(HWND dlg, FileDialog& f, const std::string& name) {
    if (!name.empty() && name.back() != '\\' && !wild(name)) return false;
    std::string spec = name.empty() ? f.pattern : name;
    if (!spec.empty() && spec.back() == '\\') spec += f.pattern;
    list_files(dlg, spec);
    SetDlgItemText(dlg, kFileName, pattern_of(spec, f.pattern).c_str());
    return true;
}

void check_link(HWND dlg, FileDialog& f) {
    const std::string name = item_text(dlg, kFileName, 128);
    // Both flags are cleared first, so a pattern or an empty name cannot keep the verdict on an
    // earlier file.
    f.assign_required = false;
    f.valid = false;
    if (wild(name) || name.empty()) {
        EnableWindow(GetDlgItem(dlg, kLinkAssign), FALSE);
        return;
    }
    int16_t has_map = 0;
    const int kind = CHECKIFFOREIGNPHONEBOOKDATABASE(book_path(dlg).c_str(), &has_map);
    // Zero and above is a usable book, 1 a foreign one that needs its fields assigned, and a
    // negative result cannot be linked.
    f.valid = kind >= 0;
    f.assign_required = kind == 1;
    EnableWindow(GetDlgItem(dlg, kLinkAssign), kind == 1);
}

void finish(HWND dlg, FileDialog& f) {
    const std::string name = item_text(dlg, kFileName, 128);
    // Comes before the other checks, so OK on a pattern or directory only moves the lists and asks
    // for no book name yet.
    if (lists_instead(dlg, f, name)) return;
    const std::string book = item_text(dlg, kBookName, 40);
    if (book.empty()) {
        MessageBeep(0);
        box(dlg, 1020, kCaptionWarning,
            MB_OK | (f.link ? MB_ICONINFORMATION : MB_ICONSTOP) | MB_TASKMODAL);
        return;
    }
    const std::string path = book_path(dlg);
    // The limit counts the terminator, so 79 characters are the longest path accepted, which is
    // what LOCKPHONEDB can hand out.
    if (path.size() >= size_t(PBUI_LOCK_PATH)) {
        box(dlg, 1082, kCaptionError, MB_OK | MB_ICONSTOP);
        return;
    }
    auto it = list_dialogs().find(f.list_dlg);
    if (it == list_dialogs().end()) return;
    ListDialog& l = it->second;
    if (name_taken(f.list_dlg, book, -1)) {
        box(dlg, 1083, kCaptionError, MB_OK | MB_ICONSTOP);
        return;
    }
    if (f.link) {
        check_link(dlg, f);
        if (f.assign_required && !f.assigned) {
            MessageBeep(0);
            box(dlg, 1022, kCaptionWarning, MB_OK | MB_ICONINFORMATION);
            // The dialog stays open after the assignment, whether completed or aborted; OK has to
            // be pressed again to link the book.
            if (ASSIGNFIELDDLG(dlg, path.c_str(), PB_REQUIRED_DEFAULT, 0) != PB_USER_ABORTED)
                f.assigned = true;
            return;
        }
        if (!f.valid) {
            box(dlg, 1023, kCaptionError, MB_OK | MB_ICONSTOP);
            return;
        }
    } else {
        // The listed check comes before the question about an existing file, so a table in the
        // list is refused outright. CREATEPHONEBOOK runs only once the user has agreed to replace
        // a file that exists.
        if (table_listed(f.list_dlg, path, -1)) {
            box(dlg, 1084, kCaptionError, MB_OK | MB_ICONSTOP);
            return;
        }
        if (kestro::dos::file_exists(path) &&
            box_text(dlg, format(1028, path), kCaptionWarning, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        const PhoneBookResult r = CREATEPHONEBOOK(path.c_str());
        if (r) {
            SHOWPHONEBOOKERRORMESSAGE(dlg, r);
            return;
        }
    }
    // The results must be in place before the dialog ends, because add_or_link reads them as soon
    // as it returns.
    l.result_name = book;
    l.result_path = path;
    EndDialog(dlg, 1);
}

// Serves both Add and Link; `link` selects the behaviour, and each instance has its own FileDialog
// from WM_INITDIALOG to WM_DESTROY.
BOOL file_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, bool link) {
    switch (msg) {
    case WM_INITDIALOG: {
        FileDialog& f = file_dialogs()[dlg];
        f = FileDialog{};
        f.list_dlg = HWND(lp);
        f.link = link;
        open_dialog(dlg, link ? 6884 : 6880);
        item(dlg, kBookName, EM_LIMITTEXT, 40);
        item(dlg, kFileName, EM_LIMITTEXT, 128);
        if (!list_files(dlg, f.pattern)) box(dlg, 1013, kCaptionError, MB_OK | MB_ICONSTOP);
        auto it = list_dialogs().find(f.list_dlg);
        // The book name is set before the file name, because setting the latter raises EN_CHANGE,
        // whose handler reads the book name for its proposal.
        SetDlgItemText(dlg, kBookName,
                       it != list_dialogs().end() ? it->second.proposed_name.c_str() : "");
        SetDlgItemText(dlg, kFileName, f.pattern.c_str());
        f.brush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
        return TRUE;
    }
    case WM_MEASUREITEM: {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
        mi->itemHeight = 13;
        return TRUE;
    }
    case WM_DRAWITEM: {
        auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        // An item id of -1 means the list is empty, so there is no text to fetch. The cast to WORD
        // makes the test hold whatever the width of the field.
        if (WORD(di->itemID) == 0xFFFF) return TRUE;
        const std::string t = list_text(di->hwndItem, int(di->itemID));
        FillRect(di->hDC, &di->rcItem, HBRUSH(GetStockObject(WHITE_BRUSH)));
        SetBkMode(di->hDC, TRANSPARENT);
        SetTextColor(di->hDC, GetSysColor(COLOR_BTNSHADOW));
        TextOut(di->hDC, di->rcItem.left + 1, di->rcItem.top, t.c_str(), int(t.size()));
        if (di->itemState & ODS_FOCUS) DrawFocusRect(di->hDC, &di->rcItem);
        return TRUE;
    }
    case WM_COMMAND: {
        auto it = file_dialogs().find(dlg);
        if (it == file_dialogs().end()) return FALSE;
        FileDialog& f = it->second;
        // Messages have the 16-bit layout: the control id is in wp and the notification code in
        // the high word of lp.
        const WORD code = HIWORD(lp);
        switch (wp) {
        case kFileName:
            if (code == EN_CHANGE) {
                if (!f.proposed && !link) {
                    // The first word of the book name proposes the file name, once.
                    f.proposed = true;
                    std::string n = item_text(dlg, kBookName, 40);
                    const size_t a = n.find_first_not_of(' ');
                    if (a != std::string::npos) {
                        // Takes the first word, at most 8 characters: " Fax Book" gives "Fax.dbf"
                        // and "Neighbours" gives "Neighbou.dbf". A single word finds no space, so
                        // the limit of 8 decides.
                        n = n.substr(a, std::min(n.find(' ', a), a + 8) - a).substr(0, 8);
                        SetDlgItemText(dlg, kFileName, (n + ".dbf").c_str());
                    }
                }
                if (link) check_link(dlg, f);
            }
            return TRUE;
        case kFiles:
            if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
                char buf[129] = "";
                DlgDirSelect(dlg, buf, kFiles);
                SetDlgItemText(dlg, kFileName, buf);
                // `finish` reads the file name from the edit field, so the field is filled first.
                if (code == LBN_DBLCLK) finish(dlg, f);
            }
            return TRUE;
        case kDirs:
            if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
                char buf[129] = "";
                DlgDirSelect(dlg, buf, kDirs);
                // DlgDirSelect ends a directory with a backslash and a drive with a colon, so the
                // pattern can follow directly: "fax\" and "*.dbf" make "fax\*.dbf". A single click
                // only shows this; a double click goes there.
                const std::string spec =
                    std::string(buf) + pattern_of(item_text(dlg, kFileName, 128), f.pattern);
                if (code == LBN_DBLCLK) {
                    list_files(dlg, spec);
                    SetDlgItemText(dlg, kFileName, pattern_of(spec, f.pattern).c_str());
                } else {
                    SetDlgItemText(dlg, kFileName, spec.c_str());
                }
            }
            return TRUE;
        case kLinkAssign:
            if (ASSIGNFIELDDLG(dlg, book_path(dlg).c_str(), PB_REQUIRED_DEFAULT, 0) !=
                PB_USER_ABORTED)
                f.assigned = true;
            return TRUE;
        case IDOK:
            finish(dlg, f);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY: {
        auto it = file_dialogs().find(dlg);
        if (it != file_dialogs().end()) {
            // The brush belongs to this dialog and is deleted before the erase drops its handle.
            if (it->second.brush) DeleteObject(it->second.brush);
            file_dialogs().erase(it);
        }
        close_dialog(dlg);
        return FALSE;
    }
    }
    return FALSE;
}

} // namespace

// `block` holds three words: the name combo box, the path combo box and the path block. Returns
// the selected row plus 1, -2 after OK with no row selected, or 0 after Cancel or close.
int run_book_list(HWND owner, HGLOBAL block) {
    return run_dialog(owner, 800, PHONELISTPROC, LPARAM(block));
}

} // namespace ksbookui

using namespace ksbookui;

EXPORT BOOL CALLBACK PHONELISTPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        ListDialog& l = list_dialogs()[dlg];
        l = ListDialog{};
        if (const WORD* w = static_cast<const WORD*>(GlobalLock(HGLOBAL(lp)))) {
            l.names = w[0];
            l.paths = w[1];
            l.path_block = w[2];
            GlobalUnlock(HGLOBAL(lp));
        }
        open_dialog(dlg, 6876);
        item(dlg, kName, EM_LIMITTEXT, 40);
        // Copies the combo boxes in order, so that rows and combo entries share their indexes from
        // the start.
        for (int i = 0, n = int(SendMessage(l.names, CB_GETCOUNT, 0, 0)); i < n; ++i) {
            item(dlg, kList, LB_ADDSTRING, 0, str(combo_text(l.names, i).c_str()));
            item(dlg, kPaths, LB_ADDSTRING, 0, str(combo_text(l.paths, i).c_str()));
        }
        const LRESULT sel = SendMessage(l.names, CB_GETCURSEL, 0, 0);
        if (sel >= 0) item(dlg, kList, LB_SETCURSEL, WPARAM(sel));
        show_book(dlg, l);
        return TRUE;
    }
    case WM_COMMAND: {
        auto it = list_dialogs().find(dlg);
        if (it == list_dialogs().end()) return FALSE;
        ListDialog& l = it->second;
        const WORD code = HIWORD(lp);
        switch (wp) {
        case kList:
            if (code == LBN_SELCHANGE) {
                // The rename must be stored first, because show_book replaces the text and the row
                // it belongs to.
                commit_rename(dlg, l);
                show_book(dlg, l);
            } else if (code == LBN_DBLCLK) {
                // Posted, not called, so the list box finishes handling the double click before
                // the dialog ends.
                PostMessage(dlg, WM_COMMAND, IDOK, 0);
            }
            return TRUE;
        case kAddBook:
            add_or_link(dlg, l, false);
            return TRUE;
        case kLink:
            add_or_link(dlg, l, true);
            return TRUE;
        case kDelete:
            delete_book(dlg, l);
            return TRUE;
        case kAssign: {
            const int sel = int(item(dlg, kList, LB_GETCURSEL));
            if (sel < 0) return TRUE;
            const std::string path = list_text(GetDlgItem(dlg, kPaths), sel);
            if (ASSIGNFIELDDLG(dlg, path.c_str(), PB_REQUIRED_DEFAULT, 0) != PB_USER_ABORTED)
                clear_path_block(l, nullptr);
            return TRUE;
        }
        case kImport:
        case kExport:
            import_export(dlg, l, wp == kImport);
            return TRUE;
        case IDOK: {
            // The edit field must reach the list before the list is written out.
            commit_rename(dlg, l);
            rewrite(dlg, l);
            const int sel = int(item(dlg, kList, LB_GETCURSEL));
            // Adding 1 keeps row 0 apart from the 0 that Cancel returns.
            EndDialog(dlg, sel >= 0 ? sel + 1 : -2);
            return TRUE;
        }
        case IDCANCEL:
            // Books added or deleted have already changed files and combo boxes, so the list is
            // stored on Cancel too. Only a name still in the edit field is dropped.
            rewrite(dlg, l);
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off. Closing
        // then acts like Cancel.
        if ((wp & 0xFFF0) == SC_CLOSE) {
            auto it = list_dialogs().find(dlg);
            if (it != list_dialogs().end()) rewrite(dlg, it->second);
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        close_dialog(dlg);
        list_dialogs().erase(dlg);
        return FALSE;
    }
    return FALSE;
}

EXPORT BOOL CALLBACK PHONELISTADDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return file_proc(dlg, msg, wp, lp, false);
}

EXPORT BOOL CALLBACK PHONELISTLINKDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return file_proc(dlg, msg, wp, lp, true);
}
