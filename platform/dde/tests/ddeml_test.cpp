/*
 * Tests the DDE management calls between tasks of one desktop, with the test as client and
 * run_server as the other side. Each call goes through the library into the server's callback,
 * which logs what it received and picks its answer by item name. Tests compare the call's result
 * and last error with that log. Where a call has to wait while time passes, a separate client task
 * makes it, because the test's own thread moves the clock.
 */
#include "ddeml.h"

#include "kestro/testkit.h"
#include "server.h"

#include <gmock/gmock.h>

#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace kestro;
using testkit::DesktopTest;
using namespace ddetest;

// Shared by every client instance that uses client_callback, including those in separate client
// tasks; cleared in SetUp.
std::vector<std::string> g_client_log;

HDDEDATA CALLBACK client_callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, DWORD, DWORD) {
    g_client_log.push_back(type_name(type));
    return 0;
}

struct Dde : DesktopTest {
    DWORD me = 0;
    void SetUp() override {
        g_server = Server{};
        g_client_log.clear();
        ASSERT_NE(desktop.start_task("SERVER", run_server), 0);
        // A nonzero instance shows that the server's task has already run as far as DdeInitialize.
        ASSERT_NE(g_server.inst, 0u);
        ASSERT_EQ(DdeInitialize(&me, client_callback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    }
    HSZ hsz(const char* s) { return DdeCreateStringHandle(me, s, CP_WINANSI); }
    HCONV connect(const char* service, const char* topic) {
        return DdeConnect(me, hsz(service), hsz(topic), nullptr);
    }
    // Takes the data by value because the call wants a writable pointer. The length includes the
    // terminating zero, which is why the logged pokes end in '\0'.
    HDDEDATA poke(HCONV c, const char* item, std::string data, DWORD timeout = 1000,
                  DWORD* result = nullptr) {
        return DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), DWORD(data.size() + 1),
                                    c, hsz(item), CF_TEXT, XTYP_POKE, timeout, result);
    }
};

TEST_F(Dde, TransactionsRunInTheServersTaskWithNamesInAnyCase) {
    HCONV c = connect("KESTRO", "sendfax");
    ASSERT_NE(c, 0u);
    DWORD status = 0;
    EXPECT_EQ(poke(c, "To", "\"555 1234\",\"Ann\"", 1000, &status), 1u);
    EXPECT_EQ(status, DDE_FACK);
    std::string cmd = "PauseFaxes";
    // An execute has neither item nor format, so both are 0 and the log shows an empty item.
    EXPECT_EQ(DdeClientTransaction(reinterpret_cast<LPBYTE>(cmd.data()), DWORD(cmd.size() + 1), c,
                                   0, 0, XTYP_EXECUTE, 1000, nullptr),
              1u);
    HDDEDATA got =
        DdeClientTransaction(nullptr, 0, c, hsz("status"), CF_TEXT, XTYP_REQUEST, 1000, nullptr);
    ASSERT_NE(got, 0u);
    // The data includes its terminating zero; c_str() cuts the string there before comparing.
    EXPECT_EQ(std::string(contents(got).c_str()), "ready:1");
    // The handle returned by a request belongs to the client, which has to free it.
    EXPECT_TRUE(DdeFreeDataHandle(got));
    EXPECT_TRUE(DdeDisconnect(c));
    // Gives the server's task the chance to log the disconnect before the log is compared.
    desktop.run_until_idle();
    // A name keeps the case it was first made with; the server compares without regard to it.
    EXPECT_THAT(g_server.log,
                ::testing::ElementsAre("connect SendFax Kestro ", "confirm SendFax Kestro ",
                                       std::string("poke SendFax To \"555 1234\",\"Ann\"") + '\0',
                                       std::string("execute SendFax  PauseFaxes") + '\0',
                                       "request SendFax status ", "disconnect   "));
    // The conversation has ended, so its old handle must be turned down.
    EXPECT_EQ(
        DdeClientTransaction(nullptr, 0, c, hsz("Status"), CF_TEXT, XTYP_REQUEST, 1000, nullptr),
        0u);
}

