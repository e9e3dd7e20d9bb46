// The Phone Book List: books added, linked, renamed and deleted; import of a dBASE III table
// written by python's dbf and export of an ASCII file read back by gnumeric.
#include "ui_fixture.h"

#include "kernel.h"

#include <filesystem>

namespace {

using namespace kestro;
namespace fs = std::filesystem;

// The user goes to the file name field before typing into it.
void focus_file_name(HWND a) {
    SendMessage(a, WM_COMMAND, 100, MAKELPARAM(GetDlgItem(a, 100), EN_SETFOCUS));
}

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
    std::vector<std::string> names(HWND l) {
        std::vector<std::string> out;
        HWND box = uikit::control(l, 802);
        for (int i = 0, n = int(SendMessage(box, LB_GETCOUNT, 0, 0)); i < n; ++i)
            out.push_back(ksbookui::list_text(box, i));
        return out;
    }
    // Runs Add (105) or Link (106) with a name and a file name, answering its boxes as given.
    void add(HWND l, int button, const std::string& name, const std::string& file) {
        uikit::answer_dialog(button == 105 ? "Add Phone Book" : "Link To An Existing Phone Book",
                             [name, file](HWND a) {
                                 uikit::set_text(a, 106, name);
                                 focus_file_name(a);
                                 uikit::set_text(a, 100, file);
                                 uikit::press_button(a, IDOK);
                             });
        click(l, button);
    }

    std::string a_;
    HWND dlg_ = 0;
};

TEST_F(BookList, BooksAreAddedLinkedRenamedAndDeleted) {
    const std::string other = book_with("OTHER", {entry("Cole", "", "", "3")});
    HWND l = open_list();
    ASSERT_TRUE(l);
    EXPECT_EQ(uikit::text(uikit::control(l, 114)), "Kestro");

    add(l, 105, "Clients", "C:\\PB\\CLIENTS");
    d().run_until_idle();
    EXPECT_EQ(names(l), (std::vector<std::string>{"A", "Clients"}));
    EXPECT_TRUE(fs::exists(host("clients.dbf")) || fs::exists(host("CLIENTS.DBF")));

    // Refused: a name already listed, a path too long for the callers, another book's table.
    struct Refusal {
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
            focus_file_name(a);
            uikit::set_text(a, 100, r.file);
            uikit::press_button(a, IDOK);
        });
        click(l, 105);
        EXPECT_EQ(boxes().back(), r.box);
        HWND a = uikit::window("Add Phone Book");
        ASSERT_TRUE(a);
        uikit::press_button(a, IDCANCEL);
        d().run_until_idle();
    }
    EXPECT_EQ(names(l).size(), 2u);

    add(l, 106, "Other", "C:\\PB\\OTHER.DBF");
    d().run_until_idle();
    EXPECT_EQ(names(l), (std::vector<std::string>{"A", "Clients", "Other"}));

    // A rename is committed by choosing another row.
    HWND list = uikit::control(l, 802);
    ASSERT_TRUE(uikit::choose(d(), list, "Clients"));
    uikit::set_text(l, 801, "Customers");
    SendMessage(uikit::control(l, 801), EM_SETMODIFY, TRUE, 0);
    ASSERT_TRUE(uikit::choose(d(), list, "Other"));
    EXPECT_EQ(names(l), (std::vector<std::string>{"A", "Customers", "Other"}));

    // Deleting Customers removes its table and index; the other book's files stay.
    ASSERT_TRUE(uikit::choose(d(), list, "Customers"));
    d().answer({IDYES});
    click(l, 103);
    EXPECT_EQ(names(l), (std::vector<std::string>{"A", "Other"}));
    EXPECT_FALSE(fs::exists(host("clients.dbf")) || fs::exists(host("CLIENTS.DBF")));
    EXPECT_TRUE(fs::exists(host("OTHER.DBF")));
    click(l, IDOK);
    ASSERT_FALSE(uikit::window("Phone Book List"));
    // [PhoneBooks] is written without gaps, and the dialog opened the book chosen.
    EXPECT_EQ(ini("PhoneBooks", "pbName2"), "Other");
    EXPECT_EQ(ini("PhoneBooks", "pbFilename2"), "c:\\pb\\other.dbf");
    EXPECT_EQ(ini("PhoneBooks", "pbName3"), "<none>");
    EXPECT_EQ(rows(dlg_), 2);
    (void)other;

    // Deleting the current book and cancelling leaves no book open.
    l = open_list();
    ASSERT_TRUE(uikit::choose(d(), uikit::control(l, 802), "A"));
    d().answer({IDYES});
    click(l, 103);
    EXPECT_FALSE(fs::exists(host("A.DBF")));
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
    write_host(script, "import dbf, sys\n"
                       "t = dbf.Table(sys.argv[1], 'WHO C(20); PHONE C(20)', dbf_type='db3')\n"
                       "t.open(mode=dbf.READ_WRITE)\n"
                       "t.append(('Tarn', '555-1'))\n"
                       "t.append(('Quill', '555-2'))\n"
                       "t.close()\n");
    ASSERT_EQ(run_command("/usr/bin/python3 " + script + " " + host("USR.DBF") + " 2>&1"), "");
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
    click(imp, IDOK);
    EXPECT_EQ(boxes().back(), "The selected file requires field assignments.");
    click(imp, IDOK);
    d().run_until_idle();
    ASSERT_FALSE(uikit::window("Import Phone Book"));
    LONG count = 0;
    GETDBTOTALENTRIES(a_.c_str(), &count);
    EXPECT_EQ(count, 4);

    // Export with commas and line feeds; gnumeric reads the rows back.
    click(l, 111);
    HWND exp = uikit::window("Export Phone Book");
    ASSERT_TRUE(exp);
    uikit::set_text(exp, 310, "C:\\PB\\OUT.CSV");
    uikit::answer_dialog("ASCII File Field Mapping", [](HWND m) {
        SendDlgItemMessage(m, 116, CB_SETCURSEL, 0, 0); // <Comma>
        SendDlgItemMessage(m, 115, CB_SETCURSEL, 3, 0); // <Line Feed>
        for (int row : {0, 1, 4})
            SendDlgItemMessage(m, 102, LB_SETSEL, TRUE, row);
        SendMessage(m, WM_COMMAND, 103, 0);
        uikit::press_button(m, IDOK);
    });
    click(exp, 115);
    d().run_until_idle();
    EXPECT_NE(read_host(host("A.FAM")).find("Layout2=AS_FAXPH"), std::string::npos);
    click(exp, IDOK);
    d().run_until_idle();
    ASSERT_FALSE(uikit::window("Export Phone Book"));
    const std::string csv = home_->path() + "/read.csv";
    const std::string said =
        run_command("ssconvert -I Gnumeric_stf:stf_csvtab -T Gnumeric_stf:stf_csv " +
                    host("OUT.CSV") + " " + csv + " 2>&1");
    const std::string rows = read_host(csv);
    EXPECT_NE(rows.find("Able,Al,100"), std::string::npos) << said;
    EXPECT_NE(rows.find("Tarn,,555-1"), std::string::npos) << rows;
    click(l, IDCANCEL);
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

