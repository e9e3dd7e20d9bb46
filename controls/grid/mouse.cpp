// The mouse on a table: hit test, cursors, clicks, the drags, splits and the row and column
// selections.
#include "table.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ksgrid {
namespace {

// GetKeyState sets the high bit while a key is down, so a negative result means pressed.
bool ctrl_down() {
    return GetKeyState(VK_CONTROL) < 0;
}

bool is_check_type(int16_t type) {
    return type == TCT_CIRCLE || type == TCT_CIRCLE2 || type == TCT_SQUARE || type == TCT_SQUARE2;
}

// The column whose right edge in the heading row lies within h of p; the area it is in is
// kept for a resize drag.
int16_t col_edge(Table& t, POINT p) {
    if (t.has(TS_NORESIZE)) return -1;
    if (!(p.x > t.dataRect.left && p.x < t.dataRect.right && p.y >= 0 && p.y < t.rowHeight))
        return -1;
    const int h = split_thickness();
    // With a column split, points past the bar belong to the right area, which scrolls by its own
    // hpos entry. The edge must be compared using the scroll position of the area the point is in.
    const int area = t.colSplit && p.x >= t.splitX + h ? AREA_RIGHT : AREA_LEFT;
    const RECT a = area_rect(t, area, true, false);
    const int scroll = t.hpos[area == AREA_RIGHT ? 1 : 0];
    int16_t best = -1;
    int bestDist = h + 1;
    // Runs from the last column down and replaces the best only on a strictly smaller distance, so
    // the higher column wins a tie. With edges at 100 and 104 and the point at 102, both are 2
    // away and the column ending at 104 is taken.
    for (int16_t c = int16_t(t.columnCount() - 1); c >= 0; --c) {
        if (!t.cols[c].Visible) continue;
        const int x = t.colRects[c].right - scroll + a.left;
        const int d = std::abs(x - p.x);
        if (d <= h && d < bestDist) {
            best = c;
            bestDist = d;
        }
    }
    if (best >= 0) {
        // Written on each hit, including hits made only to choose a cursor, so resizeArea and
        // resizeRect belong to the latest edge found. resize_column relies on them to turn the
        // mouse position back into a column width.
        t.resizeArea = int16_t(area == AREA_RIGHT ? 1 : 0);
        t.resizeRect = a;
    }
    return best;
}

HDC ghost_dc(Table& t) {
    HDC dc = GetDC(t.hwnd);
    SelectObject(dc, gray_brush());
    return dc;
}

// Inverts the drag bar at p, so a second call with the same point erases it. That holds only while
// t.drag and the rectangles are unchanged between the two calls. A point outside the permitted
// range draws nothing either time, which keeps the pairs balanced.
void ghost(Table& t, POINT p) {
    RECT c;
    GetClientRect(t.hwnd, &c);
    const int h = split_thickness();
    HDC dc = ghost_dc(t);
    switch (t.drag) {
    case Drag::Resize:
        if (p.x > t.resizeRect.left && p.x < t.resizeRect.right && p.x > 0 &&
            p.x < t.dataRect.right)
            PatBlt(dc, p.x, 0, 1, t.dataRect.bottom, PATINVERT);
        break;
    case Drag::ColSplit:
        if (p.x > t.dataRect.left && p.x < t.dataRect.right - h)
            PatBlt(dc, p.x, 0, h, c.bottom, PATINVERT);
        break;
    case Drag::RowSplit:
        if (p.y > t.dataRect.top && p.y < t.dataRect.bottom - h)
            PatBlt(dc, 0, p.y, c.right, h, PATINVERT);
        break;
    default:
        break;
    }
    ReleaseDC(t.hwnd, dc);
}

// Moves the free end of the block from blockEnd to the row under p, while anchor stays put. Only
// rows that enter or leave the range change: with anchor 5 and the end going from 8 to 3, rows 6
// to 8 are deselected and rows 3 and 4 are added.
void extend_block(Table& t, POINT p) {
    const RECT r = pane_rect(t, t.activePane, false, false);
    if (IsRectEmpty(&r)) return;
    // A point above or below the pane counts as its first or last pixel row. The empty-rectangle
    // test before this keeps the clamp limits in order.
    const int y = std::clamp<int>(p.y, r.top, r.bottom - 1);
    const LONG row = pane_top(t, t.activePane) + (y - r.top) / t.rowHeight;
    // Staying in the same row must change nothing: a Ctrl-click that has just deselected its row
    // would otherwise have it selected again by the next small mouse movement or by the button
    // release.
    if (row == t.blockEnd) return;
    const LONG oldLo = std::min(t.anchor, t.blockEnd), oldHi = std::max(t.anchor, t.blockEnd);
    const LONG lo = std::min(t.anchor, row), hi = std::max(t.anchor, row);
    for (LONG r2 = oldLo; r2 <= oldHi; ++r2)
        if ((r2 < lo || r2 > hi) && row_selected(t, r2)) row_sel_set(t, false, false, r2);
    // Rows past the last record are refused by row_sel_set and its result is ignored, so a block
    // may reach below the data without selecting anything there.
    for (LONG r2 = lo; r2 <= hi; ++r2)
        if (!row_selected(t, r2)) row_sel_set(t, false, true, r2);
    t.blockEnd = row;
}

// word is a byte offset into the window class's extra data, where the cursor handles are kept. A
// zero handle leaves the present cursor alone.
void set_drag_cursor(Table& t, int word) {
    if (HCURSOR c = HCURSOR(GetClassWord(t.hwnd, word))) SetCursor(c);
}

void resize_column(Table& t, POINT p) {
    RECT c;
    GetClientRect(t.hwnd, &c);
    const int x = std::min<int>(p.x, c.right);
    // A release outside the area the edge was picked in leaves the width as it was.
    if (x <= t.resizeRect.left || x >= t.resizeRect.right) return;
    const int16_t col = t.dragColumn;
    const int scroll = t.hpos[t.resizeArea];
    // Converts the window position to column coordinates. With a scroll of 30, an area starting at
    // 40 and x at 150, the edge lands at 140; a column starting at 100 becomes 40 wide.
    const int colX = x + scroll - t.resizeRect.left;
    const int left = t.colRects[col].left;
    // The least width keeps a column from vanishing or turning negative when its edge is dragged
    // past its left side: one and a half font heights for check types, half an average character
    // for the rest.
    const int least =
        left + (is_check_type(t.cols[col].Type) ? t.fontHeight * 3 / 2 : t.aveWidth / 2);
    t.cols[col].Width = WORD(std::max(colX, least) - left);
    const int16_t oldPos = t.hpos[0];
    relayout(t);
    // Columns left of the resized one stay where they are, so repainting from its left edge is
    // enough. If the area is split or the scroll position moved, that no longer holds and the
    // whole window is redrawn.
    if (t.colSplit || t.hpos[0] != oldPos) {
        InvalidateRect(t.hwnd, nullptr, TRUE);
    } else {
        RECT r = c;
        r.left = int16_t(std::max<int>(left - scroll + t.resizeRect.left, 0));
        InvalidateRect(t.hwnd, &r, TRUE);
    }
    if (!t.colSplit && t.hpos[0] != oldPos) {
        const int16_t now = t.hpos[0];
        // relayout has already stored the new position. The old one is put back so that hscroll
        // starts from it and carries out the move itself.
        t.hpos[0] = oldPos;
        hscroll(t, 0, SB_THUMBPOSITION, now, false);
    }
    adjust_editors(t);
    UpdateWindow(t.hwnd);
}

// Callers that show a bar must call this before ghost, which chooses its shape from t.drag.
// Recording WM_LBUTTONDOWN as the last message lets mouse_up tell a plain click from a drag that
// moved.
void start_drag(Table& t, Drag kind, POINT p) {
    t.drag = kind;
    t.dragging = true;
    SetCapture(t.hwnd);
    t.lastMouse = p;
    t.lastMouseMsg = WM_LBUTTONDOWN;
}

} // namespace

