// The start-up pieces the suite's background programs share: the main window class, the Helv
// fonts, the control and status bars built from bitmap buttons and labels, the start failure
// text, and a table view's stored layout (place, columns and grid).
#pragma once

#include "kscomui.h"
#include "kscore.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace kestro::progkit {

// The entry `name` of lib, typed as Decl, the library header's declaration of that entry, so a
// call through it passes the parameters the entry takes. Null when lib or the entry is missing.
template <auto& Decl> auto library_entry(HINSTANCE lib, const char* name) {
    using Entry = std::remove_reference_t<decltype(Decl)>*;
    return uintptr_t(lib) > 32 ? reinterpret_cast<Entry>(GetProcAddress(lib, name)) : nullptr;
}

// A string of the program's resources ("" when there is none).
std::string load_text(HINSTANCE inst, int id);

// Registers the program's main window class with its icon, its menu, the arrow cursor and the
// light grey background. 0 when the class cannot be registered.
ATOM register_main_class(HINSTANCE inst, const char* name, WNDPROC proc, int icon_id, int menu_id,
                         UINT style = CS_HREDRAW | CS_VREDRAW);

// The 13-point variable-pitch Helv font of the weight (400 normal, 700 bold).
HFONT helv_font(int weight);

// A 48 x 48 bitmap button whose bitmaps are the resources named by string_id; shown.
RowColumnItem bar_button(WORD command, WORD string_id);
// A label of the width; shown.
RowColumnItem bar_label(int16_t id, int16_t width);

// One bitmap button of a control bar.
struct BarButton {
    WORD command;
    WORD string_id;
};
// Fills items[0..n) and rows[0..n) with the buttons, one a row, left to right: the first 4 in
// from the left with a gap of 6 after it, the last with last_end of room after it.
void fill_buttons(RowColumnItem* items, RowColumnRow* rows, const BarButton* buttons, int n,
                  int16_t last_end = 6);
// Fills items[0..n) and rows[0..n) with labels, one a row, left to right, 4 apart.
void fill_status_labels(RowColumnItem* items, RowColumnRow* rows, const int16_t* ids,
                        const int16_t* widths, int n);
// A bitmap button's notice of its look (message 4032, lParam high word 1): low word 1 focused
// and down, 2 focus leaving (it goes to focus_to), 3 disabled, else up. The button is looked up
// among items[0..n).
void button_bitmap(HWND button, LPARAM lp, const RowColumnItem* items, int n, HWND focus_to);
// Deletes the bitmaps CREATEROWCOLUMN loaded for the bitmap buttons among items[0..n).
void free_button_bitmaps(const RowColumnItem* items, int n);

// Database versions found at start-up: kept is the stored one, fresh the one this build uses.
struct Versions {
    int kept = 0;
    int fresh = 0;
};
// True when check, a database version check's result, passes. When the stored version differs
// (any result but 0 and 1) it goes into v with api, the version this build uses.
bool version_matches(int16_t check, int api, Versions& v);
// The start failure box's text: the text init_id, the failed step's text after separator (none
// when step_id is 0), and when versions differ, versions_id formatted with the fresh and the
// kept version (major, minor, major, minor).
std::string start_failure_text(HINSTANCE inst, int init_id, int step_id, const char* separator,
                               int versions_id, const Versions& v);

// True when the stored window place (x, y, width, height) lies on the screen: none of it
// negative, none beyond the screen's size.
bool place_fits(const TableLayout& l);

// The table view's columns: n defaults, the table's descriptors in display order and, for each
// display position, the menu id (first_id + default index) of the column shown there.
struct Columns {
    const TableColumnDesc* defaults;
    TableColumnDesc* cols;
    WORD* order;
    int n;
    WORD first_id;
};
// Takes the stored layout's columns (order, width, shown) and checks the Display items to match.
// Nothing is taken, and false answered, when a stored column names no known column.
bool apply_columns(HWND main, const TableLayout& l, const Columns& c);
// Stores the layout as setting table_type: the window's place (the stored place while minimized),
// the checked grid item among grid_first..grid_last and each column's order, width and whether
// it is shown, as the table has them now (they go back into c.cols too).
void store_layout(HWND main, HWND table, bool minimized, int16_t table_type, const Columns& c,
                  WORD grid_first, WORD grid_last);

// A menu item's context in the product help, for F1 held on the item.
struct MenuHelp {
    WORD command;
    DWORD context;
};
// WM_ENTERIDLE: true when it comes from an open menu while F1 is held. Enter is then posted to
// window, so the item under the cursor is chosen and its WM_COMMAND can show its help instead.
bool f1_on_menu(HWND window, WPARAM idle_source);
// The context of command among table[0..n); 0 when it has none.
DWORD menu_help_context(const MenuHelp* table, int n, WORD command);

} // namespace kestro::progkit
