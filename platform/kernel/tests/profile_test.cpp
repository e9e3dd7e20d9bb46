/*
 * Exercises the Windows profile calls on files in a temporary home: reading strings, lists and
 * integers, and writing with the layout of the file kept. The fixture writes the same sample file
 * before each test; read cases compare the whole buffer, write cases compare the whole file byte
 * by byte. A separate test kills a writing process at several moments and counts the keys that can
 * still be read.
 */
#include "kernel.h"
#include "kestro/testenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Binary mode keeps the line ends as they are, so the comparisons see each CR and LF. A file that
// cannot be opened reads as empty text.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Holds the layouts a write must leave alone: comments, blanks around '=' and at a line's end, an
// empty value and a blank line between sections. Refused writes, and deletions that find nothing,
// are compared with this same text.
const char kIni[] = "; product settings\r\n"
                    "[Kestro Pro]\r\n"
                    "Path = C:\\KESTRO\\ \r\n"
                    "; the modem\r\n"
                    "Port=COM1\r\n"
                    "Empty=\r\n"
                    "Count=42\r\n"
                    "\r\n"
                    "[Fonts]\r\n"
                    "Arial=arial.fot\r\n";

class Profiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(home.c());
        file = home.c() + "/KESTRO.INI";
        std::ofstream(file, std::ios::binary) << kIni;
    }
    // The buffer starts full of '#', so bytes the call leaves alone show up in the result: "COM1"
    // read with size 8 comes back as COM1, a zero and "###". The return value of the call is kept
    // in last.
    std::string list(LPCSTR section, LPCSTR key, int size) {
        std::string buf(size_t(size) + 4, '#');
        const int n =
            GetPrivateProfileString(section, key, "dflt", buf.data(), size, "C:\\KESTRO.INI");
        last = n;
        return buf.substr(0, size_t(size));
    }
    kestro::test::TempHome home;
    std::string file;
    int last = 0;
};

TEST_F(Profiles, ReadsValuesDefaultsAndCuts) {
    struct Case {
        const char* section;
        const char* key;
        int size;
        int result;
        std::string out; // the whole buffer
    };
    using namespace std::string_literals;
    // For a single value the result counts the characters without the zero. A list ends each name
    // with a zero and adds one more, and the result leaves out only that last one: "Kestro Pro"
    // and "Fonts" give 10 + 1 + 5 + 1 = 17. A value is cut to size - 1, a list to size - 2 because
    // it needs two zeros at its end. The literals carry the s suffix because a plain C string
    // would stop at the first zero.
    const Case cases[] = {
        {"Kestro Pro", "Port", 8, 4, "COM1\0###"s},
        {"KESTRO PRO", "port", 8, 4, "COM1\0###"s},             // case-insensitive
        {"kestro pro", "PATH", 16, 10, "C:\\KESTRO\\\0#####"s}, // blanks around removed
        {"Kestro Pro", "Empty", 6, 0, "\0#####"s},              // empty is not missing
        {"Kestro Pro", "Missing", 6, 4, "dflt\0#"s},
        {"Nowhere", "Port", 6, 4, "dflt\0#"s},
        {"Kestro Pro", "Port", 4, 3, "COM\0"s}, // cut to size - 1
        {"Kestro Pro", "Port", 1, 0, "\0"s},
        {"Kestro Pro", "Missing", 3, 2, "df\0"s},
        {"Kestro Pro", "the modem", 6, 4, "dflt\0#"s}, // comments are no keys
        {nullptr, nullptr, 24, 17, "Kestro Pro\0Fonts\0\0######"s},
        {nullptr, nullptr, 14, 12, "Kestro Pro\0F\0\0"s}, // the last name cut, size - 2
        {nullptr, nullptr, 11, 9, "Kestro Pr\0\0"s},
        {nullptr, nullptr, 2, 0, "\0\0"s},
        {"kestro pro", nullptr, 30, 22, "Path\0Port\0Empty\0Count\0\0#######"s},
        {"kestro pro", nullptr, 12, 10, "Path\0Port\0\0\0"s},
        {"Fonts", nullptr, 8, 6, "Arial\0\0#"s},
        {"Nowhere", nullptr, 8, 0, "\0\0######"s},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(list(c.section, c.key, c.size), c.out) << "case " << i;
        EXPECT_EQ(last, c.result) << "case " << i;
    }
}

