// Fonts, metrics, text placement, DrawText and tabbed text.
#include "gdi_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises font mapping, metrics, text placement and line layout through the public GDI calls,
// and checks extents and pixels against values derived from the selected font's own metrics. Where
// placement is tested, the surface is painted white first, text is drawn, and ink() reports the
// bounding box of the pixels that differ from white. FontIn selects a font for one scope; it is
// declared after the surface it draws on, so it is destroyed first and can still deselect its
// font. The fax page test reads raw bitmap bits instead, and the last test pins exact metrics per
// face and size.
struct Ink {
    // The box starts inverted so that the first pixel found sets all four edges. Without ink it
    // stays inverted, so any() has to be checked before the edges mean something.
    int l = 1 << 30, t = 1 << 30, r = -1, b = -1; // r, b inclusive
    int count = 0;
    bool any() const { return count > 0; }
};

Ink ink(HDC dc, int w, int h, COLORREF bg, RECT area = {0, 0, 0, 0}) {
    Ink k;
    // An area whose right edge is not beyond its left stands for the whole surface, so the default
    // {0,0,0,0} becomes {0,0,w,h}.
    if (area.right <= area.left) area = {0, 0, int16_t(w), int16_t(h)};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (GetPixel(dc, x, y) != bg) {
                k.l = std::min(k.l, x);
                k.r = std::max(k.r, x);
                k.t = std::min(k.t, y);
                k.b = std::max(k.b, y);
                ++k.count;
            }
    return k;
}

// Creates a font and selects it, keeping the object that was selected before so that the
// destructor can put it back.
struct FontIn {
    HDC dc;
    HFONT f;
    HGDIOBJ old;
    FontIn(HDC d, int height, const char* face, int weight = FW_NORMAL, BYTE pitch = 0) : dc(d) {
        f = CreateFont(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, pitch, face);
        old = SelectObject(dc, f);
    }
    ~FontIn() {
        // The old object goes back first because GDI does not allow deleting a font that is still
        // selected into a DC.
        SelectObject(dc, old);
        DeleteObject(f);
    }
};

// The cases take the different routes of face matching. A known name is reported as asked for,
// aliases like Helv included, while an empty or unknown name is replaced according to its pitch
// and family bits.
TEST(Fonts, MetricsOfTheMappedFaces) {
    struct Case {
        int height;
        const char* face;
        BYTE pitch;
        const char* reported;
        bool fixed;
    } cases[] = {
        {-16, "Arial", 0, "Arial", false},
        {-16, "Helv", 0, "Helv", false},
        {-16, "Times New Roman", 0, "Times New Roman", false},
        {-16, "Courier New", 0, "Courier New", true},
        {-16, "Courier", 0, "Courier", true},
        {20, "Arial", 0, "Arial", false},
        {-12, "", FIXED_PITCH | FF_MODERN, "Courier New", true},
        {-12, "NoSuchFace", FF_ROMAN, "Times New Roman", false},
    };
    MemSurface s(8, 8, 24);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        FontIn fi(s.dc, c.height, c.face, FW_NORMAL, c.pitch);
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(s.dc, &tm)) << "case " << i;
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent) << "case " << i;
        // A negative height asks for the em size, which is the cell height without internal
        // leading: -16 must give tmHeight - tmInternalLeading = 16. A positive height asks for the
        // cell itself, so 20 must give tmHeight = 20.
        if (c.height < 0) {
            EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.height) << "case " << i;
        } else {
            EXPECT_EQ(+tm.tmHeight, c.height) << "case " << i;
        }
        // The pitch bit in text metrics works in reverse: it is clear for a fixed pitch font and
        // set for a variable one.
        EXPECT_EQ((tm.tmPitchAndFamily & 1) == 0, c.fixed) << "case " << i;
        if (c.fixed) {
            EXPECT_EQ(tm.tmAveCharWidth, tm.tmMaxCharWidth) << "case " << i;
        }
        char face[LF_FACESIZE];
        GetTextFace(s.dc, sizeof face, face);
        EXPECT_STREQ(face, c.reported) << "case " << i;
        // A narrow and a wide letter have the same advance only in a fixed pitch font, which
        // checks the pitch flag against real widths.
        int16_t wi, wm;
        GetCharWidth(s.dc, 'i', 'i', &wi);
        GetCharWidth(s.dc, 'm', 'm', &wm);
        EXPECT_EQ(wi == wm, c.fixed) << "case " << i;
    }
}

