// KSBOOKDB's dialogs driven as a user would: Assign Fields, Select Phone Book and the
// Add, Link and Copy file dialog.
#include "book_fixture.h"

#include "dialog_ids.h"
#include "internal.h"

#include <kernel.h>
#include <kestro/uikit.h>

#include <optional>

namespace {

using namespace kestro;

// Stands for a call that has not returned. It must differ from every result a dialog can give,
// because finished() waits for result_ to move away from it.
constexpr int kPending = -100;

// Runs a dialog call in a task of its own while the test's thread plays the user. The call's
// return value reaches the test through result_, which start() does not reset, so a test that
// opens a second dialog sets it back to kPending first.
class DialogUi : public BookTest {
  protected:
    bool desktop_wanted() const override { return true; }
    void SetUp() override {
        BookTest::SetUp();
        write_host(home_->c() + "/KESTRO/ksbookdb.ini", "");
        REREADPBMAPCONFIG();
        result_ = kPending;
    }
    // The desktop is stopped before the base class frees the library, since a test that failed
    // early may leave its caller task inside a dialog there.
    void TearDown() override {
        uikit::clear_answers();
        desktop_->stop();
        BookTest::TearDown();
    }
    testkit::Desktop& d() { return *desktop_; }

    // Runs call in a task of its own; returns once it waits in its dialog.
    void start(std::function<int()> call) {
        // The call is copied into the task, which outlives this function: start() returns while
        // the dialog is still open.
        d().start_task("CALLER", [this, call] { result_ = call(); });
        d().run_until_idle();
    }
    bool finished() {
        // The limit turns a dialog that fails to close into a failed assertion instead of a test
        // that hangs.
        return d().run_until([this] { return result_ != kPending; }, 3000);
    }
    std::vector<std::string> lines(HWND list) {
        std::vector<std::string> out;
        const int n = int(SendMessage(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[128] = {};
            SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
    // The message boxes shown since the log was last cleared.
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        // The log holds other kinds of entry as well, such as Help, so message boxes are picked
        // out by kind. The helpers that open a dialog clear the log, which lets a test compare the
        // whole list.
        for (const auto& i : d().log())
            if (i.kind == "MessageBox") out.push_back(i.text);
        return out;
    }
    // LB_SETCURSEL moves the highlight without notifying the parent, so the LBN_SELCHANGE a user's
    // click would cause is sent by hand; without it the dialog would not learn of the new line.
    void select_line(HWND list, int index) {
        SendMessage(list, LB_SETCURSEL, WPARAM(index), 0);
        SendMessage(GetParent(list), WM_COMMAND, WPARAM(GetDlgCtrlID(list)),
                    MAKELPARAM(list, LBN_SELCHANGE));
        d().run_until_idle();
    }
    // A double-click on a list line, at its place in the list.
    void double_click_item(HWND list, int index) {
        // The point is the middle of the line's rectangle in the list's client area, so the line
        // has to be scrolled into view. A first click selects the line, then the second press
        // arrives as WM_LBUTTONDBLCLK with its own release, in the order Windows gives them.
        RECT r{};
        SendMessage(list, LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r));
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        uikit::click_at(d(), list, x, y);
        PostMessage(list, WM_LBUTTONDBLCLK, 0, MAKELPARAM(WORD(x), WORD(y)));
        PostMessage(list, WM_LBUTTONUP, 0, MAKELPARAM(WORD(x), WORD(y)));
        d().run_until_idle();
    }
    // The click puts the focus in the field as a user's would, and the wait lets the dialog act on
    // the new text, for instance to turn OK on or off, before the next step.
    void set(HWND dlg, int id, const std::string& text) {
        uikit::click(d(), uikit::control(dlg, id));
        uikit::set_text(dlg, id, text);
        d().run_until_idle();
    }

    int result_ = kPending;
};

// ---- Assign Fields ----

class AssignFieldsUi : public DialogUi {
  protected:
    // perl() gives back the script's output with its errors, plus "failed" on a bad exit, so an
    // empty string means the table was made. The dialog is opened while CONTACTS.DBF has no map,
    // and the log is cleared last so that a test sees just its own boxes.
    void SetUp() override {
        DialogUi::SetUp();
        ASSERT_EQ(perl("XBase->create(name => \"$dir/CONTACTS.dbf\", field_names => ['ID', "
                       "'NAME', 'FIRM', 'FAX'], field_types => ['C', 'C', 'C', 'C'], "
                       "field_lengths => [8, 20, 20, 20], field_decimals => [0, 0, 0, 0]) "
                       "or die XBase->errstr;"),
                  "");
        start([] { return ASSIGNFIELDDLG(0, "C:\\PB\\CONTACTS.DBF", PB_REQUIRED_DEFAULT, 0); });
        dlg_ = uikit::window("Assign Fields");
        ASSERT_TRUE(dlg_);
        standard_ = uikit::control(dlg_, IDC_AF_STANDARD);
        foreign_ = uikit::control(dlg_, IDC_AF_FOREIGN);
        win::clear_interactions();
    }
    // Works as a user does: standard line, foreign field, then the button. A failed ASSERT in here
    // leaves this helper and not the calling test.
    void assign(int line, const std::string& field) {
        select_line(standard_, line);
        ASSERT_TRUE(uikit::choose(d(), foreign_, field));
        uikit::click(d(), uikit::control(dlg_, "<< &Assign"));
    }
    std::string map_text() { return read_host(host("CONTACTS.fdm")); }

