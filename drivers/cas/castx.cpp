// Transmitting through the CAS manager: the control file of a job, its submission and the
// polling that reports the task's progress and end.
#include "casdrv.h"
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"
#include "ksmodem.h"
#include "user.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kscas {
namespace {

// Sends one fax job at a time through the CAS manager. STARTTRANSMITCAS opens the manager, has
// FaxJob2ControlFile write a control file that names the cover and the document, submits it and
// starts a timer. CASTXPOLLING then takes g_tx from WAITING through SENDING to COMPLETED,
// reporting progress to the window and at the end the job record. The control file step relies on
// g_tx.hCAS being open already, and g_tx.job is filled there from the suite's job.
WORD g_tx_speed = 0;

void CALLBACK tx_timer(HWND w, UINT m, UINT id, DWORD t) {
    CASTXPOLLING(w, m, id, t);
}

void close_tx() {
    if (g_tx.hCAS) CASCLOSE(g_tx.hCAS);
    g_tx.hCAS = 0;
}

std::string doc_path() {
    ProgramProfile pp{};
    GETPROGRAMPROFILE(&pp);
    std::string d(pp.DocPath, strnlen(pp.DocPath, sizeof pp.DocPath));
    if (!d.empty() && d.back() != '\\') d += '\\';
    return d;
}

// Copies the document's pages in order into one DCX file.
int16_t merge_pages(const std::string& dest, DWORD label, int16_t pages, HWND window) {
    FaxFileInfo info{'0', 0, 0};
    FAXFILEHANDLE out = OPENDCXFILE(dest.c_str(), FAXOPEN_CREATE, &info);
    if (!out) return 0x811E;
    FAXFILEHANDLE src = 0;
    std::string open_path;
    int16_t rc = 0;
    for (int16_t p = 1; p <= pages && !rc; ++p) {
        int16_t in_file = 0, type = 0;
        char path[128] = {};
        if (Services().get_fax_page_file(label, p, &in_file, &type, path, window) != 0) {
            rc = 0x8115;
            break;
        }
        // Pages that follow each other in the same file share one open source; it is reopened only
        // when the path changes.
        if (!src || open_path != path) {
            if (src) CLOSEDCXFILE(src);
            FaxFileInfo si{};
            src = OPENDCXFILE(path, FAXOPEN_READ, &si);
            open_path = path;
            if (!src) {
                rc = 0x8115;
                break;
            }
        }
        FaxPageInfo pi{};
        const LONG size = OPENPAGEDCXFILE(src, SHORT(in_file ? in_file : 1), FAXOPEN_READ, &pi);
        // The source page number comes from its file, where 0 counts as 1, but the output page is
        // the document's own number p. This puts pages from several files into document order.
        if (size < 0 || OPENPAGEDCXFILE(out, p, FAXOPEN_CREATE, &pi) < 0) {
            rc = 0x8115;
            break;
        }
        std::vector<BYTE> buf;
        // The size comes from the file, so a page too large for memory ends as an error code and
        // not as an exception leaving the driver.
        try {
            buf.assign(size_t(size), 0);
        } catch (const std::bad_alloc&) {
            rc = 0x8121;
            break;
        }
        if (READDCXFILE(src, buf.data(), size) != size)
            rc = 0x811C;
        else if (WRITEDCXFILE(out, buf.data(), size) != size)
            rc = 0x811D;
        CLOSEPAGEDCXFILE(src);
        CLOSEPAGEDCXFILE(out);
    }
    if (src) CLOSEDCXFILE(src);
    // Closing can fail as well and then counts as a write error, but it does not hide an earlier
    // code.
    if (CLOSEDCXFILE(out) != 0 && !rc) rc = 0x811D;
    return rc;
}

// Writes all of a buffer; false on a short write.
bool write_all(HFILE f, const BYTE* data, UINT n) {
    return _lwrite(f, data, n) == n;
}

} // namespace

