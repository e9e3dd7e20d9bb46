// The name table of books, kept in [PhoneBooks] of ksbookdb.ini beside the library.
#include "internal.h"

#include "kernel.h"
#include "user.h"

#include <cstring>

namespace ksbookdb {

namespace {

// Looks at live entries only and compares with strcmp, so case counts: "Home" does not find
// "HOME". A null name gives -1, as does an unknown one.
int find_name(LPCSTR name) {
    if (!name) return -1;
    for (int i = 0; i < lib().name_count; ++i)
        if (std::strcmp(lib().names[size_t(i)].name, name) == 0) return i;
    return -1;
}

// A null source becomes an empty string. lstrcpyn cuts at cap - 1 characters and terminates the
// result.
void copy(char* dst, size_t cap, LPCSTR src) {
    lstrcpyn(dst, src ? src : "", int(cap));
}

} // namespace

std::string profile_path() {
    return lib().dir + "ksbookdb.ini";
}

// Replaces the whole table, use counts included, with what the ini file holds. Numbering must have
// no gaps: with pbName1 and pbName3 but no pbName2, only the first entry is loaded.
void load_names() {
    Library& l = lib();
    for (auto& e : l.names)
        e = PBMAPENTRY{};
    l.name_count = 0;
    std::string file = profile_path();
    for (int i = 1; i <= PBMAP_SLOTS; ++i) {
        PBMAPENTRY& e = l.names[size_t(i - 1)];
        char key[32];
        wsprintf(key, "pbName%d", i);
        GetPrivateProfileString("PhoneBooks", key, "", e.name, sizeof e.name, file.c_str());
        if (!e.name[0]) break;
        wsprintf(key, "pbFilename%d", i);
        GetPrivateProfileString("PhoneBooks", key, "", e.path, sizeof e.path, file.c_str());
        // The name read just before stays in its slot, yet the slot is not counted in name_count,
        // so lookups do not see it.
        if (!e.path[0]) break;
        ++l.name_count;
    }
}

void write_names() {
    Library& l = lib();
    int n = 0;
    // Counts filled slots by name rather than by name_count, so a name that load_names left
    // without a path is written back too.
    while (n < PBMAP_SLOTS && l.names[size_t(n)].name[0])
        ++n;
    // A live entry with an empty name stops the loop above early. For "A", "", "B" the loop gives
    // 1 and name_count raises it to 3.
    n = std::max<int>(n, l.name_count);
    std::string file = profile_path();
    // A null key deletes the whole section. Without this, going from three books to two would
    // leave pbName3 and pbFilename3 behind.
    WritePrivateProfileString("PhoneBooks", nullptr, nullptr, file.c_str());
    for (int j = 1; j <= n; ++j) {
        char key[32];
        wsprintf(key, "pbName%d", j);
        WritePrivateProfileString("PhoneBooks", key, l.names[size_t(j - 1)].name, file.c_str());
        wsprintf(key, "pbFilename%d", j);
        WritePrivateProfileString("PhoneBooks", key, l.names[size_t(j - 1)].path, file.c_str());
    }
}

// Tells the callbacks first, then the open dialogs. The index is clamped for the table access,
// while the windows receive it as passed.
void announce(uint16_t code, int index) {
    Library& l = lib();
    const PBMAPENTRY& e = l.names[size_t(std::clamp(index, 0, PBMAP_SLOTS - 1))];
    // Copies: a callback may change the table.
    std::vector<PBMAPCHANGEPROC> callbacks = l.callbacks;
    for (PBMAPCHANGEPROC p : callbacks)
        p(code, e.name, e.path);
    // Handles are collected before the first message goes out, because handling a message may
    // change the dialog list. Entries without a window are skipped.
    std::vector<HWND> windows;
    for (auto& d : l.dialogs)
        if (d.window) windows.push_back(d.window);
    for (HWND w : windows)
        SendMessage(w, PBMAP_CHANGE_MESSAGE, code, LPARAM(index));
}

} // namespace ksbookdb

using namespace ksbookdb;

EXPORT int16_t NAMEEXISTSINPBMAP(LPCSTR name) {
    return find_name(name) >= 0 ? 1 : 0;
}

// Bit 0 of flags allows an existing name to get a new path; without it the answer is PBMAP_EXISTS.
// An entry in use is never replaced. The change is made in memory, and this function does not
// write the ini file.
EXPORT int16_t ADDPBMAP(LPCSTR name, LPCSTR path, uint16_t flags) {
    if (!name) return PBMAP_NOT_FOUND;
    Library& l = lib();
    int i = find_name(name);
    if (i >= 0 && !(flags & 1)) return PBMAP_EXISTS;
    // Adding stops at PBMAP_SLOTS - 1 live entries, so an add never fills the last slot. Replacing
    // an existing name is not limited by this.
    if (i < 0 && l.name_count >= PBMAP_SLOTS - 1) return PBMAP_FULL;
    bool added = i < 0;
    if (added) {
        i = l.name_count;
        l.names[size_t(i)].useCount = 0;
    } else if (l.names[size_t(i)].useCount != 0) {
        return PBMAP_IN_USE;
    }
    PBMAPENTRY& e = l.names[size_t(i)];
    copy(e.name, sizeof e.name, name);
    copy(e.path, sizeof e.path, path);
    // Counted before the announcement, so a callback that looks the new name up finds it.
    if (added) ++l.name_count;
    announce(added ? PBMAP_ADDED : PBMAP_CHANGED, i);
    return PBMAP_OK;
}

