// The setup dialogs as a user meets them: each opened from the setup manager, changed and
// closed; what reaches the profile, the caller's record, WIN.INI and the receive program.
#include "fixture.h"

#include <cas.h>
#include <detect.h>
#include <kestro/uikit.h>
#include <kestro/vline.h>
#include <commdlg.h>
#include <gdi.h>
#include <ksjobs.h>
#include <kernel.h>
#include <ksbookdb.h>
#include <kscore.h>
#include <mmsystem.h>
#include <user.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace ksdialog_test {
namespace {

namespace uikit = kestro::uikit;

// The modem list used by these tests: each [Modems] entry is a class number and a name, and each
// name has its own section. [Default] holds the commands a modem does not override. Line Simulator
// Class 1 overrides TxInit and TxExtCtrl, which is where the AT&FE0 and 0x8 expected further down
// come from.
constexpr const char* kModemsInf =
    "[Modems]\r\n0=1|Generic Class 1\r\n1=1|Line Simulator Class 1\r\n"
    "2=2|Generic Class 2\r\n3=0|Generic SendFax\r\n"
    "[Default]\r\nTxInit=AT&F\r\nRxInit=AT&F\r\nTxHangup=ATH0\r\n"
    "RxHangup=ATH0\r\nTxFlowControl=2\r\nRxFlowControl=1\r\n"
    "[Generic Class 1]\r\nInfo=9|never\r\n"
    "[Line Simulator Class 1]\r\nInfo=0|spandsp\r\n"
    "TxInit=AT&FE0\r\nTxExtCtrl=8\r\n"
    "[Generic Class 2]\r\nInfo=9|never\r\n[Generic SendFax]\r\nInfo=9|never\r\n";

// Collects names for the ENUMUSERNAME callback, which is a plain function pointer and so cannot
// capture a local vector.
std::vector<std::string>& g_names() {
    static std::vector<std::string> v;
    return v;
}

// A window of the receive program's class that counts the line re-arm commands.
int g_rearm = 0;
// Counts only the command with a zero lParam and still passes it, like every other message, to the
// default procedure.
LRESULT CALLBACK receiver_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && wp == 5081 && lp == 0) ++g_rearm;
    return DefWindowProc(h, msg, wp, lp);
}

