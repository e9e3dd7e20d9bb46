/*
 * Keeps page rows in one scratch file behind a fixed header and finds them through pages_, whose
 * entries hold a page's size, byte count and file offset. create comes first; begin then picks a
 * page and sets the file position, and read or write carry on from there until end or the next
 * begin. They share one descriptor, its position and current_, so only one page can be in work at
 * a time. The entries exist in memory alone, so a file left on disk cannot be reopened as a cache.
 */
#include "pagecache.h"

#include "bits.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestro::viewer {

namespace {

std::string temp_base(const std::string& base) {
    if (!base.empty()) return base;
    // A relative TMPDIR is ignored, so the directory does not depend on the working directory.
    const char* t = std::getenv("TMPDIR");
    return t && *t == '/' ? t : "/tmp";
}

// "ksviewer.<uid>.<pid>.XXXXXX": the pid tells a live viewer's directory from a dead one's.
std::string prefix() {
    return "ksviewer." + std::to_string(getuid()) + ".";
}

// write may take fewer bytes than asked, so this loops until all are out, and a signal before the
// first byte only repeats the call.
bool full_write(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

PageCache& PageCache::operator=(PageCache&& o) noexcept {
    if (this != &o) {
        // The old file goes first, since its path would be lost below. Clearing o afterwards keeps
        // its destructor from deleting the file that now belongs here.
        close();
        fd_ = o.fd_;
        dir_ = std::move(o.dir_);
        path_ = std::move(o.path_);
        pages_ = std::move(o.pages_);
        current_ = o.current_;
        rows_done_ = o.rows_done_;
        o.fd_ = -1;
        o.dir_.clear();
        o.path_.clear();
        o.pages_.clear();
        o.current_ = o.rows_done_ = 0;
    }
    return *this;
}

bool PageCache::create(unsigned pages, const std::string& base) {
    close();
    // remove_stale parses this name, so uid and pid must stay in this order. mkdtemp replaces the
    // X's inside templ itself.
    std::string templ = temp_base(base) + "/" + prefix() + std::to_string(getpid()) + ".XXXXXX";
    if (!mkdtemp(templ.data())) return false; // mkdtemp makes it 0700
    dir_ = templ;
    path_ = dir_ + "/" + kFileName;
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The header fills the start of the file, so no page can lie at offset 0, which lets Entry use
    // 0 for "never written".
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, "tempfile", 8);
    header[8] = 3;
    // The header has one byte for the count: 300 pages are noted as 255, while pages_ keeps all
    // 300.
    header[9] = uint8_t(pages > 255 ? 255 : pages);
    if (fd_ < 0 || !full_write(fd_, header, sizeof header)) {
        close();
        return false;
    }
    pages_.assign(pages, Entry{});
    return true;
}

// Also cleans up after a create that failed halfway, and may be called again. The file must go
// before the directory, because rmdir removes only an empty one.
void PageCache::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    if (!dir_.empty()) ::rmdir(dir_.c_str());
    path_.clear();
    dir_.clear();
    pages_.clear();
    current_ = rows_done_ = 0;
}

unsigned PageCache::row_length() const {
    return current_ ? row_bytes(pages_[current_ - 1].width) : 0;
}

int64_t PageCache::begin(unsigned page, unsigned width, unsigned height, bool write) {
    // Cleared first, so that after a refused begin both read and write return 0.
    current_ = 0;
    if (fd_ < 0 || page == 0 || page > pages_.size()) return -1;
    Entry& e = pages_[page - 1];
    if (write) {
        // A rewritten page goes back to its old place (its rows have the same size).
        const off_t at =
            e.offset ? ::lseek(fd_, off_t(e.offset), SEEK_SET) : ::lseek(fd_, 0, SEEK_END);
        if (at < 0) return -1;
        // The byte count restarts at 0 and write adds to it, so a page begun but never written is
        // refused for reading.
        e = Entry{width, height, 0, uint64_t(at)};
        current_ = page;
        rows_done_ = 0;
        return 0;
    }
    if (!e.width || !e.height || !e.offset || !e.bytes) return -1;
    if (::lseek(fd_, off_t(e.offset), SEEK_SET) != off_t(e.offset)) return -1;
    current_ = page;
    rows_done_ = 0;
    return e.bytes;
}

uint32_t PageCache::read(void* buffer, uint32_t size) {
    if (!current_) return 0;
    const Entry& e = pages_[current_ - 1];
    const unsigned d = row_length();
    // With rows of 216 bytes, a buffer of 1000 takes 4 rows, 864 bytes; near the end of the page
    // the rows left set the limit.
    const uint32_t rows = std::min<uint32_t>(size / d, e.height - rows_done_);
    if (!rows) return 0;
    const size_t want = size_t(rows) * d;
    size_t got = 0;
    char* p = static_cast<char*>(buffer);
    while (got < want) {
        const ssize_t r = ::read(fd_, p + got, want - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 0;
        got += size_t(r);
    }
    rows_done_ += rows;
    return uint32_t(want);
}

uint32_t PageCache::write(const void* buffer, uint32_t count) {
    if (!current_ || !full_write(fd_, buffer, count)) return 0;
    Entry& e = pages_[current_ - 1];
    rows_done_ += count / row_length();
    e.bytes += count;
    return count;
}

void PageCache::remove_stale(const std::string& base) {
    const std::string dir = temp_base(base), pre = prefix();
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* ent = readdir(d)) {
        const std::string name = ent->d_name;
        if (name.compare(0, pre.size(), pre) != 0) continue;
        // atol stops at the dot behind the pid. A pid that may not be signalled (EPERM) exists, so
        // its directory stays.
        const pid_t pid = pid_t(std::atol(name.c_str() + pre.size()));
        if (pid <= 0 || pid == getpid() || (kill(pid, 0) != 0 && errno == EPERM)) continue;
        if (kill(pid, 0) == 0) continue; // its viewer still runs
        const std::string path = dir + "/" + name;
        // lstat does not follow a symbolic link, so a link with a matching name is passed over.
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
            continue;
        ::unlink((path + "/" + kFileName).c_str());
        ::rmdir(path.c_str());
    }
    closedir(d);
}

} // namespace kestro::viewer
