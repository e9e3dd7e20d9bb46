// Message queues per task, sent and posted messages, timers, hooks, focus, capture and input.
#include "internal.h"

#include "controls.h"
#include "kestro/host.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestro::user {

// Where the cursor is on the screen, as of the newest mouse input. Posted messages, quit, paint
// and timer messages are stamped with it, while queued mouse and key input carries the point
// stored when it came.
POINT g_cursor{512, 384};
// VK_MENU or VK_F10 while that key was the last one pressed, with no other key press or mouse
// button since, otherwise 0. It follows the input a task has taken, not the input that has just
// arrived.
WPARAM g_key_tap = 0;
// The keys as they are now, changed as soon as input arrives. Bit 0x80 means down and bit 0x01
// flips on each press.
uint8_t g_keys[256];
// The same bits as g_keys, but as of the input last taken from the queue. A slow program thus sees
// the shift keys as they stood when its key was struck.
uint8_t g_key_state[256];

void default_paint(HWND h);
LRESULT default_erase(HWND h, HDC dc);
UINT register_string_atom(LPCSTR s);
void destroy_task_windows(HTASK t);
void drop_module_classes(HMODULE m);

namespace {

struct Timer {
    HWND hwnd;
    UINT id;
    HTASK task;
    uint32_t interval;
    // Compared only through due() or signed differences, because the millisecond clock wraps at 32
    // bits.
    uint32_t due;
    TIMERPROC proc;
};

struct Hook {
    HHOOK h;
    int id;
    HOOKPROC proc;
    // Hooks with a task set run only while that task is the current one.
    HTASK task;  // 0: every task
    HTASK owner; // removed when it ends
};

// Mouse and keyboard input as it came, addressed when a task takes it: keys to the focus window
// of that moment, the mouse to the capture window or the window under it.
struct Input {
    // Drawn from State::next_seq, so it is unique and can find the entry again after the deque has
    // changed.
    uint64_t seq;
    UINT msg;
    WPARAM wp; // key or character; the buttons for the mouse
    LPARAM lp; // key data
    POINT pt;  // the cursor on the screen
    DWORD time;
    WPARAM tap;                    // g_key_tap after this input
    std::array<uint8_t, 256> keys; // the key state after this input
    HWND looked = 0;               // mouse: the window an earlier look found,
    UINT looked_msg = 0;           // and the message it made there
};

// Input beyond this many waiting entries is dropped in queue_input.
constexpr size_t kMaxInput = 4096;

struct State {
    std::map<HTASK, std::unique_ptr<Queue>> queues;
    std::deque<Input> input;
    // Input and posted messages draw from one counter, so fetch can merge the two queues by
    // comparing numbers. Numbering starts at 1, which leaves 0 for the characters TranslateMessage
    // puts ahead of everything.
    uint64_t next_seq = 1; // of input and posted messages, in the order they come
    std::vector<Timer> timers;
    std::vector<Hook> hooks; // newest first
    UINT next_timer_id = 1;
};

// Built on first use, so it is ready whichever file's static objects are initialized first.
State& st() {
    static State s;
    return s;
}

constexpr size_t kMaxTimers = 1024;

// The signed difference keeps the test right across a clock wrap. With at = 0xFFFFFFF0 and now =
// 0x10 the difference is 0x20, so it is due. It holds only while the two times are less than 2^31
// ms apart, about 24 days.
bool due(uint32_t at, uint32_t now) {
    return int32_t(now - at) >= 0;
}

// A range of 0 to 0 means no filter, so every message passes.
bool in_range(UINT msg, UINT lo, UINT hi) {
    return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi);
}

bool matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    return (!hwnd || m.hwnd == hwnd) && in_range(m.message, lo, hi);
}

// Walks the window tree depth first with a stack. Lists are pushed in reverse so their first entry
// is popped first: top-level windows A and B, where A has children a1 and a2, are visited as A,
// a1, a2, B.
Window* paint_candidate(HTASK t, HWND hwnd) {
    // Parents before children, top-level windows in z-order.
    std::vector<HWND> stack(top_level().rbegin(), top_level().rend());
    while (!stack.empty()) {
        HWND h = stack.back();
        stack.pop_back();
        Window* w = wnd(h);
        // Skipping a hidden window also skips its whole subtree, since its children are never
        // pushed.
        if (!w || !(w->style & WS_VISIBLE)) continue;
        // Tested before the minimize check, so a minimized window can itself be painted. Windows
        // of other tasks are passed over here, but their children are still searched.
        if (w->task == t && (w->has_update || w->nc_dirty) && (!hwnd || h == hwnd)) return w;
        if (w->style & WS_MINIMIZE) continue; // its children wait for the restore
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
            stack.push_back(*it);
    }
    return nullptr;
}

// Picks the timer that has been due longest, so a fast timer cannot starve a slower one. The
// pointer is into the timers vector and is valid only until that vector changes.
Timer* timer_candidate(HTASK t, HWND hwnd, uint32_t now) {
    Timer* best = nullptr;
    for (Timer& tm : st().timers) {
        if (tm.task != t || (hwnd && tm.hwnd != hwnd) || !due(tm.due, now)) continue;
        if (!best || int32_t(tm.due - best->due) < 0) best = &tm;
    }
    return best;
}

bool is_mouse(UINT msg) {
    return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST;
}

// Gives 0 for a null or destroyed window, which the callers read as no owner.
HTASK task_of(HWND h) {
    Window* w = wnd(h);
    return w ? w->task : 0;
}

// The task an input goes to as far as can be told without asking a window (0: none takes
// it). For the mouse the hit test may still send it elsewhere; that look is kept.
HTASK input_owner(const Input& in) {
    if (!is_mouse(in.msg)) return task_of(g_focus ? g_focus : g_active);
    if (g_capture) return task_of(g_capture);
    // An earlier hit test beats the plain rectangle search below. If the window it found is gone,
    // task_of gives 0 and the search runs again.
    if (HTASK t = task_of(in.looked)) return t;
    for (HWND h : top_level())
        if (Window* w = wnd(h); w && is_visible(w) && PtInRect(&w->rect, in.pt)) return w->task;
    return 0;
}

