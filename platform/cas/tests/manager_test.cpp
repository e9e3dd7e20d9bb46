#include "cas.h"
#include "internal.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kestro/vline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kestro::cas::Page;

// Builds a bitmap that varies by row and by n, so swapped pages or shifted rows show up in a
// comparison. A set bit is dark, with the leftmost pixel in the high bit.
Page make_page(int n, int rows, bool fine = false) {
    Page p;
    p.fine = fine;
    p.rows.assign(size_t(rows) * Page::kRowBytes, 0);
    for (int r = 0; r < rows; ++r) {
        BYTE* row = p.rows.data() + size_t(r) * Page::kRowBytes;
        // Two rows in every 30 carry a 60-byte dark bar, which gives the encoder long runs as well
        // as nearly blank rows.
        if (r % 30 < 2) std::memset(row + 5, 0xFF, 60);
        const int x = (r * (n + 3)) % 1720;
        // The dot moves n + 3 pixels per row. For n = 0 and r = 21, x is 63, so byte 7 gets 0x01.
        // The OR keeps a bar that the dot falls on. The modulus keeps x / 8 at 214 or below, so a
        // row needs at least 215 bytes.
        row[x / 8] |= BYTE(0x80 >> (x % 8));
        if (r > 20 && r < 20 + 10 * (n + 1)) row[150] = 0xC3; // needs an escaped run byte
    }
    return p;
}

// Lays out a header followed directly by one record per file, which is why file_offset equals the
// header size. With no files the result is the header alone. The parameters allow wrong types,
// phones and file types, so the refusal cases can each spoil one field of an otherwise good file.
std::vector<BYTE> control_file(BYTE type, const char* phone, const std::vector<std::string>& files,
                               BYTE file_type = CAS_FILE_DCX) {
    CasControlHeader h{};
    h.event_type = type;
    h.file_count = WORD(files.size());
    h.file_offset = WORD(CAS_HEADER_SIZE);
    std::snprintf(h.phone, sizeof h.phone, "%s", phone);
    std::snprintf(h.dest_name, sizeof h.dest_name, "%s", "Far");
    std::vector<BYTE> out(CAS_HEADER_SIZE + files.size() * CAS_FILE_RECORD_SIZE);
    kestro::cas::encode_header(h, out.data());
    for (size_t i = 0; i < files.size(); ++i) {
        CasFileRecord r{};
        r.file_type = file_type;
        std::snprintf(r.path, sizeof r.path, "%s", files[i].c_str());
        kestro::cas::encode_file_record(r, out.data() + CAS_HEADER_SIZE + i * CAS_FILE_RECORD_SIZE);
    }
    return out;
}

