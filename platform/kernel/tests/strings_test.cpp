/*
 * Checks the string calls of the Windows interface: formatting, copying, case conversion and
 * character classes in code page 1252, and the order of text comparison. Formatting goes through
 * one helper that also checks the returned length. The comparison cases look only at the sign of a
 * result, and a sort at the end shows that the order holds together over a list.
 */
#include "kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The buffer is larger than the 1024 bytes a result may take and starts full of 'Z'. A returned
// count that does not match the position of the terminating zero is therefore noticed.
std::string fmt(const char* f, ...) {
    char buf[1100];
    std::memset(buf, 'Z', sizeof buf);
    va_list ap;
    va_start(ap, f);
    const int n = wvsprintf(buf, f, ap);
    va_end(ap);
    EXPECT_EQ(size_t(n), std::strlen(buf));
    return buf;
}

TEST(Strings, WsprintfFormats) {
    struct Case {
        std::string got, expected;
    };
    const char* null_text = nullptr;
    // Without 'l' only 16 bits count: 40000 - 65536 = -25536 and 70000 - 65536 = 4464. With the
    // '0' flag the sign comes before the zeros and counts in the width, so -42 in "%05d" is
    // "-0042". After an unknown type the letter itself is printed, and a lone '%' at the end
    // prints nothing.
    const Case cases[] = {
        {fmt("%d|%i|%u", -5, 42, 65535), "-5|42|65535"},
        {fmt("%d", 40000), "-25536"}, // without 'l' a number is 16 bits
        {fmt("%u", 70000), "4464"},
        {fmt("%ld|%lu|%lx|%lX", -70000L, 4000000000UL, 0xABCDEF12UL, 0xABCDEF12UL),
         "-70000|4000000000|abcdef12|ABCDEF12"},
        {fmt("%ld", int32_t(-2)), "-2"},
        {fmt("%x|%X|%#x|%#X", 255, 255, 255, 255), "ff|FF|0xff|0XFF"},
        {fmt("[%5d][%-5d][%05d][%05d]", 42, 42, 42, -42), "[   42][42   ][00042][-0042]"},
        {fmt("[%.3d][%6.3d][%-6.3d]", 7, 7, 7), "[007][   007][007   ]"},
        {fmt("%10lu", 123456UL), "    123456"},
        {fmt("%5u", 12345), "12345"},
        {fmt("[%s][%8s][%-8s][%.2s][%5.1s]", "abc", "abc", "abc", "abc", "abc"),
         "[abc][     abc][abc     ][ab][    a]"},
        {fmt("%s", null_text), "(null)"},
        {fmt("%c%c%3c", 'a', 'b', 'c'), "ab  c"},
        {fmt("100%% %q"), "100% q"},
        {fmt("%02u:%02u", 9, 5), "09:05"},
        {fmt("%s\\%s.drv", "C:\\WINDOWS\\SYSTEM", "HPPCL"), "C:\\WINDOWS\\SYSTEM\\HPPCL.drv"},
        {fmt("trailing %"), "trailing "},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i;
}

TEST(Strings, WsprintfCutsAt1024) {
    std::string big(2000, 'x');
    char buf[1100];
    // The call is given no buffer size; the limit is fixed at 1024 bytes, which is 1023 characters
    // and the zero.
    EXPECT_EQ(wsprintf(buf, "%s", big.c_str()), 1023);
    EXPECT_EQ(std::strlen(buf), 1023u);
}

TEST(Strings, LstrFunctions) {
    char buf[16];
    EXPECT_EQ(lstrcpy(buf, "abc"), buf);
    EXPECT_EQ(lstrcat(buf, "de"), buf);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(lstrlen(buf), 5);
    EXPECT_EQ(lstrlen(nullptr), 0);
    lstrcpyn(buf, "123456789", 4);
    EXPECT_STREQ(buf, "123") << "max counts the terminating zero";
    lstrcpyn(buf, "12", 8);
    EXPECT_STREQ(buf, "12");
    lstrcpyn(buf, "xyz", 0);
    EXPECT_STREQ(buf, "12") << "max 0 writes nothing";
}

TEST(Strings, CaseAndClassesOnCodePage1252) {
    char s[] = "Hello \xE9t\xE9 \xFF\x9A\xDF \xD7\xF7 123";
    AnsiUpper(s);
    // Case pairs are not all 0x20 apart: 0xFF goes to 0x9F and 0x9A to 0x8A. 0xDF has no upper
    // case here, and 0xD7 and 0xF7 are signs, not letters, although they lie 0x20 apart.
    EXPECT_STREQ(s, "HELLO \xC9T\xC9 \x9F\x8A\xDF \xD7\xF7 123");
    AnsiLower(s);
    EXPECT_STREQ(s, "hello \xE9t\xE9 \xFF\x9A\xDF \xD7\xF7 123");
    // A pointer value that fits in one byte is taken as the character itself, and the result comes
    // back the same way. The uint8_t cast matters: a signed char would be extended to a large
    // value that looks like an address.
    EXPECT_EQ(uintptr_t(AnsiUpper(reinterpret_cast<LPSTR>(uintptr_t(uint8_t('\xE4'))))), 0xC4u)
        << "the single character form";
    EXPECT_EQ(uintptr_t(AnsiLower(reinterpret_cast<LPSTR>(uintptr_t('Q')))), uintptr_t('q'));
    char b[] = "ab\0cd";
    EXPECT_EQ(AnsiUpperBuff(b, 5), 5u);
    EXPECT_EQ(std::memcmp(b, "AB\0CD", 5), 0) << "a buffer converts past zeros";
    char one[2] = {'x', 0};
    EXPECT_EQ(AnsiUpperBuff(one, 0), 0u);
    EXPECT_EQ(one[0], 'x') << "length 0 touches nothing (never 64 KB past an empty text)";

    struct Case {
        char c;
        bool alpha, upper, lower, alnum;
    };
    // 0xDF counts as lower case although it has no upper-case partner, and the superscript two,
    // 0xB2, is neither letter nor digit.
    const Case cases[] = {
        {'a', 1, 0, 1, 1},    {'Z', 1, 1, 0, 1},    {'5', 0, 0, 0, 1},    {' ', 0, 0, 0, 0},
        {'\xC0', 1, 1, 0, 1}, {'\xE0', 1, 0, 1, 1}, {'\xD7', 0, 0, 0, 0}, {'\xF7', 0, 0, 0, 0},
        {'\xDF', 1, 0, 1, 1}, {'\x8A', 1, 1, 0, 1}, {'\xFF', 1, 0, 1, 1}, {'\xB2', 0, 0, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(IsCharAlpha(c.c) != 0, c.alpha) << "case " << i;
        EXPECT_EQ(IsCharUpper(c.c) != 0, c.upper) << "case " << i;
        EXPECT_EQ(IsCharLower(c.c) != 0, c.lower) << "case " << i;
        EXPECT_EQ(IsCharAlphaNumeric(c.c) != 0, c.alnum) << "case " << i;
    }
    const char* t = "ab";
    EXPECT_EQ(AnsiNext(t), t + 1);
    EXPECT_EQ(AnsiNext(t + 2), t + 2) << "stays on the terminating zero";
    EXPECT_EQ(AnsiPrev(t, t + 1), t);
    EXPECT_EQ(AnsiPrev(t, t), t);
}

// The comparisons promise only a sign, so the tests reduce a result to -1, 0 or 1.
int sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

TEST(Strings, CompareOrder) {
    struct Case {
        const char* a;
        const char* b;
        int cmp, cmpi;
    };
    // Letters decide over the whole text first, then accents, then case with lower before upper.
    // So "ab" comes before "Ac" because b precedes c, and "\xE9te" before "etz" in spite of its
    // accent. 0xDF is compared as "ss" and 0xE6 as "ae", and each comes after the plain spelling
    // when the rest is equal. Its literal is split because the e after \xDF would be read as
    // another hex digit. A null pointer compares like an empty text.
    const Case cases[] = {
        {"abc", "ABC", -1, 0}, // lower before upper, equal ignoring case
        {"ab", "Ac", -1, -1},  // letters decide before case
        {"Ab", "ab", 1, 0},
        {"abc", "abcd", -1, -1},
        {"", "a", -1, -1},
        {"Zebra", "apple", 1, 1},   // alphabetical, not code order
        {"\xE9t\xE9", "ete", 1, 1}, // accent after plain
        {"\xE9te", "etz", -1, -1},  // ...but letters decide first
        {"\xC9T\xC9", "\xE9t\xE9", 1, 0},
        {"Stra\xDF"
         "e",
         "Strasse", 1, 1},
        {"Strasse", "Strasze", -1, -1},
        {"\xE6on", "aeon", 1, 1},
        {"a-b", "a1b", -1, -1}, // punctuation < digits
        {"9", "a", -1, -1},     // digits < letters
        {"_", "a", -1, -1},
        {"[", "a", -1, -1}, // unlike code order ('[' > 'A')
        {"abc", "abc", 0, 0},
        {nullptr, "", 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(sign(lstrcmp(cases[i].a, cases[i].b)), cases[i].cmp) << "case " << i;
        EXPECT_EQ(sign(lstrcmpi(cases[i].a, cases[i].b)), cases[i].cmpi) << "case " << i;
        // Swapping the arguments must turn the sign around.
        EXPECT_EQ(sign(lstrcmpi(cases[i].b, cases[i].a)), -cases[i].cmpi) << "case " << i;
    }
    std::vector<std::string> names = {"smith", "Smith", "SMITH", "Sm\xEFth", "Smyth", "Smit"};
    // std::sort needs a consistent order; a comparison that contradicted itself would make the
    // sort undefined.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return lstrcmp(a.c_str(), b.c_str()) < 0;
    });
    EXPECT_EQ(names,
              (std::vector<std::string>{"Smit", "smith", "Smith", "SMITH", "Sm\xEFth", "Smyth"}));
}

} // namespace