int16_t GetDcxFile(std::string& path, HWND window) {
    path.clear();
    // The document the transmit program prepared for the line, else the job's own.
    const DWORD label = g_tx.job.TEMPFLABEL ? g_tx.job.TEMPFLABEL : g_tx.job.FAXLABEL;
    const int16_t pages = Services().get_fax_pages(label, window);
    // A document without pages cannot be sent: nothing is sent as if it were.
    if (pages < 1) return 0x8115;
    std::string first;
    bool one_file = true;
    for (int16_t p = 1; p <= pages && one_file; ++p) {
        int16_t in_file = 0, type = 0;
        char file[128] = {};
        if (Services().get_fax_page_file(label, p, &in_file, &type, file, window) != 0)
            return 0x8115;
        if (p == 1) first = file;
        // The file can be sent as it stands only if document page p is also its page p. Pages 1,
        // 2, 3 of one file pass; a document starting at page 2 of a file, or changing files, must
        // be merged.
        one_file = first == file && (in_file ? in_file : 1) == p;
    }
    if (one_file) {
        FaxFileInfo info{};
        FAXFILEHANDLE h = OPENDCXFILE(first.c_str(), FAXOPEN_READ, &info);
        if (!h) return 0x8115;
        CLOSEDCXFILE(h);
        // The file may hold more pages than the document. If the document uses two pages of a
        // three-page file, sending it directly would send the third too, so it is merged instead.
        if (info.page_count == pages) {
            path = first;
            return 0;
        }
    }
    // The name is fixed, so a later merge replaces this file. It is left in place on success,
    // because the control file names it.
    const std::string dest = doc_path() + "castmp.dcx";
    if (int16_t rc = merge_pages(dest, label, pages, window)) {
        // No half-merged document stays behind.
        OFSTRUCT of{};
        OpenFile(dest.c_str(), &of, OF_DELETE);
        return rc;
    }
    path = dest;
    return 0;
}

int16_t FaxJob2ControlFile(HWND window, WORD job, std::string& path) {
    path.clear();
    // A reference to the shared job: what is loaded or changed here is also what CASTXPOLLING
    // hands to the window at the end.
    FaxJobRecord& r = g_tx.job;
    if (Services().get_fax_job(job, &r) != 0) return 0x817B;
    CasControlHeader h{};
    h.event_type = CAS_EVENT_SEND;
    // Resolutions 0 and 100 become type 1 and all others type 0; the log side turns type 1 back
    // into 100 and the rest into 200.
    h.transfer_type = (r.RESOLUTION == 0 || r.RESOLUTION == 100) ? 1 : 0;
    // Must agree with the records gathered below, which test the same two conditions: a job with
    // document and cover gives 2.
    h.file_count = WORD((r.FAXLABEL ? 1 : 0) + ((r.CONTROL & 0x1) ? 1 : 0));
    // The file records are written straight after the header, so the first one starts at the
    // header's size.
    h.file_offset = WORD(CAS_HEADER_SIZE);

    TransmitProfile tp{};
    GETTRANSMITPROFILE(&tp);
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    // The number and the station's dial parts pass the dial rule before any file is written.
    std::string number;
    if (FilterDialNumber(std::string_view(r.PHONE, strnlen(r.PHONE, sizeof r.PHONE)), number))
        return 0x8127;
    WORD flags = 0;
    if (r.CONTROL & 0x4) flags |= ModemSessionFlags::CreditCard;
    if (r.CONTROL & 0x10) flags |= ModemSessionFlags::OutsideLine;
    if (r.CONTROL & 0x20) flags |= ModemSessionFlags::LongDistance;
    if (r.CONTROL & 0x1000) flags |= ModemSessionFlags::International;
    DialInputs in = StationDialInputs(number, flags);
    if (FilterDialParts(in)) return 0x8127;
    const DialParts d = BuildDialStrings(in);
    // Building the dial strings can itself make the call long distance; the job record then takes
    // the bit too, so that it tells how the call was dialled.
    if ((d.flags & ModemSessionFlags::LongDistance) && !(r.CONTROL & 0x20)) r.CONTROL |= 0x20;
    // The leading letter chooses pulse or tone and is part of the length checked next. The log
    // scan strips it again.
    const std::string dial =
        std::string((tp.Control & 0x8) ? "P" : "T") + d.part[0] + d.part[1] + d.part[2];
    // A dial string cut to fit would call another number.
    if (dial.size() >= sizeof h.phone) return 0x8127;
    std::snprintf(h.phone, sizeof h.phone, "%s", dial.c_str());
    CopyText(h.app_tag, sizeof h.app_tag, r.APPL, sizeof r.APPL);
    h.cover_flag = 0;
    h.flag217 = (r.CONTROL & 0x2) ? 0 : 1;
    CopyText(h.dest_name, sizeof h.dest_name, r.NAME, sizeof r.NAME);
    CopyText(h.sender_name, sizeof h.sender_name, st.StationID, sizeof st.StationID);

    std::vector<CasFileRecord> files;
    // The cover goes into the list before the document, so its record comes first in the control
    // file.
    if (r.CONTROL & 0x1) {
        CasFileRecord c{};
        c.file_type = CAS_FILE_DCX;
        char cover[128] = {};
        Services().get_cover_path(cover);
        CopyText(c.path, sizeof c.path, cover, sizeof cover);
        files.push_back(c);
    }
    if (r.FAXLABEL) {
        std::string doc;
        // May write a merged file, so it comes after the number has been accepted.
        if (int16_t rc = GetDcxFile(doc, window)) return rc;
        CasFileRecord f{};
        f.file_type = CAS_FILE_DCX;
        CopyText(f.path, sizeof f.path, doc.c_str(), doc.size());
        files.push_back(f);
    }

    char block[CAS_EXTDATA_SIZE] = {};
    if (int16_t e = CASGETEXTERNALDATA(g_tx.hCAS, block)) return int16_t(CasErrorCode(e));
    // The text at the start of the block is used as the directory for the control file; it gets a
    // closing backslash only if it is not empty.
    std::string file(block, strnlen(block, sizeof block));
    if (!file.empty() && file.back() != '\\') file += '\\';
    file += "KESTRO.ECF";
    // The dial string may carry the access and card codes: the file is the user's alone.
    if (!kestro::cas::create_private_file(file.c_str())) return 0x811E;
    // Opens the file just made instead of creating it anew, so the private file is the one written
    // to.
    const HFILE f = _lopen(file.c_str(), WRITE);
    if (f == HFILE_ERROR) return 0x811E;
    BYTE buf[CAS_HEADER_SIZE];
    kestro::cas::encode_header(h, buf);
    bool ok = write_all(f, buf, sizeof buf);
    for (size_t i = 0; ok && i < files.size(); ++i) {
        BYTE rec[CAS_FILE_RECORD_SIZE];
        kestro::cas::encode_file_record(files[i], rec);
        ok = write_all(f, rec, sizeof rec);
    }
    _lclose(f);
    if (!ok) return 0x811D;
    // Set only when header and records are complete, so a failed call leaves the caller an empty
    // path.
    path = file;
    return 0;
}

} // namespace kscas

