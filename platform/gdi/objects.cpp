// Pens, brushes, palettes, regions, stock objects; selection and deletion.
#include "gdi_private.h"

#include <algorithm>
#include <cstring>

using namespace kestro::gdi;
using kestro::handles::Kind;
namespace handles = kestro::handles;

namespace kestro::gdi {

// Creates, looks up, changes and deletes the drawing objects that programs name by handle. Each
// creation path builds an object and passes it to register_obj for a handle; later calls turn the
// handle back into a typed pointer through the get_ functions, or into the common base through
// any_object. DeleteObject consults two marks on the object: refs, moved by add_ref and release,
// and stock, set by GetStockObject. Stock objects are built on first request and kept in g_stock.
// The region calls rewrite or query the rectangle list held inside a region object, so its handle
// stays the same.
Pen* get_pen(HGDIOBJ h) {
    return get_obj<Pen>(Kind::Pen, h);
}
Brush* get_brush(HGDIOBJ h) {
    return get_obj<Brush>(Kind::Brush, h);
}
FontObj* get_font(HGDIOBJ h) {
    return get_obj<FontObj>(Kind::Font, h);
}
Bitmap* get_bitmap(HGDIOBJ h) {
    return get_obj<Bitmap>(Kind::Bitmap, h);
}
Palette* get_palette(HGDIOBJ h) {
    return get_obj<Palette>(Kind::Palette, h);
}
RegionObj* get_region(HGDIOBJ h) {
    return get_obj<RegionObj>(Kind::Region, h);
}

namespace {

// Used where the caller doesn't know the type: the kind recorded for the handle picks the typed
// lookup, and the result is returned as the shared base. A kind not listed here gives null, which
// callers treat as an unknown handle.
Object* any_object(HGDIOBJ h) {
    switch (handles::kind_of(h)) {
    case Kind::Pen:
        return get_pen(h);
    case Kind::Brush:
        return get_brush(h);
    case Kind::Font:
        return get_font(h);
    case Kind::Bitmap:
        return get_bitmap(h);
    case Kind::Palette:
        return get_palette(h);
    case Kind::Region:
        return get_region(h);
    default:
        return nullptr;
    }
}

// Hands ownership over to the handle. The unique_ptr lets go only once alloc has returned a
// non-zero handle; otherwise the object is destroyed on return and the caller gets 0. From then on
// DeleteObject is what frees it.
template <class T> HGDIOBJ register_obj(std::unique_ptr<T> o) {
    Kind k = o->kind;
    HGDIOBJ h = handles::alloc(k, o.get());
    if (h) o.release();
    return h;
}

// Indexed by stock number, with slot 17 for the internal bitmap. Zero means the object hasn't been
// made yet.
std::array<HGDIOBJ, 18> g_stock{};

} // namespace

// Raises the count that makes DeleteObject refuse the object; pair it with release. An unknown
// handle is ignored.
void add_ref(HGDIOBJ h) {
    if (Object* o = any_object(h)) ++o->refs;
}
// Stops at zero, so an unmatched release can't take the count below it.
void release(HGDIOBJ h) {
    if (Object* o = any_object(h); o && o->refs > 0) --o->refs;
}

HBITMAP default_bitmap() {
    return GetStockObject(-1);
}

} // namespace kestro::gdi

