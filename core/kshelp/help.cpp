// F1 in any dialog box opens the dialog's help topic.
#include <kscore.h>
#include <kshelp.h>
#include <kestro/wininternal.h>
#include <user.h>

#include <string>

namespace {

struct HelpState {
    HINSTANCE instance = 0;
    int registrations = 0;
    HHOOK hook = 0;
};

HelpState& state() {
    static HelpState s;
    return s;
}

// Opens the help file at a context: the desktop records the request in its interaction log.
void open_help(HWND hwnd, const char* file, HANDLE context) {
    char ks_path[80] = "";
    GETKSPROFILEITEM(ks_path, 0x00CA, sizeof ks_path);
    const std::string path = std::string(ks_path) + file;
    WinHelp(hwnd, path.c_str(), HELP_CONTEXT, context);
}

void remove_hook() {
    if (state().hook) UnhookWindowsHookEx(state().hook);
    state().hook = 0;
}

} // namespace

EXPORT int KSHELPLIBMAIN(HINSTANCE instance, LPSTR) {
    state().instance = instance;
    return 1;
}

EXPORT int KSHELPWEP(int) {
    if (state().registrations != 0) remove_hook();
    state().registrations = 0;
    return 1;
}

EXPORT void REGISTERHELP(void) {
    if (state().registrations == 0)
        state().hook = SetWindowsHookEx(WH_MSGFILTER, HELPMESSAGEFILTERHOOK, state().instance, 0);
    ++state().registrations;
}

// An unpaired call is ignored, so that it cannot leave the count below zero.
EXPORT void UNREGISTERHELP(void) {
    if (state().registrations == 0) return;
    if (--state().registrations == 0) remove_hook();
}

EXPORT LRESULT CALLBACK HELPMESSAGEFILTERHOOK(int code, WPARAM wParam, LPARAM lParam) {
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code != MSGF_DIALOGBOX || !msg || msg->message != WM_KEYDOWN || msg->wParam != VK_F1)
        return CallNextHookEx(state().hook, code, wParam, lParam);
    HWND top = msg->hwnd;
    while (top && (GetWindowLong(top, GWL_STYLE) & WS_CHILD)) {
        const HWND parent = GetParent(top);
        if (!parent) break;
        top = parent;
    }
    if (const HANDLE context = GetProp(top, "HELP_PROPERTY"))
        open_help(top, "KESTRO.HLP", context);
    else if (const HANDLE context = GetProp(top, "KSCOMM_HELP_PROPERTY"))
        open_help(top, "KSCOMM.HLP", context);
    return 1;
}
