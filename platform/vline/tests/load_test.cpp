/*
 * Sends one page between two Class 1 modems on the same line while busy threads occupy the
 * processor, then checks both the fax and the line's timing figures. The threads run from before
 * the line is created until the sender has finished.
 */
#include "kestro/vline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using kestro::vline::Line;

struct TempDir {
    TempDir() {
        char t[] = "/tmp/kestro-vline-load-XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

kestro::vline::TerminalOptions terminal(const std::string& ident, const std::string& dir = {}) {
    kestro::vline::TerminalOptions o;
    o.ident = ident;
    o.receive_dir = dir;
    return o;
}

// With every core kept busy, the line still delivers each 20 ms block on time and the fax
// goes through. Prints the measured margin.
TEST(VirtualLine, KeepsRealTimeWhileTheMachineIsBusy) {
    TempDir dir;
    std::string doc = dir.path + "/doc.tif";
    ASSERT_TRUE(kestro::vline::write_test_tiff(doc, 1, false, 300));
    std::atomic<bool> stop{false};
    std::vector<std::thread> burners;
    // hardware_concurrency() may return 0 when the number is unknown, so at least two threads run.
    unsigned n = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
        burners.emplace_back([&] {
            // volatile keeps the compiler from dropping the loop's work.
            volatile uint64_t x = 0;
            while (!stop)
                x = x + 1;
        });
    Line line;
    std::string a = line.add_class1_modem(), b = line.add_class1_modem();
    kestro::vline::Class1Terminal sender(a, terminal("SENDER"));
    kestro::vline::Class1Terminal receiver(b, terminal("RECEIVER", dir.path + "/in"));
    // The receiver has to be waiting before the sender calls.
    ASSERT_TRUE(receiver.answer());
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(sender.send(doc));
    auto sent = sender.wait(120s);
    // The threads leave their loop only on this flag, so it must be set before they are joined.
    stop = true;
    for (auto& t : burners)
        t.join();
    EXPECT_EQ(sent.status, 0) << sent.status_text;
    EXPECT_EQ(sent.pages, 1);
    // Blocks are compared with elapsed time: 500 blocks cover 10000 ms, so at most 10200 ms may
    // have passed.
    auto st = line.stats();
    printf("under load (%u busy threads): %llu blocks of 20 ms in %.0f ms, work per block max "
           "%.3f ms mean %.4f ms, worst lateness %.2f ms, blocks over 20 ms late: %llu\n",
           n, (unsigned long long)st.blocks, st.elapsed_ms, st.max_work_ms, st.mean_work_ms,
           st.max_late_ms, (unsigned long long)st.late_blocks);
    // Scheduling on a full machine delays single blocks; the line catches up (its schedule is
    // absolute) and never falls behind for good.
    EXPECT_GE(double(st.blocks) * 20, st.elapsed_ms - 200) << "the line fell behind";
    EXPECT_LT(st.max_late_ms, 500) << "a stall long enough to restart the schedule";
    EXPECT_LT(st.mean_work_ms, 2.0) << "a block must cost a small part of its 20 ms";
}

} // namespace
