// Band reduction for thumbnails: 16 x n source pixels make one thumbnail pixel.
#include "ksimgio.h"

#include <array>
#include <cstring>

namespace {
constexpr std::array<uint8_t, 256> kOnes = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = uint8_t(__builtin_popcount(unsigned(i)));
    return t;
}();
} // namespace

EXPORT void SHRINKMONOBAND(BYTE* out, const BYTE* band, DWORD width, WORD row_bytes, WORD n) {
    std::memset(out, 0xFF, (width + 7) / 8);
    const unsigned white_needed = 14u * n + 8; // fewer white bits make the pixel black
    for (DWORD i = 0; i < width; ++i) {
        unsigned white = 0;
        const BYTE* p = band + 2 * i;
        for (WORD r = 0; r < n; ++r, p += row_bytes)
            white += kOnes[p[0]] + kOnes[p[1]];
        if (white < white_needed) out[i / 8] &= BYTE(~(0x80 >> (i % 8)));
    }
}
