#include "faxhandoff.h"

#include "kestro/ddebridge.h"
#include "kestro/faxintake.h"
#include "kestro/host.h"
#include "ksjobs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro::host {
namespace {

using ddebridge::Reply;
using ddebridge::Status;

constexpr off_t kMaxBytes = 64L * 1024 * 1024;

std::set<WORD>* g_seen = nullptr; // the walk below fills it (the walk takes no context)

int16_t CALLBACK note_job(FaxJobRecord* r, LONG) {
    if (r && g_seen) g_seen->insert(r->JOB);
    return 0;
}

std::set<WORD> queued_jobs() {
    std::set<WORD> jobs;
    g_seen = &jobs;
    FaxJobRecord buffer{};
    // An installation whose queue is gone gets an empty one, not the table layer's box.
    CREATEJOBFILEDBIFNOTEXIST();
    ENUMFAXJOBS(note_job, &buffer);
    g_seen = nullptr;
    return jobs;
}

// The client's file, copied into a file of the desktop's own that the intake may read.
std::string copy_in(int fd, std::string& reason) {
    struct stat sb {};
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        reason = "the file sent is not a regular file";
        return {};
    }
    if (sb.st_size > kMaxBytes) {
        reason = "the file sent is larger than 64 MiB";
        return {};
    }
    const std::string dir = kestro::home() + "/dde-intake";
    ::mkdir(dir.c_str(), 0700);
    std::string path = dir + "/fax-XXXXXX";
    const int out = ::mkstemp(path.data());
    if (out < 0) {
        reason = std::string("the desktop cannot keep the file: ") + std::strerror(errno);
        return {};
    }
    char buf[65536];
    off_t total = 0;
    bool ok = true;
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        at += n;
        total += n;
        if (total > kMaxBytes || ::write(out, buf, size_t(n)) != n) {
            ok = false;
            break;
        }
    }
    ::close(out);
    if (!ok) {
        ::unlink(path.c_str());
        reason = total > kMaxBytes ? "the file sent is larger than 64 MiB"
                                   : "the file sent cannot be read";
        return {};
    }
    return path;
}

Reply hand_off(int fd, const std::string& name) {
    // Without recipients the fax printer would ask in Dial Fax, which nobody at a shell sees.
    if (DDECONNECTIONEXISTS() <= 0)
        return Reply{Status::Refused, 0, "no recipient in this conversation: poke To first"};
    std::string reason;
    const std::string path = copy_in(fd, reason);
    if (path.empty()) return Reply{Status::Refused, 0, reason};
    const std::set<WORD> before = queued_jobs();
    const faxdriver::IntakeOutcome got = faxdriver::fax_file(path, name, 0);
    ::unlink(path.c_str());
    switch (got.result) {
    case faxdriver::IntakeResult::Queued: {
        std::string jobs;
        for (WORD j : queued_jobs())
            if (!before.count(j)) jobs += (jobs.empty() ? "" : " ") + std::to_string(j);
        return Reply{Status::Done, 0, jobs.empty() ? "?" : jobs};
    }
    case faxdriver::IntakeResult::Cancelled:
        return Reply{Status::Refused, 0, "cancelled in the desktop; nothing was queued"};
    default: {
        if (got.reason.empty())
            return Reply{Status::Refused, 0, "the fax printer refused the file"};
        // The client knows its file by its own name, not by the desktop's copy.
        std::string reason = got.reason;
        if (const size_t at = reason.find(path); at != std::string::npos)
            reason.replace(at, path.size(), name);
        return Reply{Status::Refused, 0, reason};
    }
    }
}

} // namespace

void install_fax_handoff() {
    ddebridge::set_file_intake(hand_off);
}

} // namespace kestro::host
