// KSSENDER as it runs in the desktop: jobs queued through KSJOBS go out over the virtual line and
// arrive at the far end page for page; the program's window as a new user meets it.
#include "fax_pages.h"
#include "install.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/uikit.h"
#include "kestro/vline.h"
#include "kestro/wininternal.h"
#include "shellapi.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "ksjobs.h"
#include "sender.h"
#include "task.h"
#include "user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kestro;

// A row is 1728 pixels, which makes 216 bytes, so the four rows come to 864 bytes.
constexpr size_t kLead = 4 * 216; // the white rows before each received page

// Runs the real program on a test desktop with a home directory of its own. The order matters for
// a test with special needs: set up the line, prepare the installation, write the settings, then
// call start, after which jobs can be queued. The line may be left out; the desktop's default COM1
// is then used.
struct Sender : ::testing::Test {
    test::TempHome home;
    std::unique_ptr<testkit::Desktop> desk;
    std::unique_ptr<vline::Line> line;
    std::string far_dir;
    HWND main = 0;

    // The desktop stops before the line goes away, because its program may still have the line's
    // modem open. Without a successful start desk is null.
    void TearDown() override {
        if (desk) desk->stop();
        desk.reset();
        line.reset();
    }
    static const char* ini() { return "C:\\KESTRO\\KESTRO.INI"; }
    // Used after prepare_installation and before start, so that the program finds the value when
    // it comes up. start prepares the installation once more, and the tests rely on these values
    // outliving that.
    static void set(const char* section, const char* key, const char* value) {
        WritePrivateProfileString(section, key, value, ini());
    }
    // A line of the test's own with a Class 1 modem (or Class 2) on COM1.
    void own_line(vline::Faults faults = {}, bool class2 = false, int no_answer_ms = 2000) {
        vline::LineOptions o;
        o.faults = faults;
        o.no_answer_ms = no_answer_ms;
        // The order is line, modem, far terminal, then the COM1 setting, since the setting needs
        // the name of the pty that the modem got. An ASSERT that fails in here leaves this helper
        // but not the test that called it.
        line = std::make_unique<vline::Line>(o);
        const std::string pty = class2 ? line->add_class2_modem() : line->add_class1_modem();
        ASSERT_FALSE(pty.empty());
        far_dir = home.path() + "/far";
        fs::create_directories(far_dir);
        vline::TerminalOptions t;
        t.ident = "FAR END";
        t.receive_dir = far_dir;
        line->add_terminal(t);
        // Points the program's COM1 at the virtual modem in place of the desktop's default line.
        home.settings("COM1=" + pty + "\n");
    }
    // A busy line of the test's own, redials Interval 5 minutes apart, then the program.
    void start_busy(const char* retries) {
        // The busy fault lasts until a test calls set_faults with an empty value, so each attempt
        // before that ends busy.
        vline::Faults busy;
        busy.dial = vline::Dial::busy;
        own_line(busy);
        ASSERT_TRUE(host::prepare_installation());
        set("Transmit", "Retry", retries);
        set("Transmit", "Interval", "5");
        start();
    }
    // The desktop's default installation, then the program started in it.
    void start(bool clock_simulated = false) {
        kestro::modules::set_program_dir(KESTRO_BIN_DIR);
        ASSERT_TRUE(host::prepare_installation());
        set("Transmit", "Wait", "60");
        // The desktop is created once per test. With a simulated clock a test moves time itself
        // through advance.
        if (!desk) desk = std::make_unique<testkit::Desktop>(clock_simulated);
        // By the Windows convention results below 32 are error codes.
        ASSERT_GE(desk->run_program("KSSENDER.EXE"), 32u);
        // The program has to work through its start-up messages before its main window can be
        // looked up by class.
        desk->run_until_idle();
        main = FindWindow("KesSendFax", nullptr);
        ASSERT_NE(main, 0);
    }
    // A job of the pages queued through KSJOBS and announced to the program.
    WORD queue(const std::vector<std::vector<BYTE>>& pages, bool fine, WORD control = 0,
               const char* phone = "5551234", bool announce = true) {
        kestro::dos::make_dir("C:\\IN");
        // The counter gives each queued job a source file of its own within the test.
        char file[40];
        std::snprintf(file, sizeof file, "C:\\IN\\D%u.KSX", unsigned(++files_));
        EXPECT_TRUE(write_ksx(file, pages, fine));
        FaxDocRecord doc{};
        // The document is created and validated first, then the page file is added to it; the
        // label it got is what ties the job to its pages.
        doc.wType = 0;
        EXPECT_EQ(CREATEFAXDOC(&doc, nullptr, 0), 0);
        EXPECT_EQ(VALIDATEFAXDOC(&doc, 0), 0);
        EXPECT_EQ(ADDFAXFILEEXT(doc.FaxLabel, FILETYPE(file), file, 1, -1, 0), 0);
        FaxJobRecord r{};
        const WORD job = CREATEFAXJOB(&r);
        EXPECT_NE(job, 0);
        r.JOB = job;
        r.CONTROL = WORD(FAXJOB_SUITE | control | (fine ? FAXJOB_FINE : 0));
        // The queue record takes the resolution as 200 or 100, while the log entry reports 1 or 0
        // for it.
        r.RESOLUTION = fine ? 200 : 100;
        // A group of one, so the end of the call queues no further member.
        r.SETITEM = r.SETNUM = 1;
        r.SETID = job;
        r.FILES = 1;
        r.PAGES = WORD(pages.size());
        r.PAGE1 = 1;
        r.FAXLABEL = doc.FaxLabel;
        std::strcpy(r.NAME, "Ada Lovelace");
        std::strcpy(r.COMPANY, "Engines");
        std::strcpy(r.APPL, "Test");
        std::snprintf(r.PHONE, sizeof r.PHONE, "%s", phone);
        // Scheduled for the present moment, so the job is due as soon as the program hears of it.
        GETDATE(&r.SCHDATE);
        GETTIME(&r.SCHTIME);
        // The job is made ready only after it is inserted and its document is linked, and command
        // 5900 comes last. The program looks at the queue on that command and must find a complete
        // job.
        EXPECT_EQ(INSERTFAXJOB(job, &r), 0);
        LINKFAXDOC(doc.FaxLabel, 0);
        EXPECT_EQ(VALIDATEFAXJOB(job, 1), 0);
        // Without the announcement a test can still change the schedule or the group before the
        // program learns of the job.
        if (announce) SendMessage(main, WM_COMMAND, 5900, job);
        return job;
    }
    LONG tx_entries() {
        LONG n = 0;
        GETTXLOGTOTALENTRIES(&n);
        return n;
    }
    // Each finished attempt adds one entry, so waiting for n entries waits for the n-th call of
    // the test, successful or not. False means that the time ran out first.
    bool wait_log(LONG entries, uint32_t ms) {
        return desk->run_until([&] { return tx_entries() >= entries; }, ms);
    }
    LONG queued() {
        LONG n = 0;
        GETFAXJOBTOTALENTRIES(&n);
        return n;
    }
    // The received pages after the first `skip` (a cover page) equal the sent ones.
    static void expect_pages(const std::string& tiff, const std::vector<std::vector<BYTE>>& pages,
                             size_t skip) {
        // The page count must match exactly, cover included. Each page is then compared byte for
        // byte from kLead on; additional rows after the sent ones are tolerated.
        const auto got = read_tiff(tiff, nullptr);
        ASSERT_EQ(got.size(), pages.size() + skip) << tiff;
        for (size_t p = 0; p < pages.size(); ++p) {
            const auto& g = got[p + skip];
            ASSERT_GE(g.size(), pages[p].size() + kLead) << "page " << p;
            EXPECT_TRUE(std::equal(pages[p].begin(), pages[p].end(), g.begin() + kLead))
                << "page " << p;
        }
    }
    // The page number goes into make_page, so swapped or repeated pages show up in the comparison.
    static std::vector<std::vector<BYTE>> three(int rows) {
        std::vector<std::vector<BYTE>> pages;
        for (int p = 0; p < 3; ++p)
            pages.push_back(make_page(p, rows));
        return pages;
    }
    // The order of a directory walk is unspecified, hence the sort. A directory that does not
    // exist yet yields an empty list through the error code, so callers can poll with this.
    static std::vector<std::string> received(const std::string& dir) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() == ".tif") out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Entries count from 1. If the read fails the record stays zeroed, which also reads as STATUS
    // 0, so callers wait for the entry first.
    FaxJobRecord log_entry(LONG entry) {
        FaxJobRecord r{};
        GETTXLOGBYENTRY(entry, &r);
        return r;
    }
    // The text of a field of the control bar (2) or the status bar (3).
    std::string field(int bar, int id) {
        char buf[200] = "";
        GetDlgItemText(GetDlgItem(main, bar), id, buf, sizeof buf);
        return buf;
    }
    int files_ = 0;
};

