// Lines, shapes, binary raster operations, clipping, mapping and device contexts.
#include "gdi_fixture.h"
#include "kestro/gdisurface.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The four edges are compared one by one, as RECT is a plain C struct with no equality operator.
// The clipping and region tests share it for their bounding boxes.
bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Each case runs on a fresh 8 x 5 one-bit surface that starts white, and the whole surface is
// compared as art, so a stray pixel anywhere fails it. Cases that select no pen draw with the DC's
// default black one.
TEST(Draw, ShapesOnMonochrome) {
    struct Case {
        const char* name;
        std::function<void(HDC)> draw;
        const char* expected;
    } cases[] = {
        {"line excludes its last point",
         [](HDC dc) {
             // The end point is left out: from x 0 to x 4 the pixels 0 to 3 turn black, which lets
             // chained lines meet without drawing the joint twice.
             MoveTo(dc, 0, 0);
             LineTo(dc, 4, 0);
         },
         "####....\n........\n........\n........\n........\n"},
        {"diagonal",
         [](HDC dc) {
             MoveTo(dc, 0, 0);
             LineTo(dc, 4, 4);
         },
         "#.......\n.#......\n..#.....\n...#....\n........\n"},
        {"steep line",
         [](HDC dc) {
             // The line is taller than wide, so it gets one pixel per row. It moves half a pixel
             // right each row: x is 1, 1.5, 2, 2.5 in rows 0 to 3, and the halves round up to give
             // columns 1, 2, 2, 3.
             MoveTo(dc, 1, 0);
             LineTo(dc, 3, 4);
         },
         ".#......\n..#.....\n..#.....\n...#....\n........\n"},
        {"rectangle outline",
         [](HDC dc) {
             // The null brush keeps the interior untouched. Right and bottom are exclusive, so the
             // outline covers columns 1 to 5 and rows 0 to 3.
             SelectObject(dc, GetStockObject(NULL_BRUSH));
             Rectangle(dc, 1, 0, 6, 4);
         },
         ".#####..\n.#...#..\n.#...#..\n.#####..\n........\n"},
        {"rectangle without pen is one smaller",
         [](HDC dc) {
             // Without a pen the fill stops one pixel short of the outlined shape on the right and
             // bottom: columns 1 to 4 and rows 0 to 2. The black brush is needed because a new DC
             // has a white one, which would not show on the white surface.
             SelectObject(dc, GetStockObject(NULL_PEN));
             SelectObject(dc, GetStockObject(BLACK_BRUSH));
             Rectangle(dc, 1, 0, 6, 4);
         },
         ".####...\n.####...\n.####...\n........\n........\n"},
        {"polyline",
         [](HDC dc) {
             // Only the very last point, (3, 3), stays white. The corner (3, 0) ends the first
             // segment but is drawn as the start of the second.
             POINT p[] = {{0, 0}, {3, 0}, {3, 3}};
             Polyline(dc, p, 3);
         },
         "####....\n...#....\n...#....\n........\n........\n"},
        {"filled triangle",
         [](HDC dc) {
             SelectObject(dc, GetStockObject(NULL_PEN));
             SelectObject(dc, GetStockObject(BLACK_BRUSH));
             // Polygon closes the figure itself. Its slanted edge is x + y = 4, and the centre of
             // pixel (3, 0) is (3.5, 0.5), exactly on that edge, so it stays white; (2, 0) lies
             // inside and is filled.
             POINT p[] = {{0, 0}, {4, 0}, {0, 4}};
             Polygon(dc, p, 3);
         },
         "###.....\n##......\n#.......\n........\n........\n"}, // pixel centres inside
        {"fill and frame",
         [](HDC dc) {
             // Both calls take a brush and ignore the current pen. FillRect leaves out the right
             // and bottom edges, and FrameRect draws a border one pixel thick just inside its
             // rectangle, here columns 4 to 7.
             RECT r{0, 0, 3, 2};
             FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
             RECT f{4, 0, 8, 5};
             FrameRect(dc, &f, HBRUSH(GetStockObject(BLACK_BRUSH)));
         },
         "###.####\n###.#..#\n....#..#\n....#..#\n....####\n"},
        {"dashed rectangle",
         [](HDC dc) {
             // The dot pattern is three pixels on and three off, and it starts again at each
             // corner, going clockwise. The top gives x 0 to 2 and 6 to 7. The right side then
             // starts afresh at (7, 0), so rows 0 to 2 are black and row 3 is a gap, before the
             // bottom starts at (7, 4).
             HPEN p = CreatePen(PS_DOT, 1, 0);
             HGDIOBJ o = SelectObject(dc, p);
             SelectObject(dc, GetStockObject(NULL_BRUSH));
             SetBkMode(dc, TRANSPARENT);
             Rectangle(dc, 0, 0, 8, 5);
             SelectObject(dc, o);
             DeleteObject(p);
         },
         "###...##\n.......#\n#......#\n#.......\n##...###\n"},
        {"dotted pen",
         [](HDC dc) {
             // The same pattern on a single line: 0 to 2 on, 3 to 5 off, 6 and 7 on. The old pen
             // goes back before DeleteObject, because a selected object cannot be deleted.
             HPEN p = CreatePen(PS_DOT, 1, 0);
             HGDIOBJ o = SelectObject(dc, p);
             SetBkMode(dc, TRANSPARENT);
             MoveTo(dc, 0, 2);
             LineTo(dc, 8, 2);
             SelectObject(dc, o);
             DeleteObject(p);
         },
         "........\n........\n###...##\n........\n........\n"},
    };
    // A new surface for each case keeps the pens, brushes and modes one case selects from reaching
    // the next.
    for (size_t i = 0; i < std::size(cases); ++i) {
        MemSurface s(8, 5, 1);
        cases[i].draw(s.dc);
        EXPECT_EQ(s.art(), cases[i].expected) << "case " << i << ": " << cases[i].name;
    }
}

