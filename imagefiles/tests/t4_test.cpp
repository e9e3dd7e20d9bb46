#include "ksimgio.h"
#include "pages.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kW = 1728, kBpl = 216;

// Codes whole rows (1 = black) into LSB-first T.4 as a page writer would: in calls of at
// most 32 lines (the byte count of one call is 16-bit), carrying the partial byte.
Bytes code(const Bytes& rows, int width, WORD min_bytes = 0, WORD flags = 0) {
    const int bpl = width / 8;
    const int lines = int(rows.size() / size_t(bpl));
    Bytes out, buf(size_t(bpl) * 32 * 2 + 4096);
    BYTE free_bits = 0, pending = 0;
    int done = 0;
    do {
        const int n = std::min(32, lines - done);
        const WORD f = WORD(done + n == lines ? flags : flags & ~T4_PAGEEDGE);
        DWORD r = BITMAPTOT4(rows.data() + size_t(done) * size_t(bpl), buf.data(), WORD(width),
                             WORD(n), &free_bits, &pending, min_bytes, f);
        out.insert(out.end(), buf.begin(), buf.begin() + LOWORD(r));
        done += n - HIWORD(r); // busy lines may fill the output before all are coded
    } while (done < lines);
    if (free_bits) out.push_back(pending);
    return out;
}

// Decodes LSB-first T.4 data in pieces of `chunk` bytes, carrying state between calls.
Bytes decode(Bytes data, int width, size_t chunk, int room_lines = 100000, WORD flags = 0) {
    REVERSEBYTES(data.data(), WORD(std::min<size_t>(data.size(), 65535)));
    if (data.size() > 65535) {
        for (size_t off = 65535; off < data.size(); off += 65535)
            REVERSEBYTES(data.data() + off, WORD(std::min<size_t>(data.size() - off, 65535)));
    }
    const int bpl = width / 8;
    Bytes out;
    Bytes band(size_t(bpl) * 64);
    BYTE state = 0, pending = 0;
    size_t pos = 0;
    WORD f = WORD(flags | T4_PAGEEDGE);
    int produced = 0;
    while (pos < data.size() && produced < room_lines) {
        // The first call must hold the page's first EOL.
        size_t n = std::min(pos == 0 ? std::max<size_t>(chunk, 64) : chunk, data.size() - pos);
        int room = std::min(64, room_lines - produced);
        DWORD r = T4TOBITMAP(band.data(), data.data() + pos, WORD(width), WORD(room), WORD(n),
                             &state, &pending, f);
        f = WORD(f & ~T4_PAGEEDGE);
        const size_t consumed = n - LOWORD(r);
        out.insert(out.end(), band.begin(), band.begin() + HIWORD(r) * bpl);
        produced += HIWORD(r);
        if (consumed == 0 && HIWORD(r) == 0) {
            if (n == data.size() - pos) break; // nothing more can be decoded
            chunk *= 2;
            continue;
        }
        pos += consumed;
    }
    return out;
}

