// The Phone Book List: books added, linked, renamed and deleted; import of a dBASE III table
// written by python's dbf and export of an ASCII file read back by gnumeric.
#include "ui_fixture.h"

#include "kernel.h"

#include <filesystem>

namespace {

using namespace kestro;
namespace fs = std::filesystem;

// Each test starts with the Phone Book dialog open on book A, whose two entries are Able and
// Baker. A is both listed as number 1 and stored as the last book selected, so the dialog opens it
// without asking.
class BookList : public BookDesktop {
  protected:
    void SetUp() override {
        BookDesktop::SetUp();
        a_ =
            book_with("A", {entry("Able", "Al", "A Co", "100"), entry("Baker", "", "B Co", "200")});
        list_book(1, "A", a_);
        set_ini("Last Selected Phone Book", "pbName", "A");
        set_ini("Last Selected Phone Book", "pbFilename", a_.c_str());
        dlg_ = open_book_dialog();
        ASSERT_TRUE(dlg_);
    }
    HWND open_list() {
        click(dlg_, 1001);
        return uikit::window("Phone Book List");
    }
    // Reads the rows from the list box itself, in the order shown, so the tests check what the
    // user sees rather than the profile.
    std::vector<std::string> names(HWND l) {
        std::vector<std::string> out;
        HWND box = uikit::control(l, 802);
        for (int i = 0, n = int(SendMessage(box, LB_GETCOUNT, 0, 0)); i < n; ++i)
            out.push_back(ksbookui::list_text(box, i));
        return out;
    }
    // Runs Add (105) or Link (106) with a name and a file name, answering its boxes as given.
    void add(HWND l, int button, const std::string& name, const std::string& file) {
        // The answer is set up before the click that opens the dialog. The strings are captured by
        // value, so the answer does not depend on the arguments' lifetime.
        uikit::answer_dialog(button == 105 ? "Add Phone Book" : "Link To An Existing Phone Book",
                             [name, file](HWND a) {
                                 uikit::set_text(a, 106, name);
                                 uikit::set_text(a, 100, file);
                                 uikit::press_button(a, IDOK);
                             });
        click(l, button);
    }

