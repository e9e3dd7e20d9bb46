/*
 * Exercises message passing between cooperating tasks: sends, posts, queue limits, registered
 * messages, filter hooks, input routing and the start and end of programs. The test body runs as a
 * task of its own, and the peers it starts create a window and then wait in a message loop. A send
 * to a peer runs it at once and returns its answer, whereas posted messages and input wait in a
 * queue until their task takes them. The window procedures write what they saw into globals or
 * static variables, which the tests then compare, so these have to be cleared before use. Where a
 * post goes to another task, run_until_idle must come before the check.
 */
#include "kestro/testkit.h"

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace kestro;
using testkit::DesktopTest;
using testkit::register_class;

constexpr UINT WM_ASK = WM_USER + 1;    // answers wParam * 2, asking back when lParam is a window
constexpr UINT WM_DEEPER = WM_USER + 2; // sends WM_DEEPER to lParam's window while wParam > 0

// Holds the window of the peer started last, so a test that needs it copies it before starting
// another.
HWND g_peer = 0;
std::vector<std::string> g_log;

// The answers depend only on the parameters, while the log names the task that was current, which
// proves where the procedure really ran.
LRESULT CALLBACK peer_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ASK:
        if (lp) {
            // A nested send back to the waiting sender's window.
            LRESULT back = SendMessage(HWND(lp), WM_ASK, WPARAM(wp + 1), 0);
            // The factor of 100 keeps both answers readable in one number. The nested send passes
            // a zero lParam, so it goes no deeper.
            return LRESULT(wp) * 2 + back * 100;
        }
        return LRESULT(wp) * 2;
    case WM_DEEPER:
        g_log.push_back("deeper " + std::to_string(wp) + " in " + task::name_of(GetCurrentTask()));
        // Passing its own window as the next target makes the two windows take turns. Each level
        // adds 1, so the result is the number of nested sends.
        if (wp > 0) return 1 + SendMessage(HWND(lp), WM_DEEPER, WPARAM(wp - 1), LPARAM(h));
        return 0;
    case WM_WININICHANGE:
        g_log.push_back("wininichange " + task::name_of(GetCurrentTask()) + " " +
                        reinterpret_cast<LPCSTR>(lp));
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

