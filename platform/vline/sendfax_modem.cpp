// A scripted modem of the SendFax command set: it answers the commands and reports the T.30
// events as text lines the way such a modem does, keeps the pages a DTE sends (decoded into a
// TIFF file), and can call in and deliver the pages of a TIFF file.
#include "line_impl.h"

#include <spandsp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <strings.h>

namespace kestro::vline {

namespace fs = std::filesystem;

namespace {

// A thread wakes every 5 ms, reads command lines or page bytes from the port and advances one
// state machine, whose timed steps share a single deadline. When the DTE dials, it is led to
// CONNECT and its page bytes are scanned for the end of the page. When call_in() rings and the DTE
// answers, pages encoded from the TIFF are paced out to it. Both directions finish in end_call(),
// which fills the result and wakes wait(). One mutex covers a whole pass of the thread as well as
// call_in() and wait().
uint8_t reversed(uint8_t b) {
    // Swaps nibbles, then pairs, then neighbouring bits: 0x01 becomes 0x10, then 0x40, then 0x80.
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

std::string upper(std::string s) {
    for (auto& c : s)
        c = char(toupper(uint8_t(c)));
    return s;
}

// Finds the end of a page in T.4 data (least significant bit first): six EOL codes in a row.
class RtcScanner {
  public:
    void reset() { zeros_ = 0, eols_ = 0, bits_since_eol_ = 0; }
    // True once the byte completes the return to control.
    bool feed(uint8_t byte) {
        for (int b = 0; b < 8; ++b) {
            int bit = (byte >> b) & 1;
            if (bit) {
                // An EOL is at least eleven zeros and a one, so fill zeros in front of it are
                // accepted too.
                if (zeros_ >= 11) {
                    // bits_since_eol_ does not yet include this one bit: EOLs back to back give
                    // 11, and a single tag bit between them gives 12. Anything longer had other
                    // bits in between, so the run starts again at 1.
                    eols_ = bits_since_eol_ <= 12 ? eols_ + 1 : 1;
                    bits_since_eol_ = 0;
                    zeros_ = 0;
                    // eols_ stays at six after this, so reset() has to run before the next page is
                    // scanned.
                    if (eols_ >= 6) return true;
                    continue;
                }
                zeros_ = 0;
            } else {
                zeros_++;
            }
            bits_since_eol_++;
            if (bits_since_eol_ > 12 + 200) eols_ = 0; // image data between: not a run of EOLs
        }
        return false;
    }

  private:
    int zeros_ = 0, eols_ = 0, bits_since_eol_ = 0;
};

} // namespace

struct SendFaxModem::Impl {
    explicit Impl(SendFaxScript s) : script(std::move(s)) {
        // Set before the thread starts, so that the first flush already follows the script.
        port.set_split(script.split_writes);
        thread = std::thread([this] { run(); });
    }
    ~Impl() {
        {
            std::lock_guard lock(mu);
            stop = true;
        }
        // The thread uses rx and tx, so it must have ended before they are released. close_rx()
        // then still keeps the pages completed in an unfinished call.
        thread.join();
        close_rx();
        if (tx) t4_tx_release(tx), t4_tx_free(tx);
    }

    // Two states are entered again between pages: dialled at step 3 and answered at step 2, which
    // skips the identification. command also means that there is no call.
    enum class State {
        command,
        dialled,    // reports the far end's answer and training
        tx_data,    // the DTE sends page data
        tx_confirm, // page received, confirmation follows
        ringing,
        answered, // reports the call and the identification
        rx_data,  // pages go to the DTE
        rx_post,
    };

    // Only queues the text; run() writes it out at the end of the pass.
    void say(const std::string& line) { port.send("\r\n" + line + "\r\n"); }
    // There is one deadline for all states, so each call replaces the one before.
    void after(int ms) { due = Clock::now() + std::chrono::milliseconds(ms); }
    bool is_due(Clock::time_point now) const { return now >= due; }

    void end_call(int status, const std::string& text) {
        // Runs before the result is marked finished, because it reads res.pages and fills in
        // res.file.
        close_rx();
        res.status = status;
        res.status_text = text;
        res.finished = true;
        state = State::command;
        cv.notify_all();
    }

