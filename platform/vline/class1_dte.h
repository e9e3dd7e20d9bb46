// A SpanDSP T.30 engine that works through a Class 1 modem: the engine's modem requests become
// T.31 commands on the modem's pseudo-terminal. Hooks let a modem emulation built on top of it
// take the page data and follow the session.
#pragma once

#include "kestro/vline.h"

#include <spandsp.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <filesystem>
#include <mutex>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <functional>

namespace kestro::vline {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint8_t kDle = 0x10, kEtx = 0x03, kCan = 0x18;

// The T.31 modulation code of a T.30 modem request.
inline int modulation(int type, int bit_rate, bool short_train = false) {
    if (type == T30_MODEM_V27TER) return bit_rate / 100; // 24, 48
    if (type == T30_MODEM_V29) return bit_rate / 100;    // 72, 96
    if (type == T30_MODEM_V17) {                         // 73/74, 97/98, 121/122, 145/146
        const int base = bit_rate == 14400 ? 145 : bit_rate == 12000 ? 121 : bit_rate == 9600 ? 97 : 73;
        return base + (short_train ? 1 : 0);
    }
    return 96;
}

struct Class1Terminal::Impl {
    Impl(const std::string& pty, TerminalOptions o) : opt(std::move(o)) {
        fd = open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
        trace = getenv("KESTRO_VLINE_TRACE") != nullptr;
        wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        thread = std::thread([this] { run(); });
        pthread_setname_np(thread.native_handle(), "c1terminal");
    }
    ~Impl() {
        {
            std::lock_guard lock(mu);
            stop = true;
            wake();
        }
        thread.join();
        end_t30();
        if (fd >= 0) close(fd);
        if (wake_fd >= 0) close(wake_fd);
    }

    enum class Job { none, send, answer };
    enum class Mode {
        idle,       // command state, nothing running
        setup,      // AT+FCLASS=1 sent
        wait_ring,  // answering: waiting for RING
        dialling,   // ATD sent: CONNECT starts HDLC reception
        answering,  // ATA sent: CONNECT starts HDLC transmission
        connect_tx, // AT+FTH/AT+FTM sent
        connect_rx, // AT+FRH/AT+FRM sent
        hdlc_tx,    // frames go out
        hdlc_rx,    // a frame comes in
        hdlc_rx_result,
        data_tx,
        data_tx_end, // DLE ETX written, waiting for OK
        // The page has gone; what follows it is not yet known.
        data_tx_held,
        data_rx,
        data_rx_end,
        aborting, // a reception cut short, waiting for its result
        hanging_up,
    };

