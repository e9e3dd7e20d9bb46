// The standard layout of a phone book and the conversion between its fields and an entry.
#include "internal.h"

#include "kernel.h"

#include <cstdio>
#include <cstring>

namespace ksbookdb {

namespace {

constexpr StdField text_field(const char* n, uint8_t w) {
    return {n, 'C', w, Member::Text, nullptr};
}

} // namespace

// The position in this table is the field number used by the code below: 0 to 10 name, address and
// comment, 11 to 34 eight slots of number, kind and location, 35 to 52 the data call settings, 53
// the groups. in_field_set, text_member and word_offset hold these numbers as literals, so a row
// inserted in the middle breaks them. For Letters, the place in the string is the value kept in
// the entry: E in NOEMS is 2.
const std::array<StdField, PB_NUM_FIELDS> kFields = {{
    text_field("PB_RECID", 8),
    text_field("PB_LNAME", 20),
    text_field("PB_FNAME", 20),
    text_field("PB_COMPANY", 50),
    text_field("PB_TITLE", 40),
    text_field("PB_ADDRESS", 80),
    text_field("PB_CITY", 30),
    text_field("PB_STATE", 30),
    text_field("PB_ZIPCODE", 16),
    text_field("PB_COUNTRY", 30),
    text_field("PB_COMMENT", 128),
    text_field("PB_PHNUM1", 40),
    {"PB_PHTYP1", 'C', 1, Member::Kind, nullptr},
    text_field("PB_PHLOC1", 8),
    text_field("PB_PHNUM2", 40),
    {"PB_PHTYP2", 'C', 1, Member::Kind, nullptr},
    text_field("PB_PHLOC2", 8),
    text_field("PB_PHNUM3", 40),
    {"PB_PHTYP3", 'C', 1, Member::Kind, nullptr},
    text_field("PB_PHLOC3", 8),
    text_field("PB_PHNUM4", 40),
    {"PB_PHTYP4", 'C', 1, Member::Kind, nullptr},
    text_field("PB_PHLOC4", 8),
    text_field("PB_PHNUM5", 40),
    {"PB_PHTYP5", 'C', 1, Member::Kind, nullptr},
    text_field("PB_PHLOC5", 8),
    text_field("PB_PHNUM6", 40),
    {"PB_PHTYP6", 'C', 1, Member::Kind, nullptr},
    text_field("PB_PHLOC6", 8),
    text_field("PB_PHNUM7", 40),
    {"PB_PHTYP7", 'C', 1, Member::Kind, nullptr},
    text_field("PB_PHLOC7", 8),
    text_field("PB_PHNUM8", 40),
    {"PB_PHTYP8", 'C', 1, Member::Kind, nullptr},
    text_field("PB_PHLOC8", 8),
    {"PB_DBAUD", 'N', 8, Member::Number, nullptr},
    {"PB_DDATA", 'N', 1, Member::Number, nullptr},
    {"PB_DPARITY", 'C', 1, Member::Letters, "NOEMS"},
    {"PB_DSTOP", 'N', 1, Member::Number, nullptr},
    {"PB_DFLOW", 'C', 1, Member::Letters, "NXH"},
    {"PB_DIGNORE", 'L', 1, Member::Flag, nullptr},
    text_field("PB_DTERM", 16),
    {"PB_DUPCASE", 'L', 1, Member::Flag, nullptr},
    {"PB_DECHO", 'L', 1, Member::Flag, nullptr},
    {"PB_DLF", 'L', 1, Member::Flag, nullptr},
    {"PB_DBREAK", 'N', 4, Member::Number, nullptr},
    text_field("PB_DFT", 16),
    {"PB_DFTASC", 'C', 32, Member::TransferItems, nullptr},
    text_field("PB_DFTSET", 64),
    text_field("PB_DFKEYS", 16),
    text_field("PB_DACTION", 16),
    {"PB_DCONMOD", 'C', 1, Member::Letters, "DCA"},
    {"PB_DINPF", 'C', 1, Member::Flag, nullptr},
    text_field("PB_FGROUP", 34),
}};

namespace {

// One element more than there are fields: the null name in the last one marks the end of the list.
std::array<FIELD4INFO, PB_NUM_FIELDS + 1> make_create_fields() {
    std::array<FIELD4INFO, PB_NUM_FIELDS + 1> out{};
    for (int i = 0; i < PB_NUM_FIELDS; ++i)
        out[size_t(i)] = {kFields[size_t(i)].name, int16_t(kFields[size_t(i)].type),
                          kFields[size_t(i)].width, 0};
    out[PB_NUM_FIELDS] = {nullptr, 0, 0, 0};
    return out;
}
const std::array<FIELD4INFO, PB_NUM_FIELDS + 1> g_create = make_create_fields();

const char* const kTagNames[PB_NUM_TAGS] = {"RecordId", "Name", "Company"};

} // namespace

const FIELD4INFO* create_fields() {
    return g_create.data();
}

// UPPER makes the order ignore case. In Name the 20-character last name keeps its padding, so
// first names decide only between equal last names. The null row ends the list.
const TAG4INFO kStandardTags[PB_NUM_TAGS + 1] = {
    {"RecordId", "UPPER(PB_RECID)", nullptr, 0, 0},
    {"Name", "UPPER(PB_LNAME)+UPPER(PB_FNAME)", nullptr, 0, 0},
    {"Company", "UPPER(PB_COMPANY)", nullptr, 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

// Gives the position in kFields. An empty name is normal input, since write_target passes one for
// a column the write map leaves out.
int standard_index(std::string_view name) {
    if (name.empty()) return -1;
    for (int i = 0; i < PB_NUM_FIELDS; ++i)
        if (kestro::ansi::compare(name, kFields[size_t(i)].name, true) == 0) return i;
    return -1;
}

// Without the data call, fields 35 to 52 are dropped; the fax set also drops 4 to 10, so the
// comment at 10 is left out while the first slot at 11 stays. Another set value means all fields.
bool in_field_set(int f, int16_t set) {
    switch (set) {
    case PB_FIELDSET_NO_DATACALL:
        return f <= 34 || f == 53;
    case PB_FIELDSET_FAX:
        return f <= 3 || (f >= 11 && f <= 34) || f == 53;
    default:
        return true;
    }
}

namespace {

// The member of standard field i as a text buffer of its width + 1, or null.
char* text_member(PhoneBookEntry& e, int i) {
    switch (i) {
    case 0:
        return e.recordId;
    case 1:
        return e.lastName;
    case 2:
        return e.firstName;
    case 3:
        return e.company;
    case 4:
        return e.title;
    case 5:
        return e.address;
    case 6:
        return e.city;
    case 7:
        return e.state;
    case 8:
        return e.zipCode;
    case 9:
        return e.country;
    case 10:
        return e.comment;
    case 41:
        return e.term;
    case 46:
        return e.transfer;
    case 48:
        return e.transferSet;
    case 49:
        return e.functionKeys;
    case 50:
        return e.action;
    case 53:
        return e.groups;
    default:
        // Slot fields come in threes from 11: for 34, 23 / 3 gives slot 7 and 23 % 3 = 2 its
        // location. Remainder 1 is the kind, which is a word and yields null.
        if (i >= 11 && i <= 34) {
            PhoneSlot& s = e.slots[(i - 11) / 3];
            if ((i - 11) % 3 == 0) return s.number;
            if ((i - 11) % 3 == 2) return s.location;
        }
        return nullptr;
    }
}

const char* text_member(const PhoneBookEntry& e, int i) {
    return text_member(const_cast<PhoneBookEntry&>(e), i);
}

// Where the 16-bit member of a number, letter, flag or kind field lies in the entry. The entry
// is packed, so its words are reached through memcpy.
size_t word_offset(int i) {
    switch (i) {
    case 35:
        return offsetof(PhoneBookEntry, speed);
    case 36:
        return offsetof(PhoneBookEntry, dataBits);
    case 37:
        return offsetof(PhoneBookEntry, parity);
    case 38:
        return offsetof(PhoneBookEntry, stopBits);
    case 39:
        return offsetof(PhoneBookEntry, flow);
    case 40:
        return offsetof(PhoneBookEntry, ignore);
    case 42:
        return offsetof(PhoneBookEntry, upcase);
    case 43:
        return offsetof(PhoneBookEntry, echo);
    case 44:
        return offsetof(PhoneBookEntry, lineFeed);
    case 45:
        return offsetof(PhoneBookEntry, breakLength);
    case 51:
        return offsetof(PhoneBookEntry, mode);
    case 52:
        return offsetof(PhoneBookEntry, inputFilter);
    // What is left must be a slot's kind: field 15 gives (15 - 11) / 3 = 1, slot 1. A text field
    // passed here would end up in this case too, so callers choose by Member first.
    default:
        return offsetof(PhoneBookEntry, slots) + size_t((i - 11) / 3) * sizeof(PhoneSlot) +
               offsetof(PhoneSlot, kind);
    }
}

int16_t get_word(const PhoneBookEntry& e, int i) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&e) + word_offset(i), 2);
    return v;
}

void set_word(PhoneBookEntry& e, int i, int16_t v) {
    std::memcpy(reinterpret_cast<char*>(&e) + word_offset(i), &v, 2);
}

// cap counts the terminator and must be at least 1, or cap - 1 wraps around. Longer text is cut.
void copy_text(char* dst, size_t cap, std::string_view s) {
    size_t n = std::min(cap - 1, s.size());
    std::memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// Leading decimal digits after any blanks (numeric fields of other writers stand right-aligned).
unsigned leading_number(const char* s) {
    while (*s == ' ')
        ++s;
    unsigned v = 0;
    // Stops at the first other character: 2400.0 gives 2400, and blank or empty text gives 0.
    for (; *s >= '0' && *s <= '9'; ++s)
        v = v * 10 + unsigned(*s - '0');
    return v;
}

int16_t flag_of(char c) {
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// The null check comes first because strchr would find the terminator and so return the length of
// letters as an index. An unknown letter falls back to 0, the first choice.
int16_t letter_index(const char* letters, char c) {
    if (!c) return 0;
    const char* p = std::strchr(letters, c);
    return p ? int16_t(p - letters) : 0;
}

} // namespace

std::string trim_right(std::string_view s) {
    size_t n = s.size();
    while (n && s[n - 1] == ' ')
        --n;
    return std::string(s.substr(0, n));
}

// Codes 1 to 10 are the digits 0 to 9. Others go by the hundreds: 0 and 11 to 99 give D, 100 to
// 199 F, then V and C. The rest of the code is lost in the book, so 105 is written as F and read
// back as 100.
char kind_letter(uint16_t code) {
    if (code >= 1 && code <= 10) return char('0' + code - 1);
    if (code >= 400) return 0;
    return "DFVC"[code / 100];
}

// The zeroing comes first, so members not set below are 0, which for parity and flow is the letter
// N. The kinds 100 to 107 are all written as F, and mode 1 as C.
void reset_entry(PhoneBookEntry& e) {
    std::memset(&e, 0, sizeof e);
    for (int k = 0; k < 8; ++k)
        e.slots[k].kind = uint16_t(100 + k);
    e.selectedSlot = -1;
    e.reserved2 = 40;
    e.speed = 2400;
    e.dataBits = 8;
    e.breakLength = 40;
    e.reserved3 = 8;
    e.mode = 1;
    e.transferFlagD = 1;
    std::memset(e.groups, ' ', PhoneGroupBits::kLength);
}

// Starts from reset_entry and lays texts from the string table over it. The kinds become 0 to 7,
// written as D and then 0 to 6, and slot 0 is selected and counted as the one number.
void template_entry(PhoneBookEntry& e) {
    reset_entry(e);
    copy_text(e.recordId, sizeof e.recordId, text(400));
    copy_text(e.lastName, sizeof e.lastName, text(401));
    copy_text(e.firstName, sizeof e.firstName, text(402));
    copy_text(e.company, sizeof e.company, text(403));
    copy_text(e.comment, sizeof e.comment, text(404));
    copy_text(e.slots[0].number, sizeof e.slots[0].number, text(405));
    copy_text(e.slots[0].location, sizeof e.slots[0].location, text(406));
    copy_text(e.transfer, sizeof e.transfer, text(407));
    for (int k = 0; k < 8; ++k)
        e.slots[k].kind = uint16_t(k);
    e.selectedSlot = 0;
    e.numberCount = 1;
    std::memset(e.groups, 0, sizeof e.groups);
}

void read_member(PhoneBookEntry& e, int i, const char* s) {
    const StdField& f = kFields[size_t(i)];
    switch (f.member) {
    case Member::Text: {
        // strnlen keeps the read within the field's width even when no terminator follows. The
        // groups field keeps its trailing blanks, as blanks are also what reset_entry fills it
        // with.
        std::string_view v(s, strnlen(s, f.width));
        char* dst = text_member(e, i);
        copy_text(dst, size_t(f.width) + 1, i == 53 ? std::string(v) : trim_right(v));
        break;
    }
    // The inverse of kind_letter: '3' gives 4 and 'V' gives 200. A blank or unknown letter gives
    // 0, which would be written back as D.
    case Member::Kind: {
        char c = s[0];
        uint16_t code = 0;
        if (c >= '0' && c <= '9') {
            code = uint16_t(c - '0' + 1);
        } else if (c) {
            const char* p = std::strchr("DFVC", c);
            code = p ? uint16_t((p - "DFVC") * 100) : 0;
        }
        set_word(e, i, int16_t(code));
        break;
    }
    // The word is signed but its bits are kept: 57600 is stored as -7936, and write_member casts
    // it back to 57600.
    case Member::Number:
        set_word(e, i, int16_t(leading_number(s)));
        break;
    case Member::Letters:
        set_word(e, i, letter_index(f.letters, s[0]));
        break;
    case Member::Flag:
        set_word(e, i, flag_of(s[0]));
        break;
    case Member::TransferItems: {
        const char* p = s;
        // Moves to the start of the next item and treats a run of commas and blanks as one
        // separator. At the end of the text it stays on the terminator, so missing items read as
        // 0.
        auto next = [&p] {
            while (*p && *p != ',' && *p != ' ')
                ++p;
            while (*p == ',' || *p == ' ')
                ++p;
            return p;
        };
        e.transferFlagA = flag_of(*p);
        e.transferFlagB = flag_of(*next());
        for (int k = 0; k < 5; ++k)
            e.transferNumbers[k] = uint16_t(leading_number(next()));
        e.transferFlagC = flag_of(*next());
        e.transferFlagD = flag_of(*next());
        break;
    }
    }
}

std::string write_member(const PhoneBookEntry& e, int i) {
    const StdField& f = kFields[size_t(i)];
    auto word = [&] { return get_word(e, i); };
    char buf[64];
    switch (f.member) {
    case Member::Text: {
        const char* t = text_member(e, i);
        return std::string(t, strnlen(t, size_t(f.width) + 1));
    }
    case Member::Kind: {
        char c = kind_letter(uint16_t(word()));
        return c ? std::string(1, c) : std::string();
    }
    case Member::Number:
        std::snprintf(buf, sizeof buf, "%u", unsigned(uint16_t(word())));
        return buf;
    case Member::Letters: {
        // A word outside the letters, negative ones included, is written as empty text instead of
        // indexing past the string.
        int16_t w = word();
        size_t n = std::strlen(f.letters);
        return w >= 0 && size_t(w) < n ? std::string(1, f.letters[w]) : std::string();
    }
    case Member::Flag:
        return word() ? "Y" : "N";
    case Member::TransferItems: {
        auto yn = [](int16_t v) { return v ? 'Y' : 'N'; };
        std::snprintf(buf, sizeof buf, "%c,%c,%u,%u,%u,%u,%u,%c,%c", yn(e.transferFlagA),
                      yn(e.transferFlagB), unsigned(e.transferNumbers[0]),
                      unsigned(e.transferNumbers[1]), unsigned(e.transferNumbers[2]),
                      unsigned(e.transferNumbers[3]), unsigned(e.transferNumbers[4]),
                      yn(e.transferFlagC), yn(e.transferFlagD));
        return buf;
    }
    }
    return {};
}

// Counts filled slots, not the highest one: numbers in slots 0 and 3 give 2. Slot 0 is selected
// even when it is empty.
void finish_read(PhoneBookEntry& e) {
    int16_t n = 0;
    for (auto& s : e.slots)
        n += s.number[0] != 0;
    e.numberCount = n;
    e.selectedSlot = 0;
}

} // namespace ksbookdb

using namespace ksbookdb;

// An index out of range gives null, so a caller can count up from 0 until it meets null.
EXPORT LPCSTR GETPHONEBOOKFIELD(int16_t i) {
    return i >= 0 && i < PB_NUM_FIELDS ? kFields[size_t(i)].name : nullptr;
}

EXPORT LPCSTR GETPHONEBOOKTAG(int16_t i) {
    return i >= 0 && i < PB_NUM_TAGS ? kTagNames[i] : nullptr;
}

EXPORT void INITPHONEBOOKPBENTRY(PhoneBookEntry* e) {
    if (e) reset_entry(*e);
}
