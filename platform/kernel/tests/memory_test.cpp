/*
 * Takes global and local memory blocks through their life: allocation, locking, resizing,
 * discarding and freeing, with the result of each call checked. Handles are what the caller keeps,
 * while pointers come from locking, so much of the checking concerns when a block may move. Owner
 * tracking and the memory cap are process-wide settings, and the tests that change them put them
 * back before they end.
 */
#include "kernel.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Memory, GlobalHandleLife) {
    HGLOBAL h = GlobalAlloc(GHND, 100);
    ASSERT_NE(h, 0);
    EXPECT_EQ(GlobalSize(h), 100u);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], 0) << "zero-init";
    // A second lock returns the same address and raises the count to 2, so two unlocks are needed
    // before the block can move.
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    EXPECT_EQ(GlobalPtrHandle(p + 50), h) << "an inner pointer finds its block";
    EXPECT_EQ(GlobalPtrHandle(p + 100), 0) << "one past the end is not the block";
    // The fill makes the later growth check telling: byte 99, the last old one, must still be
    // 0xAB, and byte 100, the first new one, must be zero.
    std::memset(p, 0xAB, 100);
    EXPECT_EQ(GlobalReAlloc(h, 100000, GMEM_MOVEABLE), 0) << "a locked block does not move";
    EXPECT_NE(GlobalUnlock(h), 0) << "still locked once";
    EXPECT_EQ(GlobalUnlock(h), 0);
    EXPECT_EQ(GlobalUnlock(h), 0) << "unlocking an unlocked block stays at zero";
    EXPECT_EQ(GlobalReAlloc(h, 100000, 0), h);
    EXPECT_EQ(GlobalSize(h), 100000u);
    p = static_cast<uint8_t*>(GlobalLock(h));
    EXPECT_EQ(p[99], 0xAB) << "contents kept";
    EXPECT_EQ(p[100], 0) << "gained bytes are zero";
    GlobalUnlock(h);

    // Discarding drops the memory but keeps the handle: the size reads 0 and locking fails until a
    // reallocation gives it a size again.
    EXPECT_EQ(GlobalDiscard(h), h);
    EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDED, GMEM_DISCARDED);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalReAlloc(h, 10, GMEM_MOVEABLE), h) << "a discarded block comes back";
    EXPECT_NE(GlobalLock(h), nullptr);
    GlobalUnlock(h);

    // GlobalFree returns 0 on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(h), 0);
    EXPECT_EQ(GlobalFree(h), h) << "freed twice";
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalUnlock(h), 0);
    EXPECT_EQ(GlobalReAlloc(h, 10, 0), 0);
}

TEST(Memory, FixedAndFlagCases) {
    struct Case {
        UINT flags;
        DWORD size;
        bool ok;
        UINT reported; // GlobalFlags right after the allocation
    };
    // A size of 0 fails for a fixed block but gives a moveable one that starts out discarded. The
    // largest size accepted is 0xFF0000 bytes; one byte more fails.
    const Case cases[] = {
        {GMEM_FIXED, 16, true, 0},
        {GMEM_FIXED, 0, false, 0},
        {GMEM_MOVEABLE, 0, true, GMEM_DISCARDED},
        {GMEM_MOVEABLE | GMEM_DISCARDABLE, 16, true, GMEM_DISCARDABLE},
        {GMEM_MOVEABLE | GMEM_DDESHARE, 16, true, GMEM_SHARE},
        {GMEM_MOVEABLE, 0xFF0000, true, 0},
        {GMEM_MOVEABLE, 0xFF0001, false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        HGLOBAL h = GlobalAlloc(cases[i].flags, cases[i].size);
        EXPECT_EQ(h != 0, cases[i].ok) << "case " << i;
        if (!h) continue;
        EXPECT_EQ(GlobalFlags(h), cases[i].reported) << "case " << i;
        GlobalFree(h);
    }
    HGLOBAL f = GlobalAlloc(GMEM_FIXED, 40);
    void* p = GlobalLock(f);
    EXPECT_EQ(GlobalReAlloc(f, 4000, 0), 0) << "a fixed block only grows in place";
    EXPECT_EQ(GlobalReAlloc(f, 60, 0), f) << "within its spare room";
    EXPECT_EQ(GlobalLock(f), p);
    EXPECT_EQ(GlobalReAlloc(f, 0, 0), 0) << "a fixed block cannot be discarded";
    // With GMEM_MODIFY the call changes only the attributes, so the size 0 does not discard the
    // block as it would otherwise.
    EXPECT_EQ(GlobalReAlloc(f, 0, GMEM_MODIFY | GMEM_MOVEABLE), f);
    EXPECT_EQ(GlobalReAlloc(f, 4000, 0), f) << "moveable now";
    GlobalFree(f);
    EXPECT_EQ(GlobalFree(0), 0) << "handle 0 is not freed";
}

TEST(Memory, LocalBlocksAndTaskRelease) {
    HLOCAL h = LocalAlloc(LHND, 300);
    ASSERT_NE(h, 0);
    char* p = LocalLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LocalHandle(p), h);
    EXPECT_EQ(GlobalPtrHandle(p), 0) << "a local block is no global one";
    EXPECT_EQ(LocalFlags(h) & LMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(LocalUnlock(h), 0);
    EXPECT_EQ(LocalReAlloc(h, 60000, LMEM_MOVEABLE), h);
    EXPECT_EQ(LocalSize(h), 60000u);
    EXPECT_EQ(GlobalSize(h), 0u) << "kinds never alias";
    EXPECT_EQ(LocalFree(h), 0);
    EXPECT_EQ(LocalFree(h), h);

    // Being static, the variable can be read by the lambda without a capture.
    static HTASK current = 0;
    kestro::memory::set_task_query([] { return current; });
    current = 7;
    // The owner is recorded at allocation: a and b belong to task 7 even though task 8 is current
    // when they are released. GMEM_SHARE does not spare a.
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 10);
    HLOCAL b = LocalAlloc(LMEM_FIXED, 10);
    current = 8;
    HGLOBAL c = GlobalAlloc(GMEM_MOVEABLE, 10);
    kestro::memory::free_owned_by(7);
    EXPECT_EQ(GlobalSize(a), 0u);
    EXPECT_EQ(LocalSize(b), 0u);
    EXPECT_EQ(GlobalSize(c), 10u);
    GlobalFree(c);
    // Clears the query so that later allocations no longer ask this test for a task.
    kestro::memory::set_task_query(nullptr);
    EXPECT_GT(GetFreeSpace(0), 0u);
}

} // namespace

