// The desktop at rest: CPU and wake-ups of a desktop whose transmit and receive programs are
// armed on the virtual line, and of one with the resident CAS task and the CAS board taking
// calls on the line, beside an empty desktop, over the same window of real time.
// --idle_seconds=N sets the window (10 s by default; 60 s for the full measurement).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "cas.h"
#include "caspump.h"
#include "install.h"
#include "kernel.h"
#include "kestro/testenv.h"
#include "kestro/testkit.h"
#include "task.h"

namespace {

uint32_t g_seconds = 10;

struct Rest {
    double cpu_s = -1;
    double switches = 0; // voluntary context switches of the whole process: its wake-ups
};

// `cas`: the resident CAS task runs and a CAS client has turned automatic receiving on.
Rest at_rest(const std::vector<const char*>& programs, bool cas = false) {
    kestro::test::TempHome home;
    kestro::modules::set_program_dir(KESTRO_BIN_DIR);
    kestro::host::prepare_installation();
    kestro::testkit::Desktop desk(false);
    for (const char* p : programs)
        if (desk.run_program(p) < 32) return {};
    int16_t cas_handle = -1;
    if (cas) {
        kestro::cas::reset();
        if (!kestro::host::start_cas_pump()) return {};
        desk.start_task("casclient", [&] {
            cas_handle = CASOPEN(0, 1);
            if (cas_handle > 0 && CASAUTORECEIVE(cas_handle, 1, 1) != 1) cas_handle = -1;
        });
    }
    desk.advance(2000); // the programs arm their lines
    if (cas && cas_handle <= 0) return {};
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    const std::clock_t c0 = std::clock();
    desk.advance(g_seconds * 1000);
    Rest out;
    out.cpu_s = double(std::clock() - c0) / CLOCKS_PER_SEC;
    getrusage(RUSAGE_SELF, &r1);
    out.switches = double(r1.ru_nvcsw - r0.ru_nvcsw);
    if (cas) { // the board lets the line go for the next desktop
        CASAUTORECEIVE(cas_handle, 1, 0);
        CASCLOSE(cas_handle);
    }
    desk.stop();
    if (cas) kestro::cas::reset();
    return out;
}

void report(benchmark::State& state, const Rest& r) {
    if (r.cpu_s < 0) state.SkipWithError("the desktop could not be set up");
    state.counters["cpu_s"] = r.cpu_s;
    state.counters["cpu_pct_of_core"] = 100.0 * r.cpu_s / g_seconds;
    state.counters["wakeups_per_s"] = r.switches / g_seconds;
}

void Reference_EmptyDesktop(benchmark::State& state) {
    for (auto _ : state)
        report(state, at_rest({}));
}
BENCHMARK(Reference_EmptyDesktop)->Iterations(1)->Unit(benchmark::kSecond);

void Desktop_CasResidentTaskTakingCalls(benchmark::State& state) {
    for (auto _ : state)
        report(state, at_rest({}, true));
}
BENCHMARK(Desktop_CasResidentTaskTakingCalls)->Iterations(1)->Unit(benchmark::kSecond);

// Last: it leaves the programs' port threads and their virtual line running.
void Desktop_ArmedSenderAndReceiver(benchmark::State& state) {
    for (auto _ : state)
        report(state, at_rest({"KSSENDER.EXE", "KSRECVER.EXE"}));
}
BENCHMARK(Desktop_ArmedSenderAndReceiver)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--idle_seconds=", 15) == 0)
            g_seconds = uint32_t(std::max(1, std::atoi(argv[i] + 15)));
        else
            rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
