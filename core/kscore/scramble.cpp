/*
 * Turns text into hex digits and back under a key. The key's bytes give two rotation counts, and
 * its characters are also mixed in one after another, starting over at its end. unscramble undoes
 * the steps in reverse order, so both sides need the same key.
 */
#include "scramble.h"

#include <cstdint>

namespace kscore {
namespace {

struct KeyState {
    unsigned r1 = 0;
    unsigned r2 = 0;
};

KeyState key_state(std::string_view key) {
    uint8_t x = 0;
    uint8_t sum = 0;
    for (unsigned char c : key) {
        x ^= c;
        sum = uint8_t(sum + c);
    }
    return {unsigned(sum % 8), unsigned(x % 8)};
}

uint8_t rotr(uint8_t b, unsigned n) {
    return n ? uint8_t((b >> n) | (b << (8 - n))) : b;
}
uint8_t rotl(uint8_t b, unsigned n) {
    return n ? uint8_t((b << n) | (b >> (8 - n))) : b;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// With key "AB" both counts are 3: "a" (61 hex) rotates to 2C, mixed with 41 gives 6D, and rotates
// to AD. An empty key leaves the bytes unchanged, written as hex.
std::string scramble(std::string_view plain, std::string_view key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const KeyState ks = key_state(key);
    std::string out;
    out.reserve(plain.size() * 2);
    size_t k = 0;
    for (unsigned char c : plain) {
        uint8_t b = rotr(c, ks.r1);
        b ^= key.empty() ? 0 : uint8_t(key[k]);
        b = rotr(b, ks.r2);
        if (++k == key.size()) k = 0;
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// An odd digit at the end is ignored.
std::string unscramble(std::string_view text, std::string_view key) {
    const KeyState ks = key_state(key);
    std::string out;
    size_t k = 0;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hex_value(text[i]);
        const int lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        uint8_t b = rotl(uint8_t(hi << 4 | lo), ks.r2);
        b ^= key.empty() ? 0 : uint8_t(key[k]);
        b = rotl(b, ks.r1);
        if (++k == key.size()) k = 0;
        out += char(b);
    }
    return out;
}

} // namespace kscore
