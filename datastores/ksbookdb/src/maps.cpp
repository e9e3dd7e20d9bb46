// Foreign books: field map files, the map cache and the tag set rebuilt from a map.
#include "internal.h"

#include "kernel.h"

#include <cstdio>

namespace ksbookdb {

namespace {

// The default size holds a 10-character field name, the longest a dBASE table allows, plus the
// terminator. A missing key gives an empty string.
std::string profile_value(const char* section, const char* key, const std::string& file,
                          int size = 11) {
    std::string buf(size_t(size), '\0');
    int n = GetPrivateProfileString(section, key, "", buf.data(), size, file.c_str());
    buf.resize(size_t(std::max(0, n)));
    return buf;
}

bool has_section(const char* section, const std::string& file) {
    char keys[4];
    return GetPrivateProfileString(section, nullptr, "", keys, sizeof keys, file.c_str()) > 0;
}

} // namespace

void load_maps(const std::string& base, DATA4* data) {
    MapCache& m = lib().maps;
    // Only a book with both maps is served from the cache; otherwise the map file is looked for
    // again on each call.
    if (m.book == base && m.read && m.write) return;
    m.forget();
    m.book = base;
    std::string file = base + ".fdm";
    // With no map file both maps stay unset; read_name then gives the standard names and
    // write_target goes by the table's own.
    if (!file_exists(file)) return;
    std::array<std::string, PB_NUM_FIELDS> read;
    for (int i = 0; i < PB_NUM_FIELDS; ++i)
        read[size_t(i)] = profile_value("Read", kFields[size_t(i)].name, file);
    m.read = std::move(read);
    if (!has_section("Write", file)) return;
    std::vector<std::string> write;
    int n = D4NUM_FIELDS(data);
    for (int j = 1; j <= n; ++j)
        write.push_back(profile_value("Write", F4NAME(D4FIELD_J(data, j)), file));
    m.write = std::move(write);
}

std::string read_name(int i) {
    const MapCache& m = lib().maps;
    if (!m.read) return kFields[size_t(i)].name;
    return (*m.read)[size_t(i)];
}

int write_target(DATA4* data, int j) {
    const MapCache& m = lib().maps;
    if (m.write) {
        if (size_t(j - 1) >= m.write->size()) return -1;
        return standard_index((*m.write)[size_t(j - 1)]);
    }
    return standard_index(F4NAME(D4FIELD_J(data, j)));
}

// The result points into this TagSet's strings, so the set must outlive it and stay unchanged
// while it is used.
std::array<TAG4INFO, PB_NUM_TAGS + 1> TagSet::info() const {
    std::array<TAG4INFO, PB_NUM_TAGS + 1> out{};
    for (int i = 0; i < PB_NUM_TAGS; ++i)
        out[size_t(i)] = {kStandardTags[i].name, expressions[size_t(i)].c_str(), nullptr, 0, 0};
    out[PB_NUM_TAGS] = {nullptr, nullptr, nullptr, 0, 0};
    return out;
}

TagSet rebuilt_tags() {
    std::string l = read_name(1), f = read_name(2), c = read_name(3), r = read_name(0);
    auto upper = [](const std::string& n) { return "UPPER(" + n + ")"; };
    TagSet t;
    // A missing record id or company falls back on the last name, so the tag still has an
    // expression. For Name, two 10-character columns give 17 + 1 + 17 = 35 characters, within the
    // cut at 40.
    t.expressions[0] = upper(r.empty() ? l : r).substr(0, 40);
    t.expressions[1] = (f.empty() ? upper(l) : upper(l) + "+" + upper(f)).substr(0, 40);
    t.expressions[2] = upper(c.empty() ? l : c).substr(0, 40);
    return t;
}

void install_fixed_map(const std::vector<std::pair<int, const char*>>& pairs) {
    MapCache& m = lib().maps;
    // This also clears the book name and write map, so the next load_maps replaces the fixed map.
    // Fields not listed stay empty, meaning the book has none.
    m.forget();
    std::array<std::string, PB_NUM_FIELDS> read;
    for (auto& [field, name] : pairs)
        read[size_t(field)] = name;
    m.read = std::move(read);
}

} // namespace ksbookdb

using namespace ksbookdb;

EXPORT int16_t CHECKIFFOREIGNPHONEBOOKDATABASE(LPCSTR table, int16_t* has_map) {
    if (has_map) *has_map = 0;
    if (!table) return -1;
    if (file_exists(field_map_file(table))) {
        if (has_map) *has_map = 1;
        return 1;
    }
    CODE4 code;
    prepare_code(code);
    DATA4* data = D4OPEN(&code, book_base(table).c_str());
    if (!data) return -1;
    int16_t result = 0;
    // Each standard field must be present with the same type and width and no decimals; column
    // order and additional columns do not matter.
    for (const StdField& f : kFields) {
        bool found = false;
        for (int j = 1, n = D4NUM_FIELDS(data); j <= n && !found; ++j) {
            FIELD4* t = D4FIELD_J(data, j);
            found = kestro::ansi::compare(F4NAME(t), f.name, true) == 0 && F4TYPE(t) == f.type &&
                    F4LEN(t) == f.width && F4DECIMALS(t) == 0;
        }
        if (!found) {
            result = 1;
            break;
        }
    }
    D4CLOSE(data);
    return result;
}

// A null or unopenable table gives -1 there and so counts as not ours.
EXPORT int16_t ISOURPHONEBOOK(LPCSTR table) {
    return CHECKIFFOREIGNPHONEBOOKDATABASE(table, nullptr) == 0 ? 1 : 0;
}

EXPORT int16_t ISMAPPED(LPCSTR book) {
    Session s(book, Session::kAll);
    if (!s.opened()) return PB_ERR_OPEN;
    rebuilt_tags();
    // Record id, last name, company and the first number must have names in the read map. Without
    // a read map the standard names apply, so the result is 1.
    int16_t mapped = 1;
    for (int i : {0, 1, 3, slot_number_field(0)})
        if (read_name(i).empty()) mapped = 0;
    return s.close(mapped);
}
