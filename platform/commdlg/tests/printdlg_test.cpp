// The Print and Print Setup dialogs answered as a user would.
#include "fixture.h"

#include <cstring>

namespace {

using namespace cdtest;

// Drives PrintDlg through its Print and Print Setup dialogs and checks the record, the memory
// blocks and the printer context it hands back. SetUp puts a default printer in the profile and
// fills the record; a test then sets the flags, opens the dialog in a task, types or clicks, and
// waits for finished() before it looks at results. The task copies the blocks and the context's
// figures into members while they still exist. Hooks report through a global, and the error cases
// call PrintDlg directly with hand-built device names.
struct Names {
    std::string driver, device, port;
    WORD def = 0;
};

// The offsets in DEVNAMES count from the start of the block, so each name is read at p plus its
// offset and copied before the unlock. Offsets must be valid and names terminated, as nothing is
// checked here. A block that can't be locked gives empty names.
Names names_of(HGLOBAL h) {
    Names n;
    const auto* p = static_cast<const char*>(GlobalLock(h));
    if (!p) return n;
    DEVNAMES dn;
    std::memcpy(&dn, p, sizeof dn);
    n.driver = p + dn.wDriverOffset;
    n.device = p + dn.wDeviceOffset;
    n.port = p + dn.wOutputOffset;
    n.def = dn.wDefault;
    GlobalUnlock(h);
    return n;
}

// Copies the fixed part of the DEVMODE and leaves out any driver data behind it. A failed lock
// gives a zeroed record.
DEVMODE mode_of(HGLOBAL h) {
    DEVMODE dm{};
    if (const void* p = GlobalLock(h)) {
        std::memcpy(&dm, p, sizeof dm);
        GlobalUnlock(h);
    }
    return dm;
}

// Builds a DEVNAMES block byte by byte, so that tests can also make malformed ones. The caller
// frees it.
HGLOBAL names_block(const std::vector<uint8_t>& bytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

class PrintDlgTest : public DialogFixture {
  protected:
    PRINTDLG pd{};

    void SetUp() override {
        // The devices section lists the printer as driver and port under its name; the windows
        // entry makes the same printer the default. The two must agree on name, driver and port.
        WriteProfileString("devices", "Office Laser", "HPPCL,LPT1:");
        WriteProfileString("windows", "device", "Office Laser,HPPCL,LPT1:");
        pd.lStructSize = sizeof pd;
        pd.nFromPage = 1;
        pd.nToPage = 5;
        pd.nMinPage = 1;
        pd.nMaxPage = 5;
        pd.nCopies = 1;
    }
    void TearDown() override { DialogFixture::TearDown(); }
    // What the dialog handed out, read in the dialog's task (its blocks and contexts end with it).
    Names names;
    DEVMODE mode{};
    int dc_horzres = 0, dc_logpixelsy = 0;

    // Reads the handed-out blocks and context inside the task, right after PrintDlg returns.
    // Without a handle the members become empty or zero, so figures from an earlier opening can't
    // linger. They are valid after finished().
    HWND open_dialog(const char* caption) {
        return open(caption, [this] {
            BOOL r = PrintDlg(&pd);
            names = pd.hDevNames ? names_of(pd.hDevNames) : Names{};
            mode = pd.hDevMode ? mode_of(pd.hDevMode) : DEVMODE{};
            dc_horzres = pd.hDC ? GetDeviceCaps(pd.hDC, HORZRES) : 0;
            dc_logpixelsy = pd.hDC ? GetDeviceCaps(pd.hDC, LOGPIXELSY) : 0;
            return r;
        });
    }
    // The click gives the field the focus, which the typed keys follow. Selecting from 0 to 0x7FFF
    // covers the whole text, so typing replaces it: "2" over "1" gives 2, not 12.
    void type_in(HWND dlg, int id, const char* text) {
        uikit::click(desktop, uikit::control(dlg, id));
        SendDlgItemMessage(dlg, id, EM_SETSEL, 0, MAKELPARAM(0, 0x7FFF));
        uikit::type(desktop, text);
    }
};

TEST_F(PrintDlgTest, PagesAndCopiesWithAPrinterContext) {
    // PD_NOSELECTION is what disables rad2 below. PD_PAGENUMS is left out, so finding it set at
    // the end shows that the dialog wrote the range choice back.
    pd.Flags = PD_NOSELECTION | PD_RETURNDC;
    HWND dlg = open_dialog("Print");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::text(uikit::control(dlg, stc1)), "Default Printer (Office Laser on LPT1:)");
    EXPECT_FALSE(uikit::enabled(uikit::control(dlg, rad2)));
    EXPECT_EQ(uikit::checked(uikit::control(dlg, rad1)), 1u);
    EXPECT_TRUE(uikit::control(dlg, chx2)); // collate, which hooks hide
    type_in(dlg, edt1, "2");
    EXPECT_EQ(uikit::checked(uikit::control(dlg, rad3)), 1u); // typing a page chose the range
    type_in(dlg, edt2, "3");
    type_in(dlg, edt3, "3");
    uikit::press(desktop, VK_RETURN);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, TRUE);
    EXPECT_TRUE(pd.Flags & PD_PAGENUMS);
    EXPECT_EQ(pd.nFromPage, 2u);
    EXPECT_EQ(pd.nToPage, 3u);
    EXPECT_EQ(pd.nCopies, 3u);
    const Names& n = names;
    EXPECT_EQ(n.driver, "HPPCL");
    EXPECT_EQ(n.device, "Office Laser");
    EXPECT_EQ(n.port, "LPT1:");
    // The flag says the names are those of the default printer; the Print Setup test expects 0
    // here after choosing another one.
    EXPECT_EQ(n.def, DN_DEFAULTPRN);
    const DEVMODE& dm = mode;
    EXPECT_STREQ(dm.dmDeviceName, "Office Laser");
    // The number of copies comes back in the DEVMODE as well as in the record.
    EXPECT_EQ(dm.dmCopies, 3);
    EXPECT_EQ(dm.dmSize, sizeof(DEVMODE));
    EXPECT_EQ(dc_horzres, 1275);
}

