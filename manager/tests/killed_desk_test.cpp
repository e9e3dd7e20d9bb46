// The fax manager on the desktop, killed at each write of a move and of a new folder: after the
// next start every fax is in exactly one folder, every folder file is listed and each fax is
// linked once while the manager runs and not at all after it ends.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "kestro/host.h"
#include "ui_fixture.h"

using namespace kestro;

namespace {

enum class Step { move, make_folder };

// A child process running `body`; what it writes to `out` comes back with how it ended.
struct Child {
    pid_t pid = -1;
    int fd = -1;
};
template <typename F> Child spawn(F body) {
    int p[2];
    if (::pipe(p) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        std::string out;
        const int rc = body(out);
        std::fflush(stdout); // the child's own failures
        for (size_t put = 0; put < out.size();) {
            const ssize_t n = ::write(p[1], out.data() + put, out.size() - put);
            if (n <= 0) break;
            put += size_t(n);
        }
        ::_exit(rc);
    }
    ::close(p[1]);
    if (pid < 0) {
        ::close(p[0]);
        return {};
    }
    return {pid, p[0]};
}
struct Ended {
    bool killed = false;   // by SIGKILL
    bool finished = false; // exit code 0
    std::string text;
};
Ended wait_for(Child c) {
    Ended e;
    if (c.pid < 0) return e;
    char buf[512];
    for (ssize_t n; (n = ::read(c.fd, buf, sizeof buf)) > 0;)
        e.text.append(buf, size_t(n));
    ::close(c.fd);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    e.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    e.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        e.text += " (exit " + std::to_string(WEXITSTATUS(status)) + ")";
    return e;
}

struct KilledDesk : ksdesk_ui::Manager {
    // The parent process starts no desktop: each run forks from a process without tasks.
    void SetUp() override {}
    void TearDown() override {}

    std::vector<DWORD> labels;

    // Three faxes in the main folder and an empty "<Folder 1>", both windows open at the end so
    // that every later start opens them again.
    void prepare() {
        Ended e = wait_for(spawn([this](std::string& out) {
            install();
            open_desktop();
            for (const char* name : {"Alpha", "Beta", "Gamma"})
                out += std::to_string(fax(name)) + " ";
            start();
            open_main();
            uikit::answer_dialog("Create New Folder",
                                 [](HWND dlg) { uikit::press_button(dlg, IDOK); });
            command(ID_FOLDER_NEW);
            if (!view_of("<Folder 1>")) return 3;
            close();
            return HasFailure() ? 4 : 0;
        }));
        ASSERT_TRUE(e.finished) << e.text;
        std::istringstream in(e.text);
        for (DWORD l; in >> l;)
            labels.push_back(l);
        ASSERT_EQ(labels.size(), 3u);
    }

    // The step as a user takes it, the writes counted from its first mouse message or command;
    // with kill_at > 0 the process dies at that write. Gives the count.
    int take(Step step, long kill_at, std::string& out) {
        open_desktop();
        start();
        desk->run_until([&] { return view_of("<Main  Folder>") && view_of("<Folder 1>"); });
        command(57652); // Tile Vertical: both windows in sight
        HWND main_view = view_of("<Main  Folder>"), target = view_of("<Folder 1>");
        if (HasFailure() || !main_view || !target) {
            out = "the folders are not open again";
            return 3;
        }
        if (step == Step::move) {
            // Two faxes selected, the first Ctrl-dragged: both move.
            select(main_view, labels[0]);
            add_to_selection(main_view, labels[1]);
            count_writes(kill_at);
            drag(thumb_of(main_view, labels[0]), target, true);
        } else {
            uikit::answer_dialog("Create New Folder",
                                 [](HWND dlg) { uikit::press_button(dlg, IDOK); });
            count_writes(kill_at);
            command(ID_FOLDER_NEW);
        }
        out = std::to_string(writes_counted());
        stop_counting_writes();
        std::vector<DWORD> moved{labels[0], labels[1]};
        std::sort(moved.begin(), moved.end());
        if (step == Step::move && held("1") != moved) return 5;
        if (step == Step::make_folder && !view_of("<Folder 2>")) return 5;
        return 0;
    }