class Setup : public Dialogs {
  protected:
    // The base set-up runs first, since the modem list is written to its C: drive. CAS is then
    // switched off, so a test that wants it has to choose it through hardware().
    void SetUp() override {
        Dialogs::SetUp();
        write("C:\\KESTRO\\MODEMS.INF", kModemsInf);
        kestro::cas::Options no_cas;
        no_cas.installed = false;
        kestro::cas::configure(no_cas);
        // The counter is a global and would otherwise carry over the commands of an earlier test.
        g_rearm = 0;
    }
    // The simulated line is released last, so it is still there while the base class closes down.
    void TearDown() override {
        kestro::cas::reset();
        Dialogs::TearDown();
        line_.reset();
    }
    // Returns the dialog's window while the call itself is still running. Whatever the call
    // captures by reference, such as a caller's record, must therefore live until finished()
    // returns true.
    HWND open(std::function<int64_t()> call, const char* caption) {
        start(std::move(call));
        return wait_for(caption);
    }
    // Runs the messages the click caused, so a check on the next line sees their effect.
    void click(HWND dlg, int id) {
        uikit::click(d(), GetDlgItem(dlg, id));
        d().run_until_idle();
    }
    // True when the dialog call has returned, which is the condition for reading result(). It is
    // false when the dialog refuses to close.
    bool close(HWND dlg, int id) {
        click(dlg, id);
        return finished();
    }
    // Clicks row n of a list box where it is drawn.
    void click_row(HWND list, int n) {
        RECT r{};
        // The list reports the row's rectangle in its own client coordinates, which is what
        // click_at is given with the list as the window.
        SendMessage(list, LB_GETITEMRECT, WPARAM(n), reinterpret_cast<LPARAM>(&r));
        uikit::click_at(d(), list, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // The phone book opened by button of dlg: the rows clicked, then OK or Cancel.
    bool from_book(HWND dlg, int button, std::vector<int> rows, int end = IDOK) {
        // Opens the book over dlg, which stays open beneath it and receives the chosen entries.
        click(dlg, button);
        HWND book = wait_for("Phone Book");
        if (!book) return false;
        // Each click adds its row to the choice, so several rows hand back several entries.
        for (int row : rows)
            click_row(uikit::control(book, 201), row);
        uikit::click(d(), uikit::control(book, end));
        // False here means that the book refused to close. The idle run that follows lets dlg take
        // over the entries before the caller looks at its edits.
        const bool closed = d().run_until([&] { return !IsWindow(book); });
        d().run_until_idle();
        return closed;
    }
    // The window has to exist before a dialog saves, otherwise there is nothing to receive and
    // count the command.
    void receiver() {
        kestro::testkit::register_class("KesRecvFax", receiver_proc, 0, CS_GLOBALCLASS);
        CreateWindow("KesRecvFax", "Receive Fax", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    }
    static std::string ini() { return read("C:\\KESTRO\\KESTRO.INI"); }
    // Sets the modem in the stored profile and leaves its other fields alone. Type 1 is Class 1, 2
    // is Class 2 and 3 is CAS, which the tests pair with port 5. The modem name must fit its
    // field.
    static void hardware(int16_t type, int16_t port, const char* modem = "Generic Class 1") {
        HardwareProfile h{};
        GETHARDWAREPROFILE(&h);
        h.ModemType = type;
        h.Port = port;
        std::strcpy(h.Modem, modem);
        SETHARDWAREPROFILE(&h);
    }
    // Set by the test that needs a modem to answer; empty in the others.
    std::unique_ptr<kestro::vline::Line> line_;
};

// The pattern over every dialog: a change made as a user makes it, then OK with the dialog's
// own record (the profile holds it), Cancel (the profile as it was), OK on a caller's record
// (only the record changes).
struct PatternCase {
    const char* name;
    const char* caption;
    // The dialog's entry point. An LPARAM of 0 makes it edit its own stored record, anything else
    // is the address of the caller's record.
    int16_t (*box)(HWND, LPARAM);
    // The test handles the records as raw bytes, so it needs their size to make its buffers.
    size_t size;
    int16_t (*get)(void*);
    // Works through the controls as a user would and returns nothing, which ASSERT_TRUE inside it
    // requires.
    std::function<void(kestro::testkit::Desktop&, HWND)> change;
    // Tells whether a record holds the change; it is asked about the stored record and the
    // caller's alike, and must be false for the untouched profile.
    std::function<bool(const void*)> changed;
    // What the call returns on Cancel. A value of 1 also means that the change is expected to have
    // been stored already.
    int cancel_result;
    int16_t (*set)(const void*);
};

// The parameter is an index into pattern_cases(), so the table can be built when a test runs.
class SetupPattern : public Setup, public ::testing::WithParamInterface<int> {};

std::vector<PatternCase> pattern_cases() {
    return {
        {"transmit", "Transmit Setup", SETUPTXFAXDIALOGBOX, sizeof(TransmitProfile),
         [](void* r) { return GETTRANSMITPROFILE(static_cast<TransmitProfile*>(r)); },
         [](kestro::testkit::Desktop& s, HWND dlg) {
             // Sets bit 0x8 of Control, which the predicate below looks for together with the
             // speed.
             uikit::click(s, GetDlgItem(dlg, 109)); // pulse dial
             ASSERT_TRUE(uikit::choose(s, GetDlgItem(dlg, 103), "4800"));
         },
         [](const void* r) {
             auto& p = *static_cast<const TransmitProfile*>(r);
             return (p.Control & 0x8) && p.Speed == 4800;
         },
         0,
         [](const void* r) { return SETTRANSMITPROFILE(static_cast<const TransmitProfile*>(r)); }},
        {"receive", "Receive Setup", SETUPRXFAXDIALOGBOX, sizeof(ReceiveProfile),
         [](void* r) { return GETRECEIVEPROFILE(static_cast<ReceiveProfile*>(r)); },
         [](kestro::testkit::Desktop& s, HWND dlg) {
             uikit::click(s, GetDlgItem(dlg, 1011)); // print fax
             ASSERT_TRUE(uikit::choose(s, GetDlgItem(dlg, 1005), "Manual receive"));
         },
         [](const void* r) {
             auto& p = *static_cast<const ReceiveProfile*>(r);
             return (p.PosProcessControl & 0x8) && p.Answer == 0;
         },
         0, [](const void* r) { return SETRECEIVEPROFILE(static_cast<const ReceiveProfile*>(r)); }},
        {"modem", "Modem Setup", SETUPHARDWAREDIALOGBOX, sizeof(HardwareProfile),
         [](void* r) { return GETHARDWAREPROFILE(static_cast<HardwareProfile*>(r)); },
         [](kestro::testkit::Desktop& s, HWND dlg) {
             uikit::click(s, GetDlgItem(dlg, 111));
         }, // hang up by DTR
         [](const void* r) { return (static_cast<const HardwareProfile*>(r)->Control & 1) != 0; },
         0,
         [](const void* r) { return SETHARDWAREPROFILE(static_cast<const HardwareProfile*>(r)); }},
        {"quick phones", "Quick Phones Setup", SETUPQPHONESDIALOGBOX, sizeof(QuickPhonesProfile),
         [](void* r) { return GETQPHONESPROFILE(static_cast<QuickPhonesProfile*>(r)); },
         [](kestro::testkit::Desktop& s, HWND dlg) {
             // The click gives the name edit the focus that typing needs, and the idle run lets
             // the text arrive before Update is clicked.
             uikit::click(s, GetDlgItem(dlg, 104));
             uikit::type(s, "Ann");
             s.run_until_idle();
             uikit::click(s, GetDlgItem(dlg, 109)); // update
         },
         [](const void* r) {
             return std::strcmp(static_cast<const QuickPhonesProfile*>(r)->Name[0], "Ann") == 0;
         },
         1, // what Update took stays after Cancel
         [](const void* r) {
             return SETQPHONESPROFILE(static_cast<const QuickPhonesProfile*>(r));
         }},
    };
}

TEST_P(SetupPattern, OwnRecordCancelAndCallersRecord) {
    // A Class 1 modem keeps the speed list enabled; under CAS it would show "N/A" and 4800 could
    // not be chosen.
    hardware(1, 2);
    const PatternCase c = pattern_cases()[size_t(GetParam())];
    SCOPED_TRACE(c.name);
    std::vector<char> before(c.size), now(c.size);
    c.get(before.data());
    // Round 0 is OK on the dialog's own record, round 1 is Cancel, and round 2 is OK on the
    // caller's record.
    for (int round = 0; round < 3; ++round) {
        const bool ok = round != 1;
        // A fresh copy each round, so round 2 cannot pass on a change made earlier.
        std::vector<char> mine = before;
        const LPARAM init = round == 2 ? reinterpret_cast<LPARAM>(mine.data()) : 0;
        HWND dlg = open([&] { return int64_t(c.box(0, init)); }, c.caption);
        ASSERT_TRUE(dlg) << "round " << round;
        c.change(d(), dlg);
        d().run_until_idle();
        ASSERT_TRUE(close(dlg, ok ? IDOK : IDCANCEL));
        EXPECT_EQ(result(), ok ? 1 : c.cancel_result) << "round " << round;
        c.get(now.data());
        if (round == 0) {
            EXPECT_TRUE(c.changed(now.data())) << "OK saves the own record";
        }
        if (round == 1) {
            // For most of the table Cancel must leave the profile unchanged. Quick Phones has
            // stored the entry at Update, so there the change must still be found.
            EXPECT_EQ(c.changed(now.data()), c.cancel_result == 1) << "Cancel";
        }
        if (round == 2) {
            EXPECT_TRUE(c.changed(mine.data())) << "the caller's record is edited";
            EXPECT_FALSE(c.changed(now.data())) << "and the profile is not";
        }
        c.set(before.data()); // back to the start for the next round
    }
}

// The range excludes its end, so it covers indexes 0 to 3. It has to grow with pattern_cases(), or
// a new entry is not run.
INSTANTIATE_TEST_SUITE_P(Dialogs, SetupPattern, ::testing::Range(0, 4));

TEST_F(Setup, TransmitSpeedsAndCas) {
    struct Case {
        int16_t type, speed, min_speed;
        const char* shown;
        int16_t stored_speed, stored_min, speaker, volume;
    } cases[] = {
        {1, 9600, 12000, "9600", 9600, 2400, 1, 2},   // below the minimum: the minimum drops
        {1, 19200, 2400, "14400", 14400, 2400, 1, 2}, // not in the table: the last entry
        {1, 7200, 4800, "7200", 7200, 4800, 1, 2},
        {3, 9600, 12000, "N/A", 9600, 12000, 1, 2}, // CAS keeps what is stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // CAS goes with port 5 and the modem classes with COM2.
        hardware(c.type, c.type == 3 ? 5 : 2);
        TransmitProfile p{};
        // Read first, so the fields the test does not set keep valid stored values.
        GETTRANSMITPROFILE(&p);
        p.Speed = c.speed;
        p.MinSpeed = c.min_speed;
        p.Speaker = 1;
        p.Volume = 2;
        SETTRANSMITPROFILE(&p);
        HWND dlg = open([] { return int64_t(SETUPTXFAXDIALOGBOX(0, 0)); }, "Transmit Setup");
        ASSERT_TRUE(dlg);
        // What the list shows may differ from what was stored: 19200 appears as 14400, and OK then
        // saves the 14400.
        EXPECT_EQ(uikit::selected_text(GetDlgItem(dlg, 103)), c.shown);
        EXPECT_EQ(uikit::enabled(GetDlgItem(dlg, 103)), c.type != 3);
        EXPECT_EQ(uikit::enabled(GetDlgItem(dlg, 116)), c.type != 3) << "wait";
        ASSERT_TRUE(close(dlg, IDOK));
        GETTRANSMITPROFILE(&p);
        EXPECT_EQ(p.Speed, c.stored_speed);
        // A minimum of 12000 above a speed of 9600 falls to 2400, while 4800 under 7200 is kept.
        // Under CAS neither number is touched.
        EXPECT_EQ(p.MinSpeed, c.stored_min);
        EXPECT_EQ(p.Speaker, c.speaker);
        EXPECT_EQ(p.Volume, c.volume);
    }
}

TEST_F(Setup, TransmitLoadsAtStartThroughWinIni) {
    HWND dlg = open([] { return int64_t(SETUPTXFAXDIALOGBOX(0, 0)); }, "Transmit Setup");
    ASSERT_TRUE(dlg);
    // The check box puts the send program on the load line of WIN.INI, in the [windows] section,
    // and sets bit 0x40 of Control. Both are written at OK.
    click(dlg, 118);
    ASSERT_TRUE(close(dlg, IDOK));
    char load[256] = {};
    GetProfileString("windows", "load", "", load, sizeof load);
    EXPECT_STREQ(load, "C:\\KESTRO\\KSSENDER.EXE");
    TransmitProfile p{};
    GETTRANSMITPROFILE(&p);
    EXPECT_TRUE(p.Control & 0x40);
    dlg = open([] { return int64_t(SETUPTXFAXDIALOGBOX(0, 0)); }, "Transmit Setup");
    ASSERT_TRUE(dlg);
    // The second opening must find the box checked, because the next click toggles it and is meant
    // to clear it.
    EXPECT_EQ(uikit::checked(GetDlgItem(dlg, 118)), 1u);
    click(dlg, 118);
    ASSERT_TRUE(close(dlg, IDOK));
    GetProfileString("windows", "load", "", load, sizeof load);
    // The program was the only one on the line, so removing it leaves the line empty.
    EXPECT_STREQ(load, "");
}

TEST_F(Setup, ReceiveVoiceFixUpCasAndTheReceiveProgram) {
    hardware(1, 2);
    ReceiveProfile p{};
    GETRECEIVEPROFILE(&p);
    // Stored before the dialog opens, since the correction under test happens while it is loading.
    p.Answer = 4; // voice and fax, but the modem takes no voice calls
    SETRECEIVEPROFILE(&p);
    receiver();
    HWND dlg = open([] { return int64_t(SETUPRXFAXDIALOGBOX(0, 0)); }, "Receive Setup");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::selected_text(GetDlgItem(dlg, 1005)), "Fax only");
    // Read with the dialog still open, so the corrected mode cannot have come from OK.
    GETRECEIVEPROFILE(&p);
    EXPECT_EQ(p.Answer, 2) << "stored at once";
    EXPECT_FALSE(uikit::enabled(GetDlgItem(dlg, 1012))) << "no OCR: recognition cannot be had";
    ASSERT_TRUE(close(dlg, IDCANCEL));
    // Correcting the stored mode is not a save by the user, so the receive program hears nothing
    // even though the profile changed.
    EXPECT_EQ(g_rearm, 0);

    // A caller's record is never stored, and the receive program is not told.
    ReceiveProfile mine = p;
    // Mode 5 cannot be had with this modem either; it becomes 2 in the caller's record.
    mine.Answer = 5;
    dlg = open([&] { return int64_t(SETUPRXFAXDIALOGBOX(0, reinterpret_cast<LPARAM>(&mine))); },
               "Receive Setup");
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(close(dlg, IDOK));
    EXPECT_EQ(mine.Answer, 2);
    EXPECT_EQ(g_rearm, 0);

    // Under CAS the one answer mode is "Fax only", stored as its value.
    hardware(3, 5);
    GETRECEIVEPROFILE(&p);
    // Manual receive, which the list does not offer under CAS. OK must therefore store 2, the
    // value behind "Fax only", and not a row number.
    p.Answer = 0;
    SETRECEIVEPROFILE(&p);
    dlg = open([] { return int64_t(SETUPRXFAXDIALOGBOX(0, 0)); }, "Receive Setup");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::selected_text(GetDlgItem(dlg, 103)), "N/A");
    EXPECT_FALSE(uikit::enabled(GetDlgItem(dlg, 1018))) << "enhance";
    ASSERT_TRUE(close(dlg, IDOK));
    GETRECEIVEPROFILE(&p);
    EXPECT_EQ(p.Answer, 2);
    EXPECT_EQ(p.Speed, 2400);
    // Lets the command reach the counting window before the count is read.
    d().run_until_idle();
    EXPECT_EQ(g_rearm, 1) << "own record saved: the line is re-armed";
}

TEST_F(Setup, ModemPortChangeMovesTheFaxPrinter) {
    hardware(1, 2);
    // The fax printer starts on COM2 in both places, so the values expected on COM3 can only come
    // from the dialog.
    WriteProfileString("devices", "Kestro Pro Driver", "KSPRO,COM2");
    WriteProfileString("windows", "device", "Kestro Pro Driver,KSPRO,COM2");
    TransmitProfile t{};
    GETTRANSMITPROFILE(&t);
    t.ExtendControl = 0x2; // print after transmission: the user's, not the modem's
    SETTRANSMITPROFILE(&t);
    receiver();
    HWND dlg = open([] { return int64_t(SETUPHARDWAREDIALOGBOX(0, 0)); }, "Modem Setup");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::selected_text(GetDlgItem(dlg, 102)), "COM2");
    EXPECT_EQ(uikit::selected_text(GetDlgItem(dlg, 106)), "Generic Class 1");
    // CAS has no serial port to choose: the port list shows "CAS" and is disabled.
    ASSERT_TRUE(uikit::choose(d(), GetDlgItem(dlg, 104), "CAS"));
    d().run_until_idle();
    EXPECT_EQ(uikit::selected_text(GetDlgItem(dlg, 102)), "CAS");
    EXPECT_FALSE(uikit::enabled(GetDlgItem(dlg, 102)));
    // The class has to come back before the port, because the port list is disabled under CAS.
    ASSERT_TRUE(uikit::choose(d(), GetDlgItem(dlg, 104), "Class 1"));
    ASSERT_TRUE(uikit::choose(d(), GetDlgItem(dlg, 102), "COM3"));
    ASSERT_TRUE(uikit::choose(d(), GetDlgItem(dlg, 106), "Line Simulator Class 1"));
    ASSERT_TRUE(close(dlg, IDOK));
    EXPECT_EQ(result(), 1);
    char v[256] = {};
    // One port change has to reach three entries: PrinterPorts, devices and the default printer in
    // [windows]. If one were left behind, programs would look for the fax printer on the old port.
    GetProfileString("PrinterPorts", "Kestro Pro Driver", "", v, sizeof v);
    EXPECT_STREQ(v, "KSPRO,COM3,15,45");
    GetProfileString("devices", "Kestro Pro Driver", "", v, sizeof v);
    EXPECT_STREQ(v, "KSPRO,COM3");
    GetProfileString("windows", "device", "", v, sizeof v);
    EXPECT_STREQ(v, "Kestro Pro Driver,KSPRO,COM3");
    HardwareProfile h{};
    GETHARDWAREPROFILE(&h);
    EXPECT_EQ(h.Port, 3);
    EXPECT_STREQ(h.Modem, "Line Simulator Class 1");
    EXPECT_EQ(h.MaxTxSpeed, 0) << "not the detected port";
    GETTRANSMITPROFILE(&t);
    // The modem's section gives 8 and the user's bit is 2, so the two together are 0xA. A plain
    // copy of the modem's value would lose the user's setting.
    EXPECT_EQ(t.ExtendControl, 0x8 | 0x2) << "the modem's bits and the user's print bit";
    EXPECT_STREQ(t.InitializeModem, "AT&FE0");
    EXPECT_EQ(t.Speed, 14400) << "the detection memory starts at the table's 14400";
    d().run_until_idle();
    EXPECT_EQ(g_rearm, 1);
}

