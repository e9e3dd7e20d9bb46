// Transmit side of KSMODEM3: the state table values and the line-driven steps.
#pragma once

#include "ksmodem.h"

#include <string>
#include <string_view>

namespace ksmodem3 {

constexpr int kTxStates = 42;
constexpr int kTxDisconnect = 30;
constexpr int kTxFinal = 41;
constexpr int kTxConnectWait = 23;
constexpr int kTxNegotiate = 24;
constexpr int kTxPageData = 25;
constexpr int kTxConfirm = 27;
constexpr int kTxAfterCancel = 29;

// Fills next, flags and time-out of every state (handlers are left as they are).
void InitTxTable(FaxStateEntry (&table)[kTxStates]);
int TxPhaseOf(int state);
int16_t TxMapTimeout(int state);
WORD TxStatusOf(int state);

// What a call keeps between the line-driven steps.
struct TxCall {
    long line_speed = 9600;
    long min_speed = 2400;
    int min_row_bytes = 24;
    std::string remote_id;
    bool connected = false;
    bool negotiated = false;
    bool restart_countdown = false;
    int16_t status = 0; // the call's result so far
    int pages_done = 0;
    int job_pages = 0; // every page of the job, cover pages included
    int pages_sent = 0;
    bool last_page = false;
};

// The result of a step: the handler's return value, or a state to go to (the handler then
// returns 0).
struct TxStep {
    int16_t result = 0;
    int go_to = -1;
};

// Connection wait: the line after dialling.
TxStep ConnectionWaitStep(TxCall& call, std::string_view line);
// Negotiation; each line restarts the state's time-out. A bare "CSI" line asks for the
// identification on the next line: `ident_next` is set and the caller reads it (see TakeIdentLine).
TxStep NegotiationStep(TxCall& call, FaxStateEntry (&table)[kTxStates], std::string_view line,
                       bool& ident_next);
void TakeIdentLine(TxCall& call, std::string_view line);
// Page confirmation; each line restarts the state's time-out.
TxStep ConfirmationStep(TxCall& call, FaxStateEntry (&table)[kTxStates], std::string_view line);
// A page's data and end-of-page block were written: whether it was the job's last page.
bool PageWritten(TxCall& call);

// What a cancel does in a state: nothing once the hang-up runs (29 and later); before dialling
// the call ends at once (36, after the record is finished); during the call the port is flushed,
// DLE ETX written and the modem's answer awaited (29).
struct TxCancelAction {
    int go_to = -1; // -1: nothing beyond the notification
    int16_t status = 0;
    bool finish_record = false;
    bool end_data = false; // FlushPort, then DLE ETX to the port
};
TxCancelAction TxCancelActionOf(int state);

} // namespace ksmodem3
