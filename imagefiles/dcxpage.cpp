// DCX and PCX files: open and close, pages, and the DCX writing kit.
#include "dcx.h"

namespace ksimgio {

// Handles a DCX as a 512-byte directory of offsets followed by complete PCX images, and a PCX as
// one such image alone. In a DCX being created, each page is appended at the end of the file, its
// offset enters the directory in memory when the page closes, and the directory reaches the disk
// when the file closes. A PCX gets a blank header at open, the real one at page open and the same
// again at close. The last three functions do this work from a page table instead of a handle.
// Headers are checked by signature first and by sizes second.
bool pcx_header_ok(const BYTE* h) {
    return h[0] == 10 && h[1] > 1 && h[2] == 1 && h[3] == 1 && h[65] == 1;
}

bool pcx_page_info(const BYTE* h, FaxPageInfo& info) {
    // The corners are inclusive: 0 to 1727 makes a width of 1728, which needs at least 216 bytes
    // per line. On failure info is left as it was.
    const int xmin = get16(h + 4), ymin = get16(h + 6), xmax = get16(h + 8), ymax = get16(h + 10);
    const int width = xmax - xmin + 1, height = ymax - ymin + 1;
    const WORD bpl = pcx_bytes_per_line(h);
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || bpl == 0 ||
        bpl < (width + 7) / 8)
        return false;
    info.width = WORD(width);
    info.height = WORD(height);
    // Only the low byte of the vertical resolution is tested; the 200 and 100 that
    // pcx_build_header stores come back as fine and not fine.
    info.page_flags = (get16(h + 14) & 0xFF) >= 200 ? KSXPAGE_FINE : 0;
    info.page_kind = KSXKIND_FAX;
    return true;
}

// The sizes must not be zero, since the corners are stored as size minus one and 0 would wrap to
// 65535. The colour map stays zero, so pcx_lighter_first is false for these pages.
void pcx_build_header(BYTE* h, WORD width, WORD height, bool fine, WORD bytes_per_line) {
    std::memset(h, 0, kPcxHeaderSize);
    h[0] = 10;
    h[1] = 2;
    h[2] = 1;
    h[3] = 1;
    put16(h + 8, WORD(width - 1));
    put16(h + 10, WORD(height - 1));
    put16(h + 12, 200);
    put16(h + 14, fine ? 200 : 100);
    h[65] = 1;
    put16(h + 66, bytes_per_line);
}

} // namespace ksimgio

using namespace ksimgio;

namespace {

// The first zero offset ends the list, so entries after a gap are not seen. The limit covers a
// directory with no closing zero.
int dcx_count_offsets(const BYTE* header) {
    int n = 0;
    while (n < KSX_MAX_PAGES && get32(header + 4 + 4 * n) != 0)
        ++n;
    return n;
}

// Only here does a page being created enter the directory and the count. Page 1 goes to byte 4,
// just after the magic number. Calling it again does nothing, because current_page is then zero.
void dcx_close_page(DcxBlock& b) {
    if (b.current_page && b.mode == FAXOPEN_CREATE) {
        b.page_count = b.current_page;
        put32(b.header + 4 * b.current_page, b.page_offset);
    }
    b.current_page = 0;
}

} // namespace

// ---- DCX ----

EXPORT FAXFILEHANDLE OPENDCXFILE(LPCSTR name, WORD mode, FaxFileInfo* info) {
    if (!name || (mode != FAXOPEN_READ && mode != FAXOPEN_CREATE)) return 0;
    const HGLOBAL h = new_block<DcxBlock>();
    if (!h) return 0;
    bool ok = false;
    {
        Locked<DcxBlock> b(h);
        if (b) {
            if (mode == FAXOPEN_READ) {
                b->file = _lopen(name, OF_READ);
                // A short read is accepted here, so a file smaller than the full directory can
                // still open if the magic number is right.
                const UINT got =
                    b->file != HFILE_ERROR ? _lread(b->file, b->header, kDcxHeaderSize) : 0;
                ok = got != UINT(-1) && got > 5 && get32(b->header) == kDcxMagic;
                if (ok) {
                    b->page_count = WORD(dcx_count_offsets(b->header));
                    if (info) info->page_count = BYTE(b->page_count);
                }
            } else {
                put32(b->header, kDcxMagic);
                b->file = _lcreat(name, 0);
                // Writes the magic number with an empty directory, so the first page starts at
                // byte 512.
                ok = b->file != HFILE_ERROR && write_exact(b->file, b->header, kDcxHeaderSize);
            }
            if (ok) {
                copy_name(b->file_name, sizeof b->file_name, name);
                b->mode = mode;
            } else if (b->file != HFILE_ERROR && b->file != 0) {
                _lclose(b->file);
            }
        }
    }
    if (!ok) {
        GlobalFree(h);
        return 0;
    }
    return h;
}

