// The cooperative scheduler: every task is an OS thread, one baton passes between them at yield
// points. All state here is guarded by one mutex; the baton handoff through it makes everything a
// task did happen-before whatever the next baton holder does.
#include "task.h"

#include "kestro/handles.h"
#include "kestro/host.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace kestro::task {
namespace {

enum class Mode { Ready, Blocked, Polling, Idle, Done };

struct Task {
    HTASK h = 0;
    std::string name;
    HINSTANCE inst = 0;
    Mode mode = Mode::Ready;
    const std::function<bool()>* ready = nullptr; // for Blocked and Polling
    bool idle_turn_used = false;
    bool kill = false;
    bool yielded_once = false;
    bool attached = false; // a thread that was not started by us
    std::optional<std::chrono::steady_clock::time_point> ask_by; // Blocked: ask again by then
    std::condition_variable cv;
    std::thread thread;
};

struct Sched {
    std::mutex m;
    std::condition_variable wake; // the sleeping baton holder waits here
    bool woken = false;           // something outside the tasks may have made one runnable
    Task* baton = nullptr;
    std::vector<Task*> order; // round robin
    std::deque<std::function<void()>> inbox;
    bool draining = false; // an inbox function is running
    std::vector<std::function<void(HTASK)>> exit_hooks;
    std::function<std::optional<uint32_t>()> next_due;
    std::vector<std::thread> ended; // joined by the next task that starts one
};

Sched& sched() {
    static Sched* s = new Sched; // never destroyed: ending threads may still be leaving it
    return *s;
}

thread_local Task* tl_self = nullptr;
thread_local bool tl_in_ready = false; // evaluating a ready() with the scheduler's lock held

bool ask(const std::function<bool()>& ready) {
    tl_in_ready = true;
    bool r = ready();
    tl_in_ready = false;
    return r;
}

// Locks the scheduler unless this thread already holds it inside a ready().
std::unique_lock<std::mutex> lock_unless_in_ready() {
    std::unique_lock<std::mutex> lk(sched().m, std::defer_lock);
    if (!tl_in_ready) lk.lock();
    return lk;
}

bool runnable(Task* t) {
    if (t->kill) return true;
    switch (t->mode) {
    case Mode::Ready:
        return true;
    case Mode::Blocked:
        return ask(*t->ready);
    case Mode::Polling:
        return !t->idle_turn_used || ask(*t->ready);
    case Mode::Idle:
        return t->ready && ask(*t->ready);
    default:
        return false;
    }
}

// Chooses who runs next, starting after self. nullptr: nobody can run.
Task* pick(Sched& s, Task* self) {
    size_t n = s.order.size();
    size_t start = 0;
    for (size_t i = 0; i < n; ++i)
        if (s.order[i] == self) start = i + 1;
    for (size_t k = 0; k < n; ++k) {
        Task* t = s.order[(start + k) % n];
        if (runnable(t)) {
            // Activity anywhere gives the idle pollers another turn.
            if (!(t->mode == Mode::Polling && !ask(*t->ready)))
                for (Task* o : s.order)
                    o->idle_turn_used = false;
            return t;
        }
    }
    for (size_t k = 0; k < n; ++k) {
        Task* t = s.order[(start + k) % n];
        if (t->mode == Mode::Idle) return t;
    }
    return nullptr;
}

// One at a time, in the order they came: one that yields (a mouse hit test sent to another
// task's window) holds back the rest, so a button's release never overtakes its press.
void drain_inbox(Sched& s, std::unique_lock<std::mutex>& lk) {
    if (s.draining) return;
    s.draining = true;
    while (!s.inbox.empty()) {
        auto fn = std::move(s.inbox.front());
        s.inbox.pop_front();
        lk.unlock();
        fn();
        lk.lock();
    }
    s.draining = false;
}

// Idle pollers get their next turn after this long; a simulated clock is looked at as often.
constexpr uint32_t kPollTurnMs = 50;

// Nobody can run: sleeps until the next timer, a blocked task's own limit, a poller's next
// turn, or a wake from outside the tasks (run_with_baton, wake).
void sleep(Sched& s, std::unique_lock<std::mutex>& lk) {
    using namespace std::chrono;
    std::optional<uint32_t> ms;
    auto at_most = [&ms](uint32_t v) {
        if (!ms || v < *ms) ms = v;
    };
    if (clock::simulated()) at_most(kPollTurnMs);
    const auto now = steady_clock::now();
    for (Task* t : s.order) {
        if (t->mode == Mode::Polling) at_most(kPollTurnMs);
        if (t->mode == Mode::Blocked && t->ask_by)
            at_most(*t->ask_by <= now ? 0 : uint32_t(ceil<milliseconds>(*t->ask_by - now).count()));
    }
    if (s.next_due) {
        auto next_due = s.next_due;
        lk.unlock();
        auto due = next_due();
        lk.lock();
        if (due) at_most(*due);
    }
    auto woken = [&s] { return s.woken || (!s.draining && !s.inbox.empty()); };
    if (!ms)
        s.wake.wait(lk, woken);
    else if (*ms > 0)
        s.wake.wait_for(lk, milliseconds(*ms), woken);
    s.woken = false;
}

// Called by the baton holder; returns when self holds the baton again (never for Done).
void schedule(Sched& s, Task* self, std::unique_lock<std::mutex>& lk) {
    for (;;) {
        drain_inbox(s, lk);
        Task* next = pick(s, self);
        if (next) {
            if (next->mode == Mode::Polling && !next->kill && !ask(*next->ready))
                next->idle_turn_used = true;
            if (next == self) break;
            s.baton = next;
            next->cv.notify_one();
            if (self->mode == Mode::Done) return;
            self->cv.wait(lk, [&] { return s.baton == self; });
            break;
        }
        if (s.order.empty()) {
            s.baton = nullptr;
            return;
        }
        sleep(s, lk);
        for (Task* o : s.order)
            o->idle_turn_used = false;
    }
    self->mode = Mode::Ready;
    self->ready = nullptr;
    self->ask_by.reset();
    if (self->kill) {
        self->kill = false; // thrown once; cleanup runs at the entry
        lk.unlock();
        throw Killed{};
    }
}

void switch_with(Mode mode, const std::function<bool()>* ready,
                 std::optional<uint32_t> ask_within = std::nullopt) {
    Sched& s = sched();
    Task* self = tl_self;
    if (!self) return;
    std::unique_lock lk(s.m);
    self->mode = mode;
    self->ready = ready;
    if (ask_within)
        self->ask_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(*ask_within);
    self->yielded_once = true;
    schedule(s, self, lk);
}

void finish(Task* self) {
    Sched& s = sched();
    std::vector<std::function<void(HTASK)>> hooks;
    {
        std::lock_guard g(s.m);
        hooks = s.exit_hooks;
    }
    // Last registered first: higher layers (windows) go before lower ones (modules, memory).
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        auto& h = *it;
        try {
            h(self->h);
        } catch (...) {
        }
    }
    handles::free(handles::Kind::Task, self->h);
    std::unique_lock lk(s.m);
    std::erase(s.order, self);
    self->mode = Mode::Done;
    self->yielded_once = true;
    schedule(s, self, lk);
    tl_self = nullptr;
}

