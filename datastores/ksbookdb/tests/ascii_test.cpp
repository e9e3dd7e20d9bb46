/*
 * Checks the ASCII import and export by writing layout maps and text files, running the library
 * and comparing books or output bytes. A map lists delimiters as character codes and columns by
 * name; import finds it under the text file's name, export under the book's. ImportRecords and the
 * quoting test fix the text rules, two others fix the result codes, and the last one sends an
 * entry through export and import again.
 */
#include "book_fixture.h"

namespace {

class Ascii : public BookTest {
  protected:
    // A layout map for a file of C:\PB: section, delimiters and columns.
    void layout(const std::string& fam, const char* section, int field, int record,
                std::initializer_list<const char*> columns) {
        // LayoutSize comes from the list, so an empty list writes LayoutSize=0 and no Layout
        // lines. One column AS_LNAME gives LayoutSize=1 and Layout0=AS_LNAME.
        std::string t = std::string("[") + section +
                        "]\r\nFieldDelimiter=" + std::to_string(field) +
                        "\r\nRecordDelimiter=" + std::to_string(record) +
                        "\r\nLayoutSize=" + std::to_string(columns.size()) + "\r\n";
        int i = 0;
        for (const char* c : columns)
            t += "Layout" + std::to_string(i++) + "=" + c + "\r\n";
        write_host(host(fam), t);
    }
    // Reads by record number from 1 to n. A failed count leaves n at 0 and gives an empty list; a
    // failed read is reported but still adds an element, so positions keep matching record
    // numbers.
    std::vector<PhoneBookEntry> entries(const std::string& book) {
        std::vector<PhoneBookEntry> out;
        LONG n = 0;
        GETNUMPHONEBOOKENTRIES(book.c_str(), &n);
        for (LONG r = 1; r <= n; ++r) {
            PhoneBookEntry e;
            EXPECT_EQ(NEWGETPHONEBOOKENTRY(book.c_str(), r, &e, -1, nullptr, 0), PB_OK);
            out.push_back(e);
        }
        return out;
    }
};

TEST_F(Ascii, ImportRecords) {
    struct Case {
        std::string text;
        std::vector<std::string> expected; // last name / first name / numbers with kinds
    };
    // 25 letters for a member of 20: the import must cut after T, just as it cuts 45 digits to 40.
    const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    // Expected texts read last/first/number:kind, where a fax column gives kind 100 and a voice
    // column 200. The rows check that doubled quotes become one, a last name of blanks becomes
    // empty, and records without content are skipped. A quoted field may hold both delimiters, and
    // the byte 1A ends the text. The Q row offers nine numbers for eight slots, so the ninth is
    // dropped.
    const Case cases[] = {
        {"Smith,555\r\nJones", {"Smith//555:100", "Jones//"}},
        {"\"A \"\"B\"\" C\",1\r\n   ,2\r\n", {"A \"B\" C//1:100", "//2:100"}},
        {name25 + "," + std::string(45, '9') + "\r\n",
         {"ABCDEFGHIJKLMNOPQRST//" + std::string(40, '9') + ":100"}},
        {"\r\n,\r\nLast\r\n", {"Last//"}},
        {"Q,1,2,3,4,5,6,7,8,9\r\n", {"Q//1:100 2:200 3:100 4:100 5:100 6:100 7:100 8:100"}},
        {"W,,x\x1a", {"W//x:200"}},
        {"\"in,side\r\nquotes\",5\r\nNext,6\r\n", {"in,side\r\nquotes//5:100", "Next//6:100"}},
    };
    // Codes 44 and 13 are the comma and the carriage return. AS_VOICEPH is the third column, hence
    // kind 200 for the second number.
    layout("LIST.FAM", "ReadMap", 44, 13,
           {"AS_LNAME", "AS_FAXPH", "AS_VOICEPH", "AS_FAXPH", "AS_FAXPH", "AS_FAXPH", "AS_FAXPH",
            "AS_FAXPH", "AS_FAXPH", "AS_FAXPH"});
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A new book for each case, IN0, IN1 and so on, so that records from one do not show up in
        // the next.
        std::string book = book_with(("IN" + std::to_string(i)).c_str(), {});
        write_host(host("LIST.TXT"), cases[i].text);
        EXPECT_EQ(IMPORTASCII("C:\\PB\\LIST.TXT", book.c_str()), PB_ASCII_DONE) << "case " << i;
        std::vector<std::string> got;
        for (const PhoneBookEntry& e : entries(book)) {
            std::string s = std::string(e.lastName) + "/" + e.firstName + "/";
            std::string sep;
            for (int k = 0; k < 8; ++k)
                if (e.slots[k].number[0]) {
                    s += sep + e.slots[k].number + ":" + std::to_string(e.slots[k].kind);
                    sep = " ";
                }
            got.push_back(s);
        }
        EXPECT_EQ(got, cases[i].expected) << "case " << i;
    }
}

TEST_F(Ascii, ImportFailures) {
    std::string book = book_with("IN", {});
    write_host(host("LIST.TXT"), "Smith\r\n");
    EXPECT_EQ(IMPORTASCII("C:\\PB\\LIST.TXT", book.c_str()), 1); // no layout map
    layout("LIST.FAM", "ReadMap", 44, 13, {});
    EXPECT_EQ(IMPORTASCII("C:\\PB\\LIST.TXT", book.c_str()), 1); // a layout of no columns
    layout("LIST.FAM", "ReadMap", 44, 13, {"AS_LNAME"});
    // This map has no text file beside it, so the result 2 below can only be about the missing
    // text.
    layout("NONE.FAM", "ReadMap", 44, 13, {"AS_LNAME"});
    EXPECT_EQ(IMPORTASCII("C:\\PB\\NONE.TXT", book.c_str()), 2);
    // An add that fails is reported, not taken for a finished import.
    EXPECT_EQ(IMPORTASCII("C:\\PB\\LIST.TXT", "C:\\PB\\NOBOOK.DBF"), PB_ERR_OPEN);
    // The same text and map succeed with a real book, so the failure before it was due to the
    // book.
    EXPECT_EQ(IMPORTASCII("C:\\PB\\LIST.TXT", book.c_str()), PB_ASCII_DONE);
}

