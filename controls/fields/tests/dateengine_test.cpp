/*
 * Exercises the date engine without a window: a picture is set, a record supplies the value, and a
 * step, key, raw text or completion changes it. The tests then compare the value or the displayed
 * text with tables of expected results, or with std::chrono for the calendar. Table rows build a
 * fresh engine, so no row depends on the one before. Records take seconds first, months from 0 and
 * years less 1900, while value() holds the full year.
 */
#include "dateengine.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using ksfields::DateEngine;
namespace chr = std::chrono;

// EXPECT is used because a fatal ASSERT needs a function returning void. A refused picture is
// reported and the test goes on with that engine.
DateEngine engine(const char* picture, const char* am = "", const char* pm = "") {
    DateEngine d;
    EXPECT_TRUE(d.set_picture(picture, am, pm)) << picture;
    return d;
}

chr::year_month_day ymd_of(const DateEngine& d) {
    const auto& v = d.value();
    return chr::year{v.year} / chr::month{unsigned(v.month + 1)} / chr::day{unsigned(v.day)};
}

// Every day of the engine's range against the standard calendar: weekday, leap years, and
// stepping a day up and down with the carries into month and year.
TEST(DateEngine, CalendarAgreesWithChronoOverTheWholeRange) {
    DateEngine d = engine("mm/dd/yyyy");
    const chr::sys_days first = chr::year{1900} / 1 / 1, last = chr::year{9999} / 12 / 31;
    int failures = 0;
    // Close to three million days are walked, so the loop ends after five counted failures instead
    // of flooding the log.
    for (chr::sys_days day = first; day <= last && failures < 5; day += chr::days{1}) {
        chr::year_month_day ymd{day};
        int y = int(ymd.year()), m = int(unsigned(ymd.month())) - 1, dd = int(unsigned(ymd.day()));
        int wd = int(chr::weekday{day}.c_encoding());
        if (ksfields::weekday_of(y, m, dd) != wd) ++failures;
        // Leap years are compared once a year, on 1 February.
        if (dd == 1 && m == 1 && ksfields::is_leap(y) != ymd.year().is_leap()) ++failures;
        ASSERT_TRUE(d.set_record(0, 0, 0, dd, m, y - 1900));
        EXPECT_EQ(d.value().weekday, wd);
        d.step('D', true);
        // The range is a ring: a step up from 31 December 9999 gives 1 January 1900, and the step
        // down further on has to return from there.
        chr::year_month_day next =
            day == last ? chr::year_month_day{first} : chr::year_month_day{day + chr::days{1}};
        if (ymd_of(d) != next) {
            ++failures;
            ADD_FAILURE() << "up from " << y << "-" << m + 1 << "-" << dd;
        }
        if (d.value().weekday != int(chr::weekday{chr::sys_days{next}}.c_encoding())) ++failures;
        d.step('D', false);
        if (ymd_of(d) != ymd) {
            ++failures;
            ADD_FAILURE() << "down to " << y << "-" << m + 1 << "-" << dd;
        }
    }
    EXPECT_EQ(failures, 0);
}

struct StepCase {
    const char* picture;
    int y, m, d; // m from 1
    char field;
    bool up;
    int ey, em, ed;
};

// A day step carries into month and year. A month or year step shortens the day to fit: 31 March
// down one month gives 28 February in 1995 and 29 February in 1996. Years wrap at the ends of the
// range, which is narrower for a yy picture.
TEST(DateEngine, Steps) {
    const StepCase cases[] = {
        {"m/d/yyyy", 1995, 2, 28, 'D', true, 1995, 3, 1},
        {"m/d/yyyy", 1996, 2, 28, 'D', true, 1996, 2, 29},
        {"m/d/yyyy", 1996, 2, 29, 'Y', true, 1997, 2, 28},
        {"m/d/yyyy", 1995, 3, 31, 'M', false, 1995, 2, 28},
        {"m/d/yyyy", 1996, 3, 31, 'M', false, 1996, 2, 29},
        {"m/d/yyyy", 1996, 1, 31, 'M', true, 1996, 2, 29},
        {"m/d/yyyy", 1999, 12, 31, 'D', true, 2000, 1, 1},
        {"m/d/yyyy", 1900, 1, 1, 'Y', false, 9999, 1, 1},
        {"m/d/yyyy", 9999, 12, 31, 'D', true, 1900, 1, 1},
        {"m/d/yyyy", 1900, 1, 1, 'M', false, 9999, 12, 1},
        // Two-digit years are 1980..2079.
        {"m/d/yy", 1999, 12, 31, 'D', true, 2000, 1, 1},
        {"m/d/yy", 1980, 1, 1, 'Y', false, 2079, 1, 1},
        {"m/d/yy", 2079, 6, 1, 'Y', true, 1980, 6, 1},
        {"m/d/yy", 2079, 12, 31, 'D', true, 1980, 1, 1},
        {"m/d/yy", 1980, 1, 1, 'D', false, 2079, 12, 31},
        {"dddd, mmmm d, yyyy", 1994, 3, 5, 'W', true, 1994, 3, 6},
    };
    for (const auto& c : cases) {
        DateEngine d = engine(c.picture);
        ASSERT_TRUE(d.set_record(0, 0, 0, c.d, c.m - 1, c.y - 1900));
        d.step(c.field, c.up);
        EXPECT_EQ(d.value().year, c.ey) << c.picture << " " << c.field << " " << c.y;
        EXPECT_EQ(d.value().month, c.em - 1) << c.picture << " " << c.field << " " << c.y;
        EXPECT_EQ(d.value().day, c.ed) << c.picture << " " << c.field << " " << c.y;
        // weekday_of() can serve as the reference because the calendar test compares it with
        // chrono.
        EXPECT_EQ(d.value().weekday, ksfields::weekday_of(c.ey, c.em - 1, c.ed));
    }
}

