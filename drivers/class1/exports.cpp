// The driver's exported entries.
#include "class1.h"
#include "kernel.h"
#include "ksjobs.h"
#include "kscore.h"
#include "user.h"

#include <cstring>
#include <type_traits>

using namespace c1;

namespace {

// Connects the job library's entry points to the sending and receiving engines. A start entry
// wipes the shared session record and engine, fills them from the job or its arguments, opens the
// port and starts a timer, whose procedure then carries the call forward step by step. The INTPROC
// entries run the same step directly, and the cancel and close entries end the work. Both
// directions use the one g_session and g_engine, so starting either discards the state of a
// session that is still open.
void CALLBACK tx_timer(HWND, UINT, UINT, DWORD) {
    TxIntProc();
}

void CALLBACK rx_timer(HWND, UINT, UINT, DWORD) {
    RxIntProc();
}

// The suite's jobs are behind the job seam from the moment the module loads.
const bool g_suite_jobs = (SetModemJobServices(ksmodem::SuiteJobServices()), true);

// The entries have the types the job library calls them by.
static_assert(std::is_same_v<decltype(&FAXTXDATA), FaxTxDataProc>);
static_assert(std::is_same_v<decltype(&FAXRXDATA), FaxRxDataProc>);
static_assert(std::is_same_v<decltype(&TXFAXCLOSEMAIN), DriverArgProc>);
static_assert(std::is_same_v<decltype(&TXFAXCANCEL), DriverArgProc>);
static_assert(std::is_same_v<decltype(&RXFAXCLOSEMAIN), DriverArgProc>);
static_assert(std::is_same_v<decltype(&RXFAXCANCEL), DriverArgProc>);
static_assert(std::is_same_v<decltype(&DODEDOUALRXGO), DriverVoidProc>);

} // namespace

namespace c1 {
void TxResetDial();
} // namespace c1

EXPORT WORD FAXTXDATA(HWND window, WORD job) {
    g_session = ModemSessionRecord{};
    // Zero counts as a real port id (FAXRXDATA accepts it), so "no port yet" has to be -1.
    g_session.port_id = -1;
    g_session.file = -1;
    g_engine = FaxEngine{};
    g_engine.cfg = &g_tx_config;
    // The job is read before the port is opened, so a bad job leaves the modem untouched. A
    // non-zero result from any of these steps is returned at once and no timer starts.
    if (WORD e = WORD(PrepareTransmit(job))) return e;
    if (WORD e = WORD(SetupPortSettings(g_session, false))) return e;
    g_session.notify = window;
    g_session.total_pages = g_session.total_pages ? g_session.total_pages : 0;
    if (WORD e = WORD(OpenModemPort(g_session, false))) return e;
    HeaderLineNeeded(g_session);
    WORD c = g_job.control;
    TransmitProfile tp{};
    GETTRANSMITPROFILE(&tp);
    g_session.flags |= JobSessionFlags(c, tp.Control);
    TxResetDial();
    std::snprintf(g_session.file_name, sizeof g_session.file_name, "%s", g_job.file_name);
    std::snprintf(g_session.phone, sizeof g_session.phone, "%s", g_job.phone);
    // QueryModulations passes this option on to SetOwnResolution, so job bit 0x800 decides whether
    // fine resolution is offered.
    g_session.options[7] = (c & 0x800) ? '1' : '0';
    g_engine.state = 0;
    g_engine.last_seen = -1;
    return WORD(StartSessionTimer(g_session, window, tx_timer));
}

EXPORT int16_t FAXTXINTPROC(HWND, UINT, UINT, DWORD) {
    TxIntProc();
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

EXPORT WORD FAXRXDATA(HWND window, int16_t flags_in, WORD log, LPCSTR path) {
    // The receive file's path must fit the session record whole: a cut path names another file.
    if (!path || !path[0] || std::strlen(path) >= sizeof g_session.file_name)
        return WORD(ModemErrorCode::CreateRxFile);
    const WORD flags = WORD(flags_in);
    g_session = ModemSessionRecord{};
    g_session.port_id = -1;
    g_session.file = -1;
    g_session.flags = ModemSessionFlags::Receive;
    g_engine = FaxEngine{};
    g_engine.cfg = &g_rx_config;
    // The high byte is a signed port id: 0x0301 hands over port 3, while 0xFF01 gives -1 and
    // counts as not handed over.
    const int8_t handed_id = int8_t(flags >> 8);
    const bool handed = (flags & 1) && handed_id >= 0;
    if (flags & 0x8000) g_session.flags |= ModemSessionFlags::HandedNegative;
    if (WORD e = WORD(SetupPortSettings(g_session, true))) return e;
    g_session.notify = window;
    if (handed) g_session.port_id = handed_id;
    if (WORD e = WORD(OpenModemPort(g_session, handed))) return e;
    g_session.options[7] = '0';
    std::snprintf(g_session.file_name, sizeof g_session.file_name, "%s", path);
    RxReset(handed, log);
    return WORD(StartSessionTimer(g_session, window, rx_timer));
}

EXPORT int16_t FAXRXINTPROC(HWND, UINT, UINT, DWORD) {
    RxIntProc();
    return 0;
}

EXPORT WORD RXFAXCANCEL(int16_t flag) {
    RxCancel(flag);
    return 0;
}

EXPORT WORD RXFAXCLOSEMAIN(int16_t flag) {
    // A receive session is cancelled and its engine closed while the port is still open; only then
    // is the session itself closed.
    if (g_session.flags & ModemSessionFlags::Receive) {
        RXFAXCANCEL(flag);
        RxClose();
    }
    CloseModemSession(g_session);
    return 0;
}

EXPORT WORD DODEDOUALRXGO() {
    // Only the flags change here; nothing is sent to the modem.
    g_session.flags =
        WORD((g_session.flags & ~ModemSessionFlags::Manual) | ModemSessionFlags::AnswerNow);
    return 0;
}
