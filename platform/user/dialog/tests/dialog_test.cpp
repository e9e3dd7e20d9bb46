// The dialog manager: templates, keyboard navigation, default button, modal loops and DlgDirList.
#include "kestro/dlgtemplate.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "gdi.h"
#include "kernel.h"

#include <strings.h>
#include <algorithm>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace kestro;
using dlg::DialogTemplate;
using dlg::ItemTemplate;
using testkit::DesktopTest;

// Adds WS_VISIBLE to every control, and stores the text as a name rather than a number. The
// default position and size serve tests that do not look at the layout.
ItemTemplate item(const char* cls, const char* text, WORD id, DWORD style, int16_t x = 4,
                  int16_t y = 4, int16_t cx = 40, int16_t cy = 12) {
    ItemTemplate it;
    it.cls = cls;
    it.text.name = text;
    it.id = id;
    it.style = style | WS_VISIBLE;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    return it;
}

// Controls, in tab order:
//   edit 100 (group, tab) | radios 10,11,12 (group; 10 tab) | check 20 (group, tab)
//   static "&Name:" | edit 30 (tab) | OK (default) | Cancel | disabled button 40
DialogTemplate sample() {
    // The order of the items is the tab order, and a group runs from one WS_GROUP to the next.
    // Radios 10 to 12 form one group because check box 20 starts another. The keyboard tests below
    // spell out this order, so a moved or added item changes their expected results.
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_SYSMENU;
    t.x = 10;
    t.y = 10;
    t.cx = 200;
    t.cy = 120;
    t.caption = "Sample";
    t.items = {
        item("EDIT", "first", 100, WS_GROUP | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
        item("BUTTON", "&Alpha", 10, WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, 4, 20),
        item("BUTTON", "&Beta", 11, BS_AUTORADIOBUTTON, 4, 32),
        item("BUTTON", "Gamma", 12, BS_AUTORADIOBUTTON, 4, 44),
        item("BUTTON", "&Check", 20, WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, 4, 56),
        item("STATIC", "&Name:", -1, WS_GROUP | SS_LEFT, 4, 70),
        item("EDIT", "", 30, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 50, 70, 80),
        item("BUTTON", "OK", IDOK, WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 4, 90),
        item("BUTTON", "Cancel", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 50, 90),
        item("BUTTON", "Off", 40, WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON, 100, 90),
    };
    return t;
}

// Holds both what recorder saw and how it should behave. A test sets init_result, set_focus_to or
// end_on before creating the dialog, because WM_INITDIALOG arrives during creation.
struct Log {
    std::vector<std::pair<int, WORD>> commands; // id, code
    BOOL init_result = TRUE;
    HWND init_focus_param = 0;
    int set_focus_to = 0;
    int end_on = 0;
    LPARAM init_param = 0;
};
Log g_log;

BOOL CALLBACK recorder(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        // wParam names the control proposed for the focus and lParam carries the creation
        // parameter.
        g_log.init_focus_param = HWND(wp);
        g_log.init_param = lp;
        if (g_log.set_focus_to) SetFocus(GetDlgItem(h, g_log.set_focus_to));
        // TRUE accepts the proposed focus, while FALSE keeps whatever SetFocus chose just above.
        return g_log.init_result;
    case WM_COMMAND:
        // wParam is the control's id and the high word of lParam the notification code.
        g_log.commands.emplace_back(int(wp), HIWORD(lp));
        // With end_on at 0 no command ends the dialog, which is what the modeless tests need,
        // since EndDialog belongs to modal ones.
        if (g_log.end_on && int(wp) == g_log.end_on) EndDialog(h, int(wp));
        return TRUE;
    default:
        return FALSE;
    }
}

// The packed bytes live until this function returns, so the tests rely on creation having finished
// with them by then.
HWND create(const DialogTemplate& t, DLGPROC proc = recorder, LPARAM param = 0) {
    std::vector<uint8_t> bytes = dlg::build_template(t);
    return CreateDialogIndirectParam(0, bytes.data(), 0, proc, param);
}

// Gives 0 when no window has the focus, so a lost focus shows up as a mismatch rather than a bad
// call.
int focus_id() {
    return GetFocus() ? GetDlgCtrlID(GetFocus()) : 0;
}

struct Key {
    UINT msg;
    WPARAM wp;
    bool shift = false;
};

