// Rows on the clipboard: the block's layout, blocks that do not match their header or the
// table, and rows copied in one program and pasted into another's table.
#include "grid_fixture.h"

#include <functional>

namespace gridtest {
namespace {

// Puts rows through the clipboard and checks both the bytes of the block and what a table does
// with them. A test selects rows and sends WM_COPY, then reads the block back with clip(), and
// either checks it at fixed offsets with u16() and u32() or alters it and returns it with put().
// The tables of editable() share one column layout, so a block copied from one fits another until
// a test changes it. Both clip() and put() open and close the clipboard themselves, so call them
// while it is closed.
class ClipboardTest : public GridTest {
  protected:
    UINT format() const { return RegisterClipboardFormat("Vq-Table-Row-Format"); }
    // Returns an empty vector when the clipboard cannot be opened or holds no block of this
    // format. The bytes are copied while the handle is locked, because the memory stays the
    // clipboard's: it is unlocked here but not freed.
    std::vector<uint8_t> clip() {
        std::vector<uint8_t> v;
        if (!OpenClipboard(main_)) return v;
        if (HANDLE h = GetClipboardData(format())) {
            const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
            v.assign(p, p + GlobalSize(h));
            GlobalUnlock(h);
        }
        CloseClipboard();
        return v;
    }
    // The memory is allocated at the exact size of the vector, so shrinking the vector is how a
    // test makes a short block. After SetClipboardData the handle belongs to the clipboard and
    // must not be freed here.
    void put(const std::vector<uint8_t>& bytes) {
        HGLOBAL h = GlobalAlloc(GHND | GMEM_SHARE, DWORD(bytes.size()));
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
        GlobalUnlock(h);
        ASSERT_TRUE(OpenClipboard(main_));
        EmptyClipboard();
        SetClipboardData(format(), h);
        CloseClipboard();
    }
    // Reads the low byte first: bytes 0xB8 0x00 give 184. There is no range check, so assert the
    // size of the block before reading from it.
    static WORD u16(const std::vector<uint8_t>& b, size_t at) {
        return WORD(b[at] | (b[at + 1] << 8));
    }
    // The bytes are widened to DWORD before the shift, so that a high byte of 0x80 or more does
    // not run into the sign bit of an int.
    static DWORD u32(const std::vector<uint8_t>& b, size_t at) {
        return DWORD(b[at]) | (DWORD(b[at + 1]) << 8) | (DWORD(b[at + 2]) << 16) |
               (DWORD(b[at + 3]) << 24);
    }
    // An editable table has a new-record row after its last record: with 4 rows, record 4 is that
    // row.
    HWND editable(int rows) {
        HWND t = table(TS_EDITABLE | TS_MULTISEL, row_columns(2), 100);
        fill(t, rows);
        return t;
    }
};

// Three rows of a two-column table of 100-byte records make a 520-byte block whose rows start
// at offset 184.
TEST_F(ClipboardTest, CopiedRowsMakeTheBlockOfTheFormat) {
    // The sizes add up as 96 + 2 * 44 = 184 bytes before the rows, then 3 rows of 100 + 12 bytes:
    // 184 + 336 = 520.
    std::vector<TableColumnDesc> cols = {column(TCT_TEXT, 10, 0, 20, "A"),
                                         column(TCT_LONG, 8, 20, 4, "B", 1, 2)};
    HWND t = create_table();
    TableConfig c = config(TS_MULTISEL, cols, 100);
    c.RecordSize = 100;
    ASSERT_EQ(SendMessage(t, TM_CONFIGURE, 0, reinterpret_cast<LPARAM>(&c)), 0);
    for (int i = 0; i < 5; ++i) {
        uint8_t rec[100] = {};
        // The first and last bytes mark the record, so the checks below can tell which row was
        // copied and that it came whole. Record 1 starts with 'b' and record 4 with 'e'.
        rec[0] = uint8_t('a' + i);
        rec[99] = uint8_t(i);
        TableCellRef ref{0, 0, 0, rec};
        ASSERT_EQ(SendMessage(t, TM_ADDRECORD, 0, reinterpret_cast<LPARAM>(&ref)), 0);
    }
    EXPECT_EQ(SendMessage(t, WM_COPY, 0, 0), 4) << "no selected rows";
    // Deliberately out of order: the block must hold records 1, 2 and 4 in that order.
    std::vector<LONG> sel = {4, 1, 2};
    SendMessage(t, TM_SETROWSEL, 3, reinterpret_cast<LPARAM>(sel.data()));
    ASSERT_EQ(SendMessage(t, WM_COPY, 0, 0), 0);
    const std::vector<uint8_t> b = clip();
    ASSERT_EQ(b.size(), 520u);
    EXPECT_EQ(u32(b, 0), 12345u);
    EXPECT_EQ(u32(b, 4), 1u);
    EXPECT_EQ(u16(b, 8), 1);
    EXPECT_EQ(u32(b, 10), 3u);
    EXPECT_EQ(u16(b, 14), 2);
    EXPECT_EQ(u16(b, 16), 100);
    EXPECT_EQ(u16(b, 18), 184);
    // Column descriptors start at offset 52 and take 44 bytes each, so the second is at 96.
    EXPECT_EQ(u16(b, 52 + 44), TCT_LONG) << "the second descriptor";
    EXPECT_EQ(u16(b, 52 + 44 + 6), 8) << "its width in characters";
    EXPECT_EQ(b[184], 'b') << "rows in ascending record order";
    EXPECT_EQ(b[184 + 112], 'c');
    EXPECT_EQ(b[184 + 224], 'e');
    // Offset 507 is the last byte of record 4. The 12 extra bytes of a row follow its record.
    EXPECT_EQ(b[184 + 224 + 99], 4);
    EXPECT_TRUE(g_rec.calls.empty()) << "WM_COPY raises no codes";
}

// Blocks that are short, forged or of another table are refused: nothing is written.
TEST_F(ClipboardTest, BlocksThatDoNotFitAreRefused) {
    HWND source = editable(3);
    std::vector<LONG> sel = {0, 1};
    SendMessage(source, TM_SETROWSEL, 2, reinterpret_cast<LPARAM>(sel.data()));
    ASSERT_EQ(SendMessage(source, WM_COPY, 0, 0), 0);
    const std::vector<uint8_t> good = clip();
    // That is 228 bytes before the rows and two rows of 42 bytes, 312 in all.
    ASSERT_EQ(good.size(), 96u + 44 * 3 + 2 * (30 + 12));
    // Each case spoils one thing, so a refusal can be traced to it. With 200 rows the block would
    // need 228 + 200 * 42 = 8628 bytes, far above 312. Setting byte 13, the top byte of the row
    // count, gives 0xFF000002 rows, whose total size no longer fits in 32 bits.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> forge;
    } cases[] = {
        {"cut short", [](auto& b) { b.resize(b.size() - 1); }},
        {"no rows", [](auto& b) { b[10] = 0; }},
        {"more rows than the block holds", [](auto& b) { b[10] = 200; }},
        {"a row count that overflows", [](auto& b) { b[13] = 0xFF; }},
        {"wrong magic", [](auto& b) { b[0] ^= 1; }},
        {"wrong version", [](auto& b) { b[4] = 2; }},
        {"other column count", [](auto& b) { b[14] = 2; }},
        {"other record size", [](auto& b) { b[16] = 31; }},
        {"other row offset", [](auto& b) { b[18] = 0; }},
        {"other field offset", [](auto& b) { b[52 + 44 + 10] = 21; }},
        {"other column type", [](auto& b) { b[52] = TCT_LISTPLAIN; }},
        {"only the header", [](auto& b) { b.resize(20); }},
    };
    HWND target = editable(4);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A fresh copy, so that the damage of one case does not carry over to the next.
        std::vector<uint8_t> b = good;
        cases[i].forge(b);
        put(b);
        EXPECT_EQ(SendMessage(target, TM_CANPASTE, 0, 0), 0) << cases[i].what;
        // Emptied before the paste, so that the beep found below belongs to this case.
        kestro::win::clear_interactions();
        EXPECT_EQ(SendMessage(target, WM_PASTE, 0, 0), 3) << cases[i].what;
        ASSERT_FALSE(desktop.log().empty()) << cases[i].what;
        EXPECT_EQ(desktop.log().back().kind, "MessageBeep") << cases[i].what;
        EXPECT_STREQ(record(target, 0).name, "n0") << cases[i].what;
    }
    // The good block fits at record 3 (into the new-record row) but not at the new-record row
    // itself with two rows.
    put(good);
    // Two rows from record 4 would need a record 5, and the table ends at its new-record row.
    TableCellRef ref{0, 4, 0, nullptr};
    SendMessage(target, TM_SETCURCELL, 0, reinterpret_cast<LPARAM>(&ref));
    EXPECT_EQ(SendMessage(target, TM_CANPASTE, 0, 0), 0);
    ref.Record = 3;
    SendMessage(target, TM_SETCURCELL, 0, reinterpret_cast<LPARAM>(&ref));
    EXPECT_EQ(SendMessage(target, TM_CANPASTE, 0, 0), 1);
    ASSERT_EQ(SendMessage(target, WM_PASTE, 0, 0), 0);
    // The source's records 0 and 1 went in; record 3 was "n3" before.
    EXPECT_STREQ(record(target, 3).name, "n0");
    EXPECT_STREQ(record(target, 4).name, "n1") << "the new-record row took the second row";
    LONG modified = 0;
    SendMessage(target, TM_GETMODIFIED, 0, reinterpret_cast<LPARAM>(&modified));
    EXPECT_EQ(modified & 0xFFFF, 1);
}

