// The state of one configured KS-Table window and the functions of its parts.
#pragma once

#include "gdi.h"
#include "ksgrid.h"
#include "mclist.h"

#include <vector>

namespace ksgrid {

struct ColumnState {
    TableColors colors{};
    int16_t selected = 0;
};

enum class Drag : int16_t {
    None = 0,
    Resize = 1,
    ColSplit = 2,
    RowSplit = 3,
    Block = 4,
    Move = 100
};

struct HitResult {
    int16_t code = THT_NOWHERE;
    int16_t pane = -1;
    LONG record = 0;
    int16_t column = 0;
};

// Row areas and column areas of the splits.
constexpr int AREA_LEFT = 10, AREA_RIGHT = 11, AREA_TOP = 12, AREA_BOTTOM = 13;

struct Table {
    char signature[4] = {'T', 'A', '1', '0'};
    HWND hwnd = 0;
    HGLOBAL block = 0; // the instance block: buffers, below 64 KB
    uint8_t* mem = nullptr;
    HGLOBAL cache = 0;
    HGLOBAL selection = 0;
    int16_t colSplit = 0, splitX = 0, rowSplit = 0, splitY = 0;
    int16_t panes = 1, activePane = 0;
    std::vector<ColumnState> colState;
    TableColumnDesc rowHeading{};
    TableColors colors{};
    int16_t fontHeight = 0, aveWidth = 0, rowHeight = 0;
    HDC memDC = 0;
    RECT headRect{}, dataRect{};
    int16_t extentRight = 0;
    int16_t visibleCount = 0;
    int16_t curCol = 0;
    LONG curRec = 0;
    int16_t cellModified = 0, recordModified = 0;
    // Drag state of the mouse.
    Drag drag = Drag::None;
    int16_t dragHit = 0;
    LONG anchor = 0, blockEnd = 0;
    UINT lastMouseMsg = 0;
    POINT lastMouse{};
    int16_t dragColumn = 0, resizeArea = 0;
    bool dragging = false;
    RECT resizeRect{};
    int16_t suppress = 0, busy = 0, redraw = 1, newHasContent = 0;
    LONG first = 0, limit = 0, count = 0;
    uint8_t* curBuf = nullptr;  // RecordSize + 12
    uint8_t* newBuf = nullptr;  // the new-record row
    uint8_t* workBuf = nullptr; // scratch of the record messages
    char* text = nullptr;
    int16_t textLen = 0;
    TableConfig config{};
    std::vector<TableColumnDesc> cols; // Width in pixels
    std::vector<WORD> charWidths;      // the configured Width, in characters
    std::vector<RECT> colRects;
    std::vector<HWND> editors, lists; // per column, 0 without
    // Scroll positions: vertical (top records) of bars 100 and 103, horizontal of 101 and 104.
    LONG vpos[2] = {0, 0};
    int16_t hpos[2] = {0, 0};
    bool suspended = false;    // notifications held back during an arrow-key step
    bool arrowPending = false; // an arrow step waits for its key's release

