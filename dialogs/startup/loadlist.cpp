// Adding to and removing from WIN.INI program lists. Entries match whole and ignoring case,
// as DOS names do, so that removing one program never cuts into another's path.
#include "loadlist.h"

#include "library.h"

#include <ksdialog.h>

#include <strings.h>

namespace ksdialog {
namespace {

// Edits a program list that is kept as one string under a WIN.INI key. The exported entries read
// the key into a string, have list_add or list_remove change that copy, and write it back only
// when it changed. Both changes find their entry through the same search, which splits the string
// at blanks and semicolons and compares whole entries.
bool separator(char c) {
    return c == ' ' || c == ';';
}

// Start of the first entry equal to path, or npos.
size_t find_entry(const std::string& value, const std::string& path) {
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && separator(value[i]))
            ++i;
        // From i up to j is one entry: "C:\A.EXE;C:\B.EXE" gives 0 to 8, then 9 to 17.
        size_t j = i;
        while (j < value.size() && !separator(value[j]))
            ++j;
        // Separators at the end of the value leave j equal to i, which must not count as an entry.
        if (j > i && j - i == path.size() && strncasecmp(value.data() + i, path.data(), j - i) == 0)
            return i;
        i = j;
    }
    return std::string::npos;
}

std::string read_list(LPCSTR section, LPCSTR key) {
    // Holds 239 characters and the null. A value that fills it may have been cut, and kListLimit
    // makes both changes refuse that length, so a shortened list is not written back.
    char buf[240] = {};
    GetProfileString(section, key, "", buf, sizeof buf);
    return buf;
}

} // namespace

ListChange list_add(std::string& value, const std::string& path) {
    if (path.empty()) return ListChange::Unchanged;
    if (value.size() >= kListLimit) return ListChange::Full;
    if (find_entry(value, path) != std::string::npos) return ListChange::Unchanged;
    // Built in a copy, so value is untouched when the result would be too long.
    std::string next = value;
    if (!next.empty()) next += ' ';
    next += path;
    if (next.size() >= kListLimit) return ListChange::Full;
    value = next;
    return ListChange::Changed;
}

ListChange list_remove(std::string& value, const std::string& path) {
    if (path.empty() || value.empty() || value.size() >= kListLimit) return ListChange::Unchanged;
    const size_t at = find_entry(value, path);
    if (at == std::string::npos) return ListChange::Unchanged;
    size_t end = at + path.size();
    // The separators before the entry stay: cutting B from "A;B C" leaves "A;C".
    while (end < value.size() && separator(value[end]))
        ++end;
    value.erase(at, end - at);
    return ListChange::Changed;
}

} // namespace ksdialog

using namespace ksdialog;

// Returns 1 only when the list is full; a null argument or an entry already present gives 0, just
// as a successful addition does.
int16_t ADDTOPROFILELIST(LPCSTR section, LPCSTR key, LPCSTR path) {
    if (!section || !key || !path) return 0;
    std::string value = read_list(section, key);
    switch (list_add(value, path)) {
    case ListChange::Changed:
        WriteProfileString(section, key, value.c_str());
        return 0;
    case ListChange::Full:
        return 1;
    default:
        return 0;
    }
}

int16_t REMOVEFROMPROFILELIST(LPCSTR section, LPCSTR key, LPCSTR path) {
    if (!section || !key || !path) return 0;
    std::string value = read_list(section, key);
    if (list_remove(value, path) == ListChange::Changed)
        WriteProfileString(section, key, value.c_str());
    return 0;
}
