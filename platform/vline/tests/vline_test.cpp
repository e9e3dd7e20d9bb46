/*
 * Runs calls over a simulated phone line and checks what arrives at either end. A test builds a
 * Line, with any faults already in its options, and adds one or two modems and often a far-end
 * terminal. It then either plays the DTE itself, writing AT commands to the modem's
 * pseudo-terminal through Dte, or gives that path to a Class1Terminal, which handles a whole fax.
 * Dte keeps a search position that moves forward only, so replies must be expected in the order
 * they arrive. The waits are real time, and each limit has to cover the call phase it watches.
 */
#include "kestro/vline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kestro::vline::Line;

// A scratch folder for one test.
struct TempDir {
    TempDir() {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        // The path member copies the result before the array goes out of scope.
        char t[] = "/tmp/kestro-vline-XXXXXX";
        path = mkdtemp(t);
    }
    // Locals are destroyed in reverse order, so a test declares its TempDir first: the folder then
    // outlives the Line and the terminals that write into it.
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

kestro::vline::TerminalOptions terminal(const std::string& ident, const std::string& dir = {}) {
    kestro::vline::TerminalOptions o;
    o.ident = ident;
    o.receive_dir = dir;
    return o;
}

// The test as the DTE of a modem: raw access to the pseudo-terminal slave.
class Dte {
  public:
    explicit Dte(const std::string& path) {
        // O_NONBLOCK lets expect() keep to its deadline, since read returns at once when there is
        // no data. O_NOCTTY keeps the port from becoming the controlling terminal of the test
        // process.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            termios t{};
            tcgetattr(fd_, &t);
            // Raw mode turns off echo, line buffering, CR/NL translation and the driver's own
            // XON/XOFF handling. Without it, bytes such as 0x11 and 0x13 could be swallowed before
            // a test sees them.
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Dte() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // The result may be a short count, or -1 when the port takes nothing just now, so the caller
    // must advance by the count it gets.
    ssize_t write_some(const char* d, size_t n) { return write(fd_, d, n); }
    // Suits short commands, which must go out in a single write. A failed ASSERT here leaves only
    // send(), and the calling test goes on.
    void send(const std::string& s) {
        ASSERT_EQ(write(fd_, s.data(), s.size()), ssize_t(s.size()));
    }
    // Reads until the text has arrived (true) or the time is up; what came is kept in got().
    bool expect(const std::string& text, std::chrono::milliseconds within) {
        auto end = Clock::now() + within;
        while (Clock::now() < end) {
            // Searching before reading finds text that came in together with an earlier reply. The
            // search covers the joined text, so a match may span several reads.
            if (got_.find(text, from_) != std::string::npos) {
                // Moves past the match, so a second expect("OK") needs a second OK. With
                // "\r\nOK\r\n" the match is at 2, from_ becomes 4, and since_last() returns the
                // final "\r\n".
                from_ = got_.find(text, from_) + text.size();
                return true;
            }
            char buf[512];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0) {
                got_.append(buf, size_t(n));
                // got_ loses the borders between reads, so they are kept here for the test of
                // split writes.
                chunks_.emplace_back(buf, size_t(n));
            } else
                std::this_thread::sleep_for(5ms);
        }
        // from_ stays where it was after a timeout, so the unmatched text can still be found by a
        // later expect() or read through since_last().
        return false;
    }
    const std::string& got() const { return got_; }
    std::string since_last() const { return got_.substr(from_); }
    const std::vector<std::string>& chunks() const { return chunks_; }

