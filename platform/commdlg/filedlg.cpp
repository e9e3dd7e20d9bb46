// The Open and Save As dialogs: a file name typed or picked from the list, directories changed
// through their list or a typed path, the filters in the type box, the drives of the desktop.
#include "internal.h"

#include "kernel.h"
#include "kestro/host.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace kestro::cdlg {
namespace {

namespace dos = kestro::dos;

// State of one running dialog. It lives on the stack of run_file, and ofn is the caller's
// structure, read at the start and filled in by finish. The entries of filters stand in the same
// order as the rows of the type box, so a row number is also an index here.
struct FileDlg {
    OPENFILENAME* ofn = nullptr;
    bool save = false;
    // Counted from 0 for A, so 2 is C; init replaces it with the current drive.
    int drive = 2;
    std::string dir; // without drive and leading backslash, upper case
    std::vector<std::pair<std::string, std::string>> filters;
    bool custom = false; // the custom filter is the first entry of the type box
    std::string pattern;
};
// Only WM_INITDIALOG carries the state pointer, so later messages find it here by window. An entry
// lasts until WM_NCDESTROY.
std::map<HWND, FileDlg*> g_open;

std::string lower(std::string s) {
    for (char& c : s)
        c = kestro::ansi::lower(c);
    return s;
}

// The root gives "C:\" and a directory gives "C:\DIR", so callers add a backslash only when dir is
// not empty.
std::string full_dir(const FileDlg& d) {
    std::string s = std::string(1, char('A' + d.drive)) + ":\\" + d.dir;
    return s;
}

// A path that maps to no host path counts as no directory, and the error_code overload turns file
// system errors into false instead of an exception.
bool is_dir(const std::string& dos_path) {
    std::string host;
    if (kestro::dos_to_host(dos_path, host) != 0) return false;
    std::error_code ec;
    return std::filesystem::is_directory(host, ec);
}

bool has_wildcards(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// "*.txt; *.doc" gives "*.txt" and "*.doc": spaces around a pattern are trimmed and empty parts
// dropped. An empty string gives an empty list.
std::vector<std::string> split_patterns(const std::string& p) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= p.size()) {
        size_t semi = p.find(';', start);
        std::string one =
            p.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        while (!one.empty() && one.front() == ' ')
            one.erase(0, 1);
        while (!one.empty() && one.back() == ' ')
            one.pop_back();
        if (!one.empty()) out.push_back(one);
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return out;
}

// A typed path made absolute against the dialog's directory, normalised; false when it cannot
// be a path of a mapped drive.
bool resolve(const FileDlg& d, std::string text, std::string& out) {
    std::replace(text.begin(), text.end(), '/', '\\');
    std::string composed;
    // Three forms follow: with a drive letter, from the root of the dialog's drive, and relative
    // to the dialog's directory.
    if (text.size() >= 2 && text[1] == ':') {
        int drive = kestro::ansi::upper(text[0]) - 'A';
        if (drive < 0 || drive > 25) return false;
        std::string rest = text.substr(2);
        if (!rest.empty() && rest[0] == '\\') {
            composed = text;
        } else {
            // "C:A.TXT" without a backslash is relative to a directory on that drive. On the
            // dialog's drive this is the directory shown, so in C:\WORK it means C:\WORK\A.TXT; on
            // another drive it is that drive's current directory.
            std::string cur;
            if (drive == d.drive)
                cur = d.dir;
            else if (dos::get_current_dir(drive, cur) != 0)
                return false;
            composed = std::string(1, char('A' + drive)) + ":\\" + cur;
            // When cur is empty, composed is "D:\" and already ends in a backslash.
            if (!rest.empty()) composed += (cur.empty() ? "" : "\\") + rest;
        }
    } else if (!text.empty() && text[0] == '\\') {
        composed = std::string(1, char('A' + d.drive)) + ":" + text;
    } else {
        composed = full_dir(d);
        if (!d.dir.empty()) composed += "\\";
        composed += text;
    }
    return dos::full_path(composed, out) == 0;
}

// Splits "C:\DIR\NAME" into "C:\DIR" (or "C:\") and "NAME".
void split_path(const std::string& full, std::string& dir, std::string& name) {
    // Expects a full path from resolve, which has at least one backslash.
    size_t cut = full.find_last_of('\\');
    dir = full.substr(0, cut);
    // "C:\NAME" is cut to "C:", which would mean the drive's current directory, so the root's
    // backslash is put back.
    if (dir.size() == 2) dir += "\\";
    name = full.substr(cut + 1);
}

// A DOS file name: up to 8 characters, an optional extension of up to 3, none of the reserved
// characters.
bool valid_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The first dot divides the name, so "A.B.C" has the extension "B.C" and is refused for the
    // dot left in it.
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return false;
    // The control character test comes first because strchr would also find a zero byte, at the
    // end of its string. Unsigned characters keep codes above 0x7F from counting as negative and
    // so as control characters.
    for (unsigned char c : name)
        if (c < 0x20 || std::strchr("\"*+,/:;<=>?[\\]| ", c)) return false;
    return true;
}

