// The transmit engine: 42 states from waking the modem to the final record.
#include "class1.h"
#include "kernel.h"
#include "kscore.h"
#include "ksjobs.h"
#include "ksimgio.h"
#include "user.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace c1 {

// One engine, job and record serve the whole module, so only one transmission can be in progress
// at a time.
FaxEngine g_engine;
ModemJob g_job;
ModemFinalRecord g_final;
// Filled by end_of_call_record and handed out by address in s41, so it has to outlive the call.
BYTE g_job_record[FAX_JOB_RECORD_SIZE];
// Resolution of the line, not of the page: s24 takes it from the DCS ahead of each page, and
// prepare_page drops or repeats rows to match.
bool g_fine_line = false;
// Running total of coded bytes over the pages of one job; PrepareTransmit sets it back to 0.
size_t g_line_bytes = 0;

namespace {

using namespace ModemErrorCode;

// State of one call, replaced as a whole by PrepareTransmit. page_no and pages_done start out
// equal and part when the far end rejects a page: page_no still advances, pages_done does not.
struct TxCall {
    bool connected = false;
    DWORD start_tick = 0, end_tick = 0, connect_tick = 0;
    WORD date = 0, time = 0;
    WORD pages_done = 0, total = 0;
    WORD page_no = 0;   // pages handed to the line, accepted or not
    // Starts at 0 in g_pages even when the job already has pages done, so it can differ from
    // page_no.
    WORD next_page = 0; // index into the page list
    bool last_page = false;
    bool page_started = false;
    std::vector<BYTE> data; // line data of the current page, DLE doubled, end of page included
    // Bytes of data already written to the port; some of them may still sit in its output queue.
    size_t sent = 0;
    size_t threshold = 0;
    DialParts dial;
    DialInputs dial_in;
    // No real count of seconds reaches DWORD(-1), so the first value worked out counts as a change
    // and is reported.
    DWORD last_elapsed = DWORD(-1);
    DWORD last_remaining = DWORD(-1);
    int phase_state = 0;
    bool eop_failed = false;
} t;

// Only the pages still to send; the job's total is this list's size plus the pages already done.
std::vector<ModemJobPage> g_pages;

// Reads at most one line per call. 0 means no verdict yet, so the state runs again on a later
// tick; 1 moves on; anything else is the error code that ends the state.
int16_t check_ok() {
    std::string l;
    if (ReadModemLine(l) != 0) return 0;
    if (l.find("OK") != std::string::npos) return 1;
    if (l.find("ERROR") != std::string::npos) return ModemError;
    if (l.find("NO DIALTONE") != std::string::npos) return NoDialTone;
    if (l.find("NO CARRIER") != std::string::npos) return NoCarrier;
    return 0;
}

// Closes the books on a call, from s30 or from TxCancel. A status set earlier is kept; FaxError is
// filled in only when the status is still 0 and the call never connected or pages are missing.
void end_of_call_record() {
    g_final.pages_done = t.pages_done;
    g_final.port = WORD(g_session.port_id + 1);
    g_final.speed = WORD(g_session.line_speed);
    if (t.connected) {
        t.end_tick = NowMs();
    } else {
        // Equal ticks make the duration 0 for a call that was never answered.
        t.end_tick = t.start_tick;
        if (g_engine.status == 0) g_engine.status = FaxError;
    }
    std::string rid = RemoteIdentification();
    std::snprintf(g_final.remote_id, sizeof g_final.remote_id, "%s", rid.c_str());
    if (t.pages_done != t.total && g_engine.status == 0) g_engine.status = FaxError;
    g_final.status = g_engine.status;
    // Whole seconds, rounded down: 65500 ms gives 65. The unsigned difference stays right when the
    // tick counter wraps between the two readings.
    g_final.duration = t.end_tick ? (t.end_tick - t.start_tick) / 1000 : 0;
    g_final.resolution = g_fine_line ? 1 : 0;
    g_final.job = g_job.job;
    g_final.pages = t.total;
    std::snprintf(g_final.phone, sizeof g_final.phone, "%s", g_job.phone);
    std::snprintf(g_final.file_name, sizeof g_final.file_name, "%s", g_job.file_name);
    JobServices().make_record(g_final, g_job_record);
    t.connected = false;
}

// In the data stream 0x10 (DLE) introduces a control pair, so a data byte of that value goes out
// twice: 41 10 42 becomes 41 10 10 42. Undoubled, it could end the page early.
void append_doubled(std::vector<BYTE>& out, const BYTE* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == 0x10) out.push_back(0x10);
    }
}

