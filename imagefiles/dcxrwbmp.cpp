// Band reads and writes of DCX and PCX pages: stored 1-bit rows, 1 = white.
#include "dcx.h"

namespace ksimgio {

// Turns bands of 1-bit rows into run-length bytes and back for DCX and PCX pages. A read takes
// coded bytes in chunks, decodes them into the band and moves the file back over what the decoder
// left. The exported functions check mode and page, then add the coded bytes used or written to
// the handle's counter. That counter and the file position must stay in step, because no call
// seeks to the page first.
int rle_read_band(HFILE f, DWORD remaining, WORD bytes_per_line, bool invert, BYTE* band,
                  WORD band_bytes, DWORD& consumed) {
    consumed = 0;
    if (remaining == 0 || bytes_per_line == 0) return 0;
    // Rounds down to whole rows, so each band starts at a row's start: 1050 usable bytes at 100
    // per line become 1000.
    const WORD room = WORD(usable_band(band_bytes) / bytes_per_line * bytes_per_line);
    DWORD chunk = std::min<DWORD>(room / 4, remaining);
    if (chunk == 0) return 0;
    GlobalBuffer buf(chunk + 1024);
    if (!buf) return -1;
    WORD produced = 0;
    while (consumed < remaining && produced < room) {
        const DWORD n = chunk;
        if (n == 0 || !read_exact(f, buf.get(), UINT(n))) return -1;
        // The low word of the result is the band space left over and the high word the coded bytes
        // not used.
        const DWORD r = PCX2BMPBAND(buf.get(), band + produced, WORD(n), WORD(room - produced));
        const WORD made = WORD(room - produced - LOWORD(r));
        const DWORD used = n - HIWORD(r);
        // If 2500 bytes were read and 100 not used, the file steps back 100 and 2400 count as
        // consumed.
        if (HIWORD(r) && _llseek(f, -LONG(HIWORD(r)), 1) < 0) return -1;
        produced = WORD(produced + made);
        consumed += used;
        // Without progress on either side the loop would not end.
        if (made == 0 && used == 0) break;
        // Near the end the chunk shrinks, so a DCX read does not run into the next page's header.
        chunk = std::min(chunk, remaining - consumed);
    }
    if (invert) INVERTBYTES(band, produced);
    return produced;
}

LONG rle_write_band(HFILE f, const BYTE* band, WORD band_bytes, WORD bytes_per_line) {
    if (bytes_per_line == 0) return -1;
    band_bytes = usable_band(band_bytes);
    // Every row is coded whole: a busy row codes to up to twice its own size.
    const WORD rows = WORD(band_bytes / bytes_per_line);
    GlobalBuffer buf(2 * DWORD(rows) * bytes_per_line + 1);
    if (!buf) return -1;
    DWORD out = 0;
    // Each row is coded by its own call, and a partial row at the band's end is left out.
    for (WORD r = 0; r < rows; ++r)
        out += DWORD(
            rle_row(band + size_t(r) * bytes_per_line, bytes_per_line, buf.get() + out, false));
    if (out && !write_all(f, buf.get(), LONG(out))) return -1;
    return LONG(out);
}

} // namespace ksimgio

using namespace ksimgio;

EXPORT SHORT READBMPDCXFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes) {
    Locked<DcxBlock> b(h);
    if (!b || b->mode != FAXOPEN_READ || !b->current_page || !band) return -1;
    if (b->position >= b->page_end) return 0;
    DWORD consumed = 0;
    // The rows are complemented when just one of these holds: the page has its lighter colour
    // first, or it was opened with T4_WHITEONE.
    const int made =
        rle_read_band(b->file, b->page_end - b->position, b->bytes_per_line,
                      b->invert != bool(b->page_mode & T4_WHITEONE), band, band_bytes, consumed);
    if (made < 0) return -1;
    b->position += consumed;
    return SHORT(made);
}

EXPORT SHORT WRITEBMPDCXFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes) {
    Locked<DcxBlock> b(h);
    if (!b || b->mode != FAXOPEN_CREATE || !b->current_page || !band) return -1;
    const LONG written = rle_write_band(b->file, band, band_bytes, b->bytes_per_line);
    if (written < 0) return -1;
    b->position += DWORD(written);
    // Reports the band bytes taken, not the coded bytes that went to the file.
    return SHORT(usable_band(band_bytes));
}

EXPORT SHORT READBMPPCXFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes) {
    Locked<PcxBlock> b(h);
    if (!b || b->mode != FAXOPEN_READ || !b->current_page || !band) return -1;
    if (b->transferred >= b->data_length) return 0;
    DWORD consumed = 0;
    const int made =
        rle_read_band(b->file, b->data_length - b->transferred, pcx_bytes_per_line(b->header),
                      b->invert != bool(b->page_mode & T4_WHITEONE), band, band_bytes, consumed);
    if (made < 0) return -1;
    b->transferred += consumed;
    return SHORT(made);
}

EXPORT SHORT WRITEBMPPCXFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes) {
    Locked<PcxBlock> b(h);
    if (!b || b->mode != FAXOPEN_CREATE || !b->current_page || !band) return -1;
    const LONG written = rle_write_band(b->file, band, band_bytes, pcx_bytes_per_line(b->header));
    if (written < 0) return -1;
    b->transferred += DWORD(written);
    return SHORT(usable_band(band_bytes));
}
