// An editable table: the editors on the current cell, typing into fields, numeric cells, the
// drop-down list, the masked editor and the new-record row.
#include "grid_fixture.h"

namespace gridtest {
namespace {

// Works an editable table by keys and messages and checks that what is typed or chosen reaches the
// record. A test gets its table from editable(), which returns it with the focus set and the
// recorder emptied, moves with go() or keys, finds the child windows with editor() and list(), and
// compares their text with record(). g_rec counts the codes and can also answer them, and
// desktop.log() shows the beeps. These constants number the columns in the order in which
// editable() builds them, so both must change together.
constexpr WORD kName = 0, kKind = 1, kNumber = 2, kCode = 3;

class EditorTest : public GridTest {
  protected:
    // The columns are laid over the fixture's Row but do not match its members: Kind takes bytes
    // 10 to 19, inside Row's name, and Code starts at byte 26, where Row keeps when. That is why
    // tests read Kind at name + 10 and Code through &r.when.
    HWND editable(int rows = 3, DWORD style = TS_EDITABLE | TS_CELLCURSOR) {
        std::vector<TableColumnDesc> cols = {
            column(TCT_TEXT, 15, 0, 10, "Name", 2), column(TCT_LIST, 10, 10, 10, "Kind", 1),
            column(TCT_LONG, 8, 20, 4, "Number", 2), column(TCT_TEXT, 6, 26, 4, "Code", 3)};
        HWND t = table(style, cols, 100);
        fill(t, rows);
        SetFocus(t);
        settle();
        // Comes last, so that a test counts the codes of its own actions and not those of filling
        // and focusing.
        g_rec.clear();
        return t;
    }
    // Gives 0 for a column that has no editor.
    static HWND editor(HWND t, WPARAM col) {
        WORD h = 0;
        SendMessage(t, TM_GETEDITOR, col, reinterpret_cast<LPARAM>(&h));
        return h;
    }
    static HWND list(HWND t, WPARAM col) {
        WORD h = 0;
        SendMessage(t, TM_GETLIST, col, reinterpret_cast<LPARAM>(&h));
        return h;
    }
    // A record equal to the count means the new-record row. Pending messages are handled before it
    // returns, so the editors are in place when a test asks for them.
    void go(HWND t, int16_t col, LONG rec) {
        TableCellRef ref{col, rec, 0, nullptr};
        ASSERT_EQ(SendMessage(t, TM_SETCURCELL, 0, reinterpret_cast<LPARAM>(&ref)), 0);
        settle();
    }
    static std::string text(HWND h) { return kestro::uikit::text(h); }
};

TEST_F(EditorTest, EditorsSitOnTheCurrentCellAndStoreWhatIsTyped) {
    HWND t = editable();
    ASSERT_NE(editor(t, kName), 0);
    EXPECT_NE(editor(t, kNumber), 0);
    EXPECT_NE(editor(t, kCode), 0);
    EXPECT_EQ(editor(t, kKind), 0) << "display only";
    EXPECT_NE(list(t, kKind), 0);
    EXPECT_EQ(GetFocus(), editor(t, kName)) << "the focus goes on to the editor";
    EXPECT_EQ(text(editor(t, kName)), "n0");
    // Selects the whole text, so that typing replaces "n0" instead of adding to it. Start and end
    // are packed into the low and high words of lParam.
    SendMessage(editor(t, kName), EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    kestro::uikit::type(desktop, "abcdefghijklmno");
    // Compared by length, since ten letters fill the field and leave no room for a terminating
    // zero.
    EXPECT_EQ(std::string(record(t, 0).name, 10), "abcdefghij") << "FieldSize 10 limits the text";
    EXPECT_GE(g_rec.count(TCB_CHANGED), 1u);
    LONG modified = 0;
    SendMessage(t, TM_GETMODIFIED, 0, reinterpret_cast<LPARAM>(&modified));
    EXPECT_EQ(modified & 0xFFFF, 1);
    // Tab takes the next column's editor; its text is the record's field.
    kestro::uikit::press(desktop, VK_TAB);
    EXPECT_EQ(current(t).Column, kKind);
    EXPECT_EQ(GetFocus(), t) << "a column without editor: the table";
    // A list column takes two presses of Tab: the first makes it current with the focus on the
    // table, the second moves the focus into its list, and a third goes on to the next column.
    kestro::uikit::press(desktop, VK_TAB);
    EXPECT_EQ(current(t).Column, kKind);
    EXPECT_EQ(GetFocus(), list(t, kKind)) << "Tab in a list column gives its list the focus";
    kestro::uikit::press(desktop, VK_TAB);
    EXPECT_EQ(current(t).Column, kNumber);
    EXPECT_EQ(text(editor(t, kNumber)), "0");
    EXPECT_TRUE(IsWindowVisible(editor(t, kNumber)));
    EXPECT_FALSE(IsWindowVisible(editor(t, kName)));
}

// A numeric cell takes numbers; anything else beeps and the cell keeps its value.
TEST_F(EditorTest, NumericCellsRefuseTextThatIsNoNumber) {
    HWND t = editable();
    go(t, kNumber, 1);
    SetFocus(editor(t, kNumber));
    kestro::uikit::type(desktop, "123");
    // The cell held 1 before, so 123 also shows that typing replaced the old text; added to it,
    // the digits would have given 1123 or 1231.
    EXPECT_EQ(record(t, 1).number, 123);
    kestro::win::clear_interactions();
    kestro::uikit::type(desktop, "x");
    EXPECT_EQ(record(t, 1).number, 123);
    EXPECT_EQ(text(editor(t, kNumber)), "123");
    const auto log = desktop.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, "MessageBeep");
    SendMessage(editor(t, kNumber), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    // The minus sign arrives first and is not yet a number, so the editor has to let it stand
    // until the digits follow.
    kestro::uikit::type(desktop, "-45");
    EXPECT_EQ(record(t, 1).number, -45);
}

TEST_F(EditorTest, ChoosingAListItemFillsTheCellOnce) {
    HWND t = editable();
    HWND l = list(t, kKind);
    for (const char* s : {"Fax", "Voice", "A very long item that does not fit the field"})
        SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    go(t, kKind, 2);
    EXPECT_TRUE(IsWindowVisible(l));
    g_rec.clear();
    // LB_SETCURSEL does not notify the parent, so the test sends the LBN_SELCHANGE itself. Index 1
    // is "Voice" because the list keeps the order of insertion; sorted, it would be "Fax".
    SendMessage(l, LB_SETCURSEL, 1, 0);
    SendMessage(t, WM_COMMAND, TID_LIST + kKind, MAKELPARAM(l, LBN_SELCHANGE));
    settle();
    EXPECT_EQ(std::string(record(t, 2).name + 10, 5), "Voice");
    EXPECT_EQ(g_rec.count(TCB_CHANGED), 1u);
    SendMessage(l, LB_SETCURSEL, 2, 0);
    SendMessage(t, WM_COMMAND, TID_LIST + kKind, MAKELPARAM(l, LBN_SELCHANGE));
    EXPECT_EQ(std::string(record(t, 2).name + 10, 10), "A very lon") << "cut to the field";
    // Number starts at byte 20, right behind Kind, so text running past its ten bytes would change
    // this value.
    EXPECT_EQ(record(t, 2).number, 2) << "the next field is untouched";
}

TEST_F(EditorTest, MaskedEditorTakesOnlyWhatItsMaskAllows) {
    HWND t = editable();
    EXPECT_EQ(SendMessage(t, TM_MASKLAST, kName, reinterpret_cast<LPARAM>("#")), 4)
        << "not a masked column";
    // Four mask characters make three positions: # takes a digit, ! takes a character and turns it
    // into upper case, and ^ makes the # after it a fixed character. The empty cell therefore
    // reads "__#".
    ASSERT_EQ(SendMessage(t, TM_MASKLAST, kCode, reinterpret_cast<LPARAM>("#!^#")), 0);
    go(t, kCode, 0);
    HWND e = editor(t, kCode);
    EXPECT_EQ(text(e), "__#");
    SetFocus(e);
    SendMessage(e, EM_SETSEL, 0, 0);
    kestro::win::clear_interactions();
    kestro::uikit::type(desktop, "a");
    ASSERT_FALSE(desktop.log().empty());
    EXPECT_EQ(desktop.log().back().kind, "MessageBeep") << "a letter where a digit goes";
    // The refused letter did not move the caret: the 5 still goes into the first position.
    kestro::uikit::type(desktop, "5b");
    EXPECT_EQ(text(e), "5B#");
    const Row r = record(t, 0);
    // The fixed # is stored in the record along with the typed characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r.when), 3), "5B#");
    int16_t filled = 0;
    EXPECT_EQ(SendMessage(t, TM_MASKFIRST, kCode, reinterpret_cast<LPARAM>(&filled)), 0);
    // Two positions were filled by typing; the fixed # does not count.
    EXPECT_EQ(filled, 2);
    EXPECT_EQ(SendMessage(t, TM_MASKFIRST + 2, kCode, reinterpret_cast<LPARAM>("x")), 8);
    char mask[8] = {};
    EXPECT_EQ(SendMessage(t, TM_MASKFIRST + 3, kCode, reinterpret_cast<LPARAM>(mask)), 0);
    // The mask comes back as it was set, with its ^.
    EXPECT_STREQ(mask, "#!^#");
}

// Down on a new-record row with content asks the program (code 1) and appends the record;
// on an empty new-record row it does nothing.
TEST_F(EditorTest, TheNewRecordRowTakesNewRecords) {
    HWND t = editable(2);
    kestro::uikit::press(desktop, VK_END, false, true);
    EXPECT_EQ(current(t).Record, 2) << "Ctrl+End goes to the new-record row";
    kestro::uikit::press(desktop, VK_DOWN);
    EXPECT_EQ(g_rec.count(TCB_STORENEW), 0u);
    EXPECT_EQ(get_long(t, TM_GETCOUNT), 2);
    kestro::uikit::type(desktop, "fresh");
    LONG modified = 0;
    SendMessage(t, TM_GETMODIFIED, 0, reinterpret_cast<LPARAM>(&modified));
    // Typing marks the row as modified, but the record is not added until the row is left with
    // Down.
    EXPECT_EQ(modified & 0xFFFF, 1);
    // Emptied so that calls.front() below is the first code of this key press.
    g_rec.clear();
    kestro::uikit::press(desktop, VK_DOWN);
    ASSERT_EQ(g_rec.count(TCB_STORENEW), 1u);
    // The code carries 2, the number the new record will have, which is the count before it is
    // added.
    EXPECT_EQ(g_rec.calls.front().a, 2);
    EXPECT_EQ(get_long(t, TM_GETCOUNT), 3);
    EXPECT_STREQ(record(t, 2).name, "fresh");
    EXPECT_EQ(current(t).Record, 3) << "the current cell moves on with the new-record row";
    EXPECT_EQ(text(editor(t, kName)), "");
    // A program that refuses keeps the row.
    kestro::uikit::type(desktop, "kept");
    // An answer other than 0 refuses the record: the count stays at 3 and the typed text stays in
    // the editor.
    g_rec.answers[TCB_STORENEW] = 1;
    kestro::uikit::press(desktop, VK_DOWN);
    EXPECT_EQ(get_long(t, TM_GETCOUNT), 3);
    EXPECT_EQ(text(editor(t, kName)), "kept");
}

// Home and End belong to the caret until it reaches that end of the text; after that they move the
// current cell to the first or last column.
TEST_F(EditorTest, HomeInTheMiddleOfTheTextMovesTheCaret) {
    HWND t = editable();
    go(t, kNumber, 1);
    HWND e = editor(t, kNumber);
    SetFocus(e);
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(0, 0));
    kestro::uikit::press(desktop, VK_HOME);
    EXPECT_EQ(current(t).Column, kName) << "at the start Home goes to column 0";
    go(t, kName, 1);
    e = editor(t, kName);
    SetFocus(e);
    // Puts the caret after the first character of "n1", so the first End still has one character
    // to cross and the second one leaves the cell.
    SendMessage(e, EM_SETSEL, 0, MAKELPARAM(1, 1));
    kestro::uikit::press(desktop, VK_END);
    EXPECT_EQ(current(t).Column, kName) << "the caret moves first";
    kestro::uikit::press(desktop, VK_END);
    EXPECT_EQ(current(t).Column, kCode);
}

} // namespace
} // namespace gridtest
