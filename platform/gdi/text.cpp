// Fonts (fontconfig matching, FreeType rendering) and the text functions.
#include "gdi_private.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <tuple>

using namespace kestro::gdi;

namespace {

// Turns logical fonts into FreeType faces at a fixed pixel size and uses them to measure, draw and
// enumerate text. A public call looks up its Dc, dc_font() maps the requested height to device
// pixels, and realize() finds a font file, computes the metrics and caches the result for the life
// of the process. Measuring adds up the stored advances; drawing passes through text_out(), which
// aligns, fills backgrounds, clips and calls draw_run(). Tabbed text and DrawText split their
// input into pieces and use the same two routes, so measured and drawn widths agree. Internal
// sizes are device pixels, and lw() and lh() convert them to logical units for the caller.
FT_Library ft() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

// ANSI (code page 1252) to Unicode.
uint32_t ansi_to_unicode(uint8_t c) {
    static const uint16_t hi[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // Only codes 0x80 to 0x9F need the table; the rest are their own code points. A 0 entry marks
    // a code without a character, which index_of() treats as having no glyph.
    if (c >= 0x80 && c < 0xA0) return hi[c - 0x80];
    return c;
}

enum class Family { Sans, Serif, Mono };

struct FaceChoice {
    Family family;
    std::string reported; // the face name the suite sees
};

// Classic face names onto the installed free families.
FaceChoice choose_face(const LOGFONT& lf) {
    // The buffer is one byte longer than the field and zeroed, so the name is terminated even if
    // it fills the whole field.
    char name[LF_FACESIZE + 1] = {};
    std::memcpy(name, lf.lfFaceName, LF_FACESIZE);
    // Names are compared without regard to case, and the table's spelling is what gets reported:
    // "ARIAL" reports "Arial". Aliases keep their own name, so Helv and Arial share a family but
    // report differently.
    static const struct {
        const char* name;
        Family family;
    } names[] = {
        {"Arial", Family::Sans},
        {"Helv", Family::Sans},
        {"Helvetica", Family::Sans},
        {"MS Sans Serif", Family::Sans},
        {"System", Family::Sans},
        {"MS Shell Dlg", Family::Sans},
        {"Swiss", Family::Sans},
        {"Small Fonts", Family::Sans},
        {"Times New Roman", Family::Serif},
        {"Tms Rmn", Family::Serif},
        {"Times", Family::Serif},
        {"MS Serif", Family::Serif},
        {"Roman", Family::Serif},
        {"Courier", Family::Mono},
        {"Courier New", Family::Mono},
        {"Terminal", Family::Mono},
        {"Fixedsys", Family::Mono},
        {"Modern", Family::Mono},
    };
    for (const auto& n : names)
        if (strcasecmp(name, n.name) == 0) return {n.family, n.name};
    int fam = lf.lfPitchAndFamily & 0xF0, pitch = lf.lfPitchAndFamily & 3;
    // Fixed pitch outweighs the family: FIXED_PITCH with FF_ROMAN still gives Courier New.
    if (pitch == FIXED_PITCH || fam == FF_MODERN) return {Family::Mono, "Courier New"};
    if (fam == FF_ROMAN) return {Family::Serif, "Times New Roman"};
    return {Family::Sans, "Arial"};
}

const char* family_name(Family f) {
    switch (f) {
    case Family::Serif:
        return "Liberation Serif";
    case Family::Mono:
        return "Liberation Mono";
    default:
        return "Liberation Sans";
    }
}

// One fontconfig configuration for the process, released at exit.
FcConfig* font_config() {
    struct Holder {
        FcConfig* config = FcInitLoadConfigAndFonts();
        ~Holder() {
            // The configuration has to be destroyed before FcFini() shuts the library down.
            FcConfigDestroy(config);
            FcFini();
        }
    };
    static Holder h;
    return h.config;
}

struct FontFile {
    std::string path;
    int index = 0;
};

FontFile match_file(Family f, bool bold, bool italic) {
    // Matching is slow compared with a lookup, and the answer depends only on these three values,
    // not on the size.
    static std::map<std::tuple<int, bool, bool>, FontFile> cache;
    auto key = std::make_tuple(int(f), bold, italic);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    FontFile out;
    FcConfig* config = font_config();
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family_name(f)));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Both substitutions have to run before FcFontMatch(), which expects a completed pattern.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    if (FcPattern* m = FcFontMatch(config, pat, &res)) {
        // The string belongs to the matched pattern, so it is copied into out before the pattern
        // is destroyed.
        FcChar8* file = nullptr;
        if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file)
            out.path = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(m, FC_INDEX, 0, &out.index);
        FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    // A failed match is stored too, with an empty path, which realize() takes as having no font.
    cache[key] = out;
    return out;
}

struct Glyph {
    // The offsets follow FreeType: left counts from the pen to the right, top from the baseline
    // upwards to the first row.
    int left = 0, top = 0, w = 0, h = 0;
    std::vector<uint8_t> cov; // coverage 0..255, w*h
};

// A font realized at one pixel size.
struct RealFont {
    FT_Face face = nullptr;
    std::string file;
    int file_index = 0;
    std::string reported;
    // The two sizes differ where the device has non-square pixels or the logical font asks for its
    // own width.
    int em_y = 16, em_x = 16;
    int ascent = 0, descent = 0, internal = 0, external = 0, avg = 0, maxw = 0;
    // Both positions are distances from the baseline, but ul_pos counts downwards and strike_pos
    // upwards.
    int ul_pos = 0, ul_thick = 1, strike_pos = 0;
    int weight = FW_NORMAL;
    bool italic = false, underline = false, strike = false, fixed = false;
    BYTE pitch_family = 0;
    // Advances in device pixels by character code. realize() fills the table once, and both
    // measuring and drawing read it, which keeps extents and drawn text equal on all surfaces.
    std::array<int, 256> adv{};
    std::array<std::unique_ptr<Glyph>, 512> glyphs; // by code, monochrome ones second

