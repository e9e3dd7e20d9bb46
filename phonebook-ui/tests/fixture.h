// A fresh installation with KSCORE, KSBOOKDB and KSBOOKUI loaded: books in C:\PB, the phone book
// profile C:\KESTRO\ksbookdb.ini, and helpers to make books and read the boxes shown.
#pragma once

#include "internal.h"
#include "ksbookdb.h"
#include "ksbookui.h"

#include <kestro/testenv.h>
#include <kestro/testkit.h>
#include <kestro/wininternal.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

std::string run_command(const std::string& command);

class BookUi : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    virtual bool desktop_wanted() const { return false; }

    std::string host(const std::string& name) const { return home_->c() + "/PB/" + name; }
    std::string read_host(const std::string& path) const;
    void write_host(const std::string& path, const std::string& text) const;
    std::string ini(const char* section, const char* key) const;
    void set_ini(const char* section, const char* key, const char* value) const;

    static PhoneBookEntry entry(const char* last, const char* first = "", const char* company = "",
                                const char* fax = "");
    // A standard book C:\PB\<name>.DBF with these entries, in this order.
    std::string book_with(const char* name, const std::vector<PhoneBookEntry>& entries);
    // Lists the book in [PhoneBooks] as entry n.
    void list_book(int n, const char* name, const std::string& path);
    std::vector<std::string> boxes() const;

    std::unique_ptr<kestro::test::TempHome> home_;
    std::unique_ptr<kestro::testkit::Desktop> desktop_;
    HINSTANCE bookdb_ = 0, bookui_ = 0;
};
