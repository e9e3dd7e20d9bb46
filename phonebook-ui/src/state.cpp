// The library's shared state, its texts and boxes, the phone book profile and the small
// entry points that hand the choice to other programs.
#include "internal.h"

#include "ctl3d.h"
#include "kernel.h"
#include "kscore.h"
#include "kshelp.h"
#include "kestro/resources.h"
#include "task.h"

#include <cstdio>
#include <cstring>

namespace ksbookui {

// Made at the first call and shared by every caller; KSBOOKUILIBMAIN puts it back to its defaults.
Library& lib() {
    static Library l;
    return l;
}

LPCSTR tag_of(SortOrder order) {
    return GETPHONEBOOKTAG(order == SortOrder::Company ? 2 : 1);
}

// A foreign book has no tag, so callers must be ready for null, as GETPHONEDBTAG is.
LPCSTR current_tag() {
    return lib().foreign ? nullptr : tag_of(lib().sort);
}

std::string text(UINT id) {
    char buf[1025];
    int n = LoadString(lib().instance, id, buf, sizeof buf);
    // The second source is asked only when the module itself has no such string. If both fail the
    // result is empty, and the unset buffer is not read because the count sizes the string.
    if (n <= 0) n = kestro::resources::load_string("KSBOOKUI", id, buf, sizeof buf);
    return std::string(buf, size_t(n > 0 ? n : 0));
}

int box_text(HWND owner, const std::string& t, UINT caption_id, UINT style) {
    const std::string caption = caption_id ? text(caption_id) : std::string();
    // A null caption makes MessageBox show its own default title, which an empty string would not.
    return MessageBox(owner, t.c_str(), caption_id ? caption.c_str() : nullptr, style);
}

int box(HWND owner, UINT text_id, UINT caption_id, UINT style) {
    return box_text(owner, text(text_id), caption_id, style);
}

std::string format(UINT id, const std::string& a) {
    const std::string f = text(id);
    std::string out;
    const size_t at = f.find("%s");
    if (at == std::string::npos) return f;
    // Only the first %s is replaced, and the inserted text is not scanned again, so a percent sign
    // in a name does no harm.
    return f.substr(0, at) + a + f.substr(at + 2);
}

std::string format(UINT id, long a, long b) {
    char buf[512];
    // The resource text is itself the format, so it may use at most two long arguments, in the
    // order a, b. The result is cut at 511 characters.
    std::snprintf(buf, sizeof buf, text(id).c_str(), a, b);
    return buf;
}

// ---- Profiles --------------------------------------------------------------------------------

std::string product_profile() {
    char path[81] = "";
    GETKSPROFILEITEM(path, PROFILE_PATH_ITEM, 80);
    path[80] = 0;
    return path;
}

// Returns 0 when out holds the path and 1 on failure. A missing KestroIni setting is reported in a
// box; an empty directory fails silently.
int book_profile(HWND owner, std::string& out) {
    char ini[2048] = "";
    // The value is only tested for being there; the directory comes from the profile item below.
    if (GetProfileString("Kestro Pro", "KestroIni", "", ini, sizeof ini) == 0) {
        box(owner, 1005, 0, MB_OK | MB_ICONSTOP);
        return 1;
    }
    char ks_path[81] = "";
    GETKSPROFILEITEM(ks_path, 202, 80);
    ks_path[80] = 0;
    std::string dir = ks_path;
    if (dir.empty()) return 1;
    // Both "C:\KESTRO" and "C:\KESTRO\" lead to "C:\KESTRO\ksbookdb.ini".
    if (dir.back() != '\\') dir += '\\';
    out = dir + "ksbookdb.ini";
    return 0;
}

std::string group_section(const std::string& book) {
    return book + "-Phone Groups";
}

int read_value(HWND owner, LPCSTR section, LPCSTR key, char* dest, int size) {
    if (!section) return 1;
    // A null key counts as success and leaves dest as it was, so callers must set it beforehand.
    if (!key) return 0;
    std::string file;
    if (book_profile(owner, file)) return 1;
    // The default tells a missing key from one with an empty value: the first returns 1, the
    // second 0 with an empty dest.
    const char kMissing[] = "\x01missing\x01";
    // The extra 16 bytes leave room for the whole marker even when dest is tiny; a cut marker
    // would pass for a real value.
    std::vector<char> buf(size_t(size) + 16, 0);
    GetPrivateProfileString(section, key, kMissing, buf.data(), int(buf.size()), file.c_str());
    if (std::strcmp(buf.data(), kMissing) == 0) return 1;
    copy_text(dest, size_t(size), buf.data());
    return 0;
}

// Windows takes a null value as an order to delete the key, and a null key as one to delete the
// section. With both null nothing is touched.
int write_value(HWND owner, LPCSTR section, LPCSTR key, LPCSTR value) {
    if (!section && !key) return 0;
    std::string file;
    if (book_profile(owner, file)) return 1;
    if (!WritePrivateProfileString(section, key, value, file.c_str())) {
        box(owner, 1006, 0, MB_OK | MB_ICONSTOP);
        return 1;
    }
    return 0;
}

// Fills a list or combo box from one fixed key or from prefix1 to prefix<count>. Item data follows
// the key number, not the row: with first_data 1, key 3 carries 3 even if key 2 is absent.
int load_list(HWND owner, HWND control, UINT add_message, LPCSTR section, LPCSTR fixed_key,
              LPCSTR prefix, int count, LONG first_data, bool create) {
    const bool combo = add_message == UINT(CB_ADDSTRING) || add_message == UINT(CB_INSERTSTRING);
    auto add = [&](const char* value, LONG data) {
        const bool insert =
            add_message == UINT(CB_INSERTSTRING) || add_message == UINT(LB_INSERTSTRING);
        // Index -1 appends at the end without sorting, while the ADDSTRING messages let a sorted
        // control choose the row. Hence the data is set on the row returned.
        const LRESULT at = SendMessage(control, add_message, insert ? WPARAM(-1) : 0, str(value));
        if (at < 0) return false;
        SendMessage(control, combo ? UINT(CB_SETITEMDATA) : UINT(LB_SETITEMDATA), WPARAM(at),
                    LPARAM(data));
        return true;
    };
    std::string file;
    // Checked once up front, because the loop takes a failed read for a missing key.
    if (book_profile(owner, file)) return 1;
    char value[256];
    if (fixed_key) {
        if (read_value(owner, section, fixed_key, value, sizeof value)) return 1;
        return add(value, first_data) ? 0 : 1;
    }
    for (int i = 1; i <= count; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "%s%d", prefix, i);
        value[0] = 0;
        if (read_value(owner, section, key, value, sizeof value)) {
            // The missing key is written empty, so a later load finds it and shows no row for it.
            if (create && write_value(owner, section, key, "")) return 1;
            continue;
        }
        if (value[0] && !add(value, first_data + (i - 1))) return 1;
    }
    return 0;
}

