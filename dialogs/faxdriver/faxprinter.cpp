// The fax printer "Kestro Pro Driver" (module KSPRO, file KSPRO.DRV): pages of 1728 pixels at
// 204 dpi and 196 or 98 lines an inch, kept as the driver profile says, made into fax jobs.
#include "faxpages.h"

#include "kscore.h"
#include "kestro/printer.h"
#include "user.h"

#include <cstring>

namespace kestro::faxdriver {
namespace {

using kestro::gdi::PageGeometry;
using kestro::gdi::PrintJob;
using kestro::gdi::PrintStart;

// Registers a monochrome printer driver whose documents become fax jobs. Settings exist as the
// stored DriverProfile and as the DEVMODE that programs see; mode_of and profile_of translate
// between them. geometry sizes the raster from a DEVMODE, and start opens a FaxPrintJob, which
// runs FaxMaker's begin before any page. Its page method converts a raster for the maker, and end
// or abort closes the job.
constexpr int16_t kFine = 196, kNormal = 98;

typedef int16_t(WINAPI* SetupDriverProc)(HWND, LPARAM);

DEVMODE mode_of(const DriverProfile& p, const std::string& device) {
    DEVMODE dm{};
    // Copies at most one character less than the field holds; the zeroed structure supplies the
    // terminator.
    std::strncpy(dm.dmDeviceName, device.c_str(), CCHDEVICENAME - 1);
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmDriverVersion = 0x0300;
    dm.dmSize = sizeof(DEVMODE);
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES |
                  DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR;
    dm.dmOrientation = p.Orientation == 2 ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    // Lengths are in tenths of a millimetre: 11 inches are 2794. The three named sizes ignore the
    // profile's own length; other values become a user size with that length, or 2794 if it is not
    // positive.
    switch (p.PaperSize) {
    case 1:
        dm.dmPaperSize = DMPAPER_LETTER;
        dm.dmPaperLength = 2794;
        break;
    case 5:
        dm.dmPaperSize = DMPAPER_LEGAL;
        dm.dmPaperLength = 3556;
        break;
    case 9:
        dm.dmPaperSize = DMPAPER_A4;
        dm.dmPaperLength = 2970;
        break;
    default:
        dm.dmPaperSize = DMPAPER_USER;
        dm.dmPaperLength = p.PaperLength > 0 ? p.PaperLength : 2794;
        break;
    }
    dm.dmPaperWidth = 2159;
    dm.dmScale = 100;
    dm.dmCopies = 1;
    // Just the value 100 selects 98 lines; everything else, 0 included, becomes 196.
    dm.dmPrintQuality = dm.dmYResolution = p.Resolution == 100 ? kNormal : kFine;
    dm.dmColor = DMCOLOR_MONOCHROME;
    return dm;
}

// Changes four fields and leaves the rest of p alone, so callers pass in a profile they have just
// read. User paper is stored as 256, which mode_of maps back through its default case.
void profile_of(const DEVMODE& dm, DriverProfile& p) {
    p.Orientation = dm.dmOrientation == DMORIENT_LANDSCAPE ? 2 : 1;
    p.PaperSize = dm.dmPaperSize == DMPAPER_USER ? 256 : dm.dmPaperSize;
    p.PaperLength = dm.dmPaperLength;
    p.Resolution = dm.dmPrintQuality == kNormal ? 100 : 200;
}

DriverProfile read_profile() {
    // Zeroed first, so a profile that is not filled in still works: mode_of reads zeros as
    // portrait, user paper of 2794 and fine.
    DriverProfile p{};
    GETDRIVERPROFILE(&p);
    return p;
}

// Orientation and resolution are fixed from the mode at the start, but the fax's resolution is
// asked of the maker for each page, since Dial Fax may have chosen another. A job destroyed
// halfway is aborted by the maker's destructor.
class FaxPrintJob : public PrintJob {
  public:
    FaxPrintJob(const PrintStart& s)
        : landscape_(s.mode.dmOrientation == DMORIENT_LANDSCAPE),
          fine_(s.mode.dmPrintQuality != kNormal) {}
    int begin(const std::string& document) {
        HWND owner = GetActiveWindow();
        return maker_.begin(document.empty() ? "Document" : document, owner);
    }
    int page(const kestro::gdi::Surface& raster, const kestro::gdi::PageRecord*) override {
        if (maker_.add_page(fax_page_of(raster, landscape_, fine_, maker_.fine())) > 0) return 1;
        tell();
        return SP_ERROR;
    }
    // A cancel in the preview's second Dial Fax becomes SP_USERABORT without a message, as the
    // user caused it.
    int end() override {
        int r = maker_.finish();
        if (r > 0) return 1;
        if (r < 0) tell();
        return r == 0 ? SP_USERABORT : SP_ERROR;
    }
    void abort() override { maker_.abort(); }
    const std::string& reason() const { return maker_.reason(); }
    void tell() const {
        if (!maker_.reason().empty())
            MessageBox(GetActiveWindow(), maker_.reason().c_str(), "Kestro Pro Driver",
                       MB_OK | MB_ICONEXCLAMATION);
    }