TEST_F(Setup, ModemAutoDetectFindsTheLineModem) {
    // The line's modem answers the SendFax set-up command as a Class 1 modem does: ERROR.
    kestro::vline::LineOptions o;
    o.faults.error_on = "AT+B5";
    line_ = std::make_unique<kestro::vline::Line>(o);
    home_->settings("COM1=" + line_->add_class1_modem() + "\n");
    // Called after the COM1 setting has been written, and it must report 1 before the test goes
    // on.
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    // Starts from the wrong port, class and name, so all three found below are the work of the
    // detection.
    hardware(2, 3, "Generic Class 2");
    HWND dlg = open([] { return int64_t(SETUPHARDWAREDIALOGBOX(0, 0)); }, "Modem Setup");
    ASSERT_TRUE(dlg);
    uikit::screenshot("/tmp/d2/modem-setup.png");
    uikit::click(d(), GetDlgItem(dlg, 109));
    // The port list is the sign that detection has ended; the long wait allows for the modem
    // dialogue over the simulated line.
    ASSERT_TRUE(
        d().run_until([&] { return uikit::selected_text(GetDlgItem(dlg, 102)) == "COM1"; }, 20000));
    EXPECT_EQ(uikit::selected_text(GetDlgItem(dlg, 104)), "Class 1");
    EXPECT_EQ(uikit::selected_text(GetDlgItem(dlg, 106)), "Line Simulator Class 1");
    ASSERT_TRUE(close(dlg, IDOK));
    HardwareProfile h{};
    GETHARDWAREPROFILE(&h);
    EXPECT_EQ(h.Port, 1);
    EXPECT_EQ(h.ModemType, 1);
    // Contrast with the port picked by hand in the test above, where the maximum speed stays 0.
    EXPECT_GT(h.MaxTxSpeed, 0) << "the detected port takes the detected speeds";
}

