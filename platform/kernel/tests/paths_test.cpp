/*
 * Checks how DOS names become host paths, and the current directories, wildcard matching and
 * directory searches built on the same names, all against real files in a temporary home. The
 * fixture lays out a small tree with mixed-case names before each test, and the tests ask for it
 * in other spellings. Most checks run through tables of cases whose index or description is
 * printed on failure. One test lets a forked child change the tree between two lookups, and the
 * last one points the home at a relative folder.
 */
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The test framework builds a new fixture for each test, so files that one test adds are not there
// for the next. The names are mixed case on purpose: an upper-case DOS name then matches only if
// the mapper ignores case.
class Paths : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(home.c() + "/Kestro/Doc");
        std::ofstream(home.c() + "/Kestro/Doc/Page1.tif") << "x";
        std::ofstream(home.c() + "/readme.txt") << "x";
    }
    // c() is the host directory behind drive C, the "/c" below path(). Files are therefore made
    // under c(), while expected paths such as "/c/Kestro/Doc" are appended to path().
    kestro::test::TempHome home;
};

TEST_F(Paths, MapsCaseInsensitivelyAndRefusesEscapes) {
    struct Case {
        const char* dos;
        bool for_create;
        int error;
        // Null for a name that must be refused; the host path is then not compared.
        const char* host; // below the home directory
    };
    // The error tells where the name fails: 2 when only the last part is missing or holds a
    // wildcard, 3 when a folder before it or the drive is missing, 5 when the name leaves the
    // drive. "\KESTRO\DOC\..\..\README.TXT" goes down two and up two, which ends at the root and
    // is allowed; "C:\KESTRO\..\..\secret" goes down one and up two and gives 5. With for_create a
    // missing last part is accepted and keeps the spelling of the request, while existing folders
    // take the spelling on disk. Dots and blanks at the end of a part are dropped.
    const Case cases[] = {
        {"C:\\KESTRO\\DOC\\PAGE1.TIF", false, 0, "/c/Kestro/Doc/Page1.tif"},
        {"c:/kestro/doc/page1.TIF", false, 0, "/c/Kestro/Doc/Page1.tif"},
        {"\\KESTRO\\DOC\\..\\..\\README.TXT", false, 0, "/c/readme.txt"},
        {"KESTRO\\.\\DOC\\\\PAGE1.TIF", false, 0, "/c/Kestro/Doc/Page1.tif"},
        {"C:\\", false, 0, "/c"},
        {"C:\\README.TXT.", false, 0, "/c/readme.txt"},
        {"C:\\KESTRO. \\DOC\\NEW.", true, 0, "/c/Kestro/Doc/NEW"},
        {"C:README.TXT", false, 0, "/c/readme.txt"},
        {"C:\\KESTRO\\DOC\\NEW.TIF", true, 0, "/c/Kestro/Doc/NEW.TIF"},
        {"C:\\KESTRO\\DOC\\NEW.TIF", false, 2, nullptr},
        {"C:\\KESTRO\\NODIR\\NEW.TIF", true, 3, nullptr},
        {"C:\\README.TXT\\X", false, 3, nullptr},
        {"C:\\..\\secret", false, 5, nullptr},
        {"C:\\KESTRO\\..\\..\\secret", true, 5, nullptr},
        {"..", false, 5, nullptr},
        {"/etc/passwd", false, 5, nullptr},
        {"\\\\server\\share\\x", false, 5, nullptr},
        {"C:\\KESTRO\\A*.TIF", false, 2, nullptr},
        {"C:\\KES?RO\\DOC", false, 3, nullptr},
        {"C:\\...\\X", false, 3, nullptr},
        {"Q:\\X", false, 3, nullptr},
        {"1:\\X", false, 3, nullptr},
        {"", false, 2, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::string host;
        EXPECT_EQ(kestro::dos_to_host(c.dos, host, c.for_create), c.error) << "case " << i;
        if (c.host) {
            EXPECT_EQ(host, home.path() + c.host) << "case " << i;
        }
    }
    std::string host;
    // "C:\README.TXT" is 13 characters, and the NUL and ".x" make 16. The length must be given: a
    // plain C string would end at the NUL and map to the existing readme.txt.
    EXPECT_EQ(kestro::dos_to_host(std::string_view("C:\\README.TXT\0.x", 16), host), 5)
        << "a NUL byte in the name";
}

TEST_F(Paths, DefaultInstallationAndDriveSettings) {
    std::string host;
    // SetUp() makes no WINDOWS folder, so success here means that the default installation
    // supplied it.
    ASSERT_EQ(kestro::dos_to_host("C:\\WINDOWS\\SYSTEM", host), 0);
    EXPECT_TRUE(fs::is_directory(host));
    fs::create_directories(home.path() + "/dee/Fax");
    // The setting is written as Drive_D with blanks around '=' below a '#' line and read back as
    // drive_d, so case, blanks and comment lines must not matter.
    home.settings("# drives\nDrive_D = " + home.path() + "/dee\n");
    EXPECT_EQ(kestro::dos_to_host("D:\\FAX", host), 0);
    EXPECT_EQ(host, home.path() + "/dee/Fax");
    EXPECT_EQ(kestro::host_setting("drive_d"), home.path() + "/dee");
    EXPECT_EQ(kestro::host_setting("COM9", "none"), "none");
}

TEST_F(Paths, CurrentDirectoryPerDrive) {
    using namespace kestro::dos;
    // Drives count from 0 for A, so 2 is C.
    EXPECT_EQ(current_drive(), 2);
    EXPECT_EQ(current_dir(), "");
    EXPECT_EQ(set_current_dir("c:\\kestro\\doc"), 0);
    // The directory is reported in upper case, without the drive and without a leading backslash.
    EXPECT_EQ(current_dir(), "KESTRO\\DOC");
    std::string host;
    EXPECT_EQ(kestro::dos_to_host("page1.tif", host), 0);
    EXPECT_EQ(host, home.c() + "/Kestro/Doc/Page1.tif");
    EXPECT_EQ(kestro::dos_to_host("..\\..\\README.TXT", host), 0);
    // From KESTRO\DOC two steps up reach the root; the third would leave the drive.
    EXPECT_EQ(set_current_dir("..\\..\\.."), kAccessDenied);
    EXPECT_EQ(set_current_dir("\\NOWHERE"), kPathNotFound);
    EXPECT_EQ(set_current_dir("\\README.TXT"), kPathNotFound);
    EXPECT_EQ(current_dir(), "KESTRO\\DOC") << "a failed change keeps the directory";
    std::string full;
    // Neither x nor new.txt exists: the full name is worked out from the text and the current
    // directory alone.
    EXPECT_EQ(full_path("x\\..\\new.txt", full), 0);
    EXPECT_EQ(full, "C:\\KESTRO\\DOC\\NEW.TXT");
    std::string dir;
    // -1 stands for the current drive. 16 would be Q, which is refused here and by
    // set_current_drive().
    EXPECT_EQ(get_current_dir(-1, dir), 0);
    EXPECT_EQ(dir, "KESTRO\\DOC");
    EXPECT_EQ(get_current_dir(16, dir), kInvalidDrive);
    EXPECT_FALSE(set_current_drive(16));
    EXPECT_EQ(current_drive(), 2);
}

// A mapping made before is not used once another process changed a folder on its way.
TEST_F(Paths, FolderChangedByAnotherProcessBetweenLookupsIsReadAgain) {
    struct Case {
        const char* what;
        const char* dos; // below the case's folder
        // Run in a child process, so nothing in this process can tell the mapper of the change; it
        // has to notice it from the file system. The lambdas capture nothing and get the folder as
        // an argument, which lets them be plain function pointers.
        void (*change)(const std::string& dir);
        int before, after;
        const char* host_after; // below the case's folder
    } cases[] = {
        {"a file created", "DOC\\PAGE2.TIF",
         [](const std::string& dir) { std::ofstream(dir + "/Doc/page2.tif") << "y"; }, 2, 0,
         "/Doc/page2.tif"},
        {"a file renamed to the exact name", "DOC\\PAGE1.TIF",
         [](const std::string& dir) { fs::rename(dir + "/Doc/Page1.tif", dir + "/Doc/PAGE1.TIF"); },
         0, 0, "/Doc/PAGE1.TIF"},
        {"a folder of the exact name beside the one matched by case", "DOC\\PAGE1.TIF",
         [](const std::string& dir) {
             // Doc and DOC now exist side by side, and the exact spelling must win over the match
             // by case.
             fs::create_directories(dir + "/DOC");
             std::ofstream(dir + "/DOC/PAGE1.TIF") << "z";
         },
         0, 0, "/DOC/PAGE1.TIF"},
        {"the folder renamed away", "DOC\\PAGE1.TIF",
         [](const std::string& dir) { fs::rename(dir + "/Doc", dir + "/Old"); }, 0, 3, nullptr},
        {"the file removed", "DOC\\PAGE1.TIF",
         [](const std::string& dir) { fs::remove(dir + "/Doc/Page1.tif"); }, 0, 2, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own folder, so one change cannot disturb the next case.
        const std::string name = "Case" + std::to_string(++n);
        const std::string dir = home.c() + "/" + name;
        fs::create_directories(dir + "/Doc");
        std::ofstream(dir + "/Doc/Page1.tif") << "x";
        usleep(20000); // past the clock tick of the last change, so that the mapping is kept
        const std::string dos = "C:\\" + name + "\\" + c.dos;
        std::string host;
        EXPECT_EQ(kestro::dos_to_host(dos, host), c.before) << c.what;
        const pid_t child = fork();
        if (child == 0) {
            c.change(dir);
            // Leaves without exit handlers and without flushing buffers copied from the test
            // program a second time.
            _exit(0);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(status, 0) << c.what;
        // Cleared so that the path from the first lookup cannot pass for the second result.
        host.clear();
        EXPECT_EQ(kestro::dos_to_host(dos, host), c.after) << c.what;
        if (c.host_after) {
            EXPECT_EQ(host, dir + c.host_after) << c.what;
        }
    }
}

TEST_F(Paths, WildcardsMatchFieldByField) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // Base and extension are compared separately. '*' takes the rest of its field, so the 1 in
    // "P*1.TIF" is not looked at and PXYZ.TIF matches. '?' may stand for nothing at the end of a
    // field, as in "PAGE?" against PAGE, but in "A?C" against AC it takes the C and leaves the
    // pattern's own C without a partner.
    const Case cases[] = {
        {"*.*", "PAGE1.TIF", true},
        {"*.*", "README", true},
        {"*", "README", true},
        {"*", "PAGE1.TIF", false},
        {"*.TIF", "page1.tif", true},
        {"*.TIF", "PAGE1.TIFF", false},
        {"PAGE?.TIF", "PAGE1.TIF", true},
        {"PAGE?.TIF", "PAGE.TIF", true},
        {"PAGE?.TIF", "PAGE12.TIF", false},
        {"P*1.TIF", "PXYZ.TIF", true},
        {"*.", "README", true},
        {"*.", "A.B", false},
        {"A?C.*", "ABC.X", true},
        {"A?C.*", "AC", false},
        {"*.*", "..", true},
        {"*.TIF", "..", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(kestro::dos::wildcard_match(cases[i].pattern, cases[i].name), cases[i].match)
            << "case " << i;
}

TEST_F(Paths, FindFilesFiltersByAttributes) {
    using namespace kestro::dos;
    fs::create_directories(home.c() + "/Kestro/Doc/Sub");
    std::ofstream(home.c() + "/Kestro/Doc/.hidden") << "";
    std::ofstream(home.c() + "/Kestro/Doc/notes") << "abc";
    std::vector<DirEntry> list;
    // With attributes 0 only ordinary files are listed: the folder Sub and the dot file, which
    // counts as hidden, are left out.
    ASSERT_EQ(find_files("C:\\KESTRO\\DOC\\*.*", 0, list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "NOTES");
    EXPECT_EQ(list[0].size, 3u);
    EXPECT_EQ(list[1].name, "PAGE1.TIF");
    EXPECT_NE(list[1].date, 0);
    // The attributes add kinds of entries and do not select by them, so the ordinary files stay in
    // the list.
    ASSERT_EQ(find_files("C:\\KESTRO\\DOC\\*.*", kDirectory | kHidden, list), 0);
    std::vector<std::string> names;
    for (auto& e : list)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".HIDDEN", "NOTES", "PAGE1.TIF", "SUB"}));
    ASSERT_EQ(find_files("C:\\*.*", kDirectory, list), 0);
    for (auto& e : list)
        EXPECT_NE(e.name, "..") << "the root has no parent entry";
    EXPECT_EQ(find_files("C:\\NODIR\\*.*", 0, list), kPathNotFound);
    ASSERT_EQ(set_current_dir("\\KESTRO"), 0);
    ASSERT_EQ(find_files("DOC\\*.TIF", 0, list), 0);
    EXPECT_EQ(list.size(), 1u);
}

} // namespace

namespace {

TEST(Home, RelativeHomeIsMadeAbsolute) {
    kestro::test::TempHome home;
    // The working directory belongs to the whole process and is put back at the end. The checks
    // between use EXPECT, which goes on after a failure, so that last step is still reached.
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(home.path());
    ::setenv("KESTRO_HOME", "rel/", 1);
    EXPECT_EQ(kestro::home(), home.path() + "/rel");
    std::string host;
    EXPECT_EQ(kestro::dos_to_host("C:\\WINDOWS", host), 0);
    EXPECT_EQ(host, home.path() + "/rel/c/WINDOWS");
    std::filesystem::current_path(old);
}

} // namespace
