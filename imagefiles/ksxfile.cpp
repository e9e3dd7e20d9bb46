// KSX headers as a whole (GETKSXPAGEINFO, SETKSXPAGEINFO), file open and close.
#include "ksx.h"

namespace ksimgio {
namespace {

// Converts between the fixed-size header at the start of a KSX file and a KsxPageTable, and opens,
// creates and closes KSX files. GETKSXPAGEINFO and SETKSXPAGEINFO move a whole header to or from
// memory or a named file without a handle. OPENKSXFILE instead keeps the header in a global block,
// where the page functions update it. For a created file CLOSEKSXFILE writes that header back, so
// the page entries on disk are final only after the close.
void table_from_header(KsxPageTable& t, const BYTE* h) {
    int count = ksx_page_count(h);
    if (count > KSX_MAX_PAGES) count = KSX_MAX_PAGES; // an outside file may claim more
    t.page_count = WORD(count);
    t.header_flags = ksx_header_flags(h);
    // Unused slots are zeroed too, so nothing from an earlier file stays in the caller's table.
    // Slot 0 is page 1, as ksx_entry counts from 1.
    for (int i = 0; i < KSX_MAX_PAGES; ++i) {
        const bool used = i < count;
        const BYTE* e = ksx_entry(h, i + 1);
        t.width[i] = used ? entry_width(e) : 0;
        t.height[i] = used ? entry_height(e) : 0;
        t.stored_length[i] = used ? LONG(entry_length(e)) : 0;
        t.data_offset[i] = used ? LONG(entry_offset(e)) : 0;
        t.page_flags[i] = used ? e[12] : 0;
        t.page_kind[i] = used ? e[13] : 0;
    }
}

void header_from_table(BYTE* h, const KsxPageTable& t) {
    std::memset(h, 0, KSX_HEADER_SIZE);
    std::memcpy(h, kKsxMagic, 8);
    // This byte marks the layout in which OPENPAGEKSXFILE takes flags and kind from the page entry
    // instead of the file header.
    h[8] = '0';
    h[9] = BYTE(t.page_count & 0x7F);
    put16(h + 14, t.header_flags);
    const int count = t.page_count > KSX_MAX_PAGES ? KSX_MAX_PAGES : t.page_count;
    for (int i = 0; i < count; ++i) {
        BYTE* e = ksx_entry(h, i + 1);
        put16(e, t.width[i]);
        put16(e + 2, t.height[i]);
        put32(e + 4, DWORD(t.stored_length[i]));
        put32(e + 8, DWORD(t.data_offset[i]));
        e[12] = t.page_flags[i];
        e[13] = t.page_kind[i];
    }
}

} // namespace
} // namespace ksimgio

using namespace ksimgio;

EXPORT WORD GETKSXPAGEINFO(KsxPageTable* table, const void* image) {
    if (!table) return PAGEINFO_NOFILE;
    BYTE h[KSX_HEADER_SIZE];
    // The caller must supply KSX_HEADER_SIZE bytes of a valid header here: the magic is tested
    // only for a header read from a file.
    if (image) {
        std::memcpy(h, image, KSX_HEADER_SIZE);
    } else {
        char name[81];
        copy_name(name, sizeof name, table->file_name);
        const HFILE f = _lopen(name, OF_READ);
        if (f == HFILE_ERROR) return PAGEINFO_NOFILE;
        WORD result = PAGEINFO_OK;
        if (!read_exact(f, h, KSX_HEADER_SIZE) || !ksx_magic_ok(h)) {
            result = PAGEINFO_BADHEADER;
        } else if (ksx_page_count(h) == 0) {
            // An empty header may be followed by a complete one at the end of the file.
            const LONG size = file_size(f);
            // A second header needs room for two whole ones; in a smaller file the last bytes
            // would overlap the first header.
            if (size < 2 * KSX_HEADER_SIZE || !seek_to(f, size - KSX_HEADER_SIZE) ||
                !read_exact(f, h, KSX_HEADER_SIZE) || !ksx_magic_ok(h) || ksx_page_count(h) == 0)
                result = PAGEINFO_BADHEADER;
        }
        _lclose(f);
        if (result != PAGEINFO_OK) return result;
    }
    table_from_header(*table, h);
    return PAGEINFO_OK;
}

