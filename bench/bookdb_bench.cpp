// Finding entries in a phone book of 50 000 entries by name and by company, beside SQLite with
// the same three indexes. KSBOOKDB opens the book for every call, as the phone book user
// interface calls it; SQLite is measured both with a connection held open and opened per
// lookup. The dBASE engine's own seek on a table held open is shown as well. Ratios at the end.
#include "ksbookdb.h"
#include "xbase.h"

#include <kestro/host.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds one made-up phone book twice, as a dBASE table through the phone book calls and as an
// SQLite table, then times the same shuffled key lookups against both. The first runner to call
// data() builds both stores before it starts its clock. Each runner hands its mean time to note(),
// which files it in results() under a text key such as "kit_name". The destructor of a static
// Report object reads those keys back at process exit and prints the table, so the spellings on
// both sides must agree.
constexpr int kEntries = 50000;
constexpr const char* kBook = "C:\\PB\\BIG.DBF";

// Works on its own copy, so the stored names keep their case. The cast matters because toupper is
// undefined for a negative char.
std::string upper(std::string s) {
    for (auto& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Entry i has its last name, first name and company at index i of the three vectors. Both stores
// are filled from them in that order, and the lookup keys are taken from them later.
struct Data {
    std::vector<std::string> last, first, company;
    std::vector<int> order; // lookup order
    std::string home, sqlite_path;
    Data() {
        // The fixed seed makes the generator give the same words on every run, so runs can be
        // compared.
        std::mt19937 rng(11);
        const char* syll[] = {"ka", "ro", "mi", "ne", "su", "ta", "lo", "vi", "ber", "an"};
        auto word = [&](int n) {
            std::string w;
            for (int k = 0; k < n; ++k)
                w += syll[rng() % 10];
            w[0] = char(std::toupper(static_cast<unsigned char>(w[0])));
            return w;
        };
        for (int i = 0; i < kEntries; ++i) {
            char tail[8];
            std::snprintf(tail, sizeof tail, "%05d", i);
            // The five-digit tail makes each last name and company unique, so a key leads to one
            // entry. Four syllables of three letters plus the tail come to 17 characters, so the
            // cut at 20 never removes a digit.
            last.push_back((word(2 + int(rng() % 3)) + tail).substr(0, 20));
            first.push_back(word(2));
            company.push_back((word(3) + " " + tail + " Ltd").substr(0, 50));
        }
        for (int i = 0; i < kEntries; ++i)
            order.push_back(i);
        // Neighbouring lookups land in unrelated parts of the index instead of walking it in
        // insertion order.
        std::shuffle(order.begin(), order.end(), rng);
        char t[] = "/tmp/bookdb-bench-XXXXXX";
        home = mkdtemp(t);
        // The home and its c/PB folder must be in place before build_book() uses a path under
        // C:\PB.
        setenv("KESTRO_HOME", home.c_str(), 1);
        kestro::reset_for_tests();
        std::filesystem::create_directories(home + "/c/PB");
        build_book();
        sqlite_path = home + "/book.sqlite";
        build_sqlite();
    }
    ~Data() { std::filesystem::remove_all(home); }

    // Any failure aborts the process, since times taken on a partly filled book would mean
    // nothing.
    void build_book() {
        if (CREATEPHONEBOOK(kBook) != PB_OK) std::abort();
        SLINIT();
        HGLOBAL h = SLOPENDBFILE(kBook, PBTYPE_DBASE, 1);
        if (!h) std::abort();
        for (int i = 0; i < kEntries; ++i) {
            PhoneBookEntry e;
            INITPHONEBOOKPBENTRY(&e);
            // These copies check no length; they rely on the constructor's limits of 20 characters
            // for the last name, 6 for the first and 50 for the company.
            std::strcpy(e.lastName, last[size_t(i)].c_str());
            std::strcpy(e.firstName, first[size_t(i)].c_str());
            std::strcpy(e.company, company[size_t(i)].c_str());
            std::snprintf(e.slots[0].number, sizeof e.slots[0].number, "555-%05d", i);
            if (SLADDPHONEBOOKENTRY(h, &e) != PB_OK) std::abort();
        }
        if (SLCLOSEDBFILE(h) != PB_OK) std::abort();
    }

    void build_sqlite() {
        sqlite3* db = nullptr;
        sqlite3_open(sqlite_path.c_str(), &db);
        // The indexes are on expressions, so SQLite uses them only for queries that repeat the
        // same expression. The closing BEGIN puts all the inserts into one transaction, which
        // spares a commit for every row.
        sqlite3_exec(db,
                     "CREATE TABLE book(recid TEXT, lname TEXT, fname TEXT, company TEXT, "
                     "phnum1 TEXT);"
                     "CREATE INDEX by_id ON book(upper(recid));"
                     "CREATE INDEX by_name ON book(upper(lname) || upper(fname));"
                     "CREATE INDEX by_company ON book(upper(company));"
                     "BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO book VALUES(?,?,?,?,?)", -1, &st, nullptr);
        for (int i = 0; i < kEntries; ++i) {
            char id[16], phone[16];
            std::snprintf(id, sizeof id, "R%05d", i);
            std::snprintf(phone, sizeof phone, "555-%05d", i);
            // The id and phone buffers end with each pass while the binding stays on the
            // statement, so SQLite is told to copy them. The names live in the vectors, which
            // outlast the statement, and are bound without a copy.
            sqlite3_bind_text(st, 1, id, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, last[size_t(i)].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 3, first[size_t(i)].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 4, company[size_t(i)].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 5, phone, -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        // The statement has to go first: sqlite3_close refuses a connection that still has one.
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
};

Data& data() {
    static Data d;
    return d;
}

// The map is first made after the global report object, so an ordinary static would be destroyed
// before the report reads it.
std::map<std::string, double>& results() {
    static auto* r = new std::map<std::string, double>; // outlives the report
    return *r;
}

// The library may call a benchmark several times with different iteration counts; each call
// replaces the entry, so the last run is the one printed. For example, 0.5 s over 10 000
// iterations is stored as 0.00005 and printed as 50.0.
void note(const benchmark::State& state, const char* name, double seconds) {
    if (state.iterations() > 0) results()[name] = seconds / double(state.iterations());
}

struct Report {
    ~Report() {
        auto& r = results();
        if (r.empty()) return;
        std::printf("\nmicroseconds per lookup in a book of %d entries\n", kEntries);
        std::printf("%-8s %10s %10s %10s %12s %12s %14s %14s\n", "by", "ksbookdb", "kit open",
                    "kit held", "sqlite held", "sqlite open", "ksbookdb/sqh", "ksbookdb/sqo");
        for (const char* by : {"name", "company"}) {
            std::string k = by;
            // Indexing the map adds a zero for a benchmark that was filtered out, so its column
            // shows 0.0, and the ratios below test their divisor first.
            double o = r["ksbookdb_" + k], ko = r["kitopen_" + k], e = r["kit_" + k],
                   s = r["sqlite_" + k], so = r["sqliteopen_" + k];
            std::printf("%-8s %10.1f %10.1f %10.1f %12.1f %12.1f %14.2f %14.2f\n", by, o * 1e6,
                        ko * 1e6, e * 1e6, s * 1e6, so * 1e6, s > 0 ? o / s : 0,
                        so > 0 ? o / so : 0);
        }
    }
};
Report report;

// The phone book user interface's comparators: upper-cased texts against the key.
int16_t CALLBACK compare_text(LPSTR text, int16_t, LPARAM key) {
    // The key arrives as a pointer inside the LPARAM and must already be in upper case, because
    // only the entry's text is converted here.
    return int16_t(std::strcmp(upper(text).c_str(), reinterpret_cast<const char*>(key)));
}

void run_ksbookdb(benchmark::State& state, bool by_name) {
    Data& d = data();
    size_t i = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The index wraps after 50 000 lookups, and every run starts again at the head of the same
        // order.
        int n = d.order[i++ % d.order.size()];
        std::string key = upper(by_name ? d.last[size_t(n)] : d.company[size_t(n)]);
        // Zero stands for "not found", so it must be set before each search.
        LONG pos = 0;
        BINARYSEARCHENTRIES(kBook, compare_text, by_name ? "Name" : "Company",
                            by_name ? "PB_LNAME" : "PB_COMPANY", LPARAM(key.c_str()), &pos);
        if (pos == 0) state.SkipWithError("not found");
        benchmark::DoNotOptimize(pos);
    }
    note(state, by_name ? "ksbookdb_name" : "ksbookdb_company",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

void run_kit(benchmark::State& state, bool by_name) {
    Data& d = data();
    CODE4 code;
    D4INIT(&code);
    code.autoOpen = 0;
    DATA4* t = D4OPEN(&code, "C:\\PB\\BIG");
    // One test covers both opens, since the index pointer stays null when the table did not open.
    INDEX4* ix = t ? I4OPEN(t, nullptr) : nullptr;
    if (!ix) {
        state.SkipWithError("cannot open");
        return;
    }
    // The seek follows the selected tag, so this must come before the loop.
    D4TAG_SELECT(t, D4TAG(t, by_name ? "Name" : "Company"));
    size_t i = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int n = d.order[i++ % d.order.size()];
        std::string key = by_name ? upper(d.last[size_t(n)]) : upper(d.company[size_t(n)]);
        if (D4SEEK(t, key.c_str()) != 0) state.SkipWithError("not found");
        benchmark::DoNotOptimize(D4RECNO(t));
    }
    // The time is taken before the table is closed, so opening and closing stay out of the held
    // figure.
    note(state, by_name ? "kit_name" : "kit_company",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    D4CLOSE(t);
}

// The kit's own open, seek and close per lookup: what every open-per-call operation pays.
void run_kit_opened(benchmark::State& state, bool by_name) {
    Data& d = data();
    size_t i = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int n = d.order[i++ % d.order.size()];
        std::string key = by_name ? upper(d.last[size_t(n)]) : upper(d.company[size_t(n)]);
        CODE4 code;
        D4INIT(&code);
        code.autoOpen = 0;
        DATA4* t = D4OPEN(&code, "C:\\PB\\BIG");
        INDEX4* ix = t ? I4OPEN(t, nullptr) : nullptr;
        if (!ix) {
            // Google Benchmark allows leaving the loop early only after SkipWithError.
            state.SkipWithError("cannot open");
            break;
        }
        D4TAG_SELECT(t, D4TAG(t, by_name ? "Name" : "Company"));
        if (D4SEEK(t, key.c_str()) != 0) state.SkipWithError("not found");
        D4CLOSE(t);
    }
    note(state, by_name ? "kitopen_name" : "kitopen_company",
         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

// The name index holds last and first name joined, while the key is the last name alone, hence
// ">=" with LIMIT 1. The key "KARO00042" sorts just before "KARO00042MINE", so the first row from
// there on is the wanted one.
const char* sqlite_query(bool by_name) {
    return by_name ? "SELECT rowid FROM book WHERE upper(lname) || upper(fname) >= ?1 "
                     "ORDER BY upper(lname) || upper(fname) LIMIT 1"
                   : "SELECT rowid FROM book WHERE upper(company) >= ?1 "
                     "ORDER BY upper(company) LIMIT 1";
}

// Returns 0 when no row sorts at or after the key; rowids in this table start at 1. The reset is
// needed before the statement can be bound again.
sqlite3_int64 sqlite_lookup(sqlite3_stmt* st, const std::string& key) {
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_int64 row = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_reset(st);
    return row;
}

void run_sqlite(benchmark::State& state, bool by_name, bool open_per_lookup) {
    Data& d = data();
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    // Both lambdas work on the same db and st, so they can run once around the clock or once per
    // lookup inside it. In the second case preparing the statement counts too, as it belongs to
    // its connection.
    auto open = [&] {
        sqlite3_open_v2(d.sqlite_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(db, sqlite_query(by_name), -1, &st, nullptr);
    };
    auto close = [&] {
        sqlite3_finalize(st);
        sqlite3_close(db);
    };
    if (!open_per_lookup) open();
    size_t i = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int n = d.order[i++ % d.order.size()];
        std::string key = by_name ? upper(d.last[size_t(n)]) : upper(d.company[size_t(n)]);
        if (open_per_lookup) open();
        if (sqlite_lookup(st, key) == 0) state.SkipWithError("not found");
        if (open_per_lookup) close();
    }
    note(state,
         open_per_lookup ? (by_name ? "sqliteopen_name" : "sqliteopen_company")
                         : (by_name ? "sqlite_name" : "sqlite_company"),
         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!open_per_lookup) close();
}

// The library registers functions that take only the state, so these wrappers supply the flags.
void BM_KsbookdbByName(benchmark::State& s) {
    run_ksbookdb(s, true);
}
void BM_KsbookdbByCompany(benchmark::State& s) {
    run_ksbookdb(s, false);
}
void BM_KitHeldByName(benchmark::State& s) {
    run_kit(s, true);
}
void BM_KitHeldByCompany(benchmark::State& s) {
    run_kit(s, false);
}
void BM_KitOpenedByName(benchmark::State& s) {
    run_kit_opened(s, true);
}
void BM_KitOpenedByCompany(benchmark::State& s) {
    run_kit_opened(s, false);
}
void BM_SqliteHeldByName(benchmark::State& s) {
    run_sqlite(s, true, false);
}
void BM_SqliteHeldByCompany(benchmark::State& s) {
    run_sqlite(s, false, false);
}
void BM_SqliteOpenedByName(benchmark::State& s) {
    run_sqlite(s, true, true);
}
void BM_SqliteOpenedByCompany(benchmark::State& s) {
    run_sqlite(s, false, true);
}

// The unit affects only the library's own output; the closing table does its own scaling to
// microseconds.
BENCHMARK(BM_KsbookdbByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KsbookdbByCompany)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitHeldByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitHeldByCompany)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitOpenedByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitOpenedByCompany)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteHeldByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteHeldByCompany)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteOpenedByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteOpenedByCompany)->Unit(benchmark::kMicrosecond);

} // namespace
