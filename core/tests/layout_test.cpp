/*
 * Checks small helpers that work on plain values: splitting and joining lists of layout numbers,
 * finding the profile section for a type, replacing the port digit in a comma-separated string,
 * and copying and filling memory. The tests call them directly and need neither a home directory
 * nor a desktop.
 */
#include "commport.h"
#include "layout.h"

#include <kscore.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LayoutValues, SplitAtCommaBlank) {
    struct Case {
        const char* text;
        std::vector<int16_t> expected;
    };
    // Only a comma with a blank after it separates values. In "10,20, 30, 40" the first piece is
    // "10,20", which reads as 10, so three values are left and the last becomes 0. A negative,
    // missing or non-numeric value gives 0, and a fifth one is ignored.
    const Case cases[] = {
        {"10, 20, 300, 400", {10, 20, 300, 400}},
        {"-4, 5, 6, 7", {0, 5, 6, 7}},
        {"10, 20", {10, 20, 0, 0}},
        {"10,20, 30, 40", {10, 30, 40, 0}},
        {"12abc, x, 7, 8", {12, 0, 7, 8}},
        {"", {0, 0, 0, 0}},
        {"1, 2, 3, 4, 5", {1, 2, 3, 4}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Starts at -1, so an element that split_values did not write would differ from a real 0.
        std::vector<int16_t> got(cases[i].expected.size(), -1);
        kscore::split_values(cases[i].text, got);
        EXPECT_EQ(got, cases[i].expected) << "case " << i;
    }
    const int16_t v[3] = {1, -2, 300};
    EXPECT_EQ(kscore::join_values(v), "1, -2, 300");
}

TEST(LayoutValues, Sections) {
    struct Case {
        int type;
        const char* section;
    };
    const Case cases[] = {{5, "Transmit"},  {6, "TransmitLog"}, {8, "ReceiveLog"},
                          {10, "KsPrintr"}, {7, nullptr},       {0, nullptr}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const char* got = kscore::layout_section(cases[i].type);
        // A null section is compared as "-", since a std::string cannot be built from a null
        // pointer.
        EXPECT_EQ(got ? std::string(got) : "-", cases[i].section ? cases[i].section : "-")
            << "case " << i;
    }
}

TEST(PortDigit, AfterTheThirdComma) {
    struct Case {
        std::string misc;
        int port;
        bool changed;
        std::string expected;
    };
    // The digit is put in after the third comma even if nothing stood there. With fewer than three
    // commas the string stays as it was and the result is false.
    const Case cases[] = {
        {"a,b,c,1,x", 3, true, "a,b,c,3,x"}, {"a,b,c,", 2, true, "a,b,c,2"},
        {"a,b,c", 2, false, "a,b,c"},        {"a,b", 2, false, "a,b"},
        {",,,4", 1, true, ",,,1"},           {"a,b,c,d,e,f", 4, true, "a,b,c,4,e,f"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string misc = cases[i].misc;
        EXPECT_EQ(kscore::put_port_digit(misc, cases[i].port), cases[i].changed) << "case " << i;
        EXPECT_EQ(misc, cases[i].expected) << "case " << i;
    }
}

TEST(Memory, CopyAndFill) {
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    COPYBYTES(buf, buf + 4, 0);
    EXPECT_EQ(buf[0], 1);
    COPYBYTES(buf + 1, buf, 3); // first byte first: an overlapping copy smears forward
    // The 1 copied to buf[1] is the source of the next step, and so on; memmove would give 1, 1,
    // 2, 3, 5.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{1, 1, 1, 1, 5}));
    // Only the low byte of 0x1AB is used.
    SETBYTES(buf, 3, 0x1AB);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 1}));
    // The count is in words: two words fill four bytes, low byte first, and buf[4] keeps its 5.
    EXPECT_EQ(SETWORDS(buf, 2, 0x1234), 0x1234);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5),
              (std::vector<uint8_t>{0x34, 0x12, 0x34, 0x12, 5}));
}

} // namespace
