// The type-dispatching fax file interface, conversion between types and page compression.
#include "ksx.h"

namespace ksimgio {
namespace {

// Routes each fax file call to one of five formats through a table of function pointers picked by
// type number. Conversion and page compression are built on top. CONVERTFILE decodes rows from one
// format and writes them in another, through the dispatching calls. COMPRESSFAXFILE copies a KSX
// file page by page with one flag changed, and can then put the copy in the source's place by
// renaming. Callers pass the type with each call, and it must match the one the handle was opened
// with.
struct Family {
    FAXFILEHANDLE (*open)(LPCSTR, WORD, FaxFileInfo*);
    SHORT (*close)(FAXFILEHANDLE);
    LONG (*open_page)(FAXFILEHANDLE, SHORT, WORD, FaxPageInfo*);
    SHORT (*close_page)(FAXFILEHANDLE);
    LONG (*read)(FAXFILEHANDLE, void*, LONG);
    LONG (*write)(FAXFILEHANDLE, const void*, LONG);
    SHORT (*read_band)(FAXFILEHANDLE, BYTE*, WORD);
    SHORT (*write_band)(FAXFILEHANDLE, const BYTE*, WORD);
    SHORT (*thumbnail)(LPCSTR, LPCSTR);
};

// The entries are positional, so a function out of place would be called for another's job
// wherever the signatures agree, as with the two close functions.
constexpr Family kKsx{OPENKSXFILE,  CLOSEKSXFILE,   OPENPAGEKSXFILE, CLOSEPAGEKSXFILE, READKSXFILE,
                      WRITEKSXFILE, READBMPKSXFILE, WRITEBMPKSXFILE, KSX2TNVFILE};
constexpr Family kBmp{OPENBMPFILE,  CLOSEBMPFILE,   OPENPAGEBMPFILE, CLOSEPAGEBMPFILE, READBMPFILE,
                      WRITEBMPFILE, READBMPBMPFILE, WRITEBMPBMPFILE, BMP2TNVFILE};
constexpr Family kDcx{OPENDCXFILE,  CLOSEDCXFILE,   OPENPAGEDCXFILE, CLOSEPAGEDCXFILE, READDCXFILE,
                      WRITEDCXFILE, READBMPDCXFILE, WRITEBMPDCXFILE, DCX2TNVFILE};
constexpr Family kPcx{OPENPCXFILE,  CLOSEPCXFILE,   OPENPAGEPCXFILE, CLOSEPAGEPCXFILE, READPCXFILE,
                      WRITEPCXFILE, READBMPPCXFILE, WRITEBMPPCXFILE, PCX2TNVFILE};
constexpr Family kTiff{OPENTIFFFILE,      CLOSETIFFFILE,    OPENPAGETIFFFILE,
                       CLOSEPAGETIFFFILE, READTIFFFILE,     WRITETIFFFILE,
                       READBMPTIFFFILE,   WRITEBMPTIFFFILE, TIFF2TNVFILE};

// Gives null for an unknown type. Each caller turns that into its own failure value, some 0 and
// some -1.
const Family* family(SHORT type) {
    switch (type) {
    case FAXFILE_KSX:
        return &kKsx;
    case FAXFILE_BMP:
        return &kBmp;
    case FAXFILE_DCX:
        return &kDcx;
    case FAXFILE_PCX:
        return &kPcx;
    case FAXFILE_TIFF:
        return &kTiff;
    default:
        return nullptr;
    }
}

constexpr WORD kCountBand = 22032; // 102 rows of 216 bytes
constexpr WORD kCopyBand = 10240;
constexpr LONG kCompressBuffer = 35256;

} // namespace
} // namespace ksimgio

using namespace ksimgio;

// The answer is the first format whose own open accepts the file. A KSX file marked as thumbnails
// gives -1 at once, without trying the others.
EXPORT SHORT FILETYPE(LPCSTR name) {
    FaxFileInfo info{};
    if (FAXFILEHANDLE h = OPENKSXFILE(name, FAXOPEN_READ, &info)) {
        CLOSEKSXFILE(h);
        return (info.header_flags & KSXHDR_THUMBNAIL) ? -1 : FAXFILE_KSX;
    }
    const SHORT order[] = {FAXFILE_DCX, FAXFILE_TIFF, FAXFILE_PCX, FAXFILE_BMP};
    for (SHORT type : order) {
        const Family* f = family(type);
        if (FAXFILEHANDLE h = f->open(name, FAXOPEN_READ, &info)) {
            f->close(h);
            return type;
        }
    }
    return -1;
}

