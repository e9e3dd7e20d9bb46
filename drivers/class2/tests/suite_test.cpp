// KSMODEM2 loaded by the job library sends a queued job over the Class 2 emulation of the
// virtual line to the far-end terminal.
#include "kestro/vline.h"
#include "suite_call.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

class Class2Suite : public SuiteCall {
  protected:
    void SetUp() override {
        line_ = std::make_unique<kestro::vline::Line>(kestro::vline::LineOptions{});
        const std::string pty = line_->add_class2_modem();
        ASSERT_FALSE(pty.empty());
        far_dir_ = home_.path() + "/far";
        std::filesystem::create_directories(far_dir_);
        kestro::vline::TerminalOptions t;
        t.ident = "FAR END";
        t.receive_dir = far_dir_;
        line_->add_terminal(t);
        install(pty, 2);
        TransmitProfile tp{};
        GETTRANSMITPROFILE(&tp);
        tp.Speed = 9600;
        tp.MinSpeed = 2400;
        tp.Wait = 60;
        tp.FlowControl = 2;
        tp.PadControl = 0;
        tp.HoldControl = 0;
        std::snprintf(tp.InitializeModem, sizeof tp.InitializeModem, "%s", "AT&F");
        tp.Prefix[0] = 0;
        SETTRANSMITPROFILE(&tp);
        StationProfile st{};
        GETSTATIONPROFILE(&st);
        std::snprintf(st.StationID, sizeof st.StationID, "%s", "KESTRO 2");
        st.Control = 0;
        st.StationName[0] = st.FaxHeader[0] = st.AuxHeader[0] = 0;
        SETSTATIONPROFILE(&st);
    }
    void TearDown() override {
        SuiteCall::TearDown();
        line_.reset();
    }

    std::unique_ptr<kestro::vline::Line> line_;
    std::string far_dir_;
};

// The job is read through KSJOBS and KSDOCDB: its pages reach the far end and the final
// record is the queued job's, with the call's outcome.
TEST_F(Class2Suite, QueuedJobReachesTheFarEnd) {
    kestro::testkit::Desktop desk(false);
    std::vector<std::vector<BYTE>> pages;
    for (int p = 0; p < 3; ++p)
        pages.push_back(make_page(p, 200));
    queue_job(4, "555-1234", pages, false);
    ASSERT_EQ(run_call(desk, 4, 150000), 0);
    ASSERT_TRUE(final_seen_);
    EXPECT_EQ(+final_.JOB, 4);
    EXPECT_STREQ(final_.NAME, "Ada Lovelace");
    EXPECT_STREQ(final_.PHONE, "555-1234");
    EXPECT_EQ(+final_.STATUS, 0);
    EXPECT_EQ(+final_.PAGEDONE, 3);
    EXPECT_STREQ(final_.REMOTEID, "FAR END");
    auto far = line_->wait_terminal(10s);
    EXPECT_EQ(far.status, 0) << far.status_text;
    EXPECT_EQ(far.pages, 3);
    const auto got = read_tiff(far.file, nullptr);
    ASSERT_EQ(got.size(), pages.size());
    const size_t lead = 4 * 216; // the white rows before each page
    for (size_t p = 0; p < pages.size(); ++p) {
        ASSERT_GE(got[p].size(), pages[p].size() + lead) << "page " << p;
        EXPECT_TRUE(std::equal(pages[p].begin(), pages[p].end(), got[p].begin() + lead))
            << "page " << p;
    }
}

} // namespace
