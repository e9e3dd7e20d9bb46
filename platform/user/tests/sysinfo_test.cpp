/*
 * Checks the fixed values a program can ask the system for, and the state of the mouse cursor, on
 * a desktop of 1024 by 768. The first test only reads, while the second changes the cursor, its
 * display count and its position, using the value returned by one call to check the next.
 */
#include "kestro/testkit.h"

namespace {

using namespace kestro;
using testkit::DesktopTest;

TEST_F(DesktopTest, SystemValuesOfThe1024x768Desktop) {
    struct Case {
        // The last three rows pin the answer for an index outside the known metrics: zero, with no
        // other sign of failure.
        int index, expected;
    } metrics[] = {{SM_CXSCREEN, 1024},
                   {SM_CYSCREEN, 768},
                   {SM_CYCAPTION, 20},
                   {SM_CXVSCROLL, 17},
                   {SM_CYHSCROLL, 17},
                   {SM_CXICON, 32},
                   {SM_CYMENU, 18},
                   {SM_CXFRAME, 4},
                   {SM_MOUSEPRESENT, 1},
                   {SM_CMETRICS, 0},
                   {-1, 0},
                   {1000, 0}};
    for (size_t i = 0; i < std::size(metrics); ++i)
        EXPECT_EQ(GetSystemMetrics(metrics[i].index), metrics[i].expected) << "case " << i;
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
    // An unknown colour index gives 0, which is also the value of black.
    EXPECT_EQ(GetSysColor(99), 0u);
    // The low word holds the major version in its low byte and the minor in its high byte, here 3
    // and 10.
    EXPECT_EQ(LOBYTE(LOWORD(GetVersion())), 3);
    EXPECT_EQ(HIBYTE(LOWORD(GetVersion())), 10);
    EXPECT_TRUE(GetWinFlags() & WF_ENHANCED);
    EXPECT_TRUE(GetWinFlags() & WF_PMODE);
    EXPECT_FALSE(GetWinFlags() & WF_STANDARD);
}

TEST_F(DesktopTest, StockCursors) {
    HCURSOR arrow = LoadCursor(0, IDC_ARROW), wait = LoadCursor(0, IDC_WAIT);
    EXPECT_NE(arrow, 0);
    EXPECT_NE(arrow, wait);
    EXPECT_EQ(LoadCursor(0, IDC_ARROW), arrow);
    EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(1)), 0);
    // SetCursor returns the cursor it replaces, so the second call both restores the old one and
    // proves that wait was set.
    HCURSOR before = SetCursor(wait);
    EXPECT_EQ(SetCursor(before), wait);
    // Each call returns the display count after its change; the pair leaves the count as it was.
    int n = ShowCursor(TRUE);
    EXPECT_EQ(ShowCursor(FALSE), n - 1);
    SetCursorPos(5000, 10);
    POINT p;
    GetCursorPos(&p);
    // The position is held to the screen, so 5000 becomes the last column, 1024 - 1.
    EXPECT_EQ(p.x, 1023);
    EXPECT_EQ(p.y, 10);
}

} // namespace
