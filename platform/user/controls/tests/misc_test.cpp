// Scroll bars, caret and clipboard.
#include "ctl_fixture.h"
#include "kernel.h"

#include <cstring>

namespace {

using namespace kestro::testkit;

TEST_F(ControlTest, ScrollBarControlRangePositionAndInput) {
    HWND s = child("SCROLLBAR", "", SBS_VERT, 4, 10, 10, 16, 200);
    SetScrollRange(s, SB_CTL, 0, 10, FALSE);
    struct Case {
        int pos;
        int expected; // clamped to the range
    } cases[] = {{5, 5}, {-3, 0}, {12, 10}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SetScrollPos(s, SB_CTL, cases[i].pos, FALSE);
        EXPECT_EQ(GetScrollPos(s, SB_CTL), cases[i].expected) << "case " << i;
    }
    int16_t lo = 0, hi = 0;
    GetScrollRange(s, SB_CTL, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 10);

    struct Input {
        UINT msg;
        WPARAM wp;
        int y;
        std::vector<WPARAM> codes;
    } inputs[] = {
        {WM_KEYDOWN, VK_DOWN, 0, {SB_LINEDOWN, SB_ENDSCROLL}},
        {WM_KEYDOWN, VK_PRIOR, 0, {SB_PAGEUP, SB_ENDSCROLL}},
        {WM_KEYDOWN, VK_HOME, 0, {SB_TOP, SB_ENDSCROLL}},
        {WM_LBUTTONDOWN, MK_LBUTTON, 3, {SB_LINEUP, SB_ENDSCROLL}},     // top arrow
        {WM_LBUTTONDOWN, MK_LBUTTON, 196, {SB_LINEDOWN, SB_ENDSCROLL}}, // bottom arrow
        {WM_LBUTTONDOWN, MK_LBUTTON, 40, {SB_PAGEUP, SB_ENDSCROLL}},    // above the thumb (at 10)
    };
    for (size_t i = 0; i < std::size(inputs); ++i) {
        log().clear();
        SendMessage(s, inputs[i].msg, inputs[i].wp, MAKELPARAM(8, WORD(inputs[i].y)));
        if (inputs[i].msg == WM_LBUTTONDOWN)
            SendMessage(s, WM_LBUTTONUP, 0, MAKELPARAM(8, WORD(inputs[i].y)));
        std::vector<WPARAM> got;
        for (auto& [wp, lp] : log().scrolls) {
            got.push_back(wp);
            EXPECT_EQ(HWND(HIWORD(lp)), s) << "input " << i;
        }
        EXPECT_EQ(got, inputs[i].codes) << "input " << i;
        EXPECT_EQ(log().messages.front(), UINT(WM_VSCROLL)) << "input " << i;
    }
    // Dragging the thumb tracks and ends at the position it was let go.
    SetScrollPos(s, SB_CTL, 0, FALSE);
    log().clear();
    SendMessage(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 20));
    SendMessage(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, 120));
    SendMessage(s, WM_LBUTTONUP, 0, MAKELPARAM(8, 120));
    ASSERT_GE(log().scrolls.size(), 3u);
    EXPECT_EQ(log().scrolls[0].first, SB_THUMBTRACK);
    EXPECT_EQ(log().scrolls[log().scrolls.size() - 2].first, SB_THUMBPOSITION);
    int end = int16_t(LOWORD(log().scrolls[log().scrolls.size() - 2].second));
    EXPECT_GT(end, 3);
    EXPECT_LE(end, 10);
    EXPECT_EQ(log().scrolls.back().first, SB_ENDSCROLL);
}

