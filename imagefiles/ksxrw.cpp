// Raw reads and writes of a KSX page's stored bytes, and the minimum coded line length.
#include "ksx.h"

using namespace ksimgio;

// Moves a page's stored bytes without decoding or coding them, while page_bytes keeps the position
// within the page. Reading stops at the length in the page entry and then returns 0; writing marks
// the page as raw for ksx_close_page.
EXPORT LONG READKSXFILE(FAXFILEHANDLE h, void* buffer, LONG count) {
    Locked<KsxBlock> b(h);
    if (!b || b->mode != FAXOPEN_READ || !b->current_page || count < 0 || !buffer) return -1;
    const DWORD length = entry_length(ksx_entry(b->header, b->current_page));
    // With 1000 bytes stored and 900 read, a request for 400 gets 100. The comparison keeps the
    // unsigned difference from wrapping.
    const DWORD left = length > b->page_bytes ? length - b->page_bytes : 0;
    const LONG n = LONG(std::min<DWORD>(DWORD(count), left));
    if (!read_all(b->file, static_cast<BYTE*>(buffer), n)) return -1;
    b->page_bytes += DWORD(n);
    return n;
}

EXPORT LONG WRITEKSXFILE(FAXFILEHANDLE h, const void* buffer, LONG count) {
    Locked<KsxBlock> b(h);
    if (!b || b->mode != FAXOPEN_CREATE || !b->current_page || count < 0 || !buffer) return -1;
    if (!write_all(b->file, static_cast<const BYTE*>(buffer), count)) return -1;
    b->page_bytes += DWORD(count);
    b->raw_written = true;
    return count;
}

EXPORT SHORT SETMINBYTES(FAXFILEHANDLE h, WORD min_bytes) {
    Locked<KsxBlock> b(h);
    if (!b) return -1;
    // Kept for the file: opening a page does not reset it.
    b->min_bytes = min_bytes;
    return 0;
}
