// Other dBASE readers and writers as peers: Perl's DBD::XBase (tables and .mdx tags) and
// Python's dbf module.
#include "xbase.h"
#include "xbase_host.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Collects standard output only, so a command whose error text matters adds 2>&1 itself. A status
// other than 0 is appended to the text, which makes a failed script fail the caller's string
// comparison without a separate check.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "popen failed";
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    // pclose gives the raw wait status, not the exit code: on Linux a script that ends with
    // exit(1) shows up here as 256.
    int status = pclose(p);
    if (status != 0) out += "\nexit status " + std::to_string(status);
    return out;
}

// The temporary stream is destroyed at the end of its statement, so the text is flushed and closed
// before the path reaches a command. Writing the same name again replaces the script.
std::string script(const std::string& dir, const char* name, const std::string& text) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// Strips blanks at both ends so that fixed-width field text compares with what the peers print: "
// -42" becomes "-42" and a blank date becomes an empty string.
std::string trimmed(const char* s) {
    std::string t(s);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    // A field of blanks alone is already empty by now; find_first_not_of then gives npos, which
    // substr would reject with an exception.
    size_t lead = t.find_first_not_of(' ');
    return lead == std::string::npos ? std::string() : t.substr(lead);
}

// The entry with a null name ends the list. The column names are repeated in our_rows and in the
// scripts, so a renamed field has to change there too.
const FIELD4INFO kFields[] = {{"JOB", 'C', 5, 0},    {"NAME", 'C', 20, 0}, {"STATUS", 'N', 5, 0},
                              {"AMOUNT", 'N', 8, 2}, {"OK", 'L', 1, 0},    {"DUE", 'D', 8, 0},
                              {nullptr, 0, 0, 0}};
// Covers an upper-cased text key, a numeric key in both directions, a date key with blanks among
// its values and a key joined from two fields. Tests walk the list up to the null name.
const TAG4INFO kTags[] = {{"To+", "UPPER(NAME)", nullptr, 0, 0},
                          {"Status+", "STATUS", nullptr, 0, 0},
                          {"Status-", "STATUS", nullptr, 0, r4descending},
                          {"Due+", "DUE", nullptr, 0, 0},
                          {"Log+", "JOB+NAME", nullptr, 0, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};

class PeersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        xbase_allow_host_paths(true);
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array and not a pointer to a literal.
        char t[] = "/tmp/xbase-peers-XXXXXX";
        dir = mkdtemp(t);
        D4INIT(&code);
        code.errOff = 1;
        code.safety = 0;
        code.autoOpen = 0;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    // One line per row: deleted flag, then JOB, NAME, STATUS, OK and DUE as a reader shows them.
    std::string our_rows(DATA4* d) {
        // The columns must match the print formats of kPerlRows and kPythonRows, AMOUNT standing
        // between STATUS and OK. The third row of make_table reads
        // "1|838|zorn|-38|-27.50|1|20260303".
        std::ostringstream out;
        for (long r = 1; r <= D4RECCOUNT(d); ++r) {
            D4GO(d, r);
            out << D4DELETED(d) << "|" << trimmed(F4STR(D4FIELD(d, "JOB"))) << "|"
                << trimmed(F4STR(D4FIELD(d, "NAME"))) << "|" << F4LONG(D4FIELD(d, "STATUS")) << "|"
                << trimmed(F4STR(D4FIELD(d, "AMOUNT"))) << "|" << F4TRUE(D4FIELD(d, "OK")) << "|"
                << trimmed(F4STR(D4FIELD(d, "DUE"))) << "\n";
        }
        return out.str();
    }

    std::string dir;
    CODE4 code;
};

// Adams and ADAMS share one key under UPPER(NAME), 0xC4 is a letter outside ASCII, and the
// apostrophe in o'hara puts the quoting of shell commands to the test.
const char* kNames[] = {"miller", "Adams", "zorn", "ADAMS", "baker", "\xc4rger", "o'hara"};

