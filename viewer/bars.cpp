// The control bar and the status bar: picture buttons drawn from their bitmaps, the page and
// information panes, and the button states of the command state.
#include "viewer.h"

#include "tools.h"

#include "controls.h"
#include "gdi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

namespace kestro::viewer {

namespace {

// Bitmap words of the control bar's buttons 0-16 and the status bar's page buttons.
constexpr const char* kControlWords[17] = {"FILE",   "SAVE",   "EDIT",   "PRINT",  "SCAN", "SEND",
                                           "DETAIL", "100",    "75",     "50",     "25",   "FTSIDE",
                                           "FTPAGE", "ALIASE", "THMBNL", "MAGNFY", "OCR"};
constexpr const char* kStatusWords[2] = {"PAGEUP", "PAGEDN"};
// The index ties several tables together: entry i is the button's child id and its place in
// g_edit, edit_state and kEditCommands. "0DEG" at 4 therefore posts 5061, and reordering one table
// alone would mix up buttons and commands.
constexpr const char* kEditWords[10] = {"BOLD",  "ITALIC", "UDLINE", "STKOUT", "0DEG",
                                        "90DEG", "180DEG", "270DEG", "REVERS", "MIRROR"};
// The same index runs through g_tools, the child ids, tool_state and kToolCommands, so "UNDO" at 1
// posts 5023. Entries 0-7 form the left column of the tool box, 8-15 the right.
constexpr const char* kToolWords[16] = {"CURSOR", "UNDO",   "ANOTE",  "SELECT", "COPY",  "LINE",
                                        "BOX",    "CIRCLE", "TEXT",   "REDO",   "ERASE", "CUT",
                                        "PASTE",  "FILPAT", "FILBOX", "FLCRCL"};
constexpr int kSizes[18] = {6, 8, 10, 12, 14, 16, 18, 24, 28, 32, 36, 40, 44, 48, 54, 60, 66, 72};
constexpr int kStatusButtonBase = 1000; // child ids of the page buttons inside the status bar
// Both ids lie above the button ids 0-9, so bar_proc can tell a list's notification from a
// button's click.
constexpr int kFaceList = 505, kSizeList = 506;

// The four pictures of one button. hi may hold the same handle as up, so whoever releases the set
// must not delete both.
struct Bitmaps {
    HBITMAP hi = 0, up = 0, dn = 0, ds = 0;
};
Bitmaps g_control[17], g_status[2], g_edit[10], g_tools[16];

// Resource names are a two-letter prefix plus the word: "UNDO" gives HIUNDO, UPUNDO, DNUNDO and
// DSUNDO. A picture that is not found comes back as null, which bitmap_size and draw_button
// accept.
Bitmaps load(const char* word) {
    HINSTANCE inst = state().instance;
    const std::string w = word;
    Bitmaps b{LoadBitmap(inst, ("HI" + w).c_str()), LoadBitmap(inst, ("UP" + w).c_str()),
              LoadBitmap(inst, ("DN" + w).c_str()), LoadBitmap(inst, ("DS" + w).c_str())};
    if (!b.hi) b.hi = b.up; // undo, copy, redo and cut show UP when focused
    return b;
}

// A null handle leaves the zeroed BITMAP as it is and yields 0 by 0.
SIZE bitmap_size(HBITMAP b) {
    BITMAP bm{};
    if (b) GetObject(b, sizeof bm, &bm);
    return {bm.bmWidth, bm.bmHeight};
}

// Set while the bars are built. g_edit_height keeps its value after the edit bar is destroyed,
// which is why edit_bar_height also looks at the window handle.
int g_control_height = 0, g_status_height = 0, g_edit_height = 0;

void free_bitmaps(Bitmaps* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        for (HBITMAP h : {b[i].up, b[i].dn, b[i].ds})
            if (h) DeleteObject(h);
        // load may have copied up into hi; deleting that handle here again would be a double
        // delete.
        if (b[i].hi && b[i].hi != b[i].up) DeleteObject(b[i].hi);
        // Clearing the entry makes a second call on the same array do nothing.
        b[i] = Bitmaps{};
    }
}

// BS_OWNERDRAW makes the parent receive WM_DRAWITEM with this id, and bar_proc uses the id as
// index into the bitmap table.
HWND picture_button(HWND parent, int id, int x, int y, SIZE z) {
    return CreateWindow("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, x, y, z.cx, z.cy,
                        parent, HMENU(id), state().instance, nullptr);
}

int CALLBACK add_face(const LOGFONT* lf, const TEXTMETRIC*, int, LPARAM data) {
    auto* faces = reinterpret_cast<std::vector<std::string>*>(data);
    // One entry a family, names cut to 31 characters; every family the screen has.
    std::string face(lf->lfFaceName, strnlen(lf->lfFaceName, 31));
    if (std::find(faces->begin(), faces->end(), face) == faces->end()) faces->push_back(face);
    // A nonzero result tells EnumFonts to go on; 0 would end the list at the first family.
    return 1;
}

void draw_button(const DRAWITEMSTRUCT& di, const Bitmaps& b, int st) {
    HBITMAP pick = b.up;
    // The stored state goes before the window's disabled flag. The current scale, for example, is
    // {false, BS_DOWN}: its window is disabled, yet it must show the pressed picture and not the
    // greyed one. A state of 0, as set when a bar is created, falls through to the flags and then
    // to up.
    if (st == BS_DOWN)
        pick = b.dn;
    else if (st == BS_DISABLED || (di.itemState & ODS_DISABLED))
        pick = b.ds;
    else if (di.itemState & ODS_SELECTED)
        pick = b.dn;
    else if (di.itemState & ODS_FOCUS)
        pick = b.hi;
    if (!pick) return;
    HDC mem = CreateCompatibleDC(di.hDC);
    HGDIOBJ old = SelectObject(mem, pick);
    const SIZE z = bitmap_size(pick);
    BitBlt(di.hDC, 0, 0, z.cx, z.cy, mem, 0, 0, SRCCOPY);
    // The bitmap has to leave the DC before the DC goes, because a bitmap can be selected into
    // just one DC at a time and cannot be deleted while selected.
    SelectObject(mem, old);
    DeleteDC(mem);
}

// Paints the edge lines of a bar between BeginPaint and EndPaint, which also validates the window;
// without that pair WM_PAINT would keep coming. The status bar has its frame line on top, the
// other bars at the bottom.
void strip(HWND hwnd, bool status) {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{};
    GetClientRect(hwnd, &r);
    auto line = [&](int y, int colour) {
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(colour));
        HGDIOBJ old = SelectObject(dc, pen);
        MoveTo(dc, 0, y);
        LineTo(dc, r.right, y);
        // The old pen goes back first, since a pen that is still selected cannot be deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
    };
    if (status) {
        line(0, COLOR_WINDOWFRAME);
        line(1, COLOR_BTNHIGHLIGHT);
        line(r.bottom - 1, COLOR_BTNSHADOW);
    } else {
        line(0, COLOR_BTNHIGHLIGHT);
        line(r.bottom - 3, COLOR_BTNSHADOW);
        line(r.bottom - 1, COLOR_WINDOWFRAME);
    }
    EndPaint(hwnd, &ps);
}

