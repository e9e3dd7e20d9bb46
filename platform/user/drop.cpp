// File drops: the drop block a window gets with WM_DROPFILES, and drops from the host desktop.
#include "shellapi.h"

#include "kernel.h"
#include "kestro/host.h"
#include "task.h"

#include <cstring>
#include <filesystem>

namespace {

// The drop block: this header, then the names, each ending in a zero.
#pragma pack(push, 1)
struct DropHeader {
    // names_of reads at most this many names, and drop_files caps it at 0xFFFE because
    // DragQueryFile takes index 0xFFFF as the question for the count.
    WORD count;
    POINT pt; // client coordinates of the window
    BOOL in_client;
};
#pragma pack(pop)

constexpr size_t kMaxDosPath = 79; // the suite's path buffers hold 80 bytes

// Copies the header and the names out while the block is locked, so the results stay valid after
// the unlock. If the block cannot be locked or is shorter than the header, head keeps the zeros
// the callers gave it and the list is empty.
std::vector<std::string> names_of(HDROP drop, DropHeader& head) {
    std::vector<std::string> out;
    DWORD size = GlobalSize(drop);
    const auto* p = static_cast<const char*>(GlobalLock(drop));
    if (!p) return out;
    if (size >= sizeof head) {
        std::memcpy(&head, p, sizeof head);
        size_t at = sizeof head;
        // The count must bound this walk as well as the size: drop_files ends the block with a
        // spare zero, which would otherwise be read as one more, empty name.
        for (WORD i = 0; i < head.count && at < size; ++i) {
            size_t len = strnlen(p + at, size - at);
            if (len == size - at) break; // a name without its end: the block is damaged
            out.emplace_back(p + at, len);
            at += len + 1;
        }
    }
    GlobalUnlock(drop);
    return out;
}

bool accepts(HWND h) {
    return (DWORD(GetWindowLong(h, GWL_EXSTYLE)) & WS_EX_ACCEPTFILES) != 0;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

} // namespace

EXPORT void DragAcceptFiles(HWND h, BOOL accept) {
    if (!IsWindow(h)) return;
    DWORD ex = DWORD(GetWindowLong(h, GWL_EXSTYLE));
    ex = accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~WS_EX_ACCEPTFILES);
    SetWindowLong(h, GWL_EXSTYLE, LPARAM(ex));
}

// Index 0xFFFF returns the number of names, and a null out returns the length of the name without
// its ending zero. The block is parsed again on each call, so nothing is kept between calls.
EXPORT UINT DragQueryFile(HDROP drop, UINT index, LPSTR out, UINT cb) {
    DropHeader head{};
    std::vector<std::string> names = names_of(drop, head);
    if (index == 0xFFFF) return UINT(names.size());
    if (index >= names.size()) return 0;
    const std::string& n = names[index];
    if (!out) return UINT(n.size());
    // Without this test cb - 1 would wrap to a huge length and the copy would overrun out.
    if (cb == 0) return 0;
    // One byte is kept for the zero: a name of 12 characters with cb 8 gives 7 characters, the
    // zero at out[7] and the result 7.
    size_t len = std::min<size_t>(n.size(), cb - 1);
    std::memcpy(out, n.data(), len);
    out[len] = 0;
    return UINT(len);
}

EXPORT BOOL DragQueryPoint(HDROP drop, LPPOINT pt) {
    DropHeader head{};
    names_of(drop, head);
    if (pt) *pt = head.pt;
    return head.in_client;
}

EXPORT void DragFinish(HDROP drop) {
    GlobalFree(drop);
}

