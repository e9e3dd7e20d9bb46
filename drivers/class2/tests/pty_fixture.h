// A pseudo-terminal whose slave is COM1, with the test playing the modem on the master side.
#pragma once

#include "class2io.h"
#include "comm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace class2_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Kept outside the fixture because record_echo is a plain function with no object to store into.
// SetUp empties it, so no test sees an earlier test's lines.
inline std::vector<std::string> g_echoed;
inline void record_echo(const char* line) {
    g_echoed.emplace_back(line);
}

// COM1 is the slave of a pseudo-terminal; the test plays the modem on the master side.
class LinePty : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kestro-class2-XXXXXX";
        home_ = mkdtemp(tmpl);
        // The order matters from here on: the home directory is set and its configuration file
        // maps COM1 to the slave's name before OpenComm looks for the port.
        setenv("KESTRO_HOME", home_.c_str(), 1);
        char name[256];
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(master_, &t);
        // Raw mode turns off the terminal's own echo and CR/LF translation. With echo on, the
        // modem's answers would come back to it as if they were commands.
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        // Reads must return at once when there is no data, so that the polling loops can check
        // their time limit or the stop flag.
        fcntl(master_, F_SETFL, O_NONBLOCK);
        std::ofstream(home_ + "/kestro.conf") << "COM1=" << name << "\n";
        io_.port_id = OpenComm("COM1", 4096, 1024);
        ASSERT_EQ(io_.port_id, 0);
        DCB d{};
        ASSERT_EQ(BuildCommDCB("COM1:19200,n,8,1", &d), 0);
        ASSERT_EQ(SetCommState(&d), 0);
        io_.buffer = buffer_;
        io_.out_queue = 1024;
        io_.echo_line = record_echo;
        g_echoed.clear();
    }
    void TearDown() override {
        // The modem thread uses master_ and the fixture's members, so it is joined before anything
        // is closed.
        stop_modem();
        CloseComm(0);
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        std::filesystem::remove_all(home_);
    }

    // Sends bytes as the modem and waits until the port has them all.
    void modem_says(const std::string& s) {
        COMSTAT st{};
        GetCommError(io_.port_id, &st);
        // The target is what was queued already plus the new bytes. Nothing may read the port
        // meanwhile, or the count would not get there and the wait would fail after two seconds.
        UINT want = UINT(st.cbInQue + s.size());
        ASSERT_EQ(write(master_, s.data(), s.size()), ssize_t(s.size()));
        auto end = Clock::now() + 2s;
        while (Clock::now() < end) {
            GetCommError(io_.port_id, &st);
            if (st.cbInQue >= want) return;
            std::this_thread::sleep_for(1ms);
        }
        FAIL() << "port did not receive " << s.size() << " bytes";
    }

    // Returns what has come in when time runs out, possibly less than n, and leaves the comparison
    // to the caller. Don't use it while the modem thread runs: both read master_ and would take
    // bytes from each other.
    std::string modem_hears(size_t n, std::chrono::milliseconds within = 2000ms) {
        std::string got;
        auto end = Clock::now() + within;
        while (got.size() < n && Clock::now() < end) {
            char b[256];
            ssize_t k = read(master_, b, sizeof b);
            if (k > 0)
                got.append(b, size_t(k));
            else
                std::this_thread::sleep_for(1ms);
        }
        return got;
    }

    // A modem thread: every command up to its carriage return is recorded and answered with
    // what reply() gives for it (nothing when empty), after delay.
    void start_modem(std::function<std::string(const std::string&)> reply,
                     std::chrono::milliseconds delay = 0ms) {
        // Set before the thread starts, or its loop could see false and end at once.
        running_ = true;
        modem_ = std::thread([this, reply, delay] {
            // Lives outside the read loop because a command may arrive over several reads,
            // character by character when it is paced.
            std::string pending;
            while (running_) {
                char b[256];
                ssize_t k = read(master_, b, sizeof b);
                if (k <= 0) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                for (ssize_t i = 0; i < k; ++i) {
                    if (b[i] != '\r') {
                        pending += b[i];
                        continue;
                    }
                    {
                        // The lock covers only the two lists, so heard() is not held up by reply()
                        // or by the delay.
                        std::lock_guard lock(mu_);
                        heard_.push_back(pending);
                        heard_at_.push_back(Clock::now());
                    }
                    std::string answer = reply(pending);
                    pending.clear();
                    if (answer.empty()) continue;
                    std::this_thread::sleep_for(delay);
                    (void)!write(master_, answer.data(), answer.size());
                }
            }
        });
    }
    void stop_modem() {
        // Also fine when no modem was started: there is then no thread to join.
        running_ = false;
        if (modem_.joinable()) modem_.join();
    }
    std::vector<std::string> heard() {
        std::lock_guard lock(mu_);
        return heard_;
    }
    // Waits until the modem has heard n commands.
    std::vector<std::string> heard(size_t n, std::chrono::milliseconds within = 2000ms) {
        auto end = Clock::now() + within;
        while (heard().size() < n && Clock::now() < end)
            std::this_thread::sleep_for(1ms);
        return heard();
    }

    std::thread modem_;
    std::atomic<bool> running_{false};
    std::mutex mu_;
    std::vector<std::string> heard_;
    std::vector<Clock::time_point> heard_at_;
    std::string home_;
    // -1 marks a descriptor that was not opened. TearDown runs even when SetUp fails, and skips
    // these.
    int master_ = -1, slave_ = -1;
    BYTE buffer_[class2::LINE_BUFFER_SIZE] = {};
    class2::LineIo io_;
};

} // namespace class2_test
