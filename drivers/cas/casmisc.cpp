// What transmitting and receiving share: result codes, the board state, an event's result, and
// ending a job.
#include "casdrv.h"
#include "kernel.h"
#include "ksdocdb.h"
#include "task.h"
#include "user.h"

#include <cstdio>
#include <cstring>

namespace kscas {

// Holds the transmit and receive job states and the helpers that both directions and the log scans
// build on. Suite data is reached through a table of functions that can be replaced, while event
// data comes from control files read through the manager and decoded into headers. Results are
// turned into the suite's error codes before they land in a job record, and windows hear of them
// by WM_COMMAND. A handle of 0 and an event of -1 mean none throughout.
TheCASJob g_tx{}, g_rx{};

namespace {

void get_log_tag(int rx, LPSTR b) {
    rx ? GETRXLOGTAG(b) : GETTXLOGTAG(b);
}
void set_log_tag(int rx, LPCSTR t) {
    rx ? SETRXLOGTAG(t) : SETTXLOGTAG(t);
}
int16_t get_log_total(int rx, LONG* n) {
    return rx ? GETRXLOGTOTALENTRIES(n) : GETTXLOGTOTALENTRIES(n);
}
int16_t get_log_by_entry(int rx, LONG e, FaxJobRecord* r) {
    return rx ? GETRXLOGBYENTRY(e, r) : GETTXLOGBYENTRY(e, r);
}

const CasDriverServices kSuite{GETFAXJOB,   GETFAXCOVERPATH, GETFAXPAGES,   GETFAXPAGEFILE,
                               get_log_tag, set_log_tag,     get_log_total, get_log_by_entry,
                               GETTXLOG,    GETRXLOG};
const CasDriverServices* g_services = &kSuite;

} // namespace

const CasDriverServices& Services() {
    return *g_services;
}

// Results from zero up pass through. A result of -300 becomes 300 + 0x8900 = 0x8A2C, while -5 is
// below 256 and gives the general failure 0x817B.
WORD CasErrorCode(long result) {
    if (result >= 0) return WORD(result);
    const long n = -result;
    if (n >= 256) return WORD(n + 0x8900);
    // Small CAS errors are failures too, never success.
    return 0x817B;
}

WORD EventStatusCode(int16_t status) {
    if (status >= 0 && status <= 4) return 0;
    if (status == CAS_STATUS_ABORTED) return kAbort;
    return 0x817B;
}

// Speed is written only for a known speed code; otherwise the caller's last value stays. A failed
// query gives 25, the same code as state 0.
WORD HardwareState(int16_t hCAS, WORD& speed) {
    BYTE hw[CAS_HWSTATUS_SIZE] = {};
    if (CASGETHARDWARESTATUS(hCAS, hw) != 0) return 25;
    static constexpr WORD kCodes[8] = {25, 2, 15, 6, 6, 5, 7, 8};
    const BYTE b = hw[1];
    // The low three bits pick the state and the bits above them the speed, with bit 6 of the byte
    // ignored. For example 0x3B gives speed code 7, so 9600, and state 3, so 6; 0x7B gives the
    // same.
    switch ((b >> 3) & ~0x8) {
    case 0:
    case 16:
        speed = 300;
        break;
    case 4:
    case 20:
        speed = 2400;
        break;
    case 5:
    case 21:
        speed = 4800;
        break;
    case 6:
    case 22:
        speed = 7200;
        break;
    case 7:
    case 23:
        speed = 9600;
        break;
    case 17:
        speed = 14400;
        break;
    default:
        break;
    }
    return kCodes[b & 7];
}

bool ReadEventHeader(int16_t hCAS, int16_t event, int16_t queue, CasControlHeader& header,
                     CasFileRecord* first_file) {
    HFILE f = HFILE_ERROR;
    if (CASOPENFILE(hCAS, &f, event, 0, queue) != 0) return false;
    BYTE buf[CAS_HEADER_SIZE];
    bool ok = _lread(f, buf, sizeof buf) == sizeof buf;
    if (ok) header = kestro::cas::decode_header(buf);
    if (ok && first_file) {
        *first_file = CasFileRecord{};
        BYTE rec[CAS_FILE_RECORD_SIZE];
        // The result depends on the header alone: if the count is zero, or the seek or the read
        // fails, the caller gets true and an empty file record.
        if (header.file_count > 0 && _llseek(f, header.file_offset, 0) == header.file_offset &&
            _lread(f, rec, sizeof rec) == sizeof rec)
            *first_file = kestro::cas::decode_file_record(rec);
    }
    _lclose(f);
    return ok;
}

// The source needs no terminator within max_len, which suits fixed record fields. The result is
// always terminated, so size must be at least 1: 25 characters into a field of 21 leave the first
// 20.
void CopyText(char* dst, size_t size, const char* src, size_t max_len) {
    size_t n = strnlen(src, max_len);
    if (n >= size) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

bool ReadEventResult(int16_t hCAS, int16_t event, FaxJobRecord& r) {
    HFILE f = HFILE_ERROR;
    if (int16_t e = CASOPENFILE(hCAS, &f, event, 0, CAS_QUEUE_LOG)) {
        r.STATUS = CasErrorCode(e);
        return false;
    }
    BYTE buf[CAS_HEADER_SIZE];
    const bool ok = _lread(f, buf, sizeof buf) == sizeof buf;
    _lclose(f);
    if (!ok) {
        r.STATUS = 0x811C;
        return false;
    }
    const CasControlHeader h = kestro::cas::decode_header(buf);
    // A waiting event has no outcome yet. It is taken out of the task and log queues and reported
    // as 0x8111, and the rest of the record is still filled.
    if (h.event_status == CAS_STATUS_WAITING) {
        CASDELETEFILE(hCAS, event, 0, CAS_QUEUE_TASK);
        CASDELETEFILE(hCAS, event, 0, CAS_QUEUE_LOG);
        r.STATUS = 0x8111;
    } else {
        r.STATUS = EventStatusCode(h.event_status);
    }
    r.DURATION = WORD(h.connect_seconds + 60 * h.connect_minutes + 3600 * h.connect_hours);
    r.PAGEDONE = WORD(h.pages_done);
    r.DATE = h.event_date;
    r.TIME = h.event_time;
    r.RESOLUTION = h.transfer_type == 1 ? 100 : 200;
    CopyText(r.REMOTEID, sizeof r.REMOTEID, h.remote_csid, sizeof h.remote_csid);
    CopyText(r.APPL, sizeof r.APPL, h.app_tag, sizeof h.app_tag);
    return true;
}

// Leaves the job record, window and uStat alone, so the caller can still report the record and
// must set uStat itself. Cleared fields make a second call do nothing.
void StopTheCASJob(TheCASJob& j) {
    if (j.hCAS) CASCLOSE(j.hCAS);
    // The timer goes before its procedure instance, or a tick could call one already freed.
    if (j.uTimer) KillTimer(j.window, j.uTimer);
    if (j.lpfnTimerProc) FreeProcInstance(j.lpfnTimerProc);
    j.hCAS = 0;
    j.uTimer = 0;
    j.lpfnTimerProc = nullptr;
    j.hEvent = -1;
}

void Notify(HWND window, WPARAM code, LPARAM value) {
    // SendMessage waits for the window, so text and records passed by address need to live only
    // for this call.
    SendMessage(window, WM_COMMAND, code, value);
}

void NotifyText(HWND window, WPARAM code, const std::string& text) {
    Notify(window, code, reinterpret_cast<LPARAM>(text.c_str()));
}

void CasAssert(bool ok, const char* expression, const char* file, int line) {
    if (ok) return;
    char text[256];
    std::snprintf(text, sizeof text, "Expression %s, File %s, Line %d\n", expression, file, line);
    MessageBox(0, text, "ASSERTION FAILED", MB_TASKMODAL | MB_ICONSTOP);
    // Ends the calling program's task; the desktop goes on.
    throw kestro::task::Killed{};
}

int16_t OpenCas(HWND window) {
    const int16_t h = CASOPEN(HINSTANCE(GetWindowWord(window, GWW_HINSTANCE)), 1);
    // Failure becomes 0 so that handles can be tested as true or false.
    return h == CAS_OPEN_FAILED ? 0 : h;
}

bool CasInstalled(int16_t hCAS) {
    // Only the low word tells whether the manager is there; the start calls read the version from
    // the high word.
    return (CASGETINSTALLEDSTATE(hCAS) & 0xFFFF) == 0xFFFF;
}

} // namespace kscas

// Null brings the suite's own functions back. The pointer is kept, not the table, so the table
// must live as long as it is in use.
void SetCasDriverServices(const CasDriverServices* services) {
    kscas::g_services = services ? services : &kscas::kSuite;
}
