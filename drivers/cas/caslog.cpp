// The manager's log events as log records of the suite, and deleting them with the suite's logs.
#include "casdrv.h"
#include "kscore.h"
#include "ksmodem.h"

#include <cstdio>
#include <cstring>

namespace kscas {
namespace {

// Brings faxes the CAS manager handled while the suite was not watching into the suite's logs, and
// deletes the manager's events along with the suite's records. Each scan takes the stamp of the
// suite's newest log entry, walks a manager queue and sends the window a message 13 for each newer
// event it can use. The exported ADD calls open the manager themselves through with_cas, while the
// scans can also run on a handle the caller already holds. For deletion, event type, date and time
// tie a suite record to its event.
struct Stamp {
    WORD date = 0, time = 0;
};

// DATE and TIME of the newest entry of a log; 0 and 0 when it is empty or cannot be read.
Stamp newest_entry(int rx) {
    const CasDriverServices& s = Services();
    char saved[64] = {};
    // The log tag is a setting that outlives this call, so it is saved here and put back below
    // whether or not an entry was read.
    s.get_log_tag(rx, saved);
    s.set_log_tag(rx, "DateTime-");
    Stamp st;
    LONG n = 0;
    FaxJobRecord r{};
    if (s.get_log_total(rx, &n) == 0 && n > 0 && s.get_log_by_entry(rx, 1, &r) == 0) {
        st.date = r.DATE;
        st.time = r.TIME;
    }
    s.set_log_tag(rx, saved);
    return st;
}

// The date decides first and the time only breaks a tie. An equal stamp is not newer, so the event
// behind the newest log entry is not added a second time.
bool newer(WORD date, WORD time, const Stamp& s) {
    return date > s.date || (date == s.date && time > s.time);
}

std::string doc_path() {
    ProgramProfile pp{};
    GETPROGRAMPROFILE(&pp);
    std::string d(pp.DocPath, strnlen(pp.DocPath, sizeof pp.DocPath));
    if (!d.empty() && d.back() != '\\') d += '\\';
    return d;
}

// The dial string as a log shows it: no dial-mode letter, access and card codes masked.
std::string logged_phone(const CasControlHeader& h) {
    std::string p(h.phone, strnlen(h.phone, sizeof h.phone));
    if (!p.empty() && (p[0] == 'T' || p[0] == 'P')) p.erase(0, 1);
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    DialInputs in;
    in.access_code.assign(st.AccessCode, strnlen(st.AccessCode, sizeof st.AccessCode));
    in.credit_card.assign(st.CreditCard, strnlen(st.CreditCard, sizeof st.CreditCard));
    return MaskDialText(p, in);
}

// Moves a good offline reception to rx.dcx in the document directory, or to the first free
// rxNNN.dcx while an earlier one still sits there; false when it cannot be moved.
bool move_offline_file(int16_t hCAS, int16_t ev, std::string& name) {
    // Tries rx.dcx, then rx001.dcx up to rx999.dcx. Only a name already taken leads to the next
    // number; another error ends the search, since a new name would not cure it.
    const std::string dir = doc_path();
    for (int n = 0; n < 1000; ++n) {
        char file[16];
        if (n == 0)
            std::snprintf(file, sizeof file, "rx.dcx");
        else
            std::snprintf(file, sizeof file, "rx%03d.dcx", n);
        name = dir + file;
        const int16_t rc = CASMOVERECEIVEDFILE(hCAS, ev, 1, name.c_str());
        if (rc == 0) return true;
        if (rc != CAS_E_FILE_EXISTS) break;
    }
    name.clear();
    return false;
}

// Calls f for each event of the queue until f returns false or the manager finds no more.
template <class F> void for_each_event(int16_t hCAS, int16_t queue, F f) {
    int16_t ev = -1;
    for (int16_t rc = CASFINDFIRST(hCAS, &ev, -1, 0, queue); rc == 0;
         rc = CASFINDNEXT(hCAS, &ev, queue))
        if (!f(ev)) break;
}

using ScanFn = int16_t (*)(HWND, int16_t);

// Gives -1 when the manager cannot be opened or is not installed, else the scan's own result. The
// handle opened here is closed on each of these ways out.
int16_t with_cas(HWND window, ScanFn scan) {
    const int16_t h = OpenCas(window);
    if (!h) return -1;
    if (!CasInstalled(h)) {
        CASCLOSE(h);
        return -1;
    }
    const int16_t rc = scan(window, h);
    CASCLOSE(h);
    return rc;
}

} // namespace

int16_t OfflineTxScan(HWND window, int16_t hCAS) {
    BYTE q[CAS_QSTATUS_SIZE];
    if (CASGETQUEUESTATUS(hCAS, q, CAS_QUEUE_LOG) < 0) return -1;
    FaxJobRecord rec{};
    // Read once before the loop: the window may log the records it is sent, and a stamp read later
    // would then hide events still to come.
    const Stamp last = newest_entry(0);
    int16_t ev = -1;
    int16_t rc = CASFINDFIRST(hCAS, &ev, -1, 0, CAS_QUEUE_LOG);
    for (; rc == 0; rc = CASFINDNEXT(hCAS, &ev, CAS_QUEUE_LOG)) {
        CasControlHeader h{};
        CasFileRecord file{};
        if (!ReadEventHeader(hCAS, ev, CAS_QUEUE_LOG, h, &file)) continue;
        if (h.event_type != CAS_EVENT_SEND || !newer(h.event_date, h.event_time, last)) continue;
        rec.PORT = 5;
        rec.SPEED = 9600;
        rec.STATUS = EventStatusCode(h.event_status);
        // A connection of 1 hour, 2 minutes and 5 seconds gives 5 + 120 + 3600 = 3725 seconds.
        rec.DURATION = WORD(h.connect_seconds + 60 * h.connect_minutes + 3600 * h.connect_hours);
        rec.PAGEDONE = WORD(h.pages_done);
        rec.DATE = h.event_date;
        rec.TIME = h.event_time;
        rec.RESOLUTION = h.transfer_type == 1 ? 100 : 200;
        CopyText(rec.REMOTEID, sizeof rec.REMOTEID, h.remote_csid, sizeof h.remote_csid);
        CopyText(rec.FILENAME, sizeof rec.FILENAME, file.path, sizeof file.path);
        CopyText(rec.NAME, sizeof rec.NAME, h.dest_name, sizeof h.dest_name);
        CopyText(rec.APPL, sizeof rec.APPL, h.app_tag, sizeof h.app_tag);
        const std::string phone = logged_phone(h);
        CopyText(rec.PHONE, sizeof rec.PHONE, phone.c_str(), phone.size());
        CopyText(rec.COMMENT, sizeof rec.COMMENT, "Offline CAS job", 100);
        // Notify returns only when the window has handled the message, so one local record can be
        // passed by address and filled again for the next event.
        Notify(window, 13, reinterpret_cast<LPARAM>(&rec));
    }
    return rc;
}

int16_t OfflineRxScan(HWND window, int16_t hCAS) {
    BYTE q[CAS_QSTATUS_SIZE];
    if (CASGETQUEUESTATUS(hCAS, q, CAS_QUEUE_RECEIVE) < 0) return -1;
    FaxJobRecord rec{};
    const Stamp last = newest_entry(1);
    int16_t sent = 0;
    for_each_event(hCAS, CAS_QUEUE_RECEIVE, [&](int16_t ev) {
        // The loop walks the receive queue, but ReadEventResult takes the result from the log
        // queue. Unreadable and already logged events are passed over, and the scan goes on.
        if (!ReadEventResult(hCAS, ev, rec) || !newer(rec.DATE, rec.TIME, last)) return true;
        // The record is reused, so a failed reception would otherwise carry the file name of the
        // one before it.
        rec.FILENAME[0] = 0;
        if (rec.STATUS == 0) {
            std::string name;
            // A good reception whose file cannot be moved is not reported, so no record names a
            // file that is not there.
            if (!move_offline_file(hCAS, ev, name)) return true;
            CopyText(rec.FILENAME, sizeof rec.FILENAME, name.c_str(), name.size());
        }
        rec.PORT = 5;
        rec.SPEED = 9600;
        CopyText(rec.COMMENT, sizeof rec.COMMENT, "Offline CAS job", 100);
        Notify(window, 13, reinterpret_cast<LPARAM>(&rec));
        ++sent;
        return true;
    });
    return sent;
}

} // namespace kscas

