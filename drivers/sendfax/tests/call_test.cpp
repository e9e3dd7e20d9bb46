// Whole calls of KSMODEM3 against the scripted SendFax modem of the virtual line.
#include "bad_dials.h"
#include "comm.h"
#include "kernel.h"
#include "kscore.h"
#include "ksimgio.h"
#include "ksmodem3.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kestro/vline.h"
#include "user.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Rows = std::vector<BYTE>; // 216 bytes a row, 1 = black
namespace E = ModemErrorCode;

// A row of 1728 pixels, eight to a byte.
constexpr size_t kRow = 216;

// Each page gets its own pattern, so a page swapped, shifted or repeated fails the comparison.
// Three rows in every 40 carry a bar of 60 bytes from byte 10 + page * 7 on, so page 2 has it in
// bytes 24 to 83.
Rows test_page(int page, int rows) {
    Rows b(size_t(rows) * kRow, 0);
    for (int r = 0; r < rows; ++r) {
        BYTE* row = b.data() + size_t(r) * kRow;
        if (r % 40 < 3) std::memset(row + 10 + page * 7, 0xFF, 60);
        // Each row also has a dot that moves by page + 3 pixels a row: page 0, row 10 gives x 30,
        // byte 3, mask 0x02. The remainder keeps x below 1720, inside the row.
        const int x = (r * (page + 3)) % 1720;
        row[x / 8] |= BYTE(0x80 >> (x % 8));
    }
    return b;
}

// Pages are numbered from 1 and their height is taken from the data size, so each must hold whole
// rows. Returns false at the first call that fails.
bool write_ksx(const char* dos, const std::vector<Rows>& pages, bool fine) {
    FaxFileInfo fi{'0', 0, 0};
    FAXFILEHANDLE h = OPENKSXFILE(dos, FAXOPEN_CREATE, &fi);
    if (!h) return false;
    for (size_t p = 0; p < pages.size(); ++p) {
        FaxPageInfo pi{1728, WORD(pages[p].size() / kRow), BYTE(fine ? KSXPAGE_FINE : 0), 0};
        if (OPENPAGEKSXFILE(h, SHORT(p + 1), FAXOPEN_CREATE, &pi) < 0) return false;
        // A band of 32 rows is 6912 bytes, which fits a WORD; 120 rows go out as three full bands
        // and one of 24 rows.
        for (size_t off = 0; off < pages[p].size(); off += kRow * 32) {
            const WORD n = WORD(std::min(kRow * 32, pages[p].size() - off));
            if (WRITEBMPKSXFILE(h, pages[p].data() + off, n) < 0) return false;
        }
        CLOSEPAGEKSXFILE(h);
    }
    return CLOSEKSXFILE(h) == 0;
}

// ok tells only that the file opened. A page that fails to open ends the reading early with ok
// still true, so the page count needs its own check.
struct KsxRead {
    bool ok = false;
    WORD header_flags = 0;
    std::vector<Rows> pages;
    std::vector<BYTE> page_flags;
};

KsxRead read_ksx(const char* dos) {
    KsxRead out;
    FaxFileInfo fi{};
    FAXFILEHANDLE h = OPENKSXFILE(dos, FAXOPEN_READ, &fi);
    if (!h) return out;
    out.header_flags = fi.header_flags;
    std::vector<BYTE> band(kRow * 64);
    for (int p = 1; p <= fi.page_count; ++p) {
        FaxPageInfo pi{};
        if (OPENPAGEKSXFILE(h, SHORT(p), 0, &pi) < 0) break;
        out.page_flags.push_back(pi.page_flags);
        Rows rows;
        // Reads until a call returns 0 or an error; n can be less than a whole band.
        for (SHORT n; (n = READBMPKSXFILE(h, band.data(), WORD(band.size()))) > 0;)
            rows.insert(rows.end(), band.begin(), band.begin() + n);
        out.pages.push_back(std::move(rows));
        CLOSEPAGEKSXFILE(h);
    }
    CLOSEKSXFILE(h);
    out.ok = true;
    return out;
}

