// The COMBOBOX class: an edit (or, for drop-down lists, the box itself) over a list box. The
// list is a child below the edit; a drop-down combo box grows to show it while dropped.
#include "ctl.h"

#include <algorithm>
#include <cstring>

namespace kestro::ctl {
namespace {

// These ids arrive as wParam of WM_COMMAND and tell the two children apart.
constexpr WORD kListId = 1000, kEditId = 1001;

// closed_height is the height of the edit or box alone, full_height includes the list below it.
// edit stays 0 for CBS_DROPDOWNLIST, and the handlers test that to decide whether the text lives
// in the edit or in the combo's own window text.
struct Combo {
    HWND edit = 0, list = 0;
    bool dropped = false;
    int closed_height = 0, full_height = 0;
    HFONT font = 0;
};
StateMap<Combo> g_combos;

// The low two bits hold a number, not flags: CBS_SIMPLE is 1, CBS_DROPDOWN 2 and CBS_DROPDOWNLIST
// 3. Compare with ==, because a bit test for CBS_SIMPLE would also match 3.
LONG kind(HWND h) {
    return LONG(style(h) & 0x3);
}

// Sizes the combo and its children from c.dropped. A combo created 100 high has a closed height of
// 24 and a list of 76 placed at y 24. While closed, the window itself shrinks to 24 so that it
// does not cover what lies below.
void layout(HWND h, Combo& c) {
    RECT rc;
    GetWindowRect(h, &rc);
    int w = rc.right - rc.left;
    int list_h = std::max(0, c.full_height - c.closed_height);
    bool shown = kind(h) == CBS_SIMPLE || c.dropped;
    SetWindowPos(h, 0, 0, 0, w, shown ? c.full_height : c.closed_height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The 17 pixels on the right are left free for the arrow button drawn in WM_PAINT: at a width
    // of 120 the edit gets 103.
    if (c.edit) MoveWindow(c.edit, 0, 0, kind(h) == CBS_SIMPLE ? w : w - 17, c.closed_height, TRUE);
    MoveWindow(c.list, 0, c.closed_height, w, list_h, TRUE);
    ShowWindow(c.list, shown ? SW_SHOWNA : SW_HIDE);
}

// Copies the text of the selected list item to the edit or to the window text. Without a selection
// the text becomes empty.
void update_edit(HWND h, Combo& c) {
    int sel = int(SendMessage(c.list, LB_GETCURSEL, 0, 0));
    std::string text;
    if (sel >= 0) {
        int n = int(SendMessage(c.list, LB_GETTEXTLEN, WPARAM(sel), 0));
        // The buffer has at least 5 bytes, even for a length of 0 or a negative error result, and
        // otherwise one more than the text for the terminator.
        text.resize(size_t(std::max(n, 4)) + 1);
        SendMessage(c.list, LB_GETTEXT, WPARAM(sel), reinterpret_cast<LPARAM>(text.data()));
        text.resize(std::strlen(text.c_str()));
    }
    if (c.edit) {
        SendMessage(c.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessage(c.edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    } else {
        // The default procedure stores the text that WM_PAINT reads back for a combo without an
        // edit.
        DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        InvalidateRect(h, nullptr, TRUE);
    }
}

// The edit of a combo box passes the keys of the list (Up, Down, F4, Alt+Down) to the combo.
WNDPROC g_edit_proc = nullptr;
// Alt+Down arrives as WM_SYSKEYDOWN but is sent on as WM_KEYDOWN. The combo therefore asks
// GetKeyState for the Alt key instead of relying on the message.
LRESULT CALLBACK combo_edit_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) &&
        (wp == VK_UP || wp == VK_DOWN || wp == VK_F4 || wp == VK_PRIOR || wp == VK_NEXT)) {
        SendMessage(GetParent(h), WM_KEYDOWN, wp, lp);
        return 0;
    }
    return CallWindowProc(g_edit_proc, h, msg, wp, lp);
}

// Does nothing for a simple combo or when the state is already right, so repeated calls send no
// second notification. CBN_DROPDOWN goes out before the list is shown, which lets the parent fill
// it first.
void show_dropdown(HWND h, Combo& c, bool show) {
    if (kind(h) == CBS_SIMPLE || c.dropped == show) return;
    if (show) notify(h, CBN_DROPDOWN);
    // The parent may have destroyed the combo while handling CBN_DROPDOWN. c would then refer to
    // freed state, so the window is looked up again before c is touched.
    if (!g_combos.get(h)) return;
    c.dropped = show;
    layout(h, c);
    if (!show) notify(h, CBN_CLOSEUP);
}

LRESULT CALLBACK combo_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Combo* cp = g_combos.get(h);
    // Messages before WM_NCCREATE or after WM_NCDESTROY find no state and get default handling.
    if (!cp && msg != WM_NCCREATE) return DefWindowProc(h, msg, wp, lp);
    if (msg == WM_NCCREATE) {
        g_combos.make(h);
        return DefWindowProc(h, msg, wp, lp);
    }
    Combo& c = *cp;
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
        DWORD st = DWORD(cs->style);
        c.full_height = cs->cy;
        // A height of 100 gives 24 here. A height of 18 gives 18, which leaves a list of height 0.
        c.closed_height = std::min<int>(cs->cy, 24);
        if (kind(h) != CBS_DROPDOWNLIST) {
            DWORD es = WS_CHILD | WS_VISIBLE | ES_LEFT | WS_BORDER;
            if (st & CBS_AUTOHSCROLL) es |= ES_AUTOHSCROLL;
            c.edit = CreateWindow("EDIT", cs->lpszName, es, 0, 0, cs->cx, c.closed_height, h,
                                  kEditId, cs->hInstance, nullptr);
            if (c.edit) {
                WNDPROC old = reinterpret_cast<WNDPROC>(
                    SetWindowLong(c.edit, GWL_WNDPROC, reinterpret_cast<LPARAM>(combo_edit_proc)));
                // The EDIT windows share one class procedure, so the value replaced in the first
                // combo serves the later ones too.
                if (!g_edit_proc) g_edit_proc = old;
            }
        }
        // LBS_NOTIFY is needed because the text follows the selection through LBN_SELCHANGE.
        // WS_VISIBLE is left out, as layout decides whether the list shows.
        DWORD ls = WS_CHILD | WS_BORDER | LBS_NOTIFY | WS_VSCROLL;
        if (st & CBS_SORT) ls |= LBS_SORT;
        if (st & CBS_HASSTRINGS) ls |= LBS_HASSTRINGS;
        if (st & CBS_OWNERDRAWFIXED) ls |= LBS_OWNERDRAWFIXED;
        if (st & CBS_OWNERDRAWVARIABLE) ls |= LBS_OWNERDRAWVARIABLE;
        c.list = CreateWindow("LISTBOX", "", ls, 0, c.closed_height, cs->cx,
                              std::max(0, c.full_height - c.closed_height), h, kListId,
                              cs->hInstance, nullptr);
        // Returning -1 makes the creation of the window fail. The handlers below send to c.list
        // without testing it and rely on this.
        if (!c.list || (kind(h) != CBS_DROPDOWNLIST && !c.edit)) return -1;
        layout(h, c);
        return 0;
    }
    case WM_NCDESTROY:
        g_combos.drop(h);
        return DefWindowProc(h, msg, wp, lp);
    case WM_COMMAND: {
        WORD code = HIWORD(lp);
        if (wp == kEditId) {
            if (code == EN_CHANGE) notify(h, CBN_EDITCHANGE);
            if (code == EN_UPDATE) notify(h, CBN_EDITUPDATE);
            if (code == EN_SETFOCUS) notify(h, CBN_SETFOCUS);
            if (code == EN_KILLFOCUS) notify(h, CBN_KILLFOCUS);
        } else if (wp == kListId) {
            if (code == LBN_SELCHANGE) {
                // The text changes before the parent hears of it, so a CBN_SELCHANGE handler
                // already reads the new text.
                update_edit(h, c);
                notify(h, CBN_SELCHANGE);
            } else if (code == LBN_DBLCLK) {
                notify(h, CBN_DBLCLK);
                // The CBN_DBLCLK handler may have destroyed the combo, so the state is fetched
                // again.
                if (Combo* x = g_combos.get(h)) show_dropdown(h, *x, false);
            }
        }
        return 0;
    }
    case WM_GETDLGCODE: {
        LRESULT r = DLGC_WANTCHARS | DLGC_WANTARROWS;
        auto* m = reinterpret_cast<MSG*>(lp);
        // While the list is down, Enter and Escape must reach WM_KEYDOWN to close it. Without this
        // claim the dialog would use them for its default and cancel buttons.
        if (c.dropped && m && m->message == WM_KEYDOWN &&
            (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
            r |= DLGC_WANTALLKEYS;
        return r;
    }
    case WM_SETFOCUS:
        // The focus passes to the edit with its text selected, so typing replaces it.
        if (c.edit) {
            // The handle is copied because the focus change notifies the parent. If that destroys
            // the combo, c can no longer be read.
            HWND edit = c.edit;
            SetFocus(edit);
            SendMessage(edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
        } else {
            notify(h, CBN_SETFOCUS);
        }
        return 0;
    case WM_KILLFOCUS:
        // With an edit, the focus notifications come from EN_SETFOCUS and EN_KILLFOCUS in
        // WM_COMMAND. Sending them here as well would report them twice.
        if (!c.edit) notify(h, CBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
        if (kind(h) != CBS_SIMPLE) {
            SetFocus(h);
            // SetFocus can run parent code that destroys the combo, hence the new lookup.
            if (Combo* x = g_combos.get(h)) show_dropdown(h, *x, !x->dropped);
        }
        return 0;
    case WM_KEYDOWN:
        // The high bit of GetKeyState means that the key is down.
        if (wp == VK_F4 || ((wp == VK_DOWN || wp == VK_UP) && (GetKeyState(VK_MENU) & 0x8000))) {
            show_dropdown(h, c, !c.dropped);
            return 0;
        }
        if (c.dropped && (wp == VK_RETURN || wp == VK_ESCAPE)) {
            show_dropdown(h, c, false);
            return 0;
        }
        // With an edit, only the four navigation keys go on to the list. A drop-down list passes
        // on every key that was not used above.
        if (c.edit && wp != VK_UP && wp != VK_DOWN && wp != VK_PRIOR && wp != VK_NEXT) return 0;
        // A change comes back as LBN_SELCHANGE, which updates the text.
        SendMessage(c.list, WM_KEYDOWN, wp, lp);
        return 0;
    case WM_CHAR:
        if (!c.edit) SendMessage(c.list, WM_CHAR, wp, lp);
        return 0;
    case WM_SETTEXT:
        if (c.edit) return SendMessage(c.edit, msg, wp, lp);
        return DefWindowProc(h, msg, wp, lp);
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        if (c.edit) return SendMessage(c.edit, msg, wp, lp);
        return DefWindowProc(h, msg, wp, lp);
    case WM_SETFONT:
        c.font = HFONT(wp);
        if (c.edit) SendMessage(c.edit, WM_SETFONT, wp, lp);
        SendMessage(c.list, WM_SETFONT, wp, lp);
        return 0;
    case WM_GETFONT:
        return c.font;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = begin_paint(h, &ps);
        if (!dc) return 0;
        RECT rc{0, 0, 0, 0};
        GetClientRect(h, &rc);
        // While dropped, the client area also covers the list. Painting stops at the closed
        // height, because the list is a child that paints itself.
        rc.bottom = int16_t(c.closed_height);
        if (!c.edit) {
            FillRect(dc, &rc, ctl_color(h, dc, CTLCOLOR_EDIT));
            // Text beyond 255 characters is not drawn.
            char text[256];
            DefWindowProc(h, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
            // Without a font of its own the combo draws with the one already in the DC, and old
            // stays 0 so that nothing is restored.
            HGDIOBJ old = c.font ? SelectObject(dc, c.font) : 0;
            SetBkMode(dc, TRANSPARENT);
            RECT tr = rc;
            tr.left = int16_t(tr.left + 2);
            DrawText(dc, text, -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            if (old) SelectObject(dc, old);
            if (look::is_3d(h))
                look::draw_sunken(dc, rc);
            else
                FrameRect(dc, &rc, HBRUSH(GetStockObject(BLACK_BRUSH)));
        }
        if (kind(h) != CBS_SIMPLE) {
            RECT ar{int16_t(rc.right - 17), 0, rc.right, rc.bottom};
            HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
            FillRect(dc, &ar, face);
            DeleteObject(face);
            FrameRect(dc, &ar, HBRUSH(GetStockObject(BLACK_BRUSH)));
            if (look::is_3d(h)) {
                InflateRect(&ar, -1, -1);
                look::draw_raised(dc, ar);
            }
        }
        end_paint(h, &ps);
        return 0;
    }
    case CB_GETEDITSEL:
        return c.edit ? SendMessage(c.edit, EM_GETSEL, 0, 0) : CB_ERR;
    case CB_SETEDITSEL:
        // The comma operator sends the message, drops its result and returns TRUE.
        return c.edit ? (SendMessage(c.edit, EM_SETSEL, 0, lp), TRUE) : CB_ERR;
    case CB_LIMITTEXT:
        return c.edit ? (SendMessage(c.edit, EM_LIMITTEXT, wp, 0), TRUE) : CB_ERR;
    case CB_ADDSTRING:
        return SendMessage(c.list, LB_ADDSTRING, wp, lp);
    case CB_INSERTSTRING:
        return SendMessage(c.list, LB_INSERTSTRING, wp, lp);
    case CB_DELETESTRING:
        return SendMessage(c.list, LB_DELETESTRING, wp, lp);
    case CB_RESETCONTENT:
        SendMessage(c.list, LB_RESETCONTENT, 0, 0);
        if (c.edit)
            SendMessage(c.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        else
            DefWindowProc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        return CB_OKAY;
    case CB_DIR:
        return SendMessage(c.list, LB_DIR, wp, lp);
    case CB_GETCOUNT:
        return SendMessage(c.list, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL:
        return SendMessage(c.list, LB_GETCURSEL, 0, 0);
    case CB_SETCURSEL: {
        LRESULT r = SendMessage(c.list, LB_SETCURSEL, wp, 0);
        // The text is updated here directly, without going through LBN_SELCHANGE, so this handler
        // itself sends no CBN_SELCHANGE.
        update_edit(h, c);
        return r;
    }
    case CB_GETLBTEXT:
        return SendMessage(c.list, LB_GETTEXT, wp, lp);
    case CB_GETLBTEXTLEN:
        return SendMessage(c.list, LB_GETTEXTLEN, wp, 0);
    case CB_FINDSTRING:
        return SendMessage(c.list, LB_FINDSTRING, wp, lp);
    case CB_FINDSTRINGEXACT:
        return SendMessage(c.list, LB_FINDSTRINGEXACT, wp, lp);
    case CB_SELECTSTRING: {
        LRESULT r = SendMessage(c.list, LB_SELECTSTRING, wp, lp);
        // A search that finds nothing leaves the text alone.
        if (r >= 0) update_edit(h, c);
        return r;
    }
    case CB_GETITEMDATA:
        return SendMessage(c.list, LB_GETITEMDATA, wp, 0);
    case CB_SETITEMDATA:
        return SendMessage(c.list, LB_SETITEMDATA, wp, lp);
    case CB_SETITEMHEIGHT:
        return SendMessage(c.list, LB_SETITEMHEIGHT, 0, lp);
    case CB_GETITEMHEIGHT:
        return SendMessage(c.list, LB_GETITEMHEIGHT, 0, 0);
    case CB_SHOWDROPDOWN:
        show_dropdown(h, c, wp != 0);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return c.dropped;
    case CB_GETDROPPEDCONTROLRECT: {
        if (!lp) return CB_ERR;
        RECT r;
        GetWindowRect(h, &r);
        // Reports the rectangle of the dropped state even while closed: a top of 50 and a full
        // height of 100 give a bottom of 150.
        r.bottom = int16_t(r.top + c.full_height);
        *reinterpret_cast<RECT*>(lp) = r;
        return CB_OKAY;
    }
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

} // namespace

HWND combo_list(HWND combo) {
    Combo* c = g_combos.get(combo);
    return c ? c->list : 0;
}

void register_combobox() {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = combo_proc;
    wc.lpszClassName = "COMBOBOX";
    win::register_system_class(wc);
}

} // namespace kestro::ctl
