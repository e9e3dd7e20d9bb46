/*
 * Checks how path names, single entry members and starting values are turned into stored text and
 * back. The path and member tests call the internal helpers directly, with no book on disk.
 * Members go through read_member and write_member, which take a field number and work on an entry
 * that INITPHONEBOOKPBENTRY has filled first. One test stores such a reset entry in a real book
 * and reads it again with Perl, so the check does not rest on the library's own reader.
 */
#include "book_fixture.h"

#include "internal.h"

namespace {

using ksbookdb::ExtRule;

// The three rules differ only in where they look for the dot, so the same path can give different
// results. LIST.TEXT is cut by LastDot but kept by DotInLastFour, because its last four characters
// are TEXT. LIST.TX ends in T.TX and is cut. A dot in a directory name must not count: the last
// four characters of C:\P.B\X do hold a dot, yet the path stays whole because a backslash follows
// it.
TEST(ExtensionRules, EachCallerKeepsItsRule) {
    struct Case {
        const char* path;
        ExtRule rule;
        const char* cut;
    };
    const Case cases[] = {
        {"C:\\BOOKS\\DEF.DBF", ExtRule::FirstDotOfName, "C:\\BOOKS\\DEF"},
        {"C:\\BOOKS\\DEF", ExtRule::FirstDotOfName, "C:\\BOOKS\\DEF"},
        {"C:\\BOOK.S\\DEF", ExtRule::FirstDotOfName, "C:\\BOOK.S\\DEF"},
        {"C:DEF.OLD.DBF", ExtRule::FirstDotOfName, "C:DEF"},
        {"C:\\PB\\A.B.DBF", ExtRule::DotInLastFour, "C:\\PB\\A.B"},
        {"C:\\PB\\LIST.TEXT", ExtRule::DotInLastFour, "C:\\PB\\LIST.TEXT"},
        {"C:\\PB\\LIST.TX", ExtRule::DotInLastFour, "C:\\PB\\LIST"},
        {"C:\\P.B\\X", ExtRule::DotInLastFour, "C:\\P.B\\X"},
        {"C:\\PB\\A.B.DBF", ExtRule::LastDot, "C:\\PB\\A.B"},
        {"C:\\PB\\LIST.TEXT", ExtRule::LastDot, "C:\\PB\\LIST"},
        {"C:\\P.B\\DEF", ExtRule::LastDot, "C:\\P.B\\DEF"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ksbookdb::cut_extension(cases[i].path, cases[i].rule), cases[i].cut)
            << "case " << i;
    EXPECT_EQ(ksbookdb::field_map_file("C:\\PB\\OTHER.DBF"), "C:\\PB\\OTHER.fdm");
    EXPECT_EQ(ksbookdb::field_map_file("C:\\PB\\OTHER"), "C:\\PB\\OTHER.fdm");
    // The dbf letters are matched whatever their case, and a path without them gets a dot and the
    // new letters appended. The dot in the directory P.B is left alone.
    EXPECT_EQ(ksbookdb::replace_dbf_letters("C:\\PB\\DEF.dbf", "MDX"), "C:\\PB\\DEF.MDX");
    EXPECT_EQ(ksbookdb::replace_dbf_letters("C:\\P.B\\DEF", "MDX"), "C:\\P.B\\DEF.MDX");
}

TEST(Fields, NamesAndTags) {
    EXPECT_STREQ(GETPHONEBOOKFIELD(0), "PB_RECID");
    EXPECT_STREQ(GETPHONEBOOKFIELD(33), "PB_PHTYP8");
    EXPECT_STREQ(GETPHONEBOOKFIELD(53), "PB_FGROUP");
    EXPECT_EQ(GETPHONEBOOKFIELD(54), nullptr);
    EXPECT_STREQ(GETPHONEBOOKTAG(1), "Name");
    EXPECT_EQ(GETPHONEBOOKTAG(3), nullptr);
}

// A stored digit becomes a code one higher, so "3" reads as 4 and is written as "3" again. V, F
// and C have the round codes 200, 100 and 300. An unknown letter or an empty text reads as 0,
// which is written as "D", so such input does not come back as it was stored.
TEST(Fields, KindCodesReadAndWrittenBack) {
    struct Case {
        const char* stored;
        uint16_t code;
        const char* written;
    };
    const Case cases[] = {{"3", 4, "3"},   {"0", 1, "0"},   {"9", 10, "9"},
                          {"V", 200, "V"}, {"F", 100, "F"}, {"C", 300, "C"},
                          {"D", 0, "D"},   {"x", 0, "D"},   {"", 0, "D"}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        PhoneBookEntry e;
        INITPHONEBOOKPBENTRY(&e);
        ksbookdb::read_member(e, 12, cases[i].stored);
        EXPECT_EQ(int(e.slots[0].kind), cases[i].code) << "case " << i;
        EXPECT_EQ(ksbookdb::write_member(e, 12), cases[i].written) << "case " << i;
    }
    PhoneBookEntry e;
    INITPHONEBOOKPBENTRY(&e);
    // Writing goes by the range of a code and not only by its round value: 215 still gives "V". A
    // code outside the known ranges, such as 400, gives an empty text.
    e.slots[0].kind = 400;
    EXPECT_EQ(ksbookdb::write_member(e, 12), "");
    e.slots[0].kind = 215;
    EXPECT_EQ(ksbookdb::write_member(e, 12), "V");
}

// Field 47 packs nine members into one comma-separated text. Trailing blanks are accepted on
// reading but are not produced on writing; filling up to the field width is not the work of
// write_member.
TEST(Fields, TransferItemsAndNumbers) {
    PhoneBookEntry e;
    INITPHONEBOOKPBENTRY(&e);
    ksbookdb::read_member(e, 47, "Y,N,1,2,3,4,5,Y,N                ");
    EXPECT_EQ(int(e.transferFlagA), 1);
    EXPECT_EQ(int(e.transferFlagB), 0);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(int(e.transferNumbers[k]), k + 1);
    EXPECT_EQ(int(e.transferFlagC), 1);
    EXPECT_EQ(int(e.transferFlagD), 0);
    EXPECT_EQ(ksbookdb::write_member(e, 47), "Y,N,1,2,3,4,5,Y,N");

    struct Case {
        int field;
        const char* stored;
        int16_t value;
    };
    // Numbers may be aligned to either side. The reset entry starts with speed 2400, so the 0
    // expected for "abc" shows that unreadable text overwrites the member instead of leaving it as
    // it was. Lower-case "t" counts as true.
    const Case cases[] = {{35, "9600    ", 9600}, {35, "    9600", 9600}, {35, "abc", 0},
                          {37, "E", 2},           {37, "?", 0},           {39, "H", 2},
                          {40, "t", 1},           {40, "N", 0},           {51, "A", 2}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        PhoneBookEntry x;
        INITPHONEBOOKPBENTRY(&x);
        ksbookdb::read_member(x, cases[i].field, cases[i].stored);
        // Picks the member that belongs to the field number. A new field in the table above needs
        // its own branch here, or it is compared with mode.
        int16_t got = cases[i].field == 35   ? int16_t(x.speed)
                      : cases[i].field == 37 ? x.parity
                      : cases[i].field == 39 ? x.flow
                      : cases[i].field == 40 ? x.ignore
                                             : x.mode;
        EXPECT_EQ(got, cases[i].value) << "case " << i;
    }
}

// The values fit group / 6 for the character and the remainder for the bit. Group 6 therefore
// lands in character 1, not 0, and group 200 in character 33 with remainder 2.
TEST(Fields, GroupBitsOfGroupsOneSixAndTwoHundred) {
    // The field starts as blanks, 0x20, and group bits are added to that. Group 1 adds 0x10 and
    // gives 0x30, group 6 adds 0x40 and gives 0x60, group 200 adds 0x08 and gives 0x28.
    std::string g(34, ' ');
    for (int group : {1, 6, 200})
        g[size_t(PhoneGroupBits::char_of(group))] |= char(PhoneGroupBits::mask_of(group));
    EXPECT_EQ(g[0], 0x30);
    EXPECT_EQ(g[1], 0x60);
    EXPECT_EQ(g.substr(2, 31), std::string(31, ' '));
    EXPECT_EQ(g[33], 0x28);
}

TEST_F(BookTest, ResetEntryStoredInAStandardBook) {
    std::string book = book_with("RESET", {});
    PhoneBookEntry e;
    INITPHONEBOOKPBENTRY(&e);
    ASSERT_EQ(ADDPHONEBOOKENTRY(book.c_str(), &e), PB_OK);
    std::string out = perl("my $t = XBase->new(\"$dir/RESET.DBF\") or die XBase->errstr;\n"
                           "my $r = $t->get_record_as_hash(0);\n"
                           "print join('|', map { $r->{\"PB_PHTYP$_\"} } 1..8), '|',"
                           " $r->{PB_DBAUD}, '|', $r->{PB_DECHO}, '|[', $r->{PB_FGROUP}, ']';");
    // The reader trims blanks: an all-blank group field reads as empty, NULs would not.
    EXPECT_EQ(out, "F|F|F|F|F|F|F|F|2400|0|[]");
    // Looks at the raw bytes, since the reader's trimming hides the padding: the one-letter field
    // before the groups holds N, and 34 real blanks must follow it directly.
    std::string raw = read_host(host("RESET.DBF"));
    EXPECT_NE(raw.find("N" + std::string(34, ' ')), std::string::npos);
}

// The two ways to start an entry are not interchangeable. A reset entry has blank groups, ready
// for bits to be added, and slot kinds in the fax range. The template holds sample texts, which
// show through wherever a foreign book has no mapped field, and its group text is empty.
TEST_F(BookTest, TemplateAndResetStartingValues) {
    PhoneBookEntry r;
    INITPHONEBOOKPBENTRY(&r);
    EXPECT_EQ(int(r.selectedSlot), -1);
    EXPECT_EQ(int(r.slots[7].kind), 107);
    EXPECT_EQ(int(r.reserved2), 40);
    EXPECT_EQ(int(r.reserved3), 8);
    EXPECT_EQ(int(r.speed), 2400);
    EXPECT_EQ(int(r.mode), 1);
    EXPECT_EQ(std::string(r.groups), std::string(34, ' '));

    PhoneBookEntry t;
    ksbookdb::template_entry(t);
    EXPECT_STREQ(t.recordId, "Default");
    EXPECT_STREQ(t.lastName, "Last");
    EXPECT_STREQ(t.comment, "Comments");
    EXPECT_STREQ(t.slots[0].location, "Work");
    EXPECT_STREQ(t.transfer, "ASCII");
    EXPECT_EQ(int(t.slots[3].kind), 3);
    EXPECT_EQ(int(t.numberCount), 1);
    EXPECT_EQ(t.groups[0], 0);
}

} // namespace
