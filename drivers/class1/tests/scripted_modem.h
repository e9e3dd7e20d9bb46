// A scripted Class 1 modem on a pseudo-terminal that plays the far end at frame level.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A worker thread reads what the driver writes to the pseudo-terminal: run() splits it into
// commands and blocks, command() and block_done() choose the reply, and out() writes it. Only
// commands_ and fcfs_ are shared with the test, under m_; the other working state belongs to the
// worker.
class ScriptedModem {
  public:
    struct Script {
        // Tried in map order and the first match wins, so a short prefix hides longer ones: "AT"
        // with an empty reply silences the modem completely.
        std::map<std::string, std::string> replies; // command prefix -> reply ("" = silence)
        std::string modulations = "24,48,72,96";
        std::vector<uint8_t> tcf_replies = {0x84};  // per training: FTT 0x44 or CFR 0x84
        std::vector<uint8_t> page_replies = {0x8C}; // per post-page command: MCF, RTN ...
        int ftm_error_from = 0;                     // ERROR to the n-th AT+FTM= (0 never)
        int fth_error_from = 0;                     // ERROR from the n-th AT+FTH=3 (0 never)
        // Calling far end: RING after the modulation query until ATA, then CONNECT and frames.
        bool call_in = false;
        // One group per AT+FRH=3 that finds nothing queued: each frame (control, FCF, FIF) is
        // delivered on its own AT+FRH=3; none left: silence.
        std::vector<std::vector<std::string>> rx_frames;
        // One payload per AT+FRM=: CONNECT, the bytes (DLE doubled here), DLE ETX, NO CARRIER;
        // an empty payload answers +FCERROR; none left: silence.
        std::vector<std::string> rx_carriers;
    };
    // A frame for rx_frames: final or not, FCF and FIF.
    static std::string hdlc(bool final, uint8_t fcf, const std::string& fif = {}) {
        // Control 0x13 marks the last frame of a sequence, 0x03 says that another follows. The
        // address byte, DLE doubling and end mark are added later by frame().
        return std::string{char(final ? 0x13 : 0x03), char(fcf)} + fif;
    }

    explicit ScriptedModem(Script s) : s_(std::move(s)) {
        char name[256];
        // Keeping the slave side open here stops the terminal from hanging up when the driver
        // closes its own handle.
        openpty(&master_, &slave_, name, nullptr, nullptr);
        termios t{};
        tcgetattr(master_, &t);
        // Raw mode turns off echo and character translation, which would feed replies back as
        // commands and alter page bytes.
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        // Reads must not block, or run() could neither ring nor notice stop_.
        fcntl(master_, F_SETFL, O_NONBLOCK);
        path_ = name;
        // Started last, when the descriptors and every field the worker uses are ready.
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedModem() {
        stop_ = true;
        // The worker must have ended before the descriptors it uses are closed.
        thread_.join();
        close(master_);
        close(slave_);
    }
    const std::string& path() const { return path_; }
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> g(m_);
        return commands_;
    }
    std::vector<uint8_t> frames_sent() { // FCFs the DTE sent
        std::lock_guard<std::mutex> g(m_);
        return fcfs_;
    }