// Tells whether waking the task for its input is worthwhile, without calling any window procedure.
// It may say yes when take_input then finds nothing, but the remembered look keeps a task from
// waking again and again for the same unwanted mouse input.
bool input_waiting(HTASK t, HWND hwnd, UINT lo, UINT hi) {
    for (const Input& in : st().input) {
        HTASK owner = input_owner(in);
        if (!owner) return true; // whoever looks next drops it
        if (owner != t) continue;
        if (!is_mouse(in.msg)) {
            if ((!hwnd || hwnd == (g_focus ? g_focus : g_active)) && in_range(in.msg, lo, hi))
                return true;
            continue;
        }
        // The exact window and message are known from an earlier look, so the filter can be
        // applied precisely. A capture set since then to another window makes that look stale.
        if (in.looked && (!g_capture || g_capture == in.looked)) {
            if ((!hwnd || hwnd == in.looked) && in_range(in.looked_msg, lo, hi)) return true;
        } else if (!hwnd || hwnd == g_capture) {
            // Before a hit test it is open whether the input becomes a client or a non-client
            // message, so a filter matching either form counts.
            if (in_range(in.msg, lo, hi) ||
                in_range(UINT(in.msg - WM_MOUSEFIRST + WM_NCMOUSEMOVE), lo, hi))
                return true;
        }
    }
    return false;
}

// The message an input makes now; false when no window takes it.
bool address(Input& in, MSG& out) {
    if (!is_mouse(in.msg)) {
        HWND target = g_focus ? g_focus : g_active;
        if (!wnd(target)) return false;
        out = MSG{target, in.msg, in.wp, in.lp, in.time, in.pt};
        return true;
    }
    LRESULT ht = HTCLIENT;
    // Capture skips the hit test, and ht stays HTCLIENT. Captured input is therefore always a
    // client message, even when the cursor is outside the window.
    HWND target = g_capture ? g_capture : mouse_window(in.pt, ht);
    Window* w = wnd(target);
    if (!w) return false;
    // Recorded before the checks below can fail, so the caller can store the result on the queued
    // input. The message is filled in only once it is settled.
    in.looked = target;
    in.looked_msg = 0;
    if (!g_capture && (w->style & WS_DISABLED)) return false;
    if (Window* top = wnd(top_ancestor(target)); top && (top->style & WS_DISABLED))
        return false; // a modal box is up
    // Non-client messages run in the same order as the client ones, so a shift of base converts
    // them: WM_LBUTTONDOWN is one past WM_MOUSEFIRST and becomes WM_NCLBUTTONDOWN, one past
    // WM_NCMOUSEMOVE. These carry the hit code and screen coordinates rather than buttons and
    // client coordinates.
    if (!g_capture && ht != HTCLIENT) {
        out = MSG{target,
                  UINT(in.msg - WM_MOUSEFIRST + WM_NCMOUSEMOVE),
                  WPARAM(int16_t(ht)),
                  MAKELPARAM(WORD(in.pt.x), WORD(in.pt.y)),
                  in.time,
                  in.pt};
        in.looked_msg = out.message;
        return true;
    }
    // Double clicks in the client area reach only classes that ask for them.
    UINT m = in.msg;
    // Each button's double click lies two above its press, so WM_LBUTTONDBLCLK (0x0203) becomes
    // WM_LBUTTONDOWN (0x0201). A class without CS_DBLCLKS sees two ordinary presses.
    if ((m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK) &&
        !(w->cls->wc.style & CS_DBLCLKS))
        m = UINT(m - 2);
    POINT o = client_origin(w);
    out =
        MSG{target, m, in.wp, MAKELPARAM(WORD(in.pt.x - o.x), WORD(in.pt.y - o.y)), in.time, in.pt};
    in.looked_msg = m;
    return true;
}

// An input leaves the queue: the key state is now as of that input.
void input_taken(uint64_t seq) {
    // Also called for input that nobody takes, so key changes carried by dropped input still reach
    // g_key_state.
    auto& v = st().input;
    auto it = std::find_if(v.begin(), v.end(), [seq](const Input& in) { return in.seq == seq; });
    if (it == v.end()) return;
    std::memcpy(g_key_state, it->keys.data(), sizeof g_key_state);
    g_key_tap = it->tap;
    v.erase(it);
}

// The wake-up test behind GetMessage, PeekMessage and WaitMessage. It mirrors the sources fetch
// draws from but removes nothing, so both must be changed together: a source missing here would
// leave a task asleep with a message waiting.
bool has_message(HTASK t, HWND hwnd, UINT lo, UINT hi) {
    Queue* q = queue_if(t);
    if (!q) return false;
    // Sent messages and quit ignore the filter. A sent message must be served even when the task
    // waits for something else. GetMessage then finds nothing to return and waits again.
    if (!q->sent.empty() || q->quit) return true;
    for (const Posted& p : q->posted)
        if (matches(p.msg, hwnd, lo, hi)) return true;
    if (input_waiting(t, hwnd, lo, hi)) return true;
    if (in_range(WM_PAINT, lo, hi) && paint_candidate(t, hwnd)) return true;
    if (in_range(WM_TIMER, lo, hi) && timer_candidate(t, hwnd, now())) return true;
    return false;
}

