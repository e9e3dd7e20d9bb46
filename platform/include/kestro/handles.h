// One 16-bit handle space for every kind of object of the platform layer (windows, memory,
// GDI objects, files, modules, tasks ...). Values are unique across kinds, so a handle of
// one kind is never mistaken for another; 0 to 0x3F and 0xFFFF are never handed out.
#pragma once

#include <cstdint>

namespace kestro::handles {

enum class Kind : uint8_t {
    None = 0,
    Window, Global, Local, File, Module, Instance, Task,
    Dc, Pen, Brush, Font, Bitmap, Region, Palette,
    Menu, Icon, Cursor, Accel, Hook, Resource, Comm, Dde, Other, MetaFile,
};

// Allocates a fresh handle for obj; returns 0 when the space is full.
// Freed values are reused only after the rest of the space (round robin).
uint16_t alloc(Kind kind, void* obj);
// The object behind h when h is live and of this kind, else nullptr.
void* get(Kind kind, uint16_t h);
Kind kind_of(uint16_t h);
// Frees h when it is live and of this kind; returns false otherwise.
bool free(Kind kind, uint16_t h);
// Replaces the object behind a live handle (e.g. after a reallocation).
bool reset(Kind kind, uint16_t h, void* obj);

template <class T> T* get_as(Kind kind, uint16_t h) { return static_cast<T*>(get(kind, h)); }

}  // namespace kestro::handles
