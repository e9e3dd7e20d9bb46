// The control palette as the programs use it: a bitmap button in a canvas answered by its
// program, spin steps, texts on a brush, check boxes, meters and the dialog class.
#include "gdi.h"
#include "kestro/dlgtemplate.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "wcontrol.h"

#include <functional>
#include <vector>

namespace {

using namespace kestro;

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 160, 0), kBlue = RGB(0, 0, 255);

// Drains the queue without waiting for more. PeekMessage also hands out WM_PAINT for invalid
// windows, so pending repaints are done on return.
void settle() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Reads the screen rather than a window DC, so the window must be visible and uncovered at that
// point.
COLORREF at(HWND h, int x, int y) {
    POINT p{int16_t(x), int16_t(y)};
    ClientToScreen(h, &p);
    return uikit::pixel(p.x, p.y);
}

COLORREF centre(HWND h) {
    RECT rc;
    GetClientRect(h, &rc);
    return at(h, rc.right / 2, rc.bottom / 2);
}

// ---- a program with a control bar, as the transmit program builds its own

struct Program {
    HBITMAP up = 0, down = 0, off = 0;
    HWND main = 0, canvas = 0, button = 0;
    std::vector<WORD> states;                   // asked for by the button
    std::vector<std::pair<int, WORD>> commands; // WM_COMMAND that reached the main window
    bool done = false;
};
// Written by the program's own code and read by the test body; SetUp replaces it so no state
// passes from one test to the next.
Program g_prog;

LRESULT CALLBACK program_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case CPN_CTLNOTIFY:
        // Only bitmap requests are logged and answered. A colour request falls through to the 0
        // below, and the control keeps its brush.
        if (HIWORD(lp) == CPK_BITMAP) {
            WORD state = LOWORD(lp);
            g_prog.states.push_back(state);
            CPSETCTLBITMAP(HWND(wp), state == CPS_PRESSED    ? g_prog.down
                                     : state == CPS_DISABLED ? g_prog.off
                                                             : g_prog.up);
            if (state == CPS_FOCUSED) SetFocus(h); // the focus goes back to the main view
        }
        return 0;
    case WM_COMMAND:
        g_prog.commands.emplace_back(int(wp), HIWORD(lp));
        // An unusual value, so the test can tell that the answer itself came back through the
        // canvas.
        return 1234;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

int wctest_main(HINSTANCE inst, HINSTANCE, LPSTR, int) {
    // Taken before the palette's windows are made and given back after the message loop, so the
    // defaults are held for their whole life.
    CPREGISTERDEFAULTS();
    g_prog.up = LoadBitmap(inst, "DELETE_UP");
    g_prog.down = LoadBitmap(inst, "DELETE_FOCUSDOWN");
    g_prog.off = LoadBitmap(inst, "DELETE_DISABLED");
    WNDCLASS wc{};
    wc.lpfnWndProc = program_proc;
    wc.hInstance = inst;
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "KWcProgram";
    RegisterClass(&wc);
    g_prog.main = CreateWindow("KWcProgram", "Palette", WS_POPUP | WS_VISIBLE, 200, 150, 300, 200,
                               0, 0, inst, nullptr);
    g_prog.canvas = CreateWindow("KSCanvas", "Row Column", WS_CHILD | WS_VISIBLE | 4, 0, 0, 200, 60,
                                 g_prog.main, HMENU(2), inst, nullptr);
    // A child of the canvas, not of the main window: its requests and clicks reach program_proc
    // only if the canvas passes them on.
    g_prog.button = CreateWindow("KSButton", "", WS_CHILD | WS_VISIBLE, 4, 4, 48, 48, g_prog.canvas,
                                 HMENU(5001), inst, nullptr);
    int r = testkit::message_loop();
    // The loop ends after the main window is destroyed, and its children with it, so no button
    // still shows these bitmaps.
    for (HBITMAP b : {g_prog.up, g_prog.down, g_prog.off})
        DeleteObject(b);
    CPRELEASEDEFAULTS();
    // Set last, so that a test waiting for it knows the cleanup above has run too.
    g_prog.done = true;
    return r;
}

