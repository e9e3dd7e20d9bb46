// KSDATA: a handle-based call layer over the dBASE kit for the tables of KSDOCDB and KSJOBS.
// Rows cross the layer only as the caller's own record, converted by its two callbacks.
// Every failure is shown in a message box before its code is returned.
#pragma once

#include <cstddef>
#include <functional>

#include "win16.h"
#include "xbase.h"

// Results besides 0.
enum : int16_t {
    ERR_KSDATA_D4APPEND = 1000,
    ERR_KSDATA_D4APPEND_START = 1001,
    ERR_KSDATA_D4CLOSE = 1002,
    ERR_KSDATA_D4CREATE = 1003,
    ERR_KSDATA_D4FIELD = 1004,
    ERR_KSDATA_D4GO = 1005,
    ERR_KSDATA_D4OPEN = 1006,
    ERR_KSDATA_D4PACK = 1007,
    ERR_KSDATA_D4READ = 1008,
    ERR_KSDATA_D4SKIP = 1009,
    ERR_KSDATA_D4TAG = 1010,
    ERR_KSDATA_D4TOP = 1011,
    ERR_KSDATA_D4UNLOCK_ALL = 1012,
    ERR_KSDATA_I4OPEN = 1013,
    ERR_KSDATA_I4CLOSE = 1014,
    ERR_KSDATA_I4CREATE = 1015,
    ERR_KSDATA_NO_DATABASE = 1016,
    ERR_KSDATA_NO_INDEX_FILE = 1017,
    ERR_KSDATA_D4INIT = 1018,
    ERR_KSDATA_CODEBASE_NOT_INIT = 1019,
    ERR_GLOBALALLOC = 20000,
    ERR_GLOBALLOCK = 20001,
    ERR_GLOBALFREE = 20002,
};

constexpr DWORD DBOPT_HOURGLASS = 0x0001;
constexpr uint16_t KSDATA_VERSION = 256;

// A far pointer of the record (table and index handles, callable instances) is a 32-bit slot
// number here; DGETTABLEHANDLE and friends turn it back into the object.
typedef DWORD DFARPTR;

#pragma pack(push, 1)
struct DatabaseDescriptor {
    HINSTANCE instance;
    DWORD options;        // DBOPT_HOURGLASS
    int16_t packOnClose;  // DCLOSEDATABASE packs first
    int16_t indexCreated; // set by the opener when it had to create the index
    DFARPTR table;        // the kit's data file
    DFARPTR index;        // the production index; 0 = none
    char callbackText[102];
    char tablePath[130];
    BYTE recordBuffer[2002];
    DFARPTR extractProc;  // ExtractDbaseRecordProc
    DFARPTR assignProc;   // AssignDbaseRecordProc
    DFARPTR errorProc;    // KSDATA's error reporter
    BYTE kitSettings[95]; // a CODE4, the rest zero
};
#pragma pack(pop)
static_assert(sizeof(DatabaseDescriptor) == 2359);
static_assert(offsetof(DatabaseDescriptor, table) == 10);
static_assert(offsetof(DatabaseDescriptor, callbackText) == 18);
static_assert(offsetof(DatabaseDescriptor, tablePath) == 120);
static_assert(offsetof(DatabaseDescriptor, recordBuffer) == 250);
static_assert(offsetof(DatabaseDescriptor, extractProc) == 2252);
static_assert(offsetof(DatabaseDescriptor, kitSettings) == 2264);
static_assert(sizeof(CODE4) <= 95);

typedef int16_t(CALLBACK* ExtractDbaseRecordProc)(void* record, int16_t field, DATA4* table,
                                                  const char* text);
typedef int16_t(CALLBACK* AssignDbaseRecordProc)(const void* record, int16_t field, DATA4* table);
// Caller data and keys are pointer-sized so that they can carry a pointer.
typedef int16_t(CALLBACK* EnumDbaseRecordProc)(void* record, int16_t deleted, LPARAM data,
                                               LONG index);
typedef int16_t(CALLBACK* EnumDbaseFieldProc)(const char* text, int16_t deleted, LPARAM data,
                                              LONG index);
typedef int16_t(CALLBACK* CompareDbaseRecordProc)(void* record, int16_t deleted, LPARAM key,
                                                  LONG rank);
