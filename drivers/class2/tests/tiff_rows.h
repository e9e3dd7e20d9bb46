// Pages of a TIFF file as rows of 216 bytes, 1 = black.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::test {

using Page = std::vector<uint8_t>;

// Each directory of the file becomes one page. A file that cannot be opened gives an empty list,
// so callers see a page count of 0.
inline std::vector<Page> read_tiff(const std::string& path) {
    std::vector<Page> out;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return out;
    do {
        uint32_t w = 0, h = 0;
        uint16_t photo = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photo);
        Page page(size_t(h) * 216, 0);
        std::vector<uint8_t> line(size_t(TIFFScanlineSize(t)));
        for (uint32_t r = 0; r < h; ++r) {
            TIFFReadScanline(t, line.data(), r);
            // Lines longer than 216 bytes are cut, and shorter ones leave the rest of the row
            // white. Min-is-black data is inverted, so 0x0F becomes 0xF0 and 1 means black for
            // both kinds.
            for (size_t k = 0; k < 216 && k < line.size(); ++k)
                page[r * 216 + k] = photo == PHOTOMETRIC_MINISBLACK ? uint8_t(~line[k]) : line[k];
        }
        out.push_back(std::move(page));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return out;
}

} // namespace kestro::test
