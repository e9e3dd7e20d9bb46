/*
 * Derives from one ViewState snapshot which commands are enabled and checked and how the bar
 * buttons look. command_state first fills the menu map by command id, then the arrays of the bars,
 * where several buttons take over the enabled flag of their menu item so that both agree. It keeps
 * no state and calls no window functions; the result is applied elsewhere. The four command tables
 * translate a button's index into the id used in the menu map, so array positions and ids have to
 * stay in step.
 */
#include "cmdstate.h"

namespace kestro::viewer {

// Entries 6-12 are the scale buttons and follow 5048 + index, the same formula the menu loop uses:
// 6 gives 5054 and 12 gives 5060.
const std::array<int, 17> kControlCommands = {5001, 5003, 5004, 5007, 5012, 5006, 5054, 5055, 5056,
                                              5057, 5058, 5059, 5060, 5070, 5071, 5072, 5110};
const std::array<int, 10> kEditCommands = {5042, 5043, 5044, 5045, 5061,
                                           5062, 5063, 5064, 5073, 5074};
const std::array<int, 2> kStatusCommands = {5081, 5082};
// Not in numeric order: the position is the tool box's button index, as used by the tool() calls
// below.
const std::array<int, 16> kToolCommands = {5030, 5023, 5025, 5027, 5020, 5031, 5032, 5033,
                                           5040, 5024, 5026, 5021, 5022, 5036, 5034, 5035};

namespace {

ButtonState plain(bool on) {
    return {on, on ? BS_UP : BS_DISABLED};
}
ButtonState toggle(bool on, bool down) {
    return {on, on ? (down ? BS_DOWN : BS_UP) : BS_DISABLED};
}
// A choice among several (scale, orientation): the current one shows pressed and is disabled.
ButtonState choice(bool usable, bool current) {
    // An unusable choice looks disabled even if it is the current one.
    if (!usable) return {false, BS_DISABLED};
    return current ? ButtonState{false, BS_DOWN} : ButtonState{true, BS_UP};
}

} // namespace

CommandState command_state(const ViewState& s) {
    CommandState c;
    auto& m = c.menu;
    const bool doc = s.open && !s.thumbnails;
    // Editing is tied to this condition: with anti-aliasing or thumbnails on, the drawing tools,
    // clipboard and undo items are off.
    const bool generic = s.open && !s.anti_aliased && !s.thumbnails;
    const bool view = doc && !s.low_memory;
    // The two low bits give 0-3, which are also the offsets from command 5061 and from edit button
    // 4.
    const int orientation = s.wanted & PV_ORIENTATION;
    const bool upright = orientation == 0;

    m[5001] = m[5012] = {!s.thumbnails, false};
    m[5013] = {true, false};
    for (int id : {5002, 5003, 5005, 5006, 5007, 5110})
        m[id] = {doc, false};
    m[5004] = {doc, s.edit_mode};
    for (int id : {5008, 5009, 5050, 5052, 5090, 5091, 5092, 5093, 5094, 5095,
                   5096, 5097, 5100, 5101, 5102, 5103, 5104, 5105, 5106, 5107})
        m[id] = {true, false};
    for (int scale = 6; scale <= 12; ++scale)
        m[5048 + scale] = {view && s.scale != scale, false};
    m[5070] = {view && s.scale != 6, s.anti_aliased};
    m[5072] = {view, s.magnifier};
    // Tests open rather than doc, since doc is false while thumbnails show and the item could then
    // not switch them off again.
    m[5071] = {s.open && !s.low_memory, s.thumbnails};
    m[5073] = {view, bool(s.wanted & PV_REVERSED)};
    m[5074] = {view, bool(s.wanted & PV_MIRRORED)};
    for (int o = 0; o < 4; ++o)
        m[5061 + o] = {view && orientation != o, false};
    m[5081] = {s.open && s.page > 1, false};
    m[5082] = {s.open && s.page < s.total, false};
    // Items 5084-5087 go to pages 1-4, and the first needs at least two pages. With 3 pages and
    // page 2 current, 5084 and 5086 are enabled, 5085 is off as the current page and 5087 because
    // there is no page 4.
    for (unsigned n = 1; n <= 4; ++n)
        m[int(5083 + n)] = {s.open && s.total >= (n < 2 ? 2 : n) && s.page != n, false};
    m[5088] = {s.open && s.total > 1, false};
    m[5020] = m[5021] = {generic && s.selection, false};
    m[5022] = {generic && s.paste_ready, false};
    m[5023] = {generic && s.can_undo, false};
    m[5024] = {generic && s.can_redo, false};
    m[5025] = {generic, s.tool == Tool::Pen};
    m[5026] = {generic, s.tool == Tool::Erase};
    m[5027] = {generic, s.tool == Tool::Select};
    m[5030] = {doc, s.tool == Tool::Pointer && !s.thumbnails};
    m[5031] = {generic, s.tool == Tool::Line};
    m[5032] = {generic, s.tool == Tool::Rectangle && !s.filled};
    m[5033] = {generic, s.tool == Tool::Ellipse && !s.filled};
    m[5034] = {generic, s.tool == Tool::Rectangle && s.filled};
    m[5035] = {generic, s.tool == Tool::Ellipse && s.filled};
    m[5036] = {generic, s.fill_window};
    const bool any_attribute = s.bold || s.italic || s.underline || s.strikeout;
    const bool text = generic && upright;
    m[5041] = {text, !any_attribute && generic};
    m[5042] = {text, s.bold && !s.anti_aliased};
    m[5043] = {text, s.italic && !s.anti_aliased};
    m[5044] = {text, s.underline && !s.anti_aliased};
    m[5045] = {text, s.strikeout && !s.anti_aliased};
    m[5046] = {text, false};
    m[5028] = {doc, s.all_pages && !s.anti_aliased};
    m[5051] = {true, s.edit_bar};
    m[5053] = {true, s.tool_box};

    // Control bar.
    c.control[0] = c.control[4] = plain(!s.thumbnails);
    for (int b : {1, 3, 5, 16})
        c.control[size_t(b)] = plain(doc);
    c.control[2] = toggle(doc, s.edit_mode);
    for (int scale = 6; scale <= 12; ++scale)
        c.control[size_t(scale)] = choice(view, s.scale == scale);
    // Depends on the menu entry filled above, so the menu part has to run first.
    c.control[13] = toggle(m[5070].enabled, s.anti_aliased);
    c.control[14] = toggle(m[5071].enabled, s.thumbnails);
    c.control[15] = toggle(m[5072].enabled, s.magnifier);

    // Edit bar.
    const bool attributes = s.open && s.tool == Tool::Text && !s.anti_aliased && !s.thumbnails;
    const bool on[4] = {s.bold, s.italic, s.underline, s.strikeout};
    for (size_t b = 0; b < 4; ++b)
        c.edit[b] = toggle(attributes && upright, on[b]);
    for (int o = 0; o < 4; ++o)
        c.edit[size_t(4 + o)] = choice(view, orientation == o);
    c.edit[8] = toggle(doc, bool(s.wanted & PV_REVERSED));
    c.edit[9] = toggle(doc, bool(s.wanted & PV_MIRRORED));
    c.text_lists = attributes;

    // Status bar.
    c.status[0] = plain(m[5081].enabled);
    c.status[1] = plain(m[5082].enabled);
    c.pen_width = doc;

    // Tool box: a tool's button is down while the tool is active, and then not enabled.
    const bool applied_upright = (s.applied & PV_ORIENTATION) == 0;
    // An active tool shows down even where its rule fails: Pen with anti-aliasing on gives {false,
    // BS_DOWN}.
    auto tool = [&](size_t b, bool rule, bool active) {
        c.tools[b] = {rule && !active, active ? BS_DOWN : (rule ? BS_UP : BS_DISABLED)};
    };
    tool(0, doc, s.tool == Tool::Pointer);
    tool(2, generic, s.tool == Tool::Pen);
    tool(10, generic, s.tool == Tool::Erase);
    tool(3, generic, s.tool == Tool::Select);
    tool(5, generic, s.tool == Tool::Line);
    tool(6, generic, s.tool == Tool::Rectangle && !s.filled);
    tool(14, generic, s.tool == Tool::Rectangle && s.filled);
    tool(7, generic, s.tool == Tool::Ellipse && !s.filled);
    tool(15, generic, s.tool == Tool::Ellipse && s.filled);
    // Text needs both the wanted and the applied orientation to be 0; wanted 0 with applied 1
    // still keeps the button off.
    tool(8, generic && upright && applied_upright, s.tool == Tool::Text);
    c.tools[4] = {m[5020].enabled, s.selection ? BS_DOWN : (m[5020].enabled ? BS_UP : BS_DISABLED)};
    c.tools[11] = plain(m[5021].enabled);
    c.tools[12] = plain(m[5022].enabled);
    // Undo and redo use the down picture to show that there is something to undo or redo, not that
    // a button is pressed.
    c.tools[1] = {m[5023].enabled, s.can_undo ? BS_DOWN : BS_DISABLED};
    c.tools[9] = {m[5024].enabled, s.can_redo ? BS_DOWN : BS_DISABLED};
    c.tools[13] = plain(generic && (s.filled || s.fill_window));
    return c;
}

} // namespace kestro::viewer
