/*
 * Tests the CAS fax driver against a simulated manager, with the job, document and log services
 * replaced by fakes that read plain globals. A test fills those globals, starts the driver inside
 * a simulated task and runs a message loop; the driver's WM_COMMAND notifications land in
 * notify_proc, which stores them and ends the loop on notification 9. Checks then read the stored
 * notices and records, the driver's own g_tx and g_rx, and the files on disk. Because this state
 * is global, SetUp must clear it before a test begins. Tests with a line also compare pixel rows
 * between the far end and the driver, in one common form where 1 is black.
 */
#include "bad_dials.h"
#include "call_profiles.h"
#include "casdrv.h"
#include "fax_pages.h"
#include "internal.h"
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/vline.h"
#include "task.h"
#include "user.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestro::cas::Page;

// A page of 1728-pixel rows, 1 = black, different for each n.
std::vector<BYTE> make_rows(int n, int rows) {
    // 1728 pixels at 8 to a byte give 216 bytes a row; the vector starts zeroed, which is white
    // here.
    std::vector<BYTE> b(size_t(rows) * 216, 0);
    for (int r = 0; r < rows; ++r) {
        BYTE* row = b.data() + size_t(r) * 216;
        if (r % 25 < 2) std::memset(row + 8, 0xFF, 80);
        // The dot moves n + 2 pixels a row, so pages with different n differ in nearly every row.
        // For n = 1 and r = 5, x is 15: byte 1, mask 0x80 >> 7 = 0x01. The modulus keeps x / 8 at
        // 212 or less, inside the row.
        const int x = (r * (n + 2)) % 1700;
        row[x / 8] |= BYTE(0x80 >> (x % 8));
        // The block's height depends on n as well: rows 11 to 21 for n = 0, rows 11 to 33 for n =
        // 1.
        if (r > 10 && r < 10 + 12 * (n + 1)) std::memset(row + 120, 0x3C, 10);
    }
    return b;
}

// The pages of a DCX file read through the suite's image library, as rows 1 = black.
std::vector<std::vector<BYTE>> read_dcx(const char* dos) {
    // Failures are not reported separately. A file that does not open gives an empty list and a
    // page that does not open ends it early, so callers must check the number of pages before they
    // index.
    std::vector<std::vector<BYTE>> out;
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENDCXFILE(dos, FAXOPEN_READ, &fi);
    if (!h) return out;
    for (int p = 1; p <= fi.page_count; ++p) {
        FaxPageInfo pi{};
        if (OPENPAGEDCXFILE(h, SHORT(p), FAXOPEN_READ, &pi) < 0) break;
        std::vector<BYTE> rows(size_t(pi.height) * 216);
        // Reads go in bands of 20 rows, 4320 bytes, and the last band is cut to what is left. With
        // 50 rows the bands are 20, 20 and 10.
        for (size_t off = 0; off < rows.size(); off += 216 * 20) {
            const WORD n = WORD(std::min<size_t>(216 * 20, rows.size() - off));
            if (READBMPDCXFILE(h, rows.data() + off, n) < 0) break;
        }
        CLOSEPAGEDCXFILE(h);
        // The library's rows have black as 0, so each byte is inverted to match make_rows. Rows
        // left unread by a failed read are still zero and come out solid black, which fails the
        // comparison.
        for (BYTE& b : rows)
            b = BYTE(~b);
        out.push_back(std::move(rows));
    }
    CLOSEDCXFILE(h);
    return out;
}

std::string host_of(const char* dos) {
    std::string h;
    kestro::dos_to_host(dos, h, true);
    return h;
}

// ---- The suite services the driver sees ----
FaxJobRecord g_job;
std::string g_cover;
struct DocPage {
    std::string path;
    // Page number inside the file at path, counted from 1. The page's place in the job is its
    // index in g_doc plus 1, so the two can differ.
    int16_t in_file;
};
std::vector<DocPage> g_doc;
std::vector<FaxJobRecord> g_logs[2]; // newest first
// Current order tag of the transmit log [0] and the receive log [1]; the driver changes it through
// set_log_tag.
std::string g_tag[2];

