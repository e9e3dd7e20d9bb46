// The caret: one for the whole desktop, owned by a window of the focus task. It is drawn by
// inverting its rectangle in the owner's client area, and blinks on a timer of the owner.
#include "ctl.h"

namespace kestro::ctl {
namespace {

constexpr UINT kBlinkTimer = 0xCA7E;

struct Caret {
    HWND owner = 0;
    HBITMAP bitmap = 0;
    int w = 0, h = 0;
    POINT pos{};
    int hidden = 1;     // created hidden
    bool drawn = false; // inverted on the screen now
};
struct CaretState {
    Caret c;
    UINT blink = 500;
};
CaretState& state() {
    static CaretState s;
    return s;
}
Caret& caret() {
    return state().c;
}

RECT rect_of(const Caret& c) {
    return {c.pos.x, c.pos.y, int16_t(c.pos.x + c.w), int16_t(c.pos.y + c.h)};
}

// Inverting twice restores what was there, so drawing and erasing are the same step.
void invert(Caret& c) {
    if (!IsWindow(c.owner)) {
        c.drawn = false;
        return;
    }
    if (HDC dc = get_dc(c.owner)) {
        RECT r = rect_of(c);
        InvertRect(dc, &r);
        release_dc(c.owner, dc);
    }
    c.drawn = !c.drawn;
}

void erase(Caret& c) {
    if (c.drawn) invert(c);
}

void CALLBACK blink_tick(HWND, UINT, UINT, DWORD) {
    Caret& c = caret();
    if (!c.owner || c.hidden > 0) return;
    invert(c);
}

// Shows the caret at once and restarts the blink from the visible phase.
void start_blink(Caret& c) {
    if (!c.drawn) invert(c);
    if (IsWindow(c.owner)) SetTimer(c.owner, kBlinkTimer, state().blink, blink_tick);
}

void stop_blink(Caret& c) {
    erase(c);
    if (c.owner && IsWindow(c.owner)) KillTimer(c.owner, kBlinkTimer);
}

// A paint of the caret's owner works on a screen without the caret; the caret comes back
// afterwards in the phase of its blink.
HWND g_painting = 0; // the caret's owner while one of its paints runs
int g_paint_depth = 0;
bool g_paint_had_caret = false;
void paint_begin(HWND h) {
    Caret& c = caret();
    if (g_painting ? h != g_painting : h != c.owner) return;
    if (g_paint_depth++ > 0) return;
    g_painting = h;
    g_paint_had_caret = c.drawn;
    erase(c);
}
void paint_end(HWND h) {
    if (!g_painting || h != g_painting || --g_paint_depth > 0) return;
    g_painting = 0;
    Caret& c = caret();
    if (g_paint_had_caret && c.owner == h && !c.drawn && c.hidden == 0) invert(c);
    g_paint_had_caret = false;
}
const bool kPaintHooks = [] {
    kestro::win::set_paint_hooks({paint_begin, paint_end});
    return true;
}();

} // namespace
} // namespace kestro::ctl

using kestro::ctl::caret;

EXPORT void CreateCaret(HWND h, HBITMAP bmp, int w, int hgt) {
    if (!IsWindow(h)) return;
    DestroyCaret();
    auto& c = caret();
    c.owner = h;
    c.bitmap = bmp;
    c.w = w > 0 ? w : GetSystemMetrics(SM_CXBORDER);
    c.h = hgt > 0 ? hgt : GetSystemMetrics(SM_CYBORDER);
    c.pos = {0, 0};
    c.hidden = 1;
}

EXPORT void DestroyCaret() {
    kestro::ctl::stop_blink(caret());
    caret() = kestro::ctl::Caret{};
}

EXPORT void ShowCaret(HWND h) {
    auto& c = caret();
    if (!c.owner || (h && h != c.owner) || c.hidden == 0) return;
    if (--c.hidden == 0) kestro::ctl::start_blink(c);
}

EXPORT void HideCaret(HWND h) {
    auto& c = caret();
    if (!c.owner || (h && h != c.owner)) return;
    if (c.hidden++ == 0) kestro::ctl::stop_blink(c);
}

EXPORT void SetCaretPos(int x, int y) {
    auto& c = caret();
    if (!c.owner) return;
    POINT p{int16_t(x), int16_t(y)};
    if (p.x == c.pos.x && p.y == c.pos.y) return;
    bool was = c.drawn;
    kestro::ctl::erase(c);
    c.pos = p;
    if (was) kestro::ctl::invert(c);
}

EXPORT void GetCaretPos(LPPOINT p) {
    if (p) *p = caret().pos;
}

EXPORT void SetCaretBlinkTime(UINT ms) {
    if (ms == 0) return;
    kestro::ctl::state().blink = ms;
    auto& c = caret();
    if (c.owner && c.hidden == 0) kestro::ctl::start_blink(c);
}

EXPORT UINT GetCaretBlinkTime() {
    return kestro::ctl::state().blink;
}

namespace kestro::caret {
HWND visible(RECT* rc) {
    auto& c = kestro::ctl::caret();
    if (!c.owner || !IsWindow(c.owner) || c.hidden > 0) return 0;
    if (rc) *rc = kestro::ctl::rect_of(c);
    return c.owner;
}

void repainted(HWND h, HDC dc) {
    auto& c = kestro::ctl::caret();
    if (c.owner != h || !c.drawn || !dc) return;
    RECT r = kestro::ctl::rect_of(c);
    InvertRect(dc, &r);
}
} // namespace kestro::caret
