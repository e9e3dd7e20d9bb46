// What page editing draws with: arcs, memory metafiles, raster operations on brushes, pattern
// brushes, XOR bands and text on one-bit pages.
#include "gdi_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A bitmap holding the rows of art ('#' black), for pattern brushes.
HBITMAP art_bitmap(int w, int h, const std::string& art) {
    // The surface deletes its own bitmap when it goes out of scope, so the picture is copied into
    // a second bitmap that outlives it. The caller owns the result and must delete it.
    MemSurface s(w, h, 1);
    s.set_art(art);
    HBITMAP bm = CreateBitmap(w, h, 1, 1, nullptr);
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, bm);
    BitBlt(dc, 0, 0, w, h, s.dc, 0, 0, SRCCOPY);
    // The bitmap is taken out of the DC before the DC goes, so that the caller gets it selected
    // nowhere.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bm;
}

// Pixels with x + y even are black. The pattern differs between neighbouring columns and rows, so
// a tile shifted by one pixel shows at once.
const char* kChecker = "#.#.#.#.\n.#.#.#.#\n#.#.#.#.\n.#.#.#.#\n#.#.#.#.\n.#.#.#.#\n"
                       "#.#.#.#.\n.#.#.#.#\n";

TEST(Arc, EqualRadialsDrawTheWholeOutline) {
    // The colour surfaces start black and the one-bit ones white, so both are filled with white to
    // give the black pens something to show on.
    for (int bpp : {1, 24}) {
        MemSurface a(23, 17, bpp), b(23, 17, bpp);
        for (MemSurface* s : {&a, &b}) {
            RECT all{0, 0, 23, 17};
            FillRect(s->dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
        }
        // The width 3 outline goes over the width 1 outline on the same surfaces, so the second
        // comparison covers both together.
        for (int w : {1, 3}) {
            HPEN pen = CreatePen(PS_SOLID, w, 0);
            SelectObject(a.dc, pen);
            SelectObject(b.dc, pen);
            // Arc has no interior, so Ellipse must not fill one either; with a null brush the two
            // calls can differ only in the outline.
            SelectObject(a.dc, GetStockObject(NULL_BRUSH));
            Ellipse(a.dc, 1, 1, 22, 16);
            // The last four numbers are the start and end points, both (11, 1). Equal directions
            // mean a full turn, not an empty arc.
            Arc(b.dc, 1, 1, 22, 16, 11, 1, 11, 1);
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 23; ++x)
                    ASSERT_EQ(GetPixel(a.dc, x, y), GetPixel(b.dc, x, y))
                        << bpp << " bpp, width " << w << " at " << x << "," << y;
            // Both DCs must let go of the shared pen before it can be deleted.
            SelectObject(a.dc, GetStockObject(BLACK_PEN));
            SelectObject(b.dc, GetStockObject(BLACK_PEN));
            DeleteObject(pen);
        }
    }
}

TEST(Arc, GoesCounterClockwiseFromStartToEnd) {
    // The start and end points only give directions from the centre (10, 10) and need not lie on
    // the curve. From the upper right, counter-clockwise on the screen passes the top, the left
    // and the bottom and stops at the lower right, so only the right extreme stays white.
    struct Case {
        const char* name;
        int xs, ys, xe, ye;
        bool top, left, bottom, right; // which extreme points are drawn
    } cases[] = {
        {"upper right round to lower right", 21, 0, 21, 21, true, true, true, false},
        {"lower left round to upper left", 0, 21, 0, 0, true, false, true, true},
        {"upper left round to lower right", 0, 0, 21, 21, false, true, true, false},
    };
    for (const Case& c : cases) {
        MemSurface s(21, 21, 1);
        Arc(s.dc, 0, 0, 21, 21, c.xs, c.ys, c.xe, c.ye);
        auto black = [&](int x, int y) { return GetPixel(s.dc, x, y) == 0; };
        EXPECT_EQ(black(10, 0), c.top) << c.name;
        EXPECT_EQ(black(0, 10), c.left) << c.name;
        EXPECT_EQ(black(10, 20), c.bottom) << c.name;
        EXPECT_EQ(black(20, 10), c.right) << c.name;
    }
}

