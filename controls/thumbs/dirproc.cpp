// KS_Director: the page counter bar under a view, a text and a spin from the control palette;
// its spin steps the view it targets.
#include "thumbs.h"

#include "wcontrol.h"

namespace ksthumbs {

namespace {

constexpr int kTextId = 1000, kSpinId = 2000;

#pragma pack(push, 1)
// Kept in a movable global block under the bar's "Children" property.
struct Children {
    HWND text, spin;
};
#pragma pack(pop)

// Returns a copy, so the block is unlocked again before a caller uses the handles. Without the
// property or the lock both handles are null, which is why callers test them.
Children children(HWND bar) {
    Children c{};
    HGLOBAL g = HGLOBAL(GetProp(bar, "Children"));
    if (auto* p = g ? static_cast<Children*>(GlobalLock(g)) : nullptr) {
        c = *p;
        GlobalUnlock(g);
    }
    return c;
}

// Builds the text, then the spin, then the block that remembers them; each step is tried only if
// the one before succeeded. A false result makes WM_CREATE return -1, which cancels the window.
bool create(HWND bar) {
    CPREGISTERDEFAULTS();
    HINSTANCE inst = HINSTANCE(GetWindowWord(bar, GWW_HINSTANCE));
    char title[100] = {0};
    GetWindowText(bar, title, sizeof title);
    HWND text = CreateWindow("KSStatic", title, 0x1221 | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, bar,
                             HMENU(kTextId), inst, nullptr);
    HWND spin = text ? CreateWindow("KSSpin", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, bar,
                                    HMENU(kSpinId), inst, nullptr)
                     : 0;
    HGLOBAL g = spin ? GlobalAlloc(GMEM_MOVEABLE, sizeof(Children)) : 0;
    // Once SetProp succeeds the block belongs to the property and is released in WM_DESTROY; until
    // then it has to be freed here.
    if (!g || !SetProp(bar, "Children", HANDLE(g))) {
        if (g) GlobalFree(g);
        if (text) DestroyWindow(text);
        if (spin) DestroyWindow(spin);
        CPRELEASEDEFAULTS();
        return false;
    }
    auto* c = static_cast<Children*>(GlobalLock(g));
    *c = {text, spin};
    GlobalUnlock(g);
    SendMessage(spin, CPM_SETSPINRATE, 450, 0);
    return true;
}

// A bar 200 wide gets a text of 188 and a spin from 188 to 198, leaving two pixels at the right.
void layout(HWND bar, int width, int height) {
    Children c = children(bar);
    if (c.text) MoveWindow(c.text, 0, 0, width - 12, 24, TRUE);
    if (c.spin) MoveWindow(c.spin, width - 12, 0, 10, 24, TRUE);
    // Resizing sends WM_SIZE again; the test for 24 ends that recursion.
    if (height != 24) SetWindowPos(bar, 0, 0, 0, width, 24, SWP_NOMOVE | SWP_NOZORDER);
}

} // namespace

LRESULT CALLBACK director_proc(HWND bar, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE:
        return create(bar) ? 0 : -1;
    case WM_SIZE:
        layout(bar, LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_DESTROY: {
        // Target and brush were handed in by the sender, so just the properties are dropped, not
        // the objects.
        RemoveProp(bar, "Target");
        RemoveProp(bar, "Brush");
        // Must be read before the block is freed, or the handles would be lost.
        Children c = children(bar);
        free_prop_block(bar, "Children");
        if (c.text) DestroyWindow(c.text);
        if (c.spin) DestroyWindow(c.spin);
        CPRELEASEDEFAULTS();
        return 0;
    }
    case WM_USER + 1:
        SetProp(bar, "Target", HANDLE(wp));
        return 0;
    case WM_USER + 2: {
        if (wp)
            SetProp(bar, "Brush", HANDLE(wp));
        else
            RemoveProp(bar, "Brush");
        // The children are repainted along with the bar, as they take the same brush.
        Children c = children(bar);
        InvalidateRect(bar, nullptr, TRUE);
        if (c.text) InvalidateRect(c.text, nullptr, TRUE);
        if (c.spin) InvalidateRect(c.spin, nullptr, TRUE);
        return 0;
    }
    case WM_SETTEXT: {
        LRESULT r = DefWindowProc(bar, msg, wp, lp);
        // DefWindowProc has stored the bar's own title; the visible text belongs to the child and
        // needs the string too.
        if (HWND text = children(bar).text) SetWindowText(text, reinterpret_cast<LPCSTR>(lp));
        return r;
    }
    case WM_ERASEBKGND:
        if (HANDLE brush = GetProp(bar, "Brush")) {
            RECT rc;
            GetClientRect(bar, &rc);
            FillRect(HDC(wp), &rc, HBRUSH(brush));
            return 1;
        }
        return DefWindowProc(bar, msg, wp, lp);
    case CPN_CTLNOTIFY:
        if (HANDLE brush = GetProp(bar, "Brush")) CPSETCTLBRUSH(HWND(wp), HBRUSH(brush));
        return 0;
    case CPN_SPIN:
        // A non-zero low word is passed on as 2, zero as 1. Without a target the step is dropped.
        if (HWND target = HWND(GetProp(bar, "Target"))) notify(target, bar, LOWORD(lp) ? 2 : 1);
        return 0;
    default:
        return DefWindowProc(bar, msg, wp, lp);
    }
}

} // namespace ksthumbs
