// Cover pages rendered into KSX files and read back row by row, and the cover fonts.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "gdi.h"
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"

namespace {

// A run of consecutive rows with ink, and the columns its ink spans.
struct InkRun {
    // Both ends are inclusive and count from 0: a bar 20 rows high starting at row 168 has first
    // 168 and last 187.
    int first, last, left, right;
};

// A file or page that can't be opened leaves this at its zeros, so tests check the row count or
// the number of runs before they index into runs.
struct Page {
    int rows = 0;
    std::vector<InkRun> runs;
    int leading_white = 0, trailing_white = 0;
};

// Reads page 1 in bands, cuts them into rows of 216 bytes (1728 pixels at 8 to a byte), then scans
// each row for pixels that differ from the paper. Neighbouring rows with ink merge into one run,
// so a line of text normally shows up as one run.
Page read_page(const std::string& file) {
    Page page;
    FaxFileInfo info{};
    FAXFILEHANDLE h = OPENKSXFILE(file.c_str(), 0, &info);
    if (!h) return page;
    FaxPageInfo pi{};
    if (OPENPAGEKSXFILE(h, 1, 0, &pi) < 0) {
        CLOSEKSXFILE(h);
        return page;
    }
    std::vector<BYTE> band(216 * 64);
    std::vector<std::vector<BYTE>> rows;
    SHORT got;
    // A count of 0 or below ends the page. The last band may be short, so the rows are taken from
    // the byte count: 432 bytes give 2 rows.
    while ((got = READBMPKSXFILE(h, band.data(), WORD(band.size()))) > 0)
        for (int r = 0; r < got / 216; ++r)
            rows.emplace_back(band.begin() + r * 216, band.begin() + (r + 1) * 216);
    CLOSEPAGEKSXFILE(h);
    CLOSEKSXFILE(h);
    page.rows = int(rows.size());
    if (rows.empty()) return page;
    // The top left pixel is taken as paper, which makes the scan work whether white is stored as 1
    // or 0. It relies on that corner being blank.
    const BYTE paper = rows[0][0];
    bool in_run = false;
    int last_ink = -1, first_ink = -1;
    for (int y = 0; y < page.rows; ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < 1728; ++x) {
            // The leftmost pixel is the highest bit: pixel 9 is in byte 1 under mask 0x40.
            const bool bit = rows[size_t(y)][size_t(x / 8)] & (0x80 >> (x % 8));
            if (bit != bool(paper & 0x80)) {
                if (left < 0) left = x;
                right = x;
            }
        }
        // A blank row closes the current run, so the next row with ink opens a new one.
        if (left < 0) {
            in_run = false;
            continue;
        }
        if (first_ink < 0) first_ink = y;
        last_ink = y;
        // A new run starts as this single row; the lines below then stretch it, and for the first
        // row they change nothing.
        if (!in_run) page.runs.push_back({y, y, left, right});
        InkRun& run = page.runs.back();
        run.last = y;
        run.left = std::min(run.left, left);
        run.right = std::max(run.right, right);
        in_run = true;
    }
    // On a page without ink both margins are the full height. Otherwise ink from row 168 to row
    // 187 of a 400-row page gives 168 above and 212 below.
    page.leading_white = first_ink < 0 ? page.rows : first_ink;
    page.trailing_white = first_ink < 0 ? page.rows : page.rows - 1 - last_ink;
    return page;
}

FaxJobRecord cover_job() {
    FaxJobRecord r = Jobs::job(1);
    r.RESOLUTION = 1;
    r.PAGES = 2;
    std::strcpy(r.COMPANY, "Engines");
    // Packed as DOS does it: years since 1980 from bit 9, the month from bit 5, the day in the low
    // five bits. Here 46, 12 and 21 give 0x5D95.
    r.DATE = WORD((2026 - 1980) << 9 | 12 << 5 | 21);
    // Hours from bit 11 and minutes from bit 5, so 3:30 is 0x1BC0.
    r.TIME = WORD(3 << 11 | 30 << 5);
    return r;
}

