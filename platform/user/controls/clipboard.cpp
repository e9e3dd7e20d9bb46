// The clipboard: formats and their global memory handles (GDI handles for CF_BITMAP).
#include "ctl.h"
#include "kernel.h"

#include <cstring>
#include <strings.h>

namespace kestro::clipboard {
namespace {
// The clipboard state shared by the calls below. SetClipboardData replaces an existing entry for a
// format instead of adding another, so data holds at most one handle for each format.
struct Board {
    std::vector<std::pair<UINT, HANDLE>> data; // in the order they were set
    HWND open = 0;
    bool is_open = false;
    HWND owner = 0;
    std::map<UINT, std::string> names;
    void (*put)(const char*) = nullptr;
    bool (*get)(std::string*) = nullptr;
};
Board& board() {
    static Board b;
    return b;
}

// GDI formats need DeleteObject and the rest are global memory, so the format must be the one the
// handle was stored under. A null handle is skipped.
void free_data(UINT fmt, HANDLE h) {
    if (!h) return;
    if (fmt == CF_BITMAP || fmt == CF_PALETTE || (fmt >= CF_GDIOBJFIRST && fmt <= CF_GDIOBJLAST))
        DeleteObject(h);
    else
        GlobalFree(h);
}

// The result points into the vector, so use it before anything is appended to or cleared from
// data.
HANDLE* slot(UINT fmt) {
    for (auto& [f, h] : board().data)
        if (f == fmt) return &h;
    return nullptr;
}
} // namespace

void set_host_exchange(void (*put)(const char*), bool (*get)(std::string*)) {
    board().put = put;
    board().get = get;
}

} // namespace kestro::clipboard

using namespace kestro::clipboard;

EXPORT BOOL OpenClipboard(HWND h) {
    auto& b = board();
    if (b.is_open) return FALSE;
    b.is_open = true;
    b.open = h;
    return TRUE;
}

EXPORT BOOL CloseClipboard() {
    auto& b = board();
    if (!b.is_open) return FALSE;
    b.is_open = false;
    b.open = 0;
    return TRUE;
}

EXPORT BOOL EmptyClipboard() {
    auto& b = board();
    if (!b.is_open) return FALSE;
    for (auto& [f, h] : b.data)
        free_data(f, h);
    b.data.clear();
    // The new owner is the window that opened the clipboard, and it stays owner after
    // CloseClipboard.
    b.owner = b.open;
    return TRUE;
}

// The clipboard takes over mem: a later replacement or EmptyClipboard frees it.
EXPORT HANDLE SetClipboardData(UINT fmt, HANDLE mem) {
    auto& b = board();
    if (!b.is_open || !fmt) return 0;
    if (HANDLE* s = slot(fmt)) {
        // Setting the same handle again must not free it, since it stays in use.
        if (*s != mem) free_data(fmt, *s);
        *s = mem;
    } else {
        b.data.emplace_back(fmt, mem);
    }
    if (fmt == CF_TEXT && b.put && mem) {
        if (auto* p = static_cast<const char*>(GlobalLock(mem))) {
            // The block size bounds the scan, so text without a terminator ends at the end of the
            // block.
            std::string s(p, strnlen(p, GlobalSize(mem)));
            GlobalUnlock(mem);
            b.put(s.c_str());
        }
    }
    return mem;
}

EXPORT HANDLE GetClipboardData(UINT fmt) {
    auto& b = board();
    if (!b.is_open) return 0;
    if (fmt == CF_TEXT && b.get) {
        std::string host;
        if (b.get(&host)) {
            HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(host.size() + 1));
            if (auto* p = static_cast<char*>(GlobalLock(mem))) {
                std::memcpy(p, host.c_str(), host.size() + 1);
                GlobalUnlock(mem);
                if (HANDLE* s = slot(CF_TEXT)) {
                    // The fresh host text replaces the stored block, so a CF_TEXT handle from an
                    // earlier call ends here.
                    free_data(CF_TEXT, *s);
                    *s = mem;
                } else {
                    b.data.emplace_back(CF_TEXT, mem);
                }
            }
        }
    }
    HANDLE* s = slot(fmt);
    return s ? *s : 0;
}

EXPORT UINT RegisterClipboardFormat(LPCSTR name) {
    if (!name || !*name) return 0;
    UINT id = RegisterWindowMessage(name); // the same atom table
    // emplace keeps the first name stored for an id.
    if (id) board().names.emplace(id, name);
    return id;
}

EXPORT int GetClipboardFormatName(UINT fmt, LPSTR out, int max) {
    auto it = board().names.find(fmt);
    if (it == board().names.end() || !out || max <= 0) return 0;
    // One byte is kept for the terminator: with max 5, a 9-character name gives 4 characters and a
    // zero in out[4].
    int n = std::min<int>(int(it->second.size()), max - 1);
    std::memcpy(out, it->second.data(), size_t(n));
    out[n] = 0;
    return n;
}

EXPORT BOOL IsClipboardFormatAvailable(UINT fmt) {
    if (fmt == CF_TEXT && board().get) {
        std::string host;
        if (board().get(&host)) return TRUE;
    }
    return slot(fmt) ? TRUE : FALSE;
}

EXPORT UINT EnumClipboardFormats(UINT fmt) {
    auto& b = board();
    if (!b.is_open) return 0;
    if (fmt == 0) return b.data.empty() ? 0 : b.data.front().first;
    // The last format and an unknown one both fall through to 0, which ends the enumeration.
    for (size_t i = 0; i + 1 < b.data.size(); ++i)
        if (b.data[i].first == fmt) return b.data[i + 1].first;
    return 0;
}

EXPORT int CountClipboardFormats() {
    return int(board().data.size());
}

EXPORT HWND GetClipboardOwner() {
    return board().owner;
}

EXPORT HWND GetOpenClipboardWindow() {
    return board().open;
}
