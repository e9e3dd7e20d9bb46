/*
 * Runs one command of a spreadsheet add-in from the command line and, for a send, prints the sheet
 * on the current printer. Arguments are checked first, then the process attaches as a task, opens
 * a session, loads the add-in and calls its open procedure before the command's own. The session
 * carries a print callback that turns the workbook into PDF, the PDF into grey page images and
 * those into one print job. Page count and failure text come back through variables the callback
 * shares with the command.
 */
#include "xllhost.h"
#include "install.h"

#include "display.h"
#include "gdi.h"
#include "kernel.h"
#include "kestro/host.h"
#include "task.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kestro::host {

namespace {

namespace fs = std::filesystem;

// Runs a program with its arguments as a list (no shell), output to a file; false when it fails
// or does not end within the time limit.
bool run_program(const std::vector<std::string>& argv, const std::string& log, int seconds) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::FILE* f = std::freopen(log.c_str(), "w", stdout);
        if (f) ::dup2(::fileno(stdout), 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        // execvp needs the closing null pointer. It returns only on failure, and the 127 that
        // follows then reaches the parent as a failed run.
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // Twenty polls of 50 ms make a second, so a limit of 120 gives 2400 polls before the child is
    // killed and reaped.
    for (int waited = 0; waited < seconds * 20; ++waited) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ::usleep(50000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

// Pixels are rows from the top with no padding, one byte each, so pixels holds width * height
// bytes.
struct Gray {
    int width = 0, height = 0;
    std::string pixels;
};

bool read_pgm(const std::string& path, Gray& g) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    f >> magic >> g.width >> g.height >> maxval;
    // Exactly one whitespace byte separates the header from the pixels; left unread, it would
    // shift the whole image by one pixel.
    f.get();
    // A maxval of 255 means one byte per pixel, which the size below relies on. The dimensions
    // must be positive before they are converted to size_t.
    if (magic != "P5" || maxval != 255 || g.width <= 0 || g.height <= 0) return false;
    g.pixels.resize(size_t(g.width) * size_t(g.height));
    f.read(g.pixels.data(), std::streamsize(g.pixels.size()));
    // A file shorter than its header promises leaves the stream failed, so a truncated page is
    // rejected.
    return bool(f);
}

// Decodes in a single pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<". Anything outside the five named entities is copied as it stands.
std::string xml_unescape(const std::string& s) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool replaced = false;
        for (const auto& [name, c] : entities)
            if (s.compare(i, std::strlen(name), name) == 0) {
                out += c;
                i += std::strlen(name);
                replaced = true;
                break;
            }
        if (!replaced) out += s[i++];
    }
    return out;
}

} // namespace

// Scans from one '<' to the next and keeps a nesting depth, so a table inside a sheet's table
// belongs to that sheet's span and gets no entry of its own. Spans come out in document order and
// do not overlap, which keep_only_sheet depends on.
std::vector<SheetSpan> sheets_of(const std::string& xml) {
    std::vector<SheetSpan> out;
    const std::string open = "<table:table", close = "</table:table>";
    int depth = 0;
    size_t start = 0;
    for (size_t i = xml.find('<'); i != std::string::npos; i = xml.find('<', i + 1)) {
        if (xml.compare(i, close.size(), close) == 0) {
            if (depth > 0 && --depth == 0) {
                const size_t end = i + close.size();
                const size_t tag_end = xml.find('>', start);
                const std::string tag = xml.substr(start, tag_end - start);
                const size_t n = tag.find(" table:name=\"");
                std::string name;
                if (n != std::string::npos) {
                    // 13 is the length of the searched text from its leading space to the opening
                    // quote, so v is the first character of the name.
                    const size_t v = n + 13, q = tag.find('"', v);
                    name = xml_unescape(tag.substr(v, q == std::string::npos ? q : q - v));
                }
                out.push_back({name, start, end});
            }
            continue;
        }
        if (xml.compare(i, open.size(), open) != 0) continue;
        const char next = i + open.size() < xml.size() ? xml[i + open.size()] : '\0';
        // The prefix also begins tags such as "<table:table-row" and "<table:table-cell"; only
        // whitespace or '>' after it marks a table element itself.
        if (next != ' ' && next != '>' && next != '\n' && next != '\r' && next != '\t') continue;
        const size_t tag_end = xml.find('>', i);
        if (tag_end == std::string::npos) break;
        // A self-closed tag has no closing tag to lower the depth again, so counting it would keep
        // the span open past its end.
        if (xml[tag_end - 1] == '/') continue; // an empty table
        if (depth++ == 0) start = i;
    }
    return out;
}

