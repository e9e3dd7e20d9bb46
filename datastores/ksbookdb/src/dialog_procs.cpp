// The dialog procedures of Assign Fields, Select Phone Book and the Link/Add/Copy file dialog.
#include "dialog_ids.h"
#include "internal.h"
#include "ksbookdb_dialogs.h"

#include "ctl3d.h"
#include "kernel.h"
#include "kshelp.h"
#include "user.h"

#include <cstring>
#include <map>

namespace ksbookdb::dialogs {

namespace {

// Property name under which open_help keeps a help context number on the dialog window. close_help
// has to remove it by the same name while the window still exists, so both are tied to
// WM_INITDIALOG and WM_DESTROY.
constexpr const char kHelpProperty[] = "KSCOMM_HELP_PROPERTY";

LRESULT item(HWND dlg, int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    return SendDlgItemMessage(dlg, id, msg, wp, lp);
}
LPARAM str(const char* s) {
    return reinterpret_cast<LPARAM>(s);
}
// The buffer holds max characters plus the terminator; resizing to the returned count drops the
// unused rest, so an empty control gives an empty string.
std::string item_text(HWND dlg, int id, int max) {
    std::string buf(size_t(max) + 1, '\0');
    int n = GetDlgItemText(dlg, id, buf.data(), max + 1);
    buf.resize(size_t(std::max(0, n)));
    return buf;
}
// Asks for the length first, so the buffer fits an entry of whatever size. An index the list box
// rejects gives an empty string, which callers can't tell from an empty entry.
std::string list_text(HWND dlg, int id, int index) {
    LRESULT n = item(dlg, id, LB_GETTEXTLEN, WPARAM(index));
    if (n == LB_ERR) return {};
    std::string buf(size_t(n) + 1, '\0');
    item(dlg, id, LB_GETTEXT, WPARAM(index), str(buf.data()));
    buf.resize(size_t(n));
    return buf;
}
int cursel(HWND dlg, int id) {
    return int(item(dlg, id, LB_GETCURSEL));
}

// Has to be matched by exactly one close_help, which takes the property off and then unregisters
// in the reverse order.
void open_help(HWND dlg, WORD context) {
    REGISTERHELP();
    SetProp(dlg, kHelpProperty, context);
}
void close_help(HWND dlg) {
    RemoveProp(dlg, kHelpProperty);
    UNREGISTERHELP();
}

HINSTANCE resources() {
    return lib().instance;
}

// Balanced by end_3d in WM_DESTROY; both must pass the same instance handle, which is why each
// takes it from resources().
void take_3d(HWND dlg) {
    Ctl3dRegister(resources());
    Ctl3dSubclassDlg(dlg, CTL3D_ALL);
}
void end_3d() {
    Ctl3dUnregister(resources());
}

// ---- Assign Fields ----

std::map<HWND, AssignFields*>& assign_models() {
    // Links a window to the model its messages work on. The map doesn't own the models:
    // run_assign_dialog's caller does, and the entry is erased in WM_DESTROY before that modal
    // call returns.
    static std::map<HWND, AssignFields*> m;
    return m;
}

// A list box has no message to change an entry's text, so the entry is deleted and put back at the
// same index. This also works for the last one: with 10 entries, deleting index 9 leaves 9, and
// inserting at 9 appends. Deleting drops the highlight, hence the final LB_SETCURSEL.
void replace_line(HWND dlg, int line, const std::string& text) {
    item(dlg, IDC_AF_STANDARD, LB_DELETESTRING, WPARAM(line));
    item(dlg, IDC_AF_STANDARD, LB_INSERTSTRING, WPARAM(line), str(text.c_str()));
    item(dlg, IDC_AF_STANDARD, LB_SETCURSEL, WPARAM(line));
}

void assign_selected(HWND dlg, AssignFields& m) {
    const int line = cursel(dlg, IDC_AF_STANDARD), f = cursel(dlg, IDC_AF_FOREIGN);
    // LB_GETCURSEL answers with a negative value when nothing is highlighted, which must not reach
    // the size_t casts below.
    if (line < 0 || f < 0) return;
    m.assign(dlg, size_t(line), size_t(f));
    replace_line(dlg, line, m.lines()[size_t(line)]);
    SetDlgItemText(dlg, IDC_AF_WARNED, m.warned() ? "1" : "0");
}

// ---- Select Phone Book ----

DialogSlot* slot_of(HWND dlg) {
    // Matches only while the dialog is up: WM_INITDIALOG stores the window as its last step and
    // WM_DESTROY clears it. The pointer leads into lib().dialogs, which MANAGEPBDLG grows and
    // shrinks, so don't keep it across anything that can run another dialog.
    for (auto& s : lib().dialogs)
        if (s.window == dlg) return &s;
    return nullptr;
}

void set_buttons(HWND dlg, const DialogSlot& s) {
    // The Add state isn't decided by select_buttons; it keeps whatever SelectButtons starts with.
    const SelectButtons b = select_buttons(s.current, s.selected);
    EnableWindow(GetDlgItem(dlg, IDOK), b.ok);
    EnableWindow(GetDlgItem(dlg, IDC_SEL_LINK), b.link);
    EnableWindow(GetDlgItem(dlg, IDC_SEL_DELETE), b.remove);
    EnableWindow(GetDlgItem(dlg, IDC_SEL_COPY), b.copy);
    EnableWindow(GetDlgItem(dlg, IDC_SEL_ADD), b.add);
}

// Texts 100, 201 and 204 for the selected book.
void show_selected(HWND dlg, const DialogSlot& s) {
    SetDlgItemText(dlg, IDC_SEL_SELECTED, s.selected);
    // With no selection, or a name without a file, the path is empty. The type is then left blank
    // too, instead of asking book_type_text about an empty path.
    LPCSTR path = s.selected[0] ? GETPBFILENAME(s.selected) : "";
    SetDlgItemText(dlg, IDC_SEL_FILE, path);
    SetDlgItemText(dlg, IDC_SEL_TYPE, path[0] ? book_type_text(path).c_str() : "");
}

// Rebuilds the list from the library's names and then restores the highlight from the slot,
// because LB_RESETCONTENT loses it. Anything that may have changed the names ends here: Link, Add,
// Delete, Copy and PBMAP_CHANGE_MESSAGE.
void fill_books(HWND dlg, DialogSlot& s) {
    item(dlg, IDC_SEL_LIST, LB_RESETCONTENT);
    const Library& l = lib();
    for (int i = 0; i < l.name_count; ++i)
        item(dlg, IDC_SEL_LIST, LB_ADDSTRING, 0, str(l.names[size_t(i)].name));
    // An empty selection falls back to the current book; a selection already made survives the
    // refill.
    if (!s.selected[0]) lstrcpyn(s.selected, s.current, sizeof s.selected);
    if (s.selected[0]) {
        const int n = int(item(dlg, IDC_SEL_LIST, LB_GETCOUNT));
        // Searches the list box itself, since its order need not be that of the library's names.
        // The comparison is case-sensitive, and if nothing matches there is no highlight while
        // s.selected keeps its text.
        for (int i = 0; i < n; ++i)
            if (list_text(dlg, IDC_SEL_LIST, i) == s.selected) {
                item(dlg, IDC_SEL_LIST, LB_SETCURSEL, WPARAM(i));
                break;
            }
    }
    show_selected(dlg, s);
    set_buttons(dlg, s);
}

// The opposite direction of fill_books: the highlight decides s.selected. Without a highlight the
// name becomes empty, which blanks the texts and disables the buttons that need a book.
void take_highlight(HWND dlg, DialogSlot& s) {
    const int i = cursel(dlg, IDC_SEL_LIST);
    const std::string name = i >= 0 ? list_text(dlg, IDC_SEL_LIST, i) : std::string();
    lstrcpyn(s.selected, name.c_str(), sizeof s.selected);
    show_selected(dlg, s);
    set_buttons(dlg, s);
}

// Gives the file dialog its starting point: the selected book's own path, so that its directory is
// listed, or "*.dbf" in the current directory when there is none.
std::string start_file(const DialogSlot& s) {
    LPCSTR path = s.selected[0] ? GETPBFILENAME(s.selected) : "";
    return path[0] ? std::string(path) : std::string("*.dbf");
}

// The slot's fields may move while a nested dialog runs: each step looks it up again by window.
void on_link(HWND dlg) {
    DialogSlot* s = slot_of(dlg);
    if (!s || !s->selected[0]) return;
    // These sizes are the contract with run_file_dialog: 40 characters of name and 79 of path,
    // each plus a terminator. file_ok copies with the same limits.
    char name[41], file[80] = {};
    lstrcpyn(name, s->selected, sizeof name);
    if (run_file_dialog(dlg, 1, name, file, nullptr, nullptr, start_file(*s)) != IDOK) return;
    s = slot_of(dlg);
    if (!s) return;
    // Copied out of the slot because the calls below may move or remove the slot while the name is
    // still needed.
    const std::string current = s->current;
    // The dialog's own hold on the current book is let go while ADDPBMAP changes the mapping, and
    // is taken again below whether or not linking succeeded.
    if (s->held) FREEPBMAP(current.c_str());
    const int16_t linked = ADDPBMAP(name, file, 1);
    s = slot_of(dlg);
    if (!s) return;
    // The flag must follow the real outcome, because MANAGEPBDLG releases the book at the end only
    // if held is true.
    s->held = SELECTPBMAP(current.c_str()) == PBMAP_OK;
    if (linked != PBMAP_OK) MessageBox(dlg, text(300).c_str(), nullptr, MB_OK);
    fill_books(dlg, *s);
}

void on_add(HWND dlg) {
    DialogSlot* s = slot_of(dlg);
    if (!s) return;
    char name[41] = {}, file[80] = {};
    // The result and both buffers go unused: in mode 2 file_dialog_ok has already made the book
    // and added its name before the dialog closes. The buffers are still needed, since file_ok
    // won't finish with null pointers.
    run_file_dialog(dlg, 2, name, file, nullptr, nullptr, start_file(*s));
    if ((s = slot_of(dlg))) fill_books(dlg, *s);
}

void on_delete(HWND dlg) {
    DialogSlot* s = slot_of(dlg);
    // The current book can't be deleted here even if a command arrives while the button is
    // disabled.
    if (!s || !s->selected[0] || std::strcmp(s->selected, s->current) == 0) return;
    const std::string name = s->selected;
    if (!delete_book(dlg, name.c_str()) || !(s = slot_of(dlg))) return;
    // Clearing the selection makes fill_books fall back to the current book. take_highlight then
    // reads back what is really highlighted, so a current book that isn't in the list leaves the
    // selection empty.
    s->selected[0] = 0;
    fill_books(dlg, *s);
    take_highlight(dlg, *s);
}

void on_copy(HWND dlg) {
    DialogSlot* s = slot_of(dlg);
    if (!s || !s->selected[0]) return;
    const std::string source = s->selected;
    // Holds the source book while the user picks a target. The hold is given back on OK and on
    // Cancel alike, before copy_book runs.
    if (SELECTPBMAP(source.c_str()) != PBMAP_OK) return;
    const std::string source_file = GETPBFILENAME(source.c_str());
    char target[41] = {}, file[80] = {};
    const int16_t r =
        run_file_dialog(dlg, 3, target, file, source.c_str(), source_file.c_str(), "*.dbf");
    FREEPBMAP(source.c_str());
    if (r != IDOK) return;
    if (copy_book(dlg, source.c_str(), target, file) && (s = slot_of(dlg))) fill_books(dlg, *s);
}

// ---- the file dialog ----

struct FileDialogState {
    // 1 links a name to an existing file, 2 adds a book and creates its file if needed, 3 asks for
    // the target of a copy.
    int mode = 0;
    // name and file point to the caller's buffers of 41 and 80 bytes, which file_ok writes only
    // when the dialog ends with OK.
    char* name = nullptr;
    char* file = nullptr;
    LPCSTR source_name = nullptr;
    LPCSTR source_file = nullptr;
    // pattern has two lives: run_file_dialog puts the whole starting path in it, and from the
    // first successful fill_lists on it holds just a wildcard file name such as "*.dbf".
    std::string pattern, ext, start_name;
};
// Each open file dialog's state, kept by the caller of run_file_dialog.
std::map<HWND, FileDialogState*>& file_states() {
    static std::map<HWND, FileDialogState*> m;
    return m;
}
// A window without an entry gets a shared placeholder instead of a crash. Its name and file are
// null, which file_ok checks before it writes a result.
FileDialogState& state(HWND dlg) {
    static FileDialogState none;
    auto it = file_states().find(dlg);
    return it == file_states().end() ? none : *it->second;
}

// Cuts after the last backslash or colon: "C:\KS\*.dbf" gives "*.dbf" and "A:X.DBF" gives "X.DBF".
// A path that ends in a separator gives an empty string.
std::string name_part(const std::string& path) {
    const size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
std::string lower(std::string s) {
    for (auto& c : s)
        c = kestro::ansi::lower(c);
    return s;
}
bool wild(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// Fills both lists from a path pattern; the pattern's file-name part becomes the current one.
bool fill_lists(HWND dlg, const std::string& path_pattern) {
    // DlgDirList needs a writable buffer: it strips drive and directory from the text and leaves
    // the file-name part.
    char buf[128];
    lstrcpyn(buf, path_pattern.c_str(), sizeof buf);
    // Success also makes the listed directory the current one, so the plain "*.*" below lists the
    // subdirectories of that same place.
    if (!DlgDirList(dlg, buf, IDC_FD_FILES, IDC_FD_DIR, 0)) return false;
    char dirs[] = "*.*";
    DlgDirList(dlg, dirs, IDC_FD_DIRS, 0, DDL_DIRECTORY | DDL_DRIVES | DDL_EXCLUSIVE);
    state(dlg).pattern = name_part(buf).substr(0, 79);
    // A name without wildcards would list one file at most, so it is widened to the default
    // extension: with ext ".dbf" the pattern becomes "*.dbf".
    if (state(dlg).pattern.empty() || !wild(state(dlg).pattern))
        state(dlg).pattern = "*" + state(dlg).ext;
    SetDlgItemText(dlg, IDC_FD_FILE, lower(state(dlg).pattern).c_str());
    // EM_SETSEL takes start and end packed into lParam here; 0 to 0x7FFF selects the whole text,
    // so typing replaces it.
    item(dlg, IDC_FD_FILE, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
    return true;
}

// OK needs both a book name and a file. This runs on each EN_CHANGE of either field and once at
// the end of file_init.
void set_ok(HWND dlg) {
    const bool both = GetWindowTextLength(GetDlgItem(dlg, IDC_FD_NAME)) > 0 &&
                      GetWindowTextLength(GetDlgItem(dlg, IDC_FD_FILE)) > 0;
    EnableWindow(GetDlgItem(dlg, IDOK), both);
}

bool is_directory(const std::string& path) {
    std::vector<kestro::dos::DirEntry> e;
    std::string p = path;
    // A directory search doesn't match a name with a trailing backslash, so "C:\KS\" is looked up
    // as "C:\KS". The limit of 3 keeps a root such as "C:\" whole.
    while (p.size() > 3 && p.back() == '\\')
        p.pop_back();
    // Searching with attribute 0x10 returns ordinary files as well as directories, so the found
    // entry's own attribute has to be tested too.
    return kestro::dos::find_files(p, 0x10, e) == 0 && e.size() == 1 && (e[0].attrib & 0x10);
}

void select_file_field(HWND dlg) {
    SetFocus(GetDlgItem(dlg, IDC_FD_FILE));
    item(dlg, IDC_FD_FILE, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
}

// OK means one of two things. Text that names a place (a wildcard, a trailing backslash, a
// directory) only refills the lists and leaves the dialog open. Anything else goes to
// file_dialog_ok, and just its Done result stores the answer and closes.
void file_ok(HWND dlg) {
    const std::string name = item_text(dlg, IDC_FD_NAME, 40);
    std::string typed = item_text(dlg, IDC_FD_FILE, 79);
    if (typed.empty()) return;
    // Enter in the directory list also arrives as IDOK; the focus shows that the highlighted
    // directory is meant, not the text in the file field.
    const bool on_dirs = GetFocus() == GetDlgItem(dlg, IDC_FD_DIRS);
    if (on_dirs || typed.back() == '\\' || wild(typed)) {
        if (on_dirs) {
            char dir[128] = {};
            if (DlgDirSelect(dlg, dir, IDC_FD_DIRS)) typed = dir;
            // A separator is added only where needed: "KS" becomes "KS\", while "KS\" and the
            // drive "A:" stay as they are. With pattern "*.dbf" the result is "KS\*.dbf" or
            // "A:*.dbf".
            if (!typed.empty() && typed.back() != '\\' && typed.back() != ':') typed += '\\';
            typed += state(dlg).pattern;
        } else if (typed.back() == '\\') {
            typed += state(dlg).pattern;
        }
        if (!fill_lists(dlg, typed)) {
            MessageBeep(0);
            select_file_field(dlg);
        }
        return;
    }
    // A directory is a place to go before anything is made or linked.
    if (is_directory(typed)) {
        if (!typed.empty() && typed.back() != '\\') typed += '\\';
        if (!fill_lists(dlg, typed + state(dlg).pattern)) MessageBeep(0);
        return;
    }
    // typed is passed by reference and comes back from Done as the full path in lower case, which
    // is what the caller then receives.
    switch (file_dialog_ok(dlg, state(dlg).mode, name, typed, state(dlg).ext)) {
    case FileOk::StayOpen:
        select_file_field(dlg);
        return;
    case FileOk::StayOnName:
        SetFocus(GetDlgItem(dlg, IDC_FD_NAME));
        return;
    case FileOk::Done:
        break;
    }
    FileDialogState& st = state(dlg);
    if (!st.name || !st.file) return;
    lstrcpyn(st.name, name.c_str(), 41);
    lstrcpyn(st.file, typed.c_str(), 80);
    EndDialog(dlg, IDOK);
}

void file_init(HWND dlg) {
    // Help contexts indexed by mode; index 0 belongs to no mode and only keeps the others in step.
    static const WORD contexts[] = {0, 5215, 5225, 5220};
    open_help(dlg, contexts[state(dlg).mode]);
    item(dlg, IDC_FD_NAME, EM_LIMITTEXT, 40);
    item(dlg, IDC_FD_FILE, EM_LIMITTEXT, 79);
    if (state(dlg).mode == 2) {
        SetDlgItemText(dlg, IDC_FD_NAME, text(900).c_str());
        SetWindowText(dlg, text(600).c_str());
    } else {
        // Link shows the name of the book being relinked; Copy shows the empty target name its
        // caller passed in.
        SetDlgItemText(dlg, IDC_FD_NAME, state(dlg).name);
    }
    if (state(dlg).mode == 3) {
        SetDlgItemText(dlg, IDC_FD_SOURCE, state(dlg).source_name);
        SetDlgItemText(dlg, IDC_FD_SOURCE_FILE, state(dlg).source_file);
    }
    // Must be read before fill_lists, which overwrites pattern. ext also has to be set before that
    // call, because fill_lists builds its fallback pattern from it.
    std::string start = state(dlg).pattern;
    state(dlg).ext = default_extension(start);
    // 12 characters are a full 8.3 file name: eight, the dot and three.
    state(dlg).start_name = name_part(start).substr(0, 12);
    // Turns a file into a listing of its directory: "C:\KS\BOOK.DBF" becomes "C:\KS\*.DBF".
    if (!wild(start))
        start = start.substr(0, start.size() - name_part(start).size()) + "*" + state(dlg).ext;
    // If the starting directory can't be listed, the current one is shown instead.
    if (!fill_lists(dlg, start)) fill_lists(dlg, "*.*");
    if (state(dlg).mode == 3) {
        // Starting at -1 searches the whole list from the top, ignoring case. Without a match the
        // field keeps the pattern that fill_lists put there.
        const LRESULT i = item(dlg, IDC_FD_FILES, LB_FINDSTRINGEXACT, WPARAM(-1),
                               str(state(dlg).start_name.c_str()));
        if (i != LB_ERR) {
            item(dlg, IDC_FD_FILES, LB_SETCURSEL, WPARAM(i));
            SetDlgItemText(dlg, IDC_FD_FILE, state(dlg).start_name.c_str());
        }
    }
    set_ok(dlg);
    select_file_field(dlg);
}

} // namespace

// Returns what EndDialog was given: 1 after a saved map, an error code if saving failed, or
// PB_USER_ABORTED.
int16_t run_assign_dialog(HWND owner, AssignFields& model) {
    return int16_t(DialogBoxParam(resources(), "ASSIGNFIELD", owner, ASSIGNFLDDLGPROC,
                                  reinterpret_cast<LPARAM>(&model)));
}

// Passes the slot's index, not a pointer; the dialog procedure checks it against the container
// before use.
int16_t run_select_dialog(HWND owner, int slot) {
    return int16_t(DialogBoxParam(resources(), "SELECT", owner, SELECTDLGBOXPROC, slot));
}

int16_t run_file_dialog(HWND owner, int mode, char* name, char* file, LPCSTR source_name,
                        LPCSTR source_file, const std::string& start) {
    // A local is enough: DialogBoxParam returns only after the dialog is gone, and WM_DESTROY has
    // removed the pointer from file_states by then.
    FileDialogState st;
    st.mode = mode;
    st.name = name;
    st.file = file;
    st.source_name = source_name;
    st.source_file = source_file;
    st.pattern = start.substr(0, 79);
    return int16_t(DialogBoxParam(resources(), mode == 3 ? "COPY" : "LINK", owner, FILEDIALOG,
                                  reinterpret_cast<LPARAM>(&st)));
}

} // namespace ksbookdb::dialogs

using namespace ksbookdb;
using namespace ksbookdb::dialogs;

EXPORT BOOL CALLBACK ASSIGNFLDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto* m = reinterpret_cast<AssignFields*>(lp);
        assign_models()[dlg] = m;
        open_help(dlg, 5080);
        take_3d(dlg);
        for (const std::string& l : m->lines())
            item(dlg, IDC_AF_STANDARD, LB_ADDSTRING, 0, str(l.c_str()));
        for (const std::string& f : m->foreign())
            item(dlg, IDC_AF_FOREIGN, LB_ADDSTRING, 0, str(f.c_str()));
        // Both lists start with a highlight, so Assign works at once without a click.
        item(dlg, IDC_AF_STANDARD, LB_SETCURSEL, 0);
        item(dlg, IDC_AF_FOREIGN, LB_SETCURSEL, 0);
        SetDlgItemText(dlg, IDC_AF_MAPFILE, m->map_file().c_str());
        SetDlgItemText(dlg, IDC_AF_WARNED, "0");
        return TRUE;
    }
    case WM_COMMAND: {
        auto it = assign_models().find(dlg);
        // Commands can arrive before WM_INITDIALOG has stored a model; they are left unhandled.
        if (it == assign_models().end()) return FALSE;
        AssignFields& m = *it->second;
        // In this message layout wp is the control id alone, and the notification code sits in the
        // high word of lp.
        const WORD notify = HIWORD(lp);
        switch (wp) {
        case IDC_AF_ASSIGN:
            assign_selected(dlg, m);
            return TRUE;
        case IDC_AF_FOREIGN:
            if (notify == LBN_DBLCLK) assign_selected(dlg, m);
            return TRUE;
        case IDC_AF_REMOVE: {
            const int line = cursel(dlg, IDC_AF_STANDARD);
            if (line < 0) return TRUE;
            m.remove(size_t(line));
            replace_line(dlg, line, m.lines()[size_t(line)]);
            return TRUE;
        }
        case IDOK:
            // ok returns 0 when a required field is still empty, which keeps the dialog open;
            // success and a write error both end it, each with its own code.
            if (int16_t r = m.ok(dlg)) EndDialog(dlg, r);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, PB_USER_ABORTED);
            return TRUE;
        }
        return FALSE;
    }
    case WM_CTLCOLOR:
        // The returned value is the background brush, so it must be passed on as the result and
        // not be reduced to TRUE or FALSE.
        return BOOL(Ctl3dCtlColorEx(msg, wp, lp));
    case WM_DESTROY:
        close_help(dlg);
        end_3d();
        assign_models().erase(dlg);
        return FALSE;
    }
    return FALSE;
}