// The status bar's two panes: text in the regular font on the button face, framed sunken.
LRESULT CALLBACK pane_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r{};
        GetClientRect(hwnd, &r);
        // The pane's window class is registered without a background brush, so the old text has to
        // be covered here.
        HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(dc, &r, face);
        DeleteObject(face);
        char buf[200] = "";
        GetWindowText(hwnd, buf, sizeof buf);
        HGDIOBJ old = SelectObject(dc, state().regular);
        SetBkMode(dc, TRANSPARENT);
        // The clip rectangle keeps long text off the frame drawn below.
        RECT clip{1, 1, int16_t(r.right - 2), int16_t(r.bottom - 2)};
        ExtTextOut(dc, 2, 2, ETO_CLIPPED, &clip, buf, UINT(std::strlen(buf)), nullptr);
        SelectObject(dc, old);
        HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        HGDIOBJ op = SelectObject(dc, shadow);
        MoveTo(dc, 0, r.bottom - 1);
        LineTo(dc, 0, 0);
        LineTo(dc, r.right, 0);
        SelectObject(dc, white);
        MoveTo(dc, 0, r.bottom - 1);
        // LineTo leaves out its end point. This line stops short of the corner pixel, the next one
        // starts on it, and going on to -1 makes that one include row 0.
        LineTo(dc, r.right - 1, r.bottom - 1);
        LineTo(dc, r.right - 1, -1);
        SelectObject(dc, op);
        DeleteObject(shadow);
        DeleteObject(white);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProc(hwnd, msg, wp, lp);
        // DefWindowProc stores the new text but does not know how this pane draws it, so a repaint
        // is requested. No erase is needed, as WM_PAINT fills the whole client area.
        InvalidateRect(hwnd, nullptr, FALSE);
        return r;
    }
    case WM_SETFOCUS:
        // A pane takes no keys, so the focus is handed on to the main window.
        SetFocus(state().main);
        return 0;
    case WM_LBUTTONDOWN:
        // A click is reported to the status bar like a button's, with the pane's child id.
        // bar_proc turns the page pane into command 5088 and has no command for the information
        // pane.
        SendMessage(GetParent(hwnd), WM_COMMAND, WPARAM(GetDlgCtrlID(hwnd)), 0);
        return 0;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

} // namespace

