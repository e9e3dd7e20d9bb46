#include "pagecache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using kestro::viewer::PageCache;
namespace fs = std::filesystem;

class Cache : public ::testing::Test {
  protected:
    void SetUp() override {
        base = fs::temp_directory_path() /
               ("vcache." + std::to_string(getpid()) + "." +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(base);
    }
    void TearDown() override { fs::remove_all(base); }
    std::vector<uint8_t> rows(unsigned n, unsigned len, uint8_t fill) {
        return std::vector<uint8_t>(size_t(n) * len, fill);
    }
    fs::path base;
};

TEST_F(Cache, PlacementAndRewrite) {
    PageCache c;
    ASSERT_TRUE(c.create(300, base.string()));
    struct stat st {};
    ASSERT_EQ(stat(fs::path(c.path()).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::file_size(c.path()), PageCache::kHeaderSize);

    // Page 3 first: its rows follow the header; page 1 was never written.
    const unsigned w = 20, len = 4; // 20 pixels take two words
    ASSERT_EQ(c.begin(3, w, 5, true), 0);
    const auto a = rows(5, len, 0x11);
    EXPECT_EQ(c.write(a.data(), uint32_t(a.size())), a.size());
    c.end();
    EXPECT_EQ(c.begin(1, w, 5, false), -1);
    EXPECT_EQ(c.begin(3, w, 5, false), int64_t(a.size()));
    c.end();
    // Page 300 of 300 goes behind it; 301 is refused.
    ASSERT_EQ(c.begin(300, w, 2, true), 0);
    const auto b = rows(2, len, 0x22);
    EXPECT_EQ(c.write(b.data(), uint32_t(b.size())), b.size());
    c.end();
    EXPECT_EQ(c.begin(301, w, 2, true), -1);
    EXPECT_EQ(c.begin(0, w, 2, true), -1);
    // Rewriting page 3 reuses its place: the file does not grow, page 300 is untouched.
    const auto size_before = fs::file_size(c.path());
    ASSERT_EQ(c.begin(3, w, 5, true), 0);
    const auto a2 = rows(5, len, 0x33);
    c.write(a2.data(), uint32_t(a2.size()));
    c.end();
    EXPECT_EQ(fs::file_size(c.path()), size_before);

    std::vector<uint8_t> got(100);
    ASSERT_EQ(c.begin(3, w, 5, false), 20);
    EXPECT_EQ(c.read(got.data(), 3), 0u); // less than one row: nothing, no advance
    EXPECT_EQ(c.read(got.data(), 9), 8u); // whole rows only
    EXPECT_EQ(got[0], 0x33);
    EXPECT_EQ(c.read(got.data(), 100), 12u); // the rest of the page
    EXPECT_EQ(c.read(got.data(), 100), 0u);
    c.end();
    ASSERT_EQ(c.begin(300, w, 2, false), 8);
    EXPECT_EQ(c.read(got.data(), 100), 8u);
    EXPECT_EQ(got[0], 0x22);
    c.end();

    const fs::path dir = fs::path(c.path()).parent_path();
    c.close();
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(Cache, StaleDirectoriesGo) {
    // A directory of a viewer that is gone (an unused pid), and one of a live process.
    const std::string pre = "ksviewer." + std::to_string(getuid()) + ".";
    const fs::path dead = base / (pre + "999999999.abc"),
                   live = base / (pre + std::to_string(getppid()) + ".def");
    fs::create_directories(dead);
    fs::create_directories(live);
    std::ofstream(dead / PageCache::kFileName) << "x";
    PageCache::remove_stale(base.string());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
}

} // namespace
