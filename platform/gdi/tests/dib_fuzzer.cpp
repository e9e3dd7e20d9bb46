// DIB headers and bits from outside (image files) through the DIB functions.
#include "gdi.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(BITMAPINFOHEADER) + 4) return 0;
    static HDC mono = [] {
        HDC dc = CreateCompatibleDC(0);
        SelectObject(dc, CreateBitmap(24, 16, 1, 1, nullptr));
        return dc;
    }();
    static HDC colour = [] {
        HDC dc = CreateCompatibleDC(0);
        SelectObject(dc, CreateBitmap(24, 16, 1, 24, nullptr));
        return dc;
    }();
    // The header and table come from the input; the call is made only when the input also
    // holds every byte the header says the bits take, as a caller with a real file would.
    std::vector<uint8_t> buf(data, data + size);
    BITMAPINFOHEADER h;
    std::memcpy(&h, buf.data(), sizeof h);
    long w = h.biWidth, ht = h.biHeight < 0 ? -long(h.biHeight) : long(h.biHeight);
    if (w <= 0 || w > 4096 || ht <= 0 || ht > 4096 || h.biSize < 40 || h.biSize > 124) return 0;
    long stride = ((w * h.biBitCount + 31) / 32) * 4;
    long table = h.biBitCount <= 8 ? 4L << h.biBitCount : 0;
    long need = long(h.biSize) + table + stride * ht;
    if (need > long(size) || need <= 0) return 0;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(buf.data());
    const uint8_t* bits = buf.data() + h.biSize + table;
    UINT usage = (data[size - 1] & 1) ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    int xs = data[size - 2] % 40 - 8, ys = data[size - 3] % 40 - 8;
    int ws = data[size - 4] % 64 - 16;
    for (HDC dc : {mono, colour}) {
        StretchDIBits(dc, 0, 0, 24, 16, xs, ys, ws ? ws : 1, int(ht), bits, info, usage, SRCCOPY);
        SetDIBitsToDevice(dc, xs, ys, 24, 16, 0, 0, 0, UINT(ht), bits, info, usage);
        HBITMAP bm = CreateDIBitmap(dc, &h, CBM_INIT, bits, info, usage);
        if (bm) {
            BITMAPINFO oi{};
            oi.bmiHeader = h;
            oi.bmiHeader.biBitCount = 24;
            oi.bmiHeader.biSize = 40;
            std::vector<uint8_t> big(sizeof(BITMAPINFOHEADER) + 1024);
            std::memcpy(big.data(), &oi, sizeof(BITMAPINFOHEADER));
            std::vector<uint8_t> out24(size_t(((w * 24 + 31) / 32) * 4 * ht));
            GetDIBits(dc, bm, 0, UINT(ht), out24.data(), reinterpret_cast<BITMAPINFO*>(big.data()),
                      DIB_RGB_COLORS);
            DeleteObject(bm);
        }
    }
    return 0;
}
