// Shared base of the modem drivers: the session record, notification and result codes, the
// timer-driven state table engine, the modem command layer and the job seam.
#pragma once

#include "comm.h"
#include "kernel.h"
#include "ksimgio.h"
#include "user.h"
#include "win16.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// WM_COMMAND codes sent to the window that started a call.
enum ModemNotify : WPARAM {
    MN_STATUS = 0,      // ModemStatusCode, or a far text (high word non-zero)
    MN_TEXT = 1,        // a modem line, the dial command, "RING", the connect text
    MN_REMOTEID = 2,    // remote station identification
    MN_PROGRESS = 4,    // transmit: percent of the page; receive: bytes of the page
    MN_PAGE = 7,        // low word page, high word total pages
    MN_FINAL = 9,       // far pointer to the final job record
    MN_ELAPSED = 11,    // whole seconds since the connection
    MN_REMAINING = 12,  // estimated seconds still to go
    MN_RXFILE = 106,    // low word DOS time, high word DOS date
    MN_DATACALL = 107,  // far pointer to the session record
    MN_ANSWERING = 108, // the answer command was sent
};

enum ModemStatusCode : WORD {
    MS_INIT = 1,
    MS_DIALLING = 2,
    MS_WAITANSWER = 4,
    MS_PHASEB = 5,
    MS_PAGEDATA = 6,
    MS_PHASED = 7,
    MS_DISCONNECT = 8,
    MS_WAITCALL = 9,
    MS_FINISHED = 26,
    MS_CANCELLED = 27,
};

// Results of driver entries and the STATUS of the final record; 0 is success.
namespace ModemErrorCode {
constexpr int16_t Ok = 0;
constexpr int16_t code(uint16_t v) {
    return int16_t(v);
}
constexpr int16_t InvalidPort = code(0x8101);
constexpr int16_t BuildDcb = code(0x8102);
constexpr int16_t SetDeviceState = code(0x8106);
constexpr int16_t OpenPort = code(0x8107);
constexpr int16_t ReadPort = code(0x8108);
constexpr int16_t WritePort = code(0x8109);
constexpr int16_t SendCommand = code(0x810A);
constexpr int16_t StateTimeout = code(0x810E);
constexpr int16_t Set19200 = code(0x810F);
constexpr int16_t ModemError = code(0x8110);
constexpr int16_t Busy = code(0x8111);
constexpr int16_t NoCarrier = code(0x8112);
constexpr int16_t NoDialTone = code(0x8113);
constexpr int16_t LastBuffer = code(0x8114);
constexpr int16_t OpenFaxFile = code(0x8115);
constexpr int16_t UnexpectedOpen = code(0x8116);
constexpr int16_t NoTxMemory = code(0x8117);
constexpr int16_t NoRxMemory = code(0x8118);
constexpr int16_t NoProcInstance = code(0x8119);
constexpr int16_t NoTimer = code(0x811A);
constexpr int16_t ReadFaxFile = code(0x811C);
constexpr int16_t WriteFaxFile = code(0x811D);
constexpr int16_t CreateRxFile = code(0x811E);
constexpr int16_t Set2400 = code(0x811F);
constexpr int16_t NoInfoContext = code(0x8122);
constexpr int16_t NoMemoryContext = code(0x8123);
constexpr int16_t NoHeaderFont = code(0x8124);
constexpr int16_t NoBandBitmap = code(0x8125);
constexpr int16_t BandBitmap = code(0x8126);
constexpr int16_t BadNumber = code(0x8127);
constexpr int16_t LowSpeed = code(0x8129);
constexpr int16_t UserAbort = code(0x8164);
constexpr int16_t NoAnswer = code(0x8165);
constexpr int16_t PhaseB = code(0x8166);
constexpr int16_t PhaseC = code(0x8167);
constexpr int16_t PhaseD = code(0x8168);
constexpr int16_t NoCall = code(0x816A);
constexpr int16_t NoResponse = code(0x817A);
constexpr int16_t FaxError = code(0x817B);
constexpr int16_t PageFile = code(0x8801);
} // namespace ModemErrorCode

namespace ModemSessionFlags {
constexpr WORD Receive = 0x1;
constexpr WORD HandedNegative = 0x2;
constexpr WORD HeaderLine = 0x10;
constexpr WORD Pulse = 0x40;
constexpr WORD CreditCard = 0x80;
constexpr WORD OutsideLine = 0x100;
constexpr WORD LongDistance = 0x200;
constexpr WORD Manual = 0x400;
constexpr WORD AnswerNow = 0x800;
constexpr WORD PaperSaving = 0x1000;
constexpr WORD Control200 = 0x2000;
constexpr WORD International = 0x4000;
} // namespace ModemSessionFlags