    int height() const { return ascent + descent; }
    FT_UInt index_of(uint8_t c) const {
        uint32_t u = ansi_to_unicode(c);
        FT_UInt gi = u ? FT_Get_Char_Index(face, u) : 0;
        return gi;
    }
    const Glyph& glyph(uint8_t c, bool mono) {
        auto& slot = glyphs[size_t(c) + (mono ? 256 : 0)];
        if (slot) return *slot;
        // The slot is filled before loading, so a character that is missing or fails to render is
        // remembered as an empty glyph and not tried again. The glyph sits on the heap, so the
        // returned reference stays valid.
        slot = std::make_unique<Glyph>();
        Glyph& g = *slot;
        FT_UInt gi = index_of(c);
        if (gi &&
            FT_Load_Glyph(face, gi, mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL) == 0 &&
            FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
            // FreeType reuses this bitmap for the next glyph of the face, which is why the
            // coverage is copied out.
            const FT_Bitmap& b = face->glyph->bitmap;
            g.left = face->glyph->bitmap_left;
            g.top = face->glyph->bitmap_top;
            g.w = int(b.width);
            g.h = int(b.rows);
            g.cov.resize(size_t(g.w) * size_t(g.h));
            for (int y = 0; y < g.h; ++y) {
                const uint8_t* row = b.buffer + y * b.pitch;
                for (int x = 0; x < g.w; ++x) {
                    // Monochrome rows are packed eight pixels to a byte, highest bit first, and
                    // are widened here to 0 or 255 so that both kinds of glyph have the same
                    // layout.
                    uint8_t v = b.pixel_mode == FT_PIXEL_MODE_MONO
                                    ? ((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0)
                                    : row[x];
                    g.cov[size_t(y * g.w + x)] = v;
                }
            }
        }
        return g;
    }
};

// Scales font units to pixels, rounding up so that ascent and descent never cut off a part of a
// row. With 2048 units per em and an em of 16, 1040 units are 8.125 pixels and give 9;
// scale_round() gives 8.
int scale_up(long v, int em, int upem) {
    return int((v * em + upem - 1) / upem);
}
int scale_round(long v, int em, int upem) {
    return int((v * em + upem / 2) / upem);
}

// A positive dev_height is the cell height, a negative one the em height, and 0 asks for 12
// points. The result belongs to the cache and must not be deleted by the caller; it is null if no
// font file can be opened.
RealFont* realize(const LOGFONT& lf0, int dev_height, int logpx, int logpy) {
    static std::map<std::string, std::unique_ptr<RealFont>> cache;
    LOGFONT lf = lf0;
    FaceChoice choice = choose_face(lf);
    // There are only two weights: 600 and above is bold, everything below is regular.
    bool bold = lf.lfWeight >= 600;
    bool italic = lf.lfItalic != 0;
    int h = dev_height;
    // At 96 dpi this gives -16, an em height of 16 pixels.
    if (h == 0) h = -MulDiv(12, logpy, 72);
    char keybuf[200];
    // The key has to hold everything that changes the result. An attribute used below but left out
    // here would let two different requests share one font.
    std::snprintf(keybuf, sizeof keybuf, "%d|%d|%d|%d|%d|%d|%d|%d|%d", int(choice.family), bold,
                  italic, h, lf.lfWidth, logpx, logpy, lf.lfUnderline, lf.lfStrikeOut);
    // The reported name is part of the key because Helv and Arial use the same file but must
    // answer GetTextFace() differently.
    std::string key = std::string(keybuf) + "|" + choice.reported;
    if (auto it = cache.find(key); it != cache.end()) return it->second.get();
    FontFile file = match_file(choice.family, bold, italic);
    auto rf = std::make_unique<RealFont>();
    if (file.path.empty() || FT_New_Face(ft(), file.path.c_str(), file.index, &rf->face) != 0)
        return nullptr;
    FT_Face f = rf->face;
    rf->file = file.path;
    rf->file_index = file.index;
    int upem = f->units_per_EM ? f->units_per_EM : 2048;
    // FreeType gives the descender as a negative number, while the code below expects a positive
    // distance.
    long win_a = f->ascender, win_d = -f->descender;
    long avg_units = upem / 2;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2))) {
        win_a = os2->usWinAscent;
        win_d = os2->usWinDescent;
        avg_units = os2->xAvgCharWidth;
        // This is still in font units; it is scaled to pixels further down, once em_y is known.
        rf->strike_pos = os2->yStrikeoutPosition;
    }
    // Positive heights are cell heights, negative ones character (em) heights.
    if (h > 0)
        rf->em_y = std::max(1, int((long(h) * upem + (win_a + win_d) / 2) / (win_a + win_d)));
    else
        rf->em_y = std::max(1, -h);
    // Non-square pixels need a different horizontal size: at 204 by 196 dpi an em of 33 rows
    // becomes 34 columns.
    rf->em_x = std::max(1, MulDiv(rf->em_y, logpx, logpy));
    if (lf.lfWidth > 0) {
        // lfWidth asks for an average character width, so the horizontal size is stretched by the
        // ratio to the natural average: asked for 12 where 8 is natural, an em_x of 16 becomes 24.
        int natural = std::max(1, scale_round(avg_units, rf->em_x, upem));
        rf->em_x = std::max(1, MulDiv(rf->em_x, lf.lfWidth, natural));
    }
    // The size has to be set before the advances are loaded below, as FreeType scales glyphs to
    // the size in force.
    FT_Set_Pixel_Sizes(f, FT_UInt(rf->em_x), FT_UInt(rf->em_y));
    rf->ascent = scale_up(win_a, rf->em_y, upem);
    rf->descent = scale_up(win_d, rf->em_y, upem);
    if (h > 0) {
        // Keep the asked-for cell height exactly.
        int extra = h - rf->height();
        // Rounding ascent and descent separately can miss the cell height by a pixel or so, and
        // the descent takes the difference: for 20 asked and 16 + 5 computed, it becomes 4.
        rf->descent = std::max(0, rf->descent + extra);
    }
    rf->internal = std::max(0, rf->height() - rf->em_y);
    // External leading is what the line height in the hhea table has beyond the ascent and descent
    // used above, and 0 if it has no more.
    long gap = 0;
    if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA)))
        gap = std::max<long>(0, hhea->Ascender - hhea->Descender + hhea->Line_Gap - win_a - win_d);
    rf->external = scale_round(gap, rf->em_y, upem);
    rf->avg = std::max(1, scale_round(avg_units, rf->em_x, upem));
    // Font files place the underline below the baseline with a negative value. The sign is turned,
    // and at least one row is kept between it and the baseline.
    rf->ul_pos = std::max(1, -scale_round(f->underline_position, rf->em_y, upem));
    rf->ul_thick = std::max(1, scale_round(f->underline_thickness, rf->em_y, upem));
    // A strikeout position of 0 means that the font gave none, so a third of the ascent is used.
    rf->strike_pos = rf->strike_pos ? scale_round(rf->strike_pos, rf->em_y, upem) : rf->ascent / 3;
    rf->fixed = FT_IS_FIXED_WIDTH(f);
    rf->weight = bold ? FW_BOLD : FW_NORMAL;
    rf->italic = italic;
    rf->underline = lf.lfUnderline != 0;
    rf->strike = lf.lfStrikeOut != 0;
    rf->reported = choice.reported;
    int fam = choice.family == Family::Serif  ? FF_ROMAN
              : choice.family == Family::Mono ? FF_MODERN
                                              : FF_SWISS;
    // Low bit set means variable pitch in text metrics; TrueType flag 4.
    rf->pitch_family = BYTE(fam | (rf->fixed ? 0 : 1) | 4);
    for (int c = 0; c < 256; ++c) {
        FT_UInt gi = rf->index_of(uint8_t(c));
        // A code without a glyph takes the width of a space, so it leaves a gap when drawn and not
        // an overlap.
        if (!gi) gi = rf->index_of(uint8_t(' '));
        // Advances are in 1/64 pixel, and adding 32 rounds to the nearest pixel: 600 is 9.375 and
        // gives 9. The monochrome hinting target is used for all surfaces, so widths do not depend
        // on the colour depth.
        if (gi && FT_Load_Glyph(f, gi, FT_LOAD_TARGET_MONO) == 0)
            rf->adv[size_t(c)] = int((f->glyph->advance.x + 32) >> 6);
        // Control codes do not count towards the maximum width.
        if (c >= 32) rf->maxw = std::max(rf->maxw, rf->adv[size_t(c)]);
    }
    RealFont* raw = rf.get();
    cache[key] = std::move(rf);
    return raw;
}

