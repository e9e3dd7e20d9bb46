// What every setup dialog of the library shares: the record it edits (the caller's, or a
// zeroed copy of the profile of its own in the "HANDLE" block, saved on OK), the speed lists,
// and the messages to the running programs.
//
// Where a dialog writes outside its OK button (kept on purpose, each in its own dialog):
// - Modem Setup stores the model's command strings into the transmit and receive profiles;
// - Quick Phones stores its own record on Cancel too (what "Update" took stays);
// - Receive Setup stores its own record at once when a voice answer mode has no voice modem;
// - Fax Header stores the header font on OK also when it edits a caller's record.
#pragma once

#include "startup/library.h"

#include <kernel.h>
#include <user.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace ksdialog::setup {

// One run of a setup dialog.
struct Session {
    void* record = nullptr; // the record the controls edit
    bool own = false;       // true: the dialog's own copy, saved on OK
    HGLOBAL block = 0;      // the own copy's block ("HANDLE")
    void* extra = nullptr;  // the dialog's own state
};

// Runs dialog `templ` on `init` (0 or the caller's record). With 0 a zeroed block of `size`
// bytes is filled by `get`; 0 when it cannot be had, else the dialog's end code.
int16_t run(HWND owner, LPARAM init, size_t size, int16_t (*get)(void*), UINT templ, DLGPROC proc,
            void* extra = nullptr);

// WM_INITDIALOG: the session kept for the dialog, the "HANDLE" property, help and 3-D look.
Session* begin(HWND dlg, LPARAM lp, WORD help_context);
// WM_DESTROY.
void finish(HWND dlg);

template <class R> R* record(HWND dlg) {
    auto* s = state<Session>(dlg);
    return s ? static_cast<R*>(s->record) : nullptr;
}
inline bool own(HWND dlg) {
    auto* s = state<Session>(dlg);
    return s && s->own;
}

// The procedure of a dialog that edits profile record R: `init` (dlg, lp) on WM_INITDIALOG; OK
// runs `accept` (dlg) and ends with 1 (when accept gives a bool, only when it is true); Cancel
// ends with 0; any other command goes to `command` (dlg, wp, lp), TRUE when it took it.
template <class R, class Init, class Accept, class Command>
BOOL profile_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, Init init, Accept accept,
                  Command command) {
    switch (msg) {
    case WM_INITDIALOG:
        init(dlg, lp);
        return TRUE;
    case WM_COMMAND:
        if (!record<R>(dlg)) return FALSE;
        switch (LOWORD(wp)) {
        case IDOK:
            if constexpr (std::is_void_v<decltype(accept(dlg))>) {
                accept(dlg);
                EndDialog(dlg, 1);
            } else if (accept(dlg)) {
                EndDialog(dlg, 1);
            }
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        }
        return command(dlg, wp, lp);
    case WM_DESTROY:
        finish(dlg);
        return FALSE;
    }
    return FALSE;
}

// The speed list: the six speeds, showing speed (else the last).
void fill_speeds(HWND dlg, int id, int16_t speed);
// The chosen table value, 2400 when none is chosen.
int16_t chosen_speed(HWND dlg, int id);
constexpr int16_t kSpeeds[] = {2400, 4800, 7200, 9600, 12000, 14400};
// The highest table speed not above v (2400 at least).
int16_t table_speed(WORD v);
// Fills a list with string ids, selecting index.
void fill_strings(HWND dlg, int id, std::initializer_list<UINT> strings, int index);
// A list that holds only "N/A" (or text), selected and disabled.
void only(HWND dlg, int id, const std::string& text);
int chosen(HWND dlg, int id); // CB_GETCURSEL, 0 when none
void enable(HWND dlg, int id, bool on);
// An edit of digits read as an unsigned 16-bit number (0 when empty).
WORD number(HWND dlg, int id);
void show_number(HWND dlg, int id, WORD v, int limit);

// The modem type of the hardware profile (3 = CAS).
int16_t modem_type();
// The program directory joined with name.
std::string program_file(const char* name);
// Adds (on) or removes the program from WIN.INI [windows] load=.
void load_at_start(const std::string& program, bool on);
// Tells a running receive program to close and re-arm its line.
void rearm_receiver();

// Entries taken from the phone book (KSBOOKUI's picker over the hidden list `hidden`, at most
// `most`): name, company and fax phone of each, cut to the 40-byte fields, the padding blanks
// of the name gone. Empty when the user took none or the phone book is missing.
struct BookEntry {
    std::string name, company, phone;
};
std::vector<BookEntry> from_phone_book(HWND dlg, int hidden, int most);

// Copies text into a field of n bytes, cut to fit and always terminated.
inline void put(char* field, size_t n, const std::string& text) {
    const size_t k = text.size() < n ? text.size() : n - 1;
    std::memcpy(field, text.data(), k);
    std::memset(field + k, 0, n - k);
}
template <size_t N> void put(char (&field)[N], const std::string& text) {
    put(field, N, text);
}
template <size_t N> std::string get(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

} // namespace ksdialog::setup
