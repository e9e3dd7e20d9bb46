// OCR of fax files: pages drawn with the desktop's GDI, written as KSX and recognized through
// the settings file; the errors of the link from real causes; the application started on the
// text.
#include "fixture.h"

#include "ocr/settings.h"
#include "ocrpage.h"

#include <gdi.h>
#include <kernel.h>
#include <ksimgio.h>
#include <kscore.h>
#include <kestro/uikit.h>
#include <ocr.h>
#include <user.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace ksdialog_test {
namespace {

using namespace ocrpage;

// SetUp enters this path under KsOCRIni, so the options a test writes here are the ones the
// recognition reads.
constexpr const char* kIni = "C:\\KESTRO\\OCR\\KSOCR.INI";

// Lines without their blanks at the ends, empty lines dropped, runs of blanks made one.
std::string normalized(const std::string& s) {
    std::string out, line;
    // Ends the line read so far: "a b  " becomes "a b\n", while a line of nothing but blanks adds
    // nothing to the result.
    auto flush = [&] {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty()) out += line + "\n";
        line.clear();
    };
    for (char c : s) {
        // A form feed ends a line as a newline does, so a page break in the recognized text does
        // not count as a wrong character.
        if (c == '\n' || c == '\f') {
            flush();
        } else if (c == '\r') {
        } else if (c == ' ' || c == '\t') {
            // A blank is added just after a visible character, which drops blanks at the start of
            // a line and makes "a \t b" into "a b".
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    // The last line may come without a newline; without this call it would be lost.
    flush();
    return out;
}

// Edit distance between the two normalized texts, divided by the length of the expected one.
// Expected "abc" and got "abd" are compared as "abc\n" and "abd\n": one replacement in four
// characters gives 0.25. Much surplus text can bring the rate above 1. The expected text needs a
// visible character, since its normalized length is the divisor.
double error_rate(const std::string& expected, const std::string& got) {
    const std::string a = normalized(expected), b = normalized(got);
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    // Two rows of the distance table are enough. The first holds the cost of making j characters
    // out of nothing, which is j insertions.
    for (size_t j = 0; j <= b.size(); ++j)
        prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
        // After the swap prev is the row just filled and cur is free to be overwritten, which is
        // why the result is read from prev.
        std::swap(prev, cur);
    }
    return double(prev[b.size()]) / double(a.size());
}

// Fixture for recognitions that run in a task of their own while the test waits, answers boxes or
// works the windows. Tests change single options after SetUp and before they start the task.
class Ocr : public Dialogs {
  protected:
    void SetUp() override {
        Dialogs::SetUp();
        ASSERT_EQ(kestro::dos::make_dir("C:\\KESTRO\\OCR"), 0);
        WriteProfileString("Kestro Pro", "KsOCRIni", kIni);
        const char* formats[][2] = {{"Text001", "TXT ASCII"},
                                    {"Text002", "HTM HTML"},
                                    {"Text003", "PDF PDF"},
                                    {"Text004", "TSV TSV"}};
        // FormatIdx counts these entries from 0, so the "0" below means Text001 and the PDF test
        // sets 2 for Text003.
        for (auto& f : formats)
            WritePrivateProfileString("TextFormat", f[0], f[1], kIni);
        WritePrivateProfileString("Languages", "Lang1", "English (eng)", kIni);
        option("FormatIdx", "0");
        // One digit for each language entry, 1 for chosen: "1" takes Lang1 and leaves a Lang2 that
        // a test adds unchosen.
        option("Languages", "1");
        option("OutDir", "C:\\KESTRO\\OCR");
    }
    static void option(const char* key, const char* value) {
        WritePrivateProfileString("Options", key, value, kIni);
    }
    // Recognizes an image file through the settings file, as the receive program does.
    int16_t recognize(const std::string& image) {
        // The path is captured by value, so the task has its own copy. What OCRSETDATA returns is
        // not looked at here; the code of OCRFAXFILE becomes the result.
        start([image] {
            OCRSETDATA(image.c_str());
            return OCRFAXFILE(0, 0);
        });
        EXPECT_TRUE(finished(240000));
        return int16_t(result());
    }
    // Sends the commands over a link of a task of its own until one fails; finished() waits.
    void start_link(std::vector<std::string> commands) {
        // The task's result is the code of the first command that failed, or 0 when they went
        // through. The link is closed in both cases, so that the next test step can open one.
        start([commands] {
            OCRINITIATELINK();
            int r = 0;
            for (const std::string& c : commands)
                if ((r = OCRCOMMAND(c.c_str())) != 0) break;
            OCRCLOSELINK();
            return r;
        });
    }
    // A page with a few lines, for the cases that need a recognition but not its quality.
    static void small_page(const std::string& dos) {
        // Two lines keep the recognition short, and the fine resolution keeps each row drawn.
        const Drawn page = draw_page(2);
        EXPECT_TRUE(write_ksx(dos, page.rows, kWidth, kHeight, true));
    }
};

TEST_F(Ocr, AvailableWithTheInstalledLanguage) {
    EXPECT_EQ(OCRAVAILABLE(), 1);
    // An entry in the settings file is not enough: the language named in the brackets has to be
    // installed for the engine too.
    WritePrivateProfileString("Languages", "Lang1", "Klingon (tlh)", kIni);
    EXPECT_EQ(OCRAVAILABLE(), 0);
    WriteProfileString("Kestro Pro", "KsOCRIni", "");
    EXPECT_EQ(OCRAVAILABLE(), 0);
}

// Without an output directory the text file goes beside the documents, not into the root.
TEST_F(Ocr, EmptyOutputDirectoryMeansTheDocumentDirectory) {
    option("OutDir", "");
    char doc[81] = {};
    // The size of 80 leaves the last of the 81 bytes as the terminator. The file name is appended
    // to the item below without a separator, so the item is expected to end in a backslash.
    GETKSPROFILEITEM(doc, 442, 80);
    ASSERT_NE(doc[0], 0);
    EXPECT_EQ(OCRSETDATA("C:\\KESTRO\\RX\\00000012.KSX"), 0);
    char out[81] = {};
    GetPrivateProfileString("Options", "OutFile", "", out, sizeof out, kIni);
    EXPECT_EQ(std::string(out), std::string(doc) + "00000012.TXT");
    // The default "x" tells an OutDir that is present but empty from one that is gone, which would
    // read back as "x".
    GetPrivateProfileString("Options", "OutDir", "x", out, sizeof out, kIni);
    EXPECT_STREQ(out, "") << "the setting itself stays empty";
}

TEST_F(Ocr, FinePageBecomesText) {
    // Thirty lines show each of the nine pairs of typeface and size at least three times and each
    // of the ten sentences exactly three times.
    const Drawn page = draw_page(30);
    ASSERT_TRUE(write_ksx("C:\\KESTRO\\RX\\00000012.KSX", page.rows, kWidth, kHeight, true));
    ASSERT_EQ(recognize("C:\\KESTRO\\RX\\00000012.KSX"), 0);
    EXPECT_TRUE(boxes().empty());
    const std::string text = read("C:\\KESTRO\\OCR\\00000012.TXT");
    const double cer = error_rate(page.text, text);
    // Keeps the measured rate in the test report, where a slow decline is visible long before it
    // reaches the limit.
    RecordProperty("cer_percent", std::to_string(cer * 100));
    EXPECT_LE(cer, 0.02) << text;
}

TEST_F(Ocr, NormalAndTurnedPagesBecomeText) {
    const Drawn page = draw_page(30);
    // Without the fine flag half of the rows are dropped, 864 of 1728 remaining, hence a limit of
    // 5 percent where the fine page has 2.
    ASSERT_TRUE(write_ksx("C:\\KESTRO\\RX\\00000013.KSX", page.rows, kWidth, kHeight, false));
    ASSERT_EQ(recognize("C:\\KESTRO\\RX\\00000013.KSX"), 0);
    std::string text = read("C:\\KESTRO\\OCR\\00000013.TXT");
    EXPECT_LE(error_rate(page.text, text), 0.05) << text;

    // turned() swaps the sizes through its references, so it needs variables in place of the
    // constants.
    int w = kWidth, h = kHeight;
    const std::vector<BYTE> side = turned(page.rows, w, h);
    ASSERT_TRUE(write_ksx("C:\\KESTRO\\RX\\00000014.KSX", side, w, h, true));
    // The page lies on its side now, and this option tells the recognition to read it as
    // landscape.
    option("Orientation", "1");
    ASSERT_EQ(recognize("C:\\KESTRO\\RX\\00000014.KSX"), 0);
    text = read("C:\\KESTRO\\OCR\\00000014.TXT");
    EXPECT_LE(error_rate(page.text, text), 0.05) << text;
}

TEST_F(Ocr, PdfHoldsThePageAndItsText) {
    const Drawn page = draw_page(3);
    ASSERT_TRUE(write_ksx("C:\\KESTRO\\RX\\00000015.KSX", page.rows, kWidth, kHeight, true));
    // The format is named twice, by its index and by its name, and the two have to agree on
    // Text003.
    option("FormatIdx", "2");
    option("TextFormat", "PDF");
    ASSERT_EQ(recognize("C:\\KESTRO\\RX\\00000015.KSX"), 0);
    const std::string pdf = host("C:\\KESTRO\\OCR\\00000015.PDF");
    ASSERT_TRUE(exists("C:\\KESTRO\\OCR\\00000015.PDF"));
    const std::string out = pdf + ".txt";
    // pdftotext is a program of the host, so it gets host paths and has to be installed for this
    // test to pass. It extracts the text stored in the PDF, which shows that the file holds more
    // than the picture; -layout keeps the lines in the places they have on the page.
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + out + "'").c_str()), 0);
    std::ifstream f(out);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_LE(error_rate(page.text, ss.str()), 0.05) << ss.str();
}

