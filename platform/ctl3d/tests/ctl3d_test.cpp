// The 3-D look: registration, the automatic look of a task's dialogs, the colour answer, and
// the edges on the screen.
#include "ctl3d.h"
#include "gdi.h"
#include "kestro/dlgtemplate.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "kernel.h"

#include <cstring>

namespace {

using namespace kestro;

// Checks the 3-D look from its registration counts down to the pixels on the screen. The first
// group of tests makes modeless dialogs from one template in its own task and reads their marks,
// the colour answer and their edges. The second runs a small program with a modal dialog, which
// registers itself and reports through a global while the test types and clicks. Registrations
// outlive a test, so the first fixture's TearDown removes those of the two instances defined here.
const HINSTANCE kApp = HINSTANCE(0x2345), kOther = HINSTANCE(0x2347);

// Adds WS_VISIBLE and WS_CHILD to the style, so callers pass only what is special to the control.
dlg::ItemTemplate item(const char* cls, const char* text, WORD id, DWORD style, int16_t x,
                       int16_t y, int16_t cx, int16_t cy) {
    dlg::ItemTemplate it;
    it.cls = cls;
    it.text.name = text;
    it.id = id;
    it.style = style | WS_VISIBLE | WS_CHILD;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    return it;
}

// These ids stay clear of IDOK and IDCANCEL, which are 1 and 2 and are used in the same dialogs.
enum : WORD { kEdit = 10, kList = 11, kCheck = 12, kCombo = 13, kGroup = 14 };

// Creates the dialog in the test's own task, with no instance and no dialog procedure. The
// automatic look goes by task, so it still applies. The caller destroys the window.
HWND make_dialog() {
    dlg::DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE | DS_MODALFRAME;
    t.x = 20;
    t.y = 20;
    t.cx = 200;
    t.cy = 120;
    t.items = {
        item("EDIT", "text", kEdit, WS_BORDER | WS_TABSTOP, 8, 8, 80, 14),
        item("LISTBOX", "", kList, WS_BORDER | LBS_NOINTEGRALHEIGHT, 8, 30, 80, 40),
        item("BUTTON", "Check", kCheck, BS_AUTOCHECKBOX, 100, 30, 60, 12),
        item("COMBOBOX", "", kCombo, CBS_DROPDOWNLIST, 100, 50, 60, 50),
        item("BUTTON", "Group", kGroup, BS_GROUPBOX, 8, 74, 80, 40),
        item("BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 8, 40, 14),
        item("BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 150, 8, 40, 14),
    };
    std::vector<uint8_t> bytes = dlg::build_template(t);
    return CreateDialogIndirect(0, bytes.data(), 0, nullptr);
}

class Ctl3dTest : public testkit::DesktopTest {
  protected:
    void TearDown() override {
        // Unregisters until the call returns FALSE, whatever count a test left; the last success
        // also drops the automatic entries.
        while (Ctl3dUnregister(kApp)) {
        }
        while (Ctl3dUnregister(kOther)) {
        }
    }
    // Dispatches what is waiting in the test's own queue, since no message loop runs here.
    // PM_NOYIELD keeps other tasks from running meanwhile.
    static void settle() {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
            DispatchMessage(&m);
    }
    // Takes client coordinates and reads the pixel from the screen, so the window must be painted
    // and uncovered.
    static COLORREF at(HWND h, int x, int y) {
        POINT p{int16_t(x), int16_t(y)};
        ClientToScreen(h, &p);
        return uikit::pixel(p.x, p.y);
    }
};

TEST_F(Ctl3dTest, RegistrationCountsPerInstanceAndAutomaticLookNeedsIt) {
    // The rows are one script and their order matters: two registrations bring the count to 2, the
    // first unregister leaves 1, the second removes the instance, and the third finds nothing.
    struct Case {
        const char* what;
        BOOL (*call)(HINSTANCE);
        HINSTANCE inst;
        BOOL expected;
    } cases[] = {
        {"null instance", Ctl3dRegister, 0, FALSE},
        {"automatic before registering", Ctl3dAutoSubclass, kApp, FALSE},
        {"unregister unknown", Ctl3dUnregister, kApp, FALSE},
        {"register", Ctl3dRegister, kApp, TRUE},
        {"register twice", Ctl3dRegister, kApp, TRUE},
        {"automatic", Ctl3dAutoSubclass, kApp, TRUE},
        {"automatic for another", Ctl3dAutoSubclass, kOther, FALSE},
        {"first unregister", Ctl3dUnregister, kApp, TRUE},
        {"second unregister", Ctl3dUnregister, kApp, TRUE},
        {"third unregister", Ctl3dUnregister, kApp, FALSE},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].call(cases[i].inst), cases[i].expected)
            << "case " << i << ": " << cases[i].what;
}

TEST_F(Ctl3dTest, DialogsOfAnAutomaticTaskGetTheLookUntilItUnregisters) {
    // Made before any registration, so it must stay without the look.
    HWND plain = make_dialog();
    ASSERT_TRUE(plain);
    EXPECT_FALSE(look::is_3d(GetDlgItem(plain, kEdit)));
    ASSERT_TRUE(Ctl3dRegister(kApp));
    ASSERT_TRUE(Ctl3dAutoSubclass(kApp));
    HWND d = make_dialog();
    ASSERT_TRUE(d);
    EXPECT_TRUE(look::is_3d(d));
    for (int id : {int(kEdit), int(kList), int(kCheck), int(kCombo), IDOK, IDCANCEL})
        EXPECT_TRUE(look::is_3d(GetDlgItem(d, id))) << "control " << id;
    EXPECT_TRUE(look::is_3d(GetDlgItem(GetDlgItem(d, kCombo), 1000))); // the combo's list
    ASSERT_TRUE(Ctl3dUnregister(kApp));
    // Made by the same task as the marked dialog; it stays plain because the unregistration
    // removed the task's entry.
    HWND after = make_dialog();
    EXPECT_FALSE(look::is_3d(GetDlgItem(after, kEdit)));
    // By hand: only the kinds asked for, or one control.
    EXPECT_TRUE(Ctl3dSubclassDlg(after, CTL3D_EDITS | CTL3D_BUTTONS));
    EXPECT_TRUE(look::is_3d(GetDlgItem(after, kEdit)));
    EXPECT_TRUE(look::is_3d(GetDlgItem(after, IDOK)));
    // CTL3D_LISTBOXES was not in the mask, so the list waits for the call on a single control
    // below.
    EXPECT_FALSE(look::is_3d(GetDlgItem(after, kList)));
    EXPECT_TRUE(Ctl3dSubclassCtl(GetDlgItem(after, kList)));
    EXPECT_TRUE(look::is_3d(GetDlgItem(after, kList)));
    EXPECT_FALSE(Ctl3dSubclassCtl(0));
    EXPECT_FALSE(Ctl3dSubclassDlg(0, CTL3D_ALL));
    for (HWND h : {plain, d, after})
        DestroyWindow(h);
}

TEST_F(Ctl3dTest, CtlColorGivesTheFaceToDialogsButtonsAndStaticsOnly) {
    HDC dc = CreateCompatibleDC(0);
    struct Case {
        UINT wm;
        WORD type;
        bool face;
    } cases[] = {
        {WM_CTLCOLOR, CTLCOLOR_DLG, true},        {WM_CTLCOLOR, CTLCOLOR_BTN, true},
        {WM_CTLCOLOR, CTLCOLOR_STATIC, true},     {WM_CTLCOLOR, CTLCOLOR_MSGBOX, true},
        {WM_CTLCOLOR, CTLCOLOR_EDIT, false},      {WM_CTLCOLOR, CTLCOLOR_LISTBOX, false},
        {WM_CTLCOLOR, CTLCOLOR_SCROLLBAR, false}, {WM_PAINT, CTLCOLOR_DLG, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A colour the look doesn't use. If it is still there after a refused message, the call
        // left the device context alone.
        SetBkColor(dc, RGB(1, 2, 3));
        HBRUSH b = Ctl3dCtlColorEx(cases[i].wm, WPARAM(dc), MAKELPARAM(0, cases[i].type));
        EXPECT_EQ(b != 0, cases[i].face) << "case " << i;
        EXPECT_EQ(GetBkColor(dc), cases[i].face ? GetSysColor(COLOR_BTNFACE) : RGB(1, 2, 3))
            << "case " << i;
        if (b) {
            LOGBRUSH lb{};
            // Reads the colour out of the brush itself, as a non-null handle alone would not show
            // which colour it paints.
            ASSERT_TRUE(GetObject(b, sizeof lb, &lb));
            EXPECT_EQ(COLORREF(lb.lbColor), GetSysColor(COLOR_BTNFACE)) << "case " << i;
        }
    }
    // The brush follows a change of the system colours.
    COLORREF old = GetSysColor(COLOR_BTNFACE);
    int16_t which = COLOR_BTNFACE;
    COLORREF teal = RGB(0, 128, 128);
    // Changes the colour for the whole desktop. The cached brush still has the old one until
    // Ctl3dColorChange makes it anew.
    SetSysColors(1, &which, &teal);
    EXPECT_TRUE(Ctl3dColorChange());
    LOGBRUSH lb{};
    GetObject(Ctl3dCtlColorEx(WM_CTLCOLOR, WPARAM(dc), MAKELPARAM(0, CTLCOLOR_DLG)), sizeof lb,
              &lb);
    EXPECT_EQ(COLORREF(lb.lbColor), teal);
    // Puts the old colour back and rebuilds the brush, as both outlast this test.
    SetSysColors(1, &which, &old);
    Ctl3dColorChange();
    DeleteDC(dc);
}

// On the screen: sunken edits and lists, raised buttons, a grey face; the same dialog without
// the look keeps its flat black frames.
TEST_F(Ctl3dTest, ScreenShowsTheEdgesOfA3dDialog) {
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT),
                   frame = GetSysColor(COLOR_WINDOWFRAME), face = GetSysColor(COLOR_BTNFACE),
                   black = RGB(0, 0, 0);
    // The same dialog is checked without and with the look against one table, which holds an
    // expected colour for each.
    for (bool three_d : {false, true}) {
        HWND d = make_dialog();
        ASSERT_TRUE(d);
        // Marking comes before UpdateWindow and settle, so the pixels read below are painted with
        // the look.
        if (three_d) Ctl3dSubclassDlg(d, CTL3D_ALL);
        UpdateWindow(d);
        settle();
        HWND edit = GetDlgItem(d, kEdit), list = GetDlgItem(d, kList),
             cancel = GetDlgItem(d, IDCANCEL);
        HWND group = GetDlgItem(d, kGroup);
        RECT er, lr, br, gr;
        // The right and bottom of a RECT lie just outside the area, so right - 1 is the outermost
        // pixel and right - 2 the ring inside it.
        GetClientRect(group, &gr);
        GetClientRect(edit, &er);
        GetClientRect(list, &lr);
        GetClientRect(cancel, &br);
        // Sunken controls are dark at the top left and light at the bottom right: the edit has the
        // shadow colour at (0, 0) and the highlight at its last pixel. The button is the reverse
        // inside its black frame, with the highlight at (1, 1) and the shadow at the opposite
        // corner.
        struct Case {
            const char* what;
            HWND h;
            int x, y;
            COLORREF flat, raised3d;
        } cases[] = {
            {"edit outer top-left", edit, 0, 0, black, shadow},
            {"edit inner top-left", edit, 1, 1, GetSysColor(COLOR_WINDOW), frame},
            {"edit outer bottom-right", edit, er.right - 1, er.bottom - 1, black, light},
            {"edit inner bottom-right", edit, er.right - 2, er.bottom - 2,
             GetSysColor(COLOR_WINDOW), face},
            {"list outer top-left", list, 0, 0, GetSysColor(COLOR_WINDOW), shadow},
            {"list outer bottom-right", list, lr.right - 1, lr.bottom - 1,
             GetSysColor(COLOR_WINDOW), light},
            {"button frame", cancel, 0, 0, black, black},
            {"button highlight", cancel, 1, 1, face, light},
            {"button shadow", cancel, br.right - 2, br.bottom - 2, face, shadow},
            {"group box line", group, 0, gr.bottom / 2, shadow, shadow},
            {"group box etch", group, 1, gr.bottom / 2, face, light},
            {"dialog face", d, 2, 2, face, face},
        };
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            EXPECT_EQ(at(c.h, c.x, c.y), three_d ? c.raised3d : c.flat)
                << (three_d ? "3-D " : "flat ") << "case " << i << ": " << c.what;
        }
        // Pressed, a 3-D button is sunken.
        if (three_d) {
            // BM_SETSTATE shows the button pressed without a click, so no command is sent. The
            // pixel at (1, 1) turns from highlight to shadow.
            SendMessage(cancel, BM_SETSTATE, TRUE, 0);
            UpdateWindow(cancel);
            EXPECT_EQ(at(cancel, 1, 1), shadow);
            SendMessage(cancel, BM_SETSTATE, FALSE, 0);
        }
        // The next round puts its dialog in the same place, so this one must be gone before pixels
        // are read there.
        DestroyWindow(d);
    }
}

// A program that registers for the automatic look, as the suite's programs do at start, and
// whose modal dialog a user fills in.
struct Outcome {
    // Means that the dialog has not ended yet. It can't be mistaken for IDOK, IDCANCEL or the -1
    // of a dialog that failed to open, so the test can wait for it to change.
    int result = -100;
    std::string name;
    UINT checked = 0;
    bool edit_3d = false;
};
// Written by the program's task and read by the test, which has no other link to options_proc.
Outcome g_out;

BOOL CALLBACK options_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        // Read at the first chance the program has, to show that the controls are marked before
        // WM_INITDIALOG arrives.
        g_out.edit_3d = look::is_3d(GetDlgItem(h, kEdit));
        return TRUE;
    case WM_CTLCOLOR:
        // For WM_CTLCOLOR a dialog procedure returns the brush itself. The 0 given for edits and
        // lists leaves them to the default colours.
        return BOOL(Ctl3dCtlColorEx(msg, wp, lp));
    case WM_COMMAND:
        if (wp == IDOK || wp == IDCANCEL) {
            char buf[32] = {};
            // The controls are read before EndDialog, while their contents are certain to be
            // there.
            GetDlgItemText(h, kEdit, buf, sizeof buf);
            g_out.name = buf;
            g_out.checked = IsDlgButtonChecked(h, kCheck);
            EndDialog(h, int(wp));
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// The program's entry point: it registers its own instance, turns on the automatic look for its
// task, runs the modal dialog and unregisters.
int options_main(HINSTANCE inst, HINSTANCE, LPSTR, int) {
    Ctl3dRegister(inst);
    Ctl3dAutoSubclass(inst);
    dlg::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME;
    t.caption = "Options";
    t.x = t.y = 30;
    t.cx = 160;
    t.cy = 60;
    t.items = {
        item("EDIT", "", kEdit, WS_BORDER | WS_TABSTOP, 8, 8, 80, 14),
        item("BUTTON", "&Log", kCheck, BS_AUTOCHECKBOX | WS_TABSTOP, 8, 28, 60, 12),
        item("BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 100, 8, 40, 14),
    };
    std::vector<uint8_t> bytes = dlg::build_template(t);
    // DialogBoxIndirect takes a memory handle where CreateDialogIndirect takes a pointer, so the
    // template is copied into a global block. It is freed after the dialog has ended.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
    GlobalUnlock(mem);
    g_out.result = DialogBoxIndirect(inst, mem, 0, options_proc);
    GlobalFree(mem);
    Ctl3dUnregister(inst);
    return 0;
}

class Ctl3dProgramTest : public testkit::DesktopTest {
  protected:
    void SetUp() override {
        g_out = Outcome{};
        modules::Builtin b;
        b.name = "OPTS3D";
        b.file = "OPTS3D.EXE";
        b.win_main = options_main;
        // Makes options_main known as a program, so that run_program can start it by name.
        modules::register_builtin(b);
    }
    void TearDown() override {
        // The desktop stops first, so that no task is still running the program when its module is
        // withdrawn.
        desktop.stop();
        modules::unregister_builtin("OPTS3D");
    }
};

TEST_F(Ctl3dProgramTest, ModalDialogOfARegisteredProgramIsDrawnIn3dAndWorks) {
    // Values below 32 are error codes, as with WinExec.
    ASSERT_GE(desktop.run_program("OPTS3D"), 32u);
    HWND d = uikit::window("Options");
    ASSERT_TRUE(d);
    EXPECT_TRUE(g_out.edit_3d); // before WM_INITDIALOG already
    HWND edit = uikit::control(d, kEdit);
    // The edit is the first tab stop and gets the focus by default; the text typed next depends on
    // that.
    ASSERT_EQ(GetFocus(), edit);
    uikit::type(desktop, "Fax");
    uikit::click(desktop, uikit::control(d, "&Log"));
    // Lets the program's task handle the input and repaint before pixels are read.
    desktop.run_until_idle();
    auto at_edit = [edit](int x, int y) {
        POINT p{int16_t(x), int16_t(y)};
        ClientToScreen(edit, &p);
        return uikit::pixel(p.x, p.y);
    };
    RECT er;
    GetClientRect(edit, &er);
    EXPECT_EQ(at_edit(0, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(at_edit(er.right - 1, er.bottom - 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    // Return presses the default button, OK, so options_proc gets IDOK.
    uikit::press(desktop, VK_RETURN);
    ASSERT_TRUE(desktop.run_until([] { return g_out.result != -100; }, 3000));
    EXPECT_EQ(g_out.result, IDOK);
    EXPECT_EQ(g_out.name, "Fax");
    EXPECT_EQ(g_out.checked, 1u);
}

TEST_F(Ctl3dTest, ModuleExportsItsCallsByName) {
    HINSTANCE lib = LoadLibrary("CTL3D.DLL");
    // LoadLibrary reports failure by a value below 32, not only by null.
    ASSERT_GE(lib, HINSTANCE(32));
    // The module must hand out the very functions linked into this test, so that both ways of
    // calling share one state.
    EXPECT_EQ(GetProcAddress(lib, "Ctl3dRegister"), reinterpret_cast<FARPROC>(&Ctl3dRegister));
    EXPECT_EQ(GetProcAddress(lib, "Ctl3dCtlColorEx"), reinterpret_cast<FARPROC>(&Ctl3dCtlColorEx));
    FreeLibrary(lib);
}

} // namespace
