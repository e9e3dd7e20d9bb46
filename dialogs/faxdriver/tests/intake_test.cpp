// Files handed to the fax printer: the fax queue's backend run as CUPS runs it, the spool, and
// documents rendered by Ghostscript into the job's pages.
#include "faxfixture.h"

#include <gdi.h>
#include <kernel.h>
#include <kestro/faxintake.h>
#include <kestro/faxqueue.h>
#include <kestro/testcups.h>
#include <kestro/uikit.h>
#include <ksdocdb.h>
#include <ksimgio.h>
#include <ksjobs.h>
#include <task.h>
#include <user.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
extern char** environ;

namespace ksdialog_test {
namespace {

const std::string kBackend = std::string(KESTRO_BIN_DIR) + "/kestrofax";

// The backend as the scheduler starts it: argv job user title copies options [file], the
// queue's device URI in the environment, the document on standard input.
int run_backend(const std::string& uri, const std::string& user, const std::string& input_path,
                const std::string& job = "7") {
    // With five arguments and no sixth for a file, the backend reads standard input. The options
    // are an empty string, not left out, since arguments count by position. Job number and title
    // make up the spooled name: 7 and "Budget 2027" give 7-Budget_2027.
    std::vector<std::string> argv{kBackend, job, user, "Budget 2027", "1", ""};
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // The backend gets just these three variables and nothing of the test's own environment, so
    // the Kestro home can reach it only through the URI.
    std::vector<std::string> env_s{"DEVICE_URI=" + uri, "PRINTER=kestro-fax-" + user,
                                   "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& e : env_s)
        env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, input_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // Gives the backend's exit code, or -1 when it could not be started or was ended by a signal.
    if (posix_spawn(&pid, kBackend.c_str(), &fa, nullptr, args.data(), env.data()) != 0) return -1;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sorted, because directory order is unspecified and the tests compare whole lists. A directory
// that is missing or unreadable gives an empty list instead of an exception.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

void write_file(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Enough to be recognised as a PDF by its first bytes, but it holds no page; it suits tests that
// end before rendering.
const char kTinyPdf[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

// Hands files to the fax printer over the paths a user's document can take: the backend process,
// fax_file called directly, and the spool emptied by take_spooled_files. The tests then judge the
// outcome by the job queue and the spool's folders.
class Intake : public FaxFixture {
  protected:
    void SetUp() override {
        FaxFixture::SetUp();
        // Puts the default limits back, since a test may have shortened the time and the setting
        // would outlast it.
        kestro::faxdriver::set_intake_limits({});
        setenv("KESTRO_BIN_DIR", KESTRO_BIN_DIR, 1); // where the backend is found
    }
    // A PDF of the PDF printer: one page with a word and a black box.
    std::string make_pdf() {
        HDC dc = CreateDC("PDF", "PDF Printer", "PDF:", nullptr);
        DOCINFO di{sizeof di, "Source", "C:\\SOURCE.PDF"};
        EXPECT_GT(StartDoc(dc, &di), 0);
        HFONT f = CreateFont(-120, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        HGDIOBJ old = SelectObject(dc, f);
        TextOut(dc, 150, 150, "Budget", 6);
        SelectObject(dc, old);
        DeleteObject(f);
        // At the PDF printer's 300 dots per inch the box is 900 / 300 = 3 inches square. The
        // resolution test looks for it a quarter inch further in than these coordinates say,
        // because they count from the printable area and not from the paper's edge.
        PatBlt(dc, 300, 600, 900, 900, BLACKNESS);
        // The file is complete only after EndDoc, so the path is returned after it.
        EXPECT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
        return home_->c() + "/SOURCE.PDF";
    }
    // fax_file in a program's task, Dial Fax answered with a phone number and resolution.
    kestro::faxdriver::IntakeOutcome take(const std::string& path, const std::string& name,
                                          bool fine = true, bool answer = true) {
        // The caption contains the document's name, so name must match what fax_file shows. Pass
        // answer as false for a file that has to be refused before Dial Fax opens.
        if (answer)
            kestro::uikit::answer_dialog("Dial Fax [" + name + "]", [fine](HWND dlg) {
                kestro::uikit::set_text(dlg, 4020, "555 0142");
                CheckDlgButton(dlg, 115, fine ? 1 : 0);
                kestro::uikit::press_button(dlg, 1);
            });
        // Both the task and this function hold the result, so a task that overruns the wait still
        // writes to live memory.
        auto out = std::make_shared<kestro::faxdriver::IntakeOutcome>();
        start([=] {
            *out = kestro::faxdriver::fax_file(path, name);
            return int64_t(0);
        });
        EXPECT_TRUE(finished(30000));
        return *out;
    }
};

TEST_F(Intake, BackendSpoolsOnlyTheQueueUsersDocuments) {
    if (geteuid() != 0) GTEST_SKIP() << "the backend's user checks need root, as CUPS runs it";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // A Kestro home of nobody's, open to the backend.
    std::string base = "/tmp/kestro-backend-XXXXXX";
    // mkdtemp fills in the name in place and makes the directory with mode 0700; it is opened to
    // 0755 afterwards so that nobody can reach the home inside it.
    ASSERT_TRUE(mkdtemp(base.data()));
    chmod(base.c_str(), 0755);
    const std::string home = base + "/home";
    fs::create_directories(home);
    ASSERT_EQ(chown(home.c_str(), uid, gid), 0);
    const std::string uri = "kestrofax:/nobody?home=" + home;
    const std::string pdf = base + "/doc.pdf", text = base + "/doc.txt", ps = base + "/doc.ps";
    write_file(pdf, kTinyPdf);
    write_file(ps, "%!PS\nshowpage\n");
    write_file(text, "plain text\n");

    // The cases run in order on one spool, so each expected list includes what earlier cases left.
    // In the CUPS backend codes, 5 cancels the job, used here for a wrong user or document type,
    // and 1 is a failure, used for a URI without a user.
    struct Case {
        const char* name;
        std::string uri, user, input;
        int code;
        std::vector<std::string> spooled; // new/ afterwards
    } cases[] = {
        {"the queue's user, PDF", uri, "nobody", pdf, 0, {"7-Budget_2027.pdf"}},
        {"a second job of the same title",
         uri,
         "nobody",
         ps,
         0,
         {"7-Budget_2027.pdf", "7-Budget_2027.ps"}},
        {"another user's job", uri, "root", pdf, 5, {"7-Budget_2027.pdf", "7-Budget_2027.ps"}},
        {"not PDF or PostScript",
         uri,
         "nobody",
         text,
         5,
         {"7-Budget_2027.pdf", "7-Budget_2027.ps"}},
        {"a device URI without a user",
         "kestrofax:/",
         "nobody",
         pdf,
         1,
         {"7-Budget_2027.pdf", "7-Budget_2027.ps"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_backend(c.uri, c.user, c.input), c.code) << c.name;
        // Checked after refusals too: a refused job must leave the earlier documents in place and
        // add nothing.
        EXPECT_EQ(names_in(home + "/spool/fax/new"), c.spooled) << c.name;
        EXPECT_EQ(names_in(home + "/spool/fax"), (std::vector<std::string>{"new"}))
            << c.name << ": no part file stays";
    }
    struct stat st {};
    // The backend was started by root, so owner and mode show that it wrote the file as the
    // queue's user and readable by that user alone.
    ASSERT_EQ(stat((home + "/spool/fax/new/7-Budget_2027.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid) << "written as the queue's user";
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Over 64 MiB: the job is cancelled and nothing stays.
    const std::string big = base + "/big.ps";
    {
        std::ofstream out(big, std::ios::binary);
        out << "%!PS\n";
        std::string mb(1024 * 1024, ' ');
        // 65 blocks of 1 MiB after the PostScript signature: the type is accepted and only the
        // size can cause the refusal.
        for (int i = 0; i < 65; ++i)
            out << mb;
    }
    EXPECT_EQ(run_backend(uri, "nobody", big, "8"), 5);
    EXPECT_EQ(names_in(home + "/spool/fax/new").size(), 2u);
    EXPECT_EQ(names_in(home + "/spool/fax"), (std::vector<std::string>{"new"}));
    fs::remove(big);

    // A spool that is a link elsewhere, or a spool of another user, takes nothing.
    const std::string elsewhere = base + "/elsewhere";
    // The target belongs to the queue's user, so the link itself is the only reason left to
    // refuse. The good spool is renamed first to free its name for the link.
    fs::create_directories(elsewhere);
    chown(elsewhere.c_str(), uid, gid);
    fs::rename(home + "/spool/fax", base + "/kept");
    fs::create_directory_symlink(elsewhere, home + "/spool/fax");
    EXPECT_EQ(run_backend(uri, "nobody", pdf, "9"), 1);
    EXPECT_TRUE(names_in(elsewhere).empty());
    // Removes the link and not its target, so that a real directory can take the name.
    fs::remove(home + "/spool/fax");
    // One condition is wrong at a time: first the mode is 0700 but the owner is root, then the
    // owner is right but the mode is 0755. Both must end with code 1.
    fs::create_directories(home + "/spool/fax");
    chmod((home + "/spool/fax").c_str(), 0700);
    EXPECT_EQ(run_backend(uri, "nobody", pdf, "10"), 1) << "root's spool directory";
    EXPECT_TRUE(names_in(home + "/spool/fax").empty());
    chown((home + "/spool/fax").c_str(), uid, gid);
    chmod((home + "/spool/fax").c_str(), 0755);
    EXPECT_EQ(run_backend(uri, "nobody", pdf, "11"), 1) << "a spool open to others";
    fs::remove_all(base);
}

TEST_F(Intake, PdfBecomesAJobAtDialFaxsResolution) {
    const std::string pdf = make_pdf();
    // The same PDF is faxed twice, which works because fax_file only reads it. Jobs add up, so the
    // newest is the last in the list.
    for (bool fine : {true, false}) {
        auto r = take(pdf, "Budget", fine);
        ASSERT_EQ(r.result, kestro::faxdriver::IntakeResult::Queued) << r.reason;
        auto all = jobs();
        ASSERT_FALSE(all.empty());
        EXPECT_STREQ(all.back().PHONE, "555 0142");
        EXPECT_STREQ(all.back().APPL, "Budget");
        int16_t in_file = 0, type = 0;
        char path[81] = {};
        ASSERT_EQ(GETFAXPAGES(all.back().FAXLABEL, 0), 1);
        ASSERT_EQ(GETFAXPAGEFILE(all.back().FAXLABEL, 1, &in_file, &type, path, 0), 0);
        FaxFileInfo info{};
        FAXFILEHANDLE f = OPENFAXFILE(path, FAXOPEN_READ, &info, type);
        FaxPageInfo pi{};
        ASSERT_GT(OPENPAGEFAXFILE(f, in_file, 0, &pi, type), 0);
        EXPECT_EQ(pi.width, 1728);
        // The page covers the whole 11 inch sheet: 11 * 196 = 2156 rows fine and 11 * 98 = 1078
        // normal. The width does not depend on the resolution.
        EXPECT_EQ(pi.height, fine ? 2156 : 1078);
        // The black box, 3 in square 1.25 in from the left and 2.25 in from the top of the
        // paper: a row through its middle is black across it.
        std::vector<uint8_t> band(216 * 100);
        std::vector<uint8_t> rows;
        SHORT got;
        while ((got = READBMPFAXFILE(f, band.data(), WORD(band.size()), type)) > 0)
            rows.insert(rows.end(), band.begin(), band.begin() + got);
        CLOSEFAXFILE(f, type);
        const int lpi = fine ? 196 : 98;
        // The box's middle lies 2.25 + 1.5 = 3.75 inches down: row 735 at 196 lines per inch and
        // row 367 at 98, the fraction dropped.
        const size_t mid = size_t(3.75 * lpi);
        // Ends the test if too few rows came back, since the loop below would read past the end of
        // the vector.
        ASSERT_LT(mid * 216 + 216, rows.size());
        int black = 0;
        for (int x = 0; x < 1728; ++x)
            black += !(rows[mid * 216 + size_t(x / 8)] & (0x80 >> (x % 8)));
        // 204 pixels per inch across make the 3 inch box 612 pixels wide at either resolution; the
        // tolerance of 30 allows for rounding at its edges.
        EXPECT_NEAR(black, 3 * 204, 30) << "fine " << fine;
    }
}

TEST_F(Intake, DocumentsThatCannotBeRenderedMakeNothing) {
    if (!fs::exists("/usr/bin/gs")) GTEST_SKIP() << "Ghostscript is not installed";
    // Two seconds instead of the default 120, so that the endless loop is ended quickly.
    kestro::faxdriver::set_intake_limits({2, "/usr/bin/gs"});
    const std::string dir = home_->path();
    // dial_fax tells how far the file gets. The resolution is chosen in Dial Fax, so PostScript
    // fails only after the dialog, while an unknown type is refused before it. reason is a part of
    // the expected sentence, not the whole.
    struct Case {
        const char* name;
        std::string file, bytes;
        bool dial_fax; // reached Dial Fax
        const char* reason;
    } cases[] = {
        {"an endless PostScript loop", dir + "/loop.ps", "%!PS\n{ 1 pop } loop\n", true,
         "did not finish"},
        {"PostScript reading a host file", dir + "/peek.ps",
         "%!PS\n(/etc/passwd) (r) file 100 string readstring pop == showpage\n", true,
         "could not read"},
        {"neither an image nor PDF or PostScript", dir + "/notes.txt", "Dear all,\n", false,
         "neither a fax image"},
    };
    for (const Case& c : cases) {
        write_file(c.file, c.bytes);
        auto r = take(c.file, "Doc", true, c.dial_fax);
        EXPECT_EQ(r.result, kestro::faxdriver::IntakeResult::Failed) << c.name;
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.name << ": " << r.reason;
        EXPECT_TRUE(jobs().empty()) << c.name;
        // A failure must leave neither a job nor a fax document behind, so both stores are
        // checked.
        LONG docs = 0;
        GETTOTALNUMBEROFFAXDOCS(&docs, 0);
        EXPECT_LE(docs, 0) << c.name;
        // Each case uses the title "Doc"; an answer left unused would otherwise be picked up by
        // the next one.
        kestro::uikit::clear_answers();
    }
    // A file of another user's is refused before anything is opened.
    if (geteuid() == 0) {
        // Giving a file to another user needs root. The file starts like a PDF, so its type cannot
        // be what gets it refused; the reason has to name the owner.
        const std::string theirs = dir + "/theirs.pdf";
        write_file(theirs, kTinyPdf);
        chown(theirs.c_str(), 65534, 65534);
        auto r = take(theirs, "Doc", true, false);
        EXPECT_NE(r.reason.find("another user"), std::string::npos) << r.reason;
    }
}

TEST_F(Intake, AFaxImageKeepsItsPages) {
    // Three normal pages with a bar each, as a scanner would leave them.
    const std::string dos = "C:\\SCAN.KSX";
    FaxFileInfo ci{'0', 0, 0};
    FAXFILEHANDLE w = OPENKSXFILE(dos.c_str(), FAXOPEN_CREATE, &ci);
    ASSERT_TRUE(w);
    for (int p = 1; p <= 3; ++p) {
        FaxPageInfo pi{1728, 100, 0, 0};
        // T4_WHITEONE says that set bits are white, so the 0xFF rows below are blank paper.
        ASSERT_EQ(OPENPAGEKSXFILE(w, SHORT(p), T4_WHITEONE, &pi), 0);
        std::vector<uint8_t> rows(216 * 100, 0xFF);
        // Blackens a single row, number 10 * p: row 10 on page 1, row 20 on page 2 and row 30 on
        // page 3.
        std::fill(rows.begin() + 216 * 10 * p, rows.begin() + 216 * (10 * p + 1), 0x00);
        ASSERT_EQ(WRITEBMPKSXFILE(w, rows.data(), WORD(rows.size())), SHORT(rows.size()));
    }
    // The file is closed before it is copied, so the copy holds the finished image.
    ASSERT_EQ(CLOSEKSXFILE(w), 0);
    const std::string copy = home_->path() + "/scan.ksx";
    // fax_file takes a host path, so the image written under a DOS name is copied to one.
    fs::copy_file(host(dos), copy);
    auto r = take(copy, "Scan", false);
    ASSERT_EQ(r.result, kestro::faxdriver::IntakeResult::Queued) << r.reason;
    auto all = jobs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(GETFAXPAGES(all[0].FAXLABEL, 0), 3);
}

TEST_F(Intake, APdfPrintedToTheFaxQueueBecomesAJob) {
    // Runs the whole way from a print command to a job through a scheduler of the test's own, and
    // is skipped with the reason where that cannot be started.
    kestro::test::PrivateCups cups;
    if (!cups.ok()) GTEST_SKIP() << cups.why();
    const passwd* me = getpwuid(getuid());
    ASSERT_TRUE(me);
    // The queue as --install-fax-queue makes it, with the private scheduler's backends.
    chmod(home_->path().c_str(), 0755);
    std::string message;
    // The backend goes into the private scheduler's directory and not the system's. On failure
    // message says which step went wrong.
    ASSERT_TRUE(kestro::faxdriver::install_fax_queue(
        {cups.dir() + "/bin/backend", "/usr/sbin/lpadmin"}, message))
        << message;
    const std::string queue = kestro::faxdriver::fax_queue_name();
    const std::string pdf = make_pdf();
    // cupsPrintFile gives the job number, or 0 on failure. It returns once the job is queued,
    // before the backend has run, hence the wait for a file in new/ below.
    ASSERT_GT(cupsPrintFile(queue.c_str(), pdf.c_str(), "Budget", 0, nullptr), 0)
        << cupsLastErrorString();
    const std::string incoming = kestro::faxdriver::spool_directory() + "/new";
    ASSERT_TRUE(d().run_until([&] { return !names_in(incoming).empty(); }, 10000))
        << "the backend left nothing in the spool";
    // The caption shows the plain title without the job number that starts the spooled name. The
    // resolution box is left as the dialog sets it.
    kestro::uikit::answer_dialog("Dial Fax [Budget]", [](HWND dlg) {
        kestro::uikit::set_text(dlg, 4020, "555 0177");
        kestro::uikit::press_button(dlg, 1);
    });
    // Starts at -1 so that a task that never ran is not mistaken for one that took nothing.
    auto taken = std::make_shared<int>(-1);
    start([taken] {
        *taken = kestro::faxdriver::take_spooled_files();
        return int64_t(0);
    });
    ASSERT_TRUE(finished(30000));
    EXPECT_EQ(*taken, 1);
    EXPECT_TRUE(names_in(incoming).empty());
    auto all = jobs();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_STREQ(all[0].PHONE, "555 0177");
    EXPECT_EQ(GETFAXPAGES(all[0].FAXLABEL, 0), 1);

    // A spooled file that cannot be faxed goes to failed/ with its reason.
    write_file(incoming + "/9-Notes.pdf", "%PDF-1.4\nnot really\n");
    kestro::uikit::answer_dialog("Dial Fax [Notes]", [](HWND dlg) {
        kestro::uikit::set_text(dlg, 4020, "555 0177");
        kestro::uikit::press_button(dlg, 1);
    });
    start([taken] {
        *taken = kestro::faxdriver::take_spooled_files();
        return int64_t(0);
    });
    ASSERT_TRUE(finished(30000));
    // A failed document does not count as taken, although it leaves new/ for failed/.
    EXPECT_EQ(*taken, 0);
    const std::string failed = kestro::faxdriver::spool_directory() + "/failed";
    EXPECT_EQ(names_in(failed), (std::vector<std::string>{"9-Notes.pdf", "9-Notes.pdf.reason"}));
}

} // namespace
} // namespace ksdialog_test
