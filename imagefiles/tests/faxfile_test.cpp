// The dispatching interface: types, conversion, compression and thumbnails.
#include "fixture.h"

#include <cstring>

namespace imgtest {
namespace {

using testpages::Kind;

// The low byte comes first: C0 06 gives 0x06C0, or 1728. Nothing checks the length, so f must hold
// at least at + 2 bytes.
WORD le16(const Bytes& f, size_t at) {
    return WORD(f[at] | f[at + 1] << 8);
}
// Each byte is widened to DWORD before it is shifted, so a top byte of 0x80 or more stays unsigned
// instead of reaching the sign bit of an int.
DWORD le32(const Bytes& f, size_t at) {
    return DWORD(f[at]) | DWORD(f[at + 1]) << 8 | DWORD(f[at + 2]) << 16 | DWORD(f[at + 3]) << 24;
}

using FaxFile = FileTest;

TEST_F(FaxFile, FileTypes) {
    const Bytes page(20 * kBpl, 0xFF);
    ASSERT_TRUE(write_pages("C:\\A.KSX", FAXFILE_KSX, {page}));
    ASSERT_TRUE(write_pages("C:\\A.DCX", FAXFILE_DCX, {page}));
    ASSERT_TRUE(write_pages("C:\\A.TIF", FAXFILE_TIFF, {page}));
    ASSERT_TRUE(write_pages("C:\\A.PCX", FAXFILE_PCX, {page}));
    ASSERT_TRUE(write_pages("C:\\A.BMP", FAXFILE_BMP, {page}));
    // The thumbnail file is made from A.KSX, so it has to follow that file's write. It exists and
    // is well formed, yet FILETYPE is expected to answer -1 for it.
    ASSERT_EQ(KSX2TNVFILE("C:\\A.KSX", "C:\\A.TNV"), 0);
    spit("C:\\A.TXT", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    struct Case {
        const char* name;
        SHORT expected;
    };
    const Case cases[] = {{"C:\\A.KSX", FAXFILE_KSX},  {"C:\\A.DCX", FAXFILE_DCX},
                          {"C:\\A.TIF", FAXFILE_TIFF}, {"C:\\A.PCX", FAXFILE_PCX},
                          {"C:\\A.BMP", FAXFILE_BMP},  {"C:\\A.TNV", -1},
                          {"C:\\A.TXT", -1},           {"C:\\NONE.KSX", -1}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(FILETYPE(cases[i].name), cases[i].expected) << "case " << i;

    // Unknown types never reach a family.
    FaxFileInfo info{};
    FaxPageInfo pi{};
    Bytes band(kBpl);
    // The types 1, 7 and -2 belong to no family, and the refusal value depends on the call: 0 for
    // opening a file and for the BMP reads and writes, -1 for the page calls and the plain reads
    // and writes. FAX2TNVFILE answers 0 here, which is also its result after a successful
    // conversion, so that value alone does not prove that a file was written.
    EXPECT_EQ(OPENFAXFILE("C:\\A.KSX", 0, &info, 1), 0);
    EXPECT_EQ(CLOSEFAXFILE(1, 7), 0);
    EXPECT_EQ(OPENPAGEFAXFILE(1, 1, 0, &pi, -2), -1);
    EXPECT_EQ(CLOSEPAGEFAXFILE(1, 1), -1);
    EXPECT_EQ(READFAXFILE(1, band.data(), 1, 6), -1);
    EXPECT_EQ(WRITEFAXFILE(1, band.data(), 1, 6), -1);
    EXPECT_EQ(READBMPFAXFILE(1, band.data(), kBpl, 1), 0);
    EXPECT_EQ(WRITEBMPFAXFILE(1, band.data(), kBpl, 1), 0);
    EXPECT_EQ(FAX2TNVFILE("C:\\A.KSX", "C:\\B.TNV", 1), 0);
    // A handle of another family is refused, not misread.
    FAXFILEHANDLE h = OPENFAXFILE("C:\\A.DCX", 0, &info, FAXFILE_DCX);
    EXPECT_EQ(OPENPAGEFAXFILE(h, 1, 0, &pi, FAXFILE_KSX), -1);
    CLOSEFAXFILE(h, FAXFILE_DCX);
}

TEST_F(FaxFile, KsxPagesLookLikeTheOtherTypes) {
    // A received page: entry width 1700 and height 0.
    const Bytes page = white_one_page(Kind::kText, 250, 6);
    ASSERT_TRUE(write_pages("C:\\R.KSX", FAXFILE_KSX, {page}));
    Bytes f = slurp("C:\\R.KSX");
    // The first page entry starts at byte 16, with its width in bytes 16 and 17 and its height in
    // 18 and 19. 1700 is 0x06A4, stored as A4 06. With the height zeroed, the 254 expected below
    // can only come from the page data.
    f[16] = 1700 & 0xFF, f[17] = 1700 >> 8;
    f[18] = f[19] = 0;
    spit("C:\\R.KSX", f);
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENFAXFILE("C:\\R.KSX", 0, &info, FAXFILE_KSX);
    FaxPageInfo pi{};
    ASSERT_GT(OPENPAGEFAXFILE(h, 1, 0, &pi, FAXFILE_KSX), 0);
    // The entry's 1700 must not come through: the page is reported with the 1728 pixels that its
    // rows decode to.
    EXPECT_EQ(pi.width, kW);
    EXPECT_EQ(pi.height, 254) << "250 lines and 4 blank ones from the end-of-page codes";
    // Ten rows make 2160 bytes. READBMPFAXFILE returns its byte count as a SHORT, so a band
    // compared this way has to stay below 32768 bytes.
    Bytes band(kBpl * 10);
    ASSERT_EQ(READBMPFAXFILE(h, band.data(), WORD(band.size()), FAXFILE_KSX), SHORT(band.size()));
    EXPECT_TRUE(std::equal(band.begin(), band.end(), page.begin())) << "reading starts again";
    CLOSEFAXFILE(h, FAXFILE_KSX);
}

TEST_F(FaxFile, ConvertsBetweenEveryPairOfTypes) {
    // The heights 120, 30 and 60 all differ, so pages that were swapped, merged or dropped show up
    // in the height check as well as in the pixels.
    const std::vector<Bytes> pages = {white_one_page(Kind::kText, 120, 1),
                                      white_one_page(Kind::kBlank, 30, 2),
                                      white_one_page(Kind::kHalftone, 60, 3)};
    // types and names are parallel arrays: entry s of one belongs to entry s of the other, so they
    // must be extended together.
    const SHORT types[] = {FAXFILE_KSX, FAXFILE_DCX, FAXFILE_TIFF, FAXFILE_PCX, FAXFILE_BMP};
    const char* names[] = {"C:\\S.KSX", "C:\\S.DCX", "C:\\S.TIF", "C:\\S.PCX", "C:\\S.BMP"};
    for (size_t s = 0; s < std::size(types); ++s) {
        const bool one_page = types[s] == FAXFILE_PCX || types[s] == FAXFILE_BMP;
        // PCX and BMP hold a single page, so such a source gets only the first of the three.
        std::vector<Bytes> src(pages.begin(), one_page ? pages.begin() + 1 : pages.end());
        // Only the page flag says fine; the header flags are 0. The fine flag checked after
        // conversion therefore has to travel with the page.
        ASSERT_TRUE(write_pages(names[s], types[s], src, 0, KSXPAGE_FINE)) << names[s];
        for (size_t d = 0; d < std::size(types); ++d) {
            const bool dest_one = types[d] == FAXFILE_PCX || types[d] == FAXFILE_BMP;
            // The three multi-page sources skip the two single-page destinations, which leaves 25
            // - 6 = 19 conversions.
            if (dest_one && !one_page) continue;
            // The destination name is reused on each pass and its extension names no format, so
            // the type argument alone selects the writer and old contents must be replaced.
            const SHORT r = CONVERTFILE(names[s], types[s], "C:\\D.OUT", types[d], 0);
            ASSERT_EQ(r, 0) << names[s] << " -> " << names[d];
            // read_pages appends to the vectors in ReadBack, so it needs a fresh one for each
            // file; a reused one would still hold the pages of the previous conversion.
            ReadBack rb;
            ASSERT_TRUE(read_pages("C:\\D.OUT", types[d], rb)) << names[s] << " -> " << names[d];
            ASSERT_EQ(rb.pages.size(), src.size()) << names[s] << " -> " << names[d];
            for (size_t p = 0; p < src.size(); ++p) {
                // A KSX page decodes with four blank rows of end-of-page codes after its rows.
                ASSERT_GE(rb.pages[p].size(), src[p].size()) << names[s] << " -> " << names[d];
                // This form of std::equal reads as many bytes from the result as the source has,
                // so the size assertion before it must hold first. Extra rows at the end are not
                // compared.
                EXPECT_TRUE(std::equal(src[p].begin(), src[p].end(), rb.pages[p].begin()))
                    << names[s] << " -> " << names[d] << " page " << p;
                EXPECT_EQ(rb.page_info[p].page_flags & KSXPAGE_FINE, KSXPAGE_FINE)
                    << names[s] << " -> " << names[d];
                // The stated height is 120, 30 or 60 even where the decoded KSX data runs four
                // rows longer: a height present in the entry is reported as it stands.
                EXPECT_EQ(rb.page_info[p].height, src[p].size() / kBpl)
                    << names[s] << " -> " << names[d];
            }
        }
    }
    // CONVERTFILE reports failure as 1 and success as 0, the reverse of COMPRESSFAXFILE. The two
    // cases are a missing source and a destination in a directory that does not exist.
    EXPECT_EQ(CONVERTFILE("C:\\NONE.DCX", FAXFILE_DCX, "C:\\X.KSX", FAXFILE_KSX, 0), 1);
    EXPECT_EQ(CONVERTFILE("C:\\S.DCX", FAXFILE_DCX, "C:\\NODIR\\X.KSX", FAXFILE_KSX, 0), 1);
    // DCX to KSX: header flags bit 0 from page 1.
    ASSERT_EQ(CONVERTFILE("C:\\S.DCX", FAXFILE_DCX, "C:\\K.KSX", FAXFILE_KSX, 0), 0);
    // S.DCX is left over from the loop above. The whole word at offset 14 is compared, so no flag
    // besides KSXHDR_FINE may be set.
    EXPECT_EQ(le16(slurp("C:\\K.KSX"), 14), KSXHDR_FINE);
}

TEST_F(FaxFile, CompressAndExpandKeepThePlainBytes) {
    const std::vector<Bytes> pages = {white_one_page(Kind::kText, 300, 1),
                                      white_one_page(Kind::kBlank, 100, 2)};
    ASSERT_TRUE(write_pages("C:\\00000123.KSX", FAXFILE_KSX, pages));
    const Bytes plain = slurp("C:\\00000123.KSX");
    // A null destination means in place. The last argument is 1 to compress and 0 to expand, and a
    // result of 1 means success.
    ASSERT_EQ(COMPRESSFAXFILE("C:\\00000123.KSX", nullptr, 1), 1);
    EXPECT_FALSE(exists("C:\\00000123.TMP"));
    EXPECT_FALSE(exists("C:\\00000123.OLD"));
    const Bytes packed = slurp("C:\\00000123.KSX");
    // Page entries are 16 bytes long and start at offset 16, with the flags at byte 12 of each:
    // bytes 28 and 44 for these two pages.
    EXPECT_EQ(packed[16 + 12] & KSXPAGE_IMPLODED, KSXPAGE_IMPLODED);
    EXPECT_EQ(packed[32 + 12] & KSXPAGE_IMPLODED, KSXPAGE_IMPLODED);
    EXPECT_EQ(ANYPAGECOMPRESSED("C:\\00000123.KSX"), 1);
    // The destination differs from the source only in case, so it has to be handled as an in-place
    // expansion.
    ASSERT_EQ(COMPRESSFAXFILE("C:\\00000123.KSX", "c:\\00000123.ksx", 0), 1) << "same name";
    EXPECT_TRUE(slurp("C:\\00000123.KSX") == plain) << "byte for byte the file it was";

    // To another file: the source stays as it is.
    ASSERT_EQ(COMPRESSFAXFILE("C:\\00000123.KSX", "C:\\PACKED.KSX", 1), 1);
    EXPECT_TRUE(slurp("C:\\00000123.KSX") == plain);
    EXPECT_EQ(ANYPAGECOMPRESSED("C:\\PACKED.KSX"), 1);
}

TEST_F(FaxFile, CompressNeverLosesTheSource) {
    const Bytes page = white_one_page(Kind::kText, 100, 4);
    struct Case {
        const char* source;
        const char* dest;
        SHORT expected;
    };
    const Case cases[] = {
        {"C:\\PAGE.TMP", nullptr, 1},          // the working name would be the source
        {"C:\\PAGE2.KSX", "C:\\page2.KSX", 1}, // names differing only in case
        {"C:\\DOC\\PAGE3.KSX", "C:\\doc\\..\\DOC\\page3.ksx", 1},
    };
    // The third case needs this directory both for writing its source and for resolving the detour
    // through "doc\.." back to the same file.
    std::filesystem::create_directories(home.c() + "/DOC");
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(write_pages(cases[i].source, FAXFILE_KSX, {page})) << "case " << i;
        const Bytes before = slurp(cases[i].source);
        EXPECT_EQ(COMPRESSFAXFILE(cases[i].source, cases[i].dest, 1), cases[i].expected)
            << "case " << i;
        ReadBack rb;
        // The ordinary reader is used on the compressed file, so this also shows that imploded
        // pages expand while they are read.
        ASSERT_TRUE(read_pages(cases[i].source, FAXFILE_KSX, rb)) << "case " << i;
        EXPECT_TRUE(std::equal(page.begin(), page.end(), rb.pages[0].begin())) << "case " << i;
        EXPECT_EQ(ANYPAGECOMPRESSED(cases[i].source), 1) << "case " << i;
    }
    // A source that cannot be read leaves everything as it was.
    spit("C:\\JUNK.KSX", Bytes(100, 1));
    EXPECT_EQ(COMPRESSFAXFILE("C:\\JUNK.KSX", nullptr, 1), 0);
    EXPECT_EQ(slurp("C:\\JUNK.KSX").size(), 100u);
    // The name to put the source aside under is taken by a directory: the rename fails and
    // the source stays whole.
    ASSERT_TRUE(write_pages("C:\\STUCK.KSX", FAXFILE_KSX, {page}));
    // Directories occupy .OLD, .$$1 and .$$2, so none of these names can receive the source.
    for (const char* d : {"/STUCK.OLD", "/STUCK.$$1", "/STUCK.$$2"})
        std::filesystem::create_directories(home.c() + d);
    const Bytes stuck = slurp("C:\\STUCK.KSX");
    EXPECT_EQ(COMPRESSFAXFILE("C:\\STUCK.KSX", nullptr, 1), 0);
    EXPECT_TRUE(slurp("C:\\STUCK.KSX") == stuck);
}

TEST_F(FaxFile, ThumbnailsOfEveryType) {
    // A page with a black block in its top-left corner: 64 x 64 pixels.
    Bytes page(320 * kBpl, 0xFF);
    for (int y = 0; y < 64; ++y)
        std::memset(page.data() + y * kBpl, 0x00, 8);
    struct Case {
        SHORT type;
        const char* name;
        BYTE page_flags;
        WORD header_flags;
        // n is 16 for a fine page and 8 for a normal one, so both resolutions give thumbnails of
        // like proportions: 320 / 16 = 20 rows and 320 / 8 = 40 rows. Across the page 16 pixels
        // always become one.
        WORD thumb_height; // 320 / n
    };
    const Case cases[] = {
        {FAXFILE_KSX, "C:\\T.KSX", KSXPAGE_FINE, KSXHDR_FINE, 20},
        {FAXFILE_KSX, "C:\\T2.KSX", 0, 0, 40},
        {FAXFILE_DCX, "C:\\T.DCX", KSXPAGE_FINE, 0, 20},
        {FAXFILE_PCX, "C:\\T.PCX", 0, 0, 40},
        {FAXFILE_BMP, "C:\\T.BMP", KSXPAGE_FINE, 0, 20},
        {FAXFILE_TIFF, "C:\\T.TIF", 0, 0, 40},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // write_pages takes the header flags before the page flags, the opposite of their order in
        // Case.
        ASSERT_TRUE(write_pages(c.name, c.type, {page}, c.header_flags, c.page_flags));
        ASSERT_EQ(FAX2TNVFILE(c.name, "C:\\T.TNV", c.type), 0) << "case " << i;
        const Bytes t = slurp("C:\\T.TNV");
        // The fixed header fields are read by index below, so the size has to be asserted first.
        ASSERT_GE(t.size(), 2048u) << "case " << i;
        EXPECT_EQ(le16(t, 14), KSXHDR_THUMBNAIL) << "case " << i;
        // 1728 / 16 = 108 thumbnail pixels.
        EXPECT_EQ(le16(t, 16), 108) << "case " << i;
        EXPECT_EQ(t[16 + 13], KSXKIND_THUMBNAIL) << "case " << i;
        const WORD rows = le16(t, 18);
        // KSX pages decode four blank rows more, which may add a thumbnail row.
        EXPECT_GE(rows, c.thumb_height) << "case " << i;
        // Four more rows make 324: 324 / 16 = 20.25 and 324 / 8 = 40.5, so a partial row may round
        // up to one extra.
        EXPECT_LE(rows, c.thumb_height + 1) << "case " << i;
        const size_t data = le32(t, 24);
        // 108 pixels need 13.5 bytes, which gives 14 bytes for each thumbnail row.
        EXPECT_EQ(le32(t, 20), rows * 14u) << "case " << i;
        // The block gives 4 black thumbnail pixels in the first rows, white after them; the
        // bits after pixel 108 are 1, the padding byte 0.
        const uint8_t* r0 = t.data() + data;
        // 64 black pixels / 16 = 4 thumbnail pixels, held in the high bits of the first byte with
        // 0 as black: 0000 1111.
        EXPECT_EQ(r0[0], 0x0F) << "case " << i;
        EXPECT_EQ(r0[13], 0xFF) << "case " << i;
        EXPECT_EQ(r0[12], 0xFF) << "case " << i;
        // The row comes from the case and not from rows, so a possible extra row is left out. Row
        // 19 or 39 lies well below the block, which covers 4 or 8 thumbnail rows.
        const uint8_t* last = t.data() + data + 14 * (c.thumb_height - 1);
        EXPECT_EQ(last[0], 0xFF) << "case " << i;
    }
    // T.TNV still holds the last case, the TIFF page. The second argument is a name prefix, to
    // which the page number and .BMP are added.
    ASSERT_EQ(TNV2BMP("C:\\T.TNV", "C:\\P"), 0);
    const Bytes bmp = slurp("C:\\P1.BMP");
    ASSERT_GT(bmp.size(), 62u);
    EXPECT_EQ(le32(bmp, 18), 108u);
    EXPECT_EQ(le32(bmp, 38), 787u);
    // BMP rows are padded to a multiple of 4 bytes, so the 14-byte thumbnail rows grow to 16 here;
    // offset 22 holds the height.
    EXPECT_EQ(bmp.size(), 62u + le32(bmp, 22) * 16);
    // Two pages give two BMP files, which read back as 108-pixel pages.
    ASSERT_TRUE(write_pages("C:\\TWO.KSX", FAXFILE_KSX, {page, page}));
    ASSERT_EQ(KSX2TNVFILE("C:\\TWO.KSX", "C:\\TWO.TNV"), 0);
    ASSERT_EQ(TNV2BMP("C:\\TWO.TNV", "C:\\Q"), 0);
    for (const char* name : {"C:\\Q1.BMP", "C:\\Q2.BMP"}) {
        ReadBack rb;
        ASSERT_TRUE(read_pages(name, FAXFILE_BMP, rb)) << name;
        EXPECT_EQ(rb.page_info[0].width, 108) << name;
        ASSERT_FALSE(rb.pages[0].empty()) << name;
        EXPECT_EQ(rb.pages[0][0], 0x0F) << name; // the black block, 1 = white
    }
    EXPECT_FALSE(exists("C:\\Q3.BMP"));
    EXPECT_EQ(KSX2TNVFILE("C:\\NONE.KSX", "C:\\X.TNV"), -1);
    EXPECT_EQ(TNV2BMP("C:\\NONE.TNV", "C:\\P"), -1);
}

TEST(Shrink, BlackWhenMoreThanTwoNMinusEightPixelsAreBlack) {
    struct Case {
        int n, black;
        bool expect_black;
    };
    // A cell is 16 pixels wide and n rows high. The limit is 2 * 8 - 8 = 8 for n = 8 and 2 * 16 -
    // 8 = 24 for n = 16, and the pairs 8/9 and 24/25 sit on either side of it.
    const Case cases[] = {{8, 8, false},  {8, 9, true},  {16, 24, false},
                          {16, 25, true}, {8, 0, false}, {16, 256, true}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int n = cases[i].n;
        Bytes band(size_t(2 * n), 0xFF); // one thumbnail pixel, rows of 2 bytes
        // Pixels are blackened from the high bit down, row after row: 9 of them clear the whole
        // first byte and bit 0x80 of the second.
        for (int k = 0; k < cases[i].black; ++k)
            band[size_t(k / 8)] &= uint8_t(~(0x80 >> (k % 8)));
        // Starting from 0 means that the 1 bits checked below must have been set by the call.
        BYTE out = 0;
        SHRINKMONOBAND(&out, band.data(), 1, 2, WORD(n));
        EXPECT_EQ((out & 0x80) == 0, cases[i].expect_black) << "case " << i;
        EXPECT_EQ(out & 0x7F, 0x7F) << "bits after the last pixel are 1";
    }
}

} // namespace
} // namespace imgtest
