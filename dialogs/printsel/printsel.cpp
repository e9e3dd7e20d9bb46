// Printer selection: the suite's printer (the printer profile) through the common Print and
// Print Setup dialogs, the check for a real printer, and the hooks that give the common
// dialogs the 3-D look.
#include "printsel.h"

#include "ksdialog.h"
#include "startup/library.h"
#include <commdlg.h>
#include <ctl3d.h>
#include <gdi.h>
#include <kernel.h>
#include <kscore.h>

#include <cctype>
#include <cstring>

namespace ksdialog::printsel {

namespace {

constexpr const char* kFaxDevice = "Kestro Pro Driver";

// The copy of the printer profile that every caller of the library shares.
PrinterProfile g_profile;

// Fills the whole field: the text is cut to n - 1 bytes and the rest zeroed. n must not be 0.
void put(char* field, size_t n, const std::string& s) {
    const size_t k = s.size() < n ? s.size() : n - 1;
    std::memcpy(field, s.data(), k);
    std::memset(field + k, 0, n - k);
}
// Reads a fixed field that may lack a closing zero; the array size, taken from the type, is the
// bound.
template <size_t N> std::string get(const char (&f)[N]) {
    return std::string(f, strnlen(f, N));
}

} // namespace

bool plain_driver_name(const std::string& name) {
    if (name.empty() || name.size() > 8) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

std::string driver_file(const std::string& driver) {
    if (!plain_driver_name(driver)) return {};
    char sys[144] = {};
    const UINT n = GetSystemDirectory(sys, sizeof sys);
    // When the buffer is too small, GetSystemDirectory returns the size it needs, so a result of
    // sizeof sys or more means failure.
    if (n == 0 || n >= sizeof sys) return {};
    std::string dir = sys;
    // A root directory already ends in a backslash; dropping it avoids a double one in the path.
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    const std::string path = dir + "\\" + driver + ".drv";
    OFSTRUCT of{};
    // OF_EXIST opens the file and closes it again, so no handle is left to release.
    return OpenFile(path.c_str(), &of, OF_EXIST) != HFILE(-1) ? path : std::string();
}

Driver::Driver(const std::string& name) {
    // Only a driver whose file is in the system directory, loaded as the module of that name
    // (never through a path), and only when the module is a printer driver.
    if (driver_file(name).empty()) return;
    h_ = LoadLibrary((name + ".DRV").c_str());
    // Results below 32 are error codes, not modules. h_ is reset so that the destructor doesn't
    // free one.
    if (h_ < 32) {
        h_ = 0;
        return;
    }
    mode_ = reinterpret_cast<LPFNDEVMODE>(GetProcAddress(h_, "ExtDeviceMode"));
    // Both exports are required. Without them mode() is null, but the module stays loaded until
    // the destructor frees it.
    if (!mode_ || !GetProcAddress(h_, "DeviceCapabilities")) mode_ = nullptr;
}

Driver::~Driver() {
    if (h_) FreeLibrary(h_);
}

// Builds the block PrintDlg takes to preselect a printer. The caller owns the handle and must free
// it; 0 means that memory ran out or could not be locked.
HGLOBAL device_names(const std::string& driver, const std::string& device,
                     const std::string& port) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 168);
    auto* p = h ? static_cast<BYTE*>(GlobalLock(h)) : nullptr;
    if (!p) {
        if (h) GlobalFree(h);
        return 0;
    }
    auto* dn = reinterpret_cast<DEVNAMES*>(p);
    // The offsets count from the start of the block and leave each field its full width: the
    // driver takes 10 to 89, the device 92 to 131, the output 134 to 153.
    dn->wDriverOffset = 10;
    dn->wDeviceOffset = 92;
    dn->wOutputOffset = 134;
    // Each name cut to its profile field.
    put(reinterpret_cast<char*>(p + 10), 80, driver);
    put(reinterpret_cast<char*>(p + 92), 40, device);
    put(reinterpret_cast<char*>(p + 134), 20, port);
    GlobalUnlock(h);
    return h;
}