void enter(Task* t) {
    Sched& s = sched();
    tl_self = t;
    std::unique_lock lk(s.m);
    if (!s.baton) s.baton = t;
    t->cv.wait(lk, [&] { return s.baton == t; });
    t->mode = Mode::Ready;
}

Task* find(HTASK h) {
    return handles::get_as<Task>(handles::Kind::Task, h);
}

} // namespace

HTASK current() {
    return tl_self ? tl_self->h : 0;
}
bool holds_baton() {
    return tl_self != nullptr;
}

HINSTANCE instance_of(HTASK h) {
    Task* t = find(h);
    return t ? t->inst : 0;
}

std::string name_of(HTASK h) {
    Task* t = find(h);
    return t ? t->name : std::string();
}

std::vector<HTASK> all() {
    auto lk = lock_unless_in_ready();
    std::vector<HTASK> v;
    for (Task* t : sched().order)
        v.push_back(t->h);
    return v;
}

HTASK attach(const std::string& name) {
    if (tl_self) return tl_self->h;
    auto* t = new Task;
    t->name = name;
    t->attached = true;
    t->h = handles::alloc(handles::Kind::Task, t);
    if (!t->h) {
        delete t;
        return 0;
    }
    {
        std::lock_guard g(sched().m);
        sched().order.push_back(t);
        sched().woken = true;
        sched().wake.notify_all();
    }
    enter(t);
    return t->h;
}