    // T.30 asks for a modem to transmit or receive.
    static void set_rx(void* user, int type, int bit_rate, int short_train, int) {
        auto* s = static_cast<Impl*>(user);
        s->rx_type = type;
        s->rx_rate = bit_rate;
        s->rx_short = short_train != 0;
        s->log("t30 rx type %d rate %d", type, bit_rate);
    }
    static void set_tx(void* user, int type, int bit_rate, int short_train, int) {
        auto* s = static_cast<Impl*>(user);
        s->log("t30 tx type %d rate %d", type, bit_rate);
        s->tx_type = type;
        s->tx_rate = bit_rate;
        s->tx_short = short_train != 0;
        // The modem makes its own calling tone when it dials.
        s->tx_pending = type != T30_MODEM_NONE && type != T30_MODEM_CNG;
        if (type == T30_MODEM_PAUSE)
            s->pause_until = Clock::now() + std::chrono::milliseconds(short_train);
        if (type == T30_MODEM_DONE) s->done = true;
    }
    static void send_hdlc(void* user, const uint8_t* msg, int len) {
        auto* s = static_cast<Impl*>(user);
        // Frames come one at a time, each after the last one's completion; an empty one marks
        // the end of the transmission.
        if (len > 0)
            s->frames.emplace_back(msg, msg + len);
        else
            s->hdlc_end = true;
    }
    // A frame sent or received: page data follows a CFR or an MCF, training after a DCS.
    static void rt_frame(t30_state_t*, void* user, int incoming, const uint8_t* msg, int len) {
        auto* s = static_cast<Impl*>(user);
        if (len < 3) return;
        int fcf = msg[2] & 0xFE;
        bool page_next = fcf == 0x84 || fcf == 0x8C;
        if (fcf == 0x82 || fcf == 0x84 || fcf == 0x8C || fcf == 0x44) {
            if (incoming)
                s->image_next_tx = page_next, s->image_next_rx = false;
            else
                s->image_next_rx = page_next, s->image_next_tx = false;
        }
        if (s->hooks.frame) s->hooks.frame(incoming != 0, msg, len);
    }
    static int phase_d(t30_state_t*, void* user, int result) {
        auto* s = static_cast<Impl*>(user);
        if (s->hooks.phase_d) s->hooks.phase_d(result);
        return 0;
    }
    static void phase_e(t30_state_t* t, void* user, int code) {
        auto* s = static_cast<Impl*>(user);
        t30_stats_t st;
        t30_get_transfer_statistics(t, &st);
        s->res.status = code;
        s->res.status_text = t30_completion_code_to_str(code);
        s->res.pages = s->job == Job::send ? st.pages_tx : st.pages_rx;
        const char* id = t30_get_rx_ident(t);
        s->res.remote_ident = id ? id : "";
        s->phase_e_seen = true;
        s->log("phase E %d %s pages %d", code, s->res.status_text.c_str(), s->res.pages);
    }

    void log(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!trace) return;
        va_list ap;
        va_start(ap, fmt);
        fprintf(stderr, "[%s %lld] ", opt.ident.c_str(),
                (long long)(std::chrono::duration_cast<std::chrono::milliseconds>(
                                Clock::now().time_since_epoch())
                                .count() %
                            100000));
        vfprintf(stderr, fmt, ap);
        fprintf(stderr, "\n");
        va_end(ap);
    }

