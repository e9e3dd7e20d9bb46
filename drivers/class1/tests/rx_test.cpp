/*
 * Runs fax receptions through FAXRXDATA and checks what they leave behind: the final record, the
 * received KSX file, and the frames and commands sent to the modem. The far end is either a
 * terminal on a virtual line or a ScriptedModem. run_rx_call starts the driver in a desktop task,
 * where notify_proc collects its notices in globals and ends the message loop; the tests read
 * those globals once the task has finished. Profiles, cancel flags and hand_over_ must be set
 * before run_rx_call, which clears only the notices, the count of finals and the clock.
 */
#include "call_profiles.h"
#include "class1.h"
#include "kernel.h"
#include "kscore.h"
#include "ksjobs.h"
#include "ksimgio.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/vline.h"
#include "hangup_watch.h"
#include "scripted_modem.h"
#include "fax_pages.h"
#include "job_stub.h"
#include "user.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One WM_COMMAND notice. The text is copied while the message is handled, so a test can read it
// later without relying on the pointer in value.
struct Notice {
    WPARAM code;
    LPARAM value;
    std::string text;
};
std::vector<Notice> g_notices;
// Counts every MN_FINAL, including one sent after the loop was told to quit, so a check for
// exactly 1 also catches a repeated record.
int g_finals = 0;
bool g_cancel_waiting = false; // cancel the reception once it waits for a call
bool g_cancel_in_page = false; // cancel it once page data arrives

// The clock counts the calling thread only, so two readings can be subtracted only if both come
// from the same thread. 2 s and 500000000 ns give 2.5.
double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// From the answer to the final record: wall time and the driver's (the task thread's) CPU time.
struct CallClock {
    // wall0 and cpu0 are taken at MN_ANSWERING, wall_s and cpu_s at the first MN_FINAL. Without an
    // answering notice the start values stay zero and the differences mean nothing.
    std::chrono::steady_clock::time_point wall0;
    double cpu0 = 0, wall_s = 0, cpu_s = 0;
} g_clock;
// Uses the same steady clock as HangUpWatch, so the two times can be subtracted. It is not reset
// between runs and counts only when g_finals is not 0.
std::chrono::steady_clock::time_point g_final_at;

// Handles the driver's notices, which arrive as WM_COMMAND with the code in wp. PostQuitMessage is
// what lets message_loop in run_rx_call return, so each way a reception can end needs a branch
// here that posts it.
LRESULT CALLBACK notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND) {
        Notice n{wp, lp, {}};
        // MN_STATUS carries either a small number or a text pointer in lp. A value that fits in 16
        // bits, such as 5, shifts to 0 and stays a number; a larger one is read as a pointer.
        if ((wp == MN_TEXT || wp == MN_REMOTEID || (wp == MN_STATUS && (lp >> 16))) && lp)
            n.text = reinterpret_cast<const char*>(lp);
        g_notices.push_back(std::move(n));
        // The flag is cleared before the cancel, so a further progress notice, even one raised
        // during RXFAXCANCEL, does not cancel twice.
        if (wp == MN_PROGRESS && lp > 0 && g_cancel_in_page) {
            g_cancel_in_page = false;
            RXFAXCANCEL(1);
        }
        if (wp == MN_ANSWERING) {
            g_clock.wall0 = std::chrono::steady_clock::now();
            g_clock.cpu0 = thread_cpu_s();
        }
        // Neither a data call nor a cancelled wait is expected to bring MN_FINAL, so the loop is
        // ended here; otherwise the task would sit until the time limit. Only the waiting case
        // cancels.
        if (wp == MN_DATACALL || (wp == MN_STATUS && lp == MS_WAITCALL && g_cancel_waiting)) {
            if (wp == MN_STATUS) RXFAXCANCEL(1);
            PostQuitMessage(0);
        }
        // The increment comes first, so just the first final record sets the times and posts the
        // quit. Later ones are only counted.
        if (wp == MN_FINAL && ++g_finals == 1) {
            g_final_at = std::chrono::steady_clock::now();
            g_clock.wall_s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - g_clock.wall0)
                    .count();
            g_clock.cpu_s = thread_cpu_s() - g_clock.cpu0;
            PostQuitMessage(0);
        }
        return 0;
    }
    return DefWindowProc(w, msg, wp, lp);
}

