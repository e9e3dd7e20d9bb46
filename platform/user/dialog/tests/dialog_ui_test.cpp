// A dialog of a program's resources driven as a user would: headless with the UI test kit, and
// on the SDL desktop under Xvfb with real mouse and keyboard events.
#include "dialog_ids.h"
#include "display.h"
#include "kernel.h"
#include "kestro/dlgtemplate.h"
#include "kestro/gdisurface.h"
#include "kestro/uikit.h"
#include "xvfb.h"

#include <SDL.h>

#include <cstring>

namespace {

using namespace kestro;
using testkit::DesktopTest;

// One run's record: setup_proc fills in the control values and dlgtest_main the rest. The result
// starts at -100, which is neither IDOK, IDCANCEL nor the -1 of a failed DialogBox, so finished()
// can tell that the dialog is still open.
struct Outcome {
    int result = -100;
    std::string name, listed;
    UINT log = 0, fast = 0;
    HWND owner = 0, active_after = 0;
};
Outcome g_out;
// Read once, by dlgtest_main, so a test sets it before run_program. It is not part of Outcome, so
// TearDown clears it separately.
bool g_with_owner = false; // the dialog has a main window of the program as its owner

LRESULT CALLBACK custom_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(h, msg, wp, lp);
}

// TRUE for WM_INITDIALOG lets the dialog manager set the focus to the first tab stop, which the
// tests rely on when they type without clicking first. FALSE leaves a message to the default
// handling.
BOOL CALLBACK setup_proc(HWND h, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        // Tests pick entries by text, so they hold whether or not the list sorts its items.
        for (const char* s : {"Gamma", "Alpha", "Beta"})
            SendDlgItemMessage(h, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        CheckRadioButton(h, IDC_FAST, IDC_SLOW, IDC_FAST);
        return TRUE;
    case WM_COMMAND:
        // Cancel records the controls just as OK does, so a test that cancels can still check what
        // was entered. The reading comes before EndDialog because the controls are gone once
        // DialogBox returns.
        if (wp == IDOK || wp == IDCANCEL) {
            char buf[64];
            GetDlgItemText(h, IDC_NAME, buf, sizeof buf);
            g_out.name = buf;
            g_out.listed = uikit::selected_text(GetDlgItem(h, IDC_LIST));
            g_out.log = IsDlgButtonChecked(h, IDC_LOG);
            g_out.fast = IsDlgButtonChecked(h, IDC_FAST);
            EndDialog(h, int(wp));
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// The handles expected to be 0 start at 1, so a 0 in a test proves that the load ran and failed,
// not that it was never tried.
HBITMAP g_bitmap, g_no_bitmap = 1;
HICON g_icon, g_no_icon = 1;
HCURSOR g_cursor;

// Runs as the program's main function. Everything before DialogBox is done by the time the dialog
// shows; DialogBox then blocks in its own message loop until setup_proc calls EndDialog, and only
// then does g_out.result change.
int dlgtest_main(HINSTANCE inst, HINSTANCE, LPSTR, int) {
    g_bitmap = LoadBitmap(inst, MAKEINTRESOURCE(IDB_DOT));
    g_no_bitmap = LoadBitmap(inst, "NOSUCHBITMAP");
    g_icon = LoadIcon(inst, MAKEINTRESOURCE(IDI_SQUARE));
    // The id belongs to a bitmap, so the lookup has to fail: a resource is found by its type as
    // well as its id.
    g_no_icon = LoadIcon(inst, MAKEINTRESOURCE(IDB_DOT));
    g_cursor = LoadCursor(inst, MAKEINTRESOURCE(IDC_SQUARE));
    WNDCLASS wc{};
    wc.lpfnWndProc = custom_proc;
    wc.hInstance = inst;
    // The template names this class for one of its controls, so it must be registered before
    // DialogBox creates them.
    wc.lpszClassName = "KTestCustom";
    RegisterClass(&wc);
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "KOwnerTest";
    RegisterClass(&wc);
    if (g_with_owner)
        g_out.owner = CreateWindow("KOwnerTest", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                                   500, 400, 0, 0, inst, nullptr);
    g_out.result = DialogBox(inst, MAKEINTRESOURCE(IDD_SETUP), g_out.owner, setup_proc);
    // Taken while the owner still exists, so it shows where the end of the dialog left the
    // activation. The handle value stays in g_out.owner after DestroyWindow for the test to
    // compare.
    g_out.active_after = GetActiveWindow();
    if (g_out.owner) DestroyWindow(g_out.owner);
    return 0;
}

class DialogUiTest : public DesktopTest {
  protected:
    void SetUp() override {
        g_out = Outcome{};
        modules::Builtin b;
        b.name = "DLGTEST";
        b.file = "DLGTEST.EXE";
        b.win_main = dlgtest_main;
        modules::register_builtin(b);
    }
    // A test that stops at a failed ASSERT may leave the dialog open, so the desktop is stopped
    // before the module it runs is unregistered. Clearing the answers keeps a script for "Setup"
    // from answering the dialog of the next test.
    void TearDown() override {
        g_with_owner = false;
        uikit::clear_answers();
        desktop.stop();
        modules::unregister_builtin("DLGTEST");
    }
    // Runs the desktop until DialogBox has returned, or gives up at the limit of 3000. It tells
    // only that the dialog ended; how it ended is in g_out.result.
    bool finished() {
        return desktop.run_until([] { return g_out.result != -100; }, 3000);
    }
};

TEST_F(DialogUiTest, ResourceDialogDrivenByMouseAndKeyboard) {
    // As with WinExec, 32 or more means the program started and a smaller value is an error code.
    ASSERT_GE(desktop.run_program("DLGTEST"), 32u);
    HWND dlg = uikit::window("Setup");
    ASSERT_TRUE(dlg);
    // The custom class was created by name; the font of the template gave the units.
    HWND custom = uikit::control(dlg, IDC_CUSTOM);
    ASSERT_TRUE(custom);
    char cls[32];
    GetClassName(custom, cls, sizeof cls);
    EXPECT_STREQ(cls, "KTestCustom");
    EXPECT_TRUE(SendMessage(dlg, WM_GETFONT, 0, 0));
    // The first tab stop has the focus, its text selected.
    HWND name = uikit::control(dlg, IDC_NAME);
    EXPECT_EQ(GetFocus(), name);

    // The field's whole text is selected, so typing replaces it. That is why the final name can be
    // compared with exactly "Fax".
    uikit::type(desktop, "Fax");
    // Found here by its caption with the mnemonic and checked below by its id, so both lookups
    // must lead to the same control.
    uikit::click(desktop, uikit::control(dlg, "&Log"));
    EXPECT_EQ(uikit::checked(uikit::control(dlg, IDC_LOG)), 1u);
    EXPECT_TRUE(uikit::choose(desktop, uikit::control(dlg, IDC_LIST), "Beta"));
    // Alt+S: the mnemonic of the second radio button.
    uikit::press(desktop, 'S', false, false, true);
    EXPECT_EQ(uikit::checked(uikit::control(dlg, IDC_SLOW)), 1u);
    // Shift+Tab goes to the tab stop before: the group's first radio button.
    uikit::press(desktop, VK_TAB, true);
    // Focus alone must not check the button: g_out.fast is still expected to be 0 at the end,
    // because Alt+S moved the check to the other radio button.
    EXPECT_EQ(GetFocus(), uikit::control(dlg, IDC_FAST));

    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/kestro-dlgshot-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string png = std::string(dir) + "/setup.png";
    EXPECT_TRUE(uikit::screenshot(png));
    EXPECT_TRUE(std::filesystem::file_size(png) > 100);
    std::filesystem::remove_all(dir);
    // The dialog face and the white edit are on the screen where they are.
    RECT er;
    GetWindowRect(name, &er);
    // Three pixels in from the bottom right corner is inside the border and clear of the short
    // text at the left, so the plain background shows there.
    EXPECT_EQ(uikit::pixel(er.right - 3, er.bottom - 3), GetSysColor(COLOR_WINDOW));
    RECT dr;
    GetClientRect(dlg, &dr);
    // A client position just inside the dialog, converted because uikit::pixel is given screen
    // coordinates.
    POINT corner{2, 2};
    ClientToScreen(dlg, &corner);
    EXPECT_EQ(uikit::pixel(corner.x, corner.y), GetSysColor(COLOR_BTNFACE));

    // The focus is on a radio button, so Enter goes to the default button, which arrives in
    // setup_proc as WM_COMMAND with IDOK.
    uikit::press(desktop, VK_RETURN);
    ASSERT_TRUE(finished());
    EXPECT_EQ(g_out.result, IDOK);
    EXPECT_EQ(g_out.name, "Fax");
    EXPECT_EQ(g_out.listed, "Beta");
    EXPECT_EQ(g_out.log, 1u);
    EXPECT_EQ(g_out.fast, 0u);
}

// Keys typed in a burst, ahead of the dialog, are taken as a keyboard's: each goes where the
// focus is by then, with Shift as it was when the key came.
TEST_F(DialogUiTest, KeysTypedAheadOfTheDialog) {
    ASSERT_GE(desktop.run_program("DLGTEST"), 32u);
    HWND dlg = uikit::window("Setup");
    ASSERT_TRUE(dlg);
    HWND name = uikit::control(dlg, IDC_NAME);
    // Gives the first burst a known text to replace. The bursts build on each other: "abc" becomes
    // "Qr", and "Qr" becomes "z".
    uikit::type(desktop, "abc");
    // In the first burst Q goes down while Shift is held and is a capital although Shift is
    // released before Q is; R comes after and is small. In the second, Shift is held when End goes
    // down, which is enough to select to the end, and Z comes after its release, so the result is
    // a small "z".
    struct Burst {
        std::vector<std::pair<WPARAM, bool>> keys; // key, down
        const char* name;                          // the name field afterwards
        int focus;
    } bursts[] = {
        // Tab away and Shift+Tab back select the name; a capital with a brief Shift.
        {{{VK_TAB, true},
          {VK_TAB, false},
          {VK_SHIFT, true},
          {VK_TAB, true},
          {VK_TAB, false},
          {VK_SHIFT, false},
          {VK_SHIFT, true},
          {'Q', true},
          {VK_SHIFT, false},
          {'Q', false},
          {'R', true},
          {'R', false}},
         "Qr",
         IDC_NAME},
        // Home, Shift+End and a letter replace the whole text.
        {{{VK_HOME, true},
          {VK_HOME, false},
          {VK_SHIFT, true},
          {VK_END, true},
          {VK_SHIFT, false},
          {VK_END, false},
          {'Z', true},
          {'Z', false}},
         "z",
         IDC_NAME},
    };
    for (size_t i = 0; i < std::size(bursts); ++i) {
        // The lParam is that of a real key message: repeat count 1, and for a release also bits 30
        // and 31, meaning that the key was down and is now going up.
        for (auto [vk, down] : bursts[i].keys)
            win::key_input(down ? WM_KEYDOWN : WM_KEYUP, vk, down ? 1 : LPARAM(0xC0000001));
        // The desktop runs only after the whole burst is queued. Running it between keys would let
        // each one be handled while Shift is still in its original state, and the test would prove
        // nothing.
        desktop.run_until_idle();
        EXPECT_EQ(uikit::text(name), bursts[i].name) << "burst " << i;
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), bursts[i].focus) << "burst " << i;
    }
    // The top bit of the result marks a key as down and makes the value negative, so this checks
    // that no burst left Shift stuck.
    EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
    uikit::press(desktop, VK_ESCAPE);
    ASSERT_TRUE(finished());
    EXPECT_EQ(g_out.result, IDCANCEL);
}

// Ended, a modal dialog gives the activation back to its owner, not to another program's window.
TEST_F(DialogUiTest, EndedDialogActivatesItsOwner) {
    testkit::register_class("KOtherTest", DefWindowProc);
    // A separate task, so its window belongs to another program; the message loop keeps it alive
    // as a rival for the activation.
    desktop.start_task("OTHER", [] {
        CreateWindow("KOtherTest", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 300, 300, 200, 0,
                     0, 0, nullptr);
        testkit::message_loop();
    });
    // The other window has to exist before the dialog opens, or there would be no wrong window to
    // activate.
    desktop.run_until_idle();
    g_with_owner = true;
    ASSERT_GE(desktop.run_program("DLGTEST"), 32u);
    ASSERT_TRUE(desktop.run_until([] { return uikit::window("Setup") != 0; }, 2000));
    uikit::press(desktop, VK_RETURN);
    ASSERT_TRUE(finished());
    EXPECT_EQ(g_out.result, IDOK);
    // Without this, a failed CreateWindow could let the comparison below pass as 0 against 0.
    EXPECT_TRUE(g_out.owner);
    EXPECT_EQ(g_out.active_after, g_out.owner);
}

TEST_F(DialogUiTest, BitmapsLoadFromTheProgramsResources) {
    // Registered before the program starts, so the script is ready when the dialog appears. The
    // bitmaps are loaded before DialogBox, so cancelling is enough to finish the run.
    uikit::answer_dialog("Setup", [](HWND dlg) { uikit::press_button(dlg, IDCANCEL); });
    ASSERT_GE(desktop.run_program("DLGTEST"), 32u);
    ASSERT_TRUE(finished());
    ASSERT_TRUE(g_bitmap);
    EXPECT_EQ(g_no_bitmap, 0);
    BITMAP bm{};
    ASSERT_TRUE(GetObject(g_bitmap, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 2);
    EXPECT_EQ(bm.bmHeight, 2);
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, g_bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(255, 0, 0)); // bottom row first in the file
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 255, 255));
    // A bitmap must not be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(g_bitmap);
}

