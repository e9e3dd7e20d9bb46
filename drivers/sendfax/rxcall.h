// Receive side of KSMODEM3: the state table values and the line-driven steps.
#pragma once

#include "ksmodem.h"
#include "rxbook.h"

#include <string>
#include <string_view>

namespace ksmodem3 {

constexpr int kRxStates = 36;
constexpr int kRxRingWait = 15;
constexpr int kRxNegotiate = 19;
constexpr int kRxPostPage = 21;
constexpr int kRxDisconnect = 24;
constexpr int kRxFinal = 35;
constexpr DWORD kRxSilenceMs = 8000;

void InitRxTable(FaxStateEntry (&table)[kRxStates]);
int RxPhaseOf(int state);
int16_t RxMapTimeout(int state);
WORD RxStatusOf(int state);

struct RxCall {
    long line_speed = 9600;
    long min_speed = 2400;
    std::string remote_id;
    int16_t status = 0;
    bool data_call = false;
    DWORD silence_start = 0; // 0: not silent
};

struct RxStep {
    int16_t result = 0;
    int go_to = -1;
};

// Connection wait after the answer: a fax call goes on; a data call goes to the final state.
RxStep RxConnectionStep(RxCall& call, std::string_view line);
// Negotiation and page start; each line restarts the state's time-out, from then on 25 s.
// `ident_next` as in the transmit negotiation. A result of 1 means a page's CONNECT: the caller
// opens the file or starts the next page.
RxStep RxNegotiationStep(RxCall& call, RxBook& book, FaxStateEntry (&table)[kRxStates],
                         std::string_view line, bool& ident_next);
// The report after a page; each line restarts the state's time-out.
RxStep RxPostPageStep(RxCall& call, FaxStateEntry (&table)[kRxStates], std::string_view line);
// The end of the document: "DCN" or "NO CARRIER".
RxStep RxDisconnectStep(std::string_view line);
// Page data while nothing waits at the port: closes the page at its end, or ends it after
// the silence time. Silence with nothing beyond the page's minimum ends the call.
RxStep RxQuietStep(RxCall& call, RxBook& book, DWORD now);

} // namespace ksmodem3
