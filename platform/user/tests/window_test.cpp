/*
 * Drives the window manager through the Windows calls a program would make, and checks the
 * results, the messages sent and the order they come in. Window procedures report through
 * file-level variables, above all a trace of creation and destruction, which tests clear before
 * the step they measure. The shared fixture registers a tracing class and makes windows of one
 * fixed size, so expected coordinates can be worked out by hand. Most tests stay in the host task;
 * some start a second one to check how tasks affect each other.
 */
#include "kestro/testkit.h"

#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kestro;
using testkit::DesktopTest;
using testkit::register_class;

std::vector<std::string> g_trace;

// Records creation and destruction with the window's title. The creation parameter selects a
// failure: 1 refuses at WM_NCCREATE and 2 at WM_CREATE.
LRESULT CALLBACK tracing_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    char name[32] = "";
    // GetWindowText can send these two messages to this very procedure, so asking for the title
    // while handling them could recurse without end.
    if (msg != WM_GETTEXT && msg != WM_GETTEXTLENGTH) GetWindowText(h, name, sizeof name);
    switch (msg) {
    case WM_NCCREATE: {
        // The default handling stores the title, so the name is read again afterwards; the read at
        // the top came too early.
        LRESULT r = DefWindowProc(h, msg, wp, lp);
        GetWindowText(h, name, sizeof name);
        g_trace.push_back(std::string("nccreate ") + name);
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
        if (cs->lpCreateParams == reinterpret_cast<LPVOID>(1)) return FALSE;
        return r;
    }
    case WM_CREATE: {
        g_trace.push_back(std::string("create ") + name);
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
        return cs->lpCreateParams == reinterpret_cast<LPVOID>(2) ? -1 : 0;
    }
    case WM_DESTROY:
        g_trace.push_back(std::string("destroy ") + name);
        return 0;
    case WM_NCDESTROY:
        g_trace.push_back(std::string("ncdestroy ") + name);
        return 0;
    case WM_USER: // destroys itself from inside its own handler
        DestroyWindow(h);
        // A value that the default handling would not give, so the sender can tell that the result
        // survived the window.
        return 7;
    }
    return DefWindowProc(h, msg, wp, lp);
}

struct Windows : DesktopTest {
    void SetUp() override {
        g_trace.clear();
        // Registered for each test with 4 extra bytes per window.
        ASSERT_NE(register_class("Tracer", tracing_proc, 4), 0);
    }
    // Places the window at 10,20 with a size of 200 by 100, so a top-level one reaches to 210,120.
    // For a child the position is relative to the parent's client area, and the menu argument
    // carries its id.
    HWND make(const char* title, DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = 0, int id = 0,
              LPVOID param = nullptr) {
        return CreateWindow("Tracer", title, style, 10, 20, 200, 100, parent, HMENU(id), 0, param);
    }
};