TEST_F(PrintDlgTest, PagesOutsideTheRangeAreRefused) {
    struct Case {
        const char* from;
        const char* to;
        bool refused;
    };
    // The record allows pages 1 to 5. The refused pairs start below it, end above it, run
    // backwards or hold no number; 5 to 5 is a valid range of one page.
    const Case cases[] = {
        {"0", "3", true}, {"2", "9", true}, {"4", "2", true}, {"x", "2", true}, {"5", "5", false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        win::clear_interactions();
        // Set anew for each case, because the dialog writes its choices back into Flags.
        pd.Flags = PD_PAGENUMS;
        HWND dlg = open_dialog("Print");
        ASSERT_TRUE(dlg) << "case " << i;
        type_in(dlg, edt1, cases[i].from);
        type_in(dlg, edt2, cases[i].to);
        uikit::click(desktop, uikit::control(dlg, IDOK));
        auto shown = boxes();
        EXPECT_EQ(shown.size(), cases[i].refused ? 1u : 0u) << "case " << i;
        if (cases[i].refused) {
            EXPECT_NE(shown[0].find("between 1 and 5"), std::string::npos) << "case " << i;
            EXPECT_FALSE(done) << "case " << i;
            // The refused dialog is still open and has to be cancelled, or finished() would time
            // out and the next case would find the old window.
            uikit::click(desktop, uikit::control(dlg, IDCANCEL));
        }
        ASSERT_TRUE(finished()) << "case " << i;
        EXPECT_EQ(result, cases[i].refused ? FALSE : TRUE) << "case " << i;
    }
}

TEST_F(PrintDlgTest, ChoosingAnotherPrinterInPrintSetup) {
    pd.Flags = PD_PRINTSETUP | PD_RETURNIC;
    HWND dlg = open_dialog("Print Setup");
    ASSERT_TRUE(dlg);
    HWND list = uikit::control(dlg, cmb1);
    EXPECT_EQ(items(list),
              (std::vector<std::string>{"Office Laser on LPT1:", "Kestro Pro Driver on NONE:"}));
    // rad3 stands for the default printer. Choosing from the list must move the check to rad4
    // without a click on it.
    EXPECT_EQ(uikit::checked(uikit::control(dlg, rad3)), 1u);
    ASSERT_TRUE(uikit::choose(desktop, list, "Kestro Pro Driver on NONE:"));
    EXPECT_EQ(uikit::checked(uikit::control(dlg, rad4)), 1u);
    uikit::click(desktop, uikit::control(dlg, "&Landscape"));
    uikit::click(desktop, uikit::control(dlg, IDOK));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, TRUE);
    const Names& n = names;
    EXPECT_EQ(n.driver, "KSPRO");
    EXPECT_EQ(n.device, "Kestro Pro Driver");
    EXPECT_EQ(n.port, "NONE:");
    EXPECT_EQ(n.def, 0);
    EXPECT_EQ(mode.dmOrientation, DMORIENT_LANDSCAPE);
    // This is the resolution of the chosen printer, so the context was made for it and not for the
    // default one.
    EXPECT_EQ(dc_logpixelsy, 196);
}