  private:
    int fd_ = -1;
    std::string got_;
    // Index into got_ just past the last match. It does not exceed got_.size(), which keeps substr
    // in since_last() from throwing.
    size_t from_ = 0;
    std::vector<std::string> chunks_;
};

TEST(VirtualLine, Class1ModemDialsTheTerminalAndHearsItsCapabilities) {
    TempDir dir;
    Line line;
    std::string pty = line.add_class1_modem();
    ASSERT_FALSE(pty.empty());
    line.add_terminal(terminal("FAR END 1", dir.path));
    Dte dte(pty);
    ASSERT_TRUE(dte.ok());
    std::this_thread::sleep_for(60ms);
    dte.send("AT+FCLASS=1\r");
    ASSERT_TRUE(dte.expect("OK", 2s)) << dte.got();
    dte.send("ATD5551234\r");
    ASSERT_TRUE(dte.expect("CONNECT", 15s)) << dte.got();
    // The answering terminal sends its identification and DIS as V.21 frames.
    ASSERT_TRUE(dte.expect("\x10\x03", 10s)) << dte.got();
    std::string all = dte.got();
    // FF is the HDLC address, 03 the control field of a frame with more to follow, and 40 the CSI
    // code. The whole text is searched because expect() has already moved past this frame.
    EXPECT_NE(all.find("\xff\x03\x40"), std::string::npos) << "CSI frame";
    dte.send("ATH\r");
}

// Both ends are SpanDSP terminals working through T.31 modems: the fax crosses two modems, their
// pseudo-terminals and the audio line.
TEST(VirtualLine, FaxCrossesTwoClass1Modems) {
    TempDir dir;
    std::string doc = dir.path + "/doc.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(doc, 2, false, 300));
    Line line;
    std::string a = line.add_class1_modem(), b = line.add_class1_modem();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    kestro::vline::Class1Terminal sender(a, terminal("SENDER"));
    kestro::vline::Class1Terminal receiver(b, terminal("RECEIVER", dir.path + "/in"));
    // The receiver must be waiting for a call before the sender dials.
    ASSERT_TRUE(receiver.answer());
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(sender.send(doc));
    // The sender gets the long limit because its wait spans the whole fax. The receiver should
    // then be nearly done, so 10 s is enough for it.
    auto sent = sender.wait(120s);
    auto got = receiver.wait(10s);
    EXPECT_TRUE(sent.finished);
    EXPECT_EQ(sent.status, 0) << sent.status_text;
    EXPECT_EQ(sent.pages, 2);
    EXPECT_EQ(sent.remote_ident, "RECEIVER");
    EXPECT_EQ(got.status, 0) << got.status_text;
    EXPECT_EQ(got.remote_ident, "SENDER");
    ASSERT_FALSE(got.file.empty());
    EXPECT_EQ(kestro::vline::tiff_pages(got.file), 2);
    auto st = line.stats();
    printf("line: %llu blocks, work max %.2f ms mean %.3f ms, max late %.2f ms\n",
           (unsigned long long)st.blocks, st.max_work_ms, st.mean_work_ms, st.max_late_ms);
}

// Each scripted failure, as the DTE of a Class 1 modem that calls the far-end terminal sees it.
TEST(VirtualLine, ScriptedFailuresReachTheDte) {
    using kestro::vline::Dial;
    // A null expected or absent skips that check. The silence case has only absent, so it listens
    // for the full 6 s.
    struct Case {
        const char* name;
        kestro::vline::Faults faults;
        const char* command;
        const char* expected; // within 6 s of the command
        const char* absent;   // must not have come by then
    };
    // Applies one change to a default Faults, so each row below states only what differs from a
    // healthy line.
    auto f = [](auto set) {
        kestro::vline::Faults x;
        set(x);
        return x;
    };
    Case cases[] = {
        {"busy", f([](auto& x) { x.dial = Dial::busy; }), "ATD1\r", "BUSY", nullptr},
        {"no dial tone", f([](auto& x) { x.dial = Dial::no_dialtone; }), "ATD1\r", "NO DIALTONE",
         nullptr},
        {"no answer", f([](auto& x) { x.dial = Dial::no_answer; }), "ATD1\r", "NO ANSWER", nullptr},
        {"error to a set-up command", f([](auto& x) { x.error_on = "AT+FCLASS=1"; }),
         "AT+FCLASS=1\r", "ERROR", "OK"},
        {"line drop", f([](auto& x) { x.drop_after_ms = 1000; }), "ATD1\r", "NO CARRIER", nullptr},
        {"silence", f([](auto& x) { x.silence_after_ms = 0; }), "ATD1\r", nullptr, "CONNECT"},
    };
    // Each case gets its own folder, Line and modem, so a dropped call or a late reply cannot
    // affect the next case.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TempDir dir;
        kestro::vline::LineOptions o;
        o.faults = c.faults;
        // Shortens the ringing to 2 s, so that NO ANSWER falls within the 6 s allowed for a reply.
        o.no_answer_ms = 2000;
        Line line(o);
        std::string pty = line.add_class1_modem();
        line.add_terminal(terminal("FAR END", dir.path));
        Dte dte(pty);
        std::this_thread::sleep_for(60ms);
        // When the set-up command is itself the one under test, it is sent just once, below, where
        // ERROR is expected instead of OK.
        if (std::string(c.command) != "AT+FCLASS=1\r") {
            dte.send("AT+FCLASS=1\r");
            ASSERT_TRUE(dte.expect("OK", 2s)) << c.name;
        }
        dte.send(c.command);
        if (c.expected) {
            EXPECT_TRUE(dte.expect(c.expected, 6s)) << c.name << ": " << dte.got();
        }
        if (c.absent) {
            // This text is not expected to come, which turns expect() into a timed read: 500 ms
            // after an expected reply, otherwise 6 s. Its result is ignored on purpose.
            dte.expect("\x01never", c.expected ? 500ms : 6s);
            // Only text after the last match counts. In the silence case that leaves out the OK to
            // the set-up command but would include a CONNECT.
            EXPECT_EQ(dte.since_last().find(c.absent), std::string::npos) << c.name;
        }
        dte.send("ATH\r");
    }
}

