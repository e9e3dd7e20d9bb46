// The page editing tools in the window: pen, eraser, lines, rectangles and ellipses, the
// selection with copy and cut, pasting, undo and redo, and the text tool. Every edit goes onto
// a one-bit bitmap of the page and onto the display bitmap beside it, in the colours the
// screen shows, and the page's bits are brought up to date when the edit ends.
#include "tools.h"

#include "commdlg.h"
#include "controls.h"
#include "edited.h"
#include "editmap.h"
#include "gdi.h"
#include "history.h"
#include "kernel.h"
#include "kscore.h"
#include "paste.h"
#include "rotate.h"
#include "shape.h"
#include "stroke.h"
#include "textfont.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kestro::viewer {

namespace {

// Child ids of the scroll bar and the owner-drawn sample that make_pen_width_control puts into the
// status bar.
constexpr int kPenBar = 7, kPenSample = 8;
// Timer that runs while the view holds the mouse: begin_capture starts it, end_capture stops it,
// and on_timer scrolls on its ticks.
constexpr UINT kTimer = 1;

// What backspace needs to take a character back: the box to blank and the insertion point to
// return to. y is the baseline, so it lies below box.t.
struct TypedChar {
    int x = 0, y = 0; // where the character started, on the page
    PageRect box;     // the page pixels it covered
};

// The state shared by the tools, in two kinds. attach() fills the drawing surface and
// release_edit_surface() clears it, while pen width, fill pattern and text attributes outlive
// both. An edit has to be recorded in both histories, because undo and redo step the two together.
struct Edit {
    // The drawing surface while a tool works on the page.
    HDC page = 0, display = 0;
    // An upright copy of the page's bits that the tools draw on. sync() carries the changes back
    // to the page.
    HBITMAP page_bm = 0;
    // The objects the two contexts came with. They go back in before the contexts are deleted, and
    // a filled display_old is also attach()'s sign that the whole setup worked.
    HGDIOBJ page_old = 0, display_old = 0;
    std::unique_ptr<EditHistory> page_history, display_history;
    // dw and dh are the display's size, pw and ph the page's size as it lies on the display, so
    // those two are swapped for a quarter turn.
    PageMapping map;
    // The page is in reverse video: ink is white and paper is black, for drawing, erasing and
    // cutting alike.
    bool reversed = false;

    // Tool settings, kept while the program runs.
    int pen_width = 1;
    bool filled = false;
    int pattern = 0;
    TextAttrs attrs;

    std::unique_ptr<StrokeTool> stroke;
    // The last point of the stroke in display coordinates, kept so that stroke_to can repaint just
    // the newest segment.
    int last_x = 0, last_y = 0;

    // The band in display coordinates: (x0, y0) where it started, (x1, y1) the moving corner.
    bool banding = false, band_shown = false, selection = false;
    // Both corners are pixels inside the band; band_rect() turns them into an ordered rectangle
    // with exclusive right and bottom edges.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // A pasted bitmap or the magnifier frame being placed.
    bool paste = false, frame = false, dragging = false;
    // Distance from the band's top left corner to the pointer when it was picked up, so the band
    // does not jump under the pointer.
    int drag_dx = 0, drag_dy = 0;
    // Kept beside the band because the band may be cut off at the display's edge, while the drop
    // needs the full size.
    int paste_w = 0, paste_h = 0; // the clipboard bitmap's size
    // The pointer to restore after a paste; zero when no paste has changed it.
    HCURSOR cursor_before = 0;

    // The text tool.
    bool typing = false;
    HFONT font = 0;
    HGDIOBJ font_old = 0;
    int widest = 1, height = 1, ascent = 1, descent = 0;
    // py is the baseline. The values survive end_text(), so typing can resume at the same point;
    // px of -1 means that no point was ever set.
    int px = -1, py = -1, line_x = 0; // insertion point and line start, on the page
    // The characters backspace can still remove, newest last. Undo, redo and the end of typing
    // empty the list.
    std::vector<TypedChar> typed;
    bool caret = false;

    HWND pen_bar = 0, pen_sample = 0;
    bool pen_shown = false;
    HWND palette = 0;
    // Buttons 0 to 9 choose a pattern; button 10 shows the chosen one.
    std::array<HWND, 11> pattern_buttons{};
    std::array<HBITMAP, 10> pattern_bitmaps{};
    HWND magnifier = 0;
};

Edit g;

// Windows of an earlier run of the program in this desktop are gone.
void forget_dead_windows() {
    if (g.magnifier && !IsWindow(g.magnifier)) g.magnifier = 0;
    if (g.palette && !IsWindow(g.palette)) g.palette = 0;
    // The sample goes with the bar, since both are children of the status bar. With pen_shown
    // false as well, show_pen_width builds and shows them afresh.
    if (g.pen_bar && !IsWindow(g.pen_bar)) g.pen_bar = g.pen_sample = 0, g.pen_shown = false;
}

// Reads the low 16 bits as a signed number. A captured mouse can report a point left of or above
// the view, so 65526 has to become -10.
int16_t sx16(int v) {
    return int16_t(v);
}

// The wanted orientation of the current page, 0 when there is none. An odd value is a quarter
// turn, which swaps width and height. Pages count from 1, hence the index s.page - 1.
int orientation() {
    const State& s = state();
    return s.open && s.page >= 1 ? s.doc.wanted[s.page - 1] & PV_ORIENTATION : 0;
}

bool is_shape(Tool t) {
    return t == Tool::Line || t == Tool::Rectangle || t == Tool::Ellipse;
}

bool is_drawing(Tool t) {
    return t == Tool::Pen || t == Tool::Erase || is_shape(t);
}

// Tells the user about a failed history entry; the other results pass in silence.
void report(EditHistory::Added a) {
    if (a == EditHistory::Added::Failed) message(IDS_NO_MEMORY);
}

// The page and display bitmaps in memory contexts the tools draw on.
bool attach() {
    State& s = state();
    // A surface that exists is used as it is, so the tools can call this before any edit. After a
    // change of page or display bitmap it has to be released first, or edits would go to the old
    // one.
    if (g.page) return true;
    if (!s.open || s.low_memory || s.have_grey || !s.page_bits.width || !s.display_bitmap)
        return false;
    const Mono& p = s.page_bits;
    // CreateBitmap copies the bits, so drawing leaves s.page_bits untouched until sync().
    g.page_bm = CreateBitmap(int(p.width), int(p.height), 1, 1, p.bits.data());
    // From here each step depends on the handle before it, so the one test of display_old below
    // catches a failure anywhere in the chain.
    g.page = g.page_bm ? CreateCompatibleDC(0) : HDC(0);
    g.page_old = g.page ? SelectObject(g.page, g.page_bm) : HGDIOBJ(0);
    g.display = g.page_old ? CreateCompatibleDC(0) : HDC(0);
    // The display bitmap still belongs to the state: the context borrows it, and releasing the
    // surface does not delete it.
    g.display_old = g.display ? SelectObject(g.display, s.display_bitmap) : HGDIOBJ(0);
    if (!g.display_old) {
        release_edit_surface();
        message(IDS_NO_MEMORY);
        return false;
    }
    // The page bits lie upright; the display shows them in the wanted orientation.
    const int o = orientation();
    g.map.dw = int(s.display.width);
    g.map.dh = int(s.display.height);
    // A page of 1728 x 2200 pixels with orientation 1 gives pw = 2200 and ph = 1728, the sides as
    // the user sees them.
    g.map.pw = int(o % 2 ? p.height : p.width);
    g.map.ph = int(o % 2 ? p.width : p.height);
    // Negative because the mapping goes from the turned display back to the upright page.
    g.map.d = -o;
    g.reversed = (s.flags & PV_REVERSED) != 0;
    // The history works on the upright bitmap, so it takes the page's own width and height, not pw
    // and ph.
    g.page_history = std::make_unique<EditHistory>(g.page, int(p.width), int(p.height));
    g.display_history =
        std::make_unique<EditHistory>(g.display, int(s.display.width), int(s.display.height));
    return true;
}

// The pointers are borrowed from g and hold until release_edit_surface(), so the result is built
// anew for each call and not stored.
StrokeTargets targets() {
    return {g.page, g.page_history.get(), g.display, g.display_history.get()};
}

// The page's and the display's bits take what was drawn.
void sync() {
    State& s = state();
    if (!g.page) return;
    // The whole bitmap is read back whatever the size of the edit, so this belongs at the end of
    // an edit and not on every mouse move.
    GetBitmapBits(g.page_bm, LONG(s.page_bits.bits.size()), s.page_bits.bits.data());
    if (s.display_bitmap && !s.display.bits.empty())
        GetBitmapBits(s.display_bitmap, LONG(s.display.bits.size()), s.display.bits.data());
}

// Closes an edit: the bits are brought up to date, then the page's wanted flags, the current flags
// and the document are marked. It needs a current page, because s.page - 1 is used as an index.
void mark_edited() {
    State& s = state();
    sync();
    s.doc.wanted[s.page - 1] |= PV_EDITED;
    s.flags |= PV_EDITED;
    s.modified = true;
}

void repaint() {
    InvalidateRect(state().view, nullptr, FALSE);
}

// Display pixels of [l, r) x [t, b) again from the page bits: black where any page pixel under
// them is black.
void refresh_display(int l, int t, int r, int b) {
    State& s = state();
    // The rectangle may reach past the display and is cut here. The page is read from s.page_bits
    // and not from the drawing context, so callers run sync() first.
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, g.map.dw);
    b = std::min(b, g.map.dh);
    if (r <= l || b <= t || !g.display) return;
    Mono part(unsigned(r - l), unsigned(b - t));
    const Mono& p = s.page_bits;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) {
            PageRect pr = map_rect(g.map, x, y, x + 1, y + 1);
            // Where the display is larger than the page, a display pixel can map to an empty
            // rectangle. It is widened to one page pixel, so l = r = 40 is read as 40 to 41.
            pr.r = std::min(std::max(pr.r, pr.l + 1), int(p.width));
            pr.b = std::min(std::max(pr.b, pr.t + 1), int(p.height));
            // The scan stops at the first black page pixel, which keeps thin black lines visible
            // when the page is shown reduced.
            bool white = true;
            for (int py = std::max(pr.t, 0); white && py < pr.b; ++py)
                for (int px = std::max(pr.l, 0); white && px < pr.r; ++px)
                    white = p.white(unsigned(px), unsigned(py));
            part.set(unsigned(x - l), unsigned(y - t), white);
        }
    HBITMAP bm = CreateBitmap(r - l, b - t, 1, 1, part.bits.data());
    HDC mem = CreateCompatibleDC(g.display);
    HGDIOBJ old = SelectObject(mem, bm);
    // This changes the display bitmap but not s.display.bits; they catch up at the next sync(),
    // usually through mark_edited().
    BitBlt(g.display, l, t, r - l, b - t, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bm);
}

