// Helpers shared by the standard controls and the dialog manager.
#pragma once

#include "controls.h"
#include "gdi.h"
#include "kernel.h"
#include "kestro/wininternal.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestro::ctl {

// WM_COMMAND to the parent: id in wParam, the control and the code in lParam.
inline void notify(HWND h, WORD code) {
    HWND parent = GetParent(h);
    if (parent) SendMessage(parent, WM_COMMAND, WPARAM(GetDlgCtrlID(h)), MAKELPARAM(h, code));
}

inline DWORD style(HWND h) {
    return DWORD(GetWindowLong(h, GWL_STYLE));
}

// Per-window state of a control, dropped at WM_NCDESTROY.
template <class T> class StateMap {
  public:
    T* get(HWND h) {
        auto it = map_.find(h);
        return it == map_.end() ? nullptr : it->second.get();
    }
    T& make(HWND h) {
        auto& p = map_[h];
        p = std::make_unique<T>();
        return *p;
    }
    void drop(HWND h) { map_.erase(h); }

  private:
    std::map<HWND, std::unique_ptr<T>> map_;
};

// A private message that makes a button behave as if clicked (the dialog manager's arrow keys
// and mnemonics).
UINT click_message();

// The siblings of ctl between the WS_GROUP controls around it, ctl included, in order.
std::vector<HWND> group_members(HWND ctl);

// The mnemonic of a text ('&x'), upper-cased; 0 without one.
char mnemonic(const std::string& text);

// Painting through the display layer when it is loaded; 0 / no-op when it is not.
HDC begin_paint(HWND h, PAINTSTRUCT* ps);
void end_paint(HWND h, const PAINTSTRUCT* ps);
HDC get_dc(HWND h);
void release_dc(HWND h, HDC dc);

// A directory listing (LB_DIR) posted to a list box, done when the message is handled; the
// pattern is copied. false when list is not a list box or the message cannot be posted.
bool post_dir(HWND list, UINT attr, const std::string& pattern);
// The list box of a combo box, 0 for anything else.
HWND combo_list(HWND combo);
// A dialog of the dialog manager.
bool is_dialog(HWND h);

// WM_CTLCOLOR to the parent; a default brush when it does not answer.
HBRUSH ctl_color(HWND h, HDC dc, WORD type);

// Registrations run once at load time.
void register_button();
void register_static();
void register_edit();
void register_listbox();
void register_combobox();
void register_scrollbar();

} // namespace kestro::ctl