    void open_rx_page() {
        if (script.receive_dir.empty()) return; // pages are counted, not kept
        // One TIFF holds the whole document, so it is created for the first page and reused for
        // later ones. If it cannot be opened, rx stays null and the pages are still counted.
        if (!rx) {
            std::error_code ec;
            fs::create_directories(script.receive_dir, ec);
            rx_tmp = (fs::path(script.receive_dir) / ".incoming.tif").string();
            rx = t4_rx_init(nullptr, rx_tmp.c_str(), T4_COMPRESSION_ITU_T4_1D);
        }
        if (!rx) return;
        t4_rx_set_rx_encoding(rx, T4_COMPRESSION_ITU_T4_1D);
        t4_rx_set_image_width(rx, 1728);
        t4_rx_set_x_resolution(rx, T4_X_RESOLUTION_R8);
        t4_rx_set_y_resolution(rx, fine ? T4_Y_RESOLUTION_FINE : T4_Y_RESOLUTION_STANDARD);
        t4_rx_set_far_ident(rx, "KESTRO");
        t4_rx_start_page(rx);
    }

    // Closes the received document; complete pages are kept as fax-NNNN.tif.
    void close_rx() {
        // Makes a second call harmless, as when the destructor follows end_call().
        if (!rx) return;
        t4_rx_release(rx);
        t4_rx_free(rx);
        rx = nullptr;
        std::error_code ec;
        // A document without one complete page is not kept; its temporary file is removed below.
        if (res.pages > 0 && fs::exists(rx_tmp)) {
            // Takes the lowest free number: with fax-0001.tif and fax-0002.tif present, the new
            // file becomes fax-0003.tif.
            for (int n = 1;; ++n) {
                char name[32];
                snprintf(name, sizeof name, "fax-%04d.tif", n);
                fs::path p = fs::path(script.receive_dir) / name;
                if (!fs::exists(p)) {
                    fs::rename(rx_tmp, p, ec);
                    if (!ec) res.file = p.string();
                    break;
                }
            }
        }
        fs::remove(rx_tmp, ec);
    }

    void command(std::string line, Clock::time_point now) {
        while (!line.empty() && isspace(uint8_t(line.back())))
            line.pop_back();
        while (!line.empty() && isspace(uint8_t(line.front())))
            line.erase(line.begin());
        if (line.empty()) return;
        std::string up = upper(line);
        // Matches a prefix in either case, and comes before all other handling, so that it can
        // refuse any command, a dial included.
        if (!script.error_on.empty() &&
            strncasecmp(line.c_str(), script.error_on.c_str(), script.error_on.size()) == 0) {
            say("ERROR");
            return;
        }
        if (up.rfind("AT", 0) != 0) {
            say("ERROR");
            return;
        }
        // The one set-up command of the command set: speed, pages, resolution.
        if (auto p = up.find("+P"); up.find("+B") != std::string::npos && p != std::string::npos) {
            // atoi stops at the first character that is no digit, so "+P3+R1" gives three pages
            // and fine resolution. A missing number gives 0, which is raised to 1.
            pages_expected = std::max(1, atoi(up.c_str() + p + 2));
            auto r = up.find("+R");
            fine = r != std::string::npos && up[r + 2] == '1';
        }
        if (up.rfind("ATD", 0) == 0) {
            if (!up.empty() && up.back() == ';') {
                say("OK"); // a dial string in parts
                return;
            }
            state = State::dialled;
            step = 0;
            // Clears the finished mark of the last call, so that wait() waits for this one.
            res = {};
            page = 0;
            call_start = now;
            after(1200);
            return;
        }
        if (up == "ATA") {
            if (state == State::ringing) {
                state = State::answered;
                step = 0;
                // drop_after_ms counts from the answer, not from the first ring.
                call_start = now;
                after(800);
            } else {
                say("NO CARRIER");
            }
            return;
        }
        if (up.rfind("ATH", 0) == 0 || up == "ATZ") {
            if (state != State::command)
                end_call(res.status < 0 ? T30_ERR_CALLDROPPED : res.status, "hung up");
            state = State::command;
        }
        say("OK");
    }

