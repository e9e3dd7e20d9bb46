// Internals of the virtual line: the ends and the pseudo-terminal a modem talks through.
#pragma once

#include "kestro/vline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestro::vline {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 160; // samples per 20 ms block at 8 kHz
constexpr auto kBlockTime = std::chrono::milliseconds(20);

// The master side of a pseudo-terminal: what a modem reads from and writes to its DTE.
class DtePort {
  public:
    DtePort();
    ~DtePort();
    bool ok() const { return master_ >= 0; }
    const std::string& slave_path() const { return slave_path_; }
    int fd() const { return master_; }

    void send(const uint8_t* data, size_t n);
    void send(const std::string& s) { send(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    // Writes what is queued; in split mode a piece ends inside a line or right after a DLE and
    // the rest waits long enough that the DTE reads it separately.
    void flush(Clock::time_point now);
    size_t pending() const { return out_.size(); }
    void discard_output() { out_.clear(); }
    // Reads what the DTE sent, at most max bytes; 0 when nothing.
    size_t read(uint8_t* buf, size_t max);
    // The DTE has the slave open now.
    bool dte_present();
    void set_split(bool on) { split_ = on; }

  private:
    int master_ = -1;
    std::string slave_path_;
    std::deque<uint8_t> out_;
    std::atomic<bool> split_{false};
    Clock::time_point resume_{};
};

class Line;

// One end of the line.
class End {
  public:
    virtual ~End() = default;
    virtual void tick(Clock::time_point now) = 0; // DTE side and timers, once per block
    virtual void tx(int16_t* amp, int n) = 0;     // the end's sound for the next block
    virtual void rx(const int16_t* amp, int n) = 0;
    virtual void ring() {}
    virtual void connected(bool caller) { (void)caller; }
    virtual void hung_up() {}
    virtual void dial_failed(int at_call_event) { (void)at_call_event; }
    virtual bool in_page() const { return false; }
    virtual void set_faults(const Faults&) {}
    virtual void attached() {} // line and index are set

    Line::Impl* line = nullptr;
    int index = 0;
};

std::unique_ptr<End> make_class1_modem(DtePort*& port);
std::unique_ptr<End> make_class2_modem(DtePort*& port);

class TerminalEnd;
std::unique_ptr<End> make_terminal(const TerminalOptions& options, TerminalEnd*& terminal);
bool terminal_start_send(TerminalEnd* t, const std::string& tiff);
FaxResult terminal_get_result(TerminalEnd* t);
bool terminal_busy(TerminalEnd* t);

struct Line::Impl {
    explicit Impl(LineOptions o);
    ~Impl();

    // Called by ends from the line thread.
    void dial(int from);
    void answer(int who);
    void hangup(int who);
    bool call_up() const { return state == State::connected; }
    const Faults& faults() const { return options.faults; }

    void add(std::unique_ptr<End> e);
    void run();
    void step(Clock::time_point now);

    enum class State { idle, dialling, ringing, connected };
    LineOptions options;
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::unique_ptr<End>> ends;
    TerminalEnd* terminal = nullptr;
    State state = State::idle;
    int caller = -1;
    Clock::time_point state_since{}, next_ring{}, page_since{};
    bool page_seen = false;
    bool in_carrier = false; // a high-speed carrier is up now
    int carriers = 0;        // high-speed carriers of the call so far
    bool stop = false;
    std::vector<std::function<void()>> later; // end notifications, run after the ticks
    LineStats st;
    double work_total_ms = 0;
    Clock::time_point started = Clock::now();
    std::thread thread;
};

} // namespace kestro::vline
