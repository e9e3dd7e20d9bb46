/*
 * Checks the byte layout and the limits of a print document block through DocView, on a plain
 * vector instead of global memory. A block is a header of 90 bytes followed by items of 170 bytes,
 * with one spare item beyond the count. The view writes straight into the bytes, so init has to
 * run before items or the source text are set. Queries copy the values out again, and names only
 * if they fit the caller's buffer.
 */
#include "printdoc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Block {
    // The bytes start as 0xCC, so zeros found later were written by init. bytes must stay declared
    // before view, as members are built in that order and the view needs the finished buffer.
    explicit Block(int n) : bytes(PrintDocSize(n), 0xCC), view(bytes) { view.init(int16_t(n)); }
    std::vector<uint8_t> bytes;
    ksprtdoc::DocView view;
};

TEST(PrintDocBlock, LayoutOfANewDocument) {
    Block b(3);
    EXPECT_EQ(b.bytes.size(), 770u);
    EXPECT_EQ(b.bytes[4] | b.bytes[5] << 8, 3); // item count, little-endian
    EXPECT_EQ(b.bytes[6] | b.bytes[7] << 8, 0);
    EXPECT_EQ(b.bytes[10], 0); // empty source
    ASSERT_TRUE(b.view.set_item(1, 0x01020304, "COVER.KSX", "PAGE.DCX", 2, 5, 7));
    // Item 1 starts after the header and item 0, at 260.
    const uint8_t* item = b.bytes.data() + 90 + 170;
    // The page file is stored first, although set_item takes the cover first. Each name has 80
    // bytes.
    EXPECT_STREQ(reinterpret_cast<const char*>(item), "PAGE.DCX");
    EXPECT_STREQ(reinterpret_cast<const char*>(item + 80), "COVER.KSX");
    // The label takes four bytes, low byte first, then come first page 2, last page 5 and type 7
    // as words.
    EXPECT_EQ(std::vector<uint8_t>(item + 160, item + 170),
              (std::vector<uint8_t>{4, 3, 2, 1, 2, 0, 5, 0, 7, 0}));
}

TEST(PrintDocBlock, TotalPagesAddUp) {
    Block b(2);
    b.view.set_item(0, 0, nullptr, "A.KSX", 1, 4, 1);
    b.view.set_item(1, 0, nullptr, "B.KSX", 2, 2, 1);
    // Both ends of a range count: 1 to 4 is four pages, 2 to 2 is one.
    EXPECT_EQ(b.view.header().TotalPages, 5);
}

TEST(PrintDocBlock, ItemsRoundTrip) {
    struct Case {
        LONG label;
        const char* cover;
        const char* page;
        int size;
        int16_t expected;
        const char* page_out;
        const char* cover_out;
    };
    const std::string long79(79, 'p');
    // One size holds for both name buffers, and a name must be shorter than it: 79 characters fit
    // in 80 but not in 79. The page file is copied before the cover, so "A.KSX" arrives in a
    // buffer of 8 even though "COVER12.KSX" then fails the call. A null expected name is not
    // compared.
    const Case cases[] = {
        {0, "C:\\COVER.KSX", "C:\\FAX\\A.DCX", 80, 1, "C:\\FAX\\A.DCX", "C:\\COVER.KSX"},
        {1234, nullptr, nullptr, 80, 1, "", ""},
        {0, nullptr, long79.c_str(), 80, 1, long79.c_str(), ""},
        {0, nullptr, long79.c_str(), 79, 0, nullptr, nullptr}, // page file does not fit
        {0, "COVER12.KSX", "A.KSX", 8, 0, "A.KSX", nullptr},   // cover does not fit
        {0, nullptr, "A.KSX", 6, 1, "A.KSX", ""},
        {0, nullptr, "A.KSX", 0, 0, nullptr, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Block b(1);
        ASSERT_TRUE(b.view.set_item(0, c.label, c.cover, c.page, 3, 9, 29));
        LONG label = -1;
        char cover[100] = "untouched", page[100] = "untouched";
        int16_t from = -1, to = -1, type = -1;
        EXPECT_EQ(b.view.query_item(0, &label, cover, page, c.size, &from, &to, &type), c.expected)
            << "case " << i;
        if (c.page_out) {
            EXPECT_STREQ(page, c.page_out) << "case " << i;
        }
        if (c.cover_out) {
            EXPECT_STREQ(cover, c.cover_out) << "case " << i;
        }
        if (c.expected == 1) {
            EXPECT_EQ(label, c.label) << "case " << i;
            EXPECT_EQ(from, 3);
            EXPECT_EQ(to, 9);
            EXPECT_EQ(type, 29);
        } else {
            // The label is left alone when a name does not fit.
            EXPECT_EQ(label, -1) << "case " << i;
        }
    }
}

// An index outside the block would write into someone else's memory.
TEST(PrintDocBlock, IndexOutsideTheBlockIsRefused) {
    Block b(2);
    // With two items the indexes 0 and 1 are in use and 2 is the spare one, so 3 is the first past
    // the end.
    const int indexes[] = {-2, 3, 4, 1000};
    for (size_t i = 0; i < std::size(indexes); ++i) {
        EXPECT_FALSE(b.view.set_item(indexes[i], 1, "C", "P", 1, 1, 1)) << "case " << i;
        EXPECT_EQ(
            b.view.query_item(indexes[i], nullptr, nullptr, nullptr, 80, nullptr, nullptr, nullptr),
            0)
            << "case " << i;
    }
    EXPECT_TRUE(b.view.set_item(2, 1, "C", "P", 1, 1, 1)); // the spare item
    // The refused items added no pages; the one page of the spare item counts.
    EXPECT_EQ(b.view.header().TotalPages, 1);
    // The spare item is not part of the count, even when it is filled.
    EXPECT_EQ(b.view.query_item(-1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 2);
}

TEST(PrintDocBlock, Source) {
    struct Case {
        std::string text;
        int size;
        const char* expected;
    };
    const Case cases[] = {
        {"Fax Manager", 80, "Fax Manager"},
        {std::string(79, 's'), 80, nullptr},
        {std::string(80, 's'), 80, "old"}, // 80 characters are not stored
        {"Viewer", 6, "untouched"},        // not shorter than the buffer
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Block b(0);
        // Stored first, so that a refused text shows up as "old" and not as an empty string.
        b.view.set_source("old");
        EXPECT_TRUE(b.view.set_source(cases[i].text.c_str()));
        char out[100] = "untouched";
        // The result is 1 even when nothing is copied: "Viewer" needs 7 bytes with its terminator,
        // so a size of 6 leaves the buffer untouched.
        EXPECT_EQ(b.view.query_source(out, cases[i].size), 1);
        // A null expectation means that the text comes back whole.
        const std::string expected = cases[i].expected ? cases[i].expected : cases[i].text;
        EXPECT_EQ(std::string(out), expected) << "case " << i;
    }
}

} // namespace