// An icon of the program's resources draws through its mask: the square in its colour, the
// transparent border leaves what was there; a cursor loads from its own resource.
TEST_F(DialogUiTest, IconsAndCursorsLoadFromTheProgramsResources) {
    uikit::answer_dialog("Setup", [](HWND dlg) { uikit::press_button(dlg, IDCANCEL); });
    ASSERT_GE(desktop.run_program("DLGTEST"), 32u);
    ASSERT_TRUE(finished());
    ASSERT_TRUE(g_icon);
    EXPECT_EQ(g_no_icon, 0);
    EXPECT_TRUE(g_cursor);
    EXPECT_NE(g_cursor, g_icon);
    HDC dc = CreateCompatibleDC(0);
    // With 24 bits a pixel the colours are kept exactly, so GetPixel can be compared with the RGB
    // values.
    HBITMAP bmp = CreateBitmap(20, 20, 1, 24, nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all{0, 0, 20, 20};
    HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
    // A known background: where the icon is transparent this green must still be there after
    // DrawIcon.
    FillRect(dc, &all, green);
    ASSERT_TRUE(DrawIcon(dc, 2, 2, g_icon));
    struct Case {
        int x, y;
        COLORREF expected;
    };
    // The number after "2 +" is the position inside the icon, which is drawn at 2, 2. Column 3 is
    // still background and column 4 is red, which fixes the left edge; column 12 is past the right
    // edge and row 11 is still inside the square. The point 0, 0 lies outside the icon altogether.
    const Case cases[] = {{2 + 8, 2 + 8, RGB(255, 0, 0)},  {2 + 4, 2 + 4, RGB(255, 0, 0)},
                          {2 + 3, 2 + 8, RGB(0, 128, 0)},  {2 + 12, 2 + 8, RGB(0, 128, 0)},
                          {2 + 8, 2 + 11, RGB(255, 0, 0)}, {0, 0, RGB(0, 128, 0)}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GetPixel(dc, cases[i].x, cases[i].y), cases[i].expected) << "case " << i;
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteObject(green);
    DeleteDC(dc);
}

// Owner-drawn list items are drawn by the owner with the item data, the state and the action.
struct Draws {
    // Copies, because the structure behind lParam is good only while WM_DRAWITEM is handled. The
    // hDC in a copy must not be drawn on later.
    std::vector<DRAWITEMSTRUCT> items;
};
Draws g_draws;
// Logs each draw request and paints a colour that a test can predict: item data 20 gives RGB(20,
// 200, 0) unselected, and any selected item gives RGB(0, 0, 200).
LRESULT CALLBACK owner_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DRAWITEM) {
        auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        g_draws.items.push_back(*d);
        HBRUSH b = CreateSolidBrush(
            (d->itemState & ODS_SELECTED) ? RGB(0, 0, 200) : RGB(LOBYTE(d->itemData), 200, 0));
        FillRect(d->hDC, &d->rcItem, b);
        DeleteObject(b);
        return TRUE;
    }
    if (msg == WM_MEASUREITEM) {
        // The list asks for this while it is being created, so the owner needs this procedure
        // before the list exists. Item i then starts at 18 * i.
        reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = 18;
        return TRUE;
    }
    return DefWindowProc(h, msg, wp, lp);
}