TEST_F(Profiles, Integers) {
    std::ofstream(file, std::ios::binary) << "[N]\r\na=17\r\nb= +5 \r\nc=-1\r\nd=12abc\r\ne=abc\r\n"
                                             "f=\r\ng=70000\r\n";
    struct Case {
        const char* key;
        UINT expected;
    };
    // Reading stops at the first character that is no digit, so "12abc" is 12 and "abc" is 0.
    // Results are cut to 16 bits: -1 becomes 0xFFFF and 70000 becomes 4464.
    const Case cases[] = {
        {"a", 17},
        {"b", 5},
        {"c", 0xFFFF},
        {"d", 12},
        {"e", 0},
        {"f", 0}, // present but empty: 0, not the default
        {"g", 70000 & 0xFFFF},
        {"missing", 99},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(GetPrivateProfileInt("n", cases[i].key, 99, "C:\\KESTRO.INI"), cases[i].expected)
            << "case " << i;
    // A missing file gives the default, just as a missing key does.
    EXPECT_EQ(GetPrivateProfileInt("N", "a", 99, "C:\\NONE.INI"), 99u);
}

TEST_F(Profiles, WritesKeepLayout) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        BOOL ok;
        const char* text;
    };
    // A changed key keeps its place and the file's own spelling: writing PORT yields "Port=COM2".
    // A new key goes after the section's last line with content, before the blank line. A null
    // value removes the key, and a null key removes the section with its blank line; removing what
    // is not there succeeds. Text that would break the file's structure is refused: a line break
    // in the value, '=' in the key or ']' in the section.
    const Case cases[] = {
        {"kestro pro", "PORT", "COM2", TRUE,
         "; product settings\r\n[Kestro Pro]\r\nPath = C:\\KESTRO\\ \r\n; the "
         "modem\r\nPort=COM2\r\n"
         "Empty=\r\nCount=42\r\n\r\n[Fonts]\r\nArial=arial.fot\r\n"},
        {"Kestro Pro", "New", "1", TRUE,
         "; product settings\r\n[Kestro Pro]\r\nPath = C:\\KESTRO\\ \r\n; the "
         "modem\r\nPort=COM1\r\n"
         "Empty=\r\nCount=42\r\nNew=1\r\n\r\n[Fonts]\r\nArial=arial.fot\r\n"},
        {"Kestro Pro", "port", nullptr, TRUE,
         "; product settings\r\n[Kestro Pro]\r\nPath = C:\\KESTRO\\ \r\n; the modem\r\n"
         "Empty=\r\nCount=42\r\n\r\n[Fonts]\r\nArial=arial.fot\r\n"},
        {"Kestro Pro", nullptr, nullptr, TRUE,
         "; product settings\r\n[Fonts]\r\nArial=arial.fot\r\n"},
        {"Extra", "Key", "v", TRUE,
         "; product settings\r\n[Kestro Pro]\r\nPath = C:\\KESTRO\\ \r\n; the "
         "modem\r\nPort=COM1\r\n"
         "Empty=\r\nCount=42\r\n\r\n[Fonts]\r\nArial=arial.fot\r\n\r\n[Extra]\r\nKey=v\r\n"},
        {"Nowhere", "Key", nullptr, TRUE, kIni},
        {"Nowhere", nullptr, nullptr, TRUE, kIni},
        {"Kestro Pro", "Port", "COM2\r\n[Evil]\r\nx=1", FALSE, kIni},
        {"Kestro Pro", "a=b", "1", FALSE, kIni},
        {"Bad]", "a", "1", FALSE, kIni},
        {nullptr, "a", "1", FALSE, kIni},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Written anew for each case, since the case before may have changed it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << kIni;
        const Case& c = cases[i];
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, "C:\\KESTRO.INI"), c.ok)
            << "case " << i;
        EXPECT_EQ(slurp(file), c.text) << "case " << i;
    }
}

