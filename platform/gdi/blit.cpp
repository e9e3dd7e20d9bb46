// Bitmaps, DIBs and the block transfers (BitBlt, PatBlt, StretchBlt and the DIB variants).
#include "gdi_private.h"

#include <algorithm>
#include <cstring>
#include <optional>

using namespace kestro::gdi;
using kestro::handles::Kind;
namespace handles = kestro::handles;

namespace {

// Bitmaps up to 16 M pixels (a 400 dpi A4 page is 15.5 M), sides in 16-bit coordinates.
constexpr long kMaxPixels = 16L * 1024 * 1024;
// Longest side that CreateBitmap and parse_dib accept. The pixel limit is checked apart from it,
// because two sides within this limit can still multiply to far more than kMaxPixels.
constexpr int kMaxSide = 32767;

// The rop3 code sits in bits 16 to 23, so SRCCOPY (0x00CC0020) gives 0xCC. That byte is a truth
// table: bit number pattern*4 + source*2 + destination holds the result for that combination of
// input bits.
inline uint8_t rop_index(DWORD rop) {
    return uint8_t((rop >> 16) & 0xFF);
}
// The source matters when the table entries with source bit 1 (bits 2, 3, 6, 7) differ from those
// with source bit 0 (bits 0, 1, 4, 5). For 0xCC this compares 0x33 with 0x00, so the source is
// used; for PATCOPY, 0xF0, both sides are 0x30, so it is not.
inline bool rop_uses_src(uint8_t r) {
    return ((r >> 2) & 0x33) != (r & 0x33);
}
// The high nibble holds the results for pattern bit 1 and the low nibble those for pattern bit 0.
// 0xF0 compares 0xF with 0x0 and needs the brush; 0xCC compares 0xC with 0xC and does not.
inline bool rop_uses_pat(uint8_t r) {
    return ((r >> 4) & 0x0F) != (r & 0x0F);
}

// ---- fixed palettes of the 4- and 8-bit device-dependent formats ----

const std::array<uint32_t, 16>& vga16() {
    // The position in this table is the nibble value stored in 4-bit rows. GetBitmapBits,
    // SetBitmapBits and GetDIBits share it, so reordering entries changes the meaning of stored
    // pixel data.
    static const std::array<uint32_t, 16> p = {
        RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
        RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
        RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
        RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
    return p;
}

// 8-bit: 3 bits red, 3 green, 2 blue.
uint32_t rgb332(int i) {
    // Each field is stretched to the full 0..255 range: 0x6D has r = 3, g = 3, b = 1 and becomes
    // (109, 109, 85). Packing keeps the top 3, 3 and 2 bits, and 109 >> 5 = 3 and 85 >> 6 = 1 give
    // the same index back, so 8-bit data survives a round trip.
    int r = (i >> 5) & 7, g = (i >> 2) & 7, b = i & 3;
    return RGB(BYTE(r * 255 / 7), BYTE(g * 255 / 7), BYTE(b * 255 / 3));
}

// Finds the closest entry by squared distance over the three channels. On a tie the lower index
// wins, since a later entry must be strictly closer, and an exact match ends the search. A bestd
// of -1 means nothing has been compared yet.
template <class Table> int nearest(const Table& t, int n, uint32_t c) {
    int best = 0;
    long bestd = -1;
    for (int i = 0; i < n; ++i) {
        uint32_t e = t[size_t(i)];
        long dr = long(e & 0xFF) - long(c & 0xFF),
             dg = long((e >> 8) & 0xFF) - long((c >> 8) & 0xFF),
             db = long((e >> 16) & 0xFF) - long((c >> 16) & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (bestd < 0 || d < bestd) {
            bestd = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

// Device-dependent rows are padded to 16-bit words, unlike DIB rows, which are padded to 32 bits.
// A monochrome row of 17 pixels takes (17 + 15) / 16 = 2 words, or 4 bytes.
int ddb_row_bytes(const Surface& s) {
    return ((s.width * s.bits_pixel + 15) / 16) * 2;
}

// ---- source preparation ----

struct Src {
    // May be null, in which case transfer runs without a source.
    const Surface* s = nullptr;
    uint32_t bk = 0xFFFFFF; // the source DC's background colour (colour -> mono)
};

// The destination side of a transfer, filled by make_dst. The clip rectangles are in surface
// coordinates, and the DC must have a surface by the time transfer gets it.
struct Dst {
    Dc* dc = nullptr;
    std::vector<Rect> clips;
    uint32_t text = 0, bk = 0xFFFFFF; // mono -> colour
};

// Converts raw source pixels (as the source holds them) into the destination's format.
void convert(uint32_t* v, int n, bool src_mono, const Src& src, const Surface& d, const Dst& dst) {
    // Bit 0 alone decides, so a mono pixel may arrive as 1 or as 0xFFFFFF. Set pixels take the
    // destination's background colour and clear ones its text colour.
    if (src_mono && !d.mono()) {
        for (int i = 0; i < n; ++i)
            v[i] = (v[i] & 1) ? dst.bk : dst.text;
    } else if (!src_mono && d.mono()) {
        // Only an exact match with the source background turns white; every other colour turns
        // black. The top byte is masked off so that it cannot spoil the comparison.
        for (int i = 0; i < n; ++i)
            v[i] = ((v[i] & 0xFFFFFF) == src.bk) ? 0xFFFFFF : 0;
    }
}

// Combines source rows [y0, y1) over columns [x0, x0 + n) into out: AND, OR or the first row.
void combined_row(const Surface& s, int y0, int y1, int x0, int n, int mode, uint32_t* out,
                  std::vector<uint8_t>& tmp) {
    // After clamping the range holds at least one row, even when the request lies wholly outside
    // the surface; the nearest edge row is then used. This needs a surface height of at least 1.
    y0 = std::clamp(y0, 0, s.height - 1);
    y1 = std::clamp(y1, y0 + 1, s.height);
    bool combine_rows = (mode == BLACKONWHITE || mode == WHITEONBLACK) && y1 - y0 > 1;
    if (!combine_rows) {
        load_row(s, x0, y0, n, out);
        return;
    }
    if (s.mono()) {
        // Whole packed rows are combined byte by byte first and unpacked once afterwards, which
        // avoids expanding every source row to 32-bit pixels.
        tmp.assign(s.row(y0), s.row(y0) + s.stride);
        for (int y = y0 + 1; y < y1; ++y) {
            const uint8_t* r = s.row(y);
            if (mode == BLACKONWHITE)
                for (int i = 0; i < s.stride; ++i)
                    tmp[size_t(i)] &= r[i];
            else
                for (int i = 0; i < s.stride; ++i)
                    tmp[size_t(i)] |= r[i];
        }
        // Pixels are packed with the leftmost in the high bit, so x = 10 is tested in byte 1 with
        // mask 0x20. There is no bounds check here: x0 to x0 + n must lie inside the row.
        for (int i = 0; i < n; ++i) {
            int x = x0 + i;
            out[i] = (tmp[size_t(x >> 3)] & (0x80 >> (x & 7))) ? 0xFFFFFF : 0;
        }
        return;
    }
    load_row(s, x0, y0, n, out);
    for (int y = y0 + 1; y < y1; ++y) {
        // This reads the row directly, so the caller must keep the column span inside the surface.
        // transfer does so by testing the span or by using its clamped column ranges.
        const uint32_t* r = s.row32(y) + x0;
        if (mode == BLACKONWHITE)
            for (int i = 0; i < n; ++i)
                out[i] &= r[i];
        else
            for (int i = 0; i < n; ++i)
                out[i] |= r[i];
    }
}

// Rows [y0, y1) of a monochrome surface ANDed or ORed by the stretch mode (or the first row).
const uint8_t* mono_rows(const Surface& s, int y0, int y1, int mode, std::vector<uint8_t>& tmp) {
    // Clamps as combined_row does, so at least one row is left to return.
    y0 = std::clamp(y0, 0, s.height - 1);
    y1 = std::clamp(y1, y0 + 1, s.height);
    // The result may point into the surface itself or into tmp, so it is valid only until either
    // one changes. The caller must treat it as read-only and use it before asking for the next
    // row.
    if ((mode != BLACKONWHITE && mode != WHITEONBLACK) || y1 - y0 == 1) return s.row(y0);
    tmp.assign(s.row(y0), s.row(y0) + s.stride);
    for (int y = y0 + 1; y < y1; ++y) {
        const uint8_t* r = s.row(y);
        if (mode == BLACKONWHITE)
            for (int i = 0; i < s.stride; ++i)
                tmp[size_t(i)] &= r[i];
        else
            for (int i = 0; i < s.stride; ++i)
                tmp[size_t(i)] |= r[i];
    }
    return tmp.data();
}

// The core transfer: dest rectangle (surface coords, may be mirrored by negative sizes) from a
// source rectangle with any scale, through rop3 and the DC's brush.
// A printed page keeps what a transfer did: a fill, the pixels it left, or (when the result
// depends on what was there) the page as its raster.
void record_transfer(Dc& dc, const std::vector<Rect>& clips, const Rect& r, uint8_t rop,
                     bool use_dst, bool use_src, const Pattern& pat) {
    if (use_dst) {
        record_raster_only(dc);
        return;
    }
    // With neither source nor destination in play the rop can only be 0x00, 0xFF, 0xF0 or 0x0F.
    // The first two are a flat colour whatever the brush; the other two are flat only with a solid
    // brush.
    const bool solid = rop == 0x00 || rop == 0xFF || (!use_src && !pat.none && pat.solid);
    if (!use_src && solid) {
        uint32_t c = rop == 0x00 ? 0 : rop == 0xFF ? 0xFFFFFF : pat.px[0];
        // 0x0F is the inverted pattern, so a brush of 0x0000FF is recorded as 0xFFFF00.
        if (rop == 0x0F) c = ~c & 0xFFFFFF;
        record_fill(dc, clips, r, c);
        return;
    }
    record_snapshot(dc, clips, r);
}

// Works in surface coordinates. It first makes all sizes positive and remembers the mirroring,
// then works out the source columns behind each destination column. For each clip rectangle and
// row it builds a source, a pattern and a destination row as the rop requires, merges them with
// rop3_row and stores the result.
void transfer(Dst& dst, int dx, int dy, int dw, int dh, const Src* src, int sx, int sy, int sw,
              int sh, uint8_t rop) {
    Surface& d = *dst.dc->surface;
    bool use_src = src && src->s && rop_uses_src(rop);
    bool use_pat = rop_uses_pat(rop);
    Pattern pat;
    if (use_pat) pat = realize_brush(*dst.dc, dst.dc->st.brush);
    // Compares the table entries for destination bit 1 with those for bit 0. SRCAND, 0x88, gives
    // 0x44 against 0x00 and must read the destination; SRCCOPY, 0xCC, gives 0x44 twice and need
    // not.
    bool use_dst = ((rop >> 1) & 0x55) != (rop & 0x55);
    // Normalize: mirrored when dest and source directions differ.
    bool mirror_x = false, mirror_y = false;
    // The origin moves to the low edge: dx = 100, dw = -20 becomes dx = 80, dw = 20. The flags are
    // toggled, not set, so a negative destination size and a negative source size cancel out.
    if (dw < 0) {
        dx += dw;
        dw = -dw;
        mirror_x = !mirror_x;
    }
    if (dh < 0) {
        dy += dh;
        dh = -dh;
        mirror_y = !mirror_y;
    }
    if (sw < 0) {
        sx += sw;
        sw = -sw;
        mirror_x = !mirror_x;
    }
    if (sh < 0) {
        sy += sh;
        sh = -sh;
        mirror_y = !mirror_y;
    }
    // The scaling below divides by dw and dh, so empty destinations must leave here.
    if (dw == 0 || dh == 0) return;
    // Tested only when a source is used, because PatBlt passes zero source sizes.
    if (use_src && (sw == 0 || sh == 0)) return;
    Rect full{dx, dy, dx + dw, dy + dh};

    // A source overlapping the destination surface is copied first.
    std::optional<Surface> copy;
    const Surface* s = use_src ? src->s : nullptr;
    // The test is for the same surface, not for touching rectangles. Without the copy, rows
    // already stored would be read again as source by later rows.
    if (use_src && s == &d) {
        // Only the source rectangle is copied; coordinates move with it.
        Rect sr = intersect({sx, sy, sx + sw, sy + sh}, {0, 0, s->width, s->height});
        if (sr.empty()) return;
        copy.emplace(sr.r - sr.l, sr.b - sr.t, s->bits_pixel);
        std::vector<uint32_t> row(static_cast<size_t>(sr.r - sr.l));
        for (int y = sr.t; y < sr.b; ++y) {
            load_row(*s, sr.l, y, sr.r - sr.l, row.data());
            store_row(*copy, 0, y - sr.t, sr.r - sr.l, row.data());
        }
        // Keeps the coordinates pointing at the same pixels in the smaller copy. If sx is -5, the
        // copy starts at column 0 and sx stays -5, so the part outside is still outside.
        sx -= sr.l;
        sy -= sr.t;
        s = &*copy;
    }
    int mode = dst.dc->st.stretch;
    // No averaging is done: HALFTONE takes the first pixel of each source range, as COLORONCOLOR
    // does.
    if (mode == HALFTONE) mode = COLORONCOLOR;
    // Source column range for each dest column.
    std::vector<int> c0, c1;
    if (use_src) {
        c0.resize(size_t(dw));
        c1.resize(size_t(dw));
        for (int j = 0; j < dw; ++j) {
            int jj = mirror_x ? dw - 1 - j : j;
            // Destination column jj covers the source columns from jj*sw/dw up to (jj+1)*sw/dw.
            // Shrinking 10 columns to 4 gives 0-2, 2-5, 5-7 and 7-10, end excluded, with no gap or
            // overlap. When enlarging, a range can come out empty and is widened to one column.
            // The products are computed as long.
            long a = long(jj) * sw / dw, b = long(jj + 1) * sw / dw;
            if (b <= a) b = a + 1;
            // Columns outside the source surface repeat its edge column. Since c0 is at most width
            // - 1, c1 can always be one more, so every range holds a valid pixel.
            c0[size_t(j)] = std::clamp(int(a) + sx, 0, s->width - 1);
            c1[size_t(j)] = std::clamp(int(b) + sx, c0[size_t(j)] + 1, s->width);
        }
    }
    // Columns then map one to one, so a row can be loaded in a single piece without the column
    // ranges.
    bool same_width = use_src && sw == dw && !mirror_x;
    // Monochrome sources whose columns span at most 9 bits are read 16 bits at a time.
    bool fast_mono = use_src && s->mono() && !same_width;
    // Nine is the limit because a range may start at bit 7 of its first byte, and 7 + 9 = 16 bits
    // is just what two bytes hold. One wider column sends the whole transfer down the general
    // path.
    for (size_t j = 0; fast_mono && j < c0.size(); ++j)
        fast_mono = c1[j] - c0[j] <= 9;
    std::vector<uint32_t> dbuf, sbuf, pbuf, raw;
    std::vector<uint8_t> tmp;
    for (const Rect& clip : dst.clips) {
        Rect r = intersect(full, clip);
        if (r.empty()) continue;
        int n = r.r - r.l;
        dbuf.resize(size_t(n));
        sbuf.resize(size_t(n));
        pbuf.resize(size_t(n));
        for (int y = r.t; y < r.b; ++y) {
            if (use_src) {
                int i = y - dy;
                int ii = mirror_y ? dh - 1 - i : i;
                // Rows are scaled like columns, but y0 and y1 are left unclamped because
                // combined_row and mono_rows do that themselves.
                long a = long(ii) * sh / dh, b = long(ii + 1) * sh / dh;
                if (b <= a) b = a + 1;
                int y0 = int(a) + sy, y1 = int(b) + sy;
                // The direct path is taken only if this clip's span lies inside the source.
                // Otherwise the general path below runs, whose column ranges are already clamped.
                if (same_width && sx + (r.l - dx) >= 0 && sx + (r.r - dx) <= s->width) {
                    combined_row(*s, y0, y1, sx + (r.l - dx), n, mode, sbuf.data(), tmp);
                } else if (fast_mono) {
                    const uint8_t* bits = mono_rows(*s, y0, y1, mode, tmp);
                    int stride = s->stride;
                    for (int k = 0; k < n; ++k) {
                        int j = r.l - dx + k;
                        int a0 = c0[size_t(j)], len = c1[size_t(j)] - a0;
                        int byte = a0 >> 3;
                        // Two bytes form a window that is shifted until the wanted range starts at
                        // bit 15. For a0 = 13 and len = 3, bytes 1 and 2 are loaded, shifted left
                        // by 5 and tested with mask 0xE000.
                        unsigned w = unsigned(bits[byte]) << 8;
                        // The last byte of a row has no neighbour to read. The zeros that take its
                        // place are not tested, because the ranges end at the surface width.
                        if (byte + 1 < stride) w |= bits[byte + 1];
                        w = (w << (a0 & 7)) & 0xFFFF;
                        unsigned mask = (0xFFFFu << (16 - len)) & 0xFFFF;
                        // BLACKONWHITE is an AND, so one black pixel makes the result black.
                        // WHITEONBLACK is an OR, so one white pixel makes it white. Other modes
                        // look at the first pixel alone.
                        bool white = mode == BLACKONWHITE   ? (w & mask) == mask
                                     : mode == WHITEONBLACK ? (w & mask) != 0
                                                            : (w & 0x8000) != 0;
                        sbuf[size_t(k)] = white ? 0xFFFFFF : 0;
                    }
                } else {
                    // Whole source span, then pick or combine columns.
                    int span0 = c0[size_t(mirror_x ? r.r - 1 - dx : r.l - dx)];
                    int span1 = c1[size_t(mirror_x ? r.l - dx : r.r - 1 - dx)];
                    int sn = span1 - span0;
                    raw.resize(size_t(sn));
                    combined_row(*s, y0, y1, span0, sn, mode, raw.data(), tmp);
                    for (int k = 0; k < n; ++k) {
                        int j = r.l - dx + k;
                        int a0 = c0[size_t(j)] - span0, a1 = c1[size_t(j)] - span0;
                        uint32_t v = raw[size_t(a0)];
                        if (mode == BLACKONWHITE)
                            for (int q = a0 + 1; q < a1; ++q)
                                v &= raw[size_t(q)];
                        else if (mode == WHITEONBLACK)
                            for (int q = a0 + 1; q < a1; ++q)
                                v |= raw[size_t(q)];
                        sbuf[size_t(k)] = v;
                    }
                }
                // Conversion comes after the stretch modes have combined pixels, so AND and OR
                // work on the source's own values and not on the text and background colours.
                convert(sbuf.data(), n, s->mono(), *src, d, dst);
            }
            // The pattern is looked up by surface position, not by offset in the rectangle, so it
            // continues unbroken across clip rectangles and neighbouring fills.
            if (use_pat)
                for (int k = 0; k < n; ++k)
                    pbuf[size_t(k)] = pat.none ? 0 : pat.at(r.l + k, y);
            // When skipped, dbuf still holds values from an earlier row. That does no harm, as the
            // rop's result does not depend on them.
            if (use_dst) load_row(d, r.l, y, n, dbuf.data());
            if (use_pat && !pat.none && !pat.solid) {
                // A transparent hatch keeps the destination where its background would be.
                std::vector<uint32_t> keep = dbuf;
                // The old pixels are needed here even if the rop ignores them, because the
                // positions where op_at is false are put back after the rop has overwritten dbuf.
                if (!use_dst) load_row(d, r.l, y, n, keep.data());
                rop3_row(dbuf.data(), sbuf.data(), pbuf.data(), n, rop);
                for (int k = 0; k < n; ++k)
                    if (!pat.op_at(r.l + k, y)) dbuf[size_t(k)] = keep[size_t(k)];
            } else {
                rop3_row(dbuf.data(), sbuf.data(), pbuf.data(), n, rop);
            }
            store_row(d, r.l, y, n, dbuf.data());
        }
    }
    // Must come after the rows are stored, since a snapshot records the pixels that the transfer
    // left. The rectangle goes in unclipped, with the clip list beside it.
    if (page_record(*dst.dc)) record_transfer(*dst.dc, dst.clips, full, rop, use_dst, use_src, pat);
}

Dst make_dst(Dc* dc) {
    Dst d;
    d.dc = dc;
    d.clips = clip_rects(*dc);
    d.text = to_device(*dc, dc->st.text);
    d.bk = to_device(*dc, dc->st.bk);
    // A colour surface takes plain RGB values here, because convert writes them straight into
    // pixel rows.
    if (dc->surface && !dc->surface->mono()) {
        d.text = colorref_rgb(*dc, dc->st.text);
        d.bk = colorref_rgb(*dc, dc->st.bk);
    }
    return d;
}

// Logical rectangle of a DC to surface coordinates (sizes keep their sign).
void to_surface(const Dc& dc, int x, int y, int w, int h, int& sx, int& sy, int& sw, int& sh) {
    sx = lp_to_dp_x(dc.st, x) + dc.orgx;
    sy = lp_to_dp_y(dc.st, y) + dc.orgy;
    // The size is the difference of two mapped edges, not a mapped width. Adjoining logical
    // rectangles therefore share the same device edge whatever the rounding. An axis that runs the
    // other way yields a negative size, which transfer treats as mirroring.
    sw = lp_to_dp_x(dc.st, x + w) + dc.orgx - sx;
    sh = lp_to_dp_y(dc.st, y + h) + dc.orgy - sy;
}

// ---- DIB decoding ----

struct DibInfo {
    int width = 0, height = 0; // height > 0
    bool bottom_up = true;
    int bpp = 0;
    int stride = 0;
    std::vector<uint32_t> table; // COLORREF values
};

// Checks the header and builds the colour table; anything unsupported gives nullopt. The DC serves
// only to look up palette indices and may be null, in which case DIB_PAL_COLORS entries come out
// black.
std::optional<DibInfo> parse_dib(const Dc* dc, const BITMAPINFO* info, UINT usage) {
    if (!info) return std::nullopt;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Headers from 40 bytes up to the largest known kind (124).
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 124 || h.biWidth <= 0 ||
        h.biHeight == 0 || h.biWidth > kMaxSide || h.biHeight > kMaxSide ||
        h.biHeight < -kMaxSide || h.biPlanes != 1 || h.biCompression != BI_RGB)
        return std::nullopt;
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 16 &&
        h.biBitCount != 24 && h.biBitCount != 32)
        return std::nullopt;
    DibInfo d;
    d.width = h.biWidth;
    // The sign only gives the row order. Negating is safe because the height was limited to
    // -kMaxSide above.
    d.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    d.bottom_up = h.biHeight > 0;
    if (long(d.width) * d.height > kMaxPixels) return std::nullopt;
    d.bpp = h.biBitCount;
    // DIB rows are padded to 32 bits: 10 pixels at 24 bits are 240 bits, which round up to 8
    // double words, or 32 bytes.
    d.stride = ((d.width * d.bpp + 31) / 32) * 4;
    if (d.bpp <= 8) {
        // Zero means a full table. Larger counts are cut to what the depth can address, so 8-bit
        // data reads at most 256 entries.
        int n = h.biClrUsed ? int(std::min<DWORD>(h.biClrUsed, 1u << d.bpp)) : 1 << d.bpp;
        // The table follows the header at its stated size, so longer header kinds are stepped
        // over.
        const uint8_t* t = reinterpret_cast<const uint8_t*>(info) + h.biSize;
        Palette* pal = dc ? get_palette(dc->st.palette) : nullptr;
        for (int i = 0; i < n; ++i) {
            if (usage == DIB_PAL_COLORS) {
                WORD idx;
                // With DIB_PAL_COLORS the table holds 16-bit indices into the DC's palette. They
                // are copied out bytewise, so t needs no alignment, and an index past the
                // palette's end gives black.
                std::memcpy(&idx, t + 2 * i, 2);
                uint32_t c = 0;
                if (pal && idx < pal->entries.size())
                    c = RGB(pal->entries[idx].peRed, pal->entries[idx].peGreen,
                            pal->entries[idx].peBlue);
                d.table.push_back(c);
            } else {
                d.table.push_back(RGB(t[4 * i + 2], t[4 * i + 1], t[4 * i]));
            }
        }
        // Padding with black makes every possible index valid, so dib_pixel can index the table
        // without a check.
        d.table.resize(size_t(1) << d.bpp, 0);
    }
    return d;
}

// Returns a pixel as a COLORREF. The caller keeps x inside the DIB's width. Leftmost pixels sit in
// the high bits: in 1-bit data x = 3 is shifted down by 4, and in 4-bit data an even x uses the
// high nibble.
uint32_t dib_pixel(const DibInfo& d, const uint8_t* row, int x) {
    switch (d.bpp) {
    case 1:
        return d.table[(row[x >> 3] >> (7 - (x & 7))) & 1];
    case 4:
        return d.table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
    case 8:
        return d.table[row[x]];
    case 16: {
        // Low byte first, five bits per channel with red on top; the highest bit is ignored. A
        // channel of 16 becomes 16 * 255 / 31 = 131 and 31 becomes 255.
        unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        return RGB(BYTE(((v >> 10) & 31) * 255 / 31), BYTE(((v >> 5) & 31) * 255 / 31),
                   BYTE((v & 31) * 255 / 31));
    }
    case 24:
        return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default:
        return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    }
}

// Writes DIB lines into the bitmap without scaling. start is the DIB line that the first row of
// bits holds, counted in storage order. False means unusable input; a true return can still leave
// done at 0 if start lies past the last line.
bool decode_into_bitmap(Dc* dc, Bitmap* bm, UINT start, UINT lines, const void* bits,
                        const BITMAPINFO* info, UINT usage, int& done) {
    auto d = parse_dib(dc, info, usage);
    if (!d || !bits) return false;
    Surface& s = bm->surface;
    const uint8_t* b = static_cast<const uint8_t*>(bits);
    int w = std::min(s.width, d->width);
    done = 0;
    for (UINT i = 0; i < lines; ++i) {
        int dib_line = int(start + i);
        if (dib_line >= d->height) break;
        // Counted before the row test below, so lines that miss the bitmap still count as
        // processed.
        ++done;
        int y = d->bottom_up ? s.height - 1 - dib_line : dib_line;
        if (y < 0 || y >= s.height) continue;
        const uint8_t* row = b + size_t(i) * size_t(d->stride);
        for (int x = 0; x < w; ++x) {
            uint32_t c = dib_pixel(*d, row, x);
            s.set(x, y, s.mono() ? (is_white_ish(c) ? 0xFFFFFF : 0) : c);
        }
    }
    return true;
}

} // namespace

namespace kestro::gdi {

// Draws the whole surface at a logical position. Its width and height count as logical units, so
// the DC's mapping scales it. Without a valid DC and surface it does nothing.
void blit_surface(HDC hdc, int x, int y, const Surface& src, DWORD rop) {
    Dc* dc = get_dc(hdc);
    if (!dc || !dc->surface) return;
    Dst dst = make_dst(dc);
    Src s{&src, 0xFFFFFF};
    int dx, dy, dw, dh;
    to_surface(*dc, x, y, src.width, src.height, dx, dy, dw, dh);
    transfer(dst, dx, dy, dw, dh, &s, 0, 0, src.width, src.height, rop_index(rop));
}

namespace {
// A static inside a function is built on first use, so the source can be set from other static
// initialisers. It stays empty until set_icon_source is called, and DrawIcon fails until then.
std::function<bool(HICON, IconImage&)>& icon_source() {
    static std::function<bool(HICON, IconImage&)> fn;
    return fn;
}
} // namespace

void set_icon_source(std::function<bool(HICON, IconImage&)> source) {
    icon_source() = std::move(source);
}

} // namespace kestro::gdi

EXPORT BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    Dc* dc = get_dc(hdc);
    IconImage img;
    if (!dc || !icon_source() || !icon_source()(icon, img)) return FALSE;
    // The mask's 0 bits keep black, 1 bits white, whatever the DC's colours.
    COLORREF text = dc->st.text, bk = dc->st.bk;
    // blit_surface reads these colours from the DC through make_dst, so they must be in place
    // before both calls and restored after them.
    dc->st.text = 0;
    dc->st.bk = 0xFFFFFF;
    // The order matters: AND with the mask keeps the background where the mask is white and
    // blackens the rest, then XOR puts the image into the blackened area. A part with zero width
    // is skipped.
    if (img.mask.width) blit_surface(hdc, x, y, img.mask, SRCAND);
    if (img.image.width) blit_surface(hdc, x, y, img.image, SRCINVERT);
    dc->st.text = text;
    dc->st.bk = bk;
    return TRUE;
}

// ---- bitmaps ----

EXPORT HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_pixel, const void* bits) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || planes == 0 ||
        long(width) * height > kMaxPixels)
        return 0;
    // Planes and depth are folded into one packed format, so 4 planes of 1 bit become a 4-bit
    // bitmap. Everything above 8 bits is kept as 24.
    UINT total = planes * bits_pixel;
    int bpp = total == 1 ? 1 : total <= 4 ? 4 : total <= 8 ? 8 : 24;
    auto b = std::make_unique<Bitmap>();
    b->surface = Surface(width, height, bpp);
    if (bpp != 1) std::fill(b->surface.data.begin(), b->surface.data.end(), 0);
    HBITMAP h = handles::alloc(Kind::Bitmap, b.get());
    if (!h) return 0;
    // Ownership passes to the handle table only once a handle exists; if alloc fails, the
    // unique_ptr still frees the bitmap.
    b.release();
    if (bits) SetBitmapBits(h, DWORD(ddb_row_bytes(get_bitmap(h)->surface)) * DWORD(height), bits);
    return h;
}

