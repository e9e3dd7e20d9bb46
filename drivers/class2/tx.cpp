// The transmit engine: 47 states from waking the modem to the final record.
#include "class2reports.h"
#include "class2rx.h"
#include "ksimgio.h"
#include "kscore.h"
#include "ksmodem2.h"
#include "user.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace class2 {

// Engine, line and record are globals because the state functions take no arguments. g_job_record
// must stay valid after the call ends, since MN_FINAL hands out its address.
FaxEngine g_engine;
LineIo g_io;
BYTE g_job_record[FAX_JOB_RECORD_SIZE];

namespace {

using namespace ModemErrorCode;

// A page of 0 is opened as page 1 by PositionNextPage.
struct PageRef {
    std::string path;
    WORD page;
};

// State of one call. PrepareTransmit replaces the whole struct; s2_setup resets only part of it,
// because the page list, the counts and the dial inputs are filled in before the states run.
struct TxCall {
    bool connected = false;
    bool negotiated = false;
    // Need not start at 0: PrepareTransmit hands it to JobPageList and adds it to total. It goes
    // up when the modem reports a page status, not when the page's bytes are written.
    WORD pages_done = 0;
    WORD total = 0;
    size_t next_page = 0; // index into pages
    std::vector<PageRef> pages;
    std::vector<BYTE> rows; // bitmap of the positioned page, 216 bytes a row
    bool rows_fine = false;
    std::vector<BYTE> data; // line data of the current page, DLE doubled
    size_t sent = 0;
    bool page_started = false;
    WORD min_row_bytes = 24;
    // Output queue fill above which no more page data is written: a queue of 4096 bytes gives
    // 3686.
    UINT mark90 = 0;
    bool page_positioned = false;
    bool last_page = false;
    DWORD start_tick = 0, connect_tick = 0;
    WORD date = 0, time = 0;
    DialInputs dial_in;
    DialParts dial;
    // No real count of seconds equals this start value, so the first one is sent even when it is
    // 0.
    DWORD last_elapsed = DWORD(-1);
    DWORD last_remaining = DWORD(-1);
};
TxCall t;
ModemJob g_job;
ModemFinalRecord g_final;
char g_remote_id[21];

bool fine_job() {
    return g_session.options[7] == '1';
}

void set_state(int s) {
    SetFaxState(g_engine, s);
}

// Restarts the current state's time-out.
void restart_timeout() {
    // Works on the state that is current now, so it has to run before any set_state in the same
    // pass.
    g_tx_table[g_engine.state].entered = NowMs();
}

int16_t read_line(char* line) {
    return ReadAnswerLine(g_io, line);
}

bool has(const char* line, const char* word) {
    return std::strstr(line, word) != nullptr;
}

// State functions return 1 when their step is finished, 0 to be run again or after choosing the
// next state with set_state, and otherwise an error code. Lines other than OK are read and dropped
// here.
int16_t ok_wait() {
    char line[LINE_BUFFER_SIZE];
    int16_t r = read_line(line);
    if (r < 0) return r;
    return r == LINE_READY && has(line, "OK") ? 1 : 0;
}

// WritePacedCommand reports success as 0, which as a state result would mean "stay" and send the
// command again, so it becomes 1.
int16_t write_cmd(const char* text) {
    int16_t r = WritePacedCommand(g_io, text);
    return r == 0 ? 1 : r;
}

// A command of the disconnect states: a write error there cannot end the call any further.
int16_t write_closing(const char* text) {
    WritePacedCommand(g_io, text);
    return 1;
}

void take_date_time() {
    GETDATE(&t.date);
    GETTIME(&t.time);
}

COMSTAT port_stat(int* err) {
    COMSTAT st{};
    *err = GetCommError(g_session.port_id, &st);
    return st;
}

void notify_progress(UINT queued) {
    // Bytes still in the port's queue count as unsent. With 60000 bytes in the page, 30000 written
    // and 6000 queued, r is 36000 and 40 percent is reported. The r >= total case comes first
    // because the queue can hold more than this page has sent, and total - r would wrap.
    size_t total = t.data.size();
    size_t r = (total - t.sent) + queued;
    LPARAM pct = total == 0 || r >= total ? 0 : r == 0 ? 100 : LPARAM(100 * (total - r) / total);
    Notify(MN_PROGRESS, pct);
    if (g_session.line_speed > 0) {
        // The sum is compared before subtracting, so the last page gives 0 instead of a wrapped
        // WORD. At 9600 bit/s, 36000 bytes and two further pages give 30 + 12 + 6 = 48 seconds.
        WORD pages_left = WORD(t.total > t.pages_done + 1 ? t.total - t.pages_done - 1 : 0);
        DWORD rem = DWORD(8 * r / size_t(g_session.line_speed)) + 6u * pages_left + 6u;
        if (rem != t.last_remaining) Notify(MN_REMAINING, LPARAM(rem));
        t.last_remaining = rem;
    }
}

void notify_connect_speed() {
    char text[33];
    std::snprintf(text, sizeof text, "CONNECT %u /FAX", unsigned(UINT(g_session.line_speed)));
    NotifyText(text);
}

void take_remote_id(const char* line) {
    // The message carries the address of g_remote_id, not a copy, so the text lives in a global.
    // FinishTransmitRecord reads it again for the final record.
    ExtractResponseValue(line, g_remote_id, sizeof g_remote_id);
    if (g_remote_id[0]) Notify(MN_REMOTEID, LPARAM(g_remote_id));
}

// Makes the next page of the job current: reads its rows.
int16_t PositionNextPage() {
    // Opens and closes the file for each page, so neighbouring pages may come from different
    // files, such as a cover and a document. The old line data is cleared first; SendPageData
    // codes the new rows when page_started is false.
    if (t.next_page >= t.pages.size()) return PageFile;
    const PageRef& ref = t.pages[t.next_page++];
    t.sent = 0;
    t.page_started = false;
    t.data.clear();
    t.rows.clear();
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENKSXFILE(ref.path.c_str(), FAXOPEN_READ, &fi);
    if (!h) return PageFile;
    FaxPageInfo pi{};
    if (OPENPAGEKSXFILE(h, SHORT(ref.page ? ref.page : 1), 0, &pi) < 0) {
        CLOSEKSXFILE(h);
        return PageFile;
    }
    // Version '0' files mark the resolution on each page, others once in the file header.
    t.rows_fine = fi.version == '0' ? (pi.page_flags & KSXPAGE_FINE) : (fi.header_flags & 1);
    std::vector<BYTE> band(KSX_BAND_ROW_BYTES * 64);
    int16_t result = 0;
    for (;;) {
        SHORT n = READBMPKSXFILE(h, band.data(), WORD(band.size()));
        if (n < 0) {
            // Leaves the loop instead of returning, so that the page and the file are still
            // closed.
            result = ReadFaxFile;
            break;
        }
        if (n == 0) break;
        t.rows.insert(t.rows.end(), band.begin(), band.begin() + n);
    }
    CLOSEPAGEKSXFILE(h);
    CLOSEKSXFILE(h);
    return result;
}

// DLE ETX marks the end of page data, so a DLE inside the data has to go out twice: 41 10 42
// becomes 41 10 10 42.
void append_doubled(const BYTE* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        t.data.push_back(p[i]);
        if (p[i] == DLE) t.data.push_back(DLE);
    }
}

