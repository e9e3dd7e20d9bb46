/*
 * Runs timers on a simulated desktop and checks their pace, their end and their rank among other
 * messages. Tasks started on the desktop count events in file-level variables while the test moves
 * the clock and then reads the counts. One test uses real time instead and allows a wider margin.
 * The last test works without a second task, peeking at its own queue.
 */
#include "kestro/testkit.h"

#include "kestro/host.h"

namespace {

using namespace kestro;
using testkit::DesktopTest;

int g_ticks = 0;
int g_polls = 0;

// A task with a 50 ms window-less timer counting its ticks, beside a task that polls.
void start_ticker_and_poller(testkit::Desktop& d) {
    // Both tests that use these tasks share the counters, so they start again from zero.
    g_ticks = g_polls = 0;
    d.start_task("TICKER", [] {
        // With neither window nor callback, the timer arrives as a WM_TIMER in the task's own
        // queue, which the loop below counts without dispatching.
        SetTimer(0, 0, 50, nullptr);
        MSG m;
        while (GetMessage(&m, 0, 0, 0))
            if (m.message == WM_TIMER) ++g_ticks;
    });
    d.start_task("POLLER", [] {
        MSG m;
        for (;;) {
            // Peeking without PM_NOYIELD lets other tasks run, which the ticker depends on because
            // this loop does not wait.
            if (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
                if (m.message == WM_QUIT) return;
                DispatchMessage(&m);
            } else {
                ++g_polls; // background work of an idle branch
            }
        }
    });
}

TEST_F(DesktopTest, FiftyMillisecondTimerKeepsPaceWhileAnotherTaskPolls) {
    start_ticker_and_poller(desktop);
    desktop.advance(1000);
    // 1000 / 50 is 20 ticks, with one either way for the edges of the interval.
    EXPECT_GE(g_ticks, 19);
    EXPECT_LE(g_ticks, 21);
    EXPECT_GT(g_polls, 20);
    desktop.advance(1000);
    // The margin is still one tick after 2000 ms, so small delays must not add up.
    EXPECT_GE(g_ticks, 39);
    EXPECT_LE(g_ticks, 41);
}

TEST(RealTimeTimer, FiftyMillisecondTimerKeepsPaceInRealTime) {
    testkit::Desktop d(false);
    start_ticker_and_poller(d);
    d.advance(500);
    // Ten ticks are due in 500 ms; the wider margin below allows for a late wake-up.
    EXPECT_GE(g_ticks, 8);
    EXPECT_LE(g_ticks, 11);
}

int g_proc_calls = 0;
// Ends the timer from inside its own callback, using the window and id it was handed.
void CALLBACK self_killing(HWND h, UINT, UINT id, DWORD) {
    ++g_proc_calls;
    KillTimer(h, id);
}

TEST_F(DesktopTest, TimerCallbackThatKillsItsTimer) {
    g_proc_calls = 0;
    static UINT id;
    desktop.start_task("T", [] {
        id = SetTimer(0, 0, 20, self_killing);
        testkit::message_loop();
    });
    // Read before the clock moves, so start_task must already have run the body as far as its
    // message loop.
    EXPECT_NE(id, 0u);
    // Ten periods of 20 ms pass, yet one call is expected.
    desktop.advance(200);
    EXPECT_EQ(g_proc_calls, 1);
}

TEST_F(DesktopTest, TimerComesOnlyWhenQueueIsOtherwiseEmpty) {
    testkit::register_class("TimerWnd", DefWindowProc);
    HWND w = CreateWindow("TimerWnd", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(SetTimer(w, 7, 10, nullptr), 7u);
    // Three periods pass before anything is posted, so the timer is due first but must still come
    // out last.
    clock::advance(30);
    PostMessage(w, WM_USER, 1, 0);
    PostMessage(w, WM_USER, 2, 0);
    struct Case {
        UINT msg;
        WPARAM wp;
    } expected[] = {{WM_USER, 1}, {WM_USER, 2}, {WM_TIMER, 7}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        MSG m{};
        ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) << "case " << i;
        EXPECT_EQ(m.message, expected[i].msg) << "case " << i;
        EXPECT_EQ(m.wParam, expected[i].wp) << "case " << i;
    }
    MSG m;
    // The three missed periods gave a single WM_TIMER, and the next one needs the clock to move
    // again.
    EXPECT_FALSE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD)); // not yet due
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 7));
    // A window handle that does not exist gives no timer, and so the id 0.
    EXPECT_EQ(SetTimer(0x4444, 1, 10, nullptr), 0u);
    // A window's timers end with it.
    SetTimer(w, 8, 10, nullptr);
    DestroyWindow(w);
    clock::advance(50);
    EXPECT_FALSE(PeekMessage(&m, 0, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD));
}

} // namespace
