// The rules of entries: list lines, phone kinds, key letters and tabs, search matching, record
// ids and group bits.
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace ksbookui {

void copy_text(char* dest, size_t size, std::string_view src) {
    // A null or zero-sized destination is left alone, so the subtraction below cannot wrap. One
    // byte is kept for the end: with size 41, a source of 50 characters is cut to 40.
    if (!dest || size == 0) return;
    const size_t n = std::min(size - 1, src.size());
    std::memcpy(dest, src.data(), n);
    dest[n] = 0;
}

namespace {

// A field of the entry as text, never past its own array.
template <size_t N> std::string_view field(const char (&f)[N]) {
    return std::string_view(f, strnlen(f, N));
}

// Only a to z change, whatever the locale; accented bytes pass through as they are.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

} // namespace

// The hundreds decide the kind: 100 to 199 is a fax, 200 to 299 voice, 300 to 399 cellular. Other
// codes, 0 and 400 among them, count as data.
PhoneKind kind_of(uint16_t code) {
    if (code >= 100 && code < 200) return PhoneKind::Fax;
    if (code >= 200 && code < 300) return PhoneKind::Voice;
    if (code >= 300 && code < 400) return PhoneKind::Cellular;
    return PhoneKind::Data;
}

int first_slot(const PhoneBookEntry& e, PhoneKind kind) {
    // Clamped so that a damaged count, negative or above 8, never leads past slot 7.
    const int n = std::clamp<int>(e.numberCount, 0, 8);
    for (int i = 0; i < n; ++i)
        if (kind_of(e.slots[i].kind) == kind) return i;
    return -1;
}

// The tabs are a contract with search_matches, which splits the line at them: name, company,
// number. A line built without the company has one tab, and its number would then be searched as
// the company.
std::string list_line(const PhoneBookEntry& e, bool with_company, bool foreign, int* chosen) {
    std::string line(field(e.lastName));
    if (e.firstName[0]) line.append(", ").append(field(e.firstName));
    line += "  ";
    if (with_company) line.append("\t").append(field(e.company));
    line += '\t';
    int slot = -1;
    // A foreign book shows its first number whatever the kind; others show the first fax number.
    // With neither, slot stays -1 and the number column is empty, though its tab is there.
    if (e.numberCount > 0) slot = foreign ? 0 : first_slot(e, PhoneKind::Fax);
    if (slot >= 0) line.append(field(e.slots[slot].number));
    if (chosen) *chosen = slot;
    return line;
}

// In name order an entry without a last name is keyed by its first name. An empty field gives 0,
// which lies in no tab range.
unsigned char key_letter(const PhoneBookEntry& e, SortOrder order) {
    char c = 0;
    if (order == SortOrder::Company)
        c = e.company[0];
    else
        c = e.lastName[0] ? e.lastName[0] : e.firstName[0];
    return static_cast<unsigned char>(upper(c));
}

const char* const kTabRanges[8] = {"A-D", "E-H", "I-L", "M-O", "P-R", "S-T", "U-W", "X-Z"};

int tab_of_letter(unsigned char letter) {
    for (int i = 0; i < 8; ++i) {
        const auto first = static_cast<unsigned char>(kTabRanges[i][0]);
        const auto last = static_cast<unsigned char>(kTabRanges[i][2]);
        // The range's index gives the tab's control id: S falls in "S-T" at index 5, so 406.
        // Digits, accented letters and 0 give 0.
        if (first <= letter && letter <= last) return 401 + i;
    }
    return 0;
}

bool search_matches(const std::string& line, int search_field, std::string needle,
                    bool case_sensitive, bool substring) {
    const size_t t1 = line.find('\t');
    // Without a first tab the second is not looked for, since npos + 1 would wrap to 0 and start
    // over.
    const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    std::string f;
    if (search_field == kSearchCompany)
        f = t1 == std::string::npos
                ? ""
                : line.substr(t1 + 1, t2 == std::string::npos ? t2 : t2 - t1 - 1);
    else if (search_field == kSearchPhone)
        f = t2 == std::string::npos ? "" : line.substr(t2 + 1);
    else
        f = line.substr(0, t1);
    if (!case_sensitive) {
        std::transform(needle.begin(), needle.end(), needle.begin(), upper);
        std::transform(f.begin(), f.end(), f.begin(), upper);
    }
    // An empty needle is found at the start of every text, so it is refused here.
    if (needle.empty()) return false;
    if (substring) return f.find(needle) != std::string::npos;
    // A field shorter than the needle compares unequal, so it does not match.
    return f.compare(0, needle.size(), needle) == 0;
}

// Short names are padded with dashes and case is kept: "Li" gives "Li-", "X" gives "X--".
std::string record_id_prefix(std::string_view last_name) {
    std::string prefix = "---";
    for (size_t i = 0; i < 3 && i < last_name.size() && last_name[i]; ++i)
        prefix[i] = last_name[i];
    return prefix;
}

bool in_group(const char* groups, int g) {
    if (g < 1 || g > PhoneGroupBits::kMaxGroup) return false;
    return (static_cast<unsigned char>(groups[PhoneGroupBits::char_of(g)]) &
            PhoneGroupBits::mask_of(g)) != 0;
}

void set_group(char* groups, int g, bool member) {
    if (g < 1 || g > PhoneGroupBits::kMaxGroup) return;
    char& c = groups[PhoneGroupBits::char_of(g)];
    // A byte still zero takes the base value first, even when the group is being removed.
    if (c == 0) c = PhoneGroupBits::kBase;
    if (member)
        c = char(static_cast<unsigned char>(c) | PhoneGroupBits::mask_of(g));
    else
        c = char(static_cast<unsigned char>(c) & ~PhoneGroupBits::mask_of(g));
}

// Trailing blanks and zeros are ignored and so is case, so a padded "li-00002  " equals
// "LI-00002". When one id begins the other, the shorter comes first.
int compare_ids(std::string_view a, std::string_view b) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.back() == ' ' || s.back() == 0))
            s.remove_suffix(1);
        return s;
    };
    a = trim(a);
    b = trim(b);
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(upper(a[i]));
        const auto y = static_cast<unsigned char>(upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace ksbookui

using namespace ksbookui;

EXPORT LPSTR SQUASHENTRY(LPSTR line, PhoneBookEntry* entry, int16_t without_company) {
    if (!entry) {
        if (line) line[0] = 0;
        return line;
    }
    int chosen = -1;
    const std::string text = list_line(*entry, without_company == 0, lib().foreign, &chosen);
    entry->selectedSlot = int16_t(chosen);
    // The longest line the fields can make: names, company and a number with their separators.
    constexpr size_t kLongest = 20 + 2 + 20 + 2 + 1 + 50 + 1 + 40;
    // The caller's buffer must hold up to 137 bytes: 136 characters and the closing zero.
    if (line) copy_text(line, kLongest + 1, text);
    return line;
}

// A null side counts as empty, so two nulls compare equal. Each side is read for at most 64 bytes,
// as neither need be terminated.
EXPORT int16_t CALLBACK MATCHRECORDID(LPSTR text, int16_t, LPARAM key) {
    const char* k = reinterpret_cast<const char*>(key);
    return int16_t(compare_ids(text ? std::string_view(text, strnlen(text, 64)) : "",
                               k ? std::string_view(k, strnlen(k, 64)) : ""));
}
