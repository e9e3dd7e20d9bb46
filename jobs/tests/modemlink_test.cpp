// Modem link: the port probe against a pseudo-terminal playing the modem, and the driver
// modules loaded by modem type.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "cas.h"
#include "fixture.h"
#include "kscore.h"
#include "seams.h"
#include "task.h"

namespace {

// Answers every "AT" line on the master side with a fixed reply and counts them.
class FakeModem {
  public:
    // The path is set last of all the setup steps, so an empty path() tells a test that no
    // terminal could be opened. The thread starts in the body, once every member is initialised,
    // although stop_ and commands_ are declared after it.
    explicit FakeModem(std::string reply) : reply_(std::move(reply)) {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        termios t{};
        tcgetattr(master_, &t);
        // Raw mode keeps the terminal from echoing the fake's replies back to it and from
        // translating carriage returns, which both the "AT\r" search and the replies depend on.
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        // Non-blocking, so a read that finds nothing after poll() returns at once and the loop can
        // still see stop_.
        fcntl(master_, F_SETFL, O_NONBLOCK);
        path_ = name;
        thread_ = std::thread([this] { run(); });
    }
    // The order matters: run() reads and writes master_, so the thread has to be joined before the
    // descriptors are closed. The join waits about one poll timeout at most, 10 ms, when the line
    // is quiet.
    ~FakeModem() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    const std::string& path() const { return path_; }
    int commands() const { return commands_; }

  private:
    // Runs on its own thread while the test thread sits inside a library call. Bytes are collected
    // in seen, so a command split over two reads ("A", then "T\r") still counts once.
    void run() {
        std::string seen;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            // The timeout bounds how long a quiet line can keep the loop from looking at stop_. An
            // error or a timeout just goes round again.
            if (poll(&p, 1, 10) <= 0) continue;
            char buf[256];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            seen.append(buf, size_t(n));
            size_t at;
            // Two commands that arrive in one read are answered separately. The 3 is the length of
            // "AT\r", and whatever stood before the match is dropped with it.
            while ((at = seen.find("AT\r")) != std::string::npos) {
                seen.erase(0, at + 3);
                // Counted before the reply goes out, so a test that has got its answer from the
                // library reads a count that already includes this command.
                ++commands_;
                // An empty reply makes a modem that hears commands but stays silent. The (void)!
                // discards the result of write() without a compiler warning.
                if (!reply_.empty()) (void)!write(master_, reply_.data(), reply_.size());
            }
        }
    }

    std::string reply_, path_;
    // The slave end is held open here as well, so the master sees no hangup when the library
    // closes its own descriptor between two probes. The -1 lets the destructor skip what was not
    // opened.
    int master_ = -1, slave_ = -1;
    std::thread thread_;
    // Atomic, as the test thread and run() both touch stop_ and commands_ without a lock.
    std::atomic<bool> stop_{false};
    std::atomic<int> commands_{0};
};

} // namespace

// Fixture for the tests that load driver modules. It points the module search at the test drivers
// and gives back what a test left loaded, so that module use counts start afresh.
class ModemLink : public Jobs {
  protected:
    void SetUp() override {
        Jobs::SetUp();
        kestro::modules::set_program_dir(JOBS_DRIVER_DIR);
    }
    void TearDown() override {
        // Goes over kinds 0, 1 and 2 whether or not the test has unloaded them, so no driver is
        // still held when the base fixture is taken down.
        for (int16_t kind = 0; kind < 3; ++kind)
            UNLOADDRIVER(kind);
        Jobs::TearDown();
    }
    // Reads the profile first and changes two fields, so the other settings are written back as
    // they were. A failed ASSERT here leaves this helper but not the calling test, which goes on
    // with the failure recorded.
    static void set_hardware(int16_t type, int16_t port = 3) {
        HardwareProfile h{};
        GETHARDWAREPROFILE(&h);
        h.ModemType = type;
        h.Port = port;
        ASSERT_EQ(SETHARDWAREPROFILE(&h), 1);
    }
    static void set_sleep(int16_t sleep) {
        ReceiveProfile r{};
        GETRECEIVEPROFILE(&r);
        r.SleepControl = sleep;
        ASSERT_EQ(SETRECEIVEPROFILE(&r), 1);
    }
    // GetModuleHandle neither loads a module nor adds a use, so asking does not disturb the counts
    // the tests compare.
    static bool loaded(const char* module) { return GetModuleHandle(module) != 0; }
};