// The manager answers 1 when a dialog under it saved something, which is not the same as that
// dialog's own result. The driver setup's Cancel returns 2 and must count as 0, and Quick Phones
// counts by whether Update was used and not by how it was closed.
TEST_F(Setup, ManagerResultOverEachDialog) {
    struct Case {
        int button;
        const char* caption;
        int close;
        bool change;
        WORD result;
    } cases[] = {
        {103, "Transmit Setup", IDOK, false, 1},
        {103, "Transmit Setup", IDCANCEL, false, 0},
        {104, "Receive Setup", IDOK, false, 1},
        {107, "Modem Setup", IDCANCEL, false, 0},
        {108, "Kestro Professional Driver Setup", IDCANCEL, false, 0}, // its Cancel is 2
        {108, "Kestro Professional Driver Setup", IDOK, false, 1},
        {106, "Quick Phones Setup", IDOK, false, 0}, // closed with 1, nothing changed
        {106, "Quick Phones Setup", IDCANCEL, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + (c.close == IDOK ? " OK" : " Cancel"));
        HWND mgr = open([] { return int64_t(SETUPMANAGERDIALOGBOX(0, 0)); }, "Setup");
        ASSERT_TRUE(mgr);
        uikit::click(d(), GetDlgItem(mgr, c.button));
        HWND dlg = wait_for(c.caption);
        ASSERT_TRUE(dlg);
        if (c.change) {
            // Gives the name edit the focus, types one letter and stores it with Update, so the
            // Cancel that follows has a change behind it.
            uikit::click(d(), GetDlgItem(dlg, 104));
            uikit::type(d(), "x");
            d().run_until_idle();
            uikit::click(d(), GetDlgItem(dlg, 109));
        }
        uikit::click(d(), GetDlgItem(dlg, c.close));
        // The manager is enabled again once the dialog above it is gone, so closing it has to wait
        // for that.
        d().run_until([&] { return !IsWindow(dlg); }, 5000);
        // The manager itself is left by Cancel in each case, so a result of 1 can only come from
        // the dialog opened from it.
        ASSERT_TRUE(close(mgr, IDCANCEL));
        EXPECT_EQ(result(), c.result);
    }
}

TEST_F(Setup, ManagerShot) {
    ProgramProfile p{};
    GETPROGRAMPROFILE(&p);
    std::strcpy(p.Name, "Kestro Pro for Linux");
    std::strcpy(p.Version, "Version 3.10");
    std::strcpy(p.Copyright, "Kestro Pro fax suite");
    SETPROGRAMPROFILE(&p);
    HWND mgr = open([] { return int64_t(SETUPMANAGERDIALOGBOX(0, 0)); }, "Setup");
    ASSERT_TRUE(mgr);
    EXPECT_EQ(uikit::text(GetDlgItem(mgr, 121)), p.Name);
    // A nonzero answer means the static control holds an icon.
    EXPECT_TRUE(SendDlgItemMessage(mgr, 111, STM_GETICON, 0, 0));
    uikit::screenshot("/tmp/d2/setup-manager.png");
    ASSERT_TRUE(close(mgr, IDCANCEL));
    EXPECT_EQ(result(), 0);
}

TEST_F(Setup, AdvancedTransmitChecksEveryFieldFirst) {
    struct Case {
        const char* buffer;
        bool accepted;
    } cases[] = {{"9", false}, {"10", true}, {"32", true}, {"33", false}};
    // The limits 10 and 32 are both allowed, and the cases stand just inside and just outside
    // them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        TransmitProfile mine{};
        mine.Speed = 9600;
        // The minimum lies above the speed, so the list, which ends at the speed, cannot show it
        // and selects 2400.
        mine.MinSpeed = 12000;
        mine.FlowControl = 2;
        // Bits 0x2 and 0x4 have no control that the test touches. With the reverse byte bit 0x1
        // added, the record must hold 0x7.
        mine.DataControl = 0x6;
        mine.DataBuffer = 16;
        HWND dlg =
            open([&] { return int64_t(SETUPTXADVDIALOGBOX(0, reinterpret_cast<LPARAM>(&mine))); },
                 "Advanced Transmit Setup");
        ASSERT_TRUE(dlg);
        EXPECT_EQ(SendDlgItemMessage(dlg, 1036, CB_GETCOUNT, 0, 0), 4) << "2400 to 9600";
        EXPECT_EQ(uikit::selected_text(GetDlgItem(dlg, 1036)), "2400");
        EXPECT_EQ(uikit::checked(GetDlgItem(dlg, 124)), 1u) << "Software for 2";
        SetDlgItemText(dlg, 103, "ATZ");
        click(dlg, 121); // reverse byte
        SetDlgItemText(dlg, 1021, c.buffer);
        // Counted before OK, so that exactly one new message is proved and not one left from an
        // earlier case.
        const size_t before = boxes().size();
        click(dlg, IDOK);
        if (c.accepted) {
            ASSERT_TRUE(finished());
            EXPECT_EQ(mine.DataBuffer, atoi(c.buffer));
            EXPECT_STREQ(mine.InitializeModem, "ATZ");
            EXPECT_EQ(mine.DataControl, 0x7) << "the other bits kept";
        } else {
            ASSERT_EQ(boxes().size(), before + 1);
            EXPECT_EQ(boxes().back(),
                      "Advanced Transmit Setup: Data buffer must be between 10K and 32K.");
            // The command typed above was valid, yet it is missing from the record because of the
            // bad buffer size. The dialog checks every field before it writes any.
            EXPECT_STREQ(mine.InitializeModem, "") << "nothing written before the check";
            // The refused dialog is still open and has to be closed before the next case can
            // start.
            ASSERT_TRUE(close(dlg, IDCANCEL));
        }
    }
}

