// A fax manager killed at each write of a move and of a new folder: after the next start every
// fax is in exactly one folder, every folder is listed and no link is left behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "desk.h"
#include "kernel.h"
#include "kestro/host.h"
#include "kestro/testenv.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksjobs.h"

using namespace ksdesk;

namespace {

class CrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The database library is shut before the home directory under it is replaced.
        KSDOCDBWEP(0);
        home_ = std::make_unique<kestro::test::TempHome>();
        ASSERT_EQ(kestro::dos::make_dir("C:\\DOC"), 0);
        ASSERT_EQ(KSCORELIBMAIN(1, nullptr), 1);
        ProgramProfile p{};
        ASSERT_EQ(GETPROGRAMPROFILE(&p), 1);
        std::strcpy(p.DocPath, "C:\\DOC\\");
        ASSERT_EQ(SETPROGRAMPROFILE(&p), 1);
        ASSERT_EQ(KSDOCDBLIBMAIN(1, nullptr), 1);
        ASSERT_EQ(KSJOBSLIBMAIN(1, nullptr), 1);
        for (const char* name : {"One", "Two", "Three"}) {
            FaxDocRecord r{};
            r.wType = 3;
            ASSERT_EQ(CREATEFAXDOC(&r, nullptr, 0), 0);
            std::strcpy(r.szName, name);
            // A packed DOS date: 0x5C21 >> 9 is 46, and the month and day bits are 1 and 1, so 1
            // January 2026.
            r.wDate = 0x5C21;
            ASSERT_EQ(VALIDATEFAXDOC(&r, 0), 0);
            labels_.push_back(DWORD(r.FaxLabel));
        }
        // One complete run files the three faxes in the main folder and creates Target, so the
        // scenarios begin from a finished state.
        Desk d("C:\\DOC\\", {});
        d.start();
        ASSERT_TRUE(d.open("C:\\DOC\\MASTER.FLD"));
        ASSERT_TRUE(d.open(*d.path_of("Target", true)));
        d.end();
    }
    void TearDown() override {
        KSDOCDBWEP(0);
        home_.reset();
    }

    // Runs `scenario` in a child killed at its n-th write; true when it ran to its end.
    template <typename F> bool run_killed_at(int n, F scenario) {
        pid_t pid = ::fork();
        if (pid == 0) {
            // The child inherits the parent's loaded library through fork, so it is unloaded and
            // loaded anew; this comes before the counting and does not use up n.
            KSDOCDBWEP(0);
            KSDOCDBLIBMAIN(1, nullptr);
            kestro::count_writes(n);
            scenario();
            kestro::stop_counting_writes();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The parent's library was loaded before the child changed the files, so it is reloaded to
        // read them afresh.
        KSDOCDBWEP(0);
        KSDOCDBLIBMAIN(1, nullptr);
        // Death by signal and the scenarios' own exits 3 and 4 all give false; a scenario that can
        // never get going thus drives n to its limit and fails there.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The state after a restart: each fax in exactly one listed folder, nothing linked.
    void check(const std::string& what) {
        Desk d("C:\\DOC\\", {});
        d.start();
        EXPECT_FALSE(kestro::dos::file_exists("C:\\DOC\\folder.jnl")) << what;
        EXPECT_TRUE(d.folders().base_of("Target")) << what;
        std::map<DWORD, int> held;
        for (const auto& [title, base] : d.folders().entries()) {
            auto f = d.open(d.folder_path(base, false));
            ASSERT_TRUE(f) << what << ": " << title;
            for (DWORD l : f->faxes.order())
                ++held[l];
        }
        for (DWORD l : labels_)
            EXPECT_EQ(held[l], 1) << what << ", fax " << l;
        d.end();
        // Links are checked only after end(), which releases those taken for this run; any
        // remainder comes from the killed one.
        for (DWORD l : labels_) {
            FaxDocRecord r{};
            ASSERT_EQ(GETFAXDOC(l, &r, 0), 0);
            EXPECT_EQ(r.wAccess, 0) << what << ", fax " << l;
        }
    }

    std::unique_ptr<kestro::test::TempHome> home_;
    std::vector<DWORD> labels_;
};

} // namespace

TEST_F(CrashTest, EveryWriteOfAMove) {
    // State carries over from one trial to the next, and recovery may have completed the last
    // move, so the direction is chosen afresh from where labels_[0] lies.
    auto move_two = [this] {
        Desk d("C:\\DOC\\", {});
        d.start();
        auto main = d.open("C:\\DOC\\MASTER.FLD");
        auto target = d.open(*d.path_of("Target", false));
        if (!main || !target) ::_exit(3);
        // Back and forth: whichever folder holds the first two faxes gives them up.
        Folder& from = main->faxes.contains(labels_[0]) ? *main : *target;
        Folder& to = &from == &*main ? *target : *main;
        MoveJournal j;
        for (int i = 0; i < 2; ++i)
            j.push_back({labels_[i], title_of_path(from.path), title_of_path(to.path)});
        // Journal first, then additions, then removals: a kill between the loops leaves a fax in
        // both folders rather than in neither, and the journal tells the next start what to
        // finish.
        if (!d.begin_move(j)) ::_exit(4);
        for (const auto& e : j)
            d.add_fax(to, e.label, false);
        for (const auto& e : j)
            d.remove_fax(from, e.label, false);
        d.end_move();
        d.end();
    };
    int n = 1;
    for (; n < 200 && !run_killed_at(n, move_two); ++n)
        check("killed at write " + std::to_string(n));
    EXPECT_LT(n, 200);
    // The loop stops at the first write number that is not reached, so n is one more than the
    // writes made; 7, the least that passes, means six.
    EXPECT_GT(n, 6) << "a move writes the journal, both folders and the links";
    check("after a whole move");
}

TEST_F(CrashTest, EveryWriteOfANewFolder) {
    auto make_folder = [] {
        Desk d("C:\\DOC\\", {});
        d.start();
        // The title is asked for in each trial, since the folder of an earlier one may have
        // survived its kill.
        std::string title = d.folders().new_title("Folder");
        auto path = d.path_of(title, true);
        if (!path || !d.open(*path)) ::_exit(3);
        d.save_folder_map();
        d.end();
    };
    int n = 1;
    for (; n < 100 && !run_killed_at(n, make_folder); ++n)
        check("killed at write " + std::to_string(n));
    EXPECT_LT(n, 100);
    check("after a whole New");
}