// Collects the names before deciding, so the caller can list them when the wanted one is absent.
// The match is exact and case-sensitive, against the unescaped name: "Sales & Costs" finds a sheet
// stored as "Sales &amp; Costs".
bool keep_only_sheet(std::string& xml, const std::string& name, std::string& names) {
    const std::vector<SheetSpan> sheets = sheets_of(xml);
    names.clear();
    bool found = false;
    for (const auto& s : sheets) {
        names += (names.empty() ? "" : ", ") + s.name;
        found = found || s.name == name;
    }
    if (!found) return false;
    // Erasing from the last sheet backwards keeps the earlier offsets valid. With spans [100,200)
    // and [200,260), removing the first one first would move the second to 100.
    for (auto s = sheets.rbegin(); s != sheets.rend(); ++s)
        if (s->name != name) xml.erase(s->begin, s->end - s->begin);
    return true;
}

namespace {

// Draws the page at one image pixel per device dot from the top left corner, without scaling; this
// works because print_sheet rasterises at the printer's own resolution.
bool draw_page(HDC dc, const Gray& g) {
    // DIB rows are padded to a multiple of four bytes: a width of 1729 gives a stride of 1732,
    // while 1728 stays as it is.
    const size_t stride = (size_t(g.width) + 3) / 4 * 4;
    std::vector<uint8_t> info(40 + 256 * 4);
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    bi.biWidth = g.width;
    bi.biHeight = -g.height; // rows from the top
    bi.biPlanes = 1;
    bi.biBitCount = 8;
    bi.biClrUsed = 256;
    std::memcpy(info.data(), &bi, 40);
    // The colour table follows the 40-byte header with four bytes per entry. Entry i gets blue,
    // green and red all equal to i, so a pixel byte is its own grey level: entry 128 starts at
    // byte 552.
    for (int i = 0; i < 256; ++i)
        info[size_t(40 + 4 * i)] = info[size_t(41 + 4 * i)] = info[size_t(42 + 4 * i)] = uint8_t(i);
    std::vector<uint8_t> bits(stride * size_t(g.height), 255);
    // Rows are copied one by one because the source is packed and the target padded.
    for (int y = 0; y < g.height; ++y)
        std::memcpy(bits.data() + size_t(y) * stride, g.pixels.data() + size_t(y) * size_t(g.width),
                    size_t(g.width));
    return StretchDIBits(dc, 0, 0, g.width, g.height, 0, 0, g.width, g.height, bits.data(),
                         reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS,
                         SRCCOPY) > 0;
}

} // namespace