// The display rectangle that covers a page rectangle (upright pages only).
PageRect display_rect_of(const PageRect& r) {
    // Left and top round down, right and bottom round up, so partly covered display pixels are
    // included. With dw = 800 and pw = 1600, page columns 3 to 6 give 3 * 800 / 1600 = 1 and (4800
    // + 1599) / 1600 = 3.
    const PageMapping& m = g.map;
    return {int(long(r.l) * m.dw / m.pw), int(long(r.t) * m.dh / m.ph),
            int((long(r.r) * m.dw + m.pw - 1) / m.pw), int((long(r.b) * m.dh + m.ph - 1) / m.ph)};
}

// A region edit on both bitmaps: the page's rectangle and the display's.
void add_regions(const PageRect& page, const PageRect& display) {
    // The callers draw first and record afterwards, with rectangles whose right and bottom edges
    // are exclusive.
    report(g.page_history->add_region(page.l, page.t, page.r, page.b));
    g.display_history->add_region(display.l, display.t, display.r, display.b);
}

// The band as an ordered rectangle of edges (the moving corner's pixel included).
PageRect band_rect() {
    // A drag from x = 10 back to x = 4 gives l = 4 and r = 11, seven columns with both end pixels
    // included.
    return {std::min(g.x0, g.x1), std::min(g.y0, g.y1), std::max(g.x0, g.x1) + 1,
            std::max(g.y0, g.y1) + 1};
}

// Runs from the paint hook on top of the freshly painted page. The band is therefore moved or
// removed by repainting the view, not by drawing it a second time.
void draw_band(HDC dc) {
    if (!g.band_shown) return;
    const State& s = state();
    HPEN pen = CreatePen(PS_DOT, 0, RGB(255, 255, 255));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // XOR with white inverts what lies below, so the dots show on ink and on paper.
    const int rop = SetROP2(dc, R2_XORPEN);
    const int bk = SetBkMode(dc, TRANSPARENT);
    // The band is kept in display coordinates; taking off the scroll position gives client
    // coordinates.
    const int ox = s.scroll_x, oy = s.scroll_y;
    const PageRect r = band_rect();
    // A paste and the magnifier's frame are drawn as a rectangle whichever tool is selected.
    const bool box = g.paste || g.frame || s.tool == Tool::Select || s.tool == Tool::Rectangle;
    if (!box && s.tool == Tool::Line) {
        MoveTo(dc, g.x0 - ox, g.y0 - oy);
        LineTo(dc, g.x1 - ox, g.y1 - oy);
    } else if (!box && s.tool == Tool::Ellipse) {
        // Start and end of the arc are the same point, the top centre, which makes Arc draw the
        // full ellipse.
        const int cx = (r.l + r.r) / 2 - ox;
        Arc(dc, r.l - ox, r.t - oy, r.r - ox, r.b - oy, cx, r.t - oy, cx, r.t - oy);
    } else {
        Rectangle(dc, r.l - ox, r.t - oy, r.r - ox, r.b - oy);
    }
    SetBkMode(dc, bk);
    SetROP2(dc, rop);
    // The old pen must be back in the context before the dotted one can be deleted.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
}

// The display point under a client point, and the visible part of the display.
void visible(int& l, int& t, int& r, int& b) {
    const State& s = state();
    RECT rc{};
    GetClientRect(s.view, &rc);
    l = s.scroll_x;
    t = s.scroll_y;
    // The display may be smaller than the window, so the visible part ends at whichever edge comes
    // first.
    r = std::min(s.scroll_x + int(rc.right), g.map.dw);
    b = std::min(s.scroll_y + int(rc.bottom), g.map.dh);
}

void clamp_to_view(int& x, int& y) {
    int l, t, r, b;
    visible(l, t, r, b);
    // r and b are exclusive, so r - 1 is the last visible pixel. The inner max keeps the upper
    // bound from falling below the lower one when nothing is visible, which std::clamp requires.
    x = std::clamp(x, l, std::max(l, r - 1));
    y = std::clamp(y, t, std::max(t, b - 1));
}

// May run without a begin_capture() before it, as finish() does: stopping a timer that is not
// running does nothing, and the capture is released only if the view has it.
void end_capture() {
    const State& s = state();
    KillTimer(s.view, kTimer);
    if (GetCapture() == s.view) ReleaseCapture();
}

void begin_capture() {
    const State& s = state();
    SetCapture(s.view);
    // Ten ticks a second set the pace of scrolling while the pointer is held outside the view.
    SetTimer(s.view, kTimer, 100, nullptr);
}

// Pattern n as an 8 x 8 one-bit bitmap, inverted on a page in reverse video.
HBITMAP fill_pattern(bool inverted) {
    // The caller owns the bitmap that is returned and deletes it when the shape is drawn.
    const State& s = state();
    char name[16];
    std::snprintf(name, sizeof name, "FILLPAT%d", g.pattern);
    HBITMAP src = LoadBitmap(s.instance, name);
    HBITMAP out = CreateBitmap(8, 8, 1, 1, nullptr);
    if (!src || !out) {
        if (src) DeleteObject(src);
        return out;
    }
    HDC a = CreateCompatibleDC(0), b = CreateCompatibleDC(0);
    HGDIOBJ oa = SelectObject(a, src), ob = SelectObject(b, out);
    // On a copy from a colour to a one-bit bitmap, pixels in the source context's background
    // colour become white and the rest black, so the background has to be white here.
    SetBkColor(a, RGB(255, 255, 255));
    BitBlt(b, 0, 0, 8, 8, a, 0, 0, inverted ? NOTSRCCOPY : SRCCOPY);
    SelectObject(a, oa);
    SelectObject(b, ob);
    DeleteDC(a);
    DeleteDC(b);
    DeleteObject(src);
    return out;
}