namespace {

// Asks the driver for its current settings in two calls, first for the size and then for the data.
// Returns 0 if any step fails; otherwise the caller owns the block, which stays valid after the
// driver is unloaded.
HGLOBAL current_mode(const std::string& driver, const std::string& device,
                     const std::string& port) {
    Driver d(driver);
    if (!d.mode()) return 0;
    // The driver call takes writable strings, so it gets copies.
    std::string dev = device, prt = port;
    // With mode 0 the driver fills nothing and only returns the size its DEVMODE needs, private
    // part included.
    const int size = d.mode()(0, d.module(), nullptr, dev.data(), prt.data(), nullptr, nullptr, 0);
    if (size <= 0) return 0;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(size) + 78);
    auto* m = h ? static_cast<DEVMODE*>(GlobalLock(h)) : nullptr;
    if (!m) {
        if (h) GlobalFree(h);
        return 0;
    }
    const int r = d.mode()(0, d.module(), m, dev.data(), prt.data(), nullptr, nullptr, DM_COPY);
    GlobalUnlock(h);
    if (r != IDOK) {
        GlobalFree(h);
        return 0;
    }
    return h;
}

// The chosen settings become the driver's default settings.
void make_default(const PrinterProfile& p, HGLOBAL mode) {
    Driver d(get(p.PrinterDriver));
    // Locked only when the driver can be called, so the early return leaves no lock behind.
    auto* m = mode && d.mode() ? static_cast<DEVMODE*>(GlobalLock(mode)) : nullptr;
    if (!m) return;
    // With this bit cleared, the driver ignores the paper source chosen in the dialog and keeps
    // its own default.
    m->dmFields &= ~DM_DEFAULTSOURCE;
    std::string dev = get(p.PrinterDevice), port = get(p.PrinterOutput);
    // DM_MODIFY makes m the input and DM_UPDATE stores the result as the default. No output block
    // is wanted, hence the null.
    d.mode()(0, d.module(), nullptr, dev.data(), port.data(), m, nullptr, DM_UPDATE | DM_MODIFY);
    GlobalUnlock(mode);
}

// Empty pieces are kept so that positions hold: "DRV,,A" gives three fields, the second empty.
// Empty text gives one empty field, and a trailing comma adds an empty last one.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= s.size()) {
        const size_t c = s.find(',', at);
        std::string t = s.substr(at, c == std::string::npos ? std::string::npos : c - at);
        while (!t.empty() && t.front() == ' ')
            t.erase(0, 1);
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        out.push_back(t);
        if (c == std::string::npos) break;
        at = c + 1;
    }
    return out;
}

// Shared by both exported hooks. Registration at WM_INITDIALOG is paired with the release at
// WM_DESTROY.
UINT hook(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, bool hide_collate) {
    switch (msg) {
    case WM_INITDIALOG:
        Ctl3dRegister(instance());
        Ctl3dSubclassDlg(dlg, CTL3D_ALL);
        if (hide_collate)
            if (HWND collate = GetDlgItem(dlg, 1041)) ShowWindow(collate, SW_HIDE);
        return 1;
    case WM_CTLCOLOR:
        // The brush is returned as the hook's result; a nonzero value tells the common dialog to
        // use it instead of its own handling.
        return UINT(uintptr_t(Ctl3dCtlColorEx(msg, wp, lp)));
    case WM_DESTROY:
        Ctl3dUnregister(instance());
        return 0;
    }
    return 0;
}

} // namespace

std::vector<std::string> fields(const std::string& entry) {
    return split(entry);
}

} // namespace ksdialog::printsel

using namespace ksdialog::printsel;

// Serves the Print and Print Setup dialogs alike; the collate control is hidden where it exists.
EXPORT UINT CALLBACK PRINTHOOK(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return hook(dlg, msg, wp, lp, true);
}

EXPORT UINT CALLBACK OPENHOOK(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return hook(dlg, msg, wp, lp, false);
}