EXPORT LONG OPENPAGEDCXFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info) {
    Locked<DcxBlock> b(h);
    if (!b || page < 1) return -1;
    // Opening a page closes the one before it. In creating, this must come before the test below,
    // which compares the page with page_count.
    dcx_close_page(*b);
    FaxPageInfo local{};
    if (!info) info = &local;
    LONG result;
    WORD bpl;
    if (b->mode == FAXOPEN_READ && page <= b->page_count) {
        const DWORD offset = get32(b->header + 4 * page);
        BYTE ph[kPcxHeaderSize];
        FaxPageInfo pi{};
        // The offset goes to the seek as a signed LONG, hence the upper limit. A page refused here
        // leaves no page open.
        if (offset > 0x7FFFFFFF || !seek_to(b->file, LONG(offset)) ||
            !read_exact(b->file, ph, kPcxHeaderSize) || !pcx_header_ok(ph) ||
            !pcx_page_info(ph, pi))
            return -1;
        // The directory holds no lengths, so a page ends where the next one starts, or at the end
        // of the file. Offsets 512 and 10000 give 10000 - 512 - 128 = 9360 coded bytes. Offsets
        // that run backwards give a negative length and are refused.
        const LONG end =
            page < b->page_count ? LONG(get32(b->header + 4 * (page + 1))) : file_size(b->file);
        const LONG length = end - LONG(offset) - kPcxHeaderSize;
        if (end < 0 || length < 0) return -1;
        *info = pi;
        bpl = pcx_bytes_per_line(ph);
        b->invert = pcx_lighter_first(ph);
        b->page_offset = offset;
        // Pages can only be created in order, each right after the last one closed; reading may
        // take them in any order.
        result = length;
    } else if (b->mode == FAXOPEN_CREATE && page == b->page_count + 1 && page <= KSX_MAX_PAGES) {
        if (info->width == 0 || info->height == 0) return -1;
        // Moves to the end of the file and notes where the page's header will start; the coded
        // rows then follow the header.
        const LONG end = _llseek(b->file, 0, 2);
        BYTE ph[kPcxHeaderSize];
        bpl = WORD((info->width + 7) / 8);
        pcx_build_header(ph, info->width, info->height, info->page_flags & KSXPAGE_FINE, bpl);
        if (end < 0 || !write_exact(b->file, ph, kPcxHeaderSize)) return -1;
        b->page_offset = DWORD(end);
        b->invert = false;
        result = 0;
    } else {
        return -1;
    }
    b->current_page = WORD(page);
    b->page_mode = mode;
    b->bytes_per_line = bpl;
    // Both position and page_end count from the page's header, so they start with its 128 bytes
    // included and their difference is coded bytes alone.
    b->position = kPcxHeaderSize;
    b->page_end = DWORD(result) + kPcxHeaderSize;
    return result;
}

EXPORT SHORT CLOSEPAGEDCXFILE(FAXFILEHANDLE h) {
    Locked<DcxBlock> b(h);
    if (!b) return -1;
    dcx_close_page(*b);
    return 0;
}

EXPORT SHORT CLOSEDCXFILE(FAXFILEHANDLE h) {
    SHORT result = 0;
    {
        Locked<DcxBlock> b(h);
        if (!b) return -1;
        // The last page must be entered in the directory before the directory is written below.
        dcx_close_page(*b);
        // A failed directory write is reported as 1, but the file and the block are still
        // released.
        if (b->mode == FAXOPEN_CREATE &&
            !(seek_to(b->file, 0) && write_exact(b->file, b->header, kDcxHeaderSize)))
            result = 1;
        _lclose(b->file);
        b->tag = 0;
    }
    GlobalFree(h);
    return result;
}

