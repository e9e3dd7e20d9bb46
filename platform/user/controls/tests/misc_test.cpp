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
