/*
 * Checks how a program's window is found by class or title, shown and given its arguments, and
 * what happens when there is none. A window that is already running is reused, and one of the
 * viewer class gets its arguments as posted WM_COMMAND messages. Otherwise the program is started,
 * and a start that yields no window ends in a message box, with one exception. The test programs
 * and window procedures note what they receive in globals, which the tests read after the posted
 * messages have been handled.
 */
#include "desktop_fixture.h"
#include "launch.h"

#include <kestro/testkit.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct ViewerMessage {
    WORD id;
    std::string arg; // the number, or the text the pointer showed when the message arrived
    bool operator==(const ViewerMessage&) const = default;
};
std::vector<ViewerMessage> g_viewer;

LRESULT CALLBACK viewer_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && (wp == ViewerOpenNumberCommand || wp == ViewerOpenFileCommand ||
                              wp == ViewerOpenFileOptionCCommand)) {
        // For the number command lParam is the number itself, for the other two a pointer to text.
        // The text is copied at once, because the tests fill the same buffer again for the next
        // case.
        g_viewer.push_back({wp, wp == ViewerOpenNumberCommand
                                    ? std::to_string(lp)
                                    : std::string(reinterpret_cast<const char*>(lp))});
        return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK plain_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(hwnd, msg, wp, lp);
}

std::string g_started_args;
int g_started_show = -1;

int sender_main(HINSTANCE, HINSTANCE, LPSTR args, int show) {
    g_started_args = args ? args : "";
    g_started_show = show;
    kestro::testkit::register_class("KesSendFax", plain_proc);
    // The window is created before the message loop starts, so a search for it succeeds once the
    // program waits for messages.
    CreateWindow("KesSendFax", "Sender", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0, 0, nullptr);
    return kestro::testkit::message_loop();
}

// The fax manager shows its window only after a while.
int desk_main(HINSTANCE, HINSTANCE, LPSTR, int) {
    return kestro::testkit::message_loop();
}

class Launch : public DesktopHome {
  protected:
    void SetUp() override {
        DesktopHome::SetUp();
        load("[Program]\nKsPath=C:\\KS\n");
        g_viewer.clear();
        using Program = std::pair<const char*, kestro::modules::WinMainProc>;
        // Registered as builtins, KSSENDER.EXE and KSDESK.EXE run the functions above although the
        // tests write no such files to drive C.
        for (auto [name, main] : {Program{"KSSENDER", sender_main}, Program{"KSDESK", desk_main}}) {
            kestro::modules::Builtin b;
            b.name = name;
            b.file = std::string(name) + ".EXE";
            b.win_main = main;
            kestro::modules::register_builtin(b);
        }
        kestro::testkit::register_class("KsOwner", plain_proc);
        // The title matters: it comes back as the caption of the message boxes.
        owner_ = CreateWindow("KsOwner", "Owner Program", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0,
                              0, nullptr);
    }
    void TearDown() override {
        // The desktop stops its tasks first, since they may still be running the programs that are
        // unregistered next.
        DesktopHome::TearDown();
        kestro::modules::unregister_builtin("KSSENDER");
        kestro::modules::unregister_builtin("KSDESK");
    }
    // Reads the log without clearing it, so the count covers all boxes since the test began.
    std::vector<kestro::win::Interaction> boxes() {
        std::vector<kestro::win::Interaction> out;
        for (const auto& i : desktop().log())
            if (i.kind == "MessageBox") out.push_back(i);
        return out;
    }
    HWND owner_ = 0;
};

// Posted pointers point into the caller's text until the viewer has read them.
char g_args[128];

