// The receive engine: 41 states from waking the modem to the final record.
#include "class1.h"
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"
#include "user.h"

#include <algorithm>
#include <cstring>

namespace c1 {

namespace {

using namespace ModemErrorCode;

// In the received data, DLE opens a two-byte code: DLE ETX ends the page and DLE DLE stands for
// one 0x10 data byte. s24 undoes this before anything is stored.
constexpr BYTE DLE = 0x10, ETX = 0x03;

// All state of one call. RxReset starts a call by assigning a fresh RxCall, so a field added here
// needs an initial value that is right for a new call.
struct RxCall {
    bool handed_over = false;
    int rings = 0;
    bool answered = false;
    bool first_text = false;
    bool file_opened = false;
    WORD date = 0, time = 0;
    DWORD start_tick = 0, end_tick = 0;
    char call_file[80] = {}; // the receive file's path, kept for the log once it was opened
    WORD pages_done = 0;
    ModemReceiveFile rx;
    DWORD page_bytes = 0;
    // end-of-page detector
    WORD window = 0xFFF;
    // EOLs met with no other 1 bit between them.
    int eol_row = 0;
    // Every EOL of the page, those at its end included up to the third in a row; record_page
    // stores it as the page height.
    WORD eol_count = 0;
    bool page_end = false;
    bool page_recorded = false; // the current page is in the page table
    DWORD rtc_at = 0;           // page length up to the second EOL of the current run
    bool rtc = false;           // the page ended with its RTC
    bool dle = false;           // the last byte read was a DLE whose partner has not come yet
    DWORD idle_since = 0;       // 0: data came on the last look
    DWORD data_deadline = 0;
    DWORD last_elapsed = DWORD(-1);
    // receive phase controller
    int ctl = 0;
    DWORD ctl_deadline = 0;
    WORD last_fcf = 0;
    int answered_in_row = 0;
    bool waiting_page = false;
    bool dis_sent = false;      // the first DIS goes out without AT+FTH=3
    bool eop_confirmed = false; // our MCF answered EOP: every page is confirmed
    bool lost = false;          // the call is gone: the controller ends at once
} r;

int port() {
    return g_session.port_id;
}

// The signed difference keeps this right when the tick count wraps: with t = 0xFFFFFFF0 and a
// clock of 0x10 the difference is 32, so t has passed. It holds for times less than about 24 days
// apart.
bool past(DWORD t) {
    return int32_t(NowMs() - t) > 0;
}

// Any answer without OK, ERROR included, counts as not yet, just like no line at all; the state
// then goes on waiting.
int16_t check_ok() {
    std::string l;
    if (ReadModemLine(l) != 0) return 0;
    return l.find("OK") != std::string::npos ? 1 : 0;
}

void drop_dtr() {
    EscapeCommFunction(port(), CLRDTR);
    PauseMs(1500);
    EscapeCommFunction(port(), SETDTR);
}

// With the window full of ones, 11 real zero bits have to come in before a 1 can count as an EOL.
// page_bytes and page_recorded are left alone: s25 resets the detector too, and the page must
// still count as recorded then.
void reset_detector() {
    r.window = 0xFFF;
    r.eol_row = 0;
    r.eol_count = 0;
    r.page_end = false;
    r.rtc_at = 0;
    r.rtc = false;
    r.dle = false;
    r.idle_since = 0;
}

// Shifts one stored byte into the detector; true at the third EOL in a row. `length` is the
// page's length with this byte.
bool detect(BYTE b, DWORD length) {
    // Bits are taken lowest first. After a reset, the bytes 00 08 give 8 + 3 zeros and then a 1,
    // which is an EOL.
    for (int i = 0; i < 8; ++i) {
        const WORD bit = (b >> i) & 1;
        // Just the last 11 bits are tested, so an EOL with extra fill zeros in front of it still
        // counts.
        const bool eol = bit && (r.window & 0x7FF) == 0;
        r.window = WORD(((r.window << 1) | bit) & 0xFFF);
        if (!bit) continue;
        // A 1 that ends no EOL belongs to row data and breaks the run. Zeros alone do not, so fill
        // between EOLs keeps it.
        if (!eol) {
            r.eol_row = 0;
            continue;
        }
        ++r.eol_count;
        if (++r.eol_row == 2) r.rtc_at = length;
        if (r.eol_row >= 3) return r.rtc = true;
    }
    return false;
}

// The current page into the page table. The page keeps the EOL that ends its last row and
// one more: the rest of the RTC would decode as further rows. The next page overwrites what
// was cut.
bool record_page() {
    // If the second EOL ended at byte 5000 and the third at 5002, the file goes back to page start
    // + 5000 and the page is 5000 bytes long. The seek needs rx.pos to be still the page's start,
    // so it comes before pos moves on.
    if (r.rtc && r.rtc_at < r.page_bytes) {
        if (_llseek(r.rx.file, r.rx.pos + LONG(r.rtc_at), 0) < 0) return false;
        r.page_bytes = r.rtc_at;
    }
    // The page goes into slot pages_done, but the count itself is raised later by s25. s23 has
    // checked that the slot exists.
    const int p = r.pages_done;
    r.rx.pos += LONG(r.page_bytes);
    r.rx.table.stored_length[p] = LONG(r.page_bytes);
    r.rx.table.width[p] = 1728;
    r.rx.table.height[p] = r.eol_count;
    r.rx.table.page_flags[p] = (r.rx.table.header_flags & KSXHDR_FINE) ? KSXPAGE_FINE : 0;
    r.page_recorded = true;
    return true;
}

// Closes the receive file and writes the page table as its header. A page cut short keeps
// what came of it; a page that brought nothing is left out.
void close_receive_file() {
    // With no file open this does nothing, so s28, RxCancel and RxClose can each call it without
    // knowing which came first.
    if (r.rx.file == HFILE_ERROR) return;
    // page_count is one above pages_done from s23 until s25 counts the page. A page in that gap is
    // recorded here unless s24 has done so already; recording it twice would move rx.pos twice.
    if (r.rx.table.page_count > r.pages_done && !r.page_recorded) {
        if (r.page_bytes == 0 || !record_page()) r.rx.table.page_count = r.pages_done;
    }
    CloseReceiveFile(g_session, r.rx);
}

void fill_final_record() {
    g_final.status = g_engine.status;
    // An end_tick of 0 means there was no call to measure and gives a duration of 0 seconds.
    g_final.duration = r.end_tick ? (r.end_tick - r.start_tick) / 1000 : 0;
    g_final.date = r.date;
    g_final.time = r.time;
    std::snprintf(g_final.file_name, sizeof g_final.file_name, "%s", r.call_file);
    g_final.pages_done = r.pages_done;
    g_final.pages = r.pages_done;
    g_final.receive = true;
}

void send_final_record() {
    JobServices().make_record(g_final, g_job_record);
    Notify(MN_FINAL, LPARAM(g_job_record));
}

// The true asks for AT+FTH=3 before the frame, which just the first DIS of a call goes without.
void send_frame(FrameId id) {
    SendFramesRetry(true, {g_templates[id]});
}

// ---- receive phase controller ----

// One wait for a post-page command (controller state 21).
void command_step(DWORD until) {
    WORD f = ReceiveFrame(true);
    if (f == kLineLost) {
        // A far end that hangs up after our MCF to its EOP has sent every page: done.
        r.lost = !r.eop_confirmed;
        r.ctl = 25;
        return;
    }
    // Values from 0x1000 up are no frame codes. Within the 4 seconds of grace after `until`, ctl
    // stays 21 and the caller's loop listens again; later than that the call is ended with DCN.
    if (f >= 0x1000) {
        if (int32_t(NowMs() - until) > 4000) {
            send_frame(T_DCN);
            r.ctl = 25;
        }
        return;
    }
    r.last_fcf = f;
    // The low bit is masked off here and in the case labels, so a command matches with that bit
    // set or clear.
    switch (BYTE(f & 0xFE)) {
    case F_EOP:
    case F_MPS:
    case F_EOM: {
        // A command repeated because our answer was lost is answered again; the third in a row
        // since the last page gets RTP and is listened for once more.
        if (++r.answered_in_row <= 2) {
            send_frame(T_MCF);
            BYTE c = BYTE(f & 0xFE);
            r.eop_confirmed = c == F_EOP;
            // After EOP the wait goes on for DCN or a repeated EOP, after MPS the next page's
            // carrier is awaited, and after EOM the exchange starts again with our DIS.
            r.ctl = c == F_EOP ? 21 : c == F_MPS ? 18 : 17;
        } else {
            send_frame(T_RTP);
        }
        break;
    }
    case F_DCS & 0xFE:
        r.answered_in_row = 0;
        r.ctl = 22;
        break;
    default: // DCN and anything else
        r.ctl = 25;
        break;
    }
}

// Runs the protocol from state 17 (call just answered, from s22) or 21 (page ended, from s25) and
// blocks until it has a result. 32: a page carrier is up. 0: ended by way of state 25. 16: the far
// end sent DIS or DTC in the first phase B. -1: deadline passed, line lost or no carrier. -2 means
// still running.
int controller(int start) {
    r.ctl = start;
    r.ctl_deadline = NowMs() + 38000;
    r.lost = false;
    int result = -2;
    while (result == -2) {
        // `lost` is looked at before the state, so a hang-up gives -1 even though command_step
        // also set state 25. After a confirmed EOP `lost` stays false, and the same hang-up ends
        // with 0, which s25 takes as success.
        if (past(r.ctl_deadline) || r.lost) {
            result = -1;
            break;
        }
        switch (r.ctl) {
        case 17: {
            PauseMs(400);
            BuildOwnDIS();
            const bool switch_first = r.dis_sent;
            r.dis_sent = true;
            // An own identification that is empty or just two spaces is not sent; DIS then goes
            // alone.
            if (std::strcmp(g_frames.own_id, "  ") != 0 && g_frames.own_id[0])
                SendFramesRetry(switch_first, {g_templates[T_CSI], g_templates[T_DIS]});
            else
                SendFramesRetry(switch_first, {g_templates[T_DIS]});
            WORD f = ReceiveFrame(true);
            // Without a frame ctl stays 17, so the DIS is sent again on the next pass until the
            // deadline.
            if (f < 0x1000) {
                r.last_fcf = f;
                r.ctl = 22;
            }
            r.lost = f == kLineLost;
            break;
        }
        case 22: {
            BYTE f = BYTE(r.last_fcf & 0xFE);
            if (f == F_DIS) { // DIS or DTC
                CollectFrames();
                // controller clears first_phase_b whenever it returns, so a DIS or DTC in a later
                // run ends the call by way of state 25.
                if (g_frames.first_phase_b)
                    result = 16;
                else
                    r.ctl = 25;
            } else if (f == (F_DCS & 0xFE)) {
                CollectFrames();
                r.ctl = 19;
            } else {
                // Some other frame came first: go on listening for a command in state 21.
                r.ctl = 21;
            }
            break;
        }
        case 19:
            if (CheckTraining()) {
                // Both port queues, 0 for output and 1 for input, are emptied before CFR, so
                // nothing left from the training check is taken for page data.
                PauseMs(500);
                FlushComm(port(), 0);
                FlushComm(port(), 1);
                send_frame(T_CFR);
                r.ctl = 18;
            } else {
                // Finds the bit of the rate that failed and takes it out of rx_mask. With 0x04 in
                // the DCS the bit is 8, and a mask of 15 becomes 7.
                int rate = (g_frames.dcs[1] & 0x0C) == 0x04   ? 8
                           : (g_frames.dcs[1] & 0x0C) == 0x0C ? 4
                           : (g_frames.dcs[1] & 0x0C) == 0x08 ? 2
                                                              : 1;
                g_frames.rx_mask &= ~rate;
                PauseMs(20);
                send_frame(T_FTT);
                r.ctl = 26;
            }
            // Each training round, good or bad, gets a new 38 seconds; otherwise several failed
            // rates would use up the time of the call.
            r.ctl_deadline = NowMs() + 38000;
            break;
        case 26: {
            // t0 is taken anew on each pass, so the 6 seconds measure one fruitless ReceiveFrame,
            // not the whole wait after FTT. A shorter one is tried again.
            DWORD t0 = NowMs();
            WORD f = ReceiveFrame(true);
            if (f < 0x1000) {
                r.last_fcf = f;
                r.ctl = 22;
            } else if (DWORD(NowMs() - t0) > 6000) {
                r.ctl = 25;
            }
            r.lost = f == kLineLost;
            break;
        }
        case 18: {
            r.waiting_page = true;
            // While this runs, RxCommandWait may be called and change r.ctl. That is why a result
            // other than 1, -1 or -2 has no branch: the loop goes on in whatever state was chosen.
            int c = StartReceiveCarrier(ModeOfDCS(g_frames.dcs), false);
            r.waiting_page = false;
            if (c == 1) {
                r.answered_in_row = 0; // a new page: its post-page command is counted afresh
                r.eop_confirmed = false;
                result = 32;
            } else if (c == -2) {
                result = -1; // the call is gone: no DCN to send
            } else if (c == -1) {
                send_frame(T_DCN);
                result = -1;
            }
            break;
        }
        case 21:
            command_step(r.ctl_deadline);
            break;
        default: // 25
            result = 0;
            break;
        }
    }
    g_frames.first_phase_b = false;
    return result;
}

// ---- states ----
int16_t s0() {
    Notify(MN_STATUS, MS_INIT);
    return WakeModem();
}
int16_t s2() {
    // Prepares for a new call. The status is NoCall until s23 has created the receive file, and
    // s38 and RxCancel rely on that to tell whether there is a call to report.
    SetHoldWords(g_engine, g_session.hold_control);
    r.answered = false;
    g_engine.status = NoCall;
    r.rx.table = KsxPageTable{};
    // Without automatic answer the ring count is 0, which makes s16 skip the answer setup and s21
    // wait for AnswerNow.
    if (g_session.answer == 0) g_session.rings = 0;
    r.rings = 0;
    r.first_text = false;
    r.file_opened = false;
    InitFrames(g_session.station_id);
    g_frames.tx_mask = g_frames.rx_mask = 15;
    FlushPort();
    return 1;
}
int16_t s3() {
    RegisterCommand();
    return 1;
}
int16_t s5() {
    OptionCommand(true);
    return 1;
}
int16_t s7() {
    if (g_session.flow_control & 1) SetHardwareFlow(g_session, 2);
    return 1;
}
int16_t s12() {
    PauseMs(350);
    FlushPort();
    WriteModemCommand("AT+FCLASS=1\r");
    return 1;
}
int16_t s14() {
    if (SetPortSpeed(g_session, 19200)) return Set19200;
    PauseMs(50);
    return 1;
}
int16_t s15() {
    return QueryModulations(false);
}
int16_t s16() {
    FlushPort();
    // Returning 1 moves on to the next state named in the table. A state that picks another
    // successor calls SetFaxState and returns 0, here to pass over states 17 to 20.
    if (g_session.rings > 0) return 1;
    SetFaxState(g_engine, 21);
    return 0;
}
int16_t s17() {
    if (g_session.answer == 2) {
        SetFaxState(g_engine, 21);
        return 0;
    }
    g_line.echo = false;
    WriteModemCommand("AT+FAA=1\r");
    return 1;
}
int16_t s18() {
    std::string l;
    if (ReadModemLine(l) != 0) return 0;
    if (l.find("OK") != std::string::npos) return 1;
    if (l.find("ERROR") != std::string::npos) {
        // The modem refused AT+FAA=1, so AT+FAE=1 is tried in state 19. On OK the table goes
        // straight to 21.
        SetFaxState(g_engine, 19);
        return 0;
    }
    return 0;
}
int16_t s19() {
    WriteModemCommand("AT+FAE=1\r");
    return 1;
}
int16_t s21() {
    bool answer_now = false;
    if (g_session.flags & ModemSessionFlags::AnswerNow) {
        // The request is used up here, or the next wait for a call would answer at once.
        g_session.flags &= WORD(~(ModemSessionFlags::AnswerNow | ModemSessionFlags::Manual));
        answer_now = true;
    } else if (r.handed_over) {
        answer_now = true;
    } else if (g_session.rings <= 0) {
        return 0;
    }
    if (!r.first_text) {
        r.first_text = true;
        NotifyText(" ");
        g_line.echo = true;
    }
    if (!answer_now) {
        std::string l;
        if (ReadModemLine(l) != 0) return 0;
        if (l.find("RING") == std::string::npos) return 0;
        if (!g_line.echo) NotifyText("RING");
        // With rings set to 2, the first RING returns 0 and the second goes on to ATA.
        if (++r.rings < g_session.rings) return 0;
        r.rings = 0;
    }
    WriteModemCommand("ATA\r");
    Notify(MN_ANSWERING, 0);
    Notify(MN_PAGE, 0);
    Notify(MN_PROGRESS, 0);
    // The log number outlives the clearing of the record, and is replaced just when create_rx_log
    // gives a nonzero one.
    const WORD log = g_final.job;
    g_final = ModemFinalRecord{};
    g_final.job = log;
    if (WORD n = JobServices().create_rx_log()) g_final.job = n;
    g_final.port = WORD(g_session.port_id + 1);
    g_final.speed = 9600;
    GETDATE(&r.date);
    GETTIME(&r.time);
    r.start_tick = NowMs();
    r.answered = true;
    return 1;
}
int16_t s22() {
    std::string l;
    if (ReadModemLine(l) != 0) return 0;
    g_rx_table[22].entered = NowMs(); // every line restarts the wait
    // The whole exchange up to the first page carrier runs inside this one state. A FAX line
    // before it just raises the port speed and the wait goes on; a DATA line leads to state 40.
    if (l.find("CONNECT") != std::string::npos) {
        NotifyText(" ");
        g_line.echo = false;
        HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
        int res = controller(17);
        SetCursor(old);
        if (res == 32) {
            r.rx.table.header_flags = (g_frames.dcs[1] & 0x40) ? KSXHDR_FINE : 0;
            return 1;
        }
        g_engine.status = PhaseB;
        SetFaxState(g_engine, 28);
        return 0;
    }
    if (l.find("FAX") != std::string::npos) {
        if (SetPortSpeed(g_session, 19200)) return Set19200;
        PauseMs(50);
        return 0;
    }
    if (l.find("DATA") != std::string::npos) {
        r.data_deadline = NowMs() + 6000;
        SetFaxState(g_engine, 40);
        return 0;
    }
    if (l.find("NO CARRIER") != std::string::npos) {
        g_engine.status = PhaseB;
        SetFaxState(g_engine, 28);
        return 0;
    }
    return 0;
}
int16_t s23() {
    reset_detector();
    EmptyLineBuffer();
    // Set before the steps that can fail; rx_timeout uses it to decide whether the log gets a file
    // name.
    r.file_opened = true;
    if (r.pages_done >= KSX_MAX_PAGES) return WriteFaxFile; // the header has no room for it
    // The file is created for the first page and stays open for the later ones, which are appended
    // at rx.pos.
    if (r.rx.file == HFILE_ERROR) {
        std::snprintf(r.call_file, sizeof r.call_file, "%s", g_session.file_name);
        Notify(MN_RXFILE, MAKELONG(r.time, r.date));
        if (int16_t e = CreateReceiveFile(g_session, r.rx)) return e;
        // From here the call counts as good unless a later step sets an error.
        g_engine.status = 0;
    }
    r.rx.table.header_flags = (g_frames.dcs[1] & 0x40) ? KSXHDR_FINE : 0;
    r.rx.table.page_count = WORD(r.pages_done + 1);
    r.rx.table.data_offset[r.pages_done] = r.rx.pos;
    r.page_bytes = 0;
    r.page_recorded = false;
    Notify(MN_PAGE, MAKELONG(WORD(r.pages_done + 1), 0));
    Notify(MN_PROGRESS, 0);
    std::string rid = RemoteIdentification();
    // The text lives in a local string, so the pointer is good just during this call.
    if (!rid.empty()) Notify(MN_REMOTEID, LPARAM(rid.c_str()));
    g_session.line_speed = int16_t(LineSpeedOfIndex(g_line.last_rx_index));
    if (g_session.line_speed < g_session.min_speed) return LowSpeed;
    char text[40];
    std::snprintf(text, sizeof text, "CONNECT %u /FAX", unsigned(g_session.line_speed));
    NotifyText(text);
    if (g_session.flow_control & 2) SetSoftwareFlow(g_session, 2);
    return 1;
}
int16_t s24() {
    COMSTAT st{};
    GetCommError(port(), &st);
    // Once the page has ended, this branch still runs while bytes are queued: they are read and
    // dropped, so the rest of the RTC does not get into the command exchange.
    if (st.cbInQue || !r.page_end) {
        if (st.cbInQue) {
            r.idle_since = 0;
            BYTE* buf = g_session.buf[1];
            const int want = int(std::min<size_t>(st.cbInQue, g_session.buf_size[1]));
            const int got = ReadComm(port(), buf, want);
            size_t w = 0;
            for (int i = 0; i < got && !r.page_end; ++i) {
                BYTE c = buf[i];
                // The bytes 41 10 10 42 10 03 store 41 10 42 and end the page. The flag is kept in
                // r, so a DLE at the end of one read meets its partner in the next.
                if (r.dle) {
                    r.dle = false;
                    if (c == ETX) {
                        r.page_end = true;
                        break;
                    }
                    if (c != DLE) { // a lone DLE is kept as data
                        buf[w++] = DLE;
                        if (detect(DLE, r.page_bytes + DWORD(w))) {
                            r.page_end = true;
                            break;
                        }
                    }
                } else if (c == DLE) {
                    r.dle = true;
                    continue;
                }
                buf[w++] = c;
                // The length passed includes this byte, since w has already moved on while
                // page_bytes grows just after the write.
                if (detect(c, r.page_bytes + DWORD(w))) r.page_end = true;
            }
            if (w) {
                if (_lwrite(r.rx.file, buf, UINT(w)) != UINT(w)) return WriteFaxFile;
                r.page_bytes += DWORD(w);
                g_line_bytes += w;
                Notify(MN_PROGRESS, LPARAM(r.page_bytes));
                if (r.rx.file == HFILE_ERROR) return 0; // cancelled from the notification
            }
        } else if (!r.idle_since) {
            // The first empty look starts the clock. After more than 8 seconds of silence the page
            // ends as if DLE ETX had come.
            r.idle_since = NowMs();
        } else if (DWORD(NowMs() - r.idle_since) > 8000) {
            r.page_end = true;
        }
        GetCommError(port(), &st);
    }
    if (!r.page_end || st.cbInQue) return 0;
    // A page carrier that brought no data at all ends the call instead of waiting forever.
    if (r.page_bytes == 0) return PhaseB;
    if (!record_page()) return WriteFaxFile;
    // s23 turned software flow control on for the page data; it goes off again before the command
    // exchange.
    if (g_session.flow_control & 2) SetSoftwareFlow(g_session, 0);
    return 1;
}
int16_t s25() {
    reset_detector();
    g_line.echo = false;
    HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
    // The page is counted before its post-page command arrives, so it stays in the log and the
    // file even if the far end is lost now.
    ++r.pages_done;
    int res = controller(21);
    SetCursor(old);
    if (res == 32) {
        SetFaxState(g_engine, 23);
        return 0;
    }
    // A result of 0 leaves the status as it was, so a normal end of the call is logged without an
    // error.
    if (res == -1) g_engine.status = PhaseD;
    SetFaxState(g_engine, 28);
    return 0;
}
int16_t s26() {
    return 1;
}
int16_t s27() {
    return LineHasOrHad({"NO CARRIER"}) ? 1 : 0;
}
int16_t s28() {
    close_receive_file();
    NotifyText(" ");
    return 1;
}
int16_t s29() {
    FlushPort();
    HangUpCommand();
    return 1;
}
int16_t s30() {
    return LineHas({"OK", "NO CARRIER"}) ? 1 : 0;
}
int16_t s31() {
    if (g_session.hw_control & 1) {
        EscapeCommFunction(port(), CLRDTR);
        return 1;
    }
    // Without DTR control there is nothing to raise again, so the wait and the raising in states
    // 32 to 34 are passed over.
    SetFaxState(g_engine, 35);
    return 0;
}
int16_t s33() {
    EscapeCommFunction(port(), SETDTR);
    return 1;
}
int16_t s35() {
    FlushPort();
    WriteModemCommand("AT+FCLASS=0\r");
    return 1;
}
int16_t s37() {
    SetPortSpeed(g_session, 2400);
    FlushPort();
    WriteModemCommand("ATZ\r");
    return 1;
}
int16_t s38() {
    Notify(MN_STATUS, MS_FINISHED);
    g_final.resolution = (r.rx.table.header_flags & KSXHDR_FINE) ? 1 : 0;
    if (g_engine.status == NoCall) {
        g_final.status = NoCall;
    } else if (g_engine.status == NoResponse) {
        // No call was answered, so the date and time of answering are not set: the present time is
        // logged and end_tick 0 gives no duration.
        GETDATE(&r.date);
        GETTIME(&r.time);
        g_final.port = WORD(g_session.port_id + 1);
        g_final.speed = WORD(g_session.speed);
        r.end_tick = 0;
        fill_final_record();
    } else {
        g_final.speed = WORD(g_session.line_speed);
        g_final.port = WORD(g_session.port_id + 1);
        r.end_tick = NowMs();
        std::string rid = RemoteIdentification();
        std::snprintf(g_final.remote_id, sizeof g_final.remote_id, "%s", rid.c_str());
        fill_final_record();
    }
    NotifyText(" ");
    send_final_record();
    return 1;
}
int16_t s39() {
    return 0;
}
int16_t s40() {
    std::string l;
    bool connect = ReadModemLine(l) == 0 && l.find("CONNECT") != std::string::npos;
    if (!connect && !past(r.data_deadline)) return 0;
    // State 39 is set before the port is handed on, because RxCancel sends nothing to the modem in
    // states 39 and 40.
    SetFaxState(g_engine, 39);
    if (!connect) {
        WriteModemCommand("ATO\r");
        WaitOutputEmpty(500); // the modem has it before the port changes hands
    }
    Notify(MN_DATACALL, LPARAM(&g_session));
    return 0;
}

int rx_phase(int s) {
    if (s <= 20) return 1;
    if (s == 22 || s == 23) return 2;
    if (s == 24) return 3;
    if (s >= 25 && s <= 27) return 4;
    if (s >= 28 && s <= 38) return 5;
    return 0;
}
// The tests run in rising order, so each covers the states since the one before: 22 to 24 give
// PhaseB and 25 to 27 PhaseD.
int16_t rx_timeout(int s) {
    if (s < 21) return NoResponse;
    if (s == 21) return NoCall;
    if (s <= 24) {
        if (r.file_opened)
            std::snprintf(r.call_file, sizeof r.call_file, "%s", g_session.file_name);
        return PhaseB;
    }
    if (s <= 27) return PhaseD;
    return StateTimeout;
}
WORD rx_status(int s) {
    switch (s) {
    case 0:
    case 12:
        return MS_INIT;
    case 21:
        return MS_WAITCALL;
    case 22:
    case 23:
        return MS_PHASEB;
    case 24:
        return MS_PAGEDATA;
    case 25:
    case 26:
        return MS_PHASED;
    case 28:
    case 29:
    case 31:
    case 33:
    case 35:
    case 37:
    case 38:
        return MS_DISCONNECT;
    default:
        return 0;
    }
}
void rx_elapsed() {
    if (!r.answered || g_engine.state <= 22) return;
    DWORD e = (NowMs() - r.start_tick) / 1000;
    // One notice for each new second. last_elapsed starts at the highest DWORD, so the first one
    // goes out even at 0 seconds.
    if (e != r.last_elapsed) Notify(MN_ELAPSED, LPARAM(e));
    r.last_elapsed = e;
}

constexpr WORD D = STATE_TIMEOUT_DONE;

} // namespace

// An entry's position is its state number and its first value the next state. SetFaxState calls,
// rx_phase, rx_timeout and rx_status use these numbers, so an entry put in the middle would shift
// them all. The table is not const because s22 writes `entered`.
FaxStateEntry g_rx_table[41] = {
    {1, 0, 0, 0, 3000, s0},
    {2, D, 0, 0, 3000, check_ok},
    {3, 0, 0, 0, 1000, s2},
    {4, 0, 0, 0, 0, s3},
    {5, 0, 0, 0, 2000, check_ok},
    {6, 0, 0, 0, 0, s5},
    {7, 0, 0, 0, 2000, check_ok},
    {8, 0, 0, 0, 1000, s7},
    {9, D, 0, 0, 0, FlowCommandState},
    {10, D, 0, 0, 500, check_ok},
    {11, D, 0, 0, 0, SoftwareFlowState},
    {12, D, 0, 0, 500, check_ok},
    {13, 0, 0, 0, 0, s12},
    {14, D, 0, 0, 2000, check_ok},
    {15, 0, 0, 0, 0, s14},
    {16, 0, 0, 0, 5000, s15},
    {17, 0, 0, 0, 1000, s16},
    {18, D, 0, 0, 0, s17},
    {21, D, 0, 0, 2000, s18},
    {20, D, 0, 0, 0, s19},
    {21, D, 0, 0, 2000, check_ok},
    {22, 0, 0, 0, 0, s21},
    {23, 0, 0, 0, 25000, s22},
    {24, 0, 0, 0, 40000, s23},
    {25, 0, 0, 0, 0, s24},
    {26, 0, 0, 0, 25000, s25},
    {27, 0, 0, 0, 12000, s26},
    {28, D, 0, 0, 12000, s27},
    {29, D, 0, 0, 1000, s28},
    {30, D, 0, 0, 0, s29},
    {31, D, 0, 0, 1500, s30},
    {32, D, 0, 0, 0, s31},
    {33, D, 0, 0, 2000, WaitState},
    {34, D, 0, 0, 0, s33},
    {35, D, 0, 0, 500, WaitState},
    {36, D, 0, 0, 0, s35},
    {37, D, 0, 0, 1500, check_ok},
    {38, D, 0, 0, 1000, s37},
    {39, D, 0, 0, 4000, s38},
    {-1, D, 0, 0, 0, s39},
    {-1, D, 0, 0, 0, s40},
};

const FaxEngineConfig g_rx_config{g_rx_table, 41,        5,       28,        rx_phase,
                                  rx_timeout, rx_status, nullptr, rx_elapsed};

bool RxWaitingForPage() {
    return r.waiting_page;
}

// The controller's wait for a command frame, run by the page carrier start when frames came
// instead of page data; it leaves the controller in the state the frames chose.
int RxCommandWait(DWORD until) {
    // The return value says nothing; the outcome is in r.ctl and r.lost, which controller acts on
    // once StartReceiveCarrier has returned.
    r.ctl = 21;
    while (r.ctl == 21 && !past(r.ctl_deadline))
        command_step(until);
    return 0;
}

void RxReset(bool handed_over, WORD log) {
    r = RxCall{};
    g_line.no_carrier = false;
    r.handed_over = handed_over;
    g_final = ModemFinalRecord{};
    g_final.job = log;
    g_line_bytes = 0;
    // A call handed over comes on a modem already awake, so states 0 and 1 are skipped, and s21
    // then answers without waiting for a ring.
    g_engine.state = handed_over ? 2 : 0;
    g_engine.last_seen = -1;
}

void RxCancel(int16_t flag) {
    Notify(MN_STATUS, MS_CANCELLED);
    if (!(g_session.flags & ModemSessionFlags::Receive) || g_session.port_id < 0) return;
    const int state = g_engine.state;
    // With flag 0 just the notice above is sent. In states 39 and 40 the engine has finished or is
    // giving up the port, so the modem is left alone.
    if (flag == 0 || state == 39 || state == 40) return;
    WriteModemCommand("ATZ\r");
    WaitForResponse("OK", 1000);
    if (g_session.hw_control & 1) drop_dtr();
    EmptyLineBuffer();
    if (state < 22) g_engine.status = NoCall;
    close_receive_file();
    // No record is sent while the status is NoCall, which includes a call cancelled in state 22
    // during its first exchange. The file is closed before this, so a page cut short is kept in
    // it, though pages_done does not count that page.
    if (g_engine.status != NoCall) {
        g_final.resolution = (r.rx.table.header_flags & KSXHDR_FINE) ? 1 : 0;
        if (state == 23 || state == 24)
            std::snprintf(r.call_file, sizeof r.call_file, "%s", g_session.file_name);
        g_engine.status = UserAbort;
        r.end_tick = NowMs();
        g_final.speed = WORD(g_session.line_speed);
        fill_final_record();
        send_final_record();
    }
    WriteModemCommand("AT+FCLASS=0\r");
    WaitForResponse("OK", 500);
    SetPortSpeed(g_session, 2400);
    FlushPort();
    WriteModemCommand("ATZ\r");
    WaitForResponse("OK", 500);
    NotifyText("");
    FlushPort();
    SetFaxState(g_engine, 39);
}

void RxClose() {
    // a receive file still open keeps its pages: the header is written before the port goes
    close_receive_file();
}

void RxIntProc() {
    RunFaxTick(g_engine);
}

} // namespace c1
