// Edit controls: editing, selection, styles, lines, local memory, undo, clipboard, superclasses.
#include "ctl_fixture.h"
#include "kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace kestro::testkit;

// Drives edit controls by messages alone and checks their text, selection and notifications.
// Characters go in through type, key presses and edit messages are sent directly, and the results
// are read back with text_of, sel and the parent's log. Within a test the steps mostly build on
// each other, since the control keeps its text, selection and undo state between them. The last
// part builds a new window class on top of EDIT, whose two window procedures share the original
// procedure and the offset of the added window bytes through globals.
void type(HWND h, const std::string& s) {
    // The cast to unsigned char keeps character codes above 127 from being sign-extended into
    // large WPARAM values.
    for (char c : s)
        SendMessage(h, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 0);
}

// The reply packs the start in the low word and the end in the high word, so it compares directly
// with MAKELPARAM(start, end).
LPARAM sel(HWND h) {
    return SendMessage(h, EM_GETSEL, 0, 0);
}

TEST_F(ControlTest, EditTypingStylesAndLimit) {
    struct Case {
        DWORD style;
        int limit; // 0: none
        // Sent one character at a time, control characters included. In the first case "Hello\bo!"
        // types Hello, takes back the o, then adds "o!", which gives "Hello!".
        const char* typed;
        // Null where the exact length depends on the font; the test then only asks that some of
        // the typed text was refused.
        const char* text;
        // A lower bound when it is not 0, while 0 means exactly none. With a limit of 3, "abcde"
        // has two characters refused, hence 2.
        int maxtext; // EN_MAXTEXT count
    } cases[] = {
        {ES_AUTOHSCROLL, 0, "Hello\bo!", "Hello!", 0},
        {ES_AUTOHSCROLL | ES_UPPERCASE, 0, "abc", "ABC", 0},
        {ES_AUTOHSCROLL | ES_LOWERCASE, 0, "AbC", "abc", 0},
        {ES_AUTOHSCROLL, 3, "abcde", "abc", 2},
        {ES_AUTOHSCROLL | ES_READONLY, 0, "abc", "", 0},
        {ES_AUTOHSCROLL, 0, "a\tb\rc", "abc", 0},                // no tabs or breaks on one line
        {ES_MULTILINE | ES_AUTOVSCROLL, 0, "a\rb", "a\r\nb", 0}, // Enter makes a line
        {0, 0, "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww", nullptr, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        HWND e = child("EDIT", "", cases[i].style | WS_BORDER, 5, 10, 10, 120, 24);
        if (cases[i].limit) SendMessage(e, EM_LIMITTEXT, WPARAM(cases[i].limit), 0);
        log().clear();
        type(e, cases[i].typed);
        if (cases[i].text) {
            EXPECT_EQ(text_of(e), cases[i].text) << "case " << i;
        } else {
            // Without ES_AUTOHSCROLL the text stops at the edge of the box.
            EXPECT_LT(text_of(e).size(), std::strlen(cases[i].typed)) << "case " << i;
        }
        EXPECT_GE(count(EN_MAXTEXT), cases[i].maxtext) << "case " << i;
        if (!cases[i].maxtext) {
            EXPECT_EQ(count(EN_MAXTEXT), 0) << "case " << i;
        }
        // The two notifications come in pairs for each accepted change, so a refused character
        // must not raise one without the other.
        EXPECT_EQ(count(EN_CHANGE), count(EN_UPDATE)) << "case " << i;
        DestroyWindow(e);
    }
}

TEST_F(ControlTest, EditSelectionByMessagesAndKeys) {
    HWND e = child("EDIT", "hello world", ES_AUTOHSCROLL, 5);
    // All rows act on the same edit in order, and a row with -2 continues from the selection of
    // the row before. From (4, 4), Shift+Right gives (4, 5), another gives (4, 6), a plain Left
    // collapses to (4, 4), and Shift+End reaches (4, 11), the end of the text.
    struct Case {
        LPARAM set; // EM_SETSEL lParam, or -2 for none
        WPARAM key; // a key after it, 0 for none
        bool shift;
        LPARAM expected; // EM_GETSEL
    } cases[] = {
        {MAKELPARAM(0, 0xFFFF), 0, false, MAKELPARAM(0, 11)}, // all
        {MAKELPARAM(6, 3), 0, false, MAKELPARAM(3, 6)},       // reported low, high
        {MAKELPARAM(2, 50), 0, false, MAKELPARAM(2, 11)},     // clipped
        {MAKELPARAM(4, 4), VK_RIGHT, true, MAKELPARAM(4, 5)},
        {-2, VK_RIGHT, true, MAKELPARAM(4, 6)},
        {-2, VK_LEFT, false, MAKELPARAM(4, 4)}, // collapses to the left edge
        {-2, VK_END, true, MAKELPARAM(4, 11)},
        {-2, VK_HOME, false, MAKELPARAM(0, 0)},
        {MAKELPARAM(0xFFFF, 0), 0, false, MAKELPARAM(0, 0)}, // -1: no selection
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].set != -2) SendMessage(e, EM_SETSEL, 0, cases[i].set);
        if (cases[i].key) {
            // WM_KEYDOWN does not say whether Shift is down, so the key state is set around the
            // message. It is released at once, or the following rows would extend the selection
            // too.
            if (cases[i].shift) hold_key(VK_SHIFT, true);
            SendMessage(e, WM_KEYDOWN, cases[i].key, 0);
            if (cases[i].shift) hold_key(VK_SHIFT, false);
        }
        EXPECT_EQ(sel(e), cases[i].expected) << "case " << i;
    }
    // Replacing the selection, then undo and redo by undoing the undo.
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 5));
    SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("HELLO"));
    EXPECT_EQ(text_of(e), "HELLO world");
    EXPECT_TRUE(SendMessage(e, EM_GETMODIFY, 0, 0));
    EXPECT_TRUE(SendMessage(e, EM_CANUNDO, 0, 0));
    SendMessage(e, EM_UNDO, 0, 0);
    EXPECT_EQ(text_of(e), "hello world");
    // There is one level of undo and undoing fills it again, so a second undo brings the
    // replacement back. EM_UNDO and WM_UNDO are both used and act alike.
    SendMessage(e, WM_UNDO, 0, 0);
    EXPECT_EQ(text_of(e), "HELLO world");
    SendMessage(e, EM_SETMODIFY, FALSE, 0);
    EXPECT_FALSE(SendMessage(e, EM_GETMODIFY, 0, 0));
    // Setting the text clears the modified flag and the undo.
    SetWindowText(e, "new");
    EXPECT_FALSE(SendMessage(e, EM_GETMODIFY, 0, 0));
    EXPECT_FALSE(SendMessage(e, EM_CANUNDO, 0, 0));
    // Mouse: a click places the caret, a drag selects.
    SetWindowText(e, "abcdef");
    // One pixel from the left edge falls before the first letter, so the caret goes to 0. The drag
    // to x = 110 ends past the six letters and selects up to 6.
    SendMessage(e, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 5));
    EXPECT_EQ(sel(e), MAKELPARAM(0, 0));
    SendMessage(e, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(110, 5));
    SendMessage(e, WM_LBUTTONUP, 0, MAKELPARAM(110, 5));
    EXPECT_EQ(sel(e), MAKELPARAM(0, 6));
    // Nothing called SetFocus here: the button press alone gave the edit the focus.
    EXPECT_EQ(GetFocus(), e);
}

