// The probe against the virtual line's modems and against pseudo-terminals that answer as a
// voice modem, as a modem that fails a command, or not at all.
#include "fixture.h"

#include <cas.h>
#include <kestro/vline.h>
#include <task.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using detect_test::Home;

// A pseudo-terminal whose far end answers each command line from a table ("OK" when absent),
// or stays silent.
class FakeModem {
  public:
    // hang_up_after: the far end goes away after answering that many lines.
    explicit FakeModem(std::map<std::string, std::string> answers, bool silent = false,
                       int hang_up_after = -1)
        : answers_(std::move(answers)), silent_(silent), hang_up_after_(hang_up_after) {
        // O_NONBLOCK lets the reading thread return to its stop check when no data waits, and
        // O_NOCTTY keeps the terminal from becoming the test process's controlling one.
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        grantpt(fd_);
        unlockpt(fd_);
        // The far end can be opened by this path only after the grant and unlock above.
        path_ = ptsname(fd_);
        // The thread starts last because run() uses the descriptor and the other members at once.
        thread_ = std::thread([this] { run(); });
    }
    // The join comes before the close because the thread reads fd_ and may close it itself. After
    // the join, -1 shows reliably that it has done so, and the descriptor is not closed twice.
    ~FakeModem() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    const std::string& path() const { return path_; }

