// The desktop's side of the DDE bridge. A thread per connection reads frames within the
// bounds and hands each to the connection's desktop task, a DDEML client, which answers it.
#include "kestro/ddebridge.h"

#include "ddeml.h"
#include "task.h"
#include "user.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kestro::ddebridge {
namespace {

// Built on first use, so set_file_intake does not depend on the order in which statics are set up.
// Until it is called the function is empty and handle refuses files.
FileIntake& intake() {
    static FileIntake fn;
    return fn;
}

struct Job {
    Frame frame;
    // The job owns the descriptor, which is closed when the last holder lets the job go. After a
    // timeout in ask_desktop that can be later than the reply to the client.
    int fd = -1;
    std::promise<Reply> reply;
    ~Job() {
        if (fd >= 0) ::close(fd);
    }
};

// Touched by the connection's thread and, with the baton, by its task: the inbox and the
// closing mark only with the baton.
struct Conn {
    int fd = -1;
    std::thread thread;
    // Set as the last step of serve, so accept_loop can join the thread with hardly any wait.
    std::atomic<bool> finished{false};
    std::deque<std::shared_ptr<Job>> inbox;
    bool closing = false;
    Limits limits;
};

Reply refused(std::string text, uint16_t error = 0) {
    return Reply{Status::Refused, error, std::move(text)};
}

std::string seconds(uint32_t ms) {
    return std::to_string((ms + 999) / 1000) + (ms > 1000 ? " seconds" : " second");
}

std::string failure_text(UINT error, uint32_t answer_ms) {
    switch (error) {
    case DMLERR_BUSY:
        return "the server is busy";
    case DMLERR_NOTPROCESSED:
        return "not processed by the server";
    case DMLERR_EXECACKTIMEOUT:
    case DMLERR_POKEACKTIMEOUT:
    case DMLERR_DATAACKTIMEOUT:
        return "the server did not answer within " + seconds(answer_ms) +
               " (a message box of the server may be waiting for an answer)";
    case DMLERR_INVALIDPARAMETER:
        return "the server does not take this transaction";
    default:
        return "the conversation has ended";
    }
}

// The conversation of one connection, run by its desktop task.
struct Session {
    DWORD inst = 0;
    HCONV conv = 0;
    std::string topic;
    uint32_t answer_ms = 10000;

    static HDDEDATA CALLBACK callback(UINT type, UINT, HCONV conv, HSZ, HSZ, HDDEDATA, DWORD,
                                      DWORD);

    Reply transact(const Frame& f, UINT type) {
        std::string data = f.data;
        // Execute and poke send their data as text with a closing NUL, added here to a copy if it
        // is absent. A request sends no data and gets text back.
        if (type != XTYP_REQUEST && (data.empty() || data.back() != '\0')) data.push_back('\0');
        HSZ item = f.name.empty() ? 0 : DdeCreateStringHandle(inst, f.name.c_str(), CP_WINANSI);
        HDDEDATA r = DdeClientTransaction(
            type == XTYP_REQUEST ? nullptr : reinterpret_cast<LPBYTE>(data.data()),
            type == XTYP_REQUEST ? 0 : DWORD(data.size()), conv, item, CF_TEXT, type, answer_ms,
            nullptr);
        // Read before the item handle is freed, since a later DDEML call may change the last
        // error.
        const UINT error = DdeGetLastError(inst);
        if (item) DdeFreeStringHandle(inst, item);
        if (!r) return refused(failure_text(error, answer_ms), uint16_t(error));
        Reply ok{Status::Done, 0, {}};
        if (type == XTYP_REQUEST) {
            // The call without a buffer gives the size and the next one copies. The size can
            // include the closing NUL and padding, so trailing NULs are cut afterwards.
            ok.text.assign(DdeGetData(r, nullptr, 0, 0), '\0');
            DdeGetData(r, reinterpret_cast<LPBYTE>(ok.text.data()), DWORD(ok.text.size()), 0);
            while (!ok.text.empty() && ok.text.back() == '\0')
                ok.text.pop_back();
            // Only a request returns a data handle that the client must free; for execute and poke
            // a nonzero result just means success.
            DdeFreeDataHandle(r);
        }
        return ok;
    }

