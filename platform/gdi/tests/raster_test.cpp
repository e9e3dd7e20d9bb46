// Raster operations, block transfers, stretching and monochrome/colour conversion.
#include "gdi_fixture.h"
#include "kestro/gdisurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

// Destination bits 10101010, source 11001100, pattern 11110000: column x then holds the
// combination with index 7 - x, so the result byte of any ternary operation is its index.
struct RopRig {
    // Members are destroyed after the destructor body has run, so both surfaces still exist while
    // the brush is being deselected there.
    MemSurface dst{8, 1, 1}, src{8, 1, 1};
    HBITMAP pat_bm = 0;
    HBRUSH brush = 0;
    RopRig() {
        // Monochrome rows are padded to 16 bits, so a row of eight pixels takes two bytes and the
        // second is padding.
        uint8_t row[2] = {0xCC, 0};
        SetBitmapBits(src.bm, 2, row);
        uint8_t pat[16];
        for (int i = 0; i < 8; ++i)
            pat[2 * i] = 0xF0, pat[2 * i + 1] = 0;
        pat_bm = CreateBitmap(8, 8, 1, 1, pat);
        brush = CreatePatternBrush(pat_bm);
        // The brush stays selected for the life of the rig, so each run() sees the same pattern
        // operand.
        SelectObject(dst.dc, brush);
    }
    // Order matters: a selected object can't be deleted, so a stock brush replaces ours first, and
    // the pattern bitmap goes once its brush is gone.
    ~RopRig() {
        SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(brush);
        DeleteObject(pat_bm);
    }
    // Rewrites the destination before the blit because the previous operation overwrote it; source
    // and pattern are never written, so they need no reset. SRCINVERT, for example, gives 0xCC ^
    // 0xAA = 0x66.
    uint8_t run(DWORD rop) {
        uint8_t row[2] = {0xAA, 0};
        SetBitmapBits(dst.bm, 2, row);
        BitBlt(dst.dc, 0, 0, 8, 1, src.dc, 0, 0, rop);
        GetBitmapBits(dst.bm, 2, row);
        return row[0];
    }
};

TEST(Raster, NamedOperationsOnMonochrome) {
    struct Case {
        DWORD rop;
        uint8_t expected;
    } cases[] = {
        {SRCCOPY, 0xCC},    {SRCPAINT, 0xEE},   {SRCAND, 0x88},      {SRCINVERT, 0x66},
        {SRCERASE, 0x44},   {NOTSRCCOPY, 0x33}, {NOTSRCERASE, 0x11}, {MERGECOPY, 0xC0},
        {MERGEPAINT, 0xBB}, {PATCOPY, 0xF0},    {PATPAINT, 0xFB},    {PATINVERT, 0x5A},
        {DSTINVERT, 0x55},  {BLACKNESS, 0x00},  {WHITENESS, 0xFF},
    };
    RopRig rig;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rig.run(cases[i].rop), cases[i].expected) << "case " << i;
}

// The index sits in bits 16 to 23 of the code. The low word is left zero here, unlike in the named
// constants, so the result has to follow from the index alone.
TEST(Raster, EveryTernaryIndex) {
    RopRig rig;
    for (int r = 0; r < 256; ++r)
        EXPECT_EQ(rig.run(DWORD(r) << 16), r) << "index " << r;
}

