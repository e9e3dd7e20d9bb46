// 10 000 documents of two pages each: create, look up by label and by name, enumerate and
// delete half, in the fax document database and, as the reference, in SQLite.
// DOCDB_BENCH_DOCS changes the number of documents.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "internal.h"
#include "kernel.h"
#include "kscore.h"
#include "kestro/testenv.h"

using namespace kestro::docdb;

namespace {

// Runs five phases against one growing and then shrinking set of records, first in the fax
// document database and then in SQLite. The phases hand data on through function-local statics:
// docdb() keeps one state, sql() one for each durability setting. Create fills the label list that
// the later phases index, so the order of registration is also the order in which they must run.
// Lookups draw their indexes from probes(), and a wrong result or count is reported as a benchmark
// error.
int docs() {
    const char* env = std::getenv("DOCDB_BENCH_DOCS");
    // Text that atoi cannot read counts as 0 and is raised to 2, which keeps the modulus in
    // probes() above zero.
    return env ? std::max(2, std::atoi(env)) : 10000;
}

std::string name_of(int i) {
    // Both numbers are prime, so indexes below 100003 give distinct names, in an order unlike that
    // of creation: 1 gives 7919 and 13 gives 102947 - 100003 = 2944. The int product fits up to i
    // = 271181.
    return "Fax to customer " + std::to_string(i * 7919 % 100003);
}

// Labels probed by the lookups: a fixed random sample, most of them outside the cache.
std::vector<int> probes(int n) {
    // The standard fixes this generator's output, so both databases are probed at the same
    // indexes. Values lie in 0 to n - 1 and may repeat; n must not be 0.
    std::mt19937 rng(42);
    std::vector<int> out(1000);
    for (int& p : out)
        p = int(rng() % unsigned(n));
    return out;
}

struct DocDbState {
    std::unique_ptr<kestro::test::TempHome> home;
    std::vector<DWORD> labels;
};

DocDbState& docdb() {
    static DocDbState s;
    return s;
}

void DocDb_Create(benchmark::State& state) {
    DocDbState& s = docdb();
    s.home = std::make_unique<kestro::test::TempHome>();
    kestro::dos::make_dir("C:\\DOC");
    KSCORELIBMAIN(1, nullptr);
    ProgramProfile profile{};
    // Reads the whole profile, changes the document path and writes it back, so the other fields
    // keep their values.
    GETPROGRAMPROFILE(&profile);
    copy_text(profile.DocPath, sizeof profile.DocPath, "C:\\DOC\\");
    SETPROGRAMPROFILE(&profile);
    reset_shared();
    // Nobody is there to answer a dialog, so a message box ends the run with its text on stderr.
    // The return after abort() just gives the lambda its int result.
    kestro::ksdata::set_message_box_hook([](HWND, const char* text, const char*, UINT) {
        std::fprintf(stderr, "box: %s\n", text);
        std::abort();
        return 0;
    });
    if (KSDOCDBLIBMAIN(1, nullptr) != 1) state.SkipWithError("library start failed");
    const int n = docs();
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            // A document takes two calls on the same record: CREATEFAXDOC, then VALIDATEFAXDOC
            // once the page count, the first tag's range 1 to 2 and the name are filled in. The
            // label is read from the record after both.
            FaxDocRecord r{};
            r.wType = 3;
            char path[81];
            if (CREATEFAXDOC(&r, path, 0) != 0) state.SkipWithError("create");
            r.wPages = 2;
            r.DocTags[0].wFrom = 1;
            r.DocTags[0].wTo = 2;
            std::snprintf(r.szName, sizeof r.szName, "%s", name_of(i).c_str());
            if (VALIDATEFAXDOC(&r, 0) != 0) state.SkipWithError("validate");
            s.labels.push_back(r.FaxLabel);
        }
    }
    state.counters["docs"] = n;
}

void DocDb_LookupLabel(benchmark::State& state) {
    DocDbState& s = docdb();
    const std::vector<int> p = probes(int(s.labels.size()));
    for (auto _ : state)
        for (int i : p) {
            FaxDocRecord r{};
            if (GETFAXDOC(s.labels[size_t(i)], &r, 0) != 0 || r.wPages != 2)
                state.SkipWithError("lookup");
        }
    state.counters["lookups"] = double(p.size());
}

// Tells how the entry's text sorts against the key, ignoring case: 1 when the text is greater, -1
// when it is smaller. Numbers compare as text, so for the key "Fax to customer 7919" the entry
// "Fax to customer 15838" gives -1.
int16_t CALLBACK compare_name(const char* text, int16_t, LPARAM key, LONG) {
    const int c = lstrcmpi(reinterpret_cast<const char*>(key), text);
    return int16_t(c < 0 ? 1 : c > 0 ? -1 : 0);
}

