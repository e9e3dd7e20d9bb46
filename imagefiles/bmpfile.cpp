// Monochrome BMP files as one-page fax files; rows are kept bottom-up in the file.
#include "fileio.h"

namespace ksimgio {
namespace {

// Presents a one-bit BMP as a fax file with a single page: open the file, open page 1, move bands,
// close the page, close the file. A global memory block holds the header, the mode and the rows
// done, and each exported call after the open locks it again. Bands run top-down while the file
// runs bottom-up, so both transfer routines work out a file position from the rows done and flip
// the rows through a temporary buffer. In writing, the header goes out three times: at open to
// reserve its space, at page open with the sizes, and at close with the byte counts.
constexpr int kBmpHeaderSize = 62;

struct BmpBlock {
    static constexpr uint32_t kTag = kBmpTag;
    uint32_t tag;
    BYTE header[kBmpHeaderSize];
    char file_name[80];
    HFILE file;
    WORD mode;
    WORD page_count;
    WORD current_page;
    // In reading, this is everything from data_offset to the end of the file, so it can exceed the
    // page's rows; read_rows therefore limits itself by height as well.
    DWORD data_length;
    DWORD data_offset;
    // Counts file bytes, row padding included, in both directions; it is not the sum of the band
    // bytes.
    DWORD transferred;
    WORD page_mode;
    WORD rows_done;
    bool invert; // the file's colour 0 is the lighter one
};

LONG bmp_width(const BYTE* h) {
    return LONG(get32(h + 18));
}
LONG bmp_height(const BYTE* h) {
    return LONG(get32(h + 22));
}
// BMP rows are padded to 32 bits, band rows to 16. A width of 1728 gives 216 bytes for both, but
// 1736 gives 220 in the file and 218 in the band.
int file_row_bytes(LONG width) {
    return int((width + 31) / 32 * 4);
}
// Never longer than the file row of the same width, so copying this many bytes stays inside a file
// row.
int band_row_bytes(LONG width) {
    return int((width + 15) / 16 * 2);
}

// Fills 14 bytes of file header, 40 of info header and two colours of 4 bytes, 62 in all, which is
// also the data offset stored at 10. The sizes at 2 and 34 stay zero until CLOSEBMPFILE knows
// them.
void build_header(BYTE* h, WORD width, WORD height, bool fine) {
    std::memset(h, 0, kBmpHeaderSize);
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 10, kBmpHeaderSize);
    put32(h + 14, 40);
    put32(h + 18, width);
    put32(h + 22, height);
    put16(h + 26, 1);
    put16(h + 28, 1);
    put32(h + 38, 7874);
    // Pixels per metre: 7874 is 200 per inch and 3937 is 100. OPENPAGEBMPFILE gets the fine flag
    // back from this field.
    put32(h + 42, fine ? 7874 : 3937);
    std::memset(h + 58, 0xFF, 4); // colour 1 white; colour 0 stays black
}

bool open_page_ready(const BmpBlock& b) {
    return b.current_page == 1;
}

// The band read: rows above those done, from the file's bottom-up rows into top-down rows.
LONG read_rows(BmpBlock& b, BYTE* band, DWORD band_bytes) {
    if (b.mode != FAXOPEN_READ || !open_page_ready(b) || !band) return -1;
    const LONG width = bmp_width(b.header), height = bmp_height(b.header);
    const int frow = file_row_bytes(width), brow = band_row_bytes(width);
    const DWORD left = b.data_length > b.transferred ? b.data_length - b.transferred : 0;
    // The room is measured in padded file rows, so a band shorter than one of them gives 0, the
    // same answer as the end of the page.
    LONG n = LONG(std::min(left, band_bytes) / DWORD(frow));
    n = std::min<LONG>(n, height - b.rows_done);
    n = std::min<LONG>(n, LONG(band_bytes / DWORD(brow)));
    if (n <= 0) return 0;
    GlobalBuffer buf(DWORD(n) * DWORD(frow));
    if (!buf) return -1;
    // With height 100, 20 rows done and n = 30, this is file row 50. File rows 50 to 79 are page
    // rows 49 up to 20, just the next thirty.
    const LONG pos = LONG(b.data_offset) + (height - b.rows_done - n) * frow;
    if (!seek_to(b.file, pos) || !read_all(b.file, buf.get(), n * frow)) return -1;
    for (LONG i = 0; i < n; ++i)
        std::memcpy(band + size_t(i) * size_t(brow), buf.get() + size_t(n - 1 - i) * size_t(frow),
                    size_t(brow));
    // Both counters move only after a good read, so a failed call leaves the page where it was.
    b.rows_done = WORD(b.rows_done + n);
    b.transferred += DWORD(n * frow);
    // Rows are complemented when just one of the two holds: colour 0 is the lighter one, or the
    // page was opened with T4_WHITEONE. When both hold they cancel out.
    if (b.invert != bool(b.page_mode & T4_WHITEONE))
        for (LONG i = 0; i < n * brow; ++i)
            band[i] = BYTE(~band[i]);
    return n * brow;
}

// Takes top-down rows and stores their bits as given; page_mode plays no part here. Bytes after
// the last whole band row are ignored.
LONG write_rows(BmpBlock& b, const BYTE* band, DWORD band_bytes) {
    if (b.mode != FAXOPEN_CREATE || !open_page_ready(b) || !band) return -1;
    const LONG width = bmp_width(b.header), height = bmp_height(b.header);
    const int frow = file_row_bytes(width), brow = band_row_bytes(width);
    const LONG n = LONG(band_bytes / DWORD(brow));
    if (n == 0) return 0;
    // The file row that gets the band's last row. With height 100 and 20 rows done, 30 rows give
    // 50, while 90 rows give -10 and the whole band is refused before anything is written.
    const LONG first = height - b.rows_done - n;
    if (first < 0) return -1; // more rows than the page holds
    GlobalBuffer buf(DWORD(n) * DWORD(frow));
    if (!buf) return -1;
    for (LONG i = 0; i < n; ++i)
        std::memcpy(buf.get() + size_t(n - 1 - i) * size_t(frow), band + size_t(i) * size_t(brow),
                    size_t(brow));
    // The first band goes near the end of the data area and so extends the file; later bands fill
    // in towards the header.
    if (!seek_to(b.file, LONG(b.data_offset) + first * frow) ||
        !write_all(b.file, buf.get(), n * frow))
        return -1;
    b.rows_done = WORD(b.rows_done + n);
    b.transferred += DWORD(n * frow);
    // Counts padded file rows, whereas read_rows returns band bytes.
    return n * frow;
}

} // namespace
} // namespace ksimgio

