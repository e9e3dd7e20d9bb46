// The far-end fax terminal: SpanDSP's T.30 engine with its own audio modems. It answers and
// receives into TIFF files in a folder, or calls and sends a TIFF.
#include "line_impl.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spandsp.h>

namespace kestro::vline {

namespace fs = std::filesystem;

// One call runs from role_ none to sending or receiving and back to none in finish() or
// dial_failed(). The T.30 callbacks run inside fax_tx() and fax_rx(), so they only record results
// and set flags; a later tick() hangs up and frees the engine.
class TerminalEnd final : public End {
  public:
    explicit TerminalEnd(TerminalOptions o) : opt_(std::move(o)) {}
    ~TerminalEnd() override { release(); }

    // Only queues the call; tick() dials once the line is idle. Refuses while a call is queued or
    // running, and for a TIFF that cannot be opened, for which tiff_pages() gives -1.
    bool start_send(const std::string& tiff) {
        if (role_ != Role::none || want_call_) return false;
        if (tiff_pages(tiff) < 1) return false;
        tx_file_ = tiff;
        want_call_ = true;
        result_ = {};
        return true;
    }
    FaxResult result() const { return result_; }
    bool busy() const { return want_call_ || role_ != Role::none; }

    void set_faults(const Faults& f) override {
        hang_up_after_final_mcf_ = f.hang_up_after_final_mcf;
    }

    void tick(Clock::time_point) override {
        if (hang_up_now_) {
            // Every page is confirmed: the far end drops the call instead of sending DCN.
            hang_up_now_ = false;
            // The call is dropped before T.30 ends, so the status and page count that phase_e
            // would deliver are set here.
            result_.status = T30_ERR_OK;
            result_.pages = tx_pages_;
            ending_ = true;
        }
        if (ending_) finish();
        if (want_call_ && line && !line->call_up() && line->state == Line::Impl::State::idle) {
            want_call_ = false;
            // The role is set before dial(), so ring() and connected() already see a sender.
            role_ = Role::sending;
            line->dial(index);
        }
    }

    void tx(int16_t* amp, int n) override {
        int got = fax_ ? fax_tx(fax_, amp, n) : 0;
        // The engine may give fewer samples than asked, or there may be no engine; the rest of the
        // block is filled with silence.
        if (got < n) memset(amp + got, 0, size_t(n - got) * sizeof(int16_t));
    }
    void rx(const int16_t* amp, int n) override {
        if (!fax_) return;
        // fax_rx() takes a buffer it may change, so it gets a copy. n must not exceed kBlock.
        int16_t tmp[kBlock];
        memcpy(tmp, amp, size_t(n) * sizeof(int16_t));
        fax_rx(fax_, tmp, n);
    }

    void ring() override {
        // A terminal without a receive folder does not answer, nor does one that is placing a call
        // itself.
        if (role_ == Role::sending || opt_.receive_dir.empty()) return;
        // With answer_after_rings at 2, the first ring counts to 1 and the second answers.
        if (++rings_ >= opt_.answer_after_rings) {
            rings_ = 0;
            role_ = Role::receiving;
            result_ = {};
            line->answer(index);
        }
    }

    void connected(bool caller) override {
        fax_ = fax_init(nullptr, caller ? 1 : 0);
        t30_state_t* t30 = fax_get_t30_state(fax_);
        t30_set_tx_ident(t30, opt_.ident.c_str());
        t30_set_supported_modems(t30, T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17);
        t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION |
                                               T30_SUPPORT_FINE_RESOLUTION |
                                               T30_SUPPORT_SUPERFINE_RESOLUTION);
        // Error correction is off, so a page is confirmed as a whole, which the count in phase_d
        // relies on.
        t30_set_ecm_capability(t30, 0);
        t30_set_phase_e_handler(t30, phase_e, this);
        t30_set_phase_d_handler(t30, phase_d, this);
        confirmed_ = 0;
        tx_pages_ = role_ == Role::sending ? tiff_pages(tx_file_) : 0;
        fax_set_transmit_on_idle(fax_, 1);
        if (getenv("KESTRO_VLINE_TRACE"))
            span_log_set_level(t30_get_logging_state(t30),
                               SPAN_LOG_SHOW_SEVERITY | SPAN_LOG_SHOW_PROTOCOL | SPAN_LOG_FLOW);
        if (role_ == Role::sending) {
            t30_set_tx_file(t30, tx_file_.c_str(), -1, -1);
        } else {
            std::error_code ec;
            fs::create_directories(opt_.receive_dir, ec);
            // The fax is received under a temporary name, and a leftover of an earlier call is
            // removed first. Only finish() gives it a numbered name.
            rx_tmp_ = (fs::path(opt_.receive_dir) / ".incoming.tif").string();
            fs::remove(rx_tmp_, ec);
            t30_set_rx_file(t30, rx_tmp_.c_str(), -1);
        }
    }