TEST_F(Setup, AdvancedDefaultsKeepTheUsersPrintBit) {
    // The Default button takes its values from the current modem's section, so the modem must be
    // stored first.
    hardware(1, 2, "Line Simulator Class 1");
    // This entry in the program's own settings supplies the buffer size, so 20 replaces the
    // record's 16.
    WritePrivateProfileString("Transmit Advance Default", "DataBuffer", "20",
                              "C:\\KESTRO\\KESTRO.INI");
    TransmitProfile mine{};
    mine.Speed = 14400;
    mine.ExtendControl = 0x2;
    mine.DataBuffer = 16;
    HWND dlg =
        open([&] { return int64_t(SETUPTXADVDIALOGBOX(0, reinterpret_cast<LPARAM>(&mine))); },
             "Advanced Transmit Setup");
    ASSERT_TRUE(dlg);
    // Default fills the controls; the record follows at OK.
    click(dlg, 1032);
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 1021)), "20");
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 103)), "AT&FE0");
    ASSERT_TRUE(close(dlg, IDOK));
    // The 8 comes from the modem and the 2 from the record, so Default must combine them and not
    // overwrite.
    EXPECT_EQ(mine.ExtendControl, 0x8 | 0x2);
    EXPECT_EQ(mine.DataBuffer, 20);

    ReceiveProfile rx{};
    rx.Speed = 14400;
    rx.DataControl = 0x6;
    rx.DataBuffer = 16;
    dlg = open([&] { return int64_t(SETUPRXADVDIALOGBOX(0, reinterpret_cast<LPARAM>(&rx))); },
               "Advanced Receive Setup");
    ASSERT_TRUE(dlg);
    click(dlg, 1025); // Default, then Cancel: the record stays
    ASSERT_TRUE(close(dlg, IDCANCEL));
    EXPECT_EQ(rx.DataControl, 0x6);
    dlg = open([&] { return int64_t(SETUPRXADVDIALOGBOX(0, reinterpret_cast<LPARAM>(&rx))); },
               "Advanced Receive Setup");
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(close(dlg, IDOK));
    // Unlike the transmit dialog, which kept 0x6 and made it 0x7, this one drops the other bits:
    // 0x6 without the reverse bit becomes 0.
    EXPECT_EQ(rx.DataControl, 0) << "receive keeps only the reverse bit";
}

// A wave file of n samples of 8-bit mono at 11025 Hz.
std::string wave_file(uint32_t n) {
    std::string w = "RIFF";
    // Appends the low byte first, as RIFF files store their numbers.
    auto le = [&w](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            w += char(v >> (8 * i));
    };
    // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes long, so 36 of them
    // count, plus the samples.
    le(36 + n, 4);
    w += "WAVEfmt ";
    // The format chunk in order: its length, PCM, one channel, samples per second, bytes per
    // second, bytes per sample frame, bits per sample. With one byte per sample the two rates are
    // equal.
    le(16, 4), le(1, 2), le(1, 2), le(11025, 4), le(11025, 4), le(1, 2), le(8, 2);
    w += "data";
    le(n, 4);
    // 8-bit samples are unsigned, so 128 is the middle and the file plays silence.
    w += std::string(n, char(128));
    return w;
}

// Stands in as the sound output for as long as it lives, and with it the desktop has a wave
// device. It must be made before Sound Setup opens, which enables the wave choice by that.
struct SoundOutput {
    int played = 0;
    size_t samples = 0;
    SoundOutput() {
        kestro::sound::set_output({[this](const kestro::sound::Pcm* p, bool, bool) {
                                       // A call without data is not counted as playing, and leaves
                                       // the last sample count as it was.
                                       if (p) ++played, samples = p->samples.size();
                                   },
                                   {}});
    }
    // The installed callback holds the address of this object, so it has to be taken out before
    // the object goes.
    ~SoundOutput() { kestro::sound::set_output({}); }
};

TEST_F(Setup, SoundTestBeepsTenTimesAndPlaysTheFile) {
    SoundOutput out;
    ReceiveProfile mine{};
    // A value that matches neither radio button: both stay clear, and OK without a choice stores
    // 0.
    mine.SoundControl = 1;
    HWND dlg =
        open([&] { return int64_t(SETUPSOUNDDIALOGBOX(0, reinterpret_cast<LPARAM>(&mine))); },
             "Sound Setup");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::checked(GetDlgItem(dlg, 102)), 0u);
    EXPECT_EQ(uikit::checked(GetDlgItem(dlg, 104)), 0u);
    ASSERT_TRUE(close(dlg, IDOK));
    EXPECT_EQ(mine.SoundControl, 0) << "no radio: the beep";
    dlg = open([&] { return int64_t(SETUPSOUNDDIALOGBOX(0, reinterpret_cast<LPARAM>(&mine))); },
               "Sound Setup");
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(uikit::enabled(GetDlgItem(dlg, 104))) << "there is a wave device";
    // The desktop's log keeps growing, so the test compares the count before and after the click.
    auto beeps = [&] {
        int n = 0;
        for (const auto& i : d().log())
            n += i.kind == "MessageBeep";
        return n;
    };
    const int before = beeps();
    click(dlg, 106);
    EXPECT_EQ(beeps() - before, 10);
    // A sound file that does not lie on the drives is not taken.
    click(dlg, 104);
    SetDlgItemText(dlg, 107, "..\\..\\..\\etc\\passwd");
    click(dlg, IDOK);
    // The refused file keeps the dialog open, which lets the next steps use the same window with a
    // good path.
    EXPECT_TRUE(IsWindow(dlg));
    write("C:\\KESTRO\\RING.WAV", wave_file(2205));
    SetDlgItemText(dlg, 107, "C:\\KESTRO\\RING.WAV");
    const int played = out.played;
    // The file is on the drive before Test is clicked, and Test plays what the edit names without
    // waiting for OK.
    click(dlg, 106);
    EXPECT_EQ(out.played, played + 1);
    EXPECT_EQ(out.samples, 2205u) << "the file itself, not the default sound";
    ASSERT_TRUE(close(dlg, IDOK));
    EXPECT_EQ(mine.SoundControl, 2);
    EXPECT_STREQ(mine.WaveFile, "C:\\KESTRO\\RING.WAV");
}

TEST_F(Setup, SoundWithoutAWaveDeviceKeepsAStoredFile) {
    ReceiveProfile mine{};
    mine.SoundControl = 2;
    std::strcpy(mine.WaveFile, "C:\\KESTRO\\RING.WAV");
    write("C:\\KESTRO\\RING.WAV", wave_file(100));
    struct Case {
        // The disabled wave button stays checked. Plain OK keeps the stored 2, while choosing the
        // beep with 102 gives 0.
        int radio; // clicked before OK, 0 none
        int16_t stored;
    } const cases[] = {{0, 2}, {102, 0}};
    for (const Case& c : cases) {
        // Each case edits its own copy, so the second still starts from a stored wave file.
        ReceiveProfile r = mine;
        HWND dlg =
            open([&] { return int64_t(SETUPSOUNDDIALOGBOX(0, reinterpret_cast<LPARAM>(&r))); },
                 "Sound Setup");
        ASSERT_TRUE(dlg);
        EXPECT_FALSE(uikit::enabled(GetDlgItem(dlg, 104))) << "a silent desktop";
        EXPECT_EQ(uikit::checked(GetDlgItem(dlg, 104)), 1u);
        EXPECT_EQ(uikit::text(GetDlgItem(dlg, 107)), "C:\\KESTRO\\RING.WAV");
        if (c.radio) click(dlg, c.radio);
        ASSERT_TRUE(close(dlg, IDOK));
        EXPECT_EQ(r.SoundControl, c.stored) << c.radio;
    }
}

