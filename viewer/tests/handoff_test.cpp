// KSVIEWER handing its pages on: Print to the print manager's PDF printer, Send through Dial Fax
// and the transmit program over the virtual line, Recognize through the OCR link.
#include "fax_pages.h"
#include "install.h"
#include "commdlg.h"
#include "kernel.h"
#include "kestro/printer.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "kestro/vline.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "ksjobs.h"
#include "printmgr.h"
#include "user.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kestro;
namespace vw = kestro::viewer;
namespace pm = kestro::printmgr;

std::string host(const std::string& dos) {
    std::string h;
    dos_to_host(dos, h, true);
    return h;
}

std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        while (size_t n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A page with a thin frame: 1 = white, as the viewer holds it.
vw::Mono framed(unsigned w, unsigned h) {
    vw::Mono m(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (x < 4 || y < 4 || x + 4 >= w || y + 4 >= h) m.set(x, y, false);
    return m;
}

void fill(vw::Mono& m, unsigned x0, unsigned y0, unsigned x1, unsigned y1, bool white) {
    for (unsigned y = y0; y < y1; ++y)
        for (unsigned x = x0; x < x1; ++x)
            m.set(x, y, white);
}

// A fine page with a frame and a black block at (1000, 1200)-(1400, 1600).
vw::Mono stored_page() {
    vw::Mono m = framed(1728, 2200);
    fill(m, 1000, 1200, 1400, 1600, false);
    return m;
}

bool write_ksx(const std::string& dos, const std::vector<vw::Mono>& pages, bool fine = true) {
    FaxFileInfo fi{'0', 0, 0};
    FAXFILEHANDLE h = OPENFAXFILE(dos.c_str(), FAXOPEN_CREATE, &fi, FAXFILE_KSX);
    if (!h) return false;
    for (size_t p = 0; p < pages.size(); ++p) {
        FaxPageInfo pi{WORD(pages[p].width), WORD(pages[p].height), BYTE(fine ? KSXPAGE_FINE : 0),
                       0};
        if (OPENPAGEFAXFILE(h, SHORT(p + 1), 0, &pi, FAXFILE_KSX) < 0) return false;
        const vw::Mono& m = pages[p];
        for (unsigned y = 0; y < m.height; y += 100) {
            const unsigned n = std::min(100u, m.height - y);
            if (WRITEBMPFAXFILE(h, m.row(y), WORD(n * m.stride()), FAXFILE_KSX) < 0) return false;
        }
        CLOSEPAGEFAXFILE(h, FAXFILE_KSX);
    }
    return CLOSEFAXFILE(h, FAXFILE_KSX) == 0;
}

int16_t CALLBACK count_doc(void*, int16_t deleted, LPARAM data, LONG) {
    if (!deleted) ++*reinterpret_cast<int*>(data);
    return 0;
}

class Handoff : public ::testing::Test {
  protected:
    test::TempHome home;
    std::unique_ptr<vline::Line> line;
    std::unique_ptr<testkit::Desktop> desk;
    HWND main = 0;
    std::string docs;

    void SetUp() override {
        modules::set_program_dir(KESTRO_BIN_DIR);
        ASSERT_TRUE(host::prepare_installation());
        desk = std::make_unique<testkit::Desktop>();
        uikit::clear_answers();
        dos::make_dir("C:\\IN");
    }
    void TearDown() override {
        uikit::clear_answers();
        if (desk) desk->stop();
        desk.reset();
        line.reset();
    }
    void start(const std::string& args = "") {
        ASSERT_GE(desk->run_program("KSVIEWER.EXE" + (args.empty() ? "" : " " + args)), 32u);
        desk->run_until_idle();
        main = FindWindow("View Fax", nullptr);
        ASSERT_NE(main, 0);
        char d[80] = "";
        GETKSPROFILEITEM(d, 442, sizeof d);
        docs = d;
    }
    void cmd(WPARAM id, LPARAM lp = 0) {
        PostMessage(main, WM_COMMAND, id, lp);
        desk->run_until_idle();
    }
    // The shown page marked by a black block, as an edit leaves it.
    void edit_page(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
        vw::State& s = vw::state();
        fill(s.page_bits, x0, y0, x1, y1, false);
        s.doc.wanted[s.page - 1] |= vw::PV_EDITED;
        s.modified = true;
    }
    DWORD fax_doc(const std::string& file) {
        FaxDocRecord doc{};
        EXPECT_EQ(CREATEFAXDOC(&doc, nullptr, 0), 0);
        EXPECT_EQ(VALIDATEFAXDOC(&doc, 0), 0);
        EXPECT_EQ(ADDFAXFILEEXT(doc.FaxLabel, FAXFILE_KSX, file.c_str(), 1, -1, 0), 0);
        return doc.FaxLabel;
    }
    int documents() {
        int n = 0;
        ENUMFAXDOCS(count_doc, LPARAM(&n), 0);
        return n;
    }
    // Page files the viewer left in the document directory.
    std::vector<std::string> page_files() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(host(docs))) {
            std::string ext = e.path().extension().string();
            for (char& c : ext)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            if (ext == ".KSX" || ext == ".DCX" || ext == ".TMP" || ext == ".TNV")
                out.push_back(e.path().filename().string());
        }
        return out;
    }
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& i : desk->log())
            if (i.kind == "MessageBox") out.push_back(i.text);
        return out;
    }
    void pdf_printer() {
        PrinterProfile p{};
        GETPRINTERPROFILE(&p);
        std::snprintf(p.PrinterDriver, sizeof p.PrinterDriver, "PDF");
        std::snprintf(p.PrinterDevice, sizeof p.PrinterDevice, "PDF Printer");
        std::snprintf(p.PrinterOutput, sizeof p.PrinterOutput, "PDF:");
        SETPRINTERPROFILE(&p);
        char ini[145] = "";
        GETKSPROFILEITEM(ini, PROFILE_PATH_ITEM, 144);
        WritePrivateProfileString("Printer", "PrinterDriver", "PDF", ini);
        WritePrivateProfileString("Printer", "PrinterDevice", "PDF Printer", ini);
        WritePrivateProfileString("Printer", "PrinterOutput", "PDF:", ini);
    }
    std::vector<fs::path> pdfs() {
        std::vector<fs::path> out;
        if (fs::exists(gdi::print_directory()))
            for (auto& e : fs::directory_iterator(gdi::print_directory()))
                if (e.path().extension() == ".pdf") out.push_back(e.path());
        return out;
    }
    bool printed(size_t n) {
        return desk->run_until(
            [&] {
                // The print manager started for the job ends with it.
                return pdfs().size() >= n &&
                       (!FindWindow("KSPrintManager", nullptr) ||
                        (pm::state().rows.empty() && pm::state().pm_state == pm::PM_IDLE));
            },
            60000);
    }
    // The PDF's first page at 200 dpi as rows of 1 = black, for the fax page's place.
    struct Pbm {
        int w = 0, h = 0;
        std::string rows;
        bool black(int x, int y) const {
            const size_t stride = size_t(w + 7) / 8;
            return (static_cast<unsigned char>(rows[size_t(y) * stride + size_t(x) / 8]) >>
                    (7 - x % 8)) &
                   1;
        }
    };
    Pbm pdf_page(const fs::path& pdf, int page) {
        const std::string prefix = home.path() + "/page";
        output_of("pdftoppm -r 200 -mono -f " + std::to_string(page) + " -l " +
                  std::to_string(page) + " '" + pdf.string() + "' '" + prefix + "'");
        Pbm p;
        for (auto& e : fs::directory_iterator(home.path()))
            if (e.path().filename().string().rfind("page-", 0) == 0) {
                std::ifstream f(e.path(), std::ios::binary);
                std::string magic;
                f >> magic >> p.w >> p.h;
                f.get();
                p.rows.assign(std::istreambuf_iterator<char>(f), {});
                fs::remove(e.path());
            }
        return p;
    }
    // Share of black pixels in a box of a fine fax page as printed on letter paper at 200 dpi:
    // the printable area starts a quarter inch in and is 1600 by 2100 pixels, which the page
    // is fitted to. The box's edges are left out.
    static double blackness(const Pbm& p, int fx0, int fy0, int fx1, int fy1) {
        const int x0 = 50 + fx0 * 1600 / 1728 + 10, x1 = 50 + fx1 * 1600 / 1728 - 10;
        const int y0 = 50 + fy0 * 2100 / 2200 + 10, y1 = 50 + fy1 * 2100 / 2200 - 10;
        long n = 0, b = 0;
        for (int y = y0; y < y1 && y < p.h; ++y)
            for (int x = x0; x < x1 && x < p.w; ++x, ++n)
                b += p.black(x, y);
        return n ? double(b) / double(n) : 0;
    }
};

