// The desktop on an X server of the test's own, used as a person uses it: keys and the mouse
// through xdotool, what the screen shows read back from the X server.
#pragma once

#include "shell.h"
#include "xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <functional>

namespace xdesk {

using namespace std::chrono_literals;

struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb; // 0xRRGGBB
    uint32_t at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height ? rgb[size_t(y) * width + x] : 0;
    }
    bool operator==(const Pixels&) const = default;
};

// A window's caption bar as the screen shows it.
struct Bar {
    int left = 0, top = 0, width = 0;
    explicit operator bool() const { return width > 0; }
};

using shelltest::wait_for;

struct SystemTest : shelltest::Shell {
    xvfb_helpers::Xvfb x;
    Display* xd = nullptr;
    int shots = 0;

    void SetUp() override {
        if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
        if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
        Shell::SetUp();
        ::setenv("DISPLAY", x.display.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        xd = XOpenDisplay(x.display.c_str());
        ASSERT_TRUE(xd);
    }
    void TearDown() override {
        if (!x.ok()) return;
        stop_sdl_desktop();
        Shell::TearDown();
        if (xd) XCloseDisplay(xd);
        ::unsetenv("DISPLAY");
    }

    // The desktop in its SDL window, up once the launcher's window is active on the screen.
    bool start_sdl_desktop() {
        if (!spawn_desktop("sdl")) return false;
        return wait_for([&] { return bool(active_bar()); }, 30s) && settle();
    }

    // SIGTERM ends the desktop; true when it ended by itself within the limit, and cleanly.
    bool stop_sdl_desktop(std::chrono::milliseconds limit = 20s) {
        if (desktop <= 0) return true;
        ::kill(desktop, SIGTERM);
        int status = 0;
        const bool ended =
            wait_for([&] { return ::waitpid(desktop, &status, WNOHANG) == desktop; }, limit);
        if (!ended) {
            shot("still-running");
            // Where it hangs: every thread's stack, while it still hangs.
            if (::access("/usr/bin/gdb", X_OK) == 0)
                ADD_FAILURE() << "the desktop did not end on SIGTERM; its threads:\n"
                              << shelltest::run(home.path(),
                                                {"/usr/bin/gdb", "-p", std::to_string(desktop),
                                                 "-batch", "-ex", "thread apply all bt"})
                                     .out
                              << "\nits log:\n"
                              << desktop_log();
            ::kill(desktop, SIGKILL);
            ::waitpid(desktop, &status, 0);
        }
        desktop = 0;
        const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended && !clean)
            ADD_FAILURE() << "the desktop ended with status " << status << "; its log:\n"
                          << desktop_log();
        return ended && clean;
    }

    Pixels grab() {
        Pixels s;
        XWindowAttributes wa{};
        Window root = DefaultRootWindow(xd);
        XGetWindowAttributes(xd, root, &wa);
        XImage* img =
            XGetImage(xd, root, 0, 0, unsigned(wa.width), unsigned(wa.height), AllPlanes, ZPixmap);
        if (!img) return s;
        s.width = wa.width;
        s.height = wa.height;
        s.rgb.resize(size_t(s.width) * s.height);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                s.rgb[size_t(y) * s.width + x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
        XDestroyImage(img);
        return s;
    }

    // The active window's caption: the widest run of the active caption colour.
    Bar active_bar() {
        const Pixels s = grab();
        constexpr uint32_t kNavy = 0x000080;
        Bar best;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width;) {
                if (s.at(x, y) != kNavy) {
                    ++x;
                    continue;
                }
                int e = x;
                while (e < s.width && s.at(e, y) == kNavy)
                    ++e;
                if (e - x > best.width + 8) best = {x, y, e - x};
                x = e;
            }
        return best;
    }

    // Waits until the screen stops changing (unchanged over three looks 150 ms apart).
    bool settle(std::chrono::milliseconds limit = 15s) {
        Pixels last = grab();
        int same = 0;
        return wait_for(
            [&] {
                std::this_thread::sleep_for(150ms);
                Pixels now = grab();
                same = now == last ? same + 1 : 0;
                last = std::move(now);
                return same >= 3;
            },
            limit);
    }

    // Waits for an active window whose caption is `width` pixels wide (the window's width less
    // its frame), then for the screen to settle.
    Bar wait_window(int width, std::chrono::milliseconds limit = 30s) {
        Bar b;
        wait_for(
            [&] {
                b = active_bar();
                return b && std::abs(b.width - width) <= 4;
            },
            limit);
        if (!b || std::abs(b.width - width) > 4) {
            shot("not-there");
            std::fprintf(stderr, "active caption: %d wide at %d,%d, not %d\n", b.width, b.left,
                         b.top, width);
            std::fprintf(stderr, "desktop log:\n%s\n", desktop_log().c_str());
            return Bar{};
        }
        settle();
        return b;
    }

    std::string xdotool(const std::string& args) {
        return xvfb_helpers::run("DISPLAY=" + x.display + " /usr/bin/xdotool " + args + " 2>&1");
    }
    void key(const std::string& keys) { xdotool("key --delay 60 " + keys); }
    // Text as a person types it: Shift held a moment around each capital (the desktop reads
    // Shift when it translates the key, which can come after a quick release).
    void type(const std::string& text) {
        std::string run;
        auto flush = [&] {
            if (!run.empty()) xdotool("type --delay 40 '" + run + "'");
            run.clear();
        };
        for (char c : text) {
            if (c < 'A' || c > 'Z') {
                run += c;
                continue;
            }
            flush();
            xdotool("keydown shift");
            xdotool(std::string("key ") + char(c - 'A' + 'a'));
            xdotool("sleep 0.3");
            xdotool("keyup shift");
        }
        flush();
    }
    // A person's pause after a key that moves the focus, before typing on.
    void pause() { xdotool("sleep 0.5"); }
    void click(int px, int py) {
        xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1");
    }

    // A screenshot beside the test's output, numbered in step order.
    void shot(const std::string& step) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        char n[16];
        std::snprintf(n, sizeof n, "%02d", ++shots);
        const std::string file =
            std::string(KESTRO_SHOT_DIR) + "/" + info->name() + "-" + n + "-" + step + ".png";
        xvfb_helpers::run("/usr/bin/import -display " + x.display + " -window root '" + file +
                          "' 2>/dev/null");
    }
};

} // namespace xdesk
