/*
 * Tests PortLocks directly, without a desktop, in a fresh temporary directory for each test.
 * Claims are made for a caller, represented here by the address of a local variable, and the lock
 * file exists as long as one claim on the device is open. The tests cover the file's name and
 * content, several callers in one process, a lock held by a live child process, and stale files
 * that a new claim replaces.
 */
#include "commport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class PortLockDir : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kscore-locks-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // A test that ends early through a failed ASSERT still reaches this point, so the child
        // does not stay behind in pause().
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        std::system(("rm -rf " + dir_).c_str());
    }
    bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
    std::string read(const std::string& path) {
        std::ifstream f(path);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // A second process that takes the lock the way other serial programs do and keeps it.
    void hold_lock_in_child(const std::string& path) {
        // The child writes one byte here after it has closed the lock file; the parent's read
        // waits for that byte, so the lock is complete when this function returns.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            FILE* f = fopen(path.c_str(), "w");
            if (f) {
                fprintf(f, "%10d\n", int(getpid()));
                fclose(f);
            }
            char c = 'x';
            (void)!write(ready[1], &c, 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char c;
        // The qualified name is needed because the fixture's own read(), which loads a file, hides
        // the system call.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        close(ready[0]);
    }
    std::string dir_;
    pid_t child_ = -1;
};

TEST_F(PortLockDir, LockPathAndAvailability) {
    // The lock name uses the last part of the device path, and the next line shows that a slash at
    // the end of the directory is not doubled.
    EXPECT_EQ(kscore::PortLocks::lock_path("/var/lock", "/dev/ttyS0"), "/var/lock/LCK..ttyS0");
    EXPECT_EQ(kscore::PortLocks::lock_path("/run/lock/", "/dev/ttyUSB1"), "/run/lock/LCK..ttyUSB1");
    EXPECT_TRUE(kscore::PortLocks::available(dir_));
    EXPECT_FALSE(kscore::PortLocks::available(dir_ + "/missing"));
    EXPECT_FALSE(kscore::PortLocks::available(""));
}

TEST_F(PortLockDir, ClaimWritesOurPidAndGiveBackRemovesIt) {
    kscore::PortLocks locks;
    const std::string path = kscore::PortLocks::lock_path(dir_, "/dev/ttyS0");
    int a = 0;
    ASSERT_TRUE(locks.claim(dir_, "/dev/ttyS0", &a));
    EXPECT_EQ(std::atoi(read(path).c_str()), getpid());
    // The pid is padded to ten characters and followed by a newline, 11 bytes in all, the same
    // form that the child writes with %10d.
    EXPECT_EQ(read(path).size(), 11u);
    EXPECT_FALSE(kscore::PortLocks::busy(dir_, "/dev/ttyS0")); // our own lock is not busy
    EXPECT_TRUE(locks.give_back(&a));
    EXPECT_FALSE(exists(path));
    // The claim is already gone, so a second call reports false.
    EXPECT_FALSE(locks.give_back(&a));
}

// One caller's give-back must not end another caller's claim.
TEST_F(PortLockDir, ClaimsArePerCaller) {
    kscore::PortLocks locks;
    const std::string path = kscore::PortLocks::lock_path(dir_, "/dev/ttyS1");
    // The three addresses stand for three callers; the values of the variables do not matter.
    int a = 0, b = 0, c = 0;
    ASSERT_TRUE(locks.claim(dir_, "/dev/ttyS1", &a));
    ASSERT_TRUE(locks.claim(dir_, "/dev/ttyS1", &b));
    // This caller never made a claim, so its call must change nothing.
    EXPECT_FALSE(locks.give_back(&c));
    EXPECT_TRUE(exists(path));
    // The second caller's claim is still open, so the file stays until that one is given back too.
    EXPECT_TRUE(locks.give_back(&a));
    EXPECT_TRUE(exists(path));
    EXPECT_TRUE(locks.has_claim(&b));
    EXPECT_TRUE(locks.give_back(&b));
    EXPECT_FALSE(exists(path));
}

TEST_F(PortLockDir, AnotherLiveProcessHoldsTheLock) {
    const std::string path = kscore::PortLocks::lock_path(dir_, "/dev/ttyS0");
    hold_lock_in_child(path);
    kscore::PortLocks locks;
    int a = 0;
    EXPECT_TRUE(kscore::PortLocks::busy(dir_, "/dev/ttyS0"));
    EXPECT_FALSE(locks.claim(dir_, "/dev/ttyS0", &a));
    // A refused claim must not be recorded, or a later give_back could remove the other process's
    // file.
    EXPECT_FALSE(locks.has_claim(&a));
    EXPECT_FALSE(locks.give_back(&a));
    EXPECT_EQ(std::atoi(read(path).c_str()), child_); // their lock is left alone
}

TEST_F(PortLockDir, StaleLocksAreRemoved) {
    struct Case {
        std::string content;
    };
    // The child exits at once and is reaped, which yields a pid that was real but no longer
    // belongs to a running process.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    // A lock counts as stale when its process has ended, and also when the file is empty or holds
    // no number.
    const Case cases[] = {{std::to_string(dead) + "\n"}, {""}, {"garbage"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string path = kscore::PortLocks::lock_path(dir_, "/dev/ttyS2");
        // The temporary stream closes at the end of this statement, so the content is in the file
        // before busy() reads it.
        std::ofstream(path) << cases[i].content;
        EXPECT_FALSE(kscore::PortLocks::busy(dir_, "/dev/ttyS2")) << "case " << i;
        kscore::PortLocks locks;
        int a = 0;
        EXPECT_TRUE(locks.claim(dir_, "/dev/ttyS2", &a)) << "case " << i;
        EXPECT_EQ(std::atoi(read(path).c_str()), getpid()) << "case " << i;
        locks.give_back(&a);
    }
}

} // namespace
