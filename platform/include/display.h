// The desktop's virtual screen: a 24-bit framebuffer (default 1024x768) that screen and window
// DCs draw into, shown headless (tests, background use) or in an SDL2 window.
#pragma once

#include "gdi.h"

#include <functional>

// Writes the screen as an 8-bit RGB PNG file (host path). FALSE when it cannot be written; an
// existing file is then left as it was.
EXPORT BOOL SaveScreenshot(LPCSTR path);

// Window DCs (GetDC, BeginPaint, ScrollWindow ...) are declared in gdi.h and built here.

namespace kestro::display {

enum class Backend { Headless, Sdl };

// Switches the back end. Sdl opens a window showing the framebuffer and feeds mouse and keyboard
// to the window manager; it fails (and stays headless) when no display can be opened.
bool select_backend(Backend b);
Backend backend();
// True when $DISPLAY or $WAYLAND_DISPLAY names a display (the host's default choice).
bool display_available();
// Waits until the SDL window shows the framebuffer as it is now (no-op when headless).
void flush();
// Resizes the virtual screen (headless only; cleared to black).
bool set_screen_size(int width, int height);
// Called (on the display thread) when the user closes the SDL window; set it before
// select_backend. The host decides what closing the desktop means.
void set_quit_handler(std::function<void()> fn);
// Size of the SDL window's drawable area (0x0 when headless).
void window_size(int& width, int& height);

// What X11, SDL and the libraries under them keep allocated until exit, as LeakSanitizer
// suppressions for a program that opened the SDL window.
inline const char* window_library_leaks() {
    return "leak:libX11\nleak:libSDL2\nleak:libxcb\nleak:libdbus\nleak:libXi\nleak:libXext\n"
           "leak:libXcursor\nleak:libXrandr\nleak:libfontconfig\nleak:libxkbcommon\nleak:libXss\n"
           "leak:libXfixes\nleak:libGL\nleak:libGLX\nleak:libEGL\nleak:libgallium\nleak:libLLVM\n"
           "leak:swrast\nleak:libglapi\nleak:libdrm\n";
}

} // namespace kestro::display
