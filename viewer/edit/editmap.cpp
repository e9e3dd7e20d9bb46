/*
 * Converts display coordinates to page bitmap coordinates: a point is first scaled to the wanted
 * page size pw x ph, then turned by d. The functions keep no state, and map_rect builds on
 * map_point.
 */
#include "editmap.h"

#include <algorithm>

namespace kestro::viewer {

namespace {

int scaled(int v, int to, int from) {
    return from > 0 ? int(long(v) * to / from) : v;
}

} // namespace

PagePoint map_point(const PageMapping& m, int x, int y) {
    const int px = scaled(x, m.pw, m.dw), py = scaled(y, m.ph, m.dh);
    switch (m.d) {
    case 2:
    case -2:
        return {m.pw - px, m.ph - py};
    case 3:
    case -1:
        return {m.ph - py, px};
    case 1:
    case -3:
        return {py, m.pw - px};
    default:
        return {px, py};
    }
}

PagePoint map_corner(const PageMapping& m, int x, int y, int bw, int bh) {
    const int px = scaled(x, m.pw, m.dw), py = scaled(y, m.ph, m.dh);
    // The bitmap's extent comes off each mirrored axis, where its top left corner is the far end:
    // at half size on a 200 x 100 page with d = 2, a 40 x 20 bitmap at (10, 5) lands at (140, 70).
    switch (m.d) {
    case 2:
    case -2:
        return {m.pw - px - bw, m.ph - py - bh};
    case 3:
    case -1:
        return {m.ph - py - bw, px};
    case 1:
    case -3:
        return {py, m.pw - px - bh};
    default:
        return {px, py};
    }
}

PageRect map_rect(const PageMapping& m, int l, int t, int r, int b) {
    PagePoint a = map_point(m, l, t), c = map_point(m, r, b);
    return {std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

int page_pen_width(const PageMapping& m, int w, bool shape) {
    if (m.dw <= 0) return w;
    const int pw = m.pw;
    // With pw 150 and dw 100, width 4 gives 6 for a stroke and 4 for a shape. A page narrower than
    // the display makes the shape ratio 0, so 1 is the least.
    return std::max(1, shape ? w * (pw / m.dw) : w * pw / m.dw);
}

PagePoint clamp_stroke(const PageMapping& m, int w, int x, int y) {
    const int half = (w - 1) / 2;
    x = std::clamp(x, 0, std::max(0, m.dw - half - 1));
    y = std::clamp(y, 0, std::max(0, m.dh - half - 1));
    if (w == 7 || w == 9) {
        ++x;
        ++y;
    }
    return {x, y};
}

} // namespace kestro::viewer
