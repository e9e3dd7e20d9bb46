// What the three validated edit classes share: the edit class they are built on, their state
// block in the window bytes after the edit's own, and a few edit and clipboard helpers.
#pragma once

#include "ksfields.h"

#include "controls.h"
#include "gdi.h"
#include "kernel.h"

#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace ksfields {

// The system edit class as read the first time the classes were registered.
struct EditClass {
    WNDPROC proc = nullptr;
    int extra = 0;
};
extern EditClass g_edit;

LRESULT edit(HWND h, UINT msg, WPARAM wp, LPARAM lp);

LRESULT CALLBACK validate_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK validnum_proc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK validdate_proc(HWND, UINT, WPARAM, LPARAM);

// The state block: moveable zero-filled global memory, its handle in the 4 window bytes after
// the edit's, locked while the window has it.
inline HGLOBAL state_handle(HWND h) {
    return HGLOBAL(WORD(GetWindowLong(h, g_edit.extra)));
}
template <class T> T* state(HWND h) {
    HGLOBAL g = state_handle(h);
    if (!g) return nullptr;
    void* p = GlobalLock(g);
    GlobalUnlock(g);
    return static_cast<T*>(p);
}
template <class T> void free_state(HWND h) {
    HGLOBAL g = state_handle(h);
    if (!g) return;
    SetWindowLong(h, g_edit.extra, 0);
    if (T* p = static_cast<T*>(GlobalLock(g))) {
        GlobalUnlock(g);
        p->~T();
    }
    GlobalUnlock(g);
    GlobalFree(g);
}
// Replaces the window's block by a new one holding `value`; nullptr (and no block) when the
// memory cannot be had.
template <class T> T* replace_state(HWND h, T&& value) {
    free_state<T>(h);
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(T));
    void* p = g ? GlobalLock(g) : nullptr;
    if (!p) {
        if (g) GlobalFree(g);
        return nullptr;
    }
    T* t = new (p) T(std::move(value));
    SetWindowLong(h, g_edit.extra, LPARAM(g));
    return t;
}

// The control's text as the edit holds it.
std::string window_text(HWND h);
// Shows a text: WM_SETTEXT straight to the edit.
void show(HWND h, const std::string& text);
std::pair<int, int> selection(HWND h);
void select(HWND h, int start, int end);
// The edit's own cut of [start, end), with redrawing off around it.
void edit_cut(HWND h, int start, int end);
// CF_TEXT of the clipboard, at most 80 characters; false when there is none.
bool clipboard_text(HWND h, std::string& out);
// A font whose pitch-and-family byte is exactly FIXED_PITCH, no family.
bool is_fixed_font(HFONT font);
// Copies at most size - 1 characters and a zero into a caller's buffer.
void copy_out(LPARAM buffer, WPARAM size, std::string_view s);
// What a class does with a WM_CHAR: Backspace and DEL are swallowed, characters beyond ASCII
// beep and are dropped (so that no text outside the layout reaches the edit), other control
// characters go to the edit, the printable ones are typed.
enum class CharUse { Swallow, Edit, Type };
CharUse char_use(WPARAM wp);
// The clipboard text of a paste; false (after a beep) when there is none.
bool paste_text(HWND h, std::string& out);
inline bool is_class_message(UINT msg) {
    return (msg >= VM_GETCOUNT && msg <= VM_GETDATETIME) || msg == WM_SETTEXT;
}
// What the three classes answer alike: the end of the state block and the fixed font. True
// when msg was one of them.
template <class T> bool common_message(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r) {
    if (msg == WM_DESTROY) {
        free_state<T>(h);
        r = edit(h, msg, wp, lp);
        return true;
    }
    if (msg == WM_SETFONT) {
        // Only a fixed-pitch font keeps the layout lined up.
        r = is_fixed_font(HFONT(wp)) ? edit(h, msg, wp, lp) : 0;
        return true;
    }
    return false;
}
// WM_NCCREATE of the classes whose options are the style's low word: the edit never sees them.
LRESULT create_without_options(HWND h, UINT msg, WPARAM wp, LPARAM lp);
inline LRESULT store_word(LPARAM out, int value) {
    *reinterpret_cast<int16_t*>(out) = int16_t(value);
    return 0;
}

} // namespace ksfields
