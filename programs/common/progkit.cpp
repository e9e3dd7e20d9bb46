// The start-up pieces the suite's background programs share.
#include "progkit.h"

#include "wcontrol.h"
#include "gdi.h"
#include "kernel.h"

#include <cstdio>
#include <cstring>

namespace kestro::progkit {

std::string load_text(HINSTANCE inst, int id) {
    // An id that loads nothing leaves the empty string. A longer text is cut at 511 characters, as
    // the size counts the terminator.
    char buf[512] = "";
    LoadString(inst, id, buf, sizeof buf);
    return buf;
}

ATOM register_main_class(HINSTANCE inst, const char* name, WNDPROC proc, int icon_id, int menu_id,
                         UINT style) {
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = inst;
    wc.hIcon = LoadIcon(inst, MAKEINTRESOURCE(icon_id));
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    wc.lpszMenuName = MAKEINTRESOURCE(menu_id);
    wc.lpszClassName = name;
    return RegisterClass(&wc);
}

HFONT helv_font(int weight) {
    LOGFONT lf{};
    lf.lfHeight = 13;
    lf.lfWidth = 5;
    lf.lfWeight = int16_t(weight);
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::strcpy(lf.lfFaceName, "Helv");
    // The caller owns the font and has to delete it once no control uses it.
    return CreateFontIndirect(&lf);
}

RowColumnItem bar_button(WORD command, WORD string_id) {
    RowColumnItem it{};
    it.Type = RCI_BITMAPBUTTON;
    it.Style = WS_VISIBLE;
    it.Id = int16_t(command);
    it.Width = it.Height = 48;
    it.ExtraWidth = 1;
    it.StringId = string_id;
    return it;
}

RowColumnItem bar_label(int16_t id, int16_t width) {
    RowColumnItem it{};
    it.Type = RCI_LABEL;
    it.Style = WS_VISIBLE;
    it.Id = id;
    it.Width = width;
    return it;
}

void fill_buttons(RowColumnItem* items, RowColumnRow* rows, const BarButton* buttons, int n,
                  int16_t last_end) {
    for (int i = 0; i < n; ++i) {
        RowColumnItem& it = items[i] = bar_button(buttons[i].command, buttons[i].string_id);
        it.X = i == 0 ? 4 : 0;
        it.Y = 4;
        it.Gap = i == 0 ? 6 : 0;
        if (i == n - 1) it.ExtraWidth = last_end;
        // The row points into the caller's array, so items must stay in place as long as the rows
        // are in use.
        rows[i] = {1, &items[i]};
    }
}

void fill_status_labels(RowColumnItem* items, RowColumnRow* rows, const int16_t* ids,
                        const int16_t* widths, int n) {
    for (int i = 0; i < n; ++i) {
        RowColumnItem& it = items[i] = bar_label(ids[i], widths[i]);
        it.X = i == 0 ? 4 : 0;
        it.Y = 4;
        it.ExtraWidth = 4;
        it.Gap = 4;
        rows[i] = {1, &items[i]};
    }
}

void button_bitmap(HWND button, LPARAM lp, const RowColumnItem* items, int n, HWND focus_to) {
    if (HIWORD(lp) != 1) return;
    for (int i = 0; i < n; ++i) {
        const RowColumnItem& it = items[i];
        if (it.Window != button) continue;
        // The up bitmap is the starting choice, and low word 2 keeps it after moving the focus.
        // Only 1 and 3 swap in another handle.
        WORD b = it.BitmapUp;
        if (LOWORD(lp) == 1) b = it.BitmapFocusDown;
        if (LOWORD(lp) == 2) SetFocus(focus_to);
        if (LOWORD(lp) == 3) b = it.BitmapDisabled;
        CPSETCTLBITMAP(button, HBITMAP(uintptr_t(b)));
    }
}

void free_button_bitmaps(const RowColumnItem* items, int n) {
    for (int i = 0; i < n; ++i) {
        const RowColumnItem& it = items[i];
        if (it.Type != RCI_BITMAPBUTTON) continue;
        // Slots holding 0 are skipped. The handles stay in the items afterwards, so call this once
        // per load, when the buttons are done with them.
        for (WORD b : {it.BitmapUp, it.BitmapUp2, it.BitmapFocusDown, it.BitmapDisabled})
            if (b) DeleteObject(HGDIOBJ(uintptr_t(b)));
    }
}

bool version_matches(int16_t check, int api, Versions& v) {
    if (check == 0) return true;
    // A result of 1 fails without filling v, so start_failure_text adds no version lines. Any
    // other value is itself the stored version: check 0x0203 gives kept 0x0203.
    if (check != 1) v.kept = check, v.fresh = api;
    return false;
}

std::string start_failure_text(HINSTANCE inst, int init_id, int step_id, const char* separator,
                               int versions_id, const Versions& v) {
    std::string msg = load_text(inst, init_id);
    if (step_id) msg += separator + load_text(inst, step_id);
    if (v.kept) {
        char buf[200];
        // The loaded text serves as the format and needs four int conversions. With fresh 0x0300
        // and kept 0x0203 the arguments are 3, 0, 2, 3.
        std::snprintf(buf, sizeof buf, load_text(inst, versions_id).c_str(), HIBYTE(v.fresh),
                      LOBYTE(v.fresh), HIBYTE(v.kept), LOBYTE(v.kept));
        msg += std::string("\n\n") + buf;
    }
    return msg;
}

bool place_fits(const TableLayout& l) {
    HDC dc = GetDC(0);
    const unsigned sw = unsigned(GetDeviceCaps(dc, HORZRES)),
                   sh = unsigned(GetDeviceCaps(dc, VERTRES));
    ReleaseDC(0, dc);
    // A negative value reads as a huge one.
    const int16_t* z = l.Size;
    // A stored x of -1 becomes 4294967295 and fails against the width, so one comparison covers
    // both ends. A value equal to the screen's size passes.
    return unsigned(z[0]) <= sw && unsigned(z[2]) <= sw && unsigned(z[1]) <= sh &&
           unsigned(z[3]) <= sh;
}

bool apply_columns(HWND main, const TableLayout& l, const Columns& c) {
    const WORD last_id = WORD(c.first_id + c.n - 1);
    // All ids are checked before the first change, so a refused layout leaves columns, order and
    // menu as they were. With first_id 5200 and n 4, ids 5200 to 5203 pass.
    for (int i = 0; i < c.n; ++i)
        if (l.Column[i][0] < c.first_id || l.Column[i][0] > last_id) return false;
    HMENU menu = GetMenu(main);
    for (int i = 0; i < c.n; ++i) {
        const WORD id = WORD(l.Column[i][0]);
        // The default supplies what is not taken from the layout. Id 5202 at position 0 copies
        // defaults[2] into cols[0], then the stored width and visibility replace the default ones.
        c.cols[i] = c.defaults[id - c.first_id];
        c.cols[i].Width = WORD(l.Column[i][1]);
        c.cols[i].Visible = l.Column[i][2] ? 1 : 0;
        c.order[i] = id;
        CheckMenuItem(menu, id, MF_BYCOMMAND | (c.cols[i].Visible ? MF_CHECKED : MF_UNCHECKED));
    }
    return true;
}

void store_layout(HWND main, HWND table, bool minimized, int16_t table_type, const Columns& c,
                  WORD grid_first, WORD grid_last) {
    TableLayout l{};
    if (minimized) {
        TableLayout stored{};
        // A minimized window's rectangle is not its normal place, so the stored one is carried
        // over. When the read does not answer 0, the place stays all zero.
        if (GETSETTING(&stored, table_type) == 0)
            for (int i = 0; i < 4; ++i)
                l.Size[i] = stored.Size[i];
    } else {
        RECT r{};
        GetWindowRect(main, &r);
        l.Size[0] = int16_t(r.left);
        l.Size[1] = int16_t(r.top);
        l.Size[2] = int16_t(r.right - r.left);
        l.Size[3] = int16_t(r.bottom - r.top);
    }
    l.NumColumns = int16_t(c.n);
    l.Style = int16_t(grid_first);
    for (WORD id = grid_first; id <= grid_last; ++id)
        if (GetMenuState(GetMenu(main), id, MF_BYCOMMAND) & MF_CHECKED) {
            l.Style = int16_t(id);
            break;
        }
    for (int i = 0; i < c.n; ++i) {
        // Only width and visibility go back into the program's own descriptor. The table is asked
        // by position, so c.order has to follow the table's current order.
        TableColumnDesc d = c.cols[i];
        SendMessage(table, TM_GETCOLUMN, WPARAM(i), LPARAM(&d));
        c.cols[i].Width = d.Width;
        c.cols[i].Visible = d.Visible;
        l.Column[i][0] = int16_t(c.order[i]);
        l.Column[i][1] = int16_t(d.Width);
        l.Column[i][2] = d.Visible ? 1 : 0;
    }
    SETSETTING(&l, table_type);
}

bool f1_on_menu(HWND window, WPARAM idle_source) {
    // GetKeyState sets the top bit while a key is down, which makes its result negative; 0 or more
    // means F1 is up.
    if (idle_source != MSGF_MENU || GetKeyState(VK_F1) >= 0) return false;
    // Posted, not sent: the open menu's own message loop takes the key from the queue.
    PostMessage(window, WM_KEYDOWN, VK_RETURN, 0);
    return true;
}

DWORD menu_help_context(const MenuHelp* table, int n, WORD command) {
    for (int i = 0; i < n; ++i)
        if (table[i].command == command) return table[i].context;
    return 0;
}

} // namespace kestro::progkit