void list_files(HWND h, FileDlg& d) {
    HWND files = GetDlgItem(h, lst1);
    // Redrawing stays off while the list is filled and is turned on again below, so the box is
    // painted once.
    SendMessage(files, WM_SETREDRAW, FALSE, 0);
    SendMessage(files, LB_RESETCONTENT, 0, 0);
    std::string base = full_dir(d);
    if (!d.dir.empty()) base += "\\";
    std::vector<std::string> names;
    for (const std::string& p : split_patterns(d.pattern)) {
        std::vector<dos::DirEntry> e;
        // A pattern that cannot be searched is skipped, and the others still fill the list.
        if (dos::find_files(base + p, 0, e) != 0) continue;
        for (const auto& x : e)
            if (!(x.attrib & dos::kDirectory)) names.push_back(lower(x.name));
    }
    // A file may match several patterns: with "*.txt;a*.*" the file a.txt is found twice. Sorting
    // brings equal names together so that unique can drop the repeats.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& n : names)
        SendMessage(files, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    SendMessage(files, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(files, nullptr, TRUE);
}

// The directory list: the drive's root, each directory down to the current one, then the
// current one's subdirectories.
void list_dirs(HWND h, FileDlg& d) {
    HWND dirs = GetDlgItem(h, lst2);
    SendMessage(dirs, WM_SETREDRAW, FALSE, 0);
    SendMessage(dirs, LB_RESETCONTENT, 0, 0);
    std::string root = lower(std::string(1, char('A' + d.drive)) + ":\\");
    SendMessage(dirs, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(root.c_str()));
    // Counts the rows below the root, and so ends as the row of the current directory. For
    // "WIN\SYSTEM" the rows are the root 0, win 1 and system 2, and row 2 is selected.
    // open_dir_item turns rows back into paths by this order, so the two must change together.
    int depth = 0;
    size_t start = 0;
    while (start < d.dir.size()) {
        size_t cut = d.dir.find('\\', start);
        std::string part = lower(d.dir.substr(start, cut == std::string::npos ? cut : cut - start));
        SendMessage(dirs, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(part.c_str()));
        ++depth;
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    std::string base = full_dir(d);
    if (!d.dir.empty()) base += "\\";
    std::vector<dos::DirEntry> e;
    // "." and ".." are left out because the current directory and its ancestors already have rows
    // above.
    if (dos::find_files(base + "*.*", dos::kDirectory, e) == 0)
        for (const auto& x : e)
            if ((x.attrib & dos::kDirectory) && x.name != "." && x.name != "..")
                SendMessage(dirs, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lower(x.name).c_str()));
    SendMessage(dirs, LB_SETCURSEL, WPARAM(depth), 0);
    SendMessage(dirs, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(dirs, nullptr, TRUE);
    SetDlgItemText(h, stc1, lower(full_dir(d)).c_str());
    std::string drive = lower(std::string(1, char('A' + d.drive)) + ":");
    // Brings the drive box in line with d.drive, also after a directory on another drive was
    // typed.
    SendDlgItemMessage(h, cmb2, CB_SELECTSTRING, WPARAM(-1),
                       reinterpret_cast<LPARAM>(drive.c_str()));
}

void relist(HWND h, FileDlg& d) {
    list_dirs(h, d);
    list_files(h, d);
}

// Makes a directory of a mapped drive the dialog's; false when it is none.
bool enter(HWND h, FileDlg& d, const std::string& full) {
    // Nothing is changed before this check, so after a failure the dialog still shows its old
    // directory.
    if (full.size() < 3 || full[1] != ':' || !is_dir(full)) return false;
    d.drive = kestro::ansi::upper(full[0]) - 'A';
    // "C:\" has three characters and leaves dir empty for the root; "C:\WORK" leaves "WORK".
    d.dir = full.size() > 3 ? full.substr(3) : "";
    relist(h, d);
    return true;
}

// The directory list's item i: an ancestor (or the current one), or a subdirectory.
void open_dir_item(HWND h, FileDlg& d, int i) {
    // A list without a selection reports a negative index.
    if (i < 0) return;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < d.dir.size()) {
        size_t cut = d.dir.find('\\', start);
        parts.push_back(d.dir.substr(start, cut == std::string::npos ? cut : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    std::string target = std::string(1, char('A' + d.drive)) + ":\\";
    // Row i up to the number of parts means the first i parts. With "WIN\SYSTEM" row 0 is the root
    // and row 1 is C:\WIN, while row 3 is the first subdirectory and needs its name from the list.
    if (i <= int(parts.size())) {
        for (int k = 0; k < i; ++k)
            target += (k ? "\\" : "") + parts[size_t(k)];
    } else {
        char name[256] = {};
        HWND dirs = GetDlgItem(h, lst2);
        // LB_GETTEXT is given no buffer size, so the length is checked first; a name that leaves
        // no room for the final null is ignored.
        if (SendMessage(dirs, LB_GETTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof name)) return;
        SendMessage(dirs, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(name));
        // The list shows lower case, while dir is kept in upper case.
        target = full_dir(d) + (d.dir.empty() ? "" : "\\") + kestro::ansi::upper(name);
    }
    enter(h, d, target);
}

void fill_filters(HWND h, FileDlg& d) {
    const OPENFILENAME& o = *d.ofn;
    HWND types = GetDlgItem(h, cmb1);
    // The custom filter is a description and a pattern, each ended by a null. With an empty
    // pattern it gets no row, and custom stays false.
    if (o.lpstrCustomFilter && o.nMaxCustFilter > 0) {
        const char* desc = o.lpstrCustomFilter;
        const char* pat = desc + std::strlen(desc) + 1;
        if (*pat && size_t(pat - desc) < o.nMaxCustFilter) {
            d.filters.emplace_back(desc, pat);
            d.custom = true;
        }
    }
    // The filters are pairs of strings closed by an empty string, as in "Text\0*.txt\0\0".
    for (const char* p = o.lpstrFilter; p && *p;) {
        std::string desc = p;
        p += desc.size() + 1;
        std::string pat = p;
        p += pat.size() + 1;
        d.filters.emplace_back(desc, pat);
        // An empty pattern may be the end of the whole list, and reading on would pass its last
        // null.
        if (pat.empty()) break;
    }
    for (const auto& f : d.filters)
        SendMessage(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
    // nFilterIndex counts the caller's filters from 1, and 0 asks for the custom one. Index 2 is
    // row 1 without a custom filter and row 2 with one. An index past the end falls back to the
    // caller's first filter, or to row 0 if there is none.
    int sel = 0;
    if (!d.custom || o.nFilterIndex > 0) {
        sel = int(o.nFilterIndex ? o.nFilterIndex - 1 : 0) + (d.custom ? 1 : 0);
        if (sel >= int(d.filters.size())) sel = d.custom ? 1 : 0;
    }
    if (sel >= int(d.filters.size())) sel = 0;
    SendMessage(types, CB_SETCURSEL, WPARAM(sel), 0);
    // With no filters, or an empty pattern, all files are listed.
    d.pattern = d.filters.empty() ? "*.*" : d.filters[size_t(sel)].second;
    if (d.pattern.empty()) d.pattern = "*.*";
}

void init(HWND h, FileDlg& d) {
    OPENFILENAME& o = *d.ofn;
    if (o.lpstrTitle)
        SetWindowText(h, o.lpstrTitle);
    else if (d.save)
        SetWindowText(h, "Save As");
    if (d.save) SetDlgItemText(h, stc2, "Save File as &Type:");
    show(h, psh15, (o.Flags & OFN_SHOWHELP) != 0);
    show(h, chx1, !(o.Flags & OFN_HIDEREADONLY));
    CheckDlgButton(h, chx1, (o.Flags & OFN_READONLY) ? 1 : 0);
    SendDlgItemMessage(h, edt1, EM_LIMITTEXT, 127, 0);
    // The drives must be in their box before relist, which selects the current one there.
    for (int drive : dos::drives()) {
        std::string s = lower(std::string(1, char('A' + drive)) + ":");
        SendDlgItemMessage(h, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    }
    fill_filters(h, d);
    // The start directory is chosen in steps, each overriding the one before: the current
    // directory, then lpstrInitialDir, then a directory in the starting name. A step that gives no
    // existing directory is passed over.
    d.drive = dos::current_drive();
    d.dir = dos::current_dir();
    std::string initial = o.lpstrFile ? o.lpstrFile : "";
    std::string full;
    if (o.lpstrInitialDir && *o.lpstrInitialDir && resolve(d, o.lpstrInitialDir, full) &&
        is_dir(full)) {
        d.drive = full[0] - 'A';
        d.dir = full.size() > 3 ? full.substr(3) : "";
    }
    // A starting name with a directory starts there.
    if (initial.find_first_of("\\:/") != std::string::npos && resolve(d, initial, full)) {
        // "C:\WORK\A.TXT" opens C:\WORK and leaves "a.txt" for the name field.
        std::string dir, name;
        split_path(full, dir, name);
        if (is_dir(dir)) {
            d.drive = dir[0] - 'A';
            d.dir = dir.size() > 3 ? dir.substr(3) : "";
            initial = has_wildcards(name) ? name : lower(name);
        }
    }
    // A starting name such as "*.c" replaces the pattern of the chosen filter, so it must be
    // handled before the lists are filled.
    if (has_wildcards(initial)) {
        d.pattern = initial;
        initial.clear();
    }
    relist(h, d);
    SetDlgItemText(h, edt1, initial.empty() ? d.pattern.c_str() : initial.c_str());
}

std::string ext_of(const std::string& name) {
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// The typed name is a pattern: it filters the list, and becomes the custom filter.
void apply_pattern(HWND h, FileDlg& d, const std::string& text) {
    std::string dir, pat = text;
    // The separator stays with the directory part, so "D:*.txt" gives "D:" and resolves to the
    // current directory of D.
    size_t cut = text.find_last_of("\\:/");
    if (cut != std::string::npos) {
        dir = text.substr(0, cut + 1);
        pat = text.substr(cut + 1);
        std::string full;
        // On failure the old pattern and lists stay as they were.
        if (!resolve(d, dir, full) || !enter(h, d, full)) {
            message(h, text + "\nPath does not exist.\nPlease verify the correct path was given.",
                    MB_OK | MB_ICONEXCLAMATION);
            return;
        }
    }
    d.pattern = pat;
    list_files(h, d);
    SetDlgItemText(h, edt1, pat.c_str());
    OPENFILENAME& o = *d.ofn;
    if (o.lpstrCustomFilter && o.nMaxCustFilter > 0) {
        size_t dl = std::strlen(o.lpstrCustomFilter);
        // The pattern goes behind the description, which is kept, and is followed by two nulls. A
        // description of 4 characters and "*.c" need 5 + 3 + 2 = 10 bytes. If they do not fit, the
        // caller's buffer is left alone.
        if (dl + 1 + pat.size() + 2 <= o.nMaxCustFilter) {
            std::memcpy(o.lpstrCustomFilter + dl + 1, pat.c_str(), pat.size() + 1);
            o.lpstrCustomFilter[dl + 1 + pat.size() + 1] = 0;
        }
    }
}

void finish(HWND h, FileDlg& d, LPOFNHOOKPROC hook) {
    OPENFILENAME& o = *d.ofn;
    // Each return without EndDialog leaves the dialog open for another try. The checks run from
    // the form of the name to the state of the disk, and the caller's structure gets its results
    // only after them.
    std::string text = item_text(h, edt1);
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.empty()) return;
    // Must come before the name checks, since valid_name refuses '*' and '?'.
    if (has_wildcards(text)) {
        apply_pattern(h, d, text);
        return;
    }
    std::string full;
    if (!resolve(d, text, full)) {
        message(h, text + "\nThe above file name is invalid.", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // A directory typed as the name is opened in the dialog, not returned as a file.
    if (is_dir(full)) {
        enter(h, d, full);
        SetDlgItemText(h, edt1, d.pattern.c_str());
        return;
    }
    std::string dir, name;
    split_path(full, dir, name);
    // A name without a dot gets at most three characters of the default extension: "REPORT" with
    // ".text" becomes "REPORT.TEX". The path is rebuilt as well, so that the tests below look for
    // the final file.
    if (o.lpstrDefExt && name.find('.') == std::string::npos) {
        std::string def = o.lpstrDefExt;
        while (!def.empty() && def.front() == '.')
            def.erase(0, 1);
        if (!def.empty()) {
            name += "." + kestro::ansi::upper(def.substr(0, 3));
            // Only a root such as "C:\" is three characters long, and it already ends in a
            // backslash.
            full = dir + (dir.size() > 3 ? "\\" : "") + name;
        }
    }
    const bool validate = !(o.Flags & OFN_NOVALIDATE);
    if (validate && !valid_name(name)) {
        message(h, lower(name) + "\nThe above file name is invalid.", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // A missing directory stops the dialog only when the caller asked for that with
    // OFN_PATHMUSTEXIST.
    if (!is_dir(dir)) {
        if (o.Flags & OFN_PATHMUSTEXIST) {
            message(h,
                    lower(full) +
                        "\nPath does not exist.\nPlease verify the correct path was given.",
                    MB_OK | MB_ICONEXCLAMATION);
            return;
        }
    }
    const bool exists = dos::file_exists(full);
    if (!exists && (o.Flags & OFN_FILEMUSTEXIST)) {
        message(h, lower(name) + "\nFile not found.\nPlease verify the correct filename was given.",
                MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Any answer but Yes returns to the dialog with the name still in its field.
    if (!exists && (o.Flags & OFN_CREATEPROMPT) &&
        message(h, lower(name) + "\nThis file does not exist.\nCreate the file?",
                MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (exists && d.save && (o.Flags & OFN_OVERWRITEPROMPT) &&
        message(h, lower(full) + " already exists.\nDo you want to replace it?",
                MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;

    // A file another program holds open against us: the hook decides, else a box says so.
    if (exists && !(o.Flags & OFN_SHAREAWARE)) {
        // The file is opened only to learn whether sharing forbids it, and closed at once. A
        // failure for another reason does not hold up the name.
        HFILE f = _lopen(full.c_str(), READ | OF_SHARE_DENY_WRITE);
        if (f != HFILE(-1)) {
            _lclose(f);
        } else if (dos::last_error() == dos::kSharingViolation) {
            std::string shown = lower(full);
            UINT answer =
                call_hook(hook, h, sharevi_message(), 0, reinterpret_cast<LPARAM>(shown.c_str()));
            // OFN_SHARENOWARN keeps the dialog open without a box and OFN_SHAREFALLTHROUGH accepts
            // the name; any other answer shows the box.
            if (answer == OFN_SHARENOWARN) return;
            if (answer != OFN_SHAREFALLTHROUGH) {
                message(h,
                        shown + "\nThis file is already in use.\nSelect a new name or close the "
                                "file in use by another application.",
                        MB_OK | MB_ICONEXCLAMATION);
                return;
            }
        }
    }
    std::string result = lower(full);
    if (!o.lpstrFile || o.nMaxFile < result.size() + 1) {
        // Too small: the first two bytes tell the size needed.
        if (o.lpstrFile && o.nMaxFile >= 2) {
            // The size includes the final null: "c:\a.txt" has 8 characters and reports 9.
            WORD need = WORD(result.size() + 1);
            std::memcpy(o.lpstrFile, &need, 2);
        }
        set_error(FNERR_BUFFERTOOSMALL);
        EndDialog(h, FALSE);
        return;
    }
    std::string title = lower(name);
    std::memcpy(o.lpstrFile, result.c_str(), result.size() + 1);
    // The title is the tail of the result, so the difference in length is where it starts. For
    // "c:\work\a.txt" that is 13 - 5 = 8, and the extension starts at 8 + 1 + 1 = 10. Without a
    // dot the extension offset points at the final null.
    o.nFileOffset = UINT(result.size() - title.size());
    size_t dot = title.find('.');
    o.nFileExtension = UINT(dot == std::string::npos ? result.size() : o.nFileOffset + dot + 1);
    if (o.lpstrFileTitle && o.nMaxFileTitle > 0)
        lstrcpyn(o.lpstrFileTitle, title.c_str(), int(std::min<DWORD>(o.nMaxFileTitle, 0x7FFF)));
    // Both flags are also output, so what the caller passed in is cleared before they are set from
    // the result.
    o.Flags &= ~(OFN_READONLY | OFN_EXTENSIONDIFFERENT);
    if (IsDlgButtonChecked(h, chx1)) o.Flags |= OFN_READONLY;
    if (o.lpstrDefExt) {
        std::string def = o.lpstrDefExt;
        while (!def.empty() && def.front() == '.')
            def.erase(0, 1);
        if (lstrcmpi(def.c_str(), ext_of(title).c_str()) != 0) o.Flags |= OFN_EXTENSIONDIFFERENT;
    }
    LRESULT type = SendDlgItemMessage(h, cmb1, CB_GETCURSEL, 0, 0);
    // The reverse of the choice in fill_filters: row 0 is returned as 0 for a custom filter, and
    // as 1 when there is none.
    if (type >= 0) o.nFilterIndex = DWORD(type) + (d.custom ? 0 : 1);
    // The hook sees the structure filled in. A nonzero answer keeps the dialog open, though the
    // caller's fields are already written by then.
    if (call_hook(hook, h, fileok_message(), 0, reinterpret_cast<LPARAM>(&o))) return;
    // The directory shown in the dialog becomes current; a file typed with a path elsewhere does
    // not change that.
    if (!(o.Flags & OFN_NOCHANGEDIR)) {
        dos::set_current_drive(d.drive);
        dos::set_current_dir(full_dir(d));
    }
    set_error(0);
    EndDialog(h, TRUE);
}

BOOL CALLBACK file_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        auto* d = reinterpret_cast<FileDlg*>(lp);
        // Entered before init, whose messages to the controls can send notifications back to this
        // procedure.
        g_open[h] = d;
        init(h, *d);
        LPOFNHOOKPROC hook = (d->ofn->Flags & OFN_ENABLEHOOK) ? d->ofn->lpfnHook : nullptr;
        // The hook gets the caller's structure in place of the internal state, and its answer
        // takes the place of TRUE.
        if (hook) return BOOL(hook(h, msg, wp, reinterpret_cast<LPARAM>(d->ofn)));
        return TRUE;
    }
    auto it = g_open.find(h);
    // Messages that arrive before WM_INITDIALOG have no state yet and get the default handling.
    if (it == g_open.end()) return FALSE;
    FileDlg& d = *it->second;
    LPOFNHOOKPROC hook = (d.ofn->Flags & OFN_ENABLEHOOK) ? d.ofn->lpfnHook : nullptr;
    // The hook hears this message before the entry is removed; after that the window has no state
    // here.
    if (msg == WM_NCDESTROY) {
        call_hook(hook, h, msg, wp, lp);
        g_open.erase(it);
        return FALSE;
    }
    // A nonzero answer from the hook ends the handling, so it can replace any of the commands
    // below.
    if (UINT r = call_hook(hook, h, msg, wp, lp)) return BOOL(r);
    if (msg != WM_COMMAND) return FALSE;
    // The control's id is in wp, and the notification code is in the high word of lp.
    const WORD code = HIWORD(lp);
    switch (wp) {
    case IDOK:
        // Enter presses the default button, so with the focus in the directory list it opens the
        // selected directory instead of accepting the file name.
        if (GetFocus() == GetDlgItem(h, lst2)) {
            open_dir_item(h, d, int(SendDlgItemMessage(h, lst2, LB_GETCURSEL, 0, 0)));
            return TRUE;
        }
        finish(h, d, hook);
        return TRUE;
    case IDCANCEL:
        // FALSE with error 0 tells the caller that the user cancelled, as opposed to a failure.
        set_error(0);
        EndDialog(h, FALSE);
        return TRUE;
    case psh15:
        if (d.ofn->hwndOwner)
            SendMessage(d.ofn->hwndOwner, help_message(), WPARAM(h),
                        reinterpret_cast<LPARAM>(d.ofn));
        return TRUE;
    case lst1:
        if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
            LRESULT i = SendDlgItemMessage(h, lst1, LB_GETCURSEL, 0, 0);
            if (i < 0) return TRUE;
            char name[256] = {};
            if (SendDlgItemMessage(h, lst1, LB_GETTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof name))
                return TRUE;
            SendDlgItemMessage(h, lst1, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(name));
            // The name goes into the field first because finish reads it from there. The hook is
            // told of the selection before a double click accepts it.
            SetDlgItemText(h, edt1, name);
            call_hook(hook, h, lbselch_message(), lst1, MAKELPARAM(WORD(i), CD_LBSELCHANGE));
            if (code == LBN_DBLCLK) finish(h, d, hook);
        }
        return TRUE;
    case lst2:
        if (code == LBN_DBLCLK)
            open_dir_item(h, d, int(SendDlgItemMessage(h, lst2, LB_GETCURSEL, 0, 0)));
        return TRUE;
    case cmb1:
        if (code == CBN_SELCHANGE) {
            LRESULT i = SendDlgItemMessage(h, cmb1, CB_GETCURSEL, 0, 0);
            if (i >= 0 && size_t(i) < d.filters.size()) {
                d.pattern = d.filters[size_t(i)].second;
                if (d.pattern.empty()) d.pattern = "*.*";
                list_files(h, d);
                std::string typed = item_text(h, edt1);
                // A file name the user typed survives a change of type; only an empty field or an
                // old pattern is replaced.
                if (typed.empty() || has_wildcards(typed))
                    SetDlgItemText(h, edt1, d.pattern.c_str());
            }
        }
        return TRUE;
    case cmb2:
        if (code == CBN_SELCHANGE) {
            char s[8] = {};
            LRESULT i = SendDlgItemMessage(h, cmb2, CB_GETCURSEL, 0, 0);
            if (i >= 0 && SendDlgItemMessage(h, cmb2, CB_GETLBTEXTLEN, WPARAM(i), 0) < 8) {
                SendDlgItemMessage(h, cmb2, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(s));
                int drive = kestro::ansi::upper(s[0]) - 'A';
                std::string cur;
                if (drive == d.drive) return TRUE;
                // Changing the drive goes to that drive's own current directory, not to its root.
                if (dos::get_current_dir(drive, cur) != 0 ||
                    !enter(h, d, std::string(1, char('A' + drive)) + ":\\" + cur)) {
                    message(h, "Cannot read drive " + std::string(s) + ".",
                            MB_OK | MB_ICONEXCLAMATION);
                    // The drive box already shows the drive that failed; listing the directories
                    // again selects the old one.
                    list_dirs(h, d);
                }
            }
        }
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL run_file(OPENFILENAME* ofn, bool save) {
    // Clears the error of an earlier call, so that whatever is read afterwards belongs to this
    // one.
    set_error(0);
    if (!ofn || !size_ok(ofn->lStructSize, sizeof(OPENFILENAME), kOpenFileName16Size)) {
        set_error(CDERR_STRUCTSIZE);
        return FALSE;
    }
    if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
        set_error(CDERR_NOHOOK);
        return FALSE;
    }
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        set_error(FNERR_BUFFERTOOSMALL);
        return FALSE;
    }
    // hInstance serves two purposes: with OFN_ENABLETEMPLATEHANDLE it is the template's memory,
    // with OFN_ENABLETEMPLATE the module that holds it.
    HGLOBAL tpl = load_template(ofn->Flags & OFN_ENABLETEMPLATEHANDLE, ofn->hInstance,
                                ofn->Flags & OFN_ENABLETEMPLATE, ofn->hInstance,
                                ofn->lpTemplateName, FILEOPENORD);
    if (!tpl) return FALSE;
    // A local is enough, because run returns only after the dialog has ended.
    FileDlg d;
    d.ofn = ofn;
    d.save = save;
    int r = run(tpl, ofn->hwndOwner, file_proc, &d);
    // Both -1 for a dialog that could not be created and 0 for a cancelled one become FALSE.
    return r > 0 ? TRUE : FALSE;
}

} // namespace
} // namespace kestro::cdlg

EXPORT BOOL GetOpenFileName(OPENFILENAME* ofn) {
    return kestro::cdlg::run_file(ofn, false);
}

EXPORT BOOL GetSaveFileName(OPENFILENAME* ofn) {
    return kestro::cdlg::run_file(ofn, true);
}

// Returns 0 when the name was copied, -1 when there is none, and otherwise the size needed with
// the final null, leaving the buffer untouched. "C:\DIR\A.TXT" needs 6; a path ending in a
// separator has no name.
EXPORT int GetFileTitle(LPCSTR file, LPSTR buffer, WORD size) {
    if (!file) return -1;
    const char* name = file;
    for (const char* p = file; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    if (!*name) return -1;
    int need = lstrlen(name) + 1;
    if (!buffer || size < need) return need;
    std::memcpy(buffer, name, size_t(need));
    return 0;
}