// Registers wctest_main as a built-in module, so that run_program can start it by name as a
// program with its own message loop.
class PaletteProgramTest : public testkit::DesktopTest {
  protected:
    void SetUp() override {
        g_prog = Program{};
        modules::Builtin b;
        b.name = "WCTEST";
        b.file = "WCTEST.EXE";
        b.win_main = wctest_main;
        modules::register_builtin(b);
    }
    void TearDown() override {
        // The desktop stops first, so the module is not unregistered under a running program.
        desktop.stop();
        modules::unregister_builtin("WCTEST");
    }
    // Feeds the centre of the window to the desktop as real mouse input, in screen coordinates,
    // instead of sending a message to the window. Running until idle lets the repaint finish
    // before a pixel is read.
    void mouse(UINT msg, HWND h) {
        RECT rc;
        GetClientRect(h, &rc);
        POINT p{int16_t(rc.right / 2), int16_t(rc.bottom / 2)};
        ClientToScreen(h, &p);
        win::mouse_input(msg, p, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0);
        desktop.run_until_idle();
    }
};

// The button asks its program (through the canvas) for the bitmap of each state and shows
// it; its click reaches the program through the canvas, as any command sent to the canvas.
TEST_F(PaletteProgramTest, BitmapButtonInACanvasShowsTheFaceItsProgramGives) {
    // As with WinExec, values below 32 are error codes.
    ASSERT_GE(desktop.run_program("WCTEST"), 32u);
    ASSERT_TRUE(g_prog.button);
    ASSERT_TRUE(g_prog.up && g_prog.down && g_prog.off);
    HWND b = g_prog.button;
    struct Step {
        const char* what;
        std::function<void()> act;
        COLORREF face;
        WORD last_state;
    } steps[] = {
        {"first paint", [] {}, kRed, CPS_UP},
        {"pressed", [&] { mouse(WM_LBUTTONDOWN, b); }, kGreen, CPS_PRESSED},
        // Focused: the program gives the up face and takes the focus back.
        {"let go", [&] { mouse(WM_LBUTTONUP, b); }, kRed, CPS_FOCUSED},
        {"disabled", [&] { EnableWindow(b, FALSE), desktop.run_until_idle(); }, kBlue,
         CPS_DISABLED},
        {"enabled", [&] { EnableWindow(b, TRUE), desktop.run_until_idle(); }, kRed, CPS_UP},
    };
    // The steps build on one another: letting go needs the press before it, and enabling needs the
    // disabled button. They cannot be reordered or run alone.
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        EXPECT_EQ(centre(b), steps[i].face) << "step " << i << ": " << steps[i].what;
        ASSERT_FALSE(g_prog.states.empty());
        EXPECT_EQ(g_prog.states.back(), steps[i].last_state) << "step " << i;
    }
    // Follows from the SetFocus in program_proc, made when the button asked for its focused face.
    EXPECT_EQ(GetFocus(), g_prog.main);
    // Press and release give exactly one click; disabling and enabling the button add no command.
    EXPECT_EQ(g_prog.commands, (std::vector<std::pair<int, WORD>>{{5001, BN_CLICKED}}));
    // Commands sent to the canvas (the drivers' notifications) reach the program, answer too.
    EXPECT_EQ(SendMessage(g_prog.canvas, WM_COMMAND, 77, MAKELPARAM(0, 9)), 1234);
    // The 9 travels in the high word of lParam, where program_proc reads the notification code.
    EXPECT_EQ(g_prog.commands.back(), std::make_pair(77, WORD(9)));
    // A bitmap set from outside the paint repaints the button, which asks again.
    size_t asked = g_prog.states.size();
    // The repaint asks the program once more, and an enabled button is answered with the up
    // bitmap. That replaces the one set here, so the centre ends red and not blue.
    CPSETCTLBITMAP(b, g_prog.off);
    desktop.run_until_idle();
    EXPECT_EQ(g_prog.states.size(), asked + 1);
    EXPECT_EQ(centre(b), kRed);
    // Posted, so that the program's own loop handles it: the default WM_CLOSE destroys the window,
    // WM_DESTROY posts the quit message, and the loop returns.
    PostMessage(g_prog.main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(desktop.run_until([] { return g_prog.done; }, 3000));
}

