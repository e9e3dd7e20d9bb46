// Ending the desktop session: every top-level window is asked, then told the outcome.
#include "internal.h"

namespace kestro::win {

// Works on a snapshot of the top-level windows and returns false at the first zero answer to
// WM_QUERYENDSESSION; without ask, it goes straight to WM_ENDSESSION.
bool end_session(bool ask) {
    std::vector<HWND> tops;
    for (HWND h : user::top_level()) {
        user::Window* w = user::wnd(h);
        char cls[16] = {};
        GetClassName(h, cls, sizeof cls);
        if (w && !w->destroying && std::string(cls) != "#32768") tops.push_back(h);
    }
    std::vector<HWND> asked;
    for (HWND h : tops) {
        if (!ask) break;
        // A window's handler may destroy others, so each saved handle is tested again before use.
        if (!IsWindow(h)) continue;
        LRESULT r = SendMessage(h, WM_QUERYENDSESSION, 0, 0);
        asked.push_back(h);
        if (!r) {
            // The window that refused is in asked too.
            for (HWND a : asked)
                if (IsWindow(a)) SendMessage(a, WM_ENDSESSION, FALSE, 0);
            return false;
        }
    }
    for (HWND h : tops)
        if (IsWindow(h)) SendMessage(h, WM_ENDSESSION, TRUE, 0);
    return true;
}

} // namespace kestro::win