// Codes the positioned page for the line: four white rows, resolution conversion, blank-row
// limit, the row minimum, bit order.
int16_t code_page(WORD min_bytes) {
    const size_t R = KSX_BAND_ROW_BYTES;
    static const BYTE white[5] = {0x00, 0x80, 0xB2, 0x59, 0x01};
    for (int i = 0; i < 4; ++i) {
        // The code bytes are followed by zeros up to 120 bytes, which is above the largest row
        // minimum SendPageData can pass, 72.
        BYTE w[120] = {};
        std::memcpy(w, white, sizeof white);
        append_doubled(w, sizeof w);
    }
    bool fine = fine_job();
    std::vector<BYTE> line_rows;
    size_t count = t.rows.size() / R;
    int blank_run = 0;
    for (size_t r = 0; r < count; ++r) {
        const BYTE* row = t.rows.data() + r * R;
        // A fine page in a normal job loses every odd row, so 200 rows become 100. The opposite
        // case doubles each row further down.
        if (!fine && t.rows_fine && (r & 1)) continue;
        if (g_session.flags & ModemSessionFlags::PaperSaving) {
            bool blank = std::all_of(row, row + R, [](BYTE b) { return b == 0; });
            // With a limit of 2, the third and later blank rows of a run are dropped, and the run
            // stays at 2 until a row with black in it. The limit counts rows before they are
            // doubled for a fine job.
            if (blank && blank_run >= g_session.max_blank_lines) continue;
            blank_run = blank ? blank_run + 1 : 0;
        }
        int copies = (fine && !t.rows_fine) ? 2 : 1;
        for (int c = 0; c < copies; ++c)
            line_rows.insert(line_rows.end(), row, row + R);
    }
    size_t nrows = line_rows.size() / R;
    size_t done = 0;
    std::vector<BYTE> coded;
    while (done < nrows) {
        // 200 rows keep the byte count within the low word of the result: the buffer is 200 * (216
        // + 80) + 64 = 59264 bytes, below 65536.
        WORD chunk = WORD(std::min<size_t>(nrows - done, 200));
        coded.assign(size_t(chunk) * (R + 80) + 64, 0);
        DWORD r = BITMAPTOT4(line_rows.data() + done * R, coded.data(), 1728, chunk, nullptr,
                             nullptr, min_bytes, 0);
        WORD bytes = LOWORD(r), left = HIWORD(r);
        // The high word holds the rows that were not coded. If that is all of them, going on would
        // repeat the same chunk for ever; if only some, done moves past the coded ones and the
        // rest start the next chunk.
        if (left == chunk) return BandBitmap;
        // Reversal comes before doubling, because DLE must be looked for in the bytes as the modem
        // gets them: 0x08 turns into 0x10 here.
        if (g_session.data_control & 1) REVERSEBYTES(coded.data(), bytes);
        append_doubled(coded.data(), bytes);
        done += chunk - left;
    }
    t.rows.clear();
    return 0;
}

