// Global and local memory blocks behind 16-bit handles.
//
// Blocks never move while locked: pointers are flat here, so a block is moved only when it
// is unlocked and moveable (or the caller passes GMEM_MOVEABLE for a fixed one). Growth within
// the block's spare room happens in place. Bytes a block gains are always zero.
#include "kernel.h"

#include "kestro/handles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <unistd.h>

namespace kestro {
namespace {

using handles::Kind;

// The largest global block of the classic 386 mode: 16 MB less 64 KB.
constexpr DWORD kMaxGlobal = 0xFF0000;

// The payload and state behind one handle. A null data pointer means the block is discarded: it
// has a handle but no memory. While data is set, size is at most cap, and the bytes between the
// two are spare room that may hold old contents.
struct Block {
    uint8_t* data = nullptr;
    DWORD size = 0;
    DWORD cap = 0;
    UINT flags = 0; // as allocated: GMEM_MOVEABLE, GMEM_DISCARDABLE, GMEM_SHARE
    uint8_t locks = 0;
    HTASK owner = 0;
};

// Block start -> handle, for GlobalHandle. Never destroyed: blocks may be freed from other
// objects' destructors at exit.
struct Addresses {
    std::mutex lock;
    std::map<uintptr_t, HANDLE> map;
};
// The table is made on first use, and the language guarantees that concurrent first calls make
// just one.
Addresses& addresses() {
    static auto* a = new Addresses;
    return *a;
}
// While this is null, new blocks get owner 0, which free_owned_by never matches.
HTASK (*g_task_query)() = nullptr;
// Bytes held by live global blocks, and the test cap on them (0: none).
std::atomic<int64_t> g_global_bytes{0};
std::atomic<DWORD> g_global_cap{0};

// The sum is taken in 64 bits so that a large request cannot wrap round and pass. Landing exactly
// on the cap is allowed.
bool over_global_cap(DWORD more) {
    const DWORD cap = g_global_cap.load();
    return cap && g_global_bytes.load() + int64_t(more) > int64_t(cap);
}

// Rounds up to a multiple of 32: 1 and 32 give 32, 33 gives 64.
DWORD round_cap(DWORD size) {
    return (size + 31) & ~DWORD(31);
}

// Gives the block a new buffer and moves contents and address entry over to it. On failure the
// block is untouched, so a failed growth loses nothing.
bool place(Kind kind, HANDLE h, Block& b, DWORD size) {
    // A block that has to move for growth gets half again its room, so that growing a block
    // step by step costs linear time.
    DWORD cap = round_cap(size ? size : 1);
    // Growing a 128-byte room to 129 bytes gives 192 (128 + 64) rather than 160; growing it to
    // 1000 gives 1024, as the request is then the larger.
    if (b.data && size > b.cap) cap = std::max<DWORD>(cap, round_cap(b.cap + b.cap / 2));
    // calloc clears the spare room too, so bytes the block gains on a move need no separate
    // clearing.
    auto* p = static_cast<uint8_t*>(std::calloc(cap, 1));
    if (!p) return false;
    Addresses& a = addresses();
    std::lock_guard g(a.lock);
    if (b.data) {
        std::memcpy(p, b.data, b.size < size ? b.size : size);
        a.map.erase(uintptr_t(b.data));
        std::free(b.data);
    }
    b.data = p;
    b.cap = cap;
    b.size = size;
    a.map[uintptr_t(p)] = h;
    (void)kind;
    return true;
}

// The address entry goes before the memory is freed, since the allocator may hand the same address
// to another block. The size is left alone: the caller resets it or deletes the block.
void drop_data(Block& b) {
    Addresses& a = addresses();
    std::lock_guard g(a.lock);
    if (b.data) a.map.erase(uintptr_t(b.data));
    std::free(b.data);
    b.data = nullptr;
    b.cap = 0;
}

Block* block(Kind kind, HANDLE h) {
    return handles::get_as<Block>(kind, h);
}

// Returns 0 on any failure. A size of 0 is accepted for moveable blocks only.
HANDLE mem_alloc(Kind kind, UINT flags, DWORD size, DWORD max) {
    const bool moveable = flags & GMEM_MOVEABLE;
    if (size > max || (size == 0 && !moveable)) return 0;
    if (kind == Kind::Global && over_global_cap(size)) return 0;
    auto* b = new Block;
    b->flags = flags & (GMEM_MOVEABLE | GMEM_DISCARDABLE | GMEM_SHARE);
    // The local flag is stored as the global one, so the rest of the code has a single bit to
    // test.
    if (kind == Kind::Local && (flags & LMEM_DISCARDABLE)) b->flags |= GMEM_DISCARDABLE;
    b->owner = g_task_query ? g_task_query() : 0;
    // The handle comes before the memory because place records it in the address table; if place
    // then fails, the handle has to be given back.
    const HANDLE h = handles::alloc(kind, b);
    if (!h) {
        delete b;
        return 0;
    }
    if (size && !place(kind, h, *b, size)) { // size 0: born discarded
        handles::free(kind, h);
        delete b;
        return 0;
    }
    if (kind == Kind::Global) g_global_bytes += b->data ? b->size : 0;
    return h;
}

// The cases are tried in order: change flags, discard, bring back a discarded block, resize in
// place, move.
HANDLE realloc_body(Kind kind, HANDLE h, DWORD size, UINT flags, DWORD max) {
    Block* b = block(kind, h);
    if (!b) return 0;
    // The size is ignored here. The moveable flag can be added but not removed, while the
    // discardable flag is set or cleared to match the request.
    if (flags & GMEM_MODIFY) {
        if (flags & GMEM_MOVEABLE) b->flags |= GMEM_MOVEABLE;
        const UINT discard = kind == Kind::Local ? LMEM_DISCARDABLE : GMEM_DISCARDABLE;
        if (flags & discard)
            b->flags |= GMEM_DISCARDABLE;
        else
            b->flags &= ~GMEM_DISCARDABLE;
        return h;
    }
    if (size == 0) {
        // Discarding keeps the handle; a later reallocation brings the block back.
        if (!(b->flags & GMEM_MOVEABLE) || b->locks) return 0;
        drop_data(*b);
        b->size = 0;
        return h;
    }
    if (size > max) return 0;
    // No lock test is needed: a block is discarded only when unlocked, and mem_lock refuses one
    // without data.
    if (!b->data) return place(kind, h, *b, size) ? h : 0;
    if (size <= b->cap) {
        // Shrinking leaves old bytes in the spare room. A block cut from 100 to 40 bytes and grown
        // to 60 must have bytes 40 to 59 cleared.
        if (size > b->size) std::memset(b->data + b->size, 0, size - b->size);
        b->size = size;
        return h;
    }
    // The caller's flag permits this one move; the block's own flags stay as they are.
    const bool may_move = (b->flags & GMEM_MOVEABLE) || (flags & GMEM_MOVEABLE);
    if (!may_move || b->locks) return 0;
    return place(kind, h, *b, size) ? h : 0;
}

// Wraps realloc_body with the accounting. The total changes by the difference in live size, which
// is zero after a failure or a flag change.
HANDLE mem_realloc(Kind kind, HANDLE h, DWORD size, UINT flags, DWORD max) {
    Block* b = block(kind, h);
    if (!b) return 0;
    const DWORD old = b->data ? b->size : 0;
    // Only the growth is charged: going from 100 to 160 bytes tests 60 against the cap.
    if (kind == Kind::Global && !(flags & GMEM_MODIFY) && size > old && over_global_cap(size - old))
        return 0;
    const HANDLE r = realloc_body(kind, h, size, flags, max);
    if (kind == Kind::Global) g_global_bytes += int64_t(b->data ? b->size : 0) - int64_t(old);
    return r;
}

// Returns 0 on success and the handle itself when it is unknown. The lock count is not consulted.
HANDLE mem_free(Kind kind, HANDLE h) {
    Block* b = block(kind, h);
    if (!b) return h;
    // This has to come before drop_data, which clears the pointer that marks the bytes as live.
    if (kind == Kind::Global) g_global_bytes -= b->data ? b->size : 0;
    handles::free(kind, h);
    drop_data(*b);
    delete b;
    return 0;
}

// Only moveable blocks count locks, and the count stops at 255. A fixed block just yields its
// address.
void* mem_lock(Kind kind, HANDLE h) {
    Block* b = block(kind, h);
    if (!b || !b->data) return nullptr;
    if ((b->flags & GMEM_MOVEABLE) && b->locks < 0xFF) ++b->locks;
    return b->data;
}

// TRUE means the block is still locked. FALSE covers both the last unlock and an unknown handle.
BOOL mem_unlock(Kind kind, HANDLE h) {
    Block* b = block(kind, h);
    if (!b) return FALSE;
    if (b->locks) --b->locks;
    return b->locks != 0;
}

// The lock count fills the low byte and the state flags are added to it.
UINT mem_flags(Kind kind, HANDLE h, UINT discardable) {
    Block* b = block(kind, h);
    if (!b) return 0;
    UINT f = b->locks;
    if (b->flags & GMEM_DISCARDABLE) f |= discardable;
    if ((b->flags & GMEM_MOVEABLE) && !b->data) f |= GMEM_DISCARDED;
    if (kind == Kind::Global && (b->flags & GMEM_SHARE)) f |= GMEM_SHARE;
    return f;
}

HANDLE handle_of(Kind kind, LPCVOID p) {
    if (!p) return 0;
    HANDLE h = 0;
    {
        Addresses& a = addresses();
        std::lock_guard g(a.lock);
        // The search finds the first start above p, and the one before it is the candidate. With
        // blocks at 0x1000 and 0x2000, 0x1010 finds 0x2000 and steps back to 0x1000.
        auto it = a.map.upper_bound(uintptr_t(p));
        if (it == a.map.begin()) return 0;
        --it;
        h = it->second;
    }
    Block* b = block(kind, h);
    // The candidate may end before p, so the upper bound is tested too; a pointer into the spare
    // room past the size yields 0.
    if (!b || !b->data || uintptr_t(p) >= uintptr_t(b->data) + (b->size ? b->size : 1)) return 0;
    return h;
}

} // namespace

namespace memory {
void set_task_query(HTASK (*query)()) {
    g_task_query = query;
}

void set_global_cap(DWORD bytes) {
    g_global_cap = bytes;
}
DWORD global_bytes() {
    return DWORD(std::max<int64_t>(g_global_bytes.load(), 0));
}

// Task 0 is ignored because it marks blocks allocated without a known owner.
void free_owned_by(HTASK task) {
    if (!task) return;
    for (Kind kind : {Kind::Global, Kind::Local})
        for (uint32_t h = 1; h < 0xFFFF; ++h)
            if (Block* b = block(kind, HANDLE(h)); b && b->owner == task) mem_free(kind, HANDLE(h));
}
} // namespace memory
} // namespace kestro

