// Back ends of the virtual screen: headless framebuffer, PNG screenshots, SDL2 window.
#include "display.h"
#include "kestro/gdisurface.h"
#include "kestro/wininternal.h"
#include "sdl_backend.h"
#include "shellapi.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kestro::display {

namespace {
// Changed only by select_backend, and only after a switch has succeeded.
Backend g_backend = Backend::Headless;
}

// Returns false only if SDL fails to start; nothing has been hooked up by then and the old back
// end stays selected.
bool select_backend(Backend b) {
    if (b == g_backend) return true;
    if (b == Backend::Sdl) {
        if (!sdl::start(gdi::screen())) return false;
        clipboard::set_host_exchange(sdl::put_clipboard, sdl::get_clipboard);
        sdl::set_drop_handler(shell::drop_host_files);
        sound::set_output({sdl::audio_play, sdl::audio_ready});
        win::set_person_at_desktop(true);
    } else {
        // Clipboard, drop and sound are detached before SDL stops, so that none of them calls into
        // a back end that is gone.
        win::set_person_at_desktop(false);
        clipboard::set_host_exchange(nullptr, nullptr);
        sdl::set_drop_handler(nullptr);
        sound::set_output({});
        sdl::audio_stop();
        sdl::stop();
    }
    g_backend = b;
    return true;
}

Backend backend() {
    return g_backend;
}

void set_quit_handler(std::function<void()> fn) {
    sdl::set_quit_handler(std::move(fn));
}

bool display_available() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x && *x) || (w && *w);
}

void flush() {
    if (g_backend == Backend::Sdl) sdl::flush();
}

// Works only without a window and for sides from 64 to 8192. The surface and the reported metrics
// change together, so that programs see the size they draw on.
bool set_screen_size(int width, int height) {
    if (g_backend != Backend::Headless || width < 64 || height < 64 || width > 8192 ||
        height > 8192)
        return false;
    gdi::resize_screen(width, height);
    win::set_screen_metrics(width, height);
    return true;
}

// Gives 0 by 0 when no SDL window is in use.
void window_size(int& width, int& height) {
    width = height = 0;
    if (g_backend == Backend::Sdl) sdl::window_size(width, height);
}

namespace {

bool write_png(FILE* f, const gdi::Surface& s) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Made before setjmp, so that a jump back from a libpng error does not skip its construction
    // and the buffer is still freed on return.
    std::vector<png_byte> row(size_t(s.width) * 3);
    // libpng reports errors by jumping back here, where setjmp then returns nonzero; any png_ call
    // below may end this way.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            uint32_t c = s.get(x, y);
            // The lowest byte of a pixel is red: 0x00112233 is written as 33, 22, 11 in hex.
            row[size_t(3 * x)] = png_byte(c & 0xFF);
            row[size_t(3 * x + 1)] = png_byte((c >> 8) & 0xFF);
            row[size_t(3 * x + 2)] = png_byte((c >> 16) & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

} // namespace kestro::display

// Written to a temporary file beside the target and renamed over it, so that a failure never
// leaves a half-written screenshot.
EXPORT BOOL SaveScreenshot(LPCSTR path) {
    if (!path || !*path) return FALSE;
    // The process id keeps two processes saving to the same path from sharing one temporary file.
    std::string tmp = std::string(path) + ".tmp" + std::to_string(getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return FALSE;
    bool ok = kestro::display::write_png(f, kestro::gdi::screen());
    // The call stands left of && so that it runs even after a failure; the file must be closed in
    // any case.
    ok = (std::fflush(f) == 0) && ok;
    ok = (fsync(fileno(f)) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    // Renaming only after the data has been flushed and synced keeps an older screenshot intact
    // when any step fails.
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return FALSE;
    }
    return TRUE;
}
