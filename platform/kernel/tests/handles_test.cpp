/*
 * Allocates handles of two kinds and checks that each resolves only under its own kind, and no
 * longer once freed.
 */
#include "kestro/handles.h"

#include <gtest/gtest.h>

using namespace kestro::handles;

TEST(Handles, KindsNeverAlias) {
    // Two separate objects give distinct addresses, so a lookup that returned the wrong entry
    // would show.
    int a = 0, b = 0;
    uint16_t ha = alloc(Kind::Window, &a);
    uint16_t hb = alloc(Kind::Global, &b);
    ASSERT_NE(ha, 0);
    ASSERT_NE(ha, hb);
    EXPECT_EQ(get(Kind::Window, ha), &a);
    EXPECT_EQ(get(Kind::Global, ha), nullptr);
    EXPECT_TRUE(free(Kind::Window, ha));
    EXPECT_FALSE(free(Kind::Window, ha));
    EXPECT_EQ(get(Kind::Window, ha), nullptr);
    const uint16_t again = alloc(Kind::Window, &a);
    EXPECT_NE(again, ha) << "a freed handle is not reused at once";
    EXPECT_EQ(get(Kind::Window, 0), nullptr);
    // Leave no handle on this frame's locals for later tests of the same process.
    EXPECT_TRUE(free(Kind::Window, again));
    EXPECT_TRUE(free(Kind::Global, hb));
}
