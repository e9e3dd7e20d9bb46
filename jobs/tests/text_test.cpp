// Error texts, the line preprocessor and the dial-character filter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ksjobs.h"

// The high byte picks the family and the low byte the text in it, so 0x8A05 and 0x8C05 can share a
// text while 0x8C5A has one of its own. A low byte without a text, as in 0x8A0E or 0x8E05, gives
// plain Error.
TEST(ErrorTexts, CodesChooseTheirFamilysText) {
    struct Case {
        WORD code;
        const char* expected;
    } cases[] = {
        {0, "OK"},
        {0x0005, "Error"},
        {0x00FF, "Error"},
        {0x8179, "Modem does not exist"},
        {0x8101, "Invalid port number"},
        {0x8106, "Set device state"},
        {0x817C, "Incorrect modem type"},
        {0x8130, "Error"},
        {0x8A05, "DOS error: access denied"},
        {0x8C05, "DOS error: access denied"},
        {0x8C5A, "DOS error: system not loaded"},
        {0x8A0E, "Error"},
        {0x8302, "Cannot obtain device context."},
        {0x8122, "Cannot obtain device context."},
        {0x831A, "Invalid logo file format"},
        {0x8D0A, "No dial tone"},
        {0x8113, "No dial tone"},
        {0x8B00, "CAS error: multiplex handler failure"},
        {0x8E04, "Cannot retrieve CAS log"},
        {0x8E05, "Error"},
        {0x8904, "Error"},
        {0x8000, "Error"},
        {0x8200, "Error"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        char buf[300];
        // Filling the buffer with x makes a missing terminator show as extra characters.
        std::memset(buf, 'x', sizeof buf);
        const int16_t n = GETSENDFAXERRORSTRING(cases[i].code, buf);
        EXPECT_STREQ(buf, cases[i].expected) << "case " << i;
        EXPECT_EQ(n, int16_t(std::strlen(cases[i].expected))) << "case " << i;
        GETRECVFAXERRORSTRING(cases[i].code, buf);
        EXPECT_STREQ(buf, cases[i].expected) << "case " << i;
    }
}

TEST(LinePreprocessor, IncludesFieldCodesAndTabs) {
    const char* sales = "Sales   ";
    const LineMacroEntry table[] = {
        {"rn", sales}, {"pt", "3"}, {"sp", " "}, {"long", "0123456789"}, {nullptr, nullptr},
    };
    struct Case {
        const char* line;
        const LineMacroEntry* table;
        WORD tab;
        int16_t result;
        const char* expected;
    } cases[] = {
        {"##INCLUDE=logo.bmp", table, 8, 1, "logo.bmp"},
        {"##include sign.bmp", table, 8, 1, "sign.bmp"},
        {"##Include\t= pic.bmp\n", nullptr, 8, 1, "pic.bmp"},
        {"##include", table, 8, 0, "##include"},
        {"x ##include a.bmp", table, 8, 0, "x ##include a.bmp"},
        {"To: <<rn>>.", table, 8, 0, "To: Sales."},
        {"<<pt>> pages, <<pt>> left", table, 8, 0, "3 pages, 3 left"},
        {"[<<sp>>]", table, 8, 0, "[ ]"},
        {"a<<xx>>b", table, 8, 0, "a<<xx>>b"},
        {"a<<b", table, 8, 0, "a<<b"},
        {"<<RN>>", table, 8, 0, "<<RN>>"},
        {"To: <<rn>>", nullptr, 8, 0, "To: <<rn>>"},
        {"a\tb", table, 8, 0, "a       b"},
        {"abcdefgh\tb", table, 8, 0, "abcdefgh        b"},
        {"\t<<pt>>", table, 4, 0, "    3"},
        {"plain", table, 8, 0, "plain"},
    };
    // An include line returns 1 and leaves just the file name, even without a table; it counts
    // only at the start of the line and with a name after it. Codes that are unknown, unclosed or
    // in the wrong case stay as written. Tabs run to the next stop: with 8, one character is
    // followed by 7 blanks, and eight characters by 8.
    for (size_t i = 0; i < std::size(cases); ++i) {
        char out[512];
        EXPECT_EQ(PREPROCESSALINE(out, cases[i].line, cases[i].table, cases[i].tab),
                  cases[i].result)
            << "case " << i;
        EXPECT_STREQ(out, cases[i].expected) << "case " << i;
    }
}

TEST(LinePreprocessor, LongLinesAreCutAtTheBuffer) {
    const LineMacroEntry table[] = {{"v", "0123456789"}, {nullptr, nullptr}};
    struct Case {
        std::string line;
        WORD tab;
        size_t limit; // longest output the caller's buffer of 256 + tab + 1 must take
    } cases[] = {
        {std::string(1000, 'a'), 8, 256},
        {std::string(100, '\t'), 8, 256 + 8},
        {std::string(255, 'a') + "\t\t", 8, 256 + 8},
        {[] {
             std::string s;
             for (int i = 0; i < 60; ++i)
                 s += "<<v>>";
             return s;
         }(),
         8, 256},
        {std::string(300, 'b') + "<<v>>", 8, 256},
    };
    // A tab may run past 256 by up to one stop: 255 letters take one blank to reach 256, and the
    // second tab may then add 8, up to 264. Letters and values stop at 256, so sixty values of ten
    // characters are cut from 600.
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string out(2048, '\x7f');
        PREPROCESSALINE(out.data(), cases[i].line.c_str(), table, cases[i].tab);
        const size_t n = std::strlen(out.c_str());
        EXPECT_LE(n, cases[i].limit) << "case " << i;
        EXPECT_GE(n, 256u) << "case " << i;
        // The byte behind the terminator must still hold the fill, so nothing was written beyond
        // the end.
        EXPECT_EQ(out[n + 1], '\x7f') << "case " << i;
    }
}

