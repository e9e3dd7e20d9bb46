// KSMODEM2 inside: the Class 2 transmit and receive engines on the shared driver base.
#pragma once

#include "class2cmd.h"
#include "ksmodem.h"

namespace class2 {

extern FaxEngine g_engine;
extern FaxStateEntry g_tx_table[47];
extern const FaxEngineConfig g_tx_config;
extern LineIo g_io;
extern BYTE g_job_record[FAX_JOB_RECORD_SIZE];

// Job, pages and dial strings for FAXTXDATA; 0 or a ModemErrorCode.
int16_t PrepareTransmit(WORD job);
// Dial strings from the session flags, after they are set.
void PrepareDial();
void TxCancel();
// CONTROL of the job read by PrepareTransmit.
WORD JobControl();
// The job's FILENAME and PHONE into the session record.
void CopyJobTexts();
void BindLineIo();

extern FaxStateEntry g_rx_table[42];
extern const FaxEngineConfig g_rx_config;
// Clears the receive call values; the engine starts in state 2 for a port handed over.
void ResetReceive(WORD log_number, bool handed_over);
// RXFAXCANCEL: with a non-zero flag ends the reception as a user abort.
void RxCancel(int16_t flag);
// Closes an open receive file with its header.
void FinishRxFile();

} // namespace class2

EXPORT WORD FAXTXDATA(HWND window, WORD job);
EXPORT int16_t FAXTXINTPROC(HWND, UINT, UINT, DWORD);
EXPORT WORD TXFAXCANCEL(int16_t);
EXPORT WORD TXFAXCLOSEMAIN(int16_t);
EXPORT WORD FAXRXDATA(HWND, int16_t, WORD, LPCSTR);
EXPORT int16_t FAXRXINTPROC(HWND, UINT, UINT, DWORD);
EXPORT WORD RXFAXCANCEL(int16_t);
EXPORT WORD RXFAXCLOSEMAIN(int16_t);
EXPORT WORD DODEDOUALRXGO();
