/*
 * Checks the functions that send commands and wait for answers, mostly over the pseudo-terminal of
 * the LinePty fixture. A modem thread records each command up to its carriage return and replies
 * through a callback. The table tests share one modem across their cases, so each compares only
 * the commands recorded since the case before, then pauses and flushes the port so that a late OK
 * can't be taken for the next case's answer.
 */
#include "class2cmd.h"
#include "pty_fixture.h"

namespace {

using namespace class2_test;
using Lines = std::vector<std::string>;

std::string ok(const std::string&) {
    return "\r\nOK\r\n";
}

// Blanks count in neither string, so "NO CARRIER" matches "NOCARRIER", and the pattern may sit
// anywhere in the text. An empty pattern or an empty text is no match.
TEST(Class2Commands, MatchResponse) {
    struct Case {
        const char* pattern;
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"OK", "OK", true},
        {"OK", "  O K ", true},
        {"CONNECT", "CONNECT 9600", true},
        {"NO CARRIER", "NOCARRIER", true},
        {"OK", "O", false},
        {"", "OK", false},
        {"OK", "", false},
        {"+FCON", "xx+FCONyy", true},
        {"AAB", "AAAB", false}, // no backtracking after a partial match
        {"AB", "AAB", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(class2::MatchResponse(cases[i].pattern, cases[i].text), cases[i].expected)
            << "case " << i;
}

TEST_F(LinePty, CommandsAsTheModemHearsThem) {
    struct Case {
        const char* name;
        std::function<int16_t(class2::LineIo&)> run;
        int16_t result;
        Lines heard;
    };
    const Case cases[] = {
        {"empty profile command",
         [](auto& io) { return class2::SendCommandString(io, ""); },
         1,
         {}},
        {"one command",
         [](auto& io) { return class2::SendCommandString(io, "AT&F"); },
         1,
         {"AT&F"}},
        {"commands joined by a tilde",
         [](auto& io) { return class2::SendCommandString(io, "AT&F~ATE0~ATS7=60"); },
         1,
         {"AT&F", "ATE0", "ATS7=60"}},
        {"doubled tilde is one tilde",
         [](auto& io) { return class2::SendCommandString(io, "AT~~X~ATZ"); },
         1,
         {"AT~X", "ATZ"}},
        {"hang-up text in lower case",
         [](auto& io) { return class2::HangUpCommand(io, "ath1"); },
         0,
         {"ath1"}},
        {"hang-up text that is no command",
         [](auto& io) { return class2::HangUpCommand(io, "+++"); },
         0,
         {"ATH0"}},
        {"empty hang-up text", [](auto& io) { return class2::HangUpCommand(io, ""); }, 0, {"ATH0"}},
        {"registers",
         [](auto& io) { return class2::RegisterCommand(io, 120, 2); },
         0,
         {"ATS0=0S7=120S8=2"}},
        {"options, receiving",
         [](auto& io) { return class2::OptionCommand(io, true, 0, '1', '2'); },
         0,
         {"ATE0V1X4M1L2"}},
        {"options, dial control 2",
         [](auto& io) { return class2::OptionCommand(io, false, 3, '0', '1'); },
         0,
         {"ATE0V1X4M0L1"}},
        {"options, dial control 1",
         [](auto& io) { return class2::OptionCommand(io, false, 1, '2', '3'); },
         0,
         {"ATE0V1X2M2L3"}},
        {"options, dial control 0",
         [](auto& io) { return class2::OptionCommand(io, false, 0, '2', '3'); },
         0,
         {"ATE0V1X0M2L3"}},
        {"wake-up",
         [](auto& io) { return class2::WakeModem(io, "AT&F~ATE0"); },
         1,
         {"AT", "AT&F", "ATE0"}},
    };
    start_modem(ok);
    size_t seen = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(io_), c.result) << c.name;
        // Waits until the expected number of commands has arrived, or two seconds have passed, and
        // then takes the whole list, so surplus commands recorded by then show up too.
        Lines all = heard(seen + c.heard.size());
        // The list only grows, so this case's commands are those from index seen on: with seen at
        // 3 and five commands recorded, got holds the last two.
        Lines got(all.begin() + long(std::min(seen, all.size())), all.end());
        EXPECT_EQ(got, c.heard) << c.name;
        seen = all.size();
        class2::PauseMs(30); // let the last answer arrive before the next case flushes
        class2::FlushPort(io_);
    }
    // Wake-up is the last case in the table, so the speed read here is the one it left behind; the
    // fixture had set 19200.
    DCB d{};
    GetCommState(io_.port_id, &d);
    UINT baud = d.BaudRate;
    EXPECT_EQ(baud, 2400u) << "the wake-up leaves the port at 2400 bit/s";
}

