/*
 * Checks command_state, which turns a plain ViewState into the enabled and checked state of menu
 * items and toolbar buttons, without a window. Each test builds a state, changes one or two fields
 * and compares single entries of the result. Menu entries are looked up by command id and buttons
 * by their position in a group, so renumbering commands or reordering buttons means changing the
 * expectations here.
 */
#include "cmdstate.h"

#include <gtest/gtest.h>

namespace {

using namespace kestro::viewer;

// The base for most cases: an open, upright, unchanged document. Scale 8 matters, since the tests
// expect the menu item 5056 and button 8 to show it as the current one.
ViewState open_doc(unsigned page, unsigned total) {
    ViewState s;
    s.open = true;
    s.page = page;
    s.total = total;
    s.scale = 8;
    return s;
}

TEST(CommandState, NoDocument) {
    const CommandState c = command_state(ViewState{});
    const int always[] = {5001, 5012, 5008, 5009, 5050, 5051, 5052, 5053, 5090, 5097, 5100, 5107};
    for (const auto& [id, item] : c.menu) {
        // Walks every menu entry, so a newly added command fails here until it is decided whether
        // it works without a document. The ids 5090 to 5107 are accepted as a whole range.
        const bool expected =
            std::find(std::begin(always), std::end(always), id) != std::end(always) || id == 5013 ||
            (id >= 5090 && id <= 5107);
        EXPECT_EQ(item.enabled, expected) << id;
    }
    EXPECT_TRUE(c.control[0].enabled);
    EXPECT_EQ(c.control[8].state, BS_DISABLED);
    ViewState thumbs;
    // Thumbnail mode disables 5001 even with no document open, although the empty state above
    // allows it.
    thumbs.thumbnails = true;
    EXPECT_FALSE(command_state(thumbs).menu.at(5001).enabled);
}

TEST(CommandState, Rules) {
    struct Case {
        const char* what;
        ViewState s;
        int id;
        // Written as enabled, then checked. The current scale is {false, false}, greyed without a
        // check mark, while the active pen is {true, true}.
        ItemState expected;
    };
    ViewState turned = open_doc(1, 3);
    // The low values of wanted are the orientation. With 1, item 5062 is greyed as the present
    // orientation and 5061, upright, can be chosen.
    turned.wanted = 1;
    ViewState thumbs = open_doc(2, 5);
    thumbs.thumbnails = true;
    ViewState aa = open_doc(1, 2);
    aa.anti_aliased = true;
    ViewState detail = open_doc(1, 2);
    detail.scale = 6;
    ViewState low = open_doc(1, 2);
    low.low_memory = true;
    ViewState pen = open_doc(1, 2);
    pen.tool = Tool::Pen;
    ViewState filled = open_doc(1, 2);
    filled.tool = Tool::Rectangle;
    // The tool alone is not enough: Rectangle with filled set checks 5034 and leaves 5032
    // unchecked but available.
    filled.filled = true;
    ViewState reversed = open_doc(1, 2);
    reversed.wanted = PV_REVERSED;
    const Case cases[] = {
        {"current scale greyed", open_doc(1, 2), 5056, {false, false}},
        {"other scale", open_doc(1, 2), 5054, {true, false}},
        {"anti-alias never at Detail", detail, 5070, {false, false}},
        {"low memory: no scales", low, 5057, {false, false}},
        {"low memory: thumbnails off", low, 5071, {false, false}},
        {"thumbnail mode: only it", thumbs, 5071, {true, true}},
        {"thumbnail mode: no scale", thumbs, 5054, {false, false}},
        {"thumbnail mode: no save", thumbs, 5003, {false, false}},
        {"one page: no Page 1", open_doc(1, 1), 5084, {false, false}},
        {"one page: no Go to Page", open_doc(1, 1), 5088, {false, false}},
        {"page 2 of 5: Page 2 greyed", open_doc(2, 5), 5085, {false, false}},
        {"page 2 of 5: Page 1", open_doc(2, 5), 5084, {true, false}},
        {"page 2 of 5: Page 4", open_doc(2, 5), 5087, {true, false}},
        {"two pages: no Page 3", open_doc(1, 2), 5086, {false, false}},
        {"first page: no Page Up", open_doc(1, 2), 5081, {false, false}},
        {"last page: no Page Down", open_doc(2, 2), 5082, {false, false}},
        {"turned page: no Text menu", turned, 5042, {false, false}},
        {"turned page: not its orientation", turned, 5062, {false, false}},
        {"turned page: upright", turned, 5061, {true, false}},
        {"anti-aliased: no tools", aa, 5025, {false, false}},
        {"anti-aliased: pointer stays", aa, 5030, {true, true}},
        {"pen checked", pen, 5025, {true, true}},
        {"filled rectangle", filled, 5034, {true, true}},
        {"filled is not the plain one", filled, 5032, {true, false}},
        {"reverse checked", reversed, 5073, {true, true}},
        {"regular when no attribute", open_doc(1, 2), 5041, {true, true}},
        {"no undo", open_doc(1, 2), 5023, {false, false}},
    };
    // A command id absent from the menu makes at() throw, so a removed entry fails the test
    // instead of passing as disabled.
    for (const Case& c : cases)
        EXPECT_EQ(command_state(c.s).menu.at(c.id), c.expected) << c.what;
}

TEST(CommandState, Buttons) {
    const CommandState c = command_state(open_doc(2, 5));
    // The current choice is drawn pressed and disabled at once, since choosing it again would
    // change nothing.
    EXPECT_EQ(c.control[8], (ButtonState{false, BS_DOWN})); // 75 % shows pressed
    EXPECT_EQ(c.control[9], (ButtonState{true, BS_UP}));
    EXPECT_EQ(c.edit[4], (ButtonState{false, BS_DOWN}));  // upright
    EXPECT_EQ(c.tools[0], (ButtonState{false, BS_DOWN})); // the pointer is active
    EXPECT_EQ(c.tools[8], (ButtonState{true, BS_UP}));
    EXPECT_FALSE(c.edit[0].enabled); // text attributes only with the text tool

    ViewState t = open_doc(1, 2);
    t.wanted = 2;
    EXPECT_FALSE(command_state(t).tools[8].enabled); // no text on a turned page
    // Clearing wanted leaves applied as the only difference, which shows that either value alone
    // takes the text tool away.
    t.wanted = 0;
    t.applied = 3;
    EXPECT_FALSE(command_state(t).tools[8].enabled);

    ViewState thumbs = open_doc(1, 2);
    thumbs.thumbnails = true;
    const CommandState ct = command_state(thumbs);
    // Unlike the scale buttons, this one stays enabled while pressed, matching menu item 5071 in
    // the same mode.
    EXPECT_EQ(ct.control[14], (ButtonState{true, BS_DOWN}));
    EXPECT_EQ(ct.control[6].state, BS_DISABLED);
    EXPECT_FALSE(ct.edit[8].enabled);
    EXPECT_FALSE(ct.pen_width);

    ViewState rev = open_doc(1, 2);
    rev.wanted = PV_MIRRORED;
    rev.low_memory = true;
    EXPECT_EQ(command_state(rev).edit[9], (ButtonState{true, BS_DOWN})); // enabled even then
}

} // namespace
