// KSRECVER as it runs in the desktop: the far end of the virtual line calls in, the fax becomes a
// committed document with its log row, notice and counters; the port goes to the transmit
// program and back; the window as a new user meets it.
#include "fax_pages.h"
#include "gdi.h"
#include "install.h"
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "kestro/vline.h"
#include "kestro/wininternal.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksjobs.h"
#include "receiver.h"
#include "task.h"
#include "user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace kestro;
namespace rx = kestro::receiver;

bool dialog_entry_present(const char* name) {
    HINSTANCE h = LoadLibrary("KSDIALOG.DLL");
    if (uintptr_t(h) <= 32) return false;
    const bool there = GetProcAddress(h, name) != nullptr;
    FreeLibrary(h);
    return there;
}

struct Receiver : ::testing::Test {
    test::TempHome home;
    std::unique_ptr<testkit::Desktop> desk;
    HWND main = 0;

    void TearDown() override {
        if (main && IsWindow(main)) {
            SendMessage(main, WM_CLOSE, 0, 0);
            desk->run_until_idle();
        }
        if (desk) desk->stop();
        desk.reset();
    }
    static void set(const char* section, const char* key, const char* value) {
        WritePrivateProfileString(section, key, value, "C:\\KESTRO\\KESTRO.INI");
    }
    void start(const char* post = "0", int show = SW_SHOWNORMAL) {
        ASSERT_TRUE(host::prepare_installation());
        set("Receive", "Answer", "2");
        set("Receive", "Rings", "1");
        set("Receive", "PosProcessControl", post);
        desk = std::make_unique<testkit::Desktop>(false);
        ASSERT_GE(desk->run_program("KSRECVER.EXE", show), 32u);
        desk->run_until_idle();
        main = FindWindow("KesRecvFax", nullptr);
        ASSERT_NE(main, 0);
    }
    std::string field(int bar, int id) {
        char buf[200] = "";
        GetDlgItemText(GetDlgItem(main, bar), id, buf, sizeof buf);
        return buf;
    }
    bool wait_standby(uint32_t ms) {
        const bool ok =
            desk->run_until([&] { return rx::state().line->state() == rx::RX_STANDBY; }, ms);
        if (!ok)
            std::printf("state %u disabled %d operation \"%s\"\n",
                        unsigned(rx::state().line->state()), int(rx::state().line->disabled),
                        field(2, 0).c_str());
        return ok;
    }
    LONG rx_entries() {
        LONG n = 0;
        GETRXLOGTOTALENTRIES(&n);
        return n;
    }
    // A fine-resolution page of printed text, as a far end's fax machine scans it.
    static bool text_tiff(const std::string& tif, const std::vector<std::string>& lines) {
        std::string cmd = "convert -size 1728x1100 xc:white -font DejaVu-Sans -pointsize 60";
        int y = 250;
        for (const std::string& l : lines) {
            cmd += " -annotate +100+" + std::to_string(y) + " '" + l + "'";
            y += 250;
        }
        cmd += " -monochrome -density 204x196 -units PixelsPerInch -compress Fax '" + tif + "'";
        return std::system(cmd.c_str()) == 0;
    }
    // The receive log's first row once its post-processing has filled what `done` asks for.
    bool first_row(FaxJobRecord& e, const std::function<bool(const FaxJobRecord&)>& done,
                   uint32_t ms) {
        return desk->run_until(
            [&] { return rx_entries() >= 1 && GETRXLOGBYENTRY(1, &e) == 0 && done(e); }, ms);
    }
    // COM1 is the modem on pty, with the receive profile its driver needs.
    void modem_on_com1(const std::string& pty, const char* type, const char* flow,
                       const char* init) {
        home.settings("COM1=" + pty + "\n");
        EXPECT_TRUE(host::prepare_installation());
        set("Hardware", "ModemType", type);
        set("Receive", "FlowControl", flow);
        set("Receive", "InitializeModem", init);
        set("Receive", "Speed", "9600");
        set("Receive", "HoldControl", "0");
    }
    // The scripted SendFax command set modem.
    std::unique_ptr<vline::SendFaxModem> sendfax_line() {
        auto modem = std::make_unique<vline::SendFaxModem>();
        modem_on_com1(modem->pty(), "0", "3", "AT&F");
        return modem;
    }
    // The far end of the desktop's virtual COM1 calls in with the file.
    static std::string far_send(const std::string& tif) {
        const std::string cmd = std::string(KESTRO_BIN_DIR) + "/kestro-vline send COM1 " + tif;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return "";
        char buf[256] = {};
        const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
        pclose(p);
        return std::string(buf, n);
    }
    // The same while the desktop runs, so that its line can answer the tool.
    std::string far_send_now(const std::string& tif) {
        std::string answer;
        std::atomic<bool> done{false};
        std::thread tool([&] {
            answer = far_send(tif);
            done = true;
        });
        desk->run_until([&] { return done.load(); }, 10000);
        tool.join();
        return answer;
    }
};

class DefaultLine : public Receiver, public ::testing::WithParamInterface<bool> {};

