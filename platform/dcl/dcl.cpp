// Implode and explode. Tokens: a 0 bit and a literal (8 plain bits, or a coded literal in
// coded mode), or a 1 bit, a length code with extra bits, a distance code and its low bits.
// Length 519 ends the stream. Code bits travel inverted, first code bit first.
#include "dcl.h"

#include <array>
#include <cstring>
#include <new>

namespace {

constexpr int kMaxDict = 4096;
// The last length symbol covers 264 to 264 + 255 = 519, and 519 is taken as the end mark, so 518
// is the longest match that can be sent.
constexpr int kMaxMatch = 518;
constexpr int kEndLength = 519;

constexpr std::array<uint8_t, 256> kLitLen = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12, //
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12, //
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,  //
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11, //
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,  //
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,  //
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,  //
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12, //
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, //
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, //
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, //
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, //
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, //
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, //
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13, //
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
};
constexpr std::array<uint8_t, 16> kLenLen = {2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
// Symbols 0 and 1 are out of order, 3 before 2, which is why put_length picks lengths below 10
// separately. A symbol covers its base up to base + 2^extra - 1: symbol 13 with 6 extra bits
// covers 72 to 135.
constexpr std::array<uint16_t, 16> kLenBase = {3,  2,  4,  5,  6,  7,  8,   9,
                                               10, 12, 16, 24, 40, 72, 136, 264};
constexpr std::array<uint8_t, 16> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<uint8_t, 64> kDistLen = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

// A prefix code: per symbol the stream pattern (first bit in bit 0) and its length, and a
// table indexed by the next `Bits` stream bits giving symbol | length << 10.
template <int N, int Bits> struct Code {
    std::array<uint16_t, N> pattern{};
    std::array<uint8_t, N> length{};
    std::array<uint16_t, 1 << Bits> lookup{};

    // In kLenCode symbol 0 gets code 00, sent as 11, so its pattern is 3. The code then becomes 1
    // and shifts to 010 for symbol 1, which inverts to 101, pattern 5. A length above Bits would
    // leave a symbol without a code.
    constexpr explicit Code(const std::array<uint8_t, N>& lens) {
        // Canonical codes: shorter first, within a length by symbol; bits are stored inverted.
        int code = 0;
        for (int len = 1; len <= Bits; ++len) {
            for (int s = 0; s < N; ++s) {
                if (lens[s] != len) continue;
                int inv = ~code & ((1 << len) - 1);
                int rev = 0;
                for (int b = 0; b < len; ++b)
                    if (inv & (1 << (len - 1 - b))) rev |= 1 << b;
                pattern[s] = uint16_t(rev);
                length[s] = uint8_t(len);
                // Indexes that share these low bits decode to the same symbol, so decode needs one
                // look-up. Pattern 3 of length 2 in a 7-bit table fills 3, 7, 11 and so on, 32
                // entries.
                for (int idx = rev; idx < (1 << Bits); idx += 1 << len)
                    lookup[idx] = uint16_t(s | (len << 10));
                ++code;
            }
            code <<= 1;
        }
    }
};

constexpr Code<256, 13> kLitCode(kLitLen);
constexpr Code<16, 7> kLenCode(kLenLen);
constexpr Code<64, 8> kDistCode(kDistLen);

// ---- explode ----

struct ExplodeState {
    DclReadProc read;
    DclWriteProc write;
    void* param;
    uint64_t bitbuf;
    int bitcnt;
    int inpos, inlen;
    bool in_end;
    unsigned window_pos; // next write position in window
    bool wrapped;        // the window has been filled once
    uint8_t in[2048];
    uint8_t window[kMaxDict];
};
static_assert(sizeof(ExplodeState) + 8 <= EXP_BUFFER_SIZE);

// Makes at least `need` bits available when the input has them; returns the bits present.
int fill(ExplodeState& s, int need) {
    while (s.bitcnt < need) {
        if (s.inpos == s.inlen) {
            if (s.in_end) break;
            unsigned size = sizeof s.in;
            unsigned got = s.read(reinterpret_cast<char*>(s.in), &size, s.param);
            // A count above the buffer size is treated like the end of input, so inlen never
            // passes the array. The mark sticks: read is not called again after it.
            if (got == 0 || got > sizeof s.in) {
                s.in_end = true;
                break;
            }
            s.inpos = 0;
            s.inlen = int(got);
        }
        s.bitbuf |= uint64_t(s.in[s.inpos++]) << s.bitcnt;
        s.bitcnt += 8;
    }
    return s.bitcnt;
}

// Takes n plain bits (value least significant bit first); -1 when the input is cut.
int bits(ExplodeState& s, int n) {
    if (fill(s, n) < n) return -1;
    int v = int(s.bitbuf & ((1u << n) - 1));
    s.bitbuf >>= n;
    s.bitcnt -= n;
    return v;
}

template <int N, int B> int decode(ExplodeState& s, const Code<N, B>& c) {
    // Near the end of the input fewer than B bits may be there, and the missing ones read as zero.
    // A code longer than the bits present is therefore refused, while a short last code still
    // decodes.
    int have = fill(s, B);
    uint16_t e = c.lookup[s.bitbuf & ((1u << B) - 1)];
    int len = e >> 10;
    if (len == 0 || len > have) return -1;
    s.bitbuf >>= len;
    s.bitcnt -= len;
    return e & 0x3FF;
}

void flush_window(ExplodeState& s, unsigned n) {
    if (n == 0) return;
    unsigned size = n;
    s.write(reinterpret_cast<char*>(s.window), &size, s.param);
}

// The window is also the output buffer: bytes go out 4096 at a time and the rest in explode's last
// flush. They stay in place after a flush, so later matches can still copy them.
void put(ExplodeState& s, uint8_t b) {
    s.window[s.window_pos++] = b;
    if (s.window_pos == kMaxDict) {
        flush_window(s, kMaxDict);
        s.window_pos = 0;
        s.wrapped = true;
    }
}

// ---- implode ----

constexpr int kWinCap = 2 * kMaxDict + kMaxMatch; // dictionary, block, look-ahead
constexpr int kHashBits = 12;
constexpr int kMaxChain = 48;

struct ImplodeState {
    DclReadProc read;
    DclWriteProc write;
    void* param;
    uint64_t bitbuf;
    int bitcnt;
    int outlen;
    int end; // valid bytes in win
    bool eof;
    uint8_t win[kWinCap + 2];
    // Positions are stored plus one so that 0 can mean none, and a zeroed state starts with empty
    // chains. Even kWinCap, 8710, fits in 16 bits.
    uint16_t head[1 << kHashBits]; // position + 1 of the newest string with this hash
    uint16_t prev[kWinCap];        // position + 1 of the previous string with the same hash
    uint8_t out[512];
};
static_assert(sizeof(ImplodeState) + 8 <= CMP_BUFFER_SIZE);

// v must have no bits set from bit n up, or they would spill into the next token. Fewer than 8
// bits stay behind after the loop, so the 64-bit buffer has room for the next value.
void put_bits(ImplodeState& s, uint32_t v, int n) {
    s.bitbuf |= uint64_t(v) << s.bitcnt;
    s.bitcnt += n;
    while (s.bitcnt >= 8) {
        s.out[s.outlen++] = uint8_t(s.bitbuf);
        s.bitbuf >>= 8;
        s.bitcnt -= 8;
        if (s.outlen == int(sizeof s.out)) {
            unsigned size = sizeof s.out;
            s.write(reinterpret_cast<char*>(s.out), &size, s.param);
            s.outlen = 0;
        }
    }
}

unsigned hash3(const uint8_t* p) {
    return ((unsigned(p[0]) << 8) ^ (unsigned(p[1]) << 4) ^ p[2]) & ((1u << kHashBits) - 1);
}

void refill(ImplodeState& s) {
    while (!s.eof && s.end < kWinCap) {
        unsigned size = unsigned(kWinCap - s.end);
        unsigned got = s.read(reinterpret_cast<char*>(s.win + s.end), &size, s.param);
        if (got == 0 || got > unsigned(kWinCap - s.end))
            s.eof = true;
        else
            s.end += int(got);
    }
}

// Drops the oldest 4096 bytes. implode calls it with the window full at 8710 and fewer than 518
// bytes ahead, so cur is at least 8193 and at least 4097 bytes stay behind it, enough for the
// largest dictionary. Distances hold, as cur and the stored positions move together.
void slide(ImplodeState& s, int& cur) {
    std::memmove(s.win, s.win + kMaxDict, size_t(s.end - kMaxDict));
    std::memmove(s.prev, s.prev + kMaxDict, size_t(s.end - kMaxDict) * sizeof s.prev[0]);
    // Entries up to 4096 point into the dropped part and become 0, which ends their chain. 4097
    // stands for position 4096 and becomes 1, position 0.
    auto shift = [](uint16_t v) { return uint16_t(v > kMaxDict ? v - kMaxDict : 0); };
    for (auto& h : s.head)
        h = shift(h);
    for (int i = 0; i < s.end - kMaxDict; ++i)
        s.prev[i] = shift(s.prev[i]);
    s.end -= kMaxDict;
    cur -= kMaxDict;
}

void insert(ImplodeState& s, int pos) {
    if (pos + 2 >= s.end) return;
    unsigned h = hash3(s.win + pos);
    s.prev[pos] = s.head[h];
    s.head[h] = uint16_t(pos + 1);
}

void put_literal(ImplodeState& s, uint8_t b, bool coded) {
    if (coded) {
        put_bits(s, 0, 1);
        put_bits(s, kLitCode.pattern[b], kLitCode.length[b]);
    } else {
        // One call sends the 0 flag first and the byte above it: 'A' is 0x41 and goes out as 0x82
        // in nine bits.
        put_bits(s, unsigned(b) << 1, 9);
    }
}

// The loop finds the last symbol whose base is not above len: 100 gives symbol 13, base 72, and 28
// in 6 extra bits. kEndLength takes the same path, as symbol 15 with 255 in 8 extra bits.
void put_length(ImplodeState& s, int len) {
    int sym = 15;
    while (sym > 0 && kLenBase[sym] > len)
        --sym;
    if (len == 2)
        sym = 1;
    else if (len < 10)
        sym = len == 3 ? 0 : len - 2;
    put_bits(s, 1, 1);
    put_bits(s, kLenCode.pattern[sym], kLenCode.length[sym]);
    if (kLenExtra[sym]) put_bits(s, unsigned(len - kLenBase[sym]), kLenExtra[sym]);
}

// The caller's work buffer need not be aligned.
void* aligned(char* p) {
    // Skips at most 7 bytes, which the 8 spare bytes in the two size assertions cover. An address
    // 1 past a multiple of 8 moves up by 7; an aligned one stays.
    return p + ((8 - reinterpret_cast<uintptr_t>(p) % 8) % 8);
}

} // namespace

