// Extension rules of book, map and index file names.
#include "internal.h"

#include "kernel.h"

namespace ksbookdb {

namespace {

// Start of the file-name part: after the last backslash, slash or colon.
size_t name_start(std::string_view path) {
    // The colon counts as a separator, so the name in C:BOOK starts at index 2.
    size_t s = path.find_last_of("\\/:");
    return s == std::string_view::npos ? 0 : s + 1;
}

// Where the extension begins under the rule, or npos.
size_t extension_at(std::string_view path, ExtRule rule) {
    size_t name = name_start(path);
    size_t dot = std::string_view::npos;
    switch (rule) {
    case ExtRule::FirstDotOfName:
        // A.B.DBF is cut to A under this rule.
        dot = path.find('.', name);
        break;
    case ExtRule::DotInLastFour: {
        // DEF.DBF is searched from index 3 and its dot is found there. In X.DBASE the search also
        // starts at 3, past the dot, so the name counts as having no extension.
        size_t from = path.size() > 4 ? path.size() - 4 : 0;
        dot = path.find('.', from);
        break;
    }
    case ExtRule::LastDot:
        dot = path.rfind('.');
        break;
    }
    // A dot in a directory is no extension. In C:\BOOK.S\DEF the last dot is at 7 and the name
    // starts at 10, so the result is npos.
    if (dot != std::string_view::npos && dot < name) return std::string_view::npos;
    return dot;
}

} // namespace

std::string cut_extension(std::string_view path, ExtRule rule) {
    size_t dot = extension_at(path, rule);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

// The new extension must bring its own dot; it is also appended when there was none to cut.
std::string with_extension(std::string_view path, ExtRule rule, std::string_view ext) {
    return cut_extension(path, rule) + std::string(ext);
}

// Here the letters come without a dot: DEF.DBF and DEF both become DEF.MDX for "MDX".
std::string replace_dbf_letters(std::string_view path, std::string_view letters) {
    size_t dot = extension_at(path, ExtRule::LastDot);
    if (dot == std::string_view::npos) return std::string(path) + "." + std::string(letters);
    return std::string(path.substr(0, dot + 1)) + std::string(letters);
}

std::string field_map_file(std::string_view table) {
    return with_extension(table, ExtRule::DotInLastFour, ".fdm");
}

bool file_exists(const std::string& dos_path) {
    // OF_EXIST opens and closes the file again, so there is no handle to release.
    OFSTRUCT of{};
    return OpenFile(dos_path.c_str(), &of, OF_EXIST) != HFILE_ERROR;
}

} // namespace ksbookdb
