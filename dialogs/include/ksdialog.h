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

// OCR of fax files. OCRAVAILABLE: 1 when the OCR engine loads a language the OCR settings
// file offers. OCRSETDATA prepares the settings to recognize an image file; OCRFAXFILE runs
// the recognition: 0 or the OCR link's error.
EXPORT int16_t OCRAVAILABLE();
EXPORT int16_t OCRSETDATA(LPCSTR image);
EXPORT int16_t OCRFAXFILE(HWND owner, WORD unused);
// OCR Options (dialog 8000): with an image file (host pointers) in recognize mode, the caption
// text added to the title and the orientation + 1 (0 keeps the stored one); without one in
// settings mode. 1 after OK or Recognize, 2 after Cancel.
EXPORT int16_t OCROPTIONSDIALOGBOX(HWND owner, LPCSTR image, LPCSTR caption, WORD orientation);
EXPORT BOOL CALLBACK OCROPTIONSDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK OCRAPPLDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK OCRLANGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK OCRSPELLDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Delete Log (dialog 1500) with the caller's question (a host pointer: a far pointer held in a
// LONG would not fit): the DeleteLogChoice, remembered in the
// product profile [TransmitLog] DeleteContent.
constexpr int16_t DELETELOG_CANCEL = 0;
constexpr int16_t DELETELOG_LOG = 10;
constexpr int16_t DELETELOG_FAX = 20;
constexpr int16_t DELETELOG_BOTH = 30;
EXPORT int16_t DELETELOGDIALOGBOX(HWND owner, LPCSTR question);
EXPORT BOOL CALLBACK DELETELOGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Setup dialogs. Each SETUP...DIALOGBOX takes 0 (the dialog edits and, on OK, saves its own
// copy of the profile) or the caller's record (edited only); 1 OK, 0 Cancel or no record.
// The setup manager: non-zero when any dialog opened from it was accepted.
EXPORT int16_t SETUPMANAGERDIALOGBOX(HWND owner, LONG zero);
EXPORT BOOL CALLBACK SETUPMANAGERDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT int16_t SETUPTXFAXDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPTXFAXDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Receive Setup; saving its own record also tells a running receive program to re-arm.
EXPORT int16_t SETUPRXFAXDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPRXFAXDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Modem Setup.
EXPORT int16_t SETUPHARDWAREDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPHARDWAREDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
struct ModemListEntry;
EXPORT int16_t CALLBACK DISPLAYMODEM(DWORD dialog, ModemListEntry* entry);
// Quick Phones Setup: 1 when closed (OK or Cancel), 0 when it could not set up.
EXPORT int16_t SETUPQPHONESDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPQPHONESDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Advanced Transmit and Receive Setup, opened on their parent's record.
EXPORT int16_t SETUPTXADVDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPTXADVDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT int16_t SETUPRXADVDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPRXADVDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Sound Setup over a ReceiveProfile (0: its own).
EXPORT int16_t SETUPSOUNDDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPSOUNDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Enhance Fax Data Options and Visual Notification Options over a ReceiveProfile (0: its own).
EXPORT int16_t SETUPENHANCEDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPENHANCEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT int16_t SETUPVISUALDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPVISUALDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Forward Fax Setup over a ForwardProfile (0: its own); its cover page has files of its own.
EXPORT int16_t SETUPFORWARDDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPFORWARDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Fax Header over a StationProfile (0: its own); the header font is stored on OK either way.
EXPORT int16_t SETUPFAXHEADERDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPFAXHEADERDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Station Setup over a StationProfile (0: its own) with the users of ksusers.ini.
EXPORT int16_t SETUPSTATIONDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPSTATIONDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT LRESULT CALLBACK MYEDITPROC(HWND edit, UINT msg, WPARAM wp, LPARAM lp);
EXPORT int16_t CALLBACK LOCALINSERTUSERNAME(WORD dialog, LPSTR name);
EXPORT int16_t CALLBACK LOCALCHECKUSERNAME(WORD unused, LPSTR name);
// Password prompt over the stored 10-byte password: 1 when it was typed (or none is given).
EXPORT int16_t PASSWORDDIALOGBOX(HWND owner, LPARAM stored);
EXPORT BOOL CALLBACK PASSWORDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Private Data of the current user's StationProfile; 0 at once without one.
EXPORT int16_t SETUPPRIVATEDIALOGBOX(HWND owner, LPARAM record);
EXPORT BOOL CALLBACK SETUPPRIVATEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK SETPASSWORDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// About box of the program with this index (0 none, 1 Kestro ... 12 the printer driver); 2.
EXPORT int16_t ABOUTDIALOGBOX(HWND owner, LONG index);
EXPORT BOOL CALLBACK ABOUTDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// Printer selection: the common Print (flags 0 or 4) or Print Setup (0x40, 0x140 with a DC)
// dialog on the suite's printer; 1 after OK. The request's page fields are the caller's; its
// device blocks are freed and set to 0.
struct PRINTDLG;
EXPORT int16_t SETUPPRINTER(HWND owner, PRINTDLG* request, WORD flags);
// 1 when a printer other than the fax printer is available.
EXPORT int16_t ANYPRINTER(void);
// Hooks of the common dialogs for the 3-D look; PRINTHOOK also hides Collate.
EXPORT UINT CALLBACK PRINTHOOK(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT UINT CALLBACK OPENHOOK(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// Print options over the caller's 428-byte block (its handle): 1 after OK, else 0.
EXPORT int16_t PRINTMODEDIALOGBOX(HWND owner, LONG block);
EXPORT BOOL CALLBACK PRINTMODEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
