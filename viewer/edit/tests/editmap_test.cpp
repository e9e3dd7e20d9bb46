#include "editmap.h"

#include <gtest/gtest.h>

namespace {

using namespace kestro::viewer;

// A 100 x 50 display of a 200 x 100 page.
PageMapping half(int d) {
    return {100, 50, 200, 100, d};
}

TEST(EditMap, PointsByTurnBetweenDisplayAndPage) {
    struct Case {
        int d;
        PagePoint want;
    } cases[] = {
        {0, {20, 10}},  {2, {180, 90}}, {-2, {180, 90}}, {3, {90, 20}},
        {-1, {90, 20}}, {1, {10, 180}}, {-3, {10, 180}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map_point(half(c.d), 10, 5), c.want) << "d " << c.d;
}

// A pasted bitmap's corner and the band it is dropped in cover the same page pixels.
TEST(EditMap, PasteCornerMatchesTheMappedBand) {
    for (int d = -3; d <= 3; ++d) {
        PageMapping m = half(d);
        // Band of 20 x 10 display pixels: 40 x 20 on the page as wanted.
        const int bw = d % 2 ? 20 : 40, bh = d % 2 ? 40 : 20;
        PageRect band = map_rect(m, 10, 5, 30, 15);
        PagePoint c = map_corner(m, 10, 5, bw, bh);
        EXPECT_EQ((PageRect{c.x, c.y, c.x + bw, c.y + bh}), band) << "d " << d;
        EXPECT_GE(band.l, 0);
        EXPECT_LE(band.r, m.bitmap_w()) << "d " << d;
        EXPECT_LE(band.b, m.bitmap_h()) << "d " << d;
    }
}

TEST(EditMap, PenWidthsAndStrokeClamp) {
    struct Case {
        int pw, w;
        bool shape;
        int want;
    } widths[] = {
        {200, 4, false, 8}, {200, 4, true, 8}, // 50 %: twice as wide on the page
        {150, 4, false, 6}, {150, 4, true, 4}, // shapes take the whole part of the ratio
        {100, 1, true, 1},
    };
    for (const Case& c : widths)
        EXPECT_EQ(page_pen_width({100, 50, c.pw, c.pw / 2, 0}, c.w, c.shape), c.want)
            << c.pw << " " << c.w << (c.shape ? " shape" : " stroke");

    struct Clamp {
        int w, x, y;
        PagePoint want;
    } clamps[] = {
        {1, 200, 60, {99, 49}},
        {5, 200, -3, {97, 0}},
        {7, 200, 200, {97, 47}}, // widths 7 and 9 sit one further
        {7, 10, 10, {11, 11}},
    };
    for (const Clamp& c : clamps)
        EXPECT_EQ(clamp_stroke(half(0), c.w, c.x, c.y), c.want) << "width " << c.w;
}

} // namespace
