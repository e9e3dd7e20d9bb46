// System values of the desktop: a 1024x768 VGA-style screen with the classic default scheme,
// version 3.10 in enhanced mode on a 486 with coprocessor; stock cursors and icons.
#include "internal.h"

#include <array>
#include <map>

namespace kestro::user {
namespace {

constexpr std::array<int16_t, SM_CMETRICS> kMetrics = {
    1024, 768,       // screen
    17,   17,        // SM_CXVSCROLL, SM_CYHSCROLL
    20,              // SM_CYCAPTION
    1,    1,         // border
    4,    4,         // dialog frame
    17,   17,        // thumbs
    32,   32,        // icon
    32,   32,        // cursor
    18,              // SM_CYMENU
    1024, 748,       // full screen client area
    0,               // SM_CYKANJIWINDOW
    1,               // SM_MOUSEPRESENT
    17,   17,        // SM_CYVSCROLL, SM_CXHSCROLL
    0,    0,         // SM_DEBUG, SM_SWAPBUTTON
    0,    0,   0, 0, // reserved
    100,  27,        // SM_CXMIN, SM_CYMIN
    18,   18,        // SM_CXSIZE, SM_CYSIZE
    4,    4,         // SM_CXFRAME, SM_CYFRAME
    100,  27,        // minimum tracking size
    4,    4,         // double-click rectangle
    72,   72,        // icon spacing
    0,    0,   0,    // SM_MENUDROPALIGNMENT, SM_PENWINDOWS, SM_DBCSENABLED
};

std::array<COLORREF, COLOR_COUNT> g_colors = {
    RGB(192, 192, 192), // COLOR_SCROLLBAR
    RGB(192, 192, 192), // COLOR_BACKGROUND
    RGB(0, 0, 128),     // COLOR_ACTIVECAPTION
    RGB(255, 255, 255), // COLOR_INACTIVECAPTION
    RGB(255, 255, 255), // COLOR_MENU
    RGB(255, 255, 255), // COLOR_WINDOW
    RGB(0, 0, 0),       // COLOR_WINDOWFRAME
    RGB(0, 0, 0),       // COLOR_MENUTEXT
    RGB(0, 0, 0),       // COLOR_WINDOWTEXT
    RGB(255, 255, 255), // COLOR_CAPTIONTEXT
    RGB(192, 192, 192), // COLOR_ACTIVEBORDER
    RGB(192, 192, 192), // COLOR_INACTIVEBORDER
    RGB(255, 255, 232), // COLOR_APPWORKSPACE
    RGB(0, 0, 128),     // COLOR_HIGHLIGHT
    RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192), // COLOR_BTNFACE
    RGB(128, 128, 128), // COLOR_BTNSHADOW
    RGB(128, 128, 128), // COLOR_GRAYTEXT
    RGB(0, 0, 0),       // COLOR_BTNTEXT
    RGB(0, 0, 0),       // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
};

struct Cursors {
    std::map<uintptr_t, HCURSOR> stock;
    std::map<uintptr_t, HICON> icons;
    HCURSOR current = 0;
    int show = 0;
};

Cursors& cur() {
    static Cursors c;
    return c;
}

bool stock_cursor(uintptr_t id) {
    return (id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32645);
}

} // namespace
} // namespace kestro::user

using namespace kestro;
using namespace kestro::user;

namespace {
// The screen's size as the display set it (the metrics' defaults until then).
int16_t g_screen_w = 0, g_screen_h = 0;
} // namespace

namespace kestro::win {
void set_screen_metrics(int width, int height) {
    g_screen_w = int16_t(width);
    g_screen_h = int16_t(height);
}
} // namespace kestro::win

EXPORT int GetSystemMetrics(int i) {
    if (i == SM_CXSCREEN && g_screen_w) return g_screen_w;
    if (i == SM_CYSCREEN && g_screen_h) return g_screen_h;
    return (i >= 0 && i < SM_CMETRICS) ? kMetrics[size_t(i)] : 0;
}

EXPORT COLORREF GetSysColor(int i) {
    return (i >= 0 && i < COLOR_COUNT) ? g_colors[size_t(i)] : 0;
}

EXPORT void SetSysColors(int n, const int16_t* which, const COLORREF* rgb) {
    if (n <= 0 || !which || !rgb) return;
    for (int k = 0; k < n; ++k)
        if (which[k] >= 0 && which[k] < COLOR_COUNT) g_colors[size_t(which[k])] = rgb[k];
    SendMessage(HWND_BROADCAST, WM_SYSCOLORCHANGE, 0, 0);
}

// Windows 3.10 (major in the low byte), DOS 6.0 in the high word.
EXPORT DWORD GetVersion() {
    return 0x06000A03UL;
}

EXPORT DWORD GetWinFlags() {
    return WF_PMODE | WF_CPU486 | WF_ENHANCED | WF_80x87;
}

namespace kestro::dlg {
HICON load_icon_resource(HINSTANCE inst, LPCSTR name);
HCURSOR load_cursor_resource(HINSTANCE inst, LPCSTR name);
bool destroy_cursor_resource(HCURSOR h);
} // namespace kestro::dlg

EXPORT HCURSOR LoadCursor(HINSTANCE inst, LPCSTR name) {
    if (inst) return kestro::dlg::load_cursor_resource(inst, name);
    if (!name || !IS_INTRESOURCE(name)) return 0;
    uintptr_t id = uintptr_t(name);
    if (!stock_cursor(id)) return 0;
    HCURSOR& h = cur().stock[id];
    if (!h) h = handles::alloc(handles::Kind::Cursor, reinterpret_cast<void*>(id));
    return h;
}

EXPORT BOOL DestroyCursor(HCURSOR h) {
    if (!h || handles::kind_of(h) != handles::Kind::Cursor) return FALSE;
    if (cur().current == h) cur().current = 0;
    // Stock cursors stay; a module's cursor is freed and loads afresh next time.
    kestro::dlg::destroy_cursor_resource(h);
    return TRUE;
}

EXPORT HICON LoadIcon(HINSTANCE inst, LPCSTR name) {
    if (inst) return kestro::dlg::load_icon_resource(inst, name);
    if (!name || !IS_INTRESOURCE(name)) return 0;
    uintptr_t id = uintptr_t(name);
    if (id < 32512 || id > 32516) return 0;
    HICON& h = cur().icons[id];
    if (!h) h = handles::alloc(handles::Kind::Icon, reinterpret_cast<void*>(id));
    return h;
}

EXPORT HCURSOR SetCursor(HCURSOR h) {
    HCURSOR prev = cur().current;
    cur().current = h;
    return prev;
}

EXPORT HCURSOR GetCursor() {
    return cur().current;
}

EXPORT int ShowCursor(BOOL show) {
    return show ? ++cur().show : --cur().show;
}

EXPORT void GetCursorPos(LPPOINT p) {
    if (p) *p = g_cursor;
}

EXPORT void SetCursorPos(int x, int y) {
    g_cursor = {int16_t(std::clamp(x, 0, 1023)), int16_t(std::clamp(y, 0, 767))};
}
