/*
 * Checks the parts the modem drivers share: the state engine that runs a call, the matching of
 * modem answers, the building of dial strings, the page list of a job, the receive file and the
 * speed of the remote port. The engine tests replace the real call states with four scripted
 * handlers and count their calls, so each tick can be followed exactly. Scripts, counters and
 * table are globals that the fixture's reset sets up, so an engine test calls it before it fills a
 * script. The file tests work on a temporary home whose C: drive they create first, and write real
 * KSX files there.
 */
#include "fax_pages.h"
#include "kestro/testenv.h"
#include "kernel.h"
#include "ksbookdb.h"
#include "ksmodem.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A small table driven by scripted handler results.
std::vector<int16_t> g_script[4];
int g_calls[4];
// Hands out the script of state `s` one result per call and keeps repeating the last one; an empty
// script gives 0. The script {0, 0, 0, 1} thus gives 0, 0, 0, 1, 1 and so on, so a single entry is
// enough for a handler that behaves the same on every tick.
int16_t next_result(int s) {
    ++g_calls[s];
    auto& q = g_script[s];
    if (q.empty()) return 0;
    int16_t r = q.front();
    if (q.size() > 1) q.erase(q.begin());
    return r;
}
int16_t h0() {
    return next_result(0);
}
int16_t h1() {
    return next_result(1);
}
int16_t h2() {
    return next_result(2);
}
int16_t h3() {
    return next_result(3);
}

// In each entry the first number is the state entered when the handler returns 1, so the normal
// path is 0, 1, 3. State 2 is where the tests expect an error to lead.
FaxStateEntry g_table[4];
// State 1 is the one under test: it alone belongs to phase 1, maps its time-out to NoAnswer and
// reports MS_DIALLING. The other states give neutral values, so a wrong lookup shows up as 0x810E
// or as a missing status.
FaxEngineConfig g_cfg{g_table,
                      4,
                      2,
                      2,
                      [](int s) { return s == 1 ? 1 : 0; },
                      [](int s) -> int16_t { return s == 1 ? ModemErrorCode::NoAnswer : 0x810E; },
                      [](int s) -> WORD { return s == 1 ? MS_DIALLING : 0; },
                      nullptr,
                      nullptr};

struct Engine : ::testing::Test {
    FaxEngine e;
    // Rebuilds table, scripts, counters and engine, because the globals would carry results from
    // one case into the next. Only state 1 takes the time-out and flags of the case. Scripts must
    // be set after this call, which clears them.
    void reset(DWORD timeout1, WORD flags1) {
        g_table[0] = {1, 0, 0, 0, 0, h0};
        g_table[1] = {3, flags1, 0, 0, timeout1, h1};
        g_table[2] = {3, 0, 0, 0, 0, h2};
        g_table[3] = {-1, 0, 0, 0, 0, h3};
        for (int i = 0; i < 4; ++i) {
            g_script[i].clear();
            g_calls[i] = 0;
        }
        e = FaxEngine{};
        e.cfg = &g_cfg;
    }
};

TEST_F(Engine, TimeoutsRetriesAndMapping) {
    struct Case {
        const char* name;
        DWORD timeout;
        WORD flags;
        std::vector<int16_t> results; // handler results of state 1
        // Ticks in total, counting the two that are run before the wait, so 2 is the smallest
        // useful value.
        int ticks;
        int state;
        int16_t status;
    };
    // With a time-out of 20 and no done flag, tick 1 enters state 1, tick 2 starts its time, the
    // wait lets it expire, and four more ticks use up the retries and end in state 2 with
    // NoAnswer. Busy is not a time-out, so it goes to state 2 on tick 2 with its own code and no
    // retry.
    const Case cases[] = {
        {"no time-out: handler keeps running", 0, 0, {0}, 6, 1, 0},
        {"done on the next tick", 0, 0, {1}, 2, 3, 0},
        {"expired with done flag leaves", 20, STATE_TIMEOUT_DONE, {0}, 3, 3, 0},
        {"expired retried then mapped", 20, 0, {0}, 6, 2, ModemErrorCode::NoAnswer},
        {"own 0x810E retried then mapped",
         0,
         0,
         {ModemErrorCode::StateTimeout},
         5,
         2,
         ModemErrorCode::NoAnswer},
        {"other error kept", 0, 0, {ModemErrorCode::Busy}, 2, 2, ModemErrorCode::Busy},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        reset(c.timeout, c.flags);
        g_script[0] = {1};
        g_script[1] = c.results;
        RunFaxTick(e); // state 0 -> 1
        RunFaxTick(e); // the engine sees state 1: its time starts
        // The wait must come after the second tick, since the time of state 1 does not run before
        // the engine has seen it. The 10 ms on top put the next tick clearly past the limit.
        if (c.timeout) std::this_thread::sleep_for(std::chrono::milliseconds(c.timeout + 10));
        for (int t = 2; t < c.ticks; ++t)
            RunFaxTick(e);
        EXPECT_EQ(e.state, c.state) << "case " << i << " " << c.name;
        EXPECT_EQ(e.status, c.status) << "case " << i << " " << c.name;
    }
}

