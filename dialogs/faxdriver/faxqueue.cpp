// The user's CUPS fax queue "kestro-fax-USER" and its backend.
#include "kestro/faxqueue.h"

#include "kestro/host.h"
#include "task.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
extern char** environ;

namespace kestro::faxdriver {
namespace {

// The name goes unescaped into the queue name, the device URI and lpadmin's allow: list, so only 1
// to 32 letters, digits, '_', '-' and '.' pass; a '?' or '/' would change how the URI reads.
bool valid_user(const std::string& u) {
    if (u.empty() || u.size() > 32) return false;
    for (char c : u)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            return false;
    return true;
}

// Runs argv[0] as a path, without a PATH search, and waits for it to end. Gives the exit code, or
// -1 when the start or the wait fails or a signal ended the program; argv must hold at least the
// program.
int run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string fax_queue_name() {
    const passwd* pw = getpwuid(getuid());
    const std::string user = pw && valid_user(pw->pw_name) ? pw->pw_name : "";
    return user.empty() ? "" : "kestro-fax-" + user;
}

bool install_fax_queue(const FaxQueueSetup& setup, std::string& message) {
    const passwd* pw = getpwuid(getuid());
    if (!pw || !valid_user(pw->pw_name)) {
        message = "The user name cannot name a fax queue.";
        return false;
    }
    const std::string user = pw->pw_name, queue = "kestro-fax-" + user;
    const std::string source = kestro::modules::program_dir() + "/kestrofax";
    const std::string target = setup.backend_dir + "/kestrofax";
    std::error_code ec;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    // CUPS runs a backend as root only when group and others have no access to it, hence owner 0
    // and mode 0700. A failed copy stops the chain, so ec holds the copy's error and errno that of
    // chown or chmod.
    if (ec || chown(target.c_str(), 0, 0) != 0 || chmod(target.c_str(), 0700) != 0) {
        message = "The backend cannot be installed as " + target + " (" +
                  (ec ? ec.message() : std::string(std::strerror(errno))) +
                  "); installing the fax queue needs root rights.";
        return false;
    }
    // Documents reach the backend as printed: PDF and PostScript pass unfiltered.
    const std::string uri = "kestrofax:/" + user + "?home=" + kestro::home();
    // -p changes the queue if it is there already. -E has to follow -p: there it enables the queue
    // and accepts jobs, while ahead of it it would ask for encryption.
    int r = run({setup.lpadmin, "-p", queue, "-v", uri, "-E", "-m", "raw", "-D",
                 "Kestro Pro fax printer", "-o", "printer-is-shared=false", "-u", "allow:" + user});
    if (r != 0) {
        message = "lpadmin could not add the queue " + queue + ".";
        return false;
    }
    message = "The fax queue " + queue + " is ready; documents printed to it wait in " +
              kestro::home() + "/spool/fax until the desktop takes them.";
    return true;
}

} // namespace kestro::faxdriver