TEST(VirtualLine, SplitWritesCutLinesAndDlePairs) {
    TempDir dir;
    kestro::vline::LineOptions o;
    o.faults.split_writes = true;
    Line line(o);
    std::string pty = line.add_class1_modem();
    line.add_terminal(terminal("FAR END", dir.path));
    Dte dte(pty);
    std::this_thread::sleep_for(60ms);
    dte.send("AT+FCLASS=1\r");
    ASSERT_TRUE(dte.expect("OK", 2s));
    EXPECT_GE(dte.chunks().size(), 2u) << "a result line comes in pieces";
    dte.send("ATD1\r");
    ASSERT_TRUE(dte.expect("\x10\x03", 15s)) << "the frame still arrives whole";
    bool split_pair = false;
    // Writing k + 1 < size() avoids the wrap-around of size() - 1 on an empty list. Only reads
    // with n > 0 are stored, so back() and front() have a byte to return.
    for (size_t k = 0; k + 1 < dte.chunks().size(); ++k)
        if (dte.chunks()[k].back() == '\x10' && dte.chunks()[k + 1].front() == '\x03')
            split_pair = true;
    EXPECT_TRUE(split_pair) << "DLE and ETX arrive in separate reads";
    dte.send("ATH\r");
}

// The line drops while the first page is on its way: both terminals see a failed call and no
// half-received file is left behind.
TEST(VirtualLine, DropMidPageFailsTheCallAndLeavesNoFile) {
    TempDir dir;
    std::string doc = dir.path + "/doc.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(doc, 1, false, 1200));
    kestro::vline::LineOptions o;
    o.faults.drop_mid_page_ms = 1500;
    Line line(o);
    std::string pty = line.add_class1_modem();
    line.add_terminal(terminal("FAR END"));
    kestro::vline::Class1Terminal receiver(pty, terminal("RECEIVER", dir.path + "/in"));
    ASSERT_TRUE(receiver.answer());
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(line.terminal_send(doc));
    auto sent = line.wait_terminal(90s);
    auto got = receiver.wait(60s);
    EXPECT_TRUE(sent.finished);
    EXPECT_NE(sent.status, 0);
    // A page cut off part way does not count as sent.
    EXPECT_EQ(sent.pages, 0);
    EXPECT_TRUE(got.finished);
    EXPECT_NE(got.status, 0);
    EXPECT_TRUE(got.file.empty());
    // Looks on the disk as well, since an empty name in the result would not reveal a partial file
    // left in the folder.
    EXPECT_FALSE(fs::exists(dir.path + "/in/fax-0001.tif"));
}

