/*
 * Works out how large a page appears in the window and makes the smaller picture, either in black
 * and white or in grey. display_size gives the pixel size for a scale and an anti-aliasing pass;
 * shrink folds source pixels into a bitmap of a given size, with black winning. For grey,
 * grey_levels counts white pixels in small groups, dib_rows packs the counts as 4-bit palette
 * indexes and dib_info builds the header and palette that turn them into greys. grey_levels and
 * dib_info must get the same pair_mode, or the counts map to the wrong shades.
 */
#include "scale.h"

#include "gdi.h"

#include <algorithm>
#include <array>

namespace kestro::viewer {

// Compares pixel by pixel, so differing padding bits behind the last pixel do not count.
bool Mono::same_pixels(const Mono& o) const {
    if (width != o.width || height != o.height) return false;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            if (white(x, y) != o.white(x, y)) return false;
    return true;
}

namespace {

// Full size is half the page's pixels each way, and the percentages count from there: 1728 x 2200
// gives 864 x 1100, and 216 x 275 at Scale25. Any other scale value gets full size.
Size fixed_size(int scale, unsigned w, unsigned h) {
    w /= 2;
    h /= 2;
    switch (scale) {
    case Scale25:
        return {w / 4, h / 4};
    case Scale50:
        return {w / 2, h / 2};
    case Scale75:
        return {w * 3 / 4, h * 3 / 4};
    default:
        return {w, h};
    }
}

// The product is taken in 64 bits so it cannot overflow, and a zero divisor, as from an empty
// page, gives 0.
unsigned muldiv(unsigned a, unsigned b, unsigned c) {
    return c ? unsigned(uint64_t(a) * b / c) : 0;
}

} // namespace

Size display_size(const DisplayQuery& q) {
    // With two passes, only one doubles a normal page's height. For 1728 x 1100, Scale50 goes from
    // 864 x 1100 to 432 x 550, halved both ways; Scale75 goes from 1296 x 824 to 648 x 824, halved
    // across only, which suits the pair mode of grey_levels.
    const bool first = q.pass == AntiAliasPass::First, second = q.pass == AntiAliasPass::Second;
    // The page's vertical extent counts twice for a normal page.
    const bool doubled = !q.fine && !(second && (q.scale == Scale50 || q.scale == Scale25)) &&
                         !(first && q.scale != Scale50 && q.scale != Scale25);
    const unsigned W = q.page_w, H = q.page_h;
    const unsigned cw = unsigned(std::max(q.client_w, 0)), ch = unsigned(std::max(q.client_h, 0));
    const unsigned sb = unsigned(std::max(q.scroll_bar, 0));
    // The page height as the screen will show it, vertical extent doubled for a normal page.
    const unsigned shown_h = q.lies_turned ? H : (doubled ? H * 2 : H);
    const unsigned shown_w = q.lies_turned ? (doubled ? W * 2 : W) : W;
    Size s;
    // The second pass starts from the size the first one produced, so first_w and first_h must be
    // filled in by then.
    if (second) {
        s = {q.first_w / 2, q.first_h / 2};
    } else if (q.scale == ScaleFitSides) {
        // Width across the window; the scroll bar's room is given or taken back.
        auto fit = [&](unsigned across) {
            return q.turn_ahead ? Size{muldiv(across, shown_w, shown_h), across}
                                : Size{across, muldiv(across, shown_h, shown_w)};
        };
        // While a turn is still ahead, width and height are swapped in the result, so the height
        // on screen is z.w.
        const auto shown_height = [&](Size z) { return q.turn_ahead ? z.w : z.h; };
        // A page shown as 1728 x 2200 in a 600 x 400 window first gets 600 x 763. That is too
        // tall, so with no scroll bar yet and one 16 wide, it is fitted again to 584 and gets 743.
        s = fit(cw);
        if (shown_height(s) > ch && !q.vbar && cw > sb)
            s = fit(cw - sb);
        else if (shown_height(s) <= ch && q.vbar)
            s = fit(cw + sb);
        // shown_h already holds the doubled height, so it is halved here to make up for the
        // doubling further down. An odd height loses one row: 743 becomes 742.
        if (doubled) (q.lies_turned ? s.w : s.h) /= 2;
    } else if (q.scale == ScaleFitPage) {
        auto fit = [&](unsigned down) {
            return q.turn_ahead ? Size{down, muldiv(down, shown_h, shown_w)}
                                : Size{muldiv(down, shown_w, shown_h), down};
        };
        const auto shown_width = [&](Size z) { return q.turn_ahead ? z.h : z.w; };
        s = fit(ch);
        if (shown_width(s) > cw && !q.hbar && ch > sb)
            s = fit(ch - sb);
        else if (shown_width(s) <= cw && q.hbar)
            s = fit(ch + sb);
        // As with the fit to the sides, this makes up for the later doubling.
        if (doubled) (q.lies_turned ? s.w : s.h) /= 2;
    } else {
        s = fixed_size(q.scale, W, H);
    }
    if (first) s = {s.w * 2, s.h * 2};
    if (doubled) (q.lies_turned ? s.w : s.h) *= 2;
    // No enlargement beyond the page as shown (a normal page's doubled height included).
    if (q.pass != AntiAliasPass::Second && (s.w > shown_w || s.h > shown_h)) s = {shown_w, shown_h};
    return s;
}

namespace {

// For each target index, the first source index that folds into it; one entry more at the end.
std::vector<unsigned> fold_starts(unsigned source, unsigned target) {
    // Ten source pixels into four give 0, 2, 5, 7, 10, so spans differ by at most one and leave no
    // gap. target must not be 0; shrink returns before that can happen.
    std::vector<unsigned> start(target + 1);
    for (unsigned t = 0; t <= target; ++t)
        start[t] = unsigned(uint64_t(t) * source / target);
    return start;
}

} // namespace

Mono shrink(const Mono& src, unsigned w, unsigned h) {
    Mono out(w, h);
    if (!w || !h || !src.width || !src.height) return out;
    const std::vector<unsigned> rows = fold_starts(src.height, h), cols = fold_starts(src.width, w);
    // Each display column as a mask over two source bytes, when its span fits there.
    struct Column {
        unsigned first, byte;
        uint16_t mask;
        unsigned end;
    };
    std::vector<Column> columns(w);
    for (unsigned tx = 0; tx < w; ++tx) {
        const unsigned x0 = std::min(cols[tx], src.width - 1);
        // When the target is larger than the source, two starts can be equal; each column still
        // gets at least one source pixel.
        const unsigned x1 = std::max(cols[tx + 1], x0 + 1);
        Column& c = columns[tx];
        c.first = x0;
        c.end = x1;
        c.byte = x0 / 8;
        const unsigned span = x1 - x0, shift = x0 % 8;
        // Columns 13 to 17 start in byte 1 with shift 5 and span 5, which gives 0x07C0. A span is
        // at least 1, so a real mask is never 0, and 0 can stand for a span too wide for two
        // bytes.
        c.mask = span + shift <= 16 ? uint16_t(((1u << span) - 1) << (16 - shift - span)) : 0;
    }
    // The extra byte stays 0xFF, so a mask that begins in the last byte can read one byte further
    // and finds white there.
    std::vector<uint8_t> acc(src.stride() + 1, 0xFF);
    for (unsigned ty = 0; ty < h; ++ty) {
        const unsigned y0 = std::min(rows[ty], src.height - 1);
        const unsigned y1 = std::max(rows[ty + 1], y0 + 1);
        // Black wins: the folded rows are ANDed, then each column span asks for a 0 bit.
        std::copy_n(src.row(y0), src.stride(), acc.begin());
        for (unsigned y = y0 + 1; y < y1 && y < src.height; ++y) {
            const uint8_t* r = src.row(y);
            for (size_t i = 0; i < src.stride(); ++i)
                acc[i] &= r[i];
        }
        uint8_t* o = out.row(ty);
        for (unsigned tx = 0; tx < w; ++tx) {
            const Column& c = columns[tx];
            bool black;
            if (c.mask) {
                const uint16_t word = uint16_t(acc[c.byte] << 8 | acc[c.byte + 1]);
                // One cleared bit under the mask is enough to make the target pixel black, which
                // keeps thin lines visible.
                black = (word & c.mask) != c.mask;
            } else {
                black = false;
                for (unsigned x = c.first; x < c.end && !black; ++x)
                    black = !((acc[x / 8] >> (7 - x % 8)) & 1);
            }
            // Only black is ever written, so this relies on out starting white.
            if (black) o[tx / 8] = uint8_t(o[tx / 8] & ~(0x80 >> (tx % 8)));
        }
    }
    return out;
}

namespace {

// For each byte: the number of white pixels in each of its four horizontal pairs, leftmost pair
// in the lowest byte.
const std::array<uint32_t, 256>& pair_counts() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i)
            for (unsigned k = 0; k < 4; ++k) {
                const unsigned pair = (i >> (6 - 2 * k)) & 3;
                // Both bits of a pair are added: 0xD2 holds the pairs 11, 01, 00, 10 and gives the
                // counts 2, 1, 0, 1, stored as 0x01000102.
                t[i] |= uint32_t((pair & 1) + (pair >> 1)) << (8 * k);
            }
        return t;
    }();
    return table;
}

} // namespace

