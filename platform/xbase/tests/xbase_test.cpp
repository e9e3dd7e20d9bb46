/*
 * Exercises the table and index engine through its public calls and its inner xbase types, on
 * files in a temporary directory made anew for each fixture test. Many tests create a table,
 * append the four rows of kRows and close it, then reopen it or inspect and alter its raw bytes
 * with slurp and spit. Closing comes before such byte checks because it finishes the files; the
 * crash test copies them earlier on purpose. One CODE4 serves the handles of a test and keeps the
 * last error code, so loops over bad input clear it per case. Lock and change tests fork a second
 * process.
 */
#include "xbase.h"
#include "xbase_host.h"
#include "../engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector, so a caller that goes on to index the bytes
// needs the file to exist.
std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Overwrites the file under its existing name rather than replacing it with a new one, and has
// closed it by the time it returns.
void spit(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Little-endian, as dBASE files store their numbers: bytes 01 01 give 257. There is no bounds
// check, so both bytes must lie inside the vector.
uint16_t get16(const std::vector<uint8_t>& v, size_t at) {
    return uint16_t(v[at] | v[at + 1] << 8);
}
uint32_t get32(const std::vector<uint8_t>& v, size_t at) {
    // The top byte is made unsigned before the shift, since a value of 0x80 or more moved up 24
    // bits does not fit a signed int.
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24;
}

// A job-queue-like layout: character fields holding numbers, a numeric and a logical field.
const FIELD4INFO kFields[] = {
    {"JOB", 'C', 5, 0},    {"NAME", 'C', 20, 0},     {"SCHDATE", 'C', 5, 0}, {"SCHTIME", 'C', 5, 0},
    {"STATUS", 'N', 5, 0}, {"WASVIEWED", 'L', 1, 0}, {"DUE", 'D', 8, 0},     {nullptr, 0, 0, 0}};
// TagListAndSources expects the tags in this order. Status+ and Status- share one expression and
// differ in direction alone, so the two must walk the rows in opposite order.
const TAG4INFO kTags[] = {{"SDateTime+", "SCHDATE+SCHTIME", nullptr, 0, 0},
                          {"To+", "UPPER(NAME)", nullptr, 0, 0},
                          {"Status+", "STATUS", nullptr, 0, 0},
                          {"Status-", "STATUS", nullptr, 0, r4descending},
                          {"Due+", "DUE", nullptr, 0, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};

// Values are the field texts as F4ASSIGN takes them, in the order of kFields. Numbers come padded
// on the left to the field's width.
struct Row {
    const char *job, *name, *date, *time, *status, *viewed, *due;
};

// A process of its own that holds the write lock on a file for `ms` milliseconds; its pid once
// the lock is held, -1 when it cannot be started.
pid_t lock_elsewhere(const std::string& file, int ms) {
    // The lock must belong to another process, because fcntl locks never conflict within one. The
    // pipe tells the parent when the child has got that far.
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        int fd = ::open(file.c_str(), O_RDWR);
        // The zeroed structure leaves start and length at 0, which for fcntl means the whole file,
        // however far it grows.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fcntl(fd, F_SETLK, &fl);
        // This byte is sent after the lock call, so the parent cannot return and run its checks
        // before the child has reached this point.
        char c = 1;
        (void)!write(ready[1], &c, 1);
        usleep(useconds_t(ms) * 1000);
        // Ending the process releases the lock. _exit skips the exit handlers and buffered output
        // that the child inherited from the test program.
        _exit(0);
    }
    char c = 0;
    // On success the child is still running; the caller waits for it with waitpid, which also
    // marks the moment the lock is gone.
    const bool held = child > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    return held ? child : -1;
}

// Runs `fn` in a process of its own; true when that process ended with status 0.
bool in_another_process(const std::function<void()>& fn) {
    const pid_t child = fork();
    if (child == 0) {
        fn();
        _exit(0);
    }
    int status = -1;
    return child > 0 && waitpid(child, &status, 0) == child && status == 0;
}

class XbaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        xbase_allow_host_paths(true);
        char t[] = "/tmp/xbase-test-XXXXXX";
        dir = mkdtemp(t);
        ASSERT_EQ(D4INIT(&code), 0);
        code.errOff = 1;
        code.autoOpen = 0;
        // Lets a create replace an existing table, which tests that make "jobs" again in each
        // round of a loop depend on.
        code.safety = 0;
        // With a single attempt a lock held elsewhere is reported as r4locked while the holder
        // still has it, instead of being waited out.
        code.lockAttempts = 1;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    std::string path(const char* base) { return dir + "/" + base; }

    // Passing null for the tags gives a table without an index. A failed create is recorded as a
    // test failure, but null still goes back to the caller.
    DATA4* create(const char* base, const TAG4INFO* tags = kTags) {
        DATA4* d = D4CREATE(&code, path(base).c_str(), kFields, tags);
        EXPECT_NE(d, nullptr);
        return d;
    }
    void append(DATA4* d, const Row& r) {
        // D4APPEND_START prepares a blank row, the assignments fill it and D4APPEND stores it. A
        // failed assertion here leaves this helper only; the test that called it goes on.
        ASSERT_EQ(D4APPEND_START(d, 0), 0);
        F4ASSIGN(D4FIELD(d, "JOB"), r.job);
        F4ASSIGN(D4FIELD(d, "NAME"), r.name);
        F4ASSIGN(D4FIELD(d, "SCHDATE"), r.date);
        F4ASSIGN(D4FIELD(d, "SCHTIME"), r.time);
        F4ASSIGN(D4FIELD(d, "STATUS"), r.status);
        F4ASSIGN(D4FIELD(d, "WASVIEWED"), r.viewed);
        F4ASSIGN(D4FIELD(d, "DUE"), r.due);
        ASSERT_EQ(D4APPEND(d), 0);
    }
    // Record numbers in the order of a tag (or of the file).
    std::vector<long> order(DATA4* d, const char* tag) {
        // A null tag selects file order. The selection stays in force after the call, and several
        // tests go on to skip or seek in the tag chosen here.
        D4TAG_SELECT(d, tag ? D4TAG(d, tag) : nullptr);
        std::vector<long> v;
        for (int r = D4TOP(d); r == 0; r = D4SKIP(d, 1))
            v.push_back(D4RECNO(d));
        // The walk must have stopped at the end of the table. Without this check an error code
        // would end the loop as well and leave a short list.
        EXPECT_NE(D4EOF(d), 0);
        return v;
    }
    // Strips trailing blanks only; leading ones belong to the value, as in the right-aligned
    // numbers.
    std::string field(DATA4* d, const char* name) {
        std::string s = F4STR(D4FIELD(d, name));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }

    std::string dir;
    CODE4 code;
};

// Rows 2 and 4 share date, time and upper-cased name, so ties are covered. Row 4 has a blank date.
// Status -1 tells numeric order from text order: as padded text "    9" would come before "   -1".
const Row kRows[] = {
    {"    3", "miller", "11000", "30000", "   10", "N", "19991231"},
    {"    1", "Adams", "10999", "40000", "    9", "Y", "20010101"},
    {"   12", "zorn", "11000", "10000", "   -1", "N", "19700101"},
    {"    2", "ADAMS", "10999", "40000", "  100", "N", ""},
};

TEST_F(XbaseTest, CreatedTableHasTheDbaseIvLayout) {
    DATA4* d = create("jobs");
    for (auto& r : kRows)
        append(d, r);
    ASSERT_EQ(D4CLOSE(d), 0);

    auto f = slurp(path("jobs.dbf"));
    // The header takes 32 bytes, each of the 7 fields another 32, and a terminator 1, which makes
    // 257.
    const size_t hdr = 32 + 32 * 7 + 1;
    ASSERT_GE(f.size(), hdr);
    EXPECT_EQ(f[0], 0x03);
    EXPECT_EQ(get32(f, 4), 4u) << "record count";
    EXPECT_EQ(get16(f, 8), hdr);
    // The leading 1 is the deletion flag that starts each row; with the field widths a row is 50
    // bytes.
    EXPECT_EQ(get16(f, 10), 1 + 5 + 20 + 5 + 5 + 5 + 1 + 8);
    EXPECT_EQ(f[28], 1) << "production index flag";
    EXPECT_EQ(f[hdr - 1], 0x0D);
    // Four rows give 257 + 200 + 1 = 458 bytes, the last one being the end-of-file mark.
    EXPECT_EQ(f.size(), hdr + 4 * get16(f, 10) + 1);
    EXPECT_EQ(f.back(), 0x1A);
    // Comparing four bytes includes the zero after the name, so a longer name that starts with JOB
    // would fail.
    EXPECT_EQ(std::memcmp(&f[32], "JOB\0", 4), 0);
    EXPECT_EQ(f[32 + 11], 'C');
    EXPECT_EQ(f[32 + 16], 5);
    // The text is the blank deletion flag, JOB as "    3", then the start of NAME, with nothing
    // between the fields.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&f[hdr]), 12), "     3miller");
}