// Queued through KSJOBS and sent over the desktop's own COM1: the far end receives every page
// as it was sent, in fine and normal resolution, behind the cover page.
class DefaultLine : public Sender, public ::testing::WithParamInterface<bool> {};

TEST_P(DefaultLine, QueuedJobArrivesPageForPage) {
    const bool fine = GetParam();
    // Print after sending, with no print manager installed: reported, nothing left behind.
    if (!fine) {
        // The installation must exist before the setting can be written, so it is prepared here
        // ahead of start.
        ASSERT_TRUE(host::prepare_installation());
        set("Transmit", "ExtendControl", "2");
    }
    start();
    const auto pages = three(fine ? 300 : 150);
    // The fine run carries the cover page and the normal run goes without, so both ways of
    // counting received pages are covered by the two parameters.
    const WORD job = queue(pages, fine, fine ? FAXJOB_COVERPAGE : 0);
    ASSERT_TRUE(wait_log(1, 150000));
    const FaxJobRecord e = log_entry(1);
    EXPECT_EQ(e.JOB, job);
    EXPECT_EQ(e.STATUS, 0) << std::hex << e.STATUS;
    EXPECT_EQ(e.RESOLUTION, fine ? 1 : 0);
    const std::string dir = home.path() + "/fax/in";
    // The log entry and the far end's file need not appear together, so the file gets a wait of
    // its own, and another half second passes before it is read.
    ASSERT_TRUE(desk->run_until([&] { return !received(dir).empty(); }, 10000));
    desk->advance(500);
    expect_pages(received(dir).front(), pages, fine ? 1 : 0);
    EXPECT_EQ(queued(), 0) << "the sent job left the queue";
    // The end of the call has to undo its effects: the status text is idle again, the scheduler
    // has no job, and the port is free for other programs.
    EXPECT_EQ(field(2, 1001), "Idle");
    EXPECT_EQ(sender::state().scheduler->state(), sender::SENDER_IDLE);
    EXPECT_FALSE(sender::state().scheduler->port_claimed());
    EXPECT_EQ(field(3, 0), "Job " + std::to_string(job) + " transmitted OK");
}

INSTANTIATE_TEST_SUITE_P(Resolutions, DefaultLine, ::testing::Values(true, false));

// The same job through the Class 2 driver, the SendFax command set driver and CAS.
class OtherDrivers : public Sender, public ::testing::WithParamInterface<int> {};