// A 3-page fax from the far end becomes a committed document whose pages equal the sent ones,
// with one receive log row, the notice and the counters.
TEST_P(DefaultLine, FarEndFaxIsStoredLoggedAndAnnounced) {
    const bool fine = GetParam();
    start("8196"); // notify with the notice dialog
    ASSERT_TRUE(wait_standby(20000)) << field(2, 0);
    EXPECT_EQ(field(1, IDC_STATE), "Stand by for Fax");
    const std::string tif = home.path() + "/send.tif";
    ASSERT_TRUE(vline::write_test_tiff(tif, 3, fine, fine ? 600 : 300));
    ASSERT_EQ(far_send_now(tif).rfind("OK", 0), 0u);
    ASSERT_TRUE(desk->run_until([&] { return rx_entries() >= 1; }, 150000)) << field(2, 0);
    ASSERT_TRUE(wait_standby(20000));
    EXPECT_EQ(rx_entries(), 1);
    FaxJobRecord e{};
    ASSERT_EQ(GETRXLOGBYENTRY(1, &e), 0);
    EXPECT_EQ(+e.STATUS, 0) << std::hex << e.STATUS;
    EXPECT_EQ(+e.PAGEDONE, 3);
    EXPECT_EQ(+e.RESOLUTION, fine ? 1 : 0);
    ASSERT_NE(+e.FAXLABEL, 0u);
    FaxDocRecord doc{};
    ASSERT_EQ(GETFAXDOC(e.FAXLABEL, &doc, 0), 0);
    EXPECT_EQ(+doc.wPages, 3);
    EXPECT_TRUE(GETFAXSTATUS(e.FAXLABEL, 0) & FAXDOC_RECEIVED);
    EXPECT_EQ(std::string(doc.szName).rfind("Rcv - ", 0), 0u) << doc.szName;
    char page_file[144] = "";
    int16_t in_file = 0, type = 0;
    ASSERT_EQ(GETFAXPAGEFILE(e.FAXLABEL, 1, &in_file, &type, page_file, 0), 0);
    FaxFileInfo fi{};
    const auto got = read_ksx(page_file, &fi);
    const auto sent = read_tiff(tif, nullptr);
    ASSERT_EQ(got.size(), 3u);
    for (size_t p = 0; p < 3; ++p)
        EXPECT_TRUE(got[p] == sent[p]) << "page " << p;
    EXPECT_EQ(rx::state().faxes, 1);
    EXPECT_EQ(rx::state().new_faxes, 1);
    EXPECT_EQ(field(1, IDC_TOTAL), "Total: 1 fax");
    // The notice, and its Yes (fine) or No as a new user presses it: Yes views the fax, which
    // marks its log row viewed; No only closes the notice.
    HWND notice = rx::state().notice;
    ASSERT_NE(notice, 0);
    EXPECT_EQ(uikit::text(GetDlgItem(notice, IDC_NOTICE_TEXT)),
              "You have 1 new fax. Do you want to view it?");
    uikit::click(*desk, GetDlgItem(notice, fine ? IDOK : IDCANCEL));
    desk->run_until_idle();
    EXPECT_EQ(rx::state().notice, 0);
    EXPECT_EQ(rx::state().new_faxes, 0);
    ASSERT_EQ(GETRXLOGBYENTRY(1, &e), 0);
    EXPECT_EQ(+e.WASVIEWED, fine ? 1 : 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(GetDlgItem(main, 1), CMD_VIEW)));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, DefaultLine, ::testing::Values(true, false));

// The line drops inside the second page: the first page is kept as a document, the log row
// carries the error, and the line is armed again.
TEST_F(Receiver, DropMidPageKeepsThePagesSoFar) {
    vline::LineOptions o;
    o.faults.drop_mid_page_ms = 300;
    o.faults.drop_in_carrier = 3;
    vline::Line line(o);
    const std::string pty = line.add_class1_modem();
    ASSERT_FALSE(pty.empty());
    vline::TerminalOptions t;
    t.ident = "FAR END";
    line.add_terminal(t);
    home.settings("COM1=" + pty + "\n");
    start();
    ASSERT_TRUE(wait_standby(20000));
    const std::string tif = home.path() + "/send.tif";
    ASSERT_TRUE(vline::write_test_tiff(tif, 3, false, 300));
    ASSERT_TRUE(line.terminal_send(tif));
    ASSERT_TRUE(desk->run_until([&] { return rx_entries() >= 1; }, 150000)) << field(2, 0);
    FaxJobRecord e{};
    ASSERT_EQ(GETRXLOGBYENTRY(1, &e), 0);
    EXPECT_NE(+e.STATUS, 0);
    ASSERT_GE(+e.PAGEDONE, 1);
    EXPECT_LT(+e.PAGEDONE, 3);
    ASSERT_NE(+e.FAXLABEL, 0u) << "the pages so far are a document";
    EXPECT_EQ(GETFAXPAGES(e.FAXLABEL, 0), +e.PAGEDONE);
    EXPECT_TRUE(wait_standby(20000)) << "armed again";
    EXPECT_FALSE(rx::state().line->disabled);
}

// The same fax through the Class 2 driver and the SendFax command set driver, with the sound
// after the fax (ten beeps without a wave file); closing during the call is asked about and No
// keeps the call.
class OtherDrivers : public Receiver, public ::testing::WithParamInterface<int> {};