namespace kestro::shell {

// True means that WM_DROPFILES was posted, not that the window has handled it. From then on the
// receiver owns the block and releases it with DragFinish.
bool drop_files(POINT screen, const std::vector<std::string>& paths) {
    HWND h = WindowFromPoint(screen);
    // A child without the style passes the drop to its parent. The climb stops at a window that is
    // not WS_CHILD, since GetParent would return its owner there.
    while (h && !accepts(h))
        h = (GetWindowLong(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : 0;
    if (!h || paths.empty()) return false;
    DropHeader head{};
    head.count = WORD(std::min<size_t>(paths.size(), 0xFFFE));
    head.pt = screen;
    ScreenToClient(h, &head.pt);
    RECT rc;
    GetClientRect(h, &rc);
    head.in_client = PtInRect(&rc, head.pt);
    // The extra byte stays zero through GMEM_ZEROINIT and closes the list. Names of 4 and 5
    // characters need 5 + 6 + 1 bytes after the header.
    size_t size = sizeof head + 1;
    for (WORD i = 0; i < head.count; ++i)
        size += paths[i].size() + 1;
    // The block belongs to the program that gets it, whoever holds the baton now.
    HGLOBAL mem;
    {
        task::AllocateFor owner(GetWindowTask(h));
        mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, DWORD(size));
    }
    auto* p = mem ? static_cast<char*>(GlobalLock(mem)) : nullptr;
    if (!p) {
        if (mem) GlobalFree(mem);
        return false;
    }
    std::memcpy(p, &head, sizeof head);
    size_t at = sizeof head;
    for (WORD i = 0; i < head.count; ++i) {
        std::memcpy(p + at, paths[i].c_str(), paths[i].size() + 1);
        at += paths[i].size() + 1;
    }
    GlobalUnlock(mem);
    // After a failed post no one else has the handle, so the block is freed here.
    if (!PostMessage(h, WM_DROPFILES, WPARAM(mem), 0)) {
        GlobalFree(mem);
        return false;
    }
    return true;
}

// Gives the path on the first drive whose root holds the file, or an empty string when no drive
// does.
std::string dos_path_of_host(const std::string& host_path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path file = fs::weakly_canonical(fs::path(host_path), ec);
    if (ec || !fs::exists(file, ec)) return "";
    const std::string f = file.string();
    for (int drive : dos::drives()) {
        std::string root_host;
        const std::string letter(1, char('A' + drive));
        if (kestro::dos_to_host(letter + ":\\", root_host) != 0) continue;
        fs::path root = fs::weakly_canonical(fs::path(root_host), ec);
        if (ec) continue;
        std::string r = root.string();
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        // The character after the root must be a slash, so with root /data/c the file
        // /data/cd/a.txt is refused while /data/c/docs/a.txt becomes C:\DOCS\A.TXT.
        if (f.size() <= r.size() + 1 || f.compare(0, r.size(), r) != 0 || f[r.size()] != '/')
            continue;
        std::string dos = letter + ":\\";
        for (char c : f.substr(r.size() + 1))
            dos += c == '/' ? '\\' : ascii_upper(c);
        // The same file must come back through the drive's mapping.
        std::string back;
        if (kestro::dos_to_host(dos, back) == 0 && fs::equivalent(back, file, ec)) return dos;
    }
    return "";
}

void drop_host_files(POINT screen, const std::vector<std::string>& host_paths) {
    // The drive mapping is read with the baton, like every other use of it.
    task::run_with_baton([screen, host_paths] {
        std::vector<std::string> dos_paths, refused;
        for (const std::string& h : host_paths) {
            std::string d = dos_path_of_host(h);
            // The limit counts the drive letter, colon and backslash too: 79 characters pass, 80
            // are refused.
            if (d.empty() || d.size() > kMaxDosPath)
                refused.push_back(h);
            else
                dos_paths.push_back(d);
        }
        if (!dos_paths.empty()) drop_files(screen, dos_paths);
        if (refused.empty()) return;
        std::string text = "These files are not on a drive of the desktop (or their path is too "
                           "long) and were not dropped:";
        for (const std::string& r : refused)
            text += "\n" + r;
        // A box waits for its answer: it gets a task of its own.
        task::start(
            "drop refusal",
            [text] { MessageBox(0, text.c_str(), "File Drop", MB_OK | MB_ICONEXCLAMATION); }, 0,
            false);
    });
}

} // namespace kestro::shell
