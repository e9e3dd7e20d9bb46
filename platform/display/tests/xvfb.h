// Test helpers: an X server of our own (Xvfb), shell commands, files.
#pragma once

#include "display.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// X11 and SDL keep some allocations until exit.
// One definition per test program: include this header from one file only.
extern "C" const char* __lsan_default_suppressions() {
    return kestro::display::window_library_leaks();
}

namespace xvfb_helpers {

namespace fs = std::filesystem;

inline std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

inline std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// An X server of our own for the SDL2 window.
struct Xvfb {
    pid_t pid = -1;
    std::string display;
    Xvfb() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        for (int attempt = 0; attempt < 5 && display.empty(); ++attempt) {
            int n = 200 + int((getpid() * 7 + attempt * 131) % 700);
            if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
            std::string name = ":" + std::to_string(n);
            pid = fork();
            if (pid == 0) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1024x768x24",
                      "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
                _exit(127);
            }
            // Ready when its socket appears; a server that dies gave up this number.
            std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            for (int i = 0; i < 300; ++i) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) {
                    pid = -1;
                    break;
                }
                if (access(sock.c_str(), F_OK) == 0) {
                    display = name;
                    break;
                }
                usleep(10000);
            }
            if (display.empty() && pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
                pid = -1;
            }
        }
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool ok() const { return pid > 0 && !display.empty(); }
};

// Keeps the X libraries SDL opens loaded after it lets go of them, so leak reports name them.
inline void pin_x_libraries() {
    for (const char* lib : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXi.so.6",
                            "libXrandr.so.2", "libXss.so.1", "libXfixes.so.3", "libxkbcommon.so.0",
                            "libGL.so.1", "libGLX.so.0", "libGLdispatch.so.0", "libEGL.so.1"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
}

} // namespace xvfb_helpers
