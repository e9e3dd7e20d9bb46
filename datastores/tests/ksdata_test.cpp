// The table layer over a small table of its own: positions, walks, searches and the boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "ksdata.h"

#include "kestro/wininternal.h"
#include "task.h"

namespace {

#pragma pack(push, 1)
// Byte packing puts n at offset 21, directly behind the 20 characters and terminator of name. It
// is therefore unaligned, and the tests write +back.n to pass a copy where a reference would be
// bound to it.
struct Row {
    char name[21];
    LONG n;
};
#pragma pack(pop)

// Strips the blank fill of a fixed-width field. For an all-blank field find_last_not_of gives
// npos, npos + 1 wraps to 0 and the whole string is erased.
std::string trimmed(FIELD4* f) {
    std::string s = F4STR(f);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Turns the table's current record into a Row; fields are numbered from 1. The memset clears the
// whole Row first, so the 20 characters strncpy may copy are always followed by a terminator.
int16_t CALLBACK extract(void* record, int16_t, DATA4* d, const char*) {
    auto* r = static_cast<Row*>(record);
    std::memset(r, 0, sizeof *r);
    std::strncpy(r->name, trimmed(D4FIELD_J(d, 1)).c_str(), 20);
    r->n = std::atol(F4STR(D4FIELD_J(d, 2)));
    return 0;
}

// The reverse of extract. The number is right-aligned to the field's five places, so 42 is stored
// as three blanks and "42".
int16_t CALLBACK assign(const void* record, int16_t, DATA4* d) {
    const auto* r = static_cast<const Row*>(record);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5d", int(r->n));
    F4ASSIGN(D4FIELD_J(d, 1), r->name);
    F4ASSIGN(D4FIELD_J(d, 2), buf);
    return 0;
}

// Both arrays end with an entry of null names, which marks their end for the create calls.
const FIELD4INFO kFields[] = {{"NAME", 'C', 20, 0}, {"N", 'N', 5, 0}, {nullptr, 0, 0, 0}};
const TAG4INFO kTags[] = {{"Name+", "NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

class TableLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::make_unique<kestro::test::TempHome>();
        ASSERT_EQ(kestro::dos::make_dir("C:\\T"), 0);
        kestro::ksdata::set_message_box_hook([this](HWND, const char* text, const char*, UINT) {
            boxes_.push_back(text);
            return 1;
        });
        // Creates the table and its index through the lower library and closes them again, so each
        // test opens existing files through the layer under test.
        CODE4 code;
        ASSERT_EQ(DINITCODEBASE(&code), 0);
        DATA4* d = D4CREATE(&code, "C:\\T\\ROWS", kFields, nullptr);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(I4CREATE(d, nullptr, kTags), nullptr);
        ASSERT_EQ(D4CLOSE(d), 0);
    }
    void TearDown() override {
        // Closes the table before its directory is removed. A test that closes it itself must set
        // db_ to 0, or it would be closed twice here.
        if (db_) DCLOSEDATABASE(db_, 0);
        kestro::ksdata::set_message_box_hook(nullptr);
        home_.reset();
    }

    // The open protocol of the suite's openers.
    void open(bool with_index = true) {
        // The descriptor starts zeroed, so with_index = false leaves it without an index handle.
        // The path and both record callbacks are filled in before the table opens; the index can
        // only be attached afterwards, since I4OPEN needs the table handle.
        db_ = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(DatabaseDescriptor));
        ASSERT_NE(db_, 0);
        auto* d = static_cast<DatabaseDescriptor*>(GlobalLock(db_));
        std::strcpy(d->tablePath, "C:\\T\\ROWS.DBF");
        d->extractProc = DMAKEPROCINSTANCE(reinterpret_cast<FARPROC>(extract));
        d->assignProc = DMAKEPROCINSTANCE(reinterpret_cast<FARPROC>(assign));
        GlobalUnlock(db_);
        ASSERT_EQ(DOPENDATABASE("C:\\T\\ROWS.DBF", db_, 0), 0);
        if (with_index) {
            d = static_cast<DatabaseDescriptor*>(GlobalLock(db_));
            INDEX4* index = I4OPEN(DGETTABLEHANDLE(d), "C:\\T\\ROWS");
            ASSERT_NE(index, nullptr);
            DSETINDEXHANDLE(d, index);
            GlobalUnlock(db_);
        }
    }

    // name must fit into 20 characters, as strcpy does not check the length.
    void add(const char* name, LONG n) {
        Row r{};
        std::strcpy(r.name, name);
        r.n = n;
        ASSERT_EQ(DADDDATABASEENTRY(db_, &r, 0), 0);
    }

    std::unique_ptr<kestro::test::TempHome> home_;
    std::vector<std::string> boxes_;
    HGLOBAL db_ = 0;
};

struct Walk {
    std::vector<std::string> names;
    LONG stop_at = -1; // index at which to stop
};

// Returning 1 stops the walk. index counts from 0, so stop_at = 2 stops at the third record, and
// the default -1 matches no index and lets the walk run to the end.
int16_t CALLBACK walk_proc(void* record, int16_t, LPARAM data, LONG index) {
    auto* w = reinterpret_cast<Walk*>(data);
    w->names.push_back(static_cast<Row*>(record)->name);
    return index == w->stop_at ? 1 : 0;
}

// The sign is that of the record against the key: 1 when the key sorts before the record, -1 when
// it sorts after it, 0 on a match. Swapping the signs would send the search into the wrong half.
int16_t CALLBACK compare_name(void* record, int16_t, LPARAM key, LONG) {
    const int c = std::strcmp(reinterpret_cast<const char*>(key), static_cast<Row*>(record)->name);
    return int16_t(c < 0 ? 1 : c > 0 ? -1 : 0);
}

// Same sign rule as compare_name, but applied to the text of one field instead of an extracted
// Row.
int16_t CALLBACK compare_field(const char* text, int16_t, LPARAM key, LONG) {
    const int c = std::strcmp(reinterpret_cast<const char*>(key), text);
    return int16_t(c < 0 ? 1 : c > 0 ? -1 : 0);
}

} // namespace

