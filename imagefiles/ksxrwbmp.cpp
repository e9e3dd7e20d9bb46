// Band reads and writes of KSX fax pages: 1728-pixel rows decoded from and coded into T.4.
#include "ksx.h"

using namespace ksimgio;

EXPORT SHORT READBMPKSXFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes) {
    Locked<KsxBlock> b(h);
    if (!b || b->mode != FAXOPEN_READ || !b->current_page || !band) return -1;
    const DWORD length = entry_length(ksx_entry(b->header, b->current_page));
    if (b->page_bytes >= length) return 0;
    int max_rows = usable_band(band_bytes) / KSX_BAND_ROW_BYTES;
    if (const WORD height = entry_height(ksx_entry(b->header, b->current_page))) {
        // Rows beyond the page's height (its end-of-page codes) are not part of the image.
        if (b->rows_read >= height) return 0;
        max_rows = int(std::min<DWORD>(DWORD(max_rows), height - b->rows_read));
    }
    DWORD consumed = 0;
    const int rows = t4_read_band(b->file, length - b->page_bytes, b->page_bytes == 0, false, true,
                                  b->codec, band, max_rows, consumed);
    if (rows < 0) return -1;
    b->page_bytes += consumed;
    b->rows_read += DWORD(rows);
    return SHORT(rows * KSX_BAND_ROW_BYTES);
}

EXPORT SHORT WRITEBMPKSXFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes) {
    Locked<KsxBlock> b(h);
    if (!b || b->mode != FAXOPEN_CREATE || !b->current_page || !band) return -1;
    band_bytes = usable_band(band_bytes);
    const LONG written = t4_write_band(b->file, band, band_bytes, b->min_bytes, b->codec);
    if (written < 0) return -1;
    b->page_bytes += DWORD(written);
    return SHORT(band_bytes);
}
