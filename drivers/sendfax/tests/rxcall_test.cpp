/*
 * Drives the step functions of the receive call with single modem lines, clock values and byte
 * counts, with no port or engine behind them. A step answers with a result and a jump target,
 * while lasting effects such as status, speed, remote identification and time-outs land in the
 * objects passed in, so the tests look at both. The cases sit in arrays, and the index printed on
 * a failure is the position in the array.
 */
#include "rxcall.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ksmodem3;
namespace E = ModemErrorCode;

// The states lie at the edges of the ranges, where a value changes: from 14 to 15 the time-out
// code, the phase and the status all differ, while 34 and 35 differ in the phase alone.
TEST(SendFaxRxTable, TimeoutsPhasesAndStatus) {
    struct Case {
        int state;
        int16_t timeout_code;
        int phase;
        WORD status;
    } cases[] = {
        {0, E::NoResponse, 1, MS_INIT},
        {3, E::NoResponse, 1, MS_INIT},
        {14, E::NoResponse, 1, 0},
        {15, E::NoCall, 0, MS_WAITCALL},
        {16, E::PhaseB, 2, MS_PHASEB},
        {18, E::PhaseB, 2, 0},
        {19, E::PhaseB, 2, MS_PHASEB},
        {20, E::PhaseB, 3, MS_PAGEDATA},
        {21, E::PhaseD, 4, MS_PHASED},
        {23, E::PhaseD, 4, 0},
        {24, E::StateTimeout, 5, MS_DISCONNECT},
        {34, E::StateTimeout, 5, 0},
        {35, E::StateTimeout, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(RxMapTimeout(c.state), c.timeout_code) << "case " << i;
        EXPECT_EQ(RxPhaseOf(c.state), c.phase) << "case " << i;
        EXPECT_EQ(RxStatusOf(c.state), c.status) << "case " << i;
    }
    FaxStateEntry table[kRxStates]{};
    InitRxTable(table);
    // This is the wait before the first line; RxNegotiationStep cuts it to 25000 once a line has
    // come.
    EXPECT_EQ(table[kRxNegotiate].timeout, 40000u);
    EXPECT_TRUE(table[23].flags & STATE_TIMEOUT_DONE);
    EXPECT_EQ(table[kRxFinal].next, -1);
}

TEST(SendFaxRxSteps, ConnectionAndReports) {
    struct Case {
        int which; // 0 connection wait, 1 post-page report, 2 disconnect wait
        const char* line;
        int16_t result;
        // A target of -1 means no jump: the result alone then decides whether the state is
        // finished.
        int go_to;
        int16_t status;
        bool data_call;
    } cases[] = {
        {0, "FAX", 1, -1, 0, false},
        {0, "INCOMING FAX", 1, -1, 0, false},
        {0, "DATA", 0, kRxFinal, 0, true},
        {0, "INCOMING DATA", 0, kRxFinal, 0, true},
        {0, "CONNECT 2400", 0, kRxFinal, 0, true},
        {0, "NO CARRIER", E::NoCarrier, -1, 0, false},
        {0, "RING", 0, -1, 0, false},
        {1, "EOP", 1, -1, 0, false},
        {1, "EOM", 1, -1, 0, false},
        {1, "MPS", 0, kRxNegotiate, 0, false},
        {1, "NO CARRIER", 0, kRxDisconnect, E::PhaseD, false},
        {1, "DCN", 0, -1, 0, false},
        {2, "DCN", 1, -1, 0, false},
        {2, "NO CARRIER", 1, -1, 0, false},
        {2, "OK", 0, -1, 0, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        RxCall call;
        FaxStateEntry table[kRxStates]{};
        InitRxTable(table);
        // RxDisconnectStep never sees the call, so for those cases the status and data_call
        // columns are just the defaults.
        const RxStep step = c.which == 0   ? RxConnectionStep(call, c.line)
                            : c.which == 1 ? RxPostPageStep(call, table, c.line)
                                           : RxDisconnectStep(c.line);
        EXPECT_EQ(step.result, c.result) << "case " << i;
        EXPECT_EQ(step.go_to, c.go_to) << "case " << i;
        EXPECT_EQ(call.status, c.status) << "case " << i;
        EXPECT_EQ(call.data_call, c.data_call) << "case " << i;
    }
}

TEST(SendFaxRxSteps, Negotiation) {
    struct Case {
        std::vector<const char*> lines; // the last one gives the result
        long min_speed;
        int16_t result;
        int go_to;
        // The line speed stays at its starting 9600 unless an accepted CONNECT names another one:
        // CONNECT 7200 under a minimum of 9600 fails and leaves it alone.
        long speed;
        bool fine;
        const char* ident;
    } cases[] = {
        {{"TSI = 0301234", "CONNECT 9600"}, 2400, 1, -1, 9600, false, "0301234"},
        {{"CONNECT 4800/FAX-FINE"}, 2400, 1, -1, 4800, true, ""},
        {{"+FDCS 1,3", "CONNECT 9600"}, 2400, 1, -1, 9600, true, ""},
        {{"CONNECT"}, 2400, 1, -1, 9600, false, ""},
        {{"CONNECT 7200"}, 9600, E::LowSpeed, -1, 9600, false, ""},
        {{"TSI = 1234567890ABCDEFGHIJKL", "NO CARRIER"},
         2400,
         0,
         kRxDisconnect,
         9600,
         false,
         "1234567890ABCDEFGHIJ"},
        {{"DIS"}, 2400, 0, -1, 9600, false, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        RxCall call;
        call.min_speed = c.min_speed;
        RxBook book;
        FaxStateEntry table[kRxStates]{};
        InitRxTable(table);
        RxStep step;
        // Kept outside the loop over the lines, since a step may leave a request there for the
        // line that follows.
        bool ident_next = false;
        for (auto* l : c.lines)
            step = RxNegotiationStep(call, book, table, l, ident_next);
        EXPECT_EQ(table[kRxNegotiate].timeout, 25000u) << "case " << i; // after the first line
        EXPECT_EQ(step.result, c.result) << "case " << i;
        EXPECT_EQ(step.go_to, c.go_to) << "case " << i;
        EXPECT_EQ(call.line_speed, c.speed) << "case " << i;
        EXPECT_EQ(book.fine, c.fine) << "case " << i;
        EXPECT_EQ(call.remote_id, c.ident) << "case " << i;
        EXPECT_EQ(call.status, c.go_to == kRxDisconnect ? E::PhaseB : 0) << "case " << i;
    }
    // A bare TSI carries no value, so the step asks for the next line to be taken as the
    // identification. In the cases above the value stood behind the equals sign, and a longer one
    // was cut to 20 characters.
    RxCall call;
    RxBook book;
    FaxStateEntry table[kRxStates]{};
    bool ident_next = false;
    RxNegotiationStep(call, book, table, "TSI", ident_next);
    EXPECT_TRUE(ident_next);
}

TEST(SendFaxRxSteps, QuietLine) {
    struct Case {
        bool page_ended;
        LONG written, min;
        DWORD silent_for; // 0: silence starts now
        int16_t result;
        bool ended_after;
    } cases[] = {
        {true, 100, 0, 0, 1, false},         // the page closes
        {true, 5, 5, 0, 0, true},            // nothing beyond the first bytes: wait
        {true, 5, 5, 8001, E::PhaseC, true}, // ... but not for ever
        {false, 100, 0, 0, 0, false},        // silence starts
        {false, 100, 0, 7000, 0, false},     // still within the silence time
        {false, 100, 0, 8001, 0, true},      // silence ends the page
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        RxCall call;
        RxBook book;
        ASSERT_EQ(book.StartPage(true), 0);
        book.FirstData(c.min);
        book.AddBytes(c.written - c.min);
        // Setting the run to 6 makes PageEnded true without feeding page data through the scanner.
        if (c.page_ended) book.scan.run = 6;
        // A fixed clock value makes the age of the silence exact: 8001 gives a silence_start of
        // 91999.
        const DWORD now = 100000;
        if (c.silent_for) call.silence_start = now - c.silent_for;
        const auto step = RxQuietStep(call, book, now);
        EXPECT_EQ(step.result, c.result) << "case " << i;
        // A page without an end mark is closed in two steps: the long silence only sets the mark,
        // and a later call that finds the mark and more than the first bytes closes the page.
        EXPECT_EQ(book.scan.PageEnded(), c.ended_after) << "case " << i;
        if (c.result == 1) {
            EXPECT_EQ(book.table.stored_length[0], c.written) << "case " << i;
            EXPECT_EQ(book.file_pos, KSX_HEADER_SIZE + c.written) << "case " << i;
        }
    }
}
