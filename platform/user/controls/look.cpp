// The 3-D look: a window property marks the windows that draw it.
#include "ctl.h"

namespace kestro::look {
namespace {
// Marks windows with a property and draws two-pixel sunken or raised borders. set_3d puts the mark
// on or takes it off and is_3d reads it back; the drawing functions do not look at it, so the
// caller decides. Both borders call edge twice, the second time one pixel further in.
constexpr char kProp[] = "Kestro3D";

void line(HDC dc, int l, int t, int r, int b, COLORREF c) {
    if (l >= r || t >= b) return;
    HBRUSH br = CreateSolidBrush(c);
    RECT rc{int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
    FillRect(dc, &rc, br);
    DeleteObject(br);
}
} // namespace

void set_3d(HWND h, bool on) {
    if (!IsWindow(h)) return;
    if (on)
        SetProp(h, kProp, HANDLE(1));
    else
        RemoveProp(h, kProp);
    // Children of a window for which combo_list gives a result follow its mark, each through its
    // own call.
    if (ctl::combo_list(h))
        for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            set_3d(c, on);
    InvalidateRect(h, nullptr, TRUE);
}

bool is_3d(HWND h) {
    return h && GetProp(h, kProp) != 0;
}

void edge(HDC dc, const RECT& r, COLORREF tl, COLORREF br) {
    line(dc, r.left, r.top, r.right, r.top + 1, tl);
    line(dc, r.left, r.top, r.left + 1, r.bottom, tl);
    // Bottom and right come last, so the top-right and bottom-left corner pixels take br.
    line(dc, r.left, r.bottom - 1, r.right, r.bottom, br);
    line(dc, r.right - 1, r.top, r.right, r.bottom, br);
}

void draw_sunken(HDC dc, const RECT& r) {
    edge(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    RECT in = r;
    InflateRect(&in, -1, -1);
    edge(dc, in, GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_BTNFACE));
}

void draw_raised(HDC dc, const RECT& r) {
    edge(dc, r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    RECT in = r;
    InflateRect(&in, -1, -1);
    edge(dc, in, GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNSHADOW));
}

} // namespace kestro::look