// Needs s.main to exist and s.ocr to be settled. The bar is created with size 0 by 0, so the
// buttons are placed by the computed height and not by the window's. A false return can leave the
// bar and some buttons in place, with g_control_height not updated.
bool make_control_bar() {
    State& s = state();
    s.control = CreateWindow("Control", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                             s.main, HMENU(IDC_CONTROLBAR), s.instance, nullptr);
    if (!s.control) return false;
    const int buttons = s.ocr ? 17 : 16;
    int x = 2, height = 0;
    for (int i = 0; i < buttons; ++i) {
        g_control[i] = load(kControlWords[i]);
        // The 5 extra rows hold the lines that strip draws. A picture 24 high gives a height of 29
        // and a top of 2; it fills rows 2-25, between the lines at 0, 26 and 28.
        height = std::max<int>(height, bitmap_size(g_control[i].up).cy + 5);
    }
    for (int i = 0; i < buttons; ++i) {
        const SIZE z = bitmap_size(g_control[i].up);
        // Button 16 was loaded above so that its height counts, but its window is created in the
        // pass for button 2, where its place in the row is.
        if (i == 16) continue;
        s.control_buttons[size_t(i)] =
            CreateWindow("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, x, (height - z.cy) / 2,
                         z.cx, z.cy, s.control, HMENU(i), s.instance, nullptr);
        if (!s.control_buttons[size_t(i)]) return false;
        x += z.cx + 1;
        // Wider gaps after EDIT, SEND and FTPAGE split the row into groups.
        if (i == 2 || i == 5 || i == 12) x += 16;
        if (i == 2 && s.ocr) {
            // The slot of the OCR button, right behind the gap.
            const SIZE o = bitmap_size(g_control[16].up);
            s.control_buttons[16] = CreateWindow("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                                                 x, (height - o.cy) / 2, o.cx, o.cy, s.control,
                                                 HMENU(16), s.instance, nullptr);
            x += o.cx + 1;
        }
    }
    g_control_height = height;
    return true;
}

