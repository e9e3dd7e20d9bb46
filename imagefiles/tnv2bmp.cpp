// Writes each page of a thumbnail file as a monochrome BMP file.
#include "ksx.h"

#include <cstdio>

using namespace ksimgio;

namespace {

bool write_page_bmp(LPCSTR name, const BYTE* rows, int width, int height) {
    const int src_row = thumb_row_bytes(width);
    // BMP rows are padded to whole 4-byte words: a width of 33 gives 64 / 32 * 4 = 8 bytes.
    const int bmp_row = (width + 31) / 32 * 4;
    const DWORD image = DWORD(bmp_row) * DWORD(height);
    // 62 bytes come before the pixels: 14 of file header, 40 of info header and two palette
    // entries of 4.
    GlobalBuffer file(62 + image);
    if (!file) return false;
    BYTE* h = file.get();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, 62 + image);
    put32(h + 10, 62);
    put32(h + 14, 40);
    put32(h + 18, DWORD(width));
    put32(h + 22, DWORD(height));
    put16(h + 26, 1);
    put16(h + 28, 1);
    put32(h + 34, image);
    put32(h + 38, 787);
    put32(h + 42, 393);
    std::memset(h + 58, 0xFF, 3); // colour 0 black, colour 1 white
    // A positive height means the bottom row is stored first, so source row 0 lands at height - 1.
    // The shorter of the two row lengths bounds the copy.
    for (int y = 0; y < height; ++y)
        std::memcpy(h + 62 + size_t(height - 1 - y) * size_t(bmp_row),
                    rows + size_t(y) * size_t(src_row), size_t(std::min(src_row, bmp_row)));
    const HFILE f = _lcreat(name, 0);
    if (f == HFILE_ERROR) return false;
    const bool ok = write_all(f, h, LONG(62 + image));
    _lclose(f);
    return ok;
}

} // namespace

EXPORT SHORT TNV2BMP(LPCSTR name, LPCSTR prefix) {
    FaxFileInfo info{};
    const FAXFILEHANDLE h = OPENKSXFILE(name, FAXOPEN_READ, &info);
    if (!h) return -1;
    SHORT result = 0;
    // The first page that fails ends the loop, and the files of earlier pages stay on disk.
    for (unsigned p = 1; p <= info.page_count && result == 0; ++p) {
        FaxPageInfo pi{};
        const LONG length = OPENPAGEKSXFILE(h, SHORT(p), 0, &pi);
        if (length < 0) {
            result = -1;
            break;
        }
        const DWORD need = DWORD(thumb_row_bytes(pi.width)) * pi.height;
        GlobalBuffer rows(DWORD(length) + 1);
        char out[160];
        std::snprintf(out, sizeof out, "%s%u.bmp", prefix ? prefix : "", p);
        // Every row must be there, else the page fails.
        if (!rows || DWORD(length) < need || pi.width == 0 ||
            READKSXFILE(h, rows.get(), length) != length ||
            !write_page_bmp(out, rows.get(), pi.width, pi.height))
            result = -1;
        // Reached for a page that failed after opening too; only a failed open leaves the loop
        // before it.
        CLOSEPAGEKSXFILE(h);
    }
    CLOSEKSXFILE(h);
    return result;
}