// A stream that breaks off or refers back too far returns an error, and the bytes put since the
// last full window are then not written.
extern "C" unsigned int explode(DclReadProc read_buf, DclWriteProc write_buf, char* work_buf,
                                void* param) {
    if (!read_buf || !write_buf || !work_buf) return CMP_ABORT;
    auto& s = *new (aligned(work_buf)) ExplodeState{};
    s.read = read_buf;
    s.write = write_buf;
    s.param = param;
    int lit = bits(s, 8);
    if (lit < 0) return CMP_BAD_DATA;
    if (lit > 1) return CMP_INVALID_MODE;
    int dict = bits(s, 8);
    if (dict < 0) return CMP_BAD_DATA;
    if (dict < 4 || dict > 6) return CMP_INVALID_DICTSIZE;
    for (;;) {
        int flag = bits(s, 1);
        if (flag < 0) return CMP_BAD_DATA;
        if (flag == 0) {
            int b = lit ? decode(s, kLitCode) : bits(s, 8);
            if (b < 0) return CMP_BAD_DATA;
            put(s, uint8_t(b));
            continue;
        }
        int sym = decode(s, kLenCode);
        if (sym < 0) return CMP_BAD_DATA;
        int extra = kLenExtra[sym] ? bits(s, kLenExtra[sym]) : 0;
        if (extra < 0) return CMP_BAD_DATA;
        int len = kLenBase[sym] + extra;
        // The end mark has no distance code after it, so it must be caught before one is read.
        if (len == kEndLength) break;
        int dsym = decode(s, kDistCode);
        if (dsym < 0) return CMP_BAD_DATA;
        // Length 2 has two low distance bits and reaches 63 * 4 + 3 + 1 = 256 bytes back. With
        // dict at 6, longer matches reach 63 * 64 + 63 + 1 = 4096.
        int low_bits = len == 2 ? 2 : dict;
        int low = bits(s, low_bits);
        if (low < 0) return CMP_BAD_DATA;
        unsigned dist = (unsigned(dsym) << low_bits) + unsigned(low) + 1;
        if (!s.wrapped && dist > s.window_pos) return CMP_BAD_DATA; // before the first byte
        // The subtraction may pass below zero, and the mask wraps it. Distance 4096 gives
        // window_pos itself, the oldest byte, which is read before put overwrites it.
        unsigned from = (s.window_pos - dist) & (kMaxDict - 1);
        // The copy goes byte by byte because a match may overlap its own output: after "AI",
        // distance 2 and length 11 repeat the pair.
        for (int i = 0; i < len; ++i) {
            put(s, s.window[from]);
            from = (from + 1) & (kMaxDict - 1);
        }
    }
    flush_window(s, s.window_pos);
    return CMP_NO_ERROR;
}

