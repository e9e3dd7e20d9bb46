/*
 * Tests the calls that walk a phone book or search it, in record order and in the order of an
 * index tag. The library hands each entry or field text to a callback, which notes it in globals;
 * the tests then compare the notes with the expected order. A non-zero result from a walk callback
 * ends the walk, while the sign of a search callback's result steers the search. The globals
 * outlive a call, so a test clears them before the next walk whose notes it compares.
 */
#include "book_fixture.h"

#include "kernel.h"

namespace {

std::vector<std::string> g_seen;
std::vector<LONG> g_positions;
// Zero means no limit. Otherwise the callback asks to stop once this many entries have been noted,
// counting whatever g_seen already held.
int g_stop_after = 0;

// The entry is noted before the decision to stop, so a limit of 1 still leaves one name behind. A
// star marks an entry that the library reports as deleted.
int16_t CALLBACK whole(PhoneBookEntry* e, int16_t deleted) {
    g_seen.push_back(std::string(deleted ? "*" : "") + e->lastName);
    return int16_t(g_stop_after && int(g_seen.size()) >= g_stop_after);
}
int16_t CALLBACK field(LPSTR text, int16_t deleted) {
    g_seen.push_back(std::string(deleted ? "*" : "") + text);
    return 0;
}
// The second text is null when the caller asked for one field only, so it is tested before use.
int16_t CALLBACK pair(LPSTR first, LPSTR second, int16_t) {
    g_seen.push_back(std::string(first) + "|" + (second ? second : "null"));
    return 0;
}
// Unlike the other walk callbacks, this one gets the caller's word and data pointer. It expects
// exactly 0x1234 and &g_seen, so a walk that reaches it must pass these two values.
int16_t CALLBACK fax(PhoneBookEntry* e, int16_t, LONG position, WORD word, LPVOID data) {
    g_positions.push_back(position);
    std::string s = std::string(e->lastName) + "#" + std::to_string(e->numberCount) + ":";
    for (auto& slot : e->slots)
        s += std::string(slot.number) + "/" + std::to_string(slot.kind) + "/" + slot.location + ";";
    g_seen.push_back(s);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(data, &g_seen);
    return 0;
}

// Record order is Delta, alpha, Charlie, bravo, Echo, foxtrot, golf; name order ignores case and
// is alpha, bravo, Charlie, Delta, Echo, foxtrot, golf. Record 3, Charlie, is marked as deleted
// but keeps its place in both orders, so the positions expected below count it.
class Walks : public BookTest {
  protected:
    void SetUp() override {
        BookTest::SetUp();
        g_seen.clear();
        g_positions.clear();
        g_stop_after = 0;
        book = book_with("WALK", {"Delta", "alpha", "Charlie", "bravo", "Echo", "foxtrot", "golf"});
        ASSERT_EQ(DELETEPHONEBOOKENTRY(book.c_str(), 3, nullptr), PB_OK);
    }
    std::string book;
};

TEST_F(Walks, WholeEntriesInEachOrder) {
    EXPECT_EQ(ENUMWHOLEENTRIES(book.c_str(), whole, nullptr), PB_OK);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"Delta", "alpha", "*Charlie", "bravo", "Echo",
                                                "foxtrot", "golf"}));
    g_seen.clear();
    EXPECT_EQ(ENUMWHOLEENTRIES(book.c_str(), whole, "Name"), PB_OK);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"alpha", "bravo", "*Charlie", "Delta", "Echo",
                                                "foxtrot", "golf"}));
    g_seen.clear();
    g_stop_after = 1;
    // A walk stopped by its callback reports PB_ERR_READ, the same code as a failed read, so
    // callers cannot take that code alone as a fault in the book.
    EXPECT_EQ(ENUMWHOLEENTRIES(book.c_str(), whole, "Name"), PB_ERR_READ);
    EXPECT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(ENUMWHOLEENTRIES(book.c_str(), whole, "Phone"), PB_ERR_NO_TAG);
    EXPECT_EQ(ENUMWHOLEENTRIES("C:\\PB\\NONE", whole, nullptr), PB_ERR_OPEN);

    std::string empty = book_with("EMPTY", {});
    g_seen.clear();
    EXPECT_EQ(ENUMWHOLEENTRIES(empty.c_str(), whole, nullptr), PB_OK);
    EXPECT_EQ(ENUMWHOLEENTRIES(empty.c_str(), whole, "Name"), PB_OK);
    EXPECT_TRUE(g_seen.empty());
}

