/*
 * Hands out host argument records one after another from a fixed array, without heap use. The
 * builders take a zeroed record and set its value and type; texts are pointed to, not copied, so
 * they must outlive the call. Release only resets the offset, so later records overwrite earlier
 * ones.
 */
#include "pool.h"

#include <cstring>

namespace ksexcel {

namespace {
alignas(8) unsigned char g_pool[kPoolSize];
size_t g_used = 0;
XLOPER g_missing{};
} // namespace

XLOPER* record() {
    size_t size = sizeof(XLOPER);
    size += size & 1; // whole words
    // One shared record answers requests that no longer fit, so it is reset each time.
    if (g_used + size > kPoolSize) {
        g_missing = XLOPER{};
        g_missing.xltype = xltypeMissing;
        return &g_missing;
    }
    auto* x = reinterpret_cast<XLOPER*>(g_pool + g_used);
    g_used += size;
    std::memset(x, 0, sizeof *x);
    return x;
}

void release() {
    g_used = 0;
}

size_t used() {
    return g_used;
}

XLOPER* str(std::string_view counted) {
    XLOPER* x = record();
    // The record of a full pool is passed on unchanged, keeping its missing type.
    if (x->xltype == xltypeMissing) return x;
    x->val.str = reinterpret_cast<unsigned char*>(const_cast<char*>(counted.data()));
    x->xltype = xltypeStr;
    return x;
}

XLOPER* integer(int16_t v) {
    XLOPER* x = record();
    if (x->xltype == xltypeMissing) return x;
    x->val.w = v;
    x->xltype = xltypeInt;
    return x;
}

XLOPER* number(double v) {
    XLOPER* x = record();
    if (x->xltype == xltypeMissing) return x;
    x->val.num = v;
    x->xltype = xltypeNum;
    return x;
}

XLOPER* boolean(bool v) {
    XLOPER* x = record();
    if (x->xltype == xltypeMissing) return x;
    x->val.xbool = v;
    x->xltype = xltypeBool;
    return x;
}

XLOPER* missing() {
    XLOPER* x = record();
    x->xltype = xltypeMissing;
    return x;
}

} // namespace ksexcel