TEST_P(OtherDrivers, QueuedJobArrivesPageForPage) {
    // Declared outside the switch because the modem has to go on living after its case has set it
    // up, through the whole call.
    std::unique_ptr<vline::SendFaxModem> modem;
    std::string dir = home.path() + "/fax/in";
    // Each case differs in where the far end stores its pages, so dir is set along with the modem.
    // The last case keeps the desktop's default directory.
    switch (GetParam()) {
    case 0:
        own_line({}, true);
        dir = far_dir;
        ASSERT_TRUE(host::prepare_installation());
        set("Hardware", "ModemType", "2");
        set("Transmit", "FlowControl", "2");
        set("Transmit", "InitializeModem", "AT&F");
        break;
    // This modem takes the place of both line and terminal: it has its own pty for COM1 and writes
    // what it receives into the directory named in the script.
    case 1: {
        vline::SendFaxScript script;
        dir = home.path() + "/far";
        fs::create_directories(dir);
        script.receive_dir = dir;
        modem = std::make_unique<vline::SendFaxModem>(script);
        home.settings("COM1=" + modem->pty() + "\n");
        ASSERT_TRUE(host::prepare_installation());
        set("Hardware", "ModemType", "0");
        set("Transmit", "FlowControl", "3");
        set("Transmit", "DataControl", "0");
        set("Transmit", "InitializeModem", "AT&F");
        break;
    }
    default:
        home.settings("CASBOARD=COM1\n");
        ASSERT_TRUE(host::prepare_installation());
        set("Hardware", "ModemType", "3");
        break;
    }
    start();
    const auto pages = three(120);
    // Group, schedule and document are the same as for the default line; the driver is chosen by
    // the ModemType setting alone.
    const WORD job = queue(pages, false);
    ASSERT_TRUE(wait_log(1, 150000));
    const FaxJobRecord e = log_entry(1);
    EXPECT_EQ(e.JOB, job);
    EXPECT_EQ(e.STATUS, 0) << std::hex << e.STATUS;
    ASSERT_TRUE(desk->run_until([&] { return !received(dir).empty(); }, 20000));
    desk->advance(1000);
    const auto got = read_tiff(received(dir).front(), nullptr);
    ASSERT_EQ(got.size(), pages.size());
    // The page count is exact here too, but the content is checked with holds_page, so no fixed
    // offset is written into this test.
    for (size_t p = 0; p < pages.size(); ++p)
        EXPECT_TRUE(holds_page(got[p], pages[p])) << "page " << p;
    EXPECT_EQ(queued(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OtherDrivers, ::testing::Values(0, 1, 2));

} // namespace

namespace {

// The document the line gets, prepared in the running program's installation.
struct Prepare : Sender {
    // The program must be running because these tests call its document functions in the
    // installation it has set up. No job is queued, so no call is made.
    void SetUp() override { start(true); }
    // The files are added in the order given, which is the page order that the mixed case below
    // checks.
    DWORD doc_of(const std::vector<std::pair<std::string, SHORT>>& files) {
        FaxDocRecord doc{};
        EXPECT_EQ(CREATEFAXDOC(&doc, nullptr, 0), 0);
        EXPECT_EQ(VALIDATEFAXDOC(&doc, 0), 0);
        for (const auto& [f, t] : files)
            EXPECT_EQ(ADDFAXFILEEXT(doc.FaxLabel, t, f.c_str(), 1, -1, 0), 0) << f;
        return doc.FaxLabel;
    }
    // Pages of a document as 1728-pixel rows (1 = black), read through its page files.
    std::vector<std::vector<BYTE>> pages_of(DWORD label) {
        // A page that cannot be opened ends the loop early. The result is then shorter than
        // expected and fails the caller's comparison, so nothing is reported here.
        std::vector<std::vector<BYTE>> out;
        const int n = GETFAXPAGES(label, 0);
        for (int p = 1; p <= n; ++p) {
            int16_t in_file = 0, type = 0;
            char path[144] = "";
            if (GETFAXPAGEFILE(label, int16_t(p), &in_file, &type, path, 0) != 0) break;
            FaxFileInfo fi{};
            FAXFILEHANDLE h = OPENFAXFILE(path, 0, &fi, type);
            if (!h) break;
            FaxPageInfo pi{};
            OPENPAGEFAXFILE(h, in_file, 0, &pi, type);
            // The band takes 40 rows of 216 bytes at a time; the loop goes on until a read brings
            // 0 bytes or an error.
            std::vector<BYTE> rows, band(216 * 40);
            for (SHORT k; (k = READBMPFAXFILE(h, band.data(), WORD(band.size()), type)) > 0;)
                rows.insert(rows.end(), band.begin(), band.begin() + k);
            CLOSEPAGEFAXFILE(h, type);
            CLOSEFAXFILE(h, type);
            // The files are read with 1 as white while the test pages have 1 as black, so the bits
            // are turned over before the comparison.
            for (BYTE& b : rows)
                b = BYTE(~b);
            out.push_back(rows);
        }
        return out;
    }
};

TEST_F(Prepare, KsxPagesForCasBecomeDcx) {
    kestro::dos::make_dir("C:\\IN");
    const auto pages = three(60);
    ASSERT_TRUE(write_ksx("C:\\IN\\A.KSX", pages, false));
    FaxJobRecord job{};
    job.FAXLABEL = doc_of({{"C:\\IN\\A.KSX", 0}});
    // KSX pages cannot go to a DCX target as they are, so a second document must appear under its
    // own label and hold the same pixels.
    EXPECT_EQ(sender::prepare_temp_document(job, FAXFILE_DCX, 0), 0);
    // The unary plus turns the record's field into a plain value, so the check does not bind a
    // reference to the field itself.
    ASSERT_NE(+job.TEMPFLABEL, 0u);
    ASSERT_NE(+job.TEMPFLABEL, +job.FAXLABEL);
    EXPECT_EQ(pages_of(job.TEMPFLABEL), pages);
}

} // namespace

namespace {

// Writes pages of `width` pixels (rows of whole bytes in PCX and DCX files, of whole 16-bit
// words in the others; 1 = black) as a file of the type, through the interface that takes every
// type's rows as 1 = white.
bool write_pages(const char* dos, SHORT type, WORD width,
                 const std::vector<std::vector<BYTE>>& pages) {
    // Returns false at the first step that fails; the callers assert on the result, so a test does
    // not go on with a half-written source file.
    FaxFileInfo fi{'0', 0, 0};
    FAXFILEHANDLE h = OPENFAXFILE(dos, FAXOPEN_CREATE, &fi, type);
    if (!h) return false;
    const bool pcx = type == FAXFILE_PCX || type == FAXFILE_DCX;
    // The row length depends on the type: 1700 pixels take 213 bytes in PCX and DCX but 214 in the
    // word-aligned types. At 1728 pixels both come to 216.
    const WORD row = pcx ? WORD((width + 7) / 8) : WORD((width + 15) / 16 * 2);
    for (size_t p = 0; p < pages.size(); ++p) {
        // The number of rows follows from the size of the page, so the buffer has to consist of
        // whole rows of this length.
        FaxPageInfo pi{width, WORD(pages[p].size() / row), 0, 0};
        if (OPENPAGEFAXFILE(h, SHORT(p + 1), FAXOPEN_CREATE, &pi, type) < 0) return false;
        std::vector<BYTE> rows = pages[p];
        for (BYTE& b : rows)
            b = BYTE(~b);
        // The length is passed as a 16-bit value, so a page must stay below 65536 bytes, which is
        // 303 rows of 216.
        if (WRITEBMPFAXFILE(h, rows.data(), WORD(rows.size()), type) < 0) return false;
        CLOSEPAGEFAXFILE(h, type);
    }
    return CLOSEFAXFILE(h, type) == 0;
}

// A PCX page 1700 pixels wide (213 bytes a row), and the same page padded to 1728 with white.
std::vector<BYTE> narrow_page(int rows) {
    // The first 212 bytes of a row are 1696 pixels. Every third row has the other half of each
    // byte black, so a shift by a row or by half a byte would be noticed.
    std::vector<BYTE> b(size_t(rows) * 213, 0);
    for (int r = 0; r < rows; ++r) {
        std::memset(b.data() + r * 213, r % 3 ? 0x0F : 0xF0, 212);
        // All eight bits are set on purpose. The conversion must cut the four that lie beyond
        // pixel 1699, otherwise they would show as black in the padding.
        b[size_t(r) * 213 + 212] = 0xFF; // pixels 1696..1703: only 1696..1699 are the page's
    }
    return b;
}
std::vector<BYTE> padded(const std::vector<BYTE>& narrow) {
    const size_t rows = narrow.size() / 213;
    std::vector<BYTE> b(rows * 216, 0);
    for (size_t r = 0; r < rows; ++r) {
        // Copies the 212 full bytes. The byte after them becomes 0xF0, which keeps pixels 1696 to
        // 1699, and the remaining three bytes stay 0, which is white.
        std::memcpy(b.data() + r * 216, narrow.data() + r * 213, 212);
        b[r * 216 + 212] = 0xF0;
    }
    return b;
}

// The page files of the document directory.
size_t doc_count() {
    std::string dir;
    kestro::dos_to_host("C:\\KESTRO\\DOC", dir);
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        n += e.path().extension() == ".KSX" || e.path().extension() == ".DCX" ||
             e.path().extension() == ".ksx" || e.path().extension() == ".dcx";
    return n;
}

TEST_F(Prepare, PagesTakeTheFormTheLineNeeds) {
    kestro::dos::make_dir("C:\\IN");
    const auto pages = three(40);
    const auto narrow = narrow_page(30);
    // Two files of 64 pages make 128 pages to convert, the count at which the last case expects
    // the job to fail. Pages of four rows keep the files small.
    std::vector<std::vector<BYTE>> many; // two files of 64 pages
    for (int p = 0; p < 64; ++p)
        many.push_back(make_page(p, 4));
    // The sources are written by a function per case, so they are created just before their case
    // runs. The functions refer to the page vectors above, which must therefore outlive the table.
    struct Case {
        const char* what;
        std::function<bool()> write; // the source files
        std::vector<std::pair<std::string, SHORT>> files;
        SHORT target;
        WORD rc;
        bool own; // the job's own document is sent
        std::vector<std::vector<BYTE>> expect;
    } cases[] = {
        {"KSX as it is",
         [&] { return write_ksx("C:\\IN\\K.KSX", pages, false); },
         {{"C:\\IN\\K.KSX", 0}},
         0,
         0,
         true,
         pages},
        {"TIFF re-coded",
         [&] { return write_pages("C:\\IN\\T.TIF", FAXFILE_TIFF, 1728, pages); },
         {{"C:\\IN\\T.TIF", 5}},
         0,
         0,
         false,
         pages},
        {"narrow PCX padded with white",
         [&] { return write_pages("C:\\IN\\N.PCX", FAXFILE_PCX, 1700, {narrow}); },
         {{"C:\\IN\\N.PCX", 4}},
         0,
         0,
         false,
         {padded(narrow)}},
        {"KSX and TIFF mixed in order",
         [&] {
             return write_ksx("C:\\IN\\M.KSX", {pages[0]}, false) &&
                    write_pages("C:\\IN\\M.TIF", FAXFILE_TIFF, 1728, {pages[1], pages[2]});
         },
         {{"C:\\IN\\M.KSX", 0}, {"C:\\IN\\M.TIF", 5}},
         0,
         0,
         false,
         pages},
        {"DCX referenced under CAS",
         [&] { return write_pages("C:\\IN\\D.DCX", FAXFILE_DCX, 1728, pages); },
         {{"C:\\IN\\D.DCX", 3}},
         3,
         0,
         true,
         pages},
        {"128 pages to convert fail the job",
         [&] {
             return write_pages("C:\\IN\\L.TIF", FAXFILE_TIFF, 1728, many) &&
                    write_pages("C:\\IN\\L2.TIF", FAXFILE_TIFF, 1728, many);
         },
         {{"C:\\IN\\L.TIF", 5}, {"C:\\IN\\L2.TIF", 5}},
         0,
         sender::STATUS_PAGE_FILE,
         false,
         {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.write()) << c.what;
        FaxJobRecord job{};
        job.FAXLABEL = doc_of(c.files);
        // Counted after the job's own document exists, so a difference later on comes from the
        // temporary document alone.
        const size_t before = doc_count();
        EXPECT_EQ(sender::prepare_temp_document(job, c.target, 0), c.rc) << c.what;
        // On failure the job must not be left with a label, and pages already converted must be
        // gone from the directory.
        if (c.rc) {
            EXPECT_EQ(+job.TEMPFLABEL, 0u) << c.what;
            EXPECT_EQ(doc_count(), before) << c.what << ": no temporary document remains";
            continue;
        }
        // When the pages already have the right form, the temporary label is the job's own label
        // and no file is added. Otherwise the label must differ, so that the original document is
        // not changed.
        if (c.own) {
            EXPECT_EQ(+job.TEMPFLABEL, +job.FAXLABEL) << c.what;
            EXPECT_EQ(doc_count(), before) << c.what;
        } else {
            EXPECT_NE(+job.TEMPFLABEL, +job.FAXLABEL) << c.what;
        }
        // Read back through the temporary label in both cases, which checks the pages that would
        // really go to the line.
        const auto got = pages_of(job.TEMPFLABEL);
        EXPECT_EQ(got, c.expect) << c.what;
    }
}

// The document still lists its page, but the file behind it is gone. The conversion has to read it
// and must report the page file error without leaving a label or a file.
TEST_F(Prepare, MissingPageFileFailsTheJob) {
    kestro::dos::make_dir("C:\\IN");
    ASSERT_TRUE(write_pages("C:\\IN\\G.TIF", FAXFILE_TIFF, 1728, three(20)));
    FaxJobRecord job{};
    job.FAXLABEL = doc_of({{"C:\\IN\\G.TIF", 5}});
    int16_t in_file = 0, type = 0;
    char path[144] = "";
    // The path is asked for while the document is intact, then translated to the host's form,
    // since the file is removed through the host's file system.
    ASSERT_EQ(GETFAXPAGEFILE(job.FAXLABEL, 1, &in_file, &type, path, 0), 0);
    std::string host;
    ASSERT_EQ(kestro::dos_to_host(path, host), 0);
    fs::remove(host);
    // Counted after the removal, so the deleted file cannot mask a temporary file left behind.
    const size_t before = doc_count();
    EXPECT_EQ(sender::prepare_temp_document(job, 0, 0), sender::STATUS_PAGE_FILE);
    EXPECT_EQ(+job.TEMPFLABEL, 0u);
    EXPECT_EQ(doc_count(), before);
}

} // namespace

namespace {

// The window as a new user meets it, with jobs due tomorrow so that none goes out.
struct Window : Sender {
    // The simulated clock lets the drop test pass several seconds with advance without waiting for
    // them.
    void SetUp() override { start(true); }
    WORD later_job() {
        // Queued without the announcement because the job is due at once at this point. The
        // program hears of it only after the schedule has been moved.
        const WORD job = queue(three(10), false, 0, "5551234", false);
        WORD d = 0;
        GETDATE(&d);
        // The date goes in the high word, and 0x6000 is 12 << 11, so the time is noon. Adding 1 to
        // the packed date at the end of a month gives no real day, but the number is still larger
        // than today's, which is enough to keep the job waiting.
        SETFAXJOBSCHEDULE(job, DWORD(WORD(d + 1)) << 16 | 0x6000);
        SendMessage(main, WM_COMMAND, 5900, job);
        desk->run_until_idle();
        return job;
    }
    HWND bar() { return GetDlgItem(main, 2); }
    // A button of the control bar, clicked with the mouse.
    void push(int id) {
        const HWND b = GetDlgItem(bar(), id);
        ASSERT_TRUE(IsWindowVisible(b)) << id;
        uikit::click(*desk, b);
        desk->run_until_idle();
    }
    HWND table() { return GetDlgItem(main, 1); }
    // The table writes the whole row into the buffer. The string ends at the first zero byte, so
    // what comes back is the first column, the status. Rows count from 0 here, whereas queue and
    // log entries count from 1.
    std::string row_status(LONG row) {
        char rec[240] = "";
        TableCellRef ref{};
        ref.Record = row;
        ref.Buffer = rec;
        SendMessage(table(), TM_GETRECORD, 0, LPARAM(&ref));
        return rec;
    }
    bool menu_enabled(UINT id) {
        return !(GetMenuState(GetMenu(main), id, MF_BYCOMMAND) & MF_GRAYED);
    }
    // The log covers the whole test, so the latest box is the last element of the result.
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& i : desk->log())
            if (i.kind == "MessageBox") out.push_back(i.text);
        return out;
    }
};

TEST_F(Window, PauseResumeAndDeleteFollowTheSelectedJob) {
    // Both jobs have the same schedule, and the rest of the test relies on the first one created
    // standing in row 0.
    const WORD first = later_job();
    later_job();
    EXPECT_EQ(field(2, 1000), "Total: 2");
    // Sent before the row commands, as in the other tests that pause or delete a job.
    SendMessage(main, WM_COMMAND, 5050, 0);
    desk->run_until_idle();
    struct Expect {
        const char* status;
        bool pause, resume;
    };
    // Compares the row, the buttons and the menu items in one go, since the bar and the menu have
    // to agree. Pause and Resume exclude each other, while Delete and View stay available in both
    // states.
    auto check = [&](const Expect& e) {
        EXPECT_EQ(row_status(0), e.status);
        EXPECT_EQ(uikit::enabled(GetDlgItem(bar(), 5002)), e.pause) << e.status;
        EXPECT_EQ(uikit::enabled(GetDlgItem(bar(), 5003)), e.resume) << e.status;
        EXPECT_EQ(menu_enabled(5002), e.pause) << e.status;
        EXPECT_EQ(menu_enabled(5003), e.resume) << e.status;
        EXPECT_TRUE(uikit::enabled(GetDlgItem(bar(), 5005)));
        EXPECT_TRUE(menu_enabled(5012)) << "View";
    };
    check({"Ready", true, false});
    push(5002);
    check({"Paused", false, true});
    // The row alone could be changed without the queue, so the state is also read back from the
    // stored job.
    FaxJobRecord r{};
    GETFAXJOB(first, &r);
    EXPECT_EQ(r.STATE, FAXJOB_PAUSED);
    push(5003);
    check({"Ready", true, false});

    // The answer is laid down before the click, because the question comes up while the click is
    // being handled.
    desk->answer({IDYES});
    push(5005);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back(), "Delete job " + std::to_string(first) + " and its file(s)?");
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(field(2, 1000), "Total: 1");
    // One job remains, so entry 1 must be the second job; the count alone would not show that the
    // right one was deleted.
    ASSERT_EQ(GETFAXJOBBYENTRY(1, &r), 0);
    EXPECT_NE(r.JOB, first) << "the other job stays";
}

