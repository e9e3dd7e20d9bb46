// Records and columns of a table: add, insert, delete, move, empty, fields and colours, showing
// columns, and what memory pressure leaves intact.
#include "grid_fixture.h"

namespace gridtest {
namespace {

using RecordsTest = GridTest;

// Follows one table through a chain of changes, so each step relies on the order and count left by
// the one before. Answers other than 0 tell the refusals apart: 4 for a bad insert position, 5 for
// a full table, 6 for moving or deleting a record that does not exist.
TEST_F(RecordsTest, AddInsertDeleteAndMoveKeepTheCurrentRecord) {
    HWND t = table(0x08010180, row_columns(), 6);
    fill(t, 5);
    EXPECT_EQ(get_long(t, TM_GETCOUNT), 5);
    TableCellRef ref{0, 3, 0, nullptr};
    ASSERT_EQ(SendMessage(t, TM_SETCURCELL, 0, reinterpret_cast<LPARAM>(&ref)), 0);
    // Inserting before the current record shifts its number; the same record stays current.
    Row ins = row("ins", 100);
    TableCellRef at{0, 1, 0, &ins};
    ASSERT_EQ(SendMessage(t, TM_INSERTRECORD, 0, reinterpret_cast<LPARAM>(&at)), 0);
    // The order is now n0, ins, n1, n2, n3, n4, so n3 went from 3 to 4.
    EXPECT_EQ(current(t).Record, 4);
    EXPECT_STREQ(record(t, 4).name, "n3");
    EXPECT_STREQ(record(t, 1).name, "ins");
    // Capacity 6 reached: add and insert answer 5 and change nothing.
    EXPECT_EQ(add(t, row("full")), 5);
    EXPECT_EQ(SendMessage(t, TM_INSERTRECORD, 0, reinterpret_cast<LPARAM>(&at)), 5);
    EXPECT_EQ(get_long(t, TM_GETCOUNT), 6);
    // Move record 5 to position 2 while record 4 is current: number 4 is re-selected.
    TableCellRef mv{0, 5, 2, nullptr};
    // The order becomes n0, ins, n4, n1, n2, n3. The current number stays 4, which is now n2:
    // unlike an insert, a move does not follow the record.
    ASSERT_EQ(SendMessage(t, TM_MOVERECORD, 0, reinterpret_cast<LPARAM>(&mv)), 0);
    EXPECT_STREQ(record(t, 2).name, "n4");
    EXPECT_STREQ(record(t, 5).name, "n3");
    EXPECT_EQ(current(t).Record, 4);
    // Six records are numbered 0 to 5, so 6 is the first that does not exist.
    mv = {0, 6, 0, nullptr};
    EXPECT_EQ(SendMessage(t, TM_MOVERECORD, 0, reinterpret_cast<LPARAM>(&mv)), 6);
    // Deleting the current last record makes the one before it current.
    ref = {0, 5, 0, nullptr};
    SendMessage(t, TM_SETCURCELL, 0, reinterpret_cast<LPARAM>(&ref));
    ASSERT_EQ(SendMessage(t, TM_DELETERECORD, 0, reinterpret_cast<LPARAM>(&ref)), 0);
    EXPECT_EQ(current(t).Record, 4);
    // ref still names record 5, which is gone now that five records are left.
    EXPECT_EQ(SendMessage(t, TM_DELETERECORD, 0, reinterpret_cast<LPARAM>(&ref)), 6);
    // Insert positions: -1 and the count append, beyond the count is refused.
    for (LONG pos : {-1L, 5L}) {
        // Each round starts with five records: the insert lands at 5, and the delete through ref,
        // which still names 5, restores the count for the next round.
        at = {0, pos, 0, &ins};
        EXPECT_EQ(SendMessage(t, TM_INSERTRECORD, 0, reinterpret_cast<LPARAM>(&at)), 0) << pos;
        EXPECT_STREQ(record(t, 5).name, "ins");
        SendMessage(t, TM_DELETERECORD, 0, reinterpret_cast<LPARAM>(&ref));
    }
    // With five records, 5 would append and 6 is refused.
    at = {0, 6, 0, &ins};
    EXPECT_EQ(SendMessage(t, TM_INSERTRECORD, 0, reinterpret_cast<LPARAM>(&at)), 4);
    // The messages notify nothing of what they change.
    EXPECT_EQ(g_rec.count(TCB_BEFOREMOVE) + g_rec.count(TCB_AFTERMOVE), 0u);
    EXPECT_EQ(SendMessage(t, TM_DELETEALL, 0, 0), 0);
    EXPECT_EQ(get_long(t, TM_GETCOUNT), 0);
}

TEST_F(RecordsTest, DeletingTheOnlyRecordEmptiesTheTable) {
    HWND t = table(0, row_columns());
    fill(t, 1);
    TableCellRef ref{0, 0, 0, nullptr};
    ASSERT_EQ(SendMessage(t, TM_DELETERECORD, 0, reinterpret_cast<LPARAM>(&ref)), 0);
    EXPECT_EQ(get_long(t, TM_GETCOUNT), 0);
    // An empty table still reports record 0 as current, so a caller must check the count before
    // trusting it.
    EXPECT_EQ(current(t).Record, 0);
    Row r{};
    ref.Buffer = &r;
    // Record 0 does not exist in the empty table, although it is reported as current.
    EXPECT_EQ(SendMessage(t, TM_GETRECORD, 0, reinterpret_cast<LPARAM>(&ref)), 4);
}

TEST_F(RecordsTest, FieldsRowColoursAndTheirBounds) {
    HWND t = table(0, row_columns());
    fill(t, 3);
    int32_t number = 4242;
    // Column 1 of record 2, the number field. The buffer holds the bare field here, not a whole
    // record.
    TableCellRef ref{1, 2, 0, &number};
    ASSERT_EQ(SendMessage(t, TM_SETFIELD, 0, reinterpret_cast<LPARAM>(&ref)), 0);
    // Reading the whole record shows that the field was written at its own offset in Row.
    EXPECT_EQ(record(t, 2).number, 4242);
    int32_t back = 0;
    // A separate variable, so that 4242 can only have come from the table.
    ref.Buffer = &back;
    ASSERT_EQ(SendMessage(t, TM_GETFIELD, 0, reinterpret_cast<LPARAM>(&ref)), 0);
    EXPECT_EQ(back, 4242);
    TableColors colors{1, 1, RGB(255, 0, 0), RGB(0, 0, 255)}, got{};
    ref = {0, 1, 0, &colors};
    ASSERT_EQ(SendMessage(t, TM_SETROWCOLORS, 0, reinterpret_cast<LPARAM>(&ref)), 0);
    ref.Buffer = &got;
    ASSERT_EQ(SendMessage(t, TM_GETROWCOLORS, 0, reinterpret_cast<LPARAM>(&ref)), 0);
    EXPECT_EQ(std::memcmp(&got, &colors, 12), 0);
    Row r = row("replaced", 9);
    ref = {0, 1, 0, &r};
    ASSERT_EQ(SendMessage(t, TM_SETRECORD, 0, reinterpret_cast<LPARAM>(&ref)), 0);
    ref.Buffer = &got;
    SendMessage(t, TM_GETROWCOLORS, 0, reinterpret_cast<LPARAM>(&ref));
    EXPECT_EQ(got.Background, RGB(255, 0, 0)) << "a record write keeps the row's colours";
    // Three records are numbered 0 to 2, so 3 is out of range.
    ref = {0, 3, 0, &r};
    EXPECT_EQ(SendMessage(t, TM_SETRECORD, 0, reinterpret_cast<LPARAM>(&ref)), 4);
    // Without a cell reference the colour messages answer 4 rather than read through the null
    // pointer.
    EXPECT_EQ(SendMessage(t, TM_GETROWCOLORS, 0, 0), 4);
    EXPECT_EQ(SendMessage(t, TM_SETCOLCOLORS, 0, 0), 4);
}

TEST_F(RecordsTest, HidingColumnsMovesTheCurrentCellAndKeepsPositions) {
    HWND t = table(TS_CELLCURSOR, row_columns());
    fill(t, 3);
    TableCellRef ref{1, 0, 0, nullptr};
    SendMessage(t, TM_SETCURCELL, 0, reinterpret_cast<LPARAM>(&ref));
    // wParam is the column and lParam whether it shows. Hiding 1 moves the current cell to 2;
    // hiding 2 leaves nothing on the right, so it goes back to 0.
    ASSERT_EQ(SendMessage(t, TM_SHOWCOLUMN, 1, 0), 0);
    EXPECT_EQ(current(t).Column, 2) << "to the next visible column on the right";
    ASSERT_EQ(SendMessage(t, TM_SHOWCOLUMN, 2, 0), 0);
    EXPECT_EQ(current(t).Column, 0) << "or on the left when none is";
    EXPECT_EQ(SendMessage(t, TM_SHOWCOLUMN, 0, 0), 4) << "the last visible column stays";
    // The three columns are numbered 0 to 2, so 3 is refused.
    EXPECT_EQ(SendMessage(t, TM_SHOWCOLUMN, 3, 1), 4);
    // Showing a column that is already visible counts as success.
    EXPECT_EQ(SendMessage(t, TM_SHOWCOLUMN, 0, 1), 0) << "unchanged";
    SendMessage(t, TM_SHOWCOLUMN, 1, 1);
    SendMessage(t, TM_SHOWCOLUMN, 2, 1);
    // After hiding and showing, column 1 is addressed by the same number as before.
    ref = {1, 0, 0, nullptr};
    EXPECT_EQ(SendMessage(t, TM_SETCURCELL, 0, reinterpret_cast<LPARAM>(&ref)), 0);
    ref = {1, 3, 0, nullptr};
    EXPECT_EQ(SendMessage(t, TM_SETCURCELL, 0, reinterpret_cast<LPARAM>(&ref)), 4);
}

// With global memory capped, adds and inserts answer 1; the held records and the selection are
// as before and the table paints on.
TEST_F(RecordsTest, MemoryPressureFailsAddsAndKeepsTheTable) {
    HWND t = table(0x08010180, row_columns(), 5000);
    fill(t, 40);
    std::vector<LONG> sel = {3, 7};
    SendMessage(t, TM_SETROWSEL, 2, reinterpret_cast<LPARAM>(sel.data()));
    // From here on the table can get no new global memory, which affects its painting as well as
    // its adds.
    kestro::memory::set_global_cap(kestro::memory::global_bytes());
    Row r = row("more");
    EXPECT_EQ(add(t, r), 1);
    TableCellRef at{0, 0, 0, &r};
    EXPECT_EQ(SendMessage(t, TM_INSERTRECORD, 0, reinterpret_cast<LPARAM>(&at)), 1);
    // Invalidates everything and paints at once, so that the painting happens while the cap is
    // still in force.
    InvalidateRect(t, nullptr, TRUE);
    UpdateWindow(t);
    // Lifted before the checks, which then read the table under normal conditions.
    kestro::memory::set_global_cap(0);
    EXPECT_EQ(get_long(t, TM_GETCOUNT), 40);
    // The last record shows that the refused insert at 0 shifted nothing.
    EXPECT_STREQ(record(t, 39).name, "n39");
    EXPECT_EQ(selected(t), sel);
    // The same record is accepted once memory is available, so the refusals were not lasting.
    EXPECT_EQ(add(t, r), 0);
}

} // namespace
} // namespace gridtest
