// Class 1 line I/O: response lines, commands, carrier switching.
#include "class1.h"
#include "comm.h"

#include <algorithm>
#include <cstring>

namespace c1 {

// Talks to the modem in text: commands go out through WriteModemCommand, and answers come back as
// lines through ReadModemLine. The waiting functions repeat that read until a wanted answer or a
// time limit, and the carrier functions combine both to switch the modem between sending and
// receiving. g_line is shared by them all and by the frame code, so bytes left in its buffer are
// seen by the next reader. WakeModem has to run first, because it finds out which character ends a
// line.
LineState g_line;

namespace {
int port() {
    return g_session.port_id;
}

COMSTAT stat() {
    COMSTAT st{};
    GetCommError(port(), &st);
    return st;
}
} // namespace

DWORD TimeLeft(DWORD start, DWORD ms) {
    // Unsigned subtraction stays right when the millisecond clock wraps. With a limit of 500, 200
    // ms elapsed leave 300, and 600 ms leave 0.
    const DWORD done = DWORD(NowMs() - start);
    return done < ms ? ms - done : 0;
}

void AwaitInput(DWORD ms) {
    // A device that is gone answers at once; the caller's clock still ends its loop.
    if (kestro::comm::wait_input(port(), ms) < 0) PauseMs(1);
}

void EmptyLineBuffer() {
    g_line.fill = 0;
}

// Returns 0 with a line, 1 when no complete line is there yet, and ReadPort after a short read.
// Bytes of an unfinished line stay in the buffer for the next call.
int16_t ReadModemLine(std::string& line) {
    COMSTAT st{};
    int err = GetCommError(port(), &st);
    size_t room = sizeof g_line.buf - g_line.fill;
    if (!err && st.cbInQue && room) {
        int want = int(std::min<size_t>(st.cbInQue, room));
        int got = ReadComm(port(), g_line.buf + g_line.fill, want);
        if (got < 0) return 1;
        if (got < want) return ModemErrorCode::ReadPort;
        if (g_line.lf_mode) {
            size_t w = g_line.fill;
            for (size_t i = g_line.fill; i < g_line.fill + size_t(got); ++i)
                if (g_line.buf[i] != '\r') g_line.buf[w++] = g_line.buf[i];
            g_line.fill = w;
        } else {
            size_t w = g_line.fill;
            for (size_t i = g_line.fill; i < g_line.fill + size_t(got); ++i)
                if (g_line.buf[i] != '\n') g_line.buf[w++] = g_line.buf[i];
            g_line.fill = w;
        }
    }
    const BYTE term = g_line.lf_mode ? '\n' : '\r';
    for (;;) {
        BYTE* end = static_cast<BYTE*>(std::memchr(g_line.buf, term, g_line.fill));
        if (!end) {
            if (g_line.fill == sizeof g_line.buf) g_line.fill = 0; // no line fits: drop it
            return 1;
        }
        size_t len = size_t(end - g_line.buf);
        line.assign(reinterpret_cast<char*>(g_line.buf), len);
        // Lines behind this one move to the front, so several answers that arrive together are
        // handed out one call at a time.
        std::memmove(g_line.buf, end + 1, g_line.fill - len - 1);
        g_line.fill -= len + 1;
        // Answers come framed by line ends: CR LF OK CR LF becomes CR OK CR once line feeds are
        // filtered, which reads as an empty line and then "OK".
        if (line.empty()) continue;
        if (line.find("NO CARRIER") != std::string::npos)
            g_line.no_carrier = true;
        else if (line.find("CONNECT") != std::string::npos)
            g_line.no_carrier = false;
        if (line == "OK" || line == "CONNECT" || line == "NO CARRIER" || line == "ERROR")
            g_line.last_result = line;
        if (g_line.echo) NotifyText(line.c_str());
        if (!g_line.lf_mode) PauseMs(1);
        return 0;
    }
}

int16_t WriteModemCommand(std::string_view text) {
    size_t done = 0;
    DWORD start = NowMs();
    while (done < text.size()) {
        COMSTAT st{};
        int err = GetCommError(port(), &st);
        if (err & (CE_IOE | CE_MODE)) return ModemErrorCode::SendCommand;
        // The queue size is held in a signed field; the cast keeps sizes above 32767 from turning
        // negative. Text longer than the free room goes out in pieces, within 15 seconds
        // altogether.
        size_t room = size_t(uint16_t(g_session.out_queue)) > st.cbOutQue
                          ? size_t(uint16_t(g_session.out_queue)) - st.cbOutQue
                          : 0;
        if (!room) {
            if (DWORD(NowMs() - start) > 15000) return ModemErrorCode::WritePort;
            PauseMs(1);
            continue;
        }
        int n = int(std::min(room, text.size() - done));
        int w = WriteComm(port(), text.data() + done, n);
        if (w < n) return ModemErrorCode::WritePort;
        done += size_t(w);
    }
    return 0;
}

bool SendModemCommand(std::string_view text) {
    return WriteModemCommand(text) == 0;
}

// With a pattern the result is 1 for a match, -1 for another final answer or a time-out, and -2
// for FCERROR. Without one it is 48 for OK and 49 for CONNECT. It gives up after 15 lines even if
// time is left.
int WaitForResult(DWORD ms, const char* pattern, std::string* last) {
    DWORD start = NowMs();
    int lines = 0;
    std::string l;
    if (last) last->clear();
    while (DWORD(NowMs() - start) < ms && lines < 15) {
        if (ReadModemLine(l) != 0) {
            AwaitInput(TimeLeft(start, ms));
            continue;
        }
        ++lines;
        if (last) *last = l;
        if (pattern) {
            // The pattern is tried before the final answers, otherwise waiting for "OK" would end
            // in -1.
            if (MatchResponse(pattern, l)) return 1;
            if (l == "OK" || l == "CONNECT" || l == "NO CARRIER" || l == "ERROR") return -1;
            if (l.find("FCERROR") != std::string::npos) return -2;
        } else {
            if (l == "OK") return 48;
            if (l == "CONNECT") return 49;
            if (l == "NO CARRIER" || l == "ERROR") return -1; // nothing more comes
        }
    }
    return -1;
}

bool LineLost(const std::string& answer) {
    return g_line.no_carrier && answer.find("ERROR") != std::string::npos;
}

void NoteWaitingLines() {
    std::string l;
    while (ReadModemLine(l) == 0) {
    }
}

// Returns 0 on a match, unlike WaitForResult, and does not stop at ERROR: a refused command costs
// the full time limit.
int WaitForResponse(const char* pattern, DWORD ms) {
    DWORD start = NowMs();
    std::string l;
    while (DWORD(NowMs() - start) < ms) {
        int16_t r = ReadModemLine(l);
        if (r < 0) return r;
        if (r == 0 && MatchResponse(pattern, l)) return 0;
        if (r) AwaitInput(TimeLeft(start, ms));
    }
    return -1;
}

// Takes the full time even if the modem is silent. Lines pass through ReadModemLine, so a NO
// CARRIER among them is still noted.
void DrainResponses(DWORD ms) {
    DWORD start = NowMs();
    std::string l;
    while (DWORD(NowMs() - start) < ms)
        if (ReadModemLine(l) != 0) AwaitInput(TimeLeft(start, ms));
}

bool WaitOutputEmpty(DWORD ms) {
    DWORD start = NowMs();
    for (;;) {
        if (stat().cbOutQue == 0) return true;
        if (DWORD(NowMs() - start) >= ms) return false;
        if (!kestro::comm::wait_output_empty(port(), TimeLeft(start, ms))) PauseMs(1);
    }
}

// With false, bytes already taken into g_line.buf survive; only the port's queue is emptied.
void FlushInput(bool empty_buffer) {
    FlushComm(port(), 1);
    if (empty_buffer) EmptyLineBuffer();
}
void FlushOutput() {
    FlushComm(port(), 0);
}
void FlushPort() {
    FlushComm(port(), 0);
    FlushComm(port(), 1);
    EmptyLineBuffer();
}

// Waits for OK between the commands but not after the last, whose answer is left to the caller.
// The result reflects only the last write; an empty text gives 1 as well.
int16_t SendCommandString(std::string_view text) {
    auto parts = SplitCommands(text);
    if (parts.empty()) return 1;
    int16_t r = 1;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) WaitForResponse("OK", 3000);
        int16_t w = WriteModemCommand(parts[i] + "\r");
        r = w ? w : 1;
    }
    return r;
}

