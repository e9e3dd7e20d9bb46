// The suite on the SDL desktop worked with the mouse: real clicks (xdotool) on the launcher, the
// receive log's tool bar and its list.
#include "xdesk.h"

namespace {

using namespace shelltest;
using namespace xdesk;
using ::testing::HasSubstr;

// Caption widths, and places on the windows from the left end and top of their caption bars.
constexpr int kLauncherBar = 393, kLogBar = 577;
constexpr int kRecvLogButton[2] = {282, 75}; // the launcher's fourth button (a double click)
constexpr int kViewButton[2] = {205, 65};    // the receive log's fifth tool button
constexpr int kFirstRow[2] = {100, 120};

struct MouseDesktop : SystemTest {
    void double_click(int px, int py) {
        xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py) +
                " click --repeat 2 --delay 80 1");
    }
};

TEST_F(MouseDesktop, ReceivedFaxIsViewedByClicks) {
    ASSERT_TRUE(start_sdl_desktop()) << desktop_log();
    const Bar launcher = wait_window(kLauncherBar);
    ASSERT_TRUE(launcher);
    // A click on the caption leaves the window where it is, and so does the pointer moving on.
    click(launcher.left + 150, launcher.top + 5);
    xdotool("mousemove_relative 40 30");
    settle();
    Bar b = active_bar();
    EXPECT_EQ(b.left, launcher.left) << "a click on the caption";
    EXPECT_EQ(b.top, launcher.top) << "a click on the caption";

    ASSERT_TRUE(wait_for([&] { return vline_tool({"status"}).out.find("OK") == 0; }, 20s));
    ASSERT_THAT(vline_tool({"send"}).out, HasSubstr("OK calling"));
    std::string status;
    ASSERT_TRUE(line_shows("last call", status)) << status;
    EXPECT_THAT(status, HasSubstr("last call: OK, 2 page(s)"));
    ASSERT_EQ(run(home.path(), {bin + "/kestro"}).code, 0); // raises the launcher
    const Bar front = wait_window(kLauncherBar);
    ASSERT_TRUE(front);
    double_click(front.left + kRecvLogButton[0], front.top + kRecvLogButton[1]);
    const Bar log = wait_window(kLogBar);
    ASSERT_TRUE(log) << "the receive log by its launcher button";
    shot("rxlog");

    // View shows the fax: the viewer's window comes to the front.
    auto viewer_up = [&] {
        return wait_for(
            [&] {
                b = active_bar();
                return b && b.left != log.left;
            },
            30s);
    };
    click(log.left + kViewButton[0], log.top + kViewButton[1]);
    EXPECT_TRUE(viewer_up()) << "the View tool button";
    settle();
    shot("viewed");
    key("alt+F4");
    ASSERT_TRUE(wait_window(kLogBar)) << "the viewer closed";
    // A double click on the fax's row shows it too.
    double_click(log.left + kFirstRow[0], log.top + kFirstRow[1]);
    EXPECT_TRUE(viewer_up()) << "a double click on the row";
    settle();
    shot("row");
    EXPECT_TRUE(stop_sdl_desktop());
}

} // namespace