TEST_F(Windows, CreationFailuresLeaveNoWindow) {
    // The trace shows how far creation got. A refusal at WM_NCCREATE skips WM_DESTROY, while one
    // at WM_CREATE brings both destruction messages.
    struct Case {
        uintptr_t param;
        std::vector<std::string> trace;
    } cases[] = {
        {1, {"nccreate a", "ncdestroy a"}},
        {2, {"nccreate a", "create a", "destroy a", "ncdestroy a"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        g_trace.clear();
        HWND h = make("a", WS_OVERLAPPEDWINDOW, 0, 0, reinterpret_cast<LPVOID>(cases[i].param));
        EXPECT_EQ(h, 0) << "case " << i;
        EXPECT_EQ(g_trace, cases[i].trace) << "case " << i;
        EXPECT_EQ(FindWindow("Tracer", nullptr), 0) << "case " << i;
    }
    EXPECT_EQ(CreateWindow("NoSuchClass", "x", 0, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
    // A child needs a parent that exists: neither 0 nor an unknown handle will do.
    EXPECT_EQ(CreateWindow("Tracer", "x", WS_CHILD, 0, 0, 1, 1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(CreateWindow("Tracer", "x", WS_CHILD, 0, 0, 1, 1, 0x7777, 0, 0, nullptr), 0);
}

TEST_F(Windows, DestroyReachesChildrenFirstAndOwnedPopups) {
    HWND top = make("top");
    HWND c1 = make("c1", WS_CHILD, top, 1);
    HWND c2 = make("c2", WS_CHILD, top, 2);
    HWND gc = make("gc", WS_CHILD, c1, 3);
    HWND popup = make("popup", WS_POPUP, top);
    ASSERT_TRUE(top && c1 && c2 && gc && popup);
    EXPECT_EQ(GetParent(c1), top);
    EXPECT_EQ(GetParent(popup), top); // the owner
    EXPECT_TRUE(IsChild(top, gc));
    // An owned popup reports its owner through GetParent but is not counted among its children.
    EXPECT_FALSE(IsChild(top, popup));
    EXPECT_EQ(GetDlgItem(top, 2), c2);
    EXPECT_EQ(GetWindow(top, GW_CHILD), c1); // creation order is z-order for children
    EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
    g_trace.clear();
    EXPECT_TRUE(DestroyWindow(top));
    // The owned popup goes completely first. The rest goes in two passes, WM_DESTROY and then
    // WM_NCDESTROY, and in both the grandchild comes before its parent and the top window last.
    EXPECT_THAT(g_trace,
                ::testing::ElementsAre("destroy popup", "ncdestroy popup", "destroy gc",
                                       "destroy c1", "destroy c2", "destroy top", "ncdestroy gc",
                                       "ncdestroy c1", "ncdestroy c2", "ncdestroy top"));
    for (HWND h : {top, c1, c2, gc, popup})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(top));
}

TEST_F(Windows, DestroyedInsideItsOwnHandler) {
    HWND h = make("self");
    // The handler has destroyed the window by the time it returns, and its result must still reach
    // the sender.
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 7);
    EXPECT_FALSE(IsWindow(h));
    // A dead handle is harmless: sends, reads and writes answer 0 and a post reports failure.
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_EQ(GetWindowLong(h, GWL_STYLE), 0);
    EXPECT_EQ(SetWindowWord(h, 0, 1), 0);
}

// Answers with 100 plus wParam, so a result shows that this layer ran.
LRESULT CALLBACK base_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 1) return 100 + LRESULT(wp);
    return DefWindowProc(h, msg, wp, lp);
}
WNDPROC g_old = nullptr;
// Adds 1000 to what the older procedure returns, which makes both layers visible in one number. It
// calls through g_old, so that must be set before a window using this procedure gets a message.
LRESULT CALLBACK sub_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 1) return 1000 + CallWindowProc(g_old, h, msg, wp, lp);
    return CallWindowProc(g_old, h, msg, wp, lp);
}

