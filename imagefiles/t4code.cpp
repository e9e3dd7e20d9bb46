// T.4 one-dimensional coder: bitmap lines in, least-significant-bit-first code out.
#include "ksimgio.h"
#include "t4tables.h"

#include <array>
#include <cstring>

namespace {
using namespace ksimgio::t4;

// A code ready to append: its bits in stream order from bit 0.
struct Emit {
    uint32_t bits;
    uint8_t length;
};

// The tables hold a code's first bit highest, but the writer sends bit 0 first. The 4-bit code
// 1011 becomes 1101.
constexpr Emit reversed(T4Code c) {
    uint32_t r = 0;
    for (int i = 0; i < c.length; ++i)
        if (c.bits & (1u << (c.length - 1 - i))) r |= 1u << i;
    return {r, c.length};
}

struct ColourCodes {
    std::array<Emit, 64> term{};
    std::array<Emit, 41> makeup{}; // index run / 64, 1..40
};

constexpr ColourCodes build(const T4Code (&term)[64], const T4Code (&makeup)[27]) {
    ColourCodes c;
    for (int i = 0; i < 64; ++i)
        c.term[i] = reversed(term[i]);
    // Entry 0 of the table is the code for 64 pixels, so index 27 is 1728. The extended codes,
    // shared by both colours, go on from 1792 at 28 to 2560 at 40.
    for (int i = 0; i < 27; ++i)
        c.makeup[i + 1] = reversed(makeup[i]);
    for (int i = 0; i < 13; ++i)
        c.makeup[i + 28] = reversed(kExtMakeup[i]);
    return c;
}

constexpr ColourCodes kWhite = build(kWhiteTerm, kWhiteMakeup);
constexpr ColourCodes kBlack = build(kBlackTerm, kBlackMakeup);

// Least-significant-bit-first writer; `acc` holds `n` bits not yet stored.
struct BitWriter {
    uint8_t* out;
    size_t pos = 0; // complete bytes stored
    uint64_t acc = 0;
    int n = 0;

    void put(uint32_t bits, int len) {
        // At most 32 bits may be added, with nothing set above len. From 30 waiting bits, a 5-bit
        // code makes 35: four bytes are stored and 3 bits wait.
        acc |= uint64_t(bits) << n;
        n += len;
        if (n >= 32) {
            uint32_t w = uint32_t(acc);
            std::memcpy(out + pos, &w, 4); // little-endian host
            pos += 4;
            acc >>= 32;
            n -= 32;
        }
    }
    size_t bit_pos() const { return pos * 8 + size_t(n); }
    // Raising n is enough, because the bits of acc above n are already 0.
    void align() { n = (n + 7) & ~7; }
    // Stores every complete byte; the partial byte stays in acc.
    void flush() {
        while (n >= 8) {
            out[pos++] = uint8_t(acc);
            acc >>= 8;
            n -= 8;
        }
    }
    void eol() {
        align();
        put(0x8000, 16); // bytes 00 80: four fill bits and the EOL
    }
};

inline void put_run(BitWriter& w, const ColourCodes& c, int run) {
    // 2623 is 2560 + 63, the longest run that one make-up and one terminating code can express. A
    // run of 5300 takes 2560 twice, then 128 and 52.
    while (run > 2623) {
        w.put(c.makeup[40].bits, c.makeup[40].length);
        run -= 2560;
    }
    if (run >= 64) {
        const Emit& m = c.makeup[run >> 6];
        w.put(m.bits, m.length);
    }
    // The terminating code is written even for 0 pixels: it ends a run of exactly 64, and gives a
    // line that begins black its empty white run.
    const Emit& t = c.term[run & 63];
    w.put(t.bits, t.length);
}

inline uint64_t load_be64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// First pixel at or after x whose colour differs from `black`, or end.
inline int next_change(const uint8_t* row, int x, int end, uint8_t inv, bool black) {
    // After this XOR pixels of the current colour are 0, so the first 1 bit is the change.
    const uint8_t flip = inv ^ (black ? 0xFF : 0x00);
    const int nbytes = end >> 3;
    int byte = x >> 3;
    if (x & 7) {
        unsigned b = unsigned(uint8_t(row[byte] ^ flip)) & (0xFFu >> (x & 7));
        // The byte is counted as a 32-bit value, hence the 24. From x = 10, a masked byte of 0x04
        // gives 8 + 29 - 24 = 13.
        if (b) return (byte << 3) + __builtin_clz(b) - 24;
        ++byte;
    }
    const uint64_t flip64 = flip ? ~uint64_t(0) : 0;
    while (byte + 8 <= nbytes) {
        uint64_t w = load_be64(row + byte) ^ flip64;
        if (w) return (byte << 3) + __builtin_clzll(w);
        byte += 8;
    }
    while (byte < nbytes) {
        unsigned b = uint8_t(row[byte] ^ flip);
        if (b) return (byte << 3) + __builtin_clz(b) - 24;
        ++byte;
    }
    return end;
}

} // namespace

