// Layout maps (.FAM) of delimited text files, as the field mapping dialog reads and writes them.
#pragma once

#include <string>
#include <vector>

namespace ksbookui {

struct MapField {
    const char* shown;
    const char* key;
};
// Field numbers 0-14 in the order of the dialog; 14 is the filler.
extern const MapField kMapFields[15];

struct Delimiter {
    const char* shown;
    int code;
};
extern const Delimiter kDelimiters[5];

struct LayoutMap {
    int field = 9, record = 13;
    std::vector<int> layout, unmapped;
};

// The map beside a path: a full stop among the last four characters ends the name there.
std::string map_name(const std::string& path);
// false for a missing map (fault empty) or one that cannot be used (fault names the key).
bool read_map(const std::string& map, const char* section, LayoutMap& out, std::string* fault);
// The map created anew with one section; false when any part of it cannot be written.
bool write_map(const std::string& map, const char* section, const LayoutMap& m);

} // namespace ksbookui