// ---- controls made by the test itself

struct ParentLog {
    // wParam and lParam as received: the control id, then the direction and the spin's handle.
    std::vector<std::pair<WPARAM, LPARAM>> spins;
    // The asking control, then the raw lParam, whose high word is the kind asked for.
    std::vector<std::pair<HWND, LPARAM>> asks;
    std::vector<std::pair<int, WORD>> commands;
    // While set, it is offered to each control that asks; 0 leaves the controls as they are.
    HBRUSH answer_brush = 0;
};
ParentLog g_parent;

LRESULT CALLBACK parent_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case CPN_SPIN:
        g_parent.spins.emplace_back(wp, lp);
        return 0;
    case CPN_CTLNOTIFY:
        g_parent.asks.emplace_back(HWND(wp), lp);
        // The kind asked for is not checked here; CPSETCTLBRUSH itself refuses controls that take
        // no brush, such as a button.
        if (g_parent.answer_brush) CPSETCTLBRUSH(HWND(wp), g_parent.answer_brush);
        return 0;
    case WM_COMMAND:
        g_parent.commands.emplace_back(int(wp), HIWORD(lp));
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

class PaletteTest : public testkit::DesktopTest {
  protected:
    void SetUp() override {
        g_parent = ParentLog{};
        // Each test starts with one use of the defaults held and TearDown releases one, so a test
        // that changes the count must bring it back to one.
        ASSERT_TRUE(CPREGISTERDEFAULTS());
        testkit::register_class("KWcParent", parent_proc);
        parent_ = CreateWindow("KWcParent", "", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, 0, 0, 0,
                               nullptr);
        ASSERT_TRUE(parent_);
    }
    void TearDown() override {
        DestroyWindow(parent_);
        CPRELEASEDEFAULTS();
    }
    // Makes a visible child of the given window, or of the fixture's when none is given. A failure
    // is recorded without ending the test, so the caller may go on with a null handle.
    HWND child(const char* cls, const char* text, DWORD style, int id, int x, int y, int cx, int cy,
               HWND parent = 0) {
        HWND h = CreateWindow(cls, text, style | WS_CHILD | WS_VISIBLE, x, y, cx, cy,
                              parent ? parent : parent_, HMENU(id), 0, nullptr);
        EXPECT_TRUE(h) << cls;
        return h;
    }
    // Time moves in steps of 10 with the queue drained after each. WM_TIMER messages do not pile
    // up in a queue, so one long jump could merge several ticks into one. Rates that are multiples
    // of 10, such as 450, fall exactly on a step.
    void hold(int ms) {
        for (int t = 0; t < ms; t += 10) {
            desktop.advance(10);
            settle();
        }
    }
    HWND parent_ = 0;
};

