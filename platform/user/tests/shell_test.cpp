// Starting the program of a document: host programs without a shell, suite programs as tasks;
// the task list; icons of suite modules.
#include "kestro/resources.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "shellapi.h"
#include "toolhelp.h"

#include "kernel.h"

#include <filesystem>
#include <fstream>
#include <chrono>
#include <thread>

namespace {

using namespace kestro;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty list, because the first getline fails. The newline
// after the last line adds no empty entry.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> v;
    for (std::string l; std::getline(f, l);)
        v.push_back(l);
    return v;
}

// Copies of the fields the tests compare. The instance is matched with the value ShellExecute
// returns for a started program.
struct TaskSeen {
    HTASK task;
    HINSTANCE inst;
    std::string module;
};
// The size must be filled in before TaskFirst, which refuses an entry of the wrong size.
std::vector<TaskSeen> task_list() {
    std::vector<TaskSeen> v;
    TASKENTRY te{};
    te.dwSize = sizeof te;
    for (BOOL ok = TaskFirst(&te); ok; ok = TaskNext(&te))
        v.push_back({te.hTask, te.hInst, te.szModule});
    return v;
}
// Walks the list afresh at every call, so it can be polled until a program has gone.
bool listed(HINSTANCE inst) {
    for (const auto& t : task_list())
        if (t.inst == inst) return true;
    return false;
}

// Filled by suite_main when its task runs; the test clears it first and then waits for it to
// become non-empty.
std::string g_cmdline;
int suite_main(HINSTANCE, HINSTANCE, LPSTR cmd, int) {
    g_cmdline = cmd;
    return 0;
}

// Each test gets its own home directory, whose C: drive holds DOCS. The home is declared before
// the desktop, so it is made first and destroyed last.
class ShellTest : public ::testing::Test {
  protected:
    test::TempHome home;
    testkit::Desktop desktop;
    std::string out;

    void SetUp() override {
        out = home.path() + "/probe.out";
        fs::create_directories(fs::path(home.c()) / "DOCS");
    }
    void TearDown() override { desktop.stop(); }
    // Makes a one-byte document and returns its host path, which is what a host program should
    // receive for C:\DOCS\name.
    std::string doc(const std::string& name) {
        fs::path p = fs::path(home.c()) / "DOCS" / name;
        std::ofstream(p) << "x";
        return p.string();
    }
    // Host processes run in real time, whatever the desktop's clock does.
    static bool wait_real(const std::function<bool()>& cond) {
        // 500 tries 10 ms apart give a limit of about 5 seconds, with one more try after the last
        // sleep.
        for (int i = 0; i < 500; ++i) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return cond();
    }
    // The probe creates the file before it writes to it, so existence alone is not enough. If
    // file_size fails it returns a huge value instead of throwing, and the check for lines then
    // decides.
    bool wait_for_file() {
        return wait_real([&] {
            std::error_code ec;
            return fs::exists(out) && fs::file_size(out, ec) > 0 && !lines_of(out).empty();
        });
    }
};

// A name full of shell characters reaches the host program as one argument: no shell runs.
TEST_F(ShellTest, HostProgramGetsTheDocumentAsOneArgument) {
    const std::string name = "it's $(touch PWNED) & `x`; a b.txt";
    std::string host = doc(name);
    // The probe takes its first argument as the output file and writes the later ones there. The
    // ^.txt stands for the document and is replaced by its full host path.
    WriteProfileString("extensions", "txt",
                       (std::string(SHELL_PROBE) + " " + out + " ^.txt").c_str());
    std::string dos = "C:\\DOCS\\" + name;
    UINT r = ShellExecute(0, "open", dos.c_str(), nullptr, nullptr, SW_SHOW);
    // Values above 32 mean success and serve as the started program's instance; lower ones are
    // error codes.
    ASSERT_GT(r, 32u);
    ASSERT_TRUE(wait_for_file());
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{host}));
    // Had a shell run the touch, the file would be in the test's working directory or beside the
    // document.
    EXPECT_FALSE(fs::exists("PWNED"));
    EXPECT_FALSE(fs::exists(fs::path(home.c()) / "DOCS" / "PWNED"));
}

