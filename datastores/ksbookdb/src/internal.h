// Inside KSBOOKDB: the library's shared state, the kit session of one call, the field layout
// and the field maps.
#pragma once

#include "ksbookdb.h"
#include "xbase.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ksbookdb {

// ---- paths ----

// How a caller finds the extension of a path. A dot in a directory is never an extension.
enum class ExtRule {
    FirstDotOfName, // the first dot of the file-name part (after the last '\' or ':')
    DotInLastFour,  // a dot among the path's last four characters
    LastDot,        // the last dot of the path
};
// The path without its extension under the rule (the whole path when it has none).
std::string cut_extension(std::string_view path, ExtRule rule);
// The path with its extension under the rule replaced by ext (which brings its own dot).
std::string with_extension(std::string_view path, ExtRule rule, std::string_view ext);
// The three letters after the dot of a "NAME.dbf" form replaced, keeping the dot: the index
// file of a table path named for the user ("C:\PB\DEF.DBF" -> "C:\PB\DEF.MDX").
std::string replace_dbf_letters(std::string_view path, std::string_view letters);
// The book base name the kit opens.
inline std::string book_base(std::string_view path) {
    return cut_extension(path.substr(0, std::min<size_t>(path.size(), 1024)),
                         ExtRule::FirstDotOfName);
}
std::string field_map_file(std::string_view table); // ".fdm" beside it
bool file_exists(const std::string& dos_path);

// ---- fields ----

enum class Member : uint8_t {
    Text,
    Kind,
    Number,
    Letters,
    Flag,
    TransferItems,
};
struct StdField {
    const char* name;
    char type;
    uint8_t width;
    Member member;
    const char* letters; // for Letters
};
extern const std::array<StdField, PB_NUM_FIELDS> kFields;
const FIELD4INFO* create_fields();
extern const TAG4INFO kStandardTags[PB_NUM_TAGS + 1];
int standard_index(std::string_view name); // -1 for a non-standard name
bool in_field_set(int field, int16_t set);
constexpr int slot_number_field(int k) {
    return 11 + 3 * k;
}

void reset_entry(PhoneBookEntry& e);
void template_entry(PhoneBookEntry& e);
// Reads kit text (the field's whole width) into the member of standard field i.
void read_member(PhoneBookEntry& e, int i, const char* text);
// The text written into a field for the member of standard field i.
std::string write_member(const PhoneBookEntry& e, int i);
void finish_read(PhoneBookEntry& e); // recount numbers, select slot 0
char kind_letter(uint16_t code);     // '\0' for codes that are written empty
std::string trim_right(std::string_view s);

// ---- field maps ----

struct MapCache {
    std::string book; // base name the maps were loaded for; empty: none
    std::optional<std::array<std::string, PB_NUM_FIELDS>> read;
    std::optional<std::vector<std::string>> write;
    void forget() {
        book.clear();
        read.reset();
        write.reset();
    }
};

struct TagSet {
    std::array<std::string, PB_NUM_TAGS> expressions;
    std::array<TAG4INFO, PB_NUM_TAGS + 1> info() const;
};

void load_maps(const std::string& book_path, DATA4* data);
// The book's field name for standard field i (empty: the book has none).
std::string read_name(int i);
// The standard field that field j (1-based) of the open table receives, or -1.
int write_target(DATA4* data, int j);
TagSet rebuilt_tags();
// Installs a fixed read map in the cache.
void install_fixed_map(const std::vector<std::pair<int, const char*>>& pairs);

// ---- the kit session of one call ----

void prepare_code(CODE4& code);

class CursorGuard {
  public:
    explicit CursorGuard(bool show);
    ~CursorGuard();
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;

  private:
    bool shown_ = false;
    HCURSOR previous_ = 0;
};

// One open-per-call use of a book: table, production index and the book's field maps.
class Session {
  public:
    enum Steps { kTable = 0, kIndex = 1, kMaps = 2, kAll = kIndex | kMaps };
    Session(LPCSTR book, int steps, bool hourglass = true);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool opened() const { return data != nullptr; }
    // Closes index and table; a failed table close makes the result 6.
    int16_t close(int16_t result);
    CODE4 code{};
    DATA4* data = nullptr;
    INDEX4* index = nullptr;
    std::string base;

  private:
    CursorGuard cursor_;
};

// Positions on the p-th entry of tag order (top, skip p - 1); false when not there.
bool go_rank(DATA4* data, LONG position);
// Selects the tag of the open index; false when there is none.
bool select_tag(DATA4* data, INDEX4* index, LPCSTR tag);
// Fills the entry from every standard field of the open record that the book has (through
// the read map), limited to the field set and, unless field is -1, to that one field.
void read_entry(DATA4* data, PhoneBookEntry& e, int16_t field, int16_t field_set);
// Writes the entry into the table's fields (through the write map); field -1 means all.
void write_entry(DATA4* data, const PhoneBookEntry& e, int16_t field);

// The operations behind the exports, on an open book.
int16_t get_entry_open(DATA4* data, INDEX4* index, LONG position, PhoneBookEntry& e, int16_t field,
                       LPCSTR tag, int16_t field_set);
int16_t set_entry_open(DATA4* data, INDEX4* index, LONG position, const PhoneBookEntry& e,
                       int16_t field, LPCSTR tag);

// Walks the book as ENUMWHOLEENTRIES does; fn returns non-zero to stop.
int16_t enum_whole(LPCSTR book, LPCSTR tag,
                   const std::function<int16_t(PhoneBookEntry&, int16_t)>& fn);

// ---- shared state ----

struct DialogSlot {
    HWND window = 0;
    uint16_t flags = 0;
    char current[41] = {};
    char selected[41] = {};
    char caption[48] = {};
    uint32_t id = 0;
    bool held = false; // the current book is held in the name table
};

struct Library {
    HINSTANCE instance = 0;
    std::string dir; // with its trailing backslash, lower case
    DWORD flags = 0;
    char path[1025] = {};
    PhoneBookEntry shared{};
    PhoneBookEntry import{};
    MapCache maps;
    std::array<PBMAPENTRY, PBMAP_SLOTS> names{};
    int16_t name_count = 0;
    std::vector<PBMAPCHANGEPROC> callbacks;
    int mapping_position = -1;
    std::vector<DialogSlot> dialogs;
    uint32_t next_dialog_id = 1;
    CODE4 bulk{};
};
Library& lib();

// The string of that id in the library's string table.
std::string text(UINT id);
std::string profile_path();
void load_names();
void write_names();
void announce(uint16_t code, int index);

} // namespace ksbookdb
