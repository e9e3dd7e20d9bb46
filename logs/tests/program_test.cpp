// KSOUTLOG and KSINLOG as they run in the desktop over logs written with KSJOBS: the window, the
// rows and the detail pane, records announced by the fax programs, View handing the viewer its
// command line, the start-up's layout and the printout of the window's columns.
#include "logfixture.h"
#include "cas.h"
#include "commdlg.h"
#include "install.h"
#include "ksimgio.h"
#include "kernel.h"
#include "kestro/printer.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "kestro/vline.h"
#include "kestro/wininternal.h"
#include "kscore.h"
#include "ksdata.h"
#include "ksdocdb.h"
#include "ksgrid.h"
#include "ksjobs.h"
#include "ksthumbs.h"
#include "task.h"
#include "user.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kestro;

// The static lives inside the function, so it is built at first use, whatever the order of static
// initialization. It is shared by the whole process, and LogProgram::SetUp empties it.
std::vector<std::string>& viewer_calls() {
    static std::vector<std::string> v;
    return v;
}

// The viewer is another program; here it only notes how it was started.
extern "C" int FAKEVIEWERMAIN(HINSTANCE, HINSTANCE, LPSTR args, int) {
    // A null argument is noted as an empty string, since a std::string cannot be made from a null
    // pointer.
    viewer_calls().push_back(args ? args : "");
    return 0;
}

struct Environment : ::testing::Environment {
    void SetUp() override {
        modules::Builtin b;
        b.name = "KSVIEWER";
        b.file = "KSVIEWER.EXE";
        b.win_main = FAKEVIEWERMAIN;
        b.description = "View Fax";
        modules::register_builtin(b);
    }
};
// Runs during static initialization, before the tests start. GoogleTest takes ownership of the
// object, so it must not be deleted here.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// A stand-in transmit program's window: it notes the jobs it is told to send.
std::vector<LPARAM>& jobs_to_send() {
    static std::vector<LPARAM> v;
    return v;
}
// Command 5900 carries the job number in its lParam, the same message the real transmit program is
// sent further below.
LRESULT CALLBACK sender_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_COMMAND && w == 5900) jobs_to_send().push_back(l);
    // Posting the quit message ends the GetMessage loop of the sender task. Destroying the window
    // alone would leave that task waiting.
    if (m == WM_CLOSE) {
        DestroyWindow(h);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// Adds the emptying of the viewer's notes to the shared fixture, so a test may count the calls
// from zero.
struct LogProgram : logtest::LogFixture {
    void SetUp() override {
        viewer_calls().clear();
        LogFixture::SetUp();
    }
};

TEST_F(LogProgram, EmptyTransmitLogHasNothingToOffer) {
    start("KSOUTLOG.EXE", "KesTxLog");
    EXPECT_EQ(uikit::text(main), "Transmit Log");
    EXPECT_EQ(bar_text(100), "Total: 0");
    EXPECT_EQ(bar_text(101), "No selection");
    for (WORD id : {5001, 5003, 5004, 5005, 5006, 5010, 5002})
        EXPECT_FALSE(menu_enabled(id)) << id;
    // The button inside child window 2 has the same id as the View command and must be disabled
    // along with the menu item.
    EXPECT_FALSE(uikit::enabled(GetDlgItem(GetDlgItem(main, 2), 5003)));
}

TEST_F(LogProgram, SearchSelectsTheMatchingRecordsAndMakesTheFirstCurrent) {
    // The first start gives KSJOBS its log directory, so the inserts have somewhere to write. They
    // are not announced to the window, so the program is closed and started again to load them.
    start("KSOUTLOG.EXE", "KesTxLog");
    for (WORD j = 1; j <= 5; ++j) {
        FaxJobRecord r = record(j, j == 4 ? 0x8111 : 0);
        // Jobs 2 and 4 get the company searched for, and of these job 4 alone has a failure
        // status, so the two searches must find two records and then one.
        if (j % 2 == 0) std::strcpy(r.COMPANY, "Analytical Engines");
        ASSERT_EQ(INSERTTXLOG(j, &r), 0);
    }
    close();
    start("KSOUTLOG.EXE", "KesTxLog");
    // The answer is set up before the command is sent, because SendMessage does not return until
    // the modal dialog has closed.
    uikit::answer_dialog("Search Log", [](HWND dlg) {
        // Typed in capitals and without the first word, so the match has to ignore case and accept
        // a part of the name.
        uikit::set_text(dlg, 109, "ENGINES");
        uikit::press_button(dlg, IDOK);
    });
    SendMessage(main, WM_COMMAND, 5010, 0);
    desk->run_until_idle();
    EXPECT_EQ(bar_text(101), "2 logs selected");
    EXPECT_EQ(value(0), "2") << "the first match is current";
    // Unsuccessful only, the company still typed in.
    uikit::answer_dialog("Search Log", [](HWND dlg) {
        // The company is not typed again: the dialog has to bring it back, or the search would
        // choose by status alone.
        SendDlgItemMessage(dlg, 112, CB_SETCURSEL, 2, 0);
        uikit::press_button(dlg, IDOK);
    });
    SendMessage(main, WM_COMMAND, 5010, 0);
    desk->run_until_idle();
    EXPECT_EQ(bar_text(101), "1 log selected");
    EXPECT_EQ(value(0), "4");
}

TEST_F(LogProgram, PrintLogOptionsConvertMarginsAndPrintTheWindowsColumns) {
    start("KSOUTLOG.EXE", "KesTxLog");
    for (WORD j = 1; j <= 3; ++j) {
        const FaxJobRecord r = record(j);
        ASSERT_EQ(INSERTTXLOG(j, &r), 0);
    }
    close();
    use_pdf_printer();
    start("KSOUTLOG.EXE", "KesTxLog");
    // Hides the column in the window, not in the dialog, to show that the printout follows what
    // the window displays.
    SendMessage(main, WM_COMMAND, 5205, 0); // Company hidden
    std::string left_cm, top_cm, printer;
    uikit::answer_dialog("Print Log", [&](HWND dlg) {
        // Reads the text of a control at the moment of the call, so the margins can be caught
        // right after the unit changes.
        auto get = [&](int id) {
            char b[40] = "";
            GetDlgItemText(dlg, id, b, sizeof b);
            return std::string(b);
        };
        printer = get(3627);
        SetDlgItemText(dlg, 3615, "0.5");
        SetDlgItemText(dlg, 3614, "3");
        // The unit change converts both margins. The top comes back as exactly twice the left,
        // 2.78 against 1.39, so the 3 was cut to 1 before it was converted like the 0.5.
        SendMessage(dlg, WM_COMMAND, 3608, 0);
        left_cm = get(3615);
        top_cm = get(3614);
        SetDlgItemText(dlg, 3614, "10"); // too much: one inch
        // Starts the print with the last margin typed, so the limit has to be applied here too and
        // not just at a unit change.
        SendMessage(dlg, WM_COMMAND, 3618, 0);
    });
    SendMessage(main, WM_COMMAND, 5006, 0);
    desk->run_until_idle();
    EXPECT_EQ(printer, "PDF Printer on PDF:");
    EXPECT_EQ(left_cm, "1.39");
    EXPECT_EQ(top_cm, "2.78");
    const std::vector<fs::path> out = pdfs();
    ASSERT_EQ(out.size(), 1u);
    // Without pdftotext the test ends here as passed; the dialog and the existence of the PDF have
    // been checked by then.
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) return;
    const std::string html_file = home.path() + "/log.html";
    std::system(("pdftotext -bbox '" + out[0].string() + "' '" + html_file + "'").c_str());
    std::string html;
    if (FILE* f = std::fopen(html_file.c_str(), "r")) {
        char b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0)
            html.append(b, n);
        std::fclose(f);
    }
    // The angle brackets belong to the word's tag, so the whole word must match. The search for
    // >Firm has no closing bracket and covers each name that starts so.
    EXPECT_NE(html.find(">Name<"), std::string::npos);
    EXPECT_NE(html.find(">Application<"), std::string::npos);
    EXPECT_EQ(html.find(">Company<"), std::string::npos) << "the window hides it";
    EXPECT_EQ(html.find(">Firm"), std::string::npos);
    // The header stands one inch (and the quarter inch of the printable area) down the page.
    const size_t at = html.find(">Transmit<");
    ASSERT_NE(at, std::string::npos);
    // The position is an attribute of the tag in front of the word, so the search runs backwards
    // from it. The attribute name, equals sign and quote take 6 characters, and the number starts
    // behind them.
    const size_t y = html.rfind("yMin=\"", at);
    ASSERT_NE(y, std::string::npos);
    // 72 points of margin and 18 up to the printable area make 90, less 2 for rounding. A margin
    // of 10 taken as typed would not be caught here, but one below an inch would.
    EXPECT_GE(std::atof(html.c_str() + y + 6), 72 + 18 - 2);
}