EXPORT HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
    if (!bm) return 0;
    return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

EXPORT HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    int bpp = dc->dev.bits_pixel;
    // A memory DC follows the bitmap selected into it, so a DC holding a monochrome bitmap yields
    // a monochrome one.
    if (dc->kind == DcKind::Memory && dc->surface) bpp = dc->surface->bits_pixel;
    // Zero or negative sizes become 1 instead of failing as they would in CreateBitmap.
    HBITMAP h = CreateBitmap(std::max(1, width), std::max(1, height), 1, UINT(bpp), nullptr);
    return h;
}

EXPORT HBITMAP CreateDiscardableBitmap(HDC hdc, int width, int height) {
    return CreateCompatibleBitmap(hdc, width, height);
}

EXPORT LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits) {
    Bitmap* bm = get_bitmap(bitmap);
    if (!bm || !bits || count <= 0) return 0;
    const Surface& s = bm->surface;
    int rb = ddb_row_bytes(s);
    uint8_t* out = static_cast<uint8_t*>(bits);
    // The byte count may end in the middle of a row. With 10-byte rows and a count of 25, two full
    // rows and 5 bytes of the third are copied.
    LONG total = std::min<LONG>(count, LONG(rb) * s.height);
    std::vector<uint8_t> row(static_cast<size_t>(rb));
    for (int y = 0; y * LONG(rb) < total; ++y) {
        // The 4-bit case ORs nibbles into the row, and padding bytes should come out as zero, so
        // the buffer is cleared each time.
        std::fill(row.begin(), row.end(), 0);
        switch (s.bits_pixel) {
        case 1:
            std::memcpy(row.data(), s.row(y), size_t(rb));
            break;
        case 4:
            for (int x = 0; x < s.width; ++x)
                row[size_t(x / 2)] |=
                    uint8_t(nearest(vga16(), 16, s.get(x, y)) << ((x & 1) ? 0 : 4));
            break;
        case 8: {
            for (int x = 0; x < s.width; ++x) {
                uint32_t c = s.get(x, y);
                // Keeps the top 3, 3 and 2 bits of red, green and blue, the reverse of rgb332.
                row[size_t(x)] = uint8_t(((c & 0xFF) >> 5) << 5 | (((c >> 8) & 0xFF) >> 5) << 2 |
                                         ((c >> 16) & 0xFF) >> 6);
            }
            break;
        }
        default:
            for (int x = 0; x < s.width; ++x) {
                uint32_t c = s.get(x, y);
                row[size_t(3 * x)] = uint8_t(c >> 16);
                row[size_t(3 * x + 1)] = uint8_t(c >> 8);
                row[size_t(3 * x + 2)] = uint8_t(c);
            }
        }
        LONG n = std::min<LONG>(rb, total - y * LONG(rb));
        std::memcpy(out + size_t(y) * size_t(rb), row.data(), size_t(n));
    }
    return total;
}

