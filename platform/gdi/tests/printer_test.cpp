// Printer drivers: device modes and capabilities, printer DCs, bands, and the PDF printer read
// back by poppler.
#include "gdi.h"
#include "kernel.h"
#include "kestro/gdisurface.h"
#include "kestro/printer.h"
#include "kestro/testcups.h"
#include "kestro/testenv.h"
#include "task.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Collects the standard output of a shell command. If the command cannot be started the result is
// empty, and its exit status is not looked at, so callers notice a failed tool by the text they
// miss.
std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
            out.append(buf.data(), n);
        pclose(p);
    }
    return out;
}

// The shell's own lookup answers through its exit status, and its output is thrown away. Tests use
// it to skip when a tool is not installed.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Each test gets its own temporary home, so the settings, the drivers and the printed files of one
// test are never seen by another.
class PrinterTest : public ::testing::Test {
  protected:
    // The system directory is made before the printers are installed; the driver test looks for
    // PDF.DRV there afterwards.
    void SetUp() override {
        fs::create_directories(home.c() + "/WINDOWS/SYSTEM");
        kestro::gdi::install_printers();
    }
    // Page sinks in these tests capture locals by reference, so the sink is cleared even when an
    // assertion ends a test early.
    void TearDown() override { kestro::gdi::set_page_sink({}); }
    // The error code form of the iterator turns a missing print directory into an empty list
    // instead of an exception, which is the state before anything has been printed. Sorting makes
    // the order independent of the file system.
    std::vector<fs::path> printed() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(home.path() + "/print", ec))
            out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    kestro::test::TempHome home;
};

// Loads a driver module for one scope and looks up its two entry points by name, as an application
// does. Either pointer may be null, so the test checks both, and the handle, before calling them.
struct Driver {
    HINSTANCE h;
    LPFNDEVMODE mode;
    LPFNDEVCAPS caps;
    explicit Driver(const char* file) : h(LoadLibrary(file)) {
        mode = reinterpret_cast<LPFNDEVMODE>(GetProcAddress(h, "ExtDeviceMode"));
        caps = reinterpret_cast<LPFNDEVCAPS>(GetProcAddress(h, "DeviceCapabilities"));
    }
    ~Driver() { FreeLibrary(h); }
};

// Writable arrays and not literals, because ExtDeviceMode takes its device and port names as
// non-const strings.
char kDevice[] = "PDF Printer", kPort[] = "PDF:";

// dmFields names the four members that count, and the rest stay zero. A driver reads only members
// whose flag is set, so a new parameter here would need its flag too.
DEVMODE mode_of(int16_t paper, int16_t orient, int16_t dpi, int16_t colour) {
    DEVMODE dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_PRINTQUALITY | DM_COLOR;
    dm.dmPaperSize = paper;
    dm.dmOrientation = orient;
    dm.dmPrintQuality = dpi;
    dm.dmColor = colour;
    return dm;
}