TEST_F(Setup, PasswordRules) {
    char stored[10] = "Secret";
    // The prompt: a wrong text keeps it open (no limit on attempts), the exact text passes.
    HWND dlg = open([&] { return int64_t(PASSWORDDIALOGBOX(0, reinterpret_cast<LPARAM>(stored))); },
                    "Password");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 104)), "") << "the password is never shown";
    // A different case, an extra character and an empty text are all wrong, so the comparison has
    // to be exact and over the full length.
    for (const char* wrong : {"secret", "Secret1", ""}) {
        SetDlgItemText(dlg, 104, wrong);
        click(dlg, IDOK);
        EXPECT_TRUE(IsWindow(dlg)) << wrong;
        EXPECT_EQ(boxes().back(), "Password: Incorrect password. Please try again.");
    }
    SetDlgItemText(dlg, 104, "Secret");
    ASSERT_TRUE(close(dlg, IDOK));
    EXPECT_EQ(result(), 1);
    // With no password handed in there is nothing to ask, and the call answers 1 without a window.
    EXPECT_EQ(PASSWORDDIALOGBOX(0, 0), 1);

    // Set Password from Private Data.
    struct Case {
        const char *first, *repeat;
        const char* box; // nullptr: accepted
        const char* stored;
    } cases[] = {
        {nullptr, nullptr, nullptr, "Secret"}, // untouched: kept
        {"abc", "", "Password: Please repeat the password.", "Secret"},
        {"abc", "abd", "Password: Incorrect password. Please try again.", "Secret"},
        {"abc", "abc", nullptr, "abc"},
        {"", "", nullptr, ""}, // both emptied: removed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first ? c.first : "untouched");
        StationProfile user{};
        std::strcpy(user.Name, "Ann");
        // Each case starts from the same stored password, so "kept" and "replaced" can be told
        // apart.
        std::strcpy(user.UserPassword, "Secret");
        HWND priv =
            open([&] { return int64_t(SETUPPRIVATEDIALOGBOX(0, reinterpret_cast<LPARAM>(&user))); },
                 "Private Data");
        ASSERT_TRUE(priv);
        uikit::click(d(), GetDlgItem(priv, 121));
        HWND set = 0;
        d().run_until(
            [&] {
                set = uikit::window("Password");
                return set != 0;
            },
            5000);
        ASSERT_TRUE(set);
        if (c.first) {
            // The first text makes sure the edit really changes, even where the case then empties
            // it. An untouched edit keeps the password, while one that was emptied removes it.
            SetDlgItemText(set, 102, "x");
            SetDlgItemText(set, 102, c.first);
            SetDlgItemText(set, 106, c.repeat);
        }
        uikit::click(d(), GetDlgItem(set, IDOK));
        d().run_until_idle();
        if (c.box) {
            EXPECT_EQ(boxes().back(), c.box);
            // After a message the Password window is still open, and it has to go before Private
            // Data can be closed.
            uikit::click(d(), GetDlgItem(set, IDCANCEL));
            d().run_until_idle();
        }
        // Password's own OK has already written the new value into the record, so the Cancel here
        // does not take it back.
        ASSERT_TRUE(close(priv, IDCANCEL));
        EXPECT_STREQ(user.UserPassword, c.stored) << "kept after Private Data's Cancel";
    }
}

TEST_F(Setup, ReceiveOptionsEditReceiveSetupsCopy) {
    struct Case {
        int button;
        const char* caption;
        int boxes[3];
        // The three boxes together give these bits: 0x700 is three bits and 0xE000 is three bits,
        // and neither overlaps the 0x5 already set.
        int bits;
    } cases[] = {{1027, "Enhance Fax Data Options", {1079, 1080, 1081}, 0x700},
                 {1025, "Visual Notification Options", {1070, 1071, 1072}, 0xE000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        ReceiveProfile p{};
        GETRECEIVEPROFILE(&p);
        p.PosProcessControl = 0x5; // enhance and visual on: their buttons are enabled
        SETRECEIVEPROFILE(&p);
        HWND rx = open([] { return int64_t(SETUPRXFAXDIALOGBOX(0, 0)); }, "Receive Setup");
        ASSERT_TRUE(rx);
        uikit::click(d(), GetDlgItem(rx, c.button));
        HWND dlg = wait_for(c.caption);
        ASSERT_TRUE(dlg);
        for (int b : c.boxes)
            uikit::click(d(), GetDlgItem(dlg, b));
        uikit::click(d(), GetDlgItem(dlg, IDOK));
        d().run_until([&] { return !IsWindow(dlg); }, 5000);
        // The options dialog has been closed with OK, but it worked on the copy that Receive Setup
        // holds, so the profile still has its old value.
        GETRECEIVEPROFILE(&p);
        EXPECT_EQ(p.PosProcessControl, 0x5) << "nothing stored before Receive Setup's OK";
        ASSERT_TRUE(close(rx, IDOK));
        GETRECEIVEPROFILE(&p);
        // 0xE005 is negative in the 16-bit signed field, so both sides are compared as unsigned.
        EXPECT_EQ(uint16_t(p.PosProcessControl), uint16_t(0x5 | c.bits));
    }
}

TEST_F(Setup, ForwardFromReceiveSetupAndItsOwnCoverFiles) {
    // Kept for the last check, which shows that the cover page of the forward dialog does not use
    // the shared settings.
    CoverProfile shared{};
    GETCOVERPROFILE(&shared);
    HWND rx = open([] { return int64_t(SETUPRXFAXDIALOGBOX(0, 0)); }, "Receive Setup");
    ASSERT_TRUE(rx);
    // Checking "Forward fax" with no forward number opens Forward Fax Setup at once.
    uikit::click(d(), GetDlgItem(rx, 1010));
    HWND fw = wait_for("Forward Fax Setup");
    ASSERT_TRUE(fw);
    uikit::click(d(), GetDlgItem(fw, IDCANCEL));
    d().run_until([&] { return !IsWindow(fw); }, 5000);
    d().run_until_idle();
    // The box was checked by the click and is taken back, because forwarding without a number
    // would have nowhere to go.
    EXPECT_EQ(uikit::checked(GetDlgItem(rx, 1010)), 0u) << "still no number: unchecked";
    EXPECT_FALSE(uikit::enabled(GetDlgItem(rx, 1019)));
    uikit::click(d(), GetDlgItem(rx, 1010));
    fw = wait_for("Forward Fax Setup");
    ASSERT_TRUE(fw);
    SetDlgItemText(fw, 1062, "555-0100");
    // Text that does not begin with a digit is stored as 0.
    SetDlgItemText(fw, 1065, "x5");
    uikit::click(d(), GetDlgItem(fw, 1067));
    uikit::click(d(), GetDlgItem(fw, 1068));
    HWND cover = wait_for("Cover Page");
    ASSERT_TRUE(cover);
    SetDlgItemText(cover, 9703, "Forwarded to you");
    uikit::click(d(), GetDlgItem(cover, 9707));
    d().run_until([&] { return !IsWindow(cover); }, 5000);
    uikit::click(d(), GetDlgItem(fw, IDOK));
    d().run_until([&] { return !IsWindow(fw); }, 5000);
    d().run_until_idle();
    EXPECT_EQ(uikit::checked(GetDlgItem(rx, 1010)), 1u);
    EXPECT_TRUE(uikit::enabled(GetDlgItem(rx, 1019)));
    // Cancel here does not undo the forwarding: its own dialog stored the settings when it was
    // closed with OK.
    ASSERT_TRUE(close(rx, IDCANCEL));
    ForwardProfile f{};
    GETFORWARDPROFILE(&f);
    EXPECT_STREQ(f.FaxPhone, "555-0100");
    EXPECT_EQ(f.ForwardAfter, 0) << "not a number";
    EXPECT_TRUE(f.Control & 0x100);
    EXPECT_STREQ(f.MesgFile, "C:\\KESTRO\\TX\\forward.msg");
    // The message text goes to a file of its own, and the forward profile holds just the path.
    EXPECT_NE(read("C:\\KESTRO\\TX\\forward.msg").find("Forwarded to you"), std::string::npos);
    CoverProfile after{};
    GETCOVERPROFILE(&after);
    EXPECT_STREQ(after.MesgFile, shared.MesgFile) << "the shared cover settings stay";
}

TEST_F(Setup, FaxHeaderDefaultsVariablesAndACallersRecord) {
    HWND dlg = open([] { return int64_t(SETUPFAXHEADERDIALOGBOX(0, 0)); }, "Fax Header");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(SendDlgItemMessage(dlg, 119, LB_GETCOUNT, 0, 0), 15);
    click(dlg, 117); // Default
    // Part of the left text selected: the variable goes after the selection.
    uikit::click(d(), GetDlgItem(dlg, 101));
    // The selection is passed in the low and high words of lParam, from 0 to 3, and covers "To:"
    // of the default text.
    SendDlgItemMessage(dlg, 101, EM_SETSEL, 0, MAKELPARAM(0, 3));
    SendDlgItemMessage(dlg, 119, LB_SETCURSEL, 10, 0);
    click(dlg, 1038);
    // "To: <<rn>>  <<rc>>" is split after its third character and "<<da>> " goes in between. Its
    // trailing space and the one that followed "To:" make the two spaces before <<rn>>.
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 101)), "To:<<da>>  <<rn>>  <<rc>>");
    ASSERT_TRUE(close(dlg, IDOK));
    StationProfile p{};
    GETSTATIONPROFILE(&p);
    EXPECT_STREQ(p.FaxHeader, "To:<<da>>  <<rn>>  <<rc>>");
    EXPECT_STREQ(p.StationName, "From: <<sn>>  <<sf>>");
    EXPECT_STREQ(p.AuxHeader, "");

    // Starts as a copy of the stored profile, so the final check can show that the two have
    // parted.
    StationProfile mine = p;
    dlg = open([&] { return int64_t(SETUPFAXHEADERDIALOGBOX(0, reinterpret_cast<LPARAM>(&mine))); },
               "Fax Header");
    ASSERT_TRUE(dlg);
    click(dlg, 117);
    click(dlg, 1034); // date
    ASSERT_TRUE(close(dlg, IDOK));
    EXPECT_STREQ(mine.FaxHeader, "To: <<rn>>  <<rc>>");
    EXPECT_TRUE(mine.Control & 0x1);
    GETSTATIONPROFILE(&p);
    EXPECT_STREQ(p.FaxHeader, "To:<<da>>  <<rn>>  <<rc>>") << "the caller's record only";
}

