// KSSENDER, the background transmit program: its state and the parts of the program.
#pragma once

#include "kscomui.h"
#include "ksjobs.h"
#include "rules.h"
#include "sender_ids.h"
#include "shellapi.h"
#include "user.h"

#include <memory>
#include <string>
#include <vector>

namespace kestro::sender {

constexpr const char* kMainClass = "KesSendFax";
constexpr int kColumns = 7;
constexpr WORD kRowSize = 240;
constexpr UINT kDropTimer = 100;

// The real clock, job queue and port hand-over of the running program.
struct SuiteClock : Clock {
    DWORD now() override;
    DWORD ticks() override;
};
struct SuiteJobs : JobStore {
    int16_t next(FaxJobHeader* header) override;
    int16_t get(WORD job, FaxJobRecord* out) override;
    int16_t insert(WORD job, FaxJobRecord* record) override;
    int16_t validate(WORD job, int16_t flag) override;
    int16_t get_tx_log(WORD job, WORD retry, FaxJobRecord* out) override;
    int16_t phone_record(FaxJobRecord* record, WORD n) override;
    void link_doc(DWORD label) override;
};
struct SuitePort : PortBroker {
    int16_t claim() override;
    void give_back() override;
};
struct WindowHooks : Hooks {
    void state_changed(WORD state) override;
    void next_shown(WORD date, WORD time) override;
    void start(WORD job) override;
    void removed(WORD job) override;
    void queued(WORD job) override;
    void result_shown(const FaxJobRecord& entry) override;
};

struct State {
    HINSTANCE instance = 0;
    HACCEL accel = 0;
    HWND main = 0, table = 0, bar = 0, status = 0, dialog = 0;
    HFONT font = 0;
    FARPROC status_proc = nullptr;
    TableConfig config{};
    TableColumnDesc cols[kColumns]{};
    TableColumnDesc defaults[kColumns]{};
    WORD order[kColumns]{};
    WORD grid = CMD_GRID_NONE;
    RowColumnItem bar_items[9]{};
    RowColumnRow bar_rows[8]{};
    RowColumnItem status_items[5]{};
    RowColumnRow status_rows[5]{};
    WORD bar_height = 0, status_height = 0;
    WORD started = 0; // transmissions started during the run
    bool minimized = false;
    FaxJobRecord job{}; // the program's job record
    LONG row_counter = 0;
    LONG first_visible = 0;
    bool help_mode = false, help_opened = false;
    std::string normal_title, min_title;
    // The call.
    DWORD last4 = 0xFFFFFFFF, last11 = 0xFFFFFFFF, last12 = 0xFFFFFFFF;
    bool dialog_group = false;   // the status dialog's group flag
    bool group_question = false; // a user cancel asks about the rest of the group
    bool abort_group = false;    // the last answer
    // Dropped files.
    std::vector<std::string> drops;
    size_t drop_index = 0; // 1-based
    HINSTANCE drop_app = 0;
    bool drop_timer = false;
    bool dial_open = false;
    std::string cover_view_file; // the cover page file of the last View
    // The scheduler and its world.
    SuiteClock clock;
    SuiteJobs jobs;
    SuitePort port;
    WindowHooks hooks;
    std::unique_ptr<Scheduler> scheduler;
};
State& state();

std::string text(int id);
void warn(const std::string& s);
std::string format_row(const FaxJobRecord& r, char* row);

// Window and commands.
LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT command(HWND hwnd, WPARAM id, LPARAM lp);
int16_t load_rows();
void update_total();
void update_buttons();
void set_state_field(const std::string& s);
void refresh_min_title();
WORD queue_position(WORD job);
bool closing_questions(HWND hwnd);
void save_layout();
void set_status_field(int field, const std::string& s);
void clear_status_fields();

// The call.
LRESULT start_command(WORD job);
LRESULT modem_notify(WPARAM code, LPARAM lp);
void user_cancel(bool with_flag, LPARAM group);
void close_driver();
void cancel_call();
EndSettings end_settings();
bool print_fax(HWND owner, DWORD label, const char* cover, int pages);

// Dropped files.
void drop_files(HDROP drop);
void drop_timer_tick();
void stop_drops();
void restore_default_printer();
bool set_default_printer();
void recover_default_printer();

} // namespace kestro::sender

// Exported as TABLECALLBACK.
EXPORT LONG CALLBACK SENDERTABLECALLBACK(HWND table, WORD code, LPARAM a, LPARAM b, LPARAM c);
EXPORT BOOL CALLBACK FAXSTATUSDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT int16_t CALLBACK RESETFAXJOBSTATE(FaxJobRecord* record, LONG index);
EXPORT int16_t CALLBACK INSERTFAXLISTITEM(FaxJobRecord* record, LONG index);