// Returns pages with 1 = black whatever the file's photometric setting: a min-is-black file is
// inverted. A file that cannot be opened gives no pages, and lines are cut or padded with white to
// 216 bytes.
std::vector<Rows> read_tiff(const std::string& path) {
    std::vector<Rows> out;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return out;
    // TIFFOpen has already read the first directory, so the loop moves on only after a page is
    // taken.
    do {
        uint32_t h = 0;
        uint16_t photo = 0;
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(t, TIFFTAG_PHOTOMETRIC, &photo);
        Rows page(size_t(h) * kRow, 0);
        std::vector<BYTE> line(size_t(TIFFScanlineSize(t)));
        for (uint32_t r = 0; r < h; ++r) {
            TIFFReadScanline(t, line.data(), r);
            for (size_t k = 0; k < kRow && k < line.size(); ++k)
                page[r * kRow + k] = photo == PHOTOMETRIC_MINISBLACK ? BYTE(~line[k]) : line[k];
        }
        out.push_back(std::move(page));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return out;
}

// Fax pages have about 98 lines an inch in normal and 196 in fine resolution, so 150 separates the
// two. A missing tag leaves 0 and reads as normal.
bool tiff_fine(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return false;
    float y = 0;
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &y);
    TIFFClose(t);
    return y > 150;
}

// Whether `got` holds `want` row for row from row `at` on.
bool rows_equal(const Rows& want, const Rows& got, size_t at) {
    // The size is tested first, so the comparison cannot run past the end of got; rows after the
    // wanted ones are allowed.
    return got.size() >= want.size() + at * kRow &&
           std::equal(want.begin(), want.end(), got.begin() + long(at * kRow));
}

// ---- the program side of a call ----
ModemJob g_job;
// The record as the driver handed it over. The tests check this copy, since make_record only
// blanks the bytes of the record itself.
ModemFinalRecord g_final;
int g_records = 0;
int16_t get_job(WORD, ModemJob* out) {
    *out = g_job;
    return 0;
}
void make_record(const ModemFinalRecord& in, BYTE* rec) {
    g_final = in;
    ++g_records;
    std::memset(rec, 0, FAX_JOB_RECORD_SIZE);
}
// Differs from the 5 that run passes to FAXRXDATA, so a 42 in the record proves that the number
// made at the answer replaced it.
WORD rx_log() {
    return 42;
}
const ModemJobServices kServices{get_job, make_record, rx_log};

// The program closes the session at the third code 9, so that the repetition shows.
constexpr int kCloseAtFinal = 3;
// Shared between the window procedure and the tests. The cancel fields and answer_when_waiting are
// orders, receive says which side runs, and the rest is what was seen. SetUp clears it all, so
// orders must be given after SetUp and before run.
struct Seen {
    int finals = 0;
    int data_calls = 0;
    int after_close = 0;
    bool closed = false;
    bool receive = false;
    WORD cancel_at_status = 0;
    LPARAM cancel_at_bytes = 0;       // receive: RXFAXCANCEL once this many bytes of a page arrived
    bool answer_when_waiting = false; // DODEDOUALRXGO once the line waits for a call
    int rings = 0;                    // RING lines before the answer
    bool answered = false;
    std::vector<WORD> statuses;
};
Seen g_seen;

// The driver's notices come as WM_COMMAND with the code in wp. One that comes after the close is
// counted but not acted on.
LRESULT CALLBACK notify_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_COMMAND) return DefWindowProc(w, msg, wp, lp);
    if (g_seen.closed) {
        ++g_seen.after_close;
        return 0;
    }
    if (wp == MN_STATUS && (lp >> 16) == 0) {
        g_seen.statuses.push_back(WORD(lp));
        if (g_seen.cancel_at_status && WORD(lp) == g_seen.cancel_at_status) {
            // Cleared before the cancel call, since a cancel reports a status of its own and must
            // not be asked for twice.
            g_seen.cancel_at_status = 0;
            if (g_seen.receive)
                RXFAXCANCEL(1);
            else
                TXFAXCANCEL(0);
        }
    }
    if (wp == MN_STATUS && lp == MS_WAITCALL && g_seen.answer_when_waiting) DODEDOUALRXGO();
    // Rings after the answer are left out, so the count shows how many it took to get there.
    if (wp == MN_TEXT && lp && !g_seen.answered &&
        std::strcmp(reinterpret_cast<const char*>(lp), "RING") == 0)
        ++g_seen.rings;
    if (wp == MN_ANSWERING) g_seen.answered = true;
    // A progress notice carries the page's bytes so far; the first one at or above the limit
    // cancels, and the limit is cleared so that later ones do not.
    if (wp == MN_PROGRESS && g_seen.cancel_at_bytes && lp >= g_seen.cancel_at_bytes) {
        g_seen.cancel_at_bytes = 0;
        RXFAXCANCEL(1);
    }
    if (wp == MN_DATACALL) ++g_seen.data_calls;
    // The count rises only on code 9. The third closes the session, and closed is set after that
    // call, so notices from then on count as late.
    if (wp == MN_FINAL && ++g_seen.finals == kCloseAtFinal) {
        if (g_seen.receive)
            RXFAXCLOSEMAIN(0);
        else
            TXFAXCLOSEMAIN(0);
        g_seen.closed = true;
        SetTimer(w, 99, 300, nullptr); // a little longer, to see that nothing more comes
    }
    return 0;
}