    void start_t30(bool calling) {
        t30 = t30_init(nullptr, calling ? 1 : 0, set_rx, this, set_tx, this, send_hdlc, this);
        t30_set_tx_ident(t30, opt.ident.c_str());
        t30_set_supported_modems(t30, T30_SUPPORT_V27TER | T30_SUPPORT_V29 |
                                          (opt.v17 ? T30_SUPPORT_V17 : 0));
        t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION |
                                               T30_SUPPORT_FINE_RESOLUTION |
                                               T30_SUPPORT_SUPERFINE_RESOLUTION);
        t30_set_ecm_capability(t30, 0);
        t30_set_phase_e_handler(t30, phase_e, this);
        t30_set_phase_d_handler(t30, phase_d, this);
        t30_set_real_time_frame_handler(t30, rt_frame, this);
        // An emulation that passes page data on uses one-dimensional coding, as its DTE does.
        if (hooks.image_source || hooks.image_sink || opt.one_dimensional)
            t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION);
        image_next_tx = image_next_rx = false;
        if (job == Job::send) {
            t30_set_tx_file(t30, tiff.c_str(), -1, -1);
        } else {
            std::error_code ec;
            fs::create_directories(opt.receive_dir, ec);
            rx_tmp = (fs::path(opt.receive_dir) / ".incoming.tif").string();
            fs::remove(rx_tmp, ec);
            t30_set_rx_file(t30, rx_tmp.c_str(), -1);
        }
        t30_restart(t30);
    }
    void end_t30() {
        if (t30) {
            t30_release(t30);
            t30_free(t30);
            t30 = nullptr;
        }
    }

    void cmd(const std::string& c) {
        log("> %s", c.c_str());
        out.insert(out.end(), c.begin(), c.end());
        wake(); // a command from another thread goes out at once
    }
    void wake() {
        if (wake_fd >= 0) eventfd_write(wake_fd, 1);
    }
    // With nothing to do but wait for the modem (no job, or an answer job before its RING) the
    // terminal sleeps until the modem says something or another thread wants it; otherwise it
    // runs every 5 ms, the pace of its T.30 timers and page data. A modem emulation on top of it
    // is woken by the bytes of the modem and of its own DTE instead, and by its timers at least
    // every 20 ms.
    void pause(bool idle) {
        if (fd < 0 || wake_fd < 0 || (!idle && wait_ms < 0)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return;
        }
        pollfd p[3] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}, {idle ? -1 : wait_fd, POLLIN, 0}};
        poll(p, 3, idle ? 1000 : wait_ms);
        eventfd_t v;
        eventfd_read(wake_fd, &v);
        // A side that has hung up stays readable: keep the plain pace until it is noticed.
        for (const pollfd& q : p)
            if (q.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                break;
            }
    }
    // What the next pause of an emulation waits for; under the lock, at the end of a pass.
    void plan_wait() {
        wait_ms = -1;
        if (!hooks.wait_fd) return;
        wait_fd = hooks.wait_fd();
        wait_ms = 20;
        if (tx_pending && tx_type == T30_MODEM_PAUSE) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(pause_until - Clock::now());
            wait_ms = int(std::clamp<int64_t>(left.count(), 0, wait_ms));
        }
    }

    // The next non-empty response line, if one is complete.
    bool next_line(std::string& l) {
        for (;;) {
            auto it = std::find_if(in.begin(), in.end(),
                                   [](uint8_t c) { return c == '\r' || c == '\n'; });
            if (it == in.end()) return false;
            l.assign(in.begin(), it);
            // The modem's XON/XOFF are flow control, not text.
            std::erase_if(l, [](char c) { return c == 0x11 || c == 0x13; });
            lf_pending = *it == '\r';
            in.erase(in.begin(), it + 1);
            if (!l.empty()) {
                log("< %s", l.c_str());
                return true;
            }
        }
    }

    void finish_job(const std::string& text = {}) {
        bool delivered = phase_e_seen && res.status == 0;
        if (t30 && !phase_e_seen) t30_terminate(t30);
        // The modem's word on a call that T.30 did not finish.
        if (!text.empty() && !delivered) {
            if (res.status <= 0) res.status = T30_ERR_CALLDROPPED;
            res.status_text = text;
        }
        end_t30();
        if (job == Job::answer) {
            std::error_code ec;
            if (res.pages > 0 && fs::exists(rx_tmp)) {
                for (int n = 1;; ++n) {
                    char name[32];
                    snprintf(name, sizeof name, "fax-%04d.tif", n);
                    fs::path p = fs::path(opt.receive_dir) / name;
                    if (!fs::exists(p)) {
                        fs::rename(rx_tmp, p, ec);
                        if (!ec) res.file = p.string();
                        break;
                    }
                }
            }
            fs::remove(rx_tmp, ec);
        }
        res.finished = true;
        job = Job::none;
        mode = Mode::idle;
        cv.notify_all();
        if (hooks.finished) hooks.finished();
    }

    void step_complete() {
        tx_pending = false;
        if (t30) t30_front_end_status(t30, T30_FRONT_END_SEND_STEP_COMPLETE);
    }

    // The carrier is off. The post-page message of the emulation's page waits until the
    // emulation knows what follows the page.
    void end_data_tx() {
        if (image_tx_end && hooks.post_page_ready && !hooks.post_page_ready()) return;
        image_tx_end = false;
        mode = Mode::idle;
        step_complete();
    }

    void deliver_frame(bool ok) {
        if (rx_frame.size() < 3) rx_frame.assign(3, 0), ok = false;
        bool final = rx_frame[1] & 0x10;
        log("frame in %zu bytes %s%s", rx_frame.size(), ok ? "ok" : "bad", final ? " final" : "");
        t30_hdlc_accept(t30, rx_frame.data(), int(rx_frame.size() - 2), ok);
        if (final) {
            t30_hdlc_accept(t30, nullptr, SIG_STATUS_CARRIER_DOWN, 1);
            mode = Mode::idle;
        } else {
            cmd("AT+FRH=3\r");
            mode = Mode::connect_rx;
            rx_hdlc = true;
        }
    }

    // Bytes from the modem, by mode.
    void process_input() {
        std::string l;
        for (;;) {
            switch (mode) {
            case Mode::hdlc_rx:
            case Mode::data_rx: {
                if (lf_pending && !in.empty() && in.front() == '\n') in.pop_front();
                if (in.empty()) return;
                lf_pending = false;
                std::vector<uint8_t> data;
                bool end = false;
                size_t i = 0;
                for (; i < in.size() && !end; ++i) {
                    uint8_t c = in[i];
                    if (rx_dle) {
                        rx_dle = false;
                        if (c == kEtx)
                            end = true;
                        else if (c == kDle)
                            data.push_back(kDle);
                        // other DLE codes carry nothing for us
                    } else if (c == kDle) {
                        rx_dle = true;
                    } else {
                        data.push_back(c);
                    }
                }
                in.erase(in.begin(), in.begin() + long(i));
                if (mode == Mode::hdlc_rx) {
                    rx_frame.insert(rx_frame.end(), data.begin(), data.end());
                    if (end) mode = Mode::hdlc_rx_result;
                } else {
                    // Bit by bit: the engine's training check counts zero bits.
                    for (uint8_t c : data)
                        for (int b = 0; b < 8; ++b)
                            t30_non_ecm_put_bit(t30, (c >> b) & 1);
                    rx_bytes += data.size();
                    if (image_next_rx && hooks.image_sink && !data.empty())
                        hooks.image_sink(data.data(), data.size());
                    if (end) {
                        if (image_next_rx && hooks.image_end) hooks.image_end();
                        image_next_rx = false;
                        mode = Mode::data_rx_end;
                        log("page data in %zu bytes", rx_bytes);
                        rx_bytes = 0;
                    }
                }
                if (!end) return;
                continue;
            }
            default:
                break;
            }
            if (!next_line(l)) return;
            response(l);
        }
    }

    void response(const std::string& l) {
        bool dial_fail = l == "BUSY" || l == "NO DIALTONE" || l == "NO ANSWER" || l == "NO CARRIER";
        switch (mode) {
        case Mode::setup:
            if (l == "OK") {
                if (job == Job::send) {
                    cmd("ATD" + number + "\r");
                    mode = Mode::dialling;
                    start_t30(true);
                } else {
                    mode = Mode::wait_ring;
                }
            } else if (l == "ERROR") {
                finish_job("ERROR");
            }
            break;
        case Mode::wait_ring:
            if (l == "RING" && hooks.ring) {
                hooks.ring();
            } else if (l == "RING") {
                cmd("ATA\r");
                mode = Mode::answering;
                start_t30(false);
            }
            break;
        case Mode::dialling:
            if (l == "CONNECT") {
                rx_frame.clear();
                rx_dle = false;
                mode = Mode::hdlc_rx;
                t30_hdlc_accept(t30, nullptr, SIG_STATUS_CARRIER_UP, 1);
            } else if (dial_fail || l == "ERROR") {
                finish_job(l);
            }
            break;
        case Mode::answering:
            if (l == "CONNECT") {
                // The modem has sent CED and now sends V.21 flags.
                hdlc_tx_connected = true;
                mode = Mode::hdlc_tx;
                if (tx_type == T30_MODEM_CED) step_complete();
            } else if (l == "NO CARRIER" || l == "ERROR") {
                finish_job(l);
            }
            break;
        case Mode::connect_tx:
            if (l == "CONNECT") {
                if (tx_hdlc) {
                    hdlc_tx_connected = true;
                    mode = Mode::hdlc_tx;
                } else {
                    mode = Mode::data_tx;
                }
            } else if (l == "ERROR") {
                // Modulation commands fail only outside a call: the line has gone.
                finish_job("NO CARRIER");
            } else if (l == "NO CARRIER") {
                mode = Mode::idle;
                step_complete();
            }
            break;
        case Mode::hdlc_tx:
            if (!frame_out) break;
            frame_out = false;
            if (l == "CONNECT") {
                // Sent; the modem waits for the next frame of this transmission.
                step_complete();
            } else {
                // OK after the final frame (carrier off), or ERROR: the step is over.
                hdlc_tx_connected = false;
                mode = Mode::idle;
                frames.clear();
                step_complete();
            }
            break;
        case Mode::data_tx_end:
            mode = Mode::data_tx_held;
            end_data_tx();
            break;
        case Mode::connect_rx:
            if (l == "CONNECT") {
                rx_frame.clear();
                rx_dle = false;
                if (rx_hdlc) {
                    mode = Mode::hdlc_rx;
                    t30_hdlc_accept(t30, nullptr, SIG_STATUS_CARRIER_UP, 1);
                } else {
                    mode = Mode::data_rx;
                    t30_non_ecm_put_bit(t30, SIG_STATUS_TRAINING_SUCCEEDED);
                }
            } else if (l == "+FCERROR") {
                // V.21 instead of the page carrier: listen for the frames.
                cmd("AT+FRH=3\r");
                rx_hdlc = true;
            } else if (l == "ERROR") {
                finish_job("NO CARRIER");
            } else if (l == "NO CARRIER" || l == "OK") {
                mode = Mode::idle;
                if (rx_hdlc)
                    t30_hdlc_accept(t30, nullptr, SIG_STATUS_CARRIER_DOWN, 1);
                else
                    t30_non_ecm_put_bit(t30, SIG_STATUS_CARRIER_DOWN);
            }
            break;
        case Mode::hdlc_rx:
            // A result line without a frame: the carrier has gone.
            mode = Mode::idle;
            t30_hdlc_accept(t30, nullptr, SIG_STATUS_CARRIER_DOWN, 1);
            break;
        case Mode::hdlc_rx_result:
            deliver_frame(l == "OK");
            break;
        case Mode::data_rx_end:
            mode = Mode::idle;
            t30_non_ecm_put_bit(t30, SIG_STATUS_CARRIER_DOWN);
            break;
        case Mode::aborting:
            if (l == "OK" || l == "NO CARRIER" || l == "ERROR") mode = Mode::idle;
            break;
        case Mode::hanging_up:
            finish_job();
            break;
        default:
            break;
        }
    }

    // Starts what T.30 asks for when the modem is free.
    void drive(Clock::time_point now) {
        if (!t30) return;
        if (phase_e_seen || done) {
            if (mode != Mode::hanging_up) {
                if (mode == Mode::hdlc_rx || mode == Mode::connect_rx || mode == Mode::data_rx)
                    out.push_back(kCan);
                cmd("ATH0\r");
                mode = Mode::hanging_up;
                hang_deadline = now + std::chrono::seconds(3);
            } else if (now > hang_deadline) {
                finish_job();
            }
            return;
        }
        if (tx_pending && (mode == Mode::hdlc_rx || mode == Mode::connect_rx) && rx_frame.empty()) {
            out.push_back(kCan);
            mode = Mode::aborting;
            return;
        }
        if (hdlc_end && !hdlc_tx_connected) {
            hdlc_end = false;
            step_complete();
            return;
        }
        if (mode == Mode::hdlc_tx && !frame_out && !frames.empty()) {
            auto f = std::move(frames.front());
            frames.pop_front();
            for (uint8_t c : f) {
                if (c == kDle) out.push_back(kDle);
                out.push_back(c);
            }
            out.push_back(kDle);
            out.push_back(kEtx);
            frame_out = true;
            log("frame out %zu bytes", f.size());
            return;
        }
        if (mode == Mode::data_tx_held) return end_data_tx();
        if (mode == Mode::data_tx && image_next_tx && hooks.image_source) {
            // Page data from the emulation as it comes. While it has none the modem sends fill
            // of its own, as at a real modem's underrun: nothing here runs ahead of the line.
            while (out.size() < 1024) {
                uint8_t buf[256];
                size_t n = hooks.image_source(buf, sizeof buf);
                if (n == 0 && hooks.image_done()) {
                    out.push_back(kDle);
                    out.push_back(kEtx);
                    mode = Mode::data_tx_end;
                    image_next_tx = false;
                    image_tx_end = true;
                    break;
                }
                if (n == 0) break;
                for (size_t i = 0; i < n; ++i) {
                    if (buf[i] == kDle) out.push_back(kDle);
                    out.push_back(buf[i]);
                }
            }
            return;
        }
        if (mode == Mode::data_tx) {
            while (out.size() < 1024) {
                uint8_t buf[256];
                int n = t30_non_ecm_get_chunk(t30, buf, sizeof buf);
                for (int i = 0; i < n; ++i) {
                    if (buf[i] == kDle) out.push_back(kDle);
                    out.push_back(buf[i]);
                }
                if (n < int(sizeof buf)) {
                    out.push_back(kDle);
                    out.push_back(kEtx);
                    mode = Mode::data_tx_end;
                    break;
                }
            }
            return;
        }
        if (mode != Mode::idle) return;
        if (tx_pending) {
            switch (tx_type) {
            case T30_MODEM_PAUSE:
                if (now >= pause_until) step_complete();
                return;
            case T30_MODEM_CED:
            case T30_MODEM_CNG:
                return; // the modem makes its own tones when it answers or dials
            case T30_MODEM_V21:
                if (hdlc_tx_connected) {
                    mode = Mode::hdlc_tx;
                } else {
                    cmd("AT+FTH=3\r");
                    tx_hdlc = true;
                    mode = Mode::connect_tx;
                }
                return;
            case T30_MODEM_V27TER:
            case T30_MODEM_V29:
            case T30_MODEM_V17:
                cmd("AT+FTM=" + std::to_string(modulation(tx_type, tx_rate, tx_short)) + "\r");
                tx_hdlc = false;
                mode = Mode::connect_tx;
                return;
            default:
                tx_pending = false;
                return;
            }
        }
        if (rx_type == T30_MODEM_V21) {
            cmd("AT+FRH=3\r");
            rx_hdlc = true;
            mode = Mode::connect_rx;
        } else if (rx_type == T30_MODEM_V27TER || rx_type == T30_MODEM_V29 ||
                   rx_type == T30_MODEM_V17) {
            cmd("AT+FRM=" + std::to_string(modulation(rx_type, rx_rate, rx_short)) + "\r");
            rx_hdlc = false;
            mode = Mode::connect_rx;
        }
    }

    void run() {
        auto last = Clock::now();
        for (bool idle = false;;) {
            pause(idle);
            std::lock_guard lock(mu);
            if (stop) return;
            auto now = Clock::now();
            uint8_t buf[1024];
            ssize_t n;
            while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
                in.insert(in.end(), buf, buf + n);
            if (hooks.tick) hooks.tick();
            if (job == Job::none) {
                in.clear();
                last = now;
                idle = !hooks.tick;
                plan_wait();
                continue;
            }
            process_input();
            int samples =
                int(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count() * 8 /
                    1000);
            if (t30 && samples > 0) {
                t30_timer_update(t30, samples);
                last += std::chrono::microseconds(int64_t(samples) * 1000 / 8);
            } else if (!t30) {
                last = now;
            }
            if (job != Job::none) drive(now);
            while (!out.empty()) {
                size_t k = std::min(out.size(), sizeof buf);
                std::copy_n(out.begin(), k, buf);
                ssize_t w = write(fd, buf, k);
                if (w <= 0) break;
                out.erase(out.begin(), out.begin() + w);
            }
            if (hooks.flush) hooks.flush();
            if (job != Job::none && now > job_deadline) finish_job("TIMEOUT");
            plan_wait();
            idle = !hooks.tick && out.empty() && in.empty() && !t30 &&
                   (job == Job::none || mode == Mode::wait_ring);
        }
    }

    bool start(Job j, const std::string& file, const std::string& num) {
        std::lock_guard lock(mu);
        return start_locked(j, file, num);
    }
    bool start_locked(Job j, const std::string& file, const std::string& num) {
        if (fd < 0 || job != Job::none) return false;
        if (j == Job::send && tiff_pages(file) < 1) return false;
        job = j;
        tiff = file;
        number = num;
        res = {};
        phase_e_seen = done = image_tx_end = false;
        tx_pending = hdlc_tx_connected = frame_out = hdlc_end = false;
        tx_type = rx_type = T30_MODEM_NONE;
        frames.clear();
        in.clear();
        cmd("ATE0+FCLASS=1\r");
        mode = Mode::setup;
        job_deadline = Clock::now() + std::chrono::minutes(5);
        return true;
    }

    // Answers a call that rang (with hooks.ring set).
    void answer_now() {
        if (mode != Mode::wait_ring) return;
        cmd("ATA\r");
        mode = Mode::answering;
        start_t30(false);
    }
    // Ends the call: through T.30's end when it runs, at once otherwise.
    void hangup_now() {
        if (job == Job::none) return;
        if (t30 && !phase_e_seen) {
            t30_terminate(t30);
            return;
        }
        if (!t30) {
            cmd("ATH0\r");
            finish_job("hung up");
        }
    }

    struct Hooks {
        std::function<void()> tick;                             // each pass, under the lock
        std::function<size_t(uint8_t*, size_t)> image_source;   // page bytes to send, LSB first
        std::function<bool()> image_done;                       // no more page bytes will come
        std::function<bool()> post_page_ready;                  // what follows the page is known
        std::function<void(const uint8_t*, size_t)> image_sink; // page bytes received
        std::function<void()> image_end;
        std::function<void(bool incoming, const uint8_t*, int)> frame;
        std::function<void(int)> phase_d;
        std::function<void()> ring; // set: a RING is reported, not answered
        std::function<void()> finished;
        std::function<void()> flush; // at the end of each pass
        // Set: a pass also runs when this descriptor is readable.
        std::function<int()> wait_fd;
    };
    Hooks hooks;
    bool image_next_tx = false, image_next_rx = false;
    bool image_tx_end = false; // the data that ended was the emulation's page

    TerminalOptions opt;
    int fd = -1;
    bool trace = false;
    std::mutex mu;
    std::condition_variable cv;
    std::thread thread;
    bool stop = false;
    int wake_fd = -1;
    int wait_fd = -1, wait_ms = -1; // the next pause of an emulation (plan_wait)
    Job job = Job::none;
    Mode mode = Mode::idle;
    std::string tiff, number, rx_tmp;
    FaxResult res;
    t30_state_t* t30 = nullptr;
    std::deque<uint8_t> in, out;
    std::deque<std::vector<uint8_t>> frames;
    std::vector<uint8_t> rx_frame;
    size_t rx_bytes = 0;
    bool lf_pending = false; // a line ended in CR: a LF may still follow it
    bool rx_dle = false, rx_hdlc = false, tx_hdlc = false;
    bool tx_pending = false, hdlc_tx_connected = false, frame_out = false;
    bool phase_e_seen = false, done = false, hdlc_end = false;
    int tx_type = T30_MODEM_NONE, tx_rate = 0, rx_type = T30_MODEM_NONE, rx_rate = 0;
    bool tx_short = false, rx_short = false;
    Clock::time_point pause_until{}, hang_deadline{}, job_deadline{};
};

} // namespace kestro::vline