EXPORT LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits) {
    Bitmap* bm = get_bitmap(bitmap);
    if (!bm || !bits) return 0;
    Surface& s = bm->surface;
    int rb = ddb_row_bytes(s);
    const uint8_t* in = static_cast<const uint8_t*>(bits);
    LONG total = LONG(std::min<DWORD>(count, DWORD(rb) * DWORD(s.height)));
    // Only whole rows are written. With 10-byte rows and 25 bytes, two rows are set and 20 is
    // returned, whereas GetBitmapBits would copy all 25.
    int rows = int(total / rb);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* r = in + size_t(y) * size_t(rb);
        switch (s.bits_pixel) {
        case 1:
            std::memcpy(s.row(y), r, size_t(rb));
            break;
        case 4:
            for (int x = 0; x < s.width; ++x)
                s.set(x, y, vga16()[(r[x / 2] >> ((x & 1) ? 0 : 4)) & 15]);
            break;
        case 8:
            for (int x = 0; x < s.width; ++x)
                s.set(x, y, rgb332(r[x]));
            break;
        default:
            for (int x = 0; x < s.width; ++x)
                s.set(x, y, RGB(r[3 * x + 2], r[3 * x + 1], r[3 * x]));
        }
    }
    return LONG(rows) * rb;
}

EXPORT HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage) {
    if (!header || header->biWidth <= 0 || header->biHeight == 0) return 0;
    int h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    Dc* dc = get_dc(hdc);
    HBITMAP bm;
    if (dc) {
        bm = CreateCompatibleBitmap(hdc, header->biWidth, h);
    } else {
        bm = CreateBitmap(header->biWidth, h, 1, 24, nullptr);
    }
    if (!bm) return 0;
    if (init & CBM_INIT) {
        // A result of 0 covers both bad input and no lines decoded. The new bitmap is then
        // deleted, since the caller gets no handle to free.
        if (!SetDIBits(hdc, bm, 0, UINT(h), bits, info, usage)) {
            DeleteObject(bm);
            return 0;
        }
    }
    return bm;
}

