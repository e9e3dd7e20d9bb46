// The rules of entries without windows: list lines, search, tabs, record ids, group bits, map
// names and the page layout on a recording writer.
#include "fam.h"
#include "fixture.h"
#include "print.h"

#include <cstring>

namespace {

using namespace ksbookui;

// The entry is zeroed first, so fields not given are empty and numberCount starts at 0. The
// strings are copied without a length check and must fit their fields.
PhoneBookEntry with_slots(const char* last, const char* first, const char* company,
                          std::initializer_list<std::pair<uint16_t, const char*>> slots) {
    PhoneBookEntry e;
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.lastName, last);
    std::strcpy(e.firstName, first);
    std::strcpy(e.company, company);
    for (const auto& [kind, number] : slots) {
        std::strcpy(e.slots[e.numberCount].number, number);
        e.slots[e.numberCount++].kind = kind;
    }
    return e;
}

// Runs without a desktop, since desktop_wanted() keeps its default of false.
class Rules : public BookUi {};

// A line is the name, two blanks, a TAB, the company, a TAB and the number. In the first case slot
// 0 is of kind 200 and is passed over, so the number comes from slot 1, and that index is left in
// selectedSlot.
TEST_F(Rules, SquashEntryBuildsTheListLine) {
    struct Case {
        PhoneBookEntry e;
        int16_t without_company;
        bool foreign;
        const char* line;
        int16_t slot;
    } cases[] = {
        {with_slots("Smith", "Ann", "Acme", {{200, "111"}, {100, "222"}}), 0, false,
         "Smith, Ann  \tAcme\t222", 1},
        {with_slots("Smith", "", "Acme", {{100, "222"}}), 0, false, "Smith  \tAcme\t222", 0},
        {with_slots("Smith", "Ann", "Acme", {{100, "222"}}), 1, false, "Smith, Ann  \t222", 0},
        // No fax slot: the line ends with a TAB.
        {with_slots("Lee", "", "", {{200, "111"}, {300, "333"}}), 0, false, "Lee  \t\t", -1},
        // Fax kinds are the whole hundred.
        {with_slots("Lee", "", "", {{0, "9"}, {150, "555"}}), 0, false, "Lee  \t\t555", 1},
        // A foreign book takes the first slot whatever its kind.
        {with_slots("Lee", "", "", {{200, "111"}, {100, "222"}}), 0, true, "Lee  \t\t111", 0},
        {with_slots("Lee", "", "", {}), 0, true, "Lee  \t\t", -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Case& c = cases[i];
        // This flag is shared by the whole library, so it is set for each case and put back after
        // the loop; otherwise later tests would inherit it.
        lib().foreign = c.foreign;
        char line[200];
        // Filling the buffer first makes a missing terminator show up as trailing x's.
        std::memset(line, 'x', sizeof line);
        EXPECT_EQ(SQUASHENTRY(line, &c.e, c.without_company), line);
        EXPECT_STREQ(line, c.line) << "case " << i;
        EXPECT_EQ(c.e.selectedSlot, c.slot) << "case " << i;
    }
    lib().foreign = false;
}

TEST_F(Rules, SquashEntryStaysInsideItsLongestLine) {
    PhoneBookEntry e;
    std::memset(&e, 'A', sizeof e); // no terminators anywhere
    // The fill has overwritten the count and the kind as well, so both are set to make slot 0 a
    // valid fax slot.
    e.numberCount = 1;
    e.slots[0].kind = 100;
    // The longest line is 136 characters and a terminator; the 16 bytes after it show whether
    // anything is written past the end.
    char line[137 + 16];
    std::memset(line, 0x55, sizeof line);
    SQUASHENTRY(line, &e, 0);
    EXPECT_EQ(std::strlen(line), 136u);
    EXPECT_EQ(static_cast<unsigned char>(line[140]), 0x55);
}

TEST_F(Rules, SearchMatchesTheChosenField) {
    // Laid out as SQUASHENTRY builds it, with TABs between the three fields that are searched.
    const std::string line = "Smith, Ann  \tAcme Corp\t555-1234";
    // Without substring, the needle must match from the start of its field: "smi" finds the name,
    // but "Ann" does not. The two blanks before the TAB belong to the name field.
    struct Case {
        int field;
        const char* needle;
        bool case_sensitive, substring, match;
    } cases[] = {
        {kSearchName, "smi", false, false, true},
        {kSearchName, "smi", true, false, false},
        {kSearchName, "Smith, Ann  ", true, false, true},
        {kSearchName, "Ann", false, false, false},
        {kSearchName, "ann", false, true, true},
        {kSearchName, "ann", true, true, false},
        {kSearchCompany, "acme", false, false, true},
        {kSearchCompany, "Corp", false, true, true},
        {kSearchCompany, "Smith", false, true, false},
        {kSearchPhone, "555", false, false, true},
        {kSearchPhone, "1234", false, true, true},
        {kSearchPhone, "Acme", false, true, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(search_matches(line, c.field, c.needle, c.case_sensitive, c.substring), c.match)
            << "case " << i;
    }
    // A line without a fax number never matches in Phone mode.
    EXPECT_FALSE(search_matches("Lee  \t\t", kSearchPhone, "", false, true));
    EXPECT_FALSE(search_matches("Lee  \t\t", kSearchPhone, "1", false, true));
}

TEST_F(Rules, KeyLettersFallIntoTheirTabs) {
    // Tab 0 means that no letter tab applies, as for a digit, an accented capital or an empty key.
    // In name order the first name stands in when the last name is empty; in company order an
    // empty company does not fall back on the name.
    struct Case {
        const char *last, *first, *company;
        SortOrder order;
        int tab;
    } cases[] = {
        {"Dunn", "", "", SortOrder::Name, 401},   {"evans", "", "", SortOrder::Name, 402},
        {"Tate", "", "", SortOrder::Name, 406},   {"Ure", "", "", SortOrder::Name, 407},
        {"", "Zoe", "", SortOrder::Name, 408},    {"7eleven", "", "", SortOrder::Name, 0},
        {"\xC4rger", "", "", SortOrder::Name, 0}, {"Abel", "", "xerox", SortOrder::Company, 408},
        {"Abel", "", "", SortOrder::Company, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const PhoneBookEntry e = with_slots(c.last, c.first, c.company, {});
        EXPECT_EQ(tab_of_letter(key_letter(e, c.order)), c.tab) << "case " << i;
    }
}

TEST_F(Rules, RecordIdsCompareIgnoringCaseInIndexOrder) {
    // The prefix is the first three characters, filled up with '-' when there are fewer.
    EXPECT_EQ(record_id_prefix("Li"), "Li-");
    EXPECT_EQ(record_id_prefix("X"), "X--");
    EXPECT_EQ(record_id_prefix("Smithers"), "Smi");
    EXPECT_EQ(record_id_prefix(""), "---");
    // Trailing blanks do not count. In "A_" against "Ab", the b is compared as B (0x42), which is
    // below '_' (0x5F), so the result is positive; compared as b (0x62) it would be negative.
    struct Case {
        const char *text, *key;
        int sign;
    } cases[] = {
        {"LI-00001", "Li-00001", 0},
        {"li-00001 ", "LI-00001", 0},
        {"LI-00001", "LI-00002", -1},
        // '_' lies between upper and lower letters: the index's upper-cased order decides.
        {"A_-00001", "Ab-00001", 1},
        {"AB-00001", "A_-00001", -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int r = MATCHRECORDID(const_cast<char*>(cases[i].text), 0,
                                    reinterpret_cast<LPARAM>(cases[i].key));
        // The size of the result is not fixed, so it is reduced to its sign.
        EXPECT_EQ((r > 0) - (r < 0), cases[i].sign) << "case " << i;
    }
}

TEST_F(Rules, GroupBitsSitWhereTheirNumbersSay) {
    // The cases fit six groups to a character: the index is g / 6, and remainders 0 to 5 take the
    // masks 0x40, 0x10, 0x08, 0x04, 0x02 and 0x01. Group 200 gives 33 remainder 2, hence 0x08 in
    // the last character. Bit 0x20 is skipped because a blank already has it set.
    struct Case {
        int g, character;
        unsigned char mask;
    } cases[] = {{1, 0, 0x10}, {5, 0, 0x01}, {6, 1, 0x40}, {200, 33, 0x08}};
    for (const Case& c : cases) {
        char groups[35];
        std::memset(groups, ' ', 34);
        groups[34] = 0;
        set_group(groups, c.g, true);
        EXPECT_EQ(static_cast<unsigned char>(groups[c.character]), 0x20 | c.mask) << c.g;
        EXPECT_TRUE(in_group(groups, c.g));
        set_group(groups, c.g, false);
        EXPECT_STREQ(groups, std::string(34, ' ').c_str());
    }
    // Groups run from 1 to 200. Group 0 would fall in the first character, which has to stay zero.
    char groups[35] = {};
    set_group(groups, 0, true);
    set_group(groups, 201, true);
    EXPECT_EQ(groups[0], 0);
}

TEST_F(Rules, MapNamesKeepLongExtensions) {
    // An extension of three letters is replaced, while a longer one is kept and .FAM added after
    // it. A dot in a directory name does not count as the start of an extension.
    EXPECT_EQ(map_name("C:\\IN\\a.txt"), "C:\\IN\\a.FAM");
    EXPECT_EQ(map_name("C:\\IN\\a.text"), "C:\\IN\\a.text.FAM");
    EXPECT_EQ(map_name("C:\\PB\\x.dbf"), "C:\\PB\\x.FAM");
    EXPECT_EQ(map_name("C:\\IN.D\\names"), "C:\\IN.D\\names.FAM");
}

TEST_F(Rules, BadMapsAreRefused) {
    // Refused here are a LayoutSize that is negative or larger than the list of fields, a field
    // number of 17, a delimiter that does not fit in a byte, and an UnmappedSize of 40. Fields may
    // be given by name or by number, as Layout0=4 shows.
    struct Case {
        const char* body;
        bool ok;
    } cases[] = {
        {"FieldDelimiter=9\nRecordDelimiter=13\nLayoutSize=2\nLayout0=AS_LNAME\nLayout1=AS_FAXPH\n",
         true},
        {"FieldDelimiter=9\nRecordDelimiter=13\nLayoutSize=3\nLayout0=AS_LNAME\nLayout1=AS_FAXPH\n",
         false},
        {"FieldDelimiter=9\nRecordDelimiter=13\nLayoutSize=1\nLayout0=17\n", false},
        {"FieldDelimiter=9\nRecordDelimiter=13\nLayoutSize=1\nLayout0=4\n", true},
        {"FieldDelimiter=300\nRecordDelimiter=13\nLayoutSize=1\nLayout0=AS_LNAME\n", false},
        {"FieldDelimiter=9\nRecordDelimiter=13\nLayoutSize=1\nLayout0=AS_LNAME\nUnmappedSize=40\n",
         false},
        {"FieldDelimiter=9\nRecordDelimiter=13\nLayoutSize=-1\n", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The file is written anew for each case, so nothing is left from the one before. The host
        // path and C:\PB\m.FAM are the same file.
        write_host(home_->c() + "/PB/m.FAM", std::string("[ReadMap]\n") + cases[i].body);
        LayoutMap m;
        std::string fault;
        EXPECT_EQ(read_map("C:\\PB\\m.FAM", "ReadMap", m, &fault), cases[i].ok) << "case " << i;
        // A fault text is given exactly when the map is refused.
        EXPECT_EQ(fault.empty(), cases[i].ok) << "case " << i;
    }
}

// A writer that keeps what it is given, with every character as wide as the average.
class Recorder : public PageWriter {
  public:
    struct Text {
        int page, x, y;
        std::string s;
    };
    // Ten units to a character agrees with avg_char in metrics(), so widths can be worked out by
    // counting characters.
    int width(const std::string& s) override { return int(s.size()) * 10; }
    void text(int x, int y, const std::string& s, int) override {
        texts.push_back({page, x, y, s});
    }
    void rule(int, int, int) override {}
    // The page number goes up even when failure is reported; fail_page lets a test make the end of
    // a page fail.
    bool next_page() override {
        ++page;
        return !fail_page;
    }
    std::vector<Text> texts;
    int page = 1;
    bool fail_page = false;
};

PageMetrics metrics(int lines_per_page) {
    PageMetrics m;
    m.hres = 1000;
    m.lx = m.rx = 50;
    m.ty = m.by = 30;
    m.line = 20;
    m.avg_char = 10;
    // One line more than asked for is left above the bottom margin. For 22 lines the height is 30
    // + 30 + 23 * 20 = 520.
    m.vres = m.ty + m.by + (lines_per_page + 1) * m.line;
    return m;
}

TEST_F(Rules, CommentsBreakAtAWord) {
    Recorder r;
    BookLayout layout(r, metrics(60), "Book");
    // Tab stop: " Cellular phone:" and "XX" are 18 characters, 180 units; 900 are printable.
    PhoneBookEntry e = with_slots("Lee", "", "", {});
    std::strcpy(e.comment, "short");
    auto lines = layout.block(e);
    // Eight fixed lines and one for the comment; each further comment line makes the block longer.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[8], " Comments:\tshort");
    EXPECT_EQ(lines[0], " Name:\tLee, ");
    EXPECT_EQ(lines[3], " Fax phone:\t ");
    EXPECT_EQ(lines[7], " Address:\t ");

    // 900 less 180 units leaves room for 72 characters. The first two words and their blank take
    // 71, so the third word moves to the next line and the blank before it is dropped.
    const std::string words =
        std::string(50, 'a') + " " + std::string(20, 'b') + " " + std::string(30, 'c');
    std::strcpy(e.comment, words.c_str());
    lines = layout.block(e);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[8], " Comments:\t" + std::string(50, 'a') + " " + std::string(20, 'b'));
    EXPECT_EQ(lines[9], "\t" + std::string(30, 'c'));

    // Without a blank before the cut, the line is cut at the last character that fits.
    std::strcpy(e.comment, std::string(100, 'w').c_str());
    lines = layout.block(e);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[8], " Comments:\t" + std::string(72, 'w'));
    EXPECT_EQ(lines[9], "\t" + std::string(28, 'w'));

    // The phone lines come in a fixed order whatever the order of the slots. Kinds go by the
    // hundred: 2 is data, 100 fax, 250 voice and 399 cellular.
    PhoneBookEntry a = with_slots("Lee", "Al", "", {{2, "d"}, {250, "v"}, {100, "f"}, {399, "c"}});
    std::strcpy(a.city, "Oslo");
    std::strcpy(a.country, "Norway");
    lines = layout.block(a);
    EXPECT_EQ(lines[3], " Fax phone:\tf");
    EXPECT_EQ(lines[4], " Data phone:\td");
    EXPECT_EQ(lines[5], " Voice phone:\tv");
    EXPECT_EQ(lines[6], " Cellular phone:\tc");
    // Empty parts of an address keep their commas once any part is filled; the wholly empty
    // address above printed a single blank.
    EXPECT_EQ(lines[7], " Address:\t, Oslo, , , Norway");
}

TEST_F(Rules, BlocksNeverReachTheBottomMargin) {
    struct Case {
        int lines_per_page;
        std::vector<bool> long_comment;
        int pages;
    } cases[] = {
        // Head 2 lines, blocks of 9 + 1: 22 lines hold two blocks and a head-only page follows.
        {22, {false, false}, 2},
        // A 9-line block, then a 10-line block that does not fit after it: a new page first.
        {21, {false, true}, 3},
        {22, {false, true}, 2},
        {33, {false, true}, 1},
        {30, {false, false, false}, 2},
    };
    // 121 characters do not fit in 72, so this comment takes two lines and makes a block of 10.
    const std::string long_text = std::string(60, 'a') + " " + std::string(60, 'b');
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const PageMetrics m = metrics(c.lines_per_page);
        Recorder r;
        BookLayout layout(r, m, "Book");
        layout.begin();
        for (bool l : c.long_comment) {
            PhoneBookEntry e = with_slots("Lee", "", "", {});
            std::strcpy(e.comment, l ? long_text.c_str() : "x");
            ASSERT_TRUE(layout.entry(e));
        }
        EXPECT_EQ(layout.pages(), c.pages) << "case " << i;
        for (const auto& t : r.texts)
            EXPECT_LE(t.y + m.line, m.vres - m.by) << "case " << i << ": " << t.s;
    }
}

TEST_F(Rules, AFailedPageEndStopsTheJob) {
    Recorder r;
    r.fail_page = true;
    BookLayout layout(r, metrics(22), "Book");
    layout.begin();
    PhoneBookEntry e = with_slots("Lee", "", "", {});
    EXPECT_TRUE(layout.entry(e));
    EXPECT_FALSE(layout.entry(e));
}

} // namespace
