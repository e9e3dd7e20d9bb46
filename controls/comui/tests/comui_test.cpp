// The builders with the palette's real classes: a configured table, and a row column canvas of
// labels, an edit field and a bitmap button whose bitmaps come from the program's resources.
#include "gdi.h"
#include "kernel.h"
#include "kestro/testkit.h"
#include "kscomui.h"
#include "task.h"
#include "wcontrol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The tests call the exported builders on a real desktop and read the results from the caller's
// structures and from the windows. The fixture registers a small module, COMUITST, whose handle
// serves as the source of strings and bitmaps, loads KSCOMUI and creates the parent window.
// Expected sizes are computed from the font in use, so they hold for any font metrics. This
// callback only fills the table configuration's required slot and answers 0.
LONG CALLBACK quiet(HWND, WORD, LPARAM, LPARAM, LPARAM) {
    return 0;
}

class ComuiTest : public kestro::testkit::DesktopTest {
  protected:
    void SetUp() override {
        kestro::modules::Builtin b;
        b.name = "COMUITST";
        b.file = "COMUITST.DLL";
        b.start = [](HINSTANCE, LPSTR) { return 1; };
        kestro::modules::register_builtin(b);
        app_ = LoadLibrary("COMUITST.DLL");
        // LoadLibrary returns a value below 32 for an error, so a plain test for zero would miss
        // failures.
        ASSERT_GE(app_, 32);
        lib_ = LoadLibrary("KSCOMUI.DLL");
        ASSERT_GE(lib_, 32);
        CPREGISTERDEFAULTS();
        ASSERT_NE(kestro::testkit::register_class("ComuiMain", DefWindowProc), 0);
        main_ = CreateWindow("ComuiMain", "Main", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 800, 600, 0, 0,
                             0, nullptr);
        font_ = HFONT(GetStockObject(SYSTEM_FONT));
    }
    // Undoes SetUp from the end: the window goes before the classes and libraries that its
    // children rely on, and the module is unregistered after its handle is freed.
    void TearDown() override {
        DestroyWindow(main_);
        CPRELEASEDEFAULTS();
        desktop.stop();
        FreeLibrary(lib_);
        FreeLibrary(app_);
        kestro::modules::unregister_builtin("COMUITST");
    }
    HINSTANCE resources() const { return app_; }
    // Measures with the same call and font as the builder, so the results can be compared to the
    // pixel.
    int extent(const char* s) {
        HDC dc = GetDC(main_);
        HGDIOBJ old = SelectObject(dc, font_);
        SIZE sz{};
        GetTextExtentPoint(dc, s, int(std::strlen(s)), &sz);
        SelectObject(dc, old);
        ReleaseDC(main_, dc);
        return sz.cx;
    }
    int font_height() {
        HDC dc = GetDC(main_);
        HGDIOBJ old = SelectObject(dc, font_);
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(main_, dc);
        return tm.tmHeight;
    }
    // The other fields stay 0, which the builder reads as: default height, placed after the
    // previous row, no gap, and left-aligned for labels.
    static RowColumnItem item(int16_t type, int16_t id, WORD string, int16_t width = 0) {
        RowColumnItem it{};
        it.Type = type;
        it.Id = id;
        it.StringId = string;
        it.Width = width;
        it.Style = WS_VISIBLE;
        return it;
    }
    HINSTANCE app_ = 0, lib_ = 0;
    HWND main_ = 0;
    HFONT font_ = 0;
};