TEST_F(ControlTest, EditClipboardCutCopyPasteAndPassword) {
    HWND e = child("EDIT", "copy me", ES_AUTOHSCROLL, 5);
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 4));
    SendMessage(e, WM_COPY, 0, 0);
    ASSERT_TRUE(OpenClipboard(parent_));
    HANDLE mem = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(mem);
    // The memory still belongs to the clipboard, so it is only locked for reading, then unlocked
    // and not freed.
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(mem)), "copy");
    GlobalUnlock(mem);
    // The clipboard can be open for one window at a time, so it must be closed before the edit is
    // asked to paste.
    CloseClipboard();
    // "copy me" has 7 characters, so (7, 7) is the caret at the end and the paste appends.
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(7, 7));
    SendMessage(e, WM_PASTE, 0, 0);
    EXPECT_EQ(text_of(e), "copy mecopy");
    // Five characters take in the space as well, so the cut leaves "mecopy". Undo puts the cut
    // text back in its place.
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 5));
    SendMessage(e, WM_CHAR, 24, 0); // Ctrl+X
    EXPECT_EQ(text_of(e), "mecopy");
    SendMessage(e, WM_CHAR, 26, 0); // Ctrl+Z
    EXPECT_EQ(text_of(e), "copy mecopy");

    // A password edit shows no text through the clipboard.
    HWND p = child("EDIT", "secret", ES_PASSWORD | ES_AUTOHSCROLL, 6);
    ASSERT_TRUE(OpenClipboard(parent_));
    // The earlier cut left text on the clipboard, so without emptying it the check for CF_TEXT
    // would find that old text.
    EmptyClipboard();
    CloseClipboard();
    SendMessage(p, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    SendMessage(p, WM_COPY, 0, 0);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(SendMessage(p, EM_GETPASSWORDCHAR, 0, 0), '*');
    // A read-only edit keeps its text.
    SendMessage(p, EM_SETREADONLY, TRUE, 0);
    EXPECT_TRUE(GetWindowLong(p, GWL_STYLE) & ES_READONLY);
    // The whole text is still selected, so a typed character or a cut that got through would wipe
    // out "secret" and be noticed.
    SendMessage(p, WM_CHAR, 'x', 0);
    SendMessage(p, WM_CUT, 0, 0);
    EXPECT_EQ(text_of(p), "secret");
}