// The same on 24-bit surfaces: black and white stand for 0 and 1.
TEST(Raster, NamedOperationsOnColour) {
    MemSurface dst(8, 1, 24), src(8, 1, 24);
    uint8_t pat[16];
    for (int i = 0; i < 8; ++i)
        pat[2 * i] = 0xF0, pat[2 * i + 1] = 0;
    HBITMAP pbm = CreateBitmap(8, 8, 1, 1, pat);
    HBRUSH brush = CreatePatternBrush(pbm);
    SelectObject(dst.dc, brush);
    // The monochrome pattern is coloured through the destination DC: 0 bits take the text colour
    // and 1 bits the background colour. Black and white here make 0xF0 four white pixels followed
    // by four black ones.
    SetTextColor(dst.dc, RGB(0, 0, 0));
    SetBkColor(dst.dc, RGB(255, 255, 255));
    const DWORD rops[] = {SRCCOPY,   SRCPAINT,  SRCAND,    SRCINVERT, NOTSRCCOPY, PATCOPY,
                          PATINVERT, DSTINVERT, BLACKNESS, WHITENESS, MERGEPAINT};
    for (size_t i = 0; i < std::size(rops); ++i) {
        for (int x = 0; x < 8; ++x) {
            // Both rows are redrawn for each operation. Column 0 takes bit 7, so 0xAA starts with
            // a white pixel, matching the bit order of the monochrome rig.
            SetPixel(dst.dc, x, 0, (0xAA >> (7 - x)) & 1 ? RGB(255, 255, 255) : 0);
            SetPixel(src.dc, x, 0, (0xCC >> (7 - x)) & 1 ? RGB(255, 255, 255) : 0);
        }
        BitBlt(dst.dc, 0, 0, 8, 1, src.dc, 0, 0, rops[i]);
        int got = 0;
        for (int x = 0; x < 8; ++x) {
            COLORREF c = GetPixel(dst.dc, x, 0);
            // Any other colour would mean the channels were combined differently, and folding it
            // into one bit below would hide that.
            ASSERT_TRUE(c == 0 || c == 0xFFFFFF) << "case " << i;
            // Shifts pixels in from the left, so column 0 ends up as bit 7 and the byte can be
            // compared with the operation index.
            got = (got << 1) | (c ? 1 : 0);
        }
        EXPECT_EQ(got, int((rops[i] >> 16) & 0xFF)) << "case " << i;
    }
    SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(brush);
    DeleteObject(pbm);
}

// Applying an XOR twice with the same operand restores the destination, so every case is checked
// against one snapshot and leaves the surface ready for the next.
TEST(Raster, XorAndInvertAreSelfInverse) {
    MemSurface dst(37, 11, 24), src(37, 11, 24);
    std::mt19937 rng(7);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) {
            SetPixel(dst.dc, x, y, rng() & 0xFFFFFF);
            SetPixel(src.dc, x, y, rng() & 0xFFFFFF);
        }
    // A row is 37 * 3 = 111 bytes, padded to 112, so the bitmap needs 1232 bytes. The 64 spare
    // bytes cover the padding, and n holds the count really copied.
    std::vector<uint8_t> before(37 * 3 * 11 + 64), after(before.size());
    LONG n = GetBitmapBits(dst.bm, LONG(before.size()), before.data());
    HBRUSH b = CreateSolidBrush(RGB(12, 200, 77));
    SelectObject(dst.dc, b);
    struct Case {
        DWORD rop;
        bool with_src;
    } cases[] = {{SRCINVERT, true}, {PATINVERT, false}, {DSTINVERT, false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Two passes make up one round trip; an odd count would leave the rectangle altered and
        // upset the cases that follow.
        for (int k = 0; k < 2; ++k) {
            if (cases[i].with_src)
                BitBlt(dst.dc, 3, 2, 30, 7, src.dc, 1, 1, cases[i].rop);
            else
                PatBlt(dst.dc, 3, 2, 30, 7, cases[i].rop);
        }
        GetBitmapBits(dst.bm, n, after.data());
        EXPECT_EQ(std::memcmp(before.data(), after.data(), size_t(n)), 0) << "case " << i;
    }
    // InvertRect and DrawFocusRect also work by inversion, so each pair must cancel out as well.
    // The rectangle excludes its right and bottom edges.
    RECT r{2, 2, 20, 9};
    InvertRect(dst.dc, &r);
    InvertRect(dst.dc, &r);
    DrawFocusRect(dst.dc, &r);
    DrawFocusRect(dst.dc, &r);
    GetBitmapBits(dst.bm, n, after.data());
    EXPECT_EQ(std::memcmp(before.data(), after.data(), size_t(n)), 0);
    SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(b);
}

