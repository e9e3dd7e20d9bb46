#include "bad_dials.h"
#include "call_profiles.h"
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"
#include "ksmodem2.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/vline.h"
#include "fax_pages.h"
#include "user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Page = std::vector<BYTE>;

bool g_final_seen = false;
WORD g_cancel_at_status = 0; // TXFAXCANCEL when this ModemStatusCode is sent
std::vector<std::string> g_texts;

LRESULT CALLBACK notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND) {
        if (wp == MN_TEXT && lp) g_texts.emplace_back(reinterpret_cast<const char*>(lp));
        if (wp == MN_STATUS && g_cancel_at_status && LPARAM(g_cancel_at_status) == lp) {
            g_cancel_at_status = 0;
            TXFAXCANCEL(0);
        }
        if (wp == MN_FINAL && !g_final_seen) {
            g_final_seen = true;
            TXFAXCLOSEMAIN(0);
            PostQuitMessage(0);
        }
        return 0;
    }
    return DefWindowProc(w, msg, wp, lp);
}

// One transmit call run from a task's message loop, as the transmit program runs it.
int16_t run_tx_call(kestro::testkit::Desktop& desk, int max_s) {
    g_final_seen = false;
    g_texts.clear();
    int16_t start = -1;
    bool done = false;
    desk.start_task("sender", [&] {
        kestro::testkit::register_class("KsC2TxTest", notify_proc);
        HWND w = CreateWindow("KsC2TxTest", "tx", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
        start = FAXTXDATA(w, 7);
        if (start == 0) kestro::testkit::message_loop();
        DestroyWindow(w);
        done = true;
    });
    desk.run_until([&] { return done; }, uint32_t(max_s) * 1000);
    return start;
}

class Class2Call : public ::testing::Test {
  protected:
    void SetUp() override {
        SetModemJobServices(&kTestJobServices);
        g_test_final = ModemFinalRecord{};
    }
    void TearDown() override { SetModemJobServices(nullptr); }

    void setup_line(const kestro::vline::LineOptions& o, int speed) {
        line_ = std::make_unique<kestro::vline::Line>(o);
        std::string pty = line_->add_class2_modem();
        ASSERT_FALSE(pty.empty());
        rx_dir_ = home_.path() + "/far";
        fs::create_directories(rx_dir_);
        kestro::vline::TerminalOptions t;
        t.ident = "FAR END";
        t.receive_dir = rx_dir_;
        line_->add_terminal(t);
        call_profiles::use_port(home_, pty, 2);
        call_profiles::set_transmit(speed, 2, "AT&F"); // XON/XOFF: the modem holds a fast sender
        call_profiles::set_station("KESTRO \"2\"", true);
    }

    // The received file holds the pages, each after the four white rows the driver puts first.
    static void expect_pages(const std::string& file, const std::vector<Page>& pages,
                             const std::string& what) {
        auto got = read_tiff(file, nullptr);
        ASSERT_EQ(got.size(), pages.size()) << what;
        const size_t lead = 4 * 216;
        for (size_t p = 0; p < pages.size(); ++p) {
            ASSERT_GE(got[p].size(), pages[p].size() + lead) << what << " page " << p;
            EXPECT_TRUE(std::equal(pages[p].begin(), pages[p].end(), got[p].begin() + lead))
                << what << " page " << p;
        }
    }

    kestro::test::TempHome home_;
    std::unique_ptr<kestro::vline::Line> line_;
    std::string rx_dir_;
};

// A number or a station dial part that is not a dial string is refused before the port opens:
// the modem sees nothing, least of all a dial command.
TEST_F(Class2Call, CommandTextIsNeverDialled) {
    kestro::testkit::Desktop desk(false);
    bad_dials::SilentModem modem;
    ASSERT_FALSE(modem.path().empty());
    call_profiles::use_port(home_, modem.path(), 2);
    for (const bad_dials::BadDial& c : bad_dials::kCases) {
        bad_dials::set_dial_parts(c);
        call_profiles::set_job(c.number, c.control, "C:\\DOC.KSX", 1);
        EXPECT_EQ(run_tx_call(desk, 10), ModemErrorCode::BadNumber) << c.what;
        EXPECT_EQ(modem.transcript(), "") << c.what;
    }
}

// Three pages reach the far end intact, normal and fine; with a cover file, the job's pages
// (not the pages of the file open at the time) decide which page is the last.
TEST_F(Class2Call, SendsThreePagesIntact) {
    struct Case {
        int speed;
        bool fine;
        bool cover; // page 1 from a separate cover file, pages 2 and 3 from the document
        int expect_speed;
    };
    const Case cases[] = {{9600, false, false, 9600}, {14400, true, true, 9600}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        kestro::testkit::Desktop desk(false);
        setup_line({}, c.speed);
        std::vector<Page> pages;
        for (int p = 0; p < 3; ++p)
            pages.push_back(make_page(p, 250));
        WORD control = WORD(c.fine ? 0x800 : 0);
        if (c.cover) {
            ASSERT_TRUE(write_ksx("C:\\COVER.KSX", {pages[0]}, c.fine));
            ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {pages[1], pages[2]}, c.fine));
            call_profiles::set_job("555-1234", WORD(control | 0x1), "C:\\DOC.KSX", 2);
            std::snprintf(g_test_job.cover, sizeof g_test_job.cover, "%s", "C:\\COVER.KSX");
        } else {
            ASSERT_TRUE(write_ksx("C:\\DOC.KSX", pages, c.fine));
            call_profiles::set_job("555-1234", control, "C:\\DOC.KSX", 3);
        }
        ASSERT_EQ(run_tx_call(desk, 150), 0) << "case " << i;
        EXPECT_TRUE(g_final_seen) << "case " << i;
        EXPECT_EQ(g_test_final.status, 0) << "case " << i;
        EXPECT_EQ(g_test_final.pages_done, 3) << "case " << i;
        EXPECT_EQ(g_test_final.speed, c.expect_speed) << "case " << i;
        EXPECT_EQ(g_test_final.resolution, c.fine ? 1 : 0) << "case " << i;
        EXPECT_STREQ(g_test_final.remote_id, "FAR END") << "case " << i;
        auto far = line_->wait_terminal(10s);
        EXPECT_EQ(far.status, 0) << "case " << i << " " << far.status_text;
        EXPECT_EQ(far.pages, 3) << "case " << i;
        EXPECT_EQ(far.remote_ident, "KESTRO 2") << "quotes are stripped, case " << i;
        expect_pages(far.file, pages, "case " + std::to_string(i));
        line_.reset();
    }
}