typedef int16_t(CALLBACK* CompareDbaseFieldProc)(const char* text, int16_t deleted, LPARAM key,
                                                 LONG rank);
typedef int16_t(CALLBACK* DbaseErrorProc)(int16_t message, int16_t result, HINSTANCE instance,
                                          HWND owner);

EXPORT int16_t DINITCODEBASE(CODE4* settings);
EXPORT int16_t DOPENDATABASE(LPCSTR path, HGLOBAL db, HWND hwnd);
EXPORT int16_t DCLOSEDATABASE(HGLOBAL db, HWND hwnd);
EXPORT int16_t DADDDATABASEENTRY(HGLOBAL db, const void* record, HWND hwnd);
EXPORT int16_t DDELETEDATABASEENTRY(HGLOBAL db, LONG position, LPCSTR tag, HWND hwnd);
EXPORT int16_t DGETDATABASEENTRY(HGLOBAL db, LONG position, void* record, int16_t field, LPCSTR tag,
                                 HWND hwnd);
EXPORT int16_t DSETDATABASEENTRY(HGLOBAL db, LONG position, const void* record, int16_t field,
                                 LPCSTR tag, HWND hwnd);
EXPORT int16_t DPACKDATABASE(HGLOBAL db, HWND hwnd);
EXPORT int16_t DGETDATABASETOTALENTRIES(HGLOBAL db, LONG* count, HWND hwnd);
EXPORT int16_t DUNLOCKALL(HGLOBAL db, HWND hwnd);
EXPORT int16_t DSETCALLBACKDATA(HGLOBAL db, LPCSTR text, HWND hwnd);
EXPORT int16_t DENUMWHOLEENTRIES(HGLOBAL db, EnumDbaseRecordProc proc, LPCSTR tag, LPARAM data,
                                 LONG* count, HWND hwnd);
EXPORT int16_t DENUMENTRIES(HGLOBAL db, EnumDbaseFieldProc proc, LPCSTR tag, LPCSTR field,
                            LPARAM data, LONG* count, HWND hwnd);
EXPORT int16_t DBINARYSEARCHWHOLEENTRIES(HGLOBAL db, CompareDbaseRecordProc proc, LPCSTR tag,
                                         LPARAM key, LONG* rank, HWND hwnd);
EXPORT int16_t DBINARYSEARCHENTRIES(HGLOBAL db, CompareDbaseFieldProc proc, LPCSTR tag,
                                    LPCSTR field, LPARAM key, LONG* rank, HWND hwnd);
EXPORT int16_t DGETKSDATAVERSION(void);

// Schema version stamp between the dBASE header and the first row.
// DSETDATABASEVERSION: 0 done, 1 failed. DCHECKDATABASEVERSION: 0 match, 1 unreadable, else
// the stored word.
EXPORT int16_t DSETDATABASEVERSION(LPCSTR path, WORD version);
EXPORT int16_t DCHECKDATABASEVERSION(LPCSTR path, WORD version);

// The 32-bit far-pointer slots of the descriptor.
EXPORT DFARPTR DMAKEPROCINSTANCE(FARPROC proc);
EXPORT void DFREEPROCINSTANCE(DFARPTR proc);
EXPORT DATA4* DGETTABLEHANDLE(const DatabaseDescriptor* db);
EXPORT INDEX4* DGETINDEXHANDLE(const DatabaseDescriptor* db);
EXPORT void DSETINDEXHANDLE(DatabaseDescriptor* db, INDEX4* index);

namespace kestro::ksdata {

// Every box KSDATA shows goes through here: text, caption (null = none), style.
// A hook set by a test (or a headless host) sees them first; it returns the box's answer.
using MessageBoxHook = std::function<int(HWND, const char*, const char*, UINT)>;
void set_message_box_hook(MessageBoxHook hook);
int message_box(HWND owner, const char* text, const char* caption, UINT style);

// The text of a message id (1000-1019), "" for others.
const char* message_text(int16_t id);

// Allocates a table descriptor for path with its row callbacks and opens the table through
// DOPENDATABASE. On success *out holds the descriptor; on failure nothing stays allocated and
// the code is returned (the box has been shown).
int16_t open_descriptor(LPCSTR path, LPCSTR callback_text, FARPROC extract, FARPROC assign,
                        HINSTANCE instance, HWND hwnd, HGLOBAL* out);

} // namespace kestro::ksdata
