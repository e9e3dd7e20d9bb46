// The line: two ends, a call between them, and the audio clock that joins them in real time.
#include "line_impl.h"

#include <spandsp.h>

#include <algorithm>
#include <cstring>

namespace kestro::vline {

// One thread advances the call in 20 ms blocks: it moves the call state on, ticks the ends, runs
// the notifications queued in later, then crosses the two ends' samples or hands out silence. The
// public methods take the same mutex as a block, so they see the state only between blocks. dial,
// answer and hangup are called with that lock already held and take none themselves. What they
// have to tell the ends goes through later, which keeps an end from being re-entered in the middle
// of its own callback.
Line::Impl::Impl(LineOptions o) : options(std::move(o)) {
    thread = std::thread([this] { run(); });
}

Line::Impl::~Impl() {
    {
        std::lock_guard lock(mu);
        stop = true;
    }
    // The lock must be released before this join, because run() needs it to see stop. The wait is
    // normally no longer than about one block.
    thread.join();
}

// The caller must hold mu. index is the position in ends, which the queued notifications use to
// find the end again.
void Line::Impl::add(std::unique_ptr<End> e) {
    e->line = this;
    e->index = int(ends.size());
    e->attached();
    e->set_faults(options.faults);
    ends.push_back(std::move(e));
}

// A call needs an idle line and two ends. Otherwise the failure is queued rather than reported
// here, because the dialling end is still inside its own call to dial().
void Line::Impl::dial(int from) {
    if (state != State::idle || ends.size() < 2) {
        later.push_back(
            [this, from] { ends[size_t(from)]->dial_failed(AT_CALL_EVENT_NO_DIALTONE); });
        return;
    }
    caller = from;
    state = State::dialling;
    state_since = Clock::now();
}

void Line::Impl::answer(int who) {
    if (state != State::ringing || who == caller) return;
    state = State::connected;
    state_since = Clock::now();
    page_seen = false;
    in_carrier = false;
    carriers = 0;
    // Copied because a hangup may have reset caller to -1 by the time the job runs.
    int c = caller;
    // Both ends learn it on the next block, outside the callbacks of the end that answered.
    later.push_back([this, c, who] {
        ends[size_t(who)]->connected(false);
        ends[size_t(c)]->connected(true);
    });
    changed.notify_all();
}

// who is the end that hangs up and is not notified itself; -1 matches no index, so a drop by the
// line is reported to both ends.
void Line::Impl::hangup(int who) {
    if (state == State::idle) return;
    // The end being called is on hook until it answers: its ATH, ATZ or a closed port leave
    // the call ringing until someone answers or the caller gives up.
    if ((state == State::dialling || state == State::ringing) && who >= 0 && who != caller) return;
    state = State::idle;
    caller = -1;
    later.push_back([this, who] {
        for (auto& e : ends)
            if (e->index != who) e->hung_up();
    });
    changed.notify_all();
}

void Line::Impl::run() {
    auto next = Clock::now();
    for (;;) {
        // Deadlines are absolute, so small delays do not add up: a block that starts late is
        // followed by shorter sleeps until the schedule is met again.
        next += kBlockTime;
        std::this_thread::sleep_until(next);
        auto start = Clock::now();
        std::lock_guard lock(mu);
        if (stop) return;
        step(start);
        auto end = Clock::now();
        // start was taken before the lock, so time spent waiting for mu counts as work and not as
        // lateness.
        double late = std::chrono::duration<double, std::milli>(start - next).count();
        double work = std::chrono::duration<double, std::milli>(end - start).count();
        st.blocks++;
        work_total_ms += work;
        st.max_work_ms = std::max(st.max_work_ms, work);
        st.max_late_ms = std::max(st.max_late_ms, late);
        if (late > 20) st.late_blocks++;
        // After a long stall (a debugger, a suspended process) start a fresh schedule.
        if (end - next > std::chrono::milliseconds(500)) next = end;
    }
}

void Line::Impl::step(Clock::time_point now) {
    auto since = [&](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - t).count();
    };
    const Faults& f = options.faults;
    switch (state) {
    case State::dialling: {
        int c = caller;
        // The state returns to idle before the failure is reported, so the end may dial again from
        // that callback. c is needed because caller is already cleared.
        auto fail = [&](int event) {
            state = State::idle;
            caller = -1;
            later.push_back([this, c, event] { ends[size_t(c)]->dial_failed(event); });
        };
        if (f.dial == Dial::no_dialtone && since(state_since) >= 300) {
            fail(AT_CALL_EVENT_NO_DIALTONE);
        } else if (f.dial == Dial::busy && since(state_since) >= 1500) {
            fail(AT_CALL_EVENT_BUSY);
        } else if (f.dial == Dial::no_answer && since(state_since) >= options.no_answer_ms) {
            fail(AT_CALL_EVENT_NO_ANSWER);
        } else if (f.dial == Dial::answer && since(state_since) >= 500) {
            state = State::ringing;
            state_since = now;
            // One state is handled per block, so the first ring comes in the next block, 20 ms
            // later.
            next_ring = now;
        }
        break;
    }
    case State::ringing:
        // Counted from the start of ringing, so the caller waits about 500 ms longer than
        // no_answer_ms in all.
        if (since(state_since) >= options.no_answer_ms) {
            int c = caller;
            state = State::idle;
            caller = -1;
            later.push_back([this, c] {
                ends[size_t(c)]->dial_failed(AT_CALL_EVENT_NO_ANSWER);
                for (auto& e : ends)
                    if (e->index != c) e->hung_up();
            });
        } else if (now >= next_ring) {
            next_ring = now + std::chrono::milliseconds(options.ring_interval_ms);
            for (auto& e : ends)
                if (e->index != caller) e->ring();
        }
        break;
    case State::connected: {
        bool page = std::any_of(ends.begin(), ends.end(), [](auto& e) { return e->in_page(); });
        // Counts rising edges only, so a carrier that lasts many blocks counts once.
        if (page && !in_carrier) ++carriers;
        in_carrier = page;
        if (page) st.page_carrier_ms += double(kBlockTime.count());
        // Latches for the rest of the call. With drop_in_carrier 2 and drop_mid_page_ms 1000, the
        // line drops 1000 ms after the second carrier came up, even if that carrier has ended by
        // then.
        if (page && !page_seen && carriers >= f.drop_in_carrier) page_seen = true, page_since = now;
        if ((f.drop_after_ms >= 0 && since(state_since) >= f.drop_after_ms) ||
            (f.drop_mid_page_ms >= 0 && page_seen && since(page_since) >= f.drop_mid_page_ms))
            hangup(-1);
        break;
    }
    case State::idle:
        break;
    }
    for (auto& e : ends)
        e->tick(now);
    // Jobs are moved out first because one may queue more, for example by hanging up; the loop
    // runs until none are left.
    while (!later.empty()) {
        auto jobs = std::move(later);
        later.clear();
        for (auto& j : jobs)
            j();
    }
    int16_t a[kBlock], b[kBlock], silent[kBlock] = {};
    if (ends.size() < 2) {
        for (auto& e : ends) {
            e->tx(a, kBlock);
            e->rx(silent, kBlock);
        }
        return;
    }
    // Both ends produce their block before either hears one, so the result does not depend on
    // their order.
    ends[0]->tx(a, kBlock);
    ends[1]->tx(b, kBlock);
    bool carry = state == State::connected &&
                 !(f.silence_after_ms >= 0 && since(state_since) >= f.silence_after_ms);
    ends[0]->rx(carry ? b : silent, kBlock);
    ends[1]->rx(carry ? a : silent, kBlock);
}