// "print" uses its own association and prints to the default printer's queue; the started
// program is in the task list until it ends.
TEST_F(ShellTest, PrintingProgramIsATaskUntilItEnds) {
    std::string host = doc("REPORT.DOC");
    // With no ^ in the association the document goes after the last argument, so the probe sees /p
    // and then the path.
    WriteProfileString("extensions", "doc.print",
                       (std::string(SHELL_PROBE) + " " + out + " /p").c_str());
    // The PDF printer has no queue for host programs.
    WriteProfileString("windows", "device", "PDF Printer,PDF,PDF:");
    EXPECT_EQ(ShellExecute(0, "print", "C:\\DOCS\\REPORT.DOC", nullptr, nullptr, SW_SHOW),
              UINT(SE_ERR_NOASSOC));
    WriteProfileString("windows", "device", "Office,CUPS,CUPS:");
    UINT r = ShellExecute(0, "print", "C:\\DOCS\\REPORT.DOC", nullptr, nullptr, SW_SHOW);
    ASSERT_GT(r, 32u);
    bool seen = false;
    // Looked up before waiting for the file, because the probe stays for only 300 ms after writing
    // it.
    for (const auto& t : task_list())
        if (t.inst == HINSTANCE(r)) seen = t.module == "SHELL_PR";
    EXPECT_TRUE(seen);
    ASSERT_TRUE(wait_for_file());
    EXPECT_EQ(lines_of(out),
              (std::vector<std::string>{"/p", host, "PRINTER=Office", "LPDEST=Office"}));
    EXPECT_TRUE(wait_real([&] { return !listed(HINSTANCE(r)); }));
}

TEST_F(ShellTest, FailuresGiveTheirCodes) {
    doc("A.XYZ");
    doc("B.TXT");
    doc("C.EXE");
    // The only association in this test, and it names a program that does not exist. B.TXT
    // therefore gets past the association lookup for "open" and fails at the start of the program.
    WriteProfileString("extensions", "txt", "no-such-program-kestro ^.txt");
    struct Case {
        const char* verb;
        const char* file;
        const char* dir;
        UINT expected;
    };
    // A missing directory gives SE_ERR_PNF whether it is in the file name or in the directory
    // argument, and so does a path that climbs above the root of C:. SE_ERR_FNF covers a missing
    // document, an empty name and a missing program.
    const Case cases[] = {
        {"open", "C:\\DOCS\\A.XYZ", nullptr, SE_ERR_NOASSOC},
        {"print", "C:\\DOCS\\B.TXT", nullptr, SE_ERR_NOASSOC}, // no print association
        {"edit", "C:\\DOCS\\B.TXT", nullptr, SE_ERR_NOASSOC},
        {"open", "C:\\DOCS\\MISSING.TXT", nullptr, SE_ERR_FNF},
        {"open", "C:\\NODIR\\B.TXT", nullptr, SE_ERR_PNF},
        {"open", "B.TXT", "C:\\NODIR", SE_ERR_PNF},
        {"open", "C:\\DOCS\\B.TXT", nullptr, SE_ERR_FNF}, // the program is not there
        {"open", "C:\\DOCS\\C.EXE", nullptr, 11},         // not a suite program
        {"open", "C:\\..\\..\\etc\\passwd", nullptr, SE_ERR_PNF},
        {"open", "", nullptr, SE_ERR_FNF},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ShellExecute(0, cases[i].verb, cases[i].file, nullptr, cases[i].dir, SW_SHOW),
                  cases[i].expected)
            << "case " << i;
}

TEST_F(ShellTest, SuiteProgramOfAnAssociationRunsAsATask) {
    modules::Builtin b;
    b.name = "KSTPROG";
    b.file = "KSTPROG.EXE";
    b.win_main = suite_main;
    modules::register_builtin(b);
    // Emptied so that the wait below cannot end on text left from before.
    g_cmdline.clear();
    doc("X.KSD");
    WriteProfileString("extensions", "ksd", "kstprog.exe /v ^.ksd");
    // A null verb uses the plain association, as "open" does. The bare name is joined to the
    // directory, and a suite program gets the DOS path where a host program gets the host one:
    // ^.ksd becomes C:\DOCS\X.KSD.
    UINT r = ShellExecute(0, nullptr, "X.KSD", nullptr, "C:\\DOCS", SW_SHOW);
    EXPECT_GE(r, 32u);
    // The suite program is a task of the desktop and runs when the desktop does, so this waits
    // with run_until and not in real time.
    EXPECT_TRUE(desktop.run_until([] { return !g_cmdline.empty(); }, 2000));
    EXPECT_EQ(g_cmdline, "/v C:\\DOCS\\X.KSD");
    modules::unregister_builtin("KSTPROG");
}

