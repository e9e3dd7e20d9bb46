// From a shell: the desktop started with `kestro`, then `kestro-dde` talking to its launcher.
#include "kestro/ddebridge.h"
#include "kestro/testenv.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

struct Outcome {
    int code = -1;
    std::string out, err;
};

// Runs a program of the build with argv, its output captured.
Outcome run(const std::string& dir, std::vector<std::string> args) {
    const std::string out = dir + "/out.txt", err = dir + "/err.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome r;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    auto slurp = [](const std::string& p) {
        std::ifstream f(p);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

struct Shell : ::testing::Test {
    kestro::test::TempHome home;
    std::string bin = KESTRO_BIN_DIR;
    pid_t desktop = 0;

    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1); }
    void TearDown() override {
        if (desktop > 0) {
            ::kill(desktop, SIGTERM);
            int status = 0;
            ::waitpid(desktop, &status, 0);
        }
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    bool start_desktop() {
        std::vector<std::string> args = {bin + "/kestro", "--display", "headless"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const std::string log = home.path() + "/desktop.log";
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const bool ok = posix_spawn(&desktop, argv[0], &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        if (!ok) return false;
        // Up once its launcher answers on the bridge.
        for (int i = 0; i < 200; ++i) {
            if (dde({"KESTRO", "Control", "execute", "ActivateFaxes"}).code == 0) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    Outcome dde(std::vector<std::string> args) {
        args.insert(args.begin(), bin + "/kestro-dde");
        return run(home.path(), std::move(args));
    }
};

TEST_F(Shell, KestroDdeTalksToTheLauncherOfTheRunningDesktop) {
    EXPECT_EQ(dde({"KESTRO", "Control", "execute", "PauseFaxes"}).code, 3); // no desktop yet
    ASSERT_TRUE(start_desktop());
    struct stat sb {};
    ASSERT_EQ(::stat((home.path() + "/kestro-dde.sock").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {{"KESTRO", "SendFax", "poke", "To", "\"555 1234\",\"Ann\",\"Acme\"", "poke", "Resolution",
          "\"FINE\""},
         0,
         ""},
        {{"KESTRO", "SendFax", "poke", "To", "\"555-CALL-ME\",\"Eve\",\"\""},
         1,
         "the fax number is not a dial number"},
        {{"KESTRO", "Other", "execute", "x"}, 1, "no conversation with KESTRO on Other"},
        {{"KESTRO", "SendFax", "frobnicate"}, 2, "unknown transaction"},
        {{"send-fax", "--to", "Ann,Acme,555 1234", "--at", "2099-01-01 10:00", "f.tif"},
         2,
         "a year from 1980 to 2079"},
        {{"send-fax", "--to", "Ann,Acme,555 1234", "--at", "26-01-01 10:00", "f.tif"},
         2,
         "four-digit year"},
        {{"send-fax", "--to", "Ann \"the fax\",Acme,555", "f.tif"}, 2, "quotes"},
        {{"send-fax", "--to", "Ann,Acme,555", "/nonexistent/f.tif"}, 2, "cannot read"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Outcome r = dde(cases[i].args);
        EXPECT_EQ(r.code, cases[i].code) << "case " << i << ": " << r.err;
        if (!cases[i].err.empty()) {
            EXPECT_THAT(r.err, HasSubstr(cases[i].err)) << "case " << i;
        }
    }
}

TEST_F(Shell, SendFaxWaitsForTheOtherClientsFaxThenReportsBusy) {
    ASSERT_TRUE(start_desktop());
    const std::string file = home.path() + "/page.tif";
    std::ofstream(file) << "II*";
    // Another client holds the one SendFax conversation.
    kestro::ddebridge::Client other;
    kestro::ddebridge::Reply reply;
    ASSERT_TRUE(other.open(home.path() + "/kestro-dde.sock"));
    ASSERT_TRUE(other.call({kestro::ddebridge::Op::Connect, "KESTRO", "SendFax", {}}, reply, 5000));
    ASSERT_EQ(reply.status, kestro::ddebridge::Status::Done);
    Outcome busy = dde({"send-fax", "--to", "Ann,Acme,555 1234", file});
    EXPECT_EQ(busy.code, 1);
    EXPECT_THAT(busy.err, HasSubstr("busy with another client"));
    ASSERT_TRUE(other.call({kestro::ddebridge::Op::Disconnect, {}, {}, {}}, reply, 5000));
}

} // namespace
