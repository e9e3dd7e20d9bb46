// A fresh installation (C:\KESTRO with TX, RX and DOC), the desktop, KSDIALOG loaded, and
// stand-ins for the validated date edit and the thumbnail view when their libraries are absent.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kestro/testenv.h>
#include <kestro/testkit.h>
#include <ksdialog.h>

namespace ksdialog_test {

// What the stand-in thumbnail view was last told, for the tests to read.
struct ThumbState {
    int page = 0;  // current page, 0 = none
    int pages = 0; // pages of what it shows
    DWORD label = 0;
    std::string file, reset_text;
};
ThumbState& thumb(HWND view);

class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    kestro::testkit::Desktop& d() { return *desktop_; }
    // Runs call in a task of its own; finished() waits for its result.
    void start(std::function<int64_t()> call);
    bool finished(uint32_t ms = 10000);
    int64_t result() const { return result_; }
    // The visible top-level window with this caption.
    HWND wait_for(const std::string& caption, uint32_t ms = 10000);
    // Message boxes shown so far, as "caption: text".
    std::vector<std::string> boxes();

    static bool exists(const std::string& dos_path);
    static std::string read(const std::string& dos_path);
    static void write(const std::string& dos_path, const std::string& bytes);
    // A committed fax document of `pages` blank KSX pages, named.
    static DWORD new_doc(const std::string& name, int pages);
    // Host path of a DOS path.
    static std::string host(const std::string& dos_path);

    std::unique_ptr<kestro::test::TempHome> home_;
    std::unique_ptr<kestro::testkit::Desktop> desktop_;
    HINSTANCE lib_ = 0;
    std::vector<HINSTANCE> controls_;
    int64_t result_ = 0;
};

constexpr int64_t kPending = -1000000;

} // namespace ksdialog_test
