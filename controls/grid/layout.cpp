// Column rectangles, the data rectangle, split panes and the scroll bars of a table.
#include "table.h"

#include <algorithm>

namespace ksgrid {

// An icon 32 pixels wide gives a split bar of 5.
int16_t split_thickness() {
    return int16_t(GetSystemMetrics(SM_CXICON) / 6);
}

HWND child(const Table& t, int id) {
    return GetDlgItem(t.hwnd, id);
}

// Lays the visible columns side by side from 0, in coordinates that ignore scrolling. Widths 50,
// 30 (hidden) and 40 give 0 to 50, a rectangle of -1s, and 50 to 90, with extentRight 90. Only
// left and right carry meaning for a visible column.
void calc_col_rects(Table& t) {
    int16_t x = 0, visible = 0;
    for (int16_t c = 0; c < t.columnCount(); ++c) {
        if (t.cols[c].Visible) {
            t.colRects[c] = {x, 0, int16_t(x + t.cols[c].Width), 0};
            x = int16_t(x + t.cols[c].Width);
            ++visible;
        } else {
            t.colRects[c] = {-1, -1, -1, -1};
        }
    }
    t.extentRight = x;
    t.visibleCount = visible;
    t.headRect = {0, 0, x, t.rowHeight};
}

namespace {

int window_width(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return r.right - r.left;
}
int window_height(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return r.bottom - r.top;
}

// The column and row areas of a pane.
void pane_areas(const Table& t, int pane, int& colArea, int& rowArea) {
    colArea = AREA_LEFT;
    rowArea = AREA_TOP;
    // With both splits the low bit of the pane number selects right and a number from 2 up selects
    // bottom, so pane 3 is the lower right one. With a single split, pane 1 is the right or the
    // lower pane.
    if (t.colSplit && t.rowSplit) {
        colArea = (pane & 1) ? AREA_RIGHT : AREA_LEFT;
        rowArea = pane >= 2 ? AREA_BOTTOM : AREA_TOP;
    } else if (t.colSplit) {
        colArea = pane == 1 ? AREA_RIGHT : AREA_LEFT;
    } else if (t.rowSplit) {
        rowArea = pane == 1 ? AREA_BOTTOM : AREA_TOP;
    }
}

} // namespace

bool rowheading_shown(const Table& t) {
    return t.has(TS_ROWHEADING) && t.rowHeading.Visible;
}

// The scroll bars are measured as they stand, so they must have their sizes before this runs. The
// column rectangles must be ready too, because the ranges set at the end use extentRight.
void calc_draw_rect(Table& t) {
    RECT c;
    GetClientRect(t.hwnd, &c);
    RECT& d = t.dataRect;
    d.top = t.rowHeight;
    d.left = int16_t(c.left + (rowheading_shown(t) ? t.rowHeading.Width : 0));
    // The extra 1 matches resize_scrollbars, which places the bars one pixel further out, so the
    // data ends where the bar begins.
    d.right = int16_t(c.right + 1 - window_width(child(t, TID_VSCROLL)));
    d.bottom = int16_t(c.bottom + 1 - window_height(child(t, TID_HSCROLL)));
    // In a window too small for its headings and bars, the rectangle shrinks to nothing instead of
    // turning inside out.
    d.right = std::max(d.right, d.left);
    d.bottom = std::max(d.bottom, d.top);
    set_hscroll_ranges(t);
}

// Cuts a full-height column strip or a full-width row strip out of dataRect. The headings are
// added only to strips that touch them: the right strip ignores the row heading and the bottom
// strip the column heading.
RECT area_rect(const Table& t, int area, bool withHeading, bool withRowHeading) {
    const int16_t h = split_thickness();
    RECT r = t.dataRect;
    switch (area) {
    case AREA_LEFT:
        if (t.colSplit) r.right = t.splitX;
        if (withRowHeading) r.left = 0;
        if (withHeading) r.top = 0;
        break;
    case AREA_RIGHT:
        if (!t.colSplit) return RECT{};
        // The strip starts behind the split bar, which belongs to neither side.
        r.left = int16_t(t.splitX + h);
        if (withHeading) r.top = 0;
        break;
    case AREA_TOP:
        if (t.rowSplit) r.bottom = t.splitY;
        if (withRowHeading) r.left = 0;
        if (withHeading) r.top = 0;
        break;
    case AREA_BOTTOM:
        if (!t.rowSplit) return RECT{};
        r.top = int16_t(t.splitY + h);
        if (withRowHeading) r.left = 0;
        break;
    default:
        return RECT{};
    }
    if (r.right <= r.left || r.bottom <= r.top) return RECT{};
    return r;
}

// A pane is the crossing of two strips: the column area gives left and right, the row area top and
// bottom.
RECT pane_rect(const Table& t, int pane, bool withHeading, bool withRowHeading) {
    if (pane < 0 || pane >= t.panes) return RECT{};
    int ca, ra;
    pane_areas(t, pane, ca, ra);
    const RECT cr = area_rect(t, ca, withHeading, withRowHeading);
    const RECT rr = area_rect(t, ra, withHeading, withRowHeading);
    RECT r{cr.left, rr.top, cr.right, rr.bottom};
    // The strips are tested as well, since the zeros of an empty one could combine with the other
    // into a rectangle that looks real.
    if (IsRectEmpty(&cr) || IsRectEmpty(&rr) || r.right <= r.left || r.bottom <= r.top)
        return RECT{};
    return r;
}

int pane_vbar(const Table& t, int pane) {
    if (pane == 0) return 0;
    // Pane 1 is the lower pane only when the rows alone are split; otherwise it lies in the upper
    // half and uses the first bar.
    if (pane == 1) return t.rowSplit && !t.colSplit ? 1 : 0;
    return 1;
}

int pane_hbar(const Table& t, int pane) {
    // Panes 0 and 2 lie one above the other on the left, so they share the first horizontal bar.
    if (pane == 0 || pane == 2) return 0;
    if (pane == 1) return t.colSplit ? 1 : 0;
    return 1;
}

LONG pane_top(const Table& t, int pane) {
    return t.vpos[pane_vbar(t, pane)];
}

int16_t pane_x(const Table& t, int pane) {
    return t.hpos[pane_hbar(t, pane)];
}

// Counts whole rows only: a height of 105 with rows of 20 gives 5. A row height of 0 gives 0 and
// avoids the division.
int rows_in(const Table& t, const RECT& r) {
    return t.rowHeight ? (r.bottom - r.top) / t.rowHeight : 0;
}

int16_t first_visible_col(const Table& t) {
    for (int16_t c = 0; c < t.columnCount(); ++c)
        if (t.cols[c].Visible) return c;
    // With no visible column the result is still 0, so callers that need a visible one must check
    // it.
    return 0;
}

int16_t last_visible_col(const Table& t) {
    for (int16_t c = int16_t(t.columnCount() - 1); c >= 0; --c)
        if (t.cols[c].Visible) return c;
    return 0;
}

// The search starts beyond col itself, dir must be +1 or -1, and -1 means there is no visible
// column that way.
int16_t next_visible_col(const Table& t, int16_t col, int dir) {
    for (int c = col + dir; c >= 0 && c < t.columnCount(); c += dir)
        if (t.cols[c].Visible) return int16_t(c);
    return -1;
}

// x is measured from the start of the first column without scrolling. An x beyond the last column
// gives the last visible one.
int16_t x_to_col(const Table& t, int x) {
    for (int16_t c = 0; c < t.columnCount(); ++c)
        if (t.cols[c].Visible && t.colRects[c].right > x) return c;
    return last_visible_col(t);
}

// The stored top and the bar's thumb are changed together, so they cannot drift apart.
void set_vpos(Table& t, int bar, LONG top) {
    t.vpos[bar] = top;
    SetScrollPos(child(t, bar ? TID_VSCROLL2 : TID_VSCROLL), SB_CTL, int(top), TRUE);
}

void set_hpos(Table& t, int bar, int16_t x) {
    t.hpos[bar] = x;
    SetScrollPos(child(t, bar ? TID_HSCROLL2 : TID_HSCROLL), SB_CTL, x, TRUE);
}

void set_hscroll_ranges(Table& t) {
    for (int bar = 0; bar < 2; ++bar) {
        const RECT a = area_rect(t, bar ? AREA_RIGHT : AREA_LEFT, false, false);
        const int width = a.right - a.left;
        HWND sb = child(t, bar ? TID_HSCROLL2 : TID_HSCROLL);
        // An extent of 500 in a width of 300 can scroll by 200; if everything fits, the bar is
        // disabled.
        const int max = width < t.extentRight ? t.extentRight - width : 0;
        SetScrollRange(sb, SB_CTL, 0, max, TRUE);
        EnableWindow(sb, max > 0);
        // After a widening or with fewer columns the old position may lie past the new limit, so
        // it is pulled back.
        if (t.hpos[bar] > max) set_hpos(t, bar, int16_t(max));
    }
}

void set_vscroll_ranges(Table& t) {
    // The same limit as in vmax: the last record may be scrolled up to the top row.
    const LONG max = t.count > 0 ? t.count - 1 : 0;
    for (int bar = 0; bar < 2; ++bar) {
        HWND sb = child(t, bar ? TID_VSCROLL2 : TID_VSCROLL);
        SetScrollRange(sb, SB_CTL, 0, int(max), TRUE);
        EnableWindow(sb, max > 0);
        if (t.vpos[bar] > max) set_vpos(t, bar, max);
    }
}

void resize_scrollbars(Table& t) {
    RECT c;
    GetClientRect(t.hwnd, &c);
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    const int h = split_thickness();
    const int R = c.right - cx, B = c.bottom - cy;
    // A split counts here only while its bar still fits in front of the scroll bars in the current
    // window size.
    const bool colSplit = t.colSplit && h + t.splitX < R;
    const bool rowSplit = t.rowSplit && h + t.splitY < B;
    // Without a split, a piece as thick as the split bar is left free before the scroll bar, if
    // the style allows splitting.
    const int colHandle = t.has(TS_COLSPLIT) && h + t.splitX < R ? h : 0;
    const int rowHandle = t.has(TS_ROWSPLIT) && !t.cacheMode() && h + t.splitY < B ? h : 0;
    // The five windows are moved in one batch.
    HDWP d = BeginDeferWindowPos(5);
    auto place = [&](int id, int x, int y, int w, int hh) {
        if (d)
            d = DeferWindowPos(d, child(t, id), 0, x, y, std::max(w, 0), std::max(hh, 0),
                               SWP_NOZORDER | SWP_NOACTIVATE);
    };
    if (colSplit) {
        place(TID_HSCROLL, c.left, B + 1, t.splitX - c.left, cy);
        place(TID_HSCROLL2, t.splitX + h, B + 1, R + 1 - (t.splitX + h), cy);
    } else {
        place(TID_HSCROLL, c.left + colHandle, B + 1, R + 1 - (c.left + colHandle), cy);
        // The second bar is not destroyed without a split but gets a size of zero.
        place(TID_HSCROLL2, 0, B + 1, 0, 0);
    }
    if (rowSplit) {
        place(TID_VSCROLL, R + 1, c.top, cx, t.splitY - c.top);
        place(TID_VSCROLL2, R + 1, t.splitY + h, cx, B + 1 - (t.splitY + h));
    } else {
        place(TID_VSCROLL, R + 1, c.top + rowHandle, cx, B + 1 - (c.top + rowHandle));
        place(TID_VSCROLL2, R + 1, 0, 0, 0);
    }
    place(TID_SIZEBOX, R, B, cx, cy);
    if (d) EndDeferWindowPos(d);
}

// The columns come first, because calc_draw_rect sets the scroll ranges from their total width.
void relayout(Table& t) {
    calc_col_rects(t);
    calc_draw_rect(t);
}

} // namespace ksgrid
