// Driving dialogs and controls as a user would, on the desktop fixture: find controls, click,
// type, press keys, choose list and combo items, answer dialogs from a script, read texts,
// states and pixels, save screenshots. Input goes through the display's input path (mouse
// positions on the screen, keys to the focus window), then the desktop runs until idle.
#pragma once

#include "kestro/testkit.h"
#include "user.h"

#include <functional>
#include <string>

namespace kestro::uikit {

// A visible top-level window by its caption (exact), or 0.
HWND window(const std::string& caption);
// A control of dlg (or of its descendants) by id, or by its text with '&' ignored.
HWND control(HWND dlg, int id);
HWND control(HWND dlg, const std::string& text);

// Mouse, at the centre of the window or at a point of its client area.
void click(testkit::Desktop& d, HWND h);
void click_at(testkit::Desktop& d, HWND h, int x, int y);
void double_click(testkit::Desktop& d, HWND h);
// Keyboard, to the focus window: characters as typed, virtual keys with modifiers.
void type(testkit::Desktop& d, const std::string& text);
void press(testkit::Desktop& d, WPARAM vk, bool shift = false, bool ctrl = false, bool alt = false);
// Chooses an item of a list box or combo box by its text (exact, ignoring case) with the
// mouse, dropping the combo box first. false when there is no such item.
bool choose(testkit::Desktop& d, HWND list_or_combo, const std::string& text);

// Reading back.
std::string text(HWND h);
UINT checked(HWND h); // BM_GETCHECK
bool enabled(HWND h);
std::string selected_text(HWND list_or_combo); // "" without a selection
COLORREF pixel(int x, int y);                  // of the screen
bool screenshot(const std::string& host_path); // PNG

// Runs script(dlg) in the dialog's own task the first time a dialog with this caption gets a
// message in its modal loop (or in IsDialogMessage); the script can use the direct helpers
// below. Answers stay armed until used; clear_answers() drops them.
void answer_dialog(const std::string& caption, std::function<void(HWND)> script);
void clear_answers();
// Direct helpers for scripts (no input, no waiting).
void set_text(HWND dlg, int id, const std::string& text);
void press_button(HWND dlg, int id); // as if clicked: posts BN_CLICKED to the dialog

} // namespace kestro::uikit
