/*
 * Exercises the desktop host inside the test process: its start-request socket, the first-start
 * installation, the help window, the fax manager's background work, and the parsing of load lists
 * and migration words. Test programs are plain functions registered as modules::Builtin entries
 * and started through host::run, which returns only when the desktop ends. They hand their results
 * back in globals, which the tests read after that return. A test that registers a program also
 * unregisters it. Each test works in its own temporary home, so files, settings and sockets start
 * fresh.
 */
#include "desktop.h"
#include "cas.h"
#include "internal.h"
#include "helpwindow.h"
#include "install.h"
#include "migrate.h"
#include "gdi.h"
#include "kestro/testkit.h"
#include "kernel.h"
#include "kestro/host.h"

#include "kestro/testenv.h"
#include "task.h"
#include "user.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <kestro/vline.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace kestro;

// home must be declared before sock, because members are initialised in order and sock is built
// from home.path(). SetUp overwrites an XDG_RUNTIME_DIR that is already set.
struct Host : ::testing::Test {
    test::TempHome home;
    std::string sock = home.path() + "/t.sock";
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1); }
};

// The handler's return value travels back through the socket and comes out of request_start, hence
// the 77 on both sides.
TEST_F(Host, RequestsReachTheListenerAndBadOnesAreRefused) {
    host::Listener l;
    std::string seen;
    ASSERT_TRUE(l.open(sock, [&](const std::string& cmd) {
        seen = cmd;
        return 77;
    }));
    EXPECT_EQ(host::request_start(sock, "KSSENDER.EXE /s a.txt"), 77);
    EXPECT_EQ(seen, "KSSENDER.EXE /s a.txt");

    // Writes bytes straight to the socket, so that malformed requests can be sent without going
    // through request_start.
    auto raw = [&](const std::string& bytes) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, sock.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // "?" matches no expected reply, so a connection that fails shows up as a failed case.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return std::string("?");
        (void)!::write(fd, bytes.data(), bytes.size());
        char buf[32] = {};
        // Reads at most 31 bytes; the expected reply "0\n" needs two. A read that fails returns
        // -1, which must not be turned into a size, so it becomes an empty string below.
        ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        return std::string(buf, n > 0 ? size_t(n) : 0);
    };
    // In order: no RUN word, RUN with an empty command, a control byte inside the command, and a
    // command of 5000 characters. The escape \x01 ends before "rm" because r is not a hex digit.
    struct Case {
        std::string bytes, reply;
    } cases[] = {
        {"HELLO\n", "0\n"},
        {"RUN \n", "0\n"},
        {"RUN A.EXE\x01rm\n", "0\n"},
        {"RUN " + std::string(5000, 'x') + "\n", "0\n"},
    };
    // The accepted request above left its text here; without the reset the check after the loop
    // could not tell whether a bad request got through.
    seen.clear();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(raw(cases[i].bytes), cases[i].reply) << "case " << i;
    EXPECT_EQ(seen, ""); // none of them reached the handler

    // A path with a live listener cannot be taken over. Once that listener closes, request_start
    // gives -1 for nobody there, which differs from the 0 of a refused request.
    host::Listener second;
    EXPECT_FALSE(second.open(sock, [](const std::string&) { return 1; }));
    l.close();
    EXPECT_EQ(host::request_start(sock, "X.EXE"), -1);
}

// bind fails with EADDRINUSE while a file exists at the path, even one left by a dead process, so
// open has to get past such a leftover yet still refuse a path where someone listens.
TEST_F(Host, StaleSocketIsReplaced) {
    {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, sock.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(fd); // the file stays, nobody listens
    }
    host::Listener l;
    EXPECT_TRUE(l.open(sock, [](const std::string&) { return 40; }));
    EXPECT_EQ(host::request_start(sock, "A.EXE"), 40);
}

// The entry points are plain function pointers and cannot capture a test's locals, so the
// arguments they receive are kept here.
std::string g_args_one, g_args_two;

