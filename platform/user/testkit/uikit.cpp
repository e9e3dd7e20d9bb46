/*
 * Plays the user for tests: finds windows by caption, id or label, then clicks, types and picks
 * list entries through simulated mouse and key input. The input helpers end in settle, which runs
 * the tasks until idle and dispatches what waits in the test's own queue, so messages raised by
 * the input are handled before they return. Modal dialogs are handled by scripts queued with
 * answer_dialog, which a message-filter hook runs once the dialog's own loop is going;
 * clear_answers drops them and removes the hook.
 */
#include "kestro/uikit.h"

#include "controls.h"
#include "display.h"
#include "kestro/gdisurface.h"

#include <cstring>
#include <map>
#include <strings.h>

namespace kestro::uikit {
namespace {

// "&Save" becomes "Save" and "A && B" becomes "A & B"; a lone & at the very end stays.
std::string plain(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) ++i;
        r += s[i];
    }
    return r;
}

// Depth first: a window is tested before its children, and its whole subtree before its next
// sibling.
HWND search(HWND parent, const std::function<bool(HWND)>& match) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (match(c)) return c;
        if (HWND inner = search(c, match)) return inner;
    }
    return 0;
}

POINT centre(HWND h) {
    RECT r;
    GetClientRect(h, &r);
    POINT p{int16_t(r.right / 2), int16_t(r.bottom / 2)};
    ClientToScreen(h, &p);
    return p;
}

// The window a message belongs to, climbing children only: GetParent of a pop-up is its
// owner, which for a nested dialog is the dialog below it.
HWND dialog_root(HWND h) {
    while (h && (GetWindowLong(h, GWL_STYLE) & WS_CHILD) && GetParent(h))
        h = GetParent(h);
    return h;
}

// Input for the test's own windows waits in its queue: it is dispatched here, through
// IsDialogMessage for a dialog, as a program's message loop would.
void settle(testkit::Desktop& d) {
    d.run_until_idle();
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD)) {
        HWND top = dialog_root(m.hwnd);
        char cls[16] = {};
        if (top) GetClassName(top, cls, sizeof cls);
        // When IsDialogMessage returns true it has already processed the message, so dispatching
        // it too would handle it twice.
        if (!(std::strcmp(cls, "#32770") == 0 && IsDialogMessage(top, &m))) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        d.run_until_idle();
    }
}

void mouse(testkit::Desktop& d, POINT p, UINT down, UINT up) {
    win::mouse_input(WM_MOUSEMOVE, p, 0);
    win::mouse_input(down, p, MK_LBUTTON);
    // Lets the target handle the press before the release is queued.
    settle(d);
    win::mouse_input(up, p, 0);
    settle(d);
}

struct Answer {
    std::string caption;
    std::function<void(HWND)> script;
};
struct Answers {
    std::vector<Answer> pending;
    HHOOK hook = 0;
};
Answers& answers() {
    static Answers a;
    return a;
}

LRESULT CALLBACK answer_hook(int code, WPARAM wp, LPARAM lp) {
    auto* m = reinterpret_cast<MSG*>(lp);
    if (code == MSGF_DIALOGBOX && m) {
        HWND top = dialog_root(m->hwnd);
        char caption[256];
        GetWindowText(top, caption, sizeof caption);
        auto& v = answers().pending;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i].caption == caption) {
                // The script is taken out of the list before it runs, since it may queue further
                // answers or open a dialog whose messages come back into this hook; left in place,
                // it could run twice.
                auto script = std::move(v[i].script);
                v.erase(v.begin() + long(i));
                script(top);
                break;
            }
    }
    return CallNextHookEx(answers().hook, code, wp, lp);
}

} // namespace

HWND window(const std::string& caption) {
    HWND found = 0;
    // Walks from the top of the z-order, so of two visible windows with the same caption the upper
    // one wins.
    for (HWND h = GetTopWindow(0); h && !found; h = GetWindow(h, GW_HWNDNEXT))
        if (IsWindowVisible(h) && text(h) == caption) found = h;
    return found;
}

HWND control(HWND dlg, int id) {
    return search(dlg, [id](HWND c) { return GetDlgCtrlID(c) == id; });
}

HWND control(HWND dlg, const std::string& t) {
    std::string want = plain(t);
    return search(dlg, [&](HWND c) { return plain(text(c)) == want; });
}

void click(testkit::Desktop& d, HWND h) {
    mouse(d, centre(h), WM_LBUTTONDOWN, WM_LBUTTONUP);
}

void click_at(testkit::Desktop& d, HWND h, int x, int y) {
    POINT p{int16_t(x), int16_t(y)};
    ClientToScreen(h, &p);
    mouse(d, p, WM_LBUTTONDOWN, WM_LBUTTONUP);
}

void double_click(testkit::Desktop& d, HWND h) {
    POINT p = centre(h);
    mouse(d, p, WM_LBUTTONDOWN, WM_LBUTTONUP);
    mouse(d, p, WM_LBUTTONDBLCLK, WM_LBUTTONUP);
}

