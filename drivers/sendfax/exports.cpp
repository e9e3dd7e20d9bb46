// The driver's exported entries.
#include "kernel.h"
#include "ksmodem3.h"
#include "user.h"

#include <cstdio>

using namespace ksmodem3;

namespace {

// The timer's arguments are ignored because there is a single engine, which holds all the state a
// tick needs.
void CALLBACK engine_timer(HWND, UINT, UINT, DWORD) {
    RunFaxTick(g_engine);
}

// Zero would pass for a valid port, since the cancel entries take port_id >= 0 as open; hence -1.
// Resetting the engine also drops its configuration, so neither cancel acts until a start entry
// has set one.
void clear_session() {
    g_session = ModemSessionRecord{};
    g_session.port_id = -1;
    g_session.file = -1;
    g_engine = FaxEngine{};
}

} // namespace

// The job is prepared before the port is opened, so a bad job fails without touching the modem.
// The first nonzero code ends the start and is returned. The timer comes last because its ticks
// run the engine set up above.
EXPORT int16_t FAXTXDATA(HWND window, WORD job) {
    clear_session();
    g_engine.cfg = &g_tx_config;
    if (int16_t e = SetupPortSettings(g_session, false)) return e;
    if (int16_t e = PrepareTransmit(job)) return e;
    g_session.notify = window;
    if (int16_t e = OpenModemPort(g_session, false)) return e;
    BindLineIo();
    PrepareTransmitSession();
    g_engine.state = 0;
    g_engine.last_seen = -1;
    return StartSessionTimer(g_session, window, engine_timer);
}

EXPORT int16_t FAXTXINTPROC(HWND, UINT, UINT, DWORD) {
    RunFaxTick(g_engine);
    return 0;
}

EXPORT int16_t TXFAXCANCEL(int16_t) {
    // The configuration tells which direction the shared engine is running, so this entry leaves a
    // receive session alone.
    if (g_engine.cfg == &g_tx_config && g_session.port_id >= 0) TxCancel();
    return 0;
}

EXPORT int16_t TXFAXCLOSEMAIN(int16_t) {
    CloseModemSession(g_session);
    return 0;
}

EXPORT int16_t FAXRXDATA(HWND window, WORD flags, WORD log_number, LPCSTR path) {
    clear_session();
    g_engine.cfg = &g_rx_config;
    g_session.flags = ModemSessionFlags::Receive;
    // Bit 15 marks the negative form and overrides bit 0. Otherwise bit 0 says that an open port
    // is handed over, with its id in the high byte: 0x0301 hands over port 3.
    const bool negative = flags & 0x8000;
    const bool handed_over = (flags & 1) && !negative;
    if (negative) g_session.flags |= ModemSessionFlags::HandedNegative;
    if (int16_t e = SetupPortSettings(g_session, true)) return e;
    // This follows SetupPortSettings so that the handed-over id is the one that stands when
    // OpenModemPort runs.
    if (handed_over) g_session.port_id = int16_t(flags >> 8);
    g_session.notify = window;
    if (int16_t e = OpenModemPort(g_session, handed_over)) return e;
    g_session.options[7] = '0';
    std::snprintf(g_session.file_name, sizeof g_session.file_name, "%s", path ? path : "");
    BindLineIo();
    ResetReceive(g_session.file_name, log_number, handed_over);
    return StartSessionTimer(g_session, window, engine_timer);
}

EXPORT int16_t FAXRXINTPROC(HWND, UINT, UINT, DWORD) {
    RunFaxTick(g_engine);
    return 0;
}

EXPORT int16_t RXFAXCANCEL(int16_t flag) {
    if (g_engine.cfg == &g_rx_config && g_session.port_id >= 0) RxCancel(flag);
    return 0;
}

EXPORT int16_t RXFAXCLOSEMAIN(int16_t flag) {
    // The receive is cancelled first, then its file is finished, and the port is closed last.
    if (g_session.flags & ModemSessionFlags::Receive) RXFAXCANCEL(flag);
    CloseReceiveFile();
    CloseModemSession(g_session);
    return 0;
}

EXPORT int16_t DODEDOUALRXGO() {
    // Manual is cleared and AnswerNow set in one assignment, and the other session flags are kept.
    g_session.flags =
        WORD((g_session.flags & ~ModemSessionFlags::Manual) | ModemSessionFlags::AnswerNow);
    return 0;
}
