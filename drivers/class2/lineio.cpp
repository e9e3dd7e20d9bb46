/*
 * Cuts the modem's byte stream into lines and feeds commands to the port one character at a time,
 * looking at the port's error word and queue counts before each transfer. Received bytes gather in
 * the LineIo buffer until a line end turns up; that line goes to the caller and the rest moves to
 * the front for the next call. ReadDialAnswer sits on top and turns result words into codes.
 */
#include "class2io.h"

#include "comm.h"
#include "kernel.h"
#include "ksmodem.h"

#include <cstring>

namespace class2 {

int16_t ReadDialAnswer(LineIo& io) {
    char line[LINE_BUFFER_SIZE];
    int16_t r = ReadAnswerLine(io, line);
    if (r < 0) return r;
    // NO_LINE is 1, the same value as the OK result below, so it has to become 0 here.
    if (r != LINE_READY) return 0;
    if (std::strstr(line, "OK")) return 1;
    if (std::strstr(line, "ERROR")) return ModemErrorCode::ModemError;
    if (std::strstr(line, "NO DIALTONE")) return ModemErrorCode::NoDialTone;
    if (std::strstr(line, "NO CARRIER")) return ModemErrorCode::NoCarrier;
    return 0;
}

int16_t ReadAnswerLine(LineIo& io, char* dest) {
    COMSTAT st{};
    int err = GetCommError(io.port_id, &st);
    if (err != 0) {
        io.last_error = UINT(err);
        return NO_LINE;
    }
    if (st.cbInQue > 0) {
        int n = st.cbInQue;
        if (io.buffered + n > LINE_BUFFER_SIZE) n = LINE_BUFFER_SIZE - io.buffered;
        if (n > 0) {
            int got = ReadComm(io.port_id, io.buffer + io.buffered, n);
            if (got != n) {
                io.last_read = got;
                return ERR_READ_PORT;
            }
            io.buffered = WORD(io.buffered + n);
        }
    } else if (io.buffered == 0) {
        return NO_LINE;
    }

    int end = -1;
    for (int i = 0; i < io.buffered; ++i) {
        BYTE c = io.buffer[i];
        if (c == '\r') {
            io.buffer[i] = 0;
            end = i;
            // A CR whose LF has not arrived yet ends the line at once, and the late LF then yields
            // an empty line. With "OK", CR, LF buffered, end is 3 and four bytes are taken.
            if (i + 1 < io.buffered && io.buffer[i + 1] == '\n') {
                io.buffer[i + 1] = 0;
                end = i + 1;
            }
            break;
        }
        if (c == '\n') {
            io.buffer[i] = 0;
            end = i;
            break;
        }
    }
    if (end < 0) return NO_LINE;

    std::memcpy(dest, io.buffer, size_t(end + 1));
    int rest = io.buffered - (end + 1);
    std::memmove(io.buffer, io.buffer + end + 1, size_t(rest));
    io.buffered = WORD(rest);

    if (dest[0] != 0 && io.echo && io.echo_line) io.echo_line(dest);
    return LINE_READY;
}

int16_t WritePacedCommand(LineIo& io, const char* text) {
    for (const char* p = text; *p; ++p) {
        for (;;) {
            COMSTAT st{};
            int err = GetCommError(io.port_id, &st);
            if (err != 0) {
                io.last_error = UINT(err);
                return ERR_SEND_COMMAND;
            }
            if (st.cbOutQue < io.out_queue) break;
            PauseMs(1);
        }
        // One clock step between two characters.
        DWORD until = GetCurrentTime() + 1;
        // The signed difference survives a wrap of the tick count: at 0xFFFFFFFF until becomes 0,
        // the difference is -1 and the wait still holds.
        while (int32_t(GetCurrentTime() - until) < 0)
            PauseMs(1);
        // A character the port did not take is a failed command, not a sent one.
        if (WriteComm(io.port_id, p, 1) != 1) return ERR_SEND_COMMAND;
    }
    return 0;
}

} // namespace class2