TEST_P(OtherDrivers, FarEndFaxIsStoredAndSounded) {
    const bool class2 = GetParam() == 0;
    std::unique_ptr<vline::Line> line;
    std::unique_ptr<vline::SendFaxModem> modem;
    if (class2) {
        vline::LineOptions o;
        line = std::make_unique<vline::Line>(o);
        const std::string pty = line->add_class2_modem();
        ASSERT_FALSE(pty.empty());
        line->add_terminal({});
        modem_on_com1(pty, "2", "2", "AT&F+FCLASS=2");
    } else {
        modem = sendfax_line();
    }
    set("Receive", "SoundControl", "0");
    start("2");
    ASSERT_TRUE(wait_standby(20000)) << field(2, 0);
    const std::string tif = home.path() + "/send.tif";
    ASSERT_TRUE(vline::write_test_tiff(tif, 2, false, 150));
    ASSERT_TRUE(class2 ? line->terminal_send(tif) : modem->call_in(tif));
    if (class2) {
        ASSERT_TRUE(
            desk->run_until([&] { return rx::state().line->state() == rx::RX_RECEIVING; }, 60000))
            << field(2, 0);
        desk->answer({IDNO});
        PostMessage(main, WM_CLOSE, 0, 0);
        desk->run_until_idle();
        EXPECT_TRUE(IsWindow(main)) << "No keeps the program and its call";
        ASSERT_FALSE(desk->log().empty());
        EXPECT_EQ(desk->log().back().text, "Currently receiving a fax. Do you want to abort?");
    }
    ASSERT_TRUE(desk->run_until([&] { return rx_entries() >= 1; }, 150000)) << field(2, 0);
    FaxJobRecord e{};
    ASSERT_EQ(GETRXLOGBYENTRY(1, &e), 0);
    EXPECT_EQ(+e.STATUS, 0) << std::hex << e.STATUS;
    EXPECT_EQ(+e.PAGEDONE, 2);
    ASSERT_NE(+e.FAXLABEL, 0u);
    char page_file[144] = "";
    int16_t in_file = 0, type = 0;
    ASSERT_EQ(GETFAXPAGEFILE(e.FAXLABEL, 1, &in_file, &type, page_file, 0), 0);
    FaxFileInfo fi{};
    const auto got = read_ksx(page_file, &fi);
    const auto sent = read_tiff(tif, nullptr);
    ASSERT_EQ(got.size(), 2u);
    for (size_t p = 0; p < 2; ++p)
        EXPECT_TRUE(holds_page(got[p], sent[p]))
            << "page " << p << ": " << got[p].size() << " bytes for " << sent[p].size();
    desk->run_until_idle();
    size_t beeps = 0;
    for (const auto& i : desk->log())
        beeps += i.kind == "MessageBeep";
    EXPECT_EQ(beeps, 10u);
    EXPECT_TRUE(wait_standby(20000)) << "armed again";
}

INSTANTIATE_TEST_SUITE_P(Drivers, OtherDrivers, ::testing::Values(0, 1));

// What the Operation field of the status panel showed, in order.
std::vector<std::string> g_operations;
WNDPROC g_operation_proc = nullptr;
LRESULT CALLBACK operation_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETTEXT && lp) g_operations.emplace_back(reinterpret_cast<const char*>(lp));
    return CallWindowProc(g_operation_proc, w, msg, wp, lp);
}
void watch_operation(HWND main) {
    g_operations.clear();
    HWND field = GetDlgItem(GetDlgItem(main, 2), 0);
    g_operation_proc = WNDPROC(SetWindowLong(field, GWL_WNDPROC, LPARAM(&operation_proc)));
}
bool operation_seen(const std::string& t) {
    return std::find(g_operations.begin(), g_operations.end(), t) != g_operations.end();
}

// A stand-in for the data program: a window of its class that takes the call's start and stop.
struct DataProgram {
    HWND window = 0;
    int starts = 0, stops = 0;
    LPARAM record = 0;
    BYTE port = 0; // the port number in the record it was given
};
DataProgram g_data;
LRESULT CALLBACK data_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && wp == CMD_DATA_START) {
        ++g_data.starts;
        g_data.record = lp;
        g_data.port = lp ? reinterpret_cast<const BYTE*>(lp)[25] : 0;
        return 0;
    }
    if (msg == WM_COMMAND && wp == CMD_DATA_STOP) {
        ++g_data.stops;
        return 0;
    }
    return DefWindowProc(w, msg, wp, lp);
}
void start_data_program(testkit::Desktop& desk) {
    g_data = {};
    desk.start_task("kscomm", [] {
        WNDCLASS c{};
        c.style = CS_GLOBALCLASS;
        c.lpfnWndProc = data_proc;
        c.lpszClassName = "kscomm";
        RegisterClass(&c);
        g_data.window =
            CreateWindow("kscomm", "Data", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, 0, 0, 0, nullptr);
        testkit::message_loop();
    });
}

