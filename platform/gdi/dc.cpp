// Device contexts: creation, state, mapping modes, clipping, device capabilities.
#include "gdi_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <strings.h>

using namespace kestro::gdi;
using kestro::handles::Kind;
namespace handles = kestro::handles;

namespace kestro::gdi {

namespace {
// The static is built on the first call, so other code can reach the screen during its own
// start-up. Its address stays the same for the life of the process, which lets DCs keep a plain
// pointer to it.
Surface& screen_storage() {
    static Surface s(1024, 768, 24);
    return s;
}
} // namespace

Surface& screen() {
    return screen_storage();
}

// Assigns into the existing object instead of making another, so the surface pointers held by live
// DCs still point at the screen. Clipping reads the new size from the surface, while the
// DeviceInfo sizes copied into a DC at creation stay as they were. A zero or negative size changes
// nothing.
void resize_screen(int width, int height) {
    if (width <= 0 || height <= 0) return;
    screen_storage() = Surface(width, height, 24);
}

Dc* get_dc(HDC hdc) {
    return handles::get_as<Dc>(Kind::Dc, hdc);
}

// Ownership passes to the handle table only when a handle was given out. On failure the unique_ptr
// still owns the Dc and destroys it, and the caller gets 0. A Dc that was handed over is deleted
// in DeleteDC.
HDC new_dc(std::unique_ptr<Dc> dc) {
    HDC h = handles::alloc(Kind::Dc, dc.get());
    if (h) dc.release();
    return h;
}

// Set dc.kind before calling, because a bitmap is put in for memory DCs alone. The handles are
// stored without taking references; whoever creates the DC adds those afterwards.
void init_dc_state(Dc& dc) {
    dc.st = DcState{};
    dc.st.pen = GetStockObject(BLACK_PEN);
    dc.st.brush = GetStockObject(WHITE_BRUSH);
    dc.st.font = GetStockObject(SYSTEM_FONT);
    dc.st.palette = GetStockObject(DEFAULT_PALETTE);
    if (dc.kind == DcKind::Memory) dc.st.bitmap = default_bitmap();
}

// Takes off the window origin, scales by viewport over window extent, then adds the viewport
// origin. Multiplying first keeps precision, and the division truncates towards zero: with wex 254
// and vex 150, x = 508 gives 300. wex must not be zero. The DC's own origin is not included, so
// callers add orgx to reach surface coordinates.
int lp_to_dp_x(const DcState& s, int x) {
    return int((long(x) - s.wox) * s.vex / s.wex) + s.vox;
}
// As for x, but the fixed modes have a negative vey, which turns the axis round: with wey 254 and
// vey -150, y = 254 gives -150, above the origin.
int lp_to_dp_y(const DcState& s, int y) {
    return int((long(y) - s.woy) * s.vey / s.wey) + s.voy;
}
// Lengths ignore both origins. The sign follows the extents, so callers that need a size take the
// absolute value.
int lp_to_dp_w(const DcState& s, int w) {
    return int(long(w) * s.vex / s.wex);
}
int lp_to_dp_h(const DcState& s, int h) {
    return int(long(h) * s.vey / s.wey);
}
// The inverse of lp_to_dp_x, with vex as the divisor, so vex must not be zero. Truncation means a
// round trip can lose units: with wex 254 and vex 150, logical 1 becomes device 0 and comes back
// as 0.
int dp_to_lp_x(const DcState& s, int x) {
    return int((long(x) - s.vox) * s.wex / s.vex) + s.wox;
}
int dp_to_lp_y(const DcState& s, int y) {
    return int((long(y) - s.voy) * s.wey / s.vey) + s.woy;
}

// The result is in surface coordinates and lies within the surface. An empty list means nothing
// can be drawn, which is also the answer for a DC without a surface, such as an information
// context.
std::vector<Rect> clip_rects(const Dc& dc) {
    std::vector<Rect> out;
    if (!dc.surface) return out;
    Rect bounds{0, 0, dc.surface->width, dc.surface->height};
    std::vector<Rect> base;
    if (dc.has_vis) {
        // The visible region is already in surface coordinates, so it is cut to the surface
        // without a shift. Empty pieces are dropped because clip_kind and GetClipBox count the
        // rectangles.
        for (const Rect& r : dc.vis.rects)
            if (Rect q = intersect(r, bounds); !q.empty()) base.push_back(q);
    } else {
        base.push_back(bounds);
    }
    // No clip region means the whole base area. A clip region that is set but has no rectangles is
    // different: the loop below adds nothing and all drawing is cut off.
    if (!dc.st.has_clip) return base;
    for (const Rect& c : dc.st.clip.rects) {
        // The clip region is kept relative to the DC's origin, so it moves with the window. With
        // an origin of (100, 50), a clip of {10, 10, 50, 50} becomes {110, 60, 150, 100} on the
        // surface.
        Rect cs{c.l + dc.orgx, c.t + dc.orgy, c.r + dc.orgx, c.b + dc.orgy};
        for (const Rect& b : base)
            if (Rect q = intersect(cs, b); !q.empty()) out.push_back(q);
    }
    return out;
}

uint32_t colorref_rgb(const Dc& dc, COLORREF c) {
    // A high byte of 1 marks a palette index in the low 16 bits: 0x01000003 means entry 3 of the
    // selected palette. An index past the end, or no palette, gives black. With another high byte
    // the low 24 bits are used as the colour.
    if ((c >> 24) == 1) {
        if (Palette* p = get_palette(dc.st.palette)) {
            size_t i = c & 0xFFFF;
            if (i < p->entries.size())
                return RGB(p->entries[i].peRed, p->entries[i].peGreen, p->entries[i].peBlue);
        }
        return 0;
    }
    return c & 0xFFFFFF;
}

// On a monochrome surface the colour is forced to pure black or white, the two values a 1-bit
// pixel can hold. Without a surface it is left as the plain RGB value.
uint32_t to_device(const Dc& dc, COLORREF c) {
    uint32_t rgb = colorref_rgb(dc, c);
    if (dc.surface && dc.surface->mono()) return is_white_ish(rgb) ? 0xFFFFFF : 0;
    return rgb;
}

namespace {
// Starts as an empty function and stays so until set_system_colours is called. system_colour_brush
// tests for that before anything calls it.
std::function<COLORREF(int)>& system_colours() {
    static std::function<COLORREF(int)> fn;
    return fn;
}
} // namespace

void set_system_colours(std::function<COLORREF(int)> fn) {
    system_colours() = std::move(fn);
}

// A small number from 1 to kSystemColours stands for a system colour index plus one. A real brush
// with the same handle value takes precedence, and the answer is false while no colour function is
// set.
bool system_colour_brush(HBRUSH h) {
    return h >= 1 && h <= kSystemColours && !get_brush(h) && system_colours();
}

bool brush_usable(HBRUSH h) {
    return get_brush(h) || system_colour_brush(h);
}

// Turns a brush into an 8 by 8 tile of device pixels, stored at y * 8 + x, with a flag for each
// pixel that says whether it is painted. A missing brush or a BS_NULL one returns the pattern with
// none still set, which callers test before they fill.
Pattern realize_brush(const Dc& dc, HBRUSH h) {
    Pattern p;
    Brush* b = get_brush(h);
    // Declared outside the if because b may point at it for the rest of the function.
    Brush sys;
    if (!b && system_colour_brush(h)) {
        // The handle is the colour index plus one, so one is taken off here: handle 6 asks for
        // system colour 5.
        sys.lb = {BS_SOLID, system_colours()(h - 1), 0};
        b = &sys;
    }
    if (!b || b->lb.lbStyle == BS_NULL) return p;
    p.none = false;
    // The tile is anchored to the brush origin plus the DC's origin, so the pattern stays fixed to
    // the window and not to the screen.
    p.orgx = dc.st.brush_orgx + dc.orgx;
    p.orgy = dc.st.brush_orgy + dc.orgy;
    p.opaque.fill(true);
    switch (b->lb.lbStyle) {
    case BS_SOLID: {
        uint32_t rgb = colorref_rgb(dc, b->lb.lbColor);
        // A colour surface can show the colour as it is. A monochrome one can do so for exact
        // black and white alone; other colours go on to the dither below.
        if (!dc.surface || !dc.surface->mono() || rgb == 0 || rgb == 0xFFFFFF) {
            p.solid = true;
            p.px.fill(to_device(dc, b->lb.lbColor));
            break;
        }
        // Other colours become an ordered dither on monochrome surfaces (grey shading on
        // fax pages), by their luminance.
        static const uint8_t bayer[64] = {
            0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26, 12, 44, 4,  36, 14, 46,
            6,  38, 60, 28, 52, 20, 62, 30, 54, 22, 3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27,
            49, 17, 57, 25, 15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};
        // Red is the low byte, and the weights add up to 100. Pure red gives 255 * 30 / 100 = 76,
        // then a level of 76 * 64 / 256 = 19, so the cells whose threshold is below 19 turn white
        // and the rest black.
        int lum =
            (int(rgb & 0xFF) * 30 + int((rgb >> 8) & 0xFF) * 59 + int((rgb >> 16) & 0xFF) * 11) /
            100;
        int level = lum * 64 / 256;
        for (size_t i = 0; i < 64; ++i)
            p.px[i] = level > bayer[i] ? 0xFFFFFF : 0;
        break;
    }
    case BS_HATCHED: {
        uint32_t fg = to_device(dc, b->lb.lbColor), bg = to_device(dc, dc.st.bk);
        // Pixels between the hatch lines always get the background colour in px, but they are
        // flagged as painted in OPAQUE mode alone. In TRANSPARENT mode what lies under them shows
        // through.
        bool opaque_bk = dc.st.bk_mode == OPAQUE;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                bool on = false;
                // The lines lie on the last row or column of the tile, or on its diagonals, so
                // they join up when the tile repeats. A hatch value that matches no case leaves
                // all pixels off.
                switch (b->lb.lbHatch) {
                case HS_HORIZONTAL:
                    on = y == 7;
                    break;
                case HS_VERTICAL:
                    on = x == 7;
                    break;
                case HS_FDIAGONAL:
                    on = x == y;
                    break;
                case HS_BDIAGONAL:
                    on = x == 7 - y;
                    break;
                case HS_CROSS:
                    on = x == 7 || y == 7;
                    break;
                case HS_DIAGCROSS:
                    on = x == y || x == 7 - y;
                    break;
                }
                size_t i = size_t(y * 8 + x);
                p.px[i] = on ? fg : bg;
                p.opaque[i] = on || opaque_bk;
            }
        break;
    }
    case BS_PATTERN: {
        // Monochrome patterns take the DC's text (0 bits) and background (1 bits) colours.
        const Surface& s = b->pattern;
        // A monochrome pattern on a monochrome surface keeps its bits and ignores the DC colours.
        // A colour pattern is reduced to black and white for a monochrome surface and copied
        // unchanged to a colour one.
        bool mono_dst = dc.surface && dc.surface->mono();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                uint32_t v = s.get(x, y);
                if (s.mono() && !mono_dst)
                    v = v ? to_device(dc, dc.st.bk) : to_device(dc, dc.st.text);
                else if (!s.mono() && mono_dst)
                    v = is_white_ish(v) ? 0xFFFFFF : 0;
                p.px[size_t(y * 8 + x)] = v;
            }
        break;
    }
    }
    return p;
}