void DocDb_LookupName(benchmark::State& state) {
    DocDbState& s = docdb();
    const std::vector<int> p = probes(int(s.labels.size()));
    for (auto _ : state) {
        Table t;
        if (open_doc_table(t, 0) != 0) state.SkipWithError("open");
        for (int i : p) {
            const std::string key = name_of(i);
            // Rank 0 stands for not found, so it is cleared for each key.
            LONG rank = 0;
            DBINARYSEARCHENTRIES(t.get(), compare_name, "LabelStr+", "LABELNAME",
                                 reinterpret_cast<LPARAM>(key.c_str()), &rank, 0);
            FaxDocRecord r{};
            // The rank is a position in the LabelStr+ order, so the fetch must name the same
            // index. The exact name comparison exposes a search that stopped at a neighbour.
            if (rank == 0 || DGETDATABASEENTRY(t.get(), rank, &r, -1, "LabelStr+", 0) != 0 ||
                key != r.szName)
                state.SkipWithError("name lookup");
        }
    }
    state.counters["lookups"] = double(p.size());
}

int16_t CALLBACK count_proc(void*, int16_t, LPARAM data, LONG) {
    ++*reinterpret_cast<long*>(data);
    return 0;
}

void DocDb_Enumerate(benchmark::State& state) {
    long seen = 0;
    for (auto _ : state) {
        // Cleared in each pass, so the check after the loop sees the count of one walk. It expects
        // one record per label and must therefore run before the delete phase.
        seen = 0;
        ENUMFAXDOCS(count_proc, reinterpret_cast<LPARAM>(&seen), 0);
    }
    if (seen != long(docdb().labels.size())) state.SkipWithError("enumeration count");
}

// Deletes the even indexes, 5000 of 10000, but leaves their labels in the list, so no lookup or
// count may follow.
void DocDb_DeleteHalf(benchmark::State& state) {
    DocDbState& s = docdb();
    for (auto _ : state)
        for (size_t i = 0; i < s.labels.size(); i += 2)
            if (DELETEFAXDOC(s.labels[i], 0) != 0) state.SkipWithError("delete");
    s.home.reset();
}

// The reference: the same records and work in SQLite, once with its default durable commits
// (as the dBASE engine syncs its files) and once without syncing.
struct SqlState {
    sqlite3* db = nullptr;
    std::string file;
    std::vector<int64_t> labels;
};

SqlState& sql(bool durable) {
    static SqlState s[2];
    return s[durable ? 1 : 0];
}

void exec(sqlite3* db, const char* q) {
    char* err = nullptr;
    if (sqlite3_exec(db, q, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err);
        std::abort();
    }
}