TEST(LinePreprocessor, ValueLookupIsExactAndTrimsTheEnd) {
    const LineMacroEntry table[] = {
        {"rn", "  Ann  "},
        {"rn", "second"},
        {"b", " "},
        {nullptr, nullptr},
    };
    // The first of two equal names wins, and leading blanks stay. A value of a single blank is not
    // trimmed to nothing, which is what lets the sp code above insert a blank.
    EXPECT_STREQ(GETVALMACRO(table, "rn"), "  Ann");
    EXPECT_STREQ(GETVALMACRO(table, "b"), " ");
    EXPECT_EQ(GETVALMACRO(table, "Rn"), nullptr);
    EXPECT_EQ(GETVALMACRO(table, "r"), nullptr);
    EXPECT_EQ(GETVALMACRO(nullptr, "rn"), nullptr);
}

TEST(DialFilter, OnlyDialCharactersReachTheModem) {
    struct Case {
        const char* number;
        WORD result;
        const char* expected;
    } cases[] = {
        {"555-0100", 0, "5550100"},
        {"+44 20 7946 0000", MODEM_INVALID_PHONE, ""},
        {"(030) 12.34/56", 0,
         "0301234"
         "56"},
        {"9,,1234#*", 0, "9,,1234#*"},
        {"T9W@!P12", 0, "T9W@!P12"},
        {"t9w1p2", 0, "t9w1p2"},
        {"5551234;ATH", MODEM_INVALID_PHONE, ""},
        {"555\r\nAT&F", MODEM_INVALID_PHONE, ""},
        {"555+++", MODEM_INVALID_PHONE, ""},
        {"12S=3", MODEM_INVALID_PHONE, ""},
        {"", MODEM_INVALID_PHONE, ""},
        {"---", MODEM_INVALID_PHONE, ""},
        {",,,", MODEM_INVALID_PHONE, ""},
    };
    // Common separators are dropped, but a plus, semicolon, equals sign or line break refuses the
    // whole number with an empty result. So does a number without a digit: three commas are dial
    // characters and still fail. The buffer starts as junk to show that a refusal empties it.
    for (size_t i = 0; i < std::size(cases); ++i) {
        char out[41];
        std::strcpy(out, "junk");
        EXPECT_EQ(FILTERDIALSTRING(cases[i].number, out, sizeof out), cases[i].result)
            << "case " << i;
        EXPECT_STREQ(out, cases[i].expected) << "case " << i;
    }
    char small[4];
    // Four digits and a terminator need five bytes, so the number is refused rather than cut to a
    // different one; three digits fit exactly.
    EXPECT_EQ(FILTERDIALSTRING("1234", small, sizeof small), MODEM_INVALID_PHONE);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(FILTERDIALSTRING("123", small, sizeof small), 0);
    EXPECT_EQ(FILTERDIALSTRING(nullptr, small, sizeof small), MODEM_INVALID_PHONE);
}