EXPORT FAXFILEHANDLE OPENFAXFILE(LPCSTR name, WORD mode, FaxFileInfo* info, SHORT type) {
    const Family* f = family(type);
    return f ? f->open(name, mode, info) : 0;
}

EXPORT SHORT CLOSEFAXFILE(FAXFILEHANDLE h, SHORT type) {
    const Family* f = family(type);
    return f ? f->close(h) : 0;
}

EXPORT LONG OPENPAGEFAXFILE(FAXFILEHANDLE h, SHORT page, WORD mode, FaxPageInfo* info, SHORT type) {
    const Family* f = family(type);
    if (!f) return -1;
    // TIFF and KSX pages are opened with T4_WHITEONE added. The BMP, DCX and PCX readers
    // complement their rows on that flag, so the next line passes the mode unchanged.
    if (type == FAXFILE_TIFF) return f->open_page(h, page, WORD(mode | T4_WHITEONE), info);
    if (type != FAXFILE_KSX) return f->open_page(h, page, mode, info);

    FaxPageInfo local{};
    if (!info) info = &local;
    const WORD ksx_mode = WORD(mode | T4_WHITEONE);
    const LONG result = OPENPAGEKSXFILE(h, page, ksx_mode, info);
    if (result == -1) return -1;
    // KSX pages are reported as 1728 wide whatever the open stored; that is the 216-byte row used
    // for counting below.
    info->width = 1728;
    if (ksx_is_read_handle(h) && info->height == 0) {
        // A received page without a line count: count its rows, then start again.
        GlobalBuffer band(kCountBand);
        if (!band) return -1;
        DWORD rows = 0;
        SHORT got;
        while ((got = READBMPKSXFILE(h, band.get(), kCountBand)) > 0)
            rows += DWORD(got) / KSX_BAND_ROW_BYTES;
        // Counting has used up the page, so it is opened again from the start. The second result
        // goes to a separate block to keep the width already set in info.
        FaxPageInfo again{};
        if (OPENPAGEKSXFILE(h, page, ksx_mode, &again) == -1) return -1;
        info->height = WORD(rows > 0xFFFF ? 0xFFFF : rows);
    }
    return result;
}

EXPORT SHORT CLOSEPAGEFAXFILE(FAXFILEHANDLE h, SHORT type) {
    const Family* f = family(type);
    return f ? f->close_page(h) : -1;
}

EXPORT LONG READFAXFILE(FAXFILEHANDLE h, void* buffer, LONG count, SHORT type) {
    const Family* f = family(type);
    return f ? f->read(h, buffer, count) : -1;
}

EXPORT LONG WRITEFAXFILE(FAXFILEHANDLE h, const void* buffer, LONG count, SHORT type) {
    const Family* f = family(type);
    return f ? f->write(h, buffer, count) : -1;
}

EXPORT SHORT READBMPFAXFILE(FAXFILEHANDLE h, BYTE* band, WORD band_bytes, SHORT type) {
    const Family* f = family(type);
    if (!f) return 0;
    const SHORT r = f->read_band(h, band, band_bytes);
    // A failed read looks the same as the end of the page: both give 0.
    return r < 0 ? SHORT(0) : r;
}

EXPORT SHORT WRITEBMPFAXFILE(FAXFILEHANDLE h, const BYTE* band, WORD band_bytes, SHORT type) {
    const Family* f = family(type);
    return f ? f->write_band(h, band, band_bytes) : 0;
}

EXPORT SHORT FAX2TNVFILE(LPCSTR image, LPCSTR thumbnail, SHORT type) {
    const Family* f = family(type);
    return f ? f->thumbnail(image, thumbnail) : 0;
}

