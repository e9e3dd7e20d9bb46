#include "rotate.h"

#include <algorithm>
#include <array>

namespace kestro::viewer {

namespace {

constexpr std::array<uint8_t, 256> make_reversed() {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 0x80u >> b;
        t[i] = uint8_t(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kReversed = make_reversed();

// The region as its own bitmap, rows starting at pixel 0.
Mono cut(const Mono& src, const Region& r) {
    const unsigned w = unsigned(r.right - r.left + 1), h = unsigned(r.bottom - r.top + 1);
    Mono out(w, h);
    const unsigned shift = unsigned(r.left) % 8, first = unsigned(r.left) / 8;
    for (unsigned y = 0; y < h; ++y) {
        const uint8_t* s = src.row(unsigned(r.top) + y);
        uint8_t* d = out.row(y);
        for (unsigned i = 0; i < out.stride(); ++i) {
            const unsigned a = first + i, b = a + 1;
            const uint8_t hi = a < src.stride() ? s[a] : 0xFF, lo = b < src.stride() ? s[b] : 0xFF;
            d[i] = shift ? uint8_t((hi << shift) | (lo >> (8 - shift))) : hi;
        }
        // White behind the last pixel, so that turned padding stays white.
        const unsigned pad = out.stride() * 8 - w;
        if (pad) {
            for (unsigned x = w; x < out.stride() * 8; ++x)
                d[x / 8] = uint8_t(d[x / 8] | (0x80 >> (x % 8)));
        }
    }
    return out;
}

Mono half(const Mono& src) {
    Mono out(src.width, src.height);
    const unsigned stride = src.stride(), shift = stride * 8 - src.width;
    std::vector<uint8_t> rev(stride + 2, 0xFF); // white behind the last byte
    for (unsigned y = 0; y < src.height; ++y) {
        const uint8_t* s = src.row(src.height - 1 - y);
        for (unsigned i = 0; i < stride; ++i)
            rev[i] = kReversed[s[stride - 1 - i]];
        uint8_t* d = out.row(y);
        // The reversed row starts with the padding bits: move it left past them.
        for (unsigned i = 0; i < stride; ++i) {
            const unsigned bit = shift + i * 8;
            const unsigned a = bit / 8, k = bit % 8;
            d[i] = k ? uint8_t((rev[a] << k) | (rev[a + 1] >> (8 - k))) : rev[a];
        }
    }
    return out;
}

// Counter-clockwise: source (x, y) lands at (y, W - 1 - x).
Mono quarter_left(const Mono& src) {
    const unsigned W = src.width, H = src.height, c = src.stride();
    Mono out(H, W);
    std::vector<uint8_t> strip(size_t(c) * 8), turned(size_t(c) * 8);
    for (unsigned s = 0; s < H; s += 8) {
        for (unsigned r = 0; r < 8; ++r) {
            if (s + r < H)
                std::copy_n(src.row(s + r), c, strip.data() + size_t(r) * c);
            else
                std::fill_n(strip.data() + size_t(r) * c, c, uint8_t(0xFF));
        }
        transpose8(turned.data(), strip.data(), c, 1);
        // Turned row 8c - 1 - x holds source column x: result row W - 1 - x.
        const unsigned skip = c * 8 - W; // rows that stem from the padding pixels
        for (unsigned y = 0; y < W; ++y)
            out.row(y)[s / 8] = turned[skip + y];
    }
    return out;
}

} // namespace

void transpose8(uint8_t* dest, const uint8_t* src, unsigned c, int direction) {
    for (unsigned j = 0; j < c; ++j) {
        // The 8 x 8 block of byte column j, row 0 in the top byte, transposed by swapping
        // ever larger sub-blocks: byte k then holds column k, row 0 in its top bit.
        uint64_t x = 0;
        for (unsigned r = 0; r < 8; ++r)
            x = x << 8 | src[size_t(r) * c + j];
        uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
        x = x ^ t ^ (t << 7);
        t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
        x = x ^ t ^ (t << 14);
        t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
        x = x ^ t ^ (t << 28);
        for (unsigned k = 0; k < 8; ++k) {
            const uint8_t v = uint8_t(x >> (56 - 8 * k));
            if (direction)
                dest[size_t(c) * 8 - 1 - (8 * j + k)] = v;
            else
                dest[8 * j + k] = kReversed[v];
        }
    }
}

Mono turn_region(const Mono& src, const Region& r, int kind) {
    if (r.left < 0 || r.top < 0 || r.right < r.left || r.bottom < r.top ||
        unsigned(r.right) >= src.width || unsigned(r.bottom) >= src.height)
        return {};
    const bool whole = r.left == 0 && r.top == 0 && unsigned(r.right) == src.width - 1 &&
                       unsigned(r.bottom) == src.height - 1;
    const Mono part = whole ? Mono{} : cut(src, r);
    const Mono& from = whole ? src : part;
    switch (kind) {
    case TurnQuarterLeft:
        return quarter_left(from);
    case TurnHalf:
        return half(from);
    case TurnQuarterRight:
        return half(quarter_left(from));
    default:
        return {};
    }
}

Mono turn(const Mono& src, int kind) {
    return turn_region(src, {0, 0, int(src.width) - 1, int(src.height) - 1}, kind);
}

int turn_steps(int from, int to) {
    return ((to - from) % 4 + 4) % 4;
}

} // namespace kestro::viewer
