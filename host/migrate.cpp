/*
 * Takes over the data of an earlier installation by running the migration library's entry in a
 * task of its own and waiting until that task is gone. With a descriptor for answers, the waiting
 * loop alternates between TerminalAnswers::step(), which prints the task's open dialog and applies
 * one typed line, and a short wait that ends early when input arrives. A reader thread collects
 * the lines; windows are touched only from step(). A positive result is the number of a new phone
 * book, which is then listed in the book library's profile.
 */
#include "migrate.h"

#include "controls.h"
#include "kernel.h"
#include "kestro/wininternal.h"
#include "task.h"
#include "user.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestro::host {

namespace {

// "D:\OLD" becomes "D:\OLD\"; an empty string stays empty, so it does not turn into the root
// directory.
std::string as_dir(std::string d) {
    if (!d.empty() && d.back() != '\\') d += '\\';
    return d;
}

// Gives the directory itself when it has no such subdirectory, so the caller gets a usable path
// either way. The attribute is tested again because the search may also return plain files.
std::string sub_dir(const std::string& dir, const char* name) {
    std::vector<kestro::dos::DirEntry> found;
    kestro::dos::find_files(dir + name, kestro::dos::kDirectory, found);
    for (const auto& e : found)
        if (e.attrib & kestro::dos::kDirectory) return dir + e.name + "\\";
    return dir;
}

// Text as the user sees it, without the marks for shortcut keys: "&Yes" gives "Yes" and "A && B"
// gives "A & B". Text beyond 255 characters is cut off.
std::string window_text(HWND h) {
    char text[256] = "";
    GetWindowText(h, text, sizeof text);
    std::string out;
    for (const char* p = text; *p; ++p)
        if (*p != '&' || p[1] == '&') out += *p;
    return out;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The dialogs of the migration's task, answered by the person at the terminal: each one that
// waits for an answer is written out with its buttons and check boxes numbered; a number (or a
// button's text) typed clicks it. The end of the input is Cancel.
class TerminalAnswers {
  public:
    // The thread starts in the constructor's body, when the members it uses are already
    // initialized.
    TerminalAnswers(int fd, std::FILE* out) : fd_(fd), out_(out) {
        reader_ = std::thread([this] { read(); });
    }
    ~TerminalAnswers() {
        // The reader polls for at most 100 ms at a time, so it notices the flag and the join does
        // not wait for another line.
        stop_ = true;
        reader_.join();
    }
    // An answer is there for the dialog shown, and the last one has been taken in.
    bool answer_ready() {
        std::lock_guard<std::mutex> lock(m_);
        // After an answer is taken this stays false until the next step(), which gives the dialog
        // time to act on the click before another line is used.
        return shown_ && !answered_ && (!lines_.empty() || (eof_ && !eof_seen_));
    }
    // With the baton: shows the dialog of task t that waits, and applies one answer.
    void step(HTASK t);

  private:
    struct Choice {
        HWND h;
        std::string text;
    };
    void read();
    HWND waiting_dialog(HTASK t);

    int fd_;
    std::FILE* out_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    // Guards lines_ and eof_, which the reader thread fills while the loop in
    // migrate_installation() looks at them.
    std::mutex m_;
    std::deque<std::string> lines_;
    bool eof_ = false, eof_seen_ = false;
    HWND shown_ = 0;
    bool answered_ = false;
    // The text last printed; step() compares against it so that an unchanged dialog is not printed
    // at every pass.
    std::string shown_text_;
};

void TerminalAnswers::read() {
    std::string pending;
    char buf[256];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) continue;
        // A failed poll or read is treated like the end of the input.
        const ssize_t n = r < 0 ? -1 : ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (n <= 0) {
                // A last line without a newline still counts as an answer.
                if (!pending.empty()) lines_.push_back(pending);
                eof_ = true;
                break;
            }
            pending.append(buf, size_t(n));
            // Moves complete lines out and keeps the rest for the next read: "1\n2\n3" queues "1"
            // and "2" and leaves "3" pending.
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;
                 pending.erase(0, nl + 1))
                lines_.push_back(pending.substr(0, nl));
        }
        task::wake();
    }
    task::wake();
}

