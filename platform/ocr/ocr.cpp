// The OCR link: strict command parsing, the recognition settings the commands build and the
// recognition itself on a worker thread over Tesseract.
#include "ocr.h"

#include "kernel.h"
#include "kestro/host.h"
#include "task.h"
#include "user.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/renderer.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

namespace kestro::ocr {
namespace {

constexpr const char* kTessData = "/usr/share/tesseract-ocr/5/tessdata";
constexpr size_t kMaxCommand = 255;
// Checked against the collected text after each page and against the size of a finished PDF.
constexpr size_t kMaxOutput = size_t(4) << 20;
constexpr size_t kMaxWordList = size_t(1) << 20;
constexpr int kMaxPages = 200;
constexpr int kMaxWidth = 1728;
// Counted in fine rows. A page that is not fine has its rows doubled for recognition, so scan()
// allows it only half of this.
constexpr int kMaxHeight = 8192;

// While no reader is set, scan() fails with kImageOpen; while no picker is set, a request for
// zones has no effect.
PageReader g_reader = nullptr;
ZonePicker g_picker = nullptr;
// Atomic because the worker thread reads it for each page while another thread may set it.
std::atomic<int> g_time_limit{120000};

enum class Format { kAscii, kHtml, kPdf, kTsv };

// The settings of one link. Commands change their own fields only, and nothing is reset after a
// scan, so a second scan uses the same settings until the link is closed.
struct Job {
    // The image stays a DOS name because the page reader takes it in that form; the output is
    // stored as a mapped host path.
    std::string image_dos;
    std::string output_host;
    // 0 is a single block and 1 a single column; any other value leaves the layout to the engine.
    int layout = -1;
    Format format = Format::kAscii;
    int orientation = 0;
    std::string languages;    // Tesseract codes joined with '+'
    std::string word_list;    // host path, empty for none
    bool dictionaries = true; // OPSPELL.SET bit 0x20
    bool range = false;
    // Pages count from 1 and both ends belong to the range. Used only when range is set.
    unsigned from = 1, to = 0x7FFF;
    bool zones = false;
    bool pause = false;
    char reject = '~';
};

// have_image and have_output decide whether a scan may start. Opening and closing the link replace
// the whole object, so no setting passes from one link to the next.
struct Link {
    bool open = false;
    bool have_image = false;
    bool have_output = false;
    Job job;
};
Link g_link;

// The engine stays loaded for the language set it was made for.
struct Engine {
    // Guards all fields here. The worker holds it for a whole scan, pauses included, so
    // engine_parameter() and engine_loads() wait until the scan ends.
    std::mutex m;
    std::unique_ptr<tesseract::TessBaseAPI> api;
    std::string languages;
    std::string word_list;
    bool dictionaries = true;
};
Engine& engine() {
    static Engine e;
    return e;
}

// The caller must hold e.m. A loaded engine is used again only if languages, word list and
// dictionary switch are all the same, because these go into Init() and a change needs a new
// engine. After a failure no engine is left, so the next call tries again.
bool load_engine(Engine& e, const std::string& languages, const std::string& word_list,
                 bool dictionaries = true) {
    if (e.api && e.languages == languages && e.word_list == word_list &&
        e.dictionaries == dictionaries)
        return true;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    std::vector<std::string> keys, values;
    keys.push_back("debug_file");
    values.push_back("/dev/null");
    // With the dictionaries off the word list is not given to the engine either, though it still
    // counts in the comparison above.
    if (!dictionaries) {
        for (const char* k : {"load_system_dawg", "load_freq_dawg"}) {
            keys.push_back(k);
            values.push_back("0");
        }
    } else if (!word_list.empty()) {
        keys.push_back("user_words_file");
        values.push_back(word_list);
    }
    std::vector<std::string> none;
    if (api->Init(kTessData, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &keys,
                  &values, false) != 0) {
        e.api.reset();
        e.languages.clear();
        return false;
    }
    // The old engine goes only now, after the new one has loaded, so for a moment both are in
    // memory.
    e.api = std::move(api);
    // Ended before the engine's own dictionary cache (made by the first Init) goes at exit.
    static const bool ends_at_exit = [] {
        // Exit handlers run in the reverse order of their registration, so this one has to be
        // registered after the first Init(). The static makes that happen once, however often
        // engines are loaded.
        return std::atexit([] {
                   Engine& x = engine();
                   std::lock_guard<std::mutex> l(x.m);
                   x.api.reset();
               }) == 0;
    }();
    (void)ends_at_exit;
    e.languages = languages;
    e.word_list = word_list;
    e.dictionaries = dictionaries;
    return true;
}

// Letters, digits and '_' only. A code goes into a file name and into a list joined with '+', so a
// slash, a dot or a plus sign must not get through.
bool valid_code(std::string_view c) {
    if (c.empty() || c.size() > 32) return false;
    for (char ch : c)
        if (!(isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
    return true;
}

bool traineddata_exists(const std::string& code) {
    struct stat st {};
    return ::stat((std::string(kTessData) + "/" + code + ".traineddata").c_str(), &st) == 0;
}

// The languages the OCR settings file offers, in [Languages] order.
std::vector<std::string> offered_languages() {
    char ini[80] = {};
    GetProfileString("Kestro Pro", "KsOCRIni", "", ini, sizeof ini);
    std::vector<std::string> out;
    if (!ini[0]) return out;
    // Stops at the first missing or empty entry: with Lang1 and Lang3 but no Lang2, only Lang1 is
    // offered.
    for (unsigned i = 1; i <= 15; ++i) {
        char key[16], value[80] = {};
        std::snprintf(key, sizeof key, "Lang%u", i);
        if (GetPrivateProfileString("Languages", key, "", value, sizeof value, ini) <= 0) break;
        // An entry without a usable code is kept as an empty string. The language command picks by
        // position, so dropping it would shift the entries after it.
        out.push_back(language_code(value));
    }
    return out;
}

// The OCR program's spelling flags: the first byte of OPSPELL.SET in WIN.INI [OMNIPAGE] OP30;
// 0x27 without it. Only 0x20 (check words against the dictionaries) means anything here.
int spelling_flags() {
    char dir[80] = {};
    GetProfileString("OMNIPAGE", "OP30", "", dir, sizeof dir);
    std::string dos = dir;
    // The fallback 0x27 contains bit 0x20, so the dictionaries are on when nothing is set up.
    if (dos.empty()) return 0x27;
    if (dos.back() != '\\') dos += '\\';
    std::string host;
    if (dos_to_host(dos + "OPSPELL.SET", host) != 0) return 0x27;
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return 0x27;
    const int c = std::fgetc(f);
    std::fclose(f);
    // fgetc() gives the byte as 0 to 255, which keeps EOF distinct from a byte 0xFF.
    return c == EOF ? 0x27 : c;
}

// Takes digits with an optional '-' and nothing else. The limit of six characters keeps strtol()
// far from overflow. A number outside lo to hi is still stored in out, so callers must not use it
// after false.
bool parse_int(const std::string& s, long lo, long hi, long& out) {
    if (s.empty() || s.size() > 6) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return false;
    for (size_t k = i; k < s.size(); ++k)
        if (!isdigit(static_cast<unsigned char>(s[k]))) return false;
    out = std::strtol(s.c_str(), nullptr, 10);
    return out >= lo && out <= hi;
}

// A DOS path a command names: inside the drives and free of control characters.
int host_of(const std::string& dos, std::string& host, bool for_create) {
    // -1 marks a malformed or empty name and differs from the positive DOS errors of the mapper,
    // so a caller can tell a bad argument from a file that cannot be reached.
    for (char c : dos)
        if (static_cast<unsigned char>(c) < 0x20) return -1;
    return dos.empty() ? -1 : dos_to_host(dos, host, for_create);
}

// ---- recognition ----------------------------------------------------------------------------

Pix* pix_of(const Page& p, int orientation) {
    const int rows = p.fine ? p.height : p.height * 2;
    Pix* pix = pixCreate(p.width, rows, 1);
    if (!pix) return nullptr;
    pixSetResolution(pix, 204, 196);
    // Rows are padded to 16 bits: 1728 pixels take 108 * 2 = 216 bytes, and 1 pixel takes 2.
    const int row_bytes = (p.width + 15) / 16 * 2;
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* src = p.rows.data() + size_t(p.fine ? y : y / 2) * row_bytes;
        l_uint32* line = data + size_t(y) * wpl;
        // SET_DATA_BYTE puts each byte at its place within leptonica's 32-bit words; a plain copy
        // of the row would mix up the bytes on a little-endian machine.
        for (int x = 0; x < row_bytes && x < wpl * 4; ++x)
            SET_DATA_BYTE(line, x, uint8_t(~src[x])); // leptonica: 1 = black
    }
    if (orientation == 0) return pix;
    // pixRotateOrth() counts quarter turns clockwise, so orientation 1 becomes 3 clockwise turns,
    // which is one turn to the left.
    Pix* turned = pixRotateOrth(pix, (4 - orientation) % 4);
    pixDestroy(&pix);
    return turned;
}

// UTF-8 text into Windows-1252; what has no place there becomes the reject character.
void append_1252(std::string& out, const char* utf8, char reject) {
    static const struct {
        uint32_t cp;
        uint8_t b;
    } high[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
                {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
                {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
                {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
                {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
                {0x017E, 0x9E}, {0x0178, 0x9F}};
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    while (*s) {
        uint32_t cp = *s;
        // The lead byte tells how many bytes follow. A byte from 0x80 to 0xBF cannot start a
        // character, so it gives one reject character and is skipped.
        int extra = cp < 0x80 ? 0 : cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : -1;
        if (extra < 0) {
            out += reject;
            ++s;
            continue;
        }
        // Keeps the data bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 following bytes.
        // For E2 82 AC this leaves 2, then 2 * 64 + 2 = 0x82, then 0x82 * 64 + 0x2C = 0x20AC,
        // which the table turns into 0x80.
        if (extra) cp &= 0x3F >> extra;
        ++s;
        for (int i = 0; i < extra; ++i, ++s) {
            // The terminating zero fails this test too, so a sequence cut off at the end cannot
            // lead past the text. The break leaves s on the byte that did not fit, and the outer
            // loop reads it as a new start.
            if ((*s & 0xC0) != 0x80) {
                cp = 0xFFFD;
                break;
            }
            cp = (cp << 6) | (*s & 0x3F);
        }
        // Only these code points equal their Windows-1252 byte. 0x80 to 0x9F are control codes in
        // Unicode; they are not in the table and become the reject character.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += char(cp);
            continue;
        }
        char b = reject;
        for (const auto& h : high)
            if (h.cp == cp) b = char(h.b);
        out += b;
    }
}

// The page's text, symbols the engine is not sure of turned into the reject character.
std::string page_text(tesseract::TessBaseAPI& api, char reject) {
    std::string out;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return out;
    using tesseract::RIL_PARA;
    using tesseract::RIL_SYMBOL;
    using tesseract::RIL_TEXTLINE;
    using tesseract::RIL_WORD;
    do {
        std::unique_ptr<char[]> sym(it->GetUTF8Text(RIL_SYMBOL));
        if (sym) {
            // Confidence runs from 0 to 100. A doubtful symbol gives one reject character, however
            // many characters its text has.
            if (it->Confidence(RIL_SYMBOL) < 50.0f)
                out += reject;
            else
                append_1252(out, sym.get(), reject);
        }
        // The line end is tested before the word end because the last symbol of a line also ends a
        // word; the other way round, lines would end in a blank and lose their break. The end of a
        // paragraph adds an empty line.
        if (it->IsAtFinalElement(RIL_TEXTLINE, RIL_SYMBOL)) {
            out += "\r\n";
            if (it->IsAtFinalElement(RIL_PARA, RIL_SYMBOL)) out += "\r\n";
        } else if (it->IsAtFinalElement(RIL_WORD, RIL_SYMBOL)) {
            out += ' ';
        }
    } while (it->Next(RIL_SYMBOL));
    return out;
}

// Filled by the worker and read by scan() only after the worker has been joined, so it needs no
// lock.
struct Outcome {
    int result = 0;
    std::string text;     // ASCII, HTML, TSV
    std::string pdf_path; // PDF: the temporary file the renderer wrote
};

// The engine's parallel loops take only the cores the machine has free (the runtime's dynamic
// adjustment): threads that wait by spinning take a busy machine's cores from everyone and
// push a page past its time limit.
void spare_cores() {
    using Set = void (*)(int);
    // Looked up at run time, so there is no link dependency on OpenMP; without its runtime in the
    // process nothing is changed.
    static const auto dynamic = reinterpret_cast<Set>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"));
    if (dynamic) dynamic(1);
}

// Runs on the worker thread: no platform call in here.
void recognize(const Job& job, const std::vector<Page>& pages, const std::string& pdf_base,
               const std::function<bool(int)>& after_page, Outcome& out) {
    // The setting belongs to the calling thread, and each scan starts a new worker, so it has to
    // be made here each time.
    spare_cores();
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.m);
    if (!load_engine(e, job.languages, job.word_list, job.dictionaries)) {
        out.result = kLanguageData;
        return;
    }
    tesseract::TessBaseAPI& api = *e.api;
    api.SetPageSegMode(job.layout == 0   ? tesseract::PSM_SINGLE_BLOCK
                       : job.layout == 1 ? tesseract::PSM_SINGLE_COLUMN
                                         : tesseract::PSM_AUTO);
    std::unique_ptr<tesseract::TessPDFRenderer> pdf;
    if (job.format == Format::kPdf) {
        // The renderer adds ".pdf" to the base name itself and takes its font from the data
        // folder. The false asks for the page image along with the text.
        pdf = std::make_unique<tesseract::TessPDFRenderer>(pdf_base.c_str(), kTessData, false);
        if (!pdf->BeginDocument("")) {
            out.result = kFileOpen;
            return;
        }
    }
    if (job.format == Format::kHtml)
        out.text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/"
                   "1999/xhtml\">\n<head><meta name=\"ocr-system\" content=\"tesseract\"/>"
                   "<meta name=\"ocr-capabilities\" content=\"ocr_page ocr_carea ocr_par "
                   "ocr_line ocrx_word\"/></head>\n<body>\n";
    if (job.format == Format::kTsv)
        out.text = "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\t"
                   "height\tconf\ttext\n";
    // The end is clipped to the pages there are: 2 to 32767 on a document of five pages gives 2 to
    // 5. scan() has already returned if the range starts after the last page.
    const unsigned first = job.range ? job.from : 1;
    const unsigned last = job.range ? std::min<unsigned>(job.to, pages.size()) : pages.size();
    for (unsigned n = first; n <= last; ++n) {
        Pix* pix = pix_of(pages[n - 1], job.orientation);
        if (!pix) {
            out.result = -14;
            return;
        }
        api.SetImage(pix);
        // Has to follow SetImage(), because it describes the image set there.
        api.SetSourceResolution(204);
        // A new monitor for each page, so the limit counts per page and time spent in a pause is
        // not charged to the next one.
        tesseract::ETEXT_DESC monitor;
        monitor.set_deadline_msecs(g_time_limit.load());
        const int r = api.Recognize(&monitor);
        // A passed deadline counts as a failure even if the call returned 0, since the page may be
        // read only in part.
        if (r != 0 || monitor.deadline_exceeded()) {
            pixDestroy(&pix);
            out.result = monitor.deadline_exceeded() ? kTimeOut : -111;
            api.Clear();
            return;
        }
        switch (job.format) {
        case Format::kAscii:
            // A form feed separates pages; none comes before the first page or after the last.
            if (n != first) out.text += '\f';
            out.text += page_text(api, job.reject);
            break;
        case Format::kHtml: {
            std::unique_ptr<char[]> h(api.GetHOCRText(int(n - 1)));
            if (h) out.text += h.get();
            break;
        }
        case Format::kTsv: {
            std::unique_ptr<char[]> t(api.GetTSVText(int(n - 1)));
            if (t) out.text += t.get();
            break;
        }
        case Format::kPdf:
            // The clone only raises the reference count, so the pixDestroy() below gives up this
            // function's own hold and not the engine's.
            api.SetInputImage(pixClone(pix)); // the engine keeps and frees it
            // The error is only noted here, so that Clear() and pixDestroy() still run before the
            // function returns.
            if (!pdf->AddImage(&api)) out.result = kDiskFull;
            break;
        }
        api.Clear();
        pixDestroy(&pix);
        if (out.result) return;
        if (out.text.size() > kMaxOutput) {
            out.result = kDiskFull;
            return;
        }
        // With pauses on, this blocks the worker until the task has an answer from the user.
        if (after_page && !after_page(int(n))) {
            out.result = kCancelled;
            return;
        }
    }
    if (job.format == Format::kHtml) out.text += "</body>\n</html>\n";
    if (pdf) {
        if (!pdf->EndDocument()) out.result = kDiskFull;
        // Set even when EndDocument() failed, so that scan() knows which file to delete.
        out.pdf_path = pdf_base + ".pdf";
    }
}

// Writes the output beside its final place and renames it there.
int write_output(const std::string& host, const Outcome& o) {
    const std::string tmp = host + ".~ocr";
    if (!o.pdf_path.empty()) {
        struct stat st {};
        if (::stat(o.pdf_path.c_str(), &st) != 0) return kFileOpen;
        if (size_t(st.st_size) > kMaxOutput) {
            ::unlink(o.pdf_path.c_str());
            return kDiskFull;
        }
        if (::rename(o.pdf_path.c_str(), host.c_str()) != 0) {
            ::unlink(o.pdf_path.c_str());
            return kFileOpen;
        }
        return kOk;
    }
    // The temporary file lies in the folder of the target, so the rename stays within one file
    // system and replaces the target in one step; until then an older output stays whole.
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return kFileOpen;
    const bool ok = std::fwrite(o.text.data(), 1, o.text.size(), f) == o.text.size();
    // Saved at once, because fclose() may change errno.
    const int err = ok ? 0 : errno;
    // fclose() comes first in the condition, so the file is closed in either case. It also writes
    // out what is still buffered, so a full disk may show up only here.
    if (std::fclose(f) != 0 || !ok) {
        ::unlink(tmp.c_str());
        return (err == ENOSPC || errno == ENOSPC) ? kDiskFull : kFileOpen;
    }
    if (::rename(tmp.c_str(), host.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return kFileOpen;
    }
    return kOk;
}

// Only the zones stay on the page: every pixel outside them becomes white.
void keep_zones(Page& p, const std::vector<Zone>& zones) {
    // No zones means the whole page is recognized, not an empty one.
    if (zones.empty()) return;
    const size_t row_bytes = size_t(p.width + 15) / 16 * 2;
    // Marks the columns of the current row that lie in at least one zone, so zones may overlap.
    // Right and bottom are exclusive: left 10 and right 12 keep pixels 10 and 11. Parts of a zone
    // outside the page are clipped.
    std::vector<bool> inside(size_t(p.width));
    for (int y = 0; y < p.height; ++y) {
        std::fill(inside.begin(), inside.end(), false);
        for (const Zone& z : zones)
            if (y >= z.top && y < z.bottom)
                for (int x = std::max(z.left, 0); x < std::min(z.right, p.width); ++x)
                    inside[size_t(x)] = true;
        // In these rows a set bit is white and the highest bit is the leftmost pixel: x = 10 is
        // bit 0x20 of byte 1.
        uint8_t* row = p.rows.data() + size_t(y) * row_bytes;
        for (int x = 0; x < p.width; ++x)
            if (!inside[size_t(x)]) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
}

// Reads and checks the pages, lets the user pick zones, then hands the recognition to a worker
// while this task keeps running its loop. The output is written only after the worker succeeded,
// so a failed or cancelled scan leaves an earlier output file as it was.
int scan() {
    Job& job = g_link.job;
    if (!g_reader) return kImageOpen;
    std::vector<Page> pages;
    const int read = g_reader(job.image_dos, pages);
    if (read != 0) return read == kImageOpen ? kImageOpen : kImageRead;
    if (pages.empty() || pages.size() > size_t(kMaxPages)) return kImageRead;
    // keep_zones() and pix_of() index the rows without checks of their own, so a page whose size
    // does not fit its data has to be stopped here. The height is known to be positive before it
    // is converted to size_t.
    for (const Page& p : pages) {
        const size_t row_bytes = size_t(p.width + 15) / 16 * 2;
        if (p.width <= 0 || p.width > kMaxWidth || p.height <= 0 ||
            p.height > (p.fine ? kMaxHeight : kMaxHeight / 2) ||
            p.rows.size() < row_bytes * size_t(p.height))
            return kImageRead;
    }
    if (job.range && job.from > pages.size()) return kOk; // nothing there to recognize
    if (job.zones && g_picker) {
        const unsigned last = job.range ? std::min<unsigned>(job.to, pages.size()) : pages.size();
        // Zones are picked for the pages in the range only, and before the worker starts, so no
        // other thread uses the pages while they are changed.
        for (unsigned n = job.range ? job.from : 1; n <= last; ++n) {
            std::vector<Zone> zones;
            if (!g_picker(int(n), pages[n - 1], zones)) return kCancelled;
            keep_zones(pages[n - 1], zones);
        }
    }
    if (job.languages.empty()) job.languages = "eng";
    // Read again for each scan, so a change of the spelling settings counts from the next scan on.
    job.dictionaries = (spelling_flags() & 0x20) != 0;

    // Pauses and their boxes happen on this task, between the pages the worker recognizes.
    std::mutex m;
    std::condition_variable cv;
    int paused_page = 0;   // set by the worker, cleared by the task
    int pause_answer = -1; // 1 go on, 0 cancel
    std::function<bool(int)> after_page;
    if (job.pause)
        after_page = [&](int page) {
            std::unique_lock<std::mutex> lock(m);
            // The page number and the cleared answer are set under one lock; an answer left from
            // the page before would otherwise end the wait at once.
            paused_page = page;
            pause_answer = -1;
            // Waiting releases m, which lets the task read paused_page and store its answer. The
            // condition also covers wake-ups without a cause.
            cv.wait(lock, [&] { return pause_answer >= 0; });
            return pause_answer == 1;
        };
    char base[] = "/tmp/kestro-ocr-XXXXXX";
    // Creates an empty file to reserve a unique name. The PDF goes to that name with ".pdf" added,
    // and the empty file is removed once the worker has ended.
    const int fd = ::mkstemp(base);
    if (fd < 0) return kFileOpen;
    ::close(fd);
    const std::string pdf_base = base;
    Outcome out;
    std::atomic<bool> done{false};
    // The worker uses this function's local variables by reference, so nothing between here and
    // join() may return.
    std::thread worker([&] {
        recognize(job, pages, pdf_base, after_page, out);
        // Set last, when out is complete.
        done = true;
    });
    auto page_waiting = [&] {
        std::lock_guard<std::mutex> lock(m);
        return paused_page != 0;
    };
    while (!done.load()) {
        if (page_waiting()) {
            int page;
            {
                std::lock_guard<std::mutex> lock(m);
                page = paused_page;
            }
            char text[96];
            std::snprintf(text, sizeof text, "Page %d is recognized. Go on with the next page?",
                          page);
            // The lock is held only to copy the page number, not while the box is open, which may
            // last as long as the user likes.
            const int answer = MessageBox(0, text, "OCR", MB_OKCANCEL | MB_ICONINFORMATION);
            {
                std::lock_guard<std::mutex> lock(m);
                // Cleared together with storing the answer under one lock; otherwise the next turn
                // of the loop could find the same page and ask twice.
                paused_page = 0;
                pause_answer = answer == IDOK ? 1 : 0;
            }
            cv.notify_all();
            continue;
        }
        // The poll also ends when the worker finishes or a page waits. It is left out while this
        // thread does not hold the baton, and the short sleep keeps the loop from spinning in both
        // cases.
        if (task::holds_baton()) task::poll([&] { return done.load() || page_waiting(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    ::unlink(pdf_base.c_str());
    if (out.result != 0) {
        if (!out.pdf_path.empty()) ::unlink(out.pdf_path.c_str());
        return out.result;
    }
    return write_output(job.output_host, out);
}

// Carries out one parsed command. Apart from "scan" and the checks of files, a command only
// changes the settings in g_link.job.
int run(const Command& c) {
    Job& job = g_link.job;
    // These four take a quoted string and all others take bare arguments. On a mismatch the name
    // decides the error: imagefile(3) is a bad argument, while an unlisted name with a quoted
    // string is an unknown command. A new command has to be added to the list as well as to the
    // branches below.
    const bool wants_string = c.name == "imagefile" || c.name == "setoutput" ||
                              c.name == "setformat" || c.name == "spelling";
    if (wants_string != c.quoted) {
        static const char* const known[] = {
            "imagefile",      "setoutput", "colselectmode", "setformat", "orientation",
            "typequality",    "language",  "spelling",      "pagerange", "multiplezones",
            "pauseeverypage", "setflag",   "scan"};
        for (const char* k : known)
            if (c.name == k) return kBadArgument;
        return kUnknownCommand;
    }
    const auto& a = c.args;
    auto one = [&](long lo, long hi, long& v) {
        return a.size() == 1 && parse_int(a[0], lo, hi, v);
    };
    long v = 0;
    if (c.name == "imagefile") {
        std::string host;
        if (a.size() != 1 || a[0].empty()) return kBadArgument;
        // Mapped only to check the name; the host path is dropped and the DOS name stored. After
        // an error the image named before stays in force.
        const int r = host_of(a[0], host, false);
        if (r != 0) return r < 0 ? kBadArgument : kImageOpen;
        job.image_dos = a[0];
        g_link.have_image = true;
        return kOk;
    }
    if (c.name == "setoutput") {
        std::string host;
        if (a.size() != 1 || a[0].empty()) return kBadArgument;
        // Mapped for creation, so the file itself need not exist, but its folder must.
        if (host_of(a[0], host, true) != 0) return kFileOpen;
        const size_t slash = host.find_last_of('/');
        struct stat st {};
        // An existing target has to be a writable file. The folder is tested as well, because the
        // text output is first written to a new file there and then renamed.
        if (::stat(host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || ::access(host.c_str(), W_OK)))
            return kFileOpen;
        if (::access(slash == std::string::npos ? "." : host.substr(0, slash).c_str(), W_OK) != 0)
            return kFileOpen;
        job.output_host = host;
        g_link.have_output = true;
        return kOk;
    }
    if (c.name == "colselectmode") {
        if (!one(-1, 9, v)) return kBadArgument;
        job.layout = int(v);
        return kOk;
    }
    if (c.name == "setformat") {
        if (a.size() != 1) return kBadArgument;
        std::string f = a[0];
        for (char& ch : f)
            ch = char(toupper(static_cast<unsigned char>(ch)));
        if (f == "ASCII")
            job.format = Format::kAscii;
        else if (f == "HTML")
            job.format = Format::kHtml;
        else if (f == "PDF")
            job.format = Format::kPdf;
        else if (f == "TSV")
            job.format = Format::kTsv;
        else
            return kBadArgument;
        return kOk;
    }
    if (c.name == "orientation") {
        if (!one(0, 3, v)) return kBadArgument;
        job.orientation = int(v);
        return kOk;
    }
    if (c.name == "typequality") {
        if (!one(0, 3, v) || v == 1) return kBadArgument;
        return kOk; // one model reads fine, normal and OCR-A type
    }
    if (c.name == "language") {
        // One digit for each offered language, in the order of the settings file, at most 15 as in
        // offered_languages(). With Lang1 "English (eng)" and Lang3 "German (deu)", "101" gives
        // "eng+deu".
        if (a.size() != 1 || a[0].size() > 15) return kBadArgument;
        const std::vector<std::string> offered = offered_languages();
        std::string codes;
        for (size_t i = 0; i < a[0].size(); ++i) {
            const char d = a[0][i];
            if (d != '0' && d != '1') return kBadArgument;
            if (d == '0') continue;
            // Covers a digit past the end of the list and an entry whose code came out empty.
            if (i >= offered.size() || !valid_code(offered[i])) return kBadArgument;
            if (!traineddata_exists(offered[i])) return kLanguageData;
            codes += (codes.empty() ? "" : "+") + offered[i];
        }
        // Assigned only after all digits have passed, so a refused command keeps the earlier
        // choice.
        job.languages = codes; // none chosen: English
        return kOk;
    }
    if (c.name == "spelling") {
        if (a.size() != 1) return kBadArgument;
        // Only the text after the first comma is used, as the name of a word list; nothing after
        // it means no list.
        const size_t comma = a[0].find(',');
        if (comma == std::string::npos) return kBadArgument;
        const std::string user = a[0].substr(comma + 1);
        // Cleared before the checks, so a refused list does not leave the earlier one in force.
        job.word_list.clear();
        if (user.empty()) return kOk;
        std::string host;
        struct stat st {};
        if (host_of(user, host, false) != 0 || ::stat(host.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxWordList)
            return kBadArgument;
        job.word_list = host;
        return kOk;
    }
    if (c.name == "pagerange") {
        long from = 0, to = 0;
        // The number of pages is not known yet; scan() compares the range with it later.
        if (a.size() != 2 || !parse_int(a[0], 1, 0x7FFF, from) || !parse_int(a[1], 1, 0x7FFF, to) ||
            to < from)
            return kBadArgument;
        job.range = true;
        job.from = unsigned(from);
        job.to = unsigned(to);
        return kOk;
    }
    if (c.name == "multiplezones" || c.name == "pauseeverypage") {
        if (!one(0, 1, v)) return kBadArgument;
        (c.name == "multiplezones" ? job.zones : job.pause) = v == 1;
        return kOk;
    }
    if (c.name == "setflag") {
        if (a.size() != 1 || a[0].size() != 1) return kBadArgument;
        const unsigned char ch = static_cast<unsigned char>(a[0][0]);
        // A blank or DEL would be invisible in the text, so '~' takes its place.
        job.reject = ch <= 0x20 || ch == 0x7F ? '~' : char(ch);
        return kOk;
    }
    if (c.name == "scan") {
        if (!one(0, 0, v)) return kBadArgument;
        // Both names must have been accepted earlier on this link; the other settings have
        // defaults.
        if (!g_link.have_image || !g_link.have_output) return kOutOfOrder;
        return scan();
    }
    return kUnknownCommand;
}

} // namespace

void set_page_reader(PageReader reader) {
    // A plain pointer without a lock, so it must not be set while another thread may be starting a
    // scan.
    g_reader = reader;
}
void set_zone_picker(ZonePicker picker) {
    g_picker = picker;
}

// Waits while a scan is running. An empty result can mean that no engine is loaded, that the name
// is null or unknown, or that the value itself is empty.
std::string engine_parameter(const char* name) {
    Engine& e = engine();
    std::lock_guard<std::mutex> l(e.m);
    std::string v;
    if (!e.api || !name || !e.api->GetVariableAsString(name, &v)) return {};
    return v;
}

void set_page_time_limit(int milliseconds) {
    // Zero and negative values become 1 ms. A scan already running takes the new limit with its
    // next page.
    g_time_limit = milliseconds > 0 ? milliseconds : 1;
}

// Splits a command into name and arguments: "[pagerange(2,5)]" gives the name pagerange and the
// arguments 2 and 5. It checks the form only; run() decides whether name and values mean anything.
// After kSyntax, out may be filled in part and must not be used.
int parse_command(std::string_view t, Command& out) {
    out = {};
    if (t.size() < 4 || t.size() > kMaxCommand || t.front() != '[' || t.back() != ']')
        return kSyntax;
    t = t.substr(1, t.size() - 2);
    size_t i = 0;
    while (i < t.size() && islower(static_cast<unsigned char>(t[i])))
        ++i;
    if (i == 0 || i >= t.size() || t[i] != '(' || t.back() != ')') return kSyntax;
    out.name = std::string(t.substr(0, i));
    // t[i] is '(' and the last character is ')', so they are two different characters and the
    // length cannot fall below zero.
    std::string_view args = t.substr(i + 1, t.size() - i - 2);
    for (char c : args)
        if (static_cast<unsigned char>(c) < 0x20 || c == '[' || c == ']') return kSyntax;
    // Handled before quotes and commas are looked at, because the character may itself be a quote,
    // a comma or a parenthesis.
    if (out.name == "setflag") { // one character, whatever it is
        if (args.size() != 1) return kSyntax;
        out.args.emplace_back(args);
        return kOk;
    }
    if (!args.empty() && args.front() == '"') { // one quoted run
        // The length test keeps a single quote from counting as both the opening and the closing
        // one.
        if (args.size() < 2 || args.back() != '"') return kSyntax;
        std::string_view s = args.substr(1, args.size() - 2);
        if (s.find('"') != std::string_view::npos) return kSyntax;
        // Commas, blanks and parentheses inside the quotes stay part of the one argument, and ""
        // gives one empty argument.
        out.args.emplace_back(s);
        out.quoted = true;
        return kOk;
    }
    if (args.find('"') != std::string_view::npos || args.find('(') != std::string_view::npos ||
        args.find(')') != std::string_view::npos)
        return kSyntax;
    size_t start = 0;
    while (true) {
        const size_t comma = args.find(',', start);
        std::string_view part =
            args.substr(start, comma == std::string_view::npos ? args.npos : comma - start);
        // Refuses empty parts, so "()" and "(1,)" are syntax errors, and blanks, so "(1, 2)" is
        // one too.
        if (part.empty() || part.find(' ') != std::string_view::npos) return kSyntax;
        out.args.emplace_back(part);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return kOk;
}

// Takes what stands in the last pair of parentheses, "deu" from "German (deu)", or the whole entry
// if there is no such pair. The result is empty if that is no valid code.
std::string language_code(std::string_view entry) {
    std::string_view code = entry;
    const size_t close = entry.rfind(')');
    const size_t open = close == std::string_view::npos ? entry.npos : entry.rfind('(', close);
    if (open != std::string_view::npos) code = entry.substr(open + 1, close - open - 1);
    return valid_code(code) ? std::string(code) : std::string();
}

std::vector<std::string> installed_languages() {
    static const std::pair<const char*, const char*> names[] = {
        {"eng", "English"}, {"deu", "German"},    {"fra", "French"},     {"spa", "Spanish"},
        {"ita", "Italian"}, {"nld", "Dutch"},     {"por", "Portuguese"}, {"swe", "Swedish"},
        {"dan", "Danish"},  {"nor", "Norwegian"}, {"fin", "Finnish"},    {"pol", "Polish"}};
    std::vector<std::string> codes;
    std::error_code ec;
    // With the error code a missing data folder gives an empty list instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(kTessData, ec)) {
        const std::string f = e.path().filename().string();
        const size_t dot = f.find(".traineddata");
        // 12 is the length of ".traineddata", so the name has to end there.
        if (dot == std::string::npos || dot + 12 != f.size()) continue;
        const std::string code = f.substr(0, dot);
        // "osd" holds the data for orientation and script detection and is no language.
        if (code != "osd" && valid_code(code)) codes.push_back(code);
    }
    // English comes first and the others follow by code, so the cut to 15 below cannot drop
    // English.
    std::sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) {
        return (a != "eng") < (b != "eng") || ((a != "eng") == (b != "eng") && a < b);
    });
    // The settings file is read for 15 entries only, and the language command takes at most 15
    // digits.
    if (codes.size() > 15) codes.resize(15);
    std::vector<std::string> out;
    for (const std::string& c : codes) {
        std::string name = c;
        for (const auto& n : names)
            if (c == n.first) name = n.second;
        // The form that language_code() reads back. A code without a name in the table stands for
        // itself.
        out.push_back(name + " (" + c + ")");
    }
    return out;
}

bool engine_loads(const std::string& codes) {
    if (codes.empty()) return false;
    size_t start = 0;
    while (true) {
        const size_t plus = codes.find('+', start);
        const std::string c = codes.substr(start, plus == std::string::npos ? plus : plus - start);
        // Each code is checked before the engine sees the list. An empty part, as in "eng++deu",
        // is no valid code and fails here too.
        if (!valid_code(c) || !traineddata_exists(c)) return false;
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    Engine& e = engine();
    std::lock_guard<std::mutex> lock(e.m);
    // For the languages already loaded the current word list is passed along, so that an engine
    // with dictionaries is used again and not loaded anew.
    return load_engine(e, codes, e.api && e.languages == codes ? e.word_list : std::string());
}

} // namespace kestro::ocr

using namespace kestro::ocr;

// Opens the one link this process can have; the other calls fail with kNoLink until then. At least
// one offered language must have its data installed, or else English, which a scan uses when no
// language is chosen.
EXPORT int16_t OCRINITIATELINK() {
    if (g_link.open) return kLinkExists;
    bool any = false;
    for (const std::string& c : offered_languages())
        if (!c.empty() && traineddata_exists(c)) any = true;
    if (!any && !traineddata_exists("eng")) return kNoServer;
    g_link = {};
    g_link.open = true;
    return kOk;
}

EXPORT int16_t OCRCOMMAND(LPCSTR command) {
    if (!g_link.open) return kNoLink;
    if (!command) return kSyntax;
    Command c;
    // Looks at no more than 256 characters. A longer command gives a length of 256, which
    // parse_command() refuses as over the limit of 255.
    const size_t n = strnlen(command, kMaxCommand + 1);
    if (parse_command(std::string_view(command, n), c) != 0) return kSyntax;
    return int16_t(run(c));
}

EXPORT int16_t OCRCLOSELINK() {
    if (!g_link.open) return kNoLink;
    // Forgets all settings of the link, but the loaded engine stays for the next one.
    g_link = {};
    return kOk;
}