// Null can mean a bad handle or a valid DC that has no surface.
Surface* surface_of(HDC hdc) {
    Dc* dc = get_dc(hdc);
    return dc ? dc->surface : nullptr;
}

// Window DCs share the one screen surface. The origin and the visible region, both in surface
// coordinates, are what confine them to their window.
HDC create_window_dc(HWND hwnd, int org_x, int org_y, const Region& visible) {
    auto dc = std::make_unique<Dc>();
    dc->kind = DcKind::Window;
    dc->surface = &screen();
    dc->dev.horzres = dc->surface->width;
    dc->dev.vertres = dc->surface->height;
    dc->hwnd = hwnd;
    dc->orgx = org_x;
    dc->orgy = org_y;
    dc->has_vis = true;
    dc->vis = visible;
    init_dc_state(*dc);
    // The move below empties dc, so the raw pointer is needed to reach the state. It may be used
    // only when h is not 0, because new_dc destroys the Dc on failure.
    Dc* raw = dc.get();
    HDC h = new_dc(std::move(dc));
    if (h) {
        // References are taken once the handle exists, so a failed creation leaves the counts
        // alone. No bitmap is listed, since init_dc_state gives one to memory DCs only.
        for (HGDIOBJ o : {raw->st.pen, raw->st.brush, raw->st.font, raw->st.palette})
            add_ref(o);
    }
    return h;
}