// Returns the table still open with its tags in place, or null when it cannot be created; the
// caller closes it. The values depend on the row number alone, so runs are repeatable.
DATA4* make_table(CODE4& code, const std::string& base, int rows) {
    DATA4* d = D4CREATE(&code, base.c_str(), kFields, kTags);
    if (!d) return nullptr;
    for (int n = 0; n < rows; ++n) {
        char job[8], status[8], amount[12], due[12];
        // 7919 has no factor in common with 1000, so the first 1000 rows get distinct JOB values
        // in scattered order and later rows repeat them.
        std::snprintf(job, sizeof job, "%5d", (n * 7919) % 1000);
        // Gives -100 to 99, so the numeric tags hold negative keys and, beyond 200 rows, repeated
        // ones. Row index 3 gives 93 - 100 = -7.
        std::snprintf(status, sizeof status, "%5d", (n * 31) % 200 - 100);
        std::snprintf(amount, sizeof amount, "%8.2f", n * 1.25 - 30);
        // The day stays within 1 to 28 so that it exists in every month.
        std::snprintf(due, sizeof due, "2026%02d%02d", 1 + n % 12, 1 + n % 28);
        D4APPEND_START(d, 0);
        F4ASSIGN(D4FIELD(d, "JOB"), job);
        F4ASSIGN(D4FIELD(d, "NAME"), kNames[n % 7]);
        F4ASSIGN(D4FIELD(d, "STATUS"), status);
        F4ASSIGN(D4FIELD(d, "AMOUNT"), amount);
        F4ASSIGN(D4FIELD(d, "OK"), n % 3 ? "T" : "F");
        F4ASSIGN(D4FIELD(d, "DUE"), n % 5 == 4 ? "" : due);
        D4APPEND(d);
        // Marks rows 3, 12, 21 and so on. The mark is set after the append, on the row the cursor
        // then stands on.
        if (n % 9 == 2) D4DELETE(d);
    }
    return d;
}

// Records count from 0 here, so last_record is the highest index and not the number of rows. An
// undefined date prints as an empty column, as a blank one does in our_rows.
const char* kPerlRows = R"(
use XBase;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
for my $i (0 .. $t->last_record) {
    my ($del, $job, $name, $status, $amount, $ok, $due) = $t->get_record($i, 'JOB', 'NAME', 'STATUS', 'AMOUNT', 'OK', 'DUE');
    printf "%d|%s|%s|%d|%.2f|%d|%s\n", $del ? 1 : 0, $job =~ s/^\s+//r, $name, $status, $amount, $ok ? 1 : 0, $due // '';
}
)";

// A blank date tests false in Python and prints as an empty column; calling strftime on it would
// fail.
const char* kPythonRows = R"(
import sys, dbf
t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)
for r in t:
    due = r.due.strftime('%Y%m%d') if r.due else ''
    print('%d|%s|%s|%d|%.2f|%d|%s' % (dbf.is_deleted(r), r.job.strip(), r.name.rstrip(), r.status, r.amount, 1 if r.ok else 0, due))
t.close()
)";

TEST_F(PeersTest, OurTablesReadTheSameInPerlAndPython) {
    DATA4* d = make_table(code, dir + "/jobs", 60);
    ASSERT_NE(d, nullptr);
    std::string ours = our_rows(d);
    // The table is closed before the peers start, so that they read finished files.
    ASSERT_EQ(D4CLOSE(d), 0);
    std::string perl = run("perl " + script(dir, "rows.pl", kPerlRows) + " " + dir + "/jobs.dbf");
    std::string python = run("LC_ALL=C.UTF-8 /usr/bin/python3 " +
                             script(dir, "rows.py", kPythonRows) + " " + dir + "/jobs.dbf 2>&1");
    // Perl prints the 8-bit name as it is; Python decodes it with the table's code page.
    EXPECT_EQ(perl, ours);
    std::string ours_utf8 = ours;
    // The replacement bytes 0xC3 0x84 are the UTF-8 form of the letter and do not contain 0xC4, so
    // the search runs out and the loop ends.
    for (size_t at; (at = ours_utf8.find('\xc4')) != std::string::npos;)
        ours_utf8.replace(at, 1, "\xc3\x84");
    EXPECT_EQ(python, ours_utf8);
}

