// Commands and answer lines of a SendFax command set modem.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ksmodem3 {

// Longest remote identification kept (REMOTEID of the job record).
constexpr size_t kRemoteIdMax = 20;

// Written after the data of every page: 16 fill bytes, then six EOL codes (the return to
// control), least significant bit first.
constexpr std::array<uint8_t, 25> kEndOfPageBlock = {
    0, 0, 0, 0,    0,    0,    0,    0,    0,    0,    0,    0,   0,
    0, 0, 0, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80};

// "AT+B%c+P%d+R%c+F1\r": speed character, pages of the job, resolution character.
std::string ConfigCommand(char speed, int pages, char resolution);

// Line speed of a speed character ('7' 9600 ... '4' 2400); any other character keeps `keep`.
long SpeedFromSpeedChar(char speed, long keep);

// Line speed named in a CONNECT line: the first of "96", "72", "48", "24" it holds, else `keep`.
long SpeedFromConnectLine(std::string_view line, long keep);

// Bytes of 20 ms at a line speed: the minimum bytes per scan row.
int MinBytesPerRow(long speed);

// The text of a line from its seventh character on ("CSI = ..." / "TSI = ..."), cut to 20.
std::string IdentAfterTag(std::string_view line);

// The line itself cut to 20 characters (the line after a bare "CSI" / "TSI").
std::string IdentLine(std::string_view line);

// A line without its trailing CR, LF and blanks.
std::string_view TrimLine(std::string_view line);

// What a line means to the transmit engine.
enum class TxAnswer {
    None, // empty line
    Ok,
    Error,
    Dis,      // "DIS" or "CED": the remote fax answered
    CsiIdent, // "CSI = <id>"
    CsiAlone, // "CSI": the identification follows on the next line
    Cfr,
    Ftt,
    Connect, // any line holding "CONNECT"
    PageOk,  // "MCF", "RTN" or "RTP"
    Dcn,
    Busy,
    NoCarrier,
    NoDialTone,
    Other,
};
TxAnswer ClassifyTxLine(std::string_view line);

// What a line means to the receive engine.
enum class RxAnswer {
    None,
    Ok,
    Ring,
    Fax,      // "FAX" or "INCOMING FAX"
    Data,     // "DATA" or "INCOMING DATA"
    TsiIdent, // "TSI = <id>"
    TsiAlone,
    Connect, // any line holding "CONNECT"
    Mps,
    PageEnd, // "EOM" or "EOP": the document ends
    Dcn,
    NoCarrier,
    Other,
};
RxAnswer ClassifyRxLine(std::string_view line);

// Whether a receive negotiation line says the call runs in fine resolution:
// a line holding "1," or one of the "CONNECT <speed>/FAX-FINE" lines.
bool LineSaysFine(std::string_view line);

// End-of-page scan over stored (least significant bit first) page bytes; a page that has ended
// stays ended until the scan is reset.
struct EolScan {
    uint16_t shift = 0xFFFF;
    int run = 0;    // consecutive EOL codes; 6 once three came in a row
    int height = 0; // EOL codes of the page
    void Reset() { *this = EolScan{}; }
    void Feed(uint8_t stored);
    bool PageEnded() const { return run >= 6; }
};

uint8_t ReverseBits(uint8_t b);

// Turns received page bytes into file bytes in place (bit-reversed unless `as_received`), feeding
// each stored byte to the scan. Every byte is kept, also those after the end of the page.
void StoreSendFaxData(std::span<uint8_t> data, bool as_received, EolScan& scan);

} // namespace ksmodem3