// The band: a dotted white XOR outline drawn twice leaves the page as it was.
TEST(Band, DottedXorOutlineTwiceLeavesNoTrace) {
    const std::vector<std::function<void(HDC)>> shapes = {
        [](HDC dc) { Rectangle(dc, 2, 3, 30, 19); },
        [](HDC dc) {
            MoveTo(dc, 29, 1);
            LineTo(dc, 1, 18);
        },
        [](HDC dc) { Arc(dc, 1, 1, 31, 21, 16, 1, 16, 1); },
    };
    for (size_t i = 0; i < shapes.size(); ++i) {
        MemSurface s(32, 22, 1);
        // Rows may be shorter than the surface, and what the art does not name stays white. The
        // shapes therefore cross both black and white pixels, and the XOR is tested in both
        // directions.
        s.set_art("################################\n#...#...#\n..####\n");
        std::string before = s.art();
        // A pen of width 0 draws one pixel wide. On one bit, XOR with white inverts the pixel, so
        // the outline shows on either colour and a second pass undoes it.
        HPEN dot = CreatePen(PS_DOT, 0, RGB(255, 255, 255));
        SelectObject(s.dc, dot);
        SelectObject(s.dc, GetStockObject(NULL_BRUSH));
        SetROP2(s.dc, R2_XORPEN);
        SetBkMode(s.dc, TRANSPARENT);
        shapes[i](s.dc);
        // The first pass must change something, or the comparison after the second would prove
        // nothing.
        EXPECT_NE(s.art(), before) << "shape " << i;
        shapes[i](s.dc);
        EXPECT_EQ(s.art(), before) << "shape " << i;
        SelectObject(s.dc, GetStockObject(BLACK_PEN));
        DeleteObject(dot);
    }
}

// Brush interiors take the binary operation as pens do: black brush over 0101.
TEST(Brushes, InteriorsTakeTheBinaryOperation) {
    struct Case {
        int rop2;
        const char* want;
    } cases[] = {
        {R2_XORPEN, "#.#.\n"},   // black pen XOR: unchanged
        {R2_MASKPEN, "####\n"},  // AND with black
        {R2_COPYPEN, "####\n"},  //
        {R2_NOTXORPEN, ".#.#\n"} // inverted
    };
    for (const Case& c : cases) {
        // The table's results are for the black brush; the white ones are worked out below, as the
        // same operation acts differently on pen bit 1.
        for (bool white : {false, true}) {
            MemSurface s(4, 1, 1);
            s.set_art("#.#.\n");
            SelectObject(s.dc, GetStockObject(NULL_PEN));
            SelectObject(s.dc, GetStockObject(white ? WHITE_BRUSH : BLACK_BRUSH));
            SetROP2(s.dc, c.rop2);
            // With the null pen a filled rectangle is one pixel smaller on the right and bottom,
            // so 5 x 2 covers exactly the 4 x 1 surface.
            Rectangle(s.dc, 0, 0, 5, 2);
            std::string want = c.want;
            if (white) {
                // A white brush: XOR inverts, AND keeps, copy whitens, NOT XOR keeps.
                want = c.rop2 == R2_XORPEN    ? ".#.#\n"
                       : c.rop2 == R2_MASKPEN ? "#.#.\n"
                       : c.rop2 == R2_COPYPEN ? "....\n"
                                              : "#.#.\n";
            }
            EXPECT_EQ(s.art(), want) << "rop2 " << c.rop2 << (white ? " white" : " black");
        }
    }
}

// An 8x8 pattern brush tiles from the surface origin; under R2_MASKPEN it only adds black.
TEST(Brushes, PatternTilesAndMasks) {
    HBITMAP bm = art_bitmap(8, 8, kChecker);
    HBRUSH br = CreatePatternBrush(bm);
    // The bitmap is deleted before the brush is first used, so the brush has to hold its own copy
    // of the pattern.
    DeleteObject(bm);
    MemSurface s(16, 4, 1);
    s.set_art("################\n");
    SelectObject(s.dc, GetStockObject(NULL_PEN));
    SelectObject(s.dc, br);
    SetROP2(s.dc, R2_MASKPEN);
    // The fill covers columns 3 to 15. In row 1 the pattern is black at odd x, so column 3 is
    // black; a tile starting at the rectangle's left edge would make it white. Row 0 was black
    // already and stays so, because masking cannot whiten.
    Rectangle(s.dc, 3, 0, 17, 5);
    EXPECT_EQ(s.art(), "################\n"
                       "...#.#.#.#.#.#.#\n"
                       "....#.#.#.#.#.#.\n"
                       "...#.#.#.#.#.#.#\n");
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(br);
}