using namespace kscas;

EXPORT LONG STARTTRANSMITCAS(HWND window, WORD job) {
    // Releases nothing, so an earlier job must have ended through CASTXPOLLING or CLOSETRANSMITCAS
    // before this.
    g_tx = TheCASJob{};
    g_tx.hEvent = -1;
    g_tx_speed = 0;
    CAS_ASSERT(!g_tx.hCAS && !g_tx.uTimer && !g_tx.lpfnTimerProc);
    g_tx.window = window;
    const int16_t h = OpenCas(window);
    if (!h) return 0x8B09;
    g_tx.hCAS = h;
    const LONG state = CASGETINSTALLEDSTATE(h);
    if ((state & 0xFFFF) != 0xFFFF) {
        close_tx();
        return 0x8E02;
    }
    char text[32];
    std::snprintf(text, sizeof text, "CAS Version %x.%x", unsigned(state >> 24) & 0xFF,
                  unsigned(state >> 16) & 0xFF);
    NotifyText(window, 1, text);
    // Runs before the new task is submitted, so that this job cannot turn up among the offline
    // ones.
    OfflineTxScan(window, h);
    std::string path;
    if (int16_t rc = FaxJob2ControlFile(window, job, path)) {
        close_tx();
        // The codes have the top bit set, and an int16_t would reach LONG as a negative number.
        // Through WORD, 0x8127 arrives as 33063 and not as -32473.
        return WORD(rc);
    }
    const int16_t ev = CASSUBMITTASK(h, path.c_str());
    if (ev < 0) {
        close_tx();
        return CasErrorCode(ev);
    }
    // Event and state are set before the timer exists, because CASTXPOLLING asserts both on its
    // ticks.
    g_tx.hEvent = ev;
    g_tx.uStat = WAITING;
    g_tx.lpfnTimerProc = MakeProcInstance(FARPROC(tx_timer), 0);
    if (!g_tx.lpfnTimerProc) {
        close_tx();
        return 0x8119;
    }
    g_tx.uTimer = WORD(SetTimer(window, kPollTimer, kPollMs, TIMERPROC(g_tx.lpfnTimerProc)));
    if (!g_tx.uTimer) {
        FreeProcInstance(g_tx.lpfnTimerProc);
        g_tx.lpfnTimerProc = nullptr;
        close_tx();
        return 0x811A;
    }
    return 0;
}

