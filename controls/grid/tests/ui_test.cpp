// The suite's tables by mouse and keyboard: selection clicks and drags, column drags, double
// clicks, column resizing, scroll bars and keys, checked on the callback's log and on pixels.
#include "grid_fixture.h"

#include <algorithm>

namespace gridtest {
namespace {

constexpr DWORD kLogStyle = 0x08010180, kSenderStyle = 0x08000180;

class UiTest : public GridTest {
  protected:
    HWND log_table(int rows = 50, DWORD style = kLogStyle) {
        HWND t = table(style, row_columns(), 10000);
        fill(t, rows);
        SetFocus(t);
        settle();
        g_rec.clear();
        return t;
    }
    int rh() const { return row_height(0); }
    // Left edge of a column of row_columns() in pixels.
    int column_x(HWND t, int col) {
        HDC dc = GetDC(t);
        SelectObject(dc, font_);
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        ReleaseDC(t, dc);
        const int widths[] = {12, 8, 4};
        int x = 0;
        for (int c = 0; c < col; ++c)
            x += (widths[c] * 4 / 3 + 2) * tm.tmAveCharWidth;
        return x;
    }
    // x of the middle of column 0, and of column 1's right edge in the heading row.
    int name_x() const { return 30; }
};

TEST_F(UiTest, ClicksSelectRowsAndCtrlClicksToggleThem) {
    HWND t = log_table();
    click(t, cell_point(t, 2, name_x()));
    EXPECT_EQ(selected(t), (std::vector<LONG>{2}));
    EXPECT_EQ(current(t).Record, 2);
    EXPECT_EQ(g_rec.count(TCB_BEFOREMOVE), 1u);
    EXPECT_EQ(g_rec.count(TCB_AFTERMOVE), 1u);
    EXPECT_EQ(g_rec.count(TCB_DRAGSTART), 1u);
    ASSERT_EQ(g_rec.count(TCB_DRAGEND), 1u);
    click(t, cell_point(t, 4, name_x()), MK_CONTROL);
    click(t, cell_point(t, 6, name_x()), MK_CONTROL);
    EXPECT_EQ(selected(t), (std::vector<LONG>{2, 4, 6}));
    click(t, cell_point(t, 4, name_x()), MK_CONTROL);
    EXPECT_EQ(selected(t), (std::vector<LONG>{2, 6}));
    EXPECT_EQ(get_long(t, TM_GETROWSELCOUNT), 2);
    click(t, cell_point(t, 5, name_x()));
    EXPECT_EQ(selected(t), (std::vector<LONG>{5}));
    // Below the last record: the column selection goes, the rows and the current cell stay.
    SendMessage(t, TM_DELETEALL, 0, 0);
    fill(t, 3);
    click(t, cell_point(t, 1, name_x()));
    click(t, cell_point(t, 10, name_x()));
    EXPECT_EQ(selected(t), (std::vector<LONG>{1}));
    EXPECT_EQ(current(t).Record, 1);
}

TEST_F(UiTest, TheTransmitProgramsTableSelectsOneRowAtATime) {
    HWND t = log_table(20, kSenderStyle);
    click(t, cell_point(t, 2, name_x()));
    click(t, cell_point(t, 4, name_x()), MK_CONTROL);
    EXPECT_EQ(selected(t), (std::vector<LONG>{4})) << "Ctrl+click clears the others first";
}

TEST_F(UiTest, BlockDragSelectsTheRowsBetweenAnchorAndMouse) {
    HWND t = log_table();
    mouse(WM_LBUTTONDOWN, t, cell_point(t, 10, name_x()), MK_LBUTTON);
    mouse(WM_MOUSEMOVE, t, cell_point(t, 5, name_x()), MK_LBUTTON);
    EXPECT_EQ(selected(t), (std::vector<LONG>{5, 6, 7, 8, 9, 10}));
    mouse(WM_MOUSEMOVE, t, cell_point(t, 8, name_x()), MK_LBUTTON);
    mouse(WM_LBUTTONUP, t, cell_point(t, 8, name_x()));
    EXPECT_EQ(selected(t), (std::vector<LONG>{8, 9, 10}));
    ASSERT_EQ(g_rec.count(TCB_DRAGEND), 1u);
    const Call end = g_rec.calls.back();
    EXPECT_EQ(end.code, TCB_DRAGEND);
    EXPECT_EQ(end.a, 8);
    EXPECT_EQ(end.c, THT_CELL);
}

TEST_F(UiTest, HeadingDragTellsTheProgramAndDoubleClickReportsTheCell) {
    HWND t = log_table();
    const int y = rh() / 2;
    const int numberX = 200; // inside column 1's heading
    mouse(WM_LBUTTONDOWN, t, POINT{int16_t(name_x()), int16_t(y)}, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, t, POINT{int16_t(numberX), int16_t(y)}, MK_LBUTTON);
    mouse(WM_LBUTTONUP, t, POINT{int16_t(numberX), int16_t(y)});
    ASSERT_EQ(g_rec.count(TCB_COLUMNMOVED), 1u);
    const auto moved = std::find_if(g_rec.calls.begin(), g_rec.calls.end(),
                                    [](const Call& c) { return c.code == TCB_COLUMNMOVED; });
    EXPECT_EQ(moved->a, 0);
    EXPECT_EQ(moved->b, 1);
    EXPECT_EQ(moved->c, 0);
    EXPECT_EQ(get_long(t, TM_GETROWSELCOUNT), 0);
    g_rec.clear();
    const POINT p = cell_point(t, 3, name_x());
    mouse(WM_LBUTTONDBLCLK, t, p, MK_LBUTTON);
    mouse(WM_LBUTTONUP, t, p);
    ASSERT_EQ(g_rec.count(TCB_DBLCLK), 1u);
    EXPECT_EQ(g_rec.calls.front().a, 3);
    EXPECT_EQ(g_rec.calls.front().b, 0);
    EXPECT_EQ(g_rec.calls.front().c, THT_CELL);
}

// A resize drag from column 0's right edge: Esc keeps the width, Enter applies it, and a
// column is never narrower than half an average character.
TEST_F(UiTest, ResizingAColumnWithEscAndEnter) {
    HWND t = log_table(5, kLogStyle & ~TS_MOVECOLUMNS);
    TableColumnDesc before{};
    SendMessage(t, TM_GETCOLUMN, 0, reinterpret_cast<LPARAM>(&before));
    HDC dc = GetDC(t);
    SelectObject(dc, font_);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    ReleaseDC(t, dc);
    const int edge = (12 * 4 / 3 + 2) * tm.tmAveCharWidth;
    const POINT press{int16_t(edge), int16_t(rh() / 2)};
    auto drag = [&](int to, WPARAM key) {
        mouse(WM_LBUTTONDOWN, t, press, MK_LBUTTON);
        mouse(WM_MOUSEMOVE, t, POINT{int16_t(to), press.y}, MK_LBUTTON);
        SendMessage(t, WM_KEYDOWN, key, 0);
        settle();
        EXPECT_EQ(GetCapture(), 0);
    };
    auto width = [&] {
        TableColumnDesc d{};
        SendMessage(t, TM_GETCOLUMN, 0, reinterpret_cast<LPARAM>(&d));
        return d.Width;
    };
    drag(edge + 80, VK_ESCAPE);
    EXPECT_EQ(width(), before.Width);
    drag(edge + 80, VK_RETURN);
    EXPECT_EQ(width(), WORD(((edge + 80) / tm.tmAveCharWidth - 2) * 3 / 4));
    EXPECT_EQ(g_rec.count(TCB_DRAGSTART), 2u);
    EXPECT_EQ(g_rec.calls.back().c, THT_COLEDGE);
    g_rec.clear();
    const int wide = edge + 80;
    mouse(WM_LBUTTONDOWN, t, POINT{int16_t(wide), press.y}, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, t, POINT{1, press.y}, MK_LBUTTON);
    mouse(WM_LBUTTONUP, t, POINT{1, press.y});
    // Half an average character is the least; it reads back through the unsigned conversion.
    const WORD chars = WORD(WORD(tm.tmAveCharWidth / 2 / tm.tmAveCharWidth) - 2);
    EXPECT_EQ(width(), WORD(WORD(chars * 3) / 4));
}

// The vertical bar's arrows and thumb scroll by rows with codes 12 and 13; the keys move the
// current cell and scroll with it.
TEST_F(UiTest, ScrollBarAndKeys) {
    HWND t = log_table(200);
    HWND bar = GetDlgItem(t, TID_VSCROLL);
    RECT br;
    GetClientRect(bar, &br);
    const int cx = br.right;
    click(bar, POINT{int16_t(cx / 2), int16_t(br.bottom - cx / 2)});
    EXPECT_EQ(get_long(t, TM_GETVPOS), 1);
    ASSERT_EQ(g_rec.count(TCB_BEFOREVSCROLL), 1u);
    ASSERT_EQ(g_rec.count(TCB_AFTERVSCROLL), 1u);
    click(bar, POINT{int16_t(cx / 2), int16_t(cx / 2)});
    EXPECT_EQ(get_long(t, TM_GETVPOS), 0);
    SendMessage(t, WM_VSCROLL, SB_THUMBPOSITION, MAKELPARAM(120, bar));
    EXPECT_EQ(get_long(t, TM_GETVPOS), 120);
    SendMessage(t, WM_VSCROLL, SB_LINEUP, MAKELPARAM(0, bar));
    EXPECT_EQ(get_long(t, TM_GETVPOS), 119);
    // A refused scroll stays.
    g_rec.answers[TCB_BEFOREVSCROLL] = 1;
    SendMessage(t, WM_VSCROLL, SB_TOP, MAKELPARAM(0, bar));
    EXPECT_EQ(get_long(t, TM_GETVPOS), 119);
    g_rec.answers.clear();
    SendMessage(t, WM_VSCROLL, SB_TOP, MAKELPARAM(0, bar));
    SetFocus(t);
    g_rec.clear();
    kestro::uikit::press(desktop, VK_NEXT);
    const LONG page = get_long(t, TM_GETVPOS);
    EXPECT_GT(page, 10);
    kestro::uikit::press(desktop, VK_END, false, true);
    EXPECT_EQ(current(t).Record, 199);
    EXPECT_EQ(get_long(t, TM_GETVPOS) + page - 1, 199) << "the last record at the bottom";
    kestro::uikit::press(desktop, VK_DOWN);
    EXPECT_EQ(current(t).Record, 199) << "Down on the last record does nothing";
    kestro::uikit::press(desktop, VK_HOME, false, true);
    EXPECT_EQ(current(t).Record, 0);
    EXPECT_EQ(get_long(t, TM_GETVPOS), 0);
    g_rec.clear();
    kestro::uikit::press(desktop, VK_DOWN);
    EXPECT_EQ(current(t).Record, 1);
    EXPECT_EQ(selected(t), (std::vector<LONG>{1}));
    EXPECT_EQ(g_rec.count(TCB_BEFOREMOVE), 1u) << "one pair, after the key is released";
    EXPECT_EQ(g_rec.count(TCB_AFTERMOVE), 1u);
    // Tab moves right and wraps to the first column of the next row.
    kestro::uikit::press(desktop, VK_TAB);
    kestro::uikit::press(desktop, VK_TAB);
    EXPECT_EQ(current(t).Column, 2);
    kestro::uikit::press(desktop, VK_TAB);
    EXPECT_EQ(current(t).Record, 2);
    EXPECT_EQ(current(t).Column, 0);
}

TEST_F(UiTest, RefusedMovesKeepTheCurrentCell) {
    HWND t = log_table(20);
    g_rec.answers[TCB_BEFOREMOVE] = 1;
    click(t, cell_point(t, 3, name_x()));
    EXPECT_EQ(current(t).Record, 0);
    EXPECT_EQ(g_rec.count(TCB_AFTERMOVE), 0u);
    g_rec.answers.clear();
    g_rec.clear();
    TableCellRef ref{0, 5, 0, nullptr};
    SendMessage(t, TM_SETCURCELL, 0, reinterpret_cast<LPARAM>(&ref));
    SendMessage(t, TM_GOTORECORD, 0, 7);
    ref = {0, 9, 1, nullptr};
    SendMessage(t, TM_SELECTROW, 0, reinterpret_cast<LPARAM>(&ref));
    EXPECT_TRUE(g_rec.calls.empty()) << "messages notify nothing";
    EXPECT_EQ(current(t).Record, 9);
}

// Pixels: a table with grid lines shows them; painting again without erasing removes them
// (they are inversions); selected rows are inverted; check marks show their value.
TEST_F(UiTest, GridLinesHighlightsAndCheckMarks) {
    std::vector<TableColumnDesc> cols = row_columns();
    cols[2].Type = TCT_CIRCLE2;
    HWND t = table(TS_MULTISEL, cols, 100);
    Row on = row("on", 1, 1), off = row("off", 2, 0);
    add(t, on);
    add(t, off);
    add(t, off);
    settle();
    const int h = rh();
    const int lineY = h + 2 * h; // top of row 2
    const COLORREF white = RGB(255, 255, 255);
    EXPECT_NE(pixel(t, name_x(), lineY), white) << "a row line";
    RECT row2{0, int16_t(lineY), 300, int16_t(lineY + h)};
    InvalidateRect(t, &row2, FALSE);
    UpdateWindow(t);
    EXPECT_EQ(pixel(t, name_x(), lineY), white) << "drawn twice, the line vanishes";
    InvalidateRect(t, nullptr, TRUE);
    UpdateWindow(t);
    // The circles: filled inside for 1, empty for 0.
    HDC dc = GetDC(t);
    SelectObject(dc, font_);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    ReleaseDC(t, dc);
    const int L = (12 * 4 / 3 + 2) * tm.tmAveCharWidth + (8 * 4 / 3 + 2) * tm.tmAveCharWidth;
    const int R = L + (4 * 4 / 3 + 2) * tm.tmAveCharWidth;
    const int cx = (L + 2 + R - 2) / 2;
    const int cy0 = h + 2 + (h - 1) / 2, cy1 = cy0 + h;
    EXPECT_EQ(pixel(t, cx, cy0), RGB(0, 0, 0)) << "a filled circle";
    EXPECT_EQ(pixel(t, cx, cy1), white) << "an empty circle";
    // A selected row is inverted.
    const COLORREF before = pixel(t, 250, cy1);
    std::vector<LONG> sel = {1};
    SendMessage(t, TM_SETROWSEL, 1, reinterpret_cast<LPARAM>(sel.data()));
    EXPECT_EQ(pixel(t, 250, cy1), before ^ 0xFFFFFF);
    InvalidateRect(t, nullptr, TRUE);
    UpdateWindow(t);
    EXPECT_EQ(pixel(t, 250, cy1), before ^ 0xFFFFFF) << "painted with its highlight";
    SendMessage(t, TM_CLEARROWSEL, 0, 0);
    EXPECT_EQ(pixel(t, 250, cy1), before);
}

// Column highlights need style 0x10000.
TEST_F(UiTest, ColumnHighlightsOnlyWithMultipleSelection) {
    for (DWORD style : {TS_COLSEL, TS_COLSEL | TS_MULTISEL}) {
        HWND t = table(style, row_columns(), 100);
        fill(t, 3);
        settle();
        const COLORREF before = pixel(t, 30, rh() * 2 + 3);
        TableCellRef ref{0, 0, 1, nullptr};
        ASSERT_EQ(SendMessage(t, TM_SELECTCOL, 0, reinterpret_cast<LPARAM>(&ref)), 0);
        WORD n = 0;
        SendMessage(t, TM_GETCOLSELCOUNT, 0, reinterpret_cast<LPARAM>(&n));
        EXPECT_EQ(n, 1);
        const COLORREF after = pixel(t, 30, rh() * 2 + 3);
        if (style & TS_MULTISEL)
            EXPECT_EQ(after, before ^ 0xFFFFFF);
        else
            EXPECT_EQ(after, before);
        DestroyWindow(t);
    }
}

// A bitmap larger than its cell shows its middle part.
TEST_F(UiTest, LargeBitmapsAreCroppedToTheirMiddle) {
    std::vector<TableColumnDesc> cols = {column(TCT_BITMAP, 4, 28, 2, "Pic")};
    HWND t = table(TS_NOHLINES | TS_NOVLINES, cols, 10);
    HDC screen = GetDC(0);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 200, 200);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    RECT all{0, 0, 200, 200}, mid{90, 90, 110, 110};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(mem, &all, red);
    FillRect(mem, &mid, blue);
    SelectObject(mem, old);
    DeleteDC(mem);
    ReleaseDC(0, screen);
    Row r{};
    const WORD handle = bmp;
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + 28, &handle, 2);
    add(t, r);
    settle();
    HDC dc = GetDC(t);
    SelectObject(dc, font_);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    ReleaseDC(t, dc);
    const int width = (4 * 4 / 3 + 2) * tm.tmAveCharWidth;
    const int cx = 2 + (width - 4) / 2, cy = rh() + 2 + (rh() - 1) / 2;
    EXPECT_EQ(pixel(t, cx, cy), RGB(0, 0, 255)) << "the bitmap's centre at the cell's centre";
    EXPECT_EQ(pixel(t, 3, rh() + 3), RGB(255, 0, 0));
    DeleteObject(red);
    DeleteObject(blue);
    DestroyWindow(t);
    DeleteObject(bmp);
}

} // namespace
} // namespace gridtest

