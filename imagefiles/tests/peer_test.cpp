// Independent readers and writers: libtiff's tools, ImageMagick and netpbm.
#include "fixture.h"

#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace imgtest {
namespace {

using testpages::Kind;

// Gives the raw status from system, where 0 means success. For a pipeline that is the status of
// its last command. The command is wrapped in double quotes for an inner shell, so it must contain
// none itself. A redirection inside it still works, because the outer one only drops what is left
// over.
int run(const std::string& cmd) {
    return std::system(("sh -c " + std::string("\"") + cmd + "\" >/dev/null 2>&1").c_str());
}

// Keeps blanks and backslashes in a path from the shell. The path must not contain a single quote.
std::string q(const std::string& s) {
    return "'" + s + "'";
}

// Error output is merged in, so that a test can search for messages of either kind. The exit
// status is dropped, and a command that can't be started gives an empty string.
std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A raw PBM (P4) image: rows 1 = black.
bool read_pbm(const std::string& host, int& w, int& h, Bytes& rows) {
    std::ifstream in(host, std::ios::binary);
    std::string magic;
    in >> magic >> w >> h;
    // Exactly one whitespace byte separates the height from the pixels. Skipping more could
    // swallow pixel bytes that happen to look like blanks.
    in.get();
    if (magic != "P4" || w <= 0 || h <= 0) return false;
    // Rows are padded to whole bytes: 1728 pixels take 216 bytes, and 1729 would take 217.
    rows.resize(size_t((w + 7) / 8) * size_t(h));
    in.read(reinterpret_cast<char*>(rows.data()), std::streamsize(rows.size()));
    // False when the file ends before all rows are read.
    return bool(in);
}

void write_pbm(const std::string& host, const Bytes& rows, int w, int h) {
    std::ofstream out(host, std::ios::binary);
    out << "P4\n" << w << " " << h << "\n";
    out.write(reinterpret_cast<const char*>(rows.data()), std::streamsize(rows.size()));
}

// Pages count from 0 here, since libtiff opens a file at its first directory and each step moves
// one further. A file that can't be opened gives no rows, which then fails the caller's
// comparison.
Bytes tiff_rows(const std::string& host, int page) {
    TIFF* t = TIFFOpen(host.c_str(), "r");
    if (!t) return {};
    for (int i = 0; i < page; ++i)
        TIFFReadDirectory(t);
    uint32_t h = 0, w = 0;
    uint16_t photometric = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    Bytes rows(size_t(h) * size_t((w + 7) / 8));
    for (uint32_t y = 0; y < h; ++y)
        TIFFReadScanline(t, rows.data() + size_t(y) * ((w + 7) / 8), y, 0);
    TIFFClose(t);
    // In such a file 1 means white, so the bits are flipped to give callers one polarity whatever
    // the tool chose to write.
    if (photometric == PHOTOMETRIC_MINISBLACK) rows = inverted(rows);
    return rows; // 1 = black
}

class Peers : public FileTest {
  protected:
    // The handler is global to libtiff, so warnings stay silent for the rest of the process.
    // Errors are still printed.
    void SetUp() override { TIFFSetWarningHandler(nullptr); }
    std::string host(const char* dos) { return host_path(dos); }
};

TEST_F(Peers, LibtiffToolsReadOurTiff) {
    const std::vector<Bytes> pages = {white_one_page(Kind::kText, 400, 1),
                                      white_one_page(Kind::kHalftone, 100, 2)};
    ASSERT_TRUE(write_pages("C:\\OURS.TIF", FAXFILE_TIFF, pages, 0, KSXPAGE_FINE));
    const std::string info = output_of("tiffinfo " + q(host("C:\\OURS.TIF")));
    EXPECT_NE(info.find("CCITT Group 3"), std::string::npos) << info;
    EXPECT_NE(info.find("1728"), std::string::npos);
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
    // tiffcp decodes the G3 data with libtiff's decoder into plain strips.
    ASSERT_EQ(run("tiffcp -c none " + q(host("C:\\OURS.TIF")) + " " + q(host("C:\\PLAIN.TIF"))), 0);
    // The test pages hold 1 for white and tiff_rows returns 1 for black, hence the inversion.
    for (int p = 0; p < 2; ++p)
        EXPECT_TRUE(tiff_rows(host("C:\\PLAIN.TIF"), p) == inverted(pages[size_t(p)]))
            << "page " << p;
    // The exit status and the file's signature are all that is checked; the pixels inside the PDF
    // are not compared.
    ASSERT_EQ(run("tiff2pdf -o " + q(host("C:\\OURS.PDF")) + " " + q(host("C:\\OURS.TIF"))), 0);
    const Bytes pdf = slurp("C:\\OURS.PDF");
    ASSERT_GT(pdf.size(), 100u);
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
}

TEST_F(Peers, WeReadTiffFromLibtiffTools) {
    const Bytes page = testpages::make_page(Kind::kText, kW, 300, 3); // 1 = black
    // fax2tiff from a raw G3 page: the stored bytes of one of our KSX pages.
    ASSERT_TRUE(write_pages("C:\\RAW.KSX", FAXFILE_KSX, {inverted(page)}));
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENKSXFILE("C:\\RAW.KSX", FAXOPEN_READ, &fi);
    FaxPageInfo pi{};
    const LONG len = OPENPAGEKSXFILE(h, 1, 0, &pi);
    // Sized by the length from opening the page, so one read fetches the whole coded page, trailer
    // included.
    Bytes raw(static_cast<size_t>(len));
    ASSERT_EQ(READKSXFILE(h, raw.data(), len), len);
    CLOSEKSXFILE(h);
    spit("C:\\PAGE.G3", raw);
    // The options must describe the raw data, as it has no header of its own: -L says that the low
    // bit comes first, and -R 98 gives the coarse vertical resolution. That is why this file is
    // expected without the fine flag.
    ASSERT_EQ(run("fax2tiff -1 -L -A -R 98 -5 -o " + q(host("C:\\FAX.TIF")) + " " +
                  q(host("C:\\PAGE.G3"))),
              0);
    // tiffcp to G3 from an uncompressed file that libtiff writes.
    {
        // Without a compression tag libtiff stores the rows plainly. With white as the minimum
        // value, 1 is black, so the rows of the page go in unchanged.
        TIFF* t = TIFFOpen(host("C:\\UNC.TIF").c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 300);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 300);
        // Twice the 98 lines per inch of the other file; tiffcp carries it over, and the reader
        // reports it as the fine flag.
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0f);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
        for (uint32_t y = 0; y < 300; ++y)
            TIFFWriteScanline(t, const_cast<uint8_t*>(page.data()) + y * kBpl, y, 0);
        // Closing writes the directory, so it has to happen before tiffcp opens the file.
        TIFFClose(t);
    }
    // With fill, each end-of-line code ends on a byte boundary. The next command leaves the fill
    // out, so codes start at any bit. It also stores the low bit first and cuts the 300 rows into
    // strips of 64, giving four full strips and one of 44 that the reader must join.
    ASSERT_EQ(run("tiffcp -c g3:1d:fill " + q(host("C:\\UNC.TIF")) + " " + q(host("C:\\CP.TIF"))),
              0);
    ASSERT_EQ(run("tiffcp -c g3:1d -f lsb2msb -r 64 " + q(host("C:\\UNC.TIF")) + " " +
                  q(host("C:\\CP2.TIF"))),
              0);
    struct Case {
        const char* name;
        BYTE page_flags;
    };
    const Case cases[] = {
        {"C:\\FAX.TIF", 0}, {"C:\\CP.TIF", KSXPAGE_FINE}, {"C:\\CP2.TIF", KSXPAGE_FINE}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(FILETYPE(cases[i].name), FAXFILE_TIFF) << "case " << i;
        ReadBack rb;
        ASSERT_TRUE(read_pages(cases[i].name, FAXFILE_TIFF, rb)) << "case " << i;
        ASSERT_EQ(rb.pages.size(), 1u) << "case " << i;
        EXPECT_EQ(rb.page_info[0].page_flags, cases[i].page_flags) << "case " << i;
        // The reader may deliver rows beyond the 300 of the page; only those 300 are compared.
        ASSERT_GE(rb.pages[0].size(), page.size()) << "case " << i;
        EXPECT_TRUE(std::equal(page.begin(), page.end(), inverted(rb.pages[0]).begin()))
            << "case " << i;
    }
}

