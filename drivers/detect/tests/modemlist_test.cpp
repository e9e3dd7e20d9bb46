/*
 * Checks how the modem list and the ini files are read and written through KSCORE and the detect
 * functions. Each test starts from the fixture's files, rewrites those it needs and then reads the
 * outcome back through profile calls or as raw ini keys. KSCORELIBMAIN is called again where a
 * changed KESTRO.INI has to be loaded afresh. The enumeration callback reports through two
 * globals, and the UART test replaces port I/O with lambdas, so neither needs real hardware.
 */
#include "fixture.h"

#include <cstring>
#include <vector>

namespace {

using detect_test::Home;

using ModemList = Home;

// Three merging rules are held apart here: a command string in the section replaces the default
// one, control bits are combined (4 with 1 gives 5), and flow control comes from the section
// alone.
TEST_F(ModemList, ProfileMergesDefaultAndSection) {
    ModemCommandProfile p{};
    ASSERT_EQ(GETMODEMPROFILE(0, "Line Simulator Class 1", &p), 1);
    EXPECT_STREQ(p.TxInit, "AT&FE0");
    EXPECT_STREQ(p.RxInit, "AT&F");
    EXPECT_STREQ(p.TxHangup, "ATH0");
    EXPECT_EQ(p.TxControl, 5); // 4 over a default of 1
    EXPECT_EQ(p.TxExtCtrl, 8);
    EXPECT_EQ(p.TxFlowControl, 0); // the section has none: not the default's 2
    EXPECT_EQ(p.RxFlowControl, 0);

    // The same structure is filled again without clearing it, so values of the first modem must
    // not linger: TxControl drops from 5 to 1 and RxFlowControl rises from 0 to 3.
    ASSERT_EQ(GETMODEMPROFILE(0, "Voice Class 1", &p), 1);
    EXPECT_STREQ(p.RxHWCtrl, "AT&K3");
    EXPECT_EQ(p.RxFlowControl, 3);
    EXPECT_EQ(p.TxControl, 1);
}

TEST_F(ModemList, ModemListPathDefaultsToProgramDirectory) {
    // KsPath ends in a backslash here, and the resulting path must still hold just one before
    // MODEMS.INF. The empty KsModemList forces the default, which is then stored in KESTRO.INI, as
    // the key check below shows.
    write("KS/KESTRO.INI", "[Program]\nKsPath=C:\\KS\\\n[Modem]\nKsModemList=\n");
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ModemCommandProfile p{};
    ASSERT_EQ(GETMODEMPROFILE(0, "Generic Class 2", &p), 1);
    EXPECT_STREQ(p.TxInit, "AT&F");
    EXPECT_EQ(key("Modem", "KsModemList"), "C:\\KS\\MODEMS.INF");

    // An explicit path is used as it stands.
    write("OTHER.INF", "[Default]\nTxInit=ATX\n");
    // KSCORELIBMAIN is not called again, so the new path has to be picked up at the time of the
    // call.
    write("KS/KESTRO.INI", "[Modem]\nKsModemList=C:\\OTHER.INF\n");
    // OTHER.INF has no section for this modem, yet the call succeeds and delivers the [Default]
    // values.
    ASSERT_EQ(GETMODEMPROFILE(0, "Generic Class 2", &p), 1);
    EXPECT_STREQ(p.TxInit, "ATX");
}

TEST_F(ModemList, WithoutProfilePathEverythingFails) {
    // KSCORE was loaded with a good path in SetUp and is not reloaded, so the three calls have to
    // notice the emptied entry themselves and return 0.
    write("WINDOWS/WIN.INI", "[Kestro Pro]\nKestroIni=\n");
    ModemDetectResult e{};
    std::strcpy(e.Ati[0], "x");
    EXPECT_EQ(WRITEMODEMPRIVATEINFO(&e), 0);
    EXPECT_EQ(detect::identify_modem_model(e), 0);
    EXPECT_EQ(SAVEDETECTEDMODEM(&e), 0);
}

// The callback is a plain function pointer and cannot capture, so it records into globals. Both
// must be set before each enumeration, or entries of an earlier one would be counted.
std::vector<std::pair<int, std::string>> g_seen;
int g_stop_after = 100;

// A nonzero result asks for the next entry and 0 ends the walk. With g_stop_after at 2, the first
// entry gives 1 < 2 and goes on, the second gives 2 < 2 and stops. The value 77 shows that the
// caller's argument is passed through.
int16_t CALLBACK collect(DWORD value, ModemListEntry* e) {
    EXPECT_EQ(value, 77u);
    g_seen.emplace_back(e->ModemType, e->ModemName);
    return int16_t(int(g_seen.size()) < g_stop_after);
}

TEST_F(ModemList, EnumerationWalksUntilFirstMissingKey) {
    // Key 2 holds no bar and is skipped; key 4 is missing, so key 5 is never seen.
    write("KS/MODEMS.INF", "[Modems]\n0=1|A\n1=2|B\n2=junk\n3=0|C\n5=1|D\n");
    g_seen.clear();
    g_stop_after = 100;
    // The result tells how the walk ended: 1 when the list ran out, 0 when the callback stopped
    // it.
    EXPECT_EQ(ENUMMODEMNAME(77, collect), 1);
    const std::vector<std::pair<int, std::string>> all = {{1, "A"}, {2, "B"}, {0, "C"}};
    EXPECT_EQ(g_seen, all);

    g_seen.clear();
    g_stop_after = 2;
    EXPECT_EQ(ENUMMODEMNAME(77, collect), 0);
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(ModemList, AtiAnswersWritten) {
    ModemDetectResult e{};
    std::strcpy(e.Ati[0], "33600");
    std::strcpy(e.Ati[9], "last");
    ASSERT_EQ(WRITEMODEMPRIVATEINFO(&e), 1);
    EXPECT_EQ(key("Modem", "ATI0"), "33600");
    EXPECT_EQ(key("Modem", "ATI9"), "last");
    ASSERT_EQ(WRITEMODEMPRIVATEINFO(nullptr), 1);
    for (int i = 0; i < 10; ++i) {
        const std::string k = "ATI" + std::to_string(i);
        EXPECT_EQ(key("Modem", k.c_str()), "") << k;
    }
}

// An entry matches when its type equals the detected type and its Info text occurs within the
// answer that Info names. "spandsp 0.0.6" therefore matches the text "spandsp". Without a match
// the result is 0 and ModemName stays empty.
TEST_F(ModemList, ModelFoundByAtiAnswerOfItsType) {
    struct Case {
        int16_t type;
        int ati;
        const char* answer;
        int16_t expected;
        const char* name;
    } cases[] = {
        {1, 0, "spandsp 0.0.6", 1, "Line Simulator Class 1"},
        {1, 0, "VOICE MODEM", 1, "Voice Class 1"},
        {2, 3, "spandsp", 1, "Generic Class 2"}, // an empty Info text matches any answer
        {0, 3, "spandsp", 0, ""},                // same answer, other type: no match
        {1, 3, "spandsp", 0, ""},                // the text in another answer than Info names
        {1, 9, "never", 0, ""},                  // Info digit 9 is out of range
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ModemDetectResult e{};
        e.ModemType = c.type;
        std::strcpy(e.Ati[c.ati], c.answer);
        EXPECT_EQ(detect::identify_modem_model(e), c.expected) << "case " << i;
        EXPECT_STREQ(e.ModemName, c.name) << "case " << i;
    }
}

TEST_F(ModemList, SavingSetsHardwareTransmitReceive) {
    // The old values are chosen to show three outcomes: Control=2 gains bits, InitializeModem=OLD
    // is replaced, and HardwareFlowControl=KEEP survives because the modem list has no value for
    // it.
    write("KS/KESTRO.INI", "[Program]\nKsPath=C:\\KS\n[Transmit]\nControl=2\nInitializeModem=OLD\n"
                           "HardwareFlowControl=KEEP\n[Receive]\nAnswer=1\n");
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ModemDetectResult e{};
    e.Port = 3;
    e.ModemType = 1;
    // The two speeds differ so that a mix-up of the transmit and receive sides would show.
    e.MaxTxSpeed = 14400;
    e.MaxRxSpeed = 12000;
    e.VoiceFlag = 1;
    e.UartKind = 2;
    std::strcpy(e.ModemName, "Line Simulator Class 1");
    std::strcpy(e.Ati[3], "spandsp");
    ASSERT_EQ(SAVEDETECTEDMODEM(&e), 1);

    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    EXPECT_EQ(hw.Port, 3);
    EXPECT_EQ(hw.ModemType, 1);
    EXPECT_EQ(hw.MaxTxSpeed, 14400);
    EXPECT_EQ(hw.MaxRxSpeed, 12000);
    EXPECT_EQ(hw.VoiceType, 1);
    EXPECT_EQ(hw.UARTModel, 2);
    EXPECT_STREQ(hw.Modem, "Line Simulator Class 1");
    TransmitProfile tx{};
    GETTRANSMITPROFILE(&tx);
    EXPECT_EQ(tx.Speed, 14400);
    EXPECT_STREQ(tx.InitializeModem, "AT&FE0");
    EXPECT_STREQ(tx.HardwareFlowControl, "KEEP"); // empty in the list: left alone
    EXPECT_STREQ(tx.HangUpModem, "ATH0");
    // Bits already in the ini are kept: 2 combined with the modem's merged TxControl of 5 gives 7.
    EXPECT_EQ(tx.Control, 2 | 5);
    EXPECT_EQ(tx.ExtendControl, 8);
    EXPECT_EQ(tx.FlowControl, 0);
    ReceiveProfile rx{};
    GETRECEIVEPROFILE(&rx);
    EXPECT_EQ(rx.Speed, 12000);
    EXPECT_EQ(rx.Answer, 3);
    EXPECT_STREQ(rx.InitializeModem, "AT&F");
    EXPECT_EQ(key("Modem", "ATI3"), "spandsp");
    // Saving also updates the fourth field of Misc, from the fixture's 1 to 3, and keeps the three
    // fields before it.
    EXPECT_NE(read("KS/kscomm.ini").find("Misc=a,b,c,3"), std::string::npos);
}

// A null entry is valid input here and selects port 5 with type 3, the type the probe gives a CAS
// board.
TEST_F(ModemList, SavingWithoutEntryChoosesCas) {
    ASSERT_EQ(SAVEDETECTEDMODEM(nullptr), 1);
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    EXPECT_EQ(hw.Port, 5);
    EXPECT_EQ(hw.ModemType, 3);
}

// The index counts from 0, so index 3 reads COM4Base. The value is hexadecimal with an optional
// trailing h, and without one a built-in base applies. The FIFO control register lies two above
// the base, so 3F8 gives a write to 3FA. Index 4 has no port and yields base 0.
TEST_F(ModemList, UartBaseFromSystemIni) {
    struct Case {
        int index;
        const char* system_ini;
        WORD base;
        std::vector<WORD> writes; // FIFO control register addresses written
    } cases[] = {
        {0, "", 0x3F8, {0x3FA}},
        {3, "", 0x2E8, {0x2EA}},
        {3, "[386Enh]\nCOM4Base=2E8\n", 0x2E8, {0x2EA}},
        {1, "[386Enh]\nCOM2Base=3e8h\n", 0x3E8, {0x3EA}},
        {0, "[386Enh]\nCOM1Base=ZZ\n", 0, {}},      // not hexadecimal: base 0, no write
        {0, "[386Enh]\nCOM1Base=3F9\n", 0x3F9, {}}, // no UART at an odd address
        {0, "[386Enh]\nCOM1Base=123456\n", 0, {}},  // beyond the I/O space
        {4, "", 0, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        write("WINDOWS/SYSTEM.INI", c.system_ini);
        std::vector<WORD> writes;
        // The fake output records each address and expects the value 7. The fake input returns 0,
        // which reads as a UART without a FIFO.
        detect::set_uart_io({[&](WORD port, WORD value) {
                                 EXPECT_EQ(value, 7) << "case " << i;
                                 writes.push_back(port);
                             },
                             [](WORD) -> WORD { return 0; }});
        EXPECT_EQ(detect::uart_base(c.index), c.base) << "case " << i;
        const int16_t kind = detect::test_uart_fifo(c.index);
        EXPECT_EQ(writes, c.writes) << "case " << i;
        // Kind 0 means that no UART was tested, so it must coincide with an empty write list; 2
        // means tested without finding a FIFO.
        EXPECT_EQ(kind, c.writes.empty() ? 0 : 2) << "case " << i;
    }
    // A UART that reports its FIFO, and the platform's own port I/O, which reaches none.
    write("WINDOWS/SYSTEM.INI", "");
    detect::set_uart_io({[](WORD, WORD) {}, [](WORD) -> WORD { return 0xC1; }});
    EXPECT_EQ(detect::test_uart_fifo(0), 1);
    detect::set_uart_io({});
    EXPECT_EQ(detect::test_uart_fifo(0), 2);
}

// The second argument comes back in the high word: 3 gives 0x30000, and the third argument 5
// leaves no trace in the result.
TEST_F(ModemList, DetectModemArguments) {
    EXPECT_EQ(DETECTMODEM(0, 3, 5, 0), 3u << 16);
    EXPECT_EQ(DETECTMODEM(0, 0, 0, 0), 0u);
}

} // namespace