// Replaying a metafile gives the pixels of the direct calls.
TEST(MetaFiles, PlayGivesThePixelsOfTheDirectCalls) {
    HBITMAP bm = art_bitmap(8, 8, kChecker);
    HBRUSH pattern = CreatePatternBrush(bm);
    DeleteObject(bm);
    HPEN wide = CreatePen(PS_SOLID, 4, 0), white = CreatePen(PS_SOLID, 3, RGB(255, 255, 255));
    // One function draws both directly and into the recording, so the two runs cannot drift apart.
    // It puts the pen, brush and raster operation back at the end.
    auto draw = [&](HDC dc) {
        HGDIOBJ op = SelectObject(dc, wide);
        MoveTo(dc, 2, 2);
        LineTo(dc, 40, 9);
        LineTo(dc, 12, 30);
        SelectObject(dc, white);
        // The white line cuts across the wide black ones drawn before it, so a replay in another
        // order would give other pixels.
        MoveTo(dc, 0, 5);
        LineTo(dc, 47, 5);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        HGDIOBJ ob = SelectObject(dc, pattern);
        SetROP2(dc, R2_MASKPEN);
        Ellipse(dc, 20, 12, 46, 31);
        SetROP2(dc, R2_COPYPEN);
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, 1, 20, 15, 31);
        Arc(dc, 25, 0, 45, 12, 35, 0, 35, 0);
        SelectObject(dc, op);
        SelectObject(dc, ob);
    };
    MemSurface direct(48, 32, 1), played(48, 32, 1);
    // Both surfaces start with the same black run, since R2_MASKPEN combines with what is already
    // there and a different start would give a different end.
    direct.set_art("........########\n");
    played.set_art("........########\n");
    draw(direct.dc);

    // A null name records in memory. CloseMetaFile ends the recording and turns the recording DC
    // into a metafile handle that the caller has to delete.
    HDC rec = CreateMetaFile(nullptr);
    ASSERT_NE(rec, 0);
    draw(rec);
    HMETAFILE mf = CloseMetaFile(rec);
    ASSERT_NE(mf, 0);
    ASSERT_TRUE(PlayMetaFile(played.dc, mf));
    EXPECT_EQ(played.art(), direct.art());
    // Playing leaves the DC's own objects and modes.
    EXPECT_EQ(GetROP2(played.dc), R2_COPYPEN);
    EXPECT_EQ(GetCurrentObject(played.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    // The metafile's own copies of the objects: deleting the originals changes nothing.
    DeleteObject(wide);
    DeleteObject(white);
    DeleteObject(pattern);
    MemSurface again(48, 32, 1);
    again.set_art("........########\n");
    ASSERT_TRUE(PlayMetaFile(again.dc, mf));
    EXPECT_EQ(again.art(), direct.art());
    // Once deleted, the handle is refused both by a second delete and by a play. A metafile on
    // disk is not offered, so a file name gives a null handle.
    EXPECT_TRUE(DeleteMetaFile(mf));
    EXPECT_FALSE(DeleteMetaFile(mf));
    EXPECT_FALSE(PlayMetaFile(again.dc, mf));
    EXPECT_EQ(CreateMetaFile("page.wmf"), 0);
}

// Holds a font in a DC for the length of a scope. It must be declared after its MemSurface so that
// it is destroyed first, while the DC still exists.
struct FontIn {
    HDC dc;
    HFONT f;
    HGDIOBJ old;
    FontIn(HDC d, int height, BYTE underline = 0, BYTE strike = 0) : dc(d) {
        // A negative height asks for the size of the characters themselves; a positive one would
        // include the internal leading.
        f = CreateFont(height, 0, 0, 0, FW_NORMAL, 0, underline, strike, ANSI_CHARSET, 0, 0, 0, 0,
                       "Arial");
        old = SelectObject(dc, f);
    }
    ~FontIn() {
        // The old font goes back first, as a selected font cannot be deleted.
        SelectObject(dc, old);
        DeleteObject(f);
    }
};

// Rows of ink between x0 and x1 on a one-bit surface.
std::vector<int> inked_rows(const MemSurface& s, int x0, int x1) {
    // Each row with ink is added once, from top to bottom, so back() is the lowest one. A row of
    // art is s.w + 1 characters long because of its newline.
    std::vector<int> rows;
    std::string a = s.art();
    for (int y = 0; y < s.h; ++y)
        for (int x = x0; x < x1; ++x)
            if (a[size_t(y * (s.w + 1) + x)] == '#') {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST(Text, OneBitBaselineWithCurrentPosition) {
    MemSurface s(200, 40, 1);
    FontIn f(s.dc, -20);
    TEXTMETRIC tm;
    GetTextMetrics(s.dc, &tm);
    SetBkMode(s.dc, TRANSPARENT);
    // With TA_UPDATECP the text starts at the current position and moves it on, so the 0, 0 passed
    // to TextOut has no effect.
    SetTextAlign(s.dc, TA_BASELINE | TA_UPDATECP);
    MoveTo(s.dc, 10, 30);
    TextOut(s.dc, 0, 0, "HH", 2);
    int cx = LOWORD(GetTextExtent(s.dc, "HH", 2));
    // The low word holds x. After two letters from x 10 it must have moved by exactly their
    // measured width.
    EXPECT_EQ(LOWORD(GetCurrentPosition(s.dc)), 10 + cx);
    TextOut(s.dc, 0, 0, "H", 1);
    auto rows = inked_rows(s, 0, 200);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), 29); // capitals stand on the baseline
    // The second call goes on from where the first stopped.
    auto right = inked_rows(s, 10 + cx, 200);
    EXPECT_FALSE(right.empty());
    EXPECT_TRUE(inked_rows(s, 0, 10).empty());
}

TEST(Text, OneBitExtraUnderlineAndStrikeout) {
    // Character extra widens the run by the extra for each character.
    {
        MemSurface s(200, 30, 1);
        FontIn f(s.dc, -16);
        int plain = LOWORD(GetTextExtent(s.dc, "ABC", 3));
        SetTextCharacterExtra(s.dc, 3);
        // Three characters with three extra pixels each add 9, so the last character gets its
        // extra too.
        EXPECT_EQ(LOWORD(GetTextExtent(s.dc, "ABC", 3)), plain + 9);
    }
    struct Case {
        BYTE underline, strike;
    } cases[] = {{1, 0}, {0, 1}};
    for (const Case& c : cases) {
        MemSurface plain(120, 30, 1), marked(120, 30, 1);
        {
            // The inner block ends the plain font's life before the marked font is made.
            FontIn f(plain.dc, -16);
            TextOut(plain.dc, 5, 5, "o o", 3);
        }
        FontIn f(marked.dc, -16, c.underline, c.strike);
        TEXTMETRIC tm;
        GetTextMetrics(marked.dc, &tm);
        TextOut(marked.dc, 5, 5, "o o", 3);
        int cx = LOWORD(GetTextExtent(marked.dc, "o o", 3));
        // The line crosses the gap between the letters, where the plain text has no ink.
        std::string a = marked.art(), p = plain.art();
        // A row counts as the line when every pixel from x 6 to the one before the text's last
        // column is black. Letters alone cannot do this because of the space between them. The row
        // stride is 121, 120 pixels and the newline.
        int found = -1;
        for (int y = 5; y < 5 + tm.tmHeight; ++y) {
            bool full = true;
            for (int x = 6; x < 5 + cx - 1; ++x)
                full = full && a[size_t(y * 121 + x)] == '#';
            if (full) found = y;
        }
        ASSERT_GE(found, 0) << (c.underline ? "underline" : "strikeout");
        // The text's top is at y 5, so the baseline is at 5 + tmAscent. An underline must lie at
        // or below it and a strikeout above it.
        if (c.underline)
            EXPECT_GE(found, 5 + tm.tmAscent) << "underline below the baseline";
        else
            EXPECT_LT(found, 5 + tm.tmAscent) << "strikeout above the baseline";
        EXPECT_NE(a, p);
    }
}

} // namespace
