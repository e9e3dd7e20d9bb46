// The transmit log program opened on 5,000 and 20,000 records up to its first paint, and 1,000
// brief entries printed to the PDF printer, each beside a plain ENUMTXLOGS walk of the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "install.h"
#include "kernel.h"
#include "kestro/printer.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksdata.h"
#include "ksjobs.h"
#include "logprint.h"
#include "task.h"
#include "user.h"

namespace {

using namespace kestro;

// One log of a size at a time, with the desktop that opens it.
struct World {
    // 0 means that no log has been built yet.
    LONG size = 0;
    std::unique_ptr<testkit::Desktop> desk;
    std::unique_ptr<test::TempHome> home;
};
// Returns the existing world if it has the wanted size; otherwise tears it down and builds
// another. The records are thus written outside the timed loops.
World& world(LONG size) {
    static World w;
    if (w.size == size) return w;
    // The desktop is stopped and destroyed before the home directory it works in.
    if (w.desk) w.desk->stop();
    w.desk.reset();
    w.home.reset();
    w.home = std::make_unique<test::TempHome>();
    modules::set_program_dir(KESTRO_BIN_DIR);
    host::prepare_installation();
    gdi::install_printers();
    w.desk = std::make_unique<testkit::Desktop>(false);
    // The libraries start with the first program.
    w.desk->run_program("KSOUTLOG.EXE");
    w.desk->run_until_idle();
    // This first window must be gone before measuring starts, since BM_OpenToFirstPaint finds its
    // own window by the same class name.
    if (HWND h = FindWindow("KesTxLog", nullptr)) PostMessage(h, WM_CLOSE, 0, 0);
    w.desk->run_until([] { return FindWindow("KesTxLog", nullptr) == 0; });
    // Appended to the table in one opening, as a long-used log holds them.
    char path[144] = "";
    GETTXLOGLISTFILE(path);
    HGLOBAL db = 0;
    OPENFAXJOBDBASE(path, &db, 0, 0);
    FaxJobRecord r{};
    for (LONG i = 1; i <= size; ++i) {
        r.JOB = WORD(i);
        // DOS date packing: years since 1980 from bit 9, month from bit 5, day below. Record 30
        // gets month 1 + 30 / 28 = 2 and day 1 + 30 % 28 = 3, so 3 February 2025. Days stop at 28,
        // which is valid in any month.
        r.DATE = WORD((2025 - 1980) << 9 | (1 + i / 28 % 12) << 5 | (1 + i % 28));
        // Hours from bit 11 and minutes from bit 5, with seconds left at zero: record 30 is 06:30.
        r.TIME = WORD((i % 24) << 11 | (i % 60) << 5);
        r.STATUS = i % 7 ? 0 : 0x8111;
        std::snprintf(r.NAME, sizeof r.NAME, "Recipient %ld", long(i));
        std::snprintf(r.COMPANY, sizeof r.COMPANY, "Company %ld", long(i % 97));
        std::snprintf(r.APPL, sizeof r.APPL, "Bench");
        DADDDATABASEENTRY(db, &r, 0);
    }
    DCLOSEDATABASE(db, 0);
    // Set last, so the size describes a log whose records have been added and whose table is
    // closed.
    w.size = size;
    return w;
}

int16_t CALLBACK count_proc(void*, int16_t, LPARAM data, LONG) {
    // data carries the address of the caller's counter, which must outlive the walk.
    ++*reinterpret_cast<long*>(data);
    return 0;
}

void BM_OpenToFirstPaint(benchmark::State& st) {
    World& w = world(st.range(0));
    for (auto _ : st) {
        w.desk->run_program("KSOUTLOG.EXE");
        w.desk->run_until_idle();
        // Closing the window is kept off the clock. The wait for it to disappear ensures that the
        // next pass starts without it and that FindWindow can't return the old one.
        st.PauseTiming();
        HWND h = FindWindow("KesTxLog", nullptr);
        if (!h) st.SkipWithError("no window");
        PostMessage(h, WM_CLOSE, 0, 0);
        w.desk->run_until([] { return FindWindow("KesTxLog", nullptr) == 0; });
        st.ResumeTiming();
    }
}

void BM_EnumTxLogs(benchmark::State& st) {
    world(st.range(0));
    for (auto _ : st) {
        long n = 0;
        ENUMTXLOGS(count_proc, LPARAM(&n));
        benchmark::DoNotOptimize(n);
    }
}

void BM_PrintBrief1000(benchmark::State& st) {
    world(st.range(0));
    for (auto _ : st) {
        HDC dc = CreateDC("PDF", "PDF Printer", "PDF:", nullptr);
        logprt::Job job;
        job.kind = 1;
        job.font = logprt::builtin_font(dc);
        const std::pair<const char*, WORD> cols[] = {
            {"Status", 8}, {"Log", 6},      {"Date", 8},        {"Time", 8},
            {"To", 15},    {"Company", 15}, {"Application", 40}};
        // The identifiers run from 5200 to 5206 in table order, so the order of cols matters. The
        // widths add up to 100.
        for (WORD i = 0; i < 7; ++i)
            job.columns.push_back({WORD(5200 + i), cols[i].second, true, cols[i].first});
        // Rows 0 to 999 are accepted, and the other 4,000 of the 5,000-record log are turned down.
        job.chosen = [](const FaxJobRecord&, LONG row) { return row < 1000; };
        benchmark::DoNotOptimize(logprt::print(dc, job));
        DeleteDC(dc);
    }
}

// Sizes are grouped because world() keeps one log at a time: alternating 5,000 and 20,000 would
// rebuild it at each change.
BENCHMARK(BM_EnumTxLogs)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstPaint)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintBrief1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumTxLogs)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenToFirstPaint)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
