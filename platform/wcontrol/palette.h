// Shared state of the palette's controls.
#pragma once

#include "../user/controls/ctl.h"
#include "wcontrol.h"

namespace kestro::palette {

enum class Kind { Canvas, ToolBar, Static, Button, Spin, Meter };

struct Control {
    Kind kind = Kind::Canvas;
    HBRUSH brush = 0;    // CPSETCTLBRUSH, 0 = the face
    HBITMAP bitmap = 0;  // CPSETCTLBITMAP (buttons)
    bool asking = false; // inside CPN_CTLNOTIFY: a new brush or bitmap needs no repaint
    HFONT font = 0;
    // buttons and spins
    bool pushed = false, tracking = false, focus = false;
    bool lower = false; // spin: the lower arrow is held
    POINT mouse{};
    UINT rate = 0;
    // meters
    int low = 0, high = 100, pos = 0;
};

// State of a palette window, made at WM_NCCREATE and dropped at WM_NCDESTROY.
Control* get(HWND h);
Control& make(HWND h, Kind k);
void drop(HWND h);

// The default face brush (COLOR_BTNFACE), while the defaults are held or a control paints.
HBRUSH face_brush();
// The brush a control paints its background with.
HBRUSH background(const Control& c);
// CPN_CTLNOTIFY to the parent, before the control paints.
void ask_parent(HWND h, Control& c, WORD state, WORD kind);

void register_canvas();
void register_static();
void register_buttons();
void register_spin();
void register_meter();

} // namespace kestro::palette
