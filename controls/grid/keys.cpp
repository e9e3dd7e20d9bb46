// The current cell of a table, vertical and horizontal scrolling, and the keys.
#include "table.h"

#include <algorithm>
#include <cstring>

namespace ksgrid {
namespace {

bool shift_down() {
    // GetKeyState sets the high bit while a key is down, which makes its signed result negative.
    return GetKeyState(VK_SHIFT) < 0;
}
bool ctrl_down() {
    return GetKeyState(VK_CONTROL) < 0;
}

int active_vbar(const Table& t) {
    return pane_vbar(t, t.activePane);
}

RECT active_rect(const Table& t) {
    return pane_rect(t, t.activePane, false, false);
}

// The last record may itself become the top row, so the limit is count - 1 and not count less a
// page; an empty table gives 0.
int vmax(const Table& t) {
    return int(t.count > 0 ? t.count - 1 : 0);
}

// The limit is read back from the scroll bar control, so it is only as current as the last call of
// set_hscroll_ranges.
int hmax(const Table& t, int bar) {
    int lo = 0, hi = 0;
    int16_t l, h;
    GetScrollRange(child(t, bar ? TID_HSCROLL2 : TID_HSCROLL), SB_CTL, &l, &h);
    lo = l;
    hi = h;
    (void)lo;
    return hi;
}

bool is_list_type(const Table& t, int16_t col) {
    return col >= 0 && col < t.columnCount() &&
           (t.cols[col].Type == TCT_LIST || t.cols[col].Type == TCT_LISTPLAIN);
}

// Only the table and its direct children count; a window nested deeper would not be recognised.
bool focus_inside(const Table& t) {
    const HWND f = GetFocus();
    return f && (f == t.hwnd || GetParent(f) == t.hwnd);
}

// The top record that brings rec into a pane of n rows whose top is top.
LONG top_for(LONG rec, LONG top, LONG n) {
    // A pane too low for one whole row is treated as holding one, so the record itself still
    // becomes the top.
    if (n < 1) n = 1;
    // With top 10, n 5 and rec 15 the new top is 15 - 5 + 1 = 11, so rows 11 to 15 show and rec is
    // the last of them.
    if (rec >= top + n) return rec - n + 1;
    if (rec < top) return rec;
    return top;
}

// Works out both positions first and then moves through hscroll and vscroll as a thumb move, so
// their limits, notifications and repainting apply here too.
void scroll_into_view(Table& t, LONG rec, int16_t col, bool notifyFlag) {
    const RECT p = active_rect(t);
    const int hb = pane_hbar(t, t.activePane);
    const int W = p.right - p.left;
    int P = t.hpos[hb];
    const int L = t.colRects[col].left, R = t.colRects[col].right;
    if (R - P > W) {
        if (R - L >= W) {
            // A column at least as wide as the pane cannot fit, so its left edge is shown.
            P = L;
        } else if (t.has(TS_SNAPCOLUMNS)) {
            // Walks left as long as the span up to the column's right edge still fits, so the view
            // starts on a column edge. With W 100 and columns 40 wide, column 3 ends at 160:
            // column 2 starts at 80 and fits, column 1 starts at 40 and needs 120, so P becomes
            // 80.
            int16_t from = col;
            for (int16_t c = next_visible_col(t, col, -1); c >= 0; c = next_visible_col(t, c, -1)) {
                if (R - t.colRects[c].left > W) break;
                from = c;
            }
            P = t.colRects[from].left;
        } else {
            P = R - W;
        }
    } else if (L >= P + W - t.aveWidth || P + t.aveWidth >= R || L < P) {
        // The right edge fits, but the column begins left of the view or no more than about
        // aveWidth of it would show, so it is aligned to the left.
        P = L;
    }
    // Clamping before the comparison avoids a scroll request when the view already stands at its
    // limit.
    P = std::clamp(P, 0, hmax(t, hb));
    if (P != t.hpos[hb]) hscroll(t, hb, SB_THUMBPOSITION, P, notifyFlag);
    const int vb = active_vbar(t);
    const LONG top = top_for(rec, t.vpos[vb], rows_in(t, p));
    // Passing false for follow stops vscroll from moving the current record in reply to a scroll
    // that was made for it.
    if (top != t.vpos[vb]) vscroll(t, vb, SB_THUMBPOSITION, int(top), false, notifyFlag);
}

// One row past the whole ones also counts, as the pane's lower edge may cut it: with top 10 and n
// 5, records 10 to 15 pass.
bool row_visible(const Table& t) {
    const LONG top = t.vpos[active_vbar(t)];
    const LONG n = rows_in(t, active_rect(t));
    return t.curRec >= top && t.curRec <= top + n;
}

// One Up or Down step: the row above or below becomes current as a click would, with the
// notifications 10 to 12 held back (the fetch codes still reach the program).
void arrow_step(Table& t, int dir) {
    const LONG target = t.curRec + dir;
    // The flag must be down again on every way out, so nothing between here and its reset may
    // return early.
    t.suspended = true;
    // The old record is kept because the selection may follow only if the current record really
    // changed.
    const LONG keep = t.curRec;
    const int16_t col = t.curCol;
    if (set_cur_sel(t, target, col, true, true) == 0 && t.curRec != keep) {
        col_sel_clear(t, t.redraw);
        row_sel_clear(t, t.redraw);
        row_sel_set(t, false, true, t.curRec);
        // Leaves the held-back move for key_up to report.
        t.arrowPending = true;
    }
    t.suspended = false;
}

// Offers the new row to the program and, if it agrees, turns it into a real record. A nonzero
// answer leaves newBuf and the modified flags as they were, so the row can be edited further.
void store_new_row(Table& t) {
    editor_to_rec(t);
    // The program may change this position through the pointer it gets. A value from 0 to count -
    // 1 inserts there; any other value, the unchanged count included, appends.
    LONG at = t.count;
    std::memcpy(t.workBuf, t.newBuf, t.fullSize());
    if (notify(t, TCB_STORENEW, t.count, reinterpret_cast<LPARAM>(&at),
               reinterpret_cast<LPARAM>(t.workBuf)))
        return;
    // The record gets a buffer of its own, so newBuf can be cleared before the insertion and
    // workBuf is no longer needed.
    std::vector<uint8_t> rec(t.workBuf, t.workBuf + t.fullSize());
    std::memset(t.newBuf, 0, t.fullSize());
    t.newHasContent = t.cellModified = t.recordModified = 0;
    if (at >= 0 && at < t.count)
        insert_rec(t, rec.data(), at, true);
    else
        add_rec(t, rec.data(), true);
}

void key_vertical(Table& t, int dir) {
    // When the current row has been scrolled away, the first key press only brings the current
    // cell back into the pane: Up takes the top row, Down the row after the whole ones.
    if (!row_visible(t)) {
        const LONG top = t.vpos[active_vbar(t)];
        set_cur_sel(t, dir < 0 ? top : top + rows_in(t, active_rect(t)), t.curCol, true, true);
        return;
    }
    if (dir < 0) {
        if (t.curRec == 0) return;
    } else {
        const LONG last = t.count - 1;
        // The row at index count is the one for new records; it cannot be entered once the table
        // has reached its Capacity.
        if (t.curRec == last && t.count >= t.config.Capacity) return;
        if (!t.editable() && t.curRec >= last) return;
        if (t.editable() && t.curRec == t.count) {
            // An empty new row is not stored, and there is nothing below it to move to.
            if (row_empty(t, t.count)) return;
            // If the program refuses the record, count stays the same, and the step below to count
            // + 1 is turned down by set_cur_sel.
            store_new_row(t);
        }
    }
    arrow_step(t, dir);
}

// Moves cell by cell, with a list column in an editable table taking two stops: its editor and
// then its list window. Shift walks the same stops backwards.
void key_tab(Table& t) {
    const bool shift = shift_down();
    const int16_t col = t.curCol;
    if (!row_visible(t)) {
        set_cur_sel(t, t.vpos[active_vbar(t)], col, true, true);
        return;
    }
    const HWND list = t.editable() ? t.lists[col] : 0;
    if (!shift) {
        if (list && is_list_type(t, col) && GetFocus() != list) {
            SetFocus(list);
            return;
        }
        const int16_t next = next_visible_col(t, col, +1);
        if (next >= 0) {
            set_cur_sel(t, t.curRec, next, true, true);
            return;
        }
        // Past the last column the key acts as Down. The column goes back to the first only if the
        // row changed, so at the end of the table the cell stays put.
        const LONG row = t.curRec;
        key_vertical(t, +1);
        if (t.curRec != row) set_cur_sel(t, t.curRec, first_visible_col(t), true, true);
        return;
    }
    if (list && is_list_type(t, col) && GetFocus() == list) {
        SetFocus(t.editors[col] ? t.editors[col] : t.hwnd);
        return;
    }
    const int16_t prev = next_visible_col(t, col, -1);
    // Going backwards does not wrap to the row above.
    if (prev < 0) return;
    set_cur_sel(t, t.curRec, prev, true, true);
    // The previous column is entered at its list, the last of its two stops, so that Shift+Tab
    // mirrors Tab.
    if (t.editable() && is_list_type(t, prev) && t.lists[prev]) SetFocus(t.lists[prev]);
}

} // namespace

// Makes a cell current and returns 0, or 3 when the move is refused. The order is: check, ask the
// program, fetch the record, take the old cursor off, switch, scroll, place the editors, then
// report.
WORD set_cur_sel(Table& t, LONG rec, int16_t col, bool scroll, bool notifyFlag) {
    if (t.has(TS_NOCURRENT) || col < 0 || col >= t.columnCount() || !t.cols[col].Visible) return 3;
    // Index count stands for the new row and is valid only in an editable table.
    if (rec < 0 || rec > t.count || (rec == t.count && !t.editable())) return 3;
    t.recordModified = int16_t(t.recordModified || t.cellModified);
    // The old state is captured before anything moves, since both notifications describe the cell
    // being left.
    TableCellState old{t.curCol, t.curRec, t.cellModified, t.recordModified};
    if (t.editable() && t.curRec == t.count)
        old.RecordModified = int16_t(old.RecordModified || t.newHasContent);
    TableCellRef target{col, rec, 0, nullptr};
    if (notifyFlag && notify(t, TCB_BEFOREMOVE, reinterpret_cast<LPARAM>(&old),
                             reinterpret_cast<LPARAM>(&target)))
        return 3;
    // In cache mode the records are fetched before curRec and curCol change, so a failed fetch
    // leaves the current cell where it was.
    if (scroll && t.cacheMode() && rec < t.count) {
        const LONG top = top_for(rec, t.vpos[active_vbar(t)], rows_in(t, active_rect(t)));
        if (!fetch_for_top(t, top)) return 3;
    }
    // Only a record in the held range, first up to first + held, or the new row can be drawn and
    // edited.
    const bool inHeld =
        (rec >= t.first && rec < t.first + t.held()) || (t.editable() && rec == t.count);
    if (inHeld) {
        const bool focusIn = focus_inside(t);
        const bool recChanges = rec != t.curRec, colChanges = col != t.curCol;
        // A change of column alone moves the cursor only if the cursor marks a single cell.
        const bool cursorMoves =
            recChanges || (colChanges && t.has(TS_CELLCURSOR) && !t.has(TS_NOCURSOR));
        // The two flips enclose the change of curRec and curCol: this one acts on the old cell and
        // the later one on the new.
        if (cursorMoves) flip_cursor(t);
        if (t.editable() && t.curCol < t.columnCount()) {
            if (colChanges && t.editors[t.curCol]) ShowWindow(t.editors[t.curCol], SW_HIDE);
            if (t.lists[t.curCol] && (colChanges || recChanges))
                ShowWindow(t.lists[t.curCol], SW_HIDE);
        }
        // The flag belongs to one record, so it starts afresh on another; old already carries its
        // former value.
        if (recChanges) t.recordModified = 0;
        t.curRec = rec;
        t.curCol = col;
        rec_to_editor(t);
        if (cursorMoves) flip_cursor(t);
        if (scroll) scroll_into_view(t, rec, col, notifyFlag);
        adjust_editors(t);
        if (t.editable()) {
            // SW_SHOWNA shows the window without activating it; the focus moves below, and only if
            // it was inside the table before.
            if (t.editors[col]) ShowWindow(t.editors[col], SW_SHOWNA);
            if (t.lists[col]) ShowWindow(t.lists[col], SW_SHOWNA);
        }
        UpdateWindow(t.hwnd);
        if (t.editable() && t.editors[col]) UpdateWindow(t.editors[col]);
        if (focusIn) {
            if (t.editable() && t.editors[col]) {
                SetFocus(t.editors[col]);
                SendMessage(t.editors[col], EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
            } else {
                SetFocus(t.hwnd);
            }
        }
    } else {
        // The record is not held, so just the numbers change and the editors are adjusted, with no
        // drawing or scrolling.
        t.curRec = rec;
        t.curCol = col;
        adjust_editors(t);
    }
    // This report goes out whatever notifyFlag says; the flag governs only the question asked
    // beforehand.
    notify(t, TCB_AFTERMOVE, reinterpret_cast<LPARAM>(&old), reinterpret_cast<LPARAM>(&target));
    return 0;
}

LONG vscroll_request(Table& t, LONG, LONG newTop) {
    fetch_for_top(t, newTop);
    // If the held records begin after the wanted top, the first held one is the nearest position
    // that can be shown.
    if (t.cacheMode() && t.first > newTop) return t.first;
    return newTop;
}

void vscroll(Table& t, int bar, WPARAM code, int thumb, bool follow, bool notifyFlag) {
    const int area = bar ? AREA_BOTTOM : AREA_TOP;
    // The row headings are part of the scrolled area, so they move with their rows.
    const RECT a = area_rect(t, area, false, true);
    const LONG n = std::max(rows_in(t, a), 1);
    const LONG old = t.vpos[bar];
    LONG top = old;
    switch (code) {
    case SB_LINEUP:
        top = old - 1;
        break;
    case SB_LINEDOWN:
        top = old + 1;
        break;
    case SB_PAGEUP:
        top = old - n;
        break;
    case SB_PAGEDOWN:
        top = old + n;
        break;
    case SB_THUMBPOSITION:
        top = thumb;
        break;
    case SB_TOP:
        top = 0;
        break;
    case SB_BOTTOM:
        top = vmax(t);
        break;
    // Other codes, such as thumb tracking and the end of a scroll, change nothing.
    default:
        return;
    }
    top = std::clamp<LONG>(top, 0, vmax(t));
    if (top == old) return;
    if (notifyFlag && notify(t, TCB_BEFOREVSCROLL, old, top)) return;
    // Pending painting is finished while vpos still has its old value; otherwise stale areas would
    // be shifted and then painted for the wrong rows.
    UpdateWindow(t.hwnd);
    // The fetch may give another top than the one asked for, so the result is clamped and compared
    // with the old top again.
    const LONG reached = std::clamp<LONG>(vscroll_request(t, old, top), 0, vmax(t));
    if (reached == old) return;
    set_vpos(t, bar, reached);
    const LONG dist = reached - old;
    if (!IsRectEmpty(&a)) {
        // Beyond n rows no whole row stays in view, so the area is repainted; a shorter move
        // shifts the pixels and paints only the uncovered strip.
        if (dist > n || dist < -n)
            InvalidateRect(t.hwnd, &a, TRUE);
        else
            ScrollWindow(t.hwnd, 0, int(-dist * t.rowHeight), &a, &a);
    }
    notify(t, TCB_AFTERVSCROLL, old, reached);
    if (follow && t.has(TS_KEEPCURRENT) && !t.has(TS_NOCURRENT)) {
        const RECT p = active_rect(t);
        const LONG rows = std::max(rows_in(t, p), 1);
        if (t.curRec < reached || t.curRec >= reached + rows) {
            // The current record is pulled to the nearer edge. With reached 20 and 5 rows it
            // becomes 20 after scrolling down and 24 after scrolling up, capped at the last
            // permitted row. No scrolling is requested, so the two functions do not call each
            // other in a loop.
            const LONG to = dist < 0 ? reached + rows - 1 : reached;
            set_cur_sel(t, std::min(to, t.editable() ? t.count : t.count - 1), t.curCol, false,
                        notifyFlag);
            return;
        }
    }
    adjust_editors(t);
}

void hscroll(Table& t, int bar, WPARAM code, int thumb, bool notifyFlag) {
    const int area = bar ? AREA_RIGHT : AREA_LEFT;
    const RECT a = area_rect(t, area, true, false);
    const int W = a.right - a.left;
    const int old = t.hpos[bar], max = hmax(t, bar);
    int pos = old;
    // With snapping, line, page and thumb moves land on column edges. SB_LEFT and SB_RIGHT have
    // higher codes and take the plain branch.
    if (t.has(TS_SNAPCOLUMNS) && code <= SB_THUMBPOSITION) {
        const int16_t at = x_to_col(t, old);
        int16_t c = at;
        if (code == SB_LINELEFT || code == SB_PAGELEFT) {
            const int16_t prev = next_visible_col(t, at, -1);
            // A column cut at the left is first aligned: with its left edge at 80 and the view at
            // 100 the view goes to 80, and only the next step reaches the column before it.
            c = t.colRects[at].left < old ? at : (prev >= 0 ? prev : first_visible_col(t));
        } else if (code == SB_LINERIGHT || code == SB_PAGERIGHT) {
            const int16_t next = next_visible_col(t, at, +1);
            c = next >= 0 ? next : last_visible_col(t);
        } else {
            c = x_to_col(t, thumb);
        }
        pos = t.colRects[c].left;
    } else {
        switch (code) {
        case SB_LINELEFT:
            pos = old - 4 * t.aveWidth;
            break;
        case SB_LINERIGHT:
            pos = old + 4 * t.aveWidth;
            break;
        case SB_PAGELEFT:
            pos = old - W;
            break;
        case SB_PAGERIGHT:
            pos = old + W;
            break;
        case SB_THUMBPOSITION:
            pos = thumb;
            break;
        case SB_LEFT:
            pos = 0;
            break;
        case SB_RIGHT:
            pos = max;
            break;
        default:
            return;
        }
    }
    // Near the right end the limit wins over snapping, so the view may stop inside a column.
    pos = std::clamp(pos, 0, max);
    if (pos == old) return;
    if (notifyFlag && notify(t, TCB_BEFOREHSCROLL, old, pos)) return;
    UpdateWindow(t.hwnd);
    set_hpos(t, bar, int16_t(pos));
    if (!IsRectEmpty(&a)) ScrollWindow(t.hwnd, old - pos, 0, &a, &a);
    // A nonzero answer from the program keeps the editors from being adjusted.
    if (notify(t, TCB_AFTERHSCROLL, old, pos) == 0) adjust_editors(t);
}

void key_down(Table& t, WPARAM vk) {
    if (t.count == 0 && !t.editable()) return;
    const bool ctrl = ctrl_down(), shift = shift_down();
    const int vb = active_vbar(t);
    const LONG top = t.vpos[vb];
    const LONG n = std::max(rows_in(t, active_rect(t)), 1);
    switch (vk) {
    case VK_TAB:
    case VK_RETURN:
        key_tab(t);
        break;
    case VK_SPACE:
        simulate_click(t, ctrl);
        break;
    case VK_PRIOR:
        // Scrolls a page while there is one above. With Ctrl, or at the top already, the current
        // cell goes to the pane's first row instead.
        if (!ctrl && top > 0)
            vscroll(t, vb, SB_PAGEUP, 0, true, true);
        else
            set_cur_sel(t, top, t.curCol, true, true);
        break;
    case VK_NEXT:
        // Ctrl stays on the page and goes to its last whole row: top 10 and n 5 give record 14,
        // unless the table ends sooner.
        if (ctrl)
            set_cur_sel(t, std::min(top + n - 1, t.editable() ? t.count : t.count - 1), t.curCol,
                        true, true);
        else
            vscroll(t, vb, SB_PAGEDOWN, 0, true, true);
        break;
    case VK_END:
        if (ctrl)
            set_cur_sel(t, std::max<LONG>(t.editable() ? t.count : t.count - 1, 0), t.curCol, true,
                        true);
        else
            set_cur_sel(t, t.curRec, last_visible_col(t), true, true);
        break;
    case VK_HOME:
        if (ctrl)
            set_cur_sel(t, 0, t.curCol, true, true);
        else if (t.cols[0].Visible)
            set_cur_sel(t, t.curRec, 0, true, true);
        break;
    case VK_UP:
        key_vertical(t, -1);
        break;
    case VK_DOWN:
        key_vertical(t, +1);
        break;
    case VK_INSERT:
        if (ctrl && row_sel_count(t) > 0)
            copy_to_clipboard(t);
        else if (shift && can_paste(t))
            paste_from_clipboard(t);
        break;
    default:
        break;
    }
}

void key_up(Table& t, WPARAM vk) {
    // After an arrow step the program hears one move, once the key is released.
    if ((vk == VK_UP || vk == VK_DOWN) && t.arrowPending) {
        // However many steps a held key has made, this set_cur_sel to the same cell sends the
        // notifications once.
        t.arrowPending = false;
        set_cur_sel(t, t.curRec, t.curCol, false, true);
    }
}

LRESULT dlg_code(Table& t) {
    LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
    // At the outermost column in the direction of travel, Tab is not claimed, so a dialog can pass
    // the focus to its next control.
    const bool leaves =
        shift_down() ? t.curCol == first_visible_col(t) : t.curCol == last_visible_col(t);
    if (!leaves) code |= DLGC_WANTTAB;
    return code;
}

void go_to_record(Table& t, LONG rec) {
    t.config.FirstRecord = rec;
    // The thumb value is kept within the positive range of a signed 16-bit number.
    vscroll(t, active_vbar(t), SB_THUMBPOSITION, int(std::clamp<LONG>(rec, 0, 32767)), true, true);
    set_cur_sel(t, rec, 0, false, false);
}

} // namespace ksgrid
