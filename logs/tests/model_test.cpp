// The log list without windows, over logs written with KSJOBS' log calls: rows and their
// records, the two list modes, the record commands, the search and the automatic runs.
#include "fax_pages.h"
#include "install.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksjobs.h"
#include "logmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kestro;
using namespace kestro::logs;

// Exercises the log list, its search and its automatic runs without a window. The Logs fixture
// keeps a real transmit log in a temporary home, while small in-memory classes play the table,
// documents, CAS driver and clock, so a test can set their answers and see what the list asked of
// them. A typical test inserts records, builds a LogList, calls load, issues a command and
// compares the rows with the log. A record inserted after load reaches the rows through added.
WORD dos_date(int y, int m, int d) {
    return WORD((y - 1980) << 9 | m << 5 | d);
}
// Hours take the top five bits, minutes the next six, and halved seconds the low five, so odd
// seconds are lost: 9:05:31 is stored as 9:05:30.
WORD dos_time(int h, int m, int s = 0) {
    return WORD(h << 11 | m << 5 | s / 2);
}

// Holds rows as raw byte copies, so the caller's buffer may be reused after a call. Positions
// count from zero. The selection is a plain set of positions and does not move when rows are
// inserted or removed.
struct MemoryTable : RowTable {
    WORD size;
    std::vector<std::vector<char>> rows;
    std::set<LONG> sel;
    explicit MemoryTable(WORD s) : size(s) {}
    LONG count() override { return LONG(rows.size()); }
    bool append(const void* r) override {
        rows.emplace_back(static_cast<const char*>(r), static_cast<const char*>(r) + size);
        return true;
    }
    bool insert(LONG pos, const void* r) override {
        // A position equal to the count is allowed and appends; remove, read and write reject it.
        if (pos < 0 || pos > count()) return false;
        rows.emplace(rows.begin() + pos, static_cast<const char*>(r),
                     static_cast<const char*>(r) + size);
        return true;
    }
    bool remove(LONG pos) override {
        if (pos < 0 || pos >= count()) return false;
        rows.erase(rows.begin() + pos);
        return true;
    }
    bool read(LONG pos, void* out) override {
        if (pos < 0 || pos >= count()) return false;
        std::memcpy(out, rows[size_t(pos)].data(), size);
        return true;
    }
    bool write(LONG pos, const void* r) override {
        if (pos < 0 || pos >= count()) return false;
        std::memcpy(rows[size_t(pos)].data(), r, size);
        return true;
    }
    void clear() override {
        rows.clear();
        sel.clear();
    }
    // The set yields positions in ascending order without duplicates.
    std::vector<LONG> selected() override { return {sel.begin(), sel.end()}; }
    void clear_selection() override { sel.clear(); }
    void select(LONG pos, bool add) override {
        if (!add) sel.clear();
        sel.insert(pos);
    }
    // Parses the entry, label and job back out of the row's bytes. It assumes the transmit layout
    // and a position within range.
    RowKeys keys(LONG pos) { return row_keys(Kind::tx, rows[size_t(pos)].data()); }
};

// Logs the requests in call order and deletes nothing. queued_labels holds the documents that a
// waiting job is said to need.
struct Docs : Documents {
    std::vector<DWORD> removed;
    std::set<DWORD> queued_labels;
    std::vector<WORD> thumbnails;
    int16_t remove(DWORD label) override {
        removed.push_back(label);
        return 0;
    }
    bool queued(DWORD label) override { return queued_labels.count(label) != 0; }
    void remove_cover_thumbnail(WORD job) override { thumbnails.push_back(job); }
};

// Absent until a test sets on. An answer of 1 lets a deletion proceed and 0 refuses it; the calls
// are recorded either way.
struct Cas : CasLink {
    bool on = false;
    int16_t answer = 1;
    std::vector<WORD> one;
    int all = 0;
    bool present() override { return on; }
    int16_t delete_one(WORD job) override {
        one.push_back(job);
        return answer;
    }
    int16_t delete_all() override {
        ++all;
        return answer;
    }
};

// Time stands still at 09:00 on 10 March 2025 until a test assigns the fields.
struct FixedClock : Clock {
    WORD date = dos_date(2025, 3, 10), time = dos_time(9, 0);
    WORD today() override { return date; }
    WORD now() override { return time; }
};

struct Logs : ::testing::Test {
    test::TempHome home;
    std::unique_ptr<LogStore> store;
    // The row size in bytes, matching the row[270] buffers the tests pass to fetch_row.
    MemoryTable table{270};
    Docs docs;
    Cas cas;