// ---- Dialog helpers --------------------------------------------------------------------------

LRESULT item(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
    return SendDlgItemMessage(dlg, id, msg, wp, lp);
}

std::string item_text(HWND dlg, int id, int max) {
    std::string buf(size_t(max) + 1, '\0');
    // The count given to Windows includes the closing zero, hence max + 1 here and in the buffer.
    const int n = GetDlgItemText(dlg, id, buf.data(), max + 1);
    buf.resize(size_t(n > 0 ? n : 0));
    return buf;
}

std::string list_text(HWND list, int index) {
    const LRESULT n = SendMessage(list, LB_GETTEXTLEN, WPARAM(index), 0);
    // A bad index gives a negative length, which must be caught before it sizes the buffer.
    if (n < 0) return {};
    std::string buf(size_t(n) + 1, '\0');
    SendMessage(list, LB_GETTEXT, WPARAM(index), str(buf.data()));
    buf.resize(strnlen(buf.data(), size_t(n)));
    return buf;
}

std::string combo_text(HWND combo, int index) {
    const LRESULT n = SendMessage(combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
    if (n < 0) return {};
    // LB_ and CB_ text messages write a closing zero as well, so the buffer is one longer than the
    // reported length.
    std::string buf(size_t(n) + 1, '\0');
    SendMessage(combo, CB_GETLBTEXT, WPARAM(index), str(buf.data()));
    buf.resize(strnlen(buf.data(), size_t(n)));
    return buf;
}

// Each call needs a matching close_dialog, which removes the property and gives back the help
// registration.
void open_dialog(HWND dlg, WORD help_context) {
    REGISTERHELP();
    SetProp(dlg, "HELP_PROPERTY", help_context);
    Ctl3dRegister(lib().instance);
    Ctl3dSubclassDlg(dlg, CTL3D_ALL);
}

void close_dialog(HWND dlg) {
    RemoveProp(dlg, "HELP_PROPERTY");
    UNREGISTERHELP();
}

void hourglass(bool on) {
    // There is one saved cursor, so on and off must alternate; a second on would save the
    // hourglass itself.
    static HCURSOR previous = 0;
    if (on)
        previous = SetCursor(LoadCursor(0, IDC_WAIT));
    else
        SetCursor(previous ? previous : LoadCursor(0, IDC_ARROW));
}

int run_dialog(HWND owner, int id, DLGPROC proc, LPARAM param) {
    return DialogBoxParam(lib().instance, MAKEINTRESOURCE(id), owner, proc, param);
}

// ---- Seams -----------------------------------------------------------------------------------

namespace {
// Empty until set_print_mode_dialog fills it; while empty, print_mode_dialog turns to the DLL.
PrintModeProc& print_mode_seam() {
    static PrintModeProc p;
    return p;
}
} // namespace

void set_print_mode_dialog(PrintModeProc proc) {
    print_mode_seam() = std::move(proc);
}

int print_mode_dialog(HWND owner, HGLOBAL block, bool* available) {
    *available = true;
    if (print_mode_seam()) return print_mode_seam()(owner, block);
    HINSTANCE module = LoadLibrary("KSDIALOG.DLL");
    // Module values below 32 are error codes. If the DLL or its function is missing, available
    // becomes false, so a caller can tell that from a dialog that returned 0.
    FARPROC f = module >= 32 ? GetProcAddress(module, "PRINTMODEDIALOGBOX") : nullptr;
    int result = 0;
    if (f)
        result = reinterpret_cast<int16_t (*)(HWND, LONG)>(f)(owner, LONG(block));
    else
        *available = false;
    if (module >= 32) FreeLibrary(module);
    return result;
}

// A flag set by a task that has ended is no one's.
void forget_task(HTASK t) {
    Library& l = lib();
    // A flag is cleared only if the ended task set it; one held by another task stays.
    if (l.busy == t) l.busy = 0;
    if (l.lock == t) l.lock = 0;
    if (l.add_busy == t) l.add_busy = 0;
}

} // namespace ksbookui