    std::string a_;
    HWND dlg_ = 0;
};

TEST_F(BookList, BooksAreAddedLinkedRenamedAndDeleted) {
    // This table exists on disk but is not in the list, which is what Link needs.
    const std::string other = book_with("OTHER", {entry("Cole", "", "", "3")});
    HWND l = open_list();
    ASSERT_TRUE(l);
    EXPECT_EQ(uikit::text(uikit::control(l, 114)), "Kestro");

    add(l, 105, "Clients", "C:\\PB\\CLIENTS");
    d().run_until_idle();
    EXPECT_EQ(names(l), (std::vector<std::string>{"A", "Clients"}));
    // The host's file names may differ in case, so both spellings are accepted.
    EXPECT_TRUE(fs::exists(host("clients.dbf")) || fs::exists(host("CLIENTS.DBF")));

    // Refused: a name already listed, a path too long for the callers, another book's table.
    struct Refusal {
        // Each row breaks one rule. "clients" differs from the listed "Clients" only in case; the
        // long path has 6 + 80 = 86 characters against a limit of 79; A.DBF already belongs to
        // book A.
        std::string name, file, box;
    } refusals[] = {
        {"clients", "C:\\PB\\X", "A phone book of this name is already in the list."},
        {"Long", "C:\\PB\\" + std::string(80, 'L'),
         "The phone book file name is too long.\nUse a path of at most 79 characters."},
        {"Again", "C:\\PB\\A.DBF", "This file is the table of another phone book in the list."},
    };
    for (const auto& r : refusals) {
        uikit::answer_dialog("Add Phone Book", [&r](HWND a) {
            uikit::set_text(a, 106, r.name);
            uikit::set_text(a, 100, r.file);
            uikit::press_button(a, IDOK);
        });
        click(l, 105);
        // The newest box must be the reason for this refusal, not one left from the round before.
        EXPECT_EQ(boxes().back(), r.box);
        HWND a = uikit::window("Add Phone Book");
        ASSERT_TRUE(a);
        // A refused dialog stays open with its input, so it has to be cancelled before the next
        // round can open a new one.
        uikit::press_button(a, IDCANCEL);
        d().run_until_idle();
    }
    // Still A and Clients: none of the refusals left a row behind.
    EXPECT_EQ(names(l).size(), 2u);

    add(l, 106, "Other", "C:\\PB\\OTHER.DBF");
    d().run_until_idle();
    EXPECT_EQ(names(l), (std::vector<std::string>{"A", "Clients", "Other"}));

    // A rename is committed by choosing another row.
    HWND list = uikit::control(l, 802);
    ASSERT_TRUE(uikit::choose(d(), list, "Clients"));
    uikit::set_text(l, 801, "Customers");
    // Setting the text from code does not mark the edit field as changed the way typing does, so
    // the flag is set by hand; the rename is meant to look like the user's own.
    SendMessage(uikit::control(l, 801), EM_SETMODIFY, TRUE, 0);
    ASSERT_TRUE(uikit::choose(d(), list, "Other"));
    EXPECT_EQ(names(l), (std::vector<std::string>{"A", "Customers", "Other"}));

    // Deleting Customers removes its table and index; the other book's files stay.
    ASSERT_TRUE(uikit::choose(d(), list, "Customers"));
    // The reply to the question must be waiting before Delete is clicked, as the box appears
    // during the click.
    d().answer({IDYES});
    click(l, 103);
    EXPECT_EQ(names(l), (std::vector<std::string>{"A", "Other"}));
    EXPECT_FALSE(fs::exists(host("clients.dbf")) || fs::exists(host("CLIENTS.DBF")));
    // Other was linked, not created here, and deleting its neighbour must not touch it.
    EXPECT_TRUE(fs::exists(host("OTHER.DBF")));
    click(l, IDOK);
    ASSERT_FALSE(uikit::window("Phone Book List"));
    // [PhoneBooks] is written without gaps, and the dialog opened the book chosen.
    EXPECT_EQ(ini("PhoneBooks", "pbName2"), "Other");
    EXPECT_EQ(ini("PhoneBooks", "pbFilename2"), "c:\\pb\\other.dbf");
    // Other was third and has moved up to 2, so the freed number 3 is marked as unused.
    EXPECT_EQ(ini("PhoneBooks", "pbName3"), "<none>");
    // Two rows mean that book A is open, since Other has a single entry.
    EXPECT_EQ(rows(dlg_), 2);
    (void)other;

    // Deleting the current book and cancelling leaves no book open.
    l = open_list();
    // This time the deleted book is the one the main dialog is showing.
    ASSERT_TRUE(uikit::choose(d(), uikit::control(l, 802), "A"));
    d().answer({IDYES});
    click(l, 103);
    EXPECT_FALSE(fs::exists(host("A.DBF")));
    // Cancel does not bring the book back: its table is already gone and its row has left the
    // profile, as the checks below show.
    click(l, IDCANCEL);
    EXPECT_EQ(rows(dlg_), 0);
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg_, 202)), "");
    EXPECT_EQ(ini("PhoneBooks", "pbName1"), "Other");
    EXPECT_EQ(ini("PhoneBooks", "pbName2"), "<none>");
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

