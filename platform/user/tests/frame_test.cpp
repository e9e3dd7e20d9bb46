// Window frames: hit testing, moving and sizing with the mouse, minimise, maximise and restore,
// caption colours, topmost windows.
#include "frame_fixture.h"

#include "gdi.h"

#include "kestro/testkit.h"

#include <algorithm>

namespace frames_test {
namespace {

using testkit::DesktopTest;

LRESULT CALLBACK plain_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(h, msg, wp, lp);
}

TEST_F(DesktopTest, HitTestFindsEveryPartOfTheFrame) {
    testkit::register_class("KHit", plain_proc);
    HMENU bar = CreateMenu();
    AppendMenu(bar, MF_STRING, 1, "&File");
    HWND w = CreateWindow("KHit", "Hit", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, 100, 80,
                          400, 300, 0, bar, 0, nullptr);
    HWND d = CreateWindowEx(WS_EX_DLGMODALFRAME, "KHit", "Dlg",
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 600, 400, 200, 100, 0,
                            0, 0, nullptr);
    struct Case {
        HWND h;
        int x, y;
        int expected;
    };
    const Case cases[] = {
        {w, 300, 90, HTCAPTION},  {w, 110, 90, HTSYSMENU},     {w, 470, 90, HTREDUCE},
        {w, 490, 90, HTZOOM},     {w, 300, 110, HTMENU},       {w, 300, 200, HTCLIENT},
        {w, 487, 200, HTVSCROLL}, {w, 101, 200, HTLEFT},       {w, 498, 200, HTRIGHT},
        {w, 300, 81, HTTOP},      {w, 300, 378, HTBOTTOM},     {w, 101, 81, HTTOPLEFT},
        {w, 498, 81, HTTOPRIGHT}, {w, 101, 370, HTBOTTOMLEFT}, {w, 498, 378, HTBOTTOMRIGHT},
        {w, 700, 500, HTNOWHERE}, {d, 601, 450, HTBORDER},     {d, 700, 410, HTCAPTION},
        {d, 608, 410, HTSYSMENU}, {d, 700, 450, HTCLIENT},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        LRESULT got = SendMessage(c.h, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y));
        EXPECT_EQ(got, c.expected) << "case " << i;
    }
    // The client area leaves room for the caption, the bar and the scroll bar.
    RECT cr;
    GetClientRect(w, &cr);
    EXPECT_EQ(cr.right, 400 - 8 - 17);
    EXPECT_EQ(cr.bottom, 300 - 8 - 19 - 18);
    DestroyWindow(d);
    DestroyWindow(w);
}

std::vector<WPARAM> g_scrolls;
LRESULT CALLBACK scroll_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_VSCROLL) g_scrolls.push_back(wp);
    return DefWindowProc(h, msg, wp, lp);
}

