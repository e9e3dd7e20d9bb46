// The log printouts on the PDF printer, read back with poppler's tools: pages, where each word
// lands, the brief columns around a hidden one, the detailed listing and its comment wrap,
// cancelling, and which records a range chooses.
#include "install.h"
#include "kernel.h"
#include "kestro/printer.h"
#include "kestro/testenv.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksjobs.h"
#include "kslogprt.h"
#include "logprint.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kestro;
using namespace kestro::logprt;

// Runs a shell command and collects its standard output in blocks of up to 4096 bytes until the
// pipe ends. The exit status is dropped: a tool that fails yields an empty or short string, and
// the caller's checks on the text then fail.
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
// The shell looks the tool up on its path and exits with 0 when it finds it; its own output is
// discarded so the test log stays readable.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// One word as pdftotext reports it. Pages count from 1, and coordinates are points from the top
// left corner, so a larger y lies further down the page.
struct Word {
    int page;
    double x0, y0, x1, y1;
    std::string text;
};
// What was read back from one PDF. Width and height are those of the last page read, so the checks
// built on them take all pages to be of one size.
struct Pdf {
    double width = 0, height = 0;
    std::vector<Word> words;
    // Page 0 searches the whole document. The text must equal a word exactly, and the pointer
    // leads into words, so it must not outlive this Pdf.
    const Word* find(const std::string& t, int page = 0) const {
        for (const Word& w : words)
            if (w.text == t && (page == 0 || w.page == page)) return &w;
        return nullptr;
    }
};
// Turns the page and word tags of pdftotext's bounding box output into a Pdf by repeatedly taking
// the next tag and searching on in the text after it. Output without tags gives an empty Pdf with
// width and height 0.
Pdf read_words(const std::string& file) {
    Pdf pdf;
    const std::string html = run("pdftotext -bbox '" + file + "' -");
    const std::regex page_re(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
    const std::regex word_re(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    int page = 0;
    size_t pos = 0;
    std::smatch m;
    std::string rest = html;
    while (true) {
        std::smatch pm, wm;
        const bool has_page = std::regex_search(rest, pm, page_re);
        const bool has_word = std::regex_search(rest, wm, word_re);
        if (!has_page && !has_word) break;
        // Whichever tag stands first is taken, so a word is filed under the page tag before it.
        // Taking a later page tag first would lose the words in front of it, because the search
        // goes on behind the tag.
        if (has_page && (!has_word || pm.position(0) < wm.position(0))) {
            ++page;
            pdf.width = std::stod(pm[1]);
            pdf.height = std::stod(pm[2]);
            rest = pm.suffix();
            continue;
        }
        pdf.words.push_back(
            {page, std::stod(wm[1]), std::stod(wm[2]), std::stod(wm[3]), std::stod(wm[4]), wm[5]});
        rest = wm.suffix();
    }
    (void)pos;
    (void)m;
    return pdf;
}

// A fresh installation with empty logs for each test. The temporary home is a member, so it exists
// before SetUp and outlasts TearDown, which still has a device context to delete.
struct LogPrint : ::testing::Test {
    test::TempHome home;
    HDC dc = 0;

    void SetUp() override {
        ASSERT_TRUE(host::prepare_installation());
        gdi::install_printers();
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
        ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
        ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
        ASSERT_EQ(CREATETXLOGDBIFNOTEXIST(), 0);
        ASSERT_EQ(CREATERXLOGDBIFNOTEXIST(), 0);
        SETTXLOGTAG("DateTime+");
        SETRXLOGTAG("DateTime+");
    }
    void TearDown() override {
        if (dc) DeleteDC(dc);
    }
    // Keeps the handle in the fixture for TearDown to delete. There is room for one handle, so a
    // test calls this once.
    HDC pdf_dc() {
        dc = CreateDC("PDF", "PDF Printer", "PDF:", nullptr);
        return dc;
    }
    // A missing print directory counts as no printouts. The order of the paths is whatever the
    // directory gives, so callers must not rely on it.
    std::vector<fs::path> pdfs() {
        std::vector<fs::path> out;
        const std::string dir = gdi::print_directory();
        if (fs::exists(dir))
            for (auto& e : fs::directory_iterator(dir))
                if (e.path().extension() == ".pdf") out.push_back(e.path());
        return out;
    }
    // A distinct record for each job number: the number is part of the name, company, application
    // and remote id, so a printed word can be traced back to its record.
    static FaxJobRecord record(WORD job, WORD status = 0) {
        FaxJobRecord r{};
        r.JOB = job;
        r.STATUS = status;
        // The packed DOS date: years since 1980 from bit 9, month from bit 5, day in the low bits,
        // here 1 March 2025.
        r.DATE = WORD((2025 - 1980) << 9 | 3 << 5 | 1);
        // The packed DOS time, one minute per job from 8:00: job 75 gives hour 8 + 1 and minute
        // 15, so 9:15.
        r.TIME = WORD((8 + job / 60) << 11 | (job % 60) << 5);
        r.PORT = 1;
        r.SPEED = 9600;
        r.PAGES = 2;
        r.PAGEDONE = 2;
        std::snprintf(r.NAME, sizeof r.NAME, "Name%u", unsigned(job));
        std::snprintf(r.COMPANY, sizeof r.COMPANY, "Firm%u", unsigned(job));
        std::snprintf(r.APPL, sizeof r.APPL, "App%u", unsigned(job));
        std::snprintf(r.REMOTEID, sizeof r.REMOTEID, "Remote%u", unsigned(job));
        return r;
    }
    // The seven transmit columns with ids 5200 to 5206. Index 5 is Company, the one column a test
    // can hide; it stays in the list, so the indexes after it do not shift.
    static std::vector<Column> tx_columns(bool company_visible) {
        const std::pair<const char*, WORD> c[] = {{"Status", 8},      {"Log", 6}, {"Date", 8},
                                                  {"Time", 8},        {"To", 15}, {"Company", 15},
                                                  {"Application", 40}};
        std::vector<Column> out;
        for (WORD i = 0; i < 7; ++i)
            out.push_back({WORD(5200 + i), c[i].second, i != 5 || company_visible, c[i].first});
        return out;
    }
    // Every word lies inside the page less the margins (the printable area starts a quarter
    // inch into the paper).
    static void expect_inside(const Pdf& pdf, double side_pt, double top_pt) {
        // Half a point is allowed for rounding. With a side margin of 36, words must start at 18 +
        // 36 - 0.5 = 53.5 points or further right.
        const double x = 18 + side_pt - 0.5, y = 18 + top_pt - 0.5;
        for (const Word& w : pdf.words) {
            EXPECT_GE(w.x0, x) << w.text;
            EXPECT_LE(w.x1, pdf.width - x) << w.text;
            EXPECT_GE(w.y0, y - 4) << w.text; // the ascent above the text's top
            EXPECT_LE(w.y1, pdf.height - y) << w.text;
        }
    }
};

TEST_F(LogPrint, BriefTableFlowsOverPagesInsideTheMarginsAroundAHiddenColumn) {
    if (!have("pdftotext") || !have("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
    for (WORD j = 1; j <= 150; ++j) {
        const FaxJobRecord r = record(j, j == 7 ? 0x8165 : 0);
        ASSERT_EQ(INSERTTXLOG(j, &r), 0);
    }
    ASSERT_NE(pdf_dc(), 0);
    Job job;
    job.kind = 1;
    // Inches, the two sides first and then top and bottom: 0.5 and 0.75 are the 36 and 54 points
    // given to expect_inside below.
    job.margins = {0.5f, 0.5f, 0.75f, 0.75f};
    job.font = builtin_font(dc);
    // A negative height asks for the character height in device units: 10 points at 600 dots per
    // inch would be -83.
    job.font.lfHeight = int16_t(-MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72));
    job.columns = tx_columns(false);
    ASSERT_EQ(print(dc, job), Result::printed);
    const auto files = pdfs();
    ASSERT_EQ(files.size(), 1u);
    const std::string info = run("pdfinfo '" + files[0].string() + "'");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages: +(\\d+)")));
    const int pages = std::stoi(m[1]);
    EXPECT_GE(pages, 3);
    const Pdf pdf = read_words(files[0].string());
    expect_inside(pdf, 36, 54);
    // A page header on every page, and every record exactly once.
    for (int p = 1; p <= pages; ++p)
        EXPECT_NE(pdf.find(std::to_string(p), p), nullptr) << "Page " << p;
    const Word* no_answer = pdf.find("Name7");
    ASSERT_NE(no_answer, nullptr);
    // Gathers the words on Name7's line that stand left of it. Tops within one point count as the
    // same line.
    std::string status_words;
    for (const Word& w : pdf.words)
        if (w.page == no_answer->page && std::abs(w.y0 - no_answer->y0) < 1 && w.x0 < no_answer->x0)
            status_words += w.text + " ";
    EXPECT_EQ(status_words.substr(0, 9), "No Answer")
        << "0x8165 prints No Answer: " << status_words;
    for (WORD j = 1; j <= 150; ++j) {
        const std::string name = "Name" + std::to_string(j);
        // Whole words are compared, so Name1 is not counted again for Name15.
        int seen = 0;
        for (const Word& w : pdf.words)
            seen += w.text == name;
        EXPECT_EQ(seen, 1) << name;
        EXPECT_EQ(pdf.find("Firm" + std::to_string(j)), nullptr) << "Company is hidden";
    }
    // Columns in order; Application starts where Company would have.
    const Word* status = pdf.find("Status");
    const Word* to = pdf.find("To");
    const Word* app = pdf.find("Application");
    ASSERT_TRUE(status && to && app);
    EXPECT_EQ(pdf.find("Company"), nullptr);
    EXPECT_LT(status->x0, to->x0);
    // A width of 10000 turns the places into shares of the line. To takes 22 of 123 units, about
    // 0.179, which on a page 612 points wide with 504 between the margins is about 90 points.
    const auto places = place_columns(job.columns, 0, 10000);
    const double to_share = double(places[6].x - places[4].x) / 10000;
    const double width_pt = pdf.width - 2 * (18 + 36);
    EXPECT_NEAR(app->x0 - to->x0, to_share * width_pt, 2.0);
    // The last page has entries under its header: no header alone.
    const Word* last = pdf.find("Name150");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->page, pages);
}

TEST_F(LogPrint, ColumnPlacesSkipHiddenColumns) {
    const std::vector<Column> cols = tx_columns(false);
    const auto p = place_columns(cols, 100, 1400);
    // u: 12, 10, 12, 12, 22, (0), 55 -> 123 in all
    const int u[] = {12, 10, 12, 12, 22, 0, 55};
    int at = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        // The running sum is scaled, not each width, so rounding does not add up. To stands at 100
        // + 1400 * 46 / 123 = 623, and Application at 873, where the hidden Company has its place
        // too.
        EXPECT_EQ(p[i].x, 100 + 1400 * at / 123) << i;
        at += u[i];
    }
    EXPECT_FALSE(p[5].visible);
    EXPECT_EQ(p[4].right, p[6].x) << "To runs up to Application";
    EXPECT_EQ(p[6].right, 1500);
}

TEST_F(LogPrint, DetailListingWrapsALongCommentInsideTheMargins) {
    if (!have("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
    FaxJobRecord r = record(5);
    // The last word is long and has no break in it, so the wrap has to move it whole to a further
    // line.
    std::strcpy(r.COMMENT, "Sent again: the first call reached a voice line at the front desk "
                           "Xsuperlongwordthatcannotfitonaline");
    ASSERT_EQ(INSERTTXLOG(5, &r), 0);
    FaxJobRecord rx = record(6, 0x8164);
    rx.PORT = 5;
    rx.RESOLUTION = 200;
    ASSERT_EQ(INSERTRXLOG(6, &rx), 0);
    ASSERT_NE(pdf_dc(), 0);
    Job job;
    job.kind = 1;
    job.detail = true;
    job.margins = {1.0f, 1.0f, 0.5f, 0.5f};
    job.font = builtin_font(dc);
    job.font.lfHeight = int16_t(-MulDiv(12, GetDeviceCaps(dc, LOGPIXELSY), 72));
    // A room of only 200 units forces the comment to wrap, apart from the width the printed page
    // offers.
    const auto lines = detail_lines(dc, 1, r, 200);
    ASSERT_GE(lines.size(), 9u) << "a comment wider than the room takes more lines";
    for (const auto& l : lines)
        EXPECT_LE(l.left.size(), 120u);
    ASSERT_EQ(print(dc, job), Result::printed);
    // The same job and device context print the receive log next, which must give a second PDF
    // beside the first.
    job.kind = 2;
    ASSERT_EQ(print(dc, job), Result::printed);
    const auto files = pdfs();
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        const Pdf pdf = read_words(f.string());
        expect_inside(pdf, 72, 36);
        // The two files come in no fixed order, so the title word tells which log this one holds.
        if (pdf.find("Transmit")) {
            const Word* comment = pdf.find("Comment:");
            const Word* front = pdf.find("Xsuperlongwordthatcannotfitonaline");
            ASSERT_TRUE(comment && front);
            EXPECT_GT(front->y0, comment->y0 + 1) << "the rest goes on the next line";
            EXPECT_NE(pdf.find("No"), nullptr) << "no cover page";
        } else {
            EXPECT_NE(pdf.find("Receive"), nullptr);
            EXPECT_NE(pdf.find("Fine"), nullptr) << "resolution 200 is fine";
            EXPECT_NE(pdf.find("CAS"), nullptr) << "port 5";
        }
    }
}

TEST_F(LogPrint, CancelledPrintLeavesNoPdf) {
    for (WORD j = 1; j <= 200; ++j) {
        const FaxJobRecord r = record(j);
        ASSERT_EQ(INSERTTXLOG(j, &r), 0);
    }
    ASSERT_NE(pdf_dc(), 0);
    Job job;
    job.kind = 1;
    job.font = builtin_font(dc);
    job.columns = tx_columns(true);
    int breaks = 0;
    // Lets the print go on at the first call and stops it from the second, so the cancel falls
    // into a print already under way.
    job.cancelled = [&] { return ++breaks >= 2; };
    EXPECT_EQ(print(dc, job), Result::cancelled);
    EXPECT_TRUE(pdfs().empty());
}

TEST_F(LogPrint, RangesChooseByLiveRow) {
    for (WORD j = 1; j <= 6; ++j) {
        const FaxJobRecord r = record(j);
        ASSERT_EQ(INSERTTXLOG(j, &r), 0);
    }
    // Entries count from 1 and rows from 0. With entry 2 gone, job 3 moves up to row 1, and a row
    // number is thus a place among the records left.
    ASSERT_EQ(DELETETXLOGBYENTRY(2), 0);
    ASSERT_NE(pdf_dc(), 0);
    Job job;
    job.kind = 1;
    job.font = builtin_font(dc);
    job.columns = tx_columns(true);
    std::vector<std::pair<WORD, LONG>> seen;
    // Notes each record offered and accepts row 1 alone. The list below shows that the refused
    // records are offered too and the deleted one is not.
    job.chosen = [&](const FaxJobRecord& r, LONG row) {
        seen.push_back({r.JOB, row});
        return row == 1;
    };
    ASSERT_EQ(print(dc, job), Result::printed);
    const std::vector<std::pair<WORD, LONG>> want = {{1, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 4}};
    EXPECT_EQ(seen, want);
}

TEST_F(LogPrint, PrintLogWithoutAPrinterReturnsZero) {
    // The profile is read first so that just the three printer names differ from the installed
    // one.
    PrinterProfile p{};
    GETPRINTERPROFILE(&p);
    std::strcpy(p.PrinterDriver, "NOSUCH");
    std::strcpy(p.PrinterDevice, "Nowhere");
    std::strcpy(p.PrinterOutput, "LPT9:");
    SETPRINTERPROFILE(&p);
    const int16_t ids[] = {5200, 5201};
    EXPECT_EQ(PRINTLOG(
                  0, 1, 0, ids, [](const FaxJobRecord*, HWND) -> int16_t { return 1; }, 0),
              0);
}

} // namespace
