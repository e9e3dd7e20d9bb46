// KSBOOKDB: phone books. Every program reads and writes phone books through these exports.
// Books are dBASE tables named by DOS path; far pointers handed to callbacks or returned point
// into the library's shared data and stay valid only until its next call.
#pragma once

#include "win16.h"

#include <cstddef>

// ---- Records ------------------------------------------------------------------------------

#pragma pack(push, 1)
struct PhoneSlot {
    char number[41];
    uint16_t kind; // 0-99 D, 100-199 F, 200-299 V, 300-399 C; 1-10 the digit kinds 0-9
    char location[9];
};

struct PhoneBookEntry {
    char recordId[9];
    char lastName[21];
    char firstName[21];
    char company[51];
    char title[41];
    char address[81];
    char city[31];
    char state[31];
    char zipCode[17];
    char country[31];
    char comment[129];
    int16_t selectedSlot; // 0-7, -1 none
    int16_t numberCount;
    PhoneSlot slots[8];
    int16_t reserved1; // not stored (0 after a reset)
    int16_t reserved2; // not stored (40 after a reset)
    uint16_t speed;    // PB_DBAUD
    int16_t dataBits;
    int16_t parity; // index into N O E M S
    int16_t stopBits;
    int16_t flow; // index into N X H
    int16_t ignore;
    char term[17];
    int16_t upcase;
    int16_t echo;
    int16_t lineFeed;
    int16_t breakLength;
    int16_t inputFilter; // PB_DINPF
    char transfer[17];   // PB_DFT
    uint16_t transferNumbers[5];
    int16_t transferFlagA;
    int16_t reserved3; // not stored (8 after a reset)
    int16_t transferFlagB;
    int16_t transferFlagC;
    char transferSet[65];  // PB_DFTSET
    char functionKeys[17]; // PB_DFKEYS
    char action[17];       // PB_DACTION
    int16_t mode;          // index into D C A
    int16_t transferFlagD;
    char groups[35]; // PhoneGroupBits and a NUL
};

// One entry of the name table of books.
struct PBMAPENTRY {
    char name[41];
    char path[129];
    int16_t useCount;
};
#pragma pack(pop)

static_assert(sizeof(PhoneSlot) == 52);
static_assert(sizeof(PhoneBookEntry) == 1099);
static_assert(offsetof(PhoneBookEntry, lastName) == 9);
static_assert(offsetof(PhoneBookEntry, company) == 51);
static_assert(offsetof(PhoneBookEntry, comment) == 334);
static_assert(offsetof(PhoneBookEntry, selectedSlot) == 463);
static_assert(offsetof(PhoneBookEntry, numberCount) == 465);
static_assert(offsetof(PhoneBookEntry, slots) == 467);
static_assert(offsetof(PhoneBookEntry, speed) == 887);
static_assert(offsetof(PhoneBookEntry, term) == 899);
static_assert(offsetof(PhoneBookEntry, transfer) == 926);
static_assert(offsetof(PhoneBookEntry, transferNumbers) == 943);
static_assert(offsetof(PhoneBookEntry, transferSet) == 961);
static_assert(offsetof(PhoneBookEntry, mode) == 1060);
static_assert(offsetof(PhoneBookEntry, groups) == 1064);
static_assert(sizeof(PBMAPENTRY) == 172);

typedef PhoneBookEntry* LPPHONEBOOKENTRY;

// The 34 characters of PB_FGROUP: group g (1-200) is in character g / 6 under the mask of g % 6.
struct PhoneGroupBits {
    static constexpr int kLength = 34;
    static constexpr int kMaxGroup = 200;
    static constexpr char kBase = 0x20;
    static constexpr int char_of(int group) { return group / 6; }
    static constexpr uint8_t mask_of(int group) {
        constexpr uint8_t masks[6] = {0x40, 0x10, 0x08, 0x04, 0x02, 0x01};
        return masks[group % 6];
    }
};
static_assert(PhoneGroupBits::char_of(200) == 33 && PhoneGroupBits::mask_of(200) == 0x08);
static_assert(PhoneGroupBits::mask_of(1) == 0x10 && PhoneGroupBits::mask_of(6) == 0x40);

// ---- Results ------------------------------------------------------------------------------

