#include "scale.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace kestro::viewer;

TEST(DisplaySize, Scales) {
    struct Case {
        int scale;
        unsigned w, h;
        bool fine;
        int cw, ch;
        bool vbar;
        Size expected;
    };
    const Case cases[] = {
        {Scale75, 1728, 2200, true, 800, 600, false, {648, 825}},
        {Scale75, 1728, 1100, false, 800, 600, false, {648, 824}}, // 412 rows, doubled
        {Scale25, 1728, 2200, true, 800, 600, false, {216, 275}},
        {Scale50, 1728, 2200, true, 800, 600, false, {432, 550}},
        {Scale100, 1728, 1100, false, 800, 600, false, {864, 1100}},
        // Fit Sides on a narrower window keeps the aspect and leaves room for the scroll bar.
        {ScaleFitSides, 1728, 2200, true, 816, 600, false, {800, 1018}},
        {ScaleFitSides, 1728, 2200, true, 800, 600, true, {800, 1018}},
        // The page fits the window: its width is the window's, the scroll bar's room back.
        {ScaleFitSides, 1728, 2200, true, 400, 1000, true, {416, 529}},
        {ScaleFitPage, 1728, 2200, true, 1000, 550, false, {432, 550}},
        {ScaleFitPage, 1728, 1100, false, 1000, 550, false, {432, 550}},
        // No enlargement: a small page at Fit Page shows at its own size, a normal page's
        // height counted doubled.
        {ScaleFitPage, 200, 100, true, 1000, 800, false, {200, 100}},
        {ScaleFitPage, 200, 100, false, 1000, 800, false, {200, 200}},
        {ScaleFitSides, 100, 300, false, 1000, 800, false, {100, 600}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        DisplayQuery q;
        q.scale = c.scale;
        q.page_w = c.w;
        q.page_h = c.h;
        q.fine = c.fine;
        q.client_w = c.cw;
        q.client_h = c.ch;
        q.vbar = c.vbar;
        EXPECT_EQ(display_size(q), c.expected) << "case " << i;
    }
}

TEST(DisplaySize, TurnedAndTwoPasses) {
    DisplayQuery q;
    q.scale = ScaleFitSides;
    q.page_w = 1728;
    q.page_h = 2200;
    q.client_w = 1100;
    q.client_h = 2000;
    q.turn_ahead = true; // shown turned: the page's height goes across
    EXPECT_EQ(display_size(q), (Size{864, 1100}));

    // Anti-aliased 50 % of a fine page: double size first, then half of it.
    q = DisplayQuery{};
    q.scale = Scale50;
    q.page_w = 1728;
    q.page_h = 2200;
    q.pass = AntiAliasPass::First;
    const Size first = display_size(q);
    EXPECT_EQ(first, (Size{864, 1100}));
    q.pass = AntiAliasPass::Second;
    q.first_w = first.w;
    q.first_h = first.h;
    EXPECT_EQ(display_size(q), (Size{432, 550}));

    // Anti-aliased 100 % of a normal page (pairs): 1728 x 1100 first, 864 x 1100 shown.
    q = DisplayQuery{};
    q.scale = Scale100;
    q.page_w = 1728;
    q.page_h = 1100;
    q.fine = false;
    q.pass = AntiAliasPass::First;
    const Size f2 = display_size(q);
    EXPECT_EQ(f2, (Size{1728, 1100}));
    q.pass = AntiAliasPass::Second;
    q.first_w = f2.w;
    q.first_h = f2.h;
    EXPECT_EQ(display_size(q), (Size{864, 1100}));
}

// An asymmetric pattern: no row or column equals its mirror.
Mono pattern(unsigned w, unsigned h) {
    Mono m(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            m.set(x, y, ((x * 7 + y * 3 + x * y) % 5) != 0 && !(x == 1 && y == 0));
    return m;
}

// Each display pixel is black when any source pixel of its span is.
Mono reference_shrink(const Mono& s, unsigned w, unsigned h) {
    Mono out(w, h);
    for (unsigned ty = 0; ty < h; ++ty)
        for (unsigned tx = 0; tx < w; ++tx) {
            const unsigned y0 = ty * s.height / h, y1 = std::max((ty + 1) * s.height / h, y0 + 1);
            const unsigned x0 = tx * s.width / w, x1 = std::max((tx + 1) * s.width / w, x0 + 1);
            bool white = true;
            for (unsigned y = y0; y < y1; ++y)
                for (unsigned x = x0; x < x1; ++x)
                    white = white && s.white(x, y);
            out.set(tx, ty, white);
        }
    return out;
}

TEST(Shrink, MatchesThePerPixelFold) {
    const Mono src = pattern(17, 9);
    const Size sizes[] = {{17, 9}, {8, 4}, {5, 3}, {16, 8}, {1, 1}, {9, 9}, {3, 7}, {34, 18}};
    for (const Size& z : sizes) {
        const Mono got = shrink(src, z.w, z.h);
        EXPECT_TRUE(got.same_pixels(reference_shrink(src, z.w, z.h))) << z.w << "x" << z.h;
    }
}

TEST(Shrink, EdgesAndBlackWins) {
    // One black pixel in a corner of a page reaches the display at every scale.
    Mono page(1728, 2200);
    page.set(0, 0, false);
    page.set(1727, 2199, false);
    for (const Size z : {Size{648, 825}, Size{216, 275}, Size{432, 550}}) {
        const Mono d = shrink(page, z.w, z.h);
        EXPECT_FALSE(d.white(0, 0)) << z.w;
        EXPECT_FALSE(d.white(z.w - 1, z.h - 1)) << z.w; // the last rows fold into the last row
        unsigned black = 0;
        for (unsigned y = 0; y < z.h; ++y)
            for (unsigned x = 0; x < z.w; ++x)
                black += !d.white(x, y);
        EXPECT_EQ(black, 2u);
    }
    const Mono white = shrink(Mono(1728, 1100), 100, 100);
    EXPECT_TRUE(white.same_pixels(Mono(100, 100)));
}

TEST(GreyLevels, BlocksAndPairs) {
    // A page of every 2 x 2 block content: 50 % of a fine page gives 5 greys.
    Mono src(10, 2);
    for (unsigned b = 0; b < 5; ++b)
        for (unsigned i = 0; i < 4; ++i)
            src.set(2 * b + i % 2, i / 2, i >= b); // block b has b black pixels
    const GreyImage g = grey_levels(src, 5, 1, false, false);
    std::set<int> greys;
    for (unsigned x = 0; x < 5; ++x)
        greys.insert(grey_of(g.at(x, 0), false));
    EXPECT_EQ(greys, (std::set<int>{0, 68, 136, 204, 255}));
    EXPECT_EQ(g.at(4, 0), 0);

    // Every block of an odd-sized pattern counts its own white pixels.
    const Mono odd = pattern(17, 9);
    const GreyImage b = grey_levels(odd, 8, 4, false, false);
    const GreyImage p1 = grey_levels(odd, 8, 9, true, false);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 8; ++x)
            EXPECT_EQ(b.at(x, y), odd.white(2 * x, 2 * y) + odd.white(2 * x + 1, 2 * y) +
                                      odd.white(2 * x, 2 * y + 1) + odd.white(2 * x + 1, 2 * y + 1))
                << x << "," << y;
    for (unsigned y = 0; y < 9; ++y)
        for (unsigned x = 0; x < 8; ++x)
            EXPECT_EQ(p1.at(x, y), odd.white(2 * x, y) + odd.white(2 * x + 1, y)) << x << "," << y;

    // Pairs of a normal page at 100 %: three greys.
    Mono p(6, 1);
    p.set(0, 0, false);
    p.set(1, 0, false);
    p.set(2, 0, false);
    const GreyImage pg = grey_levels(p, 3, 1, true, false);
    EXPECT_EQ(grey_of(pg.at(0, 0), true), 0);
    EXPECT_EQ(grey_of(pg.at(1, 0), true), 68);
    EXPECT_EQ(grey_of(pg.at(2, 0), true), 255);
    // Shown turned, the pair is two rows of one column.
    Mono t(1, 2);
    t.set(0, 0, false);
    EXPECT_EQ(grey_levels(t, 1, 1, true, true).at(0, 0), 1);

    // The DIB holds rows bottom-up, two pixels a byte, rows of whole 32-bit words.
    EXPECT_EQ(dib_row_bytes(3), 4u);
    const std::vector<uint8_t> rows = dib_rows(GreyImage{3, 2, {1, 2, 3, 4, 0, 2}});
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], 0x40);
    EXPECT_EQ(rows[1], 0x20);
    EXPECT_EQ(rows[4], 0x12);
    EXPECT_EQ(rows[5], 0x30);
}

} // namespace