// Runs one message sent by another task. The entry moves from sent to in_send, whose last element
// is the message being handled now. InSendMessage and ReplyMessage read that element, and a nested
// send served meanwhile is pushed above it.
void serve_one(Queue& q) {
    std::shared_ptr<Sent> s = q.sent.front();
    q.sent.pop_front();
    q.in_send.push_back(s);
    // The destructor runs at the end of the function, after the result has been stored, so a
    // sender that sees done also finds the result. It runs on an exception too, and the sender is
    // not left waiting.
    struct Finish {
        Queue& q;
        Sent& s;
        ~Finish() {
            s.done = true;
            q.in_send.pop_back();
        }
    } fin{q, *s};
    LRESULT r = 0;
    if (Window* w = wnd(s->hwnd)) {
        CWPSTRUCT cwp{s->lp, s->wp, s->msg, s->hwnd};
        call_hooks(WH_CALLWNDPROC, HC_ACTION, 1, reinterpret_cast<LPARAM>(&cwp));
        // The hook may have destroyed the window, so it is looked up again. Without a window the
        // result is 0.
        if ((w = wnd(s->hwnd))) r = call_proc(w, s->msg, s->wp, s->lp);
    }
    // A result given early through ReplyMessage wins over the procedure's return value.
    if (!s->replied) s->result = r;
}

void serve_sent(Queue& q) {
    while (!q.sent.empty())
        serve_one(q);
}

// A message leaves the queue: a click activates its top-level window, in the task that receives
// it, and keys pass the keyboard hooks. false when a hook swallowed the key.
bool taken(const MSG& m) {
    if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
        m.message == WM_NCLBUTTONDOWN || m.message == WM_NCRBUTTONDOWN ||
        m.message == WM_NCMBUTTONDOWN) {
        // A click in a child window activates the top-level window that holds it. When that one is
        // already active, only the MDI child is updated.
        HWND top = top_ancestor(m.hwnd);
        if (top && top != g_active) activate(top, true);
        mdi_child_click(m.hwnd);
    }
    return !(m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST &&
             call_hooks(WH_KEYBOARD, HC_ACTION, m.wParam, m.lParam));
}

// The first input for task t that came before `before` and passes the filter, addressed now.
bool take_input(HTASK t, MSG& out, HWND hwnd, UINT lo, UINT hi, bool remove, uint64_t before) {
    for (size_t i = 0; i < st().input.size() && st().input[i].seq < before;) {
        // Works on a copy, because the hit test in address may let other tasks run, and they may
        // add or remove input. A reference into the deque could dangle.
        Input in = st().input[i];
        HTASK owner = input_owner(in);
        if (owner && owner != t) {
            ++i;
            continue;
        }
        MSG m;
        bool to_window = owner && address(in, m); // the hit test may send and yield
        const uint64_t seq = in.seq;
        // Finds the entry again by its number, since its index may have shifted. If another taker
        // removed it, the scan restarts from the front.
        auto at = std::find_if(st().input.begin(), st().input.end(),
                               [seq](const Input& x) { return x.seq == seq; });
        if (at == st().input.end()) {
            i = 0; // taken meanwhile
            continue;
        }
        // The look is written back to the queued entry, where input_owner and input_waiting use it
        // even if the filter rejects the message below.
        at->looked = in.looked;
        at->looked_msg = in.looked_msg;
        i = size_t(at - st().input.begin());
        // No window accepts the input, for example because it is disabled. It is removed even on a
        // peek, since it would otherwise hold its place for good. The index stays put because the
        // next entry slides into it.
        if (!to_window) {
            input_taken(seq); // nobody takes it
            continue;
        }
        if (task_of(m.hwnd) != t || !matches(m, hwnd, lo, hi)) {
            ++i;
            continue;
        }
        if (remove) {
            // The key state is updated before the hooks run, so a keyboard hook that calls
            // GetKeyState sees this key already applied.
            input_taken(seq);
            if (!taken(m)) {
                // The hook swallowed the key and may have changed the queue while it ran, so the
                // scan starts over.
                i = 0;
                continue;
            }
        }
        out = m;
        return true;
    }
    return false;
}

// One message for the caller, in the classic order: posted messages and input as they came,
// then quit, paint, timer.
bool fetch(HTASK t, MSG& out, HWND hwnd, UINT lo, UINT hi, bool remove) {
    // Creates the queue on first use. Sent messages are served before anything else, even when the
    // call then returns nothing.
    Queue& q = queue(t);
    serve_sent(q);
    auto first_posted = [&] {
        return std::find_if(q.posted.begin(), q.posted.end(),
                            [&](const Posted& p) { return matches(p.msg, hwnd, lo, hi); });
    };
    for (;;) {
        auto it = first_posted();
        // Input is taken only if it came before the first matching posted message. With input 5
        // and 9 and a posted message 7, the order is 5, 7, 9. With nothing posted, the limit is
        // the largest number and all input qualifies.
        const uint64_t before = it == q.posted.end() ? UINT64_MAX : it->seq;
        if (take_input(t, out, hwnd, lo, hi, remove, before)) {
            q.last_time = out.time;
            q.last_pos = out.pt;
            return true;
        }
        it = first_posted(); // looking at the input may have yielded
        if (it == q.posted.end()) break;
        // The posted message the limit came from was taken meanwhile and this one is younger.
        // Input between the two numbers was never looked at, so the limit is worked out again.
        if (it->seq > before) continue; // input that came before it may be due now
        MSG m = it->msg;
        if (remove) {
            q.posted.erase(it);
            if (!taken(m)) continue;
        }
        out = m;
        q.last_time = m.time;
        q.last_pos = m.pt;
        return true;
    }
    // Reached only when no posted message or input passes the filter, so those are delivered
    // before the quit. The filter does not apply to WM_QUIT itself.
    if (q.quit) {
        out = MSG{0, WM_QUIT, WPARAM(q.quit_code), 0, now(), g_cursor};
        if (remove) q.quit = false;
        return true;
    }
    // Paint messages are made on demand and never stored. Taking one does not clear has_update, so
    // the same window is offered again until painting clears its update region.
    if (in_range(WM_PAINT, lo, hi))
        while (Window* w = paint_candidate(t, hwnd)) {
            if (w->nc_dirty) {
                HWND h = w->h;
                nc_flush(w); // clears the mark, so the loop moves on
                // Flushing the frame may have destroyed the window, so the handle is resolved
                // again before use.
                if (!(w = wnd(h))) continue;
            }
            if (!w->has_update) continue;
            UINT pm = (w->style & WS_MINIMIZE) && w->cls->wc.hIcon ? WM_PAINTICON : WM_PAINT;
            out = MSG{w->h, pm, 0, 0, now(), g_cursor};
            return true;
        }
    if (in_range(WM_TIMER, lo, hi)) {
        uint32_t n = now();
        if (Timer* tm = timer_candidate(t, hwnd, n)) {
            out = MSG{tm->hwnd, WM_TIMER, WPARAM(tm->id), reinterpret_cast<LPARAM>(tm->proc),
                      n,        g_cursor};
            if (remove) {
                // Keep the pace; a timer that fell behind by more than a period skips ahead.
                tm->due += tm->interval;
                if (due(tm->due, n)) tm->due = n + tm->interval;
            }
            return true;
        }
    }
    return false;
}