// A data call of the SendFax modem with no data program: the call ends as a call without a
// fax (no log row, no document), the driver is closed, the reason is shown and the line is
// armed again with receiving on.
TEST_F(Receiver, DataCallWithoutADataProgramEndsCleanly) {
    auto modem = sendfax_line();
    start();
    ASSERT_TRUE(wait_standby(20000)) << field(2, 0);
    const DWORD label = +rx::state().line->doc().FaxLabel;
    watch_operation(main);
    ASSERT_TRUE(modem->data_call_in());
    ASSERT_TRUE(
        desk->run_until([] { return operation_seen("No data program to take the call."); }, 30000))
        << field(2, 0);
    bool boxed = false;
    for (const auto& i : desk->log())
        boxed |= i.kind == "MessageBox" && i.text.find("kscomm") != std::string::npos;
    EXPECT_TRUE(boxed) << "the failed start of the data program is named";
    ASSERT_TRUE(wait_standby(20000)) << "armed again";
    EXPECT_FALSE(rx::state().line->disabled);
    EXPECT_FALSE(rx::state().line->data_call);
    EXPECT_FALSE(operation_seen("Modem Error"));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(rx_entries(), 0);
    EXPECT_EQ(+rx::state().line->doc().FaxLabel, label) << "the reservation is kept";
    EXPECT_EQ(rx::state().faxes, 0);
}

// A data call handed to the data program: the receive program hides and the data program gets a
// copy of the port record; closing asks first (No keeps the call). The call ends with the data
// program's own notice, or when the data program is gone: the receive program shows again and
// arms the line. A data call closed with Yes stops the data program and ends the receive program.
TEST_F(Receiver, DataCallIsHandedToTheDataProgram) {
    auto modem = sendfax_line();
    start();
    start_data_program(*desk);
    ASSERT_TRUE(wait_standby(20000)) << field(2, 0);
    ASSERT_NE(g_data.window, 0);
    auto data_call = [&](int starts) {
        EXPECT_TRUE(modem->data_call_in());
        EXPECT_TRUE(desk->run_until([&] { return g_data.starts == starts; }, 30000)) << field(2, 0);
        EXPECT_EQ(g_data.record, LPARAM(rx::state().port_copy)) << "a copy, not the driver's";
        EXPECT_EQ(+g_data.port, 1) << "COM1";
        EXPECT_FALSE(IsWindowVisible(main));
    };
    auto ended = [&](const char* how) {
        EXPECT_TRUE(wait_standby(20000)) << how << ": armed again";
        EXPECT_TRUE(IsWindowVisible(main)) << how;
        EXPECT_FALSE(rx::state().line->disabled) << how;
        EXPECT_EQ(rx_entries(), 0) << how;
    };

    data_call(1);
    desk->advance(1500); // the driver's final notices go on meanwhile
    EXPECT_TRUE(rx::state().line->data_call);
    EXPECT_FALSE(IsWindowVisible(main));
    desk->answer({IDNO});
    PostMessage(main, WM_CLOSE, 0, 0);
    desk->run_until_idle();
    ASSERT_FALSE(desk->log().empty());
    EXPECT_EQ(desk->log().back().text,
              "A data call is in progress. End it and close the Receive Manager?");
    EXPECT_TRUE(IsWindow(main));
    EXPECT_TRUE(rx::state().line->data_call);
    PostMessage(main, WM_COMMAND, 9, 0); // the data program's end of the call
    ended("the data program's notice");

    data_call(2);
    PostMessage(g_data.window, WM_CLOSE, 0, 0); // the data program ends without a word
    ended("the data program gone");

    start_data_program(*desk);
    watch_operation(main);
    data_call(1);
    desk->answer({IDYES});
    PostMessage(main, WM_CLOSE, 0, 0);
    desk->run_until_idle();
    EXPECT_TRUE(operation_seen("Ending the data call..."));
    EXPECT_EQ(g_data.stops, 1);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(rx_entries(), 0);
    PostMessage(g_data.window, WM_CLOSE, 0, 0);
}

// A short PCM wave file.
void write_wave(const std::string& path) {
    const uint32_t rate = 8000, n = 800;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + n);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate);
    u16(1);
    u16(8);
    f.write("data", 4);
    u32(n);
    f.write(std::string(n, char(128)).data(), n);
}

