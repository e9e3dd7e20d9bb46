// Lines, shapes, pixels and rectangle fills.
#include "gdi_private.h"

#include <algorithm>
#include <cmath>

using namespace kestro::gdi;

namespace {

// Gathers what one drawing call needs. The Dc is borrowed and the clip list is a snapshot, so a
// Ctx should not be kept beyond the call or across a change of clipping. s() may be used only when
// ok() is true.
struct Ctx {
    Dc* dc = nullptr;
    std::vector<Rect> clips;
    bool ok() const { return dc && dc->surface; }
    Surface& s() const { return *dc->surface; }
    // Logical point to surface coordinates.
    int sx(int x) const { return lp_to_dp_x(dc->st, x) + dc->orgx; }
    int sy(int y) const { return lp_to_dp_y(dc->st, y) + dc->orgy; }
};

// Returns a Ctx even for a bad handle or a DC without a surface; callers check ok() before they
// draw.
Ctx ctx(HDC hdc) {
    Ctx c;
    c.dc = get_dc(hdc);
    if (c.ok()) c.clips = clip_rects(*c.dc);
    return c;
}

// How a printed page keeps a pen or brush step: as vector ops when they copy a single colour,
// as the pixels it left when the pen mode only sets them, else the page goes out as its raster.
enum class Keep { None, Vector, Pixels };
Keep keep_mode(const Ctx& c) {
    if (!page_record(*c.dc)) return Keep::None;
    // A plain copy can be described as a vector shape. The four modes after it leave pixels that
    // can be copied as they stand. The remaining modes go to the default case.
    switch (c.dc->st.rop2) {
    case R2_COPYPEN:
        return Keep::Vector;
    case R2_BLACK:
    case R2_WHITE:
    case R2_NOTCOPYPEN:
    case R2_NOP:
        return Keep::Pixels;
    default:
        // This has a lasting effect on the record, so keep_mode is more than a query. record_lines
        // calls it only after checking that there is something to draw.
        record_raster_only(*c.dc);
        return Keep::None;
    }
}

Rect bounds_of(const std::vector<std::pair<double, double>>& pts, int pad) {
    // Starts with limits turned inside out so that the first point sets all four. Right and bottom
    // are exclusive, hence the extra 1: the point (3, 5) with a pad of 1 gives {2, 4, 5, 7}.
    Rect r{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (auto [x, y] : pts) {
        r.l = std::min(r.l, int(std::floor(x)) - pad);
        r.t = std::min(r.t, int(std::floor(y)) - pad);
        r.r = std::max(r.r, int(std::ceil(x)) + pad + 1);
        r.b = std::max(r.b, int(std::ceil(y)) + pad + 1);
    }
    return r;
}

void push_op(const Ctx& c, PageOp op) {
    if (PageRecord* rec = page_record(*c.dc)) {
        // The clipping in force now is stored with the op, so later changes to the DC's clip do
        // not alter what was already recorded.
        op.clips = record_clips(*c.dc, c.clips);
        rec->ops.push_back(std::move(op));
    }
}

// On a metafile DC the call is kept instead of drawn.
bool kept(HDC hdc, MetaOp::Kind k, std::initializer_list<int> args, const POINT* pts = nullptr,
          int n = 0) {
    // False means the DC is not a metafile and the caller should go on to draw.
    MetaOps* m = meta_ops(hdc);
    if (!m) return false;
    MetaOp op{k};
    // Arguments fill op.a from the front without a size check, so it must have room for the
    // longest list, the eight values of Arc.
    std::copy(args.begin(), args.end(), op.a.begin());
    if (pts) op.pts.assign(pts, pts + n);
    m->push_back(std::move(op));
    return true;
}

// The pen in device terms: the width is in pixels and the colours are already fitted to the
// surface.
struct PenInfo {
    bool none = true;
    int width = 1;
    uint32_t color = 0, bk = 0;
    bool opaque_gaps = false;
    const int* dashes = nullptr; // on/off lengths, 0-terminated
};

PenInfo pen_info(const Ctx& c) {
    PenInfo p;
    Pen* pen = get_pen(c.dc->st.pen);
    if (!pen || pen->lp.lopnStyle == PS_NULL) return p;
    p.none = false;
    // The width is scaled with the x mapping and is at least one pixel. With 1000 units to 150
    // pixels, a width of 5 scales to 0 and is drawn as 1.
    p.width = std::max(1, std::abs(lp_to_dp_w(c.dc->st, pen->lp.lopnWidth.x)));
    p.color = to_device(*c.dc, pen->lp.lopnColor);
    p.bk = to_device(*c.dc, c.dc->st.bk);
    p.opaque_gaps = c.dc->st.bk_mode == OPAQUE;
    // Static, because PenInfo keeps a pointer to the chosen table after this function returns.
    static const int dash[] = {18, 6, 0}, dot[] = {3, 3, 0}, dashdot[] = {9, 6, 3, 6, 0},
                     dashdotdot[] = {9, 3, 3, 3, 3, 3, 0};
    // Dashes apply to one-pixel pens only; a wider pen with a dash style is drawn solid.
    if (p.width == 1) {
        switch (pen->lp.lopnStyle) {
        case PS_DASH:
            p.dashes = dash;
            break;
        case PS_DOT:
            p.dashes = dot;
            break;
        case PS_DASHDOT:
            p.dashes = dashdot;
            break;
        case PS_DASHDOTDOT:
            p.dashes = dashdotdot;
            break;
        default:
            break;
        }
    }
    return p;
}

void plot(const Ctx& c, const PenInfo& p, int x, int y, uint32_t color) {
    // Draws a square of the pen's width around the point. At x = 10 a width of 3 covers 9 to 11,
    // and a width of 2 covers 9 and 10.
    int h = p.width / 2;
    for (int yy = y - h; yy < y - h + p.width; ++yy)
        pen_span(c.s(), c.clips, yy, x - h, x - h + p.width, color, c.dc->st.rop2);
}

// Bresenham from (x0, y0) to (x1, y1) in surface coordinates, last point excluded.
void line(const Ctx& c, const PenInfo& p, int x0, int y0, int x1, int y1) {
    if (p.none) return;
    // dy is kept negative so that one error term serves both axes. From (0, 0) to (3, 1) the
    // values are dx 3, dy -1 and err 2, and the pixels drawn are (0, 0), (1, 0) and (2, 1).
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int stx = x0 < x1 ? 1 : -1, sty = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int dash_i = 0, dash_left = p.dashes ? p.dashes[0] : 0;
    // The end point is left to the next segment, so a shared corner is not drawn twice. A line
    // whose ends coincide draws nothing.
    while (!(x0 == x1 && y0 == y1)) {
        // Even entries of the dash table are strokes and odd ones are gaps. Gaps are painted in
        // the background colour in OPAQUE mode and left alone otherwise.
        bool on = !p.dashes || (dash_i % 2 == 0);
        if (on)
            plot(c, p, x0, y0, p.color);
        else if (p.opaque_gaps)
            plot(c, p, x0, y0, p.bk);
        // Counts down one pixel at a time and moves to the next length at zero. The 0 that ends
        // the table sends the index back to the first stroke.
        if (p.dashes && --dash_left == 0) {
            ++dash_i;
            if (!p.dashes[dash_i]) dash_i = 0;
            dash_left = p.dashes[dash_i];
        }
        // e2 is taken before err changes, so both tests use the same value. When both pass, the
        // step is diagonal.
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += stx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sty;
        }
    }
}

// Keeps a polyline (surface coordinates) drawn with the pen on a printed page.
void record_lines(const Ctx& c, const PenInfo& p, const std::vector<std::pair<double, double>>& pts,
                  bool closed) {
    // Call this after the line has been drawn, since a snapshot takes the pixels from the surface.
    if (p.none || pts.size() < 2) return;
    Keep k = keep_mode(c);
    if (k == Keep::None) return;
    std::vector<std::pair<double, double>> centres;
    // Points name whole pixels, while a stroke runs along a geometric line, so half a pixel is
    // added to reach the pixel centres.
    for (auto [x, y] : pts)
        centres.push_back({x + 0.5, y + 0.5});
    if (closed) centres.push_back(centres.front());
    // A dashed line is kept as pixels, as is one in a mode that has no vector form. The box is
    // widened by the pen width to take in pixels that stick out beyond the points.
    if (k == Keep::Pixels || p.dashes || (p.opaque_gaps && p.dashes)) {
        record_snapshot(*c.dc, c.clips, bounds_of(pts, p.width));
        return;
    }
    PageOp op;
    op.kind = PageOp::Kind::Stroke;
    op.colour = p.color;
    op.width = p.width;
    op.line = std::move(centres);
    push_op(c, std::move(op));
}

// Span [x0, x1) of row y of a rounded rectangle [l, r) x [t, b) with corner ellipse ew x eh;
// false when the row is outside.
bool round_span(int l, int t, int r, int b, int ew, int eh, int y, int& x0, int& x1) {
    if (y < t || y >= b || r <= l) return false;
    // ew and eh are full diameters, limited here to the size of the box. At 1 or less the corners
    // count as square.
    ew = std::min(ew, r - l);
    eh = std::min(eh, b - t);
    x0 = l;
    x1 = r;
    if (ew <= 1 || eh <= 1) return true;
    double ry = eh / 2.0, rx = ew / 2.0;
    double cy;
    double yc = y + 0.5;
    // Rows are tested at their centre. A row in the top or bottom band uses the centre of that
    // corner ellipse, and a row between the bands spans the full width.
    if (yc < t + ry)
        cy = t + ry;
    else if (yc > b - ry)
        cy = b - ry;
    else
        return true;
    // d is the distance from the ellipse's centre as a fraction of its radius. For a 10 by 10
    // circle at row 0, d is -0.9 and half about 2.18, so the inset is 3 and the span runs from 3
    // up to 7.
    double d = (yc - cy) / ry;
    double half = rx * std::sqrt(std::max(0.0, 1.0 - d * d));
    int in = int(std::lround(rx - half));
    x0 = l + in;
    x1 = r - in;
    // A row whose two insets meet has no pixels, and callers treat it as outside.
    return x1 > x0;
}

// Outline with the pen and interior with the brush of a rounded rectangle in surface coords.
void round_shape(const Ctx& c, int l, int t, int r, int b, int ew, int eh) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    PenInfo p = pen_info(c);
    Pattern br = realize_brush(*c.dc, c.dc->st.brush);
    int rop2 = c.dc->st.rop2;
    if (p.none) {
        // Without a pen the shape is one pixel smaller on the right and at the bottom.
        --r;
        --b;
    }
    // The outline lies inside the box, so its width is limited to half the shorter side but is at
    // least 1. A pen of 10 on a 4 by 4 box is drawn with a width of 2.
    int w = p.none ? 0 : std::min(p.width, std::max(1, std::min(r - l, b - t) / 2));
    // The inner corner ellipse loses the pen width on both sides, so that the outline follows the
    // curve of the outer one.
    int iew = std::max(0, ew - 2 * w), ieh = std::max(0, eh - 2 * w);
    for (int y = t; y < b; ++y) {
        int ox0, ox1;
        if (!round_span(l, t, r, b, ew, eh, y, ox0, ox1)) continue;
        int ix0 = 0, ix1 = 0;
        bool inner = round_span(l + w, t + w, r - w, b - w, iew, ieh, y, ix0, ix1);
        // Rows through the top and bottom of the outline have no interior, so the pen takes the
        // whole span.
        if (!inner) {
            if (!p.none) pen_span(c.s(), c.clips, y, ox0, ox1, p.color, rop2);
            continue;
        }
        fill_span(c.s(), c.clips, y, ix0, ix1, br, rop2);
        // The pen covers just the parts to the left and right of the brush span. Each pixel is
        // thus touched once, which matters for modes such as XOR.
        if (!p.none) {
            pen_span(c.s(), c.clips, y, ox0, std::max(ox0, ix0), p.color, rop2);
            pen_span(c.s(), c.clips, y, std::min(ox1, ix1), ox1, p.color, rop2);
        }
    }
    // Done after the drawing, because a snapshot copies the finished pixels.
    Keep k = keep_mode(c);
    if (k == Keep::None || r <= l || b <= t) return;
    // Plain rectangles and full ellipses can be recorded as shapes. Other rounded corners, and
    // brushes that are not a single colour, are kept as pixels.
    const bool rect = ew == 0 && eh == 0, ellipse = ew >= r - l && eh >= b - t;
    if (k == Keep::Pixels || (!rect && !ellipse) || (!br.none && !br.solid)) {
        record_snapshot(*c.dc, c.clips, {l, t, r, b});
        return;
    }
    auto sub = [&](int x0, int y0, int x1, int y1) {
        PageOp::SubPath sp;
        sp.ellipse = ellipse && !rect;
        sp.box = {x0, y0, x1, y1};
        if (!sp.ellipse) sp.pts = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        return sp;
    };
    const bool has_inner = r - w > l + w && b - w > t + w;
    // The outline is recorded as an outer path and an inner path in the pen colour. When the pen
    // leaves no interior, the outer path stands alone.
    if (!p.none) {
        PageOp ring;
        ring.kind = PageOp::Kind::Shape;
        ring.colour = p.color;
        ring.paths.push_back(sub(l, t, r, b));
        if (has_inner) ring.paths.push_back(sub(l + w, t + w, r - w, b - w));
        push_op(c, std::move(ring));
    }
    if (!br.none && has_inner) {
        PageOp fill;
        fill.kind = PageOp::Kind::Shape;
        // The brush is solid at this point, so the first pixel of the tile speaks for all 64.
        fill.colour = br.px[0];
        fill.paths.push_back(sub(l + w, t + w, r - w, b - w));
        push_op(c, std::move(fill));
    }
}

