#include "page_fixture.h"
#include "shape.h"

#include <gtest/gtest.h>

namespace {

using namespace kestro::viewer;

bool black(const PageDc& p, int x, int y) {
    return GetPixel(p.dc, x, y) == 0;
}

// Shapes from a band at 50 %: outlines at twice the width on the page, fills ANDed.
TEST(Shapes, FromTheBandOntoDisplayAndPage) {
    PageDc page(80, 40), display(40, 20);
    EditHistory ph(page.dc, 80, 40), dh(display.dc, 40, 20);
    StrokeTargets t{page.dc, &ph, display.dc, &dh};
    const PageMapping m{40, 20, 80, 40, 0};

    // Dragged from bottom right to top left: the same box.
    EXPECT_EQ(draw_shape(t, m, Shape::Rectangle, {1}, 15, 10, 5, 5), EditHistory::Added::Kept);
    EXPECT_TRUE(black(display, 5, 5));
    EXPECT_TRUE(black(display, 14, 9));
    EXPECT_FALSE(black(display, 10, 7));
    EXPECT_TRUE(black(page, 10, 11)); // two pixels wide on the page
    EXPECT_FALSE(black(page, 12, 15));
    EXPECT_TRUE(black(page, 29, 19));

    // A filled ellipse with a pattern that is white everywhere adds no black under MASKPEN but
    // whitens under COPYPEN.
    HBITMAP white = CreateBitmap(8, 8, 1, 1, nullptr);
    {
        HDC dc = CreateCompatibleDC(0);
        HGDIOBJ o = SelectObject(dc, white);
        PatBlt(dc, 0, 0, 8, 8, WHITENESS);
        SelectObject(dc, o);
        DeleteDC(dc);
    }
    PatBlt(page.dc, 40, 0, 40, 40, BLACKNESS);
    ph.reset();
    draw_shape(t, m, Shape::Ellipse, {1, white, false}, 20, 0, 40, 20);
    EXPECT_TRUE(black(page, 60, 20)); // ANDed: still black inside
    draw_shape(t, m, Shape::Ellipse, {1, white, true}, 20, 0, 40, 20);
    EXPECT_FALSE(black(page, 60, 20)); // copied: white inside
    EXPECT_TRUE(black(page, 40, 20));  // the outline stays black
    EXPECT_TRUE(ph.undo());
    EXPECT_TRUE(black(page, 60, 20));
    DeleteObject(white);

    // An outline ellipse is the arc round from the top centre; a line keeps its direction.
    PageDc p2(80, 40), d2(40, 20);
    EditHistory ph2(p2.dc, 80, 40), dh2(d2.dc, 40, 20);
    StrokeTargets t2{p2.dc, &ph2, d2.dc, &dh2};
    draw_shape(t2, m, Shape::Ellipse, {1}, 0, 0, 20, 10);
    EXPECT_TRUE(black(d2, 10, 0));
    EXPECT_FALSE(black(d2, 10, 5));
    draw_shape(t2, m, Shape::Line, {1}, 39, 19, 25, 12);
    EXPECT_TRUE(black(d2, 39, 19));
    EXPECT_FALSE(black(d2, 25, 12)); // the last point is left out, as LineTo does
}

} // namespace
