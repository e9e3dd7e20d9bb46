#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"
#include "ksmodem2.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/vline.h"
#include "tiff_rows.h"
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
using kestro::test::Page;
using kestro::test::read_tiff;

constexpr const char* kRxFile = "C:\\RX.KSX";

ModemFinalRecord g_final;
int g_finals = 0;
WORD g_log = 0;
int16_t no_job(WORD, ModemJob*) {
    return -1;
}
void make_record(const ModemFinalRecord& in, BYTE* rec) {
    g_final = in;
    std::memset(rec, 0, FAX_JOB_RECORD_SIZE);
}
WORD rx_log() {
    return ++g_log;
}
const ModemJobServices kServices{no_job, make_record, rx_log};

// What the driver's window does once the line is armed (ModemNotify 0 with 9); the test side
// (the far end) starts when g_armed is seen.
std::function<void()> g_on_armed;
bool g_armed = false;
bool g_done = false;

LRESULT CALLBACK notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_COMMAND) return DefWindowProc(w, msg, wp, lp);
    if (wp == MN_STATUS && lp == MS_WAITCALL) {
        g_armed = true;
        if (g_on_armed) {
            auto f = std::move(g_on_armed);
            g_on_armed = nullptr;
            f();
        }
    }
    if (wp == MN_FINAL) ++g_finals;
    if ((wp == MN_FINAL || wp == MN_DATACALL) && !g_done) {
        g_done = true;
        RXFAXCLOSEMAIN(0);
        PostQuitMessage(0);
    }
    return 0;
}

// Pages of a KSX file as rows of 216 bytes, 1 = black, with each page's fine flag.
std::vector<Page> read_ksx(const char* dos, std::vector<bool>* fine) {
    std::vector<Page> out;
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENKSXFILE(dos, FAXOPEN_READ, &fi);
    if (!h) return out;
    for (int p = 1; p <= fi.page_count; ++p) {
        FaxPageInfo pi{};
        if (OPENPAGEKSXFILE(h, SHORT(p), 0, &pi) < 0) break;
        if (fine) fine->push_back(pi.page_flags & KSXPAGE_FINE);
        Page page;
        std::vector<BYTE> band(KSX_BAND_ROW_BYTES * 64);
        for (SHORT n; (n = READBMPKSXFILE(h, band.data(), WORD(band.size()))) > 0;)
            page.insert(page.end(), band.begin(), band.begin() + n);
        CLOSEPAGEKSXFILE(h);
        out.push_back(std::move(page));
    }
    CLOSEKSXFILE(h);
    return out;
}

class Class2Receive : public ::testing::Test {
  protected:
    void SetUp() override { SetModemJobServices(&kServices); }
    void TearDown() override {
        SetModemJobServices(nullptr);
        g_on_armed = nullptr;
    }

    void setup_line(const kestro::vline::LineOptions& o, int answer = 1) {
        line_ = std::make_unique<kestro::vline::Line>(o);
        std::string pty = line_->add_class2_modem();
        ASSERT_FALSE(pty.empty());
        kestro::vline::TerminalOptions t;
        t.ident = "FAR SENDER";
        t.receive_dir = home_.path() + "/far";
        line_->add_terminal(t);
        home_.settings("COM1=" + pty + "\n");
        fs::create_directories(home_.c());
        HardwareProfile hw{};
        GETHARDWAREPROFILE(&hw);
        hw.Port = 1;
        hw.ModemType = 2;
        SETHARDWAREPROFILE(&hw);
        ReceiveProfile rp{};
        GETRECEIVEPROFILE(&rp);
        rp.Speed = 9600;
        rp.MinSpeed = 2400;
        rp.Answer = int16_t(answer);
        rp.Rings = 1;
        rp.FlowControl = 2;
        rp.HoldControl = 0;
        // The modem reports rings in Class 2 (answer modes 1, 3 and 5 do not switch it).
        std::snprintf(rp.InitializeModem, sizeof rp.InitializeModem, "%s", "AT&F+FCLASS=2");
        SETRECEIVEPROFILE(&rp);
    }

    // Arms the line and runs the session until its final record (or data call).
    int16_t run_rx(kestro::testkit::Desktop& desk, int max_s, const std::string& send_tiff = {}) {
        g_done = false;
        g_armed = false;
        g_finals = 0;
        g_final = ModemFinalRecord{};
        int16_t start = -1;
        bool done = false;
        desk.start_task("receiver", [&] {
            kestro::testkit::register_class("KsC2RxTest", notify_proc);
            HWND w = CreateWindow("KsC2RxTest", "rx", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
            start = FAXRXDATA(w, 0, 5, kRxFile);
            if (start == 0) kestro::testkit::message_loop();
            DestroyWindow(w);
            done = true;
        });
        bool sent = send_tiff.empty();
        desk.run_until(
            [&] {
                if (!sent && g_armed) sent = line_->terminal_send(send_tiff);
                return done;
            },
            uint32_t(max_s) * 1000);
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
        std::vector<bool> page_fine;
        auto got = read_ksx(kRxFile, &page_fine);
        auto sent = read_tiff(tiff);
        ASSERT_EQ(got.size(), 3u) << "fine " << fine;
        ASSERT_EQ(sent.size(), 3u);
        for (size_t p = 0; p < 3; ++p) {
            EXPECT_EQ(page_fine[p], fine) << "page " << p;
            ASSERT_GE(got[p].size(), sent[p].size()) << "fine " << fine << " page " << p;
            EXPECT_TRUE(std::equal(sent[p].begin(), sent[p].end(), got[p].begin()))
                << "fine " << fine << " page " << p;
        }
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
    g_on_armed = [] {
        RXFAXCANCEL(1);
        RXFAXCLOSEMAIN(0);
        PostQuitMessage(0);
    };
    ASSERT_EQ(run_rx(desk, 30), 0);
    EXPECT_EQ(g_finals, 0);
}

} // namespace
