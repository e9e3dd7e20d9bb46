// Program lists of WIN.INI such as [windows] load: paths separated by blanks or semicolons.
#pragma once

#include <string>

namespace ksdialog {

// Lists are changed only while shorter than this many characters.
constexpr size_t kListLimit = 239;

enum class ListChange { Unchanged, Changed, Full };

// Adds path as a new entry unless an entry equals it (ignoring case).
ListChange list_add(std::string& value, const std::string& path);
// Cuts the first entry equal to path (ignoring case) and the blanks and semicolons after it.
ListChange list_remove(std::string& value, const std::string& path);

} // namespace ksdialog