EXPORT DWORD BITMAPTOT4(const BYTE* source, BYTE* out, WORD width, WORD lines, BYTE* free_bits,
                        BYTE* pending, WORD min_bytes, WORD flags) {
    const int bpl = width / 8;
    const int pixels = bpl * 8;
    const bool skip = flags & T4_CONVERTRES;
    // Codes every second line, so 7 lines give 3 and the odd last one is dropped.
    const int to_code = skip ? lines / 2 : lines;
    const size_t step = size_t(bpl) * (skip ? 2 : 1);
    const size_t limit = size_t(bpl) * lines;
    const uint8_t inv = (flags & T4_WHITEONE) ? 0xFF : 0x00;

    BitWriter w{out};
    // Three free bits mean that the low 5 bits of *pending are still to be stored. The first EOL
    // pads them to a whole byte.
    if (free_bits && *free_bits && *free_bits < 8 && pending) {
        w.acc = *pending & ((1u << (8 - *free_bits)) - 1);
        w.n = 8 - *free_bits;
    }

    int coded = 0;
    const BYTE* row = source;
    while (coded < to_code) {
        w.eol();
        const size_t line_start = w.bit_pos() / 8 - 2;
        int x = 0;
        bool black = false;
        while (x < pixels) {
            int next = next_change(row, x, pixels, inv, black);
            put_run(w, black ? kBlack : kWhite, next - x);
            x = next;
            black = !black;
        }
        if (min_bytes) {
            // The length includes the two EOL bytes. A 7-byte line with a minimum of 10 gets 3
            // zero bytes, which a decoder takes as fill before the next EOL.
            size_t len = (w.bit_pos() + 7) / 8 - line_start;
            if (len < min_bytes) {
                w.align();
                for (size_t i = len; i < min_bytes; ++i)
                    w.put(0, 8);
            }
        }
        ++coded;
        row += step;
        // Tested only after a whole line, so no line is split, but out needs room for one coded
        // line beyond the limit.
        if (w.bit_pos() / 8 > limit) break;
    }
    // A band that stopped early gets no end codes, since its remaining lines must still follow.
    if (coded == to_code && (flags & T4_PAGEEDGE))
        for (int i = 0; i < 8; ++i)
            w.eol();
    w.flush();

    const int free_now = w.n ? 8 - w.n : 0;
    if (free_now) out[w.pos] = uint8_t(w.acc);
    if (free_bits) {
        *free_bits = uint8_t(free_now);
        if (pending) *pending = free_now ? uint8_t(w.acc) : 0;
    } else if (free_now) {
        ++w.pos; // no carry to hand back: the zero-filled last byte is part of the output
    }
    // Counted in source lines: with 10 lines taken in pairs and 3 coded, 2 * (5 - 3) = 4 are left.
    const int left = skip ? 2 * (to_code - coded) : to_code - coded;
    return DWORD(MAKELONG(WORD(w.pos), WORD(left)));
}