TEST(Draw, EllipseIsSymmetricAndInsideItsBox) {
    // The box 1, 1, 10, 8 covers columns 1 to 9 and rows 1 to 7, so row 4 is the middle one and
    // row y mirrors row 8 - y. Odd sizes give both axes a true centre pixel.
    MemSurface s(11, 9, 1);
    SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
    Ellipse(s.dc, 1, 1, 10, 8);
    std::string a = s.art();
    // Each art row is 11 characters and a newline, so the step past the newline lands on the next
    // row, and after the last row p equals the length and the loop ends.
    std::vector<std::string> rows;
    for (size_t p = 0; p < a.size(); p = a.find('\n', p) + 1)
        rows.push_back(a.substr(p, 11));
    EXPECT_EQ(rows[0], "...........");
    EXPECT_EQ(rows[8], "...........");
    EXPECT_EQ(rows[4], ".#########.");
    for (int y = 1; y < 8; ++y) {
        std::string r = rows[size_t(y)];
        EXPECT_EQ(r, std::string(r.rbegin(), r.rend())) << "row " << y;
        EXPECT_EQ(rows[size_t(y)], rows[size_t(8 - y)]) << "row " << y;
    }
    EXPECT_NE(rows[1], ".#########."); // rounded, not a box
}

// Every binary operation on pen 1100 (by column pairs) over destination 1010.
TEST(Draw, BinaryRasterOperations) {
    // The sixteen operation codes run without gaps from R2_BLACK to R2_WHITE, which is why a plain
    // counting loop reaches them all.
    for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
        MemSurface s(4, 1, 1);
        s.set_art("#.#.\n"); // bits 0101
        SetROP2(s.dc, rop2);
        // On a one-bit surface white is bit 1, so the white pen gives pen bits 1, 1 in columns 0
        // and 1, and the black pen gives 0, 0 in columns 2 and 3. With the destination 0101 the
        // four pixels cover each pen and destination pair once.
        HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(s.dc, white);
        MoveTo(s.dc, 0, 0);
        LineTo(s.dc, 2, 0);
        SelectObject(s.dc, GetStockObject(BLACK_PEN));
        MoveTo(s.dc, 2, 0);
        LineTo(s.dc, 4, 0);
        SelectObject(s.dc, old);
        DeleteObject(white);
        std::string got = s.art();
        std::string want;
        const int pen[4] = {1, 1, 0, 0}, dst[4] = {0, 1, 0, 1};
        // The code minus one is a four-entry truth table, read at bit pen * 2 + destination. For
        // R2_XORPEN, 7, the table is 6, binary 0110: the pairs 10, 11, 00, 01 read bits 2, 3, 0, 1
        // and give 1, 0, 0, 1, which is ".##.".
        for (int x = 0; x < 4; ++x)
            want += (((rop2 - 1) >> (pen[x] * 2 + dst[x])) & 1) ? '.' : '#';
        EXPECT_EQ(got, want + "\n") << "rop2 " << rop2;
    }
}