LRESULT CALLBACK window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    // The window's own timer ends the message loop 300 ms after the close; other messages go on to
    // notify_proc.
    if (msg == WM_TIMER && wp == 99) {
        KillTimer(w, 99);
        PostQuitMessage(0);
        return 0;
    }
    return notify_proc(w, msg, wp, lp);
}

// Sets up the scripted modem, the profiles and the job, and runs one session at a time. Tests with
// several cases call SetUp again for each, which resets the records and g_seen but leaves the
// profiles alone.
class SendFaxCall : public ::testing::Test {
  protected:
    void SetUp() override {
        SetModemJobServices(&kServices);
        g_final = ModemFinalRecord{};
        g_records = 0;
        g_seen = Seen{};
    }
    // The services are set for the driver as a whole, so the suite's own are put back for the
    // tests that follow.
    void TearDown() override { SetModemJobServices(ksmodem::SuiteJobServices()); }

    // The modem is made first because the COM1 setting has to name its pty. Profiles are read,
    // changed and written back, so fields not set here keep their values; a test that needs other
    // settings must change them after this call.
    void start_modem(kestro::vline::SendFaxScript script, int speed = 9600, int min_speed = 2400) {
        far_dir_ = home_.path() + "/far";
        fs::create_directories(far_dir_);
        script.receive_dir = far_dir_;
        modem_ = std::make_unique<kestro::vline::SendFaxModem>(script);
        home_.settings("COM1=" + modem_->pty() + "\n");
        fs::create_directories(home_.c());
        HardwareProfile hw{};
        GETHARDWAREPROFILE(&hw);
        hw.Port = 1;
        hw.ModemType = 0;
        hw.Control = 0;
        SETHARDWAREPROFILE(&hw);
        TransmitProfile tp{};
        GETTRANSMITPROFILE(&tp);
        tp.Speed = int16_t(speed);
        tp.MinSpeed = int16_t(min_speed);
        tp.Wait = 60;
        tp.FlowControl = 3; // none
        tp.PadControl = 0;
        tp.HoldControl = 0;
        tp.DataControl = 0;
        std::snprintf(tp.InitializeModem, sizeof tp.InitializeModem, "%s", "AT&F");
        tp.Prefix[0] = 0;
        SETTRANSMITPROFILE(&tp);
        ReceiveProfile rp{};
        GETRECEIVEPROFILE(&rp);
        rp.Speed = 9600;
        rp.MinSpeed = int16_t(min_speed);
        rp.Rings = 1;
        rp.Answer = 2;
        rp.FlowControl = 3;
        rp.HoldControl = 0;
        std::snprintf(rp.InitializeModem, sizeof rp.InitializeModem, "%s", "AT&F");
        SETRECEIVEPROFILE(&rp);
        StationProfile st{};
        GETSTATIONPROFILE(&st);
        std::snprintf(st.StationID, sizeof st.StationID, "%s", "KESTRO 3");
        st.Control = 0;
        st.StationName[0] = st.FaxHeader[0] = st.AuxHeader[0] = 0;
        SETSTATIONPROFILE(&st);
    }

    // Empties the whole job, so a cover and pages must be added after it.
    void set_job(WORD control) {
        g_job = ModemJob{};
        g_job.job = 9;
        g_job.control = control;
        g_job.page1 = 1;
        std::snprintf(g_job.phone, sizeof g_job.phone, "%s", "555-0100");
    }
    void add_pages(const char* doc, int count) {
        for (int p = 1; p <= count; ++p) {
            ModemJobPage& jp = g_job.pages[g_job.doc_pages++];
            std::snprintf(jp.path, sizeof jp.path, "%s", doc);
            jp.page = WORD(p);
        }
    }

    // Runs one session from a task's message loop until the program has closed it.
    // A receive session on a port the program opened and hands over.
    static constexpr WORD kHandOver = 0xFFFF;

