// Platform-internal view of drawing surfaces and device contexts, for the display layer and
// for window device contexts. Suite code uses gdi.h only.
#pragma once

#include "gdi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestro::gdi {

struct Rect {
    int l = 0, t = 0, r = 0, b = 0;
    bool empty() const { return r <= l || b <= t; }
    bool operator==(const Rect&) const = default;
};

Rect intersect(const Rect& a, const Rect& b);

// A region as a list of disjoint rectangles.
struct Region {
    std::vector<Rect> rects;
    bool empty() const { return rects.empty(); }
    Rect box() const;
    bool contains(int x, int y) const;
};

enum class CombineOp { And, Or, Xor, Diff };
Region combine(const Region& a, const Region& b, CombineOp op);
Region rect_region(const Rect& r);

// Pixels of a colour surface are COLORREF values (0x00BBGGRR); a monochrome surface holds one
// bit a pixel, most significant bit first, rows padded to 16 bits, 1 = white.
struct Surface {
    int width = 0;
    int height = 0;
    int bits_pixel = 1; // 1 for monochrome; 4, 8 or 24 for colour (held as 32-bit pixels)
    int stride = 0;     // bytes a row
    std::vector<uint8_t> data;

    Surface() = default;
    Surface(int w, int h, int bpp);
    bool mono() const { return bits_pixel == 1; }
    uint8_t* row(int y) { return data.data() + size_t(y) * size_t(stride); }
    const uint8_t* row(int y) const { return data.data() + size_t(y) * size_t(stride); }
    uint32_t* row32(int y) { return reinterpret_cast<uint32_t*>(row(y)); }
    const uint32_t* row32(int y) const { return reinterpret_cast<const uint32_t*>(row(y)); }
    // Pixel as COLORREF (monochrome: black or white).
    uint32_t get(int x, int y) const;
    void set(int x, int y, uint32_t c);
};

// The screen framebuffer (24-bit, default 1024x768) that screen and window DCs draw into.
Surface& screen();
void resize_screen(int width, int height);

// A DC drawing onto the screen at the given origin, limited to the visible region (screen
// coordinates). Used for window DCs; the display layer updates origin and region.
HDC create_window_dc(HWND hwnd, int org_x, int org_y, const Region& visible);
void set_window_dc_area(HDC hdc, int org_x, int org_y, const Region& visible);
HWND window_of_dc(HDC hdc);
// Moves the pixels of r (screen coordinates, within clip) by dx, dy.
void scroll_screen(const Rect& r, int dx, int dy, const Region& clip);
// Copies src onto the DC at logical (x, y) through the ternary operation rop.
void blit_surface(HDC hdc, int x, int y, const Surface& src, DWORD rop);

// Icons belong to the resource layer; it tells DrawIcon what an icon looks like: a monochrome
// AND mask and a colour image, drawn mask-AND then image-XOR.
struct IconImage {
    Surface mask;
    Surface image;
};
void set_icon_source(std::function<bool(HICON, IconImage&)> source);

// Where printed pages go: document name, output name given to StartDoc, page number from 1,
// the page. Without a sink the pages are dropped (the PDF back end installs one).
struct PrintedPage {
    std::string document, output;
    int number = 0;
    int dpi_x = 0, dpi_y = 0;
    const Surface* page = nullptr;
};
void set_page_sink(std::function<void(const PrintedPage&)> sink);
// Document end (aborted: false means completed).
void set_document_end_sink(std::function<void(const std::string& document, bool aborted)> sink);

// The window manager's system colours, for brushes given as COLOR_x + 1.
void set_system_colours(std::function<COLORREF(int)> colour_of_index);

// The surface a DC draws into (nullptr for information contexts).
Surface* surface_of(HDC hdc);

} // namespace kestro::gdi
