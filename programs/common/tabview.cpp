/*
 * Carries a Display menu choice through the menu's check marks, the caller's settings and the
 * table window. Column and grid choices are sent straight to the live table. A sort choice instead
 * reads the table's present settings and columns back, then posts a command with the
 * configuration's address, so that the main window can act on it later. Radio choices are first
 * compared with the caller's current id, and repeating one does nothing.
 */
#include "tabview.h"

namespace kestro::tabview {
namespace {

void check(HWND main, WORD id, bool on) {
    CheckMenuItem(GetMenu(main), id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

// Moves the check mark of a radio group from *current to id.
void choose(HWND main, WORD* current, WORD id) {
    // The old id is known only from *current, so its mark goes before the new id overwrites it.
    check(main, *current, false);
    *current = id;
    check(main, id, true);
}

// The table's settings, keeping the caller's own column array: the table's copy of the columns
// goes with the table, and the caller re-creates tables from this configuration.
void read_config(HWND table, TableConfig* config) {
    TableColumnDesc* own = config->Columns;
    SendMessage(table, TM_GETCONFIG, 0, LPARAM(config));
    config->Columns = own;
}

// The table's settings and column descriptors read back, then the rebuild command posted.
void read_back_and_post(HWND main, HWND table, TableConfig* config, TableColumnDesc* descs,
                        LONG first_record, WORD command) {
    // The read comes first: it supplies ColumnCount for the loop, which descs must have room for,
    // and it would overwrite a FirstRecord set earlier.
    read_config(table, config);
    for (int i = 0; i < config->ColumnCount; ++i)
        SendMessage(table, TM_GETCOLUMN, WPARAM(i), LPARAM(&descs[i]));
    config->FirstRecord = first_record;
    // The message is handled later, so config must still exist then.
    PostMessage(main, WM_COMMAND, command, LPARAM(config));
}

} // namespace

WORD show_column(HWND main, WORD menu_id, HWND table, TableColumnDesc* descs, const WORD* order,
                 WORD first_id, WORD last_id) {
    if (last_id < first_id) return 1;
    const int n = last_id - first_id + 1;
    int visible = 0, k = -1;
    for (int i = 0; i < n; ++i) {
        if (descs[i].Visible) ++visible;
        if (order[i] == menu_id) k = i;
    }
    if (k < 0) return 1;
    // Only hiding is refused; a hidden column may be shown whatever the count.
    if (descs[k].Visible && visible <= 1) return 0;
    descs[k].Visible = descs[k].Visible ? 0 : 1;
    check(main, menu_id, descs[k].Visible != 0);
    SendMessage(table, TM_SHOWCOLUMN, WPARAM(k), LPARAM(descs[k].Visible));
    return 0;
}

WORD set_grid(HWND main, WORD menu_id, HWND table, TableConfig* config, WORD* current,
              const GridIds& ids) {
    if (menu_id == *current) return 0;
    choose(main, current, menu_id);
    read_config(table, config);
    DWORD style = config->Style;
    // The bits switch lines off, so column only means setting TS_NOHLINES and clearing
    // TS_NOVLINES. An id outside the four leaves the style alone.
    if (menu_id == ids.none)
        style |= TS_NOHLINES | TS_NOVLINES;
    else if (menu_id == ids.column_only)
        style = (style | TS_NOHLINES) & ~TS_NOVLINES;
    else if (menu_id == ids.row_only)
        style = (style & ~TS_NOHLINES) | TS_NOVLINES;
    else if (menu_id == ids.both)
        style &= ~(TS_NOHLINES | TS_NOVLINES);
    config->Style = style;
    SendMessage(table, TM_SETSTYLE, 0, LPARAM(style));
    InvalidateRect(table, nullptr, TRUE);
    return 0;
}

WORD set_sort_key(HWND main, WORD menu_id, HWND table, TableConfig* config, TableColumnDesc* descs,
                  WORD* current, LONG first_record, WORD command) {
    if (menu_id == *current) return 0;
    choose(main, current, menu_id);
    read_back_and_post(main, table, config, descs, first_record, command);
    return 0;
}

WORD set_sort_direction(HWND main, WORD menu_id, HWND table, TableConfig* config,
                        TableColumnDesc* descs, WORD choices[2], LONG first_record, WORD command) {
    return set_sort_key(main, menu_id, table, config, descs, &choices[1], first_record, command);
}

} // namespace kestro::tabview
