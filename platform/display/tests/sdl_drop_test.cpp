// Files dropped on the SDL window from the host, and sound through its audio output, under an
// X server of our own.
#include "display.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "mmsystem.h"
#include "shellapi.h"
#include "xvfb.h"

#include <SDL.h>

#include <cstring>

namespace {

using namespace kestro;

std::vector<std::string> g_names;

LRESULT CALLBACK target_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DROPFILES) {
        HDROP d = HDROP(wp);
        UINT n = DragQueryFile(d, 0xFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            char name[80];
            DragQueryFile(d, i, name, sizeof name);
            g_names.push_back(name);
        }
        DragFinish(d);
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

class SdlDropTest : public ::testing::Test {
  protected:
    test::TempHome home;
    testkit::Desktop desktop;
    void TearDown() override { desktop.stop(); }
};

void push_drop(SDL_EventType type, const std::string& file = {}) {
    SDL_Event e{};
    e.type = type;
    e.drop.file = file.empty() ? nullptr : SDL_strdup(file.c_str());
    SDL_PushEvent(&e);
}

TEST_F(SdlDropTest, HostFilesDroppedOnTheWindowArriveAsDosPaths) {
    xvfb_helpers::Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    xvfb_helpers::pin_x_libraries();
    ASSERT_TRUE(display::select_backend(display::Backend::Sdl));
    g_names.clear();
    testkit::register_class("KSdlDrop", target_proc);
    HWND w = CreateWindow("KSdlDrop", "Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                          200, 0, 0, 0, nullptr);
    DragAcceptFiles(w, TRUE);
    std::filesystem::create_directories(home.c() + "/Inbox");
    std::ofstream(home.c() + "/Inbox/Fax One.ksx") << "x";
    std::string outside = home.path() + "/elsewhere.dcx";
    std::ofstream(outside) << "x";

    // The mouse is over the window when the files are let go.
    POINT p{50, 50};
    ClientToScreen(w, &p);
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.x = p.x;
    m.motion.y = p.y;
    SDL_PushEvent(&m);
    desktop.answer({IDOK}); // the refusal's box, which a person would answer
    push_drop(SDL_DROPBEGIN);
    push_drop(SDL_DROPFILE, home.c() + "/Inbox/Fax One.ksx");
    push_drop(SDL_DROPFILE, outside);
    push_drop(SDL_DROPCOMPLETE);
    bool refused = false;
    ASSERT_TRUE(desktop.run_until(
        [&] {
            MSG msg;
            while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
            for (const auto& i : desktop.log())
                refused |= i.kind == "MessageBox" && i.caption == "File Drop" &&
                           i.text.find(outside) != std::string::npos;
            // The refusal's box has been answered and is gone.
            return !g_names.empty() && refused && !FindWindow(nullptr, "File Drop");
        },
        5000));
    EXPECT_EQ(g_names, (std::vector<std::string>{"C:\\INBOX\\FAX ONE.KSX"}));

    // Sound goes to the audio output of the SDL desktop (the dummy device here) and is logged.
    win::clear_interactions();
    EXPECT_FALSE(sndPlaySound("C:\\NONE.WAV", SND_SYNC | SND_NODEFAULT));
    EXPECT_TRUE(sndPlaySound("C:\\NONE.WAV", SND_SYNC)); // the default sound, the tone
    MessageBeep(0xFFFF);
    auto log = desktop.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].kind, "Sound");
    EXPECT_EQ(log[2].kind, "MessageBeep");

    DestroyWindow(w);
    EXPECT_TRUE(display::select_backend(display::Backend::Headless));
    unsetenv("DISPLAY");
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace
