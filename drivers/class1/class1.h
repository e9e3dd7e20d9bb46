// KSMODEM1 inside: Class 1 line I/O, T.30 frames and capabilities, the two engines.
#pragma once

#include "ksmodem.h"

#include <string>

namespace c1 {

// ---- line I/O ----
struct LineState {
    BYTE buf[2048];
    size_t fill = 0;
    bool lf_mode = false; // line feed terminates, carriage return is filtered
    bool echo = false;
    int last_tx_index = 0;
    int last_rx_index = 0;
    bool no_carrier = false; // the modem reported NO CARRIER since its last CONNECT
    std::string last_result; // the last result line read ("OK", "NO CARRIER", ...)
};
extern LineState g_line;

int16_t ReadModemLine(std::string& line);
int16_t WriteModemCommand(std::string_view text);
bool SendModemCommand(std::string_view text);
int WaitForResult(DWORD ms, const char* pattern, std::string* last = nullptr);
// The answer to a receive command says the call is gone: ERROR after the modem reported
// NO CARRIER (it has gone on-hook and refuses the command).
bool LineLost(const std::string& answer);
// Reads the lines waiting in the input, so that a hang-up report is noted, not flushed.
void NoteWaitingLines();
bool WaitOutputEmpty(DWORD ms);
// The waits inside a handler sleep until the modem sends more (or the output queue empties), at
// most the time left of `ms` since `start`; no other task runs meanwhile.
DWORD TimeLeft(DWORD start, DWORD ms);
void AwaitInput(DWORD ms);
void FlushInput(bool empty_buffer);
void FlushOutput();
void FlushPort();
void EmptyLineBuffer();
int16_t SendCommandString(std::string_view text);
int WaitForResponse(const char* pattern, DWORD ms);
void DrainResponses(DWORD ms);
int16_t WakeModem();
void HangUpCommand();
void RegisterCommand();
void OptionCommand(bool receive);

// Handlers the two state tables share: flow control commands (states 8 and 10 of both),
// a line with one of the words, a state that only waits.
int16_t FlowCommandState();
int16_t SoftwareFlowState();
bool LineHas(std::initializer_list<const char*> words);
// The same, also true when the last result line already read was one of the words: a state
// whose answer came inside the state before it.
bool LineHasOrHad(std::initializer_list<const char*> words);
int16_t WaitState();

int StartTransmitCarrier(int index, bool long_training);
int StartTransmitCarrierRetry(int index, bool long_training);
int StartReceiveCarrier(int index, bool long_training);

// ---- frames ----
enum Fcf : BYTE {
    F_DIS = 0x80,
    F_DTC = 0x81,
    F_DCS = 0x83,
    F_CFR = 0x84,
    F_EOM = 0x8E,
    F_EOP = 0x2E,
    F_FTT = 0x44,
    F_DCN = 0xFA,
    F_MCF = 0x8C,
    F_MPS = 0x4E,
    F_RTP = 0xCC,
    F_RTN = 0x4C,
    F_TSI = 0x42,
    F_CIG = 0x41,
    F_CSI = 0x40,
};
enum FrameId {
    T_DCS,
    T_DIS,
    T_DTC,
    T_CFR,
    T_EOM,
    T_EOP,
    T_FTT,
    T_DCN,
    T_MCF,
    T_MPS,
    T_RTP,
    T_RTN,
    T_TSI,
    T_CIG,
    T_CSI,
    T_COUNT
};
extern BYTE g_templates[T_COUNT][24];

struct FrameState {
    BYTE slots[7][52];
    size_t slot_len[7];
    int count = 0;
    BYTE remote_dis[6] = {};
    BYTE dcs[6] = {};
    char remote_id[21] = {};
    char own_id[21] = {};
    BYTE own[5] = {};
    bool dis_received = false;
    bool first_phase_b = true;
    int v17_mode = 0;
    int speed_code = 9600;
    int tx_mask = 15, rx_mask = 15, call_mask = 15, remote_mask = 15;
    int min_row_bytes = 0;
    BYTE dcs_byte1 = 0;
};
extern FrameState g_frames;

void ResetFrames();
void SetRateMask(int speed);
void InitFrames(const char* station_id);
void FillIdentification(BYTE* frame);
void SetXBit(BYTE* frame);
std::string RemoteIdentification();
void CollectFrames();
int RemoteMask(const BYTE* dis);
void BuildOwnDIS();
void BuildDCS();
int ModulationOf(const BYTE* dcs);
int ModeOfDCS(const BYTE* dcs);
bool FallBack();
void SetOwnResolution(bool fine);
int16_t ParseFrame();
bool FrameComplete();
int SendFrame(const BYTE* tmpl);
int SendFrames(bool switch_first, std::initializer_list<const BYTE*> frames);
int SendFramesRetry(bool switch_first, std::initializer_list<const BYTE*> frames);
// A frame's control field, 0xF000 after a time-out, kLineLost when the call is gone.
constexpr WORD kLineLost = 0xF001;
WORD ReceiveFrame(bool send_frh);
int SendTraining();
int CheckTraining();
int16_t QueryModulations(bool transmit);
int LineSpeedOfIndex(int index);

// ---- engines ----
void TxReset();
void RxReset(bool handed_over, WORD log);
void RxClose();
bool RxWaitingForPage();
int RxCommandWait(DWORD until);
extern FaxEngine g_engine;
extern FaxStateEntry g_tx_table[42];
extern FaxStateEntry g_rx_table[41];
extern const FaxEngineConfig g_tx_config;
extern const FaxEngineConfig g_rx_config;
extern ModemJob g_job;
extern ModemFinalRecord g_final;
extern BYTE g_job_record[FAX_JOB_RECORD_SIZE];
extern bool g_fine_line;
extern size_t g_line_bytes; // page bytes written to the modem, or received, in this call
int16_t PrepareTransmit(WORD job_number);
void TxCancel();
void RxCancel(int16_t flag);
void TxIntProc();
// The suite's job services (the driver's default).
void RxIntProc();

} // namespace c1

// Exported entries of the driver.
EXPORT WORD FAXTXDATA(HWND window, WORD job);
EXPORT int16_t FAXTXINTPROC(HWND, UINT, UINT, DWORD);
EXPORT WORD TXFAXCANCEL(int16_t);
EXPORT WORD TXFAXCLOSEMAIN(int16_t);
EXPORT WORD FAXRXDATA(HWND window, int16_t flags_in, WORD log, LPCSTR path);
EXPORT int16_t FAXRXINTPROC(HWND, UINT, UINT, DWORD);
EXPORT WORD RXFAXCANCEL(int16_t);
EXPORT WORD RXFAXCLOSEMAIN(int16_t);
EXPORT WORD DODEDOUALRXGO();