TEST_F(DialogUiTest, OwnerDrawnListPaintsItemsWithTheirData) {
    g_draws = Draws{};
    testkit::register_class("KOwner", owner_proc);
    HWND owner = CreateWindow("KOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200,
                              0, 0, 0, nullptr);
    HWND list = CreateWindow("LISTBOX", "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_NOTIFY,
                             10, 10, 200, 100, owner, 5, 0, nullptr);
    // The list is owner-drawn and has no LBS_HASSTRINGS, so LB_ADDSTRING keeps the number itself
    // as item data instead of reading it as a string pointer. Without LBS_SORT the items stay in
    // this order.
    for (DWORD d : {10u, 20u, 30u})
        SendMessage(list, LB_ADDSTRING, 0, LPARAM(d));
    // Forces the painting now instead of waiting for the message loop. Three items of 18 take 54
    // of the list's height of 100, so each is drawn, and exactly once.
    UpdateWindow(owner);
    UpdateWindow(list);
    ASSERT_EQ(g_draws.items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& d = g_draws.items[i];
        EXPECT_EQ(d.CtlType, UINT(ODT_LISTBOX));
        EXPECT_EQ(d.CtlID, 5u);
        EXPECT_EQ(d.itemID, UINT(i));
        EXPECT_EQ(d.itemData, DWORD(10 * (i + 1)));
        EXPECT_EQ(d.itemAction, UINT(ODA_DRAWENTIRE));
        EXPECT_EQ(d.rcItem.top, int16_t(18 * i));
        EXPECT_EQ(d.hwndItem, list);
    }
    // The middle of the second item, which covers rows 18 to 35; its data is 20.
    POINT p{5, 18 + 9};
    ClientToScreen(list, &p);
    EXPECT_EQ(uikit::pixel(p.x, p.y), RGB(20, 200, 0));
    // A click selects: the item is drawn again, selected.
    g_draws.items.clear();
    uikit::click_at(desktop, list, 5, 18 + 9);
    UpdateWindow(list);
    bool selected_draw = false;
    // The click may cause other draws as well, so one matching entry is enough and the order does
    // not matter.
    for (const auto& d : g_draws.items)
        selected_draw |= d.itemID == 1 && (d.itemState & ODS_SELECTED) && d.itemData == 20;
    EXPECT_TRUE(selected_draw);
    EXPECT_EQ(uikit::pixel(p.x, p.y), RGB(0, 0, 200));
    DestroyWindow(owner);
}

