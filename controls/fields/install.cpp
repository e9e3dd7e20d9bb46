// KSFIELDS: registration of the three classes, its start in the desktop and the helpers the
// classes share.
#include "fields.h"

#include "task.h"

#include <cstring>

namespace ksfields {

// Filled by FVVALIDATEINSTALL, which must run before a control is created: proc is where edit()
// sends messages, and extra is the offset of the state handle.
EditClass g_edit;

// Calls the system edit procedure directly; sending the message to the window would enter the
// control's own procedure again.
LRESULT edit(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return CallWindowProc(g_edit.proc, h, msg, wp, lp);
}

std::string window_text(HWND h) {
    int n = GetWindowTextLength(h);
    // One extra character makes room for the terminating zero, which the resize below drops again.
    std::string s(size_t(n) + 1, '\0');
    n = GetWindowText(h, s.data(), n + 1);
    s.resize(size_t(n > 0 ? n : 0));
    return s;
}

void show(HWND h, const std::string& text) {
    edit(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::pair<int, int> selection(HWND h) {
    LRESULT r = edit(h, EM_GETSEL, 0, 0);
    return {int(LOWORD(r)), int(HIWORD(r))};
}

void select(HWND h, int start, int end) {
    edit(h, EM_SETSEL, 0, MAKELPARAM(WORD(start), WORD(end)));
}

void edit_cut(HWND h, int start, int end) {
    SendMessage(h, WM_SETREDRAW, FALSE, 0);
    select(h, start, end);
    // WM_CUT also puts the removed text on the clipboard.
    edit(h, WM_CUT, 0, 0);
    SendMessage(h, WM_SETREDRAW, TRUE, 0);
}

bool clipboard_text(HWND h, std::string& out) {
    out.clear();
    if (!OpenClipboard(h)) return false;
    bool found = false;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(GlobalLock(HGLOBAL(data)))) {
            size_t room = GlobalSize(HGLOBAL(data));
            size_t n = 0;
            // Stops at the block's size, at 80 characters or at the zero, whichever comes first,
            // so reading stays inside the block.
            while (n < room && n < 80 && p[n])
                ++n;
            out.assign(p, n);
            found = true;
            GlobalUnlock(HGLOBAL(data));
        }
    }
    CloseClipboard();
    return found;
}

CharUse char_use(WPARAM wp) {
    if (wp == '\b' || wp == 127) return CharUse::Swallow;
    if ((wp & 0xFF) >= 128) {
        MessageBeep(0);
        return CharUse::Swallow;
    }
    // Tab (9) goes to the edit and A (65) is typed.
    return wp < 32 ? CharUse::Edit : CharUse::Type;
}

bool paste_text(HWND h, std::string& out) {
    if (clipboard_text(h, out)) return true;
    MessageBeep(0);
    return false;
}

LRESULT create_without_options(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
    // The low word would otherwise be read as edit styles: VDS_LONGDATE, 0x0001, has the value of
    // ES_CENTER. The creation structure keeps the full style.
    SetWindowLong(h, GWL_STYLE, LPARAM(DWORD(cs->style) & 0xFFFF0000u));
    return edit(h, msg, wp, lp);
}

bool is_fixed_font(HFONT font) {
    LOGFONT lf{};
    if (!font || !GetObject(font, sizeof lf, &lf)) return false;
    // Compares the whole byte, so a fixed font of the modern family, 0x31, does not pass.
    return lf.lfPitchAndFamily == FIXED_PITCH;
}

void copy_out(LPARAM buffer, WPARAM size, std::string_view s) {
    auto* out = reinterpret_cast<char*>(buffer);
    size_t n = std::min<size_t>(s.size(), size_t(size) - 1);
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

namespace {

bool class_exists(const char* name) {
    WNDCLASS wc{};
    return GetClassInfo(0, name, &wc) != FALSE;
}

} // namespace

} // namespace ksfields

using namespace ksfields;

EXPORT int16_t FVVALIDATEINSTALL(HINSTANCE instance, int16_t no_register) {
    WNDCLASS base{};
    if (!GetClassInfo(0, "edit", &base)) return 3;
    // Saved on the first call only, so later calls leave existing controls with the procedure and
    // offset they were made with.
    if (!g_edit.proc) {
        g_edit.proc = base.lpfnWndProc;
        g_edit.extra = base.cbWndExtra;
    }
    // A nonzero no_register still reads the edit class above but registers nothing; classes
    // already present also give 0.
    if (no_register || class_exists("KS_Validate")) return 0;
    struct {
        const char* name;
        WNDPROC proc;
    } const classes[] = {{"KS_Validate", validate_proc},
                         {"KS_ValidateNum", validnum_proc},
                         {"KS_ValidateDate", validdate_proc}};
    ATOM last = 0;
    for (const auto& c : classes) {
        // Starting from the edit's own class keeps its cursor, background and style. The 4 added
        // bytes hold the state handle, and CS_GLOBALCLASS lets other modules' dialogs use the
        // class.
        WNDCLASS wc = base;
        wc.lpfnWndProc = c.proc;
        wc.cbWndExtra = int16_t(g_edit.extra + 4);
        wc.hInstance = instance;
        wc.style |= CS_GLOBALCLASS;
        wc.lpszClassName = c.name;
        last = RegisterClass(&wc);
    }
    return last ? 0 : 3;
}

namespace {

int KSFIELDSLIBMAIN(HINSTANCE instance, LPSTR) {
    // The install result is turned round, as a library's start routine reports success with a
    // nonzero value.
    return FVVALIDATEINSTALL(instance, 0) == 0;
}

const kestro::modules::AutoRegister registrar{[] {
    kestro::modules::Builtin b;
    b.name = "KSFIELDS";
    b.file = "KSFIELDS.DLL";
    b.start = KSFIELDSLIBMAIN;
    b.description = "Validated edit controls";
    b.exports = {{"FVVALIDATEINSTALL", 0, reinterpret_cast<FARPROC>(&FVVALIDATEINSTALL)}};
    return b;
}()};

} // namespace
