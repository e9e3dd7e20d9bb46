// A KESTRO_HOME with KSCORE loaded, and a headless desktop whose tasks run the programs.
#pragma once

#include "home_fixture.h"

#include <kestro/testkit.h>
#include <kscore.h>

#include <memory>

class DesktopHome : public KestroHome {
  protected:
    void SetUp() override {
        KestroHome::SetUp();
        desktop_ = std::make_unique<kestro::testkit::Desktop>();
    }
    void TearDown() override {
        desktop_->stop();
        desktop_.reset();
        KestroHome::TearDown();
    }
    void load(const std::string& profile) {
        write_win_ini();
        write_file("KS/KESTRO.INI", profile);
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    }
    // A top-level window of a class registered for the test, owned by a task of its own.
    HWND window_in_task(const char* cls, WNDPROC proc, const char* title = "",
                        DWORD style = WS_OVERLAPPEDWINDOW) {
        kestro::testkit::register_class(cls, proc);
        HWND hwnd = 0;
        desktop_->start_task(cls, [&hwnd, cls, title, style] {
            hwnd = CreateWindow(cls, title, style, 0, 0, 200, 100, 0, 0, 0, nullptr);
            kestro::testkit::message_loop();
        });
        return hwnd;
    }
    kestro::testkit::Desktop& desktop() { return *desktop_; }

    std::unique_ptr<kestro::testkit::Desktop> desktop_;
};
