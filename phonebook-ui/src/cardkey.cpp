// The index tabs of the Phone Book dialog: window class CardKeyButton.
#include "bookdlg.h"

#include <cstring>

namespace ksbookui {

namespace {

// Carries one tab click through the enumeration: first and last bound the tab's letters, both
// inclusive, and found receives the position of a matching entry. A found of 0 means that no entry
// matched.
struct TabSearch {
    char first = 0, last = 0;
    LONG found = 0;
};

void repaint(HWND dlg, int id) {
    if (HWND h = GetDlgItem(dlg, id)) InvalidateRect(h, nullptr, TRUE);
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int w = rc.right, h = rc.bottom;
    HGDIOBJ old_font = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    const int cw = tm.tmAveCharWidth + 2;
    FillRect(dc, &rc, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    const bool current = GetDlgCtrlID(hwnd) == lib().current_tab;
    // Painting also refreshes the stored window handle, because set_tab may have looked it up by
    // control number only.
    if (current) lib().tab_window = hwnd;
    const COLORREF edge = current ? GetSysColor(COLOR_BTNSHADOW) : RGB(0, 0, 0);
    const COLORREF bottom = current ? GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(current ? LTGRAY_BRUSH : GRAY_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(WHITE_PEN));
    // Six points of a tab that narrows towards the top. With w 40, h 20 and cw 8 they are (0,19),
    // (5,2), (8,0), (31,0), (34,2) and (39,19). The white pen draws the whole outline first; the
    // right and bottom edges are then drawn over it.
    const POINT outline[6] = {{0, int16_t(h - 1)},      {int16_t(cw - 3), 2},
                              {int16_t(cw), 0},         {int16_t(w - 1 - cw), 0},
                              {int16_t(w - cw + 2), 2}, {int16_t(w - 1), int16_t(h - 1)}};
    Polygon(dc, outline, 6);
    HPEN edge_pen = CreatePen(PS_SOLID, 1, edge);
    SelectObject(dc, edge_pen);
    MoveTo(dc, w - 1 - cw, 0);
    LineTo(dc, w - cw + 2, 2);
    LineTo(dc, w - 1, h - 1);
    // LineTo leaves out its end pixel, so this extra step gives the current tab's lower right
    // corner the edge colour.
    if (current) LineTo(dc, w - 2, h - 1);
    HPEN bottom_pen = CreatePen(PS_SOLID, 1, bottom);
    SelectObject(dc, bottom_pen);
    LineTo(dc, 0, h - 1);
    // A pen must not be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, old_pen);
    DeleteObject(edge_pen);
    DeleteObject(bottom_pen);
    SelectObject(dc, old_brush);
    char label[8] = "";
    GetWindowText(hwnd, label, sizeof label);
    label[3] = 0;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, current ? RGB(0, 0, 0) : RGB(255, 255, 255));
    DrawText(dc, label, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

void click(HWND tab) {
    HWND dlg = GetParent(tab);
    BookDialog* d = book_dialog(dlg);
    if (!d) return;
    char label[8] = "";
    GetWindowText(tab, label, sizeof label);
    TabSearch s{label[0], label[2]};
    ENUMWHOLEFAXENTRIES(lib().path, ENUMCARDBTNSELECTION, current_tag(), dlg, &s, 1,
                        PB_FIELDSET_FAX);
    // A tab without a matching entry, or one whose entry has no row, stays unselected; the focus
    // moves to the list in either case.
    const int row = s.found ? d->row_of(s.found) : -1;
    if (row >= 0) {
        SendMessage(d->list(), LB_SETCARETINDEX, WPARAM(row), 0);
        set_tab(dlg, GetDlgCtrlID(tab));
    }
    SetFocus(d->list());
}

} // namespace

void set_tab(HWND dlg, int id) {
    Library& l = lib();
    if (id < 401 || id > 408) return;
    // Both the tab left and the tab entered need repainting, since paint chooses colours by
    // comparing with current_tab.
    const int old = l.current_tab;
    l.current_tab = id;
    l.tab_window = GetDlgItem(dlg, id);
    repaint(dlg, old);
    repaint(dlg, id);
}

// The reverse of click: the entry under the caret decides the tab. An empty list, a failed read or
// a letter without a tab leaves the current one as it is.
void set_tab_from_caret(BookDialog& d) {
    const int caret = int(SendMessage(d.list(), LB_GETCARETINDEX, 0, 0));
    if (caret < 0 || size_t(caret) >= d.rows.size()) return;
    PhoneBookEntry e;
    if (read_entry(d.rows[size_t(caret)], e, PB_FIELDSET_FAX) != PB_OK) return;
    if (const int id = tab_of_letter(key_letter(e, lib().sort))) set_tab(d.dlg, id);
}

} // namespace ksbookui

using namespace ksbookui;

EXPORT int16_t CALLBACK ENUMCARDBTNSELECTION(PhoneBookEntry* entry, int16_t deleted, LONG position,
                                             WORD, LPVOID data) {
    auto* s = static_cast<TabSearch*>(data);
    if (deleted || !entry || !s) return 0;
    const unsigned char k = key_letter(*entry, lib().sort);
    // Unsigned comparison keeps letters above 127 behind the ASCII ones where char is signed.
    if (static_cast<unsigned char>(s->first) > k || k > static_cast<unsigned char>(s->last))
        return 0;
    s->found = position;
    return 1;
}

EXPORT LRESULT CALLBACK CARDKEYBUTTONWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        click(hwnd);
        return 0;
    case WM_SETFOCUS:
        // Only while no tab is current does gaining the focus count as a click, and click itself
        // passes the focus on to the list.
        if (lib().current_tab == 0) click(hwnd);
        return 0;
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_CREATE:
    case WM_DESTROY:
    case WM_SIZE:
    case WM_COMMAND:
        return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}