// Hands one key to the dialog manager directly, without a message loop. Shift goes through
// key_input instead, because the manager reads it from the key state and not from the message.
void press(HWND dlg, Key k) {
    uint8_t state[256];
    (void)state;
    if (k.shift) win::key_input(WM_KEYDOWN, VK_SHIFT, 0);
    // The message is addressed to the window with the focus, as a real key would be, or to the
    // dialog if there is none.
    MSG m{GetFocus() ? GetFocus() : dlg, k.msg, k.wp, 0, 0, {}};
    IsDialogMessage(dlg, &m);
    if (k.shift) win::key_input(WM_KEYUP, VK_SHIFT, 0);
    // Input from key_input lands in the queue; drop it, the test feeds IsDialogMessage itself.
    MSG drop;
    // PM_NOYIELD keeps other tasks from running while the queue is emptied.
    while (PeekMessage(&drop, 0, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE | PM_NOYIELD)) {
    }
}

class DialogTest : public DesktopTest {
  protected:
    // g_log outlives a single test, so it starts afresh for each one.
    void SetUp() override { g_log = Log{}; }
};

TEST_F(DialogTest, TemplateRoundTripAndDamagedTemplatesAreRefused) {
    // Font, numbered menu and extra bytes are added because the sample has none of them, and each
    // takes its own path through the format.
    DialogTemplate t = sample();
    t.face = "Helv";
    t.point_size = 8;
    t.menu.id = 7;
    t.items[0].extra = {1, 2, 3};
    std::vector<uint8_t> bytes = dlg::build_template(t);
    auto back = dlg::parse_template(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->caption, "Sample");
    EXPECT_EQ(back->face, "Helv");
    EXPECT_EQ(back->point_size, 8);
    EXPECT_EQ(back->menu.id, std::optional<WORD>(7));
    ASSERT_EQ(back->items.size(), t.items.size());
    for (size_t i = 0; i < t.items.size(); ++i) {
        EXPECT_EQ(back->items[i].cls, t.items[i].cls) << "item " << i;
        EXPECT_EQ(back->items[i].text.name, t.items[i].text.name) << "item " << i;
        EXPECT_EQ(back->items[i].id, t.items[i].id) << "item " << i;
        EXPECT_EQ(back->items[i].style, t.items[i].style) << "item " << i;
    }
    EXPECT_EQ(back->items[0].extra, (std::vector<uint8_t>{1, 2, 3}));
    // Every cut of the data is refused, never read past.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Each cut gets a buffer of exactly n bytes. Even the longest is incomplete: the last item
        // has no extra data, so the final byte is its count of 0, and losing it leaves a field
        // missing.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        EXPECT_FALSE(dlg::parse_template(cut.data(), cut.size())) << "size " << n;
    }
    // A null pointer is refused even when the size claims ten bytes.
    EXPECT_FALSE(dlg::parse_template(nullptr, 10));
}

TEST_F(DialogTest, CreatesControlsInDialogUnitsAndGivesFocusByInitDialogRule) {
    // The value 1234 must come back as the lParam of WM_INITDIALOG.
    HWND d = create(sample(), recorder, 1234);
    ASSERT_TRUE(d);
    EXPECT_EQ(g_log.init_param, 1234);
    EXPECT_EQ(g_log.init_focus_param, GetDlgItem(d, 100));
    // Edit 100 is the first tab stop, and recorder returned TRUE, so the proposed focus stands.
    EXPECT_EQ(focus_id(), 100);
    // The first control that takes the focus has its text selected.
    EXPECT_EQ(SendDlgItemMessage(d, 100, EM_GETSEL, 0, 0), MAKELPARAM(0, 5));
    char cls[16];
    GetClassName(d, cls, sizeof cls);
    // This is the system's own class for dialogs, used when a template names none.
    EXPECT_STREQ(cls, "#32770");
    // The place of radio 10 in dialog units: 4,20 with the default size 40 by 12 ends at 44,32.
    RECT r{4, 20, 44, 32};
    RECT mapped = r;
    MapDialogRect(d, &mapped);
    RECT actual;
    GetWindowRect(GetDlgItem(d, 10), &actual);
    POINT o{0, 0};
    // GetWindowRect answers in screen coordinates and MapDialogRect in client ones, so the client
    // origin is subtracted before comparing.
    ClientToScreen(d, &o);
    EXPECT_EQ(actual.left - o.x, mapped.left);
    EXPECT_EQ(actual.top - o.y, mapped.top);
    EXPECT_EQ(actual.right - actual.left, mapped.right - mapped.left);
    // The low word is the base width and the high word the base height; a character cell is taller
    // than it is wide.
    LONG units = GetDialogBaseUnits();
    EXPECT_GT(LOWORD(units), 0);
    EXPECT_GT(HIWORD(units), LOWORD(units));
    DestroyWindow(d);

    // FALSE from WM_INITDIALOG leaves the focus where the procedure put it.
    g_log = Log{};
    g_log.init_result = FALSE;
    g_log.set_focus_to = 30;
    d = create(sample());
    EXPECT_EQ(focus_id(), 30);
    DestroyWindow(d);
}

