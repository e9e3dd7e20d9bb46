#include "ui_fixture.h"

#include "bigbook.h"

#include "kernel.h"

#include <cstdio>
#include <fstream>

using namespace kestro;

void BookDesktop::TearDown() {
    uikit::clear_answers();
    BookUi::TearDown();
}

void BookDesktop::start(std::function<int()> call) {
    result_ = kPending;
    d().start_task("CALLER", [this, call] { result_ = call(); });
    d().run_until_idle();
}

HWND BookDesktop::open_book_dialog(PhoneBookPickParam param) {
    start([param] { return int(SETUPPHONEBOOK(0, param)); });
    return uikit::window("Phone Book");
}

void BookDesktop::click_row(HWND dlg, int row) {
    RECT r{};
    SendMessage(list(dlg), LB_GETITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&r));
    uikit::click_at(d(), list(dlg), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void BookDesktop::type_into(HWND dlg, int id, const std::string& text) {
    uikit::click(d(), uikit::control(dlg, id));
    uikit::set_text(dlg, id, text);
    d().run_until_idle();
}

std::string BookDesktop::big_book(const char* name, int n) {
    const std::string path = make_big_book(name, n);
    EXPECT_FALSE(path.empty());
    return path;
}