#pragma pack(push, 1)
struct ModemSessionRecord {
    DCB dcb;
    BYTE port; // 1..4
    WORD flags;
    int16_t port_id; // -1 while no port is open
    HWND notify;
    WORD buf_size[2];
    HGLOBAL buf_handle[2];
    BYTE* buf[2];
    int16_t file; // -1 when none
    WORD timer_id;
    WORD active_timer;
    WORD interval;
    FARPROC proc;
    WORD total_pages;
    char options[9]; // '1','0','0',speed,'0',volume,speaker,resolution + NUL
    char file_name[80];
    char spare[80];
    char phone[40];
    int16_t hw_control, extend_control, hold_control, sleep_control, dial_control;
    int16_t flow_control, pad_control, data_control, out_queue, in_queue;
    int16_t speed, max_speed, line_speed, min_speed, wait, rings, answer;
    int16_t max_blank_lines, modem_type, custom_pad, pacing, class12, pause;
    char station_id[20];
    char prefix[80];
    char init[100];
    char hangup[100];
    char hw_flow[100];
    char sw_flow[100];
};
#pragma pack(pop)
static_assert(offsetof(ModemSessionRecord, port) == 25);
static_assert(offsetof(ModemSessionRecord, port_id) == 28);

// One state of a driver's table.
struct FaxStateEntry {
    int16_t next; // -1: none
    WORD flags;   // bit 0: an expired time-out counts as done
    DWORD entered;
    DWORD left;
    DWORD timeout; // ms, 0 = none
    int16_t (*handler)();
};
using FaxStateTable = FaxStateEntry*;

constexpr WORD STATE_TIMEOUT_DONE = 0x1;

// Per-direction values of a driver's engine.
struct FaxEngineConfig {
    FaxStateEntry* table;
    int count;
    int retry_limit;
    int disconnect_state;
    int (*phase_of)(int state);
    int16_t (*map_timeout)(int state); // code for 0x810E in this state
    WORD (*status_of)(int state);      // ModemStatusCode to send on entry, 0 = none
    bool (*never_expires)(int state);  // may be null
    void (*before_handler)();          // per loop: elapsed-time notification, may be null
};

// Engine variables: one set per driver, shared by both directions.
struct FaxEngine {
    const FaxEngineConfig* cfg = nullptr;
    int state = 0;
    int last_seen = -1;
    int16_t last_result = 0;
    bool in_tick = false;
    int retries = 0;
    int phase = 0;
    WORD hold[6] = {};
    int16_t status = 0; // the call's result
};

// Makes the state current, sending its status code when it has one.
void SetFaxState(FaxEngine& e, int state);
// One timer tick.
void RunFaxTick(FaxEngine& e);
// Hold words of phases 1..5 from HoldControl bits 0x1..0x10.
void SetHoldWords(FaxEngine& e, int16_t hold_control);

// ---- Session and port ----
// The driver's one session record.
extern ModemSessionRecord g_session;
// The session record of the module this is called in (a test's view of the driver's record).
ModemSessionRecord& CurrentSession();

// ModemNotify to the session's window; a hook set by a test sees every one first.
void Notify(WPARAM code, LPARAM value);
extern void (*g_notify_hook)(WPARAM code, LPARAM value);
void NotifyText(const char* text);
DWORD NowMs();

// Reads the profile into the session record; 0 or a ModemErrorCode.
int16_t SetupPortSettings(ModemSessionRecord& s, bool receive);
int16_t OpenModemPort(ModemSessionRecord& s, bool handed_over);
void CloseModemSession(ModemSessionRecord& s);
int16_t SetPortSpeed(ModemSessionRecord& s, UINT baud);
void SetSoftwareFlow(ModemSessionRecord& s, int mode);
void SetHardwareFlow(ModemSessionRecord& s, int mode);
int16_t WriteModemData(ModemSessionRecord& s, const BYTE* data, size_t count);

// The data speed of the entry "Remote" of the phone book "default", 0 when there is none.
UINT RemotePortSpeed();

// Pattern characters in order without gaps, blanks ignored; an empty pattern never matches.
bool MatchResponse(std::string_view pattern, std::string_view text);
void PauseMs(DWORD ms);

// Splits a profile command text at '~' ("~~" is one tilde).
std::vector<std::string> SplitCommands(std::string_view text);

// ---- Dial strings ----
struct DialInputs {
    std::string number;
    WORD flags = 0; // ModemSessionFlags
    std::string outside_line, long_distance, international;
    std::string area_code, country_code;
    std::string access_code, credit_card;
    int dial_sequence = 0;
};
struct DialParts {
    std::string part[3];
    WORD flags = 0; // flags after the prefix steps (0x200 may be added)
};
// The number as FILTERDIALSTRING lets it through; 0 or ModemErrorCode::BadNumber (nothing in
// out) for any other character, an empty number or one without a digit.
int16_t FilterDialNumber(std::string_view in, std::string& out);
// The station profile's dial parts held to the same rule (layout characters dropped); 0 or
// ModemErrorCode::BadNumber.
int16_t FilterDialParts(DialInputs& in);
DialParts BuildDialStrings(const DialInputs& in);
// The dial text shown to the user: access and card codes masked.
std::string MaskDialText(std::string text, const DialInputs& in);

