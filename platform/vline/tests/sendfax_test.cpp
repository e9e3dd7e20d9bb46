/*
 * Tests the SendFax modem from the DTE side of its pseudo-terminal: sending pages, receiving them,
 * scripted failures, silence and a data call. A SendFaxScript fixes how the modem behaves and must
 * be complete before the modem is built from it. Dte then writes commands and raw T.4 pages and
 * looks for the replies in order. encode_pages() makes the pages to send and also the reference
 * for received ones, which arrive with their bits reversed.
 */
#include "kestro/vline.h"

#include <gtest/gtest.h>
#include <spandsp.h>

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
using kestro::vline::SendFaxModem;
using kestro::vline::SendFaxScript;

// Declared before the modem in the tests that use both, so the folder is removed only after the
// modem is gone.
struct TempDir {
    TempDir() {
        char t[] = "/tmp/kestro-sendfax-XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

// The test as the DTE on the modem's pseudo-terminal.
class Dte {
  public:
    explicit Dte(const std::string& path) {
        // Reads and writes return at once, so the loops below can keep to their deadlines.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        tcgetattr(fd_, &t);
        // Without raw mode the terminal layer could change or swallow page bytes that look like
        // control characters.
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
        std::this_thread::sleep_for(30ms);
    }
    ~Dte() { close(fd_); }
    void send(const std::string& s) { send(std::vector<uint8_t>(s.begin(), s.end())); }
    void send(const std::vector<uint8_t>& d) {
        size_t off = 0;
        auto end = Clock::now() + 30s;
        while (off < d.size() && Clock::now() < end) {
            // A write may take only part of the data, or none while the pseudo-terminal is full.
            // off keeps the position, and the loop tries again until 30 s have passed.
            ssize_t w = write(fd_, d.data() + off, d.size() - off);
            if (w > 0)
                off += size_t(w);
            else
                std::this_thread::sleep_for(2ms);
        }
    }
    // Only text after the last match counts, and anything before the new match is skipped. The
    // replies of a call must therefore be expected in their order; on a timeout the position
    // stays.
    bool expect(const std::string& text, std::chrono::milliseconds within) {
        auto end = Clock::now() + within;
        for (;;) {
            auto p = got_.find(text, from_);
            if (p != std::string::npos) {
                from_ = p + text.size();
                return true;
            }
            if (Clock::now() >= end) return false;
            char buf[4096];
            ssize_t n = read(fd_, buf, sizeof buf);
            if (n > 0)
                got_.append(buf, size_t(n));
            else
                std::this_thread::sleep_for(5ms);
        }
    }
    // Bytes from the current position up to (not including) text.
    std::string take_until(const std::string& text, std::chrono::milliseconds within) {
        // expect() moves from_ past the text, so its length is taken off again to get the bytes in
        // between. The result is empty on a timeout.
        size_t start = from_;
        if (!expect(text, within)) return {};
        return got_.substr(start, from_ - text.size() - start);
    }
    const std::string& got() const { return got_; }

  private:
    int fd_ = -1;
    std::string got_;
    size_t from_ = 0;
};

// Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0x35 becomes 0xAC.
uint8_t reversed(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    return r;
}

// The pages of a TIFF as T.4 one-dimensional data, least significant bit first, each ending in
// the return to control, as a SendFax driver writes them.
std::vector<std::vector<uint8_t>> encode_pages(const std::string& tiff, int min_bits_per_row = 0) {
    std::vector<std::vector<uint8_t>> pages;
    t4_tx_state_t* t = t4_tx_init(nullptr, tiff.c_str(), -1, -1);
    // A TIFF that cannot be opened gives no pages.
    if (!t) return pages;
    t4_tx_set_tx_encoding(t, T4_COMPRESSION_ITU_T4_1D);
    // With the default of 0 no row is filled up to a minimum length.
    t4_tx_set_min_bits_per_row(t, min_bits_per_row);
    while (t4_tx_start_page(t) == 0) {
        std::vector<uint8_t> page;
        uint8_t buf[1024];
        int n;
        do {
            // Chunks are joined as they are, with no doubled DLE or end mark. One shorter than the
            // buffer ends the page.
            n = t4_tx_get_chunk(t, buf, sizeof buf);
            page.insert(page.end(), buf, buf + n);
        } while (n == int(sizeof buf));
        t4_tx_end_page(t);
        pages.push_back(page);
    }
    t4_tx_release(t);
    t4_tx_free(t);
    return pages;
}

TEST(SendFaxModem, TakesTheDtesPagesAndKeepsThemAsTiff) {
    TempDir dir;
    std::string doc = dir.path + "/doc.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(doc, 2, false, 200));
    auto pages = encode_pages(doc);
    ASSERT_EQ(pages.size(), 2u);
    SendFaxScript script;
    script.receive_dir = dir.path + "/in";
    // The list covers the first page only; the second gets MCF, as the test expects below.
    script.page_replies = {"RTP"};
    script.speed = 14400;
    SendFaxModem modem(script);
    Dte dte(modem.pty());
    dte.send("AT+B7+P2+R0+F1\r");
    ASSERT_TRUE(dte.expect("OK", 2s));
    dte.send("ATDT5551234\r");
    // Each reply is searched for after the one before, so this checks their order as well.
    for (const char* line : {"DIS", "CSI = SENDFAX FAR END", "CFR", "CONNECT 14400"})
        ASSERT_TRUE(dte.expect(line, 5s)) << line << " in " << dte.got();
    dte.send(pages[0]);
    ASSERT_TRUE(dte.expect("RTP", 10s)) << "the scripted reply to the first page";
    // After RTP the modem trains again and connects anew, and the second page must wait for that.
    ASSERT_TRUE(dte.expect("CONNECT 14400", 5s));
    dte.send(pages[1]);
    ASSERT_TRUE(dte.expect("MCF", 10s));
    ASSERT_TRUE(dte.expect("DCN", 5s));
    auto r = modem.wait(5s);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.pages, 2);
    ASSERT_FALSE(r.file.empty());
    EXPECT_EQ(kestro::vline::tiff_pages(r.file), 2);
}

TEST(SendFaxModem, ScriptedFailures) {
    // send_page marks a case that needs page data before its failure can show; the others fail on
    // the command alone or during the call set-up.
    struct Case {
        const char* name;
        void (*set)(SendFaxScript&);
        const char* command;
        bool send_page;
        const char* expected;
    } cases[] = {
        {"busy", [](SendFaxScript& s) { s.dial = kestro::vline::Dial::busy; }, "ATDT1\r", false,
         "BUSY"},
        {"no dial tone", [](SendFaxScript& s) { s.dial = kestro::vline::Dial::no_dialtone; },
         "ATDT1\r", false, "NO DIALTONE"},
        {"no answer", [](SendFaxScript& s) { s.dial = kestro::vline::Dial::no_answer; }, "ATDT1\r",
         false, "NO CARRIER"},
        {"error to set-up", [](SendFaxScript& s) { s.error_on = "AT+B"; }, "AT+B7+P1+R0+F1\r",
         false, "ERROR"},
        {"training fails once", [](SendFaxScript& s) { s.ftt_first = true; }, "ATDT1\r", false,
         "FTT"},
        {"CED answer", [](SendFaxScript& s) { s.use_ced = true; }, "ATDT1\r", false, "CED"},
        {"no carrier mid-page", [](SendFaxScript& s) { s.no_carrier_after_bytes = 500; }, "ATDT1\r",
         true, "NO CARRIER"},
        {"line drop", [](SendFaxScript& s) { s.drop_after_ms = 1000; }, "ATDT1\r", false,
         "NO CARRIER"},
    };
    TempDir dir;
    std::string doc = dir.path + "/doc.tif";
    // The page must be longer than the 500 bytes after which the carrier is lost. The 12-bit line
    // ends of 400 rows alone make 600 bytes.
    ASSERT_TRUE(kestro::vline::write_test_tiff(doc, 1, false, 400));
    auto pages = encode_pages(doc);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SendFaxScript script;
        script.receive_dir = dir.path + "/in";
        cases[i].set(script);
        // The modem is built after the case has changed the script, and anew for each case.
        SendFaxModem modem(script);
        Dte dte(modem.pty());
        dte.send(cases[i].command);
        if (cases[i].send_page) {
            ASSERT_TRUE(dte.expect("CONNECT", 6s)) << cases[i].name;
            dte.send(pages[0]);
        }
        EXPECT_TRUE(dte.expect(cases[i].expected, 6s)) << cases[i].name << ": " << dte.got();
    }
    // The cases share one folder, so a single look at the end covers them all.
    EXPECT_FALSE(fs::exists(dir.path + "/in/fax-0001.tif")) << "no page was completed";
}