std::vector<std::pair<double, double>> points_of(const std::vector<POINT>& v) {
    std::vector<std::pair<double, double>> out;
    for (const POINT& q : v)
        out.push_back({q.x, q.y});
    return out;
}

// Coordinates are cut to 16 bits here, as POINT holds no more.
std::vector<POINT> to_surface(const Ctx& c, const POINT* pts, int n) {
    std::vector<POINT> v;
    for (int i = 0; i < n; ++i)
        v.push_back({int16_t(c.sx(pts[i].x)), int16_t(c.sy(pts[i].y))});
    return v;
}

// A null pat is for raster operations that need no brush, such as inversion. The result says
// whether the call was valid, so a rectangle that is clipped away entirely still gives true.
bool rect_op(HDC hdc, const RECT* rc, const Pattern* pat, uint8_t rop3) {
    Ctx c = ctx(hdc);
    if (!c.ok() || !rc) return false;
    int x0 = c.sx(rc->left), x1 = c.sx(rc->right), y0 = c.sy(rc->top), y1 = c.sy(rc->bottom);
    Rect r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    Pattern none;
    for (const Rect& cl : c.clips)
        if (Rect q = intersect(r, cl); !q.empty()) pat_fill(c.s(), q, pat ? *pat : none, rop3);
    if (page_record(*c.dc)) {
        // 0xF0 copies the pattern, so the result does not depend on the page beneath and can be
        // recorded as a fill or a snapshot. Other operations depend on what is already there, so
        // the page is marked as raster only.
        if (rop3 != 0xF0 || !pat)
            record_raster_only(*c.dc);
        else if (pat->solid)
            record_fill(*c.dc, c.clips, r, pat->px[0]);
        else if (!pat->none)
            record_snapshot(*c.dc, c.clips, r);
    }
    return true;
}

} // namespace