// Returns 0 when all pages were copied and 1 otherwise. The last argument is not used. After a
// failure the destination keeps what was written so far.
EXPORT SHORT CONVERTFILE(LPCSTR source, SHORT source_type, LPCSTR dest, SHORT dest_type, WORD) {
    const Family* sf = family(source_type);
    const Family* df = family(dest_type);
    if (!sf || !df) return 1;
    FaxFileInfo info{};
    const FAXFILEHANDLE src = OPENFAXFILE(source, FAXOPEN_READ, &info, source_type);
    if (!src) return 1;
    // The destination gets its own copy, so its open cannot change the page count that drives the
    // loop below.
    FaxFileInfo dinfo = info;
    const FAXFILEHANDLE dst = OPENFAXFILE(dest, FAXOPEN_CREATE, &dinfo, dest_type);
    if (!dst) {
        CLOSEFAXFILE(src, source_type);
        return 1;
    }
    GlobalBuffer band(kCopyBand);
    if (!band) {
        CLOSEFAXFILE(dst, dest_type);
        CLOSEFAXFILE(src, source_type);
        return 1;
    }
    int errors = 0;
    for (int p = 1; p <= info.page_count && !errors; ++p) {
        FaxPageInfo pi{};
        if (OPENPAGEFAXFILE(src, SHORT(p), 0, &pi, source_type) == -1) {
            ++errors;
            break;
        }
        FaxPageInfo dpi = pi;
        if (OPENPAGEFAXFILE(dst, SHORT(p), 0, &dpi, dest_type) == -1) {
            CLOSEPAGEFAXFILE(src, source_type);
            ++errors;
            break;
        }
        // Copy the page's rows; rows decoded past its height are end-of-page codes.
        const DWORD row_bytes = DWORD((pi.width + 15) / 16 * 2);
        // A page of unknown height has no row limit; this value is never counted down, and the
        // copy ends when the source gives no more.
        DWORD rows_left = pi.height ? pi.height : 0xFFFFFFFF;
        SHORT got;
        while (rows_left && (got = READBMPFAXFILE(src, band.get(), kCopyBand, source_type)) > 0) {
            DWORD bytes = DWORD(got);
            // At width 1728 a row has 216 bytes. If 47 rows arrive (10152 bytes) and 10 are left,
            // 2160 bytes are written and the loop ends.
            if (row_bytes && bytes / row_bytes > rows_left) bytes = rows_left * row_bytes;
            if (row_bytes && rows_left != 0xFFFFFFFF) rows_left -= bytes / row_bytes;
            if (WRITEBMPFAXFILE(dst, band.get(), WORD(bytes), dest_type) == -1) {
                ++errors;
                // Leaves only the row loop, so both pages are still closed; the error count then
                // ends the page loop.
                break;
            }
        }
        CLOSEPAGEFAXFILE(dst, dest_type);
        CLOSEPAGEFAXFILE(src, source_type);
    }
    // The BMP, DCX and PCX closes return 1 when the final header could not be written, and that
    // fails the conversion too.
    if (CLOSEFAXFILE(dst, dest_type) > 0) ++errors;
    CLOSEFAXFILE(src, source_type);
    return errors ? 1 : 0;
}