// ---- Text ----

void caret_to_point() {
    const State& s = state();
    if (!g.caret) return;
    // From page to display to client: px = 400 with dw = 800, pw = 1600 and a scroll of 50 gives
    // 200 - 50 = 150. Plain scaling is enough because text is typed on upright pages only.
    const int x = int(long(g.px) * g.map.dw / g.map.pw) - s.scroll_x;
    // The insertion point lies on the baseline, so the caret's top is one ascent higher.
    const int y = int(long(g.py - g.ascent) * g.map.dh / g.map.ph) - s.scroll_y;
    SetCaretPos(x, y);
}

// The view scrolls so that the insertion point's line is in sight.
void keep_in_view() {
    State& s = state();
    RECT rc{};
    GetClientRect(s.view, &rc);
    const int x = int(long(g.px) * g.map.dw / g.map.pw);
    const int top = int(long(g.py - g.ascent) * g.map.dh / g.map.ph);
    const int bottom = int(long(g.py + g.descent) * g.map.dh / g.map.ph);
    int sx = s.scroll_x, sy = s.scroll_y;
    if (top < sy) sy = top;
    // This test comes after the one for the top, so in a view lower than the line the bottom of
    // the line wins.
    if (bottom > sy + rc.bottom) sy = bottom - rc.bottom;
    if (x < sx) sx = x;
    // Leaves room for one character of the greatest width to the right of the insertion point, so
    // the next one typed is in sight.
    if (x + g.widest * g.map.dw / g.map.pw > sx + rc.right)
        sx = x + g.widest * g.map.dw / g.map.pw - rc.right;
    // Scrolling goes through the view's own scroll messages instead of setting scroll_x and
    // scroll_y here.
    if (sy != s.scroll_y) SendMessage(s.view, WM_VSCROLL, SB_THUMBPOSITION, std::max(0, sy));
    if (sx != s.scroll_x) SendMessage(s.view, WM_HSCROLL, SB_THUMBPOSITION, std::max(0, sx));
}

// Drops caret, font and the list for backspace, and does nothing harmful when no text was being
// typed. The insertion point stays, so begin_text() can go on from it.
void end_text() {
    if (g.caret) {
        HideCaret(state().view);
        DestroyCaret();
        g.caret = false;
    }
    if (g.font) {
        // A font cannot be deleted while it is selected, so the old one goes back first. This is
        // why release_edit_surface() calls here before it deletes the page's context.
        if (g.page) SelectObject(g.page, g.font_old);
        DeleteObject(g.font);
        g.font = 0;
    }
    g.typed.clear();
    g.typing = false;
}

// Builds the font from the face and size in the state and the styles in g.attrs, and needs the
// page's context. On failure g.font is 0 and the context has its original font again.
bool make_text_font() {
    State& s = state();
    if (g.font) {
        SelectObject(g.page, g.font_old);
        DeleteObject(g.font);
        g.font = 0;
    }
    // The copies record what the font was made from; tool_char() compares them with the state to
    // notice a new choice on the edit bar.
    g.attrs.face = s.face;
    g.attrs.points = s.point_size;
    g.font = make_page_font(g.page, g.attrs, (s.info_rec.page_flags & 1) != 0);
    if (!g.font) return false;
    g.font_old = SelectObject(g.page, g.font);
    TEXTMETRIC tm{};
    GetTextMetrics(g.page, &tm);
    // Width and height are kept at 1 or more, as line steps and the starting point are computed
    // from them.
    g.widest = std::max<int>(1, tm.tmMaxCharWidth);
    g.height = std::max<int>(1, tm.tmHeight);
    g.ascent = tm.tmAscent;
    g.descent = tm.tmDescent;
    return true;
}

// The text tool takes the page: font, insertion point and caret.
bool begin_text() {
    State& s = state();
    if (g.typing) return true;
    // Turned pages are refused: the caret and display_rect_of() scale coordinates without turning
    // them.
    if (orientation() != 0 || !attach() || !make_text_font()) return false;
    g.typing = true;
    // No point set yet, or one outside this page. Typing then starts one widest character in from
    // the left, with the baseline two line heights down.
    if (g.px < 0 || g.px >= g.map.pw || g.py >= g.map.ph) {
        g.px = g.widest;
        g.py = 2 * g.height;
    }
    g.line_x = g.px;
    const int caret_h = std::max(1, int(long(g.height) * g.map.dh / g.map.ph));
    CreateCaret(s.view, 0, 0, caret_h);
    g.caret = true;
    caret_to_point();
    // A new caret is hidden until it is shown, so it is put in place first.
    ShowCaret(s.view);
    return true;
}

// The insertion point at a display point.
void place_text(int x, int y) {
    if (x >= g.map.dw || y >= g.map.dh || x < 0 || y < 0) return;
    g.px = int(long(x) * g.map.pw / g.map.dw);
    // The click sets the baseline, so the characters stand above the clicked point. Its column
    // also becomes the line start that Return goes back to.
    g.py = int(long(y) * g.map.ph / g.map.dh);
    g.line_x = g.px;
    caret_to_point();
}

// May move the insertion point below the page. It does not check, so type_char() tests py before
// drawing.
void text_enter() {
    g.px = g.line_x;
    g.py += g.height;
    caret_to_point();
}

// Draws one character at the insertion point; false when it does not fit on the line.
bool draw_char(char c, bool must) {
    SIZE z{};
    GetTextExtentPoint(g.page, &c, 1, &z);
    // With must set, a character too wide for even a fresh line is drawn anyway and its box cut at
    // the page's edge.
    if (g.px + z.cx > g.map.pw && !must) return false;
    SetTextColor(g.page, g.reversed ? RGB(255, 255, 255) : RGB(0, 0, 0));
    SetBkMode(g.page, TRANSPARENT);
    SetTextAlign(g.page, TA_BASELINE);
    TextOut(g.page, g.px, g.py, &c, 1);
    // Italic letters lean out past their own width, so the box gets half the widest character
    // more. Otherwise backspace and the display refresh would miss the slanted tip.
    const int overhang = g.attrs.italic ? g.widest / 2 : 0;
    TypedChar t{g.px, g.py, {g.px, g.py - g.ascent, g.px + int(z.cx) + overhang, g.py + g.descent}};
    t.box.l = std::max(t.box.l, 0);
    t.box.t = std::max(t.box.t, 0);
    t.box.r = std::min(t.box.r, g.map.pw);
    t.box.b = std::min(t.box.b, g.map.ph);
    g.typed.push_back(t);
    // The insertion point advances by the character's width without the overhang, so the boxes of
    // italic letters overlap.
    g.px += int(z.cx);
    // The order matters: refresh_display() reads the page's bits, which have the new character
    // only after sync().
    sync();
    const PageRect d = display_rect_of(t.box);
    refresh_display(d.l, d.t, d.r, d.b);
    add_regions(t.box, d);
    return true;
}

// Wraps at most once: a character that does not fit goes to the next line and is drawn there
// whatever its width.
void type_char(char c) {
    if (g.py >= g.map.ph) return; // below the page: nothing is typed
    if (!draw_char(c, false)) {
        text_enter();
        if (g.py >= g.map.ph) return;
        draw_char(c, true);
    }
}

void backspace() {
    if (g.typed.empty()) return;
    const TypedChar t = g.typed.back();
    g.typed.pop_back();
    // The whole box is filled with paper, so anything else that lay under the character goes too.
    PatBlt(g.page, t.box.l, t.box.t, t.box.r - t.box.l, t.box.b - t.box.t,
           g.reversed ? BLACKNESS : WHITENESS);
    // Restores both coordinates, which also takes the insertion point back to the line above when
    // the character was the last one before a wrap.
    g.px = t.x;
    g.py = t.y;
    sync();
    const PageRect d = display_rect_of(t.box);
    refresh_display(d.l, d.t, d.r, d.b);
    // The removal is recorded as an edit of its own, not as an undo of the typed character.
    add_regions(t.box, d);
}

