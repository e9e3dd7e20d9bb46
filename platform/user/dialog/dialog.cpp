// The dialog manager: dialogs from templates, their default procedure, modal loops and the
// keyboard interface of IsDialogMessage.
#include "../controls/ctl.h"
#include "kestro/resources.h"
#include "kestro/dlgtemplate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace kestro::dlg {
namespace {

// Builds dialog windows from parsed templates, keeps one Dialog record per window in g_dialogs,
// and runs them modally or leaves them to the caller's message loop. The creation calls meet in
// create_from, which makes the window and its controls and then sends WM_INITDIALOG through
// DefDlgProc; the DialogBox calls go on into run_modal, which loops until EndDialog marks the
// record ended or the window is gone. DefDlgProc asks the dialog's own procedure first and
// supplies the defaults afterwards. Keyboard input passes through dialog_message, from the modal
// loop or from IsDialogMessage. The record dies in WM_NCDESTROY, so code that has sent messages or
// called the dialog procedure must look it up again.
struct Dialog {
    // Stays null until create_from has made the window, so messages sent during window creation
    // get the default handling only.
    DLGPROC proc = nullptr;
    int result = 0;
    // Set by EndDialog and polled by run_modal's loop; the window still exists at that point.
    bool ended = false;
    WORD def_id = 0;
    bool has_def = false;
    // The font reported by WM_GETFONT. WM_SETFONT may replace it with a font the caller owns,
    // which is why own_font is kept apart for deletion.
    HFONT font = 0;
    HFONT own_font = 0; // made from the template, deleted with the dialog
    // Pixel size of the base units the dialog was laid out with, kept so that MapDialogRect
    // converts with the same numbers.
    int base_x = 0, base_y = 0;
    HWND saved_focus = 0;
    HWND disabled_owner = 0; // the owner a modal loop disabled, enabled again as the dialog ends
};
ctl::StateMap<Dialog> g_dialogs;

const char kDialogClass[] = "#32770";

// Base units of a font: average width of the alphabet and the character height.
void base_units_of(HFONT font, int& bx, int& by) {
    // These values stand if no device context or text metrics can be had, so callers always get
    // units they can multiply by.
    bx = 8;
    by = 16;
    HDC dc = CreateCompatibleDC(0);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRIC tm{};
    if (GetTextMetrics(dc, &tm) && tm.tmHeight > 0) {
        by = tm.tmHeight;
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        DWORD ext = GetTextExtent(dc, kAlphabet, 52);
        int w = LOWORD(ext);
        // The 52 letters are averaged with rounding: w / 26 is twice the average width, and adding
        // 1 before halving rounds it. A width of 338 gives 13, then 14 / 2 = 7.
        bx = w > 0 ? (w / 26 + 1) / 2 : std::max<int>(1, tm.tmAveCharWidth);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
}

Dialog* dialog_of(HWND h) {
    return g_dialogs.get(h);
}

// Visible and enabled by its own style (the dialog itself may not be shown yet).
bool usable(HWND h) {
    DWORD s = ctl::style(h);
    return (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

// The control may answer differently for a particular message, so dialog_message passes the one in
// hand; a null m asks for the general kind of control.
LRESULT dlgcode(HWND h, MSG* m) {
    return SendMessage(h, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(m));
}

// A snapshot in sibling order, which is also the order of the Tab key and of the mnemonic search.
std::vector<HWND> controls_of(HWND dlg) {
    std::vector<HWND> v;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        v.push_back(c);
    return v;
}

// The direct child of dlg that holds h (h itself or an ancestor), 0 if none.
HWND child_of(HWND dlg, HWND h) {
    // Focus may sit deeper than the dialog's own controls, for instance in the edit field inside a
    // combo box; the climb then yields the combo box. Starting from dlg itself or from a window
    // outside it runs off the top and gives 0.
    while (h && GetParent(h) != dlg)
        h = GetParent(h);
    return h;
}

void select_all_if_edit(HWND h) {
    // The 16-bit form of EM_SETSEL packs start and end into lParam: 0 to 0x7FFF selects the whole
    // text.
    if (dlgcode(h, nullptr) & DLGC_HASSETSEL) SendMessage(h, EM_SETSEL, 0, MAKELPARAM(0, 0x7FFF));
}

// The id is recorded even if no such control exists or the change of look is held back, so
// DM_GETDEFID reports the new default at once. Both looks are changed only after WM_GETDLGCODE
// confirms a push button in the opposite state, so other control types never get a button style.
void set_default(HWND dlg, Dialog& d, WORD id) {
    // A push button with the focus keeps the default look; the new default button takes it
    // when the focus leaves the push buttons.
    HWND focus = GetFocus();
    bool focus_on_push = focus && GetParent(focus) == dlg &&
                         (dlgcode(focus, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON));
    if (d.has_def && d.def_id != id)
        if (HWND old = GetDlgItem(dlg, d.def_id); old && old != focus)
            if (dlgcode(old, nullptr) & DLGC_DEFPUSHBUTTON)
                SendMessage(old, BM_SETSTYLE, WPARAM(BS_PUSHBUTTON), TRUE);
    d.def_id = id;
    d.has_def = true;
    if (HWND now = GetDlgItem(dlg, id); now && (!focus_on_push || now == focus))
        if (dlgcode(now, nullptr) & DLGC_UNDEFPUSHBUTTON)
            SendMessage(now, BM_SETSTYLE, WPARAM(BS_DEFPUSHBUTTON), TRUE);
}

// A control reached by its mnemonic: buttons are clicked, a static or group box passes the
// focus on to the next control that takes it.
bool do_mnemonic(HWND dlg, char key) {
    // The cast keeps characters above 127 from reaching toupper as negative values, which is
    // undefined where char is signed.
    key = char(std::toupper(static_cast<unsigned char>(key)));
    for (HWND c : controls_of(dlg)) {
        if (!usable(c)) continue;
        char text[256];
        GetWindowText(c, text, sizeof text);
        LRESULT code = dlgcode(c, nullptr);
        // Static text that shows its ampersands literally has no mnemonic. The style bits are read
        // this way only for non-buttons, because the low style word means something different in
        // each control class, and only for the text types up to SS_RIGHT.
        if ((code & DLGC_STATIC) && (ctl::style(c) & SS_NOPREFIX) && !(code & DLGC_BUTTON) &&
            (ctl::style(c) & SS_TYPEMASK) <= SS_RIGHT)
            continue;
        // The first usable match in sibling order wins, so with a duplicate letter the later
        // control is not reached.
        if (ctl::mnemonic(text) != key) continue;
        if (code & DLGC_STATIC) {
            HWND next = c;
            for (HWND o = GetWindow(c, GW_HWNDNEXT); o; o = GetWindow(o, GW_HWNDNEXT))
                if (usable(o) && !(dlgcode(o, nullptr) & DLGC_STATIC)) {
                    next = o;
                    break;
                }
            // The search does not wrap round to the start. With nothing after the label to take
            // the focus, the key still counts as used.
            if (next == c) return true;
            SetFocus(next);
            select_all_if_edit(next);
            return true;
        }
        if (code & DLGC_BUTTON) {
            // Push buttons are clicked without moving the focus here first; check boxes and radio
            // buttons take the focus and are then clicked.
            if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                SendMessage(c, ctl::click_message(), 0, 0);
            } else {
                SetFocus(c);
                SendMessage(c, ctl::click_message(), 0, 0);
            }
            return true;
        }
        SetFocus(c);
        return true;
    }
    return false;
}

} // namespace

namespace {
// A static inside a function is built on first use, so the observer can be set from another file's
// static initialiser.
std::function<void(HWND)>& init_observer() {
    static std::function<void(HWND)> fn;
    return fn;
}
} // namespace

// The observer is called once the controls exist and before WM_INITDIALOG. It may destroy the
// dialog, in which case creation returns 0; an empty function turns it off.
void set_init_observer(std::function<void(HWND)> fn) {
    init_observer() = std::move(fn);
}

// Creates a dialog from a parsed template; the caller shows it.
HWND create_from(HINSTANCE inst, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param) {
    HFONT font = 0;
    if (t.style & DS_SETFONT) {
        // Point size at 96 dots per inch.
        int height = -MulDiv(t.point_size, 96, 72);
        font = CreateFont(height, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, t.face.c_str());
    }
    int bx, by;
    base_units_of(font, bx, by);
    auto px = [&](int v, int base, int div) { return (v * base) / div; };
    // Horizontal units are quarters of the base width and vertical ones eighths of the height. The
    // far edges are converted from the sums, not from the sizes: with a base width of 7, x = 3 and
    // cx = 3 give edges 5 and 10.
    RECT rc{int16_t(px(t.x, bx, 4)), int16_t(px(t.y, by, 8)), int16_t(px(t.x + t.cx, bx, 4)),
            int16_t(px(t.y + t.cy, by, 8))};
    // The window is made hidden and shown only at the end, so the controls and WM_INITDIALOG do
    // their work before anything appears.
    DWORD style = t.style & ~DWORD(WS_VISIBLE);
    if (t.style & DS_MODALFRAME) style |= WS_DLGFRAME;
    DWORD ex = (t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
    // The position is of the client area, in the owner's client coordinates.
    RECT frame = rc;
    AdjustWindowRectEx(&frame, style, !t.menu.empty(), ex);
    POINT origin{0, 0};
    if (parent && !(t.style & DS_ABSALIGN)) ClientToScreen(parent, &origin);
    // A child window is already placed in its parent's client coordinates, so no screen offset
    // applies.
    if (style & WS_CHILD) origin = {0, 0};
    HMENU menu = 0;
    if (!t.menu.empty() && !(style & WS_CHILD)) {
        menu = LoadMenu(inst, t.menu.id ? MAKEINTRESOURCE(*t.menu.id) : t.menu.name.c_str());
        if (!menu) { // a template naming a menu it does not have fails
            if (font) DeleteObject(font);
            return 0;
        }
    }
    const char* cls = t.cls.empty() ? kDialogClass : t.cls.c_str();
    HWND owner = parent;
    HWND h = CreateWindowEx(ex, cls, t.caption.c_str(), style, frame.left + origin.x,
                            frame.top + origin.y, frame.right - frame.left,
                            frame.bottom - frame.top, owner, menu, inst, nullptr);
    // No record owns the font or menu yet, so both are released by hand here. Later failures
    // destroy the window instead, and the font goes with its record.
    if (!h) {
        if (menu) DestroyMenu(menu);
        if (font) DeleteObject(font);
        return 0;
    }
    Dialog* d = dialog_of(h);
    if (!d) d = &g_dialogs.make(h); // a custom class that did not reach DefDlgProc yet
    d->proc = proc;
    d->font = font;
    d->own_font = font;
    d->base_x = bx;
    d->base_y = by;
    SetWindowLong(h, DWL_DLGPROC, LPARAM(uint32_t(reinterpret_cast<uintptr_t>(proc))));
    if (font) SendMessage(h, WM_SETFONT, WPARAM(font), FALSE);

    for (const ItemTemplate& it : t.items) {
        DWORD cs = it.style | WS_CHILD;
        std::string text = it.text.name;
        // Text given as a resource number is passed on in the "#number" form, so 12 becomes "#12".
        if (it.text.id) text = "#" + std::to_string(*it.text.id);
        HWND c =
            CreateWindowEx(0, it.cls.c_str(), text.c_str(), cs, px(it.x, bx, 4), px(it.y, by, 8),
                           px(it.cx, bx, 4), px(it.cy, by, 8), h, HMENU(it.id), inst,
                           it.extra.empty() ? nullptr : const_cast<uint8_t*>(it.extra.data()));
        if (!c) {
            // A control that cannot be made ends the dialog.
            DestroyWindow(h);
            return 0;
        }
        if (font) SendMessage(c, WM_SETFONT, WPARAM(font), FALSE);
        // Creating a control or setting its font can run code that destroys the dialog, so the
        // record is fetched afresh for each control.
        if (!dialog_of(h)) return 0;
        Dialog* dd = dialog_of(h);
        // The first control that reports itself as a default push button gives the dialog its
        // default id; later ones do not change it.
        if (!dd->has_def && (SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
            dd->def_id = it.id;
            dd->has_def = true;
        }
    }
    if (auto& observe = init_observer()) {
        observe(h);
        if (!IsWindow(h)) return 0;
    }
    HWND first = GetNextDlgTabItem(h, 0, FALSE);
    // FALSE from the dialog procedure means it has placed the focus itself. After TRUE the first
    // tab stop is looked up again, since the procedure may have hidden, disabled or destroyed
    // controls.
    if (DefDlgProc(h, WM_INITDIALOG, WPARAM(first), param) && IsWindow(h)) {
        // TRUE: the dialog manager gives the focus to the first control that takes it.
        first = GetNextDlgTabItem(h, 0, FALSE);
        if (first) {
            SetFocus(first);
            select_all_if_edit(first);
        }
    }
    if (!IsWindow(h)) return 0;
    if (t.style & WS_VISIBLE) ShowWindow(h, SW_SHOWNORMAL);
    return h;
}

// Accepts a numeric id, a "#number" string or a resource name: "#100" finds the same template as
// id 100.
std::optional<DialogTemplate> find_template(HINSTANCE inst, LPCSTR name) {
    std::string module = resources::module_of(inst);
    const resources::Resource* r = nullptr;
    if (IS_INTRESOURCE(name))
        r = resources::find(module, resources::kDialog, WORD(uintptr_t(name)));
    else if (name && name[0] == '#')
        r = resources::find(module, resources::kDialog, WORD(std::atoi(name + 1)));
    else if (name)
        r = resources::find(module, resources::kDialog, std::string_view(name));
    if (!r) return std::nullopt;
    return parse_template(r->data, r->size);
}

bool dialog_message(HWND dlg, MSG* m, bool call_filter);

int run_modal(HWND dlg, HWND owner) {
    if (!dlg) return -1;
    bool disabled = false;
    // An owner that is already disabled, say by an outer modal dialog, is left alone and so is not
    // wrongly enabled when this dialog ends.
    if (owner && IsWindow(owner) && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabled = true;
    }
    // Whatever holds the mouse, such as a drag in progress, is told to stop before the loop takes
    // over the input.
    if (HWND c = GetCapture()) SendMessage(c, WM_CANCELMODE, 0, 0);
    Dialog* d = dialog_of(dlg);
    if (d && disabled) d->disabled_owner = owner;
    // EndDialog may have been called during WM_INITDIALOG; such a dialog is never shown here, and
    // the done test is already true.
    if (d && !d->ended) ShowWindow(dlg, SW_SHOWNORMAL);
    std::function<bool()> done = [dlg] {
        Dialog* x = dialog_of(dlg);
        return !x || x->ended;
    };
    // The loop has called the message filter hook already.
    std::function<bool(MSG&)> filter = [dlg](MSG& m) { return dialog_message(dlg, &m, false); };
    win::modal_loop(dlg, owner, MSGF_DIALOGBOX, done, filter);
    int result = 0;
    // Must be read before DestroyWindow, which drops the record. A dialog destroyed without
    // EndDialog returns 0.
    if ((d = dialog_of(dlg))) result = d->result;
    // Covers the dialogs for which EndDialog did not enable the owner: those ended before
    // disabled_owner was recorded and those destroyed outright.
    if (disabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dlg)) {
        if (owner && IsWindow(owner) && GetActiveWindow() == dlg) SetActiveWindow(owner);
        DestroyWindow(dlg);
    }
    return result;
}

// A control or other inner window passed as parent is replaced by the window at the end of its
// GetParent chain, so that the modal loop disables that window and not just a part of it.
HWND owner_of(HWND parent) {
    if (!parent || !IsWindow(parent)) return 0;
    while (GetParent(parent))
        parent = GetParent(parent);
    return parent;
}

// The siblings of ctl between the WS_GROUP controls around it.
std::vector<HWND> group(HWND ctl) {
    HWND parent = GetParent(ctl);
    std::vector<HWND> all;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        all.push_back(c);
    size_t at = 0;
    while (at < all.size() && all[at] != ctl)
        ++at;
    if (at == all.size()) return {ctl};
    size_t start = at;
    while (start > 0 && !(ctl::style(all[start]) & WS_GROUP))
        --start;
    size_t end = at + 1;
    while (end < all.size() && !(ctl::style(all[end]) & WS_GROUP))
        ++end;
    return {all.begin() + long(start), all.begin() + long(end)};
}

LRESULT CALLBACK dialog_class_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefDlgProc(h, msg, wp, lp);
}

// The constructor of the static object below registers the class during start-up, before a dialog
// can be asked for. DLGWINDOWEXTRA reserves the window bytes that the DWL_ offsets address.
struct Registrar {
    Registrar() {
        WNDCLASS wc{};
        wc.style = CS_SAVEBITS | CS_DBLCLKS;
        wc.lpfnWndProc = dialog_class_proc;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
        wc.lpszClassName = kDialogClass;
        win::register_system_class(wc);
    }
};
Registrar registrar;

} // namespace kestro::dlg

namespace kestro::ctl {
std::vector<HWND> group_members(HWND ctl) {
    return dlg::group(ctl);
}
} // namespace kestro::ctl

using namespace kestro;
using namespace kestro::dlg;

EXPORT LRESULT DefDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Dialog* d = dialog_of(h);
    if (!d) {
        // A window being destroyed must not get a new record, since no later message would remove
        // it. Otherwise the first message makes one, which also serves custom classes that call
        // DefDlgProc.
        if (msg == WM_NCDESTROY || !IsWindow(h)) return DefWindowProc(h, msg, wp, lp);
        d = &g_dialogs.make(h);
    }
    if (d->proc) {
        // Cleared first so that a procedure which handles a message without setting a result
        // returns 0 and not a value left from an earlier message.
        SetWindowLong(h, DWL_MSGRESULT, 0);
        BOOL handled = d->proc(h, msg, wp, lp);
        if (!(d = dialog_of(h))) return handled;
        // For these messages the procedure's return value is itself the answer, a brush or an
        // index for example; for others it only says whether the message was handled and the
        // answer is in DWL_MSGRESULT. WM_INITDIALOG is returned even when FALSE, because that
        // tells create_from to leave the focus alone.
        switch (msg) {
        case WM_INITDIALOG:
        case WM_CTLCOLOR:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
            if (handled || msg == WM_INITDIALOG) return handled;
            break;
        default:
            if (handled) return GetWindowLong(h, DWL_MSGRESULT);
        }
    } else if (msg == WM_INITDIALOG) {
        return TRUE;
    }
    switch (msg) {
    case WM_NCDESTROY: {
        if (d->own_font) DeleteObject(d->own_font);
        g_dialogs.drop(h);
        return DefWindowProc(h, msg, wp, lp);
    }
    case DM_GETDEFID:
        return d->has_def ? MAKELPARAM(d->def_id, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        set_default(h, *d, WORD(wp));
        return TRUE;
    case WM_SETFONT:
        d->font = HFONT(wp);
        return 0;
    case WM_GETFONT:
        return d->font;
    case WM_CLOSE:
        // Closing is the Cancel button, when there is one that works.
        if (HWND c = GetDlgItem(h, IDCANCEL); !c || IsWindowEnabled(c))
            PostMessage(h, WM_COMMAND, IDCANCEL, MAKELPARAM(c, BN_CLICKED));
        return 0;
    case WM_CTLCOLOR: {
        HDC dc = HDC(wp);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        WORD type = HIWORD(lp);
        return GetStockObject(type == CTLCOLOR_EDIT || type == CTLCOLOR_LISTBOX ? WHITE_BRUSH
                                                                                : LTGRAY_BRUSH);
    }
    case WM_ACTIVATE:
        if (wp == WA_INACTIVE) {
            HWND f = GetFocus();
            // Remembered so that activation can put the user back on the same control. The checks
            // on return guard against a control that was destroyed or moved elsewhere meanwhile.
            if (f && IsChild(h, f)) d->saved_focus = f;
        } else if (d->saved_focus && IsWindow(d->saved_focus) && IsChild(h, d->saved_focus)) {
            SetFocus(d->saved_focus);
        } else if (HWND first = GetNextDlgTabItem(h, 0, FALSE)) {
            SetFocus(first);
        }
        return 0;
    case WM_SETFOCUS:
        if (HWND first = GetNextDlgTabItem(h, 0, FALSE)) SetFocus(first);
        return 0;
    case WM_NEXTDLGCTL: {
        // A nonzero low word of lParam means wParam is the control itself; otherwise wParam only
        // gives the direction, nonzero for backwards.
        HWND next = LOWORD(lp) ? HWND(wp) : GetNextDlgTabItem(h, GetFocus(), wp != 0);
        if (next) {
            SetFocus(next);
            select_all_if_edit(next);
        }
        return 0;
    }
    case WM_ERASEBKGND: {
        HDC dc = HDC(wp);
        if (!dc) return 0;
        RECT rc;
        GetClientRect(h, &rc);
        // Sent to the dialog itself so that its procedure can choose the background brush; light
        // grey is the fallback when it yields none.
        HBRUSH b = HBRUSH(SendMessage(h, WM_CTLCOLOR, wp, MAKELPARAM(h, CTLCOLOR_DLG)));
        FillRect(dc, &rc, b ? b : HBRUSH(GetStockObject(LTGRAY_BRUSH)));
        return 1;
    }
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

EXPORT HWND CreateDialogIndirectParam(HINSTANCE inst, LPCDLGTEMPLATE tpl, HWND parent, DLGPROC proc,
                                      LPARAM param) {
    // The size is not known: the parser stops at the end of the last control.
    auto t = parse_template(static_cast<const uint8_t*>(tpl), size_t(1) << 20);
    if (!t) return 0;
    return create_from(inst, *t, parent, proc, param);
}

EXPORT HWND CreateDialogIndirect(HINSTANCE inst, LPCDLGTEMPLATE tpl, HWND parent, DLGPROC proc) {
    return CreateDialogIndirectParam(inst, tpl, parent, proc, 0);
}

EXPORT HWND CreateDialogParam(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc,
                              LPARAM param) {
    auto t = find_template(inst, name);
    if (!t) return 0;
    return create_from(inst, *t, parent, proc, param);
}

EXPORT HWND CreateDialog(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc) {
    return CreateDialogParam(inst, name, parent, proc, 0);
}

EXPORT int DialogBoxParam(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    auto t = find_template(inst, name);
    if (!t) return -1;
    HWND owner = owner_of(parent);
    HWND dlg = create_from(inst, *t, owner, proc, param);
    if (!dlg) return -1;
    return run_modal(dlg, owner);
}

EXPORT int DialogBox(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc) {
    return DialogBoxParam(inst, name, parent, proc, 0);
}

EXPORT int DialogBoxIndirectParam(HINSTANCE inst, HGLOBAL mem, HWND parent, DLGPROC proc,
                                  LPARAM param) {
    const void* p = GlobalLock(mem);
    if (!p) return -1;
    // Here the memory block's size bounds the parser, unlike the form that takes a bare pointer.
    auto t = parse_template(static_cast<const uint8_t*>(p), GlobalSize(mem));
    GlobalUnlock(mem);
    if (!t) return -1;
    HWND owner = owner_of(parent);
    HWND dlg = create_from(inst, *t, owner, proc, param);
    if (!dlg) return -1;
    return run_modal(dlg, owner);
}

EXPORT int DialogBoxIndirect(HINSTANCE inst, HGLOBAL mem, HWND parent, DLGPROC proc) {
    return DialogBoxIndirectParam(inst, mem, parent, proc, 0);
}

// Only marks and hides the dialog, so it can be called from inside the dialog procedure. A second
// call replaces the result, and a window without a record is ignored.
EXPORT void EndDialog(HWND h, int result) {
    Dialog* d = dialog_of(h);
    if (!d) return;
    d->result = result;
    d->ended = true;
    // The owner is enabled before the dialog goes, so that it is the window activated next.
    if (HWND o = d->disabled_owner; o && IsWindow(o)) EnableWindow(o, TRUE);
    d->disabled_owner = 0;
    // A modeless dialog is hidden; the modal loop destroys a modal one when it returns.
    ShowWindow(h, SW_HIDE);
}

EXPORT BOOL IsDialogMessage(HWND dlg, LPMSG m) {
    return dialog_message(dlg, m, true);
}

// True means the message has been dealt with, including plain dispatch, so the caller must not
// dispatch it again. Messages for windows outside the dialog return false and stay with the
// caller.
bool kestro::dlg::dialog_message(HWND dlg, MSG* m, bool call_filter) {
    if (!m || !dlg || !IsWindow(dlg)) return false;
    if (m->hwnd != dlg && !IsChild(dlg, m->hwnd)) return false;
    if (call_filter && CallMsgFilter(m, MSGF_DIALOGBOX)) return true;
    HWND focus = GetFocus();
    HWND ctl = (focus && IsChild(dlg, focus)) ? child_of(dlg, focus) : 0;
    // Asked of the window the message is for, which may lie deeper than ctl. Where it claims a
    // key, the break leads down to the normal translate and dispatch.
    LRESULT code = dlgcode(m->hwnd, m);
    switch (m->message) {
    case WM_KEYDOWN:
        if (code & DLGC_WANTALLKEYS) break;
        switch (m->wParam) {
        case VK_TAB: {
            if (code & DLGC_WANTTAB) break;
            bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
            HWND next = GetNextDlgTabItem(dlg, ctl, back);
            if (next) {
                SetFocus(next);
                select_all_if_edit(next);
            }
            return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS) break;
            if (!ctl) return TRUE;
            bool back = m->wParam == VK_LEFT || m->wParam == VK_UP;
            HWND next = GetNextDlgGroupItem(dlg, ctl, back);
            if (next && next != ctl) {
                SetFocus(next);
                LRESULT nc = dlgcode(next, nullptr);
                // Arrow keys move the choice together with the focus in a group of automatic radio
                // buttons; other controls only receive the focus.
                if ((nc & DLGC_RADIOBUTTON) &&
                    (ctl::style(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    SendMessage(next, ctl::click_message(), 0, 0);
                else
                    select_all_if_edit(next);
            }
            return TRUE;
        }
        case VK_RETURN: {
            // Enter goes to the focused push button, else to the dialog's default id, else to
            // IDOK. A default of 7 comes back with DC_HASDEFID in the high word and 7 in the low
            // one. The command is sent even if no control has the id, with a null handle.
            WORD id = IDOK;
            HWND btn = 0;
            if (ctl && (dlgcode(ctl, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) &&
                IsWindowEnabled(ctl)) {
                id = WORD(GetDlgCtrlID(ctl));
                btn = ctl;
            } else {
                LRESULT def = SendMessage(dlg, DM_GETDEFID, 0, 0);
                if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
                btn = GetDlgItem(dlg, id);
                if (btn && !IsWindowEnabled(btn)) {
                    MessageBeep(0);
                    return TRUE;
                }
            }
            SendMessage(dlg, WM_COMMAND, id, MAKELPARAM(btn, BN_CLICKED));
            return TRUE;
        }
        case VK_ESCAPE: {
            HWND btn = GetDlgItem(dlg, IDCANCEL);
            if (btn && !IsWindowEnabled(btn)) return TRUE;
            SendMessage(dlg, WM_COMMAND, IDCANCEL, MAKELPARAM(btn, BN_CLICKED));
            return TRUE;
        }
        default:
            break;
        }
        break;
    case WM_CHAR:
        if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) break;
        if (m->wParam == '\t' && !(code & DLGC_WANTTAB)) return TRUE;
        // Letters without Alt act as mnemonics only when the target does not want characters;
        // space and control characters are excluded.
        if (m->wParam > ' ' && do_mnemonic(dlg, char(m->wParam))) return TRUE;
        break;
    case WM_SYSCHAR:
        // With Alt held, the mnemonic is tried without asking what the control wants, so it works
        // from an edit field too. Without a match the message is dispatched as usual.
        if (do_mnemonic(dlg, char(m->wParam))) return TRUE;
        break;
    default:
        break;
    }
    TranslateMessage(m);
    DispatchMessage(m);
    return TRUE;
}

EXPORT HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
    std::vector<HWND> all = controls_of(dlg);
    if (all.empty()) return 0;
    size_t n = all.size(), at = n;
    if (ctl)
        for (size_t i = 0; i < n; ++i)
            if (all[i] == ctl) at = i;
    for (size_t step = 1; step <= n; ++step) {
        size_t i;
        // at == n means there is no starting control, so the scan runs from one end. Otherwise it
        // wraps: with four controls and at = 1 the order is 2, 3, 0, 1 forwards and 0, 3, 2, 1
        // backwards, reaching the start last.
        if (at == n)
            i = previous ? n - step : step - 1;
        else
            i = previous ? (at + n - step) % n : (at + step) % n;
        HWND c = all[i];
        if ((ctl::style(c) & WS_TABSTOP) && usable(c)) return c;
    }
    return ctl;
}

EXPORT HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
    if (!ctl || GetParent(ctl) != dlg) return 0;
    std::vector<HWND> g = group(ctl);
    size_t n = g.size(), at = 0;
    for (size_t i = 0; i < n; ++i)
        if (g[i] == ctl) at = i;
    // Wraps within the group and stops short of ctl itself, which is returned when no other member
    // is usable.
    for (size_t step = 1; step < n; ++step) {
        HWND c = g[previous ? (at + n - step) % n : (at + step) % n];
        if (usable(c)) return c;
    }
    return ctl;
}

EXPORT void SetDlgItemText(HWND dlg, int id, LPCSTR s) {
    SendDlgItemMessage(dlg, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s ? s : ""));
}

EXPORT int GetDlgItemText(HWND dlg, int id, LPSTR buf, int max) {
    if (!buf || max <= 0) return 0;
    // Emptied first, so a missing control leaves an empty string and not old contents.
    buf[0] = 0;
    return int(SendDlgItemMessage(dlg, id, WM_GETTEXT, WPARAM(max), reinterpret_cast<LPARAM>(buf)));
}

EXPORT void SetDlgItemInt(HWND dlg, int id, UINT v, BOOL is_signed) {
    char buf[16];
    if (is_signed)
        std::snprintf(buf, sizeof buf, "%d", int(int16_t(v)));
    else
        std::snprintf(buf, sizeof buf, "%u", unsigned(v));
    SetDlgItemText(dlg, id, buf);
}

// Zero is both a valid value and the failure result, so only ok tells them apart. Spaces around
// the number are allowed; "12a", an empty text, and "-5" read as unsigned all fail.
EXPORT UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL is_signed) {
    if (ok) *ok = FALSE;
    char buf[64];
    if (!GetDlgItem(dlg, id)) return 0;
    GetDlgItemText(dlg, id, buf, sizeof buf);
    const char* p = buf;
    while (*p == ' ')
        ++p;
    bool neg = false;
    if (is_signed && *p == '-') {
        neg = true;
        ++p;
    }
    if (*p < '0' || *p > '9') return 0;
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Stopping inside the loop keeps a long row of digits from overflowing v.
        if (v > 65535) return 0;
    }
    while (*p == ' ')
        ++p;
    if (*p) return 0;
    if (neg) v = -v;
    if (is_signed ? (v < -32768 || v > 32767) : v > 65535) return 0;
    if (ok) *ok = TRUE;
    return UINT(v);
}