EXPORT BOOL CALLBACK SELECTDLGBOXPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto& slots = lib().dialogs;
        if (lp < 0 || size_t(lp) >= slots.size()) {
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        DialogSlot& s = slots[size_t(lp)];
        open_help(dlg, 5075);
        SetWindowText(dlg, s.caption);
        SetDlgItemText(dlg, IDC_SEL_CURRENT, s.current);
        lstrcpyn(s.selected, s.current, sizeof s.selected);
        // Disabling goes along with hiding, so the keyboard can't reach the hidden controls
        // either.
        if (s.flags & (PBDLG_MANAGE | PBDLG_HIDE_CURRENT))
            for (int id : {IDC_SEL_CURRENT, IDC_SEL_CURRENT_LABEL}) {
                ShowWindow(GetDlgItem(dlg, id), SW_HIDE);
                EnableWindow(GetDlgItem(dlg, id), FALSE);
            }
        fill_books(dlg, s);
        // Stored last: until now slot_of doesn't find this window, so a change message that comes
        // during setup is ignored instead of refilling a half-built dialog.
        s.window = dlg;
        return TRUE;
    }
    case PBMAP_CHANGE_MESSAGE:
        if (DialogSlot* s = slot_of(dlg)) fill_books(dlg, *s);
        return TRUE;
    case WM_COMMAND:
        switch (wp) {
        case IDC_SEL_LIST:
            if (HIWORD(lp) == LBN_SELCHANGE) {
                if (DialogSlot* s = slot_of(dlg)) take_highlight(dlg, *s);
            } else if (HIWORD(lp) == LBN_DBLCLK) {
                // The first click of the pair has already sent LBN_SELCHANGE, so s->selected is up
                // to date. A double click on empty space with nothing selected does nothing.
                if (DialogSlot* s = slot_of(dlg); s && s->selected[0]) EndDialog(dlg, IDOK);
            }
            return TRUE;
        case IDOK:
        case IDCANCEL:
            // The chosen name isn't returned here; it stays in the slot, where MANAGEPBDLG picks
            // it up.
            EndDialog(dlg, int(wp));
            return TRUE;
        case IDC_SEL_ADD:
            on_add(dlg);
            return TRUE;
        case IDC_SEL_LINK:
            on_link(dlg);
            return TRUE;
        case IDC_SEL_DELETE:
            on_delete(dlg);
            return TRUE;
        case IDC_SEL_COPY:
            on_copy(dlg);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        close_help(dlg);
        // Detaches the slot from the dying window; the slot itself is erased later by MANAGEPBDLG.
        if (DialogSlot* s = slot_of(dlg)) s->window = 0;
        return FALSE;
    }
    return FALSE;
}

