// Buttons and statics: check states, clicks by mouse and keyboard, notifications.
#include "ctl_fixture.h"

namespace {

using namespace kestro::testkit;

// Drives BUTTON and STATIC controls through messages and checks both their answers and the
// WM_COMMAND notifications that the fixture logs for the parent. Most tests create children, clear
// the log, act, and compare the whole list from commands(), so an extra notification fails as
// surely as a missing one. The group box test instead feeds screen input through the message
// queue, because it is about which window the mouse reaches.
TEST_F(ControlTest, ButtonCheckStatesByTypeAndClick) {
    struct Case {
        LONG type;
        std::vector<UINT> after_clicks; // BM_GETCHECK after each click
        UINT set3;                      // BM_GETCHECK after BM_SETCHECK 2
        LRESULT code;                   // WM_GETDLGCODE
    } cases[] = {
        {BS_PUSHBUTTON, {0, 0}, 0, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
        {BS_DEFPUSHBUTTON, {0}, 0, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
        {BS_CHECKBOX, {0, 0}, 1, DLGC_BUTTON},
        {BS_AUTOCHECKBOX, {1, 0, 1}, 1, DLGC_BUTTON},
        {BS_3STATE, {0}, 2, DLGC_BUTTON},
        {BS_AUTO3STATE, {1, 2, 0, 1}, 2, DLGC_BUTTON},
        {BS_RADIOBUTTON, {0}, 1, DLGC_BUTTON | DLGC_RADIOBUTTON},
        {BS_AUTORADIOBUTTON, {1, 1}, 1, DLGC_BUTTON | DLGC_RADIOBUTTON},
        {BS_GROUPBOX, {}, 0, DLGC_STATIC},
        {BS_OWNERDRAW, {0}, 0, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        HWND b = child("BUTTON", "&Go", WS_TABSTOP | cases[i].type, 7);
        EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), cases[i].code) << "case " << i;
        for (size_t k = 0; k < cases[i].after_clicks.size(); ++k) {
            // Cleared before each click, so the comparison below sees exactly one notification and
            // none left from earlier clicks.
            log().clear();
            click(b);
            EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), LRESULT(cases[i].after_clicks[k]))
                << "case " << i << " click " << k;
            EXPECT_EQ(commands(), (std::vector<Cmd>{{7, BN_CLICKED}})) << "case " << i;
        }
        // 2 is the third state. The expected values show the rule by type: three-state boxes keep
        // 2, check boxes and radio buttons store 1, and the rest stay at 0.
        SendMessage(b, BM_SETCHECK, 2, 0);
        EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), LRESULT(cases[i].set3)) << "case " << i;
        DestroyWindow(b);
    }
}