TEST_F(PrinterTest, DriverModuleKeepsSettingsPerDeviceAndPort) {
    Driver d("PDF.DRV");
    ASSERT_GT(d.h, 32u);
    ASSERT_TRUE(d.mode && d.caps);
    std::string sys = home.c() + "/WINDOWS/SYSTEM/PDF.DRV";
    EXPECT_TRUE(fs::exists(sys)) << "the driver file the printer choice checks for";

    // With no flags set the call only reports how many bytes a device mode takes.
    EXPECT_EQ(d.mode(0, d.h, nullptr, kDevice, kPort, nullptr, nullptr, 0), int(sizeof(DEVMODE)));
    DEVMODE dm{};
    ASSERT_EQ(d.mode(0, d.h, &dm, kDevice, kPort, nullptr, nullptr, DM_COPY), 1);
    EXPECT_STREQ(dm.dmDeviceName, "PDF Printer");
    EXPECT_EQ(dm.dmPaperSize, DMPAPER_LETTER);
    EXPECT_EQ(dm.dmPrintQuality, 300);

    // Modify and update: the settings land in WIN.INI [PDF Printer,PDF:] and stay.
    DEVMODE in = mode_of(DMPAPER_A4, DMORIENT_LANDSCAPE, 150, DMCOLOR_MONOCHROME);
    // The three flags do separate things: DM_MODIFY merges the input into the settings, DM_COPY
    // writes the result to dm, and DM_UPDATE stores it. The next call passes no input and must
    // still see A4.
    ASSERT_EQ(d.mode(0, d.h, &dm, kDevice, kPort, &in, nullptr, DM_MODIFY | DM_COPY | DM_UPDATE),
              1);
    EXPECT_EQ(GetProfileInt("PDF Printer,PDF:", "PaperSize", 0), 9u);
    DEVMODE again{};
    d.mode(0, d.h, &again, kDevice, kPort, nullptr, nullptr, DM_COPY);
    EXPECT_EQ(again.dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(again.dmOrientation, DMORIENT_LANDSCAPE);
    // Lengths are in tenths of a millimetre, so 2970 is the long side of A4. It stays the portrait
    // length though the orientation is landscape.
    EXPECT_EQ(again.dmPaperLength, 2970);
    // Values the driver does not have leave the setting alone.
    DEVMODE odd = mode_of(77, 5, 123, 9);
    // DM_UPDATE is left out, so the merged mode only comes back to the caller. Paper, orientation
    // and resolution keep the values stored before.
    d.mode(0, d.h, &again, kDevice, kPort, &odd, nullptr, DM_MODIFY | DM_COPY);
    EXPECT_EQ(again.dmPaperSize, DMPAPER_A4);
    EXPECT_EQ(again.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(again.dmPrintQuality, 150);
    // Another port of the same device has its own settings.
    char other[] = "LPT1:";
    // The section name holds both device and port, so a port with nothing stored starts from the
    // defaults, here Letter.
    d.mode(0, d.h, &again, kDevice, other, nullptr, nullptr, DM_COPY);
    EXPECT_EQ(again.dmPaperSize, DMPAPER_LETTER);

    // With a null output the driver answers only the count; the second call fills an array the
    // caller has sized from it.
    EXPECT_EQ(d.caps(kDevice, kPort, DC_PAPERS, nullptr, nullptr), 3u);
    std::array<WORD, 3> papers{};
    d.caps(kDevice, kPort, DC_PAPERS, reinterpret_cast<LPSTR>(papers.data()), nullptr);
    EXPECT_EQ(papers, (std::array<WORD, 3>{1, 5, 9}));
    // Each resolution is a pair, horizontal then vertical, so three of them need six numbers.
    std::array<int32_t, 6> res{};
    EXPECT_EQ(
        d.caps(kDevice, kPort, DC_ENUMRESOLUTIONS, reinterpret_cast<LPSTR>(res.data()), nullptr),
        3u);
    EXPECT_EQ(res, (std::array<int32_t, 6>{150, 150, 300, 300, 600, 600}));
    EXPECT_EQ(d.caps(kDevice, kPort, DC_COPIES, nullptr, nullptr), 99u);
    EXPECT_EQ(d.caps(kDevice, kPort, DC_BINS, nullptr, nullptr), 1u);
}

TEST_F(PrinterTest, DeviceContextFollowsTheDeviceMode) {
    // Sizes follow from paper and resolution. Letter at 300 is 2550 x 3300 dots with a margin of
    // 300 / 4 = 75 on each side, which leaves 2400 x 3150 to draw on. At 150 the margin is 37,
    // rounded down, so A4's 1240 dots leave 1166.
    struct Case {
        int16_t paper, orient, dpi, colour;
        int horz, vert, phys_w, phys_h, bits;
    } cases[] = {
        {DMPAPER_LETTER, DMORIENT_PORTRAIT, 300, DMCOLOR_COLOR, 2400, 3150, 2550, 3300, 24},
        {DMPAPER_LETTER, DMORIENT_LANDSCAPE, 300, DMCOLOR_COLOR, 3150, 2400, 3300, 2550, 24},
        {DMPAPER_A4, DMORIENT_PORTRAIT, 150, DMCOLOR_MONOCHROME, 1166, 1680, 1240, 1754, 1},
        {DMPAPER_LEGAL, DMORIENT_PORTRAIT, 600, DMCOLOR_MONOCHROME, 4800, 8100, 5100, 8400, 1},
        {DMPAPER_A4, DMORIENT_LANDSCAPE, DMRES_HIGH, DMCOLOR_MONOCHROME, 6716, 4661, 7016, 4961, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        DEVMODE dm = mode_of(c.paper, c.orient, c.dpi, c.colour);
        HDC ic = CreateIC("PDF", kDevice, kPort, &dm);
        ASSERT_TRUE(ic) << i;
        // A negative print quality is a named grade and not a number of dots; DMRES_HIGH gives 600
        // here.
        int dpi = c.dpi < 0 ? 600 : c.dpi;
        EXPECT_EQ(GetDeviceCaps(ic, HORZRES), c.horz) << "case " << i;
        EXPECT_EQ(GetDeviceCaps(ic, VERTRES), c.vert) << "case " << i;
        EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSX), dpi) << "case " << i;
        EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), dpi) << "case " << i;
        EXPECT_EQ(GetDeviceCaps(ic, BITSPIXEL), c.bits) << "case " << i;
        EXPECT_EQ(GetDeviceCaps(ic, TECHNOLOGY), DT_RASPRINTER) << "case " << i;
        // Masking leaves only the two abilities that matter, so other raster flags may change
        // without failing the test.
        EXPECT_EQ(GetDeviceCaps(ic, RASTERCAPS) & (RC_BITBLT | RC_BANDING), RC_BITBLT | RC_BANDING)
            << "case " << i;
        POINT size{}, off{};
        EXPECT_EQ(Escape(ic, GETPHYSPAGESIZE, 0, nullptr, &size), 1);
        EXPECT_EQ(Escape(ic, GETPRINTINGOFFSET, 0, nullptr, &off), 1);
        EXPECT_EQ(+size.x, c.phys_w) << "case " << i;
        EXPECT_EQ(+size.y, c.phys_h) << "case " << i;
        EXPECT_EQ(+off.x, dpi / 4) << "case " << i;
        DeleteDC(ic);
    }
    // Without a mode the DC takes the driver's kept settings.
    WriteProfileString("PDF Printer,PDF:", "PrintQuality", "150");
    HDC ic = CreateIC("PDF", kDevice, kPort, nullptr);
    // At 150 dots per inch the Letter page is 1275 dots wide, less a margin of 37 on both sides.
    // The value was written straight to the profile, so this also shows the DC reads it when it is
    // created.
    EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 1275 - 2 * 37);
    DeleteDC(ic);
    // Applications ask whether an escape is supported before using it. The number is passed
    // through a pointer to a 16-bit value, hence the length 2.
    for (int16_t esc : {STARTDOC, NEWFRAME, NEXTBAND, ENDDOC, ABORTDOC, SETABORTPROC}) {
        HDC dc = CreateDC("PDF", kDevice, kPort, nullptr);
        EXPECT_EQ(Escape(dc, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(&esc), nullptr), 1)
            << esc;
        DeleteDC(dc);
    }
}

