// An MDI frame with three children: tile, cascade, activate, next, maximise, close, the window
// list, and the maximised child's buttons in the frame's bar.
#include "frame_fixture.h"

namespace frames_test {
namespace {

// Runs an MDI program whose handles and activation record sit in g_mdi, shared by its window
// procedures and the tests. mdi_main stores the Window menu before it creates the frame, because
// the frame's WM_CREATE builds the client from it, and the children are then created through the
// client. Tests send messages to the client, which act at once, or post commands and feed input,
// which need the desktop to run until idle before anything is checked. The first test is one long
// sequence in which each step starts from the state the last one left.
struct Mdi {
    HWND frame = 0, client = 0;
    HWND kids[3] = {};
    HMENU window_menu = 0;
    std::vector<std::pair<HWND, bool>> activations; // child, activated
};
Mdi g_mdi;

// Children take ids from kFirst up, and the same ids are their commands in the window list, so
// menu commands must stay clear of that range.
constexpr UINT kFirst = 500, kTile = 2, kCascade = 3;

LRESULT CALLBACK frame_wnd(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE: {
        CLIENTCREATESTRUCT ccs{g_mdi.window_menu, kFirst};
        // The size can be zero because DefFrameProc fits the client to the frame on WM_SIZE.
        g_mdi.client = CreateWindow("MDICLIENT", "", WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                                    0, 0, h, 1, 0, &ccs);
        return 0;
    }
    case WM_COMMAND:
        if (wp == kTile) SendMessage(g_mdi.client, WM_MDITILE, MDITILE_VERTICAL, 0);
        if (wp == kCascade) SendMessage(g_mdi.client, WM_MDICASCADE, 0, 0);
        // Commands go on to DefFrameProc, which turns the window list's ids into activations.
        // Returning here would leave the list dead.
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    // The client is still 0 for messages that come before WM_CREATE has made it.
    return DefFrameProc(h, g_mdi.client, msg, wp, lp);
}

LRESULT CALLBACK doc_wnd(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // wParam tells whether this child is gaining or losing activation. The message is passed on
    // afterwards, as DefMDIChildProc has its own work to do for it.
    if (msg == WM_MDIACTIVATE) g_mdi.activations.push_back({h, wp != 0});
    return DefMDIChildProc(h, msg, wp, lp);
}

int mdi_main(HINSTANCE inst, HINSTANCE, LPSTR, int) {
    WNDCLASS wc{};
    wc.lpfnWndProc = frame_wnd;
    wc.hInstance = inst;
    wc.lpszClassName = "KMdiFrame";
    RegisterClass(&wc);
    wc.lpfnWndProc = doc_wnd;
    wc.lpszClassName = "KDoc";
    wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
    RegisterClass(&wc);
    HMENU bar = CreateMenu(), file = CreatePopupMenu(), win = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 1, "&New");
    AppendMenu(win, MF_STRING, kTile, "&Tile");
    AppendMenu(win, MF_STRING, kCascade, "&Cascade");
    AppendMenu(bar, MF_POPUP, UINT(file), "&File");
    AppendMenu(bar, MF_POPUP, UINT(win), "&Window");
    g_mdi.window_menu = win;
    g_mdi.frame = CreateWindow("KMdiFrame", "Manager", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                               640, 480, 0, bar, inst, nullptr);
    ShowWindow(g_mdi.frame, SW_SHOWNORMAL);
    const char* titles[] = {"One", "Two", "Three"};
    for (int i = 0; i < 3; ++i) {
        MDICREATESTRUCT cs{
            "KDoc",        titles[i], inst, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
            CW_USEDEFAULT, 0,         0};
        // Each new child becomes the active one, so Three is in front when the loop ends.
        g_mdi.kids[i] = HWND(SendMessage(g_mdi.client, WM_MDICREATE, 0, LPARAM(&cs)));
    }
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) {
        // Takes the MDI keys such as Ctrl+F4 before they can be translated or dispatched as
        // ordinary keys.
        if (TranslateMDISysAccel(g_mdi.client, &m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return 0;
}

class MdiTest : public FrameTest {
  protected:
    // Replaces FrameTest's set-up instead of adding to it: FRAMETEST is not registered and
    // g_seen.main is not set, so start() and bar_point() are of no use here. The mouse, key and
    // pop-up helpers still work.
    void SetUp() override {
        g_mdi = Mdi{};
        modules::Builtin b;
        b.name = "MDITEST";
        b.file = "MDITEST.EXE";
        b.win_main = mdi_main;
        modules::register_builtin(b);
    }
    void TearDown() override {
        desktop.stop();
        modules::unregister_builtin("MDITEST");
    }
    bool start_mdi() {
        if (desktop.run_program("MDITEST") < 32) return false;
        desktop.run_until_idle();
        // The last child is created last, so its handle shows that creation ran to the end.
        return g_mdi.client && g_mdi.kids[2];
    }
    static RECT in_client(HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        // A RECT is laid out as two POINTs, so both corners are mapped in one call.
        MapWindowPoints(0, g_mdi.client, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // The low word is the active child's handle; the high word tells whether it is maximised.
    HWND active() { return HWND(LOWORD(SendMessage(g_mdi.client, WM_MDIGETACTIVE, 0, 0))); }
    // Gives the Window menu as text, one string an item: "-" for a separator, and " *" added to a
    // checked item.
    std::vector<std::string> window_list() {
        std::vector<std::string> v;
        int n = GetMenuItemCount(g_mdi.window_menu);
        for (int i = 0; i < n; ++i) {
            char t[64] = {};
            GetMenuString(g_mdi.window_menu, UINT(i), t, sizeof t, MF_BYPOSITION);
            UINT st = GetMenuState(g_mdi.window_menu, UINT(i), MF_BYPOSITION);
            std::string s = (st & MF_SEPARATOR) ? "-" : t;
            if (st & MF_CHECKED) s += " *";
            v.push_back(s);
        }
        return v;
    }
};

TEST_F(MdiTest, ThreeChildrenArrangeActivateMaximiseAndClose) {
    ASSERT_TRUE(start_mdi());
    HWND one = g_mdi.kids[0], two = g_mdi.kids[1], three = g_mdi.kids[2];
    EXPECT_EQ(active(), three);
    EXPECT_EQ(GetFocus(), three);
    EXPECT_EQ(GetDlgCtrlID(one), int(kFirst));
    EXPECT_EQ(GetDlgCtrlID(three), int(kFirst + 2));
    using L = std::vector<std::string>;
    EXPECT_EQ(window_list(), (L{"&Tile", "&Cascade", "-", "&1 One", "&2 Two", "&3 Three *"}));
    RECT cr;
    GetClientRect(g_mdi.client, &cr);
    // The frame's 640 by 480 less 4 on each side gives 632 across; the caption (19) and the bar
    // (18) also come off the height, leaving 435.
    ASSERT_EQ(cr.right, 632);
    ASSERT_EQ(cr.bottom, 435);

    struct Case {
        HWND h;
        RECT expected;
    };
    PostMessage(g_mdi.frame, WM_COMMAND, kTile, 0); // side by side, the front window first
    desktop.run_until_idle();
    // The edges are thirds of 632 rounded down, 210 and 421, so the last column ends exactly at
    // 632.
    const Case tiled[] = {
        {three, {0, 0, 210, 435}}, {two, {210, 0, 421, 435}}, {one, {421, 0, 632, 435}}};
    for (size_t i = 0; i < std::size(tiled); ++i)
        EXPECT_EQ(in_client(tiled[i].h), tiled[i].expected) << "tile " << i;
    SendMessage(g_mdi.client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
    // Rows of 435 / 3 = 145; Two is second from the front and takes the middle one.
    EXPECT_EQ(in_client(two), (RECT{0, 145, 632, 290}));
    PostMessage(g_mdi.frame, WM_COMMAND, kCascade, 0); // the front window last, in front
    desktop.run_until_idle();
    // Each child is 24 further right and down. Two such steps come off the size, 632 - 48 by 435 -
    // 48, so the last child ends at the client's corner.
    const Case cascaded[] = {
        {one, {0, 0, 584, 387}}, {two, {24, 24, 608, 411}}, {three, {48, 48, 632, 435}}};
    for (size_t i = 0; i < std::size(cascaded); ++i)
        EXPECT_EQ(in_client(cascaded[i].h), cascaded[i].expected) << "cascade " << i;
    // The frames of the windows behind do not show through the one in front.
    RECT behind;
    GetWindowRect(one, &behind);
    // One's right edge at this height lies inside Three, so the colour must be Three's background.
    EXPECT_EQ(uikit::pixel(behind.right - 1, behind.top + 200), GetSysColor(COLOR_WINDOW));
    // At (8,8) of the client only One is there, since Two starts at (24,24). The point is probed
    // again once Two is maximised.
    POINT sysbox{int16_t(behind.left + 8), int16_t(behind.top + 8)};
    EXPECT_EQ(uikit::pixel(sysbox.x, sysbox.y), GetSysColor(COLOR_BTNFACE));

    // Alt+minus, of the keypad or the main keys, opens the active child's system menu.
    for (WPARAM minus : {WPARAM(VK_SUBTRACT), WPARAM(VK_OEM_MINUS)}) {
        alt_key(minus);
        EXPECT_TRUE(popup()) << minus;
        key(VK_ESCAPE);
        EXPECT_FALSE(popup()) << minus;
    }

    // Activation, by message and by a click into a child further back.
    g_mdi.activations.clear();
    SendMessage(g_mdi.client, WM_MDIACTIVATE, one, 0);
    EXPECT_EQ(active(), one);
    EXPECT_EQ(GetWindow(one, GW_HWNDFIRST), one);
    // The child losing activation hears of it before the one gaining it.
    EXPECT_EQ(g_mdi.activations, (std::vector<std::pair<HWND, bool>>{{three, false}, {one, true}}));
    // The list keeps the order of creation; only the check mark moves.
    EXPECT_EQ(window_list().back(), "&3 Three");
    EXPECT_EQ(window_list()[3], "&1 One *");
    RECT tr;
    GetWindowRect(three, &tr);
    click({int16_t(tr.right - 10), int16_t(tr.bottom - 10)}); // only Three is there
    EXPECT_EQ(active(), three);
    // Next: the window below comes up, the current one goes to the back.
    SendMessage(g_mdi.client, WM_MDINEXT, 0, 0);
    EXPECT_EQ(active(), one);
    EXPECT_EQ(GetWindow(three, GW_HWNDLAST), three);
    // The window list activates its child.
    PostMessage(g_mdi.frame, WM_COMMAND, kFirst + 1, 0);
    // Id 501 is Two, the second child.
    desktop.run_until_idle();
    EXPECT_EQ(active(), two);

    // Maximised: the child covers the client area with its caption above it; the frame's bar
    // takes its system menu and restore button, and the state moves with activation.
    SendMessage(g_mdi.client, WM_MDIMAXIMIZE, two, 0);
    EXPECT_TRUE(IsZoomed(two));
    // The client area grown by the child's own frame and caption: 4 at the left, right and bottom,
    // and 4 + 19 = 23 at the top.
    EXPECT_EQ(in_client(two), (RECT{-4, -23, 636, 439}));
    EXPECT_EQ(HIWORD(SendMessage(g_mdi.client, WM_MDIGETACTIVE, 0, 0)), 1);
    HMENU bar = GetMenu(g_mdi.frame);
    // The frame's two menus, with the child's system menu before them and the restore button
    // after.
    EXPECT_EQ(GetMenuItemCount(bar), 4);
    EXPECT_EQ(GetSubMenu(bar, 0), GetSystemMenu(two, FALSE));
    desktop.run_until_idle();
    EXPECT_EQ(uikit::pixel(sysbox.x, sysbox.y), GetSysColor(COLOR_WINDOW)); // covered by Two
    SendMessage(g_mdi.client, WM_MDIACTIVATE, one, 0);
    EXPECT_TRUE(IsZoomed(one));
    EXPECT_FALSE(IsZoomed(two));
    EXPECT_EQ(GetSubMenu(bar, 0), GetSystemMenu(one, FALSE));
    RECT fr;
    GetWindowRect(g_mdi.frame, &fr);
    click({int16_t(fr.right - 4 - 9), int16_t(fr.top + 4 + 19 + 9)}); // the restore button
    EXPECT_FALSE(IsZoomed(one));
    EXPECT_EQ(GetMenuItemCount(bar), 2);

    // A new frame menu and Window menu take the window list along.
    HMENU bar2 = CreateMenu(), win2 = CreatePopupMenu();
    AppendMenu(win2, MF_STRING, kTile, "&Arrange");
    AppendMenu(bar2, MF_POPUP, UINT(win2), "&Window");
    // lParam carries the frame menu in its low word and the Window menu in its high word; the
    // result is the frame's previous menu.
    HMENU old = HMENU(SendMessage(g_mdi.client, WM_MDISETMENU, FALSE, MAKELPARAM(bar2, win2)));
    EXPECT_EQ(old, bar);
    EXPECT_EQ(GetMenu(g_mdi.frame), bar2);
    // window_menu is still the old menu here, which has lost its separator and list.
    EXPECT_EQ(window_list(), (L{"&Tile", "&Cascade"}));
    // window_list() reads g_mdi.window_menu, so the new menu is swapped in to be read. win2 then
    // holds the old one, ready to be put back with bar.
    std::swap(g_mdi.window_menu, win2);
    EXPECT_EQ(window_list(), (L{"&Arrange", "-", "&1 One *", "&2 Two", "&3 Three"}));
    SendMessage(g_mdi.client, WM_MDISETMENU, FALSE, MAKELPARAM(bar, win2));
    std::swap(g_mdi.window_menu, win2);
    // Destroying a bar destroys its pop-ups too, so this waits until the frame and the client use
    // the old menus again.
    DestroyMenu(bar2);

    // Ctrl+F4 closes the active child; the others keep contiguous ids and list places.
    uikit::press(desktop, VK_F4, false, true);
    EXPECT_FALSE(IsWindow(one));
    EXPECT_NE(active(), HWND(0));
    EXPECT_EQ(GetDlgCtrlID(two), int(kFirst));
    EXPECT_EQ(GetDlgCtrlID(three), int(kFirst + 1));
    L list = window_list();
    ASSERT_EQ(list.size(), 5u);
    // Only the start is compared, because either child may be active and carry the " *".
    EXPECT_EQ(list[3].substr(0, 6), "&1 Two");
    EXPECT_EQ(list[4].substr(0, 8), "&2 Three");
    // Maximised, the child's system menu sits first in the frame's bar and works from there.
    HWND up = active();
    SendMessage(g_mdi.client, WM_MDIMAXIMIZE, up, 0);
    GetWindowRect(g_mdi.frame, &fr);
    // The middle of the first bar item, which is the child's system menu while it is maximised.
    click({int16_t(fr.left + 4 + 9), int16_t(fr.top + 4 + 19 + 9)});
    ASSERT_TRUE(popup());
    click(popup_item(5, 1)); // Close, below a separator
    EXPECT_FALSE(IsWindow(up));
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    // One of the two was closed through its system menu, so only the one still alive is destroyed.
    for (HWND c : {two, three})
        if (IsWindow(c)) SendMessage(g_mdi.client, WM_MDIDESTROY, c, 0);
    EXPECT_EQ(active(), HWND(0));
    EXPECT_EQ(window_list(), (L{"&Tile", "&Cascade"}));
}

TEST_F(MdiTest, MinimisedChildrenLineUpAtTheBottom) {
    ASSERT_TRUE(start_mdi());
    ShowWindow(g_mdi.kids[0], SW_MINIMIZE);
    ShowWindow(g_mdi.kids[1], SW_MINIMIZE);
    desktop.run_until_idle();
    RECT a = in_client(g_mdi.kids[0]), b = in_client(g_mdi.kids[1]);
    EXPECT_EQ(a.bottom, 435);
    EXPECT_EQ(b.top, a.top);
    EXPECT_NE(a.left, b.left);
    // Moves one icon out of the row, so that arranging has something to put back.
    SetWindowPos(g_mdi.kids[0], 0, 300, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessage(g_mdi.client, WM_MDIICONARRANGE, 0, 0);
    a = in_client(g_mdi.kids[0]);
    b = in_client(g_mdi.kids[1]);
    EXPECT_EQ(a.top, 435 - 72);
    // Places are 72 wide from a margin of 8, so the second starts at 80. Taking the smaller and
    // the larger leaves open which icon comes first.
    EXPECT_EQ(std::min(a.left, b.left), 8);
    EXPECT_EQ(std::max(a.left, b.left), 80);
    // Tiling leaves the icon row free.
    SendMessage(g_mdi.client, WM_MDITILE, 0, 0);
    // The one child not minimised gets the height above the icons, 435 - 72 = 363.
    EXPECT_EQ(in_client(g_mdi.kids[2]).bottom, 435 - 72);
}

} // namespace
} // namespace frames_test
