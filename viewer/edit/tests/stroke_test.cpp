/*
 * Drives StrokeTool with points in display coordinates and reads pixels back from two bitmaps, a
 * display and a page twice its size. Each stroke runs through start, move and end on the same
 * StrokeTargets, so one call sequence marks both bitmaps. The checks compare places and widths at
 * the two scales, then use the separate undo histories to confirm that each bitmap can be taken
 * back.
 */
#include "page_fixture.h"
#include "stroke.h"

#include <gtest/gtest.h>

namespace {

using namespace kestro::viewer;

// A 40 x 20 display of an 80 x 40 page (50 %), upright.
struct HalfScale {
    // The order of these members matters: the histories and t are built from the contexts and
    // addresses of members declared above them.
    PageDc page{80, 40}, display{40, 20};
    EditHistory page_hist{page.dc, 80, 40}, display_hist{display.dc, 40, 20};
    StrokeTargets t{page.dc, &page_hist, display.dc, &display_hist};
    PageMapping m{40, 20, 80, 40, 0};
    bool black(const PageDc& p, int x, int y) { return GetPixel(p.dc, x, y) == 0; }
};

TEST(Stroke, PenGoesOnDisplayAndPageAtTheirWidths) {
    HalfScale f;
    StrokeTool pen(f.m, 2, false);
    ASSERT_TRUE(pen.start(f.t, 5, 5));
    pen.move(f.t, 15, 5);
    EXPECT_EQ(pen.end(f.t), EditHistory::Added::Kept);
    // Display: width 2 from x 5; page: width 4 from x 10, at twice the place.
    EXPECT_TRUE(f.black(f.display, 6, 5));
    EXPECT_TRUE(f.black(f.display, 6, 4));
    EXPECT_FALSE(f.black(f.display, 6, 6));
    // Width 2 on the display is 2 * 80 / 40 = 4 on the page, around y 5 * 2 = 10, hence rows 8 to
    // 11.
    for (int y : {8, 9, 10, 11})
        EXPECT_TRUE(f.black(f.page, 20, y)) << "page row " << y;
    EXPECT_FALSE(f.black(f.page, 20, 12));
    EXPECT_FALSE(f.black(f.page, 20, 7));
    EXPECT_FALSE(f.black(f.page, 31, 10));
    // Undo on each history takes the stroke away; redo puts back the same bits.
    const std::string page = f.page.art(), display = f.display.art();
    EXPECT_TRUE(f.page_hist.undo());
    EXPECT_TRUE(f.display_hist.undo());
    EXPECT_EQ(f.page.art().find('#'), std::string::npos);
    EXPECT_EQ(f.display.art().find('#'), std::string::npos);
    EXPECT_TRUE(f.page_hist.redo());
    EXPECT_TRUE(f.display_hist.redo());
    EXPECT_EQ(f.page.art(), page);
    EXPECT_EQ(f.display.art(), display);
}

TEST(Stroke, PointsBeyondTheDisplayBreakTheStroke) {
    HalfScale f;
    StrokeTool pen(f.m, 1, false);
    EXPECT_FALSE(pen.start(f.t, 40, 5)); // beyond the display: ignored
    ASSERT_TRUE(pen.start(f.t, 2, 2));
    pen.move(f.t, 10, 2);
    pen.move(f.t, 45, 2);  // outside: no line
    pen.move(f.t, 20, 10); // starts anew here
    pen.move(f.t, 30, 10);
    pen.end(f.t);
    EXPECT_TRUE(f.black(f.display, 5, 2));
    // (15, 6) is the midpoint between (10, 2) and (20, 10), so a line joining the two parts would
    // blacken it.
    EXPECT_FALSE(f.black(f.display, 15, 6)); // nothing across the gap
    EXPECT_TRUE(f.black(f.display, 25, 10));
    EXPECT_FALSE(f.black(f.display, 12, 2));
}

TEST(Stroke, EraserWhitensAndTheDcKeepsItsPen) {
    HalfScale f;
    PatBlt(f.page.dc, 0, 0, 80, 40, BLACKNESS);
    PatBlt(f.display.dc, 0, 0, 40, 20, BLACKNESS);
    // The black ground is painted straight onto the contexts, so the histories start again from it
    // and undo leads back to black.
    f.page_hist.reset();
    f.display_hist.reset();
    HGDIOBJ before = GetCurrentObject(f.page.dc, OBJ_PEN);
    StrokeTool eraser(f.m, 3, true);
    ASSERT_TRUE(eraser.start(f.t, 10, 10));
    eraser.move(f.t, 20, 10);
    eraser.end(f.t);
    EXPECT_FALSE(f.black(f.page, 30, 20));
    EXPECT_FALSE(f.black(f.display, 15, 10));
    EXPECT_EQ(GetCurrentObject(f.page.dc, OBJ_PEN), before);
    EXPECT_TRUE(f.page_hist.undo());
    EXPECT_TRUE(f.black(f.page, 30, 20));
}

} // namespace