    // Returns the driver's start code, or -1 if the task never got that far; a refused start skips
    // the message loop. When the time runs out the test fails and the session is closed from here,
    // so that it does not stay open into the next case.
    int16_t run(bool receive, int max_s, WORD rx_flags = 0) {
        g_seen.receive = receive;
        int16_t start = -1;
        bool done = false;
        kestro::testkit::Desktop desk(false);
        desk.start_task(receive ? "receiver" : "sender", [&] {
            kestro::testkit::register_class("KsM3Test", window_proc);
            HWND w = CreateWindow("KsM3Test", "m3", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
            WORD flags = rx_flags;
            // The port number goes into the high byte and bit 0 is set beside it: id 2 gives
            // 0x0201. If the port cannot be opened, the flags are 0 and the start is an ordinary
            // one.
            if (flags == kHandOver) {
                const int id = OpenComm("COM1", 4096, 4096);
                flags = id >= 0 ? WORD(id << 8 | 1) : 0;
            }
            start = receive ? FAXRXDATA(w, flags, 5, "C:\\RX.KSX") : FAXTXDATA(w, 9);
            if (start == 0) kestro::testkit::message_loop();
            DestroyWindow(w);
            done = true;
        });
        desk.run_until([&] { return done; }, uint32_t(max_s) * 1000);
        if (!done) {
            if (receive)
                RXFAXCLOSEMAIN(1);
            else
                TXFAXCLOSEMAIN(0);
        }
        EXPECT_TRUE(done) << "the session did not end in " << max_s << " s";
        return start;
    }

    void expect_closed_after_repeats() {
        EXPECT_EQ(g_seen.finals, kCloseAtFinal) << "code 9 repeats until the session is closed";
        EXPECT_EQ(g_seen.after_close, 0) << "nothing comes after the close";
    }

    kestro::test::TempHome home_;
    // Declared after home_, so it is destroyed first, while the home directory its far end writes
    // to is still there.
    std::unique_ptr<kestro::vline::SendFaxModem> modem_;
    std::string far_dir_;
};

// A number or a station dial part that is not a dial string is refused before the port opens:
// the modem sees nothing, least of all a dial command.
TEST_F(SendFaxCall, CommandTextIsNeverDialled) {
    // One modem serves all the cases, so bytes written for one number would also show in the
    // checks of those after it.
    bad_dials::SilentModem modem;
    ASSERT_FALSE(modem.path().empty());
    home_.settings("COM1=" + modem.path() + "\n");
    fs::create_directories(home_.c());
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    hw.Port = 1;
    hw.ModemType = 0;
    SETHARDWAREPROFILE(&hw);
    for (const bad_dials::BadDial& c : bad_dials::kCases) {
        bad_dials::set_dial_parts(c);
        set_job(c.control);
        std::snprintf(g_job.phone, sizeof g_job.phone, "%s", c.number);
        add_pages("C:\\DOC.KSX", 1);
        // The start itself is refused, so run returns the code without a session and the 10 s are
        // only an upper bound.
        EXPECT_EQ(run(false, 10), ModemErrorCode::BadNumber) << c.what;
        EXPECT_EQ(modem.transcript(), "") << c.what;
    }
}

// Pages reach the far end as sent, normal and fine, in either bit order, below a header line
// when the station has one. A separate cover file adds
// its pages: the job's pages, not those of the file open at the time, decide the last page.
TEST_F(SendFaxCall, SendsEveryPageIntact) {
    struct Case {
        bool fine;
        bool cover;
        bool split;
        bool ced;
        bool ftt;
        bool reversed; // DataControl bit 0: the modem takes its data most significant bit first
        bool header;   // a page header line above each page
        std::vector<std::string> replies;
    };
    // The two cases take opposite values for each switch, so both values of each are tried in two
    // calls.
    const Case cases[] = {
        {false, false, false, false, false, true, true, {}},
        {true, true, true, true, true, false, false, {"RTN", "RTP"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        kestro::vline::SendFaxScript script;
        script.split_writes = c.split;
        script.use_ced = c.ced;
        script.ftt_first = c.ftt;
        script.page_replies = c.replies;
        script.reversed_bit_order = c.reversed;
        start_modem(script);
        // Has to follow start_modem, which sets DataControl to 0.
        TransmitProfile tp{};
        GETTRANSMITPROFILE(&tp);
        tp.DataControl = c.reversed ? 1 : 0;
        SETTRANSMITPROFILE(&tp);
        size_t header_rows = 0;
        if (c.header) {
            StationProfile st{};
            GETSTATIONPROFILE(&st);
            std::snprintf(st.StationName, sizeof st.StationName, "%s", "KESTRO TEST");
            SETSTATIONPROFILE(&st);
            PageHeaderInfo hi;
            std::vector<BYTE> header;
            // The header is built here as well, to learn how many rows it takes above each page.
            ASSERT_EQ(BuildPageHeader(hi, c.fine, header), 0);
            header_rows = header.size() / kRow;
            ASSERT_GT(header_rows, 0u);
        }
        SetUp();
        std::vector<Rows> pages;
        for (int p = 0; p < 3; ++p)
            pages.push_back(test_page(p, c.fine ? 240 : 120));
        WORD control = WORD(c.fine ? 0x800 : 0);
        if (c.cover) {
            // Page 0 comes from the cover file and pages 1 and 2 from the document, so the job
            // lists two document pages while three are expected at the far end.
            ASSERT_TRUE(write_ksx("C:\\COVER.KSX", {pages[0]}, c.fine));
            ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {pages[1], pages[2]}, c.fine));
            set_job(WORD(control | 0x1));
            std::snprintf(g_job.cover, sizeof g_job.cover, "%s", "C:\\COVER.KSX");
            add_pages("C:\\DOC.KSX", 2);
        } else {
            ASSERT_TRUE(write_ksx("C:\\DOC.KSX", pages, c.fine));
            set_job(control);
            add_pages("C:\\DOC.KSX", 3);
        }
        ASSERT_EQ(run(false, 90), 0) << "case " << i;
        expect_closed_after_repeats();
        // One record although code 9 came three times: it is made once and then only sent again.
        EXPECT_EQ(g_records, 1) << "case " << i;
        EXPECT_EQ(g_final.status, 0) << "case " << i;
        // The RTN and RTP replies of the second case do not change the counts: three pages done
        // here and three at the far end.
        EXPECT_EQ(g_final.pages_done, 3) << "case " << i;
        EXPECT_EQ(g_final.pages, 3) << "case " << i;
        EXPECT_EQ(g_final.speed, 9600) << "case " << i;
        EXPECT_EQ(g_final.resolution, c.fine ? 1 : 0) << "case " << i;
        EXPECT_STREQ(g_final.remote_id, "SENDFAX FAR END") << "case " << i;
        // Gives the far end up to 5 s to finish before its file is read.
        auto far = modem_->wait(5s);
        EXPECT_EQ(far.pages, 3) << "case " << i;
        const auto got = read_tiff(far.file);
        ASSERT_EQ(got.size(), 3u) << "case " << i;
        EXPECT_EQ(tiff_fine(far.file), c.fine) << "case " << i;
        // The page's own rows are looked for below four further rows and the header, if there is
        // one.
        for (size_t p = 0; p < 3; ++p)
            EXPECT_TRUE(rows_equal(pages[p], got[p], 4 + header_rows))
                << "case " << i << " page " << p;
        modem_.reset();
    }
}

struct TxFailure {
    const char* name;
    kestro::vline::SendFaxScript script;
    int min_speed;
    int16_t status;
    WORD pages_done;
};

// Lambdas without captures convert to this plain function pointer, so a table row can change one
// field of a default script.
kestro::vline::SendFaxScript script_with(void (*change)(kestro::vline::SendFaxScript&)) {
    kestro::vline::SendFaxScript s;
    change(s);
    return s;
}

using Script = kestro::vline::SendFaxScript;
using kestro::vline::Dial;

// Each failure the modem reports ends the call with its code through the hang-up states; the
// final record repeats until the program closes the session.
class SendFaxFailures : public SendFaxCall {
  protected:
    // Sends two pages in each case, so that pages_done can tell a loss after the first page from
    // one before it.
    void run_cases(const std::vector<TxFailure>& cases) {
        for (const TxFailure& c : cases) {
            start_modem(c.script, 9600, c.min_speed);
            SetUp();
            ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {test_page(0, 100), test_page(1, 100)}, false));
            set_job(0);
            add_pages("C:\\DOC.KSX", 2);
            ASSERT_EQ(run(false, 60), 0) << c.name;
            expect_closed_after_repeats();
            EXPECT_EQ(g_final.status, c.status) << c.name;
            EXPECT_EQ(g_final.pages_done, c.pages_done) << c.name;
            modem_.reset();
        }
    }
};

