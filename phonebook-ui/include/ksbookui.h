// KSBOOKUI: the phone book user interface. The Phone Book dialog and its record, group, book
// list, import, export and print dialogs; the entry points other programs call to pick
// recipients and to add an entry. The library's state (current book, sort order, choice, busy
// and lock flags) exists once for every program that loads it.
#pragma once

#include "ksbookdb.h"
#include "win16.h"

// ---- Pick parameter --------------------------------------------------------------------------

// LPARAM of SETUPPHONEBOOK: low word the caller's recipient list box (0 = browse only), high
// word the most entries to hand back; 0xFFFF hands back book positions as item data.
typedef LONG PhoneBookPickParam;
constexpr WORD PBPICK_POSITIONS = 0xFFFF;
constexpr PhoneBookPickParam make_pick_param(HWND list, WORD most) {
    return LONG(DWORD(WORD(list)) | (DWORD(most) << 16));
}

// Results of SETUPPHONEBOOK.
constexpr int16_t PBUI_CANCEL = 0, PBUI_OK = 1, PBUI_REFUSED = 2;

// Most entries a book shows; longest book path LOCKPHONEDB hands out (with its terminator).
constexpr int PBUI_MAX_RECORDS = 8000;
constexpr int PBUI_LOCK_PATH = 80;

// ---- Entry points ----------------------------------------------------------------------------

EXPORT int KSBOOKUILIBMAIN(HINSTANCE instance, LPSTR command_line);

// 1 OK, 0 Cancel or closed, 2 refused (locked or already open) after a box.
EXPORT int16_t SETUPPHONEBOOK(HWND owner, PhoneBookPickParam param);
// Sets the lock, copies the current book path (at most 79 characters and a zero) and returns
// the number of entries chosen when the dialog last closed.
EXPORT int16_t LOCKPHONEDB(LPSTR path);
EXPORT int16_t UNLOCKPHONEDB(LPVOID unused);
// The sort tag the chosen positions refer to; "" means no tag (a foreign book).
EXPORT int16_t GETPHONEDBTAG(LPSTR tag);
// Copies the kept entry: 0, or 1 when none is kept.
EXPORT int16_t GETSINGLERECORD(PhoneBookEntry* entry);
// The Add Record dialog on the current book, with values to propose or 0; 0 when refused.
EXPORT LONG ADDPHONERECORDDIALOGBOX(HWND owner, LONG proposal);
// The list line of an entry: "last, first  \tcompany\tfax"; writes the chosen slot into the entry.
EXPORT LPSTR SQUASHENTRY(LPSTR line, PhoneBookEntry* entry, int16_t without_company);
// Names the groups that imported entries use and that have no name yet (GROUPn = "GROUPn").
EXPORT void UPDATEPHGROUP(HWND owner, HGLOBAL group_bits, LPCSTR book);
// Record id comparator for BINARYSEARCHENTRIES: ignoring case first, then exactly.
EXPORT int16_t CALLBACK MATCHRECORDID(LPSTR text, int16_t deleted, LPARAM key);

// ---- Dialog and window procedures -------------------------------------------------------------

EXPORT BOOL CALLBACK PHONEBKDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK EDITRECORDPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK ADDRECORDPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK PHONEGROUPDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK CREATEPHONEGROUPPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK RENAMEPHONEGROUPPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK PHONELISTPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK PHONELISTADDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK PHONELISTLINKDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK IMPORTDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK EXPORTDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK IMPORTASCMAPPINGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK ABORTDLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Exported as ABORTPROC (the name the printing code installs with SetAbortProc).
EXPORT BOOL CALLBACK KSBOOKUI_ABORTPROC(HDC dc, int code);
EXPORT LRESULT CALLBACK CARDKEYBUTTONWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Enumeration callbacks of the dialogs.
EXPORT int16_t CALLBACK ENUMSEARCHMATCHINGRECORDS(PhoneBookEntry* entry, int16_t deleted,
                                                  LONG position, WORD dlg, LPVOID data);
EXPORT int16_t CALLBACK ENUMCARDBTNSELECTION(PhoneBookEntry* entry, int16_t deleted, LONG position,
                                             WORD dlg, LPVOID data);
EXPORT int16_t CALLBACK ENUMBUILDSORTBYGROUP(PhoneBookEntry* entry, int16_t deleted, LONG position,
                                             WORD dlg, LPVOID data);
EXPORT int16_t CALLBACK PRINTPHONEBOOKRECORD(PhoneBookEntry* entry, int16_t deleted);
