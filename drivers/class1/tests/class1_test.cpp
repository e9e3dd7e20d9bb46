#include "bad_dials.h"
#include "call_profiles.h"
#include "class1.h"
#include "kernel.h"
#include "kscore.h"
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
#include <tiffio.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Notice {
    WPARAM code;
    LPARAM value;
    std::string text;
};
std::vector<Notice> g_notices;
bool g_final_seen = false;
std::chrono::steady_clock::time_point g_final_at; // when the final record came
int g_final_repeats = 0;
bool g_cancel_on_progress = false;

LRESULT CALLBACK notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND) {
        Notice n{wp, lp, {}};
        if ((wp == MN_TEXT || wp == MN_REMOTEID || (wp == MN_STATUS && (lp >> 16))) && lp)
            n.text = reinterpret_cast<const char*>(lp);
        if (wp == MN_PROGRESS && g_cancel_on_progress) {
            g_cancel_on_progress = false;
            TXFAXCANCEL(0);
        }
        if (wp == MN_FINAL) {
            ++g_final_repeats;
            if (!g_final_seen) {
                g_final_seen = true;
                g_final_at = std::chrono::steady_clock::now();
                TXFAXCLOSEMAIN(0);
                PostQuitMessage(0);
            }
        }
        g_notices.push_back(std::move(n));
        return 0;
    }
    return DefWindowProc(w, msg, wp, lp);
}

struct CallResult {
    int16_t start = 0;
    double wall_s = 0, cpu_s = 0;
};

