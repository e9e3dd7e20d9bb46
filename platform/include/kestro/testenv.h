// Test support: a fresh, empty KESTRO_HOME in a temporary directory for the life of the object.
// The kernel forgets what it read from the old one (home, host settings, current directories,
// the simulated clock), so each test starts from the default installation.
#pragma once

#include "kestro/host.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace kestro::test {

class TempHome {
  public:
    TempHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kestro-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
        if (const char* old = std::getenv("KESTRO_HOME")) old_ = old, had_old_ = true;
        ::setenv("KESTRO_HOME", path_.c_str(), 1);
        kestro::reset_for_tests();
    }
    ~TempHome() {
        if (had_old_)
            ::setenv("KESTRO_HOME", old_.c_str(), 1);
        else
            ::unsetenv("KESTRO_HOME");
        kestro::reset_for_tests();
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& path() const { return path_; }
    // Host path of drive C:.
    std::string c() const { return path_ + "/c"; }
    // Writes <home>/kestro.conf and makes the kernel read it again.
    void settings(const std::string& text) {
        std::ofstream(path_ + "/kestro.conf") << text;
        kestro::reset_for_tests();
    }

  private:
    std::string path_, old_;
    bool had_old_ = false;
};

} // namespace kestro::test
