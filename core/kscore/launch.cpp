// Finding the suite's programs by window class or title, and starting them.
#include "launch.h"
#include "store.h"
#include "viewer_args.h"

#include <kernel.h>
#include <kestro/resources.h>
#include <task.h>
#include <user.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// KSCORE's messages.
enum Message : UINT {
    kUnableToExecute = 9000,
    kNotImplemented = 9001,
    kNoMemory = 9002,
    kCannotLoad = 9003,
    kCannotFind = 9005,
};

std::string message(Message id) {
    char buf[256] = "";
    kestro::resources::load_string("KSCORE", id, buf, sizeof buf);
    return buf;
}

// The loaded text itself is the wsprintf format, so its placeholder must suit the overload: a
// string here, an int in the next one.
std::string format(Message id, const char* s) {
    char buf[1024];
    wsprintf(buf, message(id).c_str(), s);
    return buf;
}
std::string format(Message id, int v) {
    char buf[1024];
    wsprintf(buf, message(id).c_str(), v);
    return buf;
}

std::string window_title(HWND hwnd) {
    char buf[256] = "";
    if (hwnd) GetWindowText(hwnd, buf, sizeof buf);
    return buf;
}

bool same_text(const char* a, const char* b) {
    // A null on either side never matches; lstrcmpi ignores case.
    return a && b && lstrcmpi(a, b) == 0;
}

// Starts KsPath + program with the argument text as its command line; returns LoadModule's result.
UINT start_program(const char* program, const char* args, int16_t show) {
    // The two parts are joined as they stand, with no separator added between them.
    const std::string path = std::string(kscore::store().program.KsPath) + program;
    std::string line(1, '\0');
    const std::string text = args ? args : "";
    const size_t len = std::min<size_t>(text.size(), 255);
    // The command line is a length byte, the text and a zero: "/p a" is stored as 4, the four
    // characters, 0. One byte holds the length, hence the cut at 255.
    line[0] = char(len);
    line += text.substr(0, len);
    line += '\0';
    WORD show_words[2] = {2, WORD(show)};
    LOADPARMS parms{};
    parms.lpszCmdLine = line.data();
    parms.lpShow = show_words;
    return LoadModule(path.c_str(), &parms);
}

// A posted name must outlive the caller's text: each one is kept in a copy of its own.
LPARAM kept_copy(LPARAM text) {
    // Set nodes do not move when others are inserted, so a pointer handed out earlier stays valid.
    // Nothing is erased, and a repeated name reuses its first copy.
    static std::set<std::string> kept;
    return LPARAM(kept.insert(reinterpret_cast<const char*>(text)).first->c_str());
}

void forward_to_viewer(HWND viewer, char* args) {
    kscore::cut_viewer_args(args, [viewer](const kscore::ViewerMessage& m) {
        // SendMessage returns after the viewer has handled the message, so its pointer may refer
        // to the caller's text. A posted message is handled later, when that text may be gone, so
        // the file name goes through kept_copy.
        if (m.sent)
            SendMessage(viewer, WM_COMMAND, m.command, m.lparam);
        else
            PostMessage(viewer, WM_COMMAND, m.command,
                        m.command == ViewerOpenFileCommand ? kept_copy(m.lparam) : m.lparam);
    });
}

} // namespace

namespace kscore {

std::string start_failure_text(const char* program, bool started, UINT result,
                               const char* window_class, const char* title) {
    char find_text[1024];
    wsprintf(find_text, message(kCannotFind).c_str(), window_class ? window_class : "NULL",
             title ? title : "NULL", 0);
    if (!started) return find_text; // nothing to start: say what was looked for
    std::string text = format(kUnableToExecute, program ? program : "NULL") + "\n\n";
    // Results 0 and 8 give the memory message alone. Another result, such as 2, is printed as a
    // number and followed by the class and title that were looked for.
    if (result == 0 || result == 8) return text + message(kNoMemory);
    return text + format(kCannotLoad, int(result)) + "\n" + find_text;
}

} // namespace kscore

// Only raises a window that already exists; a null result tells the caller that nothing matched,
// and no program is started.
EXPORT HWND INVOKEPREVIOUSINSTANCE(LPCSTR window_class, LPCSTR title) {
    const HWND hwnd = FindWindow(window_class, title);
    if (hwnd) {
        BringWindowToTop(hwnd);
        ShowWindow(hwnd, SW_SHOWNORMAL);
    }
    return hwnd;
}

// Reuses a matching window or starts the program and searches again. The second search decides
// success, so the load result matters only when no window turns up. A null return can follow a
// warning box or, for the fax manager, a start that worked.
EXPORT HWND INVOKEMODULE(HWND caller, LPCSTR window_class, LPCSTR title, LPCSTR program,
                         int16_t show, LPSTR args) {
    HWND hwnd = FindWindow(window_class, title);
    bool started = false;
    UINT result = 0;
    if (hwnd) {
        // Arguments reach a running program only if it is the viewer; for other running programs
        // they are dropped. A newly started program gets them on its command line.
        if (args && same_text(window_class, "View Fax")) forward_to_viewer(hwnd, args);
    } else if (program) {
        result = start_program(program, args, show);
        started = true;
        hwnd = FindWindow(window_class, title);
    }
    if (hwnd) {
        // With SW_SHOWMINNOACTIVE the window is left as it is, neither shown nor raised.
        if (show != SW_SHOWMINNOACTIVE) {
            ShowWindow(hwnd, show);
            // If the program has a dialog open, that popup is raised rather than the main window
            // behind it.
            BringWindowToTop(GetLastActivePopup(hwnd));
        }
        return hwnd;
    }
    // The fax manager creates its window late; a successful start is enough.
    if (started && result >= 32 && same_text(title, "Fax Manager")) return 0;

    const std::string text =
        kscore::start_failure_text(program, started, result, window_class, title);
    // The box takes its caption from the caller's window; a null caller gives an empty caption.
    MessageBox(caller, text.c_str(), window_title(caller).c_str(), MB_ICONEXCLAMATION | MB_OK);
    return 0;
}

EXPORT int16_t NOTIMPLEMENTDIALOGBOX(HWND hwnd, LPCSTR option) {
    const std::string text = format(kNotImplemented, option ? option : "");
    return int16_t(MessageBox(hwnd, text.c_str(), window_title(hwnd).c_str(), MB_OK));
}
