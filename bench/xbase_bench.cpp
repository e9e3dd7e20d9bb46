// The dBASE engine beside Xbase64 (NDX indexes) and SQLite (same indexes, one transaction):
// append 100 000 rows to a table with three tags, seek 100 000 keys, walk a tag, and pack
// after deleting every tenth row; and short calls on the 100 000-row table that open it, seek one
// key, change that row and close it again (SQLite: open a connection, one UPDATE, close). All three
// tags are character tags of widths 8, 20 and 8: the packaged Xbase64 fails on numeric NDX keys and
// on odd key widths. The steps run in order on the files of the step before; the ratios are printed
// at the end.
#include "xbase.h"
#include "xbase_host.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xbase64/xbase64.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every step hands its body to timed, which runs it against the clock and stores the seconds under
// engine and step name. The engines take their rows and keys from the single data() object, so
// they do the same work on the same values. Each engine passes its open table or connection from
// step to step through globals: append creates it, pack closes it. The registered lambda puts the
// steps in that order during static initialization, and the destructor of report prints the ratio
// table when the program ends.
constexpr int kRows = 100000;
constexpr int kCycles = 1000; // open, seek, change, close

// The input shared by the engines, built once: ids, names and statuses are parallel vectors with
// one entry per row. The object also owns the temporary directory that holds the database files,
// so the files last until the program exits.
struct Data {
    std::vector<std::string> ids, names, statuses;
    std::vector<int> seek_order;
    std::string dir;
    Data() {
        // The fixed seed gives the same rows and seek order on each run with the same standard
        // library, which keeps timings comparable.
        std::mt19937 rng(7);
        std::vector<int> perm(kRows);
        for (int i = 0; i < kRows; ++i)
            perm[i] = i;
        std::shuffle(perm.begin(), perm.end(), rng);
        const char* syll[] = {"ka", "ro", "mi", "ne", "su", "ta", "lo", "vi", "ber", "an"};
        for (int i = 0; i < kRows; ++i) {
            char id[16], st[16];
            // Zero padding to the full key width makes text order equal number order: 42 becomes
            // "00000042". As perm is a permutation of 0 to 99999, each id occurs once.
            std::snprintf(id, sizeof id, "%08d", perm[i]);
            // The values run from -1000 to 999, right-aligned to the width of the STATUS field.
            // With 100 000 rows over 2000 values, this tag holds many duplicate keys.
            std::snprintf(st, sizeof st, "%8d", int(rng() % 2000) - 1000);
            std::string name;
            // Two to five syllables of at most three letters make names of 4 to 15 characters,
            // which fit the 20-character field.
            for (int k = 0, n = 2 + int(rng() % 4); k < n; ++k)
                name += syll[rng() % 10];
            // About half the names start with a capital. Subtracting 32 turns a lower-case ASCII
            // letter into its capital ('k' is 107, 'K' is 75), and the syllables all start with
            // one. The mixture gives the UPPER(NAME) key real folding to do.
            if (rng() % 2) name[0] = char(name[0] - 32);
            ids.push_back(id);
            names.push_back(name);
            statuses.push_back(st);
        }
        // The seek keys are the ids again in a second random order, so each key exists and the
        // seeks don't follow the order of insertion.
        seek_order = perm;
        std::shuffle(seek_order.begin(), seek_order.end(), rng);
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char t[] = "/tmp/xbase-bench-XXXXXX";
        dir = mkdtemp(t);
    }
    ~Data() { std::system(("rm -rf " + dir).c_str()); }
};

// Built on the first call and destroyed at exit, which is also when the directory is removed.
Data& data() {
    static Data d;
    return d;
}

// Seconds per engine and step, for the ratio table.
std::map<std::string, std::map<std::string, double>>& results() {
    static auto* r = new std::map<std::string, std::map<std::string, double>>; // outlives report
    return *r;
}

