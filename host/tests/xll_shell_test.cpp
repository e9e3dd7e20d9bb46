// kestro-xll run as a shell runs it: the add-in's menu, and a sheet that LibreOffice and
// poppler print onto the printer the add-in switches to.
#include "shell.h"

#include <kestro/testenv.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using shelltest::sh;
using shelltest::slurp;

struct XllShell : ::testing::Test {
    kestro::test::TempHome home;
    std::string xll = std::string(KESTRO_BIN_DIR) + "/kestro-xll";
    std::string env = "KESTRO_HOME='" + home.path() + "' KESTRO_BIN_DIR='" KESTRO_BIN_DIR "' ";
};

TEST_F(XllShell, MenuStaysOneMenuAndRemoveTakesItAway) {
    const std::string menu = "&Kestro\n"
                             "  &Send\tfKestroSend\tSend out current sheet as a fax\n"
                             "  &Remove\tfKestroRemove\tRemove the Kestro Pro XLL add-in Menu\n";
    EXPECT_EQ(sh(env + xll + " menu"), menu);
    EXPECT_EQ(sh(env + xll + " menu"), menu);
    int rc = -1;
    sh(env + xll + " remove", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(slurp(home.c() + "/WINDOWS/KSXLL.INI").find("Kestro"), std::string::npos);
    sh(env + xll + " bogus", &rc);
    EXPECT_EQ(rc, 2);
}

// A sheet of two pages made from CSV by LibreOffice goes to the device the add-in chose, and
// the user's printer is set back.
TEST_F(XllShell, SendPrintsTheSheetThroughTheSwitchedPrinter) {
    const std::string csv = home.path() + "/sheet.csv";
    {
        std::ofstream f(csv);
        f << "Item,Qty,Price\n";
        for (int i = 1; i < 90; ++i)
            f << "Row " << i << "," << i << "," << i * 1.5 << "\n";
    }
    int rc = -1;
    sh(env + xll + " menu");
    const std::string win_ini = home.c() + "/WINDOWS/WIN.INI";
    // Without a display nobody could answer the fax printer's Dial Fax: refused at once.
    std::string out =
        sh("env -u DISPLAY -u WAYLAND_DISPLAY " + env + xll + " send '" + csv + "'", &rc);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_NE(out.find("needs a display; nothing was sent"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(home.path() + "/print"));
    // Without the fax printer (removed from the default installation) nothing is printed and
    // nothing changes.
    std::ofstream(win_ini + ".new")
        << std::regex_replace(slurp(win_ini), std::regex("Kestro Pro Driver=[^\r\n]*\r?\n"), "");
    fs::rename(win_ini + ".new", win_ini);
    out = sh(env + xll + " send '" + csv + "'", &rc);
    EXPECT_EQ(rc, 1) << out;
    const std::string before = slurp(win_ini);
    ASSERT_NE(before.find("device=PDF Printer,PDF,PDF:"), std::string::npos) << before;
    // The fax printer's entry, served here by the PDF printer's driver.
    std::string with_fax = std::regex_replace(before, std::regex("\\[devices\\](\r?\n)"),
                                              "[devices]$1Kestro Pro Driver=PDF,PDF:$1");
    std::ofstream(win_ini) << with_fax;
    out = sh(env + xll + " send '" + csv + "'", &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("2 pages"), std::string::npos) << out;
    std::string pdf;
    for (const auto& e : fs::directory_iterator(home.path() + "/print"))
        if (e.path().extension() == ".pdf") pdf = e.path().string();
    ASSERT_FALSE(pdf.empty());
    EXPECT_NE(sh("pdfinfo '" + pdf + "'").find("Pages:           2"), std::string::npos);
    EXPECT_NE(slurp(win_ini).find("device=PDF Printer,PDF,PDF:"), std::string::npos);
}

// The PDF printer stands in for the fax printer: its pages are what the add-in printed.
struct XllSheets : XllShell {
    std::string win_ini = home.c() + "/WINDOWS/WIN.INI";
    void SetUp() override {
        sh(env + xll + " menu");
        std::ofstream(win_ini + ".new")
            << std::regex_replace(slurp(win_ini), std::regex("Kestro Pro Driver=[^\r\n]*(\r?\n)"),
                                  "Kestro Pro Driver=PDF,PDF:$1");
        fs::rename(win_ini + ".new", win_ini);
    }
    // Pages of each PDF printed since the last call.
    std::vector<int> printed() {
        std::vector<int> out;
        if (fs::exists(home.path() + "/print"))
            for (const auto& e : fs::directory_iterator(home.path() + "/print"))
                if (e.path().extension() == ".pdf") {
                    std::smatch m;
                    const std::string info = sh("pdfinfo '" + e.path().string() + "'");
                    out.push_back(std::regex_search(info, m, std::regex("Pages: +([0-9]+)"))
                                      ? std::stoi(m[1])
                                      : -1);
                    fs::remove(e.path());
                }
        return out;
    }
};

std::string cell_rows(int n, const std::string& text) {
    std::string rows;
    for (int i = 1; i <= n; ++i)
        rows += "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" + text +
                " " + std::to_string(i) + "</text:p></table:table-cell></table:table-row>\n";
    return rows;
}

// A workbook of two sheets (two pages and one page), saved by LibreOffice as .xlsx: --sheet
// prints that sheet only; an unknown name prints nothing and says which sheets there are.
TEST_F(XllSheets, SheetOptionPrintsOnlyThatSheet) {
    const std::string fods = home.path() + "/book.fods";
    std::ofstream(fods)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
           "<office:body><office:spreadsheet>\n<table:table table:name=\"Rows\">\n"
        << cell_rows(90, "Row")
        << "</table:table>\n<table:table table:name=\"Sales &amp; Costs\">\n"
        << cell_rows(3, "Total")
        << "</table:table>\n</office:spreadsheet></office:body></office:document>\n";
    const std::string profile = "-env:UserInstallation=file://" + home.path() + "/lo";
    sh("soffice --headless --norestore '" + profile + "' --convert-to xlsx --outdir '" +
       home.path() + "' '" + fods + "'");
    const std::string book = home.path() + "/book.xlsx";
    ASSERT_TRUE(fs::exists(book));

    struct Case {
        const char* sheet; // nullptr: the whole workbook
        int rc;
        std::vector<int> pages;
        const char* says;
    } cases[] = {
        {nullptr, 0, {3}, "3 pages sent"},
        {"Rows", 0, {2}, "2 pages sent"},
        {"Sales & Costs", 0, {1}, "1 page sent"},
        {"Costs", 1, {}, "book.xlsx has no sheet \"Costs\" (its sheets: Rows, Sales & Costs)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet ? c.sheet : "(all)");
        int rc = -1;
        const std::string out = sh(env + xll + " send '" + book + "'" +
                                       (c.sheet ? std::string(" --sheet '") + c.sheet + "'" : ""),
                                   &rc);
        EXPECT_EQ(rc, c.rc) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(printed(), c.pages);
        EXPECT_NE(slurp(win_ini).find("device=PDF Printer,PDF,PDF:"), std::string::npos);
    }
}

} // namespace