TEST_F(DialogTest, KeyboardNavigationWithGroupsDefaultButtonAndMnemonics) {
    HWND d = create(sample());
    ASSERT_TRUE(d);
    // The cases are one continuous walk: each starts from the focus the one before left, and the
    // first from edit 100, which got it at creation. Reordering or removing a case changes what
    // the later ones should see.
    struct Case {
        Key key;
        int focus;        // expected focus afterwards
        int radio_on = 0; // the checked radio button, 0 when not looked at
    } cases[] = {
        {{WM_KEYDOWN, VK_TAB}, 10},
        {{WM_KEYDOWN, VK_DOWN}, 11, 11}, // arrows move in the group and check auto radios
        {{WM_KEYDOWN, VK_DOWN}, 12, 12},
        {{WM_KEYDOWN, VK_DOWN}, 10, 10}, // and wrap round the group
        {{WM_KEYDOWN, VK_UP}, 12, 12},
        {{WM_KEYDOWN, VK_TAB}, 20},
        {{WM_KEYDOWN, VK_TAB}, 30}, // the static takes no focus
        {{WM_KEYDOWN, VK_TAB}, IDOK},
        {{WM_KEYDOWN, VK_TAB}, IDCANCEL},
        {{WM_KEYDOWN, VK_TAB}, 100}, // the disabled button is skipped; Tab wraps
        {{WM_KEYDOWN, VK_TAB, true}, IDCANCEL},
        {{WM_KEYDOWN, VK_TAB, true}, IDOK},
        {{WM_SYSCHAR, 'n'}, 30},     // Alt+N: the static's mnemonic goes to the next control
        {{WM_SYSCHAR, 'b'}, 11, 11}, // a radio button is focused and clicked
        {{WM_CHAR, 'a'}, 10, 10},    // a button wants no characters: the mnemonic works
        {{WM_SYSCHAR, 'c'}, 20},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        press(d, cases[i].key);
        EXPECT_EQ(focus_id(), cases[i].focus) << "case " << i;
        if (cases[i].radio_on) {
            // All three radios are checked, so a second button left on fails as well as the wrong
            // one.
            for (int id = 10; id <= 12; ++id)
                EXPECT_EQ(IsDlgButtonChecked(d, id), UINT(id == cases[i].radio_on))
                    << "case " << i << " radio " << id;
        }
    }
    EXPECT_EQ(IsDlgButtonChecked(d, 20), 1u); // Alt+C clicked the check box
    // A character in an edit is typed, not taken as a mnemonic.
    SetFocus(GetDlgItem(d, 30));
    // "a" is also the mnemonic of "&Alpha", so a focus that stays on 30 shows that the edit's wish
    // for characters came first.
    press(d, {WM_CHAR, 'a'});
    EXPECT_EQ(focus_id(), 30);
    char text[16];
    GetDlgItemText(d, 30, text, sizeof text);
    EXPECT_STREQ(text, "a");
    DestroyWindow(d);
}

