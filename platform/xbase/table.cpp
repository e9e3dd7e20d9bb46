// .dbf tables and the exported kit calls.
//
// One shared table object per file (by device and inode) holds the descriptor, the file and the
// open indexes, so that every handle on the same file sees the same rows and keys. Rows are
// written through: a new row goes to the end of the file before the header count names it. An
// index file is marked behind its table before its first change; when it is closed and at
// D4UNLOCK_ALL the blocks that changed are written in place and the mark is cleared. A new
// index, one rebuilt and one whose layout we do not know are written whole (new file, then
// rename). An index marked or out of step with its table at open is rebuilt. Closed tables and
// indexes stay in memory while their files do not change, so that the next open needs no read.
#include "xbase.h"
#include "xbase_host.h"
#include "engine.h"

#include "kestro/host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace xbase;

namespace {

constexpr uint8_t kEof = 0x1A;
constexpr uint32_t kInitMagic = 0x34444243;

std::recursive_mutex& engine_mutex() {
    static std::recursive_mutex m;
    return m;
}

bool g_host_paths = false;

// What a file looked like when we last wrote or read it.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    long mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(const struct stat& st) {
    return {st.st_dev,          st.st_ino,
            st.st_size,         long(st.st_mtim.tv_sec),
            st.st_mtim.tv_nsec, long(st.st_ctim.tv_sec),
            st.st_ctim.tv_nsec};
}

Stamp stamp_fd(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? stamp_of(st) : Stamp{};
}

Stamp stamp_path(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? stamp_of(st) : Stamp{};
}

struct OpenIndex {
    std::string path;
    MdxImage image;
    bool production = false;
    bool dirty = false;
    int refs = 0;
    uint64_t fields_id = 0; // of the field list its expressions are bound to
    Stamp stamp;            // the file as last read or written
};

// A closed index kept in memory with the stamps of its file and its table's, so that opening
// it again while neither file changed needs no read.
struct Parked {
    std::unique_ptr<OpenIndex> ix;
    Stamp mdx, dbf;
    uint64_t seq = 0; // the table's write count when it was closed
    uint64_t used = 0;
};

struct Table {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    int fd = -1;
    int refs = 0;
    std::vector<uint8_t> header; // bytes [0, header length): descriptor and what follows it
    uint16_t hdrlen = 0, reclen = 0;
    uint32_t count = 0;
    std::vector<FieldDef> fields;
    uint64_t fields_id = 0; // names this field list (its storage) while the table is kept
    std::vector<std::unique_ptr<OpenIndex>> indexes;
    std::vector<DATA4*> users;
    int lock_depth = 0;
    int lock_state = 0; // during a call: 0 not taken yet, 1 held, -1 refused
    const CODE4* lock_code = nullptr;
    bool written = false;
    // Rows read before, in pages of whole rows; every write of ours goes through it.
    std::vector<std::vector<uint8_t>> pages;
    size_t cached = 0;
    Stamp opened;               // the table file as opened
    Stamp known;                // the file as the last call that held its lock left it
    Stamp folder;               // its folder when we last looked for copies left beside it
    bool foreign = false;       // someone else changed the file while it was open
    uint64_t seq = 0;           // rows written since
    std::vector<Parked> parked; // indexes closed while the table stayed open
};

constexpr size_t kPageBytes = 16 * 1024; // small: a short call reads one page
constexpr size_t kCacheBytes = 64 * 1024 * 1024;

std::map<std::pair<dev_t, ino_t>, Table*>& tables() {
    static std::map<std::pair<dev_t, ino_t>, Table*> m;
    return m;
}

// Indexes of closed tables, by index path; the oldest go first past these bounds.
constexpr size_t kParkedMax = 32;
constexpr size_t kParkedBytes = 64u << 20;

// A closed table's header and rows, kept with the stamp its file had when it was closed, and its
// descriptor, so that opening it again needs neither an open nor a read.
struct ParkedTable {
    std::string path;
    int fd = -1;
    std::vector<uint8_t> header;
    uint16_t hdrlen = 0, reclen = 0;
    uint32_t count = 0;
    std::vector<FieldDef> fields;
    uint64_t fields_id = 0;
    std::vector<std::vector<uint8_t>> pages;
    size_t cached = 0;
    Stamp stamp, folder;
    uint64_t used = 0;
};

constexpr size_t kParkedTablesMax = 32;

using ParkedTables = std::map<std::pair<dev_t, ino_t>, ParkedTable>;

ParkedTables& parked_tables() {
    static auto* m = new ParkedTables;
    return *m;
}

// Closing a descriptor drops the process's locks on the file; a parked table's file is open
// nowhere else in the engine, so closing its descriptor drops none of ours.
void unpark_table(ParkedTables::iterator it) {
    if (it->second.fd >= 0) ::close(it->second.fd);
    parked_tables().erase(it);
}

// True when a later change of the file is sure to give it another stamp: its times lie before
// the current tick of the clock the file system stamps with.
bool stamp_settled(const Stamp& st) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    auto before = [&](long s, long ns) {
        return s < long(now.tv_sec) || (s == long(now.tv_sec) && ns < now.tv_nsec);
    };
    return before(st.mtime_s, st.mtime_ns) && before(st.ctime_s, st.ctime_ns);
}

std::map<std::string, Parked>& parked_indexes() {
    static auto* m = new std::map<std::string, Parked>; // outlives static destructors
    return *m;
}

size_t key_bytes(const OpenIndex& ix) {
    size_t n = 0;
    for (auto& tag : ix.image.tags)
        n += tag->keys.size() * tag->keys.item();
    return n;
}

void park(const std::string& path, Parked p) {
    static uint64_t clock = 0;
    auto& m = parked_indexes();
    p.used = ++clock;
    m[path] = std::move(p);
    for (;;) {
        size_t bytes = 0;
        auto oldest = m.end();
        for (auto it = m.begin(); it != m.end(); ++it) {
            bytes += key_bytes(*it->second.ix);
            if (oldest == m.end() || it->second.used < oldest->second.used) oldest = it;
        }
        if (m.size() <= kParkedMax && bytes <= kParkedBytes) break;
        m.erase(oldest);
    }
}

} // namespace

struct EXPR4 {
    const std::string* source;
};

struct TAG4 {
    INDEX4* owner;
    TagDef* tag;
    EXPR4 expr, filter;
};

struct INDEX4 {
    DATA4* data;
    OpenIndex* index;
    std::vector<std::unique_ptr<TAG4>> tags;
};

struct FIELD4 {
    DATA4* data;
    size_t index;
    std::string text;
};

struct DATA4 {
    CODE4* code;
    Table* t;
    std::vector<uint8_t> rec, old; // record buffer, and the row as it is in the file
    std::vector<uint8_t> scratch;
    long recno = 0; // 0 none; count + 1 at end of file
    bool eof = false;
    bool changed = false;
    bool appending = false;
    bool lazy = false;    // rec and old not copied yet: the row is in the table's cached pages
    std::string dos_name; // the absolute DOS name it was opened by, without an extension
    int lazy_reads = 0;   // fields read from the cache since
    TAG4* selected = nullptr;
    std::vector<uint8_t> item; // selected tag's entry of the current row
    uint64_t item_version = ~uint64_t(0);
    KeyStore::Pos item_pos;
    std::vector<FIELD4> fields; // sized once at open: handles into it stay valid
    std::vector<std::unique_ptr<INDEX4>> indexes;
};

