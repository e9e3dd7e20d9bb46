// The table view menus on a real KS-Table inside a main window with a Display menu.
#include "gdi.h"
#include "kestro/testkit.h"
#include "kscomui.h"
#include "tabview.h"
#include "task.h"
#include "user.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kestro::tabview::GridIds;

constexpr GridIds kGrid{5250, 5251, 5252, 5253};
// The window procedure is a free function, so what it receives is kept here for the tests. SetUp
// resets only the count.
int g_posted = 0;
LPARAM g_posted_lp = 0;
WORD g_posted_id = 0;

// Records each WM_COMMAND and ends it there; nothing is rebuilt, so the tests see the command just
// as it was posted.
LRESULT CALLBACK main_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND) {
        ++g_posted;
        g_posted_id = WORD(wp);
        g_posted_lp = lp;
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

LONG CALLBACK quiet(HWND, WORD, LPARAM, LPARAM, LPARAM) {
    return 0;
}

class TabView : public kestro::testkit::DesktopTest {
  protected:
    void SetUp() override {
        g_posted = 0;
        lib_ = LoadLibrary("KSCOMUI.DLL");
        // A result under 32 is an error code, not a module handle.
        ASSERT_GE(lib_, 32);
        kestro::testkit::register_class("TabViewMain", main_proc);
        HMENU bar = CreateMenu(), display = CreatePopupMenu();
        // The items start checked to match the descriptors, which all begin visible.
        for (WORD id = 5200; id <= 5203; ++id)
            AppendMenu(display, MF_STRING | MF_CHECKED, id, "col");
        for (WORD id = 5250; id <= 5253; ++id)
            AppendMenu(display, MF_STRING, id, "grid");
        AppendMenu(bar, MF_POPUP, UINT(uintptr_t(display)), "&Display");
        main_ = CreateWindow("TabViewMain", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600,
                             400, 0, bar, 0, nullptr);
        descs_.resize(4);
        for (auto& d : descs_) {
            d.Type = TCT_TEXT;
            d.EditMode = 1;
            d.Width = 8;
            d.Visible = 1;
            d.FieldSize = 10;
        }
        // Four fields of 10 bytes lie end to end at 0, 10, 20 and 30, filling the record size of
        // 40.
        for (int i = 0; i < 4; ++i)
            descs_[i].FieldOffset = WORD(10 * i);
        config_.Style = TS_NOHLINES | TS_NOVLINES;
        config_.Font = HFONT(GetStockObject(SYSTEM_FONT));
        config_.CacheBytes = 4000;
        config_.Callback = quiet;
        config_.Capacity = 50;
        config_.RecordSize = 40;
        config_.ColumnCount = 4;
        // The configuration points into descs_, so the vector must not be resized from here on.
        config_.Columns = descs_.data();
        table_ = CREATETABLE(main_, 0, 1, &config_);
        ASSERT_NE(table_, 0);
    }
    void TearDown() override {
        // The windows go while the library is still loaded, since the table's window code lives in
        // it.
        DestroyWindow(main_);
        desktop.stop();
        FreeLibrary(lib_);
    }
    // The test's own queue: the posted commands reach the main window.
    void pump() {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE))
            DispatchMessage(&m);
    }
    bool checked(WORD id) {
        return (GetMenuState(GetMenu(main_), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    // Asks the table through a separate structure, so a check does not rest on what set_grid left
    // in config_.
    DWORD table_style() {
        TableConfig c{};
        SendMessage(table_, TM_GETCONFIG, 0, LPARAM(&c));
        return c.Style;
    }

    HINSTANCE lib_ = 0;
    HWND main_ = 0, table_ = 0;
    std::vector<TableColumnDesc> descs_;
    TableConfig config_{};
    WORD order_[4] = {5200, 5201, 5202, 5203};
};

TEST_F(TabView, TheLastVisibleColumnStaysShown) {
    // Columns stand in another order than their ids: the id names the column, not the place.
    order_[0] = 5202;
    order_[2] = 5200;
    // The three calls reach positions 1, 0 and 3, which leaves position 2, id 5200, as the only
    // visible column.
    for (WORD id : {5201, 5202, 5203})
        EXPECT_EQ(
            kestro::tabview::show_column(main_, id, table_, descs_.data(), order_, 5200, 5203), 0);
    EXPECT_EQ(descs_[0].Visible, 0) << "5202 stands at position 0";
    EXPECT_EQ(descs_[2].Visible, 1);
    EXPECT_FALSE(checked(5202));
    // 5200 is the only one left: it stays.
    EXPECT_EQ(kestro::tabview::show_column(main_, 5200, table_, descs_.data(), order_, 5200, 5203),
              0);
    EXPECT_EQ(descs_[2].Visible, 1);
    EXPECT_TRUE(checked(5200));
    // Showing one again lets 5200 go.
    kestro::tabview::show_column(main_, 5203, table_, descs_.data(), order_, 5200, 5203);
    EXPECT_TRUE(checked(5203));
    kestro::tabview::show_column(main_, 5200, table_, descs_.data(), order_, 5200, 5203);
    EXPECT_EQ(descs_[2].Visible, 0);
    EXPECT_FALSE(checked(5200));
    TableColumnDesc d{};
    SendMessage(table_, TM_GETCOLUMN, 2, LPARAM(&d));
    EXPECT_EQ(d.Visible, 0) << "the table hid it too";
    // 5209 stands nowhere in order_, so the search fails and the answer is 1.
    EXPECT_EQ(kestro::tabview::show_column(main_, 5209, table_, descs_.data(), order_, 5200, 5203),
              1);
}

TEST_F(TabView, GridChoiceSetsTheTwoLineBits) {
    struct Case {
        DWORD before;
        WORD id;
        DWORD lines; // TS_NOHLINES | TS_NOVLINES part afterwards
    } cases[] = {
        {0, 5250, TS_NOHLINES | TS_NOVLINES},
        {TS_NOVLINES, 5251, TS_NOHLINES},
        {0, 5251, TS_NOHLINES},
        {TS_NOHLINES, 5252, TS_NOVLINES},
        {TS_NOHLINES | TS_NOVLINES, 5253, 0},
        {TS_NOVLINES, 5260, TS_NOVLINES}, // an unknown id leaves the style
    };
    for (const Case& c : cases) {
        // An id that differs from every case's keeps set_grid from returning early.
        WORD current = 5249; // none of the four
        // TS_MOVECOLUMNS lies outside the line bits and is set beforehand to show that set_grid
        // carries it over. In the second case TS_NOVLINES goes in, TS_NOHLINES is added and
        // TS_NOVLINES removed.
        SendMessage(table_, TM_SETSTYLE, 0, LPARAM(c.before | TS_MOVECOLUMNS));
        EXPECT_EQ(kestro::tabview::set_grid(main_, c.id, table_, &config_, &current, kGrid), 0);
        EXPECT_EQ(current, c.id);
        EXPECT_EQ(table_style() & (TS_NOHLINES | TS_NOVLINES), c.lines) << c.id;
        EXPECT_EQ(table_style() & TS_MOVECOLUMNS, TS_MOVECOLUMNS) << "other bits stay";
        EXPECT_EQ(config_.Style, table_style());
        EXPECT_EQ(config_.Columns, descs_.data()) << "the caller keeps its own columns";
    }
    // The checked item again: nothing reaches the table or the menu.
    WORD current = 5251;
    CheckMenuItem(GetMenu(main_), 5251, MF_CHECKED);
    // The style is put to 0 while the current choice stays 5251. Had set_grid acted, TS_NOHLINES
    // would be set, so 0 proves the early return.
    SendMessage(table_, TM_SETSTYLE, 0, 0);
    EXPECT_EQ(kestro::tabview::set_grid(main_, 5251, table_, &config_, &current, kGrid), 0);
    EXPECT_EQ(table_style(), 0u);
    kestro::tabview::set_grid(main_, 5253, table_, &config_, &current, kGrid);
    EXPECT_FALSE(checked(5251));
    EXPECT_TRUE(checked(5253));
}

TEST_F(TabView, SortChoicePostsOneCommandAfterReadingTheColumnsBack) {
    // Zeroed and separate from descs_, so an offset of 30 at index 3 can only come from the table.
    std::vector<TableColumnDesc> back(4);
    WORD key = 5300;
    EXPECT_EQ(
        kestro::tabview::set_sort_key(main_, 5300, table_, &config_, back.data(), &key, 7, 5100),
        0);
    // Posted commands are counted only once the queue is drained, so a count of 0 means something
    // only after this.
    pump();
    EXPECT_EQ(g_posted, 0) << "the current key posts nothing";
    EXPECT_EQ(
        kestro::tabview::set_sort_key(main_, 5301, table_, &config_, back.data(), &key, 7, 5100),
        0);
    EXPECT_EQ(key, 5301);
    EXPECT_EQ(config_.FirstRecord, 7);
    EXPECT_EQ(back[3].FieldOffset, 30) << "descriptors read back from the table";
    pump();
    EXPECT_EQ(g_posted, 1);
    EXPECT_EQ(g_posted_id, 5100);
    EXPECT_EQ(g_posted_lp, LPARAM(&config_));
    // The menu has no sort items, so the choice shows in the stored words: only the second
    // changes, from 5310 to 5311.
    WORD choices[2] = {5301, 5310};
    kestro::tabview::set_sort_direction(main_, 5311, table_, &config_, back.data(), choices, 0,
                                        5100);
    EXPECT_EQ(choices[0], 5301);
    EXPECT_EQ(choices[1], 5311);
    pump();
    // The count runs on from the key change: one command for each of the two choices.
    EXPECT_EQ(g_posted, 2);
}

} // namespace
