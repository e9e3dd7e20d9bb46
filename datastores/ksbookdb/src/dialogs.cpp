// The logic of the Assign Fields, Select Phone Book and file dialogs.
#include "ksbookdb_dialogs.h"

#include "internal.h"

#include "kernel.h"
#include "user.h"

#include <cstring>
#include <optional>

namespace ksbookdb::dialogs {

namespace {

// A runner that is set replaces the built-in dialog: ASSIGNFIELDDLG and MANAGEPBDLG call it in
// place of run_assign_dialog and run_select_dialog. Null, the initial value, selects the built-in
// one.
AssignFieldRunner g_assign_runner = nullptr;
SelectRunner g_select_runner = nullptr;

// The bit of the required-field mask that marks standard field f, or -1.
int required_bit(int f) {
    // Packs the fields that can be required into consecutive bits: 0 to 3 stay, 10 becomes 4, 11
    // to 16 become 5 to 10, and 35 onward start at 11. Fields 4 to 9 and 17 to 34 have no bit and
    // can't be required.
    if (f <= 3) return f;
    if (f == 10) return 4;
    if (f >= 11 && f <= 16) return f - 6;
    if (f >= 35) return f - 24;
    return -1;
}

} // namespace

void set_assign_field_runner(AssignFieldRunner r) {
    g_assign_runner = r;
}
void set_select_runner(SelectRunner r) {
    g_select_runner = r;
}

// Only stores its arguments; lines() and foreign() have nothing to show until open() has run.
AssignFields::AssignFields(std::string table, std::string map_file, DWORD required)
    : table_(std::move(table)), map_file_(std::move(map_file)), required_(required) {}

// Builds one line per standard field and collects the table's own field names. Any nonzero result
// makes ASSIGNFIELDDLG return before a dialog is shown.
int16_t AssignFields::open() {
    lines_.clear();
    foreign_.clear();
    bool have_map = file_exists(map_file_);
    for (int f = 0; f < PB_NUM_FIELDS; ++f) {
        int bit = required_bit(f);
        // Each line reads mark, name, '=', value, as in "*NAME=VALUE", with '*' for required and a
        // blank otherwise. assign, remove and ok all cut at the first '=', and a line's index is
        // its field number.
        std::string line = (bit >= 0 && (required_ >> bit) & 1) ? "*" : " ";
        line += kFields[size_t(f)].name;
        line += '=';
        if (have_map) {
            // Room for 20 characters and the terminator. A field missing from the map reads as
            // empty, leaving the line ending in '='.
            char value[21] = {};
            GetPrivateProfileString("Read", kFields[size_t(f)].name, "", value, sizeof value,
                                    map_file_.c_str());
            line += value;
        }
        lines_.push_back(line);
    }
    CODE4 code;
    prepare_code(code);
    DATA4* data = D4OPEN(&code, book_base(table_).c_str());
    if (!data) return PB_ERR_OPEN;
    // Fields are numbered from 1 here, so the loop includes n.
    for (int j = 1, n = D4NUM_FIELDS(data); j <= n; ++j)
        foreign_.push_back(F4NAME(D4FIELD_J(data, j)));
    return D4CLOSE(data) < 0 ? PB_ERR_CLOSE : 0;
}

void AssignFields::assign(HWND dialog, size_t line, size_t f) {
    if (line >= lines_.size() || f >= foreign_.size()) return;
    std::string& l = lines_[line];
    // Keeps mark, name and '=' and replaces the rest: "*NAME=OLD" with foreign field "NEW" becomes
    // "*NAME=NEW". One foreign field may be assigned to several lines.
    l = l.substr(0, l.find('=') + 1) + foreign_[f];
    // The caution belongs to the first standard field and appears once per model, however often
    // that field is reassigned.
    if (line == 0 && !warned_) {
        MessageBox(dialog, "Caution: PB_RECID is a unique key", "Assign Field", MB_OK);
        warned_ = true;
    }
}

void AssignFields::remove(size_t line) {
    if (line >= lines_.size()) return;
    std::string& l = lines_[line];
    // The '=' has to stay: a required line that ends in it is what ok recognizes as unassigned.
    l.resize(l.find('=') + 1);
}

namespace {

// The whole file, or nothing when it does not exist.
std::optional<std::string> read_whole(const std::string& path) {
    HFILE f = _lopen(path.c_str(), OF_READ);
    // A missing file must differ from an empty one: for the first restore deletes the map, for the
    // second it writes an empty file.
    if (f == HFILE_ERROR) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        UINT n = _lread(f, buf, sizeof buf);
        if (n == UINT(0xFFFF) || n == 0) break;
        out.append(buf, n);
    }
    _lclose(f);
    return out;
}

// Puts back what a map file held before a failed write.
void restore(const std::string& path, const std::optional<std::string>& before) {
    OFSTRUCT of{};
    if (!before) {
        OpenFile(path.c_str(), &of, OF_DELETE);
        return;
    }
    // Creating the file anew also truncates it, so nothing of the failed write remains behind the
    // old contents.
    HFILE f = _lcreat(path.c_str(), 0);
    if (f == HFILE_ERROR) return;
    if (!before->empty()) _lwrite(f, before->data(), UINT(before->size()));
    _lclose(f);
}

} // namespace

