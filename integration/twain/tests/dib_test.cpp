// Packed bitmaps of every depth and both header forms, as ImageMagick writes them, and ours read
// back by it.
#include "internal.h"

#include "kernel.h"
#include "task.h"
#include <kestro/testenv.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Checks parse_dib, fax_rows and the BMP writer against ImageMagick, run as a child process.
// Bitmaps that convert writes are parsed and turned into fax rows, which must equal the rows
// convert itself makes of the same file; files written by SAVEIMAGEFILE are compared pixel by
// pixel with their source. Another test damages a hand-made bitmap one byte at a time. The helpers
// return what a command printed or a file held, so a failed command shows up as unexpected text or
// a wrong size.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "";
    std::array<char, 65536> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    pclose(p);
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The picture's rows padded white to 1728 pixels, 1 = white, as ImageMagick sees the pixels.
std::string expected_rows(const std::string& image, int height) {
    const std::string pbm = run(
        "convert '" + image + "' -colorspace gray -threshold 50% -background white -extent 1728x" +
        std::to_string(height) + " pbm:- 2>/dev/null");
    std::istringstream in(pbm);
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    // One white-space byte separates the height from the rows, and >> stops in front of it; after
    // get, tellg is the offset of the first row.
    in.get();
    std::string rows = pbm.substr(size_t(in.tellg()));
    // PBM stores black as 1 and fax_rows gives white as 1, so the bits are inverted.
    for (char& c : rows)
        c = char(~c);
    return rows;
}

TEST(Bitmaps, ImageMagicksBitmapsDecodeToItsPixels) {
    kestro::test::TempHome home;
    const std::string src = home.path() + "/src.png";
    // Odd width: the last byte of a row has bits past the picture.
    // Grey levels across the middle: more than 16 colours, some on either side of the threshold.
    ASSERT_EQ(run("convert -size 203x37 gradient:gray95-gray5 -fill black -draw 'rectangle 3,2 "
                  "90,20' -fill white -draw 'circle 150,18 160,30' '" +
                  src + "' 2>&1"),
              "");
    struct Case {
        const char* format;
        const char* options;
        size_t header;
        int bits;
    };
    // A 1-bit row of 203 pixels fills 26 bytes and is padded to 28, so the row stride is tested
    // along with the depth.
    const Case cases[] = {
        {"BMP3", "-type bilevel", 40, 1},
        {"BMP3", "-colors 12 -type palette", 40, 4},
        {"BMP3", "-type palette -compress none", 40, 8},
        {"BMP3", "-type truecolor", 40, 24},
        {"BMP2", "-type bilevel", 12, 1},
        {"BMP2", "-colors 12 -type palette", 12, 4},
        {"BMP2", "-type palette", 12, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.options);
        const std::string bmp = home.path() + "/x.bmp";
        ASSERT_EQ(run(std::string("convert '") + src + "' " + c.options + " " + c.format + ":'" +
                      bmp + "' 2>&1"),
                  "");
        const std::string file = slurp(bmp);
        ASSERT_GT(file.size(), 14u);
        kestro::twain::Dib d;
        ASSERT_TRUE(kestro::twain::parse_dib(reinterpret_cast<const uint8_t*>(file.data()) + 14,
                                             file.size() - 14, d));
        EXPECT_EQ(d.header, c.header);
        EXPECT_EQ(d.bits, c.bits);
        EXPECT_EQ(d.width, 203);
        EXPECT_EQ(d.height, 37);
        const auto rows = kestro::twain::fax_rows(d);
        // The reference is made from the BMP, not from the PNG, so colours lost in the conversion
        // are lost on both sides.
        const std::string want = expected_rows(bmp, 37);
        ASSERT_EQ(want.size(), rows.size());
        size_t first = 0;
        while (first < rows.size() && char(rows[first]) == want[first])
            ++first;
        // gtest evaluates the streamed text on failure alone, so rows[first] is not read past the
        // end when the rows match.
        EXPECT_EQ(first, rows.size())
            << "first difference at row " << first / 216 << " byte " << first % 216 << ": "
            << int(rows[first]) << " vs " << int(uint8_t(want[first]));
    }
}

TEST(Bitmaps, BadBitmapsAreRefused) {
    // A valid bitmap to spoil: a 40-byte header, two 4-byte colours and two rows of 8 pixels
    // padded to 4 bytes, 56 bytes together.
    std::vector<uint8_t> good(40 + 8 + 4 * 2, 0);
    good[0] = 40;
    good[4] = 8;  // width
    good[8] = 2;  // height
    good[12] = 1; // planes
    good[14] = 1; // bits
    kestro::twain::Dib d;
    ASSERT_TRUE(kestro::twain::parse_dib(good.data(), good.size(), d));
    struct Case {
        size_t at;
        uint8_t value;
        const char* fault;
    };
    // Each entry changes one byte of the valid bitmap. 200 rows would need 800 bytes where 8
    // follow the colours, and 9 colours need 36 where 16 follow the header.
    const Case cases[] = {{0, 39, "header size"}, {14, 2, "bit count"},
                          {16, 1, "compressed"},  {8, 200, "rows past the end"},
                          {12, 2, "planes"},      {32, 9, "colours past the end"}};
    for (const Case& c : cases) {
        auto bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(kestro::twain::parse_dib(bad.data(), bad.size(), d)) << c.fault;
    }
    EXPECT_FALSE(kestro::twain::parse_dib(good.data(), good.size() - 1, d)) << "short";
}

// Our BMP file of a bitmap is read by ImageMagick as the same picture.
TEST(Bitmaps, OurBmpFilesReadBackByImageMagick) {
    kestro::test::TempHome home;
    kestro::task::attach("BMP");
    for (const char* kind : {"BMP3", "BMP2"}) {
        SCOPED_TRACE(kind);
        const std::string src = home.path() + "/s.bmp";
        ASSERT_EQ(run(std::string("convert -size 61x9 xc:white -fill black -draw 'rectangle 5,1 "
                                  "40,7' -type palette ") +
                      kind + ":'" + src + "' 2>&1"),
                  "");
        const std::string file = slurp(src);
        // A packed bitmap is the file without its 14-byte file header.
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, file.size() - 14);
        std::memcpy(GlobalLock(h), file.data() + 14, file.size() - 14);
        GlobalUnlock(h);
        char out[] = "C:\\OUT.BMP";
        ASSERT_EQ(SAVEIMAGEFILE(h, out, 3), 1);
        GlobalFree(h);
        const std::string ours = slurp(home.c() + "/OUT.BMP");
        // Bytes 10 to 13 hold the offset of the pixels, which depends on the size of the colour
        // entries.
        EXPECT_EQ(ours.substr(10, 4), file.substr(10, 4)) << "bits offset";
        // compare prints the count of differing pixels on stderr, hence the redirection; 0 means
        // the same picture.
        EXPECT_EQ(run("compare -metric AE '" + src + "' '" + home.c() + "/OUT.BMP' null: 2>&1"),
                  "0");
    }
    kestro::task::detach();
}

} // namespace
