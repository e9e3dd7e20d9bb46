// A fax the receive program took from the far end of the virtual line, dragged into a new folder
// in the fax manager, is there with its pages after the manager starts again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "kestro/vline.h"
#include "ksjobs.h"
#include "ui_fixture.h"

using namespace kestro;
using ksdesk_ui::Manager;

namespace {

// The far end of the desktop's COM1 calls in with the file while the desktop runs.
std::string far_send(testkit::Desktop& desk, const std::string& tif) {
    std::string answer;
    std::atomic<bool> done{false};
    std::thread tool([&] {
        const std::string cmd = std::string(KESTRO_BIN_DIR) + "/kestro-vline send COM1 " + tif;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256] = {};
            answer.assign(buf, std::fread(buf, 1, sizeof buf - 1, p));
            pclose(p);
        }
        done = true;
    });
    desk.run_until([&] { return done.load(); }, 60000);
    tool.join();
    return answer;
}

// The receive program's state line.
std::string receiver_state(HWND rx) {
    return uikit::text(GetDlgItem(GetDlgItem(rx, 1), 501));
}

} // namespace

TEST_F(Manager, ReceivedFaxDraggedIntoANewFolderStaysThere) {
    const char* ini = "C:\\KESTRO\\KESTRO.INI";
    WritePrivateProfileString("Receive", "Answer", "2", ini);
    WritePrivateProfileString("Receive", "Rings", "1", ini);
    WritePrivateProfileString("Receive", "PosProcessControl", "0", ini);
    ASSERT_GE(desk->run_program("KSRECVER.EXE"), 32u);
    desk->run_until_idle();
    HWND rx = FindWindow("KesRecvFax", nullptr);
    ASSERT_NE(rx, 0);
    ASSERT_TRUE(desk->run_until([&] { return receiver_state(rx) == "Stand by for Fax"; }, 20000))
        << receiver_state(rx);
    const std::string tif = home.path() + "/send.tif";
    ASSERT_TRUE(vline::write_test_tiff(tif, 1, false, 150));
    ASSERT_EQ(far_send(*desk, tif).rfind("OK", 0), 0u);
    LONG entries = 0;
    FaxJobRecord e{};
    ASSERT_TRUE(desk->run_until(
        [&] {
            return GETRXLOGTOTALENTRIES(&entries) == 0 && entries >= 1 &&
                   GETRXLOGBYENTRY(1, &e) == 0 && e.FAXLABEL != 0;
        },
        100000));
    const DWORD received = e.FAXLABEL;
    ASSERT_TRUE(desk->run_until([&] { return receiver_state(rx) == "Stand by for Fax"; }, 20000));
    PostMessage(rx, WM_CLOSE, 0, 0);
    desk->run_until([&] { return !IsWindow(rx); }, 5000);

    // In the manager: the main folder shows it; a new folder is made with a name of one's own
    // and the fax dragged there.
    start();
    HWND main_view = open_main();
    ASSERT_NE(main_view, 0);
    ASSERT_NE(thumb_of(main_view, received), 0);
    uikit::answer_dialog("Create New Folder", [](HWND dlg) {
        uikit::set_text(dlg, IDC_NEW_FOLDER, "Received");
        uikit::press_button(dlg, IDOK);
    });
    command(ID_FOLDER_NEW);
    HWND target = view_of("Received");
    ASSERT_NE(target, 0);
    command(57652); // Tile Vertical
    drag(thumb_of(main_view, received), target, false);
    ASSERT_EQ(thumbs(target).size(), 1u);
    close();

    start();
    answer_open("Open Folder", "Received");
    command(ID_FOLDER_OPEN);
    target = view_of("Received");
    ASSERT_NE(target, 0);
    ASSERT_EQ(thumbs(target).size(), 1u);
    const std::string base = base_of("Received");
    ASSERT_FALSE(base.empty());
    const auto in_folder = held(base);
    ASSERT_EQ(in_folder.size(), 1u);
    // The copy carries the received page.
    char page_file[144] = "";
    int16_t in_file = 0, type = 0;
    ASSERT_EQ(GETFAXPAGEFILE(in_folder[0], 1, &in_file, &type, page_file, 0), 0);
    FaxFileInfo fi{};
    const auto got = read_ksx(page_file, &fi);
    const auto sent = read_tiff(tif, nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == sent[0]);
    EXPECT_TRUE(boxes().empty());
    close();
}