// The test document: three faces, lines, an ellipse and a 1-bit bitmap stretched through an
// anisotropic mapping, one page each.
const char* const kFaces[] = {"Arial", "Times New Roman", "Courier New"};

// Both ways of printing call this with the same arguments, so their pages must look alike. Each
// object it selects is put back before it is deleted, which leaves the DC ready for the next page.
void draw_page(HDC dc, int page) {
    HFONT f = CreateFont(-50, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, kFaces[page]);
    HGDIOBJ old = SelectObject(dc, f);
    char word[32];
    // The page number is part of the word, so pages in the wrong order are noticed when the text
    // is read back.
    std::snprintf(word, sizeof word, "Kestro%d", page + 1);
    TextOut(dc, 100, 100, word, int(std::strlen(word)));
    TextOut(dc, 900, 1500, "Quarterly", 9);
    SelectObject(dc, old);
    DeleteObject(f);
    HPEN pen = CreatePen(PS_SOLID, 5, 0);
    old = SelectObject(dc, pen);
    MoveTo(dc, 100, 400);
    LineTo(dc, 2000, 400);
    LineTo(dc, 2000, 1200);
    // The null brush keeps the ellipse an outline; black is selected afterwards for the filled
    // rectangle.
    HGDIOBJ oldb = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, 300, 600, 1500, 1100);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Rectangle(dc, 1700, 2000, 2100, 2300);
    SelectObject(dc, oldb);
    SelectObject(dc, old);
    DeleteObject(pen);
    // A 16 x 16 checker of 4-pixel squares, stretched four times through the mapping.
    uint8_t bits[32];
    // Each row is two equal bytes. 0xF0 is four white then four black pixels, 0x0F the reverse,
    // and y / 4 swaps them every four rows.
    for (int y = 0; y < 16; ++y)
        bits[y * 2] = bits[y * 2 + 1] = ((y / 4) % 2) ? 0x0F : 0xF0;
    HBITMAP bm = CreateBitmap(16, 16, 1, 1, bits);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ oldbm = SelectObject(mem, bm);
    // The mapping is changed between SaveDC and RestoreDC(-1), so it ends with the bitmap and does
    // not scale the next page. With 16 logical units on 64 dots, the bitmap lands on a 64 x 64
    // square at (200, 2000).
    SaveDC(dc);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExt(dc, 16, 16);
    SetViewportExt(dc, 64, 64);
    SetViewportOrg(dc, 200, 2000);
    BitBlt(dc, 0, 0, 16, 16, mem, 0, 0, SRCCOPY);
    RestoreDC(dc, -1);
    // The bitmap leaves the memory DC before either is deleted, as a selected bitmap cannot be.
    SelectObject(mem, oldbm);
    DeleteDC(mem);
    DeleteObject(bm);
}

