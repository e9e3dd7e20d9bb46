// Receiving through the CAS manager: automatic answering, and the polling that reports a
// reception and moves its file to the name the receive program chose.
#include "casdrv.h"
#include "kscore.h"
#include "user.h"

#include <cstdio>
#include <cstring>

namespace kscas {
namespace {

// Answers calls through the CAS manager and follows one reception at a time with a timer.
// STARTRECEIVECAS turns answering on and starts the timer, and each tick of CASRXPOLLING then
// moves g_rx from WAITING to RECEIVING to COMPLETED. The window is told of the start, the progress
// and the end, the last with the finished job record. Closing or aborting during a reception does
// not cut the polling short: the tick that sees the event gone collects the result and releases
// everything.
WORD g_rx_speed = 0;

void CALLBACK rx_timer(HWND w, UINT m, UINT id, DWORD t) {
    CASRXPOLLING(w, m, id, t);
}

void close_rx() {
    if (g_rx.hCAS) CASCLOSE(g_rx.hCAS);
    g_rx.hCAS = 0;
}

} // namespace
} // namespace kscas

using namespace kscas;

EXPORT int16_t SETCASAUTORECEIVE(HWND window, int16_t on) {
    int16_t h = g_rx.hCAS;
    // A handle already open for the job is borrowed; only one opened here is closed again.
    const bool own = !h;
    if (own && !(h = OpenCas(window))) return 0x8B09;
    int16_t rings = 0;
    if (on) {
        ReceiveProfile rp{};
        GETRECEIVEPROFILE(&rp);
        rings = LOBYTE(WORD(rp.Rings));
    }
    // Zero rings turn answering off. Success means the manager gives back the same number that was
    // asked for.
    const int16_t got = CASAUTORECEIVE(h, 1, rings);
    if (own) CASCLOSE(h);
    // A reception in progress keeps its state, so that its end is still reported.
    if (g_rx.uStat != RECEIVING) g_rx.uStat = WAITING;
    return got == rings ? 0 : 1;
}

EXPORT int16_t GETCASAUTORECEIVESTATE(HWND window) {
    int16_t h = g_rx.hCAS;
    const bool own = !h;
    if (own && !(h = OpenCas(window))) return 0;
    const int16_t rings = CASAUTORECEIVE(h, 0, 0);
    if (own) CASCLOSE(h);
    return rings > 0 ? 1 : 0;
}

EXPORT LONG STARTRECEIVECAS(HWND window, WORD log, LPCSTR path) {
    // An open handle means a reception is being followed, and a reset would lose its event and
    // timer.
    if (g_rx.hCAS) return 0;
    g_rx = TheCASJob{};
    g_rx.hEvent = -1;
    g_rx_speed = 0;
    const int16_t h = OpenCas(window);
    if (!h) return 0x8B09;
    g_rx.hCAS = h;
    const LONG state = CASGETINSTALLEDSTATE(h);
    if ((state & 0xFFFF) != 0xFFFF) {
        close_rx();
        return 0x8E02;
    }
    char text[32];
    std::snprintf(text, sizeof text, "CAS Version %x.%x", unsigned(state >> 24) & 0xFF,
                  unsigned(state >> 16) & 0xFF);
    NotifyText(window, 1, text);
    Notify(window, 0, 9);
    OfflineRxScan(window, h);
    if (SETCASAUTORECEIVE(window, 1) != 0) {
        close_rx();
        return 0x8D15;
    }
    // No handle is held while waiting: each tick opens one and closes it again if no reception is
    // current. It stays open only from the start of a reception to its end.
    close_rx();
    g_rx.job = FaxJobRecord{};
    g_rx.job.JOB = log;
    g_rx.job.PORT = 5;
    g_rx.job.SPEED = 9600;
    CopyText(g_rx.job.FILENAME, sizeof g_rx.job.FILENAME, path ? path : "", 80);
    g_rx.window = window;
    g_rx.uStat = WAITING;
    g_rx.hEvent = -1;
    g_rx.lpfnTimerProc = MakeProcInstance(FARPROC(rx_timer), 0);
    if (!g_rx.lpfnTimerProc) return 0x8119;
    g_rx.uTimer = WORD(SetTimer(window, kPollTimer, kPollMs, TIMERPROC(g_rx.lpfnTimerProc)));
    if (!g_rx.uTimer) {
        FreeProcInstance(g_rx.lpfnTimerProc);
        g_rx.lpfnTimerProc = nullptr;
        return 0x811A;
    }
    return 0;
}