  private:
    // Builds address 0xFF, control, FCF, the FIF with DLE doubled, and DLE ETX. Only the FIF is
    // doubled, so fcf must not be 0x10.
    static std::string frame(uint8_t ctrl, uint8_t fcf, const std::string& fif) {
        std::string f = {char(0xFF), char(ctrl), char(fcf)};
        for (char c : fif) {
            f += c;
            if (c == 0x10) f += c;
        }
        return f + "\x10\x03";
    }
    void out(const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            // The descriptor is non-blocking, so a write may take only part of the text or none;
            // the rest is retried after 1 ms. No input is read meanwhile.
            ssize_t n = write(master_, s.data() + done, s.size() - done);
            if (n > 0)
                done += size_t(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Without doubling, a 0x10 in the page data followed by 0x03 would look like the end of the
    // carrier.
    static std::string doubled(const std::string& b) {
        std::string o;
        for (char c : b) {
            o += c;
            if (c == 0x10) o += c;
        }
        return o;
    }
    void deliver_next() {
        if (queue_.empty()) return; // nothing heard: the DTE times out
        out("\r\nCONNECT\r\n" + queue_.front() + "\r\nOK\r\n");
        queue_.erase(queue_.begin());
    }
    void command(const std::string& cmd) {
        // Comes before the scripted replies, so ringing stops even when ATA is answered with NO
        // CARRIER or DATA.
        if (cmd.rfind("ATA", 0) == 0) ringing_ = false;
        {
            std::lock_guard<std::mutex> g(m_);
            commands_.push_back(cmd);
            if (getenv("C1_DEBUG"))
                fprintf(stderr, "%lld %s\n",
                        (long long)(std::chrono::steady_clock::now().time_since_epoch().count() /
                                    1000000 % 100000),
                        cmd.c_str());
        }
        // A scripted reply returns before any mode change, so the modem goes on reading commands
        // even if the reply says CONNECT.
        for (auto& [prefix, reply] : s_.replies)
            if (cmd.rfind(prefix, 0) == 0) {
                out(reply);
                return;
            }
        if (cmd == "AT+FTM=?") return out("\r\n" + s_.modulations + "\r\n\r\nOK\r\n");
        if (cmd == "AT+FRM=?") {
            ringing_ = s_.call_in;
            return out("\r\n" + s_.modulations + "\r\n\r\nOK\r\n");
        }
        if (s_.call_in && cmd == "ATA") {
            ringing_ = false;
            mode_ = Mode::frame; // the DTE sends its frames right after the answer
            return out("\r\nCONNECT\r\n");
        }
        if (s_.call_in && cmd == "AT+FRH=3") {
            // A new group is loaded only when the queue is empty. With {tsi, dcs}, the first
            // AT+FRH=3 gets TSI, the second DCS, and the third opens the next group.
            if (queue_.empty() && rx_group_ < s_.rx_frames.size())
                for (const std::string& f : s_.rx_frames[rx_group_++])
                    queue_.push_back(frame(uint8_t(f[0]), uint8_t(f[1]), f.substr(2)));
            return deliver_next();
        }
        if (s_.call_in && cmd.rfind("AT+FRM=", 0) == 0) {
            // A query with =? was answered above and uses up no carrier. When none is left there
            // is no reply at all, and the driver has to time out.
            if (rx_carrier_ >= s_.rx_carriers.size()) return;
            const std::string& p = s_.rx_carriers[rx_carrier_++];
            if (p.empty()) return out("\r\n+FCERROR\r\n");
            out("\r\nCONNECT\r\n");
            // the carrier's data comes after the DTE has seen CONNECT
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            return out(doubled(p) + "\x10\x03\r\nNO CARRIER\r\n");
        }
        if (cmd.rfind("ATD", 0) == 0) {
            std::string id = "DNE RAF             ";
            // The first frame answers the dial command itself; the second waits for the next
            // AT+FRH=3.
            queue_ = {frame(0x03, 0x40, id), frame(0x13, 0x80, std::string("\x00\x4E\x78\x00", 4))};
            deliver_next();
            return;
        }
        if (cmd == "AT+FRH=3") return deliver_next();
        if (cmd == "AT+FTH=3") {
            ++fth_count_;
            if (s_.fth_error_from && fth_count_ >= s_.fth_error_from) return out("\r\nERROR\r\n");
            mode_ = Mode::frame;
            return out("\r\nCONNECT\r\n");
        }
        if (cmd.rfind("AT+FTM=", 0) == 0) {
            ++ftm_count_;
            // Applies from that count onwards: with 2, the first AT+FTM= connects and all later
            // ones get ERROR.
            if (s_.ftm_error_from && ftm_count_ >= s_.ftm_error_from) return out("\r\nERROR\r\n");
            mode_ = Mode::data;
            return out("\r\nCONNECT\r\n");
        }
        if (cmd.rfind("AT", 0) == 0) return out("\r\nOK\r\n");
    }
    // A frame or a data block ended with DLE ETX.
    void block_done() {
        if (mode_ == Mode::frame) {
            uint8_t ctrl = block_.size() > 1 ? uint8_t(block_[1]) : 0;
            // Byte 0 is the address, so the FCF is byte 2; a shorter block gives 0. Clearing the
            // low bit makes 0x83 and 0x82 the same code.
            uint8_t fcf = block_.size() > 2 ? uint8_t(block_[2]) & 0xFE : 0;
            {
                std::lock_guard<std::mutex> g(m_);
                fcfs_.push_back(fcf);
            }
            last_fcf_ = fcf;
            if (getenv("C1_DEBUG")) fprintf(stderr, "frame %02x\n", fcf);
            // After a non-final frame the modem stays in frame mode for the next one; a final
            // frame returns it to commands.
            if (ctrl == 0x03) {
                out("\r\nCONNECT\r\n");
            } else {
                mode_ = Mode::command;
                out("\r\nOK\r\n");
                // These are the post-page commands MPS, EOP and EOM. The reply is queued for the
                // next AT+FRH=3, and MCF is used once the list runs out.
                if (fcf == 0x4E || fcf == 0x2E || fcf == 0x8E) {
                    uint8_t r = page_replies_at_ < s_.page_replies.size()
                                    ? s_.page_replies[page_replies_at_++]
                                    : 0x8C;
                    queue_ = {frame(0x13, r, "")};
                }
            }
        } else {
            mode_ = Mode::command;
            out("\r\nOK\r\n");
            // Only the first data block after a DCS is training and gets a queued answer. Clearing
            // last_fcf_ keeps the page that follows from being taken for another training.
            if (last_fcf_ == 0x82) { // training after DCS
                uint8_t r = tcf_at_ < s_.tcf_replies.size() ? s_.tcf_replies[tcf_at_++] : 0x84;
                queue_ = {frame(0x13, r, "")};
                last_fcf_ = 0;
            }
        }
        block_.clear();
    }
    void run() {
        std::string line;
        // Kept outside the read loop, like line, so a DLE at the end of one read still pairs with
        // the first byte of the next.
        bool dle = false;
        auto last_ring = std::chrono::steady_clock::now();
        while (!stop_) {
            if (ringing_ &&
                std::chrono::steady_clock::now() - last_ring > std::chrono::milliseconds(400)) {
                last_ring = std::chrono::steady_clock::now();
                out("\r\nRING\r\n");
            }
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                char c = buf[i];
                // Checked for each byte, because a command can switch the mode in the middle of a
                // buffer; what follows its CR then already belongs to a frame or data block.
                if (mode_ == Mode::command) {
                    if (c == '\r') {
                        if (!line.empty()) command(line);
                        line.clear();
                    } else if (c != '\n') {
                        line += c;
                    }
                    continue;
                }
                // DLE ETX ends the block and DLE DLE gives one 0x10. Before any other byte the DLE
                // is dropped and the byte kept.
                if (dle) {
                    dle = false;
                    if (c == 0x03) {
                        block_done();
                        continue;
                    }
                    block_ += c;
                } else if (c == 0x10) {
                    dle = true;
                } else {
                    block_ += c;
                }
            }
        }
    }

    // frame and data are read in the same way and differ only in what block_done() does at the
    // end.
    enum class Mode { command, frame, data };
    Script s_;
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<std::string> commands_;
    std::vector<uint8_t> fcfs_;
    // Complete frames as built by frame(), waiting for one AT+FRH=3 each.
    std::vector<std::string> queue_;
    std::string block_;
    Mode mode_ = Mode::command;
    uint8_t last_fcf_ = 0;
    size_t tcf_at_ = 0, page_replies_at_ = 0;
    size_t rx_group_ = 0, rx_carrier_ = 0;
    bool ringing_ = false;
    int ftm_count_ = 0, fth_count_ = 0;
};
