// Files dropped on the SDL window from the host, and sound through its audio output, under an
// X server of our own.
#include "display.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "mmsystem.h"
#include "shellapi.h"
#include "xvfb.h"

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <fstream>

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
    // The dummy device is a wave device: a wave file plays on it for as long as it lasts.
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    std::vector<uint8_t> wav(44 + 8820, 128); // 0.4 s of 8-bit mono silence at 22050 Hz
    auto le = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            wav[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::memcpy(wav.data(), "RIFF", 4);
    le(4, uint32_t(wav.size() - 8), 4);
    std::memcpy(wav.data() + 8, "WAVEfmt ", 8);
    le(16, 16, 4);
    le(20, 1, 2);
    le(22, 1, 2);
    le(24, 22050, 4);
    le(28, 22050, 4);
    le(32, 1, 2);
    le(34, 8, 2);
    std::memcpy(wav.data() + 36, "data", 4);
    le(40, 8820, 4);
    std::ofstream(home.c() + "/CHIME.WAV", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    win::clear_interactions();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(sndPlaySound("C:\\CHIME.WAV", SND_SYNC | SND_NODEFAULT));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_GE(ms, 300) << "a synchronous sound returns once it has played";
    log = desktop.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].answer, 1) << "the file itself played";

    DestroyWindow(w);
    EXPECT_TRUE(display::select_backend(display::Backend::Headless));
    EXPECT_EQ(waveOutGetNumDevs(), 0u) << "a silent desktop has no wave device";
    unsetenv("DISPLAY");
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace
