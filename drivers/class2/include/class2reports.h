// Reading the values out of a Class 2 modem's reports ("+FCSI", "+FDCS", the "AT+FDIS=?" answer).
#pragma once

#include "win16.h"

#include <cstddef>

namespace class2 {

// Removes every blank from the line in place.
void RemoveBlanks(char* line);

// The value after the first ':' or '=' within the first 30 characters, unquoted and without
// leading blanks, into dest (at most dest_size - 1 characters). Dest is left as it was when there
// is no such value.
void ExtractResponseValue(const char* line, char* dest, size_t dest_size);

// Finds the second ')' preceded by a digit; the line then starts at that digit and 1 is returned,
// otherwise 0 with the line unchanged.
int FindTopCapability(char* line);

// Bit-rate code of a report or capability ('0' 2400 ... '5' 14400, other 9600) in bit/s.
WORD SpeedFromRateCode(char br);
// Speed character of the modem option string for a speed in bit/s ('4' 2400 ... '9' 14400).
char SpeedCharFor(WORD bps);

// A "+FDCS" report after RemoveBlanks.
struct DcsReport {
    WORD line_speed = 9600;
    bool fine = false;       // VR is '1'
    WORD min_row_bytes = 24; // bytes per coded row the scan time asks for at this speed
};
DcsReport DecodeDcs(const char* report, bool fine_job);

// The capability step of a transmit call: the "AT+FDIS=" set command for the configured speed
// and the modem's top speed; line_speed and speed_char are updated.
struct FdisChoice {
    WORD line_speed;
    char speed_char;
    char command[32];
};
// top_line: the "AT+FDIS=?" answer after a successful FindTopCapability, or null when none.
FdisChoice ChooseTransmitFdis(WORD configured_speed, char session_speed_char, bool fine,
                              const char* top_line);

} // namespace class2
