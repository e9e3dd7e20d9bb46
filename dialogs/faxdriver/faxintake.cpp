// Finished files handed to the fax printer: fax images read through KSIMGIO, PDF and
// PostScript rendered by Ghostscript, and the spool that the fax queue's backend fills.
#include "kestro/faxintake.h"

#include "faxpages.h"

#include "kernel.h"
#include "kestro/host.h"
#include "ksimgio.h"
#include "task.h"
#include "user.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestro::faxdriver {
namespace {

// Turns a file named by its path into a fax job. fax_file checks the file, tells its kind from its
// first bytes, lets a FaxMaker settle recipients and resolution, and then feeds it pages copied
// from a fax image or rendered by Ghostscript. The descriptor that passed the checks is also the
// source of the copy or rendering, so the path is not resolved a second time. The spool task calls
// take_spooled_files at its start and on timer ticks, which passes waiting files through fax_file
// and sets failed ones aside.
constexpr off_t kMaxFileBytes = 64L * 1024 * 1024;
// Lies above the 127 pages that add_page accepts, so a long document is refused instead of being
// cut silently: one of 500 pages renders as 200 and fails at the 128th.
constexpr int kMaxRenderedPages = 200;
constexpr size_t kFailedKept = 20;

IntakeLimits& limits() {
    static IntakeLimits l;
    return l;
}

enum class Kind { Unknown, Pdf, PostScript, Image };

// rfind with position 0 is a prefix test, while the last mark may stand anywhere in the bytes
// read. An empty head, from an empty file or a failed read, matches nothing and gives Unknown.
Kind kind_of(const std::string& head) {
    if (head.rfind("%PDF-", 0) == 0) return Kind::Pdf;
    if (head.rfind("%!", 0) == 0) return Kind::PostScript;
    // TIFF, DCX and KSX files (KSIMGIO tells them apart).
    if (head.rfind("II*", 0) == 0 || head.rfind("MM", 0) == 0 ||
        head.rfind("\xB1\x68\xDE\x3A", 0) == 0 || head.find("KES  TRO") != std::string::npos)
        return Kind::Image;
    return Kind::Unknown;
}

// Opens a regular file of the calling user, no larger than the bound; -1 with the reason.
int open_checked(const std::string& path, std::string& reason) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from hanging on a FIFO without a writer before fstat can reject it. O_CLOEXEC keeps the
    // descriptor out of the Ghostscript process.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = "The file " + path + " cannot be opened (" + std::strerror(errno) + ").";
        return -1;
    }
    struct stat st {};
    // The tests look at the open descriptor, so a rename after the open cannot change which file
    // they judged. A file of exactly 64 MiB still passes.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "The file " + path + " is not a regular file.";
    } else if (st.st_uid != geteuid()) {
        reason = "The file " + path + " belongs to another user.";
    } else if (st.st_size > kMaxFileBytes) {
        reason = "The file " + path + " is larger than 64 MiB.";
    } else {
        // The one path that leaves the descriptor open; the caller then owns it. The refusals fall
        // through to the close below.
        return fd;
    }
    ::close(fd);
    return -1;
}