struct Messages : DesktopTest {
    // The globals outlive a single test, so each one starts with an empty log and no peer.
    void SetUp() override {
        g_log.clear();
        g_peer = 0;
        ASSERT_NE(register_class("Peer", peer_proc), 0);
    }
    // A task with one window and a message loop.
    HTASK start_peer(const char* name) {
        // The lambda keeps only the pointer, so the name must outlive the task; string literals
        // do. The peer gets as far as its message loop before this returns, which lets callers
        // read g_peer straight away.
        return desktop.start_task(name, [name] {
            g_peer = CreateWindow("Peer", name, WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
            testkit::message_loop();
        });
    }
    // Created by the test itself, so the window belongs to the test's task and sends to it are
    // plain calls.
    HWND local() { return CreateWindow("Peer", "local", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr); }
};

TEST_F(Messages, CrossTaskSendReturnsAnswerAndServesNestedSends) {
    start_peer("PEER");
    HWND peer = g_peer;
    ASSERT_TRUE(IsWindow(peer));
    // Without two different tasks the sends below would be direct calls and prove nothing about
    // switching.
    EXPECT_NE(GetWindowTask(peer), GetCurrentTask());
    EXPECT_EQ(SendMessage(peer, WM_ASK, 21, 0), 42);
    // The peer asks back while we wait; our window answers (3 * 2 = 6) in our task.
    HWND mine = local();
    EXPECT_EQ(SendMessage(peer, WM_ASK, 2, LPARAM(mine)), 2 * 2 + 6 * 100);
}

TEST_F(Messages, ReentrantSendsBetweenTwoTasks) {
    start_peer("PEER");
    HWND peer = g_peer, mine = local();
    // Counts down 4, 3, 2, 1, 0 with the peer taking the even steps and the test's window the odd
    // ones. Both tasks are waiting in a send while they serve the next one; a sender that could
    // not be re-entered would hang at step 3.
    EXPECT_EQ(SendMessage(peer, WM_DEEPER, 4, LPARAM(mine)), 4);
    EXPECT_THAT(g_log, ::testing::ElementsAre("deeper 4 in PEER", "deeper 3 in TESTHOST",
                                              "deeper 2 in PEER", "deeper 1 in TESTHOST",
                                              "deeper 0 in PEER"));
}

TEST_F(Messages, PostedMessagesKeepTheirOrder) {
    // Static so that the task's function can reach it without a capture.
    static std::vector<uint32_t> got;
    got.clear();
    HTASK t = desktop.start_task("RECV", [] {
        MSG m;
        // Messages posted to a task carry no window, so the loop reads them without a filter and
        // has nothing to dispatch. Each is stored as message * 100 + wParam, which stays
        // unambiguous because wParam is below 100.
        while (GetMessage(&m, 0, 0, 0))
            got.push_back(uint32_t(m.message) * 100 + m.wParam);
    });
    HWND mine = local();
    (void)mine;
    // Three message numbers take turns, so a queue sorted or grouped by number would show up as a
    // wrong order.
    for (WPARAM i = 0; i < 20; ++i)
        ASSERT_TRUE(PostAppMessage(t, WM_USER + (i % 3), i, 0));
    desktop.run_until_idle();
    ASSERT_EQ(got.size(), 20u);
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(got[i], (WM_USER + (i % 3)) * 100u + i) << i;
}

TEST_F(Messages, PeekFiltersAndQuit) {
    HWND a = local(), b = local();
    // The quit request is made last but is not queued behind these three like a fourth message: it
    // is reported when no posted message matches.
    PostMessage(a, WM_USER + 5, 1, 0);
    PostMessage(b, WM_USER + 1, 2, 0);
    PostMessage(a, WM_USER + 9, 3, 0);
    PostQuitMessage(77);
    struct Case {
        HWND hwnd;
        UINT lo, hi, flags;
        bool found;
        WPARAM wp;
    } cases[] = {
        {b, 0, 0, PM_NOREMOVE, true, 2},
        {0, WM_USER + 6, WM_USER + 9, PM_REMOVE, true, 3},
        {a, WM_USER + 6, WM_USER + 9, PM_REMOVE, false, 0}, // quit comes only unfiltered below
        {0, 0, 0, PM_REMOVE, true, 1},
        {0, 0, 0, PM_REMOVE, true, 2},
    };
    // Case 0 only looks, so message 2 is still there for case 4. Case 1 skips over messages 1 and
    // 2 to take 3. That empties the range for case 2, while cases 3 and 4 then take 1 and 2 in
    // posting order ahead of the quit.
    for (size_t i = 0; i < std::size(cases); ++i) {
        MSG m{};
        BOOL got =
            PeekMessage(&m, cases[i].hwnd, cases[i].lo, cases[i].hi, cases[i].flags | PM_NOYIELD);
        if (i == 2) {
            // With nothing posted in range the quit request comes back.
            EXPECT_TRUE(got) << "case " << i;
            EXPECT_EQ(m.message, WM_QUIT) << "case " << i;
            // Reading WM_QUIT used the request up, so it is made again for the final GetMessage.
            PostQuitMessage(77);
            continue;
        }
        EXPECT_EQ(bool(got), cases[i].found) << "case " << i;
        if (got) {
            EXPECT_EQ(m.wParam, cases[i].wp) << "case " << i;
        }
    }
    MSG m;
    // GetMessage returns FALSE for WM_QUIT alone, which is what ends a message loop; the exit code
    // arrives in wParam.
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 77);
}