// Clears everything the task leaves behind. Its windows go first, while its queue still exists,
// and the queue goes last.
void task_ended(HTASK t) {
    destroy_task_windows(t);
    // With the last task the session is over: input left in the queue is for nobody.
    if (std::vector<HTASK> left = task::all(); left.empty() || left == std::vector<HTASK>{t}) {
        st().input.clear();
        // The discarded input will never pass through input_taken, so the key state is brought up
        // to date directly.
        std::memcpy(g_key_state, g_keys, sizeof g_key_state);
    }
    std::erase_if(st().timers, [t](const Timer& tm) { return tm.task == t; });
    for (auto it = st().hooks.begin(); it != st().hooks.end();) {
        // A hook goes when its installer ends, and also when the task it watches ends.
        if (it->owner == t || it->task == t) {
            handles::free(handles::Kind::Hook, it->h);
            it = st().hooks.erase(it);
        } else {
            ++it;
        }
    }
    auto it = st().queues.find(t);
    if (it != st().queues.end()) {
        // Senders wait on their own shared copy of the entry, so setting done releases them even
        // though the queue is about to be destroyed. This covers messages not yet begun as well as
        // those being handled.
        for (auto& s : it->second->sent)
            s->done = true;
        for (auto& s : it->second->in_send)
            s->done = true;
        st().queues.erase(it);
    }
}

// Milliseconds until the earliest timer of any task, 0 if one is already due, and no value when
// there are no timers.
std::optional<uint32_t> next_timer() {
    if (st().timers.empty()) return std::nullopt;
    uint32_t n = now(), best = UINT32_MAX;
    for (const Timer& tm : st().timers)
        best = std::min<uint32_t>(best, due(tm.due, n) ? 0 : tm.due - n);
    return best;
}

// The constructor runs at program start and hooks this code into the task and module layers, so
// ending a task or unloading a module triggers the cleanup.
struct Init {
    Init() {
        task::on_task_exit(task_ended);
        modules::on_unload(drop_module_classes);
        task::set_next_due(next_timer);
    }
} init;

// The character of a key, with the shift keys as they were when the key came.
char key_char(WPARAM vk) {
    bool shift = g_key_state[VK_SHIFT] & 0x80, caps = g_key_state[VK_CAPITAL] & 0x01;
    bool ctrl = g_key_state[VK_CONTROL] & 0x80;
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl with a letter gives its control code, so Ctrl+C is 'C' - 'A' + 1 = 3. Shift and
        // Caps Lock make no difference here.
        if (ctrl) return char(vk - 'A' + 1);
        // Shift and Caps Lock cancel each other, so with both on a letter comes out in lower case.
        return (shift != caps) ? char(vk) : char(vk - 'A' + 'a');
    }
    // The string is indexed by the digit and starts at 0, so Shift+2 gives '@'.
    if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : char(vk);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return char('0' + vk - VK_NUMPAD0);
    struct Punct {
        WPARAM vk;
        char plain, shifted;
    };
    static constexpr Punct punct[] = {
        {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
        {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},
        {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},     {VK_MULTIPLY, '*', '*'},
        {VK_ADD, '+', '+'},       {VK_SUBTRACT, '-', '-'},   {VK_DECIMAL, '.', '.'},
        {VK_DIVIDE, '/', '/'}};
    for (const Punct& p : punct)
        if (p.vk == vk) return shift ? p.shifted : p.plain;
    switch (vk) {
    case VK_SPACE:
        return ' ';
    case VK_RETURN:
        return '\r';
    case VK_BACK:
        return '\b';
    case VK_TAB:
        return '\t';
    case VK_ESCAPE:
        return 27;
    default:
        return 0;
    }
}

} // namespace

DWORD now() {
    return kestro::clock::now_ms();
}

// Creates the queue when there is none. Use queue_if where a mere question should not bring one
// into being.
Queue& queue(HTASK t) {
    auto& p = st().queues[t];
    if (!p) p = std::make_unique<Queue>();
    return *p;
}

Queue* queue_if(HTASK t) {
    auto it = st().queues.find(t);
    return it == st().queues.end() ? nullptr : it->second.get();
}

// Fails when the task is gone or its queue already holds the allowed number of messages. Task 0 is
// accepted and has a queue of its own.
bool post_to(HTASK t, const MSG& m) {
    if (t && !IsTask(t)) return false;
    Queue& q = queue(t);
    if (q.posted.size() >= q.limit) return false;
    q.posted.push_back(Posted{m, st().next_seq++});
    return true;
}

