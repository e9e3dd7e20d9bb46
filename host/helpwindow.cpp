/*
 * Shows the latest help request as text in one small window. show_help() turns the request into
 * text, keeps it in a string shared with the window procedure, and then repaints the open window
 * or creates a new one. WM_PAINT reads that string afresh, so it has to be set before the window
 * is invalidated or created. A click or a key closes the window.
 */
#include "helpwindow.h"

#include "gdi.h"
#include "user.h"

#include <string>

namespace kestro::host {
namespace {

std::string& help_text() {
    static std::string text;
    return text;
}

LRESULT CALLBACK help_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        InflateRect(&rc, -8, -8);
        SetBkMode(dc, TRANSPARENT);
        DrawText(dc, help_text().c_str(), -1, &rc, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_KEYDOWN:
        DestroyWindow(hwnd);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

std::string describe(const win::Interaction& r) {
    std::string s = "Help file: " + r.caption + "\r\n";
    // The number is written unsigned, so data of -1 reads 4294967295.
    if (r.style == HELP_CONTEXT || r.style == HELP_CONTEXTPOPUP)
        s += "Topic number: " + std::to_string(uint32_t(r.data));
    else if (!r.text.empty())
        s += "Topic: " + r.text;
    else
        s += "Contents";
    return s;
}

} // namespace

void show_help(const win::Interaction& request) {
    HWND shown = FindWindow(kHelpWindowClass, nullptr);
    if (request.style == HELP_QUIT) {
        if (shown) DestroyWindow(shown);
        return;
    }
    help_text() = describe(request);
    if (shown) {
        InvalidateRect(shown, nullptr, TRUE);
        BringWindowToTop(shown);
        return;
    }
    WNDCLASS wc{};
    // Closing the window leaves its class registered, so a later request skips the registration.
    if (!GetClassInfo(0, kHelpWindowClass, &wc)) {
        wc.lpfnWndProc = help_proc;
        wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        wc.lpszClassName = kHelpWindowClass;
        wc.style = CS_GLOBALCLASS;
        RegisterClass(&wc);
    }
    HWND hwnd = CreateWindow(kHelpWindowClass, "Help", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 560,
                             80, 420, 110, 0, 0, 0, nullptr);
    if (hwnd) {
        // Shown without activation, so the keyboard stays with the program that asked.
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
        UpdateWindow(hwnd);
    }
}

} // namespace kestro::host
