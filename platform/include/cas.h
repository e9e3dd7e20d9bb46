// The CAS manager: a resident fax manager with a task queue, a receive queue and a log queue of
// events, each described by a control file, and a fax board that carries out the tasks.
// Results below 0 are CAS errors.
#pragma once

#include "win16.h"

#include <cstddef>
#include <cstdint>
#include <string>

#pragma pack(push, 1)
// The 383-byte header of a control file (version 1.2 layout).
struct CasControlHeader {
    BYTE event_type;      // CAS_EVENT_*
    BYTE transfer_type;   // 1 normal resolution, 0 fine
    int16_t event_status; // CAS_STATUS_*, or a CAS error
    WORD event_time;      // DOS packed
    WORD event_date;      // DOS packed
    WORD file_count;      // file transfer records that follow
    WORD file_offset;     // offset of the first file transfer record
    char phone[47];       // dial string
    char app_tag[64];     // application tag
    BYTE reserved1;
    BYTE connect_seconds; // time connected
    BYTE connect_minutes;
    BYTE connect_hours;
    DWORD total_pages;
    DWORD pages_done; // pages transmitted
    WORD files_done;
    BYTE cover_flag;
    WORD errors;
    BYTE reserved2[77];
    BYTE flag217;
    char remote_csid[21];
    char dest_name[32];
    char sender_name[32];
    char logo[80];
};
static_assert(sizeof(CasControlHeader) == 383);
static_assert(offsetof(CasControlHeader, event_status) == 2 &&
              offsetof(CasControlHeader, event_time) == 4 &&
              offsetof(CasControlHeader, event_date) == 6);
static_assert(offsetof(CasControlHeader, phone) == 12 && offsetof(CasControlHeader, app_tag) == 59);
static_assert(offsetof(CasControlHeader, connect_seconds) == 124 &&
              offsetof(CasControlHeader, total_pages) == 127 &&
              offsetof(CasControlHeader, pages_done) == 131);
static_assert(offsetof(CasControlHeader, cover_flag) == 137 &&
              offsetof(CasControlHeader, flag217) == 217 &&
              offsetof(CasControlHeader, remote_csid) == 218);
static_assert(offsetof(CasControlHeader, dest_name) == 239 &&
              offsetof(CasControlHeader, sender_name) == 271 &&
              offsetof(CasControlHeader, logo) == 303);

// A 128-byte file transfer record.
struct CasFileRecord {
    BYTE file_type; // CAS_FILE_DCX
    BYTE text_size;
    BYTE status;
    DWORD bytes_done;
    DWORD file_size;
    WORD pages_done;
    WORD pages;
    char path[80];
    BYTE increments;
    BYTE page_length;
    BYTE reserved[31];
};
static_assert(sizeof(CasFileRecord) == 128);
static_assert(offsetof(CasFileRecord, pages) == 13 && offsetof(CasFileRecord, path) == 15);
#pragma pack(pop)

constexpr size_t CAS_HEADER_SIZE = 383;
constexpr size_t CAS_FILE_RECORD_SIZE = 128;
constexpr size_t CAS_HWSTATUS_SIZE = 128;
constexpr size_t CAS_EXTDATA_SIZE = 128; // the external data block: the control file directory
constexpr size_t CAS_QSTATUS_SIZE = 6;   // events, control files, received files (16-bit each)
constexpr WORD CAS_VERSION = 0x0102;

enum : BYTE { CAS_EVENT_SEND = 0, CAS_EVENT_RECEIVE = 1 };
enum : BYTE { CAS_FILE_DCX = 2 };
enum : int16_t { CAS_QUEUE_TASK = 0, CAS_QUEUE_RECEIVE = 1, CAS_QUEUE_LOG = 2 };

// Event status: finished (0, 5, or an error below 0) or on its way (1 to 4).
enum : int16_t {
    CAS_STATUS_DONE = 0,
    CAS_STATUS_WAITING = 1,
    CAS_STATUS_DIALLED = 2,
    CAS_STATUS_SENDING = 3,
    CAS_STATUS_RECEIVING = 4,
    CAS_STATUS_ABORTED = 5,
};

// Board states in bits 0-2 of hardware status byte 1; the speed code sits in bits 3-7.
enum : BYTE {
    CAS_BOARD_IDLE = 0,
    CAS_BOARD_DIALLING = 1,
    CAS_BOARD_SENDING = 3,
    CAS_BOARD_RECEIVING = 4,
};
constexpr BYTE CAS_SPEED_9600 = 7;

