// About box (dialog 1050): the product, the calling program and the state of Windows.
#include "about_model.h"

#include "ksdialog.h"
#include "startup/library.h"
#include <kscore.h>
#include <ctl3d.h>
#include <shellapi.h>

namespace {

using namespace ksdialog::about;

constexpr int kProgramIcon = 102, kProduct = 106, kVersion = 107, kProgram = 108, kNotice = 109,
              kWindows = 114, kMemory = 120, kResources = 121, kDisk = 122, kLibraryIcon = 1051;
// The host has no system resource heaps to run short of.
constexpr unsigned kFreeResources = 90;

// The last byte is set to zero after the call, so the text ends inside the buffer even if the item
// fills it.
std::string item(ProfileItemId id) {
    char buf[100] = {};
    GETKSPROFILEITEM(buf, id, sizeof buf);
    buf[sizeof buf - 1] = 0;
    return buf;
}

void init(HWND dlg, WORD index) {
    // Stores index + 1, so that index 0 doesn't become a null state pointer.
    ksdialog::set_state(dlg, reinterpret_cast<void*>(uintptr_t(index) + 1));
    Ctl3dRegister(ksdialog::instance());
    Ctl3dSubclassDlg(dlg, CTL3D_ALL);
    SetDlgItemText(dlg, kProduct, item(42).c_str());
    SetDlgItemText(dlg, kVersion, item(82).c_str());
    SetDlgItemText(dlg, kNotice, item(122).c_str());
    // Index 0 names no program and leaves the dialog's own text; index 1 takes string 9631, and so
    // on.
    if (index) SetDlgItemText(dlg, kProgram, ksdialog::text(9630u + index).c_str());
    const DWORD v = GetVersion();
    const DWORD flags = GetWinFlags();
    // Enhanced mode is tested before standard mode, and what is neither gets the third text.
    const std::string mode = ksdialog::text(flags & WF_ENHANCED   ? 9650
                                            : flags & WF_STANDARD ? 9651
                                                                  : 9652);
    // The low word of GetVersion has the major number in its low byte and the minor in its high
    // byte: 0x0A03 gives 3 and 10.
    SetDlgItemText(dlg, kWindows,
                   ksdialog::format(9653, unsigned(LOBYTE(LOWORD(v))), unsigned(HIBYTE(LOWORD(v))),
                                    mode.c_str())
                       .c_str());
    SetDlgItemText(dlg, kMemory, memory_text(GetFreeSpace(0)).c_str());
    char buf[16];
    wsprintf(buf, "%u%%", kFreeResources);
    SetDlgItemText(dlg, kResources, buf);
    char dir[80] = {};
    GETKSPROFILEITEM(dir, 202, sizeof dir);
    dir[79] = 0;
    // The same program directory gives the drive for the free space and, below, the path of the
    // program's icon.
    const int drive = drive_of(dir);
    SetDlgItemText(dlg, kDisk, disk_text(disk_free(drive), drive).c_str());
    const std::string file = program_file(index);
    if (!file.empty()) {
        const std::string path = ksdialog::join_path(dir, file);
        HICON icon = path.empty() ? 0 : ExtractIcon(ksdialog::instance(), path.c_str(), 0);
        // ExtractIcon returns 0 when the file has no icon and 1 when it isn't a program or icon
        // file, so neither may reach the control as a handle.
        if (icon != 0 && icon != HICON(1))
            SendDlgItemMessage(dlg, kProgramIcon, STM_SETICON, WPARAM(icon), 0);
    }
    SendDlgItemMessage(dlg, kLibraryIcon, STM_SETICON,
                       WPARAM(LoadIcon(ksdialog::instance(), MAKEINTRESOURCE(7000))), 0);
}

// The icons are taken out of the controls first, while the dialog window still exists.
void close(HWND dlg) {
    // Both icons are resources of their modules; the statics let go of them.
    SendDlgItemMessage(dlg, kProgramIcon, STM_SETICON, 0, 0);
    SendDlgItemMessage(dlg, kLibraryIcon, STM_SETICON, 0, 0);
    EndDialog(dlg, IDCANCEL);
}

} // namespace

EXPORT BOOL CALLBACK ABOUTDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        // The low word is the program index that ABOUTDIALOGBOX passed as the dialog's parameter.
        init(dlg, LOWORD(lp));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDOK) {
            close(dlg);
            return TRUE;
        }
        return FALSE;
    // Undoes the Ctl3dRegister and set_state of init when the window goes.
    case WM_DESTROY:
        Ctl3dUnregister(ksdialog::instance());
        ksdialog::drop_state(dlg);
        return FALSE;
    }
    return FALSE;
}

// Only the low word of index is used. The result is IDCANCEL even if the box could not be opened,
// so callers can't tell.
EXPORT int16_t ABOUTDIALOGBOX(HWND owner, LONG index) {
    DialogBoxParam(ksdialog::instance(), MAKEINTRESOURCE(1050), owner, ABOUTDLGPROC,
                   LPARAM(LOWORD(index)));
    return IDCANCEL;
}
