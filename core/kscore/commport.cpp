/*
 * Edits the port digit in a comma-separated settings text and shares out a serial device between
 * processes through PID lock files. A claim creates the file exclusively or finds this process's
 * own PID in it, and clears a dead owner's file before trying once more. The claims_ list records
 * which caller holds which path, so several callers in one process share a single file. A claim
 * ends only when give_back gets the same key that claim received.
 */
#include "commport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kscore {

bool put_port_digit(std::string& misc, int port) {
    size_t pos = std::string::npos;
    // With "a,b,c,1" the search stops at the comma at index 5 and the character at index 6 is
    // replaced; "a,b,c," gets the digit appended.
    for (int commas = 0; commas < 3; ++commas) {
        pos = misc.find(',', pos == std::string::npos ? 0 : pos + 1);
        if (pos == std::string::npos) return false;
    }
    // Only ports 0 to 9 map to a decimal digit.
    const char digit = char('0' + port);
    if (pos + 1 < misc.size())
        misc[pos + 1] = digit;
    else
        misc += digit;
    return true;
}

namespace {

// The PID written in a lock file, 0 when it holds none. Both the ASCII form ("%10d\n") and
// the old binary form are read.
pid_t lock_owner(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[32] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    // Four bytes can be either form: "123\n" is all digits and line end, so it is parsed as text,
    // while a raw integer with any other byte is copied out as binary.
    if (n == sizeof(int32_t)) {
        bool ascii = true;
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] != ' ' && buf[i] != '\n' && (buf[i] < '0' || buf[i] > '9')) ascii = false;
        if (!ascii) {
            int32_t pid = 0;
            std::memcpy(&pid, buf, sizeof pid);
            return pid > 0 ? pid : 0;
        }
    }
    const long pid = std::strtol(buf, nullptr, 10);
    return pid > 0 ? pid_t(pid) : 0;
}

bool process_alive(pid_t pid) {
    // Signal 0 delivers nothing and only tests for the process; EPERM means it exists but belongs
    // to another user.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// A lock whose owner is gone (or that names none) is stale and may be removed.
bool remove_if_stale(const std::string& path) {
    const pid_t owner = lock_owner(path);
    if (process_alive(owner)) return false;
    // ENOENT means the file has already gone, which leaves the path just as free for the next
    // create_lock.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool create_lock(const std::string& path) {
    // O_EXCL makes the creation atomic, so of several processes racing for the path just one
    // succeeds.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    char text[16];
    const int len = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    const bool ok = ::write(fd, text, size_t(len)) == len;
    ::close(fd);
    // A partly written file could name no owner or a wrong one, so it is not left behind.
    if (!ok) ::unlink(path.c_str());
    return ok;
}

} // namespace

bool PortLocks::available(const std::string& lock_dir) {
    struct stat st {};
    return !lock_dir.empty() && ::stat(lock_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(lock_dir.c_str(), W_OK) == 0;
}

std::string PortLocks::lock_path(const std::string& lock_dir, std::string_view device) {
    const size_t slash = device.find_last_of('/');
    const std::string_view name =
        slash == std::string_view::npos ? device : device.substr(slash + 1);
    std::string dir = lock_dir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + "LCK.." + std::string(name);
}

bool PortLocks::claim(const std::string& lock_dir, std::string_view device, const void* caller) {
    // A caller has at most one entry, so a repeated claim needs no second give_back.
    if (has_claim(caller)) return true;
    const std::string path = lock_path(lock_dir, device);
    // The first pass may only clear a stale file; the second then creates the lock, or fails if
    // another live process got there first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (create_lock(path) || lock_owner(path) == ::getpid()) {
            claims_.push_back({caller, path});
            return true;
        }
        if (!remove_if_stale(path)) return false;
    }
    return false;
}

bool PortLocks::busy(const std::string& lock_dir, std::string_view device) {
    const pid_t owner = lock_owner(lock_path(lock_dir, device));
    return owner != ::getpid() && process_alive(owner);
}

bool PortLocks::give_back(const void* caller) {
    for (auto it = claims_.begin(); it != claims_.end(); ++it) {
        if (it->caller != caller) continue;
        // The path is copied because erase destroys the entry that holds it.
        const std::string path = it->path;
        claims_.erase(it);
        for (const Claim& c : claims_)
            if (c.path == path) return true; // another caller of ours still holds it
        // The PID is read again so that a lock since taken over by another process is not deleted.
        if (lock_owner(path) == ::getpid()) ::unlink(path.c_str());
        return true;
    }
    return false;
}

bool PortLocks::has_claim(const void* caller) const {
    for (const Claim& c : claims_)
        if (c.caller == caller) return true;
    return false;
}

} // namespace kscore
