/*
 * Draws a stroke on up to four DCs in step: the page, the display and the recording of each. start
 * opens the recordings and selects the pens, move adds segments through place, and end puts the
 * old pens back and closes the recordings. end needs the targets given to start, because the tool
 * keeps the replaced pens but not the DCs they came from.
 */
#include "stroke.h"

namespace kestro::viewer {

StrokeTool::StrokeTool(const PageMapping& m, int width, bool eraser) : m_(m), width_(width) {
    const COLORREF c = eraser ? RGB(255, 255, 255) : RGB(0, 0, 0);
    display_pen_ = CreatePen(PS_SOLID, width, c);
    page_pen_ = CreatePen(PS_SOLID, page_pen_width(m, width, false), c);
}

StrokeTool::~StrokeTool() {
    DeleteObject(display_pen_);
    DeleteObject(page_pen_);
}

bool StrokeTool::start(const StrokeTargets& t, int x, int y) {
    if (x >= m_.dw || y >= m_.dh || x < 0 || y < 0 || !t.page || !t.page_history) return false;
    page_rec_ = t.page_history->begin_record();
    if (t.display && t.display_history) display_rec_ = t.display_history->begin_record();
    page_old_ = SelectObject(t.page, page_pen_);
    if (page_rec_) SelectObject(page_rec_, page_pen_);
    if (t.display) display_old_ = SelectObject(t.display, display_pen_);
    if (display_rec_) SelectObject(display_rec_, display_pen_);
    on_ = true;
    place(t, x, y, false);
    return true;
}

void StrokeTool::place(const StrokeTargets& t, int x, int y, bool draw) {
    // Clamped before mapping, so both bitmaps get the same line: width 7 at (200, 200) on a 100 x
    // 50 display becomes (97, 47), which is (194, 94) on an unturned 200 x 100 page.
    const PagePoint d = clamp_stroke(m_, width_, x, y);
    const PagePoint p = map_point(m_, d.x, d.y);
    auto to = [draw](HDC dc, int px, int py) {
        if (!dc) return;
        if (draw)
            LineTo(dc, px, py);
        else
            MoveTo(dc, px, py);
    };
    to(t.page, p.x, p.y);
    to(page_rec_, p.x, p.y);
    to(t.display, d.x, d.y);
    to(display_rec_, d.x, d.y);
}

void StrokeTool::move(const StrokeTargets& t, int x, int y) {
    if (!on_) return;
    // Only the right and bottom edges break the stroke; a negative x or y is clamped to 0 and the
    // line goes on.
    if (x >= m_.dw || y >= m_.dh) {
        broken_ = true; // the next point inside starts a new segment
        return;
    }
    place(t, x, y, !broken_);
    broken_ = false;
}

EditHistory::Added StrokeTool::end(const StrokeTargets& t) {
    if (!on_) return EditHistory::Added::Off;
    on_ = false;
    // The destructor deletes the tool's pens, so they have to leave these DCs first.
    SelectObject(t.page, page_old_);
    if (t.display) SelectObject(t.display, display_old_);
    page_rec_ = display_rec_ = 0;
    if (t.display && t.display_history) t.display_history->end_record();
    return t.page_history->end_record();
}

} // namespace kestro::viewer