TEST_F(ControlTest, EditLinesOfMultiLineText) {
    // Tall and wide enough to scroll sideways, so lines break only at the hard breaks in the text.
    HWND e = child("EDIT", "", ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL, 5, 10, 10, 200, 100);
    SetWindowText(e, "first\r\nsecond line\r\n\r\nlast");
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 4);
    struct Case {
        int line;
        LRESULT index;
        LRESULT length;
        const char* text;
    } cases[] = {
        {0, 0, 5, "first"}, {1, 7, 11, "second line"}, {2, 20, 0, ""}, {3, 22, 4, "last"},
        {4, -1, 0, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(SendMessage(e, EM_LINEINDEX, WPARAM(cases[i].line), 0), cases[i].index)
            << "case " << i;
        if (cases[i].index < 0) continue;
        // EM_LINELENGTH takes a character position, not a line number.
        EXPECT_EQ(SendMessage(e, EM_LINELENGTH, WPARAM(cases[i].index), 0), cases[i].length)
            << "case " << i;
        EXPECT_EQ(SendMessage(e, EM_LINEFROMCHAR, WPARAM(cases[i].index), 0), cases[i].line)
            << "case " << i;
        char buf[32] = {};
        *reinterpret_cast<WORD*>(buf) = sizeof buf - 1;
        // The first word of the buffer tells the edit how much room there is. The copied line has
        // no guaranteed terminating zero, so the string is built from the returned count.
        LRESULT n =
            SendMessage(e, EM_GETLINE, WPARAM(cases[i].line), reinterpret_cast<LPARAM>(buf));
        EXPECT_EQ(std::string(buf, size_t(n)), cases[i].text) << "case " << i;
    }
    // EM_GETLINE copies no more than the buffer says.
    char small[8] = {};
    *reinterpret_cast<WORD*>(small) = 3;
    EXPECT_EQ(SendMessage(e, EM_GETLINE, 1, reinterpret_cast<LPARAM>(small)), 3);
    EXPECT_EQ(std::string(small, 3), "sec");
    // -1: the caret's line.
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(9, 9));
    EXPECT_EQ(SendMessage(e, EM_LINEINDEX, WPARAM(-1), 0), 7);
    // Down keeps the column; Home goes to the start of the line.
    SendMessage(e, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(sel(e), MAKELPARAM(20, 20));
    SendMessage(e, WM_KEYDOWN, VK_DOWN, 0);
    SendMessage(e, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(sel(e), MAKELPARAM(26, 26));
    // Backspace at a line start joins the lines.
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(22, 22));
    SendMessage(e, WM_CHAR, '\b', 0);
    // The carriage return and line feed go together as one break, taking the count from 4 to 3.
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 3);
    // Soft breaks go with EM_FMTLINES FALSE.
    SetWindowText(e, "a\r\r\nb\r\nc");
    SendMessage(e, EM_FMTLINES, FALSE, 0);
    EXPECT_EQ(text_of(e), "ab\r\nc");
}

