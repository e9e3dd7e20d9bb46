// The error of the last common dialog call, templates, registered messages.
#include "internal.h"

#include "kestro/resources.h"

#include <cstring>

namespace kestro::cdlg {
namespace {
// One value shared by all the dialogs; reading it through CommDlgExtendedError does not clear it.
DWORD g_error = 0;
} // namespace

void set_error(DWORD e) {
    g_error = e;
}

bool size_ok(DWORD given, DWORD host, DWORD classic) {
    return given == host || given == classic;
}

// The handle wins over the module, and with neither flag the dialog's own template own_id is used.
// The result is a new block the caller must free, which run() does; 0 means the error is already
// set.
HGLOBAL load_template(bool from_handle, HGLOBAL handle, bool from_module, HINSTANCE inst,
                      LPCSTR name, int own_id) {
    if (from_handle) {
        if (!handle) {
            set_error(CDERR_NOTEMPLATE);
            return 0;
        }
        // A copy, so the dialog can free it like its own.
        DWORD n = GlobalSize(handle);
        const void* src = GlobalLock(handle);
        if (!src) {
            set_error(CDERR_LOCKRESFAILURE);
            return 0;
        }
        HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, n);
        void* dst = copy ? GlobalLock(copy) : nullptr;
        if (dst) std::memcpy(dst, src, n);
        // Unlocked before the failure check, so the caller's block is released on both outcomes.
        GlobalUnlock(handle);
        if (!dst) {
            if (copy) GlobalFree(copy);
            set_error(CDERR_MEMALLOCFAILURE);
            return 0;
        }
        GlobalUnlock(copy);
        return copy;
    }
    const resources::Resource* r = nullptr;
    if (from_module) {
        if (!inst) {
            set_error(CDERR_NOHINSTANCE);
            return 0;
        }
        if (!name) {
            set_error(CDERR_NOTEMPLATE);
            return 0;
        }
        std::string module = resources::module_of(inst);
        // A name comes in three forms: a number inside the pointer, a number as text such as
        // "#12", which gives 12, or a plain string.
        if (IS_INTRESOURCE(name))
            r = resources::find(module, resources::kDialog, WORD(uintptr_t(name)));
        else if (name[0] == '#')
            r = resources::find(module, resources::kDialog, WORD(std::atoi(name + 1)));
        else
            r = resources::find(module, resources::kDialog, std::string_view(name));
    } else {
        r = resources::find("COMMDLG", resources::kDialog, WORD(own_id));
    }
    if (!r) {
        set_error(CDERR_FINDRESFAILURE);
        return 0;
    }
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(r->size));
    void* p = mem ? GlobalLock(mem) : nullptr;
    if (!p) {
        if (mem) GlobalFree(mem);
        set_error(CDERR_MEMALLOCFAILURE);
        return 0;
    }
    std::memcpy(p, r->data, r->size);
    GlobalUnlock(mem);
    return mem;
}

// Takes over tpl and frees it once the dialog has ended, so a caller must not use it afterwards. A
// result of -1 means no dialog could be created.
int run(HGLOBAL tpl, HWND owner, DLGPROC proc, void* state) {
    int r = DialogBoxIndirectParam(0, tpl, owner, proc, reinterpret_cast<LPARAM>(state));
    GlobalFree(tpl);
    if (r == -1) set_error(CDERR_LOADRESFAILURE);
    return r;
}

// Registered on the first call and kept; the same string gives the same number in every program,
// which is how the owner can recognise the message.
UINT help_message() {
    static UINT m = RegisterWindowMessage(HELPMSGSTRING);
    return m;
}
UINT fileok_message() {
    static UINT m = RegisterWindowMessage(FILEOKSTRING);
    return m;
}
UINT lbselch_message() {
    static UINT m = RegisterWindowMessage(LBSELCHSTRING);
    return m;
}
UINT sharevi_message() {
    static UINT m = RegisterWindowMessage(SHAREVISTRING);
    return m;
}

int message(HWND dlg, const std::string& text, UINT style) {
    char caption[80] = {};
    GetWindowText(dlg, caption, sizeof caption);
    return MessageBox(dlg, text.c_str(), caption, style);
}

// Text longer than 511 characters is cut.
std::string item_text(HWND dlg, int id) {
    char buf[512] = {};
    GetDlgItemText(dlg, id, buf, sizeof buf);
    return buf;
}

// A hidden control is disabled too, so that its shortcut key cannot reach it. Showing one does not
// enable it again, and a missing control, as in a caller's own template, is ignored.
void show(HWND dlg, int id, bool on) {
    if (HWND c = GetDlgItem(dlg, id)) {
        ShowWindow(c, on ? SW_SHOW : SW_HIDE);
        if (!on) EnableWindow(c, FALSE);
    }
}

} // namespace kestro::cdlg

EXPORT DWORD CommDlgExtendedError() {
    return kestro::cdlg::g_error;
}