TEST_F(Engine, HoldWordRunsAPhaseInOneTick) {
    reset(0, 0);
    g_script[0] = {1};
    g_script[1] = {0, 0, 0, 1};
    SetHoldWords(e, 0x1); // phase 1 held
    RunFaxTick(e);        // 0 -> 1, then state 1 polled in the same tick until it is done
    EXPECT_EQ(e.state, 3);
    // Four calls in one tick: three results of 0 keep state 1 running and the fourth, 1, ends it.
    // Without the hold word, each call would take a tick of its own.
    EXPECT_EQ(g_calls[1], 4);
}

TEST_F(Engine, ReentryReturnsAtOnceAndStatusIsNotified) {
    reset(0, 0);
    // Static, so that the lambda can use it without a capture; it therefore outlives the test body
    // and is cleared before use.
    static std::vector<std::pair<WPARAM, LPARAM>> seen;
    seen.clear();
    g_notify_hook = [](WPARAM w, LPARAM l) { seen.emplace_back(w, l); };
    g_script[0] = {1};
    // Plays a tick that is still running, as when a handler lets messages through and the timer
    // fires again. The nested call must return before it reaches a handler, hence the count of 0.
    e.in_tick = true;
    RunFaxTick(e);
    EXPECT_EQ(g_calls[0], 0);
    e.in_tick = false;
    RunFaxTick(e);
    // Taken out before the assertions, because a failing ASSERT leaves the test at once and the
    // hook would stay set for later tests.
    g_notify_hook = nullptr;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, WPARAM(MN_STATUS));
    EXPECT_EQ(seen[0].second, LPARAM(MS_DIALLING));
}

