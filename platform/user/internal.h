// Shared state of the window manager. Touched only by the baton holder.
#pragma once

#include "kestro/handles.h"
#include "kestro/wininternal.h"
#include "user.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestro::user {

std::string upper(std::string_view s);
bool same_text(std::string_view a, std::string_view b); // ignoring case

struct Class {
    ATOM atom = 0;
    std::string name;
    WNDCLASS wc{};
    HMODULE module = 0;    // of wc.hInstance when registered; the class goes with the module
    std::string menu_name; // when lpszMenuName is a string
    std::vector<uint8_t> extra;
    bool global = false;
    bool system = false; // built-in class of the platform, never unregistered
    int windows = 0;
};

struct Prop {
    std::string key;  // "s" + upper-case name, or "#n" for an atom
    std::string name; // as first set, for EnumProps
    WORD atom;
    HANDLE data;
};

struct Window {
    HWND h = 0;
    Class* cls = nullptr;
    HTASK task = 0;
    HINSTANCE inst = 0;
    HWND parent = 0;            // for WS_CHILD windows
    HWND owner = 0;             // for top-level windows
    std::vector<HWND> children; // topmost first
    DWORD style = 0, exstyle = 0;
    WORD id = 0;
    HMENU menu = 0;
    std::string text;
    WNDPROC proc = nullptr;
    RECT rect{};   // window rectangle, parent client coordinates (screen for top-level)
    RECT client{}; // client rectangle in the same coordinates
    RECT normal{}; // restored rectangle while minimised or maximised
    std::vector<uint8_t> extra;
    std::vector<Prop> props;
    RECT update{};
    bool has_update = false;
    bool erase = false;
    bool destroying = false;
    bool created = false;
    HWND last_popup = 0;
    HMENU sysmenu = 0;        // own copy of the system menu, after GetSystemMenu(h, FALSE)
    bool nc_dirty = false;    // the frame needs WM_NCPAINT
    bool nc_active = false;   // caption drawn active
    bool flashed = false;     // FlashWindow inverted the caption
    bool restore_max = false; // minimised from maximised
    POINT icon_pos{-1, -1};   // where the icon was last
};

Window* wnd(HWND h); // live window or nullptr
Class* find_class(LPCSTR name, HINSTANCE inst);
std::vector<HWND>& top_level(); // topmost first
std::vector<Window*> all_windows();
HWND top_ancestor(HWND h);
bool is_visible(Window* w);
POINT client_origin(Window* w); // client area origin in screen coordinates
// The window the mouse is over at a screen point, asking WM_NCHITTEST on the way: one that
// answers HTTRANSPARENT lets the windows below it (siblings under it, then its parent) have
// the point. ht gets the answer of the window found (HTCLIENT for a disabled one, not asked).
HWND mouse_window(POINT screen, LRESULT& ht);
LRESULT call_proc(Window* w, UINT msg, WPARAM wp, LPARAM lp);
void compute_client(Window* w);
void invalidate(Window* w, const RECT* client_rc, bool erase, bool children);
void invalidate_children(Window* w, const RECT& client_rc, bool erase); // the parts under rc
void window_ended(Window* w); // drop timers and queue references of a destroyed window

// Frame metrics: the insets of the non-client area for a style, menu bar included.
constexpr int kCaption = 20, kFrame = 4, kDlgFrame = 4, kMenuBar = 18, kScrollBar = 17;
constexpr int kScreenW = 1024, kScreenH = 768;
// A minimized window: its place on the icon line and the icon drawn at the top of it.
constexpr int kIconCell = 72, kIconBox = 36;
void nc_insets(DWORD style, DWORD exstyle, bool menu, RECT& in);
// compute_client, then WM_NCCALCSIZE for a window whose procedure may change it.
void calc_client(Window* w);
RECT default_client(Window* w, const RECT& window_rect);
RECT icon_slot(Window* w); // the first free icon place among w's siblings

// Non-client parts in window coordinates (empty rectangles for parts the window lacks).
struct NcLayout {
    RECT caption{}, sysbox{}, minbox{}, maxbox{}, menubar{}, vscroll{}, hscroll{};
    int border = 0;
};
NcLayout nc_layout(Window* w);
int hit_test(Window* w, POINT screen);
LRESULT nc_default(Window* w, UINT msg, WPARAM wp, LPARAM lp, bool& handled);
void nc_flush(Window* w);               // WM_NCPAINT when the frame is due
void nc_redraw(HWND h);                 // paints the frame now
void paint_desktop(const RECT& screen); // the background where no top-level window is
void get_minmax(Window* w, MINMAXINFO& mm);
RECT maximized_rect(Window* w);

// Menus of windows.
void menu_bar_paint(HDC dc, Window* w, const RECT& bar);
int menu_bar_item_at(Window* w, POINT screen); // -1 when none
// Tracks the menu bar of h from item (-1: the system menu) until a choice or a cancel; open
// drops the item's pop-up at once, keyboard selects its first item.
void menu_track_bar(HWND h, int item, bool keyboard, bool open);
// Alt+letter: the bar item with that mnemonic, the system menu for a space.
void menu_key(HWND h, char c);
void menu_window_destroyed(Window* w);
bool menu_tracking();
// The maximised MDI child's system menu and restore button in the frame's bar (0: none).
void menu_set_child_buttons(HMENU bar, HWND child);
bool menu_is_child_button(HMENU bar, int pos);

// A click in an MDI child (or a window inside one) brings the child up.
void mdi_child_click(HWND target);
HWND mdi_child_ancestor(HWND h); // the MDI child that is h or holds it, or 0

// A function of the display layer (built on this one) when the host has loaded it.
void* dlsym_default(const char* name);

struct Sent {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result = 0;
    bool done = false;
    bool replied = false;
};

struct Posted {
    MSG msg;
    uint64_t seq; // input and posted messages are taken in the order they came
};

struct Queue {
    std::deque<Posted> posted;
    std::deque<std::shared_ptr<Sent>> sent;
    std::vector<std::shared_ptr<Sent>> in_send; // being served, innermost last
    bool quit = false;
    int quit_code = 0;
    size_t limit = 4096;
    DWORD last_time = 0;
    POINT last_pos{};
};

Queue& queue(HTASK t);
Queue* queue_if(HTASK t);
bool post_to(HTASK t, const MSG& m);
DWORD now();
LRESULT call_hooks(int id, int code, WPARAM wp, LPARAM lp);

extern HWND g_active, g_focus, g_capture;
extern POINT g_cursor;
extern WPARAM g_key_tap; // VK_MENU or VK_F10 when it was the last key or button pressed
extern uint8_t g_keys[256];
void activate(HWND h, bool mouse);

} // namespace kestro::user