// A page cut down to black or not, in one form for both the driver's surface and the picture read
// back from the PDF. at() expects coordinates inside the raster; hard_differences stays one pixel
// off the border for that reason.
struct Raster {
    int w = 0, h = 0;
    std::vector<uint8_t> black; // 1 where black
    bool at(int x, int y) const { return black[size_t(y) * size_t(w) + size_t(x)] != 0; }
};

Raster raster_of(const kestro::gdi::Surface& s) {
    Raster r{s.width, s.height, std::vector<uint8_t>(size_t(s.width) * size_t(s.height))};
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            uint32_t c = s.get(x, y);
            // The three channels are added without weights, and 384 is three times 128, so a pixel
            // is black when its average is below the middle. read_pgm cuts at 128 in the same way.
            int lum = int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF);
            r.black[size_t(y) * size_t(s.width) + size_t(x)] = lum < 384;
        }
    return r;
}

// A P5 grey map as poppler writes it.
Raster read_pgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Exactly one white space character parts the header from the pixels. Left unread, it would
    // shift each pixel by one. A file that cannot be opened gives a 0 x 0 raster, which the size
    // checks in the test catch.
    in.get();
    Raster r{w, h, std::vector<uint8_t>(size_t(w) * size_t(h))};
    std::vector<char> row(static_cast<size_t>(w));
    for (int y = 0; y < h && in; ++y) {
        in.read(row.data(), w);
        for (int x = 0; x < w; ++x)
            r.black[size_t(y) * size_t(w) + size_t(x)] = uint8_t(row[size_t(x)]) < 128;
    }
    return r;
}

// Pixels of the page that differ from the printed raster farther than a pixel from an edge of
// either (glyph outlines and the raster's hinted glyphs may differ by a pixel).
int hard_differences(const Raster& page, const Raster& drawn, int off) {
    // True when any pixel in the 3 x 3 square around x, y differs from v, that is, when an edge is
    // next to it.
    auto near_other = [](const Raster& r, int x, int y, bool v) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (r.at(x + dx, y + dy) != v) return true;
        return false;
    };
    int bad = 0;
    // A mismatch counts only if both rasters are uniform around the pixel. If black ends at x 10
    // in one and 11 in the other, pixel 10 touches an edge and is forgiven; if it ends at 10 and
    // 13, pixel 11 is all white around in one, all black in the other, and counts.
    for (int y = 1; y + 1 < drawn.h; ++y)
        for (int x = 1; x + 1 < drawn.w; ++x) {
            bool want = drawn.at(x, y), got = page.at(x + off, y + off);
            if (got == want) continue;
            bad += !near_other(drawn, x, y, want) && !near_other(page, x + off, y + off, got);
        }
    return bad;
}

// One word and its box as pdftotext reports them, in points from the page's top left corner.
struct Word {
    std::string text;
    double x0, y0, x1, y1;
};