TEST_F(LogProgram, HelpMenuOpensItsContexts) {
    start("KSOUTLOG.EXE", "KesTxLog");
    const struct {
        WORD command;
        LPARAM context;
        const char* file;
    } cases[] = {{5030, 6088, "KESTRO.HLP"},
                 {5033, 6832, "KESTRO.HLP"},
                 {5035, 6836, "KESTRO.HLP"},
                 {5036, 6840, "KESTRO.HLP"},
                 {5034, 0, "WINHELP.HLP"}};
    for (const auto& c : cases) {
        // The log of interactions grows over the whole loop, so its size beforehand shows that the
        // last entry belongs to this command.
        const size_t before = desk->log().size();
        SendMessage(main, WM_COMMAND, c.command, 0);
        desk->run_until_idle();
        const auto log = desk->log();
        ASSERT_GT(log.size(), before) << c.command;
        const auto& h = log.back();
        EXPECT_EQ(h.kind, "Help") << c.command;
        EXPECT_NE(h.caption.find(c.file), std::string::npos) << c.command << " " << h.caption;
        // The entry with context 0 opens the help on help, for which just the file name is
        // checked.
        if (c.context) {
            EXPECT_EQ(h.data, c.context) << c.command;
        }
    }
}

// F1 held on a menu item shows that item's help instead of carrying the command out; an item
// the help does not cover says so.
TEST_F(LogProgram, F1OnAMenuItemShowsItsHelpInstead) {
    const struct {
        const char* exe;
        const char* cls;
        WPARAM menu;
        int downs;
        LPARAM context; // 0: the box
    } cases[] = {
        {"KSOUTLOG.EXE", "KesTxLog", 'L', 0, 6620}, // Print Fax
        {"KSOUTLOG.EXE", "KesTxLog", 'L', 3, 6092}, // Search
        {"KSOUTLOG.EXE", "KesTxLog", 'H', 0, 0},    // Help on the log itself
        {"KSINLOG.EXE", "KesRxLog", 'L', 2, 6132},  // Search
        {"KSINLOG.EXE", "KesRxLog", 'L', 3, 6128},  // Send
        {"KSINLOG.EXE", "KesRxLog", 'H', 0, 0},
    };
    // A first start reads the installation's profile: before it, KSJOBS has no log directory.
    start("KSOUTLOG.EXE", "KesTxLog");
    close();
    const FaxJobRecord r = record(1, 0, document("Menu help"));
    // One record with a document in both logs makes the menu items available, which an empty log
    // keeps disabled.
    ASSERT_EQ(INSERTTXLOG(1, &r), 0);
    ASSERT_EQ(INSERTRXLOG(1, &r), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.exe) + " " + char(c.menu) + std::to_string(c.downs));
        start(c.exe, c.cls);
        const size_t before = desk->log().size();
        uikit::press(*desk, c.menu, false, false, true);
        // No step down leaves the first item of the menu highlighted: Print Fax in the transmit
        // log's case with 0, Search in the one with 3.
        for (int i = 0; i < c.downs; ++i)
            uikit::press(*desk, VK_DOWN);
        // Key down and key up are sent apart, with the desktop run in between, so the help has to
        // come while F1 is still held.
        win::key_input(WM_KEYDOWN, VK_F1, 1);
        desk->run_until_idle();
        // The two top bits of the lParam mark a key that was down before and is now being
        // released; the low part is the repeat count of 1.
        win::key_input(WM_KEYUP, VK_F1, LPARAM(0xC0000001));
        desk->run_until_idle();
        const auto log = desk->log();
        // Exactly one new entry: the help or the box. A second one would mean that the command had
        // also put something up.
        ASSERT_EQ(log.size(), before + 1);
        const auto& got = log.back();
        if (c.context) {
            EXPECT_EQ(got.kind, "Help");
            EXPECT_EQ(got.data, c.context);
            EXPECT_NE(got.caption.find("KESTRO.HLP"), std::string::npos) << got.caption;
        } else {
            EXPECT_EQ(got.kind, "MessageBox");
            EXPECT_EQ(got.text, "Help is not available for this menu item.");
            EXPECT_EQ(got.caption, uikit::text(main));
        }
        EXPECT_EQ(GetActiveWindow(), main) << "no dialog of the command";
        // Help mode ends with its item: the next command runs.
        const bool detail = GetMenuState(GetMenu(main), 5220, MF_BYCOMMAND) & MF_CHECKED;
        SendMessage(main, WM_COMMAND, 5220, 0);
        EXPECT_NE(bool(GetMenuState(GetMenu(main), 5220, MF_BYCOMMAND) & MF_CHECKED), detail);
        close();
    }
}

