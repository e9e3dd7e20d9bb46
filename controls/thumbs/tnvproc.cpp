// KS_ThumbNailView: the outer control with its view, bar and label, and the view itself:
// messages, painting, clicks and drag and drop.
#include "thumbs.h"

#include "ksdocdb.h"
#include "ksimgio.h"

#include <cstring>
#include <strings.h>

namespace ksthumbs {

namespace {

// Runs a thumbnail control as one window procedure in two roles, told apart by style bits: an
// outer window that builds and sizes a bar, a view and an optional label, and the view that shows
// pages and tracks the mouse. TNVM_ messages may go to either window; control_message finds the
// view and its outer first. What a control owns hangs on its windows as properties and is freed in
// clean_up. A drag runs from button_down through mouse_move to button_up, sharing g_pressed and
// g_shared, and the parent hears of it through WM_COMMAND codes.
constexpr int kLabelSize = 41;

DWORD style_of(HWND h) {
    return DWORD(GetWindowLong(h, GWL_STYLE));
}
bool is_view(HWND h) {
    return style_of(h) & (TNVS_VIEW | TNVS_PLAIN);
}
bool is_thumbnail_class(HWND h) {
    char name[32] = {0};
    GetClassName(h, name, sizeof name);
    return strcasecmp(name, "KS_ThumbNailView") == 0;
}
// The view of a control (the window itself when it is one).
HWND view_of(HWND h) {
    return is_view(h) ? h : GetDlgItem(h, TNV_VIEW_ID);
}
// The outer control of a view (a plain view is its own).
HWND outer_of(HWND view) {
    // A TNVS_VIEW window counts as an inner view only while its parent is of the thumbnail class;
    // placed anywhere else it acts as its own outer.
    HWND parent = GetParent(view);
    if ((style_of(view) & TNVS_VIEW) && parent && is_thumbnail_class(parent)) return parent;
    return view;
}
HWND director_of(HWND view) {
    return HWND(GetProp(view, "Director"));
}

// Copies a global block; 0 when it cannot.
HGLOBAL copy_block(HGLOBAL src) {
    // A null handle, an empty block and a failed lock all end in the return of 0, with nothing
    // left locked. Otherwise the caller owns the copy.
    DWORD size = src ? GlobalSize(src) : 0;
    const void* from = size ? GlobalLock(src) : nullptr;
    if (!from) return 0;
    HGLOBAL dst = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size);
    if (void* to = dst ? GlobalLock(dst) : nullptr) {
        std::memcpy(to, from, size);
        GlobalUnlock(dst);
    } else if (dst) {
        GlobalFree(dst);
        dst = 0;
    }
    GlobalUnlock(src);
    return dst;
}

std::string label_text(HWND outer) {
    HGLOBAL g = HGLOBAL(GetProp(outer, "Label"));
    const char* p = g ? static_cast<const char*>(GlobalLock(g)) : nullptr;
    if (!p) return {};
    // The length is bounded by the block, so the text ends at 40 characters even if no zero is
    // found.
    std::string s(p, strnlen(p, kLabelSize - 1));
    GlobalUnlock(g);
    return s;
}

// Replaces the label text (cut to 40); false without memory, and then no label is kept.
bool set_label(HWND outer, const char* text) {
    free_prop_block(outer, "Label");
    // The zero fill supplies the terminator: strncpy writes at most 40 bytes and adds none to a
    // longer text. A name of 45 characters keeps its first 40, and byte 40 stays 0.
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kLabelSize);
    char* p = g ? static_cast<char*>(GlobalLock(g)) : nullptr;
    bool ok = p != nullptr;
    if (p) {
        std::strncpy(p, text ? text : "", kLabelSize - 1);
        GlobalUnlock(g);
        ok = SetProp(outer, "Label", HANDLE(g));
    }
    // The window owns the block only once SetProp has worked; before that it must be freed here.
    if (!ok && g) GlobalFree(g);
    if (HWND label = GetDlgItem(outer, TNV_LABEL_ID))
        SetWindowText(label, ok ? label_text(outer).c_str() : "");
    return ok;
}

