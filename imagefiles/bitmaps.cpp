// Byte routines used around the T.4 coder: bit reversal, inversion, rotation.
#include "ksimgio.h"

#include <array>
#include <cstring>

namespace {
constexpr std::array<uint8_t, 256> kReversed = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
        t[i] = uint8_t(r);
    }
    return t;
}();
} // namespace

EXPORT void REVERSEBYTES(BYTE* data, WORD count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) { // eight bytes at a time: swap bits, pairs, nibbles
        uint64_t v;
        std::memcpy(&v, data + i, 8);
        v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
        v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
        v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
        std::memcpy(data + i, &v, 8);
    }
    for (; i < count; ++i)
        data[i] = kReversed[data[i]];
}

EXPORT void INVERTBYTES(BYTE* data, WORD count) {
    for (WORD i = 0; i < count; ++i)
        data[i] = BYTE(~data[i]);
}

// Rotates a bitmap by 90 degrees clockwise: out has `width` lines of height / 8 bytes.
EXPORT SHORT BITMAPTRANSPOSE(const BYTE* source, BYTE* out, WORD width, WORD height) {
    const int src_bpl = width / 8, out_bpl = height / 8;
    for (int oy = 0; oy < width; ++oy) {
        for (int ob = 0; ob < out_bpl; ++ob) {
            uint8_t v = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int ox = ob * 8 + bit;
                const int sy = height - 1 - ox;
                if (source[size_t(sy) * size_t(src_bpl) + size_t(oy >> 3)] & (0x80 >> (oy & 7)))
                    v |= uint8_t(0x80 >> bit);
            }
            out[size_t(oy) * size_t(out_bpl) + size_t(ob)] = v;
        }
    }
    return 0;
}