EXPORT int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
                     const BITMAPINFO* info, UINT usage) {
    Bitmap* bm = get_bitmap(bitmap);
    if (!bm) return 0;
    int done = 0;
    if (!decode_into_bitmap(get_dc(hdc), bm, start, lines, bits, info, usage, done)) return 0;
    return done;
}

EXPORT int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
                     UINT usage) {
    Bitmap* bm = get_bitmap(bitmap);
    if (!bm || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    (void)hdc;
    (void)usage;
    const Surface& s = bm->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    // A depth of 0 asks for the bitmap's own depth, which is written back for the caller.
    if (h.biBitCount == 0) h.biBitCount = WORD(s.bits_pixel);
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return 0;
    // The sign must be read before the height is overwritten; it chooses the row order of the
    // output and is kept in the returned header.
    bool top_down = h.biHeight < 0;
    h.biWidth = s.width;
    h.biHeight = top_down ? -s.height : s.height;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    int stride = ((s.width * bpp + 31) / 32) * 4;
    h.biSizeImage = DWORD(stride) * DWORD(s.height);
    // Zero stands for a full colour table, so the caller's structure needs room for 2, 16 or 256
    // entries after the header at 1, 4 or 8 bits.
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    // Colour table.
    std::vector<uint32_t> table;
    if (bpp == 1) table = {0x000000, 0xFFFFFF};
    if (bpp == 4) table.assign(vga16().begin(), vga16().end());
    if (bpp == 8)
        for (int i = 0; i < 256; ++i)
            table.push_back(rgb332(i));
    for (size_t i = 0; i < table.size(); ++i)
        info->bmiColors[i] = {BYTE(table[i] >> 16), BYTE(table[i] >> 8), BYTE(table[i]), 0};
    // Without a buffer this is a query: the header and colour table are already filled in and the
    // height is returned.
    if (!bits) return s.height;
    uint8_t* out = static_cast<uint8_t*>(bits);
    UINT done = 0;
    for (UINT i = 0; i < lines; ++i) {
        int line = int(start + i);
        if (line >= s.height) break;
        int y = top_down ? line : s.height - 1 - line;
        uint8_t* row = out + size_t(i) * size_t(stride);
        // The 1- and 4-bit cases OR their bits in, so the row must start at zero; this also clears
        // the padding.
        std::memset(row, 0, size_t(stride));
        for (int x = 0; x < s.width; ++x) {
            uint32_t c = s.get(x, y);
            switch (bpp) {
            case 1:
                if (s.mono() ? (c & 1) : nearest(table, 2, c))
                    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
                break;
            case 4:
                row[x >> 1] |= uint8_t(nearest(table, 16, c) << ((x & 1) ? 0 : 4));
                break;
            case 8:
                row[x] = uint8_t(((c & 0xFF) >> 5) << 5 | (((c >> 8) & 0xFF) >> 5) << 2 |
                                 ((c >> 16) & 0xFF) >> 6);
                break;
            case 24:
                row[3 * x] = uint8_t(c >> 16);
                row[3 * x + 1] = uint8_t(c >> 8);
                row[3 * x + 2] = uint8_t(c);
                break;
            default:
                row[4 * x] = uint8_t(c >> 16);
                row[4 * x + 1] = uint8_t(c >> 8);
                row[4 * x + 2] = uint8_t(c);
                row[4 * x + 3] = 0;
            }
        }
        ++done;
    }
    return int(done);
}

// ---- transfers ----

EXPORT BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    // A metafile DC stores the call with its logical coordinates and raw rop and draws nothing, so
    // this comes before the lookup of a DC with a surface.
    if (MetaOps* m = meta_ops(hdc)) {
        MetaOp op{MetaOp::Kind::PatBlt};
        op.a = {x, y, width, height};
        op.rop = rop;
        m->push_back(std::move(op));
        return TRUE;
    }
    Dc* dc = get_dc(hdc);
    if (!dc || !dc->surface) return FALSE;
    uint8_t r = rop_index(rop);
    // There is no source here, so a rop that needs one is refused.
    if (rop_uses_src(r)) return FALSE;
    Dst dst = make_dst(dc);
    int dx, dy, dw, dh;
    to_surface(*dc, x, y, width, height, dx, dy, dw, dh);
    transfer(dst, dx, dy, dw, dh, nullptr, 0, 0, 0, 0, r);
    return TRUE;
}

