// Objects and device contexts inside the drawing library.
#pragma once

#include "kestro/gdisurface.h"
#include "kestro/handles.h"
#include "kestro/printer.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace kestro::gdi {

struct Object {
    handles::Kind kind;
    int refs = 0; // selections into DCs, current and saved
    bool stock = false;
    explicit Object(handles::Kind k) : kind(k) {}
    virtual ~Object() = default;
};

struct Pen : Object {
    Pen() : Object(handles::Kind::Pen) {}
    LOGPEN lp{};
};

struct Brush : Object {
    Brush() : Object(handles::Kind::Brush) {}
    LOGBRUSH lb{};
    Surface pattern; // 8x8 for BS_PATTERN, copied at creation
};

struct Palette : Object {
    Palette() : Object(handles::Kind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

struct Bitmap : Object {
    Bitmap() : Object(handles::Kind::Bitmap) {}
    Surface surface;
    HDC selected_in = 0;
};

struct RegionObj : Object {
    RegionObj() : Object(handles::Kind::Region) {}
    Region rgn;
};

struct FontObj : Object {
    FontObj() : Object(handles::Kind::Font) {}
    LOGFONT lf{};
};

// What GetDeviceCaps answers for a device.
struct DeviceInfo {
    int technology = DT_RASDISPLAY;
    int horzres = 1024, vertres = 768;
    int logpixelsx = 96, logpixelsy = 96;
    int bits_pixel = 24;
    int aspectx = 100, aspecty = 100, aspectxy = 141;
    int horzsize_mm = 0, vertsize_mm = 0; // 0: from the resolution
    int phys_w = 0, phys_h = 0, offset_x = 0, offset_y = 0;
};

struct DcState {
    HPEN pen = 0;
    HBRUSH brush = 0;
    HFONT font = 0;
    HPALETTE palette = 0;
    HBITMAP bitmap = 0;
    COLORREF text = 0x000000, bk = 0xFFFFFF;
    int bk_mode = OPAQUE, rop2 = R2_COPYPEN, stretch = BLACKONWHITE, poly_fill = ALTERNATE;
    UINT align = 0;
    int map_mode = MM_TEXT;
    int wox = 0, woy = 0, wex = 1, wey = 1, vox = 0, voy = 0, vex = 1, vey = 1;
    int curx = 0, cury = 0;
    int brush_orgx = 0, brush_orgy = 0;
    int char_extra = 0;
    bool has_clip = false;
    Region clip; // device coordinates (relative to the DC origin)
};

enum class DcKind { Screen, Memory, Printer, Info, Window };

// One call kept by a metafile DC.
struct MetaOp {
    enum class Kind {
        Pen,
        Brush,
        Attr,
        Move,
        Line,
        Poly,
        Polygon,
        Rect,
        RoundRect,
        Ellipse,
        Arc,
        PatBlt,
        Pixel
    };
    explicit MetaOp(Kind k) : kind(k) {}
    Kind kind;
    std::array<int, 8> a{};
    DWORD rop = 0;
    LOGPEN pen{};
    LOGBRUSH brush{};
    Surface pattern; // BS_PATTERN brushes
    std::vector<POINT> pts;
};
using MetaOps = std::vector<MetaOp>;

struct Dc {
    DcKind kind = DcKind::Memory;
    DeviceInfo dev;
    Surface* surface = nullptr;    // where drawing goes
    std::unique_ptr<Surface> page; // printer pages
    HWND hwnd = 0;
    int orgx = 0, orgy = 0; // device origin on the surface
    bool has_vis = false;
    Region vis; // surface coordinates
    DcState st;
    std::vector<DcState> saved;
    // Print document state (printer DCs).
    bool in_doc = false, in_page = false;
    int page_no = 0;
    std::string doc_name, doc_output;
    ABORTPROC abort_proc = nullptr;
    // Printer DCs of an installed driver.
    PrinterDriver* driver = nullptr;
    std::string driver_name, device, port;
    DEVMODE mode{};
    PageGeometry geometry;
    std::unique_ptr<PrintJob> job;
    std::unique_ptr<PageRecord> record; // drivers that replay pages
    bool band_open = false;
    std::unique_ptr<MetaOps> meta; // metafile DCs: the calls kept
};

// Recording of printer pages (pagerecord.cpp). Each returns the record to add to, or nullptr
// when dc keeps none (or the page already goes out as its raster).
PageRecord* page_record(Dc& dc);
// The clip rectangles of an op (empty when they are the whole page).
std::vector<Rect> record_clips(const Dc& dc, const std::vector<Rect>& clips);
// A step a vector page cannot show: the page becomes its raster.
void record_raster_only(Dc& dc);
// The page pixels of r (surface coordinates) as they are now, as an image step.
void record_snapshot(Dc& dc, const std::vector<Rect>& clips, const Rect& r);
void record_fill(Dc& dc, const std::vector<Rect>& clips, const Rect& r, uint32_t colour);

Dc* get_dc(HDC hdc);
HDC new_dc(std::unique_ptr<Dc> dc);
template <class T> T* get_obj(handles::Kind k, HGDIOBJ h) {
    return handles::get_as<T>(k, h);
}
Pen* get_pen(HGDIOBJ h);
Brush* get_brush(HGDIOBJ h);
FontObj* get_font(HGDIOBJ h);
Bitmap* get_bitmap(HGDIOBJ h);
Palette* get_palette(HGDIOBJ h);
RegionObj* get_region(HGDIOBJ h);
void add_ref(HGDIOBJ h);
void release(HGDIOBJ h);
HBITMAP default_bitmap();
void init_dc_state(Dc& dc);

// Clip rectangles in surface coordinates for drawing through dc (surface bounds, visible
// region and clip region together).
std::vector<Rect> clip_rects(const Dc& dc);

// Logical to device (relative to DC origin) conversions.
int lp_to_dp_x(const DcState& s, int x);
int lp_to_dp_y(const DcState& s, int y);
int lp_to_dp_w(const DcState& s, int w);
int lp_to_dp_h(const DcState& s, int h);
int dp_to_lp_x(const DcState& s, int x);
int dp_to_lp_y(const DcState& s, int y);

// Colour handling.
uint32_t colorref_rgb(const Dc& dc, COLORREF c); // resolves palette colours to 0x00BBGGRR
uint32_t to_device(const Dc& dc, COLORREF c);    // mono surfaces: 0 or 0xFFFFFF
inline bool is_white_ish(uint32_t c) {
    return ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) >= 384;
}

// Raster operations on rows of 32-bit pixels (monochrome rows are carried as 0 / 0xFFFFFF).
void load_row(const Surface& s, int x, int y, int n, uint32_t* out);
void store_row(Surface& s, int x, int y, int n, const uint32_t* in);
// rop3 is the ternary index (bits 16..23 of a raster operation): bit (P<<2 | S<<1 | D).
void rop3_row(uint32_t* d, const uint32_t* s, const uint32_t* p, int n, uint8_t rop3);
// rop2 as R2_*: bit (P<<1 | D) of (rop2 - 1).
void rop2_row(uint32_t* d, uint32_t pen, int n, int rop2);

// An 8x8 brush pattern realized for a device; mask bit clear where a transparent hatch
// leaves the destination alone.
struct Pattern {
    bool none = true; // null brush
    bool solid = false;
    std::array<uint32_t, 64> px{};
    std::array<bool, 64> opaque{};
    int orgx = 0, orgy = 0;
    uint32_t at(int x, int y) const { return px[size_t(((y - orgy) & 7) * 8 + ((x - orgx) & 7))]; }
    bool op_at(int x, int y) const {
        return opaque[size_t(((y - orgy) & 7) * 8 + ((x - orgx) & 7))];
    }
};
Pattern realize_brush(const Dc& dc, HBRUSH h);
// COLOR_x + 1 in place of a brush: the system colour x (when no brush has that handle).
constexpr int kSystemColours = 21;
bool system_colour_brush(HBRUSH h);
bool brush_usable(HBRUSH h);

// Fills surface rectangle r (surface coordinates, already clipped) with pattern and rop3.
void pat_fill(Surface& s, const Rect& r, const Pattern& p, uint8_t rop3);
// Span painting used by shapes: [x0, x1) on row y, clipped against clips.
void fill_span(Surface& s, const std::vector<Rect>& clips, int y, int x0, int x1, const Pattern& p,
               int rop2);
void pen_span(Surface& s, const std::vector<Rect>& clips, int y, int x0, int x1, uint32_t color,
              int rop2);

// The DC's kept calls when hdc is a metafile DC, else nullptr.
MetaOps* meta_ops(HDC hdc);
// Keeps a DC attribute change (attr: the setter's index in dc.cpp) on a metafile DC.
void meta_attr(HDC hdc, int attr, int value);
// Keeps the pen or brush obj as selected into a metafile DC.
void meta_select(HDC hdc, HGDIOBJ obj);

// Text (text.cpp).
bool get_text_metrics(Dc& dc, TEXTMETRIC* tm);

} // namespace kestro::gdi
