// The SDL2 window of the virtual screen, run on a thread of its own.
#pragma once

#include "kestro/gdisurface.h"
#include "mmsystem.h"
#include "user.h"

#include <functional>
#include <string>
#include <vector>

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

// CF_TEXT with the host clipboard, through the SDL thread: text in the Windows ANSI set with
// CR LF line ends here, UTF-8 with LF there. get is false when the host clipboard has no text.
void put_clipboard(const char* text);
bool get_clipboard(std::string* text);
// The conversions themselves.
std::string ansi_to_utf8(const std::string& ansi);
std::string utf8_to_ansi(const std::string& utf8);

// Files dropped on the window from the host, with the mouse position on the screen; called on
// the SDL thread once per drop (all the files of one drag together).
void set_drop_handler(void (*fn)(POINT screen, const std::vector<std::string>& host_paths));

// The audio output: the device opens at the first sound; without one the desktop is silent.
void audio_play(const sound::Pcm* pcm, bool sync, bool loop);
// True when a device opens (or is open): what waveOutGetNumDevs counts.
bool audio_ready();
void audio_stop();

// SDL key code to virtual key (0 when there is none).
WPARAM virtual_key(int sdl_keycode);

} // namespace kestro::display::sdl
