// KSStatic: a single line of text on the palette's face, or on the brush its parent gives it.
#include "palette.h"

namespace kestro::palette {
namespace {

void paint(HWND h) {
    Control* c = get(h);
    ask_parent(h, *c, 0, CPK_COLOR);
    // The parent may destroy the control while answering, which would leave the old pointer
    // dangling.
    if (!(c = get(h))) return;
    PAINTSTRUCT ps{};
    HDC dc = ctl::begin_paint(h, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(h, &rc);
    FillRect(dc, &rc, background(*c));
    // Longer text is shown cut to 255 characters, leaving room for the terminator.
    char text[256] = {};
    GetWindowText(h, text, sizeof text);
    DWORD st = ctl::style(h);
    UINT fmt = DT_SINGLELINE | DT_VCENTER;
    LONG align = LONG(st & SS_TYPEMASK);
    // Any type other than centre or right is drawn as left-aligned.
    fmt |= align == SS_CENTER ? DT_CENTER : align == SS_RIGHT ? DT_RIGHT : DT_LEFT;
    if (st & SS_NOPREFIX) fmt |= DT_NOPREFIX;
    // With no font set, old stays 0: the text uses the font already in the DC and nothing is put
    // back below.
    HGDIOBJ old = c->font ? SelectObject(dc, c->font) : 0;
    SetBkMode(dc, TRANSPARENT);
    // The style is read afresh at each paint, so WM_ENABLE has only to invalidate.
    SetTextColor(dc, GetSysColor((st & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawText(dc, text, -1, &rc, fmt);
    if (old) SelectObject(dc, old);
    ctl::end_paint(h, &ps);
}

LRESULT CALLBACK static_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        make(h, Kind::Static);
        return DefWindowProc(h, msg, wp, lp);
    }
    Control* c = get(h);
    if (!c) return DefWindowProc(h, msg, wp, lp);
    switch (msg) {
    case WM_NCDESTROY:
        drop(h);
        return DefWindowProc(h, msg, wp, lp);
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_SETTEXT: {
        // The default procedure stores the text first; the repaint then reads it back with
        // GetWindowText.
        LRESULT r = DefWindowProc(h, msg, wp, lp);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_SETFONT:
        // Only the handle is kept and nothing here deletes it, so the sender must keep the font
        // alive while the control uses it.
        c->font = HFONT(wp);
        if (lp) InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return c->font;
    case WM_ENABLE:
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        // Claims the erase as done, since paint fills the whole client area itself.
        return 1;
    case WM_PAINT:
        paint(h);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

} // namespace

void register_static() {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = static_proc;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "KSStatic";
    win::register_system_class(wc);
}

} // namespace kestro::palette
