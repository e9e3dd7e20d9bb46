// Import (300) and Export (2300) of phone books and the ASCII File Field Mapping dialog (1800)
// with its layout maps (.FAM).
#include "bookdlg.h"
#include "fam.h"

#include "kernel.h"
#include "kestro/host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ksbookui {

// ---- Layout maps -----------------------------------------------------------------------------

const MapField kMapFields[15] = {
    {"Last Name", "AS_LNAME"},   {"First Name", "AS_FNAME"},      {"Company Name", "AS_COMPANY"},
    {"Title", "AS_TITLE"},       {"Fax Phone", "AS_FAXPH"},       {"Voice Phone", "AS_VOICEPH"},
    {"Data Phone", "AS_DATAPH"}, {"Cellular Phone", "AS_CELLPH"}, {"Address", "AS_ADDRESS"},
    {"City", "AS_CITY"},         {"State", "AS_STATE"},           {"Zip Code", "AS_ZIPCODE"},
    {"Country", "AS_COUNTRY"},   {"Comments", "AS_COMMENT"},      {"<Filler>", "AS_FILLER"},
};

// The shown text does double duty: fill_delimiter puts it in the box and delimiter_of matches it
// exactly to get the code back, so both must see the same spelling.
const Delimiter kDelimiters[5] = {
    {"<Comma>", 44},     {"<Tab>", 9},        {"<Carriage Return>", 13},
    {"<Line Feed>", 10}, {"<Form Feed>", 12},
};

// Puts the layout map beside the data file under the same base name. C:\DATA\BOOK.TXT gives
// C:\DATA\BOOK.FAM, while a name without an extension just gains .FAM.
std::string map_name(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("\\:");
    // The dot must come after the last separator, or a dot in a directory name would be cut:
    // D:\OUT.DIR\BOOK keeps its whole path. The dot and what follows may take at most 4
    // characters, so BOOK.TEXT (5) becomes BOOK.TEXT.FAM.
    const bool cut = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                     path.size() - dot <= 4;
    return (cut ? path.substr(0, dot) : path) + ".FAM";
}

// The match is exact and case-sensitive. The result is an index into kMapFields, the field number
// that layouts and list box item data carry; -1 means the key is unknown.
int field_number(const std::string& key_value) {
    for (int i = 0; i < 15; ++i)
        if (key_value == kMapFields[i].key) return i;
    return -1;
}

// Loads one section of a map. On false, fault tells two cases apart: an empty string means there
// is no map file, which callers accept silently, and otherwise it names the setting to show in
// message 1086. After a failure out may be partly filled, so use it only when the result is true.
bool read_map(const std::string& map, const char* section, LayoutMap& out, std::string* fault) {
    auto fail = [&](const std::string& why) {
        if (fault) *fault = why;
        return false;
    };
    out = LayoutMap{};
    if (!kestro::dos::file_exists(map)) return fail("");
    const char* file = map.c_str();
    char v[128];
    // Reads one setting as a whole decimal number. A missing or empty value fails, and so does
    // trailing text: "44" is accepted but "44x" stops at the x and is refused. The buffer v is
    // shared with read_list, so each value must be used before the next read.
    auto number = [&](const char* key, long& n) {
        GetPrivateProfileString(section, key, "", v, sizeof v, file);
        if (!v[0]) return false;
        char* end = nullptr;
        n = std::strtol(v, &end, 10);
        return end && *end == 0;
    };
    long fd = 0, rd = 0, layout = 0, unmapped = 0;
    if (!number("FieldDelimiter", fd) || !number("RecordDelimiter", rd))
        return fail("FieldDelimiter");
    // Both delimiters are single character codes, so they must fit in one byte, and zero is
    // refused.
    if (fd < 1 || fd > 255 || rd < 1 || rd > 255) return fail("RecordDelimiter");
    out.field = int(fd);
    out.record = int(rd);
    if (!number("LayoutSize", layout) || layout < 0 || layout > 255) return fail("LayoutSize");
    // This count is optional: when it is absent or not a number, the map is read as having no
    // unmapped fields. The upper limit of 15 is the size of kMapFields.
    if (!number("UnmappedSize", unmapped)) unmapped = 0;
    if (unmapped < 0 || unmapped > 15) return fail("UnmappedSize");
    // Reads prefix0 up to prefix(n-1) in order, so LayoutSize=3 needs Layout0, Layout1 and
    // Layout2. An empty entry within that count fails the whole list, though entries before it are
    // already in the output.
    auto read_list = [&](const char* prefix, long n, std::vector<int>& into) {
        for (long i = 0; i < n; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "%s%ld", prefix, i);
            GetPrivateProfileString(section, key, "", v, sizeof v, file);
            if (!v[0]) return false;
            int f = field_number(v);
            if (f < 0) {
                // A number stands for itself; an unknown name is read as the last name.
                char* end = nullptr;
                const long k = std::strtol(v, &end, 10);
                if (end && *end == 0) {
                    // Keeps the value usable as an index into kMapFields: "9" selects the City
                    // entry, while "15" makes the list fail.
                    if (k < 0 || k > 14) return false;
                    f = int(k);
                } else {
                    f = 0;
                }
            }
            into.push_back(f);
        }
        return true;
    };
    if (!read_list("Layout", layout, out.layout)) return fail("LayoutSize");
    if (!read_list("Unmapped", unmapped, out.unmapped)) return fail("UnmappedSize");
    return true;
}