EXPORT void CheckDlgButton(HWND dlg, int id, UINT check) {
    SendDlgItemMessage(dlg, id, BM_SETCHECK, WPARAM(check), 0);
}

EXPORT UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) return 0;
    return UINT(SendMessage(c, BM_GETCHECK, 0, 0));
}

// Both ends of the id range are included. A check id outside it clears the whole range.
EXPORT void CheckRadioButton(HWND dlg, int first, int last, int check) {
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        int id = GetDlgCtrlID(c);
        if (id >= first && id <= last) SendMessage(c, BM_SETCHECK, id == check, 0);
    }
}

EXPORT LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessage(c, msg, wp, lp) : 0;
}

EXPORT void MapDialogRect(HWND dlg, LPRECT r) {
    if (!r) return;
    int bx = 8, by = 16;
    if (Dialog* d = dialog_of(dlg)) {
        bx = d->base_x;
        by = d->base_y;
    } else {
        LONG u = GetDialogBaseUnits();
        bx = LOWORD(u);
        by = HIWORD(u);
    }
    // With base units of 8 by 16, a left of 40 becomes 80 and a top of 14 becomes 28.
    r->left = int16_t(r->left * bx / 4);
    r->right = int16_t(r->right * bx / 4);
    r->top = int16_t(r->top * by / 8);
    r->bottom = int16_t(r->bottom * by / 8);
}

EXPORT LONG GetDialogBaseUnits() {
    // Measured with the system font on the first call and kept from then on; width is in the low
    // word, height in the high word.
    static LONG units = [] {
        int bx, by;
        base_units_of(0, bx, by);
        return MAKELONG(WORD(bx), WORD(by));
    }();
    return units;
}

namespace kestro::ctl {
// True once the window has a record, so a custom class counts as a dialog after its first message
// through DefDlgProc.
bool is_dialog(HWND h) {
    return h && dlg::dialog_of(h) != nullptr;
}
} // namespace kestro::ctl
