// The 3-D look: registration per program, the automatic look for a task's dialogs, and the
// face brush for WM_CTLCOLOR. The standard controls draw the look of windows marked with it.
#include "ctl3d.h"

#include "gdi.h"
#include "task.h"

#include <map>
#include <strings.h>

namespace {

// Keeps the registrations, the tasks with the automatic look and one shared face brush in a single
// record, and marks windows for the look. An instance registers first, then asks for the automatic
// look for its current task; an observer of new dialogs finds that task and marks the dialog and
// its controls. Dialogs can also be marked by hand, which needs no registration. A static
// registrar offers the calls as the CTL3D module.
struct State {
    std::map<HINSTANCE, int> registered; // instance -> registrations
    std::map<HTASK, HINSTANCE> automatic;
    HBRUSH face = 0;
    bool observing = false;
};
State& st() {
    static State s;
    return s;
}

HBRUSH face_brush() {
    auto& s = st();
    if (!s.face) s.face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    return s.face;
}

// The kind of a standard control for the grbit of Ctl3dSubclassDlg; 0 for any other class.
WORD kind_of(HWND h) {
    char cls[32] = {};
    GetClassName(h, cls, sizeof cls);
    if (strcasecmp(cls, "BUTTON") == 0) return CTL3D_BUTTONS;
    if (strcasecmp(cls, "LISTBOX") == 0) return CTL3D_LISTBOXES;
    if (strcasecmp(cls, "EDIT") == 0) return CTL3D_EDITS;
    if (strcasecmp(cls, "COMBOBOX") == 0) return CTL3D_COMBOS;
    if (strcasecmp(cls, "STATIC") == 0) {
        LONG t = GetWindowLong(h, GWL_STYLE) & SS_TYPEMASK;
        // The rectangle and frame styles are consecutive, from 4 to 9, so one range check covers
        // the six.
        bool frame = t >= SS_BLACKRECT && t <= SS_WHITEFRAME;
        return frame ? CTL3D_STATICFRAMES : CTL3D_STATICTEXTS;
    }
    return 0;
}

void dialog_made(HWND dlg) {
    auto& a = st().automatic;
    auto it = a.find(GetWindowTask(dlg));
    if (it == a.end()) return;
    if (!IsTask(it->first)) {
        a.erase(it);
        return;
    }
    Ctl3dSubclassDlg(dlg, CTL3D_ALL);
}

} // namespace

EXPORT BOOL Ctl3dRegister(HINSTANCE inst) {
    if (!inst) return FALSE;
    auto& s = st();
    ++s.registered[inst];
    if (!s.observing) {
        // Set once and left in place; after the last unregistration the observer finds no entry
        // and does nothing.
        kestro::dlg::set_init_observer(dialog_made);
        s.observing = true;
    }
    return TRUE;
}

EXPORT BOOL Ctl3dUnregister(HINSTANCE inst) {
    auto& s = st();
    auto it = s.registered.find(inst);
    if (it == s.registered.end()) return FALSE;
    // Registrations are counted: after two, the first unregister returns here and the automatic
    // look stays on. Dialogs already marked keep their look even after the last one.
    if (--it->second > 0) return TRUE;
    s.registered.erase(it);
    std::erase_if(s.automatic, [inst](const auto& e) { return e.second == inst; });
    return TRUE;
}

EXPORT BOOL Ctl3dAutoSubclass(HINSTANCE inst) {
    auto& s = st();
    if (!s.registered.count(inst)) return FALSE;
    s.automatic[GetCurrentTask()] = inst;
    return TRUE;
}

EXPORT BOOL Ctl3dSubclassDlg(HWND dlg, WORD grbit) {
    if (!IsWindow(dlg)) return FALSE;
    kestro::look::set_3d(dlg, true);
    // Walks the direct children; grbit chooses which kinds are marked, and a class of kind 0 never
    // is.
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (kind_of(c) & grbit) kestro::look::set_3d(c, true);
    return TRUE;
}

EXPORT BOOL Ctl3dSubclassCtl(HWND h) {
    if (!IsWindow(h)) return FALSE;
    kestro::look::set_3d(h, true);
    return TRUE;
}

EXPORT HBRUSH Ctl3dCtlColorEx(UINT wm, WPARAM wp, LPARAM lp) {
    if (wm != WM_CTLCOLOR) return 0;
    // For WM_CTLCOLOR the high word of lParam is the control type. The brush returned is shared,
    // so callers must not delete it.
    switch (HIWORD(lp)) {
    case CTLCOLOR_MSGBOX:
    case CTLCOLOR_DLG:
    case CTLCOLOR_BTN:
    case CTLCOLOR_STATIC: {
        HDC dc = HDC(wp);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        return face_brush();
    }
    default:
        return 0;
    }
}

EXPORT BOOL Ctl3dColorChange() {
    auto& s = st();
    // A solid brush keeps the colour it was made with, so a system colour change needs a new one.
    if (s.face) DeleteObject(s.face);
    s.face = 0;
    face_brush();
    return TRUE;
}

namespace {
const kestro::modules::AutoRegister registrar{[] {
    kestro::modules::Builtin b;
    b.name = "CTL3D";
    b.file = "CTL3D.DLL";
    b.description = "3-D look of dialogs and controls";
    b.exports = {
        {"Ctl3dRegister", 0, reinterpret_cast<FARPROC>(&Ctl3dRegister)},
        {"Ctl3dUnregister", 0, reinterpret_cast<FARPROC>(&Ctl3dUnregister)},
        {"Ctl3dAutoSubclass", 0, reinterpret_cast<FARPROC>(&Ctl3dAutoSubclass)},
        {"Ctl3dSubclassDlg", 0, reinterpret_cast<FARPROC>(&Ctl3dSubclassDlg)},
        {"Ctl3dSubclassCtl", 0, reinterpret_cast<FARPROC>(&Ctl3dSubclassCtl)},
        {"Ctl3dCtlColorEx", 0, reinterpret_cast<FARPROC>(&Ctl3dCtlColorEx)},
        {"Ctl3dColorChange", 0, reinterpret_cast<FARPROC>(&Ctl3dColorChange)},
    };
    return b;
}()};
} // namespace