typedef int16_t PhoneBookResult;
enum : int16_t {
    PB_OK = 0,
    PB_ERR_ACCESS = 1,
    PB_ERR_CREATE = 2,
    PB_ERR_OPEN = 3,
    PB_ERR_WRITE = 4,
    PB_ERR_READ = 5,
    PB_ERR_CLOSE = 6,
    PB_ERR_APPEND = 7,
    PB_ERR_DELETE = 8,
    PB_ERR_SEEK = 9,
    PB_ERR_CREATE_INDEX = 10,
    PB_ERR_OPEN_INDEX = 11,
    PB_ERR_CLOSE_INDEX = 12,
    PB_ERR_NO_TAG = 13,
    PB_ERR_REQUIRED_FIELDS = 14,
    PB_ERR_ALREADY_DELETED = 15,
    PB_ERR_INVALID_BOOK = 16,
    PB_ERR_INVALID_PARAMETERS = 17,
    PB_USER_ABORTED = 18,
};
// The handle interface's global memory failures (after a message box of their own).
constexpr uint16_t PB_ERR_GLOBALALLOC = 20000, PB_ERR_GLOBALLOCK = 20001, PB_ERR_GLOBALFREE = 20002;

// Name table results.
enum : int16_t {
    PBMAP_OK = 0,
    PBMAP_FULL = 101,
    PBMAP_EMPTY = 102,
    PBMAP_NOT_FOUND = 103,
    PBMAP_IN_USE = 104,
    PBMAP_EXISTS = 105,
    PBMAP_USE_LIMIT = 108,
    PBMAP_NOT_USED = 109,
    PBMAP_NO_CALLBACK = 110,
};
constexpr int PBMAP_SLOTS = 25;
constexpr int PBMAP_CALLBACKS = 16;
// Change codes passed to name table callbacks, and the message sent to open Select dialogs.
constexpr uint16_t PBMAP_ADDED = 1, PBMAP_CHANGED = 3;
constexpr UINT PBMAP_CHANGE_MESSAGE = 2025;

// A book opened across calls: a movable global block.
typedef HGLOBAL PhoneBookHandle;

// Kinds of source of IMPORTDBASE.
typedef uint16_t PhoneBookTypeId;
enum : uint16_t {
    PBTYPE_ASCII = 0,
    PBTYPE_DBASE = 1,
    PBTYPE_EARLIER_FIRST = 1000,
    PBTYPE_EARLIER_LAST = 1003,
    PBTYPE_EARLIER_DIGIT_GROUPS = 1004,
    PBTYPE_WINFAX = 1005,
    PBTYPE_TARNEL = 1006,
};

// IMPORTASCII finished reading its whole file.
constexpr int16_t PB_ASCII_DONE = 101;

// Field sets of the reads that take one.
constexpr int16_t PB_FIELDSET_NO_DATACALL = 1, PB_FIELDSET_FAX = 2, PB_FIELDSET_ALL = 0;
constexpr int PB_NUM_FIELDS = 54;
constexpr int PB_NUM_TAGS = 3;

// Required-field mask the phone book user interface passes to ASSIGNFIELDDLG.
constexpr DWORD PB_REQUIRED_DEFAULT = 0x22;

// ---- Callbacks ------------------------------------------------------------------------------

typedef int16_t(CALLBACK* PBENUMWHOLEPROC)(PhoneBookEntry* entry, int16_t deleted);
typedef int16_t(CALLBACK* PBENUMFIELDPROC)(LPSTR text, int16_t deleted);
typedef int16_t(CALLBACK* PBTARNELENUMPROC)(LPSTR first, LPSTR second, int16_t deleted);
// The caller's word and pointer are handed on unchanged (a window word and a far pointer).
typedef int16_t(CALLBACK* PBENUMFAXPROC)(PhoneBookEntry* entry, int16_t deleted, LONG position,
                                         WORD caller_word, LPVOID caller_data);
