/*
 * Converts between a TimeRecord and one DWORD in DOS format, date in the high word and time in the
 * low, and works out how many days ahead an economy sending falls.
 */
#include "schedule_model.h"

#include "startup/library.h"

#include <kscore.h>

#include <cstdio>
#include <string>

namespace ksdialog {

std::optional<DWORD> pack_schedule(const TimeRecord& t) {
    int y;
    // Full years and years since 1900 are both accepted: 2024 and 124 give 44. Seven bits end at
    // 127, hence 2107.
    if (t.year >= 1980 && t.year <= 2107)
        y = t.year - 1980;
    else if (t.year >= 80 && t.year <= 207)
        y = t.year - 80;
    else
        return std::nullopt;
    const WORD time = WORD(t.hour << 11 | (t.min & 0x3F) << 5 | ((t.sec / 2) & 0x1F));
    const WORD date = WORD(y << 9 | ((t.mon + 1) & 0xF) << 5 | (t.mday & 0x1F));
    return DWORD(date) << 16 | time;
}

TimeRecord unpack_schedule(DWORD schedule) {
    const WORD date = WORD(schedule >> 16), time = WORD(schedule);
    TimeRecord t;
    t.mday = int16_t(date & 0x1F);
    t.mon = int16_t(((date >> 5) & 0xF) - 1);
    t.year = int16_t(80 + (date >> 9));
    int16_t h = 0, m = 0, s2 = 0;
    MAKETIME(time, &h, &m, &s2);
    t.hour = h;
    t.min = m;
    t.sec = int16_t(s2 * 2);
    return t;
}

int economy_days_ahead(int day, int h, int w, int H) {
    if (day == 0) return h <= H ? 1 : 0;
    if (day == 8) {
        if (w == 6) return h > H ? 0 : 1;
        if (w == 0) return h > H ? 0 : 7;
        return 6 - w;
    }
    // List entry 1 is weekday 0. Entry 4 on weekday 5 gives 3 - 5 + 7 = 5 days.
    const int t = day - 1;
    if (t > w) return t - w;
    if (t < w) return t - w + 7;
    return h >= H ? 0 : 7;
}

std::string economy_hour_text(int hour) {
    // Midnight and noon have their own texts, since hour % 12 would show both as 0.
    if (hour == 0) return text(9676);
    if (hour == 12) return text(9677);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u:00 %cm", unsigned(hour % 12), hour < 12 ? 'a' : 'p');
    return buf;
}

} // namespace ksdialog