TEST(Draw, XorPenTwiceRestores) {
    // A colour surface starts black, so the pixel at (1, 1) must come back as 0, while (5, 5)
    // carries a mixed colour that shows whether all three channels are restored.
    MemSurface s(20, 20, 24);
    SetPixel(s.dc, 5, 5, RGB(10, 20, 30));
    // The line passes about 1.3 pixels from (5, 5), so only a pen three pixels wide reaches it. A
    // wide line must touch each pixel once per call, since a second XOR within one call would
    // cancel the first.
    HPEN p = CreatePen(PS_SOLID, 3, RGB(200, 100, 50));
    SelectObject(s.dc, p);
    SetROP2(s.dc, R2_XORPEN);
    for (int k = 0; k < 2; ++k) {
        MoveTo(s.dc, 0, 0);
        LineTo(s.dc, 19, 13);
        // The check after the first pass proves the line really crossed the pixel; without it the
        // final comparison would also pass if nothing were drawn.
        if (k == 0) {
            EXPECT_NE(GetPixel(s.dc, 5, 5), RGB(10, 20, 30));
        }
    }
    EXPECT_EQ(GetPixel(s.dc, 5, 5), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(s.dc, 1, 1), RGB(0, 0, 0));
    // Another pen is selected first so that the wide one is free to be deleted.
    SelectObject(s.dc, GetStockObject(BLACK_PEN));
    DeleteObject(p);
}