int16_t get_fax_job(WORD, FaxJobRecord* out) {
    *out = g_job;
    return 0;
}
void get_cover_path(LPSTR b) {
    std::snprintf(b, 80, "%s", g_cover.c_str());
}
int16_t get_fax_pages(DWORD, HWND) {
    return int16_t(g_doc.size());
}
int16_t get_fax_page_file(DWORD, int16_t page, int16_t* in_file, int16_t* type, LPSTR path, HWND) {
    // Job pages count from 1: page 1 is g_doc[0]. Page 0 and pages past the end give -1 with the
    // outputs untouched.
    if (page < 1 || size_t(page) > g_doc.size()) return -1;
    *in_file = g_doc[size_t(page - 1)].in_file;
    *type = FAXFILE_DCX;
    std::snprintf(path, 80, "%s", g_doc[size_t(page - 1)].path.c_str());
    return 0;
}
void get_log_tag(int rx, LPSTR b) {
    std::snprintf(b, 20, "%s", g_tag[rx].c_str());
}
void set_log_tag(int rx, LPCSTR t) {
    g_tag[rx] = t;
}
int16_t get_log_total(int rx, LONG* n) {
    *n = LONG(g_logs[rx].size());
    return 0;
}
int16_t get_log_by_entry(int rx, LONG e, FaxJobRecord* out) {
    // Only the date order gives the newest entry first.
    if (g_tag[rx] != "DateTime-" || e < 1 || size_t(e) > g_logs[rx].size()) return -1;
    *out = g_logs[rx][size_t(e - 1)];
    return 0;
}
int16_t get_tx_log(WORD job, WORD, FaxJobRecord* out, LONG*) {
    for (const FaxJobRecord& r : g_logs[0])
        if (r.JOB == job) return *out = r, 0;
    return -1;
}
int16_t get_rx_log(WORD n, FaxJobRecord* out, LONG*) {
    for (const FaxJobRecord& r : g_logs[1])
        if (r.JOB == n) return *out = r, 0;
    return -1;
}
// The entries are positional, so their order must follow the fields of CasDriverServices. Several
// share a signature, and swapping two of those would still compile.
const CasDriverServices kFake{get_fax_job, get_cover_path, get_fax_pages, get_fax_page_file,
                              get_log_tag, set_log_tag,    get_log_total, get_log_by_entry,
                              get_tx_log,  get_rx_log};

// ---- Notifications ----
struct Notice {
    WPARAM code;
    LPARAM value;
    std::string text;
};
std::vector<Notice> g_notices;
std::vector<FaxJobRecord> g_records; // ModemNotify 9 and 13
std::function<void(const Notice&)> g_on_notice;
bool g_final = false;

LRESULT CALLBACK notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_COMMAND) return DefWindowProc(w, msg, wp, lp);
    Notice n{wp, lp, {}};
    // For codes 1 and 2 the value is a pointer to text. It is copied during the call, so tests can
    // read it after the sender's buffer has changed.
    if ((wp == 1 || wp == 2) && lp) n.text = reinterpret_cast<const char*>(lp);
    if (wp == 9 || wp == 13) g_records.push_back(*reinterpret_cast<const FaxJobRecord*>(lp));
    g_notices.push_back(n);
    // The callback runs after the notice and its record are stored, so it sees them in the lists.
    // It may call back into the driver from inside the notification, as the abort and close tests
    // do.
    if (g_on_notice) g_on_notice(n);
    if (wp == 9) {
        // Code 9 is the final report of a job: it marks the run as finished and ends the message
        // loop that run_in_task started.
        g_final = true;
        PostQuitMessage(0);
    }
    return 0;
}

bool seen(WPARAM code) {
    for (const Notice& n : g_notices)
        if (n.code == code) return true;
    return false;
}

class CasDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        kestro::cas::reset();
        SetCasDriverServices(&kFake);
        g_job = FaxJobRecord{};
        g_cover.clear();
        g_doc.clear();
        g_logs[0].clear();
        g_logs[1].clear();
        // A tag other than the date order, so a test can tell whether the driver switched it and
        // put it back.
        g_tag[0] = g_tag[1] = "Job";
        g_notices.clear();
        g_records.clear();
        // A callback may hold references to locals of the test that set it, so it must not carry
        // over into the next test.
        g_on_notice = nullptr;
        g_final = false;
        // The tests look directly at handles, timers and states in these two jobs, and one test
        // leaves g_tx deliberately inconsistent.
        kscas::g_tx = kscas::TheCASJob{};
        kscas::g_rx = kscas::TheCASJob{};
        call_profiles::use_doc_folder(home_, 0x0101);
    }
    void TearDown() override {
        SetCasDriverServices(nullptr);
        kestro::cas::reset();
    }

    void with_line() {
        line_ = std::make_unique<kestro::vline::Line>();
        const std::string pty = line_->add_class1_modem();
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_FALSE(pty.empty());
        far_dir_ = home_.path() + "/far";
        fs::create_directories(far_dir_);
        kestro::vline::TerminalOptions t;
        t.ident = "FAR END";
        t.receive_dir = far_dir_;
        line_->add_terminal(t);
        kestro::cas::Options o;
        // The manager reaches the line through this pty, so the modem has to exist before the
        // options are set.
        o.modem_pty = pty;
        kestro::cas::configure(o);
    }

    // Runs body in a task with a window for the notifications; with loop, a message loop
    // follows until ModemNotify 9.
    void run_in_task(kestro::testkit::Desktop& desk, const std::function<bool(HWND)>& body,
                     uint32_t max_ms) {
        bool done = false;
        desk.start_task("casprog", [&] {
            kestro::testkit::register_class("KsCasTest", notify_proc);
            HWND w = CreateWindow("KsCasTest", "cas", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
            // body returns true when a final notification will follow. It must return false when a
            // start failed or the call is complete in itself, since without notification 9 the
            // loop would run until max_ms. Many callers write "call, false" to do so.
            if (body(w)) kestro::testkit::message_loop();
            DestroyWindow(w);
            done = true;
        });
        desk.run_until([&] { return done; }, max_ms);
    }

    kestro::test::TempHome home_;
    std::unique_ptr<kestro::vline::Line> line_;
    std::string far_dir_;
};

