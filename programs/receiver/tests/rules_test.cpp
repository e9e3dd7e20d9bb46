// The receive program's arming and post-processing without a window: a port broker, document
// store and drivers of the test's own; the page-file rewrite on small KSX fixtures.
#include "fax_pages.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kscore.h"
#include "ksimgio.h"
#include "rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kestro::receiver;

// An answer of 0 grants the port; the 1 that a test sets below stands for a port still held
// elsewhere and leaves the line in RX_WAITPORT. Both counters start at 0, so a test reads absolute
// numbers.
struct FakePort : PortBroker {
    int16_t answer = 0;
    int claims = 0, give_backs = 0;
    // The comma operator counts the call first and then yields the answer, so a refused claim is
    // counted too.
    int16_t claim() override { return ++claims, answer; }
    void give_back() override { ++give_backs; }
};
// Labels run upward from 100 and are not reused, which lets a test tell a kept reservation (100
// again) from a new one (101, 102).
struct FakeDocs : DocStore {
    int16_t fail = 0;
    int reserves = 0, releases = 0;
    DWORD next = 100;
    int16_t reserve(FaxDocRecord* d, char* path) override {
        ++reserves;
        // A failing reserve leaves before a label is taken, but it still counts as an attempt.
        if (fail) return fail;
        d->FaxLabel = next++;
        std::snprintf(path, 81, "C:\\FAXDOC\\P%lu.KSX", static_cast<unsigned long>(d->FaxLabel));
        return 0;
    }
    void release(const FaxDocRecord&, const char*) override { ++releases; }
};
// The defaults describe a working modem: a nonzero log number, 0 as success from the fax and CAS
// starts, and 1 from the voice start, whose sense is the other way round. The calls list records
// which entry was started.
struct FakeDrivers : Drivers {
    WORD log = 7, fax = 0, cas = 0, voice = 1;
    std::vector<std::string> calls;
    WORD next_log() override { return log; }
    WORD start_fax(int16_t, WORD, const char*) override { return calls.push_back("fax"), fax; }
    WORD start_cas(WORD, const char*) override { return calls.push_back("cas"), cas; }
    WORD start_voice() override { return calls.push_back("voice"), voice; }
};
// The clock stands still until a test moves t, so waiting times are tested exactly and without
// sleeping.
struct FakeHooks : Hooks {
    DWORD t = 5000;
    std::vector<int> ops;
    std::vector<WORD> states;
    void state_changed(WORD s) override { states.push_back(s); }
    void operation(int id) override { ops.push_back(id); }
    DWORD ticks() override { return t; }
    std::string now_text() override { return "12/27/26 10:50"; }
};

// The fakes are declared before the line because members are built in that order and the line is
// handed references to them; it is also destroyed before they are.
struct Arm : ::testing::Test {
    FakePort port;
    FakeDocs docs;
    FakeDrivers drv;
    FakeHooks hooks;
    Line line{port, docs, drv, hooks};
};

