// Thumbnail files from KSX, TIFF and BMP sources, and the makers' common loop.
#include "ksx.h"
#include "thumbs.h"

namespace ksimgio {

// Opens the source through the family's function pointers, creates a KSX thumbnail file and, for
// each page, shrinks bands of n source rows into one thumbnail row until a read gives nothing
// more. One loop serves the three exported makers, which differ only in the SourceFamily they
// pass. A source page is opened before its thumbnail page, because its size and flags set the
// thumbnail's size. The first failure ends the loop with -1, but both files are still closed.
SHORT make_thumbnails(LPCSTR source, LPCSTR thumbnail, const SourceFamily& fam) {
    FaxFileInfo si{};
    const FAXFILEHANDLE src = fam.open(source, FAXOPEN_READ, &si);
    if (!src) return -1;
    FaxFileInfo ti{'0', 0, KSXHDR_THUMBNAIL};
    const FAXFILEHANDLE dst = OPENKSXFILE(thumbnail, FAXOPEN_CREATE, &ti);
    if (!dst) {
        fam.close(src);
        return -1;
    }
    SHORT result = 0;
    const int pages = fam.all_pages ? si.page_count : 1;
    for (int p = 1; p <= pages && result == 0; ++p) {
        FaxPageInfo pi{};
        if (fam.open_page(src, SHORT(p), fam.page_mode, &pi) == -1) {
            result = -1;
            break;
        }
        const bool fine = fam.fine_from_header ? si.header_flags == KSXHDR_FINE
                                               : (pi.page_flags & KSXPAGE_FINE) != 0;
        // Each thumbnail pixel covers 16 x 16 fine or 16 x 8 normal source pixels. A fine page
        // 1728 wide and 2200 high becomes 108 x 137.
        const WORD n = fine ? 16 : 8;
        const DWORD row_bytes = fam.row_bytes(src, pi);
        // A thumbnail pixel reads two bytes of each source row: never past the band's rows.
        const WORD width = WORD(std::min<DWORD>(pi.width / 16, row_bytes / 2));
        FaxPageInfo tp{width, WORD(pi.height / n), 0, KSXKIND_THUMBNAIL};
        if (OPENPAGEKSXFILE(dst, SHORT(p), 0, &tp) == -1) {
            fam.close_page(src);
            result = -1;
            break;
        }
        const DWORD band_bytes = row_bytes * n;
        const DWORD thumb_bytes = DWORD(thumb_row_bytes(tp.width));
        // The band readers report their byte count as a SHORT, so a larger band could not be told
        // from a failure. Such a page stays in the file without rows, which keeps the page numbers
        // in step.
        if (tp.width && band_bytes <= 32767) {
            GlobalBuffer band(band_bytes);
            GlobalBuffer row(thumb_bytes);
            if (!band || !row) {
                result = -1;
            } else {
                while (fam.read_band(src, band.get(), WORD(band_bytes)) > 0) {
                    std::memset(row.get(), 0, thumb_bytes);
                    SHRINKMONOBAND(row.get(), band.get(), tp.width, WORD(row_bytes), n);
                    if (WRITEKSXFILE(dst, row.get(), LONG(thumb_bytes)) != LONG(thumb_bytes)) {
                        result = -1;
                        break;
                    }
                }
            }
        }
        fam.close_page(src);
        CLOSEPAGEKSXFILE(dst);
    }
    CLOSEKSXFILE(dst);
    fam.close(src);
    return result;
}

namespace {
WORD fixed_rows(FAXFILEHANDLE, const FaxPageInfo&) {
    // KSX bands hold rows of 1728 pixels whatever width the page entry gives.
    return KSX_BAND_ROW_BYTES;
}
WORD bmp_rows(FAXFILEHANDLE, const FaxPageInfo& pi) {
    // Rounds up to whole 16-bit words: 100 pixels take 7 words, so 14 bytes.
    return WORD((pi.width + 15) / 16 * 2);
}
} // namespace

} // namespace ksimgio

using namespace ksimgio;

EXPORT SHORT KSX2TNVFILE(LPCSTR source, LPCSTR thumbnail) {
    // T4_WHITEONE is the page mode: SHRINKMONOBAND counts 1 bits as white, so the decoder has to
    // deliver them that way.
    static const SourceFamily fam{OPENKSXFILE,      CLOSEKSXFILE,   OPENPAGEKSXFILE,
                                  CLOSEPAGEKSXFILE, READBMPKSXFILE, fixed_rows,
                                  T4_WHITEONE,      true,           true};
    return make_thumbnails(source, thumbnail, fam);
}

EXPORT SHORT TIFF2TNVFILE(LPCSTR source, LPCSTR thumbnail) {
    static const SourceFamily fam{OPENTIFFFILE,
                                  CLOSETIFFFILE,
                                  OPENPAGETIFFFILE,
                                  CLOSEPAGETIFFFILE,
                                  READBMPTIFFFILE,
                                  fixed_rows,
                                  T4_WHITEONE,
                                  true,
                                  true};
    return make_thumbnails(source, thumbnail, fam);
}

// BMP rows are padded to 16 bits: the maker reduces rows of the band's own size.
EXPORT SHORT BMP2TNVFILE(LPCSTR source, LPCSTR thumbnail) {
    // With both switches false only page 1 is converted, and the page's own flags choose n.
    static const SourceFamily fam{
        OPENBMPFILE, CLOSEBMPFILE, OPENPAGEBMPFILE, CLOSEPAGEBMPFILE, READBMPBMPFILE, bmp_rows, 0,
        false,       false};
    return make_thumbnails(source, thumbnail, fam);
}