// Moves a live DC to a new place without touching its state, so selected objects, mapping and clip
// region survive. The clip region follows the new origin because it is stored relative to it.
void set_window_dc_area(HDC hdc, int org_x, int org_y, const Region& visible) {
    if (Dc* dc = get_dc(hdc)) {
        dc->orgx = org_x;
        dc->orgy = org_y;
        dc->has_vis = true;
        dc->vis = visible;
    }
}

HWND window_of_dc(HDC hdc) {
    Dc* dc = get_dc(hdc);
    return dc ? dc->hwnd : 0;
}

} // namespace kestro::gdi

namespace {

// Each stored DcState, current or saved, holds its own reference to these five objects. Copying a
// state must add a set and discarding one must drop a set, or an object could be freed while still
// selected. The clip region is held by value and needs no count.
void ref_state(const DcState& s, bool up) {
    for (HGDIOBJ o : {s.pen, s.brush, s.font, s.palette, s.bitmap})
        up ? add_ref(o) : release(o);
}

// A fax page is 1728 pixels wide at 204 dpi (8.47 in) and 2200 rows at 196 lpi.
DeviceInfo fax_device() {
    DeviceInfo d;
    // The aspect values are the two resolutions swapped, plus their diagonal: the root of 196² +
    // 204² is about 282.9, stored as 283. One bit per pixel is what makes the page surface
    // monochrome and brings in the brush dither.
    d.technology = DT_RASPRINTER;
    d.horzres = 1728;
    d.vertres = 2200;
    d.logpixelsx = 204;
    d.logpixelsy = 196;
    d.bits_pixel = 1;
    d.aspectx = 196;
    d.aspecty = 204;
    d.aspectxy = 283;
    return d;
}

// Other printers: a 24-bit letter page at 150 dpi.
DeviceInfo printer_device() {
    DeviceInfo d;
    d.technology = DT_RASPRINTER;
    // 1275 / 150 is 8.5 inches and 1650 / 150 is 11 inches. Fields not set here keep the
    // DeviceInfo defaults.
    d.horzres = 1275;
    d.vertres = 1650;
    d.logpixelsx = d.logpixelsy = 150;
    return d;
}

// Reads the size of the screen at the time of the call; the DC keeps that copy.
DeviceInfo screen_device() {
    DeviceInfo d;
    d.horzres = screen().width;
    d.vertres = screen().height;
    return d;
}

DeviceInfo device_of(const PageGeometry& g) {
    DeviceInfo d;
    d.technology = DT_RASPRINTER;
    d.horzres = g.horzres;
    d.vertres = g.vertres;
    d.logpixelsx = g.dpi_x;
    d.logpixelsy = g.dpi_y;
    d.bits_pixel = g.bits_pixel;
    d.phys_w = g.phys_w;
    d.phys_h = g.phys_h;
    d.offset_x = g.offset_x;
    d.offset_y = g.offset_y;
    d.horzsize_mm = g.horzsize_mm;
    d.vertsize_mm = g.vertsize_mm;
    // A non-zero aspectx means the driver supplied all three aspect values. Otherwise they are
    // derived from the resolution: 600 by 300 dpi gives aspectx 300, aspecty 600 and a diagonal of
    // 671.
    if (g.aspectx) {
        d.aspectx = g.aspectx;
        d.aspecty = g.aspecty;
        d.aspectxy = g.aspectxy;
    } else {
        // Aspect of a pixel: the other axis' resolution, and the diagonal.
        d.aspectx = g.dpi_y;
        d.aspecty = g.dpi_x;
        d.aspectxy = int(std::lround(std::hypot(double(g.dpi_x), double(g.dpi_y))));
    }
    return d;
}

// Shared by CreateDC and CreateIC. It picks the device, gives it a surface unless only information
// is wanted, then fills in the default state and takes its references.
HDC make_dc(LPCSTR driver, LPCSTR device, LPCSTR port, const void* init, bool info_only) {
    auto dc = std::make_unique<Dc>();
    // A null driver name counts as the display, so the printer branch can compare the name without
    // a null test.
    bool display = !driver || strcasecmp(driver, "DISPLAY") == 0;
    if (display) {
        // An information context gets no surface. Its clip list is therefore empty and the drawing
        // calls fail on it, while GetDeviceCaps works from dev.
        dc->kind = info_only ? DcKind::Info : DcKind::Screen;
        dc->dev = screen_device();
        if (!info_only) dc->surface = &screen();
    } else {
        PrinterDriver* drv = find_printer_driver(driver);
        // The fax test matters only when no registered driver was found; it then chooses between
        // the two built-in page descriptions.
        bool fax = strcasecmp(driver, "KSPRO") == 0 ||
                   (device && strcasecmp(device, "Kestro Pro Driver") == 0);
        if (drv) {
            dc->driver = drv;
            dc->driver_name = drv->name();
            dc->device = device ? device : "";
            dc->port = port ? port : "";
            // The order counts: the driver's current settings come first, the caller's DEVMODE is
            // merged into them, and the geometry is computed from the result. Computing the
            // geometry earlier would miss the caller's paper or resolution choices. init is read
            // as a DEVMODE without a check.
            dc->mode = drv->current(dc->device, dc->port, nullptr);
            if (init) dc->mode = merge_mode(*drv, dc->mode, *static_cast<const DEVMODE*>(init));
            dc->geometry = drv->geometry(dc->mode, info_only);
            dc->dev = device_of(dc->geometry);
        } else {
            dc->dev = fax ? fax_device() : printer_device();
        }
        dc->kind = info_only ? DcKind::Info : DcKind::Printer;
        if (!info_only) {
            dc->page =
                std::make_unique<Surface>(dc->dev.horzres, dc->dev.vertres, dc->dev.bits_pixel);
            // Sets all bits of the page, which is white, so that untouched areas print as blank
            // paper.
            std::fill(dc->page->data.begin(), dc->page->data.end(), 0xFF);
            // surface only borrows the page; the Dc owns it through page, so both end together.
            dc->surface = dc->page.get();
            if (drv && drv->records_pages()) dc->record = std::make_unique<PageRecord>();
        }
    }
    init_dc_state(*dc);
    ref_state(dc->st, true);
    return new_dc(std::move(dc));
}

// Keeps the low 16 bits of each value, with a in the low word and b in the high word: (-1, 2)
// becomes 0x0002FFFF. Larger coordinates are cut to 16 bits in the returned value.
DWORD pack(int a, int b) {
    return DWORD(MAKELONG(WORD(int16_t(a)), WORD(int16_t(b))));
}

} // namespace