// What one idle step does with each answer mode, modem type and failure.
TEST_F(Arm, DecisionTable) {
    // One row holds the settings, the answers of the fakes and the outcome expected after a single
    // arm_step. A fax or cas value other than 0 is a driver failure, a log of 0 means no log
    // number, and a doc_fail other than 0 means no document.
    struct Case {
        const char* what;
        ArmSettings s;
        WORD fax, cas, log;
        int16_t doc_fail;
        const char* call; // driver entry started, "" none
        WORD state;
        bool armed, disabled;
        int last_op;
    } cases[] = {
        {"fax line waits", {false, false, 2}, 0, 0, 7, 0, "fax", RX_STANDBY, true, false, 4001},
        {"voice/fax without voice is fax",
         {false, false, 4},
         0,
         0,
         7,
         0,
         "fax",
         RX_STANDBY,
         true,
         false,
         4001},
        {"voice/fax with voice answers voice",
         {false, true, 4},
         0,
         0,
         7,
         0,
         "voice",
         RX_STANDBY,
         true,
         false,
         4001},
        {"CAS reserves DCX, no testing text",
         {true, false, 2},
         0,
         0,
         7,
         0,
         "cas",
         RX_STANDBY,
         true,
         false,
         -1},
        {"driver fails", {false, false, 2}, 0x8179, 0, 7, 0, "fax", RX_IDLE, false, true, 4002},
        {"CAS fails and gives the port back",
         {true, false, 2},
         0,
         1,
         7,
         0,
         "cas",
         RX_IDLE,
         false,
         true,
         4002},
        {"no receive log number", {false, false, 2}, 0, 0, 0, 0, "", RX_IDLE, false, true, 4002},
        {"no document", {false, false, 2}, 0, 0, 7, -5, "", RX_IDLE, false, true, 4003},
    };
    // Fakes and line are built anew for each row, since counters, the reservation and the disabled
    // flag would otherwise carry over from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePort p;
        FakeDocs d;
        FakeDrivers v;
        FakeHooks h;
        v.fax = c.fax, v.cas = c.cas, v.log = c.log;
        d.fail = c.doc_fail;
        Line l{p, d, v, h};
        l.arm_step(c.s);
        // An empty call list compares as "", the value rows use when arming must stop before it
        // reaches a driver.
        EXPECT_EQ(v.calls.empty() ? "" : v.calls[0], std::string(c.call));
        EXPECT_EQ(l.state(), c.state);
        EXPECT_EQ(l.armed, c.armed);
        EXPECT_EQ(l.disabled, c.disabled);
        // -1 stands for no operation text at all, as the CAS row expects.
        EXPECT_EQ(h.ops.empty() ? -1 : h.ops.back(), c.last_op);
        if (!c.armed) {
            EXPECT_EQ(p.give_backs, 1) << "the port goes back on every failed start";
        }
        // The document type is looked at just for rows that get as far as a reservation with a log
        // number: 3 for CAS, 0 for the fax and voice starts. The unary plus makes a plain int of
        // the field, so the macro binds to a temporary and not to the record.
        if (c.doc_fail == 0 && c.log) {
            EXPECT_EQ(+l.doc().wType, c.s.cas ? 3 : 0);
        }
    }
}

// The first refusal comes at tick 5000. At 5999 a step must not ask again, at 6000 it must, so the
// wait is exactly 1000 ms with the boundary included.
TEST_F(Arm, PortHeldIsAskedAgainAfterASecond) {
    port.answer = 1;
    line.arm_step({});
    EXPECT_EQ(line.state(), RX_WAITPORT);
    EXPECT_EQ(port.claims, 1);
    hooks.t += 999;
    line.arm_step({});
    EXPECT_EQ(port.claims, 1);
    hooks.t += 1;
    port.answer = 0;
    line.arm_step({});
    EXPECT_EQ(port.claims, 2);
    EXPECT_EQ(line.state(), RX_STANDBY);
}

// Ten hand-backs of the port keep the one reservation; exit releases it once.
TEST_F(Arm, ReservationKeptAcrossReArms) {
    // The clock is not moved in this loop, so it also shows that line_closed leads straight to the
    // next arming, without the one second wait that follows a refused port.
    for (int i = 0; i < 10; ++i) {
        line.arm_step({});
        ASSERT_TRUE(line.armed);
        line.line_closed();
        EXPECT_EQ(line.state(), RX_WAITPORT);
    }
    EXPECT_EQ(docs.reserves, 1);
    EXPECT_EQ(+line.doc().FaxLabel, 100u);
    line.release_reservation();
    // The second release finds nothing reserved and must not reach the document store, hence the
    // count of 1 below.
    line.release_reservation();
    EXPECT_EQ(docs.releases, 1);
    // A reservation a fax used is not released; the next arming reserves anew.
    line.line_closed();
    line.arm_step({});
    EXPECT_EQ(+line.doc().FaxLabel, 101u);
    // Once marked as used, the document belongs to the received fax. The release that follows must
    // leave it alone, and the next arming takes a third label, 102.
    line.reservation_used();
    line.line_closed();
    line.release_reservation();
    EXPECT_EQ(docs.releases, 1);
    line.arm_step({});
    EXPECT_EQ(docs.reserves, 3);
    EXPECT_EQ(+line.doc().FaxLabel, 102u);
}

// Two flags turn receiving off when the line closes: one for a manual reception begun while
// receiving was off, one for a cancel or an error. The second must be cleared once it has taken
// effect, or it would end a later call as well.
TEST_F(Arm, LineClosedKeepsOrEndsReceiving) {
    line.arm_step({});
    line.disable_after_manual = true;
    line.line_closed();
    EXPECT_TRUE(line.disabled);
    EXPECT_EQ(line.state(), RX_IDLE);
    line.arm_step({});
    EXPECT_FALSE(line.armed) << "nothing while receiving is off";
    // Clearing disabled by hand is what the Receive command does; the next step may then arm
    // again.
    line.disabled = false;
    line.arm_step({});
    line.disable_after_close = true;
    line.line_closed();
    EXPECT_TRUE(line.disabled);
    EXPECT_FALSE(line.disable_after_close);
}