EXPORT DWORD MoveTo(HDC hdc, int x, int y) {
    // The result is ignored on purpose: the position must be tracked in the DC for a metafile too,
    // since later LineTo and GetCurrentPosition calls read it.
    kept(hdc, MetaOp::Kind::Move, {x, y});
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    DWORD old = DWORD(MAKELONG(WORD(int16_t(dc->st.curx)), WORD(int16_t(dc->st.cury))));
    dc->st.curx = x;
    dc->st.cury = y;
    return old;
}

EXPORT BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
    Dc* dc = get_dc(hdc);
    if (!dc) return FALSE;
    // Read before MoveTo overwrites the position. Going through MoveTo also records the move on a
    // metafile.
    if (old) *old = {int16_t(dc->st.curx), int16_t(dc->st.cury)};
    MoveTo(hdc, x, y);
    return TRUE;
}

EXPORT DWORD GetCurrentPosition(HDC hdc) {
    Dc* dc = get_dc(hdc);
    return dc ? DWORD(MAKELONG(WORD(int16_t(dc->st.curx)), WORD(int16_t(dc->st.cury)))) : 0;
}

EXPORT BOOL LineTo(HDC hdc, int x, int y) {
    // Unlike the shape calls, this does not return after recording, because the current position
    // still has to advance.
    bool meta = kept(hdc, MetaOp::Kind::Line, {x, y});
    Ctx c = ctx(hdc);
    if (!c.dc) return FALSE;
    if (c.ok()) {
        PenInfo p = pen_info(c);
        // The start is the current position, so it must be read before curx and cury change below.
        // They are updated even when there is no surface.
        int x0 = c.sx(c.dc->st.curx), y0 = c.sy(c.dc->st.cury), x1 = c.sx(x), y1 = c.sy(y);
        line(c, p, x0, y0, x1, y1);
        record_lines(c, p, {{x0, y0}, {x1, y1}}, false);
    }
    c.dc->st.curx = x;
    c.dc->st.cury = y;
    return c.ok() || meta;
}

