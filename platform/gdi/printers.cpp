// Printer drivers: the registry, each driver's module NAME.DRV with ExtDeviceMode and
// DeviceCapabilities, and the settings kept in WIN.INI [device,port].
#include "gdi_private.h"
#include "kernel.h"
#include "task.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>

namespace kestro::gdi {
namespace {

// Keeps printer drivers in eight fixed slots and publishes each as a module with two entry points.
// Those entry points have no argument that names a driver, so a template makes one pair of thunks
// per slot, and each finds its driver in the registry when called. Settings build up in layers:
// defaults, then stored profile values, then the caller's DEVMODE, with merge_mode dropping
// unusable values at both merges. ext_device_mode passes the result to the prompt, the caller's
// buffer and the profile as its flags ask, and geometry turns a DEVMODE into device pixels.
constexpr size_t kSlots = 8;
constexpr int kIdOk = 1;

// A null entry is a free slot. The index also selects the thunk pair, so a registered driver must
// stay in the slot it was given.
struct Registry {
    std::array<std::shared_ptr<PrinterDriver>, kSlots> slots;
};
Registry& reg() {
    static Registry r;
    return r;
}

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(toupper(static_cast<unsigned char>(c)));
    return out;
}

// Turns a path or file name into a module name: "C:\DRV\demo.drv" becomes "DEMO". The directory
// goes first, so a dot inside it can't cut the name short.
std::string module_part(std::string_view name) {
    size_t slash = name.find_last_of("\\/:");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    size_t dot = name.find('.');
    return upper(name.substr(0, dot));
}

int ext_device_mode(PrinterDriver& d, HWND owner, LPDEVMODE out, LPCSTR device, LPCSTR port,
                    const DEVMODE* in, LPSTR profile, WORD mode) {
    // Mode zero is a size query: it returns the buffer size the caller needs and touches nothing
    // else.
    if (mode == 0) return int(sizeof(DEVMODE));
    const std::string dev = device ? device : "", prt = port ? port : "";
    DEVMODE dm = d.current(dev, prt, profile);
    // Merged before the prompt, so a dialog opens with the caller's values already in place.
    if ((mode & DM_MODIFY) && in) dm = merge_mode(d, dm, *in);
    if (mode & DM_PROMPT) {
        int r = d.prompt(owner, dev, dm);
        // Any answer but kIdOk ends the call before the output buffer or the profile is written.
        if (r != kIdOk) return r;
    }
    if ((mode & DM_COPY) && out) *out = dm;
    if (mode & DM_UPDATE) d.update(dev, prt, dm, profile);
    return kIdOk;
}

// Writes n records of size bytes each; returns n.
template <class T> DWORD put(LPSTR out, const std::vector<T>& v) {
    // With a null buffer just the count comes back, so a caller can ask, allocate and call again.
    // No buffer size is passed: it must hold v.size() records.
    if (out) std::memcpy(out, v.data(), v.size() * sizeof(T));
    return DWORD(v.size());
}

DWORD device_capabilities(PrinterDriver& d, LPCSTR device, WORD index, LPSTR out,
                          const DEVMODE* mode) {
    // The ids, names and sizes below are all written in this order, so entry i describes the same
    // paper in each of the three lists.
    const auto papers = d.papers();
    switch (index) {
    case DC_FIELDS:
        return DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
               DM_PRINTQUALITY | (d.colour() ? DM_COLOR : 0);
    case DC_PAPERS: {
        std::vector<WORD> ids;
        for (const Paper& p : papers)
            ids.push_back(WORD(p.id));
        return put(out, ids);
    }
    case DC_PAPERNAMES: {
        std::vector<std::array<char, 64>> names(papers.size());
        for (size_t i = 0; i < papers.size(); ++i) {
            names[i].fill(0);
            // At most 63 characters go into a zero-filled record of 64, so a long name is cut but
            // still terminated.
            std::strncpy(names[i].data(), papers[i].name, 63);
        }
        return put(out, names);
    }
    case DC_PAPERSIZE: {
        std::vector<POINT> sizes;
        for (const Paper& p : papers)
            sizes.push_back({p.width, p.length});
        return put(out, sizes);
    }
    case DC_MINEXTENT:
    case DC_MAXEXTENT: {
        // Width and length are tracked separately, so the answer may match no single paper. The
        // three papers in PrinterDriver::papers give a minimum of 2100 by 2794 and a maximum of
        // 2159 by 3556.
        int16_t w = index == DC_MINEXTENT ? 0x7FFF : 0, l = w;
        for (const Paper& p : papers) {
            w = index == DC_MINEXTENT ? std::min(w, p.width) : std::max(w, p.width);
            l = index == DC_MINEXTENT ? std::min(l, p.length) : std::max(l, p.length);
        }
        return DWORD(MAKELONG(WORD(w), WORD(l)));
    }
    case DC_BINS: {
        std::vector<WORD> bins{WORD(DMBIN_AUTO)};
        return put(out, bins);
    }
    case DC_BINNAMES: {
        std::vector<std::array<char, 24>> names(1);
        names[0].fill(0);
        // The text and its terminator must fit the 24-byte record.
        std::strcpy(names[0].data(), "Auto Select");
        return put(out, names);
    }
    case DC_DUPLEX:
        return 0;
    case DC_SIZE:
        return sizeof(DEVMODE);
    case DC_EXTRA:
        return 0;
    case DC_VERSION:
        return DM_SPECVERSION;
    case DC_DRIVER:
        return 0x0300;
    case DC_ENUMRESOLUTIONS: {
        std::vector<int32_t> pairs;
        for (int r : d.resolutions()) {
            pairs.push_back(r);
            pairs.push_back(r);
        }
        // Each resolution is written as two equal numbers, so the count is halved: 300 and 600
        // write four values and return 2.
        return put(out, pairs) / 2;
    }
    case DC_TRUETYPE:
        return 2; // TrueType faces are drawn as graphics by the driver
    case DC_ORIENTATION:
        return 90;
    case DC_COPIES:
        return d.max_copies();
    default:
        (void)device;
        (void)mode;
        return DWORD(-1);
    }
}

template <size_t I>
int WINAPI ext_device_mode_thunk(HWND owner, HMODULE, LPDEVMODE out, LPSTR device, LPSTR port,
                                 LPDEVMODE in, LPSTR profile, WORD mode) {
    // Copies the shared pointer, so the driver stays alive through the call even if its slot is
    // given to another one meanwhile.
    auto d = reg().slots[I];
    return d ? ext_device_mode(*d, owner, out, device, port, in, profile, mode) : -1;
}
template <size_t I>
DWORD WINAPI device_capabilities_thunk(LPCSTR device, LPCSTR, WORD index, LPSTR out,
                                       const DEVMODE* mode) {
    auto d = reg().slots[I];
    return d ? device_capabilities(*d, device, index, out, mode) : DWORD(-1);
}

// Expands the index pack so that element i is the thunk compiled for slot i;
// register_printer_driver relies on that match.
template <size_t... I> constexpr auto mode_thunks(std::index_sequence<I...>) {
    return std::array<LPFNDEVMODE, sizeof...(I)>{&ext_device_mode_thunk<I>...};
}
template <size_t... I> constexpr auto caps_thunks(std::index_sequence<I...>) {
    return std::array<LPFNDEVCAPS, sizeof...(I)>{&device_capabilities_thunk<I>...};
}

std::string section_of(const std::string& device, const std::string& port) {
    return device + "," + port;
}

// A null or empty profile name means WIN.INI; def comes back when the key is missing.
int get_int(const std::string& section, const char* key, int def, LPCSTR profile) {
    return profile && *profile ? int(GetPrivateProfileInt(section.c_str(), key, def, profile))
                               : int(GetProfileInt(section.c_str(), key, def));
}

void put_int(const std::string& section, const char* key, int v, LPCSTR profile) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    if (profile && *profile)
        WritePrivateProfileString(section.c_str(), key, buf, profile);
    else
        WriteProfileString(section.c_str(), key, buf);
}

} // namespace