// ---- Post-processing ----

struct Recorder : PostWorld {
    // Each step appends one word here, so a single comparison checks which steps ran, their
    // arguments and their order.
    std::vector<std::string> log;
    int16_t commit_rc = 0;
    void operation(int id) override {
        // Operation 0 just clears the text on screen. It is left out of the log so that the
        // expected lists stay readable.
        if (id) log.push_back("op" + std::to_string(id));
    }
    int16_t commit(FaxDocRecord*) override { return log.push_back("commit"), commit_rc; }
    void link(DWORD) override { log.push_back("link"); }
    void set_status(DWORD, WORD bits) override { log.push_back("status" + std::to_string(bits)); }
    void set_name(DWORD, const char* n) override { log.push_back(std::string("name ") + n); }
    void set_correspond(DWORD, const char* id) override {
        log.push_back(std::string("from ") + id);
    }
    std::string date_text(WORD d) override { return "D" + std::to_string(d); }
    std::string time_text(WORD t) override { return "T" + std::to_string(t); }
    // The date is in the high word and the time in the low word: 0x0011 is 17 and 0x0022 is 34,
    // which gives the name "Rcv - D17 T34" further down.
    DWORD now() override { return 0x00110022; }
    bool rewrite(const char*, WORD m) override {
        return log.push_back("rewrite" + std::to_string(m)), true;
    }
    bool implode(const char*) override { return log.push_back("implode"), true; }
    void sound() override { log.push_back("sound"); }
    bool print(DWORD, int pages) override {
        return log.push_back("print" + std::to_string(pages)), true;
    }
    // Only the top three bits are logged, as they choose the kind of notice: 0x2004 gives 8192,
    // while 0x3F has none of them and gives notify0.
    void notify(WORD c) override { log.push_back("notify" + std::to_string(c & 0xE000)); }
    void ocr(const char*, FaxJobRecord&) override { log.push_back("ocr"); }
    void forward(const FaxJobRecord&) override { log.push_back("forward"); }
};

// Starting at 5 skips the steps common to all the rows: the operation text, commit, link, status
// and name.
std::string joined(const std::vector<std::string>& v, size_t from) {
    std::string s;
    for (size_t i = from; i < v.size(); ++i)
        s += (s.empty() ? "" : ",") + v[i];
    return s;
}

// The steps after the commit, in order, for each PosProcessControl.
TEST(PostProcess, StepsByControl) {
    // Bit 0x1 turns on the file conversion and bits 0x100 to 0x400 choose its kind: 0x101 rewrites
    // with 24, 0x201 and 0x301 with 0, and 0x401 implodes. With 0x411 the text conversion comes
    // before the imploding. In 0x410 the 0x1 bit is missing, so nothing is imploded.
    const struct {
        WORD control;
        const char* steps;
    } cases[] = {
        {0x0, ""},
        {0x1, "op4231"},
        {0x101, "op4231,rewrite24"},
        {0x201, "op4231,rewrite0"},
        {0x301, "op4231,rewrite0"},
        {0x401, "op4231,implode,status2"},
        {0x411, "op4231,op4234,ocr,op4234,implode,status2"},
        {0x11, "op4231,op4234,ocr"},
        {0x410, "op4234,ocr"},
        {0x2, "sound"},
        {0x8, "op4233,print3"},
        {0x2004, "notify8192"},
        {0x4004, "notify16384"},
        {0x8004, "notify32768"},
        {0x20, "op4235,forward"},
        {0x3F, "op4231,sound,op4233,print3,notify0,op4234,ocr,op4235,forward"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.control);
        Recorder w;
        FaxJobRecord r{};
        r.FAXLABEL = 9;
        r.PAGEDONE = 3;
        r.DATE = 100;
        r.TIME = 200;
        FaxDocRecord doc{};
        // A label set beforehand shows that filling in the page range leaves the rest of the tag
        // as it was.
        doc.DocTags[0].dwLabel = 55;
        const PostResult res = post_process(r, doc, "C:\\FAXDOC\\P.KSX", c.control, w);
        ASSERT_TRUE(res.committed);
        // This has to be an ASSERT: the lines after it index the log up to 4.
        ASSERT_GE(w.log.size(), 5u);
        EXPECT_EQ(w.log[0], "op4236");
        EXPECT_EQ(w.log[1], "commit");
        EXPECT_EQ(w.log[2], "link");
        EXPECT_EQ(w.log[3], "status32");
        EXPECT_EQ(w.log[4], "name Rcv - D100 T200");
        EXPECT_EQ(joined(w.log, 5), c.steps);
        EXPECT_EQ(+doc.wPages, 3);
        // The page range is counted from 1 to PAGEDONE, so three pages give 1 to 3.
        EXPECT_EQ(+doc.DocTags[0].wFrom, 1);
        EXPECT_EQ(+doc.DocTags[0].wTo, 3);
        EXPECT_EQ(DWORD(doc.DocTags[0].dwLabel), 55u);
    }
}

