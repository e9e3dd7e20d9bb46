// The palette's defaults, its brush and bitmap calls, and its place in the module registry.
#include "palette.h"

#include "task.h"

#include <map>

namespace kestro::palette {
namespace {
struct State {
    // Map entries do not move when others are added, so a pointer from get() stays valid until
    // that window's own record is dropped.
    std::map<HWND, Control> controls;
    int uses = 0;
    bool registered = false;
    HBRUSH face = 0;
};
State& st() {
    static State s;
    return s;
}
} // namespace

Control* get(HWND h) {
    auto it = st().controls.find(h);
    return it == st().controls.end() ? nullptr : &it->second;
}

Control& make(HWND h, Kind k) {
    Control& c = st().controls[h];
    // Resets whatever record the handle had, so a reused handle starts from the defaults.
    c = Control{};
    c.kind = k;
    return c;
}

void drop(HWND h) {
    st().controls.erase(h);
}

HBRUSH face_brush() {
    auto& s = st();
    // Made on first need and shared by the controls until the last release deletes it.
    if (!s.face) s.face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    return s.face;
}

HBRUSH background(const Control& c) {
    return c.brush ? c.brush : face_brush();
}

void ask_parent(HWND h, Control& c, WORD state, WORD kind) {
    HWND parent = GetParent(h);
    if (!parent) return;
    // While this is set, the brush and bitmap calls do not invalidate the control. Otherwise an
    // answer given during painting could cause another paint, and so on.
    c.asking = true;
    SendMessage(parent, CPN_CTLNOTIFY, WPARAM(h), MAKELPARAM(state, kind));
    // The parent may have destroyed the control, so c cannot be trusted here. Callers must look
    // their record up again too.
    if (Control* again = get(h)) again->asking = false;
}

} // namespace kestro::palette

using namespace kestro::palette;

EXPORT BOOL CPREGISTERDEFAULTS() {
    auto& s = st();
    // The classes are registered once and stay so after a release; only the use count and the face
    // brush follow the paired calls.
    if (!s.registered) {
        register_canvas();
        register_static();
        register_buttons();
        register_spin();
        register_meter();
        s.registered = true;
    }
    ++s.uses;
    face_brush();
    return TRUE;
}

EXPORT BOOL CPRELEASEDEFAULTS() {
    auto& s = st();
    // A release without a matching register call is refused, so the count cannot go below zero.
    if (s.uses == 0) return FALSE;
    if (--s.uses == 0 && s.face) {
        // Controls still on the screen make a new one when they paint.
        DeleteObject(s.face);
        s.face = 0;
    }
    return TRUE;
}

EXPORT BOOL CPSETCTLBRUSH(HWND h, HBRUSH brush) {
    Control* c = get(h);
    // Push buttons take no brush; their faces come from CPSETCTLBITMAP, which in turn refuses
    // other kinds.
    if (!c || c->kind == Kind::Button) return FALSE;
    c->brush = brush;
    if (!c->asking) InvalidateRect(h, nullptr, TRUE);
    return TRUE;
}

EXPORT BOOL CPSETCTLBITMAP(HWND h, HBITMAP bitmap) {
    Control* c = get(h);
    if (!c || c->kind != Kind::Button) return FALSE;
    // Setting the same handle again causes no repaint.
    bool changed = c->bitmap != bitmap;
    c->bitmap = bitmap;
    if (changed && !c->asking) InvalidateRect(h, nullptr, TRUE);
    return TRUE;
}

namespace {
// The lambda runs during static initialisation, so the module's description is built before main
// starts.
const kestro::modules::AutoRegister registrar{[] {
    kestro::modules::Builtin b;
    b.name = "WCONTROL";
    b.file = "WCONTROL.DLL";
    b.description = "control palette";
    b.exports = {
        {"CPREGISTERDEFAULTS", 0, reinterpret_cast<FARPROC>(&CPREGISTERDEFAULTS)},
        {"CPRELEASEDEFAULTS", 0, reinterpret_cast<FARPROC>(&CPRELEASEDEFAULTS)},
        {"CPSETCTLBRUSH", 0, reinterpret_cast<FARPROC>(&CPSETCTLBRUSH)},
        {"CPSETCTLBITMAP", 0, reinterpret_cast<FARPROC>(&CPSETCTLBITMAP)},
    };
    return b;
}()};
} // namespace
