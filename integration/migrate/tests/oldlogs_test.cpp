// The earlier version's logs imported through KSMIGRAT into real tables.
#include "fixture.h"

#include "kernel.h"
#include "ksdocdb.h"

#include <cstring>

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Used by the tests that need one tag. The first test runs the same tree under both "WIN2" and
// "DOS4", which read the same index and entry files.
const std::string kWin2 = std::string(kOldArgsTail) + " WIN2";

// Builds the tree the tests below import or spoil: an index file for each direction, whose records
// chain the logs together, and one entry file of keys for each log. The page files lie beside
// them.
class StructuredLogs : public Migration {
  protected:
    // Transmit: log 12 retry 2 with two TIFF pages, log 7 first attempt without pages.
    // Receive: log 3 with one BMP page.
    void old_installation() {
        // The second argument has to agree with the entry below: 2 pages here and 1 in PAGE2.TIF
        // make the 3 that log 12 gives under Pages and that the document must count.
        page_file("C:\\OLD\\TX\\PAGE1.TIF", 2);
        page_file("C:\\OLD\\TX\\PAGE2.TIF", 1);
        page_file("C:\\OLD\\RX\\IN3.BMP", 1);
        // The chain starts at offset 32, right behind the header, and a next offset of 0 ends it.
        // The third number of a record is the retry, which also picks the entry file: retry 2 of
        // log 12 is TX00012.002, while retry 0 of log 7 is TX00007.LOG. The section name inside
        // carries no retry.
        write("C:\\OLD\\TX\\KESTRO.TXL", index_file(2, 32, {{12, kChain, 2}, {7, 0, 0}}));
        // sDate and sTime are packed DOS words written as decimal text. Year 13 counts from 1980,
        // so 13, 12, 31 is 12/31/93; seconds are held in steps of two, so 29 stands for 58. The
        // JobCntrl text is no number on purpose: a reader that tried to convert it would refuse
        // the log.
        entry_file("C:\\OLD\\TX\\TX00012.002", "TX00012",
                   {{"State", "5"},
                    {"Priority", "2"},
                    {"Files", "2"},
                    {"Pages", "3"},
                    {"File1", "C:\\OLD\\TX\\PAGE1.TIF"},
                    {"File2", "C:\\OLD\\TX\\PAGE2.TIF"},
                    {"Name", "Ada Lovelace"},
                    {"Phone", "555-0100"},
                    {"Company", "Engines"},
                    {"sStatus", "33147"},
                    {"sRetry", "2"},
                    {"sDuration", "95"},
                    {"sDate", std::to_string((13 << 9) | (12 << 5) | 31)},
                    {"sTime", std::to_string((23 << 11) | (59 << 5) | 29)},
                    {"Comment", "second try"},
                    {"JobCntrl", "abc-not-read-as-number"}});
        // With Files 0 this log still has to give a record, but no document. Most keys are left
        // out as well, so missing keys must not count as errors.
        entry_file("C:\\OLD\\TX\\TX00007.LOG", "TX00007",
                   {{"Files", "0"}, {"Name", "No Pages"}, {"sRetry", "0"}});
        write("C:\\OLD\\RX\\KESTRO.RXL", index_file(1, 32, {{3, 0}}));
        // There is no Files key here, yet File1 must still be taken as a page. sTime is missing
        // too, which makes the time in the document's name midnight.
        entry_file("C:\\OLD\\RX\\RX00003.LOG", "RX00003",
                   {{"File1", "C:\\OLD\\RX\\IN3.BMP"},
                    {"RemoteID", "+1 555 0199"},
                    {"Pages", "1"},
                    {"sDate", std::to_string((10 << 9) | (3 << 5) | 4)}});
    }
};