    // The far end's side of a call the DTE placed.
    void dialled(Clock::time_point now) {
        if (!is_due(now)) return;
        switch (step) {
        case 0:
            if (script.dial == Dial::busy) return say("BUSY"), end_call(-1, "BUSY");
            if (script.dial == Dial::no_dialtone)
                return say("NO DIALTONE"), end_call(-1, "NO DIALTONE");
            if (script.dial == Dial::no_answer) return say("NO CARRIER"), end_call(-1, "NO ANSWER");
            // No new deadline is set, so the state stays dialled until the DTE hangs up or closes
            // the port, or drop_after_ms ends the call.
            if (script.silence) return; // nothing more is ever reported
            say(script.use_ced ? "CED" : "DIS");
            step = 1;
            after(300);
            break;
        case 1:
            say("CSI = " + script.remote_ident);
            res.remote_ident = script.remote_ident;
            step = 2;
            after(1500);
            break;
        case 2:
            // step is left at 2, so the next pass after the delay comes back here and goes on to
            // CFR.
            if (script.ftt_first && !ftt_done) {
                ftt_done = true;
                say("FTT");
                after(2500);
                break;
            }
            say("CFR");
            step = 3;
            after(300);
            break;
        case 3:
            // Pages after the first enter here directly from tx_confirm().
            start_tx_page(now);
            break;
        }
    }

    void start_tx_page(Clock::time_point now) {
        say("CONNECT " + std::to_string(script.speed));
        state = State::tx_data;
        rtc.reset();
        page_bytes = 0;
        // Credit starts from zero at this moment, so the time before CONNECT does not count
        // towards page data.
        credit = 0;
        last = now;
        open_rx_page();
    }

    void tx_data(const uint8_t* b, size_t n, Clock::time_point now) {
        // Stops as soon as the page or the call ends; bytes left over from the same read are
        // dropped and not taken as commands.
        for (size_t i = 0; i < n && state == State::tx_data; ++i) {
            // Tested before the byte is counted: with a limit of 1000, the page's first 1000 bytes
            // are taken and the next one breaks the call.
            if (script.no_carrier_after_bytes >= 0 &&
                page_bytes >= size_t(script.no_carrier_after_bytes)) {
                say("NO CARRIER");
                end_call(T30_ERR_CALLDROPPED, "NO CARRIER");
                return;
            }
            // A DTE that cancels ends the data with DLE ETX.
            if (b[i] == 0x03 && last_byte == 0x10) {
                say("OK");
                end_call(T30_ERR_CALLDROPPED, "cancelled");
                return;
            }
            last_byte = b[i];
            page_bytes++;
            uint8_t c = script.reversed_bit_order ? reversed(b[i]) : b[i];
            if (rx) t4_rx_put_byte(rx, c);
            if (rtc.feed(c)) {
                if (rx) t4_rx_end_page(rx);
                // Counted as soon as the data is complete, so the page is kept even if the call
                // breaks before the confirmation.
                res.pages++;
                state = State::tx_confirm;
                after(800);
                (void)now;
            }
        }
    }

    void tx_confirm(Clock::time_point now) {
        if (!is_due(now)) return;
        // page counts from zero, so with a single reply listed the first page gets it and later
        // pages get MCF. The text does not steer the call: page moves on whatever it says.
        std::string reply =
            size_t(page) < script.page_replies.size() ? script.page_replies[size_t(page)] : "MCF";
        say(reply);
        page++;
        if (page >= pages_expected) {
            state = State::command;
            say("DCN");
            end_call(0, "OK");
        } else {
            state = State::dialled;
            step = 3;
            after(400);
        }
    }

    // A call the far end places to the DTE.
    void ringing(Clock::time_point now) {
        // Rings until the DTE answers or hangs up; there is no limit on the number of rings.
        // call_in() sets the deadline to now, so the first RING comes on the next pass.
        if (!is_due(now)) return;
        say("RING");
        after(script.ring_interval_ms);
    }