// Writes the map in the form read_map expects: delimiters as decimal codes, then each list as a
// count followed by numbered keys. Field numbers in m must lie in 0 to 14, because they index
// kMapFields unchecked.
bool write_map(const std::string& map, const char* section, const LayoutMap& m) {
    // Starting from an empty file keeps no numbered entries from an earlier, longer layout. It
    // also means the old map is already gone if a later write fails.
    kestro::dos::delete_file(map);
    HFILE f = _lcreat(map.c_str(), 0);
    if (f == HFILE_ERROR) return false;
    _lclose(f);
    const char* file = map.c_str();
    bool ok = true;
    auto put = [&](const std::string& key, const std::string& value) {
        // The short circuit stops writing after the first failure and keeps ok false, so the later
        // puts need no checks of their own.
        ok = ok && WritePrivateProfileString(section, key.c_str(), value.c_str(), file);
    };
    put("FieldDelimiter", std::to_string(unsigned(m.field)));
    put("RecordDelimiter", std::to_string(unsigned(m.record)));
    put("LayoutSize", std::to_string(m.layout.size()));
    for (size_t i = 0; i < m.layout.size(); ++i)
        put("Layout" + std::to_string(i), kMapFields[m.layout[i]].key);
    put("UnmappedSize", std::to_string(m.unmapped.size()));
    for (size_t i = 0; i < m.unmapped.size(); ++i)
        put("Unmapped" + std::to_string(i), kMapFields[m.unmapped[i]].key);
    return ok;
}