namespace {

HPEN new_pen(UINT style, int width, COLORREF color) {
    auto p = std::make_unique<Pen>();
    p->lp.lopnStyle = style;
    // Only the x part carries the width. A negative width is stored as 0: -3 becomes 0, 5 stays 5.
    p->lp.lopnWidth = {int16_t(std::max(0, width)), 0};
    p->lp.lopnColor = color;
    return register_obj(std::move(p));
}

// Stores its arguments unchecked, so callers must have validated the style and hatch number first.
HBRUSH new_brush(UINT style, COLORREF color, int hatch) {
    auto b = std::make_unique<Brush>();
    b->lb = {style, color, int16_t(hatch)};
    return register_obj(std::move(b));
}

// Builds the object for one slot but neither caches it nor marks it as stock; GetStockObject does
// both. Calling it directly would give a new object each time.
HGDIOBJ make_stock(int which) {
    HGDIOBJ h = 0;
    switch (which) {
    case WHITE_BRUSH:
        h = new_brush(BS_SOLID, RGB(255, 255, 255), 0);
        break;
    case LTGRAY_BRUSH:
        h = new_brush(BS_SOLID, RGB(192, 192, 192), 0);
        break;
    case GRAY_BRUSH:
        h = new_brush(BS_SOLID, RGB(128, 128, 128), 0);
        break;
    case DKGRAY_BRUSH:
        h = new_brush(BS_SOLID, RGB(64, 64, 64), 0);
        break;
    case BLACK_BRUSH:
        h = new_brush(BS_SOLID, RGB(0, 0, 0), 0);
        break;
    case NULL_BRUSH:
        h = new_brush(BS_NULL, 0, 0);
        break;
    case WHITE_PEN:
        h = new_pen(PS_SOLID, 0, RGB(255, 255, 255));
        break;
    case BLACK_PEN:
        h = new_pen(PS_SOLID, 0, RGB(0, 0, 0));
        break;
    case NULL_PEN:
        h = new_pen(PS_NULL, 0, 0);
        break;
    case DEFAULT_PALETTE: {
        // The 20 static colours.
        static const BYTE c[20][3] = {
            {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
            {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
            {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
            {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
        auto p = std::make_unique<Palette>();
        for (auto& e : c)
            p->entries.push_back({e[0], e[1], e[2], 0});
        h = register_obj(std::move(p));
        break;
    }
    case 17: { // the 1x1 monochrome bitmap of a fresh memory DC
        auto b = std::make_unique<Bitmap>();
        b->surface = Surface(1, 1, 1);
        b->surface.data[0] = 0x80;
        h = register_obj(std::move(b));
        break;
    }
    default: {
        // What is left must lie in the run of font numbers. DEFAULT_PALETTE falls inside that run
        // too, but its own case above has already taken it.
        if (which < OEM_FIXED_FONT || which > SYSTEM_FIXED_FONT) return 0;
        auto f = std::make_unique<FontObj>();
        LOGFONT& lf = f->lf;
        lf.lfCharSet = ANSI_CHARSET;
        switch (which) {
        case OEM_FIXED_FONT:
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT:
            lf.lfHeight = which == ANSI_FIXED_FONT ? 12 : 15;
            lf.lfWeight = FW_NORMAL;
            // The system fixed font reports fixed pitch and no family, as edits that keep a
            // fixed font check.
            lf.lfPitchAndFamily = which == SYSTEM_FIXED_FONT ? FIXED_PITCH : FIXED_PITCH | FF_MODERN;
            std::strcpy(lf.lfFaceName, which == OEM_FIXED_FONT ? "Terminal" : "Courier");
            if (which == OEM_FIXED_FONT) lf.lfCharSet = OEM_CHARSET;
            break;
        case ANSI_VAR_FONT:
            lf.lfHeight = 12;
            lf.lfWeight = FW_NORMAL;
            lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
            std::strcpy(lf.lfFaceName, "MS Sans Serif");
            break;
        default: // SYSTEM_FONT, DEVICE_DEFAULT_FONT
            lf.lfHeight = 16;
            lf.lfWeight = FW_BOLD;
            lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
            std::strcpy(lf.lfFaceName, "System");
            break;
        }
        h = register_obj(std::move(f));
    }
    }
    return h;
}

} // namespace

// Stock index -1 is the internal default bitmap.
EXPORT HGDIOBJ GetStockObject(int which) {
    int slot = which == -1 ? 17 : which;
    // Keeps the index within g_stock; slot 9 has no stock object.
    if (slot < 0 || slot > 17 || slot == 9) return 0;
    if (!g_stock[size_t(slot)]) {
        HGDIOBJ h = make_stock(slot);
        // A failed creation leaves the slot at zero, so the next request tries again.
        if (!h) return 0;
        // The flag makes DeleteObject leave the object alone and SetPaletteEntries refuse it, so
        // the handle cached in g_stock stays valid however often programs try to delete it.
        if (Object* o = any_object(h)) o->stock = true;
        g_stock[size_t(slot)] = h;
    }
    return g_stock[size_t(slot)];
}

// Styles outside the run from PS_SOLID to PS_INSIDEFRAME give 0 and no pen.
EXPORT HPEN CreatePen(int style, int width, COLORREF color) {
    if (style < PS_SOLID || style > PS_INSIDEFRAME) return 0;
    return new_pen(UINT(style), width, color);
}

// Goes through CreatePen so that the style check applies here as well; the y part of the width is
// ignored.
EXPORT HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (!lp) return 0;
    return CreatePen(lp->lopnStyle, lp->lopnWidth.x, lp->lopnColor);
}

EXPORT HBRUSH CreateSolidBrush(COLORREF color) {
    return new_brush(BS_SOLID, color, 0);
}

EXPORT HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return 0;
    return new_brush(BS_HATCHED, color, hatch);
}

// Copies the bitmap's pixels into an 8 by 8 tile of the brush's own, so painting with the tile
// doesn't depend on what later happens to the bitmap. A monochrome source gives a 1-bit tile, any
// other a 24-bit one.
EXPORT HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    Bitmap* bm = get_bitmap(bitmap);
    if (!bm) return 0;
    auto b = std::make_unique<Brush>();
    // The bitmap handle goes into the hatch field, which is where CreateBrushIndirect looks for it
    // when the style is BS_PATTERN.
    b->lb = {BS_PATTERN, 0, int16_t(bitmap)};
    const Surface& s = bm->surface;
    b->pattern = Surface(8, 8, s.mono() ? 1 : 24);
    // The modulo repeats a small bitmap and crops a large one: with a width of 4, x = 6 reads
    // column 2; with a width of 32, only columns 0 to 7 are used.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            b->pattern.set(x, y, s.get(x % s.width, y % s.height));
    return register_obj(std::move(b));
}

EXPORT HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return 0;
    // The style decides what lbHatch means: a hatch number for BS_HATCHED, a bitmap handle for
    // BS_PATTERN, nothing for the other two. A style not listed gives 0.
    switch (lb->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(lb->lbColor);
    case BS_NULL:
        return new_brush(BS_NULL, 0, 0);
    case BS_HATCHED:
        return CreateHatchBrush(lb->lbHatch, lb->lbColor);
    case BS_PATTERN:
        return CreatePatternBrush(HBITMAP(lb->lbHatch));
    default:
        return 0;
    }
}

// The entries are copied, so the caller may free its table afterwards. It must really hold
// palNumEntries entries, since that count is trusted for the copy; a count of zero is refused.
EXPORT HPALETTE CreatePalette(const LOGPALETTE* lp) {
    if (!lp || lp->palNumEntries == 0) return 0;
    auto p = std::make_unique<Palette>();
    p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    return register_obj(std::move(p));
}

EXPORT UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* out) {
    Palette* p = get_palette(pal);
    if (!p) return 0;
    // Without a buffer the answer is the size of the whole palette, whatever start and count say.
    if (!out) return UINT(p->entries.size());
    UINT n = 0;
    // Stops at the end of the palette: with 20 entries, start 18 and count 5 copy two entries and
    // return 2.
    for (; n < count && start + n < p->entries.size(); ++n)
        out[n] = p->entries[start + n];
    return n;
}

