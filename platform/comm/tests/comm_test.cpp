/*
 * Runs the comm functions against a pseudo-terminal instead of a serial port: a port opens the
 * slave by way of a generated kestro.conf, while the test reads and writes the master as the
 * device would. Bytes thus pass through the real I/O thread and its queues, so many checks are
 * about time, and each gives the thread some slack. Port ids are shared by the whole process,
 * which is why the fixture closes all nine of them after each test. The last cases replace the
 * test's end of the line with the virtual modem. A few tests need no device and check parsing,
 * structure layout and the port stubs alone.
 */
#include "comm.h"
#include "kestro/vline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal whose slave is COM1; the test plays the device on the master side.
class CommPty : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kestro-comm-XXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a literal.
        home_ = mkdtemp(tmpl);
        setenv("KESTRO_HOME", home_.c_str(), 1);
        char name[256];
        // A fatal failure here skips the test body but not TearDown, which then finds both
        // descriptors still -1.
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(master_, &t);
        // Raw mode stops the terminal from echoing what the master writes or translating it. With
        // echo on, drain_master would read back the test's own bytes.
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        // drain_master needs this: with nothing waiting, a read must return at once for its time
        // limit to hold.
        fcntl(master_, F_SETFL, O_NONBLOCK);
        // COM1 and COM4 name the same slave, COM2 a path that cannot be opened, and COM3 has no
        // entry. The lower-case key also shows that the lookup for "COM4" ignores case. The
        // temporary stream closes at the end of the statement, so the file is complete before a
        // port opens.
        std::ofstream(home_ + "/kestro.conf")
            << "COM1=" << name << "\nCOM2=/nonexistent/ttyUSB9\ncom4=" << name << "\n";
    }
    // Ports close before the master, so that CloseComm can still send queued output to a live
    // line. Ids that are not open just return -1, so the loop need not know what a test left open.
    void TearDown() override {
        for (int cid = 0; cid < 9; ++cid)
            CloseComm(cid);
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        std::filesystem::remove_all(home_);
    }

    // SetCommState replaces the whole DCB and BuildCommDCB leaves the limits at 0, so they are set
    // here: 1024 bytes of input give XonLim 819 and XoffLim 921. The checks are EXPECT because
    // ASSERT needs a function that returns void.
    int open_com1(UINT in = 1024, UINT out = 1024, UINT baud = 9600) {
        int cid = OpenComm("COM1", in, out);
        EXPECT_EQ(cid, 0);
        DCB d{};
        EXPECT_EQ(BuildCommDCB(("COM1:" + std::to_string(baud) + ",n,8,1").c_str(), &d), 0);
        d.XonLim = UINT(in * 8 / 10);
        d.XoffLim = UINT(in * 9 / 10);
        EXPECT_EQ(SetCommState(&d), 0);
        return cid;
    }

    // Everything the device side receives within the time.
    std::string drain_master(std::chrono::milliseconds within) {
        std::string got;
        // The loop runs for the full time even after data came. An empty result therefore means
        // silence for that long, and each call costs its whole wait.
        auto end = Clock::now() + within;
        while (Clock::now() < end) {
            char buf[256];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, size_t(n));
            else
                std::this_thread::sleep_for(2ms);
        }
        return got;
    }

    // A short write counts as a failure. The ASSERT leaves only this helper, so the calling test
    // goes on after it.
    void master_write(const std::string& s) {
        ASSERT_EQ(write(master_, s.data(), s.size()), ssize_t(s.size()));
    }

    // GetCommError clears the error word, so each call here, and each round of wait_in, uses up
    // pending errors. A test that looks for an error bit must call GetCommError itself first.
    COMSTAT stat(int cid) {
        COMSTAT st{};
        GetCommError(cid, &st);
        return st;
    }

    // Waits until the input queue holds at least n bytes.
    bool wait_in(int cid, UINT n, std::chrono::milliseconds within = 1000ms) {
        auto end = Clock::now() + within;
        while (Clock::now() < end) {
            if (stat(cid).cbInQue >= n) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    std::string home_;
    // -1 means closed. A test that closes an end early sets it back to -1, or TearDown would close
    // a descriptor number that may since belong to something else.
    int master_ = -1, slave_ = -1;
};

TEST(BuildCommDCB, ParsesDeviceDefinitions) {
    // Refused cases give only the text and the result. "96" has two digits and expands to 9600,
    // while "99" has two digits but no expansion and fails. Eight digits are refused by length
    // before any conversion, and a comma after the fifth field fails even though the first five
    // are good.
    struct Case {
        const char* def;
        int result;
        BYTE id = 0;
        UINT baud = 0;
        BYTE parity = 0, bytesize = 0, stopbits = 0;
        UINT outx = 0;
    } cases[] = {
        {"COM1:2400,n,8,1", 0, 0, 2400, NOPARITY, 8, ONESTOPBIT, 0},
        {"com2:2400,n,8,1", 0, 1, 2400, NOPARITY, 8, ONESTOPBIT, 0},
        {"COM3:19200,e,7,2", 0, 2, 19200, EVENPARITY, 7, TWOSTOPBITS, 0},
        {"COM4:96,o,8,1.5", 0, 3, 9600, ODDPARITY, 8, ONE5STOPBITS, 0},
        {"COM1:9600,n,8,1,x", 0, 0, 9600, NOPARITY, 8, ONESTOPBIT, 1},
        {"COM1:1200", 0, 0, 1200, NOPARITY, 8, ONESTOPBIT, 0},
        {"COM1:2400,q,8,1", -1},
        {"COM1:2400,n,9,1", -1},
        {"COM1:2400,n,8,3", -1},
        {"COM1:24x0,n,8,1", -1},
        {"COM1:99,n,8,1", -1},
        {"COM1:", -1},
        {"COM1 2400,n,8,1", -1},
        {"LPT1:2400,n,8,1", -1},
        {"COM0:2400,n,8,1", -1},
        {"COM1:2400,n,8,1,x,y", -1},
        {"COM1:99999999,n,8,1", -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        DCB d{};
        // A marker the parser never writes itself. It fills a local DCB and copies it out only on
        // success, so 77 survives even "COM1:2400,n,8,3", which fails at its last field.
        d.XonLim = 77;
        EXPECT_EQ(BuildCommDCB(c.def, &d), c.result) << "case " << i;
        if (c.result != 0) {
            EXPECT_EQ(UINT(d.XonLim), 77) << "case " << i << ": a failed parse left the DCB alone";
            continue;
        }
        EXPECT_EQ(d.Id, c.id) << "case " << i;
        // The cast hands the macro a copy, so it takes no reference to a field that lies at the
        // unaligned offset 1.
        EXPECT_EQ(UINT(d.BaudRate), c.baud) << "case " << i;
        EXPECT_EQ(d.Parity, c.parity) << "case " << i;
        EXPECT_EQ(d.ByteSize, c.bytesize) << "case " << i;
        EXPECT_EQ(d.StopBits, c.stopbits) << "case " << i;
        EXPECT_EQ(UINT(d.fOutX), c.outx) << "case " << i;
    }
}

// Callers depend on these byte positions. BaudRate at 1 directly follows the one-byte Id, so
// padding added to the structure would shift it and fail here.
TEST(Dcb, ClassicLayout) {
    EXPECT_EQ(offsetof(DCB, BaudRate), 1u);
    EXPECT_EQ(offsetof(DCB, RlsTimeout), 6u);
    EXPECT_EQ(offsetof(DCB, XonChar), 14u);
    EXPECT_EQ(offsetof(DCB, XonLim), 16u);
    EXPECT_EQ(offsetof(DCB, TxDelay), 23u);
    DCB d{};
    d.fOutX = 1;
    uint16_t bits;
    // The flags fill the two bytes at offset 12, just before XonChar at 14. Read as a
    // little-endian word, fOutX is bit 8, hence 0x0100; memcpy avoids an unaligned access.
    memcpy(&bits, reinterpret_cast<const char*>(&d) + 12, 2);
    EXPECT_EQ(bits, 0x0100);
}

TEST_F(CommPty, OpenCommResults) {
    // The order matters, as ports stay open from case to case: the second COM1 gets IE_OPEN only
    // because the first succeeded. "COM10" fails because one digit is read as the number and the 0
    // is left over.
    struct Case {
        const char* name;
        UINT in, out;
        int result;
    } cases[] = {
        {"COM1", 1024, 1024, 0},        {"COM1", 1024, 1024, IE_OPEN},
        {"com4:", 512, 512, 3},         {"COM2", 1024, 1024, IE_HARDWARE},
        {"COM3", 1024, 1024, IE_BADID}, {"LPT1", 1024, 1024, IE_BADID},
        {"COM", 1024, 1024, IE_BADID},  {"COM10", 1024, 1024, IE_BADID},
        {"COM5", 0, 1024, IE_MEMORY},   {nullptr, 1024, 1024, IE_BADID},
    };
    // The queue size is checked before the setting is looked up, so COM5 with an input size of 0
    // ends in IE_MEMORY and its device is never opened.
    std::ofstream(home_ + "/kestro.conf", std::ios::app) << "COM5=/dev/null\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(OpenComm(cases[i].name, cases[i].in, cases[i].out), cases[i].result)
            << "case " << i;
    EXPECT_EQ(CloseComm(0), 0);
    // The first close moved the port out of the table, so the second finds an empty slot, and that
    // same slot lets COM1 open again.
    EXPECT_EQ(CloseComm(0), -1);
    EXPECT_EQ(OpenComm("COM1", 1024, 1024), 0) << "a closed port opens again";
}

TEST_F(CommPty, PortLeftOpenEndsWithTheProcess) {
    // Threads do not survive a fork, so the child opens the port itself. std::exit destroys static
    // objects, among them the port table, which must stop and join the I/O thread: destroying a
    // joinable std::thread calls std::terminate, and the child would end by a signal. It also
    // leaves without TearDown, so only the parent removes the directory.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As when the desktop ends a task in the middle of a call: the process ends, its
        // static objects go, the port still open.
        std::exit(OpenComm("COM1", 1024, 1024) == 0 && WriteComm(0, "ATZ\r", 4) == 4 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
}

// Id 2 is within range but was never opened, and -1 is out of range; both lookups yield no port.
// Some functions then answer IE_NOPEN and others plain -1, so those are checked only for being
// negative.
TEST_F(CommPty, FunctionsOnAPortThatIsNotOpen) {
    COMSTAT st{};
    DCB d{};
    char b[4];
    EXPECT_EQ(GetCommError(2, &st), IE_NOPEN);
    EXPECT_EQ(FlushComm(2, 0), IE_NOPEN);
    EXPECT_EQ(EscapeCommFunction(2, SETDTR), IE_NOPEN);
    EXPECT_LT(ReadComm(2, b, 4), 0);
    EXPECT_LT(WriteComm(2, b, 4), 0);
    EXPECT_LT(GetCommState(2, &d), 0);
    EXPECT_LT(GetCommError(-1, &st), 0);
    // SetCommState takes its port from the Id in the DCB and looks it up before it checks the
    // other fields.
    d.Id = 2;
    d.ByteSize = 8;
    d.BaudRate = 9600;
    EXPECT_EQ(SetCommState(&d), IE_NOPEN);
}

TEST_F(CommPty, SetCommStateValidates) {
    int cid = open_com1();
    DCB good{};
    ASSERT_EQ(GetCommState(cid, &good), 0);
    struct Case {
        UINT baud;
        BYTE bytesize, parity, stopbits;
        int result;
    } cases[] = {
        {19200, 8, NOPARITY, ONESTOPBIT, 0},           {CBR_2400, 7, EVENPARITY, TWOSTOPBITS, 0},
        {12345, 8, NOPARITY, ONESTOPBIT, IE_BAUDRATE}, {0, 8, NOPARITY, ONESTOPBIT, IE_BAUDRATE},
        {9600, 4, NOPARITY, ONESTOPBIT, IE_BYTESIZE},  {9600, 9, NOPARITY, ONESTOPBIT, IE_BYTESIZE},
        {9600, 8, 7, ONESTOPBIT, IE_DEFAULT},          {9600, 8, NOPARITY, 3, IE_DEFAULT},
    };
    // The accepted cases come first on purpose. They leave CBR_2400 as the stored rate, which
    // differs from each refused rate; had a 9600 case run first, the rate from open_com1 would
    // have equalled it. The code itself is stored, and is turned into a number only where a rate
    // is needed.
    for (size_t i = 0; i < std::size(cases); ++i) {
        DCB d = good;
        d.BaudRate = cases[i].baud;
        d.ByteSize = cases[i].bytesize;
        d.Parity = cases[i].parity;
        d.StopBits = cases[i].stopbits;
        EXPECT_EQ(SetCommState(&d), cases[i].result) << "case " << i;
        DCB now{};
        GetCommState(cid, &now);
        if (cases[i].result == 0)
            EXPECT_EQ(UINT(now.BaudRate), cases[i].baud) << "case " << i;
        else
            EXPECT_NE(UINT(now.BaudRate), cases[i].baud)
                << "case " << i << ": a refused DCB is not kept";
    }
}

TEST_F(CommPty, OutputQueueDrainsAtTheLinePace) {
    int cid = open_com1(1024, 1024, 2400); // 240 characters a second
    std::string data(240, 'a');
    // A repeating alphabet shows lost or reordered bytes, which a run of one letter would hide.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    auto t0 = Clock::now();
    ASSERT_EQ(WriteComm(cid, data.data(), int(data.size())), 240);
    // The 10 bytes of slack are about 40 ms at this rate, for the time between the write and the
    // query.
    EXPECT_GE(UINT(stat(cid).cbOutQue), 230u) << "written bytes wait in the queue";
    std::this_thread::sleep_for(500ms);
    // The bounds use the time that really passed, so a late wake-up moves them too. After exactly
    // 0.5 s about 120 bytes should be left, and 115 to just under 180 are accepted.
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    UINT left = stat(cid).cbOutQue;
    // Never faster than the line; a busy machine may make it a little slower.
    EXPECT_GE(double(left), 240 - 240 * t - 5) << "after " << t << " s";
    EXPECT_LT(double(left), 240 - 240 * t + 60) << "after " << t << " s";
    std::string got = drain_master(1500ms);
    EXPECT_EQ(got, data);
    EXPECT_EQ(UINT(stat(cid).cbOutQue), 0u);
}

// Closing sends what waits in the output queue first, but a held line does not keep it open.
TEST_F(CommPty, CloseSendsTheOutputQueueUnlessHeld) {
    // Four bytes at 120 a second take about 33 ms, and CloseComm waits for them at most 500 + 4 *
    // 2000 / 120, about 566 ms. When held it does not wait at all and the bytes are dropped.
    struct Case {
        bool held;
        const char* expected;
    } cases[] = {{false, "ATO\r"}, {true, ""}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        int cid = open_com1(1024, 1024, 1200);
        if (c.held) {
            DCB d{};
            GetCommState(cid, &d);
            // Without fOutX the byte sent next would be queued as ordinary input and would hold
            // nothing.
            d.fOutX = 1;
            ASSERT_EQ(SetCommState(&d), 0);
            master_write("\x13");
            // The I/O thread must have taken in the XOFF before the write, or the four bytes could
            // leave first.
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(WriteComm(cid, "ATO\r", 4), 4);
        auto t0 = Clock::now();
        EXPECT_EQ(CloseComm(cid), 0);
        EXPECT_LT(Clock::now() - t0, 1500ms) << "case " << i;
        EXPECT_EQ(drain_master(100ms), c.expected) << "case " << i;
    }
}

// A program that ends without closing its port does not take the process down at exit.
TEST_F(CommPty, PortLeftOpenAtExitEndsCleanly) {
    // The block runs in a child process, so exit ends only that child. Here the port has also been
    // through SetCommState and its output queue is empty.
    EXPECT_EXIT(
        {
            open_com1();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CommPty, WriteTakesWhatFitsAndReportsTxFull) {
    int cid = open_com1(1024, 100, 1200);
    std::string data(150, 'x');
    EXPECT_EQ(WriteComm(cid, data.data(), 150), 100);
    COMSTAT st{};
    // The 50 bytes that did not fit are not kept; the caller learns of them from the count of 100
    // and from this bit.
    EXPECT_EQ(GetCommError(cid, &st) & CE_TXFULL, CE_TXFULL);
    EXPECT_EQ(GetCommError(cid, &st), 0) << "the error word is cleared by reading it";
    // Writing nothing is no error, even with the queue full or nearly so, as no byte is turned
    // away.
    EXPECT_EQ(WriteComm(cid, data.data(), 0), 0);
}

TEST_F(CommPty, ReadIsNonBlockingAndInputQueueIsBounded) {
    int cid = open_com1(128, 1024, 19200);
    char buf[512];
    auto t0 = Clock::now();
    EXPECT_EQ(ReadComm(cid, buf, sizeof buf), 0);
    EXPECT_LT(Clock::now() - t0, 20ms);
    std::string data(300, 0);
    // The bytes run through all 256 values and wrap around for the last 44. XON and XOFF are among
    // them and must come through as data, since fOutX is off.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i);
    master_write(data);
    ASSERT_TRUE(wait_in(cid, 128));
    // Gives the I/O thread time to overfill the queue if it would. It reads no more than there is
    // room for, so the other 172 bytes wait in the terminal.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(UINT(stat(cid).cbInQue), 128u) << "the queue stops at its size";
    std::string got;
    auto end = Clock::now() + 2s;
    while (got.size() < data.size() && Clock::now() < end) {
        int n = ReadComm(cid, buf, 50);
        // A pending error would make the count negative, so an overrun during the loop shows up
        // here.
        ASSERT_GE(n, 0);
        got.append(buf, size_t(n));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(got, data) << "nothing is lost while the queue is full";
    EXPECT_EQ(GetCommError(cid, nullptr), 0);
}

TEST_F(CommPty, XonXoffHoldsOutput) {
    int cid = open_com1(1024, 1024, 9600);
    DCB d{};
    GetCommState(cid, &d);
    d.fOutX = 1;
    ASSERT_EQ(SetCommState(&d), 0);
    master_write("\x13");
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(stat(cid).status & CSTF_XOFFHOLD);
    ASSERT_EQ(WriteComm(cid, "held", 4), 4);
    // At 960 characters a second these four bytes would be out in a few milliseconds, so 200 ms of
    // silence shows the hold.
    EXPECT_EQ(drain_master(200ms), "");
    EXPECT_EQ(UINT(stat(cid).cbOutQue), 4u);
    // The XON follows two data bytes in the same write. It releases the output and is dropped,
    // while "ok" stays in the input queue.
    master_write("ok\x11");
    EXPECT_EQ(drain_master(200ms), "held");
    char buf[16];
    ASSERT_TRUE(wait_in(cid, 2));
    EXPECT_EQ(ReadComm(cid, buf, sizeof buf), 2) << "XON and XOFF are not data";
    EXPECT_EQ(std::string(buf, 2), "ok");
}

TEST_F(CommPty, XoffSentWhenInputQueueFills) {
    int cid = open_com1(100, 1024, 9600);
    DCB d{};
    GetCommState(cid, &d);
    d.fInX = 1;
    // The gap between the limits keeps the two signals from alternating. The counts go 85
    // (nothing), 95 (XOFF at 90 or more), 85 (still off) and 75 (XON at 80 or less).
    d.XonLim = 80;
    d.XoffLim = 90;
    ASSERT_EQ(SetCommState(&d), 0);
    master_write(std::string(85, 'a'));
    ASSERT_TRUE(wait_in(cid, 85));
    EXPECT_EQ(drain_master(100ms), "") << "below the limit: no XOFF";
    master_write(std::string(10, 'b'));
    ASSERT_TRUE(wait_in(cid, 95));
    EXPECT_EQ(drain_master(100ms), "\x13");
    EXPECT_TRUE(stat(cid).status & CSTF_XOFFSENT);
    char buf[100];
    ASSERT_EQ(ReadComm(cid, buf, 10), 10);
    EXPECT_EQ(drain_master(100ms), "") << "85 left: above XonLim, still off";
    ASSERT_EQ(ReadComm(cid, buf, 10), 10);
    EXPECT_EQ(drain_master(100ms), "\x11");
}

TEST_F(CommPty, FlushDiscardsOneQueue) {
    // At 30 characters a second the 100 bytes would need over 3 s, so nearly all are still queued
    // when the flush comes. The few that already left are why the last check allows up to 9.
    int cid = open_com1(1024, 1024, 300);
    master_write("incoming");
    ASSERT_TRUE(wait_in(cid, 8));
    ASSERT_EQ(WriteComm(cid, std::string(100, 'o').data(), 100), 100);
    EXPECT_EQ(FlushComm(cid, 0), 0);
    COMSTAT st = stat(cid);
    EXPECT_EQ(UINT(st.cbOutQue), 0u);
    EXPECT_EQ(UINT(st.cbInQue), 8u) << "flushing output keeps input";
    EXPECT_EQ(FlushComm(cid, 1), 0);
    EXPECT_EQ(UINT(stat(cid).cbInQue), 0u);
    EXPECT_EQ(FlushComm(cid, 2), -1);
    std::string rest = drain_master(200ms);
    EXPECT_LT(rest.size(), 10u) << "flushed output does not reach the line";
}

TEST_F(CommPty, EscapesAreToleratedOnAPseudoTerminal) {
    int cid = open_com1();
    // The result of the modem line calls is ignored, so these give 0 even where the terminal has
    // no such lines. SETXON comes last and leaves the output free.
    for (int fn : {SETDTR, CLRDTR, SETRTS, CLRRTS, RESETDEV, SETXON})
        EXPECT_EQ(EscapeCommFunction(cid, fn), 0) << "function " << fn;
    EXPECT_LT(EscapeCommFunction(cid, 99), 0);
    // Sets the same hold flag as a received XOFF, but works without fOutX, which is off here.
    EXPECT_EQ(EscapeCommFunction(cid, SETXOFF), 0);
    ASSERT_EQ(WriteComm(cid, "x", 1), 1);
    EXPECT_EQ(drain_master(100ms), "") << "SETXOFF holds output";
    EXPECT_EQ(EscapeCommFunction(cid, SETXON), 0);
    EXPECT_EQ(drain_master(100ms), "x");
}

// A wait for the device sleeps until it sends (or the output has left) or the time is up: the
// answer is taken at once, and a silent device costs the waiting thread no wake-ups.
TEST_F(CommPty, WaitsEndWhenTheDeviceAnswers) {
    int cid = open_com1(1024, 1024, 2400);
    // Counts how often the calling thread alone gave up the processor to wait; the device and I/O
    // threads do not add to it.
    auto wakeups = [] {
        rusage r{};
        getrusage(RUSAGE_THREAD, &r);
        return r.ru_nvcsw;
    };
    struct Case {
        int answer_after_ms; // -1: the device stays silent
        uint32_t wait_ms;
    };
    const Case cases[] = {{150, 3000}, {-1, 300}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::thread device;
        if (c.answer_after_ms >= 0)
            device = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.answer_after_ms));
                master_write("OK\r");
            });
        const long w0 = wakeups();
        const auto t0 = Clock::now();
        const int got = kestro::comm::wait_input(cid, c.wait_ms);
        const auto took = Clock::now() - t0;
        // Taken before the join, which may itself sleep and would then be counted.
        const long woke = wakeups() - w0;
        if (device.joinable()) device.join();
        if (c.answer_after_ms >= 0) {
            EXPECT_GT(got, 0) << "case " << i;
            // The device thread starts its sleep before t0 is read, so the wait may look slightly
            // shorter than the delay.
            EXPECT_GE(took, std::chrono::milliseconds(c.answer_after_ms - 5)) << "case " << i;
            EXPECT_LT(took, std::chrono::milliseconds(c.answer_after_ms + 1000)) << "case " << i;
        } else {
            EXPECT_EQ(got, 0) << "case " << i;
            EXPECT_GE(took, std::chrono::milliseconds(c.wait_ms - 1)) << "case " << i;
        }
        // A loop that looked every 2 ms would wake about 150 times in the silent case.
        EXPECT_LT(woke, 10) << "case " << i << ": the wait polled";
        char buf[16];
        // Empties the queue, since wait_input returns at once while input is left and the silent
        // case would then not wait.
        while (ReadComm(cid, buf, sizeof buf) > 0) {
        }
    }
    // 48 bytes at 240 a second leave in about 200 ms.
    const auto t0 = Clock::now();
    ASSERT_EQ(WriteComm(cid, std::string(48, 'x').data(), 48), 48);
    EXPECT_TRUE(kestro::comm::wait_output_empty(cid, 3000));
    EXPECT_GE(Clock::now() - t0, 150ms);
    EXPECT_EQ(UINT(stat(cid).cbOutQue), 0u);
    EXPECT_EQ(drain_master(100ms), std::string(48, 'x'));
    // A device that is gone ends the wait at once.
    close(master_);
    master_ = -1;
    close(slave_);
    slave_ = -1;
    // Closing the master hangs up the port's own slave descriptor. poll reports a hang-up even
    // when no event was asked for, so the idle I/O thread notices it and wakes the waiter.
    const auto t1 = Clock::now();
    int got = 0;
    while (got >= 0 && Clock::now() - t1 < 2s)
        got = kestro::comm::wait_input(cid, 2000);
    EXPECT_EQ(got, -1);
    EXPECT_LT(Clock::now() - t1, 1500ms);
    EXPECT_EQ(kestro::comm::wait_input(5, 10), -1) << "a port that is not open";
}

TEST_F(CommPty, DeviceThatDisappearsGivesAClearError) {
    int cid = open_com1();
    master_write("last");
    ASSERT_TRUE(wait_in(cid, 4));
    close(master_);
    master_ = -1;
    close(slave_);
    slave_ = -1;
    auto t0 = Clock::now();
    COMSTAT st{};
    int err = 0;
    // Each call clears the error word, but once the port is marked gone CE_IOE is put back, so the
    // loop cannot miss it.
    while (!(err & CE_IOE) && Clock::now() - t0 < 1s) {
        err = GetCommError(cid, &st);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(err & CE_IOE, CE_IOE);
    EXPECT_EQ(GetCommError(cid, &st) & CE_IOE, CE_IOE)
        << "the error stays while the device is gone";
    char buf[8];
    // The four bytes were queued before the hang-up. The error turns the count into -4, and the
    // second read gives 0 because zero has no sign.
    EXPECT_EQ(ReadComm(cid, buf, 8), -4) << "what had arrived is still read, with the error sign";
    EXPECT_EQ(ReadComm(cid, buf, 8), 0);
    EXPECT_LT(WriteComm(cid, "x", 1), 0);
    // With the device gone CloseComm does not wait for output.
    EXPECT_EQ(CloseComm(cid), 0);
    EXPECT_LT(Clock::now() - t0, 2s) << "nothing hangs";
}

// COM1 without a setting is the virtual modem; its far end can be asked to call in, here through
// the kestro-vline command.
TEST_F(CommPty, VirtualCom1AnswersAndItsFarEndCallsIn) {
    // Overwrites the fixture's settings, so COM1 has no entry any more and falls back to the
    // virtual modem.
    std::ofstream(home_ + "/kestro.conf") << "COM3=virtual\n";
    int cid = OpenComm("COM1", 4096, 4096);
    ASSERT_EQ(cid, 0);
    // Each call starts with an empty string, so text from an earlier answer cannot satisfy a later
    // wait.
    auto read_until = [&](const std::string& text, std::chrono::milliseconds within) {
        std::string got;
        auto end = Clock::now() + within;
        while (Clock::now() < end && got.find(text) == std::string::npos) {
            char buf[256];
            int n = ReadComm(cid, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
            std::this_thread::sleep_for(10ms);
        }
        return got;
    };
    ASSERT_EQ(WriteComm(cid, "AT+FCLASS=1\r", 12), 12);
    EXPECT_NE(read_until("OK", 2s).find("OK"), std::string::npos);
    std::string tool = std::string(KESTRO_BIN_DIR) + "/kestro-vline send COM1";
    FILE* p = popen(tool.c_str(), "r");
    ASSERT_TRUE(p);
    char answer[256] = {};
    // One byte less than the buffer is read, so the zeroed array stays terminated.
    size_t n = fread(answer, 1, sizeof answer - 1, p);
    EXPECT_EQ(pclose(p), 0) << std::string(answer, n);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(answer, n).rfind("OK calling COM1", 0), 0u) << std::string(answer, n);
    EXPECT_NE(read_until("RING", 8s).find("RING"), std::string::npos);
    EXPECT_EQ(kestro::vline::control_request("send COM1").rfind("ERROR", 0), 0u)
        << "one call at a time";
    EXPECT_EQ(kestro::vline::control_request("status COM2").rfind("ERROR", 0), 0u)
        << "COM2 is no virtual modem";
    EXPECT_EQ(kestro::vline::control_request("send COM1 /nonexistent.tif").rfind("ERROR", 0), 0u);
    EXPECT_EQ(OpenComm("COM3", 1024, 1024), 2) << "a second virtual port";
    CloseComm(2);
}

// The comm layer as the DTE of a Class 1 modem on the line: XON/XOFF on output, a call to the
// far-end terminal, and its V.21 frames read back through ReadComm.
TEST_F(CommPty, DrivesAClass1ModemOnTheLine) {
    kestro::vline::Line line;
    std::string pty = line.add_class1_modem();
    kestro::vline::TerminalOptions far;
    far.receive_dir = home_ + "/in";
    far.ident = "FAR";
    line.add_terminal(far);
    std::ofstream(home_ + "/kestro.conf") << "COM2=" << pty << "\n";
    int cid = OpenComm("COM2", 2048, 2048);
    ASSERT_EQ(cid, 1);
    DCB d{};
    // The name in the text matters: it sets Id to 1, and SetCommState finds the port by that.
    ASSERT_EQ(BuildCommDCB("COM2:19200,n,8,1", &d), 0);
    d.fOutX = 1;
    d.XonLim = 1600;
    d.XoffLim = 1800;
    ASSERT_EQ(SetCommState(&d), 0);
    // Unlike a local string, this one gathers input across calls, so the frame check can still
    // search all that came after the clear, including what earlier waits read.
    std::string got;
    auto read_until = [&](const std::string& text, std::chrono::milliseconds within) {
        auto end = Clock::now() + within;
        while (Clock::now() < end && got.find(text) == std::string::npos) {
            char buf[256];
            int n = ReadComm(cid, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
            std::this_thread::sleep_for(20ms);
        }
        return got.find(text) != std::string::npos;
    };
    ASSERT_EQ(WriteComm(cid, "AT+FCLASS=1\r", 12), 12);
    ASSERT_TRUE(read_until("OK", 2s)) << got;
    // Drops the answer to the first command, so the waits for the call see only what follows.
    got.clear();
    ASSERT_EQ(WriteComm(cid, "ATD1\r", 5), 5);
    ASSERT_TRUE(read_until("CONNECT", 15s)) << got;
    ASSERT_TRUE(read_until("\x10\x03", 10s)) << got;
    EXPECT_NE(got.find(std::string("\xff\x03\x40", 3)), std::string::npos) << "the CSI frame";
    ASSERT_EQ(WriteComm(cid, "ATH0\r", 5), 5);
    // Closes the port while the modem still exists: line is destroyed when the body ends, before
    // TearDown runs.
    EXPECT_EQ(CloseComm(cid), 0);
}

// The write has no effect and reads return 0 for any port number, so the two bits under 0xC0 stay
// clear.
TEST(Uart, RegistersReadAsNoFifo) {
    _outp(0x3FA, 7);
    EXPECT_EQ(_inp(0x3FA) & 0xC0, 0);
}

} // namespace
