// DETECT: finds the fax modem on COM1 to COM4, looks its model up in the modem list MODEMS.INF
// and stores it as the hardware, transmit and receive settings.
#pragma once

#include <cstddef>
#include <win16.h>

#pragma pack(push, 1)

// One port's entry of a detection result block (COM1..COM4, then CAS for the selection).
struct ModemDetectResult {
    int16_t Port;       // -1 nothing found, 1..4 COM port, 5 CAS
    int16_t ModemType;  // 0 SendFax set, 1 Class 1, 2 Class 2, 3 CAS, -1 no class named
    WORD MaxTxSpeed;    // bit/s
    WORD MaxRxSpeed;    // bit/s
    int16_t VoiceFlag;  // 1: the modem reported a voice class
    int16_t UartKind;   // 0 not tested, 1 16550A (FIFO), 2 8250/16450 (no FIFO)
    char ModemName[82]; // a section name of MODEMS.INF
    char Ati[10][82];   // first answer line of ATI0..ATI9
};

// Command strings of one modem, from [Default] and the modem's section of MODEMS.INF.
struct ModemCommandProfile {
    char TxInit[100];
    char RxInit[100];
    char TxHWCtrl[100];
    char TxSWCtrl[100];
    char RxHWCtrl[100];
    char RxSWCtrl[100];
    char TxHangup[100];
    char RxHangup[100];
    int16_t TxExtCtrl;
    int16_t TxControl;
    int16_t RxControl;
    int16_t TxFlowControl;
    int16_t RxFlowControl;
};

struct ModemListEntry {
    int16_t ModemType;
    char ModemName[80];
};

#pragma pack(pop)

static_assert(sizeof(ModemDetectResult) == 914);
static_assert(offsetof(ModemDetectResult, ModemName) == 12 &&
              offsetof(ModemDetectResult, Ati) == 94);
static_assert(sizeof(ModemCommandProfile) == 810);
static_assert(offsetof(ModemCommandProfile, TxExtCtrl) == 800);
static_assert(sizeof(ModemListEntry) == 82);

constexpr int kDetectPorts = 4;
constexpr DWORD kDetectBlockSize = 4 * sizeof(ModemDetectResult); // 3656
constexpr DWORD kSelectBlockSize = 5 * sizeof(ModemDetectResult); // 4570

// DETECTMODEM flags.
constexpr WORD DETECT_TRAFFIC = 0x0001; // show the commands and answers instead of the icon
constexpr WORD DETECT_SETUP = 0x0002;   // allocate, select and save

// Callback of ENUMMODEMNAME: 0 stops the walk.
typedef int16_t(CALLBACK* ENUMMODEMPROC)(DWORD value, ModemListEntry* entry);

// What the probe reports to the detection window: the status line, and with the traffic
// display the command sent and the line received.
constexpr int16_t PROBE_STATUS = 101;
constexpr int16_t PROBE_OUT = 104;
constexpr int16_t PROBE_IN = 105;
typedef void(CALLBACK* PROBEVIEWPROC)(int16_t what, LPCSTR text);

// Detection over port 0 (all) or 1..4 in the detection dialog (with Retry after a failure) into
// the caller's block, 1; with DETECT_SETUP into a block of its own (when none is given), then
// the selection dialog and the saving of the chosen entry: 1 when saved, else 0. 0 when the
// block is unusable; (flags << 16) for a port above 4.
EXPORT DWORD DETECTMODEM(HWND owner, WORD flags, int16_t port, HGLOBAL block);
EXPORT int16_t ENUMMODEMNAME(DWORD value, ENUMMODEMPROC callback);
// Shows the Modem Information dialog for a port entry, or for the saved settings when null.
EXPORT void DISPLAYMODEMINFO(HWND owner, const ModemDetectResult* entry);
// The procedures of the dialogs DetectDlg, ModemError, SelectDlg and InfoDlg.
EXPORT BOOL CALLBACK DETECTMODEMDLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK MODEMERRORDLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK SELECTMODEMDLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT BOOL CALLBACK MODEMINFODLG(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
EXPORT int16_t WRITEMODEMPRIVATEINFO(const ModemDetectResult* entry);
EXPORT int16_t GETMODEMPROFILE(HWND owner, LPCSTR modem, ModemCommandProfile* profile);
EXPORT int16_t SAVEDETECTEDMODEM(const ModemDetectResult* entry);
EXPORT int16_t DETECTWEP(int16_t exit_type); // the library's exit, "WEP"

// The probe, driven by the detection window's timer (one detection at a time). START takes
// the locked result block (4 entries), the port (0 all, 1..4) and the flags; TICK runs one
// timer tick and returns 1 while the probe runs, 0 when it has ended; CANCEL closes the open
// port. STEP is the current probe step, FOUND the found-port mask.
EXPORT int16_t DETECTPROBESTART(ModemDetectResult* block, int16_t port, WORD flags,
                                PROBEVIEWPROC view);
EXPORT int16_t DETECTPROBETICK(void);
EXPORT void DETECTPROBECANCEL(void);
EXPORT int16_t DETECTPROBESTEP(void);
EXPORT int16_t DETECTPROBEFOUND(void);

// Why the probe gave up on a port: 0 none, an OpenComm/SetCommState error (IE_), or one below.
constexpr int16_t DETECT_ERR_NO_OK = -20;    // no "OK" in time at a step that needs one
constexpr int16_t DETECT_ERR_READ = -21;     // the port read failed
constexpr int16_t DETECT_ERR_SETTINGS = -22; // the port settings could not be built or read
constexpr int16_t DETECT_ERR_RESET = -23;    // the device reset escape failed
constexpr int16_t DETECT_ERR_WRITE = -24;    // a command could not be written in full
EXPORT int16_t DETECTPROBEERROR(int16_t port);