// A click on a window's scroll bar reaches the window as its scroll message.
TEST_F(DesktopTest, WindowScrollBarClicksScroll) {
    testkit::register_class("KScroll", scroll_proc);
    HWND w = CreateWindow("KScroll", "", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, 100, 80,
                          400, 300, 0, 0, 0, nullptr);
    SetScrollRange(w, SB_VERT, 0, 100, FALSE);
    SetScrollPos(w, SB_VERT, 50, FALSE);
    auto pump = [] {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
            DispatchMessage(&m);
    };
    auto input = [&](UINT msg, int y, uint32_t hold_ms = 0) {
        win::mouse_input(msg, {487, int16_t(y)}, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON);
        pump();
        for (uint32_t t = 0; t < hold_ms; t += 50) {
            desktop.advance(50);
            pump();
        }
    };
    struct Case {
        int down, up;     // where the button goes down and up (y)
        uint32_t hold_ms; // held that long before it moves and goes up
        std::vector<WPARAM> expected;
    };
    const Case cases[] = {
        {110, 110, 0, {SB_LINEUP, SB_ENDSCROLL}},
        {370, 370, 0, {SB_LINEDOWN, SB_ENDSCROLL}},
        {150, 150, 0, {SB_PAGEUP, SB_ENDSCROLL}},
        {300, 300, 0, {SB_PAGEDOWN, SB_ENDSCROLL}},
        // Held, an arrow repeats.
        {370, 370, 1000, {SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_ENDSCROLL}},
        // The thumb follows the mouse, and its last place is the position.
        {240, 200, 0, {SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SetScrollPos(w, SB_VERT, 50, FALSE);
        g_scrolls.clear();
        input(WM_LBUTTONDOWN, c.down, c.hold_ms);
        input(WM_MOUSEMOVE, c.up);
        input(WM_LBUTTONUP, c.up);
        std::vector<WPARAM> got = g_scrolls;
        if (c.hold_ms) { // the exact number of repeats follows the timer: at least two
            got.erase(std::unique(got.begin(), got.end()), got.end());
            EXPECT_GE(g_scrolls.size(), c.expected.size()) << "case " << i;
            std::vector<WPARAM> want = c.expected;
            want.erase(std::unique(want.begin(), want.end()), want.end());
            EXPECT_EQ(got, want) << "case " << i;
        } else {
            EXPECT_EQ(got, c.expected) << "case " << i;
        }
        EXPECT_EQ(GetCapture(), 0) << "case " << i;
    }
    DestroyWindow(w);
}

// A window that takes WM_NCCALCSIZE itself decides where its client area is.
LRESULT CALLBACK calc_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCALCSIZE && !wp) {
        auto* r = reinterpret_cast<RECT*>(lp);
        InflateRect(r, -10, -10);
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

TEST_F(DesktopTest, NcCalcSizeSetsTheClientArea) {
    testkit::register_class("KCalc", calc_proc);
    HWND w = CreateWindow("KCalc", "", WS_POPUP | WS_VISIBLE, 10, 10, 100, 80, 0, 0, 0, nullptr);
    RECT cr;
    GetClientRect(w, &cr);
    EXPECT_EQ(cr.right, 80);
    EXPECT_EQ(cr.bottom, 60);
    MoveWindow(w, 10, 10, 200, 100, TRUE);
    GetClientRect(w, &cr);
    EXPECT_EQ(cr.right, 180);
    EXPECT_EQ(cr.bottom, 80);
    DestroyWindow(w);
}

TEST_F(FrameTest, CaptionDragMovesAndFrameDragSizesWithinTheLimits) {
    HWND w = start();
    ASSERT_TRUE(w);
    g_seen.limits.ptMinTrackSize = {200, 150};
    drag({300, 90}, {330, 110});
    EXPECT_EQ(rect(w), (RECT{130, 100, 530, 400}));
    // The bottom right corner, pulled far up and left, stops at the smallest size.
    drag({528, 398}, {150, 120});
    EXPECT_EQ(rect(w), (RECT{130, 100, 330, 250}));
    EXPECT_GT(g_seen.minmax, 0);
    // The left edge moves the left side only.
    drag({131, 200}, {111, 200});
    EXPECT_EQ(rect(w), (RECT{110, 100, 330, 250}));
    // Escape during a move puts the window back.
    mouse(WM_MOUSEMOVE, {200, 110});
    mouse(WM_LBUTTONDOWN, {200, 110}, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, {260, 300}, MK_LBUTTON);
    EXPECT_EQ(rect(w).left, 170);
    key(VK_ESCAPE);
    mouse(WM_LBUTTONUP, {260, 300});
    EXPECT_EQ(rect(w), (RECT{110, 100, 330, 250}));
    EXPECT_FALSE(GetCapture());
}

// A real pointer's press and release (and any motion between) can all be queued before the
// press is handled: the move counts from the press, and the release ends it.
TEST_F(FrameTest, CaptionClickQueuedWholeMovesOnlyByTheMotion) {
    struct Case {
        const char* what;
        POINT to; // where the pointer is let go
    };
    const Case cases[] = {
        {"a click", {300, 90}},
        {"a drag along the caption", {330, 110}},
        {"a drag into the client area", {300, 250}},
    };
    HWND w = start();
    ASSERT_TRUE(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RECT before = rect(w);
        win::mouse_input(WM_MOUSEMOVE, {300, 90}, 0);
        win::mouse_input(WM_LBUTTONDOWN, {300, 90}, MK_LBUTTON);
        if (c.to.x != 300 || c.to.y != 90) win::mouse_input(WM_MOUSEMOVE, c.to, MK_LBUTTON);
        win::mouse_input(WM_LBUTTONUP, c.to, 0);
        desktop.run_until_idle();
        const int dx = c.to.x - 300, dy = c.to.y - 90;
        EXPECT_EQ(rect(w), (RECT{int16_t(before.left + dx), int16_t(before.top + dy),
                                 int16_t(before.right + dx), int16_t(before.bottom + dy)}));
        EXPECT_FALSE(GetCapture()) << "the move has ended";
        // The pointer moving on afterwards leaves the window where it is.
        const RECT after = rect(w);
        mouse(WM_MOUSEMOVE, {int16_t(c.to.x + 40), int16_t(c.to.y + 30)});
        EXPECT_EQ(rect(w), after);
        MoveWindow(w, 100, 80, 400, 300, TRUE);
        desktop.run_until_idle();
    }
    // Both addressed before the press was handled: the release comes to the caption too.
    const RECT before = rect(w);
    mouse(WM_MOUSEMOVE, {300, 90});
    PostMessage(w, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(300, 90));
    PostMessage(w, WM_NCLBUTTONUP, HTCAPTION, MAKELPARAM(300, 90));
    desktop.run_until_idle();
    EXPECT_FALSE(GetCapture());
    mouse(WM_MOUSEMOVE, {340, 120});
    EXPECT_EQ(rect(w), before);
}

TEST_F(FrameTest, MaximiseRestoreMinimiseByTheCaptionButtons) {
    HWND w = start();
    ASSERT_TRUE(w);
    g_seen.limits.ptMaxSize = {600, 400};
    g_seen.limits.ptMaxPosition = {10, 20};
    RECT normal = rect(w);
    click({490, 90}); // maximise box
    EXPECT_TRUE(IsZoomed(w));
    EXPECT_EQ(rect(w), (RECT{10, 20, 610, 420}));
    EXPECT_EQ(g_seen.sizes.back(), SIZE_MAXIMIZED);
    // Now the same box restores; it sits at the right end of the maximised caption.
    click({610 - 10, 30});
    EXPECT_FALSE(IsZoomed(w));
    EXPECT_EQ(rect(w), normal);
    EXPECT_EQ(g_seen.sizes.back(), SIZE_RESTORED);
    // A press on the box released elsewhere does nothing.
    mouse(WM_LBUTTONDOWN, {470, 90}, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, {300, 200}, MK_LBUTTON);
    mouse(WM_LBUTTONUP, {300, 200});
    EXPECT_FALSE(IsIconic(w));
    click({470, 90}); // minimise box
    EXPECT_TRUE(IsIconic(w));
    EXPECT_EQ(g_seen.sizes.back(), SIZE_MINIMIZED);
    RECT icon = rect(w);
    EXPECT_EQ(icon.bottom, 768);
    EXPECT_EQ(icon.right - icon.left, 72); // the icon and its title below it
    EXPECT_EQ(SendMessage(w, WM_QUERYDRAGICON, 0, 0), LRESULT(LoadIcon(0, IDI_APPLICATION)));
    // A double click on the icon restores the window where it was.
    POINT at{int16_t(icon.left + 36), int16_t(icon.top + 10)};
    click(at);
    mouse(WM_LBUTTONDBLCLK, at, MK_LBUTTON);
    mouse(WM_LBUTTONUP, at);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_EQ(rect(w), normal);
    std::vector<WPARAM> want{SC_MAXIMIZE, SC_RESTORE, SC_MINIMIZE};
    std::vector<WPARAM> got;
    for (WPARAM c : g_seen.syscommands)
        if (c != SC_MOVE) got.push_back(c);
    got.resize(std::min(got.size(), size_t(3)));
    EXPECT_EQ(got, want);
}

TEST_F(FrameTest, SystemMenuFromTheKeyboardClosesTheWindow) {
    HWND w = start();
    ASSERT_TRUE(w);
    alt_key(VK_SPACE);
    ASSERT_FALSE(g_seen.menu_events.empty());
    EXPECT_EQ(g_seen.menu_events.back(), "popup 0 sys");
    HMENU sys = GetSystemMenu(w, FALSE);
    EXPECT_EQ(GetMenuState(sys, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
    EXPECT_EQ(GetMenuState(sys, SC_MAXIMIZE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    key('C'); // the mnemonic of Close
    desktop.run_until_idle();
    EXPECT_FALSE(IsWindow(w));
}

// A placement read back and set again gives the same window: restored rectangle, icon place and
// the maximised state an icon returns to.
TEST_F(DesktopTest, PlacementRoundTrips) {
    testkit::register_class("KPlace", plain_proc);
    HWND w = CreateWindow("KPlace", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200, 0, 0, 0,
                          nullptr);
    RECT normal{40, 30, 340, 230};
    ShowWindow(w, SW_SHOWMAXIMIZED);
    ShowWindow(w, SW_MINIMIZE);
    WINDOWPLACEMENT p{};
    ASSERT_TRUE(GetWindowPlacement(w, &p));
    EXPECT_EQ(p.length, 22);
    EXPECT_EQ(p.showCmd, UINT(SW_SHOWMINIMIZED));
    EXPECT_EQ(p.flags, WPF_RESTORETOMAXIMIZED);
    EXPECT_EQ(p.rcNormalPosition, normal);
    ShowWindow(w, SW_RESTORE);
    EXPECT_TRUE(IsZoomed(w));
    ShowWindow(w, SW_RESTORE);
    RECT now;
    GetWindowRect(w, &now);
    EXPECT_EQ(now, normal);
    // Set on a normal window: the icon goes to its given place, the rectangle is kept for later.
    p.flags = WPF_SETMINPOSITION;
    p.ptMinPosition = {500, 600};
    p.rcNormalPosition = {10, 20, 210, 170};
    ASSERT_TRUE(SetWindowPlacement(w, &p));
    EXPECT_TRUE(IsIconic(w));
    GetWindowRect(w, &now);
    EXPECT_EQ(now.left, 500);
    EXPECT_EQ(now.top, 600);
    ShowWindow(w, SW_RESTORE);
    GetWindowRect(w, &now);
    EXPECT_EQ(now, (RECT{10, 20, 210, 170}));
    p.rcNormalPosition = {10, 20, 5, 170};
    EXPECT_FALSE(SetWindowPlacement(w, &p)); // a rectangle inside out
    EXPECT_FALSE(GetWindowPlacement(0x7777, &p));
    DestroyWindow(w);
}

// Ending the session asks every top-level window; one refusal keeps it and tells the others.
TEST_F(FrameTest, EndSessionAsksAndTellsTheOutcome) {
    HWND w = start();
    ASSERT_TRUE(w);
    testkit::register_class("KOther", plain_proc);
    HWND other =
        CreateWindow("KOther", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 0, nullptr);
    struct Case {
        bool ask;
        bool refuse;
        bool expected;
        std::vector<std::string> seen;
    };
    const Case cases[] = {{true, true, false, {"query", "end 0"}},
                          {true, false, true, {"query", "end 1"}},
                          // Not asked (a signal ended the session): told only.
                          {false, true, true, {"end 1"}}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        g_seen.session.clear();
        g_seen.refuse_end = cases[i].refuse;
        SetActiveWindow(w); // the program's window is asked first
        EXPECT_EQ(win::end_session(cases[i].ask), cases[i].expected) << "case " << i;
        EXPECT_EQ(g_seen.session, cases[i].seen) << "case " << i;
    }
    DestroyWindow(other);
}

TEST_F(DesktopTest, TopmostWindowsStayAboveTheOthers) {
    testkit::register_class("KTop", plain_proc);
    HWND a = CreateWindow("KTop", "a", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 0, nullptr);
    HWND b = CreateWindow("KTop", "b", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 0, nullptr);
    SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(GetWindowLong(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
    SetActiveWindow(b);
    BringWindowToTop(b);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetTopWindow(0), a);
    SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_FALSE(GetWindowLong(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
    BringWindowToTop(b);
    EXPECT_EQ(GetTopWindow(0), b);
    DestroyWindow(a);
    DestroyWindow(b);
}

// The caption shows which window is active; FlashWindow inverts it and gives the old state.
TEST_F(DesktopTest, CaptionColoursFollowActivationAndFlashing) {
    testkit::register_class("KCap", plain_proc);
    HWND a = CreateWindow("KCap", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200, 0, 0, 0,
                          nullptr);
    HWND b = CreateWindow("KCap", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 450, 50, 300, 200, 0, 0, 0,
                          nullptr);
    UpdateWindow(a);
    UpdateWindow(b);
    auto caption = [](HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        return uikit::pixel(r.left + 60, r.top + 10);
    };
    COLORREF on = GetSysColor(COLOR_ACTIVECAPTION), off = GetSysColor(COLOR_INACTIVECAPTION);
    EXPECT_EQ(caption(b), on);
    EXPECT_EQ(caption(a), off);
    SetActiveWindow(a);
    EXPECT_EQ(caption(a), on);
    EXPECT_EQ(caption(b), off);
    EXPECT_EQ(FlashWindow(b, TRUE), FALSE);
    EXPECT_EQ(caption(b), on);
    EXPECT_EQ(FlashWindow(b, TRUE), TRUE);
    EXPECT_EQ(caption(b), off);
    FlashWindow(b, TRUE);
    EXPECT_EQ(FlashWindow(b, FALSE), TRUE);
    EXPECT_EQ(caption(b), off);
    // The frame of a thick-framed window is drawn in the border colour.
    RECT r;
    GetWindowRect(a, &r);
    EXPECT_EQ(uikit::pixel(r.left + 2, r.top + 100), GetSysColor(COLOR_ACTIVEBORDER));
    DestroyWindow(a);
    DestroyWindow(b);
}

// Paints its whole client area with a stock brush, as a program without a class icon draws its
// own icon.
template <int Brush> LRESULT CALLBACK fill_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_PAINT) return DefWindowProc(h, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    FillRect(dc, &rc, HBRUSH(GetStockObject(Brush)));
    EndPaint(h, &ps);
    return 0;
}

// What a closed window uncovers of the windows below it is painted again.
TEST_F(DesktopTest, ClosedWindowUncoversTheWindowBelow) {
    testkit::register_class("KBelow", fill_proc<BLACK_BRUSH>);
    testkit::register_class("KAbove", fill_proc<WHITE_BRUSH>);
    HWND below = CreateWindow("KBelow", "Below", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300,
                              0, 0, 0, nullptr);
    UpdateWindow(below);
    HWND above = CreateWindow("KAbove", "Above", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 150, 150, 400,
                              300, 0, 0, 0, nullptr);
    UpdateWindow(above);
    EXPECT_NE(uikit::pixel(300, 250), 0u);
    DestroyWindow(above);
    UpdateWindow(below);
    EXPECT_EQ(uikit::pixel(300, 250), 0u);
    DestroyWindow(below);
}

// What an owned popup leaves when it closes, hides or moves away is painted again by the
// windows under it, the children of its owner included, whether or not the owner clips them.
TEST_F(DesktopTest, LeavingPopupUncoversTheChildrenBelow) {
    UnregisterClass("KGrey", 0);
    WNDCLASS wc{};
    wc.lpfnWndProc = plain_proc;
    wc.hbrBackground = HBRUSH(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = "KGrey";
    RegisterClass(&wc);
    testkit::register_class("KChild", fill_proc<BLACK_BRUSH>);
    testkit::register_class("KAbove", fill_proc<WHITE_BRUSH>);
    auto pump = [] {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
            DispatchMessage(&m);
    };
    struct Case {
        const char* name;
        DWORD clip;
        void (*leave)(HWND);
        bool child_first = false;
    };
    const Case cases[] = {
        {"destroyed", 0, [](HWND d) { DestroyWindow(d); }},
        {"destroyed, clipping", WS_CLIPCHILDREN, [](HWND d) { DestroyWindow(d); }},
        {"hidden", 0, [](HWND d) { ShowWindow(d, SW_HIDE); }},
        {"hidden, clipping", WS_CLIPCHILDREN, [](HWND d) { ShowWindow(d, SW_HIDE); }},
        {"moved", 0, [](HWND d) { MoveWindow(d, 700, 500, 200, 150, TRUE); }},
        {"moved, clipping", WS_CLIPCHILDREN,
         [](HWND d) { SetWindowPos(d, 0, 700, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }},
        {"destroyed, the child painting first", 0, [](HWND d) { DestroyWindow(d); }, true},
        {"hidden, the child painting first", 0, [](HWND d) { ShowWindow(d, SW_HIDE); }, true},
        {"moved, the child painting first", 0,
         [](HWND d) { MoveWindow(d, 700, 500, 200, 150, TRUE); }, true},
    };
    for (const Case& c : cases) {
        HWND main = CreateWindow("KGrey", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE | c.clip, 50, 50,
                                 500, 400, 0, 0, 0, nullptr);
        HWND table = CreateWindow("KChild", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 40, 480, 300,
                                  main, 0, 0, nullptr);
        pump();
        HWND dlg = CreateWindow("KAbove", "Status", WS_POPUP | WS_CAPTION | WS_VISIBLE, 150, 150,
                                200, 150, main, 0, 0, nullptr);
        pump();
        EXPECT_EQ(uikit::pixel(250, 250), RGB(255, 255, 255)) << c.name;
        c.leave(dlg);
        if (c.child_first) UpdateWindow(table); // as a table does when its rows change
        pump();
        EXPECT_EQ(uikit::pixel(250, 250), 0u) << c.name << ": the child shows again";
        EXPECT_EQ(uikit::pixel(170, 170), 0u) << c.name;
        DestroyWindow(main);
        pump();
    }
}

// A minimized window shows its icon with its title below it; the title follows the window text
// and is drawn on the caption colour while the icon is active.
TEST_F(DesktopTest, IconShowsItsTitleBelowIt) {
    testkit::register_class("KIcon", fill_proc<BLACK_BRUSH>);
    HWND w = CreateWindow("KIcon", "Receive Manager - Idle", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50,
                          50, 300, 200, 0, 0, 0, nullptr);
    HWND other = CreateWindow("KIcon", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 450, 50, 300, 200,
                              0, 0, 0, nullptr);
    ShowWindow(w, SW_SHOWMINNOACTIVE);
    UpdateWindow(w);
    RECT r;
    GetWindowRect(w, &r);
    const COLORREF back = GetSysColor(COLOR_BACKGROUND);
    // Pixels of a colour in a part of the icon's place.
    auto count = [&](int top, int bottom, COLORREF c) {
        int n = 0;
        for (int y = r.top + top; y < r.top + bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += uikit::pixel(x, y) == c;
        return n;
    };
    auto differ = [&](int top, int bottom) {
        return (r.right - r.left) * (bottom - top) - count(top, bottom, back);
    };
    // The icon the program draws: its client area, centred at the top of the place.
    RECT c;
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 36);
    EXPECT_EQ(c.bottom, 36);
    EXPECT_EQ(count(0, 36, 0), 36 * 36);
    EXPECT_EQ(uikit::pixel(r.left + 18, r.top + 10), 0u);
    EXPECT_EQ(uikit::pixel(r.left + 17, r.top + 10), back);
    const int title = count(38, 72, GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_GT(title, 30) << "the title in text colour";
    EXPECT_EQ(count(38, 72, GetSysColor(COLOR_ACTIVECAPTION)), 0);
    // A longer title is wrapped inside the icon's place rather than cut or run over the next.
    EXPECT_EQ(uikit::pixel(r.right, r.top + 50), back);

    SetWindowText(w, "Receive Manager - Receiving");
    UpdateWindow(w);
    EXPECT_NE(count(38, 72, GetSysColor(COLOR_WINDOWTEXT)), title);
    SetActiveWindow(w);
    UpdateWindow(w);
    EXPECT_GT(count(38, 72, GetSysColor(COLOR_ACTIVECAPTION)), 50) << "active: highlighted";
    // Restored, the place is background again.
    ShowWindow(w, SW_RESTORE);
    UpdateWindow(w);
    EXPECT_EQ(differ(0, 72), 0);
    DestroyWindow(w);
    DestroyWindow(other);
}

} // namespace
} // namespace frames_test
