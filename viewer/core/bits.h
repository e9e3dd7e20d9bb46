// A monochrome page image as the viewer holds it: rows of whole 16-bit words, most significant
// bit the leftmost pixel, 1 = white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestro::viewer {

constexpr unsigned row_bytes(unsigned width) {
    return (width + 15) / 16 * 2;
}

struct Mono {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> bits; // height rows of row_bytes(width)

    Mono() = default;
    Mono(unsigned w, unsigned h) : width(w), height(h), bits(size_t(row_bytes(w)) * h, 0xFF) {}

    unsigned stride() const { return row_bytes(width); }
    uint8_t* row(unsigned y) { return bits.data() + size_t(y) * stride(); }
    const uint8_t* row(unsigned y) const { return bits.data() + size_t(y) * stride(); }
    bool white(unsigned x, unsigned y) const { return (row(y)[x / 8] >> (7 - x % 8)) & 1; }
    void set(unsigned x, unsigned y, bool white) {
        uint8_t& b = row(y)[x / 8];
        const uint8_t m = uint8_t(0x80 >> (x % 8));
        b = white ? uint8_t(b | m) : uint8_t(b & ~m);
    }
    // Equal pixels; the padding behind each row does not count.
    bool same_pixels(const Mono& o) const;
};

} // namespace kestro::viewer
