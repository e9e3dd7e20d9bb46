/*
 * Drives the sending side of a fax call as a table of timed states plus steps that react to one
 * modem line at a time. InitTxTable gives the table its starting values; NegotiationStep and
 * ConfirmationStep then rewrite time-outs and flags in it while the call runs, and TxCall carries
 * what they learn from page to page. A step answers with a result or with a state to go to.
 * PageWritten must run before ConfirmationStep for the same page, because that step reads
 * last_page to choose between another negotiation and the end of the call.
 */
#include "txcall.h"

#include "lines.h"

namespace ksmodem3 {

namespace E = ModemErrorCode;

// The position in kValues is the state number, so adding or removing a row shifts the states
// behind it and the constants in the header must follow. Entry 23, the connection wait, holds
// 125000 and entry 24, negotiation, 25000.
void InitTxTable(FaxStateEntry (&table)[kTxStates]) {
    static constexpr struct {
        DWORD timeout;
        bool expiry_done;
    } kValues[kTxStates] = {
        {3000, false}, {3000, true},  {1000, false},  {1000, false},   {2000, false},
        {1000, false}, {2000, false}, {0, true},      {0, true},       {500, true},
        {0, true},     {500, true},   {1000, false},  {1000, false},   {2000, false},
        {0, false},    {1000, false}, {1000, true},   {5000, true},    {20000, true},
        {5000, true},  {20000, true}, {5000, true},   {125000, false}, {25000, false},
        {0, false},    {0, false},    {35000, false}, {5000, true},    {1000, true},
        {0, true},     {1500, true},  {0, true},      {2000, true},    {0, true},
        {500, true},   {0, true},     {1500, true},   {0, true},       {1500, true},
        {0, true},     {0, true},
    };
    for (int s = 0; s < kTxStates; ++s) {
        table[s].timeout = kValues[s].timeout;
        table[s].flags = kValues[s].expiry_done ? STATE_TIMEOUT_DONE : 0;
        // States follow one another by number: 0 leads to 1, and 41, the last, gets -1 for no
        // successor.
        table[s].next = int16_t(s + 1 < kTxStates ? s + 1 : -1);
    }
    table[28].next = kTxDisconnect; // after the last page's disconnect report
}

int TxPhaseOf(int state) {
    if (state <= 22) return 1;
    if (state <= 24) return 2;
    if (state == 25) return 3;
    if (state <= 28) return 4;
    if (state <= 40) return 5;
    return 0;
}

// State 26 has no code of its own and falls through to StateTimeout, as do the states from 29 on.
int16_t TxMapTimeout(int state) {
    if (state < 23) return E::NoResponse;
    if (state == 23) return E::NoAnswer;
    if (state == 24 || state == 25) return E::PhaseB;
    if (state == 27 || state == 28) return E::PhaseD;
    return E::StateTimeout;
}

WORD TxStatusOf(int state) {
    if (state <= 17) return MS_INIT;
    if (state <= 22) return MS_DIALLING;
    switch (state) {
    case 23:
        return MS_WAITANSWER;
    case 24:
        return MS_PHASEB;
    case 25:
        return MS_PAGEDATA;
    case 27:
    case 28:
        return MS_PHASED;
    case 29:
    case 30:
    case 32:
    case 34:
    case 36:
    case 38:
    case 40:
    case 41:
        return MS_DISCONNECT;
    default:
        return 0;
    }
}

TxStep ConnectionWaitStep(TxCall& call, std::string_view line) {
    switch (ClassifyTxLine(line)) {
    case TxAnswer::Dis:
        call.connected = true;
        return {1};
    case TxAnswer::Busy:
        return {E::Busy};
    case TxAnswer::NoCarrier:
        return {E::NoAnswer};
    case TxAnswer::NoDialTone:
        return {E::NoDialTone};
    default:
        return {0};
    }
}

TxStep NegotiationStep(TxCall& call, FaxStateEntry (&table)[kTxStates], std::string_view line,
                       bool& ident_next) {
    // Cleared on each call, so a request for the identification covers just the line after a bare
    // CSI.
    ident_next = false;
    table[kTxNegotiate].entered = NowMs(); // every line restarts the time-out
    switch (ClassifyTxLine(line)) {
    case TxAnswer::Connect: {
        const long speed = SpeedFromConnectLine(TrimLine(line), call.line_speed);
        // A speed below the minimum leaves call as it was, line_speed included. An equal speed
        // passes: with the defaults 2400 is accepted.
        if (speed < call.min_speed) return {E::LowSpeed};
        call.line_speed = speed;
        call.restart_countdown = true;
        call.negotiated = true;
        call.min_row_bytes = MinBytesPerRow(speed);
        call.connected = true;
        return {1};
    }
    case TxAnswer::CsiIdent:
        call.remote_id = IdentAfterTag(line);
        return {0};
    case TxAnswer::CsiAlone:
        ident_next = true;
        return {0};
    case TxAnswer::Cfr:
        // Page data starts with the next CONNECT, or after a second without a line.
        table[kTxNegotiate].flags |= STATE_TIMEOUT_DONE;
        table[kTxNegotiate].timeout = 1000;
        call.connected = true;
        return {0, kTxNegotiate};
    case TxAnswer::Ftt:
        table[kTxNegotiate].timeout = 20000;
        return {0, kTxNegotiate};
    case TxAnswer::Busy:
        return {E::Busy};
    case TxAnswer::NoCarrier:
        // The reason is stored before the jump, because a step with go_to makes the handler return
        // 0 and the code would be lost.
        call.status = E::PhaseB;
        return {0, kTxAfterCancel};
    case TxAnswer::NoDialTone:
        return {E::NoDialTone};
    default:
        return {0};
    }
}

void TakeIdentLine(TxCall& call, std::string_view line) {
    call.remote_id = IdentLine(line);
}

TxStep ConfirmationStep(TxCall& call, FaxStateEntry (&table)[kTxStates], std::string_view line) {
    // Once a line has arrived on the last page, expiry counts as done, so a missing confirmation
    // does not fail a call whose pages are all written.
    if (call.last_page) table[kTxConfirm].flags |= STATE_TIMEOUT_DONE;
    table[kTxConfirm].entered = NowMs();
    switch (ClassifyTxLine(line)) {
    case TxAnswer::PageOk: // RTN too: counted like a confirmed page
        call.restart_countdown = true;
        ++call.pages_done;
        if (call.last_page) return {1};
        // The next page may bring no new line in negotiation, so two seconds of silence end that
        // state as done.
        table[kTxNegotiate].flags |= STATE_TIMEOUT_DONE;
        table[kTxNegotiate].timeout = 2000;
        return {0, kTxNegotiate};
    case TxAnswer::NoCarrier:
        call.status = E::PhaseD;
        return {0, kTxAfterCancel};
    default:
        return {0};
    }
}

bool PageWritten(TxCall& call) {
    // With job_pages at 3 the third call raises pages_sent to 3 and sets last_page. With job_pages
    // left at 0 the first call does.
    ++call.pages_sent;
    // Decided from the job's pages: a job with a separate cover file has more pages than
    // any one file it opens.
    if (call.pages_sent >= call.job_pages) call.last_page = true;
    return call.last_page;
}

TxCancelAction TxCancelActionOf(int state) {
    // State 17 still yields 36 and 18 yields 29. A second cancel finds the call at 29 or later and
    // gets the empty action, so the hang-up is not started again.
    if (state >= kTxAfterCancel || state < 0) return {};
    if (state < 18) return {36, E::UserAbort, true, false};
    return {kTxAfterCancel, E::UserAbort, false, true};
}

} // namespace ksmodem3
