// The receive engine: 42 states from arming the line to the final record.
#include "class2reports.h"
#include "class2rx.h"
#include "kernel.h"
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

namespace {

using namespace ModemErrorCode;

constexpr BYTE DC2 = 0x12;
constexpr DWORD SILENCE_MS = 8000;

// Everything that belongs to one receive session; ResetReceive replaces it as a whole. file_pos is
// where the next page's data starts, and silence_start is 0 while no silence is being timed.
// last_elapsed starts at a value no call reaches, so that second 0 is reported too.
struct RxCall {
    bool answered = false;
    DWORD answer_tick = 0;
    WORD ring_counter = 0;
    bool idle_announced = false;
    bool file_created = false;
    HFILE file = HFILE_ERROR;
    WORD pages = 0; // pages received
    KsxPageTable table{};
    DWORD file_pos = 0;
    DWORD written = 0; // bytes of the current page
    DWORD min_bytes = 0;
    DWORD silence_start = 0;
    RxPageScan scan;
    bool handed_over = false;
    WORD job = 0;
    WORD date = 0, time = 0;
    DWORD start_tick = 0;
    char remote_id[21] = {};
    char path[80] = {}; // the receive file, once created for this call
    DWORD last_elapsed = DWORD(-1);
};
RxCall r;

// Bit 0 comes from the last "+FDCS" report and decides both the page flags and the resolution in
// the final record.
bool fine_pages() {
    return r.table.header_flags & 1;
}

void set_state(int s) {
    SetFaxState(g_engine, s);
}

// Moves the current state's entry time to now, so the table's time limit counts from the last line
// received and not from the start of the state.
void restart_timeout() {
    g_rx_table[g_engine.state].entered = NowMs();
}

bool has(const char* line, const char* word) {
    return std::strstr(line, word) != nullptr;
}

// Reads a line: 1 when it holds one of the words, 0 otherwise (also on a read error).
int16_t line_with(const char* a, const char* b = nullptr) {
    // One line is consumed per call whether it matches or not; the next poll looks at the one
    // after it.
    char line[LINE_BUFFER_SIZE];
    if (ReadAnswerLine(g_io, line) != LINE_READY) return 0;
    return has(line, a) || (b && has(line, b)) ? 1 : 0;
}

int16_t line_ok() {
    return line_with("OK");
}

// State functions return 1 to go on and 0 to stay, so a successful write's 0 has to be turned into
// 1.
int16_t write_cmd(const char* text) {
    int16_t e = WritePacedCommand(g_io, text);
    return e == 0 ? 1 : e;
}

// A failed write is ignored here, so that a dead port cannot keep the wind-up from reaching the
// final record.
int16_t write_closing(const char* text) {
    WritePacedCommand(g_io, text);
    return 1;
}

void take_date_time() {
    GETDATE(&r.date);
    GETTIME(&r.time);
}

void notify_connect_speed() {
    char text[33];
    std::snprintf(text, sizeof text, "CONNECT %u /FAX", unsigned(UINT(g_session.line_speed)));
    NotifyText(text);
}

// Closes the receive file and writes its header.
void close_rx_file() {
    // State 30, RxCancel and FinishRxFile can all come here; the handle test makes every call
    // after the first do nothing.
    if (r.file == HFILE_ERROR) return;
    _lclose(r.file);
    r.file = HFILE_ERROR;
    g_session.file = -1;
    // s23_negotiation has already counted the page it started; setting the count to the finished
    // pages drops one that was broken off.
    r.table.page_count = r.pages;
    SETKSXPAGEINFO(&r.table, nullptr);
}

void fill_final(DWORD end_tick, WORD speed) {
    ModemFinalRecord f{};
    f.receive = true;
    f.job = r.job;
    f.status = g_engine.status;
    f.port = WORD(g_session.port_id + 1);
    f.speed = speed;
    f.pages = r.pages;
    f.pages_done = r.pages;
    f.resolution = fine_pages() ? 1 : 0;
    // An end_tick of 0 means no call took place and gives duration 0. Otherwise the unsigned
    // difference stays right across a wrap of the millisecond count.
    f.duration = end_tick ? (end_tick - r.start_tick) / 1000 : 0;
    f.date = r.date;
    f.time = r.time;
    std::snprintf(f.remote_id, sizeof f.remote_id, "%s", r.remote_id);
    std::snprintf(f.file_name, sizeof f.file_name, "%s", r.path);
    JobServices().make_record(f, g_job_record);
}

// The final record of a session that never answered: its status only.
void status_only_record() {
    ModemFinalRecord f{};
    f.receive = true;
    f.job = r.job;
    f.status = g_engine.status;
    JobServices().make_record(f, g_job_record);
}

// ---- states ----
int16_t s0_wake() {
    Notify(MN_STATUS, MS_INIT);
    return WakeModem(g_io, g_session.init);
}

int16_t s2_setup() {
    SetHoldWords(g_engine, g_session.hold_control);
    r.answered = false;
    // NoCall is the starting status and create_rx_file clears it. RxCancel and s40_end_of_call
    // read it to tell a session without a call from a fax.
    g_engine.status = NoCall;
    r.remote_id[0] = 0;
    r.table.header_flags = 0;
    // With answering off, zero rings makes state 12 skip the capability query and state 19 wait
    // for AnswerNow or a handed-over call.
    if (g_session.answer == 0) g_session.rings = 0;
    r.ring_counter = 0;
    r.idle_announced = false;
    r.file_created = false;
    return 1;
}

int16_t s3_register() {
    int16_t e = RegisterCommand(g_io, g_session.wait, g_session.pause);
    return e == 0 ? 1 : e;
}

int16_t s5_options() {
    // options[6] is the speaker character and options[5] the volume; the order of the arguments is
    // the reverse of the order in the string.
    int16_t e = OptionCommand(g_io, true, g_session.dial_control, g_session.options[6],
                              g_session.options[5]);
    return e == 0 ? 1 : e;
}

int16_t s7_flow() {
    if (g_session.flow_control & 1) SetHardwareFlow(g_session, 2);
    if (g_session.flow_control & 2) SetSoftwareFlow(g_session, 2);
    return 1;
}

int16_t s8_hw_flow() {
    // State 9 waits for the modem's answer. When nothing is sent it has to be skipped, hence 10;
    // state 10 skips 11 in the same way.
    return FlowCommandState(g_io, g_engine, g_session.flow_control & 1, g_session.hw_flow, 10);
}

int16_t s10_sw_flow() {
    return FlowCommandState(g_io, g_engine, g_session.flow_control & 2, g_session.sw_flow, 12);
}

int16_t s12_capabilities() {
    // The jump also passes over state 13, which would wait for the answer to a set command that
    // was not sent.
    if (g_session.rings == 0) {
        set_state(18);
        return 0;
    }
    g_session.line_speed = g_session.speed;
    if (int16_t e = WritePacedCommand(g_io, "AT+FDIS=?\r"); e != 0) return e;
    char line[LINE_BUFFER_SIZE];
    int16_t last = NO_LINE;
    bool found = false;
    DWORD start = NowMs();
    // The search runs inside this one call for up to 2.5 seconds. Lines under four characters,
    // such as a bare "OK", are not tried as capability lists.
    while (!found && NowMs() - start < 2500) {
        last = ReadAnswerLine(g_io, line);
        if (last < 0) return last;
        if (last == LINE_READY && std::strlen(line) >= 4 && FindTopCapability(line)) found = true;
    }
    // No answer moves on without the set command; an answer that did not pass asks again.
    if (!found) return last == NO_LINE ? 1 : 0;
    RemoveBlanks(line);
    WORD top = SpeedFromRateCode(line[0]);
    // The query's own closing "OK" is given time to arrive and is then flushed; left in the queue,
    // it would pass in state 13 as the answer to the set command.
    PauseMs(300);
    FlushPort(g_io);
    // The lower of the configured speed and the modem's top wins. Configured 9600 with a top code
    // of '5' (14400) stays 9600, giving character '7' and rate '3' in the command.
    g_session.line_speed = int16_t(std::min<WORD>(WORD(g_session.line_speed), top));
    char sc = SpeedCharFor(WORD(g_session.line_speed));
    g_session.options[3] = sc;
    char cmd[40];
    std::snprintf(cmd, sizeof cmd, "AT+FDIS=1,%c,0,2,0,0,0,0\r", char(sc - 4));
    return write_cmd(cmd);
}

int16_t s18_answer_speed() {
    UINT baud = 2400;
    if (g_session.answer != 2) {
        baud = RemotePortSpeed();
        if (baud == 0) baud = 2400;
    }
    // The leading :: picks the shared function that takes the session; this namespace has its own
    // SetPortSpeed for a LineIo.
    if (::SetPortSpeed(g_session, baud) != 0) return SetDeviceState;
    return 1;
}

// Modes 1, 3 and 5 turn on adaptive answer, where the modem itself tells fax from data;
// s21_connection then sorts the calls by the modem's report.
int16_t s14_answer_mode() {
    FlushPort(g_io);
    int a = g_session.answer;
    return write_cmd(a == 1 || a == 3 || a == 5 ? "AT+FAA=1;+FCR=1\r" : "AT+FAA=0;+FCR=1\r");
}

int16_t s16_local_id() {
    FlushPort(g_io);
    char id[21] = {};
    size_t k = 0;
    // Both kinds of quote are left out, because the id is sent between double quotes and one
    // inside it would end the value early: 12"34 is sent as "1234".
    for (size_t i = 0; i < sizeof g_session.station_id && g_session.station_id[i]; ++i)
        if (g_session.station_id[i] != '"' && g_session.station_id[i] != '\'')
            id[k++] = g_session.station_id[i];
    char cmd[40];
    std::snprintf(cmd, sizeof cmd, "AT+FLID=\"%s\"\r", id);
    return write_cmd(cmd);
}

// A call is taken up in three ways: the AnswerNow flag, a port handed over, or counted RING lines.
// The first two are used up at once and fake a "RING" with the counter already past the limit, so
// they share the answering code below. With zero rings and neither of them, the port is not even
// read.
int16_t s19_ring_wait() {
    char line[LINE_BUFFER_SIZE] = {};
    if (g_session.flags & ModemSessionFlags::AnswerNow) {
        g_session.flags =
            WORD(g_session.flags & ~(ModemSessionFlags::AnswerNow | ModemSessionFlags::Manual));
        r.ring_counter = WORD(g_session.rings + 1);
        std::strcpy(line, "RING");
    } else if (r.handed_over) {
        r.handed_over = false;
        r.ring_counter = WORD(g_session.rings + 1);
        std::strcpy(line, "RING");
    } else if (g_session.rings == 0) {
        return 0;
    } else {
        int16_t e = ReadAnswerLine(g_io, line);
        if (e < 0) return e;
        if (e != LINE_READY) line[0] = 0;
    }
    if (!r.idle_announced) {
        r.idle_announced = true;
        NotifyText("");
    }
    if (!has(line, "RING")) return 0;
    ++r.ring_counter;
    // With rings at 2 the first RING leaves the counter at 1 and waits; the second one answers.
    if (r.ring_counter < WORD(g_session.rings)) return 0;
    r.ring_counter = 0;
    int a = g_session.answer;
    // In these modes adaptive answer is off, so the modem is put into fax class before "ATA". The
    // results are not checked: the answer goes out in any case, and state 22 sets the port speed
    // again with a check.
    if (a == 0 || a == 2 || a == 4) {
        WritePacedCommand(g_io, "AT+FCLASS=2\r");
        WaitForResponse(g_io, "OK", 1000);
        FlushPort(g_io);
        ::SetPortSpeed(g_session, 19200);
    }
    if (int16_t e = WritePacedCommand(g_io, "ATA\r"); e != 0) return e;
    Notify(MN_ANSWERING, 0);
    Notify(MN_PAGE, 0);
    Notify(MN_PROGRESS, 0);
    return 1;
}

int16_t s20_answer_setup() {
    // The record buffer is shared between calls, so it is cleared before this call can fill it.
    std::memset(g_job_record, 0, sizeof g_job_record);
    // Without a log service the number given to ResetReceive stays in use.
    r.job = JobServices().create_rx_log ? JobServices().create_rx_log() : r.job;
    take_date_time();
    r.answer_tick = r.start_tick = NowMs();
    // From here on rx_elapsed reports the seconds of the call, counted from answer_tick.
    r.answered = true;
    g_session.line_speed = 9600;
    return 1;
}

int16_t s21_connection() {
    char line[LINE_BUFFER_SIZE];
    int16_t e = ReadAnswerLine(g_io, line);
    if (e < 0) return e;
    if (e != LINE_READY) return 0;
    // The fax test has to come first: a line such as "CONNECT FAX" also holds "CONNECT" and would
    // otherwise be handed over as a data call.
    if (has(line, "+FCON") || has(line, "FAX")) return 1;
    if (has(line, "DATA") || has(line, "CONNECT")) {
        // A data call: handed over, and no final record follows.
        set_state(41);
        Notify(MN_DATACALL, LPARAM(&g_session));
        return 0;
    }
    if (has(line, "NO CARRIER")) return NoCarrier;
    return 0;
}

int16_t s22_fast_port() {
    if (::SetPortSpeed(g_session, 19200) != 0) return Set19200;
    PauseMs(50);
    return 1;
}

// Creates the receive file with a header placeholder.
int16_t create_rx_file() {
    std::snprintf(r.path, sizeof r.path, "%s", g_session.file_name);
    Notify(MN_RXFILE, LPARAM(MAKELONG(r.time, r.date)));
    r.file = _lcreat(g_session.file_name, 0);
    if (r.file == HFILE_ERROR) return CreateRxFile;
    g_session.file = int16_t(r.file);
    std::snprintf(r.table.file_name, sizeof r.table.file_name, "%s", g_session.file_name);
    // Zeros hold the place of the header, whose page table is complete only when close_rx_file
    // writes it. Page data therefore starts at KSX_HEADER_SIZE.
    std::memset(g_session.buf[1], 0, KSX_HEADER_SIZE);
    if (_lwrite(r.file, g_session.buf[1], KSX_HEADER_SIZE) != KSX_HEADER_SIZE) return WriteFaxFile;
    r.file_pos = KSX_HEADER_SIZE;
    // From this point the session counts as a fax: a cancel now produces a final record.
    g_engine.status = 0;
    return 0;
}

// Runs before every page, not just the first, since s25_post_page returns here when more pages
// follow. It takes one line per call and stays until "CONNECT" announces page data; the reports
// before it may come in any order and each renews the time limit.
int16_t s23_negotiation() {
    ResetScan(r.scan);
    char line[LINE_BUFFER_SIZE];
    int16_t e = ReadAnswerLine(g_io, line);
    if (e != LINE_READY) return e < 0 ? e : 0;
    restart_timeout();
    if (has(line, "+FDCS")) {
        RemoveBlanks(line);
        size_t n = std::strlen(line);
        // Positions count from the start of the line without blanks: "+FDCS:1,3" has '1' for fine
        // at 6 and '3' for 9600 at 8. A line too short for a rate counts as 9600.
        g_session.line_speed = int16_t(SpeedFromRateCode(n > 8 ? line[8] : 0));
        r.table.header_flags = n > 6 && line[6] == '1' ? 1 : 0;
        if (g_session.line_speed < g_session.min_speed) return LowSpeed;
        notify_connect_speed();
        return 0;
    }
    if (has(line, "+FTSI")) {
        ExtractResponseValue(line, r.remote_id, sizeof r.remote_id);
        if (r.remote_id[0]) Notify(MN_REMOTEID, LPARAM(r.remote_id));
        return 0;
    }
    if (has(line, "OK")) {
        // "OK" closes a group of reports, and "AT+FDR" asks for the page that follows.
        WritePacedCommand(g_io, "AT+FDR\r");
        return 0;
    }
    if (!has(line, "CONNECT")) return 0;
    notify_connect_speed();
    r.file_created = true;
    const char dc2[2] = {char(DC2), 0};
    // DC2 tells the modem that the program is ready and page data may start.
    WritePacedCommand(g_io, dc2);
    // The file is made on the first page only; later pages are appended to it.
    if (r.file == HFILE_ERROR)
        if (int16_t c = create_rx_file(); c != 0) return c;
    // The table's arrays are indexed by r.pages below, so a page beyond the limit has to stop
    // here.
    if (r.pages >= KSX_MAX_PAGES) return WriteFaxFile;
    r.table.page_count = WORD(r.pages + 1);
    r.table.data_offset[r.pages] = LONG(r.file_pos);
    DropBufferedLine(g_io);
    r.written = r.min_bytes = 0;
    r.silence_start = 0;
    r.scan.dle = false;
    Notify(MN_PAGE, MAKELONG(r.pages + 1, 0));
    Notify(MN_PROGRESS, 0);
    PauseMs(1000);
    return 1;
}

// Polled until the page ends, one block per call. The end shows as eol_run reaching PAGE_END, set
// by the scan or by the silence rule at the bottom, and is handled on the next call before the
// port is read again, which leaves the modem's reports in the queue for s25_post_page.
int16_t s24_page_data() {
    COMSTAT st{};
    GetCommError(g_session.port_id, &st);
    if (r.scan.eol_run >= PAGE_END) {
        // min_bytes is 0, so this catches only a page without a single byte; a page that fell
        // silent after some data is kept as finished.
        if (r.written <= r.min_bytes) {
            // Silence before any byte of the page: the call ends instead of waiting forever.
            return StateTimeout;
        }
        // The height has to be taken before ResetScan clears it.
        WORD height = r.scan.height;
        ResetScan(r.scan);
        r.silence_start = 0;
        int p = r.pages;
        // The next page starts where this one ends: after pages of 20000 and 15000 bytes the third
        // begins at KSX_HEADER_SIZE + 35000.
        r.file_pos += r.written;
        r.table.stored_length[p] = LONG(r.written);
        r.table.width[p] = 1728;
        r.table.height[p] = height;
        r.table.page_flags[p] = fine_pages() ? KSXPAGE_FINE : 0;
        ++r.pages;
        return 1;
    }
    if (st.cbInQue > 0) {
        r.silence_start = 0;
        // One byte of the buffer stays free, because a DLE held over from the last block can make
        // the output one byte longer than the input.
        int n = std::min<int>(st.cbInQue, g_session.buf_size[1] - 1);
        int got = ReadComm(g_session.port_id, g_session.buf[1], n);
        // A read that reports an error still delivered |got| bytes: they are kept.
        if (got < 0) got = -got;
        // The filter overwrites the buffer in place, so a raw copy is kept for the text that may
        // follow the page.
        std::vector<BYTE> block(g_session.buf[1], g_session.buf[1] + got);
        int used = got;
        int kept = StoreReceivedData(r.scan, g_session.buf[1], got, &used);
        // The bits are turned only after the scan, which needs them in file order, and only in the
        // bytes that are kept.
        if (g_session.data_control & 1) REVERSEBYTES(g_session.buf[1], WORD(kept));
        if (kept > 0 && _lwrite(r.file, g_session.buf[1], UINT(kept)) != UINT(kept))
            return WriteFaxFile;
        r.written += DWORD(kept);
        Notify(MN_PROGRESS, LPARAM(r.written));
        // What follows the end of the page in the same read are the modem's reports; the rest of
        // the end-of-page codes and DLE ETX before them are no line.
        if (used < got) {
            // With 500 bytes read, 480 used and DLE ETX at 484, the 14 bytes from 486 on go to the
            // line buffer. Overwriting it loses nothing, as s23_negotiation emptied it before the
            // page.
            static const BYTE dle_etx[2] = {DLE, ETX};
            auto from = block.begin() + used;
            auto end = std::search(from, block.end(), dle_etx, dle_etx + 2);
            if (end != block.end()) from = end + 2;
            WORD rest = WORD(std::min<long>(block.end() - from, LINE_BUFFER_SIZE));
            std::memcpy(g_io.buffer, block.data() + (from - block.begin()), rest);
            g_io.buffered = rest;
        }
        return 0;
    }
    // The first empty poll starts the clock and any data stops it; more than 8 seconds without a
    // byte ends the page.
    if (!r.silence_start)
        r.silence_start = NowMs();
    else if (NowMs() - r.silence_start > SILENCE_MS)
        r.scan.eol_run = PAGE_END;
    return 0;
}

int16_t s25_post_page() {
    ResetScan(r.scan);
    char line[LINE_BUFFER_SIZE];
    int16_t e = ReadAnswerLine(g_io, line);
    if (e != LINE_READY) return e < 0 ? e : 0;
    restart_timeout();
    // The patterns below hold no blanks, while a modem may send "+FET: 2".
    RemoveBlanks(line);
    // 2 means no more pages, 0 another page and 1 another document. The last two go back to state
    // 23, where the "OK" after this report triggers the next "AT+FDR".
    if (has(line, "+FET:2")) return 1;
    if (has(line, "+FET:0") || has(line, "+FET:1")) {
        set_state(23);
        return 0;
    }
    return 0;
}

// After the last page this request lets the modem finish the exchange with the sender; state 29
// then waits for its hang-up report.
int16_t s27_request() {
    return write_cmd("AT+FDR\r");
}

int16_t returns1() {
    return 1;
}

// Used by the states that only let time pass: since it returns 0, states 34, 36 and 38 last for
// their table times of 2000, 500 and 1500 ms.
int16_t nothing() {
    return 0;
}

int16_t s29_hang_up_report() {
    return line_with("+FHNG", "NO CARRIER");
}

int16_t s30_close_file() {
    close_rx_file();
    NotifyText("");
    return 1;
}

int16_t s31_hang_up() {
    FlushPort(g_io);
    HangUpCommand(g_io, g_session.hangup);
    return 1;
}

int16_t s32_wind_up() {
    return line_with("OK", "NO CARRIER");
}

int16_t s33_drop_dtr() {
    // Without DTR control the drop, the raise and both pauses are passed over.
    if (!(g_session.hw_control & 1)) {
        set_state(37);
        return 0;
    }
    EscapeCommFunction(g_session.port_id, CLRDTR);
    return 1;
}

int16_t s35_raise_dtr() {
    EscapeCommFunction(g_session.port_id, SETDTR);
    return 1;
}

int16_t s37_class0() {
    FlushPort(g_io);
    return write_closing("AT+FCLASS=0\r");
}

int16_t s39_reset() {
    ::SetPortSpeed(g_session, 2400);
    FlushPort(g_io);
    return write_closing("ATZ\r");
}

int16_t s40_end_of_call() {
    Notify(MN_STATUS, MS_FINISHED);
    // NoCall leaves nothing but a status to report. NoResponse means the setup failed before
    // s20_answer_setup could take the date, so it is taken now, with duration 0 and the configured
    // speed in place of a negotiated one.
    if (g_engine.status == NoCall) {
        status_only_record();
    } else if (g_engine.status == NoResponse) {
        take_date_time();
        fill_final(0, WORD(g_session.speed));
    } else {
        fill_final(NowMs(), WORD(g_session.line_speed));
    }
    Notify(MN_FINAL, LPARAM(g_job_record));
    return 1;
}

int rx_phase(int s) {
    if (s <= 18) return 1;
    // State 41 is tested here because the ranges below would count it as wind-up.
    if (s == 19 || s == 20 || s == 41) return 0;
    if (s <= 23) return 2;
    if (s == 24) return 3;
    if (s <= 29) return 4;
    return 5;
}

// The code follows from how far the call has come; s40_end_of_call relies on NoResponse for the
// setup states and NoCall for the ring wait.
int16_t rx_timeout(int s) {
    if (s < 19) return NoResponse;
    if (s <= 20) return NoCall;
    if (s <= 24) return PhaseB;
    if (s <= 29) return PhaseD;
    return StateTimeout;
}

WORD rx_status(int s) {
    // Indexed by state number, so a state added to or moved in g_rx_table needs the same change
    // here and in the two functions above.
    static const WORD status[42] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 9, 0,
                                    5, 0, 5, 6, 7, 0, 7, 7, 0, 8, 8, 0, 8, 0, 8, 0, 8, 0, 8, 8, 0};
    return s >= 0 && s < 42 ? status[s] : 0;
}

