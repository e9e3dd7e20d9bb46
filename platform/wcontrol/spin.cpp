// KSSpin: an upper and a lower arrow; each step is told to the parent, repeated while an
// arrow is held when a rate is set. The spin never takes the focus, so a field beside it (or
// around it) keeps its caret.
#include "palette.h"

namespace kestro::palette {
namespace {

// The one timer id a spin uses; spin_proc ignores ticks with any other id.
constexpr UINT kRepeatTimer = 1;

// Uses the same integer split as paint, so the arrow hit is the arrow drawn: at height 25 the
// lower one starts at y 12. Only y is looked at, so a caller that cares about the window's bounds
// must test them itself.
bool on_lower(HWND h, POINT p) {
    RECT rc;
    GetClientRect(h, &rc);
    return p.y >= rc.bottom / 2;
}

// Sends the control id in wParam, and in lParam the direction (low word, 1 for lower) with the
// spin's own handle in the high word.
void step(HWND h, bool lower) {
    HWND parent = GetParent(h);
    if (parent)
        SendMessage(parent, CPN_SPIN, WPARAM(GetDlgCtrlID(h)), MAKELPARAM(lower ? 1 : 0, h));
}

void arrow(HDC dc, const RECT& r, bool up, bool pushed) {
    FillRect(dc, &r, face_brush());
    if (pushed)
        look::edge(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE));
    else
        look::draw_raised(dc, r);
    // A small triangle, one row per pixel.
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    HBRUSH ink = HBRUSH(GetStockObject(BLACK_BRUSH));
    // Row i is 2i+1 pixels wide: 1, 3, 5. With cy 5 the upper arrow has its tip at y 4 and its
    // base at y 6; the lower one runs the other way.
    for (int i = 0; i < 3; ++i) {
        int y = up ? cy - 1 + i : cy + 1 - i;
        RECT line{int16_t(cx - i), int16_t(y), int16_t(cx + i + 1), int16_t(y + 1)};
        FillRect(dc, &line, ink);
    }
}

void paint(HWND h) {
    Control* c = get(h);
    ask_parent(h, *c, 0, CPK_COLOR);
    // The parent's handler has run and may have destroyed this window and its state, so the
    // pointer is fetched again.
    if (!(c = get(h))) return;
    PAINTSTRUCT ps{};
    HDC dc = ctl::begin_paint(h, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(h, &rc);
    FillRect(dc, &rc, background(*c));
    RECT top{0, 0, rc.right, int16_t(rc.bottom / 2)};
    RECT bottom{0, int16_t(rc.bottom / 2), rc.right, rc.bottom};
    // The pressed look follows tracking alone: an arrow stays sunk while the mouse is dragged off
    // it, though its repeating pauses.
    arrow(dc, top, true, c->tracking && !c->lower);
    arrow(dc, bottom, false, c->tracking && c->lower);
    ctl::end_paint(h, &ps);
}

void stop(HWND h, Control& c) {
    // Without a press before it, a button release or WM_CANCELMODE must not release a capture the
    // spin never took.
    if (!c.tracking) return;
    c.tracking = false;
    KillTimer(h, kRepeatTimer);
    ReleaseCapture();
    InvalidateRect(h, nullptr, FALSE);
}

LRESULT CALLBACK spin_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        make(h, Kind::Spin);
        return DefWindowProc(h, msg, wp, lp);
    }
    Control* c = get(h);
    if (!c) return DefWindowProc(h, msg, wp, lp);
    switch (msg) {
    case WM_NCDESTROY:
        drop(h);
        return DefWindowProc(h, msg, wp, lp);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case CPM_SETSPINRATE: {
        UINT before = c->rate;
        c->rate = wp;
        return before;
    }
    case WM_LBUTTONDOWN:
    // CS_DBLCLKS turns the second of two quick presses into a double click; treating it as a press
    // keeps fast clicking from losing steps.
    case WM_LBUTTONDBLCLK: {
        POINT p{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
        SetCapture(h);
        c->tracking = true;
        c->lower = on_lower(h, p);
        c->mouse = p;
        InvalidateRect(h, nullptr, FALSE);
        if (c->rate) SetTimer(h, kRepeatTimer, c->rate, nullptr);
        // Comes last because the parent may do anything in its handler, even destroy the spin; c
        // is not used afterwards.
        step(h, c->lower);
        return 0;
    }
    case WM_MOUSEMOVE:
        // With the capture held, coordinates can be negative, hence the signed casts.
        if (c->tracking) c->mouse = {int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
        return 0;
    case WM_TIMER: {
        if (wp != kRepeatTimer) return 0;
        if (!c->tracking) {
            KillTimer(h, kRepeatTimer);
            return 0;
        }
        // Only while the mouse stays on the arrow first pressed.
        RECT rc;
        GetClientRect(h, &rc);
        if (PtInRect(&rc, c->mouse) && on_lower(h, c->mouse) == c->lower) step(h, c->lower);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CANCELMODE:
        stop(h, *c);
        return 0;
    case WM_KEYDOWN:
        if (wp == VK_UP || wp == VK_DOWN) step(h, wp == VK_DOWN);
        return 0;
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

void register_spin() {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = spin_proc;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "KSSpin";
    win::register_system_class(wc);
}

} // namespace kestro::palette