// Prints the record numbers in index order as one comma-separated line. The keys themselves are
// dropped, so a tag passes on its order alone.
const char* kPerlTag = R"(
use XBase::Index;
my $i = XBase::Index->new($ARGV[0], 'tag' => $ARGV[1]) or die XBase::Index->errstr;
$i->prepare_select;
my @r;
while (my ($key, $rec) = $i->fetch) { push @r, $rec }
print join(',', @r), "\n";
)";

TEST_F(PeersTest, OurTagsReadInTheSameOrderByPerl) {
    // Enough rows for several levels of index blocks.
    DATA4* d = make_table(code, dir + "/jobs", 3000);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(D4CLOSE(d), 0);
    d = D4OPEN(&code, (dir + "/jobs").c_str());
    // A null name stands for the index that shares the table's name, here jobs.mdx.
    ASSERT_NE(I4OPEN(d, nullptr), nullptr);
    std::string path = script(dir, "tag.pl", kPerlTag);
    for (const TAG4INFO* t = kTags; t->name; ++t) {
        D4TAG_SELECT(d, D4TAG(d, t->name));
        std::string ours;
        // D4TOP and D4SKIP return 0 while they stand on a row; the end of the tag gives another
        // code and stops the walk.
        for (int r = D4TOP(d); r == 0; r = D4SKIP(d, 1)) {
            if (!ours.empty()) ours += ',';
            ours += std::to_string(D4RECNO(d));
        }
        std::string perl = run("perl " + path + " " + dir + "/jobs.mdx '" + t->name + "'");
        EXPECT_EQ(perl, ours + "\n") << "tag " << t->name;
    }
    // Seeks go down the branch blocks: both land on the same first row of a key.
    std::string seek = script(dir, "seek.pl", R"(
use XBase::Index;
my $i = XBase::Index->new($ARGV[0], 'tag' => 'To+') or die XBase::Index->errstr;
$i->prepare_select_eq($ARGV[1]);
my ($key, $rec) = $i->fetch;
print "$rec\n";
)");
    D4TAG_SELECT(d, D4TAG(d, "To+"));
    // The tag stores upper-cased names, so the keys are given in upper case. ADAMS belongs to rows
    // 2 and 4 among others, and both readers must answer 2.
    for (const char* key : {"ADAMS", "BAKER", "MILLER", "O'HARA", "ZORN"}) {
        char padded[32];
        // The Perl side gets the key at the full 20 characters of NAME, while D4SEEK takes it
        // unpadded.
        std::snprintf(padded, sizeof padded, "%-20s", key);
        ASSERT_EQ(D4SEEK(d, key), 0) << key;
        // Double quotes around the key let the apostrophe of O'HARA through the shell.
        EXPECT_EQ(run("perl " + seek + " " + dir + "/jobs.mdx \"" + padded + "\""),
                  std::to_string(D4RECNO(d)) + "\n")
            << key;
    }
    EXPECT_EQ(D4CLOSE(d), 0);
}

