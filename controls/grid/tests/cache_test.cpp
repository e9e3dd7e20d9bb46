// Cache mode against a dBASE table of 10,000 rows that the callback reads through the table
// layer: the held window follows the view, framed by codes 201 and 202.
#include "grid_fixture.h"
#include "kestro/testenv.h"
#include "xbase.h"

#include <algorithm>
#include <cstdlib>

namespace gridtest {
namespace {

constexpr LONG kRows = 10000;

class CacheTest : public GridTest {
  protected:
    void SetUp() override {
        GridTest::SetUp();
        D4INIT(&code_);
        code_.safety = 0;
        const FIELD4INFO fields[] = {{"NAME", 'C', 20, 0}, {"NUM", 'N', 8, 0}, {nullptr, 0, 0, 0}};
        data_ = D4CREATE(&code_, "C:\\JOBLOG", fields, nullptr);
        ASSERT_NE(data_, nullptr);
        FIELD4* name = D4FIELD(data_, "NAME");
        FIELD4* num = D4FIELD(data_, "NUM");
        for (LONG i = 0; i < kRows; ++i) {
            D4APPEND_START(data_, 0);
            F4ASSIGN(name, ("job " + std::to_string(i)).c_str());
            F4ASSIGN(num, std::to_string(i * 3).c_str());
            ASSERT_EQ(D4APPEND(data_), 0);
        }
        g_rec.fetch = [this](LONG rec, uint8_t* buf) -> LONG {
            if (D4GO(data_, rec + 1) != 0) return 1;
            Row r{};
            const std::string name = F4STR(D4FIELD(data_, "NAME"));
            std::strncpy(r.name, name.substr(0, name.find_last_not_of(' ') + 1).c_str(),
                         sizeof r.name - 1);
            r.number = F4LONG(D4FIELD(data_, "NUM"));
            std::memcpy(buf, &r, sizeof r);
            return 0;
        };
    }
    void TearDown() override {
        if (data_) D4CLOSE(data_);
        GridTest::TearDown();
    }
    // The print manager's table over the dBASE rows, the smallest cache that configures.
    HWND cache_table(LONG first = 0) {
        std::vector<TableColumnDesc> cols = row_columns();
        HWND t = create_table(600, 400);
        TableConfig c = config(0x08010182, cols, 30000);
        c.CacheBytes = 1;
        c.RecordCount = kRows;
        c.FirstRecord = first;
        EXPECT_EQ(SendMessage(t, TM_CONFIGURE, 0, reinterpret_cast<LPARAM>(&c)), 0);
        return t;
    }
    // The codes of the last fetch series are 201, then 20 for consecutive records, then 202.
    static void expect_framed(const std::vector<Call>& calls) {
        std::vector<WORD> codes;
        for (const Call& c : calls)
            if (c.code == TCB_FETCH || c.code == TCB_FETCHBEGIN || c.code == TCB_FETCHEND)
                codes.push_back(c.code);
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes.front(), TCB_FETCHBEGIN);
        EXPECT_EQ(codes.back(), TCB_FETCHEND);
        for (size_t i = 1; i + 1 < codes.size(); ++i)
            EXPECT_EQ(codes[i], TCB_FETCH) << i;
    }
    static bool consecutive(std::vector<LONG> v) {
        std::sort(v.begin(), v.end());
        for (size_t i = 1; i < v.size(); ++i)
            if (v[i] != v[i - 1] + 1) return false;
        return !v.empty();
    }

