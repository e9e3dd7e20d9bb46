/*
 * Exercises the bridge that lets processes outside the desktop hold DDE conversations over a Unix
 * socket. Each test starts the server task, opens the bridge on a socket in a fresh directory, and
 * talks to it from a second thread while this thread keeps the desktop running. Two things are
 * observed: the replies the client gets, and the shared g_server.log, which the server's callback
 * fills. Raw sockets stand in for Client where a test needs malformed bytes or a bare yes or no
 * about being answered.
 */
#include "kestro/ddebridge.h"
#include "kestro/testkit.h"
#include "server.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kestro;
using namespace kestro::ddebridge;
using namespace ddetest;

// Tears down in reverse order of SetUp: the intake goes first, then the bridge, then the
// directory. The path must be short enough for sun_path, since the tests copy it there with
// strcpy.
struct Bridge : ::testing::Test {
    testkit::Desktop desktop{false}; // the bridge's threads wait in real time
    std::string path;
    kestro::ddebridge::Server server;

    void SetUp() override {
        // g_server is a global shared by the tests, so the log, hold and refuse of the last test
        // must be wiped before the new task starts.
        g_server = ddetest::Server{};
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a literal.
        char dir[] = "/tmp/ddebridgeXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        path = std::string(dir) + "/kestro-dde.sock";
        ASSERT_NE(desktop.start_task("SERVER", run_server), 0);
        // The limits are low so that tests reach them quickly: with two connections allowed, the
        // third one is closed.
        ASSERT_TRUE(server.open(path, Limits{2, 300, 300}));
    }
    void TearDown() override {
        // A test's intake may hold a reference to one of its locals, so it must not stay installed
        // for the next test.
        set_file_intake({});
        // Comes before the rmdir, which removes a directory only when it is empty.
        server.close();
        ::rmdir(path.substr(0, path.rfind('/')).c_str());
    }
    // Runs fn on a thread of its own (it blocks on the socket) while the desktop runs.
    template <class F> auto outside(F fn) {
        // The callables capture locals by reference. That works because get() below waits for the
        // thread to end, so fn must carry time limits of its own or a failed test would hang here.
        auto f = std::async(std::launch::async, fn);
        // The zero wait only polls the future, so the desktop goes on running between checks.
        // Blocking here instead would stop the server task that fn is waiting for.
        EXPECT_TRUE(desktop.run_until(
            [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            5000));
        return f.get();
    }
    static Frame connect(std::string topic = "SendFax") {
        return Frame{Op::Connect, "KESTRO", std::move(topic), {}};
    }
    static Frame poke(std::string item, std::string data) {
        return Frame{Op::Poke, std::move(item), {}, std::move(data)};
    }
    // Looks only at the newest log entry and only at its start, because topic, item and data
    // follow the type name.
    bool disconnected() const {
        return !g_server.log.empty() && g_server.log.back().rfind("disconnect", 0) == 0;
    }
};

TEST_F(Bridge, AConversationFromOutside) {
    struct stat sb {};
    ASSERT_EQ(::stat(path.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    auto replies = outside([this] {
        // The client lives inside the lambda, so its connection closes when the replies are
        // returned.
        Client c;
        std::vector<Reply> out;
        if (!c.open(path)) return out;
        for (const Frame& f :
             {connect("sendfax"), poke("To", "\"1\",\"Ann\",\"Acme\""),
              Frame{Op::Execute, {}, {}, "PauseFaxes"}, Frame{Op::Request, "Status", {}, {}},
              poke("Busy", "x"), Frame{Op::Disconnect, {}, {}, {}}, poke("To", "late")}) {
            Reply r;
            // Stops at the first call that fails, so a count below seven shows how far the
            // conversation got.
            if (!c.call(f, r, 2000)) break;
            out.push_back(r);
        }
        return out;
    });
    ASSERT_EQ(replies.size(), 7u);
    // Index 4 is the busy poke and 6 the poke after the disconnect; these two are checked
    // separately below.
    for (int i : {0, 1, 2, 3, 5})
        EXPECT_EQ(replies[i].status, Status::Done) << i;
    // The server appends the clipboard format to its answer, and CF_TEXT is 1.
    EXPECT_EQ(replies[3].text, "ready:1");
    EXPECT_EQ(replies[4].status, Status::Refused);
    EXPECT_EQ(replies[4].text, "the server is busy");
    // Frame 5 ended the conversation but not the connection, so the late poke still gets an
    // answer.
    EXPECT_EQ(replies[6].text, "not in a conversation");
    // Entries 0 and 1 are the connect and its confirmation. The frame carried no terminating zero,
    // yet the server receives one. The topic reads "SendFax" although the client wrote "sendfax".
    EXPECT_EQ(g_server.log[2], std::string("poke SendFax To \"1\",\"Ann\",\"Acme\"") + '\0');
    desktop.run_until_idle();
    EXPECT_TRUE(disconnected());
}

TEST_F(Bridge, FramesOutsideTheRulesCloseOnlyTheirConnection) {
    // Puts the body's length in front as four bytes, lowest first: the body {9} becomes 1, 0, 0,
    // 0, 9.
    auto raw = [](std::vector<uint8_t> body) {
        std::vector<uint8_t> v;
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(body.size() >> (8 * i)));
        v.insert(v.end(), body.begin(), body.end());
        return v;
    };
    // Announces 0x7FFFFFFF bytes, lowest byte first, but sends only one.
    std::vector<uint8_t> big_len = {0xFF, 0xFF, 0xFF, 0x7F, 1};
    std::vector<uint8_t> long_name = {uint8_t(Op::Request), 255};
    // Op and length byte take two places, then 255 letters fill the name exactly; the extra letter
    // makes the frame one byte too long.
    long_name.resize(2 + 255, 'a');
    long_name.push_back('b'); // a trailing byte after the name
    std::vector<uint8_t> big_poke = {uint8_t(Op::Poke), 1, 'T'};
    // After the op and the one-letter name come kMaxData + 1 bytes of data, one more than allowed.
    big_poke.resize(big_poke.size() + kMaxData + 1, 'x');
    const std::vector<std::vector<uint8_t>> cases = {
        big_len,
        raw(big_poke),
        raw(long_name),
        raw({9}),                                                 // unknown op
        raw({uint8_t(Op::Request), 2, 'T', 0x01}),                // a control character in a name
        raw({uint8_t(Op::Request), 0}),                           // an empty name
        raw({uint8_t(Op::Connect), 6, 'K', 'E', 'S'}),            // a name cut short
        raw({uint8_t(Op::Disconnect), 0}),                        // trailing bytes
        raw({uint8_t(Op::SendFile), 5, 'a', '.', 't', 'i', 'f'}), // a file without its descriptor
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const bool closed = outside([&] {
            Client c;
            Reply r;
            // This well-behaved conversation is opened first and must outlive the bad peer.
            // Together they use both allowed connections.
            if (!c.open(path) || !c.call(connect(), r, 2000)) return false;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strcpy(a.sun_path, path.c_str());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
            (void)!::send(fd, cases[i].data(), cases[i].size(), MSG_NOSIGNAL);
            char b;
            // Blocks until the bridge closes or answers. End of stream and a reset both count as
            // closed; a single reply byte would mean the frame was accepted.
            const bool eof = ::recv(fd, &b, 1, 0) <= 0;
            ::close(fd);
            // The other connection is unharmed.
            return eof && c.call(poke("To", "\"2\""), r, 2000) && r.status == Status::Done;
        });
        EXPECT_TRUE(closed) << "case " << i;
        // Lets the desktop deal with the end of this case's conversation before the next case
        // connects.
        desktop.run_until_idle();
    }
}

TEST_F(Bridge, AClosedOrQuietClientDisconnects) {
    // Closed after connecting.
    outside([this] {
        Client c;
        Reply r;
        return c.open(path) && c.call(connect(), r, 2000);
    });
    // The client was destroyed when the lambda returned, so the server must hear of the lost
    // connection without a Disconnect frame.
    EXPECT_TRUE(desktop.run_until([this] { return disconnected(); }, 2000));
    // Quiet past the idle time: closed and disconnected.
    g_server.log.clear();
    // Kept outside the lambda so the connection stays open afterwards; otherwise its destruction
    // would cause the disconnect and not the silence.
    auto c = std::make_unique<Client>();
    const bool connected = outside([&] {
        Reply r;
        return c->open(path) && c->call(connect(), r, 2000);
    });
    ASSERT_TRUE(connected);
    // The log was cleared before this connect, so the earlier disconnect cannot satisfy the check.
    EXPECT_TRUE(desktop.run_until([this] { return disconnected(); }, 3000));
    const bool answered = outside([&] {
        Reply r;
        return c->call(poke("To", "\"3\""), r, 500);
    });
    EXPECT_FALSE(answered);
}

TEST_F(Bridge, AHeldTransactionEndsAtTheTimeOut) {
    g_server.hold = true;
    Reply r = outside([this] {
        Client c;
        Reply out;
        // The client waits up to 5000, well beyond the bridge's own limit, so the refusal comes
        // from the bridge.
        if (c.open(path) && c.call(connect(), out, 2000)) c.call(poke("Hold", "x"), out, 5000);
        return out;
    });
    EXPECT_EQ(r.status, Status::Refused);
    EXPECT_THAT(r.text, ::testing::HasSubstr("did not answer within 1 second"));
    // Lets the callback still waiting in the server's task return.
    g_server.hold = false;
}

TEST_F(Bridge, AFileGoesToTheIntakeInASendFaxConversationOnly) {
    auto send = [this](std::string topic) {
        return outside([this, topic] {
            Client c;
            Reply r;
            // /dev/null is a character device, which the intake below can recognise from the
            // descriptor alone.
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (c.open(path) && c.call(connect(topic), r, 2000))
                c.call(Frame{Op::SendFile, "fax.tif", {}, {}}, r, 2000, fd);
            ::close(fd);
            return r;
        });
    };
    // No intake is set yet, so the file is refused even in the right conversation.
    Reply none = send("SendFax");
    EXPECT_EQ(none.status, Status::Refused);
    EXPECT_THAT(none.text, ::testing::StartsWith("fax printer not installed"));

    std::string seen;
    set_file_intake([&seen](int fd, const std::string& name) {
        struct stat sb {};
        // fstat succeeds only on a live descriptor, and S_ISCHR shows that it is the one for
        // /dev/null and not some other file.
        seen = name + (::fstat(fd, &sb) == 0 && S_ISCHR(sb.st_mode) ? " open" : " closed");
        return Reply{Status::Done, 0, "42"};
    });
    Reply ok = send("SendFax");
    EXPECT_EQ(ok.status, Status::Done);
    EXPECT_EQ(ok.text, "42");
    EXPECT_EQ(seen, "fax.tif open");
    // The intake is still set here, so the topic alone causes the refusal.
    Reply control = send("Control");
    EXPECT_EQ(control.status, Status::Refused);
}

// 0: closed unanswered, 1: answered, 2: no connection at all.
int try_peer(const std::string& path) {
    // Uses a plain socket and returns a small number, so that a forked child can pass the result
    // on as its exit status.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return 2;
    }
    const std::vector<uint8_t> f = encode_frame(Frame{Op::Connect, "KESTRO", "SendFax", {}});
    (void)!::send(fd, f.data(), f.size(), MSG_NOSIGNAL);
    char b;
    const bool eof = ::recv(fd, &b, 1, 0) <= 0;
    ::close(fd);
    return eof ? 0 : 1;
}

TEST_F(Bridge, PeersBeyondTheConnectionLimitAreClosedUnanswered) {
    // Both stay open while the third peer tries, which fills the limit of two set in SetUp.
    Client a, b;
    ASSERT_TRUE(outside([&] { return a.open(path) && b.open(path); }));
    EXPECT_EQ(outside([this] { return try_peer(path); }), 0);
}

TEST_F(Bridge, PeersOfAnotherUidAreClosedUnanswered) {
    if (::getuid() != 0) GTEST_SKIP() << "another uid needs root";
    // As if the modes were lost: the uid check still holds.
    ::chmod(path.substr(0, path.rfind('/')).c_str(), 0755);
    ::chmod(path.c_str(), 0666);
    const int result = outside([this] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The group must change first: after setuid gives up root, setgid would no longer be
            // permitted. Status 9 is outside try_peer's results, so a failed setup cannot pass for
            // one.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(9);
            ::_exit(try_peer(path));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 9;
    });
    // The modes were opened up so that the connect itself succeeds; a 2 would mean that the file
    // system stopped the peer and not the uid check.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(outside([this] { return try_peer(path); }), 1); // our own uid is answered
}

} // namespace
