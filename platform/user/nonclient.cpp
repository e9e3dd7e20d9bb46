// The non-client area: frame, caption, system menu box, minimise and maximise boxes, menu bar
// and window scroll bars; hit testing, painting, moving and sizing, minimise and maximise.
#include "internal.h"

#include "controls.h"
#include "gdi.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace kestro::user {

// Lays out, paints and hit-tests the frame around a window's client area, and turns mouse and key
// messages there into system commands. nc_default is the entry for messages: a press on the frame
// becomes a WM_SYSCOMMAND, whose default handling leads to move_size, ShowWindow or the menu code.
// Painting and hit testing both take their rectangles from nc_layout, so a click finds what was
// drawn. Drags and button presses share the capture loop in track. Drawing calls of the display
// layer are found by name at run time, and painting is skipped where they are absent.
void* dlsym_default(const char* name) {
    return dlsym(RTLD_DEFAULT, name);
}

namespace {

// Window DCs live in the display layer, which is built on this one.
template <class F> F lookup(const char* name) {
    // dlsym gives an untyped pointer, so F must match the real signature exactly; the compiler
    // cannot check it.
    return reinterpret_cast<F>(dlsym_default(name));
}
HDC window_dc(HWND h) {
    // Looked up once, at the first call, and kept for good, even if the result is null.
    static auto fn = lookup<HDC (*)(HWND)>("GetWindowDC");
    return fn ? fn(h) : 0;
}
void release_dc(HWND h, HDC dc) {
    static auto fn = lookup<int (*)(HWND, HDC)>("ReleaseDC");
    if (fn && dc) fn(h, dc);
}
HDC begin_paint(HWND h, PAINTSTRUCT* ps) {
    static auto fn = lookup<HDC (*)(HWND, PAINTSTRUCT*)>("BeginPaint");
    if (!fn) {
        // BeginPaint would have cleared the update region. Without it the region has to be
        // validated here, or WM_PAINT would keep coming.
        ValidateRect(h, nullptr);
        return 0;
    }
    return fn(h, ps);
}
void end_paint(HWND h, const PAINTSTRUCT* ps) {
    static auto fn = lookup<void (*)(HWND, const PAINTSTRUCT*)>("EndPaint");
    if (fn) fn(h, ps);
}

constexpr int kBox = kCaption - 2; // caption buttons are square, caption height less its line

// The right and bottom edges lie outside, so adjoining rectangles never share a pixel and an empty
// one contains nothing.
bool contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

HBRUSH sys_brush(int colour) {
    // Windows accepts a system colour number plus one in place of a brush; the one keeps colour 0
    // apart from a null handle. Such a value is no object and needs no DeleteObject.
    return HBRUSH(colour + 1);
}

RECT window_client(Window* w) { // client rectangle in window coordinates
    // rect and client use the same coordinates, so the difference is relative to the window: a
    // window at 100 with its client area at 104 gives 4.
    return {int16_t(w->client.left - w->rect.left), int16_t(w->client.top - w->rect.top),
            int16_t(w->client.right - w->rect.left), int16_t(w->client.bottom - w->rect.top)};
}

POINT window_origin(Window* w) { // of the window rectangle, on the screen
    POINT o{w->rect.left, w->rect.top};
    // A child's rectangle counts from its parent's client area, so that area's screen origin is
    // added. Without a parent the rectangle is already on the screen.
    if (Window* p = wnd(w->parent)) {
        POINT c = client_origin(p);
        o = {int16_t(o.x + c.x), int16_t(o.y + c.y)};
    }
    return o;
}

// A solid triangle in a box, pointing up or down.
void triangle(HDC dc, const RECT& box, bool up, int dy) {
    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2 + dy;
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    for (int i = 0; i < 4; ++i) {
        // Half is the reach to each side of the centre. Pointing up, the four rows reach 0, 1, 2
        // and 3, which makes them 1, 3, 5 and 7 pixels wide; pointing down, the order is reversed.
        int half = up ? i : 3 - i;
        RECT row{int16_t(cx - half), int16_t(cy - 2 + i), int16_t(cx + half + 1),
                 int16_t(cy - 1 + i)};
        FillRect(dc, &row, black);
    }
}

void button_face(HDC dc, const RECT& r) {
    FillRect(dc, &r, sys_brush(COLOR_BTNFACE));
    // The highlight stops one pixel short of the right edge, which belongs to the shadow.
    RECT hi{r.left, r.top, int16_t(r.right - 1), int16_t(r.top + 1)};
    FillRect(dc, &hi, sys_brush(COLOR_BTNHIGHLIGHT));
    RECT sh{r.left, int16_t(r.bottom - 1), r.right, r.bottom};
    FillRect(dc, &sh, sys_brush(COLOR_BTNSHADOW));
    RECT sr{int16_t(r.right - 1), r.top, r.right, r.bottom};
    FillRect(dc, &sr, sys_brush(COLOR_BTNSHADOW));
}

void paint_scroll(HDC dc, HWND h, const RECT& r, bool vert) {
    // A window without this bar passes an empty rectangle, so paint_frame need not test the style.
    if (r.right <= r.left || r.bottom <= r.top) return;
    FillRect(dc, &r, sys_brush(COLOR_SCROLLBAR));
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    int len = vert ? r.bottom - r.top : r.right - r.left;
    int thick = vert ? r.right - r.left : r.bottom - r.top;
    // The arrow boxes are square, as long as the bar is thick.
    RECT a1 = vert ? RECT{r.left, r.top, r.right, int16_t(r.top + thick)}
                   : RECT{r.left, r.top, int16_t(r.left + thick), r.bottom};
    RECT a2 = vert ? RECT{r.left, int16_t(r.bottom - thick), r.right, r.bottom}
                   : RECT{int16_t(r.right - thick), r.top, r.right, r.bottom};
    button_face(dc, a1);
    button_face(dc, a2);
    int16_t lo16 = 0, hi16 = 0;
    GetScrollRange(h, vert ? SB_VERT : SB_HORZ, &lo16, &hi16);
    int lo = lo16, hi = hi16;
    int pos = GetScrollPos(h, vert ? SB_VERT : SB_HORZ);
    // The thumb needs a range, which also keeps the division below from dividing by zero, and more
    // room than two arrows and itself take up.
    if (hi > lo && len > 3 * thick) {
        // The thumb travels len - 3 * thick pixels, starting after the first arrow. With len 116,
        // thick 16, range 0 to 100 and pos 50, at is 16 + 68 * 50 / 100 = 50.
        int at = thick + (len - 3 * thick) * (pos - lo) / (hi - lo);
        RECT t = vert ? RECT{r.left, int16_t(r.top + at), r.right, int16_t(r.top + at + thick)}
                      : RECT{int16_t(r.left + at), r.top, int16_t(r.left + at + thick), r.bottom};
        button_face(dc, t);
    }
    FrameRect(dc, &r, black);
}

// An icon's frame: the background around the icon (its client area) and its title below it,
// on the caption colour while it is active.
void paint_icon_frame(HDC dc, Window* w) {
    const int W = w->rect.right - w->rect.left, H = w->rect.bottom - w->rect.top;
    RECT all{0, 0, int16_t(W), int16_t(H)};
    const int cx = w->client.left - w->rect.left, cy = w->client.top - w->rect.top;
    // The icon is painted in the client area, so that part is clipped out before the background is
    // filled.
    ExcludeClipRect(dc, cx, cy, cx + (w->client.right - w->client.left),
                    cy + (w->client.bottom - w->client.top));
    // The fill has to match what lies behind the icon: the parent's workspace for a child, the
    // desktop for a top-level window.
    FillRect(dc, &all, sys_brush(w->parent ? COLOR_APPWORKSPACE : COLOR_BACKGROUND));
    if (w->text.empty()) return;
    HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    RECT text{1, int16_t(cy + (w->client.bottom - w->client.top) + 2), int16_t(W - 1), int16_t(H)};
    // Zeroed so that missing metrics give height 0, which the max below turns into 1 before it
    // divides. With 13-pixel lines, 40 pixels of room become 40 / 13 * 13 = 39.
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // Whole lines only: what does not fit below the icon is left out.
    if (const int line = std::max<int>(1, tm.tmHeight); text.bottom > text.top)
        text.bottom = int16_t(text.top + (text.bottom - text.top) / line * line);
    // DT_CALCRECT overwrites its rectangle, so a copy is measured and text stays as the area to
    // draw in.
    RECT need = text;
    const UINT how = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
    DrawText(dc, w->text.c_str(), int(w->text.size()), &need, how | DT_CALCRECT);
    const int tw = std::min<int>(need.right - need.left, text.right - text.left);
    RECT back{int16_t((W - tw) / 2 - 1), text.top, int16_t((W + tw) / 2 + 1),
              int16_t(std::min<int>(need.bottom, text.bottom))};
    // A flash inverts the look and leaves the activation state alone: an active window that is
    // flashed looks inactive, and an inactive one looks active.
    const bool active = w->nc_active != w->flashed;
    if (active) FillRect(dc, &back, sys_brush(COLOR_ACTIVECAPTION));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_WINDOWTEXT));
    // Keeps lines that did not fit, or a word wider than the icon's cell, from being drawn outside
    // it.
    IntersectClipRect(dc, text.left, text.top, text.right, text.bottom);
    DrawText(dc, w->text.c_str(), int(w->text.size()), &text, how);
    SelectObject(dc, old);
}

