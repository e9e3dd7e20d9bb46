/*
 * Runs whole receive sessions through FAXRXDATA and compares the pages in the resulting file with
 * those sent. The far end is either a simulated line with its own fax terminal or ScriptedModem,
 * which plays fixed answers on a pseudo-terminal. The session runs as a desktop task whose window
 * procedure records notifications in globals; run_rx resets these, starts the far end once the
 * line is armed and returns after the final record or data call has closed the session. Profiles
 * must be stored before a session starts.
 */
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"
#include "ksmodem2.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/vline.h"
#include "fax_pages.h"
#include "user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRxFile = "C:\\RX.KSX";

// Globals carry results from the callbacks to the tests, because the service functions and the
// window procedure are plain functions without a fixture to reach.
ModemFinalRecord g_final;
int g_finals = 0;
WORD g_log = 0;
// Answers each request for a job with -1; these sessions only receive.
int16_t no_job(WORD, ModemJob*) {
    return -1;
}
// Keeps a copy of the final record for the checks. The job record itself is just zeroed, since no
// test reads it.
void make_record(const ModemFinalRecord& in, BYTE* rec) {
    g_final = in;
    std::memset(rec, 0, FAX_JOB_RECORD_SIZE);
}
// Each call gives a new number and leaves it in g_log, so a test can tell whether the final record
// carries the last number handed out.
WORD rx_log() {
    return ++g_log;
}
const ModemJobServices kServices{no_job, make_record, rx_log};

// What the driver's window does once the line is armed (ModemNotify 0 with 9); the test side
// (the far end) starts when g_armed is seen.
std::function<void()> g_on_armed;
bool g_armed = false;
bool g_done = false;
WORD g_cancel_at_page = 0; // RXFAXCANCEL when this page starts

// Session notifications arrive as WM_COMMAND with the kind in wp and its value in lp. WM_USER is
// this test's own message, posted to ask for a cancel.
LRESULT CALLBACK notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER) {
        RXFAXCANCEL(1);
        return 0;
    }
    if (msg != WM_COMMAND) return DefWindowProc(w, msg, wp, lp);
    if (wp == MN_STATUS && lp == MS_WAITCALL) {
        g_armed = true;
        if (g_on_armed) {
            // Moved out and cleared before it is called, so it runs once even if the call leads to
            // another waiting notification.
            auto f = std::move(g_on_armed);
            g_on_armed = nullptr;
            f();
        }
    }
    // The cancel comes from the message loop, as a button's would.
    if (wp == MN_PAGE && g_cancel_at_page && LOWORD(lp) == g_cancel_at_page) {
        // Zero means no cancel is wanted. Clearing it here posts a single cancel even if the same
        // page is reported again.
        g_cancel_at_page = 0;
        PostMessage(w, WM_USER, 0, 0);
    }
    // Counted before the g_done check, so a second final record would still show in g_finals.
    if (wp == MN_FINAL) ++g_finals;
    // Whichever end comes first closes the session and stops the message loop; g_done keeps that
    // from happening twice.
    if ((wp == MN_FINAL || wp == MN_DATACALL) && !g_done) {
        g_done = true;
        RXFAXCLOSEMAIN(0);
        PostQuitMessage(0);
    }
    return 0;
}

class Class2Receive : public ::testing::Test {
  protected:
    void SetUp() override { SetModemJobServices(&kServices); }
    void TearDown() override {
        SetModemJobServices(nullptr);
        // A hook that never ran would otherwise fire in the next test.
        g_on_armed = nullptr;
    }

    // Builds a simulated line with our modem on one side and a fax terminal on the other, then
    // stores profiles that point COM1 at the modem. The default is answer mode 1 after one ring.
    void setup_line(const kestro::vline::LineOptions& o, int answer = 1) {
        line_ = std::make_unique<kestro::vline::Line>(o);
        std::string pty = line_->add_class2_modem();
        ASSERT_FALSE(pty.empty());
        kestro::vline::TerminalOptions t;
        t.ident = "FAR SENDER";
        t.receive_dir = home_.path() + "/far";
        line_->add_terminal(t);
        setup_profiles(pty, answer, 1);
    }

