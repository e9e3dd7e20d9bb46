// KSJOBS: the fax job record, the job queue and its numbering, the transmit, receive and voice
// logs, the modem driver link, the line preprocessor, recipient files, the error texts and the
// DDE support functions.
#pragma once

#include <cstddef>
#include <string>

#include "ksdata.h"
#include "win16.h"

constexpr WORD FAXJOB_API_VERSION = 769;
constexpr int FAXJOB_FIELD_COUNT = 35;

#pragma pack(push, 1)

// One queued job, or one entry of a transmit, receive or voice log.
struct FaxJobRecord {
    WORD JOB;
    int16_t STATE; // FaxJobState
    int16_t TYPE;
    int16_t PRIORITY;
    WORD SCHDATE; // DOS packed
    WORD SCHTIME;
    WORD CONTROL; // FaxJobOptionBits
    WORD SETITEM;
    WORD SETNUM;
    WORD SETID;
    WORD FILES;
    WORD PAGES;
    WORD PAGE1;
    WORD PORT;
    WORD SPEED;
    WORD RESOLUTION;
    char NAME[41];
    char PHONE[41];
    char COMPANY[51];
    char COVERMESG[81];
    char COVERLOGO[81];
    char COVERSIGN[81];
    char FILENAME[81];
    char APPL[81];
    WORD STATUS; // ModemErrorCode
    WORD DURATION;
    WORD PAGEDONE;
    WORD RETRY;
    WORD DATE;
    WORD TIME;
    char REMOTEID[41];
    char COMMENT[101];
    WORD WASVIEWED;
    DWORD FAXLABEL;
    DWORD TEMPFLABEL;
    WORD DIALPREVIEW; // Dial Fax dialog only; not stored
    char DOCNAME[81]; // Dial Fax dialog only; not stored
};

// Summary of the row found last by the job library.
struct FaxJobHeader {
    WORD job;
    int16_t type;
    int16_t state;
    int16_t priority;
    WORD setItem;
    WORD setCount;
    DWORD schedule; // SCHDATE high, SCHTIME low
    DWORD position; // 1-based rank in the tag's order; 0 = no row
    BYTE reserved[8];
    WORD retry;
    WORD reserved2;
};

// One field code of the line preprocessor; a table ends with a null name.
struct LineMacroEntry {
    const char* name;
    const char* value;
};

// One recipient of a recipient file TX%05u.PHN.
struct PhoneFileRecord {
    char company[51];
    char name[41];
    char phone[41];
    BYTE undefined[35];
    WORD zero;
};

#pragma pack(pop)

static_assert(sizeof(FaxJobRecord) == 817);
static_assert(offsetof(FaxJobRecord, RESOLUTION) == 30);
static_assert(offsetof(FaxJobRecord, NAME) == 32);
static_assert(offsetof(FaxJobRecord, PHONE) == 73);
static_assert(offsetof(FaxJobRecord, COMPANY) == 114);
static_assert(offsetof(FaxJobRecord, COVERMESG) == 165);
static_assert(offsetof(FaxJobRecord, FILENAME) == 408);
static_assert(offsetof(FaxJobRecord, APPL) == 489);
static_assert(offsetof(FaxJobRecord, STATUS) == 570);
static_assert(offsetof(FaxJobRecord, RETRY) == 576);
static_assert(offsetof(FaxJobRecord, REMOTEID) == 582);
static_assert(offsetof(FaxJobRecord, COMMENT) == 623);
static_assert(offsetof(FaxJobRecord, WASVIEWED) == 724);
static_assert(offsetof(FaxJobRecord, FAXLABEL) == 726);
static_assert(offsetof(FaxJobRecord, TEMPFLABEL) == 730);
static_assert(offsetof(FaxJobRecord, DIALPREVIEW) == 734);
static_assert(offsetof(FaxJobRecord, DOCNAME) == 736);
static_assert(sizeof(FaxJobHeader) == 32);
static_assert(offsetof(FaxJobHeader, schedule) == 12 && offsetof(FaxJobHeader, retry) == 28);
static_assert(sizeof(PhoneFileRecord) == 170);
static_assert(offsetof(PhoneFileRecord, phone) == 92 && offsetof(PhoneFileRecord, zero) == 168);

// FaxJobState
enum : int16_t {
    FAXJOB_UNUSED = 0,
    FAXJOB_READY = 1,
    FAXJOB_PAUSED = 2,
    FAXJOB_SENDING = 3,
};