// CAS results become ModemErrorCodes; small CAS errors stay failures.
TEST_F(CasDriver, ResultCodes) {
    struct Case {
        long result;
        WORD expected;
    };
    // A result of -0x100 or below becomes its magnitude plus 0x8900: -0x209 gives 0x209 + 0x8900 =
    // 0x8B09. The cases -256 and -255 stand on either side of that limit, the latter falling to
    // the general 0x817B. Zero and positive results pass unchanged.
    const Case cases[] = {{0, 0},           {7, 7},           {-0x209, 0x8B09},
                          {-0x415, 0x8D15}, {-0x502, 0x8E02}, {-0x286, 0x8B86},
                          {-256, 0x8A00},   {-255, 0x817B},   {-1, 0x817B}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(kscas::CasErrorCode(cases[i].result), cases[i].expected) << "case " << i;
    struct Status {
        int16_t status;
        WORD expected;
    };
    // Statuses 0, 1 and 4 carry no error, 5 is the aborted event with its own code 0x8164, and 6
    // or a negative status gives the general failure.
    const Status statuses[] = {{0, 0}, {1, 0}, {4, 0}, {5, 0x8164}, {6, 0x817B}, {-0x40D, 0x817B}};
    for (size_t i = 0; i < std::size(statuses); ++i)
        EXPECT_EQ(kscas::EventStatusCode(statuses[i].status), statuses[i].expected)
            << "status " << i;
}

// The control file of a credit card job with a cover page and a one-file document: every field
// at its offset, and a file only the user may read.
TEST_F(CasDriver, ControlFileOfAJob) {
    kestro::testkit::Desktop desk(false);
    ASSERT_TRUE(write_dcx("C:\\DOC\\D1.DCX", {make_rows(0, 30), make_rows(1, 30)}));
    StationProfile st{};
    GETSTATIONPROFILE(&st);
    std::snprintf(st.StationID, sizeof st.StationID, "%s", "KESTRO ONE");
    std::snprintf(st.AccessCode, sizeof st.AccessCode, "%s", "99");
    std::snprintf(st.CreditCard, sizeof st.CreditCard, "%s", "4111222233334444");
    st.DialSequence = 0;
    st.OutSideLine[0] = st.LongDistance[0] = 0;
    std::snprintf(st.Name, sizeof st.Name, "%s", "Tester");
    SETSTATIONPROFILE(&st);
    // The profile is written and read back first, so a storage problem shows here and not as a
    // wrong dial string further down.
    ASSERT_EQ(WRITEUSERDATA(&st, 1), 1);
    GETSTATIONPROFILE(&st);
    ASSERT_STREQ(st.CreditCard, "4111222233334444");
    g_job.CONTROL = 0x1 | 0x2 | 0x4;
    g_job.RESOLUTION = 100;
    g_job.FAXLABEL = 42;
    std::snprintf(g_job.PHONE, sizeof g_job.PHONE, "%s", "555-1234");
    std::snprintf(g_job.NAME, sizeof g_job.NAME, "%s", "Far Person");
    std::snprintf(g_job.APPL, sizeof g_job.APPL, "%s", "Tag");
    // The cover file is not created on disk; building the control file needs just its path. The
    // document does exist, and its two pages in file order let it go unmerged under its own name.
    g_cover = "C:\\DOC\\COVER.DCX";
    g_doc = {{"C:\\DOC\\D1.DCX", 1}, {"C:\\DOC\\D1.DCX", 2}};
    const int16_t h = CASOPEN(0, 1);
    // STARTTRANSMITCAS is not involved here, so the test opens the handle, puts it in g_tx itself
    // and closes it at the end.
    kscas::g_tx.hCAS = h;
    std::string path;
    ASSERT_EQ(kscas::FaxJob2ControlFile(0, 1, path), 0);
    EXPECT_EQ(path, "C:\\CAS\\KESTRO.ECF");
    const std::string host = host_of(path.c_str());
    std::ifstream f(host, std::ios::binary);
    std::vector<BYTE> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A header of 383 bytes and two file records of 128, one for the cover and one for the
    // document. The size is asserted first so the offsets below stay inside the buffer.
    ASSERT_EQ(b.size(), 383u + 2 * 128);
    struct Case {
        size_t offset;
        std::string expected;
    };
    // Strings with zero bytes are built with an explicit length, or the comparison would stop
    // before them. The word at 8 counts the file records, low byte first, and the word at 10 is
    // 0x017F = 383, where the first record starts. The second starts at 383 + 128 = 511, and a
    // record's path lies 15 bytes in, at 398 and 526. The dial string at 12 is T, the access code,
    // the number without its hyphen and the card number: 1 + 2 + 7 + 16 characters and a zero make
    // 27.
    const Case cases[] = {
        {0, std::string(1, '\0')},
        {1, "\x01"},
        {8, std::string("\x02\x00", 2)},
        {10, std::string("\x7F\x01", 2)},
        {12, std::string("T9955512344111222233334444\0", 27)},
        {59, std::string("Tag\0", 4)},
        {137, std::string(1, '\0')},
        {217, std::string(1, '\0')},
        {239, std::string("Far Person\0", 11)},
        {271, std::string("KESTRO ONE\0", 11)},
        {383, "\x02"},
        {398, std::string("C:\\DOC\\COVER.DCX\0", 17)},
        {511, "\x02"},
        {526, std::string("C:\\DOC\\D1.DCX\0", 14)},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(std::string(b.begin() + long(cases[i].offset),
                              b.begin() + long(cases[i].offset + cases[i].expected.size())),
                  cases[i].expected)
            << "case " << i;
    struct stat s {};
    ASSERT_EQ(stat(host.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);

    // Without cover page and document there are no file records; fine resolution.
    g_job = FaxJobRecord{};
    // g_cover and g_doc still hold the first job's values, so it is the emptied job record that
    // leaves out both files.
    g_job.RESOLUTION = 200;
    std::snprintf(g_job.PHONE, sizeof g_job.PHONE, "%s", "5551234");
    ASSERT_EQ(kscas::FaxJob2ControlFile(0, 1, path), 0);
    EXPECT_EQ(fs::file_size(host), 383u);
    std::ifstream f2(host, std::ios::binary);
    std::vector<BYTE> b2((std::istreambuf_iterator<char>(f2)), std::istreambuf_iterator<char>());
    EXPECT_EQ(b2[1], 0);
    EXPECT_EQ(b2[8], 0);
    EXPECT_EQ(b2[217], 1);
    // A dial string that does not fit is refused, not cut.
    std::snprintf(g_job.PHONE, sizeof g_job.PHONE, "%s",
                  "1234567890123456789012345678901234567890");
    st.OutSideLine[0] = 0;
    std::snprintf(st.LongDistance, sizeof st.LongDistance, "%s", "1");
    std::snprintf(st.AreaCode, sizeof st.AreaCode, "%s", "99999");
    SETSTATIONPROFILE(&st);
    // The dial string starts at 12 and the next field at 59, which leaves 47 bytes with the
    // closing zero. The number given here has 40 digits, and the T and the station's parts go past
    // the end.
    g_job.CONTROL = 0x4;
    EXPECT_EQ(kscas::FaxJob2ControlFile(0, 1, path), int16_t(0x8127));
    CASCLOSE(h);
}

// A number or a station dial part that is not a dial string is refused before the control
// file is written: nothing reaches the manager, let alone the board's dial command.
TEST_F(CasDriver, CommandTextNeverReachesTheControlFile) {
    kestro::testkit::Desktop desk(false);
    const int16_t h = CASOPEN(0, 1);
    kscas::g_tx.hCAS = h;
    const std::string file = host_of("C:\\CAS\\KESTRO.ECF");
    for (const bad_dials::BadDial& c : bad_dials::kCases) {
        // Removed before each case, so a file found afterwards can only come from this call.
        fs::remove(file);
        bad_dials::set_dial_parts(c);
        g_job = FaxJobRecord{};
        g_job.CONTROL = c.control;
        std::snprintf(g_job.PHONE, sizeof g_job.PHONE, "%s", c.number);
        // Preset to a value that is not empty, so the check below shows that a refusal clears the
        // path.
        std::string path = "x";
        EXPECT_EQ(kscas::FaxJob2ControlFile(0, 1, path), int16_t(0x8127)) << c.what;
        EXPECT_EQ(path, "") << c.what;
        EXPECT_FALSE(fs::exists(file)) << c.what;
    }
    int16_t ev = 0;
    // The task queue is still empty after the refusals.
    EXPECT_EQ(CASFINDFIRST(h, &ev, -1, 0, CAS_QUEUE_TASK), CAS_E_NO_MORE_EVENTS);
    CASCLOSE(h);
}

// Pages from two files are merged in page order into castmp.dcx; a page file that cannot be
// opened fails with 0x8115 and leaves no merged file.
TEST_F(CasDriver, DocumentOfTwoFilesIsMerged) {
    kestro::testkit::Desktop desk(false);
    // Heights 40, 50 and 60 and different patterns make a swapped or repeated page show up.
    const auto a1 = make_rows(0, 40), a2 = make_rows(1, 50), b1 = make_rows(2, 60);
    ASSERT_TRUE(write_dcx("C:\\DOC\\A.DCX", {a1, a2}));
    ASSERT_TRUE(write_dcx("C:\\DOC\\B.DCX", {b1}));
    g_job.FAXLABEL = 7;
    // GetDcxFile takes no job argument, so the job is put into g_tx beforehand.
    kscas::g_tx.job = g_job;
    // The job order is A page 2, B page 1, A page 1. It differs from the order within A, so
    // copying the files one after the other would fail.
    g_doc = {{"C:\\DOC\\A.DCX", 2}, {"C:\\DOC\\B.DCX", 1}, {"C:\\DOC\\A.DCX", 1}};
    std::string path;
    ASSERT_EQ(kscas::GetDcxFile(path, 0), 0);
    EXPECT_EQ(path, "C:\\DOC\\castmp.dcx");
    const auto merged = read_dcx(path.c_str());
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], a2);
    EXPECT_EQ(merged[1], b1);
    EXPECT_EQ(merged[2], a1);
    // All pages of one file in order: that file goes as it is.
    g_doc = {{"C:\\DOC\\A.DCX", 1}, {"C:\\DOC\\A.DCX", 2}};
    ASSERT_EQ(kscas::GetDcxFile(path, 0), 0);
    EXPECT_EQ(path, "C:\\DOC\\A.DCX");
    // The first merge left this file behind; without the removal the check below would find that
    // one.
    fs::remove(host_of("C:\\DOC\\castmp.dcx"));
    // The first page can be read and the second cannot, so the failure comes when merging may
    // already have begun.
    g_doc = {{"C:\\DOC\\A.DCX", 2}, {"C:\\DOC\\NONE.DCX", 1}};
    EXPECT_EQ(kscas::GetDcxFile(path, 0), int16_t(0x8115));
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(fs::exists(host_of("C:\\DOC\\castmp.dcx")));
    g_doc.clear();
    EXPECT_EQ(kscas::GetDcxFile(path, 0), int16_t(0x8115)) << "a document without pages";
}

// Every start failure gives its code and leaves no CAS handle behind.
TEST_F(CasDriver, StartFailures) {
    kestro::testkit::Desktop desk(false);
    std::snprintf(g_job.PHONE, sizeof g_job.PHONE, "%s", "5551234");
    struct Case {
        bool open_fails, installed, line;
        bool receive;
        LONG expected;
    };
    // The codes follow the mapping tested in ResultCodes: 0x8B09 is CAS result -0x209, 0x8E02 is
    // -0x502, 0x8B86 is -0x286 and 0x8D15 is -0x415.
    const Case cases[] = {
        {true, true, true, false, 0x8B09},  {false, false, true, false, 0x8E02},
        {false, true, true, false, 0x8B86}, // a job with nothing to send
        {true, true, true, true, 0x8B09},   {false, false, true, true, 0x8E02},
        {false, true, false, true, 0x8D15}, // no line: automatic receiving not taken
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        kestro::cas::Options o;
        o.open_fails = c.open_fails;
        o.installed = c.installed;
        // A path with no device behind it is enough, since the cases with a line are expected to
        // fail on the open, on the absent manager or on the empty job.
        o.modem_pty = c.line ? "/nonexistent/pty" : "";
        kestro::cas::configure(o);
        // The one case without a line stands last, so this setting reaches no other case.
        if (!c.line) home_.settings("CASBOARD=none\n");
        LONG got = -1;
        run_in_task(
            desk,
            [&](HWND w) {
                got = c.receive ? STARTRECEIVECAS(w, 1, "C:\\DOC\\IN.DCX") : STARTTRANSMITCAS(w, 1);
                return false;
            },
            5000);
        // Just the low word holds the code; sign extended to LONG, 0x8B09 would read 0xFFFF8B09.
        // If the task did not run, got stays -1 and its low word 0xFFFF matches no case.
        EXPECT_EQ(got & 0xFFFF, c.expected) << "case " << i;
        EXPECT_EQ((c.receive ? kscas::g_rx : kscas::g_tx).hCAS, 0) << "case " << i;
        EXPECT_EQ((c.receive ? kscas::g_rx : kscas::g_tx).uTimer, 0) << "case " << i;
    }
}

// A job goes through the manager and the board to the far-end terminal, which gets the rows of
// the document; the final record carries the result, and the event is then an offline log
// record for as long as the transmit log has nothing newer.
TEST_F(CasDriver, SendReachesTheFarEnd) {
    kestro::testkit::Desktop desk(false);
    with_line();
    const auto p1 = make_rows(0, 150), p2 = make_rows(1, 120);
    ASSERT_TRUE(write_dcx("C:\\DOC\\D.DCX", {p1, p2}));
    g_job.FAXLABEL = 3;
    g_job.RESOLUTION = 100;
    std::snprintf(g_job.PHONE, sizeof g_job.PHONE, "%s", "5551234");
    std::snprintf(g_job.NAME, sizeof g_job.NAME, "%s", "Far");
    g_doc = {{"C:\\DOC\\D.DCX", 1}, {"C:\\DOC\\D.DCX", 2}};
    LONG start = -1, rx_start = -1;
    run_in_task(
        desk,
        [&](HWND w) {
            // A receive program waits meanwhile: the send task is no reception to it.
            rx_start = STARTRECEIVECAS(w, 2, "C:\\DOC\\IN.DCX");
            start = STARTTRANSMITCAS(w, 5);
            // The final notification of the transmission ends the loop, while the reception stays
            // open in the driver.
            return start == 0;
        },
        120000);
    ASSERT_EQ(rx_start, 0);
    ASSERT_EQ(start, 0);
    ASSERT_TRUE(g_final);
    // Both jobs report to the same window, so a reception wrongly seen in the send task would
    // appear here as 8 or 108.
    EXPECT_FALSE(seen(8) || seen(108));
    // The reception outlived the first task and its window, so it is closed from a second task.
    run_in_task(
        desk, [&](HWND w) { return CLOSERECEIVECAS(w, 0), false; }, 5000);
    ASSERT_FALSE(g_records.empty());
    const FaxJobRecord& r = g_records.back();
    EXPECT_EQ(WORD(r.STATUS), 0);
    EXPECT_EQ(WORD(r.PAGEDONE), 2);
    EXPECT_STREQ(r.REMOTEID, "FAR END");
    EXPECT_EQ(WORD(r.RESOLUTION), 100);
    EXPECT_EQ(g_notices.front().text, "CAS Version 1.2");
    EXPECT_TRUE(seen(7)) << "page data was reported";
    EXPECT_EQ(kscas::g_tx.hCAS, 0);
    // The far end finishes on its own, so its file is read after it has reported its status.
    auto far = line_->wait_terminal(10s);
    ASSERT_EQ(far.status, 0) << far.status_text;
    std::vector<Page> got;
    ASSERT_TRUE(kestro::cas::read_tiff(far.file, got));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rows, p1);
    EXPECT_EQ(got[1].rows, p2);

    // The empty transmit log has nothing newer: the event is reported.
    g_records.clear();
    const WORD date = r.DATE, time = r.TIME;
    int16_t n = -1;
    run_in_task(
        desk, [&](HWND w) { return n = ADDOFFLINECASTXLOGS(w), false; }, 5000);
    // The result is the manager's end-of-events code, not the number of records; the records are
    // counted separately.
    EXPECT_EQ(n, CAS_E_NO_MORE_EVENTS);
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_STREQ(g_records[0].COMMENT, "Offline CAS job");
    EXPECT_STREQ(g_records[0].PHONE, "5551234");
    EXPECT_EQ(WORD(g_records[0].PORT), 5);
    EXPECT_EQ(WORD(g_records[0].PAGEDONE), 2);
    FaxJobRecord logged{};
    logged.JOB = 5;
    logged.DATE = date;
    logged.TIME = time;
    // The entry has the event's own date and time. Equal is not newer, so the event counts as
    // logged already.
    g_logs[0] = {logged};
    g_records.clear();
    run_in_task(
        desk, [&](HWND w) { return ADDOFFLINECASTXLOGS(w), false; }, 5000);
    EXPECT_TRUE(g_records.empty()) << "the log already has it";
    EXPECT_EQ(g_tag[0], "Job") << "the log's tag is set back";
    int16_t del = -1;
    // The suite's log must still hold job 5 here, because the driver is given just the log number
    // and get_tx_log looks it up in g_logs. It is emptied afterwards, so that a surviving event
    // would be reported again.
    run_in_task(
        desk, [&](HWND w) { return del = DELETEALOGFROMCAS(w, 5, 0), false; }, 5000);
    EXPECT_EQ(del, 1);
    g_logs[0].clear();
    g_records.clear();
    run_in_task(
        desk, [&](HWND w) { return ADDOFFLINECASTXLOGS(w), false; }, 5000);
    EXPECT_TRUE(g_records.empty()) << "deleted with the suite's log";
}

