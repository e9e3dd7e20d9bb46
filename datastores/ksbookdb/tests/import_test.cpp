/*
 * Tests the import of tables from other programs into a standard book, with Perl making each
 * source table. IMPORTDBASE takes a type number that decides which source fields go where, appends
 * the rows to the destination under new record ids, and gathers the groups it met in a global
 * memory block. The tests read the destination back in record order and compare entries, group
 * block and index. The last test also uses the bulk calls on their own, where a handle is opened,
 * walked and closed.
 */
#include "book_fixture.h"

#include "internal.h"
#include "kernel.h"

#include <chrono>

namespace {

// Each test gets an empty destination book, a fixed clock and a zeroed group block of its own, so
// record ids begin at CF00000 and the block holds only what that test imported.
class DbaseImport : public BookTest {
  protected:
    void SetUp() override {
        BookTest::SetUp();
        using namespace std::chrono;
        kestro::clock::simulate(true);
        // The day count is turned into seconds and one hour is added: 5 March 2026, 01:00.
        // Anything the library dates from this clock is then the same on each run.
        kestro::clock::set_wall(
            int64_t(sys_days{year{2026} / 3 / 5}.time_since_epoch().count()) * 86400 + 3600);
        dest = book_with("DEST", {});
        // Room for 34 group characters and a closing NUL. GHND makes the block movable and fills
        // it with zeros, so it must be locked before it is read.
        groups = GlobalAlloc(GHND, 35);
        ASSERT_NE(groups, 0);
    }
    void TearDown() override {
        GlobalFree(groups);
        kestro::clock::simulate(false);
        BookTest::TearDown();
    }
    std::string group_block() {
        auto* p = static_cast<char*>(GlobalLock(groups));
        // The length is given explicitly because the block may hold NULs, at which a plain string
        // copy would stop.
        std::string s(p, 35);
        GlobalUnlock(groups);
        return s;
    }
    std::vector<PhoneBookEntry> imported() {
        std::vector<PhoneBookEntry> out;
        // Stays 0 if the count cannot be read, which gives an empty list.
        LONG n = 0;
        GETNUMPHONEBOOKENTRIES(dest.c_str(), &n);
        for (LONG r = 1; r <= n; ++r) {
            PhoneBookEntry e;
            EXPECT_EQ(NEWGETPHONEBOOKENTRY(dest.c_str(), r, &e, -1, nullptr, 0), PB_OK);
            out.push_back(e);
        }
        return out;
    }
    // A source table of another program, made by Perl; rows as Perl lists.
    void source(const std::string& name, const std::string& fields, const std::string& types,
                const std::string& lengths, const std::vector<std::string>& rows,
                int deleted_row = -1) {
        // Row numbers start at 0, for deleted_row too, and -1 deletes nothing. The rows are pasted
        // in as Perl source, so texts need their own quotes.
        std::string body = "my $t = XBase->create(name => \"$dir/" + name + "\", field_names => [" +
                           fields + "], field_types => [" + types + "], field_lengths => [" +
                           lengths +
                           "], field_decimals => [map { 0 } 1..60]) or die XBase->errstr;\n";
        for (size_t i = 0; i < rows.size(); ++i)
            body += "$t->set_record(" + std::to_string(i) + ", " + rows[i] + ");\n";
        if (deleted_row >= 0) body += "$t->delete_record(" + std::to_string(deleted_row) + ");\n";
        body += "$t->close;";
        ASSERT_EQ(perl(body), "");
    }
    std::string dest;
    HGLOBAL groups = 0;
};

// The deleted row is skipped and uses up no record id, so Bob gets CF00001 directly after Ann. The
// description field ends up as the company, and the number is stored as a fax number.
TEST_F(DbaseImport, EarlierEditionWithGroups) {
    source("OLD", "'FAXNAME','FAXTEL','FAX_DESCP','FAX_GROUP'", "'C','C','C','C'", "30,30,40,34",
           {"'Ann','111','Acme','00'", "'Gone','000','X','0'", "'Bob','222','Bcorp','('"}, 1);
    ASSERT_EQ(IMPORTDBASE("C:\\PB\\OLD.DBF", dest.c_str(), 1000, groups), 0);
    auto got = imported();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].recordId, "CF00000");
    EXPECT_STREQ(got[1].recordId, "CF00001");
    EXPECT_STREQ(got[0].lastName, "Ann");
    EXPECT_STREQ(got[0].company, "Acme");
    EXPECT_STREQ(got[0].slots[0].number, "111");
    EXPECT_EQ(int(got[0].slots[0].kind), 100);
    EXPECT_EQ(std::string(got[0].groups), "00" + std::string(32, ' '));
    std::string block = group_block();
    // The block is the bitwise union of the imported group fields: '0' is 0x30 and '(' is 0x28,
    // together 0x38. In the second character '0' meets a blank, 0x20, and stays 0x30.
    EXPECT_EQ(block[0], 0x38);
    EXPECT_EQ(block[1], 0x30);
    EXPECT_EQ(block.substr(2, 32), std::string(32, ' '));
    EXPECT_EQ(block[34], 0);
    // The index was rebuilt with the three tags.
    PhoneBookEntry e;
    // Reading by a tag succeeds only if the index is there, and Acme sorts before Bcorp.
    ASSERT_EQ(GETPHONEBOOKENTRY(dest.c_str(), 1, &e, "Company"), PB_OK);
    EXPECT_STREQ(e.lastName, "Ann");
    LONG record = 0;
    EXPECT_EQ(FINDPHONEBOOKENTRYNAME(dest.c_str(), "CF00001", &record), PB_OK);
    EXPECT_EQ(record, 2);
}

