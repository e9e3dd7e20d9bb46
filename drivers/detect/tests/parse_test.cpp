/*
 * Checks the three parsers that turn a modem's query answers into a modem type or a top speed,
 * using tables of answers and expected results. They need neither a port nor ini files, so the
 * fixture is not used.
 */
#include "internal.h"

#include <gtest/gtest.h>

namespace {

// Class 2 wins over class 1, and -1 means neither was listed. Entries count as whole items, so
// "2.0" is not class 2: "0,1,2.0" gives 1 and "0,2.0" gives -1.
TEST(ProbeAnswers, ClassList) {
    struct Case {
        const char* answer;
        int expected;
    } cases[] = {
        {"0,1,2", 2}, {"0,1,2.0", 1}, {"0", -1},      {"0,1,1.0", 1}, {"0,2", 2},     {"0,2.0", -1},
        {"0,1,8", 1}, {"2.0,1", 1},   {"0, 1, 2", 2}, {"", -1},       {"0,1,2,8", 2}, {"1", 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(detect::class_list_type(cases[i].answer), cases[i].expected) << "case " << i;
}

// Codes above 96 lose their last digit, so 146 gives 14400 and 122 gives 12000. An empty last item
// or an absurd one such as 99999 falls back to 9600.
TEST(ProbeAnswers, SpeedList) {
    struct Case {
        const char* answer;
        WORD expected;
    } cases[] = {
        {"24,48,72,73,74,96", 9600},
        {"3,24,48,72,96,146", 14400},
        {"24,48,96,121,122", 12000},
        {"96,145", 14400},
        {"24,48,192", 19200},
        {"24,48", 4800},
        {"96", 9600},
        {"24,", 9600},
        {"24,48,168", 16800},
        {"24,48,99999", 9600},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(detect::speed_list_max(cases[i].answer), cases[i].expected) << "case " << i;
}

// The digit after the dash selects the speed in steps of 2400, starting at 2400 for 0: 3 gives (3
// + 1) * 2400 = 9600. Answers without a usable range after the first comma give 9600.
TEST(ProbeAnswers, RateRange) {
    struct Case {
        const char* answer;
        WORD expected;
    } cases[] = {
        {"(0,1),(0-3),(0-4),(0-2),(0),(0),(0),(0-7)", 9600},
        {"(0,1),(0-5),(0-4)", 14400},
        {"(0,1),(0-0)", 2400},
        {"(0,1),(0-1)", 4800},
        {"(0,1),(0-2)", 7200},
        {"(0,1),(0-4)", 12000},
        {"(0-1),(0-5)", 14400}, // the first '-' after the first comma
        {"(0,1)", 9600},
        {"(0-5)", 9600},
        {"(0,1),(0-", 9600},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(detect::rate_range_max(cases[i].answer), cases[i].expected) << "case " << i;
}

} // namespace
