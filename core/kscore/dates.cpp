// Date and time exports.
#include "intl.h"

#include <kscore.h>

#include <cstring>

namespace {

int16_t put_text(LPSTR out, const std::string& text) {
    // The extra byte is the terminating zero, which the returned length leaves out; with a null
    // out only the length is produced.
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return int16_t(text.size());
}

} // namespace

EXPORT WORD GETDATE(WORD* out) {
    const kscore::DosNow now = kscore::dos_now();
    if (out) *out = now.date;
    // The weekday goes in the high byte and the years since 1980 in the low one: a Wednesday in
    // 2024 gives 3 and 44, or 0x032C.
    return WORD((now.weekday << 8) | (now.date >> 9));
}

EXPORT WORD GETTIME(WORD* out) {
    const kscore::DosNow now = kscore::dos_now();
    if (out) *out = now.time;
    // The hour goes in the high byte and the minute in the low one: 14:35 gives 0x0E23.
    return WORD(((now.time >> 11) << 8) | ((now.time >> 5) & 63));
}

EXPORT int16_t MAKEDATESTRING(WORD date, LPSTR out) {
    return put_text(out, kscore::date_text(kscore::intl(), date));
}

EXPORT int16_t GETDATESTRING(LPSTR out) {
    return MAKEDATESTRING(kscore::dos_now().date, out);
}

EXPORT int16_t MAKETIMESTRING(WORD time, LPSTR out) {
    return put_text(out, kscore::time_text(kscore::intl(), time));
}

EXPORT int16_t GETTIMESTRING(LPSTR out) {
    return MAKETIMESTRING(kscore::dos_now().time, out);
}

// Always year, month, day, whatever the [Intl] order.
EXPORT int16_t MAKEDATE(WORD date, int16_t* year, int16_t* month, int16_t* day) {
    // Only the last two digits are kept, so 2024 gives 24 and 2000 gives 0.
    const int16_t y = int16_t((1980 + (date >> 9)) % 100);
    if (year) *year = y;
    if (month) *month = int16_t((date >> 5) & 15);
    if (day) *day = int16_t(date & 31);
    return y;
}

EXPORT int16_t MAKETIME(WORD time, int16_t* hour, int16_t* minute, int16_t* half_seconds) {
    if (hour) *hour = int16_t(time >> 11);
    if (minute) *minute = int16_t((time >> 5) & 63);
    // DOS counts seconds in steps of two, so 30 seconds is returned as 15.
    if (half_seconds) *half_seconds = int16_t(time & 31);
    return int16_t(time & 31);
}

EXPORT WORD GETDAYS(WORD date) {
    return kscore::day_number(date);
}

EXPORT void GETTIMEDATEFILENAME(LPSTR out) {
    if (!out) return;
    const kscore::DosNow now = kscore::dos_now();
    // Month, day, hour and minute become eight digits: 3 July, 14:35 gives "07031435.KSX", for
    // which out needs 13 bytes. The year is absent, so names recur.
    const unsigned v[4] = {(now.date >> 5) & 15u, now.date & 31u, unsigned(now.time >> 11),
                           (now.time >> 5) & 63u};
    char* p = out;
    for (unsigned x : v) {
        *p++ = char('0' + x / 10 % 10);
        *p++ = char('0' + x % 10);
    }
    std::memcpy(p, ".KSX", 5);
}