// Holding the button on an arrow or the shaft repeats the action on the timer clock: first
// after a pause, then steadily, only while the mouse stays on that part; a page repeat ends
// when the thumb has come to the mouse.
TEST_F(ControlTest, ScrollBarRepeatsWhileTheButtonIsHeld) {
    HWND s = child("SCROLLBAR", "", SBS_VERT, 4, 10, 10, 16, 200);
    log().answer = [](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_VSCROLL && (wp == SB_LINEDOWN || wp == SB_PAGEDOWN)) {
            HWND bar = HWND(HIWORD(lp));
            SetScrollPos(bar, SB_CTL, GetScrollPos(bar, SB_CTL) + (wp == SB_PAGEDOWN ? 2 : 0),
                         FALSE);
        }
        return 0;
    };
    auto hold = [this](int ms) {
        for (int t = 0; t < ms; t += 10) {
            desktop.advance(10);
            MSG m;
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
                DispatchMessage(&m);
        }
    };
    struct Case {
        int y;      // where the button goes down
        int away_y; // where the mouse moves while held, -1 stays
        int held_ms;
        WPARAM code;
        size_t expected; // how many times code came
        int pos_after;
    } cases[] = {
        {196, -1, 300, SB_LINEDOWN, 1, 0},   // let go before the first repeat
        {196, -1, 1000, SB_LINEDOWN, 8, 0},  // at 400 ms, then every 100 ms
        {196, 100, 1000, SB_LINEDOWN, 1, 0}, // moved off the arrow
        {150, -1, 2000, SB_PAGEDOWN, 4, 8},  // stops under the mouse: thumb at 8 covers y 150
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SetScrollRange(s, SB_CTL, 0, 10, FALSE);
        SetScrollPos(s, SB_CTL, 0, FALSE);
        log().clear();
        SendMessage(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, WORD(c.y)));
        if (c.away_y >= 0) SendMessage(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, WORD(c.away_y)));
        hold(c.held_ms);
        SendMessage(s, WM_LBUTTONUP, 0, MAKELPARAM(8, WORD(c.away_y >= 0 ? c.away_y : c.y)));
        hold(500); // nothing more once let go
        size_t n = 0;
        for (auto& [wp, lp] : log().scrolls)
            n += wp == c.code;
        EXPECT_EQ(n, c.expected) << "case " << i;
        EXPECT_EQ(log().scrolls.back().first, SB_ENDSCROLL) << "case " << i;
        EXPECT_EQ(GetScrollPos(s, SB_CTL), c.pos_after) << "case " << i;
    }
}

// A window's own bar, worked through the frame's calls: the window gets the scroll messages
// (no bar window in lParam), repeated while held, and the capture ends with the button.
TEST_F(ControlTest, WindowScrollBarWorkedByTheFrameRepeatsAndTracks) {
    SetScrollRange(parent_, SB_VERT, 0, 10, FALSE);
    const RECT bar{300, 20, 316, 220}; // where the frame keeps it, in its coordinates
    auto hold = [this](int ms) {
        for (int t = 0; t < ms; t += 10) {
            desktop.advance(10);
            MSG m;
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
                DispatchMessage(&m);
        }
    };
    struct Case {
        int y, move_y, held_ms;
        std::vector<WPARAM> codes;
    } cases[] = {
        {216, -1, 250, {SB_LINEDOWN, SB_ENDSCROLL}},
        {216, -1, 600, {SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_ENDSCROLL}},
        {24, -1, 0, {SB_LINEUP, SB_ENDSCROLL}},
        {150, -1, 0, {SB_PAGEDOWN, SB_ENDSCROLL}},
        {40, 140, 0, {SB_THUMBTRACK, SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SetScrollPos(parent_, SB_VERT, 0, FALSE);
        log().clear();
        kestro::scrollbar::press_window_bar(parent_, SB_VERT, bar, {308, int16_t(c.y)});
        EXPECT_EQ(GetCapture(), parent_) << "case " << i;
        if (c.move_y >= 0)
            kestro::scrollbar::track_window_bar(parent_, WM_MOUSEMOVE, {308, int16_t(c.move_y)});
        hold(c.held_ms);
        POINT up{308, int16_t(c.move_y >= 0 ? c.move_y : c.y)};
        EXPECT_TRUE(kestro::scrollbar::track_window_bar(parent_, WM_LBUTTONUP, up));
        hold(300);
        std::vector<WPARAM> got;
        for (auto& [wp, lp] : log().scrolls) {
            got.push_back(wp);
            EXPECT_EQ(HIWORD(lp), 0) << "case " << i;
        }
        EXPECT_EQ(got, c.codes) << "case " << i;
        EXPECT_EQ(GetCapture(), 0) << "case " << i;
    }
    // The thumb let go two thirds of the way down lands in the upper half of the range.
    int end = int16_t(LOWORD(log().scrolls[log().scrolls.size() - 2].second));
    EXPECT_GT(end, 5);
    EXPECT_LE(end, 10);
    EXPECT_FALSE(kestro::scrollbar::track_window_bar(parent_, WM_LBUTTONUP, {0, 0}));
}

TEST_F(ControlTest, WindowScrollBarsShowWithARangeAndResizeTheClientArea) {
    HWND w = child("STATIC", "", WS_VSCROLL | WS_HSCROLL, 5, 10, 10, 200, 150);
    RECT with, without;
    GetClientRect(w, &with);
    struct Case {
        int bar, lo, hi;
        bool vert, horz;
    } cases[] = {
        {SB_VERT, 0, 0, false, true},
        {SB_HORZ, 0, 0, false, false},
        {SB_VERT, 0, 50, true, false},
        {SB_BOTH, 0, 0, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SetScrollRange(w, cases[i].bar, cases[i].lo, cases[i].hi, TRUE);
        DWORD st = DWORD(GetWindowLong(w, GWL_STYLE));
        EXPECT_EQ((st & WS_VSCROLL) != 0, cases[i].vert) << "case " << i;
        EXPECT_EQ((st & WS_HSCROLL) != 0, cases[i].horz) << "case " << i;
    }
    GetClientRect(w, &without);
    EXPECT_GT(without.right, with.right);
    EXPECT_GT(without.bottom, with.bottom);
    ShowScrollBar(w, SB_VERT, TRUE);
    EXPECT_TRUE(GetWindowLong(w, GWL_STYLE) & WS_VSCROLL);
    SetScrollRange(w, SB_VERT, 0, 20, FALSE);
    EXPECT_EQ(SetScrollPos(w, SB_VERT, 30, FALSE), 0);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), 20);
    EXPECT_TRUE(EnableScrollBar(w, SB_VERT, ESB_DISABLE_BOTH));
    EXPECT_FALSE(EnableScrollBar(w, SB_VERT, ESB_DISABLE_BOTH)); // no change
}

TEST_F(ControlTest, CaretFollowsCreateShowHideAndDestroy) {
    HWND w = child("STATIC", "", 0, 5);
    CreateCaret(w, 0, 2, 14);
    SetCaretPos(7, 3);
    POINT p;
    GetCaretPos(&p);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 3);
    RECT rc;
    EXPECT_EQ(kestro::caret::visible(&rc), 0); // created hidden
    ShowCaret(w);
    EXPECT_EQ(kestro::caret::visible(&rc), w);
    EXPECT_EQ(rc.right - rc.left, 2);
    EXPECT_EQ(rc.bottom - rc.top, 14);
    HideCaret(w);
    HideCaret(w);
    ShowCaret(w);
    EXPECT_EQ(kestro::caret::visible(nullptr), 0); // hides count
    ShowCaret(w);
    EXPECT_EQ(kestro::caret::visible(nullptr), w);
    ShowCaret(0); // not below zero
    HideCaret(0);
    EXPECT_EQ(kestro::caret::visible(nullptr), 0);
    SetCaretBlinkTime(300);
    EXPECT_EQ(GetCaretBlinkTime(), 300);
    DestroyCaret();
    ShowCaret(w);
    EXPECT_EQ(kestro::caret::visible(nullptr), 0);
}

