/*
 * Checks how RELEASECOMM asks the running port users to give up the serial port and how
 * RESTORECOMM ends the claim. Windows of the known classes run in their own tasks and answer from
 * g_answer, while g_asked and g_lparam record what reached them. The fixture points the lock
 * directory into the test's home, so that the tests can look for the lock file or let a forked
 * child hold it. A test loads its profile before it calls RELEASECOMM.
 */
#include "commport.h"
#include "desktop_fixture.h"

#include <csignal>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each port user answers ReleaseCommPortCommand with its scripted answer and notes the call.
std::map<std::string, LRESULT> g_answer;
std::vector<std::string> g_asked;
LPARAM g_lparam = 0;

// Each instantiation is a separate window procedure that knows its class by the template argument.
// A class without an entry in g_answer answers 0, because the map's operator[] creates a zero
// value.
template <const char* Name> LRESULT CALLBACK port_user(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && wp == ReleaseCommPortCommand) {
        g_asked.push_back(Name);
        g_lparam = lp;
        return g_answer[Name];
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}
// These are named arrays because a string literal cannot be a template argument for a pointer; the
// address of a static array can.
constexpr char kSend[] = "KesSendFax";
constexpr char kRecv[] = "KesRecvFax";
constexpr char kComm[] = "kscomm";
constexpr char kVoice[] = "Stdio";

LRESULT CALLBACK plain_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(hwnd, msg, wp, lp);
}

class PortHandOver : public DesktopHome {
  protected:
    void SetUp() override {
        DesktopHome::SetUp();
        g_answer.clear();
        g_asked.clear();
        kestro::testkit::register_class("KsCaller", plain_proc);
        caller_ = CreateWindow("KsCaller", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, 0, nullptr);
        locks_ = (home_ / "locks").string();
        fs::create_directories(locks_);
        set_host_setting("LOCK_DIR=" + locks_);
        // With Port=2 in the profile this setting gives the device, and its last path part gives
        // the lock name LCK..ttyS1.
        set_host_setting("COM2=/dev/ttyS1");
    }
    void TearDown() override {
        // The test for a positive pid matters: kill with -1, the initial value, would signal all
        // processes that the user may signal.
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        DesktopHome::TearDown();
    }
    void start_users(bool send, bool recv, bool comm, bool voice) {
        if (send) window_in_task(kSend, port_user<kSend>);
        if (recv) window_in_task(kRecv, port_user<kRecv>);
        if (comm) window_in_task(kComm, port_user<kComm>);
        if (voice) window_in_task(kVoice, port_user<kVoice>);
    }
    std::string lock_file() { return locks_ + "/LCK..ttyS1"; }
    bool locked() { return fs::exists(lock_file()); }
    // Forks a process that writes its own pid into the lock file and stays alive. The pipe holds
    // the parent back until the child has finished with the file, so the test does not race with
    // it.
    void hold_lock_in_child() {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            FILE* f = fopen(lock_file().c_str(), "w");
            if (f) {
                fprintf(f, "%10d\n", int(getpid()));
                fclose(f);
            }
            char c = 'x';
            (void)!write(ready[1], &c, 1);
            pause();
            // _exit keeps the child from running the exit handlers and flushing the buffers that
            // it inherited from the test program.
            _exit(0);
        }
        // Without this close the parent would hold a write end itself, and its read would block
        // forever if the child died before writing.
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
    }
    HWND caller_ = 0;
    std::string locks_;
    pid_t child_ = -1;
};

TEST_F(PortHandOver, AnswersOfThePortUsers) {
    load("[Hardware]\nPort=2\n");
    start_users(true, true, true, true);
    // The caller number names the program that is left out: 0 the sender, 1 the receiver, 2 the
    // kscomm class. The others are asked in the order send, recv, comm, voice until one answers
    // non-zero, and that answer is the result. In the fifth case comm's 2 ends the round before
    // voice is reached.
    struct Case {
        int16_t caller;
        LRESULT send, recv, comm, voice;
        int16_t expected;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 0, 0, {kSend, kComm, kVoice}},
        {1, 1, 0, 0, 0, 1, {kSend}}, // a transmit program that is sending stops the round
        {0, 0, 2, 0, 0, 2, {kRecv}},
        {0, 0, 0, 0, 3, 3, {kRecv, kComm, kVoice}},
        {3, 0, 0, 2, 0, 2, {kSend, kRecv, kComm}},
        {2, 0, 0, 9, 0, 0, {kSend, kRecv, kVoice}}, // its own class is not asked
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        g_answer = {{kSend, c.send}, {kRecv, c.recv}, {kComm, c.comm}, {kVoice, c.voice}};
        g_asked.clear();
        EXPECT_EQ(RELEASECOMM(caller_, c.caller), c.expected) << "case " << i;
        EXPECT_EQ(g_asked, c.asked) << "case " << i;
        // The message carries the calling window in the low word and the port number, 2 from the
        // profile, in the high word.
        EXPECT_EQ(LOWORD(g_lparam), caller_) << "case " << i;
        EXPECT_EQ(HIWORD(g_lparam), 2) << "case " << i;
    }
    EXPECT_FALSE(locked()); // no lock files without the sharing bit
}