// Runs the whole import once for each tag and follows the data to its end: index and entry keys
// into log records, page files into documents, log numbers into the counters.
TEST_F(StructuredLogs, EveryEntryBecomesALogRecordWithItsPages) {
    for (const char* tag : {"WIN2", "DOS4"}) {
        SCOPED_TRACE(tag);
        // The test framework has already called SetUp once for this test. Tearing down and setting
        // up again gives each tag an empty installation, so records of the first pass cannot
        // satisfy the checks of the second.
        TearDown();
        SetUp();
        old_installation();
        // A start value other than 0 and 12 shows at the end that the import really wrote this
        // counter: 5 must have become 12.
        set_counter("C:\\KESTRO\\TX\\kssch.cod", 5);
        const auto before = old_files();
        EXPECT_EQ(migrate(std::string(kOldArgsTail) + " " + tag), 0);
        EXPECT_TRUE(boxes().empty()) << boxes()[0];
        EXPECT_EQ(old_files(), before); // the old files are only read

        const auto tx = tx_logs();
        ASSERT_EQ(tx.size(), 2u);
        // The order of the records in the table is not part of the check, so they are told apart
        // by their log number.
        const FaxJobRecord& a = tx[0].JOB == 12 ? tx[0] : tx[1];
        const FaxJobRecord& b = tx[0].JOB == 12 ? tx[1] : tx[0];
        // The unary plus turns a field into a plain value. The EXPECT macros take their arguments
        // by reference, and this way they bind to that value and not to the field inside the
        // record.
        EXPECT_EQ(+a.RETRY, 2);
        EXPECT_EQ(+a.STATE, 5);
        // The entry file has no key for the type, so this value must come from the import itself.
        EXPECT_EQ(+a.TYPE, 1);
        EXPECT_EQ(+a.PRIORITY, 2);
        EXPECT_EQ(+a.FILES, 2);
        EXPECT_EQ(+a.PAGES, 3);
        EXPECT_EQ(+a.STATUS, 33147);
        EXPECT_EQ(+a.DURATION, 95);
        EXPECT_STREQ(a.NAME, "Ada Lovelace");
        EXPECT_STREQ(a.COMPANY, "Engines");
        EXPECT_STREQ(a.COMMENT, "second try");
        ASSERT_NE(+a.FAXLABEL, 0u);
        EXPECT_EQ(+b.FAXLABEL, 0u); // Files 0: no document
        EXPECT_STREQ(b.NAME, "No Pages");

        FaxDocRecord doc{};
        ASSERT_EQ(+GETFAXDOC(a.FAXLABEL, &doc, 0), 0);
        // The name is put together from the direction and the unpacked date and time. The 58
        // proves that the stored 29 was doubled.
        EXPECT_STREQ(doc.szName, "Tx - 12/31/93 23:59:58");
        EXPECT_STREQ(doc.szCorrespond, "Ada Lovelace");
        EXPECT_EQ(+doc.wPages, 3);
        EXPECT_TRUE(doc.wStatus & FAXDOC_SENT);
        // The pages are copies of the old page files.
        const char* sources[] = {"C:\\OLD\\TX\\PAGE1.TIF", "C:\\OLD\\TX\\PAGE2.TIF"};
        // The tags are numbered from 0 in the order of File1 and File2. Type 5 is TIFF, as in the
        // PageTypes table below, and the contents are compared because the copies have paths of
        // their own.
        for (int16_t tag_index = 0; tag_index < 2; ++tag_index) {
            int16_t from = 0, to = 0, type = 0;
            char path[128] = "";
            ASSERT_EQ(+GETFAXDOCTAG(a.FAXLABEL, tag_index, &from, &to, &type, path, 0), 0);
            EXPECT_EQ(type, 5);
            EXPECT_EQ(read(path), read(sources[tag_index]));
        }

        const auto rx = rx_logs();
        ASSERT_EQ(rx.size(), 1u);
        EXPECT_EQ(+rx[0].JOB, 3);
        // The old entry says nothing about viewing; an imported fax must still not show up as a
        // new one.
        EXPECT_EQ(+rx[0].WASVIEWED, 1);
        EXPECT_STREQ(rx[0].REMOTEID, "+1 555 0199");
        // The RemoteID key has to arrive in two places: in the log record and as the correspondent
        // of the document.
        ASSERT_EQ(+GETFAXDOC(rx[0].FAXLABEL, &doc, 0), 0);
        EXPECT_STREQ(doc.szName, "Rcv - 03/04/90 00:00:00");
        EXPECT_STREQ(doc.szCorrespond, "+1 555 0199");
        EXPECT_TRUE(doc.wStatus & FAXDOC_RECEIVED);
        int16_t in_file = 0, type = 0;
        char path[128] = "";
        ASSERT_EQ(+GETFAXPAGEFILE(rx[0].FAXLABEL, 1, &in_file, &type, path, 0), 0);
        EXPECT_EQ(type, 2);
        EXPECT_EQ(read(path), read("C:\\OLD\\RX\\IN3.BMP"));

        // The chain runs from log 12 to log 7, so 12 here shows that the counter keeps the highest
        // number imported and not the last one read.
        EXPECT_EQ(counter("C:\\KESTRO\\TX\\kstxl.cod"), 12);
        EXPECT_EQ(counter("C:\\KESTRO\\RX\\ksrxl.cod"), 3);
        EXPECT_EQ(counter("C:\\KESTRO\\TX\\kssch.cod"), 12);
    }
}