// One transmit call run from a task's message loop, as the transmit program runs it.
CallResult run_tx_call(kestro::testkit::Desktop& desk, int max_s) {
    CallResult res;
    g_notices.clear();
    g_final_seen = false;
    g_final_repeats = 0;
    bool done = false;
    desk.start_task("sender", [&] {
        kestro::testkit::register_class("KsTxTest", notify_proc);
        HWND w = CreateWindow("KsTxTest", "tx", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
        auto t0 = std::chrono::steady_clock::now();
        clock_t c0 = clock();
        res.start = FAXTXDATA(w, 7);
        if (res.start == 0) kestro::testkit::message_loop();
        res.cpu_s = double(clock() - c0) / CLOCKS_PER_SEC;
        res.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        DestroyWindow(w);
        done = true;
    });
    desk.run_until([&] { return done; }, uint32_t(max_s) * 1000);
    return res;
}

class Class1Call : public ::testing::Test {
  protected:
    void SetUp() override {
        SetModemJobServices(&kTestJobServices);
        g_test_final = ModemFinalRecord{};
    }
    void TearDown() override { SetModemJobServices(ksmodem::SuiteJobServices()); }

    void setup_line(const kestro::vline::LineOptions& o, int speed) {
        line_ = std::make_unique<kestro::vline::Line>(o);
        pty_ = line_->add_class1_modem();
        ASSERT_FALSE(pty_.empty());
        rx_dir_ = home_.path() + "/far";
        fs::create_directories(rx_dir_);
        kestro::vline::TerminalOptions t;
        t.ident = "FAR END";
        t.receive_dir = rx_dir_;
        line_->add_terminal(t);
        setup_profiles(pty_, speed);
    }

    void setup_profiles(const std::string& pty, int speed) {
        call_profiles::use_port(home_, pty, 1);
        call_profiles::set_transmit(speed, 3, "ATE0");
        call_profiles::set_station("KESTRO 1", true);
    }

    void set_job(const char* phone, const char* doc, int pages, WORD control) {
        call_profiles::set_job(phone, control, doc, pages);
    }

    kestro::test::TempHome home_;
    std::unique_ptr<kestro::vline::Line> line_;
    std::string pty_, rx_dir_;
};

// One call per case, so that the calls run side by side.
class SendCall : public Class1Call, public ::testing::WithParamInterface<int> {};
class LineFault : public Class1Call, public ::testing::WithParamInterface<int> {};
class ModemAnswer : public Class1Call, public ::testing::WithParamInterface<int> {};
class Negotiation : public Class1Call, public ::testing::WithParamInterface<int> {};
class DialOptions : public Class1Call, public ::testing::WithParamInterface<int> {};

// The driver sends a three-page document to the far-end terminal, which receives every page
// intact, at the speeds the far end trains at and in both resolutions.
TEST_P(SendCall, SendsThreePagesIntact) {
    struct Case {
        int speed;
        bool fine;
        int expect_speed;
    };
    const Case cases[] = {{9600, false, 9600}, {14400, true, 14400}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (int(i) != GetParam()) continue;
        const Case& c = cases[i];
        kestro::testkit::Desktop desk(false);
        setup_line({}, c.speed);
        std::vector<std::vector<BYTE>> pages;
        for (int p = 0; p < 3; ++p)
            pages.push_back(make_page(p, c.fine ? 700 : 350));
        ASSERT_TRUE(write_ksx("C:\\DOC.KSX", pages, c.fine));
        set_job("555-1234", "C:\\DOC.KSX", 3, WORD(c.fine ? 0x800 : 0));
        auto watch = std::make_unique<HangUpWatch>(*line_);
        CallResult r = run_tx_call(desk, 150);
        ASSERT_EQ(r.start, 0) << "case " << i;
        EXPECT_TRUE(g_final_seen) << "case " << i;
        // The answer to the closing DCN is in: the modem is released and reset at once.
        const double after_hang_up = watch->seconds_until(g_final_at);
        EXPECT_GE(after_hang_up, 0) << "case " << i;
        EXPECT_LT(after_hang_up, 3.0) << "case " << i;
        watch.reset();
        EXPECT_EQ(g_test_final.status, 0) << "case " << i;
        EXPECT_EQ(g_test_final.pages_done, 3) << "case " << i;
        EXPECT_EQ(g_test_final.speed, c.expect_speed) << "case " << i;
        EXPECT_EQ(g_test_final.resolution, c.fine ? 1 : 0) << "case " << i;
        EXPECT_STREQ(g_test_final.remote_id, "FAR END") << "case " << i;
        auto far = line_->wait_terminal(10s);
        EXPECT_EQ(far.status, 0) << "case " << i << " " << far.status_text;
        EXPECT_EQ(far.pages, 3) << "case " << i;
        EXPECT_EQ(far.remote_ident, "KESTRO 1") << "case " << i;
        auto got = read_tiff(far.file, nullptr);
        ASSERT_EQ(got.size(), 3u) << "case " << i;
        // each page arrives after the four white rows that lead it
        const size_t lead = 4 * 216;
        for (int p = 0; p < 3; ++p) {
            ASSERT_GE(got[p].size(), pages[p].size() + lead) << "case " << i << " page " << p;
            EXPECT_TRUE(
                std::all_of(got[p].begin(), got[p].begin() + lead, [](BYTE b) { return b == 0; }));
            EXPECT_TRUE(std::equal(pages[p].begin(), pages[p].end(), got[p].begin() + lead))
                << "case " << i << " page " << p;
            EXPECT_TRUE(std::all_of(got[p].begin() + lead + pages[p].size(), got[p].end(),
                                    [](BYTE b) { return b == 0; }))
                << "only white rows may follow the page, case " << i;
        }
        // line-rate minimum: the coded bytes the driver wrote at the negotiated speed
        double line_min = 8.0 * double(c1::g_line_bytes) / c.expect_speed;
        printf("call %d bit/s %s: %zu page bytes, line minimum %.2f s, wall %.2f s (ratio %.2f), "
               "driver cpu %.2f s\n",
               c.expect_speed, c.fine ? "fine" : "normal", c1::g_line_bytes, line_min, r.wall_s,
               r.wall_s / line_min, r.cpu_s);
        line_.reset();
    }
}

// Faults on the line end the call with their code, a final record, and the port closed.
TEST_P(LineFault, LineFaultsGiveTheirCodes) {
    using kestro::vline::Dial;
    struct Case {
        const char* name;
        kestro::vline::Faults faults;
        int16_t status;
        int pages = 1, pages_done = 0;
        double final_within_s = 0; // the final record this soon after the hang-up (0: unchecked)
    };
    auto f = [](auto set) {
        kestro::vline::Faults x;
        set(x);
        return x;
    };
    const Case cases[] = {
        {"busy", f([](auto& x) { x.dial = Dial::busy; }), ModemErrorCode::Busy},
        {"no answer", f([](auto& x) { x.dial = Dial::no_answer; }), ModemErrorCode::NoAnswer},
        {"no dial tone", f([](auto& x) { x.dial = Dial::no_dialtone; }),
         ModemErrorCode::NoDialTone},
        {"error to set-up", f([](auto& x) { x.error_on = "AT+FCLASS=1"; }),
         ModemErrorCode::ModemError},
        // The TCF does not go out: phase B fails.
        {"line dropped in training", f([](auto& x) { x.drop_mid_page_ms = 1000; }),
         ModemErrorCode::PhaseB},
        // The modem's NO CARRIER during page data ends the call at once.
        {"far end hangs up during page 2", f([](auto& x) {
             x.drop_mid_page_ms = 1000;
             x.drop_in_carrier = 3; // training, page 1, page 2
         }),
         ModemErrorCode::PhaseC, 2, 1, 10.0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (int(i) != GetParam()) continue;
        const Case& c = cases[i];
        kestro::testkit::Desktop desk(false);
        kestro::vline::LineOptions o;
        o.faults = c.faults;
        o.no_answer_ms = 2000;
        setup_line(o, 9600);
        std::vector<std::vector<BYTE>> pages;
        for (int p = 0; p < c.pages; ++p)
            pages.push_back(make_page(p, 1200));
        ASSERT_TRUE(write_ksx("C:\\DOC.KSX", pages, false));
        set_job("5551234", "C:\\DOC.KSX", c.pages, 0);
        auto watch = std::make_unique<HangUpWatch>(*line_);
        CallResult r = run_tx_call(desk, 90);
        ASSERT_EQ(r.start, 0) << c.name;
        EXPECT_TRUE(g_final_seen) << c.name;
        EXPECT_EQ(g_test_final.status, c.status) << c.name;
        EXPECT_EQ(g_test_final.pages_done, c.pages_done) << c.name;
        if (c.final_within_s) {
            const double s = watch->seconds_until(g_final_at);
            printf("%s: final record %.2f s after the hang-up\n", c.name, s);
            EXPECT_GE(s, 0) << c.name;
            EXPECT_LT(s, c.final_within_s) << c.name;
        }
        EXPECT_EQ(c1::g_engine.state, 41) << c.name;
        EXPECT_EQ(g_session.port_id, -1) << "port closed, " << c.name;
        watch.reset(); // before the line it watches
        line_.reset();
    }
}

// Numbers with command text are refused before the port is touched.
TEST_F(Class1Call, NumberWithCommandTextIsRefused) {
    for (const char* bad : {"555;H", "555ATZ", "5551234\rATH"}) {
        set_job(bad, "C:\\DOC.KSX", 1, 0);
        EXPECT_EQ(int16_t(FAXTXDATA(0, 7)), ModemErrorCode::BadNumber) << bad;
        EXPECT_EQ(g_session.port_id, -1) << bad;
    }
}

// Answers of a scripted modem to the set-up and dial commands end the call with their codes.
TEST_P(ModemAnswer, ModemAnswersGiveTheirCodes) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> replies;
        int16_t status;
    };
    const Case cases[] = {
        {"ERROR to AT+FCLASS=1", {{"AT+FCLASS=1", "\r\nERROR\r\n"}}, ModemErrorCode::ModemError},
        {"NO DIALTONE to the registers",
         {{"ATS0", "\r\nNO DIALTONE\r\n"}},
         ModemErrorCode::NoDialTone},
        {"NO CARRIER to the options", {{"ATE0", "\r\nNO CARRIER\r\n"}}, ModemErrorCode::NoCarrier},
        {"BUSY", {{"ATD", "\r\nBUSY\r\n"}}, ModemErrorCode::Busy},
        {"hang-up report while dialling", {{"ATD", "\r\n+FHNG:1\r\n"}}, ModemErrorCode::Busy},
        {"NO CARRIER after dialling", {{"ATD", "\r\nNO CARRIER\r\n"}}, ModemErrorCode::NoAnswer},
        {"NO DIALTONE after dialling",
         {{"ATD", "\r\nNO DIALTONE\r\n"}},
         ModemErrorCode::NoDialTone},
        {"a modem that never answers", {{"AT", ""}}, ModemErrorCode::NoResponse},
        // DCS cannot be sent: phase B fails at once instead of waiting for an answer.
        {"ERROR to every frame transmission",
         {{"AT+FTH=3", "\r\nERROR\r\n"}},
         ModemErrorCode::PhaseB},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (int(i) != GetParam()) continue;
        const Case& c = cases[i];
        kestro::testkit::Desktop desk(false);
        ScriptedModem::Script sc;
        sc.replies = c.replies;
        ScriptedModem modem(sc);
        setup_profiles(modem.path(), 9600);
        ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {make_page(0, 50)}, false));
        set_job("5551234", "C:\\DOC.KSX", 1, 0);
        CallResult r = run_tx_call(desk, 60);
        ASSERT_EQ(r.start, 0) << c.name;
        EXPECT_TRUE(g_final_seen) << c.name;
        EXPECT_EQ(g_test_final.status, c.status) << "case " << i << " " << c.name;
        EXPECT_EQ(g_session.port_id, -1) << c.name;
    }
}

