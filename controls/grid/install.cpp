// The KS-Table class: install, window creation, configuration, sizing and destruction.
#include "table.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace ksgrid {
namespace {

constexpr const char* kClass = "KS-Table";
constexpr const char* kClipFormat = "Vq-Table-Row-Format";
// Class words of the six cursors.
constexpr struct {
    // Byte offset given to SetClassWord. A handle takes two bytes, so the last one, at 14, ends
    // exactly at the 16 class bytes reserved in TABLEINSTALL.
    int word;
    const char* name;
} kCursors[] = {
    {0, "TAB-HResize"},       {2, "TAB-ColSplit"},      {4, "TAB-RowSplit"},
    {10, "TAB-INSERTCOLYES"}, {12, "TAB-APPENDCOLYES"}, {14, "TAB-MOVECOLNO"},
};

// State shared by all tables of the module. The two procedure instances are made by the first
// successful install and live until the use count falls back to zero.
struct Library {
    HINSTANCE instance = 0;
    int uses = 0;
    HBRUSH gray = 0;
    FARPROC editProc = nullptr, listProc = nullptr;
};
Library g_lib;

// A window has an entry here from the middle of configure until release. Having no entry is what
// "not configured" means to the rest of the code.
std::map<HWND, Table*>& tables() {
    static std::map<HWND, Table*> m;
    return m;
}

// Bytes of the instance block: fixed fields, per-column records, text and record buffers and
// the gaps between the areas.
DWORD instance_bytes(const TableConfig& c, int textLen) {
    // configure carves its areas out of this total, so both must change together. With 2 columns,
    // a text buffer of 40 and 100-byte records the sum is 256 + 132 + 40 + 336 + 60 = 824; the
    // work record then starts at 692 and ends at 804, inside the block.
    return 256 + DWORD(c.ColumnCount) * (44 + 14 + 8) + DWORD(textLen) +
           3 * (DWORD(c.RecordSize) + 12) + 6 * 10;
}

// Characters needed to print v, with one for a minus sign: 500 gives 3 and -12 gives 3. Zero gives
// 0, which still leaves the row heading its two extra characters.
int16_t digits(LONG v) {
    int16_t n = v < 0 ? 1 : 0;
    for (LONG x = v < 0 ? -v : v; x; x /= 10)
        ++n;
    return n;
}

// The record number types 8 and 9 are refused for program columns. The row heading uses TCT_RECNO1
// all the same, because configure sets it directly without passing through here.
bool valid_type(int16_t type) {
    return (type >= 1 && type <= 7) || (type >= 10 && type <= 14) || type == 16 || type == 17 ||
           type == 32 || type == 33;
}

// The checks of a configuration, in order; false refuses it with 4.
bool config_ok(const TableConfig* c) {
    if (!c || !c->Font || c->Reserved1 || c->Reserved2 || c->CacheBytes <= 0 || !c->Callback ||
        !c->RecordSize)
        return false;
    const bool cache = c->Style & TS_CACHE, edit = c->Style & TS_EDITABLE;
    // A capacity of 13107 or more needs cache mode: 20000 is accepted with TS_CACHE and refused
    // without it.
    if (!(c->Capacity < 13107 || (cache && c->Capacity < 32767))) return false;
    // FirstRecord may equal RecordCount in an editable table, because that number stands for the
    // row where a new record is typed.
    if (edit && !(c->RecordCount <= c->Capacity && c->FirstRecord <= c->RecordCount)) return false;
    if (c->ColumnCount < 1 || c->ColumnCount > 99 || !c->Columns) return false;
    if (edit && (c->Style & TS_COLSPLIT) && !(c->Style & TS_SNAPCOLUMNS)) return false;
    if ((c->Style & TS_ROWSPLIT) && cache) return false;
    for (int i = 0; i < c->ColumnCount; ++i) {
        const TableColumnDesc& d = c->Columns[i];
        // The sum is formed in 32 bits, so an offset of 65000 with a size of 1000 is compared as
        // 66000 and does not wrap to a small number. Later copies of a field rely on this check to
        // stay inside the record.
        if (DWORD(d.FieldOffset) + d.FieldSize > c->RecordSize) return false;
        if (!valid_type(d.Type)) return false;
        // In an editable table, date and time columns can be shown but not edited.
        if (edit && d.Type >= 4 && d.Type <= 6 && d.EditMode != 1) return false;
        if (d.EditMode < 1 || d.EditMode > 3) return false;
    }
    return true;
}

// Frees a table in whatever state it has reached, so the failure paths of configure can use it
// too: handles that are zero are skipped, and erasing a window that was not yet registered does
// nothing. The map entry goes before the object, so table_of cannot hand out a deleted table.
// Editor windows are not handled here; callers destroy them first where that is needed.
void release(Table* t) {
    if (t->cache) MCFree(t->cache);
    if (t->selection) MCFree(t->selection);
    if (t->memDC) DeleteDC(t->memDC);
    if (t->block) {
        GlobalUnlock(t->block);
        GlobalFree(t->block);
    }
    tables().erase(t->hwnd);
    delete t;
}

// Returns 0 when the table is ready, 4 for a refused configuration and 1 when memory, a device
// context or the editors cannot be had. The table is entered in the map late, so until then the
// window still behaves as unconfigured, and each failure has to undo what was built so far.
WORD configure(HWND hwnd, const TableConfig* c) {
    if (!IsWindow(hwnd) || !config_ok(c)) return 4;
    auto* t = new Table;
    t->hwnd = hwnd;
    t->config = *c;
    int textLen = 40;
    // Widths are still in characters at this point, so the buffer fits the longest field or the
    // widest column with its terminating zero, and at least 40 bytes.
    for (int i = 0; i < c->ColumnCount; ++i)
        textLen = std::max<int>({textLen, c->Columns[i].FieldSize + 1, c->Columns[i].Width + 1});
    const DWORD bytes = instance_bytes(*c, textLen);
    // GHND clears the block, so the record buffers start as zeros. The block stays locked until
    // release, because text, curBuf, newBuf and workBuf point straight into it.
    if (bytes >= 65535 || !(t->block = GlobalAlloc(GHND, bytes)) ||
        !(t->mem = static_cast<uint8_t*>(GlobalLock(t->block)))) {
        if (t->block) GlobalFree(t->block);
        t->block = 0;
        delete t;
        return 1;
    }
    // Areas of the block: text buffer, then the current, new and work records, 10 bytes apart.
    uint8_t* p = t->mem + 256 + c->ColumnCount * (44 + 14 + 8) + 10;
    t->text = reinterpret_cast<char*>(p);
    t->textLen = int16_t(textLen);
    p += textLen + 10;
    // A record buffer holds the record and, directly behind it, the 12 bytes of its TableColors.
    // The row colours are therefore found at offset recSize().
    t->curBuf = p;
    p += c->RecordSize + 12 + 10;
    t->newBuf = p;
    p += c->RecordSize + 12 + 10;
    t->workBuf = p;

    HDC dc = GetDC(hwnd);
    if (!dc) {
        release(t);
        return 1;
    }
    // The font is selected just long enough to measure it. The old font has to be back in the
    // context before ReleaseDC.
    HGDIOBJ oldFont = SelectObject(dc, c->Font);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    t->memDC = CreateCompatibleDC(dc);
    SelectObject(dc, oldFont);
    ReleaseDC(hwnd, dc);
    if (!t->memDC) {
        release(t);
        return 1;
    }
    t->fontHeight = tm.tmHeight;
    t->aveWidth = tm.tmAveCharWidth;
    t->rowHeight = int16_t(tm.tmHeight + 4);

    if (t->cacheMode()) {
        // Records that fit in CacheBytes. For example 4000 bytes with 100-byte records give 40; on
        // a screen 768 pixels high with rows of 20, need is 2 * 38 + 1 = 77, so the limit becomes
        // 77.
        LONG limit = std::min<LONG>(c->CacheBytes / c->RecordSize, 13107);
        const LONG need = 2 * (GetSystemMetrics(SM_CYSCREEN) / t->rowHeight) + 1;
        // A cache that holds too few rows for the screen is raised to what the view needs.
        if (limit < need) limit = std::min<LONG>(need, 13107);
        // Still too small only when need itself exceeds 13107.
        if (limit < need) {
            MessageBox(0, "Table cache size too small", "Error", MB_OK | MB_ICONSTOP);
            release(t);
            return 1;
        }
        t->limit = limit;
    }
    // Cache mode sizes the store by the limit found above. Otherwise it follows Capacity, raised
    // to 1 so that a capacity of zero does not ask for an empty store.
    const WORD capacity = WORD(t->cacheMode() ? t->limit : std::max<LONG>(c->Capacity, 1));
    const WORD growth = WORD(t->cacheMode() ? 50 : (c->Capacity < 40 ? c->Capacity : 40));
    // A nonzero result is a failure. The handle is then cleared so that release does not pass it
    // to MCFree.
    if (MCAlloc(0, t->fullSize(), capacity, growth, &t->cache)) {
        if (t->cacheMode())
            MessageBox(0, "Table cache size too small", "Error", MB_OK | MB_ICONSTOP);
        t->cache = 0;
        release(t);
        return 1;
    }
    // The table works on this copy of the columns from now on. t->config.Columns still holds the
    // program's own pointer and must not be followed after this call.
    t->cols.assign(c->Columns, c->Columns + c->ColumnCount);
    t->colState.assign(size_t(c->ColumnCount), ColumnState{});
    t->colRects.assign(size_t(c->ColumnCount), RECT{});
    t->editors.assign(size_t(c->ColumnCount), 0);
    t->lists.assign(size_t(c->ColumnCount), 0);
    t->rowHeading.Type = TCT_RECNO1;
    t->rowHeading.Alignment = 1;
    t->rowHeading.EditMode = 1;
    t->rowHeading.Visible = 1;
    // Already in pixels, so it skips the conversion below. A capacity of 500 gives room for 3 + 2
    // = 5 average characters.
    t->rowHeading.Width = WORD((digits(c->Capacity) + 2) * t->aveWidth);
    t->redraw = 1;
    // From here on messages find the table, which the WM_SIZE sent below depends on.
    tables()[hwnd] = t;
    SetWindowLong(hwnd, 0, t->block);

    // Keeps the widths in characters. This has to run before the next loop, which overwrites them
    // with pixels.
    for (const TableColumnDesc& d : t->cols)
        t->charWidths.push_back(d.Width);
    // Characters to pixels, with a third added and two characters of margin, all in whole numbers.
    // A width of 12 with an average of 8 pixels gives 16 + 2 = 18 characters, or 144 pixels.
    for (TableColumnDesc& d : t->cols)
        d.Width = WORD((WORD(d.Width * 4 / 3) + 2) * WORD(t->aveWidth));
    relayout(*t);
    // Some editors may exist already when this fails, so they are destroyed while the table that
    // lists them is still alive.
    if (t->editable() && !create_editors(*t)) {
        SetWindowLong(hwnd, 0, 0);
        destroy_editors(*t);
        release(t);
        return 1;
    }
    // Cache mode alone takes over RecordCount and FirstRecord here. Otherwise the current record
    // starts at 0.
    LONG start = 0;
    if (t->cacheMode()) {
        t->count = c->RecordCount;
        set_vscroll_ranges(*t);
        // A scroll position travels as a 16-bit number, hence the clamp to 32767.
        vscroll(*t, 0, SB_THUMBPOSITION, int(std::clamp<LONG>(c->FirstRecord, 0, 32767)), false,
                false);
        start = c->FirstRecord;
    }
    t->curRec = start;
    t->curCol = first_visible_col(*t);
    set_cur_sel(*t, start, first_visible_col(*t), true, false);
    EnableWindow(child(*t, TID_SIZEBOX), t->has(TS_SIZEBOX));
    // The window got its size before there was a table, so on_size is run again to place the bars,
    // the drawing area and the editors.
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
    return 0;
}

// The steps build on each other: bars first, then the drawing rectangle, then the top row, and
// last the editors, which have to follow the final position of the cells.
void on_size(HWND hwnd) {
    Table* t = table_of(hwnd);
    if (!t) {
        // The scroll bars of an unconfigured window are placed all the same.
        Table bare;
        // This temporary table knows nothing but its window. It is not entered in the map and goes
        // away at the end of the block.
        bare.hwnd = hwnd;
        resize_scrollbars(bare);
        return;
    }
    resize_scrollbars(*t);
    calc_draw_rect(*t);
    // Asks which top row can be had at the new size and scrolls the first pane when it differs
    // from the present one.
    const LONG top = t->vpos[0];
    const LONG reached = vscroll_request(*t, top, top);
    if (reached != top) vscroll(*t, 0, SB_THUMBPOSITION, int(reached), false, false);
    adjust_editors(*t);
}

void on_minmax(HWND hwnd, MINMAXINFO* mm) {
    Table* t = table_of(hwnd);
    // The system sends this message while a window is being created too, so there may be no table
    // yet.
    if (!t || !mm || !t->has(TS_COLSPLIT)) return;
    // Limits the window to the width of its columns. The rectangle starts as the client width, for
    // example 400 for the columns and 50 for the row heading; AdjustWindowRect then adds the frame
    // on both sides, moving left below zero, so the width has to be taken as right minus left. The
    // vertical bar is added last.
    RECT r{0, 0, int16_t(t->extentRight + (t->has(TS_ROWHEADING) ? t->dataRect.left : 0)), 0};
    AdjustWindowRect(&r, DWORD(GetWindowLong(hwnd, GWL_STYLE)), FALSE);
    RECT sb;
    GetWindowRect(child(*t, TID_VSCROLL), &sb);
    const int16_t widest = int16_t(r.right - r.left + (sb.right - sb.left));
    mm->ptMaxSize.x = std::min(mm->ptMaxSize.x, widest);
    mm->ptMaxTrackSize.x = std::min(mm->ptMaxTrackSize.x, widest);
    // The smallest height leaves room for the caption, the horizontal bar and four rows.
    mm->ptMinTrackSize.y = std::max<int16_t>(
        mm->ptMinTrackSize.y, int16_t(GetSystemMetrics(SM_CYHSCROLL) + 4 * t->rowHeight +
                                      GetSystemMetrics(SM_CYCAPTION)));
}

// The callback runs while the table is still in the map, so the program can query it one last
// time. Windows sends WM_DESTROY to a parent before its children are destroyed, so the editors
// still exist here.
void on_destroy(HWND hwnd) {
    Table* t = table_of(hwnd);
    SetWindowLong(hwnd, 0, 0);
    if (!t) return;
    if (!notify(*t, TCB_DESTROY)) {
        destroy_editors(*t);
    } else {
        // The program keeps the caches and the context: only the instance goes.
        t->cache = t->selection = 0;
        // With these handles zeroed, release skips them and frees just the block and the object.
        t->memDC = 0;
    }
    release(t);
}

bool create_children(HWND hwnd) {
    const HINSTANCE inst = HINSTANCE(GetWindowWord(hwnd, GWW_HINSTANCE));
    // Clipping keeps the table's own painting off the scroll bars and editors that lie on top of
    // it.
    SetWindowLong(hwnd, GWL_STYLE,
                  GetWindowLong(hwnd, GWL_STYLE) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    const struct {
        int id;
        DWORD style;
    } bars[] = {
        {TID_VSCROLL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBS_VERT},
        {TID_HSCROLL, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS},
        {TID_SIZEBOX, WS_CHILD | WS_VISIBLE | SBS_SIZEBOX},
        {TID_VSCROLL2, WS_CHILD | WS_VISIBLE | SBS_VERT},
        {TID_HSCROLL2, WS_CHILD | WS_VISIBLE},
    };
    // The bars are created with no size; on_size gives them their place. The child's id travels in
    // the menu argument.
    for (const auto& b : bars)
        if (!CreateWindow("scrollbar", "", b.style, 0, 0, 0, 0, hwnd, HMENU(b.id), inst, nullptr))
            return false;
    // An empty range until a table is configured. The size box has no range and is left out.
    for (int id : {TID_VSCROLL, TID_HSCROLL, TID_VSCROLL2, TID_HSCROLL2})
        SetScrollRange(GetDlgItem(hwnd, id), SB_CTL, 0, 0, FALSE);
    return true;
}

bool load_cursors(HWND hwnd) {
    // The cursors sit in class words shared by all windows of the class, so a filled word 0 means
    // an earlier window has loaded them.
    if (GetClassWord(hwnd, 0)) return true;
    const HINSTANCE module = HINSTANCE(GetClassWord(hwnd, GCW_HMODULE));
    for (const auto& c : kCursors) {
        // instance is set by KSGRIDLIBMAIN. When the class was installed through TABLEINSTALL
        // alone, the cursors come from the module that registered it.
        const HCURSOR h = LoadCursor(g_lib.instance ? g_lib.instance : module, c.name);
        if (!h) return false;
        SetClassWord(hwnd, c.word, h);
    }
    return true;
}

// Messages of a configured table, with the table busy while they run.
LRESULT table_message(HWND hwnd, Table& t, UINT msg, WPARAM wp, LPARAM lp) {
    Busy busy(t);
    // Three views of the same lp. Which one applies depends on the message, and cases that read or
    // write through it test it for null first.
    auto* ref = reinterpret_cast<TableCellRef*>(lp);
    auto* lptr = reinterpret_cast<LONG*>(lp);
    auto* wptr = reinterpret_cast<int16_t*>(lp);
    const bool redraw = t.redraw;
    switch (msg) {
    case TM_GETCONFIG:
        if (!lp) return 4;
        std::memcpy(reinterpret_cast<void*>(lp), &t.config, sizeof(TableConfig));
        return 0;
    case TM_SETCURCELL:
        if (!ref) return 4;
        if (ref->Column < 0 || ref->Column >= t.columnCount() || !t.cols[ref->Column].Visible)
            return 4;
        // Record number count is the row for a new record and exists in editable tables alone.
        // With 5 records, 5 is accepted there and refused in a display table.
        if (ref->Record < 0 || ref->Record > t.count || (ref->Record == t.count && !t.editable()))
            return 4;
        return set_cur_sel(t, ref->Record, ref->Column, true, false) ? 4 : 0;
    case TM_GETCURCELL:
        if (!ref) return 4;
        ref->Column = t.curCol;
        ref->Record = t.curRec;
        return 0;
    case TM_ADDRECORD:
    case TM_INSERTRECORD:
    case TM_DELETERECORD:
    case TM_MOVERECORD: {
        // Deleting and moving work by record numbers and need no buffer.
        if (!ref || ((msg == TM_ADDRECORD || msg == TM_INSERTRECORD) && !ref->Buffer)) return 4;
        // A failed operation leaves the table as it was, its selections too.
        const SavedSelection saved = save_selection(t);
        clear_selections(t);
        WORD r;
        if (msg == TM_DELETERECORD) {
            r = delete_rec(t, ref->Record, redraw);
        } else if (msg == TM_MOVERECORD) {
            r = move_rec(t, ref->Record, ref->Second, redraw);
        } else {
            // The program hands over a bare record, while the table stores it with colours behind
            // it. Zeros there mean that the row has no colours of its own.
            std::memcpy(t.workBuf, ref->Buffer, t.recSize());
            std::memset(t.workBuf + t.recSize(), 0, 12);
            // With 5 records, -1 and 5 append, 2 inserts before record 2, and any other negative
            // number is refused.
            if (msg == TM_ADDRECORD || ref->Record == -1 || ref->Record == t.count)
                r = add_rec(t, t.workBuf, redraw);
            else
                r = ref->Record < 0 ? 4 : insert_rec(t, t.workBuf, ref->Record, redraw);
        }
        // After a success the selections stay cleared.
        if (r) restore_selection(t, saved);
        return r;
    }
    case TM_DELETEALL:
        clear_selections(t);
        empty_table(t);
        return 0;
    case TM_SHOWCOLUMN:
        return show_col(t, int16_t(wp), LOWORD(lp) != 0, redraw);
    case TM_SETRECORD:
    case TM_SETFIELD:
    case TM_SETROWCOLORS: {
        if (!ref || !ref->Buffer) return 4;
        // The stored record is read whole, changed in part and written back, so the fields and
        // colours that the message does not name survive.
        if (!read_rec(t, ref->Record, t.workBuf)) return 4;
        if (msg == TM_SETRECORD) {
            std::memcpy(t.workBuf, ref->Buffer, t.recSize());
        } else if (msg == TM_SETFIELD) {
            if (ref->Column >= 0 && ref->Column < t.columnCount()) {
                const TableColumnDesc& d = t.cols[ref->Column];
                std::memcpy(t.workBuf + d.FieldOffset, ref->Buffer, d.FieldSize);
            }
        } else {
            std::memcpy(t.workBuf + t.recSize(), ref->Buffer, 12);
        }
        if (!write_rec(t, ref->Record, t.workBuf)) return 4;
        // The editor holds its own text of the current record and has to be refilled, or it would
        // go on showing the old value.
        if (ref->Record == t.curRec) {
            rec_to_editor(t);
            if (msg == TM_SETRECORD) {
                // A whole new record replaces what the user had changed, so both flags drop.
                // TM_SETFIELD and TM_SETROWCOLORS leave them as they are.
                t.cellModified = t.recordModified = 0;
                if (t.editable() && t.curRec == t.count) {
                    std::memset(t.newBuf, 0, t.fullSize());
                    t.newHasContent = 0;
                }
            }
        }
        if (redraw) {
            if (msg == TM_SETFIELD)
                invalidate_cell(t, ref->Record, ref->Column, TRUE);
            else
                invalidate_rows(t, ref->Record, 1, TRUE);
            UpdateWindow(hwnd);
        }
        return 0;
    }
    case TM_GETRECORD:
    case TM_GETFIELD:
    case TM_GETROWCOLORS: {
        if (!ref || !ref->Buffer) return 4;
        if (!read_rec(t, ref->Record, t.workBuf)) return 4;
        if (msg == TM_GETRECORD) {
            std::memcpy(ref->Buffer, t.workBuf, t.recSize());
        } else if (msg == TM_GETFIELD) {
            if (ref->Column >= 0 && ref->Column < t.columnCount()) {
                const TableColumnDesc& d = t.cols[ref->Column];
                std::memcpy(ref->Buffer, t.workBuf + d.FieldOffset, d.FieldSize);
            }
        } else {
            std::memcpy(ref->Buffer, t.workBuf + t.recSize(), 12);
        }
        return 0;
    }
    case TM_GETCOUNT:
        if (!lptr) return 4;
        *lptr = t.count;
        return 0;
    case TM_GETCAPACITY:
        if (!lptr) return 4;
        *lptr = t.config.Capacity;
        return 0;
    case TM_GETFIRSTHELD:
        if (!lptr) return 4;
        *lptr = t.first;
        return 0;
    case TM_GETHELDCOUNT:
        if (!lptr) return 4;
        *lptr = t.held();
        return 0;
    case TM_GETHPOS:
        if (!lptr) return 4;
        *lptr = t.hpos[wp ? 1 : 0];
        return 0;
    case TM_GETVPOS:
        if (!lptr) return 4;
        *lptr = t.vpos[wp ? 1 : 0];
        return 0;
    case TM_GETCOLUMN: {
        if (!lp || int16_t(wp) < 0 || int16_t(wp) >= t.columnCount()) return 4;
        // A copy, so the pixel width that the table works with stays untouched.
        TableColumnDesc d = t.cols[wp];
        // Pixels back to characters in the unsigned 16-bit arithmetic of the conversion.
        const WORD chars = t.aveWidth ? WORD(WORD(d.Width / t.aveWidth) - 2) : 0;
        // Reverses the conversion in configure, but the divisions drop fractions. With an average
        // of 8 pixels, 12 characters became 144 pixels and come back as 12, while 10 became 120
        // and come back as 9.
        d.Width = t.aveWidth ? WORD(WORD(chars * 3) / 4) : 0;
        std::memcpy(reinterpret_cast<void*>(lp), &d, sizeof d);
        return 0;
    }
    case TM_GETMODIFIED:
        // The row for a new record counts as modified once it has content; a stored record goes by
        // the cell and record flags.
        if (!wptr) return 4;
        *wptr = t.editable() && t.curRec == t.count ? int16_t(t.newHasContent != 0)
                                                    : int16_t(t.cellModified || t.recordModified);
        return 0;
    case TM_GETEDITOR:
    case TM_GETLIST: {
        if (!wptr) return 4;
        const int16_t c = int16_t(wp);
        const auto& v = msg == TM_GETEDITOR ? t.editors : t.lists;
        *reinterpret_cast<WORD*>(lp) = c >= 0 && c < t.columnCount() ? v[c] : 0;
        return 0;
    }
    case TM_SETUSERDATA:
        // Offset 4 is the second half of the 8 window bytes; the first half holds the handle of
        // the instance block.
        SetWindowLong(hwnd, 4, lp);
        return 0;
    case TM_GETUSERDATA:
        if (!lptr) return 4;
        *lptr = LONG(GetWindowLong(hwnd, 4));
        return 0;
    case TM_ISROWSELECTED:
        if (!ref) return 4;
        // The answer goes into the low 16 bits of Second and the upper half is kept: 0x00050000
        // becomes 0x00050001 for a selected row.
        ref->Second = (ref->Second & ~0xFFFF) | (row_selected(t, ref->Record) ? 1 : 0);
        return 0;
    case TM_ISCOLSELECTED:
        if (!ref) return 4;
        ref->Second = (ref->Second & ~0xFFFF) | (col_selected(t, ref->Column) ? 1 : 0);
        return 0;
    case TM_GETROWSELCOUNT:
        if (!lptr) return 4;
        *lptr = row_sel_count(t);
        return 0;
    case TM_GETCOLSELCOUNT:
        if (!wptr) return 4;
        *wptr = col_sel_count(t);
        return 0;
    case TM_CLEARROWSEL:
        row_sel_clear(t, redraw);
        return 0;
    case TM_CLEARCOLSEL:
        col_sel_clear(t, redraw);
        return 0;
    case TM_GETROWSEL:
    case TM_SETROWSEL:
        // A null list is accepted when wp is zero as well.
        if (!lp && wp) return 4;
        return row_sel_list(t, msg == TM_SETROWSEL, lptr, wp);
    case TM_GETCOLSEL:
    case TM_SETCOLSEL:
        if (!lp && wp) return 4;
        return col_sel_list(t, msg == TM_SETCOLSEL, wptr, wp);
    case TM_SELECTROW: {
        if (!ref) return 4;
        const WORD r = row_sel_set(t, false, LOWORD(ref->Second) != 0, ref->Record);
        if (r) return r;
        // The current cell follows to the first column of the row, whether the row was selected or
        // deselected.
        set_cur_sel(t, ref->Record, 0, true, false);
        return 0;
    }
    case TM_SELECTCOL:
        if (!ref) return 4;
        return col_sel_set(t, ref->Column, LOWORD(ref->Second) != 0, false);
    case TM_SETCOLORS:
        if (!lp) return 4;
        std::memcpy(&t.colors, reinterpret_cast<void*>(lp), 12);
        if (redraw) {
            InvalidateRect(hwnd, nullptr, TRUE);
            UpdateWindow(hwnd);
        }
        return 0;
    case TM_GETCOLORS:
        if (!lp) return 4;
        std::memcpy(reinterpret_cast<void*>(lp), &t.colors, 12);
        return 0;
    case TM_SETCOLCOLORS:
    case TM_GETCOLCOLORS:
        if (!ref || !ref->Buffer || ref->Column < 0 || ref->Column >= t.columnCount()) return 4;
        if (msg == TM_GETCOLCOLORS) {
            std::memcpy(ref->Buffer, &t.colState[ref->Column].colors, 12);
            return 0;
        }
        std::memcpy(&t.colState[ref->Column].colors, ref->Buffer, 12);
        if (redraw && t.cols[ref->Column].Visible) {
            InvalidateRect(hwnd, nullptr, TRUE);
            UpdateWindow(hwnd);
        }
        return 0;
    case TM_HASCOLSPLIT:
        if (!wptr) return 4;
        *wptr = t.colSplit ? 1 : 0;
        return 0;
    case TM_HASROWSPLIT:
        if (!wptr) return 4;
        *wptr = t.rowSplit ? 1 : 0;
        return 0;
    case TM_SETCOLSPLIT:
    case TM_SETROWSPLIT:
        return set_split(t, msg == TM_SETCOLSPLIT, int16_t(wp), true) ? 0 : 4;
    case TM_GETCOLSPLIT:
        if (!wptr) return 4;
        *wptr = t.colSplit ? t.splitX : 0;
        return 0;
    case TM_GETROWSPLIT:
        if (!wptr) return 4;
        *wptr = t.rowSplit ? t.splitY : 0;
        return 0;
    case TM_REDRAWCELL:
        // The record comes in lp and the column in wp. TM_REDRAWROWS likewise takes the first
        // record in lp and the number of rows in wp.
        invalidate_cell(t, LONG(lp), int16_t(wp), TRUE);
        return 0;
    case TM_REDRAWROWS:
        invalidate_rows(t, LONG(lp), LONG(wp), TRUE);
        return 0;
    case TM_SETROWHEADING: {
        if (!lp) return 4;
        // Measured before the new heading is copied in; a hidden heading counts as zero.
        const int16_t oldWidth = rowheading_shown(t) ? int16_t(t.rowHeading.Width) : 0;
        std::memcpy(&t.rowHeading, reinterpret_cast<void*>(lp), 44);
        t.rowHeading.Width = WORD((WORD(t.rowHeading.Width * 4 / 3) + 2) * WORD(t.aveWidth));
        relayout(t);
        const int16_t newWidth = rowheading_shown(t) ? int16_t(t.rowHeading.Width) : 0;
        // The split position includes the heading, so it moves by the difference: a heading
        // growing from 50 to 70 pixels takes a split at 200 to 220.
        if (t.colSplit) t.splitX = int16_t(t.splitX + newWidth - oldWidth);
        resize_scrollbars(t);
        calc_draw_rect(t);
        adjust_editors(t);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case TM_GETROWHEADING:
        if (!lp) return 4;
        // The width is returned in pixels here, unlike in TM_GETCOLUMN.
        std::memcpy(reinterpret_cast<void*>(lp), &t.rowHeading, 44);
        return 0;
    case TM_CANPASTE:
        return can_paste(t) ? 1 : 0;
    case TM_GOTORECORD:
        go_to_record(t, LONG(lp));
        return 0;
    case WM_COPY:
        return copy_to_clipboard(t);
    case WM_PASTE:
        return paste_from_clipboard(t);
    default:
        if (msg >= TM_MASKFIRST && msg <= TM_MASKLAST) return forward_mask(t, msg, wp, lp);
        return DefWindowProc(hwnd, msg, wp, lp);
    }
}

// Decides what TABLEWNDPROC passes to table_message, so a new message must be added here as well
// as in the switch. TM_CONFIGURE and TM_SETSTYLE are absent because they are handled earlier,
// where a table need not exist.
bool is_table_message(UINT msg) {
    if (msg == WM_COPY || msg == WM_PASTE) return true;
    // Also keeps the unsigned subtraction below from wrapping for messages under WM_USER.
    if (msg < WM_USER + 11) return false;
    const UINT n = msg - WM_USER;
    return (n <= 35) || (n >= 40 && n <= 51) || (n >= 54 && n <= 59) || (n >= 62 && n <= 67) ||
           (n >= 70 && n <= 74) || (n >= 120 && n <= 124) || n == 1001;
}

} // namespace

Table* table_of(HWND hwnd) {
    auto it = tables().find(hwnd);
    return it == tables().end() ? nullptr : it->second;
}

HBRUSH gray_brush() {
    return g_lib.gray;
}

HINSTANCE grid_instance() {
    return g_lib.instance;
}

// Editor procedures as the library made them.
FARPROC edit_proc_instance() {
    return g_lib.editProc;
}
FARPROC list_proc_instance() {
    return g_lib.listProc;
}

WORD install_mask_class(HINSTANCE instance, WORD noRegister);

} // namespace ksgrid

using namespace ksgrid;

// Returns 0 or 3. The window class and the clipboard format are registered on the first use,
// unless noRegister is set; later calls just add to the use count and reuse the two procedure
// instances.
EXPORT WORD TABLEINSTALL(HINSTANCE instance, WORD noRegister) {
    WORD result = 0;
    if (!instance) result = 3;
    if (!result && install_mask_class(instance, noRegister)) result = 3;
    if (!result && !noRegister && g_lib.uses == 0) {
        const UINT format = RegisterClipboardFormat(kClipFormat);
        if (!format) result = 3;
        set_clipboard_format(format);
        WNDCLASS wc{};
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = TABLEWNDPROC;
        // The class bytes hold the cursor handles up to offset 14, the window bytes two LONGs: the
        // block handle and the program's value.
        wc.cbClsExtra = 16;
        wc.cbWndExtra = 8;
        wc.hInstance = instance;
        wc.hIcon = LoadIcon(0, IDI_APPLICATION);
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        wc.lpszClassName = kClass;
        WNDCLASS existing;
        // A class that is already known under this name is accepted as it is.
        if (!result && !GetClassInfo(instance, kClass, &existing) && !RegisterClass(&wc))
            result = 3;
    }
    // A stock object, so there is nothing to free at uninstall.
    g_lib.gray = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    if (!result) {
        if (!g_lib.editProc)
            g_lib.editProc =
                MakeProcInstance(reinterpret_cast<FARPROC>(TABLESUBEDITWNDPROC), instance);
        if (!g_lib.listProc)
            g_lib.listProc =
                MakeProcInstance(reinterpret_cast<FARPROC>(TABLESUBLISTBOXWNDPROC), instance);
        if (!g_lib.editProc || !g_lib.listProc) result = 3;
    }
    ++g_lib.uses;
    return result;
}

EXPORT void TABLEUNINSTALL() {
    // The test for a positive count makes surplus calls harmless to the counter. The procedure
    // instances are freed with the last use and cleared, so that a later install makes new ones.
    if (g_lib.uses > 0 && --g_lib.uses == 0) {
        if (g_lib.editProc) FreeProcInstance(g_lib.editProc);
        if (g_lib.listProc) FreeProcInstance(g_lib.listProc);
        g_lib.editProc = g_lib.listProc = nullptr;
    }
}

EXPORT int KSGRIDLIBMAIN(HINSTANCE instance, LPSTR) {
    if (!g_lib.instance) {
        if (TABLEINSTALL(instance, 0)) return 0;
        // Set after a successful install, so a failed start can be tried again while a repeated
        // one installs nothing.
        g_lib.instance = instance;
    }
    UnlockData(0);
    return 1;
}

EXPORT int KSGRIDWEP(int) {
    TABLEUNINSTALL();
    for (const auto& c : kCursors)
        if (HCURSOR h = LoadCursor(g_lib.instance, c.name)) DestroyCursor(h);
    // A library loaded again starts from fresh data.
    g_lib.instance = 0;
    return 1;
}

// Works in three stages: messages that must work without a table, then the table's own messages,
// which answer 4 when there is none, and last scrolling, keyboard and mouse, which go to
// DefWindowProc until the window is configured. The order lets the last stage use t without
// testing it.
EXPORT LRESULT CALLBACK TABLEWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Table* t = table_of(hwnd);
    switch (msg) {
    case WM_NCCREATE:
        // Returning 0 here makes CreateWindow fail, so no table window exists without its editor
        // procedures and brush.
        if (!g_lib.editProc || !g_lib.listProc || !g_lib.gray) return 0;
        return DefWindowProc(hwnd, msg, wp, lp);
    case WM_CREATE:
        if (!load_cursors(hwnd) || !create_children(hwnd)) {
            DestroyWindow(hwnd);
            return -1;
        }
        return 0;
    case TM_CONFIGURE:
        // A table is configured once; a second attempt is refused and the first one stays.
        if (t) return 4;
        return configure(hwnd, reinterpret_cast<const TableConfig*>(lp));
    case TM_SETSTYLE:
        if (t) t->config.Style = DWORD(lp);
        return 0;
    case WM_SIZE:
        on_size(hwnd);
        return 0;
    case WM_GETMINMAXINFO:
        on_minmax(hwnd, reinterpret_cast<MINMAXINFO*>(lp));
        return DefWindowProc(hwnd, msg, wp, lp);
    case WM_DESTROY:
        on_destroy(hwnd);
        return 0;
    case WM_SETREDRAW:
        if (t) t->redraw = wp ? 1 : 0;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        // t is null before TM_CONFIGURE. WM_ERASEBKGND returns 0 below, so fErase tells paint that
        // the background has yet to be filled.
        if (!IsRectEmpty(&ps.rcPaint)) paint(t, hwnd, dc, ps.fErase);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 0; // the paint fills the background itself
    default:
        break;
    }
    if (is_table_message(msg)) {
        if (!t) return 4;
        return table_message(hwnd, *t, msg, wp, lp);
    }
    if (!t) return DefWindowProc(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_VSCROLL: {
        // The bar's handle is in the high word of lp and the thumb position in the low word. The
        // handle decides which of the two panes scrolls.
        const HWND bar = HWND(HIWORD(lp));
        vscroll(*t, bar == child(*t, TID_VSCROLL2) ? 1 : 0, wp, int16_t(LOWORD(lp)), true, true);
        return 0;
    }
    case WM_HSCROLL: {
        const HWND bar = HWND(HIWORD(lp));
        hscroll(*t, bar == child(*t, TID_HSCROLL2) ? 1 : 0, wp, int16_t(LOWORD(lp)), true);
        return 0;
    }
    case WM_KEYDOWN:
        // During a mouse drag the keys belong to the drag and do not move the current cell.
        if (GetCapture() == hwnd && t->drag != Drag::None) {
            mouse_key(*t, wp);
            return 0;
        }
        key_down(*t, wp);
        return 0;
    case WM_KEYUP:
        key_up(*t, wp);
        return 0;
    case WM_GETDLGCODE:
        return dlg_code(*t);
    case WM_SETFOCUS:
        // In a column with an edit control the focus is passed on to it; for display-only columns
        // it stays with the table.
        if (t->editable() && t->curCol < t->columnCount() && t->cols[t->curCol].EditMode >= 2 &&
            t->editors[t->curCol])
            SetFocus(t->editors[t->curCol]);
        return 0;
    case WM_LBUTTONDOWN:
        // The cast keeps the sign, since a captured mouse can be left of or above the window:
        // 0xFFFB is -5 and not 65531.
        mouse_down(*t, POINT{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))}, wp);
        return 0;
    case WM_MOUSEMOVE:
        mouse_move(*t, POINT{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))}, wp);
        return 0;
    case WM_LBUTTONUP:
        mouse_up(*t, POINT{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))}, false);
        return 0;
    case WM_CANCELMODE:
        // This message carries no position, so the drag is ended at the last one seen, with the
        // flag that marks it as cancelled.
        if (GetCapture() == hwnd) mouse_up(*t, t->lastMouse, true);
        return 0;
    case WM_LBUTTONDBLCLK:
        double_click(*t, POINT{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))});
        return 0;
    case WM_SETCURSOR:
        // The first test leaves the cursor over child windows to them. TRUE stops further
        // handling, which would set the class cursor again.
        if (HWND(wp) == hwnd && LOWORD(lp) == HTCLIENT && set_cursor_shape(*t)) return TRUE;
        return DefWindowProc(hwnd, msg, wp, lp);
    case WM_COMMAND:
        editor_command(*t, wp, HWND(LOWORD(lp)), HIWORD(lp));
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wp, lp);
    }
}