// Settles the final status and builds the job record, so the status must be set before it runs. A
// call that never connected gets a duration of 0, and a clean status becomes FaxError if it never
// connected or pages are missing, say 2 of 3 done.
void FinishTransmitRecord() {
    if (g_engine.status == NoCall) return;
    DWORD end_tick;
    if (t.connected) {
        end_tick = NowMs();
    } else {
        end_tick = t.start_tick;
        if (g_engine.status == 0) g_engine.status = FaxError;
    }
    if (g_engine.status == 0 && t.pages_done != t.total) g_engine.status = FaxError;
    g_final = ModemFinalRecord{};
    g_final.job = g_job.job;
    g_final.status = g_engine.status;
    g_final.port = WORD(g_session.port_id + 1);
    g_final.speed = WORD(g_session.line_speed);
    g_final.pages = t.total;
    g_final.pages_done = t.pages_done;
    g_final.resolution = fine_job() ? 1 : 0;
    g_final.duration = end_tick ? (end_tick - t.start_tick) / 1000 : 0;
    g_final.date = t.date;
    g_final.time = t.time;
    std::snprintf(g_final.remote_id, sizeof g_final.remote_id, "%s", g_remote_id);
    std::snprintf(g_final.phone, sizeof g_final.phone, "%s", g_job.phone);
    std::snprintf(g_final.file_name, sizeof g_final.file_name, "%s", g_job.file_name);
    JobServices().make_record(g_final, g_job_record);
    t.connected = false;
}

// ---- states ----
int16_t s0_wake() {
    Notify(MN_STATUS, MS_INIT);
    return WakeModem(g_io, g_session.init);
}

int16_t s2_setup() {
    t.connected = false;
    t.negotiated = false;
    SetHoldWords(g_engine, g_session.hold_control);
    t.min_row_bytes = 24;
    t.mark90 = UINT(UINT(g_session.out_queue) * 90u / 100u);
    g_engine.status = 0;
    take_date_time();
    t.start_tick = NowMs();
    // The state table is global and outlives a call. s32_page_status sets a flag in entry 32 on
    // the last page, which would otherwise still be there in the next call.
    g_tx_table[27].flags = 0;
    g_tx_table[27].timeout = 45000;
    g_tx_table[32].flags = 0;
    t.page_positioned = false;
    t.last_page = false;
    t.connect_tick = 0;
    Notify(MN_PAGE, MAKELONG(t.pages_done + 1, t.total));
    return 1;
}

int16_t s3_register() {
    int16_t r = RegisterCommand(g_io, g_session.wait, g_session.pause);
    return r == 0 ? 1 : r;
}

