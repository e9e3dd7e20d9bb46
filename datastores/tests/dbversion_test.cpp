// The schema version stamp inside a table file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "kernel.h"
#include "kestro/testenv.h"
#include "ksdata.h"

namespace {

// Checks how a schema version is written into a table file and read back, on a one-field table
// built afresh for each test in a temporary home. Helpers read and patch the raw bytes, because
// the stamp lies outside the fields. The tests cover the byte layout, repeated stamps, normal use
// of a stamped table, and the results for missing or altered files.
class Stamp : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::make_unique<kestro::test::TempHome>();
        ASSERT_EQ(kestro::dos::make_dir("C:\\T"), 0);
        CODE4 code;
        DINITCODEBASE(&code);
        const FIELD4INFO fields[] = {{"A", 'C', 4, 0}, {nullptr, 0, 0, 0}};
        DATA4* d = D4CREATE(&code, "C:\\T\\S", fields, nullptr);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(D4CLOSE(d), 0);
    }
    static std::string host() {
        std::string h;
        EXPECT_EQ(kestro::dos_to_host("C:\\T\\S.DBF", h), 0);
        return h;
    }
    std::vector<unsigned char> bytes() const {
        std::ifstream in(host(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Overlays bytes and rewrites the whole file at its old size, so the patch must end within the
    // existing data.
    void put(size_t at, std::vector<unsigned char> v) {
        std::vector<unsigned char> b = bytes();
        std::copy(v.begin(), v.end(), b.begin() + long(at));
        std::ofstream(host(), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    }
    // A dBASE header keeps its own length in bytes 8 and 9, low byte first. Anything shorter than
    // 32 bytes has no full header and gives 0.
    static unsigned length(const std::vector<unsigned char>& b) {
        return b.size() < 32 ? 0 : unsigned(b[8] | b[9] << 8);
    }
    std::unique_ptr<kestro::test::TempHome> home_;
};

} // namespace

TEST_F(Stamp, SitsBetweenHeaderAndRows) {
    const unsigned h = length(bytes());
    ASSERT_EQ(DSETDATABASEVERSION("C:\\T\\S.DBF", 768), 0);
    std::vector<unsigned char> b = bytes();
    EXPECT_EQ(length(b), h + 2);
    ASSERT_GE(b.size(), h + 3);
    // 768 is 0x0300, stored low byte first as 00 03.
    EXPECT_EQ(b[h], 0x00);
    EXPECT_EQ(b[h + 1], 0x03);
    // The end-of-file mark comes right after the stamp because the table has no rows yet.
    EXPECT_EQ(b[h + 2], 0x1A);
    EXPECT_EQ(DCHECKDATABASEVERSION("C:\\T\\S.DBF", 768), 0);
    // On a mismatch the check returns the version it found, here 768.
    EXPECT_EQ(DCHECKDATABASEVERSION("C:\\T\\S.DBF", 769), 768);

    // A second stamp moves 2 bytes on; the check reads the newest.
    ASSERT_EQ(DSETDATABASEVERSION("C:\\T\\S.DBF", 769), 0);
    EXPECT_EQ(length(bytes()), h + 4);
    EXPECT_EQ(DCHECKDATABASEVERSION("C:\\T\\S.DBF", 769), 0);

    // The kit still reads the table behind the stamp.
    CODE4 code;
    DINITCODEBASE(&code);
    DATA4* d = D4OPEN(&code, "C:\\T\\S");
    ASSERT_NE(d, nullptr);
    // A row added after two stamps must land behind the enlarged header and read back unchanged.
    ASSERT_EQ(D4APPEND_START(d, 0), 0);
    F4ASSIGN(D4FIELD_J(d, 1), "abcd");
    ASSERT_EQ(D4APPEND(d), 0);
    ASSERT_EQ(D4CLOSE(d), 0);
    // Adding a row rewrites parts of the file, and the stamp has to survive that.
    EXPECT_EQ(DCHECKDATABASEVERSION("C:\\T\\S.DBF", 769), 0);
    d = D4OPEN(&code, "C:\\T\\S");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(D4RECCOUNT(d), 1);
    ASSERT_EQ(D4GO(d, 1), 0);
    EXPECT_STREQ(F4STR(D4FIELD_J(d, 1)), "abcd");
    D4CLOSE(d);
}

TEST_F(Stamp, UnusableFilesCheckAsOne) {
    EXPECT_EQ(DCHECKDATABASEVERSION("C:\\T\\NONE.DBF", 768), 1);
    EXPECT_EQ(DSETDATABASEVERSION("C:\\T\\NONE.DBF", 768), 1);
    // The check reads the last two bytes before the rows. This table is not stamped, so the cases
    // put their values at h - 2, inside the original header.
    const unsigned h = length(bytes());
    struct Case {
        size_t at;
        std::vector<unsigned char> bytes;
        int16_t result;
    };
    const Case cases[] = {
        {h - 2, {0x00, 0x00}, 0}, // a stored 0 reads as a match
        {h - 2, {0x01, 0x00}, 1}, // and a stored 1 like a failure
        {h - 2, {0x34, 0x12}, 0x1234},
        {0, {0x30}, 1}, // not a dBASE III table
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Patches stay in the file from case to case, so the one that spoils the first byte has to
        // come last.
        put(cases[i].at, cases[i].bytes);
        EXPECT_EQ(DCHECKDATABASEVERSION("C:\\T\\S.DBF", 768), cases[i].result) << "case " << i;
    }
}