// Codes the page for the line: resolution conversion, row fill, blank-row limit, bit order.
int16_t prepare_page() {
    if (t.next_page >= g_pages.size()) return PageFile;
    // The index moves on before the file is opened, so each call takes a new page, even after a
    // failure.
    const ModemJobPage& ref = g_pages[t.next_page++];
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENKSXFILE(ref.path, FAXOPEN_READ, &fi);
    if (!h) return PageFile;
    FaxPageInfo pi{};
    if (OPENPAGEKSXFILE(h, SHORT(ref.page ? ref.page : 1), 0, &pi) < 0) {
        CLOSEKSXFILE(h);
        return PageFile;
    }
    // Version '0' files carry the resolution per page; the others have one flag in the file header
    // for all their pages.
    bool page_fine = fi.version == '0' ? (pi.page_flags & KSXPAGE_FINE) : (fi.header_flags & 1);
    std::vector<BYTE> rows;
    std::vector<BYTE> band(KSX_BAND_ROW_BYTES * 64);
    // Reads up to 64 rows at a time; 0 bytes marks the end of the page and a negative count a read
    // error. Every way out has to close both the page and the file.
    for (;;) {
        SHORT n = READBMPKSXFILE(h, band.data(), WORD(band.size()));
        if (n < 0) {
            CLOSEPAGEKSXFILE(h);
            CLOSEKSXFILE(h);
            return ReadFaxFile;
        }
        if (n == 0) break;
        rows.insert(rows.end(), band.begin(), band.begin() + n);
    }
    CLOSEPAGEKSXFILE(h);
    CLOSEKSXFILE(h);
    if (g_session.flags & ModemSessionFlags::HeaderLine) {
        // drawn at the page's resolution, so that the page's conversion brings it to the line's
        PageHeaderInfo hi;
        hi.job = g_job.job;
        hi.name = g_job.name;
        hi.company = g_job.company;
        hi.phone = g_job.phone;
        hi.fine_job = g_job.control & 0x800;
        hi.page = WORD(t.page_no + 1);
        hi.pages = t.total;
        std::vector<BYTE> header;
        if (int16_t e = BuildPageHeader(hi, page_fine, header)) return e;
        rows.insert(rows.begin(), header.begin(), header.end());
    }
    const size_t R = KSX_BAND_ROW_BYTES;
    std::vector<BYTE> line_rows;
    size_t count = rows.size() / R;
    int blank_run = 0;
    for (size_t r = 0; r < count; ++r) {
        const BYTE* row = rows.data() + r * R;
        // Keeps rows 0, 2, 4 and so on, so 2200 fine rows become 1100 and the page keeps its
        // height.
        if (!g_fine_line && page_fine && (r & 1)) continue; // fine page on a normal line
        if (g_session.flags & ModemSessionFlags::PaperSaving) {
            bool blank = std::all_of(row, row + R, [](BYTE b) { return b == 0; });
            // Only kept blank rows are counted. With max_blank_lines at 3, a run of 10 blank rows
            // shrinks to 3, and the next row with ink restarts the count.
            if (blank && blank_run >= g_session.max_blank_lines) continue;
            blank_run = blank ? blank_run + 1 : 0;
        }
        // The opposite case: 1100 normal rows become 2200 on a fine line. The blank-row limit is
        // applied before this doubling.
        int copies = (g_fine_line && !page_fine) ? 2 : 1;
        for (int c = 0; c < copies; ++c)
            line_rows.insert(line_rows.end(), row, row + R);
    }
    WORD min_bytes;
    // Bit 0 turns row fill off and wins over bit 1, which uses custom_pad + 4, at most 72 (30
    // gives 34). With neither bit, the minimum negotiated in g_frames applies.
    if (g_session.pad_control & 1)
        min_bytes = 0;
    else if (g_session.pad_control & 2)
        min_bytes = WORD(std::min(g_session.custom_pad + 4, 72));
    else
        min_bytes = WORD(g_frames.min_row_bytes);
    // The negotiated minimum has no cap of its own, so a value above 72 is replaced by 24 here.
    if (min_bytes > 72) min_bytes = 24;
    t.data.clear();
    // four white rows before the page
    static const BYTE white[5] = {0x00, 0x80, 0xB2, 0x59, 0x01};
    // Each row is 5 coded bytes padded with zeros to 120, so the page data starts with 480 bytes;
    // none of them is 0x10, so doubling adds nothing.
    for (int i = 0; i < 4; ++i) {
        BYTE w[120] = {};
        std::memcpy(w, white, 5);
        append_doubled(t.data, w, 120);
    }
    size_t nrows = line_rows.size() / R;
    size_t done = 0;
    std::vector<BYTE> coded;
    while (done < nrows) {
        // The coder returns its byte count in 16 bits. With 216-byte rows (1728 pixels), 200 rows
        // need a buffer of 200 * 296 + 64 = 59264 bytes, which still fits such a count.
        WORD chunk = WORD(std::min<size_t>(nrows - done, 200));
        coded.assign(size_t(chunk) * (R + 80) + 64, 0);
        DWORD r = BITMAPTOT4(line_rows.data() + done * R, coded.data(), 1728, chunk, nullptr,
                             nullptr, min_bytes, 0);
        WORD bytes = LOWORD(r), left = HIWORD(r);
        // Bit order is turned before doubling, because it is the byte as sent that must be checked
        // for 0x10.
        if (g_session.data_control & 1) REVERSEBYTES(coded.data(), bytes);
        append_doubled(t.data, coded.data(), bytes);
        // The coder may leave rows over; they start the next chunk. If it took none, the loop
        // would never end, so that case fails the page.
        done += chunk - left;
        if (left == chunk) return BandBitmap;
    }
    static const BYTE eop[26] = {0,    0,    0,    0,    0,    0,    0,    0,    0,
                                 0,    0,    0,    0,    0,    0,    0,    0x08, 0x80,
                                 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x10, 0x03};
    // Inserted as it stands: the closing 0x10 0x03 is the DLE ETX that ends the data, and
    // append_doubled would turn it into plain data.
    t.data.insert(t.data.end(), eop, eop + 26);
    t.sent = 0;
    g_line_bytes += t.data.size();
    return 0;
}

// While page data goes out the modem's input is read, not flushed: a far end that hangs up
// makes the modem report NO CARRIER and leave data mode, and the call ends there.
bool carrier_gone() {
    std::string l;
    // Takes every complete line that is waiting; lines without NO CARRIER are dropped.
    while (ReadModemLine(l) == 0)
        if (l.find("NO CARRIER") != std::string::npos) return true;
    return false;
}

// GetCommError clears the error it reports, so a caller that cares about it must pass err on the
// first call.
COMSTAT port_stat(int* err = nullptr) {
    COMSTAT st{};
    int e = GetCommError(g_session.port_id, &st);
    if (err) *err = e;
    return st;
}

// What remains is the unsent part plus what the port still holds. With 100000 bytes in the page,
// 60000 sent and 10000 queued, 50000 remain and 50 percent is reported. The r >= total test also
// keeps an empty page from dividing by zero.
void notify_progress() {
    size_t total = t.data.size();
    size_t r = (total - t.sent) + port_stat().cbOutQue;
    LPARAM pct = r >= total ? 0 : r == 0 ? 100 : LPARAM(100 * (total - r) / total);
    Notify(MN_PROGRESS, pct);
    if (g_session.line_speed > 0) {
        // Eight bits per byte at the line speed, plus 6 seconds for each page not yet handed over,
        // this one included: 50000 bytes at 9600 with 3 such pages gives 41 + 18 = 59. Reported
        // only when it changes.
        DWORD rem = DWORD(8 * r / size_t(g_session.line_speed)) + DWORD(6 * (t.total - t.page_no));
        if (rem != t.last_remaining) Notify(MN_REMAINING, LPARAM(rem));
        t.last_remaining = rem;
    }
}

// ---- phase controller ----
int phase_controller(int start, BYTE post) {
    // Start 1 negotiates before the first page, start 4 sends the post-page command. Returns 1 to
    // go on, 2 to go on although the page was rejected, 0 or -1 for failure and -2 when DCS or
    // training could not be sent. It blocks until done; the 35 seconds are tested only in states 1
    // and 2.
    DWORD deadline = NowMs() + 35000;
    int st = start;
    bool first_wait = true;
    int sends = 0;
    int result = 0;
    bool rejected = false;
    bool not_sent = false; // a command or the training could not be sent
    t.eop_failed = false;
    bool sw = g_session.flow_control & 2;
    // Frames are binary and may contain the XON and XOFF values, so software flow stays off here;
    // s25 turns it back on for page data.
    if (sw) SetSoftwareFlow(g_session, 0);
    if (start == 1) g_frames.call_mask = g_frames.tx_mask;
    // The signed difference keeps the test right when the tick counter wraps before the deadline.
    auto past = [&]() { return int32_t(NowMs() - deadline) > 0; };
    while (st) {
        switch (st) {
        case 1: {
            // Only the first wait passes false: it follows directly on the CONNECT that s23 has
            // just read.
            WORD f = ReceiveFrame(!first_wait);
            first_wait = false;
            if (f == F_DIS || f == F_DTC) {
                CollectFrames();
                if (g_frames.first_phase_b) BuildDCS();
                st = 2;
            } else if (f == F_DCN) {
                st = 8;
            } else if (past()) {
                st = 8;
            }
            break;
        }
        case 2: {
            if (past()) {
                st = 8;
                break;
            }
            PauseMs(150);
            // The TSI frame goes out only if there is an identification to show; an empty one or
            // two spaces means DCS alone.
            const bool sent = g_frames.own_id[0] && std::strcmp(g_frames.own_id, "  ") != 0
                                  ? SendFramesRetry(true, {g_templates[T_TSI], g_templates[T_DCS]})
                                  : SendFramesRetry(true, {g_templates[T_DCS]});
            // DCS or the training that did not go out fails phase B.
            if (!sent || !SendTraining()) {
                not_sent = true;
                st = 8;
                break;
            }
            PauseMs(50);
            WORD f = ReceiveFrame(true);
            // No usable answer: state 2 runs again, sending DCS and training anew until the
            // deadline passes.
            if (f >= 0x1000) break;
            f &= 0xFE;
            if (f == F_FTT) {
                // FTT means the training failed at the far end. After a successful FallBack, state
                // 2 repeats; otherwise the call ends through state 8.
                if (!FallBack()) st = 8;
            } else if (f == F_DIS) {
                CollectFrames();
                BuildDCS();
            } else if (f == (F_CFR & 0xFE) || f == (F_MCF & 0xFE)) {
                st = 3;
            } else {
                st = 8;
            }
            break;
        }
        case 3: {
            PauseMs(500);
            // a page carrier that never starts fails the exchange: no page goes out on it
            int index = ModulationOf(g_frames.dcs);
            bool up = false;
            // Up to four tries. The plain AT and the flush between them clear leftovers of the
            // failed start before the next one.
            for (int i = 0; i < 4 && !up; ++i) {
                up = StartTransmitCarrier(index, g_frames.v17_mode == 2);
                if (!up) {
                    WriteModemCommand("AT\r");
                    DrainResponses(220);
                    FlushInput(false);
                }
            }
            // A rejection noted in state 4 survives the retraining. MPS answered by RTN goes
            // through states 2 and 3 and returns 2: the carrier is up for the next page, but the
            // last one does not count. Success leaves without passing state 8, so no DCN is sent.
            result = up ? (rejected ? 2 : 1) : -1;
            st = up ? 0 : 8;
            break;
        }
        case 4: {
            const BYTE* cmd = post == F_EOP   ? g_templates[T_EOP]
                              : post == F_MPS ? g_templates[T_MPS]
                              : post == F_EOM ? g_templates[T_EOM]
                                              : g_templates[T_DCN];
            if (!SendFramesRetry(true, {cmd})) {
                t.eop_failed = true;
                result = -1;
                st = 8;
                break;
            }
            ++sends;
            WORD f = ReceiveFrame(true);
            if (f >= 0x1000) {
                // The command is repeated while no answer comes; the fifth send without one gives
                // up.
                if (sends >= 5) {
                    t.eop_failed = true;
                    result = -1;
                    st = 8;
                }
                break;
            }
            f &= 0xFE;
            // After MPS another page follows, so MCF goes straight to the page carrier, while RTN
            // and RTP need new training first. After any other command the call ends in state 8
            // whatever the answer.
            if (post == F_MPS) {
                if (f == F_MCF)
                    st = 3;
                else if (f == F_RTN || f == F_RTP) {
                    rejected = f == F_RTN; // retrain; a rejected page is not counted
                    st = 2;
                } else {
                    t.eop_failed = true;
                    st = 8;
                }
            } else {
                if (f == F_RTN)
                    rejected = true;
                else if (f != F_MCF && f != F_RTP)
                    t.eop_failed = true;
                st = 8;
            }
            break;
        }
        case 8:
            // DCN closes the call, after the last page as well as after a failure. For EOP the
            // result comes from the two flags: 0 failed, 2 rejected, 1 accepted.
            SendFramesRetry(true, {g_templates[T_DCN]});
            if (post == F_EOP)
                result = t.eop_failed ? 0 : rejected ? 2 : 1;
            else if (result != 1)
                result = result == -1 ? -1 : 0;
            st = 0;
            break;
        default:
            st = 0;
            break;
        }
    }
    g_frames.first_phase_b = false;
    return not_sent ? -2 : result;
}