// The Setup button of the Print dialog changes the printer the Print dialog prints on; the
// caller's device names start the dialog on their printer.
TEST_F(PrintDlgTest, SetupFromThePrintDialogAndTheCallersDeviceNames) {
    // PD_RETURNDEFAULT fills the blocks without showing a dialog. The call runs in the test's own
    // task, so the blocks stay valid and the test has to free them.
    pd.Flags = PD_RETURNDEFAULT;
    ASSERT_TRUE(PrintDlg(&pd));
    EXPECT_EQ(names_of(pd.hDevNames).device, "Office Laser");
    GlobalFree(pd.hDevNames);
    GlobalFree(pd.hDevMode);
    // Names left in the record would choose the starting printer of the next call, and these
    // handles have just been freed.
    pd.hDevNames = pd.hDevMode = 0;
    pd.Flags = 0;
    HWND dlg = open_dialog("Print");
    ASSERT_TRUE(dlg);
    uikit::click(desktop, uikit::control(dlg, "&Setup..."));
    HWND setup = uikit::window("Print Setup");
    ASSERT_TRUE(setup);
    ASSERT_TRUE(uikit::choose(desktop, uikit::control(setup, cmb1), "Kestro Pro Driver on NONE:"));
    uikit::click(desktop, uikit::control(setup, IDOK));
    EXPECT_EQ(uikit::text(uikit::control(dlg, stc1)), "Kestro Pro Driver on NONE:");
    uikit::click(desktop, uikit::control(dlg, IDOK));
    ASSERT_TRUE(finished());
    EXPECT_EQ(names.device, "Kestro Pro Driver");
    // Opened again with names of that printer: it is shown. (The blocks handed out went with
    // the dialog's task.)
    pd.hDevMode = 0;
    // Four little-endian words come first, 8 bytes in all: the three offsets and the default flag.
    // The driver starts at 8; KSPRO with its zero takes 6 bytes, so the device starts at 14; that
    // name takes 18, so the port starts at 32.
    pd.hDevNames = names_block({8,   0,   14,  0,   32,  0,   0,   0,   'K', 'S', 'P', 'R', 'O',
                                0,   'K', 'e', 's', 't', 'r', 'o', ' ', 'P', 'r', 'o', ' ', 'D',
                                'r', 'i', 'v', 'e', 'r', 0,   'N', 'O', 'N', 'E', ':', 0});
    dlg = open_dialog("Print");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::text(uikit::control(dlg, stc1)), "Kestro Pro Driver on NONE:");
    uikit::click(desktop, uikit::control(dlg, IDCANCEL));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, FALSE);
    GlobalFree(pd.hDevNames);
    pd.hDevNames = 0;
}

struct PrintHookLog {
    LPARAM init = 0;
    int setups = 0;
};
PrintHookLog g_ph;