// Negotiation against a scripted far end: training fall-back, rejected pages, a page carrier
// that does not start.
TEST_P(Negotiation, NegotiationOutcomes) {
    struct Case {
        const char* name;
        std::string modulations;
        std::vector<uint8_t> tcf, pages;
        int ftm_error_from;
        int doc_pages;
        int16_t status;
        int pages_done;
        int speed;
        const char* carrier; // a page carrier command that must have been asked for
    };
    const Case cases[] = {
        {"two pages, MCF each", "24,48,72,96", {0x84}, {0x8C, 0x8C}, 0, 2, 0, 2, 9600, "AT+FTM=96"},
        {"FTT falls back to 7200",
         "24,48,72,96",
         {0x44, 0x84},
         {0x8C},
         0,
         1,
         0,
         1,
         7200,
         "AT+FTM=72"},
        {"FTT at 2400 has no lower speed",
         "0,24",
         {0x44, 0x44, 0x44},
         {},
         0,
         1,
         ModemErrorCode::NoCarrier,
         0,
         9600, // no page went out: the record keeps the configured speed
         "AT+FTM=24"},
        {"RTN: the page is not counted",
         "24,48,72,96",
         {0x84},
         {0x4C},
         0,
         1,
         ModemErrorCode::FaxError,
         0,
         9600,
         "AT+FTM=96"},
        {"RTN after MPS, retrain, MCF",
         "24,48,72,96",
         {0x84, 0x84},
         {0x4C, 0x8C},
         0,
         2,
         ModemErrorCode::FaxError,
         1,
         9600,
         "AT+FTM=96"},
        {"page carrier does not start",
         "24,48,72,96",
         {0x84},
         {},
         2,
         1,
         ModemErrorCode::NoCarrier,
         0,
         9600,
         "AT+FTM=96"},
        // The training carrier does not start: no TCF went out, phase B fails.
        {"training carrier does not start",
         "24,48,72,96",
         {0x84},
         {},
         1,
         1,
         ModemErrorCode::PhaseB,
         0,
         9600,
         "AT+FTM=96"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (int(i) != GetParam()) continue;
        const Case& c = cases[i];
        kestro::testkit::Desktop desk(false);
        ScriptedModem::Script sc;
        sc.modulations = c.modulations;
        sc.tcf_replies = c.tcf;
        sc.page_replies = c.pages;
        sc.ftm_error_from = c.ftm_error_from;
        ScriptedModem modem(sc);
        setup_profiles(modem.path(), 9600);
        std::vector<std::vector<BYTE>> pages;
        for (int p = 0; p < c.doc_pages; ++p)
            pages.push_back(make_page(p, 40));
        ASSERT_TRUE(write_ksx("C:\\DOC.KSX", pages, false));
        set_job("5551234", "C:\\DOC.KSX", c.doc_pages, 0);
        CallResult r = run_tx_call(desk, 90);
        ASSERT_EQ(r.start, 0) << c.name;
        EXPECT_TRUE(g_final_seen) << c.name;
        EXPECT_EQ(g_test_final.status, c.status) << "case " << i << " " << c.name;
        EXPECT_EQ(g_test_final.pages_done, c.pages_done) << "case " << i << " " << c.name;
        EXPECT_EQ(g_test_final.speed, c.speed) << "case " << i << " " << c.name;
        auto cmds = modem.commands();
        if (getenv("C1_DEBUG"))
            for (auto& x : cmds)
                printf("  cmd %s\n", x.c_str());
        EXPECT_NE(std::find(cmds.begin(), cmds.end(), c.carrier), cmds.end()) << c.name;
        EXPECT_EQ(modem.frames_sent().back(), 0xFA) << "the call ends with DCN, " << c.name;
    }
}

// The post-page command cannot be sent (ERROR to every AT+FTH=3 after the DCS): phase D
// fails at once, and no answer is waited for to a command that did not go out.
TEST_F(Class1Call, PostPageCommandThatCannotBeSentFailsPhaseD) {
    kestro::testkit::Desktop desk(false);
    ScriptedModem::Script sc;
    sc.fth_error_from = 2;
    ScriptedModem modem(sc);
    setup_profiles(modem.path(), 9600);
    ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {make_page(0, 40)}, false));
    set_job("5551234", "C:\\DOC.KSX", 1, 0);
    CallResult r = run_tx_call(desk, 90);
    ASSERT_EQ(r.start, 0);
    EXPECT_TRUE(g_final_seen);
    EXPECT_EQ(g_test_final.status, ModemErrorCode::PhaseD);
    EXPECT_EQ(g_test_final.pages_done, 0);
    const auto cmds = modem.commands();
    const auto page = std::find(cmds.rbegin(), cmds.rend(), "AT+FTM=96"); // the page carrier
    ASSERT_NE(page, cmds.rend());
    EXPECT_EQ(std::count(cmds.rbegin(), page, "AT+FRH=3"), 0) << "no answer to a command not sent";
}