EXPORT HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const void* init) {
    return make_dc(driver, device, port, init, false);
}

EXPORT HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR port, const void* init) {
    return make_dc(driver, device, port, init, true);
}

// Copies the device description of the source, or of the screen for a null handle, but not its
// drawing state. A handle that is not null and not a DC gives 0.
EXPORT HDC CreateCompatibleDC(HDC hdc) {
    auto dc = std::make_unique<Dc>();
    dc->kind = DcKind::Memory;
    if (hdc) {
        Dc* src = get_dc(hdc);
        if (!src) return 0;
        dc->dev = src->dev;
    } else {
        dc->dev = screen_device();
    }
    init_dc_state(*dc);
    // A memory DC draws into whatever bitmap is selected, so surface must follow st.bitmap.
    // SelectObject and RestoreDC update the two together for the same reason.
    dc->surface = &get_bitmap(dc->st.bitmap)->surface;
    ref_state(dc->st, true);
    return new_dc(std::move(dc));
}

EXPORT BOOL DeleteDC(HDC hdc) {
    Dc* dc = get_dc(hdc);
    if (!dc) return FALSE;
    // A document still open when its DC goes is abandoned.
    if (dc->job) AbortDoc(hdc);
    // Saved levels that were never restored still hold references, which are dropped here along
    // with those of the current state.
    for (const DcState& s : dc->saved)
        ref_state(s, false);
    ref_state(dc->st, false);
    // Clears the mark so that another DC can select the bitmap. It is looked up again by handle,
    // and a bitmap that no longer exists is skipped.
    if (Bitmap* b = get_bitmap(dc->st.bitmap); b && b->selected_in == hdc) b->selected_in = 0;
    // Freeing the handle removes the table entry; the Dc itself was released from its unique_ptr
    // in new_dc and is deleted separately.
    handles::free(Kind::Dc, hdc);
    delete dc;
    return TRUE;
}

// Pushes a full copy of the state, including clip region, mapping and current position, and takes
// references for that copy. The result is the level number, counted from 1, that RestoreDC
// accepts.
EXPORT int SaveDC(HDC hdc) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    dc->saved.push_back(dc->st);
    ref_state(dc->st, true);
    return int(dc->saved.size());
}

EXPORT BOOL RestoreDC(HDC hdc, int saved) {
    Dc* dc = get_dc(hdc);
    if (!dc) return FALSE;
    int n = int(dc->saved.size());
    // A negative number counts back from the newest level: with three saved, -1 becomes 3 and -3
    // becomes 1. Zero, or -4 in that case, falls outside the range and fails with nothing changed.
    if (saved < 0) saved = n + 1 + saved;
    if (saved < 1 || saved > n) return FALSE;
    // The references of the state being replaced are dropped. The restored copy brings its own
    // along, so none are added for it.
    ref_state(dc->st, false);
    HBITMAP old_bitmap = dc->st.bitmap;
    dc->st = dc->saved[size_t(saved - 1)];
    // Levels above the restored one are thrown away with their references, and the resize removes
    // the restored level as well. With three saved and level 2 restored, 3 is released, 2 becomes
    // current and 1 remains.
    for (int i = saved - 1; i < n; ++i)
        if (i != saved - 1) ref_state(dc->saved[size_t(i)], false);
    dc->saved.resize(size_t(saved - 1));
    // The selection mark and the surface pointer are not part of DcState, so a changed bitmap has
    // to be reflected in them by hand.
    if (dc->kind == DcKind::Memory && dc->st.bitmap != old_bitmap) {
        if (Bitmap* b = get_bitmap(old_bitmap); b && b->selected_in == hdc) b->selected_in = 0;
        Bitmap* nb = get_bitmap(dc->st.bitmap);
        // The saved bitmap may no longer exist; the default bitmap then takes its place so that
        // surface has something to point to.
        if (!nb) {
            dc->st.bitmap = default_bitmap();
            nb = get_bitmap(dc->st.bitmap);
        }
        nb->selected_in = hdc;
        dc->surface = &nb->surface;
    }
    return TRUE;
}