// F1 held on a menu item opens that item's help instead of carrying the command out.
TEST_F(Window, F1OnAMenuItemOpensItsHelp) {
    // The log is not cleared between the two calls below, so the second expectation contains the
    // first help number as well.
    auto helps = [&] {
        std::vector<LPARAM> out;
        for (const auto& i : desk->log())
            if (i.kind == "Help") out.push_back(i.data);
        return out;
    };
    // Opens the menu with its letter, moves the highlight with the given keys, then holds F1. With
    // no moves the first item is the one asked about.
    auto help_on_menu = [&](WPARAM menu_key, std::vector<WPARAM> moves) {
        uikit::press(*desk, menu_key, false, false, true);
        for (WPARAM k : moves)
            uikit::press(*desk, k);
        // Key down and key up are sent apart, with the desktop run in between, so that the help
        // opens while F1 is still held.
        win::key_input(WM_KEYDOWN, VK_F1, 1);
        desk->run_until_idle();
        // In the key data the two top bits say that the key was down before and is now released;
        // the low part is the repeat count of 1.
        win::key_input(WM_KEYUP, VK_F1, LPARAM(0xC0000001));
        desk->run_until_idle();
    };
    help_on_menu('F', {}); // New...
    EXPECT_EQ(helps(), std::vector<LPARAM>{6020});
    help_on_menu('F', {VK_DOWN}); // Exit: the program stays
    EXPECT_EQ(helps(), (std::vector<LPARAM>{6020, 6040}));
    // The highlighted command must not run: Exit would have closed the window, and New would have
    // opened the Dial Fax dialog.
    EXPECT_TRUE(IsWindow(main));
    EXPECT_EQ(FindWindow(nullptr, "Dial Fax"), 0);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Window, ClosingAsksAboutPendingJobsAndKeepsTheLayout) {
    later_job();
    later_job();
    // The Job column hidden: the layout remembers it.
    SendMessage(main, WM_COMMAND, 5201, 0);
    // The first round answers No, so the window must survive its own close message.
    desk->answer({IDNO});
    SendMessage(main, WM_CLOSE, 0, 0);
    desk->run_until_idle();
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes().back(), "You have 2 pending fax jobs.\nDo you want to quit?");
    EXPECT_TRUE(IsWindow(main));
    desk->answer({IDYES});
    // Posted, not sent: this time the program ends, and it takes the message from its own queue
    // while the desktop runs.
    PostMessage(main, WM_CLOSE, 0, 0);
    desk->run_until_idle();
    EXPECT_FALSE(IsWindow(main));
    char v[80] = "";
    GetPrivateProfileString("Transmit", "Column1", "", v, sizeof v, ini());
    // The stored line begins with the column's command number and ends with a flag, which is 0 for
    // the column hidden above. The eight characters compared are the number and the value after
    // it, with their commas.
    EXPECT_EQ(std::string(v).substr(0, 8), "5201, 6,") << v;
    EXPECT_EQ(std::string(v).back(), '0') << "hidden";
    GetPrivateProfileString("Transmit", "Style", "", v, sizeof v, ini());
    EXPECT_STREQ(v, "5250");
}