TEST_F(Launch, RunningViewerGetsTheTokens) {
    const HWND viewer = window_in_task("View Fax", viewer_proc);
    ASSERT_NE(viewer, 0);
    struct Case {
        std::string args;
        std::vector<ViewerMessage> expected;
    };
    // A token of digits goes out as a number, one that starts with -c as the option command
    // without that prefix, and a bare path as a file. The order of the tokens is kept.
    const Case cases[] = {
        {"-cC:\\KS\\COVER.KSX 123",
         {{ViewerOpenFileOptionCCommand, "C:\\KS\\COVER.KSX"}, {ViewerOpenNumberCommand, "123"}}},
        {"12 C:\\FAX\\A.DCX",
         {{ViewerOpenNumberCommand, "12"}, {ViewerOpenFileCommand, "C:\\FAX\\A.DCX"}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        g_viewer.clear();
        // The buffer may be filled again only because run_until_idle has delivered the messages of
        // the previous case; earlier, the viewer would read the new text through the old pointers.
        std::strcpy(g_args, cases[i].args.c_str());
        EXPECT_EQ(INVOKEMODULE(owner_, "View Fax", nullptr, "KSVIEWER.EXE", SW_SHOWNORMAL, g_args),
                  viewer);
        desktop().run_until_idle();
        EXPECT_EQ(g_viewer, cases[i].expected) << "case " << i;
    }
    std::strcpy(g_args, "-cC:\\COVER.KSX 123");
    INVOKEMODULE(owner_, "View Fax", nullptr, "KSVIEWER.EXE", SW_SHOWNORMAL, g_args);
    desktop().run_until_idle();
    // The arguments are split in the caller's own buffer. The prefix takes 2 characters and
    // C:\COVER.KSX takes 12, so index 14 held the blank, which is now the end of the string.
    // Callers must therefore pass writable text.
    EXPECT_EQ(g_args[14], '\0');
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Launch, OtherClassesGetNoTokens) {
    // viewer_proc would record tokens under any class name, so an empty g_viewer shows that the
    // class decides whether they are posted.
    const HWND other = window_in_task("KesTxLog", viewer_proc);
    std::strcpy(g_args, "12");
    EXPECT_EQ(INVOKEMODULE(owner_, "KesTxLog", nullptr, "KSOUTLOG.EXE", SW_SHOWNORMAL, g_args),
              other);
    desktop().run_until_idle();
    EXPECT_TRUE(g_viewer.empty());
    EXPECT_STREQ(g_args, "12");
}

TEST_F(Launch, ShowCommands) {
    struct Case {
        int16_t show;
        bool visible;
    };
    // window_in_task creates the windows without WS_VISIBLE. SW_SHOWNORMAL makes a found window
    // visible, while SW_SHOWMINNOACTIVE leaves it hidden.
    const Case cases[] = {{SW_SHOWMINNOACTIVE, false}, {SW_SHOWNORMAL, true}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A class of its own for each case, or the second search could find the window left by the
        // first.
        const std::string cls = "KsHidden" + std::to_string(i);
        const HWND hwnd = window_in_task(cls.c_str(), plain_proc);
        ASSERT_FALSE(IsWindowVisible(hwnd));
        EXPECT_EQ(INVOKEMODULE(owner_, cls.c_str(), nullptr, "X.EXE", cases[i].show, nullptr), hwnd)
            << "case " << i;
        EXPECT_EQ(IsWindowVisible(hwnd) != 0, cases[i].visible) << "case " << i;
    }
}

TEST_F(Launch, StartsTheProgramFromTheProgramDirectory) {
    struct Case {
        const char* args;
        const char* expected;
    };
    const Case cases[] = {{nullptr, ""}, {"-q 5", "-q 5"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A writable copy, because the arguments may be cut in place.
        char args[32] = "";
        if (cases[i].args) std::strcpy(args, cases[i].args);
        const HWND hwnd = INVOKEMODULE(owner_, "KesSendFax", nullptr, "KSSENDER.EXE", SW_SHOWNORMAL,
                                       cases[i].args ? args : nullptr);
        ASSERT_NE(hwnd, 0) << "case " << i;
        EXPECT_EQ(FindWindow("KesSendFax", nullptr), hwnd);
        // Null arguments are expected as an empty string, which is also what sender_main stores if
        // it is given a null pointer.
        EXPECT_EQ(g_started_args, cases[i].expected) << "case " << i;
        EXPECT_EQ(g_started_show, SW_SHOWNORMAL);
        // The window must be gone before the next case, or INVOKEMODULE would find it and start
        // nothing, and g_started_args would keep its old value.
        PostMessage(hwnd, WM_CLOSE, 0, 0);
        desktop().run_until_idle();
        ASSERT_EQ(FindWindow("KesSendFax", nullptr), 0);
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Launch, MissingProgramShowsTheBox) {
    EXPECT_EQ(INVOKEMODULE(owner_, "KesTxLog", nullptr, "KSOUTLOG.EXE", SW_SHOWNORMAL, nullptr), 0);
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Owner Program");
    EXPECT_EQ(shown[0].style & MB_ICONMASK, MB_ICONEXCLAMATION);
    // No KSOUTLOG.EXE is registered, so the load fails with 2, the code for a file not found. The
    // search for the window failed as well, which adds the last line, with NULL for the title that
    // was not given.
    EXPECT_EQ(shown[0].text,
              "Unable to execute KSOUTLOG.EXE program.\n\nCannot load module: error code is 2\n"
              "Cannot find specified program: class KesTxLog, window NULL, return value is 0.");
}

TEST(LaunchText, FailureTexts) {
    struct Case {
        bool started;
        UINT result;
        const char* expected;
    };
    // With started set, results 0 and 8 are reported as lack of memory, and others with their code
    // and the failed search. That includes 33, a value in the success range, for a program that
    // started but showed no window. With started false only the search line is left.
    const Case cases[] = {
        {true, 0,
         "Unable to execute A.EXE program.\n\nInsufficient memory to start the application."},
        {true, 8,
         "Unable to execute A.EXE program.\n\nInsufficient memory to start the application."},
        {true, 11,
         "Unable to execute A.EXE program.\n\nCannot load module: error code is 11\n"
         "Cannot find specified program: class C, window NULL, return value is 0."},
        {true, 33,
         "Unable to execute A.EXE program.\n\nCannot load module: error code is 33\n"
         "Cannot find specified program: class C, window NULL, return value is 0."},
        {false, 0, "Cannot find specified program: class C, window NULL, return value is 0."},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(
            kscore::start_failure_text("A.EXE", cases[i].started, cases[i].result, "C", nullptr),
            cases[i].expected)
            << "case " << i;
}

TEST_F(Launch, FaxManagerStartedWithoutItsWindowIsNoError) {
    // desk_main creates no window, so the search after the start finds nothing and the result is
    // 0. The title "Fax Manager" alone makes this pass without a box: the same program under the
    // title "Desk" gets one below.
    EXPECT_EQ(INVOKEMODULE(owner_, nullptr, "Fax Manager", "KSDESK.EXE", SW_SHOWNORMAL, nullptr),
              0);
    EXPECT_TRUE(boxes().empty());
    // Another title gets the box, with NULL for the missing class.
    EXPECT_EQ(INVOKEMODULE(owner_, nullptr, "Desk", "KSDESK.EXE", SW_SHOWNORMAL, nullptr), 0);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].text.find("class NULL, window Desk, return value is 0."),
              std::string::npos);
}

TEST_F(Launch, PreviousInstance) {
    EXPECT_EQ(INVOKEPREVIOUSINSTANCE("KesNobody", nullptr), 0);
    const HWND hwnd = window_in_task("KesRxLog", plain_proc, "Receive Log");
    EXPECT_EQ(INVOKEPREVIOUSINSTANCE("KesRxLog", nullptr), hwnd);
    // The window was created hidden, so it is the call that has shown it.
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // Class or title is enough; a null one is left out of the search.
    EXPECT_EQ(INVOKEPREVIOUSINSTANCE(nullptr, "Receive Log"), hwnd);
}

TEST_F(Launch, NotImplementedBox) {
    NOTIMPLEMENTDIALOGBOX(owner_, "Scan");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Scan option is not implemented.");
    EXPECT_EQ(boxes()[0].caption, "Owner Program");
}

} // namespace