RealFont* dc_font(Dc& dc) {
    FontObj* f = get_font(dc.st.font);
    // A DC whose font handle is no longer valid falls back to the system font.
    if (!f) f = get_font(GetStockObject(SYSTEM_FONT));
    if (!f) return nullptr;
    int h = f->lf.lfHeight;
    int dh = h == 0 ? 0 : lp_to_dp_h(dc.st, h);
    // The sign says cell or character height; mapping may flip the axis.
    dh = h < 0 ? -std::abs(dh) : std::abs(dh);
    // A small height can map to 0 pixels, but 0 means the default size to realize(), so it is
    // raised to one pixel with its sign kept.
    if (h != 0 && dh == 0) dh = h < 0 ? -1 : 1;
    // A copy is changed, since the stored font has to stay in logical units for DCs with another
    // mapping.
    LOGFONT lf = f->lf;
    if (lf.lfWidth) lf.lfWidth = int16_t(std::max(1, std::abs(lp_to_dp_w(dc.st, lf.lfWidth))));
    return realize(lf, dh, dc.dev.logpixelsx, dc.dev.logpixelsy);
}

// Device to logical sizes.
int lw(const Dc& dc, int w) {
    // Subtracting two mapped points cancels the origins, and the absolute value allows for a
    // mapping with a flipped axis.
    return std::abs(dp_to_lp_x(dc.st, w) - dp_to_lp_x(dc.st, 0));
}
int lh(const Dc& dc, int h) {
    return std::abs(dp_to_lp_y(dc.st, h) - dp_to_lp_y(dc.st, 0));
}

int extent_dev(Dc& dc, RealFont& f, const char* s, int n) {
    int w = 0;
    int extra = lp_to_dp_w(dc.st, dc.st.char_extra);
    for (int i = 0; i < n; ++i)
        w += f.adv[uint8_t(s[i])] + extra;
    return w;
}

inline uint32_t blend_px(uint32_t d, uint32_t fg, int a) {
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        // Mixes each channel separately; adding 127 rounds the division by 255 to the nearest
        // value.
        int fc = int((fg >> sh) & 0xFF), dc = int((d >> sh) & 0xFF);
        out |= uint32_t((fc * a + dc * (255 - a) + 127) / 255) << sh;
    }
    return out;
}