EXPORT int GetDeviceCaps(HDC hdc, int index) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    const DeviceInfo& d = dc->dev;
    switch (index) {
    case DRIVERVERSION:
        return 0x0300;
    case TECHNOLOGY:
        return d.technology;
    case HORZSIZE:
        // A size in millimetres given by the driver takes precedence. Otherwise pixels / dpi *
        // 25.4 is worked out in integers and rounded: 1728 pixels at 204 dpi is 1728 * 254 / 2040,
        // or 215 mm.
        return d.horzsize_mm ? d.horzsize_mm : MulDiv(d.horzres, 254, d.logpixelsx * 10);
    case VERTSIZE:
        return d.vertsize_mm ? d.vertsize_mm : MulDiv(d.vertres, 254, d.logpixelsy * 10);
    case HORZRES:
        return d.horzres;
    case VERTRES:
        return d.vertres;
    case BITSPIXEL:
        return d.bits_pixel;
    case PLANES:
        return 1;
    case NUMBRUSHES:
        return -1;
    case NUMPENS:
        return d.bits_pixel == 1 ? 10 : -1;
    case NUMFONTS:
        return 0;
    case NUMCOLORS:
        return d.bits_pixel == 1 ? 2 : -1;
    case PDEVICESIZE:
        return 0;
    case CURVECAPS:
    case LINECAPS:
    case POLYGONALCAPS:
        return 0;
    case TEXTCAPS:
        return 0;
    case CLIPCAPS:
        return 1;
    case RASTERCAPS:
        // Printers add the banding bit, and a registered driver can then take away the
        // capabilities it reports as missing.
        return (RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT |
                RC_STRETCHDIB | (d.technology == DT_RASPRINTER ? RC_BANDING : 0)) &
               ~(dc->driver ? dc->driver->missing_raster_caps() : 0);
    case ASPECTX:
        return d.aspectx;
    case ASPECTY:
        return d.aspecty;
    case ASPECTXY:
        return d.aspectxy;
    case LOGPIXELSX:
        return d.logpixelsx;
    case LOGPIXELSY:
        return d.logpixelsy;
    case SIZEPALETTE:
        return 0;
    case NUMRESERVED:
        return 0;
    case COLORRES:
        return d.bits_pixel == 1 ? 1 : 24;
    default:
        return 0;
    }
}

// Pens, brushes and fonts set slot and share the swap at the end. Regions and bitmaps need
// different handling and return from their own case. Pens and brushes are also passed to the
// metafile code first.
EXPORT HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    HGDIOBJ* slot = nullptr;
    switch (handles::kind_of(obj)) {
    case Kind::Pen:
        meta_select(hdc, obj);
        slot = &dc->st.pen;
        break;
    case Kind::Brush:
        meta_select(hdc, obj);
        slot = &dc->st.brush;
        break;
    case Kind::Font:
        slot = &dc->st.font;
        break;
    case Kind::Region: {
        // Selecting a region sets the clip region and answers its kind.
        return HGDIOBJ(SelectClipRgn(hdc, obj));
    }
    case Kind::Bitmap: {
        // Bitmaps can be selected into memory DCs only. Selecting the bitmap that this DC already
        // holds is allowed, since selected_in is then this handle.
        if (dc->kind != DcKind::Memory) return 0;
        Bitmap* b = get_bitmap(obj);
        if (b->selected_in && b->selected_in != hdc) return 0; // one DC at a time
        HBITMAP old = dc->st.bitmap;
        // The old mark is cleared before the new one is set. In the other order, selecting the
        // same bitmap again would leave it unmarked.
        if (Bitmap* ob = get_bitmap(old); ob && ob->selected_in == hdc) ob->selected_in = 0;
        b->selected_in = hdc;
        add_ref(obj);
        release(old);
        dc->st.bitmap = obj;
        dc->surface = &b->surface;
        return old;
    }
    default:
        return 0;
    }
    HGDIOBJ old = *slot;
    // The new object gains its reference before the old one loses its own, so selecting the
    // current object again cannot bring its count to zero.
    add_ref(obj);
    release(old);
    *slot = obj;
    return old;
}

EXPORT HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    switch (type) {
    case OBJ_PEN:
        return dc->st.pen;
    case OBJ_BRUSH:
        return dc->st.brush;
    case OBJ_FONT:
        return dc->st.font;
    case OBJ_PAL:
        return dc->st.palette;
    case OBJ_BITMAP:
        return dc->st.bitmap;
    default:
        return 0;
    }
}

// SelectObject refuses palettes, so this is the way to change one. The new palette affects colours
// given as an index from the next time they are resolved.
EXPORT HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL) {
    Dc* dc = get_dc(hdc);
    if (!dc || !get_palette(pal)) return 0;
    HPALETTE old = dc->st.palette;
    add_ref(pal);
    release(old);
    dc->st.palette = pal;
    return old;
}

// There are no device palette entries to change, since colorref_rgb looks up indexes as colours
// are used. A bad handle gives -1 instead of 0.
EXPORT UINT RealizePalette(HDC hdc) {
    return get_dc(hdc) ? 0 : UINT(-1);
}