GreyImage grey_levels(const Mono& src, unsigned w, unsigned h, bool pair_mode, bool turned) {
    GreyImage g{w, h, std::vector<uint8_t>(size_t(w) * h, 0)};
    // Without pair mode a value counts 2 x 2 pixels, 0 to 4. Pair mode counts two pixels, 0 to 2:
    // side by side, or one above the other when turned.
    const unsigned dx = pair_mode && turned ? 1 : 2, dy = pair_mode && !turned ? 1 : 2;
    // The table path reads without checking columns, so it is taken only when all pairs lie inside
    // the source.
    if (dx == 2 && w * 2 <= src.width) {
        // Pairs side by side through the table, one or two rows of them.
        const auto& t = pair_counts();
        for (unsigned y = 0; y < h; ++y) {
            const unsigned y0 = y * dy;
            // Rows below the source keep 0, the same as black; the slower path likewise does not
            // count pixels outside as white.
            if (y0 >= src.height) break;
            const uint8_t* r0 = src.row(y0);
            const uint8_t* r1 = dy == 2 && y0 + 1 < src.height ? src.row(y0 + 1) : nullptr;
            uint8_t* out = g.value.data() + size_t(y) * w;
            for (unsigned x = 0; x < w; ++x) {
                // For x = 5 this is byte 1 and shift 8, the pair of pixels 10 and 11.
                const unsigned byte = x / 4, shift = 8 * (x % 4);
                unsigned v = (t[r0[byte]] >> shift) & 0xFF;
                if (r1) v += (t[r1[byte]] >> shift) & 0xFF;
                out[x] = uint8_t(v);
            }
        }
        return g;
    }
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint8_t n = 0;
            for (unsigned j = 0; j < dy; ++j)
                for (unsigned i = 0; i < dx; ++i) {
                    const unsigned sx = x * dx + i, sy = y * dy + j;
                    if (sx < src.width && sy < src.height && src.white(sx, sy)) ++n;
                }
            g.value[size_t(y) * w + x] = n;
        }
    return g;
}

