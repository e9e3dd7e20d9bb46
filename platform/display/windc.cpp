// Window DCs, painting and scrolling over the window manager's geometry.
#include "display.h"
#include "kestro/gdisurface.h"
#include "kestro/wininternal.h"
#include "sdl_backend.h"
#include "task.h"

#include <algorithm>
#include <map>

using kestro::gdi::Rect;
using kestro::gdi::Region;

namespace {

// Creates device contexts for windows from the screen positions and visible rectangles that the
// window manager reports. GetDC and BeginPaint share client_dc, which BeginPaint also gives the
// update rectangle as a limit; GetWindowDC covers the frame as well. ReleaseDC deletes a DC,
// except the one kept per CS_OWNDC window in a shared map, whose full visible area it restores.
// Default painting and erasing and the input sinks are registered while the library loads.
// ScrollWindow moves pixels through ScrollDC, then moves the children and invalidates what was
// uncovered.
Region region_of(const std::vector<RECT>& rects) {
    Region r;
    for (const RECT& q : rects)
        if (q.right > q.left && q.bottom > q.top)
            r.rects.push_back({q.left, q.top, q.right, q.bottom});
    return r;
}

// Used for the DC of a null window, which no window clips.
Region screen_region() {
    const auto& s = kestro::gdi::screen();
    return kestro::gdi::rect_region({0, 0, s.width, s.height});
}

// Without this style the children's area stays in the parent's region and the parent draws over
// them.
bool clips_children(HWND hwnd) {
    return (kestro::win::style(hwnd) & WS_CLIPCHILDREN) != 0;
}

// The visible part of a window's client area, in screen coordinates.
Region client_visible(HWND hwnd) {
    // A hidden window gets an empty region: its DC is still created, but drawing through it
    // changes nothing.
    if (!kestro::win::visible(hwnd)) return {};
    return region_of(kestro::win::visible_client_rects(hwnd, clips_children(hwnd)));
}

// The whole window (frame included) minus what covers it.
Region window_visible(HWND hwnd) {
    return region_of(kestro::win::visible_window_rects(hwnd));
}

// Windows of CS_OWNDC classes keep one DC, with its settings, for their life.
std::map<HWND, HDC>& own_dcs() {
    static std::map<HWND, HDC> dcs;
    return dcs;
}

bool owns_dc(HWND hwnd) {
    return hwnd && (GetClassWord(hwnd, GCW_STYLE) & CS_OWNDC);
}

HDC client_dc(HWND hwnd, const RECT* limit_client) {
    if (!hwnd) return kestro::gdi::create_window_dc(0, 0, 0, screen_region());
    RECT cr;
    // Fails when the window manager has no client rectangle for the handle, so callers must expect
    // a null DC.
    if (!kestro::win::client_rect_screen(hwnd, cr)) return 0;
    Region vis = client_visible(hwnd);
    if (limit_client) {
        // The limit arrives in client coordinates and the region is in screen coordinates. With
        // the client at x 100, a limit of 20..40 becomes 120..140.
        Rect lim{cr.left + limit_client->left, cr.top + limit_client->top,
                 cr.left + limit_client->right, cr.top + limit_client->bottom};
        vis = combine(vis, kestro::gdi::rect_region(lim), kestro::gdi::CombineOp::And);
    }
    if (owns_dc(hwnd)) {
        auto& dcs = own_dcs();
        if (auto it = dcs.find(hwnd);
            it != dcs.end() && kestro::gdi::window_of_dc(it->second) == hwnd) {
            // Updates just the origin and the region, so the mapping mode and other settings
            // survive between calls.
            kestro::gdi::set_window_dc_area(it->second, cr.left, cr.top, vis);
            return it->second;
        }
        // DCs of windows that are gone are released first.
        for (auto it = dcs.begin(); it != dcs.end();) {
            RECT r;
            if (!kestro::win::client_rect_screen(it->first, r)) {
                DeleteDC(it->second);
                it = dcs.erase(it);
            } else {
                ++it;
            }
        }
        HDC dc = kestro::gdi::create_window_dc(hwnd, cr.left, cr.top, vis);
        if (dc) dcs[hwnd] = dc;
        return dc;
    }
    return kestro::gdi::create_window_dc(hwnd, cr.left, cr.top, vis);
}

// The return value matters: BeginPaint turns 0 into fErase TRUE and nonzero into FALSE.
LRESULT default_erase(HWND hwnd, HDC hdc) {
    HBRUSH cls = kestro::win::class_background(hwnd);
    if (!cls) return 0; // the application erases; fErase stays set
    RECT rc;
    GetClientRect(hwnd, &rc);
    // Erasing outside of painting (GetUpdateRect) comes without a DC.
    HDC own = hdc ? 0 : GetDC(hwnd);
    FillRect(hdc ? hdc : own, &rc, cls); // COLOR_x + 1 works there too
    if (own) ReleaseDC(hwnd, own);
    return 1;
}

// Takes the pending update and lets the background be erased; without this, an application that
// ignores WM_PAINT would keep being asked to paint.
void default_paint(HWND hwnd) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
}

