// TIFF fax files: Group 3 one-dimensional pages, one strip a page when written; any strips,
// either byte order and either fill order when read.
#include "fileio.h"

namespace ksimgio {
namespace {

// The layout is 2 bytes of entry count, 16 * 12 = 192 of entries, 4 of link to the next IFD and 16
// for the two resolution fractions, 214 in all. The fractions therefore start at 198 and 206.
// Adding an entry moves all these offsets, including those used in CLOSETIFFFILE.
constexpr int kIfdSize = 214;
constexpr int kIfdEntries = 16;
constexpr int kMaxIfds = 1024; // a longer chain is taken for a loop
// Keeps the buffer for one IFD to at most 1024 * 12 + 4 = 12292 bytes, whatever count a damaged
// file claims.
constexpr int kMaxIfdEntries = 1024;
constexpr DWORD kMaxStrips = 65535; // more strips than a page has rows make no sense
// Stands for a missing height, width or rows-per-strip value. A file that really states a height
// of 65535 is treated the same way, and its rows are then not limited by the height.
constexpr WORD kUnknown = 65535;

// The tags of one IFD that reading uses.
struct Ifd {
    DWORD offset; // where it was read
    DWORD next;
    DWORD width, height;
    WORD bits, compression, photometric, fill_order, samples, planar;
    DWORD rows_per_strip;
    DWORD group3;
    double x_res, y_res;
    WORD page_number, page_total;
    bool has_page_number;
    // StripOffsets and StripByteCounts: type, count and value field
    WORD so_type, sc_type;
    DWORD so_count, sc_count;
    // The four raw bytes of the value field, still in the file's byte order. They hold either the
    // list itself or its offset in the file; entry_value decides which from type and count.
    BYTE so_value[4], sc_value[4];
};

// The state behind one file handle, shared by reading and writing. A page is open exactly when
// current_page is not 0, and the read, write and close functions rely on that.
struct TiffBlock {
    static constexpr uint32_t kTag = kTiffTag;
    uint32_t tag;
    // When writing, bytes 4 to 7 receive the offset of the first IFD once the first page is
    // closed, and CLOSETIFFFILE writes the whole header again from here. When reading, each walk
    // along the IFDs starts from these bytes.
    BYTE header[8];
    char file_name[80];
    HFILE file;
    WORD mode;
    WORD header_flags;
    WORD page_count;
    // Starts at 4, inside the header, and after each page moves to the link field of the IFD just
    // written.
    DWORD link_pos; // next-IFD field the next IFD is linked into
    bool by_page_number;
    WORD current_page;
    DWORD strip_offset, strip_bytes;
    DWORD strip_used; // bytes consumed in the current strip
    DWORD written;    // bytes written for the page
    DWORD strip_count, strip_index;
    T4BandState codec;
    bool msb_first; // fill order 1: no bit reversal
    DWORD rows_read;
    Ifd ifd; // the IFD read last
    bool ifd_valid;
    bool big_endian;
    // writing
    DWORD page_width, page_height, rows_written;
    bool page_fine;
};

// Depends on big_endian, so OPENTIFFFILE sets that from the first two bytes before it reads any
// number. The bytes 00 2A give 42 in an "MM" file.
WORD rd16(const TiffBlock& b, const BYTE* p) {
    return b.big_endian ? WORD((p[0] << 8) | p[1]) : get16(p);
}
DWORD rd32(const TiffBlock& b, const BYTE* p) {
    return b.big_endian ? (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3]
                        : get32(p);
}

// Seeking takes a signed LONG, so an offset above 0x7FFFFFFF would turn negative; it is refused
// here.
bool read_at(HFILE f, DWORD pos, BYTE* buf, UINT n) {
    return pos <= 0x7FFFFFFF && seek_to(f, LONG(pos)) && read_exact(f, buf, n);
}

// A value of an entry: SHORT or LONG, the i-th of its list.
bool entry_value(const TiffBlock& b, WORD type, DWORD count, const BYTE* value, DWORD i,
                 DWORD& out) {
    if (i >= count) return false;
    // Type 3 is SHORT and type 4 is LONG. Other types give size 0 and are refused, so the caller
    // keeps its default.
    const DWORD size = type == 3 ? 2 : type == 4 ? 4 : 0;
    if (!size) return false;
    BYTE buf[4];
    const BYTE* p;
    // TIFF stores a list of up to 4 bytes in the entry itself and a longer one at the offset found
    // there. The product needs 64 bits: 0x80000002 SHORTs would wrap to 4 and look like a list
    // held in the entry.
    if (uint64_t(count) * size <= 4) {
        p = value + i * size;
    } else {
        // The limit on count keeps i * size below 2^30, so that product cannot overflow 32 bits.
        if (count > 0x0FFFFFFF || !read_at(b.file, rd32(b, value) + i * size, buf, UINT(size)))
            return false;
        p = buf;
    }
    out = size == 2 ? rd16(b, p) : rd32(b, p);
    return true;
}

// Reads a fraction of two LONGs through the offset in the entry. A wrong type, a failed read or a
// zero denominator all give 0, which later counts as not fine.
double rational(const TiffBlock& b, const BYTE* value, WORD type) {
    if (type != 5) return 0;
    BYTE r[8];
    if (!read_at(b.file, rd32(b, value), r, 8)) return 0;
    const DWORD num = rd32(b, r), den = rd32(b, r + 4);
    return den ? double(num) / double(den) : 0;
}

// Overwrites d from the start, even when it then fails, so a caller that must keep its current IFD
// passes a copy. The offset is passed by value, which lets a caller hand in d.next together with
// d.
bool read_ifd(TiffBlock& b, DWORD offset, Ifd& d) {
    d = Ifd{};
    d.offset = offset;
    d.width = d.height = kUnknown;
    // These values stand when a tag is missing or has an unusable type. With compression 1 a page
    // that does not name its coding is refused later, while a missing fill order is read as
    // highest bit first.
    d.bits = 1;
    d.compression = 1;
    d.fill_order = 1;
    d.samples = 1;
    d.rows_per_strip = kUnknown;
    d.planar = 1;
    BYTE cnt[2];
    // Offsets below 8 point into the file header and cannot be an IFD.
    if (offset < 8 || !read_at(b.file, offset, cnt, 2)) return false;
    const int n = rd16(b, cnt);
    if (n == 0 || n > kMaxIfdEntries) return false;
    // The entries and the 4-byte link behind them are read in one go, so an IFD cut off by the end
    // of the file fails as a whole.
    GlobalBuffer buf(DWORD(n) * 12 + 4);
    if (!buf || !read_exact(b.file, buf.get(), UINT(n * 12 + 4))) return false;
    for (int i = 0; i < n; ++i) {
        const BYTE* e = buf.get() + i * 12;
        const WORD tag = rd16(b, e), type = rd16(b, e + 2);
        const DWORD count = rd32(b, e + 4);
        const BYTE* v = e + 8;
        DWORD val = 0;
        const bool num = entry_value(b, type, count, v, 0, val);
        switch (tag) {
        case 256:
            if (num) d.width = val;
            break;
        case 257:
            if (num) d.height = val;
            break;
        case 258:
            if (num) d.bits = WORD(val);
            break;
        case 259:
            if (num) d.compression = WORD(val);
            break;
        case 262:
            if (num) d.photometric = WORD(val);
            break;
        case 266:
            if (num) d.fill_order = WORD(val);
            break;
        case 273:
            // Type, count and value are kept unchecked at this point; enter_strip tests each strip
            // when it is about to be used.
            d.so_type = type;
            d.so_count = count;
            std::memcpy(d.so_value, v, 4);
            break;
        case 277:
            if (num) d.samples = WORD(val);
            break;
        case 278:
            if (num) d.rows_per_strip = val;
            break;
        case 279:
            d.sc_type = type;
            d.sc_count = count;
            std::memcpy(d.sc_value, v, 4);
            break;
        case 282:
            d.x_res = rational(b, v, type);
            break;
        case 283:
            d.y_res = rational(b, v, type);
            break;
        case 284:
            if (num) d.planar = WORD(val);
            break;
        case 292:
            if (num) d.group3 = val;
            break;
        case 297:
            // Two SHORTs share the value field: the page number, counted from 0, and the total. A
            // total of 0 makes OPENTIFFFILE count the IFDs instead.
            d.page_number = rd16(b, v);
            d.page_total = rd16(b, v + 2);
            d.has_page_number = true;
            break;
        default:
            break;
        }
    }
    d.next = rd32(b, buf.get() + n * 12);
    return true;
}

// Rounds up, so 150 rows at 16 a strip give (150 + 15) / 16 = 10. The sum is made in 64 bits
// because a damaged height near 2^32 would wrap. Zero rows per strip gives 0, which makes the
// caller refuse the page.
DWORD strips_per_page(const Ifd& d) {
    if (d.rows_per_strip == 0) return 0;
    return DWORD((uint64_t(d.height) + d.rows_per_strip - 1) / d.rows_per_strip);
}

// Takes strip i of the current IFD and seeks to it; false when it lies outside the file.
bool enter_strip(TiffBlock& b, DWORD i) {
    DWORD off = 0, cnt = 0;
    if (!entry_value(b, b.ifd.so_type, b.ifd.so_count, b.ifd.so_value, i, off) ||
        !entry_value(b, b.ifd.sc_type, b.ifd.sc_count, b.ifd.sc_value, i, cnt))
        return false;
    const LONG size = file_size(b.file);
    // The offset is tested first, so the subtraction cannot go below zero. In a file of 1000 bytes
    // a strip at 900 may hold at most 100. Adding off and cnt instead could wrap and let a bad
    // strip through.
    if (size < 0 || off > DWORD(size) || cnt > DWORD(size) - off) return false;
    b.strip_index = i;
    b.strip_offset = off;
    b.strip_bytes = cnt;
    b.strip_used = 0;
    return seek_to(b.file, LONG(off));
}

// Moves on to the next strip when the current one is used up; false at the page's end.
bool strip_ready(TiffBlock& b, bool& failed) {
    failed = false;
    // This is a loop because a strip may be empty: entering one leaves strip_used equal to
    // strip_bytes, and the search goes on.
    while (b.strip_used >= b.strip_bytes) {
        if (b.strip_index + 1 >= b.strip_count) return false;
        if (!enter_strip(b, b.strip_index + 1)) {
            failed = true;
            return false;
        }
    }
    return true;
}

// A single SHORT takes the first two bytes of the value field and the rest is zeroed. Anything
// else is stored as one LONG, so a pair of SHORTs is passed with the first in the low half.
void put_entry(BYTE* e, WORD tag, WORD type, DWORD count, DWORD value) {
    put16(e, tag);
    put16(e + 2, type);
    put32(e + 4, count);
    if (type == 3 && count == 1) {
        put16(e + 8, WORD(value));
        put16(e + 10, 0);
    } else {
        put32(e + 8, value);
    }
}

// When writing, this completes the page: the coder's last bits, then the IFD, then the link that
// makes the page reachable. When reading, it only marks the page as closed.
SHORT tiff_close_page(TiffBlock& b) {
    SHORT result = 0;
    if (b.current_page && b.mode == FAXOPEN_CREATE) {
        // The leftover bits belong to the strip, so they must be in the file and counted before
        // its end is taken as the place for the IFD.
        const LONG pending = t4_flush_pending(b.file, b.codec);
        if (pending < 0)
            result = -1;
        else
            b.written += DWORD(pending);
        LONG pos = _llseek(b.file, 0, 2);
        // An end at 1001 gets one zero byte and the IFD goes to 1002. The extra byte is not
        // counted in written, since it is not part of the strip.
        if (pos >= 0 && (pos & 1)) { // IFDs start on a word boundary
            const BYTE zero = 0;
            pos = write_exact(b.file, &zero, 1) ? pos + 1 : -1;
        }
        // A height given when the page was opened wins; only with 0 are the rows passed to
        // WRITEBMPTIFFFILE used.
        const DWORD height = b.page_height ? b.page_height : b.rows_written;
        BYTE ifd[kIfdSize] = {};
        put16(ifd, kIfdEntries);
        BYTE* e = ifd + 2;
        const DWORD ipos = DWORD(pos);
        const bool fine = b.page_fine || (b.header_flags & KSXHDR_FINE);
        // TIFF wants the entries in rising order of tag, so a new one has to go in its sorted
        // place. CLOSETIFFFILE finds the page count by its position as entry 15.
        put_entry(e + 0 * 12, 254, 3, 1, 2);
        put_entry(e + 1 * 12, 256, 4, 1, b.page_width);
        put_entry(e + 2 * 12, 257, 4, 1, height);
        put_entry(e + 3 * 12, 258, 3, 1, 1);
        put_entry(e + 4 * 12, 259, 3, 1, 3);
        put_entry(e + 5 * 12, 262, 3, 1, 0);
        put_entry(e + 6 * 12, 266, 3, 1, 2);
        put_entry(e + 7 * 12, 273, 4, 1, b.strip_offset);
        put_entry(e + 8 * 12, 277, 3, 1, 1);
        put_entry(e + 9 * 12, 278, 4, 1, height);
        put_entry(e + 10 * 12, 279, 4, 1, b.written);
        put_entry(e + 11 * 12, 282, 5, 1, ipos + 198);
        put_entry(e + 12 * 12, 283, 5, 1, ipos + 206);
        // The value 4 says that fill bits are used before the end-of-line codes; bit 0 is clear,
        // which means one-dimensional coding.
        put_entry(e + 13 * 12, 292, 4, 1, 4);
        put_entry(e + 14 * 12, 296, 3, 1, 2);
        // PageNumber as two SHORTs: page - 1, then the page count.
        put_entry(e + 15 * 12, 297, 3, 2, DWORD(b.current_page - 1) | (DWORD(b.page_count) << 16));
        put32(ifd + 198, 204);
        put32(ifd + 202, 1);
        put32(ifd + 206, fine ? 196 : 98);
        put32(ifd + 210, 1);
        BYTE link[4];
        put32(link, ipos);
        // The IFD is written before the link to it, so when writing the IFD fails the chain still
        // ends at the page before.
        if (pos < 0 || !write_exact(b.file, ifd, kIfdSize) || !seek_to(b.file, LONG(b.link_pos)) ||
            !write_exact(b.file, link, 4)) {
            result = -1;
        } else {
            // The header in memory has to follow the file, because CLOSETIFFFILE writes it back
            // and would otherwise set the first link to 0 again.
            if (b.link_pos == 4) put32(b.header + 4, ipos);
            b.link_pos = ipos + 2 + kIfdEntries * 12;
        }
        _llseek(b.file, 0, 2);
    }
    // Cleared after a failure too, so closing the file does not try to write this page a second
    // time.
    b.current_page = 0;
    return result;
}

} // namespace
} // namespace ksimgio