EXPORT COLORREF GetNearestColor(HDC hdc, COLORREF color) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    uint32_t rgb = colorref_rgb(*dc, color);
    // Tests the device description and not the surface, so the answer is also right for an
    // information context, which has no surface.
    if (dc->dev.bits_pixel == 1) return is_white_ish(rgb) ? 0xFFFFFF : 0;
    return rgb;
}

// The origin is in device units and takes effect the next time a brush is realized. The previous
// one is returned packed.
EXPORT DWORD SetBrushOrg(HDC hdc, int x, int y) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    DWORD old = pack(dc->st.brush_orgx, dc->st.brush_orgy);
    dc->st.brush_orgx = x;
    dc->st.brush_orgy = y;
    return old;
}

// Generates a setter and getter for one DcState field. CHECK may use v; when it fails, the setter
// returns 0 without recording or storing anything. The metafile hears of the change before the
// field is written. A result of 0 is not proof of failure, since 0 can be a valid old value, such
// as black text.
#define DC_ATTR(SET, GET, TYPE, FIELD, CHECK, META)                                                \
    EXPORT TYPE SET(HDC hdc, TYPE v) {                                                             \
        Dc* dc = get_dc(hdc);                                                                      \
        if (!dc || !(CHECK)) return 0;                                                             \
        meta_attr(hdc, META, int(v));                                                              \
        TYPE old = TYPE(dc->st.FIELD);                                                             \
        dc->st.FIELD = v;                                                                          \
        return old;                                                                                \
    }                                                                                              \
    EXPORT TYPE GET(HDC hdc) {                                                                     \
        Dc* dc = get_dc(hdc);                                                                      \
        return dc ? TYPE(dc->st.FIELD) : 0;                                                        \
    }

// The last argument is what tells meta_attr which attribute changed, so a new entry needs a number
// of its own.
DC_ATTR(SetTextColor, GetTextColor, COLORREF, text, true, 0)
DC_ATTR(SetBkColor, GetBkColor, COLORREF, bk, true, 1)
DC_ATTR(SetBkMode, GetBkMode, int, bk_mode, v == TRANSPARENT || v == OPAQUE, 2)
DC_ATTR(SetROP2, GetROP2, int, rop2, v >= R2_BLACK && v <= R2_WHITE, 3)
DC_ATTR(SetStretchBltMode, GetStretchBltMode, int, stretch, v >= BLACKONWHITE && v <= HALFTONE, 4)
DC_ATTR(SetPolyFillMode, GetPolyFillMode, int, poly_fill, v == ALTERNATE || v == WINDING, 5)
DC_ATTR(SetTextAlign, GetTextAlign, UINT, align, true, 6)
DC_ATTR(SetTextCharacterExtra, GetTextCharacterExtra, int, char_extra, true, 7)
#undef DC_ATTR

// ---- mapping ----------------------------------------------------------------------------------

namespace {

// Fixed modes: logical units a device pixel, y growing upwards.
void set_fixed_extents(Dc& dc, int units_per_inch) {
    // One inch of logical units maps to one inch of pixels. With 1000 units per inch at 150 dpi, x
    // = 1000 lands at 150 and y = 1000 at -150, because the negative vertical extent makes y grow
    // upwards.
    dc.st.wex = units_per_inch;
    dc.st.wey = units_per_inch;
    dc.st.vex = dc.dev.logpixelsx;
    dc.st.vey = -dc.dev.logpixelsy;
}

// Does nothing outside MM_ISOTROPIC. Only the viewport extents are adjusted; the window extents
// stay as the caller set them.
void fix_isotropic(DcState& s) {
    if (s.map_mode != MM_ISOTROPIC || !s.wex || !s.wey) return;
    // Keep the smaller scale in both directions.
    long sx = std::labs(long(s.vex)) * std::labs(long(s.wey));
    // The scales |vex / wex| and |vey / wey| are compared by cross-multiplying, which avoids
    // fractions. With a window of 100 by 100 and a viewport of 200 by 100, sx is 20000 and sy
    // 10000, so vex is reduced to 100.
    long sy = std::labs(long(s.vey)) * std::labs(long(s.wex));
    if (sx > sy) {
        int v = int(long(std::labs(long(s.vey))) * std::labs(long(s.wex)) / std::labs(long(s.wey)));
        // The sign is put back because it holds the direction of the axis, which must survive the
        // change of size.
        s.vex = s.vex < 0 ? -v : v;
    } else if (sy > sx) {
        int v = int(long(std::labs(long(s.vex))) * std::labs(long(s.wey)) / std::labs(long(s.wex)));
        s.vey = s.vey < 0 ? -v : v;
    }
}

} // namespace

// Replaces the extents for the text and fixed modes but leaves both origins alone. A mode out of
// range returns 0 and changes nothing.
EXPORT int SetMapMode(HDC hdc, int mode) {
    Dc* dc = get_dc(hdc);
    if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    int old = dc->st.map_mode;
    dc->st.map_mode = mode;
    switch (mode) {
    case MM_TEXT:
        // With all extents at 1, a logical unit is one pixel and y grows downwards.
        dc->st.wex = dc->st.wey = dc->st.vex = dc->st.vey = 1;
        break;
    case MM_LOMETRIC:
        set_fixed_extents(*dc, 254);
        break;
    case MM_HIMETRIC:
        set_fixed_extents(*dc, 2540);
        break;
    case MM_LOENGLISH:
        set_fixed_extents(*dc, 100);
        break;
    case MM_HIENGLISH:
        set_fixed_extents(*dc, 1000);
        break;
    case MM_TWIPS:
        set_fixed_extents(*dc, 1440);
        break;
    default:
        break; // the scalable modes keep the current extents
    }
    return old;
}

