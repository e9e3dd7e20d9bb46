// Strings on the Windows ANSI character set (code page 1252): case, classes, order, wsprintf.
#include "kernel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kestro::ansi {
namespace {

enum Class : uint8_t { kOther = 0, kDigit = 1, kUpper = 2, kLower = 3 };

struct Tables {
    std::array<uint8_t, 256> upper{}, lower{}, cls{};
    // Collation: the letters (1 = A ... 26 = Z, 27 = thorn) a character sorts as, up to two
    // for the ligatures, and its accent rank among the characters sharing that base.
    std::array<std::array<uint8_t, 2>, 256> base{};
    std::array<uint8_t, 256> digit{}; // 1 + value for the digits and superscripts
};

constexpr uint8_t L(char c) {
    return uint8_t(c - 'A' + 1);
}

Tables build() {
    Tables t;
    for (int c = 0; c < 256; ++c)
        t.upper[c] = t.lower[c] = uint8_t(c);
    auto pair = [&](int up, int lo) {
        t.upper[lo] = uint8_t(up);
        t.lower[up] = uint8_t(lo);
        t.cls[up] = kUpper;
        t.cls[lo] = kLower;
    };
    for (int c = 'A'; c <= 'Z'; ++c)
        pair(c, c + 32);
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) pair(c, c + 32);
    pair(0x8A, 0x9A); // S caron
    pair(0x8C, 0x9C); // OE
    pair(0x8E, 0x9E); // Z caron
    pair(0x9F, 0xFF); // Y diaeresis
    for (int c : {0x83, 0xAA, 0xBA, 0xDF})
        t.cls[c] = kLower; // f hook, ordinals, sharp s
    for (int c = '0'; c <= '9'; ++c) {
        t.cls[c] = kDigit;
        t.digit[c] = uint8_t(1 + c - '0');
    }
    t.digit[0xB9] = 2;
    t.digit[0xB2] = 3;
    t.digit[0xB3] = 4;

    for (int c = 'A'; c <= 'Z'; ++c)
        t.base[c] = t.base[c + 32] = {L(char(c)), 0};
    auto base = [&](int up, std::array<uint8_t, 2> b) {
        t.base[up] = b;
        if (t.lower[up] != up) t.base[t.lower[up]] = b;
    };
    for (int c = 0xC0; c <= 0xC5; ++c)
        base(c, {L('A'), 0});
    base(0xC6, {L('A'), L('E')});
    base(0xC7, {L('C'), 0});
    for (int c = 0xC8; c <= 0xCB; ++c)
        base(c, {L('E'), 0});
    for (int c = 0xCC; c <= 0xCF; ++c)
        base(c, {L('I'), 0});
    base(0xD0, {L('D'), 0});
    base(0xD1, {L('N'), 0});
    for (int c = 0xD2; c <= 0xD6; ++c)
        base(c, {L('O'), 0});
    base(0xD8, {L('O'), 0});
    for (int c = 0xD9; c <= 0xDC; ++c)
        base(c, {L('U'), 0});
    base(0xDD, {L('Y'), 0});
    base(0xDE, {27, 0});
    base(0x8A, {L('S'), 0});
    base(0x8C, {L('O'), L('E')});
    base(0x8E, {L('Z'), 0});
    base(0x9F, {L('Y'), 0});
    base(0xDF, {L('S'), L('S')});
    base(0x83, {L('F'), 0});
    base(0xAA, {L('A'), 0});
    base(0xBA, {L('O'), 0});
    return t;
}

const Tables& tables() {
    static const Tables t = build();
    return t;
}

struct Weight {
    uint16_t primary;
    uint8_t accent;
    uint8_t upper;
};

// Sort weights of a string, level by level:
//  1. primary: control characters < punctuation and symbols (in code order) < digits <
//     letters; accented letters weigh as their base letter, the ligatures and sharp s as two
//     letters (AE, OE, SS), superscript digits as digits;
//  2. accent: a plain letter or digit before its accented or superscript forms (code order);
//  3. case (lstrcmp only): lower case before upper case.
// Each level compares the whole string before the next one is looked at, so "ab" < "Ac" in
// either function and "ab" < "Ab" for lstrcmp. lstrcmpi therefore orders like the AnsiUpper
// forms with accents folded, which keeps list order and upper-cased key order together.
// The one or two weights of a character; their count.
int char_weights(const Tables& t, unsigned char c, Weight* w) {
    const uint8_t up = t.cls[c] == kUpper ? 1 : 0;
    const uint8_t plain = (c < 0x80) ? 0 : t.lower[c]; // case variants share an accent
    if (t.base[c][0]) {
        w[0] = {uint16_t(0x2000 + t.base[c][0]), plain, up};
        if (!t.base[c][1]) return 1;
        w[1] = {uint16_t(0x2000 + t.base[c][1]), plain, up};
        return 2;
    }
    if (t.digit[c])
        w[0] = {uint16_t(0x1000 + t.digit[c]), plain, 0};
    else
        w[0] = {uint16_t(c < 0x20 ? c : 0x100 + c), 0, 0};
    return 1;
}