TEST_F(DialogUiTest, DialogAnsweredFromAScript) {
    // The script ends with Cancel, and the checks below still find its text and check mark because
    // setup_proc records the controls for either button.
    uikit::answer_dialog("Setup", [](HWND dlg) {
        uikit::set_text(dlg, IDC_NAME, "Scripted");
        CheckDlgButton(dlg, IDC_LOG, 1);
        uikit::press_button(dlg, IDCANCEL);
    });
    ASSERT_GE(desktop.run_program("DLGTEST"), 32u);
    ASSERT_TRUE(finished());
    EXPECT_EQ(g_out.result, IDCANCEL);
    EXPECT_EQ(g_out.name, "Scripted");
    EXPECT_EQ(g_out.log, 1u);
    EXPECT_FALSE(uikit::window("Setup"));
}

struct Nested {
    // outer is stored last, after inner, so a test needs to wait only for outer to leave -100.
    int inner = -100, outer = -100;
};
Nested g_nested;

// Builds a dialog with one OK button and returns it as a global memory handle. The caller owns the
// handle and frees it after DialogBoxIndirect has returned.
HGLOBAL captioned(const char* caption) {
    dlg::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.cx = 120;
    t.cy = 60;
    t.caption = caption;
    dlg::ItemTemplate ok;
    ok.cls = "BUTTON";
    ok.text.name = "OK";
    ok.id = IDOK;
    ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    ok.x = 4;
    ok.y = 4;
    ok.cx = 40;
    ok.cy = 14;
    t.items.push_back(ok);
    std::vector<uint8_t> bytes = dlg::build_template(t);
    // Movable memory has no fixed address, so it is locked for the copy and unlocked again before
    // the handle is passed on.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
    GlobalUnlock(mem);
    return mem;
}