std::string hex(const Bytes& b) {
    std::string s;
    char buf[4];
    for (uint8_t v : b) {
        std::snprintf(buf, sizeof buf, "%02X ", v);
        s += buf;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

Bytes line_with(std::initializer_list<std::pair<int, int>> black_spans, int width = kW) {
    Bytes row(size_t(width / 8), 0);
    for (auto [from, to] : black_spans)
        for (int x = from; x < to; ++x)
            row[size_t(x / 8)] |= uint8_t(0x80 >> (x & 7));
    return row;
}

TEST(T4Coder, CodesLinesAsTheTableSays) {
    struct Case {
        Bytes rows;
        WORD min_bytes, flags;
        std::string expected; // coded bytes, LSB first
    };
    const Bytes white = line_with({});
    const Bytes first_black = line_with({{0, 1}});
    const Case cases[] = {
        // EOL, white make-up 1728 (010011011), white 0 (00110101).
        {white, 0, 0, "00 80 B2 59 01"},
        // White 0 first, black 1 (010), white 1727 = make-up 1664 + 63.
        {first_black, 0, 0, "00 80 AC 32 58 00"},
        {white, 20, 0, "00 80 B2 59 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        // End of page: eight EOLs follow the line.
        {white, 0, T4_PAGEEDGE, "00 80 B2 59 01 00 80 00 80 00 80 00 80 00 80 00 80 00 80 00 80"},
        // Source rows 1 = white: an all-ones row is a white line.
        {Bytes(kBpl, 0xFF), 0, T4_WHITEONE, "00 80 B2 59 01"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(hex(code(c.rows, kW, c.min_bytes, c.flags)), c.expected) << "case " << i;
    }
}

TEST(T4Coder, StopsWhenTheOutputLimitIsPassed) {
    // Ten busy lines of about 600 coded bytes: the limit of 10 rows (2160 bytes) is passed
    // after the 4th line; no end-of-page EOLs are written then.
    Bytes rows(10 * kBpl, 0);
    for (size_t i = 0; i < rows.size(); ++i)
        if (i % kBpl < 133) rows[i] = 0x55;
    Bytes out(rows.size() + 4096);
    BYTE fb = 0, pb = 0;
    DWORD r = BITMAPTOT4(rows.data(), out.data(), kW, 10, &fb, &pb, 0, T4_PAGEEDGE);
    EXPECT_EQ(HIWORD(r), 6);
    EXPECT_GT(LOWORD(r), 10 * kBpl);
    EXPECT_LT(LOWORD(r), 10 * kBpl + 1000);
    EXPECT_NE(out[LOWORD(r) - 1], 0x80) << "no EOL after the last coded line";

    // Every second line: 7 lines code lines 1, 3 and 5.
    Bytes seven;
    for (int i = 0; i < 7; ++i) {
        Bytes l = line_with({{i * 10, i * 10 + 5}});
        seven.insert(seven.end(), l.begin(), l.end());
    }
    r = BITMAPTOT4(seven.data(), out.data(), kW, 7, &fb, &pb, 0, T4_CONVERTRES);
    EXPECT_EQ(HIWORD(r), 0);
    Bytes coded(out.begin(), out.begin() + LOWORD(r));
    if (fb) coded.push_back(pb);
    Bytes back = decode(coded, kW, 1 << 20);
    ASSERT_EQ(back.size(), 2u * kBpl) << "the last coded line waits for its EOL";
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + kBpl, seven.begin()));
    EXPECT_TRUE(std::equal(back.begin() + kBpl, back.end(), seven.begin() + 2 * kBpl));
}

TEST(T4Coder, CarriesAPartialByteBetweenCalls) {
    // Zero lines with end of page: only the pending byte and eight EOLs.
    Bytes out(64);
    BYTE fb = 3, pb = 0x15;
    DWORD r = BITMAPTOT4(nullptr, out.data(), kW, 0, &fb, &pb, 0, T4_PAGEEDGE);
    EXPECT_EQ(hex(Bytes(out.begin(), out.begin() + LOWORD(r))),
              "15 00 80 00 80 00 80 00 80 00 80 00 80 00 80 00 80");
    EXPECT_EQ(fb, 0);

    // A page coded one line per call equals the page coded in one call.
    Bytes page = testpages::make_page(testpages::Kind::kText, kW, 200);
    Bytes whole = code(page, kW);
    Bytes pieces;
    fb = pb = 0;
    for (int y = 0; y < 200; ++y) {
        DWORD rr = BITMAPTOT4(page.data() + y * kBpl, out.data(), kW, 1, &fb, &pb, 0, 0);
        ASSERT_EQ(HIWORD(rr), 0);
        pieces.insert(pieces.end(), out.begin(), out.begin() + LOWORD(rr));
    }
    if (fb) pieces.push_back(pb);
    EXPECT_TRUE(pieces == whole);
}

// LSB-first T.4 data whose lines each follow a plain EOL (no fill), as other writers send
// it; line l is coded for widths[l] pixels. Three plain EOLs end the page.
Bytes plain_eol_page(const std::vector<Bytes>& rows, const std::vector<int>& widths) {
    std::string bits;
    for (size_t l = 0; l < rows.size(); ++l) {
        Bytes out(4096);
        BYTE fb = 0, pb = 0;
        DWORD r = BITMAPTOT4(rows[l].data(), out.data(), WORD(widths[l]), 1, &fb, &pb, 0, 0);
        Bytes c(out.begin(), out.begin() + LOWORD(r));
        if (fb) c.push_back(pb);
        bits += "000000000001";
        for (size_t k = 16; k < c.size() * 8 - fb; ++k) // skip the coder's own 00 80
            bits += (c[k / 8] >> (k % 8)) & 1 ? '1' : '0';
    }
    for (int e = 0; e < 3; ++e)
        bits += "000000000001";
    while (bits.size() % 8)
        bits += '0';
    Bytes data(bits.size() / 8, 0);
    for (size_t k = 0; k < bits.size(); ++k)
        if (bits[k] == '1') data[k / 8] |= uint8_t(1u << (k % 8));
    return data;
}

TEST(T4Decoder, HandlesGoodAndBadLines) {
    const Bytes la = line_with({{10, 20}}), lb = line_with({{100, 400}}),
                lc = line_with({{1000, 1728}});
    struct Case {
        std::vector<int> widths; // a line coded for 1720 pixels ends 8 pixels short
        std::vector<Bytes> expected;
    };
    const Case cases[] = {
        {{kW, kW, kW}, {la, lb, lc}},
        {{kW, kW, 1720}, {la, lb, lb}}, // third line short: the second is repeated
        {{1720, kW, kW}, {lb, lc}},     // first line bad: it produces nothing
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes data = plain_eol_page({la, lb, lc}, cases[i].widths);
        Bytes got = decode(data, kW, 1 << 20);
        Bytes want;
        for (const Bytes& e : cases[i].expected)
            want.insert(want.end(), e.begin(), e.end());
        // The closing plain EOLs end empty lines that are short, so they repeat the last line.
        ASSERT_GE(got.size(), want.size()) << "case " << i;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "case " << i;
    }
}

TEST(T4Decoder, PageEdgesAndRoom) {
    // No EOL at all with start of page: everything consumed, nothing produced.
    Bytes junk = {0xFF, 0x12, 0x34, 0x56, 0xFF};
    Bytes out(kBpl * 8);
    BYTE st = 0, pb = 0;
    DWORD r = T4TOBITMAP(out.data(), junk.data(), kW, 8, WORD(junk.size()), &st, &pb, T4_PAGEEDGE);
    EXPECT_EQ(LOWORD(r), 0);
    EXPECT_EQ(HIWORD(r), 0);

    // A page of N lines with the 12-byte trailer of six EOLs decodes to N + 4 lines.
    const int n = 5;
    Bytes page = testpages::make_page(testpages::Kind::kText, kW, 160);
    Bytes rows(page.begin() + 120 * kBpl, page.begin() + (120 + n) * kBpl);
    Bytes data = code(rows, kW);
    for (int i = 0; i < 6; ++i)
        data.insert(data.end(), {0x00, 0x80});
    Bytes got = decode(data, kW, data.size());
    ASSERT_EQ(got.size(), size_t(n + 4) * kBpl);
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + n * kBpl, got.end(), [](uint8_t v) { return v == 0; }));

    // Every line twice: room for 7 is room for 6, three source lines.
    Bytes rev = data;
    REVERSEBYTES(rev.data(), WORD(rev.size()));
    st = pb = 0;
    r = T4TOBITMAP(out.data(), rev.data(), kW, 7, WORD(rev.size()), &st, &pb,
                   T4_PAGEEDGE | T4_CONVERTRES);
    EXPECT_EQ(HIWORD(r), 6);
    for (int l = 0; l < 6; ++l)
        EXPECT_TRUE(std::equal(out.begin() + l * kBpl, out.begin() + (l + 1) * kBpl,
                               rows.begin() + (l / 2) * kBpl))
            << "line " << l;
}

