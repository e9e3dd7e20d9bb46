// The log program's window, built once for the transmit log and once for the receive log.
#pragma once

#include "kscomui.h"
#include "ksjobs.h"
#include "logmodel.h"
#include "user.h"

#include <memory>
#include <utility>
#include <string>
#include <vector>

#ifndef KESTRO_LOG_RX
#define KESTRO_LOG_RX 0
#endif

namespace kestro::logwin {

constexpr bool kRx = KESTRO_LOG_RX != 0;
constexpr logs::Kind kKind = kRx ? logs::Kind::rx : logs::Kind::tx;
constexpr int kVisible = kRx ? 6 : 7;
constexpr int kColumns = kRx ? 8 : 10;

// Commands and messages.
enum : WORD {
    CMD_DELETE = 5001,
    CMD_DELETE_ALL = 5002,
    CMD_VIEW = 5003,
    CMD_RESEND = 5004,
    CMD_PRINT_FAX = 5005,
    CMD_PRINT_LOG = 5006,
    CMD_EXIT = 5007,
    CMD_SEARCH = kRx ? 5103 : 5010,
    CMD_DELETE_KEY = kRx ? 5019 : 5011,
    CMD_HELP = 5030,
    CMD_ABOUT = 5037,
    CMD_COL_FIRST = 5200,
    CMD_COL_LAST = 5200 + kVisible - 1,
    CMD_DETAIL = 5220,
    CMD_GRID_NONE = 5250,
    CMD_GRID_COLUMN = 5251,
    CMD_GRID_ROW = 5252,
    CMD_GRID_BOTH = 5253,
    CMD_SORT_FIRST = 5300,
    CMD_SORT_LAST = kRx ? 5302 : 5304,
    CMD_ASCENDING = 5350,
    CMD_DESCENDING = 5351,
    CMD_AUTO_PRINT = 5400,
    CMD_AUTO_DELETE = 5401,
    CMD_TAB = 5500,
    CMD_REFRESH_TOTAL = 5100,
    CMD_SHOW_CURRENT = 5101,
    CMD_REBUILD = 5102,
    CMD_TX_ADDED = 5901,
    CMD_RX_ADDED = 5902,
    CMD_DOC_UNLINKED = 5903,
    NOTIFY_CAS_LOG = 13,
};
// Control ids.
enum : int16_t {
    IDC_TABLE = 1,
    IDC_BAR = 2,
    IDC_VALUES = 3,
    IDC_TITLE = 4,
    IDC_THUMB = 20,
    IDC_DIRECTOR = 30,
    IDC_TOTAL = 100,
    IDC_SELECTION = 101,
};
constexpr int IDC_VALUE_FIRST = 300; // the detail values, by field
constexpr int IDI_LOG = 2000, IDM_LOG = 5000, IDA_LOG = 1000;

struct State {
    HINSTANCE instance = 0;
    HACCEL accel = 0;
    HWND main = 0, table = 0, bar = 0, title = 0, values = 0, thumb = 0, director = 0;
    HFONT font = 0, bold = 0;
    TableConfig config{};
    TableColumnDesc cols[kColumns]{};
    TableColumnDesc defaults[kColumns]{};
    WORD order[kColumns]{};
    WORD grid = CMD_GRID_NONE;
    WORD sort[2] = {5301, CMD_ASCENDING};
    bool detail = true;
    bool minimized = false;
    WORD bar_height = 0, values_height = 0, title_height = 0, values_width = 0;
    RowColumnItem bar_items[8]{};
    RowColumnRow bar_rows[7]{};
    RowColumnItem value_items[24]{};
    RowColumnRow value_rows[4]{};
    alignas(8) FaxJobRecord current{};
    LONG current_row = -1; // the row whose record is current
    LONG remembered = -1;  // the row the table made current last
    LONG first_visible = 0;
    DWORD shown_label = 0;
    bool shown_cover = false;
    bool cas_intake = false;
    bool printing = false;
    bool help_open = false;
    bool help_mode = false;               // F1 on a menu: the next menu command shows its help
    logs::AutoLogSettings print_settings; // the automatic print's copy
    WORD print_today = 0, print_now = 0;
    std::pair<int, int> versions{0, 0};      // the stored and this build's database version
    std::vector<FaxJobRecord> pending_added; // records announced while a print ran
    logs::LogSearchCriteria search;
    logs::AutoLogSettings settings;
    logs::AutoLogSettings* settings_dialog = nullptr;
    std::string profile;
    std::unique_ptr<logs::LogStore> store;
    std::unique_ptr<logs::RowTable> rows;
    std::unique_ptr<logs::Documents> docs;
    std::unique_ptr<logs::CasLink> cas;
    std::unique_ptr<logs::Clock> clock;
    std::unique_ptr<logs::LogList> list;
};
State& state();

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
int16_t init_instance(State& s, int show, int& step);
void end_program(State& s);
void save_layout(State& s);
void layout(State& s, int cx, int cy);
void show_current(State& s, LONG row);
void refresh_total(State& s);
void rebuild_table(State& s);
LRESULT command(State& s, WORD id, LPARAM lp);
void idle(State& s);
void commit_edits(State& s);
std::string text(int id);
// The store, table rows, documents, CAS link and clock of the running program.
void make_world(State& s);
void show_start_error(State& s, bool registered, int step);
std::string profile_path();
// The CAS driver's calls and receptions made while no program ran, as records of the log.
void cas_offline_scan(State& s);

} // namespace kestro::logwin

EXPORT LONG CALLBACK LOGTABLECALLBACK(HWND table, WORD code, LPARAM a, LPARAM b, LPARAM c);
EXPORT int16_t CALLBACK LOGPRINTSELECTPROC(const FaxJobRecord* record, HWND owner);
EXPORT BOOL CALLBACK SELECTLOGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK SETUPPRINTLOGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK SETUPDELETELOGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