TEST_F(XbaseTest, TagsOrderRowsByTheirKeys) {
    DATA4* d = create("jobs");
    for (auto& r : kRows)
        append(d, r);
    // The lower-case name in the last case shows that tags are found without regard to case. Due+
    // follows the dates blank, 1970, 1999, 2001, hence rows 4, 3, 1, 2.
    struct Case {
        const char* tag;
        std::vector<long> expected;
    } cases[] = {
        {nullptr, {1, 2, 3, 4}},
        {"SDateTime+", {2, 4, 3, 1}}, // date first, then time; equal keys by record number
        {"To+", {2, 4, 1, 3}},        // upper-cased names: ADAMS, ADAMS, MILLER, ZORN
        {"Status+", {3, 2, 1, 4}},    // numeric: -1, 9, 10, 100
        {"Status-", {4, 1, 2, 3}},
        {"Due+", {4, 3, 1, 2}}, // blank date first
        {"sdatetime+", {2, 4, 3, 1}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(order(d, cases[i].tag), cases[i].expected) << "case " << i;

    // The same orders come back from the index file.
    ASSERT_EQ(D4CLOSE(d), 0);
    // Opening the table does not bring its tags along, since autoOpen is 0; I4OPEN has to follow
    // before D4TAG can find one.
    d = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(I4OPEN(d, nullptr), nullptr);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(order(d, cases[i].tag), cases[i].expected) << "reopened case " << i;
    EXPECT_EQ(D4CLOSE(d), 0);
}

TEST_F(XbaseTest, ResultsOfPositioning) {
    DATA4* d = create("jobs");
    for (auto& r : kRows)
        append(d, r);
    TAG4* to = D4TAG(d, "To+");
    // A recno of -1 means that the position is not checked, as after a refused D4GO. The calls are
    // lambdas without captures because they are kept as plain function pointers, so the tag comes
    // in as an argument.
    struct Case {
        const char* what;
        int (*call)(DATA4*, TAG4*);
        int expected;
        long recno;
    } cases[] = {
        {"go 0", [](DATA4* d, TAG4*) { return D4GO(d, 0); }, r4entry, -1},
        {"go past end", [](DATA4* d, TAG4*) { return D4GO(d, 5); }, r4entry, -1},
        {"go 4", [](DATA4* d, TAG4*) { return D4GO(d, 4); }, 0, 4},
        {"skip before top",
         [](DATA4* d, TAG4*) {
             D4TAG_SELECT(d, nullptr);
             D4TOP(d);
             // A skip before the first row reports r4bof and stays on that row, so the record
             // number remains 1.
             return D4SKIP(d, -1);
         },
         r4bof, 1},
        {"skip past end",
         [](DATA4* d, TAG4*) {
             // Depends on the file order that the case before selected: row 4 is last there, while
             // in To+ it would be followed by row 1. The end position counts as one past the last
             // row, 5.
             D4GO(d, 4);
             return D4SKIP(d, 1);
         },
         r4eof, 5},
        {"rank 3 by name",
         [](DATA4* d, TAG4* t) {
             D4TAG_SELECT(d, t);
             D4TOP(d);
             // To+ runs 2, 4, 1, 3, so two steps from the top reach row 1.
             return D4SKIP(d, 2);
         },
         0, 1},
        {"rank 0 by name",
         [](DATA4* d, TAG4* t) {
             D4TAG_SELECT(d, t);
             D4TOP(d);
             return D4SKIP(d, -1);
         },
         r4bof, 2},
        {"back from end",
         [](DATA4* d, TAG4* t) {
             D4TAG_SELECT(d, t);
             D4TOP(d);
             D4SKIP(d, 10);
             // From beyond the end, the first step back lands on the last key, row 3, and the
             // second on row 1.
             return D4SKIP(d, -2);
         },
         0, 1},
        {"seek found",
         [](DATA4* d, TAG4* t) {
             D4TAG_SELECT(d, t);
             // Rows 2 and 4 both have this key; a seek stops at the first, which is the lower
             // record number.
             return D4SEEK(d, "ADAMS");
         },
         0, 2},
        {"seek partial",
         [](DATA4* d, TAG4* t) {
             D4TAG_SELECT(d, t);
             // A key shorter than the field matches by its beginning, so "MIL" counts as found at
             // MILLER.
             return D4SEEK(d, "MIL");
         },
         0, 1},
        {"seek after",
         [](DATA4* d, TAG4* t) {
             D4TAG_SELECT(d, t);
             // No key starts with B, so the cursor goes to the next greater one, MILLER in row 1,
             // and r4after tells this apart from a match.
             return D4SEEK(d, "B");
         },
         r4after, 1},
        {"seek past",
         [](DATA4* d, TAG4* t) {
             D4TAG_SELECT(d, t);
             // ZZ lies behind ZORN, the last key, so no greater one is left and the cursor stands
             // at the end.
             return D4SEEK(d, "ZZ");
         },
         r4eof, 5},
        {"seek numeric",
         [](DATA4* d, TAG4*) {
             D4TAG_SELECT(d, D4TAG(d, "Status+"));
             // The text is compared as a number in a numeric tag: 10 finds row 1, and 100 in row 4
             // is no partial match.
             return D4SEEK(d, "10");
         },
         0, 1},
        {"seek date",
         [](DATA4* d, TAG4*) {
             D4TAG_SELECT(d, D4TAG(d, "Due+"));
             return D4SEEK(d, "20010101");
         },
         0, 2},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].call(d, to), cases[i].expected) << "case " << i << " " << cases[i].what;
        if (cases[i].recno >= 0) {
            EXPECT_EQ(D4RECNO(d), cases[i].recno) << "case " << i;
        }
    }
    EXPECT_EQ(D4TAG(d, "Nope"), nullptr);
    // An unknown field gives -1 because numbering starts at 1; STATUS is the fifth field, and its
    // lower-case name finds it too.
    EXPECT_EQ(D4FIELD_NUMBER(d, "NOPE"), -1);
    EXPECT_EQ(D4FIELD_NUMBER(d, "status"), 5);
    EXPECT_EQ(D4CLOSE(d), 0);

    d = create("empty");
    // An empty table has no first row, so D4TOP reports the end at once, by tag as well as in file
    // order.
    D4TAG_SELECT(d, D4TAG(d, "To+"));
    EXPECT_EQ(D4TOP(d), r4eof);
    EXPECT_NE(D4EOF(d), 0);
    D4TAG_SELECT(d, nullptr);
    EXPECT_EQ(D4TOP(d), r4eof);
    EXPECT_EQ(D4CLOSE(d), 0);
}