EXPORT BOOL Polyline(HDC hdc, const POINT* pts, int count) {
    // The arguments are checked first, so an invalid call is not recorded. The current position is
    // neither used nor moved.
    if (pts && count >= 2 && kept(hdc, MetaOp::Kind::Poly, {}, pts, count)) return TRUE;
    Ctx c = ctx(hdc);
    if (!c.ok() || !pts || count < 2) return FALSE;
    PenInfo p = pen_info(c);
    auto v = to_surface(c, pts, count);
    for (int i = 0; i + 1 < count; ++i)
        line(c, p, v[size_t(i)].x, v[size_t(i)].y, v[size_t(i + 1)].x, v[size_t(i + 1)].y);
    record_lines(c, p, points_of(v), false);
    return TRUE;
}

EXPORT BOOL Polygon(HDC hdc, const POINT* pts, int count) {
    if (pts && count >= 2 && kept(hdc, MetaOp::Kind::Polygon, {}, pts, count)) return TRUE;
    Ctx c = ctx(hdc);
    if (!c.ok() || !pts || count < 2) return FALSE;
    auto v = to_surface(c, pts, count);
    // The interior is painted before the outline so that the pen lies on top. Recording follows
    // the same order.
    Pattern br = realize_brush(*c.dc, c.dc->st.brush);
    if (!br.none) {
        int ymin = v[0].y, ymax = v[0].y;
        for (auto& q : v) {
            ymin = std::min<int>(ymin, q.y);
            ymax = std::max<int>(ymax, q.y);
        }
        bool winding = c.dc->st.poly_fill == WINDING;
        for (int y = ymin; y < ymax; ++y) {
            // Vertices are whole numbers, so a row centre cannot fall on one and each edge is
            // either crossed or missed. Horizontal edges are skipped since they cross no row
            // centre.
            double yc = y + 0.5;
            std::vector<std::pair<double, int>> xs; // crossing, direction
            for (int i = 0; i < count; ++i) {
                POINT a = v[size_t(i)], b = v[size_t((i + 1) % count)];
                if (a.y == b.y) continue;
                // Edges are turned to run downwards for the arithmetic, and the original direction
                // is kept as +1 or -1 for the winding count.
                bool up = a.y > b.y;
                if (up) std::swap(a, b);
                if (yc < a.y || yc >= b.y) continue;
                // Interpolates along the edge: from (0, 0) to (10, 4), row 1 has its centre at 1.5
                // and crosses at x = 3.75.
                double x = a.x + (yc - a.y) * (b.x - a.x) / double(b.y - a.y);
                xs.push_back({x, up ? -1 : 1});
            }
            std::sort(xs.begin(), xs.end());
            int wind = 0;
            for (size_t i = 0; i + 1 < xs.size(); ++i) {
                wind += xs[i].second;
                // Winding mode fills while the directions passed so far do not cancel out.
                // Alternate mode fills between the first and second crossing, the third and
                // fourth, and so on.
                bool inside = winding ? wind != 0 : (i % 2 == 0);
                if (!inside) continue;
                // A pixel belongs to the span when its centre does. A crossing at 3.75 starts at
                // pixel 4, because the centre of pixel 3 lies at 3.5. Neighbouring shapes that
                // share an edge therefore neither overlap nor leave a gap.
                int x0 = int(std::ceil(xs[i].first - 0.5)),
                    x1 = int(std::ceil(xs[i + 1].first - 0.5));
                fill_span(c.s(), c.clips, y, x0, x1, br, c.dc->st.rop2);
            }
        }
    }
    // Recorded before the outline is drawn, so a snapshot here holds the interior alone and
    // record_lines adds the pen afterwards.
    if (!br.none && keep_mode(c) != Keep::None) {
        if (br.solid && c.dc->st.rop2 == R2_COPYPEN) {
            PageOp op;
            op.kind = PageOp::Kind::Shape;
            op.colour = br.px[0];
            op.even_odd = c.dc->st.poly_fill != WINDING;
            op.paths.push_back({false, {}, points_of(v)});
            push_op(c, std::move(op));
        } else {
            record_snapshot(*c.dc, c.clips, bounds_of(points_of(v), 0));
        }
    }
    PenInfo p = pen_info(c);
    for (int i = 0; i < count; ++i) {
        // The modulo joins the last point back to the first.
        POINT a = v[size_t(i)], b = v[size_t((i + 1) % count)];
        line(c, p, a.x, a.y, b.x, b.y);
    }
    record_lines(c, p, points_of(v), true);
    return TRUE;
}