std::string read_head(int fd) {
    char buf[2048];
    ssize_t n = pread(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// A private directory for one rendering, removed with the object.
struct TempDir {
    std::string path;
    TempDir() {
        std::string base = kestro::home() + "/spool";
        ::mkdir(kestro::home().c_str(), 0700);
        ::mkdir(base.c_str(), 0700);
        std::string t = base + "/render-XXXXXX";
        // mkdtemp alone decides success, since the mkdir calls above fail harmlessly when the
        // directories exist. On failure path stays empty, which tells fax_file to give up and the
        // destructor to remove nothing.
        if (mkdtemp(t.data())) path = t;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Runs Ghostscript on the file (argument list, no shell, no standard input) into 1-bit pages
// of 1728 pixels; false with the reason.
bool render(int fd, bool fine, const std::string& out_dir, std::string& reason) {
    // The file checked when it was opened, not whatever its name points at now.
    const std::string input = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    const int height = fine ? 2156 : 1078; // 11 in
    // The raster is exactly as wide as a fax row, the width read_pbm insists on, and documents of
    // other paper sizes are fitted into it. At 196 lines an inch, 11 inches make 2156 rows; at 98
    // they make 1078.
    std::vector<std::string> argv{limits().ghostscript,
                                  "-dSAFER",
                                  "-dBATCH",
                                  "-dNOPAUSE",
                                  "-dQUIET",
                                  "-sDEVICE=pbmraw",
                                  fine ? "-r204x196" : "-r204x98",
                                  "-g1728x" + std::to_string(height),
                                  "-dFIXEDMEDIA",
                                  "-dPDFFitPage",
                                  "-dPSFitPage",
                                  "-dLastPage=" + std::to_string(kMaxRenderedPages),
                                  "-sOutputFile=" + out_dir + "/page-%03d.pbm",
                                  "-f",
                                  input};
    // These pointers lead into the strings of argv, which must not be changed or moved before the
    // spawn. The null pointer ends the list.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With group 0 the child leads a new process group whose number is its own pid, so the kill at
    // the deadline also reaches processes it has started in that group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // The environment is built afresh, not inherited. HOME and TMPDIR lie in the rendering
    // directory, so files put there vanish with it.
    std::vector<std::string> env_s{"PATH=/usr/bin:/bin", "HOME=" + out_dir, "TMPDIR=" + out_dir};
    std::vector<char*> env;
    for (std::string& e : env_s)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so the message below uses e and not errno.
    int e = posix_spawn(&pid, argv[0].c_str(), &fa, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (e != 0) {
        reason = "Ghostscript cannot be started (" + std::string(std::strerror(e)) + ").";
        return false;
    }
    // The document is rendered while the desktop goes on; a document that does not finish in
    // time is stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits().seconds);
    int status = 0;
    while (true) {
        // WNOHANG gives 0 while the child runs. The exit is looked at before the deadline, so a
        // document that finished during the last pause still counts.
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait is short; it collects the child,
            // which would otherwise stay behind as a zombie.
            waitpid(pid, &status, 0);
            reason = "Ghostscript did not finish the document in " +
                     std::to_string(limits().seconds) + " seconds.";
            return false;
        }
        // Either branch returns to waitpid. The 20 ms sleep keeps the loop from spinning when the
        // caller does not hold the baton.
        if (kestro::task::holds_baton())
            kestro::task::poll([] { return false; });
        else
            usleep(20000);
    }
    // A death by signal or a non-zero exit fails the whole document, even if some pages were
    // already written.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        reason = "Ghostscript could not read the document.";
        return false;
    }
    return true;
}

// The next number of a PBM header, past blanks and comments.
bool pbm_number(std::istream& in, int& v) {
    int c;
    // peek leaves the first character of the number in the stream for the extraction below.
    while ((c = in.peek()) != EOF) {
        if (c == '#') {
            std::string skip;
            std::getline(in, skip);
        } else if (std::isspace(c)) {
            in.get();
        } else {
            break;
        }
    }
    return bool(in >> v);
}

// One pbmraw page as fax rows (1 = white).
bool read_pbm(const std::string& path, std::vector<uint8_t>& rows, int& count) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    int w = 0, h = 0;
    if (!in.read(magic, 2) || magic[0] != 'P' || magic[1] != '4') return false;
    if (!pbm_number(in, w) || !pbm_number(in, h)) return false;
    // Exactly one blank separates the height from the pixels. Skipping more could eat pixel bytes
    // that happen to have a blank's value.
    in.get();
    // The rows are taken over unscaled, so another width cannot be used. The height bound limits
    // the buffer to 20000 * 216 = 4,320,000 bytes.
    if (w != kFaxWidth || h <= 0 || h > 20000) return false;
    rows.resize(size_t(h) * kRowBytes);
    in.read(reinterpret_cast<char*>(rows.data()), std::streamsize(rows.size()));
    if (!in) return false;
    for (uint8_t& b : rows)
        b = uint8_t(~b); // PBM is 1 = black
    count = h;
    return true;
}

int add_rendered_pages(FaxMaker& maker, const std::string& dir, std::string& reason) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".pbm") files.push_back(e.path().string());
    // Directory order is arbitrary. The zero-padded numbers make text order the page order up to
    // the limit of 200: page-009 comes before page-010.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        reason = "The document has no pages.";
        return -1;
    }
    for (const std::string& f : files) {
        std::vector<uint8_t> rows;
        int count = 0;
        if (!read_pbm(f, rows, count)) {
            reason = "A page that Ghostscript made cannot be read.";
            return -1;
        }
        // The pages were rendered at the maker's resolution, so equal flags are passed and the
        // rows are kept without resampling.
        if (maker.add_page(fax_page_of_rows(std::move(rows), count, maker.fine(), maker.fine())) <=
            0) {
            reason = maker.reason();
            return -1;
        }
    }
    return 1;
}

