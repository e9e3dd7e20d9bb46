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
};

Window* wnd(HWND h); // live window or nullptr
Class* find_class(LPCSTR name, HINSTANCE inst);
std::vector<HWND>& top_level(); // topmost first
std::vector<Window*> all_windows();
HWND top_ancestor(HWND h);
bool is_visible(Window* w);
POINT client_origin(Window* w); // client area origin in screen coordinates
LRESULT call_proc(Window* w, UINT msg, WPARAM wp, LPARAM lp);
void compute_client(Window* w);
void invalidate(Window* w, const RECT* client_rc, bool erase, bool children);
void window_ended(Window* w); // drop timers and queue references of a destroyed window

struct Sent {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result = 0;
    bool done = false;
    bool replied = false;
};

struct Queue {
    std::deque<MSG> posted;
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
extern uint8_t g_keys[256];
void activate(HWND h, bool mouse);

} // namespace kestro::user