// Runs until its window goes away: WM_CLOSE reaches DefWindowProc, which destroys the window,
// WM_DESTROY posts the quit message, and GetMessage then returns 0. Without PostQuitMessage the
// loop, and with it the desktop, would not end.
int one_main(HINSTANCE, HINSTANCE, LPSTR args, int) {
    g_args_one = args;
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProc(h, m, w, l);
    };
    wc.lpszClassName = "KsOne";
    RegisterClass(&wc);
    CreateWindow("KsOne", "one", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0,
                 nullptr);
    MSG m;
    while (GetMessage(&m, 0, 0, 0))
        DispatchMessage(&m);
    return 0;
}

// Finds the first program's window by class and title, so it works only while that window exists.
// PostMessage queues the close and returns without waiting for it.
int two_main(HINSTANCE, HINSTANCE, LPSTR args, int) {
    g_args_two = args;
    PostMessage(FindWindow("KsOne", "one"), WM_CLOSE, 0, 0); // ends the first program
    return 0;
}

TEST_F(Host, ListsProgramsAndStartsThemThroughTheRunningDesktop) {
    modules::Builtin one;
    one.name = "KSONE";
    one.win_main = one_main;
    one.description = "first test program";
    modules::register_builtin(one);
    modules::Builtin two = one;
    two.name = "KSTWO";
    two.win_main = two_main;
    two.description = "second";
    modules::register_builtin(two);

    char* list_args[] = {const_cast<char*>("kestro"), const_cast<char*>("--list")};
    char* buf = nullptr;
    size_t len = 0;
    // buf and len are settled only once the stream is closed, so the string is built after fclose;
    // the buffer then belongs to the caller, who frees it.
    std::FILE* out = open_memstream(&buf, &len);
    EXPECT_EQ(host::run(2, list_args, out, stderr), 0);
    std::fclose(out);
    std::string listing(buf, len);
    std::free(buf);
    EXPECT_NE(listing.find("KSONE.EXE"), std::string::npos) << listing;
    EXPECT_NE(listing.find("first test program"), std::string::npos) << listing;

    char* bad_args[] = {const_cast<char*>("kestro"), const_cast<char*>("NOSUCH.EXE")};
    EXPECT_EQ(host::run(2, bad_args, stdout, stderr), 1);

    // The desktop runs KSONE; a second shell's request starts KSTWO in it, which ends KSONE.
    std::atomic<int> answer{-1};
    // host::run occupies the test's own thread, so the second request needs another one. Until the
    // desktop has its socket open, request_start gives a negative answer and is tried again, up to
    // 500 times with 10 ms between, about 5 seconds of waiting. An answer of 0 or more ends the
    // loop.
    std::thread shell([&] {
        for (int i = 0; i < 500 && answer < 0; ++i) {
            answer = host::request_start(host::socket_path(), "KSTWO.EXE b c");
            if (answer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    char* args[] = {const_cast<char*>("kestro"), const_cast<char*>("ksone.exe"),
                    const_cast<char*>("-x")};
    EXPECT_EQ(host::run(3, args, stdout, stderr), 0);
    shell.join();
    // By the Windows convention a start result below 32 is an error code, so 32 or more means
    // KSTWO was started.
    EXPECT_GE(answer, 32);
    EXPECT_EQ(g_args_one, "-x");
    EXPECT_EQ(g_args_two, "b c");
    EXPECT_EQ(access(host::socket_path().c_str(), F_OK), -1); // removed when the desktop ends
    modules::unregister_builtin("KSONE");
    modules::unregister_builtin("KSTWO");
}

} // namespace

namespace {

// MessageBox returns 0 only on failure, so a 0 left here means that the program did not run or its
// box failed.
int g_box_answer = 0;
int box_main(HINSTANCE, HINSTANCE, LPSTR, int) {
    g_box_answer = MessageBox(0, "Delete the fax?", "Outbox", MB_YESNO | MB_ICONQUESTION);
    return 0;
}

// A headless desktop has nobody to answer: the box goes to its log with the choice it took,
// which is never Yes.
TEST_F(Host, HeadlessDesktopLogsEachMessageBox) {
    modules::Builtin b;
    b.name = "KSBOX";
    b.win_main = box_main;
    modules::register_builtin(b);
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* err = open_memstream(&buf, &len);
    char* args[] = {const_cast<char*>("kestro"), const_cast<char*>("--display"),
                    const_cast<char*>("headless"), const_cast<char*>("ksbox.exe")};
    // The desktop's messages go to the stream passed as the last argument, so the log line can be
    // captured in memory.
    EXPECT_EQ(host::run(4, args, stdout, err), 0);
    std::fclose(err);
    std::string log(buf, len);
    std::free(buf);
    modules::unregister_builtin("KSBOX");
    EXPECT_EQ(g_box_answer, IDNO);
    EXPECT_NE(log.find("kestro: message box \"Outbox\": Delete the fax? [Yes] [No] -> No\n"),
              std::string::npos)
        << log;
}

TEST_F(Host, FirstStartMakesTheDefaultInstallationAndKeepsUserSettings) {
    ASSERT_TRUE(host::prepare_installation());
    // Holds the path of an INI file as read from the profile and then serves as the file name for
    // the private-profile reads that follow. Each read of value must therefore come before the
    // reads that depend on it.
    char value[144] = {};
    GetProfileString("Kestro Pro", "KestroIni", "", value, sizeof value);
    EXPECT_STREQ(value, "C:\\KESTRO\\KESTRO.INI");
    char doc[144] = {};
    GetPrivateProfileString("Program", "DocPath", "", doc, sizeof doc, value);
    EXPECT_STREQ(doc, "C:\\KESTRO\\DOC\\");
    std::string host;
    EXPECT_EQ(dos_to_host("C:\\KESTRO\\DOC", host), 0);
    // The OCR settings: the engine's formats, the installed languages, the spelling flags.
    GetProfileString("Kestro Pro", "KsOCRIni", "", value, sizeof value);
    EXPECT_STREQ(value, "C:\\KESTRO\\OCR\\KSOCR.INI");
    GetPrivateProfileString("TextFormat", "Text001", "", doc, sizeof doc, value);
    EXPECT_STREQ(doc, "TXT ASCII");
    GetPrivateProfileString("TextFormat", "Text004", "", doc, sizeof doc, value);
    EXPECT_STREQ(doc, "TSV TSV");
    // The default of 9 tells a missing key from a stored 0.
    EXPECT_EQ(GetPrivateProfileInt("Options", "FormatIdx", 9, value), 0);
    GetPrivateProfileString("Languages", "Lang1", "", doc, sizeof doc, value);
    EXPECT_STREQ(doc, "English (eng)");
    GetProfileString("OMNIPAGE", "OP30", "", doc, sizeof doc);
    EXPECT_STREQ(doc, "C:\\KESTRO\\OCR\\");
    ASSERT_EQ(dos_to_host("C:\\KESTRO\\OCR\\OPSPELL.SET", host), 0);
    std::ifstream spell(host, std::ios::binary);
    EXPECT_EQ(spell.get(), 0x27);

    // Ready for a first fax: the receive program starts with the desktop and answers fax calls,
    // the fax printer is installed on COM1 beside the default PDF printer.
    GetProfileString("windows", "load", "", doc, sizeof doc);
    EXPECT_STREQ(doc, "C:\\KESTRO\\KSRECVER.EXE");
    EXPECT_EQ(GetPrivateProfileInt("Receive", "Answer", 0, "C:\\KESTRO\\KESTRO.INI"), 2);
    EXPECT_EQ(GetPrivateProfileInt("Receive", "Control", 0, "C:\\KESTRO\\KESTRO.INI"), 2);
    // 0x2004 has two bits set, 0x2000 and 0x0004, and is 8196 in decimal; the comparison is exact,
    // so a further bit would fail it.
    EXPECT_EQ(GetPrivateProfileInt("Receive", "PosProcessControl", 0, "C:\\KESTRO\\KESTRO.INI"),
              0x2004)
        << "a new fax is told in the notice box";
    GetProfileString("devices", "Kestro Pro Driver", "", doc, sizeof doc);
    EXPECT_STREQ(doc, "KSPRO,COM1");
    GetProfileString("PrinterPorts", "Kestro Pro Driver", "", doc, sizeof doc);
    EXPECT_STREQ(doc, "KSPRO,COM1,15,45");
    GetProfileString("windows", "device", "", doc, sizeof doc);
    EXPECT_STREQ(doc, "PDF Printer,PDF,PDF:");

    // A second start leaves what the user changed.
    WriteProfileString("windows", "load", "");
    // A null value deletes the key, while the empty string above keeps the key with nothing in it.
    // Both are ways to switch a default off, and a second start must restore neither.
    WriteProfileString("devices", "Kestro Pro Driver", nullptr);
    WritePrivateProfileString("Hardware", "ModemType", "2", "C:\\KESTRO\\KESTRO.INI");
    WriteProfileString("Kestro Pro", "KestroIni", "C:\\OTHER\\KESTRO.INI");
    ASSERT_TRUE(host::prepare_installation());
    // KestroIni now names another file, so the modem type is read from the first file by its full
    // path.
    EXPECT_EQ(GetPrivateProfileInt("Hardware", "ModemType", 0, "C:\\KESTRO\\KESTRO.INI"), 2);
    GetProfileString("Kestro Pro", "KestroIni", "", value, sizeof value);
    EXPECT_STREQ(value, "C:\\OTHER\\KESTRO.INI");
    GetProfileString("windows", "load", "", doc, sizeof doc);
    EXPECT_STREQ(doc, "");
    GetProfileString("devices", "Kestro Pro Driver", "", doc, sizeof doc);
    EXPECT_STREQ(doc, "") << "a fax printer the user removed stays removed";
}

} // namespace

namespace {

// The SDL desktop shows help requests in a window; headless they are only logged.
TEST(HelpWindow, ShowsTheRequestAndClosesOnQuit) {
    kestro::test::TempHome home;
    kestro::testkit::Desktop desktop;
    // The viewer is set for the whole process, so it is taken off again at the end of the test.
    kestro::win::set_help_viewer(kestro::host::show_help);
    ASSERT_TRUE(WinHelp(0, "C:\\KESTRO\\KESTRO.HLP", HELP_CONTEXT, 6092));
    // Lets the queued messages run, so that the window is there and painted before its pixels are
    // read.
    desktop.run_until_idle();
    HWND help = FindWindow(kestro::host::kHelpWindowClass, nullptr);
    ASSERT_NE(help, 0);
    EXPECT_TRUE(IsWindowVisible(help));

    // Text is painted in the window's client area.
    RECT rc;
    GetClientRect(help, &rc);
    HDC dc = GetDC(help);
    // Samples every second pixel of every second row, about a quarter of the area. A red value
    // below 100 counts as dark, and at least 21 such samples are needed.
    int dark = 0;
    for (int y = 0; y < rc.bottom; y += 2)
        for (int x = 0; x < rc.right; x += 2)
            if (GetRValue(GetPixel(dc, x, y)) < 100) ++dark;
    ReleaseDC(help, dc);
    EXPECT_GT(dark, 20);

    ASSERT_EQ(desktop.log().back().text, "HELP_CONTEXT 6092");
    WinHelp(0, nullptr, HELP_QUIT, 0);
    desktop.run_until_idle();
    EXPECT_FALSE(IsWindow(help));
    kestro::win::set_help_viewer(nullptr);
    desktop.stop();
}

} // namespace

namespace {

std::string g_c_drive;
int16_t g_event = 0;
// 0x7FFF stands for no status read yet: it is not negative, so the wait in cas_main goes on.
// status_on_disk returns the same value for a file that is absent or too short.
int16_t g_status = 0x7FFF;

// The event's status as the manager last wrote it to its control file.
int16_t status_on_disk(int16_t event) {
    // Event 7 gives /CAS/EVT00007.CTL; an int16_t has at most five digits, so positive numbers
    // keep the name at the same length.
    char name[32];
    std::snprintf(name, sizeof name, "/CAS/EVT%05d.CTL", event);
    std::ifstream f(g_c_drive + name, std::ios::binary);
    BYTE buf[CAS_HEADER_SIZE] = {};
    if (!f.read(reinterpret_cast<char*>(buf), sizeof buf)) return 0x7FFF;
    return kestro::cas::decode_header(buf).event_status;
}

// Submits a CAS task, then waits for it to end without another CAS call.
int cas_main(HINSTANCE, HINSTANCE, LPSTR, int) {
    const int16_t h = CASOPEN(0, 1);
    g_event = CASSUBMITTASK(h, "C:\\T.ECF");
    CASCLOSE(h);
    if (g_event < 0) return 1;
    // With no window the WM_TIMER messages go to the thread's own queue. They wake GetMessage
    // every 200 ms; without them the loop could sleep on and neither see the status nor reach its
    // 40 second limit.
    SetTimer(0, 0, 200, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        if (msg.message != WM_TIMER) continue;
        g_status = status_on_disk(g_event);
        // A negative status is an error and ends the wait as well; the test then fails on g_status
        // instead of running into the time limit.
        if (g_status == CAS_STATUS_DONE || g_status < 0) break;
        if (std::chrono::steady_clock::now() > end) break;
    }
    return 0;
}

TEST_F(Host, DesktopMovesTheCasManagerOnWhileNoProgramCallsIt) {
    kestro::vline::Line line;
    g_c_drive = home.c();
    const std::string pty = line.add_class1_modem();
    ASSERT_FALSE(pty.empty());
    std::filesystem::create_directories(home.path() + "/far");
    kestro::vline::TerminalOptions t;
    t.ident = "FAR END";
    t.receive_dir = home.path() + "/far";
    line.add_terminal(t);
    std::filesystem::create_directories(home.c());
    kestro::cas::reset();
    kestro::cas::Options o;
    o.modem_pty = pty;
    kestro::cas::configure(o);

    kestro::cas::Page page;
    // Forty blank rows, with byte 10 set to 0xFF in rows 0, 4, 8 and so on to 36, which makes ten
    // short marks.
    page.rows.assign(size_t(40) * kestro::cas::Page::kRowBytes, 0);
    for (size_t r = 0; r < 40; r += 4)
        page.rows[r * kestro::cas::Page::kRowBytes + 10] = 0xFF;
    ASSERT_TRUE(kestro::cas::write_dcx(home.c() + "/DOC.DCX", {page}));
    CasControlHeader hdr{};
    hdr.event_type = CAS_EVENT_SEND;
    hdr.file_count = 1;
    // The single file record follows the header directly, so its offset equals the header's size;
    // the buffer below is laid out the same way.
    hdr.file_offset = WORD(CAS_HEADER_SIZE);
    std::snprintf(hdr.phone, sizeof hdr.phone, "%s", "T5551234");
    CasFileRecord rec{};
    rec.file_type = CAS_FILE_DCX;
    std::snprintf(rec.path, sizeof rec.path, "%s", "C:\\DOC.DCX");
    std::vector<BYTE> bytes(CAS_HEADER_SIZE + CAS_FILE_RECORD_SIZE);
    kestro::cas::encode_header(hdr, bytes.data());
    kestro::cas::encode_file_record(rec, bytes.data() + CAS_HEADER_SIZE);
    // The temporary stream closes at the end of this statement, so T.ECF is complete before the
    // program submits it as C:\T.ECF.
    std::ofstream(home.c() + "/T.ECF", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    modules::Builtin b;
    b.name = "KSCASJOB";
    b.win_main = cas_main;
    modules::register_builtin(b);
    char* args[] = {const_cast<char*>("kestro"), const_cast<char*>("kscasjob.exe")};
    EXPECT_EQ(host::run(2, args, stdout, stderr), 0);
    modules::unregister_builtin("KSCASJOB");
    EXPECT_GT(g_event, 0);
    EXPECT_EQ(g_status, CAS_STATUS_DONE);
    // Status 0 from the far end shows that the call also ended well there, not just in the
    // manager's control file.
    EXPECT_EQ(line.wait_terminal(std::chrono::seconds(5)).status, 0);
    kestro::cas::reset();
}

} // namespace

namespace {

// Gives KSLOADT an entry point; the test compares only the lists of names.
int fake_main(HINSTANCE, HINSTANCE, LPSTR, int) {
    return 0;
}

// Only programs of the desktop on a drive start from [windows] load; everything else is
// skipped, so a host command line in WIN.INI never runs.
TEST(LoadList, KeepsProgramsOfTheDesktopOnly) {
    kestro::test::TempHome home;
    kestro::modules::Builtin b;
    b.name = "KSLOADT";
    b.file = "KSLOADT.EXE";
    b.win_main = fake_main;
    kestro::modules::register_builtin(b);
    // Blanks and semicolons both separate entries, and an accepted entry keeps the spelling it
    // had. A bare name without extension is accepted. Refused are a path that climbs with "..",
    // although it ends in a registered program's name, a library, and a name with .BAK after the
    // .EXE.
    struct Case {
        const char* value;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"C:\\KESTRO\\KSLOADT.EXE", {"C:\\KESTRO\\KSLOADT.EXE"}},
        {"notepad.exe;c:\\kestro\\ksloadt.exe  other", {"c:\\kestro\\ksloadt.exe"}},
        {"ksloadt", {"ksloadt"}},
        {"C:\\..\\..\\KSLOADT.EXE /bin/sh;rm", {}},
        {"KSCORE.DLL C:\\KSLOADT.EXE.BAK", {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(kestro::host::load_list_programs(cases[i].value, nullptr), cases[i].expected)
            << "case " << i;
    kestro::modules::unregister_builtin("KSLOADT");
}

// The installer's words for KSMIGRAT come from what the earlier installation holds.
TEST(Migration, WordsOfAnEarlierInstallation) {
    kestro::test::TempHome home;
    for (const char* d : {"C:\\OLDA", "C:\\OLDA\\TX", "C:\\OLDA\\RX", "C:\\OLDB"})
        ASSERT_EQ(kestro::dos::make_dir(d), 0) << d;
    // zbook is written first, so the expected ABOOK.DBF shows that the choice does not follow the
    // order of creation; the name also comes out in capitals.
    std::ofstream(home.c() + "/OLDA/zbook.dbf") << "x";
    std::ofstream(home.c() + "/OLDA/abook.dbf") << "x";
    EXPECT_EQ(kestro::host::migration_words("C:\\OLDA", "WIN2", "C:\\KESTRO\\"),
              "C:\\KESTRO\\ C:\\OLDA\\ C:\\OLDA\\TX\\ C:\\OLDA\\RX\\ C:\\OLDA\\ABOOK.DBF WIN2");
    // OLDB has neither TX nor RX, so the installation directory stands in for both, and with no
    // .dbf file the name falls back to PHONE.DBF. The trailing backslash is given on the opposite
    // argument from the call above, and the result has it on both either way.
    EXPECT_EQ(kestro::host::migration_words("C:\\OLDB\\", "dos3", "C:\\KESTRO"),
              "C:\\KESTRO\\ C:\\OLDB\\ C:\\OLDB\\ C:\\OLDB\\ C:\\OLDB\\PHONE.DBF dos3");
}

} // namespace