// The window manager turns double clicks into button-downs for classes without CS_DBLCLKS.
void mouse_sink(UINT msg, POINT pt, WPARAM keys) {
    kestro::win::mouse_input(msg, pt, keys);
}
void key_sink(UINT msg, WPARAM vk, LPARAM data) {
    kestro::win::key_input(msg, vk, data);
}

// Installs the painting defaults and the input path when the library loads.
const bool g_installed = [] {
    kestro::win::set_default_paint(default_paint);
    kestro::win::set_default_erase(default_erase);
    kestro::gdi::set_system_colours([](int i) { return GetSysColor(i); });
    kestro::display::sdl::set_input({mouse_sink, key_sink});
    return true;
}();

} // namespace

EXPORT HDC GetDC(HWND hwnd) {
    return client_dc(hwnd, nullptr);
}

EXPORT HDC GetWindowDC(HWND hwnd) {
    if (!hwnd) return GetDC(0);
    RECT wr;
    if (!kestro::win::window_rect(hwnd, wr)) return 0;
    // A new DC even for CS_OWNDC classes. It differs from the one in the map, so ReleaseDC deletes
    // it.
    return kestro::gdi::create_window_dc(hwnd, wr.left, wr.top, window_visible(hwnd));
}

EXPORT int ReleaseDC(HWND hwnd, HDC hdc) {
    // Rejects a DC paired with the wrong window. A screen DC passes with a null window, matching
    // GetDC(0).
    if (!hdc || kestro::gdi::window_of_dc(hdc) != hwnd) return 0;
    if (auto it = own_dcs().find(hwnd); it != own_dcs().end() && it->second == hdc) {
        // The window's own DC stays; painting limits are lifted.
        RECT cr;
        // BeginPaint may have narrowed the region to an update rectangle, and the program may keep
        // drawing with the handle.
        if (kestro::win::client_rect_screen(hwnd, cr))
            kestro::gdi::set_window_dc_area(hdc, cr.left, cr.top, client_visible(hwnd));
        return 1;
    }
    return DeleteDC(hdc) ? 1 : 0;
}

EXPORT HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!ps) return 0;
    *ps = {};
    RECT upd{};
    bool erase = false;
    // With nothing pending the limit is empty, so the caller gets a valid DC that draws nothing.
    if (!kestro::win::take_update(hwnd, upd, erase)) upd = {0, 0, 0, 0};
    HDC hdc = client_dc(hwnd, &upd);
    if (!hdc) return 0;
    // Runs before any erasing or drawing; EndPaint calls the matching hook after the DC is
    // released.
    if (auto hide = kestro::win::paint_hooks().begin) hide(hwnd);
    ps->hdc = hdc;
    ps->rcPaint = upd;
    ps->fErase = FALSE;
    // The handler receives the limited DC, so even a fill of the whole client area erases just the
    // update area.
    if (erase) ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, WPARAM(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

EXPORT void EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return;
    ReleaseDC(hwnd, ps->hdc);
    if (auto show = kestro::win::paint_hooks().end) show(hwnd);
}