bool make_status_bar() {
    State& s = state();
    s.status = CreateWindow("Status", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                            s.main, HMENU(IDC_STATUSBAR), s.instance, nullptr);
    if (!s.status) return false;
    WNDCLASS wc{};
    wc.lpfnWndProc = pane_proc;
    wc.hInstance = s.instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = "KsViewerPane";
    // Registering a class name that already exists fails, so this function is meant to run once.
    if (!RegisterClass(&wc)) return false;
    HDC dc = GetDC(s.main);
    HGDIOBJ old = SelectObject(dc, s.bold);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SIZE page_text{};
    // The template reserves room for three-digit page numbers, so the pane keeps its width while
    // the text changes.
    GetTextExtentPoint(dc, "Page 000 of 000", 15, &page_text);
    SelectObject(dc, old);
    ReleaseDC(s.main, dc);
    int bh = 0;
    for (int i = 0; i < 2; ++i) {
        g_status[i] = load(kStatusWords[i]);
        bh = std::max<int>(bh, bitmap_size(g_status[i].up).cy);
    }
    // The taller of picture and text sets the bar. With a text height of 16 and pictures 20 high,
    // the bar is max(25, 24) = 25, the pane min(20, 21) = 20, and its top (25 - 20) / 2 = 2.
    g_status_height = std::max<int>(bh + 5, tm.tmHeight + 8);
    const int pane_h = std::min<int>(tm.tmHeight + 4, g_status_height - 4);
    // The x positions of the panes and buttons and the width of this pane are provisional;
    // layout_status_bar sets them. The height and the page pane's width are final, because the
    // layout reads them back.
    s.info =
        CreateWindow("KsViewerPane", "", WS_CHILD | WS_VISIBLE, 3, (g_status_height - pane_h) / 2,
                     10, pane_h, s.status, HMENU(IDC_INFOPANE), s.instance, nullptr);
    s.page_pane =
        CreateWindow("KsViewerPane", "", WS_CHILD | WS_VISIBLE, 0, (g_status_height - pane_h) / 2,
                     page_text.cx + 4, pane_h, s.status, HMENU(IDC_PAGEPANE), s.instance, nullptr);
    for (int i = 0; i < 2; ++i) {
        const SIZE z = bitmap_size(g_status[i].up);
        s.page_buttons[i] = CreateWindow("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0,
                                         (g_status_height - z.cy) / 2, z.cx, z.cy, s.status,
                                         HMENU(kStatusButtonBase + i), s.instance, nullptr);
    }
    return s.info && s.page_pane && s.page_buttons[0] && s.page_buttons[1];
}

// Builds the bar anew on each call and refuses if it already exists. Fonts are measured and listed
// before the window is made, since the widths of both lists depend on the bold font.
bool make_edit_bar() {
    State& s = state();
    if (s.edit) return false;
    HDC screen = GetDC(0);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(0, screen);
    HGDIOBJ old = SelectObject(dc, s.bold);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    std::vector<std::string> faces;
    // With no family name given, EnumFonts reports one font per family. It calls add_face before
    // it returns, so passing the address of a local vector is fine.
    EnumFonts(dc, nullptr, add_face, LPARAM(&faces));
    SelectObject(dc, old);
    DeleteDC(dc);
    s.edit = CreateWindow("Text", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, s.main,
                          HMENU(IDC_EDITBAR), s.instance, nullptr);
    if (!s.edit) return false;
    int height = 0;
    for (int i = 0; i < 10; ++i) {
        g_edit[i] = load(kEditWords[i]);
        height = std::max<int>(height, bitmap_size(g_edit[i].up).cy + 5);
    }
    g_edit_height = height;
    const int ch = tm.tmHeight, cw = tm.tmMaxCharWidth;
    const int combo_h = ch + 8;
    int x = s.ocr ? 20 : 10;
    const int face_w = 14 * cw - 18 + (s.ocr ? 4 : 0);
    // For a drop-down list the height passed here includes the opened list; combo_h is the
    // estimate of the closed field used for centring.
    s.face_list = CreateWindow(
        "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, x,
        (height - combo_h) / 2, face_w, 8 * ch + 32, s.edit, HMENU(kFaceList), s.instance, nullptr);
    x += face_w + 16;
    const int size_w = 3 * cw + 12;
    s.size_list =
        CreateWindow("COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, x,
                     (height - combo_h) / 2, size_w, 8 * (ch + 4), s.edit, HMENU(kSizeList),
                     s.instance, nullptr);
    if (!s.face_list || !s.size_list) return false;
    for (const std::string& f : faces)
        SendMessage(s.face_list, CB_ADDSTRING, 0, LPARAM(f.c_str()));
    // Starting at -1 searches the list from its top. If "Helv" is absent the result is negative
    // and the first entry is taken; if the list is empty, face stays blank and s.face keeps its
    // value.
    LRESULT sel = SendMessage(s.face_list, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("Helv"));
    if (sel < 0) sel = 0;
    SendMessage(s.face_list, CB_SETCURSEL, WPARAM(sel), 0);
    char face[40] = "";
    SendMessage(s.face_list, CB_GETLBTEXT, WPARAM(sel), LPARAM(face));
    if (*face) s.face = face;
    // Pixels to points at 96 pixels an inch, without the internal leading: 16 pixels give 16 * 72
    // / 96 = 12, which is entry 3 of kSizes.
    s.point_size = (tm.tmHeight - tm.tmInternalLeading) * 72 / 96;
    int size_sel = 0;
    for (int i = 0; i < 18; ++i) {
        char t[8];
        // Padding to two characters turns 6 into " 6"; atoi skips the blank when bar_proc reads
        // the choice back.
        std::snprintf(t, sizeof t, "%2d", kSizes[i]);
        SendMessage(s.size_list, CB_ADDSTRING, 0, LPARAM(t));
        if (kSizes[i] == s.point_size) size_sel = i;
    }
    SendMessage(s.size_list, CB_SETCURSEL, WPARAM(size_sel), 0);
    x += size_w + (s.ocr ? 3 : 5);
    for (int i = 0; i < 10; ++i) {
        const SIZE z = bitmap_size(g_edit[i].up);
        s.edit_buttons[size_t(i)] = picture_button(s.edit, i, x, (height - z.cy) / 2, z);
        if (!s.edit_buttons[size_t(i)]) return false;
        x += z.cx + 1;
        if (i == 3 || i == 7) x += 15 + (s.ocr ? 18 : 0);
    }
    // 0 is none of the button states 1, 2 and 4, so the next apply_button_states finds a
    // difference for each button and redraws it.
    s.edit_state.fill(0);
    return true;
}

