// kestro-xll run as a shell runs it: the add-in's menu, and a sheet that LibreOffice and
// poppler print onto the printer the add-in switches to.
#include <kestro/testenv.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command, int* rc = nullptr) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return "";
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    const int status = pclose(p);
    if (rc) *rc = WEXITSTATUS(status);
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct XllShell : ::testing::Test {
    kestro::test::TempHome home;
    std::string xll = std::string(KESTRO_BIN_DIR) + "/kestro-xll";
    std::string env = "KESTRO_HOME='" + home.path() + "' KESTRO_BIN_DIR='" KESTRO_BIN_DIR "' ";
};

TEST_F(XllShell, MenuStaysOneMenuAndRemoveTakesItAway) {
    const std::string menu = "&Kestro\n"
                             "  &Send\tfKestroSend\tSend out current sheet as a fax\n"
                             "  &Remove\tfKestroRemove\tRemove the Kestro Pro XLL add-in Menu\n";
    EXPECT_EQ(run(env + xll + " menu"), menu);
    EXPECT_EQ(run(env + xll + " menu"), menu);
    int rc = -1;
    run(env + xll + " remove", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(slurp(home.c() + "/WINDOWS/KSXLL.INI").find("Kestro"), std::string::npos);
    run(env + xll + " bogus", &rc);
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
    // Without the fax printer (removed from the default installation) nothing is printed and
    // nothing changes.
    run(env + xll + " menu");
    const std::string win_ini = home.c() + "/WINDOWS/WIN.INI";
    std::ofstream(win_ini + ".new")
        << std::regex_replace(slurp(win_ini), std::regex("Kestro Pro Driver=[^\r\n]*\r?\n"), "");
    fs::rename(win_ini + ".new", win_ini);
    std::string out = run(env + xll + " send '" + csv + "'", &rc);
    EXPECT_EQ(rc, 1) << out;
    const std::string before = slurp(win_ini);
    ASSERT_NE(before.find("device=PDF Printer,PDF,PDF:"), std::string::npos) << before;
    // The fax printer's entry, served here by the PDF printer's driver.
    std::string with_fax = std::regex_replace(before, std::regex("\\[devices\\](\r?\n)"),
                                              "[devices]$1Kestro Pro Driver=PDF,PDF:$1");
    std::ofstream(win_ini) << with_fax;
    out = run(env + xll + " send '" + csv + "'", &rc);
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("2 pages"), std::string::npos) << out;
    std::string pdf;
    for (const auto& e : fs::directory_iterator(home.path() + "/print"))
        if (e.path().extension() == ".pdf") pdf = e.path().string();
    ASSERT_FALSE(pdf.empty());
    EXPECT_NE(run("pdfinfo '" + pdf + "'").find("Pages:           2"), std::string::npos);
    EXPECT_NE(slurp(win_ini).find("device=PDF Printer,PDF,PDF:"), std::string::npos);
}

} // namespace