namespace gridtest {
namespace {

// A 10,000-row table with the suite's look, saved as a headless screenshot beside the tests.
TEST_F(UiTest, ScreenshotOfTenThousandRows) {
    std::vector<TableColumnDesc> cols = row_columns();
    cols.push_back(column(TCT_DATETIME, 18, 26, 4, "Sent"));
    HWND t = table(TS_MULTISEL | TS_ROWHEADING, cols, 10000, 1000, 740);
    for (int i = 0; i < 10000; ++i) {
        Row r = row("Fax to station " + std::to_string(i), i * 7, int16_t(i % 3 == 0));
        r.when = 800000000 + i * 3600;
        ASSERT_EQ(add(t, r), 0);
    }
    std::vector<LONG> sel = {4, 5, 6};
    SendMessage(t, TM_SETROWSEL, 3, reinterpret_cast<LPARAM>(sel.data()));
    SendMessage(t, TM_GOTORECORD, 0, 0);
    InvalidateRect(t, nullptr, TRUE);
    UpdateWindow(t);
    EXPECT_EQ(get_long(t, TM_GETCOUNT), 10000);
    EXPECT_TRUE(kestro::uikit::screenshot(std::string(KESTRO_BIN_DIR) + "/../grid_10000.png"));
}

} // namespace
} // namespace gridtest