// Runs only the newest matching hook. Older ones run only if that hook passes the call on through
// CallNextHookEx. The loop ends with the call, because the hook may install or remove hooks and so
// invalidate the iterator.
LRESULT call_hooks(int id, int code, WPARAM wp, LPARAM lp) {
    HTASK cur = task::current();
    for (const Hook& h : st().hooks)
        if (h.id == id && (!h.task || h.task == cur)) {
            HOOKPROC p = h.proc;
            return p(code, wp, lp);
        }
    return 0;
}

// Drops the window's timers and posted messages, so none arrives for a dead handle. Messages
// already sent to it stay queued, and serve_one answers them with 0.
void window_ended(Window* w) {
    std::erase_if(st().timers, [w](const Timer& tm) { return tm.hwnd == w->h; });
    if (Queue* q = queue_if(w->task))
        std::erase_if(q->posted, [w](const Posted& p) { return p.msg.hwnd == w->h; });
}

} // namespace kestro::user

using namespace kestro;
using namespace kestro::user;

// ---- posting and sending

EXPORT BOOL PostMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    MSG m{h, msg, wp, lp, now(), g_cursor};
    if (h == HWND_BROADCAST) {
        // Loops over a copy of the window list. Each window gets its own posted message, and a
        // full queue at one of them does not change the TRUE returned.
        for (HWND t : std::vector<HWND>(top_level()))
            if (Window* w = wnd(t)) post_to(w->task, MSG{t, msg, wp, lp, m.time, m.pt});
        return TRUE;
    }
    if (!h) return post_to(task::current(), m) ? TRUE : FALSE;
    Window* w = wnd(h);
    if (!w) return FALSE;
    return post_to(w->task, m) ? TRUE : FALSE;
}

EXPORT BOOL PostAppMessage(HTASK t, UINT msg, WPARAM wp, LPARAM lp) {
    if (!t || !IsTask(t)) return FALSE;
    return post_to(t, MSG{0, msg, wp, lp, now(), g_cursor}) ? TRUE : FALSE;
}

namespace {

// A send to another task's window: its task runs the procedure while we serve what is sent to
// us. With a limit, false when it has not answered in time; a message not yet taken up then
// never runs.
bool send_to_task(Window* w, UINT msg, WPARAM wp, LPARAM lp, std::optional<uint32_t> limit_ms,
                  LRESULT& result) {
    HTASK self = task::current();
    auto s = std::make_shared<Sent>(Sent{w->h, msg, wp, lp});
    HTASK target = w->task;
    // The entry is shared between both tasks, so it stays valid if the sender gives up or the
    // receiver's queue is destroyed.
    queue(target).sent.push_back(s);
    const uint32_t deadline = now() + limit_ms.value_or(0);
    auto late = [limit_ms, deadline] { return limit_ms && due(deadline, now()); };
    // Also wakes for messages sent to this task. If A sends to B and B's procedure sends back to
    // A, A must serve that message while it waits, or both would wait forever.
    std::function<bool()> ready = [s, self, late] {
        Queue* q = queue_if(self);
        return s->done || (q && !q->sent.empty()) || late();
    };
    for (;;) {
        if (limit_ms)
            task::wait_until(ready, due(deadline, now()) ? 0 : deadline - now());
        else
            task::wait_until(ready);
        // Checked before the time limit, so an answer that arrives just as the time runs out still
        // counts.
        if (s->done) break;
        if (Queue* mine = queue_if(self); mine && !mine->sent.empty()) {
            serve_sent(*mine);
            continue;
        }
        if (late()) {
            // Removing the entry from sent keeps it from running later. If the receiver has
            // already begun, the entry is in in_send and the procedure runs to its end, but its
            // result is not used.
            if (Queue* q = queue_if(target)) std::erase(q->sent, s);
            return false;
        }
    }
    result = s->result;
    return true;
}

} // namespace

EXPORT LRESULT SendMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (h == HWND_BROADCAST) {
        // Iterates over a copy, since the window procedures may create or destroy windows. Each
        // handle is checked again just before its turn.
        for (HWND t : std::vector<HWND>(top_level()))
            if (wnd(t)) SendMessage(t, msg, wp, lp);
        return 0;
    }
    Window* w = wnd(h);
    if (!w) return 0;
    HTASK self = task::current();
    // Called directly when there is no other live task to hand the message to: the window is the
    // caller's own, it has no task, the caller is not a task, or the window's task has ended.
    if (w->task == self || !w->task || !self || !IsTask(w->task)) {
        CWPSTRUCT cwp{lp, wp, msg, h};
        call_hooks(WH_CALLWNDPROC, HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
        if (!(w = wnd(h))) return 0;
        return call_proc(w, msg, wp, lp);
    }
    LRESULT r = 0;
    send_to_task(w, msg, wp, lp, std::nullopt, r);
    return r;
}

// TRUE only while the innermost message being served came from another task and has not been
// answered. It turns FALSE after ReplyMessage.
EXPORT BOOL InSendMessage() {
    Queue* q = queue_if(task::current());
    return (q && !q->in_send.empty() && !q->in_send.back()->replied) ? TRUE : FALSE;
}

EXPORT void ReplyMessage(LRESULT r) {
    Queue* q = queue_if(task::current());
    if (!q || q->in_send.empty()) return;
    Sent& s = *q->in_send.back();
    if (s.replied) return;
    s.result = r;
    s.replied = true;
    // Releases the sender before the procedure has finished. serve_one sees replied and keeps this
    // result when the procedure returns later.
    s.done = true;
    task::yield(); // the sender continues now
}