TEST_F(SendFaxFailures, BeforeTheFarEndAnswers) {
    run_cases({
        {"busy", script_with([](Script& s) { s.dial = Dial::busy; }), 2400, E::Busy, 0},
        {"no dial tone", script_with([](Script& s) { s.dial = Dial::no_dialtone; }), 2400,
         E::NoDialTone, 0},
        {"no answer", script_with([](Script& s) { s.dial = Dial::no_answer; }), 2400, E::NoAnswer,
         0},
        {"set-up refused", script_with([](Script& s) { s.error_on = "AT+B"; }), 2400, E::NoResponse,
         0},
    });
}

TEST_F(SendFaxFailures, DuringTheCall) {
    run_cases({
        {"lost in training", script_with([](Script& s) { s.drop_after_ms = 2200; }), 2400,
         E::PhaseB, 0},
        {"lost in page data", script_with([](Script& s) { s.no_carrier_after_bytes = 600; }), 2400,
         E::PhaseC, 0},
        {"lost after a page", script_with([](Script& s) {
             // The first page is confirmed and counts; the line drops in place of the second
             // page's reply, so pages_done stays at 1.
             s.page_replies = {"MCF", "NO CARRIER"};
         }),
         2400, E::PhaseD, 1},
        {"too slow", script_with([](Script& s) { s.speed = 7200; }), 9600, E::LowSpeed, 0},
    });
}

