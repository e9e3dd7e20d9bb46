#include "kestro/vline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using kestro::vline::Line;

// A scratch folder for one test.
struct TempDir {
    TempDir() {
        char t[] = "/tmp/kestro-vline-XXXXXX";
        path = mkdtemp(t);
    }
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
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            termios t{};
            tcgetattr(fd_, &t);
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Dte() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    void send(const std::string& s) {
        ASSERT_EQ(write(fd_, s.data(), s.size()), ssize_t(s.size()));
    }
    // Reads until the text has arrived (true) or the time is up; what came is kept in got().
    bool expect(const std::string& text, std::chrono::milliseconds within) {
        auto end = Clock::now() + within;
        while (Clock::now() < end) {
            if (got_.find(text, from_) != std::string::npos) {
                from_ = got_.find(text, from_) + text.size();
                return true;
            }
            char buf[512];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0)
                got_.append(buf, size_t(n)), reads_++;
            else
                std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    const std::string& got() const { return got_; }
    std::string since_last() const { return got_.substr(from_); }
    int reads() const { return reads_; }

  private:
    int fd_ = -1;
    std::string got_;
    size_t from_ = 0;
    int reads_ = 0;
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
    ASSERT_TRUE(receiver.answer());
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(sender.send(doc));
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

} // namespace
