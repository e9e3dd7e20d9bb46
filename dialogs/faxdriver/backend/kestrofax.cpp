// kestrofax: the CUPS backend of a user's fax queue "kestro-fax-USER". CUPS runs it as root
// (the backend file is root's, mode 0700) with: job-id user title copies options [file].
// It takes jobs of the queue's own user only, drops to that user, and leaves the document
// (PDF or PostScript, at most 64 MiB) in the user's spool $KESTRO_HOME/spool/fax/new, where
// the desktop takes it when it runs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kBackendOk = 0, kBackendFailed = 1, kBackendCancel = 5;
constexpr long long kMaxBytes = 64LL * 1024 * 1024;

int refuse(const char* what, int code = kBackendCancel) {
    std::fprintf(stderr, "ERROR: %s\n", what);
    return code;
}

// "kestrofax:/USER?home=/path": the queue's user and, when given, the Kestro home directory.
bool parse_uri(const char* uri, std::string& user, std::string& home) {
    if (!uri || std::strncmp(uri, "kestrofax:/", 11) != 0) return false;
    std::string rest = uri + 11;
    size_t q = rest.find('?');
    user = rest.substr(0, q);
    if (q != std::string::npos && rest.compare(q, 6, "?home=") == 0) home = rest.substr(q + 6);
    if (user.empty() || user.size() > 32) return false;
    for (char c : user)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return false;
    return home.empty() || home[0] == '/';
}

std::string safe_title(const char* title) {
    std::string out;
    for (const char* p = title; p && *p && out.size() < 60; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        out += isalnum(c) || c == '-' ? char(c) : '_';
    }
    return out.empty() ? "Document" : out;
}

// A directory of the user below parent, made when missing; owned by the user and closed to
// everyone else, or -1.
int private_dir(int parent, const char* name, uid_t uid) {
    mkdirat(parent, name, 0700);
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != uid || (st.st_mode & 077) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::printf("direct kestrofax \"Unknown\" \"Kestro Pro fax printer\"\n");
        return kBackendOk;
    }
    if (argc < 6 || argc > 7)
        return refuse("usage: kestrofax job-id user title copies options [file]", kBackendFailed);
    std::string owner, home;
    if (!parse_uri(std::getenv("DEVICE_URI"), owner, home))
        return refuse("the queue's device URI names no user", kBackendFailed);
    if (owner != argv[2]) return refuse("this fax queue takes only its own user's jobs");
    const passwd* pw = getpwnam(owner.c_str());
    if (!pw) return refuse("the queue's user does not exist", kBackendFailed);
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    if (home.empty()) home = std::string(pw->pw_dir) + "/.kestro";

    // The job's data is read with the scheduler's rights; everything else with the user's.
    int in = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : dup(0);
    if (in < 0) return refuse("the job's file cannot be read", kBackendFailed);
    if (getuid() == 0 || geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            return refuse("cannot change to the queue's user", kBackendFailed);
        if (uid != 0 && setuid(0) == 0)
            return refuse("root rights could not be dropped", kBackendFailed);
    } else if (getuid() != uid) {
        return refuse("the backend runs neither as root nor as the queue's user", kBackendFailed);
    }

    int home_fd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat hs {};
    if (home_fd < 0 || fstat(home_fd, &hs) != 0 || hs.st_uid != uid)
        return refuse("the user's Kestro home is missing or not the user's", kBackendFailed);
    int spool = private_dir(home_fd, "spool", uid);
    int fax = spool >= 0 ? private_dir(spool, "fax", uid) : -1;
    int fresh = fax >= 0 ? private_dir(fax, "new", uid) : -1;
    if (fresh < 0)
        return refuse("the fax spool is not a private directory of the user", kBackendFailed);

    const std::string part = std::string(".job-") + argv[1] + ".part";
    int out = openat(fax, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return refuse("the document cannot be written into the spool", kBackendFailed);
    char buf[65536];
    long long total = 0;
    std::string head;
    bool ok = true;
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        total += n;
        if (total > kMaxBytes) {
            unlinkat(fax, part.c_str(), 0);
            return refuse("the document is larger than 64 MiB");
        }
        if (head.size() < 8) head.append(buf, size_t(std::min<ssize_t>(n, 8)));
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    if (fsync(out) != 0 || close(out) != 0) ok = false;
    if (!ok) {
        unlinkat(fax, part.c_str(), 0);
        return refuse("the document could not be written into the spool", kBackendFailed);
    }
    const char* ext = head.rfind("%PDF-", 0) == 0 ? ".pdf"
                      : head.rfind("%!", 0) == 0  ? ".ps"
                                                  : nullptr;
    if (!ext) {
        unlinkat(fax, part.c_str(), 0);
        return refuse("the fax printer takes PDF and PostScript documents only");
    }
    // Into new/ under a name not taken yet.
    const std::string base = std::string(argv[1]) + "-" + safe_title(argv[3]);
    for (int i = 0; i < 1000; ++i) {
        std::string name = base + (i ? "-" + std::to_string(i) : "") + ext;
        if (linkat(fax, part.c_str(), fresh, name.c_str(), 0) == 0) {
            unlinkat(fax, part.c_str(), 0);
            std::fprintf(stderr, "INFO: the fax document waits for the desktop\n");
            return kBackendOk;
        }
        if (errno != EEXIST) break;
    }
    unlinkat(fax, part.c_str(), 0);
    return refuse("the document cannot be placed in the spool", kBackendFailed);
}