void type(testkit::Desktop& d, const std::string& s) {
    for (char c : s) {
        // The cast keeps codes above 127 positive: byte 0xE9 arrives as 233.
        win::key_input(WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
        settle(d);
    }
}

void press(testkit::Desktop& d, WPARAM vk, bool shift, bool ctrl, bool alt) {
    if (shift) win::key_input(WM_KEYDOWN, VK_SHIFT, 1);
    if (ctrl) win::key_input(WM_KEYDOWN, VK_CONTROL, 1);
    if (alt) win::key_input(WM_SYSKEYDOWN, VK_MENU, 1);
    UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN, up = alt ? WM_SYSKEYUP : WM_KEYUP;
    win::key_input(down, vk, 1);
    settle(d);
    win::key_input(up, vk, LPARAM(0xC0000001));
    // Modifiers go up after the key, in the reverse of the order they went down.
    if (alt) win::key_input(WM_SYSKEYUP, VK_MENU, LPARAM(0xC0000001));
    if (ctrl) win::key_input(WM_KEYUP, VK_CONTROL, LPARAM(0xC0000001));
    if (shift) win::key_input(WM_KEYUP, VK_SHIFT, LPARAM(0xC0000001));
    settle(d);
}

bool choose(testkit::Desktop& d, HWND box, const std::string& t) {
    char cls[32] = {};
    GetClassName(box, cls, sizeof cls);
    HWND list = box;
    if (strcasecmp(cls, "COMBOBOX") == 0) {
        list = GetDlgItem(box, 1000);
        if (!list) return false;
        // A list that is already showing needs no click, and one on the button of an open combo
        // box would close it.
        if (!SendMessage(box, CB_GETDROPPEDSTATE, 0, 0) && !IsWindowVisible(list)) {
            RECT r;
            GetClientRect(box, &r);
            click_at(d, box, r.right - 4, 4);
        }
    }
    LRESULT i =
        SendMessage(list, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(t.c_str()));
    // No entry has this text; a list opened above stays open.
    if (i < 0) return false;
    RECT r;
    SendMessage(list, LB_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r));
    RECT client;
    GetClientRect(list, &client);
    // The click needs the entry inside the client area, and scrolling moves it, so its rectangle
    // is fetched again.
    if (r.top < 0 || r.bottom > client.bottom) {
        SendMessage(list, LB_SETTOPINDEX, WPARAM(i), 0);
        SendMessage(list, LB_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r));
    }
    click_at(d, list, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (list != box && SendMessage(box, CB_GETDROPPEDSTATE, 0, 0))
        SendMessage(box, CB_SHOWDROPDOWN, FALSE, 0);
    return true;
}

std::string text(HWND h) {
    char buf[1024] = {};
    GetWindowText(h, buf, sizeof buf);
    return buf;
}

UINT checked(HWND h) {
    return UINT(SendMessage(h, BM_GETCHECK, 0, 0));
}

bool enabled(HWND h) {
    return IsWindowEnabled(h) != 0;
}

std::string selected_text(HWND box) {
    char cls[32] = {};
    GetClassName(box, cls, sizeof cls);
    bool combo = strcasecmp(cls, "COMBOBOX") == 0;
    LRESULT i = SendMessage(box, combo ? UINT(CB_GETCURSEL) : UINT(LB_GETCURSEL), 0, 0);
    if (i < 0) return "";
    LRESULT n = SendMessage(box, combo ? UINT(CB_GETLBTEXTLEN) : UINT(LB_GETTEXTLEN), WPARAM(i), 0);
    if (n < 0) return "";
    // The spare bytes leave room for the terminator the control writes; strlen then cuts the
    // string to the real text.
    std::string s(size_t(n) + 8, '\0');
    SendMessage(box, combo ? UINT(CB_GETLBTEXT) : UINT(LB_GETTEXT), WPARAM(i),
                reinterpret_cast<LPARAM>(s.data()));
    s.resize(std::strlen(s.c_str()));
    return s;
}

COLORREF pixel(int x, int y) {
    uint32_t c = gdi::screen().get(x, y);
    return COLORREF(c & 0xFFFFFF);
}

bool screenshot(const std::string& path) {
    return SaveScreenshot(path.c_str()) != 0;
}

void answer_dialog(const std::string& caption, std::function<void(HWND)> script) {
    auto& a = answers();
    // One hook serves the queued answers, so it is installed with the first and kept until
    // clear_answers. Among answers with the same caption, the one queued first runs first.
    if (!a.hook) a.hook = SetWindowsHookEx(WH_MSGFILTER, answer_hook, 0, 0);
    a.pending.push_back({caption, std::move(script)});
}

void clear_answers() {
    auto& a = answers();
    a.pending.clear();
    if (a.hook) UnhookWindowsHookEx(a.hook);
    a.hook = 0;
}

void set_text(HWND dlg, int id, const std::string& t) {
    SetDlgItemText(dlg, id, t.c_str());
}

void press_button(HWND dlg, int id) {
    // Posted, so the call returns before the button's handler runs; with a send, a handler that
    // opens a modal dialog would hold the caller until it closes.
    PostMessage(dlg, WM_COMMAND, WPARAM(id), MAKELPARAM(GetDlgItem(dlg, id), BN_CLICKED));
}

} // namespace kestro::uikit
