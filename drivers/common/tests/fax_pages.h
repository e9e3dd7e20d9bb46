// Test helpers of the modem drivers: fax pages as 1-bit rows of 216 bytes (1 = black), written
// to and read from KSX files, and read from the TIFF files the far-end terminal receives.
#pragma once

#include "ksimgio.h"
#include "win16.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tiffio.h>
#include <vector>

// A page of 1728-pixel rows, 1 = black, a pattern that differs per page.
inline std::vector<BYTE> make_page(int page, int rows) {
    std::vector<BYTE> b(size_t(rows) * 216, 0);
    for (int r = 0; r < rows; ++r) {
        BYTE* row = b.data() + size_t(r) * 216;
        if (r % 40 < 3) std::memset(row + 10, 0xFF, 100); // bars
        int x = (r * (page + 1)) % 1700;                  // a slanted line
        row[x / 8] |= BYTE(0x80 >> (x % 8));
        if (r > 100 && r < 100 + 30 * page) std::memset(row + 150, 0x0F, 20); // page mark
    }
    return b;
}

// The sent page near the top of the received one, behind at most 16 white rows a transmitter
// puts first; the received page may be longer.
inline bool holds_page(const std::vector<BYTE>& got, const std::vector<BYTE>& sent) {
    for (size_t lead = 0; lead <= 16 * 216; lead += 216)
        if (got.size() >= sent.size() + lead &&
            std::equal(sent.begin(), sent.end(), got.begin() + long(lead)))
            return true;
    return false;
}

inline bool write_ksx(const char* dos, const std::vector<std::vector<BYTE>>& pages, bool fine) {
    FaxFileInfo fi{'0', 0, 0};
    FAXFILEHANDLE h = OPENKSXFILE(dos, FAXOPEN_CREATE, &fi);
    if (!h) return false;
    for (size_t p = 0; p < pages.size(); ++p) {
        FaxPageInfo pi{1728, WORD(pages[p].size() / 216), BYTE(fine ? KSXPAGE_FINE : 0), 0};
        if (OPENPAGEKSXFILE(h, SHORT(p + 1), FAXOPEN_CREATE, &pi) < 0) return false;
        for (size_t off = 0; off < pages[p].size(); off += 216 * 32) {
            WORD n = WORD(std::min<size_t>(216 * 32, pages[p].size() - off));
            if (WRITEBMPKSXFILE(h, pages[p].data() + off, n) < 0) return false;
        }
        CLOSEPAGEKSXFILE(h);
    }
    return CLOSEKSXFILE(h) == 0;
}

// A DCX file written through the suite's image library, whose DCX bands are 1 = white.
inline bool write_dcx(const char* dos, const std::vector<std::vector<BYTE>>& pages,
                      bool fine = false) {
    FaxFileInfo fi{'0', 0, 0};
    FAXFILEHANDLE h = OPENDCXFILE(dos, FAXOPEN_CREATE, &fi);
    if (!h) return false;
    for (size_t p = 0; p < pages.size(); ++p) {
        FaxPageInfo pi{1728, WORD(pages[p].size() / 216), BYTE(fine ? KSXPAGE_FINE : 0), 0};
        if (OPENPAGEDCXFILE(h, SHORT(p + 1), FAXOPEN_CREATE, &pi) < 0) return false;
        std::vector<BYTE> white_one(pages[p]);
        for (BYTE& b : white_one)
            b = BYTE(~b);
        for (size_t off = 0; off < white_one.size(); off += 216 * 20) {
            const WORD n = WORD(std::min<size_t>(216 * 20, white_one.size() - off));
            if (WRITEBMPDCXFILE(h, white_one.data() + off, n) < 0) return false;
        }
        CLOSEPAGEDCXFILE(h);
    }
    return CLOSEDCXFILE(h) == 0;
}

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

// Pages of a KSX file as 1-bit rows, as KSIMGIO decodes them.
inline std::vector<std::vector<BYTE>> read_ksx(const char* dos, FaxFileInfo* info) {
    std::vector<std::vector<BYTE>> out;
    FAXFILEHANDLE h = OPENKSXFILE(dos, FAXOPEN_READ, info);
    if (!h) return out;
    std::vector<BYTE> band(216 * 64);
    for (int p = 1; p <= info->page_count; ++p) {
        FaxPageInfo pi{};
        if (OPENPAGEKSXFILE(h, SHORT(p), 0, &pi) < 0) break;
        std::vector<BYTE> rows;
        for (SHORT n; (n = READBMPKSXFILE(h, band.data(), WORD(band.size()))) > 0;)
            rows.insert(rows.end(), band.begin(), band.begin() + n);
        CLOSEPAGEKSXFILE(h);
        out.push_back(std::move(rows));
    }
    CLOSEKSXFILE(h);
    return out;
}
