// The PDF printer and the CUPS queues: printed pages replayed through cairo into PDF files.
#include "gdi_private.h"
#include "kernel.h"
#include "kestro/host.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cups/cups.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace kestro::gdi {
namespace {

// Writes printed pages into PDF files, sends them to CUPS queues where asked, and keeps the
// profile entries that list these printers. A driver's start opens a PdfJob, whose PdfFile draws
// each page into a temporary file, either by replaying the recorded operations or by painting the
// raster. Ending the job gives the file its final name and, for a queue, submits it; aborting
// removes it. The drivers register themselves during static initialisation, which install_printers
// relies on when it walks the registered names. Failures worth telling the user go through say,
// and the latest one stays readable through last_print_message.
std::string& last_message() {
    static std::string m;
    return m;
}

void say(const std::string& text) {
    last_message() = text;
    std::fprintf(stderr, "kestro: %s\n", text.c_str());
}

// ---- replay ----

FT_Library ft() {
    // Initialised on first use and never released, because the faces cached by face_of depend on
    // it.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

// Each file and index pair is loaded once. A failure is cached as null too, so a font that can't
// be opened isn't tried again for every text operation. The faces are kept for the life of the
// process, since the cairo face goes on using the FreeType face underneath; callers must not
// destroy the result.
cairo_font_face_t* face_of(const std::string& file, int index) {
    static std::map<std::pair<std::string, int>, cairo_font_face_t*> cache;
    auto key = std::make_pair(file, index);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    FT_Face f = nullptr;
    cairo_font_face_t* face = nullptr;
    if (!file.empty() && FT_New_Face(ft(), file.c_str(), index, &f) == 0)
        face = cairo_ft_font_face_create_for_ft_face(f, 0);
    cache[key] = face;
    return face;
}

// Red is in the lowest byte: 0x0000FF gives (1, 0, 0), pure red.
void set_colour(cairo_t* cr, uint32_t c) {
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         ((c >> 16) & 0xFF) / 255.0);
}

// The caller owns the returned surface and must destroy it.
cairo_surface_t* image_of(const Surface& s) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.width, s.height);
    unsigned char* data = cairo_image_surface_get_data(img);
    int stride = cairo_image_surface_get_stride(img);
    // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards;
    // otherwise it may work from stale contents.
    cairo_surface_flush(img);
    for (int y = 0; y < s.height; ++y) {
        // Rows are found through the stride, in bytes, because cairo may pad them.
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < s.width; ++x) {
            uint32_t c = s.get(x, y);
            // Swaps red and blue, since cairo keeps red in bits 16 to 23: 0x0000FF, red here,
            // becomes 0xFF0000.
            row[x] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
    }
    cairo_surface_mark_dirty(img);
    return img;
}

void paint_image(cairo_t* cr, const Surface& s, int x, int y) {
    cairo_surface_t* img = image_of(s);
    cairo_set_source_surface(cr, img, x, y);
    // Takes the nearest source pixel when the page is scaled, so neighbouring pixels aren't
    // blended.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, x, y, s.width, s.height);
    cairo_fill(cr);
    // Drops only this function's reference; cairo keeps the image for as long as it is the source.
    cairo_surface_destroy(img);
}

