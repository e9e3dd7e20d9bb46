#include "line_impl.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kestro::vline {

namespace {
constexpr uint8_t DLE = 0x10;
// Long enough that a DTE polling every 50 ms reads the two halves apart.
constexpr auto kSplitPause = std::chrono::milliseconds(70);
} // namespace

DtePort::DtePort() {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m < 0) return;
    if (grantpt(m) != 0 || unlockpt(m) != 0) {
        close(m);
        return;
    }
    char name[128];
    if (ptsname_r(m, name, sizeof name) != 0) {
        close(m);
        return;
    }
    // Raw from the start, so that nothing echoes or translates before the DTE sets it up.
    int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s >= 0) {
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        close(s);
    }
    master_ = m;
    slave_path_ = name;
}

DtePort::~DtePort() {
    if (master_ >= 0) close(master_);
}

void DtePort::send(const uint8_t* data, size_t n) {
    out_.insert(out_.end(), data, data + n);
}

void DtePort::flush(Clock::time_point now) {
    if (master_ < 0 || out_.empty() || now < resume_) return;
    size_t n = out_.size();
    bool pause = false;
    if (split_) {
        // Cut after the last DLE of what is waiting, or else in the middle of the text.
        auto it = std::find(out_.rbegin(), out_.rend(), DLE);
        if (it != out_.rend()) {
            size_t cut = size_t(out_.rend() - it);
            if (cut < n) n = cut, pause = true;
        } else if (n > 1) {
            n = n / 2;
            pause = true;
        }
    }
    uint8_t buf[4096];
    n = std::min(n, sizeof buf);
    std::copy_n(out_.begin(), n, buf);
    ssize_t w = write(master_, buf, n);
    if (w > 0) {
        out_.erase(out_.begin(), out_.begin() + w);
        if (pause && size_t(w) == n) resume_ = now + kSplitPause;
    }
}

size_t DtePort::read(uint8_t* buf, size_t max) {
    if (master_ < 0 || max == 0) return 0;
    ssize_t r = ::read(master_, buf, max);
    return r > 0 ? size_t(r) : 0;
}

bool DtePort::dte_present() {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, 0);
    return !(p.revents & POLLHUP);
}

} // namespace kestro::vline
