// Dialog templates, menus, accelerators and bitmaps from .rc text.
#include "dialog_ids.h"
#include "kestro/dlgtemplate.h"
#include "rc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kestro::rc::Result;

// Scans the items in order and returns a pointer into r.items, so the result is valid only while r
// lives unchanged. With the default empty name only unnamed resources match; a named one is looked
// up with id 0 and its name, as for ABOUT below.
const kestro::rc::Item* find(const Result& r, uint16_t type, uint16_t id, const char* name = "") {
    for (const auto& it : r.items)
        if (it.type == type && it.id == id && it.name == name) return &it;
    return nullptr;
}

TEST(ResourceCompiler, DialogStatementsAndDefaultStyles) {
    Result r;
    ASSERT_TRUE(kestro::rc::compile_file(KESTRO_TEST_SOURCE_DIR "/tests/dialogs.rc", {}, r))
        << r.error;
    const auto* d = find(r, 5, IDD_SETUP);
    ASSERT_TRUE(d);
    // The compiled bytes are read back through the template parser, so this checks that compiler
    // and parser agree on the binary layout as well as on the values.
    auto t = kestro::dlg::parse_template(d->data.data(), d->data.size());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->style, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
    EXPECT_EQ(t->caption, "Setup");
    EXPECT_EQ(t->face, "Helv");
    EXPECT_EQ(t->point_size, 8);
    EXPECT_EQ(t->x, 20);
    EXPECT_EQ(t->cx, 180);
    constexpr DWORD kCV = WS_CHILD | WS_VISIBLE;
    // One row per control, in the order the template stores them. Each style is the complete
    // expected value, so a missing default or an extra bit fails the row. 0xFFFF is what -1
    // becomes in a 16-bit id.
    struct Case {
        const char* cls;
        const char* text;
        WORD id;
        DWORD style;
        int16_t x, y, cx, cy;
    } cases[] = {
        {"STATIC", "&Name:", 0xFFFF, kCV | SS_LEFT | WS_GROUP, 6, 8, 30, 10},
        {"EDIT", "", IDC_NAME, kCV | ES_LEFT | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 40, 6, 100,
         12},
        {"BUTTON", "Speed", 0xFFFF, kCV | BS_GROUPBOX, 6, 24, 80, 40},
        {"BUTTON", "&Fast", IDC_FAST, kCV | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 12, 34, 60,
         10},
        {"BUTTON", "&Slow", IDC_SLOW, kCV | BS_AUTORADIOBUTTON, 12, 46, 60, 10},
        {"BUTTON", "&Log", IDC_LOG, kCV | BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 100, 34, 60, 10},
        {"LISTBOX", "", IDC_LIST, kCV | LBS_NOTIFY | LBS_SORT | WS_VSCROLL, 100, 46, 70, 30},
        {"KTestCustom", "", IDC_CUSTOM, kCV | WS_TABSTOP, 6, 66, 40, 12},
        {"BUTTON", "OK", IDOK, kCV | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 40, 82, 40, 14},
        {"BUTTON", "Cancel", IDCANCEL, kCV | BS_PUSHBUTTON | WS_TABSTOP, 90, 82, 40, 14},
    };
    // Must be an ASSERT: the loop indexes t->items by the size of cases, and a shorter list would
    // be read past its end.
    ASSERT_EQ(t->items.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& it = t->items[i];
        EXPECT_EQ(it.cls, cases[i].cls) << "case " << i;
        EXPECT_EQ(it.text.name, cases[i].text) << "case " << i;
        EXPECT_EQ(it.id, cases[i].id) << "case " << i;
        EXPECT_EQ(it.style, cases[i].style) << "case " << i;
        EXPECT_EQ(it.x, cases[i].x) << "case " << i;
        EXPECT_EQ(it.y, cases[i].y) << "case " << i;
        EXPECT_EQ(it.cx, cases[i].cx) << "case " << i;
        EXPECT_EQ(it.cy, cases[i].cy) << "case " << i;
    }
    const auto* about = find(r, 5, 0, "ABOUT");
    ASSERT_TRUE(about);
    auto a = kestro::dlg::parse_template(about->data.data(), about->data.size());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->cls, "KTestDlgClass");
    EXPECT_EQ(a->menu.id, std::optional<WORD>(IDM_MAIN));
    // WS_CAPTION already contains the WS_BORDER bit, so the sum is 0x80000000 | 0x00080000 |
    // 0x00C00000 = 0x80C80000.
    EXPECT_EQ(a->style, WS_POPUP | WS_BORDER | WS_SYSMENU | WS_CAPTION); // the default style
    ASSERT_EQ(a->items.size(), 2u);
    // For an SS_ICON control the text is the name of an icon resource, not something to display.
    EXPECT_EQ(a->items[1].text.name, "APP");
    EXPECT_EQ(a->items[1].style, WS_CHILD | WS_VISIBLE | SS_ICON);
    EXPECT_EQ(a->items[0].style, WS_CHILD | WS_VISIBLE | SS_CENTER | WS_GROUP | SS_NOPREFIX);
}