// The full count is pure white in both modes, 2 for pairs and 4 for blocks. Larger values also
// give white, which fills the palette entries no count reaches.
uint8_t grey_of(uint8_t value, bool pair_mode) {
    static constexpr uint8_t blocks[] = {0, 68, 136, 204};
    if (pair_mode) return value == 0 ? 0 : value == 1 ? 68 : 255;
    return value < 4 ? blocks[value] : 255;
}

unsigned dib_row_bytes(unsigned width) {
    // Four bits a pixel, rounded up to bytes and then to a multiple of four as a DIB needs: 9
    // pixels take 5 bytes, padded to 8.
    return ((width * 4 + 7) / 8 + 3) / 4 * 4;
}

std::vector<uint8_t> dib_rows(const GreyImage& g) {
    const unsigned rb = dib_row_bytes(g.width);
    std::vector<uint8_t> out(size_t(rb) * g.height, 0);
    for (unsigned y = 0; y < g.height; ++y) {
        // The positive biHeight set in dib_info means a bottom-up DIB, so the top row is stored
        // last.
        uint8_t* r = out.data() + size_t(g.height - 1 - y) * rb;
        // The left pixel of each pair goes into the high four bits. Values are ORed in, which
        // works because out starts at zero.
        for (unsigned x = 0; x < g.width; ++x)
            r[x / 2] |= uint8_t((g.at(x, y) & 15) << (x % 2 ? 0 : 4));
    }
    return out;
}

std::vector<uint8_t> dib_info(const GreyImage& g, bool pair_mode) {
    // The palette has to follow the header directly, so both share one buffer.
    std::vector<uint8_t> bytes(sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD), 0);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(bytes.data());
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = LONG(g.width);
    h->biHeight = LONG(g.height);
    h->biPlanes = 1;
    h->biBitCount = 4;
    h->biSizeImage = dib_row_bytes(g.width) * g.height;
    h->biClrUsed = h->biClrImportant = 16;
    auto* colors = reinterpret_cast<RGBQUAD*>(bytes.data() + sizeof(BITMAPINFOHEADER));
    // The index is the white count itself, so dib_rows can store counts without converting them.
    for (int i = 0; i < 16; ++i) {
        const BYTE v = grey_of(uint8_t(i), pair_mode);
        colors[i] = RGBQUAD{v, v, v, 0};
    }
    return bytes;
}

} // namespace kestro::viewer