int16_t WakeModem() {
    if (SetPortSpeed(g_session, 2400)) return ModemErrorCode::Set2400;
    PauseMs(20);
    WriteModemCommand("AT\r");
    PauseMs(200);
    g_line.no_carrier = false;
    BYTE got[20];
    // Read raw, because ReadModemLine filters by lf_mode, which is only being found out here. A
    // line feed in the answer to AT selects line feed mode; silence leaves carriage return mode.
    int n = ReadComm(port(), got, sizeof got);
    g_line.lf_mode = false;
    if (n > 0 && std::memchr(got, '\n', size_t(n))) g_line.lf_mode = true;
    EscapeCommFunction(port(), SETDTR);
    FlushComm(port(), 0);
    FlushComm(port(), 1);
    EmptyLineBuffer();
    SendCommandString(g_session.init);
    return 1;
}

// The configured text is used only if it starts with AT in either case; anything else, including
// an empty one, falls back to ATH0.
void HangUpCommand() {
    const char* h = g_session.hangup;
    if ((h[0] == 'A' || h[0] == 'a') && (h[1] == 'T' || h[1] == 't'))
        WriteModemCommand(std::string(h) + "\r");
    else
        WriteModemCommand("ATH0\r");
}

void RegisterCommand() {
    FlushPort();
    char cmd[40];
    // S0=0 turns automatic answering off, so that the driver decides when to pick up. S7 is the
    // wait for a carrier and S8 the pause for a comma in the number.
    snprintf(cmd, sizeof cmd, "ATS0=0S7=%uS8=%u\r", unsigned(uint16_t(g_session.wait)),
             unsigned(uint16_t(g_session.pause)));
    WriteModemCommand(cmd);
}

