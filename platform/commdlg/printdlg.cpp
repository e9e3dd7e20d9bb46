// The Print and Print Setup dialogs over the printers of WIN.INI, with the device names and
// device mode blocks and the contexts they ask for.
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace kestro::cdlg {
namespace {

// One line of the WIN.INI [devices] section: the key is the device name, and the value holds the
// driver and the port.
struct Printer {
    std::string device, driver, port;
};

// printers() adds this device when WIN.INI does not list it, which keeps the printer list from
// being empty.
constexpr const char* kFaxDevice = "Kestro Pro Driver";

std::string trim(std::string s) {
    while (!s.empty() && s.front() == ' ')
        s.erase(0, 1);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The result has at least one element: an empty text gives one empty string. "DRV, LPT1:,LPT2:"
// gives "DRV", "LPT1:" and "LPT2:", trimmed of spaces.
std::vector<std::string> split_commas(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t c = s.find(',', start);
        out.push_back(trim(s.substr(start, c == std::string::npos ? c : c - start)));
        if (c == std::string::npos) break;
        start = c + 1;
    }
    return out;
}

std::vector<Printer> printers() {
    std::vector<Printer> out;
    std::vector<char> keys(4096);
    // A null key asks for the names of all keys in the section, one after another, each ended by a
    // zero and the list by one more.
    int n = GetProfileString("devices", nullptr, "", keys.data(), int(keys.size()));
    // k steps over a name and its zero to the next one, and stops at the empty name or at the
    // count of characters returned.
    for (const char* k = keys.data(); k < keys.data() + n && *k; k += std::strlen(k) + 1) {
        char value[300] = {};
        GetProfileString("devices", k, "", value, sizeof value);
        auto parts = split_commas(value);
        // An entry without a driver or without a port field cannot be used and is skipped. Of
        // several ports only the first is taken.
        if (parts.size() < 2 || parts[0].empty()) continue;
        out.push_back({k, parts[0], parts[1]});
    }
    bool fax = std::any_of(out.begin(), out.end(), [](const Printer& p) {
        return lstrcmpi(p.device.c_str(), kFaxDevice) == 0;
    });
    // Because of this entry the list has at least one printer, so index 0 from default_printer is
    // valid, and so is s.list[s.current].
    if (!fax) out.push_back({kFaxDevice, "KSPRO", "NONE:"});
    return out;
}

// WIN.INI [windows] device names the default printer; without one (or one that is not
// installed) the first printer is the default.
int default_printer(const std::vector<Printer>& list) {
    // The value has the form device,driver,port, but only the device name is compared, without
    // regard to case.
    char value[300] = {};
    GetProfileString("windows", "device", "", value, sizeof value);
    auto parts = split_commas(value);
    for (size_t i = 0; i < list.size(); ++i)
        if (!parts.empty() && lstrcmpi(list[i].device.c_str(), parts[0].c_str()) == 0)
            return int(i);
    return 0;
}

struct Paper {
    int16_t id;
    std::string name;
    // For example, 2159 by 2794 is 215.9 by 279.4 mm, the Letter sheet.
    int16_t width, length; // tenths of a millimetre
};

// The driver module of a printer, loaded for the time of a call.
class DriverModule {
  public:
    // In the 16-bit convention LoadLibrary answers a value of 32 or less for an error, which is
    // why the other members compare with 32.
    explicit DriverModule(const std::string& driver) : h_(LoadLibrary((driver + ".DRV").c_str())) {}
    ~DriverModule() {
        if (h_ > 32) FreeLibrary(h_);
    }
    // Null when the module did not load or does not export the name. The function may be called
    // only while this object lives, since the destructor releases the module.
    template <class F> F proc(const char* name) const {
        return h_ > 32 ? reinterpret_cast<F>(GetProcAddress(h_, name)) : nullptr;
    }
    HINSTANCE handle() const { return h_; }

  private:
    HINSTANCE h_;
};

// Papers and resolutions the printer's driver offers (DeviceCapabilities); the classic three
// papers when it cannot say.
std::vector<Paper> papers_of(const Printer& p) {
    std::vector<Paper> out;
    DriverModule m(p.driver);
    if (auto caps = m.proc<LPFNDEVCAPS>("DeviceCapabilities")) {
        // With no output buffer the call only returns how many papers there are; the buffers are
        // then sized from that count.
        DWORD n = caps(p.device.c_str(), p.port.c_str(), DC_PAPERS, nullptr, nullptr);
        // DWORD(-1) is the driver's answer for failure. The upper bound limits what is allocated
        // on the driver's word.
        if (n != DWORD(-1) && n > 0 && n < 256) {
            std::vector<WORD> ids(n);
            std::vector<char> names(size_t(n) * 64);
            std::vector<POINT> sizes(n);
            // Three calls fill three parallel arrays, in which index i is the same paper: its id,
            // its name and its size.
            caps(p.device.c_str(), p.port.c_str(), DC_PAPERS, reinterpret_cast<LPSTR>(ids.data()),
                 nullptr);
            caps(p.device.c_str(), p.port.c_str(), DC_PAPERNAMES, names.data(), nullptr);
            caps(p.device.c_str(), p.port.c_str(), DC_PAPERSIZE,
                 reinterpret_cast<LPSTR>(sizes.data()), nullptr);
            // A name takes a fixed 64 bytes and has no terminating zero when it fills them, so
            // paper i starts at i * 64 and its length is bounded.
            for (DWORD i = 0; i < n; ++i)
                out.push_back(
                    {int16_t(ids[i]),
                     std::string(names.data() + i * 64, strnlen(names.data() + i * 64, 64)),
                     sizes[i].x, sizes[i].y});
            return out;
        }
    }
    return {{DMPAPER_LETTER, "Letter 8 1/2 x 11 in", 2159, 2794},
            {DMPAPER_LEGAL, "Legal 8 1/2 x 14 in", 2159, 3556},
            {DMPAPER_A4, "A4 210 x 297 mm", 2100, 2970}};
}

// An empty result means that the driver did not list resolutions; print_show_printer then asks the
// device for its own.
std::vector<int> resolutions_of(const Printer& p) {
    std::vector<int> out;
    DriverModule m(p.driver);
    if (auto caps = m.proc<LPFNDEVCAPS>("DeviceCapabilities")) {
        DWORD n = caps(p.device.c_str(), p.port.c_str(), DC_ENUMRESOLUTIONS, nullptr, nullptr);
        if (n != DWORD(-1) && n > 0 && n < 64) {
            // The driver writes a horizontal and a vertical value per resolution, so 3 resolutions
            // need 6 numbers. Only the vertical one is kept: {300, 300, 600, 300} gives 300 and
            // 300.
            std::vector<int32_t> pairs(size_t(n) * 2);
            caps(p.device.c_str(), p.port.c_str(), DC_ENUMRESOLUTIONS,
                 reinterpret_cast<LPSTR>(pairs.data()), nullptr);
            for (DWORD i = 0; i < n; ++i)
                out.push_back(pairs[i * 2 + 1]);
        }
    }
    return out;
}

// Everything the dialogs work on before results go to the caller. print_proc copies it so that
// Setup can be cancelled, so its members must stay copyable; the copies share the caller's
// PRINTDLG through pd.
struct PrintState {
    PRINTDLG* pd = nullptr;
    std::vector<Printer> list;
    // Both are indices into list: def is the system's default printer, current the one chosen.
    int def = 0, current = 0;
    // Whether the user wants "the default printer" rather than that printer by name. It counts
    // only while current equals def.
    bool use_default = true;
    DEVMODE dm{};
    std::vector<uint8_t> dm_extra; // driver bytes after the public part, kept as they came
    std::vector<Paper> papers;
    std::vector<int> resolutions;
};
// Shared by the Print and the Setup dialog. When Setup is opened from Print both windows have an
// entry, each with its own state.
std::map<HWND, PrintState*> g_prints;

std::string printer_text(const Printer& p) {
    return p.device + " on " + p.port;
}

// Rebuilds the settings, papers and resolutions for s.current, which must be valid by now. It does
// not clear dm_extra when the driver gives no settings, so a caller changing printers clears it
// first.
void default_devmode(PrintState& s) {
    DEVMODE& dm = s.dm;
    // Plain defaults for a driver that cannot be asked; when the driver does answer, its block
    // replaces all of them.
    dm = DEVMODE{};
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmSize = sizeof(DEVMODE);
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE;
    dm.dmOrientation = DMORIENT_PORTRAIT;
    dm.dmPaperSize = DMPAPER_LETTER;
    dm.dmCopies = 1;
    dm.dmDefaultSource = DMBIN_AUTO;
    dm.dmScale = 100;
    // The driver's current settings of the printer, when it can give them.
    const Printer& p = s.list[size_t(s.current)];
    DriverModule m(p.driver);
    if (auto ext = m.proc<LPFNDEVMODE>("ExtDeviceMode")) {
        // Mode 0 without an output block makes the driver return the size it needs, counting its
        // private bytes after the public part.
        int size = ext(0, m.handle(), nullptr, const_cast<LPSTR>(p.device.c_str()),
                       const_cast<LPSTR>(p.port.c_str()), nullptr, nullptr, 0);
        // A smaller size would not cover the DEVMODE copied below, so the defaults are kept.
        if (size >= int(sizeof(DEVMODE))) {
            std::vector<uint8_t> buf(static_cast<size_t>(size));
            auto* out = reinterpret_cast<DEVMODE*>(buf.data());
            // DM_COPY has the driver write its current settings into the buffer. Only IDOK means
            // that the buffer holds them.
            if (ext(0, m.handle(), out, const_cast<LPSTR>(p.device.c_str()),
                    const_cast<LPSTR>(p.port.c_str()), nullptr, nullptr, DM_COPY) == IDOK) {
                std::memcpy(&dm, buf.data(), sizeof dm);
                s.dm_extra.assign(buf.begin() + sizeof(DEVMODE), buf.end());
            }
        }
    }
    // Refreshed together with the settings, as both lists belong to the same printer and the combo
    // boxes index into them.
    s.papers = papers_of(p);
    s.resolutions = resolutions_of(p);
}

// Reads the caller's blocks. False with the error set when they cannot be read.
bool read_input(PrintState& s) {
    PRINTDLG& pd = *s.pd;
    s.list = printers();
    s.def = s.current = default_printer(s.list);
    s.use_default = true;
    if (pd.hDevNames) {
        DWORD size = GlobalSize(pd.hDevNames);
        const auto* p = static_cast<const char*>(GlobalLock(pd.hDevNames));
        if (!p) {
            set_error(CDERR_MEMLOCKFAILURE);
            return false;
        }
        bool ok = size >= sizeof(DEVNAMES);
        DEVNAMES dn{};
        std::string names[3];
        if (ok) {
            std::memcpy(&dn, p, sizeof dn);
            // Order of the offsets: driver, device, port. All three are checked, but only the
            // device name, names[1], picks the printer.
            const WORD offs[3] = {dn.wDriverOffset, dn.wDeviceOffset, dn.wOutputOffset};
            for (int i = 0; i < 3 && ok; ++i) {
                // A string must start after the header and inside the block.
                if (offs[i] < sizeof(DEVNAMES) || offs[i] >= size) {
                    ok = false;
                    break;
                }
                const char* str = p + offs[i];
                size_t len = strnlen(str, size - offs[i]);
                // strnlen returns the limit when it finds no zero. With 10 bytes left and no
                // terminator len is 10, which is not less than 10, and the block is refused.
                ok = len < size - offs[i];
                if (ok) names[i] = std::string(str, len);
            }
        }
        // Unlocked before the error is reported, so a malformed block is not left locked.
        GlobalUnlock(pd.hDevNames);
        if (!ok) {
            set_error(PDERR_PARSEFAILURE);
            return false;
        }
        auto it = std::find_if(s.list.begin(), s.list.end(), [&](const Printer& x) {
            return lstrcmpi(x.device.c_str(), names[1].c_str()) == 0;
        });
        if (it == s.list.end()) {
            set_error(PDERR_PRINTERNOTFOUND);
            return false;
        }
        s.current = int(it - s.list.begin());
        // The flag in the block counts only if the named printer is still the default now.
        s.use_default = s.current == s.def && (dn.wDefault & DN_DEFAULTPRN);
    }
    default_devmode(s);
    if (pd.hDevMode) {
        DWORD size = GlobalSize(pd.hDevMode);
        const auto* p = static_cast<const uint8_t*>(GlobalLock(pd.hDevMode));
        if (!p) {
            set_error(CDERR_MEMLOCKFAILURE);
            return false;
        }
        // A block shorter than DEVMODE is ignored without an error, and the driver's settings
        // stand.
        if (size >= sizeof(DEVMODE)) {
            DEVMODE in;
            std::memcpy(&in, p, sizeof in);
            // The caller's private driver bytes replace those just read from the driver;
            // write_output gives them back unchanged.
            s.dm_extra.assign(p + sizeof(DEVMODE), p + size);
            // Only members that dmFields marks as set are taken over; the others keep the driver's
            // values.
            if (in.dmFields & DM_ORIENTATION) s.dm.dmOrientation = in.dmOrientation;
            if (in.dmFields & DM_PAPERSIZE) s.dm.dmPaperSize = in.dmPaperSize;
            // Negative qualities are symbolic levels such as draft or high. Only a positive value
            // is a resolution in dpi, as the dialog lists them.
            if ((in.dmFields & DM_PRINTQUALITY) && in.dmPrintQuality > 0)
                s.dm.dmPrintQuality = in.dmPrintQuality;
            if ((in.dmFields & DM_COPIES) && in.dmCopies > 0) s.dm.dmCopies = in.dmCopies;
            s.dm.dmDriverVersion = in.dmDriverVersion;
            s.dm.dmDriverExtra = in.dmDriverExtra;
            s.dm.dmFields |= in.dmFields;
        }
        GlobalUnlock(pd.hDevMode);
    }
    // Any value other than landscape becomes portrait, so one of the two radio buttons fits.
    if (s.dm.dmOrientation != DMORIENT_LANDSCAPE) s.dm.dmOrientation = DMORIENT_PORTRAIT;
    return true;
}

// Places a block of size bytes in handle (reallocating the caller's or allocating anew).
void* place(HGLOBAL& handle, DWORD size) {
    // The handle is a reference into the caller's PRINTDLG, so a block moved by reallocation is
    // recorded there at once.
    if (handle) {
        HGLOBAL r = GlobalReAlloc(handle, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (r)
            handle = r;
        else {
            // After a failed reallocation the old block still exists. It is freed here so that it
            // is not lost when a new one takes its place.
            GlobalFree(handle);
            handle = 0;
        }
    }
    if (!handle) handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    // The block is returned locked; the caller must unlock it through the updated handle.
    return handle ? GlobalLock(handle) : nullptr;
}

// Hands the result over in order: device names, device mode, then the context if asked for. A
// failure part way leaves the blocks already placed in the caller's structure.
bool write_output(PrintState& s) {
    PRINTDLG& pd = *s.pd;
    const Printer& p = s.list[size_t(s.current)];
    // The 3 is for the terminating zeros. Names of 5, 17 and 5 characters take 5 + 17 + 5 + 3 = 30
    // bytes after the header.
    const size_t n = sizeof(DEVNAMES) + p.driver.size() + p.device.size() + p.port.size() + 3;
    auto* names = static_cast<char*>(place(pd.hDevNames, DWORD(n)));
    if (!names) {
        set_error(CDERR_MEMALLOCFAILURE);
        return false;
    }
    DEVNAMES dn{};
    // The strings follow the header without gaps: a driver name of 5 characters puts the device
    // name 6 bytes after it. read_input accepts this layout when the block is passed in again.
    dn.wDriverOffset = WORD(sizeof(DEVNAMES));
    dn.wDeviceOffset = WORD(dn.wDriverOffset + p.driver.size() + 1);
    dn.wOutputOffset = WORD(dn.wDeviceOffset + p.device.size() + 1);
    // Choosing the default printer by name does not set the flag; the user must have asked for the
    // default as such.
    dn.wDefault = s.current == s.def && s.use_default ? DN_DEFAULTPRN : 0;
    std::memcpy(names, &dn, sizeof dn);
    std::memcpy(names + dn.wDriverOffset, p.driver.c_str(), p.driver.size() + 1);
    std::memcpy(names + dn.wDeviceOffset, p.device.c_str(), p.device.size() + 1);
    std::memcpy(names + dn.wOutputOffset, p.port.c_str(), p.port.size() + 1);
    GlobalUnlock(pd.hDevNames);

    DEVMODE& dm = s.dm;
    // Clearing first and copying one character less than the field holds keeps a terminating zero;
    // a longer device name is cut.
    std::memset(dm.dmDeviceName, 0, CCHDEVICENAME);
    std::strncpy(dm.dmDeviceName, p.device.c_str(), CCHDEVICENAME - 1);
    // The sheet size follows the chosen id. When the list has no such id, width and length stay as
    // they were.
    for (const Paper& x : s.papers)
        if (x.id == dm.dmPaperSize) dm.dmPaperWidth = x.width, dm.dmPaperLength = x.length;
    // The private bytes must come right after the public part, in one block, as the driver expects
    // them.
    auto* mode =
        static_cast<uint8_t*>(place(pd.hDevMode, DWORD(sizeof(DEVMODE) + s.dm_extra.size())));
    if (!mode) {
        set_error(CDERR_MEMALLOCFAILURE);
        return false;
    }
    std::memcpy(mode, &dm, sizeof dm);
    if (!s.dm_extra.empty()) std::memcpy(mode + sizeof dm, s.dm_extra.data(), s.dm_extra.size());
    GlobalUnlock(pd.hDevMode);

    // Cleared first, so an old context in the structure is not taken for a result.
    pd.hDC = 0;
    if (pd.Flags & (PD_RETURNDC | PD_RETURNIC)) {
        // With both flags set, the full device context wins over the information context.
        pd.hDC = (pd.Flags & PD_RETURNDC)
                     ? CreateDC(p.driver.c_str(), p.device.c_str(), p.port.c_str(), &dm)
                     : CreateIC(p.driver.c_str(), p.device.c_str(), p.port.c_str(), &dm);
        if (!pd.hDC) {
            set_error(PDERR_CREATEICFAILURE);
            return false;
        }
    }
    return true;
}

// The flag decides: a hook pointer without its flag is ignored. PrintDlg has already refused a
// flag without a pointer.
LPCCHOOKPROC print_hook(const PRINTDLG& pd) {
    return (pd.Flags & PD_ENABLEPRINTHOOK) ? pd.lpfnPrintHook : nullptr;
}
LPCCHOOKPROC setup_hook(const PRINTDLG& pd) {
    return (pd.Flags & PD_ENABLESETUPHOOK) ? pd.lpfnSetupHook : nullptr;
}

// ---- Print Setup

void setup_init(HWND h, PrintState& s) {
    const PRINTDLG& pd = *s.pd;
    // Names the default printer, not the selected one, since it explains what the default choice
    // stands for.
    SetDlgItemText(h, stc1, ("(currently " + printer_text(s.list[size_t(s.def)]) + ")").c_str());
    for (const Printer& p : s.list)
        SendDlgItemMessage(h, cmb1, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(printer_text(p).c_str()));
    // setup_accept uses the combo index directly as an index into s.list, so the entries must be
    // added in list order.
    SendDlgItemMessage(h, cmb1, CB_SETCURSEL, WPARAM(s.current), 0);
    CheckRadioButton(h, rad3, rad4, s.use_default ? rad3 : rad4);
    CheckRadioButton(h, rad1, rad2, s.dm.dmOrientation == DMORIENT_LANDSCAPE ? rad2 : rad1);
    // When the current paper is not in the list the first one is selected, and OK then takes that
    // one.
    int paper = 0;
    for (size_t i = 0; i < s.papers.size(); ++i) {
        SendDlgItemMessage(h, cmb2, CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(s.papers[i].name.c_str()));
        if (s.papers[i].id == s.dm.dmPaperSize) paper = int(i);
    }
    SendDlgItemMessage(h, cmb2, CB_SETCURSEL, WPARAM(paper), 0);
    SendDlgItemMessage(h, cmb3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Auto Select"));
    SendDlgItemMessage(h, cmb3, CB_SETCURSEL, 0, 0);
    EnableWindow(GetDlgItem(h, psh1), FALSE); // our drivers have no options of their own
    show(h, psh15, (pd.Flags & PD_SHOWHELP) != 0);
}

// Runs only on OK, on the state that setup_proc was given; when opened from Print, that is the
// copy.
void setup_accept(HWND h, PrintState& s) {
    s.use_default = IsDlgButtonChecked(h, rad3) != 0;
    LRESULT sel = SendDlgItemMessage(h, cmb1, CB_GETCURSEL, 0, 0);
    const int before = s.current;
    // The default choice overrides the combo box, and so does an empty selection.
    s.current = s.use_default || sel < 0 ? s.def : int(sel);
    // Read before the printer can change: the index belongs to the paper list on show, which
    // default_devmode replaces.
    LRESULT paper = SendDlgItemMessage(h, cmb2, CB_GETCURSEL, 0, 0);
    int16_t paper_id = paper >= 0 && size_t(paper) < s.papers.size() ? s.papers[size_t(paper)].id
                                                                     : s.dm.dmPaperSize;
    // Another printer starts from its driver's settings.
    if (s.current != before) {
        // Private bytes of the previous driver mean nothing to another one and must not be passed
        // on with its settings.
        s.dm_extra.clear();
        default_devmode(s);
    }
    s.dm.dmOrientation = IsDlgButtonChecked(h, rad2) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    // The chosen paper carries over only if the printer now selected offers it; otherwise the
    // driver's own paper stays.
    for (const Paper& x : s.papers)
        if (x.id == paper_id) s.dm.dmPaperSize = paper_id;
    s.dm.dmFields |= DM_ORIENTATION | DM_PAPERSIZE;
}

BOOL CALLBACK setup_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        auto* s = reinterpret_cast<PrintState*>(lp);
        g_prints[h] = s;
        setup_init(h, *s);
        if (LPCCHOOKPROC hook = setup_hook(*s->pd))
            return BOOL(hook(h, msg, wp, reinterpret_cast<LPARAM>(s->pd)));
        return TRUE;
    }
    auto it = g_prints.find(h);
    if (it == g_prints.end()) return FALSE;
    PrintState& s = *it->second;
    LPCCHOOKPROC hook = setup_hook(*s.pd);
    // Last message of the window. The hook still gets it, but its answer cannot stop the entry
    // from being removed.
    if (msg == WM_NCDESTROY) {
        call_hook(hook, h, msg, wp, lp);
        g_prints.erase(it);
        return FALSE;
    }
    if (UINT r = call_hook(hook, h, msg, wp, lp)) return BOOL(r);
    if (msg != WM_COMMAND) return FALSE;
    switch (wp) {
    case IDOK:
        setup_accept(h, s);
        EndDialog(h, TRUE);
        return TRUE;
    case IDCANCEL:
        EndDialog(h, FALSE);
        return TRUE;
    case rad1:
    case rad2:
    case rad3:
    case rad4:
        // The two pairs, orientation and printer choice, are told apart by their ids, so rad1 to
        // rad4 must be in rising order.
        if (wp <= rad2)
            CheckRadioButton(h, rad1, rad2, int(wp));
        else
            CheckRadioButton(h, rad3, rad4, int(wp));
        return TRUE;
    case cmb1:
        // Picking a printer from the list means a specific printer, so the choice moves away from
        // the default.
        if (HIWORD(lp) == CBN_SELCHANGE) CheckRadioButton(h, rad3, rad4, rad4);
        return TRUE;
    case psh15:
        if (s.pd->hwndOwner)
            SendMessage(s.pd->hwndOwner, help_message(), WPARAM(h), reinterpret_cast<LPARAM>(s.pd));
        return TRUE;
    default:
        return FALSE;
    }
}

// Used for a direct Print Setup and for the Setup button in Print. Positive only after OK, when s
// holds the new choice; without a template it is -1, with the error already set.
int run_setup(HWND owner, PrintState& s) {
    const PRINTDLG& pd = *s.pd;
    HGLOBAL tpl = load_template(pd.Flags & PD_ENABLESETUPTEMPLATEHANDLE, pd.hSetupTemplate,
                                pd.Flags & PD_ENABLESETUPTEMPLATE, pd.hInstance,
                                pd.lpSetupTemplateName, PRNSETUPDLGORD);
    if (!tpl) return -1;
    return run(tpl, owner, setup_proc, &s);
}

// ---- Print

void print_show_printer(HWND h, PrintState& s) {
    const Printer& p = s.list[size_t(s.current)];
    std::string t = s.use_default && s.current == s.def
                        ? "Default Printer (" + printer_text(p) + ")"
                        : printer_text(p);
    SetDlgItemText(h, stc1, t.c_str());
    // Called again after Setup, so the resolutions of the earlier printer must go first.
    SendDlgItemMessage(h, cmb1, CB_RESETCONTENT, 0, 0);
    std::vector<int> res = s.resolutions;
    // When the driver lists nothing, the device itself is asked, and 150 is the last resort. The
    // value goes only into the local list: s.resolutions stays empty, so print_accept leaves the
    // print quality alone.
    if (res.empty()) {
        HDC ic = CreateIC(p.driver.c_str(), p.device.c_str(), p.port.c_str(), &s.dm);
        int dpi = ic ? GetDeviceCaps(ic, LOGPIXELSY) : 0;
        if (ic) DeleteDC(ic);
        res.push_back(dpi > 0 ? dpi : 150);
    }
    // A quality that is not in the list selects the first resolution.
    int sel = 0;
    for (size_t i = 0; i < res.size(); ++i) {
        char q[32];
        wsprintf(q, "%d dpi", res[i]);
        SendDlgItemMessage(h, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(q));
        if (res[i] == s.dm.dmPrintQuality) sel = int(i);
    }
    SendDlgItemMessage(h, cmb1, CB_SETCURSEL, WPARAM(sel), 0);
}

void print_init(HWND h, PrintState& s) {
    const PRINTDLG& pd = *s.pd;
    print_show_printer(h, s);
    // When both flags are set, the page range wins over the selection.
    int range = (pd.Flags & PD_PAGENUMS) ? rad3 : (pd.Flags & PD_SELECTION) ? rad2 : rad1;
    // A range the caller has ruled out falls back to all pages, so that no disabled button is
    // checked.
    if ((pd.Flags & PD_NOSELECTION) && range == rad2) range = rad1;
    if ((pd.Flags & PD_NOPAGENUMS) && range == rad3) range = rad1;
    CheckRadioButton(h, rad1, rad3, range);
    if (pd.Flags & PD_NOSELECTION) EnableWindow(GetDlgItem(h, rad2), FALSE);
    if (pd.Flags & PD_NOPAGENUMS)
        for (int id : {rad3, edt1, edt2, stc2, stc3})
            EnableWindow(GetDlgItem(h, id), FALSE);
    // 0xFFFF means no page number, and the field stays empty.
    if (pd.nFromPage != 0xFFFF) SetDlgItemInt(h, edt1, pd.nFromPage, FALSE);
    if (pd.nToPage != 0xFFFF) SetDlgItemInt(h, edt2, pd.nToPage, FALSE);
    // The flag decides which count the dialog starts from; zero or a negative count shows as 1.
    int copies = (pd.Flags & PD_USEDEVMODECOPIES) ? s.dm.dmCopies : pd.nCopies;
    SetDlgItemInt(h, edt3, UINT(copies > 0 ? copies : 1), FALSE);
    CheckDlgButton(h, chx1, (pd.Flags & PD_PRINTTOFILE) ? 1 : 0);
    if (pd.Flags & PD_DISABLEPRINTTOFILE) EnableWindow(GetDlgItem(h, chx1), FALSE);
    if (pd.Flags & PD_HIDEPRINTTOFILE) show(h, chx1, false);
    CheckDlgButton(h, chx2, (pd.Flags & PD_COLLATE) ? 1 : 0);
    show(h, psh15, (pd.Flags & PD_SHOWHELP) != 0);
}

// All input is checked before anything is stored, so a refused value leaves the state and the
// caller's structure unchanged and the dialog open.
void print_accept(HWND h, PrintState& s) {
    PRINTDLG& pd = *s.pd;
    BOOL ok = FALSE;
    UINT copies = GetDlgItemInt(h, edt3, &ok, FALSE);
    // GetDlgItemInt clears ok for an empty or non-numeric field. The limit of 9999 also fits the
    // 16-bit dmCopies.
    if (!ok || copies < 1 || copies > 9999) {
        message(h, "The Copies value must be between 1 and 9999.", MB_OK | MB_ICONEXCLAMATION);
        SetFocus(GetDlgItem(h, edt3));
        return;
    }
    // Without a page range the caller's page numbers go back unchanged.
    UINT from = pd.nFromPage, to = pd.nToPage;
    const bool pages = IsDlgButtonChecked(h, rad3) != 0;
    if (pages) {
        BOOL ok_from = FALSE, ok_to = FALSE;
        from = GetDlgItemInt(h, edt1, &ok_from, FALSE);
        to = GetDlgItemInt(h, edt2, &ok_to, FALSE);
        // A maximum below the minimum means no upper limit. 0xFFFE is then the highest page, since
        // 0xFFFF stands for an empty field.
        const UINT lo = pd.nMinPage, hi = pd.nMaxPage >= pd.nMinPage ? pd.nMaxPage : 0xFFFE;
        // The first faulty field is reported. With pages 1 to 10 allowed, 8 to 3 passes both range
        // checks, but the order check below then points at edt2.
        int bad = !ok_from || from < lo || from > hi ? edt1
                  : !ok_to || to < lo || to > hi     ? edt2
                                                     : 0;
        if (!bad && from > to) bad = edt2;
        if (bad) {
            char text[128];
            wsprintf(text,
                     "This value is not within the page range.\nEnter a number between %u and %u.",
                     lo, hi);
            message(h, text, MB_OK | MB_ICONEXCLAMATION);
            SetFocus(GetDlgItem(h, bad));
            // Selects the whole entry so that typing replaces it.
            SendDlgItemMessage(h, bad, EM_SETSEL, 0, MAKELPARAM(0, 0x7FFF));
            return;
        }
    }
    // These bits came in as the starting choice and go out as the result, so the old ones are
    // cleared first.
    pd.Flags &= ~(PD_SELECTION | PD_PAGENUMS | PD_PRINTTOFILE | PD_COLLATE);
    if (pages) pd.Flags |= PD_PAGENUMS;
    if (IsDlgButtonChecked(h, rad2)) pd.Flags |= PD_SELECTION;
    if (IsDlgButtonChecked(h, chx1)) pd.Flags |= PD_PRINTTOFILE;
    if (IsDlgButtonChecked(h, chx2)) pd.Flags |= PD_COLLATE;
    pd.nFromPage = from;
    pd.nToPage = to;
    pd.nCopies = copies;
    // The count is stored both in the PRINTDLG and in the device mode, whichever one it was read
    // from.
    s.dm.dmCopies = int16_t(copies);
    s.dm.dmFields |= DM_COPIES;
    // Checked against the driver's own list: when print_show_printer showed a substitute
    // resolution, that list is empty and the quality is not touched.
    LRESULT q = SendDlgItemMessage(h, cmb1, CB_GETCURSEL, 0, 0);
    if (q >= 0 && size_t(q) < s.resolutions.size()) {
        s.dm.dmPrintQuality = int16_t(s.resolutions[size_t(q)]);
        s.dm.dmYResolution = s.dm.dmPrintQuality;
        s.dm.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
    }
    EndDialog(h, TRUE);
}

BOOL CALLBACK print_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        auto* s = reinterpret_cast<PrintState*>(lp);
        g_prints[h] = s;
        print_init(h, *s);
        if (LPCCHOOKPROC hook = print_hook(*s->pd))
            return BOOL(hook(h, msg, wp, reinterpret_cast<LPARAM>(s->pd)));
        return TRUE;
    }
    auto it = g_prints.find(h);
    if (it == g_prints.end()) return FALSE;
    PrintState& s = *it->second;
    LPCCHOOKPROC hook = print_hook(*s.pd);
    if (msg == WM_NCDESTROY) {
        call_hook(hook, h, msg, wp, lp);
        g_prints.erase(it);
        return FALSE;
    }
    if (UINT r = call_hook(hook, h, msg, wp, lp)) return BOOL(r);
    if (msg != WM_COMMAND) return FALSE;
    switch (wp) {
    case IDOK:
        print_accept(h, s);
        return TRUE;
    case IDCANCEL:
        EndDialog(h, FALSE);
        return TRUE;
    case rad1:
    case rad2:
    case rad3:
        CheckRadioButton(h, rad1, rad3, int(wp));
        return TRUE;
    case edt1:
    case edt2:
        // Typing a page number chooses the page range.
        if (HIWORD(lp) == EN_CHANGE && GetFocus() == GetDlgItem(h, int(wp)))
            CheckRadioButton(h, rad1, rad3, rad3);
        return TRUE;
    case psh1: {
        // Setup works on a copy, so cancelling it leaves the printer and settings as they were.
        // After OK the copy replaces the state, and the printer line and resolutions are drawn
        // again.
        PrintState copy = s;
        if (run_setup(h, copy) > 0) {
            s = copy;
            print_show_printer(h, s);
        }
        return TRUE;
    }
    case psh15:
        if (s.pd->hwndOwner)
            SendMessage(s.pd->hwndOwner, help_message(), WPARAM(h), reinterpret_cast<LPARAM>(s.pd));
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace
} // namespace kestro::cdlg

EXPORT BOOL PrintDlg(PRINTDLG* pd) {
    using namespace kestro::cdlg;
    set_error(0);
    if (!pd || !size_ok(pd->lStructSize, sizeof(PRINTDLG), kPrintDlg16Size)) {
        set_error(CDERR_STRUCTSIZE);
        return FALSE;
    }
    // Checked here for both dialogs, because Setup can also be opened from Print later on.
    if (((pd->Flags & PD_ENABLEPRINTHOOK) && !pd->lpfnPrintHook) ||
        ((pd->Flags & PD_ENABLESETUPHOOK) && !pd->lpfnSetupHook)) {
        set_error(CDERR_NOHOOK);
        return FALSE;
    }
    // Asking for the defaults requires empty handles, since the call creates both blocks itself.
    if ((pd->Flags & PD_RETURNDEFAULT) && (pd->hDevMode || pd->hDevNames)) {
        set_error(PDERR_RETDEFFAILURE);
        return FALSE;
    }
    PrintState s;
    s.pd = pd;
    if (!read_input(s)) return FALSE;
    // No dialog is shown; the default printer with its driver's settings is returned right away.
    if (pd->Flags & PD_RETURNDEFAULT) {
        s.current = s.def;
        return write_output(s) ? TRUE : FALSE;
    }
    int r;
    if (pd->Flags & PD_PRINTSETUP) {
        r = run_setup(pd->hwndOwner, s);
    } else {
        HGLOBAL tpl = load_template(pd->Flags & PD_ENABLEPRINTTEMPLATEHANDLE, pd->hPrintTemplate,
                                    pd->Flags & PD_ENABLEPRINTTEMPLATE, pd->hInstance,
                                    pd->lpPrintTemplateName, PRINTDLGORD);
        if (!tpl) return FALSE;
        r = run(tpl, pd->hwndOwner, print_proc, &s);
    }
    // Cancel and failure both end here, before write_output, so the caller's device name and mode
    // handles remain as passed in.
    if (r <= 0) return FALSE;
    return write_output(s) ? TRUE : FALSE;
}