TEST_F(Windows, ClassesSuperclassingAndSubclassing) {
    ASSERT_NE(register_class("Base", base_proc, 6), 0);
    // An empty name and a missing procedure are both refused.
    EXPECT_EQ(register_class("", base_proc), 0);
    EXPECT_EQ(register_class("Other", nullptr), 0);
    WNDCLASS wc{};
    wc.lpfnWndProc = base_proc;
    wc.lpszClassName = "BASE";
    EXPECT_EQ(RegisterClass(&wc), 0); // same name, any case

    // Superclass: a new class built from the base class's information.
    ASSERT_TRUE(GetClassInfo(0, "base", &wc));
    EXPECT_EQ(wc.cbWndExtra, 6);
    g_old = wc.lpfnWndProc;
    wc.lpfnWndProc = sub_proc;
    wc.lpszClassName = "Derived";
    // Clears a class of this name that may be left over, since a duplicate would make the
    // registration below fail. The result does not matter.
    UnregisterClass("Derived", 0);
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND d = CreateWindow("Derived", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    // 1000 from sub_proc, 100 from base_proc and the 5 passed in.
    EXPECT_EQ(SendMessage(d, WM_USER + 1, 5, 0), 1105);
    char name[16];
    // The length returned leaves out the terminating zero.
    EXPECT_EQ(GetClassName(d, name, sizeof name), 7);
    EXPECT_STREQ(name, "Derived");
    EXPECT_FALSE(UnregisterClass("Derived", 0)); // a window still uses it

    // Subclass one window through GWL_WNDPROC.
    HWND b = CreateWindow("Base", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    EXPECT_EQ(SendMessage(b, WM_USER + 1, 1, 0), 101);
    // Returns the procedure it replaces. That is base_proc, the one already reached through g_old,
    // so sub_proc works here without setting g_old again.
    LPARAM old = SetWindowLong(b, GWL_WNDPROC, reinterpret_cast<LPARAM>(sub_proc));
    EXPECT_EQ(reinterpret_cast<WNDPROC>(old), base_proc);
    EXPECT_EQ(SendMessage(b, WM_USER + 1, 1, 0), 1101);

    // Window extra bytes: inside the 6 bytes only.
    struct Case {
        int offset;
        WORD set, expected;
    } words[] = {{0, 0x1234, 0x1234}, {4, 0xBEEF, 0xBEEF}, {5, 1, 0}, {-1, 1, 0}, {6, 1, 0}};
    for (size_t i = 0; i < std::size(words); ++i) {
        SetWindowWord(b, words[i].offset, words[i].set);
        EXPECT_EQ(GetWindowWord(b, words[i].offset), words[i].expected) << "case " << i;
    }
    // A long at offset 2 fills bytes 2 to 5 exactly, while one at offset 3 would end a byte too
    // late and reads as 0.
    SetWindowLong(b, 2, LPARAM(0x7F00AA55));
    EXPECT_EQ(GetWindowLong(b, 2), LPARAM(0x7F00AA55));
    EXPECT_EQ(GetWindowLong(b, 3), 0);
    EXPECT_EQ(GetClassWord(b, GCW_CBWNDEXTRA), 6);
    DestroyWindow(b);
    // The class is free to go once its last window has gone, so this has to come before the final
    // unregistering.
    DestroyWindow(d);
    EXPECT_TRUE(UnregisterClass("Derived", 0));
}

TEST_F(Windows, StylesAreReadLiveAndIdsAndOwnersAreWords) {
    HWND top = make("top");
    HWND c = make("c", WS_CHILD | WS_BORDER, top, 42);
    EXPECT_EQ(GetWindowWord(c, GWW_ID), 42);
    EXPECT_EQ(GetDlgCtrlID(c), 42);
    EXPECT_EQ(GetWindowWord(c, GWW_HWNDPARENT), top);
    // Setting the bit in the style word is enough to disable the window, with no call to
    // EnableWindow. The old style is read first to keep the other bits.
    SetWindowLong(c, GWL_STYLE, GetWindowLong(c, GWL_STYLE) | WS_DISABLED);
    EXPECT_FALSE(IsWindowEnabled(c));
    // Windows made directly in a test body belong to the host task.
    EXPECT_EQ(GetWindowTask(c), desktop.host_task());
}

TEST_F(Windows, FindWindowByClassAndTitle) {
    HWND a = make("Kestro Fax Sender");
    HWND b = make("Receiver");
    ASSERT_NE(register_class("Other", base_proc), 0);
    HWND o = CreateWindow("Other", "Receiver", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
    HWND child = make("Child", WS_CHILD, a);
    struct Case {
        const char* cls;
        const char* title;
        // The handles that count as right. Two windows are titled "Receiver", so a search by title
        // alone may find either; 0 stands for no match.
        std::vector<HWND> any_of;
    } cases[] = {
        {"Tracer", "Kestro Fax Sender", {a}},
        {"TRACER", "kestro fax sender", {a}},
        {nullptr, "Kestro Fax Sender", {a}},
        {"Other", nullptr, {o}},
        {nullptr, "Receiver", {b, o}},
        {"Tracer", "Receiver", {b}},
        {"Other", "Kestro Fax Sender", {0}},
        {"NoClass", nullptr, {0}},
        {nullptr, "Child", {0}}, // child windows are not found
        {nullptr, "Kestro", {0}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THAT(cases[i].any_of, ::testing::Contains(FindWindow(cases[i].cls, cases[i].title)))
            << "case " << i;
    (void)child;
}

TEST_F(Windows, ShowCommands) {
    struct Case {
        int cmd;
        // SW_SHOWMINIMIZED and SW_MINIMIZE both leave an icon, but only the first leaves the
        // window active.
        bool visible, iconic, zoomed, active;
    } cases[] = {
        {SW_HIDE, false, false, false, false},
        {SW_SHOWNORMAL, true, false, false, true},
        {SW_SHOWMINIMIZED, true, true, false, true},
        {SW_SHOWMAXIMIZED, true, false, true, true},
        {SW_SHOWNOACTIVATE, true, false, false, false},
        {SW_SHOW, true, false, false, true},
        {SW_MINIMIZE, true, true, false, false},
        {SW_SHOWMINNOACTIVE, true, true, false, false},
        {SW_SHOWNA, true, false, false, false},
        {SW_RESTORE, true, false, false, true},
    };
    HWND other = make("other", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Puts activation back on the other window before each command, so the last column shows
        // what the command did and not what the previous case left behind.
        SetActiveWindow(other);
        HWND h = make("w");
        ShowWindow(h, cases[i].cmd);
        EXPECT_EQ(bool(IsWindowVisible(h)), cases[i].visible) << "case " << i;
        EXPECT_EQ(bool(IsIconic(h)), cases[i].iconic) << "case " << i;
        EXPECT_EQ(bool(IsZoomed(h)), cases[i].zoomed) << "case " << i;
        EXPECT_EQ(GetActiveWindow() == h, cases[i].active) << "case " << i;
        DestroyWindow(h);
    }
    // Restoring brings back the normal rectangle.
    HWND h = make("w");
    ShowWindow(h, SW_SHOWMAXIMIZED);
    // The normal rectangle has to be kept while the window is maximized; it comes back as 10 to 10
    // + 200.
    ShowWindow(h, SW_RESTORE);
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right, 210);
}

TEST_F(Windows, ClientAreaAndCoordinateMapping) {
    struct Case {
        DWORD style;
        // The 20-pixel caption shares one line with the frame: a frame of 4 puts the client top at
        // 4 + 20 - 1 = 23, and a border of 1 puts it at 20. Scroll bars take 17 from the right and
        // the bottom, leaving 183 by 83.
        RECT client; // in window coordinates of a 200x100 window
    } cases[] = {
        {WS_POPUP, {0, 0, 200, 100}},
        {WS_POPUP | WS_BORDER, {1, 1, 199, 99}},
        {WS_OVERLAPPEDWINDOW, {4, 23, 196, 96}},
        {WS_POPUP | WS_CAPTION, {1, 20, 199, 99}},
        {WS_POPUP | WS_DLGFRAME, {4, 4, 196, 96}},
        {WS_POPUP | WS_VSCROLL | WS_HSCROLL, {0, 0, 183, 83}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        HWND h = make("w", cases[i].style);
        RECT wr, cr;
        GetWindowRect(h, &wr);
        GetClientRect(h, &cr);
        POINT p{0, 0};
        ClientToScreen(h, &p);
        const RECT& e = cases[i].client;
        // The client origin in screen coordinates, less the window's corner, gives the client
        // area's offset within the window.
        EXPECT_EQ(p.x - wr.left, e.left) << "case " << i;
        EXPECT_EQ(p.y - wr.top, e.top) << "case " << i;
        // A client rectangle starts at 0,0, so its right and bottom are the width and height.
        EXPECT_EQ(cr.right, e.right - e.left) << "case " << i;
        EXPECT_EQ(cr.bottom, e.bottom - e.top) << "case " << i;
        RECT adj{0, 0, cr.right, cr.bottom};
        // Goes the other way, from client size to window size: 192 wide plus two frames of 4 is
        // 200 again. AdjustWindowRect takes no account of scroll bars, so those styles are left
        // out of the width check.
        AdjustWindowRect(&adj, cases[i].style & ~(WS_VSCROLL | WS_HSCROLL), FALSE);
        if (!(cases[i].style & (WS_VSCROLL | WS_HSCROLL))) {
            EXPECT_EQ(adj.right - adj.left, 200) << "case " << i;
        }
        DestroyWindow(h);
    }
    HWND top = make("top", WS_POPUP);
    HWND c = CreateWindow("Tracer", "c", WS_CHILD | WS_BORDER | WS_VISIBLE, 5, 6, 50, 40, top, 0, 0,
                          nullptr);
    POINT p{0, 0};
    ClientToScreen(c, &p);
    // The parent's origin, the child's place in it and the child's one-pixel border. The bare
    // popup parent has no frame to add.
    EXPECT_EQ(p.x, 10 + 5 + 1);
    EXPECT_EQ(p.y, 20 + 6 + 1);
    ScreenToClient(c, &p);
    EXPECT_EQ(p.x, 0);
    POINT q{3, 4};
    MapWindowPoints(c, top, &q, 1);
    // The mapping ends in the parent's client coordinates, so the parent's screen position of 10
    // plays no part.
    EXPECT_EQ(q.x, 3 + 5 + 1);
    // The new place is relative to the parent's client area, which puts the left edge at 10 + 20
    // on the screen.
    MoveWindow(c, 20, 30, 60, 50, TRUE);
    RECT r;
    GetWindowRect(c, &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.bottom, 20 + 30 + 50);
    // The parent was created hidden, and WindowFromPoint passes over hidden windows.
    ShowWindow(top, SW_SHOWNA);
    EXPECT_EQ(WindowFromPoint({int16_t(35), int16_t(55)}), c);
    EXPECT_EQ(WindowFromPoint({int16_t(12), int16_t(22)}), top);
    // This call takes client coordinates of the parent: 25,35 is the same spot as 35,55 on the
    // screen.
    EXPECT_EQ(ChildWindowFromPoint(top, {25, 35}), c);
}

TEST_F(Windows, WindowTextIsCutToTheBuffer) {
    HWND h = make("Kestro Pro");
    struct Case {
        int size;
        int expected;
        const char* text;
    } cases[] = {{32, 10, "Kestro Pro"}, {11, 10, "Kestro Pro"}, {5, 4, "Kest"}, {1, 0, ""}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        char buf[32];
        // Filling the buffer first means that a missing terminator would show up in the comparison
        // below.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(GetWindowText(h, buf, cases[i].size), cases[i].expected) << "case " << i;
        EXPECT_STREQ(buf, cases[i].text) << "case " << i;
    }
    char buf[4] = "abc";
    EXPECT_EQ(GetWindowText(h, buf, 0), 0);
    EXPECT_STREQ(buf, "abc"); // nothing written
    EXPECT_EQ(GetWindowText(h, nullptr, 10), 0);
    // A null text empties the title and counts as success.
    EXPECT_TRUE(SetWindowText(h, nullptr));
    EXPECT_EQ(GetWindowTextLength(h), 0);
    EXPECT_FALSE(SetWindowText(0x5555, "x"));
    EXPECT_EQ(GetWindowText(0x5555, buf, 4), 0);
}

TEST_F(Windows, PropertiesByNameAndAtom) {
    HWND h = make("p");
    EXPECT_TRUE(SetProp(h, "Target", 0x55));
    // 0x100 is 256, the same number as in the name on the next line, yet the two must stay
    // separate properties.
    EXPECT_TRUE(SetProp(h, MAKEINTRESOURCE(0x100), 0x66));
    EXPECT_TRUE(SetProp(h, "#256", 0x88));   // a name that looks like an atom is still a name
    EXPECT_TRUE(SetProp(h, "target", 0x77)); // same name, replaced
    EXPECT_FALSE(SetProp(h, "", 1));
    EXPECT_EQ(GetProp(h, "TARGET"), 0x77);
    EXPECT_EQ(GetProp(h, MAKEINTRESOURCE(0x100)), 0x66);
    EXPECT_EQ(GetProp(h, "Brush"), 0);
    // Static, because a callback without captures can still reach it.
    static int seen;
    seen = 0;
    // -1 would mean a window without properties.
    EXPECT_NE(EnumProps(h, [](HWND, LPCSTR, HANDLE) -> BOOL { return ++seen, TRUE; }), -1);
    // Four successful calls leave three properties, since "target" replaced the value of "Target".
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(GetProp(h, "#256"), 0x88);
    EXPECT_EQ(RemoveProp(h, "Target"), 0x77);
    EXPECT_EQ(RemoveProp(h, "Target"), 0);
    EXPECT_EQ(GetProp(0x4321, "Target"), 0);
}

int g_paints = 0;
// Counts paint messages and leaves the rest to DefWindowProc.
LRESULT CALLBACK painter(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) ++g_paints;
    return DefWindowProc(h, msg, wp, lp);
}

TEST_F(Windows, UpdateRectangleAndPaintMessages) {
    ASSERT_NE(register_class("Painter", painter), 0);
    HWND h = CreateWindow("Painter", "", WS_POPUP, 0, 0, 100, 80, 0, 0, 0, nullptr);
    RECT u;
    // A hidden window has nothing to update; showing it makes the whole area of 100 by 80 due.
    EXPECT_FALSE(GetUpdateRect(h, &u, FALSE)); // hidden, never shown
    ShowWindow(h, SW_SHOW);
    EXPECT_TRUE(GetUpdateRect(h, &u, FALSE));
    EXPECT_EQ(u.right, 100);
    // Clears what the showing left, so the next rectangles are measured alone.
    ValidateRect(h, nullptr);
    RECT a{10, 10, 20, 20}, b{50, 5, 60, 15}, outside{200, 200, 300, 300};
    InvalidateRect(h, &a, FALSE);
    InvalidateRect(h, &b, TRUE);
    // Lies wholly outside the client area, so it must not stretch the result.
    InvalidateRect(h, &outside, TRUE);
    ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
    // The smallest rectangle around a and b: left and bottom come from a, top and right from b.
    EXPECT_EQ(u.left, 10);
    EXPECT_EQ(u.top, 5);
    EXPECT_EQ(u.right, 60);
    EXPECT_EQ(u.bottom, 20);
    // One call without erasing does not cancel the erasing that another asked for.
    EXPECT_TRUE(win::erase_pending(h));
    RECT left_part{0, 0, 30, 80};
    ValidateRect(h, &left_part); // covers the whole left side of the bounding rectangle
    ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
    // The left edge moves to 30, not to b's edge at 50, because one bounding rectangle is kept
    // rather than the separate parts.
    EXPECT_EQ(u.left, 30);

    g_paints = 0;
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    DispatchMessage(&m); // DefWindowProc validates
    EXPECT_EQ(g_paints, 1);
    // Removing WM_PAINT from the queue does not settle it; the validation during dispatch does.
    // Otherwise another would be waiting here.
    EXPECT_FALSE(PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD));

    InvalidateRect(h, nullptr, TRUE);
    // Paints at once, without a trip through the message queue.
    UpdateWindow(h);
    EXPECT_EQ(g_paints, 2);
    UpdateWindow(h); // nothing left to paint
    EXPECT_EQ(g_paints, 2);
    InvalidateRect(h, nullptr, TRUE);
    ShowWindow(h, SW_HIDE);
    // Hiding the window holds back its paint message even though its whole area was just
    // invalidated.
    EXPECT_FALSE(PeekMessage(&m, 0, WM_PAINT, WM_PAINT, PM_NOREMOVE | PM_NOYIELD));
}

TEST_F(Windows, ClippingOfChildrenAndSiblings) {
    HWND top = CreateWindow("Tracer", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0, nullptr);
    HWND a = CreateWindow("Tracer", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 50, 100, top,
                          0, 0, nullptr);
    HWND b = CreateWindow("Tracer", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 25, 0, 50, 100,
                          top, 0, 0, nullptr);
    // Adds up the areas, which gives the visible total as long as the rectangles do not overlap.
    auto area = [](const std::vector<RECT>& v) {
        int s = 0;
        for (auto& r : v)
            s += (r.right - r.left) * (r.bottom - r.top);
        return s;
    };
    // The children cover 0 to 50 and 25 to 75, together 75 columns. With true they are cut out of
    // the parent; with false they are not.
    EXPECT_EQ(area(win::visible_client_rects(top, true)), 100 * 100 - 75 * 100);
    EXPECT_EQ(area(win::visible_client_rects(top, false)), 100 * 100);
    EXPECT_EQ(area(win::visible_client_rects(a, true)), 50 * 100); // a is above b
    // The first child is on top and takes columns 25 to 50 from b, which leaves 25.
    EXPECT_EQ(area(win::visible_client_rects(b, true)), 25 * 100);
    HWND over = CreateWindow("Tracer", "", WS_POPUP | WS_VISIBLE, 90, 90, 50, 50, 0, 0, 0, nullptr);
    // Only the corner from 90,90 to 100,100 lies over the other window, hence 10 by 10.
    EXPECT_EQ(area(win::visible_client_rects(top, false)), 100 * 100 - 10 * 10);
    ShowWindow(over, SW_HIDE);
    EXPECT_EQ(area(win::visible_client_rects(top, false)), 100 * 100);
}

TEST_F(Windows, ZOrderAndEnumeration) {
    HWND a = make("a", WS_POPUP | WS_VISIBLE);
    HWND b = make("b", WS_POPUP | WS_VISIBLE);
    HWND c = make("c", WS_POPUP);
    // Being hidden does not matter for the z-order.
    EXPECT_EQ(GetTopWindow(0), c); // the newest top-level window is on top
    BringWindowToTop(a);
    EXPECT_EQ(GetTopWindow(0), a);
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(win::children_top_first(0).back(), a);
    // The second argument is the window to go behind, so a lands directly below b.
    SetWindowPos(a, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);

    static std::vector<HWND> seen;
    seen.clear();
    // Returns FALSE on reaching the window given as stop, which ends the enumeration. With 0 no
    // window matches and the walk goes to the end.
    auto collect = [](HWND h, LPARAM stop) -> BOOL {
        seen.push_back(h);
        return HWND(stop) != h;
    };
    EXPECT_TRUE(EnumWindows(collect, 0));
    EXPECT_EQ(seen, win::children_top_first(0));
    seen.clear();
    EXPECT_FALSE(EnumWindows(collect, LPARAM(GetTopWindow(0))));
    EXPECT_EQ(seen.size(), 1u); // stopped by the callback
    seen.clear();
    desktop.start_task("OTHER", [] {
        CreateWindow("Tracer", "theirs", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
        testkit::message_loop();
    });
    EXPECT_TRUE(EnumTaskWindows(GetCurrentTask(), collect, 0));
    // The windows a, b and c; the other task's window is left out although it is top-level too.
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(Windows, SystemClassesStay) {
    WNDCLASS wc{};
    wc.lpfnWndProc = tracing_proc;
    wc.lpszClassName = "KsSysTest";
    ATOM a = win::register_system_class(wc);
    // System classes last for the whole process, so running the test again in it finds the name
    // taken.
    if (!a) GTEST_SKIP() << "registered by an earlier test in this process";
    EXPECT_FALSE(UnregisterClass("KsSysTest", 0));
    EXPECT_EQ(RegisterClass(&wc), 0);
    WNDCLASS got{};
    EXPECT_TRUE(GetClassInfo(0x1234, "kssystest", &got)); // found from any instance
    // The style was zero at registration, so the system adds this flag itself.
    EXPECT_TRUE(got.style & CS_GLOBALCLASS);
}

TEST_F(Windows, ActivationFocusAndEnabling) {
    HWND a = make("a", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND b = make("b", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);
    // Returns the window that was active before.
    EXPECT_EQ(SetActiveWindow(a), b);
    EXPECT_EQ(GetFocus(), a);
    HWND popup = make("popup", WS_POPUP | WS_VISIBLE, a);
    EXPECT_EQ(GetActiveWindow(), popup);
    SetActiveWindow(b);
    // The owner remembers its popup even while another window is active. Once the popup is
    // destroyed, the owner itself is the answer.
    EXPECT_EQ(GetLastActivePopup(a), popup);
    DestroyWindow(popup);
    EXPECT_EQ(GetLastActivePopup(a), a);
    HWND c = make("c", WS_CHILD | WS_VISIBLE, a);
    EXPECT_EQ(SetFocus(c), b);
    EXPECT_EQ(GetActiveWindow(), a); // focus brings its top-level window forward
    // The result tells whether the window was disabled before the call, not whether the call
    // worked: first no, then yes.
    EXPECT_FALSE(EnableWindow(a, FALSE));
    EXPECT_TRUE(EnableWindow(a, TRUE));
    EXPECT_EQ(SetCapture(c), 0);
    EXPECT_EQ(GetCapture(), c);
    // The tracing procedure passes this message on, and the default handling releases the capture.
    SendMessage(c, WM_CANCELMODE, 0, 0);
    EXPECT_EQ(GetCapture(), 0);
    ShowWindow(a, SW_HIDE);
    EXPECT_NE(GetActiveWindow(), a);
    EXPECT_EQ(SetActiveWindow(c), 0); // a child cannot be active
}

HWND g_doomed;

LRESULT CALLBACK destroys_on_deactivate(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // A zero wParam means that the application is losing activation.
    if (msg == WM_ACTIVATEAPP && !wp && g_doomed) {
        HWND d = g_doomed;
        // Cleared before the destruction, which may bring this message round again and would
        // otherwise destroy the same window twice.
        g_doomed = 0;
        DestroyWindow(d);
    }
    return DefWindowProc(h, msg, wp, lp);
}

// The window being activated is destroyed by the other task's WM_ACTIVATEAPP handler.
TEST_F(Windows, ActivationSurvivesDestroyInActivateApp) {
    ASSERT_NE(register_class("Deactivator", destroys_on_deactivate), 0);
    static HWND theirs;
    theirs = 0;
    desktop.start_task("OTHER", [] {
        theirs = CreateWindow("Deactivator", "theirs", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50,
                              50, 0, 0, 0, nullptr);
        testkit::message_loop();
    });
    // The handle is stored only after CreateWindow has returned in the other task, so the test
    // waits for it.
    desktop.run_until([] { return theirs != 0; });
    ASSERT_TRUE(IsWindow(theirs));
    // The other task must be active first; otherwise activating the host's window would not cross
    // tasks and no WM_ACTIVATEAPP would reach it.
    SetActiveWindow(theirs);
    ASSERT_EQ(GetActiveWindow(), theirs);
    HWND mine = make("mine", WS_OVERLAPPEDWINDOW);
    // Set only now, so earlier activation changes could not trigger the destruction.
    g_doomed = mine;
    SetActiveWindow(mine);
    EXPECT_FALSE(IsWindow(mine));
    EXPECT_EQ(g_doomed, HWND(0));
    EXPECT_NE(GetActiveWindow(), mine);
}

} // namespace

namespace {

UINT g_cancel_count;
// Counts the message but still passes it on, since the default handling is what gives up the
// capture.
LRESULT CALLBACK counts_cancel(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CANCELMODE) ++g_cancel_count;
    return DefWindowProc(h, msg, wp, lp);
}

} // namespace

// Deferred moves land together at the end; a window that does not exist spoils the set.
TEST_F(Windows, DeferredMovesAreMadeAtTheEnd) {
    HWND parent = make("p", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND a = make("a", WS_CHILD | WS_VISIBLE, parent, 1);
    HWND b = make("b", WS_CHILD | WS_VISIBLE, parent, 2);
    // The count is only a first estimate: three moves are added to a set opened for two.
    HDWP d = BeginDeferWindowPos(2);
    ASSERT_NE(d, 0);
    // Adding a move may return a different handle, so the result replaces the old one each time.
    d = DeferWindowPos(d, a, 0, 5, 6, 30, 40, SWP_NOZORDER);
    d = DeferWindowPos(d, b, 0, 50, 60, 10, 20, SWP_NOZORDER);
    d = DeferWindowPos(d, a, 0, 7, 8, 31, 41, SWP_NOZORDER); // the later move of a wins
    ASSERT_NE(d, 0);
    RECT r;
    GetClientRect(a, &r);
    EXPECT_EQ(r.right, 200 - 0) << "nothing moves before the end";
    EXPECT_TRUE(EndDeferWindowPos(d));
    EXPECT_FALSE(EndDeferWindowPos(d)) << "the handle is spent";
    GetWindowRect(a, &r);
    POINT p{7, 8};
    ClientToScreen(parent, &p);
    EXPECT_EQ(r.left, p.x);
    // The width of the second move for a, not the 30 of the first.
    EXPECT_EQ(r.right - r.left, 31);
    GetWindowRect(b, &r);
    EXPECT_EQ(r.bottom - r.top, 20);
    HDWP bad = BeginDeferWindowPos(1);
    // The failed addition returns 0 and also ends the set, so the old handle cannot be finished
    // afterwards.
    EXPECT_EQ(DeferWindowPos(bad, 0x7777, 0, 0, 0, 1, 1, SWP_NOZORDER), 0);
    EXPECT_FALSE(EndDeferWindowPos(bad));
}

// A window holding the mouse hears WM_CANCELMODE when a message box takes over, and loses the
// capture; stock cursors survive DestroyCursor.
TEST_F(Windows, CaptureEndsWithCancelModeAndStockCursorsStay) {
    ASSERT_NE(register_class("CancelCounter", counts_cancel), 0);
    g_cancel_count = 0;
    HWND h = CreateWindow("CancelCounter", "c", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, 0,
                          0, 0, nullptr);
    SetCapture(h);
    MessageBox(h, "Text", "Caption", MB_OK);
    EXPECT_EQ(g_cancel_count, 1u);
    EXPECT_EQ(GetCapture(), 0);
    HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    // Reports success for a stock cursor, yet loading it again gives the same handle.
    EXPECT_TRUE(DestroyCursor(arrow));
    EXPECT_EQ(LoadCursor(0, IDC_ARROW), arrow);
    EXPECT_FALSE(DestroyCursor(0));
}