// The text is cut into pages first and words are matched within each, so a word cannot be credited
// to the wrong page. A page without words still adds an empty list, which keeps the indexes equal
// to the page numbers less one.
std::vector<std::vector<Word>> words_by_page(const std::string& pdf) {
    std::string html = run("pdftotext -bbox '" + pdf + "' -");
    std::vector<std::vector<Word>> pages;
    std::regex page_re("<page "),
        word_re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                "yMax=\"([0-9.]+)\">([^<]*)</word>");
    size_t pos = 0;
    while ((pos = html.find("<page ", pos)) != std::string::npos) {
        size_t end = html.find("</page>", pos);
        std::string body = html.substr(pos, end - pos);
        std::vector<Word> words;
        for (std::sregex_iterator it(body.begin(), body.end(), word_re), e; it != e; ++it)
            words.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]),
                             std::stod((*it)[3]), std::stod((*it)[4])});
        pages.push_back(std::move(words));
        pos = end;
    }
    return pages;
}

TEST_F(PrinterTest, PdfPagesReadBackAsDrawnByFramesAndBands) {
    if (!have("pdfinfo") || !have("pdftotext") || !have("pdftoppm"))
        GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext, pdftoppm) are not installed";
    // The same three pages are printed twice, once a whole page at a time and once by bands, and
    // both files must pass the same checks.
    for (bool bands : {false, true}) {
        SCOPED_TRACE(bands ? "NEXTBAND" : "NEWFRAME");
        std::vector<Raster> rasters;
        // The sink gets the raster the driver drew, which is the reference for the PDF later. It
        // is replaced on each round, as it refers to that round's list.
        kestro::gdi::set_page_sink(
            [&](const kestro::gdi::PrintedPage& p) { rasters.push_back(raster_of(*p.page)); });
        DEVMODE dm = mode_of(DMPAPER_LETTER, DMORIENT_PORTRAIT, 300, DMCOLOR_MONOCHROME);
        HDC dc = CreateDC("PDF", kDevice, kPort, &dm);
        ASSERT_TRUE(dc);
        const char name[] = "Quarterly report: draft/1";
        // The name's length leaves out the closing zero.
        ASSERT_EQ(Escape(dc, STARTDOC, int(sizeof name - 1), name, nullptr), 1);
        for (int page = 0; page < 3; ++page) {
            if (bands) {
                // The driver gives the whole page as a single band. After drawing, the next
                // request returns an empty one, and that is what ends the page; without it the
                // page would never be finished.
                RECT band{};
                ASSERT_EQ(Escape(dc, NEXTBAND, 0, nullptr, &band), 1);
                EXPECT_EQ(band.right, 2400);
                EXPECT_EQ(band.bottom, 3150);
                draw_page(dc, page);
                ASSERT_EQ(Escape(dc, NEXTBAND, 0, nullptr, &band), 1);
                EXPECT_EQ(band.right - band.left, 0) << "the empty band ends the page";
            } else {
                draw_page(dc, page);
                ASSERT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
            }
        }
        ASSERT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), 1);
        DeleteDC(dc);
        ASSERT_EQ(rasters.size(), 3u);

        auto files = printed();
        // The first round's file is still there in the second, so two are expected, and the sorted
        // list puts the new one last.
        ASSERT_EQ(files.size(), bands ? 2u : 1u);
        const std::string pdf = files.back().string();
        // Characters that do not suit a file name become underscores, and the colon and space
        // together give just one. The number at the end keeps documents of the same name apart.
        EXPECT_EQ(files.back().filename().string(),
                  bands ? "Quarterly_report_draft_1-2.pdf" : "Quarterly_report_draft_1-1.pdf");
        struct stat st {};
        ASSERT_EQ(stat(pdf.c_str(), &st), 0);
        // Only the owner may read or write the printed document.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        std::string info = run("pdfinfo '" + pdf + "'");
        EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +3\n"))) << info;
        EXPECT_NE(info.find("612 x 792 pts (letter)"), std::string::npos) << info;

        // Words where they were drawn: the text origin 100, 100 is 18 pt margin + 24 pt.
        auto pages = words_by_page(pdf);
        ASSERT_EQ(pages.size(), 3u);
        for (int p = 0; p < 3; ++p) {
            ASSERT_EQ(pages[size_t(p)].size(), 2u) << "page " << p;
            const Word& w = pages[size_t(p)][0];
            EXPECT_EQ(w.text, "Kestro" + std::to_string(p + 1));
            // Drawing starts inside the margin of 75 dots, which is 18 points. The text's own 100
            // dots are 100 * 72 / 300 = 24 points more, so 42 is expected with a small allowance
            // for the glyph's side bearing.
            EXPECT_NEAR(w.x0, 18 + 100 * 72.0 / 300, 2.0) << kFaces[p];
            EXPECT_NEAR(w.y0, 18 + 100 * 72.0 / 300, 3.0) << kFaces[p];
            EXPECT_EQ(pages[size_t(p)][1].text, "Quarterly");
            EXPECT_NEAR(pages[size_t(p)][1].x0, 18 + 900 * 72.0 / 300, 2.0);
        }
        // The fonts are our faces, embedded.
        std::string fonts = run("pdffonts '" + pdf + "'");
        EXPECT_NE(fonts.find("yes"), std::string::npos) << fonts;

        // Pixels as the raster has them, but within a pixel of its edges.
        const std::string prefix = home.path() + "/page";
        // The page is rendered at the printer's own 300 dots with smoothing off, so one pixel of
        // the picture stands for one dot and the two can be compared directly.
        run("pdftoppm -r 300 -aa no -aaVector no -gray '" + pdf + "' '" + prefix + "'");
        for (int p = 0; p < 3; ++p) {
            Raster page = read_pgm(prefix + "-" + std::to_string(p + 1) + ".pgm");
            ASSERT_EQ(page.w, 2550);
            ASSERT_EQ(page.h, 3300);
            // The picture shows the whole sheet and the raster only the printable part, so the
            // raster is looked up 75 dots further right and down.
            EXPECT_EQ(hard_differences(page, rasters[size_t(p)], 75), 0) << "page " << p;
        }
    }
}