TEST_F(ControlTest, EditWrapsWordsAtTheRightEdgeAndMarksSoftBreaks) {
    const std::string text = "one two three four five six seven eight nine ten";
    // The two edits differ only in ES_AUTOHSCROLL, id and place. Without that style a multi-line
    // edit wraps at its width; with it the text stays on one line.
    HWND w = child("EDIT", text.c_str(), ES_MULTILINE | ES_AUTOVSCROLL, 5, 10, 10, 100, 200);
    HWND s = child("EDIT", text.c_str(), ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL, 6, 10, 220,
                   100, 200);
    EXPECT_EQ(SendMessage(s, EM_GETLINECOUNT, 0, 0), 1); // it scrolls instead
    LRESULT lines = SendMessage(w, EM_GETLINECOUNT, 0, 0);
    // The loop and the break count below need several wrapped lines to prove anything, and the
    // exact number depends on the font.
    ASSERT_GT(lines, 2);
    for (LRESULT i = 1; i < lines; ++i) {
        LRESULT at = SendMessage(w, EM_LINEINDEX, WPARAM(i), 0);
        // Fatal, because the next line reads the character before this position and 0 or -1 would
        // index outside the string.
        ASSERT_GT(at, 0);
        EXPECT_EQ(text[size_t(at) - 1], ' ') << "line " << i << " starts after a space";
        EXPECT_EQ(SendMessage(w, EM_LINEFROMCHAR, WPARAM(at), 0), i);
    }
    // Soft breaks in and out; the lines stay the same.
    EXPECT_TRUE(SendMessage(w, EM_FMTLINES, TRUE, 0));
    std::string marked = text_of(w);
    size_t breaks = 0;
    for (size_t p = marked.find("\r\r\n"); p != std::string::npos; p = marked.find("\r\r\n", p + 1))
        ++breaks;
    // A soft break stands between two wrapped lines and none follows the last, so three lines
    // would have two.
    EXPECT_EQ(breaks, size_t(lines - 1));
    EXPECT_EQ(SendMessage(w, EM_GETLINECOUNT, 0, 0), lines);
    SendMessage(w, EM_FMTLINES, FALSE, 0);
    // Taking the soft breaks out must return the very text that went in, since wrapping adds
    // nothing of its own.
    EXPECT_EQ(text_of(w), text);
}

