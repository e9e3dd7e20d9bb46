/*
 * Clips a bitmap to the page and lets BitBlt turn its colours into black and white; the rectangle
 * it answers can go straight to EditHistory::add_region.
 */
#include "paste.h"

#include <algorithm>

namespace kestro::viewer {

PageRect paste_bitmap(HDC dc, int w, int h, HBITMAP bm, int x, int y) {
    BITMAP info{};
    if (!bm || GetObject(bm, sizeof info, &info) != int(sizeof info)) return {};
    const PageRect r{std::max(x, 0), std::max(y, 0), std::min(x + int(info.bmWidth), w),
                     std::min(y + int(info.bmHeight), h)};
    if (r.r <= r.l || r.b <= r.t) return {};
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = src ? SelectObject(src, bm) : HGDIOBJ(0);
    bool ok = false;
    if (old) {
        SetBkColor(src, RGB(255, 255, 255)); // the colour that stays white on the page
        // The source start moves with the clipping: at x = -3, page column 0 takes source column
        // 3.
        ok = BitBlt(dc, r.l, r.t, r.r - r.l, r.b - r.t, src, r.l - x, r.t - y, SRCCOPY) != FALSE;
        SelectObject(src, old);
    }
    if (src) DeleteDC(src);
    return ok ? r : PageRect{};
}

} // namespace kestro::viewer