// Resend (Send on the receive log) makes a new job of a copy of the row's record; Dial Fax hands
// it to the running transmit program, and the row stays as it was.
TEST_F(LogProgram, ResendQueuesANewJobOfTheRowsFaxForTheTransmitProgram) {
    const struct {
        const char* exe;
        const char* cls;
        bool rx;
        const char* dial_caption; // with the application the job gets
    } cases[] = {
        {"KSOUTLOG.EXE", "KesTxLog", false, "Dial Fax [Test]"},
        {"KSINLOG.EXE", "KesRxLog", true, "Dial Fax [Receive Log]"},
    };
    // Starting both programs once sets up their logs before the records go in.
    for (const auto& c : cases) {
        start(c.exe, c.cls);
        close();
    }
    const DWORD label = document("Resent");
    // A failed call with two retries, shown as 1.2 in the first field. The new job must start
    // again at retry 0.
    FaxJobRecord r = record(1, 0x8111, label);
    r.RETRY = 2;
    ASSERT_EQ(INSERTTXLOG(1, &r), 0);
    ASSERT_EQ(INSERTRXLOG(1, &r), 0);
    jobs_to_send().clear();
    desk->start_task("sender", [] {
        testkit::register_class("KesSendFax", sender_proc);
        CreateWindow("KesSendFax", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
        MSG m;
        while (GetMessage(&m, 0, 0, 0))
            DispatchMessage(&m);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        jobs_to_send().clear();
        start(c.exe, c.cls);
        const std::string shown = value(0);
        EXPECT_TRUE(menu_enabled(5004));
        // Posted, not sent: the dialog is modal, and SendMessage would hold the test inside it,
        // with no chance to look at the dialog before OK is pressed.
        PostMessage(main, WM_COMMAND, 5004, 0);
        desk->run_until_idle();
        HWND dial = FindWindow(nullptr, c.dial_caption);
        ASSERT_TRUE(dial && GetDlgItem(dial, 4044));
        // Opening the dialog must not queue anything yet; the job goes out with OK.
        EXPECT_TRUE(jobs_to_send().empty());
        uikit::press_button(dial, IDOK);
        desk->run_until_idle();
        EXPECT_FALSE(IsWindow(dial));
        ASSERT_EQ(jobs_to_send().size(), 1u);
        FaxJobRecord job{};
        // The message carries a job number, not a record, so the new job is read back from the
        // queue.
        ASSERT_EQ(GETFAXJOB(WORD(jobs_to_send()[0]), &job), 0);
        // The unary plus hands the macro a promoted copy in place of a reference to the record's
        // member, and makes a byte print as a number.
        EXPECT_EQ(+job.RETRY, 0);
        EXPECT_EQ(+job.PAGES, 1) << "the document's page, counted anew";
        EXPECT_EQ(+job.FAXLABEL, label);
        EXPECT_STREQ(job.PHONE, r.PHONE);
        // A resent job keeps the application of its record, while one made from the receive log is
        // named after that log.
        EXPECT_STREQ(job.APPL, c.rx ? "Receive Log" : "Test");
        EXPECT_EQ(value(0), shown) << "the row is untouched";
        if (!c.rx) {
            EXPECT_EQ(shown, "1.2");
        }
        close();
    }
    PostMessage(FindWindow("KesSendFax", nullptr), WM_CLOSE, 0, 0);
    desk->run_until_idle();
}

// The automatic setup dialogs: the check box enables the rest, OK keeps the settings only with
// 1 to 30 days, Cancel keeps nothing.
TEST_F(LogProgram, AutomaticSetupDialogsKeepTheirControlsOnOk) {
    const struct {
        WORD command;
        const char* caption;
        const char* days;
        const char* when;
        const char* type;
        // The flag each dialog owns in the shared Control value: 1 for automatic printing, 2 for
        // automatic deletion.
        int bit;
    } cases[] = {
        {5400, "Automatic Print Log Setup", "PrintDays", "PrintWhen", "PrintType", 1},
        {5401, "Automatic Delete Log Setup", "DeleteDays", "DeleteWhen", "DeleteType", 2},
    };
    start("KSOUTLOG.EXE", "KesTxLog");
    char ini[145] = "";
    GETKSPROFILEITEM(ini, PROFILE_PATH_ITEM, 144);
    // Reads the INI file afresh at each call, so the checks see what the dialog has really stored.
    auto key = [&](const char* name) { return GetPrivateProfileInt("TransmitLog", name, -1, ini); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        bool disabled_at_first = false;
        // The first pass ends with a refused OK and leaves the dialog open, so the checks that
        // follow can work on it directly.
        uikit::answer_dialog(c.caption, [&](HWND dlg) {
            disabled_at_first = !IsWindowEnabled(GetDlgItem(dlg, 107));
            // CheckDlgButton sets the mark without telling the dialog. The press after it is what
            // lets the dialog react and enable the other controls.
            CheckDlgButton(dlg, 103, 1);
            uikit::press_button(dlg, 103);
            uikit::set_text(dlg, 107, "31");
            uikit::press_button(dlg, IDOK);
        });
        // The command is posted because this dialog stays open after its answer; a sent message
        // would not come back.
        PostMessage(main, WM_COMMAND, c.command, 0);
        desk->run_until_idle();
        HWND dlg = FindWindow(nullptr, c.caption);
        ASSERT_TRUE(dlg) << "31 days keep the dialog open";
        EXPECT_TRUE(disabled_at_first);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 107)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 112)));
        SetDlgItemText(dlg, 107, "7");
        // The list positions are stored as they are: 13 and 2 are read back from the INI file
        // below.
        SendDlgItemMessage(dlg, 112, CB_SETCURSEL, 13, 0);
        SendDlgItemMessage(dlg, 124, CB_SETCURSEL, 2, 0);
        // Chooses the last of the three radio buttons, which is stored as 30.
        if (c.bit == 2) CheckRadioButton(dlg, 130, 132, 132);
        PostMessage(dlg, WM_COMMAND, IDOK, 0);
        desk->run_until_idle();
        EXPECT_FALSE(IsWindow(dlg));
        // The value is masked because both dialogs share it: after the second round the flag of
        // the first may be set as well.
        EXPECT_EQ(key("Control") & c.bit, c.bit);
        EXPECT_EQ(key(c.days), 7);
        EXPECT_EQ(key(c.when), 13);
        EXPECT_EQ(key(c.type), 2);
        if (c.bit == 2) {
            EXPECT_EQ(key("AutoDeleteContent"), 30);
        }
        // Cancel: the check box cleared and days changed, nothing kept.
        uikit::answer_dialog(c.caption, [](HWND d) {
            CheckDlgButton(d, 103, 0);
            uikit::press_button(d, 103);
            uikit::set_text(d, 107, "3");
            uikit::press_button(d, IDCANCEL);
        });
        PostMessage(main, WM_COMMAND, c.command, 0);
        desk->run_until_idle();
        EXPECT_FALSE(FindWindow(nullptr, c.caption));
        EXPECT_EQ(key("Control") & c.bit, c.bit);
        EXPECT_EQ(key(c.days), 7);
    }
}

