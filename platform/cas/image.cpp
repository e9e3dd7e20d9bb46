// Page files of the manager: DCX (run-length PCX pages) in the queues, TIFF on the board's line.
#include "internal.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kestro::cas {
namespace {

// Converts fax pages between files and one memory form, Page, whose rows are kRow bytes with 1 =
// black. For DCX, read_dcx checks the offset table and hands each page to decode_pcx, while
// write_dcx builds the whole file in memory with encode_row. The TIFF pair goes through libtiff.
// Both readers clear the caller's vector first and may leave some pages in it when they return
// false.
constexpr uint32_t kDcxMagic = 987654321;
constexpr size_t kDcxHeader = 512;
// The offset table has (512 - 4) / 4 = 127 slots; stopping at 126 pages leaves a zero slot to end
// it.
constexpr size_t kMaxDcxPages = 126;
constexpr size_t kPcxHeader = 128;
constexpr size_t kMaxRows = 8192;
constexpr size_t kRow = Page::kRowBytes;
// 64 MiB, checked before the file buffer is allocated.
constexpr size_t kMaxFile = 64u << 20;
constexpr size_t kMaxTiffPages = 255;

uint32_t get32(const BYTE* p) {
    // Each byte is widened before the shift; as a plain int, 0x80 << 24 would run into the sign
    // bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const BYTE* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void put32(BYTE* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}
void put16(BYTE* p, uint16_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

// One PCX page from its header and coded bytes; false when it is not a 1-bit page.
bool decode_pcx(const BYTE* h, const BYTE* data, size_t size, Page& page) {
    if (h[0] != 10 || h[2] != 1 || h[3] != 1 || h[65] != 1) return false;
    // The window edges are inclusive: 0 to 1727 makes 1728 pixels.
    const int width = int(get16(h + 8)) - int(get16(h + 4)) + 1;
    const int height = int(get16(h + 10)) - int(get16(h + 6)) + 1;
    const size_t bpl = get16(h + 66);
    // A stored row shorter than the width would make the copy below read past the end of row.
    if (width <= 0 || height <= 0 || size_t(height) > kMaxRows || bpl == 0 ||
        bpl < size_t(width + 7) / 8)
        return false;
    // Stored bits are 1 = white unless the colour map puts the lighter colour first.
    const bool lighter_first = h[16] + 2 * h[17] + h[18] > h[19] + 2 * h[20] + h[21];
    const BYTE to_black = lighter_first ? 0x00 : 0xFF;
    page.fine = get16(h + 14) >= 150;
    // Starting from zero leaves the area right of a narrow page white.
    page.rows.assign(size_t(height) * kRow, 0);
    std::vector<BYTE> row(bpl);
    size_t in = 0;
    // Wider pages are cut at 1728 pixels and narrower ones stop at their own width: 1000 pixels
    // keep 125 bytes.
    const size_t keep = std::min<size_t>(kRow, size_t(width + 7) / 8);
    for (int y = 0; y < height; ++y) {
        size_t fill = 0;
        while (fill < bpl) {
            if (in >= size) return false;
            BYTE c = data[in++];
            size_t count = 1;
            // Two top bits set mark a run: the low six bits are the count and the next byte the
            // value, so C5 FF is five FF bytes. A count of 0 adds nothing but still uses up input,
            // so the loop ends.
            if ((c & 0xC0) == 0xC0) {
                if (in >= size) return false;
                count = c & 0x3F;
                c = data[in++];
            }
            // A run may carry on into the next row; the rest of it is dropped here.
            const size_t n = std::min(count, bpl - fill);
            std::fill_n(row.begin() + long(fill), n, c);
            fill += n;
        }
        BYTE* out = page.rows.data() + size_t(y) * kRow;
        for (size_t k = 0; k < keep; ++k)
            out[k] = BYTE(row[k] ^ to_black);
        // Clears the padding bits after the last pixel, which the flip may have turned black. For
        // width 1001, keep is 126 and 1001 % 8 = 1, so the mask 0x80 leaves one pixel in the last
        // byte.
        if (width < 1728 && width % 8) out[keep - 1] &= BYTE(0xFF << (8 - width % 8));
    }
    return true;
}

// Flips to 1 = white and codes runs within this row. The six-bit count limits a run to 63, so a
// blank row of 216 bytes becomes runs of 63, 63, 63 and 27, eight bytes in all.
void encode_row(const BYTE* black_row, std::vector<BYTE>& out) {
    size_t x = 0;
    while (x < kRow) {
        const BYTE v = BYTE(~black_row[x]);
        size_t run = 1;
        while (x + run < kRow && run < 63 && BYTE(~black_row[x + run]) == v)
            ++run;
        // A single byte of 0xC0 or above needs a count too, or decode_pcx would take it for one.
        if (run > 1 || (v & 0xC0) == 0xC0) out.push_back(BYTE(0xC0 | run));
        out.push_back(v);
        x += run;
    }
}

} // namespace

bool read_dcx(const std::string& host_path, std::vector<Page>& pages) {
    pages.clear();
    std::ifstream f(host_path, std::ios::binary);
    if (!f) return false;
    f.seekg(0, std::ios::end);
    const auto size = f.tellg();
    if (size < 0 || size_t(size) > kMaxFile) return false;
    f.seekg(0);
    std::vector<BYTE> file(static_cast<size_t>(size));
    if (!f.read(reinterpret_cast<char*>(file.data()), size)) return false;
    if (file.size() < kDcxHeader || get32(file.data()) != kDcxMagic) return false;
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < (kDcxHeader - 4) / 4; ++i) {
        const uint32_t off = get32(file.data() + 4 + 4 * i);
        if (off == 0) break;
        // Each page needs room for its PCX header, which decode_pcx reads without a size check.
        if (off < kDcxHeader || off + kPcxHeader > file.size()) return false;
        offsets.push_back(off);
    }
    if (offsets.empty()) return false;
    for (size_t i = 0; i < offsets.size(); ++i) {
        const size_t start = offsets[i];
        // A page ends where the next one starts, so the offsets must ascend: 1000 followed by 600
        // fails the test below.
        const size_t end = i + 1 < offsets.size() ? offsets[i + 1] : file.size();
        if (end < start + kPcxHeader) return false;
        Page p;
        if (!decode_pcx(file.data() + start, file.data() + start + kPcxHeader,
                        end - start - kPcxHeader, p))
            return false;
        pages.push_back(std::move(p));
    }
    return true;
}

bool write_dcx(const std::string& host_path, const std::vector<Page>& pages) {
    if (pages.empty() || pages.size() > kMaxDcxPages) return false;
    std::vector<BYTE> out(kDcxHeader, 0);
    put32(out.data(), kDcxMagic);
    for (size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        if (p.height() == 0 || p.height() > kMaxRows) return false;
        // The current size of out is where this page will start; the first page gets 512.
        put32(out.data() + 4 + 4 * i, uint32_t(out.size()));
        BYTE h[kPcxHeader] = {};
        h[0] = 10;
        h[1] = 2;
        h[2] = 1;
        h[3] = 1;
        put16(h + 8, 1727);
        // The bottom edge is inclusive too: 1100 rows are stored as 1099.
        put16(h + 10, uint16_t(p.height() - 1));
        put16(h + 12, 200);
        // decode_pcx splits the two resolutions at 150, so the fine flag survives a round trip.
        put16(h + 14, p.fine ? 200 : 100);
        h[65] = 1;
        put16(h + 66, uint16_t(kRow));
        out.insert(out.end(), h, h + kPcxHeader);
        for (size_t y = 0; y < p.height(); ++y)
            encode_row(p.rows.data() + y * kRow, out);
    }
    return write_private_file(host_path, out);
}

bool read_tiff(const std::string& host_path, std::vector<Page>& pages) {
    pages.clear();
    // This setting is process-wide: libtiff warnings stay off for other users of the library as
    // well.
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(host_path.c_str(), "r");
    if (!t) return false;
    bool ok = true;
    do {
        // Both stay 0 when their tags are missing, and the check below then rejects the page.
        uint32_t w = 0, h = 0;
        uint16_t photo = PHOTOMETRIC_MINISWHITE, bits = 1, unit = RESUNIT_INCH;
        float yres = 98;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photo);
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
        if (w == 0 || h == 0 || h > kMaxRows || bits != 1 || pages.size() >= kMaxTiffPages) {
            ok = false;
            break;
        }
        Page p;
        // Dots per centimetre are brought to inches first: 77 becomes about 196, which is fine.
        p.fine = (unit == RESUNIT_CENTIMETER ? yres * 2.54f : yres) >= 150;
        p.rows.assign(size_t(h) * kRow, 0);
        std::vector<BYTE> line(size_t(TIFFScanlineSize(t)));
        // Short scanlines leave the rest of the row white; long ones are cut.
        const size_t n = std::min(kRow, line.size());
        for (uint32_t r = 0; r < h && ok; ++r) {
            ok = TIFFReadScanline(t, line.data(), r) == 1;
            for (size_t k = 0; k < n; ++k)
                p.rows[r * kRow + k] = photo == PHOTOMETRIC_MINISBLACK ? BYTE(~line[k]) : line[k];
        }
        pages.push_back(std::move(p));
    } while (ok && TIFFReadDirectory(t));
    TIFFClose(t);
    return ok && !pages.empty();
}