// In this type the group field lists digits, which are turned into bits. Groups 1 and 3 give 0x20
// + 0x10 + 0x04 = 0x34, the character '4'; groups 1 and 2 give 0x38, '8'. Where the description
// goes depends on the table: with a FAX_COMP field it is the comment, without one it is the
// company.
TEST_F(DbaseImport, DigitGroupsWithAndWithoutCompany) {
    source("DIG", "'FAXNAME','FAXTEL','FAX_DESCP','FAX_GROUP','FAX_COMP'", "'C','C','C','C','C'",
           "30,30,40,10,40", {"'Ann','111','a note','1 3  ','Acme'"});
    source("DIG2", "'FAXNAME','FAXTEL','FAX_DESCP','FAX_GROUP'", "'C','C','C','C'", "30,30,40,10",
           {"'Bob','222','Bcorp','12'"});
    ASSERT_EQ(IMPORTDBASE("C:\\PB\\DIG.DBF", dest.c_str(), 1004, groups), 0);
    ASSERT_EQ(IMPORTDBASE("C:\\PB\\DIG2.DBF", dest.c_str(), 1004, groups), 0);
    auto got = imported();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].comment, "a note");
    EXPECT_STREQ(got[0].company, "Acme");
    EXPECT_EQ(std::string(got[0].groups), "4" + std::string(33, ' ')); // groups 1 and 3
    EXPECT_STREQ(got[1].company, "Bcorp");
    EXPECT_STREQ(got[1].comment, "");
    EXPECT_EQ(std::string(got[1].groups), "8" + std::string(33, ' ')); // groups 1 and 2
    // The block is added to and not reset between imports: 0x34 from the first joined with 0x38
    // from the second gives 0x3C.
    EXPECT_EQ(group_block()[0], 0x3C);
}

// Country, area and local number are joined with hyphens, and the extension follows a comma. Empty
// parts leave no separator behind, so an extension alone becomes "99" and not ",99".
TEST_F(DbaseImport, WinFaxNumbersJoined) {
    source("WFX",
           "'LASTNAME','FIRSTNAME','COMPANY','NOTES','FCOUNTRYCD','FAREACODE','FLOCALNUM',"
           "'FEXTENSION','VCOUNTRYCD','VAREACODE','VLOCALNUM','VEXTENSION','MISC'",
           "'C','C','C','C','C','C','C','C','C','C','C','C','C'",
           "20,20,40,60,5,6,20,8,5,6,20,8,30",
           {"'Smith','Jo','Acme','n1','1','212','555','','','','777','12','misc'",
            "'Ext','','','','','','','99','','','','',''"});
    ASSERT_EQ(IMPORTDBASE("C:\\PB\\WFX.DBF", dest.c_str(), 1005, groups), 0);
    auto got = imported();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].lastName, "Smith");
    EXPECT_STREQ(got[0].firstName, "Jo");
    EXPECT_STREQ(got[0].comment, "n1");
    EXPECT_STREQ(got[0].transferSet, "misc");
    EXPECT_STREQ(got[0].slots[0].number, "1-212-555");
    EXPECT_EQ(int(got[0].slots[0].kind), 100);
    EXPECT_STREQ(got[0].slots[1].number, "777,12");
    EXPECT_EQ(int(got[0].slots[1].kind), 200); // voice, like every other voice slot
    for (int k = 2; k < 8; ++k)
        EXPECT_STREQ(got[0].slots[k].number, "") << k;
    EXPECT_STREQ(got[1].slots[0].number, "99");
    // The source has no group field, so the block keeps the zeros it was allocated with; not even
    // blanks are merged in.
    EXPECT_EQ(group_block(), std::string(35, '\0'));
}