TEST_F(BookList, ADbaseTableIsImportedAndAnAsciiExportReadsAsRows) {
    const std::string script = home_->path() + "/w.py";
    // The script makes a dBASE III table with two 20-character columns, WHO and PHONE, whose names
    // differ from the book's own fields.
    write_host(script, "import dbf, sys\n"
                       "t = dbf.Table(sys.argv[1], 'WHO C(20); PHONE C(20)', dbf_type='db3')\n"
                       "t.open(mode=dbf.READ_WRITE)\n"
                       "t.append(('Tarn', '555-1'))\n"
                       "t.append(('Quill', '555-2'))\n"
                       "t.close()\n");
    // Error output is merged into the result, so a missing module or a traceback shows up as text
    // and fails the comparison.
    ASSERT_EQ(run_command("/usr/bin/python3 " + script + " " + host("USR.DBF") + " 2>&1"), "");
    // The map pairs book fields with the table's columns, so the Assign Fields dialog can be
    // accepted with OK alone.
    write_host(host("USR.fdm"), "[Read]\r\nPB_LNAME=WHO\r\nPB_PHNUM1=PHONE\r\n");

    HWND l = open_list();
    ASSERT_TRUE(l);
    click(l, 110);
    HWND imp = uikit::window("Import Phone Book");
    ASSERT_TRUE(imp);
    ASSERT_TRUE(uikit::choose(d(), uikit::control(imp, 125), "DBase III or IV"));
    uikit::set_text(imp, 310, "C:\\PB\\USR.DBF");
    d().run_until_idle();
    // OK first asks for the assignment and opens it.
    uikit::answer_dialog("Assign Fields", [](HWND a) { uikit::press_button(a, IDOK); });
    // This OK imports nothing yet; it brings up the assignment. The second OK below, with the
    // fields assigned, does the import and closes the dialog.
    click(imp, IDOK);
    EXPECT_EQ(boxes().back(), "The selected file requires field assignments.");
    click(imp, IDOK);
    d().run_until_idle();
    ASSERT_FALSE(uikit::window("Import Phone Book"));
    LONG count = 0;
    GETDBTOTALENTRIES(a_.c_str(), &count);
    // Able and Baker were there before, and Tarn and Quill came from the table.
    EXPECT_EQ(count, 4);

    // Export with commas and line feeds; gnumeric reads the rows back.
    click(l, 111);
    HWND exp = uikit::window("Export Phone Book");
    ASSERT_TRUE(exp);
    uikit::set_text(exp, 310, "C:\\PB\\OUT.CSV");
    uikit::answer_dialog("ASCII File Field Mapping", [](HWND m) {
        SendDlgItemMessage(m, 116, CB_SETCURSEL, 0, 0); // <Comma>
        SendDlgItemMessage(m, 115, CB_SETCURSEL, 3, 0); // <Line Feed>
        // Three fields are picked in one go, and command 103 moves them into the layout before OK.
        for (int row : {0, 1, 4})
            SendDlgItemMessage(m, 102, LB_SETSEL, TRUE, row);
        SendMessage(m, WM_COMMAND, 103, 0);
        uikit::press_button(m, IDOK);
    });
    click(exp, 115);
    d().run_until_idle();
    // Layout keys count from 0, so the fax number, picked third, is stored as Layout2.
    EXPECT_NE(read_host(host("A.FAM")).find("Layout2=AS_FAXPH"), std::string::npos);
    click(exp, IDOK);
    d().run_until_idle();
    ASSERT_FALSE(uikit::window("Export Phone Book"));
    const std::string csv = home_->path() + "/read.csv";
    // A separate program reads the file, so the test does not rest on the library's own reader.
    // Its messages are kept to explain a failure.
    const std::string said =
        run_command("ssconvert -I Gnumeric_stf:stf_csvtab -T Gnumeric_stf:stf_csv " +
                    host("OUT.CSV") + " " + csv + " 2>&1");
    const std::string rows = read_host(csv);
    EXPECT_NE(rows.find("Able,Al,100"), std::string::npos) << said;
    // Tarn was imported without a first name, and the two commas show that the empty column keeps
    // its place.
    EXPECT_NE(rows.find("Tarn,,555-1"), std::string::npos) << rows;
    click(l, IDCANCEL);
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

TEST_F(BookList, AMapThatCannotBeWrittenIsReported) {
    // A directory with the map file's name makes the write fail, without depending on file
    // permissions.
    fs::create_directories(host("A.FAM"));
    HWND l = open_list();
    click(l, 111);
    HWND exp = uikit::window("Export Phone Book");
    ASSERT_TRUE(exp);
    uikit::set_text(exp, 310, "C:\\PB\\OUT.CSV");
    uikit::answer_dialog("ASCII File Field Mapping", [](HWND m) {
        // At least one field is moved into the layout, so that OK has a map to write.
        SendDlgItemMessage(m, 102, LB_SETSEL, TRUE, 0);
        SendMessage(m, WM_COMMAND, 103, 0);
        uikit::press_button(m, IDOK);
    });
    click(exp, 115);
    EXPECT_EQ(boxes().back(), "Cannot create map file.");
    // The mapping dialog stays open after the failure, so the user's choice is not lost. The
    // dialogs are then closed from the inside out.
    HWND m = uikit::window("ASCII File Field Mapping");
    ASSERT_TRUE(m);
    uikit::press_button(m, IDCANCEL);
    d().run_until_idle();
    click(exp, IDCANCEL);
    click(l, IDCANCEL);
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

} // namespace