void OptionCommand(bool receive) {
    FlushPort();
    char x = '0';
    if (receive || (g_session.dial_control & 0x2))
        x = '4';
    else if (g_session.dial_control & 0x1)
        x = '2';
    char cmd[40];
    // V1 asks for results in words, which the matching here depends on, and E0 stops the modem
    // from echoing commands into the answers.
    snprintf(cmd, sizeof cmd, "ATE0V1X%cM%cL%c\r", x, g_session.options[6], g_session.options[5]);
    WriteModemCommand(cmd);
}

namespace {
// The tables agree on indexes 0 to 3 but differ above: for sending, 4 and 5 are the short training
// forms (122, 146), while for receiving they are the long ones (121, 145).
const char* const kTx[8] = {"AT+FTM=96\r",  "AT+FTM=72\r",  "AT+FTM=48\r",  "AT+FTM=24\r",
                            "AT+FTM=122\r", "AT+FTM=146\r", "AT+FTM=121\r", "AT+FTM=145\r"};
const char* const kRx[8] = {"AT+FRM=96\r",  "AT+FRM=72\r",  "AT+FRM=48\r",  "AT+FRM=24\r",
                            "AT+FRM=121\r", "AT+FRM=145\r", "AT+FRM=122\r", "AT+FRM=146\r"};
} // namespace

int StartTransmitCarrier(int index, bool long_training) {
    FlushComm(port(), 0);
    FlushComm(port(), 1);
    // Long training moves 12000 from index 4 to 6 (121) and 14400 from 5 to 7 (145).
    if (long_training && index > 3) index += 2;
    index = std::clamp(index, 0, 7);
    EmptyLineBuffer();
    WriteModemCommand(kTx[index]);
    g_line.last_tx_index = index;
    return WaitForResult(3500, "CONNECT") == -1 ? 0 : 1;
}

// The bare AT clears a refused or half-started carrier before the next of up to four attempts.
int StartTransmitCarrierRetry(int index, bool long_training) {
    for (int i = 0; i < 4; ++i) {
        if (StartTransmitCarrier(index, long_training)) return 1;
        WriteModemCommand("AT\r");
        DrainResponses(220);
        FlushInput(false);
    }
    return 0;
}

// Returns 1 once the carrier is there and -2 when the call is gone. Otherwise the result is 0 if
// the receiver is waiting for a page, after giving the remote up to 4 seconds to send a command
// instead. Without such a wait, FCERROR also gives 0 and other failures -1.
int StartReceiveCarrier(int index, bool long_training) {
    FlushInput(false);
    int mode = g_frames.v17_mode;
    if (!long_training && (mode == 3 || mode == 4) && index > 3) index += 2;
    index = std::clamp(index, 0, 7);
    std::string cmd = kRx[index];
    if (mode == 5 || mode == 6) {
        // V.17 at 9600 or 7200: modulation 97/98 or 73/74
        char& d = cmd[cmd.size() - 2];
        // Raises the last digit in front of the carriage return: 96 becomes 97 for long training
        // and 98 for short, 72 becomes 73 or 74.
        d = char(d + (long_training ? 1 : 2));
    }
    EmptyLineBuffer();
    WriteModemCommand(cmd);
    g_line.last_rx_index = index;
    std::string shown = cmd.substr(0, cmd.size() - 1);
    Notify(MN_STATUS, LPARAM(shown.c_str()));
    std::string answer;
    int r = WaitForResult(2500, "CONNECT", &answer);
    if (r == 1) return 1;
    // Checked before the recovery below, so that no further command or waiting is spent on a lost
    // call.
    if (LineLost(answer)) return -2;
    if (r == -2) {
        if (RxWaitingForPage()) RxCommandWait(NowMs() + 4000);
        return 0;
    }
    WriteModemCommand("AT\r");
    DrainResponses(30);
    DrainResponses(5);
    if (!RxWaitingForPage()) return -1;
    RxCommandWait(NowMs() + 4000);
    return 0;
}

