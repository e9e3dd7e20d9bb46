// Modal loops, message boxes and the interaction log of the desktop. A message box is a modal
// dialog drawn like the classic one. With a person at the desktop it waits for an answer; a test
// script answers it instead; headless without a script it is logged and takes its
// non-destructive choice (Cancel, else No, else Abort, else OK).
#include "controls/ctl.h"
#include "internal.h"
#include "kestro/dlgtemplate.h"
#include "mmsystem.h"

#include <algorithm>
#include <deque>
#include <map>

namespace kestro::dlg {
// Puts up message boxes, settles their answers and records them with help requests and beeps.
// MessageBox first looks for a preset answer, from a script or the safe choice, and without the
// baton logs it and returns. Otherwise it disables the windows the box blocks, creates a dialog
// that box_proc lays out and paints, and runs modal_loop until an answer is stored in the Box.
// Afterwards it enables those windows, restores activation and logs the result. Scripts, observers
// and log share one static State, and a static map leads from a window handle to its Box.
HWND create_from(HINSTANCE inst, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param);
int run_modal(HWND dlg, HWND owner);
} // namespace kestro::dlg

namespace kestro::user {
namespace {

// answers is a queue that loses one entry per box and is asked before answerer. person matters
// only when neither of them supplies an answer.
struct State {
    std::vector<win::Interaction> log;
    std::deque<int> answers;
    std::function<int(const win::Interaction&)> answerer;
    std::function<void(const win::Interaction&)> help_viewer;
    std::function<void(const win::Interaction&)> box_observer;
    bool person = false;
};

// The local static is built at the first call, so code that runs during static initialisation
// finds it ready too.
State& st() {
    static State s;
    return s;
}

struct Button {
    int id;
    const char* text;
};

// The order is both the order on screen from left to right and the numbering of the MB_DEFBUTTON
// flags. Types not listed, MB_OK among them, get a single OK, so the list is never empty and
// lay_out can index it.
std::vector<Button> buttons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL:
        return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
        return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL:
        return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default:
        return {{IDOK, "OK"}};
    }
}

bool offers(UINT type, int id) {
    for (const Button& b : buttons(type))
        if (b.id == id) return true;
    return false;
}

size_t default_index(UINT type) {
    // The shift turns MB_DEFBUTTON2 (0x100) into index 1. An index past the end falls back to the
    // first button: MB_DEFBUTTON3 on a Yes/No box gives 2, which is not below 2, so the result is
    // 0.
    size_t def = (type & MB_DEFMASK) >> 8;
    return def < buttons(type).size() ? def : 0;
}

// The answer nobody's word can make worse: Cancel, else No, else Abort, else OK.
int safe_answer(UINT type) {
    for (int id : {IDCANCEL, IDNO, IDABORT})
        if (offers(type, id)) return id;
    return IDOK;
}

// The scripted answer of a test, or 0 without a script. One the box cannot give is its
// non-destructive choice.
int scripted(const win::Interaction& i, bool& has_script) {
    int a = 0;
    has_script = false;
    // The queue loses its entry even when the box cannot give that answer. With IDYES queued, an
    // OK/Cancel box uses it up and answers IDCANCEL.
    if (!st().answers.empty()) {
        has_script = true;
        a = st().answers.front();
        st().answers.pop_front();
    } else if (st().answerer) {
        has_script = true;
        a = st().answerer(i);
    }
    if (!has_script) return 0;
    // No box offers 0, so a callback that returns 0 also ends in the safe choice, and the result
    // is nonzero whenever a script exists.
    return offers(i.style, a) ? a : safe_answer(i.style);
}

// Gives the log a line such as "[Yes] [No] [Cancel]", without the & that marks a mnemonic.
std::string button_list(UINT type) {
    std::string s;
    for (const Button& b : buttons(type)) {
        if (!s.empty()) s += ' ';
        s += '[';
        for (const char* p = b.text; *p; ++p)
            if (*p != '&') s += *p;
        s += ']';
    }
    return s;
}

// ---- the box ----

