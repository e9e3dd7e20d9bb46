// Cell editors of an editable table (edit controls, masked edits, drop-down lists), the keys
// they hand to the table, and the conversion of fields to text and back.
#include "ksmask.h"
#include "table.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace ksgrid {

// Gives each editable column its child controls and moves field values between them and the
// records. rec_to_editor loads the current record into curBuf and shows the field as text; typing
// or choosing comes back through editor_command, which converts the text with text_to_col, writes
// the record at once and tells the callback. While suppress is above zero, changes the table
// itself makes to an editor are not taken for typing. cellModified and newHasContent record
// whether the cell and the new record hold input. Subclassed controls offer their keys to the
// table before their own class procedure sees them.
FARPROC edit_proc_instance();
FARPROC list_proc_instance();

namespace {

// The class procedures of "edit" and "listbox", saved when the first child is subclassed.
WNDPROC g_editClass = nullptr, g_listClass = nullptr;

// Read once, on the first conversion that needs it, and kept for the life of the program; later
// changes to the system settings are not picked up. date_format builds on the same copy.
const kestro::mask::IntlSettings& intl() {
    static const kestro::mask::IntlSettings s = kestro::mask::read_intl_settings();
    return s;
}
const kestro::mask::ShortDateFormat& date_format() {
    static const kestro::mask::ShortDateFormat f =
        kestro::mask::parse_short_date(intl().short_date);
    return f;
}

// Cuts the text to size - 1 characters and terminates it, so "123456" with size 5 becomes "1234".
// A size of 0 or less writes nothing.
void copy_text(char* out, int size, const std::string& s) {
    if (size <= 0) return;
    const size_t n = std::min(s.size(), size_t(size - 1));
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

bool is_list_type(int16_t type) {
    return type == TCT_LIST || type == TCT_LISTPLAIN;
}

// A whole decimal number within [lo, hi]; false for anything else.
bool parse_number(const char* text, long long lo, long long hi, long long& out) {
    // strtoll sets errno only on failure, so an old error must be cleared first or a good number
    // would be rejected.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // end == text means there was no digit at all, as in an empty text; errno catches overflow.
    // Blanks around the number are accepted, so " 42 " gives 42, but "42x" fails at the next test.
    if (end == text || errno) return false;
    while (*end == ' ')
        ++end;
    if (*end || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Relies on the number types being consecutive values from TCT_SHORT to TCT_ULONG; a type inserted
// between them would be treated as a number.
bool is_number_type(int16_t type) {
    return type >= TCT_SHORT && type <= TCT_ULONG;
}

RECT client_rect_of(HWND parent, HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(parent, &a);
    ScreenToClient(parent, &b);
    return {a.x, a.y, b.x, b.y};
}

Table* owner_table(HWND child) {
    return table_of(GetParent(child));
}

// The table's Insert handling for an editor: copies selected rows with Ctrl, pastes rows with
// Shift when the clipboard's rows fit. true when the key was the table's.
bool table_insert_key(Table& t, bool swallowFailedPaste) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
    // Ctrl is tested first, so Ctrl+Shift+Insert with rows selected copies. The key counts as
    // taken even if the copy fails.
    if (ctrl && row_sel_count(t) > 0) {
        copy_to_clipboard(t);
        return true;
    }
    if (shift) {
        if (can_paste(t)) {
            paste_from_clipboard(t);
            return true;
        }
        // An edit control passes false here, so that its own Shift+Insert can still paste plain
        // text when the clipboard holds no fitting rows.
        return swallowFailedPaste;
    }
    return false;
}

} // namespace

int16_t editor_limit(const TableColumnDesc& d, WORD widthChars) {
    switch (d.Type) {
    case TCT_PROGRAM:
        return int16_t(widthChars);
    case TCT_SHORT:
    case TCT_USHORT:
        return 5;
    case TCT_LONG:
    case TCT_ULONG:
        return 10;
    default:
        // Typing stops at the smaller of column width and field size: a width of 20 over a 12-byte
        // field allows 12 characters. Program-defined fields use the width alone, since their text
        // is made by the callback and need not match the field's size.
        return int16_t(std::min<WORD>(widthChars, d.FieldSize));
    }
}

// Stops at the first window that cannot be created and returns false; those made so far stay in
// t.lists and t.editors, where destroy_editors finds them. The children are created without
// WS_VISIBLE, and a list column may get an editor as well.
bool create_editors(Table& t) {
    const HINSTANCE inst = HINSTANCE(GetWindowWord(t.hwnd, GWW_HINSTANCE));
    for (int16_t c = 0; c < t.columnCount(); ++c) {
        const TableColumnDesc& d = t.cols[c];
        const RECT& cr = t.colRects[c];
        const int left = std::max<int>(cr.left, 0), width = std::max<int>(cr.right - cr.left, 0);
        if (is_list_type(d.Type)) {
            HWND l = CreateWindow("listbox", "",
                                  WS_CHILD | WS_CLIPSIBLINGS | WS_BORDER | WS_VSCROLL | LBS_NOTIFY,
                                  left, t.dataRect.top + t.rowHeight, width, 3 * t.rowHeight,
                                  t.hwnd, HMENU(TID_LIST + c), inst, nullptr);
            if (!l) return false;
            const WNDPROC old = WNDPROC(GetWindowLong(l, GWL_WNDPROC));
            // Must be saved before the subclass is installed, because editor_proc passes on
            // messages through it. One copy serves all columns, as the controls share a class.
            if (!g_listClass) g_listClass = old;
            SetWindowLong(l, GWL_WNDPROC, LPARAM(list_proc_instance()));
            SendMessage(l, WM_SETFONT, t.config.Font, 0);
            t.lists[c] = l;
        }
        const int x = left + 2, y = t.dataRect.top + 2, w = std::max(width - 4, 0),
                  h = std::max(t.rowHeight - 4, 0);
        // Masked editors are not subclassed here, which is why destroy_editors restores the class
        // procedure only for EditMode 2.
        if (d.EditMode == 3) {
            HWND e =
                CreateWindow("KS-TableValidate", "", WS_CHILD | WS_CLIPSIBLINGS | ES_AUTOHSCROLL, x,
                             y, w, h, t.hwnd, HMENU(TID_EDITOR + c), inst, nullptr);
            if (!e) return false;
            // Record number and bitmap columns get no plain editor even in EditMode 2.
            t.editors[c] = e;
        } else if (d.EditMode == 2 && d.Type != TCT_RECNO && d.Type != TCT_RECNO1 &&
                   d.Type != TCT_BITMAP) {
            HWND e = CreateWindow("edit", "", WS_CHILD | WS_CLIPSIBLINGS | ES_AUTOHSCROLL, x, y, w,
                                  h, t.hwnd, HMENU(TID_EDITOR + c), inst, nullptr);
            if (!e) return false;
            const WNDPROC old = WNDPROC(GetWindowLong(e, GWL_WNDPROC));
            if (!g_editClass) g_editClass = old;
            SetWindowLong(e, GWL_WNDPROC, LPARAM(edit_proc_instance()));
            SendMessage(e, WM_SETFONT, t.config.Font, 0);
            SendMessage(e, EM_LIMITTEXT, WPARAM(editor_limit(d, t.charWidths[c])), 0);
            t.editors[c] = e;
        }
    }
    return true;
}

void destroy_editors(Table& t) {
    for (int16_t c = 0; c < t.columnCount(); ++c) {
        if (t.lists[c]) {
            // The class procedure is put back before DestroyWindow so that the messages of
            // destruction no longer pass through the table's key handling. Clearing the handle
            // afterwards makes a second call skip the column.
            if (g_listClass) SetWindowLong(t.lists[c], GWL_WNDPROC, LPARAM(g_listClass));
            DestroyWindow(t.lists[c]);
            t.lists[c] = 0;
        }
        if (t.editors[c]) {
            if (t.cols[c].EditMode == 2 && g_editClass)
                SetWindowLong(t.editors[c], GWL_WNDPROC, LPARAM(g_editClass));
            DestroyWindow(t.editors[c]);
            t.editors[c] = 0;
        }
    }
}

void adjust_editors(Table& t) {
    if (!t.editable() || t.has(TS_NOCURRENT) || t.curRec > 32766) return;
    const int16_t col = t.curCol;
    if (col < 0 || col >= t.columnCount()) return;
    const HWND ed = t.editors[col], list = t.lists[col];
    if (!ed && !list) return;
    const RECT p = pane_rect(t, t.activePane, false, false);
    RECT client;
    GetClientRect(t.hwnd, &client);
    const int P = pane_x(t, t.activePane);
    const LONG top = pane_top(t, t.activePane);
    const LONG n = rows_in(t, p);
    const RECT& cr = t.colRects[col];
    // The current row must lie in the active pane's range and begin, with its 2-pixel margin,
    // above the pane's bottom; a partly visible last row counts.
    const bool visible = t.curRec >= top && t.curRec < top + n &&
                         t.rowHeight * (t.curRec - top) + p.top + 2 < p.bottom;
    if (ed) {
        RECT now = client_rect_of(t.hwnd, ed);
        int x = cr.left - P + p.left + 2, w = cr.right - cr.left - 4, y;
        const int h = now.bottom - now.top;
        if (visible) {
            if (t.count > 0 || t.editable()) rec_to_editor(t);
            y = int(t.rowHeight * (t.curRec - top) + p.top + 2);
            // A column scrolled partly out on the left is trimmed there. For a column from 100 to
            // 180 with P = 120 and p.left = 0, x is -18 and w 76; this makes x 0 and w 58, which
            // ends 2 pixels before the column's right edge.
            if (x < p.left) {
                w -= p.left - x;
                x = p.left;
            }
            // The parent window does not clip a child at a pane's border, so an editor in a pane
            // that ends before the data area has to be cut to width.
            if (p.right < t.dataRect.right) w = std::min(w, p.right - 2 - x);
            w = std::min(w, cr.right - P + p.left - 2 - x);
        } else {
            // Out of view, the editor is parked below the client area instead of being hidden, so
            // its visibility state is not changed.
            y = client.bottom + t.rowHeight;
        }
        MoveWindow(ed, x, y, std::max(w, 0), h, TRUE);
    }
    if (list) {
        RECT now = client_rect_of(t.hwnd, list);
        int x = cr.left - P + p.left, w = cr.right - cr.left - 1, y;
        const int h = now.bottom - now.top;
        if (visible) {
            // The list opens one row below the current record, leaving the cell itself uncovered.
            y = int(t.rowHeight * (t.curRec - top + 1) + p.top);
            if (x < p.left) {
                w -= p.left - x;
                x = p.left;
            }
            if (p.right < t.dataRect.right) w = std::min(w, p.right - x);
            w = std::min(w, cr.right - P + p.left - x);
        } else {
            y = client.bottom + t.rowHeight;
        }
        MoveWindow(list, x, y, std::max(w, 0), h, TRUE);
    }
}

bool rec_to_editor(Table& t) {
    // A record that cannot be read is shown as all zero bytes, so curBuf never keeps another
    // record's data.
    if (!read_rec(t, t.curRec, t.curBuf)) std::memset(t.curBuf, 0, t.fullSize());
    if (!t.editable() || t.curCol < 0 || t.curCol >= t.columnCount()) return true;
    const int16_t col = t.curCol;
    // The row after the last record stays blank until it has content; converting its bytes would
    // show a 0 in number columns.
    const bool blankNew = t.curRec == t.count && !t.newHasContent;
    if (blankNew)
        t.text[0] = 0;
    else
        col_to_text(t, t.cols[col], col, t.curBuf, t.text, t.textLen);
    const int16_t content = t.newHasContent;
    // SetWindowText sends EN_CHANGE before it returns, and without suppress editor_command would
    // store the text just loaded. newHasContent is restored so that filling the controls does not
    // count as input.
    ++t.suppress;
    if (t.editors[col]) SetWindowText(t.editors[col], t.text);
    if (t.lists[col]) {
        const LRESULT i =
            SendMessage(t.lists[col], LB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>(t.text));
        // LB_FINDSTRING returns -1 when no item begins with the text, and LB_SETCURSEL with -1
        // clears the selection.
        SendMessage(t.lists[col], LB_SETCURSEL, WPARAM(i), 0);
    }
    --t.suppress;
    t.newHasContent = content;
    t.cellModified = 0;
    return true;
}

bool editor_to_rec(Table& t) {
    if (!t.editable() || !t.cellModified || t.curCol >= t.columnCount() || !t.editors[t.curCol])
        return true;
    // The whole record is read again so that only the current column changes and the other fields
    // keep their stored values. Refused text returns before write_rec.
    if (!read_rec(t, t.curRec, t.curBuf)) return false;
    GetWindowText(t.editors[t.curCol], t.text, t.textLen);
    if (!text_to_col(t, t.curCol, t.curBuf, t.text)) return false;
    return write_rec(t, t.curRec, t.curBuf);
}

// Stores the text into the current record's field; false when the record could not be read or
// written or the text was refused.
bool store_text(Table& t, const char* text) {
    if (!read_rec(t, t.curRec, t.curBuf)) return false;
    if (!text_to_col(t, t.curCol, t.curBuf, text)) return false;
    return write_rec(t, t.curRec, t.curBuf);
}

void editor_command(Table& t, int id, HWND ctl, WORD code) {
    // List ids lie above editor ids, so they must be tested first; otherwise a list would pass for
    // an editor.
    if (id >= TID_LIST) {
        const int16_t col = int16_t(id - TID_LIST);
        if (code != LBN_SELCHANGE || col >= t.columnCount() || !is_list_type(t.cols[col].Type))
            return;
        const LRESULT sel = SendMessage(ctl, LB_GETCURSEL, 0, 0);
        if (sel == LB_ERR) return;
        const LRESULT len = SendMessage(ctl, LB_GETTEXTLEN, WPARAM(sel), 0);
        if (len == LB_ERR) return;
        // The item may be longer than the text buffer: it is read whole and cut to fit.
        std::string item(size_t(len) + 1, '\0');
        if (SendMessage(ctl, LB_GETTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(item.data())) ==
            LB_ERR)
            return;
        copy_text(t.text, t.textLen, item.c_str());
        t.cellModified = 1;
        if (t.editors[col]) {
            // Keeps the editor's EN_CHANGE from storing the same text again; store_text below does
            // it once.
            ++t.suppress;
            SetWindowText(t.editors[col], t.text);
            --t.suppress;
        }
        const bool ok = store_text(t, t.text);
        if (t.curRec == t.count) t.newHasContent = 1;
        // A nonzero answer from the callback skips the repaint. After a failed store the callback
        // is not asked and the cell is repainted.
        if (ok && notify(t, TCB_CHANGED, t.curRec, t.curCol, reinterpret_cast<LPARAM>(t.curBuf)))
            return;
        invalidate_cell(t, t.curRec, t.curCol, TRUE);
        UpdateWindow(t.hwnd);
        return;
    }
    if (id < TID_EDITOR || code != EN_CHANGE || t.suppress) return;
    const int16_t col = int16_t(id - TID_EDITOR);
    if (col != t.curCol || col >= t.columnCount()) return;
    const int16_t type = t.cols[col].Type;
    GetWindowText(ctl, t.text, t.textLen);
    // An empty text or a lone "-" would fail to parse and be replaced by the old value, so a
    // negative number could not be started.
    if (is_number_type(type) && (!t.text[0] || (t.text[0] == '-' && !t.text[1]))) {
        // A number being typed: nothing to store yet.
        t.cellModified = 1;
        return;
    }
    t.cellModified = 1;
    // t.text is a shared buffer that rec_to_editor and col_to_text overwrite, so the typed text is
    // kept apart for the list search after the store.
    std::string typed = t.text;
    if (store_text(t, typed.c_str())) {
        if (t.lists[col])
            SendMessage(t.lists[col], LB_SELECTSTRING, WPARAM(-1),
                        reinterpret_cast<LPARAM>(typed.c_str()));
        notify(t, TCB_CHANGED, t.curRec, t.curCol, reinterpret_cast<LPARAM>(t.curBuf));
    } else if (is_number_type(type) && read_rec(t, t.curRec, t.curBuf)) {
        // Not a number: the cell keeps its value and the editor shows it again.
        MessageBeep(0);
        col_to_text(t, t.cols[col], col, t.curBuf, t.text, t.textLen);
        ++t.suppress;
        SetWindowText(ctl, t.text);
        SendMessage(ctl, EM_SETSEL, 0, MAKELPARAM(0xFFFF, 0xFFFF));
        --t.suppress;
        return;
    }
    if (t.curRec == t.count) t.newHasContent = 1;
    // The editor covers the cell in the active pane only; other panes may show the same cell and
    // need repainting.
    if (t.panes > 1) {
        invalidate_cell(t, t.curRec, t.curCol, TRUE);
        UpdateWindow(t.hwnd);
    }
}

void col_to_text(Table& t, const TableColumnDesc& d, int16_t col, const uint8_t* rec, char* out,
                 int size) {
    // With a positive size, out is terminated at once, so a type without a text form, or a time
    // that cannot be converted, gives an empty string.
    if (size <= 0) return;
    out[0] = 0;
    const uint8_t* f = rec + d.FieldOffset;
    char buf[64];
    switch (d.Type) {
    case TCT_TEXT:
    case TCT_LIST:
    case TCT_LISTPLAIN: {
        // Text that fills its field has no terminating zero, so the search for one must stop at
        // FieldSize.
        const size_t n = std::min<size_t>(strnlen(reinterpret_cast<const char*>(f), d.FieldSize),
                                          size_t(size - 1));
        std::memcpy(out, f, n);
        out[n] = 0;
        return;
    }
    case TCT_DATE:
    case TCT_TIME:
    case TCT_DATETIME: {
        int32_t v;
        // memcpy is used because FieldOffset need not be aligned for the type; the number fields
        // are read and written the same way.
        std::memcpy(&v, f, 4);
        const std::time_t when = v;
        std::tm tm{};
        if (!localtime_r(&when, &tm)) return;
        std::string s;
        if (d.Type != TCT_TIME)
            s = kestro::mask::format_date_short(date_format(), tm.tm_mday, tm.tm_mon, tm.tm_year);
        if (d.Type == TCT_DATETIME) s += "  ";
        if (d.Type != TCT_DATE)
            s += kestro::mask::format_time(intl(), tm.tm_sec, tm.tm_min, tm.tm_hour);
        copy_text(out, size, s);
        return;
    }
    case TCT_PROGRAM:
        if (t.config.Callback)
            notify(t, TCB_TOTEXT, MAKELONG(WORD(col), WORD(size)),
                   reinterpret_cast<LPARAM>(const_cast<uint8_t*>(f)),
                   reinterpret_cast<LPARAM>(out));
        // Terminates the text whatever the callback wrote, provided it stayed within size.
        out[size - 1] = 0;
        return;
    case TCT_SHORT: {
        int16_t v;
        std::memcpy(&v, f, 2);
        std::snprintf(buf, sizeof buf, "%d", int(v));
        break;
    }
    case TCT_LONG: {
        int32_t v;
        std::memcpy(&v, f, 4);
        std::snprintf(buf, sizeof buf, "%ld", long(v));
        break;
    }
    case TCT_USHORT: {
        uint16_t v;
        std::memcpy(&v, f, 2);
        std::snprintf(buf, sizeof buf, "%u", unsigned(v));
        break;
    }
    case TCT_ULONG: {
        uint32_t v;
        std::memcpy(&v, f, 4);
        std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(v));
        break;
    }
    default:
        return;
    }
    copy_text(out, size, buf);
}

bool text_to_col(Table& t, int16_t col, uint8_t* rec, const char* text) {
    const TableColumnDesc& d = t.cols[col];
    uint8_t* f = rec + d.FieldOffset;
    long long v = 0;
    switch (d.Type) {
    case TCT_TEXT:
    case TCT_LIST:
    case TCT_LISTPLAIN: {
        const size_t n = std::min<size_t>(std::strlen(text), d.FieldSize);
        std::memcpy(f, text, n);
        // The terminator is written only if there is room: "abcd" fills a 4-byte field completely,
        // while "ab" stores two letters and a zero and leaves the last byte as it was.
        if (n < d.FieldSize) f[n] = 0;
        return true;
    }
    case TCT_PROGRAM:
        if (t.config.Callback)
            notify(t, TCB_FROMTEXT, col, reinterpret_cast<LPARAM>(f),
                   reinterpret_cast<LPARAM>(text));
        // The callback's answer is not looked at, so this conversion always counts as accepted.
        return true;
    case TCT_SHORT:
    case TCT_USHORT: {
        const bool sign = d.Type == TCT_SHORT;
        // The limits follow the sign, and long long holds both ranges. -1 is refused for
        // TCT_USHORT but stored as 0xFFFF for TCT_SHORT.
        if (!parse_number(text, sign ? SHRT_MIN : 0, sign ? SHRT_MAX : USHRT_MAX, v)) return false;
        const uint16_t w = uint16_t(v);
        std::memcpy(f, &w, 2);
        return true;
    }
    case TCT_LONG:
    case TCT_ULONG: {
        const bool sign = d.Type == TCT_LONG;
        if (!parse_number(text, sign ? INT32_MIN : 0, sign ? INT32_MAX : UINT32_MAX, v))
            return false;
        const uint32_t w = uint32_t(v);
        std::memcpy(f, &w, 4);
        return true;
    }
    default:
        // The remaining types have no conversion from text; the field stays unchanged and the call
        // still succeeds.
        return true;
    }
}

LRESULT forward_mask(Table& t, UINT msg, WPARAM col, LPARAM lp) {
    const int16_t c = int16_t(col);
    if (c < 0 || c >= t.columnCount() || t.cols[c].EditMode != 3 || !t.editors[c]) return 4;
    const int16_t content = t.newHasContent;
    // Text changes made by this message must not be taken for typing. newHasContent is put back
    // for every forwarded message, so none of them marks the new record as filled.
    if (msg == TM_MASKLAST) ++t.suppress;
    const LRESULT r = SendMessage(t.editors[c], msg, 200, lp);
    if (msg == TM_MASKLAST) --t.suppress;
    t.newHasContent = content;
    return r;
}

// Keys an editor hands to the table; true when the table took the key.
bool editor_key(HWND h, WPARAM vk, bool list) {
    Table* t = owner_table(h);
    if (!t) return false;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    switch (vk) {
    case VK_ESCAPE:
        // Escape goes through the table's window procedure as a message, unlike the other keys,
        // which call key_down directly.
        SendMessage(t->hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
    case VK_HOME:
    case VK_END: {
        if (list) {
            key_down(*t, vk);
            return true;
        }
        const LRESULT sel = SendMessage(h, EM_GETSEL, 0, 0);
        const int start = LOWORD(sel), end = HIWORD(sel), len = GetWindowTextLength(h);
        // The editor keeps Home and End until its caret is at that end. In a text of 5 characters
        // with the caret at 2, the first End moves it to 5 and the second goes to the table; with
        // Ctrl the table takes the key at once.
        const bool edge = vk == VK_HOME ? (start == 0 && end == 0) : (start == len && end == len);
        if (!ctrl && !edge) return false;
        key_down(*t, vk);
        return true;
    }
    case VK_UP:
    case VK_DOWN:
        // A list needs Up and Down to move through its own items.
        if (list) return false;
        key_down(*t, vk);
        return true;
    case VK_TAB:
    case VK_RETURN:
    case VK_PRIOR:
    case VK_NEXT:
        key_down(*t, vk);
        return true;
    case VK_INSERT:
        return table_insert_key(*t, list);
    default:
        return false;
    }
}

} // namespace ksgrid

using namespace ksgrid;

namespace {

LRESULT editor_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool list) {
    const WNDPROC base = list ? g_listClass : g_editClass;
    switch (msg) {
    case WM_KEYDOWN:
        if (editor_key(h, wp, list)) return 0;
        break;
    case WM_KEYUP:
        if (wp == VK_UP || wp == VK_DOWN)
            if (Table* t = owner_table(h)) key_up(*t, wp);
        break;
    case WM_CHAR:
        // Their WM_KEYDOWN has already been handled by the table; the characters that follow would
        // only make an edit control beep or insert them.
        if (wp == VK_TAB || wp == VK_RETURN || wp == VK_ESCAPE) return 0;
        break;
    case WM_GETDLGCODE:
        if (Table* t = owner_table(h)) return dlg_code(*t);
        break;
    default:
        break;
    }
    return base ? CallWindowProc(base, h, msg, wp, lp) : DefWindowProc(h, msg, wp, lp);
}

} // namespace

// The two exported procedures differ only in the flag, which picks the saved class procedure and
// decides how Home, End, Up, Down and Insert are treated.
EXPORT LRESULT CALLBACK TABLESUBEDITWNDPROC(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return editor_proc(h, msg, wp, lp, false);
}

EXPORT LRESULT CALLBACK TABLESUBLISTBOXWNDPROC(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return editor_proc(h, msg, wp, lp, true);
}
