// A desktop with a document directory, real fax documents made from TIFF files that
// ImageMagick draws, and thumbnail controls in a window of the test's task.
#pragma once

#include "ksthumbs.h"

#include "kestro/testenv.h"
#include "kestro/uikit.h"

#include <memory>
#include <string>
#include <vector>

namespace thumbs_test {

struct Notice {
    HWND to;
    WPARAM id;
    HWND from;
    WORD code;
};

class Thumbs : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    std::string host(const std::string& dos) const;
    // A TIFF fax file of `pages` pages, each with a black block whose size grows with the page.
    void make_tiff(const std::string& dos, int pages, int height = 400, bool fine = false);
    // A committed fax document made of these files (TIFF).
    DWORD make_doc(const std::vector<std::string>& files, const char* name = "Quarterly report");
    // A thumbnail file of pages w x h with the given stored sizes (0: exactly the rows).
    void make_tnv(const std::string& dos, int pages, int w = 16, int h = 8, LONG stored = 0,
                  WORD header_flags = 2, BYTE kind = 7);

    // A control (outer) in the test's window.
    HWND control(DWORD style, int x, int y, int w, int h, int id);
    HWND view(HWND outer) { return GetDlgItem(outer, TNV_VIEW_ID); }
    void mouse(UINT msg, HWND h, int x, int y, WPARAM keys = 0);
    void key(UINT msg, WPARAM vk);
    // Runs the desktop and the test's own message loop until both are idle.
    void pump();
    int beeps() const;

    std::unique_ptr<kestro::test::TempHome> home;
    std::unique_ptr<kestro::testkit::Desktop> desktop;
    HINSTANCE lib = 0;
    HWND top = 0;
};

// WM_COMMAND notices the test's windows got.
std::vector<Notice>& notices();

} // namespace thumbs_test
