/*
 * Checks the book dialogs' logic without showing a window. A function put in with
 * set_select_runner takes the place of the Select dialog, so MANAGEPBDLG runs to its end at once,
 * and the delete, copy and file steps are called directly. Answers to message boxes are queued
 * with script_answers before the call that asks, and the text shown is read back as the last
 * interaction. Each test starts from an emptied ksbookdb.ini, so it adds the names it needs with
 * ADDPBMAP first.
 */
#include "book_fixture.h"

#include "ksbookdb_dialogs.h"

namespace {

using namespace ksbookdb::dialogs;

// What fake_select returns; a test sets it before the call it is meant for.
int16_t g_answer = IDOK;
int g_runs = 0;
// Writes "work" through the slot's view whatever it answers, so the test can tell a name handed
// back on IDOK from one held back on IDCANCEL or in manage mode.
int16_t CALLBACK fake_select(HWND, int slot) {
    ++g_runs;
    SlotView v;
    EXPECT_TRUE(slot_view(slot, v));
    std::strcpy(v.selected, "work");
    return g_answer;
}

class Dialogs : public BookTest {
  protected:
    void SetUp() override {
        BookTest::SetUp();
        set_select_runner(nullptr);
        g_runs = 0;
        // The file is emptied before the reread, so the name table starts with no books.
        write_host(home_->c() + "/KESTRO/ksbookdb.ini", "");
        REREADPBMAPCONFIG();
    }
    void TearDown() override {
        set_select_runner(nullptr);
        BookTest::TearDown();
    }
};

TEST_F(Dialogs, ManageRunsWithASlotAndHandsTheNameBack) {
    // With no runner set the call gives 0, and it is not counted in g_runs.
    EXPECT_EQ(MANAGEPBDLG(0, nullptr, nullptr, 0), 0);
    set_select_runner(fake_select);
    char name[41] = "default";
    ASSERT_EQ(ADDPBMAP("default", "C:\\PB\\DEF.DBF", 0), PBMAP_OK);
    g_answer = IDOK;
    EXPECT_EQ(MANAGEPBDLG(0, nullptr, name, 0), IDOK);
    EXPECT_STREQ(name, "work");
    std::strcpy(name, "default");
    EXPECT_EQ(MANAGEPBDLG(0, nullptr, name, PBDLG_MANAGE), IDOK);
    EXPECT_STREQ(name, "default"); // manage mode hands nothing back
    g_answer = IDCANCEL;
    EXPECT_EQ(MANAGEPBDLG(0, nullptr, name, 0), IDCANCEL);
    EXPECT_STREQ(name, "default");
    EXPECT_EQ(g_runs, 3);
    // The current book was held while the dialog ran and is free again.
    EXPECT_EQ(REMOVEPBMAP("default"), PBMAP_OK);

    // A 25th dialog while 24 are open.
    static int depth = 0;
    static int16_t innermost = 0;
    // The lambda captures nothing, hence the statics. The call below brings depth to 1, and each
    // run under the limit opens one more; at depth 24 no slot is left, so the extra call gives -1
    // while IDOK passes back up through the 24 open ones.
    set_select_runner([](HWND, int) -> int16_t {
        if (++depth < PBDLG_SLOTS) return MANAGEPBDLG(0, nullptr, nullptr, PBDLG_MANAGE);
        innermost = MANAGEPBDLG(0, nullptr, nullptr, PBDLG_MANAGE);
        return IDOK;
    });
    EXPECT_EQ(MANAGEPBDLG(0, nullptr, nullptr, PBDLG_MANAGE), IDOK);
    EXPECT_EQ(innermost, -1);
}

TEST_F(Dialogs, ButtonsAndTypes) {
    struct Case {
        const char* current;
        const char* selected;
        bool ok, remove;
    };
    // The current book can be chosen but not removed; an empty selection turns off everything but
    // Add.
    const Case cases[] = {{"a", "a", true, false}, {"a", "b", true, true}, {"a", "", false, false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SelectButtons b = select_buttons(cases[i].current, cases[i].selected);
        EXPECT_EQ(b.ok, cases[i].ok) << "case " << i;
        EXPECT_EQ(b.link, cases[i].ok) << "case " << i;
        EXPECT_EQ(b.copy, cases[i].ok) << "case " << i;
        EXPECT_EQ(b.remove, cases[i].remove) << "case " << i;
        EXPECT_TRUE(b.add) << "case " << i;
    }
    book_with("OURS", {});
    write_host(host("OTHER.dbf"), "");
    EXPECT_EQ(book_type_text("C:\\PB\\OURS.DBF"), "Kestro");
    EXPECT_EQ(book_type_text("C:\\PB\\OTHER.DBF"), "Foreign");
    EXPECT_EQ(default_extension("*.dbf"), ".dbf");
    // The extension runs from the first dot after the last backslash to the next dot: the dot in
    // P.B is passed over and BOOK.OLD.DBF gives .OLD.
    EXPECT_EQ(default_extension("C:\\P.B\\BOOK.OLD.DBF"), ".OLD");
}

TEST_F(Dialogs, DeleteKeepsAFileOtherNamesUse) {
    std::string shared = book_with("SHARED", {"A"});
    std::string own = book_with("OWN", {"B"});
    ASSERT_EQ(ADDPBMAP("one", shared.c_str(), 0), PBMAP_OK);
    // The same file as "one" in another case, so paths have to be matched without regard to case
    // for the file to be kept.
    ASSERT_EQ(ADDPBMAP("two", "c:\\pb\\shared.dbf", 0), PBMAP_OK);
    ASSERT_EQ(ADDPBMAP("own", own.c_str(), 0), PBMAP_OK);

    kestro::win::script_answers({IDNO});
    EXPECT_FALSE(delete_book(0, "own"));
    EXPECT_EQ(NAMEEXISTSINPBMAP("own"), 1);
    EXPECT_EQ(kestro::win::interactions().back().text, "Remove Phone Book (own).  Are you sure?");

    kestro::win::script_answers({IDYES});
    EXPECT_TRUE(delete_book(0, "one"));
    EXPECT_EQ(NAMEEXISTSINPBMAP("one"), 0);
    EXPECT_TRUE(fs::exists(host("SHARED.DBF")));

    // A book held by another dialog keeps its name and its file.
    ASSERT_EQ(SELECTPBMAP("own"), PBMAP_OK);
    // Two holds are taken, and both are given back below before the delete is tried again.
    ASSERT_EQ(SELECTPBMAP("own"), PBMAP_OK);
    kestro::win::script_answers({IDYES});
    EXPECT_FALSE(delete_book(0, "own"));
    EXPECT_EQ(kestro::win::interactions().back().text, "Cannot remove Phone Book--is in use");
    EXPECT_TRUE(fs::exists(host("OWN.DBF")));
    FREEPBMAP("own");
    FREEPBMAP("own");
    kestro::win::script_answers({IDYES});
    EXPECT_TRUE(delete_book(0, "own"));
    EXPECT_FALSE(fs::exists(host("OWN.DBF")));
    EXPECT_FALSE(index_exists("OWN"));
}

TEST_F(Dialogs, CopyAndFileNames) {
    std::string src = book_with("SRC", {"A", "B"});
    ASSERT_EQ(ADDPBMAP("src", src.c_str(), 0), PBMAP_OK);
    EXPECT_FALSE(copy_book(0, "src", "same", "c:\\pb\\src.dbf"));
    EXPECT_EQ(kestro::win::interactions().back().text, "File cannot be copied onto itself");
    EXPECT_FALSE(copy_book(0, "src", "bad", "C:\\NODIR\\X.DBF"));
    EXPECT_EQ(kestro::win::interactions().back().text, "Error copying file");
    // A name held elsewhere cannot take the copy: it is reported and the copy is not kept.
    ASSERT_EQ(ADDPBMAP("held", src.c_str(), 0), PBMAP_OK);
    ASSERT_EQ(SELECTPBMAP("held"), PBMAP_OK);
    EXPECT_FALSE(copy_book(0, "src", "held", "C:\\PB\\HELD.DBF"));
    EXPECT_EQ(kestro::win::interactions().back().text, "Error accessing Phone Book");
    EXPECT_FALSE(fs::exists(host("HELD.DBF")));
    EXPECT_STREQ(GETPBFILENAME("held"), src.c_str());
    FREEPBMAP("held");
    ASSERT_TRUE(copy_book(0, "src", "copy", "C:\\PB\\COPY.DBF"));
    EXPECT_STREQ(GETPBFILENAME("copy"), "C:\\PB\\COPY.DBF");
    LONG n = 0;
    ASSERT_EQ(GETNUMPHONEBOOKENTRIES("C:\\PB\\COPY.DBF", &n), PB_OK);
    EXPECT_EQ(n, 2);

    // Add mode: a new file becomes a new standard book; an existing name keeps the dialog open.
    std::string file = "C:\\PB\\NEWBOOK";
    // The second argument picks the mode, 2 for add and 1 for link. The path is changed in place:
    // C:\PB\NEWBOOK comes back in lower case with .dbf added, while the name table holds it in
    // upper case.
    EXPECT_EQ(file_dialog_ok(0, 2, "fresh", file, ".dbf"), FileOk::Done);
    EXPECT_EQ(file, "c:\\pb\\newbook.dbf");
    EXPECT_EQ(ISOURPHONEBOOK("C:\\PB\\NEWBOOK.DBF"), 1);
    EXPECT_STREQ(GETPBFILENAME("fresh"), "C:\\PB\\NEWBOOK.DBF");
    file = "C:\\PB\\OTHER.DBF";
    EXPECT_EQ(file_dialog_ok(0, 2, "fresh", file, ".dbf"), FileOk::StayOnName);
    EXPECT_FALSE(fs::exists(host("OTHER.DBF"))); // nothing made for a refused name
    EXPECT_EQ(kestro::win::interactions().back().text, "This phone book already exists");
    // Link mode needs the file.
    file = "C:\\PB\\MISSING";
    EXPECT_EQ(file_dialog_ok(0, 1, "x", file, ".dbf"), FileOk::StayOpen);
    EXPECT_EQ(kestro::win::interactions().back().text, "This file does not exist");
    file = "C:\\PB\\SRC";
    EXPECT_EQ(file_dialog_ok(0, 1, "x", file, ".dbf"), FileOk::Done);
    EXPECT_EQ(file, "c:\\pb\\src.dbf");
}

} // namespace