// ---- Page header line ----
// What the header's field codes and page item need from the job.
struct PageHeaderInfo {
    WORD job = 0;
    std::string name, company, phone; // the recipient
    bool fine_job = false;
    WORD page = 1, pages = 1;
};
// True (and ModemSessionFlags::HeaderLine set) when the station profile asks for a header.
bool HeaderLineNeeded(ModemSessionRecord& s);
// The header rows of a page (1 = black, 216 bytes a row) at the page's resolution: every
// second drawn row for a normal page. 0 or 0x8122 .. 0x8126.
int16_t BuildPageHeader(const PageHeaderInfo& in, bool fine, std::vector<BYTE>& rows);

// ---- Receive file ----
// A KSX file received into: the pages go behind a 2048-byte place holder, and the page table
// becomes the header when the file is closed.
struct ModemReceiveFile {
    HFILE file = HFILE_ERROR;
    KsxPageTable table{};
    LONG pos = 0; // where the next page starts
};
// Creates the session's file_name; 0, 0x811E (cannot create) or 0x811D (cannot write).
int16_t CreateReceiveFile(ModemSessionRecord& s, ModemReceiveFile& f);
// Cuts the file after its last page, closes it and writes the header; false when a step failed.
bool CloseReceiveFile(ModemSessionRecord& s, ModemReceiveFile& f);

// ---- Job seam ----
struct ModemJobPage {
    char path[80]; // DOS path of a KSX page file
    WORD page;     // page within the file
};
constexpr int MODEM_MAX_JOB_PAGES = 127;

struct ModemJob {
    WORD job = 0;
    WORD control = 0; // FaxJobOptionBits
    WORD page1 = 1;
    char phone[40] = {};
    char name[40] = {};
    char company[40] = {};
    char file_name[80] = {};
    char cover[80] = {}; // cover page file, when control has 0x1
    WORD doc_pages = 0;
    ModemJobPage pages[MODEM_MAX_JOB_PAGES] = {};
};

// What the driver keeps of a finished call; turned into the job record by the seam.
struct ModemFinalRecord {
    WORD job = 0;
    int16_t status = 0;
    WORD port = 0;
    WORD speed = 0;
    WORD pages = 0;
    WORD pages_done = 0;
    WORD resolution = 0; // 1 fine, 0 normal
    DWORD duration = 0;
    WORD date = 0, time = 0;
    char remote_id[21] = {};
    char phone[40] = {};
    char file_name[80] = {};
    bool receive = false; // date, time and file name belong to the record
};

constexpr size_t FAX_JOB_RECORD_SIZE = 817;

struct ModemJobServices {
    // Reads a queued job; 0 on success.
    int16_t (*get_job)(WORD job, ModemJob* out);
    // Writes the final record into the 817-byte job record.
    void (*make_record)(const ModemFinalRecord& in, BYTE* record);
    // Next receive log number.
    WORD (*create_rx_log)();
};
void SetModemJobServices(const ModemJobServices* services);
const ModemJobServices& JobServices();
namespace ksmodem {
// KSJOBS and KSDOCDB behind the seam; each driver module installs it when it loads.
const ModemJobServices* SuiteJobServices();
} // namespace ksmodem

// ---- Transmit job set-up ----
// The pages a job sends: cover pages from PAGE1, then the document's pages (from its first
// when PAGE1 lies within the cover). pages_done starts at PAGE1 - 1. 0 or the page file code.
int16_t JobPageList(const ModemJob& job, std::vector<ModemJobPage>& pages, WORD& pages_done);
// ModemSessionFlags from the job's CONTROL and the transmit profile's Control.
WORD JobSessionFlags(WORD control, int16_t transmit_control);
// What the dial strings need of the station profile, for a filtered number.
DialInputs StationDialInputs(const std::string& number, WORD flags);
// The job's number filtered (a manual job may have none) and the station's dial parts checked,
// into in; 0 or ModemErrorCode::BadNumber, when nothing may be dialled.
int16_t JobDialInputs(const ModemJob& job, WORD flags, DialInputs& in);
// The dial strings of the call: the inputs take the session's flags, and the session gets the
// flags the prefix steps add.
DialParts SessionDialStrings(DialInputs& in, ModemSessionRecord& s);
// The procedure instance and the session timer; on failure the session is closed and the
// start code returned.
int16_t StartSessionTimer(ModemSessionRecord& s, HWND window, TIMERPROC tick);