// A task the manager ends before it ever becomes current still ends the job with its result;
// a user abort during page data ends the task as aborted.
TEST_F(CasDriver, TaskEndsWithItsResult) {
    kestro::testkit::Desktop desk(false);
    ASSERT_TRUE(write_dcx("C:\\DOC\\D.DCX", {make_rows(0, 600)}));
    g_job.FAXLABEL = 3;
    std::snprintf(g_job.PHONE, sizeof g_job.PHONE, "%s", "5551234");
    g_doc = {{"C:\\DOC\\D.DCX", 1}};
    struct Case {
        bool line;
        WORD expected;
    };
    const Case cases[] = {{false, 0x817B}, {true, 0x8164}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Clears the manager between the cases, so the second starts without the first one's
        // events.
        kestro::cas::reset();
        if (cases[i].line) {
            with_line();
        } else {
            home_.settings("CASBOARD=none\n");
            fs::create_directories(home_.c() + "/DOC");
        }
        // SetUp runs once for both cases, so the result of the first must be cleared here, or the
        // second would seem finished before it began.
        g_final = false;
        g_records.clear();
        g_on_notice = [](const Notice& n) {
            // Aborts from inside the notification, while the driver is still in its poll. The case
            // without a line ends with 0x817B instead of the abort code 0x8164, so its result is
            // the task's own failure.
            if (n.code == 0 && n.value == 6) ABORTCASCURRENTTXEVENT(0);
        };
        LONG start = -1;
        run_in_task(
            desk,
            [&](HWND w) {
                start = STARTTRANSMITCAS(w, 5);
                return start == 0;
            },
            60000);
        ASSERT_EQ(start, 0) << "case " << i;
        ASSERT_TRUE(g_final) << "case " << i;
        EXPECT_EQ(WORD(g_records.back().STATUS), cases[i].expected) << "case " << i;
        EXPECT_EQ(kscas::g_tx.uTimer, 0) << "case " << i;
    }
}

