/*
 * Drives the exported phone book functions against real book files in the fixture's directory and
 * checks both result codes and stored data. The tests build a small book, call the functions by
 * path or by handle, and read the entries back through the same interface. Positions mean record
 * numbers when the tag is null and places in the tag's order otherwise, so many expectations
 * depend on the order in which names were added. Message boxes are answered from a script and read
 * back from an interaction log. Damaged files are compared byte for byte afterwards.
 */
#include "book_fixture.h"

namespace {

// Returns the error code as text on failure, so a failed read shows up in the comparison as, say,
// "error 13" instead of an empty name.
std::string last_name_at(const std::string& book, LONG position, const char* tag) {
    PhoneBookEntry e;
    PhoneBookResult r = GETPHONEBOOKENTRY(book.c_str(), position, &e, tag);
    return r == PB_OK ? e.lastName : "error " + std::to_string(r);
}

// One book goes through the whole sequence, so later steps rely on earlier ones. The records are
// Delta 1, alpha 2, Charlie 3 and bravo 4.
TEST_F(BookTest, AddGetSetDeletePack) {
    std::string book = book_with("DEF", {"Delta", "alpha", "Charlie", "bravo"});
    LONG n = 0;
    ASSERT_EQ(GETNUMPHONEBOOKENTRIES(book.c_str(), &n), PB_OK);
    EXPECT_EQ(n, 4);

    PhoneBookEntry e;
    ASSERT_EQ(GETPHONEBOOKENTRY(book.c_str(), 2, &e, nullptr), PB_OK);
    EXPECT_STREQ(e.lastName, "alpha");
    EXPECT_STREQ(e.company, "Co alpha");
    EXPECT_STREQ(e.firstName, "");
    EXPECT_EQ(int(e.selectedSlot), 0);

    std::strcpy(e.slots[0].number, "555-1234");
    std::strcpy(e.title, "Dr");
    // Field -1 writes the whole entry, here with the new number and the title Dr.
    ASSERT_EQ(SETPHONEBOOKENTRY(book.c_str(), 2, &e, -1, nullptr), PB_OK);
    std::strcpy(e.title, "Prof");
    // Changed in memory only: the next call writes field 4, so this text must not reach the book.
    std::strcpy(e.comment, "not written");
    ASSERT_EQ(SETPHONEBOOKENTRY(book.c_str(), 2, &e, 4, nullptr), PB_OK); // the title alone
    PhoneBookEntry back;
    ASSERT_EQ(NEWGETPHONEBOOKENTRY(book.c_str(), 2, &back, -1, nullptr, PB_FIELDSET_ALL), PB_OK);
    EXPECT_STREQ(back.title, "Prof");
    EXPECT_STREQ(back.comment, "");
    EXPECT_STREQ(back.slots[0].number, "555-1234");
    // One filled slot gives a count of 1.
    EXPECT_EQ(int(back.numberCount), 1);

    // Name order counts deleted entries until the book is packed.
    EXPECT_EQ(last_name_at(book, 3, "Name"), "Charlie");
    // By name the order is alpha, bravo, Charlie, Delta, because case is ignored. Place 1 is
    // therefore record 2, the one that the next call deletes again by number.
    ASSERT_EQ(DELETEPHONEBOOKENTRY(book.c_str(), 1, "Name"), PB_OK);  // alpha
    EXPECT_EQ(DELETEPHONEBOOKENTRY(book.c_str(), 2, nullptr), PB_OK); // already deleted
    // The deleted alpha still holds place 1, so Charlie stays third.
    EXPECT_EQ(last_name_at(book, 3, "Name"), "Charlie");
    ASSERT_EQ(GETDBTOTALENTRIES(book.c_str(), &n), PB_OK);
    EXPECT_EQ(n, 4);
    // Removes alpha for good. The records become Delta 1, Charlie 2 and bravo 3, and bravo moves
    // up to place 1 by name and by company.
    ASSERT_EQ(PACKPHONEBOOK(book.c_str()), PB_OK);
    ASSERT_EQ(GETNUMPHONEBOOKENTRIES(book.c_str(), &n), PB_OK);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(last_name_at(book, 1, "Name"), "bravo");
    EXPECT_EQ(last_name_at(book, 1, "Company"), "bravo");
    EXPECT_EQ(last_name_at(book, 3, nullptr), "bravo");
}

TEST_F(BookTest, PathsNameTheSameBook) {
    book_with("DEF", {"Smith"});
    // The dot in the directory name checks that only a dot in the file name is taken for an
    // extension.
    fs::create_directories(home_->c() + "/BOOK.S");
    ASSERT_EQ(CREATEPHONEBOOK("C:\\BOOK.S\\DEF"), PB_OK);
    EXPECT_TRUE(fs::exists(home_->c() + "/BOOK.S/DEF.dbf") ||
                fs::exists(home_->c() + "/BOOK.S/DEF.DBF"));
    struct Case {
        const char* path;
        LONG count;
    };
    // The book in C:\PB has one entry and the one in C:\BOOK.S has none, so the count tells which
    // file a path reached.
    const Case cases[] = {{"C:\\PB\\DEF.DBF", 1},
                          {"C:\\PB\\DEF", 1},
                          {"c:\\pb\\def.dbf", 1},
                          {"C:\\BOOK.S\\DEF", 0},
                          {"C:\\BOOK.S\\DEF.DBF", 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // -1 is no valid count, so a call that leaves n alone is noticed.
        LONG n = -1;
        EXPECT_EQ(GETNUMPHONEBOOKENTRIES(cases[i].path, &n), PB_OK) << "case " << i;
        EXPECT_EQ(n, cases[i].count) << "case " << i;
    }
}

TEST_F(BookTest, ResultCodesOfFailedSteps) {
    std::string book = book_with("DEF", {"Smith", "Jones"});
    // Not a table, yet it has the right extension; the last check proves that the failed opens did
    // not alter it.
    write_host(host("JUNK.DBF"), "this is not a table at all, not even close to one");
    PhoneBookEntry e = entry("X");
    LONG n = 0;
    struct Case {
        const char* what;
        PhoneBookResult got, expected;
    };
    // The calls run while this array is being built, from top to bottom, and the loop below only
    // compares. They share e and n, so a successful case added here could change what a later one
    // sees. The book has two records, which makes 3, 5 and 9 positions past the end.
    const Case cases[] = {
        {"add to a missing book", ADDPHONEBOOKENTRY("C:\\PB\\NONE.DBF", &e), PB_ERR_OPEN},
        {"get from junk", GETPHONEBOOKENTRY("C:\\PB\\JUNK.DBF", 1, &e, nullptr), PB_ERR_OPEN},
        {"count of junk", GETNUMPHONEBOOKENTRIES("C:\\PB\\JUNK.DBF", &n), PB_ERR_OPEN},
        {"get past the end", GETPHONEBOOKENTRY(book.c_str(), 9, &e, nullptr), PB_ERR_READ},
        {"get past the tag's end", GETPHONEBOOKENTRY(book.c_str(), 9, &e, "Name"), PB_ERR_NO_TAG},
        {"get by unknown tag", GETPHONEBOOKENTRY(book.c_str(), 1, &e, "Phone"), PB_ERR_NO_TAG},
        {"new get past the end", NEWGETPHONEBOOKENTRY(book.c_str(), 0, &e, -1, nullptr, 0),
         PB_ERR_READ},
        {"set past the end", SETPHONEBOOKENTRY(book.c_str(), 3, &e, -1, nullptr), PB_ERR_WRITE},
        {"set past the tag's end", SETPHONEBOOKENTRY(book.c_str(), 3, &e, -1, "Name"),
         PB_ERR_WRITE},
        {"set by unknown tag", SETPHONEBOOKENTRY(book.c_str(), 1, &e, -1, "Phone"), PB_ERR_NO_TAG},
        {"delete past the end", DELETEPHONEBOOKENTRY(book.c_str(), 5, nullptr), PB_ERR_DELETE},
        {"delete past the tag's end", DELETEPHONEBOOKENTRY(book.c_str(), 5, "Name"), PB_ERR_NO_TAG},
        {"create in a missing directory", CREATEPHONEBOOK("C:\\NODIR\\X.DBF"), PB_ERR_CREATE},
        {"pack a missing book", PACKPHONEBOOK("C:\\PB\\NONE.DBF"), PB_ERR_OPEN},
        {"find in a missing book", FINDPHONEBOOKENTRYNAME("C:\\PB\\NONE", "A", &n), PB_ERR_OPEN},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i << ": " << cases[i].what;
    EXPECT_EQ(read_host(host("JUNK.DBF")), "this is not a table at all, not even close to one");
}

TEST_F(BookTest, FindByRecordIdCountsCase) {
    // The names also serve as record ids: ZZ is record 1, AB12 is 2 and MM is 3.
    std::string book = book_with("IDS", {"ZZ", "AB12", "MM"});
    struct Case {
        const char* id;
        PhoneBookResult result;
        LONG record;
    };
    // Not found, the out value holds the last record compared.
    const Case cases[] = {{"AB12", PB_OK, 2},
                          {"ab12", PB_ERR_SEEK, 3},
                          {"MM", PB_OK, 3},
                          {"QQ", PB_ERR_SEEK, 0},
                          {"AB1", PB_ERR_SEEK, 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Set anew for each case. Record numbers start at 1, so 0 cannot be mistaken for a record.
        LONG record = 0;
        EXPECT_EQ(FINDPHONEBOOKENTRYNAME(book.c_str(), cases[i].id, &record), cases[i].result)
            << "case " << i;
        EXPECT_EQ(record, cases[i].record) << "case " << i;
    }
    // A book whose index went missing gets it back.
    remove_index("IDS");
    ASSERT_FALSE(index_exists("IDS"));
    LONG record = 0;
    EXPECT_EQ(FINDPHONEBOOKENTRYNAME(book.c_str(), "MM", &record), PB_OK);
    EXPECT_EQ(record, 3);
    // Asking for Company, a tag the search itself does not name, shows that the index came back
    // with more than the record ids.
    EXPECT_EQ(ISTAGAVAILABLE(book.c_str(), "Company"), 1);
}

TEST_F(BookTest, SaveAsksBeforeReplacing) {
    std::string book = book_with("SAVE", {"Smith"});
    // The new last name differs from the record id Smith, so the test can tell whether the record
    // was replaced although the id is the same.
    PhoneBookEntry e = entry("Smythe", "", "", "Smith");
    kestro::win::script_answers({IDNO});
    // Answering No still counts as PB_OK; the record simply keeps its old name.
    EXPECT_EQ(SAVEPHONEBOOKENTRY(book.c_str(), "Smith", &e, 1), PB_OK);
    EXPECT_EQ(last_name_at(book, 1, nullptr), "Smith");
    auto log = kestro::win::interactions();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "Phone Book Entry (Smith) exists.  Replace?");
    EXPECT_EQ(log[0].caption, "PhoneBook");

    // The same call with Yes overwrites record 1 in place.
    kestro::win::script_answers({IDYES});
    EXPECT_EQ(SAVEPHONEBOOKENTRY(book.c_str(), "Smith", &e, 1), PB_OK);
    EXPECT_EQ(last_name_at(book, 1, nullptr), "Smythe");

    // Empties the log, so the check below covers only the save that follows.
    kestro::win::clear_interactions();
    PhoneBookEntry n = entry("New", "", "", "NEW1");
    // An id that is not in the book yet is added as record 2 without a question.
    EXPECT_EQ(SAVEPHONEBOOKENTRY(book.c_str(), "NEW1", &n, 1), PB_OK);
    EXPECT_TRUE(kestro::win::interactions().empty());
    EXPECT_EQ(last_name_at(book, 2, nullptr), "New");
}

TEST_F(BookTest, TagAvailability) {
    std::string book = book_with("TAGS", {"A"});
    // A null tag gives 1 for a complete index and, further down, 0 for an index that lacks
    // RecordId.
    EXPECT_EQ(ISTAGAVAILABLE(book.c_str(), nullptr), 1);
    EXPECT_EQ(ISTAGAVAILABLE(book.c_str(), "Phone"), 0);
    // An index without RecordId.
    CODE4 code;
    D4INIT(&code);
    // Lets I4CREATE replace the index that book_with made.
    code.safety = 0;
    // Keeps D4OPEN from opening the old index that is about to be replaced.
    code.autoOpen = 0;
    DATA4* d = D4OPEN(&code, "C:\\PB\\TAGS");
    ASSERT_NE(d, nullptr);
    // The empty last element ends the tag list.
    const TAG4INFO only[] = {{"Other", "UPPER(PB_CITY)", nullptr, 0, 0}, {}};
    ASSERT_NE(I4CREATE(d, nullptr, only), nullptr);
    // Closed before the library is called again, so that ADDTAGS and ISTAGAVAILABLE open the files
    // themselves.
    D4CLOSE(d);
    EXPECT_EQ(ISTAGAVAILABLE(book.c_str(), nullptr), 0);
    // Must add the three standard tags and keep Other.
    ASSERT_EQ(ADDTAGS(book.c_str()), PB_OK);
    for (const char* tag : {"Other", "RecordId", "Name", "Company"})
        EXPECT_EQ(ISTAGAVAILABLE(book.c_str(), tag), 1) << tag;
    // A book without an index and a book that does not exist both answer 0 rather than an error
    // code.
    remove_index("TAGS");
    EXPECT_EQ(ISTAGAVAILABLE(book.c_str(), nullptr), 0);
    EXPECT_EQ(ISTAGAVAILABLE("C:\\PB\\NONE", nullptr), 0);
}

TEST_F(BookTest, ErrorMessages) {
    // Code 0 is success and must not open a box.
    SHOWPHONEBOOKERRORMESSAGE(0, 0);
    EXPECT_TRUE(kestro::win::interactions().empty());
    SHOWPHONEBOOKERRORMESSAGE(0, 18);
    SHOWPHONEBOOKERRORMESSAGE(0, 13);
    auto log = kestro::win::interactions();
    ASSERT_EQ(log.size(), 2u);
    // This text comes without the "Error:" prefix that the next one has.
    EXPECT_EQ(log[0].text, "User aborted");
    EXPECT_EQ(log[1].text, "Error:  Tag not found in index file");
    EXPECT_EQ(GETKSBOOKDBVERSION(), 256);
}

TEST_F(BookTest, HandleInterface) {
    std::string book = book_with("HND", {"Smith", "Jones"});
    // Starts at a nonzero value to prove that a failed open sets the handle to 0.
    PhoneBookHandle h = 77;
    EXPECT_EQ(OPENPHONEBOOK("C:\\PB\\NONE", &h, 0), PB_ERR_OPEN);
    EXPECT_EQ(h, 0);
    ASSERT_EQ(OPENPHONEBOOK(book.c_str(), &h, 0), PB_OK);
    ASSERT_NE(h, 0);
    PhoneBookEntry e;
    // Place 1 by name is Jones, which is record 2; the read at the end of the test uses that
    // number.
    ASSERT_EQ(NEWGETPHONEBOOKENTRYEXT(h, 1, &e, -1, "Name", PB_FIELDSET_FAX, 0), PB_OK);
    EXPECT_STREQ(e.lastName, "Jones");
    std::strcpy(e.groups, "0");
    // Field 53 is the groups member, so this write leaves the names alone.
    ASSERT_EQ(SETPHONEBOOKENTRYEXT(h, 1, &e, 53, "Name", 0), PB_OK);
    EXPECT_EQ(SETPHONEBOOKENTRYEXT(h, 1, &e, 53, "Phone", 0), PB_ERR_NO_TAG);
    EXPECT_EQ(NEWGETPHONEBOOKENTRYEXT(h, 7, &e, -1, nullptr, 0, 0), PB_ERR_READ);
    // Closed before the book is read by path, so the check sees what was stored in the file.
    ASSERT_EQ(CLOSEPHONEBOOK(h, 0), PB_OK);
    PhoneBookEntry back;
    ASSERT_EQ(NEWGETPHONEBOOKENTRY(book.c_str(), 2, &back, 53, nullptr, 0), PB_OK);
    // The stored field is 34 characters wide and comes back padded with blanks: one digit and 33
    // spaces.
    EXPECT_EQ(std::string(back.groups), "0" + std::string(33, ' '));
    EXPECT_STREQ(back.lastName, ""); // only the group field was read

    // Closing the same handle twice must give a code and a message box.
    EXPECT_EQ(CLOSEPHONEBOOK(h, 0), PB_ERR_GLOBALLOCK);
    auto log = kestro::win::interactions();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().text, "GlobalLock Error");
}

} // namespace

namespace {

TEST_F(BookTest, DamagedFilesGiveResultsAndLoseNothing) {
    std::string book = book_with("DMG", {"Smith", "Jones"});
    // A damaged index: tag operations fail as if it had none; the finder builds a new one.
    std::string index = fs::exists(host("DMG.MDX")) ? host("DMG.MDX") : host("DMG.mdx");
    // Overwrites the whole index with bytes that form no index, while the table stays intact.
    write_host(index, std::string(600, '\x7f'));
    PhoneBookEntry e;
    // The tag cannot be used, but reading by record number does not need the index and still
    // works.
    EXPECT_EQ(GETPHONEBOOKENTRY(book.c_str(), 1, &e, "Name"), PB_ERR_NO_TAG);
    EXPECT_EQ(GETPHONEBOOKENTRY(book.c_str(), 2, &e, nullptr), PB_OK);
    EXPECT_STREQ(e.lastName, "Jones");
    LONG record = 0;
    EXPECT_EQ(FINDPHONEBOOKENTRYNAME(book.c_str(), "Jones", &record), PB_OK);
    EXPECT_EQ(record, 2);
    // The finder has rebuilt the index, so the name order is back and Jones is at place 1.
    EXPECT_EQ(GETPHONEBOOKENTRY(book.c_str(), 1, &e, "Name"), PB_OK);
    EXPECT_STREQ(e.lastName, "Jones");

    // A table cut short opens for nobody and stays as it was.
    std::string table = read_host(host("DMG.DBF"));
    // Cuts 200 bytes off the end, so the header promises more data than the file holds.
    write_host(host("CUT.DBF"), table.substr(0, table.size() - 200));
    std::string cut = read_host(host("CUT.DBF"));
    struct Case {
        const char* what;
        int got, expected;
    };
    LONG n = 0;
    // IMPORTDBASE answers 1 when the source cannot be opened and 2 when the target cannot. The
    // calls run while the array is built, as in the result code test.
    const Case cases[] = {
        {"count", GETNUMPHONEBOOKENTRIES("C:\\PB\\CUT.DBF", &n), PB_ERR_OPEN},
        {"enumerate", ENUMWHOLEENTRIES("C:\\PB\\CUT.DBF", nullptr, nullptr), PB_ERR_OPEN},
        {"kind", CHECKIFFOREIGNPHONEBOOKDATABASE("C:\\PB\\CUT.DBF", nullptr), -1},
        {"import", IMPORTDBASE("C:\\PB\\CUT.DBF", book.c_str(), 1, 0), 1},
        {"import into", IMPORTDBASE(book.c_str(), "C:\\PB\\CUT.DBF", 1, 0), 2},
        {"tag", ISTAGAVAILABLE("C:\\PB\\CUT.DBF", nullptr), 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].got, cases[i].expected) << "case " << i << ": " << cases[i].what;
    // Compares the whole content, so even a changed header byte would fail.
    EXPECT_EQ(read_host(host("CUT.DBF")), cut);
}

} // namespace
