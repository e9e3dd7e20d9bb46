/*
 * Checks the transmit call without a modem: the state table, the step functions that turn one
 * modem line into a result and a jump, and the page count and cancel rules. The fixture rebuilds
 * the state table before each of its tests, because steps write time-outs and flags into it. Two
 * tests also run the real engine over that table with stub handlers and waits of a few
 * milliseconds, which shows how retries and restarted waits end in the disconnect state. They
 * depend on usleep lasting at least as long as asked.
 */
#include "lines.h"
#include "txcall.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ksmodem3;
namespace E = ModemErrorCode;

namespace {

struct TxFixture : ::testing::Test {
    FaxStateEntry table[kTxStates]{};
    TxCall call;
    void SetUp() override { InitTxTable(table); }
};

} // namespace

// Neighbouring states are paired where a range ends, such as 17 and 18 for the status or 28 and 29
// for all three values.
TEST(SendFaxTxTable, TimeoutsPhasesAndStatus) {
    struct Case {
        int state;
        int16_t timeout_code;
        int phase;
        WORD status;
    } cases[] = {
        {0, E::NoResponse, 1, MS_INIT},          {17, E::NoResponse, 1, MS_INIT},
        {18, E::NoResponse, 1, MS_DIALLING},     {22, E::NoResponse, 1, MS_DIALLING},
        {23, E::NoAnswer, 2, MS_WAITANSWER},     {24, E::PhaseB, 2, MS_PHASEB},
        {25, E::PhaseB, 3, MS_PAGEDATA},         {26, E::StateTimeout, 4, 0},
        {27, E::PhaseD, 4, MS_PHASED},           {28, E::PhaseD, 4, MS_PHASED},
        {29, E::StateTimeout, 5, MS_DISCONNECT}, {31, E::StateTimeout, 5, 0},
        {40, E::StateTimeout, 5, MS_DISCONNECT}, {41, E::StateTimeout, 0, MS_DISCONNECT},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(TxMapTimeout(c.state), c.timeout_code) << "case " << i;
        EXPECT_EQ(TxPhaseOf(c.state), c.phase) << "case " << i;
        EXPECT_EQ(TxStatusOf(c.state), c.status) << "case " << i;
    }
}

TEST_F(TxFixture, TableRunsToTheFinalState) {
    // Every state leads on, the last page's disconnect report goes to the hang-up, and the
    // final state has no next state.
    EXPECT_EQ(table[28].next, kTxDisconnect);
    EXPECT_EQ(table[kTxFinal].next, -1);
    EXPECT_EQ(table[23].timeout, 125000u);
    // Running out of time in state 27 is an error by default; the flag is added during the call,
    // once the last page is out.
    EXPECT_FALSE(table[27].flags & STATE_TIMEOUT_DONE);
    EXPECT_TRUE(table[28].flags & STATE_TIMEOUT_DONE);
}

namespace {

// Reports neither progress nor an error, so only a time-out can move the engine on.
int16_t Idle() {
    return 0;
}

} // namespace

TEST_F(TxFixture, TimeoutInTrainingEndsTheCallAfterRetries) {
    for (auto& e : table)
        e.handler = Idle;
    // Each tick is followed by a sleep of 3 ms, so a limit of 1 ms has passed by the next tick.
    table[kTxNegotiate].timeout = 1;
    // The 6 is the number of retries and kTxDisconnect the state a failed call goes to. The two
    // null hooks are optional.
    const FaxEngineConfig cfg{table,        kTxStates,  6,       kTxDisconnect, TxPhaseOf,
                              TxMapTimeout, TxStatusOf, nullptr, nullptr};
    FaxEngine engine;
    engine.cfg = &cfg;
    engine.state = kTxNegotiate;
    int ticks = 0;
    for (; ticks < 20 && engine.state == kTxNegotiate; ++ticks) {
        RunFaxTick(engine);
        usleep(3000);
    }
    EXPECT_EQ(engine.state, kTxDisconnect);
    EXPECT_EQ(engine.status, E::PhaseB);
    // Tick 1 enters, ticks 2 to 7 use up the retries, and tick 8 gives up.
    EXPECT_EQ(ticks, 8); // the first tick only enters the state, then six retries
}

