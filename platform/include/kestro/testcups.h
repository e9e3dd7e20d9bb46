// Test support: a private CUPS scheduler (own configuration, socket, spool and backends) in a
// fresh directory under /tmp (open to the scheduler's user), for the life of the object. Where
// cupsd cannot start (not installed, not allowed), ok() is false and why() says so; tests skip with
// that message.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a throwaway print scheduler for a test and points the process's own CUPS calls at it. The
// constructor builds a directory tree and two configuration files, spawns cupsd and polls its
// socket; success sets ok_, and an early return leaves the reason in why_. A test checks ok(),
// installs backends, then adds queues through lpadmin(), which shares spawn() with the
// constructor. CUPS_SERVER is process-wide state, so two of these objects must not live at once in
// one process.
extern char** environ;

namespace kestro::test {

class PrivateCups {
  public:
    PrivateCups() {
        namespace fs = std::filesystem;
        // mkdtemp overwrites the X's in place, so the template has to be a writable string. dir_
        // is set after success, so the destructor never removes an unmade path.
        std::string tmpl = "/tmp/kestro-cups-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            why_ = "no temporary directory for cupsd";
            return;
        }
        dir_ = tmpl;
        if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/sbin/lpadmin")) {
            why_ = "cupsd and lpadmin are not installed (cups-daemon, cups-client)";
            return;
        }
        if (geteuid() != 0) {
            why_ = "a private cupsd needs to run as root here";
            return;
        }
        std::error_code ec;
        // bin/backend is a real directory, so tests can add backends of their own; the other parts
        // of ServerBin are links to the installed ones.
        for (const char* d : {"etc", "spool", "tmp", "cache", "state", "log", "bin/backend"})
            fs::create_directories(dir_ + "/" + d, ec);
        // mkdtemp makes the directory 0700, which would keep programs running as lp out of it.
        fs::permissions(dir_, fs::perms(0755), ec);
        for (const char* d : {"filter", "daemon", "cgi-bin", "driver", "monitor", "notifier"})
            fs::create_symlink(std::string("/usr/lib/cups/") + d, dir_ + "/bin/" + d, ec);
        socket_ = dir_ + "/cups.sock";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // cupsd reads it.
        std::ofstream(dir_ + "/etc/cupsd.conf")
            << "Listen " << socket_ << "\nLogLevel info\nWebInterface No\nBrowsing No\n"
            << "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
            << "<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n</Limit>\n</Policy>\n";
        std::ofstream(dir_ + "/etc/cups-files.conf")
            << "ServerRoot " << dir_ << "/etc\nServerBin " << dir_ << "/bin\nRequestRoot " << dir_
            << "/spool\nTempDir " << dir_ << "/tmp\nCacheDir " << dir_ << "/cache\nStateDir "
            << dir_ << "/state\nErrorLog " << dir_ << "/log/error_log\nAccessLog " << dir_
            << "/log/access_log\nPageLog " << dir_ << "/log/page_log\n"
            << "Sandboxing Relaxed\nUser lp\nGroup lp\nSystemGroup root\n";
        // With -f cupsd stays in the foreground, so pid_ is the scheduler itself and the
        // destructor can stop and reap it.
        std::vector<std::string> argv{
            "/usr/sbin/cupsd",        "-f", "-c",
            dir_ + "/etc/cupsd.conf", "-s", dir_ + "/etc/cups-files.conf"};
        pid_ = spawn(argv);
        if (pid_ <= 0) {
            why_ = "cupsd did not start";
            return;
        }
        setenv("CUPS_SERVER", socket_.c_str(), 1);
        cupsSetServer(socket_.c_str());
        // A started process may not be listening yet, so a real connection is the test. The pauses
        // add up to 100 x 50 ms = 5 seconds, plus up to a second for each connection attempt.
        for (int i = 0; i < 100; ++i) {
            if (fs::exists(socket_)) {
                if (http_t* h = httpConnect2(socket_.c_str(), 0, nullptr, AF_LOCAL,
                                             HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr)) {
                    httpClose(h);
                    ok_ = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        why_ = "the private cupsd did not answer on " + socket_;
    }
    ~PrivateCups() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            // Waiting comes before remove_all, so the scheduler is no longer writing into the tree
            // while it is deleted.
            waitpid(pid_, &status, 0);
        }
        unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // A copy would stop the same process and delete the same directory a second time.
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    const std::string& dir() const { return dir_; }
    const std::string& socket() const { return socket_; }

    // A backend of the scheduler: a file installed with the given mode (0700 runs as root).
    void backend(const std::string& name, const std::string& source_path, mode_t mode) {
        namespace fs = std::filesystem;
        std::error_code ec;
        const std::string to = dir_ + "/bin/backend/" + name;
        fs::copy_file(source_path, to, fs::copy_options::overwrite_existing, ec);
        chmod(to.c_str(), mode);
    }
    // A backend that copies each job's file to out_dir/job-N.
    void capture_backend() {
        const std::string path = dir_ + "/bin/backend/capture";
        // Called without arguments, the script announces its device. For job 7 on capture:/tmp/out
        // it writes /tmp/out/job-7, from the file in argument 6 or, without one, from standard
        // input.
        std::ofstream(path) << "#!/bin/sh\n"
                               "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" "
                               "\"Capture\"'; exit 0; fi\n"
                               "out=\"${DEVICE_URI#capture:}\"\n"
                               "cat \"${6:--}\" > \"$out/job-$1\"\n";
        chmod(path.c_str(), 0755);
    }
    // lpadmin with the given arguments; true when it succeeded.
    bool lpadmin(std::vector<std::string> args) const {
        args.insert(args.begin(), "/usr/sbin/lpadmin");
        pid_t pid = spawn(args);
        int status = 0;
        // The pid test comes first because waitpid(-1) would wait for any child, cupsd included.
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

  private:
    pid_t spawn(const std::vector<std::string>& argv) const {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // The child gets just these two variables; CUPS_SERVER sends lpadmin to the private
        // socket, so socket_ must be set before the first spawn.
        std::vector<std::string> env_s{"CUPS_SERVER=" + socket_, "PATH=/usr/sbin:/usr/bin:/bin"};
        std::vector<char*> env;
        for (std::string& e : env_s)
            env.push_back(e.data());
        env.push_back(nullptr);
        pid_t pid = -1;
        int e = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&fa);
        return e == 0 ? pid : -1;
    }

    std::string dir_, socket_, why_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

} // namespace kestro::test