// Two types fill the same book. Type 1006 knows the standard field names by itself, while type 1
// finds its fields through the map file beside the source.
TEST_F(DbaseImport, TarnelBookAndAUserFieldMap) {
    source("TRN",
           "'PB_RECID','PB_LNAME','PB_COMPANY','PB_PHNUM1','PB_PHTYP1','PB_DBAUD','PB_DECHO',"
           "'PB_FGROUP','PB_TITLE'",
           "'C','C','C','C','C','N','L','C','C'", "8,20,50,40,1,8,1,34,40",
           {"'T1','Tarn','Tco','123','V',9600,'T','0','Boss'"});
    ASSERT_EQ(IMPORTDBASE("C:\\PB\\TRN.DBF", dest.c_str(), 1006, groups), 0);
    source("USR", "'WHO','PHONE','GRP'", "'C','C','C'", "25,20,5", {"'Mapped','42','0'"});
    write_host(host("USR.fdm"), "[Read]\r\nPB_LNAME=WHO\r\nPB_PHNUM1=PHONE\r\nPB_FGROUP=GRP\r\n");
    ASSERT_EQ(IMPORTDBASE("C:\\PB\\USR.DBF", dest.c_str(), 1, groups), 0);
    auto got = imported();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_STREQ(got[0].lastName, "Tarn");
    EXPECT_STREQ(got[0].recordId, "CF00000"); // a new id, not the source's
    EXPECT_STREQ(got[0].title, "");           // not in the map
    EXPECT_EQ(int(got[0].slots[0].kind), 200);
    EXPECT_EQ(int(got[0].speed), 9600); // the other writer aligns numbers to the right
    EXPECT_EQ(int(got[0].echo), 1);
    EXPECT_EQ(std::string(got[0].groups), "0" + std::string(33, ' '));
    EXPECT_STREQ(got[1].lastName, "Mapped");
    EXPECT_STREQ(got[1].slots[0].number, "42");
    EXPECT_EQ(std::string(got[1].groups), std::string(34, ' ')); // blanked for this type
    // Only the first import contributes a group here. The blanked field of the second could add no
    // more than 0x20, which '0' already contains.
    EXPECT_EQ(group_block()[0], 0x30);
}

// Type 1 falls back to the standard names when there is no map, and the unknown field is passed
// over. The source must stay as it was, with no index built beside it.
TEST_F(DbaseImport, PlainDbaseTableWithoutMapUsesStandardNames) {
    source("PLAIN", "'PB_LNAME','OTHER'", "'C','C'", "20,10", {"'Plain','x'"});
    std::string before = read_host(host("PLAIN.dbf"));
    ASSERT_EQ(IMPORTDBASE("C:\\PB\\PLAIN.DBF", dest.c_str(), 1, groups), 0);
    auto got = imported();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].lastName, "Plain");
    EXPECT_FALSE(index_exists("PLAIN"));
    EXPECT_EQ(read_host(host("PLAIN.dbf")), before);
}

TEST_F(DbaseImport, FailuresAndTheIndex) {
    source("OLD", "'FAXNAME'", "'C'", "30", {"'Ann'"});
    struct Case {
        const char* source;
        const char* destination;
        PhoneBookTypeId type;
        int16_t result;
    };
    // A source that cannot be opened gives 1. A missing destination or an unsupported type gives
    // 2. None of these cases may leave a record in the destination.
    const Case cases[] = {
        {"C:\\PB\\NONE.DBF", "C:\\PB\\DEST.DBF", 1000, 1},
        {"C:\\PB\\OLD.DBF", "C:\\PB\\NOBOOK.DBF", 1000, 2},
        {"C:\\PB\\OLD.DBF", "C:\\PB\\DEST.DBF", 2, 2},
        {"C:\\PB\\OLD.DBF", "C:\\PB\\DEST.DBF", 0, 2},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(IMPORTDBASE(cases[i].source, cases[i].destination, cases[i].type, groups),
                  cases[i].result)
            << "case " << i;
    EXPECT_TRUE(imported().empty());

    // An import does not need an existing index: it creates one with the usual tags. The source
    // here has only a name field, so absent fields do not make the import fail.
    remove_index("DEST");
    ASSERT_EQ(IMPORTDBASE("C:\\PB\\OLD.DBF", dest.c_str(), 1001, groups), 0);
    EXPECT_TRUE(index_exists("DEST"));
    EXPECT_EQ(ISTAGAVAILABLE(dest.c_str(), "Name"), 1);

    // The bulk interface on its own.
    EXPECT_EQ(SLOPENDBFILE("C:\\PB\\OLD.DBF", 7, 0), 0);
    HGLOBAL h = SLOPENDBFILE("C:\\PB\\OLD.DBF", 1000, 0);
    ASSERT_NE(h, 0);
    // The callback returns non-zero only if it receives the 5 passed at the end, so PB_ERR_READ
    // proves that the word arrived.
    EXPECT_EQ(SLENUMWHOLEENTRIES(
                  h, [](PhoneBookEntry*, int16_t, WORD w) -> int16_t { return w == 5; }, 5),
              PB_ERR_READ);
    EXPECT_EQ(SLCLOSEDBFILE(h), 0);
}

} // namespace