[[maybe_unused]] void blend(Surface& s, int x, int y, uint32_t fg, int a) {
    if (a <= 0) return;
    if (s.mono() || a >= 255) {
        s.set(x, y, fg);
        return;
    }
    uint32_t d = s.get(x, y);
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        int fc = int((fg >> sh) & 0xFF), dc = int((d >> sh) & 0xFF);
        out |= uint32_t((fc * a + dc * (255 - a) + 127) / 255) << sh;
    }
    s.set(x, y, out);
}

// Draws glyphs with their origin at (x, baseline) in surface coordinates.
void draw_run(Dc& dc, RealFont& f, const std::vector<Rect>& clips, int x, int baseline,
              const char* s, int n, const int16_t* dx, uint32_t fg) {
    Surface& surf = *dc.surface;
    bool mono = surf.mono();
    int extra = lp_to_dp_w(dc.st, dc.st.char_extra);
    int pen = x;
    for (int i = 0; i < n; ++i) {
        uint8_t c = uint8_t(s[i]);
        const Glyph& g = f.glyph(c, mono);
        // top counts upwards from the baseline while surface rows count downwards, hence the
        // subtraction.
        int gx = pen + g.left, gy = baseline - g.top;
        Rect gr{gx, gy, gx + g.w, gy + g.h};
        for (const Rect& cl : clips) {
            // Cutting the glyph box to each clip rectangle first keeps the loops inside both the
            // coverage array and the surface.
            Rect q = intersect(gr, cl);
            for (int yy = q.t; yy < q.b; ++yy) {
                const uint8_t* cov = g.cov.data() + size_t((yy - gy) * g.w);
                if (mono) {
                    for (int xx = q.l; xx < q.r; ++xx)
                        if (cov[xx - gx]) surf.set(xx, yy, fg);
                    continue;
                }
                uint32_t* row = surf.row32(yy);
                for (int xx = q.l; xx < q.r; ++xx) {
                    int a = cov[xx - gx];
                    if (a == 0) continue;
                    // Full coverage stores the colour directly; only the edge pixels of a glyph
                    // need blending.
                    row[xx] = a == 255 ? fg : blend_px(row[xx], fg, a);
                }
            }
        }
        // Distances given by the caller are logical and replace both the font's advance and the
        // extra spacing.
        pen += dx ? lp_to_dp_w(dc.st, dx[i]) : f.adv[c] + extra;
    }
    int width = pen - x;
    // When a page is being recorded, the text is also kept as glyph numbers with their positions.
    // The loop below has to advance exactly like the pen above, or the recorded text would be
    // spaced differently from the pixels.
    if (PageRecord* rec = page_record(dc); rec && n > 0) {
        PageOp op;
        op.kind = PageOp::Kind::Text;
        op.clips = record_clips(dc, clips);
        op.colour = fg;
        op.font_file = f.file;
        op.font_index = f.file_index;
        op.em_x = f.em_x;
        op.em_y = f.em_y;
        op.text.assign(s, size_t(n));
        int p = x;
        for (int i = 0; i < n; ++i) {
            uint8_t c = uint8_t(s[i]);
            op.glyphs.push_back(f.index_of(c));
            op.positions.push_back({p, baseline});
            p += dx ? lp_to_dp_w(dc.st, dx[i]) : f.adv[c] + extra;
        }
        rec->ops.push_back(std::move(op));
    }
    // Draws a horizontal bar over the whole run, clipped on the surface, and records it as a plain
    // filled rectangle.
    auto hline = [&](int y, int thick) {
        for (int t = 0; t < thick; ++t)
            for (const Rect& cl : clips) {
                Rect q = intersect({x, y + t, x + width, y + t + 1}, cl);
                for (int xx = q.l; xx < q.r; ++xx)
                    if (!q.empty()) surf.set(xx, y + t, fg);
            }
        record_fill(dc, clips, {x, y, x + width, y + thick}, fg);
    };
    // The bar is centred on ul_pos: at position 4 with thickness 3 it covers rows 3 to 5 below the
    // baseline.
    if (f.underline) hline(baseline + f.ul_pos - f.ul_thick / 2, f.ul_thick);
    if (f.strike) hline(baseline - f.strike_pos, f.ul_thick);
}

void fill_rect_dev(Dc& dc, const std::vector<Rect>& clips, const Rect& r, uint32_t color) {
    Pattern p;
    p.none = false;
    p.solid = true;
    p.px.fill(color);
    p.opaque.fill(true);
    for (const Rect& cl : clips)
        if (Rect q = intersect(r, cl); !q.empty()) pat_fill(*dc.surface, q, p, 0xF0);
    // The record gets the uncut rectangle together with the clips, while the surface was filled
    // piece by piece.
    record_fill(dc, clips, r, color);
}

