/*
 * Sends message boxes, beeps and help requests through the ordinary API calls and checks both the
 * returned value and the entry each leaves in the desktop's log. Box answers come first from the
 * built-in fallback, then from a queued script, then from a callback that sees the request. The
 * last two tests install a WH_MSGFILTER hook to get inside the box's own message loop, one to
 * swallow commands and one to record window states while the box is up. The log grows with each
 * call, so the loops that count entries clear it before every case.
 */
#include "kestro/testkit.h"

namespace {

using namespace kestro;
using testkit::DesktopTest;

// Nobody at the desktop: every box is logged and takes its non-destructive choice, whatever its
// default button says.
TEST_F(DesktopTest, MessageBoxWithNobodyToAnswerTakesTheSafeChoice) {
    // The expected answer follows from the set of buttons and not from the default: MB_YESNO |
    // MB_DEFBUTTON1 has Yes as its default yet gives IDNO, and MB_ABORTRETRYIGNORE | MB_DEFBUTTON2
    // has Retry yet gives IDABORT.
    struct Case {
        UINT type;
        int expected;
        const char* buttons;
    } cases[] = {
        {MB_OK, IDOK, "[OK]"},
        {MB_OKCANCEL, IDCANCEL, "[OK] [Cancel]"},
        {MB_YESNO | MB_ICONQUESTION, IDNO, "[Yes] [No]"},
        {MB_YESNO | MB_DEFBUTTON1, IDNO, "[Yes] [No]"},
        {MB_YESNOCANCEL, IDCANCEL, "[Yes] [No] [Cancel]"},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDABORT, "[Abort] [Retry] [Ignore]"},
        {MB_RETRYCANCEL, IDCANCEL, "[Retry] [Cancel]"},
        {MB_OK | MB_ICONSTOP | MB_TASKMODAL, IDOK, "[OK]"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        win::clear_interactions();
        EXPECT_EQ(MessageBox(0, "Text", "Caption", cases[i].type), cases[i].expected)
            << "case " << i;
        auto log = desktop.log();
        // Stops the test here if nothing was logged, since log[0] below needs an entry.
        ASSERT_EQ(log.size(), 1u) << "case " << i;
        EXPECT_EQ(log[0].kind, "MessageBox");
        EXPECT_EQ(log[0].caption, "Caption");
        EXPECT_EQ(log[0].text, "Text");
        EXPECT_EQ(log[0].buttons, cases[i].buttons) << "case " << i;
        // The style is logged with its icon, default-button and modality bits still in it.
        EXPECT_EQ(log[0].style, cases[i].type);
        EXPECT_EQ(log[0].answer, cases[i].expected);
    }
    // A null caption is logged as "Error". The last case's entry is still in the log, so the
    // newest one is read with back().
    EXPECT_EQ(MessageBox(0, "Other", nullptr, MB_OK), IDOK);
    EXPECT_EQ(desktop.log().back().caption, "Error");
    MessageBeep(MB_ICONEXCLAMATION);
    EXPECT_EQ(desktop.log().back().kind, "MessageBeep");
    EXPECT_EQ(desktop.log().back().style, MB_ICONEXCLAMATION);
}

// A test's script answers; an answer the box cannot give is its safe choice.
TEST_F(DesktopTest, MessageBoxAnswersFromTheScript) {
    struct Case {
        UINT type;
        // An answer counts only if the box has that button: IDOK on a Yes/No box becomes IDNO, and
        // IDCANCEL on a box with only OK becomes IDOK.
        int scripted, expected;
    } cases[] = {
        {MB_YESNO, IDYES, IDYES},
        {MB_RETRYCANCEL, IDRETRY, IDRETRY},
        {MB_ABORTRETRYIGNORE, IDIGNORE, IDIGNORE},
        {MB_YESNO | MB_DEFBUTTON1, IDOK, IDNO},
        {MB_OK | MB_ICONSTOP, IDCANCEL, IDOK},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Queued before the call, because MessageBox returns only once it has its answer.
        desktop.answer({cases[i].scripted});
        EXPECT_EQ(MessageBox(0, "Text", "Caption", cases[i].type), cases[i].expected)
            << "case " << i;
    }
    // Zero is no button's id, so for other texts the box falls back to IDNO, even with Yes as the
    // default button.
    desktop.answer_with([](const win::Interaction& i) { return i.text == "Delete?" ? IDYES : 0; });
    EXPECT_EQ(MessageBox(0, "Delete?", "Kestro", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBox(0, "Other", "Kestro", MB_YESNO | MB_DEFBUTTON1), IDNO);
}

TEST_F(DesktopTest, HelpRequestsAreLogged) {
    struct Case {
        UINT cmd;
        LPARAM data;
        BOOL result;
    } cases[] = {{HELP_CONTEXT, 6092, TRUE}, {HELP_INDEX, 0, TRUE}, {HELP_QUIT, 0, TRUE}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        win::clear_interactions();
        EXPECT_EQ(WinHelp(0, "C:\\KESTRO\\KESTRO.HLP", cases[i].cmd, cases[i].data),
                  cases[i].result)
            << "case " << i;
        ASSERT_EQ(desktop.log().size(), 1u) << "case " << i;
        auto e = desktop.log()[0];
        EXPECT_EQ(e.kind, "Help");
        EXPECT_EQ(e.caption, "C:\\KESTRO\\KESTRO.HLP");
        EXPECT_EQ(e.style, cases[i].cmd);
        EXPECT_EQ(e.data, cases[i].data);
    }
    // HELP_KEY carries a pointer to the keyword in its data argument, and the log must hold the
    // keyword's characters as text.
    static char key[] = "Cover page";
    WinHelp(0, "KESTRO.HLP", HELP_KEY, reinterpret_cast<LPARAM>(key));
    EXPECT_EQ(desktop.log().back().text, "Cover page");
    EXPECT_FALSE(WinHelp(0, nullptr, HELP_CONTEXT, 1));
}

// A filter that takes every command, the box's own answer included.
TEST_F(DesktopTest, MessageBoxEndsEvenWhenAHookSwallowsItsAnswer) {
    // A nonzero return from a WH_MSGFILTER hook marks the message as handled, so a WM_COMMAND
    // taken here does not reach the box's window.
    HHOOK h = SetWindowsHookEx(
        WH_MSGFILTER,
        [](int, WPARAM, LPARAM lp) -> LRESULT {
            return reinterpret_cast<MSG*>(lp)->message == WM_COMMAND;
        },
        0, 0);
    desktop.answer({IDNO});
    // The call has to return IDNO all the same; a box that relied on its command being dispatched
    // would wait forever.
    EXPECT_EQ(MessageBox(0, "Stop?", "Kestro", MB_YESNO), IDNO);
    UnhookWindowsHookEx(h);
}

// Window states as the hook last saw them. The flags start as true, so if the hook never ran, the
// cases that expect a disabled window would fail.
struct Seen {
    bool owner_enabled = true, other_enabled = true;
    HWND active = 0;
};
// Globals, because a hook is a plain function and has no argument for the test's own data.
Seen g_seen;
HWND g_owner, g_other;
// Overwrites g_seen at every call, so after the box ends it holds the state at the last message
// filtered, and passes each message on unchanged.
LRESULT CALLBACK watch_hook(int code, WPARAM wp, LPARAM lp) {
    g_seen.owner_enabled = IsWindowEnabled(g_owner);
    g_seen.other_enabled = IsWindowEnabled(g_other);
    g_seen.active = GetActiveWindow();
    return CallNextHookEx(0, code, wp, lp);
}

TEST_F(DesktopTest, MessageBoxDisablesOwnerOrTaskWindowsMeanwhile) {
    testkit::register_class("Owner", DefWindowProc);
    g_owner = CreateWindow("Owner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, 0, 0,
                           0, nullptr);
    g_other = CreateWindow("Owner", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, 0, 0,
                           0, nullptr);
    HWND child =
        CreateWindow("Owner", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, g_owner, 0, 0, nullptr);
    HHOOK hook = SetWindowsHookEx(WH_MSGFILTER, watch_hook, 0, 0);
    // Gives the first box a capture to cancel, which is checked after the loop.
    SetCapture(child);
    struct Case {
        HWND owner;
        UINT type;
        bool owner_enabled, other_enabled;
    } cases[] = {
        {child, MB_OK, false, true}, // the owner is the child's top-level window
        {0, MB_OK | MB_TASKMODAL, false, false},
        {0, MB_OK, true, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case starts with g_owner active, so that the check after the box can tell whether
        // activation came back to it.
        SetActiveWindow(g_owner);
        g_seen = {};
        MessageBox(cases[i].owner, "x", "y", cases[i].type);
        EXPECT_EQ(bool(g_seen.owner_enabled), cases[i].owner_enabled) << "case " << i;
        EXPECT_EQ(bool(g_seen.other_enabled), cases[i].other_enabled) << "case " << i;
        EXPECT_NE(g_seen.active, g_owner) << "case " << i; // the box is active meanwhile
        EXPECT_TRUE(IsWindowEnabled(g_owner)) << "case " << i;
        EXPECT_TRUE(IsWindowEnabled(g_other)) << "case " << i;
        EXPECT_EQ(GetActiveWindow(), g_owner) << "case " << i;
    }
    EXPECT_EQ(GetCapture(), 0); // the first box cancelled the capture
    // The first box was opened with the child as its owner, but the log names the top-level window
    // that was disabled.
    EXPECT_EQ(desktop.log()[0].owner, g_owner);
    UnhookWindowsHookEx(hook);
}

} // namespace