EXPORT BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update_rgn,
                     RECT* update) {
    if (!kestro::gdi::surface_of(hdc)) return FALSE;
    RECT area;
    if (scroll) {
        area = *scroll;
    } else {
        GetClipBox(hdc, &area);
    }
    RECT c = area;
    if (clip) {
        // Narrows the clip to the scrolled area; pixels outside both are neither changed nor
        // reported.
        c = {std::max(area.left, clip->left), std::max(area.top, clip->top),
             std::min(area.right, clip->right), std::min(area.bottom, clip->bottom)};
    }
    // Nothing to scroll counts as success, with both outputs set to empty.
    if (c.right <= c.left || c.bottom <= c.top) {
        if (update) *update = {0, 0, 0, 0};
        if (update_rgn) SetRectRgn(update_rgn, 0, 0, 0, 0);
        return TRUE;
    }
    // The extra clipping applies to the copy alone and must not stay in the caller's DC.
    SaveDC(hdc);
    IntersectClipRect(hdc, c.left, c.top, c.right, c.bottom);
    BitBlt(hdc, area.left + dx, area.top + dy, area.right - area.left, area.bottom - area.top, hdc,
           area.left, area.top, SRCCOPY);
    RestoreDC(hdc, -1);
    // What the move uncovered inside the clip.
    Region whole = kestro::gdi::rect_region({c.left, c.top, c.right, c.bottom});
    Region moved = kestro::gdi::rect_region(
        {area.left + dx, area.top + dy, area.right + dx, area.bottom + dy});
    // For a 100 by 100 area moved by dy -10, the moved rectangle is -10..90, its part inside the
    // clip is 0..90, and 90..100 remains.
    Region unc = combine(whole, combine(whole, moved, kestro::gdi::CombineOp::And),
                         kestro::gdi::CombineOp::Diff);
    // The box may exceed the region: a diagonal scroll uncovers an L shape whose box is the whole
    // clip. The exact shape goes to update_rgn.
    Rect b = unc.box();
    if (update) *update = {int16_t(b.l), int16_t(b.t), int16_t(b.r), int16_t(b.b)};
    if (update_rgn) {
        // The caller supplies an existing region; it is emptied first, then each uncovered
        // rectangle is added.
        SetRectRgn(update_rgn, 0, 0, 0, 0);
        for (const Rect& q : unc.rects) {
            HRGN part = CreateRectRgn(q.l, q.t, q.r, q.b);
            CombineRgn(update_rgn, update_rgn, part, RGN_OR);
            DeleteObject(part);
        }
    }
    return TRUE;
}

EXPORT void ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
    HDC hdc = GetDC(hwnd);
    if (!hdc) return;
    RECT client;
    GetClientRect(hwnd, &client);
    RECT upd{};
    // A scroll rectangle without a clip leaves the clip null, so ScrollDC confines the move to
    // that rectangle.
    ScrollDC(hdc, dx, dy, scroll ? scroll : &client, clip ? clip : (scroll ? nullptr : &client), 0,
             &upd);
    ReleaseDC(hwnd, hdc);
    // Without a scroll rectangle the children move with the contents.
    if (!scroll) {
        for (HWND child : kestro::win::children_top_first(hwnd)) {
            RECT r;
            if (!kestro::win::window_rect(child, r)) continue;
            POINT p{r.left, r.top};
            // SetWindowPos places a child relative to its parent's client area, so the screen
            // position is converted before the offset is added.
            ScreenToClient(hwnd, &p);
            SetWindowPos(child, 0, p.x + dx, p.y + dy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // Requests erasing too, because the uncovered strip still holds old pixels.
    if (upd.right > upd.left && upd.bottom > upd.top) InvalidateRect(hwnd, &upd, TRUE);
}
