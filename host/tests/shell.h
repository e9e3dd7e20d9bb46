// From a shell: the desktop started with `kestro`, the programs of the build run as a person
// runs them from a terminal, and what the far end of the virtual line received.
#pragma once

#include "kestro/testenv.h"

#include <tiffio.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace shelltest {

using namespace std::chrono_literals;

struct Outcome {
    int code = -1;
    std::string out, err;
};

// Runs a program of the build with argv, its output captured.
inline Outcome run(const std::string& dir, std::vector<std::string> args) {
    const std::string out = dir + "/out.txt", err = dir + "/err.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Outcome r;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    auto slurp = [](const std::string& p) {
        std::ifstream f(p);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

constexpr int kRowBytes = 1728 / 8;
using Bits = std::vector<uint8_t>; // rows of 1728 pixels, 1 = white

// The pages of a TIFF as libtiff reads them.
inline std::vector<Bits> tiff_pages(const std::string& path) {
    std::vector<Bits> out;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return out;
    do {
        uint32_t rows = 0;
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &rows);
        Bits page(size_t(rows) * kRowBytes);
        for (uint32_t y = 0; y < rows; ++y)
            TIFFReadScanline(t, page.data() + size_t(y) * kRowBytes, y, 0);
        for (uint8_t& c : page)
            c = uint8_t(~c); // min-is-white: 1 is black there
        out.push_back(std::move(page));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return out;
}

// Polls until done() holds or the limit has passed.
inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct Shell : ::testing::Test {
    kestro::test::TempHome home;
    std::string bin = KESTRO_BIN_DIR;
    pid_t desktop = 0;

    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1); }
    // The virtual line's tool, run in the home.
    Outcome vline_tool(std::vector<std::string> args) {
        args.insert(args.begin(), bin + "/kestro-vline");
        return run(home.path(), std::move(args));
    }
    // Waits until the line's status names `marker` ("last call", the received ".tif"); status
    // keeps the last one seen.
    bool line_shows(const std::string& marker, std::string& status,
                    std::chrono::milliseconds limit = std::chrono::seconds(150)) {
        return wait_for(
            [&] {
                status = vline_tool({"status"}).out;
                return status.find(marker) != std::string::npos;
            },
            limit);
    }
    void TearDown() override {
        stop_desktop();
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    void stop_desktop() {
        if (desktop <= 0) return;
        ::kill(desktop, SIGTERM);
        int status = 0;
        ::waitpid(desktop, &status, 0);
        desktop = 0;
    }
    // The desktop binary on the given display ("headless", "sdl"), its output in desktop.log.
    bool spawn_desktop(const char* display) {
        std::vector<std::string> args = {bin + "/kestro", "--display", display};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        const std::string log = home.path() + "/desktop.log";
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const bool ok = posix_spawn(&desktop, argv[0], &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        return ok;
    }
    bool start_desktop() {
        if (!spawn_desktop("headless")) return false;
        // Up once its launcher answers on the bridge.
        for (int i = 0; i < 200; ++i) {
            if (dde({"KESTRO", "Control", "execute", "ActivateFaxes"}).code == 0) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::string desktop_log() {
        std::ifstream in(home.path() + "/desktop.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    Outcome dde(std::vector<std::string> args) {
        args.insert(args.begin(), bin + "/kestro-dde");
        return run(home.path(), std::move(args));
    }
};

// The faxes the far end of the desktop's virtual COM1 has received.
inline std::vector<std::string> received(const std::string& home) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home + "/fax/in", ec))
        if (e.path().extension() == ".tif") out.push_back(e.path().string());
    return out;
}

// A sent page arrives behind a few white rows the transmitter puts before it.
inline bool arrived(const Bits& sent, const Bits& got) {
    for (size_t lead = 0; lead <= 16 && sent.size() + lead * kRowBytes <= got.size(); ++lead)
        if (std::equal(sent.begin(), sent.end(), got.begin() + ptrdiff_t(lead * kRowBytes)))
            return true;
    return false;
}

// A command line run by the shell, its output and errors together; rc gets its exit code.
inline std::string sh(const std::string& command, int* rc = nullptr) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace shelltest