// Draws one recorded operation in device pixels; the page has already set the scale. Save and
// restore enclose it so that its clip, colour and font don't reach the next operation.
void replay(cairo_t* cr, const PageOp& op) {
    cairo_save(cr);
    if (!op.clips.empty()) {
        // The rectangles form one path, so the clip is their union. Clipping to each in turn would
        // leave only their intersection.
        for (const Rect& r : op.clips)
            cairo_rectangle(cr, r.l, r.t, r.r - r.l, r.b - r.t);
        cairo_clip(cr);
    }
    set_colour(cr, op.colour);
    switch (op.kind) {
    case PageOp::Kind::Fill:
        cairo_rectangle(cr, op.rect.l, op.rect.t, op.rect.r - op.rect.l, op.rect.b - op.rect.t);
        cairo_fill(cr);
        break;
    case PageOp::Kind::Shape:
        cairo_set_fill_rule(cr, op.even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        // All subpaths are collected before the single fill, so the fill rule applies across them
        // and an inner outline can cut a hole in an outer one.
        for (const PageOp::SubPath& p : op.paths) {
            if (p.ellipse) {
                // A unit circle is moved and stretched to fit the box: for a box from x 10 to 30,
                // rx is 10 and the centre is at 20. The inner restore undoes the scaling but
                // leaves the path, which isn't part of cairo's saved state.
                double rx = (p.box.r - p.box.l) / 2.0, ry = (p.box.b - p.box.t) / 2.0;
                cairo_save(cr);
                cairo_translate(cr, p.box.l + rx, p.box.t + ry);
                cairo_scale(cr, rx, ry);
                cairo_new_sub_path(cr);
                cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                cairo_close_path(cr);
                cairo_restore(cr);
            } else if (!p.pts.empty()) {
                cairo_move_to(cr, p.pts[0].first, p.pts[0].second);
                for (size_t i = 1; i < p.pts.size(); ++i)
                    cairo_line_to(cr, p.pts[i].first, p.pts[i].second);
                cairo_close_path(cr);
            }
        }
        cairo_fill(cr);
        break;
    case PageOp::Kind::Stroke:
        cairo_set_line_width(cr, op.width);
        // Square caps carry the line half its width beyond both ends.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        if (!op.line.empty()) {
            cairo_move_to(cr, op.line[0].first, op.line[0].second);
            for (size_t i = 1; i < op.line.size(); ++i)
                cairo_line_to(cr, op.line[i].first, op.line[i].second);
            cairo_stroke(cr);
        }
        break;
    case PageOp::Kind::Image:
        if (op.image) paint_image(cr, *op.image, op.rect.l, op.rect.t);
        break;
    case PageOp::Kind::Text: {
        cairo_font_face_t* face = face_of(op.font_file, op.font_index);
        // Leaves the switch rather than the function, so the restore below still matches the save.
        if (!face) break;
        cairo_set_font_face(cr, face);
        cairo_matrix_t m;
        // Separate horizontal and vertical em sizes allow condensed or widened text.
        cairo_matrix_init_scale(&m, op.em_x, op.em_y);
        cairo_set_font_matrix(cr, &m);
        std::vector<cairo_glyph_t> glyphs;
        // Positions run parallel to the glyph indices, so both are read with the same i. Index 0
        // is skipped and draws nothing.
        for (size_t i = 0; i < op.glyphs.size(); ++i)
            if (op.glyphs[i])
                glyphs.push_back(
                    {op.glyphs[i], double(op.positions[i].first), double(op.positions[i].second)});
        cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
        break;
    }
    }
    cairo_restore(cr);
}

// ---- files ----

std::string safe_name(const std::string& document) {
    // Turns a document title into a single path component: letters, digits, hyphens and
    // underscores stay, and a run of other characters becomes one underscore, dropped at either
    // end. "Letter: A/B" gives "Letter_A_B"; a title with nothing usable gives "Document".
    std::string out;
    for (char c : document) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (ok)
            out += c;
        else if (!out.empty() && out.back() != '_')
            out += '_';
        if (out.size() >= 60) break;
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out.empty() ? "Document" : out;
}

