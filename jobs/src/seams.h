// The neighbours KSJOBS reaches at run time: the recipient list box, the phone book user
// interface and message boxes. Each defaults to the real one; tests put fakes in.
#pragma once

#include <functional>
#include <string>

#include "ksbookdb.h"
#include "ksjobs.h"

namespace kestro::jobs {

// List box messages, as the system list box class numbers them.
constexpr UINT kLbAddString = 0x0401;
constexpr UINT kLbResetContent = 0x0405;
constexpr UINT kLbGetText = 0x040A;
constexpr UINT kLbGetCount = 0x040C;
constexpr UINT kLbGetItemData = 0x041A;

struct ListBoxOps {
    std::function<int(HWND)> count; // < 0 when it fails
    std::function<std::string(HWND, int)> text;
    std::function<LONG(HWND, int)> item_data;
    std::function<int(HWND, const std::string&)> add;
    std::function<void(HWND)> reset;
};
ListBoxOps& list_box();

// KSBOOKUI, loaded from the program directory when first needed.
struct BookUiOps {
    std::function<int16_t(HWND, LONG)> setup_phone_book;
    std::function<int16_t(LPSTR)> lock;
    std::function<int16_t(LPSTR)> unlock;
    std::function<int16_t(PhoneBookEntry*)> get_single_record;
    std::function<void(LPSTR, PhoneBookEntry*, int16_t)> squash_entry;
};
BookUiOps& book_ui();

using MessageBoxHook = std::function<int(HWND, const char*, const char*, UINT)>;
void set_message_box_hook(MessageBoxHook hook);

// The window that the transmit program's class names, 0 when none; and posting to it.
struct WindowOps {
    std::function<HWND(const char*)> find;
    std::function<void(HWND, UINT, WPARAM, LPARAM)> post;
};
WindowOps& windows();

// Resets every seam to the real neighbour.
void reset_seams();

} // namespace kestro::jobs