// Sizes are in tenths of a millimetre: 8 1/2 in is 215.9 mm, hence 2159.
std::vector<Paper> PrinterDriver::papers() const {
    return {{DMPAPER_LETTER, "Letter 8 1/2 x 11 in", 2159, 2794},
            {DMPAPER_LEGAL, "Legal 8 1/2 x 14 in", 2159, 3556},
            {DMPAPER_A4, "A4 210 x 297 mm", 2100, 2970}};
}

DEVMODE PrinterDriver::defaults(const std::string& device) const {
    DEVMODE dm{};
    // The structure starts zeroed and one byte is held back, so a long device name is cut but
    // stays terminated.
    std::strncpy(dm.dmDeviceName, device.c_str(), CCHDEVICENAME - 1);
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmDriverVersion = 0x0300;
    dm.dmSize = sizeof(DEVMODE);
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY |
                  DM_YRESOLUTION | (colour() ? DM_COLOR : 0);
    dm.dmOrientation = DMORIENT_PORTRAIT;
    dm.dmPaperSize = DMPAPER_LETTER;
    // Width and length repeat the Letter entry of papers() and must change together with
    // dmPaperSize.
    dm.dmPaperWidth = 2159;
    dm.dmPaperLength = 2794;
    dm.dmScale = 100;
    dm.dmCopies = 1;
    dm.dmDefaultSource = DMBIN_AUTO;
    dm.dmPrintQuality = 300;
    dm.dmYResolution = 300;
    dm.dmColor = colour() ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
    return dm;
}

