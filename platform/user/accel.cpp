// Accelerator tables from resources and their translation into commands.
#include "internal.h"

#include "kestro/resources.h"

#include <cctype>
#include <map>

namespace kestro::user {
namespace {

// Parses 5-byte accelerator records into a table behind a handle, then matches keyboard messages
// against it. Loading keeps its handles in a shared map, so a repeated load finds the live one.
// Translation takes the first matching entry, lets the window refresh the menu holding the
// command, and sends the command unless the item is then disabled. The window's handlers run
// during those messages, so its existence and the item's state are checked again after them.
struct Accel {
    BYTE flags;
    WORD key;
    WORD cmd;
};
struct Table {
    std::vector<Accel> entries;
};

// One handle per table of a module, as a second load of the same table gives the first.
std::map<std::pair<std::string, std::string>, HACCEL>& loaded() {
    static std::map<std::pair<std::string, std::string>, HACCEL> m;
    return m;
}

// The state of the menu item with that command in the window's menu (or system menu):
// -1 when it has none.
int item_state(HMENU m, UINT cmd) {
    if (!m) return -1;
    UINT s = GetMenuState(m, cmd, MF_BYCOMMAND);
    // An enabled, unchecked item has state 0, so callers must test for >= 0 and not for nonzero.
    return s == UINT(-1) ? -1 : int(s);
}

// The pop-up of the bar that holds cmd, for WM_INITMENUPOPUP.
int popup_holding(HMENU bar, UINT cmd, HMENU& popup) {
    int n = GetMenuItemCount(bar);
    for (int i = 0; i < n; ++i) {
        HMENU sub = GetSubMenu(bar, i);
        if (sub && GetMenuState(sub, cmd, MF_BYCOMMAND) != UINT(-1)) {
            // Written only on a find; with -1 the caller's value stands.
            popup = sub;
            return i;
        }
    }
    return -1;
}

} // namespace
} // namespace kestro::user

using namespace kestro;
using namespace kestro::user;

EXPORT HACCEL LoadAccelerators(HINSTANCE inst, LPCSTR name) {
    if (!name) return 0;
    std::string module = resources::module_of(inst);
    if (module.empty()) return 0;
    const resources::Resource* r = nullptr;
    std::string key;
    if (IS_INTRESOURCE(name)) {
        r = resources::find(module, resources::kAccelerator, uint16_t(uintptr_t(name)));
        key = "#" + std::to_string(uintptr_t(name));
    } else {
        r = resources::find(module, resources::kAccelerator, std::string_view(name));
        key = upper(name);
    }
    if (!r) return 0;
    auto& cache = loaded();
    auto k = std::make_pair(upper(module), key);
    // A remembered handle may have been freed since, so it counts only while the handle table
    // still knows it; otherwise the table is parsed again and the entry overwritten below.
    if (auto it = cache.find(k);
        it != cache.end() && handles::get(handles::Kind::Accel, it->second))
        return it->second;
    auto* t = new Table;
    // A tail shorter than 5 bytes is ignored. Words are little-endian: 8B 70 00 2C 01 gives flags
    // 0x0B, key 0x70, command 300, and the top bit of 8B ends the table.
    for (size_t i = 0; i + 5 <= r->size; i += 5) {
        const uint8_t* p = r->data + i;
        t->entries.push_back(
            {BYTE(p[0] & 0x7F), WORD(p[1] | (p[2] << 8)), WORD(p[3] | (p[4] << 8))});
        if (p[0] & 0x80) break;
    }
    HACCEL h = handles::alloc(handles::Kind::Accel, t);
    if (!h) {
        delete t;
        return 0;
    }
    cache[k] = h;
    return h;
}

EXPORT int TranslateAccelerator(HWND hwnd, HACCEL haccel, LPMSG msg) {
    auto* t = handles::get_as<Table>(handles::Kind::Accel, haccel);
    if (!t || !msg || !IsWindow(hwnd)) return 0;
    UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_CHAR && m != WM_SYSCHAR) return 0;
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    bool alt = (msg->lParam & 0x20000000) || GetKeyState(VK_MENU) < 0;
    const Accel* hit = nullptr;
    for (const Accel& a : t->entries) {
        if (a.flags & FVIRTKEY) {
            if ((m != WM_KEYDOWN && m != WM_SYSKEYDOWN) || msg->wParam != a.key) continue;
            // Modifiers must match exactly: a Ctrl+S entry does not fire for Ctrl+Shift+S.
            if (bool(a.flags & FSHIFT) != shift || bool(a.flags & FCONTROL) != ctrl ||
                bool(a.flags & FALT) != alt)
                continue;
        } else {
            if (m == WM_CHAR) {
                if ((a.flags & FALT) || msg->wParam != a.key) continue;
            } else if (m == WM_SYSCHAR) {
                // With Alt the letter's case is ignored, while the plain WM_CHAR match above is
                // case-sensitive.
                if (!(a.flags & FALT) || std::toupper(int(msg->wParam)) != std::toupper(int(a.key)))
                    continue;
            } else {
                continue;
            }
        }
        hit = &a;
        break;
    }
    if (!hit) return 0;
    // Copied before any message goes out, so nothing below reads the table again.
    WORD cmd = hit->cmd;
    HMENU bar = GetMenu(hwnd);
    HMENU sys = wnd(hwnd) ? wnd(hwnd)->sysmenu : 0; // a copy only if the program made one
    // The menu bar wins when both menus hold the command.
    bool in_sys = item_state(bar, cmd) < 0 && item_state(sys, cmd) >= 0;
    // The menus get their chance to update the item's state first.
    HMENU menu = in_sys ? sys : bar;
    // A minimized window, or a command in neither menu, skips the refresh and the disabled check.
    if (item_state(menu, cmd) >= 0 && !IsIconic(hwnd)) {
        SendMessage(hwnd, WM_INITMENU, WPARAM(menu), 0);
        HMENU popup = 0;
        int pos = in_sys ? 0 : popup_holding(menu, cmd, popup);
        if (in_sys) popup = sys;
        if (popup && IsWindow(hwnd))
            SendMessage(hwnd, WM_INITMENUPOPUP, WPARAM(popup),
                        MAKELPARAM(WORD(pos < 0 ? 0 : pos), in_sys ? 1 : 0));
        // A handler destroyed the window; the key still counts as handled.
        if (!IsWindow(hwnd)) return 1;
        int st = item_state(menu, cmd);
        if (st >= 0 && (st & (MF_GRAYED | MF_DISABLED))) return 0; // disabled: no command
    }
    if (in_sys)
        SendMessage(hwnd, WM_SYSCOMMAND, cmd, 0);
    else
        SendMessage(hwnd, WM_COMMAND, cmd, MAKELPARAM(0, 1));
    return 1;
}
