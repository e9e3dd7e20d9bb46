/*
 * Exercises the line layer: assembling answer lines from bytes that arrive in pieces, echoing
 * them, and writing commands at a controlled pace. The test thread plays the modem itself with
 * modem_says and modem_hears, so what is in the port before each read is known exactly. Partial
 * lines live in the fixture's buffer between calls, with io_.buffered as their length.
 */
#include "pty_fixture.h"

namespace {

using namespace class2_test;

// Each step: what the modem sends (may be nothing), then one read and what it must give.
struct Step {
    const char* arrives;
    int16_t result;
    const char* line; // checked when result is LINE_READY
};

TEST_F(LinePty, AssemblesLinesFromSplitReads) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        WORD left; // buffered after the last step
    };
    // A CR and LF buffered together end one line, but an LF that arrives after its CR was used
    // ends another, empty one. In the partial-line case "RI" has no terminator, hence 2 bytes
    // left. The control-character literal is split because B is a hex digit and would join the
    // \x03 escape.
    const Case cases[] = {
        {"whole line with CR LF", {{"OK\r\n", 0, "OK"}, {"", 1, nullptr}}, 0},
        {"CR alone ends the line", {{"OK\r", 0, "OK"}}, 0},
        {"LF alone ends the line", {{"OK\n", 0, "OK"}}, 0},
        {"leading CR LF gives an empty line first",
         {{"\r\nOK\r\n", 0, ""}, {"", 0, "OK"}, {"", 1, nullptr}},
         0},
        {"line split across reads", {{"O", 1, nullptr}, {"K\r\n", 0, "OK"}}, 0},
        {"LF that arrives late is an empty line",
         {{"+FCON\r", 0, "+FCON"}, {"\n", 0, ""}, {"", 1, nullptr}},
         0},
        {"two lines in one read",
         {{"+FCSI: \"123\"\r\nOK\r\n", 0, "+FCSI: \"123\""}, {"", 0, "OK"}},
         0},
        {"partial line stays buffered", {{"CONNECT\r\nRI", 0, "CONNECT"}, {"", 1, nullptr}}, 2},
        {"control characters pass through",
         {{"A\x10\x03"
           "B\r\n",
           0,
           "A\x10\x03"
           "B"}},
         0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Drops what the last case left over, such as that "RI", which would otherwise start this
        // case's first line.
        io_.buffered = 0;
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const Step& s = c.steps[k];
            if (*s.arrives) modem_says(s.arrives);
            char line[class2::LINE_BUFFER_SIZE];
            // A marker in the buffer shows that a read without a complete line writes nothing to
            // the caller's memory.
            std::strcpy(line, "untouched");
            int16_t r = class2::ReadAnswerLine(io_, line);
            ASSERT_EQ(r, s.result) << c.name << " step " << k;
            if (r == class2::LINE_READY)
                EXPECT_STREQ(line, s.line) << c.name << " step " << k;
            else
                EXPECT_STREQ(line, "untouched") << c.name << " step " << k;
        }
        EXPECT_EQ(io_.buffered, c.left) << c.name;
    }
}

TEST_F(LinePty, EchoesOnlyNonEmptyLines) {
    // These bytes make four lines: empty, RING, empty and OK. The loop reads them all, but only
    // two may reach the echo.
    modem_says("\r\nRING\r\n\r\nOK\r\n");
    char line[class2::LINE_BUFFER_SIZE];
    while (class2::ReadAnswerLine(io_, line) == class2::LINE_READY) {
    }
    EXPECT_EQ(g_echoed, (std::vector<std::string>{"RING", "OK"}));

    g_echoed.clear();
    io_.echo = 0;
    modem_says("OK\r\n");
    EXPECT_EQ(class2::ReadAnswerLine(io_, line), class2::LINE_READY);
    EXPECT_TRUE(g_echoed.empty());
}

TEST_F(LinePty, OverlongLineFillsBufferAndLeavesTheRestQueued) {
    // With a buffer of 2048 bytes, 2100 - 2048 = 52 must still be queued in the port. The repeated
    // reads show that a full buffer without a terminator neither yields a line nor overflows.
    modem_says(std::string(2100, 'x'));
    char line[class2::LINE_BUFFER_SIZE];
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(class2::ReadAnswerLine(io_, line), class2::NO_LINE);
    EXPECT_EQ(io_.buffered, class2::LINE_BUFFER_SIZE);
    COMSTAT st{};
    GetCommError(io_.port_id, &st);
    UINT queued = st.cbInQue;
    EXPECT_EQ(queued, 52u);
}

TEST_F(LinePty, PortErrorMeansNoLineYet) {
    char line[class2::LINE_BUFFER_SIZE];
    class2::LineIo closed = io_;
    closed.port_id = 5; // never opened
    EXPECT_EQ(class2::ReadAnswerLine(closed, line), class2::NO_LINE);
    EXPECT_NE(closed.last_error, 0u);
    EXPECT_EQ(class2::WritePacedCommand(closed, "AT\r"), class2::ERR_SEND_COMMAND);
}

TEST_F(LinePty, WritesEveryCharacterOnePerClockStep) {
    EXPECT_EQ(class2::WritePacedCommand(io_, ""), 0);
    const std::string cmd = "AT+FCLASS=2;+FLID=\"0123456789\"\r"; // 32 characters
    auto t0 = Clock::now();
    ASSERT_EQ(class2::WritePacedCommand(io_, cmd.c_str()), 0);
    auto took = Clock::now() - t0;
    // Only the gaps between characters are sure to take a clock step, hence one less than the
    // length.
    EXPECT_GE(took, std::chrono::milliseconds(cmd.size() - 1));
    EXPECT_EQ(modem_hears(cmd.size()), cmd);
}

TEST_F(LinePty, WaitsWhileTheOutputQueueIsAtItsLimit) {
    DCB d{};
    ASSERT_EQ(BuildCommDCB("COM1:2400,n,8,1", &d), 0);
    ASSERT_EQ(SetCommState(&d), 0);
    io_.out_queue = 1; // one character in the queue at a time: the line rate sets the pace
    const std::string cmd(24, 'A');
    auto t0 = Clock::now();
    std::string heard;
    // Reads while the write is going on. The join has to come before heard is compared, since the
    // thread assigns it.
    std::thread reader([&] { heard = modem_hears(cmd.size(), 3000ms); });
    ASSERT_EQ(class2::WritePacedCommand(io_, cmd.c_str()), 0);
    auto took = Clock::now() - t0;
    reader.join();
    EXPECT_EQ(heard, cmd);
    // 23 characters must have left at 2400 bit/s (about 4.2 ms each) before the last went in.
    EXPECT_GE(took, 80ms);
}

} // namespace