TEST_F(LogProgram, TransmitRecordsShowInRowsAndTheDetailPane) {
    start("KSOUTLOG.EXE", "KesTxLog");
    const DWORD label = document("Quarterly report");
    // Record 1 is plain; record 2 has a failure status, a document and, further down, a retry and
    // a comment, so the fields of the pane have something to show.
    FaxJobRecord a = record(1), b = record(2, 0x8165, label);
    b.RETRY = 1;
    std::strcpy(b.COMMENT, "Called twice");
    ASSERT_EQ(INSERTTXLOG(1, &a), 0);
    ASSERT_EQ(INSERTTXLOG(2, &b), 0);
    close();
    start("KSOUTLOG.EXE", "KesTxLog");
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(bar_text(100), "Total: 2");
    EXPECT_EQ(bar_text(101), "1 log selected");
    // The last row is current.
    EXPECT_EQ(value(0), "2.1");
    EXPECT_EQ(value(1), "1:15");
    EXPECT_EQ(value(4), "14400");
    EXPECT_EQ(value(5), "Fine");
    // The code and the colon take 8 characters; the wording after them is left unchecked.
    EXPECT_EQ(value(6).substr(0, 8), "0x8165: ");
    EXPECT_EQ(value(9), "No");
    EXPECT_EQ(value(10), "Quarterly report");
    EXPECT_EQ(value(11), "Called twice");
    EXPECT_TRUE(menu_enabled(5003)) << "a record with a document can be viewed";
    shot("35-txlog.png");

    // View hands the viewer the document's label.
    SendMessage(main, WM_COMMAND, 5003, 0);
    desk->run_until_idle();
    ASSERT_EQ(viewer_calls().size(), 1u);
    EXPECT_EQ(viewer_calls()[0], std::to_string(label));
}

TEST_F(LogProgram, AnnouncedRecordAppearsLiveAndTheTwoHundredTwentyThirdSwitchesToFetching) {
    start("KSOUTLOG.EXE", "KesTxLog");
    // Loads one record less than the largest number held without fetching, so the two
    // announcements fall on either side of the limit.
    for (WORD j = 1; j <= 221; ++j) {
        const FaxJobRecord r = record(j);
        ASSERT_EQ(INSERTTXLOG(j, &r), 0);
    }
    close();
    start("KSOUTLOG.EXE", "KesTxLog");
    ASSERT_EQ(rows(), 221);
    // Record 222 is still added to the rows the table holds, and the style stays without TS_CACHE.
    announce("KesSendFax", 5901, record(222), false);
    EXPECT_EQ(rows(), 222);
    EXPECT_EQ(bar_text(100), "Total: 222");
    TableConfig c{};
    SendMessage(table(), TM_GETCONFIG, 0, LPARAM(&c));
    EXPECT_FALSE(c.Style & TS_CACHE);
    // Record 223 goes over the limit. The table is rebuilt to fetch its rows, and the count, the
    // total and the current row have to come through that.
    announce("KesSendFax", 5901, record(223), false);
    SendMessage(table(), TM_GETCONFIG, 0, LPARAM(&c));
    EXPECT_TRUE(c.Style & TS_CACHE) << "past 222 records the rows are fetched";
    EXPECT_EQ(rows(), 223);
    EXPECT_EQ(bar_text(100), "Total: 223");
    EXPECT_EQ(value(0), "223") << "the last row is current after the rebuild";
}

TEST_F(LogProgram, AnnouncementWithoutTheTransmitProgramIsIgnored) {
    start("KSOUTLOG.EXE", "KesTxLog");
    // Posted, from nobody: the pointer could not be trusted.
    announce("NotTheSender", 5901, record(5), false);
    EXPECT_EQ(rows(), 0);
}

TEST_F(LogProgram, ReceiveLogViewMarksTheRowViewedOnce) {
    start("KSINLOG.EXE", "KesRxLog");
    EXPECT_EQ(uikit::text(main), "Receive Log");
    const DWORD label = document("Rcv fax");
    FaxJobRecord r = record(7, 0, label);
    // Port 5 is the CAS board, whose calls have no speed to show in the detail pane.
    r.PORT = 5;
    announce("KesRecvFax", 5902, r, true);
    ASSERT_EQ(rows(), 1);
    // The row is made current and then selected, so that View has a record to work on.
    SendMessage(table(), TM_GOTORECORD, 0, 0);
    TableCellRef ref{0, 0, 1, nullptr};
    SendMessage(table(), TM_SELECTROW, 0, LPARAM(&ref));
    SendMessage(main, WM_COMMAND, 5101, 0);
    desk->run_until_idle();
    EXPECT_EQ(value(0), "7");
    EXPECT_EQ(value(4), "") << "no speed for a CAS port";
    SendMessage(main, WM_COMMAND, 5003, 0);
    desk->run_until_idle();
    ASSERT_EQ(viewer_calls().size(), 1u);
    EXPECT_EQ(viewer_calls()[0], std::to_string(label));
    char row[120] = "";
    TableCellRef get{0, 0, 0, row};
    SendMessage(table(), TM_GETRECORD, 0, LPARAM(&get));
    // The row comes back as one text, in which the viewed mark starts at offset 10 and is 6
    // characters long.
    EXPECT_EQ(std::string(row + 10, 6), "Viewed");
    FaxJobRecord stored{};
    LONG entry = -1;
    // The mark must also be in the stored record, not just in the row on the screen, or it would
    // be lost at the next start.
    ASSERT_EQ(GETRXLOG(7, &stored, &entry), 0);
    EXPECT_EQ(+stored.WASVIEWED, 1);
    shot("35-rxlog.png");
}

// A printer and whether an automatic print on it is expected to work.
struct AutoCase {
    const char* driver;
    const char* device;
    const char* port;
    bool prints;
};

TEST_F(LogProgram, AutomaticPrintingRunsWhenDueAndRecordsOnlyAPrintThatWorked) {
    const AutoCase cases[] = {
        {"NOSUCH", "Nowhere", "LPT9:", false},
        {"PDF", "PDF Printer", "PDF:", true},
    };
    start("KSOUTLOG.EXE", "KesTxLog");
    for (WORD j = 1; j <= 30; ++j) {
        // Every third job, 3 to 30, gets the busy status, so a print that leaves such calls out
        // has 20 of the 30 records to show.
        const FaxJobRecord r = record(j, j % 3 ? 0 : 0x8111);
        ASSERT_EQ(INSERTTXLOG(j, &r), 0);
    }
    close();
    char ini[145] = "";
    GETKSPROFILEITEM(ini, PROFILE_PATH_ITEM, 144);
    // The missing printer comes first. Its failed print must leave no date, and the single PDF
    // counted at the end can then come from the second round alone.
    for (const AutoCase& c : cases) {
        SCOPED_TRACE(c.driver);
        PrinterProfile p{};
        GETPRINTERPROFILE(&p);
        std::snprintf(p.PrinterDriver, sizeof p.PrinterDriver, "%s", c.driver);
        std::snprintf(p.PrinterDevice, sizeof p.PrinterDevice, "%s", c.device);
        std::snprintf(p.PrinterOutput, sizeof p.PrinterOutput, "%s", c.port);
        SETPRINTERPROFILE(&p);
        // The printer is written to the INI file as well as to the profile in memory, so the
        // program meets the same printer from either source when it starts.
        WritePrivateProfileString("Printer", "PrinterDriver", c.driver, ini);
        WritePrivateProfileString("Printer", "PrinterDevice", c.device, ini);
        WritePrivateProfileString("Printer", "PrinterOutput", c.port, ini);
        // Flag 1 is automatic printing, the one its setup dialog sets. The last print date of 0
        // makes a print due at the next start.
        WritePrivateProfileString("TransmitLog", "Control", "1", ini);
        WritePrivateProfileString("TransmitLog", "PrintType", "1", ini);
        WritePrivateProfileString("TransmitLog", "LastPrintDate", "0", ini);
        start("KSOUTLOG.EXE", "KesTxLog");
        // Waits at most three seconds for the date to change. On the missing printer it does not
        // change, and the whole time is used to show that.
        desk->run_until(
            [&] { return GetPrivateProfileInt("TransmitLog", "LastPrintDate", 0, ini) != 0; },
            3000);
        WORD today = 0;
        GETDATE(&today);
        // A failed print keeps the date at 0, so it stays due; a print that worked stores today's
        // date in the packed form GETDATE gives.
        EXPECT_EQ(GetPrivateProfileInt("TransmitLog", "LastPrintDate", 0, ini),
                  c.prints ? today : 0u);
        close();
    }
    std::vector<fs::path> pdfs;
    for (auto& e : fs::directory_iterator(gdi::print_directory()))
        if (e.path().extension() == ".pdf") pdfs.push_back(e.path());
    ASSERT_EQ(pdfs.size(), 1u);
    if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
        const std::string out = home.path() + "/auto.txt";
        std::system(("pdftotext '" + pdfs[0].string() + "' '" + out + "'").c_str());
        std::string text;
        if (FILE* f = std::fopen(out.c_str(), "r")) {
            char b[4096];
            size_t n;
            while ((n = std::fread(b, 1, sizeof b, f)) > 0)
                text.append(b, n);
            std::fclose(f);
        }
        EXPECT_NE(text.find("Name 1"), std::string::npos);
        EXPECT_EQ(text.find("Name 3\n"), std::string::npos) << "busy calls are left out";
        EXPECT_EQ(text.find("Busy"), std::string::npos);
    }
}

