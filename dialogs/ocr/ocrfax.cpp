// OCR of fax files: the commands built from the OCR settings, sent over the platform's OCR
// link; the fax pages it reads through KSIMGIO; the application started on the text.
#include "settings.h"
#include "startup/library.h"

#include <ksdialog.h>
#include <ksimgio.h>
#include <ocr.h>
#include <shellapi.h>

#include "kestro/host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace ksdialog::ocr {
namespace {

// Turns a fax image into text by sending bracketed commands over the OCR link. A program first
// prepares an image, which stores the settings and notes its image and output paths under its
// task. OCRFAXFILE then reloads the settings, puts that task's paths back, builds the commands,
// sends them in order and may start an application on the result. The page reader is installed
// during static initialisation, and a shared flag lets one recognition run at a time.
constexpr UINT kErrorTitle = 9140;
constexpr UINT kNoOutput = 9141;
constexpr UINT kNoLaunch = 9139;
constexpr uint32_t kWaitForOtherMs = 10 * 60 * 1000;

// Reads every page of a fax image file of any type KSIMGIO knows.
int read_pages(const std::string& dos, std::vector<kestro::ocr::Page>& pages) {
    const SHORT type = FILETYPE(dos.c_str());
    FaxFileInfo info{};
    FAXFILEHANDLE f = type >= 0 ? OPENFAXFILE(dos.c_str(), FAXOPEN_READ, &info, type) : 0;
    // Only a file whose type is unknown and which does not exist counts as an open error; every
    // other failure here is a read error.
    if (!f)
        return type < 0 && !ksdialog::file_exists(dos) ? kestro::ocr::kImageOpen
                                                       : kestro::ocr::kImageRead;
    int r = 0;
    // Page numbers start at 1 and stop at 201. Failing to open page 1 is an error, while a failure
    // to open a later page just ends the document.
    for (int p = 1; p <= 201; ++p) {
        FaxPageInfo pi{};
        if (OPENPAGEFAXFILE(f, SHORT(p), 0, &pi, type) <= 0 || pi.width == 0) {
            if (p == 1) r = kestro::ocr::kImageRead;
            break;
        }
        if (pi.width > 1728) {
            CLOSEPAGEFAXFILE(f, type);
            r = kestro::ocr::kImageRead;
            break;
        }
        kestro::ocr::Page page;
        page.width = pi.width;
        page.fine = (pi.page_flags & KSXPAGE_FINE) != 0;
        // Rows are padded to 16 bits: 1728 pixels take 216 bytes and 1700 take 214. The band holds
        // 100 rows, at most 21600 bytes, which fits the WORD length of the read call.
        const int row_bytes = (pi.width + 15) / 16 * 2;
        std::vector<BYTE> band(size_t(row_bytes) * 100);
        SHORT got;
        // Only whole rows of what was read are kept, and reading stops once more than 8192 rows
        // are stored.
        while ((got = READBMPFAXFILE(f, band.data(), WORD(band.size()), type)) > 0 &&
               page.rows.size() <= size_t(row_bytes) * 8192)
            page.rows.insert(page.rows.end(), band.begin(),
                             band.begin() + got / row_bytes * row_bytes);
        CLOSEPAGEFAXFILE(f, type);
        page.height = int(page.rows.size() / size_t(row_bytes));
        if (pi.height && page.height > pi.height) page.height = pi.height;
        pages.push_back(std::move(page));
    }
    CLOSEFAXFILE(f, type);
    return r;
}

struct ReaderInstaller {
    ReaderInstaller() { kestro::ocr::set_page_reader(read_pages); }
} installer;

// The image and output file each program prepared last, so programs never take each other's.
std::map<HTASK, std::pair<std::string, std::string>>& prepared() {
    static std::map<HTASK, std::pair<std::string, std::string>> m;
    return m;
}

bool busy = false;

// A path a command may carry: a DOS path on a drive, without quotes, brackets or controls.
bool safe_path(const std::string& p) {
    // The cast keeps characters from 0x80 up from passing for controls. Quotes and brackets would
    // end the value or the command early.
    for (char c : p)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '[' || c == ']') return false;
    std::string host;
    return !p.empty() && kestro::dos_to_host(p, host, true) == 0;
}

bool safe_name(const std::string& p) {
    // The comma is refused as well, since the spelling command joins two values with one. An empty
    // name passes.
    for (char c : p)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '[' || c == ']' || c == ',')
            return false;
    return true;
}

