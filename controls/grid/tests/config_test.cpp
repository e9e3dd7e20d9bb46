// Configuring a table: the checks and their answers, stored values and layout, the cache check
// on tall screens, install counting and destruction.
#include "display.h"
#include "grid_fixture.h"

namespace gridtest {
namespace {

using ConfigTest = GridTest;

// Starts from a table of three columns and capacity 1000, lets one case change it, and expects
// answer 4 from TM_CONFIGURE and again from TM_GETCOUNT, which shows that the window stayed
// unconfigured.
TEST_F(ConfigTest, RefusedConfigurationsAnswerFourAndLeaveTheWindowUnconfigured) {
    // Several cases sit just past a limit: a count of 1001 for a capacity of 1000, a first record
    // of 1 for a count of 0, and a capacity of 13107 where 13106 is accepted further down.
    struct Case {
        const char* what;
        // Runs after config() has been given the columns, yet its changes to them must reach the
        // table. Change the descriptors in place; growing the vector could move them.
        std::function<void(TableConfig&, std::vector<TableColumnDesc>&)> change;
    } cases[] = {
        {"no font", [](TableConfig& c, auto&) { c.Font = 0; }},
        {"reserved word", [](TableConfig& c, auto&) { c.Reserved2 = 1; }},
        {"no cache bytes", [](TableConfig& c, auto&) { c.CacheBytes = 0; }},
        {"no callback", [](TableConfig& c, auto&) { c.Callback = nullptr; }},
        {"record size 0", [](TableConfig& c, auto&) { c.RecordSize = 0; }},
        {"capacity 13107 without cache", [](TableConfig& c, auto&) { c.Capacity = 13107; }},
        {"capacity 32767 in cache mode",
         [](TableConfig& c, auto&) { c.Capacity = 32767, c.Style |= TS_CACHE; }},
        {"editable, count above capacity",
         [](TableConfig& c, auto&) { c.Style |= TS_EDITABLE, c.RecordCount = 1001; }},
        {"editable, first above count",
         [](TableConfig& c, auto&) { c.Style |= TS_EDITABLE, c.FirstRecord = 1; }},
        {"0 columns", [](TableConfig& c, auto&) { c.ColumnCount = 0; }},
        {"100 columns", [](TableConfig& c, auto&) { c.ColumnCount = 100; }},
        {"editable column split without snap",
         [](TableConfig& c, auto&) { c.Style |= TS_EDITABLE | TS_COLSPLIT; }},
        {"row split in cache mode",
         [](TableConfig& c, auto&) { c.Style |= TS_ROWSPLIT | TS_CACHE; }},
        {"field beyond the record",
         [](TableConfig& c, auto& cols) {
             c.RecordSize = 270;
             // The field would end at 260 + 11 = 271, one byte past the record of 270.
             cols[0].FieldOffset = 260, cols[0].FieldSize = 11;
         }},
        {"type 8 as a column", [](TableConfig&, auto& cols) { cols[1].Type = TCT_RECNO; }},
        {"type 15", [](TableConfig&, auto& cols) { cols[1].Type = 15; }},
        {"editable date with an editor",
         [](TableConfig& c, auto& cols) {
             // The date column is refused for having an editor in an editable table, so the style
             // has to be set along with the column.
             c.Style |= TS_EDITABLE;
             cols[1] = column(TCT_DATE, 8, 26, 4, "When", 2);
         }},
        {"edit mode 4", [](TableConfig&, auto& cols) { cols[0].EditMode = 4; }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A hundred descriptors, so that the case with 100 columns has real ones behind its count.
        std::vector<TableColumnDesc> cols(100, column(TCT_TEXT, 10, 0, 20, "A"));
        cols[1] = column(TCT_LONG, 8, 20, 4, "N");
        TableConfig c = config(0, cols, 1000);
        // Set after config() and before the case, so that three columns count unless the case
        // itself changes the number.
        c.ColumnCount = 3;
        cases[i].change(c, cols);
        // A new window for each case: one that is already configured answers 4 to a second
        // TM_CONFIGURE as well, which would hide a case that was wrongly accepted.
        HWND t = create_table();
        EXPECT_EQ(SendMessage(t, TM_CONFIGURE, 0, reinterpret_cast<LPARAM>(&c)), 4)
            << cases[i].what;
        // No count can be -5, so a write to n would show.
        LONG n = -5;
        EXPECT_EQ(SendMessage(t, TM_GETCOUNT, 0, reinterpret_cast<LPARAM>(&n)), 4) << cases[i].what;
        EXPECT_EQ(n, -5) << "nothing is written before configuration: " << cases[i].what;
        DestroyWindow(t);
    }
    // Destroying the windows raised no code either, whereas a configured table sends TCB_DESTROY.
    EXPECT_EQ(g_rec.calls.size(), 0u);
}

TEST_F(ConfigTest, AcceptedConfigurationStoresItsValuesOnce) {
    std::vector<TableColumnDesc> cols = row_columns();
    HWND t = create_table();
    TableConfig c = config(0x08010180, cols, 5000);
    ASSERT_EQ(SendMessage(t, TM_CONFIGURE, 0, reinterpret_cast<LPARAM>(&c)), 0);
    // The same values again are refused: a window is configured once.
    EXPECT_EQ(SendMessage(t, TM_CONFIGURE, 0, reinterpret_cast<LPARAM>(&c)), 4);
    cols[0].Width = 99; // the table keeps its own copy
    TableConfig back{};
    ASSERT_EQ(SendMessage(t, TM_GETCONFIG, 0, reinterpret_cast<LPARAM>(&back)), 0);
    EXPECT_EQ(back.Style, 0x08010180u);
    EXPECT_EQ(back.Capacity, 5000);
    EXPECT_EQ(get_long(t, TM_GETCAPACITY), 5000);
    EXPECT_EQ(get_long(t, TM_GETCOUNT), 0);
    // Widths come back through the pixel conversion: (w*4/3+2)*ave, then back.
    struct {
        // In whole numbers the conversion can lose a character: 12 gives 16 and comes back as 12,
        // but 8 gives 10 and comes back as 7. Column 0 must not read 99, the value put into the
        // caller's array above.
        WPARAM col;
        WORD width;
    } widths[] = {{0, 12}, {1, 7}, {2, 3}};
    for (auto& w : widths) {
        TableColumnDesc d{};
        ASSERT_EQ(SendMessage(t, TM_GETCOLUMN, w.col, reinterpret_cast<LPARAM>(&d)), 0);
        EXPECT_EQ(d.Width, w.width) << "column " << w.col;
    }
    TableColumnDesc d{};
    EXPECT_EQ(SendMessage(t, TM_GETCOLUMN, 3, reinterpret_cast<LPARAM>(&d)), 4);
    // The row heading is as wide as the capacity's digits + 2 average characters.
    HDC dc = GetDC(t);
    // A new device context starts with the system font, whose average width may differ from that
    // of the table's font.
    SelectObject(dc, font_);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    ReleaseDC(t, dc);
    ASSERT_EQ(SendMessage(t, TM_GETROWHEADING, 0, reinterpret_cast<LPARAM>(&d)), 0);
    // Capacity 5000 has four digits, and 4 + 2 = 6.
    EXPECT_EQ(d.Width, 6 * tm.tmAveCharWidth);
    EXPECT_EQ(d.Type, TCT_RECNO1);
    SendMessage(t, TM_SETUSERDATA, 0, 0x12345678);
    EXPECT_EQ(get_long(t, TM_GETUSERDATA), 0x12345678);
    // An empty table has no current row to report.
    EXPECT_TRUE(g_rec.calls.empty());
    // An editable one reports its new-record row as the first current cell.
    g_rec.clear();
    table(TS_EDITABLE, row_columns(2));
    // TCB_AFTERMOVE comes alone, with no code before it to announce a move.
    EXPECT_EQ(g_rec.codes(), std::vector<WORD>{TCB_AFTERMOVE});
}

// Capacity 0 counts as no digits, not as the single digit "0", so the width is 0 + 2 characters.
TEST_F(ConfigTest, RowHeadingOfCapacityZeroIsTwoCharactersWide) {
    HWND t = table(0, row_columns(), 0);
    TableColumnDesc d{};
    SendMessage(t, TM_GETROWHEADING, 0, reinterpret_cast<LPARAM>(&d));
    HDC dc = GetDC(t);
    SelectObject(dc, font_);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    ReleaseDC(t, dc);
    EXPECT_EQ(d.Width, 2 * tm.tmAveCharWidth);
    EXPECT_EQ(add(t, row("x")), 5) << "a table of capacity 0 takes no record";
}

// The print manager's table (30000 records of 255 bytes in 40000 cache bytes) holds too few
// rows for the screen; the held-record limit is raised so that it configures on tall screens.
TEST_F(ConfigTest, SmallCachesAreRaisedToWhatTheScreenNeeds) {
    for (int lines : {768, 1200}) {
        // The screen size has to be set before TM_CONFIGURE, since the limit depends on the
        // screen's height.
        ASSERT_TRUE(kestro::display::set_screen_size(1024, lines));
        kestro::win::clear_interactions();
        std::vector<TableColumnDesc> cols = row_columns();
        HWND t = create_table();
        TableConfig c = config(0x08010182, cols, 30000);
        c.RecordSize = 255;
        c.RecordCount = 30000;
        ASSERT_EQ(SendMessage(t, TM_CONFIGURE, 0, reinterpret_cast<LPARAM>(&c)), 0) << lines;
        EXPECT_TRUE(desktop.log().empty()) << "no message box at " << lines;
        // Two screens of rows and one more. Rows 16 pixels high would give 2 * 48 + 1 = 97 at 768
        // lines and 2 * 75 + 1 = 151 at 1200.
        const LONG need = 2 * (lines / row_height(t)) + 1;
        EXPECT_GE(get_long(t, TM_GETHELDCOUNT), 1) << lines;
        EXPECT_LE(get_long(t, TM_GETHELDCOUNT), need) << lines;
        DestroyWindow(t);
        // A log program's table on the same screen.
        HWND log = table(0x08010180, row_columns(), 13106);
        EXPECT_NE(log, 0);
        DestroyWindow(log);
    }
    // Puts back the height that other tests count on.
    kestro::display::set_screen_size(1024, 768);
}

TEST_F(ConfigTest, DestroyingTellsTheProgramAndFreesTheTable) {
    HWND t = table(TS_EDITABLE, row_columns(2));
    fill(t, 3);
    HWND editor = 0;
    SendMessage(t, TM_GETEDITOR, 0, reinterpret_cast<LPARAM>(&editor));
    ASSERT_TRUE(IsWindow(editor));
    // Drops the codes from configuring and filling, so that those left come from DestroyWindow.
    // The comparison is exact: closing the editor must not add a code of its own.
    g_rec.clear();
    DestroyWindow(t);
    EXPECT_EQ(g_rec.codes(), std::vector<WORD>{TCB_DESTROY});
    EXPECT_FALSE(IsWindow(editor));
}

// Programs install after the library's own entry: the class is not registered again and every
// install counts a use; the cursors come from the library's resources.
TEST_F(ConfigTest, InstallCountsUsesAndTheClassBelongsToTheLibrary) {
    EXPECT_EQ(TABLEINSTALL(0, 0), 3);
    // The second argument may be 0 or 1; an instance of 0, as above, is refused with 3.
    EXPECT_EQ(TABLEINSTALL(HINSTANCE(lib_), 0), 0);
    EXPECT_EQ(TABLEINSTALL(HINSTANCE(lib_), 1), 0);
    TABLEUNINSTALL();
    TABLEUNINSTALL();
    TABLEUNINSTALL();
    WNDCLASS wc{};
    // The class must still be there after the three uninstalls above.
    EXPECT_TRUE(GetClassInfo(0, "KS-Table", &wc));
    EXPECT_EQ(wc.style, CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
    EXPECT_TRUE(GetClassInfo(0, "KS-TableValidate", &wc));
    // GetClassWord reaches the class through one of its windows, so a table is needed here.
    HWND t = table(0, row_columns());
    for (int word : {0, 2, 4, 10, 12, 14})
        EXPECT_NE(GetClassWord(t, word), 0) << "cursor word " << word;
    EXPECT_NE(RegisterClipboardFormat("Vq-Table-Row-Format"), 0);
}

} // namespace
} // namespace gridtest
