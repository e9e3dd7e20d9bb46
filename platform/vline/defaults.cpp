// The desktop's virtual modems: COMn=virtual is a Class 1 modem whose line ends in a far-end
// terminal that receives into <home>/fax/in, and that a small command can ask to call in.
#include "kestro/host.h"
#include "kestro/vline.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestro::vline {

namespace fs = std::filesystem;

namespace {

// Opens a modem line for a COM port when its path is first asked for, and answers one-line text
// requests about these lines on a Unix socket in the home directory. virtual_port_path fills the
// port table and starts the socket's thread; control_request is the client end, whose line serve
// reads and handle carries out. Both sides reach the table under ports_mu, but a line is used
// after the lock is released, which works because a stored entry is never deleted.
constexpr int kPorts = 9;

struct VirtualPort {
    Line line;
    std::string pty;
};

std::mutex ports_mu;
std::array<VirtualPort*, kPorts> ports{}; // kept for the life of the process
bool server_started = false;

std::string receive_dir() {
    return (fs::path(home()) / "fax" / "in").string();
}

// Handles one request line of the control socket and returns the answer line.
std::string handle(const std::string& request) {
    std::istringstream in(request);
    std::string verb, token, file;
    std::vector<std::string> words;
    in >> verb;
    int port = 1;
    // Words may come in any order. "com3" selects port 3, while "COM10" is five characters long
    // and counts as an ordinary word. For send the last ordinary word is the file; fault reads
    // them in order.
    while (in >> token) {
        if (token.size() == 4 && strncasecmp(token.c_str(), "COM", 3) == 0 && token[3] >= '1' &&
            token[3] <= '9') {
            port = token[3] - '0';
        } else {
            file = token;
            words.push_back(token);
        }
    }
    VirtualPort* vp;
    {
        // The lock covers only the copy of the pointer, so a slow request does not hold up a port
        // being opened.
        std::lock_guard lock(ports_mu);
        vp = ports[size_t(port - 1)];
    }
    if (!vp) return "ERROR COM" + std::to_string(port) + " is not a virtual modem in use";
    if (verb == "send") {
        if (file.empty()) {
            file = (fs::path(home()) / "fax" / "test-fax.tif").string();
            std::error_code ec;
            fs::create_directories(fs::path(file).parent_path(), ec);
            if (!write_test_tiff(file, 2)) return "ERROR cannot write " + file;
        }
        std::error_code ec;
        if (!fs::is_regular_file(file, ec) || tiff_pages(file) < 1)
            return "ERROR not a readable TIFF file: " + file;
        if (!vp->line.terminal_send(file)) return "ERROR the far end is busy";
        return "OK calling COM" + std::to_string(port) + " with " + file;
    }
    if (verb == "status") {
        FaxResult r = vp->line.terminal_result();
        std::string s = vp->line.call_active() ? "OK in call" : "OK idle";
        if (r.finished)
            s += "; last call: " + r.status_text + ", " + std::to_string(r.pages) + " page(s)" +
                 (r.file.empty() ? "" : ", " + r.file);
        return s;
    }
    if (verb == "fault") {
        // The far end's line from the next call on: busy, no answer, a drop into the first page.
        Faults f;
        const std::string what = words.empty() ? "" : words[0];
        if (what == "busy") {
            f.dial = Dial::busy;
        } else if (what == "no-answer") {
            f.dial = Dial::no_answer;
        } else if (what == "drop-mid-page") {
            f.drop_mid_page_ms = 1000;
            if (words.size() > 1) {
                char* end = nullptr;
                const long ms = std::strtol(words[1].c_str(), &end, 10);
                // The whole word must be a number: "15s" leaves end at the "s" and is refused. A
                // value too large for long comes back as LONG_MAX, so the upper bound catches it
                // too and the cast to int always fits.
                if (!end || *end || ms < 0 || ms > 600000)
                    return "ERROR not a time in milliseconds: " + words[1];
                f.drop_mid_page_ms = int(ms);
            }
        } else if (what != "none") {
            return "ERROR unknown fault (busy | no-answer | drop-mid-page [ms] | none)";
        }
        // The set is built afresh for each request, so "none" passes the defaults and "busy"
        // carries no drop time from an earlier request.
        vp->line.set_faults(f);
        return "OK COM" + std::to_string(port) + " " + what;
    }
    return "ERROR unknown request (send [COMn] [file.tif] | status [COMn] | fault [COMn] WHAT)";
}

void serve(int listener) {
    for (;;) {
        // Clients are served one after another; others wait in the listen queue. An error other
        // than EINTR ends the thread.
        int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR) continue;
            return;
        }
        std::string req;
        char buf[512];
        ssize_t n;
        // Reading stops at a newline, at end of stream or once 4096 bytes are in. A request that
        // ends without a newline is still handled.
        while (req.find('\n') == std::string::npos && req.size() < 4096 &&
               (n = read(c, buf, sizeof buf)) > 0)
            req.append(buf, size_t(n));
        if (auto nl = req.find('\n'); nl != std::string::npos) req.resize(nl);
        std::string answer = handle(req) + "\n";
        [[maybe_unused]] auto w = write(c, answer.data(), answer.size());
        // Closing marks the end of the answer, since the client reads until end of stream.
        close(c);
    }
}