TEST_F(Window, DroppedFaxFilesOpenDialFaxAndOtherFilesPrint) {
    kestro::dos::make_dir("C:\\IN");
    ASSERT_TRUE(write_ksx("C:\\IN\\A.KSX", three(10), false));
    ASSERT_TRUE(write_pages("C:\\IN\\B.DCX", FAXFILE_DCX, 1728, three(10)));
    // An empty file is enough: its type has no application, so the attempt to print it ends in a
    // message box that the test can catch.
    _lclose(_lcreat("C:\\IN\\C.DOC", 0));
    // The fax printer has to be listed as a device so that the program can make it the default
    // while it prints the dropped file.
    WriteProfileString("devices", "Kestro Pro Driver", "KSPRO,FAX:");
    char before[80] = "";
    // The default printer is noted before the drop, to be compared when the whole list has been
    // worked off.
    GetProfileString("windows", "device", "", before, sizeof before);
    bool dial_fax = false;
    // One job of the two fax files, named for their count.
    uikit::answer_dialog("Dial Fax [File Manager - 2 files]", [&](HWND dlg) {
        dial_fax = true;
        uikit::press_button(dlg, IDCANCEL);
    });
    std::string device_while_printing;
    // Looks up the default printer at the moment the box for the third file appears, which is the
    // only point where the temporary change can be seen.
    desk->answer_with([&](const win::Interaction& i) {
        char d[80] = "";
        GetProfileString("windows", "device", "", d, sizeof d);
        if (i.text == "This file type has no application associated with it.")
            device_while_printing = d;
        return IDOK;
    });
    RECT rc{};
    GetWindowRect(main, &rc);
    // The drop point is given in screen coordinates, so it is worked out from the window's present
    // place.
    ASSERT_TRUE(shell::drop_files({int16_t(rc.left + 50), int16_t(rc.top + 120)},
                                  {"C:\\IN\\A.KSX", "C:\\IN\\B.DCX", "C:\\IN\\C.DOC"}));
    desk->run_until_idle();
    EXPECT_TRUE(dial_fax);
    EXPECT_EQ(queued(), 0) << "Cancel leaves no job";
    // The files that are not faxes are handled after the dialog, with time passing in between, so
    // the simulated clock has to be moved on.
    desk->advance(5000);
    desk->run_until_idle();
    EXPECT_EQ(device_while_printing, "Kestro Pro Driver,KSPRO,FAX:");
    // More time passes before the check that the former default printer is back.
    desk->advance(5000);
    desk->run_until_idle();
    char after[80] = "";
    GetProfileString("windows", "device", "", after, sizeof after);
    EXPECT_STREQ(after, before);
    // The dialog answers are kept by uikit and not by the desktop, so they are taken away before
    // another test runs.
    uikit::clear_answers();
}

} // namespace

