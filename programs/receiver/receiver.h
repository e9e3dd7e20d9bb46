// KSRECVER, the background receive program: its state and the parts of the program.
#pragma once

#include "kscomui.h"
#include "progkit.h"
#include "ksjobs.h"
#include "receiver_ids.h"
#include "rules.h"
#include "user.h"

#include <memory>
#include <string>

namespace kestro::receiver {

constexpr const char* kMainClass = "KesRecvFax";
// Bytes of the drivers' port record that comes with a data call.
constexpr size_t kPortRecordSize = 829;

// The real port hand-over, document store and drivers of the running program.
struct SuitePort : PortBroker {
    int16_t claim() override;
    void give_back() override;
};
struct SuiteDocs : DocStore {
    int16_t reserve(FaxDocRecord* doc, char* path) override;
    void release(const FaxDocRecord& doc, const char* path) override;
};
struct SuiteDrivers : Drivers {
    WORD next_log() override;
    WORD start_fax(int16_t flags, WORD log, const char* path) override;
    WORD start_cas(WORD log, const char* path) override;
    WORD start_voice() override;
};
struct WindowHooks : Hooks {
    void state_changed(WORD state) override;
    void operation(int string_id) override;
    DWORD ticks() override;
    std::string now_text() override;
};

struct State {
    HINSTANCE instance = 0;
    HACCEL accel = 0;
    HWND main = 0, bar = 0, status = 0, notice = 0, data_window = 0;
    const MSG* dispatching = nullptr; // the posted message the main loop is handing out
    HFONT font = 0, bold = 0;
    FARPROC notice_proc = nullptr;
    bool voice = false; // KSVOICE.EXE and KSANS.DLL are both there
    bool voice_said = false;
    RowColumnItem bar_items[8]{};
    RowColumnRow bar_rows[6]{};
    RowColumnItem status_items[14]{};
    RowColumnRow status_rows[2]{};
    WORD bar_height = 0, status_height = 0;
    POINT button_place{};
    bool button_place_known = false;
    // Counters.
    int new_faxes = 0, new_messages = 0, faxes = 0, messages = 0;
    DWORD last_label = 0;              // the last received document, for View
    FaxJobRecord record{};             // the receiver's record of the last call
    BYTE port_copy[kPortRecordSize]{}; // the driver's port record, as the data program gets it
    DWORD last4 = 0xFFFFFFFF, last11 = 0xFFFFFFFF;
    bool timer1 = false, timer2 = false;
    bool saved_place = false;
    RECT place{};
    int step_x = 4, step_y = 4;
    bool help_mode = false, help_opened = false;
    bool minimized = false;
    std::string normal_title, min_title;
    HINSTANCE vapi = 0;
    HINSTANCE ksdialog = 0; // loaded on the first dialog called by name
    HINSTANCE kscasdrv = 0; // loaded on the first CAS call
    SuitePort port;
    SuiteDocs docs;
    SuiteDrivers drivers;
    WindowHooks hooks;
    std::unique_ptr<Line> line;
};
State& state();

std::string text(int id);
bool is_cas();
ArmSettings arm_settings();
int16_t profile_word(WORD item);

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT modem_notify(WPARAM code, LPARAM lp);
LRESULT command(HWND hwnd, WPARAM id, LPARAM lp);
void set_field(int id, const std::string& s);
void clear_value_fields();
void update_totals();
void refresh_min_title();
void announce_faxes();
void end_of_call(LPARAM lp);
void offline_cas_record(LPARAM lp);
// Closes the driver or voice answering for a user's cancel, a re-arm or a port hand-back.
void close_line(bool for_release);
// Calls a setup dialog of KSDIALOG by name (window, 0); a missing one gives a clear box.
LONG call_dialog(const char* entry, const char* what);
// The dialog library, loaded on first use (0 when it is missing), and its entry of that name
// typed as Decl, the entry's declaration; null when missing.
HINSTANCE dialog_library();
template <auto& Decl> auto dialog_entry(const char* name) {
    return progkit::library_entry<Decl>(dialog_library(), name);
}

// The CAS driver's receive entries, found by name in KSCASDRV.DLL as the modem link finds the
// modem drivers (each driver keeps its own copy of the shared driver code).
namespace cas {
LONG start_receive(HWND window, WORD log, LPCSTR path);
int16_t close_receive(HWND window, int16_t arg);
int16_t abort_event(int16_t arg);
int16_t auto_receive(HWND window, int16_t on);
} // namespace cas

} // namespace kestro::receiver

EXPORT BOOL CALLBACK RECEIVENOTICEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
