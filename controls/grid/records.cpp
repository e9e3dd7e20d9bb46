// Records of a table: reading and writing, add, insert, delete, move, the held window of cache
// mode, showing columns, and the repaint requests for rows and cells.
#include "table.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ksgrid {
namespace {

// Tells whether the cache has the record at hand. Cache element i stands for record t.first + i,
// so with first 10 and 5 held, records 10 to 14 pass. Whoever removes or adds elements at the
// front must adjust t.first to match.
bool held(const Table& t, LONG rec) {
    return rec >= t.first && rec < t.first + t.held();
}

// Moves the current cell after a record operation: no code 10, the column kept, scrolled only
// with style 0x4, the modified flags kept.
void follow_current(Table& t, LONG rec) {
    const int16_t cell = t.cellModified, record = t.recordModified;
    set_cur_sel(t, rec, t.curCol, t.has(TS_KEEPCURRENT), false);
    t.cellModified = cell;
    t.recordModified = record;
}

// Copies a whole cache element, including the 12 bytes beyond the record, so that an operation
// that fails later can put it back. The index counts from the first held record, not from the
// start of the table.
std::vector<uint8_t> element(const Table& t, WORD index) {
    std::vector<uint8_t> e(t.fullSize());
    MCRecRead(t.cache, e.data(), index);
    return e;
}

// Drops the first held record, as a full cache must before it takes one more at the end.
void drop_first(Table& t) {
    // A nonzero result means the delete failed; t.first advances only on success, so element 0
    // still stands for record t.first.
    if (!MCRecDel(t.cache, 0)) ++t.first;
}

bool full(const Table& t) {
    return MCGetCurRecCount(t.cache) >= MCGetCapacity(t.cache);
}

LONG area_top(const Table& t, int area) {
    return t.vpos[area == AREA_BOTTOM ? 1 : 0];
}

// Client rectangle of the rows first to first + count, both ends included, clipped to the area.
// With top 3, row height 20 and a.top 20, first 5 and count 1 give 60 to 100, which is rows 5 and
// 6. move_rec relies on the included end.
RECT rows_rect(const Table& t, int area, LONG first, LONG count) {
    const RECT a = area_rect(t, area, false, true);
    if (IsRectEmpty(&a)) return RECT{};
    const LONG top = area_top(t, area);
    const LONG n = rows_in(t, a);
    const LONG from = std::max(first, top), to = std::min(first + count, top + n + 1);
    if (from > to) return RECT{};
    RECT r = a;
    r.top = int16_t(a.top + (from - top) * t.rowHeight);
    r.bottom = int16_t(std::min<LONG>(a.top + (to - top + 1) * t.rowHeight, a.bottom));
    if (r.bottom <= r.top) return RECT{};
    return r;
}

} // namespace

bool read_rec(Table& t, LONG rec, void* buf) {
    // In an editable table the row numbered t.count is the new-record row, which lives in newBuf
    // and not in the cache. The buffer must take fullSize() bytes. A record outside the held
    // window gives false; nothing is fetched here.
    if (rec != t.count || !t.editable()) {
        if (!held(t, rec)) return false;
        return MCRecRead(t.cache, buf, WORD(rec - t.first)) == 0;
    }
    std::memcpy(buf, t.newBuf, t.fullSize());
    return true;
}

bool write_rec(Table& t, LONG rec, const void* buf) {
    if (rec == t.count && t.editable()) {
        // Only the record itself is copied; the 12 bytes behind it in newBuf stay as they are.
        std::memcpy(t.newBuf, buf, t.recSize());
        return true;
    }
    if (!held(t, rec)) return false;
    return MCRecWrite(t.cache, buf, WORD(rec - t.first)) == 0;
}