// In an editable table the current column's editor takes the keyboard if it exists; otherwise the
// table window does.
void set_table_focus(Table& t) {
    if (t.editable() && t.curCol < t.columnCount() && t.editors[t.curCol])
        SetFocus(t.editors[t.curCol]);
    else
        SetFocus(t.hwnd);
}

// Tests the small targets before the panes, since a column edge also lies inside a heading. A
// point that matches nothing returns the default HitResult. The record is not limited to the
// record count, so a click below the last row gives a number at or past t.count and callers must
// check it.
HitResult hit_test(Table& t, POINT p) {
    HitResult r;
    RECT c;
    GetClientRect(t.hwnd, &c);
    if (!PtInRect(&c, p)) return r;
    const int h = split_thickness();
    if (!PtInRect(&t.dataRect, p)) {
        // The split handles sit in the strips below and to the right of the data. Each follows its
        // bar once the table is split and otherwise rests at the left or top end.
        const int sx = t.colSplit ? t.splitX : 0, sy = t.rowSplit ? t.splitY : 0;
        if (t.has(TS_COLSPLIT) && p.y >= t.dataRect.bottom && p.x > sx && p.x < sx + h) {
            r.code = THT_COLSPLIT;
            return r;
        }
        if (t.has(TS_ROWSPLIT) && p.x >= t.dataRect.right && p.y > sy && p.y < sy + h) {
            r.code = THT_ROWSPLIT;
            return r;
        }
        const int16_t edge = col_edge(t, p);
        if (edge >= 0) {
            r.code = THT_COLEDGE;
            r.column = edge;
            return r;
        }
        if (p.x < t.dataRect.left && p.y < t.dataRect.top) {
            r.code = THT_CORNER;
            return r;
        }
    }
    for (int pane = 0; pane < t.panes; ++pane) {
        const RECT pr = pane_rect(t, pane, true, true);
        if (!PtInRect(&pr, p)) continue;
        r.pane = int16_t(pane);
        const int top = std::max<int>(pr.top, t.dataRect.top);
        // In the heading row the record is the pane's top row, because the point lies above the
        // first data row. With rows 20 high starting at 60, a point at y 125 is 65 below the start
        // and gives the top row plus 3.
        r.record = pane_top(t, pane) + (p.y >= top ? (p.y - top) / t.rowHeight : 0);
        r.code = p.x < t.dataRect.left  ? THT_ROWHEADING
                 : p.y < t.dataRect.top ? THT_COLHEADING
                                        : THT_CELL;
        r.column = x_to_col(t, pane_x(t, pane) + p.x - std::max<int>(pr.left, t.dataRect.left));
        return r;
    }
    return r;
}

