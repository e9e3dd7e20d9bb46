// File drops: the block a window gets, where it goes, host files as DOS paths.
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "shellapi.h"

#include "kernel.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace kestro;

// Starting values such as 99 and -1 are ones a handled drop does not leave behind, so a field that
// was never filled shows up in the checks.
struct Dropped {
    HWND window = 0;
    std::vector<std::string> names;
    std::vector<UINT> lengths;
    UINT count = 0;
    POINT pt{-1, -1};
    BOOL in_client = -1;
    std::string cut;
    UINT past_end = 99;
};
Dropped g_drop;

LRESULT CALLBACK drop_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_DROPFILES) {
        HDROP d = HDROP(wp);
        g_drop.window = h;
        // Index 0xFFFF asks for the number of files; a null buffer below asks for a name's length
        // without its terminator.
        g_drop.count = DragQueryFile(d, 0xFFFF, nullptr, 0);
        for (UINT i = 0; i < g_drop.count; ++i) {
            char name[80];
            g_drop.lengths.push_back(DragQueryFile(d, i, nullptr, 0));
            DragQueryFile(d, i, name, sizeof name);
            g_drop.names.push_back(name);
        }
        // Five bytes hold four characters and the terminator, so the first name is cut.
        char small[5];
        DragQueryFile(d, 0, small, sizeof small);
        g_drop.cut = small;
        g_drop.past_end = DragQueryFile(d, g_drop.count, small, sizeof small);
        g_drop.in_client = DragQueryPoint(d, &g_drop.pt);
        // Frees the block, so the queries have to come before it.
        DragFinish(d);
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

class DropTest : public ::testing::Test {
  protected:
    // Declared before desktop and so destroyed after it: the home directory outlives the desktop.
    test::TempHome home;
    testkit::Desktop desktop;
    HWND frame = 0, child = 0;

    void SetUp() override {
        // The window procedure records into a global, which would otherwise carry names over from
        // the previous test.
        g_drop = Dropped{};
        testkit::register_class("KDropFrame", drop_proc);
        frame = CreateWindow("KDropFrame", "Drop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300,
                             200, 0, 0, 0, nullptr);
        // Same class as the frame, so g_drop.window tells which of the two got the drop; the child
        // does not accept files in these tests.
        child = CreateWindow("KDropFrame", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 50, frame, 1, 0,
                             nullptr);
    }
    void TearDown() override { desktop.stop(); }
    POINT on_child() {
        POINT p{20, 15};
        ClientToScreen(child, &p);
        return p;
    }
    void deliver() {
        MSG m;
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE | PM_NOYIELD))
            DispatchMessage(&m);
    }
};

TEST_F(DropTest, TheNearestAcceptingAncestorGetsTheNamesAndThePoint) {
    EXPECT_FALSE(shell::drop_files(on_child(), {"C:\\A.TXT"})); // nobody accepts yet
    DragAcceptFiles(frame, TRUE);
    ASSERT_TRUE(shell::drop_files(on_child(), {"C:\\DOCS\\LETTER.KSX", "C:\\B.DCX"}));
    deliver();
    EXPECT_EQ(g_drop.window, frame);
    EXPECT_EQ(g_drop.count, 2u);
    EXPECT_EQ(g_drop.names, (std::vector<std::string>{"C:\\DOCS\\LETTER.KSX", "C:\\B.DCX"}));
    // "C:\DOCS\LETTER.KSX" is 3 + 5 + 10 = 18 characters.
    EXPECT_EQ(g_drop.lengths, (std::vector<UINT>{18, 8}));
    EXPECT_EQ(g_drop.cut, "C:\\D"); // a small buffer gets what fits
    EXPECT_EQ(g_drop.past_end, 0u);
    // (20, 15) in the child is (30, 25) in the frame's client area, as the child sits at (10, 10).
    POINT expected = on_child();
    ScreenToClient(frame, &expected);
    EXPECT_EQ(g_drop.pt.x, expected.x);
    EXPECT_EQ(g_drop.pt.y, expected.y);
    EXPECT_EQ(g_drop.in_client, TRUE);
    DragAcceptFiles(frame, FALSE);
    EXPECT_FALSE(shell::drop_files(on_child(), {"C:\\A.TXT"}));
}

// The block belongs to the window's program: it outlives the task that made it.
TEST_F(DropTest, BlockOutlivesTheTaskThatDropped) {
    DragAcceptFiles(frame, TRUE);
    // Being static, these can be used by the captureless lambda in the other task, and they need
    // setting again before use.
    static POINT at;
    static bool dropped;
    at = on_child();
    dropped = false;
    HTASK t = desktop.start_task("DROPPER", [] { dropped = shell::drop_files(at, {"C:\\X.TXT"}); });
    // Waits until the dropping task is gone; reading the block after that shows that it survived.
    ASSERT_TRUE(desktop.run_until([t] { return !IsTask(t); }));
    ASSERT_TRUE(dropped);
    deliver();
    EXPECT_EQ(g_drop.window, frame);
    EXPECT_EQ(g_drop.names, (std::vector<std::string>{"C:\\X.TXT"}));
}

TEST_F(DropTest, HostFilesArriveAsDosPathsOrAreRefused) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(home.c()) / "Docs");
    std::ofstream(fs::path(home.c()) / "Docs" / "Letter.ksx") << "x";
    std::string outside = home.path() + "/outside.txt"; // the home itself is no drive
    std::ofstream(outside) << "x";
    // The file exists, so it is its 94-character name and not a missing file that gets it refused.
    std::string long_name = home.c() + "/Docs/" + std::string(90, 'n') + ".txt";
    std::ofstream(long_name) << "x";
    struct Case {
        std::string host;
        std::string dos;
    };
    // An empty dos means the host path has no DOS path; the second case reaches the same file
    // through "..".
    const Case cases[] = {{home.c() + "/Docs/Letter.ksx", "C:\\DOCS\\LETTER.KSX"},
                          {home.c() + "/Docs/../Docs/Letter.ksx", "C:\\DOCS\\LETTER.KSX"},
                          {outside, ""},
                          {home.c() + "/Docs/missing.txt", ""},
                          {"/etc/passwd", ""}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(shell::dos_path_of_host(cases[i].host), cases[i].dos) << "case " << i;

    DragAcceptFiles(frame, TRUE);
    win::clear_interactions();
    shell::drop_host_files(on_child(), {home.c() + "/Docs/Letter.ksx", outside, long_name});
    desktop.run_until_idle();
    deliver();
    EXPECT_EQ(g_drop.names, (std::vector<std::string>{"C:\\DOCS\\LETTER.KSX"}));
    // The message box about the refused files may be logged later than the drop, so the test waits
    // up to 2000 ms for it.
    desktop.run_until([&] { return !desktop.log().empty(); }, 2000);
    auto log = desktop.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, "MessageBox");
    EXPECT_EQ(log[0].caption, "File Drop");
    EXPECT_NE(log[0].text.find(outside), std::string::npos);
    EXPECT_NE(log[0].text.find(long_name), std::string::npos);
}

} // namespace