// Overwrites existing entries only and never grows the palette; entries past its end are dropped
// and not counted in the result. Stock palettes are shared, so they are refused.
EXPORT UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* in) {
    Palette* p = get_palette(pal);
    if (!p || !in || p->stock) return 0;
    UINT n = 0;
    for (; n < count && start + n < p->entries.size(); ++n)
        p->entries[start + n] = in[n];
    return n;
}

// Picks the entry with the smallest sum of squared red, green and blue differences. In the default
// palette, RGB(130, 130, 130) gives index 12, (128, 128, 128), at distance 4 + 4 + 4 = 12. An
// unknown or empty palette also gives 0, the same value as a match on the first entry.
EXPORT UINT GetNearestPaletteIndex(HPALETTE pal, COLORREF color) {
    Palette* p = get_palette(pal);
    if (!p || p->entries.empty()) return 0;
    UINT best = 0;
    long bestd = -1;
    for (size_t i = 0; i < p->entries.size(); ++i) {
        const auto& e = p->entries[i];
        long dr = e.peRed - GetRValue(color), dg = e.peGreen - GetGValue(color),
             db = e.peBlue - GetBValue(color);
        long d = dr * dr + dg * dg + db * db;
        // A negative bestd means nothing has been compared yet. The strict comparison lets the
        // lowest index win a tie.
        if (bestd < 0 || d < bestd) {
            bestd = d;
            best = UINT(i);
        }
    }
    return best;
}

EXPORT HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto r = std::make_unique<RegionObj>();
    // Corners may come in any order: (50, 40, 10, 20) is stored as (10, 20, 50, 40).
    r->rgn = rect_region({std::min(left, right), std::min(top, bottom), std::max(left, right),
                          std::max(top, bottom)});
    return register_obj(std::move(r));
}

EXPORT HRGN CreateRectRgnIndirect(const RECT* rc) {
    if (!rc) return 0;
    return CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom);
}

EXPORT void SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    if (RegionObj* r = get_region(rgn))
        r->rgn = rect_region({std::min(left, right), std::min(top, bottom), std::max(left, right),
                              std::max(top, bottom)});
}

namespace {
int region_kind(const Region& r) {
    if (r.empty()) return NULLREGION;
    return r.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
} // namespace

// The destination must already be a region; its old content is replaced and the result tells the
// kind of the new one. It may be the same region as a or b, because d->rgn is assigned only after
// combine has returned.
EXPORT int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    RegionObj* d = get_region(dest);
    RegionObj* ra = get_region(a);
    if (!d || !ra) return ERROR;
    if (mode == RGN_COPY) {
        d->rgn = ra->rgn;
        return region_kind(d->rgn);
    }
    // Looked up only now because RGN_COPY doesn't use b, so callers may pass any value for it in
    // that mode.
    RegionObj* rb = get_region(b);
    if (!rb) return ERROR;
    CombineOp op;
    switch (mode) {
    case RGN_AND:
        op = CombineOp::And;
        break;
    case RGN_OR:
        op = CombineOp::Or;
        break;
    case RGN_XOR:
        op = CombineOp::Xor;
        break;
    case RGN_DIFF:
        op = CombineOp::Diff;
        break;
    default:
        return ERROR;
    }
    d->rgn = combine(ra->rgn, rb->rgn, op);
    return region_kind(d->rgn);
}