// Destroying the bar also destroys its child windows. The handles are cleared so that
// apply_button_states skips them, and the bitmaps go last, when no button is left to draw them.
void destroy_edit_bar() {
    State& s = state();
    if (!s.edit) return;
    DestroyWindow(s.edit);
    s.edit = s.face_list = s.size_list = 0;
    s.edit_buttons.fill(0);
    free_bitmaps(g_edit, 10);
}

bool make_tool_box() {
    State& s = state();
    if (s.tool_box) return false;
    int x = 0, y = 0;
    const std::string& o = s.settings.tool_origin;
    x = std::atoi(o.c_str());
    // The origin is text such as "120,80", read as x 120 and y 80. Without a comma y is 0.
    const size_t comma = o.find(',');
    y = comma == std::string::npos ? 0 : std::atoi(o.c_str() + comma + 1);
    for (int i = 0; i < 16; ++i)
        g_tools[i] = load(kToolWords[i]);
    const SIZE z = bitmap_size(g_tools[2].ds); // DSANOTE
    // Room for two columns and eight rows: a picture of 24 by 22 gives a width of 56 and a height
    // of 188 plus the caption.
    const int w = 2 * z.cx + 8, h = GetSystemMetrics(SM_CYCAPTION) + 8 * z.cy + 12;
    s.tool_box =
        CreateWindow("Tool Box", "", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME | WS_VISIBLE,
                     x, y, w, h, s.main, 0, s.instance, nullptr);
    if (!s.tool_box) return false;
    RECT rc{};
    GetClientRect(s.tool_box, &rc);
    const int col = (rc.right - 2 * z.cx - 4) / 2;
    for (int i = 0; i < 16; ++i) {
        const SIZE b = bitmap_size(g_tools[i].up);
        // Button 9 lands in the right column, row 9 % 8 = 1. With pictures 22 high its top is 2 +
        // 1 * 23 = 25.
        const int bx = i < 8 ? col : col + z.cx + 2, by = 2 + (i % 8) * (b.cy + 1);
        s.tool_buttons[size_t(i)] = picture_button(s.tool_box, i, bx, by, b);
        if (!s.tool_buttons[size_t(i)]) return false;
    }
    s.tool_state.fill(0);
    return true;
}