TEST_F(Messages, InvalidWindowsAndTasks) {
    HWND gone = local();
    DestroyWindow(gone);
    // A send has no separate way to report failure, so a dead window simply answers 0. A post can
    // say FALSE.
    EXPECT_EQ(SendMessage(gone, WM_ASK, 1, 0), 0);
    EXPECT_FALSE(PostMessage(gone, WM_ASK, 1, 0));
    EXPECT_EQ(SendMessage(0x1234, WM_ASK, 1, 0), 0);
    EXPECT_FALSE(PostAppMessage(0x1234, WM_USER, 0, 0));
    EXPECT_EQ(DispatchMessage(nullptr), 0);
    // Stands for a message fetched before its window was destroyed; dispatching it must call
    // nothing.
    MSG m{gone, WM_ASK, 1, 0, 0, {}};
    EXPECT_EQ(DispatchMessage(&m), 0);
}

TEST_F(Messages, FullQueueRefusesPosts) {
    HWND w = local();
    ASSERT_TRUE(SetMessageQueue(3));
    // A queue of size zero is refused and the limit of three stays in force, as the fourth post
    // below shows.
    EXPECT_FALSE(SetMessageQueue(0));
    struct Case {
        WPARAM wp;
        BOOL posted;
    } cases[] = {{1, TRUE}, {2, TRUE}, {3, TRUE}, {4, FALSE}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(PostMessage(w, WM_USER, cases[i].wp, 0), cases[i].posted) << "case " << i;
    MSG m;
    for (WPARAM expected = 1; expected <= 3; ++expected) {
        ASSERT_TRUE(PeekMessage(&m, w, WM_USER, WM_USER, PM_REMOVE | PM_NOYIELD));
        EXPECT_EQ(m.wParam, expected); // what was accepted is kept, in order
    }
    // Taking messages out makes room again, so the refusal was not permanent.
    EXPECT_TRUE(PostMessage(w, WM_USER, 5, 0));
    // Lifts the limit of three from the task's queue before the test ends.
    SetMessageQueue(4096);
}

TEST_F(Messages, RegisteredMessagesAreSystemWide) {
    UINT a = RegisterWindowMessage("KestroFaxEvent");
    UINT b = RegisterWindowMessage("kestrofaxevent");
    UINT c = RegisterWindowMessage("KestroOther");
    // Registered messages are numbered from 0xC000 up, clear of the WM_USER range that programs
    // number for themselves.
    EXPECT_GE(a, 0xC000u);
    // Names are compared without regard to case.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
    static UINT other_task;
    desktop.start_task("OTHER", [] { other_task = RegisterWindowMessage("KestroFaxEvent"); });
    // The same name gives the same number in another task, which is what lets two programs agree
    // on a message.
    EXPECT_EQ(other_task, a);
}

// ReplyMessage hands 55 to the waiting sender and lets it go on. From then on InSendMessage is
// false even though the procedure is still running, and the returned 99 reaches nobody.
LRESULT CALLBACK replier(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER) {
        g_log.push_back(InSendMessage() ? "in send" : "not in send");
        ReplyMessage(55);
        g_log.push_back(InSendMessage() ? "in send" : "replied");
        return 99; // ignored after the reply
    }
    return DefWindowProc(h, msg, wp, lp);
}