HGLOBAL text_handle(const char* s) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, DWORD(std::strlen(s) + 1));
    std::strcpy(static_cast<char*>(GlobalLock(h)), s);
    GlobalUnlock(h);
    return h;
}

TEST_F(ControlTest, ClipboardFormatsOwnershipAndOpenRules) {
    EXPECT_FALSE(EmptyClipboard()); // not open
    EXPECT_EQ(SetClipboardData(CF_TEXT, text_handle("x")), 0);
    ASSERT_TRUE(OpenClipboard(parent_));
    EXPECT_FALSE(OpenClipboard(parent_)); // one at a time
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardOwner(), parent_);
    UINT mine = RegisterClipboardFormat("Kestro Fax Page");
    EXPECT_GE(mine, 0xC000);
    EXPECT_EQ(RegisterClipboardFormat("kestro fax page"), mine);
    char name[32];
    EXPECT_GT(GetClipboardFormatName(mine, name, sizeof name), 0);
    EXPECT_STREQ(name, "Kestro Fax Page"); // as first registered
    HGLOBAL t = text_handle("hello");
    EXPECT_EQ(SetClipboardData(CF_TEXT, t), t);
    EXPECT_TRUE(SetClipboardData(mine, text_handle("page")));
    HBITMAP bmp = CreateBitmap(8, 8, 1, 1, nullptr);
    EXPECT_TRUE(SetClipboardData(CF_BITMAP, bmp));
    // Enumerated in the order they were set.
    std::vector<UINT> formats;
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
        formats.push_back(f);
    EXPECT_EQ(formats, (std::vector<UINT>{CF_TEXT, mine, CF_BITMAP}));
    EXPECT_EQ(CountClipboardFormats(), 3);
    // Replacing a format frees the old data.
    HGLOBAL t2 = text_handle("again");
    SetClipboardData(CF_TEXT, t2);
    EXPECT_EQ(GetClipboardData(CF_TEXT), t2);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_EQ(GetClipboardData(CF_TEXT), 0); // only while open
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
}

} // namespace
