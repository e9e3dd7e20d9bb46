// The command state of the viewer's menu and bars, worked out from the viewer's state alone:
// which items are enabled and checked and how each bar button shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

namespace kestro::viewer {

// PageViewFlags
enum : uint16_t {
    PV_ORIENTATION = 0x03,
    PV_EDITED = 0x08,
    PV_CACHED = 0x10,
    PV_MIRRORED = 0x20,
    PV_REVERSED = 0x40,
    PV_HEADER_ORIENTATION = 0x80,
};

enum class Tool { Pointer, Pen, Erase, Select, Line, Rectangle, Ellipse, Text, None };

struct ViewState {
    bool open = false, thumbnails = false, anti_aliased = false, low_memory = false;
    bool magnifier = false, edit_mode = false, all_pages = false, fill_window = false;
    int scale = 8;
    unsigned page = 0, total = 0;
    uint16_t wanted = 0, applied = 0; // the current page's PageViewFlags
    bool selection = false, can_undo = false, can_redo = false, paste_ready = false;
    Tool tool = Tool::Pointer;
    bool filled = false;
    bool bold = false, italic = false, underline = false, strikeout = false;
    bool edit_bar = false, tool_box = false;
};

struct ItemState {
    bool enabled = false, checked = false;
    bool operator==(const ItemState&) const = default;
};

// Button states: 1 disabled, 2 up, 4 down (pressed or checked).
enum : int { BS_DISABLED = 1, BS_UP = 2, BS_DOWN = 4 };
struct ButtonState {
    bool enabled = false;
    int state = BS_DISABLED;
    bool operator==(const ButtonState&) const = default;
};

struct CommandState {
    std::map<int, ItemState> menu; // by command id
    std::array<ButtonState, 17> control{};
    std::array<ButtonState, 10> edit{};
    std::array<ButtonState, 2> status{};
    std::array<ButtonState, 16> tools{};
    bool pen_width = false, text_lists = false;
};

CommandState command_state(const ViewState& s);

// The command each bar button posts to the main window.
extern const std::array<int, 17> kControlCommands;
extern const std::array<int, 10> kEditCommands;
extern const std::array<int, 2> kStatusCommands;
extern const std::array<int, 16> kToolCommands;

} // namespace kestro::viewer