// A one-page DCX file as the CAS board leaves a reception.
bool write_dcx(const std::string& host) {
    const std::string dos = "C:\\IN\\CASRX.DCX";
    dos::make_dir("C:\\IN");
    FaxFileInfo fi{'0', 0, 0};
    FAXFILEHANDLE h = OPENDCXFILE(dos.c_str(), FAXOPEN_CREATE, &fi);
    if (!h) return false;
    FaxPageInfo pi{1728, 50, 0, 0};
    if (OPENPAGEDCXFILE(h, 1, FAXOPEN_CREATE, &pi) < 0) return false;
    // 216 bytes are the 1728 pixels of one row, and 50 rows make 10800 bytes, which fits the WORD
    // that carries the length. Set bits are white.
    std::vector<BYTE> white(216 * 50, 0xFF);
    if (WRITEBMPDCXFILE(h, white.data(), WORD(white.size())) < 0) return false;
    CLOSEPAGEDCXFILE(h);
    if (CLOSEDCXFILE(h) != 0) return false;
    std::error_code ec;
    // Drive C: is the folder c in the temporary home. The copy gives the board a file under a host
    // path, the form record_event is called with.
    fs::copy_file(fs::path(host) / "c" / "IN" / "CASRX.DCX", host + "/casrx.dcx", ec);
    return !ec;
}

TEST_F(LogProgram, CallsAndReceptionsOfTheCasBoardBecomeRecordsAtStart) {
    start("KSINLOG.EXE", "KesRxLog");
    close();
    // Clears what earlier tests left with the board, so the row counts below rest on the three
    // events recorded here.
    kestro::cas::reset();
    HardwareProfile hw{};
    // The profile is read before it is changed, so the other hardware settings stay as installed.
    GETHARDWAREPROFILE(&hw);
    hw.ModemType = 3;
    SETHARDWAREPROFILE(&hw);
    ASSERT_TRUE(write_dcx(home.path()));
    // Builds one event of the board on 6 May 2025 at 10:00 plus the given minutes, in the packed
    // DOS form. The names are the same for all three, so they differ by type, time and status.
    auto event = [](BYTE type, WORD minute, int16_t status) {
        CasControlHeader h{};
        h.event_type = type;
        h.event_date = WORD((2025 - 1980) << 9 | 5 << 5 | 6);
        h.event_time = WORD(10 << 11 | minute << 5);
        h.event_status = status;
        h.pages_done = 1;
        std::strcpy(h.remote_csid, "CAS FAR");
        std::strcpy(h.dest_name, "Board Call");
        return h;
    };
    // Three events: a reception with its file, a failed reception without one, and a sent fax. The
    // first two belong to the receive log and the third to the transmit log.
    ASSERT_GT(kestro::cas::record_event(event(CAS_EVENT_RECEIVE, 1, 0), home.path() + "/casrx.dcx"),
              0);
    ASSERT_GT(kestro::cas::record_event(event(CAS_EVENT_RECEIVE, 2, CAS_E_LINE_DEAD), ""), 0);
    ASSERT_GT(kestro::cas::record_event(event(CAS_EVENT_SEND, 3, 0), ""), 0);

    start("KSINLOG.EXE", "KesRxLog");
    // The sent fax is not counted here; it has to wait for the transmit log's own start.
    ASSERT_EQ(rows(), 2);
    FaxJobRecord good{}, bad{};
    ASSERT_EQ(GETRXLOGBYENTRY(1, &good), 0);
    ASSERT_EQ(GETRXLOGBYENTRY(2, &bad), 0);
    EXPECT_EQ(+good.STATUS, 0);
    EXPECT_NE(+good.FAXLABEL, 0u) << "the reception became a document";
    // The page count shows that the DCX file was really turned into pages, beyond the record
    // having a label.
    EXPECT_GT(GETFAXPAGES(good.FAXLABEL, 0), 0);
    EXPECT_NE(+bad.STATUS, 0);
    EXPECT_EQ(+bad.FAXLABEL, 0u);
    close();
    // The events were taken at the first start, so another start must not add them again as rows.
    start("KSINLOG.EXE", "KesRxLog");
    EXPECT_EQ(rows(), 2) << "a second start takes nothing twice";
    close();

    start("KSOUTLOG.EXE", "KesTxLog");
    ASSERT_EQ(rows(), 1);
    FaxJobRecord sent{};
    ASSERT_EQ(GETTXLOGBYENTRY(1, &sent), 0);
    EXPECT_STREQ(sent.NAME, "Board Call");
    // The board's calls get port 5, and the transmit log shows CAS in the field where other
    // records have their speed.
    EXPECT_EQ(+sent.PORT, 5);
    EXPECT_EQ(value(4), "CAS");
}

