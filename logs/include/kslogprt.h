// KSLOGPRT: printing of the transmit and receive logs, as a brief table in the log window's
// columns or as a detailed listing, on the printer of the printer profile.
#pragma once

#include "gdi.h"
#include "ksjobs.h"
#include "user.h"

// Chooses the records of an automatic print: non-zero prints the record.
typedef int16_t(CALLBACK* PRINTLOGSELECTCALLBACK)(const FaxJobRecord* record, HWND owner);

// kind 1 the transmit log, 2 the receive log; table the log window's KS-Table; columns its
// column menu ids in display order. With select no options dialog is shown and flags bit 0
// asks for the detailed listing. 1 once printed; 0 when nothing was printed.
EXPORT int16_t PRINTLOG(HWND owner, int16_t kind, HWND table, const int16_t* columns,
                        PRINTLOGSELECTCALLBACK select, int16_t flags);
EXPORT BOOL CALLBACK GETPRINTLOGOPTIONPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK ABORTDLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
// The printer abort procedure, known to the desktop also as ABORTPROC.
EXPORT BOOL CALLBACK PRINTLOGABORTPROC(HDC hdc, int code);
EXPORT int16_t CALLBACK ENUMBRIEFLOGCALLBACKPROC(void* record, int16_t deleted, LPARAM data,
                                                 LONG index);
EXPORT int16_t CALLBACK ENUMDETAILLOGCALLBACKPROC(void* record, int16_t deleted, LPARAM data,
                                                  LONG index);
EXPORT int CALLBACK SELECTFONTPROC(const LOGFONT* lf, const TEXTMETRIC* tm, int type, LPARAM data);