// Returns 0 to keep the dialog open, 1 when the map is saved and PB_ERR_WRITE when it isn't. All
// required lines are checked before the first write, so a refusal leaves the file untouched.
int16_t AssignFields::ok(HWND dialog) {
    for (const std::string& l : lines_)
        if (l[0] == '*' && l.back() == '=') {
            MessageBox(dialog, "You need to make assignments to all required fields",
                       "Assign Field", MB_OK);
            return 0;
        }
    // A write that fails half way leaves the map as it was.
    const std::optional<std::string> before = read_whole(map_file_);
    for (const std::string& l : lines_) {
        size_t eq = l.find('=');
        // Position 0 is the mark, so the key starts at 1: in " NAME=FIRST" eq is 5, the key is
        // "NAME" and the value "FIRST". An unassigned field is written with an empty value, which
        // replaces an older one.
        std::string key = l.substr(1, eq - 1), value = l.substr(eq + 1);
        if (!WritePrivateProfileString("Read", key.c_str(), value.c_str(), map_file_.c_str())) {
            restore(map_file_, before);
            return PB_ERR_WRITE;
        }
    }
    // Comes after the last write, so that maps read before this change are not used any longer.
    lib().maps.forget();
    return 1;
}

// With "HOME" both current and selected, OK, Link and Copy are on but remove is off; with "WORK"
// selected all four are on. A null or empty selection turns all four off, and a null current book
// forbids nothing.
SelectButtons select_buttons(LPCSTR current, LPCSTR selected) {
    SelectButtons b;
    bool any = selected && selected[0];
    b.ok = b.link = b.copy = any;
    b.remove = any && (!current || std::strcmp(current, selected) != 0);
    return b;
}

std::string book_type_text(LPCSTR table) {
    return ISOURPHONEBOOK(table) ? "Kestro" : "Foreign";
}

bool delete_book(HWND owner, LPCSTR name) {
    // Proves that the name exists and holds the book while the question is on screen.
    if (!name || SELECTPBMAP(name) != PBMAP_OK) return false;
    char question[256];
    wsprintf(question, text(111).c_str(), name);
    int answer = MessageBox(owner, question, text(200).c_str(), MB_YESNO);
    // Given back on either answer; the dialog's own hold must be gone before REMOVEPBMAP is tried.
    FREEPBMAP(name);
    if (answer != IDYES) return false;
    // Looked up while the name still exists, and copied, because the file is deleted after the
    // mapping is gone.
    std::string path = GETPBFILENAME(name);
    // The name goes first: a book still held elsewhere keeps its file.
    if (REMOVEPBMAP(name) != PBMAP_OK) {
        MessageBox(owner, text(503).c_str(), nullptr, MB_OK);
        return false;
    }
    // The file goes only if no other name maps to it; its MDX companion is deleted with it.
    if (GETFILENAMEMAPPING(0, path.c_str())[0] == 0) {
        OFSTRUCT of{};
        OpenFile(path.c_str(), &of, OF_DELETE);
        OpenFile(replace_dbf_letters(path, "MDX").c_str(), &of, OF_DELETE);
    }
    return true;
}