INSTANTIATE_TEST_SUITE_P(Case, SendCall, ::testing::Range(0, 2));
INSTANTIATE_TEST_SUITE_P(Case, LineFault, ::testing::Range(0, 6));
INSTANTIATE_TEST_SUITE_P(Case, ModemAnswer, ::testing::Range(0, 9));
INSTANTIATE_TEST_SUITE_P(Case, Negotiation, ::testing::Range(0, 7));
INSTANTIATE_TEST_SUITE_P(Case, DialOptions, ::testing::Range(0, 3));

// The dial command follows the job's options and the transmit profile; the blanks, dashes,
// dots and slashes people write between digits are not dialled.
TEST_P(DialOptions, DialCommandsFollowTheJob) {
    struct Case {
        const char* name;
        const char* number;
        WORD control;     // job CONTROL
        int16_t tx_flags; // TransmitProfile Control
        std::vector<std::string> dialled;
    };
    const Case cases[] = {
        {"outside line", "5551234", 0x10, 0, {"ATDT9W5551234"}},
        {"pulse dialling", "5551234", 0, 0x8, {"ATDP5551234"}},
        {"written with dots and slashes", "555.12/34", 0, 0, {"ATDT5551234"}},
    };
    const Case& c = cases[GetParam()];
    kestro::testkit::Desktop desk(false);
    ScriptedModem modem({});
    setup_profiles(modem.path(), 9600);
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    std::snprintf(st.OutSideLine, sizeof st.OutSideLine, "%s", "9W");
    SETSTATIONPROFILE(&st);
    TransmitProfile tp{};
    GETTRANSMITPROFILE(&tp);
    tp.Control = c.tx_flags;
    SETTRANSMITPROFILE(&tp);
    ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {make_page(0, 40)}, false));
    set_job(c.number, "C:\\DOC.KSX", 1, c.control);
    CallResult r = run_tx_call(desk, 60);
    ASSERT_EQ(r.start, 0) << c.name;
    std::vector<std::string> dialled;
    for (const std::string& cmd : modem.commands())
        if (cmd.rfind("ATD", 0) == 0) dialled.push_back(cmd);
    EXPECT_EQ(dialled, c.dialled) << c.name;
}

