// DETECT's dialogs as a user meets them: the detection against the virtual line's modem, the
// error box with Retry, the selection of setup mode and the information dialog.
#include "dialog_ids.h"
#include "fixture.h"

#include <comm.h>
#include <kestro/uikit.h>
#include <kestro/vline.h>

#include <cstring>
#include <memory>

namespace {

using namespace kestro;
using detect_test::Home;

// Marks a call that has not returned yet. It differs from the results the tests expect, which are
// 0, 1 and 3.
constexpr int64_t kPending = -100;

// SpanDSP answers OK to the SendFax set-up command, where a Class 1 modem answers ERROR.
vline::LineOptions class1_line() {
    vline::LineOptions o;
    // The refusal sends the probe on from step 18 to the class list, so the modem is reported as
    // type 1 and not as SendFax.
    o.faults.error_on = "AT+B5";
    return o;
}

// Runs DETECT's dialogs in a task of a test desktop while the test body plays the user. A test
// starts a call, finds its windows by caption and control, works them, and waits for finished()
// before it looks at the result.
class DetectUi : public Home {
  protected:
    void SetUp() override {
        Home::SetUp();
        desktop_ = std::make_unique<testkit::Desktop>(false);
        lib_ = LoadLibrary("DETECT.DLL");
        // LoadLibrary reports failure by a value below 32, so such a value is not a handle.
        ASSERT_GE(lib_, 32);
        result_ = kPending;
    }
    void TearDown() override {
        uikit::clear_answers();
        // The desktop is stopped while the library is still loaded and the line still exists,
        // because the tasks on it use both.
        desktop_->stop();
        FreeLibrary(lib_);
        desktop_.reset();
        line_.reset();
        Home::TearDown();
    }
    testkit::Desktop& d() { return *desktop_; }

