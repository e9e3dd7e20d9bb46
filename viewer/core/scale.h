// Display sizes per scale and the shrinking of a page into its display, with and without
// grey levels.
#pragma once

#include "bits.h"

#include <cstdint>
#include <vector>

namespace kestro::viewer {

// ViewScale; menu command 5048 + scale.
enum ViewScale : int {
    ScaleDetail = 6,
    Scale100 = 7,
    Scale75 = 8,
    Scale50 = 9,
    Scale25 = 10,
    ScaleFitSides = 11,
    ScaleFitPage = 12,
};

enum class AntiAliasPass { Off, First, Second };

struct DisplayQuery {
    int scale = Scale75;
    unsigned page_w = 0, page_h = 0; // the page bitmap in its current orientation
    bool fine = true;
    bool lies_turned = false; // the page bitmap lies turned by 90 or 270 degrees
    bool turn_ahead = false;  // the wanted orientation turns it by 90 or 270 degrees more
    int client_w = 0, client_h = 0;
    int scroll_bar = 16;             // a scroll bar's thickness
    bool vbar = false, hbar = false; // shown now
    AntiAliasPass pass = AntiAliasPass::Off;
    bool pair_mode = false;
    unsigned first_w = 0, first_h = 0; // the first pass's size, for the second pass
};

struct Size {
    unsigned w = 0, h = 0;
    bool operator==(const Size&) const = default;
};

Size display_size(const DisplayQuery& q);

// Shrinks (or, where the display is larger, stretches) src to w x h: every display pixel takes
// the source pixels that fold into it, black winning. Every display row and column gets source
// pixels; the last source rows fold into the last display row.
Mono shrink(const Mono& src, unsigned w, unsigned h);

// The grey display of a shrunk page: one value per pixel, the number of white source pixels
// that fold into it (0..4 for 2 x 2 blocks, 0..2 for pairs).
struct GreyImage {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> value;
    uint8_t at(unsigned x, unsigned y) const { return value[size_t(y) * width + x]; }
};

// src is 2w x 2h (blocks), 2w x h (pairs, upright) or w x 2h (pairs, shown turned).
GreyImage grey_levels(const Mono& src, unsigned w, unsigned h, bool pair_mode, bool turned);

// The display's grey for a value: 0, 68, 136, 204, 255 (pairs: 0, 68, 255).
uint8_t grey_of(uint8_t value, bool pair_mode);

// The anti-alias DIB: 4 bits a pixel, rows bottom-up, of (w * 4 + 7) / 8 bytes rounded up to 4.
std::vector<uint8_t> dib_rows(const GreyImage& g);
unsigned dib_row_bytes(unsigned width);
// Its BITMAPINFO: the header and the 16 greys of the mode.
std::vector<uint8_t> dib_info(const GreyImage& g, bool pair_mode);

} // namespace kestro::viewer