namespace {

// Host paths of two DOS paths name the same file.
bool same_file(const std::string& a, const std::string& b) {
    std::string ha, hb;
    // When either path has no host form, only the DOS texts can be compared, ignoring case.
    if (kestro::dos_to_host(a, ha) != 0 || kestro::dos_to_host(b, hb) != 0)
        return lstrcmpi(a.c_str(), b.c_str()) == 0;
    std::error_code e1, e2;
    // The weak form resolves links and dot segments but does not require the file to exist, which
    // matters for an export target that has yet to be created. If resolving fails, the plain host
    // paths are compared instead.
    const auto ca = std::filesystem::weakly_canonical(ha, e1);
    const auto cb = std::filesystem::weakly_canonical(hb, e2);
    if (e1 || e2) return ha == hb;
    return ca == cb;
}

// ---- Import and export -----------------------------------------------------------------------

enum : int {
    kType = 125,
    kFileName = 310,
    kImportDir = 312,
    kExportDir = 101,
    kFiles = 130,
    kDirs = 107,
    kAssign = 115,
    kBook = 301,
    kBookPath = 304,
    kBookPaths = 313,
};

// One row of the type box: the text shown, the file pattern listed for it, and the type code that
// run_import passes to IMPORTDBASE or tests for ASCII.
struct ImportType {
    const char* text;
    const char* pattern;
    uint16_t id;
};
// The selected combo row is used directly as an index here, so the box must keep this order. Rows
// 0 and 1 are the ones that need a field assignment before import, and port_proc adds exactly 9
// rows for import and only the first for export.
const ImportType kImportTypes[] = {
    {"ASCII", "*.*", PBTYPE_ASCII},
    {"DBase III or IV", "*.dbf", PBTYPE_DBASE},
    {"Kestro Lite", "*.dbf", 1000},
    {"Kestro for Windows 2.x", "*.dbf", 1001},
    {"Kestro for Windows 1.x", "*.dbf", 1002},
    {"Kestro for DOS 4.x", "*.dbf", 1003},
    {"Kestro for DOS 3.x", "*.dbf", 1004},
    {"Tarnel for Windows 1.x", "*.dbf", 1006},
    {"WinFax PRO 3.0", "*.dbf", 1005},
};

// State of one open import or export dialog. names and paths are the opener's two parallel list
// boxes, and path_block is a global block holding a book path. assigned says that fields were
// mapped for the present choice; changing the file or type clears it, and for export so does
// changing the book. row indexes kImportTypes.
struct PortDialog {
    bool import = true;
    HWND names = 0, paths = 0;
    HGLOBAL path_block = 0;
    bool assigned = false;
    int row = 0;
};

// Keyed by window, with an entry made in WM_INITDIALOG and erased in WM_DESTROY. References into a
// std::map stay valid while other entries come and go, so handlers can hold one across a nested
// dialog.
std::map<HWND, PortDialog>& port_dialogs() {
    static std::map<HWND, PortDialog> p;
    return p;
}

int dir_id(const PortDialog& p) {
    return p.import ? kImportDir : kExportDir;
}

bool wild(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

bool list_dir(HWND dlg, const PortDialog& p, const std::string& spec) {
    // DlgDirList may alter the string it is given, so it gets a writable copy rather than the
    // caller's text or a literal.
    std::string s = spec;
    const int a = DlgDirList(dlg, s.data(), kFiles, dir_id(p), 0);
    char all[] = "*.*";
    // The first call moves the current directory to the one in the spec, and this call then lists
    // that directory's subdirectories and the drives. DDL_EXCLUSIVE keeps ordinary files out. It
    // runs even if the first call failed, so both lists are refreshed.
    const int b = DlgDirList(dlg, all, kDirs, 0, DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE);
    return a && b;
}

// Row n of kBook belongs to row n of kBookPaths, since both are filled together in port_proc. No
// selection gives an empty path.
std::string book_path(HWND dlg) {
    const int sel = int(item(dlg, kBook, CB_GETCURSEL));
    return sel < 0 ? std::string() : list_text(GetDlgItem(dlg, kBookPaths), sel);
}

std::string target_path(HWND dlg, const PortDialog& p) {
    const std::string name = item_text(dlg, kFileName, 128);
    if (name.find('\\') != std::string::npos) return name;
    std::string dir = item_text(dlg, dir_id(p), 128);
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    return dir + name;
}

void show_assign(HWND dlg, PortDialog& p) {
    const bool needs = p.import ? p.row <= 1 : true;
    ShowWindow(GetDlgItem(dlg, kAssign), needs ? SW_SHOW : SW_HIDE);
}

void choose_type(HWND dlg, PortDialog& p) {
    // CB_GETCURSEL returns -1 when nothing is selected; clamping to 0 keeps the table index valid.
    p.row = std::max(0, int(item(dlg, kType, CB_GETCURSEL)));
    p.assigned = false;
    show_assign(dlg, p);
    const char* pattern = kImportTypes[p.row].pattern;
    list_dir(dlg, p, pattern);
    SetDlgItemText(dlg, kFileName, pattern);
}

// Empties the path in the shared block if it names the book just written to, ignoring case. A path
// for another book is left alone, as is a block that cannot be locked.
void current_book_changed(PortDialog& p, const std::string& book) {
    char* block = static_cast<char*>(GlobalLock(p.path_block));
    if (!block) return;
    if (lstrcmpi(block, book.c_str()) == 0) block[0] = 0;
    GlobalUnlock(p.path_block);
}

int error_box(HWND dlg, const PortDialog& p, UINT id, UINT icon = MB_ICONSTOP) {
    return box(dlg, id, p.import ? 1104 : 1114, MB_OK | icon);
}

// Runs the mapping step and records whether it was completed. Import row 1 uses ASSIGNFIELDDLG on
// the source file; ASCII import and export use dialog 1800, which derives its map from the source
// file or, for export, from the book's path.
bool assign(HWND dlg, PortDialog& p) {
    const std::string source = p.import ? target_path(dlg, p) : book_path(dlg);
    if (p.import && p.row == 1) {
        int16_t has_map = 0;
        if (CHECKIFFOREIGNPHONEBOOKDATABASE(source.c_str(), &has_map) < 0) {
            error_box(dlg, p, 1105);
            return false;
        }
        const int16_t r = ASSIGNFIELDDLG(dlg, source.c_str(), PB_REQUIRED_DEFAULT, 0);
        p.assigned = r != PB_USER_ABORTED && r != 4;
        return p.assigned;
    }
    // 129 bytes hold a path of 128 characters and its terminator. The dialog copies the path while
    // starting up, so the block can be freed once the modal call returns.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 129);
    char* b = static_cast<char*>(GlobalLock(block));
    if (!b) {
        MessageBox(dlg, "GlobalAlloc Error", nullptr, MB_OK);
        return false;
    }
    copy_text(b, 129, source);
    GlobalUnlock(block);
    const int r =
        run_dialog(dlg, 1800, IMPORTASCMAPPINGDLGPROC, MAKELPARAM(block, p.import ? 0 : 1));
    GlobalFree(block);
    // The mapping dialog ends with 0 only after saving and with 1 on cancel.
    p.assigned = r == 0;
    return p.assigned;
}

// Handles OK in the import dialog. Each check that fails returns with the dialog still open, and
// it closes only after a successful import.
void run_import(HWND dlg, PortDialog& p) {
    const std::string name = item_text(dlg, kFileName, 128);
    // An empty name, a directory or a pattern is a request to browse, so OK refreshes the lists
    // instead of importing.
    if (name.empty() || name.back() == '\\' || wild(name)) {
        list_dir(dlg, p, name.empty() ? kImportTypes[p.row].pattern : name);
        return;
    }
    const std::string source = target_path(dlg, p);
    const std::string book = book_path(dlg);
    if (same_file(source, book)) {
        error_box(dlg, p, 1110);
        return;
    }
    if (p.row <= 1 && !p.assigned) {
        error_box(dlg, p, 1113, MB_ICONINFORMATION);
        // The import does not go on by itself after the assignment; the user must press OK again,
        // and assigned then lets it through.
        assign(dlg, p);
        return;
    }
    const uint16_t type = kImportTypes[p.row].id;
    UINT failure = 0;
    if (type == PBTYPE_ASCII) {
        std::string fault;
        LayoutMap m;
        // A missing map file leaves fault empty and is let through to IMPORTASCII. Only a map that
        // exists but cannot be read stops here.
        if (!read_map(map_name(source), "ReadMap", m, &fault) && !fault.empty()) {
            box_text(dlg, format(1086, fault), 1104, MB_OK | MB_ICONSTOP);
            return;
        }
        hourglass(true);
        const int16_t r = IMPORTASCII(source.c_str(), book.c_str());
        hourglass(false);
        failure = r == 1                           ? 1106
                  : r == 2                         ? 1125
                  : r == 3                         ? 1108
                  : r == 4                         ? 1124
                  : (r == 0 || r == PB_ASCII_DONE) ? 0
                                                   : 1109;
    } else {
        int16_t has_map = 0;
        if (CHECKIFFOREIGNPHONEBOOKDATABASE(source.c_str(), &has_map) < 0) {
            error_box(dlg, p, 1105);
            return;
        }
        hourglass(true);
        HGLOBAL bits = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 35);
        if (!bits) {
            hourglass(false);
            MessageBox(dlg, "GlobalAlloc Error", nullptr, MB_OK);
            return;
        }
        const int16_t r = IMPORTDBASE(source.c_str(), book.c_str(), type, bits);
        // The group update needs the bits block and runs whatever the import returned, so it must
        // come before the block is freed.
        UPDATEPHGROUP(dlg, bits, book.c_str());
        GlobalFree(bits);
        hourglass(false);
        failure = r == 0               ? 0
                  : r == 1             ? 1107
                  : (r == 2 || r == 3) ? 1108
                  : r == PB_ERR_READ   ? 1124
                                       : 1109;
    }
    if (failure) error_box(dlg, p, failure);
    // Messages 1109 and 1124 are treated like success for this purpose, as outcomes where the book
    // may have been altered. Other failures leave the current path in place.
    if (failure == 0 || failure == 1109 || failure == 1124) current_book_changed(p, book);
    if (failure == 0) EndDialog(dlg, 1);
}

// Mirrors run_import with the roles reversed: the typed file is the target and the selected book
// the source. An assignment is needed for each choice of file and book.
void run_export(HWND dlg, PortDialog& p) {
    const std::string name = item_text(dlg, kFileName, 128);
    if (name.empty() || name.back() == '\\' || wild(name)) {
        list_dir(dlg, p, name.empty() ? "*.*" : name);
        return;
    }
    const std::string target = target_path(dlg, p);
    const std::string book = book_path(dlg);
    if (same_file(target, book)) {
        error_box(dlg, p, 1120);
        return;
    }
    if (!p.assigned) {
        error_box(dlg, p, 1122, MB_ICONINFORMATION);
        assign(dlg, p);
        return;
    }
    // The old file is deleted only after the user agrees, and only once the other checks have
    // passed, so a refused export leaves it untouched.
    if (kestro::dos::file_exists(target)) {
        if (box_text(dlg, format(1123, target), 1115, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
            return;
        kestro::dos::delete_file(target);
    }
    hourglass(true);
    const int16_t r = EXPORTASCII(book.c_str(), target.c_str());
    hourglass(false);
    if (r == 0) {
        EndDialog(dlg, 1);
        return;
    }
    error_box(dlg, p, r == 1 ? 1116 : r == 3 ? 1118 : r == 4 ? 1119 : 1117);
    if (r == 4) current_book_changed(p, book);
}

// Shared procedure of both dialogs; import selects the wording, the control ids and the checks.
// The opener passes a global block of three words: the names list, the paths list and the path
// block handle.
BOOL port_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, bool import) {
    switch (msg) {
    case WM_INITDIALOG: {
        PortDialog& p = port_dialogs()[dlg];
        p = PortDialog{};
        p.import = import;
        if (const WORD* w = static_cast<const WORD*>(GlobalLock(HGLOBAL(lp)))) {
            p.names = w[0];
            p.paths = w[1];
            p.path_block = w[2];
            GlobalUnlock(HGLOBAL(lp));
        }
        open_dialog(dlg, import ? 6892 : 6896);
        const int types = import ? 9 : 1;
        for (int i = 0; i < types; ++i)
            item(dlg, kType, CB_ADDSTRING, 0, str(kImportTypes[i].text));
        item(dlg, kType, CB_SETCURSEL, 0);
        show_assign(dlg, p);
        item(dlg, kFileName, EM_LIMITTEXT, 128);
        if (!list_dir(dlg, p, "*.*")) box(dlg, 1013, kCaptionError, MB_OK | MB_ICONSTOP);
        SetDlgItemText(dlg, kFileName, "*.*");
        const int chosen = int(SendMessage(p.names, LB_GETCURSEL, 0, 0));
        int any = 0, standard = 0, select = -1;
        // Import offers only books for which the foreign check returns 0, while export offers them
        // all. With three books of which one is foreign, any is 3 and standard is 2. If the
        // skipped book was the opener's selection, select stays -1 and row 0 is used.
        for (int i = 0, n = int(SendMessage(p.names, LB_GETCOUNT, 0, 0)); i < n; ++i) {
            ++any;
            const std::string path = list_text(p.paths, i);
            int16_t has_map = 0;
            if (import && CHECKIFFOREIGNPHONEBOOKDATABASE(path.c_str(), &has_map) != 0) continue;
            ++standard;
            const LRESULT at =
                item(dlg, kBook, CB_ADDSTRING, 0, str(list_text(p.names, i).c_str()));
            item(dlg, kBookPaths, LB_ADDSTRING, 0, str(path.c_str()));
            if (i == chosen) select = int(at);
        }
        if (any == 0 || standard == 0) {
            // For import, having no books at all and having none that qualify get different
            // messages. Either way the dialog ends before it can be used.
            const UINT id = !import ? 1121 : any == 0 ? 1111 : 1112;
            box(dlg, id, import ? 1104 : 1114, MB_OK | MB_ICONSTOP);
            EndDialog(dlg, 0);
            return TRUE;
        }
        item(dlg, kBook, CB_SETCURSEL, WPARAM(select < 0 ? 0 : select));
        SetDlgItemText(dlg, kBookPath, book_path(dlg).c_str());
        return TRUE;
    }
    case WM_COMMAND: {
        auto it = port_dialogs().find(dlg);
        if (it == port_dialogs().end()) return FALSE;
        PortDialog& p = it->second;
        // Messages use the 16-bit packing: wp is the control id and the high word of lp is the
        // notification code.
        const WORD code = HIWORD(lp);
        switch (wp) {
        case kType:
            if (code == CBN_SELCHANGE) choose_type(dlg, p);
            return TRUE;
        case kBook:
            if (code == CBN_SELCHANGE) {
                SetDlgItemText(dlg, kBookPath, book_path(dlg).c_str());
                // The export map is named after the book, so another book needs its own
                // assignment. An import map follows the source file and is unaffected.
                if (!import) p.assigned = false;
            }
            return TRUE;
        case kFileName:
            if (code == EN_CHANGE) {
                p.assigned = false;
                // A wildcard names no single file to map, so the button is disabled until the text
                // is a plain name.
                EnableWindow(GetDlgItem(dlg, kAssign), !wild(item_text(dlg, kFileName, 128)));
            }
            return TRUE;
        case kFiles:
            if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
                char buf[129] = "";
                DlgDirSelect(dlg, buf, kFiles);
                SetDlgItemText(dlg, kFileName, buf);
                EnableWindow(GetDlgItem(dlg, kAssign), TRUE);
                p.assigned = false;
                // Posting instead of calling lets this notification finish before OK is handled,
                // possibly ending the dialog.
                if (code == LBN_DBLCLK) PostMessage(dlg, WM_COMMAND, IDOK, 0);
            }
            return TRUE;
        case kDirs:
            if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
                char buf[129] = "";
                DlgDirSelect(dlg, buf, kDirs);
                std::string pattern = item_text(dlg, kFileName, 128);
                const size_t cut = pattern.find_last_of("\\:");
                // Drops the directory left by an earlier click, so choosing a second one does not
                // pile up: SUB\*.dbf is reduced to *.dbf before the new directory is put in front.
                if (cut != std::string::npos) pattern = pattern.substr(cut + 1);
                if (!wild(pattern)) pattern = import ? kImportTypes[p.row].pattern : "*.*";
                const std::string spec = std::string(buf) + pattern;
                if (code == LBN_DBLCLK) {
                    list_dir(dlg, p, spec);
                    SetDlgItemText(dlg, kFileName, pattern.c_str());
                } else {
                    SetDlgItemText(dlg, kFileName, spec.c_str());
                }
                EnableWindow(GetDlgItem(dlg, kAssign), FALSE);
                p.assigned = false;
            }
            return TRUE;
        case kAssign:
            assign(dlg, p);
            return TRUE;
        case IDOK:
            if (import)
                run_import(dlg, p);
            else
                run_export(dlg, p);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        close_dialog(dlg);
        port_dialogs().erase(dlg);
        return FALSE;
    }
    return FALSE;
}

// ---- Field mapping dialog ---------------------------------------------------------------------

enum : int {
    kFieldDelim = 116,
    kRecordDelim = 115,
    kLayout = 101,
    kFields = 102,
    kAdd = 103,
    kInsert = 117,
    kRemove = 104,
};

// The map file and section that IDOK writes, fixed when the dialog starts. section points to
// string literals, so there is nothing to free.
struct MapDialog {
    std::string map;
    const char* section = "ReadMap";
};

std::map<HWND, MapDialog>& map_dialogs() {
    static std::map<HWND, MapDialog> m;
    return m;
}

// Adds a field at row at, or at the end for -1. LB_INSERTSTRING does not sort, so the position
// holds, and the field number goes into the item data, which later code reads instead of the text.
void add_field(HWND dlg, int list, int at, int f) {
    const LRESULT i = item(dlg, list, LB_INSERTSTRING, WPARAM(at), str(kMapFields[f].shown));
    item(dlg, list, LB_SETITEMDATA, WPARAM(i), LPARAM(f));
}

void fill_delimiter(HWND dlg, int id, int code) {
    int chosen = -1;
    for (int i = 0; i < 5; ++i) {
        const LRESULT at = item(dlg, id, CB_ADDSTRING, 0, str(kDelimiters[i].shown));
        item(dlg, id, CB_SETITEMDATA, WPARAM(at), LPARAM(kDelimiters[i].code));
        if (kDelimiters[i].code == code) chosen = i;
    }
    // Limits typing to one character, while the longer names from the list can still be selected.
    item(dlg, id, CB_LIMITTEXT, 1);
    if (chosen >= 0) {
        item(dlg, id, CB_SETCURSEL, WPARAM(chosen));
    } else {
        // A code outside the table appears as its own character, for example 59 as a semicolon,
        // which delimiter_of turns back into 59.
        const char t[2] = {char(code), 0};
        SetDlgItemText(dlg, id, t);
    }
}

// The delimiter code a box shows: its chosen row, or the first typed character; 0 for none.
int delimiter_of(HWND dlg, int id) {
    const std::string t = item_text(dlg, id, 40);
    for (const auto& d : kDelimiters)
        if (t == d.shown) return d.code;
    // The cast keeps characters above 127 positive where char is signed, so they stay in the range
    // read_map accepts.
    return t.empty() ? 0 : static_cast<unsigned char>(t[0]);
}

// Returns rows in ascending order, which the callers rely on when they delete from the back.
std::vector<int> selection(HWND dlg, int id) {
    std::vector<int> out;
    for (int i = 0, n = int(item(dlg, id, LB_GETCOUNT)); i < n; ++i)
        if (item(dlg, id, LB_GETSEL, WPARAM(i)) > 0) out.push_back(i);
    return out;
}

int data_at(HWND dlg, int id, int i) {
    return int(item(dlg, id, LB_GETITEMDATA, WPARAM(i)));
}

void move_into_layout(HWND dlg, bool insert) {
    const auto chosen = selection(dlg, kFields);
    const auto layout_sel = selection(dlg, kLayout);
    if (insert && layout_sel.empty()) return;
    const int at = insert ? layout_sel.front() : -1;
    std::vector<int> fields;
    for (int i : chosen)
        fields.push_back(data_at(dlg, kFields, i));
    for (int f : fields)
        add_field(dlg, kLayout, at, f);
    // Deleting from the highest row down keeps the remaining indexes right: with rows 2 and 5
    // chosen, removing 2 first would shift the old row 5 to 4. Field 14, the filler, stays in the
    // list so that it can be used repeatedly.
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it)
        if (data_at(dlg, kFields, *it) != 14) item(dlg, kFields, LB_DELETESTRING, WPARAM(*it));
    EnableWindow(GetDlgItem(dlg, kRemove), item(dlg, kLayout, LB_GETCOUNT) > 0);
}

void remove_from_layout(HWND dlg) {
    const auto chosen = selection(dlg, kLayout);
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
        const int f = data_at(dlg, kLayout, *it);
        item(dlg, kLayout, LB_DELETESTRING, WPARAM(*it));
        // The filler never left kFields, so putting it back would duplicate it.
        if (f == 14) continue;
        int at = -1;
        for (int i = 0, n = int(item(dlg, kFields, LB_GETCOUNT)); i < n; ++i)
            if (data_at(dlg, kFields, i) > f) {
                at = i;
                break;
            }
        add_field(dlg, kFields, at, f);
    }
    EnableWindow(GetDlgItem(dlg, kRemove), item(dlg, kLayout, LB_GETCOUNT) > 0);
}