    // No desktop loads the libraries here, so their entry points are called by hand, KSCORE first.
    // The log must exist before its sort tag is set and the store opened.
    void SetUp() override {
        ASSERT_TRUE(host::prepare_installation());
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
        ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
        ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
        ASSERT_EQ(CREATETXLOGDBIFNOTEXIST(), 0);
        // Ascending time order. record stamps later times on higher jobs, so rows come out in job
        // order.
        SETTXLOGTAG("DateTime+");
        store = suite_store(Kind::tx);
    }
    static std::string ini() {
        char p[145] = "";
        GETKSPROFILEITEM(p, PROFILE_PATH_ITEM, 144);
        return p;
    }
    // A transmit log record, stamped one minute per number from a March 2025 morning.
    static FaxJobRecord record(WORD job, WORD retry = 0, DWORD label = 0, WORD status = 0) {
        FaxJobRecord r{};
        r.JOB = job;
        r.RETRY = retry;
        r.FAXLABEL = label;
        r.FILES = label ? 1 : 0;
        r.STATUS = status;
        r.DATE = dos_date(2025, 3, 1);
        // Job 75 gets 09:15. The retry does not enter the time, so a redial carries the same stamp
        // as its first call.
        r.TIME = dos_time(8 + job / 60, job % 60);
        std::snprintf(r.NAME, sizeof r.NAME, "Name %u", unsigned(job));
        std::snprintf(r.COMPANY, sizeof r.COMPANY, "Company %u", unsigned(job));
        return r;
    }
    // A failed assertion leaves insert but not the test that called it.
    static void insert(const FaxJobRecord& r) { ASSERT_EQ(INSERTTXLOG(r.JOB, &r), 0); }
    void fill(WORD n) {
        for (WORD j = 1; j <= n; ++j)
            insert(record(j));
    }
    // Every held row names the record at its entry.
    void expect_rows_match(LogList& list) {
        for (LONG row = 0; row < table.count(); ++row) {
            FaxJobRecord r{};
            // Reads the record through the list and compares its job with the one in the row's
            // text. The unary plus passes a value instead of a reference to the record's field.
            EXPECT_TRUE(list.record_of_row(row, &r)) << "row " << row;
            EXPECT_EQ(+r.JOB, table.keys(row).job) << "row " << row;
        }
    }
};

// ---- rows -----------------------------------------------------------------------------------

