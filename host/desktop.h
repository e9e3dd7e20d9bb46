// The desktop host: one process in which every program runs as a task. A second `kestro`
// started from a shell hands its command line to the running desktop over a Unix socket.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kestro::host {

// $XDG_RUNTIME_DIR/kestro-desktop.sock, or <KESTRO_HOME>/desktop.sock.
std::string socket_path();

// Asks the desktop listening at path to start the program; returns its answer (an instance
// handle >= 32, or an error < 32), or -1 when no desktop listens there.
int request_start(const std::string& path, const std::string& command_line);

// Accepts requests on a socket; each command line goes to handler, whose result is the answer.
// handler runs on the listener's thread.
class Listener {
  public:
    ~Listener() { close(); }
    // false when the socket cannot be made (or another desktop already listens there).
    bool open(const std::string& path, std::function<int(const std::string&)> handler);
    void close();

  private:
    void serve();
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
    std::function<int(const std::string&)> handler_;
    std::thread thread_;
};

// Entries of a WIN.INI [windows] load value (blanks or semicolons between them) that name
// programs of the desktop on a drive; every other entry is reported to log and skipped.
std::vector<std::string> load_list_programs(const std::string& value, std::FILE* log);
// Starts those programs minimized, as the desktop does when it starts.
void start_load_list(std::FILE* log);

// The command: PROGRAM.EXE args starts a program, no arguments the launcher; --list lists the
// programs.
int run(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace kestro::host
