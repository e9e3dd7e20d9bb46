// The registry of compiled module resources, and LoadString over it.
#include "kestro/resources.h"

#include "kernel.h"

#include <cstring>
#include <map>
#include <mutex>

namespace kestro::resources {
namespace {

// The registry borrows items and copies nothing, so a module's array must stay alive and in place
// from register_module until it is unregistered and the last pointer handed out by find is
// dropped.
struct Table {
    const Resource* items;
    size_t count;
};

struct Registry {
    std::mutex lock; // modules load from the host's start-up and from LoadLibrary
    std::map<std::string, Table> modules;
    std::string (*resolver)(HINSTANCE) = nullptr;
};

Registry& registry() {
    static auto* r = new Registry; // never destroyed: modules unregister at exit
    return *r;
}

std::string key(std::string_view module) {
    return ansi::upper(module);
}

// Returns the first match in array order, so an earlier duplicate hides a later one. The match
// runs with the lock held and must not call back into the registry, because the mutex is not
// recursive.
template <class Match> const Resource* lookup(std::string_view module, Match match) {
    Registry& r = registry();
    std::lock_guard g(r.lock);
    auto it = r.modules.find(key(module));
    if (it == r.modules.end()) return nullptr;
    for (size_t i = 0; i < it->second.count; ++i)
        if (match(it->second.items[i])) return &it->second.items[i];
    return nullptr;
}

} // namespace

// Registering a name again, in whatever case, replaces the earlier table instead of adding to it.
void register_module(const char* module, const Resource* items, size_t count) {
    if (!module) return;
    Registry& r = registry();
    std::lock_guard g(r.lock);
    r.modules[key(module)] = {items, count};
}

void unregister_module(const char* module) {
    if (!module) return;
    Registry& r = registry();
    std::lock_guard g(r.lock);
    r.modules.erase(key(module));
}

// An entry that has a name is never found by number, even if its id field equals the one asked
// for.
const Resource* find(std::string_view module, uint16_t type, uint16_t id) {
    return lookup(module,
                  [&](const Resource& x) { return x.type == type && !x.name && x.id == id; });
}

const Resource* find(std::string_view module, uint16_t type, std::string_view name) {
    const std::string want = ansi::upper(name);
    return lookup(module, [&](const Resource& x) {
        return x.type == type && x.name && ansi::upper(x.name) == want;
    });
}

void set_instance_resolver(std::string (*resolver)(HINSTANCE)) {
    Registry& r = registry();
    std::lock_guard g(r.lock);
    r.resolver = resolver;
}

std::string module_of(HINSTANCE instance) {
    std::string (*resolver)(HINSTANCE);
    {
        Registry& r = registry();
        std::lock_guard g(r.lock);
        // The pointer is copied out so that the resolver runs without the lock and may itself use
        // the registry.
        resolver = r.resolver;
    }
    return resolver ? resolver(instance) : std::string();
}

int load_string(std::string_view module, UINT id, char* buffer, int max) {
    if (!buffer || max <= 0) return 0;
    const Resource* res = find(module, kString, uint16_t(id));
    if (!res) {
        buffer[0] = 0;
        return 0;
    }
    // One byte is kept for the terminator: with max 5 and a resource of 10 bytes, n is 4 and
    // buffer[4] becomes the zero.
    const size_t n = res->size < size_t(max - 1) ? res->size : size_t(max - 1);
    std::memcpy(buffer, res->data, n);
    buffer[n] = 0;
    return int(n);
}

} // namespace kestro::resources

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int max) {
    const std::string module = kestro::resources::module_of(instance);
    if (module.empty()) {
        if (buffer && max > 0) buffer[0] = 0;
        return 0;
    }
    return kestro::resources::load_string(module, id, buffer, max);
}