// Creates one level only, so the parent must exist. A directory already there is accepted if the
// effective user owns it; lstat is used so that a symbolic link in its place is refused rather
// than followed.
bool make_private_dir(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// A PDF being written: cairo writes into a private temporary file that becomes the document
// only when it is complete.
class PdfFile {
  public:
    // A job dropped without being finished leaves no temporary file behind.
    ~PdfFile() { discard(); }

    // dir: where the file goes; final_path: a fixed name (replaced), else dir/name-N.pdf.
    bool open(const std::string& dir, const std::string& name, const std::string& final_path) {
        dir_ = dir;
        name_ = name;
        final_ = final_path;
        // The temporary file sits in the target directory because rename and link work only within
        // one file system.
        temp_ = dir + "/." + name + "-XXXXXX";
        // mkostemp fills in the X characters in place and needs a terminated, writable buffer; the
        // actual name is copied back below.
        std::vector<char> t(temp_.begin(), temp_.end());
        t.push_back(0);
        fd_ = mkostemp(t.data(), O_CLOEXEC);
        if (fd_ < 0) return false;
        temp_ = t.data();
        fchmod(fd_, 0600);
        // Cairo keeps this as the argument for write, so the object must not move while the
        // surface exists. The size is only a start value; page sets the real one.
        surface_ = cairo_pdf_surface_create_for_stream(&PdfFile::write, this, 612, 792);
        cr_ = cairo_create(surface_);
        return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
    }

    // Returns 1 on success or a spooler error code.
    int page(const Surface& raster, const PageRecord* rec, const PageGeometry& g) {
        // A PDF point is 1/72 inch: at 300 dots per inch the factor is 0.24, so 2550 pixels become
        // 612 points.
        const double sx = 72.0 / g.dpi_x, sy = 72.0 / g.dpi_y;
        // The size has to be set before anything is drawn on the page.
        cairo_pdf_surface_set_size(surface_, g.phys_w * sx, g.phys_h * sy);
        cairo_save(cr_);
        cairo_scale(cr_, sx, sy);
        // Applied after the scale, so the offsets count in device pixels.
        cairo_translate(cr_, g.offset_x, g.offset_y);
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
        if (!rec || rec->raster_only)
            paint_image(cr_, raster, 0, 0);
        else
            for (const PageOp& op : rec->ops)
                replay(cr_, op);
        // Undone before the page is shown, so the next one starts unscaled instead of adding to
        // this scale and offset.
        cairo_restore(cr_);
        cairo_show_page(cr_);
        return status();
    }

    // Completes the file; its path in path.
    int finish(std::string& path) {
        cairo_destroy(cr_);
        cr_ = nullptr;
        // Finishing sends the rest of the document through write, so the status is read after it
        // and before the surface is destroyed.
        cairo_surface_finish(surface_);
        int r = status();
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        // The data is flushed to disk before the file gets its visible name. An earlier error is
        // kept rather than replaced by this one.
        if (r > 0 && fsync(fd_) != 0) r = SP_OUTOFDISK;
        if (::close(fd_) != 0 && r > 0) r = SP_OUTOFDISK;
        fd_ = -1;
        // temp_ is still set here, so discard will remove the incomplete file.
        if (r <= 0) return r;
        if (!final_.empty()) {
            if (rename(temp_.c_str(), final_.c_str()) != 0) return SP_ERROR;
            path = final_;
            // The temporary name no longer exists; clearing it leaves discard nothing to unlink.
            temp_.clear();
            return 1;
        }
        // The first number not taken; an existing file is never replaced.
        for (int n = 1; n < 100000; ++n) {
            std::string candidate = dir_ + "/" + name_ + "-" + std::to_string(n) + ".pdf";
            // link fails with EEXIST when the name is taken, so testing and claiming are one step;
            // rename would overwrite. If Letter-1.pdf exists, the next try is Letter-2.pdf. On
            // success the file has two names and the temporary one is removed.
            if (link(temp_.c_str(), candidate.c_str()) == 0) {
                unlink(temp_.c_str());
                temp_.clear();
                path = candidate;
                return 1;
            }
            if (errno != EEXIST) return SP_ERROR;
        }
        return SP_ERROR;
    }

    // May be called repeatedly, as when an abort is followed by the destructor, because each field
    // is reset once handled. The surface is finished before the descriptor is closed, since
    // finishing can still call write.
    void discard() {
        if (cr_) cairo_destroy(cr_);
        if (surface_) {
            cairo_surface_finish(surface_);
            cairo_surface_destroy(surface_);
        }
        cr_ = nullptr;
        surface_ = nullptr;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temp_.empty()) unlink(temp_.c_str());
        temp_.clear();
    }

  private:
    static cairo_status_t write(void* self, const unsigned char* data, unsigned int n) {
        auto* f = static_cast<PdfFile*>(self);
        // A write may take only part of the data, so the loop goes on with the rest; an
        // interrupted call is simply repeated.
        while (n > 0) {
            ssize_t w = ::write(f->fd_, data, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // Remembered so that status can report a full disk instead of the general error
                // cairo's state would give.
                f->write_failed_ = true;
                return CAIRO_STATUS_WRITE_ERROR;
            }
            data += w;
            n -= unsigned(w);
        }
        return CAIRO_STATUS_SUCCESS;
    }
    int status() const {
        if (write_failed_) return SP_OUTOFDISK;
        return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS ? 1 : SP_ERROR;
    }

    std::string dir_, name_, final_, temp_;
    int fd_ = -1;
    bool write_failed_ = false;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

// Where a document goes: the output of DOCINFO when it names a file on a drive, else the
// print directory.
bool choose_output(const PrintStart& s, std::string& dir, std::string& final_path) {
    const std::string& out = s.output;
    // An empty output or a bare port such as "LPT1:" counts as no file name; "C:\OUT.PDF" does
    // not.
    bool port_name =
        out.empty() || (out.back() == ':' && out.find_first_of("\\/") == std::string::npos);
    if (port_name) {
        dir = print_directory();
        final_path.clear();
        // The home directory comes first because make_private_dir can't create missing parents.
        return make_private_dir(kestro::home()) && make_private_dir(dir);
    }
    std::string host;
    if (kestro::dos_to_host(out, host, true) != 0) {
        say("The output file " + out + " is not on a drive of the desktop.");
        return false;
    }
    size_t slash = host.find_last_of('/');
    // A bare name goes to the current directory. For a file directly under the root, dir is empty
    // and the slash added by PdfFile::open still forms the right path.
    dir = slash == std::string::npos ? "." : host.substr(0, slash);
    final_path = host;
    return true;
}

// One print job for both drivers: with an empty queue the finished PDF stays where it is, with a
// queue it is submitted and then removed.
class PdfJob : public PrintJob {
  public:
    PdfJob(const PrintStart& s, std::string queue)
        : geometry_(s.geometry), queue_(std::move(queue)), document_(s.document) {}
    bool open(const PrintStart& s) {
        std::string dir, final_path;
        if (!choose_output(s, dir, final_path)) return false;
        return file_.open(dir, safe_name(s.document), final_path);
    }
    int page(const Surface& raster, const PageRecord* record) override {
        return file_.page(raster, record, geometry_);
    }
    int end() override {
        std::string path;
        int r = file_.finish(path);
        if (r <= 0) return r;
        path_ = path;
        if (queue_.empty()) return 1;
        // The title is passed unaltered here; only the file name uses the reduced form. A result
        // of 0 or less means no job was created, and the PDF is kept so the document isn't lost.
        int id = cupsPrintFile(queue_.c_str(), path.c_str(),
                               document_.empty() ? "Document" : document_.c_str(), 0, nullptr);
        if (id <= 0) {
            say("The printer " + queue_ + " did not take the document (" +
                std::string(cupsLastErrorString()) + "). It is kept in " + path + ".");
            return SP_ERROR;
        }
        unlink(path.c_str());
        return 1;
    }
    void abort() override { file_.discard(); }

  private:
    PageGeometry geometry_;
    std::string queue_, document_, path_;
    PdfFile file_;
};

class PdfDriver : public PrinterDriver {
  public:
    std::string name() const override { return "PDF"; }
    bool records_pages() const override { return true; }
    std::unique_ptr<PrintJob> start(const PrintStart& s, int& result) override {
        auto job = std::make_unique<PdfJob>(s, "");
        if (!job->open(s)) {
            result = SP_ERROR;
            return nullptr;
        }
        return job;
    }
};

class CupsDriver : public PdfDriver {
  public:
    std::string name() const override { return "CUPS"; }
    std::unique_ptr<PrintJob> start(const PrintStart& s, int& result) override {
        result = SP_ERROR;
        // The queue is looked up before the job starts, so an unreachable printer is reported
        // before any page is drawn. Only its existence matters; the job needs just the name.
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, s.device.c_str(), nullptr);
        if (!dest) {
            say("The printer " + s.device + " cannot be reached (" +
                std::string(cupsLastErrorString()) + ").");
            return nullptr;
        }
        cupsFreeDests(1, dest);
        PrintStart local = s;
        local.output.clear(); // the PDF waits in the print directory until CUPS has it
        auto job = std::make_unique<PdfJob>(local, s.device);
        if (!job->open(local)) return nullptr;
        return job;
    }
};