void weights(std::string_view s, std::vector<Weight>& out) {
    const Tables& t = tables();
    out.clear();
    Weight w[2];
    for (unsigned char c : s)
        out.insert(out.end(), w, w + char_weights(t, c, w));
}

// The first level of two strings, weight by weight, without building their weight lists.
int primary_level(std::string_view a, std::string_view b) {
    const Tables& t = tables();
    Weight wa[2], wb[2];
    size_t i = 0, j = 0;
    int na = 0, nb = 0, ka = 0, kb = 0; // weights of the current characters, and the next one
    for (;;) {
        if (ka == na && i < a.size()) {
            na = char_weights(t, uint8_t(a[i++]), wa);
            ka = 0;
        }
        if (kb == nb && j < b.size()) {
            nb = char_weights(t, uint8_t(b[j++]), wb);
            kb = 0;
        }
        const bool more_a = ka < na, more_b = kb < nb;
        if (!more_a || !more_b) return more_a == more_b ? 0 : more_a ? 1 : -1;
        const uint16_t x = wa[ka++].primary, y = wb[kb++].primary;
        if (x != y) return x < y ? -1 : 1;
    }
}

template <class F> int level(const std::vector<Weight>& a, const std::vector<Weight>& b, F key) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int d = int(key(a[i])) - int(key(b[i]));
        if (d) return d < 0 ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

} // namespace

char upper(char c) {
    return char(tables().upper[uint8_t(c)]);
}
char lower(char c) {
    return char(tables().lower[uint8_t(c)]);
}
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        c = upper(c);
    return r;
}
bool is_upper(char c) {
    return tables().cls[uint8_t(c)] == kUpper;
}
bool is_lower(char c) {
    return tables().cls[uint8_t(c)] == kLower;
}
bool is_alpha(char c) {
    return is_upper(c) || is_lower(c);
}

int compare(std::string_view a, std::string_view b, bool ignore_case) {
    if (int d = primary_level(a, b)) return d; // where most strings differ
    thread_local std::vector<Weight> wa, wb;
    weights(a, wa);
    weights(b, wb);
    if (int d = level(wa, wb, [](const Weight& w) { return w.accent; })) return d;
    if (ignore_case) return 0;
    if (int d = level(wa, wb, [](const Weight& w) { return w.upper; })) return d;
    return 0;
}

} // namespace kestro::ansi

using namespace kestro;

LPSTR lstrcpy(LPSTR dest, LPCSTR src) {
    if (!dest) return nullptr;
    if (!src) src = "";
    std::memmove(dest, src, std::strlen(src) + 1);
    return dest;
}

LPSTR lstrcpyn(LPSTR dest, LPCSTR src, int max) {
    if (!dest || max <= 0) return dest;
    if (!src) src = "";
    const size_t n = strnlen(src, size_t(max - 1));
    std::memmove(dest, src, n);
    dest[n] = 0;
    return dest;
}

LPSTR lstrcat(LPSTR dest, LPCSTR src) {
    if (!dest) return nullptr;
    if (src) std::memmove(dest + std::strlen(dest), src, std::strlen(src) + 1);
    return dest;
}

int lstrlen(LPCSTR s) {
    return s ? int(std::strlen(s)) : 0;
}

int lstrcmp(LPCSTR a, LPCSTR b) {
    return ansi::compare(a ? a : "", b ? b : "", false);
}
int lstrcmpi(LPCSTR a, LPCSTR b) {
    return ansi::compare(a ? a : "", b ? b : "", true);
}

namespace {
bool is_char_form(LPCSTR s) {
    return (uintptr_t(s) >> 16) == 0;
}

template <char (*Conv)(char)> LPSTR convert(LPSTR s) {
    if (is_char_form(s))
        return reinterpret_cast<LPSTR>(uintptr_t(uint8_t(Conv(char(uintptr_t(s))))));
    for (char* p = s; *p; ++p)
        *p = Conv(*p);
    return s;
}

// Length 0 converts nothing: read as 64 KB, as it once was, it would run past the end of
// every buffer whose text happens to be empty.
template <char (*Conv)(char)> UINT convert_buff(LPSTR s, UINT length) {
    if (!s) return 0;
    for (uint32_t i = 0; i < length; ++i)
        s[i] = Conv(s[i]);
    return length;
}
} // namespace

LPSTR AnsiUpper(LPSTR s) {
    return convert<ansi::upper>(s);
}
LPSTR AnsiLower(LPSTR s) {
    return convert<ansi::lower>(s);
}
UINT AnsiUpperBuff(LPSTR s, UINT length) {
    return convert_buff<ansi::upper>(s, length);
}
UINT AnsiLowerBuff(LPSTR s, UINT length) {
    return convert_buff<ansi::lower>(s, length);
}

