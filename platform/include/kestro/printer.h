// Printer drivers inside the platform: what a driver tells a printer DC, the page record that
// vector back ends replay, and the registry of drivers (each is also the module NAME.DRV).
// Suite code reaches drivers through gdi.h (CreateDC, Escape, ExtDeviceMode by GetProcAddress).
#pragma once

#include "gdisurface.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::gdi {

// A printer page as a DC sees it: the printable area in device pixels, the whole paper and the
// offset of the printable area on it.
struct PageGeometry {
    int horzres = 1275, vertres = 1650;
    int dpi_x = 150, dpi_y = 150;
    int bits_pixel = 24;
    int phys_w = 1275, phys_h = 1650;
    int offset_x = 0, offset_y = 0;
    // Fax pages answer with fixed sizes and aspect (the screen-side renderers rely on them).
    int horzsize_mm = 0, vertsize_mm = 0;
    int aspectx = 0, aspecty = 0, aspectxy = 0;
};

// Paper of a driver, sizes in tenths of a millimetre (portrait).
struct Paper {
    int16_t id;
    const char* name;
    int16_t width, length;
};

// One drawing step of a page, in device pixels of the page. Clips empty: the whole page.
struct PageOp {
    enum class Kind { Fill, Shape, Stroke, Image, Text };
    Kind kind = Kind::Fill;
    std::vector<Rect> clips;
    uint32_t colour = 0; // 0x00BBGGRR
    Rect rect;           // Fill, Image
    // Shape: sub-paths filled together (even-odd when asked); an ellipse sub-path is its box.
    struct SubPath {
        bool ellipse = false;
        Rect box;
        std::vector<std::pair<double, double>> pts;
    };
    std::vector<SubPath> paths;
    bool even_odd = true;
    // Stroke: a polyline through pixel centres.
    std::vector<std::pair<double, double>> line;
    int width = 1;
    // Image: the page pixels of rect once the step was drawn.
    std::shared_ptr<Surface> image;
    // Text: glyphs of a face file at a pixel size, each at its pen position on the baseline.
    std::string font_file;
    int font_index = 0;
    int em_x = 0, em_y = 0;
    std::vector<unsigned> glyphs;
    std::vector<std::pair<int, int>> positions;
    std::string text; // the characters, for the record's readers
};

struct PageRecord {
    std::vector<PageOp> ops;
    // A raster operation that a vector page cannot show: the page goes out as its raster.
    bool raster_only = false;
};

struct PrintStart {
    HDC hdc = 0;
    std::string driver, device, port;
    std::string document, output; // DOCINFO
    DEVMODE mode{};
    PageGeometry geometry;
};

// One document being printed.
class PrintJob {
  public:
    virtual ~PrintJob() = default;
    // A finished page: its raster and, for recording drivers, its record. > 0 or an SP_ code.
    virtual int page(const Surface& raster, const PageRecord* record) = 0;
    // ENDDOC: > 0 or an SP_ code. Not called after a failed page.
    virtual int end() = 0;
    // ABORTDOC, or the end of a document that failed: nothing of it stays.
    virtual void abort() = 0;
};

class PrinterDriver {
  public:
    virtual ~PrinterDriver() = default;
    virtual std::string name() const = 0; // module name, "PDF"
    virtual std::vector<std::string> imports() const { return {}; } // libraries it runs on
    virtual bool records_pages() const { return false; }
    virtual std::vector<Paper> papers() const;
    virtual std::vector<int> resolutions() const { return {150, 300, 600}; }
    virtual bool colour() const { return true; }
    virtual WORD max_copies() const { return 99; }
    // Raster capabilities taken away from a printer DC of this driver (RC_ bits).
    virtual int missing_raster_caps() const { return 0; }
    // The driver's own settings of a device before any kept ones.
    virtual DEVMODE defaults(const std::string& device) const;
    // Kept settings of a device and port (WIN.INI [device,port], or the profile file given).
    virtual DEVMODE current(const std::string& device, const std::string& port,
                            LPCSTR profile) const;
    virtual void update(const std::string& device, const std::string& port, const DEVMODE& mode,
                        LPCSTR profile);
    // DM_PROMPT: the driver's setup dialog over mode; IDOK or IDCANCEL.
    virtual int prompt(HWND owner, const std::string& device, DEVMODE& mode);
    virtual PageGeometry geometry(const DEVMODE& mode, bool info_only) const;
    // STARTDOC. Without a job, result says why: 0 cancelled by the user, or an SP_ code.
    virtual std::unique_ptr<PrintJob> start(const PrintStart& s, int& result) = 0;
};

// Adds a driver (replacing one of the same name) and its module NAME.DRV.
void register_printer_driver(std::shared_ptr<PrinterDriver> driver);
// By module or file name ("PDF", "pdf.drv"); nullptr when none is installed.
PrinterDriver* find_printer_driver(std::string_view name);
std::vector<std::string> registered_driver_names();
// What the last failed print said (a queue that refused a job and where its PDF stays ...).
std::string last_print_message();

// The settings of in that its dmFields name, over base (papers and values the driver lacks
// are left as base has them).
DEVMODE merge_mode(const PrinterDriver& driver, const DEVMODE& base, const DEVMODE& in);
// Paper size of a mode in tenths of a millimetre, turned for landscape.
void paper_size(const PrinterDriver& driver, const DEVMODE& mode, int& width, int& length);

// The printer pages of the built-in drivers: the PDF printer ("PDF Printer" on "PDF:") and the
// CUPS queues of the host settings ("CUPS=Office,Lab": devices "Office" ... on "CUPS:").
// Writes their WIN.INI [devices] and [PrinterPorts] entries, the PDF printer as the default
// printer when there is none, and the driver files of the system directory.
void install_printers();

// Host directory of the PDF printer's files: $KESTRO_HOME/print.
std::string print_directory();

// The device and queue of the Windows default printer (WIN.INI [windows] device), for host
// programs that print: queue empty when the default printer is not a CUPS queue.
struct DefaultPrinter {
    std::string device, driver, port, queue;
};
std::optional<DefaultPrinter> default_printer();

} // namespace kestro::gdi
