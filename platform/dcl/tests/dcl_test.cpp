/*
 * Runs implode and explode on streams held in memory. Each run gets its own work buffer and
 * callbacks that read from one vector and append to another, if wanted a few bytes per read, so
 * that the codecs must ask for more in the middle of their work. One test decodes a fixed stream,
 * one sends generated data both ways and bounds the packed size, and two check the error codes for
 * bad parameters and damaged streams.
 */
#include "dcl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Io {
    const std::vector<uint8_t>* in;
    size_t pos = 0;
    size_t piece = 0; // most bytes per read step; 0 = as asked
    std::vector<uint8_t> out;
};

// Returning 0 at the end of the vector is what tells both codecs that the input is over. pos
// carries on between calls, so an Io serves a single run.
unsigned read_step(char* buf, unsigned* size, void* param) {
    auto& io = *static_cast<Io*>(param);
    size_t n = std::min<size_t>(*size, io.in->size() - io.pos);
    if (io.piece) n = std::min(n, io.piece);
    // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
    if (n) std::memcpy(buf, io.in->data() + io.pos, n);
    io.pos += n;
    return unsigned(n);
}

void write_step(char* buf, unsigned* size, void* param) {
    auto& io = *static_cast<Io*>(param);
    io.out.insert(io.out.end(), buf, buf + *size);
}

unsigned run_implode(const std::vector<uint8_t>& in, unsigned type, unsigned dsize,
                     std::vector<uint8_t>& out, size_t piece = 0) {
    std::vector<char> work(CMP_BUFFER_SIZE);
    Io io{&in, 0, 0, {}};
    io.piece = piece;
    unsigned r = implode(read_step, write_step, work.data(), &io, &type, &dsize);
    out = std::move(io.out);
    return r;
}

unsigned run_explode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t piece = 0) {
    std::vector<char> work(EXP_BUFFER_SIZE);
    Io io{&in, 0, 0, {}};
    io.piece = piece;
    // Starting 1 byte in leaves at most 7 more to skip for alignment, which the 8 spare bytes of
    // EXP_BUFFER_SIZE cover.
    unsigned r = explode(read_step, write_step, work.data() + 1, &io); // unaligned on purpose
    out = std::move(io.out);
    return r;
}

// The random seed depends only on kind and n, so a failing case repeats with the same data.
std::vector<uint8_t> sample(int kind, size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(unsigned(kind * 7 + n));
    const std::string text = "Kestro fax page header line, page 1 of 3. ";
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0:
            v[i] = 0;
            break; // blank
        case 1:
            v[i] = uint8_t(rng());
            break; // noise
        case 2:
            v[i] = uint8_t(text[i % text.size()]);
            break; // text
        case 3:
            // Rows of 216 bytes: 30 zeros, then 0x80, or 0x11 in every seventh row, starting with
            // row 0.
            v[i] = (i % 216 < 30) ? 0x00 : ((i / 216) % 7 ? 0x80 : 0x11);
            break; // coded-page-like
        case 4:
            v[i] = uint8_t(rng() % 4 == 0 ? rng() : i / 300);
            break; // mixed
        }
    }
    return v;
}

TEST(Dcl, DecodesKnownStream) {
    // Binary literals, 1024-byte dictionary: "AI" then one match that repeats it.
    const std::vector<uint8_t> stream = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};
    std::vector<uint8_t> out;
    // After the header and two nine-bit literals come the flag 1, length code 00100 (symbol 8,
    // base 10) and extra bit 1: length 11. Distance code 11 and low bits of value 1 give distance
    // 2, so 2 + 11 = 13 characters come out. The next 16 bits are the end mark.
    ASSERT_EQ(run_explode(stream, out), unsigned(CMP_NO_ERROR));
    EXPECT_EQ(std::string(out.begin(), out.end()), "AIAIAIAIAIAIA");
}

