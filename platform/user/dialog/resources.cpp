// Bitmaps from a module's resources.
#include "../controls/ctl.h"
#include "kestro/resources.h"

#include <cstdlib>
#include <cstring>

namespace kestro::dlg {

const resources::Resource* find_resource(HINSTANCE inst, uint16_t type, LPCSTR name) {
    std::string module = resources::module_of(inst);
    if (IS_INTRESOURCE(name)) return resources::find(module, type, WORD(uintptr_t(name)));
    if (!name) return nullptr;
    if (name[0] == '#') return resources::find(module, type, WORD(std::atoi(name + 1)));
    return resources::find(module, type, std::string_view(name));
}

} // namespace kestro::dlg

EXPORT HBITMAP LoadBitmap(HINSTANCE inst, LPCSTR name) {
    const auto* r = kestro::dlg::find_resource(inst, kestro::resources::kBitmap, name);
    if (!r || r->size < sizeof(BITMAPINFOHEADER)) return 0;
    // The header is copied out: resource data need not be aligned.
    std::vector<uint8_t> dib(r->data, r->data + r->size);
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    if (h.biSize < sizeof h || h.biSize > dib.size() || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biPlanes != 1 || h.biCompression != 0)
        return 0;
    size_t colours =
        h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? size_t(1) << h.biBitCount : 0);
    size_t stride = ((size_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    size_t rows = size_t(std::labs(long(h.biHeight)));
    size_t bits_at = h.biSize + colours * 4;
    if (colours > 256 || bits_at > dib.size() || stride * rows > dib.size() - bits_at) return 0;
    return CreateDIBitmap(0, &h, CBM_INIT, dib.data() + bits_at,
                          reinterpret_cast<const BITMAPINFO*>(dib.data()), DIB_RGB_COLORS);
}
