// The decoder must take any bytes with any carry without reading or writing out of bounds.
#include "ksimgio.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const WORD flags = data[0] & 7;
    BYTE state = data[1], pending = data[2];
    const int width = 1728;
    std::vector<uint8_t> out(size_t(width / 8) * 40);
    const uint8_t* src = data + 3;
    size_t left = size - 3;
    WORD f = flags;
    while (left > 0) {
        const WORD n = WORD(left > 700 ? 700 : left);
        DWORD r = T4TOBITMAP(out.data(), src, width, 40, n, &state, &pending, f);
        f &= WORD(~T4_PAGEEDGE);
        const size_t used = n - LOWORD(r);
        if (LOWORD(r) > n || HIWORD(r) > 40) __builtin_trap();
        if (used == 0) break;
        src += used;
        left -= used;
    }
    return 0;
}
