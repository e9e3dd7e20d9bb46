// Dialog templates in memory: the packed layout described in controls.h, read with bounds checks
// and built from code (tests, programs that compose dialogs).
#pragma once

#include "controls.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestro::dlg {

// A menu, class or text: a name, or a number (when `id` is set and `name` empty).
struct NameOrId {
    std::string name;
    std::optional<WORD> id;
    bool empty() const { return name.empty() && !id; }
};

struct ItemTemplate {
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    DWORD style = 0;
    std::string cls; // predefined classes come back by name ("BUTTON", ...)
    NameOrId text;
    std::vector<uint8_t> extra;
};

struct DialogTemplate {
    DWORD style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrId menu;
    std::string cls;
    std::string caption;
    WORD point_size = 0;
    std::string face;
    std::vector<ItemTemplate> items;
};

// nullopt when the data ends early or holds a bad class byte.
std::optional<DialogTemplate> parse_template(const uint8_t* data, size_t size);
// The inverse, for building templates in code (tests, programs that compose dialogs).
std::vector<uint8_t> build_template(const DialogTemplate& t);

} // namespace kestro::dlg