// A poll that finds its job inconsistent shows the box and ends the program, not the desktop.
TEST_F(CasDriver, InconsistentPollEndsTheProgram) {
    kestro::testkit::Desktop desk(false);
    // The answer is queued beforehand, because the box waits for one inside the task.
    desk.answer({IDOK});
    // Waiting for an event without a timer contradicts itself: the polling is what the timer
    // drives.
    kscas::g_tx.uStat = kscas::WAITING;
    kscas::g_tx.uTimer = 0;
    bool after = false;
    desk.start_task("casprog", [&] {
        CASTXPOLLING(0, WM_TIMER, 21, 0);
        // Reached only if the poll returns to its caller, which a failed assertion must prevent.
        after = true;
    });
    desk.run_until([&] { return !desk.log().empty(); }, 5000);
    // The box is logged before the program is gone; running until idle gives it time to end, or to
    // reach the line after the poll.
    desk.run_until_idle();
    EXPECT_FALSE(after);
    const auto log = desk.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().caption, "ASSERTION FAILED");
    EXPECT_NE(log.back().text.find("Expression g_tx.uTimer != 0"), std::string::npos);
}

// The far end calls in: the reception is reported, its file moved to the name given, with the
// rows the far end sent. Closing during the reception leaves the polling on until it ends.
TEST_F(CasDriver, ReceptionFromTheFarEnd) {
    kestro::testkit::Desktop desk(false);
    with_line();
    // A directory other than the document directory, so the file has to be moved to the path
    // given.
    fs::create_directories(home_.c() + "/RX");
    const std::string tiff = home_.path() + "/in.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(tiff, 2, false, 160));
    int16_t closed = -1;
    g_on_notice = [&](const Notice& n) {
        // Closes in the middle of the reception. The final record, which the test still waits for,
        // can arrive only if polling goes on after this call.
        if (n.code == 108) closed = CLOSERECEIVECAS(kscas::g_rx.window, 0);
    };
    LONG start = -1;
    int16_t state = -1;
    run_in_task(
        desk,
        [&](HWND w) {
            start = STARTRECEIVECAS(w, 9, "C:\\RX\\IN.DCX");
            state = GETCASAUTORECEIVESTATE(w);
            // The call is placed after automatic receiving is on, so there is something to answer
            // it.
            line_->terminal_send(tiff);
            return start == 0;
        },
        120000);
    ASSERT_EQ(start, 0);
    EXPECT_EQ(state, 1);
    ASSERT_TRUE(g_final);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(seen(8));
    const FaxJobRecord& r = g_records.back();
    EXPECT_EQ(WORD(r.STATUS), 0);
    EXPECT_EQ(WORD(r.JOB), 9);
    EXPECT_EQ(WORD(r.PAGEDONE), 2);
    EXPECT_STREQ(r.FILENAME, "C:\\RX\\IN.DCX");
    EXPECT_EQ(WORD(r.RESOLUTION), 100) << "a normal-resolution fax";
    std::vector<Page> sent;
    ASSERT_TRUE(kestro::cas::read_tiff(tiff, sent));
    const auto got = read_dcx("C:\\RX\\IN.DCX");
    ASSERT_EQ(got.size(), 2u);
    // Both sides have 1 as black: read_dcx inverts the library's rows, and the rows read from the
    // TIFF file are in that form already.
    EXPECT_EQ(got[0], sent[0].rows);
    EXPECT_EQ(got[1], sent[1].rows);
    run_in_task(
        desk, [&](HWND w) { return state = GETCASAUTORECEIVESTATE(w), false; }, 5000);
    EXPECT_EQ(state, 0) << "closing switched automatic receiving off";
}

