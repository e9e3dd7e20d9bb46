// Notes when the call on a virtual line ends, for tests that time what follows a hang-up.
#pragma once

#include "kestro/vline.h"

#include <atomic>
#include <chrono>
#include <thread>

class HangUpWatch {
  public:
    using Clock = std::chrono::steady_clock;
    explicit HangUpWatch(kestro::vline::Line& line)
        : thread_([this, &line] {
              bool up = false;
              while (!stop_) {
                  const bool active = line.call_active();
                  if (active) up = true;
                  if (up && !active && !seen_) {
                      at_ = Clock::now();
                      seen_ = true;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~HangUpWatch() {
        stop_ = true;
        thread_.join();
    }
    HangUpWatch(const HangUpWatch&) = delete;
    HangUpWatch& operator=(const HangUpWatch&) = delete;

    // Seconds from the end of the call to `later`, or -1 when the call has not ended.
    double seconds_until(Clock::time_point later) const {
        return seen_ ? std::chrono::duration<double>(later - at_).count() : -1;
    }

  private:
    std::atomic<bool> stop_{false}, seen_{false};
    Clock::time_point at_{};
    std::thread thread_;
};