extern "C" unsigned int implode(DclReadProc read_buf, DclWriteProc write_buf, char* work_buf,
                                void* param, unsigned int* type, unsigned int* dsize) {
    if (!read_buf || !write_buf || !work_buf || !type || !dsize) return CMP_ABORT;
    if (*type != CMP_BINARY && *type != CMP_ASCII) return CMP_INVALID_MODE;
    int dict_bits;
    switch (*dsize) {
    case 1024:
        dict_bits = 4;
        break;
    case 2048:
        dict_bits = 5;
        break;
    case 4096:
        dict_bits = 6;
        break;
    default:
        return CMP_INVALID_DICTSIZE;
    }
    const int max_dist = int(*dsize);
    const bool coded = *type == CMP_ASCII;
    auto& s = *new (aligned(work_buf)) ImplodeState{};
    s.read = read_buf;
    s.write = write_buf;
    s.param = param;
    put_bits(s, *type, 8);
    put_bits(s, unsigned(dict_bits), 8);

    int cur = 0;
    refill(s);
    while (cur < s.end) {
        // Keeps at least 518 bytes ahead of cur until the input ends, so the window's edge does
        // not cut a match short.
        if (s.end - cur < kMaxMatch && !s.eof) {
            if (s.end == kWinCap) slide(s, cur);
            refill(s);
        }
        int best_len = 0, best_dist = 0;
        const int avail = s.end - cur;
        const int max_len = avail < kMaxMatch ? avail : kMaxMatch;
        if (max_len >= 3) {
            int cand = s.head[hash3(s.win + cur)];
            for (int chain = 0; cand && chain < kMaxChain; ++chain) {
                int p = cand - 1;
                int dist = cur - p;
                if (dist > max_dist) break;
                // A candidate that differs at best_len cannot beat the best match so far. The
                // index stays inside the valid bytes because the search stops once best_len
                // reaches max_len.
                if (s.win[p + best_len] == s.win[cur + best_len]) {
                    int n = 0;
                    while (n < max_len && s.win[p + n] == s.win[cur + n])
                        ++n;
                    if (n > best_len) {
                        best_len = n;
                        best_dist = dist;
                        if (n == max_len) break;
                    }
                }
                cand = s.prev[p];
            }
        }
        // A length-3 match far back costs about as much as three literals.
        if (best_len < 3 || (best_len == 3 && best_dist > 512)) {
            put_literal(s, s.win[cur], coded);
            insert(s, cur);
            ++cur;
            continue;
        }
        put_length(s, best_len);
        // Distance 300 with 4 low bits gives d = 299, distance symbol 18 and low bits 11; explode
        // gets back 18 * 16 + 11 + 1 = 300.
        unsigned d = unsigned(best_dist - 1);
        put_bits(s, kDistCode.pattern[d >> dict_bits], kDistCode.length[d >> dict_bits]);
        put_bits(s, d & ((1u << dict_bits) - 1), dict_bits);
        for (int i = 0; i < best_len; ++i)
            insert(s, cur + i);
        cur += best_len;
    }
    put_length(s, kEndLength);
    // Zero bits complete the last byte, since put_bits passes on whole bytes only.
    if (s.bitcnt) put_bits(s, 0, 8 - s.bitcnt);
    if (s.outlen) {
        unsigned size = unsigned(s.outlen);
        s.write(reinterpret_cast<char*>(s.out), &size, s.param);
    }
    return CMP_NO_ERROR;
}