int16_t s5_options() {
    int16_t r = OptionCommand(g_io, false, g_session.dial_control, g_session.options[6],
                              g_session.options[5]);
    return r == 0 ? 1 : r;
}

int16_t s7_flow() {
    FlushPort(g_io);
    if (g_session.flow_control & 1) SetHardwareFlow(g_session, 1);
    if (g_session.flow_control & 2) SetSoftwareFlow(g_session, 1);
    return 1;
}

int16_t s8_hw_flow() {
    return FlowCommandState(g_io, g_engine, g_session.flow_control & 1, g_session.hw_flow, 10);
}

int16_t s10_sw_flow() {
    return FlowCommandState(g_io, g_engine, g_session.flow_control & 2, g_session.sw_flow, 12);
}

int16_t s12_class2() {
    return write_cmd("AT+FCLASS=2\r");
}

int16_t s14_fast_port() {
    if (::SetPortSpeed(g_session, 19200) != 0) return Set19200;
    PauseMs(20);
    return 1;
}

int16_t s15_capabilities() {
    // Starts from the profile's speed; ChooseTransmitFdis then picks the speed and the +FDIS
    // command from what the modem can do. Without a usable answer within 2.5 seconds it is given a
    // null line.
    g_session.line_speed = g_session.speed;
    if (int16_t r = WritePacedCommand(g_io, "AT+FDIS=?\r"); r != 0) return r;
    char line[LINE_BUFFER_SIZE];
    bool found = false;
    DWORD start = NowMs();
    while (!found && NowMs() - start < 2500) {
        int16_t r = read_line(line);
        if (r < 0) return r;
        if (r != LINE_READY || std::strlen(line) < 4) continue;
        if (FindTopCapability(line))
            found = true;
        else
            g_session.options[3] = '7';
    }
    // Throws away the rest of the query's answer. An OK left over from it would be taken by the
    // next state for the answer to the +FDIS command sent below.
    PauseMs(300);
    FlushPort(g_io);
    FdisChoice c = ChooseTransmitFdis(WORD(g_session.line_speed), g_session.options[3], fine_job(),
                                      found ? line : nullptr);
    g_session.line_speed = int16_t(c.line_speed);
    g_session.options[3] = c.speed_char;
    return write_cmd(c.command);
}

int16_t s17_local_id() {
    FlushPort(g_io);
    char id[21] = {};
    size_t k = 0;
    // Quotes are left out because the ID is sent between quotes: KESTRO "2" goes out as
    // AT+FLID="KESTRO 2". The zeroed array supplies the terminator.
    for (size_t i = 0; i < sizeof g_session.station_id && g_session.station_id[i]; ++i)
        if (g_session.station_id[i] != '"' && g_session.station_id[i] != '\'')
            id[k++] = g_session.station_id[i];
    char cmd[40];
    std::snprintf(cmd, sizeof cmd, "AT+FLID=\"%s\"\r", id);
    return write_cmd(cmd);
}

int16_t s19_prefix() {
    // Without a prefix nothing was sent, and there is no answer to wait for.
    if (!g_session.prefix[0]) {
        SetFaxState(g_engine, 21);
        return 0;
    }
    return SendCommandString(g_io, g_session.prefix);
}

// The semicolon keeps the modem in command mode after dialling, so another part can follow. The
// last part goes without it, and the modem then waits for the far end.
std::string dial_command(const std::string& part, bool more) {
    bool pulse = g_session.flags & ModemSessionFlags::Pulse;
    return std::string("ATD") + (pulse ? 'P' : 'T') + part + (more ? ";" : "") + "\r";
}

int16_t s21_dial() {
    if (g_session.flags & ModemSessionFlags::Manual) {
        const char* caption = "Manual Transmit Fax";
        const char* text =
            "Pick up handset and dial the fax number.\nWhen you hear a fax tone, click on OK.";
        if (MessageBox(GetActiveWindow(), text, caption, MB_OKCANCEL | MB_ICONINFORMATION) !=
            IDOK) {
            t.connected = false;
            take_date_time();
            g_engine.status = UserAbort;
            set_state(35);
            return 0;
        }
    }
    g_engine.status = 0;
    take_date_time();
    t.start_tick = NowMs();
    // Drops answers to earlier commands from the port and from the line buffer, so that they are
    // not read as the result of dialling.
    FlushComm(g_session.port_id, 1);
    DropBufferedLine(g_io);
    if (g_session.flags & ModemSessionFlags::Manual) {
        // tx_never holds off the time-out of this state while the flag is set, because the message
        // box may stay open for any time. Clearing it ends that, and as nothing else needs
        // dialling, the call goes straight to state 26.
        g_session.flags = WORD(g_session.flags & ~ModemSessionFlags::Manual);
        int16_t r = WritePacedCommand(g_io, "ATX3D\r");
        if (r != 0) return r;
        set_state(26);
        return 0;
    }
    if (t.dial.part[0].empty()) {
        set_state(23);
        return 0;
    }
    return write_cmd(dial_command(t.dial.part[0], true).c_str());
}