// Short calls change the index blocks in place: leaves split, go empty and move, the root is no
// longer the last block. Perl still walks every tag in our order.
TEST_F(PeersTest, TagsChangedInPlaceReadInTheSameOrderByPerl) {
    DATA4* d = make_table(code, dir + "/jobs", 1500);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(D4CLOSE(d), 0);
    // Makes 500 separate open, change and close rounds. One long session would not change the
    // index file as often.
    for (long r = 1; r <= 1500; r += 3) {
        d = D4OPEN(&code, (dir + "/jobs").c_str());
        ASSERT_NE(d, nullptr);
        ASSERT_NE(I4OPEN(d, nullptr), nullptr);
        ASSERT_EQ(D4GO(d, r), 0);
        char status[8];
        // Rows below 700 get 999, above every value make_table produces, so their keys gather at
        // one end of the status tags. Later rows get 0 to -49: row 703 gives -3.
        std::snprintf(status, sizeof status, "%5ld", r < 700 ? 999 : -(r % 50));
        // "zz" sorts behind ZORN, which moves 233 keys to the end of To+. The other rows spread
        // over the first five names.
        F4ASSIGN(D4FIELD(d, "NAME"), r < 700 ? "zz" : kNames[r % 5]);
        F4ASSIGN(D4FIELD(d, "STATUS"), status);
        ASSERT_EQ(D4CLOSE(d), 0);
    }
    d = D4OPEN(&code, (dir + "/jobs").c_str());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(I4OPEN(d, nullptr), nullptr);
    std::string path = script(dir, "tag.pl", kPerlTag);
    for (const TAG4INFO* t = kTags; t->name; ++t) {
        D4TAG_SELECT(d, D4TAG(d, t->name));
        std::string ours;
        for (int r = D4TOP(d); r == 0; r = D4SKIP(d, 1)) {
            if (!ours.empty()) ours += ',';
            ours += std::to_string(D4RECNO(d));
        }
        std::string perl = run("perl " + path + " " + dir + "/jobs.mdx '" + t->name + "'");
        EXPECT_EQ(perl, ours + "\n") << "tag " << t->name;
    }
    EXPECT_EQ(D4CLOSE(d), 0);
}

TEST_F(PeersTest, TablesWrittenByPerlAndPythonReadByUs) {
    // The third row, t[2], is deleted inside a with block, as the dbf module wants changes to a
    // record made there. None stores a blank date.
    std::string py = R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], 'JOB C(5); NAME C(20); STATUS N(5,0); AMOUNT N(8,2); OK L; DUE D', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('    7', 'Zeta', 5, -1.25, True, datetime.date(2026, 12, 21)))
t.append(('   12', 'alpha beta', -3, 1000.5, False, None))
t.append(('    1', 'gone', 1, 0, False, datetime.date(1999, 1, 2)))
with t[2] as r:
    dbf.delete(r)
t.close()
)";
    // Stores the same three rows as the Python script, with record numbers from 0 and undef for
    // the blank date.
    std::string pl = R"(
use XBase;
my $t = XBase->create('name' => $ARGV[0], 'field_names' => ['JOB', 'NAME', 'STATUS', 'AMOUNT', 'OK', 'DUE'],
    'field_types' => ['C', 'C', 'N', 'N', 'L', 'D'], 'field_lengths' => [5, 20, 5, 8, 1, 8],
    'field_decimals' => [0, 0, 0, 2, 0, 0]) or die XBase->errstr;