TEST(MatchResponse, InOrderWithoutGapsIgnoringBlanks) {
    struct Case {
        const char* pattern;
        const char* text;
        bool expected;
    };
    // The text "OOOK" does contain "OOK" from its second letter, yet no match is expected: a
    // failed partial match is not tried again from inside itself. Letters before the pattern, as
    // in "+FCERROR", and text after it, as in "CONNECT 9600", do no harm, while an empty pattern
    // matches nothing.
    const Case cases[] = {
        {"OK", "OK", true},
        {"OK", "  O K ", true},
        {"CONNECT", "CONNECT 9600", true},
        {"", "OK", false},
        {"OK", "", false},
        {"OK", "ERROR", false},
        {"OOK", "OOOK", false},
        {"NOCARRIER", "NO CARRIER", true},
        {"FCERROR", "+FCERROR", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(MatchResponse(cases[i].pattern, cases[i].text), cases[i].expected)
            << "case " << i;
}

TEST(SplitCommands, TildeSeparatesAndDoubleTildeEscapes) {
    EXPECT_TRUE(SplitCommands("").empty());
    EXPECT_EQ(SplitCommands("ATZ~AT&F"), (std::vector<std::string>{"ATZ", "AT&F"}));
    EXPECT_EQ(SplitCommands("AT~~X"), (std::vector<std::string>{"AT~X"}));
}

TEST(DialStrings, FilterPrefixesAndCreditCards) {
    struct Case {
        const char* number;
        WORD flags;
        int seq;
        const char* p1;
        const char* p2;
        const char* p3;
    };
    auto in = [](const Case& c) {
        DialInputs d;
        d.number = c.number;
        d.flags = c.flags;
        d.outside_line = "9,";
        d.long_distance = "1";
        d.international = "011";
        d.country_code = "1";
        d.area_code = "212";
        d.access_code = "10288";
        d.credit_card = "4321";
        d.dial_sequence = c.seq;
        return d;
    };
    // The number 01112125551234 loses 011, the own country code 1 and the own area code 212, which
    // leaves 5551234, while 01144123456 has a foreign country code and stays whole. With a credit
    // card, the sequence number sets the order: 1 gives access code, card, number, and 4 gives
    // number, access code, card.
    const Case cases[] = {
        {"555-12", 0, 0, "", "55512", ""},
        {"555-12", ModemSessionFlags::OutsideLine, 0, "", "9,55512", ""},
        {"01112125551234", 0, 0, "", "5551234", ""},
        {"01144123456", 0, 0, "", "01144123456", ""},
        {"2125551234", 0, 0, "", "5551234", ""},
        {"3125551234", ModemSessionFlags::LongDistance, 0, "", "13125551234", ""},
        {"5551234", ModemSessionFlags::CreditCard, 1, "10288", "4321", "5551234"},
        {"5551234", ModemSessionFlags::CreditCard | ModemSessionFlags::OutsideLine, 4, "9,5551234",
         "10288", "4321"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        DialParts d = BuildDialStrings(in(c));
        EXPECT_EQ(d.part[0], c.p1) << "case " << i;
        EXPECT_EQ(d.part[1], c.p2) << "case " << i;
        EXPECT_EQ(d.part[2], c.p3) << "case " << i;
    }
    // The job library's rule: what people write between digits is dropped, anything else, an
    // empty number and one without digits are refused.
    std::string out;
    EXPECT_EQ(FilterDialNumber("(212) 555-1234", out), 0);
    EXPECT_EQ(out, "2125551234");
    EXPECT_EQ(FilterDialNumber("555.12/34", out), 0);
    EXPECT_EQ(out, "5551234");
    for (const char* bad : {"555;H", "555H0", "5551234\rATZ", "12&F", "", "-- /", ",,,"})
        EXPECT_EQ(FilterDialNumber(bad, out), ModemErrorCode::BadNumber) << bad;
    // The explicit length keeps the zero byte and what follows it in the view, which proves that
    // the check does not stop at the zero as a C string would.
    EXPECT_EQ(FilterDialNumber(std::string_view("555\0;H", 6), out), ModemErrorCode::BadNumber);
    DialInputs parts;
    parts.outside_line = "9 W";
    parts.access_code = "";
    EXPECT_EQ(FilterDialParts(parts), 0);
    EXPECT_EQ(parts.outside_line, "9W");
    parts.credit_card = "4111;H";
    EXPECT_EQ(FilterDialParts(parts), ModemErrorCode::BadNumber);
    // The access code and the card number become one star per character, five for 10288 and four
    // for 4321, while the dial command and the separators stay readable.
    DialInputs d = in(cases[6]);
    EXPECT_EQ(MaskDialText("ATDT10288;4321;", d), "ATDT*****;****;");
}

// The pages a job sends: cover pages from PAGE1, then the document from the page PAGE1 leaves.
TEST(JobPages, CoverAndFirstPage) {
    kestro::test::TempHome home;
    std::filesystem::create_directories(home.c());
    ASSERT_TRUE(write_ksx("C:\\COVER1.KSX", {make_page(0, 10)}, false));
    ASSERT_TRUE(write_ksx("C:\\COVER2.KSX", {make_page(0, 10), make_page(1, 10)}, false));
    struct Case {
        const char* cover; // nullptr: no cover page
        WORD page1;
        std::vector<std::string> expected; // "file:page"
        WORD pages_done;
    };
    // PAGE1 counts through cover and document as one sequence. With the two-page cover and PAGE1 =
    // 4, both cover pages and D:1 are skipped, so D:2 and D:3 remain and three pages count as
    // done.
    const Case cases[] = {
        {nullptr, 1, {"D:1", "D:2", "D:3"}, 0},
        {nullptr, 3, {"D:3"}, 2},
        {"C:\\COVER1.KSX", 1, {"C:\\COVER1.KSX:1", "D:1", "D:2", "D:3"}, 0},
        {"C:\\COVER1.KSX", 2, {"D:1", "D:2", "D:3"}, 1},
        {"C:\\COVER2.KSX", 2, {"C:\\COVER2.KSX:2", "D:1", "D:2", "D:3"}, 1},
        {"C:\\COVER2.KSX", 4, {"D:2", "D:3"}, 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ModemJob job;
        job.page1 = c.page1;
        job.doc_pages = 3;
        for (WORD p = 0; p < 3; ++p) {
            // No file "D" exists, so building the list must not depend on opening the document;
            // the cover, in contrast, has to be there for its pages to be counted.
            std::snprintf(job.pages[p].path, sizeof job.pages[p].path, "%s", "D");
            job.pages[p].page = WORD(p + 1);
        }
        if (c.cover) {
            job.control = 0x1;
            std::snprintf(job.cover, sizeof job.cover, "%s", c.cover);
        }
        std::vector<ModemJobPage> pages;
        // A value no case expects, so a count that is not written shows up even where 0 is right.
        WORD done = 99;
        ASSERT_EQ(JobPageList(job, pages, done), 0) << "case " << i;
        std::vector<std::string> got;
        for (const ModemJobPage& p : pages)
            got.push_back(std::string(p.path) + ":" + std::to_string(p.page));
        EXPECT_EQ(got, c.expected) << "case " << i;
        EXPECT_EQ(done, c.pages_done) << "case " << i;
    }
    ModemJob missing;
    missing.control = 0x1;
    std::snprintf(missing.cover, sizeof missing.cover, "%s", "C:\\NONE.KSX");
    std::vector<ModemJobPage> pages;
    WORD done = 0;
    EXPECT_EQ(JobPageList(missing, pages, done), ModemErrorCode::PageFile);
}

// A receive file gets its pages behind the header, is cut after its last page and closed with
// the page table as its header; a file that cannot be made gives its code.
TEST(ReceiveFile, HeaderWrittenOnCloseAndFileEndsAfterLastPage) {
    kestro::test::TempHome home;
    std::filesystem::create_directories(home.c());
    ModemSessionRecord s{};
    std::snprintf(s.file_name, sizeof s.file_name, "%s", "C:\\RX.KSX");
    ModemReceiveFile f;
    ASSERT_EQ(CreateReceiveFile(s, f), 0);
    EXPECT_EQ(s.file, int16_t(f.file));
    // one page of coded rows, then bytes past the page that must not stay
    std::vector<BYTE> rows = make_page(0, 40);
    std::vector<BYTE> coded(40 * 300);
    DWORD r = BITMAPTOT4(rows.data(), coded.data(), 1728, 40, nullptr, nullptr, 0, T4_PAGEEDGE);
    const UINT n = LOWORD(r);
    ASSERT_EQ(_lwrite(f.file, coded.data(), n), n);
    ASSERT_EQ(_lwrite(f.file, "junk", 4), 4u);
    f.table.page_count = 1;
    f.table.width[0] = 1728;
    f.table.height[0] = 40;
    // The page starts at the current position, and the position then moves on by the coded length
    // alone. The four junk bytes lie beyond it, so closing cuts them off and the size is the
    // header plus n.
    f.table.data_offset[0] = f.pos;
    f.table.stored_length[0] = LONG(n);
    f.pos += LONG(n);
    EXPECT_TRUE(CloseReceiveFile(s, f));
    EXPECT_EQ(s.file, -1);
    EXPECT_EQ(std::filesystem::file_size(home.c() + "/RX.KSX"), KSX_HEADER_SIZE + n);
    FaxFileInfo fi{};
    auto got = read_ksx("C:\\RX.KSX", &fi);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_GE(got[0].size(), rows.size()); // the RTC may decode as a row more
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), got[0].begin()));

    ModemSessionRecord bad{};
    std::snprintf(bad.file_name, sizeof bad.file_name, "%s", "C:\\NO\\SUCH\\DIR\\RX.KSX");
    ModemReceiveFile g;
    EXPECT_EQ(CreateReceiveFile(bad, g), ModemErrorCode::CreateRxFile);
    EXPECT_EQ(g.file, HFILE_ERROR);
}

} // namespace

