// DOS file services: handle-based file I/O, OpenFile, temporary names, directories.
#include "kernel.h"

#include "internal.h"
#include "kestro/handles.h"
#include "kestro/host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kestro {
namespace {

// Serves DOS-style file calls with POSIX files. Paths are first translated to host paths, and an
// open then yields a File record that sits both in the handle table and in a shared list used for
// share checks, until _lclose removes it from both. Calls leave a DOS error code in this
// per-thread variable through set_error, fail or done, and dos::last_error reads it back, so one
// thread's failure does not disturb another's. Calls that change files first pass note_file_write,
// which lets a crash test stop the process at a chosen change.
thread_local int t_error = 0;

// One record per open handle. dev and ino identify the file itself, so two opens through different
// paths or links still meet in the share check.
struct File {
    int fd = -1;
    int access = 0; // 0 read, 1 write, 2 both
    int share = 0;  // OF_SHARE_* value
    dev_t dev = 0;
    ino_t ino = 0;
};

// Open files, for the share checks between handles of the one desktop process.
// Never destroyed: files may be closed from other objects' destructors at exit.
struct OpenFiles {
    // Guards list. The pointers in it do not own their File: open_host adds one and _lclose takes
    // it out before deleting the record.
    std::mutex lock;
    std::vector<File*> list;
};
OpenFiles& open_files() {
    static auto* o = new OpenFiles;
    return *o;
}

// Anything not listed becomes access denied. ENOENT always becomes file not found, so the
// directory calls turn that into path not found themselves.
int errno_to_dos(int e) {
    switch (e) {
    case ENOENT:
        return dos::kFileNotFound;
    case ENOTDIR:
        return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
        return dos::kTooManyOpenFiles;
    case EEXIST:
        return dos::kFileExists;
    case EXDEV:
        return dos::kNotSameDevice;
    default:
        return dos::kAccessDenied;
    }
}

// For calls that return a handle: records the code and gives HFILE_ERROR. done is its counterpart
// for calls that return the code itself.
HFILE fail(int e) {
    detail::set_error(e);
    return HFILE_ERROR;
}

bool reads(int access) {
    return access == 0 || access == 2;
}
bool writes(int access) {
    return access == 1 || access == 2;
}

// DOS share rules between an existing open and a new one of the same file.
bool conflicts(const File& f, int access, int share) {
    if (f.share == OF_SHARE_EXCLUSIVE || share == OF_SHARE_EXCLUSIVE) return true;
    if (f.share == OF_SHARE_DENY_WRITE && writes(access)) return true;
    if (share == OF_SHARE_DENY_WRITE && writes(f.access)) return true;
    if (f.share == OF_SHARE_DENY_READ && reads(access)) return true;
    if (share == OF_SHARE_DENY_READ && reads(f.access)) return true;
    return false;
}

bool share_conflict(dev_t dev, ino_t ino, int access, int share) {
    OpenFiles& o = open_files();
    std::lock_guard g(o.lock);
    for (const File* f : o.list)
        if (f->dev == dev && f->ino == ino && conflicts(*f, access, share)) return true;
    return false;
}

File* file_of(HFILE h) {
    return handles::get_as<File>(handles::Kind::File, h);
}

// Opens or creates a regular file and returns its handle, or HFILE_ERROR with the thread's error
// set. The order matters: arguments and share rules are checked before ::open, because O_TRUNC
// would already have emptied a file that another handle denies.
HFILE open_host(const std::string& host, int access, int share, bool create, int attribute) {
    access &= 3;
    if (access == 3) return fail(dos::kAccessDenied);
    share &= 0x70;
    if (share > OF_SHARE_DENY_NONE) return fail(dos::kAccessDenied);
    struct stat st {};
    const bool exists = ::stat(host.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return fail(dos::kAccessDenied);
    // A create is checked as access 2 whatever was asked, since it opens for reading and writing
    // further down. A file that does not exist yet cannot conflict.
    if (exists && share_conflict(st.st_dev, st.st_ino, create ? 2 : access, share))
        return fail(dos::kSharingViolation);
    int flags = O_CLOEXEC;
    if (create) {
        // Counted before ::open, so a test that stops here leaves the old contents untruncated.
        // Opening without create changes nothing and is not counted.
        note_file_write();
        access = 2;
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        flags |= access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    }
    const int fd = ::open(host.c_str(), flags, 0666);
    if (fd < 0) return fail(errno_to_dos(errno));
    // Looks at what was really opened, as the path may have changed since the first stat. It also
    // fills st for a newly created file, whose dev and ino are needed below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(dos::kAccessDenied);
    }
    // Permissions are checked at open time, so this handle can still write the new file; later
    // opens for writing meet the cleared write bits.
    if (create && (attribute & dos::kReadOnly)) ::fchmod(fd, st.st_mode & ~0222);
    auto* f = new File{fd, access, share, st.st_dev, st.st_ino};
    const HFILE h = handles::alloc(handles::Kind::File, f);
    // No handle could be given, so nothing else refers to the descriptor or the record and both
    // are released here.
    if (!h) {
        ::close(fd);
        delete f;
        return fail(dos::kTooManyOpenFiles);
    }
    {
        OpenFiles& o = open_files();
        std::lock_guard g(o.lock);
        o.list.push_back(f);
    }
    detail::set_error(0);
    return h;
}

HFILE open_dos(LPCSTR path, int access, int share, bool create, int attribute) {
    if (!path) return fail(dos::kFileNotFound);
    std::string host;
    if (int e = dos_to_host(path, host, create)) return fail(e);
    return open_host(host, access, share, create, attribute);
}

// Returns the DOS code without storing it, so the caller decides whether it becomes the thread's
// error; file_exists only compares it with 0.
int stat_dos(std::string_view path, std::string& host, struct stat& st) {
    if (int e = dos_to_host(path, host, false)) return e;
    if (::stat(host.c_str(), &st) != 0) return errno_to_dos(errno);
    return 0;
}

int done(int e) {
    detail::set_error(e);
    return e;
}

// Returns the length without the terminator when the text fits, otherwise the size needed with it,
// leaving the buffer untouched. For the 10 characters of C:\WINDOWS, size 11 copies and returns
// 10, while size 10 or a null buffer returns 11.
UINT copy_out(std::string_view s, LPSTR buffer, UINT size) {
    if (!buffer || size < s.size() + 1) return UINT(s.size() + 1);
    std::memcpy(buffer, s.data(), s.size());
    buffer[s.size()] = 0;
    return UINT(s.size());
}

} // namespace

