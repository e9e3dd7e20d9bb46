// The users of the station in ksusers.ini and the current user inside the shared StationProfile.
#pragma once

#include <kscore.h>

#include <string>

namespace kscore {

// The key that scrambles UserPassword: host setting STATION_KEY, by default the installation's
// key. Users profiles written with another key cannot be unscrambled.
std::string station_key();

// Called while the store loads: drops users without a Name, picks the current user and reads
// its fields into the shared record.
void load_users_at_start();

// Empties the user part of a station record.
void clear_user_part(StationProfile& s);

} // namespace kscore