// The same font is asked for on a 24-bit and on a monochrome surface. Its metrics must not depend
// on the colour depth, or a layout measured on one would not fit the other.
TEST(Fonts, MetricsAreTheSameEveryTime) {
    MemSurface a(8, 8, 24), b(8, 8, 1);
    TEXTMETRIC t1{}, t2{};
    {
        FontIn f(a.dc, -13, "Arial", FW_BOLD);
        GetTextMetrics(a.dc, &t1);
    }
    {
        FontIn f(b.dc, -13, "Arial", FW_BOLD);
        GetTextMetrics(b.dc, &t2);
        EXPECT_EQ(GetTextExtent(a.dc, "x", 1) != 0, true);
    }
    // Comparing the raw bytes covers every field at once, including ones added later.
    EXPECT_EQ(std::memcmp(&t1, &t2, sizeof t1), 0);
    EXPECT_EQ(+t1.tmWeight, FW_BOLD);
}

TEST(Text, ExtentsAddUpCharacterWidths) {
    MemSurface s(8, 8, 24);
    FontIn f(s.dc, -16, "Arial");
    TEXTMETRIC tm;
    GetTextMetrics(s.dc, &tm);
    int16_t w[3];
    GetCharWidth(s.dc, 'A', 'C', w);
    DWORD e = GetTextExtent(s.dc, "ABC", 3);
    EXPECT_EQ(LOWORD(e), w[0] + w[1] + w[2]);
    EXPECT_EQ(HIWORD(e), tm.tmHeight);
    EXPECT_EQ(LOWORD(GetTextExtent(s.dc, "", 0)), 0);
    SetTextCharacterExtra(s.dc, 2);
    // The extra space follows each character including the last, so three characters add 3 * 2 = 6
    // and not 4.
    EXPECT_EQ(LOWORD(GetTextExtent(s.dc, "ABC", 3)), w[0] + w[1] + w[2] + 6);
    SetTextCharacterExtra(s.dc, 0);
    // Tab stops: every 8 average widths without stops, at the given stops otherwise.
    int16_t b;
    GetCharWidth(s.dc, 'b', 'b', &b);
    int16_t stops[] = {50, 120};
    EXPECT_EQ(LOWORD(GetTabbedTextExtent(s.dc, "a\tb", 3, 2, stops)), 50 + b);
    // A tab moves to the first stop beyond the pen. The first one goes from the end of "a" to 50,
    // and the second starts exactly on 50 and therefore goes on to 120.
    EXPECT_EQ(LOWORD(GetTabbedTextExtent(s.dc, "a\t\tb", 4, 2, stops)), 120 + b);
    EXPECT_EQ(LOWORD(GetTabbedTextExtent(s.dc, "a\tb", 3, 0, nullptr)), 8 * tm.tmAveCharWidth + b);
    int16_t every[] = {30};
    // A single stop is repeated at its own distance, so two tabs lead to 30 and then 60.
    EXPECT_EQ(LOWORD(GetTabbedTextExtent(s.dc, "a\t\tb", 4, 1, every)), 60 + b);
}

