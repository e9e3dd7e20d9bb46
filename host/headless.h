// What a desktop without a screen leaves for the person at the shell: its screen as a PNG file
// kept up to date, and its log.
#pragma once

#include "win16.h"

#include <cstdio>
#include <string>
#include <thread>

namespace kestro::host {

// <KESTRO_HOME>/screen.png and <KESTRO_HOME>/kestro.log.
std::string screen_png_path();
std::string desktop_log_path();

// Copies everything the process writes to its stderr into a log file as well, for as long as
// it lives.
class StderrLog {
  public:
    ~StderrLog() { close(); }
    // false when the log cannot be written; stderr is then left as it was.
    bool open(const std::string& path);
    void close();

  private:
    void copy();
    int log_ = -1, terminal_ = -1;
    int pipe_[2] = {-1, -1}, wake_[2] = {-1, -1};
    std::thread thread_;
};

// A resident task that writes the screen to path, checked once a second and written only when
// it changed since the last file. Reports to err once when the file cannot be written.
HTASK start_screen_writer(const std::string& path, std::FILE* err);

// The headless desktop's files: the log (only when err is the process's stderr), the screen
// writer, and one line telling where they are and how to stop the desktop.
class HeadlessFiles {
  public:
    void open(std::FILE* err);
    // Started once the desktop's first program runs; the task keeps no desktop open.
    HTASK start(std::FILE* err);

  private:
    StderrLog log_;
    bool logging_ = false;
};

} // namespace kestro::host