EXPORT BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xsrc, int ysrc,
                       int wsrc, int hsrc, DWORD rop) {
    Dc* dc = get_dc(dest);
    if (!dc || !dc->surface) return FALSE;
    uint8_t r = rop_index(rop);
    // Decided before the source DC is looked up, so src may be null for rops such as PATCOPY.
    if (!rop_uses_src(r)) return PatBlt(dest, x, y, width, height, rop);
    Dc* sdc = get_dc(src);
    if (!sdc || !sdc->surface) return FALSE;
    Dst dst = make_dst(dc);
    Src s{sdc->surface, colorref_rgb(*sdc, sdc->st.bk)};
    int dx, dy, dw, dh, sx, sy, sw, sh;
    to_surface(*dc, x, y, width, height, dx, dy, dw, dh);
    to_surface(*sdc, xsrc, ysrc, wsrc, hsrc, sx, sy, sw, sh);
    transfer(dst, dx, dy, dw, dh, &s, sx, sy, sw, sh, r);
    return TRUE;
}

EXPORT BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xsrc, int ysrc,
                   DWORD rop) {
    Dc* sdc = get_dc(src);
    // Comes before the destination lookup so that PatBlt handles fills itself, including recording
    // them for metafile DCs.
    if (!rop_uses_src(rop_index(rop))) return PatBlt(dest, x, y, width, height, rop);
    Dc* dc = get_dc(dest);
    if (!dc || !sdc) return FALSE;
    // Same size in device pixels when both DCs scale alike; otherwise the source size follows
    // its own mapping.
    int w_dev = lp_to_dp_w(dc->st, width), h_dev = lp_to_dp_h(dc->st, height);
    int sw = lp_to_dp_w(sdc->st, width), sh = lp_to_dp_h(sdc->st, height);
    // If the destination maps 1:1 and the source uses 2 pixels per unit, a width of 100 gives 100
    // against 200 pixels. The call below then asks for 50 source units, which map back to 100
    // pixels, so nothing is scaled.
    if (sw == w_dev && sh == h_dev)
        return StretchBlt(dest, x, y, width, height, src, xsrc, ysrc, width, height, rop);
    return StretchBlt(dest, x, y, width, height, src, xsrc, ysrc,
                      dp_to_lp_x(sdc->st, w_dev) - dp_to_lp_x(sdc->st, 0),
                      dp_to_lp_y(sdc->st, h_dev) - dp_to_lp_y(sdc->st, 0), rop);
}