using namespace ksbookui;

EXPORT int KSBOOKUILIBMAIN(HINSTANCE instance, LPSTR) {
    Library& l = lib();
    // The reset wipes the instance too, so it must come before the assignment below.
    l = Library{};
    l.instance = instance;
    // Kept outside Library so that the reset does not clear it and the exit hook is registered
    // just once.
    static bool hooked = false;
    if (!hooked) {
        kestro::task::on_task_exit(forget_task);
        hooked = true;
    }
    WNDCLASS wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = CARDKEYBUTTONWNDPROC;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszClassName = "CardKeyButton";
    // A class left from an earlier start would make RegisterClass fail, so it is removed first.
    UnregisterClass("CardKeyButton", instance);
    RegisterClass(&wc);
    return 1;
}

EXPORT int16_t LOCKPHONEDB(LPSTR path) {
    Library& l = lib();
    // The lock belongs to the calling task, so forget_task can release it when that task ends.
    l.lock = GetCurrentTask();
    if (path) {
        // The callers' buffers hold 80 bytes.
        const size_t n = strnlen(l.path, sizeof l.path);
        // A path that does not fit is given as empty, since a shortened one would name another
        // file.
        if (n < size_t(PBUI_LOCK_PATH))
            copy_text(path, PBUI_LOCK_PATH, l.path);
        else
            path[0] = 0;
    }
    return l.path[0] ? int16_t(l.selected_count) : 0;
}

EXPORT int16_t UNLOCKPHONEDB(LPVOID) {
    // The lock is cleared whichever task holds it.
    lib().lock = 0;
    return 0;
}

EXPORT int16_t GETPHONEDBTAG(LPSTR tag) {
    if (!tag) return 0;
    LPCSTR t = current_tag();
    // The caller's buffer must have room for 40 characters and the closing zero.
    copy_text(tag, 41, t ? t : "");
    return 0;
}

EXPORT int16_t GETSINGLERECORD(PhoneBookEntry* entry) {
    // Without a kept entry the caller's record is left untouched and 1 is returned.
    if (!entry || !lib().kept_valid) return 1;
    std::memcpy(entry, &lib().kept, sizeof *entry);
    return 0;
}