// With the voice program installed the fax is announced by its wave file and the notice with
// View and Play: each takes its own part, Enter goes to what is new, and the notice closes when
// nothing new is left.
TEST_F(Receiver, VoiceNoticeViewsAndPlays) {
    ASSERT_TRUE(host::prepare_installation());
    for (const char* f : {"KSVOICE.EXE", "KSANS.DLL"})
        std::ofstream(home.c() + "/KESTRO/" + f).put(0);
    write_wave(home.c() + "/KESTRO/NEWFAX.WAV");
    set("Receive", "SoundControl", "1");
    set("Receive", "WaveFile", "C:\\KESTRO\\NEWFAX.WAV");
    start("8198"); // sound, notify with the notice dialog
    ASSERT_TRUE(rx::state().voice);
    ASSERT_TRUE(wait_standby(20000)) << field(2, 0);
    const std::string tif = home.path() + "/send.tif";
    ASSERT_TRUE(vline::write_test_tiff(tif, 1, false, 150));
    ASSERT_EQ(far_send_now(tif).rfind("OK", 0), 0u);
    ASSERT_TRUE(desk->run_until([&] { return rx::state().notice != 0; }, 150000)) << field(2, 0);
    bool played = false;
    for (const auto& i : desk->log())
        played |= i.kind == "Sound" && i.text == "C:\\KESTRO\\NEWFAX.WAV" && i.answer == 1;
    EXPECT_TRUE(played) << "the wave file is played";
    HWND notice = rx::state().notice;
    HWND view = GetDlgItem(notice, IDC_NOTICE_VIEW), play = GetDlgItem(notice, IDC_NOTICE_PLAY);
    EXPECT_EQ(uikit::text(GetDlgItem(notice, IDC_NOTICE_TEXT)), "You have 1 new fax.");
    EXPECT_TRUE(IsWindowEnabled(view));
    EXPECT_FALSE(IsWindowEnabled(play));

    rx::state().new_messages = 1; // a message recorded meanwhile
    SendMessage(notice, 2026, 0, 0);
    EXPECT_EQ(uikit::text(GetDlgItem(notice, IDC_NOTICE_TEXT)),
              "You have 1 new fax and 1 new message.");
    EXPECT_TRUE(IsWindowEnabled(play));
    EXPECT_EQ(LOWORD(SendMessage(notice, DM_GETDEFID, 0, 0)), IDC_NOTICE_VIEW);

    uikit::click(*desk, view);
    desk->run_until_idle();
    ASSERT_EQ(rx::state().notice, notice) << "a message is still new";
    EXPECT_EQ(rx::state().new_faxes, 0);
    EXPECT_EQ(uikit::text(GetDlgItem(notice, IDC_NOTICE_TEXT)), "You have 1 new message.");
    EXPECT_FALSE(IsWindowEnabled(view));
    EXPECT_EQ(LOWORD(SendMessage(notice, DM_GETDEFID, 0, 0)), IDC_NOTICE_PLAY);

    win::clear_interactions();
    uikit::click(*desk, play);
    desk->run_until_idle();
    EXPECT_EQ(rx::state().notice, 0);
    EXPECT_FALSE(IsWindow(notice));
    EXPECT_EQ(rx::state().new_messages, 0);
    bool voice_program = false; // Play starts the voice program (here a file that cannot run)
    for (const auto& i : desk->log())
        voice_program |= i.kind == "MessageBox" && i.text.find("KSVOICE") != std::string::npos;
    EXPECT_TRUE(voice_program);
}

// Forwarding: the received fax is queued for the forward number and the transmit program,
// started for it, sends it back out to the far end.
TEST_F(Receiver, ForwardedFaxReachesTheFarEnd) {
    ASSERT_TRUE(host::prepare_installation());
    set("ForwardFax", "FaxPhone", "5551234");
    set("ForwardFax", "ForwardAfter", "0");
    start("32");
    ASSERT_TRUE(wait_standby(20000)) << field(2, 0);
    const std::string tif = home.path() + "/send.tif";
    ASSERT_TRUE(vline::write_test_tiff(tif, 2, false, 150));
    ASSERT_EQ(far_send_now(tif).rfind("OK", 0), 0u);
    ASSERT_TRUE(desk->run_until([&] { return rx_entries() >= 1; }, 150000)) << field(2, 0);
    LONG sent_rows = 0;
    ASSERT_TRUE(desk->run_until(
        [&] { return GETTXLOGTOTALENTRIES(&sent_rows) == 0 && sent_rows >= 1; }, 150000))
        << "the forwarded job was not sent";
    FaxJobRecord out{};
    ASSERT_EQ(GETTXLOGBYENTRY(1, &out), 0);
    EXPECT_EQ(+out.STATUS, 0) << std::hex << out.STATUS;
    EXPECT_STREQ(out.PHONE, "5551234");
    const std::string dir = home.path() + "/fax/in";
    std::string file;
    ASSERT_TRUE(desk->run_until(
        [&] {
            std::error_code ec;
            for (const auto& f : std::filesystem::directory_iterator(dir, ec))
                if (f.path().extension() == ".tif") file = f.path().string();
            return !file.empty();
        },
        20000));
    desk->advance(1000);
    const auto got = read_tiff(file, nullptr), sent = read_tiff(tif, nullptr);
    ASSERT_GE(got.size(), sent.size());
    // The forwarded pages come last, each behind the few white rows a transmitter puts first.
    const size_t skip = got.size() - sent.size();
    for (size_t p = 0; p < sent.size(); ++p)
        EXPECT_TRUE(holds_page(got[skip + p], sent[p])) << "page " << p;
}

