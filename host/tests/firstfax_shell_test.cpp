// A new user's first steps from a shell: the headless desktop's files, a first fax out and one
// back, and the mistakes a newcomer makes.
#include "kestro/vline.h"
#include "kscore.h"
#include "ksjobs.h"
#include "shell.h"

#include <sys/stat.h>

namespace {

using namespace shelltest;
using ::testing::HasSubstr;

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

constexpr const char* kTold = "the desktop runs without a display";

TEST_F(Shell, HeadlessDesktopKeepsItsScreenAndLogAndSaysSoOnce) {
    ASSERT_TRUE(start_desktop());
    const std::string png = home.path() + "/screen.png", log = home.path() + "/kestro.log";
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(png); }, 5s));
    const std::string head = slurp(png);
    ASSERT_GE(head.size(), 24u);
    EXPECT_EQ(head.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(head.substr(16, 8), std::string("\0\0\x04\0\0\0\x03\0", 8)) << "1024 x 768";

    // `kestro` again raises the launcher of this desktop; no second one starts.
    Outcome again = run(home.path(), {bin + "/kestro"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.err, "");
    // A screen that does not change is not written again.
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(png.c_str(), &before), 0);
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(::stat(png.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // The log has what the terminal got, a refused request's box included.
    EXPECT_EQ(run(home.path(), {bin + "/kestro", "NOSUCH.EXE"}).code, 1);
    stop_desktop();
    const std::string terminal = slurp(home.path() + "/desktop.log"), kept = slurp(log);
    EXPECT_EQ(count(terminal, kTold), 1u) << terminal;
    EXPECT_THAT(terminal, HasSubstr(png));
    EXPECT_THAT(terminal, HasSubstr(log));
    EXPECT_EQ(kept, terminal);
    for (const auto& e : std::filesystem::directory_iterator(home.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// The walk of the README: the far end of COM1 sends a fax, then one goes to it.
TEST_F(Shell, FirstFaxComesInAndOneGoesOut) {
    ASSERT_TRUE(start_desktop());
    auto vline = [&](std::vector<std::string> args) {
        args.insert(args.begin(), bin + "/kestro-vline");
        return run(home.path(), std::move(args));
    };
    std::string status;
    auto call_ended = [&] {
        return wait_for(
            [&] {
                status = vline({"status"}).out;
                return status.find("last call") != std::string::npos;
            },
            150s);
    };
    // The receive program the desktop started has armed the line and answers.
    ASSERT_TRUE(wait_for([&] { return vline({"status"}).code == 0; }, 20s));
    Outcome call = vline({"send"});
    ASSERT_EQ(call.code, 0) << call.out << call.err;
    ASSERT_TRUE(call_ended()) << status;
    EXPECT_THAT(status, HasSubstr("last call: OK, 2 page(s)"));

    const std::string file = home.path() + "/letter.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(file, 2, true, 300));
    Outcome sent = dde({"send-fax", "--to", "Ann Archer,Acme Ltd,555 1234", file});
    ASSERT_EQ(sent.code, 0) << sent.err;
    EXPECT_THAT(sent.out, HasSubstr("queued as job"));
    ASSERT_TRUE(line_shows(".tif", status)) << status;
    EXPECT_THAT(status, HasSubstr("last call: OK, 2 page(s)"));
    Outcome got = vline({"received"});
    ASSERT_EQ(received(home.path()).size(), 1u) << got.out;
    EXPECT_THAT(got.out, HasSubstr(received(home.path())[0] + "  2 page(s)"));
    const std::vector<Bits> want = tiff_pages(file), far = tiff_pages(received(home.path())[0]);
    ASSERT_EQ(far.size(), 2u);
    for (size_t p = 0; p < 2; ++p)
        EXPECT_TRUE(arrived(want[p], far[p])) << "page " << p + 1;

    stop_desktop();
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
    FaxJobRecord r{};
    ASSERT_EQ(GETRXLOGBYENTRY(1, &r), 0) << "the receive log lists the fax";
    EXPECT_EQ(r.PAGES, 2);
}

// The other order: a fax goes out on COM1, then the far end calls in and is answered at once.
TEST_F(Shell, FaxGoesOutThenTheFirstCallInIsAnswered) {
    ASSERT_TRUE(start_desktop());
    auto vline = [&](std::vector<std::string> args) {
        args.insert(args.begin(), bin + "/kestro-vline");
        return run(home.path(), std::move(args));
    };
    std::string status;
    ASSERT_TRUE(wait_for([&] { return vline({"status"}).code == 0; }, 20s));

    const std::string file = home.path() + "/letter.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(file, 1, true, 200));
    Outcome sent = dde({"send-fax", "--to", "Ann Archer,Acme Ltd,555 1234", file});
    ASSERT_EQ(sent.code, 0) << sent.err;
    ASSERT_TRUE(line_shows(".tif", status)) << status;
    EXPECT_THAT(status, HasSubstr("last call: OK, 1 page(s)"));
    ASSERT_EQ(received(home.path()).size(), 1u);

    // The far end calls while the transmit program still resets the modem: the call rings on
    // until the receive program has the port back and answers.
    const std::string before = status;
    Outcome call = vline({"send"});
    ASSERT_EQ(call.code, 0) << call.out << call.err;
    ASSERT_TRUE(wait_for(
        [&] {
            status = vline({"status"}).out;
            return status.find("last call") != std::string::npos && status != before;
        },
        150s))
        << status;
    EXPECT_THAT(status, HasSubstr("last call: OK, 2 page(s)")) << desktop_log();
}

// Mistakes from the shell get the desktop's answer and leave no job; the desktop stays up.
TEST_F(Shell, BadInputIsRefusedInWords) {
    ASSERT_TRUE(start_desktop());
    const std::string fax = home.path() + "/page.tif", text = home.path() + "/notes.txt";
    ASSERT_TRUE(kestro::vline::write_test_tiff(fax, 1, false, 100));
    std::ofstream(text) << "Dear all,\n";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string said;
    } cases[] = {
        {{"send-fax", "--to", "Ann,Acme,555-CALL-ME", fax}, 1, "not a dial number"},
        {{"send-fax", "--to", "Ann,Acme,555 1234; rm -rf ~", fax}, 1, "not a dial number"},
        {{"send-fax", "--to", "Ann,Acme,$(reboot)", fax}, 1, "not a dial number"},
        // The refusal names the user's file, not the desktop's copy of it.
        {{"send-fax", "--to", "Ann,Acme,555 1234", text},
         1,
         "The file notes.txt is neither a fax image nor a PDF or PostScript document."},
    };
    for (const Case& c : cases) {
        Outcome r = dde(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[2] << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.said)) << c.args[2];
    }
    EXPECT_EQ(dde({"KESTRO", "Control", "execute", "ActivateFaxes"}).code, 0);
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(home.path() + "/dde-intake", ec) || ec);
    stop_desktop();
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
    LONG jobs = -1;
    const int16_t opened = GETFAXJOBTOTALENTRIES(&jobs);
    EXPECT_TRUE(opened != 0 || jobs == 0) << jobs << " job(s) queued"; // no queue at all is fine
}

// A home the user cannot write is refused at once, and nothing is left in it.
TEST(ShellHome, ReadOnlyHomeIsRefusedInWords) {
    kestro::test::TempHome home;
    const std::string ro = home.path() + "/ro";
    ASSERT_EQ(::mkdir(ro.c_str(), 0555), 0);
    ::chmod(ro.c_str(), 0555);
    std::vector<std::string> args;
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
        args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    args.insert(args.end(), {std::string(KESTRO_BIN_DIR) + "/kestro", "--display", "headless"});
    ::setenv("KESTRO_HOME", ro.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", ro.c_str(), 1);
    Outcome r = run(home.path(), args);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr(ro + " cannot be written"));
    EXPECT_THAT(r.err, HasSubstr("set KESTRO_HOME to another directory"));
    EXPECT_TRUE(std::filesystem::is_empty(ro));
}

} // namespace