void repaint(HWND view) {
    InvalidateRect(view, nullptr, TRUE);
}

// Ends both ways of opening. The repaint is needed after a failure too, because the caller has
// already closed the old context.
int16_t show_first(HWND view, int16_t rc) {
    if (!rc) SETPAGETNVCONTEXT(view, 1);
    repaint(view);
    return rc;
}

int16_t open_file(HWND view, int16_t type, const char* name) {
    CLOSETNVCONTEXT(view);
    if (!name) return show_first(view, TNV_CANNOTOPEN);
    HCURSOR cursor = SetCursor(LoadCursor(0, IDC_WAIT));
    std::string tnv = tnv_name(name);
    int16_t rc = OPENTNVCONTEXT(view, tnv.c_str(), nullptr);
    // Converts only when the thumbnail file cannot be opened and the name given was not already
    // one. "A.PCX" is tried as "A.tnv", then converted into "A.tnv" and opened again; "A.TNV"
    // comes back from tnv_name unchanged, so its error is returned at once. An existing thumbnail
    // file is used without looking at the source.
    if (rc == TNV_CANNOTOPEN && tnv != name) {
        rc = FAX2TNVFILE(name, tnv.c_str(), type);
        if (!rc) rc = OPENTNVCONTEXT(view, tnv.c_str(), nullptr);
    }
    SetCursor(cursor);
    return show_first(view, rc);
}

// Here `label` is the document number that both library calls take, not the label's text. If no
// name is found the property goes, and the paint that show_first asks for then empties the label
// window.
int16_t open_doc(HWND view, DWORD label) {
    CLOSETNVCONTEXT(view);
    HWND outer = outer_of(view);
    if (style_of(outer) & TNVS_LABEL) {
        char name[81] = {0};
        if (GETFAXNAME(label, name, view) == 0)
            set_label(outer, name);
        else
            free_prop_block(outer, "Label");
    }
    return show_first(view, OPENFAXDOCTNVCONTEXT(view, label, nullptr));
}

// A positive result is taken as a page reached; zero or less beeps and leaves the display alone.
// The bar's page count follows from the repaint.
int16_t step(HWND view, int16_t rc) {
    if (rc > 0)
        repaint(view);
    else
        MessageBeep(MB_ICONEXCLAMATION);
    return rc;
}

int16_t set_dir_brush(HWND h, HWND view, WPARAM brush, LPARAM colour) {
    HWND bar = director_of(view);
    if (!bar) return -1;
    // DirBrush holds only a brush made here from a colour, so a brush passed in by the caller is
    // never deleted.
    if (HANDLE old = RemoveProp(h, "DirBrush")) DeleteObject(HGDIOBJ(old));
    HBRUSH use = HBRUSH(brush);
    // Colour 0 means no colour, so black can be had only by passing a brush. With both values 0
    // the bar is sent a null brush.
    if (!use && colour) {
        use = CreateSolidBrush(COLORREF(colour));
        if (use) SetProp(h, "DirBrush", HANDLE(use));
    }
    SendMessage(bar, WM_USER + 2, WPARAM(use), 0);
    return 0;
}

// Frees what a control holds; each property goes as it is freed, so that a second call (a
// WM_DESTROY after WM_CLOSE) frees nothing twice.
void clean_up(HWND h) {
    if (is_view(h)) {
        CLOSETNVCONTEXT(h);
        if (HWND bar = HWND(RemoveProp(h, "Director"))) {
            // The bar is destroyed if it is a sibling or child of the view, or if the view is a
            // plain one. Another window's bar given to an inner view is only unlinked.
            if (GetParent(bar) == GetParent(h) || GetParent(bar) == h || (style_of(h) & TNVS_PLAIN))
                DestroyWindow(bar);
        }
        RemoveProp(h, "Frame");
        RemoveProp(h, "FrameWidth");
    } else if (HWND view = GetDlgItem(h, TNV_VIEW_ID)) {
        // The outer's bar goes with its view's properties.
        CLOSETNVCONTEXT(view);
        // The outer gets WM_DESTROY before its children do, so the view can still be found.
        // Removing Director here keeps the view's own clean-up from destroying the bar again.
        if (HWND bar = HWND(RemoveProp(view, "Director"))) DestroyWindow(bar);
    }
    free_prop_block(h, "Label");
    free_prop_block(h, "DragProp");
    if (HANDLE font = RemoveProp(h, "Font")) DeleteObject(HGDIOBJ(font));
    if (HANDLE brush = RemoveProp(h, "DirBrush")) DeleteObject(HGDIOBJ(brush));
}

