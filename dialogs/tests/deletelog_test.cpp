// Delete Log as the log programs' users meet it: the remembered choice, Yes and No, and one
// key for both logs.
#include "fixture.h"

#include <kestro/uikit.h>
#include <kernel.h>
#include <user.h>

namespace ksdialog_test {
namespace {

namespace uikit = kestro::uikit;
constexpr const char* kProfile = "C:\\KESTRO\\KESTRO.INI";

class DeleteLog : public Dialogs {
  protected:
    HWND open(const char* question) {
        start([question] { return DELETELOGDIALOGBOX(0, question); });
        return wait_for("Delete Log");
    }
    static std::string remembered() {
        char v[16] = {};
        GetPrivateProfileString("TransmitLog", "DeleteContent", "(none)", v, sizeof v, kProfile);
        return v;
    }
};

TEST_F(DeleteLog, FirstUseOffersTheLogOnlyAndYesRemembersIt) {
    HWND dlg = open("Delete the selected receive logs?");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::text(uikit::control(dlg, 1801)), "Delete the selected receive logs?");
    EXPECT_EQ(uikit::checked(uikit::control(dlg, 103)), 1u);
    EXPECT_EQ(uikit::checked(uikit::control(dlg, 105)), 0u);
    uikit::press(d(), VK_RETURN); // Yes is the default button
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 10);
    EXPECT_EQ(remembered(), "10");
}

TEST_F(DeleteLog, ChoiceIsFoundAgainAndNoWritesNothing) {
    HWND dlg = open("Delete all the transmit logs?");
    ASSERT_TRUE(dlg);
    uikit::click(d(), uikit::control(dlg, 105));
    uikit::click(d(), uikit::control(dlg, 1));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 30);

    // The other log program opens it with the same choice; No keeps it.
    dlg = open("Delete the selected receive logs?");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::checked(uikit::control(dlg, 105)), 1u);
    uikit::click(d(), uikit::control(dlg, 104));
    uikit::click(d(), uikit::control(dlg, 2));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(remembered(), "30");

    // An unknown value is treated as a missing one; Fax only is remembered as 20.
    WritePrivateProfileString("TransmitLog", "DeleteContent", "99", kProfile);
    dlg = open("Delete?");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(uikit::checked(uikit::control(dlg, 103)), 1u);
    uikit::click(d(), uikit::control(dlg, 104));
    uikit::click(d(), uikit::control(dlg, 1));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result(), 20);
    EXPECT_EQ(remembered(), "20");
}

} // namespace
} // namespace ksdialog_test
