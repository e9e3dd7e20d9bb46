// Lines, rectangles and ellipses from a band, drawn on the display and page bitmaps and recorded
// for undo.
#pragma once

#include "stroke.h"

namespace kestro::viewer {

enum class Shape { Line, Rectangle, Ellipse };

struct ShapeStyle {
    int width = 1;          // display pen width
    HBITMAP pattern = 0;    // fill pattern (8 x 8) for filled shapes, 0 for an outline
    bool copy_fill = false; // the pattern replaces the page; else it only adds black
    bool reversed = false;  // a page in reverse video: white ink, and fills add white
};

// The band runs from (x0, y0) to (x1, y1) in display coordinates; a line keeps its direction,
// the other shapes take the band's box. Answers the page history's answer.
EditHistory::Added draw_shape(const StrokeTargets& t, const PageMapping& m, Shape shape,
                              const ShapeStyle& style, int x0, int y0, int x1, int y1);

} // namespace kestro::viewer
