// Window DCs on the headless desktop: painting, erasing, clipping of children and siblings,
// scrolling, and a screenshot of a painted window.
#include "display.h"
#include "kernel.h"
#include "kestro/gdisurface.h"
#include "kestro/testkit.h"
#include "xvfb.h"
#include "../sdl_backend.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using kestro::testkit::DesktopTest;
using kestro::testkit::register_class;

// Checks window painting by comparing framebuffer pixels with the colours a window procedure was
// told to use. The shared log g_log runs both ways: a test sets the colour, painter reads it while
// handling WM_PAINT and leaves behind the paint count and a copy of its PAINTSTRUCT. The usual
// order is to create a window, call UpdateWindow so it paints at once, then read pixels relative
// to the client origin. Later tests start a private X server, switch to the SDL backend for window
// contents, input and clipboard exchange, and switch back to the headless backend at the end.
struct PaintLog {
    int paints = 0;
    PAINTSTRUCT last{};
    COLORREF colour = RGB(255, 0, 0);
};
PaintLog g_log;

// Paints its whole client area in g_log.colour; the DC limits it to what needs painting.
LRESULT CALLBACK painter(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Other messages go to DefWindowProc, so erasing follows the class brush and the tests can
    // observe it apart from painting.
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        ++g_log.paints;
        // Copied after BeginPaint has filled it in, so fErase and rcPaint can be checked later.
        // The hdc in the copy must not be used once EndPaint has released it.
        g_log.last = ps;
        RECT rc;
        GetClientRect(h, &rc);
        HBRUSH b = CreateSolidBrush(g_log.colour);
        FillRect(ps.hdc, &rc, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

// Returns the framebuffer value in COLORREF order, red in the low byte, so it compares directly
// with RGB().
COLORREF screen_at(int x, int y) {
    return kestro::gdi::screen().get(x, y);
}

// Pixel checks add client offsets to this point rather than to the position given to CreateWindow,
// which is the frame's corner and differs once a window has a border.
POINT client_origin(HWND h) {
    POINT p{0, 0};
    ClientToScreen(h, &p);
    return p;
}

struct Painting : DesktopTest {
    // Resets the colour to red and the count to zero, then blackens the screen so pixels left by
    // an earlier test cannot satisfy a check.
    void SetUp() override {
        g_log = {};
        HDC dc = GetDC(0);
        PatBlt(dc, 0, 0, 1024, 768, BLACKNESS);
        ReleaseDC(0, dc);
    }
    // The default style has no border or caption, so the client area has the full w by h.
    HWND make(const char* cls, int x, int y, int w, int h, DWORD style = WS_POPUP | WS_VISIBLE,
              HWND parent = 0) {
        return CreateWindow(cls, "", style, x, y, w, h, parent, 0, 0, nullptr);
    }
};

TEST_F(Painting, EraseWithClassBrushClearsFErase) {
    WNDCLASS wc{};
    // Class brushes: a white brush erases; none leaves fErase set for the application.
    struct Case {
        HBRUSH brush;
        BOOL erase_flag;
        COLORREF erased; // at a pixel the painter leaves alone
    } cases[] = {{HBRUSH(GetStockObject(WHITE_BRUSH)), FALSE, RGB(255, 255, 255)},
                 {HBRUSH(COLOR_APPWORKSPACE + 1), FALSE, GetSysColor(COLOR_APPWORKSPACE)},
                 {0, TRUE, RGB(255, 0, 0)}}; // not erased: still painted
    // Each case needs its own class because the background brush belongs to the class.
    // Unregistering the name first lets registration succeed if the class is left over from an
    // earlier run.
    for (size_t i = 0; i < std::size(cases); ++i) {
        wc.lpfnWndProc = painter;
        wc.hbrBackground = cases[i].brush;
        std::string name = "PaintCase" + std::to_string(i);
        wc.lpszClassName = name.c_str();
        UnregisterClass(name.c_str(), 0);
        ASSERT_NE(RegisterClass(&wc), 0);
        HWND h = make(name.c_str(), 50, 60, 100, 80);
        ASSERT_NE(h, 0);
        // Uses up the initial whole-window update; otherwise it would merge with the partial one
        // below and rcPaint would not be 10,10,30,20.
        UpdateWindow(h);
        g_log.paints = 0;
        RECT part{10, 10, 30, 20};
        InvalidateRect(h, &part, TRUE);
        UpdateWindow(h);
        EXPECT_EQ(g_log.paints, 1) << "case " << i;
        EXPECT_EQ(g_log.last.fErase, cases[i].erase_flag) << "case " << i;
        EXPECT_EQ(g_log.last.rcPaint.left, 10) << "case " << i;
        EXPECT_EQ(g_log.last.rcPaint.bottom, 20) << "case " << i;
        // Erasing fills the update area, which painting then covers; look before painting.
        InvalidateRect(h, &part, TRUE);
        RECT upd;
        // Passing TRUE erases the update area without painting it. The pixel at 15,15 lies inside
        // 10..30 by 10..20, so it shows the class brush, or the painter's earlier red when there
        // is no brush.
        GetUpdateRect(h, &upd, TRUE);
        POINT o = client_origin(h);
        EXPECT_EQ(screen_at(o.x + 15, o.y + 15), cases[i].erased) << "case " << i;
        // Drops the update that was left pending, so no further paint is due for this window.
        ValidateRect(h, nullptr);
        DestroyWindow(h);
    }
}

TEST_F(Painting, BeginPaintClipsToTheUpdateRectangle) {
    ASSERT_NE(register_class("Painter", painter), 0);
    HWND h = make("Painter", 100, 100, 200, 150);
    UpdateWindow(h);
    POINT o = client_origin(h);
    EXPECT_EQ(screen_at(o.x + 5, o.y + 5), RGB(255, 0, 0));
    // A second colour tells repainted pixels from the red of the first paint. The painter fills
    // the whole client area again, so only the DC's clipping can keep 45,25 red.
    g_log.colour = RGB(0, 255, 0);
    RECT part{20, 20, 40, 40};
    InvalidateRect(h, &part, FALSE);
    UpdateWindow(h);
    EXPECT_EQ(screen_at(o.x + 25, o.y + 25), RGB(0, 255, 0));
    EXPECT_EQ(screen_at(o.x + 45, o.y + 25), RGB(255, 0, 0));          // outside the update
    EXPECT_EQ(screen_at(o.x - 1, o.y), GetSysColor(COLOR_BACKGROUND)); // the desktop
    DestroyWindow(h);
}

TEST_F(Painting, ChildrenAndSiblingsAreClippedOut) {
    ASSERT_NE(register_class("Painter", painter), 0);
    // On screen the parent covers 100..400 by 100..300. The child takes 110..160 in both
    // directions and the later window 250..350 by 150..250, so both lie wholly inside the parent.
    HWND parent = make("Painter", 100, 100, 300, 200, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND child = make("Painter", 10, 10, 50, 50, WS_CHILD | WS_VISIBLE, parent);
    HWND above = make("Painter", 250, 150, 100, 100); // a later top-level window is on top
    ASSERT_NE(child, 0);
    // The colour is read at paint time, so each window must be updated before the next colour is
    // set.
    g_log.colour = RGB(0, 0, 255);
    UpdateWindow(above);
    g_log.colour = RGB(9, 9, 9);
    UpdateWindow(child);
    POINT cp = client_origin(child), pp = client_origin(parent), ap = client_origin(above);
    // Painting the parent now leaves the child and the window above alone.
    HDC dc = GetDC(parent);
    RECT all{0, 0, 300, 200};
    HBRUSH b = CreateSolidBrush(RGB(200, 200, 0));
    FillRect(dc, &all, b);
    DeleteObject(b);
    ReleaseDC(parent, dc);
    EXPECT_EQ(screen_at(cp.x + 5, cp.y + 5), RGB(9, 9, 9));
    EXPECT_EQ(screen_at(ap.x + 5, ap.y + 5), RGB(0, 0, 255));
    // Parent point 100,5 is screen 200,105, outside both covering windows, and proves that the
    // fill did happen.
    EXPECT_EQ(screen_at(pp.x + 100, pp.y + 5), RGB(200, 200, 0));
    RECT box;
    HDC dc2 = GetDC(parent);
    // Two rectangular holes in the parent's client area leave a visible region that is not a
    // single rectangle.
    EXPECT_EQ(GetClipBox(dc2, &box), COMPLEXREGION);
    ReleaseDC(parent, dc2);
    EXPECT_EQ(ReleaseDC(child, dc2), 0); // released already
    // This window has no parent and must be destroyed on its own; the child goes with its parent.
    DestroyWindow(above);
    DestroyWindow(parent);
}

TEST_F(Painting, WindowDcStartsAtTheFrame) {
    ASSERT_NE(register_class("Painter", painter), 0);
    // The border separates the window origin from the client origin, so the two kinds of DC can be
    // told apart.
    HWND h = make("Painter", 100, 100, 200, 150, WS_POPUP | WS_VISIBLE | WS_BORDER);
    UpdateWindow(h);
    RECT wr;
    GetWindowRect(h, &wr);
    HDC dc = GetWindowDC(h);
    SetPixel(dc, 0, 0, RGB(7, 7, 7));
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
    ReleaseDC(h, dc);
    EXPECT_EQ(screen_at(wr.left, wr.top), RGB(7, 7, 7));
    HDC cdc = GetDC(h);
    // GetDCOrg packs x into the low word and y into the high word; only x is compared.
    EXPECT_EQ(LOWORD(GetDCOrg(cdc)), client_origin(h).x);
    ReleaseDC(h, cdc);
    DestroyWindow(h);
}

TEST_F(Painting, OwnDcKeepsItsSettings) {
    ASSERT_NE(register_class("Own", painter, 0, CS_OWNDC), 0);
    HWND h = make("Own", 100, 100, 200, 150);
    UpdateWindow(h);
    HDC a = GetDC(h);
    // Maps 100 by 100 logical units onto 200 by 150 pixels, a setting that a newly created DC
    // would not have.
    SetMapMode(a, MM_ANISOTROPIC);
    SetWindowExt(a, 100, 100);
    SetViewportExt(a, 200, 150);
    // Release reports success, yet the DC survives with its mapping, which the next GetDC shows by
    // returning the same handle.
    EXPECT_EQ(ReleaseDC(h, a), 1);
    HDC b = GetDC(h);
    EXPECT_EQ(a, b);
    EXPECT_EQ(GetMapMode(b), MM_ANISOTROPIC);
    ReleaseDC(h, b);
    // Painting limits the DC to the update; afterwards it draws everywhere again.
    RECT part{0, 0, 10, 10};
    InvalidateRect(h, &part, FALSE);
    UpdateWindow(h);
    HDC c = GetDC(h);
    POINT o = client_origin(h);
    // Back to pixels: under the kept mapping, 150,100 would land at 300,150, outside the 200 by
    // 150 client area. The point also lies outside the 10 by 10 update, so drawing it shows that
    // the paint limit is gone.
    SetMapMode(c, MM_TEXT);
    SetPixel(c, 150, 100, RGB(3, 3, 3));
    ReleaseDC(h, c);
    EXPECT_EQ(screen_at(o.x + 150, o.y + 100), RGB(3, 3, 3));
    DestroyWindow(h);
}

TEST_F(Painting, ScrollWindowMovesPixelsAndInvalidatesTheRest) {
    ASSERT_NE(register_class("Painter", painter), 0);
    HWND h = make("Painter", 100, 100, 100, 100);
    // Clears the initial update, so the update rectangle read below comes from scrolling alone.
    UpdateWindow(h);
    POINT o = client_origin(h);
    HDC dc = GetDC(h);
    SetPixel(dc, 50, 50, RGB(1, 2, 3));
    ReleaseDC(h, dc);
    // Moving up by 10 carries the pixel from y 50 to y 40 and uncovers the strip from 90 to 100
    // across the full width.
    ScrollWindow(h, 0, -10, nullptr, nullptr);
    EXPECT_EQ(screen_at(o.x + 50, o.y + 40), RGB(1, 2, 3));
    RECT upd;
    ASSERT_TRUE(GetUpdateRect(h, &upd, FALSE));
    EXPECT_EQ(upd.top, 90);
    EXPECT_EQ(upd.bottom, 100);
    EXPECT_EQ(upd.left, 0);
    EXPECT_EQ(upd.right, 100);
    DestroyWindow(h);
}

TEST_F(Painting, ScreenshotOfAPaintedWindow) {
    ASSERT_NE(register_class("Painter", painter), 0);
    g_log.colour = RGB(10, 200, 30);
    HWND h = make("Painter", 300, 200, 120, 90);
    UpdateWindow(h);
    POINT o = client_origin(h);
    // Must be a writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/kestro-paint-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string png = std::string(dir) + "/win.png";
    ASSERT_TRUE(SaveScreenshot(png.c_str()));
    // ImageMagick prints the colour of one pixel as text. The offset 60,45 is the middle of the
    // 120 by 90 window, away from its edges.
    std::string cmd = "convert " + png + " -format '%[pixel:p{" + std::to_string(o.x + 60) + "," +
                      std::to_string(o.y + 45) + "}]' info:";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(buf, n), "srgb(10,200,30)");
    std::filesystem::remove_all(dir);
    DestroyWindow(h);
}

// Messages with their wParam in the order they are dispatched; tests clear it before sending input
// and wait on its size.
std::vector<std::pair<UINT, WPARAM>> g_input;

LRESULT CALLBACK input_painter(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // The range runs from the left button down to the middle button double click. WM_MOUSEMOVE
    // lies just below it and WM_CHAR is not listed, so neither disturbs the expected counts.
    if ((msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) || msg == WM_KEYDOWN || msg == WM_KEYUP)
        g_input.push_back({msg, wp});
    return painter(h, msg, wp, lp);
}

TEST_F(Painting, SdlWindowShowsPaintedWindowsAndDeliversInput) {
    xvfb_helpers::Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
    // SDL reads these variables when its video side starts, so they must be set before the backend
    // is selected.
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    xvfb_helpers::pin_x_libraries();
    ASSERT_TRUE(kestro::display::select_backend(kestro::display::Backend::Sdl));
    ASSERT_NE(register_class("Plain", input_painter), 0);
    ASSERT_NE(register_class("Dbl", input_painter, 0, CS_DBLCLKS), 0);
    g_log.colour = RGB(250, 250, 0);
    HWND plain = make("Plain", 100, 100, 200, 100);
    UpdateWindow(plain);
    g_log.colour = RGB(0, 120, 240);
    HWND dbl = make("Dbl", 400, 100, 200, 100);
    UpdateWindow(dbl);

    // What the X server shows is the headless framebuffer.
    char dir[] = "/tmp/kestro-sdlwin-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string grab = std::string(dir) + "/grab.rgb";
    // Starts as different so that the loop runs at least once. The X server shows updates with a
    // delay, hence up to 20 grabs with 50 ms between failed ones.
    size_t diff = 1;
    for (int i = 0; i < 20 && diff; ++i) {
        kestro::display::flush();
        xvfb_helpers::run("import -display " + x.display + " -window root -depth 8 rgb:" + grab +
                          " 2>/dev/null");
        std::vector<uint8_t> shown = xvfb_helpers::read_file(grab);
        const auto& fb = kestro::gdi::screen();
        // Three bytes per pixel. A failed grab gives an empty or short file, and this size check
        // keeps the loop below from indexing past it.
        diff = shown.size() == size_t(fb.width * fb.height * 3) ? 0 : 1;
        for (int y = 0; y < fb.height && !diff; ++y)
            for (int xx = 0; xx < fb.width; ++xx) {
                uint32_t c = fb.get(xx, y);
                const uint8_t* p = &shown[size_t((y * fb.width + xx) * 3)];
                // The grab is ordered red, green, blue, while the framebuffer keeps red in the low
                // byte. RGB(0, 120, 240) is 0xF07800 and must appear as the bytes 0, 120, 240.
                if (p[0] != (c & 0xFF) || p[1] != ((c >> 8) & 0xFF) || p[2] != (c >> 16)) {
                    diff = 1;
                    break;
                }
            }
        if (diff) usleep(50000);
    }
    EXPECT_EQ(diff, 0u);
    std::filesystem::remove_all(dir);

    // A second click is a double click only for the class that asks for it.
    auto click = [](int px, int py, uint8_t clicks, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = clicks;
        e.button.x = px;
        e.button.y = py;
        SDL_PushEvent(&e);
    };
    // Input is logged only when a message is dispatched, so each check of the condition first
    // empties the message queue and then looks at the log.
    auto pump_until = [&](size_t n) {
        return desktop.run_until([&] {
            MSG m;
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            return g_input.size() >= n;
        });
    };
    POINT p = client_origin(plain), d = client_origin(dbl);
    g_input.clear();
    // Both windows get the same double click. The class without CS_DBLCLKS must see a plain button
    // down, the other one WM_LBUTTONDBLCLK.
    click(p.x + 10, p.y + 10, 2, true);
    click(d.x + 10, d.y + 10, 2, true);
    ASSERT_TRUE(pump_until(2));
    EXPECT_EQ(g_input[0].first, UINT(WM_LBUTTONDOWN));
    EXPECT_EQ(g_input[1].first, UINT(WM_LBUTTONDBLCLK));

    // Key messages go to the focus window, so focus is set before any key is pushed.
    SetFocus(dbl);
    g_input.clear();
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.sym = SDLK_a;
    SDL_PushEvent(&k);
    k.type = SDL_KEYUP;
    SDL_PushEvent(&k);
    ASSERT_TRUE(pump_until(2));
    EXPECT_EQ(g_input[0], (std::pair<UINT, WPARAM>{WM_KEYDOWN, 'A'}));
    EXPECT_EQ(g_input[1], (std::pair<UINT, WPARAM>{WM_KEYUP, 'A'}));

    DestroyWindow(plain);
    DestroyWindow(dbl);
    // The backend is shared by the whole process; going back to headless keeps later tests off
    // this X server, which ends with the test.
    EXPECT_TRUE(kestro::display::select_backend(kestro::display::Backend::Headless));
    unsetenv("DISPLAY");
}

} // namespace

namespace {

TEST(HostClipboard, TextConversions) {
    struct Case {
        const char* ansi;
        const char* utf8;
    };
    // Each pair is checked in both directions, so the ANSI side needs CR LF and the UTF-8 side a
    // bare LF. The literals are split before "e" because the compiler would otherwise read that
    // letter as another hex digit of the escape.
    const Case cases[] = {
        {"plain", "plain"},
        {"two\r\nlines", "two\nlines"},
        {"Gr\xFC\xDF"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"\x80 5", "\xE2\x82\xAC 5"},
        {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(kestro::display::sdl::ansi_to_utf8(cases[i].ansi), cases[i].utf8) << "case " << i;
        EXPECT_EQ(kestro::display::sdl::utf8_to_ansi(cases[i].utf8), cases[i].ansi) << "case " << i;
    }
    // What the ANSI set cannot hold becomes '?', and broken UTF-8 never runs past the end.
    EXPECT_EQ(kestro::display::sdl::utf8_to_ansi("\xE4\xB8\xAD x"), "? x");
    // The sequence announces three bytes but only two are there; the fragment becomes a single
    // question mark.
    EXPECT_EQ(kestro::display::sdl::utf8_to_ansi("a\xE2\x82"), "a?");
}

// Punctuation keys reach programs as the classic virtual keys and type their characters.
TEST_F(DesktopTest, PunctuationKeysTypeTheirCharacters) {
    ASSERT_NE(register_class("KKeys", DefWindowProc), 0);
    HWND w = CreateWindow("KKeys", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 0, nullptr);
    SetFocus(w);
    struct Case {
        int sdl;
        WPARAM vk;
        bool shift;
        char expected;
    };
    const Case cases[] = {
        {SDLK_MINUS, VK_OEM_MINUS, false, '-'},   {SDLK_MINUS, VK_OEM_MINUS, true, '_'},
        {SDLK_KP_MINUS, VK_SUBTRACT, false, '-'}, {SDLK_EQUALS, VK_OEM_PLUS, true, '+'},
        {SDLK_COMMA, VK_OEM_COMMA, false, ','},   {SDLK_PERIOD, VK_OEM_PERIOD, false, '.'},
        {SDLK_SLASH, VK_OEM_2, true, '?'},        {SDLK_SEMICOLON, VK_OEM_1, true, ':'},
        {SDLK_BACKQUOTE, VK_OEM_3, false, '`'},   {SDLK_LEFTBRACKET, VK_OEM_4, false, '['},
        {SDLK_BACKSLASH, VK_OEM_5, false, '\\'},  {SDLK_RIGHTBRACKET, VK_OEM_6, true, '}'},
        {SDLK_QUOTE, VK_OEM_7, true, '"'},        {SDLK_KP_DIVIDE, VK_DIVIDE, false, '/'},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Checks the SDL mapping by itself; the virtual key is then fed straight to the window
        // manager, so no SDL window is needed.
        EXPECT_EQ(kestro::display::sdl::virtual_key(c.sdl), c.vk) << "case " << i;
        if (c.shift) kestro::win::key_input(WM_KEYDOWN, VK_SHIFT, 1);
        kestro::win::key_input(WM_KEYDOWN, c.vk, 1);
        char got = 0;
        MSG m;
        // TranslateMessage posts WM_CHAR to the same queue, so a later pass of this loop picks it
        // up. If no character arrives, got stays 0 and the case fails.
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
            TranslateMessage(&m);
            if (m.message == WM_CHAR) got = char(m.wParam);
            DispatchMessage(&m);
        }
        // The top two bits mark a key that was down and is now released; the low word is a repeat
        // count of 1.
        kestro::win::key_input(WM_KEYUP, c.vk, LPARAM(0xC0000001));
        // Shift must be up again before the next case: a shifted minus gives '_', and the case
        // after it expects a plain '-'.
        if (c.shift) kestro::win::key_input(WM_KEYUP, VK_SHIFT, LPARAM(0xC0000001));
        // Removes the key-up messages so they do not reach the next case.
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
            DispatchMessage(&m);
        EXPECT_EQ(got, c.expected) << "case " << i;
    }
    DestroyWindow(w);
}

// On the SDL desktop CF_TEXT is the host's clipboard: another X client (xclip) sees what a
// program puts there, and a program reads what that client put.
TEST_F(DesktopTest, HostClipboardExchangesTextUnderXvfb) {
    xvfb_helpers::Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
    if (std::system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xclip";
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    xvfb_helpers::pin_x_libraries();
    ASSERT_TRUE(kestro::display::select_backend(kestro::display::Backend::Sdl));

    // Clipboard memory must be movable. The text takes 10 bytes plus its terminator, well within
    // 32.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 32);
    std::strcpy(static_cast<char*>(GlobalLock(mem)), "Fax \x80 Gr\xFC\xDF");
    GlobalUnlock(mem);
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    // From here the clipboard owns the block, so the test does not free it.
    SetClipboardData(CF_TEXT, mem);
    CloseClipboard();
    std::string seen;
    // Bounded by time, not tries: on a loaded machine each X round trip can take seconds.
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::seconds(40);
    while (clock::now() < deadline && seen != "Fax \xE2\x82\xAC Gr\xC3\xBC\xC3\x9F") {
        usleep(20000);
        // The timeout stops one unanswered request from using up the whole deadline.
        seen = xvfb_helpers::run("timeout 5 xclip -selection clipboard -o 2>/dev/null");
    }
    EXPECT_EQ(seen, "Fax \xE2\x82\xAC Gr\xC3\xBC\xC3\x9F");

    // xclip keeps the selection until the test's X server goes away.
    ASSERT_EQ(std::system("printf 'from the host\\nline 2' | timeout 60 xclip -selection clipboard "
                          "-i >/dev/null 2>&1 &"),
              0);
    std::string got;
    deadline = clock::now() + std::chrono::seconds(40);
    // The host text has a bare LF; a program must read CR LF.
    while (clock::now() < deadline && got != "from the host\r\nline 2") {
        usleep(20000);
        ASSERT_TRUE(OpenClipboard(0));
        // The handle still belongs to the clipboard, so the text is copied while locked and the
        // handle is not freed.
        if (HANDLE h = GetClipboardData(CF_TEXT)) {
            got = static_cast<const char*>(GlobalLock(h));
            GlobalUnlock(h);
        }
        CloseClipboard();
    }
    EXPECT_EQ(got, "from the host\r\nline 2");
    kestro::display::select_backend(kestro::display::Backend::Headless);
}

} // namespace
