// Resources of the modules, compiled from .rc files at build time (platform/rc) and registered
// by module name when the module's code is loaded. Readers (LoadString, dialogs, menus ...)
// find them by module and by type and id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "win16.h"

namespace kestro::resources {

// Resource types, numbered as classically.
enum Type : uint16_t {
    kCursor = 1,
    kBitmap = 2,
    kIcon = 3,
    kMenu = 4,
    kDialog = 5,
    kString = 6,
    kAccelerator = 9,
    kGroupCursor = 12,
    kGroupIcon = 14,
};

// One resource. An id is a number, or a name when `name` is not null (then `id` is 0).
// The data of a string is its characters without a terminating zero; other types define
// their own layout where their reader lives.
struct Resource {
    uint16_t type;
    uint16_t id;
    const char* name;
    const uint8_t* data;
    size_t size;
};

// Called by the generated code; the table must stay valid until unregister_module. A second
// registration of the same module replaces the first. Module names compare ignoring case.
void register_module(const char* module, const Resource* items, size_t count);
void unregister_module(const char* module);

const Resource* find(std::string_view module, uint16_t type, uint16_t id);
const Resource* find(std::string_view module, uint16_t type, std::string_view name);

// The module registry tells which module an instance handle belongs to; until it does, every
// instance is unknown and nothing is found through it.
void set_instance_resolver(std::string (*resolver)(HINSTANCE));
std::string module_of(HINSTANCE instance);

// LoadString by module name: copies at most max - 1 characters and a zero; returns the
// characters copied, 0 when there is no such string.
int load_string(std::string_view module, UINT id, char* buffer, int max);

} // namespace kestro::resources