EXPORT BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    if (kept(hdc, MetaOp::Kind::Rect, {left, top, right, bottom})) return TRUE;
    Ctx c = ctx(hdc);
    if (!c.ok()) return FALSE;
    int l = c.sx(left), t = c.sy(top), r = c.sx(right), b = c.sy(bottom);
    PenInfo p = pen_info(c);
    // Solid and null pens use the general shape code, with no corner rounding. Dashed pens need
    // real lines so that the dash pattern can run along the edges.
    if (!p.dashes) {
        round_shape(c, l, t, r, b, 0, 0);
        return TRUE;
    }
    // Styled pens: the interior first, then the outline as lines.
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    Pattern br = realize_brush(*c.dc, c.dc->st.brush);
    // Dashed pens are one pixel wide, so the interior is inset by one on every side.
    for (int y = t + 1; y < b - 1; ++y)
        fill_span(c.s(), c.clips, y, l + 1, r - 1, br, c.dc->st.rop2);
    // Right and bottom are exclusive, hence the -1. Each side stops short of its end and the next
    // one starts there, so corners are drawn once.
    line(c, p, l, t, r - 1, t);
    line(c, p, r - 1, t, r - 1, b - 1);
    line(c, p, r - 1, b - 1, l, b - 1);
    line(c, p, l, b - 1, l, t);
    if (keep_mode(c) != Keep::None) record_snapshot(*c.dc, c.clips, {l, t, r, b});
    return TRUE;
}

