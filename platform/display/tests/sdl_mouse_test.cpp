// A real pointer on the SDL window (xdotool under an X server of our own): its press, motion and
// release reach the desktop together, before the press is handled.
#include "display.h"
#include "kernel.h"
#include "kestro/dlgtemplate.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "wcontrol.h"
#include "xvfb.h"

#include <cstring>
#include <ostream>

// Both operators stand in the global namespace beside RECT, where argument-dependent lookup finds
// them for EXPECT_EQ and its failure message.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& o, const RECT& r) {
    return o << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

using namespace kestro;

constexpr WORD IDC_PUSH = 11, IDC_VIEW = 12, IDC_LOG = 13, IDC_LIST = 14, IDC_NAME = 15,
               IDM_OPEN = 100;

// What the window procedures have seen. They write it while the desktop runs, and the tests poll
// it in their run_until conditions.
struct Seen {
    HWND dlg = 0, frame = 0;
    std::vector<std::pair<WORD, WORD>> commands; // id, notification
    // Starts at a value other than IDCANCEL, so waiting for that result cannot succeed before the
    // dialog has ended.
    int ended = -100;
};
Seen g;

BOOL CALLBACK dialog_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        g.dlg = h;
        // Three rows, so index 1, which the list case double-clicks, is "two".
        for (const char* s : {"one", "two", "three"})
            SendDlgItemMessage(h, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        return TRUE;
    case WM_COMMAND:
        // In the 16-bit layout the id is in wParam and the notification code in the high word of
        // lParam.
        g.commands.push_back({WORD(wp), HIWORD(lp)});
        if (wp == IDCANCEL) EndDialog(h, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

// Returns a movable global block that the caller frees. Positions are in dialog units, not pixels,
// so the tests ask the live windows for their rectangles.
HGLOBAL dialog_template() {
    dlg::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.x = 40;
    t.y = 40;
    t.cx = 200;
    t.cy = 120;
    t.caption = "Mouse";
    auto item = [&](const char* cls, const char* text, WORD id, DWORD style, int16_t x, int16_t y,
                    int16_t cx, int16_t cy) {
        dlg::ItemTemplate i;
        i.cls = cls;
        i.text.name = text;
        i.id = id;
        i.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | style;
        i.x = x, i.y = y, i.cx = cx, i.cy = cy;
        t.items.push_back(i);
    };
    item("BUTTON", "Push", IDC_PUSH, BS_PUSHBUTTON, 8, 8, 40, 14);
    item("KSButton", "View", IDC_VIEW, 0, 56, 8, 40, 14);
    item("BUTTON", "Log", IDC_LOG, BS_AUTOCHECKBOX, 104, 8, 60, 12);
    // Without LBS_NOTIFY the list box would not report the double click to its parent.
    item("LISTBOX", "", IDC_LIST, LBS_NOTIFY | WS_BORDER, 8, 30, 80, 60);
    item("EDIT", "", IDC_NAME, WS_BORDER | ES_AUTOHSCROLL, 104, 30, 80, 12);
    std::vector<uint8_t> bytes = dlg::build_template(t);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
    GlobalUnlock(mem);
    return mem;
}

LRESULT CALLBACK frame_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // A menu choice has an lParam of 0 and is therefore recorded with code 0.
    if (msg == WM_COMMAND) g.commands.push_back({WORD(wp), HIWORD(lp)});
    // Ends the message loop of the task that owns the frame.
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(h, msg, wp, lp);
}

// Runs the desktop on an SDL window in a private X server and drives it with xdotool. TearDown
// leaves the SDL backend before the server, a member, is destroyed.
class SdlMouseTest : public ::testing::Test {
  protected:
    test::TempHome home;
    testkit::Desktop desktop{false};
    xvfb_helpers::Xvfb x;

    void SetUp() override {
        if (!x.ok()) GTEST_SKIP() << "Xvfb is not available";
        if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
        setenv("DISPLAY", x.display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        xvfb_helpers::pin_x_libraries();
        ASSERT_TRUE(display::select_backend(display::Backend::Sdl));
        // The record is global, so what an earlier test left in it must go.
        g = Seen{};
    }
    void TearDown() override {
        desktop.stop();
        display::select_backend(display::Backend::Headless);
        unsetenv("DISPLAY");
        unsetenv("SDL_AUDIODRIVER");
    }

    // The whole of one xdotool line reaches the desktop before the desktop runs again.
    void xdo(const std::string& args) {
        xvfb_helpers::run("DISPLAY=" + x.display + " /usr/bin/xdotool " + args + " 2>&1");
    }
    void settle(uint32_t ms = 400) {
        // The condition is never met, so the desktop simply runs for the whole time and handles
        // what is still queued.
        desktop.run_until([] { return false; }, ms);
    }
    static RECT rect(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }
    static std::string centre(HWND h) {
        RECT r = rect(h);
        // In the "x y" form xdotool takes. Desktop coordinates serve as X coordinates because the
        // SDL window is created at 0,0.
        return std::to_string((r.left + r.right) / 2) + " " +
               std::to_string((r.top + r.bottom) / 2);
    }
    // The pointer's input up to the point, its button up, has come and been handled.
    bool arrived(POINT p) {
        const bool came = desktop.run_until(
            [=] {
                POINT now{};
                GetCursorPos(&now);
                // GetAsyncKeyState is negative while the button is held, so 0 or more means it is
                // up.
                return now.x == p.x && now.y == p.y && GetAsyncKeyState(VK_LBUTTON) >= 0;
            },
            5000);
        settle();
        return came;
    }
    // Finds a match anywhere in the record, including commands that came before the call, so a
    // test that reuses an id must clear the record first.
    bool command(WORD id, WORD code) {
        return desktop.run_until(
            [=] {
                for (auto c : g.commands)
                    if (c.first == id && c.second == code) return true;
                return false;
            },
            5000);
    }

    bool open_dialog() {
        // The dialog is modal and does not return until it ends, so it runs in a task of its own
        // while the test goes on.
        desktop.start_task("MOUSE", [] {
            CPREGISTERDEFAULTS();
            HGLOBAL t = dialog_template();
            g.ended = DialogBoxIndirect(0, t, 0, dialog_proc);
            // The template has to stay allocated until the dialog has ended.
            GlobalFree(t);
            CPRELEASEDEFAULTS();
        });
        // g.dlg is set in WM_INITDIALOG; the settling after it lets the dialog finish appearing
        // before it is clicked.
        if (!desktop.run_until([] { return g.dlg != 0; }, 3000)) return false;
        settle();
        return true;
    }
};

TEST_F(SdlMouseTest, CaptionClickLeavesTheWindowAndADragMovesItByTheMotion) {
    ASSERT_TRUE(open_dialog());
    const RECT r = rect(g.dlg);
    const std::string on_caption =
        std::to_string((r.left + r.right) / 2) + " " + std::to_string(r.top + 10);
    const POINT at{int16_t((r.left + r.right) / 2), int16_t(r.top + 10)};
    xdo("mousemove " + on_caption + " click 1");
    ASSERT_TRUE(arrived(at));
    EXPECT_EQ(rect(g.dlg), r) << "a click";
    // The button is up by now, so this motion must not be taken for a drag.
    xdo("mousemove_relative 40 30");
    ASSERT_TRUE(arrived({int16_t(at.x + 40), int16_t(at.y + 30)}));
    EXPECT_EQ(rect(g.dlg), r) << "the pointer moving on after the click";
    // Press, motion and release go out in one command and may all be queued before the press is
    // handled. The dialog must still move by exactly 40 and 30, measured from the press and not
    // from where the pointer is by then.
    xdo("mousemove " + on_caption + " mousedown 1 mousemove_relative 40 30 mouseup 1");
    const RECT moved{int16_t(r.left + 40), int16_t(r.top + 30), int16_t(r.right + 40),
                     int16_t(r.bottom + 30)};
    EXPECT_TRUE(desktop.run_until([&] { return rect(g.dlg) == moved; }, 5000)) << "a drag";
    // A capture left over from the drag would keep drawing the mouse input to one window.
    EXPECT_FALSE(GetCapture());
}

TEST_F(SdlMouseTest, DialogControlsAnswerClicks) {
    ASSERT_TRUE(open_dialog());
    struct Case {
        const char* what;
        WORD id;
        WORD code;
        int clicks;
    };
    const Case cases[] = {
        {"a push button", IDC_PUSH, BN_CLICKED, 1},
        {"a palette button", IDC_VIEW, BN_CLICKED, 1},
        {"a check box", IDC_LOG, BN_CLICKED, 1},
        {"a list row, double-clicked", IDC_LIST, LBN_DBLCLK, 2},
        {"an edit field", IDC_NAME, EN_SETFOCUS, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A command left from the case before could otherwise satisfy the wait below.
        g.commands.clear();
        HWND h = GetDlgItem(g.dlg, c.id);
        ASSERT_TRUE(h);
        std::string at = centre(h);
        // The centre of the list might miss the rows, so row 1 is aimed at. Its rectangle is in
        // client coordinates and is converted to the screen.
        if (c.id == IDC_LIST) {
            RECT row{};
            SendMessage(h, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
            POINT p{int16_t((row.left + row.right) / 2), int16_t((row.top + row.bottom) / 2)};
            ClientToScreen(h, &p);
            at = std::to_string(p.x) + " " + std::to_string(p.y);
        }
        // Two clicks 120 ms apart are close enough to count as a double click.
        xdo("mousemove " + at + " click --repeat " + std::to_string(c.clicks) + " --delay 120 1");
        EXPECT_TRUE(command(c.id, c.code));
        settle(600); // past the double-click time before the next case
        EXPECT_FALSE(GetCapture());
        if (c.id == IDC_PUSH) {
            EXPECT_FALSE(SendMessage(h, BM_GETSTATE, 0, 0) & BST_PUSHED);
        } else if (c.id == IDC_LOG) {
            // One click on an automatic check box that starts out clear leaves it checked.
            EXPECT_EQ(uikit::checked(h), 1u);
        } else if (c.id == IDC_LIST) {
            EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), 1);
        } else if (c.id == IDC_NAME) {
            EXPECT_EQ(GetFocus(), h);
        } else {
            // Drawn up again: the light edge at the top left, not the pressed one's shadow.
            RECT b = rect(h);
            EXPECT_TRUE(desktop.run_until(
                [&] { return uikit::pixel(b.left + 1, b.top + 1) != GetSysColor(COLOR_BTNSHADOW); },
                3000));
        }
    }
    // dialog_proc answers this by ending the dialog, and its result then reaches g.ended through
    // DialogBoxIndirect.
    PostMessage(g.dlg, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(desktop.run_until([] { return g.ended == IDCANCEL; }, 3000));
}

TEST_F(SdlMouseTest, MenuItemChosenByTwoClicks) {
    desktop.start_task("MENU", [] {
        testkit::register_class("KMouseFrame", frame_proc);
        HMENU bar = CreateMenu(), file = CreatePopupMenu();
        AppendMenu(file, MF_STRING, IDM_OPEN, "&Open");
        AppendMenu(bar, MF_POPUP, UINT(file), "&File");
        g.frame = CreateWindow("KMouseFrame", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80,
                               400, 300, 0, bar, 0, nullptr);
        testkit::message_loop();
    });
    ASSERT_TRUE(desktop.run_until([] { return g.frame != 0; }, 3000));
    settle();
    const RECT r = rect(g.frame);
    // The offset from the frame's corner passes the border and the caption and lands on the first
    // item of the menu bar.
    xdo("mousemove " + std::to_string(r.left + 16) + " " + std::to_string(r.top + 32) + " click 1");
    HWND popup = 0;
    ASSERT_TRUE(desktop.run_until(
        [&] {
            // "#32768" is the system's window class for popup menus. The window must also be
            // visible, since finding it does not prove that the menu is open.
            popup = FindWindow("#32768", nullptr);
            return popup && IsWindowVisible(popup);
        },
        3000));
    settle();
    const RECT p = rect(popup);
    xdo("mousemove " + std::to_string(p.left + 20) + " " + std::to_string(p.top + 10) + " click 1");
    // Code 0 marks the command as coming from a menu.
    EXPECT_TRUE(command(IDM_OPEN, 0));
    EXPECT_FALSE(IsWindowVisible(popup));
    EXPECT_FALSE(GetCapture());
    // Closing destroys the frame, and frame_proc then posts the quit message that lets the task
    // finish.
    PostMessage(g.frame, WM_CLOSE, 0, 0);
    settle();
}

} // namespace
