/*
 * Checks the font record for a table of faces, measures real ink at both page resolutions, and
 * runs the tab and point-size arithmetic through worked cases. The ink test draws one letter on a
 * fresh bitmap through make_page_font, so it covers the font GDI really picks and not just the
 * requested numbers.
 */
#include "page_fixture.h"
#include "textfont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace kestro::viewer;

TEST(TextFont, FacesAndAttributes) {
    struct Case {
        TextAttrs attrs;
        BYTE charset, pitch;
        int weight;
        const char* face;
    } cases[] = {
        {{"Arial", 12, true}, ANSI_CHARSET, 0, FW_BOLD, "Arial"},
        {{"Wingdings", 12}, SYMBOL_CHARSET, 0, FW_NORMAL, "Wingdings"},
        {{"Script", 12}, ANSI_CHARSET, FF_SCRIPT, FW_NORMAL, "Script"},
        {{std::string(40, 'F'), 12},
         ANSI_CHARSET,
         0,
         FW_NORMAL,
         "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}, // 31 characters
    };
    for (const Case& c : cases) {
        LOGFONT lf = text_logfont(c.attrs, 12, 96);
        // 12 points at 96 dots an inch are 12 * 96 / 72 = 16 dots; the minus sign asks for
        // character height instead of cell height.
        EXPECT_EQ(lf.lfHeight, -16) << c.face;
        EXPECT_EQ(lf.lfCharSet, c.charset) << c.face;
        EXPECT_EQ(lf.lfPitchAndFamily, c.pitch) << c.face;
        EXPECT_EQ(lf.lfWeight, c.weight) << c.face;
        EXPECT_STREQ(lf.lfFaceName, c.face);
    }
}

// Ink box of "H" drawn with the page font of each resolution on a one-bit page.
struct Ink {
    int w = 0, h = 0;
};
Ink ink_of_h(bool fine) {
    PageDc pg(200, 120);
    HDC dc = pg.dc;
    HFONT f = make_page_font(dc, {"Arial", 24}, fine);
    HGDIOBJ old = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    TextOut(dc, 10, 5, "H", 1);
    // The limits start outside the bitmap, so the first black pixel sets all four. With no ink the
    // height comes out as -1000, which the ASSERT_GT in the test rejects.
    int l = 1000, r = -1, t = 1000, b = -1;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            if (GetPixel(dc, x, y) == 0) {
                l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
            }
    SelectObject(dc, old);
    DeleteObject(f);
    return {r - l + 1, b - t + 1};
}

TEST(TextFont, PageFontFollowsTheVerticalResolution) {
    const Ink fine = ink_of_h(true), normal = ink_of_h(false);
    ASSERT_GT(fine.h, 20);
    EXPECT_NEAR(normal.h * 2, fine.h, 3);
    EXPECT_NEAR(normal.w, fine.w, 3);
}

TEST(TextFont, TabStopsAndDisplaySizes) {
    struct Case {
        int column, room_chars, want;
    } cases[] = {
        {0, 80, 1}, {3, 80, 6}, {7, 80, 2}, {8, 80, 1}, {3, 4, 4}, {3, 0, 0},
    };
    // From column 3 the blanks fill columns 3 to 8, six in all; on column 8 a single blank is
    // enough; room for four cuts the six short.
    for (const Case& c : cases)
        EXPECT_EQ(tab_blanks(c.column * 10, 10, c.room_chars * 10), c.want)
            << "column " << c.column;
    EXPECT_EQ(display_font_points(12, 550, 2200), 6); // a quarter of a fine page's height
    EXPECT_EQ(display_font_points(12, 1100, 1100), 24);
}

} // namespace
