#include "task.h"

#include "kernel.h"
#include "kestro/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace kestro;

int lib_starts = 0, lib_exits = 0;
int good_start(HINSTANCE, LPSTR) {
    return ++lib_starts, 1;
}
int bad_start(HINSTANCE, LPSTR) {
    return 0;
}
int lib_exit(int) {
    return ++lib_exits, 1;
}
int answer() {
    return 42;
}

std::string ran_args;
int ran_show = -1;
int prog_main(HINSTANCE, HINSTANCE, LPSTR args, int show) {
    ran_args = args;
    ran_show = show;
    return 0;
}

struct Modules : ::testing::Test {
    void SetUp() override {
        task::attach("TEST");
        modules::set_program_dir(TEST_MODULE_DIR);
        lib_starts = lib_exits = 0;
        auto lib = [](const char* name, modules::LibStartProc start) {
            modules::Builtin b;
            b.name = name;
            b.start = start;
            b.exit = lib_exit;
            return b;
        };
        auto good = lib("KsGood", good_start);
        good.file = "KSGOOD.DLL";
        good.exports = {{"ANSWER", 5, reinterpret_cast<FARPROC>(answer)}};
        modules::register_builtin(good);
        modules::register_builtin(lib("KSBAD", bad_start));
        modules::Builtin prog;
        prog.name = "KSPROG";
        prog.win_main = prog_main;
        prog.imports = {"KSGOOD"};
        modules::register_builtin(prog);
        prog.name = "KSBROKEN";
        prog.imports = {"KSGOOD", "KSBAD"};
        modules::register_builtin(prog);
    }
    void TearDown() override {
        task::run_until_idle();
        for (auto n : {"KSGOOD", "KSBAD", "KSPROG", "KSBROKEN"})
            modules::unregister_builtin(n);
        modules::set_program_dir("");
        task::detach();
    }
};

// The loader's test libraries are kept with the tests: the product, loading from its program
// directory, never finds them.
TEST_F(Modules, TestLibrariesAreNotInTheProgramDirectory) {
    modules::set_program_dir(KESTRO_BIN_DIR);
    for (const char* name : {"KSTTEST1.DLL", "KSTFAIL.DLL"})
        EXPECT_EQ(LoadLibrary(name), 2) << name;
}

