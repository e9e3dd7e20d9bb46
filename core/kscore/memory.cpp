// Memory helpers the other libraries call instead of the run-time library.
#include <kscore.h>

#include <cstring>

EXPORT void COPYBYTES(LPVOID dest, LPCVOID src, WORD count) {
    if (!count || !dest || !src) return;
    auto* d = static_cast<uint8_t*>(dest);
    const auto* s = static_cast<const uint8_t*>(src);
    for (WORD i = 0; i < count; ++i)
        d[i] = s[i]; // first byte first, as callers rely on
}

EXPORT void SETBYTES(LPVOID dest, WORD count, int16_t value) {
    if (count && dest) std::memset(dest, uint8_t(value), count);
}

EXPORT WORD SETWORDS(LPVOID dest, WORD count, WORD value) {
    auto* d = static_cast<uint8_t*>(dest);
    for (WORD i = 0; d && i < count; ++i) {
        d[2 * i] = uint8_t(value);
        d[2 * i + 1] = uint8_t(value >> 8);
    }
    return value;
}