void paint_frame(HDC dc, Window* w) {
    if (w->style & WS_MINIMIZE) return paint_icon_frame(dc, w);
    // The layout is in window coordinates, so dc must be a window DC with its origin at the
    // window's top left corner.
    NcLayout l = nc_layout(w);
    int W = w->rect.right - w->rect.left, H = w->rect.bottom - w->rect.top;
    bool active = w->nc_active != w->flashed;
    HBRUSH black = HBRUSH(GetStockObject(BLACK_BRUSH));
    RECT all{0, 0, int16_t(W), int16_t(H)};
    int b = l.border;
    // A wide border is a coloured band between two black lines; a border of one pixel is a single
    // black line, and 0 draws nothing.
    if (b > 1) {
        bool thick = (w->style & WS_THICKFRAME) != 0;
        // A band without WS_THICKFRAME, as dialogs have, takes the caption colour while active.
        int colour = thick ? (active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER)
                           : (active ? COLOR_ACTIVECAPTION : COLOR_INACTIVEBORDER);
        RECT strips[4] = {{0, 0, int16_t(W), int16_t(b)},
                          {0, int16_t(H - b), int16_t(W), int16_t(H)},
                          {0, 0, int16_t(b), int16_t(H)},
                          {int16_t(W - b), 0, int16_t(W), int16_t(H)}};
        for (const RECT& s : strips)
            FillRect(dc, &s, sys_brush(colour));
        FrameRect(dc, &all, black);
        // The inner line runs along the last pixel of the border. With b = 4 and W = 100 the
        // rectangle spans 3 to 97, so its sides are columns 3 and 96.
        RECT inner{int16_t(b - 1), int16_t(b - 1), int16_t(W - b + 1), int16_t(H - b + 1)};
        FrameRect(dc, &inner, black);
    } else if (b == 1) {
        FrameRect(dc, &all, black);
    }
    if (l.caption.right > l.caption.left) {
        RECT cap = l.caption;
        // The last row of the caption is the dividing line, so the fill and the title keep off it.
        cap.bottom = int16_t(cap.bottom - 1);
        FillRect(dc, &cap, sys_brush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        RECT line{l.caption.left, cap.bottom, l.caption.right, l.caption.bottom};
        FillRect(dc, &line, sys_brush(COLOR_WINDOWFRAME));
        // The title is centred in what the boxes leave free. The min covers a window that has a
        // maximise box but no minimise box.
        RECT text = cap;
        if (l.sysbox.right > l.sysbox.left) text.left = l.sysbox.right;
        if (l.minbox.right > l.minbox.left) text.right = l.minbox.left;
        if (l.maxbox.right > l.maxbox.left) text.right = std::min(text.right, l.maxbox.left);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        DrawText(dc, w->text.c_str(), int(w->text.size()), &text,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (l.sysbox.right > l.sysbox.left) {
            RECT s = l.sysbox;
            FillRect(dc, &s, sys_brush(COLOR_BTNFACE));
            RECT bar{int16_t(s.left + 3), int16_t(s.top + 7), int16_t(s.right - 3),
                     int16_t(s.top + 10)};
            FillRect(dc, &bar, sys_brush(COLOR_BTNHIGHLIGHT));
            FrameRect(dc, &bar, black);
            RECT edge{int16_t(s.right - 1), s.top, s.right, s.bottom};
            FillRect(dc, &edge, black);
        }
        if (l.minbox.right > l.minbox.left) {
            button_face(dc, l.minbox);
            triangle(dc, l.minbox, false, 0);
        }
        if (l.maxbox.right > l.maxbox.left) {
            button_face(dc, l.maxbox);
            if (w->style & WS_MAXIMIZE) { // restore: both ways
                // The shifts keep the two four-row triangles apart: the upper one ends two rows
                // above the centre and the lower one starts one row below it.
                triangle(dc, l.maxbox, true, -3);
                triangle(dc, l.maxbox, false, 3);
            } else {
                triangle(dc, l.maxbox, true, 0);
            }
        }
    }
    if (l.menubar.right > l.menubar.left) {
        menu_bar_paint(dc, w, l.menubar);
        // Drawn after the menu bar so that the bar's own painting cannot cover it.
        RECT line{l.menubar.left, int16_t(l.menubar.bottom - 1), l.menubar.right, l.menubar.bottom};
        FillRect(dc, &line, sys_brush(COLOR_WINDOWFRAME));
    }
    paint_scroll(dc, w->h, l.vscroll, true);
    paint_scroll(dc, w->h, l.hscroll, false);
    // With both bars present, neither covers the square where they would meet, so it is filled
    // separately.
    if (l.vscroll.right > l.vscroll.left && l.hscroll.right > l.hscroll.left) {
        RECT corner{l.hscroll.right, l.vscroll.bottom, l.vscroll.right, l.hscroll.bottom};
        FillRect(dc, &corner, sys_brush(COLOR_BTNFACE));
    }
}

// Runs a capture loop for h until the left button goes up (or Escape / Enter when keyboard):
// on_move gets each mouse position on the screen. Returns false when cancelled.
bool track(HWND h, int filter, bool keyboard, const std::function<void(POINT)>& on_move,
           const std::function<bool(WPARAM)>& on_key = {}) {
    SetCapture(h);
    bool ok = true;
    for (;;) {
        // A dispatched message may have destroyed the window, so this is tested on each pass
        // before h is used again.
        if (!IsWindow(h)) return false;
        // If the button is up and the capture has gone elsewhere, the button-up message may never
        // arrive here. GetKeyState is negative while a key is down.
        if (!keyboard && GetKeyState(VK_LBUTTON) >= 0 && GetCapture() != h) break;
        MSG m;
        if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            if (!task::holds_baton()) break;
            WaitMessage();
            continue;
        }
        if (m.message == WM_QUIT) {
            // Posted again so that the outer message loop ends too; the drag counts as cancelled.
            PostQuitMessage(int(m.wParam));
            ok = false;
            break;
        }
        if (CallMsgFilter(&m, filter)) continue;
        // Pointer input addressed before the capture was taken comes as non-client messages.
        const bool up = m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP;
        if (up || m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) {
            // m.pt is on the screen for client and non-client messages alike, so no conversion is
            // needed. The point where the button went up is reported before the loop ends.
            on_move(m.pt);
            if (up) break;
            continue;
        }
        // In keyboard mode a click accepts the current place, as Enter does.
        if ((m.message == WM_LBUTTONDOWN || m.message == WM_NCLBUTTONDOWN) && keyboard) break;
        if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
            if (m.wParam == VK_ESCAPE) {
                ok = false;
                break;
            }
            if (m.wParam == VK_RETURN) break;
            if (on_key && on_key(m.wParam)) continue;
            continue;
        }
        if (m.message == WM_CANCELMODE) {
            ok = false;
            break;
        }
        // Remaining key and mouse messages are dropped so the window does not act on them during
        // the drag; others, such as paints and timers, are still dispatched.
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) continue;
        if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) continue;
        if (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    // A capture that another window has taken meanwhile is left with it.
    if (GetCapture() == h) ReleaseCapture();
    return ok;
}