EXPORT int16_t CLOSETRANSMITCAS(HWND, int16_t) {
    // After a normal end the handle is already 0 and there is nothing left to release.
    if (g_tx.hCAS) StopTheCASJob(g_tx);
    g_tx.uStat = COMPLETED;
    return 0;
}

EXPORT int16_t ABORTCASCURRENTTXEVENT(int16_t) {
    // Only leaves a mark. A job still waiting in the queue is not stopped by it; the abort goes to
    // the manager at a tick that finds the event current in state SENDING.
    g_tx.job.STATUS = kAbort;
    return 0;
}

EXPORT void CASTXPOLLING(HWND, UINT, UINT, DWORD) {
    // A tick that comes after the end would otherwise fail the timer assertion and end the
    // program.
    if (g_tx.uStat == COMPLETED) return;
    CAS_ASSERT(g_tx.uTimer != 0);
    CAS_ASSERT(g_tx.uStat == WAITING || g_tx.uStat == SENDING);
    CAS_ASSERT(g_tx.hEvent >= 0);
    int16_t current = -1;
    BYTE buf[CAS_HEADER_SIZE] = {};
    const bool any = CASGETEVENTSTATUS(g_tx.hCAS, &current, buf) == 0;
    const bool ours = any && current == g_tx.hEvent;
    const HWND w = g_tx.window;
    if (g_tx.uStat == WAITING) {
        // The first tick that finds the task current only changes the state; progress is reported
        // from the next one on.
        if (ours) {
            g_tx.uStat = SENDING;
            return;
        }
        // A task the manager ended without ever making it current (a file it could not read)
        // is no longer in the task queue: its result is in the log.
        int16_t ev = -1;
        bool queued = false;
        for (int16_t rc = CASFINDFIRST(g_tx.hCAS, &ev, -1, 0, CAS_QUEUE_TASK); rc == 0 && !queued;
             rc = CASFINDNEXT(g_tx.hCAS, &ev, CAS_QUEUE_TASK))
            queued = ev == g_tx.hEvent;
        // Still queued means wait for another tick. If it is gone, control falls through to the
        // result below, just as when a task being sent is no longer current.
        if (queued) return;
    } else if (ours) {
        if (g_tx.job.STATUS == kAbort) CASABORTEVENT(g_tx.hCAS);
        const CasControlHeader h = kestro::cas::decode_header(buf);
        const WORD code = HardwareState(g_tx.hCAS, g_tx_speed);
        if (code == 6) g_tx.job.SPEED = g_tx_speed;
        Notify(w, 0, code);
        char text[32];
        std::snprintf(text, sizeof text, "%u bps", unsigned(g_tx_speed));
        NotifyText(w, 1, text);
        // The low word is the page in progress, the high word the total: with one of three pages
        // done, 2 and 3.
        if (code == 6) Notify(w, 7, MAKELPARAM(WORD(h.pages_done + 1), WORD(h.total_pages)));
        Notify(w, 11, LPARAM(h.connect_seconds + 60 * h.connect_minutes + 3600 * h.connect_hours));
        char csid[sizeof h.remote_csid + 1] = {};
        CopyText(csid, sizeof csid, h.remote_csid, sizeof h.remote_csid);
        NotifyText(w, 2, csid);
        return;
    }
    g_tx.uStat = COMPLETED;
    // Needs the handle and the event number, both of which StopTheCASJob clears, so the result is
    // read first.
    ReadEventResult(g_tx.hCAS, g_tx.hEvent, g_tx.job);
    // Comes before the last message, so that the window's handler may start the next job.
    // STARTTRANSMITCAS clears the record passed here, so the handler must use it first.
    StopTheCASJob(g_tx);
    Notify(w, 9, reinterpret_cast<LPARAM>(&g_tx.job));
}