// The initialiser runs for its side effect of registering both drivers; the constant itself is
// never read.
[[maybe_unused]] const bool g_registered = [] {
    register_printer_driver(std::make_shared<PdfDriver>());
    register_printer_driver(std::make_shared<CupsDriver>());
    return true;
}();

// Trims spaces around each part and keeps empty parts: "a, b," gives "a", "b" and "". An empty
// string gives one empty part, so the result always has at least one element.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t c = s.find(sep, start);
        std::string part = s.substr(start, c == std::string::npos ? std::string::npos : c - start);
        while (!part.empty() && part.front() == ' ')
            part.erase(0, 1);
        while (!part.empty() && part.back() == ' ')
            part.pop_back();
        out.push_back(part);
        if (c == std::string::npos) break;
        start = c + 1;
    }
    return out;
}

// Queue names serve as profile keys and as the first part of comma-separated values, so a comma or
// equals sign would break them.
bool valid_queue(const std::string& q) {
    if (q.empty() || q.size() > 40) return false;
    for (char c : q)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.'))
            return false;
    return true;
}

} // namespace

std::string print_directory() {
    return kestro::home() + "/print";
}

std::string last_print_message() {
    return last_message();
}

// Can run again at any time: the printer entries are rewritten, while the default printer and the
// print commands are filled in only where empty, which keeps the user's choices.
void install_printers() {
    const char* pdf = "PDF Printer";
    WriteProfileString("devices", pdf, "PDF,PDF:");
    WriteProfileString("PrinterPorts", pdf, "PDF,PDF:,15,45");
    // CUPS queues of the host settings; queues no longer listed are removed.
    std::vector<std::string> queues;
    for (const std::string& q : split(kestro::host_setting("CUPS"), ','))
        if (valid_queue(q)) queues.push_back(q);
    std::vector<char> keys(8192);
    // Without a key name the call returns all key names of the section, each ended by a zero.
    // Working on this copy lets the loop delete entries as it goes.
    int n = GetProfileString("devices", nullptr, "", keys.data(), int(keys.size()));
    for (const char* k = keys.data(); k < keys.data() + n && *k; k += std::strlen(k) + 1) {
        char value[300] = {};
        GetProfileString("devices", k, "", value, sizeof value);
        auto parts = split(value, ',');
        bool listed = false;
        for (const std::string& q : queues)
            listed = listed || strcasecmp(q.c_str(), k) == 0;
        // Only entries whose driver part is CUPS are removed, so the PDF printer and those of
        // other drivers stay.
        if (!parts.empty() && strcasecmp(parts[0].c_str(), "CUPS") == 0 && !listed) {
            std::string key = k;
            WriteProfileString("devices", key.c_str(), nullptr);
            WriteProfileString("PrinterPorts", key.c_str(), nullptr);
        }
    }
    for (const std::string& q : queues) {
        WriteProfileString("devices", q.c_str(), "CUPS,CUPS:");
        WriteProfileString("PrinterPorts", q.c_str(), "CUPS,CUPS:,15,45");
    }
    char device[300] = {};
    if (GetProfileString("windows", "device", "", device, sizeof device) == 0)
        WriteProfileString("windows", "device", "PDF Printer,PDF,PDF:");
    // Host programs print documents through lp to the default printer's queue.
    for (const char* assoc : {"pdf", "ps", "txt"}) {
        std::string key = std::string(assoc) + ".print";
        char v[200] = {};
        if (GetProfileString("extensions", key.c_str(), "", v, sizeof v) == 0)
            WriteProfileString("extensions", key.c_str(), (std::string("lp ^.") + assoc).c_str());
    }
    // The driver files the suite looks for; the drivers themselves are built in.
    char sys[144] = {};
    UINT len = GetSystemDirectory(sys, sizeof sys);
    // A length not below the buffer size means the path didn't fit; the driver files are then
    // skipped.
    if (len == 0 || len >= sizeof sys) return;
    for (const std::string& name : registered_driver_names()) {
        std::string dos = std::string(sys) + "\\" + name + ".DRV", host;
        if (kestro::dos_to_host(dos, host) == 0) continue;
        if (kestro::dos_to_host(dos, host, true) != 0) continue;
        // The x in the mode makes the open fail if the file exists, so nothing already there is
        // overwritten.
        if (FILE* f = std::fopen(host.c_str(), "wx")) {
            std::fputs("Printer driver built into the Kestro desktop.\n", f);
            std::fclose(f);
        }
    }
}

// Reads back the "device,driver,port" value: "PDF Printer,PDF,PDF:" gives those three parts and an
// empty queue. Fewer than three parts or an empty device count as no default printer.
std::optional<DefaultPrinter> default_printer() {
    char value[300] = {};
    GetProfileString("windows", "device", "", value, sizeof value);
    auto parts = split(value, ',');
    if (parts.size() < 3 || parts[0].empty()) return std::nullopt;
    DefaultPrinter p{parts[0], parts[1], parts[2], ""};
    // The queue is set only for the CUPS driver and a well-formed name; for CUPS the device name
    // is the queue name.
    if (strcasecmp(p.driver.c_str(), "CUPS") == 0 && valid_queue(p.device)) p.queue = p.device;
    return p;
}

} // namespace kestro::gdi
