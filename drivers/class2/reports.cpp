/*
 * Parses modem report text into values and turns speeds into the characters commands need, without
 * touching the port. Values are found by position or by the first separator, so RemoveBlanks has
 * to run before DecodeDcs, and FindTopCapability before its line goes to ChooseTransmitFdis.
 * SpeedFromRateCode and SpeedCharFor both fall back to 9600 for a value they do not list.
 */
#include "class2reports.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace class2 {

void RemoveBlanks(char* line) {
    char* out = line;
    for (char* p = line; *p; ++p)
        if (*p != ' ') *out++ = *p;
    *out = 0;
}

void ExtractResponseValue(const char* line, char* dest, size_t dest_size) {
    const char* sep = nullptr;
    for (int i = 0; i < 30 && line[i]; ++i)
        if (line[i] == ':' || line[i] == '=') {
            sep = line + i;
            break;
        }
    if (!sep || dest_size == 0) return;
    const char* p = sep + 1;
    while (*p == ' ')
        ++p;
    const char* end;
    if (*p == '"') {
        ++p;
        end = std::strchr(p, '"');
        if (!end) end = p + std::strlen(p);
    } else {
        while (*p == ' ')
            ++p;
        end = p;
        while (*end && *end != '\r')
            ++end;
    }
    size_t n = size_t(end - p);
    if (n == 0) return;
    if (n > dest_size - 1) n = dest_size - 1;
    std::memcpy(dest, p, n);
    dest[n] = 0;
}

int FindTopCapability(char* line) {
    int seen = 0;
    for (size_t i = 1; line[i]; ++i) {
        if (line[i] != ')' || !std::isdigit(static_cast<unsigned char>(line[i - 1]))) continue;
        // In "(0,1),(0-5),(0-2)" the second hit is the bracket after 5, so the line becomes
        // "5),(0-2)" and line[0] is the top rate code.
        if (++seen == 2) {
            std::memmove(line, line + i - 1, std::strlen(line + i - 1) + 1);
            return 1;
        }
    }
    return 0;
}

WORD SpeedFromRateCode(char br) {
    switch (br) {
    case '0':
        return 2400;
    case '1':
        return 4800;
    case '2':
        return 7200;
    case '4':
        return 12000;
    case '5':
        return 14400;
    default:
        return 9600;
    }
}

char SpeedCharFor(WORD bps) {
    switch (bps) {
    case 2400:
        return '4';
    case 4800:
        return '5';
    case 7200:
        return '6';
    case 12000:
        return '8';
    case 14400:
        return '9';
    default:
        return '7';
    }
}

DcsReport DecodeDcs(const char* report, bool fine_job) {
    size_t len = std::strlen(report);
    auto at = [&](size_t i) { return i < len ? report[i] : '\0'; };
    DcsReport r;
    // "+FDCS:" takes six characters and each value one digit, so the first value sits at 6, the
    // second at 8 and the eighth at 20. "+FDCS:1,5,0,2,0,0,0,4" gives 14400 bit/s and factor 6,
    // hence 3 * 6 = 18 bytes for a fine job and 6 * 6 = 36 otherwise.
    r.fine = at(6) == '1';
    char br = at(8);
    r.line_speed = SpeedFromRateCode(br);
    WORD factor = r.line_speed / 2400;
    WORD base;
    switch (at(20)) {
    case '0':
        base = 0;
        break;
    case '1':
        base = 2;
        break;
    case '2':
    case '3':
        base = 3;
        break;
    case '4':
        base = fine_job ? 3 : 6;
        break;
    case '5':
        base = 6;
        break;
    case '6':
        base = fine_job ? 6 : 12;
        break;
    case '7':
        base = 12;
        break;
    default:
        base = 6;
        break;
    }
    r.min_row_bytes = WORD(base * factor);
    return r;
}

FdisChoice ChooseTransmitFdis(WORD configured_speed, char session_speed_char, bool fine,
                              const char* top_line) {
    // Without a capability answer 9600 is the ceiling: a configured 14400 drops to 9600 and the
    // command carries '7' - 4 = '3'. A speed below the ceiling keeps the session's own character.
    WORD top = 9600;
    if (top_line) top = SpeedFromRateCode(top_line[0]);
    FdisChoice c{};
    c.line_speed = configured_speed;
    c.speed_char = session_speed_char;
    if (configured_speed >= top) {
        c.line_speed = top;
        c.speed_char = SpeedCharFor(top);
    }
    std::snprintf(c.command, sizeof c.command, "AT+FDIS=%c,%c,0,2,0,0,0,0\r\n", fine ? '1' : '0',
                  char(c.speed_char - 4));
    return c;
}

} // namespace class2
