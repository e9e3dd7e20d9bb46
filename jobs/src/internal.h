// Shared data and helpers of KSJOBS.
#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "kernel.h"
#include "ksjobs.h"

namespace kestro::jobs {

// Profile items read here.
constexpr WORD kItemKsPath = 202;
constexpr WORD kItemTxPath = 282;
constexpr WORD kItemRxPath = 362;
constexpr WORD kItemDocPath = 442;
constexpr WORD kItemPort = 0x2002;
constexpr WORD kItemModemType = 0x2010;
constexpr WORD kItemTxControl = 0x3000;
constexpr WORD kItemTxSpeed = 0x3016;
constexpr WORD kItemRxSleepControl = 0x4006;

// The job library: one open table with its counter, for the whole system.
struct JobLib {
    HGLOBAL table = 0;
    HFILE counter = HFILE_ERROR;
    WORD total = 0;
    WORD active = 0;
    WORD firstActive = 0;
    WORD lastNumber = 0;
    FaxJobHeader header{};
    FaxJobRecord record{};
    // Search key of the walk callbacks.
    WORD findJob = 0;
    WORD findRetry = 0;
    LONG findPosition = 0;
    bool found = false;
};

// Modem link: module per kind of use and the type they were loaded under.
struct ModemLink {
    std::array<HINSTANCE, 3> module{};
    int16_t loadedType = 4;
    std::array<int16_t, 2> kindType{4, 4}; // the type each fax kind's module was loaded under
};
// The CAS presence check before a call under modem type 3: 0 or MODEM_NOT_EXIST.
std::function<WORD()>& cas_presence();
WORD cas_manager_presence(); // the check against the CAS manager

// DDE conversation and forwarding state.
struct DdeState {
    HWND list = 0;
    bool connected = false;
    int16_t fine = 1;
    WORD date = 0, time = 0;
    int16_t active = 1;
    bool changed = false;
    WORD lastForwarded = 0;
};

struct Shared {
    HINSTANCE instance = 0;
    std::array<bool, FAXJOB_FIELD_COUNT> readFlags{};
    char jobTag[12] = "SDateTime+";
    char txTag[12] = "DateTime+";
    char rxTag[12] = "DateTime+";
    JobLib lib;
    ModemLink modem;
    DdeState dde;
    FaxJobRecord work{}; // working record of the single-field writers
    char macroValue[257] = "";
    char expanded[300] = "";
};
Shared& shared();
// Everything back to the state of a fresh library load.
void reset_shared();

void copy_text(char* dest, size_t size, const char* src);
template <size_t N> void copy_text(char (&dest)[N], const char* src) {
    copy_text(dest, N, src);
}
// A profile directory (ending in a backslash) joined to a file name.
std::string profile_file(WORD item, const char* name);
std::string with_extension(const std::string& path, const char* ext);
bool file_exists(const std::string& dos_path);
void delete_file(const std::string& dos_path);

// Opens a table of the job layout; closes it when it goes.
class JobTable {
  public:
    JobTable() = default;
    ~JobTable() { close(); }
    JobTable(const JobTable&) = delete;
    JobTable& operator=(const JobTable&) = delete;
    int16_t open(const std::string& path, HWND hwnd = 0);
    HGLOBAL get() const { return handle_; }
    int16_t close(HWND hwnd = 0);

  private:
    HGLOBAL handle_ = 0;
};

// Closes the job library when it goes.
struct LibGuard {
    ~LibGuard() { QUITJOBLIB(); }
};

FaxJobHeader header_of(const FaxJobRecord& r);

// Message boxes of KSJOBS (warning boxes of the recipient files and the DDE pokes).
int message_box(HWND owner, const char* text, const char* caption, UINT style);
// Strings of KSJOBS's table, "" for ids it does not hold.
const char* string_text(UINT id);

} // namespace kestro::jobs
