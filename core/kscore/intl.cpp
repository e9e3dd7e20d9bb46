/*
 * Turns packed DOS dates and times into text and day counts. make_intl reduces profile strings to
 * separators and a field order, and the text functions take the result as a parameter, so they
 * work with the shared formats from intl or with others. Dates are unpacked by split_date for both
 * the text and the day count.
 */
#include "intl.h"

#include <kernel.h>

#include <algorithm>
#include <cctype>

namespace kscore {

IntlFormats& intl() {
    static IntlFormats f;
    return f;
}

IntlFormats make_intl(std::string_view s_date, std::string_view s_time,
                      std::string_view short_date) {
    IntlFormats f;
    f.date_sep = std::string(s_date.substr(0, 3));
    f.time_sep = std::string(s_time.substr(0, 3));
    int found = 0;
    char prev = 0;
    for (char raw : short_date) {
        if (found == 3) break;
        const char c = char(std::tolower(static_cast<unsigned char>(raw)));
        // A run of one letter counts once: "dd.MM.yyyy" gives d, m, y. If fewer than three fields
        // are found, the remaining places keep their defaults.
        if ((c == 'd' || c == 'm' || c == 'y') && c != prev) f.order[found++] = c;
        prev = c;
    }
    return f;
}

namespace {

struct DateParts {
    unsigned year; // full year
    unsigned month;
    unsigned day;
};

DateParts split_date(WORD date) {
    return {1980u + (date >> 9), (date >> 5) & 15u, date & 31u};
}

bool leap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

std::string two_digits(unsigned v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

} // namespace

std::string date_text(const IntlFormats& f, WORD date) {
    const DateParts d = split_date(date);
    std::string out;
    for (int i = 0; i < 3; ++i) {
        const unsigned v = f.order[i] == 'd' ? d.day : f.order[i] == 'm' ? d.month : d.year % 100;
        if (i > 0) out += f.date_sep;
        // Only the last field is padded: 5 March 2024 gives "3/5/24" in month-day-year order and
        // "24/3/05" with the year first.
        out += i < 2 ? std::to_string(v) : two_digits(v);
    }
    return out;
}

std::string time_text(const IntlFormats& f, WORD time) {
    // The hour is not padded, and the seconds come out even because the stored count is doubled.
    return std::to_string(time >> 11) + f.time_sep + two_digits((time >> 5) & 63u) + f.time_sep +
           two_digits(2u * (time & 31u));
}

WORD day_number(WORD date) {
    static constexpr unsigned kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const DateParts d = split_date(date);
    unsigned days = 0;
    for (unsigned y = 1980; y < d.year; ++y)
        days += leap(y) ? 366 : 365;
    // Month numbers outside 1..12 come only from damaged dates; count at most a year's months.
    const unsigned months_before = d.month == 0 ? 0 : std::min(d.month - 1, 12u);
    for (unsigned m = 0; m < months_before; ++m)
        days += kMonthDays[m];
    // The leap day counts only from March on: 1 March 1980 is 31 + 28 + 1 + 1 = 61.
    if (d.month >= 3 && leap(d.year)) days += 1;
    // The seven year bits end at 2107, under 47,000 days, so the sum fits a WORD.
    return WORD(days + d.day);
}

DosNow dos_now() {
    const kestro::dos::DateTime now = kestro::dos::now();
    return {now.date, now.time, now.weekday};
}

} // namespace kscore
