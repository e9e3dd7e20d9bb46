// Where a point of the display bitmap lies on the page bitmap, and the pen sizes of the
// editing tools on each.
#pragma once

namespace kestro::viewer {

struct PagePoint {
    int x = 0, y = 0;
    bool operator==(const PagePoint&) const = default;
};

// Display dw x dh showing a page of pw x ph in its wanted orientation; the page bitmap lies
// turned by d = applied - wanted orientation (quarter turns, -3 to 3).
struct PageMapping {
    int dw = 1, dh = 1, pw = 1, ph = 1;
    int d = 0;
    // The page bitmap's own size (width and height exchanged for an odd d).
    int bitmap_w() const { return d % 2 ? ph : pw; }
    int bitmap_h() const { return d % 2 ? pw : ph; }
};

// A display point on the page bitmap.
PagePoint map_point(const PageMapping& m, int x, int y);

// The top left corner on the page bitmap of a bw x bh bitmap (page pixels, as the page bitmap
// lies) whose top left corner is at display (x, y).
PagePoint map_corner(const PageMapping& m, int x, int y, int bw, int bh);

// A display rectangle [l, r) x [t, b) on the page bitmap, corner by corner, ordered.
struct PageRect {
    int l = 0, t = 0, r = 0, b = 0;
    bool operator==(const PageRect&) const = default;
};
PageRect map_rect(const PageMapping& m, int l, int t, int r, int b);

// Pen width on the page bitmap for display width w: strokes scale by the ratio, shapes by its
// whole part.
int page_pen_width(const PageMapping& m, int w, bool shape);

// The start or next point of a stroke of width w, kept inside the display with the pen's
// whole width.
PagePoint clamp_stroke(const PageMapping& m, int w, int x, int y);

} // namespace kestro::viewer