    // A start after the run, then the files: what is wrong, one line each.
    std::string check() {
        std::string bad;
        open_desktop();
        start();
        if (HasFailure()) return "no start\n";
        for (DWORD l : labels) {
            FaxDocRecord r{};
            if (GETFAXDOC(l, &r, 0) != 0 || r.wAccess != 1)
                bad += "fax " + std::to_string(l) + " linked " + std::to_string(r.wAccess) +
                       " times while the manager runs\n";
        }
        close();
        desk->stop();
        if (dos::file_exists(docs + "folder.jnl")) bad += "journal left\n";
        ksdesk::FolderList::Entries entries;
        if (ksdesk::read_folder_map(docs + "folder.map", entries) != ksdesk::FileRead::ok)
            return bad + "folder.map unreadable\n";
        std::set<std::string> listed;
        for (auto& [title, base] : entries)
            listed.insert(base);
        for (const char* base : {"MASTER", "1"})
            if (!listed.count(base)) bad += std::string("folder ") + base + " not listed\n";
        std::vector<dos::DirEntry> files;
        dos::find_files(docs + "*.FLD", 0, files);
        for (auto& f : files) {
            std::string base = f.name.substr(0, f.name.find('.'));
            if (!listed.count(base)) bad += "folder file " + f.name + " not listed\n";
        }
        std::map<DWORD, int> holders;
        for (const std::string& base : listed) {
            if (!dos::file_exists(docs + base + ".FLD")) continue; // made empty when opened
            std::vector<DWORD> in = held(base);
            if (in == std::vector<DWORD>{DWORD(0xFFFFFFFF)}) {
                bad += "folder " + base + " unreadable\n";
                continue;
            }
            for (DWORD l : in)
                ++holders[l];
        }
        for (DWORD l : labels) {
            if (holders[l] != 1)
                bad +=
                    "fax " + std::to_string(l) + " in " + std::to_string(holders[l]) + " folders\n";
            FaxDocRecord r{};
            if (GETFAXDOC(l, &r, 0) != 0 || r.wAccess != 0)
                bad += "fax " + std::to_string(l) + " still linked\n";
        }
        return bad;
    }

    // A copy of the prepared home for one run, made the run's own home in `use`.
    bool copy_home(const std::string& dir) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::filesystem::copy(home.path(), dir,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::copy_symlinks,
                              ec);
        return !ec;
    }
    static void use(const std::string& dir) {
        ::setenv("KESTRO_HOME", dir.c_str(), 1);
        reset_for_tests();
    }

    // One run of the step in a copy of the prepared home, killed at write n, then the check.
    Child trial(Step step, long n, const std::string& dir) {
        if (!copy_home(dir)) return {};
        return spawn([=, this](std::string& out) {
            use(dir);
            Ended run = wait_for(spawn([=, this](std::string& o) { return take(step, n, o); }));
            if (!run.killed && !run.finished) {
                out = "the run failed: " + run.text;
                return 2;
            }
            out = run.killed ? "killed\n" : "finished\n";
            out += check();
            return 0;
        });
    }

    // Every write of the step: counted once, then each killed in turn, four runs at a time.
    void every_write(Step step) {
        prepare();
        if (HasFatalFailure()) return;
        const std::string counting = home.path() + "-count";
        ASSERT_TRUE(copy_home(counting));
        Ended counted = wait_for(spawn([&](std::string& o) {
            use(counting);
            return take(step, 0, o);
        }));
        std::error_code ec;
        std::filesystem::remove_all(counting, ec);
        ASSERT_TRUE(counted.finished) << counted.text;
        const long writes = std::stol(counted.text);
        ASSERT_GT(writes, 0);
        const long kRunning = 4;
        for (long first = 1; first <= writes; first += kRunning) {
            std::vector<std::pair<long, Child>> runs;
            for (long n = first; n < first + kRunning && n <= writes; ++n)
                runs.emplace_back(n, trial(step, n, home.path() + "-" + std::to_string(n)));
            for (auto& [n, c] : runs) {
                Ended e = wait_for(c);
                std::filesystem::remove_all(home.path() + "-" + std::to_string(n), ec);
                ASSERT_TRUE(e.finished) << "write " << n << ": " << e.text;
                EXPECT_EQ(e.text, "killed\n") << "killed at write " << n << " of " << writes;
            }
        }
        // And the step run to its end.
        Ended whole = wait_for(trial(step, writes + 1, home.path() + "-whole"));
        std::filesystem::remove_all(home.path() + "-whole", ec);
        EXPECT_EQ(whole.text, "finished\n");
    }
};

} // namespace

TEST_F(KilledDesk, EveryWriteOfAMoveByMouse) {
    every_write(Step::move);
}

TEST_F(KilledDesk, EveryWriteOfNewFolder) {
    every_write(Step::make_folder);
}