// A number or a station dial part that is not a dial string is refused before the port opens:
// the modem sees nothing, least of all a dial command.
TEST_F(Class1Call, CommandTextIsNeverDialled) {
    kestro::testkit::Desktop desk(false);
    bad_dials::SilentModem modem;
    ASSERT_FALSE(modem.path().empty());
    setup_profiles(modem.path(), 9600);
    ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {make_page(0, 40)}, false));
    for (const bad_dials::BadDial& c : bad_dials::kCases) {
        bad_dials::set_dial_parts(c);
        set_job(c.number, "C:\\DOC.KSX", 1, c.control);
        CallResult r = run_tx_call(desk, 10);
        EXPECT_EQ(r.start, ModemErrorCode::BadNumber) << c.what;
        EXPECT_EQ(modem.transcript(), "") << c.what;
    }
}

// With a station header every sent page starts with its own header rows: the rows after the
// four white lead rows are the rendered header (not blank), and the page follows unchanged.
TEST_F(Class1Call, HeaderLineTopsEveryPage) {
    kestro::testkit::Desktop desk(false);
    setup_line({}, 9600);
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    st.Control = 0x4 | 0x8; // page of pages, job number
    std::snprintf(st.StationName, sizeof st.StationName, "%s", "KESTRO <<sc>>");
    std::snprintf(st.Company, sizeof st.Company, "%s", "ACME");
    std::snprintf(st.FaxHeader, sizeof st.FaxHeader, "%s", "TO <<rn>>");
    SETSTATIONPROFILE(&st);
    std::vector<std::vector<BYTE>> pages{make_page(0, 300), make_page(1, 300)};
    ASSERT_TRUE(write_ksx("C:\\DOC.KSX", pages, false));
    set_job("555-1234", "C:\\DOC.KSX", 2, 0);
    std::snprintf(g_test_job.name, sizeof g_test_job.name, "%s", "BOB");
    CallResult r = run_tx_call(desk, 150);
    ASSERT_EQ(r.start, 0);
    EXPECT_EQ(g_test_final.status, 0);
    auto far = line_->wait_terminal(10s);
    auto got = read_tiff(far.file, nullptr);
    ASSERT_EQ(got.size(), 2u);
    const size_t lead = 4 * 216;
    for (WORD p = 0; p < 2; ++p) {
        PageHeaderInfo hi;
        hi.job = 7;
        hi.name = "BOB";
        hi.phone = "555-1234";
        hi.page = WORD(p + 1);
        hi.pages = 2;
        std::vector<BYTE> header;
        ASSERT_EQ(BuildPageHeader(hi, false, header), 0);
        ASSERT_FALSE(header.empty());
        EXPECT_FALSE(std::all_of(header.begin(), header.end(), [](BYTE b) { return b == 0; }))
            << "the header draws something";
        ASSERT_GE(got[p].size(), lead + header.size() + pages[p].size());
        EXPECT_TRUE(std::equal(header.begin(), header.end(), got[p].begin() + lead))
            << "page " << p << " starts with its header";
        EXPECT_TRUE(std::equal(pages[p].begin(), pages[p].end(),
                               got[p].begin() + long(lead + header.size())))
            << "page " << p << " follows its header";
    }
    std::vector<BYTE> h1, h2;
    PageHeaderInfo a, b;
    a.page = 1;
    b.page = 2;
    a.pages = b.pages = 2;
    ASSERT_EQ(BuildPageHeader(a, false, h1), 0);
    ASSERT_EQ(BuildPageHeader(b, false, h2), 0);
    EXPECT_NE(h1, h2) << "the page number shows";
}