// Returns false when the point is on neither a column edge nor a split handle; the cursor is then
// left untouched.
bool set_cursor_shape(Table& t) {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(t.hwnd, &p);
    const HitResult h = hit_test(t, p);
    const int word = h.code == THT_COLEDGE    ? 0
                     : h.code == THT_COLSPLIT ? 2
                     : h.code == THT_ROWSPLIT ? 4
                                              : -1;
    if (word < 0) return false;
    set_drag_cursor(t, word);
    return true;
}

void mouse_down(Table& t, POINT p, WPARAM keys) {
    const HWND f = GetFocus();
    // If the focus is outside the table, the click only brings it in and selects nothing. Windows
    // up to two levels below the table count as inside, which covers a child of an editor.
    if (!(f == t.hwnd || (f && (GetParent(f) == t.hwnd || GetParent(GetParent(f)) == t.hwnd)))) {
        set_table_focus(t);
        return;
    }
    const bool ctrl = (keys & MK_CONTROL) || ctrl_down();
    const HitResult h = hit_test(t, p);
    bool started = false;
    switch (h.code) {
    case THT_ROWHEADING:
        if (!t.has(TS_MULTISEL)) break;
        col_sel_clear(t, true);
        // Ctrl toggles the one row and leaves the others and the current row alone. A plain click
        // replaces the selection and makes the row current.
        if (ctrl) {
            row_sel_set(t, true, false, h.record);
        } else {
            row_sel_clear(t, true);
            row_sel_set(t, false, true, h.record);
            set_cur_sel(t, h.record, t.curCol, false, true);
        }
        // Row headings share the block drag set up below; the test for THT_CELL there keeps the
        // cell selection code from running for them.
        [[fallthrough]];
    case THT_CELL:
        if (h.code == THT_CELL) {
            col_sel_clear(t, true);
            if (h.record < t.count) {
                if (ctrl) {
                    // Without multiple selection the list is emptied first, so the toggle always
                    // finds the row unselected and selects it. Ctrl-clicking the selected row
                    // therefore does not deselect it.
                    if (!t.has(TS_MULTISEL)) row_sel_clear(t, true);
                    row_sel_set(t, true, false, h.record);
                    set_cur_sel(t, h.record, 1, false, true);
                } else {
                    row_sel_clear(t, true);
                    row_sel_set(t, false, true, h.record);
                    set_cur_sel(t, h.record, t.curCol, false, true);
                }
            }
        }
        // Both ends of the block start at the clicked row, even one below the data, and the pane
        // is fixed here because extend_block measures all later points against it.
        t.anchor = t.blockEnd = h.record;
        t.activePane = h.pane;
        start_drag(t, Drag::Block, p);
        started = true;
        break;
    case THT_COLHEADING:
        // The three heading styles exclude each other in this order: a table with TS_COLSEL or
        // TS_COLCLICK never starts a column move from here.
        if (t.has(TS_COLSEL)) {
            row_sel_clear(t, true);
            if (!ctrl) col_sel_clear(t, true);
            col_sel_set(t, h.column, true, ctrl);
        } else if (t.has(TS_COLCLICK)) {
            clear_selections(t);
            col_sel_set(t, h.column, true, false);
        } else if (t.has(TS_MOVECOLUMNS)) {
            clear_selections(t);
            col_sel_set(t, h.column, true, false);
            set_drag_cursor(t, ctrl ? 12 : 10);
            t.dragColumn = h.column;
            start_drag(t, Drag::Move, p);
            started = true;
        }
        break;
    case THT_COLEDGE:
        t.dragColumn = h.column;
        start_drag(t, Drag::Resize, p);
        ghost(t, p);
        started = true;
        break;
    case THT_COLSPLIT:
    case THT_ROWSPLIT:
        start_drag(t, h.code == THT_COLSPLIT ? Drag::ColSplit : Drag::RowSplit, p);
        ghost(t, p);
        started = true;
        break;
    default:
        break;
    }
    // The notification goes out last, when the selection, capture and drag fields are already set.
    // The hit code is kept so that TCB_DRAGEND can report the same one.
    if (started) {
        t.dragHit = h.code;
        notify(t, TCB_DRAGSTART, h.record, h.column, h.code);
    }
}