// The text output shared by TextOut and ExtTextOut; returns the device width drawn.
bool text_out(HDC hdc, int x, int y, UINT options, const RECT* rc, const char* s, int n,
              const int16_t* dx) {
    Dc* dc = get_dc(hdc);
    // A null string is accepted when n is 0, so that ExtTextOut() can be used just to fill its
    // rectangle.
    if (!dc || n < 0 || (n > 0 && !s)) return false;
    RealFont* f = dc_font(*dc);
    if (!f) return false;
    int width = 0;
    if (dx) {
        for (int i = 0; i < n; ++i)
            width += lp_to_dp_w(dc->st, dx[i]);
    } else {
        width = extent_dev(*dc, *f, s, n);
    }
    UINT align = dc->st.align;
    int rx, ry;
    // In this mode the current position replaces x and y. The DC origin is added in both cases,
    // which turns device coordinates into surface coordinates.
    if (align & TA_UPDATECP) {
        rx = lp_to_dp_x(dc->st, dc->st.curx) + dc->orgx;
        ry = lp_to_dp_y(dc->st, dc->st.cury) + dc->orgy;
    } else {
        rx = lp_to_dp_x(dc->st, x) + dc->orgx;
        ry = lp_to_dp_y(dc->st, y) + dc->orgy;
    }
    int left = rx;
    // The alignment values share bits, so the masked field is compared as a whole.
    switch (align & TA_CENTER) {
    case TA_RIGHT:
        left = rx - width;
        break;
    case TA_CENTER:
        left = rx - width / 2;
        break;
    default:
        break;
    }
    int top = ry;
    switch (align & TA_BASELINE) {
    case TA_BASELINE:
        top = ry - f->ascent;
        break;
    case TA_BOTTOM:
        top = ry - f->height();
        break;
    default:
        break;
    }
    if (align & TA_UPDATECP) {
        // Right aligned text moves the position to its left edge, centred text leaves it in place,
        // and left aligned text moves it to the right edge, where the next piece can follow.
        int nx = (align & TA_CENTER) == TA_RIGHT    ? left
                 : (align & TA_CENTER) == TA_CENTER ? rx
                                                    : left + width;
        dc->st.curx = dp_to_lp_x(dc->st, nx - dc->orgx);
    }
    // A DC without a surface has nothing to draw on, but its current position has already been
    // updated above.
    if (!dc->surface) return true;
    std::vector<Rect> clips = clip_rects(*dc);
    Rect box;
    if (rc) {
        int x0 = lp_to_dp_x(dc->st, rc->left) + dc->orgx,
            x1 = lp_to_dp_x(dc->st, rc->right) + dc->orgx;
        int y0 = lp_to_dp_y(dc->st, rc->top) + dc->orgy,
            y1 = lp_to_dp_y(dc->st, rc->bottom) + dc->orgy;
        // The mapping may flip an axis, so the corners are put in order before they form a
        // rectangle.
        box = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    }
    uint32_t bk = to_device(*dc, dc->st.bk), fg = to_device(*dc, dc->st.text);
    // The order matters: the opaque rectangle first, then the narrower clip, then the text
    // background and last the glyphs, as each fill covers what lies under it.
    if (rc && (options & ETO_OPAQUE)) fill_rect_dev(*dc, clips, box, bk);
    if (rc && (options & ETO_CLIPPED)) {
        std::vector<Rect> c2;
        for (const Rect& c : clips)
            if (Rect q = intersect(c, box); !q.empty()) c2.push_back(q);
        clips = std::move(c2);
    }
    if (dc->st.bk_mode == OPAQUE)
        fill_rect_dev(*dc, clips, {left, top, left + width, top + f->height()}, bk);
    draw_run(*dc, *f, clips, left, top + f->ascent, s, n, dx, fg);
    return true;
}

// Next tab stop after pos (device pixels from origin); stops are logical.
int next_tab(Dc& dc, RealFont& f, int pos, int origin, int ntabs, const int16_t* tabs) {
    if (ntabs <= 0 || !tabs) {
        int step = 8 * f.avg;
        // A pen that is already on a stop moves to the next one: with a step of 72, position 20
        // goes to 72 and position 72 to 144.
        return origin + ((pos - origin) / step + 1) * step;
    }
    if (ntabs == 1) {
        // The step is kept at 1 or more because the next line divides by it.
        int step = std::max(1, lp_to_dp_w(dc.st, tabs[0]));
        return origin + ((pos - origin) / step + 1) * step;
    }
    for (int i = 0; i < ntabs; ++i) {
        int t = origin + lp_to_dp_w(dc.st, tabs[i]);
        if (t > pos) return t;
    }
    // Behind the last stop a tab is as wide as a space.
    return pos + f.adv[' '];
}

// Width in device pixels of tabbed text, optionally drawing it.
int tabbed(HDC hdc, int x, int y, const char* s, int n, int ntabs, const int16_t* tabs,
           int tab_origin, bool draw) {
    Dc* dc = get_dc(hdc);
    RealFont* f = dc ? dc_font(*dc) : nullptr;
    if (!f) return 0;
    int origin = lp_to_dp_x(dc->st, tab_origin);
    int start = lp_to_dp_x(dc->st, x);
    int pos = start;
    int i = 0;
    UINT saved_align = dc->st.align;
    // Each piece is placed by its left edge at a computed x. Updating the current position would
    // make text_out() ignore that x, and centring would shift the piece, so both are switched off
    // until the end.
    dc->st.align &= ~TA_UPDATECP & ~UINT(TA_CENTER);
    // Each pass takes the piece up to the next tab and then the gap that the tab makes; the last
    // piece has no gap.
    while (i <= n) {
        int j = i;
        while (j < n && s[j] != '\t')
            ++j;
        int w = extent_dev(*dc, *f, s + i, j - i);
        if (draw && j > i)
            text_out(hdc, dp_to_lp_x(dc->st, pos), y, 0, nullptr, s + i, j - i, nullptr);
        pos += w;
        if (j >= n) break;
        int np = next_tab(*dc, *f, pos, origin, ntabs, tabs);
        // text_out() fills the background behind the pieces only, so the gap in between is filled
        // here.
        if (draw && dc->st.bk_mode == OPAQUE && dc->surface) {
            std::vector<Rect> clips = clip_rects(*dc);
            int top = lp_to_dp_y(dc->st, y) + dc->orgy;
            fill_rect_dev(*dc, clips, {pos + dc->orgx, top, np + dc->orgx, top + f->height()},
                          to_device(*dc, dc->st.bk));
        }
        pos = np;
        i = j + 1;
    }
    dc->st.align = saved_align;
    return pos - start;
}

} // namespace

