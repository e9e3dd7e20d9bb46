// Which fax documents a search finds.
#pragma once

#include <cstdint>
#include <string>

#include "ksdocdb.h"

namespace ksdesk {

// Times are seconds since 1970 in local time, as the desktop clock counts them.
int64_t dos_seconds(WORD date, WORD time);
int64_t civil_seconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

struct SearchCriteria {
    int64_t from = 0;
    int64_t to = 0; // 0: now
    std::string name, comment, correspond;
};

// Upper-cases the texts and puts `now` for a to time of 0.
SearchCriteria prepared(SearchCriteria c, int64_t now);
// `c` as prepared() made it.
bool matches(const FaxDocRecord& record, const SearchCriteria& c);

} // namespace ksdesk