// FaxJobOptionBits
enum : WORD {
    FAXJOB_COVERPAGE = 0x1,
    FAXJOB_SUITE = 0x2,
    FAXJOB_CREDITCARD = 0x4,
    FAXJOB_OUTSIDELINE = 0x10,
    FAXJOB_LONGDISTANCE = 0x20,
    FAXJOB_CUSTOMCOVER = 0x80,
    FAXJOB_DELETEDOC = 0x100,
    FAXJOB_RESUME = 0x200,
    FAXJOB_MANUAL = 0x400,
    FAXJOB_FINE = 0x800,
    FAXJOB_INTERNATIONAL = 0x1000,
    FAXJOB_PAPERSAVING = 0x2000,
};

// Results of the job library.
enum : int16_t {
    JOBLIB_NO_NUMBER = int16_t(0x8000),
    JOBLIB_NOT_OPEN = int16_t(0x8900),
    JOBLIB_COUNTER_OPEN = int16_t(0x8901),
    JOBLIB_COUNTER_SEEK = int16_t(0x8902),
    JOBLIB_COUNTER_READ = int16_t(0x8903),
    JOBLIB_COUNTER_WRITE = int16_t(0x8904),
    JOBLIB_BAD_STATE = int16_t(0x8906),
    // A job with this number and attempt is already in the queue.
    JOBLIB_DUPLICATE = int16_t(0x8907),
};

// ModemErrorCode values raised here.
enum : WORD {
    MODEM_INVALID_PORT = 0x8101,
    MODEM_BUILD_DCB = 0x8102,
    MODEM_NO_PROC_INSTANCE = 0x8119,
    MODEM_SET_2400 = 0x811F,
    MODEM_INVALID_PHONE = 0x8127,
    MODEM_CANNOT_LOAD_DRIVER = 0x8128,
    MODEM_NOT_EXIST = 0x8179,
    MODEM_INCORRECT_TYPE = 0x817C,
};

// Kinds of use of a loaded driver.
enum : int16_t { DRIVER_TRANSMIT = 0, DRIVER_RECEIVE = 1, DRIVER_VOICE = 2 };

typedef int16_t(CALLBACK* EnumFaxJobProc)(FaxJobRecord* record, LONG index);

// Record, tables and paths.
EXPORT int16_t GETFAXJOBAPIVERSION(void);
EXPORT void GETJOBLISTFILE(LPSTR buffer);
EXPORT void GETTXLOGLISTFILE(LPSTR buffer);
EXPORT void GETRXLOGLISTFILE(LPSTR buffer);
EXPORT int16_t CREATEFAXJOBDBASE(LPCSTR path);
EXPORT int16_t OPENFAXJOBDBASE(LPCSTR path, HGLOBAL* out, HINSTANCE instance, HWND hwnd);
EXPORT int16_t FAXJOBEXTRACTDBASERECORD(void* record, int16_t field, DATA4* table,
                                        const char* text);
EXPORT int16_t FAXJOBASSIGNDBASERECORD(const void* record, int16_t field, DATA4* table);
EXPORT void SETALLFAXJOBFIELDS(int16_t flag);
EXPORT int16_t SETAFAXJOBFIELD(int16_t field, int16_t flag);
EXPORT int16_t SETDATETODAY(LPSTR text);
EXPORT int16_t SETTIMENOW(LPSTR text);
EXPORT void GETFAXCOVERPATH(LPSTR buffer);
EXPORT int16_t GETFAXCOVERTNVPATH(LPSTR buffer, WORD job);
EXPORT int16_t GETFAXJOBFILE(int16_t unused, int16_t which, LPSTR buffer,
                             const FaxJobRecord* record);