TEST_F(XbaseTest, FieldConversions) {
    DATA4* d = create("jobs");
    append(d, {"65535", "  padded  name", "1", "2", "  -42", "y", "20261221"});
    // Text comes back at full field width: the 14 characters given for NAME return with six blanks
    // added and the leading ones kept. Text that is no number converts to 0, and a date converts
    // to its digits as one number.
    struct Case {
        const char* field;
        const char* str;
        long value;
        int truth;
    } cases[] = {
        {"JOB", "65535", 65535, 0},       {"NAME", "  padded  name      ", 0, 0},
        {"STATUS", "  -42", -42, 0},      {"WASVIEWED", "y", 0, 1},
        {"DUE", "20261221", 20261221, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        FIELD4* f = D4FIELD(d, cases[i].field);
        ASSERT_NE(f, nullptr) << "case " << i;
        EXPECT_STREQ(F4STR(f), cases[i].str) << "case " << i;
        EXPECT_EQ(F4LONG(f), cases[i].value) << "case " << i;
        EXPECT_EQ(F4TRUE(f), cases[i].truth) << "case " << i;
    }
    // Text beyond the field's 20 characters is cut off, so it cannot run into the next field of
    // the row.
    F4ASSIGN(D4FIELD(d, "NAME"), "a name that is longer than twenty");
    EXPECT_STREQ(F4STR(D4FIELD(d, "NAME")), "a name that is longe");
    FIELD4* f = D4FIELD_J(d, 5);
    EXPECT_STREQ(F4NAME(f), "STATUS");
    EXPECT_EQ(F4TYPE(f), 'N');
    EXPECT_EQ(F4LEN(f), 5);
    EXPECT_EQ(F4DECIMALS(f), 0);
    // Fields number from 1 to 7 here, so 8 is the first position outside and gives null.
    EXPECT_EQ(D4FIELD_J(d, 8), nullptr);
    EXPECT_EQ(D4NUM_FIELDS(d), 7);
    // Each buffer holds eight characters and the terminating zero.
    char date[9], time[9];
    EXPECT_EQ(A4TODAY(date), 0);
    EXPECT_EQ(std::strlen(date), 8u);
    EXPECT_EQ(A4TIME_NOW(time), 0);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(D4CLOSE(d), 0);
}

TEST_F(XbaseTest, ChangedRowIsWrittenBackWhenTheCursorMoves) {
    DATA4* d = create("jobs");
    for (auto& r : kRows)
        append(d, r);
    D4TAG_SELECT(d, D4TAG(d, "To+"));
    ASSERT_EQ(D4SEEK(d, "ZORN"), 0);
    F4ASSIGN(D4FIELD(d, "NAME"), "Baker");
    // The changed row is written and its key moved before the skip counts. BAKER now lies between
    // ADAMS and MILLER, so the next row is 1; from the old place behind MILLER the skip would have
    // run off the end.
    EXPECT_EQ(D4SKIP(d, 1), 0) << "moves from the row's new place";
    EXPECT_EQ(D4RECNO(d), 1);
    EXPECT_EQ(order(d, "To+"), (std::vector<long>{2, 4, 3, 1}));
    EXPECT_EQ(D4CLOSE(d), 0);

    d = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(I4OPEN(d, nullptr), nullptr);
    ASSERT_EQ(D4GO(d, 3), 0);
    EXPECT_EQ(field(d, "NAME"), "Baker");
    // No cursor move follows this assignment, so the close alone has to save it. Row 3 goes from
    // -1, first in Status+, to 500, last.
    F4ASSIGN(D4FIELD(d, "STATUS"), "  500");
    EXPECT_EQ(D4CLOSE(d), 0) << "close writes the changed row";

    d = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(I4OPEN(d, nullptr), nullptr);
    EXPECT_EQ(order(d, "Status+"), (std::vector<long>{2, 1, 4, 3}));
    EXPECT_EQ(D4CLOSE(d), 0);
}

TEST_F(XbaseTest, DeletedRowsStayUntilPack) {
    DATA4* d = create("jobs");
    for (auto& r : kRows)
        append(d, r);
    ASSERT_EQ(D4GO(d, 2), 0);
    D4DELETE(d);
    ASSERT_EQ(D4GO(d, 3), 0);
    D4DELETE(d);
    // A second delete leaves the row deleted; the mark is set, not toggled.
    D4DELETE(d);
    EXPECT_EQ(D4RECCOUNT(d), 4);
    EXPECT_EQ(order(d, "To+"), (std::vector<long>{2, 4, 1, 3}));
    std::vector<int> flags;
    // Still walks To+, which the order call above selected: rows 2, 4, 1, 3 give the flags 1, 0,
    // 0, 1.
    for (int r = D4TOP(d); r == 0; r = D4SKIP(d, 1))
        flags.push_back(D4DELETED(d));
    EXPECT_EQ(flags, (std::vector<int>{1, 0, 0, 1}));
    ASSERT_EQ(D4GO(d, 3), 0);
    D4RECALL(d);
    // Only row 2 is still marked, so rows 3 and 4 move up to become 2 and 3. The keys must follow:
    // ADAMS is now row 3, miller row 1 and zorn row 2.
    ASSERT_EQ(D4PACK(d), 0);
    EXPECT_EQ(D4RECCOUNT(d), 3);
    EXPECT_EQ(order(d, "To+"), (std::vector<long>{3, 1, 2}));
    D4GO(d, 3);
    EXPECT_EQ(field(d, "NAME"), "ADAMS");
    EXPECT_EQ(D4CLOSE(d), 0);
    auto f = slurp(path("jobs.dbf"));
    EXPECT_EQ(get32(f, 4), 3u);
    // The file must shrink with the pack, to 257 + 150 + 1 bytes.
    EXPECT_EQ(f.size(), get16(f, 8) + 3u * get16(f, 10) + 1);
}

// The table layer keeps a 2-byte version stamp between the header and the first row.
TEST_F(XbaseTest, StampBeforeTheFirstRowSurvivesAppendAndPack) {
    DATA4* d = create("jobs");
    ASSERT_EQ(D4CLOSE(d), 0);
    auto f = slurp(path("jobs.dbf"));
    uint16_t h = get16(f, 8);
    // The header length is 257, or 01 01 in bytes, so adding 2 gives 259 by changing the low byte
    // without a carry.
    f[8] = uint8_t(h + 2);
    // Cuts off the end-of-file byte of the empty table so that the stamp can follow the header
    // directly; a new end byte is added behind it.
    f.resize(h);
    f.push_back(0x01);
    f.push_back(0x03);
    f.push_back(0x1A);
    spit(path("jobs.dbf"), f);

    d = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(I4OPEN(d, nullptr), nullptr);
    for (auto& r : kRows)
        append(d, r);
    D4GO(d, 1);
    D4DELETE(d);
    ASSERT_EQ(D4PACK(d), 0);
    // Row 1 is gone, so Adams, zorn and ADAMS are now rows 1 to 3 with statuses 9, -1 and 100.
    EXPECT_EQ(order(d, "Status+"), (std::vector<long>{2, 1, 3}));
    ASSERT_EQ(D4CLOSE(d), 0);
    f = slurp(path("jobs.dbf"));
    EXPECT_EQ(get16(f, 8), h + 2);
    EXPECT_EQ(f[h], 0x01);
    EXPECT_EQ(f[h + 1], 0x03);
    // The first row starts right after the stamp: a blank deletion flag, then JOB of the row that
    // moved up.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&f[h + 2]), 6), "     1");
}

TEST_F(XbaseTest, TwoHandlesOnOneTableShareRowsAndKeys) {
    DATA4* a = create("jobs");
    DATA4* b = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(b, nullptr);
    ASSERT_NE(I4OPEN(b, nullptr), nullptr);
    append(a, kRows[0]);
    append(a, kRows[1]);
    // The rows went in through the other handle, yet this one counts them without being reopened.
    EXPECT_EQ(D4RECCOUNT(b), 2);
    EXPECT_EQ(order(b, "To+"), (std::vector<long>{2, 1}));
    D4GO(a, 1);
    F4ASSIGN(D4FIELD(a, "NAME"), "Aaron");
    // Moving the first handle off row 1 writes the new name and its key; the second handle must
    // see both in its next walk.
    D4GO(a, 2);
    EXPECT_EQ(order(b, "To+"), (std::vector<long>{1, 2}));
    D4GO(b, 1);
    EXPECT_EQ(field(b, "NAME"), "Aaron");
    EXPECT_EQ(D4CLOSE(a), 0);
    // Closing one handle must leave the shared rows and index usable for the other, appends
    // included.
    append(b, kRows[2]);
    EXPECT_EQ(order(b, "To+"), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(D4CLOSE(b), 0);
}

TEST_F(XbaseTest, AppendStartGivesABlankUndeletedRow) {
    DATA4* d = create("jobs");
    append(d, kRows[0]);
    D4GO(d, 1);
    D4DELETE(d);
    // Starting an append leaves the current row, so its pending deletion has to be written first;
    // the buffer is then blank and its deletion flag cleared.
    ASSERT_EQ(D4APPEND_START(d, 0), 0);
    EXPECT_EQ(D4DELETED(d), 0);
    EXPECT_STREQ(F4STR(D4FIELD(d, "NAME")), std::string(20, ' ').c_str());
    F4ASSIGN(D4FIELD(d, "JOB"), "    9");
    ASSERT_EQ(D4APPEND(d), 0);
    EXPECT_EQ(D4RECNO(d), 2);
    EXPECT_EQ(D4DELETED(d), 0);
    D4GO(d, 1);
    EXPECT_EQ(D4DELETED(d), 1) << "the deletion was written back before the append";
    EXPECT_EQ(D4CLOSE(d), 0);
}

TEST_F(XbaseTest, MalformedTablesAreRefusedAndLeftAlone) {
    DATA4* d = create("good", nullptr);
    append(d, kRows[0]);
    ASSERT_EQ(D4CLOSE(d), 0);
    const auto good = slurp(path("good.dbf"));
    // The good file is 308 bytes: 257 of header, one row of 50 and the end byte. A record length
    // of 0x33 says 51 where the fields add up to 50, and a 1 at offset 6 raises the record count
    // to 65537.
    struct Case {
        const char* what;
        size_t at;
        int value; // -1: cut the file to `at` bytes
    } cases[] = {
        {"empty file", 0, -1},
        {"short header", 20, -1},
        {"unknown version", 0, 0x30},
        {"header length beyond file", 9, 0x7F},
        {"header length too small", 8, 0x10},
        {"field list runs past header", 8, 0x30},
        {"record length disagrees", 10, 0x33},
        {"record count beyond file", 6, 0x01},
        {"unknown field type", 32 + 11, 'X'},
        {"numeric field too wide", 32 * 5 + 16, 40},
        {"no terminator", 32 + 32 * 7, ' '},
        {"rows cut off", 300, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto bad = good;
        if (cases[i].value < 0)
            bad.resize(cases[i].at);
        else
            bad[cases[i].at] = uint8_t(cases[i].value);
        spit(path("bad.dbf"), bad);
        // Cleared in each round so that an error left by the case before cannot pass for this one.
        code.errorCode = 0;
        EXPECT_EQ(D4OPEN(&code, path("bad").c_str()), nullptr)
            << "case " << i << " " << cases[i].what;
        EXPECT_EQ(code.errorCode, e4data) << "case " << i;
        // A refused open must not repair or truncate the file, so the bytes are compared with what
        // was put there.
        EXPECT_EQ(slurp(path("bad.dbf")), bad) << "case " << i;
    }
    EXPECT_EQ(D4OPEN(&code, path("missing").c_str()), nullptr);
    // A missing file reports a code of its own, which lets callers tell it from a damaged table.
    EXPECT_EQ(code.errorCode, r4noOpen);
}

TEST_F(XbaseTest, BrokenIndexesAreRefusedAndLeftAlone) {
    DATA4* d = create("jobs");
    for (auto& r : kRows)
        append(d, r);
    ASSERT_EQ(D4CLOSE(d), 0);
    const auto good = slurp(path("jobs.mdx"));
    // The block number of the first tag's header. Times 512 it is a byte position, from which the
    // cases reach the root number, key type, key length and item length; the keys lie two blocks
    // further on.
    const uint32_t tag0 = get32(good, 544);
    struct Case {
        const char* what;
        size_t at;
        int value;
    } cases[] = {
        {"cut header", 100, -1},
        {"block size", 22, 0x03},
        {"tag count", 28, 60},
        {"tag header outside", 546, 0x7F},
        {"key type", tag0 * 512 + 9, 'Q'},
        {"key length", tag0 * 512 + 12, 0},
        {"item length", tag0 * 512 + 18, 2},
        {"root outside", tag0 * 512 + 2, 0x7F},
        {"root is the header", tag0 * 512, 0},
        {"too many keys", (tag0 + 2) * 512 + 1, 0x40},
        {"cut tree", (tag0 + 2) * 512 + 10, -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto bad = good;
        if (cases[i].value < 0)
            bad.resize(cases[i].at);
        else
            bad[cases[i].at] = uint8_t(cases[i].value);
        spit(path("jobs.mdx"), bad);
        d = D4OPEN(&code, path("jobs").c_str());
        // A broken index does not keep the table from opening, because the index is read by the
        // separate I4OPEN call.
        ASSERT_NE(d, nullptr);
        code.errorCode = 0;
        EXPECT_EQ(I4OPEN(d, nullptr), nullptr) << "case " << i << " " << cases[i].what;
        EXPECT_EQ(code.errorCode, e4index) << "case " << i;
        EXPECT_EQ(D4CLOSE(d), 0);
        EXPECT_EQ(slurp(path("jobs.mdx")), bad) << "case " << i;
    }
}

TEST_F(XbaseTest, StaleIndexIsRebuiltAtOpen) {
    DATA4* d = create("jobs");
    append(d, kRows[0]);
    ASSERT_EQ(D4CLOSE(d), 0);
    // A snapshot with a single key, put back later over the index of three rows.
    const auto one_row_index = slurp(path("jobs.mdx"));
    d = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(I4OPEN(d, nullptr), nullptr);
    append(d, kRows[1]);
    append(d, kRows[2]);
    ASSERT_EQ(D4CLOSE(d), 0);
    spit(path("jobs.mdx"), one_row_index); // as if the index write had been lost

    d = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(I4OPEN(d, nullptr), nullptr);
    // The returned file holds one key for three rows, so finding the statuses -1, 9 and 10 in
    // order shows that the tags were made again from the table.
    EXPECT_EQ(order(d, "Status+"), (std::vector<long>{3, 2, 1}));
    EXPECT_EQ(D4CLOSE(d), 0);
}

TEST_F(XbaseTest, TornAppendLeavesTheCountedRows) {
    DATA4* d = create("jobs", nullptr);
    append(d, kRows[0]);
    ASSERT_EQ(D4CLOSE(d), 0);
    auto f = slurp(path("jobs.dbf"));
    f.pop_back();
    // Twenty bytes are less than the 50 of a row, so the file ends inside a second row that the
    // header does not count.
    f.insert(f.end(), 20, 'x'); // half a row written, count not raised
    spit(path("jobs.dbf"), f);
    d = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(d, nullptr);
    // The count in the header decides, not the file size.
    EXPECT_EQ(D4RECCOUNT(d), 1);
    append(d, kRows[1]);
    ASSERT_EQ(D4CLOSE(d), 0);
    f = slurp(path("jobs.dbf"));
    EXPECT_EQ(get32(f, 4), 2u);
    // The append overwrites the leftover bytes, so the file is exactly two rows long again: 257 +
    // 100 + 1.
    EXPECT_EQ(f.size(), get16(f, 8) + 2u * get16(f, 10) + 1);
}

TEST_F(XbaseTest, ExpressionsWeCannotEvaluateFailCleanly) {
    DATA4* d = create("jobs", nullptr);
    append(d, kRows[0]);
    // In turn: an unknown field, an unknown function, a number where text is needed, a missing
    // operand, text added to a number, an open parenthesis and an open string.
    const char* bad[] = {"NOSUCH",      "FOO(NAME)", "UPPER(STATUS)", "NAME+",
                         "NAME+STATUS", "(NAME",     "\"open"};
    for (size_t i = 0; i < std::size(bad); ++i) {
        TAG4INFO tags[] = {{"T", bad[i], nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
        code.errorCode = 0;
        EXPECT_EQ(I4CREATE(d, path("other").c_str(), tags), nullptr)
            << "case " << i << " " << bad[i];
        EXPECT_EQ(code.errorCode, e4expr) << "case " << i;
    }
    // This expression does parse, but it yields text, and a filter has to yield true or false.
    TAG4INFO filter[] = {{"T", "NAME", "NAME", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    EXPECT_EQ(I4CREATE(d, path("other").c_str(), filter), nullptr) << "filter must be logical";
    EXPECT_EQ(D4CLOSE(d), 0);
}

TEST_F(XbaseTest, KeyExpressions) {
    // The last value of each field is its offset in the row, counted from the deletion flag at 0:
    // LNAME takes bytes 1 to 6, FNAME 7 to 10, AMOUNT 11 to 16 and DAY 17 to 24.
    std::vector<xbase::FieldDef> fields(4);
    fields[0] = {"LNAME", 'C', 6, 0, 1};
    fields[1] = {"FNAME", 'C', 4, 0, 7};
    fields[2] = {"AMOUNT", 'N', 6, 2, 11};
    fields[3] = {"DAY", 'D', 8, 0, 17};
    const char* rec = " m\xfcllerann  12.5020261221";
    // Keys have a fixed width, so results keep the full length of the expression:
    // TRIM(FNAME)+LNAME is padded back to 10 characters, and IIF pads "big" to the length of
    // "small". The minus sign moves the blanks of the left operand to the end.
    struct Case {
        const char* expr;
        const char* expected; // character result, or a number printed with %g
    } cases[] = {
        {"LNAME", "m\xfcller"},
        {"UPPER(LNAME)+UPPER(FNAME)", "M\xdcLLERANN "},
        {"TRIM(FNAME)+LNAME", "annm\xfcller "},
        {"FNAME-LNAME", "annm\xfcller "},
        {"SUBSTR(LNAME,2,3)", "\xfcll"},
        {"LEFT(FNAME,2)+RIGHT(LNAME,2)", "aner"},
        {"STR(AMOUNT,8,1)", "    12.5"},
        {"DTOS(DAY)", "20261221"},
        {"AMOUNT*2", "25"},
        {"IIF(AMOUNT>10,\"big\",\"small\")", "big  "},
        {"IIF(\"ann\"$FNAME .AND. .NOT. DELETED(),'y','n')", "y"},
        {"a->LNAME", "m\xfcller"},
        {"VAL(\"7\")+RECNO()", "10"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string err;
        auto e = xbase::Expr::parse(cases[i].expr, fields, &err);
        ASSERT_TRUE(e) << "case " << i << ": " << err;
        xbase::Value v;
        // The 3 is the record number that RECNO() returns, so VAL("7")+RECNO() comes to 10.
        e->eval(reinterpret_cast<const uint8_t*>(rec), 3, v);
        std::string got = v.s;
        if (e->type() == xbase::VType::N) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", v.n);
            got = buf;
        }
        EXPECT_EQ(got, cases[i].expected) << "case " << i << " " << cases[i].expr;
    }
}

// The distance between small and capital letters varies in this code page: 0xE0 goes down by 0x20,
// 0x9A by 0x10 and 0xFF to 0x9F, so one fixed offset would not do.
TEST(XbaseUpper, AnsiUpperCodePage1252) {
    struct Case {
        const char* in;
        const char* expected;
    } cases[] = {
        {"abc xyz", "ABC XYZ"},
        {"\xe0\xe9\xf6\xfe", "\xc0\xc9\xd6\xde"},
        {"\xf7\xdf", "\xf7\xdf"}, // division sign and sharp s stay
        {"\x9a\x9c\x9e\xff", "\x8a\x8c\x8e\x9f"},
        {"123-[]", "123-[]"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string s = cases[i].in;
        xbase::ansi_upper(s.data(), s.size());
        EXPECT_EQ(s, cases[i].expected) << "case " << i;
    }
}

TEST_F(XbaseTest, OutsideLockHolderMakesCallsReportLocked) {
    DATA4* d = create("jobs", nullptr);
    append(d, kRows[0]);
    // Half a second has to cover the locked calls below; they must run before the child ends and
    // its lock goes.
    const pid_t child = lock_elsewhere(path("jobs.dbf"), 500);
    ASSERT_GT(child, 0);
    EXPECT_EQ(D4GO(d, 1), r4locked);
    ASSERT_EQ(D4APPEND_START(d, 0), 0);
    F4ASSIGN(D4FIELD(d, "JOB"), "    5");
    EXPECT_EQ(D4APPEND(d), r4locked);
    // A refused append must not raise the count.
    EXPECT_EQ(D4RECCOUNT(d), 1);
    int status;
    // The lock is gone once the child has ended, so the next call can succeed without a pause of
    // its own.
    waitpid(child, &status, 0);
    // Repeating D4APPEND alone is enough; a new D4APPEND_START would blank the waiting row.
    EXPECT_EQ(D4APPEND(d), 0) << "the row waits in the buffer";
    EXPECT_EQ(D4RECCOUNT(d), 2);
    EXPECT_EQ(D4GO(d, 1), 0);
    EXPECT_EQ(D4CLOSE(d), 0);
}

// A pack killed half-way leaves its copy of the table beside it; the next open that can take
// the table's lock removes it, and nothing that is not such a copy.
TEST_F(XbaseTest, CopyLeftByAKilledPackIsRemovedAtTheNextOpen) {
    DATA4* d = create("jobs");
    append(d, kRows[0]);
    ASSERT_EQ(D4CLOSE(d), 0);
    struct Case {
        const char* name;
        bool removed;
    };
    // A copy is the name of the table or its index, a dot and exactly six letters or digits. The
    // names that must stay each break one part of this: five or seven characters, a dash, a short
    // suffix, or another table's name.
    const Case cases[] = {{"jobs.dbf.a1B2c3", true},  {"jobs.mdx.Zz09yQ", true},
                          {"jobs.dbf.bak", false},    {"jobs.dbf.a1B2c3d", false},
                          {"jobs.dbf.a1-2c3", false}, {"other.dbf.a1B2c3", false},
                          {"jobs.dbf.a1B2c", false}};
    auto leave = [&] {
        for (const Case& c : cases)
            spit(path(c.name), {'x'});
    };
    auto there = [&](const char* name) { return ::access(path(name).c_str(), F_OK) == 0; };

    // While another process holds the lock (a pack still running) the copy stays.
    leave();
    const pid_t child = lock_elsewhere(path("jobs.dbf"), 300);
    ASSERT_GT(child, 0);
    // The open itself fails while the lock is held, and it must fail before any clean-up takes
    // place.
    EXPECT_EQ(D4OPEN(&code, path("jobs").c_str()), nullptr);
    for (const Case& k : cases)
        EXPECT_TRUE(there(k.name)) << k.name;
    int status;
    waitpid(child, &status, 0);

    d = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(d, nullptr);
    // The same files are judged again once the lock is free: the two copies are gone and the five
    // look-alikes remain.
    for (const Case& k : cases)
        EXPECT_EQ(there(k.name), !k.removed) << k.name;
    EXPECT_EQ(D4RECCOUNT(d), 1);
    EXPECT_EQ(D4CLOSE(d), 0);
}

TEST_F(XbaseTest, SafetyRefusesToOverwrite) {
    DATA4* d = create("jobs");
    ASSERT_EQ(D4CLOSE(d), 0);
    code.safety = 1;
    EXPECT_EQ(D4CREATE(&code, path("jobs").c_str(), kFields, nullptr), nullptr);
    // Refusing to overwrite has its own code, apart from the one for a table that cannot be
    // opened.
    EXPECT_EQ(code.errorCode, r4noCreate);
    code.safety = 0;
    d = D4CREATE(&code, path("jobs").c_str(), kFields, kTags);
    ASSERT_NE(d, nullptr) << "without safety a create replaces the table";
    EXPECT_EQ(D4RECCOUNT(d), 0);
    EXPECT_EQ(D4CLOSE(d), 0);
}

TEST_F(XbaseTest, TagListAndSources) {
    DATA4* d = create("jobs");
    std::vector<std::string> names;
    // Passing null starts the walk and each tag leads to the next, in the order of creation, until
    // null comes back.
    for (TAG4* t = D4TAG_NEXT(d, nullptr); t; t = D4TAG_NEXT(d, t))
        names.push_back(std::string(T4ALIAS(t)) + "=" + E4SOURCE(T4EXPR(t)) +
                        (T4DESCENDING(t) ? " desc" : ""));
    EXPECT_EQ(names,
              (std::vector<std::string>{"SDateTime+=SCHDATE+SCHTIME", "To+=UPPER(NAME)",
                                        "Status+=STATUS", "Status-=STATUS desc", "Due+=DUE"}));
    EXPECT_EQ(T4FILTER(D4TAG(d, "To+")), nullptr);
    EXPECT_EQ(D4CLOSE(d), 0);

    // Filters and unique tags are kept through the file.
    d = D4OPEN(&code, path("jobs").c_str());
    // Late leaves out row 3 for its status of -1. Names keeps a single entry per key, so ADAMS
    // appears once.
    TAG4INFO tags[] = {{"Late", "JOB", "STATUS>0 .AND. .NOT. DELETED()", 0, 0},
                       {"Names", "UPPER(NAME)", nullptr, r4uniqueContinue, 0},
                       {nullptr, nullptr, nullptr, 0, 0}};
    ASSERT_NE(I4CREATE(d, path("extra").c_str(), tags), nullptr);
    for (auto& r : kRows)
        append(d, r);
    D4GO(d, 2);
    D4DELETE(d);
    // Deleting row 2 takes it out of the filter, and its key must go; JOB "    2" in row 4 then
    // comes before "    3" in row 1.
    EXPECT_EQ(order(d, "Late"), (std::vector<long>{4, 1}));
    // Row 2 was the first with ADAMS, so it holds the entry and row 4 gets none. This tag has no
    // filter, so the deletion changes nothing here.
    EXPECT_EQ(order(d, "Names"), (std::vector<long>{2, 1, 3}));
    EXPECT_EQ(D4CLOSE(d), 0);
    d = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(I4OPEN(d, path("extra").c_str()), nullptr);
    TAG4* late = D4TAG(d, "Late");
    ASSERT_NE(late, nullptr);
    EXPECT_STREQ(E4SOURCE(T4FILTER(late)), "STATUS>0 .AND. .NOT. DELETED()");
    EXPECT_EQ(T4UNIQUE(D4TAG(d, "Names")), r4uniqueContinue);
    EXPECT_EQ(order(d, "Late"), (std::vector<long>{4, 1}));
    EXPECT_EQ(D4CLOSE(d), 0);
}

} // namespace

namespace {

TEST_F(XbaseTest, DosPathsMapOntoTheDesktopDrives) {
    ::setenv("KESTRO_HOME", dir.c_str(), 1);
    // The drive letter becomes the folder "c" under the home directory. The folders are made in
    // mixed case, so the upper-case path below must match them without regard to case.
    ASSERT_EQ(std::system(("mkdir -p " + dir + "/c/Kestro/Doc").c_str()), 0);
    xbase_allow_host_paths(false);
    DATA4* d = D4CREATE(&code, "C:\\KESTRO\\DOC\\FAXDOC", kFields, kTags);
    ASSERT_NE(d, nullptr);
    append(d, kRows[0]);
    ASSERT_EQ(D4CLOSE(d), 0);
    // Existing folders keep their spelling, while the new files take the name as given and an
    // extension in upper case.
    EXPECT_EQ(access((dir + "/c/Kestro/Doc/FAXDOC.DBF").c_str(), F_OK), 0);
    EXPECT_EQ(access((dir + "/c/Kestro/Doc/FAXDOC.MDX").c_str(), F_OK), 0);

    d = D4OPEN(&code, "c:\\kestro\\doc\\faxdoc");
    ASSERT_NE(d, nullptr) << "names resolve without regard to case";
    EXPECT_NE(I4OPEN(d, "C:\\Kestro\\Doc\\faxdoc"), nullptr);
    ASSERT_EQ(D4CLOSE(d), 0);
    // Takes away the index so that the create below has to choose the file name again, this time
    // from a lower-case path.
    ASSERT_EQ(std::remove((dir + "/c/Kestro/Doc/FAXDOC.MDX").c_str()), 0);
    d = D4OPEN(&code, "C:\\KESTRO\\DOC\\FAXDOC");
    ASSERT_NE(I4CREATE(d, "c:\\kestro\\doc\\faxdoc", kTags), nullptr);
    EXPECT_EQ(access((dir + "/c/Kestro/Doc/FAXDOC.MDX").c_str(), F_OK), 0)
        << "a production index named in another case is the table's own";
    EXPECT_EQ(D4RECCOUNT(d), 1);
    EXPECT_EQ(D4CLOSE(d), 0);

    // A path that climbs above the drive, a host path without a drive, and a folder that does not
    // exist. Opening and creating are both tried, since a create could otherwise leave a file
    // behind.
    const char* refused[] = {"C:\\..\\..\\etc\\passwd", "/etc/passwd", "C:\\KESTRO\\NODIR\\X"};
    for (size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_EQ(D4OPEN(&code, refused[i]), nullptr) << "case " << i;
        EXPECT_EQ(D4CREATE(&code, refused[i], kFields, nullptr), nullptr) << "case " << i;
    }
    // Puts the switch back to what SetUp sets, as it belongs to the process and not to this test's
    // CODE4.
    xbase_allow_host_paths(true);
    ::unsetenv("KESTRO_HOME");
}

} // namespace

namespace {

TEST_F(XbaseTest, IndexLeftBehindByACrashIsRebuilt) {
    DATA4* d = create("jobs");
    for (auto& r : kRows)
        append(d, r);
    ASSERT_EQ(D4CLOSE(d), 0);
    // A cleanly closed index has 0 in this byte, the state the copy must return to at the end.
    EXPECT_EQ(slurp(path("jobs.mdx"))[xbase::kMdxInUseAt], 0);

    d = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(I4OPEN(d, nullptr), nullptr);
    D4GO(d, 3);
    F4ASSIGN(D4FIELD(d, "NAME"), "Aaron");
    D4GO(d, 1); // the row is on disk, the index only in memory
    // The pair is copied while the table is open, as a crash would leave it: the new name is in
    // the table but its key is not yet in the index.
    spit(path("crash.dbf"), slurp(path("jobs.dbf")));
    spit(path("crash.mdx"), slurp(path("jobs.mdx")));
    ASSERT_EQ(D4CLOSE(d), 0);

    d = D4OPEN(&code, path("crash").c_str());
    ASSERT_NE(I4OPEN(d, nullptr), nullptr);
    // Table and index agree on four entries, so a comparison of counts would find nothing wrong.
    // Row 3 in first place shows that its old ZORN key was replaced.
    EXPECT_EQ(order(d, "To+"), (std::vector<long>{3, 2, 4, 1}));
    EXPECT_EQ(D4CLOSE(d), 0);
    EXPECT_EQ(slurp(path("crash.mdx"))[xbase::kMdxInUseAt], 0);
}

} // namespace

namespace {

// An index written by another program with a key we cannot evaluate: read and walked, but
// changes to the table are refused rather than leaving that tag wrong.
TEST_F(XbaseTest, ForeignTagWeCannotEvaluate) {
    DATA4* d = create("jobs", nullptr);
    for (auto& r : kRows)
        append(d, r);
    ASSERT_EQ(D4CLOSE(d), 0);
    xbase::MdxImage image;
    auto tag = std::make_unique<xbase::TagDef>();
    tag->name = "Foreign";
    tag->expr_source = "SOUNDEX(NAME)";
    tag->key_type = 'C';
    tag->key_len = 4;
    tag->keys = xbase::KeyStore(4);
    for (uint8_t r = 1; r <= 4; ++r) {
        // An item is the four key bytes followed by the record number, high byte first. The keys
        // run d, c, b, a for rows 1 to 4, so key order is the reverse of file order.
        uint8_t item[8] = {uint8_t('e' - r), ' ', ' ', ' ', 0, 0, 0, r};
        tag->keys.insert(item);
    }
    image.tags.push_back(std::move(tag));
    spit(path("jobs.mdx"), xbase::mdx_write(image, "JOBS"));
    const auto before = slurp(path("jobs.dbf"));

    d = D4OPEN(&code, path("jobs").c_str());
    ASSERT_NE(I4OPEN(d, nullptr), nullptr);
    TAG4* t = D4TAG(d, "FOREIGN");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(E4SOURCE(T4EXPR(t)), "SOUNDEX(NAME)");
    EXPECT_EQ(order(d, "Foreign"), (std::vector<long>{4, 3, 2, 1}));
    ASSERT_EQ(D4GO(d, 3), 0);
    // Moving by this tag needs the stored keys alone: after row 3 comes row 2.
    EXPECT_EQ(D4SKIP(d, 1), 0);
    EXPECT_EQ(D4RECNO(d), 2);
    ASSERT_EQ(D4APPEND_START(d, 0), 0);
    code.errorCode = 0;
    // The new row would need a key that cannot be computed, so the append is refused before the
    // table changes.
    EXPECT_EQ(D4APPEND(d), e4expr);
    D4GO(d, 1);
    F4ASSIGN(D4FIELD(d, "NAME"), "changed");
    // The changed name is written when the cursor leaves the row, so that is where the refusal
    // shows.
    EXPECT_EQ(D4GO(d, 2), e4expr);
    EXPECT_EQ(D4RECCOUNT(d), 4);
    D4CLOSE(d);
    // Neither the refused calls nor the close may have touched a byte of the table.
    EXPECT_EQ(slurp(path("jobs.dbf")), before);
}

} // namespace

namespace {

// Header forms written by other programs that are still good tables.
TEST_F(XbaseTest, HeaderVariantsOfOtherWriters) {
    DATA4* d = create("good", nullptr);
    append(d, kRows[0]);
    append(d, kRows[1]);
    ASSERT_EQ(D4CLOSE(d), 0);
    const auto good = slurp(path("good.dbf"));
    const uint16_t h = get16(good, 8);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {{"padding byte after the terminator", good},
                 {"no end-of-file byte", good},
                 {"dBASE III with memo flag", good},
                 {"dBASE IV with memo flag", good}};
    // One more byte before the first row, with the header length raised from 257 to 258 to match;
    // the rows must be found by that length and not by the terminator.
    cases[0].file.insert(cases[0].file.begin() + h, 0x00);
    cases[0].file[8] = uint8_t(h + 1);
    // Without the end byte the file stops exactly behind its last counted row.
    cases[1].file.pop_back();
    cases[2].file[0] = 0x83;
    cases[3].file[0] = 0x8B;
    for (size_t i = 0; i < std::size(cases); ++i) {
        spit(path("other.dbf"), cases[i].file);
        DATA4* o = D4OPEN(&code, path("other").c_str());
        ASSERT_NE(o, nullptr) << "case " << i << " " << cases[i].what;
        EXPECT_EQ(D4RECCOUNT(o), 2) << "case " << i;
        ASSERT_EQ(D4GO(o, 2), 0) << "case " << i;
        EXPECT_EQ(field(o, "NAME"), "Adams") << "case " << i;
        EXPECT_EQ(D4CLOSE(o), 0);
    }
}

} // namespace

namespace {

// Every tag's items as a reader of the file finds them.
std::vector<std::vector<uint8_t>> tag_items(const std::vector<uint8_t>& file,
                                            const std::vector<xbase::FieldDef>& fields) {
    // Each tag gives one run of bytes, its keys with their record numbers in tree order. How the
    // items are spread over blocks does not show, so two files with different block layouts can
    // compare equal.
    xbase::MdxImage image;
    std::string err;
    EXPECT_TRUE(xbase::mdx_read(file.data(), file.size(), fields, image, &err)) << err;
    std::vector<std::vector<uint8_t>> out;
    for (auto& tag : image.tags) {
        out.emplace_back();
        tag->keys.for_each([&](const uint8_t* it) {
            out.back().insert(out.back().end(), it, it + tag->keys.item());
        });
    }
    return out;
}

std::vector<xbase::FieldDef> job_fields() {
    std::vector<xbase::FieldDef> f;
    // Offset 0 is the deletion flag, so the fields start at 1: JOB at 1, NAME at 6, SCHDATE at 26
    // and so on.
    uint32_t at = 1;
    for (const FIELD4INFO* i = kFields; i->name; ++i) {
        f.push_back({i->name, char(i->type), i->len, uint8_t(i->dec), at});
        at += i->len;
    }
    return f;
}

// Short calls that open, change and close the table: the index blocks are changed in place, so
// the file must read back as the index built anew from the same rows.
TEST_F(XbaseTest, IndexChangedInPlaceReadsLikeOneBuiltAnew) {
    DATA4* d = create("jobs");
    ASSERT_EQ(D4CLOSE(d), 0);
    // Takes the base-8 digits of n * 7 + 3, lowest first, as three syllables: 1 gives 10, digits
    // 2, 1, 0, so "miroka". There are 512 such names, so rows 1 and 513 share one and equal keys
    // occur.
    auto name_of = [](long n) {
        static const char* syll[] = {"ka", "ro", "mi", "ne", "su", "ta", "lo", "vi"};
        std::string s;
        for (long k = n * 7 + 3; s.size() < 6; k /= 8)
            s += syll[k % 8];
        return s;
    };
    enum Op { Append, Rename, RenameBack };
    struct Case {
        // The appends add up to 701 rows, so the last two rounds change all but one of them.
        Op op;
        long count, first; // rows appended, or rows changed from first on
    } cases[] = {
        {Append, 1, 0},        {Append, 400, 0}, // from one leaf to a tree with branches
        {Rename, 200, 50},     {Append, 300, 0}, // keys move to the end, leaves in between empty
        {RenameBack, 200, 50}, {Rename, 700, 1}, // every key of a tag in one place
        {RenameBack, 700, 1},
    };
    auto fields = job_fields();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (long n = 0; n < c.count; ++n) {
            d = D4OPEN(&code, path("jobs").c_str());
            ASSERT_NE(d, nullptr);
            ASSERT_NE(I4OPEN(d, nullptr), nullptr);
            if (c.op == Append) {
                long r = D4RECCOUNT(d) + 1;
                ASSERT_EQ(D4APPEND_START(d, 0), 0);
                char num[8];
                // The remainder keeps the number within five characters and repeats it, which
                // gives several rows the same key.
                std::snprintf(num, sizeof num, "%5ld", r % 97);
                F4ASSIGN(D4FIELD(d, "JOB"), num);
                F4ASSIGN(D4FIELD(d, "NAME"), name_of(r).c_str());
                F4ASSIGN(D4FIELD(d, "SCHDATE"), num);
                F4ASSIGN(D4FIELD(d, "STATUS"), num);
                F4ASSIGN(D4FIELD(d, "DUE"), r % 5 ? "20261221" : "");
                ASSERT_EQ(D4APPEND(d), 0);
            } else {
                long r = c.first + n;
                ASSERT_EQ(D4GO(d, r), 0);
                // Renaming sends the chosen rows to one key in To+ and one in the status tags;
                // renaming back spreads the names again but leaves every such status at 1.
                F4ASSIGN(D4FIELD(d, "NAME"), c.op == Rename ? "zz" : name_of(r).c_str());
                F4ASSIGN(D4FIELD(d, "STATUS"), c.op == Rename ? "99999" : "1");
            }
            ASSERT_EQ(D4CLOSE(d), 0);
        }
        // Read after each round and not just at the end, so a failure names the step that damaged
        // the tree.
        auto in_place = slurp(path("jobs.mdx"));
        EXPECT_EQ(in_place[xbase::kMdxInUseAt], 0) << "case " << i;
        // The fresh index is built from a copy of the table, so the index under test stays as its
        // in-place changes left it.
        spit(path("fresh.dbf"), slurp(path("jobs.dbf")));
        d = D4OPEN(&code, path("fresh").c_str());
        ASSERT_NE(d, nullptr);
        ASSERT_NE(I4CREATE(d, nullptr, kTags), nullptr);
        ASSERT_EQ(D4CLOSE(d), 0);
        auto got = tag_items(in_place, fields),
             expected = tag_items(slurp(path("fresh.mdx")), fields);
        ASSERT_EQ(got.size(), expected.size()) << "case " << i;
        for (size_t t = 0; t < got.size(); ++t)
            EXPECT_TRUE(got[t] == expected[t]) << "case " << i << " tag " << kTags[t].name;
    }
}

// An index kept in memory after its close is used again only while neither file changed.
TEST_F(XbaseTest, FilesChangedByOthersBetweenOpensAreReadAgain) {
    struct Case {
        const char* what;
        void (*change)(const std::string& dir, CODE4& code);
        const char* tag;
        std::vector<long> expected;
    } cases[] = {
        {"a row appended by another program",
         [](const std::string& dir, CODE4&) {
             auto f = slurp(dir + "/jobs.dbf");
             uint16_t hdr = get16(f, 8), len = get16(f, 10);
             uint32_t n = get32(f, 4);
             // Copies the first row and fills its NAME with A, which sorts before ADAMS and puts
             // row 5 first. The row goes in before the end byte, and the index file is left
             // without its key.
             std::vector<uint8_t> row(f.begin() + hdr, f.begin() + hdr + len);
             for (size_t k = 1 + 5; k < 1 + 5 + 20 && k < row.size(); ++k)
                 row[k] = 'A'; // NAME
             f.insert(f.begin() + hdr + long(n) * len, row.begin(), row.end());
             f[4] = uint8_t(n + 1);
             spit(dir + "/jobs.dbf", f);
         },
         "To+",
         {5, 2, 4, 1, 3}},
        {"the index written anew by another program",
         [](const std::string& dir, CODE4& code) {
             DATA4* o = D4OPEN(&code, (dir + "/jobs").c_str());
             static const TAG4INFO other[] = {{"JOB", "JOB", nullptr, 0, 0},
                                              {nullptr, nullptr, nullptr, 0, 0}};
             ASSERT_NE(I4CREATE(o, (dir + "/other").c_str(), other), nullptr);
             ASSERT_EQ(D4CLOSE(o), 0);
             // The new index is made under another name and copied over as bytes, so the engine is
             // not told that jobs.mdx changed.
             spit(dir + "/jobs.mdx", slurp(dir + "/other.mdx"));
         },
         "JOB",
         {2, 4, 1, 3}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        DATA4* d = create("jobs");
        for (auto& r : kRows)
            append(d, r);
        ASSERT_EQ(D4CLOSE(d), 0);
        d = D4OPEN(&code, path("jobs").c_str()); // the index is now kept
        ASSERT_NE(I4OPEN(d, nullptr), nullptr);
        ASSERT_EQ(D4CLOSE(d), 0);
        c.change(dir, code);
        d = D4OPEN(&code, path("jobs").c_str());
        ASSERT_NE(d, nullptr);
        ASSERT_NE(I4OPEN(d, nullptr), nullptr) << c.what;
        EXPECT_EQ(order(d, c.tag), c.expected) << c.what;
        EXPECT_EQ(D4CLOSE(d), 0);
    }
}

// Lookups between which another process changes the table: the second one reads what that
// process wrote, though the first left the closed table in memory.
TEST_F(XbaseTest, TableChangedByAnotherProcessBetweenLookupsIsReadAgain) {
    struct Case {
        const char* what;
        void (*change)(const std::string& file, CODE4& code);
        long rows;
        const char* last_name;
    } cases[] = {
        {"a name changed in place",
         [](const std::string& file, CODE4&) {
             // Writes past the engine, straight into the file. The size and row count stay the
             // same, so neither can give the change away.
             int fd = ::open((file + ".dbf").c_str(), O_RDWR);
             uint8_t h[12];
             if (pread(fd, h, sizeof h, 0) != 12) _exit(1);
             // The header length plus three rows: 257 + 150 = 407 is where row 4 starts, and its
             // NAME lies 6 bytes further on.
             const off_t row4 = off_t(h[8] | h[9] << 8) + 3 * off_t(h[10] | h[11] << 8);
             const char name[] = "Baker";
             // Five letters without a terminator replace ADAMS exactly; the blanks behind them
             // stay.
             if (pwrite(fd, name, 5, row4 + 1 + 5) != 5) _exit(1);
             ::close(fd);
         },
         4, "Baker"},
        {"a row appended through the engine",
         [](const std::string& file, CODE4& code) {
             DATA4* d = D4OPEN(&code, file.c_str());
             if (!d || D4APPEND_START(d, 0) != 0) _exit(1);
             F4ASSIGN(D4FIELD(d, "JOB"), "    7");
             F4ASSIGN(D4FIELD(d, "NAME"), "Young");
             if (D4APPEND(d) != 0 || D4CLOSE(d) != 0) _exit(1);
         },
         5, "Young"},
    };
    for (const Case& c : cases) {
        DATA4* d = create("jobs", nullptr);
        for (auto& r : kRows)
            append(d, r);
        ASSERT_EQ(D4CLOSE(d), 0);
        usleep(20000); // past the clock tick of the last write, so that the table is kept
        // Opens, reads the last row and closes again, so whatever the engine keeps between calls
        // is put to use. The row count goes back through the argument.
        auto lookup = [&](long& rows) {
            DATA4* t = D4OPEN(&code, path("jobs").c_str());
            EXPECT_NE(t, nullptr) << c.what;
            if (!t) return std::string();
            rows = D4RECCOUNT(t);
            EXPECT_EQ(D4GO(t, rows), 0) << c.what;
            std::string name = field(t, "NAME");
            EXPECT_EQ(D4CLOSE(t), 0) << c.what;
            return name;
        };
        long rows = 0;
        // The first lookup fills what is kept in memory; without it the second would read the file
        // in any case and prove nothing.
        EXPECT_EQ(lookup(rows), "ADAMS") << c.what;
        ASSERT_TRUE(in_another_process([&] { c.change(path("jobs"), code); })) << c.what;
        EXPECT_EQ(lookup(rows), c.last_name) << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
        ::unlink((path("jobs") + ".dbf").c_str());
    }
}

// The same with the index: a table and index kept from the lookup before are not used once
// another process changed either file, the table file replaced or the index made anew.
TEST_F(XbaseTest, IndexChangedByAnotherProcessBetweenLookupsIsReadAgain) {
    struct Case {
        const char* what;
        void (*change)(const std::string& file, CODE4& code);
        const char* first; // in "To+" order
        const char* expr;
        long rows;
    } cases[] = {
        {"a row appended through the engine",
         [](const std::string& file, CODE4& code) {
             DATA4* d = D4OPEN(&code, file.c_str());
             if (!d || !I4OPEN(d, nullptr) || D4APPEND_START(d, 0) != 0) _exit(1);
             F4ASSIGN(D4FIELD(d, "NAME"), "Aaron");
             if (D4APPEND(d) != 0 || D4CLOSE(d) != 0) _exit(1);
         },
         "Aaron", "UPPER(NAME)", 5},
        {"the index made anew with another key",
         [](const std::string& file, CODE4& code) {
             DATA4* d = D4OPEN(&code, file.c_str());
             // The old index is removed first, so that the new one is another file under the same
             // name.
             if (!d || ::unlink((file + ".mdx").c_str()) != 0) _exit(1);
             // Without UPPER the key order changes: "ADAMS" sorts before "Adams", so the first row
             // tells which index was used.
             const TAG4INFO tags[] = {{"To+", "NAME", nullptr, 0, 0},
                                      {nullptr, nullptr, nullptr, 0, 0}};
             if (!I4CREATE(d, nullptr, tags) || D4CLOSE(d) != 0) _exit(1);
         },
         "ADAMS", "NAME", 4},
        {"the table packed into a new file",
         [](const std::string& file, CODE4& code) {
             DATA4* d = D4OPEN(&code, file.c_str());
             if (!d || !I4OPEN(d, nullptr) || D4GO(d, 2) != 0) _exit(1);
             // Deletes Adams, the first name in To+, so after the pack the next one, ADAMS, leads
             // and three rows remain.
             D4DELETE(d);
             if (D4PACK(d) != 0 || D4CLOSE(d) != 0) _exit(1);
         },
         "ADAMS", "UPPER(NAME)", 3},
    };
    for (const Case& c : cases) {
        DATA4* d = create("jobs");
        for (auto& r : kRows)
            append(d, r);
        ASSERT_EQ(D4CLOSE(d), 0);
        usleep(20000); // past the clock tick of the last write, so that both files are kept
        auto lookup = [&](long& rows, std::string& expr) {
            DATA4* t = D4OPEN(&code, path("jobs").c_str());
            EXPECT_NE(t, nullptr) << c.what;
            if (!t) return std::string();
            EXPECT_NE(I4OPEN(t, nullptr), nullptr) << c.what;
            TAG4* tag = D4TAG(t, "To+");
            EXPECT_NE(tag, nullptr) << c.what;
            if (!tag) return std::string();
            // The source text is copied into a string, because the tag it comes from is gone after
            // the close.
            expr = E4SOURCE(T4EXPR(tag));
            D4TAG_SELECT(t, tag);
            rows = D4RECCOUNT(t);
            EXPECT_EQ(D4TOP(t), 0) << c.what;
            std::string name = field(t, "NAME");
            EXPECT_EQ(D4CLOSE(t), 0) << c.what;
            return name;
        };
        long rows = 0;
        std::string expr;
        EXPECT_EQ(lookup(rows, expr), "Adams") << c.what;
        ASSERT_TRUE(in_another_process([&] { c.change(path("jobs"), code); })) << c.what;
        EXPECT_EQ(lookup(rows, expr), c.first) << c.what;
        EXPECT_EQ(expr, c.expr) << c.what;
        EXPECT_EQ(rows, c.rows) << c.what;
        ::unlink((path("jobs") + ".dbf").c_str());
        ::unlink((path("jobs") + ".mdx").c_str());
    }
}

// Skips over many leaves land where as many single steps do, at the ends as well.
TEST_F(XbaseTest, LongSkipsLandWhereSingleStepsDo) {
    DATA4* d = create("jobs");
    const int rows = 1500; // several leaves of keys
    for (int i = 0; i < rows; ++i) {
        ASSERT_EQ(D4APPEND_START(d, 0), 0);
        // 7919 shares no factor with 1500, so every name from n0 to n1499 occurs once and the rows
        // enter the index in scattered order.
        F4ASSIGN(D4FIELD(d, "NAME"), ("n" + std::to_string(i * 7919 % rows)).c_str());
        ASSERT_EQ(D4APPEND(d), 0);
    }
    // Also leaves To+ selected, which the skips below depend on. The list gives the record number
    // for each place in the tag.
    const std::vector<long> by_name = order(d, "To+");
    ASSERT_EQ(by_name.size(), size_t(rows));
    struct Step {
        int code;
        long recno;
        int eof;
    };
    auto land = [&](long from, long n, bool single) {
        D4GO(d, by_name[size_t(from)]);
        int r = 0;
        if (single) {
            // Stops at the first result other than 0, so running into either end is reported as
            // the one long skip should report it.
            for (long k = 0; k < (n < 0 ? -n : n) && r == 0; ++k)
                r = D4SKIP(d, n < 0 ? -1 : 1);
        } else {
            r = D4SKIP(d, n);
        }
        return Step{r, D4RECNO(d), D4EOF(d)};
    };
    // Pairs of starting place and distance. 3 + 1496 is the last key and 3 + 1497 one beyond it;
    // 700 - 699 stays inside and 700 - 701 falls before the first.
    const long cases[][2] = {{0, 1000},     {3, 1496},   {3, 1497},   {10, 5000}, {1499, -1499},
                             {1499, -1500}, {700, -699}, {700, -701}, {20, 900},  {1200, -1100}};
    for (auto& c : cases) {
        const Step far = land(c[0], c[1], false), near = land(c[0], c[1], true);
        EXPECT_EQ(far.code, near.code) << c[0] << " by " << c[1];
        EXPECT_EQ(far.recno, near.recno) << c[0] << " by " << c[1];
        EXPECT_EQ(far.eof, near.eof) << c[0] << " by " << c[1];
        // Inside the tag the landing place is also checked against the list, since both ways of
        // skipping could be wrong in the same manner.
        if (c[0] + c[1] >= 0 && c[0] + c[1] < rows) {
            EXPECT_EQ(far.recno, by_name[size_t(c[0] + c[1])]) << c[0] << " by " << c[1];
        }
    }
    ASSERT_EQ(D4CLOSE(d), 0);
}

} // namespace
