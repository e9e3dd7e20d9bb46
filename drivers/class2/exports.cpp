// The driver's exported entries.
#include "kernel.h"
#include "kscore.h"
#include "ksmodem2.h"
#include "user.h"

#include <cstdio>

using namespace class2;

namespace {

void CALLBACK tx_timer(HWND, UINT, UINT, DWORD) {
    RunFaxTick(g_engine);
}

void CALLBACK rx_timer(HWND, UINT, UINT, DWORD) {
    RunFaxTick(g_engine);
}

} // namespace

EXPORT int16_t FAXTXDATA(HWND window, WORD job) {
    g_session = ModemSessionRecord{};
    g_session.port_id = -1;
    g_session.file = -1;
    g_engine = FaxEngine{};
    g_engine.cfg = &g_tx_config;
    if (int16_t e = SetupPortSettings(g_session, false)) return e;
    if (int16_t e = PrepareTransmit(job)) return e;
    g_session.notify = window;
    if (int16_t e = OpenModemPort(g_session, false)) return e;
    BindLineIo();
    TransmitProfile tp{};
    GETTRANSMITPROFILE(&tp);
    WORD c = JobControl();
    g_session.flags |= JobSessionFlags(c, tp.Control);
    PrepareDial();
    CopyJobTexts();
    g_session.options[7] = (c & 0x800) ? '1' : '0';
    g_engine.state = 0;
    g_engine.last_seen = -1;
    return StartSessionTimer(g_session, window, tx_timer);
}

EXPORT int16_t FAXTXINTPROC(HWND, UINT, UINT, DWORD) {
    RunFaxTick(g_engine);
    return 0;
}

EXPORT int16_t TXFAXCANCEL(int16_t) {
    TxCancel();
    return 0;
}

EXPORT int16_t TXFAXCLOSEMAIN(int16_t) {
    CloseModemSession(g_session);
    return 0;
}

EXPORT int16_t FAXRXDATA(HWND window, WORD flags, WORD log_number, LPCSTR path) {
    g_session = ModemSessionRecord{};
    g_session.port_id = -1;
    g_session.file = -1;
    g_engine = FaxEngine{};
    g_engine.cfg = &g_rx_config;
    if (int16_t e = SetupPortSettings(g_session, true)) return e;
    g_session.flags = ModemSessionFlags::Receive;
    bool handed = false;
    if (flags & 0x8000)
        g_session.flags |= ModemSessionFlags::HandedNegative;
    else if (flags & 1) {
        handed = true;
        g_session.port_id = int16_t(flags >> 8);
    }
    g_session.notify = window;
    std::snprintf(g_session.file_name, sizeof g_session.file_name, "%s", path ? path : "");
    if (int16_t e = OpenModemPort(g_session, handed)) return e;
    BindLineIo();
    ResetReceive(log_number, handed);
    return StartSessionTimer(g_session, window, rx_timer);
}

EXPORT int16_t FAXRXINTPROC(HWND, UINT, UINT, DWORD) {
    RunFaxTick(g_engine);
    return 0;
}

EXPORT int16_t RXFAXCANCEL(int16_t flag) {
    RxCancel(flag);
    return 0;
}

EXPORT int16_t RXFAXCLOSEMAIN(int16_t flag) {
    if (g_session.flags & ModemSessionFlags::Receive) {
        RxCancel(flag);
        FinishRxFile(); // the pages received so far keep their header
    }
    CloseModemSession(g_session);
    return 0;
}

// The waiting receive engine answers on its next tick.
EXPORT int16_t DODEDOUALRXGO() {
    g_session.flags =
        WORD((g_session.flags & ~ModemSessionFlags::Manual) | ModemSessionFlags::AnswerNow);
    return 0;
}
