#include "fixture.h"

#include "kernel.h"
#include "kscore.h"
#include "ksjobs.h"
#include "task.h"
#include <kestro/uikit.h>
#include <kestro/wininternal.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Stores the low byte first whatever the host's byte order: 0x1234 becomes 34 12. The caller must
// leave room for both bytes.
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}
void put32(std::string& b, size_t at, uint32_t v) {
    put16(b, at, uint16_t(v));
    put16(b, at + 2, uint16_t(v >> 16));
}
// Longer text is cut at n and no terminator is added; after shorter text the bytes already in the
// buffer stay.
void put_text(std::string& b, size_t at, size_t n, const std::string& s) {
    std::memcpy(&b[at], s.data(), std::min(n, s.size()));
}
} // namespace

std::string index_file(uint16_t count, uint32_t first, const std::vector<IndexRecord>& records) {
    std::string b(32 + 32 * records.size(), '\x55'); // bytes that are not read are not zero
    put16(b, 0, count);
    put32(b, 16, first);
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t at = 32 + 32 * i;
        // With two chained records the first, at 32, points to 64 and the second gets 0. An
        // explicit offset is written unchecked, so a test can also build a chain that loops or
        // leads outside the file.
        const uint32_t next = records[i].next == kChain
                                  ? (i + 1 < records.size() ? uint32_t(at + 32) : 0)
                                  : records[i].next;
        put16(b, at, records[i].number);
        put32(b, at + 20, next);
        put16(b, at + 28, records[i].retry);
    }
    return b;
}

// The two layouts put the same fields at different offsets, and the gaps stay zero. The last field
// ends at byte 86 for DOS and 89 otherwise, both within the 90-byte record.
std::string text_record(bool dos, const TextRecord& r) {
    std::string b(90, '\0');
    if (dos) {
        put_text(b, 0, 9, r.date);
        put_text(b, 10, 6, r.time);
        put_text(b, 17, 19, r.remote);
        put_text(b, 39, 13, r.file);
        put_text(b, 53, 3, r.pages);
        put_text(b, 59, 5, r.duration);
        put_text(b, 68, 18, r.status);
    } else {
        put_text(b, 0, 8, r.date);
        put_text(b, 10, 8, r.time);
        put_text(b, 20, 19, r.remote);
        put_text(b, 42, 13, r.file);
        put_text(b, 56, 3, r.pages);
        put_text(b, 62, 5, r.duration);
        put_text(b, 71, 18, r.status);
    }
    return b;
}

// An empty result means exit status zero and no output. A command that fails silently still
// returns text, so callers can simply compare with "".
std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "popen failed";
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    if (pclose(p) != 0) out += "\nfailed";
    return out;
}

void Migration::SetUp() {
    home_ = std::make_unique<kestro::test::TempHome>();
    desktop_ = std::make_unique<kestro::testkit::Desktop>();
    kestro::win::clear_interactions();
    for (const char* d : {"C:\\KESTRO", "C:\\KESTRO\\TX", "C:\\KESTRO\\RX", "C:\\KESTRO\\DOC",
                          "C:\\KESTRO\\VOC", "C:\\OLD", "C:\\OLD\\TX", "C:\\OLD\\RX"})
        kestro::dos::make_dir(d);
    WriteProfileString("Kestro Pro", "KestroIni", "C:\\KESTRO\\KESTRO.INI");
    ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
    // The profile is read before it is written back, so fields other than these five paths keep
    // their values.
    ProgramProfile p{};
    ASSERT_EQ(GETPROGRAMPROFILE(&p), 1);
    std::strcpy(p.KsPath, "C:\\KESTRO\\");
    std::strcpy(p.TxPath, "C:\\KESTRO\\TX\\");
    std::strcpy(p.RxPath, "C:\\KESTRO\\RX\\");
    std::strcpy(p.DocPath, "C:\\KESTRO\\DOC\\");
    std::strcpy(p.VocPath, "C:\\KESTRO\\VOC\\");
    ASSERT_EQ(SETPROGRAMPROFILE(&p), 1);
    write("C:\\KESTRO\\ksbookdb.ini", "");
    int i = 0;
    // LoadLibrary reports errors as values below 32. The index advances inside the assertion,
    // which evaluates it once, after the handle has been stored.
    for (const char* lib : {"KSDOCDB.DLL", "KSJOBS.DLL", "KSBOOKUI.DLL", "KSMIGRAT.DLL"}) {
        libs_[i] = LoadLibrary(lib);
        ASSERT_GE(libs_[i++], 32) << lib;
    }
    ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
    ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
    // A working installation has its tables.
    ASSERT_EQ(CREATETXLOGDBIFNOTEXIST(), 0);
    ASSERT_EQ(CREATERXLOGDBIFNOTEXIST(), 0);
    // Making a document and deleting it again leaves the table in place with no live document, so
    // documents() starts at 0.
    FaxDocRecord doc{};
    ASSERT_EQ(CREATEFAXDOC(&doc, nullptr, 0), 0);
    ASSERT_EQ(VALIDATEFAXDOC(&doc, 0), 0);
    ASSERT_EQ(ZAPFAXDOC(doc.FaxLabel, 0), 0);
}