// A row of two labels and an edit below them: the labels share the width of the wider text
// + 2 (left aligned), the edit keeps its own; the next row starts after that width and the
// row's largest extra width.
TEST_F(ComuiTest, RowColumnLaysOutLabelsFieldsAndButtons) {
    const int shortText = extent("Recipient"), longText = extent("Fax number of the recipient");
    // The second label must be the wider one, or the formula for w below would not test the growth
    // from the first label to the second.
    ASSERT_LT(shortText, longText);
    std::vector<RowColumnItem> first = {item(RCI_LABEL, 10, 1), item(RCI_LABEL, 11, 2),
                                        item(RCI_EDIT, 12, 0, 100)};
    first[0].Y = 5;
    first[0].ExtraWidth = 7;
    first[1].ExtraWidth = 3;
    first[2].Gap = 4;
    std::vector<RowColumnItem> second = {item(RCI_BITMAPBUTTON, 20, 3, 40),
                                         item(RCI_BUTTON, 21, 4, 60)};
    second[0].Height = 30;
    second[0].BitmapDisabled = 0x1234; // given by the caller: kept
    RowColumnRow rows[] = {{3, first.data()}, {2, second.data()}};
    WORD width = 0, height = 0;
    HWND canvas = CREATEROWCOLUMN(main_, resources(), font_, 500, 2, rows, &width, &height, 0, 0);
    ASSERT_NE(canvas, 0);
    char cls[32] = {};
    GetClassName(canvas, cls, sizeof cls);
    EXPECT_STREQ(cls, "KSCanvas");
    EXPECT_EQ(GetDlgCtrlID(canvas), 500);
    // Texts of 50 and 120, for example, give max(52, 120) + 2 = 122.
    const int w = std::max(shortText + 2, longText) + 2; // a left-aligned label adds 2
    EXPECT_EQ(first[0].Width, w);
    EXPECT_EQ(first[1].Width, w);
    EXPECT_EQ(first[2].Width, 100);
    const int h = font_height() + 8;
    EXPECT_EQ(first[0].Height, h);
    EXPECT_EQ(first[0].Y, 5);
    EXPECT_EQ(first[1].Y, 5 + h);
    EXPECT_EQ(first[2].Y, 5 + 2 * h);
    // The row's extra width is the larger of 7 and 3, not their sum.
    EXPECT_EQ(second[0].X, w + 7);
    // The row starts at Y 0 and its first button is 30 high with no gap.
    EXPECT_EQ(second[1].Y, 30);
    // No label was measured in this row, so its width is that of the last item, 60.
    EXPECT_EQ(width, second[0].X + 60);
    // The first row is the taller: its start at 5, three items of default height, and the gap of
    // 4, which counts even after the last item.
    EXPECT_EQ(height, 5 + 3 * h + 4);
    for (auto* it : {&first[0], &first[1], &first[2], &second[0], &second[1]})
        EXPECT_TRUE(IsWindow(it->Window)) << it->Id;
    EXPECT_EQ(GetParent(first[2].Window), canvas);
    char text[64] = "?";
    GetWindowText(first[2].Window, text, sizeof text);
    EXPECT_STREQ(text, "") << "edit fields start empty";
    GetWindowText(first[0].Window, text, sizeof text);
    EXPECT_STREQ(text, "Recipient");
    GetClassName(second[0].Window, cls, sizeof cls);
    EXPECT_STREQ(cls, "KSButton");
    EXPECT_NE(second[0].BitmapUp, 0);
    EXPECT_NE(second[0].BitmapUp2, 0);
    EXPECT_NE(second[0].BitmapFocusDown, 0);
    EXPECT_EQ(second[0].BitmapDisabled, 0x1234);
    BITMAP bm{};
    // GetObject returns 0 for a handle that is no object, so this shows that a real bitmap was
    // loaded.
    EXPECT_NE(GetObject(second[0].BitmapUp, sizeof bm, &bm), 0);
}

TEST_F(ComuiTest, MoreThanFiftyFiveRowsAreRefused) {
    // One item per row, with a width of its own and no string. The same array then serves for 56
    // rows, one too many, and for 55, the largest number accepted.
    std::vector<RowColumnItem> items(56, item(RCI_LABEL, 1, 0, 10));
    std::vector<RowColumnRow> rows;
    for (auto& it : items)
        rows.push_back({1, &it});
    WORD w = 0, h = 0;
    EXPECT_EQ(CREATEROWCOLUMN(main_, resources(), font_, 1, 56, rows.data(), &w, &h, 0, 0), 0);
    EXPECT_NE(CREATEROWCOLUMN(main_, resources(), font_, 1, 55, rows.data(), &w, &h, 0, 0), 0);
}

TEST_F(ComuiTest, CreateTableConfiguresOrLeavesTheWindow) {
    std::vector<TableColumnDesc> cols(1);
    cols[0].Type = TCT_TEXT;
    cols[0].EditMode = 1;
    cols[0].Width = 10;
    cols[0].Visible = 1;
    cols[0].FieldSize = 10;
    TableConfig c{};
    c.Font = font_;
    c.CacheBytes = 40000;
    c.Callback = quiet;
    c.Capacity = 100;
    c.RecordSize = 10;
    c.ColumnCount = 1;
    c.Columns = cols.data();
    HWND t = CREATETABLE(main_, 0, 7, &c);
    ASSERT_NE(t, 0);
    LONG n = -1;
    EXPECT_EQ(SendMessage(t, TM_GETCOUNT, 0, reinterpret_cast<LPARAM>(&n)), 0);
    // Without columns the table refuses the configuration, so the builder returns 0. It doesn't
    // destroy the window, which can still be found by its id.
    c.ColumnCount = 0;
    EXPECT_EQ(CREATETABLE(main_, 0, 8, &c), 0);
    HWND left = GetDlgItem(main_, 8);
    ASSERT_NE(left, 0) << "the unconfigured table stays";
    // The configured table answered this message with 0; the unconfigured one answers 4, which
    // tells the two states apart.
    EXPECT_EQ(SendMessage(left, TM_GETCOUNT, 0, reinterpret_cast<LPARAM>(&n)), 4);
}

} // namespace