// Comparators: negative when the entry sorts before the key, 0 equal, positive after.
typedef int16_t(CALLBACK* PBCOMPAREWHOLEPROC)(PhoneBookEntry* entry, int16_t deleted, LPARAM key);
typedef int16_t(CALLBACK* PBCOMPAREFIELDPROC)(LPSTR text, int16_t deleted, LPARAM key);
typedef int16_t(CALLBACK* PBSLENUMPROC)(PhoneBookEntry* entry, int16_t deleted, WORD caller_word);
typedef void(CALLBACK* PBMAPCHANGEPROC)(uint16_t code, LPCSTR name, LPCSTR path);
typedef int16_t(CALLBACK* PBMAPENUMPROC)(LPCSTR name, LPCSTR path);

// ---- Library ------------------------------------------------------------------------------

EXPORT int KSBOOKDBLIBMAIN(HINSTANCE instance, LPSTR command_line);
EXPORT int16_t OPENPHONEBOOKINTERFACE(DWORD flags); // bit 0: leave the cursor alone
EXPORT int16_t CLOSEPHONEBOOKINTERFACE();
EXPORT void SHOWPHONEBOOKERRORMESSAGE(HWND owner, int16_t code);
EXPORT int16_t GETKSBOOKDBVERSION();

// ---- Fields, tags and entries -------------------------------------------------------------

EXPORT LPCSTR GETPHONEBOOKFIELD(int16_t index); // null for 54
EXPORT LPCSTR GETPHONEBOOKTAG(int16_t index);   // null for 3
EXPORT void INITPHONEBOOKPBENTRY(PhoneBookEntry* entry);

// ---- Entry access (each call opens and closes the book) -----------------------------------

EXPORT PhoneBookResult CREATEPHONEBOOK(LPCSTR book);
EXPORT PhoneBookResult ADDPHONEBOOKENTRY(LPCSTR book, const PhoneBookEntry* entry);
EXPORT PhoneBookResult DELETEPHONEBOOKENTRY(LPCSTR book, LONG position, LPCSTR tag);
EXPORT PhoneBookResult GETPHONEBOOKENTRY(LPCSTR book, LONG position, PhoneBookEntry* entry,
                                         LPCSTR tag);
EXPORT PhoneBookResult NEWGETPHONEBOOKENTRY(LPCSTR book, LONG position, PhoneBookEntry* entry,
                                            int16_t field, LPCSTR tag, int16_t field_set);
EXPORT PhoneBookResult SETPHONEBOOKENTRY(LPCSTR book, LONG position, const PhoneBookEntry* entry,
                                         int16_t field, LPCSTR tag);
EXPORT PhoneBookResult FINDPHONEBOOKENTRYNAME(LPCSTR book, LPCSTR record_id, LPLONG record);
EXPORT PhoneBookResult SAVEPHONEBOOKENTRY(LPCSTR book, LPCSTR record_id,
                                          const PhoneBookEntry* entry, int16_t ask);
EXPORT PhoneBookResult GETNUMPHONEBOOKENTRIES(LPCSTR book, LPLONG count);
EXPORT PhoneBookResult GETDBTOTALENTRIES(LPCSTR book, LPLONG count);
EXPORT PhoneBookResult PACKPHONEBOOK(LPCSTR book);
EXPORT int16_t ISTAGAVAILABLE(LPCSTR book, LPCSTR tag);
EXPORT PhoneBookResult ADDTAGS(LPCSTR book);

// ---- Handle interface ---------------------------------------------------------------------

EXPORT uint16_t OPENPHONEBOOK(LPCSTR book, PhoneBookHandle* handle, HWND owner);
EXPORT uint16_t CLOSEPHONEBOOK(PhoneBookHandle handle, HWND owner);
EXPORT uint16_t SETPHONEBOOKENTRYEXT(PhoneBookHandle handle, LONG position,
                                     const PhoneBookEntry* entry, int16_t field, LPCSTR tag,
                                     HWND owner);
EXPORT uint16_t NEWGETPHONEBOOKENTRYEXT(PhoneBookHandle handle, LONG position,
                                        PhoneBookEntry* entry, int16_t field, LPCSTR tag,
                                        int16_t field_set, HWND owner);

// ---- Name table ---------------------------------------------------------------------------