// Returning -1 makes the creation of the window fail. That happens when the bar or the view is
// missing, but not for a missing font or label.
LRESULT create(HWND h, const CREATESTRUCT* cs) {
    DWORD style = DWORD(cs->style);
    if (style & (TNVS_VIEW | TNVS_PLAIN)) {
        SetProp(h, "Frame", HANDLE((style & (TNVS_PRESSFRAME | TNVS_RAISED)) ? 1 : 0));
        if (cs->lpCreateParams) {
            // The creation parameter points to a 16-bit window handle, the form in which the outer
            // passes its bar below.
            HWND bar = HWND(*static_cast<const WORD*>(cs->lpCreateParams));
            if (IsWindow(bar)) SendMessage(h, TNVM_SETDIRECTOR, WPARAM(bar), 0);
        }
        return 0;
    }
    HINSTANCE inst = HINSTANCE(GetWindowWord(h, GWW_HINSTANCE));
    HFONT font = CreateFont(16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "");
    if (font) SetProp(h, "Font", HANDLE(font));
    // The bar must exist before the view, which receives its handle while being created. The
    // children start with no size; layout places them on WM_SIZE.
    HWND bar = CreateWindow("KS_Director", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, h,
                            HMENU(TNV_DIRECTOR_ID), inst, nullptr);
    if (!bar) return -1;
    WORD data = WORD(bar);
    // The low style word goes on to the view, whose own create picks the starting Frame from it.
    // Passing the address of a local is enough, as WM_CREATE is handled before CreateWindow
    // returns.
    HWND view =
        CreateWindow("KS_ThumbNailView", "", (style & 0xFFFF) | TNVS_VIEW | WS_CHILD | WS_VISIBLE,
                     0, 0, 0, 0, h, HMENU(TNV_VIEW_ID), inst, &data);
    if (!view) return -1;
    if (font) SendMessage(bar, WM_SETFONT, WPARAM(font), 0);
    if (style & TNVS_LABEL) {
        HWND label = CreateWindow("KSStatic", "", 0x1021 | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, h,
                                  HMENU(TNV_LABEL_ID), inst, nullptr);
        if (label && font) SendMessage(label, WM_SETFONT, WPARAM(font), 0);
    }
    return 0;
}

// Stacks view, bar and label from top to bottom. With h 200 and a text height of 16 the label
// takes 32 rows from 168, the view rows 0 to 142 and the bar 143 to 166, leaving row 167 free.
void layout(HWND outer, int w, int h) {
    int label_h = 0;
    if (HWND label = GetDlgItem(outer, TNV_LABEL_ID)) {
        HDC dc = GetDC(label);
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        ReleaseDC(label, dc);
        label_h = 2 * tm.tmHeight;
        MoveWindow(label, 0, h - label_h, w, label_h, TRUE);
    }
    if (HWND view = GetDlgItem(outer, TNV_VIEW_ID))
        MoveWindow(view, 0, 0, w, h - 25 - label_h, TRUE);
    if (HWND bar = GetDlgItem(outer, TNV_DIRECTOR_ID))
        MoveWindow(bar, 0, h - 25 - label_h, w, 24, TRUE);
}