namespace {

// Growing an edit or image buffer step by step must not copy the whole block every time.
TEST(Memory, StepwiseGrowthKeepsContents) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1);
    constexpr DWORD kEnd = 1 << 19;
    // Copying the whole block at each of these one-byte steps would add up to about 128 GB, so the
    // loop is quick only if most steps grow within spare room.
    for (DWORD size = 2; size <= kEnd; ++size) {
        ASSERT_EQ(GlobalReAlloc(h, size, 0), h) << size;
        if ((size & 0xFFF) == 0) {
            auto* p = static_cast<uint8_t*>(GlobalLock(h));
            // Each 4096 bytes the last byte gets the block number, from 1 up to 128, so content
            // lost in a later move shows up in the final loop.
            p[size - 1] = uint8_t(size >> 12);
            GlobalUnlock(h);
        }
    }
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    for (DWORD size = 0x1000; size <= kEnd; size += 0x1000)
        ASSERT_EQ(p[size - 1], uint8_t(size >> 12));
    GlobalUnlock(h);
    GlobalFree(h);
}

} // namespace

namespace {

// The test cap on global memory: allocations and growth past it fail and leave blocks as they
// were; freeing makes room again; lifting it ends the failures.
TEST(Memory, GlobalCapFailsAllocationsOnDemand) {
    // The cap is set relative to what is already in use, so blocks held elsewhere do not upset the
    // sums. With 1000 bytes of room, 600 fits, a second 600 does not, and after shrinking to 100
    // another 800 does.
    const DWORD base = kestro::memory::global_bytes();
    kestro::memory::set_global_cap(base + 1000);
    HGLOBAL a = GlobalAlloc(GHND, 600);
    ASSERT_NE(a, 0);
    EXPECT_EQ(GlobalAlloc(GHND, 600), 0);
    EXPECT_EQ(GlobalReAlloc(a, 1200, GMEM_MOVEABLE), 0);
    EXPECT_EQ(GlobalSize(a), 600u);
    EXPECT_EQ(GlobalReAlloc(a, 900, GMEM_MOVEABLE), a) << "growth within the cap";
    EXPECT_EQ(GlobalReAlloc(a, 100, GMEM_MOVEABLE), a) << "shrinking always works";
    HGLOBAL b = GlobalAlloc(GHND, 800);
    EXPECT_NE(b, 0);
    EXPECT_EQ(GlobalFree(b), 0);
    // A cap of 0 means no limit.
    kestro::memory::set_global_cap(0);
    b = GlobalAlloc(GHND, 100000);
    EXPECT_NE(b, 0);
    GlobalFree(b);
    GlobalFree(a);
    EXPECT_EQ(kestro::memory::global_bytes(), base);
}

} // namespace