EXPORT int16_t NAMEEXISTSINPBMAP(LPCSTR name);
EXPORT int16_t ADDPBMAP(LPCSTR name, LPCSTR path, uint16_t flags); // bit 0: may replace
EXPORT int16_t REMOVEPBMAP(LPCSTR name);
EXPORT int16_t GETNUMOFPBMAPS();
EXPORT int16_t SELECTPBMAP(LPCSTR name);
EXPORT int16_t FREEPBMAP(LPCSTR name);
EXPORT LPCSTR GETPBFILENAME(LPCSTR name);
EXPORT LPCSTR GETFILENAMEMAPPING(uint16_t restart, LPCSTR path);
EXPORT int16_t REGISTERPBMAPCALLBACK(PBMAPCHANGEPROC proc);
EXPORT int16_t UNREGISTERPBMAPCALLBACK(int16_t number);
EXPORT int16_t ENUMPBMAPS(PBMAPENUMPROC proc);
EXPORT void REREADPBMAPCONFIG();

// ---- Foreign books and field maps ---------------------------------------------------------

EXPORT int16_t CHECKIFFOREIGNPHONEBOOKDATABASE(LPCSTR table, int16_t* has_map);
EXPORT int16_t ISOURPHONEBOOK(LPCSTR table);
EXPORT int16_t ISMAPPED(LPCSTR book);
EXPORT int16_t ASSIGNFIELDDLG(HWND owner, LPCSTR table, DWORD required, int16_t skip);

// ---- ASCII import and export --------------------------------------------------------------

EXPORT int16_t IMPORTASCII(LPCSTR text_file, LPCSTR book);
EXPORT int16_t EXPORTASCII(LPCSTR book, LPCSTR text_file);

// ---- Enumeration and search ---------------------------------------------------------------

EXPORT PhoneBookResult ENUMWHOLEENTRIES(LPCSTR book, PBENUMWHOLEPROC proc, LPCSTR tag);
EXPORT PhoneBookResult ENUMENTRIES(LPCSTR book, PBENUMFIELDPROC proc, LPCSTR field, LPCSTR tag);
EXPORT PhoneBookResult TARNELENUMENTRIES(LPCSTR book, PBTARNELENUMPROC proc, LPCSTR first,
                                         LPCSTR second, LPCSTR tag);
EXPORT PhoneBookResult ENUMWHOLEFAXENTRIES(LPCSTR book, PBENUMFAXPROC proc, LPCSTR tag,
                                           WORD caller_word, LPVOID caller_data, LONG start,
                                           int16_t field_set);
EXPORT PhoneBookResult BINARYSEARCHWHOLEENTRIES(LPCSTR book, PBCOMPAREWHOLEPROC compare, LPCSTR tag,
                                                LPARAM key, LPLONG position);
EXPORT PhoneBookResult BINARYSEARCHENTRIES(LPCSTR book, PBCOMPAREFIELDPROC compare, LPCSTR tag,
                                           LPCSTR field, LPARAM key, LPLONG position);

// ---- Import of dBase phone books ----------------------------------------------------------

EXPORT int16_t IMPORTDBASE(LPCSTR source, LPCSTR destination, PhoneBookTypeId type,
                           HGLOBAL group_block);
EXPORT int16_t SLINIT();
EXPORT HGLOBAL SLOPENDBFILE(LPCSTR table, PhoneBookTypeId type, int16_t with_index);
EXPORT int16_t SLENUMWHOLEENTRIES(HGLOBAL handle, PBSLENUMPROC proc, WORD caller_word);
EXPORT int16_t SLADDPHONEBOOKENTRY(HGLOBAL handle, const PhoneBookEntry* entry);
EXPORT int16_t SLCLOSEDBFILE(HGLOBAL handle);

// ---- Selection dialogs --------------------------------------------------------------------

// 1 OK, 2 Cancel, 0 nothing to do, -1 every dialog slot in use.
EXPORT int16_t MANAGEPBDLG(HWND owner, LPCSTR caption, LPSTR name, uint16_t flags);
constexpr uint16_t PBDLG_MANAGE = 0x0001, PBDLG_HIDE_CURRENT = 0x0002;
constexpr int PBDLG_SLOTS = 24;
// The dialog procedures of "ASSIGNFIELD", "SELECT", "LINK" and "COPY", and a plain one that
// ends its dialog on OK or Cancel.
EXPORT BOOL CALLBACK ASSIGNFLDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK SELECTDLGBOXPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK FILEDIALOG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK DLGBOXPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