// Goes by the command id alone, so IDCANCEL ends the dialog even though the template has no Cancel
// button. The id becomes the result of DialogBoxIndirect.
BOOL CALLBACK ends_on_command(HWND h, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) EndDialog(h, int(wp));
    return msg == WM_INITDIALOG;
}

// The outer dialog opens the inner one with itself as the owner, as Print opens Print Setup.
BOOL CALLBACK opens_inner(HWND h, UINT msg, WPARAM wp, LPARAM) {
    // Posted, not sent, so the outer dialog finishes its initialisation before the inner one
    // opens. The id 500 belongs to no control of the template, whose only button is IDOK.
    if (msg == WM_INITDIALOG) PostMessage(h, WM_COMMAND, 500, 0);
    if (msg == WM_COMMAND && wp == 500) {
        HGLOBAL inner = captioned("Inner");
        // Blocks in a second modal loop inside the outer dialog's procedure. The outer dialog is
        // ended only after the inner result is stored.
        g_nested.inner = DialogBoxIndirect(0, inner, h, ends_on_command);
        GlobalFree(inner);
        EndDialog(h, IDOK);
    }
    return msg == WM_INITDIALOG;
}

TEST_F(DialogUiTest, NestedDialogAnsweredByItsCaption) {
    g_nested = Nested{};
    // Only the caption "Inner" has an answer; the outer dialog has to end by itself once the inner
    // one is closed.
    uikit::answer_dialog("Inner", [](HWND dlg) { uikit::press_button(dlg, IDCANCEL); });
    // DialogBoxIndirect blocks its caller, so it runs in a task while the test itself drives the
    // desktop with run_until.
    desktop.start_task("NEST", [] {
        HGLOBAL outer = captioned("Outer");
        g_nested.outer = DialogBoxIndirect(0, outer, 0, opens_inner);
        GlobalFree(outer);
    });
    ASSERT_TRUE(desktop.run_until([] { return g_nested.outer != -100; }, 3000));
    EXPECT_EQ(g_nested.inner, IDCANCEL);
    EXPECT_EQ(g_nested.outer, IDOK);
}

