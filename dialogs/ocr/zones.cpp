// Recognition Zones (dialog 8400): the page the user drags zones on before it is recognized.
#include "startup/library.h"

#include <gdi.h>
#include <ocr.h>
#include <user.h>

#include <algorithm>
#include <vector>

namespace ksdialog::ocr {
namespace {

constexpr int kView = 101, kClear = 102;
constexpr const char* kViewClass = "KSOcrZoneView";

// State of one open dialog, kept on the stack of pick_zones(). The page and the zone list belong
// to the caller; the bitmap belongs to the dialog and is deleted in WM_DESTROY. Both drag points
// are in view pixels.
struct Zones {
    const kestro::ocr::Page* page = nullptr;
    std::vector<kestro::ocr::Zone>* zones = nullptr;
    int number = 0; // the page's number, for the caption
    HBITMAP bitmap = 0;
    bool dragging = false;
    POINT from{}, to{};
};

// The state hangs on the dialog, not on the view. The view can get messages before WM_INITDIALOG
// has set it, so callers test the result.
Zones* zones_of(HWND view) {
    return state<Zones>(GetParent(view));
}

// Page pixels per view pixel: the whole page fits the view, a normal page's rows shown twice.
double scale(HWND view, const kestro::ocr::Page& p) {
    // The larger of the two ratios wins, so both directions fit. A normal page of 1728 x 1100 in a
    // 432 x 500 view gives 1728 / 432 = 4 and 2200 / 500 = 4.4, so 4.4 is used. The lower bound of
    // 1 avoids dividing by zero in an empty view.
    RECT rc{};
    GetClientRect(view, &rc);
    const int shown = p.fine ? p.height : p.height * 2;
    return std::max(double(p.width) / std::max<int>(rc.right, 1),
                    double(shown) / std::max<int>(rc.bottom, 1));
}

// Zones are stored in page rows, so a normal page's rows are doubled before scaling: at scale 4,
// row 100 is drawn at 100 * 2 / 4 = 50.
RECT view_rect(HWND view, const Zones& z, const kestro::ocr::Zone& zone) {
    const double s = scale(view, *z.page);
    const int rows = z.page->fine ? 1 : 2;
    return RECT{int16_t(zone.left / s), int16_t(zone.top * rows / s), int16_t(zone.right / s),
                int16_t(zone.bottom * rows / s)};
}

// The reverse of view_rect(): at scale 4, y = 50 on a normal page is row 50 * 4 / 2 = 100. The
// points may come in either order, and a drag that left the page is clamped to its edges.
kestro::ocr::Zone page_zone(HWND view, const Zones& z, POINT a, POINT b) {
    const double s = scale(view, *z.page);
    const int rows = z.page->fine ? 1 : 2;
    kestro::ocr::Zone out;
    out.left = std::clamp(int(std::min(a.x, b.x) * s), 0, z.page->width);
    out.right = std::clamp(int(std::max(a.x, b.x) * s), 0, z.page->width);
    out.top = std::clamp(int(std::min(a.y, b.y) * s / rows), 0, z.page->height);
    out.bottom = std::clamp(int(std::max(a.y, b.y) * s / rows), 0, z.page->height);
    return out;
}

void paint(HWND view) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(view, &ps);
    Zones* z = zones_of(view);
    if (z && z->bitmap) {
        const kestro::ocr::Page& p = *z->page;
        const double s = scale(view, p);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, z->bitmap);
        StretchBlt(dc, 0, 0, int(p.width / s), int((p.fine ? p.height : p.height * 2) / s), mem, 0,
                   0, p.width, p.height, SRCCOPY);
        // The bitmap outlives this memory DC, so it is selected out before the DC is deleted.
        SelectObject(mem, old);
        DeleteDC(mem);
        HBRUSH frame = CreateSolidBrush(RGB(255, 0, 0));
        for (const kestro::ocr::Zone& zone : *z->zones) {
            const RECT r = view_rect(view, *z, zone);
            FrameRect(dc, &r, frame);
        }
        // The zone being dragged is not in the list yet, so its frame comes from the two points,
        // sorted because the user may drag up or left.
        if (z->dragging) {
            RECT r{int16_t(std::min(z->from.x, z->to.x)), int16_t(std::min(z->from.y, z->to.y)),
                   int16_t(std::max(z->from.x, z->to.x)), int16_t(std::max(z->from.y, z->to.y))};
            FrameRect(dc, &r, frame);
        }
        DeleteObject(frame);
    }
    EndPaint(view, &ps);
}

