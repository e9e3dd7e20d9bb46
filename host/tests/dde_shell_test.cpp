// From a shell: the desktop started with `kestro`, then `kestro-dde` talking to its launcher.
#include "kestro/ddebridge.h"
#include "kestro/vline.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "ksjobs.h"
#include "faxdoc.h"
#include "shell.h"

#include <atomic>
#include <set>
#include <sys/stat.h>

namespace {

using namespace shelltest;
using ::testing::HasSubstr;
using ::testing::Not;

// The pages of a fax document, as the transmit program will read them.
void open_libraries() {
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
}

// The row count in a dBASE table's header, read as another program may be writing it.
long dbf_rows(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[8] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return -1;
    return long(h[4] | h[5] << 8 | h[6] << 16 | unsigned(h[7]) << 24);
}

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
    // `kestro` again raises the running launcher; --list names it.
    EXPECT_EQ(run(home.path(), {bin + "/kestro"}).code, 0);
    Outcome list = run(home.path(), {bin + "/kestro", "--list"});
    EXPECT_EQ(list.code, 0);
    EXPECT_THAT(list.out, HasSubstr("KESTRO.EXE"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        Outcome r = dde(cases[i].args);
        EXPECT_EQ(r.code, cases[i].code) << "case " << i << ": " << r.err;
        if (!cases[i].err.empty()) {
            EXPECT_THAT(r.err, HasSubstr(cases[i].err)) << "case " << i;
        }
    }
}

// SIGTERM ends the session at once: the programs are told, the desktop leaves and tidies up.
TEST_F(Shell, SigtermEndsTheDesktopWithinASecond) {
    ASSERT_TRUE(start_desktop());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(desktop, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(desktop, &status, 0), desktop);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    desktop = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(s, 1.0);
    EXPECT_NE(::access((home.path() + "/kestro-dde.sock").c_str(), F_OK), 0);
}

// Every dBASE table under dir as another program reads it: the header's rows fill the file to
// its end (no half-written record), and python3-dbf reads each record. One line per problem.
std::string table_problems(const std::string& dir) {
    std::string problems;
    std::vector<std::string> tables;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        for (auto& c : ext)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (e.is_regular_file() && ext == ".DBF") tables.push_back(e.path().string());
    }
    if (tables.empty()) return "no tables under " + dir;
    for (const std::string& t : tables) {
        std::ifstream in(t, std::ios::binary);
        unsigned char h[12] = {};
        if (!in.read(reinterpret_cast<char*>(h), sizeof h)) {
            problems += t + ": no header\n";
            continue;
        }
        const uintmax_t rows = h[4] | h[5] << 8 | h[6] << 16 | uintmax_t(h[7]) << 24;
        const uintmax_t header = h[8] | h[9] << 8, record = h[10] | h[11] << 8;
        const uintmax_t size = std::filesystem::file_size(t), end = header + rows * record;
        if (size != end && size != end + 1) // the end-of-file byte is optional
            problems +=
                t + ": " + std::to_string(size) + " bytes for " + std::to_string(rows) + " rows\n";
    }
    const std::string script = dir + "/../read_tables.py";
    std::ofstream(script) << "import sys, dbf\n"
                             "for p in sys.argv[1:]:\n"
                             "    t = dbf.Table(p); t.open(dbf.READ_ONLY)\n"
                             "    n = sum(1 for r in t)\n"
                             "    if n != len(t): print(p, n, len(t))\n"
                             "    t.close()\n";
    std::vector<std::string> args = {"/usr/bin/python3", script};
    args.insert(args.end(), tables.begin(), tables.end());
    Outcome py = run(dir + "/..", args);
    if (py.code != 0 || !py.out.empty()) problems += "python3-dbf: " + py.out + py.err;
    return problems;
}

