// The receive engine: 36 states from arming the line to the final record.
#include "class2cmd.h"
#include "kernel.h"
#include "ksimgio.h"
#include "kscore.h"
#include "ksmodem3.h"
#include "lines.h"
#include "user.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace ksmodem3 {

namespace {

using namespace ModemErrorCode;
using class2::LINE_BUFFER_SIZE;
using class2::LINE_READY;

// The state of one receive session. ResetReceive replaces the whole object, so a new field needs
// only a default here to start afresh; HFILE_ERROR stands for no open file.
struct RxState {
    RxCall call;
    RxBook book;
    HFILE file = HFILE_ERROR;
    std::string path;      // the receive file given to FAXRXDATA
    std::string call_file; // the call record's file name, once the file exists
    WORD log = 0;
    bool answered = false;
    DWORD answer_tick = 0;
    int rings_seen = 0;
    bool idle_announced = false;
    bool file_created = false;
    bool answer_now = false;
    bool handed_over = false;
    WORD date = 0, time = 0;
    DWORD last_elapsed = DWORD(-1);
};
RxState r;
ModemFinalRecord g_final;
char g_remote_id[kRemoteIdMax + 1];
char g_connect_text[33];

void set_state(int s) {
    SetFaxState(g_engine, s);
}

bool has(const char* line, const char* word) {
    return std::strstr(line, word) != nullptr;
}

int16_t read_line(char* line) {
    return class2::ReadAnswerLine(g_io, line);
}

// Done only on a line with OK in it. A read error counts as no answer yet, so the state's time-out
// decides what follows.
int16_t ok_wait() {
    char line[LINE_BUFFER_SIZE];
    if (read_line(line) != LINE_READY) return 0;
    return has(line, "OK") ? 1 : 0;
}

// WritePacedCommand reports success as 0, which from a state handler means "stay here"; success
// becomes 1, "state done", and an error code passes unchanged.
int16_t write_cmd(const char* text) {
    int16_t e = class2::WritePacedCommand(g_io, text);
    return e == 0 ? 1 : e;
}

// The write's result is dropped, so the closing states go on even when the port no longer takes
// commands.
int16_t write_closing(const char* text) {
    class2::WritePacedCommand(g_io, text);
    return 1;
}

// Turns a step from rxcall.cpp into engine terms. NO CARRIER in the negotiation gives {0, 24} with
// call.status PhaseB: the engine's status becomes PhaseB, its state 24, and 0 is returned so that
// the jump is not also taken for a finished state.
int16_t take_step(const RxStep& s) {
    if (r.call.status) {
        g_engine.status = r.call.status;
        r.call.status = 0;
    }
    if (s.go_to >= 0) {
        set_state(s.go_to);
        return 0;
    }
    return s.result;
}

// Counts the page under way too: page_index 2 gives 3. The book keeps file_open set after
// close_file, so the count still holds in state 34, after the file was closed in 24.
WORD pages_received() {
    return r.book.file_open ? WORD(r.book.page_index + 1) : 0;
}

// Writes the bytes to the receive file; 0 or WriteFaxFile.
int16_t write_file(const BYTE* data, UINT n) {
    if (n == 0) return 0;
    return _lwrite(r.file, data, n) == n ? 0 : WriteFaxFile;
}

void close_file() {
    // A second call does nothing: RxCancel and ResetReceive can both come after state 24 has
    // closed the file.
    if (r.file == HFILE_ERROR) return;
    r.book.ClosePage(); // a page cut short keeps what reached the file
    // The handle is closed before SETKSXPAGEINFO, which gets only the table with the file's name
    // in it. Finish must follow ClosePage, or the header would lack the length of a page cut
    // short.
    _lclose(r.file);
    r.file = HFILE_ERROR;
    SETKSXPAGEINFO(const_cast<KsxPageTable*>(&r.book.Finish()), nullptr);
}

// Fills g_final and turns it into g_job_record, which state 35 sends. An end_tick of 0 means no
// duration; an answer at 10,000 ms and an end at 75,400 ms give 65 s. Without keep_path the file
// name stays empty.
void fill_final(WORD speed, DWORD end_tick, bool keep_path) {
    g_final = ModemFinalRecord{};
    g_final.receive = true;
    g_final.job = r.log;
    g_final.status = g_engine.status;
    g_final.port = WORD(g_session.port_id + 1);
    g_final.speed = speed;
    g_final.pages = pages_received();
    g_final.pages_done = pages_received();
    g_final.resolution = r.book.fine ? 1 : 0;
    g_final.duration = end_tick ? (end_tick - r.answer_tick) / 1000 : 0;
    g_final.date = r.date;
    g_final.time = r.time;
    std::snprintf(g_final.remote_id, sizeof g_final.remote_id, "%s", r.call.remote_id.c_str());
    std::snprintf(g_final.phone, sizeof g_final.phone, "%s", "");
    if (keep_path)
        std::snprintf(g_final.file_name, sizeof g_final.file_name, "%s", r.call_file.c_str());
    JobServices().make_record(g_final, g_job_record);
}

// The record of a session that never answered: its status only.
void status_only_record() {
    g_final = ModemFinalRecord{};
    g_final.receive = true;
    g_final.job = r.log;
    g_final.status = g_engine.status;
    g_final.resolution = r.book.fine ? 1 : 0;
    JobServices().make_record(g_final, g_job_record);
}

// ---- states ----
int16_t s0_wake() {
    return class2::WakeModem(g_io, g_session.init);
}

int16_t s2_setup() {
    SetHoldWords(g_engine, g_session.hold_control);
    r.answered = false;
    // Stands until start_page has the first page's file open and sets 0, or until an error
    // replaces it. State 34 and RxCancel read it as "no call to report".
    g_engine.status = NoCall;
    r.call.remote_id.clear();
    r.book.fine = false;
    r.book.table.header_flags = 0;
    if (g_session.answer == 0) g_session.rings = 0;
    r.rings_seen = 0;
    r.idle_announced = false;
    r.file_created = false;
    // Kept apart from the session flag because state 15 clears that one but still has to know
    // whether state 12 left out its command.
    r.answer_now = g_session.flags & ModemSessionFlags::AnswerNow;
    return 1;
}

int16_t s3_register() {
    NotifyText("S1");
    int16_t e = class2::RegisterCommand(g_io, g_session.wait, g_session.pause);
    return e == 0 ? 1 : e;
}

int16_t s5_options() {
    NotifyText("S2");
    int16_t e = class2::OptionCommand(g_io, true, 0, g_session.options[6], g_session.options[5]);
    return e == 0 ? 1 : e;
}

int16_t s7_flow() {
    if (g_session.flow_control & 1) SetHardwareFlow(g_session, 2);
    if (g_session.flow_control & 2) SetSoftwareFlow(g_session, 2);
    return 1;
}

int16_t s8_hw_flow() {
    return class2::FlowCommandState(g_io, g_engine, g_session.flow_control & 1, g_session.hw_flow,
                                    10);
}

int16_t s10_sw_flow() {
    return class2::FlowCommandState(g_io, g_engine, g_session.flow_control & 2, g_session.sw_flow,
                                    12);
}

int16_t s12_answer_command() {
    class2::FlushPort(g_io);
    // No command is written here, so the jump passes over the OK wait in state 13.
    if (g_session.rings == 0 || r.answer_now) {
        set_state(14);
        return 0;
    }
    return write_cmd(g_session.answer == 1 ? "AT+A2\r\n" : "AT+A1\r\n");
}

// The line is watched at 2400; state 17 raises the port to 19200 once a fax connection is
// reported. The pause comes before the flush so that what arrives during the change is dropped
// too.
int16_t s14_slow_port() {
    if (::SetPortSpeed(g_session, 2400) != 0) return Set2400;
    ::PauseMs(50);
    class2::FlushPort(g_io);
    return 1;
}

// Answers after the set number of RING lines: with rings 3, the third makes rings_seen 3, no
// longer below 3. AnswerNow and a handed-over port set rings_seen to rings + 1 and supply the text
// RING themselves, so the count passes at once.
int16_t s15_ring_wait() {
    char line[LINE_BUFFER_SIZE];
    if (g_session.flags & ModemSessionFlags::AnswerNow) {
        g_session.flags =
            WORD(g_session.flags & ~(ModemSessionFlags::AnswerNow | ModemSessionFlags::Manual));
        r.rings_seen = g_session.rings + 1;
        std::strcpy(line, "RING");
    } else if (r.handed_over) {
        r.rings_seen = g_session.rings + 1;
        std::strcpy(line, "RING");
    } else {
        if (g_session.rings == 0) return 0;
        int16_t e = read_line(line);
        if (e < 0) return e;
        // No whole line yet: the text is emptied, but the first pass still reaches the idle notice
        // below.
        if (e != LINE_READY) line[0] = 0;
    }
    if (!r.idle_announced) {
        r.idle_announced = true;
        NotifyText("");
    }
    if (ClassifyRxLine(line) != RxAnswer::Ring) return 0;
    if (++r.rings_seen < g_session.rings) return 0;
    r.rings_seen = 0;
    // State 12 sent nothing in this case, so the command goes out now, with up to a second for its
    // OK, before the call is answered.
    if (r.answer_now) {
        class2::WritePacedCommand(g_io, "AT+A1+R1+F1\r\n");
        class2::WaitForResponse(g_io, "OK", 1000);
        ::SetPortSpeed(g_session, 19200);
    }
    if (int16_t e = class2::WritePacedCommand(g_io, "ATA\r"); e != 0) return e;
    Notify(MN_ANSWERING, 0);
    Notify(MN_PAGE, 0);
    Notify(MN_PROGRESS, 0);
    std::memset(g_job_record, 0, sizeof g_job_record);
    if (WORD n = JobServices().create_rx_log()) r.log = n;
    GETDATE(&r.date);
    GETTIME(&r.time);
    r.answer_tick = NowMs();
    r.answered = true;
    return 1;
}

int16_t s16_connection() {
    char line[LINE_BUFFER_SIZE];
    int16_t e = read_line(line);
    if (e < 0) return e;
    if (e != LINE_READY) return 0;
    const RxStep s = RxConnectionStep(r.call, line);
    if (r.call.data_call) {
        // No fax came: the record the final state repeats says so, with the call's log number,
        // port and time, so that it is never taken for a received fax.
        g_engine.status = NoCall;
        fill_final(9600, 0, false);
        set_state(kRxFinal);
        Notify(MN_DATACALL, LPARAM(&g_session));
        return 0;
    }
    return take_step(s);
}

int16_t s17_fast_port() {
    if (::SetPortSpeed(g_session, 19200) != 0) return Set19200;
    ::PauseMs(50);
    class2::FlushPort(g_io);
    return 1;
}

int16_t done() {
    return 1;
}

// Not done by itself: states 28 and 30 let their time-outs of 1500 and 1000 ms run out while DTR
// is down and then up again.
int16_t nothing() {
    return 0;
}

// A page's CONNECT: the file is created with the first page, each further one starts the next.
int16_t start_page() {
    r.file_created = true;
    std::snprintf(g_connect_text, sizeof g_connect_text, "CONNECT %u /FAX",
                  unsigned(UINT(r.call.line_speed)));
    NotifyText(g_connect_text);
    g_session.line_speed = int16_t(r.call.line_speed);
    if (!r.call.remote_id.empty()) {
        std::snprintf(g_remote_id, sizeof g_remote_id, "%s", r.call.remote_id.c_str());
        Notify(MN_REMOTEID, LPARAM(g_remote_id));
    }
    if (!r.book.file_open) {
        r.call_file = r.path;
        Notify(MN_RXFILE, MAKELONG(r.time, r.date));
        r.file = _lcreat(r.path.c_str(), 0);
        if (r.file == HFILE_ERROR) return CreateRxFile;
        std::snprintf(r.book.table.file_name, sizeof r.book.table.file_name, "%s", r.path.c_str());
        // Zeros hold the header's place so that page data starts at KSX_HEADER_SIZE, where the
        // book counts from; close_file has the real header written.
        static const BYTE placeholder[KSX_HEADER_SIZE] = {};
        if (write_file(placeholder, KSX_HEADER_SIZE) != 0) return WriteFaxFile;
        r.book.StartPage(true);
        // Replaces NoCall from state 2; with that status left in place, state 34 would record the
        // status alone.
        g_engine.status = 0;
    } else if (r.book.StartPage(false) != 0) {
        return WriteFaxFile;
    }
    // Page data that came in the same read as the CONNECT line starts the page.
    const WORD left = g_io.buffered;
    if (left > 0) {
        // Works on the buffer in place and feeds the scan that finds the page's end, so it must
        // come before the write.
        StoreSendFaxData({g_io.buffer, left}, g_session.data_control & 1, r.book.scan);
        if (write_file(g_io.buffer, left) != 0) return WriteFaxFile;
        class2::DropBufferedLine(g_io);
    }
    r.book.FirstData(left);
    Notify(MN_PAGE, MAKELONG(r.book.page_index + 1, 0));
    Notify(MN_PROGRESS, LPARAM(r.book.bytes_written));
    return 1;
}

int16_t s19_negotiation() {
    r.book.scan.Reset();
    char line[LINE_BUFFER_SIZE];
    int16_t e = read_line(line);
    if (e < 0) return e;
    if (e != LINE_READY) return 0;
    bool ident_next = false;
    const RxStep s = RxNegotiationStep(r.call, r.book, g_rx_table, line, ident_next);
    // The identity follows on its own line. It gets 350 ms to arrive, one line of under four
    // characters is passed over, and no line at all gives IdentLine an empty text.
    if (ident_next) {
        ::PauseMs(350);
        e = read_line(line);
        if (e < 0) return e;
        if (e == LINE_READY && std::strlen(line) < 4) {
            e = read_line(line);
            if (e < 0) return e;
        }
        r.call.remote_id = IdentLine(e == LINE_READY ? line : "");
    }
    if (s.result == 1 && s.go_to < 0) return start_page();
    return take_step(s);
}

// Reads raw bytes, not lines. While bytes wait they are stored and the state stays; an empty queue
// hands over to RxQuietStep, which alone ends the page. The end is thus acted on only after
// everything queued has been read.
int16_t s20_page_data() {
    COMSTAT st{};
    GetCommError(g_session.port_id, &st);
    if (st.cbInQue == 0) {
        const RxStep s = RxQuietStep(r.call, r.book, NowMs());
        return take_step(s);
    }
    r.call.silence_start = 0;
    const UINT room = g_session.buf_size[1];
    const UINT queued = st.cbInQue;
    const int n = int(std::min(queued, room));
    BYTE* buf = g_session.buf[1];
    if (ReadComm(g_session.port_id, buf, n) != n) return 0; // a short read is dropped
    StoreSendFaxData({buf, size_t(n)}, g_session.data_control & 1, r.book.scan);
    if (write_file(buf, UINT(n)) != 0) return WriteFaxFile;
    r.book.AddBytes(n);
    Notify(MN_PROGRESS, LPARAM(r.book.bytes_written));
    return 0;
}

int16_t s21_post_page() {
    char line[LINE_BUFFER_SIZE];
    int16_t e = read_line(line);
    if (e < 0) return e;
    if (e != LINE_READY) return 0;
    return take_step(RxPostPageStep(r.call, g_rx_table, line));
}

// The table lets this state's 12 s time-out count as done, so a missing report does not fail a fax
// already received.
int16_t s23_disconnect_report() {
    char line[LINE_BUFFER_SIZE];
    if (read_line(line) != LINE_READY) return 0;
    return RxDisconnectStep(line).result;
}

int16_t s24_close_file() {
    close_file();
    NotifyText(" ");
    return 1;
}

int16_t s25_hang_up() {
    class2::FlushPort(g_io);
    class2::HangUpCommand(g_io, g_session.hangup);
    return 1;
}

// NO CARRIER ends the wait as well, since the line may already be down when the hang-up command
// goes out.
int16_t line_ok_or_no_carrier() {
    char line[LINE_BUFFER_SIZE];
    if (read_line(line) != LINE_READY) return 0;
    return has(line, "OK") || has(line, "NO CARRIER") ? 1 : 0;
}

int16_t s27_drop_dtr() {
    // Without bit 0 there is no DTR pulse, and the jump passes over states 28 to 30.
    if (!(g_session.hw_control & 1)) {
        set_state(31);
        return 0;
    }
    EscapeCommFunction(g_session.port_id, CLRDTR);
    return 1;
}

int16_t s29_raise_dtr() {
    EscapeCommFunction(g_session.port_id, SETDTR);
    return 1;
}

int16_t s31_fax_off() {
    class2::FlushPort(g_io);
    return write_closing("AT+F0\r\n");
}

int16_t s33_reset() {
    ::SetPortSpeed(g_session, 2400);
    class2::FlushPort(g_io);
    return write_closing("ATZ\r");
}

// NoCall gets a record of the status alone. NoResponse comes from before any answer, so its date
// and time are taken now and its duration is 0. Every other status is timed from the answer.
int16_t s34_end_of_call() {
    Notify(MN_STATUS, MS_FINISHED);
    if (g_engine.status == NoCall) {
        status_only_record();
    } else if (g_engine.status == NoResponse) {
        GETDATE(&r.date);
        GETTIME(&r.time);
        fill_final(WORD(g_session.speed), 0, r.file_created);
    } else {
        fill_final(WORD(r.call.line_speed), NowMs(), r.file_created);
    }
    return 1;
}

int16_t s35_final() {
    Notify(MN_FINAL, LPARAM(g_job_record));
    return 0;
}

// Reports from state 19 on, and only when the second changes. The count runs from the answer, so
// the first value sent can be above 0.
void rx_elapsed() {
    if (!r.answered || g_engine.state <= 18) return;
    const DWORD s = (NowMs() - r.answer_tick) / 1000;
    if (s != r.last_elapsed) Notify(MN_ELAPSED, LPARAM(s));
    r.last_elapsed = s;
}

// A handler's position is its state number: it must agree with the rows in InitRxTable and with
// the numbers given to set_state and go_to.
int16_t (*const kRxHandlers[kRxStates])() = {
    s0_wake,
    ok_wait,
    s2_setup,
    s3_register,
    ok_wait,
    s5_options,
    ok_wait,
    s7_flow,
    s8_hw_flow,
    ok_wait,
    s10_sw_flow,
    ok_wait,
    s12_answer_command,
    ok_wait,
    s14_slow_port,
    s15_ring_wait,
    s16_connection,
    s17_fast_port,
    done,
    s19_negotiation,
    s20_page_data,
    s21_post_page,
    done,
    s23_disconnect_report,
    s24_close_file,
    s25_hang_up,
    line_ok_or_no_carrier,
    s27_drop_dtr,
    nothing,
    s29_raise_dtr,
    nothing,
    s31_fax_off,
    ok_wait,
    s33_reset,
    s34_end_of_call,
    s35_final,
};

bool g_rx_table_ready = [] {
    InitRxTable(g_rx_table);
    for (int s = 0; s < kRxStates; ++s)
        g_rx_table[s].handler = kRxHandlers[s];
    return true;
}();

} // namespace