TEST_F(Dde, RefusedConnectsAndAnswers) {
    EXPECT_EQ(connect("Other", "SendFax"), 0u);
    EXPECT_EQ(DdeGetLastError(me), DMLERR_NO_CONV_ESTABLISHED);
    EXPECT_EQ(connect("Kestro", "System"), 0u);
    EXPECT_EQ(DdeGetLastError(me), DMLERR_NO_CONV_ESTABLISHED);
    // Service and topic are both valid this time, so only the server's own refusal can fail the
    // connect.
    g_server.refuse = true;
    EXPECT_EQ(connect("Kestro", "Control"), 0u);
    g_server.refuse = false;

    HCONV c = connect("kestro", "CONTROL");
    ASSERT_NE(c, 0u);
    // The item picks the server's return value and the library turns it into an error: DDE_FBUSY
    // for "Busy" becomes DMLERR_BUSY. The server returns 0 for an unknown request and for
    // XTYP_ADVSTART, which reads as not processed.
    struct Case {
        const char* item;
        UINT type;
        HDDEDATA result;
        UINT error;
    } cases[] = {
        {"To", XTYP_POKE, 1, DMLERR_NO_ERROR},
        {"Busy", XTYP_POKE, 0, DMLERR_BUSY},
        {"Ignored", XTYP_POKE, 0, DMLERR_NOTPROCESSED},
        {"Unknown", XTYP_REQUEST, 0, DMLERR_NOTPROCESSED},
        {"To", XTYP_ADVSTART, 0, DMLERR_NOTPROCESSED},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string data = "x";
        // The length 2 covers "x" and its terminating zero.
        HDDEDATA r =
            DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), 2, c, hsz(cases[i].item),
                                 CF_TEXT, cases[i].type, 1000, nullptr);
        EXPECT_EQ(r, cases[i].result) << "case " << i;
        EXPECT_EQ(DdeGetLastError(me), cases[i].error) << "case " << i;
    }
}

TEST_F(Dde, AHeldCallbackTimesOutAndTheConversationGoesOn) {
    // Static so that the task's lambda can use them without captures.
    static UINT error = 0;
    static HDDEDATA result = 99;
    static bool done = false;
    static HCONV conv = 0;
    // Static initialisers run only once per process, so a repeated run needs these set again.
    done = false;
    conv = connect("Kestro", "SendFax");
    ASSERT_NE(conv, 0u);
    g_server.hold = true;
    static DWORD client = me;
    client = me;
    // The client must be a task of its own: the test's thread moves the clock.
    desktop.start_task("CLIENT", [] {
        DWORD inst = 0;
        DdeInitialize(&inst, client_callback, APPCMD_CLIENTONLY, 0);
        HSZ item = DdeCreateStringHandle(inst, "Hold", CP_WINANSI);
        std::string data = "wait";
        // The conversation was made by the test's instance, not by this task's. The length 5 is
        // "wait" with its zero.
        result = DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), 5, conv, item, CF_TEXT,
                                      XTYP_POKE, 2000, nullptr);
        // Asks the instance that owns the conversation, since the error is checked there and not
        // under inst.
        error = DdeGetLastError(client);
        done = true;
        DdeUninitialize(inst);
    });
    // 1500 is short of the 2000 time-out, so the call must still be waiting. Up to 1000 more takes
    // the clock past it.
    desktop.advance(1500);
    EXPECT_FALSE(done);
    EXPECT_TRUE(desktop.run_until([] { return done; }, 1000));
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(error, DMLERR_POKEACKTIMEOUT);
    // The server finishes the held poke later; the next transaction is answered normally.
    g_server.hold = false;
    // The held callback returns only now. Its late acknowledgement must not be taken as the answer
    // to the next poke.
    desktop.run_until_idle();
    EXPECT_EQ(poke(conv, "To", "next"), 1u);
    EXPECT_EQ(g_server.log.back(), std::string("poke SendFax To next") + '\0');
}