// A DTE that writes page data faster than the line carries it is held back by the modem, and
// the modem's OK comes when the line has carried it all.
TEST(VirtualLine, Class1ModemHoldsAFastDte) {
    TempDir dir;
    Line line;
    std::string pty = line.add_class1_modem();
    line.add_terminal(terminal("FAR END", dir.path));
    Dte dte(pty);
    std::this_thread::sleep_for(60ms);
    dte.send("AT+FCLASS=1\r");
    ASSERT_TRUE(dte.expect("OK", 2s));
    dte.send("ATD1\r");
    ASSERT_TRUE(dte.expect("CONNECT", 15s));
    ASSERT_TRUE(dte.expect("\x10\x03", 10s));
    // The far end's frame has to end with DLE ETX and OK before the modem is told to transmit.
    ASSERT_TRUE(dte.expect("OK", 5s));
    dte.send("AT+FTM=96\r");
    ASSERT_TRUE(dte.expect("CONNECT", 5s));
    auto start = Clock::now();
    std::string data(12000, '\0'); // 10 s at 9600 bit/s
    // DLE ETX marks the end of the data for the modem. The zero bytes before it contain no DLE, so
    // nothing needs doubling.
    data += "\x10\x03";
    size_t off = 0;
    // The port may accept only part of the data, so off advances by what was taken. The 30 s limit
    // ends the loop if the modem stops reading.
    while (off < data.size() && Clock::now() - start < 30s) {
        ssize_t w = dte.write_some(data.data() + off, data.size() - off);
        if (w > 0)
            off += size_t(w);
        else
            std::this_thread::sleep_for(1ms);
    }
    // Nothing was read during the write loop, so XOFF, XON and OK are waiting in the port in the
    // order they were sent.
    ASSERT_TRUE(dte.expect("\x13", 5s)) << "XOFF while the modem's buffer is full";
    ASSERT_TRUE(dte.expect("\x11", 15s)) << "XON when it has room again";
    ASSERT_TRUE(dte.expect("OK", 20s));
    double done = std::chrono::duration<double>(Clock::now() - start).count();
    // 12000 bytes are 96000 bits, which take 10 s at 9600 bit/s. An OK given when the data was
    // merely buffered would come before 9 s.
    EXPECT_GT(done, 9.0) << "OK only after the line carried the data";
    EXPECT_LT(done, 13.0);
    dte.send("ATH\r");
}

// A DTE that closes its port in the middle of a call ends the call: the far end sees it end.
TEST(VirtualLine, ClosingThePortEndsTheCall) {
    TempDir dir;
    Line line;
    std::string pty = line.add_class1_modem();
    line.add_terminal(terminal("FAR END", dir.path));
    {
        // The inner scope ends while the call is still on, and the destructor closes the port
        // there.
        Dte dte(pty);
        std::this_thread::sleep_for(60ms);
        dte.send("AT+FCLASS=1\r");
        ASSERT_TRUE(dte.expect("OK", 2s));
        dte.send("ATD1\r");
        ASSERT_TRUE(dte.expect("CONNECT", 15s));
        EXPECT_TRUE(line.call_active());
    }
    // The end of the call is not immediate after the close, so it is polled for up to 3 s.
    auto end = Clock::now() + 3s;
    while (line.call_active() && Clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(line.call_active());
    auto r = line.wait_terminal(5s);
    EXPECT_TRUE(r.finished);
    EXPECT_NE(r.status, 0);
    // The next DTE finds a modem in its initial state.
    Dte again(pty);
    std::this_thread::sleep_for(60ms);
    again.send("AT\r");
    EXPECT_TRUE(again.expect("OK", 2s));
}

} // namespace