int16_t dial_answer() {
    return ReadDialAnswer(g_io);
}

int16_t s23_number() {
    // The number is the middle of three parts. With a third part, states 24 and 25 follow; without
    // one they are skipped.
    bool more = !t.dial.part[2].empty();
    std::string cmd = dial_command(t.dial.part[1], more);
    if (int16_t r = WritePacedCommand(g_io, cmd.c_str()); r != 0) return r;
    std::string shown = MaskDialText(cmd.substr(0, cmd.size() - 1), t.dial_in);
    NotifyText(shown.c_str());
    if (more) return 1;
    set_state(26);
    return 0;
}

int16_t s25_part3() {
    return write_cmd(dial_command(t.dial.part[2], false).c_str());
}

int16_t s26_connection() {
    // The state runs many times while waiting, so the flag makes sure the first page is read once.
    // Reading it here has the rows ready before the far end asks for data.
    if (!t.page_positioned) {
        if (int16_t r = PositionNextPage(); r != 0) return r;
        t.page_positioned = true;
    }
    char line[LINE_BUFFER_SIZE];
    int16_t r = read_line(line);
    if (r < 0) return r;
    if (r != LINE_READY) return 0;
    if (has(line, "+FCON")) {
        t.connected = true;
        take_date_time();
        // Restarts the clock on connection, so the duration in the final record leaves out
        // dialling and ringing.
        t.start_tick = NowMs();
        return 1;
    }
    if (has(line, "+FCSI")) {
        take_remote_id(line);
        return 0;
    }
    if (has(line, "+FDIS")) return 1;
    if (has(line, "BUSY") || has(line, "+FHNG")) return Busy;
    if (has(line, "NO CARRIER")) return NoAnswer;
    if (has(line, "NO DIALTONE")) return NoDialTone;
    return 0;
}

int16_t SendPageData();

// Runs before every page, as s32_page_status returns here after each page but the last. OK is
// answered with AT+FDT, the modem then reports the agreed settings, and CONNECT means that it
// takes page data.
int16_t s27_negotiation() {
    char line[LINE_BUFFER_SIZE];
    int16_t r = read_line(line);
    if (r < 0) return r;
    if (r != LINE_READY) return 0;
    restart_timeout();
    if (has(line, "OK")) {
        WritePacedCommand(g_io, "AT+FDT\r");
        return 0;
    }
    if (has(line, "+FCSI")) {
        take_remote_id(line);
        return 0;
    }
    if (has(line, "+FDCS")) {
        RemoveBlanks(line);
        DcsReport d = DecodeDcs(line, fine_job());
        g_session.line_speed = int16_t(d.line_speed);
        t.min_row_bytes = d.min_row_bytes;
        if (d.line_speed < WORD(g_session.min_speed)) return LowSpeed;
        t.negotiated = true;
        return 0;
    }
    if (has(line, "CONNECT")) {
        t.connected = true;
        notify_connect_speed();
        // Codes the page and writes its first piece at once; state 28 calls the same function for
        // the rest.
        SendPageData();
        return 1;
    }
    if (has(line, "BUSY")) return Busy;
    if (has(line, "NO DIALTONE")) return NoDialTone;
    if (has(line, "NO CARRIER")) {
        g_engine.status = PhaseB;
        set_state(35);
        return 0;
    }
    if (has(line, "+FHNG")) return PhaseB;
    return 0;
}

