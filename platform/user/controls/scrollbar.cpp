// Scroll bars: the SCROLLBAR control and the scroll bars of windows (WS_HSCROLL, WS_VSCROLL).
#include "../internal.h"
#include "ctl.h"

#include <algorithm>

namespace kestro::ctl {
namespace {

// Keeps the range and position of scroll bars, draws them and turns mouse and key input into
// WM_HSCROLL and WM_VSCROLL messages. SCROLLBAR controls hold their state in g_bars and run
// through scroll_proc, while window bars live in a map and are driven from outside by
// press_window_bar and then track_window_bar. Both kinds share Bar, draw_bar and hit_bar, so
// drawing and hit testing must use the same geometry. Input never changes a position: the receiver
// of the message has to call SetScrollPos, and later hit tests read the result.
struct Bar {
    int min = 0, max = 100, pos = 0;
    UINT disabled = ESB_ENABLE_BOTH;
};

// The state of one SCROLLBAR control. repeat_code is the hit code of the press and counts only
// while tracking is set; the same field tells a thumb drag from a repeating arrow or page.
struct ScrollCtl {
    Bar bar;
    bool tracking = false;
    WPARAM repeat_code = 0;
    POINT mouse{}; // where the held button is now
};

// While the button is held on an arrow or the shaft, the action repeats: first after a pause,
// then at a steady rate.
constexpr UINT kRepeatTimer = 1;
// Milliseconds: a held arrow acts at once, again after 400, then about every 100.
constexpr UINT kRepeatDelay = 400, kRepeatRate = 100;
StateMap<ScrollCtl> g_bars;

// Window scroll bars, by window and bar. A window's bars start with the range 0..100.
std::map<std::pair<HWND, int>, Bar>& window_bars() {
    // Map entries stay where they are when others are added, so a Bar pointer from bar_of survives
    // the creation of another window's bar.
    static std::map<std::pair<HWND, int>, Bar> m;
    return m;
}

// Finds the state behind a window and bar code, or gives null. create matters only for window
// bars, since a control's state comes from WM_NCCREATE. SB_BOTH is refused, so callers split it
// into two calls first.
Bar* bar_of(HWND h, int which, bool create) {
    if (!IsWindow(h)) return nullptr;
    if (which == SB_CTL) {
        ScrollCtl* c = g_bars.get(h);
        return c ? &c->bar : nullptr;
    }
    if (which != SB_HORZ && which != SB_VERT) return nullptr;
    auto& m = window_bars();
    auto it = m.find({h, which});
    if (it == m.end()) {
        if (!create) return nullptr;
        it = m.emplace(std::make_pair(h, which), Bar{}).first;
    }
    return &it->second;
}

bool vertical(HWND h) {
    return (style(h) & SBS_VERT) != 0;
}

// Tells the parent, with the position in the low word of lParam and the control's handle in the
// high word. The position is cut to 16 bits, and a bar without a parent sends nothing.
void send_scroll(HWND h, WPARAM code, int pos) {
    HWND parent = GetParent(h);
    if (parent)
        SendMessage(parent, vertical(h) ? WM_VSCROLL : WM_HSCROLL, code, MAKELPARAM(WORD(pos), h));
}

// Arrows at both ends and the thumb between them, in r.
void draw_bar(HDC dc, const RECT& rc, bool v, const Bar& b) {
    int len = v ? rc.bottom - rc.top : rc.right - rc.left;
    int thick = v ? rc.right - rc.left : rc.bottom - rc.top;
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    // Maps a stretch measured along the bar to a rectangle, so the code below need not care about
    // the direction.
    auto part = [&](int from, int to) {
        return v ? RECT{rc.left, int16_t(rc.top + from), rc.right, int16_t(rc.top + to)}
                 : RECT{int16_t(rc.left + from), rc.top, int16_t(rc.left + to), rc.bottom};
    };
    RECT a1 = part(0, thick), a2 = part(len - thick, len);
    FillRect(dc, &a1, face);
    FillRect(dc, &a2, face);
    FrameRect(dc, &a1, black);
    FrameRect(dc, &a2, black);
    int span = b.max - b.min;
    // The thumb is as long as the bar is thick, so it has len - 3 * thick pixels to travel. With
    // len 100, thick 10, range 0..100 and pos 50 it starts at 10 + 70 * 50 / 100 = 45 and ends at
    // 55. An empty range, or a bar with no room to travel, gets no thumb.
    if (span > 0 && len > 3 * thick) {
        int at = thick + (len - 3 * thick) * (b.pos - b.min) / span;
        RECT t = part(at, at + thick);
        FillRect(dc, &t, face);
        FrameRect(dc, &t, black);
    }
    DeleteObject(face);
    FrameRect(dc, &rc, black);
}

void paint(HWND h, ScrollCtl& s) {
    PAINTSTRUCT ps{};
    HDC dc = begin_paint(h, &ps);
    if (!dc) return;
    RECT rc;
    GetClientRect(h, &rc);
    FillRect(dc, &rc, ctl_color(h, dc, CTLCOLOR_SCROLLBAR));
    if (!(style(h) & SBS_SIZEBOX)) draw_bar(dc, rc, vertical(h), s.bar);
    end_paint(h, &ps);
}

// What a click at p (coordinates of rc) does, and the position the thumb would have there.
WPARAM hit_bar(const RECT& rc, bool v, const Bar& b, POINT p, int& thumb_pos) {
    int len = v ? rc.bottom - rc.top : rc.right - rc.left;
    int thick = v ? rc.right - rc.left : rc.bottom - rc.top;
    int at = v ? p.y - rc.top : p.x - rc.left;
    if (at < thick) return SB_LINEUP;
    if (at >= len - thick) return SB_LINEDOWN;
    int span = b.max - b.min;
    // At least 1, because the track is a divisor below and a short bar would make it zero or
    // negative.
    int track = std::max(1, len - 3 * thick);
    int thumb = thick + (span > 0 ? track * (b.pos - b.min) / span : 0);
    // The inverse of the thumb formula, taking the mouse as the middle of the thumb. With len 100,
    // thick 10 and range 0..100, a mouse at 50 gives 50 - 10 - 5 = 35, and 100 * 35 / 70 = 50. The
    // clamp keeps a mouse beyond the track from giving a position outside the range.
    thumb_pos =
        b.min + (span > 0 ? span * std::clamp(at - thick - thick / 2, 0, track) / track : 0);
    if (at < thumb) return SB_PAGEUP;
    if (at >= thumb + thick) return SB_PAGEDOWN;
    return SB_THUMBTRACK;
}

WPARAM hit(HWND h, ScrollCtl& s, POINT p, int& thumb_pos) {
    RECT rc;
    GetClientRect(h, &rc);
    return hit_bar(rc, vertical(h), s.bar, p, thumb_pos);
}

LRESULT CALLBACK scroll_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    ScrollCtl* sp = g_bars.get(h);
    // Without state only WM_NCCREATE may go on, so the reference taken below is never made from
    // null.
    if (!sp && msg != WM_NCCREATE) return DefWindowProc(h, msg, wp, lp);
    if (msg == WM_NCCREATE) {
        ScrollCtl& s = g_bars.make(h);
        // A control starts with the empty range 0..0, unlike a window bar, and so shows no thumb
        // until SetScrollRange gives it one.
        s.bar.max = 0;
        return DefWindowProc(h, msg, wp, lp);
    }
    ScrollCtl& s = *sp;
    switch (msg) {
    case WM_NCDESTROY:
        // s refers to the dropped entry from here on; only h may still be used.
        g_bars.drop(h);
        return DefWindowProc(h, msg, wp, lp);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
        if (style(h) & SBS_SIZEBOX) return 0;
        int tp = 0;
        POINT p{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
        WPARAM code = hit(h, s, p, tp);
        // The capture brings the button release here even when the mouse has left the control.
        SetCapture(h);
        s.tracking = true;
        s.repeat_code = code;
        s.mouse = p;
        if (code == SB_THUMBTRACK) {
            send_scroll(h, SB_THUMBTRACK, tp);
        } else {
            send_scroll(h, code, 0);
            SetTimer(h, kRepeatTimer, kRepeatDelay, nullptr);
        }
        return 0;
    }
    case WM_TIMER: {
        if (wp != kRepeatTimer) return 0;
        // A timer that outlives its press stops itself here. Thumb drags need no timer, as they
        // report on mouse moves.
        if (!s.tracking || s.repeat_code == SB_THUMBTRACK) {
            KillTimer(h, kRepeatTimer);
            return 0;
        }
        // Setting the same timer id again replaces the long first delay with the short rate. It
        // comes before the send, so that a release handled during the send can still kill the
        // timer for good.
        SetTimer(h, kRepeatTimer, kRepeatRate, nullptr);
        // Only while the mouse is still over the part first pressed; a page repeat stops
        // when the thumb has reached the mouse.
        int tp = 0;
        if (hit(h, s, s.mouse, tp) == s.repeat_code) send_scroll(h, s.repeat_code, 0);
        return 0;
    }
    case WM_MOUSEMOVE:
        // The timer has no mouse position of its own, so each move is kept for its next hit test.
        if (s.tracking) s.mouse = {int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
        if (s.tracking && s.repeat_code == SB_THUMBTRACK) {
            int tp = 0;
            POINT p{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
            hit(h, s, p, tp);
            send_scroll(h, SB_THUMBTRACK, tp);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s.tracking) {
            // Cleared before the parent hears anything, so messages that arrive during the sends
            // find the press already over.
            s.tracking = false;
            KillTimer(h, kRepeatTimer);
            ReleaseCapture();
            if (s.repeat_code == SB_THUMBTRACK) {
                int tp = 0;
                POINT p{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
                hit(h, s, p, tp);
                send_scroll(h, SB_THUMBPOSITION, tp);
            }
            // The parent may destroy the bar in answer to the previous message, so the state is
            // looked up again instead of using s.
            if (g_bars.get(h)) send_scroll(h, SB_ENDSCROLL, 0);
        }
        return 0;
    case WM_CANCELMODE:
        if (s.tracking) {
            s.tracking = false;
            KillTimer(h, kRepeatTimer);
            ReleaseCapture();
        }
        return 0;
    case WM_KEYDOWN: {
        WPARAM code;
        switch (wp) {
        // Both axes share the line codes; send_scroll picks the vertical or horizontal message
        // from the style.
        case VK_UP:
        case VK_LEFT:
            code = SB_LINEUP;
            break;
        case VK_DOWN:
        case VK_RIGHT:
            code = SB_LINEDOWN;
            break;
        case VK_PRIOR:
            code = SB_PAGEUP;
            break;
        case VK_NEXT:
            code = SB_PAGEDOWN;
            break;
        case VK_HOME:
            code = SB_TOP;
            break;
        case VK_END:
            code = SB_BOTTOM;
            break;
        default:
            return 0;
        }
        send_scroll(h, code, 0);
        if (g_bars.get(h)) send_scroll(h, SB_ENDSCROLL, 0);
        return 0;
    }
    case WM_ERASEBKGND:
        // paint fills the whole client area itself, so erasing first would only flicker.
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

void show_window_bar(HWND h, int which, bool show) {
    DWORD bit = which == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
    DWORD st = style(h);
    DWORD ns = show ? (st | bit) : (st & ~bit);
    // This also ends a recursion: a WM_SIZE handler that calls SetScrollRange with the same kind
    // of range comes back here, finds the style bit already right and sends no second WM_SIZE.
    if (ns == st) return;
    SetWindowLong(h, GWL_STYLE, LPARAM(ns));
    // The client area changes at once.
    kestro::user::Window* w = kestro::user::wnd(h);
    if (!w) return;
    // Must follow the style change and precede GetClientRect, so that WM_SIZE carries the size
    // with the bar added or removed.
    kestro::user::compute_client(w);
    RECT rc;
    GetClientRect(h, &rc);
    SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(WORD(rc.right), WORD(rc.bottom)));
    InvalidateRect(h, nullptr, TRUE);
}

// The window bar being worked with the mouse; the capture allows one at a time.
struct WindowTrack {
    // Zero means that no window bar is pressed.
    HWND h = 0;
    int which = SB_VERT;
    // The bar's rectangle as given at the press; every later hit test of that press uses it, in
    // the same coordinates as mouse.
    RECT r{};
    WPARAM code = 0;
    POINT mouse{};
};
WindowTrack g_track;
constexpr UINT kWindowRepeatTimer = 0xCA7F;

void send_window(const WindowTrack& t, WPARAM code, int pos) {
    // The high word of lParam is 0 where a control puts its handle, which lets the receiver tell
    // the two apart.
    SendMessage(t.h, t.which == SB_VERT ? WM_VSCROLL : WM_HSCROLL, code, MAKELPARAM(WORD(pos), 0));
}

void CALLBACK window_repeat(HWND h, UINT, UINT, DWORD) {
    // The press has ended, has moved to another window or is a thumb drag, so this timer has no
    // more work.
    if (g_track.h != h || g_track.code == SB_THUMBTRACK) {
        KillTimer(h, kWindowRepeatTimer);
        return;
    }
    SetTimer(h, kWindowRepeatTimer, kRepeatRate, window_repeat);
    Bar* b = bar_of(h, g_track.which, false);
    int tp = 0;
    // Repeats only while the latest mouse position gives the code of the press. Once the receiver
    // has moved the thumb under the mouse, the hit becomes SB_THUMBTRACK and a page repeat pauses.
    if (b && hit_bar(g_track.r, g_track.which == SB_VERT, *b, g_track.mouse, tp) == g_track.code)
        send_window(g_track, g_track.code, 0);
}

} // namespace

void register_scrollbar() {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = scroll_proc;
    wc.lpszClassName = "SCROLLBAR";
    win::register_system_class(wc);
}

} // namespace kestro::ctl

using namespace kestro::ctl;

EXPORT int SetScrollPos(HWND h, int which, int pos, BOOL redraw) {
    Bar* b = bar_of(h, which, true);
    if (!b) return 0;
    int old = b->pos;
    // The range may run backwards and std::clamp needs ordered bounds, hence min and max: with
    // range 10..0, a pos of 15 becomes 10. A window bar first created by this call has 0..100, so
    // 150 becomes 100.
    b->pos = std::clamp(pos, std::min(b->min, b->max), std::max(b->min, b->max));
    if (redraw) InvalidateRect(h, nullptr, TRUE);
    return old;
}

EXPORT int GetScrollPos(HWND h, int which) {
    Bar* b = bar_of(h, which, false);
    return b ? b->pos : 0;
}

EXPORT void SetScrollRange(HWND h, int which, int lo, int hi, BOOL redraw) {
    if (which == SB_BOTH) {
        SetScrollRange(h, SB_HORZ, lo, hi, redraw);
        SetScrollRange(h, SB_VERT, lo, hi, redraw);
        return;
    }
    Bar* b = bar_of(h, which, true);
    if (!b) return;
    b->min = lo;
    b->max = hi;
    // A smaller range pulls the position in with it: pos 80 becomes 50 when the range is set to
    // 0..50.
    b->pos = std::clamp(b->pos, std::min(lo, hi), std::max(lo, hi));
    // A window's bar shows only while it has a range.
    if (which != SB_CTL) show_window_bar(h, which, lo != hi);
    if (redraw) InvalidateRect(h, nullptr, TRUE);
}

EXPORT void GetScrollRange(HWND h, int which, LPINT lo, LPINT hi) {
    Bar* b = bar_of(h, which, false);
    int mn = 0, mx = 0;
    if (b) {
        mn = b->min;
        mx = b->max;
    } else if (which != SB_CTL && IsWindow(h) &&
               (style(h) & (which == SB_HORZ ? WS_HSCROLL : WS_VSCROLL))) {
        // A bar that shows by its style but has no entry yet reports the range a new Bar starts
        // with.
        mx = 100;
    }
    if (lo) *lo = int16_t(mn);
    if (hi) *hi = int16_t(mx);
}

EXPORT void ShowScrollBar(HWND h, int which, BOOL show) {
    if (!IsWindow(h)) return;
    if (which == SB_CTL) {
        ShowWindow(h, show ? SW_SHOW : SW_HIDE);
        return;
    }
    // Only the style bit changes; the range and position stay stored, so a bar shown again has its
    // old thumb.
    if (which == SB_HORZ || which == SB_BOTH) show_window_bar(h, SB_HORZ, show);
    if (which == SB_VERT || which == SB_BOTH) show_window_bar(h, SB_VERT, show);
}

EXPORT BOOL EnableScrollBar(HWND h, int which, UINT arrows) {
    // The single | is needed: || would skip the vertical bar whenever the horizontal one had
    // changed.
    if (which == SB_BOTH)
        return EnableScrollBar(h, SB_HORZ, arrows) | EnableScrollBar(h, SB_VERT, arrows);
    Bar* b = bar_of(h, which, true);
    if (!b || b->disabled == arrows) return FALSE;
    b->disabled = arrows;
    // A control is a window and can be disabled as a whole; a window bar has only the stored flag,
    // which press_window_bar checks.
    if (which == SB_CTL) EnableWindow(h, arrows != ESB_DISABLE_BOTH);
    return TRUE;
}

namespace kestro::scrollbar {

void paint_window_bar(HWND h, int which, HDC dc, const RECT& r) {
    using namespace kestro::ctl;
    Bar* b = bar_of(h, which, false);
    // Painting creates no entry: a bar never set is drawn from a temporary default with its thumb
    // at the start.
    Bar shown = b ? *b : Bar{};
    if (!dc) return;
    FillRect(dc, &r, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    draw_bar(dc, r, which == SB_VERT, shown);
}

void press_window_bar(HWND h, int which, const RECT& r, POINT p) {
    using namespace kestro::ctl;
    if ((which != SB_HORZ && which != SB_VERT) || !IsWindow(h)) return;
    Bar* b = bar_of(h, which, true);
    if (!b || b->disabled == ESB_DISABLE_BOTH) return;
    // g_track is about to be overwritten, and with it the only record of which window has the old
    // timer.
    if (g_track.h && g_track.h != h) KillTimer(g_track.h, kWindowRepeatTimer);
    int tp = 0;
    // hit_bar also fills tp here, which the thumb branch below sends.
    g_track = {h, which, r, hit_bar(r, which == SB_VERT, *b, p, tp), p};
    SetCapture(h);
    if (g_track.code == SB_THUMBTRACK) {
        send_window(g_track, SB_THUMBTRACK, tp);
    } else {
        send_window(g_track, g_track.code, 0);
        // The handler may have ended the press during the send, which clears g_track; a timer set
        // then would have no press to serve.
        if (g_track.h == h) SetTimer(h, kWindowRepeatTimer, kRepeatDelay, window_repeat);
    }
}

bool track_window_bar(HWND h, UINT msg, POINT p) {
    using namespace kestro::ctl;
    // False tells the caller that the message does not belong to a pressed bar; true means it was
    // used up here.
    if (!h || g_track.h != h) return false;
    g_track.mouse = p;
    Bar* b = bar_of(h, g_track.which, false);
    int tp = 0;
    if (b) hit_bar(g_track.r, g_track.which == SB_VERT, *b, p, tp);
    if (msg == WM_MOUSEMOVE) {
        if (g_track.code == SB_THUMBTRACK) send_window(g_track, SB_THUMBTRACK, tp);
        return true;
    }
    if (msg != WM_LBUTTONUP) return true;
    // The press is copied and cleared before the last sends, so a handler that starts a new press
    // does not have it wiped afterwards.
    WindowTrack t = g_track;
    g_track = WindowTrack{};
    KillTimer(h, kWindowRepeatTimer);
    ReleaseCapture();
    if (t.code == SB_THUMBTRACK) send_window(t, SB_THUMBPOSITION, tp);
    send_window(t, SB_ENDSCROLL, 0);
    return true;
}

} // namespace kestro::scrollbar