EXPORT int16_t CLOSERECEIVECAS(HWND window, int16_t) {
    const int16_t off = SETCASAUTORECEIVE(window, 0);
    Notify(window, 1, 0);
    Notify(window, 0, 26);
    // With a reception under way the timer stays, and CASRXPOLLING finishes the job. Otherwise all
    // is released here.
    if (g_rx.hEvent != -1) return g_rx.job.STATUS == kAbort ? int16_t(kAbort) : off;
    StopTheCASJob(g_rx);
    // Must come after SETCASAUTORECEIVE, which sets the state to WAITING.
    g_rx.uStat = COMPLETED;
    return off;
}

EXPORT int16_t ABORTCASCURRENTRXEVENT(int16_t) {
    // Only leaves a mark; the next tick that finds the reception current passes the abort to the
    // manager.
    g_rx.job.STATUS = kAbort;
    return 0;
}

EXPORT void CASRXPOLLING(HWND, UINT, UINT, DWORD) {
    if (g_rx.uStat == COMPLETED) return;
    CAS_ASSERT(g_rx.uTimer != 0);
    CAS_ASSERT(g_rx.uStat == WAITING || g_rx.uStat == RECEIVING);
    const HWND w = g_rx.window;
    if (!g_rx.hCAS && !(g_rx.hCAS = OpenCas(w))) return;
    int16_t current = -1;
    BYTE buf[CAS_HEADER_SIZE] = {};
    // The header may be trusted to describe an event only when this holds; the buffer starts as
    // zeros so that decoding is defined either way.
    const bool any = CASGETEVENTSTATUS(g_rx.hCAS, &current, buf) == 0;
    const CasControlHeader h = kestro::cas::decode_header(buf);
    if (g_rx.uStat == WAITING) {
        // A send task of the suite or another program is no reception.
        if (!any || h.event_type == CAS_EVENT_SEND) {
            close_rx();
            return;
        }
        // The reception is ours before the program hears of it, so that a close while it
        // handles these leaves the polling on until the reception ends.
        g_rx.hEvent = current;
        g_rx.uStat = RECEIVING;
        Notify(w, 8, MAKELPARAM(h.event_time, h.event_date));
        Notify(w, 108, 0);
        return;
    }
    // Another event current means ours has ended as well.
    if (any && current == g_rx.hEvent) {
        if (g_rx.job.STATUS == kAbort) CASABORTEVENT(g_rx.hCAS);
        const WORD code = HardwareState(g_rx.hCAS, g_rx_speed);
        if (code == 6) g_rx.job.SPEED = g_rx_speed;
        Notify(w, 0, code);
        char text[32];
        std::snprintf(text, sizeof text, "%u bps", unsigned(g_rx_speed));
        NotifyText(w, 1, text);
        // Reports the page in progress: with two pages done, it is page 3.
        if (code == 6) Notify(w, 7, MAKELPARAM(WORD(h.pages_done + 1), 0));
        Notify(w, 11, LPARAM(h.connect_seconds + 60 * h.connect_minutes + 3600 * h.connect_hours));
        // One byte longer than the field, so an identifier that fills it is not cut.
        char csid[sizeof h.remote_csid + 1] = {};
        CopyText(csid, sizeof csid, h.remote_csid, sizeof h.remote_csid);
        NotifyText(w, 2, csid);
        return;
    }
    g_rx.uStat = COMPLETED;
    ReadEventResult(g_rx.hCAS, g_rx.hEvent, g_rx.job);
    if (g_rx.job.STATUS == 0) {
        // FILENAME is the path given to STARTRECEIVECAS. If the move fails, its error replaces the
        // good status, as the program would not find the fax there.
        if (int16_t e = CASMOVERECEIVEDFILE(g_rx.hCAS, g_rx.hEvent, 1, g_rx.job.FILENAME))
            g_rx.job.STATUS = CasErrorCode(e);
    }
    // All is released before the window hears of the end, so its handler may call STARTRECEIVECAS
    // at once. That call clears g_rx, so the handler must first take what it needs from the
    // record.
    StopTheCASJob(g_rx);
    Notify(w, 9, reinterpret_cast<LPARAM>(&g_rx.job));
}