EXPORT BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ew, int eh) {
    if (kept(hdc, MetaOp::Kind::RoundRect, {left, top, right, bottom, ew, eh})) return TRUE;
    Ctx c = ctx(hdc);
    if (!c.ok()) return FALSE;
    // The corner sizes are lengths, so they are scaled without the origins and made positive.
    round_shape(c, c.sx(left), c.sy(top), c.sx(right), c.sy(bottom),
                std::abs(lp_to_dp_w(c.dc->st, ew)), std::abs(lp_to_dp_h(c.dc->st, eh)));
    return TRUE;
}

EXPORT BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    if (kept(hdc, MetaOp::Kind::Ellipse, {left, top, right, bottom})) return TRUE;
    Ctx c = ctx(hdc);
    if (!c.ok()) return FALSE;
    int l = c.sx(left), t = c.sy(top), r = c.sx(right), b = c.sy(bottom);
    // With a corner ellipse as large as the box itself, no straight part is left and the result is
    // a full ellipse.
    round_shape(c, l, t, r, b, std::abs(r - l), std::abs(b - t));
    return TRUE;
}

EXPORT BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye) {
    if (kept(hdc, MetaOp::Kind::Arc, {left, top, right, bottom, xs, ys, xe, ye})) return TRUE;
    Ctx c = ctx(hdc);
    if (!c.ok()) return FALSE;
    int l = c.sx(left), t = c.sy(top), r = c.sx(right), b = c.sy(bottom);
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    PenInfo p = pen_info(c);
    // With no pen or an empty box there is nothing to draw, which counts as success.
    if (p.none || r <= l || b <= t) return TRUE;
    // Angles on the surface, growing counter-clockwise as the eye sees it.
    const double cx = (l + r) / 2.0, cy = (t + b) / 2.0, turn = 2 * M_PI;
    // y is subtracted from cy because surface rows grow downwards while the angles should grow
    // upwards.
    auto angle = [&](double x, double y) { return std::atan2(cy - y, x - cx); };
    const double a0 = angle(c.sx(xs), c.sy(ys));
    double sweep = angle(c.sx(xe), c.sy(ye)) - a0;
    // Brings the sweep into the range above 0 and up to a full turn. A start at 0 and an end at
    // -90 degrees gives 270 degrees.
    while (sweep <= 0)
        sweep += turn; // equal radials: the whole outline
    // Measures the pixel's centre from the start angle, so an arc that passes the point where
    // atan2 jumps needs no special case.
    auto on_arc = [&](int x, int y) {
        double a = angle(x + 0.5, y + 0.5) - a0;
        while (a < 0)
            a += turn;
        return a <= sweep;
    };
    // The pixels of the ellipse's outline, as Ellipse draws it with this pen.
    const int w = std::min(p.width, std::max(1, std::min(r - l, b - t) / 2));
    // The test is made per pixel because one row of the outline can lie partly on the arc and
    // partly off it.
    auto run = [&](int y, int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            if (on_arc(x, y)) pen_span(c.s(), c.clips, y, x, x + 1, p.color, c.dc->st.rop2);
    };
    for (int y = t; y < b; ++y) {
        int ox0, ox1, ix0 = 0, ix1 = 0;
        if (!round_span(l, t, r, b, r - l, b - t, y, ox0, ox1)) continue;
        if (!round_span(l + w, t + w, r - w, b - w, std::max(0, r - l - 2 * w),
                        std::max(0, b - t - 2 * w), y, ix0, ix1)) {
            run(y, ox0, ox1);
            continue;
        }
        run(y, ox0, std::max(ox0, ix0));
        run(y, std::min(ox1, ix1), ox1);
    }
    if (keep_mode(c) != Keep::None) record_snapshot(*c.dc, c.clips, {l, t, r, b});
    return TRUE;
}