namespace kestro::gdi {
// Realized sizes are device pixels and are converted to logical units here, so the result depends
// on the mapping mode of the DC as well as on its font.
bool get_text_metrics(Dc& dc, TEXTMETRIC* tm) {
    RealFont* f = dc_font(dc);
    if (!f || !tm) return false;
    *tm = {};
    tm->tmHeight = int16_t(lh(dc, f->height()));
    tm->tmAscent = int16_t(lh(dc, f->ascent));
    tm->tmDescent = int16_t(lh(dc, f->descent));
    tm->tmInternalLeading = int16_t(lh(dc, f->internal));
    tm->tmExternalLeading = int16_t(lh(dc, f->external));
    tm->tmAveCharWidth = int16_t(lw(dc, f->avg));
    tm->tmMaxCharWidth = int16_t(lw(dc, f->maxw));
    tm->tmWeight = int16_t(f->weight);
    tm->tmItalic = f->italic;
    tm->tmUnderlined = f->underline;
    tm->tmStruckOut = f->strike;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmPitchAndFamily = f->pitch_family;
    tm->tmCharSet = ANSI_CHARSET;
    tm->tmOverhang = 0;
    tm->tmDigitizedAspectX = int16_t(dc.dev.logpixelsx);
    tm->tmDigitizedAspectY = int16_t(dc.dev.logpixelsy);
    return true;
}
} // namespace kestro::gdi

EXPORT HFONT CreateFontIndirect(const LOGFONT* lf) {
    if (!lf) return 0;
    auto f = std::make_unique<FontObj>();
    f->lf = *lf;
    // The caller's name may fill the whole field, so the last byte is forced to 0.
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    HFONT h = kestro::handles::alloc(kestro::handles::Kind::Font, f.get());
    // Once there is a handle, the object belongs to the handle table. If none was given out, the
    // unique_ptr still owns the object and frees it.
    if (h) f.release();
    return h;
}

EXPORT HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                        BYTE italic, BYTE underline, BYTE strikeout, BYTE charset,
                        BYTE out_precision, BYTE clip_precision, BYTE quality,
                        BYTE pitch_and_family, LPCSTR face) {
    LOGFONT lf{};
    lf.lfHeight = int16_t(height);
    lf.lfWidth = int16_t(width);
    lf.lfEscapement = int16_t(escapement);
    lf.lfOrientation = int16_t(orientation);
    lf.lfWeight = int16_t(weight);
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeout;
    lf.lfCharSet = charset;
    lf.lfOutPrecision = out_precision;
    lf.lfClipPrecision = clip_precision;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitch_and_family;
    // The structure is zeroed and the last byte is never written, so the name stays terminated. A
    // null face leaves it empty, and pitch and family then decide.
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

EXPORT BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* tm) {
    Dc* dc = get_dc(hdc);
    return dc && get_text_metrics(*dc, tm);
}

EXPORT int GetTextFace(HDC hdc, int count, LPSTR face) {
    Dc* dc = get_dc(hdc);
    RealFont* f = dc ? dc_font(*dc) : nullptr;
    if (!f) return 0;
    // Without a buffer the result is the size needed, including the terminating zero.
    if (!face || count <= 0) return int(f->reported.size()) + 1;
    // A short buffer gets a shortened name: with room for 4 bytes, "Arial" becomes "Ari" and the
    // result is 3.
    size_t n = std::min(size_t(count - 1), f->reported.size());
    std::memcpy(face, f->reported.data(), n);
    face[n] = 0;
    return int(n);
}

EXPORT BOOL GetTextExtentPoint(HDC hdc, LPCSTR str, int count, SIZE* size) {
    Dc* dc = get_dc(hdc);
    RealFont* f = dc ? dc_font(*dc) : nullptr;
    if (!f || !size || count < 0 || (count && !str)) return FALSE;
    size->cx = int16_t(lw(*dc, extent_dev(*dc, *f, str, count)));
    size->cy = int16_t(lh(*dc, f->height()));
    return TRUE;
}

EXPORT DWORD GetTextExtent(HDC hdc, LPCSTR str, int count) {
    SIZE s{};
    if (!GetTextExtentPoint(hdc, str, count, &s)) return 0;
    // The width goes into the low word and the height into the high word; a failure gives 0 for
    // both.
    return DWORD(MAKELONG(WORD(s.cx), WORD(s.cy)));
}

EXPORT DWORD GetTabbedTextExtent(HDC hdc, LPCSTR str, int count, int ntabs, const int16_t* tabs) {
    Dc* dc = get_dc(hdc);
    RealFont* f = dc ? dc_font(*dc) : nullptr;
    if (!f || count < 0 || (count && !str)) return 0;
    // Measuring starts at x 0 with the tab origin also at 0, so the stops count from the start of
    // the text.
    int w = tabbed(hdc, 0, 0, str, count, ntabs, tabs, 0, false);
    return DWORD(MAKELONG(WORD(lw(*dc, w)), WORD(lh(*dc, f->height()))));
}

EXPORT BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int16_t* widths) {
    Dc* dc = get_dc(hdc);
    RealFont* f = dc ? dc_font(*dc) : nullptr;
    // The advance table has 256 entries, so a higher last code is refused before anything is
    // written.
    if (!f || !widths || first > last || last > 255) return FALSE;
    for (UINT c = first; c <= last; ++c)
        widths[c - first] = int16_t(lw(*dc, f->adv[c]));
    return TRUE;
}

