/*
 * Runs Windows programs as tasks inside a test and drives them step by step. Constructing a
 * Desktop sets the clock mode, clears the interaction log and attaches the test as a task of its
 * own, host_, which later calls use to serve sends to the test's windows and to leave it out when
 * tasks are ended. Time moves through advance, which lets the tasks settle before and after; stop
 * ends the tasks, detaches the test and does its work once.
 */
#include "kestro/testkit.h"

#include "kestro/host.h"

#include <algorithm>

namespace kestro::testkit {

Desktop::Desktop(bool simulated_clock) {
    clock::simulate(simulated_clock);
    win::clear_interactions();
    host_ = task::attach("TESTHOST");
}

Desktop::~Desktop() {
    stop();
}

HTASK Desktop::start_task(const std::string& name, std::function<void()> body) {
    return task::start(name, std::move(body));
}

UINT Desktop::run_program(const std::string& cmd, int show) {
    return WinExec(cmd.c_str(), UINT(show));
}

void Desktop::run_until_idle() {
    // Sends to the test's own windows are served here, as a message loop would.
    HTASK self = host_;
    std::function<bool()> wake = [self] { return win::has_sent_messages(self); };
    do {
        task::run_until_idle(wake);
    } while (win::serve_sent_messages() > 0);
}

void Desktop::advance(uint32_t ms) {
    run_until_idle();
    if (!clock::simulated()) {
        uint32_t end = clock::now_ms() + ms;
        HTASK self = host_;
        std::function<bool()> ready = [end, self] {
            // The signed difference stays right when the clock wraps past 0xFFFFFFFF.
            return int32_t(clock::now_ms() - end) >= 0 || win::has_sent_messages(self);
        };
        do {
            const int32_t left = int32_t(end - clock::now_ms());
            task::wait_until(ready, left > 0 ? uint32_t(left) : 0);
        } while (win::serve_sent_messages() > 0 && int32_t(clock::now_ms() - end) < 0);
        run_until_idle();
        return;
    }
    while (ms > 0) {
        uint32_t step = ms;
        // Stops at timers on the way: with one due in 30 ms, advance(100) steps 30 first. The
        // lower bound of 1 keeps the loop moving when a timer is due now.
        if (auto due = win::ms_to_next_timer()) step = std::clamp<uint32_t>(*due, 1, ms);
        clock::advance(step);
        ms -= step;
        run_until_idle();
    }
}

bool Desktop::run_until(const std::function<bool()>& cond, uint32_t max_ms) {
    run_until_idle();
    for (uint32_t t = 0; !cond(); t += 10) {
        if (t >= max_ms) return false;
        advance(10);
    }
    return true;
}

void Desktop::stop() {
    if (stopped_) return;
    stopped_ = true;
    // WM_QUIT lets message loops end by themselves; what is left after that is killed below.
    for (HTASK t : task::all())
        if (t != host_) PostAppMessage(t, WM_QUIT, 0, 0);
    run_until_idle();
    for (int round = 0; round < 100; ++round) {
        std::vector<HTASK> left = task::all();
        std::erase(left, host_);
        if (left.empty()) break;
        for (HTASK t : left)
            task::kill(t);
        task::yield();
        run_until_idle();
    }
    task::detach();
    win::clear_interactions();
    clock::simulate(false);
}

int message_loop() {
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return int(m.wParam);
}

void hold_key(WPARAM vk, bool down) {
    win::key_input(down ? WM_KEYDOWN : WM_KEYUP, vk, down ? 1 : LPARAM(0xC0000001));
    MSG m;
    // Takes the key messages back out of the queue without dispatching them.
    while (PeekMessage(&m, 0, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE | PM_NOYIELD)) {
    }
}

ATOM register_class(const char* name, WNDPROC proc, int window_extra, UINT style) {
    // A class left by an earlier test would make RegisterClass fail.
    UnregisterClass(name, 0);
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = int16_t(window_extra);
    wc.lpszClassName = name;
    return RegisterClass(&wc);
}

} // namespace kestro::testkit
