// Table layouts stored in product profile sections, and the helpers beside them.
#pragma once

#include <kscore.h>

#include <span>
#include <string>
#include <string_view>

namespace kscore {

// The section that holds a table type's layout, or nullptr for an unknown type.
const char* layout_section(int table_type);

// Splits "a, b, c" at each ", "; each value is the run of digits at its start (0 when it does
// not start with a digit or is missing).
void split_values(std::string_view text, std::span<int16_t> out);
std::string join_values(std::span<const int16_t> values);

} // namespace kscore