// Silence after dialling: the connection wait expires and the call ends as unanswered.
TEST_F(SendFaxCall, SilenceAfterDiallingIsNoAnswer) {
    kestro::vline::SendFaxScript script;
    script.silence = true;
    start_modem(script);
    ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {test_page(0, 50)}, false));
    set_job(0);
    add_pages("C:\\DOC.KSX", 1);
    // The table is shared by every session in the program. The shorter wait of 1.5 s is undone
    // before the ASSERT, which leaves the function when it fails and would otherwise leave the
    // table changed.
    const DWORD kept = ksmodem3::g_tx_table[ksmodem3::kTxConnectWait].timeout;
    ksmodem3::g_tx_table[ksmodem3::kTxConnectWait].timeout = 1500;
    const int16_t start = run(false, 30);
    ksmodem3::g_tx_table[ksmodem3::kTxConnectWait].timeout = kept;
    ASSERT_EQ(start, 0);
    expect_closed_after_repeats();
    EXPECT_EQ(g_final.status, E::NoAnswer);
}

// A cancel during page data ends the data with DLE ETX and the call as a user abort.
TEST_F(SendFaxCall, CancelDuringPageData) {
    start_modem({});
    ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {test_page(0, 400)}, false));
    set_job(0);
    add_pages("C:\\DOC.KSX", 1);
    // The cancel goes out as soon as the page data status is reported, so the only page is not
    // finished and pages_done is expected to be 0.
    g_seen.cancel_at_status = MS_PAGEDATA;
    ASSERT_EQ(run(false, 40), 0);
    expect_closed_after_repeats();
    EXPECT_EQ(g_final.status, E::UserAbort);
    EXPECT_EQ(g_final.pages_done, 0);
}

// Received pages land in the KSX file as sent, normal and fine; a fine call marks the file and
// each page fine, and the record says fine too. At 2400 bit/s most rows are longer than their
// minimum, so pages end inside a byte and the far end fills the rest of it with ones: the end
// of each page must still be seen, or the next page and the modem's reports run into it.
TEST_F(SendFaxCall, ReceivesEveryPageIntact) {
    struct Case {
        bool fine;
        bool split;
        int pages;
        int speed;
    };
    const Case cases[] = {{false, false, 2, 9600}, {true, true, 2, 9600}, {false, false, 3, 2400}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        kestro::vline::SendFaxScript script;
        script.split_writes = c.split;
        script.ring_interval_ms = 400;
        script.speed = c.speed;
        start_modem(script);
        SetUp();
        const std::string tiff = home_.path() + "/in.tif";
        ASSERT_TRUE(kestro::vline::write_test_tiff(tiff, c.pages, c.fine, 160));
        // The expected rows are read back from the very TIFF the modem sends, which puts both
        // sides of the comparison in the same 1 = black form.
        const auto sent = read_tiff(tiff);
        // The call is placed before the session starts. Rings are set 400 ms apart and the receive
        // profile asks for one, so the session soon answers.
        ASSERT_TRUE(modem_->call_in(tiff));
        ASSERT_EQ(run(true, 90), 0) << "case " << i;
        expect_closed_after_repeats();
        EXPECT_EQ(g_records, 1) << "case " << i;
        EXPECT_EQ(g_final.status, 0) << "case " << i;
        EXPECT_EQ(g_final.job, 42) << "case " << i;
        EXPECT_EQ(g_final.pages_done, c.pages) << "case " << i;
        EXPECT_EQ(g_final.resolution, c.fine ? 1 : 0) << "case " << i;
        EXPECT_STREQ(g_final.remote_id, "SENDFAX FAR END") << "case " << i;
        EXPECT_STREQ(g_final.file_name, "C:\\RX.KSX") << "case " << i;
        const KsxRead got = read_ksx("C:\\RX.KSX");
        ASSERT_TRUE(got.ok) << "case " << i;
        EXPECT_EQ((got.header_flags & KSXHDR_FINE) != 0, c.fine) << "case " << i;
        ASSERT_EQ(got.pages.size(), size_t(c.pages)) << "case " << i;
        for (size_t p = 0; p < got.pages.size(); ++p) {
            EXPECT_EQ((got.page_flags[p] & KSXPAGE_FINE) != 0, c.fine) << "case " << i;
            EXPECT_TRUE(rows_equal(sent[p], got.pages[p], 0)) << "case " << i << " page " << p;
        }
        modem_.reset();
    }
}

