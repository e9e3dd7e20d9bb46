// The caret on the screen: drawn in any window, blinking on the timer clock.
#include "controls.h"
#include "gdi.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"

#include <functional>

namespace {

using namespace kestro;

// Checks what a caret leaves on the screen by reading single pixels while a simulated clock moves
// forward. The fixture holds one plain popup with a white background; hold moves the clock and
// dispatches the messages that fall due, and at turns a client point into a screen pixel. Both
// tests alternate an action with a pixel check, so a check rests on the blink phase left by the
// steps before it.
class CaretScreenTest : public testkit::DesktopTest {
  protected:
    void SetUp() override {
        testkit::register_class("KCaretWhite", DefWindowProc);
        win_ = CreateWindow("KCaretWhite", "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 60, 0, 0, 0,
                            nullptr);
        ASSERT_TRUE(win_);
        // The brush belongs to the class and is set after the window exists, so the window must be
        // erased and repainted before its pixels can be relied on to be white.
        SetClassWord(win_, GCW_HBRBACKGROUND, WORD(GetStockObject(WHITE_BRUSH)));
        InvalidateRect(win_, nullptr, TRUE);
        UpdateWindow(win_);
    }
    void TearDown() override {
        DestroyCaret();
        // The first test changes the blink time, which is not tied to the window, so it is put
        // back for the tests that follow.
        SetCaretBlinkTime(500);
        DestroyWindow(win_);
    }
    // Runs the clock, dispatching what falls due, as the window's message loop would.
    void hold(int ms) {
        // The clock moves in steps of 10 ms with the queue emptied after each, so a timer message
        // is handled close to its due time and not in one burst at the end. A time that is not a
        // multiple of 10 is rounded up.
        for (int t = 0; t < ms; t += 10) {
            desktop.advance(10);
            MSG m;
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
                DispatchMessage(&m);
        }
    }
    COLORREF at(HWND h, int x, int y) {
        POINT p{int16_t(x), int16_t(y)};
        ClientToScreen(h, &p);
        return uikit::pixel(p.x, p.y);
    }
    HWND win_ = 0;
};

constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);

TEST_F(CaretScreenTest, CaretOfAPlainWindowBlinksMovesHidesAndGoes) {
    ASSERT_EQ(at(win_, 6, 8), kWhite);
    SetCaretBlinkTime(200);
    CreateCaret(win_, 0, 2, 10);
    SetCaretPos(5, 5);
    EXPECT_EQ(at(win_, 6, 8), kWhite); // created hidden
    ShowCaret(win_);
    // The steps form one sequence: each acts on the state left by the one before, so reordering or
    // removing one changes the phase the later ones expect. The caret is 2 by 10 at (5, 5), so x =
    // 6 is inside it and x = 8 is outside.
    struct Step {
        const char* what;
        std::function<void()> act;
        int x, y;
        COLORREF expected;
    } steps[] = {
        {"shown at once", [] {}, 6, 8, kBlack},
        {"only its rectangle", [] {}, 8, 8, kWhite},
        {"off after one period", [this] { hold(200); }, 6, 8, kWhite},
        {"on after two", [this] { hold(200); }, 6, 8, kBlack},
        {"a repaint keeps it on",
         [this] { InvalidateRect(win_, nullptr, TRUE), UpdateWindow(win_); }, 6, 8, kBlack},
        {"and in step", [this] { hold(200); }, 6, 8, kWhite},
        {"a repaint keeps it off",
         [this] { InvalidateRect(win_, nullptr, TRUE), UpdateWindow(win_); }, 6, 8, kWhite},
        {"back on", [this] { hold(200); }, 6, 8, kBlack},
        {"moved: the old place is clean", [] { SetCaretPos(40, 5); }, 6, 8, kWhite},
        {"moved: drawn at the new place", [] {}, 41, 8, kBlack},
        {"hidden", [] { HideCaret(0); }, 41, 8, kWhite},
        {"no blinking while hidden", [this] { hold(600); }, 41, 8, kWhite},
        {"shown again", [] { ShowCaret(0); }, 41, 8, kBlack},
        {"a new blink time", [this] { SetCaretBlinkTime(100), hold(100); }, 41, 8, kWhite},
        {"destroyed while on", [this] { hold(100), DestroyCaret(); }, 41, 8, kWhite},
        {"no blinking once destroyed", [this] { hold(300); }, 41, 8, kWhite},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        EXPECT_EQ(at(win_, steps[i].x, steps[i].y), steps[i].expected)
            << "step " << i << ": " << steps[i].what;
    }
}

// An edit repaints its caret only in the visible phase, so a repaint keeps the blink in step.
TEST_F(CaretScreenTest, EditRepaintKeepsTheBlinkPhase) {
    HWND e = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE, 10, 10, 150, 24, win_, HMENU(5), 0,
                          nullptr);
    ASSERT_TRUE(e);
    SetFocus(e);
    UpdateWindow(e);
    RECT cr;
    // The rectangle is taken from the caret itself, in client coordinates, so the test does not
    // depend on the font or the edit's margins.
    ASSERT_EQ(caret::visible(&cr), e);
    int x = cr.left, y = (cr.top + cr.bottom) / 2;
    auto repaint = [e] {
        InvalidateRect(e, nullptr, TRUE);
        UpdateWindow(e);
    };
    EXPECT_EQ(at(e, x, y), kBlack);
    repaint();
    EXPECT_EQ(at(e, x, y), kBlack);
    // One whole blink period flips the phase exactly once, whatever the current blink time is.
    hold(int(GetCaretBlinkTime()));
    EXPECT_EQ(at(e, x, y), kWhite);
    repaint();
    EXPECT_EQ(at(e, x, y), kWhite);
    hold(int(GetCaretBlinkTime()));
    EXPECT_EQ(at(e, x, y), kBlack);
    DestroyWindow(e);
}

} // namespace
