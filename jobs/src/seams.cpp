// The run-time neighbours of KSJOBS.
#include "seams.h"

#include <cstring>

#include "internal.h"
#include "kscore.h"
#include "task.h"
#include "user.h"

namespace kestro::jobs {
namespace {

// Held inside the function so that it is built on first use, whatever the order in which static
// objects start. It stays empty until set_message_box_hook fills it, and message_box takes an
// empty hook to mean the system box.
MessageBoxHook& box_hook() {
    static MessageBoxHook hook;
    return hook;
}

ListBoxOps real_list_box() {
    ListBoxOps ops;
    // The cast keeps the low 16 bits with their sign: a reply of 0xFFFF becomes -1, which is how
    // callers recognise a failed count.
    ops.count = [](HWND lb) { return int(int16_t(SendMessage(lb, kLbGetCount, 0, 0))); };
    ops.text = [](HWND lb, int i) {
        char buf[512] = "";
        SendMessage(lb, kLbGetText, WPARAM(i), reinterpret_cast<LPARAM>(buf));
        buf[sizeof buf - 1] = 0;
        return std::string(buf);
    };
    ops.item_data = [](HWND lb, int i) {
        return LONG(SendMessage(lb, kLbGetItemData, WPARAM(i), 0));
    };
    ops.add = [](HWND lb, const std::string& s) {
        return int(int16_t(SendMessage(lb, kLbAddString, 0, reinterpret_cast<LPARAM>(s.c_str()))));
    };
    ops.reset = [](HWND lb) { SendMessage(lb, kLbResetContent, 0, 0); };
    return ops;
}

// An entry of KSBOOKUI, found in the module that KSJOBS keeps loaded once it was needed.
FARPROC book_ui_entry(const char* name) {
    // Only a successful load is remembered. After a failure the handle stays 0, so the next call
    // tries the load again.
    static HINSTANCE module = 0;
    if (!module) {
        const std::string path = profile_file(kItemKsPath, "KSBOOKUI.DLL");
        const HINSTANCE h = LoadLibrary(path.c_str());
        // Handles below 32 are LoadLibrary's error codes, not modules.
        if (h < 32) return nullptr;
        module = h;
    }
    return GetProcAddress(module, name);
}

BookUiOps real_book_ui() {
    BookUiOps ops;
    ops.setup_phone_book = [](HWND hwnd, LONG param) -> int16_t {
        // The entry is looked up on each call, so filling the table loads nothing; without the
        // module or the entry the caller gets 2.
        auto* f = reinterpret_cast<int16_t (*)(HWND, LONG)>(book_ui_entry("SETUPPHONEBOOK"));
        return f ? f(hwnd, param) : int16_t(2);
    };
    ops.lock = [](LPSTR buffer) -> int16_t {
        auto* f = reinterpret_cast<int16_t (*)(LPSTR)>(book_ui_entry("LOCKPHONEDB"));
        if (f) return f(buffer);
        // Empties the buffer when there is no entry to call, so that the caller doesn't read
        // whatever it held before.
        if (buffer) buffer[0] = 0;
        return 0;
    };
    ops.unlock = [](LPSTR buffer) -> int16_t {
        auto* f = reinterpret_cast<int16_t (*)(LPSTR)>(book_ui_entry("UNLOCKPHONEDB"));
        return f ? f(buffer) : int16_t(0);
    };
    ops.get_single_record = [](PhoneBookEntry* entry) -> int16_t {
        auto* f = reinterpret_cast<int16_t (*)(PhoneBookEntry*)>(book_ui_entry("GETSINGLERECORD"));
        return f ? f(entry) : int16_t(1);
    };
    ops.squash_entry = [](LPSTR line, PhoneBookEntry* entry, int16_t without_company) {
        auto* f = reinterpret_cast<LPSTR (*)(LPSTR, PhoneBookEntry*, int16_t)>(
            book_ui_entry("SQUASHENTRY"));
        if (f)
            f(line, entry, without_company);
        else if (line)
            line[0] = 0;
    };
    return ops;
}

WindowOps real_windows() {
    WindowOps ops;
    // The null title makes the search go by class alone.
    ops.find = [](const char* cls) { return FindWindow(cls, nullptr); };
    ops.post = [](HWND hwnd, UINT msg, WPARAM w, LPARAM l) { PostMessage(hwnd, msg, w, l); };
    return ops;
}

} // namespace

// Returns the table itself, not a copy: a member replaced through this reference stays replaced
// for later callers until reset_seams runs.
ListBoxOps& list_box() {
    static ListBoxOps ops = real_list_box();
    return ops;
}

BookUiOps& book_ui() {
    static BookUiOps ops = real_book_ui();
    return ops;
}

WindowOps& windows() {
    static WindowOps ops = real_windows();
    return ops;
}

void set_message_box_hook(MessageBoxHook hook) {
    box_hook() = std::move(hook);
}

int message_box(HWND owner, const char* text, const char* caption, UINT style) {
    if (box_hook()) return box_hook()(owner, text, caption, style);
    return MessageBox(owner, text, caption, style);
}

// Assigns fresh tables over the old ones, so references handed out earlier stay valid. A KSBOOKUI
// already loaded stays loaded, since its handle lives in book_ui_entry.
void reset_seams() {
    list_box() = real_list_box();
    book_ui() = real_book_ui();
    windows() = real_windows();
    box_hook() = nullptr;
}

} // namespace kestro::jobs