    DWORD style() const { return config.Style; }
    bool has(DWORD s) const { return (config.Style & s) != 0; }
    bool editable() const { return has(TS_EDITABLE); }
    bool cacheMode() const { return has(TS_CACHE); }
    WORD recSize() const { return config.RecordSize; }
    WORD fullSize() const { return WORD(config.RecordSize + 12); }
    int16_t columnCount() const { return config.ColumnCount; }
    LONG held() const { return MCGetCurRecCount(cache); }
};

// Table of a window, or nullptr before configuration.
Table* table_of(HWND hwnd);

// ---- callback (callback.cpp)
// Calls the program unless the table is busy; the fetch and conversion codes always go through.
LONG notify(Table& t, WORD code, LPARAM a = 0, LPARAM b = 0, LPARAM c = 0);
struct Busy {
    explicit Busy(Table& t) : t_(t) { ++t_.busy; }
    ~Busy() { --t_.busy; }
    Table& t_;
};

// ---- layout (layout.cpp)
void calc_col_rects(Table& t);
void calc_draw_rect(Table& t);
void set_hscroll_ranges(Table& t);
void set_vscroll_ranges(Table& t);
void resize_scrollbars(Table& t);
RECT area_rect(const Table& t, int area, bool withHeading, bool withRowHeading);
RECT pane_rect(const Table& t, int pane, bool withHeading, bool withRowHeading);
int pane_vbar(const Table& t, int pane); // 0 for bar 100, 1 for bar 103
int pane_hbar(const Table& t, int pane); // 0 for bar 101, 1 for bar 104
int16_t split_thickness();
int16_t x_to_col(const Table& t, int x);
int16_t first_visible_col(const Table& t);
int16_t last_visible_col(const Table& t);
int16_t next_visible_col(const Table& t, int16_t col, int dir);
int rows_in(const Table& t, const RECT& r);
void relayout(Table& t);
bool rowheading_shown(const Table& t);
HWND child(const Table& t, int id);
void set_vpos(Table& t, int bar, LONG top);
void set_hpos(Table& t, int bar, int16_t x);

// ---- records (records.cpp)
bool read_rec(Table& t, LONG rec, void* buf);
bool write_rec(Table& t, LONG rec, const void* buf);
WORD add_rec(Table& t, const void* buf, bool repaint);
WORD insert_rec(Table& t, const void* buf, LONG pos, bool repaint);
WORD delete_rec(Table& t, LONG rec, bool repaint);
WORD move_rec(Table& t, LONG from, LONG to, bool repaint);
void empty_table(Table& t);
bool fetch_for_top(Table& t, LONG top);
WORD show_col(Table& t, int16_t col, bool show, bool repaint);
bool row_empty(Table& t, LONG rec);
bool invalidate_rows(Table& t, LONG first, LONG count, bool erase);
void invalidate_from_row(Table& t, LONG first, bool erase);
void invalidate_cell(Table& t, LONG rec, int16_t col, bool erase);
bool element_rect(const Table& t, int pane, LONG rec, int16_t col, RECT& out);
LONG pane_top(const Table& t, int pane);
int16_t pane_x(const Table& t, int pane);

// ---- painting (paint.cpp)
void paint(Table* t, HWND hwnd, HDC dc, bool erase);
void draw_row_highlight(Table& t, HDC dc, LONG first, LONG last, bool all);
void draw_col_highlight(Table& t, HDC dc, int16_t first, int16_t last, bool all);
void draw_cursor(Table& t, HDC dc);
void flip_row(Table& t, LONG rec);
void flip_col(Table& t, int16_t col);
void flip_cursor(Table& t);

// ---- current cell, scrolling and keys (keys.cpp)
WORD set_cur_sel(Table& t, LONG rec, int16_t col, bool scroll, bool notifyFlag);
void vscroll(Table& t, int bar, WPARAM code, int thumb, bool follow, bool notifyFlag);
void hscroll(Table& t, int bar, WPARAM code, int thumb, bool notifyFlag);
LONG vscroll_request(Table& t, LONG oldTop, LONG newTop);
void key_down(Table& t, WPARAM vk);
void key_up(Table& t, WPARAM vk);
LRESULT dlg_code(Table& t);
void go_to_record(Table& t, LONG rec);

// ---- mouse, splits and selection (mouse.cpp)
HitResult hit_test(Table& t, POINT p);
void mouse_down(Table& t, POINT p, WPARAM keys);
void mouse_move(Table& t, POINT p, WPARAM keys);
void mouse_up(Table& t, POINT p, bool cancel);
bool mouse_key(Table& t, WPARAM vk);
void double_click(Table& t, POINT p);
bool set_cursor_shape(Table& t);
WORD row_sel_set(Table& t, bool toggle, bool select, LONG rec);
bool row_selected(const Table& t, LONG rec);
void row_sel_clear(Table& t, bool redraw);
LONG row_sel_count(const Table& t);
WORD row_sel_list(Table& t, bool set, LONG* list, WORD n);
WORD col_sel_set(Table& t, int16_t col, bool select, bool toggle);
bool col_selected(const Table& t, int16_t col);
void col_sel_clear(Table& t, bool redraw);
int16_t col_sel_count(const Table& t);
WORD col_sel_list(Table& t, bool set, int16_t* list, WORD n);
void clear_selections(Table& t);
// The selections before a record operation, put back when it fails.
struct SavedSelection {
    std::vector<LONG> rows;
    std::vector<int16_t> cols;
};
SavedSelection save_selection(const Table& t);
void restore_selection(Table& t, const SavedSelection& s);
int set_split(Table& t, bool column, int pos, bool update);
void simulate_click(Table& t, bool ctrl);

// ---- editors and field conversion (editors.cpp)
bool create_editors(Table& t);
void destroy_editors(Table& t);
void adjust_editors(Table& t);
bool rec_to_editor(Table& t);
bool editor_to_rec(Table& t);
void editor_command(Table& t, int id, HWND ctl, WORD code);
void col_to_text(Table& t, const TableColumnDesc& d, int16_t col, const uint8_t* rec, char* out,
                 int size);
bool text_to_col(Table& t, int16_t col, uint8_t* rec, const char* text);
int16_t editor_limit(const TableColumnDesc& d, WORD widthChars);
bool editor_key(HWND editor, WPARAM vk, bool list);
LRESULT forward_mask(Table& t, UINT msg, WPARAM col, LPARAM lp);
void set_table_focus(Table& t);

// ---- clipboard rows (clipboard.cpp)
WORD copy_to_clipboard(Table& t);
bool can_paste(Table& t);
WORD paste_from_clipboard(Table& t);
UINT clipboard_format();
void set_clipboard_format(UINT f);

// Light-gray stock brush and the library's instance (install.cpp).
HBRUSH gray_brush();
HINSTANCE grid_instance();

} // namespace ksgrid