TEST_F(Ascii, ExportQuotingAndKinds) {
    std::string book = book_with("OUT", {});
    PhoneBookEntry a = entry("a \"b\" c", "\"x", "Acme");
    std::strcpy(a.slots[0].number, "555");
    // Kind 200 sends the number to the voice column and leaves the fax column empty.
    a.slots[0].kind = 200;
    ASSERT_EQ(ADDPHONEBOOKENTRY(book.c_str(), &a), PB_OK);
    PhoneBookEntry b = entry("Plain", "", "");
    // Uses the third slot to show that the export looks beyond the first one.
    std::strcpy(b.slots[2].number, "777");
    ASSERT_EQ(ADDPHONEBOOKENTRY(book.c_str(), &b), PB_OK);
    layout("OUT.FAM", "WriteMap", 44, 13,
           {"AS_LNAME", "AS_FNAME", "AS_FAXPH", "AS_VOICEPH", "AS_FILLER", "AS_COMPANY"});
    ASSERT_EQ(EXPORTASCII(book.c_str(), "C:\\PB\\OUT.TXT"), PB_OK);
    // Filled fields are quoted with inner quotes doubled, empty ones and the filler are bare
    // commas, and the byte 1A closes the file.
    EXPECT_EQ(read_host(host("OUT.TXT")), "\"a \"\"b\"\" c\",\"\"\"x\",,\"555\",,\"Acme\"\r\n"
                                          "\"Plain\",,\"777\",,,\r\n\x1a");
}

TEST_F(Ascii, ExportOfAnEmptyBookAndFailures) {
    std::string book = book_with("OUT", {});
    // Old content longer than the new output shows whether the export truncates the file.
    write_host(host("OUT.TXT"), "an older and much longer file than what comes now");
    // There is no map for this book yet, which gives 1.
    EXPECT_EQ(EXPORTASCII(book.c_str(), "C:\\PB\\OUT.TXT"), 1);
    layout("OUT.FAM", "WriteMap", 9, 13, {"AS_LNAME"});
    ASSERT_EQ(EXPORTASCII(book.c_str(), "C:\\PB\\OUT.TXT"), PB_OK);
    EXPECT_EQ(read_host(host("OUT.TXT")), "\x1a");
    // The book and its map are fine here, so 3 stands for an output file that cannot be created.
    EXPECT_EQ(EXPORTASCII(book.c_str(), "C:\\NODIR\\OUT.TXT"), 3);
    // The map exists under the book's name, so the missing book itself is what fails next.
    layout("NONE.FAM", "WriteMap", 9, 13, {"AS_LNAME"});
    EXPECT_EQ(EXPORTASCII("C:\\PB\\NONE.DBF", "C:\\PB\\OUT2.TXT"), PB_ERR_OPEN);
}

TEST_F(Ascii, FullLengthFieldsSurviveTheRoundTrip) {
    std::string book = book_with("FULL", {});
    PhoneBookEntry e = entry(std::string(20, 'L').c_str(), std::string(20, 'F').c_str(),
                             std::string(50, 'C').c_str());
    std::memset(e.comment, 'm', 128);
    // Quotes at both ends are the longest case for the reader: 128 characters become 132 in the
    // file, with two doubled quotes and two enclosing ones.
    e.comment[0] = '"';
    e.comment[127] = '"';
    std::memset(e.slots[0].number, '1', 40);
    std::memset(e.address, 'a', 80);
    std::memset(e.zipCode, 'z', 16);
    ASSERT_EQ(ADDPHONEBOOKENTRY(book.c_str(), &e), PB_OK);
    // The comparison uses the entry as the book stored it, not e, so only losses in export and
    // import count.
    PhoneBookEntry stored;
    ASSERT_EQ(NEWGETPHONEBOOKENTRY(book.c_str(), 1, &stored, -1, nullptr, 0), PB_OK);
    // The export reads FULL.FAM and the import BACK.FAM. Both list the same columns, with tab (9)
    // and line feed (10) as delimiters.
    for (const char* fam : {"FULL.FAM", "BACK.FAM"})
        layout(fam, std::string(fam) == "FULL.FAM" ? "WriteMap" : "ReadMap", 9, 10,
               {"AS_LNAME", "AS_FNAME", "AS_COMPANY", "AS_FAXPH", "AS_ADDRESS", "AS_ZIPCODE",
                "AS_COMMENT"});
    ASSERT_EQ(EXPORTASCII(book.c_str(), "C:\\PB\\BACK.TXT"), PB_OK);
    std::string again = book_with("AGAIN", {});
    ASSERT_EQ(IMPORTASCII("C:\\PB\\BACK.TXT", again.c_str()), PB_ASCII_DONE);
    auto got = entries(again);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].lastName, stored.lastName);
    EXPECT_STREQ(got[0].firstName, stored.firstName);
    EXPECT_STREQ(got[0].company, stored.company);
    EXPECT_STREQ(got[0].slots[0].number, stored.slots[0].number);
    EXPECT_STREQ(got[0].address, stored.address);
    EXPECT_STREQ(got[0].zipCode, stored.zipCode);
    EXPECT_STREQ(got[0].comment, stored.comment);
    // Equal texts could both have been cut short; the length proves that the comment is complete.
    EXPECT_EQ(std::strlen(got[0].comment), 128u);
}

} // namespace