TEST_F(ControlTest, EditTextInLocalMemory) {
    HWND e = child("EDIT", "local", ES_MULTILINE | ES_AUTOVSCROLL, 5, 10, 10, 200, 100);
    HLOCAL h = HLOCAL(SendMessage(e, EM_GETHANDLE, 0, 0));
    ASSERT_TRUE(h);
    EXPECT_STREQ(LocalLock(h), "local");
    LocalUnlock(h);
    // Edits show in the handle.
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(5, 5));
    SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(" text that grows the buffer"));
    // The handle is asked for again and not taken from h, because growing the buffer may have
    // changed it.
    EXPECT_STREQ(LocalLock(HLOCAL(SendMessage(e, EM_GETHANDLE, 0, 0))),
                 "local text that grows the buffer");
    LocalUnlock(HLOCAL(SendMessage(e, EM_GETHANDLE, 0, 0)));
    // A handle of the program's becomes the text.
    HLOCAL mine = LocalAlloc(LMEM_MOVEABLE, 16);
    std::strcpy(LocalLock(mine), "from memory");
    // The program's lock is released before the handle is passed on, so that the edit can lock or
    // resize the block itself.
    LocalUnlock(mine);
    SendMessage(e, EM_SETHANDLE, WPARAM(mine), 0);
    EXPECT_EQ(text_of(e), "from memory");
    EXPECT_EQ(HLOCAL(SendMessage(e, EM_GETHANDLE, 0, 0)), mine);
    // Text handed over as a handle counts as newly set, not as edited by the user.
    EXPECT_FALSE(SendMessage(e, EM_GETMODIFY, 0, 0));
    // Single-line edits have no handle.
    HWND s = child("EDIT", "x", ES_AUTOHSCROLL, 6);
    EXPECT_EQ(SendMessage(s, EM_GETHANDLE, 0, 0), 0);
}

TEST_F(ControlTest, EditFocusNotificationsAndDialogCode) {
    HWND e = child("EDIT", "", ES_AUTOHSCROLL, 5);
    HWND m = child("EDIT", "", ES_MULTILINE | ES_WANTRETURN, 6, 10, 40, 200, 60);
    log().clear();
    SetFocus(e);
    SetFocus(m);
    // Moving the focus tells the edit losing it before the one gaining it, so the kill of 5 stands
    // between the two set notifications.
    EXPECT_EQ(commands(),
              (std::vector<Cmd>{{5, EN_SETFOCUS}, {5, EN_KILLFOCUS}, {6, EN_SETFOCUS}}));
    // WM_GETDLGCODE may carry the key being asked about. For Enter, the multi-line edit with
    // ES_WANTRETURN claims it, while the single-line edit leaves it to the dialog's default
    // button.
    MSG enter{m, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(SendMessage(m, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&enter)) &
                DLGC_WANTALLKEYS);
    EXPECT_FALSE(SendMessage(e, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&enter)) &
                 DLGC_WANTALLKEYS);
    EXPECT_EQ(SendMessage(e, WM_GETDLGCODE, 0, 0),
              LRESULT(DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS));
    // The caret follows the focus.
    POINT p;
    GetCaretPos(&p);
    // The caret now belongs to the multi-line edit, which is still empty, so it stands at the left
    // where text begins and moves right as text is typed.
    EXPECT_EQ(p.x, 2);
    type(m, "ab");
    GetCaretPos(&p);
    EXPECT_GT(p.x, 2);
}

// A superclass of EDIT: its own window bytes after the edit's, a spin button child inside it,
// and a style bit of its own read live.
WNDPROC g_edit_proc;
// Offset of the superclass's own word, just after the window bytes the edit uses. Writing at a
// lower offset would overwrite the edit's state.
int g_extra_at;
constexpr DWORD kSpinStyle = 0x4000; // a style bit the edit does not use