void destroy_tool_box() {
    State& s = state();
    if (!s.tool_box) return;
    DestroyWindow(s.tool_box);
    s.tool_box = 0;
    s.tool_buttons.fill(0);
    free_bitmaps(g_tools, 16);
}

// Reports 0 while there is no edit bar, so a caller reserves no room for it.
int edit_bar_height() {
    return state().edit ? g_edit_height : 0;
}

int control_bar_height() {
    return g_control_height;
}
int status_bar_height() {
    return g_status_height;
}

// Places the children from right to left, each by the one before it. With a width of 640, a page
// pane of 100 and buttons 20 wide, the pane starts at 530, the buttons at 478 and 502, and the
// rest ends at 474. The panes have no border, so their client size equals the size MoveWindow
// expects.
void layout_status_bar(int width) {
    State& s = state();
    if (!s.page_pane) return;
    RECT pr{};
    GetClientRect(s.page_pane, &pr);
    const SIZE b = bitmap_size(g_status[0].up);
    const int pane_x = width - 10 - pr.right;
    const int y = (g_status_height - pr.bottom) / 2;
    MoveWindow(s.page_pane, pane_x, y, pr.right, pr.bottom, TRUE);
    const int by = (g_status_height - b.cy) / 2;
    MoveWindow(s.page_buttons[0], pane_x - 2 * b.cx - 12, by, b.cx, b.cy, TRUE);
    MoveWindow(s.page_buttons[1], pane_x - b.cx - 8, by, b.cx, b.cy, TRUE);
    // The pen width control, while a drawing tool is on, takes room from the information pane.
    const int info_right = layout_pen_width(pane_x - 2 * b.cx - 16, y, pr.bottom);
    // The lower limit of 10 keeps the width positive when the window is too narrow.
    MoveWindow(s.info, 3, y, std::max(10, info_right - 4), pr.bottom, TRUE);
}

// Carries s.commands over to the windows. The states are copied because draw_button works from
// these copies at paint time, so they must be stored before the repaint is requested. Null handles
// are skipped, which covers a closed edit bar or tool box and an absent OCR button.
void apply_button_states() {
    State& s = state();
    const CommandState& c = s.commands;
    for (size_t i = 0; i < s.control_buttons.size(); ++i) {
        if (!s.control_buttons[i]) continue;
        EnableWindow(s.control_buttons[i], c.control[i].enabled);
        if (s.control_state[i] != c.control[i].state) {
            s.control_state[i] = c.control[i].state;
            InvalidateRect(s.control_buttons[i], nullptr, FALSE);
        }
    }
    auto apply = [](auto& buttons, auto& states, const auto& wanted) {
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (!buttons[i]) continue;
            EnableWindow(buttons[i], wanted[i].enabled);
            if (states[i] != wanted[i].state) {
                states[i] = wanted[i].state;
                InvalidateRect(buttons[i], nullptr, FALSE);
            }
        }
    };
    apply(s.edit_buttons, s.edit_state, c.edit);
    apply(s.tool_buttons, s.tool_state, c.tools);
    if (s.face_list) EnableWindow(s.face_list, c.text_lists);
    if (s.size_list) EnableWindow(s.size_list, c.text_lists);
    for (size_t i = 0; i < 2; ++i) {
        if (!s.page_buttons[i]) continue;
        EnableWindow(s.page_buttons[i], c.status[i].enabled);
        s.status_state[i] = c.status[i].state;
        InvalidateRect(s.page_buttons[i], nullptr, FALSE);
    }
}