    void answered(Clock::time_point now) {
        if (!is_due(now)) return;
        switch (step) {
        case 0:
            if (script.silence) return; // nothing is ever reported after the answer
            // A data call ends right after this report, with status 0 and no pages.
            if (incoming_data) {
                say("DATA");
                end_call(0, "DATA");
                return;
            }
            say("FAX");
            step = 1;
            after(500);
            break;
        case 1:
            say("TSI = " + script.remote_ident);
            res.remote_ident = script.remote_ident;
            step = 2;
            after(1500);
            break;
        case 2: {
            // Runs once for each page, since rx_post() returns here. The page is encoded into
            // memory as a whole before CONNECT, so encoding does not disturb the pacing.
            if (!tx || t4_tx_start_page(tx) != 0) return end_call(-1, "no pages");
            rx_page_data.clear();
            uint8_t buf[1024];
            int n;
            // A short chunk marks the end of the page. A page of exactly 2048 bytes takes a third
            // call, which returns nothing.
            do {
                n = t4_tx_get_chunk(tx, buf, sizeof buf);
                for (int i = 0; i < n; ++i)
                    rx_page_data.push_back(script.reversed_bit_order ? buf[i] : reversed(buf[i]));
            } while (n == int(sizeof buf));
            sent = 0;
            credit = 0;
            last = now;
            say("CONNECT " + std::to_string(script.speed) + (incoming_fine ? "/FAX-FINE" : ""));
            state = State::rx_data;
            break;
        }
        }
    }

    void rx_data(Clock::time_point now) {
        // Earns speed / 8 bytes per second: at 9600 that is 1200 a second, or 6 in a 5 ms pass.
        // The fraction left after each send stays in credit, so the average rate holds.
        credit += std::chrono::duration<double>(now - last).count() * script.speed / 8;
        last = now;
        size_t n = std::min(rx_page_data.size() - sent, size_t(credit));
        if (script.no_carrier_after_bytes >= 0 &&
            sent + n >= size_t(script.no_carrier_after_bytes)) {
            // Trims the last piece to the limit: with a limit of 1000, 996 bytes sent and 6 due, 4
            // go out. The min keeps the unsigned subtraction from wrapping.
            n = size_t(script.no_carrier_after_bytes) -
                std::min(sent, size_t(script.no_carrier_after_bytes));
            port.send(rx_page_data.data() + sent, n);
            say("NO CARRIER");
            end_call(T30_ERR_CALLDROPPED, "NO CARRIER");
            return;
        }
        port.send(rx_page_data.data() + sent, n);
        sent += n;
        credit -= double(n);
        if (sent == rx_page_data.size()) {
            t4_tx_end_page(tx);
            res.pages++;
            state = State::rx_post;
            after(1000);
        }
    }

    void rx_post(Clock::time_point now) {
        if (!is_due(now)) return;
        // res.pages already includes the page just sent: of two pages, the first gives 1 < 2 and
        // MPS, the second EOP.
        if (res.pages < incoming_pages) {
            say("MPS");
            state = State::answered;
            step = 2;
            after(800);
        } else {
            say("EOP");
            say("DCN");
            // Set to null because call_in() and the destructor release whatever tx still holds, as
            // it does after a call that broke off.
            if (tx) t4_tx_release(tx), t4_tx_free(tx), tx = nullptr;
            end_call(0, "OK");
        }
    }