namespace detail {
void set_error(int e) {
    t_error = e;
}

std::tm local_tm(time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}
// Seven bits of years since 1980, four of month, five of day. 15 March 1995 gives 15 << 9 | 3 << 5
// | 15 = 7791. Only the year is clamped, to keep it within its seven bits; month and day stay as
// they are.
uint16_t pack_date(const std::tm& t) {
    const int y = std::clamp(t.tm_year + 1900, 1980, 2107) - 1980;
    return uint16_t(y << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
}
// Five bits of hour, six of minute, five of half seconds. 13:45:31 gives 13 << 11 | 45 << 5 | 15 =
// 28079, which reads back as 13:45:30.
uint16_t pack_time(const std::tm& t) {
    return uint16_t(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}
} // namespace detail

namespace {
// The write counter of the crash tests: off (-1) unless a test turns it on.
std::atomic<long> g_kill_at{-1};
std::atomic<long> g_writes{0};
} // namespace

// With kill_at 0 changes are only counted; with a positive n the process dies at the nth. The
// count is reset before counting is switched on.
void count_writes(long kill_at) {
    g_writes = 0;
    g_kill_at = kill_at;
}
void stop_counting_writes() {
    g_kill_at = -1;
}
long writes_counted() {
    return g_writes;
}
// Must be called before the change it announces: the process then ends with exactly that change
// missing. SIGKILL cannot be caught, so no destructor or exit handler tidies up afterwards.
void note_file_write() {
    const long at = g_kill_at.load(std::memory_order_relaxed);
    if (at < 0) return;
    const long n = ++g_writes;
    if (at > 0 && n >= at) ::kill(::getpid(), SIGKILL);
}

namespace dos {

int last_error() {
    return t_error;
}

// out is assigned only when the path parses; on failure it keeps its old value.
int full_path(std::string_view dos_path, std::string& out) {
    detail::DosPath p;
    if (int e = detail::parse_dos_path(dos_path, p)) return done(e);
    out = detail::dos_string(p);
    return done(0);
}

bool file_exists(std::string_view dos_path) {
    std::string host;
    struct stat st {};
    return stat_dos(dos_path, host, st) == 0 && S_ISREG(st.st_mode);
}

int delete_file(std::string_view dos_path) {
    note_file_write();
    std::string host;
    struct stat st {};
    if (int e = stat_dos(dos_path, host, st)) return done(e);
    if (!S_ISREG(st.st_mode)) return done(kAccessDenied);
    // unlink asks for write permission on the directory, not on the file, so without this test a
    // read-only file would be deleted.
    if (::access(host.c_str(), W_OK) != 0) return done(kAccessDenied); // read-only attribute
    if (::unlink(host.c_str()) != 0) return done(errno_to_dos(errno));
    return done(0);
}

// Refuses an existing target, unlike replace_file. Both require one drive and compare the parsed
// drives before touching the disk.
int rename_file(std::string_view from, std::string_view to) {
    note_file_write();
    detail::DosPath a, b;
    if (int e = detail::parse_dos_path(from, a)) return done(e);
    if (int e = detail::parse_dos_path(to, b)) return done(e);
    if (a.drive != b.drive) return done(kNotSameDevice);
    std::string ha, hb;
    if (int e = detail::map_to_host(a, ha, false)) return done(e);
    if (int e = detail::map_to_host(b, hb, true)) return done(e);
    struct stat st {};
    // rename would silently replace an existing file, so any entry found under the new name stops
    // the call. lstat also sees a link whose target is gone.
    if (::lstat(hb.c_str(), &st) == 0) return done(kAccessDenied);
    if (::rename(ha.c_str(), hb.c_str()) != 0) return done(errno_to_dos(errno));
    return done(0);
}

// Puts one file in the place of another. Within one file system rename swaps the name in a single
// step, so a reader finds either the old file or the new one. A target that exists must be a
// regular file.
int replace_file(std::string_view from, std::string_view to) {
    note_file_write();
    detail::DosPath a, b;
    if (int e = detail::parse_dos_path(from, a)) return done(e);
    if (int e = detail::parse_dos_path(to, b)) return done(e);
    if (a.drive != b.drive) return done(kNotSameDevice);
    std::string ha, hb;
    if (int e = detail::map_to_host(a, ha, false)) return done(e);
    if (int e = detail::map_to_host(b, hb, true)) return done(e);
    struct stat st {};
    if (::lstat(hb.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return done(kAccessDenied);
    if (::rename(ha.c_str(), hb.c_str()) != 0) return done(errno_to_dos(errno));
    return done(0);
}

// Waits until the system has passed the file's data to the device. _hwrite keeps no buffer of its
// own, so nothing needs flushing first.
int commit_file(HFILE h) {
    File* f = file_of(h);
    if (!f) return done(kInvalidHandle);
    if (::fsync(f->fd) != 0) return done(errno_to_dos(errno));
    return done(0);
}

int make_dir(std::string_view dos_path) {
    std::string host;
    // For a directory call a missing component is reported as path not found.
    if (int e = dos_to_host(dos_path, host, true))
        return done(e == kFileNotFound ? kPathNotFound : e);
    // Every failure of mkdir, including a directory that already exists, is reported as access
    // denied.
    if (::mkdir(host.c_str(), 0777) != 0) return done(kAccessDenied);
    return done(0);
}

int remove_dir(std::string_view dos_path) {
    std::string host;
    struct stat st {};
    if (int e = stat_dos(dos_path, host, st)) return done(e == kFileNotFound ? kPathNotFound : e);
    if (!S_ISDIR(st.st_mode)) return done(kPathNotFound);
    detail::DosPath p;
    detail::parse_dos_path(dos_path, p);
    // No parts after the drive means the root directory, which must not be removed.
    if (p.parts.empty()) return done(kAccessDenied);
    // rmdir removes only an empty directory; one with entries fails and gives access denied.
    if (::rmdir(host.c_str()) != 0) return done(kAccessDenied);
    return done(0);
}

// drive is 0 for the current drive, 1 for A, 2 for B; drive_root takes the index from 0, hence the
// minus one. The two results are written only on success.
int disk_space(int drive, uint64_t& free_bytes, uint64_t& total_bytes) {
    const int d = drive == 0 ? current_drive() : drive - 1;
    std::string root;
    if (detail::drive_root(d, root)) return done(kInvalidDrive);
    struct statvfs sv {};
    if (::statvfs(root.c_str(), &sv) != 0) return done(kInvalidDrive);
    // f_bavail is the space open to ordinary users, and both block counts are in units of
    // f_frsize.
    free_bytes = uint64_t(sv.f_bavail) * sv.f_frsize;
    total_bytes = uint64_t(sv.f_blocks) * sv.f_frsize;
    return done(0);
}

namespace {
bool match_field(std::string_view p, std::string_view n) {
    size_t i = 0;
    for (; i < p.size(); ++i) {
        if (p[i] == '*') return true;
        if (i >= n.size()) {
            if (p[i] != '?') return false;
            continue;
        }
        if (p[i] != '?' && ansi::upper(p[i]) != ansi::upper(n[i])) return false;
    }
    return i >= n.size();
}
} // namespace

// The pattern is split at its first dot and the name at its last, and both halves must match. *.*
// accepts README, as the star matches an empty extension, but * alone refuses A.TXT because its
// extension half is empty.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    if (name == "." || name == "..") return pattern == name || pattern == "*.*" || pattern == "*";
    const size_t pd = pattern.find('.');
    const size_t nd = name.rfind('.');
    const std::string_view pn = pattern.substr(0, pd);
    const std::string_view pe = pd == std::string_view::npos ? "" : pattern.substr(pd + 1);
    const std::string_view nn = name.substr(0, nd);
    const std::string_view ne = nd == std::string_view::npos ? "" : name.substr(nd + 1);
    return match_field(pn, nn) && match_field(pe, ne);
}

int find_files(std::string_view pattern, uint8_t attribs, std::vector<DirEntry>& out) {
    out.clear();
    const size_t cut = pattern.find_last_of("\\/:");
    std::string dir(cut == std::string_view::npos ? "" : pattern.substr(0, cut + 1));
    std::string name(cut == std::string_view::npos ? pattern : pattern.substr(cut + 1));
    if (name.empty()) name = "*.*";
    if (dir.empty()) dir = ".";
    detail::DosPath p;
    std::string host;
    int e = detail::parse_dos_path(dir, p);
    if (!e) e = detail::map_to_host(p, host, false);
    struct stat st {};
    if (!e && (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) e = kPathNotFound;
    if (e) return done(e == kFileNotFound ? kPathNotFound : e);
    DIR* d = ::opendir(host.c_str());
    if (!d) return done(kPathNotFound);
    while (dirent* ent = ::readdir(d)) {
        const std::string n = ent->d_name;
        const bool dots = n == "." || n == "..";
        // The root has no parent in DOS, so the host's dot entries are left out there.
        if (dots && p.parts.empty()) continue;
        // stat follows links, so an entry that vanished meanwhile or a link to nothing is passed
        // over without failing the search.
        if (::stat((host + "/" + n).c_str(), &st) != 0) continue;
        DirEntry de;
        de.name = ansi::upper(n);
        if (S_ISDIR(st.st_mode))
            de.attrib |= kDirectory;
        else if (S_ISREG(st.st_mode))
            de.attrib |= kArchive;
        else
            continue;
        if (!dots && n[0] == '.') de.attrib |= kHidden;
        if (!(st.st_mode & S_IWUSR)) de.attrib |= kReadOnly;
        // Hidden, system and directory entries appear only when attribs asks for them. Read-only
        // and archive do not filter, so ordinary files are listed even with attribs 0.
        if ((de.attrib & (kHidden | kSystem | kDirectory)) & ~attribs) continue;
        if (!wildcard_match(name, n)) continue;
        // The size field has 32 bits; larger files show the highest value instead of a wrapped
        // one.
        de.size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(st.st_size);
        const std::tm tm = detail::local_tm(st.st_mtime);
        de.date = detail::pack_date(tm);
        de.time = detail::pack_time(tm);
        out.push_back(std::move(de));
    }
    ::closedir(d);
    // readdir gives no particular order, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return done(0);
}

DateTime now() {
    const int64_t s = clock::local_seconds();
    const time_t t = time_t(s);
    std::tm tm{};
    ::gmtime_r(&t, &tm); // local_seconds already holds the zone offset
    DateTime r;
    r.date = detail::pack_date(tm);
    r.time = detail::pack_time(tm);
    r.weekday = uint8_t(tm.tm_wday);
    r.hundredths = uint8_t((clock::now_ms() % 1000) / 10);
    return r;
}

} // namespace dos
} // namespace kestro

using namespace kestro;

// The low two bits of mode choose the access and the 0x70 bits the sharing; other bits are
// dropped.
HFILE _lopen(LPCSTR path, int mode) {
    return open_dos(path, mode & 3, mode & 0x70, false, 0);
}

HFILE _lcreat(LPCSTR path, int attribute) {
    return open_dos(path, 2, 0, true, attribute);
}

// Reads until count bytes or the end of the file, so a short result means the end was reached. An
// error gives -1 even when some bytes have already arrived.
LONG _hread(HFILE h, LPVOID buffer, LONG count) {
    File* f = file_of(h);
    if (!f || count < 0 || (!buffer && count > 0) || !reads(f->access)) {
        detail::set_error(f ? dos::kAccessDenied : dos::kInvalidHandle);
        return -1;
    }
    auto* p = static_cast<char*>(buffer);
    LONG got = 0;
    while (got < count) {
        const ssize_t n = ::read(f->fd, p + got, size_t(count - got));
        // A signal interrupted the call before it transferred anything, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            detail::set_error(dos::kAccessDenied);
            return -1;
        }
        if (n == 0) break;
        got += LONG(n);
    }
    detail::set_error(0);
    return got;
}

// Returns the bytes written. If an error comes after part of the data, the part's length is
// returned and the thread's error is set, so callers must compare the result with count.
LONG _hwrite(HFILE h, LPCVOID buffer, LONG count) {
    File* f = file_of(h);
    if (!f || count < 0 || (!buffer && count > 0) || !writes(f->access)) {
        detail::set_error(f ? dos::kAccessDenied : dos::kInvalidHandle);
        return -1;
    }
    // Counted once per call, however many ::write calls the loop needs, and before a zero-length
    // write cuts the file.
    note_file_write();
    if (count == 0) {
        // As DOS does: a write of nothing sets the file's end at the current position.
        const off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
        if (pos < 0 || ::ftruncate(f->fd, pos) != 0) {
            detail::set_error(dos::kAccessDenied);
            return -1;
        }
        detail::set_error(0);
        return 0;
    }
    const auto* p = static_cast<const char*>(buffer);
    LONG put = 0;
    while (put < count) {
        const ssize_t n = ::write(f->fd, p + put, size_t(count - put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            detail::set_error(dos::kAccessDenied);
            return put > 0 ? put : -1;
        }
        put += LONG(n);
    }
    detail::set_error(0);
    return put;
}

// The negative error result becomes 0xFFFF, the 16-bit form of -1.
UINT _lread(HFILE h, LPVOID buffer, UINT count) {
    const LONG n = _hread(h, buffer, count);
    return n < 0 ? UINT(0xFFFF) : UINT(n);
}

UINT _lwrite(HFILE h, LPCVOID buffer, UINT count) {
    const LONG n = _hwrite(h, buffer, count);
    return n < 0 ? UINT(0xFFFF) : UINT(n);
}

LONG _llseek(HFILE h, LONG offset, int origin) {
    File* f = file_of(h);
    if (!f || origin < 0 || origin > 2) {
        detail::set_error(f ? dos::kAccessDenied : dos::kInvalidHandle);
        return -1;
    }
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    // Remembered so that a refused seek leaves the position where it was.
    const off_t cur = ::lseek(f->fd, 0, SEEK_CUR);
    const off_t pos = ::lseek(f->fd, offset, whence);
    // The result is a signed 32-bit LONG, so positions beyond 0x7FFFFFFF cannot be returned and
    // are undone.
    if (pos < 0 || pos > 0x7FFFFFFF) {
        if (cur >= 0) ::lseek(f->fd, cur, SEEK_SET);
        detail::set_error(dos::kAccessDenied);
        return -1;
    }
    detail::set_error(0);
    return LONG(pos);
}

// Frees the handle first, then takes the record off the share list, and only then deletes it;
// share_conflict reads every listed record and must not find a deleted one.
HFILE _lclose(HFILE h) {
    File* f = file_of(h);
    if (!f || !handles::free(handles::Kind::File, h)) return fail(dos::kInvalidHandle);
    {
        OpenFiles& o = open_files();
        std::lock_guard g(o.lock);
        o.list.erase(std::remove(o.list.begin(), o.list.end(), f), o.list.end());
    }
    ::close(f->fd);
    delete f;
    detail::set_error(0);
    return 0;
}

HFILE OpenFile(LPCSTR path, LPOFSTRUCT of, UINT style) {
    if (!of) return fail(dos::kAccessDenied);
    // The name is copied out because szPathName is overwritten further down. strnlen keeps the
    // read inside the field when it has no terminator.
    std::string name = (style & OF_REOPEN)
                           ? std::string(of->szPathName, strnlen(of->szPathName, OFS_MAXPATHNAME))
                       : path ? path
                              : "";
    const BYTE saved[4] = {of->reserved[0], of->reserved[1], of->reserved[2], of->reserved[3]};
    of->cBytes = sizeof(OFSTRUCT);
    of->fFixedDisk = 1;
    // Each failure goes both into the caller's structure and into the thread's error.
    auto error = [&](int e) {
        of->nErrCode = WORD(e);
        return fail(e);
    };
    std::string full;
    if (int e = dos::full_path(name, full)) return error(e);
    std::string target = name;
    // A bare name is looked for in the current, the Windows and the system directory.
    if (name.find_first_of("\\/:") == std::string::npos && !(style & (OF_CREATE | OF_PARSE)) &&
        !dos::file_exists(full)) {
        for (const char* dir : {"C:\\WINDOWS\\", "C:\\WINDOWS\\SYSTEM\\"}) {
            std::string alt;
            if (dos::full_path(dir + name, alt) == 0 && dos::file_exists(alt)) {
                full = target = alt;
                break;
            }
        }
    }
    // The path with its terminator must fit szPathName, so this test has to precede the copy.
    if (full.size() >= OFS_MAXPATHNAME) return error(dos::kPathNotFound);
    std::memcpy(of->szPathName, full.c_str(), full.size() + 1);
    of->nErrCode = 0;
    // OF_PARSE only fills in the structure: nothing is opened and the 0 returned is no handle.
    if (style & OF_PARSE) {
        detail::set_error(0);
        return 0;
    }
    if (style & OF_DELETE) {
        if (int e = dos::delete_file(target)) return error(e);
        // The file is gone, so this 1 only means success and must not be closed.
        return 1;
    }
    const bool create = style & OF_CREATE;
    HFILE h = open_dos(target.c_str(), style & 3, style & 0x70, create, 0);
    if (h == HFILE_ERROR) return error(dos::last_error());
    struct stat st {};
    File* f = file_of(h);
    ::fstat(f->fd, &st);
    const std::tm tm = detail::local_tm(st.st_mtime);
    const uint16_t d = detail::pack_date(tm), t = detail::pack_time(tm);
    // Date then time, low byte first: date 7791 is 0x1E6F and stored as 6F 1E, time 28079 is
    // 0x6DAF and stored as AF 6D.
    const BYTE stamp[4] = {BYTE(d), BYTE(d >> 8), BYTE(t), BYTE(t >> 8)};
    // OF_VERIFY compares the file's stamp with the one the structure came in with. A different
    // file time counts as file not found, and the handle just opened is closed again.
    if ((style & OF_VERIFY) && std::memcmp(saved, stamp, 4) != 0) {
        _lclose(h);
        return error(dos::kFileNotFound);
    }
    std::memcpy(of->reserved, stamp, 4);
    if (style & OF_EXIST) _lclose(h); // the closed handle's value still says "found"
    detail::set_error(0);
    return h;
}

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
    return copy_out("C:\\WINDOWS", buffer, size);
}

UINT GetSystemDirectory(LPSTR buffer, UINT size) {
    return copy_out("C:\\WINDOWS\\SYSTEM", buffer, size);
}

namespace {
std::string temp_dir() {
    return host_setting("TEMP", "C:\\WINDOWS\\TEMP");
}
} // namespace

// The argument is ignored; the letter comes from the temporary directory, or is C when that path
// does not parse.
BYTE GetTempDrive(char) {
    std::string full;
    if (dos::full_path(temp_dir(), full) != 0) return 'C';
    return BYTE(full[0]);
}

// A nonzero unique only builds the name and creates no file. With 0 a free number is searched for
// and an empty file is created under it. Returns the number used, or 0 on failure.
UINT GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR out) {
    std::string dir;
    if (drive & TF_FORCEDRIVE) {
        // The flag bit is stripped to leave the letter: 0xC4 becomes D, and the directory D:\.
        const char d = ansi::upper(char(drive & 0x7F));
        dir = std::string(1, d) + ":\\";
    } else {
        dir = temp_dir();
        if (dir.empty()) dir = "C:\\";
        if (!dos::file_exists(dir)) dos::make_dir(dir); // the default one may be missing
    }
    if (dir.back() != '\\') dir += '\\';
    // A tilde, at most three prefix characters and four hex digits make the eight characters of a
    // DOS name: prefix KES and number 0x1A give ~KES001A.TMP.
    std::string pre = prefix ? std::string(prefix, strnlen(prefix, 3)) : "";
    auto build = [&](UINT u) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", unsigned(u));
        std::string full;
        if (dos::full_path(dir + "~" + pre + hex + ".TMP", full) != 0) return std::string();
        return full;
    };
    std::string name;
    if (unique != 0) {
        name = build(unique);
    } else {
        UINT u = UINT(clock::now_ms());
        // u has 16 bits and wraps from 0xFFFF to 0, so 0x10000 tries visit each number once from
        // any start. 0 is skipped because it means failure to the caller.
        for (int tries = 0; tries < 0x10000; ++tries, ++u) {
            if (u == 0) continue;
            name = build(u);
            std::string host;
            if (name.empty() || dos_to_host(name, host, true) != 0) return 0;
            // O_EXCL makes test and creation one step, so two programs cannot both get the same
            // name.
            const int fd = ::open(host.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                unique = u;
                break;
            }
            // Only a name already taken is worth another try; other errors would most likely
            // repeat for every number.
            if (errno != EEXIST) return 0;
        }
        if (unique == 0) return 0;
    }
    if (name.empty()) return 0;
    if (out) std::memcpy(out, name.c_str(), name.size() + 1);
    return unique;
}