UINT error_string(int r) {
    // String numbers do not follow the codes evenly (-11 gives 9221, -12 gives 9223), hence the
    // table; an unlisted code gets 9243.
    static const std::pair<int, UINT> table[] = {
        {-1, 9211},   {-2, 9212},   {-3, 9213},   {-4, 9214},   {-5, 9215},   {-6, 9216},
        {-7, 9217},   {-8, 9218},   {-9, 9219},   {-10, 9220},  {-11, 9221},  {-12, 9223},
        {-13, 9224},  {-14, 9225},  {-15, 9244},  {-16, 9245},  {-17, 9246},  {-100, 9229},
        {-101, 9247}, {-102, 9248}, {-103, 9249}, {-104, 9230}, {-105, 9231}, {-106, 9232},
        {-107, 9233}, {-108, 9234}, {-109, 9235}, {-110, 9236}, {-111, 9237}, {-113, 9238},
        {-115, 9239}, {-119, 9240}, {-120, 9241}, {-121, 9242}};
    for (const auto& e : table)
        if (e.first == r) return e.second;
    return 9243;
}

std::string failure(int r) {
    return "(" + std::to_string(r) + ") " + text(error_string(r));
}

void show(HWND owner, const std::string& body) {
    box(owner, body, text(kErrorTitle), MB_OK | MB_ICONEXCLAMATION);
}

// Splits a command line into program and arguments ("..." keeps blanks); false when it holds
// control characters or an unbalanced quote.
bool split(const std::string& line, std::vector<std::string>& out) {
    std::string cur;
    // The flag any remembers a quote, so that an empty pair of quotes still yields an argument.
    // The line "C:\MY APP\A.EXE" /X gives C:\MY APP\A.EXE and /X.
    bool quoted = false, any = false;
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !cur.empty()) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (quoted) return false;
    if (any || !cur.empty()) out.push_back(cur);
    return !out.empty();
}

bool is_suite_program(const std::string& program) {
    // Without a separator find_last_of gives npos, and adding 1 wraps to 0, so the whole text is
    // the name. C:\KS\VIEW.EXE is looked up as VIEW, ignoring case.
    std::string base = program.substr(program.find_last_of("\\/:") + 1);
    const size_t dot = base.find('.');
    if (dot != std::string::npos) base.resize(dot);
    for (const auto& m : kestro::modules::builtins())
        if (lstrcmpi(m.name.c_str(), base.c_str()) == 0) return m.win_main != nullptr;
    return false;
}

// Starts the application on the output file: a suite program by WinExec, a host program
// directly with the output file's host path. A WinExec code.
UINT launch(const std::string& application, const std::string& output) {
    std::vector<std::string> argv;
    // Both 0 here and 2 below are under 32, so the caller reports them as a failed start.
    if (!split(application, argv)) return 0;
    if (is_suite_program(argv[0])) {
        std::string line;
        for (const std::string& a : argv)
            line += (line.empty() ? "" : " ") +
                    (a.find(' ') != std::string::npos ? "\"" + a + "\"" : a);
        return WinExec((line + " " + output).c_str(), SW_SHOW);
    }
    std::string host;
    if (kestro::dos_to_host(argv[0], host) == 0) argv[0] = host;
    if (kestro::dos_to_host(output, host) != 0) return 2;
    argv.push_back(host);
    return kestro::shell::exec_host(argv);
}

} // namespace

// The commands of one recognition; empty when a value cannot go into a command.
std::vector<std::string> commands(const OcrSettings& s) {
    // Both tables are indexed by the stored choice: layout 0 sends -1 and layout 3 sends 2, while
    // document types 0, 1 and 2 send 0, 3 and 2.
    static const int layouts[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    static const int qualities[] = {0, 3, 2};
    if (!safe_path(s.img_file) || !safe_path(s.out_file)) return {};
    if (!safe_name(s.text_format) || !safe_name(s.dictionary)) return {};
    if (!s.user_dict.empty() && !safe_path(s.user_dict)) return {};
    if (s.languages.find_first_not_of("0123456789") != std::string::npos) return {};
    char b[300];
    std::vector<std::string> out;
    auto add = [&](const char* fmt, auto... a) {
        std::snprintf(b, sizeof b, fmt, a...);
        out.push_back(b);
    };
    add("[imagefile(\"%s\")]", s.img_file.c_str());
    add("[setoutput(\"%s\")]", s.out_file.c_str());
    add("[colselectmode(%d)]",
        s.page_layout <= 10 ? layouts[s.page_layout] : int(s.page_layout) - 1);
    add("[setformat(\"%s\")]", s.text_format.c_str());
    add("[orientation(%d)]", int(s.orientation));
    add("[typequality(%d)]", s.doc_type <= 2 ? qualities[s.doc_type] : int(s.doc_type));
    add("[language(%s)]", s.languages.c_str());
    add("[spelling(\"%s,%s\")]", s.dictionary.c_str(), s.user_dict.c_str());
    if (s.control & kRange) add("[pagerange(%u,%u)]", unsigned(s.from), unsigned(s.to));
    if (s.control & kZones) add("[multiplezones(%u)]", 1u);
    if (s.control & kPause) add("[pauseeverypage(%u)]", 1u);
    const unsigned char r = static_cast<unsigned char>(s.reject);
    add("[setflag(%c)]", r <= 0x20 || r == 0x7F ? '~' : s.reject);
    out.push_back("[scan(0)]");
    return out;
}

} // namespace ksdialog::ocr