    Reply handle(Job& job) {
        const Frame& f = job.frame;
        if (f.op == Op::Connect) {
            if (conv) return refused("already in a conversation");
            HSZ service = DdeCreateStringHandle(inst, f.name.c_str(), CP_WINANSI);
            HSZ topic_h = DdeCreateStringHandle(inst, f.topic.c_str(), CP_WINANSI);
            conv = DdeConnect(inst, service, topic_h, nullptr);
            const UINT error = DdeGetLastError(inst);
            DdeFreeStringHandle(inst, service);
            DdeFreeStringHandle(inst, topic_h);
            if (!conv)
                return refused("no conversation with " + f.name + " on " + f.topic +
                                   ": the server is not running, busy with another client, or "
                                   "does not offer the topic",
                               uint16_t(error));
            topic = f.topic;
            return Reply{Status::Done, 0, {}};
        }
        // The callback may have cleared conv because the server left. The client then gets this
        // refusal and can connect again over the same connection.
        if (!conv) return refused("not in a conversation");
        switch (f.op) {
        case Op::Execute:
            return transact(f, XTYP_EXECUTE);
        case Op::Poke:
            return transact(f, XTYP_POKE);
        case Op::Request:
            return transact(f, XTYP_REQUEST);
        case Op::Disconnect:
            DdeDisconnect(conv);
            conv = 0;
            return Reply{Status::Done, 0, {}};
        case Op::SendFile: {
            if (strcasecmp(topic.c_str(), "SendFax") != 0)
                return refused("a file is sent in a SendFax conversation");
            if (!intake())
                return refused("fax printer not installed: the desktop has no fax printer "
                               "intake to take the file");
            // The call runs on a copy, so the function stays alive if set_file_intake replaces it
            // in the meantime.
            const FileIntake fn = intake();
            Reply r = fn(job.fd, f.name);
            return r;
        }
        default:
            return refused("not a request");
        }
    }
};

// The callback has no parameter for its session, so run_session names the session here while it
// pumps messages and handles a job.
Session* g_current = nullptr; // the session whose callback may run (its task holds the baton)

HDDEDATA CALLBACK Session::callback(UINT type, UINT, HCONV conv, HSZ, HSZ, HDDEDATA, DWORD, DWORD) {
    // Clearing conv keeps handle and the end of run_session from using a conversation that the
    // server has closed.
    if (type == XTYP_DISCONNECT && g_current && g_current->conv == conv) g_current->conv = 0;
    return 0;
}

void run_session(const std::shared_ptr<Conn>& conn) {
    Session s;
    s.answer_ms = conn->limits.answer_ms;
    // With inst at 0 the loop still runs and refuses each job, so the client gets an answer rather
    // than a timeout.
    if (DdeInitialize(&s.inst, Session::callback, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR)
        s.inst = 0;
    std::function<bool()> ready = [conn] { return !conn->inbox.empty() || conn->closing; };
    for (;;) {
        task::wait_until(ready);
        // The inbox is emptied before closing is tested, so jobs queued ahead of the closing mark
        // are still answered.
        while (!conn->inbox.empty()) {
            std::shared_ptr<Job> job = conn->inbox.front();
            conn->inbox.pop_front();
            // Notes of the server (a disconnect) come first.
            g_current = &s;
            MSG m;
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
                DispatchMessage(&m);
            Reply r = s.inst ? s.handle(*job) : refused("DDE is not available in the desktop");
            // Set again because another session's task, if it ran during handle, has left this
            // null. The second pump picks up a disconnect that arrived while the job ran, and
            // PM_NOYIELD keeps the pump itself from yielding to other tasks.
            g_current = &s;
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
                DispatchMessage(&m);
            g_current = nullptr;
            // This wakes ask_desktop. If that has already given up, the value goes away with the
            // job.
            job->reply.set_value(std::move(r));
        }
        if (conn->closing) break;
    }
    if (s.conv) DdeDisconnect(s.conv);
    if (s.inst) DdeUninitialize(s.inst);
}

bool write_all(int fd, const std::vector<uint8_t>& v) {
    size_t done = 0;
    while (done < v.size()) {
        // send may take only part of the bytes, so done moves on by what it took. MSG_NOSIGNAL
        // turns a closed peer into an error instead of a SIGPIPE, which by default ends the
        // process.
        const ssize_t n = ::send(fd, v.data() + done, v.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool peer_is_us(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel records the peer's user id when the connection is made. If it cannot be read, the
    // peer counts as foreign and is turned away.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

} // namespace

void set_file_intake(FileIntake fn) {
    intake() = std::move(fn);
}

struct Server::Impl {
    int listen_fd = -1;
    // Server::close writes one byte that is never read, so the pipe stays readable and wakes
    // accept_loop as well as each serve thread that polls it.
    int wake[2] = {-1, -1};
    std::string path;
    Limits limits;
    std::thread acceptor;
    std::mutex m;
    std::vector<std::shared_ptr<Conn>> conns;
    std::atomic<bool> stopping{false};

    void accept_loop();
    void serve(const std::shared_ptr<Conn>& conn);
    std::optional<Reply> ask_desktop(const std::shared_ptr<Conn>& conn, std::shared_ptr<Job> job);
};

void Server::Impl::accept_loop() {
    for (;;) {
        pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        // The limit of one second lets finished connections be joined and dropped even when no new
        // client arrives.
        if (::poll(p, 2, 1000) < 0 && errno != EINTR) return;
        if (p[1].revents || stopping) return;
        {
            std::lock_guard g(m);
            for (auto it = conns.begin(); it != conns.end();) {
                if ((*it)->finished) {
                    (*it)->thread.join();
                    it = conns.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard g(m);
        if (!peer_is_us(fd) || conns.size() >= limits.connections) {
            ::close(fd); // unanswered
            continue;
        }
        auto conn = std::make_shared<Conn>();
        conn->fd = fd;
        conn->limits = limits;
        // The connection is listed and its task started before its thread, so the first job finds
        // a session to take it.
        conns.push_back(conn);
        task::run_with_baton([conn] {
            task::start(
                kTaskName, [conn] { run_session(conn); }, 0, false);
        });
        conn->thread = std::thread([this, conn] { serve(conn); });
    }
}

std::optional<Reply> Server::Impl::ask_desktop(const std::shared_ptr<Conn>& conn,
                                               std::shared_ptr<Job> job) {
    std::future<Reply> answer = job->reply.get_future();
    task::run_with_baton([conn, job] { conn->inbox.push_back(job); });
    // The session bounds each transaction; the margin covers the desktop's own turn.
    const auto limit = std::chrono::milliseconds(conn->limits.answer_ms) +
                       std::chrono::seconds(job->frame.op == Op::SendFile ? 120 : 5);
    // With answer_ms at 10000 the wait ends after 15 seconds, or after 130 for a file. Steps of 50
    // ms let a stopping server end it early. Giving up does not cancel the job: the session may
    // still run it, and its late reply goes nowhere.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (stopping || std::chrono::steady_clock::now() > end) return std::nullopt;
    }
    try {
        return answer.get();
    } catch (...) {
        return std::nullopt; // the session's task ended
    }
}

void Server::Impl::serve(const std::shared_ptr<Conn>& conn) {
    std::vector<uint8_t> buf;
    std::vector<int> fds;
    for (bool open = true; open && !stopping;) {
        pollfd p[2] = {{conn->fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        const int r = ::poll(p, 2, conn->limits.idle_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || p[1].revents) break; // quiet for too long, or the desktop closes
        uint8_t chunk[8192];
        iovec io{chunk, sizeof chunk};
        // There is room for four descriptors although only one is accepted, so a few surplus ones
        // arrive and get closed. More than fit set MSG_CTRUNC, which ends the connection.
        alignas(cmsghdr) char ctl[CMSG_SPACE(4 * sizeof(int))];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = ctl;
        msg.msg_controllen = sizeof ctl;
        const ssize_t n = ::recvmsg(conn->fd, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR) continue;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                    int got;
                    std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
                    // Collected ahead of the checks below, so that a descriptor no job takes is
                    // still closed at the end of serve.
                    fds.push_back(got);
                }
        if (n <= 0 || (msg.msg_flags & MSG_CTRUNC) || fds.size() > 1) break;
        // A frame may arrive in pieces and one read may hold several. Bytes therefore gather in
        // buf, and the inner loop takes frames until the next one is incomplete.
        buf.insert(buf.end(), chunk, chunk + n);
        for (;;) {
            Frame f;
            size_t used = 0;
            const Parse parsed = parse_frame(buf, f, used);
            if (parsed == Parse::More) break;
            // Only a file request carries a descriptor, and it must.
            if (parsed == Parse::Bad || (f.op == Op::SendFile) != (fds.size() == 1)) {
                open = false;
                break;
            }
            buf.erase(buf.begin(), buf.begin() + long(used));
            auto job = std::make_shared<Job>();
            job->frame = std::move(f);
            if (!fds.empty()) {
                // The descriptor now belongs to the job; taking it out of fds keeps serve from
                // closing it a second time.
                job->fd = fds.back();
                fds.pop_back();
            }
            std::optional<Reply> reply = ask_desktop(conn, std::move(job));
            if (!reply) reply = refused("the desktop did not answer");
            if (!write_all(conn->fd, encode_reply(*reply))) {
                open = false;
                break;
            }
        }
    }
    for (int fd : fds)
        ::close(fd);
    // Set after this thread's last job, with the baton, so the session empties the inbox, sees the
    // mark and ends.
    task::run_with_baton([conn] { conn->closing = true; });
    ::shutdown(conn->fd, SHUT_RDWR);
    ::close(conn->fd);
    conn->finished = true;
}

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() {
    close();
}

bool Server::open(const std::string& path, Limits limits) {
    if (impl_->listen_fd >= 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    {
        Client probe;
        // If no one answers, a socket file left behind at this path is removed below, since bind
        // fails on a path that exists.
        if (probe.open(path)) return false; // a live desktop answers there
    }
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The mask keeps the socket private to its user from the moment bind creates it. It applies to
    // the whole process, so the old one is put back at once.
    const mode_t old = ::umask(077);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::umask(old);
    if (rc == 0) rc = ::chmod(path.c_str(), 0600);
    if (rc != 0 || ::listen(fd, 8) != 0 || ::pipe2(impl_->wake, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    impl_->listen_fd = fd;
    impl_->path = path;
    impl_->limits = limits;
    impl_->stopping = false;
    // The path, the limits and the cleared stopping flag are in place before the thread that uses
    // them starts.
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
    return true;
}

void Server::close() {
    Impl& d = *impl_;
    if (d.listen_fd < 0) return;
    // The order matters: joining the acceptor first means that no connection is added any more,
    // then the connection threads are joined, and the pipe is closed only once no thread polls it.
    d.stopping = true;
    char c = 0;
    (void)!::write(d.wake[1], &c, 1);
    if (d.acceptor.joinable()) d.acceptor.join();
    std::vector<std::shared_ptr<Conn>> conns;
    {
        std::lock_guard g(d.m);
        conns.swap(d.conns);
    }
    for (auto& conn : conns)
        if (conn->thread.joinable()) conn->thread.join();
    ::close(d.listen_fd);
    ::close(d.wake[0]);
    ::close(d.wake[1]);
    ::unlink(d.path.c_str());
    // Allows a new open, and makes a second close, such as the destructor's, return at once.
    d.listen_fd = -1;
}

} // namespace kestro::ddebridge