void rx_elapsed() {
    if (!r.answered || g_engine.state <= 20 || g_engine.state >= 41) return;
    DWORD s = (NowMs() - r.answer_tick) / 1000;
    // Polls come far more often than once a second; only a changed value is reported.
    if (s != r.last_elapsed) Notify(MN_ELAPSED, LPARAM(s));
    r.last_elapsed = s;
}

} // namespace

constexpr WORD D = STATE_TIMEOUT_DONE;
// The first value of an entry is the next state, and the run is not in number order: 13 leads to
// 18, then come 14 to 17, and 17 leads to 19. Functions that call set_state or pass a skip target
// name states by number, so renumbering the table means changing them too.
FaxStateEntry g_rx_table[42] = {
    {1, 0, 0, 0, 3000, s0_wake},           {2, D, 0, 0, 3000, line_ok},
    {3, 0, 0, 0, 1000, s2_setup},          {4, 0, 0, 0, 1000, s3_register},
    {5, 0, 0, 0, 2000, line_ok},           {6, 0, 0, 0, 1000, s5_options},
    {7, 0, 0, 0, 2000, line_ok},           {8, 0, 0, 0, 1000, s7_flow},
    {9, D, 0, 0, 0, s8_hw_flow},           {10, D, 0, 0, 500, line_ok},
    {11, D, 0, 0, 0, s10_sw_flow},         {12, D, 0, 0, 500, line_ok},
    {13, 0, 0, 0, 1000, s12_capabilities}, {18, D, 0, 0, 2000, line_ok},
    {15, 0, 0, 0, 1000, s14_answer_mode},  {16, 0, 0, 0, 1000, line_ok},
    {17, 0, 0, 0, 0, s16_local_id},        {19, D, 0, 0, 1000, line_ok},
    {14, 0, 0, 0, 1000, s18_answer_speed}, {20, 0, 0, 0, 0, s19_ring_wait},
    {21, 0, 0, 0, 1000, s20_answer_setup}, {22, 0, 0, 0, 35000, s21_connection},
    {23, 0, 0, 0, 1000, s22_fast_port},    {24, 0, 0, 0, 40000, s23_negotiation},
    {25, 0, 0, 0, 0, s24_page_data},       {26, 0, 0, 0, 25000, s25_post_page},
    {27, 0, 0, 0, 8000, line_ok},          {28, 0, 0, 0, 2000, s27_request},
    {29, 0, 0, 0, 12000, returns1},        {30, D, 0, 0, 12000, s29_hang_up_report},
    {31, D, 0, 0, 1000, s30_close_file},   {32, D, 0, 0, 0, s31_hang_up},
    {33, D, 0, 0, 1500, s32_wind_up},      {34, D, 0, 0, 0, s33_drop_dtr},
    {35, D, 0, 0, 2000, nothing},          {36, D, 0, 0, 0, s35_raise_dtr},
    {37, D, 0, 0, 500, nothing},           {38, D, 0, 0, 0, s37_class0},
    {39, D, 0, 0, 1500, nothing},          {40, D, 0, 0, 1000, s39_reset},
    {41, D, 0, 0, 4000, s40_end_of_call},  {-1, D, 0, 0, 0, nothing},
};