TEST(T4Decoder, ChunkedDecodingEqualsWholeDecoding) {
    struct Case {
        testpages::Kind kind;
        size_t chunk;
    };
    const Case cases[] = {{testpages::Kind::kText, 1},     {testpages::Kind::kText, 54},
                          {testpages::Kind::kHalftone, 7}, {testpages::Kind::kHalftone, 500},
                          {testpages::Kind::kBlank, 3},    {testpages::Kind::kText, 32768}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes page = testpages::make_page(cases[i].kind, kW, 300, unsigned(i + 3));
        Bytes data = code(page, kW);
        for (int e = 0; e < 6; ++e)
            data.insert(data.end(), {0x00, 0x80});
        Bytes got = decode(data, kW, cases[i].chunk);
        ASSERT_EQ(got.size(), page.size() + 4 * kBpl) << "case " << i;
        EXPECT_TRUE(std::equal(page.begin(), page.end(), got.begin())) << "case " << i;
    }
}

TEST(T4Bytes, ReverseInvertTranspose) {
    Bytes b = {0x01, 0x0E, 0x00, 0xFF};
    REVERSEBYTES(b.data(), 4);
    EXPECT_EQ(hex(b), "80 70 00 FF");
    REVERSEBYTES(b.data(), 4);
    EXPECT_EQ(hex(b), "01 0E 00 FF");
    REVERSEBYTES(b.data(), 0);
    INVERTBYTES(b.data(), 2);
    EXPECT_EQ(hex(b), "FE F1 00 FF");

    Bytes src(8, 0), out(8, 0xAA);
    src[7] = 0x80; // bottom-left pixel
    EXPECT_EQ(BITMAPTRANSPOSE(src.data(), out.data(), 8, 8), 0);
    EXPECT_EQ(hex(out), "80 00 00 00 00 00 00 00");
    // 16 wide, 8 high: the top-right pixel goes to the bottom-right corner.
    Bytes wide(16, 0), tall(16, 0xAA);
    wide[1] = 0x01;
    BITMAPTRANSPOSE(wide.data(), tall.data(), 16, 8);
    Bytes expect(16, 0);
    expect[15] = 0x01;
    EXPECT_EQ(hex(tall), hex(expect));
}

