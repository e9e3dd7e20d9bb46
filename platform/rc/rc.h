// The resource compiler: .rc text in, a table of typed resources out, and the C++ source that
// registers that table for a module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::rc {

struct Item {
    uint16_t type = 0;
    uint16_t id = 0;
    std::string name; // a named resource when not empty
    std::vector<uint8_t> data;
};

struct Result {
    std::vector<Item> items;
    std::vector<std::string> files; // the input and every file it included
    std::string error;              // "file:line: message" when compiling failed
};

// Compiles .rc text; #include looks beside the including file, then in include_dirs.
bool compile_text(std::string_view text, const std::string& file_name,
                  const std::vector<std::string>& include_dirs, Result& out);
bool compile_file(const std::string& path, const std::vector<std::string>& include_dirs,
                  Result& out);

// The value of a standard style, button id or virtual key name (WS_CHILD, IDOK, VK_F1, ...).
bool standard_name(std::string_view name, long& value);

// C++ source that registers the items under the module name when it is loaded, and also
// offers extern "C" kestro_resources_<MODULE>() to register them explicitly.
std::string generate_cpp(const std::string& module, const std::vector<Item>& items);

} // namespace kestro::rc