  private:
    bool landscape_, fine_;
    FaxMaker maker_;
};

class KsproDriver : public kestro::gdi::PrinterDriver {
  public:
    std::string name() const override { return "KSPRO"; }
    std::vector<std::string> imports() const override {
        return {"KSCORE", "KSIMGIO", "KSDOCDB", "KSJOBS"};
    }
    std::vector<kestro::gdi::Paper> papers() const override {
        return {{DMPAPER_LETTER, "Letter (8.5 x 11 in)", 2159, 2794},
                {DMPAPER_LEGAL, "Legal (8.5 x 14 in)", 2159, 3556},
                {DMPAPER_A4, "A4 (210 x 297mm)", 2100, 2970}};
    }
    std::vector<int> resolutions() const override { return {kNormal, kFine}; }
    bool colour() const override { return false; }
    WORD max_copies() const override { return 1; }

    DEVMODE defaults(const std::string& device) const override {
        return mode_of(DriverProfile{0, {}, {}, {}, 1, 2794, 1, 200}, device);
    }
    DEVMODE current(const std::string& device, const std::string&, LPCSTR) const override {
        return mode_of(read_profile(), device);
    }
    void update(const std::string&, const std::string&, const DEVMODE& mode, LPCSTR) override {
        // Starts from the stored profile so that fields a DEVMODE does not carry survive the
        // write.
        DriverProfile p = read_profile();
        profile_of(mode, p);
        SETDRIVERPROFILE(&p);
    }
    int prompt(HWND owner, const std::string& device, DEVMODE& mode) override {
        // The setup dialog edits a record of the caller's (it writes no profile itself).
        DriverProfile p = read_profile();
        profile_of(mode, p);
        HINSTANCE lib = LoadLibrary("KSDIALOG.DLL");
        // LoadLibrary reports errors as values up to 32. A missing library or entry point counts
        // as a cancel and leaves the mode untouched.
        auto proc =
            lib > 32
                ? reinterpret_cast<SetupDriverProc>(GetProcAddress(lib, "SETUPDRIVERDIALOGBOX"))
                : nullptr;
        int r = proc ? proc(owner, reinterpret_cast<LPARAM>(&p)) : IDCANCEL;
        // Released after the call, because the dialog's code lives in the library.
        if (lib > 32) FreeLibrary(lib);
        if (r != IDOK) return IDCANCEL;
        DEVMODE edited = mode_of(p, device);
        // mode_of sets one copy, so the caller's count is carried over by hand.
        edited.dmCopies = mode.dmCopies;
        mode = edited;
        return IDOK;
    }
    PageGeometry geometry(const DEVMODE& mode, bool info_only) const override {
        PageGeometry g;
        g.bits_pixel = 1;
        if (info_only) {
            // Information contexts keep the fine page the suite's renderers measure with.
            g.horzres = kFaxWidth;
            g.vertres = 2200;
            g.dpi_x = 204;
            g.dpi_y = 196;
            g.horzsize_mm = 215;
            g.vertsize_mm = 285;
            g.aspectx = 196;
            g.aspecty = 204;
            g.aspectxy = 283;
        } else {
            const bool fine = mode.dmPrintQuality != kNormal;
            const long length = mode.dmPaperLength > 0 ? mode.dmPaperLength : 2794;
            // 77/100 approximates 196/254, the fine lines in a tenth of a millimetre. Letter gives
            // 2794 * 77 / 100 = 2151 rows, or 1075 at normal resolution.
            const int rows = int(length * 77 / (fine ? 100 : 200));
            const int lpi = fine ? kFine : kNormal;
            const bool landscape = mode.dmOrientation == DMORIENT_LANDSCAPE;
            // A landscape page is drawn across the fax page's rows.
            g.horzres = landscape ? rows : kFaxWidth;
            g.vertres = landscape ? kFaxWidth : rows;
            g.dpi_x = landscape ? lpi : 204;
            g.dpi_y = landscape ? 204 : lpi;
            g.aspectx = g.dpi_y;
            g.aspecty = g.dpi_x;
            // The diagonal of the two resolutions: the root of 204² + 196² is about 283, and with
            // 98 about 226.
            g.aspectxy = fine ? 283 : 226;
        }
        // Page and printable area are equal, so programs see no margins.
        g.phys_w = g.horzres;
        g.phys_h = g.vertres;
        return g;
    }
    std::unique_ptr<PrintJob> start(const PrintStart& s, int& result) override {
        auto job = std::make_unique<FaxPrintJob>(s);
        int r = job->begin(s.document);
        if (r > 0) return job;
        if (r < 0) job->tell();
        // Set when no job is returned: 0 for a cancel, SP_ERROR for a failure already shown to the
        // user.
        result = r == 0 ? 0 : SP_ERROR;
        return nullptr;
    }
};

// The initializer registers the driver during static initialization; the variable exists to make
// it run.
[[maybe_unused]] const bool g_registered = [] {
    kestro::gdi::register_printer_driver(std::make_shared<KsproDriver>());
    return true;
}();

} // namespace
} // namespace kestro::faxdriver
