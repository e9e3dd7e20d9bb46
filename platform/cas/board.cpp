// The fax board: SpanDSP's T.30 engine working a Class 1 modem of the virtual line.
#include "internal.h"
#include "kestro/vline.h"

#include <chrono>

namespace kestro::cas {

// Runs at most one fax call at a time by creating a Class1Terminal for each send or armed answer
// and destroying it when the call ends. The terminal pointer is the main state: non-null means
// busy, and send and arm_answer refuse until hang_up or a finished poll clears it. A line must be
// set first, then the caller polls until the result says finished.
struct Board::Impl {
    std::string pty, station_id;
    std::unique_ptr<vline::Class1Terminal> terminal;
    bool sending = false;
    bool connected = false;
};

Board::Board() : impl_(std::make_unique<Impl>()) {}
Board::~Board() = default;

bool Board::has_line() const {
    return !impl_->pty.empty();
}

void Board::set_line(const std::string& modem_pty, const std::string& station_id) {
    // Repeating the same settings must not cut a running call; a real change does.
    if (modem_pty == impl_->pty && station_id == impl_->station_id) return;
    hang_up();
    impl_->pty = modem_pty;
    impl_->station_id = station_id;
}

bool Board::send(const std::string& tiff, const std::string& number) {
    if (!has_line() || impl_->terminal) return false;
    vline::TerminalOptions o;
    o.ident = impl_->station_id;
    impl_->terminal = std::make_unique<vline::Class1Terminal>(impl_->pty, o);
    impl_->sending = true;
    impl_->connected = false;
    if (!impl_->terminal->send(tiff, number)) {
        impl_->terminal.reset();
        impl_->sending = false;
        return false;
    }
    return true;
}

bool Board::arm_answer(int rings, const std::string& receive_dir) {
    if (!has_line() || impl_->terminal) return false;
    vline::TerminalOptions o;
    o.ident = impl_->station_id;
    o.receive_dir = receive_dir;
    // Zero or negative rings count as 1.
    o.answer_after_rings = rings < 1 ? 1 : rings;
    impl_->terminal = std::make_unique<vline::Class1Terminal>(impl_->pty, o);
    impl_->sending = false;
    impl_->connected = false;
    if (!impl_->terminal->answer()) {
        impl_->terminal.reset();
        return false;
    }
    return true;
}

void Board::hang_up() {
    impl_->terminal.reset();
    impl_->sending = false;
    impl_->connected = false;
}

bool Board::busy() const {
    return impl_->terminal != nullptr;
}

bool Board::sending() const {
    return impl_->terminal && impl_->sending;
}

bool Board::in_call() {
    if (!impl_->terminal) return false;
    // Latched, since the terminal may have left the call before poll builds the result.
    if (impl_->terminal->in_call()) impl_->connected = true;
    return impl_->terminal->in_call();
}

BoardResult Board::poll() {
    BoardResult r;
    if (!impl_->terminal) return r;
    in_call();
    // A zero timeout keeps poll from waiting for the call to end.
    vline::FaxResult f = impl_->terminal->wait(std::chrono::milliseconds(0));
    if (!f.finished) return r;
    r.finished = true;
    // Status 0 without a page does not count as delivered.
    r.delivered = f.status == 0 && f.pages > 0;
    r.connected = impl_->connected || f.pages > 0 || !f.remote_ident.empty();
    r.pages = f.pages;
    r.remote_id = f.remote_ident;
    r.file = f.file;
    // Frees the board for the next call; r already holds the outcome.
    impl_->terminal.reset();
    impl_->sending = false;
    impl_->connected = false;
    return r;
}

} // namespace kestro::cas
