// The WIN.INI program lists that Transmit and Receive Setup change.
#include "fixture.h"

#include "startup/loadlist.h"

#include <kernel.h>

namespace {

using ksdialog::ListChange;
using namespace ksdialog_test;

// Checks adding and removing program paths in a list separated by spaces or semicolons, first on
// plain strings and then through the exported calls that store the list in WIN.INI. Both table
// tests use this row: value goes in, path is added or removed, and the returned change and the
// resulting text are compared. The last test writes a list with the profile calls and reads the
// stored text back after the exported calls.
struct ListCase {
    const char* value;
    const char* path;
    const char* expected;
    ListChange change;
};

TEST(LoadList, AddsWholeEntriesOnce) {
    // With the separator, the new lists would need 239 + 1 + 5 = 245 and 230 + 1 + 22 = 253
    // characters. Both must be refused as Full, with the old text kept whole.
    const std::string long_value(239, 'x');
    const std::string nearly(230, 'x');
    const ListCase cases[] = {
        {"", "C:\\KESTRO\\KSSENDER.EXE", "C:\\KESTRO\\KSSENDER.EXE", ListChange::Changed},
        {"A.EXE", "C:\\K\\S.EXE", "A.EXE C:\\K\\S.EXE", ListChange::Changed},
        {"A.EXE C:\\K\\S.EXE", "C:\\K\\S.EXE", "A.EXE C:\\K\\S.EXE", ListChange::Unchanged},
        {"A.EXE;c:\\k\\s.exe", "C:\\K\\S.EXE", "A.EXE;c:\\k\\s.exe", ListChange::Unchanged},
        // A longer path that contains the new one is another program.
        {"C:\\K\\S.EXE2", "C:\\K\\S.EXE", "C:\\K\\S.EXE2 C:\\K\\S.EXE", ListChange::Changed},
        {long_value.c_str(), "B.EXE", long_value.c_str(), ListChange::Full},
        {nearly.c_str(), "C:\\KESTRO\\KSSENDER.EXE", nearly.c_str(), ListChange::Full},
        {"A.EXE", "", "A.EXE", ListChange::Unchanged},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string v = cases[i].value;
        EXPECT_EQ(ksdialog::list_add(v, cases[i].path), cases[i].change) << "case " << i;
        EXPECT_EQ(v, cases[i].expected) << "case " << i;
    }
}

TEST(LoadList, RemovesOneWholeEntryAndItsSeparators) {
    // 240 characters ending in a whole entry P: a value this long is expected to stay as it is,
    // although the entry matches.
    const std::string long_value = std::string(238, 'x') + " P";
    const ListCase cases[] = {
        {"A P;B", "P", "A B", ListChange::Changed},
        {"P", "P", "", ListChange::Changed},
        {"p ;; A", "P", "A", ListChange::Changed},
        {"PX P", "P", "PX ", ListChange::Changed},
        {"PX", "P", "PX", ListChange::Unchanged},
        {"", "P", "", ListChange::Unchanged},
        {long_value.c_str(), "P", long_value.c_str(), ListChange::Unchanged},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string v = cases[i].value;
        EXPECT_EQ(ksdialog::list_remove(v, cases[i].path), cases[i].change) << "case " << i;
        EXPECT_EQ(v, cases[i].expected) << "case " << i;
    }
}

TEST_F(Dialogs, ProgramListsReachWinIni) {
    auto load = [] {
        char buf[256] = {};
        // The default tells a missing key from an empty list.
        GetProfileString("windows", "load", "<none>", buf, sizeof buf);
        return std::string(buf);
    };
    WriteProfileString("windows", "load", "notepad.exe");
    EXPECT_EQ(ADDTOPROFILELIST("windows", "load", "C:\\KESTRO\\KSSENDER.EXE"), 0);
    EXPECT_EQ(ADDTOPROFILELIST("windows", "load", "C:\\KESTRO\\KSRECVER.EXE"), 0);
    EXPECT_EQ(load(), "notepad.exe C:\\KESTRO\\KSSENDER.EXE C:\\KESTRO\\KSRECVER.EXE");
    EXPECT_EQ(REMOVEFROMPROFILELIST("windows", "load", "c:\\kestro\\kssender.exe"), 0);
    EXPECT_EQ(load(), "notepad.exe C:\\KESTRO\\KSRECVER.EXE");
    // A full list gives 1 instead of 0, and the stored value must not be cut.
    WriteProfileString("windows", "load", std::string(239, 'x').c_str());
    EXPECT_EQ(ADDTOPROFILELIST("windows", "load", "C:\\KESTRO\\KSSENDER.EXE"), 1);
    EXPECT_EQ(load(), std::string(239, 'x'));
}

} // namespace
