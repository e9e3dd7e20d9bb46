// A fresh document directory C:\DOC for each test, fake image files and recorded boxes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal.h"
#include "kestro/testenv.h"

struct Box {
    std::string text, caption;
};

class DocDb : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // An image file whose first byte is its page count (what the fake image functions read).
    // DocPath of the profile store.
    static void set_doc_path(const char* dir);
    void write_image(const std::string& dos_path, int pages);
    bool exists(const std::string& dos_path) const;
    std::string doc(const std::string& name) const { return "C:\\DOC\\" + name; }

    // A committed empty document.
    DWORD new_doc(WORD type = 3);
    // A committed document of `pages` pages in one new page file of its own.
    DWORD new_doc_with_file(int pages, WORD type = 3);
    KsxDocRecord page_file(DWORD label);
    FaxDocRecord fax(DWORD label);
    // The document row as the table holds it, not through the cache.
    FaxDocRecord row_of(DWORD label, bool* deleted = nullptr);

    std::unique_ptr<kestro::test::TempHome> home_;
    std::vector<Box> boxes_;
    std::vector<std::string> compressed_;
};