TEST(ResourceCompiler, MenusAcceleratorsAndBitmaps) {
    Result r;
    ASSERT_TRUE(kestro::rc::compile_file(KESTRO_TEST_SOURCE_DIR "/tests/dialogs.rc", {}, r))
        << r.error;
    const auto* m = find(r, 4, IDM_MAIN);
    ASSERT_TRUE(m);
    // Words are little-endian. Two zero header words come first; a popup then has a flags word and
    // text, while an item has flags, id and text. The first zero on the separator row still ends
    // "&Open..."; the other five are flags 0, id 0 and an empty text. 0x81 is 0x80 (last in its
    // menu) plus 0x01 (grayed), and 0x80, 0x40 is the word 0x4080, help plus last.
    std::vector<uint8_t> want = {0,    0,    0,   0, 0x10, 0,   '&', 'F', 'i', 'l', 'e', 0, // popup
                                 0,    0,    101, 0, '&',  'O', 'p', 'e', 'n', '.', '.', '.',
                                 0,    0,    0,   0, 0,    0,                      // separator
                                 0x81, 0,    102, 0, 'E',  '&', 'x', 'i', 't', 0,  // grayed, last
                                 0x80, 0x40, 103, 0, '&',  'H', 'e', 'l', 'p', 0}; // help, last
    EXPECT_EQ(m->data, want);
    const auto* acc = find(r, 9, IDA_MAIN);
    ASSERT_TRUE(acc);
    // Five bytes per entry: a flags byte, a key word and a command word. ^O is stored as the
    // control character, 'O' 79 - 64 = 15, without the virtual key flag 0x01. 0x8D is 0x80 (last
    // entry) + 0x08 (control) + 0x04 (shift) + 0x01.
    EXPECT_EQ(acc->data, (std::vector<uint8_t>{0, 15, 0, 101, 0,         // ^O
                                               0x01, 0x70, 0, 103, 0,    // F1
                                               0x8D, 0x2E, 0, 104, 0})); // last
    const auto* bmp = find(r, 2, IDB_DOT);
    ASSERT_TRUE(bmp);
    ASSERT_GE(bmp->data.size(), 40u);
    EXPECT_EQ(bmp->data[0], 40); // the DIB header follows the file header dropped
    bool listed = false;
    // Matches on a part of the path, because the directory in front depends on where the sources
    // lie.
    for (auto& f : r.files)
        listed |= f.find("dot.bmp") != std::string::npos;
    EXPECT_TRUE(listed) << "image files are dependencies of the build";
}

TEST(ResourceCompiler, BadDialogsMenusAndFilesAreErrors) {
    struct Case {
        const char* rc;
        const char* error;
    } cases[] = {
        {"1 DIALOG 0, 0, 10\nBEGIN END", "t.rc:2: ',' expected"},
        {"1 DIALOG 0, 0, 10, 10\nBEGIN\n LTEXT \"a\", 1, 2, 3\nEND", "t.rc:4: ',' expected"},
        {"1 DIALOG 0, 0, 10, 10\nBEGIN\n WIDGET \"a\", 1, 2, 3, 4, 5\nEND",
         "t.rc:3: unknown control statement WIDGET"},
        {"1 DIALOG 0, 0, 10, 10\nBEGIN\n LTEXT \"a\", 1, 2, 3, 4, 5", "t.rc:3: END expected"},
        {"1 DIALOG 0, 0, 10, 10 { }\n1 DIALOG 0, 0, 10, 10 { }",
         "t.rc:2: resource 1 is defined twice"},
        {"1 MENU\nBEGIN\nEND", "t.rc:3: empty menu"},
        {"1 MENU { ITEM \"a\", 1 }", "t.rc:1: MENUITEM or POPUP expected"},
        {"1 ACCELERATORS { \"abc\", 1 }", "t.rc:1: bad accelerator key"},
        {"1 ACCELERATORS { 65, 1, SIDEWAYS }", "t.rc:1: accelerator option expected"},
        {"1 BITMAP \"missing.bmp\"", "t.rc:1: cannot open missing.bmp"},
        {"1 DIALOG 0, 0, 70000, 10 { }", "t.rc:1: number out of range"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Result r;
        EXPECT_FALSE(kestro::rc::compile_text(cases[i].rc, "t.rc", {}, r)) << "case " << i;
        EXPECT_EQ(r.error, cases[i].error) << "case " << i;
        // A failed compile must hand out nothing, even when earlier resources were complete, as in
        // the case with dialog 1 defined twice.
        EXPECT_TRUE(r.items.empty()) << "case " << i;
    }
}

} // namespace
