// Bitmaps from a module's resources.
#include "../controls/ctl.h"
#include "kestro/gdisurface.h"
#include "kestro/handles.h"
#include "kestro/resources.h"

#include <map>

#include <cstdlib>
#include <cstring>

namespace kestro::dlg {

// The test for a number packed into the pointer comes first, because such a value is no address
// and name[0] could not be read. A text such as "#32" is looked up as number 32, other text by
// name.
const resources::Resource* find_resource(HINSTANCE inst, uint16_t type, LPCSTR name) {
    std::string module = resources::module_of(inst);
    if (IS_INTRESOURCE(name)) return resources::find(module, type, WORD(uintptr_t(name)));
    if (!name) return nullptr;
    if (name[0] == '#') return resources::find(module, type, WORD(std::atoi(name + 1)));
    return resources::find(module, type, std::string_view(name));
}

} // namespace kestro::dlg

// All sizes are checked against the resource before CreateDIBitmap reads the palette and bits. A
// resource that fails a check gives 0.
EXPORT HBITMAP LoadBitmap(HINSTANCE inst, LPCSTR name) {
    const auto* r = kestro::dlg::find_resource(inst, kestro::resources::kBitmap, name);
    if (!r || r->size < sizeof(BITMAPINFOHEADER)) return 0;
    // The header is copied out: resource data need not be aligned.
    std::vector<uint8_t> dib(r->data, r->data + r->size);
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    // A negative height is let through, since it marks rows stored from the top down. biSize may
    // exceed the structure, because longer headers begin with the same fields.
    if (h.biSize < sizeof h || h.biSize > dib.size() || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biPlanes != 1 || h.biCompression != 0)
        return 0;
    // Zero biClrUsed means a full palette, so 4 bits per pixel give 16 colours. Above 8 bits there
    // is no palette unless the header counts one.
    size_t colours =
        h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? size_t(1) << h.biBitCount : 0);
    // Rows are padded to 4 bytes: 10 pixels of 4 bits are 40 bits, which round up to 8 bytes.
    size_t stride = ((size_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    size_t rows = size_t(std::labs(long(h.biHeight)));
    size_t bits_at = h.biSize + colours * 4;
    // bits_at is compared with the size first, as the unsigned subtraction after it would
    // otherwise wrap.
    if (colours > 256 || bits_at > dib.size() || stride * rows > dib.size() - bits_at) return 0;
    return CreateDIBitmap(0, &h, CBM_INIT, dib.data() + bits_at,
                          reinterpret_cast<const BITMAPINFO*>(dib.data()), DIB_RGB_COLORS);
}

// ---- icons and cursors ----

namespace kestro::dlg {
namespace {

// Reading byte by byte works at any alignment and on any host byte order.
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    return le16(p) | (uint32_t(le16(p + 2)) << 16);
}

struct LoadedIcon {
    gdi::IconImage image;
    POINT hotspot{0, 0};
};

// One map is shared by loading, drawing and destroying. It is built on first use and keyed by the
// handle given out.
std::map<HANDLE, LoadedIcon>& loaded() {
    static std::map<HANDLE, LoadedIcon> m;
    return m;
}

// Decodes an .ico or .cur file: the entry nearest 32x32, an uncompressed DIB of 1 to 32 bits
// with its AND mask below it. False for anything else or any size that does not add up.
bool decode_icon_file(const uint8_t* d, size_t n, LoadedIcon& out) {
    if (n < 6 || le16(d) != 0 || (le16(d + 2) != 1 && le16(d + 2) != 2)) return false;
    const size_t count = le16(d + 4);
    // The directory is a 6-byte header followed by 16 bytes for each entry.
    if (count == 0 || 6 + count * 16 > n) return false;
    size_t best = 0;
    int best_score = 1 << 30;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = d + 6 + i * 16;
        // A width byte of 0 stands for 256. Only the width is scored, and the earlier entry wins a
        // tie: 16 and 48 both score 16.
        int w = e[0] ? e[0] : 256, score = std::abs(w - 32);
        if (score < best_score) best = i, best_score = score;
    }
    const uint8_t* e = d + 6 + best * 16;
    const bool cursor = le16(d + 2) == 2;
    const uint32_t size = le32(e + 8), offset = le32(e + 12);
    // The offset is checked first so that n - offset cannot wrap.
    if (offset > n || size > n - offset || size < 40) return false;
    const uint8_t* b = d + offset;
    const uint32_t hsize = le32(b);
    const int32_t w = int32_t(le32(b + 4)), h2 = int32_t(le32(b + 8));
    const uint16_t bpp = le16(b + 14);
    // The stored height counts the colour rows and the mask rows together, so a 32x32 image says
    // 64 and an odd value is refused.
    if (hsize < 40 || hsize > size || w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || h2 % 2 ||
        le32(b + 16) != 0 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
        return false;
    const int h = h2 / 2;
    size_t colours = bpp <= 8 ? (le32(b + 32) ? le32(b + 32) : size_t(1) << bpp) : 0;
    if (colours > 256) return false;
    const size_t xor_stride = ((size_t(w) * bpp + 31) / 32) * 4;
    const size_t and_stride = ((size_t(w) + 31) / 32) * 4;
    const size_t pal_at = hsize, xor_at = pal_at + colours * 4, and_at = xor_at + xor_stride * h;
    // This check covers every row read below. A 32x32 image of 4 bits needs 40 + 64 + 512 + 128 =
    // 744 bytes.
    if (and_at + and_stride * h > size) return false;

    out.image.image = gdi::Surface(w, h, 24);
    out.image.mask = gdi::Surface(w, h, 1);
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom up, so y = 0 reads the last one.
        const uint8_t* xr = b + xor_at + xor_stride * size_t(h - 1 - y);
        const uint8_t* ar = b + and_at + and_stride * size_t(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            uint32_t c;
            if (bpp <= 8) {
                // Pixels are packed from the high bits down: at 4 bits, x = 3 is byte 1 with shift
                // 0, its low half. An index past a short palette falls back to entry 0.
                unsigned idx = (xr[x * bpp / 8] >> (8 - bpp - (x * bpp) % 8)) & ((1u << bpp) - 1);
                if (idx >= colours) idx = 0;
                const uint8_t* q = b + pal_at + idx * 4;
                c = RGB(q[2], q[1], q[0]);
            } else {
                const uint8_t* q = xr + size_t(x) * (bpp / 8);
                c = RGB(q[2], q[1], q[0]);
            }
            const bool keep = (ar[x / 8] >> (7 - x % 8)) & 1;
            out.image.image.set(x, y, c);
            out.image.mask.set(x, y, keep ? 0xFFFFFF : 0);
        }
    }
    // In a cursor's directory entry these two words are the hotspot.
    if (cursor) out.hotspot = {int16_t(le16(e + 4)), int16_t(le16(e + 6))};
    return true;
}

// The resource is decoded before an existing handle is sought, so a damaged one gives 0. Loading
// the same resource again as the same kind returns the handle already made.
HANDLE load_image(HINSTANCE inst, LPCSTR name, uint16_t type, handles::Kind kind) {
    const resources::Resource* r = find_resource(inst, type, name);
    LoadedIcon icon;
    if (!r || !decode_icon_file(r->data, r->size, icon)) return 0;
    for (auto& [h, l] : loaded())
        if (handles::kind_of(h) == kind && handles::get(kind, h) == r) return h;
    HANDLE h = handles::alloc(kind, const_cast<resources::Resource*>(r));
    if (!h) return 0;
    loaded()[h] = std::move(icon);
    // The initialiser of a local static runs once, so the first successful load installs the
    // lookup that hands out the image for a handle.
    static const bool source = [] {
        gdi::set_icon_source([](HICON icon, gdi::IconImage& img) {
            auto it = loaded().find(icon);
            if (it == loaded().end()) return false;
            img = it->second.image;
            return true;
        });
        return true;
    }();
    (void)source;
    return h;
}

} // namespace

HICON load_icon_resource(HINSTANCE inst, LPCSTR name) {
    return load_image(inst, name, resources::kIcon, handles::Kind::Icon);
}

HCURSOR load_cursor_resource(HINSTANCE inst, LPCSTR name) {
    return load_image(inst, name, resources::kCursor, handles::Kind::Cursor);
}

// No use count is kept: repeated loads share a handle, and one call ends it for all. An icon or an
// unknown handle gives false and is left alone.
bool destroy_cursor_resource(HCURSOR h) {
    auto it = loaded().find(h);
    if (it == loaded().end() || handles::kind_of(h) != handles::Kind::Cursor) return false;
    loaded().erase(it);
    handles::free(handles::Kind::Cursor, h);
    return true;
}

} // namespace kestro::dlg