// ---- states ----
int16_t s0() {
    Notify(MN_STATUS, MS_INIT);
    return WakeModem();
}
int16_t s1() {
    return LineHas({"OK"}) ? 1 : 0;
}
int16_t s2() {
    RegisterCommand();
    return 1;
}
int16_t s3() {
    return check_ok();
}
int16_t s4() {
    OptionCommand(false);
    return 1;
}
int16_t s6() {
    // Nine tenths of the output queue: a queue of 16384 bytes gives 14745.
    t.threshold = size_t(uint16_t(g_session.out_queue)) * 9 / 10;
    SetHoldWords(g_engine, g_session.hold_control);
    FlushPort();
    if (SetPortSpeed(g_session, 2400)) return Set2400;
    t.connected = false;
    g_engine.status = 0;
    GETDATE(&t.date);
    GETTIME(&t.time);
    t.total = g_session.total_pages;
    t.start_tick = NowMs();
    // The table outlives a call, and s27 changes these entries while pages go out; a new call must
    // start from the original values.
    g_tx_table[24].timeout = 25000;
    g_tx_table[24].flags = 0;
    g_tx_table[27].flags = 0;
    Notify(MN_PAGE, MAKELONG(t.pages_done + 1, t.total));
    InitFrames(g_session.station_id);
    g_frames.tx_mask = g_frames.rx_mask = 15;
    SetOwnResolution(g_job.control & 0x800);
    t.last_elapsed = DWORD(-1);
    t.connect_tick = 0;
    return 1;
}
int16_t s7() {
    FlushPort();
    if (g_session.flow_control & 1) SetHardwareFlow(g_session, 1);
    return 1;
}
int16_t s12() {
    FlushPort();
    WriteModemCommand("AT+FCLASS=1\r\n");
    return 1;
}
int16_t s14() {
    return SetPortSpeed(g_session, 19200) ? Set19200 : 1;
}
int16_t s15() {
    return QueryModulations(true);
}
int16_t s16() {
    // Without a prefix nothing was sent, and there is no answer to wait for.
    if (!g_session.prefix[0]) {
        SetFaxState(g_engine, 18);
        return 0;
    }
    SendCommandString(g_session.prefix);
    return 1;
}
// A trailing semicolon keeps the modem in command mode after dialling, so it answers OK and can
// take the next part. Pulse dialling overwrites the T, so ATDT12; becomes ATDP12;.
std::string dial_command(const std::string& part, bool more) {
    std::string cmd = "ATDT" + part + (more ? ";" : "") + "\r";
    if (g_session.flags & ModemSessionFlags::Pulse) cmd[3] = 'P';
    return cmd;
}
void send_dial(const std::string& part, bool more) {
    std::string cmd = dial_command(part, more);
    // The user sees the text without its carriage return and after MaskDialText; the modem gets
    // the full command.
    std::string shown = MaskDialText(cmd.substr(0, cmd.size() - 1), t.dial_in);
    NotifyText(shown.c_str());
    WriteModemCommand(cmd);
}
int16_t s18() {
    if (g_session.flags & ModemSessionFlags::Manual) {
        char text[200], caption[80];
        if (!LoadString(0, 4101, text, sizeof text))
            std::snprintf(text, sizeof text, "%s",
                          "Pick up handset and dial the fax number.\nWhen you hear a fax tone, "
                          "click on OK.");
        if (!LoadString(0, 4102, caption, sizeof caption))
            std::snprintf(caption, sizeof caption, "%s", "Manual Transmit Fax");
        int r = MessageBox(GetActiveWindow(), text, caption, MB_ICONINFORMATION | MB_OKCANCEL);
        if (r == IDCANCEL) {
            GETDATE(&t.date);
            GETTIME(&t.time);
            // State 30 still hangs up and writes the record, which keeps this status.
            g_engine.status = UserAbort;
            SetFaxState(g_engine, 30);
            return 0;
        }
        g_session.flags &= WORD(~ModemSessionFlags::Manual);
        // X3 stops the modem from waiting for a dial tone, and D without a number takes over the
        // line the user has already dialled.
        WriteModemCommand("ATX3D\r");
        SetFaxState(g_engine, 23);
        return 0;
    }
    GETDATE(&t.date);
    GETTIME(&t.time);
    t.start_tick = NowMs();
    FlushInput(true);
    // An empty first part jumps over state 19, since no command was sent whose OK could be
    // awaited.
    if (!t.dial.part[0].empty()) {
        send_dial(t.dial.part[0], true);
        return 1;
    }
    SetFaxState(g_engine, 20);
    return 0;
}
int16_t s19() {
    return check_ok();
}
int16_t s20() {
    bool more = !t.dial.part[2].empty();
    send_dial(t.dial.part[1], more);
    if (more) return 1;
    // The final part has no semicolon and is answered by CONNECT or a failure, not OK, so states
    // 21 and 22 are skipped.
    SetFaxState(g_engine, 23);
    return 0;
}
int16_t s22() {
    send_dial(t.dial.part[2], false);
    return 1;
}
// Waits for the dial result and, on CONNECT, runs the whole negotiation within this one tick.
int16_t s23() {
    std::string l;
    if (ReadModemLine(l) != 0) return 0;
    if (l.find("CONNECT") != std::string::npos) {
        t.connected = true;
        GETDATE(&t.date);
        GETTIME(&t.time);
        // Restarted on answer, so that the duration leaves out dialling and ringing.
        t.start_tick = NowMs();
        g_line.echo = false;
        HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
        int r = phase_controller(1, 0);
        SetCursor(old);
        return r == 1 ? 1 : r == -2 ? PhaseB : NoCarrier;
    }
    if (l.find("BUSY") != std::string::npos || l.find("FHNG") != std::string::npos) return Busy;
    if (l.find("NO CARRIER") != std::string::npos || l.find("NO ANSWER") != std::string::npos)
        return NoAnswer;
    if (l.find("NO DIALTONE") != std::string::npos) return NoDialTone;
    return 0;
}
int16_t s24() {
    // Runs ahead of every page, so a speed or resolution changed by retraining takes effect on the
    // next one.
    g_session.line_speed = int16_t(LineSpeedOfIndex(g_line.last_tx_index));
    if (g_session.line_speed < g_session.min_speed) return LowSpeed;
    g_fine_line = g_frames.dcs[1] & 0x40;
    char text[40];
    std::snprintf(text, sizeof text, "CONNECT %u /FAX", unsigned(g_session.line_speed));
    NotifyText(text);
    t.page_started = false;
    return 1;
}
// The first tick for a page codes it; later ticks top up the output queue until all its bytes are
// written.
int16_t s25() {
    int err = 0;
    if (!t.page_started) {
        t.page_started = true;
        std::string rid = RemoteIdentification();
        if (!rid.empty()) Notify(MN_REMOTEID, LPARAM(rid.c_str()));
        if (int16_t e = prepare_page()) return e;
        if (g_session.flow_control & 2) SetSoftwareFlow(g_session, 1);
        Notify(MN_PAGE, MAKELONG(t.page_no + 1, t.total));
    }
    if (t.sent < t.data.size()) {
        COMSTAT st = port_stat(&err);
        // Tested before notify_progress, whose own port_stat call would already have cleared the
        // error.
        if (err & CE_IOE) return WritePort;
        notify_progress();
        if (st.cbInQue && carrier_gone()) return PhaseC;
        if (st.cbOutQue >= t.threshold) return 0;
        // With a threshold of 14745 and 6000 bytes queued, at most 8745 go out now; 10240 is the
        // limit for one tick.
        size_t n = std::min({size_t(10240), t.threshold - st.cbOutQue, t.data.size() - t.sent});
        if (WriteModemData(g_session, t.data.data() + t.sent, n)) return WritePort;
        t.sent += n;
        return 0;
    }
    // page_no does not yet include this page: with 3 pages in all, a value of 2 marks the last.
    if (t.page_no + 1 >= t.total) t.last_page = true;
    return 1;
}
int16_t s26() {
    int err = 0;
    COMSTAT st = port_stat(&err);
    if (err & CE_IOE) return LastBuffer;
    notify_progress();
    // The end-of-page command must wait until the port has sent the whole page, so this state
    // holds until the queue is empty.
    if (st.cbOutQue) {
        if (st.cbInQue && carrier_gone()) return PhaseC;
        return 0;
    }
    return 1;
}
int16_t s27() {
    if (t.last_page) g_tx_table[27].flags = STATE_TIMEOUT_DONE;
    // a page carrier that never started ends here with the modem's ERROR or NO CARRIER
    int ok = WaitForResult(15000, "OK");
    if (g_session.flow_control & 2) SetSoftwareFlow(g_session, 0);
    FlushComm(g_session.port_id, 0);
    FlushComm(g_session.port_id, 1);
    PauseMs(350);
    g_line.echo = false;
    if (ok != 1) {
        g_tx_table[27].flags = 0;
        return PhaseD;
    }
    if (t.last_page) {
        // A rejected last page also ends the call normally, but pages_done then stays below total
        // and end_of_call_record reports FaxError.
        int r = phase_controller(4, F_EOP);
        ++t.page_no;
        if (r == 1) ++t.pages_done;
        if (r == 1 || r == 2) return 1;
        return PhaseD;
    }
    // On success the carrier for the next page is already up, so the engine goes back to state 24
    // instead of on to 28.
    int r = phase_controller(4, F_MPS);
    if (r == 1 || r == 2) {
        g_tx_table[24].flags = STATE_TIMEOUT_DONE;
        g_tx_table[24].timeout = 2000;
        ++t.page_no;
        if (r == 1) ++t.pages_done;
        SetFaxState(g_engine, 24);
        return 0;
    }
    g_tx_table[27].flags = 0;
    return PhaseD;
}
int16_t s28() {
    // The answer to the closing DCN has mostly been read inside phase D already.
    return LineHasOrHad({"NO CARRIER", "DCN", "OK"}) ? 1 : 0;
}
int16_t s29() {
    return check_ok();
}
int16_t s30() {
    Notify(MN_REMAINING, 0);
    FlushPort();
    if (g_session.flow_control & 2) SetSoftwareFlow(g_session, 0);
    HangUpCommand();
    // Must come before s41, which hands out the record built here.
    end_of_call_record();
    return 1;
}
int16_t s31() {
    return LineHas({"OK", "NO CARRIER"}) ? 1 : 0;
}
int16_t s32() {
    // States 32 to 35 drop DTR, wait, raise it and wait again; without bit 0 all four are passed
    // over.
    if (g_session.hw_control & 1) {
        EscapeCommFunction(g_session.port_id, CLRDTR);
        return 1;
    }
    SetFaxState(g_engine, 36);
    return 0;
}
int16_t s34() {
    EscapeCommFunction(g_session.port_id, SETDTR);
    return 1;
}
int16_t s36() {
    FlushPort();
    WriteModemCommand("AT+FCLASS=0\r");
    return 1;
}
int16_t s37() {
    return check_ok();
}
int16_t s38() {
    SetPortSpeed(g_session, 2400);
    FlushPort();
    WriteModemCommand("ATZ\r");
    return 1;
}
int16_t s40() {
    Notify(MN_STATUS, MS_FINISHED);
    return 1;
}
int16_t s41() {
    Notify(MN_FINAL, LPARAM(g_job_record));
    return 0;
}
int16_t s_ok() {
    return check_ok();
}