// Each error of the link from a cause that brings it about.
TEST_F(Ocr, CommandsFailForTheirCauses) {
    small_page("C:\\KESTRO\\RX\\GOOD.KSX");
    // A file that exists but is no KSX: imagefile accepts it and the failure shows up at the scan.
    write("C:\\KESTRO\\RX\\BAD.KSX", std::string(3000, 'x'));
    // A directory under the name of the output file keeps that file from being created, which
    // gives the -9 below.
    kestro::dos::make_dir("C:\\KESTRO\\OCR\\TAKEN.TXT");
    WritePrivateProfileString("Languages", "Lang2", "Klingon (tlh)", kIni);
    // The codes go by cause: -17 for text that is not one well-formed command, -101 for an unknown
    // command, -102 for an argument outside its form or range, -103 for a scan without image or
    // output. The two language cases differ in this: "2" is not a valid digit, so -102, while "01"
    // is well formed but chooses Lang2, which is not installed, so -121.
    struct Case {
        std::vector<std::string> commands; // sent in order; the last one's result is checked
        int result;
    } cases[] = {
        {{"[scan(0)"}, -17},
        {{"[scan(0)]x"}, -17},
        {{"[imagefile(\"C:\\A\"B\")]"}, -17},
        {{"[imagefile(C:\\A.KSX)]"}, -102},
        {{"[frobnicate(1)]"}, -101},
        {{"[orientation(7)]"}, -102},
        {{"[colselectmode(10)]"}, -102},
        {{"[language(2)]"}, -102},
        {{"[language(01)]"}, -121},
        {{"[pagerange(3,2)]"}, -102},
        {{"[scan(0)]"}, -103},
        {{"[imagefile(\"C:\\KESTRO\\RX\\GOOD.KSX\")]", "[scan(0)]"}, -103},
        {{"[imagefile(\"C:\\KESTRO\\RX\\NONE.KSX\")]"}, -119},
        {{"[imagefile(\"C:\\..\\..\\etc\\passwd\")]"}, -119},
        {{"[setoutput(\"C:\\NODIR\\X.TXT\")]"}, -9},
        {{"[setoutput(\"C:\\KESTRO\\OCR\\TAKEN.TXT\")]"}, -9},
        {{"[imagefile(\"C:\\KESTRO\\RX\\BAD.KSX\")]", "[setoutput(\"C:\\KESTRO\\OCR\\BAD.TXT\")]",
          "[scan(0)]"},
         -120},
        {{"[spelling(\",C:\\NONE.DIC\")]"}, -102},
    };
    // A new link for each case, so an image or output file set by one case cannot make the scan of
    // the next one succeed.
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_EQ(OCRINITIATELINK(), 0) << "case " << i;
        int r = 0;
        for (const std::string& c : cases[i].commands)
            r = OCRCOMMAND(c.c_str());
        EXPECT_EQ(r, cases[i].result) << "case " << i << ": " << cases[i].commands.back();
        EXPECT_EQ(OCRCLOSELINK(), 0);
    }
    // The loop has closed its last link, so a command finds none open. Opening a second link while
    // one is open is refused as well, with -3.
    EXPECT_EQ(OCRCOMMAND("[scan(0)]"), -4);
    ASSERT_EQ(OCRINITIATELINK(), 0);
    EXPECT_EQ(OCRINITIATELINK(), -3);
    OCRCLOSELINK();
    // The scan of the unreadable image left no empty output file behind.
    EXPECT_FALSE(exists("C:\\KESTRO\\OCR\\BAD.TXT"));

    // A page that takes longer than its limit.
    kestro::ocr::set_page_time_limit(1);
    EXPECT_EQ(recognize("C:\\KESTRO\\RX\\GOOD.KSX"), -8);
    // The limit stays in force after the recognition, so it goes back up before the next one.
    kestro::ocr::set_page_time_limit(120000);
    EXPECT_EQ(boxes().back(),
              "OCR Error: (-8) " + std::string("Failed to receive a response from "
                                               "the OCR server within required time "
                                               "limit."));
    EXPECT_FALSE(exists("C:\\KESTRO\\OCR\\GOOD.TXT"));

    // Cancel in the box after a page.
    d().answer({IDCANCEL});
    // The answer is queued before the link starts, because the box comes up while the test is
    // waiting in finished(). Cancel makes the scan return -11 and discards the page already
    // recognized.
    start_link({"[imagefile(\"C:\\KESTRO\\RX\\GOOD.KSX\")]",
                "[setoutput(\"C:\\KESTRO\\OCR\\GOOD.TXT\")]", "[pauseeverypage(1)]", "[scan(0)]"});
    ASSERT_TRUE(finished(240000));
    EXPECT_EQ(result(), -11);
    EXPECT_FALSE(exists("C:\\KESTRO\\OCR\\GOOD.TXT"));
}