TEST_F(PrinterTest, RasterOperationsPdfLacksMakeThePageAnImage) {
    if (!have("pdftotext") || !have("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
    DEVMODE dm = mode_of(DMPAPER_LETTER, DMORIENT_PORTRAIT, 150, DMCOLOR_COLOR);
    HDC dc = CreateDC("PDF", kDevice, kPort, &dm);
    DOCINFO di{sizeof di, "Inverted", nullptr};
    ASSERT_GT(StartDoc(dc, &di), 0);
    // Neither page calls StartPage: drawing goes to the current page and EndPage closes it. This
    // first page uses nothing unusual and must stay text.
    TextOut(dc, 50, 50, "Plain", 5);
    EndPage(dc);
    TextOut(dc, 50, 50, "Inverted", 8);
    // Inverting depends on what is already on the page, so the second page is stored as a picture.
    // Its word can then no longer be found as text, and pdfimages must list an image for page 2.
    PatBlt(dc, 40, 40, 300, 60, DSTINVERT);
    EndPage(dc);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    auto files = printed();
    ASSERT_EQ(files.size(), 1u);
    auto pages = words_by_page(files[0].string());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].size(), 1u);
    EXPECT_TRUE(pages[1].empty()) << "the second page is its raster";
    std::string images = run("pdfimages -list '" + files[0].string() + "'");
    EXPECT_NE(images.find("\n   2 "), std::string::npos) << images;
}

