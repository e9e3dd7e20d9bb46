// Painting of a table: background, headings, cells, split bars, highlights and the cursor.
// Grid lines, highlights and the cursor are inversions, so drawing them again removes them.
#include "table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ksgrid {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);

// Compares with the bounding box of the clip region, so a true result may still draw nothing; the
// test only saves work.
bool meets(HDC dc, const RECT& r) {
    RECT clip, x;
    GetClipBox(dc, &clip);
    return IntersectRect(&x, &clip, &r);
}

void fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
    RECT rc{int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
    HBRUSH br = CreateSolidBrush(c);
    FillRect(dc, &rc, br);
    DeleteObject(br);
}

// LineTo leaves out the end point, so callers pass one pixel beyond the last one they want. The
// old pen is selected back first because a pen still in use by a DC must not be deleted.
void line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveTo(dc, x0, y0);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(pen);
}

// A one-pixel grid line, inverted with the light-gray brush.
void grid_line(HDC dc, int x, int y, int w, int h) {
    if (w > 0 && h > 0) PatBlt(dc, x, y, w, h, PATINVERT);
}

// Values other than 1 and 2 give left alignment.
UINT align_flags(int16_t alignment) {
    return alignment == 1 ? DT_CENTER : alignment == 2 ? DT_RIGHT : DT_LEFT;
}

// A title of 30 bytes without its zero shows its first 29.
int title_length(const char (&title)[30]) {
    const size_t n = strnlen(title, sizeof title);
    return n == sizeof title ? 29 : int(n);
}

COLORREF window_text(const Table& t) {
    return t.colors.UseText ? t.colors.Text : GetSysColor(COLOR_WINDOWTEXT);
}

// The colors lie directly behind the record in curBuf. The reference follows the buffer, so the
// next read_rec replaces what it shows; copy the value to keep it.
const TableColors& row_colors(const Table& t) {
    return *reinterpret_cast<const TableColors*>(t.curBuf + t.recSize());
}