// Recognition after reception: the words of the received page land in the text file the OCR
// settings name, and the log row names that file.
TEST_F(Receiver, ReceivedTextIsRecognized) {
    ASSERT_TRUE(host::prepare_installation());
    char ini[145] = "";
    GetProfileString("Kestro Pro", "KsOCRIni", "", ini, sizeof ini);
    ASSERT_NE(ini[0], 0);
    WritePrivateProfileString("Options", "OutDir", "C:\\KESTRO\\OCR", ini);
    for (int i = 1; i < 10; ++i) {
        char key[8], lang[80] = "";
        std::snprintf(key, sizeof key, "Lang%d", i);
        GetPrivateProfileString("Languages", key, "", lang, sizeof lang, ini);
        if (std::strstr(lang, "(eng)"))
            WritePrivateProfileString("Options", "Languages", std::to_string(i).c_str(), ini);
    }
    start("16");
    ASSERT_TRUE(wait_standby(20000)) << field(2, 0);
    const std::string tif = home.path() + "/text.tif";
    ASSERT_TRUE(text_tiff(tif, {"PAYMENT RECEIVED TODAY", "INVOICE NUMBER SEVEN"}));
    ASSERT_EQ(far_send_now(tif).rfind("OK", 0), 0u);
    FaxJobRecord e{};
    ASSERT_TRUE(first_row(
        e, [](const FaxJobRecord& r) { return r.FILENAME[0] != 0; }, 150000))
        << field(2, 0);
    EXPECT_EQ(+e.STATUS, 0) << std::hex << e.STATUS;
    EXPECT_EQ(std::string(e.FILENAME).rfind("C:\\KESTRO\\OCR\\", 0), 0u) << e.FILENAME;
    std::string host;
    ASSERT_EQ(dos_to_host(e.FILENAME, host), 0) << e.FILENAME;
    std::ifstream f(host);
    std::stringstream text;
    text << f.rdbuf();
    for (const char* word : {"PAYMENT", "RECEIVED", "INVOICE", "SEVEN"})
        EXPECT_NE(text.str().find(word), std::string::npos) << word << " in " << text.str();
    EXPECT_TRUE(wait_standby(20000)) << "armed again";
}

// Printing after reception: the print manager is started for the fax and the PDF printer gets
// its pages.
TEST_F(Receiver, ReceivedFaxIsPrinted) {
    ASSERT_TRUE(host::prepare_installation());
    set("Printer", "PrinterDriver", "PDF");
    set("Printer", "PrinterDevice", "PDF Printer");
    set("Printer", "PrinterOutput", "PDF:");
    start("8");
    ASSERT_TRUE(wait_standby(20000)) << field(2, 0);
    const std::string tif = home.path() + "/send.tif";
    ASSERT_TRUE(vline::write_test_tiff(tif, 2, false, 150));
    ASSERT_EQ(far_send_now(tif).rfind("OK", 0), 0u);
    FaxJobRecord e{};
    ASSERT_TRUE(first_row(
        e, [](const FaxJobRecord&) { return true; }, 150000))
        << field(2, 0);
    EXPECT_EQ(+e.STATUS, 0) << std::hex << e.STATUS;
    std::string info;
    const std::string dir = home.path() + "/print";
    ASSERT_TRUE(desk->run_until(
        [&] {
            std::error_code ec;
            for (const auto& p : std::filesystem::directory_iterator(dir, ec)) {
                const std::string cmd = "pdfinfo '" + p.path().string() + "' 2>/dev/null";
                FILE* out = popen(cmd.c_str(), "r");
                if (!out) continue;
                char buf[2048] = {};
                info.assign(buf, std::fread(buf, 1, sizeof buf - 1, out));
                if (pclose(out) == 0) return true;
            }
            return false;
        },
        60000))
        << "no PDF from the print manager";
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2\n"))) << info;
}

// Receive Setup and Modem Setup from the menu: Cancel leaves the profile and the armed line
// alone; OK stores the change and the line is closed and armed again with it.
TEST_F(Receiver, SetupDialogsFromTheMenu) {
    start();
    ASSERT_TRUE(wait_standby(20000)) << field(2, 0);
    if (!dialog_entry_present("SETUPRXFAXDIALOGBOX")) GTEST_SKIP() << "no dialog library";
    auto receive = [] {
        ReceiveProfile p{};
        GETRECEIVEPROFILE(&p);
        return std::string(reinterpret_cast<const char*>(&p), sizeof p);
    };
    auto hardware = [] {
        HardwareProfile p{};
        GETHARDWAREPROFILE(&p);
        return std::string(reinterpret_cast<const char*>(&p), sizeof p);
    };
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    const bool dtr = hw.Control & 1;
    struct Case {
        WPARAM command;
        const char* caption;
        std::function<void(HWND)> edit;
        std::function<std::string()> profile;
        std::function<bool()> stored; // the edit reached the profile
    };
    const Case cases[] = {
        {CMD_SETUP_RX, "Receive Setup", [](HWND d) { uikit::set_text(d, 1007, "4"); }, receive,
         [] {
             ReceiveProfile p{};
             GETRECEIVEPROFILE(&p);
             return p.Rings == 4;
         }},
        {CMD_SETUP_HARDWARE, "Modem Setup",
         [&](HWND d) { uikit::click(*desk, GetDlgItem(d, 111)); }, hardware,
         [&] {
             HardwareProfile p{};
             GETHARDWAREPROFILE(&p);
             return bool(p.Control & 1) != dtr;
         }},
    };
    for (const Case& c : cases) {
        // Each arming of the line tests and initializes the modem, which the Operation field
        // shows.
        desk->run_until([&] { return field(2, 0).empty(); }, 3000);
        desk->run_until_idle();
        SetDlgItemText(GetDlgItem(main, 2), 0, "");
        auto open = [&] {
            PostMessage(main, WM_COMMAND, c.command, 0);
            HWND dlg = 0;
            desk->run_until([&] { return (dlg = FindWindow(nullptr, c.caption)) != 0; }, 5000);
            return dlg;
        };
        const std::string before = c.profile();
        HWND dlg = open();
        ASSERT_NE(dlg, 0) << c.caption;
        c.edit(dlg);
        uikit::click(*desk, GetDlgItem(dlg, IDCANCEL));
        ASSERT_TRUE(desk->run_until([&] { return !IsWindow(dlg); }, 5000)) << c.caption;
        desk->run_until_idle();
        EXPECT_EQ(c.profile(), before) << c.caption << ": Cancel stores nothing";
        EXPECT_EQ(rx::state().line->state(), rx::RX_STANDBY) << c.caption;
        EXPECT_TRUE(rx::state().line->armed) << c.caption;
        EXPECT_EQ(field(2, 0), "") << c.caption << ": the line was not armed again";

        dlg = open();
        ASSERT_NE(dlg, 0) << c.caption;
        c.edit(dlg);
        uikit::click(*desk, GetDlgItem(dlg, IDOK));
        ASSERT_TRUE(desk->run_until([&] { return !IsWindow(dlg); }, 5000)) << c.caption;
        EXPECT_TRUE(c.stored()) << c.caption;
        EXPECT_TRUE(desk->run_until([&] { return !field(2, 0).empty(); }, 10000))
            << c.caption << ": the line was armed again";
        ASSERT_TRUE(wait_standby(20000)) << c.caption;
        EXPECT_FALSE(rx::state().line->disabled) << c.caption;
    }
}