TEST_F(Dde, AnEndingTaskDisconnectsItsConversations) {
    // The client's task ends: the server hears of it.
    static HCONV conv = 0;
    desktop.start_task("CLIENT", [] {
        DWORD inst = 0;
        DdeInitialize(&inst, client_callback, APPCMD_CLIENTONLY, 0);
        conv = DdeConnect(inst, DdeCreateStringHandle(inst, "KESTRO", CP_WINANSI),
                          DdeCreateStringHandle(inst, "SendFax", CP_WINANSI), nullptr);
        // Ends without a word.
    });
    desktop.run_until_idle();
    // Proves that the task did connect before it ended, so the disconnect in the log has a
    // conversation behind it.
    ASSERT_NE(conv, 0u);
    EXPECT_EQ(g_server.log.back(), "disconnect   ");

    // The server's task ends: the client's conversation is gone and it hears of it.
    HCONV c = connect("Kestro", "Control");
    ASSERT_NE(c, 0u);
    // Kills the task from outside, so run_server never gets to its own DdeUninitialize.
    task::kill(g_server.task);
    desktop.run_until_idle();
    EXPECT_EQ(poke(c, "To", "late"), 0u);
    EXPECT_EQ(DdeGetLastError(me), 0u); // the handle no longer names a conversation
    MSG m;
    // The client hears of the disconnect through its message queue, which this thread has to empty
    // itself. PM_NOYIELD keeps other tasks from running meanwhile.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
        DispatchMessage(&m);
    // Exactly one entry: the client task that ended earlier shares this log and must have added
    // nothing.
    EXPECT_THAT(g_client_log, ::testing::ElementsAre("disconnect"));
    // The service name has to vanish along with the task that registered it.
    EXPECT_EQ(connect("Kestro", "Control"), 0u);
}

TEST_F(Dde, AServerEndingDuringACallReleasesTheWaitingClient) {
    static HDDEDATA result = 99;
    static bool done = false;
    static HCONV conv = 0;
    done = false;
    conv = connect("Kestro", "SendFax");
    ASSERT_NE(conv, 0u);
    g_server.hold = true;
    desktop.start_task("CLIENT", [] {
        DWORD inst = 0;
        DdeInitialize(&inst, client_callback, APPCMD_CLIENTONLY, 0);
        std::string data = "wait";
        // With a time-out of 60000, the 100 allowed below can only be met if the server's end
        // releases the call.
        result = DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), 5, conv,
                                      DdeCreateStringHandle(inst, "Hold", CP_WINANSI), CF_TEXT,
                                      XTYP_POKE, 60000, nullptr);
        done = true;
    });
    // Brings the client into its call and the server into the held callback before the kill.
    desktop.run_until_idle();
    EXPECT_FALSE(done);
    task::kill(g_server.task);
    EXPECT_TRUE(desktop.run_until([] { return done; }, 100));
    EXPECT_EQ(result, 0u);
}

TEST_F(Dde, StringAndDataHandles) {
    HSZ a = hsz("SendFax"), b = hsz("SENDFAX"), c = hsz("Control");
    // Names that differ only in case share one handle, and its text keeps the first spelling.
    EXPECT_EQ(a, b);
    EXPECT_EQ(text(me, b), "SendFax");
    // The result gives the order: "SendFax" sorts after "Control", so 1 this way round and -1 the
    // other.
    EXPECT_EQ(DdeCmpStringHandles(a, c), 1);
    EXPECT_EQ(DdeCmpStringHandles(c, a), -1);
    // 255 characters is the longest name a string handle takes; this one has 256.
    EXPECT_EQ(DdeCreateStringHandle(me, std::string(256, 'x').c_str(), CP_WINANSI), 0u);
    char small[4];
    // Four bytes hold three characters and the terminating zero, and the result counts only the
    // characters.
    EXPECT_EQ(DdeQueryString(me, a, small, sizeof small, CP_WINANSI), 3u);
    EXPECT_STREQ(small, "Sen");
    // Without a buffer the call reports the full length, 7 for "SendFax".
    EXPECT_EQ(DdeQueryString(me, a, nullptr, 0, CP_WINANSI), 7u);

    BYTE bytes[] = {1, 2, 3};
    // Three bytes placed at offset 2 make an object of 5, so the last source byte, 3, lands at
    // index 4.
    HDDEDATA d = DdeCreateDataHandle(me, bytes, 3, 2, 0, CF_TEXT, 0);
    DWORD size = 0;
    LPBYTE p = DdeAccessData(d, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(p[4], 3);
    BYTE out[2];
    // Offset 3 holds the second source byte, so two bytes from there are 2 and 3. Offset 9 lies
    // past the end and yields nothing.
    EXPECT_EQ(DdeGetData(d, out, 2, 3), 2u);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(DdeGetData(d, out, 2, 9), 0u);
    EXPECT_TRUE(DdeFreeDataHandle(d));
    EXPECT_FALSE(DdeFreeDataHandle(d));
    // Size plus offset wraps in 32 bits: 0xFFFFFFF0 + 0x20 gives 0x10. The call must fail and not
    // make a 16-byte object.
    EXPECT_EQ(DdeCreateDataHandle(me, nullptr, 0xFFFFFFF0, 0x20, 0, CF_TEXT, 0), 0u);
}

} // namespace
