/*
 * Runs the DOS-style file calls, and the clock behind them, against a temporary home directory.
 * The fixture puts one small file there; tests reach it through C: paths and often check the
 * outcome on the host side through home.c(). Several tests are sequences in which a step relies on
 * the files, positions or names left by the one before, so their order matters.
 */
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as stored. A file that can't be opened gives an empty string, so a
// comparison with expected text fails without a separate existence check.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test framework builds a new fixture for each test, so renaming or deleting Old.txt in one
// test does not affect the next.
class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        // The host names are in mixed case while the tests ask for names such as C:\DATA\OLD.TXT,
        // so on a case-sensitive host they pass only if the lookup ignores case.
        fs::create_directories(home.c() + "/Data");
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before a test opens it.
        std::ofstream(home.c() + "/Data/Old.txt") << "hello world";
    }
    kestro::test::TempHome home;
};

TEST_F(Files, ReadWriteSeekAndLargeTransfers) {
    HFILE h = _lcreat("C:\\DATA\\BIG.BIN", 0);
    ASSERT_NE(h, HFILE_ERROR);
    // 200000 bytes is more than a 16-bit count can hold, which is what _hwrite and _hread are here
    // to handle.
    std::vector<char> big(200000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    EXPECT_EQ(_hwrite(h, big.data(), LONG(big.size())), LONG(big.size()));
    EXPECT_EQ(_llseek(h, 0, 1), LONG(big.size()));
    EXPECT_EQ(_llseek(h, 10, 0), 10);
    // The position is 10, so this empty write cuts the file from 200000 bytes to 10; the seek to
    // the end confirms it.
    EXPECT_EQ(_lwrite(h, "", 0), 0u) << "a write of nothing sets the end";
    EXPECT_EQ(_llseek(h, 0, 2), 10);
    EXPECT_EQ(_llseek(h, -20, 1), -1) << "before the start";
    EXPECT_EQ(_llseek(h, 0, 1), 10) << "a failed seek keeps the position";
    // The first 10 bytes survived the cut, so writing the rest from offset 10 must rebuild the
    // whole pattern. The comparison after reopening therefore covers the truncation as well.
    EXPECT_EQ(_hwrite(h, big.data() + 10, LONG(big.size() - 10)), LONG(big.size() - 10));
    EXPECT_EQ(_lclose(h), 0);

    h = _lopen("c:\\data\\big.bin", READ);
    ASSERT_NE(h, HFILE_ERROR);
    // The buffer is 100 bytes longer than the file, so the read has to stop at the end and report
    // the shorter count.
    std::vector<char> back(big.size() + 100);
    EXPECT_EQ(_hread(h, back.data(), LONG(back.size())), LONG(big.size()));
    back.resize(big.size());
    EXPECT_EQ(back, big);
    EXPECT_EQ(_lread(h, back.data(), 100), 0u) << "at the end";
    EXPECT_EQ(_lwrite(h, "x", 1), UINT(0xFFFF)) << "opened for reading only";
    // Reading 16 bytes from 65530 ends at 65546 and so crosses the 64 KB boundary at 65536.
    EXPECT_EQ(_llseek(h, 65530, 0), 65530);
    char small[16];
    EXPECT_EQ(_lread(h, small, 16), 16u);
    EXPECT_EQ(std::memcmp(small, big.data() + 65530, 16), 0);
    EXPECT_EQ(_lclose(h), 0);
}

TEST_F(Files, BadHandlesAndPathsFail) {
    char buf[4];
    const HFILE bogus = 0x1234;
    EXPECT_EQ(_lread(bogus, buf, 4), UINT(0xFFFF));
    EXPECT_EQ(_lwrite(bogus, buf, 4), UINT(0xFFFF));
    EXPECT_EQ(_llseek(bogus, 0, 0), -1);
    EXPECT_EQ(_lclose(bogus), HFILE_ERROR);
    EXPECT_EQ(_lclose(0), HFILE_ERROR);
    HFILE h = _lopen("C:\\DATA\\OLD.TXT", READ);
    ASSERT_NE(h, HFILE_ERROR);
    EXPECT_EQ(_lclose(h), 0);
    EXPECT_EQ(_lclose(h), HFILE_ERROR) << "closed twice";
    EXPECT_EQ(_lread(h, buf, 4), UINT(0xFFFF)) << "a stale handle";

    struct Case {
        const char* path;
        int error;
    };
    // Error 2 is a missing file, 3 a missing directory on the way to it, and 5 a refusal: here a
    // directory opened as a file, a path climbing above the root, or a host-style path.
    const Case opens[] = {
        {"C:\\DATA\\MISSING.TXT", 2}, {"C:\\NODIR\\X.TXT", 3}, {"C:\\DATA", 5},
        {"C:\\..\\etc\\passwd", 5},   {"/etc/passwd", 5},      {nullptr, 2},
    };
    for (size_t i = 0; i < std::size(opens); ++i) {
        EXPECT_EQ(_lopen(opens[i].path, READ), HFILE_ERROR) << "case " << i;
        EXPECT_EQ(kestro::dos::last_error(), opens[i].error) << "case " << i;
    }
    EXPECT_EQ(_lcreat("C:\\..\\escape.txt", 0), HFILE_ERROR);
    EXPECT_FALSE(fs::exists(home.path() + "/escape.txt"));
}

TEST_F(Files, ShareModesBetweenHandles) {
    struct Case {
        int first, second;
        bool second_opens;
    };
    // Sharing is checked both ways: the second open's access against what the first denies, and
    // the second's denial against the access the first already has. In case 4 the first handle can
    // write, so a second that denies writing is refused although it only reads.
    const Case cases[] = {
        {READ | OF_SHARE_EXCLUSIVE, READ, false},
        {READ, READ | OF_SHARE_EXCLUSIVE, false},
        {READ | OF_SHARE_DENY_WRITE, READ, true},
        {READ | OF_SHARE_DENY_WRITE, READ_WRITE, false},
        {READ_WRITE, READ | OF_SHARE_DENY_WRITE, false},
        {READ | OF_SHARE_DENY_READ, WRITE, true},
        {READ | OF_SHARE_DENY_READ, READ, false},
        {READ_WRITE | OF_SHARE_DENY_NONE, READ_WRITE | OF_SHARE_DENY_NONE, true},
        {READ, READ_WRITE, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        HFILE a = _lopen("C:\\DATA\\OLD.TXT", cases[i].first);
        ASSERT_NE(a, HFILE_ERROR) << "case " << i;
        HFILE b = _lopen("C:\\DATA\\OLD.TXT", cases[i].second);
        EXPECT_EQ(b != HFILE_ERROR, cases[i].second_opens) << "case " << i;
        // The error is read before the first handle is closed, so that no other file call comes
        // between the refused open and the check. 32 is the DOS sharing violation.
        if (b != HFILE_ERROR)
            _lclose(b);
        else
            EXPECT_EQ(kestro::dos::last_error(), 32) << "case " << i;
        _lclose(a);
    }
    HFILE a = _lopen("C:\\DATA\\OLD.TXT", READ | OF_SHARE_EXCLUSIVE);
    // Creating an existing file empties it, so the sharing check has to come before the
    // truncation; the text read back below shows that it did.
    EXPECT_EQ(_lcreat("C:\\DATA\\OLD.TXT", 0), HFILE_ERROR);
    _lclose(a);
    EXPECT_EQ(slurp(home.c() + "/Data/Old.txt"), "hello world") << "refused create kept the data";
}

TEST_F(Files, OpenFileStyles) {
    struct Case {
        const char* path;
        UINT style;
        bool ok;
        int err;
        const char* full;
    };
    // The cases share one disk and run in order: case 3 creates new.txt, case 4 finds it, case 5
    // deletes it and case 6 finds it gone. Moving one changes what the others should expect.
    const Case cases[] = {
        {"c:\\data\\old.txt", OF_EXIST, true, 0, "C:\\DATA\\OLD.TXT"},
        {"c:\\data\\none.txt", OF_EXIST, false, 2, "C:\\DATA\\NONE.TXT"},
        {"data\\x\\..\\new.txt", OF_PARSE, true, 0, "C:\\DATA\\NEW.TXT"},
        {"c:\\data\\new.txt", OF_CREATE | OF_WRITE, true, 0, "C:\\DATA\\NEW.TXT"},
        {"c:\\data\\new.txt", OF_EXIST, true, 0, "C:\\DATA\\NEW.TXT"},
        {"c:\\data\\new.txt", OF_DELETE, true, 0, "C:\\DATA\\NEW.TXT"},
        {"c:\\data\\new.txt", OF_DELETE, false, 2, "C:\\DATA\\NEW.TXT"},
        {"c:\\nodir\\new.txt", OF_CREATE, false, 3, "C:\\NODIR\\NEW.TXT"},
        {"c:\\..\\x", OF_READ, false, 5, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        OFSTRUCT of{};
        HFILE h = OpenFile(c.path, &of, c.style);
        EXPECT_EQ(h != HFILE_ERROR, c.ok) << "case " << i;
        EXPECT_EQ(of.nErrCode, c.err) << "case " << i;
        EXPECT_EQ(of.cBytes, sizeof(OFSTRUCT)) << "case " << i;
        if (*c.full) {
            EXPECT_STREQ(of.szPathName, c.full) << "case " << i;
        }
        // OF_EXIST, OF_PARSE and OF_DELETE report success without leaving a file open, so only the
        // other styles give a handle to close.
        if (h != HFILE_ERROR && !(c.style & (OF_EXIST | OF_PARSE | OF_DELETE))) _lclose(h);
    }
}

TEST_F(Files, OpenFileReopenVerifyAndSearch) {
    // The same structure serves both opens: the first fills in the path and file stamp, and the
    // reopen, given no path, takes them from it.
    OFSTRUCT of{};
    HFILE h = OpenFile("C:\\DATA\\OLD.TXT", &of, OF_READ);
    ASSERT_NE(h, HFILE_ERROR);
    _lclose(h);
    h = OpenFile(nullptr, &of, OF_REOPEN | OF_VERIFY | OF_READ);
    ASSERT_NE(h, HFILE_ERROR) << "unchanged file verifies";
    _lclose(h);
    // Content and size stay the same, so only the stamp can make the verification fail. Thirty
    // hours changes both the date and the time of day.
    fs::last_write_time(home.c() + "/Data/Old.txt",
                        fs::last_write_time(home.c() + "/Data/Old.txt") - std::chrono::hours(30));
    EXPECT_EQ(OpenFile(nullptr, &of, OF_REOPEN | OF_VERIFY | OF_READ), HFILE_ERROR);

    // The stream creates no directories, so WINDOWS/SYSTEM must already exist in the temporary
    // home.
    std::ofstream(home.c() + "/WINDOWS/SYSTEM/printer.drv") << "drv";
    h = OpenFile("PRINTER.DRV", &of, OF_READ);
    ASSERT_NE(h, HFILE_ERROR) << "a bare name is found in the system directory";
    EXPECT_STREQ(of.szPathName, "C:\\WINDOWS\\SYSTEM\\PRINTER.DRV");
    _lclose(h);
}

TEST_F(Files, DirectoriesTempNamesAndRenames) {
    using namespace kestro::dos;
    char buf[144];
    EXPECT_EQ(GetWindowsDirectory(buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "C:\\WINDOWS");
    // The path has 17 characters. A short buffer gives 18, which counts the terminator, while
    // success gives 17, which does not.
    EXPECT_EQ(GetSystemDirectory(buf, 5), 18u) << "too small: the size needed";
    EXPECT_EQ(GetSystemDirectory(buf, sizeof buf), 17u);
    EXPECT_STREQ(buf, "C:\\WINDOWS\\SYSTEM");

    // The number 0 asks for a generated one. Only the first three letters of the prefix are used,
    // so KSFAX gives ~KSF.
    const UINT u = GetTempFileName(0, "KSFAX", 0, buf);
    ASSERT_NE(u, 0u);
    EXPECT_EQ(std::string(buf).rfind("C:\\WINDOWS\\TEMP\\~KSF", 0), 0u) << buf;
    EXPECT_TRUE(file_exists(buf)) << "a generated name is created";
    char again[144];
    // The first file is still on disk, so the same request has to settle on another number.
    const UINT u2 = GetTempFileName(0, "KSFAX", 0, again);
    EXPECT_STRNE(again, buf);
    EXPECT_NE(u2, u);
    // A given number is written as four hex digits, 0x1F as 001F, and the forced drive puts the
    // name in the root of C: instead of the temp directory.
    EXPECT_EQ(GetTempFileName('C' | TF_FORCEDRIVE, "AB", 0x1F, buf), 0x1Fu);
    EXPECT_STREQ(buf, "C:\\~AB001F.TMP");
    EXPECT_FALSE(file_exists(buf)) << "a given number only builds the name";

    EXPECT_EQ(make_dir("C:\\DATA\\SUB"), 0);
    EXPECT_EQ(make_dir("C:\\DATA\\SUB"), kAccessDenied);
    // This move leaves SUB holding a file, which the later refusals depend on: the rename onto
    // MOVED.TXT and the removal of a directory that is not empty. Deleting the file then lets
    // remove_dir succeed.
    EXPECT_EQ(rename_file("C:\\DATA\\OLD.TXT", "C:\\DATA\\SUB\\MOVED.TXT"), 0);
    EXPECT_EQ(slurp(home.c() + "/Data/SUB/MOVED.TXT"), "hello world");
    std::ofstream(home.c() + "/Data/other.txt") << "other";
    EXPECT_EQ(rename_file("C:\\DATA\\OTHER.TXT", "C:\\DATA\\SUB\\MOVED.TXT"), kAccessDenied)
        << "never over an existing file";
    EXPECT_EQ(rename_file("C:\\DATA\\NONE.TXT", "C:\\DATA\\X.TXT"), kFileNotFound);
    EXPECT_EQ(rename_file("C:\\DATA\\OTHER.TXT", "D:\\X.TXT"), kNotSameDevice);
    EXPECT_EQ(remove_dir("C:\\DATA\\SUB"), kAccessDenied) << "not empty";
    EXPECT_EQ(delete_file("C:\\DATA\\SUB\\MOVED.TXT"), 0);
    EXPECT_EQ(delete_file("C:\\DATA\\SUB\\MOVED.TXT"), kFileNotFound);
    EXPECT_EQ(delete_file("C:\\DATA\\SUB"), kAccessDenied);
    EXPECT_EQ(remove_dir("C:\\DATA\\SUB"), 0);
    EXPECT_EQ(remove_dir("C:\\"), kAccessDenied);

    uint64_t free_bytes = 0, total = 0;
    EXPECT_EQ(disk_space(0, free_bytes, total), 0);
    EXPECT_GT(total, 0u);
    diskfree_t df{};
    // Drives count from 1 for A:, so 3 is C: and 17 is Q:.
    EXPECT_EQ(_dos_getdiskfree(3, &df), 0u);
    EXPECT_EQ(df.bytes_per_sector, 512);
    EXPECT_EQ(_dos_getdiskfree(17, &df), 15u) << "an unmapped drive";
}

TEST_F(Files, ClockSeamDrivesTicksAndDosDate) {
    kestro::clock::simulate(true);
    kestro::clock::set_wall(int64_t(1034899200) + 13 * 3600 + 5 * 60 + 7); // 2002-10-18 13:05:07
    const DWORD t0 = GetTickCount();
    // One advance moves both clocks: the tick count by 1500 ms and the wall time from 13:05:07 to
    // 13:05:08.5.
    kestro::clock::advance(1500);
    EXPECT_EQ(GetTickCount() - t0, 1500u);
    EXPECT_EQ(GetCurrentTime(), GetTickCount());
    const kestro::dos::DateTime n = kestro::dos::now();
    // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below, so
    // 2002 is stored as 22.
    EXPECT_EQ(n.date, (22 << 9) | (10 << 5) | 18);
    EXPECT_EQ(n.time, (13 << 11) | (5 << 5) | 4); // 13:05:08.5, seconds halved
    // Weekdays count from Sunday as 0, so 5 is Friday.
    EXPECT_EQ(n.weekday, 5);
    dosdate_t d{};
    _dos_getdate(&d);
    EXPECT_EQ(d.year, 2002);
    EXPECT_EQ(d.month, 10);
    EXPECT_EQ(d.day, 18);
    dostime_t t{};
    _dos_gettime(&t);
    EXPECT_EQ(t.second, 8);
    // The simulated clock is shared by the whole process and must be switched off for later tests.
    // The checks above use EXPECT, not ASSERT, so a failure still reaches this line.
    kestro::clock::simulate(false);
}

} // namespace
