// KSCASDRV: faxes through the CAS manager. Transmit, receive with automatic answering, and the
// manager's own log events turned into log records of the suite. Reports reach the caller's
// window as ModemNotify messages, as from a modem driver.
#pragma once

#include "ksjobs.h"
#include "win16.h"

EXPORT LONG STARTTRANSMITCAS(HWND window, WORD job);
EXPORT int16_t CLOSETRANSMITCAS(HWND window, int16_t unused);
EXPORT int16_t ABORTCASCURRENTTXEVENT(int16_t unused);
EXPORT void CASTXPOLLING(HWND window, UINT message, UINT timer, DWORD time);

EXPORT LONG STARTRECEIVECAS(HWND window, WORD log, LPCSTR path);
EXPORT int16_t CLOSERECEIVECAS(HWND window, int16_t unused);
EXPORT int16_t ABORTCASCURRENTRXEVENT(int16_t unused);
EXPORT void CASRXPOLLING(HWND window, UINT message, UINT timer, DWORD time);
EXPORT int16_t SETCASAUTORECEIVE(HWND window, int16_t on);
EXPORT int16_t GETCASAUTORECEIVESTATE(HWND window);

EXPORT int16_t ADDOFFLINECASTXLOGS(HWND window);
EXPORT int16_t ADDOFFLINECASRXLOGS(HWND window);
EXPORT int16_t DELETEALOGFROMCAS(HWND window, WORD log, int16_t receive);
EXPORT int16_t DELETEALLLOGSFROMCAS(HWND window, int16_t receive);

// The job, document and log services the driver uses; the suite's own unless a test sets others.
struct CasDriverServices {
    int16_t (*get_fax_job)(WORD job, FaxJobRecord* out);
    void (*get_cover_path)(LPSTR buffer);
    int16_t (*get_fax_pages)(DWORD label, HWND hwnd);
    int16_t (*get_fax_page_file)(DWORD label, int16_t page, int16_t* page_in_file, int16_t* type,
                                 LPSTR path, HWND hwnd);
    // rx 0: the transmit log, 1: the receive log.
    void (*get_log_tag)(int rx, LPSTR buffer);
    void (*set_log_tag)(int rx, LPCSTR tag);
    int16_t (*get_log_total)(int rx, LONG* count);
    int16_t (*get_log_by_entry)(int rx, LONG entry, FaxJobRecord* out);
    int16_t (*get_tx_log)(WORD job, WORD retry, FaxJobRecord* out, LONG* entry);
    int16_t (*get_rx_log)(WORD number, FaxJobRecord* out, LONG* entry);
};
void SetCasDriverServices(const CasDriverServices* services); // null: the suite's own
