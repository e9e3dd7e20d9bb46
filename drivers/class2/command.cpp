/*
 * Sends AT commands to the modem, waits for their answers, and sets the port's speed. Text goes
 * out through WritePacedCommand and answers come in through ReadAnswerLine, both working on the
 * LineIo the caller passes. Several functions return 1 for done or a nonzero error code, which
 * lets a state function pass the result straight on. FlushPort drops the partly read line along
 * with both queues, so an old answer can't be taken for the next command's.
 */
#include "class2cmd.h"

#include "comm.h"
#include "kernel.h"

#include <cstdio>
#include <string>

namespace class2 {

int16_t WaitForResponse(LineIo& io, std::string_view pattern, DWORD ms) {
    DWORD start = GetCurrentTime();
    char line[LINE_BUFFER_SIZE];
    for (;;) {
        int16_t r = ReadAnswerLine(io, line);
        if (r < 0) return r;
        if (r == LINE_READY && MatchResponse(pattern, line)) return 0;
        // Tested after a read, so even a wait of 0 ms looks once. The unsigned difference survives
        // a wrap of the tick counter.
        if (GetCurrentTime() - start >= ms) return -1;
        if (r != LINE_READY) PauseMs(1); // nothing more has come yet
    }
}

// A single ~ splits the text and ~~ stands for one ~: ATZ~ATE0 sends ATZ, waits up to 3 seconds
// for OK, then sends ATE0. A missing OK does not stop the next piece, and the last piece's answer
// is left to the caller.
int16_t SendCommandString(LineIo& io, std::string_view text) {
    std::string piece;
    bool first = true;
    auto send = [&]() -> int16_t {
        if (!first) WaitForResponse(io, "OK", 3000);
        first = false;
        piece += '\r';
        int16_t r = WritePacedCommand(io, piece.c_str());
        piece.clear();
        return r;
    };
    if (text.empty()) return 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~') {
            if (i + 1 < text.size() && text[i + 1] == '~') {
                piece += '~';
                ++i;
                continue;
            }
            if (int16_t r = send(); r != 0) return r;
            continue;
        }
        piece += text[i];
    }
    if (int16_t r = send(); r != 0) return r;
    return 1;
}

int16_t FlowCommandState(LineIo& io, FaxEngine& engine, bool on, const char* text, int skip_to) {
    if (!on || !text[0]) {
        SetFaxState(engine, skip_to);
        return 0;
    }
    return SendCommandString(io, text);
}

void FlushPort(LineIo& io) {
    FlushComm(io.port_id, 0);
    FlushComm(io.port_id, 1);
    DropBufferedLine(io);
}

int16_t SetPortSpeed(LineIo& io, UINT baud) {
    int16_t fail = baud == 2400 ? ERR_SET_2400 : ERR_SET_19200;
    DCB d{};
    if (GetCommState(io.port_id, &d) != 0) return fail;
    // Only the speed changes; the other settings are those just read from the port.
    d.BaudRate = baud;
    if (SetCommState(&d) != 0) return fail;
    return 0;
}

int16_t HangUpCommand(LineIo& io, const char* hang_up) {
    // Any other text, the empty one included, falls back to ATH0.
    if ((hang_up[0] == 'A' || hang_up[0] == 'a') && (hang_up[1] == 'T' || hang_up[1] == 't')) {
        std::string cmd = std::string(hang_up) + '\r';
        return WritePacedCommand(io, cmd.c_str());
    }
    return WritePacedCommand(io, "ATH0\r");
}

int16_t RegisterCommand(LineIo& io, int wait_seconds, int pause_seconds) {
    FlushPort(io);
    char cmd[48];
    std::snprintf(cmd, sizeof cmd, "ATS0=0S7=%uS8=%u\r", unsigned(UINT(wait_seconds)),
                  unsigned(UINT(pause_seconds)));
    return WritePacedCommand(io, cmd);
}

int16_t OptionCommand(LineIo& io, bool receive, int dial_control, char speaker, char volume) {
    FlushPort(io);
    char x = '0';
    // Receiving or bit 1 gives X4 and wins over bit 0, so a dial_control of 3 gives X4, not X2.
    if (receive || (dial_control & 0x2))
        x = '4';
    else if (dial_control & 0x1)
        x = '2';
    char cmd[32];
    std::snprintf(cmd, sizeof cmd, "ATE0V1X%cM%cL%c\r", x, speaker, volume);
    return WritePacedCommand(io, cmd);
}

int16_t WakeModem(LineIo& io, const char* initialize) {
    if (SetPortSpeed(io, 2400) != 0) return ERR_SET_2400;
    PauseMs(20);
    WritePacedCommand(io, "AT\r");
    PauseMs(200);
    // This reader takes either line end, so what came back only has to leave the queue.
    BYTE echo[20];
    COMSTAT st{};
    GetCommError(io.port_id, &st);
    // Reads at most 20 bytes; the flush below discards the rest.
    int n = st.cbInQue < sizeof echo ? int(st.cbInQue) : int(sizeof echo);
    if (n > 0) ReadComm(io.port_id, echo, n);
    EscapeCommFunction(io.port_id, SETDTR);
    FlushComm(io.port_id, 0);
    FlushComm(io.port_id, 1);
    DropBufferedLine(io);
    SendCommandString(io, initialize);
    return 1;
}

} // namespace class2