int16_t SendPageData() {
    // Each pass writes at most one piece and returns 0, so the engine keeps running between
    // pieces. Coding happens on the first pass, after the row minimum is known from the
    // negotiation.
    if (!t.page_started) {
        Notify(MN_PAGE, MAKELONG(t.pages_done + 1, t.total));
        FlushComm(g_session.port_id, 0);
        WORD min_bytes = t.min_row_bytes;
        if (g_session.pad_control & 1)
            min_bytes = 0;
        else if (g_session.pad_control & 2)
            min_bytes = WORD(std::min(g_session.custom_pad + 4, 72));
        else if (min_bytes > 72)
            min_bytes = 24;
        if (int16_t r = code_page(min_bytes); r != 0) return r;
        t.page_started = true;
    }
    size_t remaining = t.data.size() - t.sent;
    if (remaining == 0) {
        static const BYTE dle_etx[2] = {DLE, ETX};
        if (int16_t r = WriteModemData(g_session, dle_etx, 2); r != 0) return r;
        // The job's page list decides the last page, whatever file the pages come from.
        if (t.next_page >= t.pages.size()) {
            // s31_end_of_page picks its command by this flag, so it must be set before the state
            // is left.
            t.last_page = true;
            return 1;
        }
        // Loads the next page now, which also clears data and page_started, so the next CONNECT
        // starts with a fresh page.
        if (int16_t r = PositionNextPage(); r != 0) return r;
        return 1;
    }
    int err = 0;
    COMSTAT st = port_stat(&err);
    if (err) return WritePort;
    notify_progress(st.cbOutQue);
    if (st.cbInQue) FlushComm(g_session.port_id, 1);
    if (st.cbOutQue >= t.mark90) return 0;
    // Fills the queue up to the 90 percent mark and no further: with the mark at 3686, 3000 bytes
    // queued and plenty remaining, 686 are written. The checks above make all three limits at
    // least 1.
    size_t room = std::min<size_t>({size_t(10240), size_t(t.mark90 - st.cbOutQue), remaining});
    if (int16_t r = WriteModemData(g_session, t.data.data() + t.sent, room); r != 0) return r;
    t.sent += room;
    return 0;
}

int16_t s29_drain() {
    int err = 0;
    COMSTAT st = port_stat(&err);
    if (err) return LastBuffer;
    notify_progress(st.cbOutQue);
    // Input is dropped only while output is still queued. Once the queue is empty it is kept,
    // since the OK that state 30 waits for may already be there.
    if (st.cbOutQue > 0) {
        if (st.cbInQue) FlushComm(g_session.port_id, 1);
        return 0;
    }
    return 1;
}

int16_t s31_end_of_page() {
    return write_cmd(t.last_page ? "AT+FET=2\r" : "AT+FET=0\r");
}

int16_t s32_page_status() {
    if (t.last_page) g_tx_table[32].flags |= STATE_TIMEOUT_DONE;
    char line[LINE_BUFFER_SIZE];
    int16_t r = read_line(line);
    if (r < 0) return r;
    if (r != LINE_READY) return 0;
    restart_timeout();
    if (has(line, "+FPTS")) {
        ++t.pages_done;
        if (t.last_page) return 1;
        // Back to the negotiation state, where the OK after the page status leads to AT+FDT for
        // the next page.
        set_state(27);
        return 0;
    }
    if (has(line, "+FHNG")) return PhaseD;
    return 0;
}

// Read errors count as "nothing yet" here, so a failing port cannot break off the closing states.
int16_t line_ok_or_no_carrier() {
    char line[LINE_BUFFER_SIZE];
    int16_t r = read_line(line);
    if (r != LINE_READY) return 0;
    return has(line, "OK") || has(line, "NO CARRIER") ? 1 : 0;
}

int16_t s35_disconnect() {
    Notify(MN_REMAINING, 0);
    FlushPort(g_io);
    HangUpCommand(g_io, g_session.hangup);
    // State 46 sends the record's address, so it has to be built before then. A cancel before
    // dialling builds it in TxCancel and skips this state.
    FinishTransmitRecord();
    return 1;
}

int16_t s37_drop_dtr() {
    if (!(g_session.hw_control & 1)) {
        set_state(41);
        return 0;
    }
    EscapeCommFunction(g_session.port_id, CLRDTR);
    return 1;
}

int16_t s39_raise_dtr() {
    EscapeCommFunction(g_session.port_id, SETDTR);
    return 1;
}

// Never reports its step as finished, so only the time-outs in the table end states 38 and 40: DTR
// stays low for 2000 ms and gets 500 ms after it is raised.
int16_t nothing() {
    return 0;
}

