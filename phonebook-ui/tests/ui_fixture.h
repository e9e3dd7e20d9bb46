// The Phone Book dialog driven as a user would, on the headless desktop.
#pragma once

#include "fam.h"
#include "fixture.h"

#include <kestro/uikit.h>

#include <functional>

constexpr int kPending = -100;

class BookDesktop : public BookUi {
  protected:
    bool desktop_wanted() const override { return true; }
    void TearDown() override;
    kestro::testkit::Desktop& d() { return *desktop_; }

    // Runs call in a task of its own; returns once it waits in a dialog.
    void start(std::function<int()> call);
    bool finished() {
        return d().run_until([this] { return result_ != kPending; }, 5000);
    }
    // SETUPPHONEBOOK in a task; the Phone Book dialog, 0 when it did not open.
    HWND open_book_dialog(PhoneBookPickParam param = 0);
    HWND list(HWND dlg) { return kestro::uikit::control(dlg, 201); }
    int rows(HWND dlg) { return int(SendMessage(list(dlg), LB_GETCOUNT, 0, 0)); }
    LONG position(HWND dlg, int row) {
        return LONG(SendMessage(list(dlg), LB_GETITEMDATA, WPARAM(row), 0));
    }
    int caret(HWND dlg) { return int(SendMessage(list(dlg), LB_GETCARETINDEX, 0, 0)); }
    // Clicks a row of the entry list where it is drawn.
    void click_row(HWND dlg, int row);
    void click(HWND dlg, int id) { kestro::uikit::click(d(), kestro::uikit::control(dlg, id)); }
    void type_into(HWND dlg, int id, const std::string& text);
    // A book of n entries "Name00001" ... made with one import.
    std::string big_book(const char* name, int n);

    int result_ = kPending;
};