TEST_F(Messages, ReplyMessageAnswersEarly) {
    ASSERT_NE(register_class("Replier", replier), 0);
    static HWND w;
    desktop.start_task("R", [] {
        w = CreateWindow("Replier", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
        testkit::message_loop();
    });
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 55);
    // The sender may continue as soon as it has its reply, so the receiver needs a turn to write
    // its second entry before the log is read.
    desktop.run_until_idle();
    EXPECT_THAT(g_log, ::testing::ElementsAre("in send", "replied"));
    g_log.clear();
    HWND mine = CreateWindow("Replier", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    SendMessage(mine, WM_USER, 0, 0); // a direct call inside one task
    // Within one task nobody is waiting, so InSendMessage is false from the start. The second
    // entry is "replied" simply because that is the text for false.
    EXPECT_THAT(g_log, ::testing::ElementsAre("not in send", "replied"));
}

TEST_F(Messages, TaskEndingWithWindowsOpen) {
    static bool destroyed;
    destroyed = false;
    ASSERT_NE(register_class("Leaver",
                             [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
                                 if (msg == WM_DESTROY) destroyed = true;
                                 return DefWindowProc(h, msg, wp, lp);
                             }),
              0);
    static HWND w;
    HTASK t = desktop.start_task("LEAVER", [] {
        w = CreateWindow("Leaver", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
        // A running timer as well as an open window is left behind, so the end of the task has
        // both to deal with.
        SetTimer(w, 1, 50, nullptr);
        MSG m;
        GetMessage(&m, 0, 0, 0); // leaves on the first message, its window still open
    });
    ASSERT_TRUE(IsWindow(w));
    // Wakes the task out of its single GetMessage, after which its function returns.
    PostMessage(w, WM_USER, 0, 0);
    desktop.run_until_idle();
    EXPECT_FALSE(IsTask(t));
    EXPECT_FALSE(IsWindow(w));
    // The window was properly destroyed with a WM_DESTROY to its procedure, not just dropped from
    // the window list.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
}

TEST_F(Messages, SenderGetsZeroWhenReceiverEnds) {
    static HWND w;
    ASSERT_NE(register_class("Quitter",
                             [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
                                 // The exception leaves the window procedure in the middle of a
                                 // send, so no return value is ever produced.
                                 if (msg == WM_USER)
                                     throw task::Killed{}; // the task ends mid-message
                                 return DefWindowProc(h, msg, wp, lp);
                             }),
              0);
    desktop.start_task("Q", [] {
        w = CreateWindow("Quitter", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
        testkit::message_loop();
    });
    // The sender has to be released with 0 when the task it waits on is gone; otherwise it would
    // wait forever.
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(Messages, WinIniChangeBroadcastReachesEveryTask) {
    start_peer("P1");
    start_peer("P2");
    HWND mine = local();
    (void)mine;
    // The lParam is a pointer to the text. That works because a send returns only after the
    // receivers are done with it.
    SendMessage(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>("Kestro Pro"));
    // Three entries mean that each task got it exactly once, the sender's own included. The order
    // among tasks is left open.
    EXPECT_THAT(g_log, ::testing::UnorderedElementsAre("wininichange P1 Kestro Pro",
                                                       "wininichange P2 Kestro Pro",
                                                       "wininichange TESTHOST Kestro Pro"));
}

TEST_F(Messages, CommandPacking) {
    // The low word comes first, so the packed value is 0x03001234. In WM_COMMAND it carries the
    // control and the high word its notification code.
    LPARAM lp = MAKELPARAM(0x1234, 0x0300);
    MSG m{0, WM_COMMAND, 101, lp, 0, {}};
    EXPECT_EQ(m.wParam, 101);
    EXPECT_EQ(LOWORD(m.lParam), 0x1234);
    EXPECT_EQ(HIWORD(m.lParam), 0x0300);
}

std::vector<int> g_filter_codes;
LRESULT CALLBACK filter_hook(int code, WPARAM wp, LPARAM lp) {
    auto* m = reinterpret_cast<MSG*>(lp);
    g_filter_codes.push_back(code);
    // Returning TRUE ends the matter here: the modal loop drops the message and nothing further
    // along the chain is asked.
    if (m->message == WM_USER + 50) return TRUE; // swallowed
    return CallNextHookEx(0, code, wp, lp);
}
HHOOK g_second = 0;
int g_second_calls = 0;
// Counts the call and passes it on with its own handle, which tells CallNextHookEx where in the
// chain to continue.
LRESULT CALLBACK second_hook(int code, WPARAM wp, LPARAM lp) {
    ++g_second_calls;
    return CallNextHookEx(g_second, code, wp, lp);
}

TEST_F(Messages, MessageFilterHooksSeeDialogBoxLoops) {
    g_filter_codes.clear();
    g_second_calls = 0;
    // Task 0 makes a hook system-wide, so it also sees the message box that another task opens
    // below.
    HHOOK first = SetWindowsHookEx(WH_MSGFILTER, filter_hook, 0, 0);
    g_second = SetWindowsHookEx(WH_MSGFILTER, second_hook, 0, 0);
    ASSERT_TRUE(first && g_second);
    // Another task's message box runs a modal loop that passes through the system-wide hooks.
    desktop.start_task("BOXER", [] {
        HWND w =
            CreateWindow("Peer", "boxer", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 9, 9, 0, 0, 0, nullptr);
        // Posted before the box opens, so the box's own loop is the one that fetches it and shows
        // it to the hooks.
        PostMessage(w, WM_USER + 50, 0, 0);
        MessageBox(w, "Send now?", "Sender", MB_YESNO);
    });
    // Nobody answers the box; the call returns once its loop has nothing left to do.
    desktop.run_until_idle();
    ASSERT_FALSE(g_filter_codes.empty());
    for (int c : g_filter_codes)
        EXPECT_EQ(c, MSGF_DIALOGBOX);
    EXPECT_GT(g_second_calls, 0); // newest first, then on along the chain
    EXPECT_TRUE(UnhookWindowsHookEx(first));
    // A hook can be removed only once, and the stale handle is reported as invalid.
    EXPECT_FALSE(UnhookWindowsHookEx(first));
    EXPECT_TRUE(UnhookWindowsHookEx(g_second));
    EXPECT_EQ(SetWindowsHookEx(WH_MSGFILTER, nullptr, 0, 0), 0);
    EXPECT_EQ(SetWindowsHookEx(99, filter_hook, 0, 0), 0);
}

TEST_F(Messages, InputGoesToWindowUnderPointCaptureAndFocus) {
    static std::vector<std::string> got;
    got.clear();
    ASSERT_NE(register_class("Input",
                             [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
                                 char t[8] = "";
                                 // GetWindowText sends WM_GETTEXT to this same procedure, so
                                 // asking for the title while handling that message would recurse
                                 // without end.
                                 if (msg != WM_GETTEXT) GetWindowText(h, t, sizeof t);
                                 if (msg == WM_LBUTTONDOWN || msg == WM_CHAR || msg == WM_KEYDOWN)
                                     got.push_back(std::string(t) + " " + std::to_string(msg) +
                                                   " " + std::to_string(wp) + " " +
                                                   std::to_string(LOWORD(lp)) + "," +
                                                   std::to_string(HIWORD(lp)));
                                 return DefWindowProc(h, msg, wp, lp);
                             }),
              0);
    // The window has no frame, so its client area starts at 100,100 on the screen and the child's
    // at 110,110.
    HWND top =
        CreateWindow("Input", "top", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, 0, 0, 0, nullptr);
    HWND kid =
        CreateWindow("Input", "kid", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, 0, 0, nullptr);
    auto pump = [] {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    };
    // The first point lies in the child, at 115-110, 120-110 = 5,10. The second misses it and
    // falls to the parent at 150,150.
    win::mouse_input(WM_LBUTTONDOWN, {115, 120}, MK_LBUTTON);
    win::mouse_input(WM_LBUTTONDOWN, {250, 250}, MK_LBUTTON);
    // The button is down now; for the program only once it has taken the click.
    EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0);
    pump();
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
    // The capture taken after the click came, before it was taken, gets it.
    win::mouse_input(WM_LBUTTONDOWN, {250, 250}, MK_LBUTTON);
    // The target is settled when the message is taken, not when the button went down. The same
    // point 250,250 now goes to the child as 140,140, outside its 50 by 50 area.
    SetCapture(kid);
    pump();
    ReleaseCapture();
    SetFocus(kid);
    win::key_input(WM_KEYDOWN, 'A', 1);
    pump();
    // 513 is WM_LBUTTONDOWN, 256 WM_KEYDOWN and 258 WM_CHAR. The key is 65, while the character is
    // 97, a small "a", because Shift was up.
    EXPECT_THAT(got,
                ::testing::ElementsAre("kid 513 1 5,10", "top 513 1 150,150", "kid 513 1 140,140",
                                       "kid 256 65 1,0", "kid 258 97 1,0"));
    // Input may come from a thread that runs no task. It is handed over and picked up when the
    // desktop next runs.
    std::thread outside([] { win::key_input(WM_KEYUP, 'A', 1); });
    outside.join();
    desktop.run_until_idle();
    // The asynchronous state follows the hardware, so the key already counts as up. GetKeyState
    // changes only when the program takes the message, which the next pump does.
    EXPECT_GE(GetAsyncKeyState('A'), 0);
    EXPECT_LT(GetKeyState('A'), 0);
    pump();
    EXPECT_GE(GetKeyState('A'), 0);
    DestroyWindow(top);
}

// Keys typed ahead of a program go where the focus is when it takes them, with the shift keys
// as they were when each key came, also when a key moves the focus to another program.
TEST_F(Messages, KeysTypedAheadFollowTheFocus) {
    static std::map<std::string, std::vector<std::string>> got; // by window
    static HWND other = 0;
    got.clear();
    auto proc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        char t[8] = "";
        if (msg != WM_GETTEXT) GetWindowText(h, t, sizeof t);
        // Moves the focus while the later keys are still waiting, which is the situation under
        // test.
        if (msg == WM_KEYDOWN && wp == VK_TAB) SetFocus(other);
        // Notes Shift both as it was when B was typed and as it is at the moment of handling.
        if (msg == WM_KEYDOWN && wp == 'B')
            got[t].push_back(std::string("shift ") + (GetKeyState(VK_SHIFT) < 0 ? "down" : "up") +
                             ", now " + (GetAsyncKeyState(VK_SHIFT) < 0 ? "down" : "up"));
        if (msg == WM_CHAR) got[t].push_back(std::string(1, char(wp)));
        return DefWindowProc(h, msg, wp, lp);
    };
    ASSERT_NE(register_class("Typed", proc), 0);
    HWND mine =
        CreateWindow("Typed", "mine", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100, 0, 0, 0, nullptr);
    desktop.start_task("OTHER", [] {
        other = CreateWindow("Typed", "other", WS_POPUP | WS_VISIBLE, 200, 10, 100, 100, 0, 0, 0,
                             nullptr);
        testkit::message_loop();
    });
    desktop.run_until_idle();
    ASSERT_TRUE(other);
    // Creating the second window may have moved the focus, so it is set back before typing starts.
    SetFocus(mine);
    const std::pair<UINT, WPARAM> keys[] = {
        {WM_KEYDOWN, 'A'},      {WM_KEYUP, 'A'},   {WM_KEYDOWN, VK_TAB}, {WM_KEYUP, VK_TAB},
        {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'B'}, {WM_KEYUP, VK_SHIFT}, {WM_KEYUP, 'B'},
        {WM_KEYDOWN, 'C'},      {WM_KEYUP, 'C'}};
    // All ten events are queued before either program reads one. Shift is released before B, so by
    // the time B is handled it is up again.
    for (auto [msg, vk] : keys)
        win::key_input(msg, vk, msg == WM_KEYUP ? LPARAM(0xC0000001) : 1);
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    desktop.run_until_idle();
    EXPECT_EQ(GetFocus(), other);
    // The tab character still belongs to the first window because TranslateMessage posts it before
    // DispatchMessage lets the handler move the focus.
    EXPECT_THAT(got["mine"], ::testing::ElementsAre("a", "\t"));
    // B comes out as a capital from the Shift state stored with the key, and C as a small letter
    // since Shift had been released by then.
    EXPECT_THAT(got["other"], ::testing::ElementsAre("shift down, now up", "B", "c"));
    // Ends the other task's message loop, and the task with it.
    PostMessage(other, WM_QUIT, 0, 0);
    desktop.run_until_idle();
    DestroyWindow(mine);
}

} // namespace

namespace {

HINSTANCE g_prev_seen = 0;
LRESULT CALLBACK sender_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(h, msg, wp, lp);
}
// A previous instance means the class already exists, so only the first copy registers it. The
// handle is also noted for the test to compare.
int sender_main(HINSTANCE inst, HINSTANCE prev, LPSTR, int show) {
    g_prev_seen = prev;
    if (!prev) { // the first copy registers the program's class, as classically
        WNDCLASS wc{};
        wc.lpfnWndProc = sender_proc;
        wc.hInstance = inst;
        wc.lpszClassName = "KsSender";
        if (!RegisterClass(&wc)) return 1;
    }
    HWND w = CreateWindow("KsSender", "Kestro Sender", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                          CW_USEDEFAULT, 0, 0, 0, inst, nullptr);
    ShowWindow(w, show);
    return testkit::message_loop();
}

TEST_F(Messages, StartedProgramsWindowIsThereWhenWinExecReturns) {
    modules::Builtin b;
    b.name = "KSSEND";
    b.win_main = sender_main;
    modules::register_builtin(b);
    HWND before = GetActiveWindow();
    UINT first = desktop.run_program("KSSEND.EXE", SW_SHOWMINNOACTIVE);
    // Results below 32 are error codes; from 32 up the value is the instance handle, which the
    // window's instance word is checked against below.
    ASSERT_GE(first, 32u);
    // Searched for without running the desktop first: the new program must have got as far as its
    // message loop by the time the call returned.
    HWND w = FindWindow("KsSender", "Kestro Sender");
    ASSERT_TRUE(w);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_EQ(GetActiveWindow(), before); // show command 7 does not activate
    EXPECT_EQ(GetWindowWord(w, GWW_HINSTANCE), first);
    EXPECT_EQ(g_prev_seen, 0);
    // The name is matched without regard to case, and the extension may be left out.
    UINT second = desktop.run_program("kssend", SW_SHOWNORMAL);
    EXPECT_EQ(g_prev_seen, first); // the second copy sees the first
    EXPECT_NE(second, first);
    EXPECT_EQ(GetModuleUsage(first), 2);
    // WM_CLOSE makes DefWindowProc destroy the window, WM_DESTROY posts the quit, and the
    // program's loop and main function end.
    PostMessage(w, WM_CLOSE, 0, 0);
    desktop.run_until_idle();
    EXPECT_FALSE(IsWindow(w));
    // The second copy still finds the class that the first one registered.
    HWND w2 = FindWindow("KsSender", "Kestro Sender");
    ASSERT_TRUE(w2);
    // Uses the second instance's handle with a class registered under the first one's, although
    // the first copy has already ended.
    EXPECT_TRUE(CreateWindow("KsSender", "", WS_CHILD, 0, 0, 1, 1, w2, 0, second, nullptr));
    PostMessage(w2, WM_CLOSE, 0, 0);
    desktop.run_until_idle();
    // With both copies closed the usage count has dropped to zero and the module is unloaded.
    EXPECT_EQ(GetModuleHandle("KSSEND"), 0);
    // Its classes went with the module: a fresh start registers them again.
    g_prev_seen = 1;
    // The variable was set to 1 beforehand, so finding 0 afterwards proves that the new copy ran
    // and saw no previous instance.
    EXPECT_GE(desktop.run_program("KSSEND.EXE"), 32u);
    EXPECT_EQ(g_prev_seen, 0);
    // Had the old class survived, RegisterClass would have failed and the program would have
    // returned 1 without a window.
    EXPECT_TRUE(FindWindow("KsSender", nullptr));
    modules::unregister_builtin("KSSEND");
}

} // namespace