// Pages of a fax image file (a copy on drive C: that KSIMGIO reads).
int add_image_pages(FaxMaker& maker, int fd, std::string& reason) {
    char tx[81] = {};
    GetPrivateProfileString("Program", "TxPath", "C:\\KESTRO\\TX\\", tx, sizeof tx,
                            "C:\\KESTRO\\KESTRO.INI");
    // The name is appended directly, so TxPath has to end in a backslash. KSIMGIO opens the DOS
    // name, while the copy is written and removed under the host name.
    std::string dos = std::string(tx) + "INTAKE.TMP", host;
    if (kestro::dos_to_host(dos, host, true) != 0) {
        reason = "The transmit directory " + std::string(tx) + " is missing.";
        return -1;
    }
    {
        // The inner block closes the stream, and so flushes the copy, before KSIMGIO opens it.
        // Reading by explicit offset starts at byte 0 wherever the descriptor stands.
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        char buf[65536];
        ssize_t n;
        off_t at = 0;
        while ((n = pread(fd, buf, sizeof buf, at)) > 0) {
            out.write(buf, n);
            at += n;
        }
    }
    // Deletes the copy on every return from here on; on the normal path that is after
    // CLOSEFAXFILE.
    struct Remove {
        std::string p;
        ~Remove() { ::unlink(p.c_str()); }
    } remove{host};
    const SHORT type = FILETYPE(dos.c_str());
    FaxFileInfo info{};
    FAXFILEHANDLE f = type >= 0 ? OPENFAXFILE(dos.c_str(), FAXOPEN_READ, &info, type) : 0;
    if (!f) {
        reason = "The fax image cannot be read.";
        return -1;
    }
    int r = 1;
    // Goes one page past the limit on purpose: page 128 reaches add_page and is refused with its
    // reason, where stopping at 127 would drop the rest silently.
    for (int p = 1; p <= int(kMaxPages) + 1 && r > 0; ++p) {
        FaxPageInfo pi{};
        if (OPENPAGEFAXFILE(f, SHORT(p), 0, &pi, type) <= 0 || pi.width == 0) {
            if (p > 1) break; // past the last page
            reason = "The fax image has no page that can be read.";
            r = -1;
            break;
        }
        // Rows are padded to 16 bits: 1700 pixels take 107 words or 214 bytes, so the last 2 bytes
        // of a 216-byte fax row stay white.
        const int row_bytes = ((pi.width + 15) / 16) * 2;
        std::vector<uint8_t> rows;
        std::vector<uint8_t> band(size_t(row_bytes) * 100);
        SHORT got;
        while ((got = READBMPFAXFILE(f, band.data(), WORD(band.size()), type)) > 0) {
            for (int i = 0; i + row_bytes <= got; i += row_bytes) {
                // Rows wider than the fax are cut, narrower ones filled white.
                std::vector<uint8_t> row(kRowBytes, 0xFF);
                std::memcpy(row.data(), band.data() + i, size_t(std::min(row_bytes, kRowBytes)));
                rows.insert(rows.end(), row.begin(), row.end());
            }
        }
        const int count = int(rows.size() / kRowBytes);
        // The page's height trims surplus rows, and 0 means that it gives none: 2200 rows read
        // with height 2156 leave 2156, with height 0 all 2200. Fewer rows than the height are kept
        // as they are.
        if (pi.height && count > pi.height) rows.resize(size_t(pi.height) * kRowBytes);
        const bool fine = pi.page_flags & KSXPAGE_FINE;
        if (maker.add_page(fax_page_of_rows(std::move(rows),
                                            std::min<int>(count, pi.height ? pi.height : count),
                                            fine, maker.fine())) <= 0) {
            // Setting r ends the loop by its condition instead of returning, so the fax file is
            // still closed.
            reason = maker.reason();
            r = -1;
        }
    }
    CLOSEFAXFILE(f, type);
    return r;
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Replaces all limits at once. A rendering already under way keeps the deadline it worked out at
// its start.
void set_intake_limits(const IntakeLimits& l) {
    limits() = l;
}

IntakeOutcome fax_file(const std::string& host_path, const std::string& document_name, HWND owner) {
    IntakeOutcome out;
    int fd = open_checked(host_path, out.reason);
    if (fd < 0) return out;
    // Declared before the maker and the rendering directory, so it is destroyed after them and the
    // descriptor serves for the whole intake.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close_fd{fd};
    // The kind is settled before begin, so an unsuitable file does not bring up Dial Fax.
    const Kind kind = kind_of(read_head(fd));
    if (kind == Kind::Unknown) {
        out.reason = "The file " + host_path +
                     " is neither a fax image nor a PDF or PostScript "
                     "document.";
        return out;
    }
    FaxMaker maker;
    const std::string name = document_name.empty() ? base_name(host_path) : document_name;
    // Must come before the pages, because maker.fine() depends on the recipients' record and
    // decides the rendering resolution.
    int r = maker.begin(name, owner);
    if (r == 0) {
        out.result = IntakeResult::Cancelled;
        return out;
    }
    if (r < 0) {
        out.reason = maker.reason();
        return out;
    }
    if (kind == Kind::Image) {
        r = add_image_pages(maker, fd, out.reason);
    } else {
        // Lives just for this branch: the maker holds the pages in memory by then, so the files
        // are gone before finish runs.
        TempDir dir;
        if (dir.path.empty()) {
            out.reason = "No private directory for the rendering can be made.";
            r = -1;
        } else {
            r = render(fd, maker.fine(), dir.path, out.reason)
                    ? add_rendered_pages(maker, dir.path, out.reason)
                    : -1;
        }
    }
    if (r < 0) {
        maker.abort();
        return out;
    }
    r = maker.finish();
    if (r > 0) {
        out.result = IntakeResult::Queued;
    } else if (r == 0) {
        out.result = IntakeResult::Cancelled;
    } else {
        out.reason = maker.reason();
    }
    return out;
}

// ---- the spool of the fax queue ----

std::string spool_directory() {
    return kestro::home() + "/spool/fax";
}

namespace {

// Moves the document out of the incoming directory, where the next pass would try it again, and
// writes the reason beside it.
void keep_failed(const std::string& spool, const std::string& file, const std::string& reason) {
    const std::string failed = spool + "/failed";
    ::mkdir(failed.c_str(), 0700);
    const std::string name = base_name(file);
    std::error_code ec;
    fs::rename(file, failed + "/" + name, ec);
    // A document that cannot be moved is deleted, for the same reason; its reason file is written
    // all the same.
    if (ec) fs::remove(file, ec);
    std::ofstream(failed + "/" + name + ".reason") << reason << "\n";
    // The newest ones are kept.
    std::vector<fs::directory_entry> docs;
    for (const auto& e : fs::directory_iterator(failed, ec))
        if (e.path().extension() != ".reason") docs.push_back(e);
    std::sort(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
        return a.last_write_time() < b.last_write_time() ||
               (a.last_write_time() == b.last_write_time() && a.path() < b.path());
    });
    // The size test in front keeps the unsigned subtraction from wrapping when there are fewer
    // than 20. With 23 documents, indexes 0 to 2, the oldest, go together with their reasons.
    for (size_t i = 0; docs.size() > kFailedKept && i < docs.size() - kFailedKept; ++i) {
        fs::remove(docs[i].path(), ec);
        fs::remove(docs[i].path().string() + ".reason", ec);
    }
}

// The job title the backend put into the name: "<job>-<title>.<ext>".
std::string title_of(const std::string& name) {
    // Cuts at the first dash and the last dot, so the title may hold both:
    // "12-Annual_report.v2.pdf" gives "Annual report.v2", and "12-.pdf" gives "Document".
    std::string t = name;
    size_t dash = t.find('-');
    if (dash != std::string::npos) t = t.substr(dash + 1);
    size_t dot = t.find_last_of('.');
    if (dot != std::string::npos) t = t.substr(0, dot);
    std::replace(t.begin(), t.end(), '_', ' ');
    return t.empty() ? "Document" : t;
}

} // namespace