int print_sheet(const std::string& sheet, const std::string& sheet_name, std::string& why) {
    char device[128] = "";
    GetProfileString("windows", "device", "", device, sizeof device);
    const std::string d = device;
    // A value such as "PDF Printer,PDF,PDF:" splits into name, driver and port. With no first
    // comma c2 is npos too, so one test covers both.
    const size_t c1 = d.find(','), c2 = c1 == std::string::npos ? c1 : d.find(',', c1 + 1);
    if (c2 == std::string::npos) {
        why = "no current printer";
        return -1;
    }
    const std::string name = d.substr(0, c1), driver = d.substr(c1 + 1, c2 - c1 - 1),
                      port = d.substr(c2 + 1);
    std::string tmp = (fs::temp_directory_path() / "kestro-xll-XXXXXX").string();
    // mkdtemp replaces the X characters in tmp itself, so tmp is the real directory name from here
    // on.
    if (!::mkdtemp(tmp.data())) {
        why = "no temporary directory";
        return -1;
    }
    // Declared only once the directory exists, it removes it on every later return. The error_code
    // form keeps a failed removal from throwing out of the destructor.
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{tmp};
    // soffice names its output after the input's stem, so this also finds the converted files
    // below; it is the print job's title as well.
    const std::string stem = fs::path(sheet).stem().string();
    // The profile lies in the temporary directory, so a soffice already running under the user's
    // own profile does not take over the request. Each conversion has 120 seconds.
    auto convert = [&tmp](const std::string& to, const std::string& dir, const std::string& file) {
        return run_program({"soffice", "--headless", "--norestore", "--nolockcheck",
                            "-env:UserInstallation=file://" + tmp + "/profile", "--convert-to", to,
                            "--outdir", dir, file},
                           tmp + "/soffice.log", 120);
    };
    std::string source = sheet;
    if (!sheet_name.empty()) {
        // One sheet: the workbook as flat XML, less its other sheets, is what gets printed.
        const std::string whole = tmp + "/book/" + stem + ".fods";
        std::string xml;
        if (convert("fods", tmp + "/book", sheet)) {
            std::ifstream in(whole, std::ios::binary);
            std::ostringstream ss;
            ss << in.rdbuf();
            xml = ss.str();
        }
        if (xml.empty()) {
            why = "LibreOffice could not read the workbook";
            return -1;
        }
        std::string names;
        if (!keep_only_sheet(xml, sheet_name, names)) {
            why = fs::path(sheet).filename().string() + " has no sheet \"" + sheet_name +
                  "\" (its sheets: " + names + ")";
            return -1;
        }
        // The reduced workbook keeps the stem, so the PDF has the same name on both paths; the
        // full one sits in book/ and is not overwritten.
        source = tmp + "/" + stem + ".fods";
        // The temporary stream is flushed and closed at the end of this statement, before soffice
        // opens the file.
        std::ofstream(source, std::ios::binary) << xml;
    }
    // The exit status alone is not relied on: the PDF must also be there.
    if (!convert("pdf", tmp, source) || !fs::exists(tmp + "/" + stem + ".pdf")) {
        why = "LibreOffice could not turn the sheet into PDF";
        return -1;
    }
    // Opened before rasterising, because the resolution comes from it. Cleanup covers only the
    // directory, so each return from here on must delete the DC itself.
    HDC dc = CreateDC(driver.c_str(), name.c_str(), port.c_str(), nullptr);
    if (!dc) {
        why = "the printer " + name + " cannot be opened";
        return -1;
    }
    // Each axis at its own resolution (a fax page is 204 by 196 dots an inch).
    const int dpi_x = GetDeviceCaps(dc, LOGPIXELSX), dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
    if (!run_program({"pdftoppm", "-rx", std::to_string(dpi_x > 0 ? dpi_x : 200), "-ry",
                      std::to_string(dpi_y > 0 ? dpi_y : 200), "-gray", tmp + "/" + stem + ".pdf",
                      tmp + "/page"},
                     tmp + "/pdftoppm.log", 120)) {
        DeleteDC(dc);
        why = "poppler could not rasterise the sheet";
        return -1;
    }
    std::vector<std::string> pages;
    for (const auto& e : fs::directory_iterator(tmp))
        if (e.path().filename().string().rfind("page", 0) == 0 && e.path().extension() == ".pgm")
            pages.push_back(e.path().string());
    // Directory order is unspecified. Shorter names go first, so page-9 comes before page-10,
    // which plain text order would reverse.
    std::sort(pages.begin(), pages.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    DOCINFO di{sizeof(DOCINFO), stem.c_str(), nullptr};
    int printed = 0;
    // An empty page list starts no document and counts as failure, so a successful return is at
    // least 1.
    bool ok = !pages.empty() && StartDoc(dc, &di) > 0;
    for (size_t i = 0; ok && i < pages.size(); ++i) {
        Gray g;
        // The first step that fails stops the loop, and the job is then aborted: a failure on page
        // 3 yields -1, not 2.
        ok = read_pgm(pages[i], g) && StartPage(dc) > 0 && draw_page(dc, g) && EndPage(dc) > 0;
        if (ok) ++printed;
    }
    if (ok)
        ok = EndDoc(dc) > 0;
    else
        AbortDoc(dc);
    DeleteDC(dc);
    if (!ok) {
        why = "the printer did not take the pages";
        return -1;
    }
    return printed;
}

// Returns 2 for bad arguments, before anything is installed or attached, 1 when the command could
// not be carried out, and 0 otherwise.
int xll_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    const std::string usage = "usage: kestro-xll send FILE [--sheet NAME] | menu | remove\n";
    if (argc < 2) {
        std::fputs(usage.c_str(), err);
        return 2;
    }
    const std::string cmd = argv[1];
    std::string file, sheet;
    if (cmd == "send") {
        if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--sheet") == 0)) {
            std::fputs(usage.c_str(), err);
            return 2;
        }
        // An absolute path starts with a slash, so a file name beginning with '-' cannot be read
        // as an option by soffice.
        file = fs::absolute(argv[2]).string();
        if (!fs::is_regular_file(file)) {
            std::fprintf(err, "kestro-xll: %s is not a file\n", argv[2]);
            return 2;
        }
        if (argc == 5) sheet = argv[4];
    } else if ((cmd != "menu" && cmd != "remove") || argc != 2) {
        std::fputs(usage.c_str(), err);
        return 2;
    }
    // An incomplete installation is only a warning; the command still runs and reports its own
    // failure.
    if (!prepare_installation())
        std::fprintf(err, "kestro-xll: the default installation is incomplete\n");
    // The fax printer asks for the recipients in Dial Fax: on the display when there is one.
    const bool shown = cmd == "send" && display::display_available() &&
                       display::select_backend(display::Backend::Sdl);
    task::attach("EXCEL");
    char fax_printer[80] = "";
    GetProfileString("devices", "Kestro Pro Driver", "", fax_printer, sizeof fax_printer);
    // Only the KSPRO driver is held back here. An entry such as "PDF,PDF:" under the same printer
    // name goes on without a display.
    if (cmd == "send" && !shown && std::strncmp(fax_printer, "KSPRO,", 6) == 0) {
        // Without a display nobody could answer Dial Fax.
        std::fprintf(err, "kestro-xll: the fax printer asks for the recipient in Dial Fax, which "
                          "needs a display; nothing was sent\n");
        // Each return after attach needs its own detach.
        task::detach();
        return 1;
    }
    const int rc = xll_command(cmd, file, sheet, out, err);
    task::detach();
    return rc;
}