// Fine pages longer than the modem's buffer: the far end decodes every row of every page.
TEST_F(Class2Call, LargeFinePagesKeepEveryRow) {
    kestro::testkit::Desktop desk(false);
    setup_line({}, 9600);
    std::vector<Page> pages = {make_page(0, 700), make_page(1, 700)};
    ASSERT_TRUE(write_ksx("C:\\DOC.KSX", pages, true));
    call_profiles::set_job("555-1234", 0x800, "C:\\DOC.KSX", 2);
    ASSERT_EQ(run_tx_call(desk, 150), 0);
    EXPECT_EQ(g_test_final.status, 0);
    EXPECT_EQ(g_test_final.pages_done, 2);
    auto far = line_->wait_terminal(10s);
    EXPECT_EQ(far.status, 0) << far.status_text;
    expect_pages(far.file, pages, "large fine");
}

// Line faults: what the modem reports ends the call with its code, through the hang-up states.
TEST_F(Class2Call, LineFaultsGiveTheirCodes) {
    struct Case {
        const char* name;
        kestro::vline::Faults faults;
        int16_t status;
    };
    kestro::vline::Faults busy, no_dialtone, no_answer, drop;
    busy.dial = kestro::vline::Dial::busy;
    no_dialtone.dial = kestro::vline::Dial::no_dialtone;
    no_answer.dial = kestro::vline::Dial::no_answer;
    drop.drop_after_ms = 6000; // during the negotiation: +FHNG
    const Case cases[] = {
        {"busy", busy, ModemErrorCode::Busy},
        {"no dial tone", no_dialtone, ModemErrorCode::NoDialTone},
        {"no answer", no_answer, ModemErrorCode::NoAnswer},
        {"hang-up report in the negotiation", drop, ModemErrorCode::PhaseB},
    };
    for (const Case& c : cases) {
        kestro::testkit::Desktop desk(false);
        kestro::vline::LineOptions o;
        o.faults = c.faults;
        o.no_answer_ms = 3000;
        setup_line(o, 9600);
        ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {make_page(0, 100)}, false));
        call_profiles::set_job("555-1234", 0, "C:\\DOC.KSX", 1);
        ASSERT_EQ(run_tx_call(desk, 60), 0) << c.name;
        EXPECT_TRUE(g_final_seen) << c.name;
        EXPECT_EQ(g_test_final.status, c.status) << c.name;
        EXPECT_EQ(g_test_final.pages_done, 0) << c.name;
        line_.reset();
    }
}

// A cancel before dialling resets the modem without a hang-up; one while waiting for the far
// end writes DLE ETX and goes through the hang-up states. Both end as user aborts.
TEST_F(Class2Call, CancelEndsTheCallAsUserAbort) {
    const WORD cases[] = {MS_INIT, MS_WAITANSWER};
    for (WORD at : cases) {
        kestro::testkit::Desktop desk(false);
        setup_line({}, 9600);
        ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {make_page(0, 100)}, false));
        call_profiles::set_job("555-1234", 0, "C:\\DOC.KSX", 1);
        g_cancel_at_status = at;
        ASSERT_EQ(run_tx_call(desk, 60), 0) << "status " << at;
        EXPECT_TRUE(g_final_seen) << "status " << at;
        EXPECT_EQ(g_test_final.status, ModemErrorCode::UserAbort) << "status " << at;
        EXPECT_EQ(g_test_final.pages_done, 0) << "status " << at;
        line_.reset();
    }
    g_cancel_at_status = 0;
}

} // namespace