// Job queue.
EXPORT WORD CREATEFAXJOB(FaxJobRecord* record);
EXPORT int16_t INSERTFAXJOB(WORD job, FaxJobRecord* record);
EXPORT int16_t VALIDATEFAXJOB(WORD job, int16_t flag);
EXPORT int16_t GETFAXJOB(WORD job, FaxJobRecord* out);
EXPORT int16_t GETNEXTFAXJOB(FaxJobHeader* header, FaxJobRecord* out);
EXPORT int16_t ENUMFAXJOBS(EnumFaxJobProc proc, FaxJobRecord* buffer);
EXPORT int16_t UPDATEFAXJOB(WORD job, const FaxJobRecord* record);
EXPORT int16_t DELETEFAXJOB(WORD job);
EXPORT int16_t SETFAXJOBSTATE(WORD job, int16_t state);
EXPORT int16_t SETFAXJOBSCHEDULE(WORD job, DWORD schedule);
EXPORT int16_t GETFAXJOBBYENTRY(LONG rank, FaxJobRecord* out);
EXPORT int16_t GETFAXJOBTOTALENTRIES(LONG* count);
EXPORT void SETFAXJOBTAG(LPCSTR tag);
EXPORT void GETFAXJOBTAG(LPSTR buffer);
EXPORT int16_t CREATEJOBFILEDBIFNOTEXIST(void);

// The job library beneath them.
EXPORT int16_t CREATEOPENJOBDB(LPCSTR path);
EXPORT int16_t OPENJOBLIB(LPCSTR path, LPCSTR tag);
EXPORT int16_t OPENLOGLIB(LPCSTR path, LPCSTR tag);
EXPORT int16_t QUITJOBLIB(void);
EXPORT WORD INQUIREJOBS(void);
EXPORT WORD INQUIRETOTALJOBS(void);
EXPORT WORD CREATEJOBHANDLE(void);
EXPORT int16_t GETNEXTJOB(FaxJobHeader* header, LPCSTR tag);
EXPORT int16_t GETJOB(WORD job, FaxJobHeader* header, LPCSTR tag);
EXPORT int16_t GETTXJOB(WORD job, WORD retry, FaxJobHeader* header, LPCSTR tag);
EXPORT int16_t SETJOBSTATE(WORD job, int16_t state, LPCSTR tag);
EXPORT int16_t SCHEDULEJOB(WORD job, DWORD schedule, LPCSTR tag);
EXPORT int16_t INSERTJOB(WORD number, const FaxJobHeader* header, const FaxJobRecord* record,
                         LPCSTR tag);
EXPORT int16_t REMOVEJOB(WORD job, LPCSTR tag);
EXPORT int16_t UPDATEJOBANDHEADER(WORD number, const FaxJobHeader* header, LPCSTR tag);
// The walks over the rows (EnumDbaseRecordProc) the functions above are built on: the row of the
// number being found (and, MATCHTXJOB, of its attempt) into the library's record and header;
// the ready rows counted into the active count with the first of them; the first ready row.
EXPORT int16_t CALLBACK MATCHJOB(void* record, int16_t deleted, LPARAM data, LONG index);
EXPORT int16_t CALLBACK MATCHTXJOB(void* record, int16_t deleted, LPARAM data, LONG index);
EXPORT int16_t CALLBACK FINDACTIVEJOB(void* record, int16_t deleted, LPARAM data, LONG index);
EXPORT int16_t CALLBACK FINDFIRSTACTIVEJOB(void* record, int16_t deleted, LPARAM data, LONG index);

// Transmit and receive logs.
EXPORT WORD CREATETXLOG(WORD* out);
EXPORT WORD CREATERXLOG(WORD* out);
EXPORT int16_t INSERTTXLOG(WORD number, const FaxJobRecord* record);
EXPORT int16_t INSERTRXLOG(WORD number, const FaxJobRecord* record);
EXPORT int16_t GETTXLOG(WORD job, WORD retry, FaxJobRecord* out, LONG* entry);
EXPORT int16_t GETRXLOG(WORD number, FaxJobRecord* out, LONG* entry);
EXPORT int16_t SETTXLOGCOMMENT(WORD job, WORD retry, LPCSTR text);
EXPORT int16_t SETRXLOGCOMMENT(WORD number, LPCSTR text);
EXPORT int16_t UPDATETXLOG(WORD job, WORD retry, const FaxJobRecord* record);
EXPORT int16_t UPDATERXLOG(WORD number, const FaxJobRecord* record);
EXPORT int16_t UPDATETXLOGFAXLABELBYENTRY(LONG entry, DWORD label);
EXPORT int16_t UPDATERXLOGFAXLABELBYENTRY(LONG entry, DWORD label);
EXPORT int16_t GETTXLOGBYENTRY(LONG entry, FaxJobRecord* out);
EXPORT int16_t GETRXLOGBYENTRY(LONG entry, FaxJobRecord* out);
EXPORT int16_t ENUMTXLOGS(EnumDbaseRecordProc proc, LPARAM data);
EXPORT int16_t ENUMRXLOGS(EnumDbaseRecordProc proc, LPARAM data);
EXPORT int16_t DELETETXLOG(WORD job, WORD retry);
EXPORT int16_t DELETERXLOG(WORD number);
EXPORT int16_t DELETETXLOGBYENTRY(LONG entry);
EXPORT int16_t DELETERXLOGBYENTRY(LONG entry);
EXPORT int16_t GETTXLOGTOTALENTRIES(LONG* count);
EXPORT int16_t GETRXLOGTOTALENTRIES(LONG* count);
EXPORT void SETTXLOGTAG(LPCSTR tag);
EXPORT void SETRXLOGTAG(LPCSTR tag);
EXPORT void GETTXLOGTAG(LPSTR buffer);
EXPORT void GETRXLOGTAG(LPSTR buffer);
EXPORT int16_t CREATETXLOGDBIFNOTEXIST(void);
EXPORT int16_t CREATERXLOGDBIFNOTEXIST(void);
EXPORT int16_t PACKTXLOG(HWND hwnd);
EXPORT int16_t PACKRXLOG(HWND hwnd);
EXPORT int16_t ZAPTXLOGDATABASE(void);
EXPORT int16_t ZAPRXLOGDATABASE(void);
EXPORT int16_t REMOVEFAXDOCLINKINTXLOG(DWORD label);
EXPORT int16_t REMOVEFAXDOCLINKINRXLOG(DWORD label);