DEVMODE PrinterDriver::current(const std::string& device, const std::string& port,
                               LPCSTR profile) const {
    DEVMODE dm = defaults(device);
    const std::string sec = section_of(device, port);
    // Stored values go through merge_mode like a caller's, so a bad entry falls back to the
    // default: Copies=0 leaves 1. A missing key reads as the default and changes nothing.
    DEVMODE kept{};
    kept.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                    DM_PRINTQUALITY | DM_COLOR;
    kept.dmOrientation = int16_t(get_int(sec, "Orientation", dm.dmOrientation, profile));
    kept.dmPaperSize = int16_t(get_int(sec, "PaperSize", dm.dmPaperSize, profile));
    kept.dmPaperLength = int16_t(get_int(sec, "PaperLength", dm.dmPaperLength, profile));
    kept.dmPaperWidth = int16_t(get_int(sec, "PaperWidth", dm.dmPaperWidth, profile));
    kept.dmCopies = int16_t(get_int(sec, "Copies", dm.dmCopies, profile));
    kept.dmPrintQuality = int16_t(get_int(sec, "PrintQuality", dm.dmPrintQuality, profile));
    kept.dmColor = int16_t(get_int(sec, "Color", dm.dmColor, profile));
    return merge_mode(*this, dm, kept);
}

void PrinterDriver::update(const std::string& device, const std::string& port, const DEVMODE& mode,
                           LPCSTR profile) {
    // Writes the same keys that current reads; a setting added to one must be added to the other.
    // The vertical resolution has no key because merge_mode derives it from the print quality.
    const std::string sec = section_of(device, port);
    put_int(sec, "Orientation", mode.dmOrientation, profile);
    put_int(sec, "PaperSize", mode.dmPaperSize, profile);
    put_int(sec, "PaperLength", mode.dmPaperLength, profile);
    put_int(sec, "PaperWidth", mode.dmPaperWidth, profile);
    put_int(sec, "Copies", mode.dmCopies, profile);
    put_int(sec, "PrintQuality", mode.dmPrintQuality, profile);
    put_int(sec, "Color", mode.dmColor, profile);
}

int PrinterDriver::prompt(HWND, const std::string&, DEVMODE&) {
    // Drivers without a dialog of their own take the settings as they are.
    return kIdOk;
}

// Takes a field of in when its dmFields bit is set and its value is usable; otherwise the base
// value stays and no error is reported. The dmFields of the result are those of base.
DEVMODE merge_mode(const PrinterDriver& d, const DEVMODE& base, const DEVMODE& in) {
    DEVMODE dm = base;
    const auto papers = d.papers();
    if ((in.dmFields & DM_ORIENTATION) &&
        (in.dmOrientation == DMORIENT_PORTRAIT || in.dmOrientation == DMORIENT_LANDSCAPE))
        dm.dmOrientation = in.dmOrientation;
    if (in.dmFields & DM_PAPERSIZE) {
        auto it = std::find_if(papers.begin(), papers.end(),
                               [&](const Paper& p) { return p.id == in.dmPaperSize; });
        // A listed paper brings its own width and length, so the three fields agree. An unknown id
        // leaves the base paper as it was.
        if (it != papers.end()) {
            dm.dmPaperSize = it->id;
            dm.dmPaperWidth = it->width;
            dm.dmPaperLength = it->length;
        } else if (in.dmPaperSize == DMPAPER_USER) {
            dm.dmPaperSize = DMPAPER_USER;
        }
    }
    // A user size takes its length and width (at least an inch, at most 22 in).
    if (dm.dmPaperSize == DMPAPER_USER || !(in.dmFields & DM_PAPERSIZE)) {
        // Skipped when a listed paper was just chosen: a request for A4 with a width of 1000 keeps
        // 2100. Length and width are checked apart, so one can be taken and the other refused.
        if ((in.dmFields & DM_PAPERLENGTH) && in.dmPaperLength >= 254 && in.dmPaperLength <= 5588)
            dm.dmPaperLength = in.dmPaperLength;
        if ((in.dmFields & DM_PAPERWIDTH) && in.dmPaperWidth >= 254 && in.dmPaperWidth <= 5588)
            dm.dmPaperWidth = in.dmPaperWidth;
    }
    // The lower bound is tested first, so a negative count can't pass as a large WORD.
    if ((in.dmFields & DM_COPIES) && in.dmCopies >= 1 && WORD(in.dmCopies) <= d.max_copies())
        dm.dmCopies = in.dmCopies;
    if (in.dmFields & DM_PRINTQUALITY) {
        const auto res = d.resolutions();
        int q = in.dmPrintQuality;
        if (q < 0) {
            // Draft and low are the lowest resolution, medium the middle one, high the highest.
            size_t i = q == DMRES_HIGH ? res.size() - 1 : q == DMRES_MEDIUM ? res.size() / 2 : 0;
            // Picking by index expects resolutions() in ascending order: with 150, 300 and 600,
            // high gives 600, medium 300 and the rest 150. For an empty list the index is
            // meaningless and is not used.
            q = res.empty() ? 0 : res[i];
        }
        // Only a listed resolution is accepted, so the 0 from an empty list matches nothing and
        // the base quality stays.
        if (std::find(res.begin(), res.end(), q) != res.end()) {
            dm.dmPrintQuality = int16_t(q);
            dm.dmYResolution = int16_t(q);
        }
    }
    if ((in.dmFields & DM_COLOR) &&
        (in.dmColor == DMCOLOR_MONOCHROME || (in.dmColor == DMCOLOR_COLOR && d.colour())))
        dm.dmColor = in.dmColor;
    return dm;
}