TEST(Dcl, RoundTripsEveryModeAndDictionary) {
    struct Case {
        int kind;
        size_t size;
        unsigned type, dsize;
        size_t piece;
        double max_ratio; // compressed size / input size must stay below this
    };
    const Case cases[] = {
        {0, 0, CMP_BINARY, 4096, 0, 100},         {0, 1, CMP_BINARY, 4096, 0, 100},
        {0, 100000, CMP_BINARY, 4096, 0, 0.01},   {0, 100000, CMP_BINARY, 1024, 0, 0.01},
        {1, 50000, CMP_BINARY, 4096, 0, 1.2},     {1, 9000, CMP_ASCII, 2048, 7, 1.7},
        {2, 60000, CMP_BINARY, 2048, 0, 0.05},    {2, 60000, CMP_ASCII, 4096, 0, 0.05},
        {3, 216 * 300, CMP_BINARY, 4096, 1, 0.1}, {4, 70000, CMP_BINARY, 1024, 333, 0.9},
        {4, 70000, CMP_ASCII, 1024, 0, 0.9},      {2, 5000, CMP_BINARY, 4096, 3, 0.2},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        auto in = sample(c.kind, c.size);
        std::vector<uint8_t> packed, back;
        ASSERT_EQ(run_implode(in, c.type, c.dsize, packed, c.piece), unsigned(CMP_NO_ERROR))
            << "case " << i;
        ASSERT_GE(packed.size(), 2u);
        EXPECT_EQ(packed[0], c.type) << "case " << i;
        EXPECT_EQ(packed[1], c.dsize == 1024 ? 4 : c.dsize == 2048 ? 5 : 6) << "case " << i;
        // An empty input still packs to four bytes, two of header and 16 bits of end mark. On
        // short inputs this outweighs the data, and size 0 would divide by zero.
        if (c.size > 1000) {
            EXPECT_LT(double(packed.size()) / double(c.size), c.max_ratio) << "case " << i;
        }
        ASSERT_EQ(run_explode(packed, back, c.piece), unsigned(CMP_NO_ERROR)) << "case " << i;
        EXPECT_TRUE(back == in) << "case " << i;
    }
}

TEST(Dcl, RefusesBadParameters) {
    struct Case {
        unsigned type, dsize, expected;
    };
    const Case cases[] = {{2, 4096, CMP_INVALID_MODE},
                          {CMP_BINARY, 8192, CMP_INVALID_DICTSIZE},
                          {CMP_BINARY, 0, CMP_INVALID_DICTSIZE},
                          {CMP_ASCII, 1000, CMP_INVALID_DICTSIZE}};
    // The contents do not matter: implode refuses the parameters before its first read.
    const std::vector<uint8_t> in(10, 'x');
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<uint8_t> out;
        EXPECT_EQ(run_implode(in, cases[i].type, cases[i].dsize, out), cases[i].expected)
            << "case " << i;
    }
}

TEST(Dcl, CorruptStreamsGiveAnError) {
    struct Case {
        std::vector<uint8_t> stream;
        unsigned expected;
    };
    const Case cases[] = {
        {{}, CMP_BAD_DATA},
        {{0x00}, CMP_BAD_DATA},
        {{0x02, 0x06, 0x00}, CMP_INVALID_MODE},
        {{0x00, 0x03, 0x00}, CMP_INVALID_DICTSIZE},
        {{0x00, 0x07, 0x00}, CMP_INVALID_DICTSIZE},
        {{0x00, 0x06}, CMP_BAD_DATA},             // no end mark
        {{0x00, 0x06, 0x03, 0x00}, CMP_BAD_DATA}, // a match before the first byte
        {{0x01, 0x06, 0x00}, CMP_BAD_DATA},       // cut inside a coded literal
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<uint8_t> out;
        EXPECT_EQ(run_explode(cases[i].stream, out), cases[i].expected) << "case " << i;
    }
    // Every cut of a good stream fails cleanly.
    auto in = sample(4, 3000);
    std::vector<uint8_t> packed, out;
    ASSERT_EQ(run_implode(in, CMP_BINARY, 4096, packed), unsigned(CMP_NO_ERROR));
    // A prefix decodes like the whole stream up to the cut but lacks the complete end mark, so
    // explode runs out of input. Cuts 0 and 1 already fail in the header.
    for (size_t cut = 0; cut + 1 < packed.size(); ++cut) {
        std::vector<uint8_t> part(packed.begin(), packed.begin() + long(cut));
        EXPECT_EQ(run_explode(part, out), unsigned(CMP_BAD_DATA)) << "cut " << cut;
    }
}

} // namespace