namespace {

int report(CODE4* c, int code, bool flag, const std::string& what) {
    if (!c) return code;
    c->errorCode = int16_t(code);
    if (flag && !c->errOff) std::fprintf(stderr, "dBASE engine: %s (%d)\n", what.c_str(), code);
    return code;
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

bool write_all(int fd, const void* data, size_t len, off_t at) {
    kestro::note_file_write();
    auto p = static_cast<const uint8_t*>(data);
    while (len) {
        ssize_t n = ::pwrite(fd, p, len, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= size_t(n);
        at += n;
    }
    return true;
}

bool read_all(int fd, void* data, size_t len, off_t at) {
    auto p = static_cast<uint8_t*>(data);
    while (len) {
        ssize_t n = ::pread(fd, p, len, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= size_t(n);
        at += n;
    }
    return true;
}

void put_today(uint8_t* p) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    p[0] = uint8_t(tm.tm_year);
    p[1] = uint8_t(tm.tm_mon + 1);
    p[2] = uint8_t(tm.tm_mday);
}

// Writes a whole file beside its final name, flushes it and renames it over the old one.
bool replace_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    bool ok = write_all(fd, data.data(), data.size(), 0) && ::fsync(fd) == 0;
    struct stat old {};
    ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644);
    ok = ::close(fd) == 0 && ok;
    if (ok) kestro::note_file_write();
    if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    size_t slash = path.find_last_of('/');
    int dir = ::open(slash == std::string::npos ? "." : path.substr(0, slash + 1).c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) { // the rename itself reaches the disk
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// ---- names ----

std::string with_extension(const char* name, const char* ext) {
    std::string s(name);
    size_t slash = s.find_last_of("\\/:");
    size_t file = slash == std::string::npos ? 0 : slash + 1;
    if (s.find('.', file) != std::string::npos) return s;
    bool upper = false, lower = false;
    for (size_t i = file; i < s.size(); ++i) {
        upper |= s[i] >= 'A' && s[i] <= 'Z';
        lower |= s[i] >= 'a' && s[i] <= 'z';
    }
    std::string e(ext);
    if (upper && !lower)
        for (auto& c : e)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    return s + e;
}

// Maps a kit name onto a host path: DOS paths through the desktop's drive mapping. folder, when
// given, gets what the mapping saw of the file's folder (st_ino 0: nothing).
int host_path(const std::string& name, bool for_create, std::string& out,
              struct stat* folder = nullptr) {
    if (folder) *folder = {};
    if (name.empty() || name.find('\0') != std::string::npos) return 2;
    if (g_host_paths && name[0] == '/') {
        out = name;
        return 0;
    }
    return kestro::dos_to_host(name, out, for_create, folder);
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string b = path.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = b.find('.');
    if (dot != std::string::npos) b.resize(dot);
    for (auto& c : b)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return b;
}

std::string replace_extension(const std::string& path, const char* ext) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                           ? path.substr(0, dot)
                           : path;
    std::string old = path.substr(stem.size());
    bool lower = old.empty() ||
                 std::any_of(old.begin(), old.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    std::string e(ext);
    if (!lower)
        for (auto& c : e)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    return stem + e;
}

bool same_name(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    while (n && b[n - 1] == ' ')
        --n;
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// ---- the call lock ----

// An advisory lock on the whole file, tried as often as the settings say.
bool lock_file(int fd, const CODE4* code) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int attempts = code ? int(code->lockAttempts) : int(WAIT4EVER);
    for (int i = 0;; ++i) {
        if (::fcntl(fd, attempts == WAIT4EVER ? F_SETLKW : F_SETLK, &fl) == 0) return true;
        if (errno == EINTR) continue;
        if ((errno != EACCES && errno != EAGAIN) || i + 1 >= std::max(1, attempts)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void unlock_file(int fd) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    ::fcntl(fd, F_SETLK, &fl);
}

// Takes the call's file lock before the first access to the file; a call served from memory
// does not touch the file and so needs none.
bool file_lock(Table& t) {
    if (t.lock_depth == 0) return true;
    if (t.lock_state == 0) {
        t.lock_state = lock_file(t.fd, t.lock_code) ? 1 : -1;
        if (t.lock_state == 1 && stamp_fd(t.fd) != t.known) t.foreign = true;
    }
    return t.lock_state == 1;
}

// Holds the engine for one call, and the advisory write lock on the table file from its first
// access to the file (at once when eager) to the end of the call.
class CallLock {
  public:
    CallLock(Table* t, CODE4* code, bool eager = true) : t_(t), guard_(engine_mutex()) {
        if (!t_) return;
        if (t_->lock_depth++ == 0) {
            t_->lock_code = code;
            t_->lock_state = 0;
        }
        if (eager && !file_lock(*t_)) failed_ = true;
    }
    ~CallLock() {
        if (!t_ || --t_->lock_depth > 0) return;
        if (t_->lock_state == 1) {
            t_->known = stamp_fd(t_->fd);
            unlock_file(t_->fd);
        }
        t_->lock_state = 0;
    }
    bool failed() const { return failed_; }

  private:
    Table* t_;
    std::lock_guard<std::recursive_mutex> guard_;
    bool failed_ = false;
};

// ---- reading a table ----

bool parse_header(Table& t, off_t file_size, std::string* err) {
    auto fail = [&](const char* why) {
        *err = why;
        return false;
    };
    uint8_t h[32];
    if (file_size < 33 || !read_all(t.fd, h, 32, 0)) return fail("file shorter than a header");
    if (h[0] != 0x03 && h[0] != 0x83 && h[0] != 0x8B) return fail("not a dBASE III/IV table");
    t.count = get32(h + 4);
    t.hdrlen = get16(h + 8);
    t.reclen = get16(h + 10);
    if (t.hdrlen < 33 || off_t(t.hdrlen) > file_size) return fail("bad header length");
    if (t.reclen < 2) return fail("bad record length");
    t.header.resize(t.hdrlen);
    if (!read_all(t.fd, t.header.data(), t.hdrlen, 0)) return fail("header cannot be read");
    t.fields.clear();
    uint32_t offset = 1;
    size_t at = 32;
    for (;;) {
        if (at >= t.hdrlen) return fail("field list without terminator");
        if (t.header[at] == 0x0D) break;
        if (at + 32 > t.hdrlen) return fail("field list runs past the header");
        const uint8_t* d = &t.header[at];
        FieldDef f;
        size_t n = 0;
        while (n < 11 && d[n])
            ++n;
        f.name.assign(reinterpret_cast<const char*>(d), std::min<size_t>(n, 10));
        while (!f.name.empty() && f.name.back() == ' ')
            f.name.pop_back();
        for (auto& c : f.name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        f.type = char(d[11]);
        f.len = d[16];
        f.dec = d[17];
        bool ok = !f.name.empty();
        switch (f.type) {
        case 'C':
            ok = ok && f.len >= 1;
            break;
        case 'N':
        case 'F':
            ok = ok && f.len >= 1 && f.len <= 20 && f.dec < f.len;
            break;
        case 'L':
            ok = ok && f.len == 1;
            break;
        case 'D':
            ok = ok && f.len == 8;
            break;
        case 'M':
            ok = ok && f.len == 10;
            break;
        default:
            ok = false;
        }
        if (!ok) return fail("bad field descriptor");
        f.offset = offset;
        offset += f.len;
        t.fields.push_back(std::move(f));
        at += 32;
    }
    static uint64_t fields_ids = 0;
    t.fields_id = ++fields_ids;
    if (t.fields.empty()) return fail("table without fields");
    if (offset != t.reclen) return fail("record length disagrees with the fields");
    if (off_t(t.hdrlen) + off_t(t.count) * t.reclen > file_size)
        return fail("file shorter than its rows");
    return true;
}

// Removes what a writer killed in the middle (a pack, an index or memo write) left beside the
// file: copies named as replace_file names them, the file's name and six mkstemp characters.
// Called with the table's lock held, so that no writer is still at work on them.
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

void remove_stale_copies(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = folder_of(path);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    DIR* d = ::opendir(folder.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() != name.size() + 6 || n.compare(0, name.size(), name) != 0) continue;
        const bool ours = std::all_of(n.begin() + long(name.size()), n.end(), [](char ch) {
            return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
        });
        struct stat st {};
        const std::string full = folder + (slash == std::string::npos ? "/" : "") + n;
        if (ours && ::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
    }
    ::closedir(d);
}

// Takes a parked table's header, rows and descriptor into t.
void take_parked_table(Table& t, ParkedTable& k) {
    t.header = std::move(k.header);
    t.hdrlen = k.hdrlen;
    t.reclen = k.reclen;
    t.count = k.count;
    t.fields = std::move(k.fields); // moved, so that the storage expressions point into stays
    t.fields_id = k.fields_id;
    t.pages = std::move(k.pages);
    t.cached = k.cached;
}

Table* share_table(const std::string& path, const CODE4* c, int* code, std::string* err,
                   const struct stat* dir) {
    const Stamp folder = dir && dir->st_ino ? stamp_of(*dir) : stamp_path(folder_of(path));
    ParkedTables& parked = parked_tables();
    // While the folder keeps the stamp it had when the table was parked (settled then), no name
    // in it came, went or was renamed: the path still names the parked file, which no open
    // table shares. Its own settled stamp unchanged, no write can have happened since.
    for (auto it = parked.begin(); it != parked.end(); ++it) {
        ParkedTable& k = it->second;
        if (k.path != path) continue;
        if (k.fd >= 0 && folder.size >= 0 && k.folder == folder && stamp_fd(k.fd) == k.stamp) {
            auto t = std::make_unique<Table>();
            t->path = path;
            t->dev = it->first.first;
            t->ino = it->first.second;
            t->fd = k.fd;
            take_parked_table(*t, k);
            t->folder = folder;
            t->refs = 1;
            t->opened = t->known = k.stamp;
            parked.erase(it);
            tables()[std::make_pair(t->dev, t->ino)] = t.get();
            return t.release();
        }
        break;
    }
    // A table open already is shared without a second descriptor: closing one would drop the
    // process's locks on the file.
    struct stat st {};
    const bool found = ::stat(path.c_str(), &st) == 0;
    if (found) {
        auto it = tables().find(std::make_pair(st.st_dev, st.st_ino));
        if (it != tables().end()) {
            ++it->second->refs;
            return it->second;
        }
    }
    auto kept = found ? parked.find(std::make_pair(st.st_dev, st.st_ino)) : parked.end();
    for (auto it = parked.begin(); it != parked.end();) // files the path no longer names
        if (it != kept && it->second.path == path)
            unpark_table(it++);
        else
            ++it;
    // No copy can have been left beside the file while its folder kept its stamp.
    const bool folder_kept =
        kept != parked.end() && folder.size >= 0 && kept->second.folder == folder;
    auto t = std::make_unique<Table>();
    t->path = path;
    int fd = -1;
    if (kept != parked.end()) {
        std::swap(fd, kept->second.fd); // the same file: its descriptor serves
    } else {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) {
        if (kept != parked.end()) parked.erase(kept);
        *code = errno == ENOENT ? r4noOpen : e4open;
        *err = "cannot open " + path;
        return nullptr;
    }
    ::fstat(fd, &st);
    auto key = std::make_pair(st.st_dev, st.st_ino);
    if (!lock_file(fd, c)) {
        ::close(fd);
        if (kept != parked.end()) parked.erase(kept);
        *code = r4locked;
        *err = path + " is locked";
        return nullptr;
    }
    t->dev = st.st_dev;
    t->ino = st.st_ino;
    t->fd = fd;
    ::fstat(fd, &st); // as locked
    bool ok = true;
    if (!folder_kept) {
        for (const char* ext : {"", ".mdx", ".dbt"})
            remove_stale_copies(*ext ? replace_extension(path, ext) : path);
    }
    t->folder = folder;
    if (kept != parked.end() && kept->first == key && kept->second.stamp == stamp_of(st))
        take_parked_table(*t, kept->second);
    else
        ok = parse_header(*t, st.st_size, err);
    if (kept != parked.end()) unpark_table(kept);
    unlock_file(fd);
    if (!ok) {
        ::close(fd);
        *code = e4data;
        *err += ": " + path;
        return nullptr;
    }
    t->refs = 1;
    t->opened = t->known = stamp_of(st);
    tables()[key] = t.get();
    return t.release();
}

// Notes the table file as our last write left it, while the call lock is still held.
void stamp_parked(Table& t) {
    // Without the lock another process may be writing: what we saw last under it holds.
    Stamp now = t.lock_state == 1 ? stamp_fd(t.fd) : t.known;
    for (auto& p : t.parked)
        p.dbf = now;
}

void park_table(Table& t) {
    static uint64_t clock = 0;
    auto& m = parked_tables();
    ParkedTable& k = m[std::make_pair(t.dev, t.ino)];
    if (k.fd >= 0) ::close(k.fd);
    k.path = t.path;
    k.fd = t.fd;
    t.fd = -1;
    k.header = std::move(t.header);
    k.hdrlen = t.hdrlen;
    k.reclen = t.reclen;
    k.count = t.count;
    k.fields = std::move(t.fields);
    k.fields_id = t.fields_id;
    k.pages = std::move(t.pages);
    k.cached = t.cached;
    k.stamp = t.known;
    k.folder = stamp_settled(t.folder) ? t.folder : Stamp{};
    k.used = ++clock;
    for (;;) {
        size_t bytes = 0;
        auto oldest = m.end();
        for (auto it = m.begin(); it != m.end(); ++it) {
            bytes += it->second.cached;
            if (oldest == m.end() || it->second.used < oldest->second.used) oldest = it;
        }
        if (m.size() <= kParkedTablesMax && bytes <= kCacheBytes) break;
        unpark_table(oldest);
    }
}

void release_table(Table* t) {
    if (--t->refs > 0) return;
    for (auto& p : t->parked)
        if (p.seq == t->seq && p.dbf.size >= 0) {
            std::string path = p.ix->path;
            park(path, std::move(p));
        }
    tables().erase(std::make_pair(t->dev, t->ino));
    if (!t->foreign && t->known.size >= 0 && stamp_settled(t->known)) park_table(*t);
    if (t->fd >= 0) ::close(t->fd);
    delete t;
}

size_t rows_per_page(const Table& t) {
    return std::max<size_t>(1, kPageBytes / t.reclen);
}

bool read_row(Table& t, uint32_t recno, uint8_t* out) {
    size_t per = rows_per_page(t), page = (recno - 1) / per, at = (recno - 1) % per;
    if (page >= t.pages.size()) t.pages.resize(page + 1);
    auto& p = t.pages[page];
    if (p.size() < (at + 1) * t.reclen) {
        if (!file_lock(t)) return false;
        size_t rows = std::min<size_t>(per, t.count - page * per);
        if (t.cached + rows * t.reclen > kCacheBytes) {
            t.pages.assign(t.pages.size(), {});
            t.cached = 0;
        }
        std::vector<uint8_t> fresh(rows * t.reclen);
        if (!read_all(t.fd, fresh.data(), fresh.size(),
                      off_t(t.hdrlen) + off_t(page * per) * t.reclen))
            return false;
        t.cached += fresh.size() - p.size();
        p.swap(fresh);
    }
    std::memcpy(out, p.data() + at * t.reclen, t.reclen);
    return true;
}

// The cached bytes of a row, or null when its page is not in memory.
const uint8_t* cached_row(const Table& t, uint32_t recno) {
    size_t per = rows_per_page(t), page = (recno - 1) / per, at = (recno - 1) % per;
    if (page >= t.pages.size() || t.pages[page].size() < (at + 1) * t.reclen) return nullptr;
    return t.pages[page].data() + at * t.reclen;
}

// Keeps a cached page in step with a row we wrote (or appended right after its last row).
void cache_row(Table& t, uint32_t recno, const uint8_t* row) {
    size_t per = rows_per_page(t), page = (recno - 1) / per, at = (recno - 1) % per;
    if (page >= t.pages.size()) return;
    auto& p = t.pages[page];
    if (p.size() >= (at + 1) * t.reclen)
        std::memcpy(p.data() + at * t.reclen, row, t.reclen);
    else if (p.size() == at * t.reclen && !p.empty()) {
        p.insert(p.end(), row, row + t.reclen);
        t.cached += t.reclen;
    }
}

// ---- keys ----

bool tags_writable(Table& t, std::string* why) {
    for (auto& ix : t.indexes)
        for (auto& tag : ix->image.tags)
            if (!tag->expr) {
                *why = "tag " + tag->name + ": " + tag->problem;
                return false;
            }
    return true;
}

// The first change after an index was written marks the file as behind its table, so that an
// index left so by a crash is rebuilt at its next open. The mark reaches the disk before any
// block changes, so that a power loss cannot leave changed blocks under a clean mark.
void mark_dirty(Table& t) {
    for (auto& ix : t.indexes) {
        if (ix->dirty) continue;
        ix->dirty = true;
        int fd = ::open(ix->path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;
        uint8_t one = 1;
        write_all(fd, &one, 1, kMdxInUseAt);
        ::fdatasync(fd);
        ::close(fd);
    }
}

void add_key(TagDef& tag, const uint8_t* item) {
    if (tag.unique && tag.keys.contains_key(item)) return; // a unique tag keeps the first
    tag.keys.insert(item);
}

void add_keys(Table& t, const uint8_t* rec, uint32_t recno) {
    uint8_t buf[260];
    for (auto& ix : t.indexes)
        for (auto& tag : ix->image.tags)
            if (tag->make_key(rec, recno, buf)) add_key(*tag, buf);
    mark_dirty(t);
}

// Moves the keys of a changed row; a key that did not change stays where it is.
void move_keys(Table& t, const uint8_t* before, const uint8_t* after, uint32_t recno) {
    uint8_t a[260], b[260];
    for (auto& ix : t.indexes)
        for (auto& tag : ix->image.tags) {
            bool had = tag->make_key(before, recno, a), has = tag->make_key(after, recno, b);
            if (had && has && std::memcmp(a, b, tag->keys.item()) == 0) continue;
            if (had) tag->keys.erase(a);
            if (has) add_key(*tag, b);
        }
    mark_dirty(t);
}

// Rebuilds the keys of the given tags from every row of the table.
bool rebuild(Table& t, const std::vector<TagDef*>& tags) {
    for (auto* tag : tags) {
        tag->keys.clear();
        tag->layout.valid = false;
    }
    const size_t batch = std::max<size_t>(1, (1 << 20) / t.reclen);
    std::vector<uint8_t> rows(batch * t.reclen);
    std::vector<std::vector<uint8_t>> items(tags.size());
    uint8_t buf[260];
    for (uint32_t r = 1; r <= t.count;) {
        uint32_t n = uint32_t(std::min<size_t>(batch, t.count - r + 1));
        if (!read_all(t.fd, rows.data(), size_t(n) * t.reclen,
                      off_t(t.hdrlen) + off_t(r - 1) * t.reclen))
            return false;
        for (uint32_t k = 0; k < n; ++k)
            for (size_t i = 0; i < tags.size(); ++i)
                if (tags[i]->make_key(&rows[size_t(k) * t.reclen], r + k, buf))
                    items[i].insert(items[i].end(), buf, buf + tags[i]->keys.item());
        r += n;
    }
    for (size_t i = 0; i < tags.size(); ++i) {
        TagDef& tag = *tags[i];
        size_t il = tag.keys.item();
        size_t n = items[i].size() / il;
        std::vector<uint32_t> order(n);
        for (uint32_t k = 0; k < n; ++k)
            order[k] = k;
        const uint8_t* base = items[i].data();
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return std::memcmp(base + size_t(a) * il, base + size_t(b) * il, il) < 0;
        });
        std::vector<uint8_t> sorted;
        sorted.reserve(items[i].size());
        const uint8_t* prev = nullptr;
        size_t slen = tag.sort_len();
        for (uint32_t k : order) {
            const uint8_t* it = base + size_t(k) * il;
            if (tag.unique && prev && std::memcmp(prev, it, slen) == 0) continue;
            sorted.insert(sorted.end(), it, it + il);
            prev = it;
        }
        tag.keys.load_sorted(std::move(sorted));
    }
    return true;
}

// Writes the blocks that changed in place and then clears the file's behind-its-table mark (set
// before the first change); a file whose layout we do not know is written whole.
bool write_index(Table& t, OpenIndex& ix) {
    if (!ix.dirty) return true;
    int fd = ::open(ix.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        bool io_error = false;
        bool done = mdx_update(ix.image, fd, &io_error);
        // Every block is on the disk before the mark is cleared.
        done = done && ::fdatasync(fd) == 0;
        uint8_t zero = 0;
        done = done && write_all(fd, &zero, 1, kMdxInUseAt);
        ::close(fd);
        if (done) {
            ix.dirty = false;
            ix.stamp = stamp_path(ix.path);
            return true;
        }
        for (auto& tag : ix.image.tags)
            tag->layout.valid = false;
    }
    if (!replace_file(ix.path, mdx_write_layout(ix.image, base_name(t.path)))) return false;
    ix.dirty = false;
    ix.stamp = stamp_path(ix.path);
    return true;
}

bool set_production_flag(Table& t, bool on) {
    uint8_t v = on ? 1 : 0;
    if (t.header[28] == v) return true;
    t.header[28] = v;
    return write_all(t.fd, &v, 1, 28);
}

// ---- the cursor ----

bool row_valid(const DATA4* d) {
    return d->recno >= 1 && d->recno <= long(d->t->count) && !d->appending;
}

void set_item(DATA4* d);

// Copies a row that go_row left in the cache into the record buffer.
int fill(DATA4* d) {
    if (!d->lazy) return 0;
    CallLock lock(d->t, d->code, false);
    d->lazy = false;
    d->rec.resize(d->t->reclen);
    if (!read_row(*d->t, uint32_t(d->recno), d->rec.data())) {
        std::fill(d->rec.begin(), d->rec.end(), ' ');
        d->old = d->rec;
        return d->t->lock_state < 0 ? report(d->code, r4locked, false, "table locked")
                                    : report(d->code, e4read, true, "read failed");
    }
    d->old = d->rec;
    return 0;
}

// Copies bytes of the current row. A row read field by field is copied whole after a few.
void row_bytes(DATA4* d, size_t offset, size_t len, void* out) {
    if (d->lazy) {
        std::lock_guard<std::recursive_mutex> g(engine_mutex());
        const uint8_t* row = ++d->lazy_reads <= 2 ? cached_row(*d->t, uint32_t(d->recno)) : nullptr;
        if (row) {
            std::memcpy(out, row + offset, len);
            return;
        }
        fill(d);
    }
    std::memcpy(out, d->rec.data() + offset, len);
}

// Writes the changed row back and moves its keys.
int flush_row(DATA4* d) {
    if (d->appending) {
        d->appending = false; // an append not completed is dropped
        d->changed = false;
        d->rec = d->old;
        return 0;
    }
    if (!d->changed || !row_valid(d)) return 0;
    Table& t = *d->t;
    std::string why;
    if (!tags_writable(t, &why)) return report(d->code, e4expr, d->code->errExpr, why);
    if (!file_lock(t)) return report(d->code, r4locked, false, "table locked");
    mark_dirty(t);
    if (!write_all(t.fd, d->rec.data(), t.reclen, off_t(t.hdrlen) + off_t(d->recno - 1) * t.reclen))
        return report(d->code, e4write, true, "cannot write row");
    cache_row(t, uint32_t(d->recno), d->rec.data());
    ++t.seq;
    move_keys(t, d->old.data(), d->rec.data(), uint32_t(d->recno));
    d->old = d->rec;
    d->changed = false;
    t.written = true;
    set_item(d);
    for (DATA4* other : t.users) // other handles on the same row see the new row
        if (other != d && other->recno == d->recno && !other->changed && !other->appending) {
            other->rec = other->old = d->rec;
            other->lazy = false;
        }
    return 0;
}

void set_item(DATA4* d) {
    d->item_version = ~uint64_t(0);
    if (!d->selected) return;
    fill(d);
    TagDef& tag = *d->selected->tag;
    if (!tag.expr) { // a tag we cannot evaluate: found by record number when needed
        d->item.clear();
        return;
    }
    d->item.resize(tag.keys.item());
    if (!tag.make_key(d->old.data(), uint32_t(d->recno), d->item.data())) {
        // The row is outside the tag's filter: place it where its key would sort.
        auto filter = std::move(tag.filter);
        tag.make_key(d->old.data(), uint32_t(d->recno), d->item.data());
        tag.filter = std::move(filter);
    }
}

// Moves to a row. A row in the cache is copied into the record buffer only when something
// needs the whole of it: a search that reads one field of many rows copies none.
int go_row(DATA4* d, uint32_t recno) {
    d->lazy = false;
    if (cached_row(*d->t, recno)) {
        d->lazy = true;
        d->lazy_reads = 0;
    } else {
        d->rec.resize(d->t->reclen);
        if (!read_row(*d->t, recno, d->rec.data()))
            return d->t->lock_state < 0 ? report(d->code, r4locked, false, "table locked")
                                        : report(d->code, e4read, true, "read failed");
        d->old = d->rec;
    }
    d->recno = recno;
    d->eof = false;
    d->changed = false;
    return 0;
}

int at_eof(DATA4* d) {
    d->lazy = false;
    d->recno = long(d->t->count) + 1;
    d->eof = true;
    d->changed = false;
    std::fill(d->rec.begin(), d->rec.end(), ' ');
    d->old = d->rec;
    return r4eof;
}

int go_item(DATA4* d, TagDef& tag, KeyStore::Pos p) {
    const uint8_t* it = tag.keys.at(p);
    size_t s = tag.sort_len();
    uint32_t recno = uint32_t(it[s]) << 24 | it[s + 1] << 16 | it[s + 2] << 8 | it[s + 3];
    if (recno < 1 || recno > d->t->count)
        return report(d->code, e4index, true, "index names a row that does not exist");
    int r = go_row(d, recno);
    if (r) return r;
    d->item.assign(it, it + tag.keys.item());
    d->item_version = tag.keys.version();
    d->item_pos = p;
    return 0;
}

TagDef* usable_tag(DATA4* d) {
    if (!d->selected) return nullptr;
    return d->selected->tag;
}

} // namespace

// Test and tool seam: host-absolute paths are taken as they are.
void xbase_allow_host_paths(bool on) {
    g_host_paths = on;
}

// ---- settings and tables ----

EXPORT int D4INIT(CODE4* c) {
    if (!c) return e4parm;
    *c = CODE4{};
    c->autoOpen = 1;
    c->safety = 1;
    c->readLock = 1;
    c->lockAttempts = WAIT4EVER;
    c->errOpen = c->errCreate = c->errFieldName = c->errTagName = c->errGo = c->errSkip =
        c->errExpr = 1;
    c->initialized = kInitMagic;
    return 0;
}

namespace {

DATA4* open_data(CODE4* c, const std::string& path, int* code, std::string* err,
                 const struct stat* folder = nullptr) {
    Table* t = share_table(path, c, code, err, folder);
    if (!t) return nullptr;
    auto d = std::make_unique<DATA4>();
    d->code = c;
    d->t = t;
    d->rec.assign(t->reclen, ' ');
    d->old = d->rec;
    d->fields.reserve(t->fields.size());
    for (size_t i = 0; i < t->fields.size(); ++i)
        d->fields.push_back(FIELD4{d.get(), i, {}});
    t->users.push_back(d.get());
    return d.release();
}

bool code_ok(CODE4* c) {
    return c && c->initialized == kInitMagic;
}

} // namespace

static DATA4* d4open_call(CODE4* c, const char* name) {
    if (!code_ok(c) || !name) return nullptr;
    std::lock_guard<std::recursive_mutex> g(engine_mutex());
    std::string path;
    struct stat folder {};
    if (host_path(with_extension(name, ".dbf"), false, path, &folder) != 0) {
        report(c, r4noOpen, c->errOpen, std::string("cannot open ") + name);
        return nullptr;
    }
    int code = 0;
    std::string err;
    DATA4* d = open_data(c, path, &code, &err, &folder);
    if (!d) {
        report(c, code, c->errOpen, err);
        return nullptr;
    }
    const std::string given = name;
    const size_t last = given.find_last_of("\\/:");
    if (given.size() > 3 && std::isalpha(static_cast<unsigned char>(given[0])) && given[1] == ':' &&
        given[2] == '\\' && given.find('/') == std::string::npos &&
        given.find('.', last) == std::string::npos)
        d->dos_name = given;
    c->errorCode = 0;
    if (c->autoOpen && d->t->header[28]) {
        I4OPEN(d, nullptr); // a production index that fails to open leaves the table usable
        c->errorCode = 0;
    }
    return d;
}

static DATA4* d4create_call(CODE4* c, const char* name, const FIELD4INFO* fields,
                            const TAG4INFO* tags) {
    if (!code_ok(c) || !name || !fields) return nullptr;
    std::lock_guard<std::recursive_mutex> g(engine_mutex());
    std::string path;
    if (host_path(with_extension(name, ".dbf"), true, path) != 0) {
        report(c, e4create, c->errCreate, std::string("cannot create ") + name);
        return nullptr;
    }
    if (c->safety && ::access(path.c_str(), F_OK) == 0) {
        report(c, r4noCreate, c->errCreate, path + " exists");
        return nullptr;
    }
    std::vector<uint8_t> h(32);
    uint32_t reclen = 1;
    bool memo = false;
    std::vector<std::string> names;
    for (const FIELD4INFO* f = fields; f->name; ++f) {
        std::string n(f->name);
        for (auto& ch : n)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        bool ok = !n.empty() && n.size() <= 10 && std::isalpha(static_cast<unsigned char>(n[0]));
        for (char ch : n)
            ok = ok && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
        ok = ok && std::find(names.begin(), names.end(), n) == names.end();
        char type = char(std::toupper(f->type));
        uint16_t len = f->len, dec = f->dec;
        switch (type) {
        case 'C':
            ok = ok && len >= 1 && len <= 254 && dec == 0;
            break;
        case 'N':
        case 'F':
            ok = ok && len >= 1 && len <= 20 && dec < len;
            break;
        case 'L':
            len = 1, dec = 0;
            break;
        case 'D':
            len = 8, dec = 0;
            break;
        case 'M':
            len = 10, dec = 0, memo = true;
            break;
        default:
            ok = false;
        }
        if (!ok || names.size() >= 255) {
            report(c, e4fieldName, c->errCreate, "bad field " + n);
            return nullptr;
        }
        names.push_back(n);
        uint8_t d[32] = {};
        std::memcpy(d, n.data(), n.size());
        d[11] = uint8_t(type);
        d[16] = uint8_t(len);
        d[17] = uint8_t(dec);
        h.insert(h.end(), d, d + 32);
        reclen += len;
    }
    if (names.empty() || reclen > 0xFFFF) {
        report(c, e4recordLen, c->errCreate, "bad field list");
        return nullptr;
    }
    h.push_back(0x0D);
    h[0] = memo ? 0x8B : 0x03;
    put_today(&h[1]);
    h[29] = 0x57; // language driver: Windows ANSI (code page 1252)
    put16(&h[8], uint16_t(h.size()));
    put16(&h[10], uint16_t(reclen));
    h.push_back(kEof);
    if (memo) { // an empty memo file: next free block 1, blocks of 512 bytes
        std::vector<uint8_t> m(512, 0);
        put32(&m[0], 1);
        put16(&m[20], 512);
        if (!replace_file(replace_extension(path, ".dbt"), m)) {
            report(c, e4create, c->errCreate, "cannot create memo file");
            return nullptr;
        }
    }
    if (!replace_file(path, h)) {
        report(c, e4create, c->errCreate, "cannot create " + path);
        return nullptr;
    }
    int code = 0;
    std::string err;
    DATA4* d = open_data(c, path, &code, &err);
    if (!d) {
        report(c, code, c->errCreate, err);
        return nullptr;
    }
    if (tags && tags->name && !I4CREATE(d, nullptr, tags)) {
        int e = c->errorCode;
        D4CLOSE(d);
        c->errorCode = int16_t(e);
        return nullptr;
    }
    c->errorCode = 0;
    return d;
}

EXPORT int D4CLOSE(DATA4* d) {
    if (!d) return e4parm;
    Table& t = *d->t;
    CODE4* c = d->code;
    int result;
    {
        CallLock lock(&t, c, false); // a table only read closes without touching its file
        result = flush_row(d);
        while (!d->indexes.empty()) {
            int r = I4CLOSE(d->indexes.back().get());
            if (r && !result) result = r;
        }
        if (t.written && t.refs == 1) {
            file_lock(t);
            put_today(&t.header[1]);
            write_all(t.fd, &t.header[1], 3, 1);
            if (::fdatasync(t.fd) != 0 && !result) result = report(c, e4close, true, "sync failed");
        }
        if (t.refs == 1) stamp_parked(t);
        t.users.erase(std::find(t.users.begin(), t.users.end(), d));
    }
    std::lock_guard<std::recursive_mutex> g(engine_mutex());
    release_table(&t);
    delete d;
    if (c) c->errorCode = int16_t(result);
    return result;
}

// ---- indexes ----

namespace {

INDEX4* attach(DATA4* d, OpenIndex* ix) {
    ++ix->refs;
    auto h = std::make_unique<INDEX4>();
    h->data = d;
    h->index = ix;
    for (auto& tag : ix->image.tags) {
        auto t4 = std::make_unique<TAG4>();
        t4->owner = h.get();
        t4->tag = tag.get();
        t4->expr.source = &tag->expr_source;
        t4->filter.source = &tag->filter_source;
        h->tags.push_back(std::move(t4));
    }
    d->indexes.push_back(std::move(h));
    return d->indexes.back().get();
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && same_name(a, b.c_str());
}

// The production index is the table's own name with .mdx, in whatever case the table has. An
// index named as the table was opened, extension aside, is that file without mapping the name.
std::string index_path(DATA4* d, const char* name, bool for_create, int* fail) {
    std::string production = replace_extension(d->t->path, ".mdx"), path;
    if (!name || (!d->dos_name.empty() && same_ignoring_case(d->dos_name, name))) return production;
    *fail = host_path(with_extension(name, ".mdx"), for_create, path);
    return same_ignoring_case(path, production) ? production : path;
}

// An index closed before, if neither its file nor the table changed since. Without the call's
// lock only one whose stamps were settled is taken (a writer at work would have changed them);
// the others are left for a second look under the lock.
std::unique_ptr<OpenIndex> take_parked(Table& t, const std::string& path, bool locked) {
    std::unique_ptr<OpenIndex> ix;
    for (auto it = t.parked.begin(); it != t.parked.end(); ++it)
        if (it->ix->path == path) {
            if (!locked && !stamp_settled(it->mdx)) return nullptr;
            if (it->seq == t.seq && stamp_path(path) == it->mdx) ix = std::move(it->ix);
            t.parked.erase(it);
            if (ix) return ix;
            break;
        }
    auto& m = parked_indexes();
    auto g = m.find(path);
    if (g == m.end()) return nullptr;
    if (!locked && !(stamp_settled(g->second.mdx) && stamp_settled(g->second.dbf))) return nullptr;
    if (t.seq == 0 && g->second.dbf == t.opened && stamp_fd(t.fd) == t.opened &&
        stamp_path(path) == g->second.mdx)
        ix = std::move(g->second.ix);
    m.erase(g);
    // The expressions point into the field list they were bound to: a table read again has
    // another one.
    if (ix && ix->fields_id != t.fields_id) {
        for (auto& tag : ix->image.tags) {
            if (!tag->expr) continue;
            TagDef probe;
            probe.expr_source = tag->expr_source;
            probe.filter_source = tag->filter_source;
            if (!tag_define(probe, t.fields, nullptr) || probe.key_type != tag->key_type ||
                probe.key_len != tag->key_len)
                return nullptr;
            tag->expr = std::move(probe.expr);
            tag->filter = std::move(probe.filter);
            tag->direct = probe.direct;
        }
        ix->fields_id = t.fields_id;
    }
    return ix;
}

void forget_parked(Table& t, const std::string& path) {
    for (auto it = t.parked.begin(); it != t.parked.end(); ++it)
        if (it->ix->path == path) {
            t.parked.erase(it);
            break;
        }
    parked_indexes().erase(path);
}

} // namespace

namespace {
INDEX4* read_index(DATA4* d, const std::string& path);
}

static INDEX4* i4open_call(DATA4* d, const char* name) {
    if (!d) return nullptr;
    CallLock lock(d->t, d->code, false);
    CODE4* c = d->code;
    int fail = 0;
    std::string path = index_path(d, name, false, &fail);
    if (fail) {
        report(c, r4noOpen, c->errOpen, "cannot open index");
        return nullptr;
    }
    for (auto& ix : d->t->indexes)
        if (ix->path == path) return attach(d, ix.get());
    auto ix = take_parked(*d->t, path, false);
    if (!ix) {
        if (!file_lock(*d->t)) {
            report(c, r4locked, false, "table locked");
            return nullptr;
        }
        ix = take_parked(*d->t, path, true);
    }
    if (ix) {
        d->t->indexes.push_back(std::move(ix));
        c->errorCode = 0;
        return attach(d, d->t->indexes.back().get());
    }
    return read_index(d, path);
}

namespace {

// Reads an index file whole, under the call's lock.
INDEX4* read_index(DATA4* d, const std::string& path) {
    CODE4* c = d->code;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        report(c, errno == ENOENT ? r4noOpen : e4open, c->errOpen, "cannot open " + path);
        return nullptr;
    }
    struct stat st {};
    ::fstat(fd, &st);
    if (st.st_size > (off_t(1) << 30)) { // larger than any index of a table we can hold
        ::close(fd);
        report(c, e4index, c->errOpen, path + ": index file too large");
        return nullptr;
    }
    std::vector<uint8_t> data(size_t(std::max<off_t>(0, st.st_size)));
    bool ok = read_all(fd, data.data(), data.size(), 0);
    ::close(fd);
    auto ix = std::make_unique<OpenIndex>();
    ix->path = path;
    ix->stamp = stamp_of(st);
    ix->fields_id = d->t->fields_id;
    std::string err;
    if (!ok || !mdx_read(data.data(), data.size(), d->t->fields, ix->image, &err)) {
        report(c, e4index, c->errOpen, path + ": " + (ok ? err : "cannot be read"));
        return nullptr;
    }
    ix->production = path == replace_extension(d->t->path, ".mdx");
    // An index behind its table (a crash between row and index) is rebuilt.
    Table& t = *d->t;
    std::vector<TagDef*> stale;
    for (auto& tag : ix->image.tags) {
        bool bad = false;
        size_t s = tag->sort_len();
        tag->keys.for_each([&](const uint8_t* it) {
            uint32_t r = uint32_t(it[s]) << 24 | it[s + 1] << 16 | it[s + 2] << 8 | it[s + 3];
            bad |= r < 1 || r > t.count;
        });
        if (!tag->filter_source.empty() || tag->unique)
            bad |= tag->keys.size() > t.count;
        else
            bad |= tag->keys.size() != t.count;
        bad |= ix->image.in_use;
        if (bad) {
            if (!tag->expr) {
                report(c, e4index, c->errOpen, path + ": tag " + tag->name + " is out of date");
                return nullptr;
            }
            stale.push_back(tag.get());
        }
    }
    if (!stale.empty()) {
        if (!rebuild(t, stale)) {
            report(c, e4read, true, "cannot read rows");
            return nullptr;
        }
        ix->dirty = true;
    }
    t.indexes.push_back(std::move(ix));
    c->errorCode = 0;
    return attach(d, t.indexes.back().get());
}

} // namespace

static INDEX4* i4create_call(DATA4* d, const char* name, const TAG4INFO* tags) {
    if (!d || !tags) return nullptr;
    CallLock lock(d->t, d->code);
    CODE4* c = d->code;
    if (lock.failed()) {
        report(c, r4locked, false, "table locked");
        return nullptr;
    }
    if (flush_row(d)) return nullptr;
    int fail = 0;
    std::string path = index_path(d, name, true, &fail);
    if (fail) {
        report(c, e4create, c->errCreate, "cannot create index");
        return nullptr;
    }
    Table& t = *d->t;
    for (auto& ix : t.indexes)
        if (ix->path == path) {
            report(c, e4create, c->errCreate, path + " is open");
            return nullptr;
        }
    forget_parked(t, path);
    if (c->safety && ::access(path.c_str(), F_OK) == 0) {
        report(c, r4noCreate, c->errCreate, path + " exists");
        return nullptr;
    }
    auto ix = std::make_unique<OpenIndex>();
    ix->path = path;
    ix->production = path == replace_extension(t.path, ".mdx");
    ix->fields_id = t.fields_id;
    for (const TAG4INFO* ti = tags; ti->name; ++ti) {
        auto tag = std::make_unique<TagDef>();
        tag->name = ti->name;
        std::string err;
        bool ok = !tag->name.empty() && tag->name.size() <= 10 && ti->expression &&
                  ix->image.tags.size() < 47;
        for (auto& other : ix->image.tags)
            ok = ok && !same_name(other->name, ti->name);
        if (ok) {
            tag->expr_source = ti->expression;
            tag->filter_source = ti->filter ? ti->filter : "";
            tag->unique = ti->unique != 0;
            tag->descending = ti->descending != 0;
            ok = tag_define(*tag, t.fields, &err);
            if (!ok) {
                report(c, e4expr, c->errExpr, "tag " + tag->name + ": " + err);
                return nullptr;
            }
        }
        if (!ok) {
            report(c, e4tagInfo, c->errCreate, std::string("bad tag ") + ti->name);
            return nullptr;
        }
        ix->image.tags.push_back(std::move(tag));
    }
    std::vector<TagDef*> all;
    for (auto& tag : ix->image.tags)
        all.push_back(tag.get());
    if (!rebuild(t, all)) {
        report(c, e4read, true, "cannot read rows");
        return nullptr;
    }
    ix->dirty = true;
    if (!write_index(t, *ix)) {
        report(c, e4create, c->errCreate, "cannot write " + path);
        return nullptr;
    }
    if (ix->production && !set_production_flag(t, true)) {
        report(c, e4write, true, "cannot write header");
        return nullptr;
    }
    t.indexes.push_back(std::move(ix));
    c->errorCode = 0;
    return attach(d, t.indexes.back().get());
}

EXPORT int I4CLOSE(INDEX4* h) {
    if (!h) return e4parm;
    DATA4* d = h->data;
    CallLock lock(d->t, d->code, false);
    int result = flush_row(d);
    OpenIndex* ix = h->index;
    if (ix->refs == 1 && ix->dirty) file_lock(*d->t);
    for (auto& t4 : h->tags)
        if (d->selected == t4.get()) d->selected = nullptr;
    auto& mine = d->indexes;
    mine.erase(std::find_if(mine.begin(), mine.end(), [&](auto& p) { return p.get() == h; }));
    if (--ix->refs == 0) {
        Table& t = *d->t;
        bool written = write_index(t, *ix);
        if (!written && !result)
            result = report(d->code, e4write, true, "cannot write " + ix->path);
        auto& all = t.indexes;
        auto it = std::find_if(all.begin(), all.end(), [&](auto& p) { return p.get() == ix; });
        if (written) { // kept for a later open of the same file
            forget_parked(t, ix->path);
            Parked p;
            p.mdx = ix->stamp;
            p.seq = t.seq;
            p.ix = std::move(*it);
            t.parked.push_back(std::move(p));
        }
        all.erase(it);
    }
    return result;
}

EXPORT TAG4* D4TAG(DATA4* d, const char* name) {
    if (!d || !name) return nullptr;
    std::lock_guard<std::recursive_mutex> g(engine_mutex());
    for (auto& ix : d->indexes)
        for (auto& t4 : ix->tags)
            if (same_name(t4->tag->name, name)) return t4.get();
    report(d->code, r4noTag, d->code->errTagName, std::string("no tag ") + name);
    return nullptr;
}

EXPORT void D4TAG_SELECT(DATA4* d, TAG4* tag) {
    if (!d) return;
    std::lock_guard<std::recursive_mutex> g(engine_mutex());
    d->selected = tag;
    set_item(d);
}

EXPORT TAG4* D4TAG_NEXT(DATA4* d, TAG4* tag) {
    if (!d) return nullptr;
    std::lock_guard<std::recursive_mutex> g(engine_mutex());
    bool take = tag == nullptr;
    for (auto& ix : d->indexes)
        for (auto& t4 : ix->tags) {
            if (take) return t4.get();
            take = t4.get() == tag;
        }
    return nullptr;
}

EXPORT const char* T4ALIAS(TAG4* t) {
    return t ? t->tag->name.c_str() : nullptr;
}
EXPORT EXPR4* T4EXPR(TAG4* t) {
    return t ? &t->expr : nullptr;
}
EXPORT EXPR4* T4FILTER(TAG4* t) {
    return t && !t->tag->filter_source.empty() ? &t->filter : nullptr;
}
EXPORT int T4UNIQUE(TAG4* t) {
    return t && t->tag->unique ? r4uniqueContinue : 0;
}
EXPORT int T4DESCENDING(TAG4* t) {
    return t && t->tag->descending ? r4descending : 0;
}
EXPORT const char* E4SOURCE(EXPR4* e) {
    return e ? e->source->c_str() : nullptr;
}

// ---- positioning ----

EXPORT int D4TOP(DATA4* d) {
    if (!d) return e4parm;
    CallLock lock(d->t, d->code, false);
    if (int r = flush_row(d)) return r;
    TagDef* tag = usable_tag(d);
    if (tag) {
        if (tag->keys.size() == 0) return at_eof(d);
        return go_item(d, *tag, tag->keys.begin());
    }
    if (d->t->count == 0) return at_eof(d);
    return go_row(d, 1);
}

EXPORT int D4SKIP(DATA4* d, LONG n) {
    if (!d) return e4parm;
    CallLock lock(d->t, d->code, false);
    if (d->recno == 0 && !d->eof && !d->appending)
        return report(d->code, e4info, d->code->errSkip, "skip without a current row");
    if (int r = flush_row(d)) return r;
    if (d->recno == 0) return report(d->code, e4info, d->code->errSkip, "skip after append start");
    Table& t = *d->t;
    TagDef* tag = usable_tag(d);
    if (!tag) {
        long target = d->recno + n;
        if (target > long(t.count)) return at_eof(d);
        if (target < 1) {
            if (t.count == 0) return at_eof(d);
            go_row(d, 1);
            return r4bof;
        }
        return go_row(d, uint32_t(target));
    }
    KeyStore::Pos p;
    bool exact;
    if (d->eof) {
        p = tag->keys.end();
        exact = true;
    } else {
        if (d->item.size() != tag->keys.item()) set_item(d);
        if (d->item.size() != tag->keys.item()) {
            size_t s = tag->sort_len();
            exact = false;
            p = tag->keys.begin();
            for (KeyStore::Pos q = p; !tag->keys.at_end(q); q = tag->keys.advance(q, 1, nullptr)) {
                const uint8_t* it = tag->keys.at(q);
                if ((uint32_t(it[s]) << 24 | it[s + 1] << 16 | it[s + 2] << 8 | it[s + 3]) ==
                    uint32_t(d->recno)) {
                    p = q;
                    exact = true;
                    break;
                }
            }
        } else if (d->item_version == tag->keys.version()) {
            p = d->item_pos;
            exact = true;
        } else {
            p = tag->keys.lower_bound(d->item.data(), d->item.size());
            exact = !tag->keys.at_end(p) &&
                    std::memcmp(tag->keys.at(p), d->item.data(), d->item.size()) == 0;
        }
    }
    if (n == 0) {
        if (tag->keys.at_end(p)) return at_eof(d);
        return go_item(d, *tag, p);
    }
    long want = n > 0 && !exact ? n - 1 : n, moved = 0;
    p = tag->keys.advance(p, want, &moved);
    if (n > 0 && (moved < want || tag->keys.at_end(p))) return at_eof(d);
    if (n < 0 && moved > want) {
        if (tag->keys.size() == 0) return at_eof(d);
        go_item(d, *tag, tag->keys.begin());
        return r4bof;
    }
    return go_item(d, *tag, p);
}

EXPORT int D4GO(DATA4* d, LONG recno) {
    if (!d) return e4parm;
    CallLock lock(d->t, d->code, false);
    if (int r = flush_row(d)) return r;
    if (recno < 1 || recno > LONG(d->t->count))
        return report(d->code, r4entry, d->code->errGo,
                      "record " + std::to_string(recno) + " does not exist");
    int r = go_row(d, uint32_t(recno));
    if (!r) set_item(d);
    return r;
}

EXPORT int D4SEEK(DATA4* d, const char* key) {
    if (!d || !key) return e4parm;
    CallLock lock(d->t, d->code, false);
    if (int r = flush_row(d)) return r;
    TagDef* tag = usable_tag(d);
    if (!tag && !d->indexes.empty() && !d->indexes[0]->tags.empty())
        tag = d->indexes[0]->tags[0]->tag;
    if (!tag) return report(d->code, e4info, true, "seek without a tag");
    uint8_t probe[260];
    size_t len = tag->seek_key(key, probe);
    KeyStore::Pos p = tag->keys.lower_bound(probe, len);
    if (tag->keys.at_end(p)) return at_eof(d);
    bool found = std::memcmp(tag->keys.at(p), probe, len) == 0;
    if (int r = go_item(d, *tag, p)) return r;
    if (tag != usable_tag(d)) set_item(d);
    return found ? r4success : r4after;
}

EXPORT int D4EOF(DATA4* d) {
    return d && d->eof ? 1 : 0;
}
EXPORT LONG D4RECCOUNT(DATA4* d) {
    return d ? LONG(d->t->count) : -1;
}
EXPORT LONG D4RECNO(DATA4* d) {
    return d && !d->appending ? LONG(d->recno) : 0;
}

// ---- rows ----

EXPORT int D4DELETED(DATA4* d) {
    if (!d || d->rec.empty()) return 0;
    uint8_t mark = 0;
    row_bytes(d, 0, 1, &mark);
    return mark == '*' ? 1 : 0;
}

EXPORT void D4DELETE(DATA4* d) {
    if (d) fill(d);
    if (!d || (!row_valid(d) && !d->appending) || d->rec[0] == '*') return;
    d->rec[0] = '*';
    d->changed = true;
}

EXPORT void D4RECALL(DATA4* d) {
    if (d) fill(d);
    if (!d || (!row_valid(d) && !d->appending) || d->rec[0] == ' ') return;
    d->rec[0] = ' ';
    d->changed = true;
}

EXPORT int D4APPEND_START(DATA4* d, int) {
    if (!d) return e4parm;
    CallLock lock(d->t, d->code, false); // the file is touched only to flush
    if (int r = flush_row(d)) return r;
    if (int r = fill(d)) return r; // an append given up goes back to this row
    d->appending = true;
    d->eof = false;
    std::fill(d->rec.begin(), d->rec.end(), ' ');
    return 0;
}

static int d4append_call(DATA4* d) {
    if (!d) return e4parm;
    CallLock lock(d->t, d->code);
    if (lock.failed()) return report(d->code, r4locked, false, "table locked");
    Table& t = *d->t;
    if (!d->appending) { // appends the current buffer as a new row
        if (int r = flush_row(d)) return r;
        if (int r = fill(d)) return r;
    }
    std::string why;
    if (!tags_writable(t, &why)) return report(d->code, e4expr, d->code->errExpr, why);
    if (t.count == 0xFFFFFFFEu) return report(d->code, e4append, true, "table full");
    // The row and the end byte first, then the count that makes the row part of the table.
    std::vector<uint8_t>& row = d->scratch;
    row.assign(d->rec.begin(), d->rec.end());
    row.push_back(kEof);
    off_t at = off_t(t.hdrlen) + off_t(t.count) * t.reclen;
    mark_dirty(t);
    if (!write_all(t.fd, row.data(), row.size(), at))
        return report(d->code, e4write, true, "cannot append row");
    uint8_t h[7];
    put_today(h);
    put32(h + 3, t.count + 1);
    if (!write_all(t.fd, h, 7, 1)) return report(d->code, e4write, true, "cannot write header");
    std::memcpy(&t.header[1], h, 7);
    ++t.count;
    ++t.seq;
    cache_row(t, t.count, d->rec.data());
    t.written = true;
    add_keys(t, d->rec.data(), t.count);
    d->appending = false;
    d->changed = false;
    d->eof = false;
    d->recno = long(t.count);
    d->old = d->rec;
    set_item(d);
    return 0;
}

static int d4pack_call(DATA4* d) {
    if (!d) return e4parm;
    CallLock lock(d->t, d->code);
    if (lock.failed()) return report(d->code, r4locked, false, "table locked");
    Table& t = *d->t;
    for (DATA4* u : t.users)
        if (int r = flush_row(u)) return r;
    std::string why;
    if (!tags_writable(t, &why)) return report(d->code, e4expr, d->code->errExpr, why);
    std::vector<uint8_t> out(t.header);
    out.reserve(t.header.size() + size_t(t.count) * t.reclen + 1);
    const size_t batch = std::max<size_t>(1, (1 << 20) / t.reclen);
    std::vector<uint8_t> rows(batch * t.reclen);
    uint32_t kept = 0;
    for (uint32_t r = 1; r <= t.count;) {
        uint32_t n = uint32_t(std::min<size_t>(batch, t.count - r + 1));
        if (!read_all(t.fd, rows.data(), size_t(n) * t.reclen,
                      off_t(t.hdrlen) + off_t(r - 1) * t.reclen))
            return report(d->code, e4read, true, "cannot read rows");
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t* row = &rows[size_t(k) * t.reclen];
            if (row[0] == '*') continue;
            out.insert(out.end(), row, row + t.reclen);
            ++kept;
        }
        r += n;
    }
    out.push_back(kEof);
    put_today(&out[1]);
    put32(&out[4], kept);
    // The indexes are marked behind their table until they are rebuilt for the new rows.
    for (auto& ix : t.indexes)
        ix->dirty = false;
    mark_dirty(t);
    ++t.seq;
    if (!replace_file(t.path, out))
        return report(d->code, e4write, true, "cannot write packed table");
    int fd = ::open(t.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return report(d->code, e4open, true, "cannot reopen packed table");
    // The new file takes over the lock; the old file's descriptor goes.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ::fcntl(fd, F_SETLK, &fl);
    ::close(t.fd);
    t.fd = fd;
    struct stat st {};
    ::fstat(fd, &st);
    tables().erase(std::make_pair(t.dev, t.ino));
    t.dev = st.st_dev;
    t.ino = st.st_ino;
    tables()[std::make_pair(t.dev, t.ino)] = &t;
    t.header.assign(out.begin(), out.begin() + t.hdrlen);
    t.pages.clear();
    t.cached = 0;
    t.count = kept;
    int result = 0;
    for (auto& ix : t.indexes) {
        std::vector<TagDef*> tags;
        for (auto& tag : ix->image.tags)
            tags.push_back(tag.get());
        ix->dirty = true;
        if (!rebuild(t, tags) || !write_index(t, *ix))
            result = report(d->code, e4write, true, "cannot rebuild " + ix->path);
    }
    for (DATA4* u : t.users) {
        u->recno = 0;
        u->eof = false;
        u->changed = false;
        std::fill(u->rec.begin(), u->rec.end(), ' ');
        u->old = u->rec;
        u->lazy = false;
        u->item_version = ~uint64_t(0);
    }
    return result;
}

EXPORT int D4UNLOCK_ALL(DATA4* d) {
    if (!d) return e4parm;
    CallLock lock(d->t, d->code);
    if (lock.failed()) return report(d->code, r4locked, false, "table locked");
    int result = flush_row(d);
    for (auto& ix : d->t->indexes)
        if (!write_index(*d->t, *ix) && !result)
            result = report(d->code, e4write, true, "cannot write " + ix->path);
    if (d->t->written && ::fdatasync(d->t->fd) != 0 && !result)
        result = report(d->code, e4write, true, "sync failed");
    return result;
}

// ---- fields ----

EXPORT FIELD4* D4FIELD(DATA4* d, const char* name) {
    int j = D4FIELD_NUMBER(d, name);
    return j > 0 ? &d->fields[size_t(j - 1)] : nullptr;
}

EXPORT int D4FIELD_NUMBER(DATA4* d, const char* name) {
    if (!d || !name) return -1;
    for (size_t i = 0; i < d->t->fields.size(); ++i)
        if (same_name(d->t->fields[i].name, name)) return int(i + 1);
    report(d->code, e4fieldName, d->code->errFieldName, std::string("no field ") + name);
    return -1;
}

EXPORT FIELD4* D4FIELD_J(DATA4* d, int j) {
    if (!d || j < 1 || size_t(j) > d->fields.size()) return nullptr;
    return &d->fields[size_t(j - 1)];
}

EXPORT int D4NUM_FIELDS(DATA4* d) {
    return d ? int(d->fields.size()) : -1;
}

namespace {
const FieldDef& def(FIELD4* f) {
    return f->data->t->fields[f->index];
}
} // namespace

EXPORT const char* F4NAME(FIELD4* f) {
    return f ? def(f).name.c_str() : nullptr;
}
EXPORT int F4TYPE(FIELD4* f) {
    return f ? def(f).type : -1;
}
EXPORT int F4LEN(FIELD4* f) {
    return f ? def(f).len : -1;
}
EXPORT int F4DECIMALS(FIELD4* f) {
    return f ? def(f).dec : -1;
}

EXPORT char* F4STR(FIELD4* f) {
    if (!f) return nullptr;
    const FieldDef& fd = def(f);
    f->text.resize(fd.len);
    row_bytes(f->data, fd.offset, fd.len, f->text.data());
    return f->text.data();
}

EXPORT void F4ASSIGN(FIELD4* f, const char* text) {
    if (!f) return;
    const FieldDef& fd = def(f);
    DATA4* d = f->data;
    if (!row_valid(d) && !d->appending) return;
    if (fill(d)) return;
    uint8_t* p = d->rec.data() + fd.offset;
    size_t n = text ? std::min(std::strlen(text), size_t(fd.len)) : 0;
    std::memcpy(p, text, n);
    std::memset(p + n, ' ', fd.len - n);
    d->changed = true;
}

EXPORT LONG F4LONG(FIELD4* f) {
    if (!f) return 0;
    const FieldDef& fd = def(f);
    char buf[256];
    row_bytes(f->data, fd.offset, fd.len, buf);
    buf[fd.len] = 0;
    return LONG(std::strtol(buf, nullptr, 10));
}

EXPORT int F4INT(FIELD4* f) {
    return int(F4LONG(f));
}

EXPORT int F4TRUE(FIELD4* f) {
    if (!f) return 0;
    char c = 0;
    row_bytes(f->data, def(f).offset, 1, &c);
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// ---- dates ----

EXPORT int A4TODAY(char* out) {
    if (!out) return e4parm;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", (tm.tm_year + 1900) % 10000, tm.tm_mon + 1,
                  tm.tm_mday);
    std::memcpy(out, buf, 9);
    return 0;
}

EXPORT int A4TIME_NOW(char* out) {
    if (!out) return e4parm;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(out, buf, 9);
    return 0;
}

// ---- calls that allocate in proportion to a file ----

namespace {
template <class R, class F> R guarded(CODE4* c, R failed, F f) {
    try {
        return f();
    } catch (const std::exception& e) {
        report(c, e4memory, true, e.what());
        return failed;
    }
}
} // namespace

EXPORT DATA4* D4OPEN(CODE4* c, const char* name) {
    return guarded<DATA4*>(c, nullptr, [&] { return d4open_call(c, name); });
}

EXPORT DATA4* D4CREATE(CODE4* c, const char* name, const FIELD4INFO* fields, const TAG4INFO* tags) {
    return guarded<DATA4*>(c, nullptr, [&] { return d4create_call(c, name, fields, tags); });
}

EXPORT INDEX4* I4OPEN(DATA4* d, const char* name) {
    return guarded<INDEX4*>(d ? d->code : nullptr, nullptr, [&] { return i4open_call(d, name); });
}

EXPORT INDEX4* I4CREATE(DATA4* d, const char* name, const TAG4INFO* tags) {
    return guarded<INDEX4*>(d ? d->code : nullptr, nullptr,
                            [&] { return i4create_call(d, name, tags); });
}

EXPORT int D4APPEND(DATA4* d) {
    return guarded<int>(d ? d->code : nullptr, e4memory, [&] { return d4append_call(d); });
}

EXPORT int D4PACK(DATA4* d) {
    return guarded<int>(d ? d->code : nullptr, e4memory, [&] { return d4pack_call(d); });
}
