// Shared helpers of KSDIALOG.
#include "library.h"

#include <commdlg.h>
#include <ctl3d.h>
#include <ksdialog.h>
#include <gdi.h>
#include <kestro/resources.h>
#include <kshelp.h>

#include <cstring>
#include <map>

namespace ksdialog {
namespace {
// Wraps the Windows calls that the dialogs share, from reading texts to choosing files and finding
// entries of other libraries. The module handle kept here serves string loading and the 3-D
// registration, and is looked up by module name when none has been set. Opening and closing a
// dialog are a pair, as are setting and dropping its state, so a dialog has to undo what it began.
HINSTANCE g_instance = 0;
}

HINSTANCE instance() {
    if (!g_instance) g_instance = GetModuleHandle("KSDIALOG");
    return g_instance;
}

void set_instance(HINSTANCE h) {
    g_instance = h;
}

std::string text(UINT id) {
    char buf[512] = {};
    int n = LoadString(instance(), id, buf, sizeof buf);
    // Asked only when the module's own string table gives nothing; an id missing in both yields an
    // empty string.
    if (n <= 0) n = kestro::resources::load_string("KSDIALOG", id, buf, sizeof buf);
    return std::string(buf, size_t(n > 0 ? n : 0));
}

int box(HWND owner, const std::string& body, const std::string& caption, UINT style) {
    return MessageBox(owner, body.c_str(), caption.c_str(), style);
}

std::string caption_of(HWND hwnd, int max) {
    // One character more than max, for the terminating null; the string is then cut at the first
    // null.
    std::string s(size_t(max) + 1, '\0');
    GetWindowText(hwnd, s.data(), max + 1);
    s.resize(std::strlen(s.c_str()));
    return s;
}

std::string item_text(HWND dlg, int id, int max) {
    std::string s(size_t(max) + 1, '\0');
    GetDlgItemText(dlg, id, s.data(), max + 1);
    s.resize(std::strlen(s.c_str()));
    return s;
}

void open_dialog(HWND dlg, WORD help_context, bool look_3d) {
    if (look_3d) {
        Ctl3dRegister(instance());
        Ctl3dSubclassDlg(dlg, CTL3D_ALL);
    }
    SetProp(dlg, "HELP_PROPERTY", help_context);
    REGISTERHELP();
}

// look_3d must be the value given to open_dialog, or the Ctl3d registrations no longer balance.
void close_dialog(HWND dlg, bool look_3d) {
    RemoveProp(dlg, "HELP_PROPERTY");
    if (look_3d) Ctl3dUnregister(instance());
    UNREGISTERHELP();
}

namespace {
std::map<HWND, void*>& states() {
    static std::map<HWND, void*> m;
    return m;
}
} // namespace

void set_state(HWND dlg, void* state) {
    states()[dlg] = state;
}

void* state_of(HWND dlg) {
    auto it = states().find(dlg);
    return it == states().end() ? nullptr : it->second;
}

// Removes only the pointer; the state object stays the caller's to free. Windows reuses window
// handles, so an entry left behind could turn up as the state of a later dialog.
void drop_state(HWND dlg) {
    states().erase(dlg);
}

FARPROC neighbour(const char* module, const char* name) {
    HINSTANCE h = GetModuleHandle(module);
    if (!h) {
        const std::string file = std::string(module) + ".DLL";
        h = LoadLibrary(file.c_str());
        // 16-bit LoadLibrary reports failure as a value below 32, not only as 0.
        if (h < 32) return nullptr;
    }
    return GetProcAddress(h, name);
}

void select_file(HWND dlg, int edit, const char* filter, const char* title) {
    char file[80] = {};
    char dir[80] = {};
    GetWindowsDirectory(dir, sizeof dir);
    OPENFILENAME o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = dlg;
    o.lpstrFilter = filter;
    o.nFilterIndex = 1;
    o.lpstrFile = file;
    o.nMaxFile = sizeof file;
    o.lpstrInitialDir = dir;
    o.lpstrTitle = title;
    o.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_SHOWHELP | OFN_ENABLEHOOK;
    o.lpfnHook = OPENHOOK;
    if (GetOpenFileName(&o)) SetDlgItemText(dlg, edit, file);
}

bool file_exists(const std::string& dos_path) {
    // An empty path fails here, so the "" that join_path returns for an overlong path counts as a
    // missing file.
    if (dos_path.empty() || dos_path.size() > 79) return false;
    OFSTRUCT of{};
    return OpenFile(dos_path.c_str(), &of, OF_EXIST) != HFILE(-1);
}

std::string join_path(const std::string& dir, const std::string& name) {
    std::string p = dir;
    // After a bare drive no backslash is added: "C:" and "A.TXT" give "C:A.TXT", which is relative
    // to the current directory of that drive.
    if (!p.empty() && p.back() != '\\' && p.back() != ':') p += '\\';
    p += name;
    return p.size() > 79 ? std::string() : p;
}

void use_thumbnails() {
    static bool done = false;
    if (done) return;
    if (auto f = entry<int16_t (*)()>("KSTHUMBS", "TNVREGISTER")) {
        f();
        // Set only once the entry was found and called, so a later call tries again.
        done = true;
    }
}

void widen_list(HWND list, HWND dlg, const char* prop, const std::string& text) {
    HDC dc = GetDC(list);
    HFONT font = HFONT(SendMessage(list, WM_GETFONT, 0, 0));
    // The text has to be measured in the list's own font; the old font goes back before the device
    // context is released.
    HGDIOBJ old = font ? SelectObject(dc, font) : 0;
    SIZE sz{};
    GetTextExtentPoint(dc, text.c_str(), int(text.size()), &sz);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    if (old) SelectObject(dc, old);
    ReleaseDC(list, dc);
    const int want = sz.cx + tm.tmAveCharWidth;
    RECT rc;
    GetClientRect(list, &rc);
    // The prop holds the widest extent so far, 0 at first, so a shorter text never narrows the
    // list.
    if (want > int(GetProp(dlg, prop)) && want > rc.right) {
        SendMessage(list, LB_SETHORIZONTALEXTENT, WPARAM(want), 0);
        SetProp(dlg, prop, HANDLE(want));
    }
}

} // namespace ksdialog