EXPORT BOOL GetMessage(LPMSG msg, HWND h, UINT lo, UINT hi) {
    if (!msg) return FALSE;
    HTASK t = task::current();
    // A handle that no longer names a window is treated as no filter, so the call does not wait
    // for messages that cannot come.
    if (h && !wnd(h)) h = 0;
    while (!fetch(t, *msg, h, lo, hi, true)) {
        if (!task::holds_baton()) return FALSE; // not a task: nothing to wait for
        std::function<bool()> ready = [t, h, lo, hi] { return has_message(t, h, lo, hi); };
        task::wait_until(ready);
    }
    // Runs after the message has been stored for the caller, so a hook can change it. The return
    // value is taken from the message as the hook left it.
    call_hooks(WH_GETMESSAGE, HC_ACTION, 0, reinterpret_cast<LPARAM>(msg));
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

EXPORT BOOL PeekMessage(LPMSG msg, HWND h, UINT lo, UINT hi, UINT flags) {
    if (!msg) return FALSE;
    HTASK t = task::current();
    bool remove = flags & PM_REMOVE;
    bool got = fetch(t, *msg, h, lo, hi, remove);
    // Nothing was found, so other tasks get a chance to run, and the queue is read once more in
    // case they sent or posted something. PM_NOYIELD skips this.
    if (!got && !(flags & PM_NOYIELD) && task::holds_baton()) {
        std::function<bool()> ready = [t, h, lo, hi] { return has_message(t, h, lo, hi); };
        task::poll(ready);
        got = fetch(t, *msg, h, lo, hi, remove);
    }
    if (got && remove) call_hooks(WH_GETMESSAGE, HC_ACTION, 0, reinterpret_cast<LPARAM>(msg));
    return got ? TRUE : FALSE;
}

EXPORT void WaitMessage() {
    HTASK t = task::current();
    serve_sent(queue(t));
    if (!task::holds_baton() || has_message(t, 0, 0, 0)) return;
    std::function<bool()> ready = [t] { return has_message(t, 0, 0, 0); };
    task::wait_until(ready);
}

EXPORT BOOL TranslateMessage(const MSG* m) {
    // Only key presses make characters. System keys give WM_SYSCHAR, so a menu can tell them from
    // typed text.
    if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return FALSE;
    char c = key_char(m->wParam);
    if (!c) return FALSE;
    Window* w = wnd(m->hwnd);
    if (!w) return FALSE;
    Queue& q = queue(w->task);
    UINT cm = m->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    // Put at the front with number 0, so fetch lets no input go ahead of it. The character thus
    // follows its own key press even when more keys are already waiting. The queue limit is not
    // applied here.
    q.posted.push_front(
        Posted{MSG{m->hwnd, cm, WPARAM(uint8_t(c)), m->lParam, m->time, m->pt}, 0}); // first
    return TRUE;
}

EXPORT LRESULT DispatchMessage(const MSG* m) {
    if (!m) return 0;
    // fetch puts the timer's procedure in lParam. With one set, the window procedure is bypassed,
    // which also lets timers without a window work.
    if (m->message == WM_TIMER && m->lParam) {
        reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, now());
        return 0;
    }
    Window* w = wnd(m->hwnd);
    if (!w) return 0;
    // A window scroll bar being worked takes the captured mouse.
    if ((m->message == WM_MOUSEMOVE || m->message == WM_LBUTTONUP) && g_capture == m->hwnd &&
        scrollbar::track_window_bar(m->hwnd, m->message,
                                    POINT{int16_t(LOWORD(m->lParam)), int16_t(HIWORD(m->lParam))}))
        return 0;
    return call_proc(w, m->message, m->wParam, m->lParam);
}

// Only sets a mark. fetch turns it into WM_QUIT once the messages and input already waiting have
// been delivered.
EXPORT void PostQuitMessage(int code) {
    Queue& q = queue(task::current());
    q.quit = true;
    q.quit_code = code;
}

EXPORT UINT RegisterWindowMessage(LPCSTR s) {
    if (!s || IS_INTRESOURCE(s) || !*s) return 0;
    return register_string_atom(s);
}

EXPORT DWORD GetMessagePos() {
    Queue* q = queue_if(task::current());
    POINT p = q ? q->last_pos : g_cursor;
    // Each coordinate is cut to 16 bits, so a negative one must be read back as a signed word.
    return DWORD(MAKELONG(WORD(p.x), WORD(p.y)));
}

EXPORT LONG GetMessageTime() {
    Queue* q = queue_if(task::current());
    return q ? LONG(q->last_time) : 0;
}

EXPORT BOOL SetMessageQueue(int n) {
    if (n <= 0) return FALSE;
    // Affects later posts only. Messages already queued beyond a smaller limit stay.
    queue(task::current()).limit = size_t(n);
    return TRUE;
}

// ---- timers

EXPORT UINT SetTimer(HWND h, UINT id, UINT elapse, TIMERPROC proc) {
    Window* w = nullptr;
    if (h && !(w = wnd(h))) return 0;
    // An interval of 0 becomes 1 ms. With 0 the timer would be due again the moment it was taken.
    uint32_t interval = elapse ? elapse : 1;
    uint32_t at = now() + interval;
    auto& v = st().timers;
    if (h) {
        for (Timer& tm : v)
            if (tm.hwnd == h && tm.id == id) {
                tm.interval = interval;
                tm.due = at;
                tm.proc = proc;
                return id ? id : 1;
            }
        if (v.size() >= kMaxTimers) return 0;
        v.push_back({h, id, w->task, interval, at, proc});
        return id ? id : 1;
    }
    if (v.size() >= kMaxTimers) return 0;
    UINT nid = 0;
    for (int tries = 0; tries < 0x10000 && !nid; ++tries) {
        UINT c = st().next_timer_id++;
        // 0 is never handed out, because it is the failure value, so the counter steps over it
        // when it wraps. Numbers still held by other timers without a window are skipped too.
        if (!c) continue;
        if (std::none_of(v.begin(), v.end(), [c](const Timer& t) { return !t.hwnd && t.id == c; }))
            nid = c;
    }
    if (!nid) return 0;
    v.push_back({0, nid, task::current(), interval, at, proc});
    return nid;
}

