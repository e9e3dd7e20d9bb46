// KSTABVIEW: the menu operations that programs with a KS-Table main view share: a Display item
// per column, the grid line radio items and the sort key and sort direction radio items. Each
// keeps the menu's check marks, the program's copy of the table's settings and the table in step.
#pragma once

#include "ksgrid.h"

namespace kestro::tabview {

// Shows or hides the column whose Display item is menu_id. descs and order hold one entry per
// display position (last_id - first_id + 1 of them); order names the menu id of the column
// shown there. The only visible column stays shown. 1 when menu_id is not in order, else 0.
WORD show_column(HWND main, WORD menu_id, HWND table, TableColumnDesc* descs, const WORD* order,
                 WORD first_id, WORD last_id);

// The ids of the four grid items "&No Grid", "Col&umn Only", "Ro&w Only", "&Row and Column ".
struct GridIds {
    WORD none, column_only, row_only, both;
};
// Makes menu_id the grid choice: checks it, reads the table's settings into config, sets the
// two line bits of its style and hands the style to the table. Nothing when it is the choice.
WORD set_grid(HWND main, WORD menu_id, HWND table, TableConfig* config, WORD* current,
              const GridIds& ids);

// Makes menu_id the sort key choice: checks it, reads the table's settings and its column
// descriptors back into config and descs, sets the first record and posts command to main
// with the address of config. Nothing when it is the choice.
WORD set_sort_key(HWND main, WORD menu_id, HWND table, TableConfig* config, TableColumnDesc* descs,
                  WORD* current, LONG first_record, WORD command);
// The same for the sort direction, whose choice is the second word of choices.
WORD set_sort_direction(HWND main, WORD menu_id, HWND table, TableConfig* config,
                        TableColumnDesc* descs, WORD choices[2], LONG first_record, WORD command);

} // namespace kestro::tabview