// Blackening the whole surface through the clip turns the clip region itself into art, so shape
// and bounding box are checked separately. The box alone cannot tell a region with holes from a
// full one.
TEST(Clip, RectanglesAndRegions) {
    struct Case {
        const char* name;
        std::function<void(HDC)> clip;
        const char* expected;
        RECT box;
    } cases[] = {
        {"intersect",
         [](HDC dc) { IntersectClipRect(dc, 1, 1, 4, 3); },
         "........\n.###....\n.###....\n........\n",
         {1, 1, 4, 3}},
        {"exclude",
         [](HDC dc) { ExcludeClipRect(dc, 0, 0, 7, 3); },
         ".......#\n.......#\n.......#\n########\n",
         {0, 0, 8, 4}},
        {"region of two rectangles",
         [](HDC dc) {
             // The destination may be one of the sources: a ends up holding both rectangles. Their
             // bounding box is the whole 8 x 4 surface even though most of it is clipped away.
             HRGN a = CreateRectRgn(0, 0, 2, 2), b = CreateRectRgn(5, 2, 8, 4);
             CombineRgn(a, a, b, RGN_OR);
             SelectClipRgn(dc, a);
             DeleteObject(a); // the DC keeps its own copy
             DeleteObject(b);
         },
         "##......\n##......\n.....###\n.....###\n",
         {0, 0, 8, 4}},
        {"intersect with nothing left",
         [](HDC dc) { IntersectClipRect(dc, 10, 10, 12, 12); },
         "........\n........\n........\n........\n",
         {0, 0, 0, 0}},
        {"clip follows the window origin",
         [](HDC dc) {
             // With the window origin at -2, logical x 0 is device x 2, so the clip covers device
             // columns 2 and 3. It is kept in device units, and moving the origin back does not
             // move it.
             SetWindowOrg(dc, -2, 0);
             IntersectClipRect(dc, 0, 0, 2, 1);
             SetWindowOrg(dc, 0, 0);
         },
         "..##....\n........\n........\n........\n",
         {2, 0, 4, 1}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        MemSurface s(8, 4, 1);
        cases[i].clip(s.dc);
        PatBlt(s.dc, 0, 0, 8, 4, BLACKNESS);
        EXPECT_EQ(s.art(), cases[i].expected) << "case " << i << ": " << cases[i].name;
        RECT box{};
        GetClipBox(s.dc, &box);
        EXPECT_TRUE(same(box, cases[i].box)) << "case " << i << " box " << box.left << ","
                                             << box.top << "," << box.right << "," << box.bottom;
    }
}

// The saved state holds the clip and the text colour but not the pixels: the first two black
// pixels stay after the restore, and the second PatBlt reaches all eight. Restoring to a level
// that was never saved fails.
TEST(Clip, SaveAndRestoreDc) {
    MemSurface s(8, 1, 1);
    int saved = SaveDC(s.dc);
    IntersectClipRect(s.dc, 0, 0, 2, 1);
    SetTextColor(s.dc, RGB(1, 2, 3));
    PatBlt(s.dc, 0, 0, 8, 1, BLACKNESS);
    EXPECT_EQ(s.art(), "##......\n");
    EXPECT_TRUE(RestoreDC(s.dc, saved));
    EXPECT_EQ(GetTextColor(s.dc), RGB(0, 0, 0));
    PatBlt(s.dc, 0, 0, 8, 1, BLACKNESS);
    EXPECT_EQ(s.art(), "########\n");
    EXPECT_FALSE(RestoreDC(s.dc, 5));
}

// Two 10 x 10 squares overlap in the square from 5 to 10. The probes pick points the box cannot
// settle: (12, 2) is inside the box of the union but in neither square, and (7, 7) is the overlap
// that XOR removes.
TEST(Regions, CombineModes) {
    struct Case {
        int mode;
        int kind;
        RECT box;
        int probe_x, probe_y;
        bool inside;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, 7, 7, true},
        {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, 12, 2, false},
        {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, 7, 7, false},
        {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, 2, 7, true},
        {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, 9, 9, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // CombineRgn writes into an existing region, so d is created empty first. RGN_COPY takes a
        // alone and ignores b.
        HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15),
             d = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(d, a, b, cases[i].mode), cases[i].kind) << "case " << i;
        RECT box;
        GetRgnBox(d, &box);
        EXPECT_TRUE(same(box, cases[i].box)) << "case " << i;
        EXPECT_EQ(bool(PtInRegion(d, cases[i].probe_x, cases[i].probe_y)), cases[i].inside)
            << "case " << i;
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(d);
    }
}