TEST_F(LinePty, EachFurtherCommandWaitsForOk) {
    start_modem(ok, 150ms);
    ASSERT_EQ(class2::SendCommandString(io_, "AT&F~ATE0"), 1);
    // The call may return before the modem thread has recorded the last command. Its time is
    // stored under the same lock as its text, so two commands seen here mean two times as well.
    heard(2);
    ASSERT_EQ(heard_at_.size(), 2u);
    EXPECT_GE(heard_at_[1] - heard_at_[0], 150ms);
}

// A flow command state sends its text and moves on to the answer's wait; with the flow off or
// no text, nothing is sent and it goes straight past the wait, whose answer would never come.
TEST_F(LinePty, FlowCommandStateSkipsTheWaitWhenNothingIsSent) {
    struct Case {
        const char* name;
        bool on;
        const char* text;
        int16_t result;
        int state; // the engine's state afterwards
        Lines heard;
    };
    const Case cases[] = {
        {"flow on, a command", true, "AT&K4", 1, 8, {"AT&K4"}},
        {"flow on, no command", true, "", 0, 10, {}},
        {"flow off", false, "AT&K4", 0, 10, {}},
    };
    start_modem(ok);
    size_t seen = 0;
    for (const Case& c : cases) {
        FaxEngine e{};
        // The state starts at 8 and is expected to be 8 still after a send. With nothing sent it
        // becomes 10, the last argument of the call. A new engine for each case keeps one result
        // from leaking into the next.
        e.state = 8;
        EXPECT_EQ(class2::FlowCommandState(io_, e, c.on, c.text, 10), c.result) << c.name;
        EXPECT_EQ(e.state, c.state) << c.name;
        class2::PauseMs(30);
        Lines all = heard(seen + c.heard.size());
        Lines got(all.begin() + long(std::min(seen, all.size())), all.end());
        EXPECT_EQ(got, c.heard) << c.name;
        seen = all.size();
        class2::FlushPort(io_);
    }
}

TEST_F(LinePty, WaitForResponse) {
    start_modem([](const std::string& cmd) {
        return cmd == "ATD" ? "\r\nRING\r\n+FCON\r\nCONNECT 9600\r\n" : "";
    });
    // The carriage return is needed: the modem thread treats the text as a command only when it
    // sees one.
    ASSERT_EQ(class2::WritePacedCommand(io_, "ATD\r"), 0);
    // RING and +FCON come first and must be passed over to reach "CONNECT 9600", which matches
    // although the pattern has no speed. Nothing is left that matches BUSY, so the next wait runs
    // for its full 100 ms.
    EXPECT_EQ(class2::WaitForResponse(io_, "CONNECT", 1000), 0);
    auto t0 = Clock::now();
    EXPECT_EQ(class2::WaitForResponse(io_, "BUSY", 100), -1);
    EXPECT_GE(Clock::now() - t0, 95ms); // the driver clock counts whole milliseconds
    io_.port_id = 5;
    EXPECT_EQ(class2::WaitForResponse(io_, "OK", 20), -1) << "port errors only mean no line";
    io_.port_id = 0;
}

} // namespace