    void setup_profiles(const std::string& pty, int answer, int rings) {
        home_.settings("COM1=" + pty + "\n");
        fs::create_directories(home_.c());
        HardwareProfile hw{};
        // Each profile is read, changed and written back, so fields not named here keep their
        // stored values. Port 1 matches the COM1 entry written above.
        GETHARDWAREPROFILE(&hw);
        hw.Port = 1;
        hw.ModemType = 2;
        SETHARDWAREPROFILE(&hw);
        ReceiveProfile rp{};
        GETRECEIVEPROFILE(&rp);
        rp.Speed = 9600;
        rp.MinSpeed = 2400;
        rp.Answer = int16_t(answer);
        rp.Rings = int16_t(rings);
        rp.FlowControl = 2;
        rp.HoldControl = 0;
        // The modem reports rings in Class 2 (answer modes 1, 3 and 5 do not switch it).
        std::snprintf(rp.InitializeModem, sizeof rp.InitializeModem, "%s", "AT&F+FCLASS=2");
        SETRECEIVEPROFILE(&rp);
    }

    // Arms the line and runs the session until its final record (or data call); each_step runs
    // on the test's side between the steps of the desktop.
    int16_t run_rx(kestro::testkit::Desktop& desk, int max_s, const std::string& send_tiff = {},
                   const std::function<void()>& each_step = {}) {
        // Clears what an earlier session left, since tests and cases share these globals.
        g_done = false;
        g_armed = false;
        g_finals = 0;
        g_final = ModemFinalRecord{};
        // Stays -1 if the task never gets as far as FAXRXDATA, so the caller's check for 0 fails.
        int16_t start = -1;
        bool done = false;
        desk.start_task("receiver", [&] {
            kestro::testkit::register_class("KsC2RxTest", notify_proc);
            HWND w = CreateWindow("KsC2RxTest", "rx", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
            start = FAXRXDATA(w, 0, 5, kRxFile);
            // The loop ends only when a notification posts the quit message. After a failed start
            // none need come, so the loop is skipped.
            if (start == 0) kestro::testkit::message_loop();
            DestroyWindow(w);
            done = true;
        });
        bool sent = send_tiff.empty();
        desk.run_until(
            [&] {
                // Sending before the line is armed would call a receiver that isn't ready. The
                // send is tried again at each step until it returns true; with no file, sent is
                // true from the start.
                if (!sent && g_armed) sent = line_->terminal_send(send_tiff);
                if (each_step) each_step();
                return done;
            },
            uint32_t(max_s) * 1000);
        // Also 0 when the session started but ran out of time, which is why callers look at
        // g_finals and g_final as well.
        return start;
    }

    kestro::test::TempHome home_;
    std::unique_ptr<kestro::vline::Line> line_;
};

// Three pages from the far end land in the KSX file, normal and fine, row for row.
TEST_F(Class2Receive, ReceivesThreePagesIntoTheKsxFile) {
    const bool cases[] = {false, true};
    for (bool fine : cases) {
        kestro::testkit::Desktop desk(false);
        setup_line({});
        std::string tiff = home_.path() + "/send.tif";
        ASSERT_TRUE(kestro::vline::write_test_tiff(tiff, 3, fine, 300));
        // A result of 0 says only that the session started. How the call went is in the final
        // record checked below.
        ASSERT_EQ(run_rx(desk, 150, tiff), 0) << "fine " << fine;
        EXPECT_EQ(g_finals, 1) << "fine " << fine;
        EXPECT_EQ(g_final.status, 0) << "fine " << fine;
        EXPECT_EQ(g_final.pages, 3) << "fine " << fine;
        EXPECT_EQ(g_final.resolution, fine ? 1 : 0) << "fine " << fine;
        EXPECT_EQ(g_final.job, g_log) << "the log number is the one taken at the answer";
        EXPECT_STREQ(g_final.remote_id, "FAR SENDER") << "fine " << fine;
        EXPECT_STREQ(g_final.file_name, kRxFile) << "fine " << fine;
        auto far = line_->wait_terminal(20s);
        EXPECT_EQ(far.status, 0) << far.status_text;
        FaxFileInfo info{};
        auto got = read_ksx(kRxFile, &info);
        auto sent = read_tiff(tiff, nullptr);
        EXPECT_EQ(info.header_flags & 1, fine ? 1 : 0) << "fine " << fine;
        ASSERT_EQ(got.size(), 3u) << "fine " << fine;
        ASSERT_EQ(sent.size(), 3u);
        for (size_t p = 0; p < 3; ++p) {
            // The received page may hold more than was sent, so only the part that matches the
            // sent page's length is compared.
            ASSERT_GE(got[p].size(), sent[p].size()) << "fine " << fine << " page " << p;
            EXPECT_TRUE(std::equal(sent[p].begin(), sent[p].end(), got[p].begin()))
                << "fine " << fine << " page " << p;
        }
        // Ends this line before the next case builds its own; otherwise make_unique would
        // construct the new one while the old still existed.
        line_.reset();
    }
}

// What ends a call on the line gives its code; the pages so far stay in the file.
TEST_F(Class2Receive, LineFaultsGiveTheirCodes) {
    struct Case {
        const char* name;
        kestro::vline::Faults faults;
        int16_t status;
    };
    kestro::vline::Faults early, mid_page;
    early.drop_after_ms = 300;        // before the fax connection: NO CARRIER
    mid_page.drop_mid_page_ms = 1500; // +FHNG while the page comes in, no end of page
    const Case cases[] = {
        {"no carrier", early, ModemErrorCode::NoCarrier},
        {"hang-up report mid-page", mid_page, ModemErrorCode::PhaseD},
    };
    for (const Case& c : cases) {
        kestro::testkit::Desktop desk(false);
        kestro::vline::LineOptions o;
        o.faults = c.faults;
        setup_line(o);
        std::string tiff = home_.path() + "/send.tif";
        ASSERT_TRUE(kestro::vline::write_test_tiff(tiff, 1, false, 300));
        // The start succeeds in both cases, because the fault comes later, during the call. It has
        // to show as the status of a single final record.
        ASSERT_EQ(run_rx(desk, 120, tiff), 0) << c.name;
        EXPECT_EQ(g_finals, 1) << c.name;
        EXPECT_EQ(g_final.status, c.status) << c.name;
        line_.reset();
    }
}

// A cancel while the line waits for a call ends the session without a final record.
TEST_F(Class2Receive, CancelWhileArmedSendsNoFinalRecord) {
    kestro::testkit::Desktop desk(false);
    setup_line({});
    // With no final record, notify_proc never reaches its closing branch. The hook therefore
    // closes the session and posts the quit message itself, after the cancel; without that the
    // task would wait until the time limit.
    g_on_armed = [] {
        RXFAXCANCEL(1);
        RXFAXCLOSEMAIN(0);
        PostQuitMessage(0);
    };
    ASSERT_EQ(run_rx(desk, 30), 0);
    EXPECT_EQ(g_finals, 0);
}

// Page data as a Class 2 modem sends it: T.4 rows and the end-of-page EOLs, most significant
// bit first, DLE doubled, DLE ETX at the end.
std::string modem_page_data(const std::vector<BYTE>& rows, bool* has_dle) {
    // A row of 1728 pixels takes 216 bytes, so 120 rows are 25920 bytes. The coded buffer allows
    // 300 bytes a row and 64 more for the end of the page.
    WORD lines = WORD(rows.size() / 216);
    std::vector<BYTE> coded(size_t(lines) * 300 + 64);
    DWORD r = BITMAPTOT4(rows.data(), coded.data(), 1728, lines, nullptr, nullptr, 0, T4_PAGEEDGE);
    std::string out;
    *has_dle = false;
    // The low word of the result is the number of coded bytes.
    for (WORD i = 0; i < LOWORD(r); ++i) {
        BYTE b = 0;
        // The coder puts the first bit lowest and the modem sends it highest, so every byte is
        // turned round. Escaping has to come afterwards: a coded 0x08 becomes 0x10, which is DLE
        // and must be doubled.
        for (int k = 0; k < 8; ++k)
            if (coded[i] & (1 << k)) b |= BYTE(0x80 >> k);
        if (b == 0x10) out.push_back(char(0x10)), *has_dle = true;
        out.push_back(char(b));
    }
    // The closing pair is added after the loop so that its DLE isn't doubled.
    return out + "\x10\x03";
}

// A Class 2 modem played by the test on a pseudo-terminal: OK to set-up commands, the answer
// reports after ATA, and one page of data after each DC2.
class ScriptedModem {
  public:
    ScriptedModem(std::vector<std::string> pages, bool data_call)
        : pages_(std::move(pages)), data_call_(data_call) {
        char name[256];
        // On failure path_ stays empty and no thread starts; the tests check path() before going
        // on.
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        fcntl(master_, F_SETFL, O_NONBLOCK);
        path_ = name;
        // Started last, when the descriptor and path are set and all members are initialised,
        // including those declared after thread_.
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedModem() {
        stop_ = true;
        // The thread reads and writes master_, so it must have ended before the descriptor is
        // closed.
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    const std::string& path() const { return path_; }
    void ring() {
        // Counted before the text is written, so an ATA prompted by this ring finds it in the
        // count.
        ++rings_;
        say("\r\nRING\r\n");
    }
    int rings() const { return rings_; }
    int rings_at_answer() const { return rings_at_answer_; }
    bool heard(const std::string& c) {
        std::lock_guard lock(mu_);
        return std::find(heard_.begin(), heard_.end(), c) != heard_.end();
    }

  private:
    void say(const std::string& t) { (void)!write(master_, t.data(), t.size()); }
    void command(const std::string& c) {
        {
            std::lock_guard lock(mu_);
            heard_.push_back(c);
        }
        if (c == "ATA") {
            // Fixes the count at the moment of the answer. Until then it is -1, which tells the
            // test to keep ringing.
            rings_at_answer_ = rings_.load();
            if (data_call_) return say("\r\nCONNECT 2400\r\n");
            return say(
                "\r\n+FCON\r\n\r\n+FTSI:\"SCRIPT\"\r\n\r\n+FDCS:1,3,0,2,0,0,0,0\r\n\r\nOK\r\n");
        }
        // CONNECT announces a page, whose data waits for the DC2. When the pages are used up, the
        // same command gets the hang-up report instead, which ends the call.
        if (c == "AT+FDR")
            return say(next_ < pages_.size() ? "\r\nCONNECT\r\n" : "\r\n+FHNG:0\r\n\r\nOK\r\n");
        if (c == "AT+FDIS=?")
            return say("\r\n(0,1),(0-3),(0-4),(0-2),(0),(0),(0),(0-7)\r\n\r\nOK\r\n");
        say("\r\nOK\r\n");
    }
    void run() {
        std::string line;
        while (!stop_) {
            char b[256];
            ssize_t k = read(master_, b, sizeof b);
            if (k <= 0) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            for (ssize_t i = 0; i < k; ++i) {
                // DC2 is a single byte with no carriage return, so it is caught here and not in
                // command(). With no page left it is treated as an ordinary character.
                if (b[i] == 0x12 && next_ < pages_.size()) {
                    say(pages_[next_]);
                    // Moved on before the report is built. With two pages the first is followed by
                    // +FET:1, as 1 < 2, and the second by +FET:2.
                    ++next_;
                    // "+FET:1" goes on with the next page in the same document.
                    say(std::string("\r\n+FPTS:1\r\n\r\n+FET:") +
                        (next_ < pages_.size() ? "1" : "2") + "\r\n\r\nOK\r\n");
                } else if (b[i] == '\r') {
                    command(line);
                    // Line feeds are dropped, so a command ending in CR LF doesn't put one at the
                    // start of the next.
                    line.clear();
                } else if (b[i] != '\n') {
                    line.push_back(b[i]);
                }
            }
        }
    }
    std::vector<std::string> pages_;
    bool data_call_;
    // Used by the modem thread alone, so it needs no lock.
    size_t next_ = 0;
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // These cross threads: the test counts rings that the modem thread reads, and the modem thread
    // sets the count at the answer that the test reads.
    std::atomic<int> rings_{0}, rings_at_answer_{-1};
    std::mutex mu_;
    std::vector<std::string> heard_;
};

// Ring counting, answering at once, the page data path and a data call, against a modem that
// keeps to the script.
TEST_F(Class2Receive, RingsAnswerPagesAndDataCalls) {
    struct Case {
        const char* name;
        int answer, rings;
        bool answer_now, data_call;
        int pages;
        int rings_at_answer; // rings the modem had sent when ATA came
    };
    // The second case sends no ring at all: the hook answers as soon as the line is armed, so the
    // count at ATA is 0. The third has no pages, as the call is passed on before any fax data.
    const Case cases[] = {
        {"two rings before the answer", 1, 2, false, false, 2, 2},
        {"answer mode 0 answers only when told", 0, 2, true, false, 1, 0},
        {"a data call is handed over", 1, 1, false, true, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<BYTE>> rows;
        std::vector<std::string> data;
        bool has_dle = false;
        for (int p = 0; p < c.pages; ++p) {
            rows.push_back(make_page(p, 120));
            bool d = false;
            data.push_back(modem_page_data(rows.back(), &d));
            has_dle = has_dle || d;
        }
        if (c.pages > 0) {
            // Without a doubled DLE in the data, the removal of escapes would not be put to the
            // test.
            ASSERT_TRUE(has_dle) << "the page data should hold a doubled DLE";
        }
        // Declared before the desktop, so it is destroyed after it and the modem outlives the
        // session using its port.
        ScriptedModem modem(data, c.data_call);
        ASSERT_FALSE(modem.path().empty());
        kestro::testkit::Desktop desk(false);
        setup_profiles(modem.path(), c.answer, c.rings);
        // An empty function makes notify_proc skip the hook; those cases are answered by ringing.
        g_on_armed = c.answer_now ? [] { DODEDOUALRXGO(); } : std::function<void()>{};
        auto last_ring = std::chrono::steady_clock::now();
        auto ring = [&] {
            // Rings only while the line is armed and unanswered, at least 400 ms apart, so that
            // each is seen separately and none is counted after the ATA.
            if (!g_armed || c.answer_now || modem.rings_at_answer() >= 0) return;
            if (std::chrono::steady_clock::now() - last_ring < 400ms) return;
            last_ring = std::chrono::steady_clock::now();
            modem.ring();
        };
        ASSERT_EQ(run_rx(desk, 60, {}, ring), 0) << c.name;
        EXPECT_EQ(modem.rings_at_answer(), c.rings_at_answer) << c.name;
        // The modem is asked for its capabilities except in answer mode 0.
        EXPECT_EQ(modem.heard("AT+FDIS=?"), c.answer != 0) << c.name;
        if (c.data_call) {
            // The handover is what closed this session, through MN_DATACALL, so there is no final
            // record and no file to compare.
            EXPECT_EQ(g_finals, 0) << c.name;
            continue;
        }
        EXPECT_EQ(g_finals, 1) << c.name;
        EXPECT_EQ(g_final.status, 0) << c.name;
        EXPECT_EQ(g_final.pages, c.pages) << c.name;
        EXPECT_STREQ(g_final.remote_id, "SCRIPT") << c.name;
        FaxFileInfo info{};
        auto got = read_ksx(kRxFile, &info);
        ASSERT_EQ(got.size(), size_t(c.pages)) << c.name;
        for (size_t p = 0; p < got.size(); ++p) {
            ASSERT_GE(got[p].size(), rows[p].size()) << c.name << " page " << p;
            EXPECT_TRUE(std::equal(rows[p].begin(), rows[p].end(), got[p].begin()))
                << c.name << " page " << p;
        }
    }
}

// A cancel during the second page ends the call as a user abort; the first page stays in the
// file with its header.
TEST_F(Class2Receive, CancelMidCallKeepsThePagesReceived) {
    std::vector<std::vector<BYTE>> rows = {make_page(0, 120), make_page(1, 120)};
    bool dle = false;
    ScriptedModem modem({modem_page_data(rows[0], &dle), modem_page_data(rows[1], &dle)}, false);
    ASSERT_FALSE(modem.path().empty());
    kestro::testkit::Desktop desk(false);
    setup_profiles(modem.path(), 1, 1);
    // The cancel is posted when page 2 is announced, so page 1 is complete by then and is the only
    // one counted.
    g_cancel_at_page = 2;
    bool rang = false;
    auto ring = [&] {
        // The profile asks for one ring, so a single one is enough; rang keeps later steps from
        // sending more.
        if (g_armed && !rang) rang = true, modem.ring();
    };
    ASSERT_EQ(run_rx(desk, 60, {}, ring), 0);
    // Clears the request in case page 2 was never announced, or it would cancel a later session.
    g_cancel_at_page = 0;
    EXPECT_EQ(g_finals, 1);
    EXPECT_EQ(g_final.status, ModemErrorCode::UserAbort);
    EXPECT_EQ(g_final.pages, 1);
    EXPECT_STREQ(g_final.file_name, kRxFile);
    FaxFileInfo info{};
    auto got = read_ksx(kRxFile, &info);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_GE(got[0].size(), rows[0].size());
    EXPECT_TRUE(std::equal(rows[0].begin(), rows[0].end(), got[0].begin()));
}

} // namespace
