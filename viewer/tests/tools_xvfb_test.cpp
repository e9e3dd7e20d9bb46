// KSVIEWER on the SDL desktop under Xvfb, edited as a person would with the X server's own
// mouse and keyboard (xdotool): tools from the tool box, a pen stroke, a rectangle and typed
// text, then Save, and the saved file read back by ImageMagick.
#include "display.h"
#include "install.h"
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "task.h"
#include "tools.h"
#include "viewer.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace kestro;
namespace vw = kestro::viewer;

std::string host(const std::string& dos) {
    std::string h;
    dos_to_host(dos, h, true);
    return h;
}

// Black pixels of a region of an image, counted by ImageMagick.
long black_pixels(const std::string& image, int x, int y, int w, int h) {
    const std::string out =
        xvfb_helpers::run("convert '" + image + "' -crop " + std::to_string(w) + "x" +
                          std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                          " -negate -format '%[fx:round(mean*w*h)]' info: 2>/dev/null");
    return out.empty() ? -1 : std::atol(out.c_str());
}

TEST(ToolsUnderXvfb, EditedWithTheXServersMouseAndKeysThenSaved) {
    xvfb_helpers::Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not available";
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    xvfb_helpers::pin_x_libraries();
    test::TempHome home;
    modules::set_program_dir(KESTRO_BIN_DIR);
    ASSERT_TRUE(host::prepare_installation());
    win::set_person_at_desktop(false);
    ASSERT_TRUE(display::select_backend(display::Backend::Sdl));
    // Back to the headless screen however the test ends, before the X server goes.
    struct Headless {
        ~Headless() {
            display::select_backend(display::Backend::Headless);
            unsetenv("DISPLAY");
        }
    } headless;
    {
        testkit::Desktop desk;
        auto pump = [&] {
            for (int i = 0; i < 8; ++i) {
                display::flush();
                desk.advance(20);
            }
        };
        auto xdo = [&](const std::string& args) {
            EXPECT_EQ(std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()), 0) << args;
            usleep(30000);
            pump();
        };
        auto centre = [](HWND h) {
            RECT r{};
            GetWindowRect(h, &r);
            return std::to_string((r.left + r.right) / 2) + " " +
                   std::to_string((r.top + r.bottom) / 2);
        };
        auto click = [&](HWND h) {
            xdo("mousemove " + centre(h));
            xdo("mousedown 1");
            xdo("mouseup 1");
        };
        // A press at the first view point, moves over the others, the release at the last.
        auto drag = [&](std::initializer_list<POINT> points) {
            const vw::State& s = vw::state();
            auto at = [&](POINT p) {
                ClientToScreen(s.view, &p);
                return std::to_string(p.x) + " " + std::to_string(p.y);
            };
            const POINT* p = points.begin();
            xdo("mousemove " + at(*p) + " mousedown 1");
            for (++p; p != points.end(); ++p)
                xdo("mousemove " + at(*p));
            xdo("mouseup 1");
        };

        // A white fine page.
        dos::make_dir("C:\\IN");
        const std::string tif = host("C:\\IN\\PAGE.TIF");
        ASSERT_EQ(std::system(("convert -size 1728x2200 xc:white -units PixelsPerInch -density "
                               "204x196 -monochrome -compress Fax '" +
                               tif + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        ASSERT_GE(desk.run_program("KSVIEWER.EXE C:\\IN\\PAGE.TIF"), 32u);
        pump();
        vw::State& s = vw::state();
        ASSERT_NE(s.main, 0);
        ASSERT_TRUE(s.open);
        // Detail, then edit mode from the control bar: the tool box comes.
        click(s.control_buttons[6]);
        EXPECT_EQ(s.scale, vw::ScaleDetail);
        click(s.control_buttons[2]);
        pump();
        ASSERT_NE(s.tool_box, 0);
        // The tool box stands over the window's corner: move it aside.
        MoveWindow(s.tool_box, 700, 120, 80, 300, TRUE);
        pump();

        click(s.tool_buttons[2]); // pen
        EXPECT_EQ(s.tool, vw::Tool::Pen);
        drag({{60, 60}, {120, 60}, {200, 60}});
        click(s.tool_buttons[6]); // rectangle
        EXPECT_EQ(s.tool, vw::Tool::Rectangle);
        drag({{60, 100}, {150, 150}, {250, 200}});
        click(s.tool_buttons[8]); // text
        EXPECT_EQ(s.tool, vw::Tool::Text);
        drag({{300, 80}});
        xdo("type --delay 20 Kestro");
        EXPECT_TRUE(s.modified);
        const vw::Mono& page = s.page_bits;
        unsigned typed = 0;
        for (unsigned y = 40; y < 90; ++y)
            for (unsigned xx = 300; xx < 450; ++xx)
                typed += !page.white(xx, y);
        EXPECT_GT(typed, 50u);
        if (const char* dir = std::getenv("KESTRO_SCREENSHOT_DIR")) {
            EXPECT_TRUE(uikit::screenshot(std::string(dir) + "/37-edited.png"));
        }

        // Save from the control bar, then the file read back.
        click(s.control_buttons[1]);
        EXPECT_FALSE(s.modified);
        const std::string saved = tif + "[0]";
        EXPECT_GT(black_pixels(saved, 60, 59, 140, 3), 100);  // the stroke
        EXPECT_GT(black_pixels(saved, 60, 100, 190, 1), 150); // the rectangle's top
        EXPECT_EQ(black_pixels(saved, 100, 120, 100, 50), 0); // inside it
        EXPECT_GT(black_pixels(saved, 300, 40, 150, 50), 50); // the text
        PostMessage(s.main, WM_CLOSE, 0, 0);
        pump();
        desk.stop();
    }
}

} // namespace