struct Box {
    // The Box lives on MessageBox's stack while box_proc and the loop's lambdas only refer to it,
    // so the window must be gone before MessageBox returns.
    UINT type = 0;
    std::string text;
    int answer = 0;      // 0 until answered
    int preset = 0;      // a script's or the desktop's answer, clicked when the loop runs
    RECT icon{}, body{}; // client coordinates
};

// After WM_INITDIALOG the dialog procedure gets only a window handle, and this map leads back to
// the data. It does not own the Box.
std::map<HWND, Box*>& boxes() {
    static std::map<HWND, Box*> m;
    return m;
}

constexpr int kIconSize = 32;
// Measuring in lay_out and painting in box_proc must use the same flags, or the text could wrap
// differently and miss its rectangle.
constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS;

void draw_icon(HDC dc, const RECT& r, UINT icon) {
    if (!icon) return;
    int x = r.left, y = r.top, s = kIconSize;
    COLORREF fill = RGB(255, 255, 255), mark = RGB(0, 0, 255);
    // The blue "i" on white stays for any icon value not tested below.
    const char* glyph = "i";
    if (icon == MB_ICONSTOP) {
        fill = RGB(255, 0, 0);
        mark = RGB(255, 255, 255);
        // A null glyph selects the cross drawn with lines further down.
        glyph = nullptr;
    } else if (icon == MB_ICONQUESTION) {
        glyph = "?";
    } else if (icon == MB_ICONEXCLAMATION) {
        fill = RGB(255, 255, 0);
        mark = RGB(0, 0, 0);
        glyph = "!";
    }
    HPEN outline = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ old_pen = SelectObject(dc, outline);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    if (icon == MB_ICONEXCLAMATION) {
        // With s = 32 at the origin the corners are (16,0), (31,31) and (0,31), all inside the
        // icon's square.
        POINT tri[3] = {{int16_t(x + s / 2), int16_t(y)},
                        {int16_t(x + s - 1), int16_t(y + s - 1)},
                        {int16_t(x), int16_t(y + s - 1)}};
        Polygon(dc, tri, 3);
    } else {
        Ellipse(dc, x, y, x + s, y + s);
    }
    if (!glyph) {
        HPEN cross = CreatePen(PS_SOLID, 4, mark);
        SelectObject(dc, cross);
        MoveTo(dc, x + 9, y + 9);
        LineTo(dc, x + s - 9, y + s - 9);
        MoveTo(dc, x + s - 9, y + 9);
        LineTo(dc, x + 9, y + s - 9);
        // A pen must not be deleted while it is selected, so outline goes back into the DC first.
        SelectObject(dc, outline);
        DeleteObject(cross);
    } else {
        SetTextColor(dc, mark);
        SetBkMode(dc, TRANSPARENT);
        RECT g = r;
        // Lowering the top by 6 moves the centre down by 3, towards the wider part of the
        // triangle.
        if (icon == MB_ICONEXCLAMATION) g.top += 6;
        DrawText(dc, glyph, 1, &g, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(brush);
    DeleteObject(outline);
}

// Lays the box out around its text and buttons and centres it on its owner.
void lay_out(HWND h, Box& b) {
    HFONT font = HFONT(SendMessage(h, WM_GETFONT, 0, 0));
    // Measured on a memory DC: the window DCs belong to the display layer above this one.
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // Spacing below is built from the character height and width, so the box grows with its font.
    // The fallbacks keep it positive if the metrics come back as zero.
    int by = tm.tmHeight > 0 ? tm.tmHeight : 16;
    int bx = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 8;
    int margin = by;
    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    // Text wraps at five eighths of the screen width, 400 pixels of 640. DT_CALCRECT draws nothing
    // and writes the size needed back to t.
    RECT t{0, 0, int16_t((screen.right - screen.left) * 5 / 8), 0};
    DrawText(dc, b.text.empty() ? " " : b.text.c_str(), -1, &t, kTextFormat | DT_CALCRECT);
    std::vector<Button> bs = buttons(b.type);
    // The buttons share one width: the widest label plus 4 * bx, but at least 8 * bx. With bx = 8,
    // a 40-pixel label makes it 72 rather than 64.
    int bw = 8 * bx;
    for (const Button& btn : bs) {
        RECT r{0, 0, 0, 0};
        DrawText(dc, btn.text, -1, &r, DT_SINGLELINE | DT_CALCRECT);
        bw = std::max<int>(bw, r.right - r.left + 4 * bx);
    }
    char caption[256];
    GetWindowText(h, caption, sizeof caption);
    RECT cr{0, 0, 0, 0};
    DrawText(dc, caption, -1, &cr, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    SelectObject(dc, old);
    DeleteDC(dc);

    int bh = by * 7 / 4, gap = 2 * bx, n = int(bs.size());
    bool icon = (b.type & MB_ICONMASK) != 0;
    int tw = t.right - t.left, th = t.bottom - t.top;
    int text_x = margin + (icon ? kIconSize + margin : 0);
    int top_h = std::max(th, icon ? kIconSize : 0);
    // The widest of three rows decides: icon with text, buttons, or caption. With by = 16 and bx =
    // 8, 100 pixels of text beside an icon need 64 + 100 + 16 = 180 and two 64-pixel buttons need
    // 176, so a short caption leaves cw at 180.
    int cw = std::max({text_x + tw + margin, n * bw + (n - 1) * gap + 2 * margin,
                       int(cr.right - cr.left) + 3 * margin});
    int ch = margin + top_h + margin + bh + margin;
    b.icon = {int16_t(margin), int16_t(margin), int16_t(margin + kIconSize),
              int16_t(margin + kIconSize)};
    // Text lower than the icon is centred beside it: one 16-pixel line next to 32 pixels starts 8
    // pixels down.
    int ty = margin + (top_h - th) / 2;
    b.body = {int16_t(text_x), int16_t(ty), int16_t(text_x + tw), int16_t(ty + th)};

    int x = (cw - (n * bw + (n - 1) * gap)) / 2, y = margin + top_h + margin;
    size_t def = default_index(b.type);
    HWND focus = 0;
    for (size_t i = 0; i < bs.size(); ++i) {
        // WS_GROUP on the first button alone makes the row one group for the arrow keys.
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                      (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (i == 0 ? WS_GROUP : 0);
        HWND c =
            CreateWindow("BUTTON", bs[i].text, style, x, y, bw, bh, h, HMENU(bs[i].id), 0, nullptr);
        if (c && font) SendMessage(c, WM_SETFONT, WPARAM(font), FALSE);
        if (i == def) focus = c;
        x += bw + gap;
    }
    // BS_DEFPUSHBUTTON only gives the look; the dialog manager asks for this id when Enter is
    // pressed.
    SendMessage(h, DM_SETDEFID, WPARAM(bs[def].id), 0);
    if (!(b.type & MB_NOFOCUS) && focus) SetFocus(focus);

    RECT frame{0, 0, int16_t(cw), int16_t(ch)};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLong(h, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLong(h, GWL_EXSTYLE)));
    int fw = frame.right - frame.left, fh = frame.bottom - frame.top;
    RECT around = screen;
    if (HWND owner = GetWindow(h, GW_OWNER); owner && IsWindowVisible(owner))
        GetWindowRect(owner, &around);
    int left = (around.left + around.right - fw) / 2, top = (around.top + around.bottom - fh) / 2;
    // std::clamp needs an upper bound no lower than the lower one. For a box wider than the screen
    // the inner max makes both screen.left, so the left edge stays in view.
    left = std::clamp<int>(left, screen.left, std::max<int>(screen.left, screen.right - fw));
    top = std::clamp<int>(top, screen.top, std::max<int>(screen.top, screen.bottom - fh));
    SetWindowPos(h, 0, left, top, fw, fh, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CALLBACK box_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        Box* b = reinterpret_cast<Box*>(lp);
        // Registered before lay_out, whose window calls send messages back to this procedure.
        boxes()[h] = b;
        lay_out(h, *b);
        return FALSE; // the default button has the focus
    }
    auto it = boxes().find(h);
    if (it == boxes().end()) return FALSE;
    Box& b = *it->second;
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ctl::begin_paint(h, &ps);
        if (!dc) return TRUE;
        draw_icon(dc, b.icon, b.type & MB_ICONMASK);
        HFONT font = HFONT(SendMessage(h, WM_GETFONT, 0, 0));
        HGDIOBJ old = font ? SelectObject(dc, font) : 0;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        RECT r = b.body;
        DrawText(dc, b.text.c_str(), -1, &r, kTextFormat);
        if (old) SelectObject(dc, old);
        ctl::end_paint(h, &ps);
        return TRUE;
    }
    case WM_COMMAND: {
        int id = int(wp);
        // Escape and closing are Cancel; a box with only OK takes them as OK, others refuse.
        if (id == IDCANCEL && !offers(b.type, IDCANCEL)) {
            if (buttons(b.type).size() != 1) return TRUE;
            id = IDOK;
        }
        // MessageBox returns b.answer as it stands, so an id the box does not offer must not get
        // through.
        if (!offers(b.type, id)) return TRUE;
        // The loop's done test reads this field, not the result given to EndDialog.
        b.answer = id;
        EndDialog(h, id);
        return TRUE;
    }
    case WM_NCDESTROY:
        boxes().erase(h);
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace
} // namespace kestro::user

using namespace kestro;
using namespace kestro::user;

namespace kestro::win {

// Pumps messages until done() holds or the dialog is gone. A message goes to the hook first, then
// to filter, and is dispatched only if neither takes it. done is tested again after callbacks
// because they may end the dialog.
void modal_loop(HWND dlg, HWND owner, int code, const std::function<bool()>& done,
                const std::function<bool(MSG&)>& filter, const std::function<void()>& on_idle) {
    bool idle_sent = false;
    while (!done() && IsWindow(dlg)) {
        MSG m;
        if (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
            if (done() || !IsWindow(dlg)) break;
            // The owner hears of idling once per quiet spell; the next message taken from the
            // queue resets the flag. The queue is then looked at again, since the owner's handler
            // may have posted something.
            if (owner && !idle_sent && IsWindow(owner)) {
                SendMessage(owner, WM_ENTERIDLE, WPARAM(code), LPARAM(dlg));
                idle_sent = true;
                continue;
            }
            if (on_idle) {
                on_idle();
                if (done() || !IsWindow(dlg)) break;
            }
            // Without the baton the loop leaves instead of waiting, and MessageBox falls back on
            // the preset or safe answer.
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

// The observer sees message boxes only, and with their answer filled in, because MessageBox logs
// after the answer is settled.
void log_interaction(const Interaction& i) {
    user::st().log.push_back(i);
    if (user::st().box_observer && i.kind == "MessageBox") user::st().box_observer(i);
}
// Returns a copy, which later entries do not change.
std::vector<Interaction> interactions() {
    return user::st().log;
}
// Drops the log and both kinds of script, but keeps the observer, the help viewer and the person
// setting.
void clear_interactions() {
    user::st().log.clear();
    user::st().answers.clear();
    user::st().answerer = nullptr;
}
// Replaces answers still waiting instead of adding to them.
void script_answers(std::vector<int> a) {
    user::st().answers.assign(a.begin(), a.end());
}
void script_answerer(std::function<int(const Interaction&)> fn) {
    user::st().answerer = std::move(fn);
}
void set_person_at_desktop(bool present) {
    user::st().person = present;
}
void set_box_observer(std::function<void(const Interaction&)> fn) {
    user::st().box_observer = std::move(fn);
}

} // namespace kestro::win

namespace kestro::dlg {
bool dialog_message(HWND dlg, MSG* m, bool call_filter);
}

EXPORT int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // A stale owner handle counts as no owner and does not make the call fail.
    if (owner && !IsWindow(owner)) owner = 0;
    if (owner) owner = top_ancestor(owner);
    win::Interaction i;
    i.kind = "MessageBox";
    i.caption = caption ? caption : "Error";
    i.text = text ? text : "";
    i.style = type;
    i.owner = owner;
    i.buttons = button_list(type);
    bool has_script = false;
    int preset = scripted(i, has_script);
    // Only a person at the desktop answers a box no script answers; nobody else says Yes.
    if (!preset && !(st().person && task::holds_baton())) preset = safe_answer(type);
    // preset is nonzero here, because the test above fills it whenever the baton is missing.
    if (!task::holds_baton()) {
        i.answer = preset;
        win::log_interaction(i);
        return i.answer;
    }

    // Whatever has the mouse lets go, as when a real box appears.
    if (HWND c = GetCapture()) SendMessage(c, WM_CANCELMODE, 0, 0);
    // The owner is disabled meanwhile; task-modal, every window of the task; system-modal,
    // every window of the desktop.
    std::vector<HWND> disabled;
    HTASK self = task::current();
    auto disable = [&](HWND h) {
        // EnableWindow returns nonzero for a window that was already disabled, so the list holds
        // only what this box must enable again.
        if (!EnableWindow(h, FALSE)) disabled.push_back(h);
    };
    if (type & (MB_TASKMODAL | MB_SYSTEMMODAL)) {
        bool all = (type & MB_MODEMASK) == MB_SYSTEMMODAL;
        // Walks a copy, since handlers run by EnableWindow may create or destroy windows.
        for (HWND h : std::vector<HWND>(top_level()))
            if (Window* w = wnd(h); w && (all || w->task == self) && !(w->style & WS_DISABLED))
                disable(h);
    } else if (owner) {
        disable(owner);
    }
    HWND prev_active = GetActiveWindow();
    Box b;
    b.type = type;
    b.text = i.text;
    b.preset = preset;
    dlg::DialogTemplate t;
    // The template has no controls or size; lay_out adds the buttons and sizes the window during
    // WM_INITDIALOG.
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.caption = i.caption;
    HWND box = dlg::create_from(0, t, owner, box_proc, reinterpret_cast<LPARAM>(&b));
    if (box) {
        if ((type & MB_MODEMASK) == MB_SYSTEMMODAL)
            SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ShowWindow(box, SW_SHOWNORMAL);
        // Posts the WM_COMMAND a real click would send, so a preset answer passes the hooks, the
        // filter and box_proc like a person's.
        auto click = [&] {
            PostMessage(box, WM_COMMAND, WPARAM(preset),
                        MAKELPARAM(GetDlgItem(box, preset), BN_CLICKED));
        };
        if (preset) click();
        std::function<bool()> done = [&b] { return b.answer != 0; };
        std::function<bool(MSG&)> filter = [box](MSG& m) {
            return dlg::dialog_message(box, &m, false);
        };
        // A hook that swallowed the answer gets it again, as a person would click again.
        int again = 0;
        std::function<void()> idle = [&] {
            if (!preset || b.answer) return;
            // Three idle calls click again and the fourth stores the answer directly, so a hook
            // cannot hold an unattended box open for good.
            if (++again > 3)
                b.answer = preset;
            else
                click();
        };
        win::modal_loop(box, owner, MSGF_DIALOGBOX, done, filter, idle);
        // The loop can end with the window still standing, for instance after the direct store
        // above.
        if (IsWindow(box)) DestroyWindow(box);
    }
    // A box that ended without an answer (the desktop closing) took its safe choice.
    i.answer = b.answer ? b.answer : preset ? preset : safe_answer(type);
    // Comes before SetActiveWindow, because a disabled owner could not take the activation
    // properly.
    for (HWND h : disabled)
        if (IsWindow(h)) EnableWindow(h, TRUE);
    if (owner && IsWindow(owner))
        SetActiveWindow(owner);
    else if (prev_active && IsWindow(prev_active) && prev_active != box)
        SetActiveWindow(prev_active);
    win::log_interaction(i);
    return i.answer;
}

// Displays nothing itself: the request is logged and handed to the viewer, if one is set. Only
// HELP_QUIT may come without a file.
EXPORT BOOL WinHelp(HWND owner, LPCSTR file, UINT cmd, LPARAM data) {
    if (!file && cmd != HELP_QUIT) return FALSE;
    win::Interaction i;
    i.kind = "Help";
    i.caption = file ? file : "";
    i.style = cmd;
    i.owner = owner;
    i.data = data;
    // For these commands data points to a string; for the context commands it is a number and must
    // not be read as a pointer.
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