TEST_F(PortHandOver, OnlyRunningProgramsAreAsked) {
    load("[Hardware]\nPort=2\n");
    start_users(false, true, false, false);
    EXPECT_EQ(RELEASECOMM(caller_, 0), 0);
    EXPECT_EQ(g_asked, (std::vector<std::string>{kRecv}));
}

TEST_F(PortHandOver, SharedPortIsClaimedThroughALockFile) {
    // Control=4096 sets the sharing bit, which makes RELEASECOMM leave a lock file as well as ask
    // the programs.
    load("[Program]\nControl=4096\n[Hardware]\nPort=2\n");
    start_users(false, true, false, false);
    EXPECT_EQ(RELEASECOMM(caller_, 0), 0);
    ASSERT_TRUE(locked());
    std::ifstream f(lock_file());
    int pid = 0;
    f >> pid;
    EXPECT_EQ(pid, getpid());
    // A refusal of a suite program leaves the claim open until RESTORECOMM.
    g_answer[kRecv] = 2;
    EXPECT_EQ(RELEASECOMM(caller_, 0), 2);
    EXPECT_TRUE(locked());
    EXPECT_EQ(RESTORECOMM(), 0);
    EXPECT_FALSE(locked());
}

TEST_F(PortHandOver, AnotherProcessHoldingTheLockMakesThePortBusy) {
    load("[Program]\nControl=4096\n[Hardware]\nPort=2\n");
    start_users(true, true, false, false);
    hold_lock_in_child();
    // The foreign lock is found before anybody is asked, so the busy result 0x4000 comes with an
    // empty g_asked.
    EXPECT_EQ(RELEASECOMM(caller_, 1), 0x4000);
    EXPECT_TRUE(g_asked.empty());
    EXPECT_EQ(RESTORECOMM(), 0);
    std::ifstream f(lock_file());
    int pid = 0;
    f >> pid;
    EXPECT_EQ(pid, child_); // their lock stays, and no claim of ours is left open
    kill(child_, SIGKILL);
    // A killed child keeps its pid until it is waited for, so it must be reaped before its lock
    // can count as stale.
    waitpid(child_, nullptr, 0);
    // TearDown must not signal this pid again, since the system may have given it to another
    // process.
    child_ = -1;
    EXPECT_EQ(RELEASECOMM(caller_, 1), 0); // the stale lock is taken over
    EXPECT_EQ(RESTORECOMM(), 0);
    EXPECT_FALSE(locked());
}

// One program's RESTORECOMM must not release the claim of another.
TEST_F(PortHandOver, ClaimsArePerProgram) {
    load("[Program]\nControl=4096\n[Hardware]\nPort=2\n");
    bool other_restored = false;
    EXPECT_EQ(RELEASECOMM(caller_, 0), 0);
    // The second task makes its own claim and then waits, so two claims are open when the first
    // program restores. The lock file must outlast that call and go with the last claim.
    desktop().start_task("OTHER", [&] {
        RELEASECOMM(0, 1);
        kestro::task::wait_until([&] { return other_restored; });
        RESTORECOMM();
    });
    EXPECT_TRUE(locked());
    EXPECT_EQ(RESTORECOMM(), 0);
    EXPECT_TRUE(locked());
    other_restored = true;
    // Lets the task see the flag and finish; its lambda refers to a local variable of this test,
    // so it must not outlive it.
    desktop().run_until_idle();
    EXPECT_FALSE(locked());
}

TEST_F(PortHandOver, NoLockWhereTheConventionIsMissing) {
    struct Case {
        std::string setting;
    };
    // The cases are a port without a device, a lock directory that does not exist, and no COM2
    // setting. In each the port is still handed over, with result 0 and no lock file.
    const Case cases[] = {{"LOCK_DIR=" + locks_ + "\nCOM2=virtual\n"},
                          {"LOCK_DIR=/nonexistent/locks\nCOM2=/dev/ttyS1\n"},
                          {"LOCK_DIR=" + locks_ + "\n"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        write_host_settings(cases[i].setting);
        load("[Program]\nControl=4096\n[Hardware]\nPort=2\n");
        EXPECT_EQ(RELEASECOMM(caller_, 0), 0) << "case " << i;
        EXPECT_FALSE(locked()) << "case " << i;
        RESTORECOMM();
    }
}

} // namespace