struct Stmt {
    sqlite3_stmt* s = nullptr;
    // A failed prepare leaves s null. Stepping it then returns an error code, which the callers'
    // result checks catch, and finalizing null does nothing.
    Stmt(sqlite3* db, const char* q) { sqlite3_prepare_v2(db, q, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
};

void Sqlite_Create(benchmark::State& state) {
    const bool durable = state.range(0) != 0;
    SqlState& s = sql(durable);
    s.file = "/tmp/docdb_bench_" + std::to_string(::getpid()) + (durable ? "d" : "") + ".sqlite";
    std::remove(s.file.c_str());
    sqlite3_open(s.file.c_str(), &s.db);
    if (!durable) exec(s.db, "PRAGMA synchronous=OFF");
    exec(s.db, "CREATE TABLE faxdoc(label INTEGER PRIMARY KEY, access INT, numpages INT, "
               "numdocs INT, date INT, time INT, type INT, control INT, labelname TEXT, "
               "folder INT, correspond TEXT, comment TEXT, start1 INT, end1 INT, doclabel1 INT)");
    // The index holds the upper-cased name, so the name lookup has to filter on the same
    // upper(labelname) expression to use it.
    exec(s.db, "CREATE INDEX labelstr ON faxdoc(upper(labelname))");
    exec(s.db, "CREATE TABLE ksxdoc(label INTEGER PRIMARY KEY, labelname TEXT, access INT, "
               "type INT, ksxname TEXT, tnvname TEXT, srcfile TEXT)");
    const int n = docs();
    for (auto _ : state) {
        // The first ? is parameter 1, the same one that ?1 names, so a single bind fills the label
        // and three derived names: label 1 gives 00000001, 00000001.dcx and 00000001.tnv.
        Stmt ksx(s.db, "INSERT INTO ksxdoc VALUES(?, printf('%08d', ?1), 1, 3, "
                       "printf('%08d.dcx', ?1), printf('%08d.tnv', ?1), '')");
        Stmt doc(s.db, "INSERT INTO faxdoc VALUES(?, 0, 2, 1, 0, 0, 3, 0, ?, 0, '', '', 1, 2, ?)");
        // No transaction is opened, so each insert commits by itself: 20000 commits for 10000
        // documents, which is where the durable setting shows.
        for (int i = 0; i < n; ++i) {
            const int64_t label = i + 1;
            sqlite3_bind_int64(ksx.s, 1, label);
            if (sqlite3_step(ksx.s) != SQLITE_DONE) state.SkipWithError("insert ksx");
            // A statement must be reset before its parameters can be bound again.
            sqlite3_reset(ksx.s);
            const std::string name = name_of(i);
            sqlite3_bind_int64(doc.s, 1, label);
            sqlite3_bind_text(doc.s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(doc.s, 3, label);
            if (sqlite3_step(doc.s) != SQLITE_DONE) state.SkipWithError("insert doc");
            sqlite3_reset(doc.s);
            s.labels.push_back(label);
        }
    }
    state.counters["docs"] = n;
}

void Sqlite_LookupLabel(benchmark::State& state) {
    const bool durable = state.range(0) != 0;
    SqlState& s = sql(durable);
    const std::vector<int> p = probes(int(s.labels.size()));
    for (auto _ : state) {
        Stmt q(s.db, "SELECT * FROM faxdoc WHERE label = ?");
        for (int i : p) {
            sqlite3_bind_int64(q.s, 1, s.labels[size_t(i)]);
            // Column numbers start at 0, so 2 is numpages.
            if (sqlite3_step(q.s) != SQLITE_ROW || sqlite3_column_int(q.s, 2) != 2)
                state.SkipWithError("lookup");
            sqlite3_reset(q.s);
        }
    }
    state.counters["lookups"] = double(p.size());
}

void Sqlite_LookupName(benchmark::State& state) {
    const bool durable = state.range(0) != 0;
    SqlState& s = sql(durable);
    const std::vector<int> p = probes(int(s.labels.size()));
    for (auto _ : state) {
        Stmt q(s.db, "SELECT * FROM faxdoc WHERE upper(labelname) = upper(?)");
        for (int i : p) {
            const std::string key = name_of(i);
            sqlite3_bind_text(q.s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(q.s) != SQLITE_ROW) state.SkipWithError("name lookup");
            sqlite3_reset(q.s);
        }
    }
    state.counters["lookups"] = double(p.size());
}

// The walk in label order; with `columns` it reads every column of every row, as the document
// walk hands each record over.
void sqlite_walk(benchmark::State& state, bool columns) {
    const bool durable = state.range(0) != 0;
    SqlState& s = sql(durable);
    long seen = 0;
    for (auto _ : state) {
        seen = 0;
        Stmt q(s.db, "SELECT * FROM faxdoc ORDER BY label");
        int64_t sum = 0;
        while (sqlite3_step(q.s) == SQLITE_ROW) {
            // Without columns, n is 0 and the row is stepped over unread. With them, a text adds
            // its byte length and first byte, an integer its value; an empty text adds 0.
            for (int c = 0, n = columns ? sqlite3_column_count(q.s) : 0; c < n; ++c)
                if (sqlite3_column_type(q.s, c) == SQLITE_TEXT)
                    sum += sqlite3_column_bytes(q.s, c) + *sqlite3_column_text(q.s, c);
                else
                    sum += sqlite3_column_int64(q.s, c);
            ++seen;
        }
        benchmark::DoNotOptimize(sum);
    }
    if (seen != long(s.labels.size())) state.SkipWithError("enumeration count");
}

void Sqlite_Enumerate(benchmark::State& state) {
    sqlite_walk(state, false);
}
void Sqlite_EnumerateColumns(benchmark::State& state) {
    sqlite_walk(state, true);
}

void Sqlite_DeleteHalf(benchmark::State& state) {
    const bool durable = state.range(0) != 0;
    SqlState& s = sql(durable);
    for (auto _ : state) {
        // The first two statements find the ksxdoc row through faxdoc, so the faxdoc row must go
        // last. With access starting at 1, the update brings it to 0 and the second statement then
        // removes the row.
        Stmt unlink(s.db, "UPDATE ksxdoc SET access = access - 1 WHERE label = "
                          "(SELECT doclabel1 FROM faxdoc WHERE label = ?)");
        Stmt gone(s.db, "DELETE FROM ksxdoc WHERE access <= 0 AND label = "
                        "(SELECT doclabel1 FROM faxdoc WHERE label = ?)");
        Stmt del(s.db, "DELETE FROM faxdoc WHERE label = ?");
        for (size_t i = 0; i < s.labels.size(); i += 2)
            for (sqlite3_stmt* st : {unlink.s, gone.s, del.s}) {
                sqlite3_bind_int64(st, 1, s.labels[i]);
                if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("delete");
                sqlite3_reset(st);
            }
    }
    // The statements were finalized at the end of the loop body; sqlite3_close refuses a
    // connection that still has some.
    sqlite3_close(s.db);
    std::remove(s.file.c_str());
}

} // namespace

// One iteration, because creating and deleting change the data that the later phases depend on.
#define PHASE(f) BENCHMARK(f)->Iterations(1)->Unit(benchmark::kMillisecond)
PHASE(DocDb_Create);
PHASE(DocDb_LookupLabel);
PHASE(DocDb_LookupName);
PHASE(DocDb_Enumerate);
PHASE(DocDb_DeleteHalf);
// Arg(1) comes first, so each step runs durable and then unsynced; the phases read the value with
// state.range(0).
#define SQL_PHASE(f) PHASE(f)->ArgName("durable")->Arg(1)->Arg(0)
SQL_PHASE(Sqlite_Create);
SQL_PHASE(Sqlite_LookupLabel);
SQL_PHASE(Sqlite_LookupName);
SQL_PHASE(Sqlite_Enumerate);
SQL_PHASE(Sqlite_EnumerateColumns);
SQL_PHASE(Sqlite_DeleteHalf);