// Draws in the DC's current text color, so row and column colors apply to marks as well. A font
// height of 20 gives a mark of 18, which in a cell 40 wide starts 11 pixels from the left.
void draw_check(HDC dc, const Table& t, const RECT& r, int16_t type, bool on) {
    const int size = t.fontHeight * 9 / 10;
    const int x = r.left + (r.right - r.left - size) / 2, y = r.top + (r.bottom - r.top - size) / 2;
    const COLORREF c = GetTextColor(dc);
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (type == TCT_CIRCLE || type == TCT_CIRCLE2) {
        Ellipse(dc, x, y, x + size, y + size);
        if (on) {
            HBRUSH b = CreateSolidBrush(c);
            // If no brush could be made, the dot is filled in black. The null brush is selected
            // again before the created one is deleted.
            SelectObject(dc, b ? b : GetStockObject(BLACK_BRUSH));
            Ellipse(dc, x + 2, y + 2, x + size - 2, y + size - 2);
            SelectObject(dc, GetStockObject(NULL_BRUSH));
            if (b) DeleteObject(b);
        }
    } else {
        Rectangle(dc, x, y, x + size, y + size);
        if (on) {
            MoveTo(dc, x, y);
            LineTo(dc, x + size - 1, y + size - 1);
            MoveTo(dc, x + size - 1, y);
            LineTo(dc, x, y + size - 1);
        }
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// A bitmap centred in the cell, cropped to its middle when larger.
void draw_bitmap(HDC dc, const Table& t, const RECT& r, HBITMAP bmp) {
    BITMAP bm{};
    if (!GetObject(bmp, sizeof bm, &bm)) return;
    HGDIOBJ old = SelectObject(t.memDC, bmp);
    // Works out one axis. A bitmap 20 wide in a cell 50 wide starting at 100 is drawn at 115 in
    // full; one 80 wide is drawn from the cell's start, skipping its first 15 pixels and showing
    // 50.
    auto place = [](int cellFrom, int cellSize, int size, int& dest, int& src, int& len) {
        if (size <= cellSize) {
            dest = size == cellSize ? cellFrom : cellFrom + cellSize / 2 - size / 2;
            src = 0;
            len = size;
        } else {
            dest = cellFrom;
            src = size / 2 - cellSize / 2;
            len = cellSize;
        }
    };
    int dx, sx, w, dy, sy, h;
    place(r.left, r.right - r.left, bm.bmWidth, dx, sx, w);
    place(r.top, r.bottom - r.top, bm.bmHeight, dy, sy, h);
    BitBlt(dc, dx, dy, w, h, t.memDC, sx, sy, SRCCOPY);
    // The bitmap must leave the memory DC, since it can be selected into only one DC at a time.
    SelectObject(t.memDC, old);
}

// Draws from curBuf, so the caller must have read record rec into it first. A negative col stands
// for the row heading's description.
void draw_cell(HDC dc, Table& t, int16_t col, LONG rec, const RECT& r) {
    const TableColumnDesc& d = col < 0 ? t.rowHeading : t.cols[col];
    const uint8_t* field = t.curBuf + d.FieldOffset;
    switch (d.Type) {
    case TCT_CIRCLE:
    case TCT_CIRCLE2:
    case TCT_SQUARE:
    case TCT_SQUARE2: {
        int16_t v;
        // Copied bytewise because a field offset need not be aligned for a 16-bit read.
        std::memcpy(&v, field, 2);
        draw_check(dc, t, r, d.Type, v != 0);
        return;
    }
    case TCT_BITMAP: {
        WORD h;
        std::memcpy(&h, field, 2);
        if (h) draw_bitmap(dc, t, r, HBITMAP(h));
        return;
    }
    case TCT_RECNO:
    case TCT_RECNO1:
        std::snprintf(t.text, size_t(t.textLen), "%ld", long(d.Type == TCT_RECNO1 ? rec + 1 : rec));
        break;
    default:
        col_to_text(t, d, col, t.curBuf, t.text, t.textLen);
        break;
    }
    if (!t.text[0]) return;
    // In an editable table, ordinary columns ignore their alignment and are drawn at the left;
    // lists, columns with EditMode 1 and the row heading keep theirs.
    const bool aligned = !t.editable() || d.Type == TCT_LIST || d.EditMode == 1 || col < 0;
    RECT tr = r;
    DrawText(dc, t.text, -1, &tr,
             DT_SINGLELINE | DT_NOPREFIX | (aligned ? align_flags(d.Alignment) : DT_LEFT));
}

// An editable table has one more row than it has records, which is drawable even while empty.
bool row_drawable(const Table& t, LONG rec) {
    return (rec >= 0 && rec < t.count) || (t.editable() && rec == t.count);
}

// Rows and columns of one pane in column coordinates (the origin already moved).
void draw_table(HDC dc, Table& t, int16_t c0, int16_t c1, LONG top, int nrows, int rowsTop,
                int rowsBottom, int paneRightCol) {
    SetBkMode(dc, TRANSPARENT);
    const COLORREF text = window_text(t);
    SetTextColor(dc, text);
    RECT clip;
    GetClipBox(dc, &clip);
    const bool vlines = !t.has(TS_NOVLINES);
    HGDIOBJ oldBrush = SelectObject(dc, gray_brush());
    const COLORREF gray = RGB(192, 192, 192);
    const int hb = t.rowHeight; // heading bottom
    const bool heading = t.headRect.bottom > t.headRect.top && t.headRect.bottom > clip.top;
    if (heading) {
        fill(dc, 0, 0, t.extentRight, hb, gray);
        line(dc, 0, hb - 1, t.extentRight, hb - 1, kBlack);
    }
    for (int16_t c = c0; c <= c1 && c < t.columnCount(); ++c) {
        if (!t.cols[c].Visible) continue;
        const int L = t.colRects[c].left, R = t.colRects[c].right;
        if (heading) {
            line(dc, L + 1, hb - 3, L + 1, 1, kWhite);
            line(dc, L + 1, 1, R - 2, 1, kWhite);
            line(dc, L, 0, L, hb, kBlack);
            RECT tr{int16_t(L + 2), 1, int16_t(R - 2), int16_t(hb - 1)};
            const int16_t a = t.cols[c].Alignment;
            DrawText(dc, t.cols[c].Title, title_length(t.cols[c].Title), &tr,
                     DT_SINGLELINE | DT_NOPREFIX | align_flags(a >= 0 && a <= 2 ? a : 0));
        }
        // The fill covers the line that the previous column drew on its right edge when the two
        // adjoin, so that line is drawn again at L.
        const TableColors& cc = t.colState[c].colors;
        if (cc.UseBackground) {
            fill(dc, L, hb, R, rowsBottom, cc.Background);
            if (vlines) grid_line(dc, L, hb, 1, rowsBottom - hb);
        }
        if (vlines) grid_line(dc, R, hb, 1, rowsBottom - hb);
    }
    // Continues the heading band as one blank column from the last column to the edge of the pane.
    if (heading && t.extentRight < paneRightCol) {
        fill(dc, t.extentRight, 0, paneRightCol, hb, gray);
        line(dc, t.extentRight, hb - 1, paneRightCol, hb - 1, kBlack);
        line(dc, t.extentRight + 1, hb - 3, t.extentRight + 1, 1, kWhite);
        line(dc, t.extentRight + 1, 1, paneRightCol - 2, 1, kWhite);
        line(dc, t.extentRight, 0, t.extentRight, hb, kBlack);
    }
    LONG rec = top;
    // Stops at whichever comes first, the pane's bottom or the row limit. Rows without a record,
    // outside the clip box or not readable are skipped, and they get no horizontal line either.
    for (int y = rowsTop; y < rowsBottom && rec < top + nrows; y += t.rowHeight, ++rec) {
        if (!row_drawable(t, rec)) continue;
        if (y + t.rowHeight <= clip.top || y >= clip.bottom) continue;
        if (!read_rec(t, rec, t.curBuf)) continue;
        // Copied, because the reference points into curBuf, which the cell drawing also works
        // from.
        const TableColors rc = row_colors(t);
        // The row's background is painted over the column backgrounds and wins over them. It also
        // wipes out the vertical lines, which are therefore inverted in again for each column.
        if (rc.UseBackground) fill(dc, 0, y, t.extentRight, y + t.rowHeight, rc.Background);
        for (int16_t c = c0; c <= c1 && c < t.columnCount(); ++c) {
            if (!t.cols[c].Visible) continue;
            const int L = t.colRects[c].left, R = t.colRects[c].right;
            if (rc.UseBackground && vlines) grid_line(dc, R, y, 1, t.rowHeight);
            RECT tr{int16_t(L + 2), int16_t(y + 2), int16_t(R - 2), int16_t(y + t.rowHeight + 1)};
            if (!meets(dc, tr)) continue;
            const TableColors& cc = t.colState[c].colors;
            // The row's text color takes precedence over the column's. The table's own color is
            // set again after the cell so that it does not carry over to the next.
            if (cc.UseText || rc.UseText) SetTextColor(dc, rc.UseText ? rc.Text : cc.Text);
            draw_cell(dc, t, c, rec, tr);
            SetTextColor(dc, text);
        }
        // Drawn after the row's fill, which would otherwise cover it.
        if (!t.has(TS_NOHLINES) && y >= rowsTop) grid_line(dc, 0, y, t.extentRight, 1);
    }
    SelectObject(dc, oldBrush);
}

void draw_row_heading(HDC dc, Table& t, LONG top, int nrows, int rowsTop, int rowsBottom) {
    const int right = t.dataRect.left, hb = t.rowHeight;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    RECT corner{0, 0, int16_t(right), int16_t(hb)};
    // The corner has a raised look, with white top and left edges and black bottom and right ones;
    // the order decides which color the shared corners get.
    if (meets(dc, corner)) {
        fill(dc, 0, 0, right - 3, 2, kWhite);
        fill(dc, 0, 0, 2, hb, kWhite);
        fill(dc, 2, hb - 3, right, hb, kBlack);
        fill(dc, right - 3, 0, right, hb, kBlack);
        if (t.rowHeading.Title[0]) {
            RECT tr{3, 3, int16_t(right - 3), int16_t(hb - 3)};
            DrawText(dc, t.rowHeading.Title, title_length(t.rowHeading.Title), &tr,
                     DT_SINGLELINE | DT_NOPREFIX | align_flags(t.rowHeading.Alignment));
        }
    }
    if (!t.has(TS_NOVLINES)) line(dc, right - 1, hb, right - 1, rowsBottom, kBlack);
    LONG rec = top;
    for (int y = rowsTop; y < rowsBottom && rec < top + nrows; y += t.rowHeight, ++rec) {
        // The lines come before the record checks, so empty rows below the data still show heading
        // boxes.
        if (!t.has(TS_NOHLINES)) line(dc, 0, y, right - 1, y, kBlack);
        line(dc, 0, y + t.rowHeight - 1, 0, y + 1, kWhite);
        line(dc, 0, y + 1, right - 1, y + 1, kWhite);
        const int16_t type = t.rowHeading.Type;
        t.text[0] = 0;
        if (type == TCT_RECNO1 || type == TCT_RECNO) {
            // Record numbers need no record contents and appear for the empty new row as well.
            // Other types read the record and show the new row only once it has content.
            if (!row_drawable(t, rec)) continue;
            std::snprintf(t.text, size_t(t.textLen), "%ld",
                          long(type == TCT_RECNO1 ? rec + 1 : rec));
        } else {
            const bool shown =
                (rec >= 0 && rec < t.count) || (t.editable() && rec == t.count && t.newHasContent);
            if (!shown || !read_rec(t, rec, t.curBuf)) continue;
            col_to_text(t, t.rowHeading, -1, t.curBuf, t.text, t.textLen);
        }
        if (!t.text[0]) continue;
        RECT tr{2, int16_t(y + 2), int16_t(right - 2), int16_t(y + t.rowHeight + 1)};
        DrawText(dc, t.text, -1, &tr,
                 DT_SINGLELINE | DT_NOPREFIX | align_flags(t.rowHeading.Alignment));
    }
}

// Paints one pane or one row heading band. The caller must have clipped to r: the highlight
// functions walk through all panes, and without that clip each pane would be inverted again for
// every other pane painted.
void paint_aux(HDC dc, Table& t, const RECT& r, int xorg, LONG top, int16_t firstCol,
               bool rowHeading) {
    // Rounds up so that a partly visible row counts: 105 pixels with rows 20 high make 6.
    const int nrows = (r.bottom - r.top + t.rowHeight - 1) / t.rowHeight;
    const int rowsTop = std::max<int>(r.top, t.dataRect.top);
    if (rowHeading) {
        draw_row_heading(dc, t, top, nrows + 1, rowsTop, r.bottom);
        draw_row_highlight(t, dc, top, top + nrows, false);
        return;
    }
    int16_t last = firstCol;
    for (int16_t c = firstCol; c < t.columnCount(); ++c)
        if (t.cols[c].Visible && t.colRects[c].left <= r.right + xorg) last = c;
    // Moves the origin so that column coordinates can be used directly. With xorg 110, a column
    // starting at 160 appears at 50 in the window. It is moved back before the highlights, which
    // work in window coordinates.
    OffsetWindowOrg(dc, xorg, 0);
    draw_table(dc, t, firstCol, last, top, nrows + 1, rowsTop, r.bottom, r.right + xorg);
    OffsetWindowOrg(dc, -xorg, 0);
    draw_row_highlight(t, dc, top, top + nrows, false);
    draw_col_highlight(t, dc, firstCol, last, false);
}

// An undivided table gets a handle where hit_test looks for one; a divided one gets a gray bar
// with black edges. With a thickness of 4, the first and last pixel columns are black and the two
// between are gray.
void draw_splits(HDC dc, Table& t) {
    if (!t.has(TS_COLSPLIT | TS_ROWSPLIT)) return;
    const int h = split_thickness();
    RECT c;
    GetClientRect(t.hwnd, &c);
    HBRUSH gray = HBRUSH(GetStockObject(GRAY_BRUSH));
    if (t.has(TS_COLSPLIT)) {
        RECT r = t.colSplit
                     ? RECT{int16_t(t.splitX + 1), c.top, int16_t(t.splitX + h - 1), c.bottom}
                     : RECT{c.left, t.dataRect.bottom, int16_t(c.left + h), c.bottom};
        FillRect(dc, &r, gray);
    }
    if (t.has(TS_ROWSPLIT)) {
        RECT r = t.rowSplit
                     ? RECT{c.left, int16_t(t.splitY + 1), c.right, int16_t(t.splitY + h - 1)}
                     : RECT{t.dataRect.right, c.top, c.right, int16_t(c.top + h)};
        FillRect(dc, &r, gray);
    }
    if (t.colSplit) {
        line(dc, t.splitX, c.top, t.splitX, c.bottom, kBlack);
        line(dc, t.splitX + h - 1, c.top, t.splitX + h - 1, c.bottom, kBlack);
    }
    if (t.rowSplit) {
        line(dc, c.left, t.splitY, c.right, t.splitY, kBlack);
        line(dc, c.left, t.splitY + h - 1, c.right, t.splitY + h - 1, kBlack);
    }
}

// Draws at once, outside a paint message. If no DC is available, the drawing is skipped without an
// error.
template <class F> void with_dc(Table& t, F f) {
    HDC dc = GetDC(t.hwnd);
    if (!dc) return;
    f(dc);
    ReleaseDC(t.hwnd, dc);
}

} // namespace

// With a null table nothing is painted. Order matters: cells first, then highlights within each
// pane, then the split bars, and the cursor last, because it inverts what is already there.
void paint(Table* t, HWND hwnd, HDC dc, bool erase) {
    RECT client;
    GetClientRect(hwnd, &client);
    if (erase && t) {
        RECT rest = client;
        if (rowheading_shown(*t)) {
            RECT band{0, 0, t->dataRect.left, client.bottom};
            FillRect(dc, &band, gray_brush());
            rest.left = t->dataRect.left;
        }
        HBRUSH b = CreateSolidBrush(t->colors.UseBackground ? t->colors.Background
                                                            : GetSysColor(COLOR_WINDOW));
        FillRect(dc, &rest, b);
        DeleteObject(b);
    }
    RECT clip;
    if (!t || GetClipBox(dc, &clip) == 0 || IsRectEmpty(&clip)) return;
    HGDIOBJ oldFont = SelectObject(dc, t->config.Font);
    if (rowheading_shown(*t)) {
        for (int area : {AREA_TOP, AREA_BOTTOM}) {
            if (area == AREA_BOTTOM && !t->rowSplit) break;
            RECT r = area_rect(*t, area, true, true);
            r.right = t->dataRect.left;
            // The upper band starts at the window's top so that the corner is painted with it.
            if (area == AREA_TOP) r.top = 0;
            if (IsRectEmpty(&r) || !meets(dc, r)) continue;
            const int saved = SaveDC(dc);
            IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
            paint_aux(dc, *t, r, 0, t->vpos[area == AREA_BOTTOM ? 1 : 0], 0, true);
            RestoreDC(dc, saved);
        }
    }
    for (int pane = 0; pane < t->panes; ++pane) {
        const int16_t x = pane_x(*t, pane);
        const RECT r = pane_rect(*t, pane, true, false);
        if (IsRectEmpty(&r) || !meets(dc, r)) continue;
        int16_t firstCol = x_to_col(*t, x);
        // Starts one visible column further left, because that column's right-hand line falls on
        // the first pixel of the next one and would be missing at the pane's edge.
        const int16_t before = next_visible_col(*t, firstCol, -1);
        if (before >= 0) firstCol = before;
        // The saved state brings back both the clip region and the origin, so one pane's settings
        // do not narrow or shift the next.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
        paint_aux(dc, *t, r, x - r.left, pane_top(*t, pane), firstCol, false);
        RestoreDC(dc, saved);
    }
    draw_splits(dc, *t);
    if (!t->has(TS_NOCURRENT)) draw_cursor(*t, dc);
    SelectObject(dc, oldFont);
}

// With all set, every row in the range is inverted whether or not it is selected; flip_row uses
// this to switch a highlight on or off. Otherwise only selected rows are inverted. Both first and
// last are included.
void draw_row_highlight(Table& t, HDC dc, LONG first, LONG last, bool all) {
    if (!all && row_sel_count(t) == 0) return;
    for (int pane = 0; pane < t.panes; ++pane) {
        const RECT p = pane_rect(t, pane, false, true);
        if (IsRectEmpty(&p)) continue;
        const LONG top = pane_top(t, pane);
        const LONG n = rows_in(t, p);
        // Limits the range to rows on view. One row beyond the count is admitted, and the clip
        // rectangle trims what does not fit.
        const LONG from = std::max(first, top), to = std::min(last, top + n);
        if (from > to) continue;
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, p.left, p.top, p.right, p.bottom);
        for (LONG rec = from; rec <= to; ++rec) {
            if (!all && !row_selected(t, rec)) continue;
            const int y = p.top + int((rec - top) * t.rowHeight);
            PatBlt(dc, p.left, y, p.right - p.left, t.rowHeight, DSTINVERT);
        }
        RestoreDC(dc, saved);
    }
}

