/*
 * Starts programs on the user's desktop, or becomes that desktop when none answers. run handles
 * the options that need no session, then offers the command to a running desktop over a Unix
 * socket; failing that, it sets up the screen, starts the programs and waits in a loop. Requests
 * from other shells arrive on the Listener's thread and pass through g_pending to the desktop's
 * task, which calls WinExec and hands the result back through a promise. Stops from the window or
 * a signal reach the same loop through g_stop.
 */
#include "desktop.h"
#include "caspump.h"
#include "faxhandoff.h"
#include "headless.h"
#include "helpwindow.h"
#include "install.h"
#include "migrate.h"

#include "display.h"

#include "kernel.h"
#include "kestro/ddebridge.h"
#include "kestro/faxintake.h"
#include "kestro/faxqueue.h"
#include "kestro/host.h"
#include "kestro/wininternal.h"
#include "task.h"
#include "user.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kestro::host {
namespace {

constexpr size_t kMaxLine = 1024;
constexpr const char* kLauncher = "KESTRO.EXE";

std::string upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool make_address(const std::string& path, sockaddr_un& a) {
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which the copy below includes; a longer
    // one is refused rather than cut to another name.
    if (path.empty() || path.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool write_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        // MSG_NOSIGNAL turns a peer that has gone away into an error return; otherwise SIGPIPE
        // could end the whole desktop. send may take part of the data, hence the loop.
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// One line up to '\n'; false on a line that is too long, or a timeout or close first.
bool read_line(int fd, std::string& line) {
    line.clear();
    char c;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The five seconds apply to each byte, not to the whole line.
        if (::poll(&p, 1, 5000) <= 0) return false;
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n <= 0) return false;
        if (c == '\n') return true;
        if (line.size() >= kMaxLine) return false;
        line += c;
    }
}

bool printable(const std::string& s) {
    // Bytes from 0x80 up pass, so names outside ASCII are accepted; control characters and DEL are
    // not.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

} // namespace

std::string socket_path() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
        return std::string(x) + "/kestro-desktop.sock";
    return kestro::home() + "/desktop.sock";
}

// Returns -1 when no desktop can be reached, so the caller may become one. Otherwise it returns
// the desktop's answer, where values below 32 are WinExec errors.
int request_start(const std::string& path, const std::string& cmd) {
    sockaddr_un a;
    if (!make_address(path, a)) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int result = -1;
    std::string reply;
    if (write_all(fd, "RUN " + cmd + "\n") && read_line(fd, reply)) {
        char* end = nullptr;
        long v = std::strtol(reply.c_str(), &end, 10);
        // The reply must be a number to its last character and fit 16 bits: "33" gives 33, while
        // "33x", "-1" or an empty line count as no answer and end up as 0.
        if (end && *end == 0 && !reply.empty() && v >= 0 && v <= 0xFFFF) result = int(v);
    }
    ::close(fd);
    return result < 0 ? 0 : result; // a desktop that answers nonsense is an error too
}

