// A framed program with a menu bar and accelerators, run as its own task, and what its window
// saw. Tests drive it through the display's input path.
#pragma once

#include "frames_ids.h"
#include "kestro/uikit.h"

#include <string>
#include <vector>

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
};
inline Seen g_seen;

inline LRESULT CALLBACK frame_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Seen& s = g_seen;
    switch (msg) {
    case WM_COMMAND:
        s.commands.push_back({UINT(wp), lp});
        return 0;
    case WM_SYSCOMMAND:
        s.syscommands.push_back(wp & 0xFFF0);
        break;
    case WM_SIZE:
        s.sizes.push_back(wp);
        break;
    case WM_INITMENU:
        s.menu_events.push_back("init");
        break;
    case WM_INITMENUPOPUP:
        s.menu_events.push_back("popup " + std::to_string(LOWORD(lp)) + (HIWORD(lp) ? " sys" : ""));
        break;
    case WM_ENTERIDLE:
        s.idle.push_back(wp);
        break;
    case WM_GETMINMAXINFO: {
        ++s.minmax;
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        auto take = [](POINT& to, POINT from) {
            if (from.x || from.y) to = from;
        };
        take(mm->ptMaxSize, s.limits.ptMaxSize);
        take(mm->ptMaxPosition, s.limits.ptMaxPosition);
        take(mm->ptMinTrackSize, s.limits.ptMinTrackSize);
        take(mm->ptMaxTrackSize, s.limits.ptMaxTrackSize);
        return 0;
    }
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
    g_seen.main = CreateWindow("KFrame", "Frame", WS_OVERLAPPEDWINDOW, 100, 80, 400, 300, 0, 0,
                               inst, nullptr);
    ShowWindow(g_seen.main, show);
    UpdateWindow(g_seen.main);
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) {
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
    static RECT rect(HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        return r;
    }
};

} // namespace frames_test