TEST_F(PrinterTest, AbortedAndFailedDocumentsLeaveNoFile) {
    // An abort procedure asked at each page stops the document at the second one.
    static int asked;
    asked = 0;
    HDC dc = CreateDC("PDF", kDevice, kPort, nullptr);
    // The first call makes asked 1 and lets the page through; the second makes it 2 and stops the
    // document.
    SetAbortProc(dc, [](HDC, int) -> BOOL { return ++asked < 2; });
    DOCINFO di{sizeof di, "Stopped", nullptr};
    ASSERT_GT(StartDoc(dc, &di), 0);
    TextOut(dc, 0, 0, "One", 3);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), 1);
    TextOut(dc, 0, 0, "Two", 3);
    EXPECT_EQ(Escape(dc, NEWFRAME, 0, nullptr, nullptr), SP_APPABORT);
    EXPECT_EQ(asked, 2);
    // The abort has already closed the document, so there is nothing left to end.
    EXPECT_EQ(Escape(dc, ENDDOC, 0, nullptr, nullptr), SP_ERROR);
    EXPECT_TRUE(printed().empty());

    // ABORTDOC removes the file being written.
    ASSERT_GT(StartDoc(dc, &di), 0);
    // The counter is already at 2, so the old procedure would stop this document at its first
    // page. Removing it leaves ABORTDOC as the only cause of the end.
    SetAbortProc(dc, nullptr);
    EndPage(dc);
    EXPECT_EQ(Escape(dc, ABORTDOC, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(printed().empty());

    // An output outside the drives is refused; one on a drive is written there.
    DOCINFO outside{sizeof di, "Out", "/tmp/kestro-outside.pdf"};
    EXPECT_EQ(StartDoc(dc, &outside), SP_ERROR);
    // Going up past the root of the drive must be refused as well as a host path.
    DOCINFO above{sizeof di, "Out", "C:\\..\\..\\escape.pdf"};
    EXPECT_EQ(StartDoc(dc, &above), SP_ERROR);
    DOCINFO inside{sizeof di, "Out", "C:\\OUT.PDF"};
    ASSERT_GT(StartDoc(dc, &inside), 0);
    // The page is left open on purpose; EndDoc finishes it and writes the file.
    TextOut(dc, 0, 0, "Here", 4);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(fs::exists(home.c() + "/OUT.PDF"));
    EXPECT_FALSE(fs::exists("/tmp/kestro-outside.pdf"));
    DeleteDC(dc);

    // A full disk fails the document with SP_OUTOFDISK and leaves nothing behind (in a child,
    // whose file size limit stands for the disk).
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default the signal kills the process at the limit. Ignored, it lets the write fail
        // with an error that the driver can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{600, 600};
        setrlimit(RLIMIT_FSIZE, &lim);
        HDC full = CreateDC("PDF", kDevice, kPort, nullptr);
        DOCINFO d{sizeof d, "Full", nullptr};
        if (StartDoc(full, &d) <= 0) _exit(10);
        // The failure may show at any page or only at the end, depending on when data reaches the
        // file, so r keeps the first bad result and later calls are skipped.
        int r = 1;
        for (int p = 0; p < 3 && r > 0; ++p) {
            PatBlt(full, 0, 0, 2000, 2000, BLACKNESS);
            SetPixel(full, 5, 5, RGB(255, 0, 0));
            r = EndPage(full);
        }
        if (r > 0) r = EndDoc(full);
        // _exit leaves without running the destructors and exit handlers copied from the parent.
        // The status tells the cases apart: 0 is the expected error, 10 a document that did not
        // start, and 20 or more any other result.
        _exit(r == SP_OUTOFDISK ? 0 : 20 + (r < 0 ? -r : r));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    // Each file left over is reported by name, and one is enough to fail the test.
    for (auto& f : printed())
        ADD_FAILURE() << f;
}

// Looks every 20 milliseconds, up to 200 times, so it gives up after about four seconds. The last
// look decides the result.
bool wait_file(const std::string& path) {
    for (int i = 0; i < 200 && !fs::exists(path); ++i)
        usleep(20000);
    return fs::exists(path);
}

TEST_F(PrinterTest, CupsQueuesTakeThePdfOrKeepIt) {
    if (!have("pdfinfo") || !have("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
    // The queues live in a print server of the test's own, so the machine's real printers are not
    // used. Where it cannot be started the test is skipped.
    kestro::test::PrivateCups cups;
    if (!cups.ok()) GTEST_SKIP() << cups.why();
    cups.capture_backend();
    const std::string out = cups.dir() + "/out";
    fs::create_directories(out);
    // The directory is opened to every user, so the backend can write there whatever account it
    // runs under.
    fs::permissions(out, fs::perms::all);
    ASSERT_TRUE(cups.lpadmin({"-p", "Office", "-v", "capture:" + out, "-E", "-m", "raw"}));
    home.settings("CUPS=Office\n");
    fs::create_directories(home.c() + "/WINDOWS/SYSTEM");
    // SetUp installed the printers before the queue was named in the settings, so they are
    // installed again.
    kestro::gdi::install_printers();

    HDC dc = CreateDC("CUPS", "Office", "CUPS:", nullptr);
    ASSERT_TRUE(dc);
    DOCINFO di{sizeof di, "Minutes", nullptr};
    ASSERT_GT(StartDoc(dc, &di), 0);
    TextOut(dc, 100, 100, "Agenda", 6);
    EndPage(dc);
    TextOut(dc, 100, 100, "Actions", 7);
    EndPage(dc);
    ASSERT_GT(EndDoc(dc), 0);
    ASSERT_TRUE(wait_file(out + "/job-1"));
    // The file exists as soon as the backend opens it, perhaps before its last bytes are written,
    // so a short pause follows.
    usleep(100000);
    EXPECT_TRUE(std::regex_search(run("pdfinfo '" + out + "/job-1'"), std::regex("Pages: +2\n")));
    auto pages = words_by_page(out + "/job-1");
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[1].size(), 1u);
    EXPECT_EQ(pages[1][0].text, "Actions");
    // Once the queue has taken the job, no copy stays in the home directory.
    EXPECT_TRUE(printed().empty()) << "the queue has the document";

    // A queue that refuses jobs: the PDF stays, and the message says where.
    ASSERT_TRUE(cups.lpadmin({"-p", "Office", "-o", "printer-is-accepting-jobs=false"}));
    std::system(("CUPS_SERVER='" + cups.socket() + "' cupsreject Office 2>/dev/null").c_str());
    ASSERT_GT(StartDoc(dc, &di), 0);
    TextOut(dc, 100, 100, "Refused", 7);
    // The refusal shows only at the end, when the finished PDF is sent. The document is kept so
    // that the work is not lost, and the message must hold its path.
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    auto kept = printed();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kestro::gdi::last_print_message().find(kept[0].string()), std::string::npos)
        << kestro::gdi::last_print_message();

    // A queue the server does not know, or a server that cannot be reached, fails STARTDOC.
    HDC lab = CreateDC("CUPS", "Lab", "CUPS:", nullptr);
    EXPECT_EQ(StartDoc(lab, &di), SP_ERROR);
    DeleteDC(lab);
    // The server address is a setting of the CUPS library and not of the DC, so it changes for
    // later calls too and is put back right after the check.
    cupsSetServer((home.path() + "/no-such.sock").c_str());
    EXPECT_EQ(StartDoc(dc, &di), SP_ERROR);
    cupsSetServer(cups.socket().c_str());
    DeleteDC(dc);
}

TEST_F(PrinterTest, InstalledPrintersFollowTheHostSettings) {
    // The list is split at commas and the spaces around a name are dropped. A name with a space
    // inside is left out, while the good names beside it are still installed.
    home.settings("CUPS=Office, Lab ,bad name\n");
    kestro::gdi::install_printers();
    char v[100];
    GetProfileString("devices", "PDF Printer", "", v, sizeof v);
    EXPECT_STREQ(v, "PDF,PDF:");
    GetProfileString("devices", "Office", "", v, sizeof v);
    EXPECT_STREQ(v, "CUPS,CUPS:");
    GetProfileString("PrinterPorts", "Lab", "", v, sizeof v);
    // The PrinterPorts entry has the driver and port of the devices entry and two time limits in
    // seconds after them.
    EXPECT_STREQ(v, "CUPS,CUPS:,15,45");
    EXPECT_EQ(GetProfileString("devices", "bad name", "", v, sizeof v), 0);
    GetProfileString("windows", "device", "", v, sizeof v);
    EXPECT_STREQ(v, "PDF Printer,PDF,PDF:");
    // Installing again brings the profile in line with the settings: a queue no longer listed
    // loses its entries in both sections.
    home.settings("CUPS=Lab\n");
    kestro::gdi::install_printers();
    EXPECT_EQ(GetProfileString("devices", "Office", "", v, sizeof v), 0);
    EXPECT_EQ(GetProfileString("PrinterPorts", "Office", "", v, sizeof v), 0);
    auto def = kestro::gdi::default_printer();
    ASSERT_TRUE(def);
    EXPECT_EQ(def->queue, "");
    // The default is stored as name, driver and port. The change is seen without installing again,
    // so default_printer reads the profile when it is called.
    WriteProfileString("windows", "device", "Lab,CUPS,CUPS:");
    EXPECT_EQ(kestro::gdi::default_printer()->queue, "Lab");
}

} // namespace