using namespace ksdialog;
using namespace ksdialog::ocr;

EXPORT int16_t OCRAVAILABLE() {
    char ini[80] = {};
    GetProfileString("Kestro Pro", "KsOCRIni", "", ini, sizeof ini);
    if (!ini[0]) return 0;
    for (const std::string& entry : languages(ini)) {
        const std::string code = kestro::ocr::language_code(entry);
        if (!code.empty() && kestro::ocr::engine_loads(code)) return 1;
    }
    return 0;
}

EXPORT int16_t OCRSETDATA(LPCSTR image) {
    read_settings();
    OcrSettings& s = shared();
    // At most 79 characters are taken, and a null image becomes an empty path. This must precede
    // output_file, which takes the image path.
    s.img_file = image ? std::string(image, strnlen(image, 79)) : std::string();
    const std::vector<std::string> formats = text_formats(settings_path());
    const std::string ext =
        s.format_index < formats.size() ? extension_of(formats[s.format_index]) : std::string();
    // The setting stays as it is; an empty one puts the text beside the documents.
    s.out_file = output_file(output_dir(s.out_dir), s.img_file, ext);
    // Zones and pausing are not carried over from an earlier recognition; the bits must go before
    // the settings are written, because OCRFAXFILE loads them from the file.
    s.control &= WORD(~(kZones | kPause));
    write_settings(s, settings_path());
    prepared()[kestro::task::current()] = {s.img_file, s.out_file};
    return 0;
}

// Remembers what the calling program prepared (the OCR Options dialog's OK).
void ksdialog::ocr::remember_prepared(const OcrSettings& s) {
    prepared()[kestro::task::current()] = {s.img_file, s.out_file};
}

EXPORT int16_t OCRFAXFILE(HWND owner, WORD) {
    // One recognition at a time; another program's waits for it.
    if (busy) {
        const uint32_t until = kestro::clock::now_ms() + kWaitForOtherMs;
        // Polling lets the other task go on; after ten minutes the call gives up with kLinkExists.
        while (busy && kestro::clock::now_ms() < until)
            kestro::task::poll([] { return !busy; });
        if (busy) return kestro::ocr::kLinkExists;
    }
    busy = true;
    // The destructor clears the flag on every return below, so a failure cannot leave other
    // programs waiting.
    struct Done {
        ~Done() { busy = false; }
    } done;
    OcrSettings s = load(settings_path());
    // Another program may have written its own paths to the settings file since, so this task's
    // noted paths win. A task that prepared nothing uses the paths in the file.
    auto own = prepared().find(kestro::task::current());
    if (own != prepared().end()) {
        s.img_file = own->second.first;
        s.out_file = own->second.second;
    }
    const std::vector<std::string> cmds = commands(s);
    if (cmds.empty()) {
        show(owner, failure(-12));
        return -12;
    }
    int r = OCRINITIATELINK();
    if (r != 0) {
        std::fprintf(stderr, "KSDIALOG: the OCR link could not be opened (%d)\n", r);
        return int16_t(r);
    }
    for (const std::string& c : cmds)
        if ((r = OCRCOMMAND(c.c_str())) != 0) break;
    // The link is closed before the result is looked at, so a refused command does not leave it
    // open behind the message.
    OCRCLOSELINK();
    if (r != 0) {
        show(owner, failure(r));
        return int16_t(r);
    }
    if (!(s.control & kLaunch) || s.application.empty()) return 0;
    // From here on the recognition has succeeded, so a missing output file or a failed start is
    // shown but still returns 0.
    if (!ksdialog::file_exists(s.out_file)) {
        show(owner, format(kNoOutput, s.out_file.c_str()));
        return 0;
    }
    if (launch(s.application, s.out_file) < 32)
        show(owner, text(kNoLaunch) + ": " + s.application + ".");
    return 0;
}
