// A Class 1 fax modem: SpanDSP's T.31 emulation between a pseudo-terminal and the line.
#include "line_impl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

// The internals are needed only to free the receive queue, which t31_release leaves behind.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

namespace kestro::vline {

namespace {

constexpr uint8_t DLE = 0x10, ETX = 0x03;
constexpr char kXon = 0x11, kXoff = 0x13;

void free_t31(t31_state_t* s) {
    queue_state_t* q = s->rx_queue;
    t31_release(s);
    t31_free(s);
    if (q) queue_free(q);
}

class Class1Modem final : public End {
  public:
    Class1Modem() { reset(); }
    ~Class1Modem() override {
        if (t31_) free_t31(t31_);
    }

    DtePort port;

    void set_faults(const Faults& f) override {
        faults_ = f;
        port.set_split(f.split_writes);
    }

    void tick(Clock::time_point now) override {
        now_ = now;
        bool present = port.dte_present();
        if (present != dte_) {
            dte_ = present;
            // A DTE that closes the port ends its call; the next one finds a fresh modem.
            if (!present) line_hangup();
            reset();
        }
        if (dte_) {
            // Everything the DTE sent is taken at once, so that the pseudo-terminal's own buffer
            // holds nothing back: how much may wait is the modem's business, as in a real one.
            uint8_t buf[512];
            size_t n;
            while (dte_in_.size() < 65536 && (n = port.read(buf, sizeof buf)) > 0)
                dte_in_.insert(dte_in_.end(), buf, buf + n);
            while (cts_ && !dte_in_.empty()) {
                n = std::min(dte_in_.size(), size_t(256));
                std::copy_n(dte_in_.begin(), n, buf);
                dte_in_.erase(dte_in_.begin(), dte_in_.begin() + long(n));
                feed(buf, n);
            }
            // XON/XOFF towards the DTE while it sends data faster than the line carries it.
            bool sending = !command_mode_ && !out_data_;
            if (soft_flow_ && sending && !xoff_ && dte_in_.size() > 1024) {
                port.send(std::string(1, kXoff));
                xoff_ = true;
            } else if (xoff_ && (dte_in_.size() < 256 || !sending)) {
                port.send(std::string(1, kXon));
                xoff_ = false;
            }
        }
        port.flush(now);
    }

    void tx(int16_t* amp, int n) override {
        int got = t31_tx(t31_, amp, n);
        if (got < n) memset(amp + got, 0, size_t(n - got) * sizeof(int16_t));
    }
    void rx(const int16_t* amp, int n) override {
        int16_t tmp[kBlock];
        memcpy(tmp, amp, size_t(n) * sizeof(int16_t));
        t31_rx(t31_, tmp, n);
    }

    void ring() override { t31_call_event(t31_, AT_CALL_EVENT_ALERTING); }
    void connected(bool caller) override {
        in_call_ = true;
        t31_call_event(t31_, caller ? AT_CALL_EVENT_CONNECTED : AT_CALL_EVENT_ANSWERED);
    }
    void hung_up() override {
        in_call_ = false;
        page_ = false;
        t31_call_event(t31_, AT_CALL_EVENT_HANGUP);
    }
    void dial_failed(int event) override { t31_call_event(t31_, event); }
    bool in_page() const override { return page_; }

  private:
    void reset() {
        if (t31_) free_t31(t31_);
        t31_ = t31_init(nullptr, at_tx, this, modem_control, this, nullptr, nullptr);
        t31_set_transmit_on_idle(t31_, 1);
        cts_ = true;
        command_mode_ = true;
        out_data_ = false;
        out_dle_ = false;
        page_ = false;
        cmd_.clear();
        out_line_.clear();
        dte_in_.clear();
        xoff_ = false;
        soft_flow_ = true;
        port.discard_output();
    }

    void line_hangup();

    // DTE input: in command state whole lines go to the modem, so that a scripted ERROR can
    // stand in for a command; data goes straight through.
    void feed(const uint8_t* b, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (!command_mode_) {
                t31_at_rx(t31_, reinterpret_cast<const char*>(b + i), int(n - i));
                return;
            }
            cmd_.push_back(char(b[i]));
            if (b[i] == '\r' || cmd_.size() > 256) {
                command(cmd_);
                cmd_.clear();
            }
        }
    }

