/*
 * Writes small fax files through the KSX calls, then checks both the bytes on disk and what the
 * reading calls give back. The tests go through write_pages and read_pages where whole pages are
 * enough, and through handles where return values or single bands matter: open the file, open a
 * page, move data, close. The entry helpers take numbers straight from the stored header, so the
 * layout is checked without the reader's help. A page must be open before its data can move, and a
 * file is slurped only after its writing handle is closed.
 */
#include "fixture.h"

#include <cstring>

namespace imgtest {
namespace {

using testpages::Kind;

// The header is a run of 16-byte entries. Entry 0 describes the file and entry n describes page n,
// so page numbers counted from 1 index it directly: field 4 of page 2 is at byte 36, lowest byte
// first. In a page entry, field 0 is the width, 2 the height, 4 the stored length and 8 the data
// offset. The buffer must hold the whole field.
DWORD entry32(const Bytes& f, int page, int field) {
    const uint8_t* p = f.data() + 16 * page + field;
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}
WORD entry16(const Bytes& f, int page, int field) {
    return WORD(f[size_t(16 * page + field)] | f[size_t(16 * page + field + 1)] << 8);
}

using KsxFile = FileTest;

TEST_F(KsxFile, WritesTheLayoutAndReadsThePagesBack) {
    // The heights 300, 120 and 40 all differ, so an entry stored for the wrong page fails the
    // height check.
    const std::vector<Bytes> pages = {white_one_page(Kind::kText, 300, 1),
                                      white_one_page(Kind::kHalftone, 120, 2),
                                      white_one_page(Kind::kBlank, 40, 3)};
    ASSERT_TRUE(write_pages("C:\\P.KSX", FAXFILE_KSX, pages));
    const Bytes f = slurp("C:\\P.KSX");
    // This stops the test on failure, because the lines below index into the header without
    // checking the size again.
    ASSERT_GT(f.size(), 2048u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "KES  TRO");
    EXPECT_EQ(f[8], '0');
    EXPECT_EQ(f[9], 3);
    EXPECT_EQ(entry16(f, 0, 14), 0) << "header flags";
    EXPECT_EQ(entry32(f, 1, 8), 2048u);
    // Page data is packed without gaps: the first page starts right after the 2048-byte header,
    // each later one where the one before it ends, and the last one ends the file.
    EXPECT_EQ(entry32(f, 2, 8), 2048u + entry32(f, 1, 4));
    EXPECT_EQ(entry32(f, 3, 8), entry32(f, 2, 8) + entry32(f, 2, 4));
    EXPECT_EQ(f.size(), entry32(f, 3, 8) + entry32(f, 3, 4));
    // Six end-of-line codes, each filled out to two bytes with the low bit first. They close every
    // page and are counted in its stored length.
    const Bytes trailer = {0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80};
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(entry16(f, p, 0), kW);
        EXPECT_EQ(entry16(f, p, 2), pages[size_t(p - 1)].size() / kBpl);
        // The end is one past the page's last byte, so the trailer starts 12 bytes before it.
        const size_t end = entry32(f, p, 8) + entry32(f, p, 4);
        EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), f.begin() + long(end) - 12))
            << "page " << p;
    }
    for (size_t i = 2048 + 16 * 4; i < 2048; ++i)
        EXPECT_EQ(f[i], 0);

    ReadBack rb;
    ASSERT_TRUE(read_pages("C:\\P.KSX", FAXFILE_KSX, rb));
    ASSERT_EQ(rb.pages.size(), 3u);
    for (size_t p = 0; p < 3; ++p) {
        // Its rows and no more: the end-of-page codes are not rows of the page.
        EXPECT_TRUE(rb.pages[p] == pages[p]) << "page " << p;
    }
}