void detach() {
    Task* self = tl_self;
    if (!self || !self->attached) return;
    finish(self);
    delete self;
    std::vector<std::thread> ended;
    {
        std::lock_guard g(sched().m);
        ended.swap(sched().ended);
    }
    for (auto& th : ended)
        th.join();
}

HTASK start(const std::string& name, std::function<void()> body, HINSTANCE inst,
            bool wait_first_yield) {
    Sched& s = sched();
    auto* t = new Task;
    t->name = name;
    t->inst = inst;
    t->h = handles::alloc(handles::Kind::Task, t);
    if (!t->h) {
        delete t;
        return 0;
    }
    std::vector<std::thread> ended;
    {
        std::lock_guard g(s.m);
        ended.swap(s.ended);
        s.order.push_back(t);
    }
    for (auto& th : ended)
        th.join();
    HTASK h = t->h;
    t->thread = std::thread([t, body = std::move(body)] {
        enter(t);
        try {
            body();
        } catch (Killed&) {
        } catch (std::exception& e) {
            std::fprintf(stderr, "kestro: task %s ended by an exception: %s\n", t->name.c_str(),
                         e.what());
        }
        finish(t);
        std::lock_guard g(sched().m);
        sched().ended.push_back(std::move(t->thread));
        delete t;
    });
    if (!tl_self) {
        // Not a task: the new task may take the baton when nobody holds it.
        std::lock_guard g(s.m);
        if (!s.baton) {
            s.baton = t;
            t->cv.notify_one();
        }
        s.woken = true;
        s.wake.notify_all();
        return h;
    }
    if (wait_first_yield) {
        std::function<bool()> up = [h] {
            Task* n = find(h);
            return !n || n->yielded_once;
        };
        wait_until(up);
    }
    return h;
}

void kill(HTASK h) {
    auto lk = lock_unless_in_ready();
    if (Task* t = find(h)) t->kill = true;
    sched().woken = true;
    sched().wake.notify_all();
}

void yield() {
    switch_with(Mode::Ready, nullptr);
}
void wait_until(const std::function<bool()>& ready) {
    switch_with(Mode::Blocked, &ready);
}
void wait_until(const std::function<bool()>& ready, uint32_t ask_within_ms) {
    switch_with(Mode::Blocked, &ready, ask_within_ms);
}
void poll(const std::function<bool()>& ready) {
    switch_with(Mode::Polling, &ready);
}
void run_until_idle() {
    switch_with(Mode::Idle, nullptr);
}
void run_until_idle(const std::function<bool()>& wake) {
    switch_with(Mode::Idle, &wake);
}

void run_with_baton(std::function<void()> fn) {
    if (tl_self) {
        fn();
        return;
    }
    Sched& s = sched();
    std::lock_guard g(s.m);
    s.inbox.push_back(std::move(fn));
    s.wake.notify_all();
}

void wake() {
    Sched& s = sched();
    std::lock_guard g(s.m);
    s.woken = true;
    s.wake.notify_all();
}

void on_task_exit(std::function<void(HTASK)> fn) {
    std::lock_guard g(sched().m);
    sched().exit_hooks.push_back(std::move(fn));
}

void set_next_due(std::function<std::optional<uint32_t>()> fn) {
    std::lock_guard g(sched().m);
    sched().next_due = std::move(fn);
}

} // namespace kestro::task

EXPORT HTASK GetCurrentTask() {
    return kestro::task::current();
}
EXPORT BOOL IsTask(HTASK h) {
    return kestro::task::name_of(h).empty() ? FALSE : TRUE;
}
EXPORT void Yield() {
    kestro::task::yield();
}