namespace gridtest {
namespace {

// Splits by message and by dragging the handles: panes scroll on their own bars.
TEST_F(UiTest, SplitsMakePanesWithTheirOwnScrollBars) {
    HWND t = table(TS_COLSPLIT | TS_ROWSPLIT | TS_SNAPCOLUMNS, row_columns(), 1000, 300, 300);
    fill(t, 100);
    int16_t has = -1;
    EXPECT_EQ(SendMessage(t, TM_SETCOLSPLIT, 0, 0), 4) << "none to remove";
    ASSERT_EQ(SendMessage(t, TM_SETROWSPLIT, 120, 0), 0);
    SendMessage(t, TM_HASROWSPLIT, 0, reinterpret_cast<LPARAM>(&has));
    EXPECT_EQ(has, 1);
    SendMessage(t, TM_GETROWSPLIT, 0, reinterpret_cast<LPARAM>(&has));
    EXPECT_EQ(has, 120);
    HWND lower = GetDlgItem(t, TID_VSCROLL2);
    RECT r;
    GetWindowRect(lower, &r);
    EXPECT_GT(r.bottom - r.top, 0) << "the lower pane's bar shows";
    const LONG lowerTop = get_long(t, TM_GETVPOS, 1);
    SendMessage(t, WM_VSCROLL, SB_THUMBPOSITION, MAKELPARAM(50, lower));
    EXPECT_EQ(get_long(t, TM_GETVPOS, 1), 50);
    EXPECT_EQ(get_long(t, TM_GETVPOS, 0), 0) << "the upper pane stays";
    EXPECT_NE(lowerTop, 50);
    // Dragging the column-split handle at the left end of the horizontal bar.
    RECT c;
    GetClientRect(t, &c);
    const int16_t y = int16_t(c.bottom - GetSystemMetrics(SM_CYHSCROLL) / 2);
    SetFocus(t);
    g_rec.clear();
    mouse(WM_LBUTTONDOWN, t, POINT{2, y}, MK_LBUTTON);
    ASSERT_EQ(g_rec.count(TCB_DRAGSTART), 1u);
    EXPECT_EQ(g_rec.calls.back().c, THT_COLSPLIT);
    const int16_t x = int16_t(column_x(t, 1) + 5); // inside the second column
    mouse(WM_MOUSEMOVE, t, POINT{x, y}, MK_LBUTTON);
    mouse(WM_LBUTTONUP, t, POINT{x, y});
    SendMessage(t, TM_GETCOLSPLIT, 0, reinterpret_cast<LPARAM>(&has));
    EXPECT_EQ(has, x);
    EXPECT_GT(get_long(t, TM_GETHPOS, 1), 0) << "the right pane starts at the split's column";
    EXPECT_EQ(SendMessage(t, TM_SETCOLSPLIT, 0, 0), 0) << "x 0 removes the split";
    SendMessage(t, TM_HASCOLSPLIT, 0, reinterpret_cast<LPARAM>(&has));
    EXPECT_EQ(has, 0);
}

// A title that fills its 30 bytes without a zero shows its first 29 characters.
TEST_F(UiTest, TitlesWithoutTheirZeroShowTwentyNineCharacters) {
    std::vector<TableColumnDesc> full = {column(TCT_TEXT, 60, 0, 20, "")};
    std::memset(full[0].Title, 'i', 30);
    std::vector<TableColumnDesc> cut = full;
    cut[0].Title[29] = 0;
    std::vector<TableColumnDesc> odd = cut;
    odd[0].Alignment = 7; // drawn left
    HWND a = table(0, full, 10, 500, 60);
    HWND b = table(0, cut, 10, 500, 60);
    HWND c = table(0, odd, 10, 500, 60);
    MoveWindow(b, 0, 100, 500, 60, TRUE);
    MoveWindow(c, 0, 200, 500, 60, TRUE);
    settle();
    for (int x = 0; x < 480; ++x)
        for (int y = 1; y < rh() - 1; ++y) {
            ASSERT_EQ(pixel(a, x, y), pixel(b, x, y)) << x << "," << y;
            ASSERT_EQ(pixel(c, x, y), pixel(b, x, y)) << x << "," << y;
        }
}

} // namespace
} // namespace gridtest

