// Start-up of the built desktop: from starting `kestro --display headless` until its launcher
// answers on the DDE bridge (its window made, shown and painted first), on a first start that
// makes the installation and on a later one; beside `kestro --list`, the same process start and
// library loading without a desktop. And the desktop's peak resident size with every program
// open and a 20-page fax in the viewer, beside the desktop with its launcher alone.
#include <benchmark/benchmark.h>

#include "kestro/vline.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::string kBin = KESTRO_BIN_DIR;

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Home {
    std::string path;
    Home() {
        std::string t = (std::filesystem::temp_directory_path() / "kestro-bench-XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        path = t;
        ::setenv("KESTRO_HOME", path.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    ~Home() { std::filesystem::remove_all(path); }
};

// Seconds until the launcher answers, or -1.
double start_desktop(pid_t& pid) {
    const auto t0 = std::chrono::steady_clock::now();
    pid = spawn({kBin + "/kestro", "--display", "headless"});
    for (int i = 0; i < 4000 && pid > 0; ++i) {
        if (wait_exit(spawn(
                {kBin + "/kestro-dde", "KESTRO", "Control", "execute", "ActivateFaxes"})) == 0)
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    wait_exit(pid);
}

void BM_LauncherUp(benchmark::State& state) {
    const bool first = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        Home home;
        pid_t pid = 0;
        if (!first) {
            wait_exit(spawn({kBin + "/kestro", "--list"})); // makes the installation
        }
        state.ResumeTiming();
        const double s = start_desktop(pid);
        state.PauseTiming();
        stop(pid);
        if (s < 0) state.SkipWithError("the launcher did not answer");
        state.SetIterationTime(s);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LauncherUp)
    ->Arg(1)
    ->Arg(0)
    ->ArgNames({"first"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_ListReference(benchmark::State& state) {
    Home home;
    wait_exit(spawn({kBin + "/kestro", "--list"}));
    for (auto _ : state)
        benchmark::DoNotOptimize(wait_exit(spawn({kBin + "/kestro", "--list"})));
}
BENCHMARK(BM_ListReference)->Iterations(5)->Unit(benchmark::kMillisecond);

// A figure of /proc/PID/status in kB ("VmHWM", "VmRSS"), or -1.
long status_kb(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

// Peak resident size once the programs have settled: the resident size unchanged for 2 s.
void peak_with(benchmark::State& state, const std::vector<std::vector<std::string>>& programs) {
    for (auto _ : state) {
        Home home;
        const std::string fax = home.path + "/c/FAX20.TIF";
        wait_exit(spawn({kBin + "/kestro", "--list"}));
        if (!kestro::vline::write_test_tiff(fax, 20, true)) state.SkipWithError("no test fax");
        pid_t pid = 0;
        if (start_desktop(pid) < 0) {
            stop(pid);
            state.SkipWithError("the launcher did not answer");
            break;
        }
        for (auto args : programs) {
            args.insert(args.begin(), kBin + "/kestro");
            wait_exit(spawn(args));
        }
        long last = -1, same_for = 0;
        for (int i = 0; i < 300 && same_for < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const long now = status_kb(pid, "VmRSS");
            same_for = now == last ? same_for + 1 : 0;
            last = now;
        }
        state.counters["peak_MB"] = double(status_kb(pid, "VmHWM")) / 1024;
        state.counters["resident_MB"] = double(last) / 1024;
        stop(pid);
    }
}

void BM_PeakReference_LauncherAlone(benchmark::State& state) {
    peak_with(state, {});
}
BENCHMARK(BM_PeakReference_LauncherAlone)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Peak_EveryProgramAndA20PageFax(benchmark::State& state) {
    peak_with(state, {{"KSSENDER.EXE"},
                      {"KSOUTLOG.EXE"},
                      {"KSINLOG.EXE"},
                      {"KSDESK.EXE"},
                      {"KSPRINTR.EXE"},
                      {"KSVIEWER.EXE", "C:\\FAX20.TIF"}});
}
BENCHMARK(BM_Peak_EveryProgramAndA20PageFax)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