LRESULT CALLBACK bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    // The window is recognised by its handle. While CreateWindow is still running the handle is
    // not stored yet, so early messages are treated like those of the control bar.
    const bool status = hwnd == s.status;
    const bool edit = s.edit && hwnd == s.edit, tools = s.tool_box && hwnd == s.tool_box;
    switch (msg) {
    case WM_PAINT:
        if (tools) break;
        strip(hwnd, status);
        return 0;
    case WM_SETFOCUS:
        // Keys belong to the page view or the main window, so a bar does not keep the focus.
        SetFocus(edit ? s.view : s.main);
        return 0;
    case WM_HSCROLL:
        if (status) {
            pen_width_scroll(wp, LOWORD(lp));
            return 0;
        }
        break;
    case WM_CLOSE:
        if (tools) {
            close_fill_palette();
            write_settings();
            // The box is not destroyed inside its own message: returning 0 skips DefWindowProc,
            // and the posted command reaches the main window after this handler has ended.
            PostMessage(s.main, WM_COMMAND, 5053, 1);
            return 0;
        }
        break;
    case WM_DRAWITEM: {
        const auto& di = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        // Child ids overlap between the bars: 8 is a button in the edit bar, the tool box and the
        // control bar, but the pen sample in the status bar. Each test therefore checks the window
        // as well as the id, which also bounds the table index.
        if (edit && di.CtlID < 10) {
            draw_button(di, g_edit[di.CtlID], s.edit_state[di.CtlID]);
        } else if (tools && di.CtlID < 16) {
            draw_button(di, g_tools[di.CtlID], s.tool_state[di.CtlID]);
        } else if (status && di.CtlID == 8) {
            draw_pen_sample(di);
        } else if (status && di.CtlID >= kStatusButtonBase && di.CtlID < kStatusButtonBase + 2) {
            const size_t i = di.CtlID - kStatusButtonBase;
            draw_button(di, g_status[i], s.status_state[i]);
        } else if (!status && di.CtlID < 17) {
            draw_button(di, g_control[di.CtlID], s.control_state[di.CtlID]);
        }
        return TRUE;
    }
    case WM_COMMAND: {
        const WORD id = LOWORD(wp);
        int cmd = 0;
        if (edit && (id == kFaceList || id == kSizeList)) {
            // The notification code is read from the high word of lp, the 16-bit Windows packing
            // of WM_COMMAND. Other notifications of the lists end here without effect.
            if (HIWORD(lp) == CBN_SELCHANGE) {
                HWND list = id == kFaceList ? s.face_list : s.size_list;
                char t[40] = "";
                const LRESULT i = SendMessage(list, CB_GETCURSEL, 0, 0);
                if (i >= 0) SendMessage(list, CB_GETLBTEXT, WPARAM(i), LPARAM(t));
                if (id == kFaceList && *t) s.face = t;
                if (id == kSizeList && *t) s.point_size = std::atoi(t);
                // Returns the focus from the list to the page view.
                SetFocus(s.view);
            }
            return 0;
        }
        if (edit) {
            if (id < 10) cmd = kEditCommands[id];
        } else if (tools) {
            if (id < 16) cmd = kToolCommands[id];
            // Undo, text and redo also move the focus from the tool box to the main window.
            if (id == 1 || id == 8 || id == 9) SetFocus(s.main);
        } else if (status) {
            if (id == IDC_PAGEPANE)
                cmd = 5088;
            else if (id >= kStatusButtonBase && id < kStatusButtonBase + 2)
                cmd = kStatusCommands[id - kStatusButtonBase];
        } else if (id < 17) {
            cmd = kControlCommands[id];
        }
        // Posting lets the button finish its click first, so a command may even remove the bar it
        // came from. Status button 1001, for instance, posts kStatusCommands[1] = 5082.
        if (cmd) PostMessage(s.main, WM_COMMAND, WPARAM(cmd), 0);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

} // namespace kestro::viewer

// The four exported procedures share bar_proc, which goes by the window handle and not by the
// entry point used.
EXPORT LRESULT CALLBACK CONTROLWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::bar_proc(hwnd, msg, wp, lp);
}
EXPORT LRESULT CALLBACK STATUSWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::bar_proc(hwnd, msg, wp, lp);
}
EXPORT LRESULT CALLBACK TEXTWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::bar_proc(hwnd, msg, wp, lp);
}
EXPORT LRESULT CALLBACK TOOLBOXWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::bar_proc(hwnd, msg, wp, lp);
}