LPSTR AnsiNext(LPCSTR s) {
    if (!s) return nullptr;
    return const_cast<LPSTR>(*s ? s + 1 : s);
}

LPSTR AnsiPrev(LPCSTR start, LPCSTR s) {
    if (!s) return nullptr;
    return const_cast<LPSTR>(s > start ? s - 1 : start);
}

BOOL IsCharAlpha(char c) {
    return ansi::is_alpha(c);
}
BOOL IsCharAlphaNumeric(char c) {
    return ansi::is_alpha(c) || (c >= '0' && c <= '9');
}
BOOL IsCharUpper(char c) {
    return ansi::is_upper(c);
}
BOOL IsCharLower(char c) {
    return ansi::is_lower(c);
}

namespace {

constexpr size_t kMaxOut = 1024;

struct Out {
    char* p;
    size_t n = 0;
    void put(char c) {
        if (n + 1 < kMaxOut) p[n++] = c;
    }
    void put(const char* s, size_t len) {
        for (size_t i = 0; i < len; ++i)
            put(s[i]);
    }
    void fill(char c, int count) {
        for (int i = 0; i < count; ++i)
            put(c);
    }
};

} // namespace

// The classic set: %[-][#][0][width][.precision][l]type with c, d, i, u, x, X, s. Without
// 'l' a number is a 16-bit int (as the classic caller pushed it), with 'l' a 32-bit long.
// Any other type character is copied, so "%%" gives "%".
int wvsprintf(LPSTR out, LPCSTR format, va_list ap) {
    if (!out) return 0;
    Out o{out};
    for (const char* f = format ? format : ""; *f; ++f) {
        if (*f != '%') {
            o.put(*f);
            continue;
        }
        ++f;
        bool left = false, alt = false, zero = false;
        for (;; ++f) {
            if (*f == '-')
                left = true;
            else if (*f == '#')
                alt = true;
            else if (*f == '0')
                zero = true;
            else
                break;
        }
        int width = 0, prec = -1;
        while (*f >= '0' && *f <= '9')
            width = std::min(width * 10 + (*f++ - '0'), 1024);
        if (*f == '.') {
            ++f;
            prec = 0;
            while (*f >= '0' && *f <= '9')
                prec = std::min(prec * 10 + (*f++ - '0'), 1024);
        }
        bool is_long = false;
        if (*f == 'l' || *f == 'L') {
            is_long = true;
            ++f;
        } else if (*f == 'h') {
            ++f;
        }
        if (!*f) break;
        const char type = *f;
        char digits[16];
        size_t nd = 0;
        const char* prefix = "";
        const char* text = nullptr;
        size_t len = 0;
        bool number = false;
        switch (type) {
        case 'c': {
            digits[0] = char(va_arg(ap, int));
            text = digits;
            len = 1;
            break;
        }
        case 's': {
            text = va_arg(ap, const char*);
            if (!text) text = "(null)";
            len = prec >= 0 ? strnlen(text, size_t(prec)) : std::strlen(text);
            break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            number = true;
            uint32_t v;
            bool neg = false;
            if (type == 'd' || type == 'i') {
                const int32_t s = is_long ? int32_t(va_arg(ap, long)) : int16_t(va_arg(ap, int));
                neg = s < 0;
                v = neg ? uint32_t(0) - uint32_t(s) : uint32_t(s);
            } else {
                v = is_long ? uint32_t(va_arg(ap, unsigned long)) : uint16_t(va_arg(ap, unsigned));
            }
            const unsigned radix = (type == 'x' || type == 'X') ? 16 : 10;
            const char* set = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            char rev[16];
            size_t r = 0;
            do {
                rev[r++] = set[v % radix];
                v /= radix;
            } while (v);
            if (prec == 0 && r == 1 && rev[0] == '0') r = 0;
            while (r--)
                digits[nd++] = rev[r];
            if (neg) prefix = "-";
            if (alt && radix == 16) prefix = type == 'X' ? "0X" : "0x";
            text = digits;
            len = nd;
            break;
        }
        default:
            o.put(type);
            continue;
        }
        const size_t plen = std::strlen(prefix);
        const int zeros = number && prec > int(len) ? prec - int(len) : 0;
        const int body = int(plen) + zeros + int(len);
        const int pad = width > body ? width - body : 0;
        if (!left && !(zero && number && prec < 0)) o.fill(' ', pad);
        o.put(prefix, plen);
        if (!left && zero && number && prec < 0) o.fill('0', pad);
        o.fill('0', zeros);
        o.put(text, len);
        if (left) o.fill(' ', pad);
    }
    out[o.n] = 0;
    return int(o.n);
}

int wsprintf(LPSTR out, LPCSTR format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = wvsprintf(out, format, ap);
    va_end(ap);
    return n;
}