EXPORT BOOL KillTimer(HWND h, UINT id) {
    auto& v = st().timers;
    auto it = std::find_if(v.begin(), v.end(),
                           [h, id](const Timer& t) { return t.hwnd == h && t.id == id; });
    if (it == v.end()) return FALSE;
    v.erase(it);
    return TRUE;
}

// ---- hooks

EXPORT HHOOK SetWindowsHookEx(int id, HOOKPROC proc, HINSTANCE, HTASK t) {
    if (!proc || id < WH_MSGFILTER || id > WH_SHELL) return 0;
    if (t && !IsTask(t)) return 0;
    Hook hk{0, id, proc, t, task::current()};
    hk.h = handles::alloc(handles::Kind::Hook, nullptr);
    if (!hk.h) return 0;
    // Inserted at the front to keep the list newest first, the order call_hooks and CallNextHookEx
    // rely on.
    st().hooks.insert(st().hooks.begin(), hk);
    return hk.h;
}

EXPORT BOOL UnhookWindowsHookEx(HHOOK h) {
    auto& v = st().hooks;
    auto it = std::find_if(v.begin(), v.end(), [h](const Hook& k) { return k.h == h; });
    if (it == v.end()) return FALSE;
    handles::free(handles::Kind::Hook, h);
    v.erase(it);
    return TRUE;
}

EXPORT LRESULT CallNextHookEx(HHOOK h, int code, WPARAM wp, LPARAM lp) {
    auto& v = st().hooks;
    auto it = std::find_if(v.begin(), v.end(), [h](const Hook& k) { return k.h == h; });
    if (it == v.end()) return 0;
    int id = it->id;
    HTASK cur = task::current();
    // Continues behind the calling hook, towards older ones, and stops at the first that fits. A
    // hook that has already been removed is not found, and the chain ends with 0.
    for (++it; it != v.end(); ++it)
        if (it->id == id && (!it->task || it->task == cur)) {
            HOOKPROC p = it->proc;
            return p(code, wp, lp);
        }
    return 0;
}

// The system-wide filter is asked first. If it claims the message, WH_MSGFILTER is not called.
EXPORT BOOL CallMsgFilter(LPMSG m, int code) {
    if (!m) return FALSE;
    if (call_hooks(WH_SYSMSGFILTER, code, 0, reinterpret_cast<LPARAM>(m))) return TRUE;
    return call_hooks(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(m)) ? TRUE : FALSE;
}

EXPORT FARPROC MakeProcInstance(FARPROC p, HINSTANCE) {
    return p;
}
EXPORT void FreeProcInstance(FARPROC) {}

// ---- default window procedure