// Prints from its destructor, after the benchmarks have finished. With no step recorded, as when
// the benchmarks are only listed, it prints nothing.
struct Report {
    ~Report() {
        auto& r = results();
        if (r.empty()) return;
        std::printf("\n%-8s %12s %12s %12s %14s %14s\n", "step", "ours ms", "xbase64 ms",
                    "sqlite ms", "xbase64/ours", "sqlite/ours");
        for (const char* step : {"append", "seek", "walk", "cycle", "pack"}) {
            // The map's operator[] adds 0 for a step that was not run, so the missing xbase64 seek
            // and cycle, or steps left out by a filter, print as 0.0.
            double o = r["ours"][step], x = r["xbase64"][step], s = r["sqlite"][step];
            // A ratio above 1 means the other engine took longer: 50 ms here against 200 ms there
            // prints 4.00. The test on o avoids a division by zero when our step has no time.
            std::printf("%-8s %12.1f %12.1f %12.1f %14.2f %14.2f\n", step, o * 1e3, x * 1e3,
                        s * 1e3, o > 0 ? x / o : 0, o > 0 ? s / o : 0);
        }
        std::printf("(xbase64: no seek or cycle, walk in record order; see the source)\n");
        std::printf("(cycle: %d times open, seek one key, change the row, close)\n", kCycles);
    }
} report;

// Times the whole call of f with the steady clock and reports it as manual time, which is why the
// steps are registered with UseManualTime. A repeated run overwrites the stored value, so the
// ratio table shows the last one.
template <class F> void timed(benchmark::State& state, const char* engine, const char* step, F f) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        f(state);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        results()[engine][step] = s;
    }
}

// ---- ours ----

CODE4 code;
// Set by the append step and used by seek and walk. The cycle step closes it and opens it anew,
// and pack closes it for good.
DATA4* table = nullptr;

void Ours_Append(benchmark::State& state) {
    timed(state, "ours", "append", [](benchmark::State& st) {
        xbase_allow_host_paths(true);
        D4INIT(&code);
        code.safety = 0;
        code.autoOpen = 0;
        // An entry with a null name ends the field list, and likewise the tag list below.
        static const FIELD4INFO fields[] = {
            {"ID", 'C', 8, 0}, {"NAME", 'C', 20, 0}, {"STATUS", 'C', 8, 0}, {nullptr, 0, 0, 0}};
        // The NAME tag is on the upper-cased name, the same expression the other two engines
        // index.
        static const TAG4INFO tags[] = {{"ID", "ID", nullptr, 0, 0},
                                        {"NAME", "UPPER(NAME)", nullptr, 0, 0},
                                        {"STATUS", "STATUS", nullptr, 0, 0},
                                        {nullptr, nullptr, nullptr, 0, 0}};
        table = D4CREATE(&code, (data().dir + "/ours").c_str(), fields, tags);
        if (!table) return st.SkipWithError("create failed");
        // The fields are looked up once, before the loop, so that the rows pay only for assigning
        // and appending.
        FIELD4 *id = D4FIELD(table, "ID"), *name = D4FIELD(table, "NAME"),
               *status = D4FIELD(table, "STATUS");
        for (int i = 0; i < kRows; ++i) {
            D4APPEND_START(table, 0);
            F4ASSIGN(id, data().ids[i].c_str());
            F4ASSIGN(name, data().names[i].c_str());
            F4ASSIGN(status, data().statuses[i].c_str());
            if (D4APPEND(table) != 0) return st.SkipWithError("append failed");
        }
        D4UNLOCK_ALL(table); // rows and index files on disk
    });
}

void Ours_Seek(benchmark::State& state) {
    timed(state, "ours", "seek", [](benchmark::State& st) {
        // D4SEEK searches the selected tag, so ID has to be selected first. The keys are formatted
        // exactly as the ids were stored, at the full width of 8.
        D4TAG_SELECT(table, D4TAG(table, "ID"));
        char key[16];
        for (int k : data().seek_order) {
            std::snprintf(key, sizeof key, "%08d", k);
            if (D4SEEK(table, key) != 0) return st.SkipWithError("key not found");
        }
    });
}

void Ours_Walk(benchmark::State& state) {
    timed(state, "ours", "walk", [](benchmark::State& st) {
        D4TAG_SELECT(table, D4TAG(table, "NAME"));
        FIELD4* name = D4FIELD(table, "NAME");
        long n = 0, sum = 0;
        // A return of 0 means the table stands on a row; the first other value ends the loop.
        // Reading one character of the name makes each step touch the record and not just the
        // index.
        for (int r = D4TOP(table); r == 0; r = D4SKIP(table, 1), ++n)
            sum += F4STR(name)[0];
        // Keeps the compiler from dropping the reads, whose sum is not used otherwise.
        benchmark::DoNotOptimize(sum);
        if (n != kRows) st.SkipWithError("walk incomplete");
    });
}

