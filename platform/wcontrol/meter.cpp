// KSMeter: how far something has come, as a bar filled from the left and a percentage.
#include "palette.h"

#include <algorithm>
#include <cstdio>

namespace kestro::palette {
namespace {

void paint(HWND h) {
    Control* c = get(h);
    // The parent may set the brush during this call or destroy the meter, hence the fresh lookup
    // before drawing.
    ask_parent(h, *c, 0, CPK_COLOR);
    if (!(c = get(h))) return;
    PAINTSTRUCT ps{};
    HDC dc = ctl::begin_paint(h, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(h, &rc);
    FillRect(dc, &rc, background(*c));
    int span = c->high - c->low;
    // Scales the position to the client width: range 0 to 200, position 50 and width 300 give 50 *
    // 300 / 200 = 75 pixels, and the text reads 25%. A span of zero or less shows an empty bar
    // instead of dividing by it.
    int done = span > 0 ? int((long(c->pos - c->low) * rc.right) / span) : 0;
    RECT bar{0, 0, int16_t(done), rc.bottom};
    HBRUSH fill = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
    FillRect(dc, &bar, fill);
    DeleteObject(fill);
    look::edge(dc, rc, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    char text[8];
    std::snprintf(text, sizeof text, "%d%%", span > 0 ? int(100L * (c->pos - c->low) / span) : 0);
    HGDIOBJ old = c->font ? SelectObject(dc, c->font) : 0;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawText(dc, text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (old) SelectObject(dc, old);
    ctl::end_paint(h, &ps);
}

LRESULT CALLBACK meter_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        make(h, Kind::Meter);
        return DefWindowProc(h, msg, wp, lp);
    }
    Control* c = get(h);
    if (!c) return DefWindowProc(h, msg, wp, lp);
    switch (msg) {
    case WM_NCDESTROY:
        drop(h);
        return DefWindowProc(h, msg, wp, lp);
    case CPM_SETMETERRANGE: {
        // The limits are signed 16-bit halves of lp, so a range may start below zero.
        int lo = int16_t(LOWORD(lp)), hi = int16_t(HIWORD(lp));
        // An empty or reversed range is refused and the old one stays in force.
        if (hi <= lo) return FALSE;
        c->low = lo;
        c->high = hi;
        // Keeps the position inside the new range: 80 becomes 50 when the range shrinks to 0 to
        // 50.
        c->pos = std::clamp(c->pos, lo, hi);
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    }
    case CPM_SETMETERPOS: {
        int before = c->pos;
        // Values outside the range stop at its ends, so 150 in a range of 0 to 100 becomes 100.
        // The caller gets the previous position back.
        c->pos = std::clamp(int(int16_t(wp)), c->low, c->high);
        if (c->pos != before) InvalidateRect(h, nullptr, FALSE);
        return before;
    }
    case CPM_GETMETERPOS:
        return c->pos;
    case WM_SETFONT:
        c->font = HFONT(wp);
        if (lp) InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return c->font;
    // paint() fills the background itself, so erasing first would only add flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

} // namespace

void register_meter() {
    WNDCLASS wc{};
    wc.lpfnWndProc = meter_proc;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "KSMeter";
    win::register_system_class(wc);
}

} // namespace kestro::palette