// A phone book of the entries (last name, first name, company, fax phone), made the current one.
void current_book(const std::vector<std::array<const char*, 4>>& entries) {
    const char* book = "C:\\KESTRO\\OFFICE.DBF";
    // ASSERT in a helper leaves the helper only; the calling test goes on and fails at its own
    // checks.
    ASSERT_EQ(CREATEPHONEBOOK(book), PB_OK);
    for (const auto& e : entries) {
        PhoneBookEntry pb;
        // Sets up a fresh entry each time, so nothing of the one before is carried into the book.
        INITPHONEBOOKPBENTRY(&pb);
        std::snprintf(pb.lastName, sizeof pb.lastName, "%s", e[0]);
        std::snprintf(pb.firstName, sizeof pb.firstName, "%s", e[1]);
        std::snprintf(pb.company, sizeof pb.company, "%s", e[2]);
        std::snprintf(pb.slots[0].number, sizeof pb.slots[0].number, "%s", e[3]);
        pb.slots[0].kind = 100;
        pb.numberCount = 1;
        // Points at the one number just filled in, in slot 0.
        pb.selectedSlot = 0;
        ASSERT_EQ(ADDPHONEBOOKENTRY(book, &pb), PB_OK);
    }
    const char* ini = "C:\\KESTRO\\ksbookdb.ini";
    WritePrivateProfileString("PhoneBooks", "pbName1", "Office", ini);
    WritePrivateProfileString("PhoneBooks", "pbFilename1", book, ini);
    // The list of books alone does not say which one opens; these two keys name the book last
    // used.
    WritePrivateProfileString("Last Selected Phone Book", "pbName", "Office", ini);
    WritePrivateProfileString("Last Selected Phone Book", "pbFilename", book, ini);
}

// 47 characters, longer than what the dialogs keep, so both phone book tests can check the cut
// after 39.
constexpr const char* kLongCompany = "Consolidated Widgets and Fasteners of the North";

TEST_F(Setup, QuickPhonesTakeEntriesFromThePhoneBook) {
    // LoadLibrary returns values below 32 for errors.
    ASSERT_GE(LoadLibrary("KSBOOKUI.DLL"), HINSTANCE(32));
    current_book({{"Able", "Ann", kLongCompany, "101"},
                  {"Baker", "", "Bakery", "102"},
                  {"Charlie", "", "", "103"},
                  {"Dog", "", "", "104"},
                  {"Easy", "", "", "105"}});
    QuickPhonesProfile before{};
    GETQPHONESPROFILE(&before);
    HWND dlg = open([] { return int64_t(SETUPQPHONESDIALOGBOX(0, 0)); }, "Quick Phones Setup");
    ASSERT_TRUE(dlg);
    // Rows count from 0, so this is quick phone 6.
    click_row(GetDlgItem(dlg, 101), 5);
    // Five entries while quick phone 6 is current: asked with 6 and 8, entries 6 to 8 filled.
    d().answer({IDYES});
    // Five entries from number 6 would end at 10, but the list has eight places, so two of them
    // are dropped.
    ASSERT_TRUE(from_book(dlg, 110, {0, 1, 2, 3, 4}));
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back(),
              "Quick Phones Setup: Do you want to update the quick phone list from 6 to 8?");
    ASSERT_TRUE(close(dlg, IDOK));
    QuickPhonesProfile p{};
    GETQPHONESPROFILE(&p);
    // The name is put together as last name, comma, first name; without a first name the comma is
    // left out, as with Baker.
    EXPECT_STREQ(p.Name[5], "Able, Ann");
    EXPECT_EQ(std::string(p.Company[5]), std::string(kLongCompany).substr(0, 39));
    EXPECT_STREQ(p.Phone[5], "101");
    EXPECT_STREQ(p.Name[6], "Baker");
    EXPECT_STREQ(p.Name[7], "Charlie");
    EXPECT_STREQ(p.Phone[7], "103");
    // The entries before the current one must stay as they were.
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(p.Name[i], before.Name[i]) << i;

    // One entry: shown in the edits, taken by Update only.
    dlg = open([] { return int64_t(SETUPQPHONESDIALOGBOX(0, 0)); }, "Quick Phones Setup");
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(from_book(dlg, 110, {4}));
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 104)), "Easy");
    EXPECT_TRUE(uikit::enabled(GetDlgItem(dlg, 109)));
    // Update was not clicked, so unlike the several entries above, this one has not been stored.
    ASSERT_TRUE(close(dlg, IDCANCEL));
    GETQPHONESPROFILE(&p);
    EXPECT_STREQ(p.Name[0], before.Name[0]) << "not updated: Cancel keeps entry 1";
}

TEST_F(Setup, ForwardTakesItsNumberFromThePhoneBook) {
    ASSERT_GE(LoadLibrary("KSBOOKUI.DLL"), HINSTANCE(32));
    current_book({{"Able", "Ann", kLongCompany, "555-0101"}, {"Baker", "", "Bakery", "555-0102"}});
    ForwardProfile mine{};
    HWND dlg =
        open([&] { return int64_t(SETUPFORWARDDIALOGBOX(0, reinterpret_cast<LPARAM>(&mine))); },
             "Forward Fax Setup");
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(from_book(dlg, 1064, {0}));
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 1060)), "Able, Ann");
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 1061)), std::string(kLongCompany).substr(0, 39));
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 1062)), "555-0101");
    // Cancel in the phone book changes nothing.
    ASSERT_TRUE(from_book(dlg, 1064, {}, IDCANCEL));
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 1062)), "555-0101");
    ASSERT_TRUE(close(dlg, IDOK));
    EXPECT_STREQ(mine.Name, "Able, Ann");
    EXPECT_STREQ(mine.FaxPhone, "555-0101");
}