    // The line's Class 1 modem on COMn.
    void modem_on(int n) {
        // The line must exist before the settings are written, as the name of its modem goes into
        // the COMn entry.
        line_ = std::make_unique<vline::Line>(class1_line());
        home.settings("COM" + std::to_string(n) + "=" + line_->add_class1_modem() + "\n");
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    }
    // The call opens a dialog and returns only when that closes, so it gets a task of its own.
    // Anything it captures by reference has to live until finished() is true.
    void start(std::function<int64_t()> call) {
        d().start_task("SETUP", [this, call] { result_ = call(); });
    }
    bool finished(uint32_t ms = 20000) {
        // Looks only at result_, so a second call in one test needs result_ set back to kPending
        // first.
        return d().run_until([this] { return result_ != kPending; }, ms);
    }
    // The visible window with this caption that has a control of this id.
    HWND wait_for(const std::string& caption, int id, uint32_t ms = 20000) {
        HWND found = 0;
        d().run_until(
            [&] {
                found = uikit::window(caption);
                // The detection and selection dialogs share the caption "Modem Detection", and
                // only the control tells them apart. After a timeout the function returns 0.
                if (found && !GetDlgItem(found, id)) found = 0;
                return found != 0;
            },
            ms);
        return found;
    }
    std::string shown(HWND dlg, int id) { return uikit::text(uikit::control(dlg, id)); }
    // Each message box in the desktop's log as "caption: text", so one comparison checks both how
    // many there were and what they said.
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& i : d().log())
            if (i.kind == "MessageBox") out.push_back(i.caption + ": " + i.text);
        return out;
    }
    std::vector<std::string> lines(HWND list) {
        std::vector<std::string> out;
        const int n = int(SendMessage(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            // LB_GETTEXT is given no buffer size, so the buffer must hold the longest entry. That
            // is "ATI3: " with 81 characters, 87 and a terminator.
            char buf[128] = {};
            SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
    // The same for a combo box, whose messages have their own numbers.
    std::vector<std::string> choices(HWND combo) {
        std::vector<std::string> out;
        const int n = int(SendMessage(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[128] = {};
            SendMessage(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }

    std::unique_ptr<testkit::Desktop> desktop_;
    std::unique_ptr<vline::Line> line_;
    HINSTANCE lib_ = 0;
    // Written by the started task and polled by finished().
    int64_t result_ = kPending;
};

TEST_F(DetectUi, TrafficDisplayAndTheCallersBlock) {
    modem_on(2);
    // The block is movable, so it has to be locked before its entries can be read.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kDetectBlockSize);
    start([block] { return int64_t(DETECTMODEM(0, DETECT_TRAFFIC, 2, block)); });
    HWND dlg = wait_for("Modem Detection", IDC_DET_OUT, 3000);
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(look::is_3d(dlg));
    EXPECT_EQ(shown(dlg, IDC_DET_OUT_LABEL), "OUT>");
    EXPECT_EQ(shown(dlg, IDC_DET_IN_LABEL), "IN>");
    // One detection at a time: another program's call is refused while this one runs.
    HGLOBAL other = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kDetectBlockSize);
    EXPECT_EQ(DETECTMODEM(0, DETECT_TRAFFIC, 2, other), 0u);
    GlobalFree(other);
    // The probe passes on each complete line only when DETECT_TRAFFIC is set, so an "OK" here
    // shows that the flag reached it.
    EXPECT_TRUE(d().run_until([&] { return shown(dlg, IDC_DET_IN) == "OK"; }, 10000));
    EXPECT_EQ(shown(dlg, IDC_DET_STATUS), "Please wait. Detecting COM2...");
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, 1);
    const auto* e = static_cast<const ModemDetectResult*>(GlobalLock(block));
    // Entries are indexed from 0 and Port counts from 1, so COM2 is entry 1.
    EXPECT_EQ(e[1].Port, 2);
    EXPECT_EQ(e[1].ModemType, 1);
    EXPECT_STREQ(e[1].ModemName, "Line Simulator Class 1");
    // The block started as zeros, so -1 shows that the entries of the ports not asked for were
    // written too.
    for (int i : {0, 2, 3})
        EXPECT_EQ(e[i].Port, -1) << i;
    GlobalUnlock(block);
    GlobalFree(block);
    EXPECT_TRUE(boxes().empty());
}

// No modem is set up here, so the detection on COM3 has nothing to find.
TEST_F(DetectUi, NothingFoundOffersRetry) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kDetectBlockSize);
    start([block] { return int64_t(DETECTMODEM(0, 0, 3, block)); });
    // Round 0 presses Retry, and the error must then come up a second time. Round 1 presses
    // Cancel, which ends the call.
    for (int round = 0; round < 2; ++round) {
        HWND error = wait_for("Modem Error", IDC_ERR_TEXT, 5000);
        ASSERT_TRUE(error) << "round " << round;
        EXPECT_EQ(shown(error, IDC_ERR_TEXT),
                  "Cannot find modem. Please check that the modem is on and its device driver "
                  "is installed.");
        uikit::click(d(), uikit::control(error, round == 0 ? "&Retry" : "&Cancel"));
    }
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, 1); // the caller reads the block
    const auto* e = static_cast<const ModemDetectResult*>(GlobalLock(block));
    for (int i = 0; i < kDetectPorts; ++i)
        EXPECT_EQ(e[i].Port, -1) << i;
    GlobalUnlock(block);
    GlobalFree(block);
}

TEST_F(DetectUi, WithoutATimerTheDetectionFails) {
    std::vector<UINT> taken;
    // Takes timers until SetTimer returns 0, so none is left for the detection. The 60 second
    // interval keeps them from firing while the test runs.
    for (UINT id; (id = SetTimer(0, 0, 60000, nullptr)) != 0;)
        taken.push_back(id);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kDetectBlockSize);
    start([block] { return int64_t(DETECTMODEM(0, 0, 2, block)); });
    HWND error = wait_for("Modem Error", IDC_ERR_TEXT, 3000);
    // Given back before the assertion below, because a failed ASSERT leaves the test at once and
    // would keep them taken.
    for (UINT id : taken)
        KillTimer(0, id);
    ASSERT_TRUE(error);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"Error: No Windows' timers are available."}));
    // This is the text for a detection that could not be carried out, not the "Cannot find modem"
    // of an empty search.
    EXPECT_EQ(shown(error, IDC_ERR_TEXT),
              "Error detecting modem. Please check the modem and its COM port settings.");
    uikit::click(d(), uikit::control(error, "&Cancel"));
    ASSERT_TRUE(finished());
    GlobalFree(block);
}