using namespace kestro;
using kestro::handles::Kind;

HGLOBAL GlobalAlloc(UINT flags, DWORD size) {
    return mem_alloc(Kind::Global, flags, size, kMaxGlobal);
}
HGLOBAL GlobalReAlloc(HGLOBAL h, DWORD size, UINT flags) {
    return mem_realloc(Kind::Global, h, size, flags, kMaxGlobal);
}
HGLOBAL GlobalFree(HGLOBAL h) {
    return mem_free(Kind::Global, h);
}
LPVOID GlobalLock(HGLOBAL h) {
    return mem_lock(Kind::Global, h);
}
BOOL GlobalUnlock(HGLOBAL h) {
    return mem_unlock(Kind::Global, h);
}
// Reports the requested size, not the rounded room; 0 stands for a discarded block or an unknown
// handle.
DWORD GlobalSize(HGLOBAL h) {
    Block* b = block(Kind::Global, h);
    return b && b->data ? b->size : 0;
}
UINT GlobalFlags(HGLOBAL h) {
    return mem_flags(Kind::Global, h, GMEM_DISCARDABLE);
}
// The zero size selects the discard case, which tests the block's own moveable flag and its locks.
HGLOBAL GlobalDiscard(HGLOBAL h) {
    return GlobalReAlloc(h, 0, GMEM_MOVEABLE);
}
// The handle is returned in both the low and the high word; an unknown pointer gives 0.
DWORD GlobalHandle(LPCVOID p) {
    const HGLOBAL h = handle_of(Kind::Global, p);
    return DWORD(MAKELONG(h, h));
}