TEST_F(ControlTest, ButtonStatePushAndKeyboard) {
    HWND b = child("BUTTON", "Push", BS_PUSHBUTTON | WS_TABSTOP, 3);
    SendMessage(b, BM_SETSTATE, TRUE, 0);
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    SendMessage(b, BM_SETSTATE, FALSE, 0);
    SetFocus(b);
    // Compared without a mask, so this also proves that the pushed bit from above is gone.
    EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0), LRESULT(BST_FOCUS));
    log().clear();
    // Space presses and releases it.
    SendMessage(b, WM_KEYDOWN, VK_SPACE, 0);
    // Pressing the key alone must not notify; the click belongs to the release.
    EXPECT_TRUE(commands().empty());
    SendMessage(b, WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(commands(), (std::vector<Cmd>{{3, BN_CLICKED}}));
    // A press released outside the button is no click.
    log().clear();
    SendMessage(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessage(b, WM_LBUTTONUP, 0, MAKELPARAM(500, 5));
    EXPECT_TRUE(commands().empty());
    // The capture must be given up even when the release makes no click, or later mouse input
    // would still go to the button.
    EXPECT_EQ(GetCapture(), 0);
    SendMessage(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_BUTTON | DLGC_DEFPUSHBUTTON));

    // Double clicks: radio and owner-drawn buttons tell them.
    HWND r = child("BUTTON", "Radio", BS_RADIOBUTTON, 4);
    log().clear();
    SendMessage(r, WM_LBUTTONDBLCLK, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(commands(), (std::vector<Cmd>{{4, BN_DOUBLECLICKED}}));
}

// A group box on top of the controls it frames lets the mouse through to them, and where it
// frames nothing, to its parent.
TEST_F(ControlTest, GroupBoxLetsClicksThrough) {
    HWND group = child("BUTTON", "Group", BS_GROUPBOX, 1, 10, 10, 200, 100);
    HWND check = child("BUTTON", "Check", BS_AUTOCHECKBOX, 2, 20, 30, 100, 20);
    SetWindowPos(group, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The test proves something only if the group box really lies above the check box, so a wrong
    // order stops it here.
    ASSERT_EQ(GetWindow(parent_, GW_CHILD), group);
    EXPECT_EQ(SendMessage(group, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    // Static, so the lambda can count without capturing it. It is set to zero separately because a
    // static keeps its value if the test runs again in the same process.
    static int parent_clicks;
    parent_clicks = 0;
    log().answer = [](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_LBUTTONDOWN) ++parent_clicks;
        return 0;
    };
    struct Case {
        int x, y; // parent client coordinates
        UINT checked;
        int parent_clicks;
    };
    // The check box covers x 20..120 and y 30..50, so (40, 40) checks it. (150, 80) is inside the
    // group box but outside the check box, so the parent counts one click and the check stays. The
    // third click clears the check and leaves the parent's count at 1.
    const Case cases[] = {{40, 40, 1, 0}, {150, 80, 1, 1}, {40, 40, 0, 1}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        POINT p{int16_t(cases[i].x), int16_t(cases[i].y)};
        ClientToScreen(parent_, &p);
        // The queue is emptied after each input, so the move, press and release are handled one by
        // one in order.
        for (UINT m : {UINT(WM_MOUSEMOVE), UINT(WM_LBUTTONDOWN), UINT(WM_LBUTTONUP)}) {
            kestro::win::mouse_input(m, p, m == WM_LBUTTONDOWN ? MK_LBUTTON : 0);
            MSG msg;
            while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
                DispatchMessage(&msg);
        }
        EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), LRESULT(cases[i].checked)) << "case " << i;
        EXPECT_EQ(parent_clicks, cases[i].parent_clicks) << "case " << i;
    }
    // The hook is removed so that later messages to the parent no longer reach this test's lambda.
    log().answer = nullptr;
}

TEST_F(ControlTest, AutoRadioButtonsClearTheirGroupOnly) {
    // WS_GROUP starts a group that runs to the next control with that style: A, B and C form one,
    // and D begins another.
    HWND a = child("BUTTON", "A", BS_AUTORADIOBUTTON | WS_GROUP, 1);
    HWND b = child("BUTTON", "B", BS_AUTORADIOBUTTON, 2);
    HWND c = child("BUTTON", "C", BS_AUTORADIOBUTTON | WS_DISABLED, 3);
    HWND d = child("BUTTON", "D", BS_AUTORADIOBUTTON | WS_GROUP, 4);
    // C and D are set directly, without a click, so that clicking A has one button to clear in its
    // own group and one to leave alone in the next.
    SendMessage(c, BM_SETCHECK, 1, 0);
    SendMessage(d, BM_SETCHECK, 1, 0);
    click(a);
    EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), 0); // disabled ones too
    EXPECT_EQ(SendMessage(d, BM_GETCHECK, 0, 0), 1); // another group
    // The second click shows that the clearing also works backwards, from B to the earlier A.
    click(b);
    EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), 1);
}

TEST_F(ControlTest, StaticTextAndIcon) {
    HWND s = child("STATIC", "&Label", SS_LEFT | SS_NOPREFIX, 9);
    EXPECT_EQ(SendMessage(s, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_STATIC));
    SetWindowText(s, "Other");
    EXPECT_EQ(text_of(s), "Other");
    HICON icon = LoadIcon(0, IDI_APPLICATION);
    HWND i = child("STATIC", "", SS_ICON, 10);
    // Zero before STM_SETICON shows that the handle read back afterwards comes from that message
    // and not from creation.
    EXPECT_EQ(SendMessage(i, STM_GETICON, 0, 0), 0);
    SendMessage(i, STM_SETICON, WPARAM(icon), 0);
    EXPECT_EQ(HICON(SendMessage(i, STM_GETICON, 0, 0)), icon);
}

} // namespace