bool Listener::open(const std::string& path, std::function<int(const std::string&)> handler) {
    sockaddr_un a;
    if (!make_address(path, a)) return false;
    // An empty command is a probe: serve answers it with 0 and does not call the handler. It has
    // to come before the unlink, which would otherwise take the socket away from a live desktop.
    if (request_start(path, "") >= 0) return false; // someone answers there already
    ::unlink(path.c_str());                         // a stale socket of a desktop that died
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    mode_t old = ::umask(077); // only this user may talk to the desktop
    // The socket file gets its permissions here, from the umask. The mask belongs to the whole
    // process, so it is put back right after.
    int rc = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::umask(old);
    if (rc != 0 || ::listen(fd_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // Both members are set before the thread starts, because serve reads handler_ without a lock.
    path_ = path;
    handler_ = std::move(handler);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void Listener::close() {
    if (fd_ < 0) return;
    char c = 0;
    (void)!::write(wake_[1], &c, 1);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::unlink(path_.c_str());
    fd_ = -1;
}

// Clients are served one after another; while the handler waits for its answer, further ones wait
// in the listen queue.
void Listener::serve() {
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listening socket, so a close wins over a client that is waiting.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::string line;
        int answer = 2;
        if (read_line(c, line) && line.rfind("RUN ", 0) == 0 && printable(line)) {
            std::string cmd = line.substr(4);
            // The handler runs on the listener's thread, not on a desktop task, so it must not
            // start programs itself.
            answer = cmd.empty() ? 0 : handler_(cmd);
        } else {
            answer = 0; // not a request we understand
        }
        write_all(c, std::to_string(answer) + "\n");
        ::close(c);
    }
}

namespace {

// Requests from the listener, served by the desktop's own task.
struct Pending {
    std::string cmd;
    std::promise<int> answer;
};
std::deque<std::shared_ptr<Pending>> g_pending; // touched only with the baton

int start_from_listener(const std::string& cmd) {
    // Shared between this thread and the queue: after a time-out here the desktop still holds a
    // valid object when it sets the answer.
    auto p = std::make_shared<Pending>();
    p->cmd = cmd;
    auto f = p->answer.get_future();
    task::run_with_baton([p] { g_pending.push_back(p); });
    // A desktop that does not get round to it within the time is answered as out of memory.
    return f.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? f.get() : 8;
}

// 0 is no request, 1 a closed window, 2 a signal. The main loop asks the programs for 1 and does
// not let them object to 2.
volatile std::sig_atomic_t g_stop = 0;

// SIGINT and SIGTERM end the session. The handler only writes a byte; a watcher thread wakes
// the sleeping desktop for it.
class StopSignals {
  public:
    StopSignals() {
        // Non-blocking, so the signal handler cannot hang on a full pipe. If the pipe fails, no
        // handlers are installed and the signals keep their default effect.
        if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
            pipe_[0] = pipe_[1] = -1;
            return;
        }
        // Set before the handlers are installed, so that the first signal already finds the pipe.
        g_pipe = pipe_[1];
        watcher_ = std::thread([this] {
            for (;;) {
                pollfd p{pipe_[0], POLLIN, 0};
                if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
                char c[16];
                const ssize_t n = ::read(pipe_[0], c, sizeof c);
                if (n == 0) return;
                if (n < 0) continue;
                // The destructor's q ends the thread; the handler's s just wakes the desktop.
                if (std::memchr(c, 'q', size_t(n))) return;
                task::wake();
            }
        });
        std::signal(SIGINT, on_signal);
        std::signal(SIGTERM, on_signal);
    }
    ~StopSignals() {
        // The order matters: the handlers go first and g_pipe is cleared, so no signal writes to
        // the pipe while it is closed, and the thread is joined before its descriptor goes.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        if (pipe_[1] < 0) return;
        g_pipe = -1;
        (void)!::write(pipe_[1], "q", 1);
        watcher_.join();
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    static void on_signal(int) {
        // Set before the byte is written, so the desktop finds the reason when it wakes.
        g_stop = 2;
        // write may change errno, and the interrupted code may be about to read it.
        const int saved = errno;
        if (g_pipe >= 0) (void)!::write(g_pipe, "s", 1);
        errno = saved;
    }
    static inline volatile std::sig_atomic_t g_pipe = -1;
    int pipe_[2] = {-1, -1};
    std::thread watcher_;
};

int list_programs(std::FILE* out) {
    std::fprintf(out, "Kestro Pro desktop. Programs:\n");
    std::string libraries;
    int n = 0;
    for (auto& m : modules::builtins()) {
        if (m.win_main) {
            std::fprintf(out, "  %-14s %s\n",
                         m.file.empty() ? (m.name + ".EXE").c_str() : m.file.c_str(),
                         m.description.c_str());
            ++n;
        } else {
            libraries += " " + m.name;
        }
    }
    if (!n) std::fprintf(out, "  (none)\n");
    if (!libraries.empty()) std::fprintf(out, "Libraries:%s\n", libraries.c_str());
    return 0;
}

std::string join(int argc, char** argv, int from) {
    std::string s;
    for (int i = from; i < argc; ++i) {
        if (i > from) s += ' ';
        s += argv[i];
    }
    return s;
}

} // namespace

std::vector<std::string> load_list_programs(const std::string& value, std::FILE* log) {
    std::vector<std::string> out;
    std::set<std::string> programs;
    for (const auto& m : modules::builtins())
        if (m.win_main) programs.insert(upper(m.file));
    size_t i = 0;
    while (i < value.size()) {
        // Blanks and semicolons both separate entries, and a run of them counts as one.
        while (i < value.size() && (value[i] == ' ' || value[i] == ';'))
            ++i;
        size_t j = i;
        while (j < value.size() && value[j] != ' ' && value[j] != ';')
            ++j;
        if (j == i) break;
        const std::string entry = value.substr(i, j - i);
        i = j;
        std::string host_path;
        // 5: the entry leaves its drive (or is a host path); 2 and 3 only say it is not on disk.
        const int mapped = dos_to_host(entry, host_path);
        // Just the file part is compared, in capitals and with .EXE added when it has no
        // extension: C:\APPS\clock is looked up as CLOCK.EXE. The result keeps the entry as it was
        // written.
        const size_t slash = entry.find_last_of("\\/:");
        std::string file = upper(slash == std::string::npos ? entry : entry.substr(slash + 1));
        if (file.find('.') == std::string::npos) file += ".EXE";
        if (mapped != 5 && programs.count(file)) {
            out.push_back(entry);
        } else if (log) {
            std::fprintf(log,
                         "kestro: [windows] load: %s is not a program of the desktop; skipped\n",
                         entry.c_str());
        }
    }
    return out;
}

void start_load_list(std::FILE* log) {
    // The list is limited by this buffer: 255 characters and the terminating zero.
    char value[256] = {};
    GetProfileString("windows", "load", "", value, sizeof value);
    for (const std::string& program : load_list_programs(value, log)) {
        const UINT r = WinExec(program.c_str(), SW_SHOWMINNOACTIVE);
        // WinExec reports errors as values below 32. A failure is logged and the remaining entries
        // are still started.
        if (r < 32 && log)
            std::fprintf(log, "kestro: [windows] load: cannot start %s (error %u)\n",
                         program.c_str(), r);
    }
}

int run(int argc, char** argv, std::FILE* out, std::FILE* err) {
    // --display sdl|headless chooses the screen; without it a present display gets a window.
    std::string display;
    if (argc >= 3 && std::strcmp(argv[1], "--display") == 0) {
        display = argv[2];
        if (display != "sdl" && display != "headless") {
            std::fprintf(err, "kestro: --display takes sdl or headless\n");
            return 2;
        }
        // Moves the program name over the option's value, so the code below sees a plain command
        // line: kestro --display sdl CLOCK becomes kestro CLOCK, with argc going from 4 to 2.
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (argc == 2 && std::strcmp(argv[1], "--install-fax-queue") == 0) {
        std::string message;
        const bool ok = faxdriver::install_fax_queue({}, message);
        std::fprintf(ok ? out : err, "kestro: %s\n", message.c_str());
        return ok ? 0 : 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--migrate") == 0) {
        if (argc != 4) {
            std::fprintf(err, "kestro: --migrate takes the earlier installation's directory "
                              "(a DOS path) and its version: WIN1, WIN2, DOS3 or DOS4\n");
            return 2;
        }
        if (!prepare_installation())
            std::fprintf(err, "kestro: the default installation under %s is incomplete\n",
                         kestro::home().c_str());
        // The migration asks what to take over: on the display, or else at the terminal.
        const bool sdl = display != "headless" &&
                         (display == "sdl" || display::display_available()) &&
                         display::select_backend(display::Backend::Sdl);
        task::attach("DESKTOP");
        const int r = migrate_installation(argv[2], argv[3], out, err, sdl ? -1 : 0);
        task::detach();
        return r < 0 ? 1 : 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        if (!prepare_installation())
            std::fprintf(err, "kestro: the default installation under %s is incomplete\n",
                         kestro::home().c_str());
        return list_programs(out);
    }
    // Without a program the desktop starts with the launcher (a running one is raised).
    std::string cmd = argc < 2 ? std::string(kLauncher) : join(argc, argv, 1);
    const char* program = argc < 2 ? kLauncher : argv[1];
    std::string path = socket_path();
    // Asked before the home directory and the screen are touched, so a second start leaves the
    // running desktop's setup alone.
    int r = request_start(path, cmd);
    if (r >= 0) {
        if (r < 32) std::fprintf(err, "kestro: cannot start %s (error %d)\n", program, r);
        return r < 32 ? 1 : 0;
    }

    // No desktop yet: this process becomes it.
    if (std::string why; !home_writable(why)) {
        std::fprintf(err,
                     "kestro: %s; the desktop keeps its drives, settings and faxes there: make it "
                     "writable or set KESTRO_HOME to another directory\n",
                     why.c_str());
        return 1;
    }
    if (!prepare_installation())
        std::fprintf(err, "kestro: the default installation under %s is incomplete\n",
                     kestro::home().c_str());
    // Without --display a missing screen leads to headless mode silently; a message appears when
    // sdl was asked for and failed.
    if (display == "sdl" || (display.empty() && display::display_available())) {
        if (display::select_backend(display::Backend::Sdl)) {
            display::set_quit_handler([] {
                g_stop = 1;
                task::wake();
            });
            win::set_help_viewer(show_help);
        } else if (display == "sdl")
            std::fprintf(err, "kestro: no display could be opened; running headless\n");
    }
    // The window closes before the process ends: its thread still reads the screen's pixels and
    // would outlive them among the static destructors.
    struct ScreenOff {
        ~ScreenOff() { display::select_backend(display::Backend::Headless); }
    } screen_off;
    // Locals are destroyed in reverse order: the box observer goes first, then these files, and
    // the screen last.
    HeadlessFiles headless;
    if (display::backend() == display::Backend::Headless) headless.open(err);
    // Nobody answers here: each box and the choice it took go to the desktop's log, for as long
    // as this desktop runs.
    struct BoxLog {
        ~BoxLog() { win::set_box_observer(nullptr); }
    } box_log;
    // The observer keeps err, which belongs to the caller; box_log removes it on each return from
    // here on, the early one below included.
    if (display::backend() == display::Backend::Headless)
        win::set_box_observer([err](const win::Interaction& i) {
            static const char* const names[] = {"",      "OK",     "Cancel", "Abort",
                                                "Retry", "Ignore", "Yes",    "No"};
            const char* a = i.answer > 0 && i.answer < 8 ? names[i.answer] : "?";
            std::fprintf(err, "kestro: message box \"%s\": %s %s -> %s\n", i.caption.c_str(),
                         i.text.c_str(), i.buttons.c_str(), a);
        });
    // This thread must be a task before the first WinExec, which start_load_list already makes.
    // Each way out from here calls detach.
    task::attach("DESKTOP");
    start_load_list(err);
    // Started before the socket is opened, so a desktop that fails here has not yet offered itself
    // to other shells.
    UINT first = WinExec(cmd.c_str(), SW_SHOWNORMAL);
    if (first < 32) {
        std::fprintf(err, "kestro: cannot start %s (error %u)\n", program, first);
        task::detach();
        return 1;
    }
    Listener listener;
    if (!listener.open(path, start_from_listener))
        std::fprintf(err, "kestro: no socket at %s; other shells cannot start programs here\n",
                     path.c_str());
    install_fax_handoff();
    ddebridge::Server bridge;
    if (!bridge.open(ddebridge::socket_path()))
        std::fprintf(err, "kestro: no DDE bridge at %s; kestro-dde cannot reach this desktop\n",
                     ddebridge::socket_path().c_str());
    StopSignals stop_signals;
    // The handles of the resident tasks are kept so that programs_ended can leave them out;
    // otherwise the desktop would not end by itself.
    HTASK self = task::current();
    HTASK pump = start_cas_pump();
    // Documents printed to the user's fax queue, also while the desktop was down.
    HTASK spool = faxdriver::start_spool_intake();
    HTASK screen = display::backend() == display::Backend::Headless ? headless.start(err) : 0;
    // The bridge's conversations are no programs: they keep no desktop open.
    auto programs_ended = [self, pump, spool, screen] {
        for (HTASK t : task::all())
            if (t != self && t != pump && t != spool && t != screen &&
                task::name_of(t) != ddebridge::kTaskName)
                return false;
        return true;
    };
    std::function<bool()> ready = [programs_ended] {
        return g_stop || !g_pending.empty() || programs_ended();
    };
    for (;;) {
        task::wait_until(ready);
        // Requests are served before the check for ended programs, so one that arrives as the last
        // program closes can still keep the desktop running.
        while (!g_pending.empty()) {
            std::shared_ptr<Pending> p = g_pending.front();
            g_pending.pop_front();
            // Releases the listener's thread, which waits for this value to answer the other
            // shell.
            p->answer.set_value(WinExec(p->cmd.c_str(), SW_SHOWNORMAL));
        }
        if (programs_ended()) break;
        if (g_stop) {
            // The programs are asked first; one that says no keeps the desktop when the user
            // closed it. A signal ends the session without asking: nobody may be there to answer.
            bool forced = g_stop == 2;
            // Cleared before the programs are asked, so a signal that arrives meanwhile is kept
            // for the next round.
            g_stop = 0;
            // end_session stands on the left so that it runs in the forced case as well; there its
            // answer does not matter.
            if (win::end_session(!forced) || forced) break;
        }
    }
    // Both ways in are closed before the tasks are killed, so no new request or conversation
    // arrives during the shutdown.
    listener.close();
    bridge.close();
    for (HTASK t : task::all())
        if (t != self) task::kill(t);
    task::run_until_idle();
    task::detach();
    return 0;
}

} // namespace kestro::host