// Keeps the lParam of WM_INITDIALOG, which should be the caller's record, and hides the collate
// box as a program's hook might.
UINT CALLBACK print_hook(HWND h, UINT msg, WPARAM, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        g_ph.init = lp;
        if (HWND collate = GetDlgItem(h, chx2)) ShowWindow(collate, SW_HIDE);
        return TRUE;
    }
    return FALSE;
}
UINT CALLBACK setup_hook(HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) ++g_ph.setups;
    return FALSE;
}

TEST_F(PrintDlgTest, HooksOfPrintAndSetup) {
    g_ph = PrintHookLog{};
    // Both hooks are enabled, but with PD_PRINTSETUP only the setup hook may run: one setup is
    // counted and g_ph.init stays 0.
    pd.Flags = PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK | PD_PRINTSETUP | PD_HIDEPRINTTOFILE;
    pd.lpfnPrintHook = print_hook;
    pd.lpfnSetupHook = setup_hook;
    HWND dlg = open_dialog("Print Setup");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(g_ph.setups, 1);
    EXPECT_EQ(g_ph.init, 0);
    uikit::click(desktop, uikit::control(dlg, IDCANCEL));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, FALSE);
    EXPECT_FALSE(pd.hDevNames); // a cancelled dialog hands out nothing

    pd.Flags &= ~PD_PRINTSETUP;
    dlg = open_dialog("Print");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(g_ph.init, reinterpret_cast<LPARAM>(&pd));
    // The two boxes are hidden for different reasons: chx2 by print_hook, chx1 by
    // PD_HIDEPRINTTOFILE.
    EXPECT_FALSE(IsWindowVisible(uikit::control(dlg, chx2)));
    EXPECT_FALSE(IsWindowVisible(uikit::control(dlg, chx1)));
    uikit::click(desktop, uikit::control(dlg, IDOK));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, TRUE);
}

TEST_F(PrintDlgTest, ErrorsOfTheRecordAndTheBlocks) {
    // DEVNAMES: offsets 8, 10, 12 of "A", "B", "C"; and ones that point outside the block or
    // at an unterminated name.
    const std::vector<uint8_t> unknown = {8, 0, 10, 0, 12, 0, 0, 0, 'A', 0, 'B', 0, 'C', 0};
    // The block has 12 bytes, so the port offset of 200 points past its end.
    const std::vector<uint8_t> outside = {8, 0, 10, 0, 200, 0, 0, 0, 'A', 0, 'B', 0};
    const std::vector<uint8_t> open_end = {8, 0, 10, 0, 12, 0, 0, 0, 'A', 0, 'B', 0, 'C', 'D'};
    struct Case {
        DWORD size;
        DWORD flags;
        const std::vector<uint8_t>* names;
        DWORD error;
    };
    // The same unknown names give two errors: PD_RETURNDEFAULT demands null handles and fails on
    // any names, while without it the names are parsed and the printer is then not found.
    const Case cases[] = {
        {20, 0, nullptr, CDERR_STRUCTSIZE},
        {sizeof(PRINTDLG), PD_ENABLEPRINTHOOK, nullptr, CDERR_NOHOOK},
        {sizeof(PRINTDLG), PD_RETURNDEFAULT, &unknown, PDERR_RETDEFFAILURE},
        {sizeof(PRINTDLG), 0, &unknown, PDERR_PRINTERNOTFOUND},
        {sizeof(PRINTDLG), 0, &outside, PDERR_PARSEFAILURE},
        {sizeof(PRINTDLG), 0, &open_end, PDERR_PARSEFAILURE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        PRINTDLG p{};
        p.lStructSize = cases[i].size;
        p.Flags = cases[i].flags;
        if (cases[i].names) p.hDevNames = names_block(*cases[i].names);
        EXPECT_EQ(PrintDlg(&p), FALSE) << "case " << i;
        EXPECT_EQ(CommDlgExtendedError(), cases[i].error) << "case " << i;
        // After a failed call the names still belong to the caller.
        if (p.hDevNames) GlobalFree(p.hDevNames);
    }
}

} // namespace
