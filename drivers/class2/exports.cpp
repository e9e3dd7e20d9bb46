// The driver's exported entries.
#include "kernel.h"
#include "ksjobs.h"
#include "kscore.h"
#include "ksmodem2.h"
#include "user.h"

#include <cstdio>
#include <type_traits>

using namespace class2;

namespace {

// The suite's jobs are behind the job seam from the moment the module loads.
const bool g_suite_jobs = (SetModemJobServices(ksmodem::SuiteJobServices()), true);

// Each tick runs the engine once; which state table it follows depends on the cfg set by the entry
// that started the session.
void CALLBACK tx_timer(HWND, UINT, UINT, DWORD) {
    RunFaxTick(g_engine);
}

void CALLBACK rx_timer(HWND, UINT, UINT, DWORD) {
    RunFaxTick(g_engine);
}

// The entries have the types the job library calls them by.
static_assert(std::is_same_v<decltype(&FAXTXDATA), FaxTxDataProc>);
static_assert(std::is_same_v<decltype(&FAXRXDATA), FaxRxDataProc>);
static_assert(std::is_same_v<decltype(&TXFAXCLOSEMAIN), DriverArgProc>);
static_assert(std::is_same_v<decltype(&TXFAXCANCEL), DriverArgProc>);
static_assert(std::is_same_v<decltype(&RXFAXCLOSEMAIN), DriverArgProc>);
static_assert(std::is_same_v<decltype(&RXFAXCANCEL), DriverArgProc>);
static_assert(std::is_same_v<decltype(&DODEDOUALRXGO), DriverVoidProc>);

} // namespace

// Builds a transmit session from scratch and starts its timer. Each step that fails returns its
// code at once, before any tick has run. The job is loaded before the port is opened, so a bad job
// never touches the modem.
EXPORT WORD FAXTXDATA(HWND window, WORD job) {
    g_session = ModemSessionRecord{};
    // -1 marks the port and the file as not open, since 0 could be a real handle.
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
    // Added to the flags already set, and done before PrepareDial so that the dial step sees them.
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

EXPORT WORD TXFAXCANCEL(int16_t) {
    TxCancel();
    return 0;
}

EXPORT WORD TXFAXCLOSEMAIN(int16_t) {
    CloseModemSession(g_session);
    return 0;
}

// The receive counterpart, where flags_in also says where the port comes from. Bit 15 is tested
// first and wins over bit 0.
EXPORT WORD FAXRXDATA(HWND window, int16_t flags_in, WORD log_number, LPCSTR path) {
    const WORD flags = WORD(flags_in);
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
        // The caller's open port sits in the high byte: 0x0301 means port 3, already open.
        // OpenModemPort is told so through handed.
        g_session.port_id = int16_t(flags >> 8);
    }
    g_session.notify = window;
    // A null path becomes an empty name, and a long one is cut to the size of the field.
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

EXPORT WORD RXFAXCANCEL(int16_t flag) {
    RxCancel(flag);
    return 0;
}

EXPORT WORD RXFAXCLOSEMAIN(int16_t flag) {
    // A transmit session has no receive file to finish, so this part is skipped for it; the
    // session is closed either way.
    if (g_session.flags & ModemSessionFlags::Receive) {
        RxCancel(flag);
        FinishRxFile(); // the pages received so far keep their header
    }
    CloseModemSession(g_session);
    return 0;
}

// The waiting receive engine answers on its next tick.
EXPORT WORD DODEDOUALRXGO() {
    // Both flags change in one assignment, so the engine can't see Manual cleared without
    // AnswerNow set.
    g_session.flags =
        WORD((g_session.flags & ~ModemSessionFlags::Manual) | ModemSessionFlags::AnswerNow);
    return 0;
}