int tx_phase(int s) {
    if (s >= 6 && s <= 22) return 1;
    if (s == 23 || s == 24) return 2;
    if (s == 25) return 3;
    if (s >= 26 && s <= 28) return 4;
    if (s >= 29 && s <= 40) return 5;
    return 0;
}
// The tests rely on their order: by the last comparison states up to 25 are gone, so it covers 26
// to 28.
int16_t tx_timeout(int s) {
    if (s < 23) return NoResponse;
    if (s == 23) return NoAnswer;
    if (s == 24 || s == 25) return PhaseB;
    if (s <= 28) return PhaseD;
    return StateTimeout;
}
WORD tx_status(int s) {
    switch (s) {
    case 0:
    case 1:
    case 6:
    case 14:
    case 16:
    case 17:
        return MS_INIT;
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
        return MS_DIALLING;
    case 23:
        return MS_WAITANSWER;
    case 24:
        return MS_PHASEB;
    case 25:
    case 26:
        return MS_PAGEDATA;
    case 27:
    case 28:
        return MS_PHASED;
    case 29:
    case 30:
        return MS_DISCONNECT;
    default:
        return 0;
    }
}
bool tx_never(int s) {
    return s == 18 && (g_session.flags & ModemSessionFlags::Manual);
}
// Counts from the answer, as s23 resets start_tick at CONNECT, and notifies only when the second
// changes.
void tx_elapsed() {
    if (!t.connected || g_engine.state < 18) return;
    if (!t.connect_tick) t.connect_tick = t.start_tick;
    DWORD e = (NowMs() - t.connect_tick) / 1000;
    if (e != t.last_elapsed) Notify(MN_ELAPSED, LPARAM(e));
    t.last_elapsed = e;
}

