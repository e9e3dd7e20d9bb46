/*
 * Checks the conversion of packed DOS dates and times into text, day numbers and separate fields,
 * and the functions that read the clock. The text tests build their formats with make_intl and
 * pass them in directly. The exported string functions instead use the shared formats behind
 * intl(), so the test that changes them puts the defaults back.
 */
#include "intl.h"

#include <kscore.h>

#include <gtest/gtest.h>

namespace {

// Packs the years since 1980 from bit 9, the month from bit 5 and the day from bit 0. 5 January
// 1994 becomes 14 * 512 + 1 * 32 + 5 = 7205.
constexpr WORD dos_date(unsigned y, unsigned m, unsigned d) {
    return WORD(((y - 1980) << 9) | (m << 5) | d);
}
// Seconds are stored in steps of two, so 13:05:08 holds 4 in its low five bits and an odd second
// is rounded down.
constexpr WORD dos_time(unsigned h, unsigned m, unsigned s) {
    return WORD((h << 11) | (m << 5) | (s / 2));
}

TEST(Dates, TextInTheIntlFormats) {
    struct Case {
        const char* s_date;
        const char* short_date;
        WORD date;
        const char* expected;
    };
    // The third field is padded to two digits whatever it holds, the first two are not: day 5 is 5
    // in the middle but 05 at the end, and the year 2000 is 00 at the end but 0 in front.
    const Case cases[] = {
        {"/", "mm/dd/yyyy", dos_date(1994, 1, 5), "1/5/94"},
        {".", "dd.MM.yyyy", dos_date(1994, 1, 5), "5.1.94"},
        {"-", "yyyy-MM-dd", dos_date(1994, 1, 5), "94-1-05"},
        {"/", "mm/dd/yyyy", dos_date(1999, 12, 31), "12/31/99"},
        {"/", "mm/dd/yyyy", dos_date(2000, 1, 1), "1/1/00"},
        {"/", "yyyy/mm/dd", dos_date(2000, 1, 1), "0/1/01"},
        {" - ", "d-m-y", dos_date(2007, 3, 9), "9 - 3 - 07"},
        {"%s%n", "mm/dd/yyyy", dos_date(1994, 1, 5), "1%s%5%s%94"}, // separators are text
        {"/", "", dos_date(1994, 1, 5), "1/5/94"},                  // order stays mdy
        {"/", "yy", dos_date(1994, 1, 5), "94/5/94"},               // only the first letter found
        {"/", "DMY", dos_date(1994, 1, 5), "5/1/94"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const kscore::IntlFormats f = kscore::make_intl(c.s_date, ":", c.short_date);
        EXPECT_EQ(kscore::date_text(f, c.date), c.expected) << "case " << i;
    }
}

TEST(Dates, TimeText) {
    struct Case {
        const char* s_time;
        WORD time;
        const char* expected;
    };
    // Minutes and seconds have two digits, while the hour is not padded.
    const Case cases[] = {
        {":", dos_time(13, 5, 8), "13:05:08"},
        {":", dos_time(0, 0, 0), "0:00:00"},
        {".", dos_time(23, 59, 58), "23.59.58"},
        {"::::", dos_time(9, 1, 2), "9:::01:::02"}, // at most three characters
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const kscore::IntlFormats f = kscore::make_intl("/", cases[i].s_time, "");
        EXPECT_EQ(kscore::time_text(f, cases[i].time), cases[i].expected) << "case " << i;
    }
}

TEST(Dates, DayNumbers) {
    struct Case {
        WORD date;
        unsigned expected;
    };
    // Day 1 is 1 January 1980. The end of 1999 is 20 * 365 plus 5 leap days, 7305. For 1 March
    // 2100 the 120 years before give 43830, and 31 + 28 + 1 make 43890, so 2100 has no leap day.
    const Case cases[] = {
        {dos_date(1980, 1, 1), 1},
        {dos_date(1980, 12, 31), 366},
        {dos_date(1980, 3, 1), 61},
        {dos_date(1981, 1, 1), 367},
        {dos_date(1999, 12, 31), 7305},
        {dos_date(2000, 1, 1), 7306},
        {dos_date(2000, 3, 1), 7366},
        {dos_date(2100, 3, 1), 43890},
        {WORD((5 << 9) | (15 << 5) | 1), 1827 + 365 + 1}, // month 15: at most twelve months
        {WORD((0 << 9) | (0 << 5) | 0), 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GETDAYS(cases[i].date), cases[i].expected) << "case " << i;
    EXPECT_EQ(GETDAYS(dos_date(1995, 2, 1)) - GETDAYS(dos_date(1995, 1, 31)), 1);
    // 1996 is a leap year, so 29 February lies between the two dates.
    EXPECT_EQ(GETDAYS(dos_date(1996, 3, 1)) - GETDAYS(dos_date(1996, 2, 28)), 2);
}

TEST(Dates, SplittingIgnoresTheIntlOrder) {
    // A day-first order is set to show that MAKEDATE still fills year, month and day in its own
    // fixed order, while MAKEDATESTRING follows the setting.
    kscore::intl() = kscore::make_intl(".", ":", "dd.MM.yyyy");
    int16_t y = 0, m = 0, d = 0;
    EXPECT_EQ(MAKEDATE(dos_date(1994, 1, 5), &y, &m, &d), 94);
    EXPECT_EQ(y, 94);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(d, 5);
    char text[32];
    EXPECT_EQ(MAKEDATESTRING(dos_date(1994, 1, 5), text), 6);
    EXPECT_STREQ(text, "5.1.94");
    // The formats are shared by the whole process; the time text below and later tests expect the
    // defaults.
    kscore::intl() = kscore::IntlFormats{};

    int16_t h = 0, mi = 0, s = 0;
    EXPECT_EQ(MAKETIME(dos_time(13, 5, 8), &h, &mi, &s), 4);
    EXPECT_EQ(h, 13);
    EXPECT_EQ(mi, 5);
    // The seconds come back as the stored count of two-second steps, so 8 seconds gives 4, whereas
    // the text shows 08.
    EXPECT_EQ(s, 4);
    EXPECT_EQ(MAKETIMESTRING(dos_time(13, 5, 8), text), 8);
    EXPECT_STREQ(text, "13:05:08");
}

TEST(Dates, ClockResultsMatchTheirWords) {
    WORD date = 0, time = 0;
    const WORD d = GETDATE(&date);
    const WORD t = GETTIME(&time);
    // The low byte of the result is the year since 1980; for GETTIME below, the high byte is the
    // hour and the low byte the minute.
    EXPECT_EQ(d & 0xFF, date >> 9);
    EXPECT_LE(d >> 8, 6);
    EXPECT_EQ(t >> 8, time >> 11);
    EXPECT_EQ(t & 0xFF, (time >> 5) & 63);
    // The clock is read again here, so just the year byte is compared. A null pointer is accepted.
    EXPECT_EQ(GETDATE(nullptr) & 0xFF, d & 0xFF);
    char name[16];
    GETTIMEDATEFILENAME(name);
    // Eight characters and the four of the extension make twelve.
    EXPECT_EQ(std::string(name).size(), 12u);
    EXPECT_EQ(std::string(name).substr(8), ".KSX");
}

} // namespace