TEST_F(Ocr, CommandsFollowTheSettings) {
    ksdialog::ocr::OcrSettings s;
    s.img_file = "C:\\KESTRO\\RX\\00000012.KSX";
    s.out_file = "C:\\KESTRO\\OCR\\00000012.TXT";
    s.text_format = "ASCII";
    s.languages = "1";
    s.page_layout = 3;
    s.doc_type = 1;
    s.reject = ' ';
    s.from = 2;
    s.to = 4;
    // The order counts as well as the text: image and output come first and scan last. The range 2
    // to 4 is set above but yields no pagerange yet, because its control bit is not set.
    const std::vector<std::string> all = {"[imagefile(\"C:\\KESTRO\\RX\\00000012.KSX\")]",
                                          "[setoutput(\"C:\\KESTRO\\OCR\\00000012.TXT\")]",
                                          "[colselectmode(2)]",
                                          "[setformat(\"ASCII\")]",
                                          "[orientation(0)]",
                                          "[typequality(3)]",
                                          "[language(1)]",
                                          "[spelling(\",\")]",
                                          "[setflag(~)]",
                                          "[scan(0)]"};
    EXPECT_EQ(ksdialog::ocr::commands(s), all);
    // The three bits bring in pagerange, multiplezones and pauseeverypage, in that order.
    s.control = 0x2 | 0x8 | 0x10;
    std::vector<std::string> ranged = all;
    // Index 8 is the place of setflag, so the three commands are expected after spelling and
    // before setflag.
    ranged.insert(ranged.begin() + 8,
                  {"[pagerange(2,4)]", "[multiplezones(1)]", "[pauseeverypage(1)]"});
    EXPECT_EQ(ksdialog::ocr::commands(s), ranged);
    // Values that cannot go into a command.
    for (auto bad : {+[](ksdialog::ocr::OcrSettings& x) { x.img_file = "C:\\A\"].KSX"; },
                     +[](ksdialog::ocr::OcrSettings& x) { x.out_file = "C:\\..\\..\\X.TXT"; },
                     +[](ksdialog::ocr::OcrSettings& x) { x.user_dict = "C:\\U\x01.DIC"; },
                     +[](ksdialog::ocr::OcrSettings& x) { x.languages = "1)][scan(0"; }}) {
        // Each change is made to a fresh copy, so one bad value at a time is tested. The quote and
        // bracket would end the string early, the dots lead above the drive, \x01 is a control
        // character, and the language string would smuggle in a second command. One bad value
        // empties the whole list, not just its own command.
        ksdialog::ocr::OcrSettings b = s;
        bad(b);
        EXPECT_TRUE(ksdialog::ocr::commands(b).empty());
    }
}

