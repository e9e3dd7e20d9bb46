// The control bar and the status bar: picture buttons drawn from their bitmaps, the page and
// information panes, and the button states of the command state.
#include "viewer.h"

#include "controls.h"
#include "gdi.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kestro::viewer {

namespace {

// Bitmap words of the control bar's buttons 0-16 and the status bar's page buttons.
constexpr const char* kControlWords[17] = {"FILE",   "SAVE",   "EDIT",   "PRINT",  "SCAN", "SEND",
                                           "DETAIL", "100",    "75",     "50",     "25",   "FTSIDE",
                                           "FTPAGE", "ALIASE", "THMBNL", "MAGNFY", "OCR"};
constexpr const char* kStatusWords[2] = {"PAGEUP", "PAGEDN"};
constexpr int kStatusButtonBase = 1000; // child ids of the page buttons inside the status bar

struct Bitmaps {
    HBITMAP hi = 0, up = 0, dn = 0, ds = 0;
};
Bitmaps g_control[17], g_status[2];

Bitmaps load(const char* word) {
    HINSTANCE inst = state().instance;
    const std::string w = word;
    return {LoadBitmap(inst, ("HI" + w).c_str()), LoadBitmap(inst, ("UP" + w).c_str()),
            LoadBitmap(inst, ("DN" + w).c_str()), LoadBitmap(inst, ("DS" + w).c_str())};
}

SIZE bitmap_size(HBITMAP b) {
    BITMAP bm{};
    if (b) GetObject(b, sizeof bm, &bm);
    return {bm.bmWidth, bm.bmHeight};
}

int g_control_height = 0, g_status_height = 0;

void draw_button(const DRAWITEMSTRUCT& di, const Bitmaps& b, int st) {
    HBITMAP pick = b.up;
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
    SelectObject(mem, old);
    DeleteDC(mem);
}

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
        HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(dc, &r, face);
        DeleteObject(face);
        char buf[200] = "";
        GetWindowText(hwnd, buf, sizeof buf);
        HGDIOBJ old = SelectObject(dc, state().regular);
        SetBkMode(dc, TRANSPARENT);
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
        InvalidateRect(hwnd, nullptr, FALSE);
        return r;
    }
    case WM_SETFOCUS:
        SetFocus(state().main);
        return 0;
    case WM_LBUTTONDOWN:
        SendMessage(GetParent(hwnd), WM_COMMAND, WPARAM(GetDlgCtrlID(hwnd)), 0);
        return 0;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

} // namespace

bool make_control_bar() {
    State& s = state();
    s.control = CreateWindow("Control", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                             s.main, HMENU(IDC_CONTROLBAR), s.instance, nullptr);
    if (!s.control) return false;
    const int buttons = s.ocr ? 17 : 16;
    int x = 2, height = 0;
    for (int i = 0; i < buttons; ++i) {
        g_control[i] = load(kControlWords[i]);
        height = std::max<int>(height, bitmap_size(g_control[i].up).cy + 5);
    }
    for (int i = 0; i < buttons; ++i) {
        const SIZE z = bitmap_size(g_control[i].up);
        if (i == 16) continue;
        s.control_buttons[size_t(i)] =
            CreateWindow("BUTTON", "", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, x, (height - z.cy) / 2,
                         z.cx, z.cy, s.control, HMENU(i), s.instance, nullptr);
        if (!s.control_buttons[size_t(i)]) return false;
        x += z.cx + 1;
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
    if (!RegisterClass(&wc)) return false;
    HDC dc = GetDC(s.main);
    HGDIOBJ old = SelectObject(dc, s.bold);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SIZE page_text{};
    GetTextExtentPoint(dc, "Page 000 of 000", 15, &page_text);
    SelectObject(dc, old);
    ReleaseDC(s.main, dc);
    int bh = 0;
    for (int i = 0; i < 2; ++i) {
        g_status[i] = load(kStatusWords[i]);
        bh = std::max<int>(bh, bitmap_size(g_status[i].up).cy);
    }
    g_status_height = std::max<int>(bh + 5, tm.tmHeight + 8);
    const int pane_h = std::min<int>(tm.tmHeight + 4, g_status_height - 4);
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

int control_bar_height() {
    return g_control_height;
}
int status_bar_height() {
    return g_status_height;
}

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
    MoveWindow(s.info, 3, y, std::max(10, pane_x - 2 * b.cx - 20), pr.bottom, TRUE);
}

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
    for (size_t i = 0; i < 2; ++i) {
        if (!s.page_buttons[i]) continue;
        EnableWindow(s.page_buttons[i], c.status[i].enabled);
        s.status_state[i] = c.status[i].state;
        InvalidateRect(s.page_buttons[i], nullptr, FALSE);
    }
}

LRESULT CALLBACK bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    const bool status = hwnd == s.status;
    switch (msg) {
    case WM_PAINT:
        strip(hwnd, status);
        return 0;
    case WM_SETFOCUS:
        SetFocus(s.main);
        return 0;
    case WM_DRAWITEM: {
        const auto& di = *reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        if (status && di.CtlID >= kStatusButtonBase && di.CtlID < kStatusButtonBase + 2) {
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
        if (status) {
            if (id == IDC_PAGEPANE)
                cmd = 5088;
            else if (id >= kStatusButtonBase && id < kStatusButtonBase + 2)
                cmd = kStatusCommands[id - kStatusButtonBase];
        } else if (id < 17) {
            cmd = kControlCommands[id];
        }
        if (cmd) PostMessage(s.main, WM_COMMAND, WPARAM(cmd), 0);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

} // namespace kestro::viewer

EXPORT LRESULT CALLBACK CONTROLWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::bar_proc(hwnd, msg, wp, lp);
}
EXPORT LRESULT CALLBACK STATUSWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return kestro::viewer::bar_proc(hwnd, msg, wp, lp);
}