Line::Line(LineOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Line::~Line() {
    // Stop the clock first, then the ends go with the impl.
    impl_.reset();
}

std::string Line::add_class1_modem() {
    std::lock_guard lock(impl_->mu);
    if (impl_->ends.size() >= 2) return {};
    DtePort* port = nullptr;
    auto e = make_class1_modem(port);
    if (!port->ok()) return {};
    impl_->add(std::move(e));
    return port->slave_path();
}

std::string Line::add_class2_modem() {
    std::lock_guard lock(impl_->mu);
    if (impl_->ends.size() >= 2) return {};
    DtePort* port = nullptr;
    auto e = make_class2_modem(port);
    // e is tested first, so a factory that returns null does not lead to a use of port.
    if (!e || !port->ok()) return {};
    impl_->add(std::move(e));
    return port->slave_path();
}

void Line::add_terminal(TerminalOptions options) {
    std::lock_guard lock(impl_->mu);
    if (impl_->ends.size() >= 2 || impl_->terminal) return;
    TerminalEnd* t = nullptr;
    impl_->add(make_terminal(options, t));
    impl_->terminal = t;
}

bool Line::terminal_send(const std::string& tiff, const std::string&) {
    std::lock_guard lock(impl_->mu);
    return impl_->terminal && terminal_start_send(impl_->terminal, tiff);
}

FaxResult Line::wait_terminal(std::chrono::milliseconds within) {
    std::unique_lock lock(impl_->mu);
    if (!impl_->terminal) return {};
    // The wait releases mu, so the line keeps running. After a timeout the result is returned as
    // it stands.
    impl_->changed.wait_for(lock, within, [&] { return !terminal_busy(impl_->terminal); });
    return terminal_get_result(impl_->terminal);
}

FaxResult Line::terminal_result() {
    std::lock_guard lock(impl_->mu);
    return impl_->terminal ? terminal_get_result(impl_->terminal) : FaxResult{};
}

void Line::set_faults(const Faults& faults) {
    std::lock_guard lock(impl_->mu);
    // step() reads these in each block, so a change also acts on the call in progress.
    impl_->options.faults = faults;
    for (auto& e : impl_->ends)
        e->set_faults(faults);
}

LineStats Line::stats() {
    std::lock_guard lock(impl_->mu);
    LineStats s = impl_->st;
    s.mean_work_ms = s.blocks ? impl_->work_total_ms / double(s.blocks) : 0;
    s.elapsed_ms = std::chrono::duration<double, std::milli>(Clock::now() - impl_->started).count();
    return s;
}

bool Line::call_active() {
    std::lock_guard lock(impl_->mu);
    return impl_->state != Impl::State::idle;
}

} // namespace kestro::vline
