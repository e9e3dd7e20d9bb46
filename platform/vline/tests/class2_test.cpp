/*
 * Drives a Class 2 modem on a virtual line as its DTE would, with a fax terminal at the far end,
 * and checks sending, receiving and scripted failures. Dte writes commands and page data to the
 * modem's pseudo-terminal and finds the replies in order, with a position that moves past each
 * match. class2_pages() turns a test TIFF into the bytes a DTE sends, and tiff_rows() decodes
 * files so that sent and received pages can be compared bit by bit. The line and its modem must
 * exist before Dte, which opens the path they give.
 */
#include "kestro/vline.h"

#include <gtest/gtest.h>
#include <spandsp.h>
#include <tiffio.h>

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

// mkdtemp() writes the final name into its argument, so that must be a writable array. A test
// declares this first, so the folder is removed last, after the line that may still use it, and
// also when an ASSERT returns early.
struct TempDir {
    TempDir() {
        char t[] = "/tmp/kestro-class2-test-XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

class Dte {
  public:
    explicit Dte(const std::string& path) {
        // Non-blocking, so that expect() can watch its deadline while no bytes come. O_NOCTTY
        // keeps the pseudo-terminal from becoming the test's controlling terminal.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        tcgetattr(fd_, &t);
        // Page data holds arbitrary bytes. Raw mode stops the terminal layer from echoing them,
        // translating line ends or acting on control characters such as 0x03.
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
        std::this_thread::sleep_for(50ms);
    }
    ~Dte() { close(fd_); }
    void send(const std::string& s) { send(std::vector<uint8_t>(s.begin(), s.end())); }
    void send(const std::vector<uint8_t>& d) {
        size_t off = 0;
        auto end = Clock::now() + 60s;
        while (off < d.size() && Clock::now() < end) {
            // At most 240 bytes go out every 100 ms, which is 2400 bytes or 19200 bits a second.
            // With the 60 s limit, one call can send about 144000 bytes, so a page must stay below
            // that.
            ssize_t w = write(fd_, d.data() + off, std::min<size_t>(d.size() - off, 240));
            if (w > 0)
                off += size_t(w);
            else
                std::this_thread::sleep_for(2ms);
            std::this_thread::sleep_for(100ms); // about 19200 bit/s, as a DTE's port runs
        }
    }
    // Searches only after the previous match and skips whatever precedes the text, so replies must
    // be expected in the order they arrive. A timeout leaves from_ where it was. The buffer is
    // searched before the clock is checked, so text already read matches even when the time is up.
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
    // With from_ at 10 and a two-byte text found at 50, expect() moves from_ to 52 and the result
    // is the 40 bytes from 10. It is empty on a timeout and also when the text follows at once.
    std::string take_until(const std::string& text, std::chrono::milliseconds within) {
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

// A TIFF's pages as a Class 2 DTE sends them: T.4, least significant bit first, DLE doubled,
// DLE ETX at the end.
std::vector<std::vector<uint8_t>> class2_pages(const std::string& tiff) {
    std::vector<std::vector<uint8_t>> pages;
    t4_tx_state_t* t = t4_tx_init(nullptr, tiff.c_str(), -1, -1);
    t4_tx_set_tx_encoding(t, T4_COMPRESSION_ITU_T4_1D);
    // Short rows are filled up to 192 bits, which last 20 ms at 9600 bit/s.
    t4_tx_set_min_bits_per_row(t, 192);
    // A result other than 0 means there is no further page.
    while (t4_tx_start_page(t) == 0) {
        std::vector<uint8_t> page;
        uint8_t buf[1024];
        int n;
        do {
            // A chunk that does not fill the buffer is the last of the page.
            n = t4_tx_get_chunk(t, buf, sizeof buf);
            for (int i = 0; i < n; ++i) {
                // DLE introduces a control code in the stream, so a data byte of that value is
                // sent twice: 41 10 42 goes out as 41 10 10 42. Otherwise a data 10 followed by 03
                // would end the page early.
                if (buf[i] == 0x10) page.push_back(0x10);
                page.push_back(buf[i]);
            }
        } while (n == int(sizeof buf));
        page.push_back(0x10);
        page.push_back(0x03);
        t4_tx_end_page(t);
        pages.push_back(page);
    }
    t4_tx_release(t);
    t4_tx_free(t);
    return pages;
}

// The rows of every page of a TIFF, one bit a pixel.
std::vector<std::vector<uint8_t>> tiff_rows(const std::string& path) {
    std::vector<std::vector<uint8_t>> pages;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return pages;
    do {
        uint32_t h = 0;
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint8_t> page, row(size_t(TIFFScanlineSize(t)));
        for (uint32_t r = 0; r < h; ++r) {
            // An unreadable row ends the page, which then comes out shorter and fails the
            // comparison.
            if (TIFFReadScanline(t, row.data(), r, 0) < 0) break;
            page.insert(page.end(), row.begin(), row.end());
        }
        pages.push_back(page);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

// Returns the last line that starts at prefix, up to but without its carriage return, or to the
// end of the text if none has come yet. Empty if prefix does not occur.
std::string line_with(const std::string& text, const std::string& prefix) {
    auto p = text.rfind(prefix);
    if (p == std::string::npos) return {};
    return text.substr(p, text.find('\r', p) - p);
}

// A Class 2 DTE sends two pages through the emulation to the far-end terminal.
TEST(Class2Modem, SendsToTheFarEndTerminal) {
    TempDir dir;
    std::string doc = dir.path + "/doc.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(doc, 2, false, 250));
    auto pages = class2_pages(doc);
    Line line;
    std::string pty = line.add_class2_modem();
    ASSERT_FALSE(pty.empty());
    kestro::vline::TerminalOptions far;
    far.ident = "FAR END";
    far.receive_dir = dir.path + "/in";
    line.add_terminal(far);
    Dte dte(pty);
    // Each command waits for its own OK before the next goes out, so a failure names the command
    // that caused it.
    for (const char* c :
         {"AT+FCLASS=2\r", "AT+FDIS=0,3,0,2,0,0,0,0\r", "AT+FLID=\"CLASS2 DTE\"\r"}) {
        dte.send(c);
        ASSERT_TRUE(dte.expect("OK", 3s)) << c << dte.got();
    }
    dte.send("AT+FDIS=?\r");
    ASSERT_TRUE(dte.expect("(0,1),(0-3)", 2s));
    dte.send("ATDT5551234\r");
    ASSERT_TRUE(dte.expect("+FCON", 20s)) << dte.got();
    ASSERT_TRUE(dte.expect("+FCSI:\"FAR END\"", 5s)) << dte.got();
    ASSERT_TRUE(dte.expect("+FDIS:", 5s));
    ASSERT_TRUE(dte.expect("OK", 5s));
    double carrier_before = 0, page_ms = 0; // page_ms: the pages' bits at 9600 bit/s
    for (size_t p = 0; p < pages.size(); ++p) {
        // 9600 bit/s is 9.6 bits a millisecond: a page of 1200 bytes has 9600 bits and needs 1000
        // ms.
        page_ms += double(pages[p].size()) * 8 / 9.6;
        dte.send("AT+FDT\r");
        ASSERT_TRUE(dte.expect("CONNECT", 15s)) << "page " << p << dte.got();
        if (p == 0) {
            // Taken at the first CONNECT, so that carrier time before the first page is left out
            // of the measurement below.
            carrier_before = line.stats().page_carrier_ms; // training check done
            // rfind() with position 0 can match only at the start, so this tests how the latest
            // +FDCS line begins.
            EXPECT_EQ(line_with(dte.got(), "+FDCS:").rfind("+FDCS:0,3", 0), 0u) << dte.got();
        }
        dte.send(pages[p]);
        ASSERT_TRUE(dte.expect("OK", 20s)) << "page " << p;
        // 0 announces another page, 2 ends the document.
        dte.send(p + 1 < pages.size() ? "AT+FET=0\r" : "AT+FET=2\r");
        ASSERT_TRUE(dte.expect("+FPTS:1", 30s)) << "page " << p << dte.got();
        ASSERT_TRUE(dte.expect("OK", 5s));
    }
    EXPECT_TRUE(dte.expect("+FHNG:0", 15s)) << dte.got();
    // The modem sends each page as its bytes come, at the line rate: the page carriers last
    // about as long as the pages' bits need, plus training and the DTE's turn around each page.
    const double carrier_ms = line.stats().page_carrier_ms - carrier_before;
    // One second is allowed for each page beyond its bits, so two pages may take page_ms plus 2000
    // ms.
    EXPECT_LT(carrier_ms, page_ms + 1000.0 * double(pages.size()))
        << "page bits need " << page_ms << " ms";
    auto r = line.wait_terminal(15s);
    EXPECT_EQ(r.status, 0) << r.status_text;
    EXPECT_EQ(r.pages, 2);
    EXPECT_EQ(r.remote_ident, "CLASS2 DTE");
    ASSERT_FALSE(r.file.empty());
    // Fill between the DTE's bytes goes only where T.4 allows it: every row arrives intact.
    auto sent = tiff_rows(doc), got = tiff_rows(r.file);
    // Must hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(got.size(), 2u);
    for (size_t p = 0; p < got.size(); ++p)
        EXPECT_TRUE(got[p] == sent[p]) << "page " << p;
}

// The far-end terminal sends two pages to a Class 2 DTE; the DTE gets them most significant
// bit first and they decode to the pages that were sent.
TEST(Class2Modem, ReceivesFromTheFarEndTerminal) {
    TempDir dir;
    std::string doc = dir.path + "/doc.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(doc, 2, true, 300));
    Line line;
    std::string pty = line.add_class2_modem();
    kestro::vline::TerminalOptions far;
    far.ident = "FAR END";
    // No receive folder is set, so this terminal only calls and does not answer.
    line.add_terminal(far);
    Dte dte(pty);
    for (const char* c : {"AT+FCLASS=2\r", "AT+FAA=0;+FCR=1\r", "AT+FLID=\"CLASS2 RX\"\r"}) {
        dte.send(c);
        ASSERT_TRUE(dte.expect("OK", 3s)) << c << dte.got();
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(line.terminal_send(doc));
    ASSERT_TRUE(dte.expect("RING", 10s)) << dte.got();
    dte.send("ATA\r");
    ASSERT_TRUE(dte.expect("+FCON", 10s)) << dte.got();
    ASSERT_TRUE(dte.expect("+FTSI:\"FAR END\"", 15s)) << dte.got();
    ASSERT_TRUE(dte.expect("+FDCS:1,", 5s)) << "fine pages: " << dte.got();
    ASSERT_TRUE(dte.expect("OK", 5s));
    t4_rx_state_t* rx =
        t4_rx_init(nullptr, (dir.path + "/got.tif").c_str(), T4_COMPRESSION_ITU_T4_1D);
    // The decoder's settings must agree with the test document: one-dimensional coding, 1728
    // pixels a row and fine resolution.
    t4_rx_set_rx_encoding(rx, T4_COMPRESSION_ITU_T4_1D);
    t4_rx_set_image_width(rx, 1728);
    t4_rx_set_y_resolution(rx, T4_Y_RESOLUTION_FINE);
    t4_rx_set_x_resolution(rx, T4_X_RESOLUTION_R8);
    for (int p = 0; p < 2; ++p) {
        dte.send("AT+FDR\r");
        ASSERT_TRUE(dte.expect("CONNECT", 20s)) << "page " << p << dte.got();
        // DC2 tells the modem that the DTE is ready for the page data.
        dte.send("\x12");
        std::string data = dte.take_until("\x10\x03", 40s);
        ASSERT_FALSE(data.empty()) << "page " << p;
        t4_rx_start_page(rx);
        for (size_t k = 0; k < data.size(); ++k) {
            uint8_t c = uint8_t(data[k]);
            if (c == 0x10) ++k; // a doubled DLE
            // The modem delivers the first bit of the line in the top bit, while the decoder takes
            // it in the lowest, so each byte is turned round: 0x12 becomes 0x48.
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (c & (1 << b)) r |= uint8_t(0x80 >> b);
            t4_rx_put_byte(rx, r);
        }
        t4_rx_end_page(rx);
        ASSERT_TRUE(dte.expect("+FPTS:1", 15s)) << dte.got();
        // The first page is followed by the announcement of another, the second by the end of the
        // document.
        ASSERT_TRUE(dte.expect(p == 0 ? "+FET:0" : "+FET:2", 5s)) << dte.got();
        ASSERT_TRUE(dte.expect("OK", 5s));
    }
    // Releasing the decoder closes got.tif, which must happen before its pages are counted below.
    t4_rx_release(rx);
    t4_rx_free(rx);
    // No page is left, so this request ends in the hang-up report instead of CONNECT.
    dte.send("AT+FDR\r");
    EXPECT_TRUE(dte.expect("+FHNG:0", 15s)) << dte.got();
    auto r = line.wait_terminal(15s);
    EXPECT_EQ(r.status, 0) << r.status_text;
    EXPECT_EQ(r.pages, 2);
    EXPECT_EQ(r.remote_ident, "CLASS2 RX");
    EXPECT_EQ(kestro::vline::tiff_pages(dir.path + "/got.tif"), 2);
}

// Scripted failures as a Class 2 DTE sees them.
TEST(Class2Modem, ScriptedFailures) {
    // set changes the faults of one case, command is what the DTE then sends, and expected is the
    // reply that must follow.
    struct Case {
        const char* name;
        void (*set)(kestro::vline::Faults&);
        const char* command;
        const char* expected;
    } cases[] = {
        {"busy", [](auto& f) { f.dial = kestro::vline::Dial::busy; }, "ATDT1\r", "BUSY"},
        {"no dial tone", [](auto& f) { f.dial = kestro::vline::Dial::no_dialtone; }, "ATDT1\r",
         "NO DIALTONE"},
        {"no answer", [](auto& f) { f.dial = kestro::vline::Dial::no_answer; }, "ATDT1\r",
         "NO CARRIER"},
        {"error to a set-up command", [](auto& f) { f.error_on = "AT+FDIS="; },
         "AT+FDIS=0,3,0,2,0,0,0,0\r", "ERROR"},
        {"unknown command", [](auto&) {}, "AT+FXYZ=1\r", "ERROR"},
        {"page transmission before a call", [](auto&) {}, "AT+FDT\r", "ERROR"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        kestro::vline::LineOptions o;
        // The faults go in before the line is built, since it takes its options in the
        // constructor. A new line for each case keeps one fault from reaching the next.
        cases[i].set(o.faults);
        // Shorter than the 8 s allowed for the reply, so that the unanswered call gives up in
        // time.
        o.no_answer_ms = 2000;
        Line line(o);
        std::string pty = line.add_class2_modem();
        kestro::vline::TerminalOptions far;
        far.receive_dir = "/tmp";
        line.add_terminal(far);
        Dte dte(pty);
        dte.send("AT+FCLASS=2\r");
        ASSERT_TRUE(dte.expect("OK", 3s)) << cases[i].name;
        dte.send(cases[i].command);
        EXPECT_TRUE(dte.expect(cases[i].expected, 8s)) << cases[i].name << ": " << dte.got();
    }
}

} // namespace
