#include "history.h"
#include "page_fixture.h"
#include "paste.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kestro::viewer;

// A bitmap of another program, 24 bits deep and partly off the page, pastes as black and white
// inside the page only; undo takes it back.
TEST(Paste, ForeignColourBitmapIsClippedAndMadeBlackAndWhite) {
    PageDc pg(8, 4);
    HDC page = pg.dc;
    EditHistory hist(page, 8, 4);

    // 6 x 3: white, red, light grey and black columns.
    HDC cdc = CreateCompatibleDC(0);
    HBITMAP colour = CreateBitmap(6, 3, 1, 24, nullptr);
    HGDIOBJ cold = SelectObject(cdc, colour);
    const COLORREF cols[6] = {RGB(255, 255, 255), RGB(255, 0, 0),     RGB(200, 200, 200),
                              RGB(0, 0, 0),       RGB(255, 255, 255), RGB(0, 0, 255)};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            SetPixel(cdc, x, y, cols[x]);
    SelectObject(cdc, cold);
    DeleteDC(cdc);

    struct Case {
        int x, y;
        PageRect covered;
        const char* page;
    } cases[] = {
        {0, 0, {0, 0, 6, 3}, ".###.#..\n.###.#..\n.###.#..\n........\n"},
        {4, 2, {4, 2, 8, 4}, "........\n........\n.....###\n.....###\n"},
        {-3, -2, {0, 0, 3, 1}, "#.#.....\n........\n........\n........\n"},
        {8, 0, {}, "........\n........\n........\n........\n"},
    };
    for (const Case& c : cases) {
        PageRect r = paste_bitmap(page, 8, 4, colour, c.x, c.y);
        EXPECT_EQ(r, c.covered) << c.x << "," << c.y;
        EXPECT_EQ(pg.art(), c.page) << c.x << "," << c.y;
        if (r.r > r.l) {
            EXPECT_EQ(hist.add_region(r.l, r.t, r.r, r.b), EditHistory::Added::Kept);
            EXPECT_TRUE(hist.undo());
        }
        EXPECT_EQ(pg.art(), "........\n........\n........\n........\n");
    }
    EXPECT_EQ(paste_bitmap(page, 8, 4, 0, 0, 0), PageRect{});
    DeleteObject(colour);
}

} // namespace