// The returned value shows which driver was reached: the same CLOSETRANSMITFAX(1) gives 0x211
// under type 1 and 0x311 under type 2. Failures of the link itself come back as MODEM_ codes
// instead.
TEST_F(ModemLink, DriverFollowsTheModemType) {
    struct Case {
        int16_t type;
        WORD close_tx; // CLOSETRANSMITFAX(1)
        WORD start_rx; // STARTRECEIVEFAX with the port handed over (flags 1)
    } cases[] = {
        {1, 0x211, 0x201},
        {2, 0x311, MODEM_NO_PROC_INSTANCE}, // KSMODEM2 here lacks its receive entry
        {0, MODEM_CANNOT_LOAD_DRIVER, MODEM_CANNOT_LOAD_DRIVER}, // no KSMODEM3 here
        {3, MODEM_INCORRECT_TYPE, MODEM_INCORRECT_TYPE},
        {9, MODEM_INCORRECT_TYPE, MODEM_INCORRECT_TYPE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        set_hardware(cases[i].type);
        EXPECT_EQ(CLOSETRANSMITFAX(1), cases[i].close_tx) << "case " << i;
        EXPECT_EQ(STARTRECEIVEFAX(0, 1, 5, "C:\\RX.KSX"), cases[i].start_rx) << "case " << i;
        // Both kinds have made a call and may hold a module. After both are dropped none may
        // remain, including in the case where the receive entry was missing.
        UNLOADDRIVER(DRIVER_TRANSMIT);
        UNLOADDRIVER(DRIVER_RECEIVE);
        EXPECT_FALSE(loaded("KSMODEM1")) << "case " << i;
        EXPECT_FALSE(loaded("KSMODEM2")) << "case " << i;
    }
}

TEST_F(ModemLink, EntriesAreFoundWhateverTheirCase) {
    set_hardware(1);
    EXPECT_EQ(CANCELTRANSMITFAX(2), 0x222);
    EXPECT_EQ(CLOSERECEIVEFAX(0), 0x230);
    EXPECT_EQ(MANUALRXFAXGO(), 0);
    EXPECT_EQ(MANUALTXFAXGO(), 0);
    EXPECT_EQ(ANYSPECIFICMODEMTYPE(), 0);
    // The receive entry is missing in KSMODEM2: a module loaded for the call goes again, one
    // held already stays.
    set_hardware(2);
    EXPECT_EQ(STARTRECEIVEFAX(0, 1, 5, "C:\\RX.KSX"), MODEM_NO_PROC_INSTANCE);
    EXPECT_FALSE(loaded("KSMODEM2"));
    // This call succeeds and leaves KSMODEM2 held for receiving. That is the difference between
    // the failed call before it, which unloads the module, and the one after it, which does not.
    EXPECT_EQ(CLOSERECEIVEFAX(0), 0x330);
    EXPECT_EQ(STARTRECEIVEFAX(0, 1, 5, "C:\\RX.KSX"), MODEM_NO_PROC_INSTANCE);
    EXPECT_TRUE(loaded("KSMODEM2"));
}

TEST_F(ModemLink, OneModulePerKindAndNoneOfAnOldType) {
    set_hardware(1);
    EXPECT_EQ(CLOSETRANSMITFAX(0), 0x210);
    EXPECT_EQ(CLOSETRANSMITFAX(0), 0x210);
    EXPECT_EQ(CLOSERECEIVEFAX(0), 0x230);
    // Each kind holds one use of the module. The two transmit calls share one and the receive call
    // adds another, so the count is 2 and not 3; dropping the transmit kind brings it to 1.
    EXPECT_EQ(GetModuleUsage(GetModuleHandle("KSMODEM1")), 2);
    UNLOADDRIVER(DRIVER_TRANSMIT);
    EXPECT_EQ(GetModuleUsage(GetModuleHandle("KSMODEM1")), 1);
    EXPECT_EQ(CLOSETRANSMITFAX(0), 0x210);
    // A type change seen by either kind drops the old driver of both.
    set_hardware(2);
    // Transmit and receive both hold KSMODEM1 here. One transmit call has to release both uses, or
    // the module would still be found on the next line.
    EXPECT_EQ(CLOSETRANSMITFAX(0), 0x310);
    EXPECT_FALSE(loaded("KSMODEM1"));
    UNLOADDRIVER(DRIVER_RECEIVE);
    set_hardware(1);
    // The same change the other way round: receive sees the new type first, and the KSMODEM2 held
    // for transmitting has to go.
    EXPECT_EQ(CLOSERECEIVEFAX(0), 0x230);
    EXPECT_EQ(CLOSETRANSMITFAX(0), 0x210);
    EXPECT_FALSE(loaded("KSMODEM2"));
}

TEST_F(ModemLink, VoiceAnswerGoesToItsOwnLibrary) {
    set_hardware(1);
    EXPECT_EQ(CLOSEVOICEANSWER(3), 0x713);
    EXPECT_EQ(CANCELVOICEANSWER(1), 0x721);
    // The module has to be dropped before the directory changes; a library still held would answer
    // the last call without being loaded again.
    UNLOADDRIVER(DRIVER_VOICE);
    EXPECT_FALSE(loaded("KSANS"));
    // Not delivered: voice answering fails cleanly.
    kestro::modules::set_program_dir(home_->path());
    EXPECT_EQ(CLOSEVOICEANSWER(3), MODEM_CANNOT_LOAD_DRIVER);
}

// A space inside the answer ("O K") or text before it ("AT OK") is accepted, lower case is not.
// With SleepControl at 2 the modem hears two commands instead of one.
TEST_F(ModemLink, ProbeNeedsAnOkFromTheModem) {
    struct Case {
        const char* reply;
        int16_t sleep;
        WORD result;
        int commands;
    } cases[] = {
        {"\r\nOK\r\n", 0, 0, 1},
        {"O K\r", 0, 0, 1},
        {"AT OK\r\n", 0, 0, 1},
        {"\r\nOK\r\n", 2, 0, 2},
        {"ok\r\n", 0, MODEM_NOT_EXIST, 1},
    };
    set_hardware(1, 3);
    set_sleep(0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A new modem for each case starts the command count at 0, and its path has to be written
        // to the settings again before the call.
        FakeModem modem(cases[i].reply);
        ASSERT_FALSE(modem.path().empty());
        home_->settings("COM3=" + modem.path() + "\n");
        set_sleep(cases[i].sleep);
        // A result of 0 in the table means the probe passes; the call then goes on to the driver,
        // whose answer is 0x205.
        const WORD want = cases[i].result ? cases[i].result : 0x205;
        EXPECT_EQ(STARTRECEIVEFAX(0, int16_t(0x8005), 5, "C:\\RX.KSX"), want) << "case " << i;
        EXPECT_EQ(modem.commands(), cases[i].commands) << "case " << i;
    }
    // Another port than the modem's: the device cannot be opened.
    set_hardware(1, 4);
    EXPECT_EQ(STARTRECEIVEFAX(0, 0, 5, "C:\\RX.KSX"), MODEM_INVALID_PORT);
}

// Under CAS only the manager's presence counts; past it, type 3 loads no driver.
TEST_F(ModemLink, CasPresenceComesFromTheManager) {
    struct Case {
        bool installed, open_fails;
        WORD expected;
    } cases[] = {
        {true, false, MODEM_INCORRECT_TYPE},
        {false, false, MODEM_NOT_EXIST},
        {true, true, MODEM_NOT_EXIST},
    };
    // Type 3 makes MODEM_INCORRECT_TYPE the sign of success here: the presence check was passed
    // and the call got as far as choosing a driver.
    set_hardware(3, 3);
    for (size_t i = 0; i < std::size(cases); ++i) {
        kestro::cas::Options o;
        o.installed = cases[i].installed;
        o.open_fails = cases[i].open_fails;
        o.modem_pty = "none";
        kestro::cas::configure(o);
        EXPECT_EQ(STARTRECEIVEFAX(0, 0, 5, "C:\\RX.KSX"), cases[i].expected) << "case " << i;
    }
    // Each check closes its handle, so the manager's handles never run out.
    kestro::cas::configure({});
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(STARTRECEIVEFAX(0, 0, 5, "C:\\RX.KSX"), MODEM_INCORRECT_TYPE) << i;
    kestro::cas::reset();
}

TEST_F(ModemLink, TransmitRefusesANumberThatIsNoDialString) {
    FakeModem modem("\r\nOK\r\n");
    home_->settings("COM3=" + modem.path() + "\n");
    set_hardware(1, 3);
    set_sleep(0);
    CREATEJOBFILEDBIFNOTEXIST();
    FaxJobRecord bad = job(7);
    std::strcpy(bad.PHONE, "555;ATZ");
    FaxJobRecord good = job(8);
    FaxJobRecord manual = job(9);
    manual.CONTROL |= FAXJOB_MANUAL;
    // An empty number is accepted for this job because FAXJOB_MANUAL is set in its CONTROL; it
    // reaches the driver like the good one.
    manual.PHONE[0] = 0;
    for (FaxJobRecord* r : {&bad, &good, &manual})
        ASSERT_EQ(INSERTFAXJOB(r->JOB, r), 0);
    EXPECT_EQ(STARTTRANSMITFAX(0, 7), MODEM_INVALID_PHONE);
    // The number is checked before the port is probed, so the refusal costs the modem no command
    // at all.
    EXPECT_EQ(modem.commands(), 0);
    EXPECT_EQ(STARTTRANSMITFAX(0, 8), 0x208);
    EXPECT_EQ(STARTTRANSMITFAX(0, 9), 0x209);
}

// A recipient poked over DDE becomes a job; a number that is no dial string stops there, before
// the modem hears a command.
TEST_F(ModemLink, PokedNumberThatIsNoDialStringNeverReachesTheModem) {
    FakeModem modem("\r\nOK\r\n");
    home_->settings("COM3=" + modem.path() + "\n");
    set_hardware(1, 3);
    set_sleep(0);
    CREATEJOBFILEDBIFNOTEXIST();
    constexpr HWND kList = 0x4343;
    std::vector<std::string> lines;
    auto& lb = kestro::jobs::list_box();
    // The operations are shared by the whole program. The lambdas below refer to the local lines,
    // so the copy saved here is put back at the end of the test.
    const kestro::jobs::ListBoxOps saved = lb;
    lb.count = [&](HWND) { return int(lines.size()); };
    lb.text = [&](HWND, int i) { return lines.at(size_t(i)); };
    lb.item_data = [](HWND, int) { return LONG(0); };
    lb.add = [&](HWND, const std::string& t) {
        lines.push_back(t);
        return int(lines.size() - 1);
    };
    lb.reset = [&](HWND) { lines.clear(); };
    ASSERT_EQ(DDESETPHONELISTBOX(0, kList), 0);
    DDECONNECTACLIENT();
    // The first four carry digits with something foreign after or among them; the last three
    // contain no digit.
    const char* numbers[] = {"5551234;H", "555H0", "5551234\rATZ", "5551234\nATZ",
                             "ATZ",       "",      "(--- ./ )"};
    WORD number = 20;
    for (const char* n : numbers) {
        lines.clear();
        const std::string poke = std::string("(\"") + n + "\",\"Far Person\",\"Far Company\")";
        // The poke, the preparing and the storing all succeed with such a number; the refusal
        // comes when transmission is started.
        ASSERT_EQ(DDEADDRECIPIENT(0, poke.c_str()), 0) << n;
        // Each job needs its own number, as a second new job under a used one is refused. The
        // seven take 20 to 26, which leaves 27 for the good one.
        FaxJobRecord r = job(number++);
        ASSERT_EQ(DDEPREPARETOFAX(&r, nullptr), 0) << n;
        ASSERT_EQ(INSERTFAXJOB(r.JOB, &r), 0) << n;
        EXPECT_EQ(STARTTRANSMITFAX(0, r.JOB), MODEM_INVALID_PHONE) << n;
    }
    EXPECT_EQ(modem.commands(), 0);
    // A dial string passes on to the port.
    lines.clear();
    ASSERT_EQ(DDEADDRECIPIENT(0, "(\"555-1234\",\"Far Person\",\"\")"), 0);
    FaxJobRecord r = job(number);
    ASSERT_EQ(DDEPREPARETOFAX(&r, nullptr), 0);
    EXPECT_STREQ(r.PHONE, "555-1234");
    ASSERT_EQ(INSERTFAXJOB(r.JOB, &r), 0);
    EXPECT_NE(STARTTRANSMITFAX(0, r.JOB), MODEM_INVALID_PHONE);
    EXPECT_GT(modem.commands(), 0);
    DDEDISCONNECTACLIENT();
    lb = saved;
}

TEST(JobsModule, ProgramsFindTheLibraryAndItsEntries) {
    kestro::test::TempHome home;
    const HINSTANCE h = LoadLibrary("KSJOBS.DLL");
    // LoadLibrary reports errors as values below 32, so a plain test against zero would miss them.
    ASSERT_GE(h, 32);
    // A lookup by lower-case name must give the very function the test is linked with, not a
    // second copy of the library.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(h, "getfaxjob")),
              reinterpret_cast<void*>(&GETFAXJOB));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(h, "FILTERDIALSTRING")),
              reinterpret_cast<void*>(&FILTERDIALSTRING));
    FreeLibrary(h);
}