// Reads the profile first so that only the name and fax number change and the other fields are
// written back as they were.
void set_station() {
    StationProfile s{};
    GETSTATIONPROFILE(&s);
    std::strcpy(s.Name, "Charles Babbage");
    std::strcpy(s.FaxPhone, "555-0199");
    SETSTATIONPROFILE(&s);
}

// Writes by length and not up to a zero byte, so it also serves for the bitmap files, which
// contain zeros.
void write_text(const std::string& dos_path, const std::string& text) {
    HFILE f = _lcreat(dos_path.c_str(), 0);
    _lwrite(f, text.data(), UINT(text.size()));
    _lclose(f);
}

const char* kOut = "C:\\KESTRO\\DOC\\CVR00001.CVR";

} // namespace

TEST_F(Jobs, StandardCoverPagePlacesItsLines) {
    set_station();
    FaxJobRecord job = cover_job();
    ASSERT_EQ(CREATECOVERPAGE(&job, kOut), 0);
    EXPECT_TRUE(exists("C:\\KESTRO\\DOC\\CVR00001.TNV"));
    const Page page = read_page(kOut);
    ASSERT_GT(page.rows, 400);
    EXPECT_GE(page.leading_white, 168);
    EXPECT_GE(page.trailing_white, 168);
    // Title, date, time, pages, to, company, fax, from, station fax.
    ASSERT_EQ(page.runs.size(), 9u);
    const InkRun& title = page.runs[0];
    // The title is centred: 864 is half of the 1728-pixel width.
    EXPECT_NEAR((title.left + title.right) / 2, 864, 24);
    for (size_t i = 1; i < page.runs.size(); ++i) {
        EXPECT_GE(page.runs[i].left, 225) << "line " << i;
        EXPECT_LT(page.runs[i].left, 240) << "line " << i;
        EXPECT_GT(page.runs[i].right, 425) << "line " << i;
        EXPECT_LT(page.runs[i].right, 1000) << "line " << i;
    }
    // The white line between the blocks is one text line high.
    const int gap_in_block = page.runs[5].first - page.runs[4].first;
    const int gap_between = page.runs[4].first - page.runs[3].first;
    EXPECT_NEAR(gap_between, 2 * gap_in_block, 2);

    // Without a company the recipient block loses that line, rows included.
    job.COMPANY[0] = 0;
    // No output path is given, yet the page is read back from kOut: for job 1 the default path
    // must be that same file.
    ASSERT_EQ(CREATECOVERPAGE(&job, nullptr), 0);
    const Page shorter = read_page(kOut);
    EXPECT_EQ(shorter.runs.size(), 8u);
    EXPECT_NEAR(shorter.rows, page.rows - gap_in_block, 2);

    FaxPageInfo pi{};
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENKSXFILE(kOut, 0, &fi);
    ASSERT_NE(h, 0);
    OPENPAGEKSXFILE(h, 1, 0, &pi);
    EXPECT_EQ(pi.width, 1728);
    // The header counts the rows drawn; the reader may add blank rows for the page end.
    EXPECT_LE(pi.height, shorter.rows);
    EXPECT_GE(pi.height + 8, shorter.rows);
    CLOSEPAGEKSXFILE(h);
    CLOSEKSXFILE(h);
}