// Each refusal names its file and place, and leaves the tables as they were; the other log is
// still imported.
TEST_F(StructuredLogs, BadFilesAreRefusedWhole) {
    // The spoil function runs after the good installation is in place and damages one transmit
    // file. The last member is a piece of the message that tells this refusal from the others.
    struct Case {
        const char* name;
        std::function<void(Migration&)> spoil;
        const char* says;
    };
    // The limits are tested close to the edge where that is possible: 31 bytes is one short of the
    // 32-byte header, and 65536 is one more than 16 bits hold.
    const Case cases[] = {
        {"short index",
         [](Migration& m) { m.write("C:\\OLD\\TX\\KESTRO.TXL", std::string(31, '\0')); },
         "31 bytes long"},
        {"first offset in the header",
         [](Migration& m) {
             // Offset 16 is inside the file, so a check against the file's length alone would let
             // it pass and read header bytes as a record.
             m.write("C:\\OLD\\TX\\KESTRO.TXL", index_file(2, 16, {{12, kChain, 2}, {7, 0}}));
         },
         "points into the header"},
        {"next offset past the end",
         [](Migration& m) {
             // The first record is good and its next offset, 200, is not. The import has therefore
             // met a valid log before it finds the damage, and must keep nothing of it.
             m.write("C:\\OLD\\TX\\KESTRO.TXL", index_file(2, 32, {{12, 200, 2}, {7, 0}}));
         },
         "points past the end"},
        {"a loop",
         [](Migration& m) {
             // Log 7 points back to offset 32, where log 12 stands. Both offsets are valid by
             // themselves, so following the chain would never end unless the places already read
             // are remembered.
             m.write("C:\\OLD\\TX\\KESTRO.TXL", index_file(2, 32, {{12, kChain, 2}, {7, 32}}));
         },
         "read before"},
        {"missing entry file", [](Migration& m) { m.remove("C:\\OLD\\TX\\TX00007.LOG"); },
         "entry file is missing"},
        {"missing section",
         [](Migration& m) {
             // The file has the right name but its section has two digits swapped, so finding the
             // file is not enough.
             m.entry_file("C:\\OLD\\TX\\TX00007.LOG", "TX00070", {{"Files", "0"}});
         },
         "section [TX00007] is missing"},
        {"number over 16 bits",
         [](Migration& m) {
             m.entry_file("C:\\OLD\\TX\\TX00007.LOG", "TX00007", {{"Pages", "65536"}});
         },
         "key Pages"},
        {"bad digits",
         [](Migration& m) {
             m.entry_file("C:\\OLD\\TX\\TX00007.LOG", "TX00007", {{"Files", "2x"}});
         },
         "key Files"},
        {"log number 0 after the first",
         [](Migration& m) {
             m.write("C:\\OLD\\TX\\KESTRO.TXL", index_file(2, 32, {{12, kChain, 2}, {0, 0}}));
         },
         "log number is 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        old_installation();
        c.spoil(*this);
        // A value other than 0 lets the check below tell a counter left alone from one that was
        // reset.
        set_counter("C:\\KESTRO\\TX\\kstxl.cod", 1);
        // Taken after the damage and the counter are in place, so that any difference found later
        // comes from the import.
        const auto before = tables();
        // A refused log is reported by its box; the return value stays 0.
        EXPECT_EQ(migrate(kWin2), 0);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_NE(boxes()[0].find("C:\\OLD\\TX\\"), std::string::npos) << boxes()[0];
        EXPECT_NE(boxes()[0].find(c.says), std::string::npos) << boxes()[0];
        EXPECT_TRUE(tx_logs().empty());
        EXPECT_EQ(counter("C:\\KESTRO\\TX\\kstxl.cod"), 1);
        // The receive log went on.
        ASSERT_EQ(rx_logs().size(), 1u);
        auto after = tables();
        // The transmit tables must be the same byte for byte. Counter files are left out because
        // the job counter may be written even when the log is refused; the log counter has its own
        // check above.
        for (const auto& [file, bytes] : before) {
            if (file.find("/TX/") == 0 && file.find(".cod") == std::string::npos) {
                // Indexing the map yields an empty entry for a file that is gone, so a lost table
                // with contents fails here as well.
                EXPECT_EQ(after[file], bytes) << file;
            }
        }
        EXPECT_EQ(documents(), 1);
    }
}

// The old tree is not built here. For these logs a missing index means there is nothing to import:
// no box and a return of 0, unlike the text logs, where a missing file brings a message. Looking
// for the index must not create it either.
TEST_F(StructuredLogs, AMissingIndexImportsNothingAndIsNotCreated) {
    const auto before = tables();
    EXPECT_EQ(migrate(kWin2), 0);
    EXPECT_TRUE(boxes().empty());
    EXPECT_FALSE(kestro::dos::file_exists("C:\\OLD\\TX\\KESTRO.TXL"));
    EXPECT_FALSE(kestro::dos::file_exists("C:\\OLD\\RX\\KESTRO.RXL"));
    EXPECT_TRUE(tx_logs().empty());
    EXPECT_EQ(counter("C:\\KESTRO\\TX\\kstxl.cod"), 0);
}

// The n-th call that writes fails: what this log wrote is taken back, the other log goes on.
TEST_F(StructuredLogs, AFailedWriteTakesBackTheWholeLog) {
    // Static variables can be used in the lambdas below without a capture, so test and wrappers
    // share one count.
    static int calls, fail_at;
    struct Wrapped {
        const char* name;
        std::function<void()> install;
    };
    const Wrapped wraps[] = {
        {"second INSERTTXLOG",
         [] {
             // Passes calls through to the real function and fails just the one whose number is
             // fail_at. Testing for equality lets later calls work again, which the receive log
             // needs in order to be imported in the same run.
             kestro::migrate::services().insert_txlog = [](WORD n,
                                                           const FaxJobRecord* r) -> int16_t {
                 return ++calls == fail_at ? int16_t(-9) : INSERTTXLOG(n, r);
             };
         }},
        {"LINKFAXDOC",
         [] {
             kestro::migrate::services().link_doc = [](DWORD l, HWND w) -> int16_t {
                 return ++calls == fail_at ? int16_t(-9) : LINKFAXDOC(l, w);
             };
         }},
    };
    for (const Wrapped& w : wraps) {
        SCOPED_TRACE(w.name);
        TearDown();
        SetUp();
        old_installation();
        calls = 0;
        // The second insert fails, when one record is already in the table and has to be taken
        // back. For LINKFAXDOC it must be the first call: log 12 is the only transmit log with
        // pages, so a later call could belong to the received fax.
        fail_at = std::strcmp(w.name, "LINKFAXDOC") == 0 ? 1 : 2;
        w.install();
        EXPECT_EQ(migrate(kWin2), 0);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_NE(boxes()[0].find("KESTRO.TXL"), std::string::npos) << boxes()[0];
        EXPECT_TRUE(tx_logs().empty());
        EXPECT_EQ(rx_logs().size(), 1u);
        EXPECT_EQ(documents(), 1); // only the received one
        // The counter must not have moved for a log that was taken back.
        EXPECT_EQ(counter("C:\\KESTRO\\TX\\kstxl.cod"), 0);
    }
}

// ---- Text logs -------------------------------------------------------------------------------

class TextLogs : public Migration {
  protected:
    // A text log is its records one after another, without a header. Both layouts use the same two
    // file names, so the tag given to migrate decides how the bytes are read.
    void log(bool dos, bool tx, const std::vector<TextRecord>& records) {
        std::string b;
        for (const auto& r : records)
            b += text_record(dos, r);
        write(tx ? "C:\\OLD\\kestroTx.log" : "C:\\OLD\\kestroRx.log", b);
    }
};

TEST_F(TextLogs, RecordsOfBothLayouts) {
    struct Case {
        bool dos;
        TextRecord tx, rx;
        WORD date, time, tx_status, rx_status;
        const char* label;
    };
    // The Windows layout has numeric dates and seconds. The DOS layout has month names, taken in
    // any case as "jan" shows, and no seconds, so its packed time ends in 0. The label repeats
    // date and time as they were written, not in a common form.
    const Case cases[] = {
        {false,
         {"12-31-93", "23:59:58", "555-0100", "OUT1.TIF", "2", "1:05", "User Abort"},
         {"01-02-05", "08:00:00", "555-0199", "IN1.TIF", "2", "0:30", "OK"},
         WORD(13 << 9 | 12 << 5 | 31),
         WORD(23 << 11 | 59 << 5 | 29),
         0x8164,
         0,
         "Tx - 12-31-93 23:59:58"},
        {true,
         {"Dec 31 93", "23:59", "555-0100", "OUT1.TIF", "2", "1:05", "No DT"},
         {"jan 2 05", "08:00", "555-0199", "IN1.TIF", "2", "0:30", "Error -B"},
         WORD(13 << 9 | 12 << 5 | 31),
         WORD(23 << 11 | 59 << 5),
         0x8113,
         0x8166,
         "Tx - Dec 31 93 23:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos ? "DOS3" : "WIN1");
        TearDown();
        SetUp();
        page_file("C:\\OLD\\TX\\OUT1.TIF", 2);
        page_file("C:\\OLD\\RX\\IN1.TIF", 2);
        log(c.dos, true, {c.tx});
        log(c.dos, false, {c.rx});
        EXPECT_EQ(migrate(std::string(kOldArgsTail) + (c.dos ? " DOS3" : " WIN1")), 0);
        EXPECT_TRUE(boxes().empty()) << boxes()[0];
        const auto tx = tx_logs();
        ASSERT_EQ(tx.size(), 1u);
        // The text records carry no log number, so the import has to give them one.
        EXPECT_NE(+tx[0].JOB, 0);
        EXPECT_EQ(+tx[0].DATE, c.date);
        EXPECT_EQ(+tx[0].TIME, c.time);
        EXPECT_EQ(+tx[0].STATUS, c.tx_status);
        // 1:05 is minutes and seconds: 60 + 5 = 65.
        EXPECT_EQ(+tx[0].DURATION, 65);
        EXPECT_EQ(+tx[0].PAGES, 2);
        // The log has a single page count, and it fills both fields even for a fax that ended with
        // an error.
        EXPECT_EQ(+tx[0].PAGEDONE, 2);
        EXPECT_EQ(+tx[0].RESOLUTION, 1);
        EXPECT_EQ(+tx[0].SETITEM, 1);
        EXPECT_STREQ(tx[0].PHONE, "555-0100");
        FaxDocRecord doc{};
        ASSERT_EQ(+GETFAXDOC(tx[0].FAXLABEL, &doc, 0), 0);
        EXPECT_STREQ(doc.szName, c.label);
        EXPECT_EQ(+doc.wPages, 2);
        const auto rx = rx_logs();
        ASSERT_EQ(rx.size(), 1u);
        EXPECT_EQ(+rx[0].STATUS, c.rx_status);
        // Two-digit years need a century: 93 above became year 13 from 1980, while 05 must become
        // 25 and not a year before 1980.
        EXPECT_EQ(+rx[0].DATE, WORD(25 << 9 | 1 << 5 | 2)); // 05 is 2005
    }
}

TEST_F(TextLogs, BadRecordsAreRefusedWhole) {
    const TextRecord good{"12-31-93", "23:59:58", "555", "OUT1.TIF", "1", "1:05", "OK"};
    struct Case {
        bool dos;
        std::string bytes;
        const char* says;
    };
    // Each record differs from the good one in one field: an unknown month name, a page count with
    // a letter, a duration without its colon, and a month 13 in a month-day-year date.
    TextRecord month{"Dek 31 93", "23:59", "555", "OUT1.TIF", "1", "1:05", "OK"};
    TextRecord pages = good;
    pages.pages = "1a";
    TextRecord duration = good;
    duration.duration = "105";
    TextRecord date = good;
    date.date = "13-01-93";
    // One byte more than a whole record makes 91, which no longer divides by 90. In the third case
    // the first record is good, so the test also shows that records are counted from 1 in the
    // message and that the good one is not kept.
    const Case cases[] = {
        {false, text_record(false, good) + "x", "not a multiple of 90"},
        {true, text_record(true, month), "unknown month"},
        {false, text_record(false, good) + text_record(false, pages), "record 2"},
        {false, text_record(false, duration), "duration"},
        {false, text_record(false, date), "date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        TearDown();
        SetUp();
        page_file("C:\\OLD\\TX\\OUT1.TIF");
        write("C:\\OLD\\kestroTx.log", c.bytes);
        const auto before = tables();
        EXPECT_EQ(migrate(std::string(kOldArgsTail) + (c.dos ? " DOS3" : " WIN1")), 0);
        // The refusal, then the missing receive log.
        ASSERT_EQ(boxes().size(), 2u);
        EXPECT_NE(boxes()[0].find("kestroTx.log"), std::string::npos) << boxes()[0];
        EXPECT_NE(boxes()[0].find(c.says), std::string::npos) << boxes()[0];
        EXPECT_EQ(boxes()[1], "Cannot find original database files, conversion is stopped.");
        EXPECT_TRUE(tx_logs().empty());
        EXPECT_EQ(documents(), 0);
        // The job counter takes the log counter's number, which stayed as it was.
        auto after = tables();
        // This is the one change allowed after a refusal. Its entry is then removed, so that the
        // comparison below covers the other files.
        EXPECT_EQ(after["/TX/kssch.cod"], after["/TX/KSTXL.cod"]);
        after.erase("/TX/kssch.cod");
        EXPECT_EQ(changed(before, after), "");
    }
}

// Pages that cannot be taken over are left out and marked; a document needs a page.
TEST_F(TextLogs, PagesLeftOutAreMarked) {
    struct Case {
        const char* file;
        WORD pages;
        bool document;
    };
    write("C:\\ELSEWHERE\\OUT.TIF", "");
    page_file("C:\\ELSEWHERE\\OUT.TIF");
    page_file("C:\\OLD\\TX\\GOOD.TIF");
    write("C:\\OLD\\TX\\LETTER.DOC", "text");
    // LETTER.DOC exists but is not a page type. The third path leads from C:\OLD\TX to a page file
    // that does exist, so it is left out for lying outside the old directory and not for being
    // absent.
    const Case cases[] = {
        {"GOOD.TIF", 1, true},
        {"LETTER.DOC", 0, false},
        {"..\\..\\ELSEWHERE\\OUT.TIF", 0, false},
        {"ABSENT.TIF", 0, false},
    };
    std::vector<TextRecord> records;
    for (const Case& c : cases)
        records.push_back({"01-01-94", "10:00:00", "555", c.file, "1", "0:10", "NOK"});
    log(false, true, records);
    EXPECT_EQ(migrate(std::string(kOldArgsTail) + " WIN1"), 0);
    const auto tx = tx_logs();
    ASSERT_EQ(tx.size(), std::size(cases));
    // Records come out in the order of the file, so the index pairs a result with its case. A page
    // left out also lowers the count: the log says 1, the record must say 0.
    for (size_t i = 0; i < tx.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        EXPECT_EQ(+tx[i].STATUS, 0x817B); // "NOK" is not "OK"
        EXPECT_EQ(+tx[i].PAGES, cases[i].pages);
        EXPECT_EQ(tx[i].FAXLABEL != 0, cases[i].document);
        EXPECT_STREQ(tx[i].COMMENT,
                     cases[i].document ? "" : "One or more fax pages can't be converted.");
    }
    EXPECT_EQ(documents(), 1);
}

TEST(OldLogRules, StatusTexts) {
    using kestro::migrate::Generation;
    using kestro::migrate::LogKind;
    struct Case {
        Generation g;
        LogKind k;
        const char* text;
        WORD code;
    };
    // "OK" counts only as a whole word: "Sent OK." succeeds, while "OKAY Busy" goes on to the code
    // for busy. The meaning also depends on log and layout: "Busy" in a received DOS log gets the
    // same general code as "Failed".
    const Case cases[] = {
        {Generation::WindowsText, LogKind::Transmit, "OK", 0},
        {Generation::WindowsText, LogKind::Transmit, "Sent OK.", 0},
        {Generation::WindowsText, LogKind::Transmit, "NOK", 0x817B},
        {Generation::WindowsText, LogKind::Transmit, "OKAY Busy", 0x8111},
        {Generation::WindowsText, LogKind::Transmit, "User Abort", 0x8164},
        {Generation::WindowsText, LogKind::Transmit, "Failed", 0x817B},
        {Generation::WindowsText, LogKind::Receive, "Err_D", 0x8168},
        {Generation::WindowsText, LogKind::Receive, "Err_B", 0x8166},
        {Generation::DosText, LogKind::Transmit, "UserQuit", 0x8164},
        {Generation::DosText, LogKind::Transmit, "No DT", 0x8113},
        {Generation::DosText, LogKind::Receive, "Error -D", 0x8168},
        {Generation::DosText, LogKind::Receive, "Busy", 0x817B},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(kestro::migrate::status_of_text(cases[i].g, cases[i].k, cases[i].text),
                  cases[i].code)
            << "case " << i << " " << cases[i].text;
}

TEST(OldLogRules, PageTypes) {
    struct Case {
        const char* path;
        int16_t type;
    };
    // The extension decides, whatever its case, and .TIFF counts as TIFF. An unknown one gives -1,
    // because 0 is already the type of KSX.
    const Case cases[] = {{"c:\\old\\a.ksx", 0}, {"C:\\OLD\\A.DCX", 3},  {"C:\\OLD\\A.PCX", 4},
                          {"C:\\OLD\\A.BMP", 2}, {"C:\\OLD\\A.TIFF", 5}, {"C:\\OLD\\A.DOC", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(kestro::migrate::page_type_of(c.path), c.type) << c.path;
}

} // namespace