TEST_F(PaletteTest, SpinTellsItsParentEachStepAndRepeatsAtTheRateSet) {
    HWND edit = child("EDIT", "5", WS_BORDER, 107, 10, 10, 60, 20);
    HWND spin = child("KSSpin", "", 0, 108, 72, 10, 10, 20);
    SetFocus(edit);
    struct Case {
        UINT rate;
        // The spin is 20 high, so y 3 is on the upper arrow and y 17 on the lower. An away_y of -1
        // means the mouse does not move during the press.
        int y, away_y, held_ms;
        std::vector<WORD> steps; // the low words, in order
    } cases[] = {
        {0, 3, -1, 1000, {0}},         // no rate: one step per press
        {0, 17, -1, 0, {1}},           // the lower arrow steps down
        {450, 3, -1, 1000, {0, 0, 0}}, // at 450 and 900 ms
        {450, 17, 3, 1000, {1}},       // moved to the other arrow: no repeat
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Set before the press, because the spin starts its timer only when the button goes down
        // with a nonzero rate.
        SendMessage(spin, CPM_SETSPINRATE, c.rate, 0);
        g_parent.spins.clear();
        // The first step is sent during this call, before any time passes; that is the single step
        // of the first case and the first of the three in the third.
        SendMessage(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, WORD(c.y)));
        if (c.away_y >= 0) SendMessage(spin, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, c.away_y));
        hold(c.held_ms);
        SendMessage(spin, WM_LBUTTONUP, 0, MAKELPARAM(5, WORD(c.y)));
        // Longer than the largest rate, so a timer still running after the release would show up
        // as an extra step.
        hold(500);
        std::vector<WORD> got;
        for (auto& [wp, lp] : g_parent.spins) {
            got.push_back(LOWORD(lp));
            EXPECT_EQ(wp, 108u) << "case " << i;
            EXPECT_EQ(HWND(HIWORD(lp)), spin) << "case " << i;
        }
        EXPECT_EQ(got, c.steps) << "case " << i;
    }
    // Setting a rate returns the one before it, here the 450 of the last case.
    EXPECT_EQ(SendMessage(spin, CPM_SETSPINRATE, 0, 0), 450);
    EXPECT_EQ(GetFocus(), edit); // the field keeps the focus and its caret
}

TEST_F(PaletteTest, BrushesAndBitmapsGoOnlyToControlsOfTheirKind) {
    HWND canvas = child("KSCanvas", "", 0, 2, 0, 0, 300, 100);
    HWND text = child("KSStatic", "Total", 0, 500, 10, 10, 80, 20, canvas);
    HWND button = child("KSButton", "Go", 0, 5001, 100, 10, 48, 48, canvas);
    HWND spin = child("KSSpin", "", 0, 2000, 200, 10, 10, 24, canvas);
    HWND meter = child("KSMeter", "", 0, 3, 220, 10, 60, 20, canvas);
    HWND plain = child("BUTTON", "Plain", 0, 4, 10, 40, 60, 20, canvas);
    HBRUSH green = CreateSolidBrush(kGreen);
    // The bitmap serves only as a handle to be accepted or refused, so it gets no pixel data.
    HBITMAP bmp = CreateBitmap(4, 4, 1, 24, nullptr);
    struct Case {
        HWND h;
        BOOL brush, bitmap;
    } cases[] = {
        {canvas, TRUE, FALSE}, {text, TRUE, FALSE},   {button, FALSE, TRUE}, {spin, TRUE, FALSE},
        {meter, TRUE, FALSE},  {plain, FALSE, FALSE}, {0, FALSE, FALSE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(CPSETCTLBRUSH(cases[i].h, green), cases[i].brush) << "case " << i;
        EXPECT_EQ(CPSETCTLBITMAP(cases[i].h, bmp), cases[i].bitmap) << "case " << i;
        // Resets the control, so none keeps the brush or bitmap into the colour checks below.
        CPSETCTLBRUSH(cases[i].h, 0);
        CPSETCTLBITMAP(cases[i].h, 0);
    }
    // The controls in the canvas ask the program behind it for their colours before they
    // paint; the brush it gives is the one they paint with.
    g_parent.answer_brush = green;
    // A new answer has no effect until the control paints and asks, so a paint is forced.
    InvalidateRect(text, nullptr, TRUE);
    UpdateWindow(parent_);
    settle();
    // The other controls in the canvas log their requests too, so the entry is searched for
    // instead of expected at a fixed place.
    bool asked = false;
    for (auto& [h, lp] : g_parent.asks)
        asked |= h == text && HIWORD(lp) == CPK_COLOR;
    EXPECT_TRUE(asked);
    // A point near the corner, above the vertically centred text, so it reads background and not
    // ink.
    EXPECT_EQ(at(text, 1, 1), kGreen);
    // Cleared before the control's own brush; otherwise the repaint would ask again and be given
    // green.
    g_parent.answer_brush = 0;
    CPSETCTLBRUSH(text, 0);
    settle();
    EXPECT_EQ(at(text, 1, 1), GetSysColor(COLOR_BTNFACE));
    // The canvas takes its children with it, so the brush and bitmap are deleted only when no
    // control can use them.
    DestroyWindow(canvas);
    DeleteObject(green);
    DeleteObject(bmp);
}

TEST_F(PaletteTest, DefaultsCountTheirUsesAndControlsOutliveTheLast) {
    HWND text = child("KSStatic", "Left", 0, 1, 10, 10, 80, 20);
    struct Case {
        // SetUp already holds one use, so the count goes 2, 1, 0 and the last release finds
        // nothing to give back.
        BOOL (*call)();
        BOOL expected;
    } cases[] = {
        {CPREGISTERDEFAULTS, TRUE},
        {CPRELEASEDEFAULTS, TRUE},
        {CPRELEASEDEFAULTS, TRUE},
        {CPRELEASEDEFAULTS, FALSE}, // none left
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].call(), cases[i].expected) << "case " << i;
    // With the defaults released the control still paints its face, from a brush of its own
    // time, and a window of the class can still be made.
    InvalidateRect(text, nullptr, TRUE);
    settle();
    EXPECT_EQ(at(text, 1, 1), GetSysColor(COLOR_BTNFACE));
    HWND later = child("KSStatic", "Later", 0, 2, 10, 40, 80, 20);
    EXPECT_TRUE(later);
    CPREGISTERDEFAULTS(); // for TearDown
}

