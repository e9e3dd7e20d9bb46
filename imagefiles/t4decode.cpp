// T.4 one-dimensional decoder: most-significant-bit-first code in, bitmap lines (1 = black) out.
// The caller keeps a two-byte carry between calls, so a band may end anywhere in a line.
#include "ksimgio.h"
#include "t4tables.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
using namespace ksimgio::t4;

enum Kind : uint8_t { kInvalid, kTerm, kMakeup, kEol, kZeros };

struct Entry {
    uint16_t run;
    uint8_t length; // bits needed to tell this entry
    uint8_t kind;
};

constexpr int kIndexBits = 13;
using Table = std::array<Entry, 1 << kIndexBits>;

constexpr Table build(const T4Code (&term)[64], const T4Code (&makeup)[27]) {
    Table t{};
    auto add = [&t](T4Code c, int run, Kind k) {
        const int shift = kIndexBits - c.length;
        for (int j = 0; j < (1 << shift); ++j)
            t[size_t((c.bits << shift) | j)] = {uint16_t(run), c.length, uint8_t(k)};
    };
    for (int i = 0; i < 64; ++i)
        add(term[i], i, kTerm);
    for (int i = 0; i < 27; ++i)
        add(makeup[i], (i + 1) * 64, kMakeup);
    for (int i = 0; i < 13; ++i)
        add(kExtMakeup[i], (i + 28) * 64, kMakeup);
    // Everything left begins with eight or more 0 bits.
    for (int idx = 0; idx < (1 << kIndexBits); ++idx) {
        if (t[size_t(idx)].length) continue;
        int zeros = 0;
        while (zeros < kIndexBits && !(idx & (1 << (kIndexBits - 1 - zeros))))
            ++zeros;
        if (zeros >= 12)
            t[size_t(idx)] = {0, 12, kZeros};
        else if (zeros == 11)
            t[size_t(idx)] = {0, 12, kEol};
        else
            t[size_t(idx)] = {0, uint8_t(zeros + 1), kInvalid};
    }
    return t;
}

constexpr Table kWhiteTable = build(kWhiteTerm, kWhiteMakeup);
constexpr Table kBlackTable = build(kBlackTerm, kBlackMakeup);

// Bits not yet used sit in acc from bit 63 down; `n` of them are valid.
struct Reader {
    const uint8_t* src;
    int count;
    int pos; // next byte to take
    uint64_t acc;
    int n;

    // Run codes may take a byte only when another byte follows it.
    void refill_codes() {
        const int limit = count - 1;
        if (n > 56) return;
        if (limit - pos >= 8) {
            uint64_t w;
            std::memcpy(&w, src + pos, 8);
            w = __builtin_bswap64(w);
            const int take = (64 - n) >> 3;
            acc |= w >> n;
            n += take * 8;
            pos += take;
            if (n < 64) acc &= ~uint64_t(0) << (64 - n);
            return;
        }
        while (n <= 56 && pos < limit) {
            acc |= uint64_t(src[pos++]) << (56 - n);
            n += 8;
        }
    }
    void skip(int bits) {
        acc = bits >= 64 ? 0 : acc << bits;
        n -= bits;
    }
    // Reads on to the 1 that ends an EOL (eleven or more 0 bits before it, counting `zeros`
    // already seen). May take the last byte. False when the data ends first.
    bool find_eol(int zeros) {
        for (;;) {
            if (n == 0) {
                if (pos >= count) return false;
                acc = uint64_t(src[pos++]) << 56;
                n = 8;
            }
            const int lz = acc ? __builtin_clzll(acc) : 64;
            if (lz >= n) {
                zeros += n;
                skip(n);
                continue;
            }
            zeros += lz;
            skip(lz + 1);
            if (zeros >= 11) return true;
            zeros = 0;
        }
    }
};

struct Mark {
    int pos;
    uint64_t acc;
    int n;
};

inline void set_black(uint8_t* line, int x, int end) {
    if (end <= x) return;
    const int b0 = x >> 3, b1 = (end - 1) >> 3;
    const uint8_t m0 = uint8_t(0xFF >> (x & 7));
    const uint8_t m1 = uint8_t(0xFF << (7 - ((end - 1) & 7)));
    if (b0 == b1) {
        line[b0] |= m0 & m1;
        return;
    }
    line[b0] |= m0;
    if (b1 - b0 > 1) std::memset(line + b0 + 1, 0xFF, size_t(b1 - b0 - 1));
    line[b1] |= m1;
}