// SC_MOVE and SC_SIZE: by mouse when the command carries a hit code, else by the arrow keys.
// The mouse's moves count from where the button went down (lp, on the screen).
void move_size(HWND h, WPARAM cmd, LPARAM lp) {
    Window* w = wnd(h);
    if (!w) return;
    // The low four bits of the command carry the edge or hit code and are masked off to compare
    // it. SC_MOVE with HTCAPTION in them is a mouse move; with 0 the keyboard drives.
    bool move = (cmd & 0xFFF0) == SC_MOVE;
    int edge = int(cmd & 0x000F); // SC_SIZE: 1 left, 2 right, 3 top, 6 bottom, sums for corners
    bool keyboard = (cmd & 0x000F) == 0;
    if (move && (w->style & WS_MAXIMIZE)) return;
    if (!move && (!(w->style & WS_THICKFRAME) || (w->style & (WS_MAXIMIZE | WS_MINIMIZE)))) return;
    if (!move && keyboard) edge = 8; // the bottom right corner follows the keys
    // Each step is computed from this rectangle and not from the last one, so clamping does not
    // add up over a drag, and a cancel has something to restore.
    RECT orig = w->rect;
    // Only distances from start matter. The arrow keys begin at the cursor and then move key_pos,
    // not the cursor itself.
    POINT start = keyboard ? g_cursor : POINT{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
    POINT key_pos = start;
    MINMAXINFO mm{};
    get_minmax(w, mm);
    // get_minmax sends a message to the window, whose handler may destroy it, so the pointer is
    // fetched again.
    if (!(w = wnd(h))) return;
    if ((w->style & WS_MINIMIZE) && move) {
        LRESULT icon = SendMessage(h, WM_QUERYDRAGICON, 0, 0);
        if (icon) SetCursor(HCURSOR(icon));
    }
    auto place = [&](POINT p) {
        int dx = p.x - start.x, dy = p.y - start.y;
        RECT r = orig;
        if (move) {
            r = {int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx),
                 int16_t(r.bottom + dy)};
        } else {
            int e = edge;
            // Corner codes are sums of edge codes: 4 is 3 + 1, top and left, and 8 is 6 + 2,
            // bottom and right.
            bool left = e == 1 || e == 4 || e == 7, right = e == 2 || e == 5 || e == 8;
            bool top = e == 3 || e == 4 || e == 5, bottom = e == 6 || e == 7 || e == 8;
            // std::clamp needs hi no lower than lo. If a program sets its maximum below its
            // minimum, the minimum wins.
            auto span = [](int v, int lo, int hi) { return std::clamp(v, lo, std::max(lo, hi)); };
            // The opposite edge stays put and the size is clamped. With left 100, right 300, dx
            // 150 and a minimum of 100, the width of 50 becomes 100 and the left edge stops at
            // 200.
            if (left)
                r.left = int16_t(r.right - span(r.right - (r.left + dx), mm.ptMinTrackSize.x,
                                                mm.ptMaxTrackSize.x));
            if (right)
                r.right = int16_t(
                    r.left + span(r.right + dx - r.left, mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x));
            if (top)
                r.top = int16_t(r.bottom - span(r.bottom - (r.top + dy), mm.ptMinTrackSize.y,
                                                mm.ptMaxTrackSize.y));
            if (bottom)
                r.bottom = int16_t(
                    r.top + span(r.bottom + dy - r.top, mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y));
        }
        SetWindowPos(h, 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // Arrow keys move an imaginary pointer by 8 pixels a press and go through place, so they obey
    // the same size limits as the mouse.
    auto key = [&](WPARAM vk) {
        int16_t step = 8;
        switch (vk) {
        case VK_LEFT:
            key_pos.x = int16_t(key_pos.x - step);
            break;
        case VK_RIGHT:
            key_pos.x = int16_t(key_pos.x + step);
            break;
        case VK_UP:
            key_pos.y = int16_t(key_pos.y - step);
            break;
        case VK_DOWN:
            key_pos.y = int16_t(key_pos.y + step);
            break;
        default:
            return false;
        }
        place(key_pos);
        return true;
    };
    bool ok = track(h, move ? MSGF_MOVE : MSGF_SIZE, keyboard, place, key);
    // track also returns false when the window was destroyed, hence the IsWindow test before the
    // old rectangle is put back.
    if (!ok && IsWindow(h))
        SetWindowPos(h, 0, orig.left, orig.top, orig.right - orig.left, orig.bottom - orig.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

// A caption button: pressed until the button goes up, acting only when it goes up over it.
bool press_box(HWND h, int hit) {
    // Starts true because the press itself landed on the box. Each later position, the release
    // included, is hit-tested again, so sliding off before letting go drops the press.
    bool inside = true;
    track(h, MSGF_MOVE, false, [&](POINT p) {
        // Looked up for each move, since the window can vanish while messages are dispatched.
        Window* w = wnd(h);
        inside = w && hit_test(w, p) == hit;
    });
    return inside && IsWindow(h);
}

// A press on a window scroll bar: the bar captures the mouse, repeats arrows and pages and
// drags the thumb (coordinates of the client area, as the captured mouse messages come).
void scroll_press(HWND h, int hit, POINT screen) {
    Window* w = wnd(h);
    if (!w) return;
    NcLayout l = nc_layout(w);
    bool vert = hit == HTVSCROLL;
    RECT r = vert ? l.vscroll : l.hscroll;
    POINT wo = window_origin(w), co = client_origin(w);
    // Shifts the bar from window to client coordinates. With the window at 100 and its client area
    // at 104, a bar at window x 300 lands at client x 296.
    OffsetRect(&r, wo.x - co.x, wo.y - co.y);
    POINT p{int16_t(screen.x - co.x), int16_t(screen.y - co.y)};
    scrollbar::press_window_bar(h, vert ? SB_VERT : SB_HORZ, r, p);
}

} // namespace

// Rectangles are in window coordinates. A part the style does not ask for keeps its initial
// rectangle, and callers take an empty one as absent. A minimised window has no parts at all.
NcLayout nc_layout(Window* w) {
    NcLayout l;
    if (w->style & WS_MINIMIZE) return l;
    RECT in;
    // Only in.left is used, as the border width, so the menu can be left out of the insets.
    nc_insets(w->style, w->exstyle, false, in);
    int W = w->rect.right - w->rect.left;
    int b = in.left;
    l.border = b;
    int y = b;
    // WS_CAPTION consists of two bits, one of them WS_BORDER. Comparing the masked value keeps a
    // window with a plain border from getting a caption.
    if ((w->style & WS_CAPTION) == WS_CAPTION) {
        l.caption = {int16_t(b), int16_t(b), int16_t(W - b), int16_t(b + kCaption - 1)};
        // One pixel wider than it is high, because paint_frame draws a dividing line in the last
        // column.
        if (w->style & WS_SYSMENU)
            l.sysbox = {int16_t(b), int16_t(b), int16_t(b + kBox + 1), int16_t(b + kBox)};
        // right moves left as boxes are placed, so a minimise box without a maximise box sits
        // directly at the border.
        int right = W - b;
        if (w->style & WS_MAXIMIZEBOX) {
            l.maxbox = {int16_t(right - kBox), int16_t(b), int16_t(right), int16_t(b + kBox)};
            right -= kBox;
        }
        if (w->style & WS_MINIMIZEBOX)
            l.minbox = {int16_t(right - kBox), int16_t(b), int16_t(right), int16_t(b + kBox)};
        y = l.caption.bottom;
    }
    // CreateWindow takes a child's control id in the menu argument, so children get no menu bar.
    if (w->menu && !(w->style & WS_CHILD))
        l.menubar = {int16_t(b), int16_t(y), int16_t(W - b), int16_t(y + kMenuBar)};
    // The scroll bars are placed against the outside of the client area, so w->client must be up
    // to date before this is called.
    RECT c = window_client(w);
    if (w->style & WS_VSCROLL)
        l.vscroll = {c.right, c.top, int16_t(c.right + kScrollBar), c.bottom};
    if (w->style & WS_HSCROLL)
        l.hscroll = {c.left, c.bottom, c.right, int16_t(c.bottom + kScrollBar)};
    return l;
}

int hit_test(Window* w, POINT screen) {
    POINT o = window_origin(w);
    POINT p{int16_t(screen.x - o.x), int16_t(screen.y - o.y)};
    int W = w->rect.right - w->rect.left, H = w->rect.bottom - w->rect.top;
    if (p.x < 0 || p.y < 0 || p.x >= W || p.y >= H) return HTNOWHERE;
    // An icon counts as caption all over, so dragging it moves it and a double click restores it.
    if (w->style & WS_MINIMIZE) return HTCAPTION;
    if (contains(window_client(w), p)) return HTCLIENT;
    NcLayout l = nc_layout(w);
    if (contains(l.vscroll, p)) return HTVSCROLL;
    if (contains(l.hscroll, p)) return HTHSCROLL;
    if (contains(l.menubar, p)) return HTMENU;
    // The boxes lie inside the caption and must be tested before it.
    if (contains(l.sysbox, p)) return HTSYSMENU;
    if (contains(l.minbox, p)) return HTREDUCE;
    if (contains(l.maxbox, p)) return HTZOOM;
    if (contains(l.caption, p)) return HTCAPTION;
    int b = l.border;
    bool edge = p.x < b || p.y < b || p.x >= W - b || p.y >= H - b;
    if (edge) {
        // Without a thick frame, or while maximised, the edge is only a border and offers no
        // sizing.
        if (!(w->style & WS_THICKFRAME) || (w->style & WS_MAXIMIZE)) return HTBORDER;
        // A corner reaches kCaption pixels along each edge although the border is only b deep,
        // which makes the diagonal grips easier to catch.
        int corner = kCaption;
        bool left = p.x < corner, right = p.x >= W - corner;
        bool top = p.y < corner, bottom = p.y >= H - corner;
        if (p.y < b) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        if (p.y >= H - b) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        if (p.x < b) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
        return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
    }
    if (contains(l.vscroll, {l.vscroll.left, p.y}) || contains(l.hscroll, {p.x, l.hscroll.top}))
        return HTGROWBOX; // the corner between both bars
    return HTNOWHERE;
}

// Paints at once, without waiting for nc_flush. A hidden window, or one that gets no DC, is passed
// over.
void nc_redraw(HWND h) {
    Window* w = wnd(h);
    if (!w || !is_visible(w)) return;
    HDC dc = window_dc(h);
    if (!dc) return;
    paint_frame(dc, w);
    release_dc(h, dc);
}

void paint_desktop(const RECT& area) {
    static auto get_dc = lookup<HDC (*)(HWND)>("GetDC");
    if (!get_dc) return;
    HDC dc = get_dc(0);
    if (!dc) return;
    // Visible top-level windows are cut out of the DC, so the fill reaches only the bare desktop
    // and does not wipe them.
    for (HWND t : top_level())
        if (Window* o = wnd(t); o && is_visible(o))
            ExcludeClipRect(dc, o->rect.left, o->rect.top, o->rect.right, o->rect.bottom);
    FillRect(dc, &area, sys_brush(COLOR_BACKGROUND));
    release_dc(0, dc);
}

void nc_flush(Window* w) {
    if (!w->nc_dirty) return;
    // Cleared before the message goes out, so a handler that marks the frame dirty again is not
    // forgotten.
    w->nc_dirty = false;
    if (std::memcmp(&w->rect, &w->client, sizeof w->rect) == 0) return; // no frame
    SendMessage(w->h, WM_NCPAINT, 1, 0);
}

void get_minmax(Window* w, MINMAXINFO& mm) {
    int pw = kScreenW, ph = kScreenH;
    // A child maximises within its parent's client area, other windows within the screen.
    if (Window* p = wnd(w->parent)) {
        pw = p->client.right - p->client.left;
        ph = p->client.bottom - p->client.top;
    }
    RECT in;
    nc_insets(w->style, w->exstyle, w->menu != 0, in);
    int b = in.left;
    mm = {};
    // A maximised window is larger than its area by the border on each side and starts at -b,
    // which puts the border out of sight. With b = 4 on a 640-pixel width it is 648 wide and
    // starts at -4.
    mm.ptMaxSize = {int16_t(pw + 2 * b), int16_t(ph + 2 * b)};
    mm.ptMaxPosition = {int16_t(-b), int16_t(-b)};
    mm.ptMinTrackSize = {int16_t(GetSystemMetrics(SM_CXMINTRACK)),
                         int16_t(GetSystemMetrics(SM_CYMINTRACK))};
    mm.ptMaxTrackSize = {int16_t(pw + 2 * b), int16_t(ph + 2 * b)};
    // The defaults are filled in first, so the window's handler may change just the fields it
    // cares about.
    SendMessage(w->h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
}

RECT maximized_rect(Window* w) {
    MINMAXINFO mm{};
    get_minmax(w, mm);
    return {mm.ptMaxPosition.x, mm.ptMaxPosition.y, int16_t(mm.ptMaxPosition.x + mm.ptMaxSize.x),
            int16_t(mm.ptMaxPosition.y + mm.ptMaxSize.y)};
}

LRESULT nc_default(Window* w, UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
    HWND h = w->h;
    // Assumed for the cases below; those that leave the message to the caller set it back to
    // false.
    handled = true;
    switch (msg) {
    case WM_NCCALCSIZE:
        // With wp set, lp points to a larger structure whose first rectangle is the one to
        // convert; otherwise lp is that rectangle itself. Either way a window rectangle comes in
        // and a client rectangle goes out.
        if (wp) {
            auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
            if (p) p->rgrc[0] = default_client(w, p->rgrc[0]);
        } else if (auto* r = reinterpret_cast<RECT*>(lp)) {
            *r = default_client(w, *r);
        }
        return 0;
    case WM_NCHITTEST:
        // The int16_t casts keep the sign of positions left of or above the screen's origin.
        return hit_test(w, POINT{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))});
    case WM_NCPAINT:
        nc_redraw(h);
        return 0;
    case WM_NCACTIVATE:
        w->nc_active = wp != 0;
        // A change of activation ends a flash, so the caption shows the true state again.
        w->flashed = false;
        nc_redraw(h);
        return TRUE;
    case WM_SETTEXT:
        // The new text is not stored yet, so painting now would show the old title. The frame is
        // only marked, and handled goes back to false to let the text be stored.
        if ((w->style & WS_CAPTION) == WS_CAPTION || (w->style & WS_MINIMIZE)) w->nc_dirty = true;
        handled = false;
        return 0;
    case WM_NCLBUTTONDOWN: {
        POINT pt{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
        switch (int16_t(wp)) {
        case HTCAPTION:
            // HTCAPTION makes the low bits nonzero, which tells move_size to follow the mouse;
            // plain SC_MOVE would start the keyboard mode.
            SendMessage(h, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lp);
            break;
        case HTSYSMENU:
            menu_track_bar(h, -1, false, true);
            break;
        case HTMENU:
            menu_track_bar(h, menu_bar_item_at(w, pt), false, true);
            break;
        case HTREDUCE:
            if (press_box(h, HTREDUCE)) SendMessage(h, WM_SYSCOMMAND, SC_MINIMIZE, lp);
            break;
        case HTZOOM:
            if (press_box(h, HTZOOM))
                SendMessage(h, WM_SYSCOMMAND, IsZoomed(h) ? SC_RESTORE : SC_MAXIMIZE, lp);
            break;
        case HTVSCROLL:
        case HTHSCROLL:
            scroll_press(h, int16_t(wp), pt);
            break;
        default:
            // The sizing hit codes are consecutive, so HTLEFT (10) gives edge 1 and HTBOTTOMRIGHT
            // (17) gives edge 8, the numbering move_size expects.
            if (int16_t(wp) >= HTLEFT && int16_t(wp) <= HTBOTTOMRIGHT)
                SendMessage(h, WM_SYSCOMMAND, SC_SIZE + WPARAM(int16_t(wp) - HTLEFT + 1), lp);
        }
        return 0;
    }
    case WM_NCLBUTTONDBLCLK:
        if (int16_t(wp) == HTSYSMENU) {
            SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, lp);
        } else if (int16_t(wp) == HTCAPTION) {
            // Tested before the maximise box, because an icon is restored whether or not its
            // window has one.
            if (w->style & WS_MINIMIZE)
                SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, lp);
            else if (w->style & WS_MAXIMIZEBOX)
                SendMessage(h, WM_SYSCOMMAND, (w->style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE,
                            lp);
        }
        return 0;
    // Nothing is left to do for these: a press on the frame that is dragged or held runs its own
    // loop and takes the release itself.
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
    case WM_NCMBUTTONDBLCLK:
        return 0;
    case WM_SYSCOMMAND:
        switch (wp & 0xFFF0) {
        case SC_CLOSE:
            // The window is asked to close and not destroyed outright, so the program may refuse.
            if (!(w->cls->wc.style & CS_NOCLOSE)) SendMessage(h, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(h, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(h, SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            // A minimised program may answer WM_QUERYOPEN with 0 to stay an icon.
            if ((w->style & WS_MINIMIZE) && !SendMessage(h, WM_QUERYOPEN, 0, 0)) break;
            ShowWindow(h, SW_RESTORE);
            break;
        case SC_MOVE:
        case SC_SIZE:
            move_size(h, wp, lp);
            break;
        case SC_KEYMENU:
            // The low byte of lp is the character typed with Alt; 0 comes from a lone tap of Alt
            // or F10.
            menu_key(h, char(lp));
            break;
        case SC_MOUSEMENU:
            menu_track_bar(h, 0, false, true);
            break;
        default:
            break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 of lp tells that Alt was down, and the key state covers messages sent without it.
        // The close is posted, so this key message finishes before the window goes.
        if (wp == VK_F4 && ((lp & 0x20000000) || GetKeyState(VK_MENU) < 0))
            PostMessage(top_ancestor(h), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSKEYUP:
    case WM_KEYUP:
        // Alt or F10 pressed and released alone enters the menu bar.
        if ((wp == VK_MENU || wp == VK_F10) && g_key_tap == wp && !menu_tracking()) {
            // Used up here, so one tap enters the menu bar only once.
            g_key_tap = 0;
            SendMessage(top_ancestor(h), WM_SYSCOMMAND, SC_KEYMENU, 0);
            return 0;
        }
        // An ordinary key release is left to the caller, while a system one ends here.
        handled = msg == WM_SYSKEYUP;
        return 0;
    case WM_SYSCHAR:
        if (wp == VK_RETURN || wp == VK_ESCAPE) return 0;
        if (wp == '-') { // Alt+minus: the system menu of the MDI child
            if (HWND child = mdi_child_ancestor(h)) {
                // A maximised MDI child has its system menu as the first item of the frame's menu
                // bar; otherwise the child opens its own, which -1 stands for.
                if (IsZoomed(child))
                    menu_track_bar(top_ancestor(h), 0, true, true);
                else
                    menu_track_bar(child, -1, true, true);
                return 0;
            }
        }
        // The uint8_t cast keeps characters above 127 from turning negative in lp.
        SendMessage(top_ancestor(h), WM_SYSCOMMAND, SC_KEYMENU, LPARAM(uint8_t(wp)));
        return 0;
    case WM_PAINTICON: {
        PAINTSTRUCT ps{};
        HDC dc = begin_paint(h, &ps);
        if (dc) {
            RECT rc;
            GetClientRect(h, &rc);
            FillRect(dc, &rc, sys_brush(w->parent ? COLOR_APPWORKSPACE : COLOR_BACKGROUND));
            if ((w = wnd(h)) && w->cls->wc.hIcon) DrawIcon(dc, 2, 2, w->cls->wc.hIcon);
            end_paint(h, &ps);
        }
        return 0;
    }
    case WM_ICONERASEBKGND:
        // Nonzero says the background is done; WM_PAINTICON fills it when it draws the icon.
        return 1;
    case WM_QUERYDRAGICON:
        return LRESULT(w->cls->wc.hIcon);
    case WM_GETMINMAXINFO:
        // Leaves the limits as get_minmax filled them in.
        return 0;
    default:
        handled = false;
        return 0;
    }
}

} // namespace kestro::user

using namespace kestro;
using namespace kestro::user;

EXPORT BOOL FlashWindow(HWND h, BOOL invert) {
    Window* w = wnd(h);
    if (!w) return FALSE;
    // The result is the look before the call. Flashing an active window returns TRUE and makes it
    // look inactive; flashing it again returns FALSE and makes it look active.
    BOOL before = (w->nc_active != w->flashed) ? TRUE : FALSE;
    w->flashed = invert ? !w->flashed : false;
    nc_redraw(h);
    return before;
}

EXPORT BOOL OpenIcon(HWND h) {
    if (!IsWindow(h)) return FALSE;
    if (IsIconic(h)) ShowWindow(h, SW_SHOWNORMAL);
    return TRUE;
}

// Minimises the window and does not destroy it. Child windows are refused.
EXPORT BOOL CloseWindow(HWND h) {
    if (!IsWindow(h) || (GetWindowLong(h, GWL_STYLE) & WS_CHILD)) return FALSE;
    ShowWindow(h, SW_MINIMIZE);
    return TRUE;
}

EXPORT void ArrangeIconicWindows(HWND parent) {
    // Handles are collected first, because moving windows can run handlers that change the lists
    // they come from. Without a valid parent the top-level icons are arranged.
    std::vector<HWND> icons;
    if (Window* p = wnd(parent)) {
        for (HWND c : p->children)
            if (Window* k = wnd(c); k && (k->style & WS_MINIMIZE) && (k->style & WS_VISIBLE))
                icons.push_back(c);
    } else {
        for (HWND t : top_level())
            if (Window* k = wnd(t); k && (k->style & WS_MINIMIZE) && (k->style & WS_VISIBLE))
                icons.push_back(t);
    }
    // Every icon leaves its place, then each takes the first free one.
    for (HWND i : icons)
        if (Window* k = wnd(i)) k->rect = {-20000, -20000, -19964, -19964};
    // The icons now lie far off the screen, each 36 pixels square, where they cannot take up a
    // place that icon_slot might choose.
    for (HWND i : icons) {
        Window* k = wnd(i);
        if (!k) continue;
        RECT s = icon_slot(k);
        k->rect = s; // before SetWindowPos, so the next icon sees the place taken
        // rect was set directly, so the client area has to be brought in line by hand.
        compute_client(k);
        k->icon_pos = {s.left, s.top};
        SetWindowPos(i, 0, s.left, s.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Looked up again, since a handler may have destroyed the parent during the moves. The repaint
    // clears the places the icons have left.
    if (Window* p = wnd(parent)) invalidate(p, nullptr, true, true);
}
