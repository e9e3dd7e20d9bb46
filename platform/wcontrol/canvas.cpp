// KSCanvas and KSToolBar, containers that pass their children's commands on, and KSDialog.
#include "palette.h"

namespace kestro::palette {
namespace {

void paint(HWND h, const Control& c) {
    PAINTSTRUCT ps{};
    HDC dc = ctl::begin_paint(h, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(h, &rc);
    // Uses the brush set for this container, or else the shared face brush.
    FillRect(dc, &rc, background(c));
    if (c.kind == Kind::ToolBar)
        look::edge(dc, rc, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    ctl::end_paint(h, &ps);
}

// Shared by both container classes, which differ here only in the kind stored at creation and the
// edge that paint() adds for a tool bar.
LRESULT CALLBACK container_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp, Kind kind) {
    if (msg == WM_NCCREATE) {
        make(h, kind);
        return DefWindowProc(h, msg, wp, lp);
    }
    Control* c = get(h);
    if (!c) return DefWindowProc(h, msg, wp, lp);
    switch (msg) {
    case WM_NCDESTROY:
        drop(h);
        return DefWindowProc(h, msg, wp, lp);
    // Both messages go up with wp and lp unchanged, so the parent sees the child's own id and
    // handle, and its result returns to the child. In nested containers they climb one level at a
    // time.
    case WM_COMMAND:
    case CPN_CTLNOTIFY:
        // The program behind the container answers for the controls in it.
        if (HWND parent = GetParent(h)) return SendMessage(parent, msg, wp, lp);
        return 0;
    // Claims the erase as done, since paint() fills the whole client area.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h, *c);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

LRESULT CALLBACK canvas_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return container_proc(h, msg, wp, lp, Kind::Canvas);
}
LRESULT CALLBACK toolbar_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return container_proc(h, msg, wp, lp, Kind::ToolBar);
}

} // namespace

void register_canvas() {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = canvas_proc;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "KSCanvas";
    win::register_system_class(wc);
    wc.lpfnWndProc = toolbar_proc;
    wc.lpszClassName = "KSToolBar";
    win::register_system_class(wc);

    WNDCLASS dlg{};
    dlg.style = CS_DBLCLKS | CS_SAVEBITS;
    // DefDlgProc keeps its dialog data in the extra window bytes, so the class must reserve
    // DLGWINDOWEXTRA of them.
    dlg.lpfnWndProc = DefDlgProc;
    dlg.cbWndExtra = DLGWINDOWEXTRA;
    dlg.hCursor = LoadCursor(0, IDC_ARROW);
    // System colours given as a class brush are offset by one, so that colour 0 differs from no
    // brush.
    dlg.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    dlg.lpszClassName = "KSDialog";
    win::register_system_class(dlg);
}

} // namespace kestro::palette
