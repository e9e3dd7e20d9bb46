/*
 * Translates between the text of a SendFax modem and the values the transmit and receive engines
 * work with, and prepares received page data for the file. Answer lines are trimmed first and then
 * matched, loosely for lines that carry a value and exactly for fixed words. Page bytes are
 * brought into stored bit order and passed to a scan that counts EOL codes and notices the end of
 * the page. Apart from that scan, which the caller owns and resets for each page, the functions
 * keep no state between calls.
 */
#include "lines.h"

#include <cstdio>

namespace ksmodem3 {

namespace {

bool Has(std::string_view line, std::string_view what) {
    return line.find(what) != std::string_view::npos;
}

} // namespace

// The longest possible result, with an eleven-character number, is 25 characters and fits the
// buffer.
std::string ConfigCommand(char speed, int pages, char resolution) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "AT+B%c+P%d+R%c+F1\r", speed, pages, resolution);
    return buf;
}

long SpeedFromSpeedChar(char speed, long keep) {
    switch (speed) {
    case '7':
        return 9600;
    case '6':
        return 7200;
    case '5':
        return 4800;
    case '4':
        return 2400;
    default:
        return keep;
    }
}

// The digits may stand anywhere in the line, and table order decides if several occur. "CONNECT
// 7200" gives 7200, while "CONNECT 14400" holds none of the pairs and returns `keep`.
long SpeedFromConnectLine(std::string_view line, long keep) {
    static constexpr struct {
        std::string_view digits;
        long speed;
    } kSpeeds[] = {{"96", 9600}, {"72", 7200}, {"48", 4800}, {"24", 2400}};
    for (const auto& s : kSpeeds)
        if (Has(line, s.digits)) return s.speed;
    return keep;
}

// Bits per second times 20 ms, over 1000 ms and 8 bits: 9600 gives 24 bytes and 2400 gives 6.
// Multiplying first keeps the integer division from losing the remainder early.
int MinBytesPerRow(long speed) {
    return static_cast<int>(speed * 20 / 8000);
}

// Leading CR and LF go as well, but leading blanks stay. The result points into the caller's text
// and is valid only as long as that is.
std::string_view TrimLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == '\r' || line.front() == '\n'))
        line.remove_prefix(1);
    return line;
}

std::string IdentLine(std::string_view line) {
    line = TrimLine(line);
    return std::string(line.substr(0, kRemoteIdMax));
}

std::string IdentAfterTag(std::string_view line) {
    line = TrimLine(line);
    // Six is the length of "CSI = ". Trimming can shorten a tag with no identification to five
    // characters, so the length is checked before substr, which throws when the start lies past
    // the end.
    if (line.size() <= 6) return {};
    return IdentLine(line.substr(6));
}

// CONNECT and the tagged identification carry further text, so they are searched for within the
// line before the exact table is tried. A bare "CSI" lacks the " = " and reaches the table. Any
// unlisted text, also one differing only in case, is Other.
TxAnswer ClassifyTxLine(std::string_view raw) {
    const std::string_view line = TrimLine(raw);
    if (line.empty()) return TxAnswer::None;
    if (Has(line, "CONNECT")) return TxAnswer::Connect;
    if (Has(line, "CSI = ")) return TxAnswer::CsiIdent;
    static constexpr struct {
        std::string_view text;
        TxAnswer answer;
    } kExact[] = {
        {"OK", TxAnswer::Ok},
        {"ERROR", TxAnswer::Error},
        {"DIS", TxAnswer::Dis},
        {"CED", TxAnswer::Dis},
        {"CSI", TxAnswer::CsiAlone},
        {"CFR", TxAnswer::Cfr},
        {"FTT", TxAnswer::Ftt},
        {"MCF", TxAnswer::PageOk},
        {"RTN", TxAnswer::PageOk},
        {"RTP", TxAnswer::PageOk},
        {"DCN", TxAnswer::Dcn},
        {"BUSY", TxAnswer::Busy},
        {"NO CARRIER", TxAnswer::NoCarrier},
        {"NO DIALTONE", TxAnswer::NoDialTone},
    };
    for (const auto& e : kExact)
        if (line == e.text) return e.answer;
    return TxAnswer::Other;
}