int take_spooled_files(HWND owner) {
    const std::string spool = spool_directory(), incoming = spool + "/new";
    struct stat st {};
    // lstat does not follow a link, so the directory itself must be real and the user's own. A
    // missing one just means that nothing is waiting.
    if (lstat(incoming.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return 0;
    std::vector<std::string> files;
    std::error_code ec;
    // The names are gathered first because handling a file removes it from this directory. Names
    // that begin with a dot are left alone, and later arrivals wait for the next pass.
    for (const auto& e : fs::directory_iterator(incoming, ec))
        if (e.path().filename().string()[0] != '.') files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    int taken = 0;
    for (const std::string& f : files) {
        IntakeOutcome r = fax_file(f, title_of(base_name(f)), owner);
        if (r.result == IntakeResult::Failed) {
            keep_failed(spool, f, r.reason);
        } else {
            // A cancelled document is removed and counted too, so the next pass does not ask about
            // it again.
            fs::remove(f, ec);
            ++taken;
        }
    }
    return taken;
}

HTASK start_spool_intake() {
    return kestro::task::start(
        "FAXSPOOL",
        [] {
            // A job printed while the desktop was down waits in the spool; new ones are looked
            // for every second.
            UINT timer = SetTimer(0, 0, 1000, nullptr);
            MSG msg;
            take_spooled_files(0);
            // The timer has no window, so its ticks arrive as messages of this task. GetMessage
            // gives 0 on WM_QUIT, which ends the loop and lets the timer be released.
            while (GetMessage(&msg, 0, 0, 0)) {
                if (msg.message == WM_TIMER) take_spooled_files(0);
                DispatchMessage(&msg);
            }
            KillTimer(0, timer);
        },
        0, false);
}

} // namespace kestro::faxdriver
