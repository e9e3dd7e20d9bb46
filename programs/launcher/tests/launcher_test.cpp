// The launcher as a new user meets it: started in a fresh installation, clicked and typed at,
// and talked to over DDE.
#include "ddeml.h"
#include "gdi.h"
#include "install.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "ksjobs.h"
#include "launcher.h"
#include "task.h"

#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace kestro;
using ::testing::HasSubstr;

int g_sender_starts = 0;
int g_queue_changed = 0;

// Counts command 5100, which the queue test expects once for each change that affects the queue.
LRESULT CALLBACK sender_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && wp == 5100) ++g_queue_changed;
    return DefWindowProc(h, msg, wp, lp);
}

// The transmit program, as far as the launcher sees it: a window of its class.
int sender_main(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Counted at entry, so a start shows even if the window is never created.
    ++g_sender_starts;
    testkit::register_class("KesSendFax", sender_proc);
    CreateWindow("KesSendFax", "Send Fax", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0, nullptr);
    return testkit::message_loop();
}

struct Launcher : ::testing::Test {
    test::TempHome home;
    std::unique_ptr<testkit::Desktop> desktop;
    HWND main = 0;

    void SetUp() override {
        // The counters are globals and would otherwise carry over from the test before.
        g_sender_starts = g_queue_changed = 0;
        ASSERT_TRUE(host::prepare_installation());
        desktop = std::make_unique<testkit::Desktop>();
        modules::Builtin b;
        b.name = "KSSENDER";
        b.file = "KSSENDER.EXE";
        b.win_main = sender_main;
        // Only the transmit program is registered here, so the other buttons' programs are missing
        // unless a test supplies them.
        modules::register_builtin(b);
    }
    void TearDown() override {
        // The desktop stops first, as a task may still be running sender_main when the module is
        // taken out of the registry.
        desktop->stop();
        desktop.reset();
        modules::unregister_builtin("KSSENDER");
    }
    // An empty file is enough, because the launcher only asks whether the program exists.
    static void touch(const char* dos_path) { _lclose(_lcreat(dos_path, 0)); }
    // Returns the main window, or 0 if none appeared. It may be called again after the launcher
    // has closed, to see what a new start reads back.
    HWND start() {
        // As with LoadLibrary, a result below 32 means that the program did not start.
        EXPECT_GE(desktop->run_program("KESTRO.EXE"), 32u);
        desktop->run_until_idle();
        main = FindWindow("Kestro Professional", nullptr);
        return main;
    }
    // A double click, since a single one only moves the focus.
    void click(int button) { uikit::double_click(*desktop, GetDlgItem(main, button)); }
    void command(WPARAM id) {
        PostMessage(main, WM_COMMAND, id, 0);
        desktop->run_until_idle();
    }
    // The log covers the whole test so far, so callers compare counts or look at the last box
    // rather than expect a fresh list.
    std::vector<win::Interaction> boxes() {
        std::vector<win::Interaction> out;
        for (const auto& i : desktop->log())
            if (i.kind == "MessageBox") out.push_back(i);
        return out;
    }
    std::vector<win::Interaction> helps() {
        std::vector<win::Interaction> out;
        for (const auto& i : desktop->log())
            if (i.kind == "Help") out.push_back(i);
        return out;
    }
};

