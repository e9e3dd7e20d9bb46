// Printing a phone book to the PDF printer, read back with poppler.
#include "print.h"
#include "ui_fixture.h"

#include "kernel.h"

#include <kestro/testcups.h>

#include <cstring>
#include <filesystem>
#include <regex>

namespace {

using namespace kestro;
namespace fs = std::filesystem;

struct Word {
    std::string text;
    double y_max;
};

// Words of each page with their lower edges, in points from the top.
std::vector<std::vector<Word>> words_by_page(const std::string& pdf) {
    // With -bbox, pdftotext writes a page element for each page and a word element with its
    // coordinates for each word.
    const std::string html = run_command("pdftotext -bbox '" + pdf + "' -");
    std::vector<std::vector<Word>> pages;
    // Group 1 is the lower edge and group 2 the text, the reverse of the order in Word. The text
    // is taken as it stands in the markup, so escaped characters stay escaped.
    const std::regex word_re("<word xMin=\"[0-9.]+\" yMin=\"[0-9.]+\" xMax=\"[0-9.]+\" "
                             "yMax=\"([0-9.]+)\">([^<]*)</word>");
    size_t pos = 0;
    while ((pos = html.find("<page ", pos)) != std::string::npos) {
        const size_t end = html.find("</page>", pos);
        const std::string body = html.substr(pos, end - pos);
        std::vector<Word> words;
        for (std::sregex_iterator it(body.begin(), body.end(), word_re), e; it != e; ++it)
            words.push_back({(*it)[2], std::stod((*it)[1])});
        // A page without words still adds an empty list, so that index p is page p + 1 and the
        // number of lists is the number of pages.
        pages.push_back(std::move(words));
        pos = end;
    }
    return pages;
}

// Prints a book of 14 entries with the options dialog replaced by a hook, so that no user has to
// fill it in. Tests change range_ or the printer fields before calling print(), and then look at
// the files that came out.
class Printing : public BookDesktop {
  protected:
    void SetUp() override {
        BookDesktop::SetUp();
        std::vector<PhoneBookEntry> entries;
        for (int i = 0; i < 14; ++i) {
            char last[16];
            std::snprintf(last, sizeof last, "Person%02d", i);
            // Every third entry from Person00 on has no first name. Person13 has both a first name
            // and a comment, so the last block tests both.
            PhoneBookEntry e = entry(last, i % 3 ? "Kim" : "", "Works", "555");
            // Every other block has a comment of two lines.
            if (i % 2)
                std::strcpy(e.comment, "A comment long enough to need a second line on the page, "
                                       "as the words go on and on past the right margin of it");
            entries.push_back(e);
        }
        book_ = book_with("B", entries);
        list_book(1, "Friends", book_);
        set_ini("Last Selected Phone Book", "pbName", "Friends");
        set_ini("Last Selected Phone Book", "pbFilename", book_.c_str());
        // The hook reads range_ and the printer names when it is called, not when it is set, so a
        // test can still change them after SetUp. It fills the block as the dialog would and
        // returns 1 to go on with printing.
        ksbookui::set_print_mode_dialog([this](HWND, HGLOBAL h) {
            auto* o = static_cast<ksbookui::PrintOptionsBlock*>(GlobalLock(h));
            EXPECT_EQ(o->mode, 1);
            // The title is the name the book is listed under, not its file name.
            EXPECT_STREQ(o->title, "Friends");
            o->range = range_;
            std::strcpy(o->font.lfFaceName, "Arial");
            o->font.lfWeight = 400;
            o->points = 12;
            o->left = o->right = 0.5f;
            // The one-inch bottom margin is what the page test later checks as 72 points.
            o->top = o->bottom = 1.0f;
            std::strcpy(o->driver, driver_.c_str());
            std::strcpy(o->device, device_.c_str());
            std::strcpy(o->port, port_.c_str());
            GlobalUnlock(h);
            return 1;
        });
        dlg_ = open_book_dialog();
        ASSERT_TRUE(dlg_);
    }
    std::vector<fs::path> printed() const {
        std::vector<fs::path> out;
        // With an error code, a print directory that does not exist gives an empty list instead of
        // an exception. Names that begin with a dot are left out.
        std::error_code ec;
        for (auto& e : fs::directory_iterator(home_->path() + "/print", ec))
            if (e.path().filename().string()[0] != '.') out.push_back(e.path());
        return out;
    }
    // Print, and wait for the job to end.
    void print() {
        click(dlg_, 1003);
        // The dialog is disabled and the "Print Phone Book" box is up while a job runs, so the job
        // is over once both are undone. If the wait fails, the text of the last box is shown.
        ASSERT_TRUE(d().run_until([this] {
            return uikit::enabled(dlg_) && !uikit::window("Print Phone Book");
        })) << (boxes().empty() ? "" : boxes().back());
    }
    std::string book_;
    HWND dlg_ = 0;
    int16_t range_ = 1;
    std::string driver_ = "PDF", device_ = "PDF Printer", port_ = "PDF:";
};

TEST_F(Printing, PagesHoldHeadsAndBlocksAboveTheBottomMargin) {
    print();
    const auto files = printed();
    ASSERT_EQ(files.size(), 1u);
    const std::string pdf = files[0].string();
    // Error output is included so that a failed assertion shows why pdfinfo could not read the
    // file.
    const std::string info = run_command("pdfinfo '" + pdf + "' 2>&1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages: +([0-9]+)"))) << info << pdf;
    const int pages = std::stoi(m[1]);
    EXPECT_GE(pages, 3);
    const std::string all = run_command("pdftotext -layout '" + pdf + "' -");
    EXPECT_NE(all.find("Phone book: Friends"), std::string::npos) << all.substr(0, 1500);
    EXPECT_NE(all.find("Kestro Professional for Windows"), std::string::npos);
    EXPECT_NE(all.find("Page " + std::to_string(pages)), std::string::npos);
    // An entry without a first name still prints the comma after its last name.
    EXPECT_NE(all.find("Person00,"), std::string::npos);
    EXPECT_NE(all.find("Person13, Kim"), std::string::npos);
    // These are the last words of the long comment, so finding them shows that its end was not cut
    // off.
    EXPECT_NE(all.find("margin of it"), std::string::npos);
    const auto by_page = words_by_page(pdf);
    ASSERT_EQ(int(by_page.size()), pages);
    // Letter paper, 792 points high; the bottom margin is one inch.
    for (size_t p = 0; p < by_page.size(); ++p)
        for (const Word& w : by_page[p])
            EXPECT_LE(w.y_max, 792.0 - 72.0) << "page " << p + 1 << ": " << w.text;
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