EXPORT BOOL TextOut(HDC hdc, int x, int y, LPCSTR str, int count) {
    return text_out(hdc, x, y, 0, nullptr, str, count, nullptr);
}

EXPORT BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCSTR str, UINT count,
                       const int16_t* dx) {
    // A null string counts as empty text, so the call can still fill the rectangle.
    return text_out(hdc, x, y, options, rc, str ? str : "", str ? int(count) : 0, dx);
}

EXPORT LONG TabbedTextOut(HDC hdc, int x, int y, LPCSTR str, int count, int ntabs,
                          const int16_t* tabs, int tab_origin) {
    Dc* dc = get_dc(hdc);
    RealFont* f = dc ? dc_font(*dc) : nullptr;
    if (!f || count < 0 || (count && !str)) return 0;
    // The tab origin is separate from x, so several pieces on one line can share the same columns.
    int w = tabbed(hdc, x, y, str, count, ntabs, tabs, tab_origin, true);
    return MAKELONG(WORD(lw(*dc, w)), WORD(lh(*dc, f->height())));
}

namespace {

struct Line {
    std::string text;
    int prefix = -1; // index of the underlined character
};

// Removes '&' prefixes: "&&" is one '&', "&x" underlines x.
Line strip_prefix(const std::string& s, bool noprefix) {
    Line l;
    if (noprefix) {
        l.text = s;
        return l;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
            // Only the first prefix is kept. "a&bc" becomes "abc" with index 1, the position in
            // the stripped text. A '&' at the very end is dropped.
            if (s[i] != '&' && l.prefix < 0) l.prefix = int(l.text.size());
        } else if (s[i] == '&') {
            continue;
        }
        l.text += s[i];
    }
    return l;
}

} // namespace

EXPORT int DrawText(HDC hdc, LPCSTR str, int count, RECT* rc, UINT format) {
    Dc* dc = get_dc(hdc);
    RealFont* f = dc ? dc_font(*dc) : nullptr;
    if (!f || !rc || !str) return 0;
    if (count < 0) count = int(std::strlen(str));
    std::string text(str, size_t(count));
    bool single = format & DT_SINGLELINE;
    // The tab size is read before the next line clears the high byte, whose bits would otherwise
    // be taken for format flags.
    int tab_chars = (format & DT_TABSTOP) ? ((format >> 8) & 0xFF) : 8;
    if (format & DT_TABSTOP) format &= 0x00FF; // the high byte is the tab size
    if (tab_chars == 0) tab_chars = 8;
    // The stop is converted to logical units because the tabbed calls expect it that way.
    int16_t tab_stop = int16_t(lw(*dc, tab_chars * f->avg));
    int ntabs = (format & DT_EXPANDTABS) ? 1 : 0;
    // Measures a line in the same way as it is drawn later, with tabs expanded only if that was
    // asked for.
    auto width_of = [&](const std::string& s) {
        if (ntabs)
            return int(LOWORD(GetTabbedTextExtent(hdc, s.data(), int(s.size()), 1, &tab_stop)));
        SIZE sz{};
        GetTextExtentPoint(hdc, s.data(), int(s.size()), &sz);
        return int(sz.cx);
    };
    int rect_w = rc->right - rc->left;
    std::vector<Line> lines;
    std::vector<std::string> paragraphs;
    if (single) {
        std::string t;
        for (char c : text)
            if (c != '\r' && c != '\n') t += c;
        paragraphs.push_back(t);
    } else {
        std::string cur;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                // "\r\n" is one line break, and so is either character alone.
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                paragraphs.push_back(cur);
                cur.clear();
            } else {
                cur += text[i];
            }
        }
        // The rest is added even when empty, so empty text still counts as one line and a final
        // line break adds an empty one.
        paragraphs.push_back(cur);
    }
    bool noprefix = format & DT_NOPREFIX;
    for (const std::string& p : paragraphs) {
        if (!(format & DT_WORDBREAK) || single) {
            lines.push_back(strip_prefix(p, noprefix));
            continue;
        }
        // Break at spaces; a word wider than the rectangle stays on a line of its own.
        std::string line;
        size_t i = 0;
        // Tells a line that has no word yet from one whose first word is empty. With a leading
        // space the first word is empty, and the flag makes the next one join with a space, which
        // keeps the indent.
        bool any = false;
        while (i <= p.size()) {
            size_t sp = p.find(' ', i);
            std::string word = p.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
            std::string cand = any ? line + " " + word : word;
            // The candidate is measured without its prefix marks, as those are not drawn. The
            // first word is taken at any width, or a word wider than the rectangle would never be
            // placed.
            if (!any || width_of(strip_prefix(cand, noprefix).text) <= rect_w) {
                line = cand;
            } else {
                lines.push_back(strip_prefix(line, noprefix));
                line = word;
            }
            any = true;
            if (sp == std::string::npos) break;
            i = sp + 1;
        }
        lines.push_back(strip_prefix(line, noprefix));
    }
    TEXTMETRIC tm;
    get_text_metrics(*dc, &tm);
    int line_h = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    int total_h = line_h * int(lines.size());
    int max_w = 0;
    for (const Line& l : lines)
        max_w = std::max(max_w, width_of(l.text));
    // Only the right and bottom edges change, and the function returns before it touches the DC.
    if (format & DT_CALCRECT) {
        rc->right = int16_t(rc->left + max_w);
        rc->bottom = int16_t(rc->top + total_h);
        return total_h;
    }
    int y = rc->top;
    int result = total_h;
    if (single && (format & DT_VCENTER)) {
        y = rc->top + (rc->bottom - rc->top - line_h) / 2;
        // The result is the distance from the top of the rectangle to the bottom of the text: in a
        // rectangle 60 high a line of 19 starts at 20, and the result is 39.
        result = y - rc->top + line_h;
    } else if (single && (format & DT_BOTTOM)) {
        y = rc->bottom - line_h;
        result = rc->bottom - rc->top;
    }
    UINT saved_align = dc->st.align;
    // The positions computed below are top left corners, so the alignment of the DC is replaced
    // while drawing and restored at the end.
    dc->st.align = TA_LEFT | TA_TOP;
    for (const Line& l : lines) {
        int w = width_of(l.text);
        int x = rc->left;
        if (format & DT_CENTER)
            x = rc->left + (rect_w - w) / 2;
        else if (format & DT_RIGHT)
            x = rc->right - w;
        UINT opts = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
        if (ntabs) {
            if (!(format & DT_NOCLIP)) {
                // TabbedTextOut() takes no clip rectangle, so the clip region of the DC is
                // narrowed for this call and then restored.
                SaveDC(hdc);
                IntersectClipRect(hdc, rc->left, rc->top, rc->right, rc->bottom);
                TabbedTextOut(hdc, x, y, l.text.data(), int(l.text.size()), 1, &tab_stop, x);
                RestoreDC(hdc, -1);
            } else {
                TabbedTextOut(hdc, x, y, l.text.data(), int(l.text.size()), 1, &tab_stop, x);
            }
        } else {
            ExtTextOut(hdc, x, y, opts, rc, l.text.data(), UINT(l.text.size()), nullptr);
        }
        if (l.prefix >= 0) {
            // The underline starts after the text in front of the prefixed character and is as
            // wide as that character.
            int px = x + width_of(l.text.substr(0, size_t(l.prefix)));
            int pw = width_of(l.text.substr(size_t(l.prefix), 1));
            int uy = y + tm.tmAscent + 1;
            HPEN pen = CreatePen(PS_SOLID, 1, dc->st.text);
            HGDIOBJ old = SelectObject(hdc, pen);
            // Copy mode makes the underline plain text colour even if the DC combines its lines
            // with the background.
            int old_rop = SetROP2(hdc, R2_COPYPEN);
            MoveTo(hdc, px, uy);
            // LineTo() leaves out its end point, so the line covers exactly pw pixels.
            LineTo(hdc, px + pw, uy);
            SetROP2(hdc, old_rop);
            // The pen has to be deselected before it can be deleted.
            SelectObject(hdc, old);
            DeleteObject(pen);
        }
        y += line_h;
    }
    dc->st.align = saved_align;
    return result;
}