namespace {

// The full DOS form of a name, for comparing two names of the same file.
bool full_name(LPCSTR name, char* out) {
    // OF_PARSE only fills in the path and opens nothing, so names of files that do not exist yet
    // can be compared as well.
    OFSTRUCT of{};
    if (OpenFile(name, &of, OF_PARSE) == HFILE_ERROR) return false;
    copy_name(out, OFS_MAXPATHNAME, of.szPathName);
    return true;
}

bool exists(LPCSTR name) {
    OFSTRUCT of{};
    return OpenFile(name, &of, OF_EXIST) != HFILE_ERROR;
}

// `name` with its last three characters replaced.
void with_ending(char* out, LPCSTR name, const char* ending) {
    copy_name(out, OFS_MAXPATHNAME, name);
    const size_t n = std::strlen(out);
    // "page.ksx" with "tmp" gives "page.tmp". A name shorter than three characters comes back
    // unchanged, which the callers catch with same_file.
    if (n >= 3) std::memcpy(out + n - 3, ending, 3);
}

// Ignores case. If either name cannot be expanded, the two are compared as given.
bool same_file(LPCSTR a, LPCSTR b) {
    char fa[OFS_MAXPATHNAME], fb[OFS_MAXPATHNAME];
    if (full_name(a, fa) && full_name(b, fb)) return lstrcmpi(fa, fb) == 0;
    return lstrcmpi(a, b) == 0;
}

// Copies every page of a KSX file with the imploded flag set or cleared; 1 done, 0 failed.
SHORT copy_pages(LPCSTR source, LPCSTR work, bool implode_pages) {
    FaxFileInfo info{};
    const FAXFILEHANDLE src = OPENKSXFILE(source, FAXOPEN_READ, &info);
    if (!src) return 0;
    FaxFileInfo winfo{'0', 0, info.header_flags};
    const FAXFILEHANDLE dst = OPENKSXFILE(work, FAXOPEN_CREATE, &winfo);
    if (!dst) {
        CLOSEKSXFILE(src);
        return 0;
    }
    GlobalBuffer buf(kCompressBuffer);
    SHORT result = buf ? 1 : 0;
    for (int p = 1; p <= info.page_count && result; ++p) {
        FaxPageInfo pi{};
        if (OPENPAGEKSXFILE(src, SHORT(p), T4_WHITEONE, &pi) == -1) {
            result = 0;
            break;
        }
        // Only the imploded bit differs from the source page; the rest of the page's information
        // is carried over.
        pi.page_flags = implode_pages ? BYTE(pi.page_flags | KSXPAGE_IMPLODED)
                                      : BYTE(pi.page_flags & ~KSXPAGE_IMPLODED);
        if (OPENPAGEKSXFILE(dst, SHORT(p), T4_WHITEONE, &pi) == -1) {
            CLOSEPAGEKSXFILE(src);
            result = 0;
            break;
        }
        LONG got;
        while ((got = READKSXFILE(src, buf.get(), kCompressBuffer)) > 0)
            if (WRITEKSXFILE(dst, buf.get(), got) != got) {
                result = 0;
                break;
            }
        // The loop ends on 0 at the end of the page and on a negative value when a read failed;
        // only the second spoils the copy.
        if (got < 0) result = 0;
        if (CLOSEPAGEKSXFILE(dst) != 0) result = 0;
        CLOSEPAGEKSXFILE(src);
    }
    // The close counts as well: COMPRESSFAXFILE may replace the source with this file, so it must
    // be known to be complete.
    if (CLOSEKSXFILE(dst) != 0) result = 0;
    CLOSEKSXFILE(src);
    return result;
}

} // namespace

// Returns 1 when done and 0 on failure. With no destination, or one naming the source, the source
// itself is replaced.
EXPORT SHORT COMPRESSFAXFILE(LPCSTR source, LPCSTR dest, SHORT implode_pages) {
    if (!source || !*source) return 0;
    const bool replace = !dest || !*dest || same_file(source, dest);
    char work[OFS_MAXPATHNAME];
    if (replace) {
        // The working file lies beside the source; it must never be the source itself.
        with_ending(work, source, "tmp");
        // Needed when the source already ends in "tmp". If the second ending gives the source
        // again, as for a very short name, the call gives up before writing.
        if (same_file(work, source)) with_ending(work, source, "$$$");
        if (same_file(work, source)) return 0;
    } else {
        copy_name(work, sizeof work, dest);
    }
    // Up to this point the source has only been read, so a failed copy leaves it as it was.
    if (!copy_pages(source, work, implode_pages != 0)) return 0;
    if (!replace) return 1;

    // Swap the files so that the source is never lost: put it aside, move the new file in,
    // and only then remove the old one.
    char aside[OFS_MAXPATHNAME];
    const char* endings[] = {"old", "$$1", "$$2"};
    bool found = false;
    for (const char* e : endings) {
        with_ending(aside, source, e);
        // The name must differ from both files in use and belong to no existing file, since that
        // file would be deleted at the end.
        if (!same_file(aside, source) && !same_file(aside, work) && !exists(aside)) {
            found = true;
            break;
        }
    }
    if (!found || rename_file(source, aside) != 0) return 0;
    if (rename_file(work, source) != 0) {
        // The new file could not take the source's name, so the original is given its name back.
        rename_file(aside, source);
        return 0;
    }
    // The new file is already in place, so the result does not depend on this removal.
    delete_file(aside);
    return 1;
}