TEST(LogRows, TransmitRowsShowStatusWordsAndLogNumbers) {
    // A retry of zero leaves the job number bare, while any other follows a point: job 7 with
    // retry 2 reads "7.2".
    struct Case {
        WORD status, job, retry;
        const char* word;
        const char* log;
    } cases[] = {
        {0, 7, 0, "OK", "7"},
        {0x8111, 7, 2, "Busy", "7.2"},
        {0x8164, 65535, 65535, "Aborted", "65535.6553"}, // cut to its ten bytes
        {0x8165, 1, 0, "No Answer", "1"},
        {0x8128, 1, 1, "Error", "1.1"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        FaxJobRecord r{};
        r.STATUS = c.status;
        r.JOB = c.job;
        r.RETRY = c.retry;
        r.FAXLABEL = 4000000000u;
        std::strcpy(r.NAME, "Ada");
        // Left uninitialized, so the checks depend on what format_tx_row writes.
        TxLogRow row;
        format_tx_row(r, 12, row);
        EXPECT_STREQ(row.Status, c.word) << "case " << i;
        // A full ten-byte Log has no terminating zero, so the length is bounded.
        EXPECT_EQ(std::string(row.Log, strnlen(row.Log, 10)), c.log) << "case " << i;
        EXPECT_STREQ(row.To, "Ada");
        const RowKeys k = row_keys(Kind::tx, &row);
        EXPECT_EQ(k.entry, 12);
        EXPECT_EQ(k.label, 4000000000u) << "a ten-digit label keeps its field";
        EXPECT_EQ(k.job, c.job);
    }
}

// Uses the widest label, 4294967295, and a seven-digit entry, since a terminating zero written
// after a full field could spill into its neighbor.
TEST(LogRows, ReceiveRowsMarkViewedAndKeepTenDigitLabelsInTheirField) {
    FaxJobRecord r{};
    r.JOB = 31;
    r.STATUS = 0x8164;
    r.PAGEDONE = 3;
    r.WASVIEWED = 1;
    r.FAXLABEL = 4294967295u;
    std::strcpy(r.REMOTEID, "FAR END");
    // The guard bytes lie directly behind the row, so an overrun by one byte would change them.
    struct {
        RxLogRow row;
        char guard[4];
    } out;
    std::memset(out.guard, 'G', sizeof out.guard);
    format_rx_row(r, 4294967, out.row);
    // "Aborted" is padded to ten characters and "Viewed" takes the last six, which fills all
    // sixteen bytes, so the text is compared by length.
    EXPECT_EQ(std::string(out.row.Status, 16), std::string("Aborted   Viewed"));
    EXPECT_STREQ(out.row.Pages, "3");
    EXPECT_STREQ(out.row.From, "FAR END");
    EXPECT_EQ(std::string(out.guard, 4), "GGGG") << "nothing is written past the row";
    const RowKeys k = row_keys(Kind::rx, &out.row);
    EXPECT_EQ(k.label, 4294967295u);
    EXPECT_EQ(k.entry, 4294967);
    EXPECT_EQ(k.job, 31);
}

// The sort command picks the column and the direction command the sign. 5303 is a column of the
// transmit log but lies past the receive log's last one, 5302, so it gives null there.
TEST(LogRows, SortTagsOfBothLogs) {
    struct Case {
        Kind k;
        WORD sort, dir;
        const char* tag;
    } cases[] = {
        {Kind::tx, 5301, 5350, "DateTime+"}, {Kind::tx, 5304, 5351, "Appl-"},
        {Kind::tx, 5302, 5351, "To-"},       {Kind::rx, 5302, 5350, "From+"},
        {Kind::rx, 5300, 5351, "Log-"},      {Kind::rx, 5303, 5350, nullptr},
        {Kind::tx, 5305, 5350, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const char* got = sort_tag(cases[i].k, cases[i].sort, cases[i].dir);
        // Null becomes an empty string, because std::string cannot be built from a null pointer.
        EXPECT_EQ(got ? std::string(got) : "", cases[i].tag ? cases[i].tag : "") << "case " << i;
    }
}

// ---- modes, inserts and deleted records -----------------------------------------------------

TEST_F(Logs, ModeFollowsTheCountAndTheAddedRecordSwitchesIt) {
    // 222 records still go into the table as rows. The next one makes added switch to fetch mode
    // and ask for a rebuild, after which rows are read by position through fetch_row.
    fill(222);
    LogList list(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(list.load(), 0);
    EXPECT_FALSE(list.fetch_mode());
    EXPECT_EQ(table.count(), 222);
    const FaxJobRecord r = record(223);
    insert(r);
    const LogList::Added a = list.added(r);
    EXPECT_TRUE(a.rebuild);
    EXPECT_TRUE(list.fetch_mode());
    char row[270];
    // Positions count from zero, so 222 is the 223rd record.
    ASSERT_TRUE(list.fetch_row(222, row));
    EXPECT_EQ(row_keys(Kind::tx, row).job, 223);

    // A new list over the same log picks fetch mode in load and leaves the shared table empty.
    LogList again(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(again.load(), 0);
    EXPECT_TRUE(again.fetch_mode());
    EXPECT_EQ(table.count(), 0);
}

// Job 25 belongs between 30 and 20, so it takes row 1. The rows of 20 and 10 held entries 1 and 2
// and must now name 2 and 3, or they would address their neighbors' records.
TEST_F(Logs, RecordInsertedUnderDescendingOrderGoesInPlaceAndLaterRowsMove) {
    SETTXLOGTAG("DateTime-");
    for (WORD j : {10, 20, 30})
        insert(record(j));
    LogList list(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(list.load(), 0);
    ASSERT_EQ(table.count(), 3);
    EXPECT_EQ(table.keys(0).job, 30);
    FaxJobRecord mid = record(25);
    insert(mid);
    ASSERT_FALSE(list.added(mid).rebuild);
    ASSERT_EQ(table.count(), 4);
    const WORD order[] = {30, 25, 20, 10};
    for (LONG i = 0; i < 4; ++i) {
        EXPECT_EQ(table.keys(i).job, order[i]) << "row " << i;
        EXPECT_EQ(table.keys(i).entry, i) << "row " << i;
    }
    expect_rows_match(list);
}

TEST_F(Logs, DeletedRecordsLeftByACrashAreCountedAndRowsStillAddressTheirRecords) {
    fill(6);
    // This call counts entries from one, whereas the entries kept in rows count from zero. The
    // records are marked deleted but stay in the log until it is packed.
    ASSERT_EQ(DELETETXLOGBYENTRY(2), 0); // job 2
    ASSERT_EQ(DELETETXLOGBYENTRY(5), 0); // job 5
    LogList list(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(list.load(), 0);
    EXPECT_EQ(list.deleted(), 2);
    // Six records less the two marked deleted.
    EXPECT_EQ(list.live_total(), 4);
    ASSERT_EQ(table.count(), 4);
    expect_rows_match(list);
    // An insert between them, then a delete by row: the right record goes.
    FaxJobRecord r = record(3, 1);
    insert(r);
    ASSERT_FALSE(list.added(r).rebuild);
    expect_rows_match(list);
    const LONG row = 3; // jobs 1, 3, 3.1, 4, 6
    ASSERT_EQ(table.keys(row).job, 4);
    const auto res = list.delete_rows({row}, DELETE_LOG);
    EXPECT_TRUE(res.errors.empty());
    std::vector<WORD> left;
    list.each_live([&](const FaxJobRecord& x, LONG, LONG) {
        // each_live passes over the records marked deleted, and returning 0 continues the walk.
        left.push_back(x.JOB);
        return 0;
    });
    EXPECT_EQ(left, (std::vector<WORD>{1, 3, 3, 6}));
    expect_rows_match(list);
}

// In fetch mode a deletion packs the log at once, so no marked records remain and later records
// move up one entry. Row 10 held job 11 before the first deletion and holds job 12 after it. The
// second deletion must use the new numbering.
TEST_F(Logs, FetchModeDeleteAfterPackRemovesTheRecordOfTheRow) {
    fill(230);
    LogList list(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(list.load(), 0);
    ASSERT_TRUE(list.fetch_mode());
    auto first = list.delete_rows({0}, DELETE_LOG);
    EXPECT_TRUE(first.rebuild) << "packed: the cached rows are stale";
    EXPECT_EQ(list.deleted(), 0);
    // Row 10 is now job 12.
    char row[270];
    ASSERT_TRUE(list.fetch_row(10, row));
    ASSERT_EQ(row_keys(Kind::tx, row).job, 12);
    list.delete_rows({10}, DELETE_LOG);
    bool found = false;
    list.each_live([&](const FaxJobRecord& x, LONG, LONG) {
        found |= x.JOB == 12;
        return 0;
    });
    EXPECT_FALSE(found);
    EXPECT_EQ(list.live_total(), 228);
}

// added looks the announced record up in the log instead of trusting the message. When the lookup
// fails it inserts no row and asks for a rebuild.
TEST_F(Logs, RecordMissingFromTheLogIsNotInsertedAndTheListIsReadAgain) {
    fill(3);
    LogList list(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(list.load(), 0);
    // Entry 0 is also where a miss points: the announced record is not the first one.
    const FaxJobRecord ghost = record(99);
    const LogList::Added a = list.added(ghost);
    EXPECT_TRUE(a.rebuild);
    EXPECT_EQ(table.count(), 3);
    expect_rows_match(list);
}

// Rows remember an entry number, which another program can make stale. Before using it, the list
// compares the record found there with the row, so a deletion cannot hit the wrong record.
TEST_F(Logs, RowWhoseRecordChangedIsRefused) {
    fill(3);
    LogList list(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(list.load(), 0);
    // Another program packs the log under the list's feet.
    ASSERT_EQ(DELETETXLOGBYENTRY(1), 0);
    // The log now holds jobs 2 and 3 at entries 0 and 1, while the table still shows three rows.
    ASSERT_EQ(PACKTXLOG(0), 0);
    FaxJobRecord r{};
    EXPECT_FALSE(list.record_of_row(1, &r)) << "row 1 held job 2, entry 1 is now job 3";
    const auto res = list.delete_rows({1}, DELETE_BOTH);
    EXPECT_EQ(res.refused, 1);
    LONG n = 0;
    // Both remaining records survive the refused deletion.
    GETTXLOGTOTALENTRIES(&n);
    EXPECT_EQ(n, 2);
}

// ---- delete commands ----------------------------------------------------------------------

TEST_F(Logs, DeleteTakesEachDocumentOnceAndOnlyWhenNoRowOrJobHoldsIt) {
    insert(record(1, 0, 500));
    insert(record(1, 1, 500)); // the redial shares the document
    insert(record(2, 0, 600));
    insert(record(3, 0, 700));
    insert(record(4, 0, 800));
    docs.queued_labels = {800};
    LogList list(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(list.load(), 0);
    // The steps share one list, so row numbers refer to what earlier steps left. After the first
    // step the rows are 1.1, 2, 3 and 4. Naming row 0 twice then deletes 1.1 once and leaves three
    // rows, not two. A cover thumbnail goes with the last row of its job.
    struct Step {
        std::vector<LONG> rows;
        WORD choice;
        std::vector<DWORD> removed;
        LONG rows_left;
        std::vector<WORD> thumbnails;
    } steps[] = {
        {{0}, DELETE_BOTH, {}, 4, {}},        // 1.1 still holds 500, and job 1
        {{0, 0}, DELETE_BOTH, {500}, 3, {1}}, // the last row of job 1: once
        {{0}, DELETE_FAX, {600}, 3, {}},      // the row stays, its label goes
        {{0}, DELETE_BOTH, {}, 2, {2}},       // no label left to delete
        {{1}, DELETE_BOTH, {}, 1, {4}},       // queued: kept
        {{0}, DELETE_LOG, {}, 0, {3}},        // log only keeps 700
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        // Cleared so that the vectors hold the calls of this step alone.
        docs.removed.clear();
        docs.thumbnails.clear();
        list.delete_rows(steps[i].rows, steps[i].choice);
        EXPECT_EQ(docs.removed, steps[i].removed) << "step " << i;
        EXPECT_EQ(table.count(), steps[i].rows_left) << "step " << i;
        EXPECT_EQ(docs.thumbnails, steps[i].thumbnails) << "step " << i;
        expect_rows_match(list);
    }
}

// Deleting the documents alone leaves the driver out of it. Deleting the log asks the driver
// first, and a refusal keeps the rows.
TEST_F(Logs, DeleteAllUnderCasAsksTheDriverOnlyWhenTheLogGoes) {
    insert(record(1, 0, 500));
    insert(record(2, 0, 600));
    cas.on = true;
    LogList list(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(list.load(), 0);
    list.delete_all(DELETE_CANCEL);
    list.delete_all(DELETE_FAX);
    EXPECT_EQ(cas.all, 0) << "Cancel and Fax only leave the CAS events alone";
    EXPECT_EQ(docs.removed, (std::vector<DWORD>{500, 600}));
    EXPECT_EQ(table.count(), 2);
    FaxJobRecord r{};
    // The label is cleared in the stored record too, so a later run does not delete the document
    // again.
    ASSERT_TRUE(list.record_of_row(0, &r));
    EXPECT_EQ(+r.FAXLABEL, 0u);

    cas.answer = 0; // the driver cannot be reached
    list.delete_all(DELETE_LOG);
    EXPECT_EQ(cas.all, 1);
    EXPECT_EQ(table.count(), 2);
    cas.answer = 1;
    list.delete_all(DELETE_LOG);
    EXPECT_EQ(table.count(), 0);
    // Starts at -1, so a zero can come from the call alone.
    LONG n = -1;
    GETTXLOGTOTALENTRIES(&n);
    EXPECT_EQ(n, 0);
}

// The driver is asked about one job at a time, and a refused row stays in the table.
TEST_F(Logs, DeleteUnderCasSkipsRowsTheDriverRefuses) {
    fill(3);
    cas.on = true;
    cas.answer = 0;
    LogList list(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(list.load(), 0);
    list.delete_rows({0, 1}, DELETE_LOG);
    // Rows are handled from the highest down, so removing one does not shift the numbers of those
    // still to come.
    EXPECT_EQ(cas.one, (std::vector<WORD>{2, 1}));
    EXPECT_EQ(table.count(), 3);
}

// ---- search ----------------------------------------------------------------------------------

TEST(LogSearch, CriteriaOnTransmitAndReceiveRecords) {
    FaxJobRecord r{};
    r.DATE = dos_date(2025, 6, 15);
    r.TIME = dos_time(10, 30);
    std::strcpy(r.NAME, "Ada Lovelace");
    std::strcpy(r.COMPANY, "Analytical Engines");
    std::strcpy(r.REMOTEID, "FAR END");
    std::strcpy(r.COMMENT, "Quarterly report");
    r.STATUS = 0x8111;
    // The base criteria cover the year 2025 and leave the text fields empty, which matches
    // anything; a case changes just the field it tests.
    auto base = [] {
        LogSearchCriteria c;
        c.from_date = dos_date(2025, 1, 1);
        c.to_date = dos_date(2025, 12, 31);
        return c;
    };
    // Text matches as a substring, ignoring case unless case_sensitive is set. Both time bounds
    // are exclusive: a range that starts or ends exactly at the record's 15 June, 10:30 leaves it
    // out. Status 2 accepts 0x8111 and status 1 does not.
    struct Case {
        Kind k;
        std::function<void(LogSearchCriteria&)> set;
        bool match;
    } cases[] = {
        {Kind::tx, [](LogSearchCriteria&) {}, true},
        {Kind::tx, [](LogSearchCriteria& c) { c.to = "lovelace"; }, true},
        {Kind::tx, [](LogSearchCriteria& c) { c.to = "lovelace", c.case_sensitive = true; }, false},
        {Kind::tx, [](LogSearchCriteria& c) { c.company = "ENGINE"; }, true},
        {Kind::tx, [](LogSearchCriteria& c) { c.status = 1; }, false},
        {Kind::tx, [](LogSearchCriteria& c) { c.status = 2; }, true},
        {Kind::tx, [](LogSearchCriteria& c) { c.comment = "annual"; }, false},
        {Kind::tx, [](LogSearchCriteria& c) { c.fax_document = "invoice"; }, true},
        {Kind::tx, [&](LogSearchCriteria& c) { c.from_date = r.DATE, c.from_time = r.TIME; },
         false},
        {Kind::tx, [&](LogSearchCriteria& c) { c.to_date = r.DATE, c.to_time = r.TIME; }, false},
        {Kind::tx, [](LogSearchCriteria& c) { std::swap(c.from_date, c.to_date); }, false},
        {Kind::rx, [](LogSearchCriteria& c) { c.from = "far"; }, true},
        {Kind::rx, [](LogSearchCriteria& c) { c.to = "nobody"; }, true}, // not a receive field
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        LogSearchCriteria c = base();
        cases[i].set(c);
        // The document name is passed in separately, and fax_document is compared with it rather
        // than with a field of the record.
        EXPECT_EQ(matches(cases[i].k, c, r, "Invoice March"), cases[i].match) << "case " << i;
    }
}

// The control takes the year as an offset from 1900 and months from zero, so July 2025 goes in as
// 125 and 6. It hands the year back in full, so the two directions are not mirror images.
TEST(LogSearch, DateControlsCarryYearsFrom2000On) {
    struct Case {
        int year, month, day, hour, minute;
    } cases[] = {{1993, 1, 1, 0, 0},
                 {1999, 12, 31, 23, 59},
                 {2000, 2, 29, 12, 0},
                 {2025, 7, 4, 8, 15},
                 {2099, 11, 30, 1, 1}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const WORD date = dos_date(c.year, c.month, c.day), time = dos_time(c.hour, c.minute);
        DateControl ctl = to_control(date, time);
        EXPECT_EQ(ctl.year, c.year - 1900) << "case " << i;
        EXPECT_EQ(ctl.month, c.month - 1) << "case " << i;
        ctl.year = int16_t(c.year); // the control hands back the full year
        WORD d = 0, t = 0;
        from_control(ctl, &d, &t);
        EXPECT_EQ(d, date) << "case " << i;
        EXPECT_EQ(t, time) << "case " << i;
    }
}

// ---- automatic runs ----------------------------------------------------------------------

TEST(AutoRuns, DueTestOnTheCalendar) {
    // A when of 0 means any hour; otherwise the run belongs to hour when - 1, so 13 covers 12:00
    // to 12:59. Once a day late, it runs at any hour. Days are counted on the calendar: from 31
    // January to 1 February is one day, though the packed words differ by 2 (65 - 63 in their
    // month and day bits).
    struct Case {
        WORD days, when, last, today, now;
        bool due;
    } cases[] = {
        {1, 0, dos_date(2025, 3, 9), dos_date(2025, 3, 10), dos_time(0, 5), true},
        {1, 13, dos_date(2025, 3, 9), dos_date(2025, 3, 10), dos_time(11, 59), false},
        {1, 13, dos_date(2025, 3, 9), dos_date(2025, 3, 10), dos_time(12, 0), true},
        {1, 13, dos_date(2025, 3, 9), dos_date(2025, 3, 10), dos_time(12, 59), true},
        {1, 13, dos_date(2025, 3, 9), dos_date(2025, 3, 10), dos_time(13, 0), false},
        {1, 13, dos_date(2025, 3, 8), dos_date(2025, 3, 10), dos_time(7, 0), true}, // a day late
        {1, 1, dos_date(2025, 3, 9), dos_date(2025, 3, 10), dos_time(0, 30), true}, // midnight
        {2, 0, dos_date(2025, 1, 31), dos_date(2025, 2, 1), dos_time(9, 0), false}, // month end
        {2, 0, dos_date(2025, 1, 31), dos_date(2025, 2, 2), dos_time(9, 0), true},
        {3, 0, dos_date(2024, 12, 30), dos_date(2025, 1, 2), dos_time(9, 0), true}, // year end
        {1, 0, dos_date(2025, 3, 10), dos_date(2025, 3, 10), dos_time(9, 0), false},
        {1, 0, dos_date(2025, 3, 12), dos_date(2025, 3, 10), dos_time(9, 0), true}, // set back
        {30, 0, 0, dos_date(2025, 3, 10), dos_time(9, 0), true},                    // never ran
        {0, 0, dos_date(2025, 3, 9), dos_date(2025, 3, 10), dos_time(9, 0), true},  // 0 is 1
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The first two arguments are the enabled runs and the bit of the run asked about.
        EXPECT_EQ(due(1, 1, c.days, c.when, c.last, c.today, c.now), c.due) << "case " << i;
    }
    EXPECT_FALSE(due(1, 2, 1, 0, 0, dos_date(2025, 3, 10), 0)) << "its bit is off";
}

// Index 0 means as soon as possible, and 1 and 13 take the caller's midnight and noon texts. Other
// indexes show the hour one below them: 14 is 13:00, written "1:00 pm".
TEST(AutoRuns, WhenTexts) {
    const std::pair<int, const char*> cases[] = {{0, "ASAP"},      {1, "M"},  {2, "1:00 am"},
                                                 {12, "11:00 am"}, {13, "N"}, {14, "1:00 pm"},
                                                 {24, "11:00 pm"}};
    for (auto [i, want] : cases)
        EXPECT_EQ(when_text(i, "M", "N"), want) << i;
}

TEST_F(Logs, AutomaticPrintingPrintsOldRecordsAndRecordsOnlyAPrintThatWorked) {
    for (WORD j = 1; j <= 4; ++j) {
        FaxJobRecord r = record(j, 0, 0, j == 2 ? 0x8111 : 0);
        // Subtracting from the packed word works because the day sits in the low bits and the
        // result stays within March.
        r.DATE = WORD(dos_date(2025, 3, 10) - (4 - j)); // 3, 2, 1 and 0 days old
        r.TIME = dos_time(9, 0);
        insert(r);
    }
    LogList list(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(list.load(), 0);
    FixedClock clock;
    clock.time = dos_time(8, 59); // the record of one day ago is one minute short
    AutoRuns runs{list, clock, ini(), {}};
    std::vector<WORD> printed;
    int result = 0;
    // Plays the printer by walking the live records through the given filter. result is captured
    // by reference, so the test can later turn failure (0) into success (1).
    runs.print = [&](const std::function<bool(const FaxJobRecord&)>& select) {
        list.each_live([&](const FaxJobRecord& r, LONG, LONG) {
            if (select(r)) printed.push_back(r.JOB);
            return 0;
        });
        return result;
    };
    AutoLogSettings s = read_settings(ini(), "TransmitLog");
    // Enables printing without deletion. The last print of 1 March makes the run due.
    s.Control = 1;
    s.PrintDays = 1;
    s.LastPrintDate = dos_date(2025, 3, 1);

    // No printer: nothing recorded, still due.
    EXPECT_EQ(runs.idle(s), AutoRuns::print_failed);
    // The date of 1 March was set in memory only, so the profile still reads 0 after the failed
    // print.
    EXPECT_EQ(read_settings(ini(), "TransmitLog").LastPrintDate, 0);
    // The failed attempt also went through the filter and left jobs here.
    printed.clear();
    result = 1;
    s.PrintType = 1;
    EXPECT_EQ(runs.idle(s), AutoRuns::printed);
    // Jobs 1 and 2 are old enough, but with PrintType 1 the busy job 2 is left out.
    EXPECT_EQ(printed, (std::vector<WORD>{1}));
    EXPECT_EQ(read_settings(ini(), "TransmitLog").LastPrintDate, clock.date);
    // A successful print updates s as well as the profile, so the next idle call sees today's
    // date.
    EXPECT_EQ(runs.idle(s), AutoRuns::none) << "not due again the same day";
}

TEST_F(Logs, AutomaticDeletionUsesItsOwnConfirmedContent) {
    for (WORD j = 1; j <= 3; ++j) {
        FaxJobRecord r = record(j, 0, 900 + j);
        // 37 days before the clock's date.
        r.DATE = dos_date(2025, 2, 1);
        insert(r);
    }
    // A manual Delete Log chose "Fax and log"; automatic deletion was set to log only.
    WritePrivateProfileString("TransmitLog", "DeleteContent", "30", ini().c_str());
    WritePrivateProfileString("TransmitLog", "AutoDeleteContent", "20", ini().c_str());
    LogList list(Kind::tx, *store, table, docs, cas);
    ASSERT_EQ(list.load(), 0);
    FixedClock clock;
    AutoRuns runs{list, clock, ini(), {}};
    AutoLogSettings s = read_settings(ini(), "TransmitLog");
    EXPECT_EQ(s.AutoDeleteContent, 20);
    // Enables automatic deletion without printing.
    s.Control = 2;
    runs.idle(s);
    // Content 20 removes the documents, keeps the three rows and clears their labels. The manual
    // choice of 30 has no say here.
    EXPECT_EQ(docs.removed, (std::vector<DWORD>{901, 902, 903}));
    EXPECT_EQ(table.count(), 3);
    EXPECT_EQ(table.keys(0).label, 0u);
    // A later run finds the labels cleared and deletes nothing again.
    docs.removed.clear();
    // Zero counts as never run, which makes the deletion due again on the same day.
    s.LastDeleteDate = 0;
    runs.idle(s);
    EXPECT_TRUE(docs.removed.empty());

    // Content 10 removes the log records. The rows leave the table at once, but the records are
    // just marked deleted, so deleted counts three until the log is packed.
    s.AutoDeleteContent = 10;
    s.LastDeleteDate = 0;
    runs.idle(s);
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(list.deleted(), 3);
    EXPECT_EQ(list.live_total(), 0);
}

// Without its own key, automatic deletion falls back on the manual setting. A print interval of 0
// days is raised to 1.
TEST_F(Logs, MissingAutoDeleteContentIsTakenFromDeleteContent) {
    WritePrivateProfileString("TransmitLog", "DeleteContent", "30", ini().c_str());
    WritePrivateProfileString("TransmitLog", "PrintDays", "0", ini().c_str());
    const AutoLogSettings s = read_settings(ini(), "TransmitLog");
    EXPECT_EQ(s.AutoDeleteContent, 30);
    EXPECT_EQ(s.PrintDays, 1);
}

// ---- commands ------------------------------------------------------------------------------

TEST(LogCommands, ViewerArgumentsQuoteACoverPathWithASeparator) {
    // The label stands alone without a cover. Otherwise the path follows -c directly and is quoted
    // when it contains a space, which would split the argument.
    EXPECT_EQ(viewer_arguments("", 42), "42");
    EXPECT_EQ(viewer_arguments("C:\\KESTRO\\DOC\\CVR00007.CVR", 42),
              "-cC:\\KESTRO\\DOC\\CVR00007.CVR 42");
    EXPECT_EQ(viewer_arguments("C:\\MY DOCS\\CVR00007.CVR", 4294967295u),
              "-c\"C:\\MY DOCS\\CVR00007.CVR\" 4294967295");
}

// The cover counts as page 1, so both ends move down by one and the start is held at 1: pages 1 to
// 4 and 2 to 4 both become 1 to 3. A range of the cover alone leaves nothing to print.
TEST(LogCommands, PrintFaxWithoutItsCoverPrintsTheDocumentPagesOnly) {
    struct Case {
        int from, to, want_from, want_to;
        bool empty;
    } cases[] = {{1, 1, 0, 0, true},
                 {1, 4, 1, 3, false},
                 {2, 4, 1, 3, false},
                 {3, 5, 2, 4, false},
                 {4, 4, 3, 3, false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const PageRange r = pages_without_cover(cases[i].from, cases[i].to);
        EXPECT_EQ(r.empty(), cases[i].empty) << "case " << i;
        // The bounds of an empty range carry no meaning and are not compared.
        if (!cases[i].empty) {
            EXPECT_EQ(r.from, cases[i].want_from) << "case " << i;
            EXPECT_EQ(r.to, cases[i].want_to) << "case " << i;
        }
    }
}

// ---- offline CAS receptions ----------------------------------------------------------------

TEST(OfflineReceptions, OnlyTheDriversNamesInTheDocumentDirectory) {
    // The name must be rx.dcx, or rx with exactly three digits, directly in this directory and in
    // either case. One digit, four digits, a subdirectory or a step up with ".." is refused.
    const char* dir = "C:\\KESTRO\\DOC\\";
    const std::pair<const char*, bool> cases[] = {
        {"C:\\KESTRO\\DOC\\rx.dcx", true},
        {"c:\\kestro\\doc\\RX.DCX", true},
        {"C:\\KESTRO\\DOC\\rx007.dcx", true},
        {"C:\\KESTRO\\DOC\\rx7.dcx", false},
        {"C:\\KESTRO\\DOC\\rx0071.dcx", false},
        {"C:\\KESTRO\\DOC\\KSDOC.DBF", false},
        {"C:\\KESTRO\\DOC\\SUB\\rx.dcx", false},
        {"C:\\KESTRO\\DOC\\..\\KESTRO.INI", false},
        {"C:\\AUTOEXEC.BAT", false},
        {"", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(offline_rx_file_ok(cases[i].first, dir), cases[i].second) << "case " << i;
}

// A reception that is taken gets a label in its record, and its file moves into the document
// database. A refused one keeps a zero label and its file stays in place.
TEST_F(Logs, OfflineReceptionBecomesADocumentOrKeepsItsFile) {
    char dir[81] = "";
    GETKSPROFILEITEM(dir, 442, 80);
    // The profile may store the directory with or without its final backslash, so one is added
    // when it is missing. The expression needs a nonempty directory.
    const std::string doc_dir = std::string(dir) + (dir[std::strlen(dir) - 1] == '\\' ? "" : "\\");
    const std::string good = doc_dir + "rx.dcx";
    // Without CAS the document is a KSX file.
    ASSERT_TRUE(write_ksx(good.c_str(), {make_page(0, 100)}, true));
    FaxJobRecord r = record(1);
    r.PAGEDONE = 1;
    std::snprintf(r.FILENAME, sizeof r.FILENAME, "%s", good.c_str());
    ASSERT_TRUE(take_offline_reception(r, 0));
    EXPECT_NE(+r.FAXLABEL, 0u);
    EXPECT_FALSE(kestro::dos::file_exists(good)) << "moved into the document's page file";
    FaxDocRecord doc{};
    EXPECT_EQ(GETFAXDOC(r.FAXLABEL, &doc, 0), 0);

    // A name the driver does not write is refused and the file left alone.
    const std::string other = doc_dir + "KEEP.DCX";
    // Creates an empty file, since only its continued existence is checked.
    HFILE f = _lcreat(other.c_str(), 0);
    _lclose(f);
    FaxJobRecord bad = record(2);
    std::snprintf(bad.FILENAME, sizeof bad.FILENAME, "%s", other.c_str());
    EXPECT_FALSE(take_offline_reception(bad, 0));
    EXPECT_EQ(+bad.FAXLABEL, 0u);
    EXPECT_TRUE(kestro::dos::file_exists(other));
    // A failed call has no document.
    FaxJobRecord failed = record(3, 0, 0, 0x817B);
    std::snprintf(failed.FILENAME, sizeof failed.FILENAME, "%s", good.c_str());
    EXPECT_FALSE(take_offline_reception(failed, 0));
}

} // namespace