// The edit bar's list shows text, added at the end when it is missing.
void show_in_list(HWND list, const std::string& text) {
    if (!list || text.empty()) return;
    // Searches from the top for the exact text; a negative answer means that it is missing.
    LRESULT i = SendMessage(list, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.c_str()));
    if (i < 0) i = SendMessage(list, CB_ADDSTRING, 0, LPARAM(text.c_str()));
    if (i >= 0) SendMessage(list, CB_SETCURSEL, WPARAM(i), 0);
}

// The font dialog, starting from the text attributes; false when it is cancelled.
bool choose_text_font() {
    State& s = state();
    HDC dc = GetDC(s.view);
    const int lpy = GetDeviceCaps(dc, LOGPIXELSY);
    TextAttrs a = g.attrs;
    // The dialog starts from the face on the edit bar, which may be newer than the one last used
    // for a font.
    a.face = s.face;
    LOGFONT lf = text_logfont(a, s.point_size, lpy);
    CHOOSEFONT cf{};
    cf.lStructSize = kChooseFont16Size;
    cf.hwndOwner = s.main;
    cf.hDC = dc;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT;
    cf.nFontType = SCREEN_FONTTYPE | PRINTER_FONTTYPE;
    const bool ok = ChooseFont(&cf) != FALSE;
    ReleaseDC(s.view, dc);
    if (!ok) return false;
    g.attrs.bold = lf.lfWeight > FW_NORMAL;
    g.attrs.italic = lf.lfItalic != 0;
    g.attrs.underline = lf.lfUnderline != 0;
    g.attrs.strikeout = lf.lfStrikeOut != 0;
    // The name field holds 32 characters, so the length is limited to 31 and does not depend on a
    // closing zero.
    const std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, 31));
    if (!face.empty()) s.face = face;
    // lfHeight is negative when it gives the character height, hence abs. At 96 dots per inch -16
    // becomes 16 * 72 / 96 = 12 points. A result of 0 leaves the size as it was.
    const int points = std::abs(MulDiv(lf.lfHeight, 72, lpy));
    if (points > 0) s.point_size = points;
    show_in_list(s.face_list, s.face);
    char size[8];
    // Padded to two places, so 8 is looked up as a blank and 8. The search is for the exact text,
    // so the form has to match the list's entries.
    std::snprintf(size, sizeof size, "%2d", s.point_size);
    show_in_list(s.size_list, size);
    return true;
}

// ---- Tools ----

void hide_band() {
    // Repainting is what removes the band, as draw_band() then finds band_shown false. The
    // selection ends with it.
    if (g.band_shown) repaint();
    g.band_shown = g.banding = g.selection = false;
}

void end_paste() {
    if (!g.paste && !g.frame) return;
    end_capture();
    g.paste = g.dragging = false;
    hide_band();
    State& s = state();
    // Only start_paste() fills cursor_before, so for the magnifier's frame the pointer is left
    // alone.
    if (g.cursor_before) s.cursor = g.cursor_before;
    g.cursor_before = 0;
}

// Ends what the tool is doing: a stroke goes to the page, a band or paste is dropped, the
// text tool's caret goes.
void finish() {
    // The stroke is ended while the surface still exists. release_edit_surface() on its own would
    // drop the stroke without recording it.
    if (g.stroke) {
        report(g.stroke->end(targets()));
        g.stroke.reset();
        mark_edited();
    }
    end_capture();
    end_paste();
    hide_band();
    end_text();
}

char cursor_letter(Tool t) {
    switch (t) {
    case Tool::Pen:
        // One pointer for every two widths: 1 and 2 give Q, 3 and 4 give R, up to 9 and 10, which
        // give U.
        return char('A' + 15 + (g.pen_width + 1) / 2);
    case Tool::Erase:
        return 'K';
    case Tool::Select:
        return 'D';
    case Tool::Line:
        return 'F';
    case Tool::Rectangle:
        return 'G';
    case Tool::Ellipse:
        return 'H';
    case Tool::Text:
        return 'I';
    default:
        return 'A';
    }
}

void show_pen_width(bool on) {
    State& s = state();
    forget_dead_windows();
    // The controls are made the first time a drawing tool needs them.
    if (!g.pen_bar && on) make_pen_width_control();
    if (!g.pen_bar || on == g.pen_shown) return;
    g.pen_shown = on;
    ShowWindow(g.pen_bar, on ? SW_SHOW : SW_HIDE);
    ShowWindow(g.pen_sample, on ? SW_SHOW : SW_HIDE);
    RECT r{};
    GetClientRect(s.status, &r);
    // The status bar is laid out again because layout_pen_width() takes space from it only while
    // the controls are shown.
    layout_status_bar(r.right);
}

void select_tool(Tool t, bool filled) {
    State& s = state();
    // finish() has to come first, so that an open stroke reaches the page. The release then
    // discards the histories, so undo does not reach back past a choice of tool.
    finish();
    release_edit_surface();
    // Pen, eraser and select again: only the pointer stays on.
    if ((t == Tool::Pen || t == Tool::Erase || t == Tool::Select) && s.tool == t) t = Tool::Pointer;
    if (t == Tool::Text && orientation() != 0) t = Tool::Pointer;
    s.tool = t;
    g.filled = filled;
    s.hooks = edit_hooks();
    s.cursor = tool_cursor(cursor_letter(t));
    show_pen_width(is_drawing(t));
    // If this fails the text tool stays selected, and the next click or character tries again.
    if (t == Tool::Text) begin_text();
    update_command_state();
}

void copy_or_cut(bool cut) {
    State& s = state();
    if (!g.selection || !attach()) return;
    const PageRect d = band_rect();
    // The selection is made in display pixels but copied from the page, so the clipboard gets the
    // page's full resolution.
    const PageRect p = map_rect(g.map, d.l, d.t, d.r, d.b);
    const int w = p.r - p.l, h = p.b - p.t;
    if (!is_shape(s.tool) && w > 0 && h > 0) {
        // The page's context holds a one-bit bitmap, so the compatible one has one bit per pixel
        // too.
        HBITMAP bm = CreateCompatibleBitmap(g.page, w, h);
        HDC mem = bm ? CreateCompatibleDC(g.page) : HDC(0);
        if (mem) {
            HGDIOBJ old = SelectObject(mem, bm);
            BitBlt(mem, 0, 0, w, h, g.page, p.l, p.t, SRCCOPY);
            // The bitmap must be out of the context before the clipboard can take it.
            SelectObject(mem, old);
            DeleteDC(mem);
        }
        if (bm && OpenClipboard(s.view)) {
            EmptyClipboard();
            // From here the clipboard owns the bitmap, so it is deleted only on the path where the
            // clipboard did not open.
            SetClipboardData(CF_BITMAP, HANDLE(bm));
            CloseClipboard();
        } else if (bm) {
            DeleteObject(bm);
            message(IDS_NO_MEMORY);
        }
    }
    hide_band();
    if (cut) {
        // Cutting leaves paper behind, which is black on a page in reverse video. The page and the
        // display are each filled in their own coordinates.
        const DWORD paper = g.reversed ? BLACKNESS : WHITENESS;
        PatBlt(g.page, p.l, p.t, w, h, paper);
        PatBlt(g.display, d.l, d.t, d.r - d.l, d.b - d.t, paper);
        add_regions(p, d);
        mark_edited();
        repaint();
    }
    update_command_state();
}

// Takes only the size; the bitmap stays the clipboard's. drop_paste() fetches it again, because
// the clipboard is closed between the two.
bool clipboard_size(int& w, int& h) {
    const State& s = state();
    if (!OpenClipboard(s.view)) return false;
    HBITMAP bm = HBITMAP(GetClipboardData(CF_BITMAP));
    BITMAP info{};
    const bool ok = bm && GetObject(bm, sizeof info, &info) == int(sizeof info);
    CloseClipboard();
    w = info.bmWidth;
    h = info.bmHeight;
    return ok && w > 0 && h > 0;
}

