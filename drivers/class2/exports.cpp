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
    WORD f = g_session.flags;
    if (tp.Control & 0x8) f |= ModemSessionFlags::Pulse;
    if (c & 0x4) f |= ModemSessionFlags::CreditCard;
    if (c & 0x10) f |= ModemSessionFlags::OutsideLine;
    if (c & 0x20) f |= ModemSessionFlags::LongDistance;
    if (c & 0x400) f |= ModemSessionFlags::Manual;
    if (c & 0x2000) f |= ModemSessionFlags::PaperSaving;
    if (c & 0x200) f |= ModemSessionFlags::Control200;
    if (c & 0x1000) f |= ModemSessionFlags::International;
    g_session.flags = f;
    PrepareDial();
    CopyJobTexts();
    g_session.options[7] = (c & 0x800) ? '1' : '0';
    g_session.proc = MakeProcInstance(FARPROC(tx_timer), 0);
    if (!g_session.proc) {
        CloseModemSession(g_session);
        return ModemErrorCode::NoProcInstance;
    }
    g_engine.state = 0;
    g_engine.last_seen = -1;
    g_session.active_timer =
        SetTimer(window, g_session.timer_id, g_session.interval, TIMERPROC(g_session.proc));
    if (!g_session.active_timer) {
        CloseModemSession(g_session);
        return ModemErrorCode::NoTimer;
    }
    return 0;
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
    g_session.proc = MakeProcInstance(FARPROC(rx_timer), 0);
    if (!g_session.proc) {
        CloseModemSession(g_session);
        return ModemErrorCode::NoProcInstance;
    }
    g_session.active_timer =
        SetTimer(window, g_session.timer_id, g_session.interval, TIMERPROC(g_session.proc));
    if (!g_session.active_timer) {
        CloseModemSession(g_session);
        return ModemErrorCode::NoTimer;
    }
    return 0;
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
