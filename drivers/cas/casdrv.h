// Inside KSCASDRV: the job records and the pieces shared by transmitting and receiving.
#pragma once

#include "cas.h"
#include "kscasdrv.h"

#include <string>

namespace kscas {

enum : WORD { COMPLETED = 0, WAITING = 1, SENDING = 3, RECEIVING = 4 };

// One transmission and one reception at a time in the whole system.
struct TheCASJob {
    FaxJobRecord job;
    HWND window;
    int16_t hCAS;   // 0 when none
    WORD uStat;     // COMPLETED, WAITING, SENDING, RECEIVING
    int16_t hEvent; // -1 when none
    WORD uTimer;    // 0 when none
    FARPROC lpfnTimerProc;
};
extern TheCASJob g_tx, g_rx;

constexpr UINT kPollTimer = 21;
constexpr UINT kPollMs = 1000;
constexpr WORD kAbort = 0x8164;

const CasDriverServices& Services();

// A CAS result as a ModemErrorCode.
WORD CasErrorCode(long result);
// The final status of an event as a ModemErrorCode.
WORD EventStatusCode(int16_t status);
// The board state as a ModemStatusCode; the speed follows the board where it is known.
WORD HardwareState(int16_t hCAS, WORD& speed);
// The result of the event from its control file into the record; false when the control file
// could not be read (STATUS then holds the error).
bool ReadEventResult(int16_t hCAS, int16_t event, FaxJobRecord& record);
void StopTheCASJob(TheCASJob& job);

// The event's control file header and its first file transfer record, from the queue.
bool ReadEventHeader(int16_t hCAS, int16_t event, int16_t queue, CasControlHeader& header,
                     CasFileRecord* first_file);

void Notify(HWND window, WPARAM code, LPARAM value);
void NotifyText(HWND window, WPARAM code, const std::string& text);
// The consistency checks: a box, then the calling program ends.
void CasAssert(bool ok, const char* expression, const char* file, int line);
#define CAS_ASSERT(e) ::kscas::CasAssert((e), #e, __FILE__, __LINE__)

// Opens the manager for a call: the handle, or 0 when it cannot be opened.
int16_t OpenCas(HWND window);
bool CasInstalled(int16_t hCAS);
void CopyText(char* dst, size_t size, const char* src, size_t max_len);

int16_t FaxJob2ControlFile(HWND window, WORD job, std::string& path);
int16_t GetDcxFile(std::string& path, HWND window);
int16_t OfflineTxScan(HWND window, int16_t hCAS);
int16_t OfflineRxScan(HWND window, int16_t hCAS);

} // namespace kscas