// The data speed of the entry "Remote" of the book "default"; 0 without the book or entry.
TEST(RemoteSpeed, ReadsTheRemoteEntryOfTheDefaultBook) {
    kestro::test::TempHome home;
    kestro::dos::make_dir("C:\\PB");
    EXPECT_EQ(RemotePortSpeed(), 0u) << "no book";
    ASSERT_EQ(CREATEPHONEBOOK("C:\\PB\\DEFAULT.DBF"), PB_OK);
    ASSERT_EQ(ADDPBMAP("default", "C:\\PB\\DEFAULT.DBF", 1), 0);
    PhoneBookEntry e;
    INITPHONEBOOKPBENTRY(&e);
    // A book with some other entry must still give 0, which shows that the entry is looked up by
    // name and that the first one is not simply taken.
    std::strcpy(e.lastName, "Other");
    std::strcpy(e.recordId, "Other");
    e.speed = 9600;
    ASSERT_EQ(ADDPHONEBOOKENTRY("C:\\PB\\DEFAULT.DBF", &e), PB_OK);
    EXPECT_EQ(RemotePortSpeed(), 0u) << "no entry";
    std::strcpy(e.lastName, "Remote");
    std::strcpy(e.recordId, "Remote");
    e.speed = 19200;
    ASSERT_EQ(ADDPHONEBOOKENTRY("C:\\PB\\DEFAULT.DBF", &e), PB_OK);
    EXPECT_EQ(RemotePortSpeed(), 19200u);
    REMOVEPBMAP("default");
}