const FaxEngineConfig g_rx_config{g_rx_table, 42,        4,       30,        rx_phase,
                                  rx_timeout, rx_status, nullptr, rx_elapsed};

void ResetReceive(WORD log_number, bool handed_over) {
    // The old file handle is forgotten, not closed, so FinishRxFile has to come first if a file
    // may still be open.
    r = RxCall{};
    r.job = log_number;
    r.handed_over = handed_over;
    g_engine.state = handed_over ? 2 : 0;
    g_engine.last_seen = -1;
}

void FinishRxFile() {
    close_rx_file();
}

void RxCancel(int16_t flag) {
    // State 41 is the end state, so a second cancel, or one after a normal end, does nothing.
    if (flag == 0 || g_engine.state == 41) return;
    Notify(MN_STATUS, MS_CANCELLED);
    WritePacedCommand(g_io, "ATZ\r");
    WaitForResponse(g_io, "OK", 1000);
    if (g_session.hw_control & 1) {
        EscapeCommFunction(g_session.port_id, CLRDTR);
        PauseMs(100);
        EscapeCommFunction(g_session.port_id, SETDTR);
    }
    DropBufferedLine(g_io);
    // Up to state 20 no connection was made, so the cancel leaves no final record.
    if (g_engine.state <= 20) g_engine.status = NoCall;
    // The file is closed before MN_FINAL goes out, so whoever receives the message finds it
    // complete.
    close_rx_file();
    if (g_engine.status != NoCall) {
        g_engine.status = UserAbort;
        fill_final(NowMs(), WORD(g_session.line_speed));
        Notify(MN_FINAL, LPARAM(g_job_record));
    }
    // The jump to state 41 bypasses states 37 to 39, so their return to class 0, 2400 bit/s and
    // reset is done here, with short waits whose results are ignored.
    WritePacedCommand(g_io, "AT+FCLASS=0\r");
    WaitForResponse(g_io, "OK", 500);
    ::SetPortSpeed(g_session, 2400);
    FlushPort(g_io);
    WritePacedCommand(g_io, "ATZ\r");
    WaitForResponse(g_io, "OK", 500);
    NotifyText("");
    FlushPort(g_io);
    // This comes last because the test for state 20 above needs the state in which the cancel
    // arrived.
    g_engine.state = 41;
}

} // namespace class2
