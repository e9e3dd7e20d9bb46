// DlgDirList and friends: directory listings in list and combo boxes of a dialog.
#include "../controls/ctl.h"
#include "kernel.h"

#include <cctype>
#include <cstring>

namespace {

// Splits "DIR\*.TXT" into the directory part and the pattern; a bare directory lists "*.*".
void split(const std::string& spec, std::string& dir, std::string& pattern) {
    // The separator stays with the directory part: "C:\FIX\*.TXT" gives "C:\FIX\" and "*.TXT", and
    // "C:*.TXT" gives "C:" and "*.TXT".
    size_t cut = spec.find_last_of("\\:/");
    dir = cut == std::string::npos ? "" : spec.substr(0, cut + 1);
    pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
    if (pattern.empty()) pattern = "*.*";
}

bool has_wildcards(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// The box and the post are given the bare pattern, so the directory must be made current before
// the list is filled. A FALSE return does not undo the steps before it. The pattern is written
// back into spec only if it fits in the old length, since the size of the caller's buffer is not
// known; an empty spec stays empty.
int fill(HWND dlg, LPSTR spec, int list_id, int static_id, UINT type, bool combo) {
    namespace dos = kestro::dos;
    std::string s = spec && *spec ? spec : "*.*";
    std::string dir, pattern;
    split(s, dir, pattern);
    // A spec naming a directory lists it.
    if (!has_wildcards(pattern)) {
        std::vector<dos::DirEntry> e;
        // "SUB" matches one entry with the directory bit, so it becomes dir "SUB" and pattern
        // "*.*". A plain file name such as "A.TXT" lacks the bit and stays a pattern.
        if (dos::find_files(s, 0x10, e) == 0 && e.size() == 1 && (e[0].attrib & 0x10)) {
            dir = s;
            pattern = "*.*";
        }
    }
    // The directory of the path pattern becomes the current one, as the list shows it.
    if (!dir.empty()) {
        std::string d = dir;
        if (d.size() >= 2 && d[1] == ':') {
            int drive = std::toupper(static_cast<unsigned char>(d[0])) - 'A';
            std::string probe;
            // Asking for the drive's current directory is the probe that the drive can be used,
            // made before switching to it. "C:" gives drive 2.
            if (drive < 0 || drive > 25 || dos::get_current_dir(drive, probe) != 0) return FALSE;
            if (!dos::set_current_drive(drive)) return FALSE;
            d = d.substr(2);
        }
        // "\FIX\" loses its last separator, but a lone "\" is kept because it is the root. A spec
        // of "C:" leaves d empty here, so the drive keeps its own current directory.
        if (d.size() > 1 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
        if (!d.empty() && dos::set_current_dir(d) != 0) return FALSE;
    }
    if (list_id) {
        HWND box = GetDlgItem(dlg, list_id);
        if (!box) return FALSE;
        if (type & DDL_POSTMSGS) {
            // The list is filled when the posted messages are handled; a pattern that cannot
            // be listed fails now, with the list left alone.
            std::vector<dos::DirEntry> e;
            if (dos::find_files(pattern, uint8_t(type & 0x37), e) != 0) return FALSE;
            HWND list = combo ? kestro::ctl::combo_list(box) : box;
            if (!list ||
                !PostMessage(box, combo ? UINT(CB_RESETCONTENT) : UINT(LB_RESETCONTENT), 0, 0) ||
                !kestro::ctl::post_dir(list, type, pattern))
                return FALSE;
        } else {
            SendMessage(box, combo ? UINT(CB_RESETCONTENT) : UINT(LB_RESETCONTENT), 0, 0);
            // An error from the box does not fail the call by itself: the pattern is searched once
            // more without attributes, and FALSE is returned if that search fails too.
            if (SendMessage(box, combo ? UINT(CB_DIR) : UINT(LB_DIR), WPARAM(type & ~DDL_POSTMSGS),
                            reinterpret_cast<LPARAM>(pattern.c_str())) == LB_ERR) {
                std::vector<dos::DirEntry> e;
                if (dos::find_files(pattern, 0, e) != 0) return FALSE;
            }
        }
    }
    if (static_id) {
        std::string shown =
            std::string(1, char('A' + dos::current_drive())) + ":\\" + dos::current_dir();
        SetDlgItemText(dlg, static_id, shown.c_str());
    }
    // The spec is left holding the pattern alone.
    if (spec && pattern.size() <= std::strlen(spec))
        std::memmove(spec, pattern.c_str(), pattern.size() + 1);
    return TRUE;
}

// TRUE means a directory or drive, FALSE a file, but FALSE also covers failure, where out is left
// as it was. There is no length argument, so out must have room for the name, one added character
// and the null.
BOOL select(HWND dlg, LPSTR out, int id, bool combo) {
    HWND box = GetDlgItem(dlg, id);
    if (!box || !out) return FALSE;
    LRESULT i = SendMessage(box, combo ? UINT(CB_GETCURSEL) : UINT(LB_GETCURSEL), 0, 0);
    if (i < 0) return FALSE;
    char text[256] = {};
    LRESULT n = SendMessage(box, combo ? UINT(CB_GETLBTEXTLEN) : UINT(LB_GETTEXTLEN), WPARAM(i), 0);
    // The length excludes the null, so a text of 256 characters is already too long for the
    // buffer.
    if (n < 0 || n >= LRESULT(sizeof text)) return FALSE;
    SendMessage(box, combo ? UINT(CB_GETLBTEXT) : UINT(LB_GETTEXT), WPARAM(i),
                reinterpret_cast<LPARAM>(text));
    std::string t = text;
    BOOL is_dir = FALSE;
    // "[SUB]" becomes "SUB\" and the drive form "[-c-]" becomes "c:".
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
        is_dir = TRUE;
        t = t.substr(1, t.size() - 2);
        if (t.size() == 3 && t[0] == '-' && t[2] == '-')
            t = std::string(1, t[1]) + ":";
        else
            t += "\\";
    } else if (t.find('.') == std::string::npos) {
        // A name without an extension gets a final dot: "README" becomes "README.".
        t += ".";
    }
    std::strcpy(out, t.c_str());
    return is_dir;
}

} // namespace

// The exports differ in the combo flag alone, which selects CB_ or LB_ messages.
EXPORT int DlgDirList(HWND dlg, LPSTR spec, int list_id, int static_id, UINT type) {
    return fill(dlg, spec, list_id, static_id, type, false);
}

EXPORT int DlgDirListComboBox(HWND dlg, LPSTR spec, int id, int static_id, UINT type) {
    return fill(dlg, spec, id, static_id, type, true);
}

EXPORT BOOL DlgDirSelect(HWND dlg, LPSTR out, int id) {
    return select(dlg, out, id, false);
}

EXPORT BOOL DlgDirSelectComboBox(HWND dlg, LPSTR out, int id) {
    return select(dlg, out, id, true);
}
