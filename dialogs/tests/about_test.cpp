// About box: its figures as a table, and the box for a program and for none.
#include "fixture.h"

#include "about/about_model.h"

#include <kestro/uikit.h>
#include <user.h>

namespace ksdialog_test {
namespace {

using namespace ksdialog::about;
namespace uikit = kestro::uikit;

// Checks the figures of the About box first as plain functions and then in the box itself. The box
// test opens one dialog per program index, waits for its window, reads the controls by id and
// closes it with button 2. Each box has to be finished before the next case starts, because the
// result is read after it ends.
TEST(AboutFigures, DrivesAndKilobytes) {
    // Drives count from 1 for A in either case; a path without a letter and colon in front gives
    // 0.
    struct Drive {
        const char* path;
        int drive;
    } drives[] = {{"C:\\KESTRO", 3}, {"a:\\", 1}, {"\\KESTRO", 0}, {"", 0}, {"1:\\X", 0}};
    for (const auto& c : drives)
        EXPECT_EQ(drive_of(c.path), c.drive) << c.path;
    EXPECT_EQ(memory_text(1048576), "1024KB");
    EXPECT_EQ(memory_text(1023), "0KB");
}

class About : public Dialogs {};

// 1048576 bytes are 1048KB here but 1024KB in memory_text: disk figures divide by 1000, memory
// figures by 1024.
TEST_F(About, DiskTextDividesByAThousand) {
    EXPECT_EQ(disk_text(1048576, 3), "1048KB in drive C");
    EXPECT_EQ(disk_text(999, 0), "0KB in drive @") << "no drive letter: the current drive";
    EXPECT_GT(disk_free(3), 0u);
    EXPECT_EQ(disk_free(26), 0u) << "a drive that is not there";
}

TEST_F(About, ProgramAndNone) {
    struct Case {
        LONG index;
        const char* name;
    } cases[] = {{5, "Transmit Fax"}, {0, ""}, {12, "Kestro Professional Driver"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        start([c] { return int64_t(ABOUTDIALOGBOX(0, c.index)); });
        HWND dlg = wait_for("About");
        ASSERT_TRUE(dlg);
        EXPECT_EQ(uikit::text(GetDlgItem(dlg, 108)), c.name);
        // rfind from position 0 returns 0 only when the text begins with this prefix; what follows
        // it is left open.
        EXPECT_EQ(uikit::text(GetDlgItem(dlg, 114)).rfind("Windows version 3.10 - ", 0), 0u)
            << uikit::text(GetDlgItem(dlg, 114));
        EXPECT_NE(uikit::text(GetDlgItem(dlg, 120)).find("KB"), std::string::npos);
        EXPECT_NE(uikit::text(GetDlgItem(dlg, 122)).find("KB in drive C"), std::string::npos);
        EXPECT_TRUE(SendDlgItemMessage(dlg, 1051, STM_GETICON, 0, 0));
        // Without a program there is no program icon in 102, while the icon in 1051 is expected in
        // each case.
        if (c.index == 0) {
            EXPECT_FALSE(SendDlgItemMessage(dlg, 102, STM_GETICON, 0, 0));
        }
        uikit::click(d(), GetDlgItem(dlg, 2));
        ASSERT_TRUE(finished());
        EXPECT_EQ(result(), 2);
    }
}

} // namespace
} // namespace ksdialog_test