// Checks the choices, then writes the map. A failed check or write leaves the dialog open with its
// contents; only a completed write ends it with 0.
void save_map(HWND dlg, MapDialog& m) {
    if (item_text(dlg, kFieldDelim, 40) == item_text(dlg, kRecordDelim, 40)) {
        box(dlg, 1102, 1100, MB_OK | MB_ICONSTOP);
        return;
    }
    LayoutMap map;
    map.field = delimiter_of(dlg, kFieldDelim);
    map.record = delimiter_of(dlg, kRecordDelim);
    bool real = false;
    for (int i = 0, n = int(item(dlg, kLayout, LB_GETCOUNT)); i < n; ++i) {
        map.layout.push_back(data_at(dlg, kLayout, i));
        real = real || map.layout.back() != 14;
    }
    // A layout made only of fillers, or an empty one, would carry no data, so at least one other
    // field is required.
    if (!real) {
        box(dlg, 1103, 1100, MB_OK | MB_ICONSTOP);
        return;
    }
    for (int i = 0, n = int(item(dlg, kFields, LB_GETCOUNT)); i < n; ++i)
        map.unmapped.push_back(data_at(dlg, kFields, i));
    if (!write_map(m.map, m.section, map)) {
        box(dlg, 1101, 1100, MB_OK | MB_ICONSTOP);
        return;
    }
    EndDialog(dlg, 0);
}

} // namespace

} // namespace ksbookui