void paper_size(const PrinterDriver&, const DEVMODE& mode, int& width, int& length) {
    width = mode.dmPaperWidth > 0 ? mode.dmPaperWidth : 2159;
    length = mode.dmPaperLength > 0 ? mode.dmPaperLength : 2794;
    // A DEVMODE keeps its paper upright and the swap happens here: A4 in landscape gives 2970 by
    // 2100.
    if (mode.dmOrientation == DMORIENT_LANDSCAPE) std::swap(width, length);
}

PageGeometry PrinterDriver::geometry(const DEVMODE& mode, bool) const {
    PageGeometry g;
    int w, l;
    paper_size(*this, mode, w, l);
    int dpi = mode.dmPrintQuality > 0 ? mode.dmPrintQuality : 300;
    g.dpi_x = g.dpi_y = dpi;
    // Converts tenths of a millimetre to pixels at 254 per inch; adding 127 rounds to the nearest.
    // Letter at 300 dpi gives 2550 by 3300.
    g.phys_w = int((long(w) * dpi + 127) / 254);
    g.phys_h = int((long(l) * dpi + 127) / 254);
    // A quarter-inch margin on each side: at 300 dpi that is 75 pixels, which leaves 2400 by 3150
    // of a Letter page.
    g.offset_x = g.offset_y = dpi / 4;
    g.horzres = g.phys_w - 2 * g.offset_x;
    g.vertres = g.phys_h - 2 * g.offset_y;
    g.bits_pixel = mode.dmColor == DMCOLOR_MONOCHROME ? 1 : 24;
    return g;
}

void register_printer_driver(std::shared_ptr<PrinterDriver> driver) {
    if (!driver) return;
    static const auto mode_fns = mode_thunks(std::make_index_sequence<kSlots>{});
    static const auto caps_fns = caps_thunks(std::make_index_sequence<kSlots>{});
    const std::string name = upper(driver->name());
    auto& slots = reg().slots;
    size_t slot = kSlots;
    // A driver with a known name takes over its old slot; just when none matches does the next
    // loop look for a free one. kSlots means not found.
    for (size_t i = 0; i < kSlots && slot == kSlots; ++i)
        if (slots[i] && upper(slots[i]->name()) == name) slot = i;
    for (size_t i = 0; i < kSlots && slot == kSlots; ++i)
        if (!slots[i]) slot = i;
    // With all slots held by other names the driver is not registered and no module is made.
    if (slot == kSlots) return;
    slots[slot] = std::move(driver);
    modules::Builtin b;
    b.name = name;
    b.file = name + ".DRV";
    b.description = "Printer driver";
    // The driver argument has been moved from, so it must be read through the slot from here on.
    b.imports = slots[slot]->imports();
    b.exports = {{"ExtDeviceMode", 0, reinterpret_cast<FARPROC>(mode_fns[slot])},
                 {"DeviceCapabilities", 0, reinterpret_cast<FARPROC>(caps_fns[slot])}};
    modules::register_builtin(std::move(b));
}

// Accepts a bare name, file name or path in any case. The registry keeps ownership, so the pointer
// must not be deleted and can dangle once the slot is replaced.
PrinterDriver* find_printer_driver(std::string_view name) {
    const std::string want = module_part(name);
    if (want.empty()) return nullptr;
    for (auto& d : reg().slots)
        if (d && upper(d->name()) == want) return d.get();
    return nullptr;
}

std::vector<std::string> registered_driver_names() {
    std::vector<std::string> out;
    for (auto& d : reg().slots)
        if (d) out.push_back(upper(d->name()));
    return out;
}

} // namespace kestro::gdi