EXPORT BOOL EqualRgn(HRGN a, HRGN b) {
    RegionObj* ra = get_region(a);
    RegionObj* rb = get_region(b);
    if (!ra || !rb) return FALSE;
    // The exclusive or is empty exactly when both cover the same points, so two regions cut into
    // different rectangles still compare equal.
    return combine(ra->rgn, rb->rgn, CombineOp::Xor).empty();
}

EXPORT int OffsetRgn(HRGN rgn, int dx, int dy) {
    RegionObj* r = get_region(rgn);
    if (!r) return ERROR;
    // Every rectangle moves by the same amount, so their order and their positions relative to
    // each other are kept.
    for (Rect& q : r->rgn.rects)
        q = {q.l + dx, q.t + dy, q.r + dx, q.b + dy};
    return region_kind(r->rgn);
}

EXPORT int GetRgnBox(HRGN rgn, RECT* rc) {
    RegionObj* r = get_region(rgn);
    if (!r || !rc) return ERROR;
    Rect b = r->rgn.box();
    *rc = {int16_t(b.l), int16_t(b.t), int16_t(b.r), int16_t(b.b)};
    return region_kind(r->rgn);
}

EXPORT BOOL PtInRegion(HRGN rgn, int x, int y) {
    RegionObj* r = get_region(rgn);
    return r && r->rgn.contains(x, y);
}

EXPORT BOOL RectInRegion(HRGN rgn, const RECT* rc) {
    RegionObj* r = get_region(rgn);
    if (!r || !rc) return FALSE;
    Rect q{rc->left, rc->top, rc->right, rc->bottom};
    // One overlapping rectangle is enough; the region needn't cover all of rc.
    for (const Rect& p : r->rgn.rects)
        if (!intersect(p, q).empty()) return TRUE;
    return FALSE;
}

EXPORT BOOL DeleteObject(HGDIOBJ obj) {
    Object* o = any_object(obj);
    if (!o) return FALSE;
    // Reports success without freeing anything, since g_stock still holds the handle.
    if (o->stock) return TRUE;
    if (o->refs > 0) return FALSE; // still selected into a DC
    // The handle goes first, so it never leads to a destroyed object; o->kind also has to be read
    // before the delete.
    handles::free(o->kind, obj);
    delete o;
    return TRUE;
}

// Changes nothing; the result only tells whether the handle names a known object.
EXPORT BOOL UnrealizeObject(HGDIOBJ obj) {
    return any_object(obj) != nullptr;
}

EXPORT int GetObject(HGDIOBJ obj, int size, void* out) {
    // With no buffer the answer is the full size of the structure, so a caller can ask how much
    // room it needs. Otherwise at most size bytes are copied, possibly cutting the structure
    // short, and the number copied is returned.
    auto put = [&](const void* src, int n) {
        if (!out) return n;
        int m = std::min(size, n);
        if (m <= 0) return 0;
        std::memcpy(out, src, size_t(m));
        return m;
    };
    switch (handles::kind_of(obj)) {
    case Kind::Pen:
        return put(&get_pen(obj)->lp, sizeof(LOGPEN));
    case Kind::Brush:
        return put(&get_brush(obj)->lb, sizeof(LOGBRUSH));
    case Kind::Font:
        return put(&get_font(obj)->lf, sizeof(LOGFONT));
    case Kind::Palette: {
        // A palette answers with its number of entries as a 2-byte value, not with the entries.
        WORD n = WORD(get_palette(obj)->entries.size());
        return put(&n, 2);
    }
    case Kind::Bitmap: {
        const Surface& s = get_bitmap(obj)->surface;
        BITMAP bm{};
        bm.bmWidth = int16_t(s.width);
        bm.bmHeight = int16_t(s.height);
        bm.bmPlanes = 1;
        bm.bmBitsPixel = BYTE(s.bits_pixel);
        // Rows are rounded up to whole 16-bit words: 10 pixels at 1 bit take 2 bytes, 3 pixels at
        // 24 bits (72 bits) take 5 words, or 10 bytes.
        bm.bmWidthBytes = int16_t(((s.width * s.bits_pixel + 15) / 16) * 2);
        return put(&bm, sizeof(BITMAP));
    }
    default:
        return 0;
    }
}