TEST(DateEngine, TimeStepsCarryButLeaveTheDate) {
    DateEngine d = engine("m/d/yy h:tt:ss e", "AM", "PM");
    ASSERT_TRUE(d.set_record(59, 59, 23, 31, 11, 99));
    d.step('S', true);
    EXPECT_EQ(d.value().hour, 0);
    EXPECT_EQ(d.value().minute, 0);
    EXPECT_EQ(d.value().second, 0);
    EXPECT_EQ(d.value().day, 31);
    EXPECT_EQ(d.display(), "12/31/99 12:00:00 AM");
    // The minute borrows from the hour, so 0:00 goes back to 23:59, while the seconds and the date
    // stay.
    d.step('T', false);
    EXPECT_EQ(d.display(), "12/31/99 11:59:00 PM");
}

// A single m or d pads with a blank, a double one with a zero. Full names fill nine places, the
// length of Wednesday and September, so the fields behind them don't shift. For 14:05, hhh shows
// 02 with PM, while hhhh shows 14 and leaves the marker blank.
TEST(DateEngine, LayoutsAndRendering) {
    struct Row {
        const char* picture;
        int y, m, d, h, mi, s;
        const char* shown;
    } rows[] = {
        {"m/d/yy", 1994, 3, 5, 0, 0, 0, " 3/ 5/94"},
        {"dddd, mmmm d, yyyy", 1994, 3, 5, 0, 0, 0, "Saturday , March      5, 1994"},
        {"MM/DD/YYYY", 2000, 1, 1, 0, 0, 0, "01/01/2000"},
        {"ddd mmm dd yy", 2005, 7, 4, 0, 0, 0, "Mon Jul 04 05"},
        {"h:tt:ss e", 1994, 1, 1, 0, 30, 0, "12:30:00 AM"},
        {"hhh:tt e", 1994, 1, 1, 14, 5, 0, "02:05 PM"},
        {"hhhh:tt e", 1994, 1, 1, 14, 5, 0, "14:05   "},
        {"hh.tt", 1994, 1, 1, 7, 9, 0, " 7.09"},
    };
    for (const Row& r : rows) {
        DateEngine d = engine(r.picture, "AM", "PM");
        ASSERT_TRUE(d.set_record(r.s, r.mi, r.h, r.d, r.m - 1, r.y - 1900));
        EXPECT_EQ(d.display(), r.shown) << r.picture;
    }
    DateEngine d = engine("dddd, mmmm d, yyyy");
    // Places of a field carry its letter and literal places are spaces, here two for the comma and
    // the blank after it.
    EXPECT_EQ(d.map(), std::string("WWWWWWWWW  MMMMMMMMM DD  YYYY"));
    EXPECT_EQ(d.field('W').width, 9);
    // The marker field takes the width of the longer text, six for "Nachm.".
    EXPECT_EQ(engine("h:tt e", "AM", "Nachm.").text_limit(), 2 + 1 + 2 + 1 + 6 + 1);
    EXPECT_EQ(engine("h:tt e", "AM", "PM").empty_display(), "  :   EE");
}

// A picture with date parts needs day, month and year together, and the weekday name dddd does not
// stand in for the day. Time parts may appear alone.
TEST(DateEngine, PicturesThatAreRefused) {
    const char* refused[] = {"mm/yy", "dd/mm", "dddd mm yy", "--/--", ""};
    for (const char* p : refused) {
        DateEngine d;
        EXPECT_FALSE(d.set_picture(p, "", "")) << p;
    }
    const char* accepted[] = {"hh:tt", "e", "ss", "d/m/y"};
    for (const char* p : accepted) {
        DateEngine d;
        EXPECT_TRUE(d.set_picture(p, "", "")) << p;
    }
}

