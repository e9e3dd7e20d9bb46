// The caret: one for the whole desktop, owned by a window of the focus task.
#include "ctl.h"

namespace kestro::ctl {
namespace {
struct Caret {
    HWND owner = 0;
    HBITMAP bitmap = 0;
    int w = 0, h = 0;
    POINT pos{};
    int hidden = 1; // created hidden
    UINT blink = 500;
};
Caret& caret() {
    static Caret c;
    return c;
}
} // namespace
} // namespace kestro::ctl

using kestro::ctl::caret;

EXPORT void CreateCaret(HWND h, HBITMAP bmp, int w, int hgt) {
    if (!IsWindow(h)) return;
    auto& c = caret();
    c.owner = h;
    c.bitmap = bmp;
    c.w = w > 0 ? w : GetSystemMetrics(SM_CXBORDER);
    c.h = hgt > 0 ? hgt : GetSystemMetrics(SM_CYBORDER);
    c.pos = {0, 0};
    c.hidden = 1;
}

EXPORT void DestroyCaret() {
    UINT blink = caret().blink;
    caret() = kestro::ctl::Caret{};
    caret().blink = blink;
}

EXPORT void ShowCaret(HWND h) {
    auto& c = caret();
    if (!c.owner || (h && h != c.owner) || c.hidden == 0) return;
    --c.hidden;
}

EXPORT void HideCaret(HWND h) {
    auto& c = caret();
    if (!c.owner || (h && h != c.owner)) return;
    ++c.hidden;
}

EXPORT void SetCaretPos(int x, int y) {
    auto& c = caret();
    if (!c.owner) return;
    c.pos = {int16_t(x), int16_t(y)};
}

EXPORT void GetCaretPos(LPPOINT p) {
    if (p) *p = caret().pos;
}

EXPORT void SetCaretBlinkTime(UINT ms) {
    caret().blink = ms;
}

EXPORT UINT GetCaretBlinkTime() {
    return caret().blink;
}

namespace kestro::caret {
HWND visible(RECT* rc) {
    auto& c = kestro::ctl::caret();
    if (!c.owner || !IsWindow(c.owner) || c.hidden > 0) return 0;
    if (rc) *rc = {c.pos.x, c.pos.y, int16_t(c.pos.x + c.w), int16_t(c.pos.y + c.h)};
    return c.owner;
}
} // namespace kestro::caret