constexpr WORD D = STATE_TIMEOUT_DONE;

} // namespace

// The row number is the state, and the first field is the state that follows when the function
// returns 1. State 28 goes to 30; 29 is entered only from TxCancel.
FaxStateEntry g_tx_table[42] = {
    {1, 0, 0, 0, 2000, s0},
    {2, D, 0, 0, 8000, s1},
    {3, 0, 0, 0, 1000, s2},
    {4, 0, 0, 0, 2000, s3},
    {5, 0, 0, 0, 1000, s4},
    {6, 0, 0, 0, 2000, s3},
    {7, 0, 0, 0, 6000, s6},
    {8, 0, 0, 0, 0, s7},
    {9, D, 0, 0, 0, FlowCommandState},
    {10, D, 0, 0, 500, s_ok},
    {11, D, 0, 0, 0, SoftwareFlowState},
    {12, D, 0, 0, 500, s_ok},
    {13, D, 0, 0, 1000, s12},
    {14, D, 0, 0, 2000, s_ok},
    {15, 0, 0, 0, 0, s14},
    {16, D, 0, 0, 2000, s15},
    {17, 0, 0, 0, 0, s16},
    {18, D, 0, 0, 1000, s_ok},
    {19, D, 0, 0, 5000, s18},
    {20, D, 0, 0, 20000, s19},
    {21, D, 0, 0, 5000, s20},
    {22, D, 0, 0, 20000, s19},
    {23, D, 0, 0, 5000, s22},
    {24, 0, 0, 0, 125000, s23},
    {25, 0, 0, 0, 25000, s24},
    {26, 0, 0, 0, 0, s25},
    {27, 0, 0, 0, 45000, s26},
    {28, 0, 0, 0, 35000, s27},
    {30, D, 0, 0, 5000, s28},
    {30, D, 0, 0, 1000, s29},
    {31, D, 0, 0, 0, s30},
    {32, D, 0, 0, 1500, s31},
    {33, D, 0, 0, 0, s32},
    {34, D, 0, 0, 2000, WaitState},
    {35, D, 0, 0, 0, s34},
    {36, D, 0, 0, 1500, WaitState},
    {37, D, 0, 0, 0, s36},
    {38, D, 0, 0, 1500, s37},
    {39, D, 0, 0, 0, s38},
    {40, D, 0, 0, 1500, s_ok},
    {41, D, 0, 0, 0, s40},
    {-1, D, 0, 0, 0, s41},
};

