// KSDIALOG: the suite's shared dialogs. Dial Fax and the dialogs it opens (attachments, cover
// page, schedule, output to a fax document, fax information), Open Fax Document, and the
// start-up list of WIN.INI [windows] load.
#pragma once

#include <cstddef>

#include "ksjobs.h"
#include "win16.h"

#pragma pack(push, 1)

// The request of GETOPENFAXLABEL; the caller zeroes it and fills the "in" fields.
// A 16-bit caller's far pointer at offset 18 does not fit a host pointer, so the path buffer
// is named at offset 24, in the request's reserved bytes; offset 18 is kept and never read.
struct OpenFaxRequest {
    WORD owner;    // in: owner window
    WORD instance; // in: caller's instance
    BYTE reserved1[4];
    WORD kindIndex; // out: index of the chosen kind in the kind list
    BYTE reserved2[2];
    WORD kind;       // in/out: FaxFileType of the chosen file, or 29 for a fax document
    DWORD label;     // out: the chosen fax document
    DWORD farBuffer; // not read
    WORD page;       // out: the page shown when OK was pressed
    LPSTR file;      // in: buffer of 80 bytes for the chosen file's full path
    BYTE reserved3[4];
    DWORD mask; // in: bit n offers kind n
    BYTE reserved4[4];
};

#pragma pack(pop)

static_assert(sizeof(OpenFaxRequest) == 44);
static_assert(offsetof(OpenFaxRequest, kindIndex) == 8 && offsetof(OpenFaxRequest, kind) == 12);
static_assert(offsetof(OpenFaxRequest, label) == 14 && offsetof(OpenFaxRequest, page) == 22);
static_assert(offsetof(OpenFaxRequest, mask) == 36);

// Kind of a fax document among the FaxFileType values.
constexpr WORD FAXKIND_DOCUMENT = 29;

// The library's start and exit entries.
EXPORT int KSDIALOGLIBMAIN(HINSTANCE instance, LPSTR command_line);
EXPORT int KSDIALOGWEP(int exit_type);

// WIN.INI lists of programs (section, key, program path): add the path when missing, remove
// it when present. 0 done; 1 when the list is full and the path could not be added.
EXPORT int16_t ADDTOPROFILELIST(LPCSTR section, LPCSTR key, LPCSTR path);
EXPORT int16_t REMOVEFROMPROFILELIST(LPCSTR section, LPCSTR key, LPCSTR path);

// Dial Fax: JOB when the job was stored (or the printer driver's preview step ended), 0 on
// Cancel or while another Dial Fax is open, -1 after Output to Fax Document.
EXPORT int16_t DIALFAXDIALOGBOX(HWND owner, FaxJobRecord* record);
EXPORT BOOL CALLBACK DIALFAXDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Attachments: dialog 200 run with MAKELONG("list1", "list2"); the number of attachments.
EXPORT BOOL CALLBACK ATTACHFILEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT int16_t CALLBACK ENUMFAXDOCCB(void* record, int16_t deleted, LPARAM data, LONG count);

// Cover page: -1 Cancel, 0 no record, else the custom layout bit (8 or 0).
EXPORT int16_t SETUPCOVERPAGEDIALOGBOX(HWND owner, LONG first);
EXPORT BOOL CALLBACK SETUPCOVERPAGEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT LRESULT CALLBACK COVEREDITPROC(HWND edit, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK COVERPAGEMACRODLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Schedule: the chosen ScheduleTime (DOS date high, DOS time low), 0 when cancelled.
EXPORT DWORD SCHEDULEDIALOGBOX(HWND owner, LONG schedule);
EXPORT BOOL CALLBACK SCHEDULEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Output to Fax Document: dialog 2000 over an 80-byte label buffer; 1 label given, 0 cancel.
EXPORT BOOL CALLBACK OUTPUTFILEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT int16_t CALLBACK ENUMFAXDOCCBOUTFILE(void* record, int16_t deleted, LPARAM data, LONG count);

// Fax information: 1 after OK (name and comment stored), else 0.
EXPORT int16_t FAXINFODIALOGBOX(HWND owner, LONG label);
EXPORT BOOL CALLBACK FAXINFODLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Open Fax Document: 1 when something was chosen (the request filled), else 0.
EXPORT int16_t GETOPENFAXLABEL(OpenFaxRequest* request);
EXPORT BOOL CALLBACK OPENFAXLABELPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT int16_t CALLBACK FXDOCENUMPROC(void* record, int16_t deleted, LPARAM data, LONG count);

// Fax printer driver setup (dialog 7000): with 0 it edits and saves the driver profile, with
// a DriverProfile* it edits that record only. 1 OK, 2 Cancel, 0 when no record could be had.
EXPORT int16_t SETUPDRIVERDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPDRIVERDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
