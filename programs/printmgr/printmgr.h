// KSPRINTR, the background print manager: its queue, its window and its print engine.
#pragma once

#include "commdlg.h"
#include "kscomui.h"
#include "ksdialog.h"
#include "ksgrid.h"
#include "printmgr_ids.h"
#include "progkit.h"
#include "shellapi.h"
#include "user.h"

#include <cstddef>
#include <string>
#include <vector>

#pragma pack(push, 1)
// One queued job, a block of shareable global memory; the blocks form a list by next.
struct PrintQueueEntry {
    char file[80];
    LONG label;
    int16_t first_page;
    int16_t last_page;
    int16_t type;
    int16_t copies;
    HGLOBAL next;
};
// One row of the queue table, all text.
struct PrintQueueRow {
    char Status[80];
    char Type[50];
    char Date[10];
    char Time[10];
    char Pages[10];
    char Copies[10];
    char Application[80];
    char unused[5];
};
#pragma pack(pop)
static_assert(sizeof(PrintQueueEntry) == 94 && offsetof(PrintQueueEntry, next) == 92);
static_assert(offsetof(PrintQueueEntry, copies) == 90 && offsetof(PrintQueueEntry, label) == 80);
static_assert(sizeof(PrintQueueRow) == 255 && offsetof(PrintQueueRow, Type) == 80);
static_assert(offsetof(PrintQueueRow, Pages) == 150 && offsetof(PrintQueueRow, Application) == 170);

namespace kestro::printmgr {

constexpr const char* kMainClass = "KSPrintManager";
constexpr int kColumns = 7;
constexpr DWORD kTableStyle = 0x08010182;

enum PrintManagerState : WORD { PM_IDLE = 0, PM_PRINT_STEP = 1, PM_NEXT_JOB = 2, PM_REPORT = 3 };

// The job being printed.
struct Job {
    char file[80] = "";
    int16_t page = 1, last = 0, copies = 1, copy = 1;
    WORD width = 0, height = 0;
    BYTE flags = 0;
    HBITMAP bitmap = 0;
    RECT band{};
    WORD offset = 0, done = 0;
    UINT shown = 0xFFFF;
    HDC dc = 0;
    char spooler[80] = "";
    bool spooler_saved = false;
    bool needs_loading = false, new_document = true;
    std::string error;
};

struct State {
    HINSTANCE instance = 0;
    HACCEL accel = 0;
    HWND main = 0, table = 0, bar = 0, status = 0, focus_before = 0;
    HFONT font = 0, bold = 0;
    UINT print_message = 0;
    TableConfig config{};
    TableColumnDesc cols[kColumns]{};
    TableColumnDesc defaults[kColumns]{};
    WORD order[kColumns]{};
    WORD grid = 5250;
    RowColumnItem bar_items[5]{};
    RowColumnRow bar_rows[4]{};
    RowColumnItem status_items[2]{};
    RowColumnRow status_rows[2]{};
    WORD bar_height = 0, status_height = 0;
    WORD pm_state = PM_IDLE;
    LONG printing_row = -1;
    WORD printed = 0;
    WORD entries = 0;
    UINT temp_counter = 1;
    HGLOBAL head = 0, tail = 0;
    std::vector<PrintQueueRow> rows; // the table's rows, also for its cache
    LONG top_row = 0;
    bool started_minimized = false, user_restored = false, give_focus_back = false;
    bool help_mode = false, minimized = false;
    bool running = false; // the window is set up and shown
    char driver[80] = "", device[40] = "", port[20] = "";
    Job job;
};
State& state();

std::string text(int id);
void status_text(int pane, const std::string& s);

// Queue and intake.
void take_print_doc(HGLOBAL doc);
// own: the target is this start's window (Cancel then closes it), else a running copy's.
void take_file(HWND target, const char* file, bool own);
void drop_files(HDROP drop);
LONG row_count();
void set_status(LONG row, const char* status);
HGLOBAL entry_at(LONG n);
void remove_entry(LONG n);
void delete_row(LONG row);
void select_row(LONG row);
void free_queue();
void read_printer();
// Creates "%sKS%06u.tmp" and copies the pages into it; pages written, or -1 (file removed).
int copy_pages(char* temp, LONG label, const char* cover, const char* page_file, int16_t from,
               int16_t to, std::string* why);

// Engine.
void take_next_job();
void print_step();
void report_error();
void delete_current_job();
void end_document();

// The dialog library's entries, found by name: false when the user cancelled or the entry is
// missing (which is told in a box).
bool setup_printer(HWND owner, PRINTDLG* pd, DWORD flags);
bool open_fax_label(OpenFaxRequest* request);
void about_box(HWND owner);

// Window.
LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void enable(WORD id, bool on);
void row_changed(LONG row);
void disable_buttons();
void save_layout();
// The table view's columns, as the stored layout takes and keeps them.
progkit::Columns table_columns();
void restore_spooler_after_crash();

} // namespace kestro::printmgr

EXPORT LRESULT CALLBACK RXLOGMANAGERWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
EXPORT LONG CALLBACK PRINTMGRTABLECALLBACK(HWND table, WORD code, LPARAM a, LPARAM b, LPARAM c);
extern "C" int KSPRINTRWINMAIN(HINSTANCE inst, HINSTANCE prev, LPSTR args, int show);