// Voice logs at a path of the caller's.
EXPORT WORD CREATEVOICELOG(LPCSTR path, LPCSTR tag, WORD* out);
EXPORT int16_t INSERTVOICELOG(LPCSTR path, WORD number, LPCSTR tag, const FaxJobRecord* record);
EXPORT int16_t GETVOICELOG(LPCSTR path, WORD number, LPCSTR tag, FaxJobRecord* out, LONG* entry);
EXPORT int16_t SETVOICELOGCOMMENT(LPCSTR path, WORD number, LPCSTR tag, LPCSTR text);
EXPORT int16_t UPDATEVOICELOG(LPCSTR path, WORD number, LPCSTR tag, const FaxJobRecord* record);
EXPORT int16_t GETVOICELOGBYENTRY(LPCSTR path, LONG entry, LPCSTR tag, FaxJobRecord* out);
EXPORT int16_t ENUMVOICELOGS(LPCSTR path, EnumFaxJobProc proc, FaxJobRecord* buffer, LPCSTR tag);
EXPORT int16_t DELETEVOICELOG(LPCSTR path, WORD number, LPCSTR tag);
EXPORT int16_t DELETEVOICELOGBYENTRY(LPCSTR path, LPCSTR tag, LONG entry);
EXPORT int16_t GETVOICELOGTOTALENTRIES(LPCSTR path, LONG* count);
EXPORT int16_t CREATEVOICELOGDBIFNOTEXIST(LPCSTR path);
EXPORT int16_t PACKVOICELOG(LPCSTR path, HWND hwnd);
EXPORT int16_t ZAPVOICELOGDATABASE(LPCSTR path);

// Error texts: the length copied into the buffer (at most 300 bytes with the terminator).
EXPORT int16_t GETSENDFAXERRORSTRING(WORD code, LPSTR buffer);
EXPORT int16_t GETRECVFAXERRORSTRING(WORD code, LPSTR buffer);

// Line preprocessor. The output buffer takes 256 characters, one tab's blanks and the zero.
EXPORT int16_t PREPROCESSALINE(LPSTR out, LPCSTR line, const LineMacroEntry* table, WORD tab);
EXPORT LPSTR GETVALMACRO(const LineMacroEntry* table, LPCSTR name);

// Dial characters: copies the number into out (size bytes with the zero) keeping the digits,
// * # , T P W @ ! and dropping the blanks, dashes, dots, slashes and parentheses that people
// write between digits; 0 done, MODEM_INVALID_PHONE for any other character, an empty number
// or one that does not fit. Every number that reaches a dial command goes through it.
EXPORT WORD FILTERDIALSTRING(LPCSTR number, LPSTR out, int16_t size);

namespace kestro::jobs {
// A dial part of the station profile (outside line, prefixes, area and country codes, access
// code, card number) held to FILTERDIALSTRING's rule: the dial characters are copied into out
// and the layout characters dropped; false (out empty) for any other character. A part may be
// empty and need not hold a digit ("W" waits for the tone).
bool filter_dial_part(const char* part, std::string& out);
} // namespace kestro::jobs