// Holds what FAXRXDATA returned. Anything but 0 means that the message loop was never entered, so
// the tests assert on it before they look at the record.
struct RxResult {
    int16_t start = 0;
};

// Swaps the driver's global job services for the test ones around each test and puts the suite's
// back afterwards, so later tests in the same process are not affected.
class Class1Receive : public ::testing::Test {
  protected:
    void SetUp() override {
        SetModemJobServices(&kTestJobServices);
        // Blanks the record so that one left by an earlier test cannot pass for this test's
        // result.
        g_test_final = ModemFinalRecord{};
        // An arbitrary number other than the 1 restored by TearDown; the three-page test expects
        // to find it again as the job of the final record.
        g_test_rx_log = 42;
    }
    void TearDown() override {
        SetModemJobServices(ksmodem::SuiteJobServices());
        g_test_rx_log = 1;
    }

    // Must run before the reception starts, with the path of a modem that already exists. An
    // answer value of 0 selects manual answering, as the answer_now case needs.
    void setup_profiles(const std::string& pty, int speed, int answer = 1) {
        call_profiles::use_port(home_, pty, 1);
        call_profiles::set_receive(speed, 3, "ATE0", answer);
        call_profiles::set_station("KESTRO RX", false);
    }

    // One reception run from a task's message loop; `started` runs once the line is armed.
    RxResult run_rx_call(kestro::testkit::Desktop& desk, int max_s,
                         const std::function<void()>& started) {
        RxResult res;
        g_notices.clear();
        g_finals = 0;
        g_clock = CallClock{};
        bool done = false;
        // The task writes to res and done, which live in this function, by reference. Setting done
        // is its last step, after the window is gone, so run_until does not return early on a
        // half-finished reception.
        desk.start_task("receiver", [&] {
            kestro::testkit::register_class("KsRxTest", notify_proc);
            HWND w = CreateWindow("KsRxTest", "rx", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
            WORD flags = 0;
            if (hand_over_) { // the caller's own open port
                int id = OpenComm("COM1", 10240, 10240);
                // The port id goes in the high byte and bit 0 marks the port as handed over: id 0
                // gives 0x0001, id 2 gives 0x0201. If OpenComm fails, flags stay 0 as in an
                // ordinary run.
                if (id >= 0) flags = WORD((id << 8) | 1);
            }
            res.start = FAXRXDATA(w, flags, 5, "C:\\RX.KSX");
            if (res.start == 0) {
                // Placing the call only after FAXRXDATA has succeeded means that the far end never
                // dials a driver that is not yet listening.
                if (started) started();
                kestro::testkit::message_loop();
                // Closes the reception while the window still exists, since w was given to the
                // driver as the target of its notices.
                RXFAXCLOSEMAIN(0);
            }
            DestroyWindow(w);
            done = true;
        });
        desk.run_until([&] { return done; }, uint32_t(max_s) * 1000);
        return res;
    }

    // Temporary home for the profiles, the sent TIFF and the emulated drive C:, so C:\RX.KSX
    // appears as RX.KSX under home_.c().
    kestro::test::TempHome home_;
    bool hand_over_ = false;
};

// The parameter is an index into the cases table inside the test body.
class ReceiveCall : public Class1Receive, public ::testing::WithParamInterface<int> {};

// The far-end terminal sends three pages; the KSX file decodes to the sent rows, at the speeds
// the far end trains at and in both resolutions.
TEST_P(ReceiveCall, ReceivesThreePagesIntoKsx) {
    struct Case {
        int speed;
        bool fine;
        int expect_speed;
    };
    const Case cases[] = {{9600, false, 9600}, {14400, true, 14400}};
    const Case& c = cases[GetParam()];
    kestro::testkit::Desktop desk(false);
    kestro::vline::LineOptions o;
    o.no_answer_ms = 60000;
    kestro::vline::Line line(o);
    std::string pty = line.add_class1_modem();
    ASSERT_FALSE(pty.empty());
    kestro::vline::TerminalOptions t;
    t.ident = "FAR SENDER";
    line.add_terminal(t);
    setup_profiles(pty, c.speed);
    const std::string tif = home_.path() + "/send.tif";
    // Fine resolution has twice as many rows per unit of height, so 800 fine rows and 400 normal
    // rows make pages of the same length.
    ASSERT_TRUE(kestro::vline::write_test_tiff(tif, 3, c.fine, c.fine ? 800 : 400));
    // A failed ASSERT_TRUE in here leaves only the lambda, not the test, so the checks on the
    // start code and the number of finals still have to follow.
    RxResult r = run_rx_call(desk, 150, [&] { ASSERT_TRUE(line.terminal_send(tif)); });
    ASSERT_EQ(r.start, 0);
    ASSERT_EQ(g_finals, 1);
    EXPECT_EQ(g_test_final.status, 0);
    EXPECT_EQ(g_test_final.pages_done, 3);
    EXPECT_EQ(g_test_final.job, 42) << "the receive log number";
    EXPECT_EQ(g_test_final.speed, c.expect_speed);
    EXPECT_EQ(g_test_final.resolution, c.fine ? 1 : 0);
    EXPECT_STREQ(g_test_final.remote_id, "FAR SENDER");
    EXPECT_STREQ(g_test_final.file_name, "C:\\RX.KSX");
    // The driver can report its final record before the far end has finished its own side of the
    // call, so this waits up to 10 s for the terminal's result.
    auto far = line.wait_terminal(10s);
    EXPECT_EQ(far.status, 0) << far.status_text;
    EXPECT_EQ(far.pages, 3);
    EXPECT_EQ(far.remote_ident, "KESTRO RX");

    FaxFileInfo fi{};
    auto got = read_ksx("C:\\RX.KSX", &fi);
    auto sent = read_tiff(tif, nullptr);
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(fi.header_flags & KSXHDR_FINE, c.fine ? KSXHDR_FINE : 0);
    for (size_t p = 0; p < 3; ++p) {
        // A row is 1728 dots, or 216 bytes. Comparing row counts first shows a lost or extra row
        // as two plain numbers; the full comparison after it gives only true or false.
        EXPECT_EQ(got[p].size() / 216, sent[p].size() / 216) << "rows of page " << p;
        EXPECT_TRUE(got[p] == sent[p]) << "page " << p;
    }
    // line-rate minimum: the page bytes received at the negotiated speed
    double line_min = 8.0 * double(c1::g_line_bytes) / c.expect_speed;
    // For information only; no limit is checked on the ratio. With 12000 page bytes at 9600 bit/s,
    // line_min is 8 * 12000 / 9600 = 10 s.
    printf("receive %d bit/s %s: %zu page bytes, line minimum %.2f s, answer to final record "
           "%.2f s (ratio %.2f), driver cpu %.2f s\n",
           c.expect_speed, c.fine ? "fine" : "normal", c1::g_line_bytes, line_min, g_clock.wall_s,
           g_clock.wall_s / line_min, g_clock.cpu_s);
}

// Range excludes its end, giving indices 0 and 1. It must grow together with the cases table.
INSTANTIATE_TEST_SUITE_P(Case, ReceiveCall, ::testing::Range(0, 2));

// The suite's job seam turns a receive call into a fresh log record: its own number, date, time
// and file, nothing of an earlier transmit job.
TEST(Class1JobSeam, ReceiveRecordIsItsOwn) {
    ModemFinalRecord in;
    in.receive = true;
    in.job = 12;
    in.status = ModemErrorCode::PhaseD;
    in.pages = in.pages_done = 2;
    in.resolution = 1;
    in.duration = 75;
    in.date = 0x5A21;
    in.time = 0x6000;
    in.port = 2;
    in.speed = 14400;
    std::snprintf(in.remote_id, sizeof in.remote_id, "%s", "FAR");
    std::snprintf(in.file_name, sizeof in.file_name, "%s", "C:\\FAX\\RX00012.KSX");
    // The 0xEE fill makes a field that make_record leaves unwritten visible: PHONE, for instance,
    // would start with 0xEE and not compare equal to an empty string.
    std::vector<BYTE> buf(FAX_JOB_RECORD_SIZE, 0xEE);
    ksmodem::SuiteJobServices()->make_record(in, buf.data());
    FaxJobRecord r;
    // Copying into a real FaxJobRecord avoids reading the byte buffer through a pointer of another
    // type. The buffer must be at least sizeof r long.
    std::memcpy(&r, buf.data(), sizeof r);
    EXPECT_EQ(r.JOB, 12);
    EXPECT_EQ(r.STATUS, 0x8168);
    EXPECT_EQ(r.PAGES, 2);
    EXPECT_EQ(r.PAGEDONE, 2);
    EXPECT_EQ(r.RESOLUTION, 1);
    EXPECT_EQ(r.DURATION, 75);
    EXPECT_EQ(r.DATE, 0x5A21);
    EXPECT_EQ(r.TIME, 0x6000);
    EXPECT_EQ(r.PORT, 2);
    EXPECT_EQ(r.SPEED, 14400);
    EXPECT_STREQ(r.REMOTEID, "FAR");
    EXPECT_STREQ(r.FILENAME, "C:\\FAX\\RX00012.KSX");
    EXPECT_STREQ(r.PHONE, "") << "nothing of a transmit job";
}

class LineEnd : public Class1Receive, public ::testing::WithParamInterface<int> {};

// Calls that end on the line: the code, the pages kept in the file, and how soon after the
// hang-up the final record comes.
TEST_P(LineEnd, CallsEndedOnTheLine) {
    struct Case {
        const char* name;
        kestro::vline::Faults faults;
        int rows;
        int16_t status;
        int pages;
        double final_within_s; // 0: unchecked
    };
    // Builds a Faults value with just the one setting changed, so each table row names only the
    // event it tests and leaves the rest at the defaults.
    auto f = [](auto set) {
        kestro::vline::Faults x;
        set(x);
        return x;
    };
    // The rows are chosen to fit the event: 1200 rows keep the first page under way when the drop
    // comes, while 300 rows keep the completed two-page call short.
    const Case cases[] = {
        // From the training check on, into the page data: the page so far is kept.
        {"line drops during the first page", f([](auto& x) { x.drop_mid_page_ms = 5000; }), 1200,
         ModemErrorCode::PhaseD, 1, 0},
        // All pages confirmed, no DCN: done at once.
        {"far end hangs up after the final MCF",
         f([](auto& x) { x.hang_up_after_final_mcf = true; }), 300, 0, 2, 10.0},
    };
    const Case& c = cases[GetParam()];
    kestro::testkit::Desktop desk(false);
    kestro::vline::LineOptions o;
    o.no_answer_ms = 60000;
    o.faults = c.faults;
    kestro::vline::Line line(o);
    std::string pty = line.add_class1_modem();
    ASSERT_FALSE(pty.empty());
    line.add_terminal({});
    setup_profiles(pty, 9600);
    const std::string tif = home_.path() + "/send.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(tif, 2, false, c.rows));
    // Has to start before the call, because an end counts only after the watch has seen the call
    // active. It is declared after line, so on an early return it is destroyed first and its
    // thread stops using the line.
    auto watch = std::make_unique<HangUpWatch>(line);
    RxResult r = run_rx_call(desk, 150, [&] { ASSERT_TRUE(line.terminal_send(tif)); });
    ASSERT_EQ(r.start, 0);
    ASSERT_EQ(g_finals, 1);
    if (c.final_within_s) {
        const double s = watch->seconds_until(g_final_at);
        printf("%s: final record %.2f s after the hang-up\n", c.name, s);
        // Fails in two cases: when no hang-up was seen, which gives -1, and when the final record
        // came before the hang-up, which gives a negative time.
        EXPECT_GE(s, 0) << c.name;
        EXPECT_LT(s, c.final_within_s) << "the line kept open after the hang-up, " << c.name;
    }
    watch.reset();
    EXPECT_EQ(g_test_final.status, c.status) << c.name;
    EXPECT_EQ(g_test_final.pages_done, c.pages) << c.name;
    EXPECT_STREQ(g_test_final.file_name, "C:\\RX.KSX") << "the log names the file, " << c.name;
    EXPECT_EQ(g_session.port_id, -1) << c.name;
    FaxFileInfo fi{};
    auto got = read_ksx("C:\\RX.KSX", &fi);
    // Must be fatal, because the loop below uses the page index of got to index sent as well.
    ASSERT_EQ(got.size(), size_t(c.pages)) << "the header describes the pages received, " << c.name;
    auto sent = read_tiff(tif, nullptr);
    for (size_t p = 0; p < got.size(); ++p) {
        ASSERT_FALSE(got[p].empty()) << c.name;
        // A page cut by the drop holds at least its first half intact.
        const size_t n = std::min(got[p].size(), sent[p].size()) / (c.status ? 2 : 1);
        // If 600 of 1200 rows arrived before the drop, the shorter size is 129600 bytes and half
        // of it, the first 300 rows, must match. With status 0 the divisor is 1 and the whole
        // shorter page is compared.
        EXPECT_TRUE(std::equal(got[p].begin(), got[p].begin() + long(n), sent[p].begin()))
            << c.name << " page " << p;
    }
}
INSTANTIATE_TEST_SUITE_P(Case, LineEnd, ::testing::Range(0, 2));

// A page as the sender puts it on the line: T.4 rows, least significant bit first, then RTC.
std::string coded_page(const std::vector<BYTE>& rows) {
    WORD n = WORD(rows.size() / 216);
    // Allows 300 bytes per row, which suits the simple rows of test_rows. A row made of many short
    // runs can take more than that in T.4 code, so a denser pattern needs a larger buffer.
    std::vector<BYTE> out(size_t(n) * 300 + 64);
    DWORD r = BITMAPTOT4(rows.data(), out.data(), 1728, n, nullptr, nullptr, 0, T4_PAGEEDGE);
    // The low word of the result is used as the coded length, so a page has to stay below 65536
    // coded bytes.
    return std::string(reinterpret_cast<const char*>(out.data()), LOWORD(r));
}

std::vector<BYTE> test_rows(int page, int rows) {
    std::vector<BYTE> b(size_t(rows) * 216, 0);
    for (int y = 0; y < rows; ++y) {
        BYTE* row = b.data() + size_t(y) * 216;
        // Puts a bar of 320 dots on the first two rows and on every 17th row after an offset set
        // by the page, so pages in the wrong order do not compare equal. The offset works for page
        // numbers below 17.
        if (y < 2 || y % 17 == page) std::memset(row + 20, 0xFF, 40);
        // Set after the bar, so it can cut into it: on page 0, row 17 it lands on byte 51, inside
        // the bar's bytes 20 to 59.
        row[(y * 3 + page * 11) % 216] = 0x10; // DLE bytes in the coded data too
    }
    return b;
}

// Serves as the training signal, which is 1.5 s of zeros: 1800 bytes at 9600 bit/s and 1350 at
// 7200. That is why 1800 and 1400 bytes pass in the cases below and 500 bytes at 9600 do not.
std::string zeros(size_t n) {
    return std::string(n, '\0');
}

class ScriptedReceive : public Class1Receive, public ::testing::WithParamInterface<int> {};

// Calls from a scripted far end: what the driver answers, the codes that end the call, the
// pages it keeps.
TEST_P(ScriptedReceive, AnswersAndCodes) {
    using S = ScriptedModem;
    // Not marked final, so the DCS follows it in the same group. Station names travel last
    // character first, so this reads FAR SEND.
    const std::string tsi = S::hdlc(false, 0x43, "DNES RAF            ");
    // The explicit length is needed because the data starts with a zero byte, which would
    // otherwise end the string at once. dcs leads to AT+FRM=96 and dcs72 to AT+FRM=72.
    const std::string dcs = S::hdlc(true, 0x83, std::string("\x00\x06\x00\x00", 4));
    const std::string dcs72 = S::hdlc(true, 0x83, std::string("\x00\x0E\x00\x00", 4));
    const std::string mps = S::hdlc(true, 0x4F), eop = S::hdlc(true, 0x2F);
    const std::string dcn = S::hdlc(true, 0xFB);
    std::vector<std::vector<BYTE>> rows;
    for (int p = 0; p < 3; ++p)
        rows.push_back(test_rows(p, 60));
    const std::string p1 = coded_page(rows[0]), p2 = coded_page(rows[1]), p3 = coded_page(rows[2]);
    enum Action { none, answer_now, cancel_waiting, handed_over, cancel_in_page };
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> frames;
        std::vector<std::string> carriers;
        std::map<std::string, std::string> replies;
        Action action;
        int16_t status;
        int pages;
        std::vector<uint8_t> sent; // frames the driver sends after CSI and DIS
        const char* command;       // a command the driver must have sent
    };
    // The first carrier is the training and later ones are pages, except after a failed training.
    // There, 500 zeros draw 0x44, dcs72 and 1400 zeros draw 0x84, and the page then gets 0x8C.
    // Codes in sent have the low bit cleared by the modem, so a DCN of 0xFB is listed as 0xFA.
    const Case cases[] = {
        {"three pages get MCF each",
         {{tsi, dcs}, {mps}, {mps}, {eop}, {dcn}},
         {zeros(1800), p1, p2, p3},
         {},
         none,
         0,
         3,
         {0x84, 0x8C, 0x8C, 0x8C},
         "ATA"},
        {"EOP sent three times gets MCF, MCF, RTP; ERROR to adaptive answering",
         {{tsi, dcs}, {eop}, {eop}, {eop}, {dcn}},
         {zeros(1800), p1},
         {{"AT+FAA=1", "\r\nERROR\r\n"}},
         none,
         0,
         1,
         {0x84, 0x8C, 0x8C, 0xCC},
         "AT+FAE=1"},
        {"a failed training gets FTT and the slower DCS trains",
         {{tsi, dcs}, {dcs72}, {eop}, {dcn}},
         {zeros(500), zeros(1400), p1},
         {},
         none,
         0,
         1,
         {0x44, 0x84, 0x8C},
         "AT+FRM=72"},
        {"NO CARRIER after the answer",
         {},
         {},
         {{"ATA", "\r\nNO CARRIER\r\n"}},
         none,
         ModemErrorCode::PhaseB,
         0,
         {},
         "ATA"},
        {"a page carrier that never starts",
         {{tsi, dcs}},
         {zeros(1800)},
         {},
         none,
         ModemErrorCode::PhaseB,
         0,
         {0x84, 0xFA},
         "AT+FRM=96"},
        {"a modem that never answers",
         {},
         {},
         {{"AT", ""}},
         none,
         ModemErrorCode::NoResponse,
         0,
         {},
         "AT"},
        {"manual answering answers at once",
         {{tsi, dcs}, {eop}, {dcn}},
         {zeros(1800), p1},
         {},
         answer_now,
         0,
         1,
         {0x84, 0x8C},
         "ATA"},
        {"a cancel while waiting for a call sends no record",
         {},
         {},
         {},
         cancel_waiting,
         ModemErrorCode::NoCall,
         0,
         {},
         "AT+FCLASS=0"},
        {"a port handed over: no wake-up, answered at once",
         {{tsi, dcs}, {eop}, {dcn}},
         {zeros(1800), p1},
         {},
         handed_over,
         0,
         1,
         {0x84, 0x8C},
         "ATA"},
        {"a cancel during page data keeps what came of the page",
         {{tsi, dcs}, {eop}, {dcn}},
         {zeros(1800), p1},
         {},
         cancel_in_page,
         ModemErrorCode::UserAbort,
         0,
         {0x84},
         "ATZ"},
        {"a data call is handed over", {}, {}, {{"ATA", "\r\nDATA\r\n"}}, none, 0, 0, {}, "ATO"},
    };
    const size_t i = size_t(GetParam());
    const Case& c = cases[i];
    kestro::testkit::Desktop desk(false);
    ScriptedModem::Script sc;
    sc.call_in = true;
    sc.rx_frames = c.frames;
    sc.rx_carriers = c.carriers;
    sc.replies = c.replies;
    // Created before the profiles are written, because its pseudo-terminal path goes into them.
    ScriptedModem modem(sc);
    setup_profiles(modem.path(), 9600, c.action == answer_now ? 0 : 1);
    g_cancel_waiting = c.action == cancel_waiting;
    hand_over_ = c.action == handed_over;
    g_cancel_in_page = c.action == cancel_in_page;
    RxResult r = run_rx_call(desk, 90, [&] {
        // With manual answering nothing picks up the ringing line by itself; this call does, and
        // it can run only once the reception is armed.
        if (c.action == answer_now) DODEDOUALRXGO();
    });
    // notify_proc does not clear this flag itself, and as a global it would carry over into later
    // receptions.
    g_cancel_waiting = false;
    ASSERT_EQ(r.start, 0) << c.name;
    // the modem may still be reading the driver's last command
    auto cmds = modem.commands();
    // Tries for up to 500 * 10 ms = 5 s. commands() returns a copy, so the list has to be fetched
    // again on each round.
    for (int k = 0; k < 500 && std::find(cmds.begin(), cmds.end(), c.command) == cmds.end(); ++k) {
        std::this_thread::sleep_for(10ms);
        cmds = modem.commands();
    }
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), c.command), cmds.end()) << c.name;
    const bool data_call = std::any_of(g_notices.begin(), g_notices.end(),
                                       [](const Notice& n) { return n.code == MN_DATACALL; });
    // A data call is expected only when the script answers ATA with DATA. The count check comes
    // first because at() throws for a missing key.
    EXPECT_EQ(data_call,
              c.replies.count("ATA") && c.replies.at("ATA").find("DATA") != std::string::npos)
        << c.name;
    // These two endings produce no final record, so the checks on g_test_final further down do not
    // apply and the test returns here. The status is compared only for the cancel.
    if (c.action == cancel_waiting || data_call) {
        EXPECT_EQ(g_finals, 0) << "no final record, " << c.name;
        EXPECT_EQ(c1::g_engine.state, 39) << c.name;
        EXPECT_FALSE(fs::exists(home_.c() + "/RX.KSX")) << c.name;
        if (c.action == cancel_waiting) {
            EXPECT_EQ(c1::g_engine.status, c.status) << c.name;
        }
        return;
    }
    ASSERT_EQ(g_finals, 1) << c.name;
    EXPECT_EQ(g_test_final.status, c.status) << "case " << i << " " << c.name;
    EXPECT_EQ(g_test_final.pages_done, c.pages) << c.name;
    if (c.action == answer_now) {
        EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "AT+FAA=1"), cmds.end()) << c.name;
    }
    if (c.action == handed_over) {
        ASSERT_FALSE(cmds.empty());
        // rfind with position 0 tests for a prefix. A handed-over port must skip the wake-up, so
        // the very first command is already the setup string.
        EXPECT_EQ(cmds.front().rfind("ATS0=0", 0), 0u)
            << "starts after the wake-up: " << cmds.front();
    }
    auto sent = modem.frames_sent();
    // the driver's own CSI and DIS come first
    ASSERT_GE(sent.size(), c.sent.empty() ? 0u : 2u) << c.name;
    if (!c.sent.empty()) {
        EXPECT_EQ(sent[0], 0x40) << c.name;
        EXPECT_EQ(sent[1], 0x80) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 2, sent.end()), c.sent) << c.name;
    }
    // The table gives 0 pages for this case, yet the file must hold one: the partial page is kept
    // but not counted as done. All rows that were kept must match the start of the first page.
    if (c.action == cancel_in_page) {
        FaxFileInfo fi{};
        auto got = read_ksx("C:\\RX.KSX", &fi);
        ASSERT_EQ(got.size(), 1u) << "the page cut short is kept";
        EXPECT_FALSE(got[0].empty());
        EXPECT_TRUE(std::equal(got[0].begin(), got[0].end(), rows[0].begin()));
        EXPECT_STREQ(g_test_final.file_name, "C:\\RX.KSX");
        return;
    }
    if (c.pages == 0) return;
    FaxFileInfo fi{};
    auto got = read_ksx("C:\\RX.KSX", &fi);
    ASSERT_EQ(got.size(), size_t(c.pages)) << c.name;
    // Pages arrive in carrier order, so page p of the file must equal test_rows(p, 60) exactly,
    // DLE bytes included.
    for (int p = 0; p < c.pages; ++p)
        EXPECT_TRUE(got[size_t(p)] == rows[size_t(p)]) << c.name << " page " << p;
}

// Gives indices 0 to 10 for the eleven cases. A new case is not run until the end of the range is
// raised.
INSTANTIATE_TEST_SUITE_P(Case, ScriptedReceive, ::testing::Range(0, 11));

} // namespace
