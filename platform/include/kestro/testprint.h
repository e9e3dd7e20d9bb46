// Test support: printed pages read back (the P4 bitmaps of pdftoppm -mono) and compared with
// fax pages as the print manager's engine scales them onto a printer page.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kestro::test {

struct Pbm {
    int w = 0, h = 0;
    std::vector<uint8_t> bits;
    bool black(int x, int y) const {
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        return (bits[size_t(y) * size_t((w + 7) / 8) + size_t(x / 8)] >> (7 - x % 8)) & 1;
    }
};

// An empty bitmap when the file is not a whole P4 bitmap.
inline Pbm read_pbm(const std::string& path) {
    Pbm p;
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    f >> magic >> p.w >> p.h;
    f.get();
    if (magic != "P4" || !f || p.w <= 0 || p.h <= 0) return {};
    p.bits.resize(size_t((p.w + 7) / 8) * size_t(p.h));
    f.read(reinterpret_cast<char*>(p.bits.data()), std::streamsize(p.bits.size()));
    return f ? p : Pbm{};
}

// A fax page (1728 pixels across, `rows` lines, ink(x, y) in fax pixels) printed from line
// `first` on a printer of `dpi` with a printable area of horz x vert device pixels: 200 fax
// pixels an inch across (squeezed to the printable width), 100 (normal) or 200 (fine) lines an
// inch down, a page up to a tenth taller than the area squeezed into it. Counts the device pixels
// where printed(x, y) differs from the page so scaled, leaving out those beside an edge of the
// page's ink: a rasterizer may put an edge one device pixel either way.
inline long misprinted_pixels(const std::function<bool(long, long)>& ink, long rows, bool fine,
                              long first, int dpi, int horz, int vert,
                              const std::function<bool(int, int)>& printed) {
    const long x_dev = std::min(1728L * dpi / 200, long(horz));
    long y_dev = rows * dpi / (fine ? 200 : 100);
    if (y_dev > vert && y_dev <= vert * 110L / 100) y_dev = vert;
    auto fax = [&](long x, long y) {
        if (x < 0 || y < 0 || x >= x_dev || y >= y_dev) return false;
        const long fy = first + y * rows / y_dev;
        return fy < rows && ink(x * 1728 / x_dev, fy);
    };
    long bad = 0;
    for (int y = 0; y < vert; ++y)
        for (int x = 0; x < horz; ++x) {
            const bool want = fax(x, y);
            if (printed(x, y) == want) continue;
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx)
                    edge = fax(x + dx, y + dy) != want;
            bad += !edge;
        }
    return bad;
}

} // namespace kestro::test
