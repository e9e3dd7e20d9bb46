// View from the logs with the real viewer: the transmit log's generated cover page comes first,
// then the fax document's pages; the viewer removes the generated cover when it closes.
#include "logfixture.h"

namespace {

using namespace kestro;
using logtest::fs::path;

// The viewer's status pane that reads "Page n of m".
std::string page_pane(HWND w) {
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const std::string t = uikit::text(c);
        if (t.rfind("Page ", 0) == 0) return t;
        const std::string inner = page_pane(c);
        if (!inner.empty()) return inner;
    }
    return "";
}

struct LogView : logtest::LogFixture {};

TEST_F(LogView, RealViewerShowsTheCoverThenTheDocument) {
    const struct {
        const char* exe;
        const char* cls;
        bool rx;
        const char* pages;
    } cases[] = {
        {"KSOUTLOG.EXE", "KesTxLog", false, "Page 1 of 2"},
        {"KSINLOG.EXE", "KesRxLog", true, "Page 1 of 1"},
    };
    for (const auto& c : cases) {
        start(c.exe, c.cls);
        close();
    }
    const DWORD label = document("Viewed");
    FaxJobRecord r = record(3, 0, label);
    r.CONTROL = FAXJOB_SUITE | FAXJOB_COVERPAGE;
    ASSERT_EQ(INSERTTXLOG(r.JOB, &r), 0);
    r.CONTROL = 0;
    ASSERT_EQ(INSERTRXLOG(r.JOB, &r), 0);
    char dir[81] = "";
    GETKSPROFILEITEM(dir, 442, 80);
    std::string cover = dir;
    if (!cover.empty() && cover.back() != '\\') cover += '\\';
    cover += "CVR00003.CVR";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        start(c.exe, c.cls);
        SendMessage(main, WM_COMMAND, 5003, 0);
        desk->run_until_idle();
        HWND viewer = FindWindow("View Fax", nullptr);
        ASSERT_TRUE(viewer);
        EXPECT_EQ(uikit::text(viewer), "View Fax - Viewed");
        EXPECT_EQ(page_pane(viewer), c.pages);
        EXPECT_EQ(dos::file_exists(cover), !c.rx) << "the cover made for the viewer";
        for (const auto& i : desk->log())
            EXPECT_NE(i.kind, "MessageBox") << i.text;
        PostMessage(viewer, WM_CLOSE, 0, 0);
        desk->run_until([&] { return !IsWindow(viewer); });
        desk->run_until_idle();
        EXPECT_FALSE(dos::file_exists(cover)) << "the viewer removes the generated cover";
        close();
    }
}

} // namespace