TEST_F(Printing, RangeTwoPrintsExactlyTheSelectedRows) {
    // Range 2 stands for the selected rows. Rows count from 0 in name order, so 3 and 4 are
    // Person03 and Person04, and their neighbours 02 and 05 must be absent.
    range_ = 2;
    click_row(dlg_, 3);
    click_row(dlg_, 4);
    print();
    const auto files = printed();
    ASSERT_EQ(files.size(), 1u);
    const std::string all = run_command("pdftotext '" + files[0].string() + "' -");
    EXPECT_NE(all.find("Person03"), std::string::npos);
    EXPECT_NE(all.find("Person04"), std::string::npos);
    EXPECT_EQ(all.find("Person02"), std::string::npos);
    EXPECT_EQ(all.find("Person05"), std::string::npos);
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

TEST_F(Printing, CancelInThePrintingBoxStopsTheJob) {
    // The handler is set before print(), which does not return until the box has gone. Button 102
    // is the box's Cancel.
    uikit::answer_dialog("Print Phone Book", [](HWND box) { uikit::press_button(box, 102); });
    print();
    EXPECT_TRUE(printed().empty());
    EXPECT_TRUE(uikit::enabled(dlg_));
    EXPECT_FALSE(uikit::window("Print Phone Book"));
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

} // namespace

namespace {

TEST_F(Printing, AJobGoesToACupsQueue) {
    kestro::test::PrivateCups cups;
    if (!cups.ok()) GTEST_SKIP() << cups.why();
    cups.capture_backend();
    const std::string out = cups.dir() + "/out";
    fs::create_directories(out);
    // A CUPS backend can run under another account, which must be able to write here.
    fs::permissions(out, fs::perms::all);
    // A raw queue passes the document on unfiltered, so the captured job is still a PDF that
    // pdftotext can read.
    ASSERT_TRUE(cups.lpadmin({"-p", "Office", "-v", "capture:" + out, "-E", "-m", "raw"}));
    driver_ = "CUPS";
    device_ = "Office";
    port_ = "CUPS:";
    print();
    // print() returns when the program has finished, but the queue delivers later. This waits up
    // to 200 times 20 ms, or 4 seconds, for the file to appear.
    for (int i = 0; i < 200 && !fs::exists(out + "/job-1"); ++i)
        usleep(20000);
    // The file can exist before it is complete, so the backend gets a little more time to finish
    // writing.
    usleep(100000);
    ASSERT_TRUE(fs::exists(out + "/job-1"));
    EXPECT_NE(run_command("pdftotext '" + out + "/job-1' -").find("Person13"), std::string::npos);
    EXPECT_TRUE(printed().empty()) << "the queue has the document";
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

} // namespace

namespace {

TEST_F(Printing, WithoutThePrintOptionsDialogPrintSaysSo) {
    HINSTANCE dialogs = LoadLibrary("KSDIALOG.DLL");
    // The test needs an installation that lacks the dialog. A library that loads but does not
    // export the function counts as lacking it.
    const bool present = dialogs >= 32 && GetProcAddress(dialogs, "PRINTMODEDIALOGBOX");
    if (dialogs >= 32) FreeLibrary(dialogs);
    if (present) GTEST_SKIP() << "KSDIALOG has PRINTMODEDIALOGBOX";
    // SetUp has put a hook in place, which would otherwise answer instead of the missing dialog.
    ksbookui::set_print_mode_dialog(nullptr);
    // The button is clicked directly, not through print(), since no job starts and there is
    // nothing to wait for.
    click(dlg_, 1003);
    EXPECT_EQ(boxes().back(),
              "The print options dialog is not installed.\nThe phone book cannot be printed.");
    EXPECT_TRUE(printed().empty());
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

} // namespace
