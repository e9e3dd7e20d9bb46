/*
 * Tests books whose table was laid out by another program and is read or written through a field
 * map, a .fdm file beside the table. Perl creates the tables, so their layout does not depend on
 * the library. The map's [Read] section gives the foreign field for a standard one, and its
 * [Write] section runs the other way. The tests cover how such a book is recognised, which calls
 * work without an index, how writes are limited to mapped fields, and how the model behind the
 * assignment dialog edits the map.
 */
#include "book_fixture.h"

#include "internal.h"
#include "ksbookdb_dialogs.h"

namespace {

// Perl array texts of the standard layout, with one field's width changed and extra fields.
std::string perl_layout(const std::string& file, int wide_field, int width,
                        const std::string& extra_name = "") {
    std::string names, types, lengths;
    for (int i = 0; i < PB_NUM_FIELDS; ++i) {
        const auto& f = ksbookdb::kFields[size_t(i)];
        names += std::string("'") + f.name + "',";
        types += std::string("'") + f.type + "',";
        lengths += std::to_string(i == wide_field ? width : f.width) + ",";
    }
    if (!extra_name.empty()) {
        names += "'" + extra_name + "',";
        types += "'C',";
        lengths += "10,";
    }
    // The list of 61 zero decimals is longer than needed for the 54 standard fields and one extra.
    return "XBase->create(name => \"$dir/" + file + "\", field_names => [" + names +
           "], field_types => [" + types + "], field_lengths => [" + lengths +
           "], field_decimals => [map { 0 } 0..60]) or die XBase->errstr;";
}

// The result is 0 for a standard book, 1 for a foreign one and -1 when the table cannot be opened
// as one. An added field does no harm, but a changed width makes the book foreign. So does a map
// file, even beside a table with the standard layout, as MAPPED shows.
TEST_F(BookTest, StandardOrForeign) {
    book_with("OURS", {"A"});
    book_with("MAPPED", {"A"});
    write_host(host("MAPPED.fdm"), "[Read]\r\nPB_LNAME=PB_LNAME\r\n");
    ASSERT_EQ(perl(perl_layout("EXTRA", -1, 0, "MINE") + perl_layout("NARROW", 10, 100)), "");
    write_host(host("JUNK.DBF"), std::string(200, 'x'));
    struct Case {
        const char* path;
        int16_t result, has_map, ours;
    };
    const Case cases[] = {
        {"C:\\PB\\OURS.DBF", 0, 0, 1},     {"C:\\PB\\EXTRA.DBF", 0, 0, 1},
        {"C:\\PB\\NARROW.DBF", 1, 0, 0},   {"C:\\PB\\MAPPED.DBF", 1, 1, 0},
        {"C:\\PB\\MISSING.DBF", -1, 0, 0}, {"C:\\PB\\JUNK.DBF", -1, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Starts at a value that no case expects, so the check also proves that the flag is
        // written when the call fails.
        int16_t has_map = 7;
        EXPECT_EQ(CHECKIFFOREIGNPHONEBOOKDATABASE(cases[i].path, &has_map), cases[i].result)
            << "case " << i;
        EXPECT_EQ(has_map, cases[i].has_map) << "case " << i;
        EXPECT_EQ(ISOURPHONEBOOK(cases[i].path), cases[i].ours) << "case " << i;
    }
    EXPECT_EQ(CHECKIFFOREIGNPHONEBOOKDATABASE(nullptr, nullptr), -1);
}

// A plain dBASE III contact list of another program, and its field map.
class ForeignBook : public BookTest {
  protected:
    void SetUp() override {
        BookTest::SetUp();
        ASSERT_EQ(perl(R"(
my $t = XBase->create(name => "$dir/CONTACTS",
    field_names => ['ID', 'NAME', 'FIRST', 'FIRM', 'FAX', 'KIND'],
    field_types => ['C', 'C', 'C', 'C', 'C', 'C'], field_lengths => [6, 30, 15, 40, 25, 1],
    field_decimals => [0, 0, 0, 0, 0, 0]) or die XBase->errstr;
$t->set_record(0, 'c1', 'Zeta', 'Zoe', 'Zcorp', '111', 'F');
$t->set_record(1, 'c2', 'Alpha', 'Al', 'Acorp', '222', 'V');
$t->set_record(2, 'c3', 'Mid', 'Max', 'Mcorp', '333', '');
$t->close;)"),
                  "");
        write_host(host("CONTACTS.fdm"), "[Read]\r\nPB_RECID=ID\r\nPB_LNAME=NAME\r\n"
                                         "PB_FNAME=FIRST\r\nPB_COMPANY=FIRM\r\n"
                                         "PB_PHNUM1=FAX\r\nPB_PHTYP1=KIND\r\n");
        // The bytes are kept so that a test can show that the table was not touched.
        original_ = read_host(host("CONTACTS.dbf"));
    }
    const char* book = "C:\\PB\\CONTACTS.DBF";
    std::string original_;
};

// By name the order would be Alpha, Mid, Zeta; entry 1 being Zeta and entry 3 being Mid shows that
// record order is used.
TEST_F(ForeignBook, ReadThroughTheMapInRecordOrder) {
    PhoneBookEntry e;
    ASSERT_EQ(GETPHONEBOOKENTRY(book, 1, &e, "Name"), PB_OK);
    EXPECT_STREQ(e.lastName, "Zeta"); // the tag is ignored: record order
    EXPECT_STREQ(e.firstName, "Zoe");
    EXPECT_STREQ(e.company, "Zcorp");
    EXPECT_STREQ(e.slots[0].number, "111");
    EXPECT_EQ(int(e.slots[0].kind), 100);
    EXPECT_STREQ(e.comment, "Comments"); // not mapped: the template's value
    ASSERT_EQ(GETPHONEBOOKENTRY(book, 3, &e, "Name"), PB_OK);
    EXPECT_STREQ(e.lastName, "Mid");

    LONG record = 0;
    EXPECT_EQ(FINDPHONEBOOKENTRYNAME(book, "c2", &record), PB_OK);
    EXPECT_EQ(record, 2);
    // The record id must match in case here; "C2" does not find "c2".
    EXPECT_EQ(FINDPHONEBOOKENTRYNAME(book, "C2", &record), PB_ERR_SEEK);

    // The callback stops at Mid, and the stop comes back as PB_ERR_READ. The Company tag is
    // accepted although the book has no index.
    EXPECT_EQ(ENUMWHOLEENTRIES(
                  book, [](PhoneBookEntry* x, int16_t) -> int16_t { return x->lastName[0] == 'M'; },
                  "Company"),
              PB_ERR_READ);
    EXPECT_EQ(ISMAPPED(book), 1);
}

// Calls fall into two groups. ADDTAGS reports PB_OK without making anything, and the search by
// record id does without an index. The binary search, the fax walk and NEWGETPHONEBOOKENTRY refuse
// a tag with PB_ERR_NO_TAG, whereas GETPHONEBOOKENTRY ignores it.
TEST_F(ForeignBook, NoIndexIsBuiltBesideAForeignTable) {
    EXPECT_EQ(ISTAGAVAILABLE(book, "Name"), 0);
    EXPECT_EQ(ADDTAGS(book), PB_OK);
    LONG pos = 9;
    EXPECT_EQ(
        BINARYSEARCHENTRIES(
            book, [](LPSTR, int16_t, LPARAM) -> int16_t { return 0; }, "Name", "PB_LNAME", 0, &pos),
        PB_ERR_NO_TAG);
    EXPECT_EQ(pos, 0);
    // The callback may be null here only because the missing tag is reported before any entry is
    // handed over.
    EXPECT_EQ(ENUMWHOLEFAXENTRIES(book, nullptr, "Name", 0, nullptr, 1, 0), PB_ERR_NO_TAG);
    EXPECT_EQ(FINDPHONEBOOKENTRYNAME(book, "c3", &pos), PB_OK);
    PhoneBookEntry e;
    EXPECT_EQ(NEWGETPHONEBOOKENTRY(book, 1, &e, -1, "Name", 0), PB_ERR_NO_TAG);
    EXPECT_FALSE(index_exists("CONTACTS"));
    EXPECT_EQ(read_host(host("CONTACTS.dbf")), original_);
}

// The expressions stand in the order record id, name, company. With only the last name mapped, all
// three fall back to UPPER(NAME). When the first name is mapped as well, it is appended to the
// name expression.
TEST_F(ForeignBook, TagsRebuiltFromTheMap) {
    struct Case {
        const char* map;
        const char* record_id;
        const char* name;
        const char* company;
    };
    const Case cases[] = {
        {"[Read]\r\nPB_LNAME=NAME\r\n", "UPPER(NAME)", "UPPER(NAME)", "UPPER(NAME)"},
        {"[Read]\r\nPB_RECID=ID\r\nPB_LNAME=NAME\r\nPB_FNAME=FIRST\r\nPB_COMPANY=FIRM\r\n",
         "UPPER(ID)", "UPPER(NAME)+UPPER(FIRST)", "UPPER(FIRM)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        write_host(host("CONTACTS.fdm"), cases[i].map);
        CLOSEPHONEBOOKINTERFACE();
        ksbookdb::Session s(book, ksbookdb::Session::kAll);
        ASSERT_TRUE(s.opened());
        // rebuilt_tags takes no book, so it depends on the session opened just above and must be
        // called while that session is alive.
        auto tags = ksbookdb::rebuilt_tags();
        EXPECT_EQ(tags.expressions[0], cases[i].record_id) << "case " << i;
        EXPECT_EQ(tags.expressions[1], cases[i].name) << "case " << i;
        EXPECT_EQ(tags.expressions[2], cases[i].company) << "case " << i;
    }
    // Without a field for the first number the book is not mapped.
    EXPECT_EQ(ISMAPPED(book), 0);
    EXPECT_EQ(ISMAPPED("C:\\PB\\NONE.DBF"), PB_ERR_OPEN);
}

// The company is mapped for reading nowhere and has an empty entry for FIRM in the write section,
// so "Ignored Inc" is dropped and the new record's FIRM stays blank.
TEST_F(ForeignBook, WritesGoThroughTheWriteMap) {
    write_host(host("CONTACTS.fdm"),
               "[Read]\r\nPB_LNAME=NAME\r\nPB_PHNUM1=FAX\r\n"
               "[Write]\r\nNAME=PB_LNAME\r\nFAX=PB_PHNUM1\r\nFIRM=\r\nKIND=PB_PHTYP1\r\n");
    PhoneBookEntry e = entry("Newman", "", "Ignored Inc");
    std::strcpy(e.slots[0].number, "999");
    e.slots[0].kind = 200;
    ASSERT_EQ(ADDPHONEBOOKENTRY(book, &e), PB_OK);
    std::strcpy(e.lastName, "Renamed");
    // The 1 after the entry selects the last name, so the number 999 and kind 200 still in e must
    // not reach record 1.
    ASSERT_EQ(SETPHONEBOOKENTRY(book, 1, &e, 1, nullptr), PB_OK); // last name only
    // Perl counts records from 0, so 0 is the library's record 1 and 3 is the added fourth one.
    // The leading 0 of each group is the deleted flag that get_record puts before the fields.
    EXPECT_EQ(perl("my $t = XBase->new(\"$dir/CONTACTS.dbf\") or die XBase->errstr;\n"
                   "for my $i (0, 3) { print join('|', $t->get_record($i, 'NAME', 'FIRM',"
                   " 'FAX', 'KIND')), ';' }"),
              "0|Renamed|Zcorp|111|F;0|Newman||999|V;");
}

// The dialog call returns 0 at once when there is nothing to ask, either because a map exists or
// because the book is standard. The rest drives the dialog's model directly, without a window.
TEST_F(ForeignBook, AssignFieldsLogic) {
    using ksbookdb::dialogs::AssignFields;
    EXPECT_EQ(ASSIGNFIELDDLG(0, nullptr, 0x22, 1), PB_ERR_INVALID_PARAMETERS);
    EXPECT_EQ(ASSIGNFIELDDLG(0, book, 0x22, 1), 0); // a map exists
    book_with("OURS", {});
    EXPECT_EQ(ASSIGNFIELDDLG(0, "C:\\PB\\OURS.DBF", 0x22, 1), 0);
    EXPECT_EQ(ASSIGNFIELDDLG(0, "C:\\PB\\NONE.DBF", 0x22, 0), PB_ERR_OPEN);

    AssignFields model(book, "C:\\PB\\CONTACTS.fdm", PB_REQUIRED_DEFAULT);
    ASSERT_EQ(model.open(), 0);
    ASSERT_EQ(model.lines().size(), 54u);
    // Each standard field has one line: a star or a blank for required or not, the standard name,
    // and the foreign field after the equals sign, empty if none is assigned.
    EXPECT_EQ(model.lines()[0], " PB_RECID=ID");
    EXPECT_EQ(model.lines()[1], "*PB_LNAME=NAME");
    EXPECT_EQ(model.lines()[11], "*PB_PHNUM1=FAX");
    EXPECT_EQ(model.lines()[53], " PB_FGROUP=");
    EXPECT_EQ(model.foreign(),
              (std::vector<std::string>{"ID", "NAME", "FIRST", "FIRM", "FAX", "KIND"}));
    // The second argument is the line of the standard field, the third the index in foreign().
    // This moves PB_RECID to NAME and then back to ID.
    model.assign(0, 0, 1);
    model.assign(0, 0, 0);
    EXPECT_EQ(model.lines()[0], " PB_RECID=ID");
    auto log = kestro::win::interactions();
    ASSERT_EQ(log.size(), 1u); // the warning comes once
    EXPECT_EQ(log[0].text, "Caution: PB_RECID is a unique key");
    model.remove(11);
    EXPECT_EQ(model.ok(0), 0);
    EXPECT_EQ(kestro::win::interactions().back().text,
              "You need to make assignments to all required fields");
    EXPECT_NE(read_host(host("CONTACTS.fdm")).find("PB_PHNUM1=FAX"), std::string::npos);
    model.assign(0, 11, 4);
    model.remove(3);
    EXPECT_EQ(model.ok(0), 1);
    PhoneBookEntry e;
    ASSERT_EQ(GETPHONEBOOKENTRY(book, 2, &e, nullptr), PB_OK);
    EXPECT_STREQ(e.company, "Company"); // no longer mapped
    EXPECT_STREQ(e.slots[0].number, "222");
}

} // namespace