TEST_F(Handoff, PrintOfAnEditedPageGoesToThePdfAndLeavesNoDocument) {
    if (!have("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
    pdf_printer();
    ASSERT_TRUE(write_ksx("C:\\IN\\A.KSX", {stored_page(), framed(1728, 2200)}));
    const std::string before = output_of("md5sum '" + host("C:\\IN\\A.KSX") + "'");
    start("C:\\IN\\A.KSX");
    const auto files = page_files();
    edit_page(400, 600, 800, 1000);
    bool asked = false;
    uikit::answer_dialog("Print", [&](HWND dlg) {
        asked = true;
        uikit::press_button(dlg, IDOK);
    });
    cmd(5007);
    EXPECT_TRUE(asked);
    ASSERT_TRUE(printed(1)) << (boxes().empty() ? "" : boxes()[0]);
    ASSERT_EQ(pdfs().size(), 1u);
    const Pbm page = pdf_page(pdfs()[0], 1);
    ASSERT_EQ(page.w, 1700);
    EXPECT_GT(blackness(page, 400, 600, 800, 1000), 0.95) << "the edit";
    EXPECT_GT(blackness(page, 1000, 1200, 1400, 1600), 0.95) << "the stored page";
    EXPECT_LT(blackness(page, 1000, 600, 1400, 1000), 0.02);
    EXPECT_EQ(documents(), 0) << "the hidden document went with the print";
    EXPECT_EQ(page_files(), files);
    EXPECT_EQ(output_of("md5sum '" + host("C:\\IN\\A.KSX") + "'"), before);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

// Cancel in the printer dialog prints nothing and leaves no document; an unedited document is
// handed over as itself.
TEST_F(Handoff, PrintCancelledOrOfTheDocumentItself) {
    if (!have("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
    pdf_printer();
    ASSERT_TRUE(write_ksx("C:\\IN\\A.KSX", {stored_page()}));
    start();
    const DWORD label = fax_doc("C:\\IN\\A.KSX");
    cmd(5011, LPARAM(label));
    const auto files = page_files();
    edit_page(100, 100, 300, 300);
    uikit::answer_dialog("Print", [](HWND dlg) { uikit::press_button(dlg, IDCANCEL); });
    cmd(5007);
    EXPECT_EQ(documents(), 1) << "only the open one";
    EXPECT_EQ(page_files(), files);
    EXPECT_EQ(FindWindow("KSPrintManager", nullptr), 0);

    vw::state().doc.wanted[0] &= uint16_t(~(vw::PV_EDITED | vw::PV_CACHED));
    uikit::answer_dialog("Print", [](HWND dlg) { uikit::press_button(dlg, IDOK); });
    cmd(5007);
    ASSERT_TRUE(printed(1));
    EXPECT_EQ(documents(), 1);
    const Pbm page = pdf_page(pdfs()[0], 1);
    EXPECT_LT(blackness(page, 100, 100, 300, 300), 0.02) << "the document as stored";
    EXPECT_GT(blackness(page, 1000, 1200, 1400, 1600), 0.95);
}

} // namespace
