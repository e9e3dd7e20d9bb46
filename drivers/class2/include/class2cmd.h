// The modem command layer of the text-command drivers, reading and writing through
// ReadAnswerLine and WritePacedCommand.
#pragma once

#include "class2io.h"
#include "ksmodem.h"

#include <string_view>

namespace class2 {

constexpr int16_t ERR_SET_2400 = code(0x811F);
constexpr int16_t ERR_SET_19200 = code(0x810F);

// The shared base's response match and busy wait.
using ::MatchResponse;
using ::PauseMs;
// Reads lines until one matches: 0; -1 when the time is up; a read error as it is.
int16_t WaitForResponse(LineIo& io, std::string_view pattern, DWORD ms);
// Commands separated by '~' ("~~" is one tilde), each with a carriage return; before every one
// but the first up to 3000 ms for "OK". 1, or the failed write's error.
int16_t SendCommandString(LineIo& io, std::string_view text);
// A flow control command state: the text when the flow bit is on and there is text, else
// straight to `skip_to`, the state after the answer's wait (nothing sent, no answer comes).
int16_t FlowCommandState(LineIo& io, FaxEngine& engine, bool on, const char* text, int skip_to);
// Both queues flushed and the half-received line dropped.
void FlushPort(LineIo& io);
// The port's DCB with the baud rate set to 2400 or 19200; 0 or ERR_SET_2400 / ERR_SET_19200.
int16_t SetPortSpeed(LineIo& io, UINT baud);
// The hang-up text with a carriage return when it starts with "AT" (any case), else "ATH0\r".
int16_t HangUpCommand(LineIo& io, const char* hang_up);
// "ATS0=0S7=<wait>S8=<pause>\r" after a flush.
int16_t RegisterCommand(LineIo& io, int wait_seconds, int pause_seconds);
// "ATE0V1X<x>M<speaker>L<volume>\r" after a flush.
int16_t OptionCommand(LineIo& io, bool receive, int dial_control, char speaker, char volume);
// Port to 2400 bit/s, "AT\r", DTR up, queues flushed, then the initialisation text.
// 1 or ERR_SET_2400.
int16_t WakeModem(LineIo& io, const char* initialize);

} // namespace class2
