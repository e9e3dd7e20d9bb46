// KSMODEM3 inside: the transmit and receive engines on the shared driver base.
#pragma once

#include "class2io.h"
#include "ksmodem.h"
#include "rxcall.h"
#include "txcall.h"

namespace ksmodem3 {

// One engine and one line reader serve both directions; a session is one or the other.
extern FaxEngine g_engine;
extern class2::LineIo g_io;
extern BYTE g_job_record[FAX_JOB_RECORD_SIZE];

extern FaxStateEntry g_tx_table[kTxStates];
extern const FaxEngineConfig g_tx_config;
extern FaxStateEntry g_rx_table[kRxStates];
extern const FaxEngineConfig g_rx_config;

void BindLineIo();

// Transmit: the job's pages, dial strings and session flags for FAXTXDATA; 0 or a code.
int16_t PrepareTransmit(WORD job);
// After the port is open: session flags, dial strings and texts from the job.
void PrepareTransmitSession();
void TxCancel();

// Receive: the call values for FAXRXDATA, the cancel, and the file still open at close (its
// header is written).
void ResetReceive(LPCSTR path, WORD log_number, bool handed_over);
void RxCancel(int16_t flag);
void CloseReceiveFile();

} // namespace ksmodem3

EXPORT WORD FAXTXDATA(HWND window, WORD job);
EXPORT int16_t FAXTXINTPROC(HWND, UINT, UINT, DWORD);
EXPORT WORD TXFAXCANCEL(int16_t);
EXPORT WORD TXFAXCLOSEMAIN(int16_t);
EXPORT WORD FAXRXDATA(HWND window, int16_t flags, WORD log_number, LPCSTR path);
EXPORT int16_t FAXRXINTPROC(HWND, UINT, UINT, DWORD);
EXPORT WORD RXFAXCANCEL(int16_t flag);
EXPORT WORD RXFAXCLOSEMAIN(int16_t flag);
EXPORT WORD DODEDOUALRXGO();