void mouse_move(Table& t, POINT p, WPARAM keys) {
    if (GetCapture() != t.hwnd || t.drag == Drag::None) return;
    switch (t.drag) {
    case Drag::Resize:
    case Drag::ColSplit:
    case Drag::RowSplit:
        // The bar at the previous point is inverted away before the new one is drawn, so lastMouse
        // must be updated only after both calls.
        ghost(t, t.lastMouse);
        ghost(t, p);
        break;
    case Drag::Block:
        if (t.has(TS_MULTISEL)) extend_block(t, p);
        break;
    case Drag::Move: {
        const HitResult h = hit_test(t, p);
        const bool ctrl = (keys & MK_CONTROL) || ctrl_down();
        set_drag_cursor(t,
                        h.code == THT_COLHEADING || h.code == THT_COLEDGE ? (ctrl ? 12 : 10) : 14);
        break;
    }
    default:
        break;
    }
    t.lastMouse = p;
    t.lastMouseMsg = WM_MOUSEMOVE;
}

// Ends the drag at p. With cancel, a resize or split only has its bar removed and is not applied.
// A release without capture is ignored, so calling this twice does no harm.
void mouse_up(Table& t, POINT p, bool cancel) {
    if (GetCapture() != t.hwnd) return;
    ReleaseCapture();
    const Drag kind = t.drag;
    const bool moved = t.lastMouseMsg == WM_MOUSEMOVE;
    // The drag state is reset before the owner is notified, so code run by the notification finds
    // no drag in progress.
    t.drag = Drag::None;
    if (!t.dragging) return;
    t.dragging = false;
    notify(t, TCB_DRAGEND, t.blockEnd, 0, t.dragHit);
    switch (kind) {
    case Drag::Move: {
        const HitResult h = hit_test(t, p);
        if (t.has(TS_MOVECOLUMNS) && h.code == THT_COLHEADING)
            notify(t, TCB_COLUMNMOVED, t.dragColumn, h.column, ctrl_down() ? 1 : 0);
        clear_selections(t);
        SetCursor(LoadCursor(0, IDC_ARROW));
        break;
    }
    case Drag::ColSplit:
    case Drag::RowSplit:
        // ghost draws by t.drag, so the kind is put back just long enough to erase the last bar.
        // This must come before set_split changes the layout, or the second inversion would miss
        // the first.
        t.drag = kind;
        ghost(t, t.lastMouse);
        t.drag = Drag::None;
        if (!cancel && moved)
            set_split(t, kind == Drag::ColSplit, kind == Drag::ColSplit ? p.x : p.y, true);
        break;
    case Drag::Block:
        if (t.has(TS_MULTISEL)) extend_block(t, p);
        break;
    case Drag::Resize:
        t.drag = kind;
        ghost(t, t.lastMouse);
        t.drag = Drag::None;
        if (!cancel && moved) resize_column(t, p);
        break;
    default:
        break;
    }
}