TEST_F(Modules, BuiltinLibraryLoadsOnceAndFindsExportsIgnoringCase) {
    HINSTANCE a = LoadLibrary("ksgood.dll");
    ASSERT_GE(a, 32);
    HINSTANCE b = LoadLibrary("C:\\KESTRO\\KSGood.DLL");
    EXPECT_EQ(a, b);
    EXPECT_EQ(lib_starts, 1);
    EXPECT_EQ(GetModuleUsage(a), 2);
    EXPECT_EQ(GetModuleHandle("KSGOOD"), a);

    struct Case {
        LPCSTR name;
        bool found;
    } cases[] = {{"ANSWER", true},
                 {"answer", true},
                 {MAKEINTRESOURCE(5), true},
                 {MAKEINTRESOURCE(6), false},
                 {"ANSWERS", false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        FARPROC p = GetProcAddress(a, cases[i].name);
        EXPECT_EQ(p != nullptr, cases[i].found) << "case " << i;
        if (p) {
            EXPECT_EQ(reinterpret_cast<int (*)()>(p)(), 42) << "case " << i;
        }
    }

    char name[80];
    EXPECT_GT(GetModuleFileName(a, name, sizeof name), 0);
    EXPECT_STREQ(name, "C:\\KESTRO\\KSGOOD.DLL");
    EXPECT_EQ(GetModuleFileName(a, name, 5), 4);
    EXPECT_STREQ(name, "C:\\K");

    FreeLibrary(a);
    EXPECT_EQ(lib_exits, 0);
    FreeLibrary(b);
    EXPECT_EQ(lib_exits, 1);
    EXPECT_EQ(GetModuleHandle("KSGOOD"), 0);
}

TEST_F(Modules, LoadStringFindsTheModulesResources) {
    static const char text[] = "Fax sent";
    static const resources::Resource table[] = {
        {resources::kString, 12, nullptr, reinterpret_cast<const uint8_t*>(text), 8}};
    resources::register_module("KSGOOD", table, 1);
    HINSTANCE h = LoadLibrary("KSGOOD.DLL");
    char buf[32];
    EXPECT_EQ(LoadString(h, 12, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "Fax sent");
    EXPECT_EQ(LoadString(h, 13, buf, sizeof buf), 0);
    FreeLibrary(h);
    EXPECT_EQ(LoadString(h, 12, buf, sizeof buf), 0); // the module is gone
    resources::unregister_module("KSGOOD");
}

TEST_F(Modules, ErrorsAreBelow32) {
    struct Case {
        LPCSTR name;
        HINSTANCE expected;
    } cases[] = {
        {"", 2}, {"NOSUCH.DLL", 2}, {"KSBAD.DLL", 20}, {"KSTFAIL.DLL", 20}, {"KSPROG.EXE", 11}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(LoadLibrary(cases[i].name), cases[i].expected) << "case " << i;
    EXPECT_EQ(GetProcAddress(0, "X"), nullptr);
    EXPECT_EQ(GetProcAddress(1234, "X"), nullptr);
    char buf[8];
    EXPECT_EQ(GetModuleFileName(0, buf, sizeof buf), 0);
}

TEST_F(Modules, RealSharedObjectFromProgramDirectory) {
    HINSTANCE h = LoadLibrary("KSTTEST1.DLL"); // the file is KstTest1.dll
    ASSERT_GE(h, 32);
    auto starts = reinterpret_cast<int (*)()>(GetProcAddress(h, "kststarts"));
    ASSERT_NE(starts, nullptr);
    EXPECT_EQ(starts(), 1);
    auto add = reinterpret_cast<int (*)(int, int)>(GetProcAddress(h, "KstAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    FreeLibrary(h);
    EXPECT_EQ(GetModuleHandle("KSTTEST1"), 0);
}

TEST_F(Modules, ProgramStartsWithArgumentsAndFailingImportStopsIt) {
    ran_show = -1;
    UINT r = WinExec("KSPROG.EXE  /s file.txt", 7);
    EXPECT_GE(r, 32u);
    task::run_until_idle();
    EXPECT_EQ(ran_args, "/s file.txt");
    EXPECT_EQ(ran_show, 7);
    EXPECT_EQ(lib_starts, 1);
    EXPECT_EQ(lib_exits, 1); // the program ended, its library went with it

    char cmd[] = "\x03"
                 "abc";
    WORD show[2] = {2, 3};
    LOADPARMS p{0, cmd, show, nullptr};
    EXPECT_GE(LoadModule("ksprog", &p), 32);
    task::run_until_idle();
    EXPECT_EQ(ran_args, "abc");
    EXPECT_EQ(ran_show, 3);

    ran_show = -1;
    EXPECT_EQ(WinExec("KSBROKEN.EXE", 1), 20u);
    EXPECT_EQ(ran_show, -1);
    EXPECT_EQ(GetModuleHandle("KSGOOD"), 0); // the import that started was released again
    EXPECT_EQ(WinExec("NOSUCH.EXE", 1), 2u);
}

std::vector<std::string> g_host_runs;
UINT fake_host(const std::string& cmd) {
    g_host_runs.push_back(cmd);
    return cmd.find("missing") != std::string::npos ? 2 : 40;
}

// Names that are no suite module go to the host hook with the whole command line.
TEST_F(Modules, WinExecFallsBackToTheHostHook) {
    g_host_runs.clear();
    modules::set_host_exec(fake_host);
    struct Case {
        const char* cmd;
        UINT expected;
        const char* host; // what the hook got, nullptr when it was not called
    };
    const Case cases[] = {
        {"xterm -e top", 40, "xterm -e top"},
        {"missing.exe", 2, "missing.exe"},
        {"KSPROG.EXE /x", 32, nullptr}, // a suite program: >= 32 from the task library
        {"KSBROKEN.EXE", 20, nullptr},  // a suite program that fails keeps its code
        {"", 2, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        g_host_runs.clear();
        UINT r = WinExec(c.cmd, 1);
        if (c.expected == 32)
            EXPECT_GE(r, 32u) << "case " << i;
        else
            EXPECT_EQ(r, c.expected) << "case " << i;
        task::run_until_idle();
        if (c.host)
            EXPECT_EQ(g_host_runs, std::vector<std::string>{c.host}) << "case " << i;
        else
            EXPECT_TRUE(g_host_runs.empty()) << "case " << i;
    }
    modules::set_host_exec(nullptr);
    EXPECT_EQ(WinExec("xterm", 1), 2u);
}

} // namespace
