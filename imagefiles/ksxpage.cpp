// KSX pages: open for reading or appending, close; imploded pages go through a temporary file.
#include "ksx.h"

namespace ksimgio {
namespace {

// Opens and closes single pages of a KSX file held in a KsxBlock, keeping the page entry in the
// in-memory header up to date. For an imploded page, b.file is switched to a temporary file with
// the plain data, so the read and write functions work the same for both kinds. Reading expands
// the page on opening; creating packs it on closing. ksx_close_page ends both paths and also runs
// when another page is opened or the file is closed with a page still open.
constexpr BYTE kTrailer[12] = {0x00, 0x80, 0x00, 0x80, 0x00, 0x80,
                               0x00, 0x80, 0x00, 0x80, 0x00, 0x80};

// Switches back from the temporary file to the KSX file and removes the temporary file.
void drop_temp(KsxBlock& b) {
    // saved_file doubles as the sign that a temporary file is in use, so this does nothing for a
    // plain page.
    if (b.saved_file == kNoFile) return;
    _lclose(b.file);
    b.file = b.saved_file;
    b.saved_file = kNoFile;
    delete_file(b.temp_name);
    b.temp_name[0] = 0;
}

} // namespace

// Returns 1 when part of the page could not be stored. The page is closed even then, and with no
// page open the result is 0.
SHORT ksx_close_page(KsxBlock& b) {
    SHORT result = 0;
    const int page = b.current_page;
    if (page && b.mode == FAXOPEN_CREATE) {
        BYTE* e = ksx_entry(b.header, page);
        // Pages are appended in order, so the number of the page being closed is the new page
        // count.
        b.header[9] = BYTE(page);
        if (ksx_header_flags(b.header) == KSXHDR_THUMBNAIL) {
            const int width = entry_width(e);
            // The height comes from the bytes really written, not from the value given at opening:
            // 40 complete rows give 40. Width 0 is left out because it has no row size to divide
            // by.
            if (width) put16(e + 2, WORD(b.page_bytes / DWORD(thumb_row_bytes(width))));
        } else if (!b.raw_written) {
            // The last line's partial byte is still with the coder; it belongs to the page.
            const LONG pending = t4_flush_pending(b.file, b.codec);
            if (pending < 0)
                result = 1;
            else
                b.page_bytes += DWORD(pending);
            if (write_exact(b.file, kTrailer, sizeof kTrailer))
                b.page_bytes += sizeof kTrailer;
            else
                result = 1;
        }
        put32(e + 4, b.page_bytes);
        if (b.saved_file != kNoFile) {
            // Implode the plain page onto the end of the KSX file.
            LONG packed = -1;
            // The entry's data offset was the end of the KSX file when the page was opened, so the
            // packed data has to be appended there.
            if (seek_to(b.file, 0) && _llseek(b.saved_file, 0, 2) >= 0)
                packed = dcl_transfer(b.file, b.saved_file, b.page_bytes, true);
            if (packed < 0) {
                result = 1; // the page would be unreadable: report it
                packed = 0;
            }
            put32(e + 4, DWORD(packed));
        }
    }
    drop_temp(b);
    b.current_page = 0;
    return result;
}

bool ksx_is_read_handle(FAXFILEHANDLE h) {
    Locked<KsxBlock> b(h);
    return b && b->mode == FAXOPEN_READ;
}

} // namespace ksimgio

using namespace ksimgio;

EXPORT LONG OPENPAGEKSXFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info) {
    Locked<KsxBlock> b(h);
    if (!b || page < 0) return -1;
    if (b->current_page) ksx_close_page(*b);
    FaxPageInfo local{};
    if (!info) info = &local;
    // Read only after the close above, which raises the count: with page 1 still open, page 2 is
    // accepted only because of that.
    const int count = ksx_page_count(b->header);
    const bool current_layout = b->header[8] == '0';
    LONG result;
    if (b->mode == FAXOPEN_READ && page >= 1 && page <= count) {
        const BYTE* e = ksx_entry(b->header, page);
        info->width = entry_width(e);
        info->height = entry_height(e);
        info->page_flags = e[12];
        info->page_kind = e[13];
        if (!current_layout) {
            // The header's fine bit is used directly as the page flag, so KSXHDR_FINE and
            // KSXPAGE_FINE must be the same bit.
            info->page_flags = BYTE(ksx_header_flags(b->header) & KSXHDR_FINE);
            info->page_kind = KSXKIND_FAX;
        }
        b->current_page = WORD(page);
        const LONG offset = LONG(entry_offset(e));
        result = offset >= 0 && seek_to(b->file, offset) ? LONG(entry_length(e)) : -1;
        // A stored length above 0x7FFFFFFF turns negative as a LONG and counts as a failure.
        if (result < 0) result = -1;
    } else if (b->mode == FAXOPEN_CREATE && page == count + 1 && page <= KSX_MAX_PAGES) {
        // Fax pages are coded 1728 pixels wide: a wider one would be stored wrong.
        if (ksx_header_flags(b->header) != KSXHDR_THUMBNAIL && info->width > KSX_BAND_ROW_BYTES * 8)
            return -1;
        const LONG end = _llseek(b->file, 0, 2);
        if (end < 0) return -1;
        BYTE* e = ksx_entry(b->header, page);
        std::memset(e, 0, 16);
        put16(e, info->width);
        put16(e + 2, info->height);
        put32(e + 8, DWORD(end));
        e[12] = info->page_flags;
        e[13] = info->page_kind;
        b->current_page = WORD(page);
        // Page 1 sets the fine bit for the whole file; later pages keep theirs only in their
        // entries.
        if (page == 1) {
            const WORD flags = WORD((ksx_header_flags(b->header) & ~KSXHDR_FINE) |
                                    (info->page_flags & KSXPAGE_FINE));
            put16(b->header + 14, flags);
        }
        result = 0;
    } else {
        return -1;
    }
    b->codec = T4BandState{{0, 0}, mode};
    b->page_bytes = 0;
    b->rows_read = 0;
    b->saved_file = kNoFile;
    b->raw_written = false;

    if (result != -1 && current_layout && (info->page_flags & KSXPAGE_IMPLODED)) {
        char temp[150] = {};
        GetTempFileName(0, "", 0, temp);
        // GetTempFileName with 0 as its number already creates the file, so it is deleted even if
        // this open fails.
        const HFILE tf = temp[0] ? _lcreat(temp, 0) : HFILE_ERROR;
        if (tf == HFILE_ERROR) {
            if (temp[0]) delete_file(temp);
            return -1;
        }
        copy_name(b->temp_name, sizeof b->temp_name, temp);
        b->saved_file = b->file;
        b->file = tf;
        if (b->mode == FAXOPEN_READ) {
            BYTE* e = ksx_entry(b->header, page);
            const LONG plain = dcl_transfer(b->saved_file, tf, entry_length(e), false);
            if (plain < 0 || !seek_to(tf, 0)) return -1; // the page close removes the file
            // The read functions measure against the entry's length, so in memory it becomes the
            // plain one. The header of a file opened for reading is not written back.
            put32(e + 4, DWORD(plain));
            result = plain;
        }
    }
    return result;
}

EXPORT SHORT CLOSEPAGEKSXFILE(FAXFILEHANDLE h) {
    Locked<KsxBlock> b(h);
    if (!b) return -1;
    return ksx_close_page(*b);
}
