// Message boxes a person answers: laid out around their text and centred on the owner, answered
// with keys and the mouse on the headless screen, and under Xvfb by SDL input.
#include "display.h"
#include "kestro/gdisurface.h"
#include "kestro/uikit.h"
#include "xvfb.h"

#include <SDL.h>

namespace {

using namespace kestro;

// A box opened by a task of its own, as a program would open it.
struct OpenBox {
    int result = 0;
    bool ended = false;
};

class MsgBoxUiTest : public ::testing::Test {
  protected:
    testkit::Desktop desktop;
    OpenBox box;
    HWND owner = 0;
    void SetUp() override {
        // A person sits at the desktop: nothing answers for them.
        win::set_person_at_desktop(true);
        testkit::register_class("BoxOwner", DefWindowProc);
        owner = CreateWindow("BoxOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 400,
                             300, 0, 0, 0, nullptr);
    }
    void TearDown() override {
        win::set_person_at_desktop(false);
        desktop.stop();
    }
    HWND open(const char* text, const char* caption, UINT type) {
        box = OpenBox{};
        desktop.start_task("BOX", [this, text, caption, type] {
            box.result = MessageBox(owner, text, caption, type);
            box.ended = true;
        });
        desktop.run_until([caption] { return uikit::window(caption) != 0; }, 2000);
        return uikit::window(caption);
    }
};

TEST_F(MsgBoxUiTest, LaidOutAroundItsTextAndCentredOnTheOwner) {
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "word ";
    HWND b = open(words.c_str(), "Delete Fax", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    ASSERT_TRUE(b);
    EXPECT_FALSE(IsWindowEnabled(owner));
    RECT br, orc;
    GetWindowRect(b, &br);
    GetWindowRect(owner, &orc);
    EXPECT_NEAR((br.left + br.right) / 2, (orc.left + orc.right) / 2, 1);
    EXPECT_NEAR((br.top + br.bottom) / 2, (orc.top + orc.bottom) / 2, 1);
    // Long text wraps inside the screen instead of running off it.
    EXPECT_LT(br.right - br.left, 1024 * 3 / 4);
    EXPECT_GT(br.bottom - br.top, 100);
    HWND yes = uikit::control(b, "Yes"), no = uikit::control(b, "No"),
         cancel = uikit::control(b, "Cancel");
    ASSERT_TRUE(yes && no && cancel);
    EXPECT_EQ(GetFocus(), no); // the second button is the default
    EXPECT_EQ(LOWORD(SendMessage(b, DM_GETDEFID, 0, 0)), IDNO);
    RECT yr, nr;
    GetWindowRect(yes, &yr);
    GetWindowRect(no, &nr);
    EXPECT_EQ(yr.top, nr.top);
    EXPECT_LT(yr.right, nr.left);
    EXPECT_GT(yr.top, br.top + (br.bottom - br.top) / 2); // below the text

    // Nothing answers for the person: the box waits while other tasks' timers go on.
    static int ticks = 0;
    ticks = 0;
    desktop.start_task("TICK", [] {
        SetTimer(0, 0, 50, [](HWND, UINT, UINT, DWORD) { ++ticks; });
        testkit::message_loop();
    });
    desktop.advance(500);
    EXPECT_FALSE(box.ended);
    EXPECT_GE(ticks, 5);
    uikit::click(desktop, yes);
    ASSERT_TRUE(desktop.run_until([this] { return box.ended; }, 2000));
    EXPECT_EQ(box.result, IDYES);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(uikit::window("Delete Fax"));
    ASSERT_FALSE(desktop.log().empty());
    EXPECT_EQ(desktop.log().back().answer, IDYES);
}

// Keys a person presses, per kind of box. Escape answers only a box with Cancel or only OK.
TEST_F(MsgBoxUiTest, AnsweredFromTheKeyboard) {
    enum Key { Esc, Enter, Tab, Right, Char };
    struct Step {
        Key key;
        char c = 0;
    };
    struct Case {
        UINT type;
        std::vector<Step> steps;
        int expected; // 0: still open after the steps
    } cases[] = {
        {MB_OK, {{Esc}}, IDOK},
        {MB_OKCANCEL, {{Esc}}, IDCANCEL},
        {MB_YESNO, {{Esc}}, 0},
        {MB_ABORTRETRYIGNORE, {{Esc}}, 0},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {{Enter}}, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {{Tab}, {Enter}}, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {{Right}, {Enter}}, IDRETRY},
        {MB_YESNO, {{Char, 'y'}}, IDYES},
        {MB_RETRYCANCEL, {{Char, 'r'}}, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {{Char, 'a'}}, IDABORT},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        HWND b = open("Send the fax now?", "Question", cases[i].type);
        ASSERT_TRUE(b) << "case " << i;
        for (const Step& s : cases[i].steps) {
            switch (s.key) {
            case Esc:
                uikit::press(desktop, VK_ESCAPE);
                break;
            case Enter:
                uikit::press(desktop, VK_RETURN);
                break;
            case Tab:
                uikit::press(desktop, VK_TAB);
                break;
            case Right:
                uikit::press(desktop, VK_RIGHT);
                break;
            case Char:
                uikit::type(desktop, std::string(1, s.c));
                break;
            }
        }
        desktop.advance(100);
        if (!cases[i].expected) {
            EXPECT_FALSE(box.ended) << "case " << i;
            uikit::click(desktop,
                         GetDlgItem(b, IDNO) ? GetDlgItem(b, IDNO) : GetDlgItem(b, IDABORT));
        }
        ASSERT_TRUE(desktop.run_until([this] { return box.ended; }, 2000)) << "case " << i;
        if (cases[i].expected) {
            EXPECT_EQ(box.result, cases[i].expected) << "case " << i;
        }
    }
}

// A task-modal box disables every window of its task; a system-modal one every window.
TEST_F(MsgBoxUiTest, ModalityDisablesWhatItMust) {
    static HWND foreign = 0;
    desktop.start_task("OTHER", [] {
        foreign = CreateWindow("BoxOwner", "Other task", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                               100, 100, 0, 0, 0, nullptr);
        testkit::message_loop();
    });
    desktop.run_until_idle();
    ASSERT_TRUE(foreign);
    static HWND mine = 0;
    struct Case {
        UINT mode;
        bool mine_enabled, foreign_enabled;
    } cases[] = {
        {MB_APPLMODAL, true, true},
        {MB_TASKMODAL, false, true},
        {MB_SYSTEMMODAL, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        box = OpenBox{};
        UINT type = MB_OK | cases[i].mode;
        desktop.start_task("BOX", [this, type] {
            mine = CreateWindow("BoxOwner", "Mine", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100,
                                100, 0, 0, 0, nullptr);
            box.result = MessageBox(0, "Modal", "Modal", type);
            DestroyWindow(mine);
            box.ended = true;
        });
        ASSERT_TRUE(desktop.run_until([] { return uikit::window("Modal") != 0; }, 2000));
        EXPECT_EQ(bool(IsWindowEnabled(mine)), cases[i].mine_enabled) << "case " << i;
        EXPECT_EQ(bool(IsWindowEnabled(foreign)), cases[i].foreign_enabled) << "case " << i;
        uikit::press(desktop, VK_RETURN);
        ASSERT_TRUE(desktop.run_until([this] { return box.ended; }, 2000)) << "case " << i;
        EXPECT_TRUE(IsWindowEnabled(foreign)) << "case " << i;
    }
}

// Under Xvfb: the box on the SDL desktop, answered by SDL mouse and key events, and its pixels
// as the X server shows them.
TEST_F(MsgBoxUiTest, SdlDesktopBoxAnsweredByRealInput) {
    xvfb_helpers::Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    xvfb_helpers::pin_x_libraries();
    win::set_person_at_desktop(false); // the SDL desktop says so itself
    ASSERT_TRUE(display::select_backend(display::Backend::Sdl));
    auto pump = [&] {
        for (int i = 0; i < 5; ++i) {
            display::flush();
            desktop.advance(20);
        }
    };
    auto click = [&](HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        for (Uint32 type :
             {Uint32(SDL_MOUSEMOTION), Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
            SDL_Event e{};
            e.type = type;
            int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
            if (type == SDL_MOUSEMOTION) {
                e.motion.x = cx;
                e.motion.y = cy;
            } else {
                e.button.button = SDL_BUTTON_LEFT;
                e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                e.button.clicks = 1;
                e.button.x = cx;
                e.button.y = cy;
            }
            SDL_PushEvent(&e);
            pump();
        }
    };
    auto key = [&](SDL_Keycode k, SDL_Scancode sc) {
        for (bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = k;
            e.key.keysym.scancode = sc;
            SDL_PushEvent(&e);
            pump();
        }
    };

    // The mouse: a click on No.
    HWND b = open("Delete the selected fax?", "Delete", MB_YESNO | MB_ICONSTOP);
    ASSERT_TRUE(b);
    pump();
    EXPECT_FALSE(box.ended);

    // Its pixels: the stop sign and the text on the box, as the X server shows the screen.
    RECT wr, cr;
    GetWindowRect(b, &wr);
    GetClientRect(b, &cr);
    POINT origin{0, 0};
    ClientToScreen(b, &origin);
    // The icon's red face and, right of it, the text's dark pixels on the button face.
    COLORREF face = uikit::pixel(origin.x + 16 + 16, origin.y + 16 + 10);
    EXPECT_EQ(face, RGB(255, 0, 0));
    int dark = 0;
    for (int yy = origin.y + 16; yy < origin.y + 48; ++yy)
        for (int xx = origin.x + 64; xx < origin.x + cr.right - 16; ++xx)
            dark += uikit::pixel(xx, yy) == RGB(0, 0, 0);
    EXPECT_GT(dark, 30);
    char dir[] = "/tmp/kestro-sdlbox-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string grab = std::string(dir) + "/grab.rgb";
    size_t diff = 1;
    for (int i = 0; i < 20 && diff; ++i) {
        display::flush();
        xvfb_helpers::run("import -display " + x.display + " -window root -depth 8 rgb:" + grab +
                          " 2>/dev/null");
        std::vector<uint8_t> shown = xvfb_helpers::read_file(grab);
        const auto& fb = gdi::screen();
        diff = shown.size() == size_t(fb.width * fb.height * 3) ? 0 : 1;
        for (int y = wr.top; y < wr.bottom && !diff; ++y)
            for (int xx = wr.left; xx < wr.right; ++xx) {
                uint32_t c = fb.get(xx, y);
                const uint8_t* p = &shown[size_t((y * fb.width + xx) * 3)];
                if (p[0] != (c & 0xFF) || p[1] != ((c >> 8) & 0xFF) || p[2] != (c >> 16)) {
                    diff = 1;
                    break;
                }
            }
        if (diff) usleep(50000);
    }
    EXPECT_EQ(diff, 0u);
    std::filesystem::remove_all(dir);
    click(uikit::control(b, "No"));
    ASSERT_TRUE(desktop.run_until([this] { return box.ended; }, 2000));
    EXPECT_EQ(box.result, IDNO);

    // Escape on a box with Cancel.
    b = open("Stop sending?", "Sending", MB_OKCANCEL | MB_ICONEXCLAMATION);
    ASSERT_TRUE(b);
    pump();
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(desktop.run_until([this] { return box.ended; }, 2000));
    EXPECT_EQ(box.result, IDCANCEL);

    // A mnemonic: R for Retry.
    b = open("The line is busy.", "Dialling", MB_ABORTRETRYIGNORE | MB_ICONINFORMATION);
    ASSERT_TRUE(b);
    pump();
    key(SDLK_r, SDL_SCANCODE_R);
    ASSERT_TRUE(desktop.run_until([this] { return box.ended; }, 2000));
    EXPECT_EQ(box.result, IDRETRY);
    display::select_backend(display::Backend::Headless);
    unsetenv("DISPLAY");
}

} // namespace
