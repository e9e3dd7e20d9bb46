/*
 * Shows a framebuffer in an SDL window, carries host input, file drops and clipboard text between
 * host and desktop, and plays sound. start() launches one thread whose loop() makes the window,
 * then repeats three steps: pass events through handle() to the installed handlers, serve the
 * clipboard, paint a frame. Other threads reach it through one shared State, with atomics for
 * flags and counters and a mutex with a condition variable for the clipboard. The quit handler
 * must be set before start(), and the framebuffer must outlive stop(). Audio has its own state and
 * lock and does not need the window.
 */
#include "sdl_backend.h"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace kestro::display::sdl {

namespace {

struct State {
    std::thread thread;
    std::atomic<bool> running{false};
    // flush() raises requested and waits until presented has caught up; the SDL thread is the one
    // that writes presented.
    std::atomic<uint64_t> requested{0}, presented{0};
    std::atomic<int> win_w{0}, win_h{0};
    std::atomic<InputSink*> sink{nullptr};
    InputSink sinks[2];
    // Index of the slot last published through sink; set_input() writes the other one.
    int sink_slot = 0;
    std::function<void()> on_quit;
    // Clipboard requests, served by the SDL thread between events.
    std::mutex clip_mu;
    std::condition_variable clip_cv;
    // Empty when no put is pending, so an empty string can still be put as a text of its own.
    std::optional<std::string> clip_put;
    bool clip_get_wanted = false;
    bool clip_get_done = false;
    bool clip_get_ok = false;
    std::string clip_got;
    // File drops: the files of the drag under way and the last mouse position.
    std::atomic<void (*)(POINT, const std::vector<std::string>&)> on_drop{nullptr};
    // These three fields have no lock because they are touched on the SDL thread alone, in
    // handle() and deliver_drop().
    std::vector<std::string> dropping;
    bool drop_open = false;
    POINT mouse{0, 0};
    // A window still open at exit is closed before the framebuffer goes away.
    ~State() {
        // After stop() the thread is already joined and this does nothing. Destroying a
        // std::thread that is still joinable would end the process.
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

// Joins the button mask given by the caller with the Shift and Ctrl state at the time of the call,
// so it belongs on the SDL thread, next to the event it describes.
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

// A double click outranks the down flag, and the caller sets dbl on presses only. Buttons other
// than these three give 0, which handle() takes as nothing to send.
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

// Code points of the Windows ANSI set 0x80..0x9F; the rest is Latin-1.
constexpr char16_t kAnsi80[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Runs on the SDL thread once per turn of loop(). A pending put is applied before a pending get,
// so a caller that puts and then gets reads its own text back.
void serve_clipboard() {
    State& s = st();
    std::unique_lock lk(s.clip_mu);
    if (s.clip_put) {
        SDL_SetClipboardText(s.clip_put->c_str());
        s.clip_put.reset();
    }
    if (s.clip_get_wanted) {
        s.clip_get_wanted = false;
        s.clip_get_ok = false;
        if (SDL_HasClipboardText()) {
            if (char* t = SDL_GetClipboardText()) {
                s.clip_got = t;
                s.clip_get_ok = true;
                SDL_free(t);
            }
        }
        // Set even when there was no text: the waiter must wake up and find clip_get_ok false
        // instead of sitting out its time limit.
        s.clip_get_done = true;
        s.clip_cv.notify_all();
    }
}

void deliver_drop() {
    std::vector<std::string> files;
    // The list is emptied before the handler runs, so the next drop starts fresh. With no handler
    // installed the files are simply discarded.
    files.swap(st().dropping);
    if (auto fn = st().on_drop.load(); fn && !files.empty()) fn(st().mouse, files);
}

void handle(const SDL_Event& e) {
    // Read once, so that the null checks and the call below use the same sink even if set_input()
    // swaps it meanwhile.
    InputSink* s = st().sink.load();
    switch (e.type) {
    case SDL_DROPBEGIN:
        st().drop_open = true;
        st().dropping.clear();
        break;
    case SDL_DROPFILE:
        if (e.drop.file) {
            st().dropping.push_back(e.drop.file);
            // SDL hands the string over to the receiver of the event, so it is freed here once
            // copied.
            SDL_free(e.drop.file);
        }
        if (!st().drop_open) deliver_drop(); // a drop without its begin and end
        break;
    case SDL_DROPCOMPLETE:
        st().drop_open = false;
        deliver_drop();
        break;
    case SDL_MOUSEMOTION:
        // Kept up to date even without a sink, because deliver_drop() reports this position.
        st().mouse = {int16_t(e.motion.x), int16_t(e.motion.y)};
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
        // Button events carry no mask of the buttons held, unlike motion events, so it is asked
        // from SDL. Only a click count of exactly 2 is a double click: three quick presses come
        // out as down, double click, down.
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
        // For the A key, SDL scan code 4, the first press gives 0x00040001, an automatic repeat
        // 0x40040001 and the release 0xC0040001.
        if (e.type == SDL_KEYUP)
            data |= LPARAM(0xC0000000u);
        else if (e.key.repeat)
            data |= LPARAM(0x40000000u);
        s->key(e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk, data);
        break;
    }
    case SDL_QUIT:
        // This runs on the SDL thread and does not end the loop. The handler must not call stop(),
        // which would join the very thread it runs on.
        if (st().on_quit) st().on_quit();
        break;
    default:
        break;
    }
}

// Body of the SDL thread. The promise is answered once on each way through, since start() blocks
// on it; fb is borrowed and read again for each frame.
void loop(const gdi::Surface* fb, std::promise<bool> ready) {
    // Keeps SDL from turning SIGINT and SIGTERM into quit events. The hints come before the video
    // subsystem starts so that it sees them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // Plain framebuffer copies; no OpenGL driver is needed.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ready.set_value(false);
        return;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPBEGIN, SDL_ENABLE);
    SDL_EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
    // Flags of 0 give a window that cannot be resized, so window coordinates match framebuffer
    // pixels one to one.
    SDL_Window* win = SDL_CreateWindow("Kestro Pro", 0, 0, fb->width, fb->height, 0);
    SDL_Renderer* ren = win ? SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* tex = ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_XBGR8888,
                                               SDL_TEXTUREACCESS_STREAMING, fb->width, fb->height)
                           : nullptr;
    // Each step above yields null if the one before it failed, so testing the texture covers all
    // three.
    if (!tex) {
        if (ren) SDL_DestroyRenderer(ren);
        if (win) SDL_DestroyWindow(win);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ready.set_value(false);
        return;
    }
    int w, h;
    SDL_GetWindowSize(win, &w, &h);
    // Stored before the promise is answered, so window_size() is right as soon as start() returns
    // true.
    st().win_w = w;
    st().win_h = h;
    ready.set_value(true);
    auto next = std::chrono::steady_clock::now();
    while (st().running) {
        SDL_Event e;
        // Drains the queue and ends after 5 ms without an event, which also paces the outer loop
        // and bounds how long an idle thread takes to notice that running was cleared.
        while (SDL_WaitEventTimeout(&e, 5)) {
            handle(e);
            if (!st().running) break;
        }
        serve_clipboard();
        // A frame is due once 16 ms have passed since the last one, or at once when a flush waits:
        // with requested at 5 and presented at 4 the paint is not put off.
        if (std::chrono::steady_clock::now() < next && st().presented >= st().requested) continue;
        // Pixels are COLORREF values, which is XBGR8888 in memory.
        uint64_t want = st().requested.load();
        // The request count is read before the pixels are copied. Read afterwards, it could
        // include a flush whose drawing came too late for this copy, and that flush would return
        // with its pixels not shown.
        SDL_UpdateTexture(tex, nullptr, fb->data.data(), fb->stride);
        SDL_RenderCopy(ren, tex, nullptr, nullptr);
        SDL_RenderPresent(ren);
        st().presented = want;
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
    }
    {
        // Nobody waits for an answer once the window is gone.
        std::lock_guard lk(st().clip_mu);
        st().clip_get_done = true;
        st().clip_get_ok = false;
        st().clip_cv.notify_all();
    }
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace

// Blocks until the window exists or has failed. When already running it returns true and ignores
// the argument, so the first framebuffer stays in use.
bool start(const gdi::Surface& framebuffer) {
    State& s = st();
    if (s.running) return true;
    // Set before the thread exists, because loop() leaves as soon as it finds running false.
    s.running = true;
    std::promise<bool> ready;
    auto ok = ready.get_future();
    s.thread = std::thread(loop, &framebuffer, std::move(ready));
    if (!ok.get()) {
        s.running = false;
        // Joined even on failure; a later start() assigns to s.thread, which must not be joinable
        // then.
        s.thread.join();
        return false;
    }
    return true;
}

// Returns once the thread has closed the window, after which the framebuffer is no longer read. It
// must not be called on the SDL thread.
void stop() {
    State& s = st();
    if (!s.running) return;
    s.running = false;
    s.thread.join();
    s.win_w = s.win_h = 0;
}

// Waits for a frame copied after this call. With requested at 7 the caller waits for 8; a second
// caller waits for 9, and one frame that read 9 releases both. Called on the SDL thread it would
// wait for itself.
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
    // Published last, once the slot is filled; an event in progress may go on using the previous
    // slot, which is left as it was. Calls must not overlap, as the slot index has no lock.
    s.sink = &s.sinks[s.sink_slot];
}

void set_drop_handler(void (*fn)(POINT, const std::vector<std::string>&)) {
    st().on_drop = fn;
}

namespace {

// The audio device and its lock. A dev of 0 means closed, have is the format conversions aim at,
// and tried stops a failed open from being repeated with each sound.
struct Audio {
    std::mutex mu;
    SDL_AudioDeviceID dev = 0;
    SDL_AudioSpec have{};
    bool tried = false;
};
Audio& audio() {
    static Audio a;
    return a;
}

// Opens the device at the first sound; false (and silent from then on) when there is none.
bool audio_open(Audio& a) {
    // The caller holds a.mu.
    if (a.dev) return true;
    if (a.tried) return false;
    a.tried = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    // No callback is set, which puts the device in queue mode for SDL_QueueAudio. The last 0
    // allows no format changes, so SDL itself bridges any difference to the hardware.
    a.dev = SDL_OpenAudioDevice(nullptr, 0, &want, &a.have, 0);
    if (!a.dev) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens devices paused; without this the queue would never drain.
    SDL_PauseAudioDevice(a.dev, 0);
    return true;
}

} // namespace

void audio_play(const sound::Pcm* pcm, bool sync, bool loop) {
    Audio& a = audio();
    std::unique_lock lk(a.mu);
    if (!audio_open(a)) return;
    // Cleared before pcm is checked, so a null or empty sound serves to silence the one playing.
    SDL_ClearQueuedAudio(a.dev);
    if (!pcm || pcm->samples.empty() || pcm->channels < 1 || pcm->rate < 1) return;
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_S16SYS, Uint8(pcm->channels), pcm->rate, a.have.format,
                          a.have.channels, a.have.freq) < 0)
        return;
    const size_t bytes = pcm->samples.size() * sizeof(int16_t);
    // The conversion works in place and needs room to grow. One second of mono at 22050 Hz is
    // 44100 bytes and becomes 88200 in stereo.
    std::vector<uint8_t> buf(bytes * size_t(cvt.len_mult));
    std::memcpy(buf.data(), pcm->samples.data(), bytes);
    cvt.len = int(bytes);
    cvt.buf = buf.data();
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return;
    const Uint32 len = Uint32(cvt.needed ? cvt.len_cvt : cvt.len);
    // A looping sound is queued over and over for a while; the next sound replaces it.
    for (int i = 0; i < (loop ? 30 : 1); ++i)
        SDL_QueueAudio(a.dev, buf.data(), len);
    if (!sync) return;
    // The sample count covers all channels: 44100 samples in 2 channels at 22050 Hz last 1000 ms.
    // One second is added as a limit in case the queue never drains.
    const auto ms =
        uint64_t(pcm->samples.size()) * 1000 / uint64_t(pcm->channels) / uint64_t(pcm->rate);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms + 1000);
    while (SDL_GetQueuedAudioSize(a.dev) > 0 && std::chrono::steady_clock::now() < until) {
        // The lock is released while sleeping so that another thread can replace the sound or call
        // audio_stop(). The device is read afresh each round, and a closed one reports an empty
        // queue.
        lk.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lk.lock();
    }
}