  private:
    void run() {
        std::string line;
        while (!stop_) {
            char c;
            const ssize_t n = read(fd_, &c, 1);
            // No data yet and a failed read are treated alike: wait briefly and try again, so the
            // modem survives the time before the probe opens its end.
            if (n <= 0) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            // A carriage return ends the command and is not stored, so table keys are written
            // without it.
            if (c != '\r') {
                line += c;
                continue;
            }
            if (!silent_) {
                // The whole line has to equal a key, with the same case; a partial match falls
                // through to "OK".
                auto it = answers_.find(line);
                const std::string reply = it == answers_.end() ? "OK" : it->second;
                const std::string out = "\r\n" + reply + "\r\n";
                (void)!write(fd_, out.data(), out.size());
            }
            line.clear();
            // The default of -1 counts away from zero and so does not hang up, while 3 reaches
            // zero after the third line. Lines left unanswered by a silent modem count too.
            if (--hang_up_after_ == 0) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }

    std::map<std::string, std::string> answers_;
    bool silent_;
    int hang_up_after_;
    int fd_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// SpanDSP's command interpreter answers OK to the SendFax set-up command, where a Class 1 modem
// answers ERROR; the line's scripted ERROR makes its modem answer as one does.
kestro::vline::LineOptions class1_line() {
    kestro::vline::LineOptions o;
    o.faults.error_on = "AT+B5";
    return o;
}

class Probe : public Home {
  protected:
    // Runs the probe over the port (0 all) to its end; the found-port mask.
    int run(int16_t port, WORD flags = DETECT_TRAFFIC) {
        // The pattern makes leftovers visible: a Port of -1 in an entry can come only from the
        // probe, not from memory that happened to be clear.
        std::memset(block, 0x55, sizeof block);
        EXPECT_EQ(DETECTPROBESTART(block, port, flags, nullptr), 1);
        // The limit turns a probe that never finishes into a failure with its step number instead
        // of a hanging test run.
        const auto end = std::chrono::steady_clock::now() + 80s;
        // The probe advances only when ticked, and a nonzero result means there is more to do. The
        // short sleep below leaves time for the modem threads to answer.
        while (DETECTPROBETICK()) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "probe still at step " << DETECTPROBESTEP();
                // The probe is ended before the test goes on, since it was given the fixture's
                // block to write to.
                DETECTPROBECANCEL();
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
        // Port errors are printed as a help in diagnosis and do not fail the test, because some
        // tests expect them.
        for (int p = 1; p <= kDetectPorts; ++p)
            if (DETECTPROBEERROR(int16_t(p)))
                std::printf("COM%d: error %d\n", p, DETECTPROBEERROR(int16_t(p)));
        // Port n is bit n - 1 of the mask, so port 3 alone is 0x4 and ports 1 and 3 together are
        // 0x5.
        return DETECTPROBEFOUND();
    }
    // KSCORELIBMAIN runs again after the port assignment has changed. A failed assertion here
    // leaves only this helper, not the calling test.
    void use_port(int n, const std::string& path) {
        home.settings("COM" + std::to_string(n) + "=" + path + "\n");
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    }

    ModemDetectResult block[kDetectPorts];
};

TEST_F(Probe, Class1ModemOfTheLine) {
    kestro::vline::Line line(class1_line());
    use_port(2, line.add_class1_modem());
    EXPECT_EQ(run(2), 0x2);
    // Entries are indexed by port number less one, so port 2 is block[1].
    const ModemDetectResult& e = block[1];
    EXPECT_EQ(e.Port, 2);
    EXPECT_EQ(e.ModemType, 1);
    EXPECT_EQ(e.MaxTxSpeed, 14400);
    EXPECT_EQ(e.MaxRxSpeed, 14400);
    EXPECT_EQ(e.VoiceFlag, 0);
    EXPECT_EQ(e.UartKind, 2); // no FIFO reachable
    EXPECT_STREQ(e.ModemName, "Line Simulator Class 1");
    EXPECT_STREQ(e.Ati[0], "spandsp");
    EXPECT_STREQ(e.Ati[1], ""); // ERROR
    // A probe of one port still marks the entries of the other three as not found.
    for (int i : {0, 2, 3})
        EXPECT_EQ(block[i].Port, -1) << i;
    EXPECT_EQ(DETECTPROBEERROR(2), 0);
}

TEST_F(Probe, Class2ModemOfTheLine) {
    kestro::vline::Line line;
    use_port(1, line.add_class2_modem());
    EXPECT_EQ(run(1), 0x1);
    EXPECT_EQ(block[0].ModemType, 2);
    EXPECT_EQ(block[0].MaxTxSpeed, 9600);
    EXPECT_EQ(block[0].MaxRxSpeed, 9600);
    // The list entry for this type has an empty Info text, so it matches whatever the modem
    // answers to ATI.
    EXPECT_STREQ(block[0].ModemName, "Generic Class 2");
}

TEST_F(Probe, SendFaxModem) {
    kestro::vline::SendFaxModem modem;
    use_port(3, modem.pty());
    EXPECT_EQ(run(3), 0x4);
    EXPECT_EQ(block[2].ModemType, 0);
    EXPECT_EQ(block[2].MaxTxSpeed, 9600);
    EXPECT_EQ(block[2].Ati[0][0], '\0'); // it answers ATI with OK alone
}

// Class 8 in the class list sets the voice flag without changing the type, which stays 1. The
// transmit list ends in 146 for 14400 and the receive list in 96 for 9600, so the two directions
// are seen to be parsed separately. ATI1 returns 200 characters to show that an answer is cut to
// 81.
TEST_F(Probe, VoiceModemAndItsAnswers) {
    FakeModem modem({{"AT#CLS=?", "0,1,8"},
                     {"AT+B5+F0", "ERROR"},
                     {"AT+FCLASS=?", "0,1,8"},
                     {"AT+FTM=?", "24,48,72,96,121,122,145,146"},
                     {"AT+FRM=?", "24,48,72,96"},
                     {"ATI0", "VOICE MODEM 2.1"},
                     {"ATI1", std::string(200, 'x')},
                     {"ATI2", "ERROR"}});
    use_port(4, modem.path());
    EXPECT_EQ(run(4), 0x8);
    const ModemDetectResult& e = block[3];
    EXPECT_EQ(e.ModemType, 1);
    EXPECT_EQ(e.VoiceFlag, 1);
    EXPECT_EQ(e.MaxTxSpeed, 14400);
    EXPECT_EQ(e.MaxRxSpeed, 9600);
    EXPECT_STREQ(e.Ati[0], "VOICE MODEM 2.1");
    EXPECT_EQ(std::string(e.Ati[1]), std::string(81, 'x'));
    EXPECT_STREQ(e.ModemName, "Voice Class 1");
}

TEST_F(Probe, ClassQueryRefusedMeansCasOrSendFax) {
    for (bool cas : {false, true}) {
        FakeModem modem({{"AT+B5+F0", "ERROR"}, {"AT+FCLASS=?", "ERROR"}});
        use_port(1, modem.path());
        // The hooks stand in for opening, querying and closing the CAS manager. With CAS, open
        // returns handle 4 and the query accepts just that handle. Without it, open returns 209
        // while the query would still say yes, so the result proves that a failed open alone rules
        // CAS out.
        if (cas)
            detect::set_cas_calls({[](HINSTANCE, int16_t) -> int16_t { return 4; },
                                   [](int16_t h) -> int16_t { return h == 4 ? -1 : 0; },
                                   [](int16_t) {}});
        else
            detect::set_cas_calls({[](HINSTANCE, int16_t) -> int16_t { return 209; },
                                   [](int16_t) -> int16_t { return -1; }, [](int16_t) {}});
        EXPECT_EQ(run(1), 0x1);
        EXPECT_EQ(block[0].ModemType, cas ? 3 : 0) << cas;
    }
}

// Started as a module, DETECT asks the CAS manager itself: a port that refuses the class
// query is the CAS board while the manager is installed.
TEST_F(Probe, ModuleStartAsksTheCasManager) {
    kestro::modules::LibStartProc start = nullptr;
    for (const auto& m : kestro::modules::builtins())
        if (m.name == "DETECT") start = m.start;
    ASSERT_NE(start, nullptr);
    // The hooks are not set by this test, so the module's start has to supply the calls that reach
    // the CAS manager.
    ASSERT_EQ(start(1, nullptr), 1);
    kestro::cas::Options o;
    o.modem_pty = "none";
    // These options replace the ones from SetUp, which had marked the manager as not installed.
    kestro::cas::configure(o);
    FakeModem modem({{"AT+B5+F0", "ERROR"}, {"AT+FCLASS=?", "ERROR"}});
    use_port(1, modem.path());
    EXPECT_EQ(run(1), 0x1);
    EXPECT_EQ(block[0].ModemType, 3);
    kestro::cas::reset();
}

TEST_F(Probe, ClassListWithoutFaxClass) {
    // A modem that lists only class 0 still counts as a found port: the mask bit is set, the type
    // is -1 and the speed stays at 9600.
    FakeModem modem({{"AT+B5+F0", "ERROR"}, {"AT+FCLASS=?", "0"}});
    use_port(1, modem.path());
    EXPECT_EQ(run(1), 0x1);
    EXPECT_EQ(block[0].ModemType, -1);
    EXPECT_EQ(block[0].MaxTxSpeed, 9600);
}

// The cases are a modem that never answers, one that refuses the set-up command, and one that
// vanishes after its third answer. A refusal gets the same code as silence. In each case the port
// stays out of the mask and its entry keeps Port at -1.
TEST_F(Probe, FailuresEndThePortWithTheirCode) {
    struct Case {
        std::map<std::string, std::string> answers;
        bool silent;
        int hang_up_after;
        int16_t error, or_error; // a vanished device fails the next read or write
    } cases[] = {
        {{}, true, -1, DETECT_ERR_NO_OK, DETECT_ERR_NO_OK},
        {{{"ATV1E0&C1&D2", "ERROR"}}, false, -1, DETECT_ERR_NO_OK, DETECT_ERR_NO_OK},
        {{}, false, 3, DETECT_ERR_READ, DETECT_ERR_WRITE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        FakeModem modem(cases[i].answers, cases[i].silent, cases[i].hang_up_after);
        use_port(1, modem.path());
        EXPECT_EQ(run(1), 0) << "case " << i;
        EXPECT_EQ(block[0].Port, -1) << "case " << i;
        const int16_t err = DETECTPROBEERROR(1);
        EXPECT_TRUE(err == cases[i].error || err == cases[i].or_error)
            << "case " << i << ": " << err;
    }
    // A port that names no device cannot be opened.
    use_port(1, "/nonexistent/tty");
    EXPECT_EQ(run(1), 0);
    // The codes are negative, and a failed open lies strictly between DETECT_ERR_NO_OK and 0, so
    // it can be told from a modem that gave no OK.
    EXPECT_LT(DETECTPROBEERROR(1), 0);
    EXPECT_GT(DETECTPROBEERROR(1), DETECT_ERR_NO_OK);
}

TEST_F(Probe, AllPortsInOrder) {
    kestro::vline::Line line(class1_line());
    const std::string c1 = line.add_class1_modem();
    // With an empty table the modem answers OK to everything, including the SendFax set-up
    // command, and is therefore taken for type 0.
    FakeModem sendfax({});
    home.settings("COM1=" + sendfax.path() + "\nCOM3=" + c1 + "\n");
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    // Port 0 asks for all ports. COM2 and COM4 have no device, and their failures must not stop
    // the ports after them: 0x1 and 0x4 give 0x5.
    EXPECT_EQ(run(0), 0x5);
    EXPECT_EQ(block[0].ModemType, 0);
    EXPECT_EQ(block[1].Port, -1);
    EXPECT_EQ(block[2].ModemType, 1);
    EXPECT_EQ(block[3].Port, -1);
}

} // namespace
