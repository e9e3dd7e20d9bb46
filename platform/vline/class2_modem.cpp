// A Class 2 fax modem: an AT command interpreter for the Class 2 command set whose T.30 session
// is SpanDSP's T.30 engine, working through a T.31 modem on the line. Page data to the modem is
// least significant bit first, page data from the modem most significant bit first, both with
// DLE doubled and DLE ETX at the end of a page.
#include "class1_dte.h"
#include "line_impl.h"

// The internals are needed only to end a document after the page the DTE says is its last.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include <bit>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <strings.h>

namespace kestro::vline {

namespace {

constexpr uint8_t DLE = 0x10, ETX = 0x03, DC2 = 0x12;

uint8_t bit_reversed(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool bit(const uint8_t* msg, int len, int n) {
    int byte = 3 + (n - 1) / 8;
    return byte < len && (msg[byte] & (1 << ((n - 1) % 8)));
}

// "+FDIS:" / "+FDCS:" parameters of a DIS or DCS frame: VR, BR, WD, LN, DF, EC, BF, ST.
std::string session_params(const uint8_t* msg, int len, bool dcs) {
    int br;
    bool b11 = bit(msg, len, 11), b12 = bit(msg, len, 12);
    if (dcs)
        br = b11 ? (b12 ? 2 : 3) : (b12 ? 1 : 0);
    else
        br = b11 ? 3 : (b12 ? 1 : 0);
    return std::string(bit(msg, len, 15) ? "1" : "0") + "," + std::to_string(br) + ",0,2,0,0,0,0";
}

// A station id from its frame: the digits come last first, padded with blanks.
std::string ident(const uint8_t* msg, int len) {
    std::string id;
    for (int i = len - 1; i >= 3; --i)
        id.push_back(char(msg[i]));
    while (!id.empty() && id.front() == ' ')
        id.erase(id.begin());
    while (!id.empty() && id.back() == ' ')
        id.pop_back();
    return id;
}

struct RxPage {
    std::string data;
    size_t sent = 0;
    bool ended = false;
};

class Class2Front {
  public:
    Class2Front(const std::string& modem_pty, const std::string& work_dir)
        : work_(work_dir), t30dte_(modem_pty, TerminalOptions{}) {
        std::lock_guard lock(t30dte_.mu);
        t30dte_.opt.receive_dir = work_; // the engine's own copy of what it receives
        auto& h = t30dte_.hooks;
        h.tick = [this] { tick(); };
        h.flush = [this] { port.flush(Clock::now()); };
        // DTE bytes wake the engine while there is room for them.
        h.wait_fd = [this] { return dte_ && tx_page_.size() < kTxQueue ? port.fd() : -1; };
        h.image_source = [this](uint8_t* b, size_t n) { return take_tx(b, n); };
        // The carrier ends with the page's last byte; the post-page message waits for +FET.
        h.image_done = [this] { return tx_ended_ && tx_page_.empty(); };
        h.post_page_ready = [this] { return fet_ >= 0; };
        h.image_sink = [this](const uint8_t* b, size_t n) { page_in(b, n); };
        h.image_end = [this] {
            if (!rx_pages_.empty()) rx_pages_.back().ended = true;
        };
        h.frame = [this](bool in, const uint8_t* m, int n) { frame(in, m, n); };
        h.phase_d = [this](int r) { phase_d(r); };
        h.ring = [this] { say("RING"); };
        h.finished = [this] { finished(); };
    }
    ~Class2Front() {
        {
            // From here on the engine's thread no longer calls into this front.
            std::lock_guard lock(t30dte_.mu);
            t30dte_.hooks = {};
        }
        std::error_code ec;
        std::filesystem::remove_all(work_, ec);
    }

    DtePort port;

    void set_faults(const Faults& f) {
        std::lock_guard lock(t30dte_.mu);
        error_on_ = f.error_on;
        port.set_split(f.split_writes);
    }

  private:
    enum class Data { none, tx, rx_wait_dc2, rx };

    void say(const std::string& l) { port.send("\r\n" + l + "\r\n"); }

    Class1Terminal::Impl::Job job() const { return t30dte_.job; }

    void tick() {
        auto now = Clock::now();
        bool present = port.dte_present();
        if (present != dte_) {
            dte_ = present;
            if (!present) {
                t30dte_.hangup_now();
                fclass_ = 0;
            }
        }
        // Incoming calls ring while the DTE is in Class 2.
        if (fclass_ == 2 && job() == Class1Terminal::Impl::Job::none && !calling_)
            t30dte_.start_locked(Class1Terminal::Impl::Job::answer, {}, {});
        if (dte_) {
            uint8_t buf[512];
            size_t n;
            while (tx_page_.size() < kTxQueue && (n = port.read(buf, sizeof buf)) > 0)
                for (size_t i = 0; i < n; ++i)
                    dte_byte(buf[i]);
        }
        // XON/XOFF towards a DTE that sends page data faster than the line carries it.
        if (data_ == Data::tx && !xoff_ && tx_page_.size() > 8192) {
            port.send(std::string(1, char(0x13)));
            xoff_ = true;
        } else if (xoff_ && (tx_page_.size() < 2048 || data_ != Data::tx)) {
            port.send(std::string(1, char(0x11)));
            xoff_ = false;
        }
        if (data_ == Data::rx) stream_rx();
        port.flush(now);
    }

    void dte_byte(uint8_t c) {
        switch (data_) {
        case Data::tx:
            if (tx_dle) {
                tx_dle = false;
                if (c == DLE) tx_page_.push_back(DLE);
                if (c == ETX) {
                    // The modem ends the page with the return to control, six EOLs.
                    static constexpr uint8_t rtc[] = {0x00, 0x08, 0x80, 0x00, 0x08,
                                                      0x80, 0x00, 0x08, 0x80};
                    tx_page_.insert(tx_page_.end(), std::begin(rtc), std::end(rtc));
                    tx_ended_ = true;
                    data_ = Data::none;
                    if (xoff_) port.send(std::string(1, char(0x11)));
                    xoff_ = false;
                    say("OK");
                }
            } else if (c == DLE) {
                tx_dle = true;
            } else {
                tx_page_.push_back(c);
            }
            return;
        case Data::rx_wait_dc2:
            if (c == DC2) data_ = Data::rx;
            return;
        case Data::rx:
            return; // nothing to do with DTE bytes while a page goes out
        case Data::none:
            break;
        }
        if (c == '\r') {
            command(line_);
            line_.clear();
        } else if (c != '\n' && line_.size() < 256) {
            line_.push_back(char(c));
        }
    }

    // Page bytes for the line, as they come from the DTE. When the modem runs out it sends
    // fill bits, which T.4 allows only inside the zeros before an EOL; the engine takes
    // whatever it is given at once, so it meets an empty queue often. Bytes are therefore
    // handed out up to a point where fill may follow, and a row that has not fully arrived
    // waits for the rest.
    size_t take_tx(uint8_t* b, size_t n) {
        size_t m = std::min(n, tx_page_.size());
        size_t k = m;
        if (!tx_ended_) {
            // Stop at the last point where fill may go in: the queue may be empty at the next
            // call. A row longer than the request goes out in pieces.
            size_t zeros = tx_zeros_, last = fill_allowed(0, zeros) ? 0 : SIZE_MAX;
            for (size_t i = 0; i < m; ++i) {
                uint8_t c = tx_page_[i];
                zeros = c == 0 ? zeros + 8 : size_t(std::countl_zero(c));
                if (fill_allowed(i + 1, zeros)) last = i + 1;
            }
            if (last != SIZE_MAX && (last > 0 || m < n)) k = last;
        }
        for (size_t i = 0; i < k; ++i) {
            uint8_t c = tx_page_[i];
            tx_zeros_ = c == 0 ? tx_zeros_ + 8 : size_t(std::countl_zero(c));
        }
        std::copy_n(tx_page_.begin(), k, b);
        tx_page_.erase(tx_page_.begin(), tx_page_.begin() + long(k));
        return k;
    }

    // Whether fill may go in before byte k of the page queue, with `zeros` zero bits (sent
    // least significant bit first) just before it: the zero run there is that of an EOL.
    bool fill_allowed(size_t k, size_t zeros) const {
        for (size_t i = k; i < tx_page_.size() && zeros < 11; ++i) {
            uint8_t c = tx_page_[i];
            if (c != 0) return zeros + size_t(std::countr_zero(c)) >= 11;
            zeros += 8;
        }
        return zeros >= 11;
    }

    void page_in(const uint8_t* b, size_t n) {
        if (rx_pages_.empty() || rx_pages_.back().ended) rx_pages_.emplace_back();
        rx_pages_.back().data.append(reinterpret_cast<const char*>(b), n);
    }

    // The front page goes to the DTE as it arrives, most significant bit first.
    void stream_rx() {
        if (rx_pages_.empty()) return;
        RxPage& p = rx_pages_.front();
        std::string out;
        for (; p.sent < p.data.size(); ++p.sent) {
            uint8_t c = bit_reversed(uint8_t(p.data[p.sent]));
            if (c == DLE) out.push_back(char(DLE));
            out.push_back(char(c));
        }
        port.send(out);
        if (!p.ended) return;
        port.send(std::string{char(DLE), char(ETX)});
        rx_pages_.pop_front();
        data_ = Data::none;
        page_reports_pending_++;
        report_received_pages();
    }

    // After a delivered page: its status and what follows it, once the sender has said.
    void report_received_pages() {
        while (page_reports_pending_ > 0 && !posts_.empty()) {
            int post = posts_.front();
            posts_.pop_front();
            page_reports_pending_--;
            say("+FPTS:1");
            say(post == T30_EOP ? "+FET:2" : post == T30_EOM ? "+FET:1" : "+FET:0");
            say("OK");
            if (post == T30_EOP) document_ended_ = true;
        }
    }

    void frame(bool incoming, const uint8_t* m, int n) {
        int fcf = m[2] & 0xFE;
        if (calling_) {
            if (incoming && fcf == T30_CSI) remote_id_ = ident(m, n);
            if (incoming && fcf == T30_DIS && !dis_reported_) {
                dis_reported_ = true;
                say("+FCON");
                if (!remote_id_.empty()) say("+FCSI:\"" + remote_id_ + "\"");
                say("+FDIS:" + session_params(m, n, false));
                say("OK");
            }
            if (!incoming && fcf == T30_DCS) fdcs_ = "+FDCS:" + session_params(m, n, true);
            if (incoming && (fcf == T30_CFR || fcf == T30_MCF) && fdt_pending_) start_tx_page();
        } else {
            if (!incoming && !fcon_reported_) {
                fcon_reported_ = true;
                say("+FCON");
            }
            if (incoming && fcf == T30_TSI) remote_id_ = ident(m, n);
            if (incoming && fcf == T30_DCS) {
                fdcs_ = "+FDCS:" + session_params(m, n, true);
                if (!dcs_reported_) {
                    dcs_reported_ = true;
                    if (!remote_id_.empty()) say("+FTSI:\"" + remote_id_ + "\"");
                    say(fdcs_);
                    say("OK");
                }
            }
        }
    }

    void phase_d(int result) {
        if (calling_) {
            // The receiver's answer to the page.
            int r = result & 0xFE;
            say(r == T30_RTN ? "+FPTS:2" : r == T30_RTP ? "+FPTS:3" : "+FPTS:1");
            tx_ended_ = false;
            fet_ = -1;
            if (fet_pending_) say("OK");
            fet_pending_ = false;
        } else {
            posts_.push_back(result & 0xFE);
            report_received_pages();
        }
    }

    void finished() {
        const FaxResult& r = t30dte_.res;
        bool connected = calling_ ? dis_reported_ : fcon_reported_;
        if (!connected && (calling_ || answering_)) {
            const std::string& t = r.status_text;
            say(t == "BUSY" || t == "NO DIALTONE" ? t : "NO CARRIER");
        } else if (connected) {
            std::string hng = "+FHNG:" + std::to_string(r.status == 0 ? 0 : 50);
            say(hng);
            if (fet_pending_ || fdr_pending_ || fdt_pending_) say("OK");
            if (answering_ && !fdr_pending_) last_hangup_ = hng;
        }
        reset_call();
    }

    void reset_call() {
        calling_ = answering_ = false;
        dis_reported_ = fcon_reported_ = dcs_reported_ = false;
        fdt_pending_ = fet_pending_ = fdr_pending_ = document_ended_ = false;
        data_ = Data::none;
        tx_page_.clear();
        rx_pages_.clear();
        posts_.clear();
        page_reports_pending_ = 0;
        remote_id_.clear();
        fet_ = -1;
        tx_ended_ = false;
    }

    void start_tx_page() {
        fdt_pending_ = false;
        if (!fdcs_.empty()) say(fdcs_);
        say("CONNECT");
        data_ = Data::tx;
        tx_page_.clear();
        tx_ended_ = false;
        tx_dle = false;
        tx_zeros_ = 0;
        fet_ = -1;
    }

    // One command line: "AT" and its commands, extended ones separated by ';'.
    void command(std::string line) {
        while (!line.empty() && isspace(uint8_t(line.front())))
            line.erase(line.begin());
        while (!line.empty() && isspace(uint8_t(line.back())))
            line.pop_back();
        if (line.empty()) return;
        if (line.size() < 2 || strncasecmp(line.c_str(), "AT", 2) != 0) return say("ERROR");
        if (!error_on_.empty() &&
            strncasecmp(line.c_str(), error_on_.c_str(), error_on_.size()) == 0)
            return say("ERROR");
        std::string rest = line.substr(2);
        bool final_later = false;
        size_t i = 0;
        while (i < rest.size()) {
            char c = char(toupper(uint8_t(rest[i])));
            if (c == ';' || c == ' ') {
                ++i;
                continue;
            }
            if (c == '+') {
                size_t end = rest.find(';', i);
                std::string ext =
                    rest.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
                i = end == std::string::npos ? rest.size() : end + 1;
                int r = extended(ext);
                if (r < 0) return say("ERROR");
                if (r == 1) final_later = true;
                continue;
            }
            if (c == 'D') {
                std::string number = rest.substr(i + 1);
                i = rest.size();
                if (!dial(number)) return say("ERROR");
                if (!number.empty() && number.back() == ';') continue;
                final_later = true;
                continue;
            }
            if (c == 'A') {
                ++i;
                if (t30dte_.mode != Class1Terminal::Impl::Mode::wait_ring) return say("NO CARRIER");
                answering_ = true;
                t30dte_.answer_now();
                final_later = true;
                continue;
            }
            if (c == 'H' || c == 'Z') {
                ++i;
                while (i < rest.size() && isdigit(uint8_t(rest[i])))
                    ++i;
                if (job() != Class1Terminal::Impl::Job::none) t30dte_.hangup_now();
                calling_ = false;
                if (c == 'Z') fclass_ = 0;
                continue;
            }
            // Basic commands that need no action here: E0, V1, X4, M1, L0, Q0, S7=55, &C1 ...
            if (c == '&') ++i;
            ++i;
            while (i < rest.size() && isdigit(uint8_t(rest[i])))
                ++i;
            if (c == 'S' && i < rest.size() && (rest[i] == '=' || rest[i] == '?')) {
                ++i;
                while (i < rest.size() && isdigit(uint8_t(rest[i])))
                    ++i;
            }
        }
        if (!final_later) say("OK");
    }

    // An extended command: 0 done (OK follows), 1 its result comes later, -1 ERROR.
    int extended(const std::string& ext) {
        std::string e = ext;
        for (auto& ch : e)
            ch = char(toupper(uint8_t(ch)));
        auto value = [&](const char* name) -> std::string {
            size_t n = strlen(name);
            return e.compare(0, n, name) == 0 && e.size() > n && e[n] == '=' ? ext.substr(n + 1)
                                                                             : "\x01";
        };
        if (e == "FCLASS=?") return say("0,2"), 0;
        if (e == "FCLASS?") return say(std::to_string(fclass_)), 0;
        if (std::string v = value("FCLASS"); v != "\x01") {
            if (v != "0" && v != "2") return -1;
            fclass_ = v[0] - '0';
            return 0;
        }
        if (e == "FDIS=?" || e == "FDCC=?")
            return say("(0,1),(0-3),(0-4),(0-2),(0),(0),(0),(0-7)"), 0;
        if (e == "FDIS?" || e == "FDCC?")
            return say(std::string(fine_ ? "1" : "0") + ",3,0,2,0,0,0,0"), 0;
        for (const char* n : {"FDIS", "FDCC"}) {
            if (std::string v = value(n); v != "\x01") {
                if (v.empty() || (v[0] != '0' && v[0] != '1')) return -1;
                fine_ = v[0] == '1';
                return 0;
            }
        }
        if (std::string v = value("FLID"); v != "\x01") {
            v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
            local_id_ = v.substr(0, 20);
            t30dte_.opt.ident = local_id_;
            return 0;
        }
        if (e == "FLID?") return say("\"" + local_id_ + "\""), 0;
        if (e == "FDT") {
            if (!calling_ || !dis_reported_) return -1;
            if (t30dte_.image_next_tx)
                start_tx_page();
            else
                fdt_pending_ = true;
            return 1;
        }
        if (std::string v = value("FET"); v != "\x01") {
            if (!calling_ || v.empty() || v[0] < '0' || v[0] > '2') return -1;
            fet_ = v[0] - '0';
            if (fet_ == 2 && t30dte_.t30) {
                // This page ends the document: T.30 sends EOP instead of MPS after it.
                t4_state_t& t4 = t30dte_.t30->t4.tx;
                t4.tiff.stop_page = t4.current_page;
            }
            fet_pending_ = true;
            return 1;
        }
        if (e == "FDR") {
            if (!answering_ && !last_hangup_.empty()) {
                say(last_hangup_); // the call ended before this request
                last_hangup_.clear();
                return 0;
            }
            if (calling_ || !answering_) return -1;
            if (document_ended_) {
                fdr_pending_ = true; // +FHNG and OK come when T.30 has finished
                return 1;
            }
            say("CONNECT");
            data_ = Data::rx_wait_dc2;
            return 1;
        }
        if (e == "FK") {
            t30dte_.hangup_now();
            return 0;
        }
        if (e == "FMFR?" || e == "FMDL?" || e == "FREV?") return say("KESTRO VIRTUAL CLASS 2"), 0;
        // Settings the emulation takes without acting on them.
        for (const char* n :
             {"FCR", "FAA", "FBOR", "FPTS", "FCQ", "FPHCTO", "FBUG", "FCIG", "FSPL", "FLNFC",
              "FWDFC", "FTBC", "FVRFC", "FCTCRTY", "FRBC", "FAXERR", "FBADLIN", "FBADMUL"})
            if (value(n) != "\x01" || e == std::string(n) + "?") return 0;
        return -1;
    }

    bool dial(std::string number) {
        if (fclass_ != 2) return false;
        if (!number.empty() &&
            (toupper(uint8_t(number[0])) == 'T' || toupper(uint8_t(number[0])) == 'P'))
            number.erase(number.begin());
        bool partial = !number.empty() && number.back() == ';';
        if (partial) number.pop_back();
        dial_number_ += number;
        if (partial) return true;
        if (job() != Class1Terminal::Impl::Job::none) {
            if (t30dte_.mode != Class1Terminal::Impl::Mode::wait_ring &&
                t30dte_.mode != Class1Terminal::Impl::Mode::setup)
                return false;
            t30dte_.hangup_now();
        }
        std::error_code ec;
        std::filesystem::create_directories(work_, ec);
        // The engine sends the DTE's pages; this document only gives it their resolution.
        std::string doc = work_ + "/pages.tif";
        if (!write_test_tiff(doc, 128, fine_, 1)) return false;
        t30dte_.opt.ident = local_id_;
        reset_call();
        calling_ = true;
        std::string num = dial_number_.empty() ? "0" : dial_number_;
        dial_number_.clear();
        return t30dte_.start_locked(Class1Terminal::Impl::Job::send, doc, num);
    }

    std::string work_;
    Class1Terminal::Impl t30dte_;
    bool dte_ = false;
    int fclass_ = 0;
    bool fine_ = false;
    std::string error_on_;
    std::string local_id_, remote_id_, fdcs_, line_, dial_number_, last_hangup_;
    Data data_ = Data::none;
    bool calling_ = false, answering_ = false;
    bool dis_reported_ = false, fcon_reported_ = false, dcs_reported_ = false;
    bool fdt_pending_ = false, fet_pending_ = false, fdr_pending_ = false, document_ended_ = false;
    bool tx_ended_ = false, tx_dle = false, xoff_ = false;
    int fet_ = -1;
    size_t tx_zeros_ = 0; // zero bits at the end of what was handed out (LSB first)
    static constexpr size_t kTxQueue = 65536; // page bytes taken from the DTE ahead of the line
    int page_reports_pending_ = 0;
    std::deque<uint8_t> tx_page_;
    std::deque<RxPage> rx_pages_;
    std::deque<int> posts_;
};

// The Class 2 modem's end of the line is its T.31 modem; the front keeps the DTE's port.
class Class2Modem final : public End {
  public:
    Class2Modem() {
        DtePort* inner = nullptr;
        modem_ = make_class1_modem(inner);
        char tmpl[] = "/tmp/kestro-class2-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (inner->ok() && dir) front_ = std::make_unique<Class2Front>(inner->slave_path(), dir);
    }
    DtePort* port() { return front_ ? &front_->port : nullptr; }

    void tick(Clock::time_point now) override { modem_->tick(now); }
    void tx(int16_t* amp, int n) override { modem_->tx(amp, n); }
    void rx(const int16_t* amp, int n) override { modem_->rx(amp, n); }
    void ring() override { modem_->ring(); }
    void connected(bool caller) override { modem_->connected(caller); }
    void hung_up() override { modem_->hung_up(); }
    void dial_failed(int e) override { modem_->dial_failed(e); }
    bool in_page() const override { return modem_->in_page(); }
    void set_faults(const Faults& f) override {
        Faults inner = f;
        inner.split_writes = false; // between the front and its modem: always whole
        inner.error_on.clear();
        modem_->set_faults(inner);
        if (front_) front_->set_faults(f);
    }
    void attached() override {
        modem_->line = line;
        modem_->index = index;
    }

  private:
    std::unique_ptr<End> modem_;
    std::unique_ptr<Class2Front> front_;
};

} // namespace

std::unique_ptr<End> make_class2_modem(DtePort*& port) {
    auto m = std::make_unique<Class2Modem>();
    port = m->port();
    if (!port) return nullptr;
    return m;
}

} // namespace kestro::vline