TEST_F(Jobs, CustomCoverPageIsItsMessageFile) {
    write_text("C:\\KESTRO\\MSG.TXT", "\tDear <<rn>>,\r\n\r\nplain line\n");
    FaxJobRecord job = cover_job();
    // This flag makes the page come from the file named in COVERMESG in place of the standard
    // lines.
    job.CONTROL |= FAXJOB_CUSTOMCOVER;
    std::strcpy(job.COVERMESG, "C:\\KESTRO\\MSG.TXT");
    ASSERT_EQ(CREATECOVERPAGE(&job, kOut), 0);
    const Page page = read_page(kOut);
    // The message has three lines but the empty one leaves no ink, so two runs remain.
    ASSERT_EQ(page.runs.size(), 2u);
    EXPECT_GE(page.runs[0].left, 225 + 40); // the tab's blanks come first
    EXPECT_GE(page.runs[1].left, 225);
    EXPECT_LT(page.runs[1].left, 240);
    EXPECT_GE(page.leading_white, 168);

    // An included picture that is no bitmap ends a custom page with its code.
    write_text("C:\\KESTRO\\NOTBMP.BMP", "this is not a bitmap at all, only text");
    write_text("C:\\KESTRO\\MSG.TXT", "first\n##include C:\\KESTRO\\NOTBMP.BMP\nnever\n");
    // The cast to WORD lets the result compare with 0x831A even when the code comes back as a
    // negative 16-bit number.
    EXPECT_EQ(WORD(CREATECOVERPAGE(&job, kOut)), 0x831A);
    const Page cut = read_page(kOut);
    EXPECT_EQ(cut.runs.size(), 1u); // the header holds the rows drawn before it
    std::strcpy(job.COVERMESG, "C:\\KESTRO\\MISSING.TXT");
    EXPECT_EQ(WORD(CREATECOVERPAGE(&job, kOut)), 0x8307);
}

TEST_F(Jobs, CoverPicturesAreDrawnAtTheLabelColumn) {
    // A 1-bit bitmap of 64 x 20, all black.
    BmpFileHeader h{};
    h.type[0] = 'B';
    h.type[1] = 'M';
    h.data_offset = sizeof h;
    h.info_size = 40;
    // A row of 64 pixels takes 8 bytes, already a multiple of 4, so the 20 rows need no padding
    // and come to 160 bytes. Their zero bits pick the first colour, which is left black, while
    // colour 1 is set to white.
    h.width = 64;
    h.height = 20;
    h.planes = 1;
    h.bit_count = 1;
    h.colour1[0] = h.colour1[1] = h.colour1[2] = 0xFF;
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
    bytes += std::string(20 * 8, '\0');
    write_text("C:\\KESTRO\\LOGO.BMP", bytes);
    FaxJobRecord job = cover_job();
    std::strcpy(job.COVERLOGO, "C:\\KESTRO\\LOGO.BMP");
    ASSERT_EQ(CREATECOVERPAGE(&job, kOut), 0);
    const Page page = read_page(kOut);
    ASSERT_GE(page.runs.size(), 2u);
    // The picture is drawn pixel for pixel below the top margin: 20 rows from 168 end at 187, and
    // 64 columns from 225 end at 288.
    EXPECT_EQ(page.runs[0].first, 168);
    EXPECT_EQ(page.runs[0].last, 168 + 19);
    EXPECT_EQ(page.runs[0].left, 225);
    EXPECT_EQ(page.runs[0].right, 225 + 63);

    std::strcpy(job.COVERLOGO, "C:\\KESTRO\\NOTHERE.BMP");
    EXPECT_EQ(WORD(CREATECOVERPAGE(&job, kOut)), 0x8314);
    // The length is passed because the text holds zero bytes. After 14 bytes of file header comes
    // the info header size, here 7 where a usual bitmap has 40.
    write_text("C:\\KESTRO\\BAD.BMP", std::string("BMxxxxxxxxxxxx\x07\0\0\0garbage here", 30));
    std::strcpy(job.COVERLOGO, "C:\\KESTRO\\BAD.BMP");
    EXPECT_EQ(WORD(CREATECOVERPAGE(&job, kOut)), 0x831A);
    // The failed logo still leaves a readable page, with its top margin and no ink.
    EXPECT_GE(read_page(kOut).rows, 168);
    EXPECT_TRUE(read_page(kOut).runs.empty());
}