TEST_F(Launcher, ButtonsFollowTheOutsideProgramsThatExist) {
    struct Case {
        bool comm, voice;
        std::vector<int> ids;
        int columns, rows;
    } cases[] = {
        {false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 12}, 5, 2},
        {true, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 5, 2},
        {false, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}, 5, 2},
        {true, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}, 4, 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(launcher::button_ids(c.comm, c.voice), c.ids) << "case " << i;
    }
    // In a running launcher with both outside programs installed: 12 cells in 4 columns.
    touch("C:\\KESTRO\\KSCOMM.EXE");
    // The files must be there before start, because the launcher looks for them once, while it
    // chooses its buttons.
    touch("C:\\KESTRO\\KSVOICE.EXE");
    ASSERT_NE(start(), 0);
    RECT cell, last, client;
    GetWindowRect(GetDlgItem(main, 0), &cell);
    GetWindowRect(GetDlgItem(main, 12), &last);
    GetClientRect(main, &client);
    const int w = cell.right - cell.left, h = cell.bottom - cell.top;
    // Id 12 is the twelfth button, index 11: column 11 % 4 = 3 and row 11 / 4 = 2.
    EXPECT_EQ(last.left - cell.left, 3 * w);
    EXPECT_EQ(last.top - cell.top, 2 * h);
    EXPECT_GE(client.right, 4 * w);
    EXPECT_GE(client.bottom, 3 * h);
    // Id 11 is never handed out, even though there are 12 buttons.
    EXPECT_EQ(GetDlgItem(main, 11), 0);
}

TEST_F(Launcher, ButtonsShowTheirBitmapOverTheBackgroundInAFrame) {
    ASSERT_NE(start(), 0);
    UpdateWindow(main);
    desktop->run_until_idle();
    // The same choice as in frame_colour, so the test holds under a colour scheme where the frame
    // and the background are alike.
    const COLORREF work = GetSysColor(COLOR_APPWORKSPACE);
    COLORREF focus = GetSysColor(COLOR_WINDOWFRAME);
    if (focus == work) focus = GetSysColor(COLOR_ACTIVEBORDER);
    auto pixel = [](HWND h, int x, int y) {
        HDC dc = GetDC(h);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(h, dc);
        return c;
    };
    HWND first = GetDlgItem(main, 0), second = GetDlgItem(main, 1);
    RECT rc;
    GetClientRect(first, &rc);
    // The bitmap's top left corner in the cell, by the same centring as in paint.
    const int x0 = (rc.right - 64) / 2, y0 = (rc.bottom - 64) / 2; // the 64-pixel bitmap
    struct Case {
        HWND button;
        int x, y;
        // Whether the pixel must have the colour or must not: the picture is checked only for
        // being neither background nor white.
        bool equal;
        COLORREF colour;
    } cases[] = {
        {first, 0, 0, true, focus},            // the focused button's frame
        {first, 1, 1, true, focus},            // two pixels wide
        {second, 0, 0, true, work},            // the others' frame
        {first, x0 + 1, y0 + 1, true, work},   // the bitmap's white lets the background through
        {first, x0 + 30, y0 + 8, false, work}, // its picture does not
        {first, x0 + 30, y0 + 8, false, RGB(255, 255, 255)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(pixel(c.button, c.x, c.y) == c.colour, c.equal) << "case " << i;
    }
}

TEST_F(Launcher, TheKeyboardSnakesThroughTheButtons) {
    struct Case {
        int from;
        WPARAM key;
        int count, columns, to;
    } cases[] = {
        {1, VK_UP, 12, 4, 8},   // second of the first row: first of the last row
        {0, VK_UP, 12, 4, 11},  // first: last of the last row
        {8, VK_DOWN, 12, 4, 1}, // bottom of the first column: top of the second
        {11, VK_DOWN, 12, 4, 0}, {5, VK_UP, 12, 4, 1},   {1, VK_UP, 10, 5, 5},
        {0, VK_UP, 10, 5, 9},    {9, VK_DOWN, 10, 5, 0}, {9, VK_RIGHT, 10, 5, 0},
        {9, VK_TAB, 10, 5, 0},   {0, VK_LEFT, 10, 5, 9}, {3, 'A', 10, 5, -1},
    };
    // next_button is pure arithmetic, so the wrap-around cases need no window.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(launcher::next_button(c.from, c.key, c.count, c.columns), c.to) << "case " << i;
    }
    // On the window: Down from the first button goes to the first of the second row.
    ASSERT_NE(start(), 0);
    // A fresh installation has 10 buttons in 5 columns, so Down goes from 0 to 5, and Left from
    // there to 4, at the end of the first row.
    EXPECT_EQ(GetFocus(), GetDlgItem(main, 0));
    uikit::press(*desktop, VK_DOWN);
    EXPECT_EQ(GetFocus(), GetDlgItem(main, 5));
    uikit::press(*desktop, VK_LEFT);
    EXPECT_EQ(GetFocus(), GetDlgItem(main, 4));
    // A single click only focuses; Enter starts the program.
    uikit::click(*desktop, GetDlgItem(main, 0));
    // Focus has moved and nothing has started, which tells a single click from the double click
    // used elsewhere.
    EXPECT_EQ(GetFocus(), GetDlgItem(main, 0));
    EXPECT_EQ(g_sender_starts, 0);
    uikit::press(*desktop, VK_RETURN);
    EXPECT_EQ(g_sender_starts, 1);
}