    void command(const std::string& line) {
        std::string t = line;
        while (!t.empty() && isspace(uint8_t(t.front())))
            t.erase(t.begin());
        while (!t.empty() && isspace(uint8_t(t.back())))
            t.pop_back();
        if (!faults_.error_on.empty() &&
            strncasecmp(t.c_str(), faults_.error_on.c_str(), faults_.error_on.size()) == 0) {
            port.send("\r\nERROR\r\n");
            return;
        }
        std::string up;
        for (char c : t)
            up.push_back(char(toupper(uint8_t(c))));
        // Flow control the DTE asks for: XON/XOFF (the default) or none / RTS-CTS.
        for (const char* on : {"&K4", "+FLO=1", "\\Q1"})
            if (up.find(on) != std::string::npos) soft_flow_ = true;
        for (const char* off : {"&K0", "&K3", "+FLO=0", "+FLO=2", "\\Q0", "\\Q3"})
            if (up.find(off) != std::string::npos) soft_flow_ = false;
        // What kind of data follows the next CONNECT.
        if (up.find("+FRM=") != std::string::npos || up.find("+FRH=") != std::string::npos ||
            (up.rfind("ATD", 0) == 0)) {
            receive_next_ = true;
        } else if (up.find("+FTM=") != std::string::npos || up.find("+FTH=") != std::string::npos ||
                   up.rfind("ATA", 0) == 0) {
            receive_next_ = false;
        }
        auto pos = up.find("+FTM=");
        if (pos == std::string::npos) pos = up.find("+FRM=");
        page_next_ = pos != std::string::npos && up.compare(pos + 5, 1, "?") != 0 &&
                     atoi(up.c_str() + pos + 5) > 3;
        t31_at_rx(t31_, line.data(), int(line.size()));
    }

    // Watches the modem's output for the result codes that switch between command and data.
    void watch_output(const uint8_t* b, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint8_t c = b[i];
            if (out_data_) {
                if (out_dle_) {
                    out_dle_ = false;
                    if (c == ETX) out_data_ = false;
                } else if (c == DLE) {
                    out_dle_ = true;
                }
                continue;
            }
            if (c == '\r' || c == '\n') {
                if (!out_line_.empty()) result_line(out_line_);
                out_line_.clear();
            } else if (out_line_.size() < 80) {
                out_line_.push_back(char(c));
            }
        }
    }

    void result_line(const std::string& l) {
        if (l.rfind("CONNECT", 0) == 0) {
            command_mode_ = false;
            out_data_ = receive_next_;
            out_dle_ = false;
            page_ = page_next_;
        } else if (l == "OK" || l == "ERROR" || l == "NO CARRIER" || l == "+FCERROR" ||
                   l == "BUSY" || l == "NO DIALTONE" || l == "NO ANSWER") {
            command_mode_ = true;
            page_ = false;
        }
    }

    static int at_tx(at_state_t*, void* user, const uint8_t* buf, size_t len) {
        auto* self = static_cast<Class1Modem*>(user);
        self->port.send(buf, len);
        self->watch_output(buf, len);
        return int(len);
    }

    static int modem_control(t31_state_t*, void* user, int op, const char* num);

    t31_state_t* t31_ = nullptr;
    Faults faults_;
    Clock::time_point now_{};
    bool dte_ = false;
    bool cts_ = true;
    bool in_call_ = false;
    bool command_mode_ = true;
    bool receive_next_ = false, page_next_ = false, page_ = false;
    bool out_data_ = false, out_dle_ = false;
    std::string cmd_, out_line_;
    std::deque<uint8_t> dte_in_;
    bool soft_flow_ = true, xoff_ = false;
};

void Class1Modem::line_hangup() {
    if (line) line->hangup(index);
}

int Class1Modem::modem_control(t31_state_t*, void* user, int op, const char* num) {
    auto* self = static_cast<Class1Modem*>(user);
    switch (op) {
    case AT_MODEM_CONTROL_CALL:
        if (self->line) self->line->dial(self->index);
        break;
    case AT_MODEM_CONTROL_ANSWER:
        if (self->line) self->line->answer(self->index);
        break;
    case AT_MODEM_CONTROL_HANGUP:
    case AT_MODEM_CONTROL_ONHOOK:
        self->in_call_ = false;
        self->page_ = false;
        self->line_hangup();
        break;
    case AT_MODEM_CONTROL_CTS:
        // The modem's transmit buffer is full: stop taking DTE input until it drains.
        self->cts_ = num != nullptr;
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

std::unique_ptr<End> make_class1_modem(DtePort*& port) {
    auto m = std::make_unique<Class1Modem>();
    port = &m->port;
    return m;
}

} // namespace kestro::vline
