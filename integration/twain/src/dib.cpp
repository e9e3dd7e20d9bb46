// Packed device-independent bitmaps: read with bounds checks, turned into fax rows.
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace kestro::twain {

namespace {
// Puts the value together from single bytes, so the data needs no alignment.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
} // namespace

// The count comes unchecked from the header; parse_dib limits it to 256 before it uses it.
size_t colour_entries(size_t header, int bits, uint32_t used) {
    if (bits == 24) return 0;
    if (header >= 40 && used != 0) return used;
    return size_t(1) << bits;
}

// On success out.pixels points into data, so the caller must keep that memory in place while it
// uses the Dib. On failure out may be partly filled.
bool parse_dib(const uint8_t* data, size_t size, Dib& out) {
    if (!data || size < 12) return false;
    const uint32_t header = le32(data);
    uint32_t used = 0, compression = 0;
    int64_t width = 0, height = 0;
    if (header == 12) {
        width = le16(data + 4);
        height = le16(data + 6);
        out.bits = le16(data + 10);
    } else if (header >= 40 && header <= size) {
        width = int32_t(le32(data + 4));
        height = int32_t(le32(data + 8));
        out.bits = le16(data + 14);
        compression = le32(data + 16);
        used = le32(data + 32);
    } else {
        return false;
    }
    if (le16(data + (header == 12 ? 8 : 12)) != 1 || compression != 0) return false;
    if (out.bits != 1 && out.bits != 4 && out.bits != 8 && out.bits != 24) return false;
    out.top_down = height < 0;
    // A negative height marks rows stored from the top. In 64 bits even the lowest 32-bit value
    // can be negated without overflow.
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return false;
    out.width = int(width);
    out.height = int(height);
    out.header = header;
    const size_t entries = colour_entries(header, out.bits, used);
    const size_t entry_size = header == 12 ? 3 : 4;
    if (entries > 256 || header + entries * entry_size > size) return false;
    out.table.clear();
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* e = data + header + i * entry_size;
        out.table.push_back({e[2], e[1], e[0]});
    }
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
    // 32 bytes.
    out.stride = (size_t(out.width) * size_t(out.bits) + 31) / 32 * 4;
    const size_t offset = header + entries * entry_size;
    if (offset + out.stride * size_t(out.height) > size) return false;
    out.pixels = data + offset;
    return true;
}

Rgb Dib::pixel(int x, int y) const {
    const int row = top_down ? y : height - 1 - y;
    const uint8_t* r = pixels + size_t(row) * stride;
    // Pixels may name a colour beyond a short table; those read as black.
    auto entry = [this](unsigned i) { return i < table.size() ? table[i] : Rgb{0, 0, 0}; };
    switch (bits) {
    case 1:
        return entry((r[x >> 3] >> (7 - (x & 7))) & 1);
    case 4:
        return entry((r[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
    case 8:
        return entry(r[x]);
    default:
        return {r[3 * x + 2], r[3 * x + 1], r[3 * x]};
    }
}

std::vector<uint8_t> fax_rows(const Dib& d) {
    constexpr int kWidth = 1728, kRow = kWidth / 8;
    // Starts all white, so only dark pixels need a write and the space beside a narrow image stays
    // white.
    std::vector<uint8_t> rows(size_t(d.height) * kRow, 0xFF);
    const int w = std::min(d.width, kWidth);
    for (int y = 0; y < d.height; ++y) {
        uint8_t* out = rows.data() + size_t(y) * kRow;
        for (int x = 0; x < w; ++x) {
            const Rgb c = d.pixel(x, y);
            // The weights add up to 100, so the limit is scaled instead of dividing: grey 127
            // gives 12700, below 12800, and turns black; 128 stays white.
            if (c.r * 30 + c.g * 59 + c.b * 11 < 128 * 100)
                out[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        }
    }
    return rows;
}

} // namespace kestro::twain