// The first open reads the index file; the later ones find it unchanged.
void Ours_Cycle(benchmark::State& state) {
    timed(state, "ours", "cycle", [](benchmark::State& st) {
        // The handle left by the earlier steps is closed first, so that each round opens the table
        // from a closed state.
        D4CLOSE(table);
        std::string base = data().dir + "/ours";
        char key[16], status[16];
        for (int i = 0; i < kCycles; ++i) {
            DATA4* d = D4OPEN(&code, base.c_str());
            // autoOpen was set to 0 in the append step, so the index is opened by a call of its
            // own.
            if (!d || !I4OPEN(d, nullptr)) return st.SkipWithError("open failed");
            D4TAG_SELECT(d, D4TAG(d, "ID"));
            // The first 1000 entries of seek_order are distinct, so each round changes another
            // row. Sqlite_Cycle uses the same keys and the same new values.
            std::snprintf(key, sizeof key, "%08d", data().seek_order[size_t(i)]);
            if (D4SEEK(d, key) != 0) return st.SkipWithError("key not found");
            std::snprintf(status, sizeof status, "%8d", i);
            // STATUS has a tag of its own, so the change concerns an index key as well as the
            // record.
            F4ASSIGN(D4FIELD(d, "STATUS"), status);
            if (D4CLOSE(d) != 0) return st.SkipWithError("close failed");
        }
        // The pack step works on the global table, so it is opened again here, together with its
        // index.
        table = D4OPEN(&code, base.c_str());
        if (!table || !I4OPEN(table, nullptr)) st.SkipWithError("reopen failed");
    });
}

void Ours_Pack(benchmark::State& state) {
    timed(state, "ours", "pack", [](benchmark::State& st) {
        D4TAG_SELECT(table, nullptr);
        // Record numbers start at 1, so this marks 10, 20 and so on up to 100 000: 10 000 rows,
        // which leaves 90 000 for the check after the pack.
        for (long r = 10; r <= kRows; r += 10) {
            D4GO(table, r);
            D4DELETE(table);
        }
        if (D4PACK(table) != 0 || D4RECCOUNT(table) != kRows - kRows / 10)
            st.SkipWithError("pack failed");
        D4CLOSE(table);
    });
}

// ---- Xbase64 ----

// The packaged Xbase64 objects are larger than its headers declare: give them room.
template <class T, class... A> T* make_xb(A... a) {
    // The block is zeroed and holds four times the declared size plus 64 KB; the object is then
    // constructed at its start. It has to be destroyed by hand if ever, since plain delete does
    // not match calloc.
    void* p = std::calloc(1, sizeof(T) * 4 + 65536);
    return new (p) T(a...);
}

// These objects are created by the append step and used by the walk and pack steps, so append has
// to run first.
xbXBase* xb = nullptr;
xbDbf* xdbf = nullptr;
xbNdx *xid = nullptr, *xname = nullptr, *xstatus = nullptr;

void Xbase64_Append(benchmark::State& state) {
    timed(state, "xbase64", "append", [](benchmark::State& st) {
        xbSchema schema[] = {
            {"ID", 'C', 8, 0}, {"NAME", 'C', 20, 0}, {"STATUS", 'C', 8, 0}, {"", 0, 0, 0}};
        xb = make_xb<xbXBase>();
        xdbf = make_xb<xbDbf>(xb);
        std::string base = data().dir + "/xb";
        if (xdbf->CreateDatabase((base + ".dbf").c_str(), schema, XB_OVERLAY) != XB_NO_ERROR)
            return st.SkipWithError("create failed");
        xid = make_xb<xbNdx>(xdbf);
        xname = make_xb<xbNdx>(xdbf);
        xstatus = make_xb<xbNdx>(xdbf);
        // CreateIndex returns 0 on success, so the chain stops at the first index that fails. The
        // indexes are made while the table is empty, which puts the cost of filling them into the
        // append loop, as with the other engines.
        if (xid->CreateIndex((base + "id.ndx").c_str(), "ID", XB_NOT_UNIQUE, XB_OVERLAY) ||
            xname->CreateIndex((base + "nm.ndx").c_str(), "UPPER(NAME)", XB_NOT_UNIQUE,
                               XB_OVERLAY) ||
            xstatus->CreateIndex((base + "st.ndx").c_str(), "STATUS", XB_NOT_UNIQUE, XB_OVERLAY))
            return st.SkipWithError("index create failed");
        for (int i = 0; i < kRows; ++i) {
            // Clears the record buffer before the fields are set. PutField takes the position in
            // the schema: 0 is ID, 1 is NAME, 2 is STATUS.
            xdbf->BlankRecord();
            xdbf->PutField(xbShort(0), data().ids[i].c_str());
            xdbf->PutField(xbShort(1), data().names[i].c_str());
            xdbf->PutField(xbShort(2), data().statuses[i].c_str());
            if (xdbf->AppendRecord() != XB_NO_ERROR) return st.SkipWithError("append failed");
        }
    });
}