TEST_F(DetectUi, CancelClosesThePort) {
    modem_on(2);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kDetectBlockSize);
    start([block] { return int64_t(DETECTMODEM(0, 0, 2, block)); });
    HWND dlg = wait_for("Modem Detection", IDC_DET_ANIMATION, 3000);
    ASSERT_TRUE(dlg);
    // The probe shows this status in the same call that opens COM2, so by then the cancel has a
    // port to give back.
    ASSERT_TRUE(d().run_until(
        [&] { return shown(dlg, IDC_DET_STATUS) == "Please wait. Detecting COM2..."; }, 3000));
    // The moving icon is drawn in its area.
    HWND area = uikit::control(dlg, IDC_DET_ANIMATION);
    // Looks at every second pixel across and down and takes one that differs from the button face
    // colour as proof of drawing. It is polled, as the icon need not be there at the first look.
    auto drawn = [area] {
        RECT r;
        GetWindowRect(area, &r);
        for (int y = r.top; y < r.bottom; y += 2)
            for (int x = r.left; x < r.right; x += 2)
                if (uikit::pixel(x, y) != GetSysColor(COLOR_BTNFACE)) return true;
        return false;
    };
    EXPECT_TRUE(d().run_until(drawn, 3000));
    uikit::click(d(), uikit::control(dlg, "&Cancel"));
    HWND error = wait_for("Modem Error", IDC_ERR_TEXT, 3000);
    ASSERT_TRUE(error);
    EXPECT_EQ(shown(error, IDC_ERR_TEXT),
              "Error detecting modem. Please check the modem and its COM port settings.");
    uikit::click(d(), uikit::control(error, "&Cancel"));
    ASSERT_TRUE(finished());
    // OpenComm gives a negative value for a port that is still open, so an id shows that the
    // cancelled detection closed it.
    const int id = OpenComm("COM2", 1024, 1024);
    EXPECT_GE(id, 0); // given back
    if (id >= 0) CloseComm(id);
    GlobalFree(block);
}