int16_t s41_class0() {
    FlushPort(g_io);
    return write_closing("AT+FCLASS=0\r");
}

int16_t s43_reset() {
    ::SetPortSpeed(g_session, 2400);
    FlushPort(g_io);
    return write_closing("ATZ\r");
}

int16_t s45_finished() {
    Notify(MN_STATUS, MS_FINISHED);
    return 1;
}

int16_t s46_final() {
    Notify(MN_FINAL, LPARAM(g_job_record));
    return 0;
}

int16_t closing_ok_wait() {
    return ok_wait() == 1 ? 1 : 0;
}

// Ranges are state indices of g_tx_table, so they must follow when rows are added or moved. The
// same holds for tx_timeout and tx_status.
int tx_phase(int s) {
    if (s <= 25) return 1;
    if (s <= 27) return 2;
    if (s <= 30) return 3;
    if (s <= 33) return 4;
    if (s <= 45) return 5;
    return 0;
}

int16_t tx_timeout(int s) {
    if (s < 26) return NoResponse;
    if (s == 26) return NoAnswer;
    if (s == 27 || s == 28) return PhaseB;
    if (s == 32 || s == 33) return PhaseD;
    return StateTimeout;
}

WORD tx_status(int s) {
    // One entry for each state index, in table order: state 26 gives 4 and state 27 gives 5.
    static const WORD status[47] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1,
                                    1, 0, 0, 1, 1, 2, 2, 2, 2, 2, 4, 5, 6, 0, 0, 0,
                                    7, 7, 8, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 8, 0};
    return s >= 0 && s < 47 ? status[s] : 0;
}

bool tx_never(int s) {
    return s == 21 && (g_session.flags & ModemSessionFlags::Manual);
}

void tx_elapsed() {
    if (!t.connected || g_engine.state < 22 || g_engine.state > 33) return;
    // Taken on the first pass after connecting, from the start_tick that s26_connection sets at
    // +FCON. A message goes out only when the whole second changes, so 2000 to 2999 ms all count
    // as 2.
    if (!t.connect_tick) t.connect_tick = t.start_tick;
    DWORD s = (NowMs() - t.connect_tick) / 1000;
    if (s != t.last_elapsed) Notify(MN_ELAPSED, LPARAM(s));
    t.last_elapsed = s;
}

int16_t s33_wind_up() {
    return line_ok_or_no_carrier();
}

} // namespace

constexpr WORD D = STATE_TIMEOUT_DONE;
// The first field is the next state and the fifth the time-out in milliseconds; a row's own index
// is its position from 0, so s0_wake is state 0. State 33 goes on to 35, past 34, which TxCancel
// enters directly. The set_state calls use fixed indices (21, 23, 26, 27, 34, 35, 41) and must
// change with any inserted row.
FaxStateEntry g_tx_table[47] = {
    {1, 0, 0, 0, 3000, s0_wake},
    {2, 0, 0, 0, 3000, ok_wait},
    {3, 0, 0, 0, 1000, s2_setup},
    {4, 0, 0, 0, 1000, s3_register},
    {5, 0, 0, 0, 2000, ok_wait},
    {6, 0, 0, 0, 1000, s5_options},
    {7, 0, 0, 0, 2000, ok_wait},
    {8, D, 0, 0, 0, s7_flow},
    {9, D, 0, 0, 0, s8_hw_flow},
    {10, D, 0, 0, 500, ok_wait},
    {11, D, 0, 0, 0, s10_sw_flow},
    {12, D, 0, 0, 500, ok_wait},
    {13, 0, 0, 0, 0, s12_class2},
    {14, D, 0, 0, 2000, ok_wait},
    {15, 0, 0, 0, 0, s14_fast_port},
    {16, 0, 0, 0, 1000, s15_capabilities},
    {17, 0, 0, 0, 3000, ok_wait},
    {18, 0, 0, 0, 0, s17_local_id},
    {19, 0, 0, 0, 1000, ok_wait},
    {20, 0, 0, 0, 1000, s19_prefix},
    {21, D, 0, 0, 1000, ok_wait},
    {22, D, 0, 0, 5000, s21_dial},
    {23, D, 0, 0, 20000, dial_answer},
    {24, D, 0, 0, 5000, s23_number},
    {25, D, 0, 0, 20000, dial_answer},
    {26, D, 0, 0, 5000, s25_part3},
    {27, 0, 0, 0, 125000, s26_connection},
    {28, 0, 0, 0, 45000, s27_negotiation},
    {29, 0, 0, 0, 0, SendPageData},
    {30, 0, 0, 0, 0, s29_drain},
    {31, 0, 0, 0, 30000, ok_wait},
    {32, 0, 0, 0, 8000, s31_end_of_page},
    {33, 0, 0, 0, 35000, s32_page_status},
    {35, D, 0, 0, 5000, s33_wind_up},
    {35, D, 0, 0, 1500, closing_ok_wait},
    {36, D, 0, 0, 0, s35_disconnect},
    {37, D, 0, 0, 1500, line_ok_or_no_carrier},
    {38, D, 0, 0, 0, s37_drop_dtr},
    {39, D, 0, 0, 2000, nothing},
    {40, D, 0, 0, 0, s39_raise_dtr},
    {41, D, 0, 0, 500, nothing},
    {42, D, 0, 0, 0, s41_class0},
    {43, D, 0, 0, 1500, closing_ok_wait},
    {44, D, 0, 0, 0, s43_reset},
    {45, D, 0, 0, 1500, closing_ok_wait},
    {46, D, 0, 0, 0, s45_finished},
    {-1, D, 0, 0, 0, s46_final},
};