// SIGTERM while faxes are being queued: the desktop ends within a second, every table reads
// whole in another dBASE reader, and every job the queue confirmed is in it.
TEST_F(Shell, SigtermWhileJobsAreStoredLosesNothing) {
    ASSERT_TRUE(start_desktop());
    const std::string file = home.path() + "/page.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(file, 1, false, 100));
    std::atomic<bool> stop{false};
    std::atomic<int> queued_count{0};
    std::set<unsigned> queued;
    std::thread sender([&] {
        while (!stop) {
            Outcome sent = dde({"send-fax", "--to", "Ann,Acme,555 1234", file});
            unsigned job = 0;
            if (sent.code == 0 && std::sscanf(sent.out.c_str(), "queued as job %u", &job) == 1) {
                queued.insert(job);
                ++queued_count;
            }
        }
    });
    // A few jobs are in; the next one is on its way when the signal comes.
    for (int i = 0; i < 600 && queued_count < 3; ++i)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(30ms);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(desktop, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(desktop, &status, 0), desktop);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    desktop = 0;
    stop = true;
    sender.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(s, 1.0);
    ASSERT_GE(queued.size(), 3u);
    EXPECT_EQ(table_problems(home.path() + "/c/KESTRO"), "");
    open_libraries();
    for (unsigned job : queued) {
        FaxJobRecord r{};
        EXPECT_EQ(GETFAXJOB(WORD(job), &r), 0) << "job " << job;
        EXPECT_EQ(r.JOB, job) << "job " << job;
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

TEST_F(Shell, SendFaxQueuesAThreePageTiffWithItsRecipients) {
    ASSERT_TRUE(start_desktop());
    const std::string file = home.path() + "/three pages.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(file, 3, true, 300));
    Outcome sent =
        dde({"send-fax", "--to", "Ann Archer,Acme Ltd,555 1234", "--to",
             "Bob Baker,Bits,(555) 987-6543", "--fine", "--at", "1995-12-31 14:30", file});
    ASSERT_EQ(sent.code, 0) << sent.err;
    unsigned job = 0;
    ASSERT_EQ(std::sscanf(sent.out.c_str(), "queued as job %u", &job), 1) << sent.out;

    // A file without recipients, or one that is no fax image or document, queues nothing.
    {
        kestro::ddebridge::Client c;
        kestro::ddebridge::Reply r;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_TRUE(c.open(home.path() + "/kestro-dde.sock"));
        ASSERT_TRUE(c.call({kestro::ddebridge::Op::Connect, "KESTRO", "SendFax", {}}, r, 5000));
        ASSERT_TRUE(c.call({kestro::ddebridge::Op::SendFile, "three.tif", {}, {}}, r, 5000, fd));
        ::close(fd);
        EXPECT_EQ(r.status, kestro::ddebridge::Status::Refused);
        EXPECT_THAT(r.text, HasSubstr("poke To first"));
    }
    const std::string text = home.path() + "/notes.txt";
    std::ofstream(text) << "not a fax\n";
    Outcome refused = dde({"send-fax", "--to", "Ann,Acme,555 1234", text});
    EXPECT_EQ(refused.code, 1);
    EXPECT_THAT(refused.err, HasSubstr("refused"));
    stop_desktop();
    // The first fax of a fresh installation finds its queue made, with no box about it.
    EXPECT_THAT(desktop_log(), Not(HasSubstr("ERR_KSDATA")));

    // The queue as the transmit program will find it.
    open_libraries();
    std::vector<FaxJobRecord> jobs;
    static std::vector<FaxJobRecord>* all;
    all = &jobs;
    FaxJobRecord buffer{};
    ENUMFAXJOBS(
        [](FaxJobRecord* r, LONG) -> int16_t {
            all->push_back(*r);
            return 0;
        },
        &buffer);
    ASSERT_EQ(jobs.size(), 1u);
    const FaxJobRecord& r = jobs[0];
    EXPECT_EQ(r.JOB, job);
    EXPECT_EQ(r.SETNUM, 2);
    EXPECT_EQ(r.RESOLUTION, 1);
    EXPECT_EQ(r.SCHDATE, WORD(15 << 9 | 12 << 5 | 31));
    EXPECT_EQ(r.SCHTIME, WORD(14 << 11 | 30 << 5));
    EXPECT_STREQ(r.NAME, "Ann Archer");
    EXPECT_STREQ(r.PHONE, "555 1234");
    const std::vector<Bits> pages = document_pages(r.FAXLABEL), sent_pages = tiff_pages(file);
    ASSERT_EQ(sent_pages.size(), 3u);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t p = 0; p < 3; ++p)
        EXPECT_TRUE(pages[p] == sent_pages[p]) << "page " << p + 1;
}

// The fax printer starts the transmit program, which dials out on COM1 at once; resuming the
// queue while that call is on does not send the job a second time.
TEST_F(Shell, SentFileReachesTheFarEndOnceWhileTheQueueIsResumed) {
    ASSERT_TRUE(start_desktop());
    const std::string file = home.path() + "/three pages.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(file, 3, true, 300));
    Outcome sent = dde({"send-fax", "--to", "Ann Archer,Acme Ltd,555 1234", file});
    ASSERT_EQ(sent.code, 0) << sent.err;

    auto vline = [&](const char* verb) { return run(home.path(), {bin + "/kestro-vline", verb}); };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    bool in_call = false;
    while (!in_call && std::chrono::steady_clock::now() < deadline) {
        in_call = vline("status").out.find("in call") != std::string::npos;
        if (!in_call) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(in_call) << "no call on COM1";
    EXPECT_THAT(run(home.path(), {bin + "/kestro", "--list"}).out, HasSubstr("KSSENDER.EXE"));
    EXPECT_EQ(dde({"KESTRO", "Control", "execute", "ActivateFaxes"}).code, 0);

    // The far end names its file once the call has ended.
    std::string status;
    for (int i = 0; i < 2400; ++i) {
        status = vline("status").out;
        if (status.find("last call") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_THAT(status, HasSubstr(", 3 page(s)"));
    ASSERT_EQ(received(home.path()).size(), 1u) << status;
    const std::vector<Bits> want = tiff_pages(file), got = tiff_pages(received(home.path())[0]);
    ASSERT_EQ(want.size(), 3u);
    ASSERT_EQ(got.size(), 3u);
    for (size_t p = 0; p < 3; ++p)
        EXPECT_TRUE(arrived(want[p], got[p])) << "page " << p + 1;

    // The transmit program logs the call once it has hung up; no second call follows.
    const std::string tx = home.path() + "/c/KESTRO/TX/";
    for (int i = 0; i < 600 && (dbf_rows(tx + "KSTXL.DBF") < 1 || dbf_rows(tx + "KSSCH.DBF") != 0);
         ++i)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(3s);
    EXPECT_THAT(vline("status").out, HasSubstr("OK idle"));
    EXPECT_EQ(received(home.path()).size(), 1u);
    stop_desktop();
    EXPECT_THAT(desktop_log(), Not(HasSubstr("message box")));
    open_libraries();
    LONG queued = -1, logged = -1;
    EXPECT_EQ(GETFAXJOBTOTALENTRIES(&queued), 0);
    EXPECT_EQ(GETTXLOGTOTALENTRIES(&logged), 0);
    EXPECT_EQ(queued, 0);
    ASSERT_EQ(logged, 1);
    FaxJobRecord entry{};
    ASSERT_EQ(GETTXLOGBYENTRY(1, &entry), 0);
    EXPECT_EQ(entry.STATUS, 0) << std::hex << entry.STATUS;
    EXPECT_EQ(entry.PAGEDONE, 3);
}

} // namespace