// Returns 0, 5 at the configured capacity, or 1 when the cache fails. In cache mode the record is
// stored only if the held window reaches the end of the table; otherwise just the count grows and
// the record must be fetched when needed.
WORD add_rec(Table& t, const void* buf, bool repaint) {
    const LONG rec = t.count;
    if (t.count >= t.config.Capacity) return 5;
    if (!t.cacheMode()) {
        if (MCRecAdd(t.cache, buf, nullptr)) return 1;
    } else if (t.count == t.first + t.held()) {
        std::vector<uint8_t> dropped;
        // A full cache gives up its first record. With first 10, 50 held and count 60, record 10
        // goes, first becomes 11 and the new record 60 lands in element 49.
        if (full(t)) {
            dropped = element(t, 0);
            if (MCRecDel(t.cache, 0)) return 1;
            ++t.first;
        }
        if (MCRecAdd(t.cache, buf, nullptr)) {
            // Puts the dropped record back in front, and steps t.first back only if that worked.
            if (!dropped.empty() && !MCRecInsert(t.cache, dropped.data(), 0)) --t.first;
            return 1;
        }
    }
    ++t.count;
    set_vscroll_ranges(t);
    if (t.cacheMode()) fetch_for_top(t, t.vpos[0]);
    bool moved = false, invalidated = false;
    // The current cell stood on the row that has just become a record. In an editable table it
    // moves on to the new-record row, now at t.count; an untouched first row, or a table that is
    // not editable, goes to record 0 instead.
    if (t.curRec == rec) {
        moved = true;
        if (t.editable() && !(rec == 0 && !t.cellModified && !t.recordModified)) {
            follow_current(t, t.count);
        } else {
            const int16_t col = t.cols[0].Visible ? 0 : first_visible_col(t);
            set_cur_sel(t, 0, col, true, false);
        }
    } else if (repaint) {
        invalidated = invalidate_rows(t, rec, 1, TRUE);
    }
    if (repaint && (moved || invalidated)) {
        if (invalidate_rows(t, rec, 2, TRUE)) UpdateWindow(t.hwnd);
    }
    return 0;
}

WORD insert_rec(Table& t, const void* buf, LONG pos, bool repaint) {
    if (t.count >= t.config.Capacity) return 5;
    // The position must be an existing record; appending at t.count is add_rec's work.
    if (pos < 0 || pos >= t.count) return 4;
    if (!t.cacheMode()) {
        if (MCRecInsert(t.cache, buf, WORD(pos))) return 1;
    } else if (held(t, pos)) {
        if (!full(t)) {
            if (MCRecInsert(t.cache, buf, WORD(pos - t.first))) return 1;
        } else if (pos > t.first) {
            std::vector<uint8_t> dropped = element(t, 0);
            if (MCRecDel(t.cache, 0)) return 1;
            ++t.first;
            // t.first has already advanced, so the index is one lower than before the drop. With
            // first 10 and pos 15, first becomes 11 and the record goes to element 4, behind
            // records 11 to 14.
            if (MCRecInsert(t.cache, buf, WORD(pos - t.first))) {
                if (!MCRecInsert(t.cache, dropped.data(), 0)) --t.first;
                return 1;
            }
        } else {
            // At the first held record of a full cache: the held record farthest from the
            // view goes, so that the rows on screen stay held.
            const LONG top = t.vpos[0];
            const LONG last = t.first + t.held() - 1;
            if (last - top >= top - t.first) {
                std::vector<uint8_t> dropped = element(t, WORD(t.held() - 1));
                if (MCRecDel(t.cache, WORD(t.held() - 1))) return 1;
                if (MCRecInsert(t.cache, buf, 0)) {
                    MCRecAdd(t.cache, dropped.data(), nullptr);
                    return 1;
                }
            } else {
                if (MCRecDel(t.cache, 0)) return 1;
                // Neither the new record nor the one it pushed down is held now. With first and
                // pos 10, old record 10 is dropped and old record 11 becomes 12, the new first.
                t.first += 2;
            }
        }
    } else if (pos < t.first) {
        // The insertion lies before the window, so the held records keep their elements but their
        // numbers rise by one. Behind the window only the count changes.
        ++t.first;
    }
    ++t.count;
    set_vscroll_ranges(t);
    if (t.cacheMode()) fetch_for_top(t, t.vpos[0]);
    // The same record stays current under its new number.
    if (t.curRec >= pos) follow_current(t, t.curRec + 1);
    if (repaint) {
        invalidate_from_row(t, pos, TRUE);
        UpdateWindow(t.hwnd);
    }
    return 0;
}