// ---- libtiff's fax codec as the independent peer ----

// Unique per process, so parallel runs of this binary do not share files.
std::string temp_path(const char* name) {
    return testing::TempDir() + std::to_string(getpid()) + "_" + name;
}

// Writes rows (1 = black) as a G3 1-D TIFF through libtiff's own coder; returns its raw strip.
Bytes libtiff_code(const Bytes& rows, int width, int height) {
    const std::string path = temp_path("peer_code.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<uint8_t> row(size_t(width / 8));
    for (int y = 0; y < height; ++y) {
        std::memcpy(row.data(), rows.data() + size_t(y) * row.size(), row.size());
        TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    TIFFClose(t);
    t = TIFFOpen(path.c_str(), "r");
    Bytes raw(size_t(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size()));
    TIFFClose(t);
    return raw;
}

// Decodes our LSB-first T.4 data through libtiff by wrapping it in a G3 TIFF strip.
Bytes libtiff_decode(const Bytes& data, int width, int height) {
    const std::string path = temp_path("peer_decode.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(data.data()), tmsize_t(data.size()));
    TIFFClose(t);
    t = TIFFOpen(path.c_str(), "r");
    Bytes rows(size_t(width / 8) * size_t(height));
    for (int y = 0; y < height; ++y)
        TIFFReadScanline(t, rows.data() + size_t(y) * size_t(width / 8), uint32_t(y), 0);
    TIFFClose(t);
    return rows;
}

TEST(T4Peer, LibtiffDecodesOurCodeAndWeDecodeTheirs) {
    struct Case {
        testpages::Kind kind;
        int height;
    };
    const Case cases[] = {{testpages::Kind::kText, 400},
                          {testpages::Kind::kHalftone, 300},
                          {testpages::Kind::kBlank, 50}};
    TIFFSetWarningHandler(nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes page = testpages::make_page(cases[i].kind, kW, cases[i].height, unsigned(i + 11));
        Bytes ours = code(page, kW, 0, T4_PAGEEDGE);
        EXPECT_TRUE(libtiff_decode(ours, kW, cases[i].height) == page) << "case " << i;

        // libtiff ends the strip without an EOL after the last line: add one.
        Bytes theirs = libtiff_code(page, kW, cases[i].height);
        theirs.insert(theirs.end(), {0x00, 0x80, 0x00});
        Bytes got = decode(theirs, kW, 4000, cases[i].height);
        ASSERT_EQ(got.size(), page.size()) << "case " << i;
        EXPECT_TRUE(got == page) << "case " << i;
    }
}

} // namespace