namespace {

int enum_faces(HDC hdc, LPCSTR face, OLDFONTENUMPROC proc, LPARAM data, bool families) {
    if (!proc) return 0;
    static const char* faces[] = {"Arial", "Courier New", "Times New Roman", "System"};
    HDC dc = hdc ? hdc : CreateIC("DISPLAY", nullptr, nullptr, nullptr);
    // Starting at 1 means that a face name without a match returns 1 and does not look like a
    // callback that stopped.
    int last = 1;
    for (const char* name : faces) {
        // A null or empty name matches all faces.
        if (face && *face && strcasecmp(face, name) != 0) continue;
        // A family lists once; a named face lists its styles.
        int styles = (face && *face && !families) || (face && *face && families) ? 4 : 1;
        if (std::strcmp(name, "System") == 0) styles = 1;
        for (int st = 0; st < styles; ++st) {
            LOGFONT lf{};
            lf.lfHeight = 16;
            // Bit 0 of the style number is bold and bit 1 italic, so 0 to 3 run through regular,
            // bold, italic and bold italic.
            lf.lfWeight = int16_t((st & 1) ? FW_BOLD : FW_NORMAL);
            lf.lfItalic = BYTE((st & 2) ? 1 : 0);
            lf.lfCharSet = ANSI_CHARSET;
            std::strncpy(lf.lfFaceName, name, LF_FACESIZE - 1);
            if (std::strcmp(name, "System") == 0) lf.lfWeight = FW_BOLD;
            // The font is really created and selected so that the callback gets the metrics of
            // this very style.
            HFONT f = CreateFontIndirect(&lf);
            HGDIOBJ old = SelectObject(dc, f);
            TEXTMETRIC tm{};
            GetTextMetrics(dc, &tm);
            SelectObject(dc, old);
            DeleteObject(f);
            // Text metrics and logical fonts code the pitch differently, so the metrics bit is
            // translated while the family bits are copied as they are.
            lf.lfPitchAndFamily = BYTE(((tm.tmPitchAndFamily & 1) ? VARIABLE_PITCH : FIXED_PITCH) |
                                       (tm.tmPitchAndFamily & 0xF0));
            last = proc(&lf, &tm, TRUETYPE_FONTTYPE, data);
            // A callback result of 0 has to end both loops, and it is also the value returned.
            if (!last) break;
        }
        if (!last) break;
    }
    // Only a context created here is deleted; one passed in stays with the caller.
    if (!hdc) DeleteDC(dc);
    return last;
}

} // namespace

EXPORT int EnumFonts(HDC hdc, LPCSTR face, OLDFONTENUMPROC proc, LPARAM data) {
    return enum_faces(hdc, face, proc, data, false);
}

EXPORT int EnumFontFamilies(HDC hdc, LPCSTR family, FONTENUMPROC proc, LPARAM data) {
    return enum_faces(hdc, family, proc, data, true);
}