// A record without a label must cause no step at all, even with all the low control bits set. A
// failed commit must stop everything that would refer to the document.
TEST(PostProcess, NoLabelFailedCommitAndNames) {
    Recorder w;
    FaxJobRecord r{};
    FaxDocRecord doc{};
    EXPECT_FALSE(post_process(r, doc, "", 0x3F, w).committed);
    EXPECT_TRUE(w.log.empty());
    r.FAXLABEL = 1;
    w.commit_rc = -1;
    EXPECT_FALSE(post_process(r, doc, "", 0x3F, w).committed);
    EXPECT_EQ(joined(w.log, 0), "op4236,commit") << "nothing after a failed commit";
    // No date in the record: now; a remote id names the correspondent.
    Recorder n;
    // The record's date and time are still zero here, so the name has to come from now().
    std::strcpy(r.REMOTEID, "FAR END");
    EXPECT_EQ(post_process(r, doc, "", 0, n).name, "Rcv - D17 T34");
    EXPECT_EQ(n.log.back(), "from FAR END");
}

// The forward job: the time carried through the calendar, the options from the settings.
TEST(Forward, JobRecord) {
    // Packs a time the DOS way: years since 1980 from bit 9, month from bit 5 and the day below;
    // hours from bit 11 and minutes from bit 5. 10:50 becomes 10 << 11 | 50 << 5 = 0x5640. The
    // date goes into the high word.
    auto stamp = [](int y, int mo, int d, int h, int mi) {
        return DWORD(WORD((y - 1980) << 9 | mo << 5 | d)) << 16 | WORD(h << 11 | mi << 5);
    };
    FaxJobRecord rx{};
    rx.FAXLABEL = 44;
    rx.PAGEDONE = 3;
    rx.PORT = 1;
    rx.RESOLUTION = 1;
    ForwardSettings f;
    f.after = 15;
    f.phone = "5550000";
    f.name = "Office";
    // The logo's own bit is left out on purpose although a logo path is set, so the job must come
    // out with an empty COVERLOGO.
    f.control = 0x100 | 0x8 | 0x2;
    f.message = "C:\\M.TXT";
    f.logo = "C:\\L.PCX";
    f.transmit_control = 0x10 | 0x4 | 0x8000;
    f.speed = 9600;
    FaxJobRecord j{};
    ASSERT_TRUE(forward_job(rx, f, stamp(2026, 12, 27, 10, 50), 12, j));
    // 10:50 plus 15 minutes carries into the next hour, which adding to the packed value would get
    // wrong.
    EXPECT_EQ(DWORD(DWORD(j.SCHDATE) << 16 | j.SCHTIME), stamp(2026, 12, 27, 11, 5));
    EXPECT_EQ(+j.CONTROL, 0x2 | 0x10 | 0x4 | 0x1 | 0x80);
    EXPECT_EQ(DWORD(j.FAXLABEL), 44u);
    EXPECT_EQ(+j.PAGES, 3);
    EXPECT_EQ(+j.SETID, 12);
    EXPECT_STREQ(j.COVERMESG, "C:\\M.TXT");
    EXPECT_STREQ(j.COVERLOGO, "") << "no logo without its bit";
    EXPECT_STREQ(j.APPL, "KesRecvFax");
    EXPECT_EQ(+j.SPEED, 9600);
    // 23:58 on 31 December plus 15 minutes is 00:13 on 1 January, so minute, hour, day, month and
    // year all have to carry.
    ASSERT_TRUE(forward_job(rx, f, stamp(2026, 12, 31, 23, 58), 12, j));
    EXPECT_EQ(DWORD(DWORD(j.SCHDATE) << 16 | j.SCHTIME), stamp(2027, 1, 1, 0, 13))
        << "across midnight";
    f.phone.clear();
    EXPECT_FALSE(forward_job(rx, f, 0, 12, j)) << "no number, nothing queued";
}

