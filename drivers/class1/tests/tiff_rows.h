// Test helper: the pages of a TIFF file as 1-bit rows of 216 bytes.
#pragma once

#include "win16.h"

#include <string>
#include <tiffio.h>
#include <vector>

// Pages of a received TIFF as 1-bit rows (1 = black).
inline std::vector<std::vector<BYTE>> read_tiff(const std::string& path, std::vector<float>* yres) {
    std::vector<std::vector<BYTE>> out;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return out;
    do {
        uint32_t w = 0, h = 0;
        uint16_t photo = 0;
        float yr = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photo);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr);
        if (yres) yres->push_back(yr);
        std::vector<BYTE> page(size_t(h) * 216, 0);
        std::vector<BYTE> line(TIFFScanlineSize(t));
        for (uint32_t r = 0; r < h; ++r) {
            TIFFReadScanline(t, line.data(), r);
            for (size_t k = 0; k < 216 && k < line.size(); ++k)
                page[r * 216 + k] = photo == PHOTOMETRIC_MINISBLACK ? BYTE(~line[k]) : line[k];
        }
        out.push_back(std::move(page));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return out;
}