void draw_col_highlight(Table& t, HDC dc, int16_t first, int16_t last, bool all) {
    // Without TS_MULTISEL a selected column keeps its flag but shows no highlight. Where a
    // selected row and column cross, the two inversions cancel and the cell looks normal.
    if (!t.has(TS_MULTISEL)) return;
    for (int pane = 0; pane < t.panes; ++pane) {
        const RECT p = pane_rect(t, pane, true, false);
        if (IsRectEmpty(&p)) continue;
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, p.left, p.top, p.right, p.bottom);
        // Turns column coordinates into window ones. A pane at 40 scrolled to 150 gives -110, so a
        // column starting at 160 is inverted from 50.
        const int shift = p.left - pane_x(t, pane);
        for (int16_t c = std::max<int16_t>(first, 0); c <= last && c < t.columnCount(); ++c) {
            if (!t.cols[c].Visible || (!all && !t.colState[c].selected)) continue;
            const int L = t.colRects[c].left + shift, R = t.colRects[c].right + shift;
            if (R <= p.left || L >= p.right) continue;
            PatBlt(dc, L, p.top, R - L, p.bottom - p.top, DSTINVERT);
        }
        RestoreDC(dc, saved);
    }
}

// Inverts two thin lines in each pane that shows the current row: across the whole pane, or across
// the cell alone with TS_CELLCURSOR. TS_NOCURSOR suppresses only the cell form.
void draw_cursor(Table& t, HDC dc) {
    if (t.has(TS_NOCURRENT) || (t.count == 0 && !t.editable())) return;
    const bool cell = t.has(TS_CELLCURSOR);
    if (cell && t.has(TS_NOCURSOR)) return;
    const bool clip = t.has(TS_COLSPLIT | TS_ROWSPLIT | TS_ROWHEADING);
    for (int pane = 0; pane < t.panes; ++pane) {
        RECT r;
        if (!element_rect(t, pane, t.curRec, t.curCol, r) || r.bottom == r.top) continue;
        // A row scrolled up behind the heading gets no cursor.
        if (r.top < t.dataRect.top) continue;
        const RECT p = pane_rect(t, pane, false, false);
        if (IsRectEmpty(&p) || r.top >= p.bottom) continue;
        const int saved = SaveDC(dc);
        if (clip) IntersectClipRect(dc, p.left, p.top, p.right, p.bottom);
        if (!cell) {
            PatBlt(dc, p.left, r.top + 1, p.right - p.left, 1, DSTINVERT);
            PatBlt(dc, p.left, r.bottom - 2, p.right - p.left, 1, DSTINVERT);
        } else {
            PatBlt(dc, r.left, r.top + 1, r.right - r.left, 1, DSTINVERT);
            PatBlt(dc, r.left, r.bottom - 1, r.right - r.left, 1, DSTINVERT);
        }
        RestoreDC(dc, saved);
    }
}

void flip_row(Table& t, LONG rec) {
    with_dc(t, [&](HDC dc) { draw_row_highlight(t, dc, rec, rec, true); });
}

void flip_col(Table& t, int16_t col) {
    with_dc(t, [&](HDC dc) { draw_col_highlight(t, dc, col, col, true); });
}

// Draws the cursor if it is absent and removes it if present. To remove it, call this before the
// current cell or the scroll position changes; afterwards the lines would fall elsewhere and the
// old ones would stay.
void flip_cursor(Table& t) {
    with_dc(t, [&](HDC dc) { draw_cursor(t, dc); });
}

} // namespace ksgrid