// Keyboard control of a drag in progress: Enter finishes it at the last point, Escape cancels it,
// and arrows move the bar along its own axis. False means the key was not used.
bool mouse_key(Table& t, WPARAM vk) {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(t.hwnd, &p);
    switch (vk) {
    case VK_RETURN:
        mouse_up(t, t.lastMouse, false);
        return true;
    case VK_ESCAPE:
        mouse_up(t, t.lastMouse, true);
        return true;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
        const bool horizontal = vk == VK_LEFT || vk == VK_RIGHT;
        const bool fits = horizontal ? (t.drag == Drag::Resize || t.drag == Drag::ColSplit)
                                     : t.drag == Drag::RowSplit;
        if (!fits) return false;
        // One eighth of the icon width, so an icon 32 pixels wide gives steps of 4, and never less
        // than one pixel.
        const int step = std::max(GetSystemMetrics(SM_CXICON) / 8, 1);
        POINT q = t.lastMouse;
        if (horizontal)
            q.x = int16_t(q.x + (vk == VK_LEFT ? -step : step));
        else
            q.y = int16_t(q.y + (vk == VK_UP ? -step : step));
        POINT s = q;
        ClientToScreen(t.hwnd, &s);
        SetCursorPos(s.x, s.y);
        // The pointer is moved along with the bar, and mouse_move is called directly so that the
        // bar and lastMouse are up to date before this returns.
        mouse_move(t, q, 0);
        return true;
    }
    default:
        return false;
    }
}

void double_click(Table& t, POINT p) {
    const HitResult h = hit_test(t, p);
    notify(t, TCB_DBLCLK, h.record, h.column, h.code);
}

// Returns 0 when the row is in the wanted state, 5 when it is out of range and 1 when the list
// fails. The row after the last record is accepted in an editable table once it has content. The
// list is created on first use.
WORD row_sel_set(Table& t, bool toggle, bool select, LONG rec) {
    const bool inRange =
        (rec >= 0 && rec < t.count) || (t.editable() && rec == t.count && t.newHasContent);
    if (!inRange) return 5;
    if (!t.selection && MCAlloc(MC_SORTED, 4, WORD(std::clamp<LONG>(t.config.Capacity, 1, 0xFFFE)),
                                64, &t.selection)) {
        t.selection = 0;
        return 1;
    }
    const DWORD v = DWORD(rec);
    WORD index = 0;
    const bool now = MCRecFind(t.selection, &v, &index) == 0;
    const bool want = toggle ? !now : select;
    if (want == now) return 0;
    // Deletion happens only when the search succeeded, so index is valid here. The row is flipped
    // only after a real change to the list; since a flip is an inversion, an extra one would show
    // the wrong state.
    if (want ? MCRecAdd(t.selection, &v, nullptr) : MCRecDel(t.selection, index)) return 1;
    flip_row(t, rec);
    return 0;
}