// Runs the common dialog on the printer named in the shared profile and returns 1 when the user
// accepts. The profile is repaired, turned into PrintDlg's two blocks, and updated from the blocks
// that come back. request is optional and is changed only on success.
EXPORT int16_t SETUPPRINTER(HWND owner, PRINTDLG* request, WORD flags) {
    PrinterProfile& p = g_profile;
    GETPRINTERPROFILE(&p);
    // A driver that is missing, or whose name isn't plain, clears the stored printer at once, and
    // this stays so even if the user then cancels.
    if (p.PrinterDriver[0] && driver_file(get(p.PrinterDriver)).empty()) {
        p.PrinterDevice[0] = p.PrinterDriver[0] = p.PrinterOutput[0] = 0;
        SETPRINTERPROFILE(&p);
        ksdialog::box(owner, ksdialog::text(9741), ksdialog::caption_of(owner, 40),
                      MB_OK | MB_ICONEXCLAMATION);
    }
    PRINTDLG pd{};
    if (request) pd = *request;
    // The caller's handles are not passed on. Where both stay 0, PrintDlg starts from the default
    // printer.
    pd.hDevMode = pd.hDevNames = 0;
    pd.hDC = 0;
    if (p.PrinterDevice[0]) {
        char entry[300] = {};
        // A [devices] entry lists driver, then port: "DRV,LPT1:" gives f[0] and f[1]. Where they
        // differ from the profile, the entry wins, but only in memory until the user accepts.
        GetProfileString("devices", get(p.PrinterDevice).c_str(), "", entry, sizeof entry);
        if (entry[0]) {
            const auto f = split(entry);
            if (f.size() > 0 && f[0] != get(p.PrinterDriver)) put(p.PrinterDriver, 80, f[0]);
            if (f.size() > 1 && f[1] != get(p.PrinterOutput)) put(p.PrinterOutput, 20, f[1]);
            pd.hDevNames =
                device_names(get(p.PrinterDriver), get(p.PrinterDevice), get(p.PrinterOutput));
            pd.hDevMode =
                current_mode(get(p.PrinterDriver), get(p.PrinterDevice), get(p.PrinterOutput));
        }
    }
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = owner;
    pd.Flags = flags | PD_NOSELECTION | PD_ENABLEPRINTHOOK | PD_HIDEPRINTTOFILE;
    pd.lpfnPrintHook = PRINTHOOK;
    // Print Setup takes its own hook, so PRINTHOOK is set for it as well.
    if (flags & PD_PRINTSETUP) {
        pd.Flags |= PD_ENABLESETUPHOOK | PD_PRINTSETUP;
        pd.lpfnSetupHook = PRINTHOOK;
    }
    int16_t result = 0;
    if (PrintDlg(&pd)) {
        if (auto* dn =
                pd.hDevNames ? static_cast<const char*>(GlobalLock(pd.hDevNames)) : nullptr) {
            const auto* names = reinterpret_cast<const DEVNAMES*>(dn);
            // The names are found by their offsets, since the returned block need not have the
            // layout of device_names.
            put(p.PrinterDriver, 80, dn + names->wDriverOffset);
            put(p.PrinterDevice, 40, dn + names->wDeviceOffset);
            put(p.PrinterOutput, 20, dn + names->wOutputOffset);
            GlobalUnlock(pd.hDevNames);
        }
        // Must follow the three copies, because the driver is loaded by the name now in p, and
        // must come before hDevMode is freed.
        make_default(p, pd.hDevMode);
        if (request) {
            *request = pd;
            // The blocks are freed below: the caller is not left holding them.
            request->hDevMode = request->hDevNames = 0;
        }
        SETPRINTERPROFILE(&p);
        result = 1;
    } else if (pd.hDC) {
        DeleteDC(pd.hDC);
    }
    // PrintDlg may have replaced the handles, so the ones now in pd are freed, after success and
    // cancel alike.
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    return result;
}

// Returns 1 when the profile names a device other than the fax driver, or when an installed
// printer other than it has a port.
EXPORT int16_t ANYPRINTER() {
    PrinterProfile p{};
    GETPRINTERPROFILE(&p);
    const std::string device = get(p.PrinterDevice);
    if (!device.empty() && device != kFaxDevice) return 1;
    char keys[1024] = {};
    // A null key asks for the names of all keys in the section, each ended by a zero, with an
    // empty name after the last.
    const int n = GetProfileString("PrinterPorts", nullptr, "", keys, 1022);
    if (n <= 0) return 0;
    for (const char* k = keys; *k && k < keys + n; k += std::strlen(k) + 1) {
        if (std::strcmp(k, kFaxDevice) == 0) continue;
        char entry[300] = {};
        if (GetProfileString("devices", k, "", entry, 298) <= 0) continue;
        const auto f = split(entry);
        // The second field is the port. "DRV,None" is an installed printer without a connection
        // and doesn't count.
        if (f.size() > 1 && f[1] != "None") return 1;
    }
    return 0;
}
