/*
 * Keeps the users in their own profile file: the keys of [Users] are the list of names, and each
 * user has a section of that name. The current user's data also sits in the shared station record,
 * against which WRITEUSERDATA compares to find what has to be written. The password is scrambled
 * with the station key, and the card and access code with the password, so the password must be
 * known before those two are read or written. At the start, load_users_at_start tidies the list
 * and chooses the current user.
 */
#include "users.h"

#include "profile_io.h"
#include "scramble.h"
#include "store.h"

#include <kestro/host.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kscore {
namespace {

// Also sizes the buffer in ENUMUSERNAME, so a name from the list fits there uncut.
constexpr int kUserListSize = 800;

const char* users_file() {
    return store().users_path;
}

std::vector<std::string> user_names() {
    return io::keys(users_file(), "Users", kUserListSize);
}

bool is_user(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A name becomes a section and a key of the users profile; these characters would make it
// read back as another name, a leading ';' as a comment, and the list's own section name would
// make the user's section the list.
bool storable_name(std::string_view name) {
    if (name.empty() || name.find_first_of("[]=\r\n") != std::string_view::npos) return false;
    // The checks look past blanks at both ends, so " ;Ann" and " USERS " are refused. "Users2"
    // passes, because the comparison also requires equal lengths.
    const size_t first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos || name[first] == ';') return false;
    const size_t last = name.find_last_not_of(" \t");
    const std::string_view bare = name.substr(first, last - first + 1);
    constexpr std::string_view kList = "Users";
    return !std::equal(bare.begin(), bare.end(), kList.begin(), kList.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

template <size_t N> std::string_view text(const char (&field)[N]) {
    return field_text(field);
}
// A caller's field, which may lack its terminator, as the shared field would hold it.
template <size_t N> std::string_view input(const char (&field)[N]) {
    // Cut to N - 1 so that an overlong input compares equal to its stored form and does not count
    // as a change each time.
    return field_text(field).substr(0, N - 1);
}
template <size_t N> void put(char (&field)[N], std::string_view v) {
    copy_text(field, v);
}

// A scrambled value is read with twice its field's width.
template <size_t N>
void read_scrambled(char (&field)[N], const char* section, const char* key, std::string_view k) {
    // A 40-byte field holds 39 characters, which take 78 hex digits; reading with size 80 leaves
    // room for 79.
    put(field, unscramble(io::read_text(users_file(), section, key, int(2 * N)), k));
}

// Places one text member of StationProfile, so reading and writing can share a single table. The
// width must match the member's real size, because field_of builds its span from it.
struct UserText {
    const char* key;
    size_t offset;
    size_t width;
};

// The plain text fields of a user section, in the order they are written.
constexpr UserText kPlainFields[] = {
    {"Title", offsetof(StationProfile, Title), 40},
    {"Company", offsetof(StationProfile, Company), 40},
    {"Addresss1", offsetof(StationProfile, Addresss1), 40},
    {"Addresss2", offsetof(StationProfile, Addresss2), 40},
    {"Addresss3", offsetof(StationProfile, Addresss3), 40},
    {"Addresss4", offsetof(StationProfile, Addresss4), 40},
    {"FaxPhone", offsetof(StationProfile, FaxPhone), 40},
    {"VoicePhone", offsetof(StationProfile, VoicePhone), 40},
};

std::span<char> field_of(StationProfile& s, const UserText& f) {
    return {reinterpret_cast<char*>(&s) + f.offset, f.width};
}
std::span<const char> field_of(const StationProfile& s, const UserText& f) {
    return {reinterpret_cast<const char*>(&s) + f.offset, f.width};
}

// Reads the user part of a section into out (its Name is left to the caller).
void read_user(StationProfile& out, const char* name) {
    const std::string key = station_key();
    // The password comes first, since it is the key for the card and the access code below. A
    // missing section gives empty texts and zeros, not an error.
    read_scrambled(out.UserPassword, name, "UserPassword", key);
    for (const UserText& f : kPlainFields)
        copy_text(field_of(out, f), io::read_text(users_file(), name, f.key, int(f.width)));
    const std::string password(text(out.UserPassword));
    read_scrambled(out.CreditCard, name, "CreditCard", password);
    read_scrambled(out.AccessCode, name, "AccessCode", password);
    out.DialSequence = io::read_int(users_file(), name, "DialSequence");
    out.UserControl = io::read_int(users_file(), name, "UserControl");
}

// Copies two byte ranges: from Name up to StationID, and from UserPassword to the end. The
// station's own fields lie between them and stay untouched, so this depends on the order of the
// members in StationProfile.
void copy_user_part(StationProfile& to, const StationProfile& from) {
    std::memcpy(to.Name, from.Name,
                offsetof(StationProfile, StationID) - offsetof(StationProfile, Name));
    std::memcpy(to.UserPassword, from.UserPassword,
                sizeof(StationProfile) - offsetof(StationProfile, UserPassword));
}

} // namespace

// Passwords are written and read with this key; under another key the stored ones would come back
// as different text.
std::string station_key() {
    return kestro::host_setting("STATION_KEY", "KESTROPR3.0");
}

void clear_user_part(StationProfile& s) {
    const StationProfile empty{};
    copy_user_part(s, empty);
}

// A listed user whose section has no Name is dropped from the list along with the section. With
// ANN and BOB listed, BOB's Name missing and BOB current, BOB is removed and ANN becomes current.
// If nobody is left, the user part is cleared.
void load_users_at_start() {
    StationProfile& shared = store().station;
    std::vector<std::string> kept;
    for (const std::string& name : user_names()) {
        if (!io::read_text(users_file(), name.c_str(), "Name", 40).empty()) {
            kept.push_back(name);
        } else {
            io::delete_section(users_file(), name.c_str());
            io::delete_key(users_file(), "Users", name.c_str());
        }
    }
    if (kept.empty()) {
        clear_user_part(shared);
        return;
    }
    // Changes the name in memory only; the [Station] Name in the product profile is not rewritten
    // here.
    if (!is_user(kept, text(shared.Name))) put(shared.Name, kept.front());
    // Passing the record's own Name as the section works because read_user does not write to Name.
    read_user(shared, shared.Name);
}

} // namespace kscore

using kscore::store;
using kscore::text;

// Gives the callback's last result, or 1 if there is no callback or no user; a 0 from the callback
// ends the loop. The list is read before the first call, so users changed by the callback do not
// disturb it.
EXPORT int16_t ENUMUSERNAME(WORD param, ENUMUSERPROC callback) {
    int16_t result = 1;
    if (!callback) return result;
    for (const std::string& name : kscore::user_names()) {
        char copy[kscore::kUserListSize + 1];
        // The callback gets a buffer of its own for each name, valid only during that call.
        kscore::copy_text(copy, name);
        result = callback(param, copy);
        if (result == 0) break;
    }
    return result;
}

// Makes the named user current in the shared record, and also hands the data to the caller when
// out is given. An unknown name is not refused: its fields load as blank and replace the current
// ones.
EXPORT int16_t LOADUSERDATA(StationProfile* out, LPCSTR name) {
    StationProfile local{};
    StationProfile& rec = out ? *out : local;
    kscore::put(rec.Name, name ? name : "");
    // Taken from the record and not from the argument, so that the section is the name as cut to
    // its field.
    const std::string section(text(rec.Name));
    kscore::read_user(rec, section.c_str());
    kscore::copy_user_part(store().station, rec);
    return 1;
}

EXPORT int16_t WRITEUSERDATA(const StationProfile* user, int16_t new_user) {
    if (!user || kscore::input(user->Name).empty()) return 0;
    const std::string name(kscore::input(user->Name));
    if (!kscore::storable_name(name)) return 0;
    const char* file = kscore::users_file();
    StationProfile& shared = store().station;
    // A copy, because shared.Name is overwritten further down.
    const std::string current(text(shared.Name));

    // Another name without the new-user flag: a rename of the current user when the name is
    // new, a switch when it is already a user. A switch keeps the previous user. Both write
    // every field under the name, so that no stale entry of the section is left behind.
    bool write_all = false;
    if (!new_user && !current.empty() && current != name) {
        write_all = true;
        // With ANN current, writing CAL, who is not listed, removes ANN and stores the data as
        // CAL. Writing BOB, who is listed, leaves ANN in the file.
        if (!kscore::is_user(kscore::user_names(), name)) {
            kscore::io::delete_key(file, "Users", current.c_str());
            kscore::io::delete_section(file, current.c_str());
        }
    }
    // Must come before the comparisons: against a blank record, whatever is filled in for the new
    // user counts as changed and is written.
    if (new_user) kscore::clear_user_part(shared);

    // A new password makes the card and access code unreadable in their old form, so this flag
    // forces both to be scrambled and written again even if their text is the same. It has to be
    // worked out before the shared password is replaced.
    const bool password_changed =
        write_all || kscore::input(user->UserPassword) != text(shared.UserPassword);

    kscore::put(shared.Name, name);
    // Only the key matters to the list, so its value is empty.
    kscore::io::write_text(file, "Users", name.c_str(), "");
    kscore::io::write_text(store().profile_path, "Station", "Name", name);
    // load_users_at_start requires this entry; without it the user would be dropped at the next
    // start.
    kscore::io::write_text(file, name.c_str(), "Name", name);

    const std::string password(kscore::input(user->UserPassword));
    if (password_changed) {
        kscore::put(shared.UserPassword, password);
        kscore::io::write_text(file, name.c_str(), "UserPassword",
                               kscore::scramble(text(shared.UserPassword), kscore::station_key()));
    }
    for (const kscore::UserText& f : kscore::kPlainFields) {
        const std::string_view next =
            kscore::field_text(kscore::field_of(*user, f)).substr(0, f.width - 1);
        std::span<char> field = kscore::field_of(shared, f);
        if (!password_changed && kscore::field_text(field) == next) continue;
        kscore::copy_text(field, next);
        kscore::io::write_text(file, name.c_str(), f.key, next);
    }
    // Taken after the shared password was updated, so the two values below are scrambled with the
    // password that read_user will find.
    const std::string_view plain_key = text(shared.UserPassword);
    if (password_changed || kscore::input(user->CreditCard) != text(shared.CreditCard)) {
        kscore::put(shared.CreditCard, kscore::input(user->CreditCard));
        kscore::io::write_text(file, name.c_str(), "CreditCard",
                               kscore::scramble(text(shared.CreditCard), plain_key));
    }
    if (password_changed || kscore::input(user->AccessCode) != text(shared.AccessCode)) {
        kscore::put(shared.AccessCode, kscore::input(user->AccessCode));
        kscore::io::write_text(file, name.c_str(), "AccessCode",
                               kscore::scramble(text(shared.AccessCode), plain_key));
    }
    // The two numbers are stored unscrambled, so a new password alone does not cause them to be
    // written.
    if (write_all || user->UserControl != shared.UserControl) {
        shared.UserControl = user->UserControl;
        kscore::io::write_int(file, name.c_str(), "UserControl", shared.UserControl);
    }
    if (write_all || user->DialSequence != shared.DialSequence) {
        shared.DialSequence = user->DialSequence;
        kscore::io::write_int(file, name.c_str(), "DialSequence", shared.DialSequence);
    }
    return 1;
}

// The file is changed only for a name that could have been stored, which keeps [Users] itself from
// being deleted. The shared user part is cleared on each path, also for a null user.
EXPORT int16_t REMOVEUSERDATA(const StationProfile* user) {
    if (user) {
        const std::string name(kscore::input(user->Name));
        if (kscore::storable_name(name)) {
            kscore::io::delete_key(kscore::users_file(), "Users", name.c_str());
            kscore::io::delete_section(kscore::users_file(), name.c_str());
        }
    }
    kscore::clear_user_part(store().station);
    return 1;
}