unsigned _dos_getdiskfree(unsigned drive, diskfree_t* out) {
    uint64_t free_bytes = 0, total = 0;
    if (!out || drive > 26) return dos::kInvalidDrive;
    if (int e = dos::disk_space(int(drive), free_bytes, total)) return unsigned(e);
    // DOS reports 16-bit cluster counts: 32 KB clusters, so at most 2 GB show.
    constexpr uint64_t cluster = 64 * 512;
    out->bytes_per_sector = 512;
    out->sectors_per_cluster = 64;
    // Part clusters are dropped and the count is capped: 10 GB free is 327680 clusters and shows
    // as 65535.
    out->avail_clusters = WORD(std::min<uint64_t>(free_bytes / cluster, 0xFFFF));
    out->total_clusters = WORD(std::min<uint64_t>(total / cluster, 0xFFFF));
    return 0;
}

void _dos_getdate(dosdate_t* date) {
    if (!date) return;
    const dos::DateTime n = dos::now();
    // Undoes pack_date: 7791 & 31 is day 15, 7791 >> 5 & 15 is month 3, and 7791 >> 9 is 15, so
    // the year is 1995.
    date->day = BYTE(n.date & 31);
    date->month = BYTE((n.date >> 5) & 15);
    date->year = WORD(1980 + (n.date >> 9));
    date->dayofweek = n.weekday;
}

void _dos_gettime(dostime_t* time) {
    if (!time) return;
    const dos::DateTime n = dos::now();
    time->hour = BYTE(n.time >> 11);
    time->minute = BYTE((n.time >> 5) & 63);
    // The packed time keeps seconds in two-second steps; this service has them whole.
    const int64_t s = clock::local_seconds();
    // The remainder of a negative number is negative in C++; adding 60 keeps the second within 0
    // to 59, so -1 gives 59.
    time->second = BYTE(((s % 60) + 60) % 60);
    time->hsecond = n.hundredths;
}

// A 32-bit millisecond count spans about 49.7 days before it wraps, so measure intervals by
// unsigned subtraction, not by comparing two values.
DWORD GetTickCount() {
    return clock::now_ms();
}
DWORD GetCurrentTime() {
    return clock::now_ms();
}