// Raw text is the fields' digits in picture order without separators, so "0229" is too short for
// mm/dd/yy. Years 80 to 99 fall in 19xx and 00 to 79 in 20xx; 022999 therefore means 1999, which
// has no 29 February. Fields the picture lacks come back as -1.
TEST(DateEngine, RawTextAndTheTwoDigitWindow) {
    struct Row {
        const char* picture;
        const char* raw;
        bool ok;
        int year, month, day, hour;
    } rows[] = {
        {"mm/dd/yy", "123179", true, 2079, 11, 31, -1},
        {"mm/dd/yy", "010180", true, 1980, 0, 1, -1},
        {"mm/dd/yy", "022900", true, 2000, 1, 29, -1},
        {"mm/dd/yy", "022999", false, 0, 0, 0, 0},
        {"mm/dd/yy", "0229", false, 0, 0, 0, 0},
        {"mm/dd/yyyy", "12311899", false, 0, 0, 0, 0},
        {"mm/dd/yyyy", "02291900", false, 0, 0, 0, 0},
        {"mm/dd/yyyy", "02292000", true, 2000, 1, 29, -1},
        {"mm/dd/yyyy", "13012000", false, 0, 0, 0, 0},
        {"hh:tt", "2359", true, -1, -1, -1, 23},
        {"hh:tt", "2400", false, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        DateEngine d = engine(r.picture);
        // Starting from 4 May 1994, 03:02:01, a refused text can be seen to change nothing.
        ASSERT_TRUE(d.set_record(1, 2, 3, 4, 4, 94));
        std::string before = d.display();
        EXPECT_EQ(d.set_raw(r.raw), r.ok) << r.raw;
        if (!r.ok) {
            EXPECT_EQ(d.display(), before) << r.raw;
            EXPECT_EQ(d.value().year, 1994) << r.raw;
            continue;
        }
        EXPECT_EQ(d.value().year, r.year) << r.raw;
        EXPECT_EQ(d.value().month, r.month) << r.raw;
        EXPECT_EQ(d.value().day, r.day) << r.raw;
        EXPECT_EQ(d.value().hour, r.hour) << r.raw;
    }
    DateEngine d = engine("mm/dd/yy");
    ASSERT_TRUE(d.set_record(0, 0, 0, 1, 0, 79));
    EXPECT_EQ(d.display(), "01/01/79"); // shown as set; typed back it is 2079
    // Completion reads the shown digits again, so the year set as 1979 passes through the
    // two-digit window.
    d.complete('Y');
    EXPECT_EQ(d.value().year, 2079);
}

struct TypeCase {
    const char* name;
    const char* picture;
    int y, m, d, h; // the value before
    char clear;     // the field emptied before typing, or 0
    int pos;        // where typing starts
    const char* keys;
    bool last_ok; // the outcome of the last key
    const char* shown;
};

// A key is refused once no valid value could follow. For the year 18xx the 1 stands and the 8 is
// turned down; with 29 February showing, 1997 fails only at the 7, since 1996 was still possible.
TEST(DateEngine, TypingRules) {
    const TypeCase cases[] = {
        {"29 in a common February", "mm/dd/yyyy", 1995, 2, 1, 0, 'D', 3, "29", false, "02/2 /1995"},
        {"29 in a leap February", "mm/dd/yyyy", 1996, 2, 1, 0, 'D', 3, "29", true, "02/29/1996"},
        {"31 in April", "mm/dd/yyyy", 1996, 4, 1, 0, 'D', 3, "31", false, "04/3 /1996"},
        {"month 13", "mm/dd/yyyy", 1996, 1, 1, 0, 'M', 0, "13", false, "1 /01/1996"},
        {"February with day 30", "mm/dd/yyyy", 1996, 3, 30, 0, 'M', 0, " 2", false, "  /30/1996"},
        {"year 18xx", "mm/dd/yyyy", 1996, 3, 1, 0, 'Y', 6, "18", false, "03/01/1   "},
        {"year 2xxx", "mm/dd/yyyy", 1996, 3, 1, 0, 'Y', 6, "2005", true, "03/01/2005"},
        {"leap day kept from a common year", "mm/dd/yyyy", 1996, 2, 29, 0, 'Y', 6, "1997", false,
         "02/29/199 "},
        {"minutes 60", "hh:tt", 1996, 1, 1, 5, 'T', 3, "6", false, " 5:  "},
        {"letter in a digit field", "mm/dd/yy", 1996, 1, 1, 0, 0, 0, "x", false, "01/01/96"},
        {"hour 24", "hhhh:tt", 1996, 1, 1, 5, 'H', 0, "24", false, "2 :00"},
        {"hour 12 on a 12-hour clock", "h:tt e", 1996, 1, 1, 15, 'H', 0, "12", true, "12:00 PM"},
    };
    for (const auto& c : cases) {
        DateEngine d = engine(c.picture, "AM", "PM");
        ASSERT_TRUE(d.set_record(0, 0, c.h, c.d, c.m - 1, c.y - 1900)) << c.name;
        if (c.clear) {
            const auto& f = d.field(c.clear);
            // display() gives access to the engine's own string, so the field is blanked there
            // while the value keeps its old number.
            d.display().replace(size_t(f.start), size_t(f.width), size_t(f.width), ' ');
        }
        int pos = c.pos;
        bool ok = true;
        for (const char* k = c.keys; *k; ++k) {
            // Literal places have no field letter and are stepped over. A refused key leaves pos
            // where it is, and ok ends up holding the result of the last key.
            while (d.letter_at(pos) == ' ')
                ++pos;
            ok = d.type(pos, *k);
            if (ok) ++pos;
        }
        EXPECT_EQ(ok, c.last_ok) << c.name;
        EXPECT_EQ(d.display(), c.shown) << c.name;
    }
    // Typing 1 and 2 into a 12-hour field: noon in the afternoon, midnight in the morning.
    for (int hour : {15, 9}) {
        DateEngine d = engine("h:tt e", "AM", "PM");
        ASSERT_TRUE(d.set_record(0, 0, hour, 1, 0, 96));
        // Only the hour digits are blanked; the marker and the value's hour remain to settle which
        // half of the day 12 belongs to.
        d.display().replace(0, 2, "  ");
        ASSERT_TRUE(d.type(0, '1'));
        ASSERT_TRUE(d.type(1, '2'));
        EXPECT_EQ(d.value().hour, hour > 12 ? 12 : 0);
    }
}

// The letter matches in either case. Choosing September from 31 July shortens the day to 30, and
// choosing a weekday moves the date itself, from Monday the 7th to Wednesday the 9th.
TEST(DateEngine, NamesByTheirFirstLetter) {
    DateEngine d = engine("mmmm d, yyyy");
    ASSERT_TRUE(d.set_record(0, 0, 0, 31, 6, 94)); // 31 July
    ASSERT_TRUE(d.choose_name('M', 's'));
    EXPECT_EQ(d.value().month, 8);
    EXPECT_EQ(d.value().day, 30);
    EXPECT_FALSE(d.choose_name('M', 'x'));

    DateEngine w = engine("dddd m/d/yyyy");
    ASSERT_TRUE(w.set_record(0, 0, 0, 7, 2, 94)); // Monday 7 March 1994
    ASSERT_EQ(w.value().weekday, 1);
    ASSERT_TRUE(w.choose_name('W', 'W'));
    EXPECT_EQ(w.value().day, 9);
    EXPECT_EQ(w.value().weekday, 3);
    EXPECT_EQ(w.display().substr(0, 9), "Wednesday");
}

// Blanks are filled digit by digit: an empty day becomes 01, "3 " becomes 30 and " 0" becomes 10.
// A four-digit year takes its missing digits from 1900, so a lone 2 gives 2900.
TEST(DateEngine, CompletionDefaults) {
    struct Row {
        const char* picture;
        char field;
        const char* typed; // what the field shows before completion
        const char* shown;
    } rows[] = {
        {"mm/dd/yyyy", 'D', "  ", "03/01/1996"},   {"mm/dd/yyyy", 'D', "3 ", "03/30/1996"},
        {"mm/dd/yyyy", 'Y', "2   ", "03/01/2900"}, {"mm/dd/yyyy", 'Y', "    ", "03/01/1900"},
        {"m/d/yy", 'Y', "  ", " 3/ 1/00"},         {"m/d/yy", 'D', " 0", " 3/10/96"},
    };
    for (const Row& r : rows) {
        DateEngine d = engine(r.picture);
        ASSERT_TRUE(d.set_record(0, 0, 0, 1, 2, 96));
        const auto& f = d.field(r.field);
        // The typed text has to be exactly as wide as the field, or the fields behind it would
        // shift.
        d.display().replace(size_t(f.start), size_t(f.width), r.typed);
        d.complete(r.field);
        EXPECT_EQ(d.display(), r.shown) << r.picture << " " << r.typed;
    }
}

} // namespace
