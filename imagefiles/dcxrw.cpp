// Raw reads and writes of DCX and PCX pages' stored run-length bytes.
#include "dcx.h"

using namespace ksimgio;

namespace {

// Moves a page's run-length bytes just as stored, with no decoding. Reads stop at the page's end,
// and counters advance only after a good transfer. Nothing here seeks, so the file must stand
// where the page open or the last transfer left it; the band functions share the same counters.
LONG raw_read(HFILE f, void* buffer, LONG count, DWORD left, DWORD& counter) {
    if (count < 0 || !buffer) return -1;
    const LONG n = LONG(std::min<DWORD>(DWORD(count), left));
    if (!read_all(f, static_cast<BYTE*>(buffer), n)) return -1;
    counter += DWORD(n);
    return n;
}

// Has no upper limit, as a page being created grows with what is written.
LONG raw_write(HFILE f, const void* buffer, LONG count, DWORD& counter) {
    if (count < 0 || !buffer) return -1;
    if (!write_all(f, static_cast<const BYTE*>(buffer), count)) return -1;
    counter += DWORD(count);
    return count;
}

} // namespace

EXPORT LONG READDCXFILE(FAXFILEHANDLE h, void* buffer, LONG count) {
    Locked<DcxBlock> b(h);
    if (!b || b->mode != FAXOPEN_READ || !b->current_page) return -1;
    // Both values include the page's 128 header bytes, so the difference is the coded bytes left.
    const DWORD left = b->page_end > b->position ? b->page_end - b->position : 0;
    return raw_read(b->file, buffer, count, left, b->position);
}

EXPORT LONG WRITEDCXFILE(FAXFILEHANDLE h, const void* buffer, LONG count) {
    Locked<DcxBlock> b(h);
    if (!b || b->mode != FAXOPEN_CREATE || !b->current_page) return -1;
    return raw_write(b->file, buffer, count, b->position);
}

EXPORT LONG READPCXFILE(FAXFILEHANDLE h, void* buffer, LONG count) {
    Locked<PcxBlock> b(h);
    if (!b || b->mode != FAXOPEN_READ || !b->current_page) return -1;
    // Here the header is in neither value: both count from the first coded byte.
    const DWORD left = b->data_length > b->transferred ? b->data_length - b->transferred : 0;
    return raw_read(b->file, buffer, count, left, b->transferred);
}

EXPORT LONG WRITEPCXFILE(FAXFILEHANDLE h, const void* buffer, LONG count) {
    Locked<PcxBlock> b(h);
    if (!b || b->mode != FAXOPEN_CREATE || !b->current_page) return -1;
    return raw_write(b->file, buffer, count, b->transferred);
}