using namespace kscas;

EXPORT int16_t ADDOFFLINECASTXLOGS(HWND window) {
    return with_cas(window, OfflineTxScan);
}

EXPORT int16_t ADDOFFLINECASRXLOGS(HWND window) {
    return with_cas(window, OfflineRxScan);
}

EXPORT int16_t DELETEALOGFROMCAS(HWND window, WORD log, int16_t receive) {
    const int16_t h = OpenCas(window);
    if (!h) return 0;
    if (!CasInstalled(h)) {
        CASCLOSE(h);
        return 0;
    }
    // Only the low byte counts: 0x0100 means transmit.
    const bool rx = LOBYTE(WORD(receive)) != 0;
    FaxJobRecord r{};
    LONG entry = 0;
    const int16_t got =
        rx ? Services().get_rx_log(log, &r, &entry) : Services().get_tx_log(log, 0, &r, &entry);
    // Without the suite's record there is no date and time to look for, so no event is deleted;
    // the call still returns 1.
    if (got == 0) {
        for_each_event(h, CAS_QUEUE_LOG, [&](int16_t ev) {
            CasControlHeader hd{};
            if (!ReadEventHeader(h, ev, CAS_QUEUE_LOG, hd, nullptr)) return true;
            if (hd.event_type != (rx ? CAS_EVENT_RECEIVE : CAS_EVENT_SEND) ||
                hd.event_date != r.DATE || hd.event_time != r.TIME)
                return true;
            CASDELETEFILE(h, ev, 0, CAS_QUEUE_LOG);
            // A reception is held in two queues under the same event number, so both entries go.
            if (rx) CASDELETEFILE(h, ev, 0, CAS_QUEUE_RECEIVE);
            // Stops at the first match: one log record removes one event.
            return false;
        });
    }
    CASCLOSE(h);
    return 1;
}

EXPORT int16_t DELETEALLLOGSFROMCAS(HWND window, int16_t receive) {
    const int16_t h = OpenCas(window);
    if (!h) return 0;
    if (!CasInstalled(h)) {
        CASCLOSE(h);
        return 0;
    }
    const int flag = LOBYTE(WORD(receive));
    for_each_event(h, CAS_QUEUE_LOG, [&](int16_t ev) {
        CasControlHeader hd{};
        // An event whose header cannot be read gets -1, which a byte value cannot equal, so it is
        // kept.
        const int type = ReadEventHeader(h, ev, CAS_QUEUE_LOG, hd, nullptr) ? hd.event_type : -1;
        // The caller's low byte is compared with the event type itself, so here it must be that
        // type's value and not just nonzero.
        if (type == flag) {
            CASDELETEFILE(h, ev, 0, CAS_QUEUE_LOG);
            if (flag) CASDELETEFILE(h, ev, 0, CAS_QUEUE_RECEIVE);
        }
        return true;
    });
    CASCLOSE(h);
    return 1;
}
