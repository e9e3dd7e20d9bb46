/*
 * Runs a phone book call in its own task so the test can click and type while that task waits in
 * its dialog. The call's return value lands in result_, which holds kPending until then.
 */
#include "ui_fixture.h"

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
    // Captures call by copy, because start can return while the task is still inside it.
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
    // Hits the row's centre: a top of 10 and bottom of 26 give y 18.
    uikit::click_at(d(), list(dlg), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void BookDesktop::type_into(HWND dlg, int id, const std::string& text) {
    uikit::click(d(), uikit::control(dlg, id));
    uikit::set_text(dlg, id, text);
    d().run_until_idle();
}

std::string BookDesktop::big_book(const char* name, int n) {
    const std::string path = std::string("C:\\PB\\") + name + ".DBF";
    EXPECT_EQ(CREATEPHONEBOOK(path.c_str()), PB_OK);
    const std::string text = home_->c() + "/PB/" + name + ".txt";
    {
        // The enclosing block closes the stream, so all text is written out before IMPORTASCII
        // reads the file by its DOS path.
        std::ofstream f(text, std::ios::binary);
        for (int i = 1; i <= n; ++i) {
            char line[96];
            // Company numbers wrap at 97: entry 98 becomes Name00098,First,Company 1,555-00098.
            std::snprintf(line, sizeof line, "Name%05d,First,Company %d,555-%05d\n", i, i % 97, i);
            f << line;
        }
    }
    ksbookui::LayoutMap m;
    m.field = ',';
    m.record = '\n';
    m.layout = {0, 1, 2, 4};
    EXPECT_TRUE(ksbookui::write_map(std::string("C:\\PB\\") + name + ".FAM", "ReadMap", m));
    const std::string dos = std::string("C:\\PB\\") + name + ".txt";
    const int16_t r = IMPORTASCII(dos.c_str(), path.c_str());
    EXPECT_TRUE(r == 0 || r == PB_ASCII_DONE) << r;
    return path;
}