TEST_F(Ocr, RefusedSettingsAndServerErrorsAreShown) {
    // An invalid page layout: the server refuses the third command and the link is closed.
    small_page("C:\\KESTRO\\RX\\00000012.KSX");
    // The layout is sent as a number one lower: 11 becomes colselectmode(10), which the server
    // answers with -102.
    option("PageLayout", "11");
    EXPECT_EQ(recognize("C:\\KESTRO\\RX\\00000012.KSX"), -102);
    EXPECT_EQ(boxes().back(),
              "OCR Error: (-102) One or more parameters for the command were invalid.");
    // Succeeds just when the failed recognition has closed its link; otherwise the result would be
    // -3.
    ASSERT_EQ(OCRINITIATELINK(), 0);
    OCRCLOSELINK();
    // An output directory off the drives: nothing is sent.
    option("PageLayout", "0");
    option("OutDir", "C:\\..\\..\\tmp");
    EXPECT_EQ(recognize("C:\\KESTRO\\RX\\00000012.KSX"), -12);
    EXPECT_EQ(boxes().back(),
              "OCR Error: (-12) The OCR server received an invalid request string.");
    // A range past the last page writes no file; the application is not started.
    small_page("C:\\KESTRO\\RX\\00000016.KSX");
    option("OutDir", "C:\\KESTRO\\OCR");
    // 3 is 1 for starting the application plus 2 for the page range.
    option("Control", "3");
    option("From", "2");
    option("To", "3");
    option("Application", "C:\\KESTRO\\NOTEPAD.EXE");
    // No command failed, so the result is 0 although nothing was written; the box is what tells
    // the user.
    EXPECT_EQ(recognize("C:\\KESTRO\\RX\\00000016.KSX"), 0);
    EXPECT_EQ(boxes().back(),
              "OCR Error: OCR can not generate output file C:\\KESTRO\\OCR\\00000016.TXT.");
}

