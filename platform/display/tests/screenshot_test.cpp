// Screenshots read back by an independent reader (ImageMagick) and the SDL2 window under Xvfb.
#include "display.h"
#include "kestro/gdisurface.h"
#include "xvfb.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>

#include <cstdio>
#include <fcntl.h>
#include <dlfcn.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace xvfb_helpers;

// A directory for one test, removed with its contents when the test leaves, also after a failed
// ASSERT.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kestro-display-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// A test picture on the screen: a "window" with a frame, a caption bar, text and shapes.
void draw_test_window() {
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    RECT all{0, 0, 1024, 768};
    HBRUSH desk = CreateSolidBrush(RGB(0, 128, 128));
    FillRect(dc, &all, desk);
    DeleteObject(desk);
    // Right and bottom are exclusive: the window covers columns 100 to 499, and its frame takes
    // the outermost pixel on each side.
    RECT win{100, 80, 500, 380};
    FillRect(dc, &win, HBRUSH(GetStockObject(WHITE_BRUSH)));
    FrameRect(dc, &win, HBRUSH(GetStockObject(BLACK_BRUSH)));
    // One pixel inside the window on the left, top and right, so that the caption fill leaves the
    // frame intact.
    RECT cap{101, 81, 499, 100};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 128));
    FillRect(dc, &cap, blue);
    DeleteObject(blue);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOut(dc, 106, 83, "Fax Viewer", 10);
    SetTextColor(dc, RGB(0, 0, 0));
    // A negative height asks for a character height of 20 pixels, without the internal leading.
    HFONT f = CreateFont(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
    HGDIOBJ old = SelectObject(dc, f);
    TextOut(dc, 120, 120, "Page 1 of 3", 11);
    // The font must leave the DC before it is deleted; the hatch brush below is swapped out for
    // the same reason.
    SelectObject(dc, old);
    DeleteObject(f);
    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(200, 0, 0));
    SelectObject(dc, hatch);
    Ellipse(dc, 150, 180, 300, 300);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(hatch);
    DeleteDC(dc);
}

// The framebuffer as packed RGB bytes.
std::vector<uint8_t> framebuffer_rgb() {
    const kestro::gdi::Surface& s = kestro::gdi::screen();
    std::vector<uint8_t> v;
    v.reserve(size_t(s.width * s.height * 3));
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            // Red is in the low byte: RGB(0, 128, 128) is 0x808000 and is pushed as 0, 128, 128,
            // the order ImageMagick uses for raw rgb.
            uint32_t c = s.get(x, y);
            v.push_back(uint8_t(c));
            v.push_back(uint8_t(c >> 8));
            v.push_back(uint8_t(c >> 16));
        }
    return v;
}

// Counts bytes, not pixels. Buffers of unequal size give the larger size, which cannot be 0, so an
// empty or short file never passes as equal.
size_t differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

TEST(Screenshot, ReadableByAnIndependentReader) {
    TempDir tmp;
    draw_test_window();
    fs::path png = tmp.path / "shot.png";
    ASSERT_TRUE(SaveScreenshot(png.c_str()));
    EXPECT_EQ(run("identify -format '%w %h %m' " + png.string()), "1024 768 PNG");
    fs::path raw = tmp.path / "shot.rgb";
    // PNG is lossless and the raw output has no header, so the bytes can be compared with the
    // framebuffer exactly.
    run("convert " + png.string() + " -depth 8 rgb:" + raw.string());
    EXPECT_EQ(differing(read_file(raw), framebuffer_rgb()), 0u);
    // Spot checks of the picture itself.
    auto px = [&](int x, int y) {
        return run("convert " + png.string() + " -format '%[pixel:p{" + std::to_string(x) + "," +
                   std::to_string(y) + "}]' info:");
    };
    // The three points lie on the desktop outside the window, on the frame's left column at x =
    // 100, and on white paper clear of the text and the ellipse.
    EXPECT_EQ(px(5, 5), "srgb(0,128,128)");
    EXPECT_EQ(px(100, 200), "srgb(0,0,0)"); // frame
    EXPECT_EQ(px(450, 350), "srgb(255,255,255)");
}