TEST_F(PaletteTest, TextAlignmentAndMeterFill) {
    HWND left = child("KSStatic", "WWWW", SS_LEFT, 1, 10, 10, 120, 20);
    HWND right = child("KSStatic", "WWWW", SS_RIGHT, 2, 10, 40, 120, 20);
    HWND meter = child("KSMeter", "", 0, 3, 10, 70, 200, 20);
    // A range whose ends are equal is refused. The low word is the lower end and the high word the
    // upper.
    EXPECT_FALSE(SendMessage(meter, CPM_SETMETERRANGE, 0, MAKELPARAM(10, 10)));
    EXPECT_TRUE(SendMessage(meter, CPM_SETMETERRANGE, 0, MAKELPARAM(0, 40)));
    struct Case {
        // Positions are clamped to the range 0 to 40: -5 gives 0 and 99 gives 40. The final 10
        // leaves the meter a quarter full for the pixel checks below.
        int pos, expected_pos;
    } cases[] = {{10, 10}, {-5, 0}, {99, 40}, {10, 10}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SendMessage(meter, CPM_SETMETERPOS, WPARAM(cases[i].pos), 0);
        EXPECT_EQ(SendMessage(meter, CPM_GETMETERPOS, 0, 0), cases[i].expected_pos) << "case " << i;
    }
    UpdateWindow(parent_);
    settle();
    // A quarter done: filled to x 50 of 200.
    EXPECT_EQ(at(meter, 20, 3), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(at(meter, 120, 3), GetSysColor(COLOR_BTNFACE));
    // Ink near the left edge of the left text and not of the right one, and the other way.
    auto ink = [](HWND h, int x0, int x1) {
        // Rows 2 to 17 of the 20 keep clear of the top and bottom edges; the first pixel that is
        // not the face colour counts as ink.
        for (int x = x0; x < x1; ++x)
            for (int y = 2; y < 18; ++y)
                if (at(h, x, y) != GetSysColor(COLOR_BTNFACE)) return true;
        return false;
    };
    // This relies on the four letters being narrower than 100 of the 120 pixels, so each text
    // leaves the strip at its far end bare.
    EXPECT_TRUE(ink(left, 0, 20));
    EXPECT_FALSE(ink(left, 100, 120));
    EXPECT_FALSE(ink(right, 0, 20));
    EXPECT_TRUE(ink(right, 100, 120));
}

TEST_F(PaletteTest, CheckBoxesAndRadioButtonsWorkAsTheAutomaticOnes) {
    // WS_GROUP here and on the first radio button puts the check box in a group of its own, so
    // choosing a radio button cannot change it. The second radio button has no WS_GROUP and so
    // belongs with the first.
    HWND check = child("KSCheckBox", "Log", WS_GROUP, 1, 10, 10, 100, 20);
    HWND r1 = child("KSRadioButton", "Fast", WS_GROUP, 2, 10, 40, 100, 20);
    HWND r2 = child("KSRadioButton", "Slow", 0, 3, 10, 70, 100, 20);
    auto click = [](HWND h) {
        SendMessage(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessage(h, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    };
    // The expected state of all three controls after each click, carried on from the row before.
    // The check box toggles on and off, while a second click on the chosen radio button leaves it
    // chosen.
    struct Case {
        HWND clicked;
        UINT check, r1, r2;
    } cases[] = {
        {check, 1, 0, 0}, {check, 0, 0, 0}, {r1, 0, 1, 0}, {r2, 0, 0, 1}, {r2, 0, 0, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        click(cases[i].clicked);
        EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), LRESULT(cases[i].check)) << "case " << i;
        EXPECT_EQ(SendMessage(r1, BM_GETCHECK, 0, 0), LRESULT(cases[i].r1)) << "case " << i;
        EXPECT_EQ(SendMessage(r2, BM_GETCHECK, 0, 0), LRESULT(cases[i].r2)) << "case " << i;
    }
    // Each click is reported once, even the last one, which changes no state.
    EXPECT_EQ(g_parent.commands.size(), std::size(cases));
    // The test passed no button type, so these type bits were set by the palette's classes
    // themselves.
    EXPECT_EQ(GetWindowLong(check, GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(GetWindowLong(r1, GWL_STYLE) & BS_TYPEMASK, BS_AUTORADIOBUTTON);
}

// A dialog of the palette's class with a spin: the dialog manager drives it, and the spin's
// steps reach the dialog procedure.
struct DialogLog {
    std::vector<WORD> spins;
    int ended = 0;
};
DialogLog g_dlg;

BOOL CALLBACK days_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        // TRUE lets the dialog manager place the focus itself, on the first tab stop.
        return TRUE;
    case CPN_SPIN:
        g_dlg.spins.push_back(LOWORD(lp));
        return TRUE;
    case WM_COMMAND:
        // The whole of wParam is the control id here; the notification code travels in lParam, as
        // in the other window procedures.
        if (wp == IDOK) g_dlg.ended = IDOK, EndDialog(h, IDOK);
        return TRUE;
    default:
        return FALSE;
    }
}

TEST_F(PaletteTest, DialogOfThePaletteClassHostsASpin) {
    g_dlg = DialogLog{};
    dlg::DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE | DS_MODALFRAME;
    t.cls = "KSDialog";
    t.x = t.y = 10;
    t.cx = 120;
    t.cy = 60;
    // Makes one item of the row; y and height are the same for each, and all measures are in
    // dialog units.
    auto item = [](const char* cls, WORD id, DWORD style, int16_t x, int16_t cx) {
        dlg::ItemTemplate it;
        it.cls = cls;
        it.id = id;
        it.style = style | WS_CHILD | WS_VISIBLE;
        it.x = x;
        it.y = 8;
        it.cx = cx;
        it.cy = 12;
        return it;
    };
    // List order is also tab order. The edit field is the first tab stop, and the spin has no
    // WS_TABSTOP, so tabbing passes it by.
    t.items = {item("EDIT", 107, WS_BORDER | WS_TABSTOP, 8, 30), item("KSSpin", 108, 0, 40, 6),
               item("BUTTON", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 40)};
    std::vector<uint8_t> bytes = dlg::build_template(t);
    HWND d = CreateDialogIndirect(0, bytes.data(), parent_, days_proc);
    ASSERT_TRUE(d);
    char cls[16] = {};
    GetClassName(d, cls, sizeof cls);
    EXPECT_STREQ(cls, "KSDialog");
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 107));
    HWND spin = GetDlgItem(d, 108);
    RECT rc;
    GetClientRect(spin, &rc);
    // The template's dialog units become pixels only at creation, so the two points are taken from
    // the real client area: one just below its top and one just above its bottom.
    for (int y : {1, rc.bottom - 2}) {
        SendMessage(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, WORD(y)));
        SendMessage(spin, WM_LBUTTONUP, 0, MAKELPARAM(2, WORD(y)));
    }
    EXPECT_EQ(g_dlg.spins, (std::vector<WORD>{0, 1}));
    UpdateWindow(d);
    settle();
    EXPECT_EQ(at(d, 2, 2), GetSysColor(COLOR_BTNFACE));
    // IsDialogMessage turns Return in the edit field into a WM_COMMAND with the default button's
    // id, which days_proc records as IDOK.
    MSG m{GetFocus(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(IsDialogMessage(d, &m));
    EXPECT_EQ(g_dlg.ended, IDOK);
    // EndDialog does not destroy a dialog made with CreateDialogIndirect, so the test has to do
    // it.
    DestroyWindow(d);
}

TEST_F(PaletteTest, ContainersPassTheirChildrensCommandsOn) {
    for (const char* cls : {"KSCanvas", "KSToolBar"}) {
        // The log and the container are made afresh for each class, so the click seen must have
        // passed through the one under test.
        g_parent.commands.clear();
        HWND box = child(cls, "", 0, 2, 0, 0, 300, 60);
        // An ordinary button, so its WM_COMMAND goes to the box; it shows in the parent's log only
        // if the box sends it on.
        HWND b = child("BUTTON", "Go", BS_PUSHBUTTON, 5005, 4, 4, 60, 24, box);
        SendMessage(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        SendMessage(b, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        EXPECT_EQ(g_parent.commands, (std::vector<std::pair<int, WORD>>{{5005, BN_CLICKED}}))
            << cls;
        DestroyWindow(box);
    }
}

// The suite refers to the palette as the module WCONTROL and to its calls by name.
TEST_F(PaletteTest, ModuleExportsItsCallsByName) {
    HINSTANCE lib = LoadLibrary("WCONTROL.DLL");
    // As in 16-bit Windows, a handle below 32 is an error code.
    ASSERT_GE(lib, HINSTANCE(32));
    struct Case {
        const char* name;
        FARPROC expected;
    } cases[] = {
        {"CPREGISTERDEFAULTS", reinterpret_cast<FARPROC>(&CPREGISTERDEFAULTS)},
        {"CPRELEASEDEFAULTS", reinterpret_cast<FARPROC>(&CPRELEASEDEFAULTS)},
        {"CPSETCTLBRUSH", reinterpret_cast<FARPROC>(&CPSETCTLBRUSH)},
        {"cpsetctlbitmap", reinterpret_cast<FARPROC>(&CPSETCTLBITMAP)},
    };
    // The last name is in lower case, so the loop also checks that the lookup ignores case.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GetProcAddress(lib, cases[i].name), cases[i].expected) << "case " << i;
    // Balances the LoadLibrary above.
    FreeLibrary(lib);
}

} // namespace