// The same line means different things by state: NO CARRIER is NoAnswer here, but a PhaseB failure
// in negotiation and PhaseD after a page.
TEST_F(TxFixture, ConnectionWait) {
    struct Case {
        const char* line;
        int16_t result;
        bool connected;
    } cases[] = {
        {"DIS", 1, true},
        {"CED", 1, true},
        {"BUSY", E::Busy, false},
        {"NO CARRIER", E::NoAnswer, false},
        {"NO DIALTONE", E::NoDialTone, false},
        {"OK", 0, false},
        {"", 0, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TxCall c;
        const auto step = ConnectionWaitStep(c, cases[i].line);
        EXPECT_EQ(step.result, cases[i].result) << "case " << i;
        EXPECT_EQ(step.go_to, -1) << "case " << i;
        EXPECT_EQ(c.connected, cases[i].connected) << "case " << i;
    }
}

TEST_F(TxFixture, Negotiation) {
    struct Case {
        const char* line;
        long min_speed;
        int16_t result;
        int go_to;
        long speed;
        // The minimum is 20 ms of line time: 9600 bit/s is 1200 bytes a second, hence 24 bytes,
        // and 2400 bit/s gives 6.
        int row_bytes;
        // CFR leaves just one second, after which the wait counts as done, so training can finish
        // without a CONNECT. FTT gives the other side 20 seconds for another try.
        DWORD neg_timeout;
        bool neg_expiry_done;
        int16_t status;
        bool ident_next;
    } cases[] = {
        {"CONNECT 9600", 2400, 1, -1, 9600, 24, 25000, false, 0, false},
        {"CONNECT 7200", 2400, 1, -1, 7200, 18, 25000, false, 0, false},
        {"CONNECT 72", 9600, E::LowSpeed, -1, 9600, 24, 25000, false, 0, false},
        {"CONNECT 2400", 2400, 1, -1, 2400, 6, 25000, false, 0, false},
        {"CONNECT", 2400, 1, -1, 9600, 24, 25000, false, 0, false},
        {"CFR", 2400, 0, kTxNegotiate, 9600, 24, 1000, true, 0, false},
        {"FTT", 2400, 0, kTxNegotiate, 9600, 24, 20000, false, 0, false},
        {"BUSY", 2400, E::Busy, -1, 9600, 24, 25000, false, 0, false},
        {"NO CARRIER", 2400, 0, kTxAfterCancel, 9600, 24, 25000, false, E::PhaseB, false},
        {"NO DIALTONE", 2400, E::NoDialTone, -1, 9600, 24, 25000, false, 0, false},
        {"CSI", 2400, 0, -1, 9600, 24, 25000, false, 0, true},
        {"DIS", 2400, 0, -1, 9600, 24, 25000, false, 0, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The CFR and FTT cases change the negotiation entry, and the set-up of the fixture runs
        // only once for the whole loop.
        InitTxTable(table);
        TxCall tc;
        tc.min_speed = c.min_speed;
        bool ident_next = false;
        const auto step = NegotiationStep(tc, table, c.line, ident_next);
        EXPECT_EQ(step.result, c.result) << "case " << i;
        EXPECT_EQ(step.go_to, c.go_to) << "case " << i;
        EXPECT_EQ(tc.line_speed, c.speed) << "case " << i;
        EXPECT_EQ(tc.min_row_bytes, c.row_bytes) << "case " << i;
        EXPECT_EQ(table[kTxNegotiate].timeout, c.neg_timeout) << "case " << i;
        EXPECT_EQ(bool(table[kTxNegotiate].flags & STATE_TIMEOUT_DONE), c.neg_expiry_done)
            << "case " << i;
        EXPECT_EQ(tc.status, c.status) << "case " << i;
        EXPECT_EQ(ident_next, c.ident_next) << "case " << i;
        EXPECT_EQ(tc.negotiated, c.result == 1) << "case " << i;
    }
}

TEST_F(TxFixture, RemoteIdentificationDuringNegotiation) {
    bool ident_next = false;
    NegotiationStep(call, table, "CSI = 1234567890ABCDEFGHIJKL", ident_next);
    EXPECT_EQ(call.remote_id, "1234567890ABCDEFGHIJ");
    NegotiationStep(call, table, "CSI", ident_next);
    ASSERT_TRUE(ident_next);
    TakeIdentLine(call, "+49 30 555 0100\r\n");
    EXPECT_EQ(call.remote_id, "+49 30 555 0100");
}

TEST_F(TxFixture, PageConfirmation) {
    struct Case {
        const char* line;
        bool last_page;
        int16_t result;
        int go_to;
        int pages_done;
        int16_t status;
    } cases[] = {
        {"MCF", false, 0, kTxNegotiate, 1, 0},
        {"RTN", false, 0, kTxNegotiate, 1, 0},
        {"RTP", false, 0, kTxNegotiate, 1, 0},
        {"MCF", true, 1, -1, 1, 0},
        {"RTN", true, 1, -1, 1, 0},
        {"NO CARRIER", false, 0, kTxAfterCancel, 0, E::PhaseD},
        {"DCN", false, 0, -1, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        InitTxTable(table);
        TxCall tc;
        tc.last_page = c.last_page;
        const auto step = ConfirmationStep(tc, table, c.line);
        EXPECT_EQ(step.result, c.result) << "case " << i;
        EXPECT_EQ(step.go_to, c.go_to) << "case " << i;
        EXPECT_EQ(tc.pages_done, c.pages_done) << "case " << i;
        EXPECT_EQ(tc.status, c.status) << "case " << i;
        // Only the last page lets the confirmation time out as done.
        EXPECT_EQ(bool(table[kTxConfirm].flags & STATE_TIMEOUT_DONE), c.last_page) << "case " << i;
        // An answered page sends the call back to negotiation with a two-second wait that ends as
        // done, so the next page goes out even when no new CONNECT arrives.
        if (c.go_to == kTxNegotiate) {
            EXPECT_EQ(table[kTxNegotiate].timeout, 2000u) << "case " << i;
            EXPECT_TRUE(table[kTxNegotiate].flags & STATE_TIMEOUT_DONE) << "case " << i;
        }
    }
}

TEST_F(TxFixture, LastPageComesFromTheJobsPages) {
    // A one-page cover file and a two-page document: three pages in all.
    call.job_pages = 3;
    EXPECT_FALSE(PageWritten(call)); // end of the cover file
    EXPECT_FALSE(PageWritten(call));
    EXPECT_TRUE(PageWritten(call));
}

namespace {

// Handlers take no arguments, so the test hands its table and call to Negotiate through these
// pointers, which must be set before the first tick.
FaxStateEntry (*g_table)[kTxStates] = nullptr;
TxCall* g_call = nullptr;
bool g_lines = true;

// Acts as if the same line arrived at each tick, with a result of 0, so the handler itself never
// finishes the state. The step gets the table the engine runs on, not the engine.
int16_t Negotiate() {
    if (!g_lines) return 0;
    bool ident_next = false;
    const TxStep step = NegotiationStep(*g_call, *g_table, "CSI = 555", ident_next);
    return step.result;
}

} // namespace

TEST_F(TxFixture, LinesKeepTheNegotiationAlive) {
    for (auto& e : table)
        e.handler = Idle;
    table[kTxNegotiate].handler = Negotiate;
    table[kTxNegotiate].timeout = 40;
    g_table = &table;
    g_call = &call;
    g_lines = true;
    // Without retries, the first expiry ends the call.
    const FaxEngineConfig cfg{table,        kTxStates,  0,       kTxDisconnect, TxPhaseOf,
                              TxMapTimeout, TxStatusOf, nullptr, nullptr};
    FaxEngine engine;
    engine.cfg = &cfg;
    engine.state = kTxNegotiate;
    for (int i = 0; i < 30; ++i) { // 90 ms of lines, more than twice the time-out
        RunFaxTick(engine);
        usleep(3000);
    }
    EXPECT_EQ(engine.state, kTxNegotiate);
    EXPECT_EQ(call.remote_id, "555");
    g_lines = false;
    // Up to 40 ticks of 3 ms are 120 ms, three times the limit.
    for (int i = 0; i < 40 && engine.state == kTxNegotiate; ++i) {
        RunFaxTick(engine);
        usleep(3000);
    }
    EXPECT_EQ(engine.state, kTxDisconnect);
    EXPECT_EQ(engine.status, E::PhaseB);
}

// Up to state 17 nothing has been dialled, so the cancel skips the hang-up and the record must be
// finished at once. From 18 to 28 the call goes through the disconnect states, which build the
// record. From 29 on it is ending already, and nothing changes.
TEST(SendFaxTxCancel, ActionByState) {
    struct Case {
        int state;
        int go_to;
        int16_t status;
        bool finish_record, end_data;
    } cases[] = {
        {0, 36, E::UserAbort, true, false},  {17, 36, E::UserAbort, true, false},
        {18, 29, E::UserAbort, false, true}, {25, 29, E::UserAbort, false, true},
        {28, 29, E::UserAbort, false, true}, {29, -1, 0, false, false},
        {41, -1, 0, false, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto a = TxCancelActionOf(c.state);
        EXPECT_EQ(a.go_to, c.go_to) << "case " << i;
        EXPECT_EQ(a.status, c.status) << "case " << i;
        EXPECT_EQ(a.finish_record, c.finish_record) << "case " << i;
        EXPECT_EQ(a.end_data, c.end_data) << "case " << i;
    }
}
