// The BUTTON class: push buttons, check boxes, radio buttons, group boxes and owner-drawn ones.
#include "ctl.h"

namespace kestro::ctl {
namespace {

// Keeps a small state per button window and runs press, check, focus and painting from one window
// procedure. Mouse and keyboard presses both go through BM_SETSTATE for the pushed look and end in
// click(), which updates the automatic types before telling the parent. The button's type is read
// from the window style each time, so BM_SETSTYLE changes behavior and look at once. Focus changes
// in a dialog use this to move the default look between push buttons. State exists from
// WM_NCCREATE to WM_NCDESTROY; outside that span messages get default handling.
struct Button {
    // 0 is clear, 1 checked and 2 the third state, which set_check admits only for the two 3-state
    // types.
    UINT check = 0;
    // pushed is the look of the moment, while tracking lasts from mouse down to its release or
    // cancel, even when the cursor has left the button.
    bool pushed = false, focus = false, tracking = false;
    HFONT font = 0;
};
StateMap<Button> g_buttons;

LONG type_of(HWND h) {
    return LONG(style(h) & BS_TYPEMASK);
}

bool is_radio(LONG t) {
    return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
}
bool is_checkable(LONG t) {
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE ||
           is_radio(t);
}

void redraw(HWND h) {
    InvalidateRect(h, nullptr, TRUE);
}

void set_check(HWND h, Button& b, UINT v) {
    LONG t = type_of(h);
    if (!is_checkable(t)) return;
    // Out-of-range values become plain checked: 5 gives 1 on each checkable type, and 2 gives 1 on
    // a two-state box.
    if (v > 2 || (v == 2 && t != BS_3STATE && t != BS_AUTO3STATE)) v = 1;
    if (b.check != v) {
        b.check = v;
        redraw(h);
    }
}

void click(HWND h) {
    Button* b = g_buttons.get(h);
    if (!b) return;
    switch (type_of(h)) {
    case BS_AUTOCHECKBOX:
        // Types without automatic behavior skip this switch's work and only notify, leaving the
        // check mark to the parent.
        set_check(h, *b, b->check ? 0 : 1);
        break;
    case BS_AUTO3STATE:
        // Cycles 0, 1, 2 and back to 0.
        set_check(h, *b, (b->check + 1) % 3);
        break;
    case BS_AUTORADIOBUTTON: {
        set_check(h, *b, 1);
        // The other radio buttons of the group are cleared.
        for (HWND o : group_members(h))
            if (o != h && (SendMessage(o, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
                SendMessage(o, BM_SETCHECK, 0, 0);
        break;
    }
    default:
        break;
    }
    // Sent last, so a parent that asks for the check state in its handler gets the new one.
    notify(h, BN_CLICKED);
}

bool is_push(HWND h) {
    LONG t = type_of(h);
    return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON;
}

void set_push_type(HWND h, LONG t) {
    // Skipping an unchanged type avoids a needless repaint.
    if (type_of(h) != t) SendMessage(h, BM_SETSTYLE, WPARAM(t), TRUE);
}

// In a dialog the push button with the focus looks like the default one; when the focus moves
// to anything but another push button, the look returns to the dialog's default button.
void focus_gained(HWND h) {
    HWND dlg = GetParent(h);
    if (!is_push(h) || !is_dialog(dlg)) return;
    // Siblings lose the default look before this button takes it, so two never show it together.
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (c != h && (SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
            SendMessage(c, BM_SETSTYLE, WPARAM(BS_PUSHBUTTON), TRUE);
    set_push_type(h, BS_DEFPUSHBUTTON);
}

void focus_lost(HWND h, HWND to) {
    HWND dlg = GetParent(h);
    if (!is_push(h) || !is_dialog(dlg)) return;
    // Another push button of this class takes the look itself.
    if (to && to != h && GetParent(to) == dlg && g_buttons.get(to) && is_push(to)) return;
    LRESULT def = SendMessage(dlg, DM_GETDEFID, 0, 0);
    // The reply carries the id in its low word, valid only when the high word is DC_HASDEFID.
    HWND def_btn = HIWORD(def) == DC_HASDEFID ? GetDlgItem(dlg, LOWORD(def)) : 0;
    // The dialog's real default button keeps its look without the focus.
    if (def_btn == h) return;
    set_push_type(h, BS_PUSHBUTTON);
    // Restored only if the button reports itself as a non-default push button, so other controls
    // and one already in default style are left alone.
    if (def_btn && (SendMessage(def_btn, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
        SendMessage(def_btn, BM_SETSTYLE, WPARAM(BS_DEFPUSHBUTTON), TRUE);
}

void paint(HWND h, Button& b) {
    PAINTSTRUCT ps{};
    HDC dc = begin_paint(h, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(h, &rc);
    LONG t = type_of(h);
    DWORD st = style(h);
    bool disabled = (st & WS_DISABLED) != 0;
    // The parent draws everything here, so this path leaves before any brush, font or text is set
    // up.
    if (t == BS_OWNERDRAW) {
        DRAWITEMSTRUCT di{ODT_BUTTON,
                          UINT(GetDlgCtrlID(h)),
                          0,
                          ODA_DRAWENTIRE,
                          UINT((b.pushed ? ODS_SELECTED : 0) | (b.focus ? ODS_FOCUS : 0) |
                               (disabled ? ODS_DISABLED : 0)),
                          h,
                          dc,
                          rc,
                          0};
        SendMessage(GetParent(h), WM_DRAWITEM, WPARAM(GetDlgCtrlID(h)),
                    reinterpret_cast<LPARAM>(&di));
        end_paint(h, &ps);
        return;
    }
    HBRUSH bg = ctl_color(h, dc, CTLCOLOR_BTN);
    HGDIOBJ old_font = b.font ? SelectObject(dc, b.font) : 0;
    char text[256];
    // Captions longer than 255 characters are cut to the buffer.
    GetWindowText(h, text, sizeof text);
    SetBkMode(dc, TRANSPARENT);
    if (disabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    if (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_USERBUTTON) {
        HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(dc, &rc, face);
        DeleteObject(face);
        HBRUSH frame = HBRUSH(GetStockObject(BLACK_BRUSH));
        FrameRect(dc, &rc, frame);
        RECT in = rc;
        InflateRect(&in, -1, -1);
        // The second frame lies inside the first, giving a two-pixel border, and the 3D edge then
        // moves in by one more pixel.
        if (t == BS_DEFPUSHBUTTON) {
            FrameRect(dc, &in, frame);
            InflateRect(&in, -1, -1);
        }
        if (look::is_3d(h)) {
            if (b.pushed)
                look::edge(dc, in, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE));
            else
                look::draw_raised(dc, in);
        }
        RECT tr = rc;
        // The caption shifts with the press, while the focus rectangle below stays put.
        if (b.pushed) OffsetRect(&tr, 1, 1);
        DrawText(dc, text, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (b.focus) {
            RECT f = rc;
            InflateRect(&f, -4, -4);
            DrawFocusRect(dc, &f);
        }
    } else if (t == BS_GROUPBOX) {
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        RECT fr = rc;
        // Lowers the top line to the middle of the caption: a text height of 16 puts it 8 pixels
        // down.
        fr.top = int16_t(fr.top + tm.tmHeight / 2);
        if (look::is_3d(h)) {
            // Etched: a shadow line with a highlight line inside and below it.
            RECT lit = fr;
            OffsetRect(&lit, 1, 1);
            HBRUSH light = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
            FrameRect(dc, &lit, light);
            DeleteObject(light);
            fr.right = int16_t(fr.right - 1);
            fr.bottom = int16_t(fr.bottom - 1);
            HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
            FrameRect(dc, &fr, shadow);
            DeleteObject(shadow);
        } else {
            FrameRect(dc, &fr, HBRUSH(GetStockObject(GRAY_BRUSH)));
        }
        if (text[0]) {
            RECT tr{int16_t(rc.left + 8), rc.top, rc.right, int16_t(rc.top + tm.tmHeight)};
            DrawText(dc, text, -1, &tr, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
            // The measured caption gets 2 pixels of background on both sides to break the frame
            // line. Text measured at 8 to 48 clears 6 to 50, then the rectangle shrinks back for
            // drawing.
            InflateRect(&tr, 2, 0);
            FillRect(dc, &tr, bg);
            InflateRect(&tr, -2, 0);
            DrawText(dc, text, -1, &tr, DT_LEFT | DT_SINGLELINE);
        }
    } else {
        FillRect(dc, &rc, bg);
        int box = 12;
        int cy = (rc.top + rc.bottom - box) / 2;
        bool left_text = (st & BS_LEFTTEXT) != 0;
        // With a client width of 100, left text puts the box at 87 to 99 and ends the text at 83;
        // otherwise the box spans 1 to 13 and the text starts at 17.
        int bx = left_text ? rc.right - box - 1 : rc.left + 1;
        RECT br{int16_t(bx), int16_t(cy), int16_t(bx + box), int16_t(cy + box)};
        HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
        if (is_radio(t)) {
            Ellipse(dc, br.left, br.top, br.right, br.bottom);
            if (b.check) {
                SelectObject(dc, GetStockObject(BLACK_BRUSH));
                Ellipse(dc, br.left + 3, br.top + 3, br.right - 3, br.bottom - 3);
            }
        } else {
            // The gray brush must be selected before Rectangle, which fills with it; the cross is
            // then left out.
            if (b.check == 2) SelectObject(dc, GetStockObject(GRAY_BRUSH));
            Rectangle(dc, br.left, br.top, br.right, br.bottom);
            if (look::is_3d(h)) look::draw_sunken(dc, br);
            if (b.check == 1) {
                // LineTo leaves out its end point, so the ends differ by one: with the box at 0 to
                // 12, both strokes cover columns 2 to 9.
                MoveTo(dc, br.left + 2, br.top + 2);
                LineTo(dc, br.right - 2, br.bottom - 2);
                MoveTo(dc, br.right - 3, br.top + 2);
                LineTo(dc, br.left + 1, br.bottom - 2);
            }
        }
        // The stock brush goes back before the context is released, as the font does at the end.
        SelectObject(dc, old_brush);
        RECT tr = rc;
        if (left_text)
            tr.right = int16_t(bx - 4);
        else
            tr.left = int16_t(bx + box + 4);
        DrawText(dc, text, -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (b.focus && text[0]) {
            RECT f = tr;
            DrawText(dc, text, -1, &f, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
            // DT_CALCRECT gives a rectangle at the top, so it is moved down to match the centered
            // text: 16 high in 20 moves by 2.
            int dy = ((tr.bottom - tr.top) - (f.bottom - f.top)) / 2;
            OffsetRect(&f, 0, tr.top - f.top + dy);
            InflateRect(&f, 1, 1);
            DrawFocusRect(dc, &f);
        }
    }
    if (old_font) SelectObject(dc, old_font);
    end_paint(h, &ps);
}

LRESULT CALLBACK button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Button* b = g_buttons.get(h);
    // Past this check b is null only for WM_NCCREATE, which does not use it.
    if (!b && msg != WM_NCCREATE) return DefWindowProc(h, msg, wp, lp);
    // The second test keeps a click message of 0 from matching message 0.
    if (msg == click_message() && msg) {
        click(h);
        return 0;
    }
    switch (msg) {
    case WM_NCCREATE:
        g_buttons.make(h);
        return DefWindowProc(h, msg, wp, lp);
    case WM_NCDESTROY:
        g_buttons.drop(h);
        return DefWindowProc(h, msg, wp, lp);
    case WM_NCHITTEST: // a group box leaves the mouse to the controls it frames
        if (type_of(h) == BS_GROUPBOX) return HTTRANSPARENT;
        return DefWindowProc(h, msg, wp, lp);
    // click() and the focus functions recognize buttons by these codes, so a type's code must stay
    // in step with its behavior.
    case WM_GETDLGCODE:
        switch (type_of(h)) {
        case BS_PUSHBUTTON:
        case BS_USERBUTTON:
        case BS_OWNERDRAW:
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON:
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX:
            return DLGC_STATIC;
        default:
            return DLGC_BUTTON;
        }
    case BM_GETCHECK:
        return b->check;
    case BM_SETCHECK:
        set_check(h, *b, wp);
        return 0;
    case BM_GETSTATE:
        return b->check | (b->pushed ? BST_PUSHED : 0) | (b->focus ? BST_FOCUS : 0);
    case BM_SETSTATE:
        // Acting only on a change keeps key repeat and mouse moves from repainting or notifying
        // again and again.
        if (b->pushed != (wp != 0)) {
            b->pushed = wp != 0;
            redraw(h);
            if (type_of(h) == BS_USERBUTTON) notify(h, b->pushed ? BN_HILITE : BN_UNHILITE);
        }
        return 0;
    case BM_SETSTYLE:
        // Only the type bits are replaced; other style bits in wp are ignored.
        SetWindowLong(h, GWL_STYLE, LPARAM((style(h) & ~DWORD(BS_TYPEMASK)) | (wp & BS_TYPEMASK)));
        if (lp) redraw(h);
        return 0;
    case WM_LBUTTONDBLCLK:
        switch (type_of(h)) {
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
        case BS_OWNERDRAW:
        case BS_USERBUTTON:
            notify(h, BN_DOUBLECLICKED);
            return 0;
        // For the remaining types the second press is an ordinary one, so two quick clicks on a
        // check box toggle it twice.
        default:
            break;
        }
        [[fallthrough]];
    case WM_LBUTTONDOWN:
        if (type_of(h) == BS_GROUPBOX) return 0;
        SetFocus(h);
        // Capture brings the moves and the release here even when the cursor is outside.
        SetCapture(h);
        b->tracking = true;
        SendMessage(h, BM_SETSTATE, TRUE, 0);
        return 0;
    case WM_MOUSEMOVE:
        if (b->tracking) {
            RECT rc;
            GetClientRect(h, &rc);
            // Captured coordinates can be negative, so the words are sign-extended: 0xFFFB is -5,
            // not 65531.
            POINT p{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
            SendMessage(h, BM_SETSTATE, PtInRect(&rc, p), 0);
        }
        return 0;
    case WM_LBUTTONUP:
        if (b->tracking) {
            // Cleared before the capture is released, so a message caused by that finds no press
            // in progress.
            b->tracking = false;
            ReleaseCapture();
            RECT rc;
            GetClientRect(h, &rc);
            POINT p{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
            bool inside = PtInRect(&rc, p);
            // The button is up again before click() notifies the parent; a release outside ends
            // the press without a click.
            SendMessage(h, BM_SETSTATE, FALSE, 0);
            if (inside) click(h);
        }
        return 0;
    case WM_KEYDOWN:
        if (wp == VK_SPACE && type_of(h) != BS_GROUPBOX) SendMessage(h, BM_SETSTATE, TRUE, 0);
        return 0;
    case WM_KEYUP:
        // A space bar pressed while another window had the focus does not click when released
        // here.
        if (wp == VK_SPACE && b->pushed) {
            SendMessage(h, BM_SETSTATE, FALSE, 0);
            click(h);
        }
        return 0;
    // Ends a mouse press without a click.
    case WM_CANCELMODE:
        if (b->tracking) {
            b->tracking = false;
            ReleaseCapture();
            SendMessage(h, BM_SETSTATE, FALSE, 0);
        }
        return 0;
    case WM_SETFOCUS:
        b->focus = true;
        redraw(h);
        focus_gained(h);
        return 0;
    case WM_KILLFOCUS:
        b->focus = false;
        // Losing the focus cancels a keyboard press, whose key-up would go elsewhere; a mouse
        // press is still ended by its release or WM_CANCELMODE.
        if (b->pushed && !b->tracking) SendMessage(h, BM_SETSTATE, FALSE, 0);
        redraw(h);
        focus_lost(h, HWND(wp));
        return 0;
    case WM_ENABLE:
        redraw(h);
        return 0;
    case WM_SETTEXT: {
        // The new text must be stored before the repaint is requested.
        LRESULT r = DefWindowProc(h, msg, wp, lp);
        redraw(h);
        return r;
    }
    case WM_SETFONT:
        b->font = HFONT(wp);
        if (lp) redraw(h);
        return 0;
    case WM_GETFONT:
        return b->font;
    case WM_ERASEBKGND:
        // Reported as erased because paint() fills the background where needed; a group box fills
        // only behind its caption, sparing the controls it frames.
        return 1;
    case WM_PAINT:
        paint(h, *b);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

} // namespace

void register_button() {
    WNDCLASS wc{};
    // Without CS_DBLCLKS the WM_LBUTTONDBLCLK branch would receive nothing.
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = button_proc;
    wc.cbWndExtra = 2;
    wc.lpszClassName = "BUTTON";
    win::register_system_class(wc);
}

} // namespace kestro::ctl
