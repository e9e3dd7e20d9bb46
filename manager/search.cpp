/*
 * Turns packed DOS dates into seconds and tests a fax record against a period and three texts;
 * matches() upper-cases only the record's side, so criteria must go through prepared() first.
 */
#include "search.h"

#include <cstring>

#include "kernel.h"

namespace ksdesk {

int64_t civil_seconds(int year, int month, int day, int hour, int minute, int second) {
    // Days from 1970-01-01 of a proleptic Gregorian date.
    int y = year - (month <= 2);
    // Subtracting 399 makes the division round down for negative years: -1 gives era -1 and yoe
    // 399, not era 0 and yoe -1.
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    // Months count from March, which puts the leap day last: 1 March gives (153 * 0 + 2) / 5 + 0 =
    // 0.
    int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = int64_t(era) * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

int64_t dos_seconds(WORD date, WORD time) {
    return civil_seconds(1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11,
                         (time >> 5) & 63, (time & 31) * 2);
}

SearchCriteria prepared(SearchCriteria c, int64_t now) {
    if (c.to == 0) c.to = now;
    c.name = kestro::ansi::upper(c.name);
    c.comment = kestro::ansi::upper(c.comment);
    c.correspond = kestro::ansi::upper(c.correspond);
    return c;
}

static bool holds(const char* field, size_t size, const std::string& text) {
    if (text.empty()) return true;
    // strnlen stops at the field's size when a text fills it without a terminator.
    std::string f = kestro::ansi::upper(std::string_view(field, strnlen(field, size)));
    return f.find(text) != std::string::npos;
}

bool matches(const FaxDocRecord& r, const SearchCriteria& c) {
    int64_t t = dos_seconds(r.wDate, r.wTime);
    if (t > c.to || t < c.from) return false;
    return holds(r.szName, sizeof r.szName, c.name) &&
           holds(r.szComment, sizeof r.szComment, c.comment) &&
           holds(r.szCorrespond, sizeof r.szCorrespond, c.correspond);
}

} // namespace ksdesk