bool write_tiff(const std::string& host_path, const std::vector<Page>& pages) {
    if (pages.empty()) return false;
    TIFF* t = TIFFOpen(host_path.c_str(), "w");
    if (!t) return false;
    bool ok = true;
    for (size_t i = 0; i < pages.size() && ok; ++i) {
        const Page& p = pages[i];
        const uint32_t rows = uint32_t(p.height());
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1728);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        // Zero options select one-dimensional Group 3 coding.
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // The whole page goes into a single strip.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, p.fine ? 196.0f : 98.0f);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(i), uint16_t(pages.size()));
        // TIFFWriteScanline takes a non-const buffer, so it gets a copy of the row and not the
        // caller's page.
        std::vector<BYTE> row(kRow);
        for (uint32_t y = 0; y < rows && ok; ++y) {
            std::memcpy(row.data(), p.rows.data() + size_t(y) * kRow, kRow);
            ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
        }
        ok = ok && TIFFWriteDirectory(t) == 1;
    }
    TIFFClose(t);
    // A partly written TIFF must not be left for the board to send.
    if (!ok) std::remove(host_path.c_str());
    return ok;
}

bool write_private_file(const std::string& host_path, const std::vector<BYTE>& data) {
    // In the same directory, so the rename stays on one file system and replaces the old file in
    // one step. load() clears away leftovers with this ending.
    const std::string tmp = host_path + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // An older file of the same name may have other modes.
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < data.size()) {
        // write may take part of the data; the loop goes on from there.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // Flushed before the rename, so that the final name does not come to stand for unwritten data.
    // The call is left of && so that it runs after a failure too, as does the close below.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(tmp.c_str(), host_path.c_str()) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

} // namespace kestro::cas