// An empty table answers PBMAP_EMPTY whatever the name is. An entry still in use stays.
EXPORT int16_t REMOVEPBMAP(LPCSTR name) {
    Library& l = lib();
    if (l.name_count == 0) return PBMAP_EMPTY;
    int i = find_name(name);
    if (i < 0) return PBMAP_NOT_FOUND;
    if (l.names[size_t(i)].useCount != 0) return PBMAP_IN_USE;
    // Closes the gap, since live entries must fill slots 0 to name_count - 1. Removing index 0 of
    // three moves 1 to 0 and 2 to 1, then slot 2 is cleared.
    for (int j = i; j + 1 < l.name_count; ++j)
        l.names[size_t(j)] = l.names[size_t(j + 1)];
    l.names[size_t(l.name_count - 1)] = PBMAPENTRY{};
    --l.name_count;
    // Index i now holds the entry that followed the removed one, or an empty entry if the last was
    // removed; that is what listeners receive.
    announce(PBMAP_CHANGED, i);
    return PBMAP_OK;
}

EXPORT int16_t GETNUMOFPBMAPS() {
    return lib().name_count;
}

EXPORT int16_t SELECTPBMAP(LPCSTR name) {
    int i = find_name(name);
    if (i < 0) return PBMAP_NOT_FOUND;
    int16_t& uses = lib().names[size_t(i)].useCount;
    // The count uses all 16 bits as an unsigned number. 0x7FFF + 1 is stored as a negative
    // int16_t, which still works because users of the count test it against zero.
    if (uint16_t(uses) == 0xFFFF) return PBMAP_USE_LIMIT;
    uses = int16_t(uint16_t(uses) + 1);
    return PBMAP_OK;
}

// Undoes one SELECTPBMAP. At zero it refuses, so the count cannot wrap round to 0xFFFF.
EXPORT int16_t FREEPBMAP(LPCSTR name) {
    int i = find_name(name);
    if (i < 0) return PBMAP_NOT_FOUND;
    int16_t& uses = lib().names[size_t(i)].useCount;
    if (uses == 0) return PBMAP_NOT_USED;
    uses = int16_t(uint16_t(uses) - 1);
    return PBMAP_OK;
}

// Returns a pointer into the table itself, so its text changes when that slot is rewritten or
// moved. An unknown name gives an empty string.
EXPORT LPCSTR GETPBFILENAME(LPCSTR name) {
    int i = find_name(name);
    return i >= 0 ? lib().names[size_t(i)].path : "";
}

// Finds names by path, ignoring case. Several names may share a path: call with restart 0 for the
// first, then nonzero for the next ones until an empty string comes back.
EXPORT LPCSTR GETFILENAMEMAPPING(uint16_t restart, LPCSTR path) {
    Library& l = lib();
    int from = restart == 0 ? 0 : l.mapping_position + 1;
    for (int i = std::max(0, from); path && i < l.name_count; ++i)
        if (lstrcmpi(l.names[size_t(i)].path, path) == 0) {
            l.mapping_position = i;
            return l.names[size_t(i)].name;
        }
    // Parks the position at the end, so further continuing calls keep returning an empty string
    // until a restart.
    l.mapping_position = l.name_count;
    return "";
}

// The result is a 1-based position in the callback list. Registering the same procedure again
// returns its present number; 0 means a null procedure or a full list.
EXPORT int16_t REGISTERPBMAPCALLBACK(PBMAPCHANGEPROC proc) {
    if (!proc) return 0;
    auto& cbs = lib().callbacks;
    for (size_t i = 0; i < cbs.size(); ++i)
        if (cbs[i] == proc) return int16_t(i + 1);
    if (cbs.size() >= PBMAP_CALLBACKS) return 0;
    cbs.push_back(proc);
    return int16_t(cbs.size());
}

EXPORT int16_t UNREGISTERPBMAPCALLBACK(int16_t number) {
    auto& cbs = lib().callbacks;
    if (cbs.empty() || number < 1 || size_t(number) > cbs.size()) return PBMAP_NO_CALLBACK;
    cbs.erase(cbs.begin() + (number - 1));
    return PBMAP_OK;
}

// A nonzero result from the callback ends the walk and is passed on to the caller.
EXPORT int16_t ENUMPBMAPS(PBMAPENUMPROC proc) {
    Library& l = lib();
    if (l.name_count == 0) return PBMAP_EMPTY;
    if (!proc) return 0;
    for (int i = 0; i < l.name_count; ++i)
        if (int16_t r = proc(l.names[size_t(i)].name, l.names[size_t(i)].path)) return r;
    return 0;
}

// Drops names and use counts that exist only in memory. Callbacks and dialogs stay registered and
// are not told.
EXPORT void REREADPBMAPCONFIG() {
    load_names();
}