// A silent modem reports nothing after the dial command, nor after the answer command.
TEST(SendFaxModem, SilenceAfterDiallingOrAnswering) {
    TempDir dir;
    std::string doc = dir.path + "/doc.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(doc, 1, false, 50));
    // Dials in the first round and answers an incoming call in the second.
    for (bool answer : {false, true}) {
        SendFaxScript script;
        script.silence = true;
        script.ring_interval_ms = 300;
        SendFaxModem modem(script);
        Dte dte(modem.pty());
        if (answer) {
            ASSERT_TRUE(modem.call_in(doc));
            ASSERT_TRUE(dte.expect("RING", 2s));
            dte.send("ATA\r");
            // This expect() must fail, so it runs for the full 3 s.
            EXPECT_FALSE(dte.expect("FAX", 3s)) << dte.got();
        } else {
            dte.send("ATDT1\r");
            EXPECT_FALSE(dte.expect("DIS", 3s));
            // expect() has read everything that came in those 3 s, so an empty buffer shows there
            // was not even an echo or an OK.
            EXPECT_EQ(dte.got(), "");
        }
    }
}

TEST(SendFaxModem, CallsInAndDeliversPagesMostSignificantBitFirst) {
    TempDir dir;
    std::string doc = dir.path + "/doc.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(doc, 2, true, 150));
    // 9600 bit/s for 20 ms is 192 bits. The reference needs the same fill as the modem's own data,
    // or the sizes below would differ.
    auto expected = encode_pages(doc, 9600 * 20 / 1000); // rows of at least 20 ms
    SendFaxScript script;
    script.ring_interval_ms = 500;
    SendFaxModem modem(script);
    Dte dte(modem.pty());
    dte.send("AT+A1+R1+F1\r");
    ASSERT_TRUE(dte.expect("OK", 2s));
    ASSERT_TRUE(modem.call_in(doc));
    ASSERT_TRUE(dte.expect("RING", 2s));
    dte.send("ATA\r");
    ASSERT_TRUE(dte.expect("FAX", 3s));
    ASSERT_TRUE(dte.expect("TSI = SENDFAX FAR END", 3s));
    for (size_t p = 0; p < 2; ++p) {
        // The line end is part of the match, so the page data starts exactly at the next byte.
        ASSERT_TRUE(dte.expect("CONNECT 9600/FAX-FINE\r\n", 5s)) << dte.got();
        // The line break before MPS or EOP belongs to the message and is kept out of the data. MPS
        // says another page follows, EOP that this was the last.
        std::string data = dte.take_until(p == 0 ? "\r\nMPS\r\n" : "\r\nEOP\r\n", 20s);
        // Equal sizes are required first, because the loop uses one index for both.
        ASSERT_EQ(data.size(), expected[p].size()) << "page " << p;
        bool same = true;
        for (size_t k = 0; k < data.size(); ++k)
            same = same && uint8_t(data[k]) == reversed(expected[p][k]);
        EXPECT_TRUE(same) << "page " << p << " arrives bit-reversed";
    }
    ASSERT_TRUE(dte.expect("DCN", 3s));
    auto r = modem.wait(2s);
    EXPECT_EQ(r.pages, 2);
    EXPECT_EQ(r.status, 0);
}

// A data call rings like a fax call, but answering it must report DATA.
TEST(SendFaxModem, DataCall) {
    SendFaxScript script;
    script.ring_interval_ms = 300;
    SendFaxModem modem(script);
    Dte dte(modem.pty());
    ASSERT_TRUE(modem.data_call_in());
    ASSERT_TRUE(dte.expect("RING", 2s));
    dte.send("ATA\r");
    EXPECT_TRUE(dte.expect("DATA", 3s));
}

} // namespace