TEST_F(ShellTest, WinExecOfAHostProgramSplitsItsCommandLine) {
    // Blanks separate arguments except inside quotes, which are removed. The semicolon is ordinary
    // text, so ;rm arrives as the third argument.
    UINT r = shell::win_exec_host(std::string(SHELL_PROBE) + " " + out + " one \"two words\" ;rm");
    ASSERT_GT(r, 32u);
    ASSERT_TRUE(wait_for_file());
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{"one", "two words", ";rm"}));
    EXPECT_EQ(shell::win_exec_host("/no/such/program"), SE_ERR_FNF);
    EXPECT_EQ(shell::win_exec_host(""), SE_ERR_FNF);
}

// WinExec itself reaches host programs through the shell's hook.
TEST_F(ShellTest, WinExecRunsAHostProgram) {
    UINT r = WinExec((std::string(SHELL_PROBE) + " " + out + " a \"b c\"").c_str(), SW_SHOW);
    // WinExec reports success with values above 31, and a missing program gives the plain code 2.
    ASSERT_GT(r, 31u);
    ASSERT_TRUE(wait_for_file());
    EXPECT_EQ(lines_of(out), (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(WinExec("/no/such/program", SW_SHOW), 2u);
}

TEST_F(ShellTest, TaskListHasEveryTaskWithItsModule) {
    HTASK mine = desktop.start_task("KSTLIST", [] { testkit::message_loop(); });
    auto list = task_list();
    bool host_seen = false, mine_seen = false;
    for (const auto& t : list) {
        // Matches are gathered over the whole list, so the order of the tasks does not matter.
        host_seen |= t.task == desktop.host_task();
        mine_seen |= t.task == mine && t.module == "KSTLIST";
    }
    EXPECT_TRUE(host_seen);
    EXPECT_TRUE(mine_seen);
    TASKENTRY te{};
    // Any size other than that of the structure is refused, as is a null entry.
    te.dwSize = 12;
    EXPECT_FALSE(TaskFirst(&te));
    EXPECT_FALSE(TaskFirst(nullptr));
    te.dwSize = sizeof te;
    ASSERT_TRUE(TaskFirst(&te));
    // Walks to the end. The entry keeps the last task, whose next handle is 0, and asking again
    // from there still fails.
    while (TaskNext(&te)) {
    }
    EXPECT_EQ(te.hNext, 0);
    EXPECT_FALSE(TaskNext(&te));
}

int lib_start(HINSTANCE, LPSTR) {
    return 1;
}

TEST_F(ShellTest, IconsOfASuiteLibrary) {
    std::ifstream f(std::string(RC_TEST_DIR) + "/square.ico", std::ios::binary);
    static std::vector<uint8_t> ico((std::istreambuf_iterator<char>(f)), {});
    ASSERT_FALSE(ico.empty());
    // Two icons with the same bytes under ids 7 and 3. ExtractIcon counts by position, so they are
    // indexes 0 and 1. The entries point into ico, which is static so that it lives as long as
    // they do.
    static const resources::Resource items[] = {
        {resources::kIcon, 7, nullptr, ico.data(), ico.size()},
        {resources::kIcon, 3, nullptr, ico.data(), ico.size()}};
    // Registered under the same name as the module below, which ties the icons to KSTICON.DLL.
    resources::register_module("KSTICON", items, 2);
    modules::Builtin b;
    b.name = "KSTICON";
    b.file = "KSTICON.DLL";
    b.start = lib_start;
    modules::register_builtin(b);
    doc("A.TXT");
    struct Case {
        const char* file;
        UINT index;
        int expected; // -1: an icon
    };
    // Index 0xFFFF asks for the number of icons, here 2. An index past the end gives 0, and a file
    // that is no module, or an empty name, gives 1.
    const Case cases[] = {{"C:\\KESTRO\\KSTICON.DLL", 0xFFFF, 2},
                          {"C:\\KESTRO\\KSTICON.DLL", 0, -1},
                          {"C:\\KESTRO\\KSTICON.DLL", 1, -1},
                          {"C:\\KESTRO\\KSTICON.DLL", 2, 0},
                          {"C:\\DOCS\\A.TXT", 0, 1},
                          {"", 0, 1}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        HICON got = ExtractIcon(0, cases[i].file, cases[i].index);
        // Since 0 and 1 are failure results, a real icon handle has to be greater than 1.
        if (cases[i].expected < 0)
            EXPECT_GT(got, 1) << "case " << i;
        else
            EXPECT_EQ(got, cases[i].expected) << "case " << i;
    }
    modules::unregister_builtin("KSTICON");
    resources::unregister_module("KSTICON");
}

} // namespace
