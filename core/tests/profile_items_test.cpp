/*
 * Checks how callers read the shared profile store, by item number or as whole records, and the
 * text helpers that build the paths and printer fields kept in it. The fixture fills the store
 * directly, so no profile file is read. An item number carries the record in its top four bits and
 * a byte offset into that record in the other twelve, while 0xFFFF stands for the profile path
 * itself. The helper tests work on local buffers and need no fixture.
 */
#include "store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kscore::store;

class ProfileItems : public ::testing::Test {
  protected:
    void SetUp() override {
        // The copy has to be taken before the wipe, because store() returns a reference to one
        // shared object. Without the restore in TearDown, later tests in the same process would
        // start from these values.
        saved_ = store();
        std::memset(&store(), 0, sizeof(kscore::Store));
        std::strcpy(store().profile_path, "C:\\KS\\KESTRO.INI");
        std::strcpy(store().program.KsPath, "C:\\KS\\");
        std::strcpy(store().program.DocPath, "D:\\FAX\\DOC\\");
        store().hardware.ModemType = 3;
        std::strcpy(store().hardware.Modem, "Virtual");
        // The two bytes differ so that a one-byte read shows which one comes first: 0x02 on a
        // little-endian machine.
        store().receive.Rings = 0x0102;
        std::strcpy(store().cover.MesgFile, "MSG.TXT");
        std::strcpy(store().forward.FaxPhone, "555-0101");
        std::strcpy(store().versions.Overflow, "1.2");
    }
    void TearDown() override { store() = saved_; }
    kscore::Store saved_;
};

