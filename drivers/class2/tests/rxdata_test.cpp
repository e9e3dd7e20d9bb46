/*
 * Feeds blocks of modem data to class2::StoreReceivedData and checks the bytes it leaves in the
 * buffer, the row count and whether the page has ended. The helpers turn a string of bits into
 * line bytes, double the DLEs for the input side and reverse the bits for the stored side, so most
 * EOL cases build input and expected result from the same bits. RxPageScan carries a held DLE and
 * the EOL run from one block to the next, so the blocks of one page share a scan, and a new page
 * starts with a new scan or ResetScan.
 */
#include "class2rx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Bits in line order ('0'/'1', blanks ignored) as the modem carries them: first bit in bit 7.
Bytes line_bytes(const std::string& bits) {
    Bytes out;
    int n = 0;
    for (char c : bits) {
        if (c == ' ') continue;
        // n counts bits, not characters, so blanks do not shift the packing. Bits missing in the
        // last byte stay 0: "0111" gives 0x70.
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= BYTE(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

// What the modem sends for those bytes: every DLE doubled.
Bytes modem_bytes(const std::string& bits) {
    // The 1 that closes an EOL can itself make a DLE: EOL + "0000" is 00 10 on the line and 00 10
    // 10 from the modem.
    Bytes out;
    for (BYTE b : line_bytes(bits)) {
        out.push_back(b);
        if (b == class2::DLE) out.push_back(b);
    }
    return out;
}

Bytes reversed(Bytes b) {
    for (auto& x : b)
        x = class2::ReverseBits(x);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::string EOL = "000000000001";

TEST(Class2RxData, FiltersBlocksAndFindsThePageEnd) {
    const Bytes data = {0x41, 0x42, 0x43};
    const Bytes three_eols = modem_bytes(EOL + EOL + EOL + "0000"); // the third ends in byte 4
    const Bytes three_eols_stored = reversed(line_bytes(EOL + EOL + EOL + "0000"));
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        Bytes stored; // in file order
        bool ended;
        WORD height;
    };
    // In the split EOL case the cut after two bytes falls between the two halves of a doubled DLE.
    // In the fill case the third EOL ends at bit 12 + 7 + 12 + 2 + 12 = 45, inside the sixth byte,
    // so six bytes are stored and the seventh is dropped.
    const Case cases[] = {
        {"plain bytes are bit-reversed", {data}, reversed(data), false, 0},
        {"doubled DLE is stored once", {{0x41, 0x10, 0x10, 0x42}}, {0x82, 0x08, 0x42}, false, 0},
        {"DLE ETX ends the data", {{0x41, 0x10, 0x03, 0x55, 0x66}}, {0x82}, true, 0},
        {"doubled DLE split over blocks",
         {{0x41, 0x10}, {0x10, 0x42}},
         {0x82, 0x08, 0x42},
         false,
         0},
        {"DLE ETX split over blocks", {{0x41, 0x10}, {0x03, 0x99}}, {0x82}, true, 0},
        {"held DLE before a plain byte is kept",
         {{0x10}, {0x42, 0x43}},
         {0x08, 0x42, 0xC2},
         false,
         0},
        {"DLE before a plain byte within a block", {{0x10, 0x42}}, {0x08, 0x42}, false, 0},
        {"three EOL codes end the page; the rest is dropped",
         {cat({three_eols, {0x55, 0x66}})},
         three_eols_stored,
         true,
         3},
        {"EOL codes split over blocks",
         {Bytes(three_eols.begin(), three_eols.begin() + 2),
          Bytes(three_eols.begin() + 2, three_eols.end())},
         three_eols_stored,
         true,
         3},
        {"a coded row between EOL codes starts the count again",
         {modem_bytes(EOL + "0111" + EOL + EOL + "0111" + EOL + "0000")},
         reversed(line_bytes(EOL + "0111" + EOL + EOL + "0111" + EOL + "0000")),
         false,
         4},
        {"fill zeros between EOL codes keep the run",
         {modem_bytes(EOL + "0000000" + EOL + "00" + EOL + "0000000")},
         reversed(line_bytes(EOL + "0000000" + EOL + "00" + EOL + "000")), // 48 bits kept
         true,
         3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        class2::RxPageScan scan;
        Bytes stored;
        for (const Bytes& block : c.blocks) {
            if (scan.eol_run == class2::PAGE_END) break;
            Bytes buf = block;
            // One byte of room beyond the block: a DLE held from the block before is stored
            // together with this block's bytes, so {0x42, 0x43} after a held 0x10 gives three
            // bytes.
            buf.resize(block.size() + 1);
            int kept = class2::StoreReceivedData(scan, buf.data(), int(block.size()));
            ASSERT_GE(kept, 0) << c.name;
            ASSERT_LE(size_t(kept), block.size() + 1) << c.name;
            stored.insert(stored.end(), buf.begin(), buf.begin() + kept);
        }
        EXPECT_EQ(stored, c.stored) << c.name;
        EXPECT_EQ(scan.eol_run == class2::PAGE_END, c.ended) << c.name;
        EXPECT_EQ(scan.height, c.height) << c.name;
    }
}

TEST(Class2RxData, ResetStartsANewPage) {
    class2::RxPageScan scan;
    // 32 bits make the four bytes 00 10 01 00. The modem form has five because of the doubled DLE,
    // and four are kept.
    Bytes two = modem_bytes(EOL + EOL + "00000000");
    int kept = class2::StoreReceivedData(scan, two.data(), int(two.size()));
    EXPECT_EQ(kept, 4);
    EXPECT_EQ(scan.height, 2);
    // The scan stands at a run of two EOLs here, and fill zeros do not break a run, so without the
    // reset the next EOL would count as the third.
    class2::ResetScan(scan);
    // One more EOL alone after the reset does not end the page.
    Bytes one = modem_bytes(EOL + "0000");
    class2::StoreReceivedData(scan, one.data(), int(one.size()));
    EXPECT_NE(scan.eol_run, class2::PAGE_END);
    EXPECT_EQ(scan.height, 1);
}

// What follows the end of the page in a block (the modem's reports) is not page data: the
// count of page bytes tells where it starts.
TEST(Class2RxData, BytesAfterThePageEndAreCounted) {
    struct Case {
        const char* name;
        Bytes first;  // a block before, or empty
        Bytes second; // the block that ends the page
        int consumed; // bytes of the second block that belong to the page
    };
    // The count is in modem bytes, before DLE pairs are reduced: 41 10 10 10 03 is 5. A DLE held
    // from the first block is not counted again, which leaves 1 for the ETX alone.
    const Case cases[] = {
        {"DLE ETX inside a block", {}, {0x41, 0x10, 0x10, 0x10, 0x03, '\r', '\n', 'O', 'K'}, 5},
        {"DLE held from the block before", {0x41, 0x10}, {0x03, '\r', '\n'}, 1},
        {"no end of page", {}, {0x41, 0x42}, 2},
    };
    for (const Case& c : cases) {
        class2::RxPageScan scan;
        Bytes buf = c.first;
        buf.resize(c.first.size() + 1);
        class2::StoreReceivedData(scan, buf.data(), int(c.first.size()));
        buf = c.second;
        buf.resize(c.second.size() + 1);
        // No valid count is -1, so a call that leaves it unset fails the comparison.
        int used = -1;
        class2::StoreReceivedData(scan, buf.data(), int(c.second.size()), &used);
        EXPECT_EQ(used, c.consumed) << c.name;
    }
}

} // namespace