// A port the program hands over starts after the wake-up and answers at once; DODEDOUALRXGO
// answers a waiting line without counting the rings.
TEST_F(SendFaxCall, AnswersAtOnceWhenAsked) {
    struct Case {
        const char* name;
        bool hand_over;
        bool answer_now;
    };
    const Case cases[] = {{"handed-over port", true, false}, {"answer now", false, true}};
    for (const Case& c : cases) {
        kestro::vline::SendFaxScript script;
        script.ring_interval_ms = 3000;
        start_modem(script);
        ReceiveProfile rp{};
        GETRECEIVEPROFILE(&rp);
        // An ordinary session would have to count three rings set 3 s apart. Fewer than two RING
        // lines before the answer therefore show that the count was passed over.
        rp.Rings = 3;
        SETRECEIVEPROFILE(&rp);
        SetUp();
        // Has to follow SetUp, which clears g_seen.
        g_seen.answer_when_waiting = c.answer_now;
        const std::string tiff = home_.path() + "/in.tif";
        ASSERT_TRUE(kestro::vline::write_test_tiff(tiff, 1, false, 60));
        ASSERT_TRUE(modem_->call_in(tiff)) << c.name;
        ASSERT_EQ(run(true, 40, c.hand_over ? kHandOver : 0), 0) << c.name;
        expect_closed_after_repeats();
        EXPECT_TRUE(g_seen.answered) << c.name;
        EXPECT_LT(g_seen.rings, 2) << c.name;
        EXPECT_EQ(g_final.status, 0) << c.name;
        EXPECT_EQ(g_final.pages_done, 1) << c.name;
        modem_.reset();
    }
}

// A cancel during a page closes the file with its header and ends the call as a user abort,
// with the file named in the record.
TEST_F(SendFaxCall, ReceiveCancelKeepsTheFile) {
    struct Case {
        const char* name;
        WORD at_status;
        LPARAM at_bytes;
    };
    // Each case uses one trigger and leaves the other at 0, which turns it off: the first cancels
    // on a status, the second once 1500 bytes of the page have arrived.
    const Case cases[] = {{"at the page's start", MS_PAGEDATA, 0}, {"inside the page", 0, 1500}};
    for (const Case& c : cases) {
        kestro::vline::SendFaxScript script;
        script.ring_interval_ms = 400;
        start_modem(script);
        SetUp();
        const std::string tiff = home_.path() + "/in.tif";
        ASSERT_TRUE(kestro::vline::write_test_tiff(tiff, 1, false, 400));
        const auto sent = read_tiff(tiff);
        ASSERT_TRUE(modem_->call_in(tiff));
        g_seen.cancel_at_status = c.at_status;
        g_seen.cancel_at_bytes = c.at_bytes;
        ASSERT_EQ(run(true, 40), 0) << c.name;
        expect_closed_after_repeats();
        EXPECT_EQ(g_records, 1) << c.name;
        EXPECT_EQ(g_final.status, E::UserAbort) << c.name;
        EXPECT_STREQ(g_final.file_name, "C:\\RX.KSX") << c.name;
        const KsxRead got = read_ksx("C:\\RX.KSX");
        ASSERT_TRUE(got.ok) << "the header is written, " << c.name;
        // A cancel at the page's start can come before any row is stored, so the rows are checked
        // only in the second case.
        if (c.at_bytes) {
            // The rows that arrived before the cancel are kept.
            ASSERT_EQ(got.pages.size(), 1u) << c.name;
            const Rows& rows = got.pages[0];
            // At least 20 rows must have been kept, which also keeps the subtraction of one row
            // below from going under zero.
            ASSERT_GE(rows.size(), 20 * kRow) << c.name;
            const size_t n = std::min(rows.size(), sent[0].size()) - kRow; // the last may be cut
            EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + long(n), sent[0].begin()))
                << c.name;
        }
        modem_.reset();
    }
}