namespace {

// created tells whether the target was made (and so may be removed again on failure).
bool copy_file(const std::string& from, const std::string& to, bool& created) {
    created = false;
    HFILE in = _lopen(from.c_str(), OF_READ);
    if (in == HFILE_ERROR) return false;
    HFILE out = _lcreat(to.c_str(), 0);
    if (out == HFILE_ERROR) {
        _lclose(in);
        return false;
    }
    // True from here on even for a target that was there before, since _lcreat has already emptied
    // it.
    created = true;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16384);
    char* buf = static_cast<char*>(block ? GlobalLock(block) : nullptr);
    bool ok = buf != nullptr;
    while (ok) {
        UINT n = _lread(in, buf, 16384);
        if (n == UINT(0xFFFF)) {
            ok = false;
            break;
        }
        if (n && _lwrite(out, buf, n) != n) ok = false;
        // A short read marks the end: 40000 bytes arrive as 16384, 16384 and 7232. A file of
        // exactly 32768 bytes ends with a third read of 0.
        if (n < 16384) break;
    }
    if (block) {
        GlobalUnlock(block);
        GlobalFree(block);
    }
    _lclose(in);
    // Closing can still report a failed write, so it counts towards the result.
    if (_lclose(out) == HFILE_ERROR) ok = false;
    return ok;
}

} // namespace

bool copy_book(HWND owner, LPCSTR source_name, LPCSTR target_name, LPCSTR target_path) {
    if (!source_name || !target_name || !target_path) return false;
    std::string source = GETPBFILENAME(source_name);
    // Creating the target would empty the source if both were the same file. Case is ignored
    // because the dialog delivers its path in lower case.
    if (lstrcmpi(source.c_str(), target_path) == 0) {
        MessageBox(owner, text(504).c_str(), nullptr, MB_OK);
        return false;
    }
    // Must be asked before the copy creates the file; it decides below whether a refused name may
    // delete the target.
    const bool existed = file_exists(target_path);
    bool created = false;
    if (!copy_file(source, target_path, created)) {
        // No half-copied table is left to be taken for a book.
        OFSTRUCT of{};
        if (created) OpenFile(target_path, &of, OF_DELETE);
        MessageBeep(0);
        MessageBox(owner, text(505).c_str(), nullptr, MB_OK);
        return false;
    }
    if (ADDPBMAP(target_name, target_path, 1) != PBMAP_OK) {
        // A copy that no name reaches is not kept.
        OFSTRUCT of{};
        if (!existed) OpenFile(target_path, &of, OF_DELETE);
        MessageBox(owner, text(300).c_str(), nullptr, MB_OK);
        return false;
    }
    return true;
}

std::string default_extension(const std::string& start_file) {
    std::string base = cut_extension(start_file, ExtRule::FirstDotOfName);
    // Takes the dot and up to three characters: "C:\KS\BOOK.DBF" gives ".DBF", "*.dbf" gives
    // ".dbf", and a name without a dot gives an empty string.
    return start_file.substr(base.size(), 4);
}

FileOk file_dialog_ok(HWND owner, int mode, const std::string& name, std::string& file,
                      const std::string& default_ext) {
    // A name typed without an extension gets the default one, so "friends" is looked for as
    // "friends.dbf". An extension with wildcards is not appended, as it can't be part of a real
    // file name.
    if (cut_extension(file, ExtRule::FirstDotOfName) == file &&
        default_ext.find_first_of("*?") == std::string::npos)
        file += default_ext;
    const bool exists = file_exists(file);
    if (mode == 1 && !exists) {
        MessageBox(owner, text(517).c_str(), nullptr, MB_OK);
        return FileOk::StayOpen;
    }
    // A name already taken is refused before any file is made for it.
    if (mode == 2 && NAMEEXISTSINPBMAP(name.c_str())) {
        MessageBox(owner, text(516).c_str(), nullptr, MB_OK);
        return FileOk::StayOnName;
    }
    OFSTRUCT of{};
    std::string full = file;
    // OF_PARSE only fills in the full path and opens nothing, so it works for a file that doesn't
    // exist yet. If parsing fails, the text is used as typed.
    if (OpenFile(file.c_str(), &of, OF_PARSE) != HFILE_ERROR) full = of.szPathName;
    if (mode == 2) {
        // An existing file is added as it stands. Only a file made here is deleted again if the
        // name can't be added.
        const bool create = !exists;
        if (create && CREATEPHONEBOOK(file.c_str()) != PB_OK) {
            MessageBox(owner, text(301).c_str(), nullptr, MB_OK);
            return FileOk::StayOpen;
        }
        const int16_t added = ADDPBMAP(name.c_str(), full.c_str(), 0);
        if (added != PBMAP_OK) {
            if (create) {
                OpenFile(full.c_str(), &of, OF_DELETE);
                OpenFile(replace_dbf_letters(full, "MDX").c_str(), &of, OF_DELETE);
            }
            MessageBox(owner, text(added == PBMAP_EXISTS ? 516 : 300).c_str(), nullptr, MB_OK);
            return FileOk::StayOnName;
        }
    }
    for (auto& c : full)
        c = kestro::ansi::lower(c);
    // Hands the full lower-case path back to file_ok. In modes 1 and 3 nothing has been mapped or
    // copied yet; on_link and on_copy do that after the dialog closes.
    file = full;
    return FileOk::Done;
}