// The job library finds the driver by file name and its entries by name in any case.
TEST(Ksmodem1Module, LoadsByNameWithItsEntries) {
    setenv("KESTRO_BIN_DIR", KESTRO_BIN_DIR, 0);
    HINSTANCE h = LoadLibrary("KSMODEM1.DLL");
    ASSERT_GE(h, 32);
    for (const char* name : {"FaxTxData", "FaxRxData", "TxFaxCloseMain", "RxFaxCloseMain",
                             "TxFaxCancel", "DodEdoualRxGo", "FAXTXINTPROC", "RXFAXCANCEL"})
        EXPECT_NE(GetProcAddress(h, name), nullptr) << name;
    FreeLibrary(h);
}

// A cancel during page data drops the carrier and ends the call as a user abort.
TEST_F(Class1Call, CancelDuringPageData) {
    kestro::testkit::Desktop desk(false);
    ScriptedModem modem({});
    setup_profiles(modem.path(), 9600);
    ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {make_page(0, 400)}, false));
    set_job("5551234", "C:\\DOC.KSX", 1, 0);
    g_cancel_on_progress = true;
    CallResult r = run_tx_call(desk, 60);
    ASSERT_EQ(r.start, 0);
    EXPECT_TRUE(g_final_seen);
    EXPECT_EQ(g_test_final.status, ModemErrorCode::UserAbort);
    EXPECT_EQ(g_test_final.pages_done, 0);
    bool cancelled = false;
    for (const Notice& n : g_notices)
        if (n.code == MN_STATUS && n.value == MS_CANCELLED) cancelled = true;
    EXPECT_TRUE(cancelled);
    auto cmds = modem.commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "ATZ"), cmds.end()) << "the modem is reset";
}

