/*
 * Draws a shape through EditHistory::draw, which runs the same lambda on the bitmap and on its
 * recording. The display gets the band's own coordinates and width, the page the mapped corners
 * and a width scaled by the whole part of the ratio. Without a page or page history nothing is
 * drawn; the display is optional and its history's answer is dropped.
 */
#include "shape.h"

#include <algorithm>

namespace kestro::viewer {

namespace {

// One shape on one bitmap (or its recording) with a pen of width w.
void draw_on(HDC dc, Shape shape, const ShapeStyle& st, int w, int x0, int y0, int x1, int y1) {
    HPEN pen = CreatePen(PS_SOLID, w, st.reversed ? RGB(255, 255, 255) : RGB(0, 0, 0));
    HBRUSH brush = st.pattern ? CreatePatternBrush(st.pattern) : HBRUSH(0);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, brush ? HGDIOBJ(brush) : GetStockObject(NULL_BRUSH));
    // With white as all ones, MASKPEN (and) can only add black and MERGEPEN (or) only white; the
    // mode holds for the outline as well as the fill.
    const int fill_rop = st.reversed ? R2_MERGEPEN : R2_MASKPEN;
    const int old_rop = SetROP2(dc, brush && !st.copy_fill ? fill_rop : R2_COPYPEN);
    const int l = std::min(x0, x1), t = std::min(y0, y1), r = std::max(x0, x1),
              b = std::max(y0, y1);
    switch (shape) {
    case Shape::Line:
        MoveTo(dc, x0, y0);
        LineTo(dc, x1, y1);
        break;
    case Shape::Rectangle:
        Rectangle(dc, l, t, r, b);
        break;
    case Shape::Ellipse:
        // An Arc whose start and end points coincide draws the whole outline.
        if (brush)
            Ellipse(dc, l, t, r, b);
        else
            Arc(dc, l, t, r, b, (l + r) / 2, t, (l + r) / 2, t);
        break;
    }
    SetROP2(dc, old_rop);
    // Pen and brush must be out of the DC before they are deleted.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(pen);
    if (brush) DeleteObject(brush);
}

} // namespace

EditHistory::Added draw_shape(const StrokeTargets& t, const PageMapping& m, Shape shape,
                              const ShapeStyle& style, int x0, int y0, int x1, int y1) {
    if (!t.page || !t.page_history) return EditHistory::Added::Off;
    if (t.display && t.display_history)
        t.display_history->draw(
            [&](HDC dc) { draw_on(dc, shape, style, style.width, x0, y0, x1, y1); });
    const PagePoint a = map_point(m, x0, y0), b = map_point(m, x1, y1);
    const int w = page_pen_width(m, style.width, true);
    return t.page_history->draw([&](HDC dc) { draw_on(dc, shape, style, w, a.x, a.y, b.x, b.y); });
}

} // namespace kestro::viewer
