// The launcher's bitmap buttons: which there are, how the keyboard moves between them, and how
// they are drawn.
#include "gdi.h"
#include "launcher.h"
#include "launcher_ids.h"

namespace kestro::launcher {
namespace {

// Ties each button window to its data and handles its drawing, focus and input. The control id's
// position in state().buttons is the index that picks the bitmap, marks the focus and serves as
// the starting point of a keyboard move. button_proc does not start programs itself: Enter, Space
// and a double click post a WM_COMMAND to the main window. The class must be registered before the
// buttons are created, and button_ids settles their order before that.
int index_of(HWND h) {
    const int id = GetDlgCtrlID(h);
    const auto& b = state().buttons;
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i] == id) return int(i);
    return -1;
}

// An unfocused frame takes the background colour and so disappears. If the system's window frame
// colour equals the background, a focused frame would disappear too, hence the fallback.
COLORREF frame_colour(bool focused) {
    const COLORREF work = GetSysColor(COLOR_APPWORKSPACE);
    if (!focused) return work;
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    return frame == work ? GetSysColor(COLOR_ACTIVEBORDER) : frame;
}

void draw_frame(HWND h, HDC dc, bool focused) {
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH brush = CreateSolidBrush(frame_colour(focused));
    FrameRect(dc, &rc, brush);
    InflateRect(&rc, -1, -1);
    FrameRect(dc, &rc, brush);
    DeleteObject(brush);
}

void frame_now(HWND h, bool focused) {
    HDC dc = GetDC(h);
    draw_frame(h, dc, focused);
    ReleaseDC(h, dc);
}

// The bitmap centred in the cell, its white pixels letting the background through.
void paint(HWND h) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    const int i = index_of(h);
    if (i >= 0 && size_t(i) < state().bitmaps.size()) {
        HBITMAP bmp = state().bitmaps[size_t(i)];
        BITMAP bm{};
        GetObject(bmp, sizeof bm, &bm);
        RECT rc;
        GetClientRect(h, &rc);
        const int x = (rc.right - bm.bmWidth) / 2, y = (rc.bottom - bm.bmHeight) / 2;
        HDC colour = CreateCompatibleDC(dc), mono = CreateCompatibleDC(dc);
        HBITMAP mask = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr);
        HGDIOBJ old_colour = SelectObject(colour, bmp), old_mono = SelectObject(mono, mask);
        SetBkColor(colour, RGB(255, 255, 255));
        BitBlt(mono, 0, 0, bm.bmWidth, bm.bmHeight, colour, 0, 0, SRCCOPY); // white -> 1
        SetBkColor(dc, RGB(255, 255, 255));
        SetTextColor(dc, RGB(0, 0, 0));
        // XOR, AND, XOR: a white pixel has mask 1, which the AND takes as white, so the last XOR
        // restores the background. Another pixel has mask 0, is blacked out by the AND, and the
        // last XOR leaves the picture.
        BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, colour, 0, 0, SRCINVERT);
        BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mono, 0, 0, SRCAND);
        BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, colour, 0, 0, SRCINVERT);
        SelectObject(colour, old_colour);
        SelectObject(mono, old_mono);
        DeleteObject(mask);
        DeleteDC(colour);
        DeleteDC(mono);
        // The focused index is kept while another window has the focus, so GetFocus must agree
        // before the frame is lit.
        draw_frame(h, dc, i == state().focused && GetFocus() == h);
    }
    EndPaint(h, &ps);
}

void command(int id) {
    PostMessage(state().main, WM_COMMAND, WPARAM(CMD_BUTTON0 + id), 0);
}

LRESULT CALLBACK button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    State& s = state();
    switch (msg) {
    case WM_SETFOCUS:
        if (int i = index_of(h); i >= 0) s.focused = i;
        frame_now(h, true);
        break;
    case WM_KILLFOCUS:
        frame_now(h, false);
        break;
    case WM_PAINT:
        paint(h);
        return 0;
    case WM_KEYDOWN: {
        const int i = index_of(h), count = int(s.buttons.size());
        if (i < 0) return 0;
        if (wp == VK_RETURN || wp == VK_SPACE) {
            command(s.buttons[size_t(i)]);
            return 0;
        }
        const int next = next_button(i, wp, count, s.columns);
        if (next >= 0) SetFocus(GetDlgItem(s.main, s.buttons[size_t(next)]));
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        command(GetDlgCtrlID(h));
        SetFocus(h);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

} // namespace

std::vector<int> button_ids(bool has_comm, bool has_voice) {
    std::vector<int> ids = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    if (has_comm) ids.push_back(9);
    if (has_voice) ids.push_back(10);
    // Brings the count to 10 or 12, which fill the grid evenly; one optional program alone already
    // makes 10.
    if (ids.size() == 9 || ids.size() == 11) ids.push_back(12);
    return ids;
}

int next_button(int i, WPARAM key, int count, int columns) {
    switch (key) {
    case VK_TAB:
    case VK_RIGHT:
        return (i + 1) % count;
    case VK_LEFT:
        return (i + count - 1) % count;
    case VK_UP: {
        // Off the top of a column: the bottom of the column before.
        int j = i - columns;
        // With 12 buttons in 4 columns, index 1 gives -3, then 8, already in the last row. Index 0
        // gives 7, a row short, so a row is added: 11.
        if (j < 0) {
            j += count - 1;
            if (j < count - columns) j += columns;
        }
        return j;
    }
    case VK_DOWN: {
        // Off the bottom of a column: the top of the next.
        int j = i + columns;
        // With 12 buttons in 4 columns, index 8 gives 12, then 1. Index 11 gives 15, then 4, which
        // is past the first row and wraps to 0.
        if (j > count - 1) {
            j += 1 - count;
            if (j > columns - 1) j -= columns;
        }
        return j;
    }
    default:
        return -1;
    }
}

ATOM register_button_class(HINSTANCE inst) {
    WNDCLASS wc{};
    // Without this style Windows sends no WM_LBUTTONDBLCLK, and a double click would start
    // nothing.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = button_proc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = HBRUSH(COLOR_APPWORKSPACE + 1);
    wc.lpszClassName = kButtonClass;
    return RegisterClass(&wc);
}

} // namespace kestro::launcher