// The software flow state sends its command and moves on to the answer's wait (state 11); with
// the flow off or no command text it goes straight past the wait, whose answer would never come.
TEST(Class1SetUp, SoftwareFlowStateSkipsTheWaitWhenNothingIsSent) {
    struct Case {
        const char* name;
        int16_t flow_control;
        const char* text;
    };
    const Case cases[] = {{"flow on, no command", 2, ""}, {"flow off", 0, "AT&K4"}};
    const ModemSessionRecord saved = g_session;
    for (const Case& c : cases) {
        g_session.flow_control = c.flow_control;
        std::snprintf(g_session.sw_flow, sizeof g_session.sw_flow, "%s", c.text);
        c1::g_engine.state = 10;
        EXPECT_EQ(c1::SoftwareFlowState(), 0) << c.name;
        EXPECT_EQ(c1::g_engine.state, 12) << c.name;
    }
    g_session = saved;
}

// The waits for the modem's answer sleep until it speaks: the answer is taken at once, and a
// silent modem costs the driver's thread no wake-ups (a wait of 300 ms polled every millisecond
// woke it 300 times).
TEST(Class1LineIo, WaitsSleepUntilTheModemAnswers) {
    kestro::test::TempHome home;
    bad_dials::SilentModem modem;
    ASSERT_FALSE(modem.path().empty());
    home.settings("COM1=" + modem.path() + "\n");
    const ModemSessionRecord saved = g_session;
    const int id = OpenComm("COM1", 10240, 10240);
    ASSERT_EQ(id, 0);
    g_session.port_id = int16_t(id);
    g_session.out_queue = 10240;
    c1::g_line = c1::LineState{};
    c1::g_line.lf_mode = true;
    auto wakeups = [] {
        rusage r{};
        getrusage(RUSAGE_THREAD, &r);
        return r.ru_nvcsw;
    };
    struct Case {
        const char* name;
        std::function<bool()> wait;
        int answer_after_ms; // -1: the modem stays silent
    };
    const Case cases[] = {
        {"result, answered", [] { return c1::WaitForResult(3000, "CONNECT") == 1; }, 150},
        {"result, silent", [] { return c1::WaitForResult(300, "CONNECT") == -1; }, -1},
        {"response, silent", [] { return c1::WaitForResponse("OK", 300) == -1; }, -1},
        {"responses drained", [] { return c1::DrainResponses(300), true; }, -1},
        {"frame, silent", [] { return c1::ReceiveFrame(false) == 0xF000; }, -1},
    };
    for (const Case& c : cases) {
        std::thread speaker;
        if (c.answer_after_ms >= 0)
            speaker = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.answer_after_ms));
                ASSERT_TRUE(modem.say("\r\nCONNECT\r\n"));
            });
        const long w0 = wakeups();
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(c.wait()) << c.name;
        const auto took = std::chrono::steady_clock::now() - t0;
        const long woke = wakeups() - w0;
        if (speaker.joinable()) speaker.join();
        if (c.answer_after_ms >= 0) {
            EXPECT_LT(took, std::chrono::milliseconds(c.answer_after_ms + 1000)) << c.name;
        }
        EXPECT_LT(woke, 20) << c.name << ": the wait polled";
        modem.transcript(); // what the driver wrote is not this test's
    }
    CloseComm(id);
    g_session = saved;
}

} // namespace
