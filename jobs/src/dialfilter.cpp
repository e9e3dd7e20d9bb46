// The characters that may reach a modem's dial command.
#include <cstring>

#include "internal.h"

namespace {

// Both entry points walk a number character by character, drop the layout characters and refuse
// the whole input at the first one outside the dial set. filter_dial_part accepts an empty result,
// since it handles a part. FILTERDIALSTRING needs at least one digit and a result that fits its
// buffer.
bool dial_character(char c) {
    if (c >= '0' && c <= '9') return true;
    switch (c) {
    case '*':
    case '#':
    case ',':
    case 'T':
    case 't':
    case 'P':
    case 'p':
    case 'W':
    case 'w':
    case '@':
    case '!':
        return true;
    default:
        return false;
    }
}

// Written between digits for reading only; never sent.
bool layout_character(char c) {
    return c == ' ' || c == '-' || c == '(' || c == ')' || c == '.' || c == '/';
}

} // namespace

bool kestro::jobs::filter_dial_part(const char* part, std::string& out) {
    out.clear();
    if (!part) return false;
    for (const char* p = part; *p; ++p) {
        if (layout_character(*p)) continue;
        if (!dial_character(*p)) {
            out.clear();
            return false;
        }
        out += *p;
    }
    return true;
}

EXPORT WORD FILTERDIALSTRING(LPCSTR number, LPSTR out, int16_t size) {
    if (out && size > 0) out[0] = 0;
    if (!number || !out || size <= 0) return MODEM_INVALID_PHONE;
    int16_t n = 0;
    bool digit = false;
    for (const char* p = number; *p; ++p) {
        if (layout_character(*p)) continue;
        // n + 1 keeps room for the terminator: a size of 4 holds three characters, and a fourth is
        // refused rather than cut.
        if (!dial_character(*p) || n + 1 >= size) {
            out[0] = 0;
            return MODEM_INVALID_PHONE;
        }
        digit = digit || (*p >= '0' && *p <= '9');
        out[n++] = *p;
    }
    out[n] = 0;
    if (!digit) {
        out[0] = 0;
        return MODEM_INVALID_PHONE;
    }
    return 0;
}