// The band of a bw x bh page region in display pixels, at the top left of the view.
void place_band(int bw, int bh) {
    State& s = state();
    // At a quarter turn the region's height runs across the display. At half scale a region of 400
    // x 200 then gives a band 100 wide and 200 high.
    const bool swap = g.map.d % 2 != 0;
    const int w = std::max(1, int(long(swap ? bh : bw) * g.map.dw / g.map.pw));
    const int h = std::max(1, int(long(swap ? bw : bh) * g.map.dh / g.map.ph));
    g.x0 = std::min(s.scroll_x, std::max(0, g.map.dw - 1));
    g.y0 = std::min(s.scroll_y, std::max(0, g.map.dh - 1));
    // The corner is the last pixel inside, so x0 = 0 and w = 100 give x1 = 99. A band too large
    // for the display is cut at its edge.
    g.x1 = std::min(g.x0 + w, g.map.dw) - 1;
    g.y1 = std::min(g.y0 + h, g.map.dh) - 1;
    g.band_shown = true;
    repaint();
}

void start_paste() {
    State& s = state();
    // The magnifier uses the same band for its frame, so it has to be closed before the paste can
    // take the band over.
    close_tool_windows();
    finish();
    int w = 0, h = 0;
    if (!attach() || !IsClipboardFormatAvailable(CF_BITMAP) || !clipboard_size(w, h)) {
        message(IDS_NO_MEMORY);
        return;
    }
    g.paste = true;
    g.paste_w = w;
    g.paste_h = h;
    place_band(w, h);
    g.cursor_before = s.cursor;
    s.cursor = tool_cursor('M');
    SetCursor(s.cursor);
}

void drop_paste() {
    State& s = state();
    end_capture();
    g.dragging = false;
    const PageRect d = band_rect();
    // Gives the upright page corner for the band's place on the turned display. It takes the full
    // bitmap size, as the band itself may have been cut off.
    const PagePoint c = map_corner(g.map, d.l, d.t, g.paste_w, g.paste_h);
    // Stays empty when the clipboard cannot be opened, which leads to the message below.
    PageRect p{};
    if (OpenClipboard(s.view)) {
        HBITMAP bm = HBITMAP(GetClipboardData(CF_BITMAP));
        p = paste_bitmap(g.page, int(s.page_bits.width), int(s.page_bits.height), bm, c.x, c.y);
        CloseClipboard();
    }
    if (p.r > p.l && p.b > p.t) {
        // Page bits first, then the display made from them, then the history entry and the edited
        // marks.
        sync();
        refresh_display(d.l, d.t, d.r, d.b);
        add_regions(p, d);
        mark_edited();
    } else {
        message(IDS_NO_MEMORY);
    }
    // Runs after a failure as well, so one drop ends the paste either way.
    end_paste();
    repaint();
    update_command_state();
}

// ---- Magnifier ----

void paint_magnifier(HWND hwnd) {
    State& s = state();
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc{};
    GetClientRect(hwnd, &rc);
    // Paper colour for the whole window first; it stays wherever the frame's region does not
    // reach, and everywhere when there is no frame.
    FillRect(dc, &rc, HBRUSH(GetStockObject(g.reversed ? BLACK_BRUSH : WHITE_BRUSH)));
    if (g.frame && s.page_bits.width) {
        const PageRect d = band_rect();
        PageRect p = map_rect(g.map, d.l, d.t, d.r, d.b);
        // The frame's region is cut to the page before single pixels are read from it.
        p.l = std::max(p.l, 0);
        p.t = std::max(p.t, 0);
        p.r = std::min(p.r, int(s.page_bits.width));
        p.b = std::min(p.b, int(s.page_bits.height));
        if (p.r > p.l && p.b > p.t) {
            Mono part(unsigned(p.r - p.l), unsigned(p.b - p.t));
            for (int y = p.t; y < p.b; ++y)
                for (int x = p.l; x < p.r; ++x)
                    part.set(unsigned(x - p.l), unsigned(y - p.t),
                             s.page_bits.white(unsigned(x), unsigned(y)));
            // The part is read upright and then turned to match the page view. It is drawn one
            // page pixel to one screen pixel, so it looks enlarged beside a reduced view.
            const int o = orientation();
            Mono shown = o == 1   ? turn(part, TurnQuarterLeft)
                         : o == 2 ? turn(part, TurnHalf)
                         : o == 3 ? turn(part, TurnQuarterRight)
                                  : std::move(part);
            HBITMAP bm = CreateBitmap(int(shown.width), int(shown.height), 1, 1, shown.bits.data());
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bm);
            // A one-bit source takes the target's text colour for its 0 bits and the background
            // colour for its 1 bits.
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkColor(dc, RGB(255, 255, 255));
            BitBlt(dc, 0, 0, int(shown.width), int(shown.height), mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
            DeleteObject(bm);
        }
    }
    EndPaint(hwnd, &ps);
}

// The frame on the page view as large as the magnifier's client area on the page.
void frame_from_magnifier() {
    if (!g.magnifier || !attach()) return;
    RECT rc{};
    GetClientRect(g.magnifier, &rc);
    const int o = orientation();
    // The client shows page pixels as the page lies in its wanted orientation.
    const int bw = o % 2 ? rc.bottom : rc.right, bh = o % 2 ? rc.right : rc.bottom;
    g.frame = true;
    // place_band() expects the size on the upright page, hence the swap above: at a quarter turn a
    // client area of 400 x 200 is a region 200 wide and 400 high.
    place_band(bw, bh);
}

