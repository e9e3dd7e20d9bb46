// The transmit engine: 42 states from waking the modem to the final record.
#include "class2cmd.h"
#include "ksimgio.h"
#include "kscore.h"
#include "ksmodem3.h"
#include "lines.h"
#include "user.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ksmodem3 {

// Shared by all state handlers: the engine holds the current state and the call's status, and a
// handler returns 1 when its state is done, 0 to be called again or after a jump, and an error
// code on failure.
FaxEngine g_engine;
class2::LineIo g_io;
BYTE g_job_record[FAX_JOB_RECORD_SIZE];

namespace {

using namespace ModemErrorCode;
using class2::LINE_BUFFER_SIZE;
using class2::LINE_READY;

// What the engine keeps of a transmit call besides the line-driven values.
struct TxState {
    TxCall call;
    // Counts the pages sent before this call too, like pages_done, so the two can be compared.
    WORD total = 0;
    size_t next_page = 0; // index into pages
    std::vector<ModemJobPage> pages;
    WORD first_done = 0;    // pages done before the call: PAGE1 - 1
    std::vector<BYTE> rows; // bitmap of the positioned page, 216 bytes a row
    bool rows_fine = false;
    // PositionNextPage empties this, code_page fills it, and s25_page_data sends it piece by
    // piece, with sent as the read position.
    std::vector<BYTE> data; // line data of the current page
    size_t sent = 0;
    bool page_started = false;
    UINT mark90 = 0;
    bool page_positioned = false;
    DWORD start_tick = 0;
    WORD date = 0, time = 0;
    DialInputs dial_in;
    DialParts dial;
    DWORD last_elapsed = DWORD(-1);
    DWORD last_remaining = DWORD(-1);
};
TxState t;
ModemJob g_job;
ModemFinalRecord g_final;
// Notify receives the address of this text, so it cannot be a local of s24_negotiation.
char g_remote_id[kRemoteIdMax + 1];

bool fine_job() {
    return g_session.options[7] == '1';
}

void set_state(int s) {
    SetFaxState(g_engine, s);
}

bool has(const char* line, const char* word) {
    return std::strstr(line, word) != nullptr;
}

int16_t read_line(char* line) {
    return class2::ReadAnswerLine(g_io, line);
}

// Lines other than OK, such as an echo, are dropped and the wait goes on until the engine's
// time-out.
int16_t ok_wait() {
    char line[LINE_BUFFER_SIZE];
    int16_t r = read_line(line);
    if (r < 0) return r;
    return r == LINE_READY && has(line, "OK") ? 1 : 0;
}

// The hang-up states: a failed read or write there cannot end the call any further.
int16_t closing_ok_wait() {
    return ok_wait() == 1 ? 1 : 0;
}

int16_t write_cmd(const char* text) {
    int16_t r = class2::WritePacedCommand(g_io, text);
    return r == 0 ? 1 : r;
}

int16_t write_closing(const char* text) {
    class2::WritePacedCommand(g_io, text);
    return 1;
}

void take_date_time() {
    GETDATE(&t.date);
    GETTIME(&t.time);
}

// The call's status from a line step that went to another state.
int16_t take_step(const TxStep& s) {
    // The status is moved, not copied; left behind, it would be applied again by a later step that
    // succeeds.
    if (t.call.status) {
        g_engine.status = t.call.status;
        t.call.status = 0;
    }
    // A jump wins over the result, and 0 is returned because 1 would move the engine on from the
    // new state.
    if (s.go_to >= 0) {
        set_state(s.go_to);
        return 0;
    }
    return s.result;
}

// ModemNotify 12 (estimated seconds to go) and 4 (percent of the page) while pages are sent.
void notify_progress(UINT queued) {
    const size_t total = t.data.size();
    // Bytes not yet on the line: those still in memory plus those queued at the port. With 1000
    // bytes of data, 600 handed over and 100 queued, 500 are left and 50 percent is shown. The
    // queue can also hold bytes that are not part of data, such as the white rows, so the sum may
    // exceed the total and then counts as 0 percent.
    const size_t r = (total - std::min(t.sent, total)) + queued;
    LPARAM pct = total == 0 || r >= total ? 0 : r == 0 ? 100 : LPARAM(100 * (total - r) / total);
    Notify(MN_PROGRESS, pct);
    if (g_session.line_speed > 0) {
        const WORD done = WORD(t.call.pages_done + 1);
        const DWORD pages_left = t.total > done ? DWORD(t.total - done) : 0;
        // Eight bits a byte at the line speed, plus 6 seconds for each page to come and 6 for the
        // end: 12000 bytes at 9600 with two pages left give 10 + 12 + 6 = 28.
        const DWORD rem = DWORD(8 * r / size_t(g_session.line_speed)) + 6u * pages_left + 6u;
        if (rem != t.last_remaining || t.call.restart_countdown) Notify(MN_REMAINING, LPARAM(rem));
        t.last_remaining = rem;
        t.call.restart_countdown = false;
    }
}

void countdown() {
    if (!t.call.negotiated) return;
    int err = 0;
    COMSTAT st{};
    err = GetCommError(g_session.port_id, &st);
    if (!err) notify_progress(st.cbOutQue);
}

// Makes the next page of the job current: reads its rows.
int16_t PositionNextPage() {
    if (t.next_page >= t.pages.size()) return PageFile;
    const ModemJobPage& ref = t.pages[t.next_page++];
    t.sent = 0;
    t.page_started = false;
    t.data.clear();
    t.rows.clear();
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENKSXFILE(ref.path, FAXOPEN_READ, &fi);
    if (!h) return PageFile;
    FaxPageInfo pi{};
    // A page number of 0 in the list stands for the first page of the file.
    if (OPENPAGEKSXFILE(h, SHORT(ref.page ? ref.page : 1), 0, &pi) < 0) {
        CLOSEKSXFILE(h);
        return PageFile;
    }
    t.rows_fine = (pi.page_flags & KSXPAGE_FINE) || (fi.header_flags & KSXHDR_FINE);
    std::vector<BYTE> band(KSX_BAND_ROW_BYTES * 64);
    int16_t result = 0;
    for (;;) {
        SHORT n = READBMPKSXFILE(h, band.data(), WORD(band.size()));
        if (n < 0) {
            result = ReadFaxFile;
            break;
        }
        if (n == 0) break;
        t.rows.insert(t.rows.end(), band.begin(), band.begin() + n);
    }
    CLOSEPAGEKSXFILE(h);
    CLOSEKSXFILE(h);
    if (result == 0 && (g_session.flags & ModemSessionFlags::HeaderLine)) {
        // Drawn at the page's resolution, so that the page's conversion brings it to the line's.
        PageHeaderInfo hi;
        hi.job = g_job.job;
        hi.name = g_job.name;
        hi.company = g_job.company;
        hi.phone = g_job.phone;
        hi.fine_job = fine_job();
        // next_page has been advanced already and is therefore the page's number within this call,
        // counted from 1: after 2 earlier pages the first one here is page 3.
        hi.page = WORD(t.first_done + t.next_page);
        hi.pages = t.total;
        std::vector<BYTE> header;
        if (int16_t e = BuildPageHeader(hi, t.rows_fine, header)) return e;
        t.rows.insert(t.rows.begin(), header.begin(), header.end());
    }
    return result;
}

// Codes the positioned page for the line: resolution conversion, blank-row limit, the row
// minimum, bit order. The data goes to the modem as it is, without DLE framing.
int16_t code_page(WORD min_bytes) {
    const size_t R = KSX_BAND_ROW_BYTES;
    const bool fine = fine_job();
    std::vector<BYTE> line_rows;
    const size_t count = t.rows.size() / R;
    int blank_run = 0;
    for (size_t r = 0; r < count; ++r) {
        const BYTE* row = t.rows.data() + r * R;
        // A fine page for a normal job loses each odd row: 2200 rows become 1100. The opposite
        // case doubles rows further down.
        if (!fine && t.rows_fine && (r & 1)) continue;
        if (g_session.flags & ModemSessionFlags::PaperSaving) {
            const bool blank = std::all_of(row, row + R, [](BYTE b) { return b == 0; });
            // Zero bytes are white. With a limit of 3, a run of five blank rows keeps 3; the
            // dropped ones leave the count alone, and the next row with ink resets it. The count
            // is in rows before any doubling.
            if (blank && blank_run >= g_session.max_blank_lines) continue;
            blank_run = blank ? blank_run + 1 : 0;
        }
        const int copies = (fine && !t.rows_fine) ? 2 : 1;
        for (int c = 0; c < copies; ++c)
            line_rows.insert(line_rows.end(), row, row + R);
    }
    t.rows.clear();
    const size_t nrows = line_rows.size() / R;
    size_t done = 0;
    std::vector<BYTE> coded;
    // The coder may stop before the end of a chunk, so the loop advances by the rows it really
    // took: with 20 of 200 left over, the next chunk starts 180 rows further on.
    while (done < nrows) {
        // The limit of 200 keeps the output buffer at 200 * 216 + 2048 = 45248 bytes, so the byte
        // count fits the low word of the coder's result.
        const WORD chunk = WORD(std::min<size_t>(nrows - done, 200));
        // The coder stops once its output passes the input's size, one row later at most.
        coded.assign(size_t(chunk) * R + 2048, 0);
        const DWORD r = BITMAPTOT4(line_rows.data() + done * R, coded.data(), 1728, chunk, nullptr,
                                   nullptr, min_bytes, 0);
        const WORD bytes = LOWORD(r), left = HIWORD(r);
        // No row was taken; going on would repeat the same chunk for ever.
        if (left == chunk) return BandBitmap;
        if (g_session.data_control & 1) REVERSEBYTES(coded.data(), bytes);
        t.data.insert(t.data.end(), coded.begin(), coded.begin() + bytes);
        done += chunk - left;
    }
    return 0;
}

// Line bytes in the bit order the modem takes: with DataControl bit 0 most significant bit
// first, like the coded rows, so that the modem finds the rows and the end of the page.
int16_t write_line_bytes(const BYTE* data, size_t n) {
    // A copy, because the callers pass constant data. Page data does not come through here:
    // code_page has reversed it already, and a second reversal would undo that.
    std::vector<BYTE> b(data, data + n);
    if (g_session.data_control & 1)
        for (auto& x : b)
            x = ReverseBits(x);
    return WriteModemData(g_session, b.data(), b.size()) == 0 ? 0 : WritePort;
}

// Four all-white rows before the data of each page.
int16_t WriteWhiteLines() {
    static const BYTE white[5] = {0x00, 0x80, 0xB2, 0x59, 0x01};
    BYTE w[120] = {};
    std::memcpy(w, white, sizeof white);
    for (int i = 0; i < 4; ++i)
        if (write_line_bytes(w, sizeof w) != 0) return WritePort;
    return 0;
}

void FinishTransmitRecord() {
    if (g_engine.status == NoCall) return;
    DWORD end_tick;
    // A call that never connected gets a duration of 0 and cannot end as a success, even if no
    // step has set a status.
    if (t.call.connected) {
        end_tick = NowMs();
    } else {
        end_tick = t.start_tick;
        if (g_engine.status == 0) g_engine.status = FaxError;
    }
    // Both counts include the pages of earlier calls, so a resumed job that sends its rest passes.
    if (g_engine.status == 0 && t.call.pages_done != t.total) g_engine.status = FaxError;
    g_final = ModemFinalRecord{};
    g_final.job = g_job.job;
    g_final.status = g_engine.status;
    g_final.port = WORD(g_session.port_id + 1);
    g_final.speed = WORD(g_session.line_speed);
    g_final.pages = t.total;
    g_final.pages_done = WORD(t.call.pages_done);
    g_final.resolution = fine_job() ? 1 : 0;
    g_final.duration = end_tick ? (end_tick - t.start_tick) / 1000 : 0;
    g_final.date = t.date;
    g_final.time = t.time;
    std::snprintf(g_final.remote_id, sizeof g_final.remote_id, "%s", t.call.remote_id.c_str());
    std::snprintf(g_final.phone, sizeof g_final.phone, "%s", g_job.phone);
    std::snprintf(g_final.file_name, sizeof g_final.file_name, "%s", g_job.file_name);
    JobServices().make_record(g_final, g_job_record);
    t.call.connected = false;
}

// ---- states ----
int16_t s0_wake() {
    Notify(MN_STATUS, MS_INIT);
    return class2::WakeModem(g_io, g_session.init);
}

int16_t s2_setup() {
    // An output queue of 4096 bytes gives a mark of 3686.
    t.mark90 = UINT(UINT(g_session.out_queue) * 90u / 100u);
    SetHoldWords(g_engine, g_session.hold_control);
    t.call.connected = false;
    t.call.restart_countdown = false;
    t.call.negotiated = false;
    g_engine.status = 0;
    take_date_time();
    t.start_tick = NowMs();
    // The steps change these entries during a call, so the values of the previous one have to be
    // undone here.
    g_tx_table[kTxNegotiate].flags = 0;
    g_tx_table[kTxNegotiate].timeout = 25000;
    g_tx_table[kTxConfirm].flags = 0;
    t.page_positioned = false;
    t.call.last_page = false;
    Notify(MN_PAGE, MAKELONG(t.call.pages_done + 1, t.total));
    return 1;
}

int16_t s3_register() {
    int16_t r = class2::RegisterCommand(g_io, g_session.wait, g_session.pause);
    return r == 0 ? 1 : r;
}

int16_t s5_options() {
    int16_t r = class2::OptionCommand(g_io, false, g_session.dial_control, g_session.options[6],
                                      g_session.options[5]);
    return r == 0 ? 1 : r;
}

int16_t s7_flow() {
    class2::FlushPort(g_io);
    if (g_session.flow_control & 1) SetHardwareFlow(g_session, 1);
    if (g_session.flow_control & 2) SetSoftwareFlow(g_session, 1);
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

int16_t s12_line_speed() {
    g_session.line_speed = int16_t(SpeedFromSpeedChar(g_session.options[3], g_session.line_speed));
    class2::FlushPort(g_io);
    return 1;
}

int16_t s13_config() {
    class2::FlushPort(g_io);
    const std::string cmd = ConfigCommand(g_session.options[3], t.total, g_session.options[7]);
    return write_cmd(cmd.c_str());
}

int16_t s15_fast_port() {
    // The port is switched only after state 14 has seen the OK for the configuration, which still
    // came at the old speed. s38_reset goes back to 2400.
    if (::SetPortSpeed(g_session, 19200) != 0) return Set19200;
    ::PauseMs(50);
    class2::FlushPort(g_io);
    return 1;
}

int16_t s16_prefix() {
    // 0 empties the output queue and 1 the input queue. A line already taken from the port sits in
    // g_io and has to be dropped separately.
    FlushComm(g_session.port_id, 0);
    FlushComm(g_session.port_id, 1);
    class2::DropBufferedLine(g_io);
    NotifyText(" ");
    // Without a prefix nothing was sent, and there is no answer to wait for.
    if (!g_session.prefix[0]) {
        SetFaxState(g_engine, 18);
        return 0;
    }
    return class2::SendCommandString(g_io, g_session.prefix);
}

// A semicolon brings the modem back to command mode after dialling, so more digits can follow:
// part 0 with tone dialling gives ATDT0; and a carriage return.
std::string dial_command(const std::string& part, bool more) {
    const bool pulse = g_session.flags & ModemSessionFlags::Pulse;
    return std::string("ATD") + (pulse ? 'P' : 'T') + part + (more ? ";" : "") + "\r";
}

int16_t s18_dial() {
    // tx_never holds off the time-out while this flag is set, so the user may take as long as
    // needed in the dialog.
    if (g_session.flags & ModemSessionFlags::Manual) {
        const char* caption = "Manual Transmit Fax";
        const char* text =
            "Pick up handset and dial the fax number.\nWhen you hear a fax tone, click on OK.";
        if (MessageBox(GetActiveWindow(), text, caption, MB_OKCANCEL | MB_ICONINFORMATION) !=
            IDOK) {
            t.call.connected = false;
            take_date_time();
            g_engine.status = UserAbort;
            set_state(kTxDisconnect);
            return 0;
        }
    }
    g_engine.status = 0;
    take_date_time();
    t.start_tick = NowMs();
    FlushComm(g_session.port_id, 1);
    class2::DropBufferedLine(g_io);
    if (g_session.flags & ModemSessionFlags::Manual) {
        // Cleared so that the dialog does not come again when the state is repeated, and so that
        // time-outs count again.
        g_session.flags = WORD(g_session.flags & ~ModemSessionFlags::Manual);
        if (int16_t r = class2::WritePacedCommand(g_io, "ATX3D\r"); r != 0) return r;
        set_state(kTxConnectWait);
        return 0;
    }
    if (t.dial.part[0].empty()) {
        set_state(20);
        return 0;
    }
    return write_cmd(dial_command(t.dial.part[0], true).c_str());
}

int16_t dial_answer() {
    return class2::ReadDialAnswer(g_io);
}

int16_t s20_number() {
    const bool more = !t.dial.part[2].empty();
    const std::string cmd = dial_command(t.dial.part[1], more);
    if (int16_t r = class2::WritePacedCommand(g_io, cmd.c_str()); r != 0) return r;
    const std::string shown = MaskDialText(cmd.substr(0, cmd.size() - 1), t.dial_in);
    NotifyText(shown.c_str());
    if (more) return 1;
    // With the number complete, the modem gives no OK but goes on to connect, so the answer wait
    // in 21 is skipped.
    set_state(kTxConnectWait);
    return 0;
}

int16_t s22_part3() {
    return write_cmd(dial_command(t.dial.part[2], false).c_str());
}

int16_t s23_connection() {
    // The page is read while the other side is still to answer, and the flag keeps later ticks
    // from taking another page from the list.
    if (!t.page_positioned) {
        if (int16_t r = PositionNextPage(); r != 0) return r;
        t.page_positioned = true;
    }
    char line[LINE_BUFFER_SIZE];
    int16_t r = read_line(line);
    if (r < 0) return r;
    if (r != LINE_READY) return 0;
    const TxStep s = ConnectionWaitStep(t.call, line);
    // Time counts from the answer, not from dialling, in both the elapsed display and the record.
    if (s.result == 1) {
        take_date_time();
        t.start_tick = NowMs();
    }
    return take_step(s);
}

int16_t s24_negotiation() {
    countdown();
    char line[LINE_BUFFER_SIZE];
    int16_t r = read_line(line);
    if (r < 0) return r;
    if (r != LINE_READY) return 0;
    bool ident_next = false;
    const TxStep s = NegotiationStep(t.call, g_tx_table, line, ident_next);
    // The identification comes on a line of its own. A line of fewer than 4 characters is taken as
    // a blank one between the two, and then the next is read.
    if (ident_next) {
        ::PauseMs(350);
        r = read_line(line);
        if (r < 0) return r;
        if (r == LINE_READY && std::strlen(line) < 4) {
            r = read_line(line);
            if (r < 0) return r;
        }
        TakeIdentLine(t.call, r == LINE_READY ? line : "");
    }
    if (s.result == 1) {
        g_session.line_speed = int16_t(t.call.line_speed);
        t.last_remaining = DWORD(-1);
        Notify(MN_REMAINING, 0);
        if (!t.call.remote_id.empty()) {
            std::snprintf(g_remote_id, sizeof g_remote_id, "%s", t.call.remote_id.c_str());
            Notify(MN_REMOTEID, LPARAM(g_remote_id));
        }
    }
    return take_step(s);
}

int16_t s25_page_data() {
    // Later ticks skip the preparation and send one piece each. The flag is set last, so it marks
    // a page whose line data is complete.
    if (!t.page_started) {
        t.page_positioned = false;
        if (int16_t r = WriteWhiteLines(); r != 0) return r;
        // Bit 0 wins over bit 1; with only bit 1 set, a custom pad of 80 gives 84 and is capped at
        // 72.
        if (g_session.flags & ModemSessionFlags::HeaderLine) {
            // With a header line the row minimum comes from PadControl.
            if (g_session.pad_control & 1)
                t.call.min_row_bytes = 0;
            else if (g_session.pad_control & 2)
                t.call.min_row_bytes = std::min(g_session.custom_pad + 4, 72);
            else if (t.call.min_row_bytes > 72)
                t.call.min_row_bytes = 24;
        }
        Notify(MN_PAGE, MAKELONG(t.call.pages_done + 1, t.total));
        if (int16_t r = code_page(WORD(t.call.min_row_bytes)); r != 0) return r;
        t.page_started = true;
    }
    const size_t remaining = t.data.size() - t.sent;
    // All bytes are with the port. Only now may the next page be positioned, since that clears
    // data and sent.
    if (remaining == 0) {
        if (write_line_bytes(kEndOfPageBlock.data(), kEndOfPageBlock.size()) != 0) return WritePort;
        // The job's page list decides the last page, whatever file the pages come from.
        if (PageWritten(t.call)) return 1;
        if (int16_t r = PositionNextPage(); r != 0) return r;
        return 1;
    }
    COMSTAT st{};
    if (GetCommError(g_session.port_id, &st) != 0) return WritePort;
    notify_progress(st.cbOutQue);
    if (st.cbInQue) {
        char line[LINE_BUFFER_SIZE];
        int16_t r = read_line(line);
        if (r < 0) return r;
        if (r == LINE_READY && ClassifyTxLine(line) == TxAnswer::NoCarrier) {
            g_engine.status = PhaseC;
            set_state(kTxDisconnect);
            return 0;
        }
    }
    if (st.cbOutQue >= t.mark90) return 0;
    // With the mark at 3686 and 3000 bytes queued, at most 686 are written, so the write does not
    // overfill the queue.
    const size_t room =
        std::min<size_t>({size_t(10240), size_t(t.mark90 - st.cbOutQue), remaining});
    if (WriteModemData(g_session, t.data.data() + t.sent, room) != 0) return WritePort;
    t.sent += room;
    return 0;
}

// A lost carrier while the queue still drains onto the line ends the call as a page-data
// failure: the modem's lines are read here, not discarded.
int16_t s26_drain() {
    COMSTAT st{};
    if (GetCommError(g_session.port_id, &st) != 0) return LastBuffer;
    notify_progress(st.cbOutQue);
    // Bytes already taken from the port into g_io do not show in cbInQue, so both are asked.
    if (st.cbInQue || g_io.buffered) {
        char line[LINE_BUFFER_SIZE];
        int16_t r = read_line(line);
        if (r < 0) return r;
        if (r == LINE_READY && ClassifyTxLine(line) == TxAnswer::NoCarrier) {
            g_engine.status = PhaseC;
            set_state(kTxDisconnect);
            return 0;
        }
    }
    if (st.cbOutQue > 0) return 0;
    t.call.restart_countdown = true;
    return 1;
}

int16_t s27_confirmation() {
    countdown();
    char line[LINE_BUFFER_SIZE];
    int16_t r = read_line(line);
    // Set before the return for a missing line, since a silent other side is the very case the
    // flag is for: the last page then ends as done.
    if (t.call.last_page) g_tx_table[kTxConfirm].flags |= STATE_TIMEOUT_DONE;
    if (r < 0) return r;
    if (r != LINE_READY) return 0;
    return take_step(ConfirmationStep(t.call, g_tx_table, line));
}

int16_t s28_wind_up() {
    countdown();
    char line[LINE_BUFFER_SIZE];
    // A failed read is treated as no line; the table lets this state time out as done, so the call
    // ends anyway.
    if (read_line(line) != LINE_READY) return 0;
    const TxAnswer a = ClassifyTxLine(line);
    return a == TxAnswer::NoCarrier || a == TxAnswer::Dcn ? 1 : 0;
}

int16_t s30_disconnect() {
    Notify(MN_REMAINING, 0);
    class2::FlushPort(g_io);
    class2::HangUpCommand(g_io, g_session.hangup);
    FinishTransmitRecord();
    return 1;
}

int16_t line_ok_or_no_carrier() {
    char line[LINE_BUFFER_SIZE];
    if (read_line(line) != LINE_READY) return 0;
    return has(line, "OK") || has(line, "NO CARRIER") ? 1 : 0;
}

int16_t s32_drop_dtr() {
    if (!(g_session.hw_control & 1)) {
        set_state(36);
        return 0;
    }
    EscapeCommFunction(g_session.port_id, CLRDTR);
    return 1;
}

int16_t s34_raise_dtr() {
    EscapeCommFunction(g_session.port_id, SETDTR);
    return 1;
}

// Holds DTR low in state 33 and lets it settle in 35; only the time-out ends these states.
int16_t nothing() {
    return 0;
}

int16_t s36_fax_off() {
    class2::FlushPort(g_io);
    return write_closing("AT+F0\r");
}

int16_t s38_reset() {
    ::SetPortSpeed(g_session, 2400);
    class2::FlushPort(g_io);
    return write_closing("ATZ\r");
}

int16_t s40_finished() {
    Notify(MN_STATUS, MS_FINISHED);
    return 1;
}

int16_t s41_final() {
    Notify(MN_FINAL, LPARAM(g_job_record));
    return 0;
}

bool tx_never(int s) {
    return s == 18 && (g_session.flags & ModemSessionFlags::Manual);
}

void tx_elapsed() {
    if (!t.call.connected || g_engine.state <= 18 || g_engine.state >= kTxDisconnect) return;
    const DWORD s = (NowMs() - t.start_tick) / 1000;
    if (s != t.last_elapsed) Notify(MN_ELAPSED, LPARAM(s));
    t.last_elapsed = s;
}

// The position is the state number. Constants such as kTxNegotiate and the plain numbers in the
// handlers (10, 12, 18, 20, 36) rely on it, so a state added in the middle shifts those behind it.
int16_t (*const kTxHandlers[kTxStates])() = {
    s0_wake,         ok_wait,         s2_setup,       s3_register,
    ok_wait,         s5_options,      ok_wait,        s7_flow,
    s8_hw_flow,      ok_wait,         s10_sw_flow,    ok_wait,
    s12_line_speed,  s13_config,      ok_wait,        s15_fast_port,
    s16_prefix,      ok_wait,         s18_dial,       dial_answer,
    s20_number,      dial_answer,     s22_part3,      s23_connection,
    s24_negotiation, s25_page_data,   s26_drain,      s27_confirmation,
    s28_wind_up,     closing_ok_wait, s30_disconnect, line_ok_or_no_carrier,
    s32_drop_dtr,    nothing,         s34_raise_dtr,  nothing,
    s36_fax_off,     closing_ok_wait, s38_reset,      closing_ok_wait,
    s40_finished,    s41_final,
};

int16_t tx_map_timeout(int s) {
    return TxMapTimeout(s);
}

WORD tx_status(int s) {
    return TxStatusOf(s);
}

// Runs during static initialisation. g_tx_table is defined further down, so FaxStateEntry has to
// stay constant-initialised: a constructor at run time would come later and wipe the handlers.
bool g_tx_table_ready = [] {
    InitTxTable(g_tx_table);
    for (int s = 0; s < kTxStates; ++s)
        g_tx_table[s].handler = kTxHandlers[s];
    return true;
}();

} // namespace

FaxStateEntry g_tx_table[kTxStates];

const FaxEngineConfig g_tx_config{g_tx_table,     kTxStates, 6,        kTxDisconnect, TxPhaseOf,
                                  tx_map_timeout, tx_status, tx_never, tx_elapsed};

void BindLineIo() {
    g_io = class2::LineIo{};
    g_io.port_id = g_session.port_id;
    g_io.buffer = g_session.buf[g_session.flags & ModemSessionFlags::Receive ? 0 : 1];
    g_io.out_queue = UINT(g_session.out_queue);
    g_io.echo_line = NotifyText;
}

int16_t PrepareTransmit(WORD job_number) {
    g_job = ModemJob{};
    if (JobServices().get_job(job_number, &g_job) != 0) return FaxError;
    g_job.job = job_number;
    // Kept in a local until the reset of t below, which would erase it.
    DialInputs dial_in;
    if (JobDialInputs(g_job, 0, dial_in)) return BadNumber;
    t = TxState{};
    g_remote_id[0] = 0;
    WORD done = 0;
    if (int16_t e = JobPageList(g_job, t.pages, done)) return e;
    if (t.pages.empty()) return PageFile;
    t.first_done = done;
    t.call.pages_done = done;
    // Two pages done and three left give a total of 5, while job_pages is 3 and decides the last
    // page.
    t.total = WORD(t.pages.size() + done);
    t.call.job_pages = int(t.pages.size());
    g_session.total_pages = t.total;
    t.dial_in = dial_in;
    return 0;
}

void PrepareTransmitSession() {
    HeaderLineNeeded(g_session);
    TransmitProfile tp{};
    GETTRANSMITPROFILE(&tp);
    g_session.flags |= JobSessionFlags(g_job.control, tp.Control);
    // Takes the session with the flags merged above, and dial_in from PrepareTransmit, which must
    // have run first.
    t.dial = SessionDialStrings(t.dial_in, g_session);
    std::snprintf(g_session.file_name, sizeof g_session.file_name, "%s", g_job.file_name);
    std::snprintf(g_session.phone, sizeof g_session.phone, "%s", g_job.phone);
    g_session.options[7] = (g_job.control & 0x800) ? '1' : '0';
    // Starting values; NegotiationStep replaces the speed and the row minimum when an accepted
    // CONNECT names a speed.
    t.call.line_speed = g_session.line_speed;
    t.call.min_speed = g_session.min_speed;
    t.call.min_row_bytes = MinBytesPerRow(g_session.line_speed);
}

void TxCancel() {
    Notify(MN_STATUS, MS_CANCELLED);
    const TxCancelAction a = TxCancelActionOf(g_engine.state);
    if (a.go_to < 0) return;
    // The jump to state 36 passes over s30_disconnect, which would have built the record, so it is
    // built here.
    if (a.finish_record) {
        t.call.connected = false;
        take_date_time();
        g_engine.status = a.status;
        FinishTransmitRecord();
    } else {
        g_engine.status = a.status;
    }
    if (a.end_data) {
        class2::FlushPort(g_io);
        // DLE and ETX tell the modem that the page data ends, so it can take commands again.
        static const BYTE dle_etx[2] = {0x10, 0x03};
        // Line input of a transmit call goes to buffer 1, so buffer 0 can be overwritten here
        // without losing a line.
        std::memcpy(g_session.buf[0], dle_etx, 2);
        WriteComm(g_session.port_id, g_session.buf[0], 2);
    }
    set_state(a.go_to);
}

} // namespace ksmodem3
