#include "kestro/handles.h"

#include <array>
#include <mutex>

namespace kestro::handles {
namespace {

struct Slot {
    Kind kind = Kind::None;
    void* obj = nullptr;
};

// Values below this stay free: classic code passes small numbers (COLOR_x + 1) where a
// brush handle goes, and they must never name a live object.
constexpr uint32_t kFirstHandle = 0x40;

struct Table {
    std::mutex lock; // platform threads (serial readers, the display) may allocate too
    std::array<Slot, 0x10000> slots{};
    uint32_t next = kFirstHandle;
    uint32_t used = 0;
};

Table& table() {
    static auto* t = new Table; // never destroyed: handles are freed from destructors at exit
    return *t;
}

} // namespace

uint16_t alloc(Kind kind, void* obj) {
    if (kind == Kind::None) return 0;
    Table& t = table();
    std::lock_guard g(t.lock);
    if (t.used >= 0xFFFF - kFirstHandle) return 0;
    for (;;) {
        uint32_t h = t.next;
        t.next = (t.next >= 0xFFFE) ? kFirstHandle : t.next + 1;
        if (t.slots[h].kind == Kind::None) {
            t.slots[h] = {kind, obj};
            ++t.used;
            return uint16_t(h);
        }
    }
}

void* get(Kind kind, uint16_t h) {
    Table& t = table();
    std::lock_guard g(t.lock);
    const Slot& s = t.slots[h];
    return (h != 0 && s.kind == kind) ? s.obj : nullptr;
}

Kind kind_of(uint16_t h) {
    Table& t = table();
    std::lock_guard g(t.lock);
    return t.slots[h].kind;
}

bool free(Kind kind, uint16_t h) {
    Table& t = table();
    std::lock_guard g(t.lock);
    Slot& s = t.slots[h];
    if (h == 0 || s.kind != kind) return false;
    s = {};
    --t.used;
    return true;
}

bool reset(Kind kind, uint16_t h, void* obj) {
    Table& t = table();
    std::lock_guard g(t.lock);
    Slot& s = t.slots[h];
    if (h == 0 || s.kind != kind) return false;
    s.obj = obj;
    return true;
}

} // namespace kestro::handles