// A fax from the far end of the desktop's line to the receive program while the receive log is
// open: its row comes live, and View marks it viewed.
TEST_F(LogProgram, FaxReceivedOverTheLineShowsLiveAndViewMarksIt) {
    const char* ini = "C:\\KESTRO\\KESTRO.INI";
    // These settings go into the INI file before the receive program starts.
    WritePrivateProfileString("Receive", "Answer", "2", ini);
    WritePrivateProfileString("Receive", "Rings", "1", ini);
    WritePrivateProfileString("Receive", "PosProcessControl", "0", ini);
    start("KSINLOG.EXE", "KesRxLog");
    HWND log = main;
    // A return below 32 is an error code in the manner of WinExec; larger values mean that the
    // program was started.
    ASSERT_GE(desk->run_program("KSRECVER.EXE"), 32u);
    desk->run_until_idle();
    HWND receiver = FindWindow("KesRecvFax", nullptr);
    ASSERT_NE(receiver, 0);
    // The button appears when the receive program is ready, which can take a while, so up to 20
    // seconds are allowed.
    ASSERT_TRUE(
        desk->run_until([&] { return uikit::control(receiver, "Stand by for Fax") != 0; }, 20000));
    const std::string tif = home.path() + "/send.tif";
    ASSERT_TRUE(vline::write_test_tiff(tif, 2, true, 300));
    // The far end calls once the receive program has the line open.
    std::string answer;
    // The line may not be open yet when the tool calls. That one answer leads to another try, up
    // to 30 times; any other answer ends the loop and is judged below.
    for (int attempt = 0; attempt < 30; ++attempt) {
        std::atomic<bool> done{false};
        // The tool blocks until its call is over, while the receive program needs the desktop's
        // messages to answer it. It therefore runs in a thread, and the test keeps the desktop
        // going meanwhile.
        std::thread tool([&] {
            const std::string cmd = std::string(KESTRO_BIN_DIR) + "/kestro-vline send COM1 " + tif;
            // The thread writes the answer and the test reads it after join, so the string needs
            // no lock.
            answer.clear();
            if (FILE* p = popen(cmd.c_str(), "r")) {
                char buf[256] = {};
                answer.assign(buf, std::fread(buf, 1, sizeof buf - 1, p));
                pclose(p);
            }
            done = true;
        });
        desk->run_until([&] { return done.load(); }, 120000);
        // The thread must be joined before it goes out of scope, since destroying one that is
        // still joinable ends the process.
        tool.join();
        if (answer.find("no virtual line") == std::string::npos) break;
        // The condition is never true, so this runs the desktop for one second before the next
        // try.
        desk->run_until([] { return false; }, 1000);
    }
    ASSERT_EQ(answer.rfind("OK", 0), 0u) << answer;
    // The fixture's helpers read from main, so it has to be the log's window and not the
    // receiver's.
    main = log;
    ASSERT_TRUE(desk->run_until([&] { return rows() == 1; }, 150000)) << "no row came";
    desk->run_until_idle();
    TableCellRef ref{0, 0, 1, nullptr};
    SendMessage(table(), TM_SELECTROW, 0, LPARAM(&ref));
    SendMessage(main, WM_COMMAND, 5101, 0);
    desk->run_until_idle();
    FaxJobRecord e{};
    ASSERT_EQ(GETRXLOGBYENTRY(1, &e), 0);
    // A reception without a document would leave View nothing to hand over, so the test stops here
    // in that case.
    ASSERT_NE(+e.FAXLABEL, 0u);
    EXPECT_EQ(value(0), std::to_string(e.JOB));
    SendMessage(main, WM_COMMAND, 5003, 0);
    desk->run_until_idle();
    ASSERT_EQ(viewer_calls().size(), 1u);
    EXPECT_EQ(viewer_calls()[0], std::to_string(e.FAXLABEL));
    char row[120] = "";
    TableCellRef get{0, 0, 0, row};
    SendMessage(table(), TM_GETRECORD, 0, LPARAM(&get));
    EXPECT_EQ(std::string(row + 10, 6), "Viewed");
    shot("35-rxlog-live.png");
    SendMessage(receiver, WM_CLOSE, 0, 0);
    desk->run_until_idle();
}

// A fax sent by the transmit program over the desktop's own line while the log is open: the row
// comes live, with its cover page and pages in the thumbnail, and View hands the viewer both.
TEST_F(LogProgram, FaxSentOverTheLineShowsLiveWithItsCoverAndPages) {
    WritePrivateProfileString("Transmit", "Wait", "60", "C:\\KESTRO\\KESTRO.INI");
    start("KSOUTLOG.EXE", "KesTxLog");
    HWND log = main;
    ASSERT_GE(desk->run_program("KSSENDER.EXE"), 32u);
    desk->run_until_idle();
    HWND sender = FindWindow("KesSendFax", nullptr);
    ASSERT_NE(sender, 0);
    const DWORD label = document("Two pages");
    FaxJobRecord r{};
    // The queue assigns the job number, which then goes into the record, the set id and the name
    // of the cover file.
    const WORD job = CREATEFAXJOB(&r);
    ASSERT_NE(job, 0);
    r.JOB = job;
    // A fine fax with a cover page: with the document's one page, two pages go over the line.
    r.CONTROL = FAXJOB_SUITE | FAXJOB_COVERPAGE | FAXJOB_FINE;
    r.RESOLUTION = 200;
    // A set of one: item 1 of 1, with the job's own number as the set id.
    r.SETITEM = r.SETNUM = 1;
    r.SETID = job;
    r.FILES = 1;
    r.PAGES = 1;
    r.PAGE1 = 1;
    r.FAXLABEL = label;
    std::strcpy(r.NAME, "Ada Lovelace");
    std::strcpy(r.COMPANY, "Engines");
    std::strcpy(r.PHONE, "5551234");
    // Scheduled for the present date and time, so that the job is due at once.
    GETDATE(&r.SCHDATE);
    GETTIME(&r.SCHTIME);
    // The job is stored first, then its document is linked and the job validated. The transmit
    // program is told last, as it gets nothing but the number and has to find a finished job under
    // it.
    ASSERT_EQ(INSERTFAXJOB(job, &r), 0);
    LINKFAXDOC(label, 0);
    ASSERT_EQ(VALIDATEFAXJOB(job, 1), 0);
    SendMessage(sender, WM_COMMAND, 5900, job);
    main = log;
    ASSERT_TRUE(desk->run_until([&] { return rows() == 1; }, 150000)) << "no row came";
    desk->run_until_idle();
    TableCellRef ref{0, 0, 1, nullptr};
    SendMessage(table(), TM_SELECTROW, 0, LPARAM(&ref));
    SendMessage(main, WM_COMMAND, 5101, 0);
    desk->run_until_idle();
    EXPECT_EQ(value(0), std::to_string(job));
    EXPECT_EQ(value(9), "Yes");
    EXPECT_EQ(value(6).substr(0, 8), "0x0000: ");
    HWND thumb = GetDlgItem(main, 20);
    // The thumbnail starts at page 1, which for a fax with a cover is the cover and not the
    // document.
    EXPECT_EQ(SendMessage(thumb, TNVM_GETPAGE, 0, 0), 1) << "the cover page first";
    SendMessage(main, WM_COMMAND, 5003, 0);
    desk->run_until_idle();
    ASSERT_EQ(viewer_calls().size(), 1u);
    char cvr[20];
    // The cover's file name holds the job number in five digits: job 7 would be CVR00007.CVR.
    std::snprintf(cvr, sizeof cvr, "CVR%05u.CVR", unsigned(job));
    EXPECT_NE(viewer_calls()[0].find(cvr), std::string::npos) << viewer_calls()[0];
    // The command line starts with the cover switch, has the cover file in the middle and ends
    // with the document's label, which is taken from behind the last space.
    EXPECT_EQ(viewer_calls()[0].substr(0, 2), "-c");
    EXPECT_EQ(viewer_calls()[0].substr(viewer_calls()[0].rfind(' ') + 1), std::to_string(label));
    shot("35-txlog-live.png");
}