EXPORT int GetMapMode(HDC hdc) {
    Dc* dc = get_dc(hdc);
    return dc ? dc->st.map_mode : 0;
}

// Stores the full int values but returns the previous origin packed into 16-bit halves. A return
// of 0 can be a failure or an old origin of (0, 0).
EXPORT DWORD SetWindowOrg(HDC hdc, int x, int y) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    DWORD old = pack(dc->st.wox, dc->st.woy);
    dc->st.wox = x;
    dc->st.woy = y;
    return old;
}
EXPORT DWORD GetWindowOrg(HDC hdc) {
    Dc* dc = get_dc(hdc);
    return dc ? pack(dc->st.wox, dc->st.woy) : 0;
}
// The viewport origin is in device units, unlike the window origin, which is in logical units.
EXPORT DWORD SetViewportOrg(HDC hdc, int x, int y) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    DWORD old = pack(dc->st.vox, dc->st.voy);
    dc->st.vox = x;
    dc->st.voy = y;
    return old;
}
EXPORT DWORD GetViewportOrg(HDC hdc) {
    Dc* dc = get_dc(hdc);
    return dc ? pack(dc->st.vox, dc->st.voy) : 0;
}
// Goes through SetWindowOrg, so the return value is likewise the origin before the move.
EXPORT DWORD OffsetWindowOrg(HDC hdc, int dx, int dy) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    return SetWindowOrg(hdc, dc->st.wox + dx, dc->st.woy + dy);
}
EXPORT DWORD OffsetViewportOrg(HDC hdc, int dx, int dy) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    return SetViewportOrg(hdc, dc->st.vox + dx, dc->st.voy + dy);
}
EXPORT DWORD SetWindowExt(HDC hdc, int x, int y) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    DWORD old = pack(dc->st.wex, dc->st.wey);
    // Extents can be changed in the two scalable modes only, and a zero would later be a divisor.
    // In both cases the current extents are returned and kept.
    if (dc->st.map_mode < MM_ISOTROPIC || x == 0 || y == 0) return old;
    dc->st.wex = x;
    dc->st.wey = y;
    fix_isotropic(dc->st);
    return old;
}
EXPORT DWORD GetWindowExt(HDC hdc) {
    Dc* dc = get_dc(hdc);
    return dc ? pack(dc->st.wex, dc->st.wey) : 0;
}
// In MM_ISOTROPIC set the window extent first, because every call may shrink the viewport. With a
// 300 by 200 window in place, a 300 by 200 viewport is kept whole. Over a 1 by 1 window the same
// viewport is cut to 200 by 200, and a later window of 300 by 200 reduces its height to 133.
EXPORT DWORD SetViewportExt(HDC hdc, int x, int y) {
    Dc* dc = get_dc(hdc);
    if (!dc) return 0;
    DWORD old = pack(dc->st.vex, dc->st.vey);
    if (dc->st.map_mode < MM_ISOTROPIC || x == 0 || y == 0) return old;
    dc->st.vex = x;
    dc->st.vey = y;
    fix_isotropic(dc->st);
    return old;
}
EXPORT DWORD GetViewportExt(HDC hdc) {
    Dc* dc = get_dc(hdc);
    return dc ? pack(dc->st.vex, dc->st.vey) : 0;
}

// Converts in place and keeps the low 16 bits of each result. Both coordinates are computed before
// the point is overwritten. The results are relative to the DC's origin, and a count of zero or
// less succeeds without touching pts.
EXPORT BOOL LPtoDP(HDC hdc, POINT* pts, int count) {
    Dc* dc = get_dc(hdc);
    if (!dc || !pts) return FALSE;
    for (int i = 0; i < count; ++i)
        pts[i] = {int16_t(lp_to_dp_x(dc->st, pts[i].x)), int16_t(lp_to_dp_y(dc->st, pts[i].y))};
    return TRUE;
}

EXPORT BOOL DPtoLP(HDC hdc, POINT* pts, int count) {
    Dc* dc = get_dc(hdc);
    if (!dc || !pts) return FALSE;
    for (int i = 0; i < count; ++i)
        pts[i] = {int16_t(dp_to_lp_x(dc->st, pts[i].x)), int16_t(dp_to_lp_y(dc->st, pts[i].y))};
    return TRUE;
}

EXPORT DWORD GetDCOrg(HDC hdc) {
    Dc* dc = get_dc(hdc);
    return dc ? pack(dc->orgx, dc->orgy) : 0;
}

EXPORT int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    // The product is formed in 64 bits so that it cannot overflow before the division.
    long long p = (long long)a * b;
    // Half the divisor is added to the magnitude before dividing, and the sign is applied last: 5
    // * 1 / 2 gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3.
    long long half = (c < 0 ? -(long long)c : c) / 2;
    // Rounds half away from zero.
    long long q = ((p < 0) != (c < 0)) ? -((std::llabs(p) + half) / std::llabs((long long)c))
                                       : (std::llabs(p) + half) / std::llabs((long long)c);
    return int(q);
}

// ---- clipping ---------------------------------------------------------------------------------