// Not const: the negotiation and post-page steps restart a state's time-out in it while a call
// runs.
FaxStateEntry g_rx_table[kRxStates];

const FaxEngineConfig g_rx_config{g_rx_table,   kRxStates,  5,       kRxDisconnect, RxPhaseOf,
                                  RxMapTimeout, RxStatusOf, nullptr, rx_elapsed};

void ResetReceive(LPCSTR path, WORD log_number, bool handed_over) {
    // Must come before r is replaced, or the open handle and the page table would be lost and the
    // file left without its header.
    CloseReceiveFile();
    r = RxState{};
    r.path = path ? path : "";
    r.log = log_number;
    r.handed_over = handed_over;
    r.call.min_speed = g_session.min_speed;
    g_remote_id[0] = 0;
    g_engine.state = handed_over ? 2 : 0;
    g_engine.last_seen = -1;
}

// A session closed while its file is open still leaves a readable file: the pages so far and
// their header.
void CloseReceiveFile() {
    close_file();
}

// Does the closing states' work in one go, without waiting for the engine. With flag 0, or once
// the call is final, it only reports the cancelled status.
void RxCancel(int16_t flag) {
    Notify(MN_STATUS, MS_CANCELLED);
    if (flag == 0 || g_engine.state == kRxFinal) return;
    class2::WritePacedCommand(g_io, "ATZ\r");
    class2::WaitForResponse(g_io, "OK", 1000);
    if (g_session.hw_control & 1) {
        EscapeCommFunction(g_session.port_id, CLRDTR);
        ::PauseMs(200);
        EscapeCommFunction(g_session.port_id, SETDTR);
    }
    class2::DropBufferedLine(g_io);
    const int state = g_engine.state;
    // Below state 16 no call has been answered, so NoCall keeps the record from being made.
    if (state < 16) g_engine.status = NoCall;
    close_file();
    if (g_engine.status != NoCall) {
        g_engine.status = UserAbort;
        fill_final(WORD(r.call.line_speed), NowMs(), r.file_created);
        Notify(MN_FINAL, LPARAM(g_job_record));
    }
    class2::WritePacedCommand(g_io, "AT+F0\r\n");
    class2::WaitForResponse(g_io, "OK", 500);
    ::SetPortSpeed(g_session, 2400);
    class2::FlushPort(g_io);
    class2::WritePacedCommand(g_io, "ATZ\r");
    class2::WaitForResponse(g_io, "OK", 500);
    NotifyText("");
    class2::FlushPort(g_io);
    // Set last, so that from here on the engine only repeats the final record.
    g_engine.state = kRxFinal;
}

} // namespace ksmodem3
