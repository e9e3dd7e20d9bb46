// DOS packed dates and times and their text forms in the user's [Intl] formats.
#pragma once

#include <win16.h>

#include <string>
#include <string_view>

namespace kscore {

struct IntlFormats {
    char order[3] = {'m', 'd', 'y'}; // which of day, month, year stands first, second, third
    std::string date_sep = "/";      // at most 3 characters
    std::string time_sep = ":";
};

// Builds the formats from [Intl] sDate, sTime and sShortDate.
IntlFormats make_intl(std::string_view s_date, std::string_view s_time,
                      std::string_view short_date);

// The formats read at the library's start, shared by every task.
IntlFormats& intl();

std::string date_text(const IntlFormats& f, WORD date);
std::string time_text(const IntlFormats& f, WORD time);

// Days since 31 December 1979 (1 January 1980 is day 1).
WORD day_number(WORD date);

// The clock's local date and time as DOS words, and the day of the week (0 = Sunday).
struct DosNow {
    WORD date;
    WORD time;
    int weekday;
};
DosNow dos_now();

} // namespace kscore
