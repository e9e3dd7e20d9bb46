#include "task.h"

#include "kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace {

using namespace kestro;

struct Scheduler : ::testing::Test {
    void SetUp() override { task::attach("TEST"); }
    void TearDown() override {
        task::run_until_idle();
        task::detach();
    }
};

// Steps of each task are recorded; a switch may only happen where a task yields.
TEST_F(Scheduler, TasksInterleaveOnlyAtYieldPoints) {
    std::string trace;
    auto worker = [&trace](char c) {
        return [&trace, c] {
            for (int i = 0; i < 3; ++i) {
                trace += c;
                trace += char(c - 'a' + 'A'); // no yield between the pair
                task::yield();
            }
        };
    };
    task::start("A", worker('a'), 0, false);
    task::start("B", worker('b'), 0, false);
    task::run_until_idle();
    EXPECT_EQ(trace, "aAbBaAbBaAbB");
}

TEST_F(Scheduler, StartReturnsAfterFirstYieldAndBlockedTaskWaitsForItsCondition) {
    std::string trace;
    bool go = false;
    task::start("W", [&] {
        trace += "1";
        std::function<bool()> ready = [&go] { return go; };
        task::wait_until(ready);
        trace += "3";
    });
    EXPECT_EQ(trace, "1"); // the new task ran up to its first yield
    task::run_until_idle();
    EXPECT_EQ(trace, "1");
    go = true;
    trace += "2";
    task::run_until_idle();
    EXPECT_EQ(trace, "123");
}

TEST_F(Scheduler, IdlePollerGetsTurnsAndKilledTaskUnwinds) {
    int polls = 0;
    bool unwound = false;
    HTASK t = task::start("P", [&] {
        struct Guard {
            bool& flag;
            ~Guard() { flag = true; }
        } g{unwound};
        std::function<bool()> never = [] { return false; };
        for (;;) {
            ++polls;
            task::poll(never);
        }
    });
    int before = polls;
    task::yield();
    task::run_until_idle();
    EXPECT_GT(polls, before);
    EXPECT_TRUE(IsTask(t));
    task::kill(t);
    task::run_until_idle();
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(IsTask(t));
}

TEST_F(Scheduler, EndingTaskReleasesItsMemory) {
    static HGLOBAL mine, shared_by_host;
    shared_by_host = GlobalAlloc(GMEM_MOVEABLE, 64);
    task::start("M", [] { mine = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 100); });
    task::run_until_idle();
    EXPECT_NE(mine, 0);
    EXPECT_EQ(GlobalSize(mine), 0u); // freed with its task
    EXPECT_GE(GlobalSize(shared_by_host), 64u);
    GlobalFree(shared_by_host);
}

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Every task idle (one polling, one waiting): the desktop sleeps instead of spinning.
TEST_F(Scheduler, IdleDesktopSleeps) {
    int polls = 0;
    HTASK t = task::start("P", [&] {
        std::function<bool()> never = [] { return false; };
        for (;;) {
            ++polls;
            task::poll(never);
        }
    });
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    double cpu = cpu_seconds();
    std::function<bool()> later = [end] { return std::chrono::steady_clock::now() >= end; };
    task::wait_until(later);
    cpu = cpu_seconds() - cpu;
    EXPECT_LT(cpu, 0.1);
    EXPECT_GE(polls, 3);  // the idle branch kept running meanwhile
    EXPECT_LE(polls, 30); // about once per 50 ms sleep
    task::kill(t);
}

// With nothing due the desktop sleeps until a wake from outside or a waiter's own limit, not
// on a fixed beat.
TEST_F(Scheduler, NothingDueSleepsUntilAWakeOrTheWaitersLimit) {
    std::atomic<bool> flag{false};
    int asked = 0;
    std::function<bool()> raised = [&] {
        ++asked;
        return flag.load();
    };
    const auto t0 = std::chrono::steady_clock::now();
    std::thread outside([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        flag = true;
        task::wake();
    });
    task::wait_until(raised);
    const auto woke = std::chrono::steady_clock::now() - t0;
    outside.join();
    EXPECT_TRUE(flag);
    EXPECT_LE(asked, 3); // not once per beat while it slept
    EXPECT_LT(woke, std::chrono::milliseconds(1500));

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    std::function<bool()> later = [end] { return std::chrono::steady_clock::now() >= end; };
    task::wait_until(later, 200);
    const auto late = std::chrono::steady_clock::now() - end;
    EXPECT_LT(late, std::chrono::milliseconds(500));
}

TEST_F(Scheduler, WorkFromOtherThreadsRunsWithTheBaton) {
    bool done = false;
    std::thread outside([&] { task::run_with_baton([&] { done = true; }); });
    outside.join();
    task::yield();
    EXPECT_TRUE(done);
}

// Work from outside runs in the order it came, even when one piece waits for a task (as a mouse
// hit test waits for the window's task): the next one must not overtake it.
TEST_F(Scheduler, WorkFromOtherThreadsKeepsItsOrderWhenOneWaits) {
    std::string trace;
    bool answered = false;
    task::start(
        "B", [&] { answered = true; }, 0, false);
    std::thread outside([&] {
        task::run_with_baton([&] {
            trace += "(";
            std::function<bool()> ready = [&answered] { return answered; };
            task::wait_until(ready);
            trace += ")";
        });
        task::run_with_baton([&] { trace += "2"; });
    });
    outside.join();
    task::yield();
    task::run_until_idle();
    EXPECT_EQ(trace, "()2");
}

} // namespace
