/*
 * Holds the receive call's rules apart from the port and the file: time-outs and codes for the
 * states, and steps that turn a modem line into a result or a state to go to. The handlers in
 * rx.cpp read a line, call the step and apply what it returns. A code that must survive a jump
 * travels in RxCall::status, since the jump itself returns 0. RxQuietStep works from the clock
 * instead of a line and shares the page's scan and byte counts with the handler that stores the
 * data.
 */
#include "rxcall.h"

#include "lines.h"

namespace ksmodem3 {

namespace E = ModemErrorCode;

// The rows stand in state order and must match the handler list in rx.cpp. expiry_done marks the
// states whose time-out counts as finishing them, which lets the hang-up go on when the modem
// stays silent.
void InitRxTable(FaxStateEntry (&table)[kRxStates]) {
    static constexpr struct {
        DWORD timeout;
        bool expiry_done;
    } kValues[kRxStates] = {
        {3000, false}, {3000, true},   {1000, false}, {1000, false},  {2000, false},  {1000, false},
        {2000, false}, {1000, false},  {0, true},     {500, true},    {0, true},      {500, true},
        {1000, false}, {2000, false},  {1000, false}, {0, false},     {35000, false}, {1000, false},
        {1000, false}, {40000, false}, {0, false},    {25000, false}, {12000, false}, {12000, true},
        {1000, true},  {0, true},      {1500, true},  {0, true},      {1500, true},   {0, true},
        {1000, true},  {0, true},      {1500, true},  {1000, true},   {4000, true},   {0, true},
    };
    for (int s = 0; s < kRxStates; ++s) {
        table[s].timeout = kValues[s].timeout;
        table[s].flags = kValues[s].expiry_done ? STATE_TIMEOUT_DONE : 0;
        table[s].next = int16_t(s + 1 < kRxStates ? s + 1 : -1);
    }
}

int RxPhaseOf(int state) {
    if (state <= 14) return 1;
    if (state == 15 || state >= 35) return 0;
    if (state <= 19) return 2;
    if (state == 20) return 3;
    if (state <= 23) return 4;
    return 5;
}

int16_t RxMapTimeout(int state) {
    if (state < 15) return E::NoResponse;
    if (state == 15) return E::NoCall;
    if (state <= 20) return E::PhaseB;
    if (state <= 23) return E::PhaseD;
    return E::StateTimeout;
}

WORD RxStatusOf(int state) {
    switch (state) {
    case 0:
    case 3:
        return MS_INIT;
    case 15:
        return MS_WAITCALL;
    case 16:
    case 19:
        return MS_PHASEB;
    case 20:
        return MS_PAGEDATA;
    case 21:
    case 22:
        return MS_PHASED;
    case 24:
    case 25:
        return MS_DISCONNECT;
    default:
        return 0;
    }
}

RxStep RxConnectionStep(RxCall& call, std::string_view line) {
    switch (ClassifyRxLine(line)) {
    case RxAnswer::Fax:
        return {1};
    case RxAnswer::Data:
    case RxAnswer::Connect:
        call.data_call = true;
        return {0, kRxFinal};
    case RxAnswer::NoCarrier:
        return {E::NoCarrier};
    default:
        return {0};
    }
}

RxStep RxNegotiationStep(RxCall& call, RxBook& book, FaxStateEntry (&table)[kRxStates],
                         std::string_view line, bool& ident_next) {
    ident_next = false;
    table[kRxNegotiate].entered = NowMs();
    table[kRxNegotiate].timeout = 25000;
    book.NoteLine(line);
    switch (ClassifyRxLine(line)) {
    case RxAnswer::TsiIdent:
        call.remote_id = IdentAfterTag(line);
        return {0};
    case RxAnswer::TsiAlone:
        ident_next = true;
        return {0};
    case RxAnswer::NoCarrier:
        call.status = E::PhaseB;
        return {0, kRxDisconnect};
    case RxAnswer::Connect: {
        const long speed = SpeedFromConnectLine(TrimLine(line), 9600);
        // A speed equal to the minimum is accepted; with a minimum of 9600, a CONNECT at 7200 ends
        // in LowSpeed.
        if (speed < call.min_speed) return {E::LowSpeed};
        call.line_speed = speed;
        return {1};
    }
    default:
        return {0};
    }
}

RxStep RxPostPageStep(RxCall& call, FaxStateEntry (&table)[kRxStates], std::string_view line) {
    table[kRxPostPage].entered = NowMs();
    switch (ClassifyRxLine(line)) {
    case RxAnswer::PageEnd:
        return {1};
    case RxAnswer::NoCarrier:
        call.status = E::PhaseD;
        return {0, kRxDisconnect};
    case RxAnswer::Mps:
        return {0, kRxNegotiate};
    default:
        return {0};
    }
}

RxStep RxDisconnectStep(std::string_view line) {
    const auto a = ClassifyRxLine(line);
    return {int16_t(a == RxAnswer::Dcn || a == RxAnswer::NoCarrier ? 1 : 0)};
}

// Silence that began at 1000 passes the 8000 ms limit at 9001. That pass sets the scan's run to 6;
// the next finds the page ended and closes it if bytes beyond page_min came, or else returns
// PhaseC.
RxStep RxQuietStep(RxCall& call, RxBook& book, DWORD now) {
    const bool silent_long = call.silence_start && now - call.silence_start > kRxSilenceMs;
    if (book.scan.PageEnded()) {
        if (book.bytes_written > book.page_min) {
            call.silence_start = 0;
            book.ClosePage();
            return {1};
        }
        // Nothing beyond the page's first bytes: the call is not waited on for ever.
        if (silent_long) return {E::PhaseC};
    } else if (silent_long) {
        book.scan.run = 6; // silence ends the page
        return {0};
    }
    // 0 means not silent, so a clock reading of 0 is stored as 1.
    if (!call.silence_start) call.silence_start = now ? now : 1;
    return {0};
}

} // namespace ksmodem3
