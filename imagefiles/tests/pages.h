// Synthetic 1-bit fax pages for tests and benchmarks: rows of width / 8 bytes, 1 = black.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace testpages {

enum class Kind { kText, kHalftone, kBlank };

inline std::vector<uint8_t> make_page(Kind kind, int width = 1728, int height = 2200,
                                      unsigned seed = 1) {
    const int bpl = width / 8;
    std::vector<uint8_t> page(size_t(bpl) * size_t(height), 0);
    std::mt19937 rng(seed);
    if (kind == Kind::kHalftone) {
        // A dense ordered-dither grey ramp with noise: short runs of both colours everywhere.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int level = (x * 16) / width;
                const int dither = ((x & 3) * 4 + (y & 3)) ^ int(rng() & 3);
                if (dither < level) page[size_t(y) * bpl + x / 8] |= uint8_t(0x80 >> (x & 7));
            }
    } else if (kind == Kind::kText) {
        // Lines of "glyphs": small blocks with strokes, 30 pixels per text line, margins.
        for (int line = 0; line * 30 + 120 < height - 100; ++line) {
            const int top = 120 + line * 30;
            int x = 100;
            while (x < width - 140) {
                const int w = 8 + int(rng() % 10);
                if (rng() % 6 == 0) {
                    x += 14; // word gap
                    continue;
                }
                const unsigned shape = rng();
                for (int dy = 0; dy < 18; ++dy)
                    for (int dx = 0; dx < w; ++dx) {
                        const bool stem = dx < 2 && (shape & 1);
                        const bool bar =
                            (dy == 0 || dy == 8 || dy == 17) && ((shape >> (dy / 6)) & 2);
                        const bool diag =
                            ((shape >> 4) & 1) && (dx == dy / 2 || dx == w - 1 - dy / 2);
                        if (stem || bar || diag) {
                            const int px = x + dx, py = top + dy;
                            page[size_t(py) * bpl + px / 8] |= uint8_t(0x80 >> (px & 7));
                        }
                    }
                x += w + 3;
            }
        }
    }
    return page;
}

} // namespace testpages
