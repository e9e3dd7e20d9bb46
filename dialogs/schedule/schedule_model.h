// The arithmetic of the Schedule dialog: DOS packed schedules and the next economy-rate hour.
#pragma once

#include <win16.h>

#include <optional>
#include <string>

namespace ksdialog {

// The date edit's record: seconds, minutes, hours, day of month, month 0-11, year, and three
// words the edit may fill besides (weekday, day of year, summer time).
struct TimeRecord {
    int16_t sec = 0, min = 0, hour = 0, mday = 0, mon = 0, year = 0, wday = 0, yday = 0, isdst = 0;
};
static_assert(sizeof(TimeRecord) == 18);

// The ScheduleTime of a record whose year is a full year (1980-2107) or counted from 1900
// (80-207); none for a year that a DOS date cannot hold.
std::optional<DWORD> pack_schedule(const TimeRecord& t);
// The record of a schedule, its year counted from 1900 as the date edit takes it.
TimeRecord unpack_schedule(DWORD schedule);

// Days from today to the next economy-rate day: day 0 every day, 1-7 Sunday to Saturday,
// 8 weekend; weekday 0 = Sunday; hours 0-23.
int economy_days_ahead(int economy_day, int economy_hour, int weekday, int hour_now);

// Economy hour list text: "12:00 am Midnight", "1:00 am" ... "12:00 pm Noon" ... "11:00 pm".
std::string economy_hour_text(int hour);

} // namespace ksdialog