// ---- set-up states of both tables ----
int16_t FlowCommandState() {
    // Keeps the answers to this fixed command from being shown through NotifyText.
    g_line.echo = false;
    WriteModemCommand("AT\\J0\\Q3\r\n");
    WaitForResponse("OK", 1000);
    g_line.echo = true;
    // Without a command text nothing is sent, and no answer comes to wait for.
    if ((g_session.flow_control & 1) && !SplitCommands(g_session.hw_flow).empty()) {
        SendCommandString(g_session.hw_flow);
        return 1;
    }
    SetFaxState(g_engine, 10);
    return 0;
}
// As in the state before, 1 means a command was sent and its answer is due; with nothing to send
// the engine is moved on to state 12 directly.
int16_t SoftwareFlowState() {
    if ((g_session.flow_control & 2) && !SplitCommands(g_session.sw_flow).empty()) {
        SendCommandString(g_session.sw_flow);
        return 1;
    }
    SetFaxState(g_engine, 12);
    return 0;
}
// Takes at most one line and uses it up even when no word matches, so a second call does not see
// that line again.
bool LineHas(std::initializer_list<const char*> words) {
    std::string l;
    if (ReadModemLine(l) != 0) return false;
    for (const char* w : words)
        if (l.find(w) != std::string::npos) return true;
    return false;
}

bool LineHasOrHad(std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (g_line.last_result == w) return true;
    return LineHas(words);
}

int16_t WaitState() {
    return 0;
}

int LineSpeedOfIndex(int index) {
    switch (index) {
    case 1:
        return 7200;
    case 2:
        return 4800;
    case 3:
        return 2400;
    case 4:
    case 6:
        return 12000;
    case 5:
    case 7:
        return 14400;
    default:
        return 9600;
    }
}

int16_t QueryModulations(bool transmit) {
    FlushPort();
    if (int16_t w = WriteModemCommand(transmit ? "AT+FTM=?\r" : "AT+FRM=?\r")) return w;
    DWORD start = NowMs();
    std::string l;
    int best = 0;
    int16_t last = 0;
    while (DWORD(NowMs() - start) < 2500 && !best) {
        last = ReadModemLine(l);
        if (last != 0) {
            AwaitInput(TimeLeft(start, 2500));
            continue;
        }
        if (l.size() < 4) continue;
        static const std::pair<const char*, int> kOrder[] = {
            {"146", 14600}, {"145", 14500}, {"122", 12200}, {"121", 12100},
            {"96", 9600},   {"72", 7200},   {"48", 4800},   {"24", 2400}};
        // Fastest first, so an answer listing 24,48,72,96,121,145 gives 14500.
        for (auto& [code, speed] : kOrder)
            if (l.find(code) != std::string::npos) {
                best = speed;
                break;
            }
    }
    // No usable answer: 0 if the modem stayed silent or named no known speed, otherwise the read
    // error.
    if (!best) return last == 1 ? 0 : last;
    int limit;
    if (transmit) {
        switch (g_session.options[3]) {
        case '4':
            limit = 2400;
            break;
        case '5':
            limit = 4800;
            break;
        case '6':
            limit = 7200;
            break;
        case '8':
            limit = 12000;
            break;
        case '9':
            limit = 14400;
            break;
        default:
            limit = 9600;
            break;
        }
    } else {
        limit = g_session.speed < 2400 ? 9600 : g_session.speed;
    }
    int lim_cmp = limit;
    // Codes such as 14500 and 14600 name one speed in two forms, so they are reduced to the plain
    // speed for comparing. With a limit of 12000, 14600 then drops to 12200 and keeps its form;
    // with a limit of 7200 the result is 7200 itself.
    int best_cmp = best > 9600 ? (best >= 14500 ? 14400 : 12000) : best;
    if (lim_cmp <= 9600 && lim_cmp < best_cmp)
        best = lim_cmp;
    else if (lim_cmp == 12000 && best_cmp == 14400)
        best -= 2400;
    g_frames.speed_code = best;
    if (best <= 9600) SetRateMask(best);
    // Has to follow SetRateMask, since its 9600 case resets own[] and would undo the resolution.
    if (transmit) SetOwnResolution(g_session.options[7] == '1');
    PauseMs(300);
    // Drops what is left of the answer, such as its closing OK, so that the next command does not
    // take it for its own.
    FlushPort();
    return 1;
}

} // namespace c1
