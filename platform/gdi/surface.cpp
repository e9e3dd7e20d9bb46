// Surfaces, rectangle regions and the raster operation kernels.
#include "gdi_private.h"

#include <algorithm>
#include <cstring>

namespace kestro::gdi {

// Supplies the region arithmetic, pixel storage and raster operations that drawing is built on. A
// region is a list of rectangles whose right and bottom edges lie outside, and an empty
// intersection is returned as all zeros. Patterned fills and pen spans work a row at a time:
// load_row widens pixels to 32-bit words, rop3_row or rop2_row combines them, and store_row packs
// them back, so the kernels need not know whether the surface has 1 or 32 bits per pixel. Row
// access is not bounds-checked, so callers must keep coordinates inside the surface.
Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
    if (r.empty()) return {};
    return r;
}

// An empty region returns a zero rectangle; starting from that in the loop instead would wrongly
// pull the origin into the box.
Rect Region::box() const {
    if (rects.empty()) return {};
    Rect b = rects[0];
    for (const Rect& r : rects) {
        b.l = std::min(b.l, r.l);
        b.t = std::min(b.t, r.t);
        b.r = std::max(b.r, r.r);
        b.b = std::max(b.b, r.b);
    }
    return b;
}

// Right and bottom edges are outside: a span from 0 to 10 holds 9 but not 10, so adjoining
// rectangles share no pixel.
bool Region::contains(int x, int y) const {
    for (const Rect& r : rects)
        if (x >= r.l && x < r.r && y >= r.t && y < r.b) return true;
    return false;
}

Region rect_region(const Rect& r) {
    Region g;
    if (!r.empty()) g.rects.push_back(r);
    return g;
}

