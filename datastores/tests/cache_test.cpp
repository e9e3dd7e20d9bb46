// The record cache: one copy per label, oldest out first, reads do not reorder.
#include <gtest/gtest.h>

#include "cache.h"

namespace {

// Tests the record cache at a capacity of three, using a tiny record and a helper that lists the
// cached labels from oldest to newest, so that order is checked as well as content.
struct Rec {
    DWORD label;
    int value;
};
DWORD label_of(const Rec& r) {
    return r.label;
}
using Cache = kestro::docdb::RecordCache<Rec, label_of, 3>;

std::vector<DWORD> labels(const Cache& c) {
    std::vector<DWORD> out;
    for (size_t i = 0; i < c.size(); ++i)
        out.push_back(c.at(i).label);
    return out;
}

} // namespace

TEST(RecordCache, FullCacheDropsTheOldest) {
    Cache c;
    for (DWORD l = 1; l <= 4; ++l)
        c.put({l, 0});
    EXPECT_EQ(labels(c), (std::vector<DWORD>{2, 3, 4}));
    EXPECT_EQ(c.find(1), nullptr);
    ASSERT_NE(c.find(2), nullptr);
    EXPECT_EQ(labels(c), (std::vector<DWORD>{2, 3, 4})); // a hit does not reorder
}

TEST(RecordCache, OneCopyPerLabel) {
    Cache c;
    c.put({1, 10});
    // A label already cached keeps its old value here, whereas refresh replaces it.
    c.put_unless_cached({1, 11});
    EXPECT_EQ(c.size(), 1u);
    EXPECT_EQ(c.find(1)->value, 10);
    c.refresh({1, 12});
    c.refresh({7, 70}); // not cached: nothing happens
    EXPECT_EQ(c.find(1)->value, 12);
    EXPECT_EQ(c.find(7), nullptr);
}

TEST(RecordCache, RemovalClosesTheGap) {
    Cache c;
    for (DWORD l = 1; l <= 3; ++l)
        c.put({l, 0});
    c.remove(2);
    // Removing a label that is not cached changes nothing.
    c.remove(9);
    EXPECT_EQ(labels(c), (std::vector<DWORD>{1, 3}));
    c.put({4, 0});
    // Labels 1, 3 and 4 have filled the cache again, so 5 pushes out 1, the oldest.
    c.put({5, 0});
    EXPECT_EQ(labels(c), (std::vector<DWORD>{3, 4, 5}));
}