TEST_F(DialogTest, EnterAndEscapeGoToDefaultFocusedAndCancelButtons) {
    HWND d = create(sample());
    struct Case {
        int focus;
        int def_id; // DM_SETDEFID first when nonzero
        Key key;
        int command;
    } cases[] = {
        {100, 0, {WM_KEYDOWN, VK_RETURN}, IDOK},
        {30, 0, {WM_KEYDOWN, VK_RETURN}, IDOK},
        {IDCANCEL, 0, {WM_KEYDOWN, VK_RETURN}, IDCANCEL}, // a focused push button answers
        {100, 0, {WM_KEYDOWN, VK_ESCAPE}, IDCANCEL},
        {100, IDCANCEL, {WM_KEYDOWN, VK_RETURN}, IDCANCEL},
    };
    // A default set by def_id stays for later cases, so the case that sets it comes last. The
    // style checks after the loop depend on Cancel being the default then.
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].def_id) SendMessage(d, DM_SETDEFID, WPARAM(cases[i].def_id), 0);
        SetFocus(GetDlgItem(d, cases[i].focus));
        g_log.commands.clear(); // the edits' focus notifications
        press(d, cases[i].key);
        // Exactly one command must arrive, so a key answered by both the focused and the default
        // button would fail.
        ASSERT_EQ(g_log.commands.size(), 1u) << "case " << i;
        EXPECT_EQ(g_log.commands[0].first, cases[i].command) << "case " << i;
        EXPECT_EQ(g_log.commands[0].second, BN_CLICKED) << "case " << i;
    }
    // DM_SETDEFID moved the default style too.
    EXPECT_EQ(SendMessage(d, DM_GETDEFID, 0, 0), MAKELPARAM(IDCANCEL, DC_HASDEFID));
    // The button type is a value in the low bits of the style, not a flag, so it is masked out and
    // compared whole. The focus is on an edit here, so the look is that of the default button.
    EXPECT_EQ(GetWindowLong(GetDlgItem(d, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(GetWindowLong(GetDlgItem(d, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    // A disabled default button beeps instead.
    SendMessage(d, DM_SETDEFID, 40, 0);
    // With the focus on an edit, Enter goes to the default button and not to a focused push
    // button.
    SetFocus(GetDlgItem(d, 100));
    g_log.commands.clear();
    press(d, {WM_KEYDOWN, VK_RETURN});
    // The disabled button sends nothing, and the beep must be the last entry in the desktop's log.
    EXPECT_TRUE(g_log.commands.empty());
    EXPECT_EQ(desktop.log().back().kind, "MessageBeep");
    DestroyWindow(d);
}

// The push button with the focus looks like the default one; when the focus leaves the push
// buttons the look goes back to DM_GETDEFID's button, which stays the default throughout.
LRESULT CALLBACK custom_push_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // This answer is how a window of any class tells the dialog manager that it is a push button
    // which is not the default. Its style is not a standard button's, so the manager has no type
    // to change in it.
    if (msg == WM_GETDLGCODE) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    return DefWindowProc(h, msg, wp, lp);
}

TEST_F(DialogTest, DefaultButtonLookFollowsTheFocus) {
    // The class must exist before the dialog is created, as the template refers to it by name.
    testkit::register_class("KCustomPush", custom_push_proc);
    DialogTemplate t = sample();
    // Style 0 leaves out WS_TABSTOP, so Tab passes over this button and the tab order of the
    // sample stays as it was.
    t.items.push_back(item("KCustomPush", "Own", 41, 0, 150, 90));
    HWND d = create(t);
    auto type = [d](int id) { return GetWindowLong(GetDlgItem(d, id), GWL_STYLE) & BS_TYPEMASK; };
    struct Case {
        int focus;
        LONG ok, cancel;
    } cases[] = {
        {100, BS_DEFPUSHBUTTON, BS_PUSHBUTTON},
        {IDCANCEL, BS_PUSHBUTTON, BS_DEFPUSHBUTTON},
        {IDOK, BS_DEFPUSHBUTTON, BS_PUSHBUTTON},
        {IDCANCEL, BS_PUSHBUTTON, BS_DEFPUSHBUTTON},
        {30, BS_DEFPUSHBUTTON, BS_PUSHBUTTON}, // an edit: back to the default button
        {20, BS_DEFPUSHBUTTON, BS_PUSHBUTTON}, // a check box is no push button
        {IDCANCEL, BS_PUSHBUTTON, BS_DEFPUSHBUTTON},
        {41, BS_DEFPUSHBUTTON, BS_PUSHBUTTON}, // a push button of its own class draws itself
    };
    // Each case depends on the focus left by the one before, so both gaining and losing the look
    // are tested. DM_GETDEFID must answer OK throughout, since a focus change moves the style but
    // not the default.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SetFocus(GetDlgItem(d, cases[i].focus));
        EXPECT_EQ(type(IDOK), cases[i].ok) << "case " << i;
        EXPECT_EQ(type(IDCANCEL), cases[i].cancel) << "case " << i;
        EXPECT_EQ(SendMessage(d, DM_GETDEFID, 0, 0), MAKELPARAM(IDOK, DC_HASDEFID)) << "case " << i;
    }
    // DM_SETDEFID while a push button has the focus: the focused one keeps the look, the new
    // default button takes it when the focus moves on.
    SetFocus(GetDlgItem(d, IDOK));
    // OK has the focus, so it keeps the look although Cancel is now the default. Moving the focus
    // to the edit below makes the change visible.
    SendMessage(d, DM_SETDEFID, IDCANCEL, 0);
    EXPECT_EQ(type(IDOK), BS_DEFPUSHBUTTON);
    EXPECT_EQ(type(IDCANCEL), BS_PUSHBUTTON);
    SetFocus(GetDlgItem(d, 100));
    EXPECT_EQ(type(IDOK), BS_PUSHBUTTON);
    EXPECT_EQ(type(IDCANCEL), BS_DEFPUSHBUTTON);
    SendMessage(d, DM_SETDEFID, IDOK, 0);
    // Tab from the focused Cancel button onwards lands on a control that is no push button.
    SetFocus(GetDlgItem(d, IDCANCEL));
    // After Cancel come the disabled button 40 and button 41, which is no tab stop, so Tab wraps
    // to edit 100.
    press(d, {WM_KEYDOWN, VK_TAB});
    EXPECT_EQ(focus_id(), 100);
    EXPECT_EQ(type(IDOK), BS_DEFPUSHBUTTON);
    EXPECT_EQ(type(IDCANCEL), BS_PUSHBUTTON);
    DestroyWindow(d);
}

TEST_F(DialogTest, ItemHelpersReadAndWriteControls) {
    HWND d = create(sample());
    struct IntCase {
        const char* text;
        BOOL is_signed;
        UINT value;
        BOOL ok;
    } ints[] = {
        {"42", FALSE, 42, TRUE},   {"  7 ", FALSE, 7, TRUE},      {"-5", TRUE, UINT(-5), TRUE},
        {"-5", FALSE, 0, FALSE},   {"65535", FALSE, 65535, TRUE}, {"65536", FALSE, 0, FALSE},
        {"32768", TRUE, 0, FALSE}, {"12a", FALSE, 0, FALSE},      {"", FALSE, 0, FALSE},
    };
    // The cases sit on the edges of 16 bits: unsigned values end at 65535 and signed ones at
    // 32767, so 65536 and 32768 are refused. Spaces around the digits are allowed but a trailing
    // letter is not. A refusal gives the value 0 with ok FALSE.
    for (size_t i = 0; i < std::size(ints); ++i) {
        SetDlgItemText(d, 30, ints[i].text);
        // 2 is neither TRUE nor FALSE, so a flag that was not written fails the comparison.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(d, 30, &ok, ints[i].is_signed), ints[i].value) << "case " << i;
        EXPECT_EQ(ok, ints[i].ok) << "case " << i;
    }
    SetDlgItemInt(d, 30, UINT(-12), TRUE);
    char text[16];
    // The returned length leaves out the null: "-12" counts 3.
    EXPECT_EQ(GetDlgItemText(d, 30, text, sizeof text), 3);
    EXPECT_STREQ(text, "-12");
    // 65000 does not fit a signed 16-bit number, so it shows that FALSE really writes an unsigned
    // one.
    SetDlgItemInt(d, 30, 65000, FALSE);
    GetDlgItemText(d, 30, text, sizeof text);
    EXPECT_STREQ(text, "65000");

    // Checks 11 and clears the rest of the range 10 to 12.
    CheckRadioButton(d, 10, 12, 11);
    EXPECT_EQ(IsDlgButtonChecked(d, 10), 0u);
    EXPECT_EQ(IsDlgButtonChecked(d, 11), 1u);
    CheckDlgButton(d, 20, 1);
    EXPECT_EQ(IsDlgButtonChecked(d, 20), 1u);
    // Group moves wrap at both ends: after 12 comes 10, and before 10 comes 12.
    EXPECT_EQ(GetNextDlgGroupItem(d, GetDlgItem(d, 12), FALSE), GetDlgItem(d, 10));
    EXPECT_EQ(GetNextDlgGroupItem(d, GetDlgItem(d, 10), TRUE), GetDlgItem(d, 12));
    // Going back from the first tab stop wraps to the end, passes the disabled button 40 and stops
    // at Cancel.
    EXPECT_EQ(GetNextDlgTabItem(d, GetDlgItem(d, 100), TRUE), GetDlgItem(d, IDCANCEL));
    SetWindowLong(d, DWL_USER, 0x12345678);
    EXPECT_EQ(GetWindowLong(d, DWL_USER), 0x12345678);
    // A message to an id that does not exist gives 0.
    EXPECT_EQ(SendDlgItemMessage(d, 999, WM_GETTEXTLENGTH, 0, 0), 0);
    DestroyWindow(d);
}

// A dialog procedure's answer to a message goes back through DWL_MSGRESULT.
BOOL CALLBACK result_proc(HWND h, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_GETTEXTLENGTH) {
        // The return value of a dialog procedure says only whether it handled the message, so the
        // answer 77 is stored in the window first and TRUE makes it count.
        SetWindowLong(h, DWL_MSGRESULT, 77);
        return TRUE;
    }
    // WM_CTLCOLOR is an exception: the brush itself is the return value and DWL_MSGRESULT is not
    // used.
    if (msg == WM_CTLCOLOR) return BOOL(GetStockObject(BLACK_BRUSH));
    return msg == WM_INITDIALOG;
}

TEST_F(DialogTest, MessageResultAndControlColour) {
    HWND d = create(sample(), result_proc);
    EXPECT_EQ(SendMessage(d, WM_GETTEXTLENGTH, 0, 0), 77);
    // lParam packs the control's handle in the low word and the kind of control in the high word.
    EXPECT_EQ(HANDLE(SendMessage(d, WM_CTLCOLOR, 0, MAKELPARAM(GetDlgItem(d, 30), CTLCOLOR_EDIT))),
              GetStockObject(BLACK_BRUSH));
    DestroyWindow(d);
}

// ---- modal dialogs

int g_ticks = 0;
// Called for the timer of the TIMERS task, so g_ticks grows only while that task gets to run.
void CALLBACK tick(HWND, UINT, UINT, DWORD) {
    ++g_ticks;
}

// Shared between the PROG task and the test body. A result of -100 means that the dialog call has
// not returned, as the calls tested here give IDOK, 0 or -1.
struct ModalRun {
    int result = -100;
    bool owner_disabled = false;
    int filter_calls = 0;
    HWND owner = 0;
};
ModalRun g_run;

// MSGF_DIALOGBOX marks messages taken from the queue by a dialog's own loop, so the count shows
// that the loop offers them to hooks. The call is passed on so that other hooks still see it.
LRESULT CALLBACK filter_hook(int code, WPARAM wp, LPARAM lp) {
    if (code == MSGF_DIALOGBOX) ++g_run.filter_calls;
    return CallNextHookEx(0, code, wp, lp);
}

LRESULT CALLBACK plain(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(h, msg, wp, lp);
}

// DialogBoxIndirect takes a global memory handle, not a pointer. The block is locked just long
// enough to copy the bytes in. The caller owns the handle and frees it after the dialog is gone.
HGLOBAL global_template(const DialogTemplate& t) {
    std::vector<uint8_t> bytes = dlg::build_template(t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
    GlobalUnlock(mem);
    return mem;
}

TEST_F(DialogTest, ModalDialogKeepsAnotherTasksTimerRunningAndDisablesOwner) {
    g_ticks = 0;
    g_run = ModalRun{};
    // Recorder will end the dialog when the OK command arrives.
    g_log.end_on = IDOK;
    testkit::register_class("KTestOwner", plain);
    // A second task with a 50 ms timer. Its ticks arrive only if the modal loop of PROG lets other
    // tasks run.
    desktop.start_task("TIMERS", [] {
        SetTimer(0, 1, 50, tick);
        testkit::message_loop();
    });
    HGLOBAL mem = global_template(sample());
    HTASK prog = desktop.start_task("PROG", [mem] {
        g_run.owner = CreateWindow("KTestOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                   300, 200, 0, 0, 0, nullptr);
        HHOOK hook = SetWindowsHookEx(WH_MSGFILTER, filter_hook, 0, GetCurrentTask());
        // Does not return while the dialog is up, so result keeps -100 until then.
        g_run.result = DialogBoxIndirect(0, mem, g_run.owner, recorder);
        UnhookWindowsHookEx(hook);
        // Keeps the task alive after the dialog, so that its owner window still exists when the
        // test asks whether it is enabled again.
        testkit::message_loop();
    });
    ASSERT_TRUE(prog);
    HWND dlg = FindWindow("#32770", "Sample");
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(IsWindowVisible(dlg));
    // A modal dialog disables its owner for as long as it is up.
    EXPECT_FALSE(IsWindowEnabled(g_run.owner));
    // 520 ms hold ten periods of 50 ms with 20 ms to spare, hence at least 10 ticks.
    desktop.advance(520);
    EXPECT_GE(g_ticks, 10);
    EXPECT_EQ(g_run.result, -100); // still up
    // Enter in the dialog: the default button ends it.
    SetActiveWindow(dlg);
    // The key goes through the input queue this time and not through press, so the modal loop
    // itself has to fetch it and pass it to the dialog manager.
    win::key_input(WM_KEYDOWN, VK_RETURN, 0);
    win::key_input(WM_KEYUP, VK_RETURN, 0);
    // PROG has to run before the result changes, so the desktop is driven until it does.
    ASSERT_TRUE(desktop.run_until([] { return g_run.result != -100; }));
    EXPECT_EQ(g_run.result, IDOK);
    EXPECT_GT(g_run.filter_calls, 0);
    EXPECT_FALSE(IsWindow(dlg));
    EXPECT_TRUE(IsWindowEnabled(g_run.owner));
    GlobalFree(mem);
}

TEST_F(DialogTest, ModalDialogEndsWhenItsOwnersTaskEnds) {
    g_run = ModalRun{};
    HGLOBAL mem = global_template(sample());
    HTASK prog = desktop.start_task("PROG", [mem] {
        g_run.owner = CreateWindow("KTestOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                   300, 200, 0, 0, 0, nullptr);
        g_run.result = DialogBoxIndirect(0, mem, g_run.owner, recorder);
    });
    testkit::register_class("KTestOwner", plain);
    ASSERT_TRUE(prog);
    ASSERT_TRUE(FindWindow("#32770", "Sample"));
    // Recorder has no end_on here, so no button closes the dialog: the quit message must break the
    // modal loop.
    PostAppMessage(prog, WM_QUIT, 0, 0);
    ASSERT_TRUE(desktop.run_until([prog] { return !IsTask(prog); }));
    EXPECT_FALSE(FindWindow("#32770", "Sample"));
    // A dialog ended by the quit message gives 0, which differs from -100 for a call that did not
    // return and from -1 for one that failed.
    EXPECT_EQ(g_run.result, 0);
    GlobalFree(mem);
}

TEST_F(DialogTest, BadTemplatesFailCleanly) {
    DialogTemplate t = sample();
    // The unknown class is the last item, so creation fails after the other controls have been
    // dealt with, and the dialog made so far must be gone too.
    t.items.push_back(item("NOSUCHCLASS", "", 77, 0));
    HGLOBAL mem = global_template(t);
    EXPECT_EQ(DialogBoxIndirect(0, mem, 0, recorder), -1);
    EXPECT_FALSE(FindWindow("#32770", "Sample"));
    GlobalFree(mem);
    // A missing resource gives -1 from the modal call, but 0 from the modeless one, which returns
    // a window handle.
    EXPECT_EQ(DialogBox(0, "NOSUCHDIALOG", 0, recorder), -1);
    EXPECT_EQ(CreateDialog(0, MAKEINTRESOURCE(999), 0, recorder), 0);
}

// ---- directory lists

TEST_F(DialogTest, DlgDirListFillsListAndPathFromFixtureDirectory) {
    // The temporary home supplies the directory that appears as drive C:, so root is seen by the
    // calls below as "C:\FIX".
    test::TempHome home;
    namespace fs = std::filesystem;
    fs::path root = fs::path(home.c()) / "FIX";
    fs::create_directories(root / "SUB");
    for (const char* f : {"A.TXT", "B.TXT", "C.DOC"})
        std::ofstream(root / f) << "x";
    DialogTemplate t = sample();
    // LBS_SORT fixes the order of the names, which makes an exact comparison possible.
    t.items.push_back(item("LISTBOX", "", 50, LBS_SORT | LBS_NOTIFY | WS_VSCROLL, 4, 4, 80, 60));
    t.items.push_back(item("STATIC", "", 51, SS_LEFT));
    t.items.push_back(item("COMBOBOX", "", 52, CBS_DROPDOWNLIST, 100, 4, 80, 60));
    HWND d = create(t);
    ASSERT_TRUE(d);
    // Reads a whole list through the given pair of messages, so one helper serves list boxes and
    // combo boxes.
    auto items = [d](int id, UINT count_msg, UINT text_msg) {
        std::vector<std::string> v;
        int n = int(SendDlgItemMessage(d, id, count_msg, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[64] = {};
            SendDlgItemMessage(d, id, text_msg, WPARAM(i), reinterpret_cast<LPARAM>(buf));
            v.push_back(buf);
        }
        return v;
    };
    // The first case makes C:\FIX the current directory and the others have no path, so they
    // depend on it having run. Type 0 lists plain files, DDL_DIRECTORY adds directories, and
    // DDL_EXCLUSIVE leaves the files out. The last case names an empty directory, which succeeds
    // with an empty list.
    struct Case {
        const char* spec;
        UINT type;
        std::vector<std::string> expected;
        const char* path;
        const char* spec_after;
    } cases[] = {
        {"C:\\FIX\\*.TXT", 0, {"A.TXT", "B.TXT"}, "C:\\FIX", "*.TXT"},
        {"*.*", DDL_DIRECTORY, {"..", "A.TXT", "B.TXT", "C.DOC", "SUB"}, "C:\\FIX", "*.*"},
        {"*.*", DDL_DIRECTORY | DDL_EXCLUSIVE, {"..", "SUB"}, "C:\\FIX", "*.*"},
        {"SUB", 0, {}, "C:\\FIX\\SUB", "*.*"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        char spec[64];
        // The call writes the pattern back into its argument, so each spec is copied into a
        // writable buffer.
        std::strcpy(spec, cases[i].spec);
        ASSERT_TRUE(DlgDirList(d, spec, 50, 51, cases[i].type)) << "case " << i;
        std::vector<std::string> got = items(50, LB_GETCOUNT, LB_GETTEXT);
        std::vector<std::string> want;
        // The box shows directories in brackets, so ".." is expected as "[..]".
        for (auto& e : cases[i].expected)
            want.push_back(e == ".." || e == "SUB" ? "[" + e + "]" : e);
        // Without regard to case the bracket sorts before the letters, so directories come first,
        // as in the sorted list box.
        std::sort(want.begin(), want.end(),
                  [](auto& a, auto& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        EXPECT_EQ(got, want) << "case " << i;
        char path[64];
        GetDlgItemText(d, 51, path, sizeof path);
        EXPECT_STREQ(path, cases[i].path) << "case " << i;
        EXPECT_STREQ(spec, cases[i].spec_after) << "case " << i;
        // The last case moved into SUB; the rest of the test lists C:\FIX again.
        if (i == 3) dos::set_current_dir("C:\\FIX");
    }
    // Selecting: files come back as they are, directories with a backslash.
    char spec[64] = "*.*";
    // A static id of 0 leaves the path text unwritten.
    DlgDirList(d, spec, 50, 0, DDL_DIRECTORY);
    char out[64];
    // -1 starts the search at the top of the list.
    SendDlgItemMessage(d, 50, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("[SUB]"));
    EXPECT_TRUE(DlgDirSelect(d, out, 50));
    EXPECT_STREQ(out, "SUB\\");
    SendDlgItemMessage(d, 50, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("B.TXT"));
    // FALSE stands for a file here, not for failure; the text in out tells the two apart.
    EXPECT_FALSE(DlgDirSelect(d, out, 50));
    EXPECT_STREQ(out, "B.TXT");

    std::strcpy(spec, "*.DOC");
    ASSERT_TRUE(DlgDirListComboBox(d, spec, 52, 0, 0));
    EXPECT_EQ(items(52, CB_GETCOUNT, CB_GETLBTEXT), std::vector<std::string>{"C.DOC"});
    // The select call reads the current selection, so the one entry has to be chosen first.
    SendDlgItemMessage(d, 52, CB_SETCURSEL, 0, 0);
    EXPECT_FALSE(DlgDirSelectComboBox(d, out, 52));
    EXPECT_STREQ(out, "C.DOC");

    // DDL_POSTMSGS: the list is filled when the posted messages are handled, from a copy of
    // the pattern, so the caller's buffer may be reused at once.
    std::strcpy(spec, "*.TXT");
    ASSERT_TRUE(DlgDirList(d, spec, 50, 0, DDL_POSTMSGS));
    std::strcpy(spec, "*.DOC");
    ASSERT_TRUE(DlgDirListComboBox(d, spec, 52, 0, DDL_POSTMSGS));
    // Fills all but the last byte, which is still zero, so spec stays a terminated string while
    // neither pattern survives in it.
    std::memset(spec, 'x', sizeof spec - 1);
    // The five are "[..]", "[SUB]" and the three files from the DDL_DIRECTORY listing.
    EXPECT_EQ(items(50, LB_GETCOUNT, LB_GETTEXT).size(), 5u); // the listing before, still
    MSG m;
    // Dispatching handles the posted resets and listings of both boxes in the order they were
    // queued.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
        DispatchMessage(&m);
    EXPECT_EQ(items(50, LB_GETCOUNT, LB_GETTEXT), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_EQ(items(52, CB_GETCOUNT, CB_GETLBTEXT), std::vector<std::string>{"C.DOC"});
    // A pattern that cannot be listed fails at once; nothing is posted.
    std::strcpy(spec, "C:\\FIX\\NODIR\\*.*");
    EXPECT_FALSE(DlgDirList(d, spec, 50, 0, DDL_POSTMSGS));
    // PM_NOREMOVE looks without taking, and an empty queue shows that not even the reset was
    // posted.
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE | PM_NOYIELD));

    // A directory that does not exist: FALSE, and the list is left alone.
    std::strcpy(spec, "C:\\NODIR\\*.*");
    EXPECT_FALSE(DlgDirList(d, spec, 50, 51, 0));
    DestroyWindow(d);
}

} // namespace