// A negative record would turn into a large DWORD, so it is rejected before the search.
bool row_selected(const Table& t, LONG rec) {
    const DWORD v = DWORD(rec);
    return t.selection && rec >= 0 && MCRecFind(t.selection, &v, nullptr) == 0;
}

LONG row_sel_count(const Table& t) {
    return t.selection ? MCGetCurRecCount(t.selection) : 0;
}

namespace {
// Returns a copy, so callers can keep the rows after the list itself has been emptied.
std::vector<LONG> selected_rows(const Table& t) {
    std::vector<LONG> v(size_t(row_sel_count(t)));
    for (WORD i = 0; i < v.size(); ++i) {
        DWORD x = 0;
        MCRecRead(t.selection, &x, i);
        v[i] = LONG(x);
    }
    return v;
}
} // namespace

// Without redraw the highlights stay on the screen until the rows are repainted. The list is
// emptied but kept allocated for the next selection.
void row_sel_clear(Table& t, bool redraw) {
    if (!t.selection) return;
    if (redraw)
        for (LONG rec : selected_rows(t))
            flip_row(t, rec);
    MCRecDelAll(t.selection);
}

WORD row_sel_list(Table& t, bool set, LONG* list, WORD n) {
    if (!set) {
        const std::vector<LONG> rows = selected_rows(t);
        // The caller's array is filled to its full length, with -1 after the last selected row.
        for (WORD i = 0; i < n; ++i)
            list[i] = i < rows.size() ? rows[i] : -1;
        return 0;
    }
    row_sel_clear(t, t.redraw);
    const LONG limit = t.editable() ? t.count : t.count - 1;
    for (WORD i = 0; i < n; ++i) {
        if (list[i] < 0 || list[i] > limit) continue;
        if (!t.selection &&
            MCAlloc(MC_SORTED, 4, WORD(std::clamp<LONG>(t.config.Capacity, 1, 0xFFFE)), 64,
                    &t.selection)) {
            t.selection = 0;
            return 1;
        }
        const DWORD v = DWORD(list[i]);
        // A row given twice is skipped, because flipping it again would remove its highlight. If
        // adding fails, the rows added so far stay selected.
        if (MCRecFind(t.selection, &v, nullptr) == 0) continue;
        if (MCRecAdd(t.selection, &v, nullptr)) return 1;
        if (t.redraw) flip_row(t, list[i]);
    }
    return 0;
}

WORD col_sel_set(Table& t, int16_t col, bool select, bool toggle) {
    if (col < 0 || col >= t.columnCount()) return 4;
    // A hidden column is left as it is and reported as success.
    if (!t.cols[col].Visible) return 0;
    const bool now = t.colState[col].selected != 0;
    const bool want = toggle ? !now : select;
    if (want == now) return 0;
    t.colState[col].selected = want ? 1 : 0;
    flip_col(t, col);
    return 0;
}

// A hidden column counts as unselected whatever its flag says, so clearing, counting and listing
// pass it by.
bool col_selected(const Table& t, int16_t col) {
    return col >= 0 && col < t.columnCount() && t.cols[col].Visible && t.colState[col].selected;
}

void col_sel_clear(Table& t, bool redraw) {
    for (int16_t c = 0; c < t.columnCount(); ++c)
        if (col_selected(t, c)) {
            t.colState[c].selected = 0;
            if (redraw) flip_col(t, c);
        }
}

int16_t col_sel_count(const Table& t) {
    int16_t n = 0;
    for (int16_t c = 0; c < t.columnCount(); ++c)
        if (col_selected(t, c)) ++n;
    return n;
}

WORD col_sel_list(Table& t, bool set, int16_t* list, WORD n) {
    if (!set) {
        WORD i = 0;
        for (int16_t c = 0; c < t.columnCount() && i < n; ++c)
            if (col_selected(t, c)) list[i++] = c;
        for (; i < n; ++i)
            list[i] = -1;
        return 0;
    }
    col_sel_clear(t, t.redraw);
    for (WORD i = 0; i < n; ++i) {
        const int16_t c = list[i];
        if (c < 0 || c >= t.columnCount() || !t.cols[c].Visible || t.colState[c].selected) continue;
        t.colState[c].selected = 1;
        if (t.redraw) flip_col(t, c);
    }
    return 0;
}