WORD delete_rec(Table& t, LONG rec, bool repaint) {
    if (t.curRec > 32766) return 1;
    if (rec < 0 || rec >= t.count) return 6;
    if (!t.cacheMode() || held(t, rec)) {
        if (MCRecDel(t.cache, WORD(rec - t.first))) return 1;
    } else if (rec < t.first) {
        // A record before the window was removed, so each held record's number falls by one.
        --t.first;
    }
    --t.count;
    // The top records are remembered because a smaller count can move them; then the whole data
    // area needs repainting, not just the rows from the deleted one on.
    const LONG top0 = t.vpos[0], top1 = t.vpos[1];
    set_vscroll_ranges(t);
    if (t.cacheMode()) fetch_for_top(t, t.vpos[0]);
    // The last record is gone and the new-record row has no content: empty_table resets the state
    // and repaints according to t.redraw, not to the repaint argument.
    if (t.count == 0 && !t.newHasContent) {
        empty_table(t);
        return 0;
    }
    if (repaint) {
        if (top0 != t.vpos[0] || top1 != t.vpos[1]) {
            RECT r = t.dataRect;
            if (t.has(TS_ROWHEADING)) r.left = 0;
            InvalidateRect(t.hwnd, &r, TRUE);
        }
        invalidate_from_row(t, rec, TRUE);
    }
    if (rec == t.curRec) {
        LONG target = t.curRec;
        // The following record takes over the deleted number. Only at the end does the cell step
        // back: deleting record 4 of 5 leaves count 4, so target 4 becomes 3.
        if (target == t.count) target = target > 0 ? target - 1 : 0;
        follow_current(t, target);
    } else if (rec < t.curRec) {
        follow_current(t, t.curRec - 1);
    }
    if (repaint) UpdateWindow(t.hwnd);
    return 0;
}

WORD move_rec(Table& t, LONG from, LONG to, bool repaint) {
    if (from < 0 || to < 0 || from >= t.count || to >= t.count) return 6;
    if (t.cacheMode() && !held(t, from)) return 7;
    if (from == to) return 0;
    if (held(t, to)) {
        if (MCRecMove(t.cache, WORD(from - t.first), WORD(to - t.first))) return 1;
    } else if (to >= t.first + t.held()) {
        // The target lies behind the window, so the record leaves the cache and the held ones
        // after it close up. With 10 to 14 held, moving 12 to 30 leaves 10 to 13, and first stays.
        if (MCRecDel(t.cache, WORD(from - t.first))) return 1;
    } else {
        if (MCRecDel(t.cache, WORD(from - t.first))) return 1;
        // The target lies before the window: held records ahead of the moved one rise by one. With
        // 10 to 14 held, moving 12 to 3 leaves old 10, 11, 13 and 14 as 11 to 14, so first becomes
        // 11.
        ++t.first;
    }
    const LONG lo = std::min(from, to), hi = std::max(from, to);
    if (repaint) {
        invalidate_rows(t, lo, hi - lo, TRUE);
        UpdateWindow(t.hwnd);
    }
    // The current cell keeps its number and does not follow the moved record. Another record now
    // lies under it, so the cell is set again and the editor reloaded; rows outside lo to hi are
    // unaffected.
    if (t.curRec >= lo && t.curRec <= hi) {
        const int16_t cell = t.cellModified, record = t.recordModified;
        set_cur_sel(t, t.curRec, t.curCol, false, false);
        t.cellModified = cell;
        t.recordModified = record;
        rec_to_editor(t);
    }
    return 0;
}

void empty_table(Table& t) {
    // If the cache cannot be cleared, the table is left unchanged.
    if (MCRecDelAll(t.cache)) return;
    t.cellModified = t.recordModified = t.newHasContent = 0;
    std::memset(t.newBuf, 0, t.fullSize());
    t.first = t.count = 0;
    set_vscroll_ranges(t);
    if (t.editable()) {
        set_cur_sel(t, 0, first_visible_col(t), true, false);
    } else {
        t.curRec = 0;
        t.curCol = first_visible_col(t);
        set_hpos(t, 0, 0);
    }
    if (t.redraw) {
        InvalidateRect(t.hwnd, nullptr, TRUE);
        UpdateWindow(t.hwnd);
    }
}