// The packaged Xbase64 cannot read its NDX files on a 64-bit host (node numbers come back with
// garbage high bits and every key read fails with a seek error): its seek is not measured, and
// its walk goes in record order.
void Xbase64_Walk(benchmark::State& state) {
    timed(state, "xbase64", "walk", [](benchmark::State& st) {
        long n = 0, sum = 0;
        char buf[32];
        // GetNextRecord returns something other than XB_NO_ERROR past the last record, which ends
        // the loop; the count then shows whether all rows were seen.
        for (int r = xdbf->GetFirstRecord(); r == XB_NO_ERROR; r = xdbf->GetNextRecord(), ++n) {
            xdbf->GetField(xbShort(1), buf);
            sum += buf[0];
        }
        benchmark::DoNotOptimize(sum);
        if (n != kRows) st.SkipWithError("walk incomplete");
    });
}

void Xbase64_Pack(benchmark::State& state) {
    timed(state, "xbase64", "pack", [](benchmark::State& st) {
        // The same record numbers as in Ours_Pack, so both engines drop the same rows.
        for (long r = 10; r <= kRows; r += 10) {
            xdbf->GetRecord(xbULong(r));
            xdbf->DeleteRecord();
        }
        if (xdbf->PackDatabase(F_SETLKW) != XB_NO_ERROR ||
            xdbf->NoOfRecords() != kRows - kRows / 10)
            st.SkipWithError("pack failed");
        xdbf->CloseDatabase();
    });
}

// ---- SQLite ----

sqlite3* db = nullptr;