using namespace ksbookui;

EXPORT BOOL CALLBACK IMPORTDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return port_proc(dlg, msg, wp, lp, true);
}

EXPORT BOOL CALLBACK EXPORTDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return port_proc(dlg, msg, wp, lp, false);
}

EXPORT BOOL CALLBACK IMPORTASCMAPPINGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        MapDialog& m = map_dialogs()[dlg];
        m = MapDialog{};
        std::string path;
        if (const char* p = static_cast<const char*>(GlobalLock(HGLOBAL(LOWORD(lp))))) {
            // The scan is capped at 128 characters, the most the block holds before its
            // terminator.
            path.assign(p, strnlen(p, 128));
            GlobalUnlock(HGLOBAL(LOWORD(lp)));
        }
        m.map = map_name(path);
        m.section = HIWORD(lp) ? "WriteMap" : "ReadMap";
        open_dialog(dlg, 6904);
        LayoutMap map;
        std::string fault;
        const bool have = read_map(m.map, m.section, map, &fault);
        if (!have && !fault.empty()) box_text(dlg, format(1086, fault), 1100, MB_OK | MB_ICONSTOP);
        // Without a usable map the boxes start at tab (9) between fields and carriage return (13)
        // between records, and below all 15 fields are offered as unmapped. have must be tested
        // because a failed read can leave map half filled.
        fill_delimiter(dlg, kFieldDelim, have ? map.field : 9);
        fill_delimiter(dlg, kRecordDelim, have ? map.record : 13);
        if (have) {
            for (int f : map.layout)
                add_field(dlg, kLayout, -1, f);
            for (int f : map.unmapped)
                add_field(dlg, kFields, -1, f);
        } else {
            for (int f = 0; f < 15; ++f)
                add_field(dlg, kFields, -1, f);
        }
        EnableWindow(GetDlgItem(dlg, kRemove), item(dlg, kLayout, LB_GETCOUNT) > 0);
        SetFocus(GetDlgItem(dlg, kFields));
        // FALSE tells the dialog manager to keep the focus just set instead of choosing its own
        // control.
        return FALSE;
    }
    case WM_COMMAND: {
        auto it = map_dialogs().find(dlg);
        if (it == map_dialogs().end()) return FALSE;
        const WORD code = HIWORD(lp);
        switch (wp) {
        case kAdd:
            move_into_layout(dlg, false);
            return TRUE;
        case kInsert:
            move_into_layout(dlg, true);
            return TRUE;
        case kRemove:
            remove_from_layout(dlg);
            return TRUE;
        case kFields:
            if (code == LBN_DBLCLK) move_into_layout(dlg, false);
            return TRUE;
        case kLayout:
            if (code == LBN_DBLCLK) remove_from_layout(dlg);
            return TRUE;
        case IDOK:
            save_map(dlg, it->second);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 1);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        close_dialog(dlg);
        map_dialogs().erase(dlg);
        return FALSE;
    }
    return FALSE;
}