// Offline receptions newer than the receive log are logged: good ones with their file moved to a
// free name in the document directory, failed ones with an empty FILENAME; older ones not at all.
TEST_F(CasDriver, OfflineReceptions) {
    kestro::testkit::Desktop desk(false);
    ASSERT_TRUE(write_dcx("C:\\DOC\\R.DCX", {make_rows(3, 40)}));
    const std::string dcx = host_of("C:\\DOC\\R.DCX");
    auto event = [](WORD date, WORD time, int16_t status) {
        CasControlHeader h{};
        h.event_type = CAS_EVENT_RECEIVE;
        h.event_date = date;
        h.event_time = time;
        h.event_status = status;
        h.pages_done = 1;
        return h;
    };
    FaxJobRecord newest{};
    newest.JOB = 1;
    newest.DATE = 100;
    newest.TIME = 500;
    // The limit for what is new is date 100, time 500.
    g_logs[1] = {newest};
    ASSERT_GT(kestro::cas::record_event(event(100, 501, 0), dcx), 0);
    ASSERT_GT(kestro::cas::record_event(event(100, 502, CAS_E_LINE_DEAD), ""), 0);
    // Recorded between newer events, so the search must pass over it and go on.
    ASSERT_GT(kestro::cas::record_event(event(99, 900, 0), dcx), 0); // earlier day, later time
    // The date is compared before the time: time 1 is below 500, but day 101 is later, so this one
    // is logged. With 501 and 502 that makes three.
    ASSERT_GT(kestro::cas::record_event(event(101, 1, 0), dcx), 0);
    int16_t n = -1;
    run_in_task(
        desk, [&](HWND w) { return n = ADDOFFLINECASRXLOGS(w), false; }, 5000);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(g_records.size(), 3u);
    struct Case {
        WORD status;
        const char* file;
    };
    // The second good file finds rx.dcx taken and gets rx001.dcx. The failed event between them
    // uses up no name.
    const Case cases[] = {{0, "C:\\DOC\\rx.dcx"}, {0x817B, ""}, {0, "C:\\DOC\\rx001.dcx"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(WORD(g_records[i].STATUS), cases[i].status) << "case " << i;
        EXPECT_STREQ(g_records[i].FILENAME, cases[i].file) << "case " << i;
        EXPECT_STREQ(g_records[i].COMMENT, "Offline CAS job") << "case " << i;
        if (*cases[i].file) {
            EXPECT_EQ(read_dcx(cases[i].file).size(), 1u) << "case " << i;
        }
    }
    // Deleting every receive log empties both queues of receptions.
    int16_t all = -1;
    run_in_task(
        desk, [&](HWND w) { return all = DELETEALLLOGSFROMCAS(w, 1), false; }, 5000);
    EXPECT_EQ(all, 1);
    const int16_t h = CASOPEN(0, 1);
    int16_t ev = 0;
    // Receptions are looked for in the receive queue and in the log queue, since clearing one
    // would leave the events of the other.
    EXPECT_EQ(CASFINDFIRST(h, &ev, -1, 0, CAS_QUEUE_RECEIVE), CAS_E_NO_MORE_EVENTS);
    EXPECT_EQ(CASFINDFIRST(h, &ev, -1, 0, CAS_QUEUE_LOG), CAS_E_NO_MORE_EVENTS);
    CASCLOSE(h);
    kestro::cas::Options o;
    o.installed = false;
    kestro::cas::configure(o);
    run_in_task(
        desk,
        [&](HWND w) { return n = ADDOFFLINECASRXLOGS(w), all = DELETEALLLOGSFROMCAS(w, 1), false; },
        5000);
    // Without a manager the two calls fail differently: adding returns -1, while deleting returns
    // 0 where success was 1.
    EXPECT_EQ(n, -1);
    EXPECT_EQ(all, 0);
}

} // namespace

namespace {

// The job library finds the driver by file name and its entries by name in any case.
TEST(KscasdrvModule, LoadsByNameWithItsEntries) {
    // The last argument 0 keeps a value already in the environment, so a caller can point the test
    // at another directory.
    setenv("KESTRO_BIN_DIR", KESTRO_BIN_DIR, 0);
    HINSTANCE h = LoadLibrary("KSCASDRV.DLL");
    // In 16-bit Windows a LoadLibrary result below 32 is an error code, not a handle.
    ASSERT_GE(h, 32);
    for (const char* name :
         {"StartTransmitCas", "CloseTransmitCas", "AbortCasCurrentTxEvent", "CasTxPolling",
          "StartReceiveCas", "CloseReceiveCas", "AbortCasCurrentRxEvent", "CasRxPolling",
          "SetCasAutoReceive", "GetCasAutoReceiveState", "AddOfflineCasTxLogs",
          "AddOfflineCasRxLogs", "DeleteALogFromCas", "DeleteAllLogsFromCas"})
        EXPECT_NE(GetProcAddress(h, name), nullptr) << name;
    FreeLibrary(h);
}

} // namespace