namespace {

// Brings the queued redial forward, as if the clock had moved past Interval.
void due_now(WORD job, HWND main) {
    WORD d = 0, t = 0;
    GETDATE(&d);
    GETTIME(&t);
    // The schedule becomes the present moment, date in the high word. The program still holds the
    // old time, so command 5055 has to follow to make it look at the queue again.
    SETFAXJOBSCHEDULE(job, DWORD(d) << 16 | t);
    SendMessage(main, WM_COMMAND, 5055, 0);
}

TEST_F(Sender, BusyLineIsRedialledUntilItAnswers) {
    start_busy("2");
    const auto pages = three(60);
    const WORD job = queue(pages, false);
    // Two retries make three attempts, with RETRY 0, 1 and 2 in the log. The first two meet the
    // busy line, and the fault is lifted for the third.
    for (WORD attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 2) line->set_faults({});
        ASSERT_TRUE(wait_log(attempt + 1, 120000)) << "attempt " << attempt;
        const FaxJobRecord e = log_entry(attempt + 1);
        EXPECT_EQ(e.JOB, job);
        EXPECT_EQ(e.RETRY, attempt);
        EXPECT_EQ(e.STATUS, attempt < 2 ? sender::STATUS_BUSY : 0) << std::hex << e.STATUS;
        if (attempt == 2) break;
        // The log entry exists before the redial is necessarily in the queue, so the program gets
        // to finish the end of the call first.
        desk->run_until_idle();
        FaxJobRecord r{};
        ASSERT_EQ(GETFAXJOB(job, &r), 0) << "the redial is queued under the same number";
        EXPECT_EQ(r.RETRY, attempt + 1);
        EXPECT_EQ(r.STATE, FAXJOB_READY);
        WORD d = 0, t = 0;
        GETDATE(&d);
        GETTIME(&t);
        const DWORD when = sender::stamp(r.SCHDATE, r.SCHTIME);
        // The clock has moved on since the call ended, so the redial lies at most five minutes
        // after the present time, but still in the future. An exact comparison would depend on the
        // speed of the run.
        EXPECT_GT(when, sender::stamp(d, t)) << "Interval minutes later";
        EXPECT_LE(when, sender::redial_time(sender::stamp(d, t), 5));
        EXPECT_EQ(field(3, 0), "Job " + std::to_string(job) + ": Phone was busy");
        due_now(job, main);
    }
    EXPECT_EQ(queued(), 0);
    // Only the last call reached the far end, so the file holds the three pages once.
    const auto got = read_tiff(line->wait_terminal(10s).file, nullptr);
    ASSERT_EQ(got.size(), 3u);
}

// A real modem named for port 2 that is not plugged in: the start fails at once, the log row
// holds the error and the status bar names the job and the error.
TEST_F(Sender, UnpluggedModemFailsTheStartVisibly) {
    // The path is in the test's own home directory, where no such device is created, so opening
    // the port must fail.
    home.settings("COM2=" + home.path() + "/ttyUSB-missing\n");
    ASSERT_TRUE(host::prepare_installation());
    set("Hardware", "Port", "2");
    set("Transmit", "Retry", "0");
    start();
    const WORD job = queue(three(10), false);
    ASSERT_TRUE(wait_log(1, 20000)) << field(2, 1001) << " / " << field(3, 0);
    const FaxJobRecord e = log_entry(1);
    EXPECT_EQ(e.JOB, job);
    EXPECT_NE(e.STATUS, 0);
    desk->run_until_idle();
    EXPECT_EQ(field(3, 0), "Error sending job " + std::to_string(job));
    char code[16];
    // The status is shown as four lower-case hexadecimal digits, so the expected text is built
    // from the logged value instead of a fixed error number.
    std::snprintf(code, sizeof code, "Error: %04x", unsigned(e.STATUS));
    EXPECT_EQ(field(3, 4), code);
    EXPECT_FALSE(field(3, 1).empty());
}

// With resume on, a call that drops inside page 2 is redialled from page 2: the far end gets
// page 1 on the first call and pages 2 and 3 on the second.
TEST_F(Sender, DropInTheSecondPageResumesFromIt) {
    // The call breaks off 300 ms after the third carrier begins, when one page has been confirmed
    // and the second is under way.
    vline::Faults drop;
    drop.drop_mid_page_ms = 300;
    drop.drop_in_carrier = 3; // the training check, page 1, then page 2
    own_line(drop);
    ASSERT_TRUE(host::prepare_installation());
    set("Transmit", "Retry", "1");
    set("Transmit", "Interval", "5");
    set("Transmit", "Control", "512");
    start();
    const auto pages = three(150);
    const WORD job = queue(pages, false);
    ASSERT_TRUE(wait_log(1, 120000));
    const FaxJobRecord first = log_entry(1);
    EXPECT_NE(first.STATUS, 0);
    // One page is done, which is why the redial below starts with PAGE1 at 2.
    EXPECT_EQ(first.PAGEDONE, 1);
    desk->run_until_idle();
    FaxJobRecord r{};
    ASSERT_EQ(GETFAXJOB(job, &r), 0) << "the redial is queued";
    EXPECT_EQ(r.RETRY, 1);
    // The same fault would cut the second call as well, so it is removed before the redial is
    // brought forward.
    line->set_faults({});
    due_now(job, main);
    ASSERT_TRUE(wait_log(2, 120000));
    const FaxJobRecord second = log_entry(2);
    EXPECT_EQ(second.STATUS, 0) << std::hex << second.STATUS;
    EXPECT_EQ(second.PAGE1, 2);
    const auto got = read_tiff(line->wait_terminal(10s).file, nullptr);
    ASSERT_EQ(got.size(), 2u);
    // The second file starts with page 2 of the job, so each received page is compared with the
    // one after it in the sent list.
    for (size_t p = 0; p < 2; ++p)
        EXPECT_TRUE(holds_page(got[p], pages[p + 1])) << "page " << p + 2;
    EXPECT_EQ(queued(), 0);
}