TEST_F(LogProgram, LayoutIsKeptAndAForeignOneIgnored) {
    start("KSOUTLOG.EXE", "KesTxLog");
    SendMessage(main, WM_COMMAND, 5205, 0); // hide Company
    SendMessage(main, WM_COMMAND, 5252, 0); // row lines
    // The layout is stored when the window closes, so the setting is read after that.
    close();
    TableLayout l{};
    ASSERT_EQ(GETSETTING(&l, 6), 0);
    EXPECT_EQ(l.NumColumns, 7);
    EXPECT_EQ(l.Style, 5252);
    // Each column is a pair of its id and its width, and a hidden column is stored with 0 in the
    // second place.
    EXPECT_EQ(l.Column[5][0], 5205);
    EXPECT_EQ(l.Column[5][1], 0);
    start("KSOUTLOG.EXE", "KesTxLog");
    TableColumnDesc d{};
    SendMessage(table(), TM_GETCOLUMN, 5, LPARAM(&d));
    EXPECT_EQ(d.Visible, 0);
    close();
    // A column id that is not one of this log's: the default columns.
    l.Column[2][0] = 5299;
    ASSERT_EQ(SETSETTING(&l, 6), 0);
    start("KSOUTLOG.EXE", "KesTxLog");
    SendMessage(table(), TM_GETCOLUMN, 5, LPARAM(&d));
    EXPECT_EQ(d.Visible, 1);
}

} // namespace

// A changed stored version stops the start with one box naming the expected and the found version.
TEST_F(LogProgram, ChangedDatabaseVersionStopsTheStartWithBothVersions) {
    for (const char* exe : {"KSOUTLOG.EXE", "KSINLOG.EXE"}) {
        start(exe, exe[2] == 'O' ? "KesTxLog" : "KesRxLog");
        close();
    }
    char tx[144] = "", rx[144] = "", docs[81] = "";
    GETTXLOGLISTFILE(tx);
    GETRXLOGLISTFILE(rx);
    GETKSPROFILEITEM(docs, 442, 80);
    std::string doc_table = docs;
    // The backslash is added just when the directory does not end in one already, so the path gets
    // exactly one.
    if (!doc_table.empty() && doc_table.back() != '\\') doc_table += '\\';
    doc_table += "faxdoc.dbf";
    const struct {
        const char* exe;
        const char* cls;
        std::string file;
        bool doc;
        const char* text;
    } cases[] = {
        {"KSOUTLOG.EXE", "KesTxLog", tx, false,
         "Transmit Log error:\n Unable to initialize instance.\nTransmit Log database format was "
         "changed.\nPlease convert to the new format before running the program again."},
        {"KSINLOG.EXE", "KesRxLog", rx, false,
         "Receive Log error:\n Unable to initialize instance.\nReceive Log database format was "
         "changed.\nPlease convert to the new format before running the program again."},
        {"KSINLOG.EXE", "KesRxLog", doc_table, true,
         "Receive Log error:\n Unable to initialize instance.\nFax document database format was "
         "changed.\nPlease convert to the new format before running the program again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The two logs follow the version of the fax job interface, the document table that of the
        // document interface.
        const int expected = c.doc ? GETFAXDOCAPIVERSION() : GETFAXJOBAPIVERSION();
        // The high byte is the major and the low byte the minor number, so this is the 1.5 in the
        // expected text.
        const WORD found = 0x0105;
        ASSERT_EQ(DSETDATABASEVERSION(c.file.c_str(), found), 0);
        // Empties the log of interactions, so that the count of one below means this start's box
        // and nothing earlier.
        win::clear_interactions();
        ASSERT_GE(desk->run_program(c.exe), 32u);
        desk->run_until_idle();
        EXPECT_FALSE(FindWindow(c.cls, nullptr)) << "the program ended";
        const auto log = desk->log();
        ASSERT_EQ(log.size(), 1u);
        char versions[120];
        std::snprintf(versions, sizeof versions,
                      "\n\nThe new database version format is %d.%d.\nThe current database "
                      "version format is 1.5.",
                      expected >> 8, expected & 0xFF);
        EXPECT_EQ(log[0].kind, "MessageBox");
        EXPECT_EQ(log[0].text, std::string(c.text) + versions);
        EXPECT_EQ(log[0].caption, "Error");
        // Other style bits may be set as well; just the task modal and the error icon bits are
        // compared.
        EXPECT_EQ(log[0].style & (MB_TASKMODAL | MB_ICONERROR), UINT(MB_TASKMODAL | MB_ICONERROR));
        // Puts the right version back. The receive log is started again for the document table,
        // and a version still wrong in its own file would bring up the wrong box.
        ASSERT_EQ(DSETDATABASEVERSION(c.file.c_str(), WORD(expected)), 0);
    }
}

// Print Fax through the window: the printer dialog offers the record's pages (the cover first on
// the transmit log), and the print manager puts them out on the PDF printer.
TEST_F(LogProgram, PrintFaxGoesThroughThePrintManagerToThePdfPrinter) {
    if (std::system("command -v pdfinfo >/dev/null && command -v pdftoppm >/dev/null") != 0)
        GTEST_SKIP() << "poppler-utils are not installed";
    const struct {
        const char* exe;
        const char* cls;
        bool cover;
        const char* range;
        int pages;
    } cases[] = {
        {"KSOUTLOG.EXE", "KesTxLog", true, "1-2", 2},
        {"KSINLOG.EXE", "KesRxLog", false, "1-1", 1},
    };
    start("KSOUTLOG.EXE", "KesTxLog");
    close();
    use_pdf_printer();
    const DWORD label = document("Printed");
    FaxJobRecord r = record(7, 0, label);
    // The transmit record has a cover page, so its range is 1-2. The same record goes into the
    // receive log without the flag and has the document's single page.
    r.CONTROL = FAXJOB_SUITE | FAXJOB_COVERPAGE;
    ASSERT_EQ(INSERTTXLOG(r.JOB, &r), 0);
    r.CONTROL = 0;
    ASSERT_EQ(INSERTRXLOG(r.JOB, &r), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        // Removes the printout of the round before, since each round expects exactly one PDF.
        for (auto& e : fs::directory_iterator(gdi::print_directory()))
            fs::remove(e.path());
        start(c.exe, c.cls);
        std::string range;
        uikit::answer_dialog("Print", [&](HWND dlg) {
            // The range is read before OK, as the dialog offers it by itself.
            range = uikit::text(GetDlgItem(dlg, edt1)) + "-" + uikit::text(GetDlgItem(dlg, edt2));
            uikit::press_button(dlg, IDOK);
        });
        SendMessage(main, WM_COMMAND, 5005, 0);
        // The print manager, started minimized, ends once its queue is empty.
        ASSERT_TRUE(desk->run_until(
            [&] { return !pdfs().empty() && !FindWindow("KSPrintManager", nullptr); }, 60000));
        EXPECT_EQ(range, c.range);
        const std::vector<fs::path> out = pdfs();
        ASSERT_EQ(out.size(), 1u);
        std::string info;
        if (FILE* f = popen(("pdfinfo '" + out[0].string() + "'").c_str(), "r")) {
            char b[512];
            while (std::fgets(b, sizeof b, f))
                info += b;
            pclose(f);
        }
        // The line end in the pattern keeps 1 from matching 10 or more pages.
        EXPECT_TRUE(
            std::regex_search(info, std::regex("Pages: +" + std::to_string(c.pages) + "\n")))
            << info;
        // The document's page is the last one: its bars are black on the paper.
        const std::string prefix = home.path() + "/fax";
        std::system(("pdftoppm -r 50 -mono -f " + std::to_string(c.pages) + " -l " +
                     std::to_string(c.pages) + " '" + out[0].string() + "' '" + prefix + "'")
                        .c_str());
        std::string pbm;
        // The picture is renamed once found, so the next round, which looks for .pbm files in the
        // same folder, does not take it for its own.
        for (auto& e : fs::directory_iterator(home.path()))
            if (e.path().extension() == ".pbm")
                pbm = e.path().string(), fs::rename(pbm, pbm + ".seen");
        ASSERT_FALSE(pbm.empty());
        std::ifstream in(pbm + ".seen", std::ios::binary);
        std::string magic;
        int w = 0, h = 0;
        in >> magic >> w >> h;
        // A single white space separates the PBM header from the pixels. It has to be skipped by
        // hand, or the data would be read one byte off.
        in.get();
        // Rows are packed 8 pixels to a byte and filled up to whole bytes: a row of 425 pixels
        // takes (425 + 7) / 8 = 54.
        std::vector<char> bits(size_t((w + 7) / 8) * size_t(h));
        in.read(bits.data(), std::streamsize(bits.size()));
        long black = 0;
        // A set bit is black in this format. The cast to an unsigned byte matters: a negative char
        // would be widened with ones, which would count as black too.
        for (char b : bits)
            black += __builtin_popcount(unsigned(uint8_t(b)));
        EXPECT_GT(black, 100);
        if (c.cover) {
            char cvr[40];
            std::snprintf(cvr, sizeof cvr, "CVR%05u.CVR", unsigned(r.JOB));
            char dir[81] = "";
            GETKSPROFILEITEM(dir, 442, 80);
            std::string path = dir;
            if (!path.empty() && path.back() != '\\') path += '\\';
            EXPECT_FALSE(dos::file_exists(path + cvr)) << "the cover file goes once handed over";
        }
        close();
    }
}

// Cancel in the printing box ends the print: the job is aborted and no PDF is left.
TEST_F(LogProgram, CancelInThePrintingBoxLeavesNoPrintout) {
    start("KSOUTLOG.EXE", "KesTxLog");
    // Enough records to keep the print busy while the other task looks for the box.
    for (WORD j = 1; j <= 150; ++j) {
        const FaxJobRecord r = record(j);
        ASSERT_EQ(INSERTTXLOG(j, &r), 0);
    }
    close();
    use_pdf_printer();
    start("KSOUTLOG.EXE", "KesTxLog");
    // Sends the options dialog straight on to printing. The printing box has the same title, so
    // this answer must be in place for the first of them.
    uikit::answer_dialog("Print Log", [](HWND dlg) { uikit::press_button(dlg, 3618); });
    // The user waits for the printing box and presses its Cancel.
    auto pressed = std::make_shared<bool>(false);
    desk->start_task("user", [pressed] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The deadline keeps the task from searching forever when no box comes; the flag then
        // stays false and the test fails.
        while (std::chrono::steady_clock::now() < until) {
            HWND box = FindWindow(nullptr, "Print Log");
            // Control 102, the Cancel button, tells the printing box from the options dialog of
            // the same title.
            if (box && GetDlgItem(box, 102) && IsWindowVisible(box)) {
                uikit::press_button(box, 102);
                *pressed = true;
                return;
            }
            MSG m;
            // Tasks share the processor by giving it up in message calls. Without this one the
            // loop would keep it, and the print it waits for could not go on.
            PeekMessage(&m, 0, 0, 0, PM_REMOVE);
        }
    });
    SendMessage(main, WM_COMMAND, 5006, 0);
    desk->run_until_idle();
    EXPECT_TRUE(*pressed);
    EXPECT_TRUE(pdfs().empty());
    EXPECT_FALSE(FindWindow(nullptr, "Print Log")) << "the printing box is gone";
    // The window must take input again after the print, which would not be so if a cancelled one
    // left it disabled.
    EXPECT_TRUE(IsWindowEnabled(main));
    for (const auto& i : desk->log())
        EXPECT_NE(i.kind, "MessageBox") << i.text;
}

