// KSButton, a push button with a face bitmap per state, and the palette's check box and radio
// button (the standard automatic ones under the palette's names).
#include "palette.h"

namespace kestro::palette {
namespace {

// The order of the tests is the priority: disabled beats pushed, and pushed beats focus. A focused
// button that is held down therefore reports CPS_PRESSED.
WORD state_of(HWND h, const Control& c) {
    if (ctl::style(h) & WS_DISABLED) return CPS_DISABLED;
    if (c.pushed) return CPS_PRESSED;
    return c.focus ? CPS_FOCUSED : CPS_UP;
}

// Centres the bitmap in a client rectangle that starts at 0,0. A larger bitmap gets a negative
// offset and is cut on both sides: 60 pixels in a width of 40 start at -10.
void draw_bitmap(HDC dc, const RECT& rc, HBITMAP bmp) {
    BITMAP bm{};
    if (!GetObject(bmp, sizeof bm, &bm)) return;
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return;
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(dc, (rc.right - bm.bmWidth) / 2, (rc.bottom - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight,
           mem, 0, 0, SRCCOPY);
    // A bitmap can be selected into only one memory DC at a time, so it is released here for its
    // next use.
    SelectObject(mem, old);
    DeleteDC(mem);
}

void paint(HWND h) {
    Control* c = get(h);
    WORD state = state_of(h, *c);
    // The parent may answer by setting another bitmap, so it is asked before anything is drawn.
    ask_parent(h, *c, state, CPK_BITMAP);
    // The parent's handler may also have destroyed the button, which leaves the old pointer
    // dangling.
    if (!(c = get(h))) return;
    PAINTSTRUCT ps{};
    HDC dc = ctl::begin_paint(h, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(h, &rc);
    // WM_ERASEBKGND draws nothing, so this fill has to cover the whole client area.
    FillRect(dc, &rc, face_brush());
    if (c->bitmap) {
        draw_bitmap(dc, rc, c->bitmap);
    } else {
        // Without a bitmap: a plain push button with the window text.
        FrameRect(dc, &rc, HBRUSH(GetStockObject(BLACK_BRUSH)));
        RECT in = rc;
        InflateRect(&in, -1, -1);
        if (c->pushed)
            look::edge(dc, in, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE));
        else
            look::draw_raised(dc, in);
        char text[128] = {};
        GetWindowText(h, text, sizeof text);
        HGDIOBJ old = c->font ? SelectObject(dc, c->font) : 0;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(state == CPS_DISABLED ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
        RECT tr = rc;
        if (c->pushed) OffsetRect(&tr, 1, 1);
        DrawText(dc, text, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (old) SelectObject(dc, old);
    }
    ctl::end_paint(h, &ps);
}

// Repaints only on a change, so dragging within the button does not redraw it at each mouse move.
void set_pushed(HWND h, Control& c, bool on) {
    if (c.pushed == on) return;
    c.pushed = on;
    InvalidateRect(h, nullptr, FALSE);
}

void clicked(HWND h) {
    ctl::notify(h, BN_CLICKED);
}

bool inside(HWND h, LPARAM lp) {
    RECT rc;
    GetClientRect(h, &rc);
    // With the mouse captured, coordinates can be negative. The signed cast turns 0xFFFB into -5
    // instead of 65531.
    POINT p{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
    return PtInRect(&rc, p);
}

LRESULT CALLBACK button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        // The record lives from here to WM_NCDESTROY. Messages outside that span find none and get
        // the default handling.
        make(h, Kind::Button);
        return DefWindowProc(h, msg, wp, lp);
    }
    Control* c = get(h);
    if (!c) return DefWindowProc(h, msg, wp, lp);
    // The second test keeps a message number of 0 from making WM_NULL count as a click.
    if (msg == ctl::click_message() && msg) {
        clicked(h);
        return 0;
    }
    switch (msg) {
    case WM_NCDESTROY:
        drop(h);
        return DefWindowProc(h, msg, wp, lp);
    case WM_GETDLGCODE:
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetFocus(h);
        // SetFocus runs other window handlers, which may destroy this button, so the record is
        // looked up again.
        if (!(c = get(h))) return 0;
        // Capture keeps moves and the release coming here after the pointer leaves the button.
        SetCapture(h);
        c->tracking = true;
        set_pushed(h, *c, true);
        return 0;
    case WM_MOUSEMOVE:
        // Dragging out lifts the button and dragging back presses it again, while tracking stays
        // on.
        if (c->tracking) set_pushed(h, *c, inside(h, lp));
        return 0;
    case WM_LBUTTONUP:
        if (c->tracking) {
            c->tracking = false;
            ReleaseCapture();
            set_pushed(h, *c, false);
            // The notification comes last because its handler may destroy the button, and c is not
            // used after it.
            if (inside(h, lp)) clicked(h);
        }
        return 0;
    // Ends a mouse press without a click.
    case WM_CANCELMODE:
        if (c->tracking) {
            c->tracking = false;
            ReleaseCapture();
            set_pushed(h, *c, false);
        }
        return 0;
    case WM_KEYDOWN:
        if (wp == VK_SPACE) set_pushed(h, *c, true);
        return 0;
    case WM_KEYUP:
        // A release counts only if the button is still pushed. Losing the focus in between clears
        // that, and then no click follows.
        if (wp == VK_SPACE && c->pushed) {
            set_pushed(h, *c, false);
            clicked(h);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        c->focus = msg == WM_SETFOCUS;
        // During mouse tracking the pushed state is left alone, since the mouse messages reset it.
        if (!c->focus && c->pushed && !c->tracking) c->pushed = false;
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_ENABLE:
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProc(h, msg, wp, lp);
        InvalidateRect(h, nullptr, FALSE);
        return r;
    }
    case WM_SETFONT:
        c->font = HFONT(wp);
        if (lp) InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return c->font;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

// The check box and radio button are the standard automatic ones; their type is fixed.
WNDPROC g_standard_button = nullptr;

// Settles the button type at creation, then leaves everything to the standard procedure. For a
// check box, BS_3STATE is accepted and kept, while BS_PUSHBUTTON becomes BS_AUTOCHECKBOX.
LRESULT superclass(HWND h, UINT msg, WPARAM wp, LPARAM lp, LONG type, bool (*accepts)(LONG)) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
        LONG t = LONG(cs->style & BS_TYPEMASK);
        if (!accepts(t)) {
            // Both the creation data and the window's stored style are changed before the standard
            // procedure sees WM_NCCREATE, so the two agree.
            cs->style = (cs->style & ~DWORD(BS_TYPEMASK)) | DWORD(type);
            SetWindowLong(h, GWL_STYLE, LPARAM(cs->style));
        }
    }
    return g_standard_button(h, msg, wp, lp);
}

bool check_type(LONG t) {
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool radio_type(LONG t) {
    return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
}

LRESULT CALLBACK check_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return superclass(h, msg, wp, lp, BS_AUTOCHECKBOX, check_type);
}
LRESULT CALLBACK radio_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return superclass(h, msg, wp, lp, BS_AUTORADIOBUTTON, radio_type);
}

} // namespace

void register_buttons() {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = button_proc;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "KSButton";
    win::register_system_class(wc);

    WNDCLASS std{};
    if (!GetClassInfo(0, "BUTTON", &std)) return;
    // Must be set before the two classes are registered, because their windows call through it.
    // The copied class data keeps the extra window bytes that the standard procedure relies on.
    g_standard_button = std.lpfnWndProc;
    std.lpfnWndProc = check_proc;
    std.lpszClassName = "KSCheckBox";
    win::register_system_class(std);
    std.lpfnWndProc = radio_proc;
    std.lpszClassName = "KSRadioButton";
    win::register_system_class(std);
}

} // namespace kestro::palette
