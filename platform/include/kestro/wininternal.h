// Window-manager internals for the drawing layer, the display back ends and the dialog manager.
// Suite code does not use this header. Call these with the baton held (from a task), except
// where a function says it may be called from any thread.
#pragma once

#include "user.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestro::win {

// Geometry, all in screen coordinates. false / empty for a window that does not exist.
bool window_rect(HWND hwnd, RECT& out);
bool client_rect_screen(HWND hwnd, RECT& out);
// WS_VISIBLE on the window and every ancestor.
bool visible(HWND hwnd);
DWORD style(HWND hwnd);

// Z-order. Top-level windows (parent 0) or the children of parent, topmost first.
std::vector<HWND> children_top_first(HWND parent);

// The part of hwnd's client area not covered by visible children (when clip_children) and by
// visible siblings above it and above each ancestor (when the window or ancestor has
// WS_CLIPSIBLINGS; top-level windows always clip each other), as rectangles in screen
// coordinates. The drawing layer builds its visible region from these.
std::vector<RECT> visible_client_rects(HWND hwnd, bool clip_children);
// The same for the whole window, frame included (GetWindowDC).
std::vector<RECT> visible_window_rects(HWND hwnd);

// The update region is kept as a bounding rectangle in client coordinates.
// Returns false when the window has nothing to update.
bool update_rect(HWND hwnd, RECT& client_out);
// Whether the background still needs erasing (InvalidateRect with bErase).
bool erase_pending(HWND hwnd);
// BeginPaint: reads the update rectangle and erase flag, then validates the whole window.
bool take_update(HWND hwnd, RECT& client_out, bool& erase);

// Class background brush (hbrBackground; COLOR_x + 1 values come back as they were given).
HBRUSH class_background(HWND hwnd);

// The drawing layer installs these; until then DefWindowProc's WM_PAINT only validates,
// WM_ERASEBKGND returns 0 and GetUpdateRect(bErase) leaves the erase pending. Without
// set_erase_now, GetUpdateRect(bErase) sends WM_ERASEBKGND with no DC (wParam 0).
void set_default_paint(std::function<void(HWND)> fn);         // BeginPaint + EndPaint
void set_default_erase(std::function<LRESULT(HWND, HDC)> fn); // fill with class brush
void set_erase_now(std::function<void(HWND)> fn);             // GetDC, WM_ERASEBKGND, ReleaseDC

// The display tells the metrics SM_CXSCREEN and SM_CYSCREEN the screen's size.
void set_screen_metrics(int width, int height);

// A class of the platform (controls, dialogs): global, and never unregistered by a program.
ATOM register_system_class(const WNDCLASS& wc);

// Input from the display. May be called from any thread. Input waits in one queue, in the order
// it came, and is addressed when a task takes it: the mouse (positions in screen coordinates) to
// the capture window, else the topmost enabled visible window under the point, in its client
// coordinates; keys to the focus window, else the active one. GetKeyState tells the key state
// as of the input last taken, GetAsyncKeyState the state now.
void mouse_input(UINT msg, POINT screen, WPARAM keys);
void key_input(UINT msg, WPARAM vk, LPARAM data);
// SendMessage with an upper bound on the wait for another task's answer: false when it did not
// answer within ms (a message not yet taken up is withdrawn, one being handled runs on).
bool send_message_timeout(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, uint32_t ms, LRESULT& result);
// A posted message into the queue of hwnd's task, from any thread.
void post_from_any_thread(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Messages sent to a task's windows by other tasks, waiting to be served; the test host, which
// runs no message loop, serves them between its steps.
bool has_sent_messages(HTASK t);
int serve_sent_messages(); // for the calling task; returns how many

// Milliseconds until the next timer is due (0: one is due now); nullopt without timers.
std::optional<uint32_t> ms_to_next_timer();

// Dialog manager and message boxes. Runs a modal loop for dlg until done() is true: messages are
// passed to the WH_MSGFILTER hooks with filter_code (MSGF_DIALOGBOX), then to filter(msg) when
// given (IsDialogMessage) and, if neither took it, translated and dispatched. The loop ends also
// when dlg is destroyed. When the queue runs empty, WM_ENTERIDLE goes to owner (once per idle
// spell) and on_idle runs, before the loop waits for the next message.
void modal_loop(HWND dlg, HWND owner, int filter_code, const std::function<bool()>& done,
                const std::function<bool(MSG&)>& filter = {},
                const std::function<void()>& on_idle = {});

// Ends the session: WM_QUERYENDSESSION to every top-level window in z-order; when one answers 0
// the others asked get WM_ENDSESSION(FALSE) and false comes back, else every window gets
// WM_ENDSESSION(TRUE). Call from a task (the desktop's own). With `ask` false nobody is asked:
// the session ends and every window gets WM_ENDSESSION(TRUE).
bool end_session(bool ask = true);

// BeginPaint hides the caret of the window it paints and EndPaint shows it again; the caret
// module fills these in.
struct PaintHooks {
    void (*begin)(HWND) = nullptr;
    void (*end)(HWND) = nullptr;
};
void set_paint_hooks(PaintHooks hooks);
const PaintHooks& paint_hooks();

// Interaction log of the desktop: message boxes, beeps, help requests.
struct Interaction {
    std::string kind;          // "MessageBox", "MessageBeep", "Help"
    std::string caption, text; // WinHelp: the help file in caption
    std::string buttons;       // MessageBox: "[Yes] [No]"
    UINT style = 0;
    int answer = 0;
    HWND owner = 0;
    LPARAM data = 0; // WinHelp: the context number, or the key for HELP_KEY in text
};
void log_interaction(const Interaction& i);
// Shows help requests to a person (the SDL desktop); headless, they are only logged.
void set_help_viewer(std::function<void(const Interaction&)> fn);
std::vector<Interaction> interactions();
void clear_interactions();
// Answers of a test for coming message boxes, first in first out. Without a script a person at
// the desktop answers; with nobody there the box takes its non-destructive choice (Cancel, else
// No, else Abort, else OK), as it does for a scripted answer the box cannot give.
void script_answers(std::vector<int> answers);
// Or a function that answers (0: the non-destructive choice).
void script_answerer(std::function<int(const Interaction&)> fn);
// The SDL desktop has a person who answers message boxes; headless nobody does.
void set_person_at_desktop(bool present);
// Called with every message box as it is answered (the headless desktop writes them out).
void set_box_observer(std::function<void(const Interaction&)> fn);

} // namespace kestro::win