EXPORT COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    if (kept(hdc, MetaOp::Kind::Pixel, {x, y, int(color)})) return color;
    Ctx c = ctx(hdc);
    if (!c.ok()) return COLORREF(-1);
    int px = c.sx(x), py = c.sy(y);
    for (const Rect& r : c.clips)
        if (px >= r.l && px < r.r && py >= r.t && py < r.b) {
            c.s().set(px, py, to_device(*c.dc, color));
            record_snapshot(*c.dc, c.clips, {px, py, px + 1, py + 1});
            // Reads the pixel back, so the caller learns the colour that was stored. On a
            // monochrome surface it can differ from the one asked for. A point outside the clip
            // gives -1 and draws nothing.
            return c.s().get(px, py);
        }
    return COLORREF(-1);
}

EXPORT COLORREF GetPixel(HDC hdc, int x, int y) {
    Ctx c = ctx(hdc);
    if (!c.ok()) return COLORREF(-1);
    int px = c.sx(x), py = c.sy(y);
    // Follows the same clipping as drawing, so a hidden pixel reads as -1 even though the surface
    // holds a value there.
    for (const Rect& r : c.clips)
        if (px >= r.l && px < r.r && py >= r.t && py < r.b) return c.s().get(px, py);
    return COLORREF(-1);
}

// The brush is passed in and need not be selected; small system colour numbers are accepted too. A
// null brush draws nothing and still counts as success.
EXPORT int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
    Dc* dc = get_dc(hdc);
    if (!dc || !brush_usable(brush)) return 0;
    Pattern p = realize_brush(*dc, brush);
    if (p.none) return 1;
    return rect_op(hdc, rc, &p, 0xF0) ? 1 : 0;
}

EXPORT int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush) {
    Dc* dc = get_dc(hdc);
    if (!dc || !rc || !brush_usable(brush)) return 0;
    // Tested in logical units, so a rectangle with its edges reversed draws nothing, whatever the
    // mapping.
    if (rc->right <= rc->left || rc->bottom <= rc->top) return 1;
    Pattern p = realize_brush(*dc, brush);
    // One device pixel wide, whatever the mapping.
    int ux = std::max(1, std::abs(dp_to_lp_x(dc->st, 1) - dp_to_lp_x(dc->st, 0)));
    int uy = std::max(1, std::abs(dp_to_lp_y(dc->st, 1) - dp_to_lp_y(dc->st, 0)));
    // The top and bottom strips take the full width, and the side strips run between them so that
    // corners are not covered twice.
    RECT sides[4] = {
        {rc->left, rc->top, rc->right, int16_t(rc->top + uy)},
        {rc->left, int16_t(rc->bottom - uy), rc->right, rc->bottom},
        {rc->left, int16_t(rc->top + uy), int16_t(rc->left + ux), int16_t(rc->bottom - uy)},
        {int16_t(rc->right - ux), int16_t(rc->top + uy), rc->right, int16_t(rc->bottom - uy)}};
    // A very low rectangle leaves no height for the side strips, and those are skipped.
    for (const RECT& s : sides)
        if (s.right > s.left && s.bottom > s.top) rect_op(hdc, &s, &p, 0xF0);
    return 1;
}