// Makes the cache cover the rows seen from top record a, plus about a page on either side where
// possible. Returns true if they were held already or all fetches succeeded. Callers run
// set_vscroll_ranges first, as it can change the top they pass.
bool fetch_for_top(Table& t, LONG a) {
    if (!t.cacheMode() || t.count <= 0) return true;
    const LONG r =
        std::max<LONG>((t.dataRect.bottom + t.rowHeight - t.dataRect.top) / t.rowHeight, 1);
    a = std::clamp<LONG>(a, 0, t.count - 1);
    const LONG h = std::min(a + r, t.count - 1);
    LONG H = t.held();
    if (t.first <= a && h <= t.first + H - 1) return true;
    // With a data height of 200 and row height 20, r is 11. For a = 100 in a long table, h is 111,
    // m 89 and o 122: rows a to h are required, m to o is the range to fetch.
    const LONG m = std::max<LONG>(a - r, 0), o = std::min(h + r, t.count - 1);
    const LONG limit = MCGetCapacity(t.cache);
    const bool down = a >= t.first;
    LONG start;
    if (down) {
        // The window is extended if it reaches m, or if everything from t.first to o fits in the
        // cache. Otherwise bridging the gap would be wasted fetches, so it is emptied and
        // restarted at m.
        if (H > 0 && (m <= t.first + H - 1 || o - t.first + 1 <= limit)) {
            start = t.first + H;
        } else {
            MCRecDelAll(t.cache);
            t.first = m;
            start = m;
        }
    } else {
        // Going up, the window is dropped only when it lies wholly behind o and could not hold
        // everything down to m. Fetching then runs backwards, from o or from the record just
        // before the window.
        if (o < t.first && (t.first + H - 1) - m + 1 > limit) {
            MCRecDelAll(t.cache);
            start = o;
        } else {
            start = t.first - 1;
        }
    }
    if (notify(t, TCB_FETCHBEGIN)) return false;
    bool complete = true;
    auto fetch = [&](LONG rec) {
        // Cleared before each request, so bytes the program does not fill are zero rather than
        // left from the previous record.
        std::memset(t.curBuf, 0, t.fullSize());
        return notify(t, TCB_FETCH, rec, rec, reinterpret_cast<LPARAM>(t.curBuf)) == 0;
    };
    if (down) {
        for (LONG rec = start; rec <= o; ++rec) {
            if (!fetch(rec)) {
                complete = false;
                break;
            }
            if (full(t)) drop_first(t);
            // In an empty cache the next record becomes element 0, so t.first must name it.
            if (MCGetCurRecCount(t.cache) == 0) t.first = rec;
            if (MCRecAdd(t.cache, t.curBuf, nullptr)) {
                // The add can fail below the capacity too. One more record is given up and the add
                // retried, but only while the first held record lies above the view.
                if (t.first < a && t.held() > 0) {
                    drop_first(t);
                    if (!MCRecAdd(t.cache, t.curBuf, nullptr)) continue;
                }
                complete = false;
                break;
            }
        }
    } else {
        for (LONG rec = start; rec >= m; --rec) {
            if (!fetch(rec)) {
                complete = false;
                break;
            }
            // Going up, room is made at the end, and each record goes in front; t.first follows it
            // after a successful insert.
            if (full(t)) MCRecDel(t.cache, WORD(t.held() - 1));
            if (MCRecInsert(t.cache, t.curBuf, 0)) {
                if (t.held() > 0) MCRecDel(t.cache, WORD(t.held() - 1));
                if (MCRecInsert(t.cache, t.curBuf, 0)) {
                    complete = false;
                    break;
                }
            }
            t.first = rec;
        }
    }
    notify(t, TCB_FETCHEND);
    // The current record's buffer served as scratch: load it again.
    if (t.curRec >= 0) read_rec(t, t.curRec, t.curBuf);
    return complete;
}

WORD show_col(Table& t, int16_t col, bool show, bool repaint) {
    if (col < 0 || col >= t.columnCount()) return 4;
    TableColumnDesc& d = t.cols[col];
    // The last visible column cannot be hidden.
    if (!show && d.Visible && t.visibleCount <= 1) return 4;
    if ((d.Visible != 0) == show) return 0;
    d.Visible = show ? 1 : 0;
    relayout(t);
    if (!show) {
        t.colState[col].selected = 0;
        if (t.editors[col]) ShowWindow(t.editors[col], SW_HIDE);
        if (t.lists[col]) ShowWindow(t.lists[col], SW_HIDE);
        if (t.curCol == col) {
            // The current cell goes to the next visible column on the right, or else on the left.
            int16_t to = next_visible_col(t, col, +1);
            if (to < 0) to = next_visible_col(t, col, -1);
            if (to >= 0) {
                const int16_t cell = t.cellModified, record = t.recordModified;
                set_cur_sel(t, t.curRec, to, false, false);
                t.cellModified = cell;
                t.recordModified = record;
                // Set directly as well, so the current column leaves the hidden one whatever
                // set_cur_sel returned.
                t.curCol = to;
            }
        }
    }
    adjust_editors(t);
    if (repaint) {
        InvalidateRect(t.hwnd, nullptr, TRUE);
        UpdateWindow(t.hwnd);
    }
    return 0;
}