// Splits a DCX file into its PCX pages.
std::vector<Bytes> dcx_pages(const Bytes& dcx) {
    std::vector<DWORD> offsets;
    // The offsets start after the first four bytes and end at a zero entry. Looking no further
    // than byte 512 allows for 127 pages, plenty for these tests.
    for (size_t at = 4; at + 4 <= 512; at += 4) {
        const DWORD o = DWORD(dcx[at]) | DWORD(dcx[at + 1]) << 8 | DWORD(dcx[at + 2]) << 16 |
                        DWORD(dcx[at + 3]) << 24;
        if (!o) break;
        offsets.push_back(o);
    }
    std::vector<Bytes> pages;
    for (size_t i = 0; i < offsets.size(); ++i) {
        // A page runs to the start of the next one, and the last runs to the end of the file, so
        // the offsets must be in rising order.
        const size_t end = i + 1 < offsets.size() ? offsets[i + 1] : dcx.size();
        pages.emplace_back(dcx.begin() + long(offsets[i]), dcx.begin() + long(end));
    }
    return pages;
}

TEST_F(Peers, OtherProgramsReadOurPcxDcxAndBmp) {
    const std::vector<Bytes> pages = {white_one_page(Kind::kText, 200, 5),
                                      white_one_page(Kind::kHalftone, 60, 6), busy_page(300)};
    ASSERT_TRUE(write_pages("C:\\OURS.PCX", FAXFILE_PCX, {pages[0]}));
    ASSERT_TRUE(write_pages("C:\\BUSY.PCX", FAXFILE_PCX, {pages[2]}));
    ASSERT_TRUE(write_pages("C:\\OURS.BMP", FAXFILE_BMP, {pages[0]}));
    ASSERT_TRUE(write_pages("C:\\OURS.DCX", FAXFILE_DCX, pages));
    const auto split = dcx_pages(slurp("C:\\OURS.DCX"));
    ASSERT_EQ(split.size(), 3u);
    spit("C:\\DCX0.PCX", split[0]);
    spit("C:\\DCX1.PCX", split[1]);
    spit("C:\\DCX2.PCX", split[2]);
    // A failed ASSERT leaves only this lambda, so the loop goes on with the remaining cases. The
    // height needs no check of its own, because the comparison of rows also compares their sizes.
    auto to_pbm = [&](const std::string& cmd, const char* pbm, size_t page, size_t i) {
        ASSERT_EQ(run(cmd + " > " + q(host(pbm))), 0) << "case " << i;
        int w = 0, h = 0;
        Bytes rows;
        ASSERT_TRUE(read_pbm(host(pbm), w, h, rows)) << "case " << i;
        EXPECT_EQ(w, kW) << "case " << i;
        EXPECT_TRUE(rows == inverted(pages[page])) << "case " << i;
    };
    // netpbm reads the PCX pages, ImageMagick the BMP file, to the same pixels.
    struct Case {
        const char* source;
        size_t page;
        bool netpbm;
    };
    const Case cases[] = {{"C:\\OURS.PCX", 0, true}, {"C:\\DCX0.PCX", 0, true},
                          {"C:\\DCX1.PCX", 1, true}, {"C:\\DCX2.PCX", 2, true},
                          {"C:\\BUSY.PCX", 2, true}, {"C:\\OURS.BMP", 0, false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string src = q(host(cases[i].source));
        // The threshold option matters: pgmtopbm dithers by default, which could change pixels.
        to_pbm(cases[i].netpbm ? "pcxtoppm " + src + " | ppmtopgm | pgmtopbm -threshold"
                               : "convert " + src + " pbm:-",
               "C:\\OUT.PBM", cases[i].page, i);
    }
    // ImageMagick sees the pages of our DCX file.
    const std::string id = output_of("identify " + q(host("C:\\OURS.DCX")));
    EXPECT_NE(id.find("1728x200"), std::string::npos) << id;
    EXPECT_NE(id.find("1728x60"), std::string::npos) << id;
}

TEST_F(Peers, WeReadPcxAndBmpOfOtherPrograms) {
    const Bytes page = testpages::make_page(Kind::kText, kW, 150, 8); // 1 = black
    write_pbm(host("C:\\IN.PBM"), page, kW, 150);
    ASSERT_EQ(
        run("convert " + q(host("C:\\IN.PBM")) + " -type bilevel BMP3:" + q(host("C:\\IM.BMP"))),
        0);
    ASSERT_EQ(run("ppmtobmp -bpp 1 " + q(host("C:\\IN.PBM")) + " > " + q(host("C:\\NP.BMP"))), 0);
    ASSERT_EQ(run("ppmtopcx " + q(host("C:\\IN.PBM")) + " > " + q(host("C:\\NP.PCX"))), 0);
    // A DCX container around netpbm's page, twice.
    {
        const Bytes pcx = slurp("C:\\NP.PCX");
        // A 512-byte front part with two page offsets. The zeros after them end the list.
        Bytes dcx(512, 0);
        auto put32 = [&](size_t at, DWORD v) {
            for (int k = 0; k < 4; ++k)
                dcx[at + size_t(k)] = uint8_t(v >> (8 * k));
        };
        put32(0, 987654321);
        put32(4, 512);
        // The second copy starts where the first ends: a page of 3000 bytes would put it at 3512.
        put32(8, DWORD(512 + pcx.size()));
        dcx.insert(dcx.end(), pcx.begin(), pcx.end());
        dcx.insert(dcx.end(), pcx.begin(), pcx.end());
        spit("C:\\NP.DCX", dcx);
    }
    struct Case {
        const char* name;
        SHORT type;
        size_t pages;
    };
    const Case cases[] = {{"C:\\IM.BMP", FAXFILE_BMP, 1},
                          {"C:\\NP.BMP", FAXFILE_BMP, 1},
                          {"C:\\NP.PCX", FAXFILE_PCX, 1},
                          {"C:\\NP.DCX", FAXFILE_DCX, 2}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(FILETYPE(cases[i].name), cases[i].type) << "case " << i;
        ReadBack rb;
        ASSERT_TRUE(read_pages(cases[i].name, cases[i].type, rb)) << "case " << i;
        ASSERT_EQ(rb.pages.size(), cases[i].pages) << "case " << i;
        // Both pages of the DCX file are copies of one PCX page, so a single expected page serves
        // every case.
        for (const Bytes& p : rb.pages)
            EXPECT_TRUE(inverted(p) == page) << "case " << i;
    }
}

} // namespace
} // namespace imgtest
