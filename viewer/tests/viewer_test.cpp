// KSVIEWER as it runs in the desktop: documents opened from the command line, by number, by a
// drop and from the Open dialog; the page view's pixels at each scale; page steps, turns,
// scrolling; Save and Save As read back by libtiff and ImageMagick.
#include "install.h"
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "kestro/wininternal.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "pagewrite.h"
#include "scale.h"
#include "rotate.h"
#include "shellapi.h"
#include "controls.h"
#include "gdi.h"
#include "task.h"
#include "user.h"
#include "edited.h"
#include "tools.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kestro;
namespace vw = kestro::viewer;

std::string host(const std::string& dos) {
    std::string h;
    dos_to_host(dos, h, true);
    return h;
}

std::string q(const std::string& s) {
    return "'" + s + "'";
}

int run(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

// A page with something in every corner and a pattern that tells left from right.
vw::Mono page_pattern(unsigned w, unsigned h, unsigned seed) {
    vw::Mono m(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const bool border = x < 3 || y < 3 || x + 3 >= w || y + 3 >= h;
            const bool bar = (x / 37 + y / 53 + seed) % 5 == 0 && x < w / 2 + y % 100;
            m.set(x, y, !(border || bar));
        }
    return m;
}

void write_pbm(const std::string& path, const vw::Mono& m) {
    std::ofstream f(path, std::ios::binary);
    f << "P4\n" << m.width << " " << m.height << "\n";
    const unsigned len = (m.width + 7) / 8;
    for (unsigned y = 0; y < m.height; ++y)
        for (unsigned i = 0; i < len; ++i)
            f.put(char(~m.row(y)[i])); // PBM: 1 = black
}

std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

vw::Mono inverted(vw::Mono m) {
    for (unsigned y = 0; y < m.height; ++y)
        for (unsigned x = 0; x < m.width; ++x)
            m.set(x, y, !m.white(x, y));
    return m;
}

// A KSX file of the pages, written with the image library.
bool write_ksx(const std::string& dos, const std::vector<vw::Mono>& pages, bool fine = true) {
    FaxFileInfo fi{'0', 0, 0};
    FAXFILEHANDLE h = OPENFAXFILE(dos.c_str(), FAXOPEN_CREATE, &fi, FAXFILE_KSX);
    if (!h) return false;
    for (size_t p = 0; p < pages.size(); ++p) {
        FaxPageInfo pi{WORD(pages[p].width), WORD(pages[p].height), BYTE(fine ? KSXPAGE_FINE : 0),
                       0};
        if (OPENPAGEFAXFILE(h, SHORT(p + 1), 0, &pi, FAXFILE_KSX) < 0) return false;
        if (WRITEBMPFAXFILE(h, pages[p].bits.data(), WORD(pages[p].bits.size()), FAXFILE_KSX) < 0)
            return false;
        CLOSEPAGEFAXFILE(h, FAXFILE_KSX);
    }
    return CLOSEFAXFILE(h, FAXFILE_KSX) == 0;
}

// The pages of an image file as the image library reads them.
std::vector<vw::Mono> read_pages(const std::string& dos, int type) {
    std::vector<vw::Mono> out;
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENFAXFILE(dos.c_str(), 0, &fi, SHORT(type));
    if (!h) return out;
    for (int p = 1; p <= fi.page_count; ++p) {
        FaxPageInfo pi{};
        if (OPENPAGEFAXFILE(h, SHORT(p), 0, &pi, SHORT(type)) < 0) break;
        vw::Mono m(pi.width, pi.height);
        std::vector<uint8_t> band(100 * m.stride() + 2048);
        unsigned rows = 0;
        SHORT got;
        while (rows < m.height &&
               (got = READBMPFAXFILE(h, band.data(), WORD(100 * m.stride()), SHORT(type))) > 0) {
            const unsigned n = std::min(unsigned(got) / m.stride(), m.height - rows);
            std::memcpy(m.row(rows), band.data(), size_t(n) * m.stride());
            rows += n;
        }
        CLOSEPAGEFAXFILE(h, SHORT(type));
        out.push_back(std::move(m));
    }
    CLOSEFAXFILE(h, SHORT(type));
    return out;
}

// The stored bytes of each page.
std::vector<std::vector<uint8_t>> stored_pages(const std::string& dos, int type) {
    std::vector<std::vector<uint8_t>> out;
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENFAXFILE(dos.c_str(), 0, &fi, SHORT(type));
    if (!h) return out;
    for (int p = 1; p <= fi.page_count; ++p) {
        FaxPageInfo pi{};
        if (OPENPAGEFAXFILE(h, SHORT(p), 0, &pi, SHORT(type)) < 0) break;
        std::vector<uint8_t> bytes, buf(4096);
        LONG got;
        while ((got = READFAXFILE(h, buf.data(), LONG(buf.size()), SHORT(type))) > 0)
            bytes.insert(bytes.end(), buf.begin(), buf.begin() + got);
        CLOSEPAGEFAXFILE(h, SHORT(type));
        out.push_back(std::move(bytes));
    }
    CLOSEFAXFILE(h, SHORT(type));
    return out;
}

// Answers of the Open dialog, from the test.
struct OpenAnswer {
    int kind = 0;
    DWORD label = 0;
    std::string file;
} g_open;
int16_t fake_open_fax_label(OpenFaxRequest* r) {
    if (!g_open.kind) return 0;
    r->kind = WORD(g_open.kind);
    r->label = g_open.label;
    std::snprintf(r->file, 80, "%s", g_open.file.c_str());
    return 1;
}

struct Environment : ::testing::Environment {
    void SetUp() override {
        for (modules::Builtin b : modules::builtins()) {
            if (b.name != "KSDIALOG") continue;
            std::erase_if(b.exports,
                          [](const modules::Export& e) { return e.name == "GETOPENFAXLABEL"; });
            b.exports.push_back(
                {"GETOPENFAXLABEL", 0, reinterpret_cast<FARPROC>(&fake_open_fax_label)});
            modules::register_builtin(b);
        }
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

class Viewer : public ::testing::Test {
  protected:
    test::TempHome home;
    std::unique_ptr<testkit::Desktop> desk;
    HWND main = 0;
    vw::Mono fine = page_pattern(1728, 2200, 1), normal = page_pattern(1728, 1100, 2);
    vw::Mono narrow = page_pattern(1000, 700, 3);

    void SetUp() override {
        modules::set_program_dir(KESTRO_BIN_DIR);
        ASSERT_TRUE(host::prepare_installation());
        desk = std::make_unique<testkit::Desktop>();
        g_open = OpenAnswer{};
        uikit::clear_answers();
        dos::make_dir("C:\\IN");
        write_pbm(host("C:\\IN\\P1.PBM"), fine);
        write_pbm(host("C:\\IN\\P2.PBM"), normal);
        write_pbm(host("C:\\IN\\P3.PBM"), narrow);
        ASSERT_EQ(run("convert \\( " + q(host("C:\\IN\\P1.PBM")) +
                      " -units PixelsPerInch -set density 204x196 \\) \\( " +
                      q(host("C:\\IN\\P2.PBM")) +
                      " -units PixelsPerInch -set density 204x98 \\) -compress Fax " +
                      q(host("C:\\IN\\DOC.TIF"))),
                  0);
        ASSERT_EQ(run("convert " + q(host("C:\\IN\\P3.PBM")) +
                      " -type bilevel BMP3:" + q(host("C:\\IN\\WIDE.BMP"))),
                  0);
    }
    void TearDown() override {
        if (desk) desk->stop();
        desk.reset();
        EXPECT_EQ(FindWindow("View Fax", nullptr), 0);
    }
    void start(const std::string& args = "") {
        ASSERT_GE(desk->run_program("KSVIEWER.EXE" + (args.empty() ? "" : " " + args)), 32u);
        desk->run_until_idle();
        main = FindWindow("View Fax", nullptr);
        ASSERT_NE(main, 0);
    }
    void cmd(WPARAM id, LPARAM lp = 0) {
        PostMessage(main, WM_COMMAND, id, lp);
        desk->run_until_idle();
    }
    DWORD fax_doc(const std::vector<std::string>& files, const char* name = "Quarterly") {
        FaxDocRecord doc{};
        EXPECT_EQ(CREATEFAXDOC(&doc, nullptr, 0), 0);
        EXPECT_EQ(VALIDATEFAXDOC(&doc, 0), 0);
        for (const std::string& f : files)
            EXPECT_EQ(ADDFAXFILEEXT(doc.FaxLabel, FILETYPE(f.c_str()), f.c_str(), 1, -1, 0), 0);
        SETFAXNAME(doc.FaxLabel, name, 0);
        return doc.FaxLabel;
    }
    std::string caption() { return uikit::text(main); }
    std::string info_pane() { return uikit::text(vw::state().info); }
    std::vector<std::string> box_texts() {
        std::vector<std::string> out;
        for (const auto& b : boxes())
            out.push_back(b.text);
        return out;
    }
    std::string page_pane() { return uikit::text(vw::state().page_pane); }
    std::vector<win::Interaction> boxes() {
        std::vector<win::Interaction> out;
        for (const auto& i : desk->log())
            if (i.kind == "MessageBox") out.push_back(i);
        return out;
    }
    // The page view's pixels equal the display: black where the display is black.
    void expect_view_shows(const vw::Mono& display, int sx = 0, int sy = 0) {
        RECT rc{};
        GetClientRect(vw::state().view, &rc);
        POINT o{0, 0};
        ClientToScreen(vw::state().view, &o);
        const int w = std::min<int>(rc.right, int(display.width) - sx);
        const int h = std::min<int>(rc.bottom, int(display.height) - sy);
        ASSERT_GT(w, 0) << rc.right << "x" << rc.bottom;
        ASSERT_GT(h, 0);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool white = display.white(unsigned(x + sx), unsigned(y + sy));
                const COLORREF c = uikit::pixel(o.x + x, o.y + y);
                if ((c == RGB(255, 255, 255)) != white && ++wrong < 5)
                    ADD_FAILURE() << "pixel " << x + sx << "," << y + sy;
            }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(Viewer, OpensAFileAndShowsItAtEachScale) {
    start("C:\\IN\\DOC.TIF");
    EXPECT_EQ(caption(), "View Fax - C:\\IN\\DOC.TIF");
    EXPECT_EQ(page_pane(), "Page 1 of 2");
    EXPECT_EQ(uikit::text(vw::state().info), "200 x 200 dpi, 1728 x 2200 pixels");
    // The OCR gate: the command and its button are there exactly when OCR is.
    const bool ocr = OCRAVAILABLE() != 0;
    EXPECT_EQ(vw::state().ocr, ocr);
    EXPECT_EQ(GetMenuState(GetMenu(main), 5110, MF_BYCOMMAND) != UINT(-1), ocr);
    EXPECT_EQ(vw::state().control_buttons[16] != 0, ocr);
    EXPECT_EQ(vw::state().display.width, 648u); // 75 %, the default scale
    EXPECT_EQ(vw::state().display.height, 825u);
    struct Case {
        int command;
        unsigned w, h;
    };
    const Case cases[] = {{5054, 1728, 2200},
                          {5055, 864, 1100},
                          {5056, 648, 825},
                          {5057, 432, 550},
                          {5058, 216, 275}};
    for (const Case& c : cases) {
        cmd(WPARAM(c.command));
        EXPECT_EQ(vw::state().display.width, c.w) << c.command;
        EXPECT_EQ(vw::state().display.height, c.h) << c.command;
        expect_view_shows(vw::shrink(fine, c.w, c.h));
        const char* dir = std::getenv("KESTRO_SCREENSHOT_DIR");
        if (dir && c.command == 5057) {
            EXPECT_TRUE(uikit::screenshot(std::string(dir) + "/36-viewer-50.png"));
        }
    }
    // Fit Sides and Fit Page follow the window.
    RECT rc{};
    GetClientRect(vw::state().view, &rc);
    cmd(5060);
    EXPECT_EQ(vw::state().display.height, unsigned(rc.bottom));
    expect_view_shows(vw::shrink(fine, vw::state().display.width, vw::state().display.height));
    cmd(5059);
    GetClientRect(vw::state().view, &rc);
    EXPECT_EQ(vw::state().display.width, unsigned(rc.right)); // with room for the scroll bar
    expect_view_shows(vw::shrink(fine, vw::state().display.width, vw::state().display.height));
    // The normal page: its rows count twice.
    cmd(5056);
    cmd(5082);
    EXPECT_EQ(page_pane(), "Page 2 of 2");
    EXPECT_EQ(uikit::text(vw::state().info), "200 x 100 dpi, 1728 x 1100 pixels");
    cmd(5056);
    EXPECT_EQ(vw::state().display.height, 824u);
    expect_view_shows(vw::shrink(normal, 648, 824));
    EXPECT_TRUE(boxes().empty());
    // Closed, then 5011 with 0: the file named last opens again.
    cmd(5002);
    EXPECT_EQ(caption(), "View Fax");
    cmd(5011, 0);
    EXPECT_EQ(caption(), "View Fax - C:\\IN\\DOC.TIF");
    EXPECT_EQ(page_pane(), "Page 1 of 2");
}

TEST_F(Viewer, DocumentWithoutItsPageFileIsReleased) {
    start();
    const DWORD label = fax_doc({"C:\\IN\\WIDE.BMP"});
    char path[128] = "";
    int16_t in_file = 0, type = 0;
    ASSERT_EQ(GETFAXPAGEFILE(label, 1, &in_file, &type, path, 0), 0);
    ASSERT_EQ(dos::delete_file(path), 0);
    cmd(5011, LPARAM(label));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Current fax document or fax file does not contain any pages");
    EXPECT_FALSE(GETFAXSTATUS(label, 0) & FAXDOC_IN_USE);
    EXPECT_EQ(GETFAXACCESSCOUNT(label, 0), 0);
    EXPECT_EQ(caption(), "View Fax");
}

TEST_F(Viewer, DocumentOverTwoPageFilesWithCoverPages) {
    ASSERT_TRUE(dos::file_exists("C:\\IN\\DOC.TIF"));
    ASSERT_EQ(run("cp " + q(host("C:\\IN\\DOC.TIF")) + " " + q(host("C:\\IN\\COVER.TIF"))), 0);
    start();
    const DWORD label = fax_doc({"C:\\IN\\DOC.TIF", "C:\\IN\\WIDE.BMP"});
    // As another program of the suite would start it.
    std::string args = "-cC:\\IN\\COVER.TIF " + std::to_string(label);
    INVOKEMODULE(0, "View Fax", nullptr, "KSVIEWER.EXE", 1, args.data());
    desk->run_until_idle();
    EXPECT_EQ(caption(), "View Fax - Quarterly");
    EXPECT_EQ(page_pane(), "Page 1 of 5");
    EXPECT_TRUE(GETFAXSTATUS(label, 0) & FAXDOC_IN_USE);
    struct Step {
        const char* info;
        const vw::Mono* page;
    };
    const Step steps[] = {{"200 x 200 dpi, 1728 x 2200 pixels", &fine},
                          {"200 x 100 dpi, 1728 x 1100 pixels", &normal},
                          {"200 x 200 dpi, 1728 x 2200 pixels", &fine},
                          {"200 x 100 dpi, 1728 x 1100 pixels", &normal},
                          {nullptr, &narrow}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        if (i) cmd(5082);
        EXPECT_EQ(page_pane(), "Page " + std::to_string(i + 1) + " of 5");
        if (steps[i].info) {
            EXPECT_EQ(info_pane(), steps[i].info) << i;
        }
        const vw::Mono& d = vw::state().display;
        EXPECT_EQ(d.width, steps[i].page->width * 3 / 8) << i;
        expect_view_shows(vw::shrink(*steps[i].page, d.width, d.height));
    }
    EXPECT_NE(info_pane().find("1000 x 700 pixels"), std::string::npos) << info_pane();
    cmd(5082); // the last page: nothing
    EXPECT_EQ(page_pane(), "Page 5 of 5");
    cmd(5084);
    EXPECT_EQ(page_pane(), "Page 1 of 5");
    cmd(5002);
    EXPECT_EQ(caption(), "View Fax");
    EXPECT_FALSE(GETFAXSTATUS(label, 0) & FAXDOC_IN_USE);
    EXPECT_TRUE(dos::file_exists("C:\\IN\\COVER.TIF")); // a cover of our own is never deleted
    EXPECT_TRUE(boxes().empty()) << (boxes().empty() ? "" : boxes()[0].text);
}

TEST_F(Viewer, GeneratedCoverGoesAndInUseBitStaysWhenSetBefore) {
    start();
    char docs[80] = "";
    GETKSPROFILEITEM(docs, 442, sizeof docs);
    ASSERT_NE(docs[0], '\0');
    const std::string cover = std::string(docs) + "CVR00042.CVR";
    ASSERT_EQ(run("cp " + q(host("C:\\IN\\DOC.TIF")) + " " + q(host(cover))), 0);
    const DWORD label = fax_doc({"C:\\IN\\WIDE.BMP"});
    SETFAXSTATUS(label, FAXDOC_IN_USE, 1, 0); // a job holds it
    std::string args = "-c" + cover + " " + std::to_string(label);
    INVOKEMODULE(0, "View Fax", nullptr, "KSVIEWER.EXE", 1, args.data());
    desk->run_until_idle();
    EXPECT_EQ(page_pane(), "Page 1 of 3");
    cmd(5002);
    EXPECT_FALSE(dos::file_exists(cover));
    EXPECT_TRUE(GETFAXSTATUS(label, 0) & FAXDOC_IN_USE);
}

TEST_F(Viewer, OpenedByNumberNameDropAndDialog) {
    start();
    EXPECT_EQ(caption(), "View Fax");
    // A running viewer reached by name, as the other programs do.
    char args[80] = "C:\\IN\\WIDE.BMP";
    EXPECT_EQ(INVOKEMODULE(0, "View Fax", nullptr, "KSVIEWER.EXE", 1, args), main);
    std::strcpy(args, "overwritten");
    desk->run_until_idle();
    EXPECT_EQ(caption(), "View Fax - C:\\IN\\WIDE.BMP");
    // Files named together open in turn; the last stays shown.
    std::strcpy(args, "C:\\IN\\DOC.TIF,C:\\IN\\WIDE.BMP");
    INVOKEMODULE(0, "View Fax", nullptr, "KSVIEWER.EXE", 1, args);
    std::strcpy(args, "overwritten again");
    desk->run_until_idle();
    EXPECT_EQ(caption(), "View Fax - C:\\IN\\WIDE.BMP");
    EXPECT_EQ(page_pane(), "Page 1 of 1");
    // Dropped: the first file opens, the second is ignored.
    RECT r{};
    GetWindowRect(vw::state().view, &r);
    ASSERT_TRUE(shell::drop_files({int16_t(r.left + 20), int16_t(r.top + 20)},
                                  {"C:\\IN\\DOC.TIF", "C:\\IN\\WIDE.BMP"}));
    desk->run_until_idle();
    EXPECT_EQ(caption(), "View Fax - C:\\IN\\DOC.TIF");
    EXPECT_EQ(page_pane(), "Page 1 of 2");
    // The Open dialog with a fax document.
    const DWORD label = fax_doc({"C:\\IN\\WIDE.BMP"}, "Letter");
    g_open = {29, label, ""};
    cmd(5001);
    EXPECT_EQ(caption(), "View Fax - Letter");
    // By number: 5011.
    const DWORD other = fax_doc({"C:\\IN\\DOC.TIF"}, "Report");
    cmd(5011, LPARAM(other));
    EXPECT_EQ(caption(), "View Fax - Report");
    EXPECT_EQ(page_pane(), "Page 1 of 2");
    EXPECT_TRUE(boxes().empty());
    // Names refused: unknown format, too long, not on a drive; the document stays.
    std::string longname = "C:\\" + std::string(90, 'A') + ".TIF";
    cmd(5200, LPARAM("C:\\IN\\P1.PBM"));
    cmd(5200, LPARAM(longname.c_str()));
    cmd(5200, LPARAM("Q:\\NONE.TIF"));
    cmd(5011, LPARAM(999999));
    const auto texts = box_texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "This format of C:\\IN\\P1.PBM is not supported.");
    EXPECT_NE(texts[1].find("too long or not on a drive"), std::string::npos);
    EXPECT_NE(texts[2].find("too long or not on a drive"), std::string::npos);
    EXPECT_EQ(texts[3], "The fax document does not exist.");
    EXPECT_EQ(caption(), "View Fax - Report");
}

TEST_F(Viewer, ModifiedQuestionCancelKeepsTheDocument) {
    start("C:\\IN\\DOC.TIF");
    cmd(5073); // reverse video: modified
    EXPECT_TRUE(vw::state().modified);
    expect_view_shows(vw::shrink(inverted(fine), 648, 825));
    desk->answer({IDCANCEL});
    g_open = {FAXFILE_BMP, 0, "C:\\IN\\WIDE.BMP"};
    cmd(5001);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              "Fax has been modified.\nDo you wish to save the changes to C:\\IN\\DOC.TIF?");
    EXPECT_EQ(caption(), "View Fax - C:\\IN\\DOC.TIF");
    EXPECT_TRUE(vw::state().modified);
    // No: the new file opens and nothing is written.
    desk->answer({IDNO});
    cmd(5001);
    EXPECT_EQ(caption(), "View Fax - C:\\IN\\WIDE.BMP");
    const auto back = read_pages("C:\\IN\\DOC.TIF", FAXFILE_TIFF);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(back[0].same_pixels(fine));
}

TEST_F(Viewer, TurnsMirrorAndReverseForAllPages) {
    start("C:\\IN\\DOC.TIF");
    cmd(5028); // do to all pages
    cmd(5062); // rotate 90
    const vw::Mono d = vw::turn(vw::shrink(fine, 648, 825), vw::TurnQuarterLeft);
    EXPECT_EQ(vw::state().display.width, 825u);
    expect_view_shows(d);
    cmd(5074); // mirror
    cmd(5082);
    // The second page comes turned and mirrored as well.
    vw::Mono m(normal.width, normal.height);
    for (unsigned y = 0; y < m.height; ++y)
        vw::mirror_row(normal.row(y), m.row(y), m.width);
    expect_view_shows(vw::turn(vw::shrink(m, 648, 824), vw::TurnQuarterLeft));
    cmd(5064); // rotate 270: every page, all pages still on
    expect_view_shows(vw::turn(vw::shrink(m, 648, 824), vw::TurnQuarterRight));
    cmd(5081);
    // The first page, cached upright and mirrored when it was left, comes back mirrored and
    // turned the new way.
    vw::Mono mf(fine.width, fine.height);
    for (unsigned y = 0; y < mf.height; ++y)
        vw::mirror_row(fine.row(y), mf.row(y), mf.width);
    expect_view_shows(vw::turn(vw::shrink(mf, 648, 825), vw::TurnQuarterRight));
    EXPECT_TRUE(vw::state().doc.wanted[0] & vw::PV_CACHED);
}

TEST_F(Viewer, KeysScrollToTheLastRowAndColumn) {
    start("C:\\IN\\DOC.TIF");
    cmd(5054); // detail: larger than the window
    RECT rc{};
    GetClientRect(vw::state().view, &rc);
    uikit::press(*desk, VK_END);
    desk->run_until_idle();
    EXPECT_EQ(vw::state().scroll_y, 2200 - rc.bottom);
    for (int i = 0; i < 200 && vw::state().scroll_x < 1728 - rc.right; ++i) {
        uikit::press(*desk, VK_RIGHT);
        desk->run_until_idle();
    }
    EXPECT_EQ(vw::state().scroll_x, 1728 - rc.right);
    expect_view_shows(fine, vw::state().scroll_x, vw::state().scroll_y);
    // Line steps are the same both ways.
    const int y = vw::state().scroll_y;
    uikit::press(*desk, VK_UP);
    desk->run_until_idle();
    const int up = y - vw::state().scroll_y;
    uikit::press(*desk, VK_DOWN);
    desk->run_until_idle();
    EXPECT_EQ(vw::state().scroll_y, y);
    EXPECT_GT(up, 0);
    uikit::press(*desk, VK_PRIOR);
    desk->run_until_idle();
    const int page_up = y - vw::state().scroll_y;
    uikit::press(*desk, VK_NEXT);
    desk->run_until_idle();
    EXPECT_EQ(vw::state().scroll_y, y);
    EXPECT_EQ(page_up, rc.bottom - rc.bottom / 20);
    uikit::press(*desk, VK_HOME);
    desk->run_until_idle();
    EXPECT_EQ(vw::state().scroll_x, 0);
    EXPECT_EQ(vw::state().scroll_y, 0);
}

TEST_F(Viewer, GoToPageScaleButtonsBarsAndHelp) {
    start();
    const DWORD label = fax_doc({"C:\\IN\\DOC.TIF", "C:\\IN\\DOC.TIF"});
    cmd(5011, LPARAM(label));
    EXPECT_EQ(page_pane(), "Page 1 of 4");
    // The page pane opens Go to Page; OK only for a page that exists.
    bool ok_for_zero = true, ok_for_five = true;
    uikit::answer_dialog("Select Page", [&](HWND dlg) {
        uikit::set_text(dlg, IDC_PAGENUMBER, "0");
        ok_for_zero = IsWindowEnabled(GetDlgItem(dlg, IDC_PAGEOK));
        uikit::set_text(dlg, IDC_PAGENUMBER, "5");
        ok_for_five = IsWindowEnabled(GetDlgItem(dlg, IDC_PAGEOK));
        uikit::set_text(dlg, IDC_PAGENUMBER, "3");
        uikit::press_button(dlg, IDC_PAGEOK);
    });
    uikit::click(*desk, vw::state().page_pane);
    desk->run_until_idle();
    EXPECT_FALSE(ok_for_zero);
    EXPECT_FALSE(ok_for_five);
    EXPECT_EQ(page_pane(), "Page 3 of 4");
    // The 50 % button, then its state: pressed and greyed in the menu.
    uikit::click(*desk, vw::state().control_buttons[9]);
    EXPECT_EQ(vw::state().scale, vw::Scale50);
    EXPECT_EQ(vw::state().commands.control[9].state, vw::BS_DOWN);
    EXPECT_EQ(GetMenuState(GetMenu(main), 5057, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
    expect_view_shows(vw::shrink(fine, 432, 550));
    // Page buttons of the status bar.
    uikit::click(*desk, vw::state().page_buttons[1]);
    EXPECT_EQ(page_pane(), "Page 4 of 4");
    EXPECT_FALSE(IsWindowEnabled(vw::state().page_buttons[1]));
    // Bars hidden and shown: the page view takes the room.
    RECT before{};
    GetClientRect(vw::state().view, &before);
    cmd(5050);
    cmd(5052);
    RECT after{};
    GetClientRect(vw::state().view, &after);
    EXPECT_GT(after.bottom, before.bottom);
    EXPECT_FALSE(IsWindowVisible(vw::state().control));
    cmd(5050);
    cmd(5052);
    GetClientRect(vw::state().view, &after);
    EXPECT_EQ(after.bottom, before.bottom);
    // F1 help, and help mode: the command's context instead of the command.
    uikit::press(*desk, VK_F1);
    desk->run_until_idle();
    vw::state().help_mode = true;
    cmd(5107);
    vw::state().help_mode = true;
    cmd(5101);
    std::vector<LPARAM> contexts;
    for (const auto& i : desk->log())
        if (i.kind == "Help") contexts.push_back(i.data);
    EXPECT_EQ(contexts, (std::vector<LPARAM>{6172, 6844}));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Help not available for this menu item");
    EXPECT_FALSE(uikit::window("About"));
}

// Page n (from 0) of a DCX file as a PCX file beside it.
std::string split_dcx(const std::string& dcx, size_t n) {
    std::ifstream f(dcx, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto at = [&](size_t i) {
        return size_t(d[i]) | size_t(d[i + 1]) << 8 | size_t(d[i + 2]) << 16 |
               size_t(d[i + 3]) << 24;
    };
    const size_t from = at(4 + 4 * n), next = at(8 + 4 * n);
    const std::string out = dcx + "." + std::to_string(n) + ".pcx";
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(d.data() + from),
               std::streamsize((next ? next : d.size()) - from));
    return out;
}

// ImageMagick's count of differing pixels between a PCX page read by netpbm and a PBM file.
std::string pcx_pixels_differ(const std::string& pcx, const std::string& pbm) {
    const std::string tmp = pcx + ".pbm";
    const std::string why =
        output_of("pcxtoppm " + q(pcx) + " | ppmtopgm | pgmtopbm -threshold > " + q(tmp));
    if (!why.empty()) return why;
    return output_of("compare -metric AE " + q(tmp) + " " + q(pbm) + " null:");
}

// Answers the Save As dialog: the name typed, the format chosen, all pages or a range. With
// refused, the dialog is expected to stay after Save, and is cancelled then.
void answer_save_as(const std::string& name, int format, int first = 0, int last = 0,
                    bool* stayed = nullptr) {
    uikit::answer_dialog("Save As", [=](HWND dlg) {
        SendDlgItemMessage(dlg, IDC_SAVEFORMAT, CB_SETCURSEL, WPARAM(format), 0);
        SendMessage(dlg, WM_COMMAND, IDC_SAVEFORMAT,
                    MAKELPARAM(GetDlgItem(dlg, IDC_SAVEFORMAT), CBN_SELCHANGE));
        if (first) {
            SendMessage(dlg, WM_COMMAND, IDC_SAVEFROM, 0);
            uikit::set_text(dlg, IDC_SAVEFIRST, std::to_string(first));
            uikit::set_text(dlg, IDC_SAVELAST, std::to_string(last));
        }
        uikit::set_text(dlg, IDC_SAVENAME, name);
        SendMessage(dlg, WM_COMMAND, IDC_SAVE, 0);
        if (stayed) {
            // The dialog was not ended: Cancel ends it with 6003, not Save's 6002.
            *stayed = true;
            SendMessage(dlg, WM_COMMAND, IDC_SAVECANCEL, 0);
        }
    });
}

enum { F_KSX, F_DCX, F_TIF, F_PCX, F_BMP };

TEST_F(Viewer, SaveAsReadBackByLibtiffAndImageMagick) {
    start("C:\\IN\\DOC.TIF");
    cmd(5073); // the first page reversed
    answer_save_as("C:\\IN\\OUT.TIF", F_TIF);
    cmd(5005);
    const std::string tif = host("C:\\IN\\OUT.TIF");
    const std::string info = output_of("tiffinfo " + q(tif));
    EXPECT_NE(info.find("Image Width: 1728 Image Length: 2200"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 1728 Image Length: 1100"), std::string::npos) << info;
    // The unchanged page equals what ImageMagick wrote; the reversed one is the negative.
    const std::string orig = host("C:\\IN\\DOC.TIF");
    ASSERT_EQ(run("tiffsplit " + q(tif) + " " + q(host("C:\\IN\\O_")) + " && tiffsplit " + q(orig) +
                  " " + q(host("C:\\IN\\D_"))),
              0);
    EXPECT_EQ(run("tiffcmp " + q(host("C:\\IN\\O_aab.tif")) + " " + q(host("C:\\IN\\D_aab.tif"))),
              0);
    write_pbm(host("C:\\IN\\NEG.PBM"), inverted(fine));
    EXPECT_EQ(output_of("compare -metric AE " + q(tif + "[0]") + " " + q(host("C:\\IN\\NEG.PBM")) +
                        " null:"),
              "0");
    EXPECT_EQ(output_of("compare -metric AE " + q(tif + "[1]") + " " + q(host("C:\\IN\\P2.PBM")) +
                        " null:"),
              "0");
    // DCX: ImageMagick sees both pages with our pixels.
    answer_save_as("C:\\IN\\OUT", F_DCX); // no dot: the format's extension
    cmd(5005);
    const std::string dcx = host("C:\\IN\\OUT.DCX");
    const std::string id = output_of("identify " + q(dcx));
    EXPECT_NE(id.find("1728x2200"), std::string::npos) << id;
    EXPECT_NE(id.find("1728x1100"), std::string::npos) << id;
    // ImageMagick reads one-bit PCX pages with black and white swapped (netpbm's own PCX files
    // too): the pixels are read back by netpbm, as the image library's tests do.
    EXPECT_EQ(pcx_pixels_differ(split_dcx(dcx, 1), host("C:\\IN\\P2.PBM")), "0");
    EXPECT_TRUE(boxes().empty());
    // Two pages do not go into a PCX file; one does.
    bool stayed = false;
    answer_save_as("C:\\IN\\ONE.PCX", F_PCX, 0, 0, &stayed);
    cmd(5005);
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(dos::file_exists("C:\\IN\\ONE.PCX"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              "This is a single page file format.\nYou can't save multiple pages in this format.");
    answer_save_as("C:\\IN\\ONE.PCX", F_PCX, 2, 2);
    cmd(5005);
    EXPECT_EQ(pcx_pixels_differ(host("C:\\IN\\ONE.PCX"), host("C:\\IN\\P2.PBM")), "0");
    EXPECT_NE(output_of("identify " + q(host("C:\\IN\\ONE.PCX"))).find("1728x1100"),
              std::string::npos);
    // An existing file: the question first; Cancel writes nothing.
    const auto before = std::filesystem::file_size(dcx);
    desk->answer({IDCANCEL});
    answer_save_as("C:\\IN\\OUT.DCX", F_KSX);
    cmd(5005);
    EXPECT_EQ(boxes().back().text, "Overwrite existing file?");
    EXPECT_EQ(std::filesystem::file_size(dcx), before);
}

TEST_F(Viewer, LowMemoryPageFollowsTheScrollFromTheCache) {
    // Room for the normal page's bitmap, not for the fine one's.
    vw::page_bitmap_limit = 300000;
    struct Reset {
        ~Reset() { vw::page_bitmap_limit = SIZE_MAX; }
    } reset;
    start("C:\\IN\\DOC.TIF");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Not enough memory for full page.\nWill display client area & fill "
                               "on demand.\nView & Orientation functions will be disabled.");
    EXPECT_TRUE(vw::state().low_memory);
    EXPECT_EQ(vw::state().scale, vw::ScaleDetail);
    EXPECT_EQ(GetMenuState(GetMenu(main), 5057, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
    EXPECT_EQ(GetMenuState(GetMenu(main), 5062, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
    expect_view_shows(fine);
    RECT rc{};
    GetClientRect(vw::state().view, &rc);
    uikit::press(*desk, VK_END);
    desk->run_until_idle();
    EXPECT_EQ(vw::state().scroll_y, 2200 - rc.bottom);
    expect_view_shows(fine, 0, vw::state().scroll_y);
    uikit::press(*desk, VK_PRIOR);
    desk->run_until_idle();
    expect_view_shows(fine, 0, vw::state().scroll_y);
    // The normal page gets its bitmap; the fine one comes back from the cache.
    cmd(5082);
    EXPECT_FALSE(vw::state().low_memory);
    cmd(5056);
    expect_view_shows(vw::shrink(normal, 648, 824));
    cmd(5081);
    EXPECT_TRUE(vw::state().low_memory);
    expect_view_shows(fine);
}

TEST_F(Viewer, CursorsOfTheViewAndOfWaiting) {
    start("C:\\IN\\DOC.TIF");
    const HINSTANCE inst = vw::state().instance;
    std::vector<std::string> names{"DiskRead"};
    for (char c = 'A'; c <= 'L'; ++c)
        names.push_back(std::string("Wait") + c);
    for (char c = 'A'; c <= 'V'; ++c)
        names.push_back(std::string("Tool") + c);
    for (const std::string& n : names)
        EXPECT_NE(LoadCursor(inst, n.c_str()), HCURSOR(0)) << n;
    auto over_view = [&] {
        SendMessage(vw::state().view, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
        return GetCursor();
    };
    const HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    EXPECT_EQ(over_view(), arrow);
    cmd(5030);
    EXPECT_EQ(over_view(), LoadCursor(inst, "ToolA"));
    // Preparing and caching a page show the wait cursors and put the one before back.
    cmd(5073); // reversed: the page goes to the cache when left
    cmd(5057);
    cmd(5082);
    EXPECT_EQ(GetCursor(), LoadCursor(inst, "ToolA"));
    desk->answer({IDNO});
    cmd(5002);
    EXPECT_FALSE(vw::state().open);
    EXPECT_EQ(over_view(), arrow);
}

TEST_F(Viewer, F1InSaveAsOpensItsTopic) {
    start("C:\\IN\\DOC.TIF");
    uikit::answer_dialog("Save As", [](HWND dlg) {
        PostMessage(GetDlgItem(dlg, IDC_SAVENAME), WM_KEYDOWN, VK_F1, 0);
        PostMessage(dlg, WM_COMMAND, IDC_SAVECANCEL, 0);
    });
    cmd(5005);
    std::vector<LPARAM> contexts;
    for (const auto& i : desk->log())
        if (i.kind == "Help") contexts.push_back(i.data);
    EXPECT_EQ(contexts, (std::vector<LPARAM>{6184}));
    EXPECT_FALSE(uikit::window("Save As"));
}

TEST_F(Viewer, SaveAsWidensForFaxFormatsAndTurnsForPictures) {
    start("C:\\IN\\WIDE.BMP");
    answer_save_as("C:\\IN\\WIDE.KSX", F_KSX);
    cmd(5005);
    const auto ksx = read_pages("C:\\IN\\WIDE.KSX", FAXFILE_KSX);
    ASSERT_EQ(ksx.size(), 1u);
    ASSERT_EQ(ksx[0].width, 1728u);
    bool same = true, white = true;
    for (unsigned y = 0; y < narrow.height; ++y)
        for (unsigned x = 0; x < 1728; ++x) {
            if (x < 1000)
                same = same && ksx[0].white(x, y) == narrow.white(x, y);
            else
                white = white && ksx[0].white(x, y);
        }
    EXPECT_TRUE(same);
    EXPECT_TRUE(white);
    // A quarter turn: a BMP holds the turned pixels.
    cmd(5062);
    answer_save_as("C:\\IN\\TURNED.BMP", F_BMP);
    cmd(5005);
    const std::string bmp = host("C:\\IN\\TURNED.BMP");
    EXPECT_NE(output_of("identify " + q(bmp)).find("700x1000"), std::string::npos);
    write_pbm(host("C:\\IN\\TURNED.PBM"), vw::turn(narrow, vw::TurnQuarterLeft));
    EXPECT_EQ(
        output_of("compare -metric AE " + q(bmp) + " " + q(host("C:\\IN\\TURNED.PBM")) + " null:"),
        "0");
    EXPECT_TRUE(boxes().empty());
    // A fax format holds no quarter turn: the question first; Cancel writes nothing, OK writes
    // the page upright.
    desk->answer({IDCANCEL});
    answer_save_as("C:\\IN\\UPRIGHT.TIF", F_TIF);
    cmd(5005);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "This file format keeps no quarter turns.\nSave the pages upright?");
    EXPECT_FALSE(dos::file_exists("C:\\IN\\UPRIGHT.TIF"));
    desk->answer({IDOK});
    answer_save_as("C:\\IN\\UPRIGHT.TIF", F_TIF);
    cmd(5005);
    EXPECT_NE(output_of("tiffinfo " + q(host("C:\\IN\\UPRIGHT.TIF"))).find("Image Width: 1728"),
              std::string::npos);
}

TEST_F(Viewer, SaveInPlaceRewritesOnlyTheEditedPage) {
    std::vector<vw::Mono> pages;
    for (unsigned i = 0; i < 10; ++i)
        pages.push_back(page_pattern(1728, 120, i));
    ASSERT_TRUE(write_ksx("C:\\IN\\TEN.KSX", pages));
    const auto stored = stored_pages("C:\\IN\\TEN.KSX", FAXFILE_KSX);
    start("C:\\IN\\TEN.KSX");
    EXPECT_EQ(page_pane(), "Page 1 of 10");
    cmd(5087); // page 4
    cmd(5073);
    cmd(5003);
    EXPECT_FALSE(vw::state().modified);
    EXPECT_TRUE(boxes().empty());
    const auto back = read_pages("C:\\IN\\TEN.KSX", FAXFILE_KSX);
    const auto again = stored_pages("C:\\IN\\TEN.KSX", FAXFILE_KSX);
    ASSERT_EQ(back.size(), 10u);
    ASSERT_EQ(again.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_TRUE(back[i].same_pixels(i == 3 ? inverted(pages[i]) : pages[i])) << i;
        if (i != 3) {
            EXPECT_EQ(again[i], stored[i]) << "page " << i + 1 << " copied as stored";
        }
    }
    EXPECT_TRUE(dos::file_exists("C:\\IN\\TEN.tnv"));
    EXPECT_FALSE(dos::file_exists("C:\\IN\\inplace.tmp"));
    // The page shown is the saved one.
    expect_view_shows(vw::shrink(inverted(pages[3]), 648, 45));
}

TEST_F(Viewer, FailedSaveKeepsTheOriginalAndStaysModified) {
    dos::make_dir("C:\\RO");
    ASSERT_TRUE(write_ksx("C:\\RO\\DOC.KSX", {page_pattern(1728, 100, 1)}));
    const auto stored = stored_pages("C:\\RO\\DOC.KSX", FAXFILE_KSX);
    // The temporary file cannot be made there.
    dos::make_dir("C:\\RO\\INPLACE.TMP");
    start("C:\\RO\\DOC.KSX");
    cmd(5074);
    cmd(5003);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Error creating file.");
    EXPECT_TRUE(vw::state().modified);
    EXPECT_EQ(stored_pages("C:\\RO\\DOC.KSX", FAXFILE_KSX), stored);
    // Closing asks again; a failed save there refuses the close.
    desk->answer({IDYES});
    cmd(5002);
    EXPECT_EQ(caption(), "View Fax - C:\\RO\\DOC.KSX");
}

TEST_F(Viewer, AntiAliasedGreyLevels) {
    start("C:\\IN\\DOC.TIF");
    cmd(5057);
    cmd(5070); // anti-aliased 50 % of a fine page: 2 x 2 blocks
    auto greys = [&]() {
        std::set<int> seen;
        RECT rc{};
        GetClientRect(vw::state().view, &rc);
        POINT o{0, 0};
        ClientToScreen(vw::state().view, &o);
        const int w = std::min<int>(rc.right, int(vw::state().display.width));
        const int h = std::min<int>(rc.bottom, int(vw::state().display.height));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const COLORREF c = uikit::pixel(o.x + x, o.y + y);
                seen.insert(GetRValue(c));
            }
        return seen;
    };
    EXPECT_EQ(vw::state().display.width, 432u);
    EXPECT_EQ(greys(), (std::set<int>{0, 68, 136, 204, 255}));
    // The normal page at 100 %: pairs, three levels.
    cmd(5082);
    cmd(5055);
    EXPECT_EQ(vw::state().display.height, 1100u);
    EXPECT_EQ(greys(), (std::set<int>{0, 68, 255}));
    // Switched off, the page is black and white again.
    cmd(5070);
    EXPECT_EQ(greys(), (std::set<int>{0, 255}));
}

TEST_F(Viewer, SavingAPageFileOtherDocumentsShowAsksFirst) {
    ASSERT_TRUE(write_ksx("C:\\IN\\SHARED.KSX", {page_pattern(1728, 100, 4)}));
    start();
    const DWORD label = fax_doc({"C:\\IN\\SHARED.KSX"});
    FaxDocRecord copy{};
    ASSERT_EQ(DUPLICATEFAXDOC(label, &copy, 0, 0), 0);
    char path[128] = "";
    int16_t in_file = 0, type = 0;
    ASSERT_EQ(GETFAXPAGEFILE(label, 1, &in_file, &type, path, 0), 0);
    const auto stored = stored_pages(path, FAXFILE_KSX);
    cmd(5011, LPARAM(label));
    cmd(5073);
    desk->answer({IDNO});
    cmd(5003);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("Other fax documents use pages of"), std::string::npos);
    EXPECT_EQ(stored_pages(path, FAXFILE_KSX), stored); // No writes nothing
    EXPECT_TRUE(vw::state().modified);
    desk->answer({IDYES});
    cmd(5003);
    EXPECT_FALSE(vw::state().modified);
    EXPECT_NE(stored_pages(path, FAXFILE_KSX), stored);
}

TEST_F(Viewer, AnEditTheCacheCannotHoldIsKept) {
    start("C:\\IN\\DOC.TIF");
    const char* old = std::getenv("TMPDIR");
    const std::string kept = old ? old : "";
    ::setenv("TMPDIR", (home.path() + "/no-such-dir").c_str(), 1);
    cmd(5073);
    cmd(5082); // leaving the page needs the cache
    if (kept.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", kept.c_str(), 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Unable to open scratch file.");
    EXPECT_EQ(page_pane(), "Page 1 of 2");
    EXPECT_TRUE(vw::state().doc.wanted[0] & vw::PV_EDITED);
    expect_view_shows(vw::shrink(inverted(fine), 648, 825));
    // With a cache at hand the page goes and comes back reversed.
    cmd(5082);
    cmd(5081);
    expect_view_shows(vw::shrink(inverted(fine), 648, 825));
    EXPECT_TRUE(vw::state().modified);
}

TEST_F(Viewer, WindowSizeKeptAcrossStarts) {
    start();
    MoveWindow(main, 20, 30, 700, 500, TRUE);
    desk->run_until_idle();
    PostMessage(main, WM_CLOSE, 0, 0);
    desk->run_until_idle();
    char ini[145] = "";
    GETKSPROFILEITEM(ini, ProfileItemId(-1), 144);
    EXPECT_EQ(GetPrivateProfileInt("KsViewer", "Width", 0, ini), 700);
    EXPECT_EQ(GetPrivateProfileInt("KsViewer", "Height", 0, ini), 500);
    start();
    RECT r{};
    GetWindowRect(main, &r);
    EXPECT_EQ(r.right - r.left, 700);
    EXPECT_EQ(r.bottom - r.top, 500);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 30);
}

TEST_F(Viewer, EditBarAndToolBox) {
    start("C:\\IN\\DOC.TIF");
    vw::State& st = vw::state();
    ASSERT_NE(st.edit, 0); // shown by default
    EXPECT_GT(SendMessage(st.face_list, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(st.size_list, CB_GETCOUNT, 0, 0), 18);
    EXPECT_FALSE(IsWindowEnabled(st.face_list)); // only with the text tool
    // The edit bar's buttons: reverse video, then a quarter turn.
    uikit::click(*desk, st.edit_buttons[8]);
    EXPECT_TRUE(st.doc.wanted[0] & vw::PV_REVERSED);
    EXPECT_EQ(st.commands.edit[8].state, vw::BS_DOWN);
    uikit::click(*desk, st.edit_buttons[5]);
    EXPECT_EQ(st.doc.wanted[0] & vw::PV_ORIENTATION, 1);
    EXPECT_FALSE(IsWindowEnabled(st.edit_buttons[5])); // the orientation shown
    expect_view_shows(vw::turn(vw::shrink(inverted(fine), 648, 825), vw::TurnQuarterLeft));
    // Edit mode brings the tool box; its pointer button shows the active tool.
    cmd(5004);
    ASSERT_NE(st.tool_box, 0);
    EXPECT_TRUE(st.edit_mode);
    EXPECT_EQ(st.commands.tools[0], (vw::ButtonState{false, vw::BS_DOWN}));
    // Closing the tool box leaves edit mode; hiding the edit bar gives its room to the page.
    PostMessage(st.tool_box, WM_CLOSE, 0, 0);
    desk->run_until_idle();
    EXPECT_EQ(st.tool_box, 0);
    EXPECT_FALSE(st.edit_mode);
    RECT before{}, after{};
    GetClientRect(st.view, &before);
    cmd(5051);
    EXPECT_EQ(st.edit, 0);
    GetClientRect(st.view, &after);
    EXPECT_GT(after.bottom, before.bottom);
    char ini[145] = "";
    GETKSPROFILEITEM(ini, ProfileItemId(-1), 144);
    char v[20] = "";
    GetPrivateProfileString("KsViewer", "EditBarState", "", v, sizeof v, ini);
    EXPECT_STREQ(v, "FALSE");
    EXPECT_TRUE(boxes().empty());
}

// ---- The editing tools, driven through the mouse and keyboard input ----

// A page file read back by ImageMagick as PBM.
vw::Mono read_pbm_of(const std::string& image) {
    const std::string pbm = image + ".pbm";
    vw::Mono m;
    if (run("convert " + q(image) + " " + q(pbm)) != 0) return m;
    std::ifstream f(pbm, std::ios::binary);
    std::string magic;
    unsigned w = 0, h = 0;
    f >> magic >> w >> h;
    f.get();
    if (magic != "P4") return m;
    m = vw::Mono(w, h);
    const unsigned len = (w + 7) / 8;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned i = 0; i < len; ++i)
            m.row(y)[i] = uint8_t(~f.get());
    return m;
}

unsigned black_in(const vw::Mono& m, int l, int t, int r, int b) {
    unsigned n = 0;
    for (int y = std::max(t, 0); y < std::min(b, int(m.height)); ++y)
        for (int x = std::max(l, 0); x < std::min(r, int(m.width)); ++x)
            n += !m.white(unsigned(x), unsigned(y));
    return n;
}

class Tools : public Viewer {
  protected:
    vw::Mono page{1728, 2200};
    HWND view = 0;

    void SetUp() override {
        Viewer::SetUp();
        // A white fine page with one black square, and a white normal page.
        for (unsigned y = 1000; y < 1200; ++y)
            for (unsigned x = 1000; x < 1200; ++x)
                page.set(x, y, false);
        write_pbm(host("C:\\IN\\B1.PBM"), page);
        write_pbm(host("C:\\IN\\B2.PBM"), vw::Mono(1728, 1100));
        ASSERT_EQ(run("convert \\( " + q(host("C:\\IN\\B1.PBM")) +
                      " -units PixelsPerInch -set density 204x196 \\) \\( " +
                      q(host("C:\\IN\\B2.PBM")) +
                      " -units PixelsPerInch -set density 204x98 \\) -compress Fax " +
                      q(host("C:\\IN\\BLANK.TIF"))),
                  0);
        start("C:\\IN\\BLANK.TIF");
        view = vw::state().view;
    }
    // The screen point of a display point (the view scrolled as it is).
    POINT screen(int x, int y) {
        POINT p{int16_t(x - vw::state().scroll_x), int16_t(y - vw::state().scroll_y)};
        ClientToScreen(view, &p);
        return p;
    }
    // The view scrolled so that display point x, y is its top left (as far as it goes).
    void scroll_to(int x, int y) {
        SendMessage(view, WM_HSCROLL, SB_THUMBPOSITION, x);
        SendMessage(view, WM_VSCROLL, SB_THUMBPOSITION, y);
        desk->run_until_idle();
    }
    // A press at the first display point, moves over the others, the release at the last.
    void drag(std::initializer_list<POINT> points) {
        const POINT* p = points.begin();
        win::mouse_input(WM_MOUSEMOVE, screen(p->x, p->y), 0);
        win::mouse_input(WM_LBUTTONDOWN, screen(p->x, p->y), MK_LBUTTON);
        desk->run_until_idle();
        for (++p; p != points.end(); ++p) {
            win::mouse_input(WM_MOUSEMOVE, screen(p->x, p->y), MK_LBUTTON);
            desk->run_until_idle();
        }
        const POINT last = *(points.end() - 1);
        win::mouse_input(WM_LBUTTONUP, screen(last.x, last.y), 0);
        desk->run_until_idle();
    }
    void set_pen_width(int w) {
        SendMessage(vw::state().status, WM_HSCROLL, SB_THUMBPOSITION, w);
        EXPECT_EQ(vw::pen_width(), w);
    }
    void click(int x, int y) { drag({{int16_t(x), int16_t(y)}}); }
    // The first page as Save As writes it to a TIFF file, checked by libtiff on the way.
    vw::Mono saved_page(const char* name) {
        answer_save_as(std::string("C:\\IN\\") + name, F_TIF);
        cmd(5005);
        const std::string tif = host(std::string("C:\\IN\\") + name);
        const std::string info = output_of("tiffinfo " + q(tif));
        EXPECT_NE(info.find("Image Width: 1728 Image Length: 2200"), std::string::npos) << info;
        return read_pbm_of(tif + "[0]");
    }
    bool enabled_item(int id) {
        return !(GetMenuState(GetMenu(main), UINT(id), MF_BYCOMMAND) & MF_GRAYED);
    }
};

// Marks drawn with the mouse land at their mapped place and width on the page, upright,
// turned and in reverse video, at Detail and at 50 %, and Save As keeps them.
TEST_F(Tools, MarksLandOnThePageAtEachScaleAndTurn) {
    struct Case {
        const char* name;
        int scale, turn; // commands; 0: leave as it is
        bool reversed;
        int tool;
        POINT from, to; // client points of the page view
        RECT ink;       // page pixels that must all be ink
        RECT clear;     // page pixels next to them that must stay paper
    };
    // At 50 % one display pixel is 4 page pixels; width 2 on the display is 8 on the page.
    // clang-format off
    const Case cases[] = {
        {"line at Detail", 5054, 0, false, 5031, {100, 100}, {300, 100},
         {100, 100, 300, 101}, {100, 102, 300, 110}},
        {"pen at 50 %", 5057, 0, false, 5025, {50, 100}, {150, 100},
         {204, 398, 596, 402}, {204, 410, 596, 420}},
        {"pen at 50 % turned", 5057, 5062, false, 5025, {50, 100}, {150, 100},
         {1325, 204, 1330, 596}, {1310, 204, 1318, 596}},
        {"pen at 50 % reversed", 5057, 0, true, 5025, {50, 100}, {150, 100},
         {204, 398, 596, 402}, {204, 410, 596, 420}},
        {"rectangle at Detail", 5054, 0, false, 5032, {400, 300}, {200, 200},
         {200, 200, 400, 201}, {210, 210, 390, 290}},
        {"line at Detail reversed", 5054, 0, true, 5031, {100, 100}, {300, 100},
         {100, 100, 300, 101}, {100, 102, 300, 110}},
        {"solid filled rectangle reversed", 5054, 0, true, 5034, {400, 300}, {200, 200},
         {205, 205, 395, 295}, {410, 210, 450, 290}},
    };
    // clang-format on
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cmd(5002);
        cmd(5011, 0);
        ASSERT_EQ(page_pane(), "Page 1 of 2");
        cmd(WPARAM(c.scale));
        if (c.turn) cmd(WPARAM(c.turn));
        if (c.reversed) cmd(5073);
        cmd(WPARAM(c.tool));
        set_pen_width(c.tool == 5025 ? 2 : 1);
        if (c.tool == 5034) { // the solid pattern
            cmd(5036);
            SendMessage(FindWindow("Fill Pattern", nullptr), WM_COMMAND, 0, 0);
            cmd(5036);
            EXPECT_EQ(FindWindow("Fill Pattern", nullptr), 0);
        }
        drag({c.from, {int16_t((c.from.x + c.to.x) / 2), int16_t((c.from.y + c.to.y) / 2)}, c.to});
        EXPECT_TRUE(vw::state().modified);
        EXPECT_TRUE(enabled_item(5023)); // undo offered
        // The display shows the mark, also once it is made again from the page.
        // A display point on the mark: the middle of the line, the middle of the box's top.
        const int mx = (c.from.x + c.to.x) / 2;
        const int my = c.tool == 5032 ? int(std::min(c.from.y, c.to.y)) : (c.from.y + c.to.y) / 2;
        EXPECT_EQ(vw::state().display.white(unsigned(mx), unsigned(my)), c.reversed);
        cmd(5058);
        cmd(WPARAM(c.scale));
        EXPECT_EQ(vw::state().display.white(unsigned(mx), unsigned(my)), c.reversed);
        if (c.turn) desk->answer({IDOK}); // saved upright
        char name[16];
        std::snprintf(name, sizeof name, "M%d.TIF", n++);
        vw::Mono out = saved_page(name);
        ASSERT_EQ(out.width, 1728u);
        if (c.reversed) out = inverted(out);
        const RECT& i = c.ink;
        const RECT& k = c.clear;
        EXPECT_EQ(black_in(out, i.left, i.top, i.right, i.bottom),
                  unsigned((i.right - i.left) * (i.bottom - i.top)));
        EXPECT_EQ(black_in(out, k.left, k.top, k.right, k.bottom), 0u);
        // Nothing else changed: the black square is there, the rest of the page is white.
        EXPECT_EQ(black_in(out, 1000, 1000, 1200, 1200), 200u * 200u);
        vw::state().modified = false;
    }
    for (const std::string& t : box_texts())
        EXPECT_EQ(t, "This file format keeps no quarter turns.\nSave the pages upright?");
}

// Undo and redo in the window, step by step: the page bits after each step.
TEST_F(Tools, UndoAndRedoSequence) {
    cmd(5054);
    cmd(5031);
    auto line = [&](int y) { drag({{100, int16_t(y)}, {300, int16_t(y)}}); };
    auto has = [&](int y) { return black_in(vw::edited_page(), 150, y, 250, y + 1) == 100u; };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool l1, l2, l3, undo, redo;
    };
    const Step steps[] = {
        {"line 1", [&] { line(100); }, true, false, false, true, false},
        {"line 2", [&] { line(120); }, true, true, false, true, false},
        {"line 3", [&] { line(140); }, true, true, true, true, false},
        {"undo", [&] { cmd(5023); }, true, true, false, true, true},
        {"undo", [&] { cmd(5023); }, true, false, false, true, true},
        {"redo", [&] { cmd(5024); }, true, true, false, true, true},
        {"a new line empties redo", [&] { line(160); }, true, true, false, true, false},
        {"undo", [&] { cmd(5023); }, true, true, false, true, true},
        {"undo", [&] { cmd(5023); }, true, false, false, true, true},
        {"undo", [&] { cmd(5023); }, false, false, false, false, true},
        {"redo", [&] { cmd(5024); }, true, false, false, true, true},
    };
    for (const Step& st : steps) {
        st.act();
        EXPECT_EQ(has(100), st.l1) << st.what;
        EXPECT_EQ(has(120), st.l2) << st.what;
        EXPECT_EQ(has(140), st.l3) << st.what;
        EXPECT_EQ(enabled_item(5023), st.undo) << st.what;
        EXPECT_EQ(enabled_item(5024), st.redo) << st.what;
    }
    // The screen shows the page as it is now.
    expect_view_shows(vw::edited_page());
}

// A stroke dragged below the view scrolls it every 100 ms and goes on at the view's edge.
TEST_F(Tools, StrokeOutsideTheViewScrollsIt) {
    cmd(5054);
    cmd(5025);
    RECT rc{};
    GetClientRect(view, &rc);
    win::mouse_input(WM_MOUSEMOVE, screen(100, 100), 0);
    win::mouse_input(WM_LBUTTONDOWN, screen(100, 100), MK_LBUTTON);
    desk->run_until_idle();
    win::mouse_input(WM_MOUSEMOVE, screen(100, rc.bottom + 40), MK_LBUTTON);
    desk->advance(450);
    const int scrolled = vw::state().scroll_y;
    EXPECT_GE(scrolled, 3 * (rc.bottom / 20));
    win::mouse_input(WM_LBUTTONUP, screen(100, rc.bottom + 40), 0);
    desk->run_until_idle();
    // The line runs from the press down to the view's last row as it was then.
    EXPECT_EQ(black_in(vw::edited_page(), 100, 100, 101, rc.bottom - 2), unsigned(rc.bottom - 102));
    EXPECT_EQ(vw::state().scroll_y, scrolled);
}

// Select, cut, paste and drag; the eraser; a filled ellipse only adds black.
TEST_F(Tools, CutPasteDragEraseAndFill) {
    cmd(5054);
    auto& s = vw::state();
    scroll_to(900, 900);
    cmd(5027);
    drag({{990, 990}, {1050, 1050}, {1100, 1100}}); // the square's top left corner
    EXPECT_TRUE(enabled_item(5020));
    cmd(5021);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    EXPECT_EQ(black_in(s.page_bits, 990, 990, 1101, 1101), 0u);
    EXPECT_EQ(black_in(s.page_bits, 1101, 1000, 1200, 1200), 99u * 200);
    // Paste: the band comes at the top left of the view, is dragged and dropped.
    cmd(5022);
    drag({{905, 905}, {1000, 910}, {1235, 910}});
    EXPECT_EQ(black_in(s.page_bits, 1230, 905, 1341, 1016), 101u * 101);
    EXPECT_EQ(black_in(s.page_bits, 1230, 905, 1240, 1016), 0u); // the cut's white margin
    cmd(5023);                                                   // the paste goes again
    EXPECT_EQ(black_in(s.page_bits, 1230, 905, 1341, 1016), 0u);
    cmd(5024);
    EXPECT_EQ(black_in(s.page_bits, 1230, 905, 1341, 1016), 101u * 101);
    // Eraser across the rest of the square; the pen width stops at 10.
    cmd(5026);
    SendMessage(s.status, WM_HSCROLL, SB_PAGEDOWN, 0);
    SendMessage(s.status, WM_HSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(vw::pen_width(), 10);
    drag({{1150, 1120}, {1150, 1150}, {1150, 1180}});
    EXPECT_EQ(black_in(s.page_bits, 1146, 1125, 1154, 1175), 0u);
    EXPECT_GT(black_in(s.page_bits, 1130, 1125, 1140, 1175), 0u);
    // A filled ellipse with the half-grey pattern.
    cmd(5036);
    HWND palette = FindWindow("Fill Pattern", nullptr);
    ASSERT_NE(palette, 0);
    SendMessage(palette, WM_COMMAND, 1, 0);
    cmd(5035);
    drag({{1420, 1000}, {1460, 1100}, {1500, 1200}});
    for (int y = 1050; y < 1150; ++y)
        for (int x = 1445; x < 1475; ++x)
            ASSERT_EQ(s.page_bits.white(unsigned(x), unsigned(y)), (x + y) % 2 == 1)
                << x << "," << y;
    // A filled rectangle half over the square: what was black stays black.
    const vw::Mono before = s.page_bits;
    cmd(5034);
    drag({{1150, 1050}, {1200, 1070}, {1250, 1100}});
    unsigned grey = 0;
    for (int y = 1060; y < 1090; ++y)
        for (int x = 1160; x < 1240; ++x) {
            if (!before.white(unsigned(x), unsigned(y))) {
                ASSERT_FALSE(s.page_bits.white(unsigned(x), unsigned(y))) << x << "," << y;
            } else {
                grey += !s.page_bits.white(unsigned(x), unsigned(y));
            }
        }
    EXPECT_GT(grey, 0u);
    // Closing the tool box closes the palette too.
    cmd(5053);
    cmd(5053);
    EXPECT_EQ(FindWindow("Fill Pattern", nullptr), 0);
    EXPECT_TRUE(box_texts().empty());
}

// The clipboard: a 24-bit bitmap of another task pastes black and white; an empty one gives
// the message.
TEST_F(Tools, ClipboardFromOutsideAndEmpty) {
    cmd(5054);
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    CloseClipboard();
    cmd(5030);
    EXPECT_FALSE(enabled_item(5022));
    cmd(5022);
    ASSERT_EQ(box_texts().size(), 1u);
    EXPECT_EQ(box_texts()[0], "Insufficient Memory!");
    // 20 x 10: white left half, red and grey right half.
    HDC screen = GetDC(0);
    HBITMAP colour = CreateCompatibleBitmap(screen, 20, 10);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, colour);
    RECT left{0, 0, 10, 10}, right{10, 0, 15, 10}, grey{15, 0, 20, 10};
    FillRect(mem, &left, HBRUSH(GetStockObject(WHITE_BRUSH)));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(mem, &right, red);
    FillRect(mem, &grey, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    SelectObject(mem, old);
    DeleteObject(red);
    DeleteDC(mem);
    ReleaseDC(0, screen);
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    SetClipboardData(CF_BITMAP, HANDLE(colour));
    CloseClipboard();
    cmd(5030);
    EXPECT_TRUE(enabled_item(5022));
    cmd(5022);
    drag({{5, 5}, {100, 100}, {305, 205}});
    const vw::Mono& p = vw::state().page_bits;
    EXPECT_EQ(black_in(p, 300, 200, 310, 210), 0u);
    EXPECT_EQ(black_in(p, 310, 200, 320, 210), 100u);
    EXPECT_EQ(black_in(p, 320, 200, 330, 210), 0u);
    EXPECT_EQ(black_in(p, 0, 0, 1728, 2200), 100u + 200 * 200);
    // At 50 % the display shows the pasted bitmap at its scale: 20 x 10 page pixels are 5 x 3.
    cmd(5057);
    cmd(5022);
    drag({{1, 1}, {50, 50}, {99, 149}});
    EXPECT_EQ(black_in(p, 392, 592, 402, 602), 0u);
    EXPECT_EQ(black_in(p, 402, 592, 412, 602), 100u);
    const vw::Mono& d = vw::state().display;
    EXPECT_GT(black_in(d, 100, 148, 104, 151), 0u);
    EXPECT_TRUE(d.white(98, 149));
    EXPECT_EQ(box_texts().size(), 1u);
}

// Typing with the text tool: characters, Tab, Enter, wrap at the right edge and Backspace.
TEST_F(Tools, TextToolTypesOntoThePage) {
    cmd(5054);
    auto& s = vw::state();
    cmd(5040);
    EXPECT_EQ(s.tool, vw::Tool::Text);
    click(100, 300);
    uikit::type(*desk, "Hi");
    const vw::Mono& p = s.page_bits;
    EXPECT_GT(black_in(p, 100, 200, 200, 301), 0u);
    EXPECT_EQ(black_in(p, 0, 0, 99, 2200), 0u);
    EXPECT_TRUE(s.modified);
    // Backspace takes the i back.
    const vw::Mono with_h = p;
    uikit::type(*desk, "X\b");
    EXPECT_TRUE(p.same_pixels(with_h));
    // Enter goes to the line start one line lower; Tab at column 0 types one blank.
    uikit::type(*desk, "\r\tW");
    unsigned first = 0;
    for (int x = 0; x < 1728 && !first; ++x)
        if (black_in(p, x, 301, x + 1, 600)) first = unsigned(x);
    EXPECT_GT(first, 100u);
    EXPECT_LT(first, 220u);
    // A line that reaches the right edge goes on at the line start.
    scroll_to(1200, 700);
    click(1700, 900);
    uikit::type(*desk, "MMMM");
    EXPECT_GT(black_in(p, 1700, 850, 1728, 901), 0u);
    EXPECT_GT(black_in(p, 1690, 901, 1728, 1100), 0u);
    // Lines typed below the view scroll it down with them.
    scroll_to(0, 0);
    click(100, 300);
    const int before = s.scroll_y;
    uikit::type(*desk, "\r\r\r\r\r\rLow");
    EXPECT_GT(s.scroll_y, before);
    EXPECT_GT(black_in(p, 100, 300 + 5 * 20, 300, 300 + 8 * 30), 0u);
    // Bold from the menu keeps the tool and types bolder text.
    cmd(5042);
    EXPECT_EQ(s.tool, vw::Tool::Text);
    EXPECT_TRUE(s.commands.menu[5042].checked);
    // The font dialog: its face and size go to the edit bar's lists, its style to the menu.
    uikit::answer_dialog("Font", [](HWND dlg) {
        SetWindowText(uikit::control(dlg, 0x0470), "Courier New");
        SetWindowText(uikit::control(dlg, 0x0471), "Italic");
        SetWindowText(uikit::control(dlg, 0x0472), "14");
        uikit::press_button(dlg, IDOK);
    });
    cmd(5046);
    EXPECT_EQ(uikit::selected_text(s.face_list), "Courier New");
    EXPECT_EQ(uikit::selected_text(s.size_list), "14");
    EXPECT_TRUE(s.commands.menu[5043].checked);
    EXPECT_FALSE(s.commands.menu[5042].checked);
    EXPECT_EQ(s.tool, vw::Tool::Text);
    EXPECT_TRUE(box_texts().empty());
    const char* dir = std::getenv("KESTRO_SCREENSHOT_DIR");
    if (dir) {
        cmd(5053);
        EXPECT_TRUE(uikit::screenshot(std::string(dir) + "/37-edited.png"));
    }
}

// The magnifier shows the page 1:1 under its frame, also on a turned page.
TEST_F(Tools, MagnifierShowsThePageUnderItsFrame) {
    auto& s = vw::state();
    for (int turn : {5061, 5062}) {
        SCOPED_TRACE(turn);
        cmd(5057);
        cmd(WPARAM(turn));
        cmd(5072);
        HWND mag = FindWindow("Magnified Viewer", nullptr);
        ASSERT_NE(mag, 0);
        EXPECT_TRUE(s.commands.menu[5072].checked);
        // The frame goes to the square: drag it from the top left of the view.
        const int o = turn - 5061;
        // Display point of page (1000, 1000): upright (250, 250); turned (250, 1728/4 - 250).
        const int tx = 250, ty = o ? 432 - 250 - 20 : 250;
        drag({{5, 5}, {int16_t(tx / 2), int16_t(ty / 2)}, {int16_t(tx + 5), int16_t(ty + 5)}});
        desk->run_until_idle();
        EXPECT_TRUE(IsWindowVisible(mag)); // above the main window, which it belongs to
        RECT rc{};
        GetClientRect(mag, &rc);
        POINT origin{0, 0};
        ClientToScreen(mag, &origin);
        // What the page shows there in the display's orientation.
        const vw::Mono shown = o ? vw::turn(s.page_bits, vw::TurnQuarterLeft) : s.page_bits;
        const int px = tx * 4, py = ty * 4; // the frame's corner on the page as shown
        int wrong = 0;
        for (int y = 0; y < rc.bottom; y += 3)
            for (int x = 0; x < rc.right; x += 3) {
                if (px + x >= int(shown.width) || py + y >= int(shown.height)) continue;
                const bool white = shown.white(unsigned(px + x), unsigned(py + y));
                if ((uikit::pixel(origin.x + x, origin.y + y) == RGB(255, 255, 255)) != white)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        cmd(5072);
        EXPECT_EQ(FindWindow("Magnified Viewer", nullptr), 0);
    }
}

} // namespace