bool slot_view(int slot, SlotView& out) {
    auto& d = lib().dialogs;
    if (slot < 0 || size_t(slot) >= d.size()) return false;
    DialogSlot& s = d[size_t(slot)];
    // The view gets the address of the slot's window field, so it must not be used after
    // lib().dialogs has grown or shrunk.
    out = {&s.window, s.flags, s.current, s.selected, s.caption};
    return true;
}

} // namespace ksbookdb::dialogs

using namespace ksbookdb;
using namespace ksbookdb::dialogs;

EXPORT int16_t ASSIGNFIELDDLG(HWND owner, LPCSTR table, DWORD required, int16_t skip) {
    if (!table) return PB_ERR_INVALID_PARAMETERS;
    std::string map_file = field_map_file(table);
    // A nonzero skip avoids the dialog when there is nothing to ask: a map already exists, or the
    // table is one of our own books.
    if (skip && (file_exists(map_file) || ISOURPHONEBOOK(table))) return 0;
    AssignFields model(table, map_file, required);
    if (int16_t r = model.open()) return r;
    // Without a dialog to show, nothing is assigned: as if cancelled.
    return g_assign_runner ? g_assign_runner(owner, model) : run_assign_dialog(owner, model);
}

EXPORT int16_t MANAGEPBDLG(HWND owner, LPCSTR caption, LPSTR name, uint16_t flags) {
    bool manage = flags & PBDLG_MANAGE;
    // Outside manage mode the choice is returned through name, so without it the dialog would have
    // no purpose.
    if (!name && !manage) return 0;
    auto& slots = lib().dialogs;
    if (slots.size() >= size_t(PBDLG_SLOTS)) return -1;
    DialogSlot s;
    s.flags = flags;
    lstrcpyn(s.current, name ? name : "", sizeof s.current);
    std::string title = caption ? std::string(caption) : text(manage ? 603 : 604);
    lstrcpyn(s.caption, title.c_str(), sizeof s.caption);
    // The index can change when another dialog's slot is erased, so this number is what identifies
    // the slot afterwards.
    s.id = lib().next_dialog_id++;
    slots.push_back(s);
    int index = int(slots.size()) - 1;
    std::string current = s.current;
    // Only a hold that was taken is given back: a missing name must not release another's.
    slots.back().held = SELECTPBMAP(current.c_str()) == PBMAP_OK;
    int16_t result =
        g_select_runner ? g_select_runner(owner, index) : run_select_dialog(owner, index);
    // Other programs' dialogs may have come and gone meanwhile: find ours again.
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].id == s.id) {
            if (slots[i].held) FREEPBMAP(current.c_str());
            // The caller's buffer must hold 41 bytes. It is left unchanged on Cancel and in manage
            // mode.
            if (result == IDOK && name && !manage) lstrcpyn(name, slots[i].selected, 41);
            slots.erase(slots.begin() + long(i));
            break;
        }
    // Runs after Cancel as well, because Add, Link, Delete and Copy take effect at once and not
    // only on OK.
    write_names();
    return result;
}