bool socket_address(sockaddr_un& a) {
    std::string path = control_socket_path();
    // The path must leave room for the terminating zero, which the memset below supplies.
    if (path.empty() || path.size() >= sizeof a.sun_path) return false;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path.c_str(), path.size());
    return true;
}

void start_server() {
    sockaddr_un a;
    if (!socket_address(a)) return;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    unlink(a.sun_path); // left by a desktop that ended without cleaning up
    // The mask leaves the socket file open to its owner only. It applies to the whole process, so
    // it is put back right after bind has created the file.
    mode_t old = umask(077);
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 4) == 0;
    umask(old);
    if (!ok) {
        close(s);
        return;
    }
    std::thread(serve, s).detach();
}

} // namespace

std::string control_socket_path() {
    std::string h = home();
    return h.empty() ? std::string() : (fs::path(h) / "vline.sock").string();
}

// Returns the same path on every call for an open port, and an empty string for a number outside 1
// to 9 or when no modem could be made.
std::string virtual_port_path(int port) {
    if (port < 1 || port > kPorts) return {};
    // Held to the end, so two callers cannot both create the same port or both start the server.
    std::lock_guard lock(ports_mu);
    VirtualPort*& vp = ports[size_t(port - 1)];
    if (!vp) {
        auto* p = new VirtualPort;
        p->pty = p->line.add_class1_modem();
        if (p->pty.empty()) {
            delete p;
            return {};
        }
        TerminalOptions t;
        t.ident = "KESTRO FAR END";
        t.receive_dir = receive_dir();
        p->line.add_terminal(t);
        // Stored only once the line is complete; after a failure the slot stays null and the next
        // call tries again.
        vp = p;
    }
    // One server handles all ports. A second start would unlink the socket name the first one
    // listens on.
    if (!server_started) {
        server_started = true;
        start_server();
    }
    return vp->pty;
}

std::string control_request(const std::string& request) {
    sockaddr_un a;
    if (!socket_address(a)) return "ERROR no home directory";
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return "ERROR " + std::string(strerror(errno));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return "ERROR no virtual line is running (the desktop opens it with the port)";
    }
    std::string line = request + "\n";
    [[maybe_unused]] auto w = write(s, line.data(), line.size());
    std::string answer;
    char buf[512];
    ssize_t n;
    while ((n = read(s, buf, sizeof buf)) > 0)
        answer.append(buf, size_t(n));
    close(s);
    while (!answer.empty() && answer.back() == '\n')
        answer.pop_back();
    return answer;
}

} // namespace kestro::vline