// ---- PCX ----

EXPORT FAXFILEHANDLE OPENPCXFILE(LPCSTR name, WORD mode, FaxFileInfo* info) {
    if (!name || (mode != FAXOPEN_READ && mode != FAXOPEN_CREATE)) return 0;
    const HGLOBAL h = new_block<PcxBlock>();
    if (!h) return 0;
    bool ok = false;
    {
        Locked<PcxBlock> b(h);
        if (b) {
            FaxPageInfo pi{};
            if (mode == FAXOPEN_READ) {
                b->file = _lopen(name, OF_READ);
                ok = b->file != HFILE_ERROR && read_exact(b->file, b->header, kPcxHeaderSize) &&
                     pcx_header_ok(b->header) && pcx_page_info(b->header, pi);
                const LONG size = ok ? file_size(b->file) : -1;
                ok = ok && size >= kPcxHeaderSize;
                if (ok) {
                    b->data_length = DWORD(size - kPcxHeaderSize);
                    b->page_count = 1;
                    if (info) info->page_count = 1;
                }
            } else {
                b->file = _lcreat(name, 0);
                // Reserves the header's 128 bytes; the page's values are written over them at page
                // open.
                ok = b->file != HFILE_ERROR && write_exact(b->file, b->header, kPcxHeaderSize);
            }
            if (ok) {
                copy_name(b->file_name, sizeof b->file_name, name);
                b->mode = mode;
                b->data_offset = kPcxHeaderSize;
            } else if (b->file != HFILE_ERROR && b->file != 0) {
                _lclose(b->file);
            }
        }
    }
    if (!ok) {
        GlobalFree(h);
        return 0;
    }
    return h;
}

EXPORT LONG OPENPAGEPCXFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info) {
    Locked<PcxBlock> b(h);
    if (!b || page != 1) return -1;
    FaxPageInfo local{};
    if (!info) info = &local;
    LONG result;
    if (b->mode == FAXOPEN_READ) {
        // The seek puts the file at the first coded byte, where the reads go on without seeking
        // themselves.
        if (!seek_to(b->file, kPcxHeaderSize) || !pcx_page_info(b->header, *info)) return -1;
        b->invert = pcx_lighter_first(b->header);
        result = LONG(b->data_length);
    } else {
        // page_count serves as the mark that the single page was already started.
        if (b->page_count || info->width == 0 || info->height == 0) return -1;
        pcx_build_header(b->header, info->width, info->height, info->page_flags & KSXPAGE_FINE,
                         WORD((info->width + 7) / 8));
        // Writing the header also leaves the file at byte 128, where the first coded row belongs.
        if (!seek_to(b->file, 0) || !write_exact(b->file, b->header, kPcxHeaderSize)) return -1;
        b->page_count = 1;
        result = 0;
    }
    b->current_page = 1;
    b->page_mode = mode;
    b->transferred = 0;
    return result;
}

EXPORT SHORT CLOSEPAGEPCXFILE(FAXFILEHANDLE h) {
    Locked<PcxBlock> b(h);
    if (!b) return -1;
    b->current_page = 0;
    return 0;
}

// Returns 0 when done, 1 when the header could not be rewritten, and -1 for a handle that cannot
// be locked.
EXPORT SHORT CLOSEPCXFILE(FAXFILEHANDLE h) {
    SHORT result = 0;
    {
        Locked<PcxBlock> b(h);
        if (!b) return -1;
        if (b->mode == FAXOPEN_CREATE &&
            !(seek_to(b->file, 0) && write_exact(b->file, b->header, kPcxHeaderSize)))
            result = 1;
        _lclose(b->file);
        b->tag = 0;
    }
    GlobalFree(h);
    return result;
}

// ---- Writing kit ----