// The receive program holds the port for a while: the job waits and goes out after it.
int g_port_requests = 0;
// With 3, the first three requests are refused and the fourth is granted. A test that changes the
// value puts it back, because it outlives the test.
int g_port_refusals = 3;
std::vector<DWORD> g_request_ticks;

// Plays the receive program's part for command 5910, the request for the port: 2 refuses it and 0
// grants it. The ticks are kept so that the pace of the requests can be checked.
LRESULT CALLBACK receiver_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && wp == 5910) {
        ++g_port_requests;
        g_request_ticks.push_back(GetTickCount());
        return g_port_requests <= g_port_refusals ? 2 : 0; // 2: stand by on the line
    }
    return DefWindowProc(h, msg, wp, lp);
}

TEST_F(Sender, JobWaitsForThePortTheReceiveProgramHolds) {
    own_line();
    start();
    // The counters are global and may hold values from an earlier test, so they are reset before
    // the receiver's window exists.
    g_port_requests = 0;
    g_request_ticks.clear();
    desk->start_task("receiver", [] {
        testkit::register_class("KesRecvFax", receiver_proc);
        CreateWindow("KesRecvFax", "Receive Fax", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
        testkit::message_loop();
    });
    const WORD job = queue(three(40), false);
    // One refusal is enough to bring the job into the state that waits for the port; the text and
    // the refused deletion are checked there.
    ASSERT_TRUE(desk->run_until([] { return g_port_requests >= 1; }, 5000));
    desk->run_until_idle();
    EXPECT_EQ(field(2, 1001), "Waiting for COM port...");
    // Deleting the job that waits for the port is refused.
    SendMessage(main, WM_COMMAND, 5050, 0);
    SendMessage(main, WM_COMMAND, 5005, 0);
    ASSERT_FALSE(desk->log().empty());
    EXPECT_EQ(desk->log().back().text, "Job " + std::to_string(job) +
                                           " is being sent. You can delete it only after it "
                                           "finished sending.");
    ASSERT_TRUE(wait_log(1, 120000));
    EXPECT_EQ(log_entry(1).STATUS, 0);
    // Three refusals and the grant make at least four requests, which gives three gaps to measure,
    // each a full second or more.
    ASSERT_GE(g_request_ticks.size(), 4u);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_GE(g_request_ticks[i] - g_request_ticks[i - 1], 1000u) << "once a second";
}

// With the real receive program on the same port: a job queued while a fax comes in waits for
// the port and goes out once the receive call is over and the line is handed over.
TEST_F(Sender, JobQueuedDuringAReceiveCallGoesOutAfterIt) {
    own_line({}, false, 30000); // rings until the receive program answers
    ASSERT_TRUE(host::prepare_installation());
    set("Receive", "Answer", "2");
    set("Receive", "Rings", "1");
    set("Receive", "PosProcessControl", "0");
    start();
    ASSERT_GE(desk->run_program("KSRECVER.EXE"), 32u);
    const HWND rx = FindWindow("KesRecvFax", nullptr);
    ASSERT_NE(rx, 0);
    // Reads the receive program's own status text, which is the sign that it has armed the line,
    // is receiving, or is ready again.
    auto rx_state = [&] {
        char buf[80] = "";
        GetDlgItemText(GetDlgItem(rx, 1), 501, buf, sizeof buf);
        return std::string(buf);
    };
    // The far end may call only after the receive program stands by; before that nobody would
    // answer.
    ASSERT_TRUE(desk->run_until([&] { return rx_state() == "Stand by for Fax"; }, 30000))
        << rx_state();
    const std::string tif = home.path() + "/in.tif";
    ASSERT_TRUE(vline::write_test_tiff(tif, 2, false, 150));
    ASSERT_TRUE(line->terminal_send(tif));
    // The job is queued once the fax is really coming in, so that the port is in use at that
    // moment and the job has to wait.
    ASSERT_TRUE(desk->run_until([&] { return rx_state() == "Receiving fax..."; }, 60000))
        << rx_state();
    const auto pages = three(60);
    const WORD job = queue(pages, false);
    ASSERT_TRUE(desk->run_until([&] { return field(2, 1001) == "Waiting for COM port..."; }, 5000))
        << field(2, 1001);
    LONG received_rows = 0;
    ASSERT_TRUE(desk->run_until(
        [&] { return GETRXLOGTOTALENTRIES(&received_rows) == 0 && received_rows >= 1; }, 120000));
    // The incoming fax must be complete, both pages with status 0: a waiting job may not break the
    // call it waits for.
    FaxJobRecord in{};
    ASSERT_EQ(GETRXLOGBYENTRY(1, &in), 0);
    EXPECT_EQ(in.STATUS, 0) << std::hex << in.STATUS;
    EXPECT_EQ(in.PAGEDONE, 2);
    EXPECT_EQ(line->wait_terminal(10s).status, 0);
    // The job goes out on the port the receive program gave back.
    ASSERT_TRUE(wait_log(1, 120000)) << field(2, 1001);
    const FaxJobRecord out = log_entry(1);
    EXPECT_EQ(out.JOB, job);
    EXPECT_EQ(out.STATUS, 0) << std::hex << out.STATUS;
    const vline::FaxResult far = line->wait_terminal(10s);
    ASSERT_FALSE(far.file.empty());
    expect_pages(far.file, pages, 0);
    // The receive program arms the line again.
    EXPECT_TRUE(desk->run_until([&] { return rx_state() == "Stand by for Fax"; }, 30000))
        << rx_state();
}

} // namespace