EXPORT WORD SETKSXPAGEINFO(KsxPageTable* table, void* image) {
    if (!table) return PAGEINFO_NOFILE;
    BYTE h[KSX_HEADER_SIZE];
    header_from_table(h, *table);
    if (image) {
        std::memcpy(image, h, KSX_HEADER_SIZE);
        return PAGEINFO_OK;
    }
    char name[81];
    copy_name(name, sizeof name, table->file_name);
    // OF_WRITE does not truncate, so page data behind the header survives. The file is created
    // only when it cannot be opened.
    HFILE f = _lopen(name, OF_WRITE);
    if (f == HFILE_ERROR) f = _lcreat(name, 0);
    if (f == HFILE_ERROR) return PAGEINFO_NOFILE;
    const bool ok = seek_to(f, 0) && write_exact(f, h, KSX_HEADER_SIZE);
    _lclose(f);
    return ok ? PAGEINFO_OK : PAGEINFO_SHORTWRITE;
}

EXPORT FAXFILEHANDLE OPENKSXFILE(LPCSTR name, WORD mode, FaxFileInfo* info) {
    if (!name || (mode != FAXOPEN_READ && mode != FAXOPEN_CREATE)) return 0;
    const HGLOBAL h = new_block<KsxBlock>();
    if (!h) return 0;
    bool ok = false;
    {
        Locked<KsxBlock> b(h);
        if (b) {
            b->file = kNoFile;
            b->saved_file = kNoFile;
            if (mode == FAXOPEN_READ) {
                b->file = _lopen(name, OF_READ);
                // A page count above KSX_MAX_PAGES is refused here, while GETKSXPAGEINFO cuts it
                // down.
                ok = b->file != HFILE_ERROR && read_exact(b->file, b->header, KSX_HEADER_SIZE) &&
                     ksx_magic_ok(b->header) && ksx_page_count(b->header) <= KSX_MAX_PAGES;
                if (ok && info) {
                    info->version = CHAR(b->header[8]);
                    info->page_count = b->header[9];
                    info->header_flags = ksx_header_flags(b->header);
                }
            } else {
                std::memcpy(b->header, kKsxMagic, 8);
                b->header[8] = '0';
                put16(b->header + 14, info ? info->header_flags : 0);
                b->file = _lcreat(name, 0);
                // Writing the header now reserves its space: OPENPAGEKSXFILE puts page data at the
                // end of the file, so page 1 would otherwise start at offset 0.
                ok = b->file != HFILE_ERROR && write_exact(b->file, b->header, KSX_HEADER_SIZE);
            }
            if (ok) {
                copy_name(b->file_name, sizeof b->file_name, name);
                b->mode = mode;
                b->min_bytes = 0;
            } else if (b->file != HFILE_ERROR) {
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

// Returns -1 for a handle that cannot be locked and 1 when a page or the header was not stored. In
// the second case the file is closed and the block freed all the same, so the handle must not be
// used again.
EXPORT SHORT CLOSEKSXFILE(FAXFILEHANDLE h) {
    SHORT result = 0;
    {
        Locked<KsxBlock> b(h);
        if (!b) return -1;
        // The open page goes first, because closing it fills in its entry and the page count in
        // the header written next.
        if (b->current_page && ksx_close_page(*b) != 0) result = 1;
        if (b->mode == FAXOPEN_CREATE &&
            !(seek_to(b->file, 0) && write_exact(b->file, b->header, KSX_HEADER_SIZE)))
            result = 1;
        _lclose(b->file);
        b->tag = 0;
    }
    GlobalFree(h);
    return result;
}

// Answers 1 also for a file that cannot be read as KSX, so 0 means a readable header whose listed
// pages are all plain.
EXPORT SHORT ANYPAGECOMPRESSED(LPCSTR name) {
    if (!name) return 1;
    const HFILE f = _lopen(name, OF_READ);
    if (f == HFILE_ERROR) return 1;
    BYTE h[KSX_HEADER_SIZE];
    const bool ok = read_exact(f, h, KSX_HEADER_SIZE) && ksx_magic_ok(h);
    _lclose(f);
    if (!ok) return 1;
    const int count = std::min(ksx_page_count(h), KSX_MAX_PAGES);
    for (int p = 1; p <= count; ++p)
        if (ksx_entry(h, p)[12] & KSXPAGE_IMPLODED) return 1;
    return 0;
}