using namespace ksimgio;

EXPORT FAXFILEHANDLE OPENBMPFILE(LPCSTR name, WORD mode, FaxFileInfo* info) {
    if (!name || (mode != FAXOPEN_READ && mode != FAXOPEN_CREATE)) return 0;
    const HGLOBAL h = new_block<BmpBlock>();
    if (!h) return 0;
    bool ok = false;
    {
        Locked<BmpBlock> b(h);
        if (b) {
            if (mode == FAXOPEN_READ) {
                b->file = _lopen(name, OF_READ);
                ok = b->file != HFILE_ERROR && read_exact(b->file, b->header, kBmpHeaderSize) &&
                     b->header[0] == 'B' && b->header[1] == 'M' && get16(b->header + 28) == 1;
                const LONG size = ok ? file_size(b->file) : -1;
                const DWORD offset = get32(b->header + 10);
                // A top-down BMP has a negative height and is refused below, because the row
                // positions assume bottom-up order.
                const LONG width = bmp_width(b->header), height = bmp_height(b->header);
                // Sizes that make no page, or data that lies outside the file, are refused.
                ok = ok && width > 0 && width <= 0xFFFF && height > 0 && height <= 0xFFFF &&
                     offset <= DWORD(size);
                // Other programs often put white first in the colour table; bits are taken
                // as 1 = white all the same.
                const DWORD palette = 14 + get32(b->header + 14);
                BYTE colours[8];
                if (ok && palette + 8 <= offset && seek_to(b->file, LONG(palette)) &&
                    read_exact(b->file, colours, 8)) {
                    // The entries are stored blue, green, red; green counts double. White gives
                    // 1020 and black 0, and equal colours leave invert false.
                    auto grey = [](const BYTE* c) { return c[0] + 2 * c[1] + c[2]; };
                    b->invert = grey(colours) > grey(colours + 4);
                }
                if (ok) {
                    b->data_offset = offset;
                    b->data_length = DWORD(size) - offset;
                    b->page_count = 1;
                    if (info) info->page_count = 1;
                }
            } else {
                b->file = _lcreat(name, 0);
                // Holds 62 bytes for the header; the page's sizes come with OPENPAGEBMPFILE.
                ok = b->file != HFILE_ERROR && write_exact(b->file, b->header, kBmpHeaderSize);
                b->data_offset = kBmpHeaderSize;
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

// Returns the stored data length in reading, 0 in creating and -1 on failure. A page being read
// can be opened again, which starts it from the top.
EXPORT LONG OPENPAGEBMPFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info) {
    Locked<BmpBlock> b(h);
    if (!b || page != 1) return -1;
    FaxPageInfo local{};
    if (!info) info = &local;
    LONG result;
    if (b->mode == FAXOPEN_CREATE) {
        // In creating, page_count also tells that the page was already opened, so a second opening
        // is refused.
        if (b->page_count || info->width == 0) return -1;
        build_header(b->header, info->width, info->height, info->page_flags & KSXPAGE_FINE);
        if (!seek_to(b->file, 0) || !write_exact(b->file, b->header, kBmpHeaderSize)) return -1;
        b->page_count = 1;
        result = 0;
    } else {
        if (!seek_to(b->file, LONG(b->data_offset))) return -1;
        info->width = WORD(bmp_width(b->header));
        info->height = WORD(bmp_height(b->header));
        info->page_flags = LONG(get32(b->header + 42)) >= 7874 ? KSXPAGE_FINE : 0;
        info->page_kind = KSXKIND_FAX;
        result = LONG(b->data_length);
    }
    b->current_page = 1;
    b->page_mode = mode;
    b->transferred = 0;
    b->rows_done = 0;
    return result;
}

// Transfers return -1 from here until the page is opened again.
EXPORT SHORT CLOSEPAGEBMPFILE(FAXFILEHANDLE h) {
    Locked<BmpBlock> b(h);
    if (!b) return -1;
    b->current_page = 0;
    return 0;
}

// Returns 0 when done, 1 when the final header could not be written, and -1 for a handle that
// cannot be locked. The file and the block are released in the first two cases.
EXPORT SHORT CLOSEBMPFILE(FAXFILEHANDLE h) {
    SHORT result = 0;
    {
        Locked<BmpBlock> b(h);
        if (!b) return -1;
        b->current_page = 0;
        if (b->mode == FAXOPEN_CREATE) {
            // The image size goes to 34 and the file size to 2: 100 rows of 216 bytes give 21600
            // and 21662.
            put32(b->header + 34, b->transferred);
            put32(b->header + 2, b->transferred + kBmpHeaderSize);
            if (!(seek_to(b->file, 0) && write_exact(b->file, b->header, kBmpHeaderSize)))
                result = 1;
        }
        _lclose(b->file);
        b->tag = 0;
    }
    GlobalFree(h);
    return result;
}

EXPORT SHORT READBMPBMPFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes) {
    Locked<BmpBlock> b(h);
    if (!b) return -1;
    return SHORT(read_rows(*b, band, usable_band(band_bytes)));
}

EXPORT SHORT WRITEBMPBMPFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes) {
    Locked<BmpBlock> b(h);
    if (!b) return -1;
    const LONG r = write_rows(*b, band, usable_band(band_bytes));
    // File rows can be longer than band rows, so the count may not fit. At width 16 a band row has
    // 2 bytes and a file row 4: 20000 band bytes become 40000, returned as 32767.
    return r > 32767 ? SHORT(32767) : SHORT(r);
}

// Gives the same top-down rows as the band read, not raw file bytes, but takes a LONG count. A
// negative count must be stopped before the cast, which would turn it into a huge one.
EXPORT LONG READBMPFILE(FAXFILEHANDLE h, void* buffer, LONG count) {
    Locked<BmpBlock> b(h);
    if (!b || count < 0) return -1;
    return read_rows(*b, static_cast<BYTE*>(buffer), DWORD(count));
}

EXPORT LONG WRITEBMPFILE(FAXFILEHANDLE h, const void* buffer, LONG count) {
    Locked<BmpBlock> b(h);
    if (!b || count < 0) return -1;
    return write_rows(*b, static_cast<const BYTE*>(buffer), DWORD(count));
}
