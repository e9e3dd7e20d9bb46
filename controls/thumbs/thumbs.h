// What the sources of KSTHUMBS share.
#pragma once

#include "ksthumbs.h"

#include "gdi.h"
#include "kernel.h"

#include <string>

namespace ksthumbs {

// Library-wide state, shared by every control.
struct Shared {
    HCURSOR drag = 0, ctrl_drag = 0;
    HCURSOR saved_cursor = 0;
    HWND saved_focus = 0;
    bool last_drop_ctrl = false;
    int16_t uses = 0;
};
extern Shared g_shared;

LRESULT CALLBACK tnv_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK director_proc(HWND, UINT, WPARAM, LPARAM);
bool register_classes(HINSTANCE instance);

// The thumbnail file of a fax file: the text after its last dot becomes "tnv"; a name that
// ends in "tnv" already is used as it is.
std::string tnv_name(const std::string& fax_file);
// A property's global block: freed and removed.
void free_prop_block(HWND h, const char* prop);
// Reports a broken invariant in a task-modal box; then the calling program ends.
[[noreturn]] void assertion_failed(const char* expression, const char* file, int line);
// WM_COMMAND from a control to a window.
void notify(HWND to, HWND control, WORD code);

} // namespace ksthumbs
