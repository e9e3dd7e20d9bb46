// MC lists and their Mom stores, in movable global memory.
#include "mclist.h"

#include <algorithm>
#include <cstring>

namespace ksgrid {
namespace {

constexpr char kMcMagic[4] = {'M', 'C', '1', '0'};
constexpr char kMomMagic[4] = {'M', 'O', 'M', '1'};
constexpr DWORD kInitialMap = 256;

// The head of a list. Its map holds one 4-byte entry per element: the element itself if it has at
// most 4 bytes, otherwise its slot number in the store. The map stays locked for the life of the
// list, so mapPtr can be used without locking.
struct MCListHeader {
    char magic[4];
    WORD storeMode;
    HGLOBAL store;
    DWORD flags;
    WORD count;
    WORD capacity;
    WORD elementSize;
    DWORD mapSize;
    HGLOBAL map;
    uint8_t* mapPtr;
};

// The head of a store. Items of one size lie in several blocks, and a slot number gives block and
// place by division with slotsPerBlock. The used array has one byte per slot and stays locked, so
// usedPtr remains valid.
struct MomStoreHeader {
    char magic[4];
    HGLOBAL blocks[MOM_MAX_BLOCKS];
    DWORD itemCount;
    WORD itemSize;
    WORD growth;
    DWORD slotCount;
    DWORD slotsPerBlock;
    HGLOBAL used;
    uint8_t* usedPtr;
};

// Locks a header for the length of one operation and checks its magic.
template <class H> class Locked {
  public:
    Locked(HGLOBAL h, const char (&magic)[4]) : h_(h) {
        if (!h) return;
        p_ = static_cast<H*>(GlobalLock(h));
        // The size is tested before the magic, so a smaller block is not read as a header.
        if (p_ && (GlobalSize(h) < sizeof(H) || std::memcmp(p_->magic, magic, 4) != 0)) {
            GlobalUnlock(h);
            // With the pointer cleared the object tests false and the destructor does not unlock a
            // second time.
            p_ = nullptr;
        }
    }
    ~Locked() {
        if (p_) GlobalUnlock(h_);
    }
    // A copy would unlock the same block twice.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    explicit operator bool() const { return p_ != nullptr; }
    H* operator->() const { return p_; }

  private:
    HGLOBAL h_;
    H* p_ = nullptr;
};
using List = Locked<MCListHeader>;
using Store = Locked<MomStoreHeader>;

uint32_t* entry(MCListHeader* l, DWORD i) {
    return reinterpret_cast<uint32_t*>(l->mapPtr + size_t(i) * 4);
}

// Enlarges the map by 256 entries, which come zeroed. Callers must fetch entry pointers again
// afterwards, because the block may have moved.
bool grow_map(MCListHeader* l) {
    if (l->mapSize >= 65536) return false;
    const DWORD size = (l->mapSize / 256 + 1) * 256;
    // The lasting lock is released first so that the block can be moved.
    GlobalUnlock(l->map);
    const HGLOBAL h = GlobalReAlloc(l->map, size * 4, GMEM_MOVEABLE | GMEM_ZEROINIT);
    auto* p = static_cast<uint8_t*>(GlobalLock(h ? h : l->map));
    if (!h || !p) {
        // If the growth fails the old block still exists, but its address after the new lock may
        // differ, so mapPtr is refreshed.
        if (p) l->mapPtr = p;
        return false;
    }
    l->map = h;
    l->mapSize = size;
    l->mapPtr = p;
    return true;
}

// The capacity is a limit on the count, not memory set aside; the map grows only when its entries
// run out.
bool room_for_one(MCListHeader* l) {
    if (l->count >= l->capacity) return false;
    return l->count < l->mapSize || grow_map(l);
}

// Gives the store memory for slots [S, N): every block from the last one used to the one
// holding slot N - 1 gets its full share, so a growth may span several blocks.
bool grow_store(MomStoreHeader* s) {
    const DWORD S = s->slotCount, P = s->slotsPerBlock, N = S + s->growth;
    if (N + 1562 >= 65520 || (N - 1) / P + 1 > MOM_MAX_BLOCKS) return false;
    // With P 100, S 90 and a growth of 30, N is 120: block 0 is brought up to 100 slots and block
    // 1 gets 20.
    for (DWORD b = S / P; b <= (N - 1) / P; ++b) {
        const DWORD slots = std::min(P, N - b * P);
        const DWORD bytes = slots * s->itemSize;
        if (!s->blocks[b]) {
            s->blocks[b] = GlobalAlloc(GHND, bytes);
            // Giving up here leaves slotCount unchanged. Blocks already enlarged are kept, and a
            // later attempt finds them big enough.
            if (!s->blocks[b]) return false;
        } else if (GlobalSize(s->blocks[b]) < bytes) {
            const HGLOBAL h = GlobalReAlloc(s->blocks[b], bytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
            if (!h) return false;
            s->blocks[b] = h;
        }
    }
    GlobalUnlock(s->used);
    // The added bytes are zero, which marks the new slots as free.
    const HGLOBAL u = GlobalReAlloc(s->used, N, GMEM_MOVEABLE | GMEM_ZEROINIT);
    auto* p = static_cast<uint8_t*>(GlobalLock(u ? u : s->used));
    if (p) s->usedPtr = p;
    if (!u || !p) return false;
    s->used = u;
    // The new slots count only now, when both their memory and their used bytes exist.
    s->slotCount = N;
    return true;
}

// The slot's bytes, with its block locked; unlock with release_slot.
uint8_t* lock_slot(MomStoreHeader* s, DWORD slot) {
    const DWORD b = slot / s->slotsPerBlock;
    if (b >= MOM_MAX_BLOCKS || !s->blocks[b]) return nullptr;
    auto* p = static_cast<uint8_t*>(GlobalLock(s->blocks[b]));
    if (!p) return nullptr;
    const DWORD at = (slot % s->slotsPerBlock) * s->itemSize;
    // The item must lie wholly inside the memory the block really has, not just inside its planned
    // share.
    if (at + s->itemSize > GlobalSize(s->blocks[b])) {
        GlobalUnlock(s->blocks[b]);
        return nullptr;
    }
    return p + at;
}
void release_slot(MomStoreHeader* s, DWORD slot) {
    GlobalUnlock(s->blocks[slot / s->slotsPerBlock]);
}

// Returns 1 on success and 0 on failure, the reverse of mc_read_write. A slot that is not in use
// is refused for reading and for writing.
WORD mom_read_write(HGLOBAL h, void* buffer, WORD itemSize, DWORD slot, bool read) {
    Store s(h, kMomMagic);
    if (!s || !buffer || itemSize != s->itemSize || slot >= s->slotCount || !s->usedPtr[slot])
        return 0;
    uint8_t* p = lock_slot(s.operator->(), slot);
    if (!p) return 0;
    if (read)
        std::memcpy(buffer, p, itemSize);
    else
        std::memcpy(p, buffer, itemSize);
    release_slot(s.operator->(), slot);
    return 1;
}

WORD mc_read_write(HGLOBAL h, void* buffer, WORD index, bool read) {
    List l(h, kMcMagic);
    if (!l || !buffer || index >= l->count) return 1;
    uint32_t* e = entry(l.operator->(), index);
    // The entry is the slot number here, and the store's result is turned round to the list's
    // convention of 0 for success.
    if (l->storeMode) return mom_read_write(l->store, buffer, l->elementSize, *e, read) ? 0 : 1;
    if (read)
        std::memcpy(buffer, e, l->elementSize);
    else
        std::memcpy(e, buffer, l->elementSize);
    return 0;
}

// The entry for a new element: its slot in store mode, else its bytes in a zeroed value.
bool make_entry(MCListHeader* l, const void* element, uint32_t& out) {
    if (l->storeMode) {
        DWORD slot = 0;
        if (!MomAddItem(l->store, element, l->elementSize, &slot)) return false;
        out = slot;
        return true;
    }
    // Elements shorter than 4 bytes leave the rest of the entry zero, so no stray bytes get into
    // the map.
    out = 0;
    std::memcpy(&out, element, l->elementSize);
    return true;
}

} // namespace

// Creates an empty list and returns 0, or 1 on failure. Elements of more than 4 bytes get a store
// of their own, which the list then owns.
WORD MCAlloc(DWORD flags, WORD elementSize, WORD capacity, WORD growth, HGLOBAL* out) {
    // Bit 0 of flags requires 4-byte elements. A capacity of 0xFFFF is refused, so the count stays
    // below the largest WORD.
    if (!out || elementSize == 0 || capacity == 0xFFFF || ((flags & 1) && elementSize != 4))
        return 1;
    HGLOBAL store = 0;
    if (elementSize > 4 && !(store = MomAlloc(MOM_FLAGS, elementSize, capacity, growth))) return 1;
    const HGLOBAL h = GlobalAlloc(GHND, sizeof(MCListHeader));
    const HGLOBAL map = h ? GlobalAlloc(GHND, kInitialMap * 4) : 0;
    auto* mp = map ? static_cast<uint8_t*>(GlobalLock(map)) : nullptr;
    auto* l = mp ? static_cast<MCListHeader*>(GlobalLock(h)) : nullptr;
    // Each step depends on the one before, so this one test catches any failure, and whatever was
    // obtained is given back.
    if (!l) {
        if (mp) GlobalUnlock(map);
        if (map) GlobalFree(map);
        if (h) GlobalFree(h);
        if (store) MomFree(store);
        return 1;
    }
    std::memcpy(l->magic, kMcMagic, 4);
    l->storeMode = elementSize > 4;
    l->store = store;
    l->flags = flags;
    l->capacity = capacity;
    l->elementSize = elementSize;
    l->mapSize = kInitialMap;
    l->map = map;
    l->mapPtr = mp;
    // Only the header is unlocked; the map keeps its lock until MCFree or a growth.
    GlobalUnlock(h);
    *out = h;
    return 0;
}

// Can only raise the limit. No memory is touched, since the map grows as elements arrive.
WORD MCReAlloc(HGLOBAL h, WORD capacity) {
    List l(h, kMcMagic);
    if (!l || capacity <= l->capacity || capacity == 0xFFFF) return 1;
    l->capacity = capacity;
    return 0;
}

WORD MCFree(HGLOBAL h) {
    HGLOBAL map = 0, store = 0;
    {
        List l(h, kMcMagic);
        if (!l) return 1;
        // If the store cannot be freed the list is left in place, so the call can be repeated.
        if (l->store && MomFree(l->store)) return 1;
        l->store = 0;
        // The handle is saved because the header must be unlocked, at the end of this block,
        // before it is freed.
        map = l->map;
        // Wiping the magic makes a later lock through this handle fail the check if the memory can
        // still be reached.
        std::memset(l->magic, 0, 4);
    }
    (void)store;
    // Ends the lock that was held since the list was made.
    GlobalUnlock(map);
    GlobalFree(map);
    GlobalFree(h);
    return 0;
}

WORD MCRecAdd(HGLOBAL h, const void* element, WORD* index) {
    List l(h, kMcMagic);
    if (!l || !element || !room_for_one(l.operator->())) return 1;
    MCListHeader* p = l.operator->();
    if (p->flags == MC_SORTED) {
        uint32_t v;
        std::memcpy(&v, element, 4);
        WORD at = 0;
        // Equal values are passed over, so a duplicate goes behind its equals: adding 20 to 10,
        // 20, 20, 30 puts it at index 3.
        while (at < p->count && *entry(p, at) <= v)
            ++at;
        // The space for the extra entry was secured by room_for_one, which may also have moved the
        // map; entries are therefore looked up only after it.
        std::memmove(entry(p, at + 1), entry(p, at), size_t(p->count - at) * 4);
        *entry(p, at) = v;
        if (index) *index = at;
    } else {
        uint32_t e;
        if (!make_entry(p, element, e)) return 1;
        *entry(p, p->count) = e;
        if (index) *index = p->count;
    }
    ++p->count;
    return 0;
}

// An index equal to the count is allowed and appends.
WORD MCRecInsert(HGLOBAL h, const void* element, WORD index) {
    List l(h, kMcMagic);
    if (!l || !element || index > l->count || !room_for_one(l.operator->())) return 1;
    MCListHeader* p = l.operator->();
    if (p->flags == MC_SORTED) {
        // The list is searched in order: an insert that would break it is refused.
        uint32_t v;
        std::memcpy(&v, element, 4);
        // Equal neighbours are accepted. In 10, 30 the value 20 may go in at index 1, but not at
        // 0, where 10 would follow it.
        if ((index > 0 && *entry(p, index - 1) > v) || (index < p->count && *entry(p, index) < v))
            return 1;
    }
    uint32_t e;
    // The entry is made before the others are shifted, so a full store leaves the list unchanged.
    if (!make_entry(p, element, e)) return 1;
    std::memmove(entry(p, index + 1), entry(p, index), size_t(p->count - index) * 4);
    *entry(p, index) = e;
    ++p->count;
    return 0;
}

WORD MCRecDel(HGLOBAL h, WORD index) {
    List l(h, kMcMagic);
    if (!l || index >= l->count) return 1;
    MCListHeader* p = l.operator->();
    // The slot is released first; if that fails the entry stays and the list still matches its
    // store.
    if (p->storeMode && !MomDelItem(p->store, *entry(p, index))) return 1;
    std::memmove(entry(p, index), entry(p, index + 1), size_t(p->count - index - 1) * 4);
    --p->count;
    return 0;
}

WORD MCRecDelAll(HGLOBAL h) {
    List l(h, kMcMagic);
    if (!l) return 1;
    MCListHeader* p = l.operator->();
    WORD result = 0;
    if (p->storeMode)
        for (WORD i = 0; i < p->count; ++i)
            result = MomDelItem(p->store, *entry(p, i)) ? 0 : 1;
    // The map keeps its size, so refilling the list up to there needs no new memory.
    p->count = 0;
    return result;
}

// Here to is the element's final position: moving 0 to 2 in A, B, C, D gives B, C, A, D. Only the
// entries move; items in a store keep their slots.
WORD MCRecMove(HGLOBAL h, WORD from, WORD to) {
    List l(h, kMcMagic);
    if (!l || from >= l->count || to >= l->count || from == to) return 1;
    MCListHeader* p = l.operator->();
    const uint32_t e = *entry(p, from);
    if (from < to)
        std::memmove(entry(p, from), entry(p, from + 1), size_t(to - from) * 4);
    else
        std::memmove(entry(p, to + 1), entry(p, to), size_t(from - to) * 4);
    *entry(p, to) = e;
    return 0;
}

// An invalid handle also gives 0, so the result does not tell it from an empty list.
WORD MCGetCurRecCount(HGLOBAL h) {
    List l(h, kMcMagic);
    return l ? l->count : 0;
}

WORD MCGetCapacity(HGLOBAL h) {
    List l(h, kMcMagic);
    return l ? l->capacity : 0;
}

WORD MCRecRead(HGLOBAL h, void* buffer, WORD index) {
    return mc_read_write(h, buffer, index, true);
}

WORD MCRecWrite(HGLOBAL h, const void* buffer, WORD index) {
    return mc_read_write(h, const_cast<void*>(buffer), index, false);
}

// Works only on a list whose flags are MC_SORTED, and returns 3 for every failure, a missing value
// included.
WORD MCRecFind(HGLOBAL h, const DWORD* value, WORD* index) {
    List l(h, kMcMagic);
    if (!l || !value || l->flags != MC_SORTED) return 3;
    MCListHeader* p = l.operator->();
    WORD at = 0;
    // Stops at the first entry that is not smaller, so among duplicates the lowest index is found.
    while (at < p->count && *entry(p, at) < *value)
        ++at;
    if (at == p->count || *entry(p, at) != *value) return 3;
    if (index) *index = at;
    return 0;
}

HGLOBAL MCStoreOf(HGLOBAL h) {
    List l(h, kMcMagic);
    return l ? l->store : 0;
}

DWORD MCMapSize(HGLOBAL h) {
    List l(h, kMcMagic);
    return l ? l->mapSize : 0;
}

HGLOBAL MomAlloc(DWORD flags, WORD itemSize, DWORD, WORD growth) {
    if (itemSize == 0 || !(flags & MOM_FLAGS)) return 0;
    // Keeps a block within 65535 bytes: items of 100 bytes give 655 slots per block.
    const DWORD per = 65535 / itemSize;
    const DWORD first = std::min<DWORD>(growth, per);
    const HGLOBAL h = GlobalAlloc(GHND, sizeof(MomStoreHeader));
    // At least one item is allocated even for a growth of 0, although slotCount then starts at 0
    // and the first add has to grow the store.
    const HGLOBAL b0 = h ? GlobalAlloc(GHND, std::max<DWORD>(first, 1) * itemSize) : 0;
    const HGLOBAL used = b0 ? GlobalAlloc(GHND, std::max<DWORD>(first, 1)) : 0;
    auto* up = used ? static_cast<uint8_t*>(GlobalLock(used)) : nullptr;
    auto* s = up ? static_cast<MomStoreHeader*>(GlobalLock(h)) : nullptr;
    if (!s) {
        if (up) GlobalUnlock(used);
        for (HGLOBAL x : {used, b0, h})
            if (x) GlobalFree(x);
        return 0;
    }
    std::memcpy(s->magic, kMomMagic, 4);
    s->blocks[0] = b0;
    s->itemSize = itemSize;
    // A minimum of 8 ensures that each growth really adds slots.
    s->growth = std::max<WORD>(growth, 8);
    s->slotCount = first;
    s->slotsPerBlock = per;
    s->used = used;
    s->usedPtr = up;
    GlobalUnlock(h);
    return h;
}

// Returns 0 on success and the handle itself on failure, as GlobalFree does.
HGLOBAL MomFree(HGLOBAL h) {
    HGLOBAL used = 0;
    {
        Store s(h, kMomMagic);
        if (!s) return h;
        for (HGLOBAL& b : s->blocks) {
            if (!b) continue;
            if (GlobalFree(b)) return h;
            // Clearing each handle once freed lets a repeated call after a failure carry on with
            // the remaining blocks.
            b = 0;
        }
        used = s->used;
        std::memset(s->magic, 0, 4);
    }
    GlobalUnlock(used);
    GlobalFree(used);
    GlobalFree(h);
    return 0;
}

WORD MomAddItem(HGLOBAL h, const void* item, WORD itemSize, DWORD* slot) {
    Store s(h, kMomMagic);
    if (!s || !item || itemSize != s->itemSize || s->itemCount == 0x7FFFFFFF) return 0;
    MomStoreHeader* p = s.operator->();
    // The store grows only when every slot is taken; slots freed earlier are used up first.
    if (p->itemCount >= p->slotCount && !grow_store(p)) return 0;
    DWORD free_slot = 0;
    // The lowest free slot wins, so slot numbers do not follow the order of adding.
    while (free_slot < p->slotCount && p->usedPtr[free_slot])
        ++free_slot;
    if (free_slot == p->slotCount) return 0;
    uint8_t* at = lock_slot(p, free_slot);
    // The slot is marked as used only after it could be locked, so a failure here leaves it free.
    if (!at) return 0;
    p->usedPtr[free_slot] = 1;
    std::memcpy(at, item, itemSize);
    release_slot(p, free_slot);
    ++p->itemCount;
    if (slot) *slot = free_slot;
    return 1;
}

WORD MomDelItem(HGLOBAL h, DWORD slot) {
    Store s(h, kMomMagic);
    if (!s || slot >= s->slotCount || !s->usedPtr[slot]) return 0;
    // Only the mark is cleared. The bytes stay until the slot is reused, and the other items keep
    // their slot numbers.
    s->usedPtr[slot] = 0;
    --s->itemCount;
    return 1;
}

DWORD MomGetItemCount(HGLOBAL h) {
    Store s(h, kMomMagic);
    return s ? s->itemCount : 0;
}

WORD MomReadItem(HGLOBAL h, void* buffer, WORD itemSize, DWORD slot) {
    return mom_read_write(h, buffer, itemSize, slot, true);
}

WORD MomWriteItem(HGLOBAL h, const void* buffer, WORD itemSize, DWORD slot) {
    return mom_read_write(h, const_cast<void*>(buffer), itemSize, slot, false);
}

WORD MomIsHandle(HGLOBAL h) {
    Store s(h, kMomMagic);
    // Besides a valid header, the first block must exist and have a size.
    return s && s->blocks[0] && GlobalSize(s->blocks[0]) ? 1 : 0;
}

DWORD MomSlotCount(HGLOBAL h) {
    Store s(h, kMomMagic);
    return s ? s->slotCount : 0;
}

DWORD MomSlotsPerBlock(HGLOBAL h) {
    Store s(h, kMomMagic);
    return s ? s->slotsPerBlock : 0;
}

} // namespace ksgrid