// An information context is enough here, as mapping needs only the device's resolution, 204 by 196
// dots per inch. In the modes with physical units y grows upwards, so a negative logical y gives a
// positive device y.
TEST(Mapping, ModesAndOrigins) {
    HDC ic = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    struct Case {
        int mode;
        POINT in, out;
    } cases[] = {
        {MM_TEXT, {10, 20}, {10, 20}},
        {MM_LOENGLISH, {100, -100}, {204, 196}}, // one inch
        {MM_HIENGLISH, {500, -1000}, {102, 196}},
        {MM_LOMETRIC, {254, -254}, {204, 196}},
        {MM_TWIPS, {1440, 0}, {204, 0}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SetMapMode(ic, cases[i].mode);
        POINT p = cases[i].in;
        LPtoDP(ic, &p, 1);
        // The unary plus hands the macro a plain value instead of a reference to the struct's
        // member.
        EXPECT_EQ(+p.x, cases[i].out.x) << "case " << i;
        EXPECT_EQ(+p.y, cases[i].out.y) << "case " << i;
    }
    // The extents count only in the scalable modes, so the mode is set first. Then x is 50 * 1728
    // / 100 + 10 = 874 and y is 50 * 2200 / 100 = 1100, and the way back takes off the 10 before
    // it scales.
    SetMapMode(ic, MM_ANISOTROPIC);
    SetWindowExt(ic, 100, 100);
    SetViewportExt(ic, 1728, 2200);
    SetViewportOrg(ic, 10, 0);
    POINT p{50, 50};
    LPtoDP(ic, &p, 1);
    EXPECT_EQ(+p.x, 874);
    EXPECT_EQ(+p.y, 1100);
    DPtoLP(ic, &p, 1);
    EXPECT_EQ(+p.x, 50);
    DeleteDC(ic);
}

// The memory DC reports the values of the device it was made compatible with, so mem answers 1728
// dots and one bit like the fax. HORZSIZE is in millimetres: 1728 / 204 * 25.4 is 215 after
// rounding down.
TEST(Devices, CapabilitiesOfFaxScreenAndMemory) {
    HDC fax = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    HDC scr = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(fax);
    ASSERT_NE(fax, 0);
    struct Case {
        HDC dc;
        int index, expected;
    } cases[] = {
        {fax, HORZRES, 1728},   {fax, VERTRES, 2200},
        {fax, LOGPIXELSX, 204}, {fax, LOGPIXELSY, 196},
        {fax, BITSPIXEL, 1},    {fax, PLANES, 1},
        {fax, NUMCOLORS, 2},    {fax, TECHNOLOGY, DT_RASPRINTER},
        {fax, HORZSIZE, 215},   {scr, HORZRES, 1024},
        {scr, VERTRES, 768},    {scr, BITSPIXEL, 24},
        {scr, LOGPIXELSY, 96},  {scr, TECHNOLOGY, DT_RASDISPLAY},
        {mem, HORZRES, 1728},   {mem, BITSPIXEL, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GetDeviceCaps(cases[i].dc, cases[i].index), cases[i].expected) << "case " << i;
    // An information context draws nothing.
    EXPECT_FALSE(PatBlt(fax, 0, 0, 10, 10, BLACKNESS));
    // A bitmap compatible with a fresh memory DC is monochrome, as the DC's own bitmap.
    HDC smem = CreateCompatibleDC(scr);
    HBITMAP cb = CreateCompatibleBitmap(smem, 4, 4), sb = CreateCompatibleBitmap(scr, 4, 4);
    BITMAP b1{}, b2{};
    GetObject(cb, sizeof b1, &b1);
    GetObject(sb, sizeof b2, &b2);
    EXPECT_EQ(b1.bmBitsPixel, 1);
    EXPECT_EQ(b2.bmBitsPixel, 24);
    DeleteObject(cb);
    DeleteObject(sb);
    DeleteDC(smem);
    DeleteDC(mem);
    DeleteDC(scr);
    DeleteDC(fax);
    // A deleted DC's handle is no longer known, and the query answers 0.
    EXPECT_EQ(GetDeviceCaps(fax, HORZRES), 0);
}

TEST(Devices, FaxPrinterDcHasAWhitePage) {
    HDC dc = CreateDC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    ASSERT_NE(dc, 0);
    // The page is 1728 x 2200, so (1727, 2199) is its last pixel, and x 1728 is already outside
    // and reads as -1. Drawing works here without StartDoc.
    EXPECT_EQ(GetPixel(dc, 1727, 2199), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 1728, 0), COLORREF(-1));
    PatBlt(dc, 0, 0, 10, 10, BLACKNESS);
    EXPECT_EQ(GetPixel(dc, 9, 9), RGB(0, 0, 0));
    DeleteDC(dc);
}

TEST(Objects, GetObjectAndSelection) {
    HPEN pen = CreatePen(PS_DASH, 2, RGB(1, 2, 3));
    LOGPEN lp{};
    EXPECT_EQ(GetObject(pen, sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(+lp.lopnStyle, PS_DASH);
    EXPECT_EQ(lp.lopnWidth.x, 2);
    EXPECT_EQ(+lp.lopnColor, RGB(1, 2, 3));
    HBRUSH br = CreateHatchBrush(HS_CROSS, RGB(9, 9, 9));
    LOGBRUSH lb{};
    EXPECT_EQ(GetObject(br, sizeof lb, &lb), int(sizeof lb));
    EXPECT_EQ(+lb.lbStyle, BS_HATCHED);
    EXPECT_EQ(+lb.lbHatch, HS_CROSS);
    // A hatch or pen style out of range gives a null handle.
    EXPECT_EQ(CreateHatchBrush(99, 0), 0);
    EXPECT_EQ(CreatePen(42, 1, 0), 0);

    HDC dc = CreateCompatibleDC(0);
    // The returned handle must be kept, as it is what frees the pen later: DeleteObject refuses
    // while the DC still has the pen selected and succeeds once the old one is back.
    HGDIOBJ old = SelectObject(dc, pen);
    EXPECT_EQ(old, GetStockObject(BLACK_PEN));
    EXPECT_FALSE(DeleteObject(pen)); // selected
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(pen)); // stale handle
    EXPECT_TRUE(DeleteObject(br));
    DeleteDC(dc);
}

} // namespace

namespace {

// What the two sinks saw, gathered so that the test can compare whole lists after the calls.
struct Printed {
    std::vector<int> numbers;
    std::vector<COLORREF> corner; // pixel (0, 0) of each page
    std::vector<std::pair<std::string, bool>> ends;
};

TEST(Printing, PagesGoToTheSinkAndStartWhite) {
    Printed got;
    // The sinks write into got by reference, so they must be removed before this test returns.
    kestro::gdi::set_page_sink([&](const kestro::gdi::PrintedPage& p) {
        got.numbers.push_back(p.number);
        got.corner.push_back(p.page->get(0, 0));
        EXPECT_EQ(p.document, "Cover");
        EXPECT_EQ(p.dpi_x, 204);
    });
    kestro::gdi::set_document_end_sink([&](const std::string& d, bool aborted) {
        got.ends.push_back({d, aborted});
    });
    HDC dc = CreateDC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    EXPECT_EQ(EndPage(dc), SP_ERROR); // no document
    DOCINFO di{sizeof(DOCINFO), "Cover", nullptr};
    ASSERT_GT(StartDoc(dc, &di), 0);
    EXPECT_EQ(StartDoc(dc, &di), SP_ERROR); // one at a time
    // The first page is blackened at the corner and the second is not touched, so the recorded
    // corners 0 and 0xFFFFFF show that each page starts from white.
    StartPage(dc);
    PatBlt(dc, 0, 0, 8, 8, BLACKNESS);
    EXPECT_GT(EndPage(dc), 0);
    StartPage(dc);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    EXPECT_GT(EndDoc(dc), 0); // ends the open page too
    EXPECT_EQ(got.numbers, (std::vector<int>{1, 2}));
    EXPECT_EQ(got.corner, (std::vector<COLORREF>{0, 0xFFFFFF}));
    EXPECT_EQ(got.ends, (std::vector<std::pair<std::string, bool>>{{"Cover", false}}));

    // An abort procedure that says stop ends the document as aborted.
    SetAbortProc(dc, [](HDC, int) -> BOOL { return FALSE; });
    // The document ends inside EndPage: the end sink is told it was aborted, and the later EndDoc
    // finds no document open.
    StartDoc(dc, &di);
    EXPECT_EQ(EndPage(dc), SP_APPABORT);
    EXPECT_EQ(got.ends.back(), (std::pair<std::string, bool>{"Cover", true}));
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    DeleteDC(dc);

    HDC ic = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    EXPECT_EQ(StartDoc(ic, &di), SP_ERROR);
    // QUERYESCSUPPORT takes the number of the escape to ask about through the input pointer, as a
    // 16-bit value, which is why the length is 2.
    int16_t q = NEWFRAME;
    EXPECT_EQ(Escape(ic, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(&q), nullptr), 1);
    POINT size{};
    EXPECT_EQ(Escape(ic, GETPHYSPAGESIZE, 0, nullptr, &size), 1);
    EXPECT_EQ(+size.x, 1728);
    DeleteDC(ic);
    // Empty functions take the sinks out, since they refer to got, which dies with this test.
    kestro::gdi::set_page_sink({});
    kestro::gdi::set_document_end_sink({});
}

} // namespace
