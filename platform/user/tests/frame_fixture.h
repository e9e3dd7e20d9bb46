// A framed program with a menu bar and accelerators, run as its own task, and what its window
// saw. Tests drive it through the display's input path.
#pragma once

#include "frames_ids.h"
#include "kestro/uikit.h"

#include <ostream>
#include <string>
#include <vector>

// Runs a framed window as the program FRAMETEST, records in one shared global what its window
// procedure receives, and drives it with mouse and key input. SetUp clears the record and
// registers the program, start() runs it until idle and hands back the window, and TearDown stops
// the desktop before it takes the registration away. The input helpers run the desktop until idle
// after queuing, so a test can check the window straight after a call. The RECT operators let the
// test macros compare rectangles and print them.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& o, const RECT& r) {
    return o << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace frames_test {

using namespace kestro;

struct Seen {
    std::vector<std::pair<UINT, LPARAM>> commands; // WM_COMMAND id, lParam
    std::vector<WPARAM> syscommands;
    std::vector<WPARAM> sizes; // WM_SIZE kinds
    std::vector<std::string> menu_events;
    std::vector<WPARAM> idle; // WM_ENTERIDLE codes
    int minmax = 0;
    MINMAXINFO limits{}; // applied to WM_GETMINMAXINFO where non-zero
    HWND main = 0;
    HACCEL accel = 0;
    // Makes the window answer WM_QUERYENDSESSION with 0, which refuses the end of the session.
    bool refuse_end = false;
    std::vector<std::string> session; // "query", "end 0", "end 1"
};
inline Seen g_seen;

inline LRESULT CALLBACK frame_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Seen& s = g_seen;
    switch (msg) {
    case WM_COMMAND:
        s.commands.push_back({UINT(wp), lp});
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are the system's own, so they are masked off: 0xF012, a move begun on
        // the caption, is kept as SC_MOVE (0xF010). The break lets DefWindowProc still carry the
        // command out.
        s.syscommands.push_back(wp & 0xFFF0);
        break;
    case WM_SIZE:
        s.sizes.push_back(wp);
        break;
    case WM_INITMENU:
        s.menu_events.push_back("init");
        break;
    case WM_INITMENUPOPUP:
        // The low word is the pop-up's position in its parent and a non-zero high word marks the
        // system menu, so that menu at position 0 reads "popup 0 sys".
        s.menu_events.push_back("popup " + std::to_string(LOWORD(lp)) + (HIWORD(lp) ? " sys" : ""));
        break;
    case WM_ENTERIDLE:
        s.idle.push_back(wp);
        break;
    case WM_GETMINMAXINFO: {
        ++s.minmax;
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        // A limit left at (0,0) keeps what the structure already holds. One non-zero coordinate is
        // enough to copy both, so {200, 0} would also set the height to 0.
        auto take = [](POINT& to, POINT from) {
            if (from.x || from.y) to = from;
        };
        take(mm->ptMaxSize, s.limits.ptMaxSize);
        take(mm->ptMaxPosition, s.limits.ptMaxPosition);
        take(mm->ptMinTrackSize, s.limits.ptMinTrackSize);
        take(mm->ptMaxTrackSize, s.limits.ptMaxTrackSize);
        return 0;
    }
    case WM_RBUTTONUP: { // the Edit menu as a context menu
        // The halves are signed: 0xFFFF is -1, a point just outside the client area, not 65535.
        POINT p{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
        ClientToScreen(h, &p);
        TrackPopupMenu(GetSubMenu(GetMenu(h), 1), TPM_RIGHTBUTTON, p.x, p.y, 0, h, nullptr);
        return 0;
    }
    case WM_QUERYENDSESSION:
        s.session.push_back("query");
        return s.refuse_end ? 0 : TRUE;
    case WM_ENDSESSION:
        s.session.push_back("end " + std::to_string(wp));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

inline int frame_main(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
    WNDCLASS wc{};
    wc.lpfnWndProc = frame_proc;
    wc.hInstance = inst;
    wc.hIcon = LoadIcon(0, IDI_APPLICATION);
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    wc.lpszMenuName = MAKEINTRESOURCE(IDM_FRAME);
    wc.lpszClassName = "KFrame";
    RegisterClass(&wc);
    g_seen.accel = LoadAccelerators(inst, MAKEINTRESOURCE(IDA_FRAME));
    // The window covers (100,80)-(500,380), and tests aim at fixed points of it. Messages sent
    // during creation arrive while main is still 0.
    g_seen.main = CreateWindow("KFrame", "Frame", WS_OVERLAPPEDWINDOW, 100, 80, 400, 300, 0, 0,
                               inst, nullptr);
    ShowWindow(g_seen.main, show);
    UpdateWindow(g_seen.main);
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) {
        // A key taken as an accelerator has already become a command, so it must not be dispatched
        // again.
        if (TranslateAccelerator(g_seen.main, g_seen.accel, &m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return 0;
}

class FrameTest : public testkit::DesktopTest {
  protected:
    void SetUp() override {
        g_seen = Seen{};
        modules::Builtin b;
        b.name = "FRAMETEST";
        b.file = "FRAMETEST.EXE";
        b.win_main = frame_main;
        modules::register_builtin(b);
    }
    void TearDown() override {
        desktop.stop();
        modules::unregister_builtin("FRAMETEST");
    }
    HWND start() {
        // A result below 32 is an error code, as with WinExec; the caller then gets 0.
        if (desktop.run_program("FRAMETEST") < 32) return 0;
        desktop.run_until_idle();
        return g_seen.main;
    }
    // Mouse input at a point of the screen, as the display delivers it.
    void mouse(UINT msg, POINT p, WPARAM keys = 0) {
        win::mouse_input(msg, p, keys);
        desktop.run_until_idle();
    }
    void click(POINT p) {
        mouse(WM_MOUSEMOVE, p);
        mouse(WM_LBUTTONDOWN, p, MK_LBUTTON);
        mouse(WM_LBUTTONUP, p);
    }
    void drag(POINT from, POINT to) {
        mouse(WM_MOUSEMOVE, from);
        mouse(WM_LBUTTONDOWN, from, MK_LBUTTON);
        mouse(WM_MOUSEMOVE, to, MK_LBUTTON);
        mouse(WM_LBUTTONUP, to);
    }
    void key(WPARAM vk, bool alt = false) {
        // In lParam, bit 29 says Alt is down and the low word is a repeat count of 1. A release
        // also sets bits 30 and 31: 0xC0000001 plain, 0xE0000001 with Alt.
        win::key_input(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, alt ? 0x20000001 : 1);
        desktop.run_until_idle();
        win::key_input(alt ? WM_SYSKEYUP : WM_KEYUP, vk,
                       alt ? LPARAM(0xE0000001) : LPARAM(0xC0000001));
        desktop.run_until_idle();
    }
    // Alt with a key, as the keyboard gives it.
    void alt_key(WPARAM vk) {
        win::key_input(WM_SYSKEYDOWN, VK_MENU, 0x20000001);
        key(vk, true);
        win::key_input(WM_SYSKEYUP, VK_MENU, LPARAM(0xC0000001));
        desktop.run_until_idle();
    }
    // The open pop-up menu's window (the innermost), or 0.
    static HWND popup() {
        HWND found = 0;
        // Walks the top-level windows from the front, so the first visible window of the menu
        // class is the innermost pop-up.
        for (HWND w = GetTopWindow(0); w; w = GetWindow(w, GW_HWNDNEXT)) {
            char cls[16] = {};
            GetClassName(w, cls, sizeof cls);
            if (std::string(cls) == "#32768" && IsWindowVisible(w)) return w;
        }
        return found;
    }
    // The screen point of item i of the open pop-up, with separators above it.
    static POINT popup_item(int i, int separators = 0) {
        RECT r;
        GetWindowRect(popup(), &r);
        // A border of 1, 18 for an item, 8 for a separator, and 9 more to reach the item's middle:
        // item 5 below one separator is 108 under the top. i does not count separators, and a
        // pop-up must be open.
        return {int16_t(r.left + 20), int16_t(r.top + 1 + 18 * i + 8 * separators + 9)};
    }
    // A point on the menu bar, dx from its left end.
    POINT bar_point(int dx) {
        RECT r = rect(g_seen.main);
        // Past the frame (4) and the caption (19) to the middle of the bar (9): with the window at
        // (100,80), dx 0 gives (104,112).
        return {int16_t(r.left + 4 + dx), int16_t(r.top + 4 + 19 + 9)};
    }
    static RECT rect(HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        return r;
    }
};

} // namespace frames_test