// CAS errors.
enum : int16_t {
    CAS_E_EVENT_NOT_FOUND = -0x202,
    CAS_E_NEXT_BEFORE_FIRST = -0x203,
    CAS_E_NO_MORE_EVENTS = -0x204,
    CAS_E_BAD_QUEUE = -0x207,
    CAS_E_BAD_CONTROL_FILE = -0x208,
    CAS_E_BOARD_BUSY = -0x209,
    CAS_E_BAD_PARAMETER = -0x20A,
    CAS_E_FILE_EXISTS = -0x20C,
    CAS_E_UNKNOWN_TASK = -0x280,
    CAS_E_BAD_PHONE = -0x281,
    CAS_E_BAD_PCX = -0x282,
    CAS_E_NO_FILES = -0x286,
    CAS_E_LINE_DEAD = -0x40D,
    CAS_E_INCOMPATIBLE = -0x415,
    CAS_E_NO_CONNECTION = -0x463,
    CAS_E_NOT_INSTALLED = -0x502,
};

// Opening fails with -1; no handle is ever -1 or 209.
constexpr int16_t CAS_OPEN_FAILED = -1;

EXPORT int16_t CASOPEN(HINSTANCE instance, int16_t mode); // mode 1
EXPORT int16_t CASCLOSE(int16_t handle);
// Low word -1 when installed, high word the version (major, minor byte); 0 for a bad handle.
EXPORT LONG CASGETINSTALLEDSTATE(int16_t handle);
// Submits the control file as a task: the event handle, or a CAS error.
EXPORT int16_t CASSUBMITTASK(int16_t handle, LPCSTR control_file);
EXPORT int16_t CASABORTEVENT(int16_t handle);
EXPORT int16_t CASFINDFIRST(int16_t handle, int16_t* event, int16_t status, int16_t direction,
                            int16_t queue);
EXPORT int16_t CASFINDNEXT(int16_t handle, int16_t* event, int16_t queue);
// A DOS handle of the event's control file, read-only; the caller closes it.
EXPORT int16_t CASOPENFILE(int16_t handle, HFILE* file, int16_t event, int16_t file_no,
                           int16_t queue);
EXPORT int16_t CASDELETEFILE(int16_t handle, int16_t event, int16_t file_no, int16_t queue);
EXPORT int16_t CASGETEXTERNALDATA(int16_t handle, LPSTR block); // CAS_EXTDATA_SIZE bytes
// set 1: the ring count for automatic receiving (0 off); set 0: query. The count in effect.
EXPORT int16_t CASAUTORECEIVE(int16_t handle, int16_t set, int16_t rings);
// 0 with the current event and its header; CAS_E_EVENT_NOT_FOUND when none is current.
EXPORT int16_t CASGETEVENTSTATUS(int16_t handle, int16_t* event, BYTE* header);
EXPORT int16_t CASGETQUEUESTATUS(int16_t handle, BYTE* buffer, int16_t queue);
EXPORT int16_t CASGETHARDWARESTATUS(int16_t handle, BYTE* buffer);
// Moves a received file of the event to the path; never replaces an existing file.
EXPORT int16_t CASMOVERECEIVEDFILE(int16_t handle, int16_t event, int16_t file_no, LPCSTR path);

namespace kestro::cas {

// Control file records as bytes, field by field, little-endian.
void encode_header(const CasControlHeader& h, BYTE* out);
CasControlHeader decode_header(const BYTE* in);
void encode_file_record(const CasFileRecord& r, BYTE* out);
CasFileRecord decode_file_record(const BYTE* in);

// Creates an empty file (or empties one) that only the user may read or write, for control files
// that carry dial strings. False when the path is refused or the file cannot be made.
bool create_private_file(const char* dos_path);

// How the manager is set up. The board's line is the Class 1 modem behind modem_pty; empty means
// the host setting CASBOARD (a pty path, or COMn for the desktop's virtual line of that port;
// default COM1). With "none" the board has no line: tasks fail and automatic receiving is not
// taken.
struct Options {
    bool installed = true; // false: opens succeed, the installed state says "not installed"
    bool open_fails = false;
    std::string modem_pty;
    std::string station_id = "KESTRO CAS";
};
void configure(const Options& options);
// Files a finished event as the board does at the end of a call: sends go to the log queue,
// receptions to the receive and log queues with a copy of received_dcx (a host path; empty for
// none) as their file. The event handle, or a CAS error. For tests of the log readers.
int16_t record_event(const CasControlHeader& header, const std::string& received_dcx);
// Forgets every event, handle and board call (tests); the next call reads the queues back from
// the manager's directory, as a new desktop does.
void reset();
// Moves the board on: starts a waiting task, notices a call, finishes an ended one. Every CAS
// call does this first.
void pump();

} // namespace kestro::cas
