// DCX, PCX and BMP files.
#include "fixture.h"

#include <cstring>

namespace imgtest {
namespace {

using testpages::Kind;

// Gives "0A 02" for two bytes, without a trailing space, and an empty string for n = 0; pop_back
// is guarded because it is undefined on an empty string. The buffer holds two digits, a space and
// the terminator.
std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X ", p[i]);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}
// Reads four bytes with the lowest first; the caller must make sure that at + 4 does not pass the
// end of f.
DWORD le32(const Bytes& f, size_t at) {
    return DWORD(f[at]) | DWORD(f[at + 1]) << 8 | DWORD(f[at + 2]) << 16 | DWORD(f[at + 3]) << 24;
}
WORD le16(const Bytes& f, size_t at) {
    return WORD(f[at] | f[at + 1] << 8);
}

TEST(PcxCoding, RunLengthRows) {
    struct Case {
        Bytes row;
        WORD flags; // BITMAPTOPCX flags; bit 1: no inversion
        std::string expected;
    };
    // A byte with both top bits set is a count of up to 63 for the byte after it. 216 zeros are
    // three runs of 63 and one of 27: FF, FF, FF, DB. A single 0xC5 would look like a count, so it
    // needs C1 before it, while 0x12 stands for itself. Without T4_WHITEONE the row 3A FF becomes
    // C5 00 before coding.
    const Case cases[] = {
        {Bytes(216, 0x00), T4_WHITEONE, "FF 00 FF 00 FF 00 DB 00"},
        {Bytes{0xC5}, T4_WHITEONE, "C1 C5"},
        {Bytes{0xC5, 0xC5}, T4_WHITEONE, "C2 C5"},
        {Bytes{0x12, 0x34, 0x34}, T4_WHITEONE, "12 C2 34"},
        {Bytes{0x3A, 0xFF}, 0, "C1 C5 00"}, // inverted first: 1 = black stored as 1 = white
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // At worst each byte needs a count of its own, which doubles the row.
        Bytes out(c.row.size() * 2 + 8);
        // The 9 is a marker: finding 0 in a afterwards shows that the call stored it.
        BYTE a = 9, b = 9;
        DWORD r =
            BITMAPTOPCX(c.row.data(), out.data(), WORD(c.row.size() * 8), 1, &a, &b, 0, c.flags);
        EXPECT_EQ(hex(out.data(), LOWORD(r)), c.expected) << "case " << i;
        EXPECT_EQ(HIWORD(r), 0) << "case " << i;
        EXPECT_EQ(a, 0);
        // The band coder stores bytes as given and decodes back to them.
        if (c.flags & T4_WHITEONE) {
            Bytes band(c.row.size() + 1024);
            // The room passed is one byte more than the row, because the lone 0xC5 codes to two
            // bytes. The low word of the result is the room left, so the coded length is the
            // difference: for 216 zeros 217 - 209 = 8.
            DWORD br = BMP2PCXBAND(c.row.data(), band.data(), WORD(c.row.size()),
                                   WORD(c.row.size() + 1), WORD(c.row.size()));
            const WORD coded = WORD(c.row.size() + 1 - LOWORD(br));
            EXPECT_EQ(hex(band.data(), coded), c.expected) << "case " << i;
            Bytes back(c.row.size());
            DWORD dr = PCX2BMPBAND(band.data(), back.data(), coded, WORD(back.size()));
            // The low word is the room left in the band and the high word the coded bytes not
            // consumed; both are 0 when the row fits exactly.
            EXPECT_EQ(LOWORD(dr), 0) << "case " << i;
            EXPECT_EQ(HIWORD(dr), 0) << "case " << i;
            EXPECT_TRUE(back == c.row) << "case " << i;
        }
    }
}

TEST(PcxCoding, DecoderStopsAtRunsThatDoNotFit) {
    struct Case {
        Bytes coded;
        WORD room;
        WORD room_left, not_consumed;
    };
    // In the first case C5 11 writes five bytes and 22 one more, leaving 10 - 6 = 4. A run that
    // does not fit is left whole, count byte included, so that a caller can resume from it with a
    // new band. In the last case C0 55 is consumed without output and 07 takes one of the five
    // bytes.
    const Case cases[] = {
        {{0xC5, 0x11, 0x22}, 10, 4, 0},
        {{0xC5, 0x11, 0x22}, 4, 4, 3}, // the run of 5 does not fit in 4
        {{0x22, 0xC5}, 10, 9, 1},      // a count byte that is the last coded byte
        {{0x01, 0x02, 0x03}, 2, 0, 1}, // the band is full
        {{0xC0, 0x55, 0x07}, 5, 4, 0}, // a run of 0 writes nothing
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes band(16);
        DWORD r = PCX2BMPBAND(cases[i].coded.data(), band.data(), WORD(cases[i].coded.size()),
                              cases[i].room);
        EXPECT_EQ(LOWORD(r), cases[i].room_left) << "case " << i;
        EXPECT_EQ(HIWORD(r), cases[i].not_consumed) << "case " << i;
    }
}

using DcxFile = FileTest;

TEST_F(DcxFile, ThreePagesLayoutAndReadBack) {
    const std::vector<Bytes> pages = {white_one_page(Kind::kText, 200, 1),
                                      white_one_page(Kind::kHalftone, 50, 2),
                                      white_one_page(Kind::kBlank, 30, 3)};
    ASSERT_TRUE(write_pages("C:\\D.DCX", FAXFILE_DCX, pages, 0, KSXPAGE_FINE));
    const Bytes f = slurp("C:\\D.DCX");
    // The signature is stored as B1 68 DE 3A. The page offsets follow it from byte 4, four bytes
    // each, and a zero offset ends the list.
    EXPECT_EQ(le32(f, 0), 987654321u);
    EXPECT_EQ(le32(f, 4), 512u);
    EXPECT_NE(le32(f, 8), 0u);
    EXPECT_NE(le32(f, 12), 0u);
    EXPECT_EQ(le32(f, 16), 0u);
    // This is the PCX header of the second page, the 50-row halftone.
    const size_t h = le32(f, 8);
    EXPECT_EQ(hex(&f[h], 4), "0A 02 01 01");
    // PCX stores inclusive last coordinates, so 1728 columns give 1727 and 50 rows give 49.
    EXPECT_EQ(le16(f, h + 8), 1727);
    EXPECT_EQ(le16(f, h + 10), 49);
    EXPECT_EQ(le16(f, h + 12), 200);
    EXPECT_EQ(le16(f, h + 14), 200) << "fine";
    EXPECT_EQ(f[h + 65], 1);
    EXPECT_EQ(le16(f, h + 66), 216);

    ReadBack rb;
    // 5000 is not a multiple of the 216-byte row, so joining the bands only gives the page back if
    // no bytes are lost or repeated between reads.
    ASSERT_TRUE(read_pages("C:\\D.DCX", FAXFILE_DCX, rb, 5000));
    ASSERT_EQ(rb.info.page_count, 3);
    for (size_t p = 0; p < 3; ++p) {
        EXPECT_TRUE(rb.pages[p] == pages[p]) << "page " << p;
        EXPECT_EQ(rb.page_info[p].page_flags, KSXPAGE_FINE) << "page " << p;
        EXPECT_EQ(rb.page_info[p].height, pages[p].size() / kBpl) << "page " << p;
    }

    KsxPageTable t{};
    // The table's file name is the input, and the call clears it, so it must be filled in again
    // before the table is used for another file.
    std::strcpy(t.file_name, "C:\\D.DCX");
    EXPECT_EQ(GETDCXPAGEINFO(&t, nullptr), PAGEINFO_OK);
    EXPECT_EQ(t.page_count, 3);
    // The table points at the coded data and not at the page header: the PCX header takes 128
    // bytes, so the first page's data starts at 640.
    EXPECT_EQ(t.data_offset[0], 512 + 128);
    EXPECT_EQ(t.data_offset[2], LONG(le32(f, 12) + 128));
    EXPECT_EQ(t.width[1], kW);
    EXPECT_EQ(t.height[2], 30);
    EXPECT_EQ(t.header_flags, KSXHDR_FINE);
    EXPECT_EQ(t.file_name[0], 0) << "the whole table is cleared";
}

TEST_F(DcxFile, WritingKitBuildsAFileThatReadsBack) {
    // A caller writes PCX data itself, then the headers with the kit.
    const Bytes rows = testpages::make_page(Kind::kText, kW, 180, 5); // 1 = black
    Bytes coded(rows.size() * 2 + 1024);
    // Flags of 0 make the coder invert these 1 = black rows, which is why the file later reads
    // back as inverted(rows).
    DWORD r = BITMAPTOPCX(rows.data(), coded.data(), kW, 180, nullptr, nullptr, 0, 0);
    ASSERT_EQ(HIWORD(r), 0);
    coded.resize(LOWORD(r));
    // Space for the DCX header and the first PCX header is left as zeros, and the kit fills it in
    // after the data is in place.
    Bytes file(512 + 128, 0);
    file.insert(file.end(), coded.begin(), coded.end());
    spit("C:\\K.DCX", file);
    KsxPageTable t{};
    std::strcpy(t.file_name, "C:\\K.DCX");
    t.page_count = 1;
    t.width[0] = kW;
    t.height[0] = 180;
    t.data_offset[0] = 640;
    // The order matters: the file must exist, then this call takes the page table, and
    // FINALIZEPCXHEADERS completes the headers through an open read-write handle.
    EXPECT_EQ(SETDCXPAGEINFO(&t, nullptr), PAGEINFO_OK);
    HFILE f = _lopen("C:\\K.DCX", OF_READWRITE);
    ASSERT_NE(f, HFILE_ERROR);
    EXPECT_EQ(FINALIZEPCXHEADERS(f, &t), 1);
    // Seeking by 0 from the current position moves nothing and returns where the file pointer
    // stands.
    EXPECT_EQ(_llseek(f, 0, 1), LONG(file.size())) << "left at the end of the file";
    _lclose(f);
    ReadBack rb;
    ASSERT_TRUE(read_pages("C:\\K.DCX", FAXFILE_DCX, rb));
    EXPECT_TRUE(rb.pages[0] == inverted(rows));
    // The table's header_flags were left at 0, so the page comes back as normal resolution.
    EXPECT_EQ(rb.page_info[0].page_flags, 0);

    std::strcpy(t.file_name, "C:\\NOPE.DCX");
    EXPECT_EQ(SETDCXPAGEINFO(&t, nullptr), PAGEINFO_NOFILE) << "the file must exist";
    EXPECT_EQ(GETDCXPAGEINFO(&t, nullptr), PAGEINFO_NOFILE);
    // The signature is right but the file ends inside the first page offset, so the answer is a
    // bad header and not a missing file.
    spit("C:\\SHORT.DCX", Bytes{0xB1, 0x68, 0xDE, 0x3A, 0, 0});
    std::strcpy(t.file_name, "C:\\SHORT.DCX");
    EXPECT_EQ(GETDCXPAGEINFO(&t, nullptr), PAGEINFO_BADHEADER);
}

TEST_F(DcxFile, RowsThatCodeLongerThanTheyAreKeepEveryByte) {
    // The bytes C3 and E5 alternate, so no run is longer than one, and both look like counts:
    // 25920 bytes code to 51840.
    const Bytes busy = busy_page(120);
    for (SHORT type : {FAXFILE_DCX, FAXFILE_PCX}) {
        // The bands are 1, 47 and 150 rows; the last exceeds the 120-row page, so the whole page
        // goes out in one write.
        for (WORD band : {WORD(kBpl), WORD(10152), WORD(32400)}) {
            ASSERT_TRUE(write_pages("C:\\B.DCX", type, {busy}, 0, 0, band));
            // A DCX file puts its 512-byte header before the PCX header; a PCX file starts with
            // the 128-byte header itself.
            const size_t data = type == FAXFILE_DCX ? 512 + 128 : 128;
            EXPECT_EQ(slurp("C:\\B.DCX").size(), data + 2 * busy.size())
                << "type " << type << " band " << band;
            ReadBack rb;
            ASSERT_TRUE(read_pages("C:\\B.DCX", type, rb, 2000));
            ASSERT_EQ(rb.pages.size(), 1u);
            EXPECT_TRUE(rb.pages[0] == busy) << "type " << type << " band " << band;
        }
    }
    // The writing kit codes every row too.
    Bytes coded(busy.size() * 2 + 1024);
    const DWORD r =
        BITMAPTOPCX(busy.data(), coded.data(), kW, 120, nullptr, nullptr, 0, T4_WHITEONE);
    EXPECT_EQ(HIWORD(r), 0);
    // The coded length comes back in 16 bits; 51840 still fits below 65536.
    EXPECT_EQ(LOWORD(r), 2 * busy.size());
}

TEST_F(DcxFile, PcxIsOnePage) {
    const Bytes page = white_one_page(Kind::kText, 100, 7);
    ASSERT_TRUE(write_pages("C:\\ONE.PCX", FAXFILE_PCX, {page}));
    // Byte 14 is the low byte of the vertical resolution, 100 here against 200 for a fine page.
    EXPECT_EQ(slurp("C:\\ONE.PCX")[14], 100) << "normal resolution";
    ReadBack rb;
    ASSERT_TRUE(read_pages("C:\\ONE.PCX", FAXFILE_PCX, rb, 2000));
    ASSERT_EQ(rb.info.page_count, 1);
    EXPECT_TRUE(rb.pages[0] == page);
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENPCXFILE("C:\\ONE.PCX", FAXOPEN_READ, &info);
    FaxPageInfo pi{};
    // Refusing page 2 must leave the handle usable, since page 1 is opened through it next.
    EXPECT_EQ(OPENPAGEPCXFILE(h, 2, 0, &pi), -1);
    EXPECT_GT(OPENPAGEPCXFILE(h, 1, 0, &pi), 0);
    CLOSEPCXFILE(h);
}

TEST_F(DcxFile, BadHeadersAreRefused) {
    ASSERT_TRUE(write_pages("C:\\G.PCX", FAXFILE_PCX, {Bytes(10 * kBpl, 0xFF)}));
    const Bytes good = slurp("C:\\G.PCX");
    struct Case {
        size_t at;
        uint8_t value;
    };
    const Case cases[] = {{0, 11},
                          {1, 1},
                          {2, 0},
                          {3, 8},
                          {65, 3},
                          {67, 0} /* bpl 0 */,
                          {66, 10} /* rows shorter than the width */,
                          {9, 0xFF} /* xmax < xmin */};
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes bad = good;
        bad[cases[i].at] = cases[i].value;
        // The row length 216 is stored as D8 00, so its high byte is already 0; only clearing the
        // low byte as well makes it zero.
        if (cases[i].at == 67) bad[66] = 0;
        // Changing the high byte of xmax turns 0x06BF into 0xFFBF, which is still above xmin.
        // Setting xmin to 0xFFFF puts it below.
        if (cases[i].at == 9) bad[4] = 0xFF, bad[5] = 0xFF;
        spit("C:\\BAD.PCX", bad);
        FaxFileInfo info{};
        EXPECT_EQ(OPENPCXFILE("C:\\BAD.PCX", FAXOPEN_READ, &info), 0) << "case " << i;
        EXPECT_EQ(FILETYPE("C:\\BAD.PCX"), -1) << "case " << i;
    }
    spit("C:\\BAD.DCX", Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    FaxFileInfo info{};
    EXPECT_EQ(OPENDCXFILE("C:\\BAD.DCX", FAXOPEN_READ, &info), 0);
    // A DCX page offset beyond the file fails its page open.
    Bytes dcx(512, 0);
    dcx[0] = 0xB1, dcx[1] = 0x68, dcx[2] = 0xDE, dcx[3] = 0x3A;
    // The only page offset is 0x00100000, far past the 512 bytes of the file. Opening the file
    // still succeeds and counts one page; the offset is tested when the page is opened.
    dcx[4] = 0x00, dcx[5] = 0x00, dcx[6] = 0x10, dcx[7] = 0x00;
    spit("C:\\FAR.DCX", dcx);
    FAXFILEHANDLE h = OPENDCXFILE("C:\\FAR.DCX", FAXOPEN_READ, &info);
    ASSERT_NE(h, 0);
    EXPECT_EQ(info.page_count, 1);
    FaxPageInfo pi{};
    EXPECT_EQ(OPENPAGEDCXFILE(h, 1, 0, &pi), -1);
    CLOSEDCXFILE(h);
}

using BmpFile = FileTest;

TEST_F(BmpFile, WritesBottomUpAndReadsTopDown) {
    Bytes band(2 * kBpl, 0xFF);
    band[0] = 0x00; // first row starts black
    FaxFileInfo ci{};
    FAXFILEHANDLE h = OPENBMPFILE("C:\\B.BMP", FAXOPEN_CREATE, &ci);
    // The declared height of 2 limits the writes: the first band fills the page, so one more row
    // is refused and the file keeps its two rows.
    FaxPageInfo pi{kW, 2, 0, 0};
    ASSERT_EQ(OPENPAGEBMPFILE(h, 1, 0, &pi), 0);
    EXPECT_EQ(WRITEBMPBMPFILE(h, band.data(), WORD(band.size())), 2 * kBpl);
    EXPECT_EQ(WRITEBMPBMPFILE(h, band.data(), kBpl), -1) << "more rows than the page holds";
    EXPECT_EQ(CLOSEBMPFILE(h), 0);
    const Bytes f = slurp("C:\\B.BMP");
    // 62 is the 14-byte file header, the 40-byte info header and a palette of two 4-byte colours.
    ASSERT_EQ(f.size(), 62u + 2 * kBpl);
    EXPECT_EQ(le32(f, 2), 62u + 2 * kBpl);
    EXPECT_EQ(le32(f, 10), 62u);
    EXPECT_EQ(le32(f, 34), 2u * kBpl);
    EXPECT_EQ(le32(f, 42), 3937u);
    // Colour 0 is black and colour 1 white, so 1 = white rows need no inversion in the file.
    EXPECT_EQ(hex(&f[54], 8), "00 00 00 00 FF FF FF FF");
    EXPECT_EQ(f[62 + kBpl], 0x00) << "the last file row is the band's first row";
    EXPECT_EQ(f[62], 0xFF);

    ReadBack rb;
    ASSERT_TRUE(read_pages("C:\\B.BMP", FAXFILE_BMP, rb));
    EXPECT_TRUE(rb.pages[0] == band);
}

TEST_F(BmpFile, OtherProgramsFiles) {
    // 20 pixels wide, 3 rows: file rows of 4 bytes, band rows of 4 bytes.
    Bytes f(62, 0);
    f[0] = 'B', f[1] = 'M';
    // These fields are the data offset, info header size, width, height, planes and bits per
    // pixel. Each value fits in its low byte, so the zeros already there complete it.
    f[10] = 62, f[14] = 40, f[18] = 20, f[22] = 3, f[26] = 1, f[28] = 1;
    // The first byte numbers the file rows 1 to 3. The file starts with the bottom row, so the
    // band is expected to begin with 03. 20 pixels take 2.5 bytes, padded to 4.
    for (int r = 0; r < 3; ++r)
        f.insert(f.end(), {uint8_t(r + 1), 0xAA, 0xB0, 0x00});
    spit("C:\\S.BMP", f);
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENBMPFILE("C:\\S.BMP", FAXOPEN_READ, &info);
    ASSERT_NE(h, 0);
    FaxPageInfo pi{};
    EXPECT_EQ(OPENPAGEBMPFILE(h, 1, 0, &pi), 12);
    EXPECT_EQ(pi.width, 20);
    Bytes band(100);
    // More bytes are asked for than the page has, and the call returns the 3 * 4 = 12 that exist.
    EXPECT_EQ(READBMPBMPFILE(h, band.data(), 100), 12);
    EXPECT_EQ(hex(band.data(), 12), "03 AA B0 00 02 AA B0 00 01 AA B0 00");
    CLOSEBMPFILE(h);

    struct Case {
        size_t at;
        uint8_t value;
    };
    // The height is a signed 32-bit field at 22, so 0x80 in its top byte, 25, makes it negative;
    // in BMP that marks a top-down image, which is refused.
    const Case cases[] = {{28, 8}, {0, 'X'}, {18, 0}, {25, 0x80} /* negative height */};
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes bad = f;
        bad[cases[i].at] = cases[i].value;
        if (cases[i].at == 18) bad[19] = bad[20] = bad[21] = 0;
        spit("C:\\X.BMP", bad);
        EXPECT_EQ(OPENBMPFILE("C:\\X.BMP", FAXOPEN_READ, &info), 0) << "case " << i;
    }
    // The signature matches, but the file ends long before the headers do.
    spit("C:\\TINY.BMP", Bytes{'B', 'M', 0, 0});
    EXPECT_EQ(OPENBMPFILE("C:\\TINY.BMP", FAXOPEN_READ, &info), 0);
}

} // namespace
} // namespace imgtest