// ---- The page-file rewrite on KSX fixtures ----

std::vector<char> read_file(const char* dos) {
    OFSTRUCT of{};
    HFILE h = OpenFile(dos, &of, OF_READ);
    std::vector<char> out;
    // A file that cannot be opened and an empty file both come back as an empty vector.
    if (h == HFILE_ERROR) return out;
    char buf[4096];
    // _lread gives 0 at the end of the file and -1 on an error. As an unsigned value -1 is greater
    // than 0, so it needs its own test.
    for (UINT n; (n = _lread(h, buf, sizeof buf)) > 0 && n != UINT(-1);)
        out.insert(out.end(), buf, buf + n);
    _lclose(h);
    return out;
}

// The directory for the page files must exist before a test writes one, so SetUp makes it once the
// desktop is there.
struct Rewrite : ::testing::Test {
    kestro::test::TempHome home;
    std::unique_ptr<kestro::testkit::Desktop> desk;
    void SetUp() override {
        desk = std::make_unique<kestro::testkit::Desktop>();
        kestro::dos::make_dir("C:\\FAXDOC");
    }
    void TearDown() override {
        // desk is still null if SetUp failed before creating it.
        if (desk) desk->stop();
    }
};

TEST_F(Rewrite, EachMinimumKeepsThePages) {
    std::vector<std::vector<BYTE>> pages = {make_page(0, 60), make_page(1, 60), make_page(2, 60)};
    // 0 and 24 are the two minimums that post_process passes on, as the table above shows.
    for (WORD m : {WORD(0), WORD(24)}) {
        SCOPED_TRACE(m);
        // The file is written afresh for each minimum, so the second pass does not start from the
        // result of the first.
        ASSERT_TRUE(write_ksx("C:\\FAXDOC\\P1.KSX", pages, true));
        ASSERT_TRUE(rewrite_page_file("C:\\FAXDOC\\P1.KSX", m));
        FaxFileInfo info{};
        EXPECT_EQ(read_ksx("C:\\FAXDOC\\P1.KSX", &info), pages);
        OFSTRUCT of{};
        // Neither the new file under construction nor the old one set aside may be left behind
        // after a success.
        EXPECT_EQ(OpenFile("C:\\FAXDOC\\temp.ksx", &of, OF_EXIST), HFILE_ERROR);
        EXPECT_EQ(OpenFile("C:\\FAXDOC\\temp.old", &of, OF_EXIST), HFILE_ERROR);
    }
}

// A page file that breaks on its third of five pages is left as it was received.
TEST_F(Rewrite, FailureKeepsTheOriginal) {
    std::vector<std::vector<BYTE>> pages;
    for (int p = 0; p < 5; ++p)
        pages.push_back(make_page(p, 40));
    ASSERT_TRUE(write_ksx("C:\\FAXDOC\\P2.KSX", pages, false));
    // Cut the file inside the third page's data.
    std::vector<char> before = read_file("C:\\FAXDOC\\P2.KSX");
    ASSERT_GT(before.size(), 100u);
    // Half of five pages of equal height ends about two and a half pages in. The shortened bytes
    // are also what the file must still contain afterwards.
    before.resize(before.size() / 2);
    // _lcreat empties an existing file, so nothing of the longer version remains behind the
    // shorter one.
    HFILE h = _lcreat("C:\\FAXDOC\\P2.KSX", 0);
    ASSERT_NE(h, HFILE_ERROR);
    _lwrite(h, before.data(), UINT(before.size()));
    _lclose(h);
    EXPECT_FALSE(rewrite_page_file("C:\\FAXDOC\\P2.KSX", 24));
    const std::vector<char> after = read_file("C:\\FAXDOC\\P2.KSX");
    EXPECT_EQ(after, before);
    OFSTRUCT of{};
    EXPECT_EQ(OpenFile("C:\\FAXDOC\\temp.ksx", &of, OF_EXIST), HFILE_ERROR);
    // A file that does not exist must be reported as a failure too.
    EXPECT_FALSE(rewrite_page_file("C:\\FAXDOC\\NONE.KSX", 0));
}

} // namespace