using namespace ksimgio;

EXPORT FAXFILEHANDLE OPENTIFFFILE(LPCSTR name, WORD mode, FaxFileInfo* info) {
    if (!name || (mode != FAXOPEN_READ && mode != FAXOPEN_CREATE)) return 0;
    const HGLOBAL h = new_block<TiffBlock>();
    if (!h) return 0;
    bool ok = false;
    {
        Locked<TiffBlock> b(h);
        if (b) {
            if (mode == FAXOPEN_READ) {
                b->file = _lopen(name, OF_READ);
                ok = b->file != HFILE_ERROR && read_exact(b->file, b->header, 8);
                if (ok) {
                    const bool ii = b->header[0] == 'I' && b->header[1] == 'I';
                    const bool mm = b->header[0] == 'M' && b->header[1] == 'M';
                    b->big_endian = mm;
                    ok = (ii || mm) && rd16(*b, b->header + 2) == 42 &&
                         read_ifd(*b, rd32(*b, b->header + 4), b->ifd);
                }
                if (ok) {
                    b->ifd_valid = true;
                    b->by_page_number = b->ifd.page_total != 0;
                    int count = b->ifd.page_total;
                    if (!count) {
                        // No page count: the pages are the IFDs of the chain, in order.
                        count = 1;
                        Ifd d = b->ifd;
                        // Stops at the end of the chain, at an IFD that cannot be read, or at 1024
                        // pages, which also ends a chain that loops.
                        while (d.next && count < kMaxIfds && read_ifd(*b, d.next, d))
                            ++count;
                        b->ifd = d;
                    }
                    b->page_count = WORD(count);
                    // The file counts as fine above 98, but OPENPAGETIFFFILE calls a page fine
                    // only from 196 on; a page of 150 gives a fine file with a page that is not.
                    b->header_flags = b->ifd.y_res > 98 ? KSXHDR_FINE : 0;
                    if (info) {
                        // The caller's field is a single byte: 300 pages are reported as 255,
                        // while page_count in the block keeps 300 and page 300 can still be
                        // opened.
                        info->page_count = BYTE(count > 255 ? 255 : count);
                        info->header_flags = b->header_flags;
                    }
                }
            } else {
                b->header[0] = b->header[1] = 'I';
                put16(b->header + 2, 42);
                b->file = _lcreat(name, 0);
                ok = b->file != HFILE_ERROR && write_exact(b->file, b->header, 8);
                b->header_flags = info ? info->header_flags : 0;
                b->link_pos = 4;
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

EXPORT LONG OPENPAGETIFFFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info) {
    Locked<TiffBlock> b(h);
    if (!b || page < 0) return -1;
    if (b->current_page) tiff_close_page(*b);
    FaxPageInfo local{};
    if (!info) info = &local;
    // Drops the bits carried over from the page before, which would otherwise run into the first
    // line of this one.
    b->codec = T4BandState{{0, 0}, mode};
    b->rows_read = 0;
    b->written = 0;
    b->rows_written = 0;
    if (b->mode == FAXOPEN_CREATE) {
        // Pages are coded 1728 pixels wide: a wider one would be stored wrong.
        if (info->width > KSX_BAND_ROW_BYTES * 8) return -1;
        const LONG end = _llseek(b->file, 0, 2);
        if (end < 0) return -1;
        // In create mode the requested number is not used: pages are numbered in the order they
        // are opened. The width test stands above this line, so a refused page is not counted.
        ++b->page_count;
        b->current_page = b->page_count;
        b->strip_offset = DWORD(end);
        b->page_width = info->width;
        b->page_height = info->height;
        b->page_fine = info->page_flags & KSXPAGE_FINE;
        return 0;
    }
    if (page < 1 || page > b->page_count) return -1;
    Ifd d = b->ifd;
    bool found = false;
    if (b->by_page_number) {
        // Page numbers are stored from 0, so page 3 is the IFD holding 2. When the IFD read last
        // is already the right one, the walk from the start of the file is saved.
        if (b->ifd_valid && d.page_number + 1 == page) {
            found = true;
        } else {
            DWORD at = rd32(*b, b->header + 4);
            // Pages may stand in any order in the file, so the search looks at each IFD until the
            // number fits. The limit ends it when the chain loops.
            for (int i = 0; i < kMaxIfds && at; ++i) {
                if (!read_ifd(*b, at, d)) break;
                if (d.page_number + 1 == page) {
                    found = true;
                    break;
                }
                at = d.next;
            }
        }
    } else {
        DWORD at = rd32(*b, b->header + 4);
        // Without page numbers the position in the chain counts. The loop ends right after the
        // wanted IFD is read, so d still holds that page.
        for (int i = 1; i <= page && at; ++i) {
            if (!read_ifd(*b, at, d)) break;
            if (i == page) found = true;
            at = d.next;
        }
    }
    // The search worked on the copy d, so a page that is not found leaves b->ifd as it was.
    if (!found) return -1;
    b->ifd = d;
    b->ifd_valid = true;
    // Only 1728-pixel Group 3 one-dimensional pages in a known fill order can be decoded.
    if (d.compression != 3 || (d.group3 & 1) || d.width != 1728 ||
        (d.fill_order != 1 && d.fill_order != 2) || d.bits != 1 || d.samples != 1)
        return -1;
    // Takes the smallest limit, so no index goes past either list: a page needing 10 strips with
    // only 8 lengths listed is read up to the eighth.
    b->strip_count = std::min({strips_per_page(d), d.so_count, d.sc_count, kMaxStrips});
    if (b->strip_count == 0 || !enter_strip(*b, 0)) return -1;
    b->msb_first = d.fill_order == 1;
    // Set only after all checks have passed; a refused page stays closed and the read functions
    // return -1 for it.
    b->current_page = WORD(page);
    info->width = WORD(d.width);
    info->height = WORD(d.height > 0xFFFF ? 0xFFFF : d.height);
    info->page_flags = d.y_res >= 196 ? KSXPAGE_FINE : 0;
    info->page_kind = KSXKIND_FAX;
    // This is the size of the first strip, not of the whole page. The mask keeps it from being
    // negative, as -1 means failure.
    return LONG(b->strip_bytes & 0x7FFFFFFF);
}

EXPORT SHORT CLOSEPAGETIFFFILE(FAXFILEHANDLE h) {
    Locked<TiffBlock> b(h);
    if (!b) return -1;
    return tiff_close_page(*b);
}

EXPORT SHORT CLOSETIFFFILE(FAXFILEHANDLE h) {
    SHORT result = 0;
    {
        Locked<TiffBlock> b(h);
        if (!b) return -1;
        // An open page must be finished first: it adds the last IFD and may set the first link in
        // the header, both of which are needed below.
        if (b->current_page && tiff_close_page(*b) != 0) result = 1;
        if (b->mode == FAXOPEN_CREATE) {
            if (!seek_to(b->file, 0) || !write_exact(b->file, b->header, 8)) result = 1;
            // Every IFD gets the final page count.
            DWORD at = get32(b->header + 4);
            for (int i = 0; at && i < b->page_count; ++i) {
                BYTE total[2], next[4];
                put16(total, b->page_count);
                // Comes to at + 192, the second SHORT of the PageNumber entry. Each IFD was
                // written with the count known at that time, so page 1 of 3 still says 1 until
                // this step.
                const DWORD field = at + 2 + 15 * 12 + 8 + 2;
                if (!seek_to(b->file, LONG(field)) || !write_exact(b->file, total, 2) ||
                    !read_at(b->file, at + 2 + kIfdEntries * 12, next, 4)) {
                    result = 1;
                    break;
                }
                at = get32(next);
            }
        }
        _lclose(b->file);
        b->tag = 0;
    }
    GlobalFree(h);
    return result;
}

EXPORT LONG READTIFFFILE(FAXFILEHANDLE h, void* buffer, LONG count) {
    Locked<TiffBlock> b(h);
    if (!b || b->mode != FAXOPEN_READ || !b->current_page || count < 0 || !buffer) return -1;
    bool failed;
    if (!strip_ready(*b, failed)) return failed ? -1 : 0;
    // A read does not cross from one strip into the next: with 100 bytes left, a request for 500
    // returns 100. The caller repeats the call until it gets 0.
    const LONG n = LONG(std::min<DWORD>(DWORD(count), b->strip_bytes - b->strip_used));
    if (!read_all(b->file, static_cast<BYTE*>(buffer), n)) return -1;
    b->strip_used += DWORD(n);
    return n;
}

EXPORT LONG WRITETIFFFILE(FAXFILEHANDLE h, const void* buffer, LONG count) {
    Locked<TiffBlock> b(h);
    if (!b || b->mode != FAXOPEN_CREATE || !b->current_page || count < 0 || !buffer) return -1;
    if (!write_all(b->file, static_cast<const BYTE*>(buffer), count)) return -1;
    // The bytes go into the strip as they are, so they must already be coded as the IFD will
    // state, including fill order 2. Rows are not counted here; a page written only this way needs
    // its height given to OPENPAGETIFFFILE.
    b->written += DWORD(count);
    return count;
}

EXPORT SHORT READBMPTIFFFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes) {
    Locked<TiffBlock> b(h);
    if (!b || b->mode != FAXOPEN_READ || !b->current_page || !band) return -1;
    bool failed;
    if (!strip_ready(*b, failed)) return failed ? -1 : 0;
    int max_rows = usable_band(band_bytes) / KSX_BAND_ROW_BYTES;
    if (b->ifd.height != kUnknown) {
        // Rows beyond the page's length (end-of-page codes) are not part of the image.
        if (b->rows_read >= b->ifd.height) return 0;
        // With a height of 150 and 144 rows already returned, at most 6 more are decoded, even if
        // the band has room for more.
        max_rows = int(std::min<DWORD>(DWORD(max_rows), b->ifd.height - b->rows_read));
    }
    // Each strip is coded on its own: it starts with an EOL, and its last line may lack one.
    DWORD consumed = 0;
    const int rows = t4_read_band(b->file, b->strip_bytes - b->strip_used, b->strip_used == 0, true,
                                  !b->msb_first, b->codec, band, max_rows, consumed);
    if (rows < 0) return -1;
    // Min-is-black: the coded white runs are the page's black.
    if (b->ifd.photometric == 1) INVERTBYTES(band, WORD(rows * KSX_BAND_ROW_BYTES));
    b->strip_used += consumed;
    b->rows_read += DWORD(rows);
    return SHORT(rows * KSX_BAND_ROW_BYTES);
}

EXPORT SHORT WRITEBMPTIFFFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes) {
    Locked<TiffBlock> b(h);
    if (!b || b->mode != FAXOPEN_CREATE || !b->current_page || !band) return -1;
    band_bytes = usable_band(band_bytes);
    const LONG written = t4_write_band(b->file, band, band_bytes, 0, b->codec);
    if (written < 0) return -1;
    b->written += DWORD(written);
    b->rows_written += band_bytes / KSX_BAND_ROW_BYTES;
    // Returns the part of the band that was taken in, not the size after coding, which goes into
    // written for the strip length.
    return SHORT(band_bytes);
}

// A test entry that nothing calls; it touches no files.
EXPORT SHORT TESTTIFF() {
    return 1;
}
