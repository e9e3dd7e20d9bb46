// What every area of KSDIALOG shares: the instance, texts, message boxes, the help and 3-D
// look of a dialog, and entries of neighbouring libraries found by name.
#pragma once

#include <kernel.h>
#include <task.h>
#include <user.h>

#include <string>

namespace ksdialog {

HINSTANCE instance();
void set_instance(HINSTANCE h);

// A string of the library's table ("" when missing).
std::string text(UINT id);
// A string of the table with printf arguments in place of its %s, %u ...
template <class... A> std::string format(UINT id, A... args) {
    char buf[512];
    wsprintf(buf, text(id).c_str(), args...);
    return buf;
}

int box(HWND owner, const std::string& body, const std::string& caption, UINT style);
// The window's caption, at most max characters.
std::string caption_of(HWND hwnd, int max = 80);
std::string item_text(HWND dlg, int id, int max);

// Help context, help hook and 3-D look of a dialog; dropped again when it is destroyed.
void open_dialog(HWND dlg, WORD help_context, bool look_3d = true);
void close_dialog(HWND dlg, bool look_3d = true);

// The state of an open dialog, kept by window (window words hold 32 bits only).
void set_state(HWND dlg, void* state);
void* state_of(HWND dlg);
void drop_state(HWND dlg);
template <class T> T* state(HWND dlg) {
    return static_cast<T*>(state_of(dlg));
}

// An entry of another library of the suite, found by module name; nullptr when missing.
FARPROC neighbour(const char* module, const char* name);
template <class F> F entry(const char* module, const char* name) {
    return reinterpret_cast<F>(neighbour(module, name));
}

// "Select...": the common Open dialog from the Windows directory (the file and its path must
// exist, help button, the library's 3-D hook); the chosen path goes into the edit `edit`.
void select_file(HWND dlg, int edit, const char* filter, const char* title);

// A file named by the user or a profile: true when it lies on a drive and exists.
bool file_exists(const std::string& dos_path);
// Directory (with or without its trailing backslash) and name joined, "" when the path would
// not fit an 80-byte buffer.
std::string join_path(const std::string& dir, const std::string& name);

// Keeps the thumbnail classes of KSTHUMBS registered (its TNVREGISTER).
void use_thumbnails();

// Long list box texts: widens the list's horizontal extent to fit text (the prop remembers it).
void widen_list(HWND list, HWND dlg, const char* prop, const std::string& text);

} // namespace ksdialog
