// The EDIT class: single- and multi-line text, selection, clipboard and undo. Lines of a
// multi-line edit end with "\r\n"; soft breaks ("\r\r\n") appear only through EM_FMTLINES.
#include "ctl.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kestro::ctl {
namespace {

// anchor and caret are byte offsets into text. The selection lies between them and either may be
// the lower one: anchor is the end that stays put and caret the end that moves. The undo fields
// hold a single earlier state. handle is the local memory block of EM_GETHANDLE and EM_SETHANDLE;
// it is 0 until one of them is used, and sync keeps it equal to text.
struct Edit {
    std::string text;
    size_t anchor = 0, caret = 0;
    size_t limit = 30000;
    bool modified = false;
    bool can_undo = false;
    std::string undo_text;
    size_t undo_anchor = 0, undo_caret = 0;
    HLOCAL handle = 0;
    HFONT font = 0;
    char password = '*';
    bool focus = false, tracking = false;
    // Counts lines as layout returns them, so a wrapped line counts once for each of its rows.
    int first_line = 0;
    size_t first_char = 0; // horizontal scroll of a single-line edit, in characters
};
StateMap<Edit> g_edits;

bool multiline(HWND h) {
    return (style(h) & ES_MULTILINE) != 0;
}
size_t sel_lo(const Edit& e) {
    return std::min(e.anchor, e.caret);
}
size_t sel_hi(const Edit& e) {
    return std::max(e.anchor, e.caret);
}

// Measures on a temporary memory DC, so it works outside WM_PAINT. Without a DC each character
// counts as 8 pixels, so 10 characters give 80. Callers pass the text through shown first, so that
// a password is measured by its mask.
int text_width(const Edit& e, std::string_view s) {
    HDC dc = CreateCompatibleDC(0);
    if (!dc) return int(s.size()) * 8;
    HGDIOBJ old = SelectObject(dc, e.font ? HGDIOBJ(e.font) : GetStockObject(SYSTEM_FONT));
    int w = s.empty() ? 0 : LOWORD(GetTextExtent(dc, s.data(), int(s.size())));
    SelectObject(dc, old);
    DeleteDC(dc);
    return w;
}
// The result is above 0 even without a DC or metrics, because callers divide by it.
int line_height(const Edit& e) {
    HDC dc = CreateCompatibleDC(0);
    if (!dc) return 16;
    HGDIOBJ old = SelectObject(dc, e.font ? HGDIOBJ(e.font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight > 0 ? tm.tmHeight : 16;
}

// Lines of a multi-line edit: split at "\r\n" ("\r\r\n", a soft break, counts as one), and
// wrapped at the right edge unless the edit scrolls sideways.
struct Line {
    size_t start, end; // the characters shown
};

// Splits t into rows and measures it with the font of e. t is a separate argument so that fits can
// try a text that is not stored yet. The result has at least one line: an empty text gives {0, 0}.
// After a wrap the next start equals the previous end; after a line break it lies behind the '\n'.
std::vector<Line> layout(HWND h, const Edit& e, const std::string& t) {
    std::vector<Line> v;
    RECT rc;
    GetClientRect(h, &rc);
    // The 4 pixels are a margin of 2 on each side; paint draws at x 2.
    int width = rc.right - rc.left - 4;
    bool wrap = (style(h) & ES_MULTILINE) && !(style(h) & ES_AUTOHSCROLL) && width > 0;
    HDC dc = wrap ? CreateCompatibleDC(0) : 0;
    HGDIOBJ old = dc ? SelectObject(dc, e.font ? HGDIOBJ(e.font) : GetStockObject(SYSTEM_FONT)) : 0;
    auto wide = [&](size_t a, size_t b) {
        return b > a && int(LOWORD(GetTextExtent(dc, t.data() + a, int(b - a)))) > width;
    };
    size_t s = 0;
    for (;;) {
        size_t nl = t.find('\n', s);
        size_t end = nl == std::string::npos ? t.size() : nl;
        // Drops every '\r' before the '\n', so both kinds of break end a line alike: "ab\r\r\ncd"
        // gives {0, 2} and {5, 7}.
        while (end > s && t[end - 1] == '\r')
            --end;
        if (dc && wide(s, end)) {
            // A row takes at least one character, however narrow the window is. Otherwise s would
            // not advance and the loop would not end.
            size_t fit = s + 1;
            while (fit < end && !wide(s, fit + 1))
                ++fit;
            size_t brk = fit;
            // Breaks behind the last blank that fits, or at fit when there is none. With room for
            // 5 characters, "one two" has fit at 5 and brk at 4, giving {0, 4} and {4, 7}; the
            // blank stays on the upper row.
            for (size_t k = fit; k > s + 1; --k)
                if (t[k - 1] == ' ') {
                    brk = k;
                    break;
                }
            v.push_back({s, brk});
            s = brk;
            continue;
        }
        v.push_back({s, end});
        // Text that ends in a break gets a last empty line: "ab\r\n" gives {0, 2} and {4, 4}.
        if (nl == std::string::npos) break;
        s = nl + 1;
    }
    if (dc) {
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    return v;
}

// The starts are ascending and the first is 0, which line_of relies on.
std::vector<size_t> line_starts(HWND h, const Edit& e, const std::string& t) {
    std::vector<size_t> r;
    for (const Line& l : layout(h, e, t))
        r.push_back(l.start);
    return r;
}
// start must be a value from line_starts for the same text. Any other offset gives the end of the
// text.
size_t line_end_at(HWND h, const Edit& e, size_t start) {
    for (const Line& l : layout(h, e, e.text))
        if (l.start == start) return l.end;
    return e.text.size();
}
int line_of(HWND h, const Edit& e, size_t pos) {
    auto v = line_starts(h, e, e.text);
    return int(std::upper_bound(v.begin(), v.end(), pos) - v.begin()) - 1;
}

// The mask has as many characters as the text, so offsets into one fit the other. A password
// character of 0 shows the text itself.
std::string shown(HWND h, const Edit& e, std::string_view s) {
    if ((style(h) & ES_PASSWORD) && !multiline(h) && e.password)
        return std::string(s.size(), e.password);
    return std::string(s);
}

// Call this after each change of e.text. It copies the text to the window text, from which the
// default procedure answers WM_GETTEXT, and to the handle if there is one. DefWindowProc is called
// directly because a WM_SETTEXT sent to the edit would reset selection and undo.
void sync(HWND h, Edit& e) {
    DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e.text.c_str()));
    if (e.handle) {
        UINT need = UINT(e.text.size() + 1);
        // The block grows when needed and is not shrunk. Reallocation may return another handle,
        // and if it fails the old one is kept.
        if (LocalSize(e.handle) < need) {
            HLOCAL n = LocalReAlloc(e.handle, need, 0);
            if (n) e.handle = n;
        }
        if (LPSTR p = LocalLock(e.handle)) {
            // After a failed reallocation the block is too small, and the copy is left out.
            if (LocalSize(e.handle) >= need) std::memcpy(p, e.text.c_str(), need);
            LocalUnlock(e.handle);
        }
    }
}

// Scrolls just far enough to show the caret and notifies the parent only if the position changed.
// A single-line edit first moves back to a caret on its left, then drops characters from the left
// until the text up to the caret fits.
void keep_visible(HWND h, Edit& e) {
    RECT rc;
    GetClientRect(h, &rc);
    if (!multiline(h)) {
        if (e.caret < e.first_char) e.first_char = e.caret;
        size_t before = e.first_char;
        while (e.first_char < e.caret &&
               text_width(e, shown(h, e,
                                   std::string_view(e.text).substr(
                                       e.first_char, e.caret - e.first_char))) > rc.right - 4)
            ++e.first_char;
        if (before != e.first_char) notify(h, EN_HSCROLL);
        return;
    }
    int line = line_of(h, e, e.caret);
    // A window lower than one line still counts as one row.
    int rows = std::max(1, (rc.bottom - rc.top) / line_height(e));
    int before = e.first_line;
    if (line < e.first_line) e.first_line = line;
    if (line >= e.first_line + rows) e.first_line = line - rows + 1;
    if (before != e.first_line) notify(h, EN_VSCROLL);
}

void redraw(HWND h) {
    InvalidateRect(h, nullptr, TRUE);
}

// Offsets beyond the text are clamped to its end, so callers may pass any value.
void set_sel(HWND h, Edit& e, size_t anchor, size_t caret) {
    e.anchor = std::min(anchor, e.text.size());
    e.caret = std::min(caret, e.text.size());
    keep_visible(h, e);
    redraw(h);
}

// Whether text fits where the style does not let it scroll.
bool fits(HWND h, Edit& e, const std::string& t) {
    DWORD st = style(h);
    RECT rc;
    GetClientRect(h, &rc);
    if (rc.right <= rc.left) return true; // not laid out: no width limit
    if (!(st & ES_MULTILINE)) {
        if (st & ES_AUTOHSCROLL) return true;
        return text_width(e, shown(h, e, t)) <= rc.right - rc.left - 4;
    }
    if (st & ES_AUTOVSCROLL) return true;
    int rows = std::max(1, (rc.bottom - rc.top) / line_height(e));
    // Wrapped rows count too, so a long line can fill the window without a line break.
    return int(line_starts(h, e, t).size()) <= rows;
}

// Applies the case styles and, in a single-line edit, cuts at the first break: "ab\ncd" becomes
// "ab". The casts keep characters above 127 from reaching toupper and tolower as negative values.
std::string convert(HWND h, std::string s) {
    DWORD st = style(h);
    for (char& c : s) {
        if (st & ES_UPPERCASE) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (st & ES_LOWERCASE) c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!(st & ES_MULTILINE)) {
        // One line: the text stops at the first line break.
        size_t cut = s.find_first_of("\r\n");
        if (cut != std::string::npos) s.resize(cut);
    }
    return s;
}

// Replaces the selection with s (cut to the limit); notifies unless quiet.
bool replace(HWND h, Edit& e, std::string s, bool undoable = true) {
    s = convert(h, std::move(s));
    size_t lo = sel_lo(e), hi = sel_hi(e);
    // The selected characters are going away, so they count as room: with a limit of 10, 8
    // characters and 3 of them selected, room is 5. The inner min keeps the unsigned subtraction
    // from wrapping when the program has set a text longer than the limit.
    size_t room = e.limit - std::min(e.limit, e.text.size() - (hi - lo));
    bool cut = false;
    if (s.size() > room) {
        s.resize(room);
        cut = true;
    }
    std::string t = e.text.substr(0, lo) + s + e.text.substr(hi);
    // Where the style forbids scrolling, the new text loses characters from its end until the
    // whole fits or nothing of it is left.
    while (!fits(h, e, t) && !s.empty()) {
        s.pop_back();
        t = e.text.substr(0, lo) + s + e.text.substr(hi);
        cut = true;
    }
    // Nothing can be inserted and nothing is selected, so text and undo state stay as they were.
    // With a selection the code goes on, and the selection is still removed.
    if (cut && s.empty() && hi == lo) {
        notify(h, EN_MAXTEXT);
        return false;
    }
    if (undoable) {
        // The undo state is taken before the text changes, with the selection that goes with it.
        e.undo_text = e.text;
        e.undo_anchor = e.anchor;
        e.undo_caret = e.caret;
        e.can_undo = true;
    }
    e.text = t;
    // The selection collapses to a caret behind the inserted text.
    e.anchor = e.caret = lo + s.size();
    e.modified = true;
    // The window text must be current before the notifications, since the parent may read it while
    // handling them.
    sync(h, e);
    keep_visible(h, e);
    notify(h, EN_UPDATE);
    redraw(h);
    notify(h, EN_CHANGE);
    if (cut) notify(h, EN_MAXTEXT);
    return true;
}

bool read_only(HWND h) {
    return (style(h) & ES_READONLY) != 0;
}

// Copies nothing without a selection or from a password edit.
void copy(HWND h, Edit& e) {
    if (sel_lo(e) == sel_hi(e) || (style(h) & ES_PASSWORD)) return;
    std::string s = e.text.substr(sel_lo(e), sel_hi(e) - sel_lo(e));
    HGLOBAL mem = GlobalAlloc(0x0002 /*GMEM_MOVEABLE*/, DWORD(s.size() + 1));
    if (!mem) return;
    if (auto* p = static_cast<char*>(GlobalLock(mem))) {
        std::memcpy(p, s.c_str(), s.size() + 1);
        GlobalUnlock(mem);
    }
    if (OpenClipboard(h)) {
        EmptyClipboard();
        // From here the clipboard owns mem. It is freed below only when the clipboard could not be
        // opened.
        SetClipboardData(CF_TEXT, mem);
        CloseClipboard();
    } else {
        GlobalFree(mem);
    }
}

void paste(HWND h, Edit& e) {
    if (read_only(h) || !OpenClipboard(h)) return;
    std::string s;
    if (HANDLE mem = GetClipboardData(CF_TEXT)) {
        if (auto* p = static_cast<const char*>(GlobalLock(mem))) {
            s.assign(p, strnlen(p, GlobalSize(mem)));
            GlobalUnlock(mem);
        }
    }
    // The text is already copied into s, so the clipboard can be closed before replace notifies
    // the parent, which may want to open it.
    CloseClipboard();
    if (!s.empty()) replace(h, e, s);
}

void undo(HWND h, Edit& e) {
    if (!e.can_undo) return;
    // Swapping instead of copying keeps the undone state, so a second undo brings it back.
    std::swap(e.text, e.undo_text);
    std::swap(e.anchor, e.undo_anchor);
    std::swap(e.caret, e.undo_caret);
    e.modified = true;
    sync(h, e);
    notify(h, EN_UPDATE);
    redraw(h);
    notify(h, EN_CHANGE);
}

// Skips blanks to the left and then the word before them: in "one two", 7 goes to 4 and 4 goes to
// 0. isspace needs the cast because a negative char is outside its range.
size_t word_left(const std::string& t, size_t p) {
    while (p > 0 && std::isspace(static_cast<unsigned char>(t[p - 1])))
        --p;
    while (p > 0 && !std::isspace(static_cast<unsigned char>(t[p - 1])))
        --p;
    return p;
}
// Skips the rest of the word and then the blanks, so in "one two" 0 goes to 4, the start of the
// next word.
size_t word_right(const std::string& t, size_t p) {
    while (p < t.size() && !std::isspace(static_cast<unsigned char>(t[p])))
        ++p;
    while (p < t.size() && std::isspace(static_cast<unsigned char>(t[p])))
        ++p;
    return p;
}

// The character position nearest to a point of the client area.
size_t char_at(HWND h, Edit& e, int x, int y) {
    size_t start = 0, end = e.text.size();
    if (multiline(h)) {
        auto v = line_starts(h, e, e.text);
        // A point above or below the text is clamped to the first or last line, as happens when
        // the mouse is dragged out of the window.
        int line = std::clamp(e.first_line + y / line_height(e), 0, int(v.size()) - 1);
        start = v[size_t(line)];
        end = line_end_at(h, e, start);
    } else {
        start = e.first_char;
    }
    x -= 2;
    for (size_t p = start; p < end; ++p) {
        int w0 = text_width(e, shown(h, e, std::string_view(e.text).substr(start, p - start)));
        int w1 = text_width(e, shown(h, e, std::string_view(e.text).substr(start, p + 1 - start)));
        // A point left of the middle of a character belongs before it. With characters 8 pixels
        // wide, x 3 gives position 0 and x 5 gives position 1.
        if (x < (w0 + w1) / 2) return p;
    }
    return end;
}

// The movement keys compute a new caret position p and share the set_sel call at the end. The
// editing keys and unknown keys return from inside the switch.
void key_down(HWND h, Edit& e, WPARAM vk) {
    bool shift = GetKeyState(VK_SHIFT) & 0x8000, ctrl = GetKeyState(VK_CONTROL) & 0x8000;
    size_t p = e.caret;
    const std::string& t = e.text;
    switch (vk) {
    case VK_LEFT:
        // Without Shift, a selection collapses to its left end and the caret does not step
        // further. Otherwise a "\r\n" is crossed in one step, so that the caret does not stop
        // inside it: behind "ab\r\n" it goes from 4 to 2.
        if (!shift && sel_lo(e) != sel_hi(e))
            p = sel_lo(e);
        else if (ctrl)
            p = word_left(t, p);
        else if (p > 0)
            p -= (p >= 2 && t[p - 1] == '\n' && t[p - 2] == '\r') ? 2 : 1;
        break;
    case VK_RIGHT:
        if (!shift && sel_lo(e) != sel_hi(e))
            p = sel_hi(e);
        else if (ctrl)
            p = word_right(t, p);
        else if (p < t.size())
            p += (t[p] == '\r' && p + 1 < t.size() && t[p + 1] == '\n') ? 2 : 1;
        break;
    case VK_HOME:
        p = (ctrl || !multiline(h)) ? 0 : line_starts(h, e, t)[size_t(line_of(h, e, p))];
        break;
    case VK_END:
        p = (ctrl || !multiline(h))
                ? t.size()
                : line_end_at(h, e, line_starts(h, e, t)[size_t(line_of(h, e, p))]);
        break;
    case VK_UP:
    case VK_DOWN: {
        if (!multiline(h)) {
            p = vk == VK_UP ? (p > 0 ? p - 1 : 0) : std::min(p + 1, t.size());
            break;
        }
        auto v = line_starts(h, e, t);
        int line = line_of(h, e, p);
        int to = line + (vk == VK_UP ? -1 : 1);
        // On the first or last line there is nowhere to go, and the selection is left alone too.
        if (to < 0 || to >= int(v.size())) return;
        // The column is counted in characters, not pixels. Moving from column 9 to a line of 4
        // characters stops at the end of that line.
        size_t col = p - v[size_t(line)];
        p = std::min(v[size_t(to)] + col, line_end_at(h, e, v[size_t(to)]));
        break;
    }
    case VK_DELETE:
        if (read_only(h)) return;
        if (shift) {
            copy(h, e);
            replace(h, e, "");
        } else {
            // Without a selection, the next character is selected first and then removed by
            // replace. A "\r\n" counts as one, so no half of it stays behind.
            if (sel_lo(e) == sel_hi(e) && e.caret < t.size()) {
                size_t n = (t[e.caret] == '\r' && e.caret + 1 < t.size() && t[e.caret + 1] == '\n')
                               ? 2
                               : 1;
                e.anchor = e.caret + n;
            }
            if (sel_lo(e) != sel_hi(e)) replace(h, e, "");
        }
        return;
    case VK_INSERT:
        if (ctrl) copy(h, e);
        if (shift) paste(h, e);
        return;
    default:
        return;
    }
    // Shift keeps the anchor and so extends the selection; without it both ends move to p.
    set_sel(h, e, shift ? e.anchor : p, p);
}

void character(HWND h, Edit& e, char c) {
    switch (c) {
    case 3: // Ctrl+C
        copy(h, e);
        return;
    case 22: // Ctrl+V
        paste(h, e);
        return;
    case 24: // Ctrl+X
        if (read_only(h)) return;
        copy(h, e);
        // copy refuses a password edit, so deleting here would lose the text without a copy on the
        // clipboard.
        if (!(style(h) & ES_PASSWORD)) replace(h, e, "");
        return;
    case 26: // Ctrl+Z
        if (!read_only(h)) undo(h, e);
        return;
    default:
        break;
    }
    if (read_only(h)) {
        MessageBeep(0);
        return;
    }
    if (c == '\b') {
        // Backspace selects the character before the caret, or a whole "\r\n", and lets replace
        // remove it.
        if (sel_lo(e) == sel_hi(e) && e.caret > 0)
            e.anchor =
                e.caret -
                ((e.caret >= 2 && e.text[e.caret - 1] == '\n' && e.text[e.caret - 2] == '\r') ? 2
                                                                                              : 1);
        if (sel_lo(e) != sel_hi(e)) replace(h, e, "");
        return;
    }
    if (c == '\r' || c == '\n') {
        // Either character stores the full "\r\n" that layout and the caret steps expect.
        if (multiline(h)) replace(h, e, "\r\n");
        return;
    }
    if (c == '\t' && !multiline(h)) return;
    // The remaining control characters are dropped. The cast matters because a character above 127
    // can be negative as char and would be dropped too.
    if (static_cast<unsigned char>(c) < ' ' && c != '\t') return;
    if (!replace(h, e, std::string(1, c))) MessageBeep(0);
}

void paint(HWND h, Edit& e) {
    PAINTSTRUCT ps{};
    HDC dc = begin_paint(h, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH bg = ctl_color(h, dc, CTLCOLOR_EDIT);
    FillRect(dc, &rc, bg);
    if (style(h) & WS_BORDER) {
        if (look::is_3d(h))
            look::draw_sunken(dc, rc);
        else
            FrameRect(dc, &rc, HBRUSH(GetStockObject(BLACK_BRUSH)));
    }
    HGDIOBJ old = e.font ? SelectObject(dc, e.font) : 0;
    int lh = line_height(e);
    std::vector<size_t> starts =
        multiline(h) ? line_starts(h, e, e.text) : std::vector<size_t>{e.first_char};
    size_t lo = sel_lo(e), hi = sel_hi(e);
    // The selection is hidden without the focus unless ES_NOHIDESEL is set.
    bool show_sel = e.focus || (style(h) & ES_NOHIDESEL);
    for (size_t i = size_t(multiline(h) ? e.first_line : 0); i < starts.size(); ++i) {
        int y = 2 + int(i - size_t(multiline(h) ? e.first_line : 0)) * lh;
        if (y > rc.bottom) break;
        size_t s = starts[i], end = multiline(h) ? line_end_at(h, e, s) : e.text.size();
        std::string line = shown(h, e, std::string_view(e.text).substr(s, end - s));
        SetBkMode(dc, TRANSPARENT);
        TextOut(dc, 2, y, line.c_str(), int(line.size()));
        if (show_sel && lo < hi && hi > s && lo < end) {
            // Cuts the selection to this line and makes it relative to the line start: for a line
            // from 10 to 20 and a selection from 5 to 13, a is 0 and b is 3.
            size_t a = std::max(lo, s) - s, b = std::min(hi, end) - s;
            RECT sr{int16_t(2 + text_width(e, line.substr(0, a))), int16_t(y),
                    int16_t(2 + text_width(e, line.substr(0, b))), int16_t(y + lh)};
            InvertRect(dc, &sr);
        }
    }
    // This needs the DC, so it comes before end_paint.
    caret::repainted(h, dc);
    if (old) SelectObject(dc, old);
    end_paint(h, &ps);
}

void place_caret(HWND h, Edit& e) {
    if (!e.focus) return;
    auto v = line_starts(h, e, e.text);
    int line = multiline(h) ? line_of(h, e, e.caret) : 0;
    size_t s = multiline(h) ? v[size_t(line)] : e.first_char;
    int x =
        2 + text_width(
                e, shown(h, e, std::string_view(e.text).substr(s, e.caret - std::min(s, e.caret))));
    POINT before;
    GetCaretPos(&before);
    int y = 2 + (line - (multiline(h) ? e.first_line : 0)) * line_height(e);
    SetCaretPos(x, y);
    if (before.x != x || before.y != y) redraw(h);
}

// The first switch handles creation and destruction, where the state itself comes and goes. The
// second one works on existing state.
LRESULT CALLBACK edit_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Edit* ep = g_edits.get(h);
    if (!ep && msg != WM_NCCREATE) return DefWindowProc(h, msg, wp, lp);
    LRESULT r = 0;
    switch (msg) {
    case WM_NCCREATE: {
        Edit& e = g_edits.make(h);
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
        if (cs->lpszName) e.text = convert(h, cs->lpszName);
        if (!DefWindowProc(h, msg, wp, lp)) return FALSE;
        // DefWindowProc has stored the title as passed. sync replaces it with the converted text.
        sync(h, e);
        return TRUE;
    }
    case WM_NCDESTROY:
        // The block goes with the window, including one handed over by EM_SETHANDLE.
        if (ep->handle) LocalFree(ep->handle);
        g_edits.drop(h);
        return DefWindowProc(h, msg, wp, lp);
    default:
        break;
    }
    // ep is not null here: WM_NCCREATE is the one message let through without state, and it has
    // returned above.
    Edit& e = *ep;
    switch (msg) {
    case WM_GETDLGCODE: {
        r = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        auto* m = reinterpret_cast<MSG*>(lp);
        // Claims Enter both as a key and as a character, so that the dialog does not take it for
        // its default button.
        if (m && multiline(h) && (style(h) & ES_WANTRETURN) &&
            ((m->message == WM_KEYDOWN && m->wParam == VK_RETURN) ||
             (m->message == WM_CHAR && m->wParam == '\r')))
            r |= DLGC_WANTALLKEYS;
        return r;
    }
    case WM_SETTEXT: {
        e.text = convert(h, lp ? reinterpret_cast<LPCSTR>(lp) : "");
        // The limit is for typing: text set by the program is kept whole.
        e.anchor = e.caret = 0;
        e.first_char = 0;
        e.first_line = 0;
        e.modified = false;
        e.can_undo = false;
        sync(h, e);
        notify(h, EN_UPDATE);
        redraw(h);
        notify(h, EN_CHANGE);
        return TRUE;
    }
    case EM_GETSEL:
        return MAKELPARAM(WORD(sel_lo(e)), WORD(sel_hi(e)));
    case EM_SETSEL: {
        // The low word is the start and the high word the end. A start of 0xFFFF removes the
        // selection at the caret, an end of 0xFFFF means the end of the text, so (0, 0xFFFF)
        // selects everything.
        WORD a = LOWORD(lp), c = HIWORD(lp);
        if (a == 0xFFFF) {
            set_sel(h, e, e.caret, e.caret);
            return TRUE;
        }
        size_t end = c == 0xFFFF ? e.text.size() : c;
        set_sel(h, e, a, end);
        place_caret(h, e);
        return TRUE;
    }
    case EM_REPLACESEL:
        // Read-only is tested where user input is handled, not in replace, so a program can still
        // change a read-only edit this way.
        replace(h, e, lp ? reinterpret_cast<LPCSTR>(lp) : "");
        place_caret(h, e);
        return 0;
    case EM_GETMODIFY:
        return e.modified;
    case EM_SETMODIFY:
        e.modified = wp != 0;
        return 0;
    case EM_CANUNDO:
        return e.can_undo;
    case EM_UNDO:
    case WM_UNDO:
        if (!e.can_undo) return FALSE;
        undo(h, e);
        return TRUE;
    case EM_EMPTYUNDOBUFFER:
        e.can_undo = false;
        return 0;
    case EM_LIMITTEXT:
        // 0 asks for the largest limit, 65535.
        e.limit = wp ? size_t(wp) : 65535;
        return 0;
    case EM_GETLINECOUNT:
        return multiline(h) ? LRESULT(line_starts(h, e, e.text).size()) : 1;
    case EM_LINEINDEX: {
        auto v = line_starts(h, e, e.text);
        // 0xFFFF stands for the line of the caret.
        int line = wp == 0xFFFF ? line_of(h, e, e.caret) : int(wp);
        if (!multiline(h)) return line == 0 ? 0 : -1;
        if (line < 0 || line >= int(v.size())) return -1;
        return LRESULT(v[size_t(line)]);
    }
    case EM_LINEFROMCHAR:
        if (!multiline(h)) return 0;
        return line_of(h, e, wp == 0xFFFF ? sel_lo(e) : std::min<size_t>(wp, e.text.size()));
    case EM_LINELENGTH: {
        if (!multiline(h)) return LRESULT(e.text.size());
        auto v = line_starts(h, e, e.text);
        if (wp == 0xFFFF) {
            // Characters of the selected lines that are not selected.
            size_t a = v[size_t(line_of(h, e, sel_lo(e)))];
            size_t b = line_end_at(h, e, v[size_t(line_of(h, e, sel_hi(e)))]);
            // In a line "abcdef" with 2 to 4 selected, this is 2 before plus 2 behind, so 4.
            return LRESULT((sel_lo(e) - a) + (b - std::min(b, sel_hi(e))));
        }
        size_t s = v[size_t(line_of(h, e, std::min<size_t>(wp, e.text.size())))];
        return LRESULT(line_end_at(h, e, s) - s);
    }
    case EM_GETLINE: {
        auto* buf = reinterpret_cast<char*>(lp);
        if (!buf) return 0;
        // The caller puts the buffer size in its first two bytes, low byte first, so it must be
        // read before the text overwrites it. Bytes 80 and 0 mean 80. No terminator is written;
        // the result is the number of characters copied.
        WORD max = WORD(uint8_t(buf[0]) | (uint8_t(buf[1]) << 8));
        auto v = line_starts(h, e, e.text);
        size_t line = multiline(h) ? wp : 0;
        if (line >= v.size()) return 0;
        size_t s = v[line], n = std::min<size_t>(line_end_at(h, e, s) - s, max);
        std::memcpy(buf, e.text.data() + s, n);
        return LRESULT(n);
    }
    case EM_FMTLINES: {
        // TRUE marks each wrap with a soft break ("\r\r\n"); FALSE takes them out again.
        std::string t;
        // Old soft breaks go first in either case, so sending TRUE twice does not double them.
        for (size_t i = 0; i < e.text.size(); ++i) {
            if (e.text.compare(i, 3, "\r\r\n") == 0) {
                i += 2;
                continue;
            }
            t += e.text[i];
        }
        if (wp && multiline(h)) {
            e.text = t;
            std::vector<Line> lines = layout(h, e, t);
            std::string marked;
            size_t at = 0;
            // Two neighbouring lines are separated by a wrap when the second starts where the
            // first ends, or when no '\n' lies between them. The mark goes in front of the second:
            // "one two" wrapped at 4 becomes "one \r\r\ntwo".
            for (size_t i = 0; i + 1 < lines.size(); ++i)
                if (lines[i + 1].start == lines[i].end ||
                    (lines[i + 1].start > lines[i].end &&
                     t.find('\n', lines[i].end) >= lines[i + 1].start)) {
                    size_t cut = lines[i + 1].start;
                    marked += t.substr(at, cut - at) + "\r\r\n";
                    at = cut;
                }
            t = marked + t.substr(at);
        }
        e.text = t;
        e.anchor = std::min(e.anchor, t.size());
        e.caret = std::min(e.caret, t.size());
        sync(h, e);
        return wp;
    }
    case EM_GETHANDLE:
        if (!multiline(h)) return 0;
        // The block is made on the first request. sync fills it here and updates it after later
        // changes.
        if (!e.handle) {
            e.handle = LocalAlloc(0x0002 /*LMEM_MOVEABLE*/, UINT(e.text.size() + 1));
            sync(h, e);
        }
        return e.handle;
    case EM_SETHANDLE: {
        if (!multiline(h) || !wp) return 0;
        HLOCAL mem = HLOCAL(wp);
        std::string t;
        if (LPSTR p = LocalLock(mem)) {
            t.assign(p, strnlen(p, LocalSize(mem)));
            LocalUnlock(mem);
        }
        // The edit takes over mem and frees its previous block, unless the program passes back the
        // same one.
        if (e.handle && e.handle != mem) LocalFree(e.handle);
        e.handle = mem;
        e.text = t;
        e.anchor = e.caret = 0;
        e.modified = false;
        e.can_undo = false;
        // The block already holds this text, so only the window text needs setting.
        DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e.text.c_str()));
        redraw(h);
        return 0;
    }
    case EM_SETREADONLY: {
        DWORD st = style(h);
        SetWindowLong(h, GWL_STYLE, LPARAM(wp ? (st | ES_READONLY) : (st & ~DWORD(ES_READONLY))));
        return TRUE;
    }
    case EM_SETPASSWORDCHAR:
        e.password = char(wp);
        redraw(h);
        return 0;
    case EM_GETPASSWORDCHAR:
        return static_cast<unsigned char>(e.password);
    case EM_GETFIRSTVISIBLELINE:
        return multiline(h) ? e.first_line : LRESULT(e.first_char);
    case EM_LINESCROLL:
        if (!multiline(h)) return FALSE;
        // The low word is signed, so 0xFFFF scrolls back one line. The result stays between the
        // first and the last line.
        e.first_line = std::clamp(e.first_line + int16_t(LOWORD(lp)), 0,
                                  int(line_starts(h, e, e.text).size()) - 1);
        redraw(h);
        return TRUE;
    case WM_VSCROLL:
    case WM_HSCROLL:
        notify(h, msg == WM_VSCROLL ? EN_VSCROLL : EN_HSCROLL);
        if (msg == WM_VSCROLL && multiline(h)) {
            int n = int(line_starts(h, e, e.text).size());
            if (wp == SB_LINEUP) e.first_line = std::max(0, e.first_line - 1);
            if (wp == SB_LINEDOWN) e.first_line = std::min(n - 1, e.first_line + 1);
            if (wp == SB_TOP) e.first_line = 0;
            if (wp == SB_BOTTOM) e.first_line = n - 1;
            redraw(h);
        }
        return 0;
    case WM_CUT:
        if (!read_only(h)) {
            copy(h, e);
            replace(h, e, "");
        }
        return 0;
    case WM_COPY:
        copy(h, e);
        return 0;
    case WM_PASTE:
        paste(h, e);
        return 0;
    case WM_CLEAR:
        if (!read_only(h) && sel_lo(e) != sel_hi(e)) replace(h, e, "");
        return 0;
    case WM_CHAR:
        character(h, e, char(wp));
        place_caret(h, e);
        return 0;
    case WM_KEYDOWN:
        key_down(h, e, wp);
        place_caret(h, e);
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(h);
        // The focus change notifies the parent, which may destroy the edit; e must not be used
        // after that.
        if (!g_edits.get(h)) return 0;
        // Coordinates are signed words. During a drag to the left of the window, 0xFFFB means -5.
        size_t p = char_at(h, e, int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
        set_sel(h, e, (wp & MK_SHIFT) ? e.anchor : p, p);
        // With the capture, the moves and the button release still arrive here when the mouse
        // leaves the window.
        SetCapture(h);
        e.tracking = true;
        place_caret(h, e);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (e.tracking) {
            size_t p = char_at(h, e, int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
            if (p != e.caret) set_sel(h, e, e.anchor, p);
            place_caret(h, e);
        }
        return 0;
    case WM_LBUTTONUP:
        if (e.tracking) {
            e.tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_LBUTTONDBLCLK: {
        size_t p = char_at(h, e, int16_t(LOWORD(lp)), int16_t(HIWORD(lp)));
        size_t a = p, b = p;
        // A word is whatever lies between blanks. Line breaks count as blanks, so the selection
        // stays on one line.
        auto word = [&](size_t i) { return !std::isspace(static_cast<unsigned char>(e.text[i])); };
        while (a > 0 && word(a - 1))
            --a;
        while (b < e.text.size() && word(b))
            ++b;
        set_sel(h, e, a, b);
        place_caret(h, e);
        return 0;
    }
    case WM_CANCELMODE:
        if (e.tracking) {
            e.tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_SETFOCUS:
        // focus is set first because place_caret does nothing without it, and the caret must exist
        // before it is placed and shown.
        e.focus = true;
        CreateCaret(h, 0, 1, line_height(e));
        place_caret(h, e);
        ShowCaret(h);
        redraw(h);
        notify(h, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        e.focus = false;
        DestroyCaret();
        redraw(h);
        notify(h, EN_KILLFOCUS);
        return 0;
    case WM_SETFONT:
        e.font = HFONT(wp);
        if (lp) redraw(h);
        return 0;
    case WM_GETFONT:
        return e.font;
    case WM_ERASEBKGND:
        // paint fills the whole client area itself, so erasing it beforehand is not needed.
        return 1;
    case WM_PAINT:
        paint(h, e);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

} // namespace

void register_edit() {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = edit_proc;
    wc.cbWndExtra = EDIT_WINDOW_EXTRA;
    wc.hCursor = 0;
    wc.lpszClassName = "EDIT";
    win::register_system_class(wc);
}

} // namespace kestro::ctl