EXPORT LRESULT DefWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Window* w = wnd(h);
    if (!w) return 0;
    bool handled = false;
    // The frame gets the first chance at each message. It may also destroy the window, so w is
    // looked up again before the switch uses it.
    LRESULT r = nc_default(w, msg, wp, lp, handled);
    if (handled || !(w = wnd(h))) return r;
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
        return TRUE;
    }
    case WM_SETTEXT: {
        auto s = reinterpret_cast<LPCSTR>(lp);
        w->text = (s && !IS_INTRESOURCE(s)) ? s : "";
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buf = reinterpret_cast<LPSTR>(lp);
        if (!buf || wp == 0) return 0;
        // wp counts the terminating zero. With the text "Hello" and wp = 4, three characters are
        // copied, the buffer holds "Hel", and 3 is returned.
        size_t n = std::min<size_t>(w->text.size(), size_t(wp) - 1);
        std::memcpy(buf, w->text.data(), n);
        buf[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
        return LRESULT(w->text.size());
    case WM_CLOSE:
        DestroyWindow(h);
        return 0;
    case WM_PAINT:
        default_paint(h);
        return 0;
    case WM_ERASEBKGND:
        return default_erase(h, HDC(wp));
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
        return TRUE;
    case WM_ACTIVATE:
        // A nonzero high word marks a minimized window, which is not given the focus.
        if (wp != WA_INACTIVE && !HIWORD(lp)) SetFocus(h);
        return 0;
    case WM_CANCELMODE:
        if (g_capture == h) ReleaseCapture();
        return 0;
    case WM_MOUSEACTIVATE:
        return 1; // MA_ACTIVATE
    case WM_WINDOWPOSCHANGED: {
        auto* p = reinterpret_cast<WINDOWPOS*>(lp);
        if (!p) return 0;
        if (!(p->flags & SWP_NOSIZE)) {
            WPARAM kind = (w->style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                          : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                     : SIZE_RESTORED;
            SendMessage(h, WM_SIZE, kind,
                        MAKELPARAM(WORD(w->client.right - w->client.left),
                                   WORD(w->client.bottom - w->client.top)));
        }
        // The WM_SIZE handler may have destroyed the window, so it is looked up again before its
        // position is read.
        if (!(p->flags & SWP_NOMOVE) && (w = wnd(h)))
            SendMessage(h, WM_MOVE, 0, MAKELPARAM(WORD(w->client.left), WORD(w->client.top)));
        return 0;
    }
    default:
        return 0;
    }
}

// ---- focus, capture, keyboard state

EXPORT HWND SetFocus(HWND h) {
    if (h && !wnd(h)) return 0;
    HWND first = g_focus;
    if (h == first) return first;
    if (h) {
        HWND top = top_ancestor(h);
        if (top != g_active) {
            activate(top, false);
            // Activation may already have focused h through the default WM_ACTIVATE handling.
            // Going on would send it a second WM_SETFOCUS.
            if (!wnd(h) || g_focus == h) return first;
        }
    }
    HWND prev = g_focus; // activation may have moved it
    // g_focus still names the old window while it handles WM_KILLFOCUS. That handler may destroy
    // the new window, hence the check that follows.
    if (wnd(prev)) SendMessage(prev, WM_KILLFOCUS, h, 0);
    if (h && !wnd(h)) return first;
    g_focus = h;
    if (h) SendMessage(h, WM_SETFOCUS, prev, 0);
    return first;
}

EXPORT HWND GetFocus() {
    return g_focus;
}

EXPORT HWND SetCapture(HWND h) {
    HWND prev = g_capture;
    // An invalid or null handle leaves the current capture as it is. Only ReleaseCapture clears it
    // here.
    if (wnd(h)) g_capture = h;
    return prev;
}

EXPORT void ReleaseCapture() {
    g_capture = 0;
}
EXPORT HWND GetCapture() {
    return g_capture;
}

namespace {
int16_t key_state(const uint8_t* keys, int vk) {
    if (vk < 0 || vk > 255) return 0;
    uint8_t k = keys[vk];
    // The down bit becomes the sign bit, so callers can test for a negative value. The toggle bit
    // stays in bit 0.
    return int16_t(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}
} // namespace

// As of the input message last taken from the queue.
EXPORT int16_t GetKeyState(int vk) {
    return key_state(g_key_state, vk);
}

// As the keyboard and mouse are now.
EXPORT int16_t GetAsyncKeyState(int vk) {
    return key_state(g_keys, vk);
}

// ---- input from the display

namespace kestro::win {

namespace {
WPARAM g_input_tap = 0; // g_key_tap as of the last input that came

void key_down(int vk, bool down) {
    uint8_t& k = g_keys[vk & 0xFF];
    // The toggle flips only when the key goes from up to down, so auto-repeat leaves it alone.
    // From 0x00 a press gives 0x81, a release 0x01, the next press 0x80 and the next release 0x00.
    if (down && !(k & 0x80)) k ^= 0x01;
    k = uint8_t(down ? (k | 0x80) : (k & ~0x80));
}
} // namespace

// Queues input with the key state after it; dropped when the queue is full.
void queue_input(UINT msg, WPARAM wp, LPARAM lp, POINT pt) {
    auto& v = st().input;
    // g_keys has already changed by now, so the state of a dropped key still reaches the tasks
    // with the next input that is queued.
    if (v.size() >= kMaxInput) return;
    Input in{st().next_seq++, msg, wp, lp, pt, now(), g_input_tap, {}};
    std::memcpy(in.keys.data(), g_keys, sizeof g_keys);
    v.push_back(in);
}

void mouse_input(UINT msg, POINT screen, WPARAM keys) {
    task::run_with_baton([=] {
        g_cursor = screen;
        // A click between pressing and releasing Alt means the key was not tapped alone. Mere
        // movement does not count.
        if (msg != WM_MOUSEMOVE) g_input_tap = 0;
        switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            key_down(VK_LBUTTON, true);
            break;
        case WM_LBUTTONUP:
            key_down(VK_LBUTTON, false);
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            key_down(VK_RBUTTON, true);
            break;
        case WM_RBUTTONUP:
            key_down(VK_RBUTTON, false);
            break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            key_down(VK_MBUTTON, true);
            break;
        case WM_MBUTTONUP:
            key_down(VK_MBUTTON, false);
            break;
        }
        // The button state was updated above, so the snapshot queue_input takes already includes
        // this click.
        if (is_mouse(msg)) queue_input(msg, keys, 0, screen);
    });
}

void key_input(UINT in, WPARAM vk, LPARAM given) {
    task::run_with_baton([=] {
        UINT msg = in;
        LPARAM data = given;
        // While Alt is held (without Ctrl) keys, and Alt itself, are system keys.
        if (msg == WM_KEYDOWN || msg == WM_KEYUP) {
            // Decided before key_down changes the state. The release of Alt itself is caught by
            // the comparison with vk, and other keys by Alt being held.
            const bool alt = vk == VK_MENU || (g_keys[VK_MENU] & 0x80);
            if (alt && !(g_keys[VK_CONTROL] & 0x80)) {
                msg = msg == WM_KEYDOWN ? WM_SYSKEYDOWN : WM_SYSKEYUP;
                if (vk != VK_MENU || in == WM_KEYDOWN) data |= LPARAM(0x20000000);
            }
        }
        if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
            // A repeat of the tap key keeps it a tap.
            if (!(vk == g_input_tap && (g_keys[vk & 0xFF] & 0x80)))
                g_input_tap = (vk == VK_MENU || vk == VK_F10) ? vk : 0;
            key_down(vk, true);
        }
        if (msg == WM_KEYUP || msg == WM_SYSKEYUP) key_down(vk, false);
        // Character messages given directly pass through to the queue without touching the key
        // state.
        if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) queue_input(msg, vk, data, g_cursor);
    });
}

bool has_sent_messages(HTASK t) {
    Queue* q = queue_if(t);
    return q && !q->sent.empty();
}

int serve_sent_messages() {
    int n = 0;
    // The queue is looked up again each time round, because serving a message can run arbitrary
    // window code and the old pointer might no longer hold.
    for (Queue* q = queue_if(task::current()); q && !q->sent.empty();
         q = queue_if(task::current())) {
        serve_one(*q);
        ++n;
    }
    return n;
}

std::optional<uint32_t> ms_to_next_timer() {
    return next_timer();
}

bool send_message_timeout(HWND h, UINT msg, WPARAM wp, LPARAM lp, uint32_t ms, LRESULT& result) {
    // Cleared first, so the caller finds 0 whenever the call fails.
    result = 0;
    Window* w = wnd(h);
    if (!w) return false;
    HTASK self = task::current();
    if (w->task == self || !w->task || !self || !IsTask(w->task)) {
        // A direct call cannot be interrupted, so the time limit does not apply on this path.
        result = SendMessage(h, msg, wp, lp);
        return true;
    }
    return send_to_task(w, msg, wp, lp, ms, result);
}

void post_from_any_thread(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // The post runs through run_with_baton because the queues have no lock of their own. Its
    // success is not reported to the caller.
    task::run_with_baton([=] { PostMessage(h, msg, wp, lp); });
}

} // namespace kestro::win