const FaxEngineConfig g_tx_config{g_tx_table, 47,        4,        35,        tx_phase,
                                  tx_timeout, tx_status, tx_never, tx_elapsed};

// Copies port, buffer and queue size out of the session, so those must be set first. Lines use
// buf[1], while TxCancel writes from buf[0].
void BindLineIo() {
    g_io = LineIo{};
    g_io.port_id = g_session.port_id;
    g_io.buffer = g_session.buf[1];
    g_io.out_queue = UINT(g_session.out_queue);
    g_io.echo_line = NotifyText;
}

int16_t PrepareTransmit(WORD job_number) {
    g_job = ModemJob{};
    if (JobServices().get_job(job_number, &g_job) != 0) return FaxError;
    g_job.job = job_number;
    DialInputs dial_in;
    // The dial inputs are checked before t is replaced, so a bad number returns with the previous
    // call state untouched. They are kept in a local until the new t exists.
    if (JobDialInputs(g_job, 0, dial_in)) return BadNumber;
    t = TxCall{};
    g_remote_id[0] = 0;
    std::vector<ModemJobPage> pages;
    if (int16_t e = JobPageList(g_job, pages, t.pages_done)) return e;
    for (const ModemJobPage& p : pages)
        t.pages.push_back({std::string(p.path, strnlen(p.path, sizeof p.path)), p.page});
    // With one page already done and two listed, total is 3 and the first page shown is 2 of 3.
    t.total = WORD(t.pages.size() + t.pages_done);
    g_session.total_pages = t.total;
    t.dial_in = dial_in;
    return 0;
}

WORD JobControl() {
    return g_job.control;
}

void CopyJobTexts() {
    std::snprintf(g_session.file_name, sizeof g_session.file_name, "%s", g_job.file_name);
    std::snprintf(g_session.phone, sizeof g_session.phone, "%s", g_job.phone);
}

// Needs the dial inputs that PrepareTransmit stored, and must run before state 21 reads the parts.
void PrepareDial() {
    t.dial = SessionDialStrings(t.dial_in, g_session);
}

void TxCancel() {
    Notify(MN_STATUS, MS_CANCELLED);
    if (g_engine.state >= 34) return;
    // Nothing has been dialled before state 21, so the record is made here and the hang-up states
    // are skipped. From 21 to 33, DLE ETX ends any page data and state 34 leads into the hang-up,
    // where s35_disconnect makes the record. From 34 on the call is already closing.
    if (g_engine.state < 21) {
        t.connected = false;
        take_date_time();
        g_engine.status = UserAbort;
        FinishTransmitRecord();
        set_state(41);
        return;
    }
    g_engine.status = UserAbort;
    FlushPort(g_io);
    static const BYTE dle_etx[2] = {DLE, ETX};
    std::memcpy(g_session.buf[0], dle_etx, 2);
    WriteComm(g_session.port_id, g_session.buf[0], 2);
    set_state(34);
}

} // namespace class2
