// Text traffic with a Class 2 or SendFax modem: answer lines out of whatever the port has
// received, and commands written one character per clock step.
#pragma once

#include "win16.h"

#include <cstdint>

namespace class2 {

constexpr WORD LINE_BUFFER_SIZE = 2048; // also the size a caller's line buffer must have

constexpr int16_t code(uint16_t v) {
    return int16_t(v);
}
constexpr int16_t LINE_READY = 0;
constexpr int16_t NO_LINE = 1;
constexpr int16_t ERR_READ_PORT = code(0x8108);
constexpr int16_t ERR_SEND_COMMAND = code(0x810A);

// The words of the driver's data the two routines work on.
struct LineIo {
    int port_id = -1;
    BYTE* buffer = nullptr; // LINE_BUFFER_SIZE bytes: received, not yet handed out
    WORD buffered = 0;      // valid characters at the start of buffer
    UINT last_error = 0;    // last non-zero port error word, for diagnosis
    int last_read = 0;      // count of the last short read, for diagnosis
    WORD echo = 1;          // non-empty lines go to echo_line
    UINT out_queue = 10240; // the writer waits while the output queue holds this many
    void (*echo_line)(const char* line) = nullptr;
};

// NO_LINE, or LINE_READY with the line (without its line end) in dest, or ERR_READ_PORT.
int16_t ReadAnswerLine(LineIo& io, char* dest);
// The answer to a part of a dial command: 1 on OK, the modem error code of ERROR, NO DIALTONE
// or NO CARRIER, 0 while no such line has come, or ERR_READ_PORT.
int16_t ReadDialAnswer(LineIo& io);
// 0, or ERR_SEND_COMMAND when the port reports an error before a character is written.
int16_t WritePacedCommand(LineIo& io, const char* text);
// Drops a half-received line, as a flush of the port's input queue does.
inline void DropBufferedLine(LineIo& io) {
    io.buffered = 0;
}

} // namespace class2