// Example: 0x020A is record 0, offset 522, and its 80 bytes end exactly at 602, the record's size.
// 0x020C is offset 524, still inside the record but past the start of its last field, so it is
// refused. A successful call returns the size asked for, not the text length: "Virtual" with size
// 80 gives 80.
TEST_F(ProfileItems, ItemsAndBounds) {
    struct Case {
        uint16_t item;
        int16_t size;
        int16_t expected;
        const char* text; // expected text at dest, or nullptr to skip
    };
    const Case cases[] = {
        {0xFFFF, 80, 80, "C:\\KS\\KESTRO.INI"},
        {0x00CA, 80, 80, "C:\\KS\\"},
        {0x01BA, 80, 80, "D:\\FAX\\DOC\\"},
        {0x2016, 80, 80, "Virtual"},
        {0x7052, 80, 80, "MSG.TXT"},
        {0x9054, 40, 40, "555-0101"},
        {0x8012, 6, 6, "1.2"},
        {0x020A, 80, 80, nullptr}, // VocPath, the last field of record 0
        {0x020C, 2, 0, nullptr},   // above the highest offset of record 0
        {0x70A2, 80, 0, nullptr},  // SignatureFile is above the highest offset of record 7
        {0x2018, 2, 0, nullptr},
        {0x1326, 2, 0, nullptr},
        {0xA000, 2, 0, nullptr},
        {0xF000, 2, 0, nullptr},
        {0x00CA, 0, 0, nullptr},
        {0x00CA, -1, 0, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        char dest[128];
        // The filler makes a refused call visible: if the first byte is no longer 0x55, something
        // was copied although 0 was returned.
        std::memset(dest, 0x55, sizeof dest);
        EXPECT_EQ(GETKSPROFILEITEM(dest, c.item, c.size), c.expected) << "case " << i;
        if (c.text) {
            EXPECT_STREQ(dest, c.text) << "case " << i;
        }
        if (c.expected == 0) {
            EXPECT_EQ(uint8_t(dest[0]), 0x55) << "case " << i << " copied";
        }
    }
}

// A null destination gives 0 here, whereas the whole-record getters return 1 for null. ISCAS
// follows ModemType as it stands at the time of the call.
TEST_F(ProfileItems, IntegerItemsAndNullDestination) {
    int16_t v = 0;
    EXPECT_EQ(GETKSPROFILEITEM(&v, 0x2010, 2), 2);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(ISCAS(), 1);
    store().hardware.ModemType = 1;
    EXPECT_EQ(ISCAS(), 0);
    uint8_t one = 0;
    EXPECT_EQ(GETKSPROFILEITEM(&one, 0x4018, 1), 1);
    EXPECT_EQ(one, 0x02);
    EXPECT_EQ(GETKSPROFILEITEM(nullptr, 0x2010, 2), 0);
}

// Callers ask 1024 bytes of KsPath; the copy must not read past the record.
TEST_F(ProfileItems, CountPastTheRecordEndIsZeroFilled) {
    std::string dest(1024, 'x');
    EXPECT_EQ(GETKSPROFILEITEM(dest.data(), 0x00CA, 1024), 1024);
    EXPECT_STREQ(dest.c_str(), "C:\\KS\\");
    // KsPath starts at 202 in a record of 602 bytes, so 400 bytes are real data and the rest of
    // the 1024 must be zero. The search starts at 400 because the copied part also holds the
    // DocPath text.
    EXPECT_EQ(dest.find_first_not_of('\0', 602 - 202), std::string::npos);
    EXPECT_EQ(GETKSPROFILEITEM(dest.data(), 0xFFFF, 100), 100);
    EXPECT_STREQ(dest.c_str(), "C:\\KS\\KESTRO.INI");
}

TEST_F(ProfileItems, RecordGetters) {
    HardwareProfile h{};
    EXPECT_EQ(GETHARDWAREPROFILE(&h), 1);
    EXPECT_EQ(h.ModemType, 3);
    EXPECT_STREQ(h.Modem, "Virtual");
    EXPECT_EQ(GETHARDWAREPROFILE(nullptr), 1);
    EXPECT_EQ(GETPRINTERPROFILE(nullptr), 1);
}

TEST(ProfilePaths, UsersProfileBesideTheProductProfile) {
    struct Case {
        const char* profile;
        const char* expected;
    };
    // The directory part is kept up to its last separator. A colon counts as one when there is no
    // backslash, and in the last case the earlier colon does not shorten the path.
    const Case cases[] = {
        {"C:\\KS\\KESTRO.INI", "C:\\KS\\ksusers.ini"},
        {"KESTRO.INI", "ksusers.ini"},
        {"D:KESTRO.INI", "D:ksusers.ini"},
        {"", "ksusers.ini"},
        {"C:\\A\\B:C\\X.INI", "C:\\A\\B:C\\ksusers.ini"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(kscore::users_path_for(cases[i].profile), cases[i].expected) << "case " << i;
}

TEST(ProfilePaths, DirectoriesGetTheirBackslash) {
    struct Case {
        std::string dir;
        std::string expected;
    };
    const Case cases[] = {
        {"D:\\FAX", "D:\\FAX\\"},
        {"D:\\FAX\\", "D:\\FAX\\"},
        {"D:", "D:"},
        {"", "\\"},
        {"FAX", "FAX\\"},
        {std::string(79, 'a'), std::string(79, 'a')}, // a full field has no room
        {std::string(78, 'a'), std::string(78, 'a') + "\\"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The zero fill supplies the terminator that memcpy leaves out. With 78 characters the
        // backslash takes index 78 and the terminator 79; with 79 characters only the terminator's
        // place is left.
        char field[80] = {};
        std::memcpy(field, cases[i].dir.data(), cases[i].dir.size());
        kscore::terminate_directory(field);
        EXPECT_EQ(std::string(field), cases[i].expected) << "case " << i;
    }
}

TEST(ProfilePaths, PrinterDeviceSplit) {
    struct Case {
        const char* device;
        const char* name;
        const char* driver;
        const char* port;
    };
    const Case cases[] = {
        {"HP LaserJet,HPPCL,LPT1:", "HP LaserJet", "HPPCL", "LPT1:"},
        {"HP LaserJet", "HP LaserJet", "", ""},
        {"HP,PCL", "HP", "PCL", ""},
        {"A,B,C,D", "A", "B", "C"},
        {",,LPT2:", "", "", "LPT2:"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        PrinterProfile p{};
        // The old text proves that a part missing from the device string is cleared rather than
        // left alone.
        std::strcpy(p.PrinterDriver, "old");
        kscore::split_printer_device(cases[i].device, p);
        EXPECT_STREQ(p.PrinterDevice, cases[i].name) << "case " << i;
        EXPECT_STREQ(p.PrinterDriver, cases[i].driver) << "case " << i;
        EXPECT_STREQ(p.PrinterOutput, cases[i].port) << "case " << i;
    }
}

TEST(ProfilePaths, TextIsCutToTheFieldWidthMinusOne) {
    char field[10];
    kscore::copy_text(field, "0123456789ABC");
    EXPECT_STREQ(field, "012345678");
}

} // namespace
