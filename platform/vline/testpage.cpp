// Test documents for the line, written and read with libtiff.
#include "kestro/vline.h"

#include <tiffio.h>
#include <vector>

namespace kestro::vline {

// Each page is one strip, one bit a pixel. Returns false for a page or row count below 1, or when
// a libtiff open, row or directory write fails.
bool write_test_tiff(const std::string& path, int pages, bool fine, int rows) {
    if (pages < 1 || rows < 1) return false;
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    constexpr int width = 1728;
    std::vector<uint8_t> row(width / 8);
    bool ok = true;
    for (int p = 0; p < pages && ok; ++p) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        // Zero selects one-dimensional coding without fill bits.
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, fine ? 196.0f : 98.0f);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, p, pages);
        for (int y = 0; y < rows && ok; ++y) {
            std::fill(row.begin(), row.end(), 0);
            // A frame, p + 1 thick bars near the top, and a diagonal: each page looks different.
            if (y < 4 || y >= rows - 4) std::fill(row.begin(), row.end(), 0xFF);
            row[0] |= 0xF0;
            row[row.size() - 1] |= 0x0F;
            // Bar b covers rows 20 + 24b to 31 + 24b, so the second page has bars at rows 20 to 31
            // and 44 to 55. A short page cuts them off.
            for (int b = 0; b <= p; ++b)
                if (y >= 20 + b * 24 && y < 32 + b * 24)
                    for (int x = 100; x < 400; ++x)
                        row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            // The diagonal starts at column 200 and stays below 1400, so its 16 pixels fit in the
            // 1728 of a row.
            int dx = 200 + (y * 1200) / rows;
            for (int x = dx; x < dx + 16; ++x)
                row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) == 1;
        }
        // Closes this page's directory; the next fields set belong to a new page.
        ok = ok && TIFFWriteDirectory(t) == 1;
    }
    TIFFClose(t);
    return ok;
}

// TIFFOpen() has already read the first directory, so the count starts at 1. Returns -1 if the
// file cannot be opened.
int tiff_pages(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return -1;
    int n = 0;
    do {
        ++n;
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return n;
}

} // namespace kestro::vline
