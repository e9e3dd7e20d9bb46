// TIFF files: our layout, files of other writers through libtiff, and damaged files.
#include "fixture.h"

#include <tiffio.h>

#include <cstring>

namespace imgtest {
namespace {

using testpages::Kind;

// Joins four bytes, lowest first, so the bytes C4 00 00 00 give 196. Each byte is widened to DWORD
// before its shift, which keeps the top byte out of the sign bit of an int. The index is not
// checked: the caller makes sure that at + 3 lies inside f.
DWORD le32(const Bytes& f, size_t at) {
    return DWORD(f[at]) | DWORD(f[at + 1]) << 8 | DWORD(f[at + 2]) << 16 | DWORD(f[at + 3]) << 24;
}
WORD le16(const Bytes& f, size_t at) {
    return WORD(f[at] | f[at + 1] << 8);
}

// Writes pages (rows 1 = black; 1 = white when min-is-black) with libtiff's own G3 coder.
void libtiff_write(const std::string& host, const std::vector<Bytes>& pages, const char* mode,
                   float yres, bool page_numbers, uint16_t fill = FILLORDER_LSB2MSB,
                   uint32_t rows_per_strip = 0, uint16_t photometric = PHOTOMETRIC_MINISWHITE) {
    // The mode also picks the byte order: "wb" makes a big-endian "MM" file, which the cases use
    // to reach the reader's byte swapping.
    TIFF* t = TIFFOpen(host.c_str(), mode);
    ASSERT_NE(t, nullptr);
    for (size_t p = 0; p < pages.size(); ++p) {
        const uint32_t h = uint32_t(pages[p].size() / kBpl);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(t, TIFFTAG_FILLORDER, fill);
        // This sets the fill-bits option alone. The bit for two-dimensional coding stays clear,
        // and OPENPAGETIFFFILE would refuse the page if it were set.
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
        // Zero means one strip for the whole page. With 16, a page of 150 rows is split into 10
        // strips, the last holding 6 rows.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip ? rows_per_strip : h);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, yres);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // TIFF counts pages from 0 in this tag, so the first of three pages is stored as 0 and 3.
        // Without the tag the reader has to count the IFDs itself.
        if (page_numbers) TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(p), uint16_t(pages.size()));
        Bytes row(kBpl);
        for (uint32_t y = 0; y < h; ++y) {
            // TIFFWriteScanline takes a buffer it may change, so it gets a copy of the row and the
            // caller's page stays as it was for the later comparison.
            std::memcpy(row.data(), pages[p].data() + size_t(y) * kBpl, kBpl);
            TIFFWriteScanline(t, row.data(), y, 0);
        }
        // Ends the current page's IFD; the fields set at the top of the next round then belong to
        // a new page.
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// Reads every page through libtiff's decoder (rows 1 = black).
std::vector<Bytes> libtiff_read(const std::string& host) {
    // The list stays empty when the file does not open, so callers check the number of pages
    // before they index into it.
    std::vector<Bytes> pages;
    TIFF* t = TIFFOpen(host.c_str(), "r");
    if (!t) return pages;
    do {
        uint32_t h = 0;
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        Bytes rows(size_t(h) * kBpl);
        for (uint32_t y = 0; y < h; ++y)
            if (TIFFReadScanline(t, rows.data() + size_t(y) * kBpl, y, 0) < 0) rows.clear();
        pages.push_back(rows);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

using TiffFile = FileTest;

// Checks one written file in three ways: the raw bytes at fixed offsets, the pixels as libtiff
// decodes them, and the pixels and flags as our own reader returns them. An error shared by our
// writer and reader would still show up in the first two.
TEST_F(TiffFile, OurPagesHaveTheLayoutAndLibtiffReadsThem) {
    const std::vector<Bytes> pages = {white_one_page(Kind::kText, 220, 1),
                                      white_one_page(Kind::kHalftone, 80, 2)};
    ASSERT_TRUE(write_pages("C:\\T.TIF", FAXFILE_TIFF, pages, 0, KSXPAGE_FINE));
    const Bytes f = slurp("C:\\T.TIF");
    ASSERT_GT(f.size(), 8u);
    EXPECT_EQ(f[0], 'I');
    EXPECT_EQ(le16(f, 2), 42);
    DWORD ifd = le32(f, 4);
    for (int p = 0; p < 2; ++p) {
        // This is ifd + 214 <= f.size(), written without a subtraction that could wrap. It has to
        // stop the test on failure, because the reads below index into the IFD unchecked.
        ASSERT_LT(ifd + 214, f.size() + 1);
        EXPECT_EQ(ifd % 2, 0u);
        EXPECT_EQ(le16(f, ifd), 16);
        // Skips the two-byte entry count and 15 entries of 12 bytes, which gives ifd + 182, the
        // start of the sixteenth entry. Its value field begins 8 bytes later, with the page number
        // first and the page count 2 bytes after it.
        const size_t pn = ifd + 2 + 15 * 12;
        EXPECT_EQ(le16(f, pn), 297);
        EXPECT_EQ(le16(f, pn + 8), p) << "page number";
        // The first IFD was written while only one page existed, so a 2 here shows that closing
        // the file went back and corrected it.
        EXPECT_EQ(le16(f, pn + 10), 2) << "page count, final";
        EXPECT_EQ(le32(f, ifd + 206), 196u);
        // The link to the next IFD follows the entries at 2 + 16 * 12 = 194. After the second page
        // it must be 0, which is checked below the loop.
        ifd = le32(f, ifd + 194);
    }
    EXPECT_EQ(ifd, 0u);

    TIFFSetWarningHandler(nullptr);
    const auto theirs = libtiff_read(host_path("C:\\T.TIF"));
    ASSERT_EQ(theirs.size(), 2u);
    // libtiff hands back rows with 1 = black, while the pages written here have 1 = white, hence
    // the inversion.
    for (size_t p = 0; p < 2; ++p)
        EXPECT_TRUE(theirs[p] == inverted(pages[p])) << "page " << p;

    ReadBack rb;
    ASSERT_TRUE(read_pages("C:\\T.TIF", FAXFILE_TIFF, rb));
    ASSERT_EQ(rb.info.page_count, 2);
    EXPECT_EQ(rb.info.header_flags, KSXHDR_FINE);
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_TRUE(rb.pages[p] == pages[p]) << "page " << p;
        EXPECT_EQ(rb.page_info[p].page_flags, KSXPAGE_FINE);
    }
}

TEST_F(TiffFile, ReadsFilesOfOtherWriters) {
    TIFFSetWarningHandler(nullptr);
    const std::vector<Bytes> pages = {testpages::make_page(Kind::kText, kW, 150, 3),
                                      testpages::make_page(Kind::kBlank, kW, 20, 4),
                                      testpages::make_page(Kind::kHalftone, kW, 40, 5)};
    // One way of writing the same three pages, with the flags the reader must derive from it. A
    // yres of 196 must give the fine flags and 98 none, whatever the byte order, fill order, strip
    // size or photometric value.
    struct Case {
        const char* mode;
        float yres;
        bool page_numbers;
        uint16_t fill;
        uint32_t rows_per_strip;
        WORD header_flags;
        BYTE page_flags;
        bool min_is_black = false;
    };
    const Case cases[] = {
        {"w", 196.0f, false, FILLORDER_LSB2MSB, 0, KSXHDR_FINE, KSXPAGE_FINE},
        {"w", 98.0f, true, FILLORDER_LSB2MSB, 0, 0, 0},
        {"wb", 196.0f, true, FILLORDER_LSB2MSB, 0, KSXHDR_FINE, KSXPAGE_FINE}, // "MM"
        {"w", 98.0f, true, FILLORDER_MSB2LSB, 0, 0, 0},
        {"w", 98.0f, false, FILLORDER_LSB2MSB, 16, 0, 0}, // many strips a page
        {"w", 98.0f, true, FILLORDER_LSB2MSB, 0, 0, 0, true},
        {"wb", 196.0f, false, FILLORDER_MSB2LSB, 16, KSXHDR_FINE, KSXPAGE_FINE, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::vector<Bytes> stored = pages;
        // libtiff's coder takes 0 bits as white runs whatever the photometric tag says. Inverting
        // the rows and setting the tag to min-is-black therefore describes the same picture, and
        // one expected result serves all the cases.
        if (c.min_is_black)
            for (auto& p : stored)
                p = inverted(p);
        libtiff_write(host_path("C:\\O.TIF"), stored, c.mode, c.yres, c.page_numbers, c.fill,
                      c.rows_per_strip,
                      c.min_is_black ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(FILETYPE("C:\\O.TIF"), FAXFILE_TIFF) << "case " << i;
        ReadBack rb;
        ASSERT_TRUE(read_pages("C:\\O.TIF", FAXFILE_TIFF, rb, 3000)) << "case " << i;
        ASSERT_EQ(rb.info.page_count, 3) << "case " << i;
        EXPECT_EQ(rb.info.header_flags, c.header_flags) << "case " << i;
        for (size_t p = 0; p < 3; ++p) {
            // The source pages have 1 = black and our reader returns 1 = white, so the expected
            // rows are inverted in the min-is-black cases too.
            EXPECT_TRUE(rb.pages[p] == inverted(pages[p])) << "case " << i << " page " << p;
            EXPECT_EQ(rb.page_info[p].page_flags, c.page_flags) << "case " << i;
            EXPECT_EQ(rb.page_info[p].height, pages[p].size() / kBpl) << "case " << i;
        }
    }
}

// TIFF and KSX pages are coded 1728 pixels wide: a wider page is refused before anything of
// it is written; the run-length families store it as it is.
TEST_F(TiffFile, PagesWiderThanTheFaxLineAreRefusedByTheCodedFamilies) {
    const WORD wide = 2432;
    struct Case {
        SHORT type;
        bool refused;
        size_t empty_size; // the file after the refusal
    };
    const Case cases[] = {{FAXFILE_TIFF, true, 8},
                          {FAXFILE_KSX, true, 2048},
                          {FAXFILE_DCX, false, 0},
                          {FAXFILE_PCX, false, 0},
                          {FAXFILE_BMP, false, 0}};
    const Bytes rows(size_t(wide / 8) * 10, 0xF0);
    for (const Case& c : cases) {
        FaxFileInfo info{'0', 0, 0};
        FAXFILEHANDLE h = OPENFAXFILE("C:\\W.FAX", FAXOPEN_CREATE, &info, c.type);
        ASSERT_TRUE(h) << "type " << c.type;
        FaxPageInfo pi{wide, 10, 0, 0};
        const LONG opened = OPENPAGEFAXFILE(h, 1, 0, &pi, c.type);
        if (c.refused) {
            EXPECT_EQ(opened, -1) << "type " << c.type;
            // The refused page was never made current, so writing a band must fail as well instead
            // of adding data without a page.
            EXPECT_EQ(WRITEBMPFAXFILE(h, rows.data(), WORD(rows.size()), c.type), -1);
            CLOSEFAXFILE(h, c.type);
            // A TIFF file is left with its 8-byte header alone: the refusal comes before the page
            // is counted, so closing has no IFD to write.
            EXPECT_EQ(slurp("C:\\W.FAX").size(), c.empty_size) << "type " << c.type;
            continue;
        }
        ASSERT_NE(opened, -1) << "type " << c.type;
        EXPECT_NE(WRITEBMPFAXFILE(h, rows.data(), WORD(rows.size()), c.type), -1);
        CLOSEPAGEFAXFILE(h, c.type);
        EXPECT_EQ(CLOSEFAXFILE(h, c.type), 0);
        ReadBack rb;
        ASSERT_TRUE(read_pages("C:\\W.FAX", c.type, rb)) << "type " << c.type;
        ASSERT_EQ(rb.pages.size(), 1u);
        EXPECT_EQ(rb.page_info[0].width, wide) << "type " << c.type;
        EXPECT_TRUE(rb.pages[0] == rows) << "type " << c.type;
    }
}

TEST_F(TiffFile, RefusesWhatItCannotRead) {
    ASSERT_TRUE(write_pages("C:\\G.TIF", FAXFILE_TIFF, {Bytes(30 * kBpl, 0xFF)}));
    const Bytes good = slurp("C:\\G.TIF");
    const DWORD ifd = le32(good, 4);
    // Gives the offset of the value field of entry i, 8 bytes into the entry. The indexes follow
    // the order in which our writer puts its entries: 1 is the width, 2 the height, 4 the
    // compression, 7 the strip offset and 10 the strip length.
    auto entry = [&](int i) { return size_t(ifd + 2 + 12 * i + 8); };
    struct Case {
        size_t at;
        std::vector<uint8_t> bytes;
        bool opens;
    };
    // Each case overwrites a few bytes of the good file. The first four spoil the header or the
    // entry count, so opening fails. The others leave a readable IFD: the file opens and the fault
    // comes out only when the page is opened.
    const Case cases[] = {
        {2, {43, 0}, false},                         // "II" and 43
        {4, {0xFF, 0xFF, 0xFF, 0x7F}, false},        // first IFD beyond the file
        {4, {1, 0, 0, 0}, false},                    // first IFD inside the header
        {ifd, {0, 0}, false},                        // an IFD without entries
        {entry(4), {4, 0}, true},                    // compression 4: page refused
        {entry(1), {0, 8, 0, 0}, true},              // 2048 wide: page refused
        {entry(6), {3, 0}, true},                    // unknown fill order
        {entry(7), {0xF0, 0xFF, 0xFF, 0x0F}, true},  // strip beyond the file
        {entry(10), {0xFF, 0xFF, 0xFF, 0x00}, true}, // strip longer than the file
        {entry(13), {5, 0, 0, 0}, true},             // two-dimensional coding
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes bad = good;
        std::copy(cases[i].bytes.begin(), cases[i].bytes.end(), bad.begin() + long(cases[i].at));
        spit("C:\\BAD.TIF", bad);
        FaxFileInfo info{};
        FAXFILEHANDLE h = OPENTIFFFILE("C:\\BAD.TIF", FAXOPEN_READ, &info);
        EXPECT_EQ(h != 0, cases[i].opens) << "case " << i;
        if (!h) continue;
        FaxPageInfo pi{};
        EXPECT_EQ(OPENPAGETIFFFILE(h, 1, 0, &pi), -1) << "case " << i;
        Bytes band(kBpl * 10);
        EXPECT_EQ(READBMPTIFFFILE(h, band.data(), WORD(band.size())), -1) << "case " << i;
        CLOSETIFFFILE(h);
    }
    // A strip list whose size overflows 32 bits, with a strip for every row: read safely.
    {
        Bytes bad = good;
        // Written from the type field on, this is type SHORT with a count of 0x80000002. Two bytes
        // for each make 0x100000004, which cut to 32 bits is 4 and would pass for a list held
        // inside the entry.
        const std::vector<uint8_t> list = {3, 0, 2, 0, 0, 0x80};
        std::copy(list.begin(), list.end(), bad.begin() + long(entry(7) - 6));
        std::copy(list.begin(), list.end(), bad.begin() + long(entry(10) - 6));
        for (int k = 0; k < 4; ++k)
            bad[entry(2) + size_t(k)] = 0xFF; // 2^32 - 1 rows
        bad[entry(9)] = 1;
        spit("C:\\BAD.TIF", bad);
        FaxFileInfo info{};
        FAXFILEHANDLE h = OPENTIFFFILE("C:\\BAD.TIF", FAXOPEN_READ, &info);
        ASSERT_NE(h, 0);
        FaxPageInfo pi{};
        Bytes band(kBpl * 10);
        // Either outcome of opening the page is accepted. The limit of 100 bands ends the test
        // even if the reader keeps returning rows for the huge height.
        if (OPENPAGETIFFFILE(h, 1, 0, &pi) != -1)
            for (int i = 0; i < 100 && READBMPTIFFFILE(h, band.data(), WORD(band.size())) > 0;
                 ++i) {
            }
        CLOSETIFFFILE(h);
    }
    // IFDs that link in a loop, without page numbers, still open and end.
    Bytes loop = good;
    // Seven bytes before the value field lies the high byte of the tag, so 0x0129 (297) becomes
    // 0x7F29.
    loop[entry(15) - 7] = 0x7F; // tag 297 becomes an unknown tag: no page numbers
    const DWORD next_at = ifd + 194;
    // Stores the IFD's own offset as its link, lowest byte first, so the chain leads back to the
    // same IFD for ever.
    for (int k = 0; k < 4; ++k)
        loop[next_at + k] = uint8_t(ifd >> (8 * k));
    spit("C:\\LOOP.TIF", loop);
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENTIFFFILE("C:\\LOOP.TIF", FAXOPEN_READ, &info);
    ASSERT_NE(h, 0);
    EXPECT_GT(info.page_count, 1);
    FaxPageInfo pi{};
    // Page 2 is reached by following the link once, which reads the same IFD again.
    EXPECT_NE(OPENPAGETIFFFILE(h, 2, 0, &pi), -1);
    CLOSETIFFFILE(h);
}

TEST_F(TiffFile, AppendingAlwaysAddsTheNextPage) {
    FaxFileInfo ci{'0', 0, 0};
    FAXFILEHANDLE h = OPENTIFFFILE("C:\\A.TIF", FAXOPEN_CREATE, &ci);
    Bytes band(10 * kBpl, 0xFF);
    // The last number skips ahead on purpose: in create mode the page argument does not choose the
    // place, so 5 becomes page 3 and the file ends up with three pages.
    for (SHORT page : {1, 2, 5}) {
        FaxPageInfo pi{kW, 10, 0, 0};
        EXPECT_EQ(OPENPAGETIFFFILE(h, page, T4_WHITEONE, &pi), 0);
        EXPECT_EQ(WRITEBMPTIFFFILE(h, band.data(), WORD(band.size())), SHORT(band.size()));
        EXPECT_EQ(CLOSEPAGETIFFFILE(h), 0);
    }
    EXPECT_EQ(CLOSETIFFFILE(h), 0);
    FaxFileInfo info{};
    h = OPENTIFFFILE("C:\\A.TIF", FAXOPEN_READ, &info);
    EXPECT_EQ(info.page_count, 3);
    EXPECT_EQ(info.header_flags, 0);
    CLOSETIFFFILE(h);
}

} // namespace
} // namespace imgtest