LRESULT CALLBACK view_proc(HWND view, UINT msg, WPARAM wp, LPARAM lp) {
    Zones* z = zones_of(view);
    // With the mouse captured, a point left of or above the view is negative. The signed cast
    // keeps it so: 65531 becomes -5.
    const POINT at{int16_t(LOWORD(lp)), int16_t(HIWORD(lp))};
    switch (msg) {
    case WM_PAINT:
        paint(view);
        return 0;
    case WM_LBUTTONDOWN:
        if (!z) break;
        // Capture brings the moves and the button release here even outside the view; without it,
        // a release out there would leave dragging set.
        SetCapture(view);
        z->dragging = true;
        z->from = z->to = at;
        return 0;
    case WM_MOUSEMOVE:
        if (!z || !z->dragging) break;
        z->to = at;
        // No erase during the drag, which spares flicker: painting the page again covers the old
        // frame. The release below erases as well.
        InvalidateRect(view, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP:
        if (!z || !z->dragging) break;
        ReleaseCapture();
        z->dragging = false;
        z->to = at;
        // A plain click, or a drag wholly outside the page, has no width or height after clamping
        // and adds no zone.
        if (const kestro::ocr::Zone zone = page_zone(view, *z, z->from, z->to);
            zone.right > zone.left && zone.bottom > zone.top)
            z->zones->push_back(zone);
        InvalidateRect(view, nullptr, TRUE);
        return 0;
    }
    return DefWindowProc(view, msg, wp, lp);
}

BOOL CALLBACK zones_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        auto* z = reinterpret_cast<Zones*>(lp);
        set_state(dlg, z);
        open_dialog(dlg, 0);
        const kestro::ocr::Page& p = *z->page;
        // One plane, one bit per pixel. CreateBitmap expects each row of the data padded to a
        // 16-bit boundary.
        z->bitmap = CreateBitmap(p.width, p.height, 1, 1, p.rows.data());
        SetWindowText(dlg, format(9083, z->number).c_str());
        return TRUE;
    }
    case WM_COMMAND:
        if (Zones* z = state<Zones>(dlg)) {
            if (wp == IDOK || wp == IDCANCEL) {
                EndDialog(dlg, wp == IDOK ? 1 : 0);
                return TRUE;
            }
            if (wp == kClear) {
                z->zones->clear();
                InvalidateRect(GetDlgItem(dlg, kView), nullptr, TRUE);
                return TRUE;
            }
        }
        return FALSE;
    case WM_DESTROY:
        // The bitmap is reached through the state, so it must be deleted before drop_state().
        if (Zones* z = state<Zones>(dlg); z && z->bitmap) {
            DeleteObject(z->bitmap);
            z->bitmap = 0;
        }
        close_dialog(dlg);
        drop_state(dlg);
        return FALSE;
    }
    return FALSE;
}

// Runs the dialog modally and returns 1 for OK, 0 for Cancel or a dialog that could not be
// created. Zones go straight into the caller's vector while it is open.
int pick_zones(int page, const kestro::ocr::Page& p, std::vector<kestro::ocr::Zone>& zones) {
    // The view class is registered once, on the first call, and before the dialog creates its
    // controls. If that fails, the function returns 1 with the zones unchanged.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = view_proc;
        wc.hInstance = instance();
        wc.hCursor = LoadCursor(0, IDC_CROSS);
        wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = kViewClass;
        wc.style = CS_GLOBALCLASS;
        return RegisterClass(&wc) != 0;
    }();
    if (!registered) return 1;
    Zones z;
    z.page = &p;
    z.zones = &zones;
    z.number = page;
    const int r =
        DialogBoxParam(instance(), MAKEINTRESOURCE(8400), GetActiveWindow(),
                       reinterpret_cast<DLGPROC>(zones_proc), reinterpret_cast<LPARAM>(&z));
    return r == 1 ? 1 : 0;
}

// The constructor of the static object below hands pick_zones() over during static initialization,
// so nothing has to call it.
struct PickerInstaller {
    PickerInstaller() { kestro::ocr::set_zone_picker(pick_zones); }
} installer;

} // namespace
} // namespace ksdialog::ocr