TEST_F(Ocr, HostApplicationGetsTheTextFile) {
    small_page("C:\\KESTRO\\RX\\00000017.KSX");
    // The script writes its arguments to args.tmp and renames it when done, so args.txt is
    // complete from the moment it exists and the wait below cannot read half of it.
    write("C:\\KESTRO\\REC.SH",
          "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
          "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
    ASSERT_EQ(::chmod(host("C:\\KESTRO\\REC.SH").c_str(), 0755), 0);
    option("Control", "1");
    // The quoted words arrive as one argument without their quotes, and the path of the text file
    // is added as the last argument, in the host's form.
    option("Application", "C:\\KESTRO\\REC.SH \"two words\" -x");
    ASSERT_EQ(recognize("C:\\KESTRO\\RX\\00000017.KSX"), 0);
    EXPECT_TRUE(boxes().empty());
    // The application runs on its own after the recognition has returned, so its output has to be
    // waited for.
    ASSERT_TRUE(d().run_until([&] { return exists("C:\\KESTRO\\args.txt"); }, 20000));
    EXPECT_EQ(read("C:\\KESTRO\\args.txt"),
              "two words\n-x\n" + host("C:\\KESTRO\\OCR\\00000017.TXT") + "\n");
    // A command line with an unbalanced quote is not started.
    option("Application", "C:\\KESTRO\\REC.SH \"open");
    // The text was recognized and written before the launch was tried, so the result stays 0.
    ASSERT_EQ(recognize("C:\\KESTRO\\RX\\00000017.KSX"), 0);
    EXPECT_EQ(boxes().back(),
              "OCR Error: Unable to launch application: C:\\KESTRO\\REC.SH \"open.");
}

// Two programs recognize at once: the second waits for the first, each gets its own file.
TEST_F(Ocr, ProgramsTakeTurnsWithTheirOwnFiles) {
    small_page("C:\\KESTRO\\RX\\00000018.KSX");
    small_page("C:\\KESTRO\\RX\\00000019.KSX");
    // Starting from 1 makes a result that was not assigned differ from success.
    int16_t first = 1, second = 1;
    bool first_done = false, second_done = false;
    d().start_task("RECEIVE", [&] {
        // Both tasks enter their image in the same settings file, so one may do so before the
        // other has recognized; two output files show that neither took over the other's.
        OCRSETDATA("C:\\KESTRO\\RX\\00000018.KSX");
        first = OCRFAXFILE(0, 0);
        first_done = true;
    });
    d().start_task("VIEWER", [&] {
        OCRSETDATA("C:\\KESTRO\\RX\\00000019.KSX");
        second = OCRFAXFILE(0, 0);
        second_done = true;
    });
    ASSERT_TRUE(d().run_until([&] { return first_done && second_done; }, 240000));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_TRUE(exists("C:\\KESTRO\\OCR\\00000018.TXT"));
    EXPECT_TRUE(exists("C:\\KESTRO\\OCR\\00000019.TXT"));
    EXPECT_TRUE(boxes().empty());
}

// The rows [top, bottom) of each run of rows holding black pixels: the page's text lines.
std::vector<std::pair<int, int>> text_bands(const std::vector<BYTE>& rows) {
    std::vector<std::pair<int, int>> bands;
    int top = -1;
    // Runs one row past the page. That row counts as blank and closes a band that reaches the
    // bottom edge.
    for (int y = 0; y <= kHeight; ++y) {
        bool ink = false;
        // A set bit is white, so a byte other than 0xFF holds at least one black pixel.
        for (int x = 0; y < kHeight && x < kRowBytes && !ink; ++x)
            ink = rows[size_t(y) * kRowBytes + size_t(x)] != 0xFF;
        if (ink && top < 0) top = y;
        if (!ink && top >= 0) bands.push_back({top, y}), top = -1;
    }
    return bands;
}

// Normalized lines contain no empty ones, so line i of the text belongs to band i of the page.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(normalized(text));
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

TEST_F(Ocr, OnlyTheZonesTheUserMarksAreRecognized) {
    const Drawn page = draw_page(6);
    ASSERT_TRUE(write_ksx("C:\\KESTRO\\RX\\ZONES.KSX", page.rows, kWidth, kHeight, true));
    const auto bands = text_bands(page.rows);
    const auto lines = lines_of(page.text);
    // The frame below is placed by band number, which works just when no line was split in two and
    // no two lines ran together.
    ASSERT_EQ(bands.size(), lines.size());
    ASSERT_GE(bands.size(), 3u);
    // OCR Options with "Manually select recognize zones", then the recognition.
    start([] {
        // -1000 keeps a dialog that was not confirmed apart from the codes of the recognition.
        if (OCROPTIONSDIALOGBOX(0, "C:\\KESTRO\\RX\\ZONES.KSX", "ZONES.KSX", 0) != 1) return -1000;
        return int(OCRFAXFILE(0, 0));
    });
    HWND options = wait_for("OCR Options - ZONES.KSX");
    ASSERT_TRUE(options);
    kestro::uikit::click(d(), kestro::uikit::control(options, 8006));
    kestro::uikit::click(d(), kestro::uikit::control(options, IDOK));
    HWND zones = wait_for("Recognition Zones - Page 1");
    ASSERT_TRUE(zones);
    // A frame dragged around the first two lines, from above the first to between the second
    // and the third.
    HWND view = kestro::uikit::control(zones, 101);
    RECT rc{};
    GetClientRect(view, &rc);
    // The page is shown whole and undistorted, so the tighter direction sets the scale: a view of
    // 288 x 216 gives 1728/288 = 6 and 1728/216 = 8, and 8 page pixels fall on one view pixel.
    const double per_pixel =
        std::max(double(kWidth) / rc.right, double(kHeight) / rc.bottom); // page rows shown
    // Two view pixels above the first line but not outside the view: with 8 per pixel a line
    // starting at row 64 gives 64/8 - 2 = 6.
    POINT from{2, int16_t(std::max(0.0, bands[0].first / per_pixel - 2))};
    POINT to{int16_t(rc.right - 2), int16_t((bands[1].second + bands[2].first) / 2 / per_pixel)};
    // The points were worked out inside the view, while the mouse input is given in screen
    // coordinates.
    ClientToScreen(view, &from);
    ClientToScreen(view, &to);
    kestro::win::mouse_input(WM_LBUTTONDOWN, from, MK_LBUTTON);
    kestro::win::mouse_input(WM_MOUSEMOVE, to, MK_LBUTTON);
    kestro::win::mouse_input(WM_LBUTTONUP, to, 0);
    // The drag has to be processed before OK is clicked, or the window could close without the
    // zone.
    d().run_until_idle();
    kestro::uikit::click(d(), kestro::uikit::control(zones, IDOK));
    ASSERT_TRUE(finished(240000));
    EXPECT_EQ(result(), 0);
    const std::string text = read("C:\\KESTRO\\OCR\\ZONES.TXT");
    // A third line would be 52 surplus characters against 97 expected, a rate above 0.5, so this
    // limit also proves that the rest of the page was left out.
    EXPECT_LE(error_rate(lines[0] + "\n" + lines[1] + "\n", text), 0.05) << text;

    // Cancel in the zone window ends the recognition with nothing written.
    start_link({"[imagefile(\"C:\\KESTRO\\RX\\ZONES.KSX\")]",
                "[setoutput(\"C:\\KESTRO\\OCR\\ZONES2.TXT\")]", "[multiplezones(1)]", "[scan(0)]"});
    zones = wait_for("Recognition Zones - Page 1");
    ASSERT_TRUE(zones);
    kestro::uikit::click(d(), kestro::uikit::control(zones, IDCANCEL));
    ASSERT_TRUE(finished(240000));
    // The same code as Cancel in the box after a page.
    EXPECT_EQ(result(), -11);
    EXPECT_FALSE(exists("C:\\KESTRO\\OCR\\ZONES2.TXT"));
}

TEST_F(Ocr, SpellCheckFlagSwitchesTheEnginesDictionaries) {
    small_page("C:\\KESTRO\\RX\\SPELL.KSX");
    WriteProfileString("OMNIPAGE", "OP30", "C:\\KESTRO\\OCR"); // without its backslash
    struct Case {
        int flags; // first byte of OPSPELL.SET, -1: no file
        const char* dictionaries;
    } const cases[] = {{0x07, "0"}, {0x27, "1"}, {0x47, "0"}, {-1, "1"}};
    // Bit 0x20 decides: 0x27 has it, 0x07 and 0x47 do not. Without a file the dictionaries are on,
    // as the bit is also set in the 0x27 that Spellings shows by default. The values alternate, so
    // a setting left over from the previous recognition would fail the next case.
    for (const Case& c : cases) {
        if (c.flags >= 0)
            write("C:\\KESTRO\\OCR\\OPSPELL.SET", std::string(1, char(c.flags)));
        else
            std::remove(host("C:\\KESTRO\\OCR\\OPSPELL.SET").c_str());
        ASSERT_EQ(recognize("C:\\KESTRO\\RX\\SPELL.KSX"), 0) << c.flags;
        EXPECT_EQ(kestro::ocr::engine_parameter("load_system_dawg"), c.dictionaries) << c.flags;
        EXPECT_EQ(kestro::ocr::engine_parameter("load_freq_dawg"), c.dictionaries) << c.flags;
    }
}

} // namespace
} // namespace ksdialog_test
