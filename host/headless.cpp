/*
 * Gives a desktop without a display a lasting trace: a copy of its stderr in a log file and its
 * screen in a PNG file. For the log, a pipe takes the place of descriptor 2, and a thread passes
 * what arrives there to both the old stderr and the file, until close() puts the old stderr back
 * and wakes the thread. A separate task compares the screen with the last saved one on a timer.
 * HeadlessFiles::open() comes before start(), because the line start() prints depends on whether
 * the log opened.
 */
#include "headless.h"

#include "display.h"
#include "kestro/gdisurface.h"
#include "kestro/host.h"
#include "task.h"
#include "user.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace kestro::host {
namespace {

// Carries on after a short write or a signal. Other errors end it silently, since a report to
// stderr from the copying thread would come back through the pipe.
void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

} // namespace

std::string screen_png_path() {
    return kestro::home() + "/screen.png";
}

std::string desktop_log_path() {
    return kestro::home() + "/kestro.log";
}

bool StderrLog::open(const std::string& path) {
    if (log_ >= 0) return true;
    log_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log_ < 0) return false;
    // The old stderr must be duplicated before dup2 replaces it: the copies for the terminal go
    // there, and close() restores from it.
    terminal_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (terminal_ < 0 || ::pipe2(pipe_, O_CLOEXEC) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        close();
        return false;
    }
    std::fflush(stderr);
    if (::dup2(pipe_[1], 2) < 0) {
        close();
        return false;
    }
    ::close(pipe_[1]);
    // Descriptor 2 now holds the write end; -1 keeps close() from closing the old number again.
    pipe_[1] = -1;
    ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this] { copy(); });
    return true;
}

void StderrLog::copy() {
    char buf[4096];
    for (;;) {
        pollfd p[2] = {{pipe_[0], POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
        ssize_t n;
        // The read end does not block, so this loop empties the pipe and then reaches the stop
        // check below.
        while ((n = ::read(pipe_[0], buf, sizeof buf)) > 0) {
            write_all(terminal_, buf, size_t(n));
            write_all(log_, buf, size_t(n));
        }
        // Told to stop (what was written before is copied above), or every writer is gone.
        if (p[1].revents || n == 0) return;
    }
}

void StderrLog::close() {
    if (thread_.joinable()) {
        std::fflush(stderr);
        ::dup2(terminal_, 2); // programs the desktop started may still hold the pipe
        const char c = 0;
        write_all(wake_[1], &c, 1);
        thread_.join();
    }
    for (int* fd : {&log_, &terminal_, &pipe_[0], &pipe_[1], &wake_[0], &wake_[1]})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

HTASK start_screen_writer(const std::string& path, std::FILE* err) {
    return task::start("SCREENPNG", [path, err] {
        if (!SetTimer(0, 0, 1000, nullptr)) return;
        std::vector<uint8_t> written;
        bool reported = false;
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0)) {
            if (msg.message != WM_TIMER) continue;
            const gdi::Surface& screen = gdi::screen();
            if (screen.data == written) continue;
            if (SaveScreenshot(path.c_str())) {
                // Updated only after a successful save, so a failed one is tried again at the next
                // tick.
                written = screen.data;
                reported = false;
            } else if (!reported) {
                std::fprintf(err, "kestro: the screen cannot be written to %s\n", path.c_str());
                reported = true;
            }
        }
    });
}

void HeadlessFiles::open(std::FILE* err) {
    if (err != stderr) return;
    logging_ = log_.open(desktop_log_path());
    if (!logging_)
        std::fprintf(err, "kestro: the desktop log cannot be written to %s\n",
                     desktop_log_path().c_str());
}

HTASK HeadlessFiles::start(std::FILE* err) {
    const std::string png = screen_png_path();
    HTASK t = start_screen_writer(png, err);
    std::fprintf(err,
                 "kestro: the desktop runs without a display: its screen is in %s, its log in %s;"
                 " Ctrl+C or `kill %d` stops it\n",
                 png.c_str(), logging_ ? desktop_log_path().c_str() : "this terminal only",
                 int(::getpid()));
    return t;
}

} // namespace kestro::host
