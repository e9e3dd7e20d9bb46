// PCX run-length coding: a byte of 0xC0 or more counts (low 6 bits) repeats of the next byte.
#include "fileio.h"

namespace ksimgio {

// Codes one row; returns the bytes written to out (at most 2 * bytes).
size_t rle_row(const BYTE* row, size_t bytes, BYTE* out, bool invert) {
    const BYTE x = invert ? 0xFF : 0x00;
    size_t o = 0;
    for (size_t i = 0; i < bytes;) {
        const BYTE v = BYTE(row[i] ^ x);
        size_t n = 1;
        while (i + n < bytes && n < 63 && BYTE(row[i + n] ^ x) == v)
            ++n;
        if (n > 1 || v >= 0xC0) out[o++] = BYTE(0xC0 | n);
        out[o++] = v;
        i += n;
    }
    return o;
}

} // namespace ksimgio

using namespace ksimgio;

EXPORT DWORD PCX2BMPBAND(const BYTE* coded, BYTE* band, WORD count, WORD room) {
    size_t i = 0, o = 0;
    while (i < count && o < room) {
        const BYTE c = coded[i];
        if (c >= 0xC0) {
            const size_t n = c & 0x3F;
            if (i + 1 >= count || n > size_t(room) - o) break;
            std::memset(band + o, coded[i + 1], n);
            o += n;
            i += 2;
        } else {
            band[o++] = c;
            ++i;
        }
    }
    return DWORD(MAKELONG(WORD(room - o), WORD(count - i)));
}

EXPORT DWORD BMP2PCXBAND(const BYTE* rows, BYTE* out, WORD available, WORD room,
                         WORD bytes_per_line) {
    size_t i = 0, o = 0;
    if (bytes_per_line)
        while (i + bytes_per_line <= available && o + 1 < room) {
            o += rle_row(rows + i, bytes_per_line, out + o, false);
            i += bytes_per_line;
        }
    const size_t left_room = o < room ? room - o : 0;
    return DWORD(MAKELONG(WORD(left_room), WORD(available - i)));
}

EXPORT DWORD BITMAPTOPCX(const BYTE* rows, BYTE* out, WORD width, WORD row_count, BYTE* first,
                         BYTE* second, WORD, WORD flags) {
    const size_t bpl = width / 8;
    const size_t input = bpl * row_count;
    const bool invert = !(flags & T4_WHITEONE);
    size_t o = 0;
    WORD done = 0;
    // Every row is coded whole, however long its runs make it, while the count fits the result.
    while (done < row_count && o + 2 * bpl <= 0xFFFF) {
        o += rle_row(rows + size_t(done) * bpl, bpl, out + o, invert);
        ++done;
    }
    if (first) *first = 0;
    if (second) *second = BYTE(input - size_t(done) * bpl);
    return DWORD(MAKELONG(WORD(o), WORD(row_count - done)));
}