EXPORT BOOL CALLBACK FILEDIALOG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        file_states()[dlg] = reinterpret_cast<FileDialogState*>(lp);
        file_init(dlg);
        return FALSE; // the focus stays where file_init put it
    case WM_COMMAND: {
        const WORD notify = HIWORD(lp);
        char sel[128] = {};
        switch (wp) {
        case IDC_FD_NAME:
        case IDC_FD_FILE:
            if (notify == EN_CHANGE) set_ok(dlg);
            return TRUE;
        case IDC_FD_FILES:
            if (notify == LBN_SELCHANGE || notify == LBN_DBLCLK) {
                // A nonzero result means that a directory or drive is highlighted, which isn't a
                // file to choose.
                if (DlgDirSelect(dlg, sel, IDC_FD_FILES)) return TRUE;
                SetDlgItemText(dlg, IDC_FD_FILE, lower(sel).c_str());
                // A double click bypasses the OK button and its disabled state, so the book name
                // has to be checked again here.
                if (notify == LBN_DBLCLK && GetWindowTextLength(GetDlgItem(dlg, IDC_FD_NAME)))
                    file_ok(dlg);
            }
            return TRUE;
        case IDC_FD_DIRS:
            if (notify == LBN_SELCHANGE || notify == LBN_DBLCLK) {
                if (!DlgDirSelect(dlg, sel, IDC_FD_DIRS)) return TRUE;
                std::string dir = sel;
                if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
                // A double click enters the directory at once. A single click only writes, say,
                // "ks\*.dbf" into the file field; a later OK sees the wildcard and goes there.
                if (notify == LBN_DBLCLK) {
                    if (!fill_lists(dlg, dir + state(dlg).pattern)) MessageBeep(0);
                } else {
                    SetDlgItemText(dlg, IDC_FD_FILE, lower(dir + state(dlg).pattern).c_str());
                }
            }
            return TRUE;
        case IDOK:
            file_ok(dlg);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        close_help(dlg);
        file_states().erase(dlg);
        return FALSE;
    }
    return FALSE;
}

// For dialogs that need no more than their template: OK and Cancel end them with their own id as
// the result.
EXPORT BOOL CALLBACK DLGBOXPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) {
        EndDialog(dlg, int(wp));
        return TRUE;
    }
    return FALSE;
}
