// A throw-away desktop home with KSBOOKDB loaded, books in C:\PB, and helpers that build
// tables with Perl's DBD::XBase, a dBASE writer independent of ours.
#pragma once

#include "ksbookdb.h"
#include "task.h"
#include "xbase.h"

#include <kestro/testenv.h>
#include <kestro/testkit.h>
#include <kestro/wininternal.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

inline std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "popen failed";
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    if (pclose(p) != 0) out += "\nfailed";
    return out;
}

class BookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::make_unique<kestro::test::TempHome>();
        fs::create_directories(home_->c() + "/PB");
        fs::create_directories(home_->c() + "/KESTRO");
        if (desktop_wanted())
            desktop_ = std::make_unique<kestro::testkit::Desktop>();
        else
            kestro::task::attach("TEST");
        kestro::win::clear_interactions();
        lib_ = LoadLibrary("KSBOOKDB.DLL");
        ASSERT_GE(lib_, 32);
        OPENPHONEBOOKINTERFACE(0);
        CLOSEPHONEBOOKINTERFACE();
    }
    void TearDown() override {
        CLOSEPHONEBOOKINTERFACE();
        FreeLibrary(lib_);
        kestro::win::clear_interactions();
        if (desktop_)
            desktop_.reset();
        else
            kestro::task::detach();
        home_.reset();
    }

    // Host path of a file of C:\PB.
    std::string host(const std::string& name) const { return home_->c() + "/PB/" + name; }
    // Removes the production index of C:\PB\<base> in whatever case it was written.
    void remove_index(const std::string& base) const {
        fs::remove(host(base + ".mdx"));
        fs::remove(host(base + ".MDX"));
    }
    bool index_exists(const std::string& base) const {
        return fs::exists(host(base + ".mdx")) || fs::exists(host(base + ".MDX"));
    }
    std::string read_host(const std::string& path) const {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    void write_host(const std::string& path, const std::string& text) const {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Runs a Perl script with XBase loaded and $dir set to the host directory of C:\PB.
    std::string perl(const std::string& body) const {
        std::string script = home_->path() + "/script.pl";
        std::ofstream(script) << "use strict; use warnings; use XBase;\nmy $dir = '"
                              << home_->c() + "/PB"
                              << "';\n"
                              << body << "\n";
        return run_command("perl " + script + " 2>&1");
    }

    static PhoneBookEntry entry(const char* last, const char* first = "", const char* company = "",
                                const char* id = "") {
        PhoneBookEntry e;
        INITPHONEBOOKPBENTRY(&e);
        std::strncpy(e.lastName, last, sizeof e.lastName - 1);
        std::strncpy(e.firstName, first, sizeof e.firstName - 1);
        std::strncpy(e.company, company, sizeof e.company - 1);
        std::strncpy(e.recordId, id, sizeof e.recordId - 1);
        return e;
    }

    // A standard book C:\PB\<name>.DBF with entries of these last names, in this order.
    std::string book_with(const char* name, std::initializer_list<const char*> last_names) {
        std::string path = std::string("C:\\PB\\") + name + ".DBF";
        EXPECT_EQ(CREATEPHONEBOOK(path.c_str()), PB_OK);
        for (const char* l : last_names) {
            PhoneBookEntry e = entry(l, "", (std::string("Co ") + l).c_str(), l);
            EXPECT_EQ(ADDPHONEBOOKENTRY(path.c_str(), &e), PB_OK);
        }
        return path;
    }

    // Dialog tests run on a desktop, with the test's thread as its host task.
    virtual bool desktop_wanted() const { return false; }

    std::unique_ptr<kestro::test::TempHome> home_;
    std::unique_ptr<kestro::testkit::Desktop> desktop_;
    HINSTANCE lib_ = 0;
};
