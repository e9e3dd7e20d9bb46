// KSVIEWER as it runs in the desktop: documents opened from the command line, by number, by a
// drop and from the Open dialog; the page view's pixels at each scale; page steps, turns,
// scrolling; Save and Save As read back by libtiff and ImageMagick.
#include "install.h"
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "scale.h"
#include "rotate.h"
#include "shellapi.h"
#include "task.h"
#include "user.h"
#include "viewer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
        g_open = OpenAnswer{};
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
    }
    void start(const std::string& args = "") {
        desk = std::make_unique<testkit::Desktop>();
        ASSERT_GE(desk->run_program("KSVIEWER.EXE" + (args.empty() ? "" : " " + args)), 32u);
        desk->run_until_idle();
        main = FindWindow("View Fax", nullptr);
        ASSERT_NE(main, 0);
    }
    void cmd(WPARAM id, LPARAM lp = 0) {
        PostMessage(main, WM_COMMAND, id, lp);
        desk->run_until_idle();
    }
    std::string caption() { return uikit::text(main); }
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
    }
    // The normal page: its rows count twice.
    cmd(5082);
    EXPECT_EQ(page_pane(), "Page 2 of 2");
    EXPECT_EQ(uikit::text(vw::state().info), "200 x 100 dpi, 1728 x 1100 pixels");
    cmd(5056);
    EXPECT_EQ(vw::state().display.height, 824u);
    expect_view_shows(vw::shrink(normal, 648, 824));
    EXPECT_TRUE(boxes().empty());
}

} // namespace
