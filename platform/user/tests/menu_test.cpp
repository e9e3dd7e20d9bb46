// Menus built in code and loaded from resources, driven by mouse and keyboard; accelerators;
// the framed program on the SDL desktop with its menu open.
#include "display.h"
#include "frame_fixture.h"
#include "kestro/dlgtemplate.h"
#include "kestro/gdisurface.h"
#include "xvfb.h"

#include <SDL.h>

namespace frames_test {
namespace {

using testkit::DesktopTest;

// Leaves every message to DefWindowProc, so whatever the host window below does with its menu bar
// comes from the window system alone.
LRESULT CALLBACK plain_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(h, msg, wp, lp);
}

TEST_F(DesktopTest, MenuFunctionsBuildAndReport) {
    HMENU bar = CreateMenu(), file = CreatePopupMenu(), sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(file, MF_STRING, 10, "&Open"));
    ASSERT_TRUE(AppendMenu(file, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenu(file, MF_STRING | MF_GRAYED, 12, "&Print"));
    ASSERT_TRUE(AppendMenu(sub, MF_STRING | MF_CHECKED, 20, "&Deep"));
    ASSERT_TRUE(AppendMenu(file, MF_POPUP, UINT(sub), "&More"));
    ASSERT_TRUE(AppendMenu(bar, MF_POPUP, UINT(file), "&File"));
    // With MF_BYCOMMAND the new item goes in front of the one whose id is 12. File then reads 10,
    // separator, 11, 12, More, which puts the pop-up at position 4 for the checks below.
    ASSERT_TRUE(InsertMenu(file, 12, MF_BYCOMMAND | MF_STRING, 11, "&Save"));
    // Position -1 means the end, so Help lands at position 1, after File.
    ASSERT_TRUE(InsertMenu(bar, UINT(-1), MF_BYPOSITION | MF_STRING, 30, "&Help"));
    EXPECT_FALSE(AppendMenu(bar, MF_POPUP, 0x7777, "bad")); // no such sub-menu
    // No item has id 99, so there is no place to insert before and the call fails instead of
    // appending.
    EXPECT_FALSE(InsertMenu(file, 99, MF_BYCOMMAND, 1, "x"));
    // A menu inside itself would never end: refused, directly and through a sub-menu.
    EXPECT_FALSE(AppendMenu(sub, MF_POPUP, UINT(sub), "&Loop"));
    // The bar holds File and File holds sub, so hanging the bar under sub would close a ring two
    // levels up.
    EXPECT_FALSE(AppendMenu(sub, MF_POPUP, UINT(bar), "&Loop"));
    // Changing an existing item into a pop-up needs the same ring check as adding one. The refusal
    // must also leave item 20 as it was, since the table below still expects it checked.
    EXPECT_FALSE(ModifyMenu(sub, 20, MF_BYCOMMAND | MF_POPUP, UINT(file), "&Loop"));
    struct Case {
        UINT got, expected;
    };
    char buf[16];
    // Braced initialisers run from top to bottom, and these rows depend on it. CheckMenuItem and
    // EnableMenuItem return the previous state, so the two calls on item 10 give unchecked, then
    // checked. For a pop-up, the state holds the number of items in its sub-menu in the high byte:
    // sub has one, hence 1 << 8.
    const Case cases[] = {
        {UINT(GetMenuItemCount(bar)), 2},
        {UINT(GetMenuItemCount(file)), 5},
        {GetMenuItemID(file, 0), 10},
        {GetMenuItemID(file, 1), 0},        // separator
        {GetMenuItemID(file, 4), UINT(-1)}, // pop-up
        {GetMenuItemID(file, 9), UINT(-1)}, // no such position
        {GetMenuItemID(bar, 1), 30},
        {GetMenuState(file, 11, MF_BYCOMMAND), 0},
        {GetMenuState(bar, 20, MF_BYCOMMAND), MF_CHECKED}, // found in a sub-menu
        {GetMenuState(file, 12, MF_BYCOMMAND), MF_GRAYED},
        {GetMenuState(file, 1, MF_BYPOSITION), MF_SEPARATOR},
        {GetMenuState(file, 4, MF_BYPOSITION), (1u << 8) | MF_POPUP},
        {GetMenuState(file, 99, MF_BYCOMMAND), UINT(-1)},
        {UINT(CheckMenuItem(bar, 10, MF_CHECKED)), MF_UNCHECKED},
        {UINT(CheckMenuItem(bar, 10, MF_UNCHECKED)), MF_CHECKED},
        {UINT(CheckMenuItem(bar, 99, MF_CHECKED)), UINT(-1)},
        {UINT(EnableMenuItem(file, 12, MF_ENABLED)), MF_GRAYED},
        {UINT(EnableMenuItem(file, 0, MF_BYPOSITION | MF_DISABLED)), MF_ENABLED},
        {GetMenuState(file, 10, MF_BYCOMMAND), MF_DISABLED},
        {UINT(EnableMenuItem(file, 99, MF_GRAYED)), UINT(-1)},
        {UINT(GetMenuString(bar, 11, buf, sizeof buf, MF_BYCOMMAND)), 5},
        {UINT(GetMenuString(bar, 0, buf, 3, MF_BYPOSITION)), 2},
        {UINT(GetMenuString(bar, 77, buf, sizeof buf, MF_BYCOMMAND)), 0},
        {UINT(GetSubMenu(file, 4) == sub), 1},
        {UINT(GetSubMenu(file, 0)), 0},
        {UINT(GetMenuItemCount(0x1234)), UINT(-1)},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
    // A size of 3 leaves room for two characters and the terminator, so "&File" was cut to "&F".
    // The later lookup of id 77 failed and must not have touched the buffer.
    EXPECT_STREQ(buf, "&F");
    // Modify, remove (the sub-menu lives on) and delete (the sub-menu goes with it).
    ASSERT_TRUE(ModifyMenu(file, 11, MF_BYCOMMAND | MF_STRING, 13, "Save &As"));
    // The item now answers to id 13 instead of 11, and the length counts the ampersand and the
    // space but not the terminator.
    EXPECT_EQ(GetMenuString(file, 13, buf, sizeof buf, MF_BYCOMMAND), 8);
    // Position 4 is More. Taking it out leaves four items, so appending it again puts it back at
    // position 4, where DeleteMenu then finds it.
    ASSERT_TRUE(RemoveMenu(file, 4, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(sub));
    ASSERT_TRUE(AppendMenu(file, MF_POPUP, UINT(sub), "&More"));
    ASSERT_TRUE(DeleteMenu(file, 4, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sub));
    // Only positions 0 to 3 are left after the deletion.
    EXPECT_FALSE(DeleteMenu(file, 4, MF_BYPOSITION));

    // A bar on a window: the client area makes room for it, and gives it back.
    testkit::register_class("KMenuHost", plain_proc);
    HWND w = CreateWindow("KMenuHost", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, 0,
                          bar, 0, nullptr);
    EXPECT_EQ(GetMenu(w), bar);
    RECT with, without;
    GetClientRect(w, &with);
    // Setting no menu detaches the bar without destroying it, which is why the same handle can be
    // put back further down.
    ASSERT_TRUE(SetMenu(w, 0));
    GetClientRect(w, &without);
    // The bar takes its height from the client area, so the area is taller by one bar row once the
    // menu is gone.
    EXPECT_EQ(without.bottom - with.bottom, 18);
    EXPECT_FALSE(SetMenu(w, 0x4321));
    SetMenu(w, bar);
    // A window destroys its menu with it.
    DestroyWindow(w);
    EXPECT_FALSE(IsMenu(bar));
    // File was never attached to the window itself; it goes because it hangs under the bar.
    EXPECT_FALSE(IsMenu(file));
}

TEST_F(FrameTest, MenuFromResourcesIsTheClassMenu) {
    HWND w = start();
    ASSERT_TRUE(w);
    HMENU bar = GetMenu(w);
    ASSERT_TRUE(bar);
    char text[32];
    GetMenuString(bar, 1, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "&Edit");
    EXPECT_EQ(GetMenuItemCount(bar), 3);
    // The third entry of the bar is a plain command. Had it been a pop-up, GetMenuItemID would
    // have returned -1.
    EXPECT_EQ(GetMenuItemID(bar, 2), UINT(IDM_ABOUT));
    HMENU file = GetSubMenu(bar, 0);
    EXPECT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(GetMenuState(file, IDM_SAVE, MF_BYCOMMAND), UINT(MF_GRAYED));
    EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), UINT(MF_SEPARATOR));
    // Looking up by command from the bar searches the sub-menus too, so the item is found without
    // naming the menu it sits in.
    EXPECT_EQ(GetMenuState(bar, IDM_WRAP, MF_BYCOMMAND), UINT(MF_CHECKED));
    GetMenuString(file, IDM_OPEN, text, sizeof text, MF_BYCOMMAND);
    // The tab and the shortcut text after it are part of the item's string; nothing strips them on
    // reading.
    EXPECT_STREQ(text, "&Open...\tCtrl+O");
    // Position 1 on the bar is Edit, and position 3 inside it opens the nested Zoom menu.
    HMENU zoom = GetSubMenu(GetSubMenu(bar, 1), 3);
    EXPECT_EQ(GetMenuItemID(zoom, 1), UINT(IDM_ZOOM_OUT));
    HINSTANCE inst = HINSTANCE(GetWindowWord(w, GWW_HINSTANCE));
    EXPECT_EQ(LoadMenu(inst, MAKEINTRESOURCE(999)), 0);
    // The same resource id finds nothing without the instance of the program that carries it.
    EXPECT_EQ(LoadMenu(0, MAKEINTRESOURCE(IDM_FRAME)), 0);
    // Each load builds a menu of its own. This one is attached to no window, so no window destroys
    // it and the test has to.
    HMENU again = LoadMenu(inst, MAKEINTRESOURCE(IDM_FRAME));
    EXPECT_TRUE(again && again != bar);
    DestroyMenu(again);
}

// Returns TRUE for WM_INITDIALOG, which leaves the first focus to the dialog manager, and FALSE
// for the rest, so that default handling applies.
BOOL CALLBACK quiet_dialog(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG;
}

// A dialog template naming a menu gets it loaded from the program's resources.
TEST_F(FrameTest, DialogTemplateMenuIsLoaded) {
    HWND w = start();
    ASSERT_TRUE(w);
    HINSTANCE inst = HINSTANCE(GetWindowWord(w, GWW_HINSTANCE));
    struct Case {
        dlg::NameOrId menu;
        bool created;
    };
    // A template may give the menu as a number or as "#" followed by that number in digits, and
    // both must reach the same resource. When the menu can't be found, the dialog is not created
    // at all, rather than appearing without a bar.
    const Case cases[] = {{{"", WORD(IDM_FRAME)}, true},
                          {{"#" + std::to_string(IDM_FRAME), std::nullopt}, true},
                          {{"", WORD(999)}, false},
                          {{"NOSUCHMENU", std::nullopt}, false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        dlg::DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION;
        t.cx = 100;
        t.cy = 50;
        t.caption = "Menued";
        t.menu = cases[i].menu;
        std::vector<uint8_t> bytes = dlg::build_template(t);
        // The dialog is modeless, so the handle comes back at once and its menu can be read while
        // it is open.
        HWND d = CreateDialogIndirectParam(inst, bytes.data(), w, quiet_dialog, 0);
        EXPECT_EQ(d != 0, cases[i].created) << "case " << i;
        if (!d) continue;
        HMENU bar = GetMenu(d);
        ASSERT_TRUE(bar) << "case " << i;
        // Three entries, the same as on the frame window's own bar, show that the right resource
        // was loaded.
        EXPECT_EQ(GetMenuItemCount(bar), 3) << "case " << i;
        DestroyWindow(d);
    }
}

MSG g_filtered;
std::vector<int> g_filter_codes;
// Records the code and returns 0, which lets the menu loop handle the message as usual; a nonzero
// result would swallow the click under test.
LRESULT CALLBACK filter_hook(int code, WPARAM, LPARAM lp) {
    g_filter_codes.push_back(code);
    g_filtered = *reinterpret_cast<MSG*>(lp);
    return 0;
}

TEST_F(FrameTest, MouseOpensTheBarMenuAndChoosesAnItem) {
    HWND w = start();
    ASSERT_TRUE(w);
    g_filter_codes.clear();
    // The hook is tied to the task that owns the window, so it sees that task's menu loop and no
    // other.
    HHOOK hook = SetWindowsHookEx(WH_MSGFILTER, filter_hook, 0, GetWindowTask(w));
    click(bar_point(5)); // File
    ASSERT_TRUE(popup());
    // The owner hears that the menu is starting before it hears which pop-up opens, which gives it
    // time to update the items.
    EXPECT_EQ(g_seen.menu_events, (std::vector<std::string>{"init", "popup 0"}));
    EXPECT_FALSE(g_seen.idle.empty());
    // While the menu waits for input its owner gets idle notices, and their wParam tells a menu
    // loop from a dialog box.
    EXPECT_EQ(g_seen.idle.back(), WPARAM(MSGF_MENU));
    // A grayed item does nothing; the menu stays.
    click(popup_item(1));
    EXPECT_TRUE(g_seen.commands.empty());
    ASSERT_TRUE(popup());
    EXPECT_FALSE(g_filter_codes.empty());
    EXPECT_EQ(g_filter_codes.back(), MSGF_MENU);
    click(popup_item(2, 1)); // Exit, below the separator
    EXPECT_FALSE(popup());
    ASSERT_EQ(g_seen.commands.size(), 1u);
    EXPECT_EQ(g_seen.commands[0].first, UINT(IDM_EXIT));
    // A zero lParam marks a command chosen from a menu. Accelerators send 1 in the high word
    // instead, as their own test checks.
    EXPECT_EQ(g_seen.commands[0].second, 0);
    // A click outside every menu closes it without a command.
    click(bar_point(5));
    ASSERT_TRUE(popup());
    click({900, 700});
    EXPECT_FALSE(popup());
    // The list was not cleared after Exit, so a count still at one means the outside click added
    // nothing.
    EXPECT_EQ(g_seen.commands.size(), 1u);
    UnhookWindowsHookEx(hook);
}

TEST_F(FrameTest, KeyboardWalksTheMenus) {
    HWND w = start();
    ASSERT_TRUE(w);
    struct Case {
        std::vector<std::pair<WPARAM, bool>> keys; // key, with Alt
        UINT expected;                             // command, 0 for none
    };
    // Opening a menu by keyboard selects its first item. Thus Alt+E then Down reaches Paste, and
    // Alt+E then Up wraps round to Zoom, where Right opens it on Zoom In. Right and Left carry an
    // open pop-up along the bar. One Escape closes the pop-up and a second leaves the bar.
    const Case cases[] = {
        {{{'E', true}, {VK_DOWN, false}, {VK_RETURN, false}}, IDM_PASTE},
        {{{'E', true}, {'Z', false}, {'O', false}}, IDM_ZOOM_OUT},
        {{{'E', true}, {VK_UP, false}, {VK_RIGHT, false}, {VK_RETURN, false}}, IDM_ZOOM_IN},
        {{{'F', true}, {VK_RIGHT, false}, {VK_LEFT, false}, {VK_RETURN, false}}, IDM_OPEN},
        {{{VK_MENU, false}, {VK_RIGHT, false}, {VK_RIGHT, false}, {VK_RETURN, false}}, IDM_ABOUT},
        {{{VK_F10, false}, {VK_DOWN, false}, {'X', false}}, IDM_EXIT},
        {{{'F', true}, {VK_ESCAPE, false}, {VK_ESCAPE, false}}, 0},
        {{{'A', true}}, IDM_ABOUT}, // a command on the bar itself
        {{{'F', true}, {'S', false}, {VK_ESCAPE, false}, {VK_ESCAPE, false}}, 0}, // grayed
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        g_seen.commands.clear();
        for (auto [vk, alt] : cases[i].keys) {
            // Tapping Alt selects the bar only when no other key comes between press and release,
            // so the pair is sent by hand. In the lParam, bit 29 says Alt is held; bits 30 and 31
            // mark the release of a key that was down.
            if (vk == VK_MENU) {
                win::key_input(WM_SYSKEYDOWN, VK_MENU, 0x20000001);
                win::key_input(WM_SYSKEYUP, VK_MENU, LPARAM(0xC0000001));
                desktop.run_until_idle();
            } else if (alt) {
                alt_key(vk);
            } else {
                key(vk);
            }
        }
        // Zero stands for "no command", matching the table, so an empty list and an expected 0
        // compare equal.
        UINT got = g_seen.commands.empty() ? 0 : g_seen.commands.back().first;
        EXPECT_EQ(got, cases[i].expected) << "case " << i;
        EXPECT_LE(g_seen.commands.size(), 1u) << "case " << i;
        EXPECT_FALSE(popup()) << "case " << i;
        if (popup()) { // leave no menu open for the next case
            key(VK_ESCAPE);
            key(VK_ESCAPE);
        }
    }
}

TEST_F(FrameTest, ContextMenuChoosesFromTrackPopupMenu) {
    HWND w = start();
    ASSERT_TRUE(w);
    POINT p{200, 200};
    mouse(WM_RBUTTONDOWN, p, MK_RBUTTON);
    mouse(WM_RBUTTONUP, p);
    HWND pop = popup();
    ASSERT_TRUE(pop);
    RECT r;
    GetWindowRect(pop, &r);
    // The menu's top left corner sits exactly at the pointer.
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 200);
    click(popup_item(1)); // Paste
    EXPECT_FALSE(popup());
    ASSERT_EQ(g_seen.commands.size(), 1u);
    EXPECT_EQ(g_seen.commands[0].first, UINT(IDM_PASTE));
}

TEST_F(FrameTest, AcceleratorsSendTheirCommands) {
    HWND w = start();
    ASSERT_TRUE(w);
    struct Case {
        WPARAM vk;
        bool shift, ctrl;
        UINT expected; // 0: no command
    };
    // Modifiers must match exactly: Shift+F3 pastes while F3 alone does nothing.
    const Case cases[] = {
        {'O', false, true, IDM_OPEN}, // "^O": the control character
        {'X', false, true, IDM_CUT},  // virtual key with Control
        {'X', false, false, 0},       // without Control
        {VK_F3, true, false, IDM_PASTE}, {VK_F3, false, false, 0},
        {VK_F2, false, false, 0}, // its menu item is grayed
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        g_seen.commands.clear();
        g_seen.menu_events.clear();
        uikit::press(desktop, cases[i].vk, cases[i].shift, cases[i].ctrl);
        desktop.run_until_idle();
        // The log is emptied for each case, so a command here can only come from the key just
        // pressed.
        UINT got = g_seen.commands.empty() ? 0 : g_seen.commands.back().first;
        EXPECT_EQ(got, cases[i].expected) << "case " << i;
        if (cases[i].expected) {
            EXPECT_EQ(HIWORD(g_seen.commands.back().second), 1) << "case " << i;
            // The menus were told first, so that they could update the item.
            EXPECT_EQ(g_seen.menu_events.size(), 2u) << "case " << i;
        }
    }
    HINSTANCE inst = HINSTANCE(GetWindowWord(w, GWW_HINSTANCE));
    // Loading the table again yields the handle the program already holds, unlike LoadMenu, which
    // makes a new menu each time.
    EXPECT_EQ(LoadAccelerators(inst, MAKEINTRESOURCE(IDA_FRAME)), g_seen.accel);
    EXPECT_EQ(LoadAccelerators(inst, "NONE"), 0);
    MSG m{w, WM_KEYDOWN, 'X', 1, 0, {}};
    // An unknown table handle translates nothing, and the zero tells a message loop to go on and
    // dispatch the key itself.
    EXPECT_EQ(TranslateAccelerator(w, 0x1234, &m), 0);
}

// On the SDL desktop under Xvfb: the program's File menu opened by a real click, as shown.
TEST_F(FrameTest, SdlDesktopShowsTheOpenMenu) {
    xvfb_helpers::Xvfb x;
    if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
    // Both variables have to be set before the backend is chosen, because SDL reads them when it
    // opens its video driver.
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    xvfb_helpers::pin_x_libraries();
    ASSERT_TRUE(display::select_backend(display::Backend::Sdl));
    HWND w = start();
    ASSERT_TRUE(w);
    // Alternates presenting the screen with letting time pass, so that an SDL event travels
    // through the tasks and the resulting paint gets out again.
    auto pump = [&] {
        for (int i = 0; i < 5; ++i) {
            display::flush();
            desktop.advance(20);
        }
    };
    pump();
    POINT at = bar_point(5);
    for (Uint32 type :
         {Uint32(SDL_MOUSEMOTION), Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = at.x;
            e.motion.y = at.y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = at.x;
            e.button.y = at.y;
        }
        SDL_PushEvent(&e);
        pump();
    }
    HWND pop = popup();
    ASSERT_TRUE(pop);
    RECT pr;
    GetWindowRect(pop, &pr);
    // A point just inside the lower right corner lies clear of the item text, so it shows the
    // plain menu background.
    EXPECT_EQ(uikit::pixel(pr.right - 4, pr.bottom - 4), GetSysColor(COLOR_MENU));
    EXPECT_EQ(uikit::pixel(at.x, at.y - 7), GetSysColor(COLOR_HIGHLIGHT)); // File, selected
    RECT wr = rect(w);
    // The caption keeps its active colour, so opening the menu did not take activation from the
    // frame window.
    EXPECT_EQ(uikit::pixel(wr.right - 60, wr.top + 10), GetSysColor(COLOR_ACTIVECAPTION));

    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/kestro-sdlmenu-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string png = std::string(dir) + "/menu.png";
    EXPECT_TRUE(uikit::screenshot(png));
    std::string grab = std::string(dir) + "/grab.rgb";
    // Starts as "different" so that the loop runs at least once. The X server draws in its own
    // time, so the grab is repeated up to 20 times with 50 ms between tries.
    size_t diff = 1;
    for (int i = 0; i < 20 && diff; ++i) {
        display::flush();
        xvfb_helpers::run("import -display " + x.display + " -window root -depth 8 rgb:" + grab +
                          " 2>/dev/null");
        std::vector<uint8_t> shown = xvfb_helpers::read_file(grab);
        const auto& fb = gdi::screen();
        // A missing or short grab has the wrong size and counts as different, which also keeps the
        // indexing below within the buffer.
        diff = shown.size() == size_t(fb.width * fb.height * 3) ? 0 : 1;
        // The break leaves only the inner loop; testing diff here ends the outer one as well.
        for (int y = pr.top; y < pr.bottom && !diff; ++y)
            for (int xx = pr.left; xx < pr.right; ++xx) {
                uint32_t c = fb.get(xx, y);
                const uint8_t* p = &shown[size_t((y * fb.width + xx) * 3)];
                // The framebuffer keeps red in the lowest byte, while the grab holds red, green,
                // blue in turn. A pixel 0xC08040 must therefore appear as the bytes 40, 80, C0.
                if (p[0] != (c & 0xFF) || p[1] != ((c >> 8) & 0xFF) || p[2] != (c >> 16)) {
                    diff = 1;
                    break;
                }
            }
        if (diff) usleep(50000);
    }
    EXPECT_EQ(diff, 0u); // the X server shows the open menu as painted
    std::filesystem::remove_all(dir);
    key(VK_ESCAPE);
    key(VK_ESCAPE);
    EXPECT_FALSE(popup());
    // Back to the headless backend before x goes out of scope, so that the display is not in use
    // when its server object is destroyed.
    display::select_backend(display::Backend::Headless);
}

} // namespace
} // namespace frames_test
