// The suite's hooks give the common dialogs the 3-D look: CTL3D subclasses every control on
// WM_INITDIALOG and answers WM_CTLCOLOR. The dialogs keep working through the subclassed controls.
#include "ctl3d.h"
#include "fixture.h"

#include <cstring>

namespace {

using namespace cdtest;

// One hook function goes into both the Open and the Print dialog, and the tests check that each
// can still be driven to a result through controls CTL3D has taken over. The hook counts colour
// requests in a global, which the Open test clears before it starts the dialog. Each test opens a
// dialog, works its controls by id, waits for the call to end and then reads the caller's record.
HINSTANCE g_inst = 0x55; // any instance the hook registers with
int g_colours = 0;

UINT CALLBACK open_hook(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        Ctl3dRegister(g_inst);
        Ctl3dSubclassDlg(h, CTL3D_ALL);
        // Both tests share this hook, so a dialog that has no chx2 is passed over.
        if (HWND collate = GetDlgItem(h, chx2)) ShowWindow(collate, SW_HIDE);
        return TRUE;
    case WM_CTLCOLOR:
        ++g_colours;
        return UINT(Ctl3dCtlColorEx(msg, wp, lp));
    case WM_DESTROY:
        Ctl3dUnregister(g_inst);
        return FALSE;
    default:
        return FALSE;
    }
}

class Ctl3dHookTest : public DialogFixture {};

TEST_F(Ctl3dHookTest, OpenDialogWithTheLookStillNavigatesAndAnswers) {
    file("DOCS/SUB/D.TXT");
    char path[80] = {};
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "Text Files(*.txt)\0*.txt\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrInitialDir = "C:\\DOCS";
    ofn.lpstrTitle = "Open Message File";
    ofn.Flags = OFN_ENABLEHOOK | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    ofn.lpfnHook = open_hook;
    g_colours = 0;
    HWND dlg = open("Open Message File", [&] { return GetOpenFileName(&ofn); });
    ASSERT_TRUE(dlg);
    // Paints at once rather than when the message queue runs dry, so the controls have asked for
    // their colours before the count is read.
    UpdateWindow(dlg);
    EXPECT_GT(g_colours, 0);
    ASSERT_TRUE(uikit::choose(desktop, uikit::control(dlg, lst2), "sub"));
    uikit::press(desktop, VK_RETURN);
    ASSERT_TRUE(uikit::choose(desktop, uikit::control(dlg, lst1), "d.txt"));
    uikit::press(desktop, VK_RETURN);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, TRUE);
    EXPECT_STREQ(path, "c:\\docs\\sub\\d.txt");
}

TEST_F(Ctl3dHookTest, PrintDialogWithTheLookHidesCollate) {
    PRINTDLG pd{};
    pd.lStructSize = kPrintDlg16Size;
    pd.Flags = PD_NOSELECTION | PD_ENABLEPRINTHOOK | PD_HIDEPRINTTOFILE;
    pd.lpfnPrintHook = open_hook;
    pd.nFromPage = pd.nMinPage = 1;
    pd.nToPage = pd.nMaxPage = 3;
    pd.nCopies = 1;
    HWND dlg = open("Print", [&] { return PrintDlg(&pd); });
    ASSERT_TRUE(dlg);
    EXPECT_FALSE(IsWindowVisible(uikit::control(dlg, chx2)));
    uikit::click(desktop, uikit::control(dlg, edt3));
    // Selects the whole number so that the typed 2 replaces the 1 set above; without it the field
    // could read 12 or 21.
    SendDlgItemMessage(dlg, edt3, EM_SETSEL, 0, MAKELPARAM(0, 0x7FFF));
    uikit::type(desktop, "2");
    uikit::click(desktop, uikit::control(dlg, IDOK));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(pd.nCopies, 2u);
}

} // namespace