void UnlockData(int) {
    // One flat data area per library: there is no data segment to unlock.
}

// sysconf reports failure as -1, which becomes 0 here. The result is held to 0x7FFFFFFF so that it
// stays positive when read as a signed long.
DWORD GetFreeSpace(UINT) {
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    const uint64_t bytes = uint64_t(pages) * uint64_t(size);
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : DWORD(bytes);
}

// Local blocks are limited to 0xFFFF bytes, so their size fits in 16 bits.
HLOCAL LocalAlloc(UINT flags, UINT size) {
    return mem_alloc(Kind::Local, flags, size, 0xFFFF);
}
HLOCAL LocalReAlloc(HLOCAL h, UINT size, UINT flags) {
    return mem_realloc(Kind::Local, h, size, flags, 0xFFFF);
}
HLOCAL LocalFree(HLOCAL h) {
    return mem_free(Kind::Local, h);
}
LPSTR LocalLock(HLOCAL h) {
    return static_cast<LPSTR>(mem_lock(Kind::Local, h));
}
BOOL LocalUnlock(HLOCAL h) {
    return mem_unlock(Kind::Local, h);
}
UINT LocalSize(HLOCAL h) {
    Block* b = block(Kind::Local, h);
    return b && b->data ? UINT(b->size) : 0;
}
UINT LocalFlags(HLOCAL h) {
    return mem_flags(Kind::Local, h, LMEM_DISCARDABLE);
}
HLOCAL LocalHandle(LPCVOID p) {
    return handle_of(Kind::Local, p);
}