// Opens the device if need be, so asking has the same effect as a first sound.
bool audio_ready() {
    Audio& a = audio();
    std::lock_guard lk(a.mu);
    return audio_open(a);
}

void audio_stop() {
    Audio& a = audio();
    std::lock_guard lk(a.mu);
    if (a.dev) {
        SDL_CloseAudioDevice(a.dev);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    a.dev = 0;
    // Lets the next sound try again, even after an earlier failure.
    a.tried = false;
}

void set_quit_handler(std::function<void()> fn) {
    // Set before the window opens; the SDL thread only reads it.
    st().on_quit = std::move(fn);
}

std::string ansi_to_utf8(const std::string& ansi) {
    std::string out;
    for (size_t i = 0; i < ansi.size(); ++i) {
        unsigned char c = ansi[i];
        // Only a CR directly before an LF is dropped; a lone CR is kept.
        if (c == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n') continue;
        // Byte 0x80 becomes U+20AC and then E2 82 AC; 0xE9 stays U+00E9 and becomes C3 A9. No
        // table entry exceeds 0xFFFD, so three bytes are enough.
        char32_t u = c < 0x80 ? c : c < 0xA0 ? kAnsi80[c - 0x80] : c;
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::string utf8_to_ansi(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        char32_t u;
        size_t n;
        if (c < 0x80) {
            u = c, n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            u = c & 0x1F, n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            u = c & 0x0F, n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            u = c & 0x07, n = 4;
        } else {
            // A continuation byte with no lead, or a byte that cannot start a sequence, costs one
            // question mark.
            out += '?';
            ++i;
            continue;
        }
        // A sequence cut off by the end of the string gives a single question mark and ends the
        // conversion.
        if (i + n > utf8.size()) {
            out += '?';
            break;
        }
        bool bad = false;
        for (size_t k = 1; k < n; ++k) {
            unsigned char t = utf8[i + k];
            if ((t & 0xC0) != 0x80) bad = true;
            u = (u << 6) | (t & 0x3F);
        }
        // After a bad sequence only the lead byte is skipped, so C3 41 gives a question mark and
        // then A instead of swallowing the letter.
        i += bad ? 1 : n;
        char a = '?';
        if (!bad) {
            if (u == '\n') {
                out += '\r';
                a = '\n';
            } else if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
                a = char(u);
            } else {
                // Searches the table backwards: U+20AC is entry 0 and gives 0x80. U+FFFD is left
                // out because it fills the unassigned slots, so it stays a question mark like the
                // other characters without a match.
                for (int k = 0; k < 32; ++k)
                    if (kAnsi80[k] == u && u != 0xFFFD) a = char(0x80 + k);
            }
        }
        out += a;
    }
    return out;
}

// Leaves the text for the SDL thread and returns without waiting. A second put before the next
// turn replaces the first.
void put_clipboard(const char* text) {
    State& s = st();
    if (!s.running || !text) return;
    std::lock_guard lk(s.clip_mu);
    s.clip_put = ansi_to_utf8(text);
}

bool get_clipboard(std::string* text) {
    State& s = st();
    if (!s.running) return false;
    std::unique_lock lk(s.clip_mu);
    // Both flags change under the lock, which the wait then releases so that serve_clipboard() can
    // answer. A late answer to an earlier call that timed out is cancelled here. On the SDL thread
    // this would wait the full 3 seconds.
    s.clip_get_wanted = true;
    s.clip_get_done = false;
    if (!s.clip_cv.wait_for(lk, std::chrono::seconds(3), [&] { return s.clip_get_done; }))
        return false;
    if (!s.clip_get_ok) return false;
    // A null text is allowed and just asks whether there is any.
    if (text) *text = utf8_to_ansi(s.clip_got);
    return true;
}

WPARAM virtual_key(int k) {
    // SDL key codes for letters are lower-case ASCII and virtual keys are upper-case, so SDLK_c
    // gives 'C'.
    if (k >= SDLK_a && k <= SDLK_z) return WPARAM('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return WPARAM('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return WPARAM(VK_F1 + (k - SDLK_F1));
    // SDL places keypad 0 after 9, so it falls outside this range and is handled in the switch.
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
    // Left and right modifiers share one virtual key, so the receiver cannot tell them apart.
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
    case SDLK_SEMICOLON:
        return VK_OEM_1;
    // Named after the shifted character: the key carries both = and +.
    case SDLK_EQUALS:
        return VK_OEM_PLUS;
    case SDLK_COMMA:
        return VK_OEM_COMMA;
    case SDLK_MINUS:
        return VK_OEM_MINUS;
    case SDLK_PERIOD:
        return VK_OEM_PERIOD;
    case SDLK_SLASH:
        return VK_OEM_2;
    case SDLK_BACKQUOTE:
        return VK_OEM_3;
    case SDLK_LEFTBRACKET:
        return VK_OEM_4;
    case SDLK_BACKSLASH:
        return VK_OEM_5;
    case SDLK_RIGHTBRACKET:
        return VK_OEM_6;
    case SDLK_QUOTE:
        return VK_OEM_7;
    default:
        // handle() drops the key event on 0.
        return 0;
    }
}

} // namespace kestro::display::sdl