$t->set_record(0, '    7', 'Zeta', 5, -1.25, 1, '20261221');
$t->set_record(1, '   12', 'alpha beta', -3, 1000.5, 0, undef);
$t->set_record(2, '    1', 'gone', 1, 0, 0, '19990102');
$t->delete_record(2);
$t->close;
)";
    const std::string expected = "0|7|Zeta|5|-1.25|1|20261221\n"
                                 "0|12|alpha beta|-3|1000.50|0|\n"
                                 "1|1|gone|1|0.00|0|19990102\n";
    struct Case {
        const char* writer;
        std::string command;
        const char* base;
    } cases[] = {
        {"python", "/usr/bin/python3 " + script(dir, "w.py", py) + " " + dir + "/py.dbf 2>&1",
         "/py"},
        {"perl", "perl " + script(dir, "w.pl", pl) + " " + dir + "/pl.dbf 2>&1", "/pl"},
    };
    for (auto& c : cases) {
        ASSERT_EQ(run(c.command), "") << c.writer;
        DATA4* d = D4OPEN(&code, (dir + c.base).c_str());
        ASSERT_NE(d, nullptr) << c.writer;
        std::string got = our_rows(d);
        // Numbers as a reader would print them with two decimals.
        std::string normal;
        std::istringstream in(got);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> parts;
            std::stringstream ls(line);
            for (std::string p; std::getline(ls, p, '|');)
                parts.push_back(p);
            // getline yields no part after a final separator, so a row with a blank DUE splits
            // into six. The resize puts the empty seventh back.
            parts.resize(7);
            char amount[32];
            // The writers may store fewer decimals than the field declares, so 1000.5 and 1000.50
            // are brought to one form before the comparison.
            std::snprintf(amount, sizeof amount, "%.2f", std::atof(parts[4].c_str()));
            parts[4] = amount;
            for (size_t i = 0; i < parts.size(); ++i)
                normal += (i ? "|" : "") + parts[i];
            normal += "\n";
        }
        EXPECT_EQ(normal, expected) << c.writer;

        // Our index over their table, and our appends to it, read back by them.
        ASSERT_NE(I4CREATE(d, nullptr, kTags), nullptr) << c.writer;
        D4TAG_SELECT(d, D4TAG(d, "Status+"));
        std::vector<long> order;
        for (int r = D4TOP(d); r == 0; r = D4SKIP(d, 1))
            order.push_back(D4RECNO(d));
        // The statuses are 5, -3 and 1, so ascending order is rows 2, 3, 1. The deleted third row
        // keeps its key.
        EXPECT_EQ(order, (std::vector<long>{2, 3, 1})) << c.writer;
        EXPECT_EQ(D4CLOSE(d), 0);
        std::string perl =
            run("perl " + script(dir, "tag.pl", kPerlTag) + " " + dir + c.base + ".mdx Status+");
        EXPECT_EQ(perl, "2,3,1\n") << c.writer;
    }
}

} // namespace

namespace {

TEST_F(PeersTest, TablesWithMemosFromPerlAndPythonOpen) {
    // The Perl one-liner stands in single quotes so that the shell leaves $t alone. The Python one
    // uses single quotes inside and so stands in double ones.
    struct Case {
        const char* writer;
        std::string command;
        const char* base;
    } cases[] = {
        {"perl",
         "perl -MXBase -e '$t = XBase->create(\"name\" => \"" + dir +
             "/pm.dbf\", \"field_names\" => [\"NAME\", \"NOTE\"], \"field_types\" => [\"C\", "
             "\"M\"], \"field_lengths\" => [10, 10], \"field_decimals\" => [0, 0]) or die; "
             "$t->set_record(0, \"first\", \"a long note\"); $t->close' 2>&1",
         "/pm"},
        {"python",
         "/usr/bin/python3 -c \"import dbf; t = dbf.Table('" + dir +
             "/ym', 'NAME C(10); NOTE M', dbf_type='db3'); t.open(dbf.READ_WRITE); "
             "t.append(('first', 'memo text')); t.close()\" 2>&1",
         "/ym"},
    };
    for (auto& c : cases) {
        ASSERT_EQ(run(c.command), "") << c.writer;
        std::ifstream f(dir + c.base + ".dbf", std::ios::binary);
        // 0x83 is the version byte of a dBASE III table with a memo file, so this shows that the
        // peer really wrote that form before we open it.
        EXPECT_EQ(f.get(), 0x83) << c.writer;
        DATA4* d = D4OPEN(&code, (dir + c.base).c_str());
        ASSERT_NE(d, nullptr) << c.writer;
        EXPECT_EQ(D4RECCOUNT(d), 1);
        ASSERT_EQ(D4GO(d, 1), 0);
        EXPECT_EQ(trimmed(F4STR(D4FIELD(d, "NAME"))), "first") << c.writer;
        FIELD4* note = D4FIELD(d, "NOTE");
        EXPECT_EQ(F4TYPE(note), 'M');
        EXPECT_GT(F4LONG(note), 0) << c.writer << ": the memo's block number";
        EXPECT_EQ(D4CLOSE(d), 0);
    }
}

} // namespace