// The CONNECT test comes first, so "CONNECT 9600/FAX-FINE" is a Connect; "FAX" counts only when it
// is the whole line.
RxAnswer ClassifyRxLine(std::string_view raw) {
    const std::string_view line = TrimLine(raw);
    if (line.empty()) return RxAnswer::None;
    if (Has(line, "CONNECT")) return RxAnswer::Connect;
    if (Has(line, "TSI = ")) return RxAnswer::TsiIdent;
    static constexpr struct {
        std::string_view text;
        RxAnswer answer;
    } kExact[] = {
        {"OK", RxAnswer::Ok},        {"RING", RxAnswer::Ring},
        {"FAX", RxAnswer::Fax},      {"INCOMING FAX", RxAnswer::Fax},
        {"DATA", RxAnswer::Data},    {"INCOMING DATA", RxAnswer::Data},
        {"TSI", RxAnswer::TsiAlone}, {"MPS", RxAnswer::Mps},
        {"EOM", RxAnswer::PageEnd},  {"EOP", RxAnswer::PageEnd},
        {"DCN", RxAnswer::Dcn},      {"NO CARRIER", RxAnswer::NoCarrier},
    };
    for (const auto& e : kExact)
        if (line == e.text) return e.answer;
    return RxAnswer::Other;
}

// "1," counts anywhere in the line, but the CONNECT texts must match in full, so "CONNECT
// 9600/FAX" is not fine.
bool LineSaysFine(std::string_view raw) {
    const std::string_view line = TrimLine(raw);
    if (Has(line, "1,")) return true;
    static constexpr std::string_view kFine[] = {"CONNECT 9600/FAX-FINE", "CONNECT 7200/FAX-FINE",
                                                 "CONNECT 4800/FAX-FINE", "CONNECT 2400/FAX-FINE"};
    for (auto f : kFine)
        if (line == f) return true;
    return false;
}

// Bits are taken from the least significant end. State carries over between bytes, so a code may
// straddle two of them: the bytes 00 08 80 give eleven zeros and a one, then again eleven zeros
// and a one, which is two EOL codes.
void EolScan::Feed(uint8_t stored) {
    for (int i = 0; i < 8; ++i) {
        const bool one = (stored >> i) & 1;
        // The test uses the eleven bits before this one, so it must come before the shift. The
        // starting value of all ones keeps a fresh page from seeing zeros that were never fed.
        const bool eol = one && (shift & 0x07FF) == 0;
        shift = static_cast<uint16_t>((shift << 1) | (one ? 1 : 0));
        if (eol) {
            ++height;
            // The third EOL in a row lifts the run from 2 straight to 6, where further codes hold
            // it. The height goes on counting them even after the page has ended.
            if (++run > 2) run = 6;
        } else if (one && !PageEnded()) {
            // Once the page has ended it stays ended: the fill after the return to control
            // (the rest of its last byte, often ones) is not page data.
            run = 0;
        }
    }
}

uint8_t ReverseBits(uint8_t b) {
    // The table is built once, on the first call. Bit i moves to bit 7 - i, so 0x01 becomes 0x80
    // and 0x08 becomes 0x10.
    static const auto kTable = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            int r = 0;
            for (int i = 0; i < 8; ++i)
                if (v & (1 << i)) r |= 0x80 >> i;
            t[size_t(v)] = static_cast<uint8_t>(r);
        }
        return t;
    }();
    return kTable[b];
}

void StoreSendFaxData(std::span<uint8_t> data, bool as_received, EolScan& scan) {
    for (auto& b : data) {
        // The reversal comes before the scan because the scan expects stored bit order. The caller
        // passes the same scan for successive buffers of a page, so a code split between two of
        // them is still found.
        if (!as_received) b = ReverseBits(b);
        scan.Feed(b);
    }
}

} // namespace ksmodem3
