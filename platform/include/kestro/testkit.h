// The desktop fixture of every UI test: a headless desktop in the test process, with the test's
// own thread as a task. Programs and plain task functions run in it; the test posts and sends
// messages, moves the simulated clock and reads the interaction log.
#pragma once

#include "kestro/wininternal.h"
#include "task.h"
#include "user.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestro::testkit {

class Desktop {
  public:
    // With a simulated clock, time moves only by advance().
    explicit Desktop(bool simulated_clock = true);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Starts body as a task; returns after its first yield.
    HTASK start_task(const std::string& name, std::function<void()> body);
    // WinExec of a registered program; returns its instance or the error (< 32).
    UINT run_program(const std::string& command_line, int show = SW_SHOWNORMAL);
    // Lets the other tasks run until every one waits or idles.
    void run_until_idle();
    // Moves the simulated clock by ms, stopping at each timer that falls due so tasks see every
    // tick; or, with the real clock, lets tasks run for ms of real time.
    void advance(uint32_t ms);
    // Advances in small steps until cond() holds; false when max_ms passed first.
    bool run_until(const std::function<bool()>& cond, uint32_t max_ms = 5000);

    // The interaction log and the answers of coming message boxes.
    std::vector<win::Interaction> log() const { return win::interactions(); }
    void answer(std::vector<int> answers) { win::script_answers(std::move(answers)); }
    void answer_with(std::function<int(const win::Interaction&)> fn) {
        win::script_answerer(std::move(fn));
    }

    // Ends every task (WM_QUIT first, then forcibly) and the test's own windows.
    void stop();
    HTASK host_task() const { return host_; }

  private:
    HTASK host_ = 0;
    bool stopped_ = false;
};

class DesktopTest : public ::testing::Test {
  protected:
    Desktop desktop;
};

// A plain message loop, as a program's WinMain ends with. Returns WM_QUIT's code.
int message_loop();

// A key pressed or released and taken from the queue at once (with the other keys waiting
// there), so that GetKeyState has it: for tests that feed messages to windows themselves.
void hold_key(WPARAM vk, bool down);

// Registers a class for a test, replacing an earlier one of the same name.
ATOM register_class(const char* name, WNDPROC proc, int window_extra = 0, UINT style = 0);

} // namespace kestro::testkit
