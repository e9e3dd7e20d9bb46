// Modal loops, message boxes and the interaction log of the headless desktop. A message box
// does not wait for a person: it is logged and answered from the script (default: the default
// button), after its modal loop has run like a real one.
#include "internal.h"
#include "mmsystem.h"

#include <deque>

namespace kestro::user {
namespace {

struct State {
    std::vector<win::Interaction> log;
    std::deque<int> answers;
    std::function<int(const win::Interaction&)> answerer;
    std::function<void(const win::Interaction&)> help_viewer;
    UINT answer_msg = 0;
};

State& st() {
    static State s;
    return s;
}

std::vector<int> buttons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

int choose(const win::Interaction& i) {
    std::vector<int> b = buttons(i.style);
    size_t def = (i.style & MB_DEFMASK) >> 8;
    int fallback = b[def < b.size() ? def : 0];
    int a = 0;
    if (!st().answers.empty()) {
        a = st().answers.front();
        st().answers.pop_front();
    } else if (st().answerer) {
        a = st().answerer(i);
    }
    // An answer the box cannot give (no such button) is the default button.
    for (int x : b)
        if (x == a) return a;
    return fallback;
}

struct BoxData {
    int answer = 0;
    bool done = false;
};

LRESULT CALLBACK box_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == st().answer_msg && st().answer_msg) {
        if (auto* d = reinterpret_cast<BoxData*>(lp)) {
            d->answer = int(wp);
            d->done = true;
        }
        return 0;
    }
    if (msg == WM_CLOSE) return 0; // only the answer ends a box
    return DefWindowProc(h, msg, wp, lp);
}

const char kBoxClass[] = "#32770MB";

void ensure_class() {
    static bool done = false;
    if (done) return;
    WNDCLASS wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = box_proc;
    wc.lpszClassName = kBoxClass;
    RegisterClass(&wc);
    st().answer_msg = RegisterWindowMessage("KestroMessageBoxAnswer");
    done = true;
}

} // namespace
} // namespace kestro::user

using namespace kestro;
using namespace kestro::user;

namespace kestro::win {

void modal_loop(HWND dlg, HWND owner, int code, const std::function<bool()>& done,
                const std::function<bool(MSG&)>& filter, const std::function<void()>& on_idle) {
    bool idle_sent = false;
    while (!done() && IsWindow(dlg)) {
        MSG m;
        if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            if (done() || !IsWindow(dlg)) break;
            if (owner && !idle_sent && IsWindow(owner)) {
                SendMessage(owner, WM_ENTERIDLE, WPARAM(code), LPARAM(dlg));
                idle_sent = true;
                continue;
            }
            if (on_idle) {
                on_idle();
                if (done() || !IsWindow(dlg)) break;
            }
            if (!task::holds_baton()) break;
            WaitMessage();
            continue;
        }
        idle_sent = false;
        if (m.message == WM_QUIT) {
            PostQuitMessage(int(m.wParam)); // for the loop outside
            break;
        }
        if (CallMsgFilter(&m, code)) continue;
        if (filter && filter(m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

void log_interaction(const Interaction& i) {
    user::st().log.push_back(i);
}
std::vector<Interaction> interactions() {
    return user::st().log;
}
void clear_interactions() {
    user::st().log.clear();
    user::st().answers.clear();
    user::st().answerer = nullptr;
}
void script_answers(std::vector<int> a) {
    user::st().answers.assign(a.begin(), a.end());
}
void script_answerer(std::function<int(const Interaction&)> fn) {
    user::st().answerer = std::move(fn);
}

} // namespace kestro::win

EXPORT int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    ensure_class();
    if (owner && !IsWindow(owner)) owner = 0;
    if (owner) owner = top_ancestor(owner);
    win::Interaction i;
    i.kind = "MessageBox";
    i.caption = caption ? caption : "Error";
    i.text = text ? text : "";
    i.style = type;
    i.owner = owner;
    i.answer = choose(i);
    win::log_interaction(i);
    if (!task::holds_baton()) return i.answer;

    // Whatever has the mouse lets go, as when a real box appears.
    if (HWND c = GetCapture()) SendMessage(c, WM_CANCELMODE, 0, 0);
    // The owner (or, task-modal without one, every window of the task) is disabled meanwhile.
    std::vector<HWND> disabled;
    HTASK self = task::current();
    if (owner) {
        if (!EnableWindow(owner, FALSE)) disabled.push_back(owner);
    } else if (type & MB_TASKMODAL) {
        for (HWND h : std::vector<HWND>(top_level()))
            if (Window* w = wnd(h); w && w->task == self && !(w->style & WS_DISABLED)) {
                EnableWindow(h, FALSE);
                disabled.push_back(h);
            }
    }
    HWND prev_active = GetActiveWindow();
    HWND box = CreateWindowEx(WS_EX_DLGMODALFRAME, kBoxClass, i.caption.c_str(),
                              WS_POPUP | WS_CAPTION | WS_SYSMENU, 312, 309, 400, 150, owner, 0, 0,
                              nullptr);
    BoxData data;
    if (box) {
        SetWindowText(box, i.caption.c_str());
        ShowWindow(box, SW_SHOW);
        PostMessage(box, st().answer_msg, WPARAM(i.answer), reinterpret_cast<LPARAM>(&data));
        std::function<bool()> done = [&data] { return data.done; };
        // A hook that swallowed the answer gets it again, as a person would click again.
        int again = 0;
        std::function<void()> idle = [&] {
            if (data.done) return;
            if (++again > 3)
                data.done = true;
            else
                PostMessage(box, st().answer_msg, WPARAM(i.answer),
                            reinterpret_cast<LPARAM>(&data));
        };
        win::modal_loop(box, owner, MSGF_DIALOGBOX, done, {}, idle);
        DestroyWindow(box);
    }
    for (HWND h : disabled)
        EnableWindow(h, TRUE);
    if (owner && IsWindow(owner))
        SetActiveWindow(owner);
    else if (prev_active && IsWindow(prev_active) && prev_active != box)
        SetActiveWindow(prev_active);
    return i.answer;
}

EXPORT BOOL WinHelp(HWND owner, LPCSTR file, UINT cmd, LPARAM data) {
    if (!file && cmd != HELP_QUIT) return FALSE;
    win::Interaction i;
    i.kind = "Help";
    i.caption = file ? file : "";
    i.style = cmd;
    i.owner = owner;
    i.data = data;
    bool key = cmd == HELP_KEY || cmd == HELP_PARTIALKEY || cmd == HELP_COMMAND;
    if (key && data) i.text = reinterpret_cast<LPCSTR>(data);
    if (cmd == HELP_CONTEXT || cmd == HELP_CONTEXTPOPUP)
        i.text = "HELP_CONTEXT " + std::to_string(uint32_t(data));
    win::log_interaction(i);
    if (user::st().help_viewer) user::st().help_viewer(i);
    return TRUE;
}

namespace kestro::win {
void set_help_viewer(std::function<void(const Interaction&)> fn) {
    user::st().help_viewer = std::move(fn);
}
} // namespace kestro::win

EXPORT void MessageBeep(UINT type) {
    win::Interaction i;
    i.kind = "MessageBeep";
    i.style = type;
    win::log_interaction(i);
    kestro::sound::beep(type);
}