namespace {

// The clip region in device coordinates; without one, the whole drawable area.
Region current_clip(const Dc& dc) {
    if (dc.st.has_clip) return dc.st.clip;
    Region r;
    // Without a surface the area is empty, so a clip rectangle intersected with it is empty too.
    if (!dc.surface) return r;
    // Visible rectangles are in surface coordinates while a stored clip is relative to the DC's
    // origin, so the origin is taken off here. clip_rects adds it back when the clip is used.
    if (dc.has_vis) {
        for (const Rect& v : dc.vis.rects)
            r.rects.push_back({v.l - dc.orgx, v.t - dc.orgy, v.r - dc.orgx, v.b - dc.orgy});
        return r;
    }
    return rect_region(
        {-dc.orgx, -dc.orgy, dc.surface->width - dc.orgx, dc.surface->height - dc.orgy});
}

// Classifies what can really be drawn, not the region as it was set. A clip region that lies
// wholly outside the visible area gives NULLREGION.
int clip_kind(const Dc& dc) {
    std::vector<Rect> r = clip_rects(dc);
    if (r.empty()) return NULLREGION;
    return r.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

Rect logical_rect_to_device(const DcState& s, int l, int t, int r, int b) {
    // Mapping can reverse an axis, so the corners are put in order afterwards. With a y scale of
    // -150 / 100, a top of 0 and a bottom of -100 map to 0 and 150, while a top of 100 and a
    // bottom of 0 map to -150 and 0.
    int x0 = lp_to_dp_x(s, l), x1 = lp_to_dp_x(s, r), y0 = lp_to_dp_y(s, t), y1 = lp_to_dp_y(s, b);
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

} // namespace

// A null region removes the clip, whereas a handle that is not a region returns ERROR and leaves
// the old clip in place. The region is taken in device units, without the mapping applied to clip
// rectangles.
EXPORT int SelectClipRgn(HDC hdc, HRGN rgn) {
    Dc* dc = get_dc(hdc);
    if (!dc) return ERROR;
    if (!rgn) {
        dc->st.has_clip = false;
        dc->st.clip = {};
        return clip_kind(*dc);
    }
    RegionObj* r = get_region(rgn);
    if (!r) return ERROR;
    dc->st.has_clip = true;
    dc->st.clip = r->rgn; // a copy: the region object stays the caller's
    return clip_kind(*dc);
}

EXPORT int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    Dc* dc = get_dc(hdc);
    if (!dc) return ERROR;
    Region r = rect_region(logical_rect_to_device(dc->st, left, top, right, bottom));
    // current_clip looks at has_clip, so the flag is raised only after the combination. Without a
    // clip the starting point is the whole drawable area, and from then on that area is held as a
    // fixed clip region.
    dc->st.clip = combine(current_clip(*dc), r, CombineOp::And);
    dc->st.has_clip = true;
    return clip_kind(*dc);
}

EXPORT int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    Dc* dc = get_dc(hdc);
    if (!dc) return ERROR;
    Region r = rect_region(logical_rect_to_device(dc->st, left, top, right, bottom));
    // Works like IntersectClipRect but takes the rectangle out. Cutting a hole in a single
    // rectangle leaves several pieces, which makes the answer COMPLEXREGION.
    dc->st.clip = combine(current_clip(*dc), r, CombineOp::Diff);
    dc->st.has_clip = true;
    return clip_kind(*dc);
}

EXPORT int OffsetClipRgn(HDC hdc, int dx, int dy) {
    Dc* dc = get_dc(hdc);
    if (!dc) return ERROR;
    if (dc->st.has_clip) {
        // The offsets are logical lengths, so they are scaled without the origins. Without a clip
        // region there is nothing to move, and the call just reports the current kind.
        int ddx = lp_to_dp_w(dc->st, dx), ddy = lp_to_dp_h(dc->st, dy);
        for (Rect& q : dc->st.clip.rects)
            q = {q.l + ddx, q.t + ddy, q.r + ddx, q.b + ddy};
    }
    return clip_kind(*dc);
}

EXPORT int GetClipBox(HDC hdc, RECT* rc) {
    Dc* dc = get_dc(hdc);
    if (!dc || !rc) return ERROR;
    std::vector<Rect> rs = clip_rects(*dc);
    Region g;
    g.rects = rs;
    Rect b = g.box();
    if (rs.empty()) {
        *rc = {0, 0, 0, 0};
        return NULLREGION;
    }
    // The box is in surface coordinates. Taking off the DC's origin and undoing the mapping brings
    // it back to the caller's units, and the corners are then ordered in case an axis is reversed.
    int x0 = dp_to_lp_x(dc->st, b.l - dc->orgx), x1 = dp_to_lp_x(dc->st, b.r - dc->orgx);
    int y0 = dp_to_lp_y(dc->st, b.t - dc->orgy), y1 = dp_to_lp_y(dc->st, b.b - dc->orgy);
    *rc = {int16_t(std::min(x0, x1)), int16_t(std::min(y0, y1)), int16_t(std::max(x0, x1)),
           int16_t(std::max(y0, y1))};
    return rs.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

EXPORT BOOL PtVisible(HDC hdc, int x, int y) {
    Dc* dc = get_dc(hdc);
    if (!dc) return FALSE;
    // The point is taken to surface coordinates to match clip_rects. The left and top edges count
    // as inside, the right and bottom edges as outside.
    int dx = lp_to_dp_x(dc->st, x) + dc->orgx, dy = lp_to_dp_y(dc->st, y) + dc->orgy;
    for (const Rect& r : clip_rects(*dc))
        if (dx >= r.l && dx < r.r && dy >= r.t && dy < r.b) return TRUE;
    return FALSE;
}

// True as soon as some part of the rectangle overlaps a clip rectangle, even if the rest of it is
// hidden.
EXPORT BOOL RectVisible(HDC hdc, const RECT* rc) {
    Dc* dc = get_dc(hdc);
    if (!dc || !rc) return FALSE;
    Rect q = logical_rect_to_device(dc->st, rc->left, rc->top, rc->right, rc->bottom);
    q = {q.l + dc->orgx, q.t + dc->orgy, q.r + dc->orgx, q.b + dc->orgy};
    for (const Rect& r : clip_rects(*dc))
        if (!intersect(r, q).empty()) return TRUE;
    return FALSE;
}