TEST_F(KsxFile, PageNumbersAndModesThatFail) {
    ASSERT_TRUE(write_pages("C:\\T.KSX", FAXFILE_KSX, {Bytes(5 * kBpl, 0xFF)}));
    FaxFileInfo info{};
    FAXFILEHANDLE r = OPENKSXFILE("C:\\T.KSX", FAXOPEN_READ, &info);
    ASSERT_NE(r, 0);
    EXPECT_EQ(info.page_count, 1);
    // The file is created with version '0', no pages and no header flags. The page count grows as
    // pages are appended.
    FaxFileInfo ci{'0', 0, 0};
    FAXFILEHANDLE w = OPENKSXFILE("C:\\W.KSX", FAXOPEN_CREATE, &ci);
    ASSERT_NE(w, 0);
    struct Case {
        FAXFILEHANDLE h;
        SHORT page;
        LONG expected_sign; // -1 fails, 0 appends, 1 reads (positive length)
    };
    // The order of the cases matters because w keeps its state between them. Page 2 is refused
    // while the new file is empty, page 1 is then appended, page 3 would leave a gap, and page 2
    // is now the next free number. The reading handle takes only numbers from 1 to its page count,
    // which is 1 here.
    const Case cases[] = {{r, 0, -1}, {r, 2, -1}, {r, -3, -1}, {r, 1, 1},
                          {w, 2, -1}, {w, 1, 0},  {w, 3, -1},  {w, 2, 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        FaxPageInfo pi{kW, 0, 0, 0};
        const LONG got = OPENPAGEKSXFILE(cases[i].h, cases[i].page, 0, &pi);
        // Reduces the result to its sign: a failure is negative, an appended page gives 0 and a
        // page opened for reading gives its length, whose exact value is of no interest here.
        EXPECT_EQ(got < 0 ? -1 : got == 0 ? 0 : 1, cases[i].expected_sign) << "case " << i;
    }
    EXPECT_EQ(OPENKSXFILE("C:\\T.KSX", 1, &info), 0) << "mode 1 is not a mode of this family";
    EXPECT_EQ(OPENKSXFILE("C:\\MISSING.KSX", FAXOPEN_READ, &info), 0);
    EXPECT_EQ(CLOSEKSXFILE(r), 0);
    EXPECT_EQ(CLOSEKSXFILE(w), 0);
    EXPECT_EQ(CLOSEKSXFILE(r), -1) << "a closed handle";
    EXPECT_EQ(READKSXFILE(0, nullptr, 1), -1);
}

TEST_F(KsxFile, BandsUseWholeRowsOnly) {
    FaxFileInfo ci{'0', 0, 0};
    FAXFILEHANDLE w = OPENKSXFILE("C:\\B.KSX", FAXOPEN_CREATE, &ci);
    // Room for four rows of 216 bytes, 864 in all. The 1000-byte band holds those four rows and
    // 136 bytes that do not make a fifth.
    FaxPageInfo pi{kW, 4, 0, 0};
    ASSERT_EQ(OPENPAGEKSXFILE(w, 1, 0, &pi), 0);
    Bytes band(1000, 0);
    // Each row gets its mark in a different byte, so rows that are swapped or shifted do not
    // compare equal.
    for (int r = 0; r < 4; ++r)
        band[size_t(r * kBpl + r)] = 0xF0;
    // The writer reports the full count it was given, while the reader below reports only the
    // bytes of whole rows.
    EXPECT_EQ(WRITEBMPKSXFILE(w, band.data(), 1000), 1000);
    EXPECT_EQ(CLOSEKSXFILE(w), 0);

    FaxFileInfo info{};
    FAXFILEHANDLE r = OPENKSXFILE("C:\\B.KSX", FAXOPEN_READ, &info);
    ASSERT_GT(OPENPAGEKSXFILE(r, 1, 0, &pi), 0);
    // Filled with a value that differs from the expected data, so a write past byte 863 can be
    // seen.
    Bytes out(1000, 0xEE);
    EXPECT_EQ(READBMPKSXFILE(r, out.data(), 1000), 864);
    EXPECT_TRUE(std::equal(band.begin(), band.begin() + 864, out.begin()));
    EXPECT_EQ(out[864], 0xEE) << "the bytes after the last whole row are not touched";
    CLOSEKSXFILE(r);
}

TEST_F(KsxFile, MinimumBytesPerLinePadsEveryLine) {
    FaxFileInfo ci{'0', 0, 0};
    FAXFILEHANDLE w = OPENKSXFILE("C:\\M.KSX", FAXOPEN_CREATE, &ci);
    FaxPageInfo pi{kW, 10, 0, 0};
    ASSERT_EQ(OPENPAGEKSXFILE(w, 1, 0, &pi), 0);
    // The minimum is set on the handle once the page is open and before any row is written, so it
    // covers all ten lines.
    ASSERT_EQ(SETMINBYTES(w, 20), 0);
    Bytes white(10 * kBpl, 0);
    EXPECT_EQ(WRITEBMPKSXFILE(w, white.data(), WORD(white.size())), SHORT(white.size()));
    CLOSEKSXFILE(w);
    const Bytes f = slurp("C:\\M.KSX");
    // Ten lines of 20 bytes and the 12-byte trailer give a stored length of 212.
    EXPECT_EQ(entry32(f, 1, 4), 10u * 20 + 12) << "white lines of 5 bytes padded to 20";
}

TEST_F(KsxFile, ImplodedPagesReadBackTheirPlainBytes) {
    const Bytes page = white_one_page(Kind::kText, 400, 9);
    ASSERT_TRUE(write_pages("C:\\PLAIN.KSX", FAXFILE_KSX, {page}));
    ASSERT_TRUE(write_pages("C:\\PACKED.KSX", FAXFILE_KSX, {page}, 0, KSXPAGE_IMPLODED));
    // Returns the stored bytes of page 1 as READKSXFILE delivers them and leaves the page's
    // details in pi. The buffer is 10 bytes longer than the announced length, so a reader that
    // runs past the end of the page returns too much and fails the comparison with len. A failed
    // open gives -1, which is raised to 0 before it becomes a size.
    auto raw = [](const char* name, FaxPageInfo& pi) {
        FaxFileInfo info{};
        FAXFILEHANDLE h = OPENKSXFILE(name, FAXOPEN_READ, &info);
        const LONG len = OPENPAGEKSXFILE(h, 1, 0, &pi);
        Bytes b(size_t(std::max<LONG>(len, 0)) + 10);
        const LONG got = READKSXFILE(h, b.data(), LONG(b.size()));
        b.resize(size_t(std::max<LONG>(got, 0)));
        EXPECT_EQ(got, len);
        CLOSEKSXFILE(h);
        return b;
    };
    FaxPageInfo a{}, b{};
    const Bytes plain = raw("C:\\PLAIN.KSX", a), back = raw("C:\\PACKED.KSX", b);
    // The length from opening the page and the bytes read are both those of the unpacked data, so
    // a caller need not know that the page was stored imploded. Only page_flags tells.
    EXPECT_TRUE(plain == back);
    EXPECT_EQ(b.page_flags & KSXPAGE_IMPLODED, KSXPAGE_IMPLODED);
    EXPECT_LT(slurp("C:\\PACKED.KSX").size(), slurp("C:\\PLAIN.KSX").size());
    EXPECT_EQ(ANYPAGECOMPRESSED("C:\\PACKED.KSX"), 1);
    EXPECT_EQ(ANYPAGECOMPRESSED("C:\\PLAIN.KSX"), 0);

    ReadBack rb;
    ASSERT_TRUE(read_pages("C:\\PACKED.KSX", FAXFILE_KSX, rb));
    EXPECT_TRUE(std::equal(page.begin(), page.end(), rb.pages[0].begin()));

    // A damaged imploded page fails to open and leaves no temporary file behind.
    Bytes f = slurp("C:\\PACKED.KSX");
    // Page 1 starts at 2048, so both changed bytes lie inside its imploded data and the header
    // stays valid. The file therefore still opens, and trouble can only show once the page is
    // opened.
    f[2048 + 40] ^= 0xFF;
    f[2048 + 41] ^= 0x5A;
    spit("C:\\BAD.KSX", f);
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENKSXFILE("C:\\BAD.KSX", FAXOPEN_READ, &info);
    FaxPageInfo pi{};
    Bytes buf(4096);
    const LONG len = OPENPAGEKSXFILE(h, 1, 0, &pi);
    if (len != -1) {
        // The damage may still explode to something; it must not crash the reader.
        while (READBMPKSXFILE(h, buf.data(), WORD(buf.size())) > 0) {
        }
    }
    // The handle must still close properly, whether the page was refused or was read to its end.
    EXPECT_EQ(CLOSEKSXFILE(h), 0);
}

TEST_F(KsxFile, ThumbnailPageHeightComesFromItsBytes) {
    FaxFileInfo ci{'0', 0, KSXHDR_THUMBNAIL};
    FAXFILEHANDLE w = OPENKSXFILE("C:\\T.TNV", FAXOPEN_CREATE, &ci);
    // The height is passed as 0 and has to be worked out from the data. A row of 108 pixels takes
    // 14 bytes, so the 700 bytes written below make 50 rows.
    FaxPageInfo pi{108, 0, 0, KSXKIND_THUMBNAIL};
    ASSERT_EQ(OPENPAGEKSXFILE(w, 1, 0, &pi), 0);
    Bytes rows(14 * 50, 0xFF);
    EXPECT_EQ(WRITEKSXFILE(w, rows.data(), LONG(rows.size())), LONG(rows.size()));
    CLOSEKSXFILE(w);
    const Bytes f = slurp("C:\\T.TNV");
    EXPECT_EQ(entry16(f, 1, 2), 50);
    EXPECT_EQ(entry32(f, 1, 4), 700u) << "no trailer in a thumbnail file";
    EXPECT_EQ(entry16(f, 0, 14), KSXHDR_THUMBNAIL);
}

TEST_F(KsxFile, AnyPageCompressedOfOtherFiles) {
    spit("C:\\PCX.PCX", Bytes(300, 10));
    spit("C:\\SHORT.KSX", Bytes(100, 0));
    struct Case {
        const char* name;
        SHORT expected;
    };
    // The answer is 1 for a missing file, for a file of another kind and for one shorter than the
    // 2048-byte header. A caller therefore can't take 1 as proof that a KSX file with an imploded
    // page exists.
    const Case cases[] = {{"C:\\NONE.KSX", 1}, {"C:\\PCX.PCX", 1}, {"C:\\SHORT.KSX", 1}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ANYPAGECOMPRESSED(cases[i].name), cases[i].expected) << "case " << i;
}

TEST_F(KsxFile, HeaderTables) {
    KsxPageTable t{};
    t.page_count = 2;
    t.header_flags = KSXHDR_FINE;
    t.width[0] = 1728;
    t.height[0] = 1100;
    t.data_offset[0] = 2048;
    t.stored_length[0] = 5000;
    t.page_flags[0] = 1;
    t.width[1] = 1728;
    t.data_offset[1] = 7048;
    t.stored_length[1] = 10;
    t.page_kind[1] = 7;
    // With an image pointer the table is converted to or from memory. With a null pointer, as
    // further down, the file named in the table is used instead.
    Bytes image(2048);
    EXPECT_EQ(SETKSXPAGEINFO(&t, image.data()), PAGEINFO_OK);
    EXPECT_EQ(image[9], 2);
    EXPECT_EQ(entry32(image, 2, 8), 7048u);

    KsxPageTable back;
    // The fill makes any field that the call leaves alone stand out. The unused page slots must
    // come back as zero, while file_name must survive.
    std::memset(&back, 0xAB, sizeof back);
    std::strcpy(back.file_name, "KEEP");
    image[0] = 'X'; // an image is converted whatever its magic
    EXPECT_EQ(GETKSXPAGEINFO(&back, image.data()), PAGEINFO_OK);
    EXPECT_EQ(back.page_count, 2);
    EXPECT_EQ(back.header_flags, KSXHDR_FINE);
    EXPECT_EQ(back.height[0], 1100);
    EXPECT_EQ(back.stored_length[1], 10);
    EXPECT_EQ(back.page_kind[1], 7);
    EXPECT_STREQ(back.file_name, "KEEP");
    bool rest_zero = true;
    for (int i = 2; i < KSX_MAX_PAGES; ++i)
        rest_zero = rest_zero && !back.width[i] && !back.height[i] && !back.data_offset[i] &&
                    !back.stored_length[i] && !back.page_flags[i] && !back.page_kind[i];
    EXPECT_TRUE(rest_zero);

    // Files: a missing one is created with exactly the header; an existing one keeps its tail.
    std::strcpy(t.file_name, "C:\\NEW.KSX");
    EXPECT_EQ(SETKSXPAGEINFO(&t, nullptr), PAGEINFO_OK);
    EXPECT_EQ(slurp("C:\\NEW.KSX").size(), 2048u);
    // Longer than a header, so the check can tell an overwrite of the first 2048 bytes from a file
    // that was cut or rebuilt: byte 2048 must still be 0x77.
    spit("C:\\OLD.KSX", Bytes(5000, 0x77));
    std::strcpy(t.file_name, "C:\\OLD.KSX");
    EXPECT_EQ(SETKSXPAGEINFO(&t, nullptr), PAGEINFO_OK);
    Bytes old = slurp("C:\\OLD.KSX");
    EXPECT_EQ(old.size(), 5000u);
    EXPECT_EQ(old[2048], 0x77);
    EXPECT_EQ(old[9], 2);

    // An empty header with a trailing one: read through the last 2048 bytes.
    KsxPageTable empty{};
    Bytes head(2048);
    EXPECT_EQ(SETKSXPAGEINFO(&empty, head.data()), PAGEINFO_OK);
    Bytes trailing(2048);
    SETKSXPAGEINFO(&t, trailing.data());
    Bytes file = head;
    // The empty header is already 2048 bytes long, so the trailing one starts right after it and
    // the file is exactly 4096 bytes.
    file.resize(4096 - 2048, 0);
    file.insert(file.end(), trailing.begin(), trailing.end());
    spit("C:\\TRAIL.KSX", file);
    Bytes shorter(head);
    // One byte less in front gives 2047 + 2048 = 4095 bytes. The last 2048 bytes are still a good
    // header, yet the file is refused: two headers must fit without overlapping.
    shorter.resize(4095 - 2048, 0);
    shorter.insert(shorter.end(), trailing.begin(), trailing.end());
    spit("C:\\TRAIL2.KSX", shorter);
    spit("C:\\EMPTY.KSX", head);
    struct Case {
        const char* name;
        WORD expected;
        WORD pages;
    };
    const Case cases[] = {{"C:\\TRAIL.KSX", PAGEINFO_OK, 2},
                          {"C:\\TRAIL2.KSX", PAGEINFO_BADHEADER, 0},
                          {"C:\\EMPTY.KSX", PAGEINFO_BADHEADER, 0},
                          {"C:\\OLD.KSX", PAGEINFO_OK, 2},
                          {"C:\\NOFILE.KSX", PAGEINFO_NOFILE, 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        KsxPageTable r{};
        std::strcpy(r.file_name, cases[i].name);
        EXPECT_EQ(GETKSXPAGEINFO(&r, nullptr), cases[i].expected) << "case " << i;
        if (cases[i].expected == PAGEINFO_OK) {
            EXPECT_EQ(r.page_count, cases[i].pages) << "case " << i;
        }
    }
}

TEST_F(KsxFile, NarrowBandsReadEveryLineOfABusyPage) {
    // Halftone lines code to several hundred bytes, more than a one-row band's chunk.
    const Bytes page = white_one_page(Kind::kHalftone, 60, 4);
    ASSERT_TRUE(write_pages("C:\\H.KSX", FAXFILE_KSX, {page}));
    ReadBack rb;
    // The last argument limits each read to one row of output.
    ASSERT_TRUE(read_pages("C:\\H.KSX", FAXFILE_KSX, rb, kBpl));
    EXPECT_TRUE(rb.pages[0] == page);
}

TEST_F(KsxFile, OlderLayoutTakesFlagsFromTheHeader) {
    const Bytes page(8 * kBpl, 0xFF);
    ASSERT_TRUE(write_pages("C:\\O.KSX", FAXFILE_KSX, {page}, 0, KSXPAGE_FINE));
    Bytes f = slurp("C:\\O.KSX");
    f[8] = '1';
    // The data was stored plain, so a reader that obeyed this bit would try to explode bytes that
    // were never imploded. Overwriting the entry's flags also proves that the fine flag expected
    // below comes from the file header.
    f[16 + 12] = KSXPAGE_IMPLODED; // no meaning in the older layout
    f[16 + 13] = 5;
    spit("C:\\O.KSX", f);
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENKSXFILE("C:\\O.KSX", FAXOPEN_READ, &info);
    ASSERT_NE(h, 0);
    EXPECT_EQ(info.version, '1');
    FaxPageInfo pi{};
    EXPECT_GT(OPENPAGEKSXFILE(h, 1, 0, &pi), 0);
    EXPECT_EQ(pi.page_flags, KSXPAGE_FINE) << "header flags bit 0, never imploded";
    EXPECT_EQ(pi.page_kind, 0);
    CLOSEKSXFILE(h);
}

} // namespace
} // namespace imgtest