TEST_F(TableLayer, WalksCountThePlaceOfTheStop) {
    open();
    Walk w;
    // Starts at a value the call must overwrite, so the 0 expected for an empty table is really
    // written by it.
    LONG count = 99;
    ASSERT_EQ(DENUMWHOLEENTRIES(db_, walk_proc, "Name+", reinterpret_cast<LPARAM>(&w), &count, 0),
              0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(w.names.empty());

    for (const char* n : {"delta", "alpha", "echo", "charlie", "bravo"})
        add(n, 1);
    struct Case {
        const char* tag;
        LONG stop_at;
        LONG count;
        std::vector<std::string> names;
    };
    // count is the 1-based place of the record that stopped the walk, or 0 when it ran to the end:
    // a stop at index 2 gives 3. With a tag the records come in name order, with a null tag in the
    // order they were added.
    const Case cases[] = {
        {"Name+", 2, 3, {"alpha", "bravo", "charlie"}},
        {"Name+", -1, 0, {"alpha", "bravo", "charlie", "delta", "echo"}},
        {nullptr, 1, 2, {"delta", "alpha"}},
        {nullptr, -1, 0, {"delta", "alpha", "echo", "charlie", "bravo"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Walk wk;
        wk.stop_at = cases[i].stop_at;
        ASSERT_EQ(DENUMWHOLEENTRIES(db_, walk_proc, cases[i].tag, reinterpret_cast<LPARAM>(&wk),
                                    &count, 0),
                  0)
            << "case " << i;
        EXPECT_EQ(count, cases[i].count) << "case " << i;
        EXPECT_EQ(wk.names, cases[i].names) << "case " << i;
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(TableLayer, BinarySearchFindsTheRank) {
    open();
    // A preset other than 0 shows that the search on an empty table writes the rank itself.
    LONG rank = 7;
    ASSERT_EQ(DBINARYSEARCHWHOLEENTRIES(db_, compare_name, "Name+", reinterpret_cast<LPARAM>("x"),
                                        &rank, 0),
              0);
    EXPECT_EQ(rank, 0);
    for (const char* n : {"delta", "alpha", "echo", "charlie", "bravo", "foxtrot"})
        add(n, 1);
    struct Case {
        const char* key;
        LONG rank;
    };
    // In name order the rows are alpha 1, bravo 2, charlie 3, delta 4, echo 5, foxtrot 6. The keys
    // without a row test both ends and a gap: able sorts before alpha, zulu after foxtrot, and dog
    // between delta and echo. Each gives rank 0, with success as the return code.
    const Case cases[] = {{"alpha", 1}, {"charlie", 3}, {"foxtrot", 6},
                          {"able", 0},  {"zulu", 0},    {"dog", 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_EQ(DBINARYSEARCHWHOLEENTRIES(db_, compare_name, "Name+",
                                            reinterpret_cast<LPARAM>(cases[i].key), &rank, 0),
                  0);
        EXPECT_EQ(rank, cases[i].rank) << "case " << i;
        ASSERT_EQ(DBINARYSEARCHENTRIES(db_, compare_field, "Name+", "NAME",
                                       reinterpret_cast<LPARAM>(cases[i].key), &rank, 0),
                  0);
        EXPECT_EQ(rank, cases[i].rank) << "field case " << i;
    }
    // A search without a tag also returns success but reports rank 0, although alpha is in the
    // table.
    EXPECT_EQ(DBINARYSEARCHWHOLEENTRIES(db_, compare_name, nullptr,
                                        reinterpret_cast<LPARAM>("alpha"), &rank, 0),
              0);
    EXPECT_EQ(rank, 0);
}

TEST_F(TableLayer, FailuresShowTheirTextAndReturnTheirCode) {
    open();
    add("alpha", 1);
    add("bravo", 2);
    Row r{};
    struct Case {
        LONG pos;
        const char* tag;
        int16_t result;
        const char* text; // prefix of the box
    };
    // Positions run from 1 to 2 here. With a tag a position outside that range fails in the skip,
    // without one in the go to the record, so the codes differ. The successful read stands last,
    // because r is checked for bravo after the loop.
    const Case cases[] = {
        {0, "Name+", ERR_KSDATA_D4SKIP, "ERR_KSDATA_D4SKIP: Error Code "},
        {3, "Name+", ERR_KSDATA_D4SKIP, "ERR_KSDATA_D4SKIP: Error Code "},
        {3, nullptr, ERR_KSDATA_D4GO, "ERR_KSDATA_D4GO: Error Code "},
        {1, "Nope+", ERR_KSDATA_D4TAG, "ERR_KSDATA_D4TAG"},
        {2, "Name+", 0, nullptr},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        boxes_.clear();
        EXPECT_EQ(DGETDATABASEENTRY(db_, cases[i].pos, &r, -1, cases[i].tag, 0), cases[i].result)
            << "case " << i;
        if (!cases[i].text) {
            EXPECT_TRUE(boxes_.empty()) << "case " << i;
            continue;
        }
        ASSERT_EQ(boxes_.size(), 1u) << "case " << i;
        // rfind with start 0 tests for a prefix; the number behind "Error Code " is left open.
        EXPECT_EQ(boxes_[0].rfind(cases[i].text, 0), 0u) << "case " << i << ": " << boxes_[0];
    }
    EXPECT_STREQ(r.name, "bravo");
    boxes_.clear();
    LONG count = 0;
    // The tag exists but the field does not, which gives its own code and a box without an error
    // number.
    EXPECT_EQ(DENUMENTRIES(
                  db_, [](const char*, int16_t, LPARAM, LONG) -> int16_t { return 0; }, "Name+",
                  "NOFIELD", 0, &count, 0),
              ERR_KSDATA_D4FIELD);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "ERR_KSDATA_D4FIELD");
}

TEST_F(TableLayer, TagWithoutIndexIsRefusedFirst) {
    open(false);
    add("alpha", 1);
    Row r{};
    // The tag does not exist either, yet the result is NO_INDEX_FILE and not D4TAG: the index is
    // checked before the tag is looked up.
    EXPECT_EQ(DGETDATABASEENTRY(db_, 1, &r, -1, "Nope+", 0), ERR_KSDATA_NO_INDEX_FILE);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "ERR_KSDATA_NO_INDEX_FILE");
    // Reading in record order needs no index and still works on the same open table.
    EXPECT_EQ(DGETDATABASEENTRY(db_, 1, &r, -1, nullptr, 0), 0);
    EXPECT_STREQ(r.name, "alpha");
}

TEST_F(TableLayer, DeleteMarksOnceAndPackRemoves) {
    open();
    add("alpha", 1);
    add("bravo", 2);
    // The first delete only marks alpha, so the row keeps position 1 and the second call meets it
    // again. Had the mark moved bravo up, the second call would have marked bravo as well and the
    // pack below would leave no row.
    ASSERT_EQ(DDELETEDATABASEENTRY(db_, 1, "Name+", 0), 0);
    ASSERT_EQ(DDELETEDATABASEENTRY(db_, 1, "Name+", 0), 0);
    LONG count = 0;
    ASSERT_EQ(DGETDATABASETOTALENTRIES(db_, &count, 0), 0);
    // Marked rows still count until the pack.
    EXPECT_EQ(count, 2);
    ASSERT_EQ(DPACKDATABASE(db_, 0), 0);
    ASSERT_EQ(DGETDATABASETOTALENTRIES(db_, &count, 0), 0);
    EXPECT_EQ(count, 1);
    Row r{};
    ASSERT_EQ(DGETDATABASEENTRY(db_, 1, &r, -1, "Name+", 0), 0);
    EXPECT_STREQ(r.name, "bravo");
    r.n = 42;
    ASSERT_EQ(DSETDATABASEENTRY(db_, 1, &r, -1, nullptr, 0), 0);
    // Closing and opening again makes the read below come from the file, which proves that the
    // change was stored.
    ASSERT_EQ(DCLOSEDATABASE(db_, 0), 0);
    db_ = 0;
    open();
    Row back{};
    ASSERT_EQ(DGETDATABASEENTRY(db_, 1, &back, -1, nullptr, 0), 0);
    EXPECT_EQ(+back.n, 42);
}

// An index that cannot be written at close is deleted, so that the next open builds it anew.
TEST_F(TableLayer, IndexThatCannotBeClosedIsDropped) {
    // Puts a directory where the index file belongs, so the close can write the table but not the
    // index.
    open();
    add("alpha", 1);
    std::string mdx;
    ASSERT_EQ(kestro::dos_to_host("C:\\T\\ROWS.MDX", mdx), 0);
    std::filesystem::remove(mdx);
    std::filesystem::create_directory(mdx); // the index file cannot be replaced now
    EXPECT_EQ(DCLOSEDATABASE(db_, 0), ERR_KSDATA_I4CLOSE);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].rfind("A corrupted database index file is detected. A new index file will "
                              "be generated when you perform the operation again.\n\n"
                              "ERR_KSDATA_I4CLOSE: Error Code ",
                              0),
              0u)
        << boxes_[0];
    // The table is still open; closing again needs no index any more.
    EXPECT_EQ(DCLOSEDATABASE(db_, 0), 0);
    db_ = 0;
    std::filesystem::remove(mdx);
}

// The descriptor is allocated here without open(), because the table file must be absent. The
// handle stays in db_, so TearDown closes a descriptor whose open failed.
TEST_F(TableLayer, OpenOfAMissingTableFails) {
    db_ = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(DatabaseDescriptor));
    EXPECT_EQ(DOPENDATABASE("C:\\T\\NONE.DBF", db_, 0), ERR_KSDATA_NO_DATABASE);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "ERR_KSDATA_NO_DATABASE");
    // The rank is set to 0 even when the search fails, so a caller that ignores the result does
    // not see a stale position.
    LONG rank = 5;
    EXPECT_EQ(DBINARYSEARCHWHOLEENTRIES(db_, compare_name, "Name+", 0, &rank, 0),
              ERR_KSDATA_NO_DATABASE);
    EXPECT_EQ(rank, 0);
    EXPECT_EQ(DGETKSDATAVERSION(), 256);
}