TEST_F(DetectUi, SetupModeDetectsSelectsAndSaves) {
    modem_on(2);
    start([] { return int64_t(DETECTMODEM(0, DETECT_SETUP | DETECT_TRAFFIC, 2, 0)); });
    // The selection appears only after a whole detection, so the wait keeps its default of 20
    // seconds.
    HWND dlg = wait_for("Modem Detection", IDC_SEL_TYPE);
    ASSERT_TRUE(dlg);
    HWND port = uikit::control(dlg, IDC_SEL_PORT), type = uikit::control(dlg, IDC_SEL_TYPE);
    HWND modem = uikit::control(dlg, IDC_SEL_MODEM);
    EXPECT_EQ(choices(port), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "CAS"}));
    EXPECT_EQ(uikit::selected_text(port), "COM2");
    EXPECT_EQ(choices(type), (std::vector<std::string>{"SendFax", "Class 1", "Class 2", "CAS"}));
    EXPECT_EQ(uikit::selected_text(type), "Class 1");
    EXPECT_EQ(choices(modem), (std::vector<std::string>{"Generic Class 1", "Line Simulator Class 1",
                                                        "Voice Class 1"}));
    EXPECT_EQ(uikit::selected_text(modem), "Line Simulator Class 1");
    // The probe reads speeds as hundreds, so a last list entry of 146 becomes 14400.
    EXPECT_EQ(shown(dlg, IDC_SEL_TXSPEED), "14400");
    const auto ati = lines(uikit::control(dlg, IDC_SEL_ATI));
    // One row for each of the queries ATI0 to ATI9.
    ASSERT_EQ(ati.size(), 10u);
    EXPECT_EQ(ati[0], "ATI0: spandsp");
    EXPECT_EQ(shown(dlg, IDC_SEL_EXTRA), "Voice capabilities were NOT detected. (8250/16450 UART)");
    EXPECT_EQ(shown(dlg, IDC_SEL_NOTE),
              "Check whether your modem was correctly identified. In most cases, you will not "
              "need to change these settings.");

    // Setup mode: no 3-D look. Close is not offered: the dialog stays.
    EXPECT_FALSE(look::is_3d(dlg));
    // With FALSE GetSystemMenu returns the dialog's own menu and doesn't reset it, so the state
    // read is the one the user sees.
    EXPECT_EQ(GetMenuState(GetSystemMenu(dlg, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED,
              UINT(MF_GRAYED));
    // A grayed item only stops the mouse and keyboard. Posting both messages goes round the menu,
    // and running until idle lets them be handled before the window is checked.
    PostMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessage(dlg, WM_CLOSE, 0, 0);
    d().run_until_idle();
    ASSERT_TRUE(IsWindow(dlg));

    // A port without a modem shows as not detected.
    ASSERT_TRUE(uikit::choose(d(), port, "COM1"));
    EXPECT_EQ(shown(dlg, IDC_SEL_EXTRA), "Modem was not detected.");
    // Back to the detected port, since OK saves the port that is selected.
    ASSERT_TRUE(uikit::choose(d(), port, "COM2"));

    ASSERT_TRUE(uikit::choose(d(), modem, "Generic Class 1"));
    // Model and send speed are changed so that the saved values can be told from the detected
    // ones. The receive speed is left alone and must still be saved as 14400.
    uikit::set_text(dlg, IDC_SEL_TXSPEED, "9600");
    uikit::click(d(), uikit::control(dlg, "&OK"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, 1);
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    EXPECT_EQ(hw.Port, 2);
    EXPECT_EQ(hw.ModemType, 1);
    EXPECT_EQ(hw.MaxTxSpeed, 9600);
    EXPECT_EQ(hw.MaxRxSpeed, 14400);
    EXPECT_STREQ(hw.Modem, "Generic Class 1");
    // The answers are saved without the "ATI0: " that the list puts before them.
    EXPECT_EQ(key("Modem", "ATI0"), "spandsp");
}

// The selection over a block of the caller's making, with and without a CAS driver.
class ModemSelectUi : public DetectUi {
  protected:
    void SetUp() override {
        DetectUi::SetUp();
        // Clears all five entries, the four ports and the extra one for CAS at index 4, before
        // each is marked as not found.
        std::memset(block_, 0, sizeof block_);
        for (auto& e : block_)
            e.Port = -1;
        // Entry 2 is COM3, the only port with a modem in these tests.
        block_[2].Port = 3;
        block_[2].ModemType = -1; // the class list named none
        block_[2].MaxTxSpeed = block_[2].MaxRxSpeed = 9600;
        std::strcpy(block_[2].Ati[0], "MODEM 3");
    }
    // Opens the dialog directly on block_, with no detection before it. The dialog's result
    // arrives in result_.
    HWND open() {
        start([this] {
            return int64_t(DialogBoxParam(lib_, "SelectDlg", 0, SELECTMODEMDLG,
                                          reinterpret_cast<LPARAM>(block_)));
        });
        return wait_for("Modem Detection", IDC_SEL_TYPE, 3000);
    }
    ModemDetectResult block_[kDetectPorts + 1];
};

TEST_F(ModemSelectUi, ATypeMustBeChosen) {
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg, IDC_SEL_PORT)), "COM3");
    // Type -1 matches no entry of the list, so nothing is selected.
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg, IDC_SEL_TYPE)), "");
    uikit::click(d(), uikit::control(dlg, "&OK"));
    EXPECT_EQ(boxes(),
              (std::vector<std::string>{"Modem Detection Error: Invalid class information."}));
    // OK with no type is refused and the dialog stays, so the same window can be used again.
    ASSERT_TRUE(IsWindow(dlg));
    ASSERT_TRUE(uikit::choose(d(), uikit::control(dlg, IDC_SEL_TYPE), "Class 2"));
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg, IDC_SEL_MODEM)), "Generic Class 2");
    uikit::click(d(), uikit::control(dlg, "&OK"));
    ASSERT_TRUE(finished());
    // The result is the number of the chosen port, and the choice is written back into the
    // caller's block.
    EXPECT_EQ(result_, 3);
    EXPECT_EQ(block_[2].ModemType, 2);
    EXPECT_STREQ(block_[2].ModemName, "Generic Class 2");
    EXPECT_EQ(block_[4].Port, -1); // no CAS driver
}

TEST_F(ModemSelectUi, WithACasDriverItOpensOnCas) {
    // The first call answers 1, which is enough here for the dialog to offer CAS and open on it.
    detect::set_cas_calls({[](HINSTANCE, int16_t) -> int16_t { return 1; },
                           [](int16_t) -> int16_t { return -1; }, [](int16_t) {}});
    // Type 1 makes the copy recognisable: entry 4 must end up with type 3, while its port still
    // says 3.
    block_[2].ModemType = 1;
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg, IDC_SEL_PORT)), "CAS");
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg, IDC_SEL_TYPE)), "CAS");
    EXPECT_EQ(shown(dlg, IDC_SEL_TXSPEED), "9600");
    EXPECT_EQ(lines(uikit::control(dlg, IDC_SEL_ATI))[0], "ATI0: MODEM 3");
    EXPECT_EQ(shown(dlg, IDC_SEL_EXTRA), "");
    uikit::press(d(), VK_ESCAPE);
    ASSERT_TRUE(finished());
    // Escape returns 0, yet entry 4 is filled, so the copy does not depend on OK.
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(block_[4].Port, 3); // a copy of the detected port's entry
    EXPECT_EQ(block_[4].ModemType, 3);
}