// Start-up failures return their code and leave the driver closed.
TEST_F(SendFaxCall, StartRefusals) {
    struct Case {
        const char* name;
        const char* phone;
        int pages;
        int port;
        int16_t code;
    };
    const Case cases[] = {
        {"letters in the number", "555-ABC", 1, 1, E::BadNumber},
        {"no pages", "555-0100", 0, 1, E::PageFile},
        {"no such port", "555-0100", 1, 5, E::InvalidPort},
    };
    start_modem({});
    ASSERT_TRUE(write_ksx("C:\\DOC.KSX", {test_page(0, 20)}, false));
    // Each case has one thing wrong and the rest in order, so the code returned can only come from
    // that one.
    for (const Case& c : cases) {
        HardwareProfile hw{};
        GETHARDWAREPROFILE(&hw);
        hw.Port = int16_t(c.port);
        SETHARDWAREPROFILE(&hw);
        set_job(0);
        std::snprintf(g_job.phone, sizeof g_job.phone, "%s", c.phone);
        add_pages("C:\\DOC.KSX", c.pages);
        // Called directly, without a window or a task: a refused start needs no message loop.
        EXPECT_EQ(int16_t(FAXTXDATA(0, 9)), c.code) << c.name;
        // After a refusal the session must hold no port, which -1 stands for.
        EXPECT_EQ(g_session.port_id, -1) << c.name;
    }
}

// A data call is handed over and the final state then repeats code 9 with a record that names
// no fax; a line lost in the negotiation and a silent modem after the answer end the call as
// phase B failures.
TEST_F(SendFaxCall, ReceiveFailures) {
    struct Case {
        const char* name;
        bool data;
        int drop_after_ms;
        bool silence;
        int16_t status;
    };
    const Case cases[] = {
        {"data call", true, -1, false, E::NoCall},
        {"lost in the negotiation", false, 1800, false, E::PhaseB},
        {"silent after the answer", false, -1, true, E::PhaseB},
    };
    for (const Case& c : cases) {
        kestro::vline::SendFaxScript script;
        script.ring_interval_ms = 400;
        script.drop_after_ms = c.drop_after_ms;
        script.silence = c.silence;
        start_modem(script);
        SetUp();
        const std::string tiff = home_.path() + "/in.tif";
        ASSERT_TRUE(kestro::vline::write_test_tiff(tiff, 1, false, 100));
        ASSERT_TRUE(c.data ? modem_->data_call_in() : modem_->call_in(tiff)) << c.name;
        // State 16 waits 35 s for a connection; 1.5 s keeps the silent case short, and
        // RxMapTimeout turns the expiry into PhaseB. The old value is put back before the ASSERT
        // can leave the function.
        const DWORD kept = ksmodem3::g_rx_table[16].timeout;
        ksmodem3::g_rx_table[16].timeout = 1500;
        const int16_t start = run(true, 40);
        ksmodem3::g_rx_table[16].timeout = kept;
        ASSERT_EQ(start, 0) << c.name;
        expect_closed_after_repeats();
        EXPECT_EQ(g_seen.data_calls, c.data ? 1 : 0) << c.name;
        EXPECT_EQ(g_final.status, c.status) << c.name;
        // All three calls are answered, and the log number is made at the answer, so even the data
        // call's record carries 42.
        EXPECT_EQ(g_final.job, 42) << c.name;
        // No case gets as far as a page's CONNECT, so the book never opens a page and the count
        // stays 0.
        EXPECT_EQ(g_final.pages, 0) << c.name;
        modem_.reset();
    }
}

} // namespace

namespace {

// The job library finds the driver by file name and its entries by name in any case.
TEST(Ksmodem3Module, LoadsByNameWithItsEntries) {
    // The last argument of 0 keeps a directory already set in the environment.
    setenv("KESTRO_BIN_DIR", KESTRO_BIN_DIR, 0);
    HINSTANCE h = LoadLibrary("KSMODEM3.DLL");
    // In the 16-bit Windows API a result below 32 is an error code, not a handle.
    ASSERT_GE(h, 32);
    for (const char* name :
         {"FaxTxData", "FaxRxData", "TxFaxCloseMain", "RxFaxCloseMain", "TxFaxCancel",
          "DodEdoualRxGo", "FAXTXINTPROC", "FAXRXINTPROC", "RXFAXCANCEL"})
        EXPECT_NE(GetProcAddress(h, name), nullptr) << name;
    FreeLibrary(h);
}

} // namespace