// Ctrl+Insert in one program's table and Shift+Insert in another's move rows between them;
// the keys raise codes 50 to 53.
TEST_F(ClipboardTest, RowsMoveBetweenTheTablesOfTwoPrograms) {
    HWND source = editable(5);
    // Rows that are not neighbours, to show that they are pasted one after the other.
    std::vector<LONG> sel = {1, 3};
    SendMessage(source, TM_SETROWSEL, 2, reinterpret_cast<LPARAM>(sel.data()));
    SetFocus(source);
    // Whatever the focus change sets off has to be over before the recorder is cleared, or its
    // codes would mix with those of the key.
    settle();
    g_rec.clear();
    kestro::uikit::press(desktop, VK_INSERT, false, true);
    EXPECT_EQ(g_rec.count(TCB_BEFORECOPY), 1u);
    EXPECT_EQ(g_rec.count(TCB_AFTERCOPY), 1u);
    EXPECT_EQ(g_rec.calls.back().a, 2) << "two rows copied";

    HWND other = 0;
    std::vector<TableColumnDesc> cols = row_columns(2);
    TableConfig c = config(TS_EDITABLE, cols, 100);
    // The lambda writes to other and reads c by reference, so both are declared outside it and
    // live until the test ends.
    desktop.start_task("OTHER", [&] {
        HWND main = CreateWindow("GridTestMain", "Other", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 640,
                                 480, 0, 0, 0, nullptr);
        other = CreateWindow("KS-Table", "", WS_CHILD | WS_VISIBLE, 0, 0, 600, 400, main, HMENU(1),
                             0, nullptr);
        SendMessage(other, TM_CONFIGURE, 0, reinterpret_cast<LPARAM>(&c));
        for (int i = 0; i < 3; ++i) {
            Row r = row("o" + std::to_string(i));
            TableCellRef ref{0, 0, 0, &r};
            SendMessage(other, TM_ADDRECORD, 0, reinterpret_cast<LPARAM>(&ref));
        }
        // Keeps the second program running; without the loop its function would return while the
        // test still needs the window.
        kestro::testkit::message_loop();
    });
    settle();
    ASSERT_TRUE(IsWindow(other));
    // Record 1 of three: the two rows replace records 1 and 2, the last ones, and record 0 has to
    // stay as it was.
    TableCellRef ref{0, 1, 0, nullptr};
    SendMessage(other, TM_SETCURCELL, 0, reinterpret_cast<LPARAM>(&ref));
    EXPECT_EQ(SendMessage(other, TM_CANPASTE, 0, 0), 1);
    ASSERT_EQ(SendMessage(other, WM_PASTE, 0, 0), 0);
    EXPECT_STREQ(record(other, 1).name, "n1");
    EXPECT_STREQ(record(other, 2).name, "n3");
    EXPECT_STREQ(record(other, 0).name, "o0");
}

} // namespace
} // namespace gridtest