TEST_F(Profiles, WinIniAndNewFiles) {
    char buf[32];
    EXPECT_EQ(GetProfileString("windows", "device", "", buf, sizeof buf), 0) << "no WIN.INI yet";
    ASSERT_TRUE(WriteProfileString("Kestro Pro", "Installed", "1"));
    // In a new file the first section has no blank line before it, unlike a section added to a
    // file with content.
    EXPECT_EQ(slurp(home.c() + "/WINDOWS/WIN.INI"), "[Kestro Pro]\r\nInstalled=1\r\n");
    EXPECT_EQ(GetProfileInt("KESTRO PRO", "installed", 0), 1u);
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", "KSFAX.INI"));
    EXPECT_TRUE(std::filesystem::exists(home.c() + "/WINDOWS/KSFAX.INI"))
        << "a bare name is in the Windows directory";
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "C:\\NODIR\\X.INI"));
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "C:\\..\\X.INI"));

    // The last line has no line end. The write must finish it first, or "y=2" and "z=3" would run
    // together.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "[A]\nx=1\n[B]\ny=2";
    ASSERT_TRUE(WritePrivateProfileString("B", "z", "3", "C:\\KESTRO.INI"));
    EXPECT_EQ(slurp(file), "[A]\nx=1\n[B]\ny=2\r\nz=3\r\n") << "other line ends kept";
    for (const auto& e : std::filesystem::directory_iterator(home.c()))
        EXPECT_EQ(e.path().filename().string().find("KESTRO.INI."), std::string::npos)
            << "no temporary file left behind";

    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    // A privileged user can write in spite of the permission bits, so the refusal is checked only
    // where they take effect.
    if (::access(file.c_str(), W_OK) != 0) {
        EXPECT_FALSE(WritePrivateProfileString("B", "z", "4", "C:\\KESTRO.INI"));
        // Replacing a file by renaming needs rights on the folder only, so a read-only file is not
        // protected by the rename itself; the refusal has to come from a look at the file.
        EXPECT_EQ(slurp(file), "[A]\nx=1\n[B]\ny=2\r\nz=3\r\n");
    }
}

} // namespace

namespace {

// A writer killed at any moment leaves the old file or the new one, never a cut one.
TEST(ProfileCrash, KilledWriterLeavesACompleteFile) {
    kestro::test::TempHome home;
    ASSERT_TRUE(WritePrivateProfileString("S", "k0", "start", "C:\\CRASH.INI"));
    // With k0 above this makes 100 keys. The child only gives new values to these same keys, so
    // the old file and the new one both hold 100.
    for (int k = 1; k < 100; ++k)
        ASSERT_TRUE(WritePrivateProfileString("S", ("k" + std::to_string(k)).c_str(), "start",
                                              "C:\\CRASH.INI"));
    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop; only the signal ends it.
            for (int i = 0;; ++i)
                WritePrivateProfileString("S", ("k" + std::to_string(i % 100)).c_str(),
                                          ("value " + std::to_string(i)).c_str(), "C:\\CRASH.INI");
        }
        ::usleep(useconds_t(5000 + round * 3000));
        ::kill(child, SIGKILL);
        // The wait that follows makes sure the child is gone before the file is read.
        int status = 0;
        ::waitpid(child, &status, 0);
        // Large enough for the full list: ten names of 3 bytes and ninety of 4, zeros included,
        // make 390. A wrong count can therefore not come from a cut list.
        char keys[2000];
        const int n = GetPrivateProfileString("S", nullptr, "", keys, sizeof keys, "C:\\CRASH.INI");
        int count = 0;
        // Each name is followed by its zero, and n includes those zeros, so the walk ends exactly
        // at n.
        for (int i = 0; i < n; i += int(std::strlen(keys + i)) + 1)
            ++count;
        EXPECT_EQ(count, 100) << "round " << round;
    }
}

} // namespace