    void hung_up() override {
        rings_ = 0;
        if (role_ == Role::none) return;
        // The other side or the line ended the call before T.30 did.
        if (fax_ && !ending_) t30_terminate(fax_get_t30_state(fax_));
        // t30_terminate() may already have run phase_e, which fills in the result and sets
        // ending_. This is the fallback when it has not.
        if (!ending_) {
            result_.status = T30_ERR_CALLDROPPED;
            ending_ = true;
        }
        // Tells finish() that the line is already down, so it does not hang up again.
        hung_up_ = true;
        finish();
    }

    void dial_failed(int event) override {
        role_ = Role::none;
        result_ = {};
        result_.finished = true;
        result_.status = T30_ERR_CALLDROPPED;
        result_.status_text = event == AT_CALL_EVENT_BUSY          ? "BUSY"
                              : event == AT_CALL_EVENT_NO_DIALTONE ? "NO DIALTONE"
                                                                   : "NO ANSWER";
    }

  private:
    enum class Role { none, sending, receiving };

    // Counts confirmed pages while sending. With two pages, the second MCF makes confirmed_ 2 and,
    // if the fault is set, asks tick() to drop the call.
    static int phase_d(t30_state_t*, void* user, int result) {
        auto* self = static_cast<TerminalEnd*>(user);
        if (self->role_ == Role::sending && result == T30_MCF &&
            ++self->confirmed_ >= self->tx_pages_ && self->hang_up_after_final_mcf_)
            self->hang_up_now_ = true;
        return T30_ERR_OK;
    }

    static void phase_e(t30_state_t* t30, void* user, int code) {
        auto* self = static_cast<TerminalEnd*>(user);
        t30_stats_t stats;
        t30_get_transfer_statistics(t30, &stats);
        self->result_.status = code;
        self->result_.status_text = t30_completion_code_to_str(code);
        self->result_.pages = self->role_ == Role::sending ? stats.pages_tx : stats.pages_rx;
        const char* id = t30_get_rx_ident(t30);
        self->result_.remote_ident = id ? id : "";
        self->ending_ = true;
    }

    // After T.30 has ended: hang up, free the engine, and give the received file its name.
    void finish() {
        if (!ending_) return;
        if (!hung_up_ && line) line->hangup(index);
        hung_up_ = false;
        Role was = role_;
        // The engine is released before the rename, so that the TIFF is closed and complete when
        // it gets its name.
        release();
        if (was == Role::receiving) {
            std::error_code ec;
            // A call without a received page leaves no file. If the rename fails, the result names
            // no file and the temporary one is removed below.
            if (result_.pages > 0 && fs::exists(rx_tmp_)) {
                result_.file = next_name();
                fs::rename(rx_tmp_, result_.file, ec);
                if (ec) result_.file.clear();
            }
            fs::remove(rx_tmp_, ec);
        }
        // Empty when phase_e did not run, as after a scripted hang-up.
        if (result_.status_text.empty())
            result_.status_text = t30_completion_code_to_str(result_.status);
        result_.finished = true;
        role_ = Role::none;
        ending_ = false;
        rings_ = 0;
        if (line) line->changed.notify_all();
    }

    // Takes the first free number from 1, so a gap left by a deleted file is used again: with
    // fax-0001.tif and fax-0003.tif present, the next is fax-0002.tif.
    std::string next_name() const {
        for (int n = 1;; ++n) {
            char name[32];
            snprintf(name, sizeof name, "fax-%04d.tif", n);
            fs::path p = fs::path(opt_.receive_dir) / name;
            if (!fs::exists(p)) return p.string();
        }
    }

    // Can be called again without effect, since fax_ is cleared; both finish() and the destructor
    // use it.
    void release() {
        if (fax_) {
            fax_release(fax_);
            fax_free(fax_);
            fax_ = nullptr;
        }
    }

    TerminalOptions opt_;
    fax_state_t* fax_ = nullptr;
    Role role_ = Role::none;
    bool want_call_ = false, ending_ = false, hung_up_ = false;
    bool hang_up_after_final_mcf_ = false, hang_up_now_ = false;
    int tx_pages_ = 0, confirmed_ = 0;
    int rings_ = 0;
    std::string tx_file_, rx_tmp_;
    FaxResult result_;
};

// The returned pointer owns the object; terminal only refers to it and is valid as long as the
// owner keeps it.
std::unique_ptr<End> make_terminal(const TerminalOptions& options, TerminalEnd*& terminal) {
    auto t = std::make_unique<TerminalEnd>(options);
    terminal = t.get();
    return t;
}
bool terminal_start_send(TerminalEnd* t, const std::string& tiff) {
    return t->start_send(tiff);
}
FaxResult terminal_get_result(TerminalEnd* t) {
    return t->result();
}
bool terminal_busy(TerminalEnd* t) {
    return t->busy();
}

} // namespace kestro::vline