    kestro::test::TempHome home_;
    CODE4 code_{};
    DATA4* data_ = nullptr;
};

TEST_F(CacheTest, TheHeldWindowFollowsTheView) {
    HWND t = cache_table();
    expect_framed(g_rec.calls);
    const LONG held = get_long(t, TM_GETHELDCOUNT);
    EXPECT_EQ(get_long(t, TM_GETFIRSTHELD), 0);
    EXPECT_GT(held, 20);
    EXPECT_TRUE(consecutive(g_rec.fetched()));
    EXPECT_STREQ(record(t, 5).name, "job 5");
    EXPECT_EQ(record(t, 5).number, 15);
    // One row down inside the held window fetches nothing.
    HWND bar = GetDlgItem(t, TID_VSCROLL);
    g_rec.clear();
    SendMessage(t, WM_VSCROLL, SB_LINEDOWN, MAKELPARAM(0, bar));
    EXPECT_EQ(get_long(t, TM_GETVPOS), 1);
    EXPECT_TRUE(g_rec.fetched().empty());
    EXPECT_EQ(g_rec.count(TCB_FETCHBEGIN), 0u);
    // A far jump empties the cache and fetches a fresh window around the new top.
    g_rec.clear();
    SendMessage(t, WM_VSCROLL, SB_THUMBPOSITION, MAKELPARAM(9000, bar));
    EXPECT_EQ(get_long(t, TM_GETVPOS), 9000);
    expect_framed(g_rec.calls);
    const std::vector<LONG> fetched = g_rec.fetched();
    EXPECT_TRUE(consecutive(fetched));
    EXPECT_LE(*std::min_element(fetched.begin(), fetched.end()), 9000);
    const LONG first = get_long(t, TM_GETFIRSTHELD);
    EXPECT_LE(first, 9000);
    EXPECT_GT(first, 8900);
    EXPECT_STREQ(record(t, 9001).name, "job 9001");
    Row r{};
    TableCellRef ref{0, 5, 0, &r};
    EXPECT_EQ(SendMessage(t, TM_GETRECORD, 0, reinterpret_cast<LPARAM>(&ref)), 4)
        << "record 5 is no longer held";
    // Scrolling back up a little fetches only the rows above the window, in descending order.
    g_rec.clear();
    SendMessage(t, WM_VSCROLL, SB_THUMBPOSITION, MAKELPARAM(WORD(first - 5), bar));
    const std::vector<LONG> up = g_rec.fetched();
    EXPECT_TRUE(std::is_sorted(up.rbegin(), up.rend()));
    EXPECT_LE(get_long(t, TM_GETHELDCOUNT), 2 * (768 / row_height(t)) + 1)
        << "never more than the held-record limit";
    EXPECT_STREQ(record(t, first - 5).name, ("job " + std::to_string(first - 5)).c_str());
}

TEST_F(CacheTest, ARefusedSeriesFetchesNothingAndTheFirstRecordIsShown) {
    HWND t = cache_table(5000);
    EXPECT_EQ(get_long(t, TM_GETVPOS), 5000);
    EXPECT_EQ(current(t).Record, 5000);
    EXPECT_STREQ(record(t, 5000).name, "job 5000");
    g_rec.answers[TCB_FETCHBEGIN] = 1;
    g_rec.clear();
    SendMessage(t, WM_VSCROLL, SB_THUMBPOSITION, MAKELPARAM(100, GetDlgItem(t, TID_VSCROLL)));
    EXPECT_EQ(g_rec.count(TCB_FETCH), 0u);
    EXPECT_EQ(g_rec.count(TCB_FETCHBEGIN), 1u);
}

// Up and Down hold back the notifications 10 to 12 during their step but the rows they need
// are still fetched.
TEST_F(CacheTest, ArrowKeysFetchTheRowsTheyNeed) {
    HWND t = cache_table();
    SetFocus(t);
    int presses = 0;
    LONG last = 0;
    g_rec.clear();
    while (g_rec.count(TCB_FETCH) == 0 && presses < 200) {
        last = get_long(t, TM_GETFIRSTHELD) + get_long(t, TM_GETHELDCOUNT) - 1;
        kestro::uikit::press(desktop, VK_DOWN);
        ++presses;
    }
    ASSERT_GT(g_rec.count(TCB_FETCH), 0u) << "the view moved past the held rows";
    EXPECT_GE(current(t).Record, presses);
    EXPECT_EQ(g_rec.count(TCB_BEFOREVSCROLL), 0u);
    EXPECT_EQ(g_rec.count(TCB_BEFOREMOVE), size_t(presses)) << "one pair a key, on release";
    EXPECT_STREQ(record(t, last + 1).name, ("job " + std::to_string(last + 1)).c_str());
}

TEST_F(CacheTest, GoingToARecordNotifiesNothingButFetches) {
    HWND t = cache_table();
    g_rec.clear();
    SendMessage(t, TM_GOTORECORD, 0, 7000);
    EXPECT_EQ(current(t).Record, 7000);
    EXPECT_EQ(get_long(t, TM_GETVPOS), 7000);
    for (const Call& c : g_rec.calls)
        EXPECT_TRUE(c.code == TCB_FETCH || c.code == TCB_FETCHBEGIN || c.code == TCB_FETCHEND)
            << c.code;
    // A record beyond the count scrolls to the last top and leaves the current cell.
    SendMessage(t, TM_GOTORECORD, 0, 20000);
    EXPECT_EQ(current(t).Record, 7000);
    EXPECT_EQ(get_long(t, TM_GETVPOS), kRows - 1);
}

// Appending in cache mode stores the record only when the held window ends at the last
// record; a move of a record that is not held answers 7.
TEST_F(CacheTest, RecordOperationsOnTheHeldWindow) {
    HWND t = cache_table();
    Row r = row("new");
    EXPECT_EQ(add(t, r), 0);
    EXPECT_EQ(get_long(t, TM_GETCOUNT), kRows + 1);
    TableCellRef ref{0, kRows, 0, &r};
    EXPECT_EQ(SendMessage(t, TM_GETRECORD, 0, reinterpret_cast<LPARAM>(&ref)), 4);
    TableCellRef mv{0, 9000, 1, nullptr};
    EXPECT_EQ(SendMessage(t, TM_MOVERECORD, 0, reinterpret_cast<LPARAM>(&mv)), 7);
    const LONG held = get_long(t, TM_GETHELDCOUNT);
    TableCellRef at{0, 2, 0, &r};
    ASSERT_EQ(SendMessage(t, TM_INSERTRECORD, 0, reinterpret_cast<LPARAM>(&at)), 0);
    EXPECT_STREQ(record(t, 2).name, "new");
    EXPECT_STREQ(record(t, 3).name, "job 2");
    EXPECT_LE(get_long(t, TM_GETHELDCOUNT), std::max(held, held + 1));
    TableCellRef del{0, 0, 0, nullptr};
    ASSERT_EQ(SendMessage(t, TM_DELETERECORD, 0, reinterpret_cast<LPARAM>(&del)), 0);
    EXPECT_STREQ(record(t, 1).name, "new");
}

} // namespace
} // namespace gridtest
