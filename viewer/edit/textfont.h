// Fonts and tab stops of the text tool.
#pragma once

#include "gdi.h"

#include <string>

namespace kestro::viewer {

struct TextAttrs {
    std::string face = "Arial";
    int points = 12;
    bool bold = false, italic = false, underline = false, strikeout = false;
};

// The font of attrs at the given size for a context of logpixelsy dots an inch.
LOGFONT text_logfont(const TextAttrs& attrs, int points, int logpixelsy);

// The page font on dc (the page bitmap's context): for the fine resolution twice the point
// size; for the normal resolution as wide as that but half as high, so text keeps its size on
// paper either way.
HFONT make_page_font(HDC dc, const TextAttrs& attrs, bool fine);

// Points of the screen and display fonts: the page's size scaled to the display.
int display_font_points(int points, int display_h, int page_h);

// Blanks a Tab types at x: up to and including the next column (x / widest) that is a multiple
// of 8, while each still fits in room (the width left on the line).
int tab_blanks(int x, int widest, int room);

} // namespace kestro::viewer