// The desktop stops while the libraries are still loaded, since its tasks run their code.
// Libraries are freed in reverse order of loading, and the temporary home goes last.
void Migration::TearDown() {
    kestro::migrate::reset_services();
    kestro::uikit::clear_answers();
    desktop_->stop();
    for (int i = 3; i >= 0; --i)
        if (libs_[i] >= 32) FreeLibrary(libs_[i]);
    kestro::win::clear_interactions();
    desktop_.reset();
    home_.reset();
}

std::string Migration::host(const std::string& dos) const {
    std::string h;
    EXPECT_EQ(kestro::dos_to_host(dos, h), 0) << dos;
    return h;
}

// Drops the three characters of "C:\" and keeps the name's case as given, so a test can create
// names in either case. Missing parent directories are created and an existing file is replaced.
void Migration::write(const std::string& dos, const std::string& bytes) const {
    std::string h = home_->c() + "/" + dos.substr(3);
    for (char& c : h)
        if (c == '\\') c = '/';
    fs::create_directories(fs::path(h).parent_path());
    std::ofstream(h, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, just like an empty one.
std::string Migration::read(const std::string& dos) const {
    std::ifstream f(host(dos), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void Migration::page_file(const std::string& dos, int pages) const {
    // Made once per kind and copied: ImageMagick takes a while to start.
    const bool bmp = dos.size() > 4 && (dos.substr(dos.size() - 4) == ".BMP");
    static std::map<std::string, std::string> made;
    // The cache key joins page count and kind, so two TIFF pages are "2t". The extension test is
    // case-sensitive: a name not ending in ".BMP" gets a TIFF.
    const std::string key = std::to_string(pages) + (bmp ? "b" : "t");
    if (!made.count(key)) {
        const std::string out =
            (fs::temp_directory_path() / ("ksmigrat-page-" + std::to_string(::getpid()) + key))
                .string();
        std::string cmd = "convert";
        // Each page gets its own rectangle, from 40 to 400 on the first and from 60 to 450 on the
        // second, so pages can be told apart.
        for (int n = 0; n < pages; ++n)
            cmd += " -size 1728x120 xc:white -fill black -draw 'rectangle " +
                   std::to_string(40 + 20 * n) + ",10 " + std::to_string(400 + 50 * n) + ",60'";
        cmd += bmp ? " -type bilevel BMP3:'" + out + "'"
                   : " -density 204x196 -compress Group4 -type bilevel TIFF:'" + out + "'";
        ASSERT_EQ(run_command(cmd + " 2>&1"), "") << cmd;
        std::ifstream f(out, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        made[key] = ss.str();
        fs::remove(out);
    }
    write(dos, made[key]);
}

void Migration::entry_file(const std::string& dos, const std::string& section,
                           const std::vector<std::pair<std::string, std::string>>& keys) const {
    std::string t = "[" + section + "]\r\n";
    for (const auto& [k, v] : keys)
        t += k + "=" + v + "\r\n";
    write(dos, t);
}

namespace {
// Keys are paths below root with a leading slash. Directories are skipped, so a new empty one does
// not show up in a comparison.
std::map<std::string, std::string> files_under(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        out[e.path().string().substr(root.size())] = ss.str();
    }
    return out;
}
} // namespace

std::map<std::string, std::string> Migration::tables() const {
    auto out = files_under(host("C:\\KESTRO"));
    out.erase("/KESTRO.INI"); // the product profile is read, and may be rewritten as it was
    return out;
}

// The first pass finds files altered or missing in b, the second those found only in b. Each name
// is followed by a space, and an empty result means equal snapshots.
std::string Migration::changed(const std::map<std::string, std::string>& a,
                               const std::map<std::string, std::string>& b) {
    std::string out;
    for (const auto& [name, bytes] : a) {
        auto it = b.find(name);
        if (it == b.end() || it->second != bytes) out += name + " ";
    }
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) out += name + " ";
    return out;
}

std::map<std::string, std::string> Migration::old_files() const {
    return files_under(host("C:\\OLD"));
}

void Migration::start(const std::string& args) {
    result_ = kPending;
    // The task uses a pointer into this string and may still be waiting in the dialog after start
    // returns, so the text is kept in a member and not in a local.
    args_ = args;
    desktop_->start_task("SETUP", [this] { result_ = KSMIGRAT(0, args_.c_str()); });
    desktop_->run_until_idle();
}

int Migration::migrate(const std::string& args, bool book, bool logs) {
    // The answer has to be registered before start, which runs the task right up to the dialog.
    kestro::uikit::answer_dialog("Conversion", [book, logs](HWND dlg) {
        CheckDlgButton(dlg, 200, book);
        CheckDlgButton(dlg, 201, logs);
        kestro::uikit::press_button(dlg, 203);
    });
    start(args);
    EXPECT_TRUE(finished());
    return result_;
}

std::vector<std::string> Migration::boxes() const {
    std::vector<std::string> out;
    for (const auto& i : kestro::win::interactions())
        if (i.kind == "MessageBox") out.push_back(i.text);
    return out;
}

namespace {
// Returning 0 lets the enumeration continue. Records are copied, so the list does not depend on
// the enumerator's buffer.
int16_t CALLBACK collect(void* record, int16_t deleted, LPARAM data, LONG) {
    if (!deleted)
        reinterpret_cast<std::vector<FaxJobRecord>*>(data)->push_back(
            *static_cast<FaxJobRecord*>(record));
    return 0;
}
} // namespace

std::vector<FaxJobRecord> Migration::tx_logs() const {
    std::vector<FaxJobRecord> out;
    ENUMTXLOGS(collect, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<FaxJobRecord> Migration::rx_logs() const {
    std::vector<FaxJobRecord> out;
    ENUMRXLOGS(collect, reinterpret_cast<LPARAM>(&out));
    return out;
}

// Asking for three bytes exposes a file that is too long: only a length of exactly two counts. The
// bytes 2C 01 give 300, and a missing file gives -1.
int Migration::counter(const std::string& dos) {
    HFILE f = _lopen(dos.c_str(), OF_READ);
    if (f == HFILE_ERROR) return -1;
    BYTE b[3];
    const UINT n = _lread(f, b, 3);
    _lclose(f);
    return n == 2 ? b[0] | b[1] << 8 : -1;
}

// Creating the file cuts off old content, so it ends up with exactly two bytes, low byte first:
// 700 is written as BC 02.
void Migration::set_counter(const std::string& dos, uint16_t value) {
    HFILE f = _lcreat(dos.c_str(), 0);
    const BYTE b[2] = {BYTE(value), BYTE(value >> 8)};
    _lwrite(f, b, 2);
    _lclose(f);
}

namespace {
// Here data carries the address of the caller's counter; deleted documents are left out.
int16_t CALLBACK count_doc(void*, int16_t deleted, LPARAM data, LONG) {
    if (!deleted) ++*reinterpret_cast<long*>(data);
    return 0;
}
} // namespace

long Migration::documents() const {
    long n = 0;
    ENUMFAXDOCS(count_doc, reinterpret_cast<LPARAM>(&n), 0);
    return n;
}