// Cuts the plane along every edge of both regions and keeps the cells the operation selects;
// cells are merged into row spans and equal spans of neighbouring bands into one rectangle.
Region combine(const Region& a, const Region& b, CombineOp op) {
    // Example for Diff: a 10 by 10 square at the origin minus its top right 5 by 5 quarter cuts at
    // 0, 5 and 10 both ways. The upper band keeps x 0 to 5, the lower one 0 to 10, giving two
    // rectangles.
    std::vector<int> xs, ys;
    for (const Region* g : {&a, &b})
        for (const Rect& r : g->rects) {
            xs.push_back(r.l);
            xs.push_back(r.r);
            ys.push_back(r.t);
            ys.push_back(r.b);
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    Region out;
    std::vector<Rect> prev_band; // open rectangles of the band above
    for (size_t yi = 0; yi + 1 < ys.size(); ++yi) {
        int y0 = ys[yi], y1 = ys[yi + 1];
        std::vector<Rect> band;
        for (size_t xi = 0; xi + 1 < xs.size(); ++xi) {
            int x0 = xs[xi], x1 = xs[xi + 1];
            // One corner speaks for the whole cell, because every edge of both regions is a cut
            // and so none runs through a cell.
            bool ina = a.contains(x0, y0), inb = b.contains(x0, y0);
            bool keep = false;
            switch (op) {
            case CombineOp::And:
                keep = ina && inb;
                break;
            case CombineOp::Or:
                keep = ina || inb;
                break;
            case CombineOp::Xor:
                keep = ina != inb;
                break;
            case CombineOp::Diff:
                keep = ina && !inb;
                break;
            }
            if (!keep) continue;
            if (!band.empty() && band.back().r == x0)
                band.back().r = x1;
            else
                band.push_back({x0, y0, x1, y1});
        }
        // Extend rectangles of the band above when the spans are the same.
        bool same = band.size() == prev_band.size() && !band.empty();
        for (size_t i = 0; same && i < band.size(); ++i)
            same =
                band[i].l == prev_band[i].l && band[i].r == prev_band[i].r && prev_band[i].b == y0;
        if (same) {
            for (auto& r : prev_band)
                r.b = y1;
        } else {
            // Spans differ, so the rectangles above are finished. An empty band also lands here
            // and leaves prev_band empty, which stops rectangles from growing across a gap.
            out.rects.insert(out.rects.end(), prev_band.begin(), prev_band.end());
            prev_band = std::move(band);
        }
    }
    // The last band is still open when the loop ends.
    out.rects.insert(out.rects.end(), prev_band.begin(), prev_band.end());
    return out;
}

Surface::Surface(int w, int h, int bpp) : width(w), height(h), bits_pixel(bpp) {
    // One-bit rows are padded to 16 bits: a width of 17 takes 4 bytes. Any other depth uses 4
    // bytes per pixel.
    stride = bpp == 1 ? ((w + 15) / 16) * 2 : w * 4;
    data.assign(size_t(stride) * size_t(h), 0);
}

uint32_t Surface::get(int x, int y) const {
    // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 with mask 0x20.
    if (mono()) return (row(y)[x >> 3] & (0x80 >> (x & 7))) ? 0xFFFFFF : 0;
    return row32(y)[x];
}

void Surface::set(int x, int y, uint32_t c) {
    if (mono()) {
        uint8_t& b = row(y)[x >> 3];
        uint8_t bit = uint8_t(0x80 >> (x & 7));
        // On a one-bit surface the lowest bit of the colour alone decides, so a colour must be
        // reduced to black or white beforehand; 0xFEFEFE would store black.
        b = (c & 1) ? (b | bit) : (b & ~bit);
    } else {
        row32(y)[x] = c & 0xFFFFFF;
    }
}

void load_row(const Surface& s, int x, int y, int n, uint32_t* out) {
    if (!s.mono()) {
        std::memcpy(out, s.row32(y) + x, size_t(n) * 4);
        return;
    }
    const uint8_t* r = s.row(y);
    for (int i = 0; i < n; ++i) {
        int xx = x + i;
        out[i] = (r[xx >> 3] & (0x80 >> (xx & 7))) ? 0xFFFFFF : 0;
    }
}

void store_row(Surface& s, int x, int y, int n, const uint32_t* in) {
    if (!s.mono()) {
        uint32_t* r = s.row32(y) + x;
        // Inverting operations leave ones in the top byte; the mask keeps them out of the surface.
        for (int i = 0; i < n; ++i)
            r[i] = in[i] & 0xFFFFFF;
        return;
    }
    uint8_t* r = s.row(y);
    int i = 0;
    // Leading bits up to a byte boundary, whole bytes, trailing bits.
    for (; i < n && ((x + i) & 7); ++i) {
        int xx = x + i;
        uint8_t bit = uint8_t(0x80 >> (xx & 7));
        r[xx >> 3] = (in[i] & 1) ? (r[xx >> 3] | bit) : (r[xx >> 3] & ~bit);
    }
    // Here x + i is on a byte boundary, so the byte can be replaced without reading it. For x = 5
    // and n = 14, three leading bits, one whole byte and three trailing bits are written.
    for (; i + 8 <= n; i += 8) {
        uint8_t v = 0;
        for (int k = 0; k < 8; ++k)
            v = uint8_t((v << 1) | (in[i + k] & 1));
        r[(x + i) >> 3] = v;
    }
    for (; i < n; ++i) {
        int xx = x + i;
        uint8_t bit = uint8_t(0x80 >> (xx & 7));
        r[xx >> 3] = (in[i] & 1) ? (r[xx >> 3] | bit) : (r[xx >> 3] & ~bit);
    }
}

namespace {

// Evaluates a ternary operation bitwise: the sum of its minterms.
inline uint32_t rop3_generic(uint32_t d, uint32_t s, uint32_t p, uint8_t rop) {
    uint32_t r = 0;
    for (int m = 0; m < 8; ++m) {
        // Bit m of the code is the result for one combination, with pattern, source and
        // destination as bits 2, 1 and 0 of m. 0xCC has bits 2, 3, 6 and 7, those with the source
        // set, so it yields the source.
        if (!(rop & (1 << m))) continue;
        uint32_t t = ((m & 4) ? p : ~p) & ((m & 2) ? s : ~s) & ((m & 1) ? d : ~d);
        r |= t;
    }
    return r;
}

} // namespace

void rop3_row(uint32_t* d, const uint32_t* s, const uint32_t* p, int n, uint8_t rop) {
    // The direct cases read s or p unchecked, so an operation that uses one needs a valid row;
    // just the default case takes a null row as zeros.
    switch (rop) {
    case 0xCC:
        std::memcpy(d, s, size_t(n) * 4);
        return; // SRCCOPY
    case 0xEE:
        for (int i = 0; i < n; ++i)
            d[i] |= s[i];
        return;
    case 0x88:
        for (int i = 0; i < n; ++i)
            d[i] &= s[i];
        return;
    case 0x66:
        for (int i = 0; i < n; ++i)
            d[i] ^= s[i];
        return;
    case 0x33:
        for (int i = 0; i < n; ++i)
            d[i] = ~s[i];
        return;
    case 0xF0:
        std::memcpy(d, p, size_t(n) * 4);
        return;
    case 0x5A:
        for (int i = 0; i < n; ++i)
            d[i] ^= p[i];
        return;
    case 0x55:
        for (int i = 0; i < n; ++i)
            d[i] = ~d[i];
        return;
    case 0x00:
        std::fill(d, d + n, 0u);
        return;
    case 0xFF:
        std::fill(d, d + n, 0xFFFFFFu);
        return;
    case 0xAA:
        return;
    default:
        for (int i = 0; i < n; ++i)
            d[i] = rop3_generic(d[i], s ? s[i] : 0, p ? p[i] : 0, rop);
    }
}

void rop2_row(uint32_t* d, uint32_t pen, int n, int rop2) {
    // Codes run from 1 to 16, and the code less one is a truth table over pen and destination.
    // R2_MASKPEN is 9, so f is 8 and the last term alone, pen and destination, remains.
    int f = (rop2 - 1) & 15;
    switch (rop2) {
    case R2_COPYPEN:
        std::fill(d, d + n, pen);
        return;
    case R2_NOP:
        return;
    case R2_XORPEN:
        for (int i = 0; i < n; ++i)
            d[i] ^= pen;
        return;
    case R2_NOT:
        for (int i = 0; i < n; ++i)
            d[i] = ~d[i];
        return;
    default:
        for (int i = 0; i < n; ++i) {
            uint32_t r = 0, dv = d[i];
            if (f & 1) r |= ~pen & ~dv;
            if (f & 2) r |= ~pen & dv;
            if (f & 4) r |= pen & ~dv;
            if (f & 8) r |= pen & dv;
            d[i] = r;
        }
    }
}

void pat_fill(Surface& s, const Rect& r, const Pattern& p, uint8_t rop3) {
    int n = r.r - r.l;
    if (n <= 0) return;
    // Solid fills and the constant operations write rows directly.
    bool constant = rop3 == 0x00 || rop3 == 0xFF || (rop3 == 0xF0 && p.solid);
    // A one-bit surface goes the long way, since its pixels are packed and can't be filled as
    // words.
    if (constant && !s.mono()) {
        uint32_t v = rop3 == 0x00 ? 0 : rop3 == 0xFF ? 0xFFFFFF : (p.px[0] & 0xFFFFFF);
        for (int y = r.t; y < r.b; ++y)
            std::fill(s.row32(y) + r.l, s.row32(y) + r.r, v);
        return;
    }
    std::vector<uint32_t> dbuf(static_cast<size_t>(n)), pbuf(static_cast<size_t>(n)), keep;
    // Compares the half of the truth table with destination 1 against the half with 0; if equal,
    // the destination has no effect and needn't be loaded. For 0xF0 both give 0x50; for 0x5A they
    // give 0x05 and 0x50.
    bool uses_dest = ((rop3 >> 1) & 0x55) != (rop3 & 0x55);
    bool masked = !p.solid && !p.none;
    for (int y = r.t; y < r.b; ++y) {
        for (int i = 0; i < n; ++i)
            pbuf[size_t(i)] = p.at(r.l + i, y);
        bool any_transparent = false;
        if (masked)
            for (int i = 0; i < n && !any_transparent; ++i)
                any_transparent = !p.op_at(r.l + i, y);
        if (uses_dest || any_transparent) load_row(s, r.l, y, n, dbuf.data());
        // The operation runs over the full row, so the old pixels are saved here and put back
        // below where the pattern is transparent.
        if (any_transparent) keep = dbuf;
        rop3_row(dbuf.data(), nullptr, pbuf.data(), n, rop3);
        if (any_transparent)
            for (int i = 0; i < n; ++i)
                if (!p.op_at(r.l + i, y)) dbuf[size_t(i)] = keep[size_t(i)];
        store_row(s, r.l, y, n, dbuf.data());
    }
}

void fill_span(Surface& s, const std::vector<Rect>& clips, int y, int x0, int x1, const Pattern& p,
               int rop2) {
    if (p.none || x1 <= x0) return;
    // Each clip is drawn on its own, so clips must not overlap or an inverting operation would
    // cancel itself there. Regions from combine meet this.
    for (const Rect& c : clips) {
        if (y < c.t || y >= c.b) continue;
        int a = std::max(x0, c.l), b = std::min(x1, c.r);
        if (a >= b) continue;
        int n = b - a;
        std::vector<uint32_t> d(static_cast<size_t>(n));
        load_row(s, a, y, n, d.data());
        for (int i = 0; i < n; ++i) {
            if (!p.op_at(a + i, y)) continue;
            rop2_row(&d[size_t(i)], p.at(a + i, y), 1, rop2);
        }
        store_row(s, a, y, n, d.data());
    }
}

void pen_span(Surface& s, const std::vector<Rect>& clips, int y, int x0, int x1, uint32_t color,
              int rop2) {
    if (x1 <= x0) return;
    for (const Rect& c : clips) {
        if (y < c.t || y >= c.b) continue;
        int a = std::max(x0, c.l), b = std::min(x1, c.r);
        if (a >= b) continue;
        int n = b - a;
        uint32_t buf[256];
        // Works through a fixed buffer instead of allocating: a span of 600 pixels goes as 256,
        // 256 and 88.
        for (int off = 0; off < n; off += 256) {
            int m = std::min(256, n - off);
            load_row(s, a + off, y, m, buf);
            rop2_row(buf, color, m, rop2);
            store_row(s, a + off, y, m, buf);
        }
    }
}

} // namespace kestro::gdi