EXPORT void InvertRect(HDC hdc, const RECT* rc) {
    // 0x55 inverts the destination and uses no brush, so a second call on the same rectangle
    // restores it.
    rect_op(hdc, rc, nullptr, 0x55);
}

// A dotted frame drawn by XOR: drawing it twice restores the pixels.
EXPORT void DrawFocusRect(HDC hdc, const RECT* rc) {
    Ctx c = ctx(hdc);
    if (!c.ok() || !rc) return;
    int l = c.sx(rc->left), r = c.sx(rc->right), t = c.sy(rc->top), b = c.sy(rc->bottom);
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    if (r - l < 1 || b - t < 1) return;
    // XOR depends on the pixels already on the page, so a recorded page has to go out as its
    // raster.
    if (page_record(*c.dc)) record_raster_only(*c.dc);
    auto dot = [&](int x, int y) {
        // The dots are chosen by surface position, not by distance along the frame, so a second
        // call hits the same pixels.
        if (((x + y) & 1) == 0) pen_span(c.s(), c.clips, y, x, x + 1, 0xFFFFFF, R2_XORPEN);
    };
    for (int x = l; x < r; ++x) {
        dot(x, t);
        // In a frame one pixel high both edges are the same row. Drawing it twice would cancel the
        // dots, so the second is left out; the side columns are handled likewise.
        if (b - 1 != t) dot(x, b - 1);
    }
    for (int y = t + 1; y < b - 1; ++y) {
        dot(l, y);
        if (r - 1 != l) dot(r - 1, y);
    }
}

// Each rectangle of the region goes through FillRect, which treats it as logical coordinates and
// applies the mapping. The first failure ends the loop, and an empty region succeeds without
// drawing.
EXPORT BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    RegionObj* r = get_region(rgn);
    if (!r) return FALSE;
    for (const Rect& q : r->rgn.rects) {
        RECT rc{int16_t(q.l), int16_t(q.t), int16_t(q.r), int16_t(q.b)};
        if (!FillRect(hdc, &rc, brush)) return FALSE;
    }
    return TRUE;
}

EXPORT BOOL PaintRgn(HDC hdc, HRGN rgn) {
    Dc* dc = get_dc(hdc);
    return dc && FillRgn(hdc, rgn, dc->st.brush);
}

EXPORT BOOL InvertRgn(HDC hdc, HRGN rgn) {
    RegionObj* r = get_region(rgn);
    // InvertRect reports no errors, so the DC is checked here to give the caller a proper result.
    if (!r || !get_dc(hdc)) return FALSE;
    for (const Rect& q : r->rgn.rects) {
        RECT rc{int16_t(q.l), int16_t(q.t), int16_t(q.r), int16_t(q.b)};
        InvertRect(hdc, &rc);
    }
    return TRUE;
}

EXPORT BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int w, int h) {
    RegionObj* r = get_region(rgn);
    Dc* dc = get_dc(hdc);
    if (!r || !dc || !brush_usable(brush)) return FALSE;
    // The frame is the region minus the region shrunk by w, h.
    Region inner = r->rgn;
    // Intersecting the region with copies of itself moved to the four diagonals leaves the points
    // at least w and h from the edge. For a 10 by 10 square with w and h of 1, that is the part
    // from 1 up to 9 both ways, and the frame is one unit wide.
    for (int dx : {-w, w})
        for (int dy : {-h, h}) {
            Region moved = r->rgn;
            for (Rect& q : moved.rects)
                q = {q.l + dx, q.t + dy, q.r + dx, q.b + dy};
            inner = combine(inner, moved, CombineOp::And);
        }
    Region frame = combine(r->rgn, inner, CombineOp::Diff);
    for (const Rect& q : frame.rects) {
        RECT rc{int16_t(q.l), int16_t(q.t), int16_t(q.r), int16_t(q.b)};
        FillRect(hdc, &rc, brush);
    }
    return TRUE;
}