namespace {

// Decodes the needed rows into a temporary surface and sends it through transfer. Returns the
// number of rows in that surface, or 0 if the input is unusable or the source rectangle misses the
// DIB.
int dib_to_device(HDC hdc, int xdest, int ydest, int wdest, int hdest, int xsrc, int ysrc, int wsrc,
                  int hsrc, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop) {
    Dc* dc = get_dc(hdc);
    if (!dc || !dc->surface || !bits) return 0;
    auto d = parse_dib(dc, info, usage);
    if (!d) return 0;
    // Only the rows of the source rectangle are decoded.
    int top = d->bottom_up ? d->height - (ysrc + hsrc) : ysrc; // top row, top-down
    int top_c = std::clamp(top, 0, d->height);
    int bot_c = std::clamp(top + hsrc, 0, d->height);
    if (bot_c <= top_c || wsrc <= 0) return 0;
    Surface img(d->width, bot_c - top_c, dc->surface->mono() ? 1 : 24);
    const uint8_t* b = static_cast<const uint8_t*>(bits);
    for (int y = top_c; y < bot_c; ++y) {
        int dib_line = d->bottom_up ? d->height - 1 - y : y;
        // bits holds only the lines from start up to start + lines; other rows have no data in it
        // and are passed over.
        if (dib_line < int(start) || dib_line >= int(start + lines)) continue;
        const uint8_t* row = b + size_t(dib_line - int(start)) * size_t(d->stride);
        for (int x = 0; x < d->width; ++x) {
            uint32_t c = dib_pixel(*d, row, x);
            img.set(x, y - top_c, img.mono() ? (is_white_ish(c) ? 1 : 0) : c);
        }
    }
    Dst dst = make_dst(dc);
    Src s{&img, 0xFFFFFF};
    int dx, dy, dw, dh;
    to_surface(*dc, xdest, ydest, wdest, hdest, dx, dy, dw, dh);
    // The decoded image has the destination's format: no colour conversion.
    if (img.mono() != dc->surface->mono()) return 0;
    // img begins at row top_c, so the source y is taken relative to it: 0 normally, and negative
    // when the rectangle starts above the DIB, as with top = -5. Columns outside the DIB are
    // clamped by transfer.
    transfer(dst, dx, dy, dw, dh, &s, xsrc, top - top_c, wsrc, hsrc, rop_index(rop));
    return bot_c - top_c;
}

} // namespace

EXPORT int SetDIBitsToDevice(HDC hdc, int xdest, int ydest, int width, int height, int xsrc,
                             int ysrc, UINT start, UINT lines, const void* bits,
                             const BITMAPINFO* info, UINT usage) {
    int n = dib_to_device(hdc, xdest, ydest, width, height, xsrc, ysrc, width, height, start, lines,
                          bits, info, usage, SRCCOPY);
    // Success reports the lines supplied by the caller, not the rows that the source rectangle
    // covered.
    return n ? int(lines) : 0;
}

EXPORT int StretchDIBits(HDC hdc, int xdest, int ydest, int wdest, int hdest, int xsrc, int ysrc,
                         int wsrc, int hsrc, const void* bits, const BITMAPINFO* info, UINT usage,
                         DWORD rop) {
    if (!info) return 0;
    int h = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    return dib_to_device(hdc, xdest, ydest, wdest, hdest, xsrc, ysrc, wsrc, hsrc, 0, UINT(h), bits,
                         info, usage, rop);
}