// Under Xvfb the same dialog is driven by SDL mouse and key events, and the X server shows it.
TEST_F(DialogUiTest, SdlDesktopDialogByRealInput) {
    xvfb_helpers::Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
    // SDL reads both variables when its video starts, so they are set before the backend is
    // selected.
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    xvfb_helpers::pin_x_libraries();
    ASSERT_TRUE(display::select_backend(display::Backend::Sdl));
    ASSERT_GE(desktop.run_program("DLGTEST"), 32u);
    HWND dlg = uikit::window("Setup");
    ASSERT_TRUE(dlg);
    // Alternates flushing the display with advancing the desktop, five steps of 20, so that pushed
    // events are taken in and their effects follow before the next check.
    auto pump = [&] {
        for (int i = 0; i < 5; ++i) {
            display::flush();
            desktop.advance(20);
        }
    };
    // Presses and releases at the centre of the window. Desktop coordinates go into the event
    // unchanged, which relies on the SDL window showing the desktop from its top left corner at
    // its real size.
    auto click = [&](HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = (r.left + r.right) / 2;
            e.button.y = (r.top + r.bottom) / 2;
            SDL_PushEvent(&e);
            pump();
        }
    };
    // Only key events are pushed, no SDL_TEXTINPUT, so the characters have to come from the keys.
    // The pump after each event gives the desktop time to handle it, unlike the burst further
    // down.
    auto key = [&](SDL_Keycode k, SDL_Scancode sc) {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = k;
            e.key.keysym.scancode = sc;
            SDL_PushEvent(&e);
            pump();
        }
    };
    pump();
    click(uikit::control(dlg, IDC_NAME));
    key(SDLK_x, SDL_SCANCODE_X);
    key(SDLK_v, SDL_SCANCODE_V);
    // A capital typed faster than the desktop takes it: Shift is up again before the key is
    // handled.
    const std::pair<SDL_Keycode, SDL_Scancode> brief[] = {{SDLK_LSHIFT, SDL_SCANCODE_LSHIFT},
                                                          {SDLK_q, SDL_SCANCODE_Q},
                                                          {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT},
                                                          {SDLK_q, SDL_SCANCODE_Q}};
    // The first two entries are presses and the last two releases: Shift down, Q down, Shift up, Q
    // up. There is no pump inside the loop, so all four are waiting when the desktop next runs.
    for (size_t i = 0; i < std::size(brief); ++i) {
        SDL_Event e{};
        bool down = i < 2;
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = brief[i].first;
        e.key.keysym.scancode = brief[i].second;
        SDL_PushEvent(&e);
    }
    pump();
    // Looks for the text inside the field because a click only places the caret, and what the
    // field held before may remain around it.
    EXPECT_NE(uikit::text(uikit::control(dlg, IDC_NAME)).find("xvQ"), std::string::npos);
    click(uikit::control(dlg, IDC_LOG));
    EXPECT_EQ(uikit::checked(uikit::control(dlg, IDC_LOG)), 1u);
    EXPECT_EQ(uikit::text(uikit::control(dlg, IDC_NAME)).find("xv") != std::string::npos, true);

    // What the X server shows is the framebuffer with the dialog on it.
    char dir[] = "/tmp/kestro-sdldlg-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string grab = std::string(dir) + "/grab.rgb";
    // Starts as different so that the loop runs at least once. The X server may lag behind, so
    // there are up to 20 grabs with 50 ms between them, about a second of waiting.
    size_t diff = 1;
    for (int i = 0; i < 20 && diff; ++i) {
        display::flush();
        xvfb_helpers::run("import -display " + x.display + " -window root -depth 8 rgb:" + grab +
                          " 2>/dev/null");
        std::vector<uint8_t> shown = xvfb_helpers::read_file(grab);
        const auto& fb = gdi::screen();
        // The raw RGB file has no header, just three bytes a pixel, so 640 by 480 would be 921600
        // bytes. The size is checked first because the loops below index by the framebuffer's
        // dimensions.
        diff = shown.size() == size_t(fb.width * fb.height * 3) ? 0 : 1;
        for (int y = 0; y < fb.height && !diff; ++y)
            for (int xx = 0; xx < fb.width; ++xx) {
                uint32_t c = fb.get(xx, y);
                const uint8_t* p = &shown[size_t((y * fb.width + xx) * 3)];
                // The framebuffer keeps red in the lowest byte: 0x00C814 is red 20, green 200,
                // blue 0. The last shift has no mask, so the bits above blue must be zero to
                // match.
                if (p[0] != (c & 0xFF) || p[1] != ((c >> 8) & 0xFF) || p[2] != (c >> 16)) {
                    diff = 1;
                    // Leaves only this row; the outer loop then stops on its own test of diff.
                    break;
                }
            }
        if (diff) usleep(50000);
    }
    EXPECT_EQ(diff, 0u);
    RECT cr;
    GetWindowRect(uikit::control(dlg, IDC_NAME), &cr);
    EXPECT_EQ(uikit::pixel(cr.right - 3, cr.bottom - 3), GetSysColor(COLOR_WINDOW));
    std::filesystem::remove_all(dir);

    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_TRUE(finished());
    EXPECT_EQ(g_out.result, IDOK);
    EXPECT_NE(g_out.name.find("xv"), std::string::npos);
    // Puts the headless backend back for the tests that follow, while the X server object is still
    // in scope.
    display::select_backend(display::Backend::Headless);
}

} // namespace