// Automatic reception under CAS: the board on the desktop's COM1 takes the far end's fax, which
// becomes a receive log row and a committed document of the CAS type.
TEST_F(Receiver, CasBoardFaxIsStoredAndLogged) {
    home.settings("CASBOARD=COM1\n");
    ASSERT_TRUE(host::prepare_installation());
    set("Hardware", "ModemType", "3");
    set("Hardware", "Port", "5");
    start();
    ASSERT_TRUE(wait_standby(20000)) << field(2, 0);
    EXPECT_EQ(+rx::state().line->doc().wType, 3);
    const std::string tif = home.path() + "/send.tif";
    ASSERT_TRUE(vline::write_test_tiff(tif, 2, false, 150));
    ASSERT_EQ(far_send_now(tif).rfind("OK", 0), 0u);
    FaxJobRecord e{};
    ASSERT_TRUE(first_row(
        e, [](const FaxJobRecord& r) { return r.FAXLABEL != 0; }, 150000))
        << field(2, 0);
    EXPECT_EQ(+e.STATUS, 0) << std::hex << e.STATUS;
    EXPECT_EQ(+e.PAGEDONE, 2);
    FaxDocRecord doc{};
    ASSERT_EQ(GETFAXDOC(e.FAXLABEL, &doc, 0), 0);
    EXPECT_EQ(+doc.wPages, 2);
    EXPECT_EQ(GETFAXPAGES(e.FAXLABEL, 0), 2);
    EXPECT_TRUE(GETFAXSTATUS(e.FAXLABEL, 0) & FAXDOC_RECEIVED);
    EXPECT_EQ(rx::state().faxes, 1);
    EXPECT_TRUE(wait_standby(20000)) << "armed again";
}

// The About box from the Help menu names the receive program.
TEST_F(Receiver, AboutNamesTheProgram) {
    start();
    if (!dialog_entry_present("ABOUTDIALOGBOX")) GTEST_SKIP() << "no dialog library";
    PostMessage(main, WM_COMMAND, CMD_ABOUT, 0);
    HWND dlg = 0;
    ASSERT_TRUE(desk->run_until([&] { return (dlg = FindWindow(nullptr, "About")) != 0; }, 5000));
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 108)), "Receive Fax");
    uikit::click(*desk, GetDlgItem(dlg, IDCANCEL)); // Close
    EXPECT_TRUE(desk->run_until([&] { return !IsWindow(dlg); }, 5000));
}

// Receive off and on with the Cancel/Receive button; a second start brings the window up.
TEST_F(Receiver, ReceiveOffAndOn) {
    start();
    ASSERT_TRUE(wait_standby(20000));
    HWND cancel = rx::state().bar_items[1].Window;
    EXPECT_TRUE(IsWindowVisible(cancel));
    EXPECT_FALSE(IsWindowVisible(rx::state().bar_items[0].Window));
    uikit::click(*desk, cancel); // Cancel
    desk->run_until_idle();
    EXPECT_EQ(rx::state().line->state(), rx::RX_IDLE);
    EXPECT_TRUE(rx::state().line->disabled);
    EXPECT_EQ(field(1, IDC_STATE), "Idle");
    uikit::click(*desk, rx::state().bar_items[0].Window); // Receive
    ASSERT_TRUE(wait_standby(20000));
    ASSERT_GE(desk->run_program("KSRECVER.EXE"), 32u);
    desk->run_until_idle();
    EXPECT_EQ(FindWindow("KesRecvFax", nullptr), main);
}

// A transmit program asks for the port: the armed line lets it go at once and asks again a
// second later; during a call it answers 2.
TEST_F(Receiver, PortHandOver) {
    start();
    ASSERT_TRUE(wait_standby(20000));
    const LRESULT r = SendMessage(main, WM_COMMAND, ReleaseCommPortCommand, MAKELPARAM(0, 1));
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(rx::state().line->armed);
    EXPECT_EQ(rx::state().line->state(), rx::RX_WAITPORT);
    ASSERT_TRUE(wait_standby(5000)) << "armed again after the hand-back";
    const DWORD label = +rx::state().line->doc().FaxLabel;
    for (int i = 0; i < 10; ++i) {
        SendMessage(main, WM_COMMAND, ReleaseCommPortCommand, MAKELPARAM(0, 1));
        ASSERT_TRUE(wait_standby(5000));
    }
    EXPECT_EQ(+rx::state().line->doc().FaxLabel, label) << "one reservation across re-arms";
    rx::state().line->fax_call = true;
    EXPECT_EQ(SendMessage(main, WM_COMMAND, ReleaseCommPortCommand, MAKELPARAM(0, 1)), 2);
    rx::state().line->fax_call = false;
}

