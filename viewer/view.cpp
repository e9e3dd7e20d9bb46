// The page view: painting the display, scrolling and the mouse routed to the tool's hooks.
#include "viewer.h"

#include "thumbgrid.h"
#include "tools.h"

#include "controls.h"
#include "gdi.h"

#include <algorithm>
#include <vector>

namespace kestro::viewer {

namespace {

// Draws from the first source that applies: the grey image, then the low-memory cache, then the
// display bitmap. The page's top left corner always sits at 0,0 of the window and w, h are cut to
// the client area, so scrolling changes only where in the source the copy begins. With no document
// open both are 0 and only the background is filled.
void paint(HWND hwnd) {
    State& s = state();
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc{};
    GetClientRect(hwnd, &rc);
    const int w = s.open ? std::min<int>(rc.right, int(s.display.width)) : 0;
    const int h = s.open ? std::min<int>(rc.bottom, int(s.display.height)) : 0;
    if (w > 0 && h > 0 && s.have_grey) {
        const GreyImage& g = s.grey;
        std::vector<uint8_t> bits = dib_rows(g);
        const bool pair =
            !(s.info_rec.page_flags & 1) && (s.scale == Scale100 || s.scale == Scale75 ||
                                             s.scale == ScaleFitSides || s.scale == ScaleFitPage);
        // The header must outlive the drawing call below, since info points into its storage.
        const std::vector<uint8_t> header = dib_info(g, pair);
        const auto* info = reinterpret_cast<const BITMAPINFO*>(header.data());
        // Rows are bottom-up: the top row shown is row (height - scroll_y - h) of the DIB.
        SetDIBitsToDevice(dc, 0, 0, w, h, s.scroll_x, int(g.height) - s.scroll_y - h, 0, g.height,
                          bits.data(), info, DIB_RGB_COLORS);
    } else if (w > 0 && h > 0 && s.low_memory) {
        paint_from_cache(dc, w, h, s.scroll_y);
    } else if (w > 0 && h > 0 && s.display_bitmap) {
        // While a tool draws on the display bitmap it is held in the tool's context.
        HDC held = edit_display_dc();
        // GDI lets a bitmap be selected into one context at a time, so while a tool holds it the
        // copy has to come from the tool's own context.
        HDC mem = held ? held : CreateCompatibleDC(dc);
        HGDIOBJ old = held ? HGDIOBJ(0) : SelectObject(mem, s.display_bitmap);
        // If the bitmap is monochrome, BitBlt turns its 0 bits into the text colour and its 1 bits
        // into the background colour of the target, hence black and white here.
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        BitBlt(dc, 0, 0, w, h, mem, s.scroll_x, s.scroll_y, SRCCOPY);
        if (!held) {
            SelectObject(mem, old);
            DeleteDC(mem);
        }
    }
    // The light grey background around the page.
    HBRUSH grey = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    // The two strips do not overlap: for a 500 x 300 page in a 600 x 400 window this one covers x
    // 500 to 600 at full height, the next x 0 to 500 and y 300 to 400.
    if (w < rc.right) {
        RECT r{int16_t(w), 0, rc.right, rc.bottom};
        FillRect(dc, &r, grey);
    }
    if (h < rc.bottom) {
        RECT r{0, int16_t(h), int16_t(w), rc.bottom};
        FillRect(dc, &r, grey);
    }
    // Last, so that what the tool draws lies over both page and background.
    if (s.hooks.Paint) s.hooks.Paint(dc);
    EndPaint(hwnd, &ps);
}

// Line and page steps are the same both ways.
void scroll(HWND hwnd, int bar, WPARAM code, int thumb) {
    State& s = state();
    RECT rc{};
    GetClientRect(hwnd, &rc);
    const int e = bar == SB_VERT ? rc.bottom : rc.right;
    // A page step keeps one line step of the old view in sight: 400 pixels give a line of 20 and a
    // page of 380. The minimum of 1 keeps tiny windows scrolling.
    const int line = std::max(1, e / 20), page = std::max(1, e - e / 20);
    int16_t lo16 = 0, hi16 = 0;
    GetScrollRange(hwnd, bar, &lo16, &hi16);
    const int lo = lo16, hi = hi16;
    int& pos = bar == SB_VERT ? s.scroll_y : s.scroll_x;
    int next = pos;
    switch (code) {
    case SB_LINEUP:
        next -= line;
        break;
    case SB_LINEDOWN:
        next += line;
        break;
    case SB_PAGEUP:
        next -= page;
        break;
    case SB_PAGEDOWN:
        next += page;
        break;
    case SB_TOP:
        next = lo;
        break;
    case SB_BOTTOM:
        if (bar == SB_VERT) next = hi;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        next = thumb;
        break;
    default:
        return;
    }
    // std::clamp is undefined when the upper bound is below the lower, hence the inner max.
    next = std::clamp(next, lo, std::max(lo, hi));
    if (next == pos) return;
    // The distance the picture moves, opposite to the position: going from 100 to 120 gives -20,
    // so the page moves up.
    const int d = pos - next;
    pos = next;
    SetScrollPos(hwnd, bar, pos, TRUE);
    const int dx = bar == SB_HORZ ? d : 0, dy = bar == SB_VERT ? d : 0;
    // The hook runs on both sides of ScrollWindow, first with the distance while the old pixels
    // still stand, then with 0,0 once they have moved. As d is never 0 here, the two calls can be
    // told apart.
    if (s.hooks.Scroll) s.hooks.Scroll(dx, dy);
    ScrollWindow(hwnd, dx, dy, nullptr, nullptr);
    if (s.hooks.Scroll) s.hooks.Scroll(0, 0);
    // Paints the uncovered strip at once; paint reads the scroll position, so it had to be stored
    // before this.
    UpdateWindow(hwnd);
}

} // namespace

LRESULT CALLBACK view_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    switch (msg) {
    case WM_PAINT:
        paint(hwnd);
        return 0;
    // Claims the erasing is done: paint covers the whole client area itself, and a separate erase
    // would flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        if (s.thumbnails) MoveWindow(s.thumbnails, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
        if (s.open && !s.thumbnails) set_scroll_ranges();
        return 0;
    case WM_COMMAND:
        // The thumbnail grid's selection, for the main window.
        if (wp == kGridId) SendMessage(s.main, WM_COMMAND, wp, lp);
        return 0;
    case WM_VSCROLL:
        scroll(hwnd, SB_VERT, wp, LOWORD(lp));
        return 0;
    case WM_HSCROLL:
        scroll(hwnd, SB_HORZ, wp, LOWORD(lp));
        return 0;
    // The view never keeps the focus, so keys go to the main window.
    case WM_SETFOCUS:
        SetFocus(s.main);
        return 0;
    case WM_MOUSEMOVE:
        // The view's window class is registered without a cursor, so it has to be set on each
        // move.
        SetCursor(s.cursor);
        if (s.hooks.MouseMove) s.hooks.MouseMove(LOWORD(lp), HIWORD(lp), wp);
        return 0;
    case WM_LBUTTONDOWN:
        if (s.hooks.ButtonDown) s.hooks.ButtonDown(LOWORD(lp), HIWORD(lp), wp);
        return 0;
    case WM_LBUTTONUP:
        if (s.hooks.ButtonUp) s.hooks.ButtonUp(LOWORD(lp), HIWORD(lp), wp);
        return 0;
    case WM_TIMER:
        if (s.hooks.Timer) s.hooks.Timer();
        return 0;
    case WM_CLOSE:
        // A false answer from close_document leaves the window standing.
        if (close_document()) DestroyWindow(hwnd);
        return 0;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

} // namespace kestro::viewer

EXPORT LRESULT CALLBACK VIEWBOXWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::view_proc(hwnd, msg, wp, lp);
}
