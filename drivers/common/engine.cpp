// The timer-driven state table engine shared by the modem drivers.
#include "ksmodem.h"
#include "user.h"

// A hold_control of 0x5 gives hold[1] = 1 and hold[3] = 4. hold[0] stays 0, so phase 0 never keeps
// a tick looping.
void SetHoldWords(FaxEngine& e, int16_t hold_control) {
    e.hold[0] = 0;
    for (int p = 1; p <= 5; ++p)
        e.hold[p] = WORD(hold_control & (1 << (p - 1)));
}

// The entry time is not set here: RunFaxTick stamps it when state differs from last_seen, so a
// state that follows itself keeps its old time.
void SetFaxState(FaxEngine& e, int state) {
    e.state = state;
    if (e.cfg && e.cfg->status_of)
        if (WORD code = e.cfg->status_of(state)) Notify(MN_STATUS, LPARAM(code));
}

void RunFaxTick(FaxEngine& e) {
    // A tick that arrives while a handler is still running is dropped.
    if (e.in_tick || !e.cfg) return;
    e.in_tick = true;
    const FaxEngineConfig& c = *e.cfg;
    HCURSOR before = 0;
    bool hourglass = false;
    int16_t result = 0;
    do {
        if (e.hold[e.phase] && !hourglass) {
            before = SetCursor(LoadCursor(0, IDC_WAIT));
            hourglass = true;
        }
        if (c.before_handler) c.before_handler();
        if (e.state < 0 || e.state >= c.count) break;
        FaxStateEntry& entry = c.table[e.state];
        if (e.state != e.last_seen) {
            DWORD now = NowMs();
            if (e.last_seen >= 0 && e.last_seen < c.count) c.table[e.last_seen].left = now;
            entry.entered = now;
            e.last_seen = e.state;
        }
        // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps.
        bool expired = entry.timeout != 0 && DWORD(NowMs() - entry.entered) > entry.timeout;
        if (expired && c.never_expires && c.never_expires(e.state)) expired = false;
        const int at = e.state;
        result = entry.handler();
        // The handler runs even after expiry, and its 1 or its own change of state wins over the
        // time-out.
        if (expired && result != 1 && e.state == at)
            result = (entry.flags & STATE_TIMEOUT_DONE) ? 1 : ModemErrorCode::StateTimeout;
        e.last_result = result;
        if (result == 1) {
            SetFaxState(e, c.table[e.state].next);
        } else if (result < 0) {
            // The entry time stays, so the next tick normally expires again: a limit of 2 allows
            // two more ticks before the disconnect.
            if (result == ModemErrorCode::StateTimeout && e.retries < c.retry_limit) {
                ++e.retries;
                e.in_tick = false;
                if (hourglass) SetCursor(before);
                return;
            }
            e.status = result == ModemErrorCode::StateTimeout ? c.map_timeout(e.state) : result;
            SetFaxState(e, c.disconnect_state);
        }
        e.phase = (e.state >= 0 && e.state < c.count) ? c.phase_of(e.state) : 0;
    } while (e.hold[e.phase] && result >= 0);
    if (hourglass) SetCursor(before);
    e.retries = 0;
    e.in_tick = false;
}