bool row_empty(Table& t, LONG rec) {
    // Overwrites workBuf. A record that cannot be read counts as not empty.
    if (!read_rec(t, rec, t.workBuf)) return false;
    if (t.editable() && t.curRec == t.count) return !t.newHasContent;
    for (WORD i = 0; i < t.recSize(); ++i)
        if (t.workBuf[i]) return false;
    // The editor of the current column may hold text that is not yet in the record, so its length
    // decides too.
    if (rec == t.curRec && t.curCol < t.columnCount() && t.editors[t.curCol])
        return GetWindowTextLength(t.editors[t.curCol]) == 0;
    return true;
}

// Returns false only for a bad column. A record out of view still gives true, with top equal to
// bottom, which invalidate_cell tests for.
bool element_rect(const Table& t, int pane, LONG rec, int16_t col, RECT& out) {
    if (col < 0 || col >= t.columnCount()) return false;
    const RECT p = pane_rect(t, pane, false, false);
    // Moves column positions into the pane: with p.left 40 and pane_x 100 the shift is -60, so a
    // column at 150 to 220 appears at 90 to 160.
    const int16_t shift = int16_t(p.left - pane_x(t, pane));
    out.left = int16_t(t.colRects[col].left + shift);
    out.right = int16_t(t.colRects[col].right + shift);
    const LONG top = pane_top(t, pane);
    const LONG n = rows_in(t, p);
    if (rec >= top && rec <= top + n) {
        out.top = int16_t(p.top + (rec - top) * t.rowHeight);
        out.bottom = int16_t(out.top + t.rowHeight);
    } else {
        out.top = out.bottom = p.top;
    }
    return true;
}

// Returns whether any area had something to repaint; add_rec uses this to decide on UpdateWindow.
bool invalidate_rows(Table& t, LONG first, LONG count, bool erase) {
    if (count == 0) return false;
    bool any = false;
    for (int area : {AREA_TOP, AREA_BOTTOM}) {
        if (area == AREA_BOTTOM && !t.rowSplit) break;
        const RECT r = rows_rect(t, area, first, count);
        if (IsRectEmpty(&r)) continue;
        InvalidateRect(t.hwnd, &r, erase);
        any = true;
    }
    return any;
}

void invalidate_from_row(Table& t, LONG first, bool erase) {
    for (int area : {AREA_TOP, AREA_BOTTOM}) {
        if (area == AREA_BOTTOM && !t.rowSplit) break;
        RECT a = area_rect(t, area, false, true);
        if (IsRectEmpty(&a)) continue;
        const LONG top = area_top(t, area);
        // If the first row is at or above the top, the whole area is repainted. With first 8, top
        // 5, row height 20 and a.top 30, it starts at 90.
        if (top < first) {
            const LONG y = a.top + (first - top) * t.rowHeight;
            if (y >= a.bottom) continue;
            a.top = int16_t(y);
        }
        InvalidateRect(t.hwnd, &a, erase);
    }
}

void invalidate_cell(Table& t, LONG rec, int16_t col, bool erase) {
    HWND ed = col >= 0 && col < t.columnCount() ? t.editors[col] : 0;
    RECT edRect{};
    if (ed && IsWindowVisible(ed)) {
        // GetWindowRect gives screen coordinates; the cells are in client coordinates, so both
        // corners are converted before comparing.
        GetWindowRect(ed, &edRect);
        POINT a{edRect.left, edRect.top}, b{edRect.right, edRect.bottom};
        ScreenToClient(t.hwnd, &a);
        ScreenToClient(t.hwnd, &b);
        edRect = {a.x, a.y, b.x, b.y};
    }
    for (int pane = 0; pane < t.panes; ++pane) {
        RECT r;
        if (!element_rect(t, pane, rec, col, r) || r.bottom == r.top) continue;
        RECT cell{int16_t(r.left + 2), int16_t(r.top + 2), int16_t(r.right - 2),
                  int16_t(r.top + t.rowHeight + 1)};
        RECT overlap;
        // A pane where the visible editor overlaps the cell is skipped; other panes showing the
        // same cell are still repainted.
        if (!IsRectEmpty(&edRect) && IntersectRect(&overlap, &cell, &edRect)) continue;
        const RECT p = pane_rect(t, pane, false, false);
        if (IntersectRect(&overlap, &cell, &p)) InvalidateRect(t.hwnd, &overlap, erase);
    }
}

} // namespace ksgrid