SavedSelection save_selection(const Table& t) {
    SavedSelection s{selected_rows(t), {}};
    for (int16_t c = 0; c < t.columnCount(); ++c)
        if (col_selected(t, c)) s.cols.push_back(c);
    return s;
}

// Adds to whatever is selected now and does not clear first. Rows and columns that no longer exist
// are refused one by one and the rest are still restored.
void restore_selection(Table& t, const SavedSelection& s) {
    for (LONG rec : s.rows)
        row_sel_set(t, false, true, rec);
    for (int16_t c : s.cols)
        col_sel_set(t, c, true, false);
}

void clear_selections(Table& t) {
    row_sel_clear(t, t.redraw);
    col_sel_clear(t, t.redraw);
}

// A position inside the data area sets or moves the split; any other position removes it. Returns
// 0, with nothing changed, only when asked to remove a split that is not there.
int set_split(Table& t, bool column, int pos, bool update) {
    const int h = split_thickness();
    int result = 0;
    if (column) {
        if (pos > t.dataRect.left && pos < t.dataRect.right - h) {
            const RECT left = area_rect(t, AREA_LEFT, false, false);
            t.colSplit = 1;
            t.splitX = int16_t(pos);
            // The right area starts at the left edge of the column under the bar, so that column
            // is shown from its beginning rather than cut off.
            const int16_t c = x_to_col(t, pos - left.left + t.hpos[0]);
            t.hpos[1] = int16_t(t.colRects[c].left);
            result = 1;
        } else {
            result = t.colSplit ? 1 : 0;
            t.colSplit = 0;
            t.splitX = 0;
        }
    } else {
        if (pos > t.dataRect.top && pos < t.dataRect.bottom - h) {
            const RECT top = area_rect(t, AREA_TOP, false, false);
            t.rowSplit = 1;
            t.splitY = int16_t(pos);
            // The lower area continues with the row at the bar. With the top row 10, rows 20 high
            // and the bar 100 pixels below the first row, it starts at row 15.
            t.vpos[1] = t.vpos[0] + (pos - top.top) / t.rowHeight;
            result = 1;
        } else {
            result = t.rowSplit ? 1 : 0;
            t.rowSplit = 0;
            t.splitY = 0;
        }
    }
    if (!result) return 0;
    t.panes = int16_t(t.colSplit && t.rowSplit ? 4 : (t.colSplit || t.rowSplit) ? 2 : 1);
    // Keeps the active pane on the same side when four panes, counted across and then down, become
    // two. With only the row split left, upper right (1) becomes 0 and lower left (2) becomes 1;
    // with only the column split left, they become 1 and 0.
    if (t.panes == 2) {
        if (t.activePane == 1)
            t.activePane = t.rowSplit ? 0 : 1;
        else if (t.activePane == 2)
            t.activePane = t.rowSplit ? 1 : 0;
        else if (t.activePane == 3)
            t.activePane = 1;
    }
    t.activePane = int16_t(std::min<int>(t.activePane, t.panes - 1));
    InvalidateRect(t.hwnd, nullptr, TRUE);
    resize_scrollbars(t);
    calc_draw_rect(t);
    set_vscroll_ranges(t);
    // The second positions were stored directly above. They go through their setters only now,
    // after the scroll bars, rectangles and ranges have been brought in line with the new panes.
    set_vpos(t, 1, t.vpos[1]);
    set_hpos(t, 1, t.hpos[1]);
    adjust_editors(t);
    if (update) UpdateWindow(t.hwnd);
    return result;
}

// Selects the current record as a click on its cell would, but starts no drag. It does nothing
// when the current row is past the last record.
void simulate_click(Table& t, bool ctrl) {
    if (t.curRec >= t.count) return;
    col_sel_clear(t, true);
    if (ctrl) {
        row_sel_set(t, true, false, t.curRec);
        set_cur_sel(t, t.curRec, 0, true, true);
    } else {
        row_sel_clear(t, true);
        row_sel_set(t, false, true, t.curRec);
        set_cur_sel(t, t.curRec, t.curCol, true, true);
    }
}

} // namespace ksgrid