// A real modem named for port 2 that is not plugged in, the program started minimized as the
// desktop's load list starts it: arming fails once, receiving is switched off, the Operation
// field says so and the icon's title no longer waits for the port.
TEST_F(Receiver, UnpluggedModemIsReported) {
    home.settings("COM2=" + home.path() + "/ttyUSB-missing\n");
    ASSERT_TRUE(host::prepare_installation());
    set("Hardware", "Port", "2");
    start("0", SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(desk->run_until([&] { return rx::state().line->disabled; }, 10000))
        << "state " << unsigned(rx::state().line->state()) << " \"" << field(2, 0) << "\"";
    EXPECT_EQ(field(2, 0), "Modem does not exist");
    EXPECT_EQ(rx::state().line->state(), rx::RX_IDLE);
    EXPECT_FALSE(rx::state().line->armed);
    EXPECT_TRUE(IsIconic(main));
    char title[80] = "";
    GetWindowText(main, title, sizeof title);
    EXPECT_STREQ(title, "Receive Manager - Idle");
}

// Minimized, as the load list starts it, the program shows its class icon: the control bar and
// the status panel stay out of the icon until the window is restored, and a click on the icon
// reaches the program's window.
TEST_F(Receiver, MinimizedShowsItsIcon) {
    start("0", SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(IsIconic(main));
    desk->run_until_idle();
    HICON icon = HICON(GetClassWord(main, GCW_HICON));
    ASSERT_NE(icon, HICON(0));
    RECT c{};
    GetClientRect(main, &c);
    POINT o{0, 0};
    ClientToScreen(main, &o);
    HDC screen = GetDC(0);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, c.right, c.bottom);
    HGDIOBJ old = SelectObject(mem, bm);
    HBRUSH back = CreateSolidBrush(GetSysColor(COLOR_BACKGROUND));
    FillRect(mem, &c, back);
    DrawIcon(mem, 2, 2, icon);
    int differ = 0, ink = 0;
    for (int y = 0; y < c.bottom; ++y)
        for (int x = 0; x < c.right; ++x) {
            const COLORREF want = GetPixel(mem, x, y);
            differ += uikit::pixel(o.x + x, o.y + y) != want;
            ink += want != GetSysColor(COLOR_BACKGROUND);
        }
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteObject(back);
    DeleteDC(mem);
    ReleaseDC(0, screen);
    EXPECT_GT(ink, 100) << "the icon draws something";
    EXPECT_EQ(differ, 0) << "the icon's place shows the class icon";
    EXPECT_EQ(WindowFromPoint(POINT{int16_t(o.x + c.right / 2), int16_t(o.y + c.bottom / 2)}),
              main);
    // Restored, the bar and the panel are drawn.
    ShowWindow(main, SW_RESTORE);
    desk->run_until_idle();
    for (HWND child : {GetDlgItem(main, 1), GetDlgItem(main, 2)}) {
        ASSERT_TRUE(IsWindowVisible(child));
        EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));
    }
}

// Setup dialogs are found by name in the dialog library; one it lacks is named in a box.
TEST_F(Receiver, MissingSetupDialogIsNamed) {
    start();
    ASSERT_TRUE(wait_standby(20000));
    if (dialog_entry_present("SETUPRXFAXDIALOGBOX")) GTEST_SKIP() << "the dialog is there";
    win::clear_interactions();
    PostMessage(main, WM_COMMAND, CMD_SETUP_RX, 0);
    std::string said;
    desk->run_until(
        [&] {
            for (const auto& i : win::interactions())
                if (i.kind == "MessageBox") said = i.text;
            return !said.empty();
        },
        3000);
    EXPECT_EQ(said,
              "Cannot open the Receive Setup dialog box: SETUPRXFAXDIALOGBOX is not available.");
    EXPECT_TRUE(rx::state().line->armed) << "the line is not touched";
}

// A notification sent from another task does not end the call, nor does a posted end of a
// call that points anywhere.
TEST_F(Receiver, NotificationsFromAnotherTaskAreRefused) {
    start();
    ASSERT_TRUE(wait_standby(20000));
    HTASK t = task::start("intruder", [&] { SendMessage(main, WM_COMMAND, 104, 0); });
    ASSERT_NE(t, 0);
    desk->run_until_idle();
    EXPECT_TRUE(rx::state().line->armed);
    EXPECT_EQ(rx::state().line->state(), rx::RX_STANDBY);
    PostMessage(main, WM_COMMAND, 9, LPARAM(0x10));
    desk->run_until_idle();
    EXPECT_TRUE(rx::state().line->armed);
    EXPECT_EQ(rx::state().line->state(), rx::RX_STANDBY);
    EXPECT_EQ(rx_entries(), 0);
}

} // namespace