LRESULT CALLBACK spin_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONDOWN) {
        HWND edit = GetParent(h);
        // The style is read at each click and not stored, so a change made with SetWindowLong
        // counts from the next click on.
        int step = (GetWindowLong(edit, GWL_STYLE) & kSpinStyle) ? 10 : 1;
        BOOL ok;
        HWND dlg = GetParent(edit);
        (void)dlg;
        char buf[16];
        GetWindowText(edit, buf, sizeof buf);
        (void)ok;
        // Text that is not a number reads as 0, so an empty edit goes to 1 or 10.
        std::snprintf(buf, sizeof buf, "%d", std::atoi(buf) + step);
        SetWindowText(edit, buf);
        // Counts the clicks in the superclass's extra word, which lets the test see that the edit
        // leaves that word alone.
        SetWindowWord(edit, g_extra_at, WORD(GetWindowWord(edit, g_extra_at) + 1));
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

LRESULT CALLBACK number_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CREATE) {
        // The edit's own creation runs first, so that its state exists before the child window and
        // the extra word are added. Its result is returned, since it decides whether the creation
        // succeeds.
        LRESULT r = CallWindowProc(g_edit_proc, h, msg, wp, lp);
        RECT rc;
        GetClientRect(h, &rc);
        // A strip 12 pixels wide along the right edge, over the full client height.
        CreateWindow("KSpin", "", WS_CHILD | WS_VISIBLE, rc.right - 12, 0, 12, rc.bottom, h, 1, 0,
                     nullptr);
        SetWindowWord(h, g_extra_at, 0);
        return r;
    }
    // This drops other control characters as well, such as Ctrl+X. It filters typing only:
    // EM_REPLACESEL and SetWindowText do not pass through here.
    if (msg == WM_CHAR && (wp < '0' || wp > '9') && wp != '\b') return 0; // digits only
    return CallWindowProc(g_edit_proc, h, msg, wp, lp);
}

TEST_F(ControlTest, EditServesAsBaseOfSuperclassWithChildWindow) {
    WNDCLASS wc{};
    ASSERT_TRUE(GetClassInfo(0, "EDIT", &wc));
    EXPECT_EQ(wc.cbWndExtra, EDIT_WINDOW_EXTRA);
    g_edit_proc = wc.lpfnWndProc;
    // Must be taken before cbWndExtra is enlarged below, since the old size is where the new word
    // starts.
    g_extra_at = wc.cbWndExtra;
    wc.lpfnWndProc = number_proc;
    // Two more bytes make room for the one word that counts clicks.
    wc.cbWndExtra = int16_t(wc.cbWndExtra + 2);
    wc.lpszClassName = "KNumber";
    // Clears away a registration left from an earlier run, which would make RegisterClass fail.
    UnregisterClass("KNumber", 0);
    ASSERT_TRUE(RegisterClass(&wc));
    // Needed before the first KNumber window, whose WM_CREATE creates a KSpin child.
    register_class("KSpin", spin_proc);

    HWND n = child("KNumber", "5", ES_AUTOHSCROLL | WS_BORDER, 8, 10, 10, 100, 24);
    ASSERT_TRUE(n);
    HWND spin = GetWindow(n, GW_CHILD);
    ASSERT_TRUE(spin);
    // The digit goes in and the "x" is swallowed by number_proc before the edit sees it.
    type(n, "1x");
    EXPECT_EQ(text_of(n), "15"); // the caret started at 0: "1" went in front
    click(spin);
    EXPECT_EQ(text_of(n), "16");
    SetWindowLong(n, GWL_STYLE, GetWindowLong(n, GWL_STYLE) | kSpinStyle);
    click(spin);
    // The new style bit raises the step from 1 to 10, so 16 becomes 26.
    EXPECT_EQ(text_of(n), "26");
    EXPECT_EQ(GetWindowWord(n, g_extra_at), 2);
    // The edit still edits: select all and replace.
    SendMessage(n, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    SendMessage(n, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("7"));
    EXPECT_EQ(text_of(n), "7");
    // Still two clicks: replacing the text used the edit's own window bytes, not the added word.
    EXPECT_EQ(GetWindowWord(n, g_extra_at), 2);
    DestroyWindow(n);
    // Destroying a window destroys its children, so the spin button needs no clean-up of its own.
    EXPECT_FALSE(IsWindow(spin));
}

} // namespace
