// KESTRO, the suite's launcher: its state and the parts of the program.
#pragma once

#include "ddeml.h"
#include "user.h"

#include <string>
#include <vector>

namespace kestro::launcher {

constexpr const char* kMainClass = "Kestro Professional";
constexpr const char* kButtonClass = "KSManager";
constexpr UINT kDdeStartMessage = WM_USER + 1;

struct State {
    HINSTANCE instance = 0;
    HWND main = 0;
    HWND list = 0;                // the hidden recipient list that KSJOBS fills
    std::vector<int> buttons;     // button ids in their order
    std::vector<HBITMAP> bitmaps; // bitmap of each button, same order
    int columns = 5, rows = 2;
    int cell_w = 0, cell_h = 0;
    int focused = 0; // index into buttons
    bool help_opened = false;
    bool help_mode = false; // F1 on an open menu: the next command opens its help
    bool min_on_use = false;
    std::string ks_path;      // KsPath, with its backslash
    std::string profile_path; // the product profile
    // DDE
    DWORD dde = 0;
    HSZ service = 0, sendfax = 0, control = 0;
    HCONV sendfax_conv = 0;       // the one "SendFax" conversation, 0 when none
    bool sendfax_pending = false; // accepted, not yet confirmed
};
State& state();

// The buttons of an installation: 0 to 8, 9 and 10 when their programs exist, 12 to make 10
// or 12.
std::vector<int> button_ids(bool has_comm, bool has_voice);
// Where the focus goes from button index i on a key (VK_TAB, VK_RIGHT, VK_LEFT, VK_UP,
// VK_DOWN) among count buttons in columns; -1 for other keys.
int next_button(int i, WPARAM key, int count, int columns);

ATOM register_button_class(HINSTANCE inst);
void redraw_frames();

HDDEDATA CALLBACK dde_callback(UINT type, UINT fmt, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                               DWORD data1, DWORD data2);
void dde_start(); // WM_USER+1: the service and the settings read with it
void dde_stop();  // at WM_DESTROY
// The product profile's path and the "Minimize on Use" setting kept there.
void read_settings();

std::string text(int id); // a string of the launcher's resources
void warn(const std::string& text);

} // namespace kestro::launcher