TEST_F(DetectUi, InformationOfAnEntryAndOfTheSavedSettings) {
    ModemDetectResult e{};
    // Port 5 is shown as "CAS", one past the four COM ports. The receive speed stays 0, which must
    // show as an empty field.
    e.Port = 5;
    e.ModemType = 1;
    e.MaxTxSpeed = 14400;
    e.VoiceFlag = 1;
    std::strcpy(e.ModemName, "Voice Class 1");
    // 81 characters is the longest answer the probe stores.
    std::strcpy(e.Ati[3], std::string(81, 'x').c_str());
    // The entry is captured by reference, so it must outlive the dialog. The wait for finished()
    // further down sees to that.
    start([&e] {
        DISPLAYMODEMINFO(0, &e);
        return int64_t(0);
    });
    HWND dlg = wait_for("Modem Infomation", IDC_INFO_ATI, 3000);
    ASSERT_TRUE(dlg);
    struct Case {
        int id;
        const char* expected;
    };
    const Case entry_cases[] = {{IDC_INFO_PORT, "CAS"},     {IDC_INFO_MODEM, "Voice Class 1"},
                                {IDC_INFO_TYPE, "Class 1"}, {IDC_INFO_TXSPEED, "14400"},
                                {IDC_INFO_RXSPEED, ""},     {IDC_INFO_EXTRA, "Voice modem"}};
    for (size_t i = 0; i < std::size(entry_cases); ++i)
        EXPECT_EQ(shown(dlg, entry_cases[i].id), entry_cases[i].expected) << "case " << i;
    HWND list = uikit::control(dlg, IDC_INFO_ATI);
    EXPECT_EQ(lines(list)[3], "ATI3: " + std::string(81, 'x'));
    RECT rc;
    GetClientRect(list, &rc);
    // The extent is wider than the visible list, so the end of the long line can be reached by
    // scrolling sideways.
    EXPECT_GT(SendMessage(list, LB_GETHORIZONTALEXTENT, 0, 0), rc.right); // the long line fits
    EXPECT_EQ(GetProp(dlg, "HELP_PROPERTY"), 6960);
    EXPECT_TRUE(look::is_3d(dlg));
    // The click puts the focus into the dialog, so that F1 reaches it. The help topic must be the
    // number stored as the window's property, 6960.
    uikit::click(d(), uikit::control(dlg, IDC_INFO_ATI));
    uikit::press(d(), VK_F1);
    std::vector<win::Interaction> helps;
    for (const auto& i : d().log())
        if (i.kind == "Help") helps.push_back(i);
    ASSERT_EQ(helps.size(), 1u);
    EXPECT_EQ(helps[0].caption, "C:\\KS\\KESTRO.HLP");
    EXPECT_EQ(helps[0].text, "HELP_CONTEXT 6960");
    uikit::click(d(), uikit::control(dlg, "&OK"));
    ASSERT_TRUE(finished());

    // Without an entry: the saved hardware settings and ATI answers.
    write("KS/KESTRO.INI", "[Program]\nKsPath=C:\\KS\n[Hardware]\nPort=1\nModemType=2\n"
                           "MaxTxSpeed=9600\nUARTModel=1\nModem=Generic Class 2\n"
                           "[Modem]\nATI0=hello\n");
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    // Still 0 from the first dialog; without the reset finished() would be true before the second
    // one closed.
    result_ = kPending;
    start([] {
        DISPLAYMODEMINFO(0, nullptr);
        return int64_t(0);
    });
    dlg = wait_for("Modem Infomation", IDC_INFO_ATI, 3000);
    ASSERT_TRUE(dlg);
    // The values come from the file written above: UARTModel=1 shows as 16550A, and with no voice
    // entry the text says that voice was not detected.
    const Case saved_cases[] = {
        {IDC_INFO_PORT, "COM1"},
        {IDC_INFO_MODEM, "Generic Class 2"},
        {IDC_INFO_TYPE, "Class 2"},
        {IDC_INFO_TXSPEED, "9600"},
        {IDC_INFO_EXTRA, "Voice capabilities were NOT detected. (16550A UART)"}};
    for (size_t i = 0; i < std::size(saved_cases); ++i)
        EXPECT_EQ(shown(dlg, saved_cases[i].id), saved_cases[i].expected) << "case " << i;
    EXPECT_EQ(lines(uikit::control(dlg, IDC_INFO_ATI))[0], "ATI0: hello");
    uikit::press(d(), VK_ESCAPE);
    ASSERT_TRUE(finished());
}

} // namespace