TEST_F(Setup, HeaderFontOffersTheFaxPrintersFontsUpToTenPoints) {
    // The fonts of the fax printer, as its information context lists them.
    HDC ic = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    ASSERT_TRUE(ic);
    std::vector<std::string> faces;
    EnumFontFamilies(
        ic, nullptr,
        [](const LOGFONT* lf, const TEXTMETRIC*, int, LPARAM data) -> int {
            // The callback cannot capture, so the vector's address travels through the LPARAM.
            // Returning 1 asks for the next font.
            reinterpret_cast<std::vector<std::string>*>(data)->push_back(lf->lfFaceName);
            return 1;
        },
        reinterpret_cast<LPARAM>(&faces));
    // Read before the context is deleted; the height check at the end needs it.
    const int dpi = GetDeviceCaps(ic, LOGPIXELSY);
    DeleteDC(ic);
    ASSERT_FALSE(faces.empty());
    // std::unique drops only neighbouring duplicates, so the faces have to be sorted first.
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());

    HWND dlg = open([] { return int64_t(SETUPFAXHEADERDIALOGBOX(0, 0)); }, "Fax Header");
    ASSERT_TRUE(dlg);
    uikit::click(d(), GetDlgItem(dlg, 1047));
    HWND font = wait_for("Font");
    ASSERT_TRUE(font);
    auto items = [](HWND combo) {
        std::vector<std::string> v;
        const int n = int(SendMessage(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[80] = {};
            // The message copies the text without knowing the buffer's size, so the items must be
            // shorter than 80 characters.
            SendMessage(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
            v.push_back(buf);
        }
        return v;
    };
    std::vector<std::string> listed = items(uikit::control(font, cmb1));
    // Sorted like the printer's own list, so the order on screen does not matter to the
    // comparison.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, faces);
    const auto sizes = items(uikit::control(font, cmb3));
    ASSERT_FALSE(sizes.empty());
    for (const std::string& s : sizes)
        EXPECT_LE(std::atoi(s.c_str()), 10) << s;
    EXPECT_EQ(sizes.back(), "10");
    // A larger size typed in is refused; 10 is taken.
    const std::string face = faces.back();
    uikit::set_text(font, cmb1, face);
    uikit::set_text(font, cmb3, "12");
    uikit::click(d(), uikit::control(font, IDOK));
    d().run_until_idle();
    EXPECT_TRUE(IsWindow(font));
    uikit::set_text(font, cmb3, "10");
    uikit::click(d(), uikit::control(font, IDOK));
    d().run_until_idle();
    EXPECT_FALSE(IsWindow(font));
    ASSERT_TRUE(close(dlg, IDOK));
    LOGFONT stored{};
    HDC dc = GetDC(0);
    GETFONT(dc, &stored, 0);
    ReleaseDC(0, dc);
    EXPECT_STREQ(stored.lfFaceName, face.c_str());
    // 10 points are 100 tenths, and an inch has 720 tenths of a point; the 360 rounds to the
    // nearest pixel. At 200 dpi this is 20360 / 720 = 28. The sign is ignored, since it only tells
    // character height from cell height.
    EXPECT_EQ(std::abs(stored.lfHeight), (100 * dpi + 360) / 720);
}

TEST_F(Setup, StationUsersAddRenameSwitchAndDelete) {
    auto users = [] {
        std::vector<std::string> out;
        ENUMUSERNAME(0, [](WORD, LPSTR name) -> int16_t {
            g_names().push_back(name);
            return 1;
        });
        // Swapping hands over the names and leaves the shared vector empty for the next call.
        out.swap(g_names());
        return out;
    };
    HWND dlg = open([] { return int64_t(SETUPSTATIONDIALOGBOX(0, 0)); }, "Station Setup");
    ASSERT_TRUE(dlg);
    // A blank name is refused.
    click(dlg, 133);
    EXPECT_FALSE(uikit::enabled(GetDlgItem(dlg, 133)));
    SetDlgItemText(dlg, 103, "Ann");
    // Setting the text from code sends no edit notification, so the test sends the one that typing
    // would. The 16-bit form has the code in the high word of lParam.
    SendMessage(dlg, WM_COMMAND, 103, MAKELPARAM(0, CBN_EDITCHANGE));
    SetDlgItemText(dlg, 113, "1 Main St\r\nSpringfield");
    click(dlg, 133); // Add
    SetDlgItemText(dlg, 103, "Bob");
    SendMessage(dlg, WM_COMMAND, 103, MAKELPARAM(0, CBN_EDITCHANGE));
    SetDlgItemText(dlg, 113, "");
    click(dlg, 133);
    SetDlgItemText(dlg, 103, "Bob");
    SendMessage(dlg, WM_COMMAND, 103, MAKELPARAM(0, CBN_EDITCHANGE));
    click(dlg, 133);
    // Adding Bob a second time is refused, and the list of users stays at two.
    EXPECT_EQ(boxes().back(), "Station Setup: User name already exists. Please enter a new name.");
    EXPECT_EQ(users(), (std::vector<std::string>{"Ann", "Bob"}));
    // Rename Bob to Carl with Update.
    SetDlgItemText(dlg, 103, "Carl");
    SendMessage(dlg, WM_COMMAND, 103, MAKELPARAM(0, CBN_EDITCHANGE));
    // Update changes the current user's name in place, so there are still two users and Bob is
    // gone.
    click(dlg, 1031);
    EXPECT_EQ(users(), (std::vector<std::string>{"Ann", "Carl"}));
    // Switch to Ann: her two-line address comes back.
    ASSERT_TRUE(uikit::choose(d(), GetDlgItem(dlg, 103), "Ann"));
    d().run_until_idle();
    EXPECT_EQ(uikit::text(GetDlgItem(dlg, 113)), "1 Main St\r\nSpringfield");
    // Delete asks first; No keeps the user.
    auto answer = [&](int button) {
        // The answer is queued before the click, because the question is shown while the click is
        // being handled.
        d().answer({button});
        click(dlg, 134);
    };
    answer(IDNO);
    EXPECT_EQ(users().size(), 2u);
    EXPECT_EQ(boxes().back(), "Station Setup: Do you want to delete this user?");
    answer(IDYES);
    EXPECT_EQ(users(), (std::vector<std::string>{"Carl"}));
    ASSERT_TRUE(close(dlg, IDOK));
    StationProfile p{};
    GETSTATIONPROFILE(&p);
    // With Ann deleted, the remaining user has become the current one.
    EXPECT_STREQ(p.Name, "Carl");
    LOADUSERDATA(&p, "Ann");
    EXPECT_STREQ(p.Addresss1, "");

    // A user with a password: Private Data only after the prompt.
    GETSTATIONPROFILE(&p);
    std::strcpy(p.UserPassword, "pw");
    // The password goes both into the user's own data and into the current station profile, so the
    // dialog finds it whichever it reads.
    WRITEUSERDATA(&p, 0);
    SETSTATIONPROFILE(&p);
    dlg = open([] { return int64_t(SETUPSTATIONDIALOGBOX(0, 0)); }, "Station Setup");
    ASSERT_TRUE(dlg);
    uikit::click(d(), GetDlgItem(dlg, 116));
    HWND prompt = wait_for("Password");
    ASSERT_TRUE(prompt);
    SetDlgItemText(prompt, 104, "pw");
    uikit::click(d(), GetDlgItem(prompt, IDOK));
    // Private Data appears after the right password has been confirmed; until then the prompt
    // stands in its place.
    HWND priv = wait_for("Private Data");
    ASSERT_TRUE(priv);
    uikit::click(d(), GetDlgItem(priv, IDCANCEL));
    d().run_until([&] { return !IsWindow(priv); }, 5000);
    ASSERT_TRUE(close(dlg, IDCANCEL));
}

} // namespace
} // namespace ksdialog_test
