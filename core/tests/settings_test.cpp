/*
 * Runs the exported settings services against real files: column layouts, the port digit in the
 * data program's settings, date and time texts, and file helpers. Tests call load first, which
 * writes the two INI files and then starts the library, since startup takes its values from them.
 * They then compare returned codes, filled records and exact file text. A file written under KS/
 * is the one the library knows as C:\KS\.
 */
#include "home_fixture.h"

#include <kernel.h>
#include <kscore.h>

#include <cstring>

namespace {

class Settings : public KestroHome {
  protected:
    // The files must be in place before KSCORELIBMAIN runs. A failed ASSERT_EQ here leaves only
    // this helper, so the calling test still goes on.
    void load(const std::string& profile, const std::string& win_extra = "") {
        write_win_ini(win_extra);
        write_file("KS/KESTRO.INI", profile);
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    }
};

TEST_F(Settings, LayoutRoundTrip) {
    load("[Program]\nKsPath=C:\\KS\n");
    TableLayout in{};
    in.NumColumns = 3;
    in.Style = 1;
    in.Detail = 2;
    in.SortBy = 4;
    in.Direction = 1;
    const int16_t size[4] = {10, 20, 300, 400};
    std::memcpy(in.Size, size, sizeof size);
    // All 15 rows are filled although NumColumns is 3, so the test can tell that the rows beyond
    // the count are not written.
    for (int c = 0; c < 15; ++c)
        for (int v = 0; v < 3; ++v)
            in.Column[c][v] = int16_t(c * 10 + v);
    for (int type : {5, 6, 8, 10}) {
        ASSERT_EQ(SETSETTING(&in, int16_t(type)), 0) << type;
        TableLayout out{};
        EXPECT_EQ(GETSETTING(&out, int16_t(type)), 0) << type;
        // Only the rows in use are compared: 3 rows of 3 values of 2 bytes, 18 bytes after the
        // start of Column. The remaining rows of out have no stored counterpart.
        EXPECT_EQ(std::memcmp(&out, &in, offsetof(TableLayout, Column) + 3 * 3 * 2), 0) << type;
    }
    const std::string file = read_file("KS/KESTRO.INI");
    EXPECT_NE(
        file.find(
            "[KsPrintr]\nNumColumns=3\nStyle=1\nDetail=2\nSortBy=4\nDirection=1\n"
            "Size=10, 20, 300, 400\nColumn0=0, 1, 2\nColumn1=10, 11, 12\nColumn2=20, 21, 22\n"),
        std::string::npos)
        << file;
    EXPECT_EQ(file.find("Column3"), std::string::npos);
    // Type 7 has no layout section: the call returns 1 and must leave the file as it was.
    EXPECT_EQ(SETSETTING(&in, 7), 1);
    EXPECT_EQ(file, read_file("KS/KESTRO.INI"));
}

// Reading goes in the order count, Size, columns and stops at the first failure, keeping what was
// already stored. A count of 16 is stored but fails, as Column has 15 rows. In the case with
// Column1 missing, Size is already filled, with -4 raised to 0, when the call returns 1.
TEST_F(Settings, LayoutReadFailures) {
    struct Case {
        const char* section;
        int16_t expected;
        int16_t num_columns;
        int16_t size0;
        int16_t column1; // first value of the second column
    };
    const Case cases[] = {
        {"NumColumns=16\nStyle=3\nSize=1, 2, 3, 4\n", 1, 16, -1, -1}, // nothing after the count
        {"NumColumns=0\n", 1, 0, -1, -1},
        {"Style=3\n", 1, 0, -1, -1},
        {"NumColumns=2\nColumn0=1, 2, 3\nColumn1=4, 5, 6\n", 1, 2, -1, -1}, // no Size
        {"NumColumns=2\nSize=-4, 5, 6, 7\nColumn0=1, 2, 3\n", 1, 2, 0, -1}, // Column1 missing
        {"NumColumns=2\nSize=-4, 5, 6, 7\nColumn0=1, 2, 3\nColumn1=4, 5, 6\n", 0, 2, 0, 4},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        load(std::string("[TransmitLog]\n") + cases[i].section);
        TableLayout out;
        // Bytes of 0xFF make every int16_t read as -1, so a field the call never reached shows up
        // as -1.
        std::memset(&out, 0xFF, sizeof out);
        EXPECT_EQ(GETSETTING(&out, 6), cases[i].expected) << "case " << i;
        EXPECT_EQ(out.NumColumns, cases[i].num_columns) << "case " << i;
        EXPECT_EQ(out.Size[0], cases[i].size0) << "case " << i;
        EXPECT_EQ(out.Column[1][0], cases[i].column1) << "case " << i;
    }
    TableLayout out{};
    EXPECT_EQ(GETSETTING(&out, 9), 1);
}

// The digit sits after the third comma of Misc. "a,b,c," gets it appended, while "a,b" has too few
// commas and stays as it is. Ports 0 and 5 change nothing, a missing key is not created, and the
// call returns 1 in all these cases.
TEST_F(Settings, PortDigitInTheDataProgramsSettings) {
    struct Case {
        std::string misc; // empty: no key
        int16_t port;
        std::string expected;
    };
    const Case cases[] = {
        {"a,b,c,1,x", 3, "a,b,c,3,x"}, {"a,b,c,", 2, "a,b,c,2"},      {"a,b", 2, "a,b"},
        {"a,b,c,1,x", 5, "a,b,c,1,x"}, {"a,b,c,1,x", 0, "a,b,c,1,x"}, {"", 2, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        load("[Program]\nKsPath=C:\\KS\n[Hardware]\nPort=2\n");
        const std::string before = cases[i].misc.empty()
                                       ? "[Modem Strings]\n"
                                       : "[Modem Strings]\nMisc=" + cases[i].misc + "\n";
        write_file("KS/kscomm.ini", before);
        EXPECT_EQ(WRITETARNELPORT(cases[i].port), 1) << "case " << i;
        const std::string expected = cases[i].expected.empty()
                                         ? before
                                         : "[Modem Strings]\nMisc=" + cases[i].expected + "\n";
        EXPECT_EQ(read_file("KS/kscomm.ini"), expected) << "case " << i;
    }
    struct Same {
        int16_t port;
        int16_t expected;
    };
    // The loads above leave Port=2 in force. Port 2 itself matches, and so do 0 and the values
    // above 4 tried here; 1, 4 and -1 do not. Only zero or nonzero counts.
    const Same same[] = {{0, 1}, {1, 0}, {2, 1}, {4, 0}, {5, 1}, {9, 1}, {-1, 0}};
    for (size_t i = 0; i < std::size(same); ++i)
        EXPECT_EQ(SAMECOMMPORT(same[i].port) != 0, same[i].expected != 0) << "case " << i;
}

TEST_F(Settings, IntlFormatsFromWinIni) {
    load("", "[Intl]\nsDate=.\nsTime=-\nsShortDate=dd.MM.yyyy\n");
    char text[32];
    // A DOS date holds years since 1980, month and day, so 14, 1, 5 is 5 January 1994. The short
    // date format decides the order only: the result has no leading zeros and a two-digit year
    // despite dd and yyyy.
    MAKEDATESTRING(WORD((14 << 9) | (1 << 5) | 5), text);
    EXPECT_STREQ(text, "5.1.94");
    // DOS time stores seconds halved, so the 4 reads back as 08.
    MAKETIMESTRING(WORD((13 << 11) | (5 << 5) | 4), text);
    EXPECT_STREQ(text, "13-05-08");
    load("");
    MAKEDATESTRING(WORD((14 << 9) | (1 << 5) | 5), text);
    EXPECT_STREQ(text, "1/5/94");
}

TEST_F(Settings, ClockServices) {
    load("");
    kestro::clock::simulate(true);
    // Tuesday 4 March 2003, 21:07:59 local time.
    kestro::clock::set_wall(1046812079);
    WORD date = 0, time = 0;
    // The returned word has the weekday in its high byte, with Sunday as 0, and the years since
    // 1980 in its low byte. GETTIME likewise returns hour and minute.
    EXPECT_EQ(GETDATE(&date), WORD((2 << 8) | 23));
    EXPECT_EQ(date, WORD((23 << 9) | (3 << 5) | 4));
    EXPECT_EQ(GETTIME(&time), WORD((21 << 8) | 7));
    EXPECT_EQ(time, WORD((21 << 11) | (7 << 5) | 29));
    char text[32];
    EXPECT_EQ(GETDATESTRING(text), 6);
    EXPECT_STREQ(text, "3/4/03");
    GETTIMESTRING(text);
    // The packed time keeps 59 / 2 = 29, which comes back as 58.
    EXPECT_STREQ(text, "21:07:58");
    GETTIMEDATEFILENAME(text);
    // The name is made of month, day, hour and minute, with no year or seconds.
    EXPECT_STREQ(text, "03042107.KSX");
    kestro::clock::simulate(false);
}

TEST_F(Settings, FileHelpers) {
    load("");
    write_file("KS/OLD.KSX", "x");
    EXPECT_EQ(RENAMEFILE("C:\\KS\\OLD.KSX", "C:\\KS\\NEW.KSX"), 0);
    EXPECT_TRUE(file_exists("KS/NEW.KSX"));
    // The first call moved OLD.KSX away, so this one fails with 2, the DOS code for file not
    // found.
    EXPECT_EQ(RENAMEFILE("C:\\KS\\OLD.KSX", "C:\\KS\\X.KSX"), 2);
    // NEW.KSX does exist, so it is the target climbing above the root that makes this fail.
    EXPECT_NE(RENAMEFILE("C:\\KS\\NEW.KSX", "C:\\..\\..\\ESCAPE"), 0);
    EXPECT_EQ(RENAMEFILE(nullptr, "C:\\A"), 2);

    ASSERT_EQ(kestro::dos::set_current_dir("C:\\KS"), 0);
    struct Case {
        int16_t drive;
        int16_t expected;
        const char* dir;
    };
    // Drive 0 means the current drive, and letters work in either case. The directory comes back
    // without drive or leading backslash.
    const Case cases[] = {
        {0, 0, "KS"}, {'c', 0, "KS"}, {'C', 0, "KS"}, {'Q', 15, nullptr}, {'!', 15, nullptr}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        char out[64] = "untouched";
        EXPECT_EQ(GETCURRENTDIRECTORY(cases[i].drive, out), cases[i].expected) << "case " << i;
        if (cases[i].dir) {
            EXPECT_STREQ(out, cases[i].dir) << "case " << i;
        }
    }
}

} // namespace
