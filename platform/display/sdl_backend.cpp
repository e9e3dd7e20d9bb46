#include "sdl_backend.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace kestro::display::sdl {

namespace {

struct State {
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<uint64_t> requested{0}, presented{0};
    std::atomic<int> win_w{0}, win_h{0};
    std::atomic<InputSink*> sink{nullptr};
    InputSink sinks[2];
    int sink_slot = 0;
    std::function<void()> on_quit;
    // A window still open at exit is closed before the framebuffer goes away.
    ~State() {
        if (thread.joinable()) {
            running = false;
            thread.join();
        }
    }
};

State& st() {
    static State s;
    return s;
}

WPARAM mouse_keys(uint32_t buttons) {
    WPARAM k = 0;
    if (buttons & SDL_BUTTON_LMASK) k |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) k |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) k |= MK_MBUTTON;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) k |= MK_SHIFT;
    if (mod & KMOD_CTRL) k |= MK_CONTROL;
    return k;
}

UINT button_message(uint8_t button, bool down, bool dbl) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        return dbl ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT:
        return dbl ? WM_RBUTTONDBLCLK : down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case SDL_BUTTON_MIDDLE:
        return dbl ? WM_MBUTTONDBLCLK : down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default:
        return 0;
    }
}

void handle(const SDL_Event& e) {
    InputSink* s = st().sink.load();
    switch (e.type) {
    case SDL_MOUSEMOTION:
        if (s && s->mouse)
            s->mouse(WM_MOUSEMOVE, {int16_t(e.motion.x), int16_t(e.motion.y)},
                     mouse_keys(e.motion.state));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // A second click arrives as a double click; the window manager turns it back into a
        // button-down for classes without CS_DBLCLKS.
        UINT msg = button_message(e.button.button, down, down && e.button.clicks == 2);
        if (msg && s && s->mouse)
            s->mouse(msg, {int16_t(e.button.x), int16_t(e.button.y)},
                     mouse_keys(SDL_GetMouseState(nullptr, nullptr)));
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        WPARAM vk = virtual_key(e.key.keysym.sym);
        if (!vk || !s || !s->key) break;
        // Repeat count 1, scan code in bits 16..23, previous state and transition bits.
        LPARAM data = 1 | (LPARAM(e.key.keysym.scancode & 0xFF) << 16);
        if (e.type == SDL_KEYUP)
            data |= LPARAM(0xC0000000u);
        else if (e.key.repeat)
            data |= LPARAM(0x40000000u);
        s->key(e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk, data);
        break;
    }
    case SDL_QUIT:
        if (st().on_quit) st().on_quit();
        break;
    default:
        break;
    }
}

void loop(const gdi::Surface* fb, std::promise<bool> ready) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Plain framebuffer copies; no OpenGL driver is needed.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ready.set_value(false);
        return;
    }
    SDL_Window* win = SDL_CreateWindow("Kestro Pro", 0, 0, fb->width, fb->height, 0);
    SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* tex = ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_XBGR8888,
                                               SDL_TEXTUREACCESS_STREAMING, fb->width, fb->height)
                           : nullptr;
    if (!tex) {
        if (ren) SDL_DestroyRenderer(ren);
        if (win) SDL_DestroyWindow(win);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ready.set_value(false);
        return;
    }
    int w, h;
    SDL_GetWindowSize(win, &w, &h);
    st().win_w = w;
    st().win_h = h;
    ready.set_value(true);
    auto next = std::chrono::steady_clock::now();
    while (st().running) {
        SDL_Event e;
        while (SDL_WaitEventTimeout(&e, 5)) {
            handle(e);
            if (!st().running) break;
        }
        if (std::chrono::steady_clock::now() < next && st().presented >= st().requested) continue;
        // Pixels are COLORREF values, which is XBGR8888 in memory.
        uint64_t want = st().requested.load();
        SDL_UpdateTexture(tex, nullptr, fb->data.data(), fb->stride);
        SDL_RenderCopy(ren, tex, nullptr, nullptr);
        SDL_RenderPresent(ren);
        st().presented = want;
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
    }
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace

bool start(const gdi::Surface& framebuffer) {
    State& s = st();
    if (s.running) return true;
    s.running = true;
    std::promise<bool> ready;
    auto ok = ready.get_future();
    s.thread = std::thread(loop, &framebuffer, std::move(ready));
    if (!ok.get()) {
        s.running = false;
        s.thread.join();
        return false;
    }
    return true;
}

void stop() {
    State& s = st();
    if (!s.running) return;
    s.running = false;
    s.thread.join();
    s.win_w = s.win_h = 0;
}

void flush() {
    State& s = st();
    if (!s.running) return;
    uint64_t want = ++s.requested;
    while (s.running && s.presented < want)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void window_size(int& width, int& height) {
    width = st().win_w;
    height = st().win_h;
}

void set_input(InputSink sink) {
    State& s = st();
    // Two slots so the SDL thread never sees a half-written sink.
    s.sink_slot ^= 1;
    s.sinks[s.sink_slot] = sink;
    s.sink = &s.sinks[s.sink_slot];
}

void set_quit_handler(std::function<void()> fn) {
    // Set before the window opens; the SDL thread only reads it.
    st().on_quit = std::move(fn);
}

WPARAM virtual_key(int k) {
    if (k >= SDLK_a && k <= SDLK_z) return WPARAM('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return WPARAM('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return WPARAM(VK_F1 + (k - SDLK_F1));
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return WPARAM(VK_NUMPAD0 + 1 + (k - SDLK_KP_1));
    switch (k) {
    case SDLK_KP_0:
        return VK_NUMPAD0;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_END:
        return VK_END;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_CAPSLOCK:
        return VK_CAPITAL;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDLK_KP_PLUS:
        return VK_ADD;
    case SDLK_KP_MINUS:
        return VK_SUBTRACT;
    case SDLK_KP_PERIOD:
        return VK_DECIMAL;
    case SDLK_KP_DIVIDE:
        return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR:
        return VK_NUMLOCK;
    case SDLK_SCROLLLOCK:
        return VK_SCROLL;
    default:
        return 0;
    }
}

} // namespace kestro::display::sdl