// Opening for output truncates, so a shorter file written over a longer one leaves no old tail.
// The stream is a temporary and is closed when the statement ends, before the manager opens the
// file.
void write_bytes(const std::string& host, const std::vector<BYTE>& b) {
    std::ofstream(host, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Opens file number 0 of the event, its control file, and decodes the header. The queue must be
// the one that holds the event at that moment. The zeroed buffer makes a failed read decode as
// zeros instead of stack contents.
CasControlHeader read_event(int16_t h, int16_t event, int16_t queue) {
    HFILE f = HFILE_ERROR;
    EXPECT_EQ(CASOPENFILE(h, &f, event, 0, queue), 0);
    BYTE buf[CAS_HEADER_SIZE] = {};
    EXPECT_EQ(_lread(f, buf, sizeof buf), CAS_HEADER_SIZE);
    _lclose(f);
    return kestro::cas::decode_header(buf);
}

class CasManager : public ::testing::Test {
  protected:
    void SetUp() override {
        kestro::cas::reset();
        fs::create_directories(home_.c());
    }
    // Runs before the members are destroyed, so the manager lets go of its state while the line
    // and the temporary home still exist.
    void TearDown() override { kestro::cas::reset(); }

    // Has to return void because ASSERT_FALSE leaves by a plain return. The modem comes first,
    // since its pty name is what configure hands to the manager, and the receive directory is made
    // before the terminal that uses it.
    void with_line() {
        line_ = std::make_unique<kestro::vline::Line>();
        pty_ = line_->add_class1_modem();
        ASSERT_FALSE(pty_.empty());
        far_dir_ = home_.path() + "/far";
        fs::create_directories(far_dir_);
        kestro::vline::TerminalOptions t;
        t.ident = "FAR END";
        t.receive_dir = far_dir_;
        line_->add_terminal(t);
        kestro::cas::Options o;
        o.modem_pty = pty_;
        kestro::cas::configure(o);
    }

    // Polls the manager as a driver does until no event is current (or the time is up).
    bool wait_idle(int16_t h, std::chrono::seconds within) {
        auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            int16_t ev = 0;
            BYTE hdr[CAS_HEADER_SIZE];
            // Any nonzero result counts as idle, including an error, so h must be an open handle
            // for true to mean that the work has ended.
            if (CASGETEVENTSTATUS(h, &ev, hdr) != 0) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    kestro::test::TempHome home_;
    std::unique_ptr<kestro::vline::Line> line_;
    std::string pty_, far_dir_;
};

// Fields land at the offsets the control file layout gives, little-endian.
TEST_F(CasManager, ControlHeaderBytesAtTheirOffsets) {
    CasControlHeader h{};
    h.event_type = 1;
    // -0x209 is 0xFDF7 in 16 bits, hence 0xF7 at offset 2 and 0xFD at offset 3. A negative value
    // also shows that the sign survives decoding.
    h.event_status = -0x209;
    h.event_time = 0x1234;
    h.event_date = 0x5678;
    // 383 is 0x017F, so offset 10 holds 0x7F and offset 11 holds 0x01. Both bytes are nonzero, so
    // a lost high byte would be noticed.
    h.file_offset = 383;
    h.connect_minutes = 7;
    h.pages_done = 0x01020304;
    h.flag217 = 1;
    std::snprintf(h.remote_csid, sizeof h.remote_csid, "%s", "CSID");
    BYTE b[CAS_HEADER_SIZE];
    kestro::cas::encode_header(h, b);
    struct Case {
        size_t offset;
        BYTE expected;
    };
    const Case cases[] = {{0, 1},    {2, 0xF7},  {3, 0xFD},  {4, 0x34}, {5, 0x12},
                          {6, 0x78}, {10, 0x7F}, {11, 0x01}, {125, 7},  {131, 4},
                          {134, 1},  {217, 1},   {218, 'C'}, {221, 'D'}};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(b[cases[i].offset], cases[i].expected) << "case " << i;
    const CasControlHeader back = kestro::cas::decode_header(b);
    // The comparison covers the whole struct, so fields not set above must come back as the zeros
    // that h{} gave them.
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

// DCX pages survive a write and a read; runs of dark bytes need the count escape.
TEST_F(CasManager, DcxPagesRoundTrip) {
    const std::string path = home_.c() + "/P.DCX";
    // The pages differ in length and in the fine flag, so the reader has to keep both per page.
    std::vector<Page> pages{make_page(0, 60), make_page(1, 90, true)};
    ASSERT_TRUE(kestro::cas::write_dcx(path, pages));
    std::vector<Page> back;
    ASSERT_TRUE(kestro::cas::read_dcx(path, back));
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].rows, pages[i].rows) << "page " << i;
        EXPECT_EQ(back[i].fine, pages[i].fine) << "page " << i;
    }
    // A cut file is refused, not read as a shorter page.
    const auto size = fs::file_size(path);
    fs::resize_file(path, size - 40);
    EXPECT_FALSE(kestro::cas::read_dcx(path, back));
}

// Open failure, the installed state and handles that never look like failures.
TEST_F(CasManager, HandlesAndInstalledState) {
    const int16_t h = CASOPEN(0, 1);
    ASSERT_GT(h, 0);
    EXPECT_EQ(CASGETINSTALLEDSTATE(h), LONG(0x0102FFFF));
    // The neighbouring number was never opened, and an unknown handle reports 0 instead of an
    // error code.
    EXPECT_EQ(CASGETINSTALLEDSTATE(int16_t(h + 1)), 0);
    EXPECT_EQ(CASCLOSE(h), 0);
    EXPECT_EQ(CASCLOSE(h), CAS_E_BAD_PARAMETER);
    // 400 rounds would carry a simple counter past 209, the positive value that a handle must not
    // take.
    for (int i = 0; i < 400; ++i) {
        const int16_t k = CASOPEN(0, 1);
        ASSERT_NE(k, 209);
        ASSERT_GT(k, 0);
        CASCLOSE(k);
    }
    kestro::cas::Options o;
    o.installed = false;
    kestro::cas::configure(o);
    // Opening still works with the manager marked as not installed. The caller learns of it from
    // the zero low word, which is 0xFFFF in the installed state above.
    const int16_t n = CASOPEN(0, 1);
    EXPECT_EQ(CASGETINSTALLEDSTATE(n) & 0xFFFF, 0);
    char block[CAS_EXTDATA_SIZE];
    EXPECT_EQ(CASGETEXTERNALDATA(n, block), CAS_E_NOT_INSTALLED);
    o.open_fails = true;
    kestro::cas::configure(o);
    EXPECT_EQ(CASOPEN(0, 1), CAS_OPEN_FAILED);
}

// A control file the manager cannot carry out is refused with its error and queues nothing.
TEST_F(CasManager, SubmitRefusesBadControlFiles) {
    ASSERT_TRUE(kestro::cas::write_dcx(home_.c() + "/DOC.DCX", {make_page(0, 20)}));
    write_bytes(home_.c() + "/BAD.DCX", std::vector<BYTE>(700, 0x55));
    const int16_t h = CASOPEN(0, 1);
    struct Case {
        std::vector<BYTE> file;
        int16_t expected;
    };
    std::vector<BYTE> short_file(100, 0);
    // The header still announces one file, but only 20 bytes of its record remain. short_file, in
    // contrast, ends inside the header.
    std::vector<BYTE> cut = control_file(0, "T5551234", {"C:\\DOC.DCX"});
    cut.resize(CAS_HEADER_SIZE + 20);
    // Where a case names DOC.DCX, the document itself is good, so the refusal can only come from
    // the field that was changed. A bare T without digits is refused just like an empty phone.
    const Case cases[] = {
        {control_file(1, "T5551234", {"C:\\DOC.DCX"}), CAS_E_UNKNOWN_TASK},
        {control_file(0, "T5551234", {}), CAS_E_NO_FILES},
        {control_file(0, "T", {"C:\\DOC.DCX"}), CAS_E_BAD_PHONE},
        // Only dial characters reach the board's ATD.
        {control_file(0, "T5551234;H", {"C:\\DOC.DCX"}), CAS_E_BAD_PHONE},
        {control_file(0, "T555H0", {"C:\\DOC.DCX"}), CAS_E_BAD_PHONE},
        {control_file(0, "T555\rATZ", {"C:\\DOC.DCX"}), CAS_E_BAD_PHONE},
        {control_file(0, "T555\nATZ", {"C:\\DOC.DCX"}), CAS_E_BAD_PHONE},
        {control_file(0, "TATZ", {"C:\\DOC.DCX"}), CAS_E_BAD_PHONE},
        {control_file(0, "", {"C:\\DOC.DCX"}), CAS_E_BAD_PHONE},
        {control_file(0, "T5551234", {"C:\\NONE.DCX"}), CAS_E_BAD_PCX},
        {control_file(0, "T5551234", {"C:\\BAD.DCX"}), CAS_E_BAD_PCX},
        {control_file(0, "T5551234", {"C:\\DOC.DCX"}, 0), CAS_E_BAD_PCX},
        {short_file, CAS_E_BAD_CONTROL_FILE},
        {cut, CAS_E_BAD_CONTROL_FILE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        write_bytes(home_.c() + "/T.ECF", cases[i].file);
        EXPECT_EQ(CASSUBMITTASK(h, "C:\\T.ECF"), cases[i].expected) << "case " << i;
    }
    EXPECT_EQ(CASSUBMITTASK(h, "C:\\MISSING.ECF"), CAS_E_BAD_CONTROL_FILE);
    int16_t ev = 0;
    // Refused submissions leave nothing in the log either, unlike an accepted task that fails
    // later.
    for (int16_t q : {CAS_QUEUE_TASK, CAS_QUEUE_LOG})
        EXPECT_EQ(CASFINDFIRST(h, &ev, -1, 0, q), CAS_E_NO_MORE_EVENTS) << "queue " << q;
    EXPECT_EQ(CASFINDFIRST(h, &ev, -1, 0, 3), CAS_E_BAD_QUEUE);
    // A search must be started on the handle before it can be continued. h has already called
    // CASFINDFIRST, so a new handle is needed to show this error.
    const int16_t fresh = CASOPEN(0, 1);
    EXPECT_EQ(CASFINDNEXT(fresh, &ev, CAS_QUEUE_LOG), CAS_E_NEXT_BEFORE_FIRST);
}

// Without a line a task ends at once with a failure status in the log queue; its control file
// is the user's alone.
TEST_F(CasManager, TaskWithoutLineFailsIntoTheLog) {
    home_.settings("CASBOARD=none\n");
    fs::create_directories(home_.c());
    ASSERT_TRUE(kestro::cas::write_dcx(home_.c() + "/DOC.DCX", {make_page(0, 20)}));
    write_bytes(home_.c() + "/T.ECF", control_file(0, "T5551234", {"C:\\DOC.DCX"}));
    const int16_t h = CASOPEN(0, 1);
    // The submission itself succeeds and returns an event number. The missing line shows only in
    // the event's status, which is already in the log when the call returns, so no polling is
    // needed.
    const int16_t ev = CASSUBMITTASK(h, "C:\\T.ECF");
    ASSERT_GE(ev, 0);
    int16_t found = 0;
    EXPECT_EQ(CASFINDFIRST(h, &found, -1, 0, CAS_QUEUE_TASK), CAS_E_NO_MORE_EVENTS);
    ASSERT_EQ(CASFINDFIRST(h, &found, -1, 0, CAS_QUEUE_LOG), 0);
    EXPECT_EQ(found, ev);
    EXPECT_EQ(int16_t(read_event(h, ev, CAS_QUEUE_LOG).event_status), CAS_E_NO_CONNECTION);
    struct stat st {};
    char name[32];
    // The number is padded to five digits, so event 7 would be EVT00007.CTL.
    std::snprintf(name, sizeof name, "/CAS/EVT%05d.CTL", ev);
    ASSERT_EQ(stat((home_.c() + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(CASAUTORECEIVE(h, 1, 2), 0) << "no line, nothing to answer with";
    // Deleting file number 0 removes the control file and with it the event, which is why the
    // second attempt no longer finds it.
    EXPECT_EQ(CASDELETEFILE(h, ev, 0, CAS_QUEUE_LOG), 0);
    EXPECT_FALSE(fs::exists(home_.c() + name));
    EXPECT_EQ(CASDELETEFILE(h, ev, 0, CAS_QUEUE_LOG), CAS_E_EVENT_NOT_FOUND);
}

// The queues outlive the desktop: events come back from their control files, a call cut off by
// the end ends as a dropped line, a received file can still be moved, and new events get new
// numbers instead of overwriting old ones.
TEST_F(CasManager, QueuesOutliveTheDesktop) {
    ASSERT_TRUE(kestro::cas::write_dcx(home_.c() + "/R.DCX", {make_page(2, 30)}));
    CasControlHeader sent{};
    sent.event_type = CAS_EVENT_SEND;
    // Stored as still sending, this event stands for a call that was under way when the manager
    // stopped.
    sent.event_status = CAS_STATUS_SENDING;
    CasControlHeader got{};
    got.event_type = CAS_EVENT_RECEIVE;
    const int16_t a = kestro::cas::record_event(sent, "");
    const int16_t b = kestro::cas::record_event(got, home_.c() + "/R.DCX");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, a);
    // Drops the state in memory while the files on the C: drive stay. Handles belong to that
    // state, so h is opened only afterwards.
    kestro::cas::reset();
    const int16_t h = CASOPEN(0, 1);
    int16_t ev = 0;
    ASSERT_EQ(CASFINDFIRST(h, &ev, -1, 0, CAS_QUEUE_LOG), 0);
    EXPECT_EQ(ev, a);
    EXPECT_EQ(int16_t(read_event(h, a, CAS_QUEUE_LOG).event_status), CAS_E_LINE_DEAD);
    ASSERT_EQ(CASFINDFIRST(h, &ev, -1, 0, CAS_QUEUE_RECEIVE), 0);
    EXPECT_EQ(ev, b);
    EXPECT_EQ(CASMOVERECEIVEDFILE(h, b, 1, "C:\\MOVED.DCX"), 0);
    EXPECT_TRUE(fs::exists(home_.c() + "/MOVED.DCX"));
    // Recorded after the restart, so its number has to continue from the control files found on
    // disk.
    const int16_t c = kestro::cas::record_event(sent, "");
    EXPECT_GT(c, b);
    // Once its file is moved, b is read from the log queue. Its type is still receive, which shows
    // that recording c did not write over it.
    EXPECT_EQ(int16_t(read_event(h, b, CAS_QUEUE_LOG).event_type), CAS_EVENT_RECEIVE);
}

// A task goes through the board to the far-end terminal, which receives the same rows.
TEST_F(CasManager, TaskReachesTheFarEnd) {
    with_line();
    std::vector<Page> pages{make_page(0, 120), make_page(1, 150)};
    ASSERT_TRUE(kestro::cas::write_dcx(home_.c() + "/DOC.DCX", pages));
    write_bytes(home_.c() + "/T.ECF", control_file(0, "T5551234", {"C:\\DOC.DCX"}));
    const int16_t h = CASOPEN(0, 1);
    const int16_t ev = CASSUBMITTASK(h, "C:\\T.ECF");
    ASSERT_GE(ev, 0);
    // The header is read only after the manager is idle, because the final status and page count
    // are settled when the event leaves the current state.
    ASSERT_TRUE(wait_idle(h, 90s));
    const CasControlHeader done = read_event(h, ev, CAS_QUEUE_LOG);
    EXPECT_EQ(int16_t(done.event_status), CAS_STATUS_DONE);
    EXPECT_EQ(DWORD(done.pages_done), 2u);
    EXPECT_STREQ(done.remote_csid, "FAR END");
    auto far = line_->wait_terminal(10s);
    ASSERT_EQ(far.status, 0) << far.status_text;
    std::vector<Page> got;
    ASSERT_TRUE(kestro::cas::read_tiff(far.file, got));
    ASSERT_EQ(got.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(got[i].rows, pages[i].rows) << "page " << i;
}

// A call from the far end lands in the receive queue as a DCX file with the rows sent.
TEST_F(CasManager, CallLandsInTheReceiveQueue) {
    with_line();
    const int16_t h = CASOPEN(0, 1);
    // Mode 1 sets the number of rings and mode 0 asks for it, so the next call reads back 1.
    // Answering must be on before the terminal dials.
    ASSERT_EQ(CASAUTORECEIVE(h, 1, 1), 1);
    EXPECT_EQ(CASAUTORECEIVE(h, 0, 0), 1);
    const std::string tiff = home_.path() + "/in.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(tiff, 1, false, 200));
    ASSERT_TRUE(line_->terminal_send(tiff));
    int16_t rx = 0;
    BYTE hdr[CAS_HEADER_SIZE];
    // Waits at most 600 times 50 ms, about 30 seconds, for the call to become current.
    for (int i = 0; i < 600 && CASGETEVENTSTATUS(h, &rx, hdr) != 0; ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_GT(rx, 0) << "the call became the current event";
    EXPECT_EQ(kestro::cas::decode_header(hdr).event_type, CAS_EVENT_RECEIVE);
    BYTE hw[CAS_HWSTATUS_SIZE];
    ASSERT_EQ(CASGETHARDWARESTATUS(h, hw), 0);
    // The board state sits in the low three bits, so the others are masked off. This has to be
    // checked while the call is still running.
    EXPECT_EQ(hw[1] & 7, CAS_BOARD_RECEIVING);
    ASSERT_TRUE(wait_idle(h, 90s));
    EXPECT_EQ(CASAUTORECEIVE(h, 1, 0), 0);
    const CasControlHeader in = read_event(h, rx, CAS_QUEUE_RECEIVE);
    EXPECT_EQ(int16_t(in.event_status), CAS_STATUS_DONE);
    EXPECT_EQ(DWORD(in.pages_done), 1u);
    std::ofstream(home_.c() + "/TAKEN.DCX") << "x";
    // A refused move leaves the event in the receive queue, so the next move can still succeed.
    // After that one the event is gone from the queue and a third move finds nothing.
    EXPECT_EQ(CASMOVERECEIVEDFILE(h, rx, 1, "C:\\TAKEN.DCX"), CAS_E_FILE_EXISTS);
    ASSERT_EQ(CASMOVERECEIVEDFILE(h, rx, 1, "C:\\GOT.DCX"), 0);
    std::vector<Page> sent, received;
    ASSERT_TRUE(kestro::cas::read_tiff(tiff, sent));
    ASSERT_TRUE(kestro::cas::read_dcx(home_.c() + "/GOT.DCX", received));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].rows, sent[0].rows);
    EXPECT_EQ(CASMOVERECEIVEDFILE(h, rx, 1, "C:\\AGAIN.DCX"), CAS_E_EVENT_NOT_FOUND);
}

// An abort ends the current task as aborted, and the far end gets no complete fax.
TEST_F(CasManager, AbortEndsTheCurrentTask) {
    with_line();
    ASSERT_TRUE(kestro::cas::write_dcx(home_.c() + "/DOC.DCX", {make_page(0, 400)}));
    write_bytes(home_.c() + "/T.ECF", control_file(0, "T5551234", {"C:\\DOC.DCX"}));
    const int16_t h = CASOPEN(0, 1);
    EXPECT_EQ(CASABORTEVENT(h), CAS_E_EVENT_NOT_FOUND);
    const int16_t ev = CASSUBMITTASK(h, "C:\\T.ECF");
    ASSERT_GE(ev, 0);
    // Gives the task time to get under way, and the 400-row page keeps it from finishing before
    // the abort.
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(CASABORTEVENT(h), 0);
    int16_t cur = 0;
    BYTE hdr[CAS_HEADER_SIZE];
    // There is no wait after the abort: when CASABORTEVENT returns 0, the task is no longer
    // current and its aborted status is already in the log.
    EXPECT_NE(CASGETEVENTSTATUS(h, &cur, hdr), 0);
    EXPECT_EQ(int16_t(read_event(h, ev, CAS_QUEUE_LOG).event_status), CAS_STATUS_ABORTED);
}

} // namespace
