#include "class1.h"
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/vline.h"
#include "tiff_rows.h"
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

ModemFinalRecord g_rx_final;
void make_record(const ModemFinalRecord& in, BYTE* rec) {
    g_rx_final = in;
    std::memset(rec, 0, FAX_JOB_RECORD_SIZE);
}
int16_t no_job(WORD, ModemJob*) {
    return -1;
}
WORD rx_log() {
    return 42;
}
const ModemJobServices kServices{no_job, make_record, rx_log};

struct Notice {
    WPARAM code;
    LPARAM value;
    std::string text;
};
std::vector<Notice> g_notices;
int g_finals = 0;

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// From the answer to the final record: wall time and the driver's (the task thread's) CPU time.
struct CallClock {
    std::chrono::steady_clock::time_point wall0;
    double cpu0 = 0, wall_s = 0, cpu_s = 0;
} g_clock;

LRESULT CALLBACK notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND) {
        Notice n{wp, lp, {}};
        if ((wp == MN_TEXT || wp == MN_REMOTEID || (wp == MN_STATUS && (lp >> 16))) && lp)
            n.text = reinterpret_cast<const char*>(lp);
        g_notices.push_back(std::move(n));
        if (wp == MN_ANSWERING) {
            g_clock.wall0 = std::chrono::steady_clock::now();
            g_clock.cpu0 = thread_cpu_s();
        }
        if (wp == MN_FINAL && ++g_finals == 1) {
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

struct RxResult {
    int16_t start = 0;
};

// Pages of a KSX file as 1-bit rows, as KSIMGIO decodes them.
std::vector<std::vector<BYTE>> read_ksx(const char* dos, FaxFileInfo* info) {
    std::vector<std::vector<BYTE>> out;
    FAXFILEHANDLE h = OPENKSXFILE(dos, FAXOPEN_READ, info);
    if (!h) return out;
    std::vector<BYTE> band(216 * 64);
    for (int p = 1; p <= info->page_count; ++p) {
        FaxPageInfo pi{};
        if (OPENPAGEKSXFILE(h, SHORT(p), 0, &pi) < 0) break;
        std::vector<BYTE> rows;
        for (SHORT n; (n = READBMPKSXFILE(h, band.data(), WORD(band.size()))) > 0;)
            rows.insert(rows.end(), band.begin(), band.begin() + n);
        CLOSEPAGEKSXFILE(h);
        out.push_back(std::move(rows));
    }
    CLOSEKSXFILE(h);
    return out;
}

class Class1Receive : public ::testing::Test {
  protected:
    void SetUp() override {
        SetModemJobServices(&kServices);
        g_rx_final = ModemFinalRecord{};
    }
    void TearDown() override { SetModemJobServices(c1::KsJobsServices()); }

    void setup_profiles(const std::string& pty, int speed) {
        home_.settings("COM1=" + pty + "\n");
        fs::create_directories(home_.c());
        HardwareProfile hw{};
        GETHARDWAREPROFILE(&hw);
        hw.Port = 1;
        hw.ModemType = 1;
        SETHARDWAREPROFILE(&hw);
        ReceiveProfile rp{};
        GETRECEIVEPROFILE(&rp);
        rp.Speed = int16_t(speed);
        rp.MinSpeed = 2400;
        rp.Rings = 1;
        rp.Answer = 1;
        rp.FlowControl = 3;
        rp.HoldControl = 0;
        std::snprintf(rp.InitializeModem, sizeof rp.InitializeModem, "%s", "ATE0");
        SETRECEIVEPROFILE(&rp);
        StationProfile st{};
        GETSTATIONPROFILE(&st);
        std::snprintf(st.StationID, sizeof st.StationID, "%s", "KESTRO RX");
        SETSTATIONPROFILE(&st);
    }

    // One reception run from a task's message loop; `started` runs once the line is armed.
    RxResult run_rx_call(kestro::testkit::Desktop& desk, int max_s,
                         const std::function<void()>& started) {
        RxResult res;
        g_notices.clear();
        g_finals = 0;
        bool done = false;
        desk.start_task("receiver", [&] {
            kestro::testkit::register_class("KsRxTest", notify_proc);
            HWND w = CreateWindow("KsRxTest", "rx", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
            res.start = FAXRXDATA(w, 0, 5, "C:\\RX.KSX");
            if (res.start == 0) {
                if (started) started();
                kestro::testkit::message_loop();
                RXFAXCLOSEMAIN(0);
            }
            DestroyWindow(w);
            done = true;
        });
        desk.run_until([&] { return done; }, uint32_t(max_s) * 1000);
        return res;
    }

    kestro::test::TempHome home_;
};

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
    ASSERT_TRUE(kestro::vline::write_test_tiff(tif, 3, c.fine, c.fine ? 800 : 400));
    RxResult r = run_rx_call(desk, 150, [&] { ASSERT_TRUE(line.terminal_send(tif)); });
    ASSERT_EQ(r.start, 0);
    ASSERT_EQ(g_finals, 1);
    EXPECT_EQ(g_rx_final.status, 0);
    EXPECT_EQ(g_rx_final.pages_done, 3);
    EXPECT_EQ(g_rx_final.job, 42) << "the receive log number";
    EXPECT_EQ(g_rx_final.speed, c.expect_speed);
    EXPECT_EQ(g_rx_final.resolution, c.fine ? 1 : 0);
    EXPECT_STREQ(g_rx_final.remote_id, "FAR SENDER");
    EXPECT_STREQ(g_rx_final.file_name, "C:\\RX.KSX");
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
        EXPECT_EQ(got[p].size() / 216, sent[p].size() / 216) << "rows of page " << p;
        EXPECT_TRUE(got[p] == sent[p]) << "page " << p;
    }
    // line-rate minimum: the page bytes received at the negotiated speed
    double line_min = 8.0 * double(c1::g_line_bytes) / c.expect_speed;
    printf("receive %d bit/s %s: %zu page bytes, line minimum %.2f s, answer to final record "
           "%.2f s (ratio %.2f), driver cpu %.2f s\n",
           c.expect_speed, c.fine ? "fine" : "normal", c1::g_line_bytes, line_min, g_clock.wall_s,
           g_clock.wall_s / line_min, g_clock.cpu_s);
}

INSTANTIATE_TEST_SUITE_P(Case, ReceiveCall, ::testing::Range(0, 2));

} // namespace