void paint(HWND view) {
    HWND outer = outer_of(view);
    DWORD style = style_of(outer);
    // A fixed style decides the frame, raised before sunken. With neither, the property counts,
    // which is how the mouse handlers make a TNVS_PRESSFRAME view look pressed.
    int frame = (style & TNVS_RAISED)   ? 1
                : (style & TNVS_SUNKEN) ? 0
                                        : int(uintptr_t(GetProp(view, "Frame")));
    SetProp(view, "Frame", HANDLE(frame));
    UPDATEDISPLAYTNVCONTEXT(view, int16_t(frame), int16_t(uintptr_t(GetProp(view, "FrameWidth"))));
    int16_t current = GETCURRENTPAGETNVCONTEXT(view);
    // While a page is shown each paint rewrites the bar, for example " 2/5 ", so text set with
    // TNVM_SETDIRTEXT lasts only until the next one. With no page the bar's text is left alone.
    if (current > 0) {
        char text[32];
        std::snprintf(text, sizeof text, " %u/%u ", unsigned(current),
                      unsigned(GETTOTALPAGESTNVCONTEXT(view)));
        if (HWND bar = director_of(view)) SetWindowText(bar, text);
    }
    if (outer != view && (style & TNVS_LABEL))
        if (HWND label = GetDlgItem(outer, TNV_LABEL_ID))
            SetWindowText(label, label_text(outer).c_str());
}

// --- mouse ---------------------------------------------------------------------------------

HWND g_pressed = 0; // the view a button went down on

bool within(HWND h, HWND root) {
    for (; h; h = GetParent(h))
        if (h == root) return true;
    return false;
}

// Where a drop over `target` goes: a thumbnail control hands it to its parent; nothing over
// the dragging control itself, nor over another program's windows.
HWND drop_target(HWND source_outer, HWND target) {
    if (!target || within(target, source_outer)) return 0;
    if (GetWindowTask(target) != GetWindowTask(source_outer)) return 0;
    HWND control = 0;
    // Climbs to the top instead of stopping at the first match, so the outermost control wins. An
    // inner view is passed over because its outer matches one step later. Over the view of a
    // control in a dialog, the result is the dialog.
    for (HWND w = target; w; w = GetParent(w))
        if (is_thumbnail_class(w) && !(is_view(w) && (style_of(w) & TNVS_VIEW) && GetParent(w) &&
                                       is_thumbnail_class(GetParent(w))))
            control = w;
    return control ? GetParent(control) : target;
}

bool dragging_cursor(HCURSOR c) {
    // The null test matters because both shared cursors are 0 between drags and would match a null
    // cursor.
    return c && (c == g_shared.drag || c == g_shared.ctrl_drag);
}

void button_down(HWND view) {
    HWND outer = outer_of(view);
    if (style_of(outer) & TNVS_PRESSFRAME) {
        SetProp(view, "Frame", HANDLE(0));
        repaint(view);
    }
    g_shared.saved_focus = SetFocus(view);
    SetCapture(view);
    g_pressed = view;
    g_shared.saved_cursor = GetCursor();
    // Old drag data must go before the notification: the parent can answer TNVN_BEGINDRAG at once
    // with TNVM_SETDRAGDATA and TNVM_SETDRAGCURSORS, and freeing later would discard what it just
    // set.
    free_prop_block(outer, "DragProp");
    notify(GetParent(outer), outer, TNVN_BEGINDRAG);
}

