// A desktop over a fresh drive C: for the common dialog tests; the dialog runs in a task of its
// own, the test answers it as a user would.
#pragma once

#include "commdlg.h"
#include "kernel.h"
#include "kestro/dlgtemplate.h"
#include "kestro/testenv.h"
#include "kestro/uikit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace cdtest {

using namespace kestro;

class DialogFixture : public ::testing::Test {
  protected:
    test::TempHome home; // before the desktop: the kernel reads this home
    testkit::Desktop desktop;
    bool done = false;
    BOOL result = -1;
    DWORD error = 0xDEAD;

    void TearDown() override {
        uikit::clear_answers();
        desktop.stop();
    }

    // Host file under drive C:.
    void file(const std::string& rel, const std::string& text = "x") {
        std::filesystem::path p = std::filesystem::path(home.c()) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    // Opens the dialog in a task and returns its window (0 when none showed).
    HWND open(const std::string& caption, std::function<BOOL()> call) {
        done = false;
        desktop.start_task("dialog", [this, call] {
            result = call();
            error = CommDlgExtendedError();
            done = true;
        });
        desktop.run_until([&] { return done || uikit::window(caption) != 0; }, 3000);
        return uikit::window(caption);
    }
    bool finished() {
        return desktop.run_until([&] { return done; }, 3000);
    }

    static std::vector<std::string> items(HWND box) {
        char cls[16] = {};
        GetClassName(box, cls, sizeof cls);
        const bool combo = std::string(cls) == "COMBOBOX";
        std::vector<std::string> v;
        int n = int(SendMessage(box, combo ? UINT(CB_GETCOUNT) : UINT(LB_GETCOUNT), 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[128] = {};
            SendMessage(box, combo ? UINT(CB_GETLBTEXT) : UINT(LB_GETTEXT), WPARAM(i),
                        reinterpret_cast<LPARAM>(buf));
            v.push_back(buf);
        }
        return v;
    }
    std::vector<std::string> boxes() const {
        std::vector<std::string> v;
        for (const auto& i : desktop.log())
            if (i.kind == "MessageBox") v.push_back(i.text);
        return v;
    }
};

} // namespace cdtest