    HWND dlg_ = 0, standard_ = 0, foreign_ = 0;
};

TEST_F(AssignFieldsUi, OpensWithTheFieldsOfBothTables) {
    const auto std_lines = lines(standard_);
    ASSERT_EQ(std_lines.size(), size_t(PB_NUM_FIELDS));
    // A star marks a field that PB_REQUIRED_DEFAULT makes required and a space one that may stay
    // empty. The positions 0, 1 and 11 are the ones the other tests pass to assign().
    EXPECT_EQ(std_lines[0], " PB_RECID=");
    EXPECT_EQ(std_lines[1], "*PB_LNAME=");
    EXPECT_EQ(std_lines[11], "*PB_PHNUM1=");
    EXPECT_EQ(uikit::selected_text(standard_), " PB_RECID=");
    EXPECT_EQ(lines(foreign_), (std::vector<std::string>{"ID", "NAME", "FIRM", "FAX"}));
    EXPECT_EQ(uikit::selected_text(foreign_), "ID");
    EXPECT_EQ(uikit::text(uikit::control(dlg_, IDC_AF_MAPFILE)), "C:\\PB\\CONTACTS.fdm");
    // A hidden control keeps the once-per-dialog warning flag: 0 now, 1 after PB_RECID has been
    // assigned.
    EXPECT_EQ(uikit::text(uikit::control(dlg_, IDC_AF_WARNED)), "0");
    EXPECT_FALSE(IsWindowVisible(uikit::control(dlg_, IDC_AF_WARNED)));
    EXPECT_EQ(GetProp(dlg_, "KSCOMM_HELP_PROPERTY"), 5080);
    EXPECT_TRUE(look::is_3d(dlg_));

    // F1 opens the data-communication help at the dialog's context.
    uikit::press(d(), VK_F1);
    std::vector<win::Interaction> helps;
    for (const auto& i : d().log())
        if (i.kind == "Help") helps.push_back(i);
    ASSERT_EQ(helps.size(), 1u);
    EXPECT_EQ(helps[0].text, "HELP_CONTEXT 5080");
    EXPECT_EQ(helps[0].owner, dlg_);
    EXPECT_NE(helps[0].caption.find("KSCOMM.HLP"), std::string::npos);
    uikit::click(d(), uikit::control(dlg_, "Cancel"));
    ASSERT_TRUE(finished());
}

TEST_F(AssignFieldsUi, AssignRemoveAndOkWriteTheMap) {
    // OK before the required fields have a field: the message, and nothing written.
    uikit::click(d(), uikit::control(dlg_, "OK"));
    EXPECT_EQ(boxes(),
              (std::vector<std::string>{"You need to make assignments to all required fields"}));
    EXPECT_FALSE(fs::exists(host("CONTACTS.fdm")));
    EXPECT_EQ(result_, kPending);

    // The record id warning comes once per dialog.
    win::clear_interactions();
    assign(0, "ID");
    // The second field replaces the first on the same line, and a log with a single box shows that
    // the warning was not repeated.
    assign(0, "FIRM");
    EXPECT_EQ(boxes(), (std::vector<std::string>{"Caution: PB_RECID is a unique key"}));
    EXPECT_EQ(uikit::text(uikit::control(dlg_, IDC_AF_WARNED)), "1");
    EXPECT_EQ(lines(standard_)[0], " PB_RECID=FIRM");
    EXPECT_EQ(uikit::selected_text(standard_), " PB_RECID=FIRM");

    // A double-click in the foreign list assigns too; Remove empties the line again.
    select_line(standard_, 1);
    double_click_item(foreign_, 1);
    EXPECT_EQ(lines(standard_)[1], "*PB_LNAME=NAME");
    assign(11, "FAX");
    // PB_RECID is not required, so OK passes with its line emptied again; PB_LNAME and PB_PHNUM1
    // are filled, and that is enough.
    select_line(standard_, 0);
    uikit::click(d(), uikit::control(dlg_, "&Remove >>"));
    EXPECT_EQ(lines(standard_)[0], " PB_RECID=");

    uikit::click(d(), uikit::control(dlg_, "OK"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, 1);
    char value[32];
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"PB_RECID", ""}, {"PB_LNAME", "NAME"}, {"PB_PHNUM1", "FAX"}, {"PB_FGROUP", ""}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        GetPrivateProfileString("Read", cases[i].key, "<none>", value, sizeof value,
                                "C:\\PB\\CONTACTS.FDM");
        EXPECT_STREQ(value, cases[i].expected) << "case " << i;
    }
    // The next operation works through the new map.
    EXPECT_EQ(ISMAPPED("C:\\PB\\CONTACTS.DBF"), 0); // no field for PB_RECID and PB_COMPANY
}

TEST_F(AssignFieldsUi, CancelAndCloseWriteNothing) {
    // Assigning the required fields first makes sure that it is Cancel, and not a missing
    // assignment, that keeps the file from being written.
    assign(1, "NAME");
    assign(11, "FAX");
    uikit::click(d(), uikit::control(dlg_, "Cancel"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, PB_USER_ABORTED);
    EXPECT_FALSE(fs::exists(host("CONTACTS.fdm")));

    // The system menu's Close is a Cancel as well; an existing map stays as it was.
    write_host(host("CONTACTS.fdm"), "[Read]\r\nPB_LNAME=FIRM\r\n");
    const std::string before = map_text();
    // The first dialog left its result here, and finished() would return at once on it.
    result_ = kPending;
    start([] { return ASSIGNFIELDDLG(0, "C:\\PB\\CONTACTS.DBF", PB_REQUIRED_DEFAULT, 0); });
    HWND dlg = uikit::window("Assign Fields");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(lines(uikit::control(dlg, IDC_AF_STANDARD))[1], "*PB_LNAME=FIRM");
    PostMessage(dlg, WM_CLOSE, 0, 0);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, PB_USER_ABORTED);
    EXPECT_EQ(map_text(), before);
}

TEST_F(AssignFieldsUi, AMapThatCannotBeWrittenEndsWithItsError) {
    // The dialog is already open at this point. A directory of that name makes writing the file
    // fail on OK, after the required fields have passed their check.
    fs::create_directories(host("CONTACTS.fdm")); // in the way of the map file
    assign(1, "NAME");
    assign(11, "FAX");
    uikit::click(d(), uikit::control(dlg_, "OK"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, PB_ERR_WRITE);
    EXPECT_TRUE(fs::is_directory(host("CONTACTS.fdm")));
}

// ---- Select Phone Book and its file dialog ----

class SelectUi : public DialogUi {
  protected:
    // Three names over two files: "alias" and "work" share WORK.DBF, which the delete test leans
    // on. The order of the calls is also the order in which the list shows the names.
    void SetUp() override {
        DialogUi::SetUp();
        ASSERT_EQ(ADDPBMAP("default", book_with("DEF", {"A"}).c_str(), 0), PBMAP_OK);
        ASSERT_EQ(ADDPBMAP("work", book_with("WORK", {"B", "C"}).c_str(), 0), PBMAP_OK);
        ASSERT_EQ(ADDPBMAP("alias", "C:\\PB\\WORK.DBF", 0), PBMAP_OK);
        std::strcpy(name_, "default");
    }
    // name_ is both input and output: it names the current book when the dialog opens and takes
    // the choice on OK. The caption depends on the mode, so a caller that passes PBDLG_MANAGE has
    // to pass its caption too. If no window is found, list_ keeps its old value and the caller's
    // ASSERT_TRUE stops the test.
    HWND open(uint16_t flags = 0, const char* caption = "Select Phone Book") {
        start([this, flags] { return MANAGEPBDLG(0, nullptr, name_, flags); });
        HWND dlg = uikit::window(caption);
        if (dlg) {
            list_ = uikit::control(dlg, IDC_SEL_LIST);
            win::clear_interactions();
        }
        return dlg;
    }
    std::string shown(HWND dlg, int id) { return uikit::text(uikit::control(dlg, id)); }
    bool enabled(HWND dlg, const char* button) {
        return uikit::enabled(uikit::control(dlg, std::string(button)));
    }
    // Opens a file dialog from a button of the Select dialog.
    HWND file_dialog(HWND dlg, const char* button, const char* caption) {
        uikit::click(d(), uikit::control(dlg, std::string(button)));
        return uikit::window(caption);
    }

    char name_[41] = {};
    HWND list_ = 0;
};

TEST_F(SelectUi, ShowsTheCurrentBookAndEndsWithTheChoice) {
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(lines(list_), (std::vector<std::string>{"default", "work", "alias"}));
    EXPECT_EQ(uikit::selected_text(list_), "default");
    EXPECT_EQ(shown(dlg, IDC_SEL_CURRENT), "default");
    EXPECT_EQ(shown(dlg, IDC_SEL_SELECTED), "default");
    EXPECT_EQ(shown(dlg, IDC_SEL_FILE), "C:\\PB\\DEF.DBF");
    EXPECT_EQ(shown(dlg, IDC_SEL_TYPE), "Kestro");
    EXPECT_EQ(GetProp(dlg, "KSCOMM_HELP_PROPERTY"), 5075);
    EXPECT_FALSE(enabled(dlg, "&Delete")); // the current book
    EXPECT_TRUE(enabled(dlg, "OK"));
    // The current book is held while the dialog is open.
    EXPECT_EQ(REMOVEPBMAP("default"), PBMAP_IN_USE);

    // A change to the name table from elsewhere reaches the open dialog.
    ASSERT_EQ(ADDPBMAP("other", "C:\\PB\\DEF.DBF", 0), PBMAP_OK);
    // The new name is added at the end, and the highlight stays on the same name.
    EXPECT_EQ(lines(list_), (std::vector<std::string>{"default", "work", "alias", "other"}));
    EXPECT_EQ(uikit::selected_text(list_), "default");

    ASSERT_TRUE(uikit::choose(d(), list_, "alias"));
    EXPECT_EQ(shown(dlg, IDC_SEL_SELECTED), "alias");
    EXPECT_EQ(shown(dlg, IDC_SEL_FILE), "C:\\PB\\WORK.DBF");
    EXPECT_TRUE(enabled(dlg, "&Delete"));
    uikit::click(d(), uikit::control(dlg, "OK"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, IDOK);
    EXPECT_STREQ(name_, "alias");
    EXPECT_EQ(REMOVEPBMAP("default"), PBMAP_OK); // released again
}

TEST_F(SelectUi, CancelAndCloseHandNothingBack) {
    struct Case {
        bool close; // the system menu's Close instead of the Cancel button
    };
    const Case cases[] = {{false}, {true}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        result_ = kPending;
        HWND dlg = open();
        ASSERT_TRUE(dlg) << "case " << i;
        // Another line is chosen first, so that a name wrongly handed back would show as "work".
        ASSERT_TRUE(uikit::choose(d(), list_, "work")) << "case " << i;
        if (cases[i].close)
            PostMessage(dlg, WM_CLOSE, 0, 0);
        else
            uikit::click(d(), uikit::control(dlg, "Cancel"));
        ASSERT_TRUE(finished()) << "case " << i;
        EXPECT_EQ(result_, IDCANCEL) << "case " << i;
        EXPECT_STREQ(name_, "default") << "case " << i;
        // The library's own record of open dialogs is checked too, since an entry left behind
        // would not show in the result or the name.
        EXPECT_TRUE(ksbookdb::lib().dialogs.empty()) << "case " << i;
    }
}

TEST_F(SelectUi, ManageModeAndAMissingCurrentBook) {
    HWND dlg = open(PBDLG_MANAGE, "Manage PhoneBook Names");
    ASSERT_TRUE(dlg);
    EXPECT_FALSE(IsWindowVisible(uikit::control(dlg, IDC_SEL_CURRENT)));
    uikit::click(d(), uikit::control(dlg, "OK"));
    ASSERT_TRUE(finished());
    EXPECT_STREQ(name_, "default");

    // A current book that is not in the table: no line is highlighted, and no other
    // program's hold on a book is given back when the dialog ends.
    std::strcpy(name_, "gone");
    ASSERT_EQ(SELECTPBMAP("work"), PBMAP_OK);
    result_ = kPending;
    dlg = open();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::selected_text(list_), "");
    EXPECT_FALSE(enabled(dlg, "&Delete"));
    uikit::click(d(), uikit::control(dlg, "Cancel"));
    ASSERT_TRUE(finished());
    // Had the dialog freed a hold it never took, this would give PBMAP_OK.
    EXPECT_EQ(REMOVEPBMAP("work"), PBMAP_IN_USE);
    FREEPBMAP("work");
}

TEST_F(SelectUi, DeleteRemovesTheFileWithItsLastName) {
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    // "alias" shares WORK.DBF with "work": only the name goes.
    ASSERT_TRUE(uikit::choose(d(), list_, "alias"));
    // The answer is queued before the click because the message box comes up while the click is
    // being handled.
    d().answer({IDNO});
    uikit::click(d(), uikit::control(dlg, "&Delete"));
    EXPECT_EQ(boxes(), (std::vector<std::string>{"Remove Phone Book (alias).  Are you sure?"}));
    EXPECT_EQ(NAMEEXISTSINPBMAP("alias"), 1);
    d().answer({IDYES});
    uikit::click(d(), uikit::control(dlg, "&Delete"));
    EXPECT_EQ(NAMEEXISTSINPBMAP("alias"), 0);
    EXPECT_TRUE(fs::exists(host("WORK.DBF")));
    EXPECT_EQ(lines(list_), (std::vector<std::string>{"default", "work"}));
    // With the selected name gone, the selection falls back to the current book.
    EXPECT_EQ(shown(dlg, IDC_SEL_SELECTED), "default");

    // "work" is now the last name on WORK.DBF, so this delete takes the table and its index as
    // well.
    ASSERT_TRUE(uikit::choose(d(), list_, "work"));
    d().answer({IDYES});
    uikit::click(d(), uikit::control(dlg, "&Delete"));
    EXPECT_FALSE(fs::exists(host("WORK.DBF")));
    EXPECT_FALSE(index_exists("WORK"));
    EXPECT_EQ(lines(list_), (std::vector<std::string>{"default"}));
    uikit::click(d(), uikit::control(dlg, "Cancel"));
    ASSERT_TRUE(finished());
}

TEST_F(SelectUi, AddCreatesABookOnlyForANewName) {
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    HWND add = file_dialog(dlg, "&Add...", "Add Phone Book");
    ASSERT_TRUE(add);
    EXPECT_EQ(shown(add, IDC_FD_NAME), "Untitled phone book");
    EXPECT_EQ(GetProp(add, "KSCOMM_HELP_PROPERTY"), 5225);
    // Started from the selected book's path: its directory's tables are listed.
    EXPECT_EQ(lines(uikit::control(add, IDC_FD_FILES)),
              (std::vector<std::string>{"DEF.DBF", "WORK.DBF"}));
    EXPECT_EQ(shown(add, IDC_FD_FILE), "*.dbf");
    EXPECT_EQ(GetFocus(), uikit::control(add, IDC_FD_FILE));

    // A taken name is refused before any table is made.
    set(add, IDC_FD_NAME, "work");
    set(add, IDC_FD_FILE, "C:\\PB\\FRESH");
    uikit::click(d(), uikit::control(add, "OK"));
    EXPECT_EQ(boxes(), (std::vector<std::string>{"This phone book already exists"}));
    EXPECT_FALSE(fs::exists(host("FRESH.dbf")) || fs::exists(host("FRESH.DBF")));
    EXPECT_EQ(GetFocus(), uikit::control(add, IDC_FD_NAME));

    set(add, IDC_FD_NAME, "fresh");
    uikit::click(d(), uikit::control(add, "OK"));
    // The window being gone means that OK was accepted. The typed path had no extension; the table
    // is made with .DBF added.
    EXPECT_FALSE(IsWindow(add));
    EXPECT_STREQ(GETPBFILENAME("fresh"), "C:\\PB\\FRESH.DBF");
    EXPECT_EQ(ISOURPHONEBOOK("C:\\PB\\FRESH.DBF"), 1);
    EXPECT_EQ(lines(list_), (std::vector<std::string>{"default", "work", "alias", "fresh"}));

    // OK stays off while a field is empty; Cancel adds nothing.
    add = file_dialog(dlg, "&Add...", "Add Phone Book");
    ASSERT_TRUE(add);
    set(add, IDC_FD_NAME, "");
    EXPECT_FALSE(uikit::enabled(uikit::control(add, "OK")));
    set(add, IDC_FD_NAME, "later");
    set(add, IDC_FD_FILE, "LATER");
    EXPECT_TRUE(uikit::enabled(uikit::control(add, "OK")));
    uikit::click(d(), uikit::control(add, "Cancel"));
    EXPECT_EQ(NAMEEXISTSINPBMAP("later"), 0);
    uikit::click(d(), uikit::control(dlg, "Cancel"));
    ASSERT_TRUE(finished());
}

TEST_F(SelectUi, TheFileDialogGoesWhereItIsTold) {
    fs::create_directories(host("SUB"));
    book_with("SUB\\INNER", {});
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    HWND add = file_dialog(dlg, "&Add...", "Add Phone Book");
    ASSERT_TRUE(add);
    HWND files = uikit::control(add, IDC_FD_FILES);
    struct Case {
        const char* typed;
        std::vector<std::string> listed;
        const char* directory;
    };
    // The cases share one dialog and build on each other. The first lists SUB with the opening
    // pattern *.dbf; the second sets *.* and so shows the index files too; the third types no
    // pattern, so SUB now lists INNER.MDX beside INNER.DBF. Changing their order would change the
    // expected lists.
    const Case cases[] = {
        {"C:\\PB\\SUB\\", {"INNER.DBF"}, "C:\\PB\\SUB"}, // a trailing backslash
        {"C:\\PB\\*.*", {"DEF.DBF", "DEF.MDX", "WORK.DBF", "WORK.MDX"}, "C:\\PB"},
        // A directory's name, listed with the pattern typed last.
        {"C:\\PB\\SUB", {"INNER.DBF", "INNER.MDX"}, "C:\\PB\\SUB"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        set(add, IDC_FD_FILE, cases[i].typed);
        uikit::click(d(), uikit::control(add, "OK"));
        // A directory or a pattern is a place to go, not a file to add, so OK keeps the window
        // open.
        ASSERT_TRUE(IsWindow(add)) << "case " << i;
        EXPECT_EQ(lines(files), cases[i].listed) << "case " << i;
        EXPECT_EQ(shown(add, IDC_FD_DIR), cases[i].directory) << "case " << i;
    }
    EXPECT_FALSE(fs::exists(host("SUB.DBF"))); // a directory's name made no table

    // The directories list: a highlight proposes the place, a double-click goes there.
    set(add, IDC_FD_FILE, "C:\\PB\\*.DBF");
    // Goes back to C:\PB and replaces the *.* left by the loop, so the file list below shows
    // tables alone.
    uikit::click(d(), uikit::control(add, "OK"));
    HWND dirs = uikit::control(add, IDC_FD_DIRS);
    ASSERT_TRUE(uikit::choose(d(), dirs, "[SUB]"));
    EXPECT_EQ(shown(add, IDC_FD_FILE), "sub\\*.dbf");
    double_click_item(dirs, int(SendMessage(dirs, LB_GETCURSEL, 0, 0)));
    EXPECT_EQ(lines(files), (std::vector<std::string>{"INNER.DBF"}));
    EXPECT_EQ(shown(add, IDC_FD_DIR), "C:\\PB\\SUB");
    // Still the three names of SetUp: moving between directories added nothing.
    EXPECT_EQ(GETNUMOFPBMAPS(), 3);

    // A double-click on a file takes it, and ends the dialog as OK does.
    set(add, IDC_FD_NAME, "inner");
    double_click_item(files, 0);
    EXPECT_FALSE(IsWindow(add));
    EXPECT_STREQ(GETPBFILENAME("inner"), "C:\\PB\\SUB\\INNER.DBF");
    uikit::click(d(), uikit::control(dlg, "Cancel"));
    ASSERT_TRUE(finished());
}

TEST_F(SelectUi, LinkNeedsAnExistingFileAndCancelKeepsTheLink) {
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(uikit::choose(d(), list_, "alias"));
    HWND link = file_dialog(dlg, "&Link...", "Phone Book Link");
    ASSERT_TRUE(link);
    EXPECT_EQ(shown(link, IDC_FD_NAME), "alias");
    EXPECT_EQ(GetProp(link, "KSCOMM_HELP_PROPERTY"), 5215);
    set(link, IDC_FD_NAME, "renamed");
    set(link, IDC_FD_FILE, "MISSING");
    uikit::click(d(), uikit::control(link, "OK"));
    EXPECT_EQ(boxes(), (std::vector<std::string>{"This file does not exist"}));
    ASSERT_TRUE(IsWindow(link));
    // Cancel after a refused OK must drop the typed name too: "renamed" is not added and "alias"
    // keeps its file.
    uikit::click(d(), uikit::control(link, "Cancel"));
    EXPECT_EQ(shown(dlg, IDC_SEL_SELECTED), "alias");
    EXPECT_EQ(NAMEEXISTSINPBMAP("renamed"), 0);
    EXPECT_STREQ(GETPBFILENAME("alias"), "C:\\PB\\WORK.DBF");

    // The current book's own name can be linked to another file.
    ASSERT_TRUE(uikit::choose(d(), list_, "default"));
    link = file_dialog(dlg, "&Link...", "Phone Book Link");
    ASSERT_TRUE(link);
    set(link, IDC_FD_FILE, "work");
    uikit::click(d(), uikit::control(link, "OK"));
    EXPECT_FALSE(IsWindow(link));
    // "work" is completed with the dialog's directory and the default extension, and the link
    // keeps it in lower case, unlike the path Add stores.
    EXPECT_STREQ(GETPBFILENAME("default"), "c:\\pb\\work.dbf");
    EXPECT_EQ(shown(dlg, IDC_SEL_FILE), "c:\\pb\\work.dbf");
    EXPECT_EQ(REMOVEPBMAP("default"), PBMAP_IN_USE); // held again

    // A refused link is reported, not taken for done.
    ASSERT_EQ(SELECTPBMAP("alias"), PBMAP_OK);
    ASSERT_TRUE(uikit::choose(d(), list_, "alias"));
    link = file_dialog(dlg, "&Link...", "Phone Book Link");
    ASSERT_TRUE(link);
    set(link, IDC_FD_FILE, "def");
    // The log still has "This file does not exist" from above, which would spoil the comparison.
    win::clear_interactions();
    uikit::click(d(), uikit::control(link, "OK"));
    EXPECT_EQ(boxes(), (std::vector<std::string>{"Error accessing Phone Book"}));
    EXPECT_STREQ(GETPBFILENAME("alias"), "C:\\PB\\WORK.DBF");
    FREEPBMAP("alias");
    uikit::click(d(), uikit::control(dlg, "Cancel"));
    ASSERT_TRUE(finished());
}

// Two programs' file dialogs at once each hand their own choice back.
TEST_F(SelectUi, FileDialogsOfTwoProgramsKeepTheirOwnState) {
    // The second program's result and name are locals captured by reference, so its call has to
    // return before the test ends. start() cannot be used for it because it writes result_, which
    // the first dialog needs.
    int second = kPending;
    char other[41] = "work";
    HWND a = open();
    ASSERT_TRUE(a);
    ASSERT_TRUE(uikit::choose(d(), list_, "alias"));
    HWND link_a = file_dialog(a, "&Link...", "Phone Book Link");
    ASSERT_TRUE(link_a);
    d().start_task("OTHER", [&] { second = MANAGEPBDLG(0, nullptr, other, 0); });
    d().run_until_idle();
    HWND b = 0;
    // Both Select windows have the same caption, so a search by caption alone could give back the
    // first. The walk over the desktop's children skips it and takes the other visible one.
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w != a && IsWindowVisible(w) && uikit::text(w) == "Select Phone Book") b = w;
    ASSERT_TRUE(b);
    HWND link_b = file_dialog(b, "&Link...", "Phone Book Link");
    ASSERT_TRUE(link_b && link_b != link_a);

    // The two programs' windows lie on top of each other: buttons are pressed directly.
    uikit::set_text(link_a, IDC_FD_FILE, "C:\\PB\\DEF");
    uikit::press_button(link_a, IDOK);
    d().run_until_idle();
    // The path typed in link_a goes to the name selected in its own Select dialog, although link_b
    // was opened later and is still up; with shared state it could have gone to "work" instead.
    EXPECT_STREQ(GETPBFILENAME("alias"), "c:\\pb\\def.dbf");
    EXPECT_TRUE(IsWindow(link_b));
    // Closed from the inside out: the file dialog before the Select dialog it was opened from.
    uikit::press_button(link_b, IDCANCEL);
    d().run_until_idle();
    uikit::press_button(b, IDCANCEL);
    EXPECT_TRUE(d().run_until([&] { return second != kPending; }, 3000));
    uikit::press_button(a, IDCANCEL);
    ASSERT_TRUE(finished());
    EXPECT_STREQ(other, "work");
}

TEST_F(SelectUi, CopyMakesANewBookBesideTheOld) {
    HWND dlg = open();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(uikit::choose(d(), list_, "work"));
    HWND copy = file_dialog(dlg, "Cop&y...", "Copy Phone Book");
    ASSERT_TRUE(copy);
    EXPECT_EQ(shown(copy, IDC_FD_SOURCE), "work");
    EXPECT_EQ(shown(copy, IDC_FD_SOURCE_FILE), "C:\\PB\\WORK.DBF");
    EXPECT_EQ(shown(copy, IDC_FD_NAME), "");
    EXPECT_EQ(GetProp(copy, "KSCOMM_HELP_PROPERTY"), 5220);
    set(copy, IDC_FD_NAME, "dup");
    set(copy, IDC_FD_FILE, "c:\\Pb\\Work");
    // The typed path differs from the source in case and lacks the extension, so it has to be
    // completed and compared without regard to case to be recognised as the same file.
    uikit::click(d(), uikit::control(copy, "OK"));
    EXPECT_EQ(boxes(), (std::vector<std::string>{"File cannot be copied onto itself"}));
    EXPECT_EQ(NAMEEXISTSINPBMAP("dup"), 0);

    copy = file_dialog(dlg, "Cop&y...", "Copy Phone Book");
    ASSERT_TRUE(copy);
    set(copy, IDC_FD_NAME, "dup");
    set(copy, IDC_FD_FILE, "C:\\PB\\DUP");
    uikit::click(d(), uikit::control(copy, "OK"));
    EXPECT_STREQ(GETPBFILENAME("dup"), "c:\\pb\\dup.dbf");
    LONG n = 0;
    ASSERT_EQ(GETNUMPHONEBOOKENTRIES("C:\\PB\\DUP.DBF", &n), PB_OK);
    // The two entries of WORK.DBF, B and C, have come across.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(lines(list_), (std::vector<std::string>{"default", "work", "alias", "dup"}));
    EXPECT_EQ(REMOVEPBMAP("work"), PBMAP_OK); // the source was released
    uikit::click(d(), uikit::control(dlg, "Cancel"));
    ASSERT_TRUE(finished());
}

} // namespace