TEST_F(Launcher, AClickStartsTheProgramAndASecondRaisesIt) {
    ASSERT_NE(start(), 0);
    click(0);
    HWND sender = FindWindow("KesSendFax", nullptr);
    ASSERT_NE(sender, 0);
    EXPECT_EQ(g_sender_starts, 1);
    click(0);
    // The count stays at one and the window is the same, so the second click found the running
    // program.
    EXPECT_EQ(g_sender_starts, 1);
    EXPECT_EQ(FindWindow("KesSendFax", nullptr), sender);
    EXPECT_TRUE(boxes().empty());

    // A program that is not installed fails with the product's box, and nothing else happens.
    click(1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_THAT(boxes()[0].text, HasSubstr("KSOUTLOG.EXE"));
    EXPECT_TRUE(IsWindow(main));

    // A second launcher raises the first.
    EXPECT_GE(desktop->run_program("KESTRO.EXE"), 32u);
    desktop->run_until_idle();
    // The second instance leaves after calling on the first, so the window found is still the old
    // one, now active.
    EXPECT_EQ(FindWindow("Kestro Professional", nullptr), main);
    EXPECT_EQ(GetActiveWindow(), main);
}

TEST_F(Launcher, CloseAllClosesTheSuiteAndExitOnlyTheLauncher) {
    ASSERT_NE(start(), 0);
    click(0);
    HWND sender = FindWindow("KesSendFax", nullptr);
    ASSERT_NE(sender, 0);
    // Exit: the launcher goes and the transmit program stays.
    command(5001);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(IsWindow(sender));

    // The transmit program from the first half is still running, which gives Close All something
    // to close.
    ASSERT_NE(start(), 0);
    // This window's class is not in the launcher's close list, so only the search by title can
    // find it.
    desktop->start_task("DESK", [] {
        testkit::register_class("Desk", DefWindowProc);
        CreateWindow("Desk", "Fax Manager", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, 0, 0, 0, nullptr);
        testkit::message_loop();
    });
    HWND desk = FindWindow(nullptr, "Fax Manager");
    ASSERT_NE(desk, 0);
    command(5016);
    EXPECT_FALSE(IsWindow(sender));
    EXPECT_FALSE(IsWindow(desk));
    EXPECT_FALSE(IsWindow(main));
}

// When DDE cannot start (here its window class is taken) the launcher says so and runs on: its
// buttons start programs and its settings are kept.
TEST_F(Launcher, DdeThatCannotStartIsReportedAndTheLauncherRunsOn) {
    WNDCLASS taken{};
    // A global class is visible to other modules too, so the launcher's DDE start runs into the
    // taken name.
    taken.style = CS_GLOBALCLASS;
    taken.lpfnWndProc = DefWindowProc;
    taken.lpszClassName = "KestroDdeInstance";
    ASSERT_NE(RegisterClass(&taken), 0);
    ASSERT_NE(start(), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Could not initialize DDE Server!");
    click(0);
    EXPECT_EQ(g_sender_starts, 1);
    // Toggles the setting, then exits. That it is saved shows that the settings were read, and the
    // profile path set, without dde_start.
    command(5017);
    command(5001);
    // The default of 9 is neither 0 nor 1, so a missing entry cannot pass for a saved one.
    EXPECT_EQ(GetPrivateProfileInt("Kestro", "MinOnUse", 9, "C:\\KESTRO\\KESTRO.INI"), 1u);
}

TEST_F(Launcher, MinimizeOnUseIsKeptInTheProfile) {
    ASSERT_NE(start(), 0);
    EXPECT_EQ(GetMenuState(GetMenu(main), 5017, MF_BYCOMMAND) & MF_CHECKED, 0u);
    command(5017);
    EXPECT_NE(GetMenuState(GetMenu(main), 5017, MF_BYCOMMAND) & MF_CHECKED, 0u);
    click(0);
    // Starting a program minimises the launcher once the setting is on.
    EXPECT_TRUE(IsIconic(main));
    // The setting reaches the profile only when the window closes, so the launcher has to exit
    // before the file is read.
    command(5001);
    EXPECT_EQ(GetPrivateProfileInt("Kestro", "MinOnUse", 9, "C:\\KESTRO\\KESTRO.INI"), 1u);
    ASSERT_NE(start(), 0);
    EXPECT_NE(GetMenuState(GetMenu(main), 5017, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

TEST_F(Launcher, F1OnAMenuItemOpensItsHelpInstead) {
    ASSERT_NE(start(), 0);
    // F1 outside a menu is the launcher's help.
    uikit::press(*desktop, VK_F1);
    ASSERT_EQ(helps().size(), 1u);
    EXPECT_EQ(helps()[0].data, 6004);
    EXPECT_THAT(helps()[0].caption, HasSubstr("KESTRO.HLP"));
    // F1 held on File's first item, "Close All Programs": its help, and nothing is closed.
    auto help_on_menu = [&](WPARAM menu_key, std::vector<WPARAM> moves) {
        uikit::press(*desktop, menu_key, false, false, true);
        for (WPARAM k : moves)
            uikit::press(*desktop, k);
        // Key down and key up are sent apart, with the desktop run between them, so that the open
        // menu goes idle while F1 is still held.
        win::key_input(WM_KEYDOWN, VK_F1, 1);
        desktop->run_until_idle();
        win::key_input(WM_KEYUP, VK_F1, LPARAM(0xC0000001));
        desktop->run_until_idle();
    };
    help_on_menu('F', {});
    EXPECT_TRUE(IsWindow(main));
    ASSERT_EQ(helps().size(), 2u);
    // 6012 is the context that the launcher's menu help table gives for command 5016.
    EXPECT_EQ(helps()[1].data, 6012);
    // Help's "Contents" has no menu help of its own.
    help_on_menu('H', {});
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Help is not available for this menu item.");
    EXPECT_EQ(boxes()[0].caption, "Kestro Pro");
    // The count has not moved: the message box came instead of help, not in addition to it.
    EXPECT_EQ(helps().size(), 2u);
}

TEST_F(Launcher, SetupAndAboutOfAMissingDialogLibrarySayWhatIsMissing) {
    ASSERT_NE(start(), 0);
    // Button 5 sends command 5008, the setup dialog.
    click(5);
    command(5037);
    std::vector<std::string> texts;
    for (const auto& b : boxes())
        texts.push_back(b.text);
    // The texts are searched for the export name, which the launcher puts in the message along
    // with the library's name.
    EXPECT_THAT(texts, ::testing::Contains(HasSubstr("SETUPMANAGERDIALOGBOX")));
    EXPECT_THAT(texts, ::testing::Contains(HasSubstr("ABOUTDIALOGBOX")));
    EXPECT_TRUE(IsWindow(main));
}

// A DDE client of the launcher in the test's own task.
struct LauncherDde : Launcher {
    // The client's own DDE instance, separate from the one the launcher keeps in its state.
    DWORD me = 0;
    void SetUp() override {
        Launcher::SetUp();
        ASSERT_NE(start(), 0);
        ASSERT_EQ(DdeInitialize(&me, callback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    }
    // The client uses synchronous transactions, whose results come back from the call itself, so
    // the callback has nothing to do.
    static HDDEDATA CALLBACK callback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, DWORD, DWORD) {
        return 0;
    }
    HSZ hsz(const char* s) { return DdeCreateStringHandle(me, s, CP_WINANSI); }
    HCONV connect(const char* topic) { return DdeConnect(me, hsz("Kestro"), hsz(topic), nullptr); }
    DWORD transact(HCONV c, UINT type, const char* item, std::string data) {
        // Starts at a value that is no acknowledgement, so a transaction that never sets it cannot
        // look like a success.
        DWORD status = 0xFFFF;
        // The size leaves out the string's terminator, so the server has to add its own.
        DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), DWORD(data.size()), c,
                             item ? hsz(item) : 0, CF_TEXT, type, 2000, &status);
        desktop->run_until_idle();
        return status;
    }
    std::vector<std::string> lines() {
        // The launcher runs in the test's process, so its state gives the hidden list directly.
        HWND list = launcher::state().list;
        std::vector<std::string> out;
        for (int i = 0; i < int(SendMessage(list, LB_GETCOUNT, 0, 0)); ++i) {
            char buf[256] = "";
            SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
};

TEST_F(LauncherDde, SendFaxPokesFillKsjobsForOneClientAtATime) {
    // Written in capitals on purpose: DDE string handles compare without regard to case.
    HCONV c = connect("SENDFAX");
    ASSERT_NE(c, 0u);
    // One SendFax conversation at a time; a Control conversation meanwhile is fine.
    EXPECT_EQ(connect("SendFax"), 0u);
    HCONV control = connect("Control");
    ASSERT_NE(control, 0u);

    EXPECT_EQ(transact(c, XTYP_POKE, "To", "(\"555 1234\",\"Ann\",\"Acme\")"), DDE_FACK);
    // The item name in lower case and the data without parentheses must be taken as well.
    EXPECT_EQ(transact(c, XTYP_POKE, "to", "\"(555) 987-6543\",\"Bob\",\"Bits\""), DDE_FACK);
    EXPECT_EQ(transact(c, XTYP_POKE, "Resolution", "(\"normal\")"), DDE_FACK);
    EXPECT_EQ(transact(c, XTYP_POKE, "When", "(\"12/31/95\",\"14:30:20\")"), DDE_FACK);
    // A number that is no dial number is not processed, and nothing is added.
    EXPECT_EQ(transact(c, XTYP_POKE, "To", "(\"555-CALL-NOW\",\"Eve\",\"\")"), DDE_FNOTPROCESSED);
    EXPECT_EQ(transact(c, XTYP_POKE, "To", "(\"; rm -rf\",\"Eve\",\"\")"), DDE_FNOTPROCESSED);
    // Two recipients were accepted and two refused. The value follows the recipients, not the open
    // conversations, which is why it is 2 here.
    EXPECT_EQ(DDECONNECTIONEXISTS(), 2);
    EXPECT_THAT(lines(),
                ::testing::ElementsAre("Ann\tAcme\t555 1234", "Bob\tBits\t(555) 987-6543"));
    FaxJobRecord r{};
    r.JOB = 7;
    int16_t active = -1;
    ASSERT_EQ(DDEPREPARETOFAX(&r, &active), 0);
    EXPECT_EQ(r.RESOLUTION, 0);
    // The packed DOS date: years since 1980 (15 for 1995), month and day.
    EXPECT_EQ(r.SCHDATE, WORD(15 << 9 | 12 << 5 | 31));
    // The packed DOS time counts seconds in twos, so 20 seconds are stored as 10.
    EXPECT_EQ(r.SCHTIME, WORD(14 << 11 | 30 << 5 | 10));
    EXPECT_TRUE(boxes().empty());

    // Neither the Control conversation nor its end touches the list.
    EXPECT_TRUE(DdeDisconnect(control));
    desktop->run_until_idle();
    EXPECT_EQ(DDECONNECTIONEXISTS(), 2);
    EXPECT_TRUE(DdeDisconnect(c));
    desktop->run_until_idle();
    // The end of the SendFax conversation empties the list, so the next client starts without
    // these recipients.
    EXPECT_EQ(DDECONNECTIONEXISTS(), 0);
    HCONV next = connect("SendFax");
    // The slot is free again once the first client's disconnect has been handled.
    EXPECT_NE(next, 0u);
}

TEST_F(LauncherDde, WhatTheServerDoesNotTakeIsShownAndAcknowledged) {
    HCONV c = connect("SendFax");
    HCONV control = connect("Control");
    ASSERT_TRUE(c && control);
    struct Case {
        HCONV conv;
        UINT type;
        const char* item;
        std::string text;
    } cases[] = {
        {c, XTYP_POKE, "Fax", "Unsupported DDE SendFax item: Fax"},
        {c, XTYP_EXECUTE, nullptr, "Unsupported DDEExecute topic: SendFax"},
        {control, XTYP_POKE, "To", "Unsupported DDEPoke topic: Control"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const size_t before = boxes().size();
        // The client gets an acknowledgement even for what the server does not take; the user
        // learns of it from the box.
        EXPECT_EQ(transact(cases[i].conv, cases[i].type, cases[i].item, "x"), DDE_FACK)
            << "case " << i;
        ASSERT_EQ(boxes().size(), before + 1) << "case " << i;
        EXPECT_EQ(boxes().back().text, cases[i].text) << "case " << i;
        EXPECT_EQ(boxes().back().caption, "Error") << "case " << i; // no caption of its own
    }
    // Two conversations are open, yet no recipient was added, so the answer is 0.
    EXPECT_EQ(DDECONNECTIONEXISTS(), 0);
}

TEST_F(LauncherDde, ControlCommandsChangeTheQueueAndTellTheTransmitProgram) {
    ASSERT_EQ(CREATEJOBFILEDBIFNOTEXIST(), 0);
    auto add_job = [](int16_t state) {
        FaxJobRecord r{};
        // The number from CREATEFAXJOB serves as the job's own number, as its set id and as the
        // key it is inserted under.
        const WORD n = CREATEFAXJOB(&r);
        r.JOB = n;
        r.STATE = state;
        r.CONTROL = FAXJOB_SUITE;
        r.SETITEM = r.SETNUM = 1;
        r.SETID = n;
        std::strcpy(r.PHONE, "5551234");
        EXPECT_EQ(INSERTFAXJOB(n, &r), 0);
        return n;
    };
    const WORD ready = add_job(FAXJOB_READY), sending = add_job(3);
    // The program has to be running to receive the queue messages that are counted below.
    click(0); // the transmit program runs
    ASSERT_NE(FindWindow("KesSendFax", nullptr), 0);
    HCONV control = connect("Control");
    ASSERT_NE(control, 0u);
    // Reads the record from the queue each time, so the checks see what the command stored.
    auto state_of = [](WORD job) {
        FaxJobRecord r{};
        GETFAXJOB(job, &r);
        return r.STATE;
    };
    // Execute data without its terminator and longer than the server reads: the first 500
    // bytes are the command.
    EXPECT_EQ(transact(control, XTYP_EXECUTE, nullptr, "PauseFaxes" + std::string(600, ' ')),
              DDE_FACK);
    // The data was 610 bytes long: after the cut at 500 the command still has 490 trailing spaces
    // and must be recognised all the same.
    EXPECT_EQ(state_of(ready), FAXJOB_PAUSED);
    EXPECT_EQ(state_of(sending), FAXJOB_PAUSED);
    // Two jobs changed, but the transmit program is told once for the whole command.
    EXPECT_EQ(g_queue_changed, 1);
    EXPECT_EQ(transact(control, XTYP_EXECUTE, nullptr, "activatefaxes"), DDE_FACK);
    EXPECT_EQ(state_of(ready), FAXJOB_READY);
    EXPECT_EQ(g_queue_changed, 2);
    // Nothing changed: nobody is told.
    EXPECT_EQ(transact(control, XTYP_EXECUTE, nullptr, "ActivateFaxes"), DDE_FACK);
    EXPECT_EQ(g_queue_changed, 2);
}

} // namespace