TEST(Screenshot, UnwritablePathFailsAndLeavesNothing) {
    TempDir tmp;
    EXPECT_FALSE(SaveScreenshot((tmp.path / "missing" / "x.png").c_str()));
    EXPECT_FALSE(SaveScreenshot(""));
    EXPECT_FALSE(SaveScreenshot(nullptr));
    EXPECT_TRUE(fs::is_empty(tmp.path));
    // An existing file stays as it was when the new one cannot be written.
    fs::path ro = tmp.path / "ro";
    fs::create_directory(ro);
    std::ofstream(ro / "keep.png") << "old";
    // The directory takes no new entries now, while keep.png keeps its own mode.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not bound by the permission bits, so the check runs for other users only.
    if (access((ro / "probe").c_str(), F_OK) != 0 && geteuid() != 0) {
        EXPECT_FALSE(SaveScreenshot((ro / "keep.png").c_str()));
        EXPECT_EQ(read_file(ro / "keep.png").size(), 3u);
    }
    // Write permission is given back so that TempDir can delete the contents.
    fs::permissions(ro, fs::perms::owner_all);
}

TEST(Screenshot, ScreenSizeAndBackendDefaults) {
    EXPECT_EQ(kestro::display::backend(), kestro::display::Backend::Headless);
    EXPECT_FALSE(kestro::display::set_screen_size(10, 10));
    EXPECT_TRUE(kestro::display::set_screen_size(800, 600));
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 800);
    DeleteDC(dc);
    // Puts back the size that the picture and the other tests in this program have as fixed
    // numbers.
    EXPECT_TRUE(kestro::display::set_screen_size(1024, 768));
}

TEST(SdlWindow, ShowsTheFramebufferUnderXvfb) {
    Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    xvfb_helpers::pin_x_libraries();
    // Static so that the lambda can reach it without a capture, and atomic because the handler
    // runs on the SDL thread while the test reads it here.
    static std::atomic<int> quits{0};
    // Installed before the backend is selected, since the SDL thread reads the handler without a
    // lock.
    kestro::display::set_quit_handler([] { ++quits; });
    ASSERT_TRUE(kestro::display::select_backend(kestro::display::Backend::Sdl));
    int w, h;
    kestro::display::window_size(w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    draw_test_window();
    TempDir tmp;
    fs::path grab = tmp.path / "grab.rgb";
    // The X server shows a frame a little after SDL hands it over.
    auto shown_differs = [&] {
        size_t d = 0;
        // Up to 20 grabs with 50 ms between them; the first exact match ends the loop, otherwise
        // the last count is returned and shows in the failure.
        for (int i = 0; i < 20; ++i) {
            kestro::display::flush();
            run("import -display " + x.display + " -window root -depth 8 rgb:" + grab.string() +
                " 2>/dev/null");
            d = differing(read_file(grab), framebuffer_rgb());
            if (d == 0) break;
            usleep(50000);
        }
        return d;
    };
    EXPECT_EQ(shown_differs(), 0u);
    // 2359296 bytes: the grabbed root window has exactly the size of the virtual screen.
    EXPECT_EQ(read_file(grab).size(), size_t(1024 * 768 * 3));

    // Drawing afterwards shows up after the next flush.
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    PatBlt(dc, 0, 0, 50, 50, BLACKNESS);
    DeleteDC(dc);
    EXPECT_EQ(shown_differs(), 0u);
    // Closing the window tells the host.
    SDL_Event q{};
    q.type = SDL_QUIT;
    // The SDL event queue may be filled from another thread; the window's own thread takes the
    // event out.
    SDL_PushEvent(&q);
    // Waits at most 2 seconds, as the handler is called some time after the push.
    for (int i = 0; i < 200 && quits == 0; ++i)
        usleep(10000);
    EXPECT_EQ(quits.load(), 1);
    // The backend is switched before the handler is cleared, again because the handler is read
    // without a lock.
    EXPECT_TRUE(kestro::display::select_backend(kestro::display::Backend::Headless));
    kestro::display::set_quit_handler({});
    unsetenv("DISPLAY");
}

TEST(SdlWindow, NoDisplayStaysHeadless) {
    // Both variables are removed so that neither an X nor a Wayland display can be found, whatever
    // the test machine has.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    EXPECT_FALSE(kestro::display::display_available());
    EXPECT_FALSE(kestro::display::select_backend(kestro::display::Backend::Sdl));
    EXPECT_EQ(kestro::display::backend(), kestro::display::Backend::Headless);
}

} // namespace
