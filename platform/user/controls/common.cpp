/*
 * Gives the controls a private click message, mnemonic parsing, painting calls and the colours
 * asked from the parent. Each painting call looks its function up by name on first use and keeps
 * the answer, including a failed one. A static object registers the window classes at load time.
 */
#include "ctl.h"

#include <dlfcn.h>

#include <cctype>

namespace kestro::ctl {

UINT click_message() {
    static UINT m = RegisterWindowMessage("KestroButtonClick");
    return m;
}

char mnemonic(const std::string& text) {
    // "&&" stands for a literal ampersand, so "A && &b" gives 'B'. A lone '&' at the end gives 0.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return char(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

namespace {
// The window DCs live in the display layer, which is built on this one; it is looked up when
// the host has loaded it.
template <class F> F lookup(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}
} // namespace

HDC begin_paint(HWND h, PAINTSTRUCT* ps) {
    static auto fn = lookup<HDC (*)(HWND, PAINTSTRUCT*)>("BeginPaint");
    if (!fn) {
        // Without a paint function the window is still validated, as it would otherwise keep
        // receiving WM_PAINT.
        ValidateRect(h, nullptr);
        return 0;
    }
    return fn(h, ps);
}

void end_paint(HWND h, const PAINTSTRUCT* ps) {
    static auto fn = lookup<void (*)(HWND, const PAINTSTRUCT*)>("EndPaint");
    if (fn) fn(h, ps);
}

HDC get_dc(HWND h) {
    static auto fn = lookup<HDC (*)(HWND)>("GetDC");
    return fn ? fn(h) : 0;
}

void release_dc(HWND h, HDC dc) {
    static auto fn = lookup<int (*)(HWND, HDC)>("ReleaseDC");
    if (fn && dc) fn(h, dc);
}

HBRUSH ctl_color(HWND h, HDC dc, WORD type) {
    HWND parent = GetParent(h);
    HBRUSH b = 0;
    if (parent) b = HBRUSH(SendMessage(parent, WM_CTLCOLOR, WPARAM(dc), MAKELPARAM(h, type)));
    // Reached without a parent or when it answers 0; the DC colours are set along with the brush.
    if (!b) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(
            dc, GetSysColor(type == CTLCOLOR_BTN || type == CTLCOLOR_STATIC || type == CTLCOLOR_DLG
                                ? COLOR_BTNFACE
                                : COLOR_WINDOW));
        b = HBRUSH(GetStockObject(
            type == CTLCOLOR_EDIT || type == CTLCOLOR_LISTBOX ? WHITE_BRUSH : LTGRAY_BRUSH));
    }
    return b;
}

namespace {
struct Registrar {
    Registrar() {
        register_button();
        register_static();
        register_edit();
        register_listbox();
        register_combobox();
        register_scrollbar();
    }
};
Registrar registrar;
} // namespace

} // namespace kestro::ctl