    void run() {
        for (;;) {
            // Sleeps without the lock, which gives call_in() and wait() their chance to take it.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::lock_guard lock(mu);
            if (stop) return;
            auto now = Clock::now();
            bool present = port.dte_present();
            if (present != dte) {
                dte = present;
                // Ringing goes on without a DTE, which may open the port only later.
                if (!present && state != State::command && state != State::ringing)
                    end_call(T30_ERR_CALLDROPPED, "DTE closed the port");
            }
            if (state != State::command && state != State::ringing && script.drop_after_ms >= 0 &&
                now - call_start > std::chrono::milliseconds(script.drop_after_ms)) {
                say("NO CARRIER");
                end_call(T30_ERR_CALLDROPPED, "line dropped");
            }
            // DTE input; page data is taken at the pace of the line.
            size_t room = 512;
            if (state == State::tx_data) {
                credit += std::chrono::duration<double>(now - last).count() * script.speed / 8;
                // Unused credit is capped at one second's worth, 1200 bytes at 9600, so a DTE that
                // paused cannot make up for more than that.
                credit = std::min(credit, double(script.speed) / 8);
                last = now;
                room = std::min(room, size_t(credit));
            }
            uint8_t buf[512];
            // With no room nothing is read, and the data stays in the pseudo-terminal until the
            // line has had time to carry it.
            size_t n = dte && room ? port.read(buf, room) : 0;
            if (state == State::tx_data) {
                credit -= double(n);
                tx_data(buf, n, now);
            } else {
                for (size_t i = 0; i < n; ++i) {
                    char c = char(buf[i]);
                    if (c == '\r' || c == '\n') {
                        // CR and LF each end a line, so CR LF gives a second, empty command, which
                        // command() ignores. Characters beyond 256 are dropped until the line
                        // ends.
                        command(cmd, now);
                        cmd.clear();
                    } else if (cmd.size() < 256) {
                        cmd.push_back(c);
                    }
                }
            }
            switch (state) {
            case State::dialled:
                dialled(now);
                break;
            case State::tx_confirm:
                tx_confirm(now);
                break;
            case State::ringing:
                ringing(now);
                break;
            case State::answered:
                answered(now);
                break;
            case State::rx_data:
                rx_data(now);
                break;
            case State::rx_post:
                rx_post(now);
                break;
            default:
                break;
            }
            // Comes last, so that replies queued in this pass go out without waiting for the next
            // one.
            port.flush(now);
        }
    }

    bool call_in(const std::string& tiff, bool data) {
        std::lock_guard lock(mu);
        // Refused while a call is ringing or in progress, so tx is not replaced under the thread.
        if (state != State::command) return false;
        if (!data) {
            int pages = tiff_pages(tiff);
            if (pages < 1) return false;
            if (tx) t4_tx_release(tx), t4_tx_free(tx);
            tx = t4_tx_init(nullptr, tiff.c_str(), -1, -1);
            if (!tx) return false;
            t4_tx_set_tx_encoding(tx, T4_COMPRESSION_ITU_T4_1D);
            // The number of bits the line carries in 20 ms: at 9600 each row is at least 192 bits
            // long.
            t4_tx_set_min_bits_per_row(tx, script.speed * 20 / 1000);
            incoming_fine = t4_tx_get_y_resolution(tx) >= T4_Y_RESOLUTION_FINE;
            incoming_pages = pages;
        }
        incoming_data = data;
        res = {};
        state = State::ringing;
        call_start = Clock::now();
        after(0);
        return true;
    }

    SendFaxScript script;
    DtePort port;
    std::mutex mu;
    std::condition_variable cv;
    std::thread thread;
    bool stop = false, dte = false;
    State state = State::command;
    int step = 0, page = 0, pages_expected = 1, incoming_pages = 0;
    bool fine = false, ftt_done = false, incoming_fine = false, incoming_data = false;
    Clock::time_point due{}, call_start{}, last{};
    double credit = 0;
    size_t page_bytes = 0, sent = 0;
    uint8_t last_byte = 0;
    std::string cmd, rx_tmp;
    RtcScanner rtc;
    t4_rx_state_t* rx = nullptr;
    t4_tx_state_t* tx = nullptr;
    std::vector<uint8_t> rx_page_data;
    FaxResult res;
};

SendFaxModem::SendFaxModem(SendFaxScript script)
    : impl_(std::make_unique<Impl>(std::move(script))) {}
// Defined here, where Impl is complete, because the unique_ptr needs the full type to delete it.
SendFaxModem::~SendFaxModem() = default;
std::string SendFaxModem::pty() const {
    return impl_->port.slave_path();
}
bool SendFaxModem::call_in(const std::string& tiff) {
    return impl_->call_in(tiff, false);
}
bool SendFaxModem::data_call_in() {
    return impl_->call_in({}, true);
}

FaxResult SendFaxModem::wait(std::chrono::milliseconds within) {
    std::unique_lock lock(impl_->mu);
    // After a timeout the result so far is returned with finished still false, so callers must
    // check it. A finished result stays until the next call starts, and waiting again returns it
    // at once.
    impl_->cv.wait_for(lock, within, [&] { return impl_->res.finished; });
    return impl_->res;
}

} // namespace kestro::vline