// Runs a whole string of statements separated by semicolons on the shared connection. The result
// code is not passed on.
void exec(const char* sql) {
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

void Sqlite_Append(benchmark::State& state) {
    timed(state, "sqlite", "append", [](benchmark::State& st) {
        if (sqlite3_open((data().dir + "/sq.db").c_str(), &db) != SQLITE_OK)
            return st.SkipWithError("open failed");
        // The closing BEGIN starts the one transaction that holds all inserts until the COMMIT
        // below. Without it each insert would be a transaction of its own and pay for its own
        // commit.
        exec("CREATE TABLE t(id TEXT, name TEXT, status TEXT);"
             "CREATE INDEX t_id ON t(id); CREATE INDEX t_name ON t(upper(name));"
             "CREATE INDEX t_status ON t(status); BEGIN;");
        sqlite3_stmt* ins;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &ins, nullptr);
        for (int i = 0; i < kRows; ++i) {
            // SQLITE_STATIC lets SQLite use the string without copying it. That needs the text to
            // stay unchanged while bound, and the vectors of data() do so until exit.
            sqlite3_bind_text(ins, 1, data().ids[i].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(ins, 2, data().names[i].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(ins, 3, data().statuses[i].c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(ins) != SQLITE_DONE) return st.SkipWithError("insert failed");
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        exec("COMMIT;");
    });
}

void Sqlite_Seek(benchmark::State& state) {
    timed(state, "sqlite", "seek", [](benchmark::State& st) {
        sqlite3_stmt* q;
        // The name is not part of the index on id, so SQLite has to fetch the table row too, not
        // just find the key.
        sqlite3_prepare_v2(db, "SELECT rowid, name FROM t WHERE id = ?", -1, &q, nullptr);
        char key[16];
        for (int k : data().seek_order) {
            std::snprintf(key, sizeof key, "%08d", k);
            // The key buffer is rewritten in each round, so SQLite is told to take its own copy.
            sqlite3_bind_text(q, 1, key, -1, SQLITE_TRANSIENT);
            if (sqlite3_step(q) != SQLITE_ROW) return st.SkipWithError("key not found");
            sqlite3_reset(q);
        }
        sqlite3_finalize(q);
    });
}

void Sqlite_Walk(benchmark::State& state) {
    timed(state, "sqlite", "walk", [](benchmark::State& st) {
        sqlite3_stmt* q;
        // The sort expression is the one t_name is built on, so SQLite can read the rows in index
        // order without sorting them.
        sqlite3_prepare_v2(db, "SELECT name FROM t ORDER BY upper(name)", -1, &q, nullptr);
        long n = 0, sum = 0;
        while (sqlite3_step(q) == SQLITE_ROW) {
            sum += sqlite3_column_text(q, 0)[0];
            ++n;
        }
        sqlite3_finalize(q);
        benchmark::DoNotOptimize(sum);
        if (n != kRows) st.SkipWithError("walk incomplete");
    });
}

void Sqlite_Cycle(benchmark::State& state) {
    timed(state, "sqlite", "cycle", [](benchmark::State& st) {
        char key[16], status[16];
        for (int i = 0; i < kCycles; ++i) {
            sqlite3* c = nullptr;
            if (sqlite3_open((data().dir + "/sq.db").c_str(), &c) != SQLITE_OK)
                return st.SkipWithError("open failed");
            sqlite3_stmt* q;
            sqlite3_prepare_v2(c, "UPDATE t SET status = ? WHERE id = ?", -1, &q, nullptr);
            std::snprintf(key, sizeof key, "%08d", data().seek_order[size_t(i)]);
            std::snprintf(status, sizeof status, "%8d", i);
            sqlite3_bind_text(q, 1, status, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(q, 2, key, -1, SQLITE_TRANSIENT);
            // An UPDATE that matches no row also ends with SQLITE_DONE, so the count of changed
            // rows is what proves that the key was found. It is read while the connection is still
            // open.
            bool ok = sqlite3_step(q) == SQLITE_DONE && sqlite3_changes(c) == 1;
            // The statement goes first, because sqlite3_close refuses to close a connection that
            // still has one. The result was saved in ok, so both are released before a failure is
            // reported.
            sqlite3_finalize(q);
            sqlite3_close(c);
            if (!ok) return st.SkipWithError("update failed");
        }
    });
}

void Sqlite_Pack(benchmark::State& state) {
    timed(state, "sqlite", "pack", [](benchmark::State&) {
        // The rows were inserted into an empty table, so rowids run from 1 and this removes the
        // same rows as the other engines' packs. VACUUM then rebuilds the file without them; it
        // cannot run inside a transaction, and the append step has already committed its own.
        exec("DELETE FROM t WHERE rowid % 10 = 0; VACUUM;");
        sqlite3_close(db);
    });
}

} // namespace

namespace {
// The initializer runs for its side effect of registering the steps. Within an engine the order of
// the list matters: append creates the files, the middle steps use them and pack ends with the
// close.
const bool registered = [] {
    const std::pair<const char*, void (*)(benchmark::State&)> steps[] = {
        {"Ours_Append", Ours_Append},
        {"Ours_Seek", Ours_Seek},
        {"Ours_Walk", Ours_Walk},
        {"Ours_Cycle", Ours_Cycle},
        {"Ours_Pack", Ours_Pack},
        {"Xbase64_Append", Xbase64_Append},
        {"Xbase64_WalkRecordOrder", Xbase64_Walk},
        {"Xbase64_Pack", Xbase64_Pack},
        {"Sqlite_Append", Sqlite_Append},
        {"Sqlite_Seek", Sqlite_Seek},
        {"Sqlite_Walk", Sqlite_Walk},
        {"Sqlite_Cycle", Sqlite_Cycle},
        {"Sqlite_Pack", Sqlite_Pack},
    };
    // One iteration per step, because a step changes the state it starts from: a second pack, for
    // example, would find its table closed.
    for (auto& [name, fn] : steps)
        benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(
            benchmark::kMillisecond);
    return true;
}();
} // namespace
