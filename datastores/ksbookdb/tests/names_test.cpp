/*
 * Checks the phone book name table through its exported calls: loading from the profile, adding,
 * replacing and removing entries, change callbacks, in-use marks, size limits, path lookup and
 * enumeration. The fixture writes the profile text and makes the library reread it, so each test
 * starts from a known table. The tests are ordered call sequences, in which a later expectation
 * depends on the entries, callbacks and marks left by earlier lines. Reported changes are
 * collected in one global list, because the callback is a plain function without a context
 * argument.
 */
#include "book_fixture.h"

#include "ksbookdb_dialogs.h"

#include "internal.h"

namespace {

std::vector<std::string> g_changes;
// Flattens a report to "code:name=path", so one vector comparison checks the content and the order
// of the reports.
void CALLBACK record_change(uint16_t code, LPCSTR name, LPCSTR path) {
    g_changes.push_back(std::to_string(code) + ":" + name + "=" + path);
}
void CALLBACK other_change(uint16_t, LPCSTR, LPCSTR) {}

class NameTable : public BookTest {
  protected:
    // The list is global and outlives a test, so it is emptied here to keep reports from leaking
    // into the next one.
    void SetUp() override {
        BookTest::SetUp();
        g_changes.clear();
    }
    std::string ini() const { return home_->c() + "/KESTRO/ksbookdb.ini"; }
    // Writing the file alone does not change the loaded table; the reread does. An empty text
    // gives an empty table.
    void profile(const std::string& text) {
        write_host(ini(), text);
        REREADPBMAPCONFIG();
    }
};

TEST_F(NameTable, LoadStopsAtTheFirstGap) {
    EXPECT_EQ(ksbookdb::profile_path(), "c:\\kestro\\ksbookdb.ini");
    struct Case {
        const char* text;
        int16_t count;
    };
    // Loading needs a name and a path under each number in turn. The first case stops at 2 for
    // want of a path, the third at 2 because the number is missing although 3 is complete, and the
    // fourth at once on an empty name.
    const Case cases[] = {
        {"[PhoneBooks]\npbName1=default\npbFilename1=C:\\PB\\DEF.DBF\npbName2=other\n", 1},
        {"[PhoneBooks]\npbName1=a\npbFilename1=A\npbName2=b\npbFilename2=B\n", 2},
        {"[PhoneBooks]\npbName1=a\npbFilename1=A\npbName3=c\npbFilename3=C\n", 1},
        {"[PhoneBooks]\npbName1=\npbFilename1=A\n", 0},
        {"", 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        profile(cases[i].text);
        EXPECT_EQ(GETNUMOFPBMAPS(), cases[i].count) << "case " << i;
    }
    profile(cases[0].text);
    EXPECT_STREQ(GETPBFILENAME("default"), "C:\\PB\\DEF.DBF");
    EXPECT_STREQ(GETPBFILENAME("Default"), ""); // names count case
    EXPECT_EQ(NAMEEXISTSINPBMAP("default"), 1);
    EXPECT_EQ(NAMEEXISTSINPBMAP("other"), 0);
}

TEST_F(NameTable, AddReplaceRemove) {
    profile("");
    EXPECT_EQ(REGISTERPBMAPCALLBACK(record_change), 1);
    // Registering the same function again returns its old position, and the three reports expected
    // below show that it is still called once per change.
    EXPECT_EQ(REGISTERPBMAPCALLBACK(record_change), 1);
    EXPECT_EQ(REGISTERPBMAPCALLBACK(other_change), 2);
    EXPECT_EQ(REGISTERPBMAPCALLBACK(nullptr), 0);
    struct Case {
        const char* name;
        const char* path;
        uint16_t flags;
        int16_t result;
    };
    // Flag 0 refuses a name that is already there, and flag 1 replaces its path.
    const Case cases[] = {
        {"default", "C:\\PB\\DEF.DBF", 0, PBMAP_OK},
        {"work", "C:\\PB\\WORK.DBF", 0, PBMAP_OK},
        {"default", "C:\\PB\\NEW.DBF", 0, PBMAP_EXISTS},
        {"default", "C:\\PB\\NEW.DBF", 1, PBMAP_OK},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ADDPBMAP(cases[i].name, cases[i].path, cases[i].flags), cases[i].result)
            << "case " << i;
    // Four calls give three reports, since the refused one changes nothing. An addition carries
    // code 1 and a replacement code 3.
    EXPECT_EQ(g_changes,
              (std::vector<std::string>{"1:default=C:\\PB\\DEF.DBF", "1:work=C:\\PB\\WORK.DBF",
                                        "3:default=C:\\PB\\NEW.DBF"}));
    // A selected entry can be neither replaced nor removed until it is freed, and a second free
    // finds no use left to give back.
    EXPECT_EQ(SELECTPBMAP("work"), PBMAP_OK);
    EXPECT_EQ(ADDPBMAP("work", "X", 1), PBMAP_IN_USE);
    EXPECT_EQ(REMOVEPBMAP("work"), PBMAP_IN_USE);
    EXPECT_EQ(FREEPBMAP("work"), PBMAP_OK);
    EXPECT_EQ(FREEPBMAP("work"), PBMAP_NOT_USED);
    EXPECT_EQ(SELECTPBMAP("none"), PBMAP_NOT_FOUND);
    g_changes.clear();
    EXPECT_EQ(REMOVEPBMAP("default"), PBMAP_OK);
    EXPECT_EQ(g_changes, (std::vector<std::string>{"3:work=C:\\PB\\WORK.DBF"}));
    EXPECT_EQ(REMOVEPBMAP("default"), PBMAP_NOT_FOUND);
    EXPECT_EQ(REMOVEPBMAP("work"), PBMAP_OK);
    EXPECT_EQ(REMOVEPBMAP("work"), PBMAP_EMPTY);
    // Positions count from 1, so with two callbacks registered both 0 and 3 are out of range.
    EXPECT_EQ(UNREGISTERPBMAPCALLBACK(0), PBMAP_NO_CALLBACK);
    EXPECT_EQ(UNREGISTERPBMAPCALLBACK(3), PBMAP_NO_CALLBACK);
    EXPECT_EQ(UNREGISTERPBMAPCALLBACK(1), PBMAP_OK);
    EXPECT_EQ(REGISTERPBMAPCALLBACK(other_change), 1); // moved up
    EXPECT_EQ(UNREGISTERPBMAPCALLBACK(1), PBMAP_OK);
    EXPECT_EQ(UNREGISTERPBMAPCALLBACK(1), PBMAP_NO_CALLBACK);
}

TEST_F(NameTable, TwentyFourFromCallsAndATwentyFifthFromTheProfile) {
    profile("");
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(ADDPBMAP(("b" + std::to_string(i)).c_str(), "P", 0), PBMAP_OK) << i;
    // Calls stop at 24 entries, while the profile below offers 26 and 25 of them are loaded.
    EXPECT_EQ(ADDPBMAP("b24", "P", 0), PBMAP_FULL);
    std::string text = "[PhoneBooks]\n";
    for (int i = 1; i <= 26; ++i)
        text += "pbName" + std::to_string(i) + "=n" + std::to_string(i) + "\npbFilename" +
                std::to_string(i) + "=P\n";
    profile(text);
    EXPECT_EQ(GETNUMOFPBMAPS(), 25);
    EXPECT_EQ(ADDPBMAP("n1", "Q", 1), PBMAP_OK); // replacing still works
}

TEST_F(NameTable, MappingsEnumerationAndWriteBack) {
    profile("[PhoneBooks]\npbName1=one\npbFilename1=C:\\PB\\A.DBF\npbName2=two\n"
            "pbFilename2=C:\\PB\\B.DBF\npbName3=three\npbFilename3=c:\\pb\\a.dbf\n");
    // A first argument of 0 starts a search and 1 continues after the last match. Entry three is
    // found although its path differs in case, and the next call has nothing left to return.
    EXPECT_STREQ(GETFILENAMEMAPPING(0, "C:\\PB\\A.DBF"), "one");
    EXPECT_STREQ(GETFILENAMEMAPPING(1, "C:\\PB\\A.DBF"), "three");
    EXPECT_STREQ(GETFILENAMEMAPPING(1, "C:\\PB\\A.DBF"), "");
    EXPECT_STREQ(GETFILENAMEMAPPING(0, "C:\\PB\\B.DBF"), "two");

    // Static, because a lambda that captures nothing is needed to convert to the plain callback
    // pointer.
    static std::string seen;
    seen.clear();
    // A non-zero return stops the enumeration and becomes its result, so "three" is not visited.
    EXPECT_EQ(ENUMPBMAPS([](LPCSTR name, LPCSTR) -> int16_t {
                  seen += name;
                  return std::string(name) == "two" ? 42 : 0;
              }),
              42);
    EXPECT_EQ(seen, "onetwo");

    // The Manage dialog writes the table back when it ends (no dialog runs here).
    ASSERT_EQ(ADDPBMAP("four", "C:\\PB\\D.DBF", 0), PBMAP_OK);
    ASSERT_EQ(REMOVEPBMAP("one"), PBMAP_OK);
    ksbookdb::dialogs::set_select_runner([](HWND, int) -> int16_t { return IDCANCEL; });
    // Even a cancelled dialog saves the table: after the reread two, three and four are there and
    // one is gone.
    EXPECT_EQ(MANAGEPBDLG(0, nullptr, nullptr, PBDLG_MANAGE), IDCANCEL);
    ksbookdb::dialogs::set_select_runner(nullptr);
    REREADPBMAPCONFIG();
    EXPECT_EQ(GETNUMOFPBMAPS(), 3);
    EXPECT_STREQ(GETPBFILENAME("four"), "C:\\PB\\D.DBF");
    EXPECT_EQ(NAMEEXISTSINPBMAP("one"), 0);
    profile("");
    EXPECT_EQ(ENUMPBMAPS(nullptr), PBMAP_EMPTY);
}

} // namespace