TEST(Text, PlacementByAlignment) {
    const COLORREF white = RGB(255, 255, 255);
    struct Case {
        UINT align;
        int x, y;
    } cases[] = {
        {TA_LEFT | TA_TOP, 20, 10},
        {TA_LEFT | TA_BASELINE, 20, 40},
        {TA_RIGHT | TA_TOP, 150, 10},
        {TA_CENTER | TA_BOTTOM, 100, 50},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case gets a fresh surface, so that ink() sees the text of that case alone.
        MemSurface s(200, 60, 24);
        RECT all{0, 0, 200, 60};
        FillRect(s.dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
        FontIn f(s.dc, -16, "Arial");
        TEXTMETRIC tm;
        GetTextMetrics(s.dc, &tm);
        // H and E have flat feet on the baseline and no descender, so the ink box can be predicted
        // from the metrics.
        int cx = LOWORD(GetTextExtent(s.dc, "HEH", 3));
        SetBkMode(s.dc, TRANSPARENT);
        SetTextAlign(s.dc, cases[i].align);
        TextOut(s.dc, cases[i].x, cases[i].y, "HEH", 3);
        Ink k = ink(s.dc, 200, 60, white);
        ASSERT_TRUE(k.any()) << "case " << i;
        int left = cases[i].x, top = cases[i].y;
        // The alignment values share bits: TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE
        // that of TA_BOTTOM. The field therefore has to be masked and compared as a whole, as a
        // plain bit test would take centred text for right aligned.
        if ((cases[i].align & TA_CENTER) == TA_RIGHT) left -= cx;
        if ((cases[i].align & TA_CENTER) == TA_CENTER) left -= cx / 2;
        if ((cases[i].align & TA_BASELINE) == TA_BASELINE) top -= tm.tmAscent;
        if ((cases[i].align & TA_BASELINE) == TA_BOTTOM) top -= tm.tmHeight;
        EXPECT_GE(k.l, left) << "case " << i;
        EXPECT_LE(k.r, left + cx - 1) << "case " << i;
        EXPECT_LE(k.l, left + 3) << "case " << i;
        // Capitals sit on the baseline and reach up to about 70% of the em height.
        EXPECT_EQ(k.b, top + tm.tmAscent - 1) << "case " << i;
        EXPECT_NEAR(k.b - k.t + 1, 11, 1) << "case " << i;
    }
}

TEST(Text, BackgroundModesAndExtTextOut) {
    const COLORREF white = RGB(255, 255, 255), blue = RGB(0, 0, 255);
    MemSurface s(100, 40, 24);
    RECT all{0, 0, 100, 40};
    FillRect(s.dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    FontIn f(s.dc, -16, "Arial");
    TEXTMETRIC tm;
    GetTextMetrics(s.dc, &tm);
    SetBkColor(s.dc, blue);
    SetBkMode(s.dc, OPAQUE);
    TextOut(s.dc, 5, 5, "ii", 2);
    int cx = LOWORD(GetTextExtent(s.dc, "ii", 2));
    // OPAQUE mode fills exactly the text cell, cx wide and tmHeight high. The first two checks are
    // its opposite corners, the next two the pixels just past its right and bottom edges.
    EXPECT_EQ(GetPixel(s.dc, 5, 5), blue);
    EXPECT_EQ(GetPixel(s.dc, 5 + cx - 1, 5 + tm.tmHeight - 1), blue);
    EXPECT_EQ(GetPixel(s.dc, 5 + cx, 5), white);
    EXPECT_EQ(GetPixel(s.dc, 5, 5 + tm.tmHeight), white);

    FillRect(s.dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    SetBkMode(s.dc, TRANSPARENT);
    RECT clip{10, 10, 20, 30};
    // The text starts at 5, left of the rectangle, and runs past its right edge at 20, so missing
    // clipping would leave ink on both sides. With the mode now TRANSPARENT, the blue can come
    // only from ETO_OPAQUE.
    ExtTextOut(s.dc, 5, 10, ETO_OPAQUE | ETO_CLIPPED, &clip, "WWWWW", 5, nullptr);
    EXPECT_EQ(GetPixel(s.dc, 10, 29), blue); // opaque rectangle without text
    Ink outside = ink(s.dc, 100, 40, white, {0, 0, 10, 40});
    Ink right = ink(s.dc, 100, 40, white, {20, 0, 100, 40});
    EXPECT_FALSE(outside.any());
    EXPECT_FALSE(right.any());
}

TEST(Text, UpdateCurrentPosition) {
    MemSurface s(200, 30, 24);
    FontIn f(s.dc, -16, "Arial");
    SetTextAlign(s.dc, TA_UPDATECP);
    MoveTo(s.dc, 7, 3);
    // With TA_UPDATECP the coordinates passed here are ignored. The text starts at the current
    // position (7, 3), and afterwards only x has moved, by the text width.
    TextOut(s.dc, 0, 0, "Fax", 3);
    int cx = LOWORD(GetTextExtent(s.dc, "Fax", 3));
    EXPECT_EQ(LOWORD(GetCurrentPosition(s.dc)), 7 + cx);
    EXPECT_EQ(HIWORD(GetCurrentPosition(s.dc)), 3);
}

TEST(DrawTextTest, LayoutCases) {
    MemSurface s(300, 200, 24);
    FontIn f(s.dc, -16, "Arial");
    TEXTMETRIC tm;
    GetTextMetrics(s.dc, &tm);
    // Two pixels more than "aaa bbb" leave room for the first two words but not for " ccc", which
    // forces exactly one break.
    int w_aaa = LOWORD(GetTextExtent(s.dc, "aaa bbb", 7));
    struct Case {
        const char* text;
        UINT format;
        int rect_w;
        int lines; // expected height in lines
        const char* widest;
    } cases[] = {
        {"Send fax", DT_SINGLELINE, 300, 1, "Send fax"},
        {"one\ntwo\r\nthree", 0, 300, 3, "three"},
        {"aaa bbb ccc", DT_WORDBREAK, w_aaa + 2, 2, "aaa bbb"},
        {"aaa bbb ccc", 0, w_aaa + 2, 1, "aaa bbb ccc"},
        {"toolongword x", DT_WORDBREAK, 10, 2, "toolongword"},
        {"&File", DT_SINGLELINE, 300, 1, "File"},
        {"&&File", DT_SINGLELINE, 300, 1, "&File"},
        {"&File", DT_SINGLELINE | DT_NOPREFIX, 300, 1, "&File"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        RECT r{10, 10, int16_t(10 + cases[i].rect_w), 190};
        // DT_CALCRECT draws nothing and resizes the rectangle to the text, so r can grow as well
        // as shrink: "toolongword" in a 10-pixel rectangle widens it to the word.
        int h = DrawText(s.dc, cases[i].text, -1, &r, cases[i].format | DT_CALCRECT);
        EXPECT_EQ(h, cases[i].lines * tm.tmHeight) << "case " << i;
        EXPECT_EQ(r.bottom - r.top, h) << "case " << i;
        // The expected width is measured from the text without its prefix marks, hence "File" for
        // "&File".
        int want_w = LOWORD(GetTextExtent(s.dc, cases[i].widest, int(strlen(cases[i].widest))));
        EXPECT_EQ(r.right - r.left, want_w) << "case " << i;
    }
}

TEST(DrawTextTest, CentringAndPrefixUnderline) {
    const COLORREF white = RGB(255, 255, 255);
    MemSurface s(200, 60, 24);
    RECT all{0, 0, 200, 60};
    FillRect(s.dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    FontIn f(s.dc, -16, "Arial");
    SetBkMode(s.dc, TRANSPARENT);
    RECT r{0, 0, 200, 60};
    DrawText(s.dc, "HH", 2, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    Ink k = ink(s.dc, 200, 60, white);
    // Side bearings shift the ink slightly within the text width, hence the tolerance. Vertically
    // it is the cell that is centred and not the capitals, so that tolerance is larger.
    EXPECT_NEAR((k.l + k.r) / 2.0, 100, 2);
    EXPECT_NEAR((k.t + k.b) / 2.0, 30, 4);

    FillRect(s.dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
    TEXTMETRIC tm;
    GetTextMetrics(s.dc, &tm);
    RECT r2{0, 0, 200, 60};
    // The rectangle starts at (0, 0), so widths and the ascent can be used directly as pixel
    // coordinates below.
    DrawText(s.dc, "a&bc", 4, &r2, DT_SINGLELINE);
    int wa = LOWORD(GetTextExtent(s.dc, "a", 1)), wb = LOWORD(GetTextExtent(s.dc, "b", 1));
    // The underline row below the baseline covers b only.
    int uy = tm.tmAscent + 1;
    EXPECT_NE(GetPixel(s.dc, wa + wb / 2, uy), white);
    EXPECT_EQ(GetPixel(s.dc, wa + wb + 3, uy), white);
}

// A fax page line: Arial 12 pt at 204x196 dpi on a 1728-pixel-wide monochrome bitmap.
TEST(Text, FaxResolutionPageLine) {
    HDC ic = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    // The memory DC is made from the information context so that the font is realized at the fax
    // resolution.
    HDC dc = CreateCompatibleDC(ic);
    const int W = 1728, H = 80;
    HBITMAP bm = CreateBitmap(W, H, 1, 1, nullptr);
    HGDIOBJ oldbm = SelectObject(dc, bm);
    PatBlt(dc, 0, 0, W, H, WHITENESS);
    // 12 points at 196 dpi are 12 * 196 / 72 = 32.67 pixels, rounded to 33. The minus sign asks
    // for that as em height.
    int height = -MulDiv(12, GetDeviceCaps(ic, LOGPIXELSY), 72);
    EXPECT_EQ(height, -33);
    HFONT f = CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HGDIOBJ oldf = SelectObject(dc, f);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    SetBkMode(dc, TRANSPARENT);
    const char* text = "KESTRO FAX";
    int cx = LOWORD(GetTextExtent(dc, text, int(strlen(text))));
    TextOut(dc, 1000, 10, text, int(strlen(text)));

    // Rows of a device-dependent bitmap are padded to 16-bit words: 1728 pixels take 108 words, or
    // 216 bytes.
    int rb = ((W + 15) / 16) * 2;
    EXPECT_EQ(rb, 216);
    std::vector<uint8_t> bits(size_t(rb * H));
    ASSERT_EQ(GetBitmapBits(bm, LONG(bits.size()), bits.data()), LONG(bits.size()));
    // A clear bit is black, and the leftmost pixel of a byte is its highest bit: x = 10 is found
    // in byte 1 under mask 0x20.
    auto black = [&](int x, int y) { return !(bits[size_t(y * rb + x / 8)] & (0x80 >> (x % 8))); };
    int l = W, r = -1, t = H, b = -1;
    std::vector<bool> col(static_cast<size_t>(W));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (black(x, y)) {
                l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
                col[size_t(x)] = true;
            }
    EXPECT_GE(l, 1000);
    EXPECT_LT(r, 1000 + cx);
    EXPECT_EQ(b, 10 + tm.tmAscent - 1);      // capitals end on the baseline
    EXPECT_NEAR(b - t + 1, 0.716 * 33, 1.5); // cap height of the sans face
    // Wider than tall pixels at 204 dpi across: the extent is scaled by 204/196.
    int groups = 0;
    // A letter begins where an inked column follows a blank one. Letters that ran together would
    // lower the count, and a letter broken by a blank column would raise it.
    for (int x = 1; x < W; ++x)
        if (col[size_t(x)] && !col[size_t(x - 1)]) ++groups;
    EXPECT_EQ(groups, 9); // K E S T R O F A X (A and X do not touch)
    SelectObject(dc, oldf);
    DeleteObject(f);
    SelectObject(dc, oldbm);
    DeleteObject(bm);
    DeleteDC(dc);
    DeleteDC(ic);
}

TEST(Fonts, Enumeration) {
    std::vector<std::string> names;
    // The lambda captures nothing, so that it converts to a plain callback pointer; the vector
    // travels through the LPARAM instead.
    auto collect = [](const LOGFONT* lf, const TEXTMETRIC*, int type, LPARAM data) -> int {
        auto* v = reinterpret_cast<std::vector<std::string>*>(data);
        v->push_back(lf->lfFaceName);
        return type == TRUETYPE_FONTTYPE ? 1 : 0;
    };
    EnumFontFamilies(0, nullptr, collect, LPARAM(&names));
    EXPECT_EQ(names,
              (std::vector<std::string>{"Arial", "Courier New", "Times New Roman", "System"}));
    names.clear();
    EnumFonts(0, "Arial", collect, LPARAM(&names));
    // Asking for a face by name lists its four styles: regular, bold, italic and bold italic.
    EXPECT_EQ(names.size(), 4u);
    names.clear();
    auto stop = [](const LOGFONT* lf, const TEXTMETRIC*, int, LPARAM data) -> int {
        reinterpret_cast<std::vector<std::string>*>(data)->push_back(lf->lfFaceName);
        return 0;
    };
    // A callback that returns 0 ends the enumeration, and that 0 becomes the result, so just one
    // name is collected.
    EXPECT_EQ(EnumFontFamilies(0, nullptr, stop, LPARAM(&names)), 0);
    EXPECT_EQ(names.size(), 1u);
}

} // namespace

namespace {

// The metrics of the installed free fonts as the suite's layouts were checked against; a change
// here means other font files or another rasterizer version.
TEST(Fonts, MetricsOfTheInstalledFontSet) {
    struct Case {
        int height;
        const char* face;
        int weight;
        int tm[7];  // height ascent descent internal external average maximum
        int extent; // of "Kestro Pro Fax"
        bool fax;
    } cases[] = {
        {-16, "Arial", FW_NORMAL, {19, 15, 4, 3, 1, 9, 17}, 105, false},
        {-13, "Arial", FW_BOLD, {15, 12, 3, 2, 0, 8, 14}, 94, false},
        {-16, "Times New Roman", FW_NORMAL, {19, 15, 4, 3, 1, 9, 16}, 95, false},
        {-16, "Courier New", FW_NORMAL, {19, 14, 5, 3, 0, 10, 10}, 140, false},
        {0, "System", FW_BOLD, {19, 15, 4, 3, 1, 10, 18}, 114, false},
        {-33, "Arial", FW_NORMAL, {37, 30, 7, 4, 1, 20, 37}, 221, true},
    };
    HDC fax_ic = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The fax case takes its resolution from the fax context, the others from the default one.
        // The height of 0 for System asks for the default size of 12 points.
        HDC dc = CreateCompatibleDC(c.fax ? fax_ic : 0);
        HFONT f = CreateFont(c.height, 0, 0, 0, c.weight, 0, 0, 0, 0, 0, 0, 0, 0, c.face);
        HGDIOBJ old = SelectObject(dc, f);
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        int got[7] = {tm.tmHeight,          tm.tmAscent,          tm.tmDescent,
                      tm.tmInternalLeading, tm.tmExternalLeading, tm.tmAveCharWidth,
                      tm.tmMaxCharWidth};
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(got[k], c.tm[k]) << "case " << i << " field " << k;
        EXPECT_EQ(LOWORD(GetTextExtent(dc, "Kestro Pro Fax", 14)), c.extent) << "case " << i;
        SelectObject(dc, old);
        DeleteObject(f);
        DeleteDC(dc);
    }
    DeleteDC(fax_ic);
}

} // namespace