namespace {

TEST_F(Window, RestartMakesEveryStuckJobReadyAndKeepsThePlaceOnTheScreen) {
    const WORD a = later_job(), b = later_job();
    // Leaves both jobs marked as being sent, as a run that ended in the middle of a call would.
    // Two of them show that the repair goes beyond the first job found.
    SETFAXJOBSTATE(a, FAXJOB_SENDING);
    SETFAXJOBSTATE(b, FAXJOB_SENDING);
    desk->answer({IDYES});
    PostMessage(main, WM_CLOSE, 0, 0);
    desk->run_until_idle();
    ASSERT_FALSE(IsWindow(main));
    // A place left of and above the screen is not taken.
    set("Transmit", "Size", "-4000, -3000, 400, 300");
    ASSERT_GE(desk->run_program("KSSENDER.EXE"), 32u);
    desk->run_until_idle();
    // The second run has a new window, so the handle kept by the fixture must be replaced before
    // the rows are read.
    main = FindWindow("KesSendFax", nullptr);
    ASSERT_NE(main, 0);
    // The queue itself is checked as well as the rows below, since the jobs must be ready for the
    // scheduler and not just look so.
    for (WORD job : {a, b}) {
        FaxJobRecord r{};
        ASSERT_EQ(GETFAXJOB(job, &r), 0);
        EXPECT_EQ(r.STATE, FAXJOB_READY) << job;
    }
    EXPECT_EQ(row_status(0), "Ready");
    EXPECT_EQ(row_status(1), "Ready");
    RECT rc{};
    GetWindowRect(main, &rc);
    EXPECT_GE(rc.left, 0);
    EXPECT_GE(rc.top, 0);
}

} // namespace

namespace {

TEST_F(Sender, JobPausedWhileThePortIsAwaitedIsNotSent) {
    start();
    g_port_requests = 0;
    // So many refusals keep the job waiting for the port for as long as the test needs.
    g_port_refusals = 1000;
    desk->start_task("receiver", [] {
        testkit::register_class("KesRecvFax", receiver_proc);
        CreateWindow("KesRecvFax", "Receive Fax", WS_OVERLAPPED, 0, 0, 50, 50, 0, 0, 0, nullptr);
        testkit::message_loop();
    });
    const WORD job = queue(three(10), false);
    EXPECT_TRUE(desk->run_until([] { return g_port_requests >= 2; }, 5000));
    // The job must be past the wait for its time. Pausing it earlier would merely keep it from
    // being chosen and would not test the port wait.
    EXPECT_EQ(sender::state().scheduler->state(), sender::SENDER_WAITPORT);
    SendMessage(main, WM_COMMAND, 5050, 0);
    SendMessage(main, WM_COMMAND, 5002, 0); // Pause
    g_port_refusals = 0;
    // Remembers the count at the moment the refusals end, so that the next request is known to be
    // one that was granted.
    const int asked = g_port_requests;
    EXPECT_TRUE(desk->run_until([&] { return g_port_requests > asked; }, 5000));
    desk->run_until_idle();
    FaxJobRecord r{};
    ASSERT_EQ(GETFAXJOB(job, &r), 0);
    EXPECT_EQ(r.STATE, FAXJOB_PAUSED);
    EXPECT_EQ(tx_entries(), 0) << "no call was made";
    EXPECT_NE(sender::state().scheduler->state(), sender::SENDER_SENDING);
    // The port was granted for a job that may no longer go out, so it must be handed back and not
    // kept for nothing.
    EXPECT_FALSE(sender::state().scheduler->port_claimed()) << "the port went back";
    // Back to the usual value for the other test that uses the receiver.
    g_port_refusals = 3;
}

} // namespace

namespace {

// A group of three whose first member meets a busy line: members 2 and 3 go out at once, the
// first one on its redial, and that redial queues nothing further.
TEST_F(Sender, GroupGoesOnWhileItsFirstMemberIsRedialled) {
    start_busy("1");
    // Queued as a single job and not announced, because the recipient file and the group size have
    // to be in place before the program starts the first call.
    const WORD job = queue({make_page(0, 30)}, false, 0, "5551234", false);
    // The recipient file of the group: a header, then one record per member.
    char path[40];
    // The program finds the recipients by the job's number, padded to five digits: job 1 has
    // TX00001.PHN.
    std::snprintf(path, sizeof path, "C:\\KESTRO\\TX\\TX%05u.PHN", unsigned(job));
    HFILE f = _lcreat(path, 0);
    ASSERT_NE(f, HFILE_ERROR);
    BYTE header[16] = {};
    _lwrite(f, header, sizeof header);
    // The records follow the 16-byte header in member order, and a different number and name for
    // each make the log entries tell them apart.
    for (int m = 1; m <= 3; ++m) {
        PhoneFileRecord r{};
        std::snprintf(r.name, sizeof r.name, "Member %d", m);
        std::snprintf(r.phone, sizeof r.phone, "555000%d", m);
        _lwrite(f, &r, sizeof r);
    }
    _lclose(f);
    FaxJobRecord r{};
    ASSERT_EQ(GETFAXJOB(job, &r), 0);
    // SETITEM is still 1 from queue, so the record now stands for member 1 of 3.
    r.SETNUM = 3;
    std::strcpy(r.NAME, "Member 1");
    ASSERT_EQ(UPDATEFAXJOB(job, &r), 0);
    SendMessage(main, WM_COMMAND, 5900, job);

    ASSERT_TRUE(wait_log(1, 120000));
    // The busy line was needed for the first member only; the next two calls must get through.
    line->set_faults({});
    EXPECT_EQ(log_entry(1).STATUS, sender::STATUS_BUSY);
    ASSERT_TRUE(wait_log(3, 200000));
    FaxJobRecord e2 = log_entry(2), e3 = log_entry(3);
    // Members take the numbers after the first job's, so the log order is job, job + 1, job + 2,
    // and the redial comes in as the fourth entry.
    EXPECT_EQ(e2.JOB, job + 1);
    EXPECT_STREQ(e2.NAME, "Member 2");
    EXPECT_EQ(e2.STATUS, 0);
    EXPECT_EQ(e3.JOB, job + 2);
    EXPECT_EQ(e3.SETITEM, 3);
    EXPECT_EQ(e3.STATUS, 0);
    // Its interval of five minutes has not passed yet, so it is still in the queue and has not
    // held up the other members.
    ASSERT_EQ(GETFAXJOB(job, &r), 0) << "member 1 waits for its redial";
    EXPECT_EQ(r.RETRY, 1);
    due_now(job, main);
    ASSERT_TRUE(wait_log(4, 120000));
    EXPECT_EQ(log_entry(4).RETRY, 1);
    EXPECT_EQ(log_entry(4).STATUS, 0);
    desk->run_until_idle();
    EXPECT_EQ(queued(), 0) << "a redial of the first member queues no member";
}

} // namespace

namespace {

TEST_F(Window, SecondStartOnlyBringsTheFirstToTheTop) {
    // Another window is made active first; otherwise the main window would be active anyway and
    // the check below would prove nothing.
    HWND other =
        CreateWindow("static", "other", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 0, nullptr);
    SetActiveWindow(other);
    ASSERT_GE(desk->run_program("KSSENDER.EXE"), 32u);
    desk->run_until_idle();
    int windows = 0;
    // Walks the top-level windows and counts those of the program's class, so a second instance
    // would show even if it stayed in the background.
    for (HWND h = GetWindow(GetDesktopWindow(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        char cls[40] = "";
        GetClassName(h, cls, sizeof cls);
        windows += std::string(cls) == "KesSendFax";
    }
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(GetActiveWindow(), main);
    // This window belongs to the test and not to the program, so the test removes it itself.
    DestroyWindow(other);
}

} // namespace