TEST(TableLayerMemory, BadHandleIsALockError) {
    std::vector<std::string> boxes;
    kestro::ksdata::set_message_box_hook([&](HWND, const char* text, const char*, UINT) {
        boxes.push_back(text);
        return 1;
    });
    // Handle 0 cannot be locked, so the call fails before it reaches a table.
    LONG count = 0;
    EXPECT_EQ(DGETDATABASETOTALENTRIES(0, &count, 0), ERR_GLOBALLOCK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "GlobalLock Error");
    kestro::ksdata::set_message_box_hook(nullptr);
}

// Without a hook the boxes are the platform's own message boxes.
TEST(TableLayerBoxes, GoThroughThePlatformMessageBox) {
    kestro::test::TempHome home;
    // The box is raised for a task, so one is attached first. Clearing the log makes the single
    // entry below belong to this open.
    kestro::task::attach("ksdata-test");
    kestro::win::clear_interactions();
    HGLOBAL db = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(DatabaseDescriptor));
    EXPECT_EQ(DOPENDATABASE("C:\\NONE.DBF", db, 0), ERR_KSDATA_NO_DATABASE);
    const auto log = kestro::win::interactions();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, "MessageBox");
    EXPECT_EQ(log[0].text, "ERR_KSDATA_NO_DATABASE");
    EXPECT_EQ(log[0].caption, "Error"); // the platform's caption for a box without one
    EXPECT_EQ(log[0].style, UINT(MB_ICONSTOP | MB_OK));
    // The open failed, so there is no table to close and freeing the descriptor is enough.
    GlobalFree(db);
    kestro::task::detach();
}
