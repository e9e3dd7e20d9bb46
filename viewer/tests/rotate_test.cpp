/*
 * Checks bitmap turning against a slow per-pixel model: place computes where each source pixel
 * must land, and turn's output is compared with it over sizes on and off byte boundaries. Further
 * tests cover turning part of a page, the 8 x 8 bit transpose and the count of quarter turns
 * between two orientations.
 */
#include "rotate.h"

#include <gtest/gtest.h>

namespace {

using namespace kestro::viewer;

Mono pattern(unsigned w, unsigned h) {
    Mono m(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            m.set(x, y, ((x * 5 + y * 11 + x * y) % 3) != 0);
    return m;
}

// Where each turn puts source pixel (x, y) of a W x H source.
void place(int kind, unsigned W, unsigned H, unsigned x, unsigned y, unsigned& ox, unsigned& oy) {
    // For a 17 x 9 source, a left turn takes the top right pixel (16, 0) to (0, 0), a half turn
    // takes (0, 0) to (16, 8), and a right turn takes (0, 0) to (8, 0).
    switch (kind) {
    case TurnQuarterLeft:
        ox = y, oy = W - 1 - x;
        break;
    case TurnHalf:
        ox = W - 1 - x, oy = H - 1 - y;
        break;
    default:
        ox = H - 1 - y, oy = x;
        break;
    }
}

TEST(Turn, EveryKindOnOddSizes) {
    const unsigned sizes[][2] = {{17, 9}, {9, 17}, {1, 1}, {8, 8}, {23, 5}, {1728, 13}, {31, 33}};
    for (const auto& z : sizes) {
        const Mono src = pattern(z[0], z[1]);
        for (int kind : {1, 2, 3}) {
            const Mono out = turn(src, kind);
            const bool quarter = kind != 2;
            // The size has to be right before pixels are compared, since place yields coordinates
            // for the turned size.
            ASSERT_EQ(out.width, quarter ? z[1] : z[0]) << kind;
            ASSERT_EQ(out.height, quarter ? z[0] : z[1]) << kind;
            // One flag gathers the whole comparison, so a broken turn reports once per size and
            // kind instead of once per pixel.
            bool same = true;
            for (unsigned y = 0; y < z[1]; ++y)
                for (unsigned x = 0; x < z[0]; ++x) {
                    unsigned ox, oy;
                    place(kind, z[0], z[1], x, y, ox, oy);
                    same = same && out.white(ox, oy) == src.white(x, y);
                }
            EXPECT_TRUE(same) << z[0] << "x" << z[1] << " kind " << kind;
        }
        Mono back = src;
        for (int i = 0; i < 4; ++i)
            back = turn(back, TurnQuarterLeft);
        EXPECT_TRUE(back.same_pixels(src)) << z[0] << "x" << z[1];
        EXPECT_TRUE(turn(turn(src, TurnQuarterLeft), TurnQuarterRight).same_pixels(src));
    }
}

TEST(Turn, RegionAndPaddingStayWhite) {
    const Mono src = pattern(20, 12);
    // The rectangle includes its right and bottom edges: 3 to 13 is 11 columns, 2 to 6 is 5 rows.
    const Mono part = turn_region(src, {3, 2, 13, 6}, TurnQuarterLeft); // 11 x 5
    ASSERT_EQ(part.width, 5u);
    ASSERT_EQ(part.height, 11u);
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 11; ++x)
            EXPECT_EQ(part.white(y, 10 - x), src.white(3 + x, 2 + y));
    // The turned rows' padding bits are white, so a later shrink sees no garbage.
    for (unsigned y = 0; y < part.height; ++y)
        for (unsigned x = part.width; x < part.stride() * 8; ++x)
            EXPECT_TRUE(part.white(x, y));
    // With inclusive edges, right edge 20 is one past the last column, 19; the result is an empty
    // bitmap, not a clipped one.
    EXPECT_EQ(turn_region(src, {0, 0, 20, 3}, TurnHalf).width, 0u); // outside the source
}

TEST(Turn, TransposeDirections) {
    // Row r of one byte column: a single bit at column r.
    uint8_t src[8], fwd[8], back[8];
    for (int r = 0; r < 8; ++r)
        src[r] = uint8_t(0x80 >> r);
    // Both calls must turn the falling diagonal into the rising one, with byte 0 as 0x01 and byte
    // 7 as 0x80; a plain transpose would leave it unchanged.
    transpose8(fwd, src, 1, 0);
    transpose8(back, src, 1, 1);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(fwd[k], uint8_t(0x01 << k)) << k;
        EXPECT_EQ(back[7 - k], uint8_t(0x80 >> k)) << k;
    }
    struct Case {
        int from, to, steps;
    };
    // Steps count one way round, modulo 4: from 3 to 0 is 1 step, from 1 to 0 is 3.
    const Case cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 3, 3}, {3, 0, 1}, {1, 0, 3}, {2, 1, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(turn_steps(c.from, c.to), c.steps) << c.from << "->" << c.to;
}

} // namespace
