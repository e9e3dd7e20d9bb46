// Line preprocessor: include lines, field codes in double angle brackets, tabs to blanks.
#include <cstring>
#include <string>
#include <string_view>

#include "internal.h"
#include "kernel.h"

namespace kestro::jobs {
namespace {

// Turns one line of input into either the name of a file to include or finished text. An include
// line is settled first; otherwise field codes are replaced from the caller's table, the text is
// cut to 256 characters, and tabs become blanks last, so tabs inside inserted values are expanded
// too. Looked-up values pass through one shared buffer that the next lookup overwrites.
constexpr size_t kLineMax = 256;
// Longer names are not looked up, and their codes stay in the text as written.
constexpr size_t kNameMax = 23;

// Tests only the first nine characters, so a leading blank prevents a match.
bool starts_with_include(std::string_view s) {
    return s.size() >= 9 && kestro::ansi::compare(s.substr(0, 9), "##include", true) == 0;
}

// The file name of an include line, empty when the line names none.
std::string include_target(std::string_view line) {
    constexpr std::string_view kSeparators = "= \t\n";
    bool after_include = false;
    size_t i = 0;
    while (i < line.size()) {
        i = line.find_first_not_of(kSeparators, i);
        if (i == std::string_view::npos) break;
        size_t end = line.find_first_of(kSeparators, i);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view token = line.substr(i, end - i);
        if (after_include) return std::string(token);
        if (starts_with_include(token)) after_include = true;
        i = end;
    }
    return {};
}

void append(std::string& out, std::string_view s) {
    if (out.size() >= kLineMax) return;
    out.append(s.substr(0, kLineMax - out.size()));
}

// With NAME set to Ann, "Hi <<NAME>>!" becomes "Hi Ann!". The scan moves along the input, not the
// output, so codes inside a value are not expanded. An opening without a closing pair stays as
// plain text.
std::string expand_codes(std::string_view line, const LineMacroEntry* table) {
    std::string out;
    while (out.size() < kLineMax) {
        const size_t open = line.find("<<");
        const size_t close = open == std::string_view::npos ? open : line.find(">>", open + 2);
        if (close == std::string_view::npos) {
            append(out, line);
            break;
        }
        append(out, line.substr(0, open));
        const std::string name(line.substr(open + 2, close - open - 2));
        const char* value = name.size() <= kNameMax ? GETVALMACRO(table, name.c_str()) : nullptr;
        if (value) {
            // The value is copied before the next GETVALMACRO call overwrites it.
            append(out, value);
        } else {
            append(out, "<<");
            append(out, name);
            append(out, ">>");
        }
        line.remove_prefix(close + 2);
    }
    return out;
}

} // namespace
} // namespace kestro::jobs

using namespace kestro::jobs;

// Returns 1 when `out` holds an include file name, 0 when it holds text. An include line without a
// name is treated as text.
EXPORT int16_t PREPROCESSALINE(LPSTR out, LPCSTR line, const LineMacroEntry* table, WORD tab) {
    if (!out) return 0;
    out[0] = 0;
    if (!line) return 0;
    std::string_view text(line, strnlen(line, 4096));
    if (starts_with_include(text)) {
        const std::string target = include_target(text);
        if (!target.empty()) {
            copy_text(out, kLineMax + 1, target.c_str());
            return 1;
        }
    }
    // Declared outside the block because `text` goes on pointing into it.
    std::string expanded;
    if (table && text.find("<<") != std::string_view::npos) {
        expanded = expand_codes(text, table);
        text = expanded;
    }
    if (text.size() > kLineMax) text = text.substr(0, kLineMax);
    if (text.find('\t') == std::string_view::npos) {
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = 0;
        return 0;
    }
    // A width of 0 would divide by zero below, so it counts as 1.
    const size_t width = tab ? tab : 1;
    size_t n = 0;
    for (char c : text) {
        if (n >= kLineMax) break;
        if (c == '\t') {
            // Fills up to the next multiple of the width: at column 3 with width 8 it adds 5
            // blanks.
            const size_t blanks = width - n % width;
            std::memset(out + n, ' ', blanks);
            n += blanks;
        } else {
            out[n++] = c;
        }
    }
    out[n] = 0;
    return 0;
}

// The first exact match wins, and an entry with a null name ends the table. An empty value returns
// "", unlike the null for an unknown name.
EXPORT LPSTR GETVALMACRO(const LineMacroEntry* table, LPCSTR name) {
    if (!table || !name) return nullptr;
    for (const LineMacroEntry* e = table; e->name; ++e) {
        if (std::strcmp(e->name, name) != 0) continue;
        char* copy = shared().macroValue;
        copy_text(copy, sizeof shared().macroValue, e->value);
        size_t n = std::strlen(copy);
        // Trailing blanks go, but the first character is kept, so a value of three blanks comes
        // back as one.
        while (n > 1 && copy[n - 1] == ' ')
            copy[--n] = 0;
        return copy;
    }
    return nullptr;
}