LRESULT CALLBACK magnifier_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    switch (msg) {
    case WM_PAINT:
        paint_magnifier(hwnd);
        return 0;
    case WM_SIZE:
        // A size message sent while the window is still being created finds g.magnifier at 0 and
        // is skipped; open_magnifier() sets the first frame itself.
        if (g.magnifier) {
            g.frame = false;
            frame_from_magnifier();
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_CLOSE: {
        RECT r{};
        GetWindowRect(hwnd, &r);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%d,%d", int(r.left), int(r.top));
        write_key("MagnifyOrigin", buf);
        std::snprintf(buf, sizeof buf, "%d", int(r.right - r.left + 1));
        write_key("MagnifyWidth", buf);
        std::snprintf(buf, sizeof buf, "%d", int(r.bottom - r.top + 1));
        write_key("MagnifyHeight", buf);
        // Cleared before the window is destroyed, so nothing that runs during the destruction
        // takes it for an open magnifier.
        g.magnifier = 0;
        DestroyWindow(hwnd);
        g.frame = false;
        end_capture();
        hide_band();
        s.cursor = tool_cursor(cursor_letter(s.tool));
        update_command_state();
        return 0;
    }
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

void open_magnifier() {
    State& s = state();
    forget_dead_windows();
    // The same command closes the window when it is already open.
    if (g.magnifier) {
        SendMessage(g.magnifier, WM_CLOSE, 0, 0);
        return;
    }
    finish();
    if (!attach()) return;
    {
        // Registered again for each start of the program; a class already there stays.
        WNDCLASS wc{};
        wc.style = CS_BYTEALIGNWINDOW;
        wc.lpfnWndProc = magnifier_proc;
        wc.hInstance = s.instance;
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = "Magnified Viewer";
        RegisterClass(&wc);
    }
    int x = 175, y = 125;
    parse_pair(read_key("MagnifyOrigin", "175,125"), x, y);
    // atoi gives 0 for text that is not a number, and the CreateWindow call replaces sizes of 0 or
    // less with 400 and 200.
    const int w = std::atoi(read_key("MagnifyWidth", "400").c_str());
    const int h = std::atoi(read_key("MagnifyHeight", "200").c_str());
    g.magnifier = CreateWindow("Magnified Viewer", "Magnified Viewer",
                               WS_POPUPWINDOW | WS_VISIBLE | WS_DLGFRAME | WS_THICKFRAME, x, y,
                               w > 0 ? w : 400, h > 0 ? h : 200, s.main, 0, s.instance, nullptr);
    if (!g.magnifier) return;
    frame_from_magnifier();
    s.cursor = tool_cursor('V');
    update_command_state();
}

// ---- Fill patterns ----

void open_palette() {
    State& s = state();
    forget_dead_windows();
    if (g.palette) {
        PostMessage(g.palette, WM_CLOSE, 0, 0);
        return;
    }
    {
        WNDCLASS wc{};
        wc.style = CS_BYTEALIGNWINDOW;
        // The exported procedure at the end of the file, which passes its messages on to
        // fill_pattern_proc().
        wc.lpfnWndProc = FILLPATPROC;
        wc.hInstance = s.instance;
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = "Fill Pattern";
        RegisterClass(&wc);
    }
    // The bitmaps are held as long as the palette is open, for drawing the buttons, and deleted
    // when it closes.
    for (int i = 0; i < 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "FILLPAT%d", i);
        g.pattern_bitmaps[size_t(i)] = LoadBitmap(s.instance, name);
    }
    BITMAP bm{};
    if (g.pattern_bitmaps[0]) GetObject(g.pattern_bitmaps[0], sizeof bm, &bm);
    // The buttons take the size of the first pattern's bitmap, or 24 x 16 if it cannot be had.
    const int w = bm.bmWidth ? bm.bmWidth : 24, h = bm.bmHeight ? bm.bmHeight : 16;
    int x = 0, y = 0;
    parse_pair(read_key("FillPatOrigin", "0,0"), x, y);
    g.palette = CreateWindow("Fill Pattern", "", WS_POPUPWINDOW | WS_VISIBLE | WS_DLGFRAME, x, y,
                             7 * w + 8, 2 * h + 32, s.main, 0, s.instance, nullptr);
    if (!g.palette) return;
    for (int i = 0; i <= 10; ++i) {
        // Two rows of five to the right of a wide margin. With w = 24 and h = 16, button 0 stands
        // at (47, 2), button 1 at x = 72 and button 5 at (47, 20). Button 10 goes into the margin
        // at (12, 12).
        int bx = 2 * w - 1 + (i % 5) * (w + 1), by = i < 5 ? 2 : h + 4;
        if (i == 10) {
            bx = w / 2;
            by = h / 2 + 4;
        }
        // The child id is the pattern's number, so a click arrives as WM_COMMAND with the number
        // itself in wp.
        g.pattern_buttons[size_t(i)] =
            CreateWindow("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, bx, by, w, h,
                         g.palette, HMENU(i), s.instance, nullptr);
        if (!g.pattern_buttons[size_t(i)]) break;
    }
    update_command_state();
}

void draw_pattern_button(const DRAWITEMSTRUCT& di) {
    // Button 10 has no pattern of its own and shows the chosen one.
    const int n = di.CtlID == 10 ? g.pattern : int(di.CtlID);
    if (n < 0 || n > 9) return;
    RECT r = di.rcItem;
    // Pattern 5 is the one on_up() passes on as copy_fill, so it gets a plain picture instead of
    // its bitmap.
    if (n == 5) {
        // The copying pattern: white in a black frame.
        HGDIOBJ ob = SelectObject(di.hDC, GetStockObject(WHITE_BRUSH));
        HGDIOBJ op = SelectObject(di.hDC, GetStockObject(BLACK_PEN));
        Rectangle(di.hDC, r.left, r.top, r.right, r.bottom);
        SelectObject(di.hDC, op);
        SelectObject(di.hDC, ob);
        return;
    }
    HBITMAP bm = g.pattern_bitmaps[size_t(n)];
    if (!bm) return;
    HDC mem = CreateCompatibleDC(di.hDC);
    HGDIOBJ old = SelectObject(mem, bm);
    BitBlt(di.hDC, 0, 0, r.right - r.left, r.bottom - r.top, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

} // namespace

LRESULT fill_pattern_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        // Lets the ten patterns through and ignores a click on button 10.
        if (wp <= 9) {
            g.pattern = int(wp);
            if (g.pattern_buttons[10]) InvalidateRect(g.pattern_buttons[10], nullptr, FALSE);
        }
        return 0;
    case WM_CHAR:
        // The Tab character steps to the next pattern, from 9 back to 0, by posting the command
        // that a click on its button would send.
        if (wp == 9) PostMessage(hwnd, WM_COMMAND, WPARAM((g.pattern + 1) % 10), 0);
        return 0;
    case WM_DRAWITEM:
        draw_pattern_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
        return TRUE;
    case WM_CLOSE: {
        RECT r{};
        GetWindowRect(hwnd, &r);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%d,%d", int(r.left), int(r.top));
        write_key("FillPatOrigin", buf);
        // Destroying the window takes its buttons along; after that the handles and bitmaps can be
        // dropped and the menu state brought up to date.
        DestroyWindow(hwnd);
        g.palette = 0;
        g.pattern_buttons.fill(0);
        for (HBITMAP& b : g.pattern_bitmaps) {
            if (b) DeleteObject(b);
            b = 0;
        }
        update_command_state();
        return 0;
    }
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

namespace {

// ---- Hooks ----

void on_finish() {
    // An open stroke needs the surface to reach the page, so the release comes second. The next
    // edit attaches again.
    finish();
    release_edit_surface();
}

void on_down(int cx, int cy, WPARAM) {
    State& s = state();
    // From client to display coordinates. The same conversion opens on_move().
    const int x = sx16(cx) + s.scroll_x, y = sx16(cy) + s.scroll_y;
    // While a paste or the frame is being placed no tool acts: a press inside the band picks it
    // up, a press elsewhere is ignored.
    if (g.paste || g.frame) {
        const PageRect r = band_rect();
        if (x >= r.l && x < r.r && y >= r.t && y < r.b) {
            g.dragging = true;
            g.drag_dx = x - r.l;
            g.drag_dy = y - r.t;
            begin_capture();
        }
        return;
    }
    if (!s.open || !attach() || x < 0 || y < 0 || x >= g.map.dw || y >= g.map.dh) return;
    switch (s.tool) {
    case Tool::Pen:
    case Tool::Erase: {
        // Ink is black on the page as it shows; on a page in reverse video it is white.
        const bool white = (s.tool == Tool::Erase) != g.reversed;
        g.stroke = std::make_unique<StrokeTool>(g.map, g.pen_width, white);
        if (!g.stroke->start(targets(), x, y)) {
            g.stroke.reset();
            return;
        }
        g.last_x = x;
        g.last_y = y;
        begin_capture();
        break;
    }
    case Tool::Select:
    case Tool::Line:
    case Tool::Rectangle:
    case Tool::Ellipse:
        // Drops an earlier selection before the new band starts.
        hide_band();
        g.x0 = g.x1 = x;
        g.y0 = g.y1 = y;
        g.banding = g.band_shown = true;
        begin_capture();
        repaint();
        update_command_state();
        break;
    case Tool::Text:
        // begin_text() does nothing when typing is already under way, so a click then just moves
        // the insertion point.
        if (begin_text()) place_text(x, y);
        break;
    default:
        break;
    }
}

void stroke_to(int x, int y) {
    State& s = state();
    // The stroke stays within the visible part; beyond it the timer scrolls the view.
    clamp_to_view(x, y);
    g.stroke->move(targets(), x, y);
    // Room for the pen's thickness around the segment: a width of 3 repaints 5 pixels beyond the
    // points on every side.
    const int m = g.pen_width + 2;
    RECT r{
        sx16(std::min(x, g.last_x) - m - s.scroll_x), sx16(std::min(y, g.last_y) - m - s.scroll_y),
        sx16(std::max(x, g.last_x) + m - s.scroll_x), sx16(std::max(y, g.last_y) + m - s.scroll_y)};
    InvalidateRect(s.view, &r, FALSE);
    g.last_x = x;
    g.last_y = y;
}

void move_band_to(int x, int y) {
    int l, t, r, b;
    visible(l, t, r, b);
    // Distances between the corner pixels, so one less than the band's size in pixels.
    const int w = std::abs(g.x1 - g.x0), h = std::abs(g.y1 - g.y0);
    int nx = x - g.drag_dx, ny = y - g.drag_dy;
    // At least 5 pixels of it stay in sight.
    nx = std::clamp(nx, l - w + 5, std::max(l - w + 5, r - 5));
    ny = std::clamp(ny, t - h + 5, std::max(t - h + 5, b - 5));
    nx = std::clamp(nx, 0, std::max(0, g.map.dw - 1));
    ny = std::clamp(ny, 0, std::max(0, g.map.dh - 1));
    g.x0 = nx;
    g.y0 = ny;
    // Cut at the display's edge first, then moved back to full size. With dw = 800, w = 99 and nx
    // = 750, x1 becomes 799 and x0 becomes 700.
    g.x1 = std::min(nx + w, g.map.dw - 1);
    g.y1 = std::min(ny + h, g.map.dh - 1);
    // The band keeps its size while it fits.
    if (g.x1 - g.x0 < w) g.x0 = std::max(0, g.x1 - w);
    if (g.y1 - g.y0 < h) g.y0 = std::max(0, g.y1 - h);
    repaint();
    // The magnifier shows what lies under the frame, so it is redrawn as the frame moves.
    if (g.frame && g.magnifier) InvalidateRect(g.magnifier, nullptr, FALSE);
}

void on_move(int cx, int cy, WPARAM) {
    State& s = state();
    int x = sx16(cx) + s.scroll_x, y = sx16(cy) + s.scroll_y;
    if (g.stroke) {
        stroke_to(x, y);
    } else if (g.banding) {
        clamp_to_view(x, y);
        g.x1 = x;
        g.y1 = y;
        repaint();
    } else if (g.dragging) {
        move_band_to(x, y);
    }
}

void on_up(int cx, int cy, WPARAM keys) {
    State& s = state();
    if (g.stroke) {
        // The point of release counts as a last move, so the stroke ends exactly there. The band
        // and the drag below do the same.
        on_move(cx, cy, keys);
        end_capture();
        report(g.stroke->end(targets()));
        g.stroke.reset();
        mark_edited();
        repaint();
        update_command_state();
    } else if (g.banding) {
        on_move(cx, cy, keys);
        end_capture();
        g.banding = false;
        if (s.tool == Tool::Select) {
            // The band stays on screen as the selection that copy_or_cut() works on. A click
            // without movement selects a single display pixel.
            g.selection = true;
            repaint();
        } else if (is_shape(s.tool)) {
            g.band_shown = false;
            const Shape shape = s.tool == Tool::Line        ? Shape::Line
                                : s.tool == Tool::Rectangle ? Shape::Rectangle
                                                            : Shape::Ellipse;
            ShapeStyle style;
            style.width = g.pen_width;
            HBITMAP pattern = 0;
            // A line has no inside to fill.
            if (g.filled && shape != Shape::Line) {
                pattern = fill_pattern(g.reversed);
                style.pattern = pattern;
                style.copy_fill = g.pattern == 5;
            }
            style.reversed = g.reversed;
            int x0 = g.x0, y0 = g.y0, x1 = g.x1, y1 = g.y1;
            // A line keeps its direction and end pixels; the others get an ordered box with
            // exclusive edges. A drag from (20, 30) to (10, 10) is passed on as it is for a line
            // and as (10, 10, 21, 31) for a rectangle.
            if (shape != Shape::Line) {
                const PageRect r = band_rect();
                x0 = r.l, y0 = r.t, x1 = r.r, y1 = r.b;
            }
            HCURSOR old = shape == Shape::Ellipse ? wait_cursor(0, 0) : HCURSOR(0);
            report(draw_shape(targets(), g.map, shape, style, x0, y0, x1, y1));
            if (old) SetCursor(old);
            // Deleted only after draw_shape(), which uses the bitmap through style.pattern.
            if (pattern) DeleteObject(pattern);
            mark_edited();
            repaint();
        }
        update_command_state();
    } else if (g.dragging) {
        on_move(cx, cy, keys);
        if (g.paste) {
            drop_paste();
        } else {
            end_capture();
            // The frame stays where it was let go and can be picked up again.
            g.dragging = false;
        }
    }
}

// While the button is held outside the view, the view scrolls toward the pointer.
void on_timer() {
    State& s = state();
    if (!g.stroke && !g.banding && !g.dragging) return;
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(s.view, &p);
    RECT rc{};
    GetClientRect(s.view, &rc);
    if (p.y >= rc.bottom) PostMessage(s.view, WM_VSCROLL, SB_LINEDOWN, 0);
    if (p.y < 0) PostMessage(s.view, WM_VSCROLL, SB_LINEUP, 0);
    if (p.x >= rc.right) PostMessage(s.view, WM_HSCROLL, SB_LINEDOWN, 0);
    if (p.x < 0) PostMessage(s.view, WM_HSCROLL, SB_LINEUP, 0);
    // Takes the mouse back if the view lost it, so that the release of the button still arrives
    // here.
    if (GetCapture() != s.view) SetCapture(s.view);
}

void on_scroll(int dx, int dy) {
    // Display coordinates stay put while the view scrolls; only the caret follows.
    if (dx == 0 && dy == 0) caret_to_point();
}

void on_paint(HDC dc) {
    draw_band(dc);
}

} // namespace

// The functions the view calls for a tool; select_tool() stores them in the state with every
// choice of tool.
ToolHooks edit_hooks() {
    ToolHooks h;
    h.Finish = on_finish;
    h.ButtonDown = on_down;
    h.MouseMove = on_move;
    h.ButtonUp = on_up;
    h.Timer = on_timer;
    h.Scroll = on_scroll;
    h.Paint = on_paint;
    return h;
}

// The bits as of the last sync(). During a stroke they lag behind what is drawn, until the stroke
// ends.
const Mono& edited_page() {
    return state().page_bits;
}

void release_edit_surface() {
    // Has to run first, as it puts the original font back into the page's context. The stroke and
    // the histories follow before the contexts they work on are deleted.
    end_text();
    g.stroke.reset();
    g.page_history.reset();
    g.display_history.reset();
    if (g.display) {
        // Frees the display bitmap from the context without deleting it, since it belongs to the
        // state.
        SelectObject(g.display, g.display_old);
        DeleteDC(g.display);
    }
    if (g.page) {
        SelectObject(g.page, g.page_old);
        DeleteDC(g.page);
    }
    if (g.page_bm) DeleteObject(g.page_bm);
    g.page = g.display = 0;
    g.page_bm = 0;
    g.page_old = g.display_old = 0;
    g.band_shown = g.banding = g.selection = g.paste = g.frame = g.dragging = false;
    // With no frame left, the magnifier repaints as plain paper.
    if (g.magnifier) InvalidateRect(g.magnifier, nullptr, FALSE);
}

// Zero while there is no surface. While there is one, the display bitmap is selected here, and GDI
// lets a bitmap be in only one context at a time, so painting has to use this one.
HDC edit_display_dc() {
    return g.display;
}

// True means the command belongs to the tools, even when it had nothing to do or was cancelled;
// false leaves it to the caller.
bool tool_command(WPARAM id, LPARAM) {
    State& s = state();
    switch (id) {
    case 5025:
        select_tool(Tool::Pen, false);
        return true;
    case 5026:
        select_tool(Tool::Erase, false);
        return true;
    case 5027:
        select_tool(Tool::Select, false);
        return true;
    case 5030:
        select_tool(Tool::Pointer, false);
        return true;
    case 5031:
        select_tool(Tool::Line, false);
        return true;
    case 5032:
    case 5034:
        select_tool(Tool::Rectangle, id == 5034);
        return true;
    case 5033:
    case 5035:
        select_tool(Tool::Ellipse, id == 5035);
        return true;
    case 5040:
        select_tool(Tool::Text, false);
        return true;
    case 5041:
    case 5042:
    case 5043:
    case 5044:
    case 5045: {
        TextAttrs& a = g.attrs;
        if (id == 5041) a.bold = a.italic = a.underline = a.strikeout = false;
        if (id == 5042) a.bold = !a.bold;
        if (id == 5043) a.italic = !a.italic;
        if (id == 5044) a.underline = !a.underline;
        if (id == 5045) a.strikeout = !a.strikeout;
        // Outside the text tool a style command also selects that tool, which builds the font.
        // With the text tool selected but idle, the font comes with the next begin_text().
        if (s.tool != Tool::Text)
            select_tool(Tool::Text, false);
        else if (g.typing)
            make_text_font();
        update_command_state();
        return true;
    }
    case 5046:
        if (!choose_text_font()) return true;
        // When text is being typed, clearing the face makes tool_char() see a difference from the
        // state, and it rebuilds font and caret before the next character.
        if (s.tool != Tool::Text) {
            select_tool(Tool::Text, false);
        } else if (g.typing) {
            // The next character takes the new font and caret.
            g.attrs.face.clear();
        }
        update_command_state();
        return true;
    case 5020:
    case 5021:
        copy_or_cut(id == 5021);
        return true;
    case 5022:
        start_paste();
        update_command_state();
        return true;
    case 5023:
    case 5024:
        // The histories exist only with the surface, so after a release there is nothing to undo.
        if (g.page_history) {
            HCURSOR old = wait_cursor(0, 0);
            const bool done = id == 5023 ? g.page_history->undo() : g.page_history->redo();
            // The display follows only when the page really stepped, which keeps the two histories
            // at the same point.
            if (done) {
                if (id == 5023)
                    g.display_history->undo();
                else
                    g.display_history->redo();
                // The list no longer matches what is on the page, so backspace must not use it.
                // The insertion point returns to the start of the line.
                g.typed.clear();
                if (g.typing) {
                    g.px = g.line_x;
                    caret_to_point();
                }
                mark_edited();
                repaint();
            }
            SetCursor(old);
        }
        update_command_state();
        return true;
    case 5036:
        open_palette();
        return true;
    case 5072:
        open_magnifier();
        return true;
    default:
        return false;
    }
}

void tool_view_state(ViewState& v) {
    v.selection = g.selection;
    // Without a surface the pointer is null, which counts as nothing to undo.
    v.can_undo = g.page_history && g.page_history->can_undo();
    v.can_redo = g.page_history && g.page_history->can_redo();
    v.paste_ready = IsClipboardFormatAvailable(CF_BITMAP) != 0;
    v.filled = g.filled;
    v.bold = g.attrs.bold;
    v.italic = g.attrs.italic;
    v.underline = g.attrs.underline;
    v.strikeout = g.attrs.strikeout;
    v.magnifier = g.magnifier != 0;
    v.fill_window = g.palette != 0;
    if (g.pen_bar) EnableWindow(g.pen_bar, state().open);
}

// Windows has one caret for the windows of a task, so it is given up with the focus and made again
// when the focus returns. Font and insertion point are kept in between.
void tool_focus(bool on) {
    State& s = state();
    if (!g.typing) return;
    if (!on && g.caret) {
        HideCaret(s.view);
        DestroyCaret();
        g.caret = false;
    } else if (on && !g.caret) {
        CreateCaret(s.view, 0, 0, std::max(1, int(long(g.height) * g.map.dh / g.map.ph)));
        g.caret = true;
        caret_to_point();
        ShowCaret(s.view);
    }
}

bool tool_char(WPARAM ch) {
    State& s = state();
    if (s.tool != Tool::Text || !s.open) return false;
    // The character is used up even if typing cannot start, so it does not act as a key elsewhere.
    if (!begin_text()) return true;
    // A face or size chosen on the edit bar since the last character.
    if (g.attrs.face != s.face || g.attrs.points != s.point_size) {
        // The caret's height comes from the font, so a new font needs a new caret.
        make_text_font();
        DestroyCaret();
        CreateCaret(s.view, 0, 0, std::max(1, int(long(g.height) * g.map.dh / g.map.ph)));
        caret_to_point();
        ShowCaret(s.view);
    }
    switch (ch) {
    case VK_BACK:
        backspace();
        break;
    case VK_TAB:
        // A tab is typed as single blanks, so each backspace afterwards takes away one of them.
        for (int n = tab_blanks(g.px, g.widest, g.map.pw - g.px); n > 0; --n)
            type_char(' ');
        break;
    case VK_RETURN:
        text_enter();
        break;
    default:
        // Control characters without a case above, and codes beyond one byte, are swallowed
        // without an edit.
        if (ch < 32 || ch > 255) return true;
        type_char(char(ch));
        break;
    }
    if (g.py < g.map.ph) keep_in_view();
    // Scrolling moves the page under the caret, so the caret is placed after keep_in_view().
    caret_to_point();
    mark_edited();
    repaint();
    update_command_state();
    return true;
}

// ---- Pen width control ----

bool make_pen_width_control() {
    State& s = state();
    // Can be called again at any time: it reports an existing bar as success and needs the status
    // bar as parent.
    if (g.pen_bar || !s.status) return g.pen_bar != 0;
    // Created hidden and with a token size; show_pen_width() shows the pair and layout_pen_width()
    // gives it its place.
    g.pen_bar = CreateWindow("SCROLLBAR", "", WS_CHILD | SBS_HORZ, 0, 0, 10, 10, s.status,
                             HMENU(kPenBar), s.instance, nullptr);
    g.pen_sample = CreateWindow("BUTTON", "", WS_CHILD | BS_OWNERDRAW, 0, 0, 10, 10, s.status,
                                HMENU(kPenSample), s.instance, nullptr);
    if (!g.pen_bar || !g.pen_sample) return false;
    SetScrollRange(g.pen_bar, SB_CTL, 1, 10, FALSE);
    SetScrollPos(g.pen_bar, SB_CTL, g.pen_width, FALSE);
    return true;
}

// Places the pair at the right and returns the new right edge for whatever stands to its left.
// With right = 600 the sample is at 568, the bar at 568 - 2 - 150 = 416, and 412 is returned.
// Hidden controls take no space.
int layout_pen_width(int right, int y, int height) {
    if (!g.pen_bar || !g.pen_shown) return right;
    const int w = 28, bar_w = 5 * w + 10;
    const int sample_x = right - w - 4, bar_x = sample_x - 2 - bar_w;
    MoveWindow(g.pen_bar, bar_x, y, bar_w, height, TRUE);
    MoveWindow(g.pen_sample, sample_x, y, w, height, TRUE);
    return bar_x - 4;
}

void pen_width_scroll(WPARAM code, int pos) {
    State& s = state();
    int w = g.pen_width;
    switch (code) {
    case SB_LINEUP:
        w -= 1;
        break;
    case SB_LINEDOWN:
        w += 1;
        break;
    case SB_PAGEUP:
        // The range is 1 to 10, so a page step of 9 goes to its end from anywhere once it is
        // clamped.
        w -= 9;
        break;
    case SB_PAGEDOWN:
        w += 9;
        break;
    case SB_TOP:
        w = 1;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        w = pos;
        break;
    default:
        return;
    }
    // Every change passes through this limit, so the width stays between 1 and 10.
    g.pen_width = std::clamp(w, 1, 10);
    if (g.pen_bar) SetScrollPos(g.pen_bar, SB_CTL, g.pen_width, TRUE);
    if (g.pen_sample) InvalidateRect(g.pen_sample, nullptr, FALSE);
    // The pen's pointer depends on the width, so it changes at once.
    if (s.tool == Tool::Pen) {
        s.cursor = tool_cursor(cursor_letter(Tool::Pen));
        SetCursor(s.cursor);
    }
}

void draw_pen_sample(const DRAWITEMSTRUCT& di) {
    const RECT r = di.rcItem;
    HGDIOBJ ob = SelectObject(di.hDC, GetStockObject(WHITE_BRUSH));
    HGDIOBJ op = SelectObject(di.hDC, GetStockObject(BLACK_PEN));
    Rectangle(di.hDC, r.left, r.top, r.right, r.bottom);
    // The bar is as many pixels wide as the pen. At the greatest width it runs from 7 to 17, which
    // still fits the sample's 28.
    RECT bar{int16_t(r.left + 7), int16_t(r.top + 1), int16_t(r.left + 7 + g.pen_width),
             int16_t(r.bottom - 1)};
    FillRect(di.hDC, &bar, HBRUSH(GetStockObject(BLACK_BRUSH)));
    SelectObject(di.hDC, op);
    SelectObject(di.hDC, ob);
}

int pen_width() {
    return g.pen_width;
}

void close_fill_palette() {
    // Sent and not posted, so the window is gone and its state cleared when the call returns.
    // start_paste() relies on this when it closes the tool windows.
    if (g.palette) SendMessage(g.palette, WM_CLOSE, 0, 0);
}

void close_tool_windows() {
    if (g.magnifier) SendMessage(g.magnifier, WM_CLOSE, 0, 0);
    close_fill_palette();
}

} // namespace kestro::viewer

EXPORT LRESULT CALLBACK FILLPATPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::fill_pattern_proc(hwnd, msg, wp, lp);
}
