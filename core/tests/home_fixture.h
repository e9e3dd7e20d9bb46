// A throw-away KESTRO_HOME with WIN.INI and a product profile, and KSCORE loaded from it.
#pragma once

#include <kestro/host.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

// Gives each test its own directory, where the subdirectory c is drive C. Derived fixtures call
// this SetUp first and this TearDown last, as their own state depends on the directory.
class KestroHome : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kscore-home-XXXXXX";
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        setenv("KESTRO_HOME", home_.c_str(), 1);
        kestro::reset_for_tests();
        fs::create_directories(home_ / "c" / "WINDOWS");
        fs::create_directories(home_ / "c" / "KS");
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code keeps a failed removal from throwing out of the
        // teardown.
        fs::remove_all(home_, ec);
        unsetenv("KESTRO_HOME");
        kestro::reset_for_tests();
    }

    // Files of drive C by their path below it ("KS/KESTRO.INI"); lines end in CRLF.
    void write_file(const std::string& rel, const std::string& text) {
        std::string crlf;
        for (char c : text) {
            // Text that already has CRLF would end up with two CRs per line, so pass plain line
            // feeds.
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        std::ofstream(home_ / "c" / rel, std::ios::binary) << crlf;
    }
    // Drops each CR, so tests compare with plain line feeds. A missing file reads as an empty
    // string.
    std::string read_file(const std::string& rel) {
        std::ifstream f(home_ / "c" / rel, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string s = ss.str(), out;
        for (char c : s)
            if (c != '\r') out += c;
        return out;
    }
    bool file_exists(const std::string& rel) { return fs::exists(home_ / "c" / rel); }

    // The extra text follows KestroIni directly, so it still belongs to [Kestro Pro] unless it
    // opens with a section header.
    void write_win_ini(const std::string& extra = "") {
        write_file("WINDOWS/WIN.INI", "[Kestro Pro]\nKestroIni=C:\\KS\\KESTRO.INI\n" + extra);
    }
    void write_host_settings(const std::string& lines) {
        // Replaces the whole file, while set_host_setting appends a line to it.
        std::ofstream(home_ / "kestro.conf") << lines;
        kestro::reset_for_tests();
    }
    void set_host_setting(const std::string& line) {
        std::ofstream(home_ / "kestro.conf", std::ios::app) << line << "\n";
        kestro::reset_for_tests();
    }

    fs::path home_;
};