// Monochrome to colour: 0 bits take the text colour, 1 bits the background colour.
// Colour to monochrome: the source's background colour becomes white, all else black.
TEST(Raster, MonochromeColourConversion) {
    MemSurface mono(4, 1, 1), colour(4, 1, 24);
    mono.set_art("#.#.\n");
    // The colours are set on the destination DC, because that is the one consulted when monochrome
    // expands to colour.
    SetTextColor(colour.dc, RGB(200, 0, 0));
    SetBkColor(colour.dc, RGB(0, 0, 150));
    BitBlt(colour.dc, 0, 0, 4, 1, mono.dc, 0, 0, SRCCOPY);
    const COLORREF want[] = {RGB(200, 0, 0), RGB(0, 0, 150), RGB(200, 0, 0), RGB(0, 0, 150)};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(GetPixel(colour.dc, x, 0), want[x]) << "x " << x;

    SetPixel(colour.dc, 0, 0, RGB(1, 2, 3));
    SetPixel(colour.dc, 1, 0, RGB(9, 9, 9));
    SetPixel(colour.dc, 2, 0, RGB(1, 2, 3));
    SetPixel(colour.dc, 3, 0, RGB(255, 255, 255));
    // In this direction the background colour of the source DC decides. Pixels 0 and 2 match it
    // and turn white, while pixels 1 and 3 turn black.
    SetBkColor(colour.dc, RGB(1, 2, 3));
    BitBlt(mono.dc, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(mono.art(), ".#.#\n"); // white is not the background colour
}

// When halving, each result pixel covers two source pixels. "#..#...." splits into "#.", ".#",
// "..", "..": black-on-white keeps any black and gives "##..", white-on-black keeps any white and
// gives "....". COLORONCOLOR takes the first pixel of each pair and drops the other.
TEST(Raster, StretchModes) {
    struct Case {
        const char* src;
        int sw, dw;
        int mode;
        const char* expected;
    } cases[] = {
        {"#..#....", 8, 4, BLACKONWHITE, "##..\n"},
        {"#..#....", 8, 4, WHITEONBLACK, "....\n"},
        {"#.#.....", 8, 4, COLORONCOLOR, "##..\n"},
        {".#.#....", 8, 4, COLORONCOLOR, "....\n"},
        {"#.......", 2, 8, COLORONCOLOR, "####....\n"},
        {"##......", 8, -8, COLORONCOLOR, "......##\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        MemSurface src(8, 1, 1), dst(8, 1, 1);
        src.set_art(std::string(cases[i].src) + "\n");
        SetStretchBltMode(dst.dc, cases[i].mode);
        // A negative width draws leftwards from the starting x, so a mirrored blit has to begin at
        // the right edge, 8, to land on the surface.
        int dx = cases[i].dw < 0 ? 8 : 0;
        StretchBlt(dst.dc, dx, 0, cases[i].dw, 1, src.dc, 0, 0, cases[i].sw, 1, SRCCOPY);
        // Only the columns the blit covered are compared; the rest of the eight-pixel row isn't
        // part of the result.
        std::string got = dst.art().substr(0, size_t(std::abs(cases[i].dw))) + "\n";
        EXPECT_EQ(got, cases[i].expected) << "case " << i;
    }
}

TEST(Raster, StretchVerticalAndsRowsOfAPage) {
    // A thin black line on a tall page stays visible when shrunk black-on-white.
    MemSurface page(16, 40, 1), view(16, 10, 24);
    // Row 17 falls into view row 17 / 4 = 4, which covers page rows 16 to 19.
    PatBlt(page.dc, 0, 17, 16, 1, BLACKNESS);
    SetStretchBltMode(view.dc, BLACKONWHITE);
    SetTextColor(view.dc, RGB(0, 0, 0));
    SetBkColor(view.dc, RGB(255, 255, 255));
    StretchBlt(view.dc, 0, 0, 16, 10, page.dc, 0, 0, 16, 40, SRCCOPY);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(GetPixel(view.dc, 5, y), y == 4 ? RGB(0, 0, 0) : RGB(255, 255, 255)) << y;
    // The second stretch covers the whole view again, so nothing of the first result remains. This
    // mode samples row 16 for view row 4, and that row is white.
    SetStretchBltMode(view.dc, COLORONCOLOR);
    StretchBlt(view.dc, 0, 0, 16, 10, page.dc, 0, 0, 16, 40, SRCCOPY);
    EXPECT_EQ(GetPixel(view.dc, 5, 4), RGB(255, 255, 255)); // row 17 is dropped
}

TEST(Raster, OverlappingBlitWithinOneSurface) {
    MemSurface s(8, 1, 1);
    s.set_art("##.#....\n");
    // The source "##.#.." lands at column 2. A plain left-to-right copy would read column 2 after
    // it had been overwritten with black and smear it along the row.
    BitBlt(s.dc, 2, 0, 6, 1, s.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(s.art(), "####.#..\n");
    // The same overlap in the other direction. Columns 6 and 7 are outside the target and were
    // already white, so the original row comes back.
    BitBlt(s.dc, 0, 0, 6, 1, s.dc, 2, 0, SRCCOPY);
    EXPECT_EQ(s.art(), "##.#....\n");
}

// Grey brushes shade monochrome pages by an ordered dither; black and white stay solid.
TEST(Raster, SolidBrushesOnMonochromeDither) {
    // The black share falls as the grey gets lighter: level 192 is three quarters white, leaving
    // 64 / 4 = 16 black pixels, and level 64 leaves 48.
    struct Case {
        COLORREF colour;
        int black; // of 64 pixels
    } cases[] = {{RGB(0, 0, 0), 64},
                 {RGB(255, 255, 255), 0},
                 {RGB(128, 128, 128), 32},
                 {RGB(192, 192, 192), 16},
                 {RGB(64, 64, 64), 48}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        MemSurface s(8, 8, 1);
        HBRUSH b = CreateSolidBrush(cases[i].colour);
        RECT r{0, 0, 8, 8};
        FillRect(s.dc, &r, b);
        // FillRect is handed the brush directly and it is never selected here, so it can be
        // deleted straight away.
        DeleteObject(b);
        std::string a = s.art();
        EXPECT_EQ(std::count(a.begin(), a.end(), '#'), cases[i].black) << "case " << i;
    }
}

TEST(Raster, HatchedBrushTransparentAndOpaque) {
    MemSurface s(8, 8, 1);
    HBRUSH h = CreateHatchBrush(HS_HORIZONTAL, RGB(0, 0, 0));
    SelectObject(s.dc, h);
    s.set_art("#.......\n"); // row 0 pixel 0 black
    // In transparent mode only the hatch line, row 7, is painted. The black pixel in row 0 lies in
    // a gap and must survive.
    SetBkMode(s.dc, TRANSPARENT);
    PatBlt(s.dc, 0, 0, 8, 8, PATCOPY);
    EXPECT_EQ(s.art(), "#.......\n........\n........\n........\n........\n........\n"
                       "........\n########\n");
    // In opaque mode the gaps are filled with the background colour, so the white fill wipes out
    // that pixel. The nine characters compared are row 0 and its newline.
    SetBkMode(s.dc, OPAQUE);
    SetBkColor(s.dc, RGB(255, 255, 255));
    PatBlt(s.dc, 0, 0, 8, 8, PATCOPY);
    EXPECT_EQ(s.art().substr(0, 9), "........\n");
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(h);
}

TEST(Bitmaps, MonochromeRowsAreWordAligned) {
    // 17 pixels need 3 bytes, padded to 4.
    uint8_t bits[8] = {0x12, 0x34, 0x80, 0xAA, 0x56, 0x78, 0x00, 0xBB};
    HBITMAP bm = CreateBitmap(17, 2, 1, 1, bits);
    BITMAP info{};
    ASSERT_EQ(GetObject(bm, sizeof info, &info), int(sizeof info));
    // The unary plus makes a plain value of the field, so EXPECT_EQ binds its reference to a
    // temporary and not to the structure member.
    EXPECT_EQ(+info.bmWidthBytes, 4);
    EXPECT_EQ(+info.bmBitsPixel, 1);
    uint8_t out[8] = {};
    EXPECT_EQ(GetBitmapBits(bm, 8, out), 8);
    // All eight bytes are compared, so the padding bytes 0xAA and 0xBB have to survive the round
    // trip too.
    EXPECT_EQ(std::memcmp(out, bits, 8), 0);
    DeleteObject(bm);

    HBITMAP c = CreateBitmap(3, 1, 1, 24, nullptr);
    GetObject(c, sizeof info, &info);
    EXPECT_EQ(+info.bmWidthBytes, 10); // 9 bytes padded
    DeleteObject(c);
}

TEST(Bitmaps, BadArgumentsAreRefused) {
    EXPECT_EQ(CreateBitmap(0, 5, 1, 1, nullptr), 0);
    EXPECT_EQ(CreateBitmap(5, -1, 1, 1, nullptr), 0);
    // Each row would take 90000 bytes and the whole bitmap 2,700,000,000, more than a signed
    // 32-bit size can hold.
    EXPECT_EQ(CreateBitmap(30000, 30000, 1, 24, nullptr), 0);
    EXPECT_EQ(GetBitmapBits(0, 10, nullptr), 0);
    EXPECT_FALSE(BitBlt(0, 0, 0, 1, 1, 0, 0, 0, SRCCOPY));
    // A bitmap selected into a DC is not deleted.
    MemSurface s(4, 4, 1);
    // The fixture keeps this bitmap selected in its own DC, so the deletion has to fail.
    EXPECT_FALSE(DeleteObject(s.bm));
    // Deleting a stock object reports success but has no effect, which is why the handle must
    // still be available on the next line.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
    EXPECT_NE(GetStockObject(BLACK_PEN), 0);
}

TEST(Dibs, OneBitBottomUpIntoMonochromeAndBack) {
    // Rows bottom-up, 4-byte aligned; colour table white, black (index 1 = black).
    struct {
        // BITMAPINFO declares room for a single colour, while a one-bit image needs two, so header
        // and table are laid out together and cast at the call.
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } bi{};
    // The positive height, 2, marks the rows as bottom-up: the first four bytes are the lower row
    // and the next four the upper one.
    bi.h = {40, 8, 2, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    bi.c[0] = {255, 255, 255, 0};
    bi.c[1] = {0, 0, 0, 0};
    uint8_t bits[8] = {0xF0, 0, 0, 0, 0x01, 0, 0, 0}; // bottom row first
    MemSurface s(8, 2, 1);
    ASSERT_EQ(SetDIBits(s.dc, s.bm, 0, 2, bits, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS),
              2);
    EXPECT_EQ(s.art(), ".......#\n####....\n");

    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } out{};
    // Only the size and format are filled in; the call writes the colour table as well as the
    // bits.
    out.h.biSize = 40;
    out.h.biBitCount = 1;
    out.h.biWidth = 8;
    out.h.biHeight = 2;
    out.h.biPlanes = 1;
    uint8_t got[8] = {};
    ASSERT_EQ(GetDIBits(s.dc, s.bm, 0, 2, got, reinterpret_cast<BITMAPINFO*>(&out), DIB_RGB_COLORS),
              2);
    // Our table is black, white: 1 bits are white.
    EXPECT_EQ(+out.c[1].rgbRed, 255);
    EXPECT_EQ(got[0], 0x0F); // bottom row ####.... -> white bits last
    // The top row is ".......#", so the seven white pixels are set bits and the last is clear:
    // 11111110.
    EXPECT_EQ(got[4], 0xFE);
}

TEST(Dibs, BadHeadersAreRefused) {
    BITMAPINFO bi{};
    uint8_t bits[64] = {};
    MemSurface s(8, 2, 24);
    // Each case breaks one rule: zero width, zero height, two planes, an unsupported depth, a
    // compressed format, and a size whose byte count overflows 32 bits. The last must be refused
    // before any pixel is read, as the buffer holds just 64 bytes.
    struct Case {
        LONG w, h;
        WORD planes, bpp;
        DWORD compression;
    } cases[] = {{0, 2, 1, 8, BI_RGB}, {8, 0, 1, 8, BI_RGB}, {8, 2, 2, 8, BI_RGB},
                 {8, 2, 1, 7, BI_RGB}, {8, 2, 1, 8, 1},      {100000, 100000, 1, 24, BI_RGB}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        bi.bmiHeader = {
            40, cases[i].w, cases[i].h, cases[i].planes, cases[i].bpp, cases[i].compression, 0, 0,
            0,  0,          0};
        EXPECT_EQ(SetDIBits(s.dc, s.bm, 0, 2, bits, &bi, DIB_RGB_COLORS), 0) << "case " << i;
        EXPECT_EQ(StretchDIBits(s.dc, 0, 0, 8, 2, 0, 0, 8, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY),
                  0)
            << "case " << i;
    }
}

TEST(Dibs, TwentyFourBitRoundTripAndStretchToDevice) {
    MemSurface s(3, 2, 24);
    BITMAPINFO bi{};
    bi.bmiHeader = {40, 3, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0}; // top-down
    // A row is 9 bytes padded to 12, so the second starts at offset 12. Pixels are stored blue,
    // green, red, hence 1, 2, 3 reads back as RGB(3, 2, 1).
    uint8_t bits[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    ASSERT_EQ(SetDIBitsToDevice(s.dc, 0, 0, 3, 2, 0, 0, 0, 2, bits, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(GetPixel(s.dc, 0, 0), RGB(3, 2, 1));
    EXPECT_EQ(GetPixel(s.dc, 2, 1), RGB(18, 17, 16));
    BITMAPINFO out{};
    // Width and height are left at zero, yet two rows are expected back, so the dimensions have to
    // come from the bitmap itself.
    out.bmiHeader = {40, 0, 0, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    uint8_t got[24] = {};
    ASSERT_EQ(GetDIBits(s.dc, s.bm, 0, 2, got, &out, DIB_RGB_COLORS), 2);
    // Bottom-up: the second row comes first.
    EXPECT_EQ(got[0], 10);
    EXPECT_EQ(got[12], 1);
    // Two rows of 12 bytes, padding included.
    EXPECT_EQ(+out.bmiHeader.biSizeImage, 24u);

    // Doubling through StretchDIBits.
    MemSurface big(6, 4, 24);
    // Each source pixel fills a 2 by 2 block: (1, 1) comes from source pixel (0, 0) and (5, 3)
    // from (2, 1).
    StretchDIBits(big.dc, 0, 0, 6, 4, 0, 0, 3, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(GetPixel(big.dc, 1, 1), RGB(3, 2, 1));
    EXPECT_EQ(GetPixel(big.dc, 5, 3), RGB(18, 17, 16));
}

} // namespace

namespace {

TEST(Raster, DrawIconMasksThenInverts) {
    using kestro::gdi::IconImage;
    // The icon source is shared state outside the test, so it is cleared again at the end. This
    // one knows handle 77 alone and refuses others, which makes DrawIcon fail for 78.
    kestro::gdi::set_icon_source([](HICON h, IconImage& out) {
        if (h != 77) return false;
        out.mask = kestro::gdi::Surface(2, 1, 1);
        out.mask.set(0, 0, 0);        // opaque
        out.mask.set(1, 0, 0xFFFFFF); // transparent
        out.image = kestro::gdi::Surface(2, 1, 24);
        // Pixel 1 of the image is left as constructed. It has to be black, since any other value
        // would be XORed into the background that the mask preserves there.
        out.image.set(0, 0, RGB(10, 20, 30));
        return true;
    });
    MemSurface s(2, 1, 24);
    SetPixel(s.dc, 0, 0, RGB(200, 200, 200));
    SetPixel(s.dc, 1, 0, RGB(5, 6, 7));
    // If the 0 bits of the mask took this red, pixel 0 would keep its red channel through the AND
    // and end as RGB(200 ^ 10, 20, 30) instead of the icon colour.
    SetTextColor(s.dc, RGB(255, 0, 0)); // must not tint the mask
    EXPECT_TRUE(DrawIcon(s.dc, 0, 0, 77));
    EXPECT_EQ(GetPixel(s.dc, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(s.dc, 1, 0), RGB(5, 6, 7));
    EXPECT_FALSE(DrawIcon(s.dc, 0, 0, 78));
    kestro::gdi::set_icon_source({});
}

} // namespace

namespace {

// Shrinking and enlarging random monochrome images against a pixel-by-pixel model of the modes.
TEST(Raster, StretchMatchesAPixelModel) {
    const int sw = 37, sh = 23;
    std::mt19937 rng(11);
    MemSurface src(sw, sh, 1);
    std::vector<int> px(sw * sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            // About two thirds of the pixels are white, and the fixed seed gives the same image on
            // each run.
            px[size_t(y * sw + x)] = (rng() % 3) != 0; // 1 = white
            SetPixel(src.dc, x, y, px[size_t(y * sw + x)] ? RGB(255, 255, 255) : 0);
        }
    struct Case {
        int dw, dh, mode;
    } cases[] = {{17, 10, BLACKONWHITE}, {17, 10, WHITEONBLACK}, {17, 10, COLORONCOLOR},
                 {5, 3, BLACKONWHITE},   {80, 50, COLORONCOLOR}, {-17, 10, BLACKONWHITE},
                 {12, -7, WHITEONBLACK}, {36, 22, BLACKONWHITE}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        int aw = std::abs(c.dw), ah = std::abs(c.dh);
        MemSurface dst(aw, ah, 24);
        SetStretchBltMode(dst.dc, c.mode);
        // Mirrored axes start at the far edge, as the negative extent runs back towards zero.
        StretchBlt(dst.dc, c.dw < 0 ? aw : 0, c.dh < 0 ? ah : 0, c.dw, c.dh, src.dc, 0, 0, sw, sh,
                   SRCCOPY);
        int bad = 0;
        for (int y = 0; y < ah; ++y)
            for (int x = 0; x < aw; ++x) {
                // Undoes the mirroring, so the rest of the model can work as though both extents
                // were positive.
                int mx = c.dw < 0 ? aw - 1 - x : x, my = c.dh < 0 ? ah - 1 - y : y;
                // Half-open source span of one result pixel. From 37 to 17 columns, column 0
                // covers 0 and 1, and column 16 covers 34 to 36. When enlarging to 80 the end can
                // round down to the start, and max keeps the span at one pixel.
                int x0 = mx * sw / aw, x1 = std::max(x0 + 1, (mx + 1) * sw / aw);
                int y0 = my * sh / ah, y1 = std::max(y0 + 1, (my + 1) * sh / ah);
                // Starts from the neutral value: 1 for the AND, where one black pixel wins, and 0
                // for the OR, where one white pixel wins.
                int v = c.mode == BLACKONWHITE ? 1 : 0;
                if (c.mode == COLORONCOLOR) {
                    v = px[size_t(y0 * sw + x0)];
                } else {
                    for (int yy = y0; yy < y1; ++yy)
                        for (int xx = x0; xx < x1; ++xx)
                            v = c.mode == BLACKONWHITE ? (v & px[size_t(yy * sw + xx)])
                                                       : (v | px[size_t(yy * sw + xx)]);
                }
                // Mismatches are counted and reported once per case, which avoids a separate
                // failure for each pixel.
                bad += GetPixel(dst.dc, x, y) != (v ? RGB(255, 255, 255) : 0);
            }
        EXPECT_EQ(bad, 0) << "case " << i;
    }
}

} // namespace

namespace {

// Copies within one surface read the source as it was, whichever way they overlap.
TEST(Raster, OverlappingCopiesInEveryDirection) {
    // The 6 by 4 block starts at (2, 2), and every offset keeps it inside the 12 by 8 surface, so
    // clipping plays no part.
    struct Case {
        int dx, dy;
    } cases[] = {{3, 0}, {-2, 0}, {0, 2}, {0, -2}, {2, 2}, {-2, -1}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (int bpp : {1, 24}) {
            // The reference gets the same pixels and is never blitted, so it still shows the
            // source as it was before the copy.
            MemSurface s(12, 8, bpp), ref(12, 8, bpp);
            std::mt19937 rng(static_cast<unsigned>(i));
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 12; ++x) {
                    // Only black and white are used, because a one-bit surface can hold both
                    // exactly and the same check then serves both depths.
                    COLORREF c = (rng() & 1) ? RGB(255, 255, 255) : 0;
                    SetPixel(s.dc, x, y, c);
                    SetPixel(ref.dc, x, y, c);
                }
            BitBlt(s.dc, 2 + cases[i].dx, 2 + cases[i].dy, 6, 4, s.dc, 2, 2, SRCCOPY);
            int bad = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x)
                    bad += GetPixel(s.dc, 2 + cases[i].dx + x, 2 + cases[i].dy + y) !=
                           GetPixel(ref.dc, 2 + x, 2 + y);
            EXPECT_EQ(bad, 0) << "case " << i << " bpp " << bpp;
        }
    }
}

} // namespace
