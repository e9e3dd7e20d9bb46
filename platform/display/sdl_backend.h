// The SDL2 window of the virtual screen, run on a thread of its own.
#pragma once

#include "kestro/gdisurface.h"
#include "user.h"

#include <functional>

namespace kestro::display::sdl {

bool start(const gdi::Surface& framebuffer);
void stop();
void flush();
void window_size(int& width, int& height);

// Where mouse and keyboard input goes (the window manager installs it).
struct InputSink {
    void (*mouse)(UINT msg, POINT screen, WPARAM keys) = nullptr;
    void (*key)(UINT msg, WPARAM vk, LPARAM data) = nullptr;
};
void set_input(InputSink sink);

// Called on the SDL thread when the window is closed.
void set_quit_handler(std::function<void()> fn);

// SDL key code to virtual key (0 when there is none).
WPARAM virtual_key(int sdl_keycode);

} // namespace kestro::display::sdl