EXPORT WORD SETDCXPAGEINFO(KsxPageTable* table, void* image) {
    if (!table) return PAGEINFO_NOFILE;
    BYTE h[kDcxHeaderSize] = {};
    put32(h, kDcxMagic);
    // The table's offsets point at coded data and the directory's at the header 128 bytes before
    // it: 640 in the table becomes 512 here.
    const int count = std::min<int>(table->page_count, KSX_MAX_PAGES);
    for (int i = 0; i < count; ++i)
        put32(h + 4 + 4 * i, DWORD(table->data_offset[i] - 128));
    // With an image the directory goes only to memory, which must have room for 512 bytes, and the
    // file is not touched.
    if (image) {
        std::memcpy(image, h, kDcxHeaderSize);
        return PAGEINFO_OK;
    }
    char name[81];
    copy_name(name, sizeof name, table->file_name);
    // Opens the file without cutting it short, so the pages after the directory stay.
    const HFILE f = _lopen(name, OF_WRITE);
    if (f == HFILE_ERROR) return PAGEINFO_NOFILE;
    const bool ok = seek_to(f, 0) && write_exact(f, h, kDcxHeaderSize);
    _lclose(f);
    return ok ? PAGEINFO_OK : PAGEINFO_SHORTWRITE;
}

// Writes each page's header into the 128 bytes before its data, for pages whose rows are already
// in the file. Returns 1 for success and 0 for failure, unlike the close functions; headers
// written before a failure stay.
EXPORT SHORT FINALIZEPCXHEADERS(HFILE file, KsxPageTable* table) {
    if (!table) return 0;
    const bool fine = table->header_flags & KSXHDR_FINE;
    const int count = std::min<int>(table->page_count, KSX_MAX_PAGES);
    for (int i = 0; i < count; ++i) {
        BYTE ph[kPcxHeaderSize];
        pcx_build_header(ph, table->width[i], table->height[i], fine, WORD(table->width[i] / 8));
        if (table->data_offset[i] < 128 || !seek_to(file, table->data_offset[i] - 128) ||
            !write_exact(file, ph, kPcxHeaderSize))
            return 0;
    }
    // Leaves the file at its end, so the caller can go on appending.
    return _llseek(file, 0, 2) < 0 ? 0 : 1;
}

// Rebuilds the table from a directory in memory or from the file named in the table. Given an
// image, it fills in the data offsets and the page count, and sizes stay zero because there are no
// page headers to read.
EXPORT WORD GETDCXPAGEINFO(KsxPageTable* table, const void* image) {
    if (!table) return PAGEINFO_NOFILE;
    BYTE h[kDcxHeaderSize] = {};
    HFILE f = HFILE_ERROR;
    if (image) {
        std::memcpy(h, image, kDcxHeaderSize);
    } else {
        char name[81];
        copy_name(name, sizeof name, table->file_name);
        f = _lopen(name, OF_READ);
        if (f == HFILE_ERROR) return PAGEINFO_NOFILE;
        const UINT got = _lread(f, h, kDcxHeaderSize);
        if (got == UINT(-1) || got < 140 || get32(h) != kDcxMagic) {
            _lclose(f);
            return PAGEINFO_BADHEADER;
        }
    }
    // Clears the name in the table too, so the file must have been opened by now.
    std::memset(table, 0, sizeof *table);
    const int count = dcx_count_offsets(h);
    WORD result = PAGEINFO_OK;
    for (int i = 0; i < count; ++i) {
        const DWORD offset = get32(h + 4 + 4 * i);
        table->data_offset[i] = LONG(offset + 128);
        if (f == HFILE_ERROR) continue;
        BYTE ph[kPcxHeaderSize];
        if (offset > 0x7FFFFFFF || !seek_to(f, LONG(offset)) ||
            !read_exact(f, ph, kPcxHeaderSize)) {
            // The count set below still covers the whole directory; pages after this one keep zero
            // offsets and sizes.
            result = PAGEINFO_BADHEADER;
            break;
        }
        table->width[i] = WORD(get16(ph + 8) - get16(ph + 4) + 1);
        table->height[i] = WORD(get16(ph + 10) - get16(ph + 6) + 1);
        // One page at 200 marks the whole table as fine.
        if (get16(ph + 14) == 200) table->header_flags |= KSXHDR_FINE;
    }
    table->page_count = WORD(count);
    if (f != HFILE_ERROR) _lclose(f);
    return result;
}