int xll_command(const std::string& cmd, const std::string& file, const std::string& sheet,
                std::FILE* out, std::FILE* err) {
    xll::Session s;
    s.addin_path = "C:\\KESTRO\\KSEXCEL.XLL";
    s.sheet_file = file;
    s.sheet_name = sheet;
    char windows[128] = "C:\\WINDOWS";
    GetWindowsDirectory(windows, sizeof windows);
    s.settings = std::string(windows) + "\\KSXLL.INI";
    std::string why;
    int pages = 0;
    // The session is told only success or failure; pages and why are captured by reference so that
    // the messages below can use them.
    s.print = [&why, &pages](const xll::Session& session) {
        pages = print_sheet(session.sheet_file, session.sheet_name, why);
        return pages > 0;
    };
    xll::begin(s);
    int rc = 0;
    HINSTANCE addin = LoadLibrary("KSEXCEL.XLL");
    auto entry = [addin](const char* name) {
        // LoadLibrary reports errors as values below 32, so such a handle is never passed to
        // GetProcAddress and the entry comes out null.
        return reinterpret_cast<int16_t (*)()>(addin >= 32 ? GetProcAddress(addin, name) : nullptr);
    };
    auto open = entry("XLAUTOOPEN");
    if (!open) {
        std::fprintf(err, "kestro-xll: KSEXCEL.XLL cannot be loaded\n");
        rc = 1;
    } else {
        open();
        if (cmd == "menu") {
            for (const auto& m : xll::model().bar1) {
                std::fprintf(out, "%s\n", m.name.c_str());
                // Fields 0, 1 and 3 are printed, and a field missing from a short item becomes
                // empty text, which keeps the tab columns in place.
                for (const auto& item : m.items)
                    std::fprintf(out, "  %s\t%s\t%s\n", item.size() > 0 ? item[0].c_str() : "",
                                 item.size() > 1 ? item[1].c_str() : "",
                                 item.size() > 3 ? item[3].c_str() : "");
            }
        } else {
            // The menu's command, as the spreadsheet runs it: by its registered procedure.
            const char* procedure = cmd == "send" ? "fKestroSend" : "fKestroRemove";
            auto command = entry(procedure);
            // A procedure that is not found counts as 0, which a send reports as not sent.
            const int16_t r = command ? command() : 0;
            if (cmd == "send") {
                // print_sheet fills why on each of its failures, so an empty why here means
                // printing itself gave no reason, and the hint about the printer is shown instead.
                if (r == 1)
                    std::fprintf(out, "kestro-xll: %d page%s sent to the fax printer\n", pages,
                                 pages == 1 ? "" : "s");
                else
                    std::fprintf(err, "kestro-xll: the sheet was not sent%s%s\n",
                                 why.empty() ? " (is the fax printer installed?)" : ": ",
                                 why.c_str());
                rc = r == 1 ? 0 : 1;
            } else {
                std::fprintf(out, "kestro-xll: the add-in's menu and commands are removed\n");
            }
        }
    }
    // The session is closed while the add-in is still loaded, also when loading or opening it
    // failed.
    xll::end();
    if (addin >= 32) FreeLibrary(addin);
    return rc;
}

} // namespace kestro::host