TEST_F(Jobs, CoverFontsComeFromTheProfileOrTheBuiltInOne) {
    HDC ic = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    ASSERT_NE(ic, 0);
    const int dpi = GetDeviceCaps(ic, LOGPIXELSY);
    LOGFONT lf{};
    // With no font in the profile the result is the built-in font's height, negated: 12 points at
    // 200 dpi would give -33. A positive result, as further down, is a font handle.
    EXPECT_EQ(GETFONT(ic, &lf, 1), -MulDiv(12, dpi, 72));
    EXPECT_STREQ(lf.lfFaceName, "Arial");
    EXPECT_EQ(lf.lfWeight, 400);
    // Variable pitch (2) together with the Swiss family (0x20).
    EXPECT_EQ(lf.lfPitchAndFamily, 0x22);
    EXPECT_EQ(GETFONT(ic, &lf, 2), -MulDiv(9, dpi, 72));

    LOGFONT mine{};
    std::strcpy(mine.lfFaceName, "Courier New");
    mine.lfHeight = int16_t(MulDiv(10, dpi, 72));
    mine.lfWeight = 700;
    mine.lfItalic = 1;
    SETFONT(ic, &mine, 1);
    // SETFONT changes the caller's structure, turning the height from device units into points.
    // GETFONT turns it back for the device it is given.
    EXPECT_EQ(mine.lfHeight, 10);
    LOGFONT back{};
    const int16_t font = GETFONT(ic, &back, 1);
    EXPECT_GT(font, 0);
    // The caller owns the font that GETFONT returns and has to delete it.
    DeleteObject(HFONT(WORD(font)));
    EXPECT_STREQ(back.lfFaceName, "Courier New");
    EXPECT_EQ(back.lfHeight, MulDiv(10, dpi, 72));
    EXPECT_EQ(back.lfWeight, 700);
    EXPECT_EQ(back.lfItalic, 1);
    LOGFONT header{};
    EXPECT_LT(GETFONT(ic, &header, 0), 0); // the header line's section is apart
    DeleteDC(ic);
}

TEST_F(Jobs, CasCoverPageIsADcxFile) {
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    // With this modem type the cover page is written as DCX, so the profile must be set before
    // CREATECOVERPAGE is called.
    hw.ModemType = 3;
    ASSERT_EQ(SETHARDWAREPROFILE(&hw), 1);
    FaxJobRecord job = cover_job();
    const char* out = "C:\\KESTRO\\DOC\\CVR00002.DCX";
    job.JOB = 2;
    ASSERT_EQ(CREATECOVERPAGE(&job, out), 0);
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENDCXFILE(out, 0, &fi);
    ASSERT_NE(h, 0);
    EXPECT_EQ(fi.page_count, 1);
    FaxPageInfo pi{};
    EXPECT_GE(OPENPAGEDCXFILE(h, 1, 0, &pi), 0);
    EXPECT_EQ(pi.width, 1728);
    std::vector<BYTE> band(216 * 32);
    int rows = 0;
    SHORT got;
    while ((got = READBMPDCXFILE(h, band.data(), WORD(band.size()))) > 0)
        rows += got / 216;
    // The rows read must match the header exactly here, while the KSX test above allows for blank
    // rows at the end.
    EXPECT_EQ(rows, pi.height);
    EXPECT_GT(rows, 400);
    CLOSEPAGEDCXFILE(h);
    CLOSEDCXFILE(h);
    KsxPageTable t{};
    HFILE f = _lopen(out, READ);
    std::vector<BYTE> head(640);
    ASSERT_EQ(_lread(f, head.data(), 640), 640);
    _lclose(f);
    EXPECT_EQ(GETDCXPAGEINFO(&t, head.data()), 0);
    // The first page's data begins right behind the 640 bytes read as the file's head.
    EXPECT_EQ(t.data_offset[0], 640);
    EXPECT_TRUE(exists("C:\\KESTRO\\DOC\\CVR00002.TNV"));
}