// kBad: the line ended at its EOL; kBadCode: an EOL must still be searched for.
// Short lines are cleared with plain vector stores: a string instruction costs more here.
inline void clear_line(uint8_t* line, int bpl) {
#if defined(__SSE2__)
    int i = 0;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bpl; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), zero);
    for (; i < bpl; ++i)
        line[i] = 0;
#else
    std::memset(line, 0, size_t(bpl));
#endif
}

enum class LineEnd { kGood, kBad, kBadCode, kShort };

// Decodes one line into `line` (already cleared). kShort: the data ran out.
inline LineEnd decode_line(Reader& r, uint8_t* line, int width, int pixels) {
    const Table& wt = kWhiteTable;
    const Table& bt = kBlackTable;
    int x = 0, run = 0;
    bool black = false;
    for (;;) {
        if (r.n < kIndexBits) r.refill_codes();
        const Entry e = (black ? bt : wt)[r.acc >> (64 - kIndexBits)];
        if (e.length > r.n) return LineEnd::kShort;
        r.skip(e.length);
        switch (e.kind) {
        case kTerm:
        case kMakeup:
            run += e.run;
            if (x + run > width) {
                if (!black) return LineEnd::kBadCode;
                set_black(line, x, pixels);
                return r.find_eol(0) ? LineEnd::kGood : LineEnd::kShort;
            }
            if (e.kind == kTerm) {
                if (black) set_black(line, x, x + run < pixels ? x + run : pixels);
                x += run;
                run = 0;
                black = !black;
            }
            break;
        case kEol:
            return x == width && run == 0 ? LineEnd::kGood : LineEnd::kBad;
        case kZeros:
            return r.find_eol(12) ? LineEnd::kGood : LineEnd::kShort;
        default:
            return LineEnd::kBadCode;
        }
    }
}

} // namespace

EXPORT DWORD T4TOBITMAP(BYTE* out, const BYTE* source, WORD width, WORD lines, WORD count,
                        BYTE* state, BYTE* pending, WORD flags) {
    const int bpl = width / 8;
    const int pixels = bpl * 8;
    const bool twice = flags & T4_CONVERTRES;
    const int room = twice ? lines & ~1 : lines;

    Reader r{source, count, 0, 0, 0};
    bool resync = false;
    if (!(flags & T4_PAGEEDGE) && state) {
        int bits = *state & 0x0F;
        if (bits > 8) bits = 8;
        resync = *state & 0x80;
        if (bits && pending) {
            r.acc = uint64_t(*pending) << 56;
            if (bits < 8) r.acc &= ~uint64_t(0) << (64 - bits);
            r.n = bits;
        }
    }
    Mark mark{0, r.acc, r.n};
    auto commit = [&] { mark = {r.pos, r.acc, r.n}; };
    auto consume_all = [&] { mark = {count, 0, 0}; };

    int written = 0;
    bool run_lines = true;
    if (flags & T4_PAGEEDGE) {
        if (r.find_eol(0)) {
            commit();
        } else {
            consume_all();
            run_lines = false;
        }
    }
    while (run_lines && written < room) {
        if (resync) {
            resync = false;
            if (!r.find_eol(0)) {
                consume_all();
                break;
            }
            commit();
        }
        uint8_t* line = out + size_t(written) * size_t(bpl);
        clear_line(line, bpl);
        const LineEnd end = decode_line(r, line, width, pixels);
        if (end == LineEnd::kShort) {
            r = {source, count, mark.pos, mark.acc, mark.n};
            break;
        }
        if (end == LineEnd::kGood) {
            ++written;
            if (twice && written < room) {
                std::memcpy(line + bpl, line, size_t(bpl));
                ++written;
            }
            commit();
            continue;
        }
        // A bad line repeats the line before it; then decoding goes on after the next EOL.
        if (written > 0) {
            std::memcpy(line, line - bpl, size_t(bpl));
            ++written;
        }
        commit();
        if (end == LineEnd::kBadCode) {
            if (!r.find_eol(0)) {
                consume_all();
                resync = true;
                break;
            }
            commit();
        }
    }

    // Whole bytes still in the accumulator go back to the caller as not consumed.
    int whole = mark.n / 8;
    if (whole > mark.pos) whole = mark.pos;
    const int taken = mark.pos - whole;
    const int bits = mark.n - whole * 8;
    if (state) *state = uint8_t((bits & 0x0F) | (resync ? 0x80 : 0));
    if (pending) *pending = bits ? uint8_t(mark.acc >> 56) : 0;
    return DWORD(MAKELONG(WORD(count - taken), WORD(written)));
}