namespace gridtest {
namespace {

// The row just below the pane counts as visible for Tab; the move brings it into view.
TEST_F(UiTest, TabOnTheRowJustBelowThePaneScrollsItIntoView) {
    HWND t = log_table(100);
    RECT c;
    GetClientRect(t, &c);
    const int bottom = c.bottom - GetSystemMetrics(SM_CYHSCROLL);
    const int rows = (bottom + 1 - rh()) / rh();
    const int16_t y = int16_t(rh() + rows * rh() + 1); // the first pixel line of row `rows`
    ASSERT_LT(y, bottom);
    click(t, POINT{int16_t(name_x()), y});
    ASSERT_EQ(current(t).Record, rows);
    EXPECT_EQ(get_long(t, TM_GETVPOS), 0) << "a click does not scroll";
    kestro::uikit::press(desktop, VK_TAB);
    EXPECT_EQ(current(t).Column, 1);
    EXPECT_EQ(current(t).Record, rows);
    EXPECT_EQ(get_long(t, TM_GETVPOS), 1);
}

} // namespace
} // namespace gridtest

namespace gridtest {
namespace {

// Horizontal scrolling: by whole columns with style 0x2000, by four average characters without.
TEST_F(UiTest, HorizontalScrollingSnapsToColumnsWithItsStyle) {
    for (DWORD style : {DWORD(0), TS_SNAPCOLUMNS}) {
        HWND t = table(style, row_columns(), 100, 150, 200);
        fill(t, 5);
        HWND bar = GetDlgItem(t, TID_HSCROLL);
        g_rec.clear();
        SendMessage(t, WM_HSCROLL, SB_LINERIGHT, MAKELPARAM(0, bar));
        HDC dc = GetDC(t);
        SelectObject(dc, font_);
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        ReleaseDC(t, dc);
        const LONG expected = style ? column_x(t, 1) : 4 * tm.tmAveCharWidth;
        EXPECT_EQ(get_long(t, TM_GETHPOS), expected) << style;
        EXPECT_EQ(g_rec.count(TCB_BEFOREHSCROLL), 1u);
        EXPECT_EQ(g_rec.count(TCB_AFTERHSCROLL), 1u);
        SendMessage(t, WM_HSCROLL, SB_LINELEFT, MAKELPARAM(0, bar));
        EXPECT_EQ(get_long(t, TM_GETHPOS), 0) << style;
        DestroyWindow(t);
    }
}

// A status popup closing over a table whose rows change at once (the table paints before the
// window under it): the table shows again where the popup was, not the window's background.
TEST_F(UiTest, ClosedPopupOverTheTableLeavesNoHole) {
    SetClassWord(main_, GCW_HBRBACKGROUND, WORD(uintptr_t(GetStockObject(GRAY_BRUSH))));
    HWND t = table(kSenderStyle, row_columns(), 100);
    fill(t, 3);
    settle();
    ASSERT_NE(kestro::testkit::register_class("GridTestPopup", DefWindowProc), 0);
    HWND popup = CreateWindow("GridTestPopup", "Status", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100,
                              150, 200, 150, main_, 0, 0, nullptr);
    settle();
    DestroyWindow(popup);
    add(t, row("after"));
    settle();
    EXPECT_EQ(kestro::uikit::pixel(200, 250), GetSysColor(COLOR_WINDOW)) << "below the rows";
    EXPECT_EQ(kestro::uikit::pixel(110, 160), GetSysColor(COLOR_WINDOW));
    DestroyWindow(t);
}

} // namespace
} // namespace gridtest
