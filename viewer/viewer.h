// KSVIEWER, the fax viewer: its program-wide state and the parts of its window.
#pragma once

#include "cmdstate.h"
#include "ksimgio.h"
#include "pagecache.h"
#include "scale.h"
#include "user.h"
#include "viewer_ids.h"

#include <array>
#include <string>
#include <vector>

struct PRINTDLG;

namespace kestro::viewer {

constexpr const char* kMainClass = "View Fax";
constexpr const char* kTitle = "View Fax";
constexpr unsigned kNameMax = 79; // the longest file name a command, drop or Save As takes

// The seven routines a tool installs on the page view.
struct ToolHooks {
    void (*Finish)() = nullptr;
    void (*ButtonDown)(int x, int y, WPARAM keys) = nullptr;
    void (*MouseMove)(int x, int y, WPARAM keys) = nullptr;
    void (*ButtonUp)(int x, int y, WPARAM keys) = nullptr;
    void (*Timer)() = nullptr;
    void (*Scroll)(int dx, int dy) = nullptr;
    void (*Paint)(HDC dc) = nullptr;
};
// The pointer's hooks: nothing but the place of the text insertion point.
ToolHooks pointer_hooks();

struct Settings {
    int scale = Scale75;
    int width = 0x8000, height = 0x8000, x = 0, y = 0;
    bool tool_box = false, edit_bar = true;
    std::string tool_origin = "0,0", device, save_spec, open_spec;
};

struct Document {
    DWORD label = 0;
    std::string name; // shown in the caption and the modified question
    std::string file; // the image file of a plain document (its own copy)
    int file_type = -1;
    std::string cover; // cover page file
    int cover_type = -1;
    unsigned covers = 0;
    bool delete_cover = false;
    unsigned total = 0;
    std::vector<uint16_t> wanted, applied; // PageViewFlags per page
    bool we_marked = false;                // the viewer set the in-use bit
};

struct PageFile {
    std::string path;
    int type = -1;
    unsigned page = 0; // inside the file
};

struct State {
    HINSTANCE instance = 0;
    HACCEL keys = 0;
    HWND main = 0, control = 0, status = 0, view = 0, info = 0, page_pane = 0;
    HWND edit = 0, tool_box = 0, face_list = 0, size_list = 0;
    std::string face = "Helv";
    int point_size = 10;
    std::array<HWND, 10> edit_buttons{};
    std::array<HWND, 16> tool_buttons{};
    std::array<int, 10> edit_state{};
    std::array<int, 16> tool_state{};
    HWND page_buttons[2] = {};
    HFONT bold = 0, regular = 0;
    bool control_shown = true, status_shown = true, edit_mode = false;
    bool help_mode = false, help_used = false, ocr = false;
    Settings settings;
    int scale = Scale75, remembered_scale = Scale75;
    bool anti_aliased = false, all_pages = false, modified = false;
    bool low_memory = false;
    bool maximized = false, minimized = false;
    int last_w = 0, last_h = 0;

    Document doc;
    bool open = false; // a page file is open
    FAXFILEHANDLE file = 0;
    PageFile current;
    unsigned page = 0;
    uint16_t flags = 0; // applied flags of the page bitmap
    FaxPageInfo info_rec{};

    Mono page_bits; // the page bitmap, as loaded and then reversed and mirrored
    Mono display;   // the display bitmap (at Detail the page bitmap in its orientation)
    GreyImage grey; // the anti-aliased display
    bool have_grey = false;
    HBITMAP display_bitmap = 0;
    int scroll_x = 0, scroll_y = 0;
    PageCache cache;
    HWND thumbnails = 0; // the thumbnail grid, in thumbnail mode

    Tool tool = Tool::Pointer;
    ToolHooks hooks;
    std::array<HCURSOR, 22> tool_cursors{}; // "ToolA" to "ToolV"
    std::array<HCURSOR, 12> wait_cursors{}; // "WaitA" to "WaitL", loaded when first needed
    int wait_shown = -1;
    HCURSOR cursor = 0; // the current tool's, set by the page view
    std::array<HWND, 17> control_buttons{};
    std::array<int, 17> control_state{};
    std::array<int, 2> status_state{};
    CommandState commands;
};
State& state();

std::string text(int id);
int message(int id, UINT flags = MB_ICONEXCLAMATION | MB_OK, const std::string& arg = "");

// Start, profile.
void read_settings();
void write_settings();
// One key of [KsViewer] in the product profile; "a,b" read as two numbers.
std::string read_key(const char* key, const char* def, int size = 80);
void write_key(const char* key, const std::string& value);
void parse_pair(const std::string& s, int& a, int& b);

// The main window and its commands.
LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void update_command_state();
bool close_document();
// An entry of the dialog library, reached by name; null when it is not there.
FARPROC dialog_entry(const char* name);

// Pages.
bool find_page_file(unsigned page, PageFile& out);
bool open_page_file(const PageFile& f);
void close_page_file();
unsigned load_page();
// The rows of a page into page (sized already): from the cache, or from an open page of a file.
unsigned read_cached_rows(unsigned doc_page, Mono& page);
unsigned read_file_rows(FAXFILEHANDLE file, int type, Mono& page);
void prepare_display();
// The largest page bitmap made, in bytes; a larger page is shown from the page cache.
extern size_t page_bitmap_limit;
// Low-memory display: rows of the current page from the cache, from row first on.
void paint_from_cache(HDC dc, int w, int h, int first);
void free_page();
void set_scroll_ranges();
bool write_page_to_cache(unsigned page);

// Cursors: the tool cursor of a letter ('A' to 'V'); the wait cursor for progress out of total
// (total 0: the last one), which returns the cursor it replaced.
HCURSOR tool_cursor(char letter);
HCURSOR wait_cursor(unsigned progress, unsigned total);

// The page view.
LRESULT CALLBACK view_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Bars.
LRESULT CALLBACK bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
bool make_control_bar();
bool make_edit_bar();
void destroy_edit_bar();
bool make_tool_box();
void destroy_tool_box();
int edit_bar_height();
bool make_status_bar();
int control_bar_height();
int status_bar_height();
void layout_status_bar(int width);
void apply_button_states();

// Writing pages.
bool save_in_place();
void save_as();
bool write_pages(const std::string& out, int type, unsigned first, unsigned last, bool in_place,
                 bool thumbnail = true);
BOOL CALLBACK page_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
BOOL CALLBACK save_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Handing the pages on: Send, Print (and its hand-off to the print manager), Recognize, Scan.
void send_fax();
void print_fax();
int print_hand_off(HWND owner, DWORD label, const char* cover, const char* page_file, int type,
                   const ::PRINTDLG& request);
void recognize();
bool recognizing(); // the OCR link runs: the window does not close
void scan();
void select_source();

} // namespace kestro::viewer

extern "C" int KSVIEWERWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR args, int show);
EXPORT LRESULT CALLBACK MAINWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
EXPORT LRESULT CALLBACK VIEWBOXWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
EXPORT LRESULT CALLBACK CONTROLWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
EXPORT LRESULT CALLBACK STATUSWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
EXPORT LRESULT CALLBACK TEXTWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
EXPORT LRESULT CALLBACK TOOLBOXWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK PAGEXDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK SAVEFILEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