TEST_F(BookList, AMapThatCannotBeWrittenIsReported) {
    fs::create_directories(host("A.FAM"));
    HWND l = open_list();
    click(l, 111);
    HWND exp = uikit::window("Export Phone Book");
    ASSERT_TRUE(exp);
    uikit::set_text(exp, 310, "C:\\PB\\OUT.CSV");
    uikit::answer_dialog("ASCII File Field Mapping", [](HWND m) {
        SendDlgItemMessage(m, 102, LB_SETSEL, TRUE, 0);
        SendMessage(m, WM_COMMAND, 103, 0);
        uikit::press_button(m, IDOK);
    });
    click(exp, 115);
    EXPECT_EQ(boxes().back(), "Cannot create map file.");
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

namespace {

TEST_F(BookList, DeletingRemovesOnlyTheBooksOwnTableAndIndex) {
    const std::string x = book_with("X", {entry("Xu", "", "", "1")});
    write_host(host("X.DBF.BAK"), "a copy the user keeps");
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
    list_book(2, "Copy", "C:\\PB\\X.DBF.BAK");
    list_book(3, "X", x);
    for (int n = 4; n <= 25; ++n)
        list_book(n, ("Book " + std::to_string(n)).c_str(),
                  "C:\\PB\\N" + std::to_string(n) + ".DBF");
    dlg_ = open_book_dialog();
    ASSERT_TRUE(dlg_);
    HWND l = open_list();
    ASSERT_TRUE(l);
    // A 26th book is refused before its dialog opens.
    click(l, 105);
    EXPECT_EQ(boxes().back(), "The list holds 25 phone books, the most it can hold.");
    EXPECT_FALSE(uikit::window("Add Phone Book"));

    HWND list = uikit::control(l, 802);
    ASSERT_TRUE(uikit::choose(d(), list, "Copy"));
    d().answer({IDYES});
    click(l, 103);
    // The table "x.dbf.bak" names is X's, which is still listed: nothing is deleted.
    EXPECT_TRUE(fs::exists(host("X.DBF")));
    EXPECT_TRUE(fs::exists(host("X.DBF.BAK")));
    ASSERT_TRUE(uikit::choose(d(), list, "X"));
    d().answer({IDYES});
    click(l, 103);
    EXPECT_FALSE(fs::exists(host("X.DBF")) || fs::exists(host("x.dbf")));
    EXPECT_FALSE(fs::exists(host("X.MDX")) || fs::exists(host("x.mdx")));
    EXPECT_EQ(read_host(host("X.DBF.BAK")), "a copy the user keeps");
    click(l, IDOK);
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

} // namespace

namespace {

TEST_F(BookList, AsciiImportsReportWhatWentWrongAndABadMapImportsNothing) {
    write_host(host("IN.TXT"), "Moss,777\nNash,888\n");
    struct Case {
        const char* map; // "" for none
        bool remove_text;
        std::string box;
        LONG entries;
    } cases[] = {
        {"FieldDelimiter=44\nRecordDelimiter=10\nLayoutSize=3\nLayout0=AS_LNAME\nLayout1=AS_"
         "FAXPH\n",
         false, "The map file is not valid: LayoutSize", 2},
        {"FieldDelimiter=44\nRecordDelimiter=10\nLayoutSize=1\nLayout0=99\n", false,
         "The map file is not valid: LayoutSize", 2},
        {"FieldDelimiter=4444\nRecordDelimiter=10\nLayoutSize=1\nLayout0=AS_LNAME\n", false,
         "The map file is not valid: RecordDelimiter", 2},
        {"FieldDelimiter=44\nRecordDelimiter=10\nLayoutSize=2\nLayout0=AS_LNAME\nLayout1=AS_"
         "FAXPH\n",
         true, "The text file did not open.", 2},
        {"FieldDelimiter=44\nRecordDelimiter=10\nLayoutSize=2\nLayout0=AS_LNAME\nLayout1=AS_"
         "FAXPH\n",
         false, "", 4},
    };
    HWND l = open_list();
    ASSERT_TRUE(l);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        write_host(host("IN.FAM"), std::string("[ReadMap]\n") + cases[4].map);
        if (c.remove_text) fs::rename(host("IN.TXT"), host("IN.OLD"));
        click(l, 110);
        HWND imp = uikit::window("Import Phone Book");
        ASSERT_TRUE(imp);
        uikit::set_text(imp, 310, "C:\\PB\\IN.TXT");
        // The assignment: the map dialog accepts what the file holds.
        uikit::answer_dialog("ASCII File Field Mapping",
                             [](HWND m) { uikit::press_button(m, IDOK); });
        click(imp, 115);
        // The map changes after it was assigned.
        write_host(host("IN.FAM"), std::string("[ReadMap]\n") + c.map);
        kestro::win::clear_interactions();
        click(imp, IDOK);
        if (c.remove_text) fs::rename(host("IN.OLD"), host("IN.TXT"));
        if (c.box.empty()) {
            EXPECT_FALSE(uikit::window("Import Phone Book")) << "case " << i;
        } else {
            ASSERT_FALSE(boxes().empty()) << "case " << i;
            EXPECT_EQ(boxes().back(), c.box) << "case " << i;
            click(imp, IDCANCEL);
        }
        LONG count = 0;
        GETDBTOTALENTRIES(a_.c_str(), &count);
        EXPECT_EQ(count, c.entries) << "case " << i;
    }
    click(l, IDCANCEL);
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

} // namespace

namespace {

TEST_F(BookList, TheFirstWordOfANewBooksNameProposesItsFile) {
    HWND l = open_list();
    ASSERT_TRUE(l);
    click(l, 105);
    HWND a = uikit::window("Add Phone Book");
    ASSERT_TRUE(a);
    EXPECT_EQ(uikit::text(uikit::control(a, 106)), "Untitled phone book 1");
    EXPECT_EQ(uikit::text(uikit::control(a, 100)), "*.dbf");
    uikit::set_text(a, 106, "  Wonderland Partners");
    click(a, 100);
    EXPECT_EQ(uikit::text(uikit::control(a, 100)), "Wonderla.dbf");
    // Once only.
    uikit::set_text(a, 100, "C:\\PB\\Mine.DBF.X");
    click(a, 106);
    click(a, 100);
    EXPECT_EQ(uikit::text(uikit::control(a, 100)), "C:\\PB\\Mine.DBF.X");
    click(a, IDOK);
    ASSERT_FALSE(uikit::window("Add Phone Book"));
    // Lower case at OK; ".dbf" inside the name is not added again.
    EXPECT_EQ(ini("PhoneBooks", "pbFilename2"), "<none>");
    click(l, IDOK);
    EXPECT_EQ(ini("PhoneBooks", "pbFilename2"), "c:\\pb\\mine.dbf.x");
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

} // namespace