// Resend reaches the far end of the virtual line again: the transmit program sends the copy, its
// attempt comes into the log as a row of its own, and the far end holds the cover and the page.
TEST_F(LogProgram, ResendReachesTheFarEndAgain) {
    WritePrivateProfileString("Transmit", "Wait", "60", "C:\\KESTRO\\KESTRO.INI");
    start("KSOUTLOG.EXE", "KesTxLog");
    close();
    const DWORD label = document("Resent");
    FaxJobRecord r = record(5, 0x8111, label); // the call did not get through
    r.CONTROL = FAXJOB_SUITE | FAXJOB_COVERPAGE;
    r.RETRY = 1;
    // The old attempt is just written into the log and never sent, so a fax found at the far end
    // can come from the resend alone.
    ASSERT_EQ(INSERTTXLOG(r.JOB, &r), 0);
    ASSERT_GE(desk->run_program("KSSENDER.EXE"), 32u);
    desk->run_until_idle();
    ASSERT_TRUE(FindWindow("KesSendFax", nullptr));
    start("KSOUTLOG.EXE", "KesTxLog");
    ASSERT_EQ(rows(), 1);
    // The dialog's title names the application that the copy takes over from the record.
    uikit::answer_dialog("Dial Fax [Test]", [](HWND dlg) { uikit::press_button(dlg, IDOK); });
    PostMessage(main, WM_COMMAND, 5004, 0);
    // The second row comes when the attempt is over, so this waits for the whole transmission, up
    // to 150 seconds.
    ASSERT_TRUE(desk->run_until([&] { return rows() == 2; }, 150000)) << "no new row came";
    desk->run_until_idle();
    const std::string far_end = home.path() + "/fax/in";
    std::vector<fs::path> got;
    for (auto& e : fs::directory_iterator(far_end))
        if (e.path().extension() == ".tif") got.push_back(e.path());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(vline::tiff_pages(got[0].string()), 2) << "the cover and the document's page";
    // The new attempt is a job of its own beside the row it was made from.
    std::vector<FaxJobRecord> sent;
    // Looks through entries 0 to 2 and leaves out failed reads, empty records and the old job, so
    // what remains is the new attempt wherever it was stored.
    for (LONG e = 0; e <= 2; ++e) {
        FaxJobRecord x{};
        if (GETTXLOGBYENTRY(e, &x) == 0 && x.JOB && x.JOB != r.JOB) sent.push_back(x);
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(+sent[0].STATUS, 0);
    // The copy starts at retry 0 although its source had one, but it refers to the same document.
    EXPECT_EQ(+sent[0].RETRY, 0);
    EXPECT_EQ(+sent[0].FAXLABEL, label);
    PostMessage(FindWindow("KesSendFax", nullptr), WM_CLOSE, 0, 0);
    desk->run_until_idle();
}