// Finds the first visible, enabled dialog of the task that has a push button. A dialog disabled by
// a modal box above it is passed over, so the box on top is the one answered.
HWND TerminalAnswers::waiting_dialog(HTASK t) {
    struct Found {
        HWND dlg = 0;
    } found;
    EnumTaskWindows(
        t,
        [](HWND h, LPARAM lp) -> BOOL {
            char cls[16] = "";
            GetClassName(h, cls, sizeof cls);
            if (std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(h) || !IsWindowEnabled(h))
                return TRUE;
            // A dialog without a push button (the progress window) asks nothing.
            for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                char ccls[16] = "";
                GetClassName(c, ccls, sizeof ccls);
                // The low four bits of a button's style hold its type.
                const LONG type = GetWindowLong(c, GWL_STYLE) & 0x0F;
                if (lower(ccls) == "button" &&
                    (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
                    reinterpret_cast<Found*>(lp)->dlg = h;
                    return FALSE;
                }
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.dlg;
}

// Called over and over while the task runs. The choices are gathered anew each time, so a typed
// number refers to the buttons as they are now, not as they were when last printed.
void TerminalAnswers::step(HTASK t) {
    answered_ = false;
    HWND dlg = waiting_dialog(t);
    std::vector<Choice> choices;
    std::string text = "kestro: \"" + window_text(dlg) + "\" asks:\n";
    for (HWND c = dlg ? GetWindow(dlg, GW_CHILD) : 0; c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c)) continue;
        char cls[16] = "";
        GetClassName(c, cls, sizeof cls);
        const LONG type = GetWindowLong(c, GWL_STYLE) & 0x0F;
        const std::string label = window_text(c);
        if (lower(cls) == "static") {
            if (!label.empty()) text += "  " + label + "\n";
        } else if (lower(cls) == "button" && type != BS_GROUPBOX) {
            // Disabled buttons are numbered too, so the numbers do not shift when one becomes
            // available.
            choices.push_back({c, label});
            const bool box = type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON;
            text += "  " + std::to_string(choices.size()) + " " +
                    (box ? (SendMessage(c, BM_GETCHECK, 0, 0) ? "[x] " : "[ ] ") : "") + label +
                    (IsWindowEnabled(c) ? "" : " (not available)") + "\n";
        }
    }
    // Lines typed ahead stay queued until a dialog appears. Forgetting the last text makes the
    // next dialog print even if it looks the same.
    if (!dlg) {
        std::lock_guard<std::mutex> lock(m_);
        shown_ = 0;
        shown_text_.clear();
        return;
    }
    // Ticking a box changes "[ ]" to "[x]" in the text, so the dialog is printed again with its
    // new state.
    if (dlg != shown_ || text != shown_text_) {
        std::fprintf(out_, "%sType a number and Enter: ", text.c_str());
        std::fflush(out_);
        std::lock_guard<std::mutex> lock(m_);
        shown_ = dlg;
        shown_text_ = text;
    }
    std::string line;
    bool eof = false;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!lines_.empty()) {
            line = lines_.front();
            lines_.pop_front();
        } else if (eof_ && !eof_seen_) {
            eof = eof_seen_ = true;
        } else {
            return;
        }
        answered_ = true;
    }
    if (eof) {
        std::fprintf(out_, "\nkestro: no answer; \"%s\" is cancelled\n", window_text(dlg).c_str());
        PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
        line.erase(0, 1);
    // With "Yes" as the first choice, both "1" and "yes" pick it. If several choices match, the
    // last one wins.
    const Choice* chosen = nullptr;
    for (size_t i = 0; i < choices.size(); ++i)
        if (line == std::to_string(i + 1) || lower(line) == lower(choices[i].text))
            chosen = &choices[i];
    if (!chosen || !IsWindowEnabled(chosen->h)) {
        std::fprintf(out_, "kestro: \"%s\" is not one of the choices now\n", line.c_str());
        // Makes the next step() print the dialog and its choices again.
        shown_text_.clear();
        return;
    }
    // A click as the mouse gives it; the button itself ticks, notifies and ends the dialog.
    PostMessage(chosen->h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    PostMessage(chosen->h, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
}

} // namespace

std::string migration_words(const std::string& dir, const std::string& tag,
                            const std::string& new_book_dir) {
    const std::string d = as_dir(dir);
    std::vector<kestro::dos::DirEntry> tables;
    kestro::dos::find_files(d + "*.DBF", 0, tables);
    const std::string book = d + (tables.empty() ? "PHONE.DBF" : tables.front().name);
    return as_dir(new_book_dir) + " " + d + " " + sub_dir(d, "TX") + " " + sub_dir(d, "RX") + " " +
           book + " " + tag;
}

// Returns the entry's own result, or -2 when a library or one of its functions is missing; in that
// case no task has been started.
int migrate_installation(const std::string& dir, const std::string& tag, std::FILE* out,
                         std::FILE* err, int answers_fd) {
    HINSTANCE migrat = LoadLibrary("KSMIGRAT.DLL");
    HINSTANCE bookdb = LoadLibrary("KSBOOKDB.DLL");
    // LoadLibrary reports failure as a value below 32, so such a handle must not reach
    // GetProcAddress.
    auto entry = reinterpret_cast<int16_t (*)(HWND, LPCSTR)>(
        migrat >= 32 ? GetProcAddress(migrat, "KSMIGRAT") : nullptr);
    auto add_map = reinterpret_cast<int16_t (*)(LPCSTR, LPCSTR, uint16_t)>(
        bookdb >= 32 ? GetProcAddress(bookdb, "ADDPBMAP") : nullptr);
    auto maps = reinterpret_cast<int16_t (*)()>(
        bookdb >= 32 ? GetProcAddress(bookdb, "GETNUMOFPBMAPS") : nullptr);
    if (!entry || !add_map || !maps) {
        std::fprintf(err, "kestro: the data migration library is missing\n");
        return -2;
    }
    char ini[81] = "", ks_path[81] = "";
    GetProfileString("Kestro Pro", "KestroIni", "", ini, sizeof ini);
    GetPrivateProfileString("Program", "KsPath", "C:\\KESTRO\\", ks_path, sizeof ks_path, ini);
    const std::string words = migration_words(dir, tag, ks_path);
    int result = -1;
    // The task uses result and words by reference, so this function must not return before the
    // task has ended. The result stays -1 if the entry never sets it.
    HTASK t = task::start("INSTALL", [&] { result = entry(0, words.c_str()); });
    // The task has ended once its handle is no longer in the list of tasks.
    auto ended = [t] {
        for (HTASK other : task::all())
            if (other == t) return false;
        return true;
    };
    // A negative descriptor means nobody answers at a terminal; the dialogs are left to the
    // desktop.
    if (answers_fd < 0) {
        task::wait_until(ended);
    } else {
        // Without a display: the boxes are written out (they take their only or safe choice)
        // and the dialogs are answered at the terminal.
        win::set_box_observer([out](const win::Interaction& i) {
            std::fprintf(out, "kestro: \"%s\": %s\n", i.caption.c_str(), i.text.c_str());
        });
        TerminalAnswers answers(answers_fd, out);
        while (!ended()) {
            answers.step(t);
            // Looked at again a little later, or at once for an answer.
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            // The time limit matters as well as the input: a dialog can open or change without
            // anything being typed, and step() has to run again to print it.
            task::wait_until(
                [&] {
                    return ended() || answers.answer_ready() ||
                           std::chrono::steady_clock::now() >= next;
                },
                200);
        }
        win::set_box_observer(nullptr);
    }
    if (result > 0) {
        char book[120], name[40];
        // Result 3 gives "C:\KESTRO\convph3.dbf", listed as "Converted phone book 3".
        std::snprintf(book, sizeof book, "%sconvph%d.dbf", as_dir(ks_path).c_str(), result);
        std::snprintf(name, sizeof name, "Converted phone book %d", result);
        // The name table keeps an added name only in memory: the profile gets it as the slot
        // after the ones it already lists.
        if (const int16_t added = add_map(name, book, 0); added != 0) {
            std::fprintf(err, "kestro: %s cannot be listed as a phone book (error %d)\n", book,
                         added);
        } else {
            char file[260] = "";
            GetModuleFileName(bookdb, file, sizeof file);
            std::string profile = file;
            // Keeps the library's directory with its final backslash. Without a backslash, rfind
            // gives npos, the sum wraps to 0 and the bare file name remains.
            profile.resize(profile.rfind('\\') + 1);
            profile += "ksbookdb.ini";
            // Counted after add_map() has run. Both keys carry the same number, which ties the
            // name to its file: a count of 4 writes pbName4 and pbFilename4.
            const std::string n = std::to_string(maps());
            WritePrivateProfileString("PhoneBooks", ("pbName" + n).c_str(), name, profile.c_str());
            WritePrivateProfileString("PhoneBooks", ("pbFilename" + n).c_str(), book,
                                      profile.c_str());
        }
        std::fprintf(out, "kestro: the earlier version's phone book is now \"%s\" (%s)\n", name,
                     book);
    } else if (result == 0) {
        std::fprintf(out, "kestro: finished; no new phone book was made\n");
    } else {
        std::fprintf(out, "kestro: nothing was taken over\n");
    }
    // The libraries can go only now: the task ran code from them, and add_map() and maps() point
    // into the book library.
    FreeLibrary(bookdb);
    FreeLibrary(migrat);
    return result;
}

} // namespace kestro::host