void mouse_move(HWND view, LPARAM lp) {
    // No drag cursor is shown until the parent has supplied both.
    if (g_pressed != view || !g_shared.drag || !g_shared.ctrl_drag) return;
    // The casts keep the sign. Under capture the pointer may be left of or above the view, where a
    // word of 0xFFFB means -5.
    POINT p{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
    ClientToScreen(view, &p);
    HWND under = WindowFromPoint(p);
    if (within(under, outer_of(view)))
        SetCursor(g_shared.saved_cursor);
    else
        SetCursor(GetKeyState(VK_CONTROL) < 0 ? g_shared.ctrl_drag : g_shared.drag);
}

void button_up(HWND view, LPARAM lp) {
    if (g_pressed != view) return;
    g_pressed = 0;
    HWND outer = outer_of(view);
    POINT p{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
    ClientToScreen(view, &p);
    HWND under = WindowFromPoint(p);
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    // Only a release on the view itself is a click, and Shift wins over Ctrl. A release on the
    // control's own bar or label sends nothing, since drop_target refuses it.
    if (under == view) {
        notify(GetParent(outer), outer,
               shift  ? TNVN_SHIFTCLICK
               : ctrl ? TNVN_CTRLCLICK
                      : TNVN_CLICK);
    } else if (HWND to = drop_target(outer, under)) {
        // Set before the notification, because the receiver may send TNVM_ENDDROP while still
        // handling it.
        g_shared.last_drop_ctrl = ctrl;
        notify(to, outer, ctrl ? TNVN_CTRLDROP : TNVN_DROP);
    }
    // The notified window may have destroyed the control, so its handles must be tested before
    // further use.
    if (!IsWindow(view)) return;
    if (style_of(outer) & TNVS_PRESSFRAME) {
        SetProp(view, "Frame", HANDLE(1));
        repaint(view);
    }
    SetCursor(g_shared.saved_cursor);
    // The cursors serve one drag; the parent has to supply them again at the next TNVN_BEGINDRAG.
    g_shared.drag = g_shared.ctrl_drag = 0;
    ReleaseCapture();
    if (IsWindow(g_shared.saved_focus)) SetFocus(g_shared.saved_focus);
}

LRESULT control_message(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    HWND view = view_of(h);
    if (!view) return -1;
    HWND outer = outer_of(view);
    switch (msg) {
    case TNVM_OPENFILE:
        return open_file(view, int16_t(wp), reinterpret_cast<LPCSTR>(lp));
    case TNVM_SETDIRECTOR:
        SetProp(view, "Director", HANDLE(wp));
        if (wp) SendMessage(HWND(wp), WM_USER + 1, WPARAM(view), 0);
        return 0;
    case TNVM_GETPAGE:
        return GETCURRENTPAGETNVCONTEXT(view);
    case TNVM_SETPAGE:
        return step(view, SETPAGETNVCONTEXT(view, int16_t(wp)));
    case TNVM_STEPPAGE:
        return step(view, SETRELATIVEPAGETNVCONTEXT(view, int16_t(wp)));
    case TNVM_RESET:
        CLOSETNVCONTEXT(view);
        SetWindowText(view, lp ? reinterpret_cast<LPCSTR>(lp) : "");
        repaint(view);
        return 0;
    case TNVM_SETDIRTEXT: {
        HWND bar = director_of(view);
        if (!bar) return -1;
        SetWindowText(bar, lp ? reinterpret_cast<LPCSTR>(lp) : "");
        return 0;
    }
    case TNVM_OPENFAXDOC:
        return open_doc(view, DWORD(lp));
    case TNVM_SETFRAMEWIDTH:
        SetProp(view, "FrameWidth", HANDLE(wp));
        repaint(view);
        return 0;
    case TNVM_SETDIRBRUSH:
        return set_dir_brush(h, view, wp, lp);
    case TNVM_SETDRAGCURSORS:
        g_shared.drag = HCURSOR(LOWORD(lp));
        g_shared.ctrl_drag = HCURSOR(HIWORD(lp));
        return 0;
    case TNVM_ENDDROP:
        // Only a Ctrl drop is confirmed to the parent, and clearing the flag afterwards keeps a
        // second TNVM_ENDDROP silent.
        if (g_shared.last_drop_ctrl) notify(GetParent(outer), outer, TNVN_DROPDONE);
        g_shared.last_drop_ctrl = false;
        return 0;
    case TNVM_SETDRAGDATA: {
        // The old data goes first, so a failed copy leaves none. Sending a null block therefore
        // clears the data, though it returns -1.
        free_prop_block(outer, "DragProp");
        HGLOBAL copy = copy_block(HGLOBAL(wp));
        if (!copy) return -1;
        if (!SetProp(outer, "DragProp", HANDLE(copy))) {
            GlobalFree(copy);
            return -1;
        }
        return 0;
    }
    case TNVM_GETDRAGDATA: {
        auto* out = reinterpret_cast<HGLOBAL*>(lp);
        if (!out) return 0;
        *out = copy_block(HGLOBAL(GetProp(outer, "DragProp")));
        // Success is -1 here and 0 is failure, the reverse of TNVM_SETDRAGDATA. The receiver gets
        // a copy of its own, which the control does not track.
        return *out ? -1 : 0;
    }
    case TNVM_SETLABEL:
        return set_label(outer, reinterpret_cast<LPCSTR>(lp)) ? 0 : -1;
    default:
        return 0;
    }
}

} // namespace

LRESULT CALLBACK tnv_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // Relies on TNVM_OPENFILE and TNVM_SETLABEL being the lowest and highest control messages; one
    // numbered outside them would not reach control_message.
    if (msg >= TNVM_OPENFILE && msg <= TNVM_SETLABEL) return control_message(h, msg, wp, lp);
    switch (msg) {
    case WM_CREATE:
        return create(h, reinterpret_cast<CREATESTRUCT*>(lp));
    case WM_SIZE:
        if (!is_view(h)) layout(h, LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_PAINT:
        if (is_view(h)) {
            paint(h);
        } else {
            // The outer draws nothing, but the update region must still be validated or Windows
            // would keep sending WM_PAINT.
            PAINTSTRUCT ps;
            BeginPaint(h, &ps);
            EndPaint(h, &ps);
        }
        return 0;
    case WM_COMMAND:
        // The bar's spin: code 1 the previous page, 2 the next.
        if (is_view(h) && HWND(LOWORD(lp)) == director_of(h) && HIWORD(lp) >= 1 &&
            HIWORD(lp) <= 2) {
            SendMessage(h, TNVM_STEPPAGE, WPARAM(int16_t(HIWORD(lp) == 1 ? -1 : 1)), 0);
            return 0;
        }
        // The outer passes its children's commands up to its own parent unchanged.
        if (!is_view(h)) return SendMessage(GetParent(h), msg, wp, lp);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (is_view(h)) button_down(h);
        return 0;
    case WM_MOUSEMOVE:
        if (is_view(h)) mouse_move(h, lp);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        if (is_view(h)) button_up(h, lp);
        return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        // The second press of a double click arrives as this message instead of a button down, so
        // no new drag starts and the release after it is ignored.
        if (is_view(h) && GETCURRENTPAGETNVCONTEXT(h) > 0)
            notify(GetParent(outer_of(h)), outer_of(h), TNVN_DBLCLK);
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
        // Lets Ctrl change the cursor without a mouse move. The key arrives here because
        // button_down gave the view the focus.
        if (wp == VK_CONTROL && g_pressed == h && dragging_cursor(GetCursor()))
            SetCursor(GetCursor() == g_shared.drag ? g_shared.ctrl_drag : g_shared.drag);
        return 0;
    case WM_CLOSE:
        // WM_CLOSE is not passed on to DefWindowProc, so the window gives up its contents but
        // stays in being.
        clean_up(h);
        return 0;
    case WM_DESTROY:
        clean_up(h);
        // A handle left here could later match a new window that was given the same value.
        if (g_pressed == h) g_pressed = 0;
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

bool register_classes(HINSTANCE instance) {
    WNDCLASS wc{};
    // The global class style lets other programs create these windows, and CS_DBLCLKS is what
    // makes double click messages arrive.
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    wc.hInstance = instance;
    wc.lpfnWndProc = tnv_proc;
    wc.lpszClassName = "KS_ThumbNailView";
    if (!RegisterClass(&wc)) return false;
    // The bar's class reuses the same structure, so style, cursor and background are shared. If
    // this second registration fails the result is false, but the first class stays registered.
    wc.lpfnWndProc = director_proc;
    wc.lpszClassName = "KS_Director";
    return RegisterClass(&wc) != 0;
}

} // namespace ksthumbs
