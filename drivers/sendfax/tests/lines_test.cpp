/*
 * Table-driven tests for the text and bit level of a fax modem driver. The first tests turn
 * settings into a command string and modem reply lines into speeds, answer codes, resolution and
 * caller identification. The later ones pass raw page bytes through StoreSendFaxData, which puts
 * them into stored bit order in place while an EolScan counts end-of-line codes and notices the
 * end of the page. Each case is checked with its index in the failure message, so a broken row can
 * be found in its table.
 */
#include "lines.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ksmodem3;

// The page count goes out as plain decimal without padding (3, 12, 127), and the command ends in a
// bare carriage return with no line feed.
TEST(SendFaxLines, ConfigCommand) {
    struct Case {
        char speed;
        int pages;
        char res;
        const char* expected;
    } cases[] = {
        {'7', 3, '1', "AT+B7+P3+R1+F1\r"},
        {'4', 12, '0', "AT+B4+P12+R0+F1\r"},
        {'5', 127, '1', "AT+B5+P127+R1+F1\r"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(ConfigCommand(c.speed, c.pages, c.res), c.expected) << "case " << i;
    }
}

// A line without a number gives the caller's fallback: "CONNECT" yields 14400 here. "CONNECT 72"
// shows that the two digits are enough to give 7200.
TEST(SendFaxLines, Speeds) {
    struct Case {
        const char* line;
        long expected;
        int row_bytes;
    } cases[] = {
        {"CONNECT 9600", 9600, 24}, {"CONNECT 7200", 7200, 18}, {"CONNECT 4800/FAX-FINE", 4800, 12},
        {"CONNECT 2400", 2400, 6},  {"CONNECT", 14400, 36},     {"CONNECT 72", 7200, 18},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const long got = SpeedFromConnectLine(c.line, 14400);
        EXPECT_EQ(got, c.expected) << "case " << i;
        // The expected minimum is the speed divided by 400, which is 20 ms of data: 9600 bit/s for
        // 0.02 s is 192 bits, or 24 bytes.
        EXPECT_EQ(MinBytesPerRow(got), c.row_bytes) << "case " << i;
    }
    // 1234 is no real speed, so seeing it in the result proves that the fallback was used, for an
    // unknown character as well as for a zero one.
    struct CharCase {
        char c;
        long expected;
    } chars[] = {{'7', 9600}, {'6', 7200}, {'5', 4800}, {'4', 2400}, {'8', 1234}, {0, 1234}};
    for (size_t i = 0; i < std::size(chars); ++i)
        EXPECT_EQ(SpeedFromSpeedChar(chars[i].c, 1234), chars[i].expected) << "char case " << i;
}

// Line ends are ignored, and a line with nothing else counts as None. Bare words must match whole,
// so "MCFX" and "CS" are Other, while CONNECT and CSI may carry text after them. MCF, RTN and RTP
// share PageOk, so a caller that must tell them apart has to look at the line itself.
TEST(SendFaxLines, TransmitAnswers) {
    struct Case {
        const char* line;
        TxAnswer expected;
    } cases[] = {
        {"", TxAnswer::None},
        {"\r\n", TxAnswer::None},
        {"OK\r", TxAnswer::Ok},
        {"ERROR", TxAnswer::Error},
        {"DIS", TxAnswer::Dis},
        {"CED\r\n", TxAnswer::Dis},
        {"CSI = +49 30 1234", TxAnswer::CsiIdent},
        {"CSI", TxAnswer::CsiAlone},
        {"CFR", TxAnswer::Cfr},
        {"FTT", TxAnswer::Ftt},
        {"CONNECT 9600", TxAnswer::Connect},
        {"CONNECT", TxAnswer::Connect},
        {"MCF", TxAnswer::PageOk},
        {"RTN", TxAnswer::PageOk},
        {"RTP", TxAnswer::PageOk},
        {"DCN", TxAnswer::Dcn},
        {"BUSY", TxAnswer::Busy},
        {"NO CARRIER", TxAnswer::NoCarrier},
        {"NO DIALTONE", TxAnswer::NoDialTone},
        {"MCFX", TxAnswer::Other},
        {"CS", TxAnswer::Other},
        {"RING", TxAnswer::Other},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ClassifyTxLine(cases[i].line), cases[i].expected) << "case " << i;
}

// Classification and resolution are independent results: "+DCS 1,3,0" is Other and still says
// fine. A caller that skips lines classified as Other would therefore lose the resolution. The
// /FAX-FINE suffix counts at 4800 and 9600 but not in the 14400 row.
TEST(SendFaxLines, ReceiveAnswers) {
    struct Case {
        const char* line;
        RxAnswer expected;
        bool fine;
    } cases[] = {
        {"RING", RxAnswer::Ring, false},
        {"FAX", RxAnswer::Fax, false},
        {"INCOMING FAX", RxAnswer::Fax, false},
        {"DATA", RxAnswer::Data, false},
        {"INCOMING DATA", RxAnswer::Data, false},
        {"TSI = 0301234", RxAnswer::TsiIdent, false},
        {"TSI", RxAnswer::TsiAlone, false},
        {"CONNECT 9600", RxAnswer::Connect, false},
        {"CONNECT 4800/FAX-FINE", RxAnswer::Connect, true},
        {"CONNECT 9600/FAX-FINE\r", RxAnswer::Connect, true},
        {"CONNECT 14400/FAX-FINE", RxAnswer::Connect, false},
        {"+DCS 1,3,0", RxAnswer::Other, true},
        {"MPS", RxAnswer::Mps, false},
        {"EOM", RxAnswer::PageEnd, false},
        {"EOP", RxAnswer::PageEnd, false},
        {"DCN", RxAnswer::Dcn, false},
        {"NO CARRIER", RxAnswer::NoCarrier, false},
        {"OK", RxAnswer::Ok, false},
        {"", RxAnswer::None, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ClassifyRxLine(cases[i].line), cases[i].expected) << "case " << i;
        EXPECT_EQ(LineSaysFine(cases[i].line), cases[i].fine) << "case " << i;
    }
}

// Both results are cut to 20 characters, but from different starting points. In the first case the
// text after the tag keeps 20 characters of the number, while the whole line spends 6 on "CSI = "
// and keeps only 14. Line ends and trailing blanks are dropped, so "CSI = " becomes "CSI =".
TEST(SendFaxLines, RemoteIdentification) {
    struct Case {
        const char* line;
        const char* after_tag;
        const char* whole;
    } cases[] = {
        {"CSI = 1234567890ABCDEFGHIJKL", "1234567890ABCDEFGHIJ", "CSI = 1234567890ABCD"},
        {"CSI = +1 555 0100\r\n", "+1 555 0100", "CSI = +1 555 0100"},
        {"CSI = ", "", "CSI ="},
        {"CSI", "", "CSI"},
        {"TSI = KESTRO", "KESTRO", "TSI = KESTRO"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(IdentAfterTag(cases[i].line), cases[i].after_tag) << "case " << i;
        EXPECT_EQ(IdentLine(cases[i].line), cases[i].whole) << "case " << i;
    }
}

namespace {

struct ScanResult {
    bool ended;
    int height;
};

// Takes the bytes by value because StoreSendFaxData rewrites them in place. A nonzero split feeds
// the data in two calls with the same EolScan, so codes and counts have to carry over the
// boundary; it must not exceed the size. Zero means one call.
ScanResult Scan(std::vector<uint8_t> bytes, bool as_received, size_t split = 0) {
    EolScan scan;
    std::span<uint8_t> all(bytes);
    if (split) {
        StoreSendFaxData(all.first(split), as_received, scan);
        StoreSendFaxData(all.subspan(split), as_received, scan);
    } else {
        StoreSendFaxData(all, as_received, scan);
    }
    return {scan.PageEnded(), scan.height};
}

std::vector<uint8_t> Reversed(std::vector<uint8_t> v) {
    for (auto& b : v)
        b = ReverseBits(b);
    return v;
}

// EOL followed by an all-white row of 1728 pixels (make-up 1728 + terminating 0), LSB first.
const std::vector<uint8_t> kWhiteRow = {0x00, 0x28, 0x9B, 0x15, 0x00};

} // namespace

// Height is the number of EOL codes seen, including the six in the end-of-page block: two rows
// plus the block give 8. Split 11 falls one byte into the block, as the two rows take 10 bytes.
TEST(SendFaxLines, EndOfPageScan) {
    const std::vector<uint8_t> block(kEndOfPageBlock.begin(), kEndOfPageBlock.end());
    std::vector<uint8_t> page = kWhiteRow;
    page.insert(page.end(), kWhiteRow.begin(), kWhiteRow.end());
    std::vector<uint8_t> page_end = page;
    page_end.insert(page_end.end(), block.begin(), block.end());
    // Eleven zeros and a one, twice, fill exactly 24 bits. Two EOLs in a row are not enough to end
    // a page.
    std::vector<uint8_t> two_eols = {0x00, 0x08, 0x80};
    // A return to control that ends inside a byte, the rest of it filled with ones; more fill
    // bytes may follow.
    std::vector<uint8_t> filled_end = {0x00, 0x00, 0x02, 0x20, 0x00, 0x02, 0x20, 0x00, 0x02, 0xE0};
    std::vector<uint8_t> fill_after = block;
    fill_after.push_back(0xFF);

    struct Case {
        std::vector<uint8_t> modem_bytes;
        bool as_received;
        size_t split;
        bool ended;
        int height;
    } cases[] = {
        // Modem sends most significant bit first; stored reversed.
        {Reversed(block), false, 0, true, 6},
        {Reversed(block), false, 17, true, 6},
        {Reversed(page), false, 0, false, 2},
        {Reversed(page_end), false, 0, true, 8},
        {Reversed(page_end), false, 11, true, 8},
        {Reversed(two_eols), false, 0, false, 2},
        // The fill after the end of the page does not undo it.
        {Reversed(filled_end), false, 0, true, 6},
        {Reversed(fill_after), false, 0, true, 6},
        // Modem already sends least significant bit first.
        {block, true, 0, true, 6},
        {page, true, 3, false, 2},
        // Wrong bit order: the EOL codes are broken up, no end of page.
        {block, false, 0, false, 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto got = Scan(c.modem_bytes, c.as_received, c.split);
        EXPECT_EQ(got.ended, c.ended) << "case " << i;
        EXPECT_EQ(got.height, c.height) << "case " << i;
    }
}

// Storing may change only the bit order, never drop or add bytes, even after the six EOLs that the
// first nine bytes contain.
TEST(SendFaxLines, StoreKeepsEveryByte) {
    std::vector<uint8_t> data =
        Reversed({0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x12, 0x34});
    const auto expected =
        std::vector<uint8_t>{0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x12, 0x34};
    EolScan scan;
    StoreSendFaxData(data, false, scan);
    EXPECT_EQ(data, expected);
    EXPECT_TRUE(scan.height >= 6);
    // 0x01 and 0x80 mirror each other and 0xF0 mirrors to 0x0F, so a reversal made by mistake
    // would show in this array.
    std::vector<uint8_t> raw = {0x01, 0x80, 0xF0};
    StoreSendFaxData(raw, true, scan);
    EXPECT_EQ(raw, (std::vector<uint8_t>{0x01, 0x80, 0xF0}));
}
