// MC lists and Mom stores without windows.
#include "mclist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace ksgrid;

// Owns the handle and frees it at the end of the test. A copy would free it twice, so pass it by
// reference.
struct List {
    HGLOBAL h = 0;
    List(DWORD flags, WORD size, WORD capacity, WORD growth = 40) {
        // EXPECT, because ASSERT cannot return from a constructor. If creation fails and h stays
        // 0, the destructor skips the free.
        EXPECT_EQ(MCAlloc(flags, size, capacity, growth, &h), 0);
    }
    ~List() {
        if (h) {
            EXPECT_EQ(MCFree(h), 0);
        }
    }
    // For lists of 4-byte elements only: a larger element would be written past its DWORD. A
    // failed read is not reported and leaves a 0.
    std::vector<DWORD> values() const {
        std::vector<DWORD> v(MCGetCurRecCount(h));
        for (WORD i = 0; i < v.size(); ++i)
            MCRecRead(h, &v[i], i);
        return v;
    }
};

TEST(MCList, CreationRefusesBadArguments) {
    struct Case {
        DWORD flags;
        WORD size, capacity;
        WORD expected;
    } cases[] = {
        {0, 0, 10, 1}, {0, 4, 0xFFFF, 1}, {1, 8, 10, 1},
        {1, 4, 10, 0}, {0, 829, 10, 0},   {0, 1, 1, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Reset for each case, so that the free below acts on a handle from this case.
        HGLOBAL h = 0;
        EXPECT_EQ(MCAlloc(cases[i].flags, cases[i].size, cases[i].capacity, 8, &h),
                  cases[i].expected)
            << "case " << i;
        if (h) MCFree(h);
    }
    EXPECT_EQ(MCRecAdd(0, "x", nullptr), 1) << "an invalid handle is refused";
    // A bad handle counts as 0 elements, which a caller cannot tell from an empty list.
    EXPECT_EQ(MCGetCurRecCount(0x1234), 0);
}

// A sorted list keeps equal values in arrival order after the old ones and finds by value;
// an unsorted list of 4-byte elements keeps arrival order and finds nothing.
TEST(MCList, SortedAndUnsortedLists) {
    List sorted(MC_SORTED, 4, 100);
    WORD index = 99;
    for (DWORD v : {5u, 1u, 9u, 5u, 0u})
        ASSERT_EQ(MCRecAdd(sorted.h, &v, &index), 0);
    EXPECT_EQ(sorted.values(), (std::vector<DWORD>{0, 1, 5, 5, 9}));
    const DWORD five = 5, seven = 7, big = 0x80000000u;
    // The list is {0, 1, 5, 5, 9}, so index 2 is the first of the two fives.
    EXPECT_EQ(MCRecFind(sorted.h, &five, &index), 0);
    EXPECT_EQ(index, 2);
    // 3 is the answer for a value that is not found.
    EXPECT_EQ(MCRecFind(sorted.h, &seven, &index), 3);
    EXPECT_EQ(MCRecAdd(sorted.h, &big, &index), 0);
    // As a signed number this value would be the smallest and land at index 0; unsigned it is the
    // largest and goes after the five others.
    EXPECT_EQ(index, 5) << "compared unsigned";
    List plain(0, 4, 100);
    for (DWORD v : {5u, 1u, 9u})
        ASSERT_EQ(MCRecAdd(plain.h, &v, nullptr), 0);
    EXPECT_EQ(plain.values(), (std::vector<DWORD>{5, 1, 9}));
    // The value 5 is at index 0, yet the search answers 3 because the list is not sorted.
    EXPECT_EQ(MCRecFind(plain.h, &five, nullptr), 3);
}

// Insert at count appends, count + 1 is refused; an insert that would break a sorted list's
// order is refused; moves and deletes shift the rest.
TEST(MCList, InsertMoveAndDelete) {
    List l(0, 4, 100);
    for (DWORD v : {10u, 20u, 30u})
        MCRecAdd(l.h, &v, nullptr);
    const DWORD x = 99;
    EXPECT_EQ(MCRecInsert(l.h, &x, 3), 0);
    // The list holds four elements by now, so 4 would still append and 5 leaves a gap.
    EXPECT_EQ(MCRecInsert(l.h, &x, 5), 1);
    EXPECT_EQ(l.values(), (std::vector<DWORD>{10, 20, 30, 99}));
    EXPECT_EQ(MCRecMove(l.h, 3, 0), 0);
    EXPECT_EQ(l.values(), (std::vector<DWORD>{99, 10, 20, 30}));
    // The target is the index after the move: 10 leaves index 1, the elements behind it close up,
    // and 10 ends at index 3.
    EXPECT_EQ(MCRecMove(l.h, 1, 3), 0);
    EXPECT_EQ(l.values(), (std::vector<DWORD>{99, 20, 30, 10}));
    // A move onto itself is refused, as is a target equal to the count in the next check.
    EXPECT_EQ(MCRecMove(l.h, 2, 2), 1);
    EXPECT_EQ(MCRecMove(l.h, 0, 4), 1);
    EXPECT_EQ(MCRecDel(l.h, 0), 0);
    // Three elements are left, so index 3 is just past the end.
    EXPECT_EQ(MCRecDel(l.h, 3), 1);
    EXPECT_EQ(l.values(), (std::vector<DWORD>{20, 30, 10}));
    // The capacity can only be raised: from 100, both 100 and 50 are refused and 200 is taken.
    EXPECT_EQ(MCReAlloc(l.h, 100), 1);
    EXPECT_EQ(MCReAlloc(l.h, 50), 1);
    EXPECT_EQ(MCReAlloc(l.h, 200), 0);
    List s(MC_SORTED, 4, 100);
    for (DWORD v : {10u, 20u})
        MCRecAdd(s.h, &v, nullptr);
    const DWORD fifteen = 15, five = 5;
    // A sorted list accepts a position as long as the neighbours agree: 15 fits between 10 and 20.
    EXPECT_EQ(MCRecInsert(s.h, &fifteen, 1), 0);
    EXPECT_EQ(MCRecInsert(s.h, &five, 3), 1) << "5 after 20 breaks the order";
    EXPECT_EQ(s.values(), (std::vector<DWORD>{10, 15, 20}));
}

// The map grows by 256 entries at the 257th element; adds go on to the capacity.
TEST(MCList, MapGrowsAndCapacityHolds) {
    List l(0, 4, 600);
    for (DWORD v = 0; v < 256; ++v)
        ASSERT_EQ(MCRecAdd(l.h, &v, nullptr), 0);
    EXPECT_EQ(MCMapSize(l.h), 256u);
    DWORD v = 256;
    ASSERT_EQ(MCRecAdd(l.h, &v, nullptr), 0);
    EXPECT_EQ(MCMapSize(l.h), 512u);
    // These 343 adds bring the count from 257 to the capacity of 600; v is left at 600 for the
    // refused calls.
    for (v = 257; v < 600; ++v)
        ASSERT_EQ(MCRecAdd(l.h, &v, nullptr), 0);
    EXPECT_EQ(MCRecAdd(l.h, &v, nullptr), 1);
    EXPECT_EQ(MCRecInsert(l.h, &v, 0), 1);
    EXPECT_EQ(MCGetCurRecCount(l.h), 600);
    DWORD back = 0;
    EXPECT_EQ(MCRecRead(l.h, &back, 599), 0);
    EXPECT_EQ(back, 599u);
}

// Elements above 4 bytes live in a Mom store: 829-byte items give 79 slots a block; growth
// past a block adds blocks; a released slot is taken again first.
TEST(MomStore, SlotsBlocksAndReuse) {
    List l(0, 829, 1000, 50);
    const HGLOBAL store = MCStoreOf(l.h);
    ASSERT_NE(store, 0);
    // 79 items of 829 bytes take 65491 bytes; an 80th would make 66320, more than 64K.
    EXPECT_EQ(MomSlotsPerBlock(store), 79u);
    EXPECT_EQ(MomIsHandle(store), 1);
    std::vector<uint8_t> item(829);
    // The number is split over the first and last byte: element 299 stores 43 and 1, as 43 + 256 =
    // 299. A shifted or shortened copy would fail the check.
    for (int i = 0; i < 300; ++i) {
        std::memset(item.data(), i & 0xFF, item.size());
        item[0] = uint8_t(i);
        item[828] = uint8_t(i >> 8);
        ASSERT_EQ(MCRecAdd(l.h, item.data(), nullptr), 0) << i;
    }
    EXPECT_EQ(MomGetItemCount(store), 300u);
    EXPECT_GE(MomSlotCount(store), 300u);
    // Picks both sides of the first block's end (78 and 79), the start of the third block (2 x 79
    // = 158) and the last element.
    for (WORD i : {0, 78, 79, 158, 299}) {
        ASSERT_EQ(MCRecRead(l.h, item.data(), i), 0);
        EXPECT_EQ(item[0] | (item[828] << 8), i) << "element " << i;
        EXPECT_EQ(item[400], uint8_t(i)) << "element " << i;
    }
    // MomDelItem, MomAddItem and MomReadItem answer 1 for success, the reverse of the MCRec calls.
    // This delete bypasses the list; the next add fills slot 0 again.
    EXPECT_EQ(MomDelItem(store, 0), 1);
    EXPECT_EQ(MomDelItem(store, 0), 0) << "a free slot";
    DWORD slot = 77;
    EXPECT_EQ(MomAddItem(store, item.data(), 829, &slot), 1);
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(MomAddItem(store, item.data(), 828, &slot), 0) << "item size must match";
    // Slots count from 0, so the slot count itself is the first number out of range.
    EXPECT_EQ(MomReadItem(store, item.data(), 829, MomSlotCount(store)), 0);
}

// A refused creation gives handle 0; the second argument is the item size that later adds must
// match.
TEST(MomStore, CreationChecks) {
    EXPECT_EQ(MomAlloc(0, 10, 0, 8), 0);
    EXPECT_EQ(MomAlloc(2, 0, 0, 8), 0);
    HGLOBAL s = MomAlloc(2, 10, 0, 3);
    ASSERT_NE(s, 0);
    EXPECT_EQ(MomSlotCount(s), 3u);
    std::vector<uint8_t> item(10, 1);
    // Three adds use up the first three slots; the fourth makes the store grow from 3 to 3 + 8 =
    // 11.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(MomAddItem(s, item.data(), 10, nullptr), 1);
    EXPECT_EQ(MomSlotCount(s), 11u) << "growth step at least 8";
    EXPECT_EQ(MomFree(s), 0);
    EXPECT_EQ(MomIsHandle(s), 0);
}

// With global memory capped, growth fails and the list stays as it was.
TEST(MCList, OutOfMemoryLeavesTheListIntact) {
    List l(0, 100, 2000, 40);
    std::vector<uint8_t> item(100, 7);
    // Forty elements use up the growth step of 40, so the next one needs fresh memory.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(MCRecAdd(l.h, item.data(), nullptr), 0);
    // A cap equal to the bytes now in use leaves no room for any new block.
    kestro::memory::set_global_cap(kestro::memory::global_bytes());
    EXPECT_EQ(MCRecAdd(l.h, item.data(), nullptr), 1);
    EXPECT_EQ(MCRecInsert(l.h, item.data(), 0), 1);
    // 0 lifts the cap. The checks before it are EXPECTs, which do not leave the test, so the limit
    // is not carried into later tests.
    kestro::memory::set_global_cap(0);
    EXPECT_EQ(MCGetCurRecCount(l.h), 40);
    // The add that failed above now succeeds, so the failure left the list usable.
    EXPECT_EQ(MCRecAdd(l.h, item.data(), nullptr), 0);
}

} // namespace