const FaxEngineConfig g_tx_config{g_tx_table, 42,        6,        30,        tx_phase,
                                  tx_timeout, tx_status, tx_never, tx_elapsed};

// The order matters: t is cleared before JobPageList writes pages_done into it. With 2 pages done
// and 3 listed, page_no starts at 2 and total is 5.
int16_t PrepareTransmit(WORD job_number) {
    g_job = ModemJob{};
    if (JobServices().get_job(job_number, &g_job) != 0) return FaxError;
    g_job.job = job_number;
    DialInputs dial_in;
    if (JobDialInputs(g_job, g_session.flags, dial_in)) return BadNumber;
    t = TxCall{};
    if (int16_t e = JobPageList(g_job, g_pages, t.pages_done)) return e;
    t.page_no = t.pages_done;
    t.total = WORD(g_pages.size() + t.pages_done);
    g_session.total_pages = t.total;
    t.dial_in = dial_in;
    g_final = ModemFinalRecord{};
    g_fine_line = false;
    g_line_bytes = 0;
    return 0;
}

// Needs the inputs PrepareTransmit stored, and has to run before state 18, since that call leaves
// the dial parts empty.
void TxResetDial() {
    t.dial = SessionDialStrings(t.dial_in, g_session);
}

// From state 29 on the call is already ending, so only the notice goes out. Before 18 nothing has
// been dialled, so the record is written at once and the hang-up skipped. In between, state 29
// leads to s30, which hangs up and writes the record.
void TxCancel() {
    Notify(MN_STATUS, MS_CANCELLED);
    if (g_engine.state >= 29) return;
    if (g_engine.state < 18) {
        t.connected = false;
        GETDATE(&t.date);
        GETTIME(&t.time);
        g_engine.status = UserAbort;
        end_of_call_record();
        SetFaxState(g_engine, 36);
        return;
    }
    g_engine.status = UserAbort;
    // Queued page data is thrown away first, so that the DLE ETX does not wait behind it.
    FlushPort();
    static const BYTE dle_etx[2] = {0x10, 0x03};
    WriteComm(g_session.port_id, dle_etx, 2);
    SetFaxState(g_engine, 29);
}

void TxIntProc() {
    RunFaxTick(g_engine);
}

} // namespace c1
