// Drawing hot paths beside straightforward per-pixel references in the same run:
// StretchBlt of a 1728x2200 monochrome fax page onto a 24-bit window-sized surface, and filling
// plus drawing text at screen size.
#include "gdi.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

// Times two drawing jobs through GDI calls and again through plain loops. PageRig holds the source
// page and the view for the stretch; the text job draws on a surface of its own, or into a bare
// pixel buffer in the reference. Before main runs, g_checked compares samples of both stretch
// results and aborts if they differ. The text pair is not compared.
constexpr int kPageW = 1728, kPageH = 2200;
constexpr int kViewW = 800, kViewH = 1018; // the page width fitted into a window
constexpr int kScreenW = 1024, kScreenH = 768;

// A page of text-like black runs on white, word-aligned rows.
std::vector<uint8_t> page_bits() {
    // Rows are padded to 16-bit words: (1728 + 15) / 16 * 2 = 216 bytes.
    int rb = ((kPageW + 15) / 16) * 2;
    std::vector<uint8_t> bits(size_t(rb) * kPageH, 0xFF);
    std::mt19937 rng(3);
    for (int y = 100; y < kPageH - 100; ++y) {
        if ((y / 30) % 2) continue;
        // A set bit is white and the leftmost pixel is the highest bit: x = 100 clears 0x08 in
        // byte 12 of its row.
        for (int x = 100; x < kPageW - 100; ++x)
            if (rng() % 5 == 0) bits[size_t(y * rb + x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    }
    return bits;
}

struct PageRig {
    HDC page_dc, view_dc;
    HBITMAP page, view;
    std::vector<uint8_t> bits = page_bits();
    // Member initializers run before this body, so bits is already filled when CreateBitmap takes
    // its address.
    PageRig() {
        page_dc = CreateCompatibleDC(0);
        view_dc = CreateCompatibleDC(0);
        page = CreateBitmap(kPageW, kPageH, 1, 1, bits.data());
        view = CreateBitmap(kViewW, kViewH, 1, 24, nullptr);
        SelectObject(page_dc, page);
        SelectObject(view_dc, view);
        // A monochrome source takes its colours from the destination: 0 bits become the text
        // colour, 1 bits the background. BLACKONWHITE lets black win where pixels merge, as the
        // reference's AND does.
        SetTextColor(view_dc, RGB(0, 0, 0));
        SetBkColor(view_dc, RGB(255, 255, 255));
        SetStretchBltMode(view_dc, BLACKONWHITE);
    }
};

// Reference: for each destination pixel, AND every source bit of its block.
void reference_stretch(const std::vector<uint8_t>& bits, std::vector<uint32_t>& out) {
    int rb = ((kPageW + 15) / 16) * 2;
    for (int dy = 0; dy < kViewH; ++dy) {
        // A block ends where the next one starts, so no source pixel is skipped or used twice.
        // Across, dx = 0 covers columns 0 to 1 and dx = 6 covers 12 to 14. An empty block would
        // come out white, but both axes shrink, so none occurs.
        int y0 = int(long(dy) * kPageH / kViewH), y1 = int(long(dy + 1) * kPageH / kViewH);
        for (int dx = 0; dx < kViewW; ++dx) {
            int x0 = int(long(dx) * kPageW / kViewW), x1 = int(long(dx + 1) * kPageW / kViewW);
            bool white = true;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    white = white && (bits[size_t(y * rb + x / 8)] & (0x80 >> (x % 8)));
            out[size_t(dy * kViewW + dx)] = white ? 0xFFFFFF : 0;
        }
    }
}

void BM_StretchPage(benchmark::State& state) {
    // The library may call this function several times while it picks an iteration count; the
    // static keeps the page from being rebuilt.
    static PageRig rig;
    for (auto _ : state) {
        StretchBlt(rig.view_dc, 0, 0, kViewW, kViewH, rig.page_dc, 0, 0, kPageW, kPageH, SRCCOPY);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kViewW * kViewH);
}

void BM_StretchPageReference(benchmark::State& state) {
    static PageRig rig;
    std::vector<uint32_t> out(size_t(kViewW) * kViewH);
    for (auto _ : state) {
        reference_stretch(rig.bits, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kViewW * kViewH);
}

// Both paths agree before they are timed.
bool stretch_agrees() {
    PageRig rig;
    StretchBlt(rig.view_dc, 0, 0, kViewW, kViewH, rig.page_dc, 0, 0, kPageW, kPageH, SRCCOPY);
    std::vector<uint32_t> ref(size_t(kViewW) * kViewH);
    reference_stretch(rig.bits, ref);
    // Samples 146 rows by 267 columns. Pure black and white read the same in either colour byte
    // order, so GetPixel compares directly with the reference.
    for (int y = 0; y < kViewH; y += 7)
        for (int x = 0; x < kViewW; x += 3)
            if (GetPixel(rig.view_dc, x, y) != ref[size_t(y * kViewW + x)]) return false;
    return true;
}

const char kLine[] =
    "Fax to Kestro Pro Support, 3 pages, sent 12/21/26 02:45, status: delivered OK";

void BM_FillAndText(benchmark::State& state) {
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bm = CreateBitmap(kScreenW, kScreenH, 1, 24, nullptr);
    SelectObject(dc, bm);
    // A negative height asks for the character height without internal leading, 13 pixels, to
    // match FT_Set_Pixel_Sizes in the reference.
    HFONT f = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    RECT all{0, 0, kScreenW, kScreenH};
    HBRUSH white = HBRUSH(GetStockObject(WHITE_BRUSH));
    for (auto _ : state) {
        FillRect(dc, &all, white);
        for (int y = 0; y < kScreenH - 16; y += 16)
            TextOut(dc, 4, y, kLine, int(sizeof kLine - 1));
        benchmark::ClobberMemory();
    }
    // 47 lines per pass: y runs from 0 to 736 in steps of 16. The number is written out here and
    // in the reference, so a new screen height or line step must change both.
    state.SetItemsProcessed(state.iterations() * 47);
    // The context goes first, because the bitmap and font are still selected in it.
    DeleteDC(dc);
    DeleteObject(bm);
    DeleteObject(f);
}

// Reference: per-pixel fill, glyphs rendered once by FreeType and blended pixel by pixel.
void BM_FillAndTextReference(benchmark::State& state) {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    if (FT_New_Face(lib, "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 0,
                    &face)) {
        state.SkipWithError("Liberation Sans not installed");
        return;
    }
    FT_Set_Pixel_Sizes(face, 13, 13);
    struct G {
        int left, top, w, h, adv;
        std::vector<uint8_t> cov;
    };
    std::map<char, G> glyphs;
    for (char c : std::string(kLine)) {
        if (glyphs.count(c)) continue;
        FT_Load_Char(face, FT_ULong(uint8_t(c)), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL);
        // The face has one glyph slot that the next load overwrites, so the coverage is copied
        // out, without row padding. Advances come in 1/64 pixel, hence the shift by 6.
        const FT_Bitmap& b = face->glyph->bitmap;
        G g{face->glyph->bitmap_left,
            face->glyph->bitmap_top,
            int(b.width),
            int(b.rows),
            int(face->glyph->advance.x >> 6),
            {}};
        for (unsigned y = 0; y < b.rows; ++y)
            for (unsigned x = 0; x < b.width; ++x)
                g.cov.push_back(b.buffer[y * b.pitch + x]);
        glyphs[c] = g;
    }
    std::vector<uint32_t> fb(size_t(kScreenW) * kScreenH);
    for (auto _ : state) {
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x)
                fb[size_t(y * kScreenW + x)] = 0xFFFFFF;
        for (int ty = 0; ty < kScreenH - 16; ty += 16) {
            int pen = 4, base = ty + 12;
            for (char c : std::string(kLine)) {
                const G& g = glyphs[c];
                for (int y = 0; y < g.h; ++y)
                    for (int x = 0; x < g.w; ++x) {
                        // bitmap_top counts upward from the baseline, so it is subtracted.
                        int px = pen + g.left + x, py = base - g.top + y;
                        if (px < 0 || py < 0 || px >= kScreenW || py >= kScreenH) continue;
                        int a = g.cov[size_t(y * g.w + x)];
                        uint32_t& d = fb[size_t(py * kScreenW + px)];
                        uint32_t o = 0;
                        // Blends black over each 8-bit channel with rounding: from 255, coverage 0
                        // leaves 255, 128 gives 127 and 255 gives 0.
                        for (int sh = 0; sh < 24; sh += 8)
                            o |= uint32_t((int((d >> sh) & 0xFF) * (255 - a) + 127) / 255) << sh;
                        d = o;
                    }
                pen += g.adv;
            }
        }
        benchmark::DoNotOptimize(fb.data());
    }
    state.SetItemsProcessed(state.iterations() * 47);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

const bool g_checked = [] {
    if (!stretch_agrees()) {
        std::fprintf(stderr, "StretchBlt disagrees with the reference\n");
        std::abort();
    }
    return true;
}();

} // namespace

BENCHMARK(BM_StretchPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchPageReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAndText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAndTextReference)->Unit(benchmark::kMillisecond);