// Field texts arrive at their full stored width, here 8 characters for the record id and 20 for
// the last name. An unknown field name is refused before the callback runs.
TEST_F(Walks, FieldTexts) {
    EXPECT_EQ(ENUMENTRIES(book.c_str(), field, "PB_RECID", "RecordId"), PB_OK);
    ASSERT_EQ(g_seen.size(), 7u);
    EXPECT_EQ(g_seen[0], "alpha   "); // the whole field, blanks kept
    EXPECT_EQ(g_seen[2], "*Charlie ");
    g_seen.clear();
    EXPECT_EQ(ENUMENTRIES(book.c_str(), field, "PB_NOSUCH", nullptr), PB_ERR_REQUIRED_FIELDS);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(TARNELENUMENTRIES(book.c_str(), pair, "PB_RECID", "PB_LNAME", nullptr), PB_OK);
    EXPECT_EQ(g_seen[0], "Delta   |Delta" + std::string(15, ' '));
    g_seen.clear();
    EXPECT_EQ(TARNELENUMENTRIES(book.c_str(), pair, "PB_RECID", nullptr, nullptr), PB_OK);
    EXPECT_EQ(g_seen[1], "alpha   |null");
    EXPECT_EQ(TARNELENUMENTRIES(book.c_str(), pair, "PB_RECID", "PB_NOSUCH", nullptr),
              PB_ERR_REQUIRED_FIELDS);
}

// Slot 2 holds the first filled fax number, and loading ends with its number and kind. Its
// location "Work" and the number F-4 in the next slot therefore stay out, and the later slots show
// the kinds 103 to 107 of a reset entry.
TEST_F(Walks, FaxEntriesStopAtTheFirstFaxNumber) {
    std::string b = book_with("FAX", {});
    PhoneBookEntry e = entry("Multi");
    std::strcpy(e.slots[1].number, "V-2");
    e.slots[1].kind = 200;
    std::strcpy(e.slots[1].location, "Home");
    std::strcpy(e.slots[2].number, "F-3");
    e.slots[2].kind = 100;
    std::strcpy(e.slots[2].location, "Work");
    std::strcpy(e.slots[3].number, "F-4");
    ASSERT_EQ(ADDPHONEBOOKENTRY(b.c_str(), &e), PB_OK);
    ASSERT_EQ(ENUMWHOLEFAXENTRIES(b.c_str(), fax, nullptr, 0x1234, &g_seen, 1, PB_FIELDSET_FAX),
              PB_OK);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], "Multi#2:/100/;V-2/200/Home;F-3/100/;/103/;/104/;/105/;/106/;/107/;");

    g_seen.clear();
    g_positions.clear();
    // The start position is included and counts along the chosen order. Echo, foxtrot and golf are
    // entries 5, 6 and 7 in both orders of this book.
    EXPECT_EQ(ENUMWHOLEFAXENTRIES(book.c_str(), fax, "Name", 0x1234, &g_seen, 5, 0), PB_OK);
    EXPECT_EQ(g_positions, (std::vector<LONG>{5, 6, 7}));
    EXPECT_EQ(g_seen[0].substr(0, 5), "Echo#");
    g_positions.clear();
    EXPECT_EQ(ENUMWHOLEFAXENTRIES(book.c_str(), fax, nullptr, 0x1234, &g_seen, 6, 0), PB_OK);
    EXPECT_EQ(g_positions, (std::vector<LONG>{6, 7}));
    // A missing index is a missing tag.
    remove_index("WALK");
    EXPECT_EQ(ENUMWHOLEFAXENTRIES(book.c_str(), fax, "Name", 0, nullptr, 1, 0), PB_ERR_NO_TAG);
}