// Modem link.
EXPORT WORD STARTTRANSMITFAX(HWND hwnd, WORD job);
EXPORT WORD STARTRECEIVEFAX(HWND hwnd, int16_t flags, WORD log, LPCSTR ksx);
EXPORT WORD CLOSETRANSMITFAX(int16_t arg);
EXPORT WORD CANCELTRANSMITFAX(int16_t arg);
EXPORT WORD CLOSERECEIVEFAX(int16_t arg);
EXPORT WORD MANUALRXFAXGO(void);
EXPORT WORD MANUALTXFAXGO(void);
EXPORT WORD STARTVOICEANSWER(int16_t arg);
EXPORT WORD CLOSEVOICEANSWER(int16_t arg);
EXPORT WORD CANCELVOICEANSWER(int16_t arg);
EXPORT void UNLOADDRIVER(int16_t kind);
EXPORT int16_t ANYSPECIFICMODEMTYPE(void);

// Entries of a modem driver and of the voice-answer library.
typedef WORD(CALLBACK* FaxTxDataProc)(HWND hwnd, WORD job);
typedef WORD(CALLBACK* FaxRxDataProc)(HWND hwnd, int16_t flags, WORD log, LPCSTR ksx);
typedef WORD(CALLBACK* DriverArgProc)(int16_t arg);
typedef WORD(CALLBACK* DriverVoidProc)(void);

// Phone book link and recipient files.
EXPORT int16_t PHONEBOOKDIALOGBOX(HWND hwnd, LONG param);
EXPORT int16_t LOCKPHONEBOOK(LPSTR buffer);
EXPORT int16_t UNLOCKPHONEBOOK(LPSTR buffer);
EXPORT int16_t GETSINGLEFAXPHONE(FaxJobRecord* record);
EXPORT int16_t CREATEPHONEFILE(HWND hwnd, HWND list, LPVOID unused, WORD set, WORD maximum,
                               int16_t unused2);
EXPORT int16_t CREATEPHONEFILEFROMPHONEBOOK(HWND hwnd, HWND list, LPVOID unused, LPCSTR book,
                                            LPCSTR tag, WORD set, WORD maximum, int16_t unused2);
EXPORT int16_t GETPHONEFILERECORD(FaxJobRecord* record, WORD n);

// DDE support, new-fax count and forwarding.
EXPORT int16_t DDECONNECTACLIENT(void);
EXPORT int16_t DDEDISCONNECTACLIENT(void);
EXPORT int16_t DDESETPHONELISTBOX(HWND hwnd, HWND list);
EXPORT int16_t DDECONNECTIONEXISTS(void);
EXPORT int16_t DDEADDRECIPIENT(HWND hwnd, LPCSTR text);
EXPORT int16_t DDESETRESOLUTION(HWND hwnd, LPCSTR text);
EXPORT int16_t DDESETFAXSCHEDULE(HWND hwnd, LPCSTR text);
EXPORT int16_t DDEEXECUTECOMMAND(HWND hwnd, LPCSTR text);
EXPORT int16_t DDEPREPARETOFAX(FaxJobRecord* record, int16_t* out);
EXPORT int16_t DDEPREPARENEXTFAX(void);
EXPORT int16_t CHANGEJOBSTATE(FaxJobRecord* record, LONG index);
EXPORT int16_t GETNEWFAXNUMBER(void);
EXPORT int16_t COUNTNEWFAXS(void* record, int16_t deleted, LPARAM data, LONG index);
EXPORT int16_t FAXBACK(HWND hwnd, LPCSTR number);
EXPORT int16_t ADDFAXDOCPROC(void* record, int16_t deleted, LPARAM data, LONG index);

// Cover pages and the fonts of the cover page (kind 1) and the page header line (other kinds).
struct LOGFONT;
EXPORT int16_t CREATECOVERPAGE(const FaxJobRecord* job, LPCSTR path);
EXPORT int16_t GETFONT(HDC hdc, LOGFONT* lf, int16_t kind);
EXPORT int16_t SETFONT(HDC hdc, LOGFONT* lf, int16_t kind);

// The library's start entry: keeps the instance and resets the shared data.
EXPORT int KSJOBSLIBMAIN(HINSTANCE instance, LPSTR command_line);