TEST_F(Walks, BinarySearch) {
    // Static, because a lambda passed as a plain function pointer cannot capture a local variable.
    static std::vector<std::string> probes;
    probes.clear();
    LONG pos = 9;
    EXPECT_EQ(BINARYSEARCHENTRIES(
                  book.c_str(),
                  [](LPSTR text, int16_t, LPARAM) -> int16_t {
                      probes.push_back(text);
                      // A negative answer says that the text lies below the key, so the search
                      // keeps moving to the upper half until nothing is left. The range goes from
                      // 1..7 to 5..7 to 7..7.
                      return -1;
                  },
                  "Name", "PB_LNAME", 0, &pos),
              PB_OK);
    EXPECT_EQ(pos, 0);
    // Name order: alpha bravo Charlie Delta Echo foxtrot golf; probes 4, 6 and 7.
    EXPECT_EQ(probes, (std::vector<std::string>{"Delta", "foxtrot", "golf"}));

    // The key travels as a pointer inside the LPARAM and must stay valid during the call. The
    // comparison relies on the search passing the text without its trailing blanks, unlike the
    // field walks above.
    auto by_name = [](LPSTR text, int16_t, LPARAM key) -> int16_t {
        return int16_t(lstrcmpi(text, reinterpret_cast<const char*>(key)));
    };
    struct Case {
        const char* key;
        LONG position;
    };
    // A key that is not there gives PB_OK with position 0, both past the end (hotel) and before
    // the start (aaa), so callers must look at the position as well as the result. The deleted
    // Charlie is still found.
    const Case cases[] = {{"alpha", 1}, {"CHARLIE", 3}, {"golf", 7}, {"hotel", 0}, {"aaa", 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(BINARYSEARCHENTRIES(book.c_str(), by_name, "Name", "PB_LNAME",
                                      LPARAM(cases[i].key), &pos),
                  PB_OK);
        EXPECT_EQ(pos, cases[i].position) << "case " << i;
    }
    EXPECT_EQ(BINARYSEARCHENTRIES(book.c_str(), by_name, "Name", "PB_NOSUCH", 0, &pos),
              PB_ERR_REQUIRED_FIELDS);
    EXPECT_EQ(BINARYSEARCHENTRIES(book.c_str(), by_name, "Phone", "PB_LNAME", 0, &pos),
              PB_ERR_NO_TAG);
    auto by_company = [](PhoneBookEntry* e, int16_t, LPARAM key) -> int16_t {
        return int16_t(lstrcmpi(e->company, reinterpret_cast<const char*>(key)));
    };
    EXPECT_EQ(
        BINARYSEARCHWHOLEENTRIES(book.c_str(), by_company, "Company", LPARAM("co echo"), &pos),
        PB_OK);
    EXPECT_EQ(pos, 5);

    // The index comes back when it was lost; the whole-entry search does not rebuild it.
    remove_index("WALK");
    // This call has to come before the field search below, which rebuilds the index and would hide
    // the missing tag.
    EXPECT_EQ(
        BINARYSEARCHWHOLEENTRIES(book.c_str(), by_company, "Company", LPARAM("co echo"), &pos),
        PB_ERR_NO_TAG);
    EXPECT_EQ(BINARYSEARCHENTRIES(book.c_str(), by_name, "Name", "PB_LNAME", LPARAM("golf"), &pos),
              PB_OK);
    EXPECT_EQ(pos, 7);
    EXPECT_TRUE(index_exists("WALK"));
}

} // namespace
