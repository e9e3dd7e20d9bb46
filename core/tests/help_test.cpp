/*
 * Checks a help hook that turns F1, pressed while a dialog runs its modal loop, into a help
 * request for the topic number stored as a property on that dialog. The fixture nests a button in
 * a group in a dialog, posts keys to the button and runs the loop. Two records show the outcome:
 * the keys that got as far as the button's window procedure, and the Help entries in the desktop's
 * log. Registrations are counted, so the tests go through reg and unreg, and the teardown closes
 * those still open.
 */
#include "desktop_fixture.h"

#include <kernel.h>
#include <kestro/dlgtemplate.h>
#include <kestro/uikit.h>
#include <kshelp.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// A global because a window procedure has no way to the fixture; SetUp empties it for each test.
std::vector<WPARAM> g_keys; // keys that reached the button

LRESULT CALLBACK button_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN) g_keys.push_back(wp);
    return DefWindowProc(hwnd, msg, wp, lp);
}
LRESULT CALLBACK dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(hwnd, msg, wp, lp);
}

class HelpHook : public DesktopHome {
  protected:
    void SetUp() override {
        DesktopHome::SetUp();
        load("[Program]\nKsPath=C:\\KS\n");
        KSHELPLIBMAIN(1, nullptr);
        g_keys.clear();
        kestro::testkit::register_class("KsTestDialog", dialog_proc);
        kestro::testkit::register_class("KsTestButton", button_proc);
        dialog_ = CreateWindow("KsTestDialog", "Dialog", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, 0,
                               0, 0, nullptr);
        // The group puts the button two levels below the dialog, so the window that gets the key
        // is not a direct child of the one that holds the property.
        group_ = CreateWindow("KsTestButton", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, dialog_, 0,
                              0, nullptr);
        button_ = CreateWindow("KsTestButton", "OK", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, group_, 0,
                               0, nullptr);
    }
    void TearDown() override {
        // Closes the registrations a test left open while the desktop still exists. The count ends
        // at -1, which does not matter, since gtest makes a new fixture object for each test.
        while (registered_-- > 0)
            UNREGISTERHELP();
        DesktopHome::TearDown();
    }
    void reg() {
        REGISTERHELP();
        ++registered_;
    }
    void unreg() {
        UNREGISTERHELP();
        --registered_;
    }
    // Presses a key on the button while the dialog runs its modal loop.
    void press_in_dialog(WPARAM key) {
        bool done = false;
        // Posted, not sent: the key has to come out of the queue inside the modal loop, where the
        // filter code MSGF_DIALOGBOX applies.
        PostMessage(button_, WM_KEYDOWN, key, 0);
        kestro::win::modal_loop(dialog_, 0, MSGF_DIALOGBOX, [&] {
            if (done) return true;
            done = true; // the posted key has been through the loop once
            return false;
        });
        desktop().run_until_idle();
    }
    std::vector<kestro::win::Interaction> helps() {
        std::vector<kestro::win::Interaction> out;
        for (const auto& i : desktop().log())
            if (i.kind == "Help") out.push_back(i);
        return out;
    }
    HWND dialog_ = 0, group_ = 0, button_ = 0;
    int registered_ = 0;
};

TEST_F(HelpHook, F1OpensTheTopicOfTheDialog) {
    struct Case {
        const char* property;
        std::string file;
    };
    // The name of the property picks the help file and its value the topic. Both files are
    // expected in the KsPath directory that SetUp writes to the profile.
    const Case cases[] = {{"HELP_PROPERTY", "C:\\KS\\KESTRO.HLP"},
                          {"KSCOMM_HELP_PROPERTY", "C:\\KS\\KSCOMM.HLP"}};
    reg();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The log grows through the whole test, so without this the second case would count two
        // Help entries.
        kestro::win::clear_interactions();
        // Otherwise the second case would find both properties on the dialog. In the first case
        // there is nothing to remove.
        RemoveProp(dialog_, "HELP_PROPERTY");
        SetProp(dialog_, cases[i].property, 6092);
        press_in_dialog(VK_F1);
        const auto shown = helps();
        ASSERT_EQ(shown.size(), 1u) << "case " << i;
        EXPECT_EQ(shown[0].caption, cases[i].file) << "case " << i;
        EXPECT_EQ(shown[0].text, "HELP_CONTEXT 6092") << "case " << i;
        EXPECT_EQ(shown[0].owner, dialog_) << "case " << i;
        EXPECT_TRUE(g_keys.empty()) << "case " << i;
    }
}

TEST_F(HelpHook, F1WithoutAPropertyIsConsumed) {
    reg();
    press_in_dialog(VK_F1);
    EXPECT_TRUE(helps().empty());
    EXPECT_TRUE(g_keys.empty());
}

TEST_F(HelpHook, OtherKeysAndF1OutsideDialogsPassThrough) {
    SetProp(dialog_, "HELP_PROPERTY", 6092);
    reg();
    press_in_dialog(VK_F2);
    EXPECT_EQ(g_keys, (std::vector<WPARAM>{VK_F2}));
    g_keys.clear();
    // A plain message loop is not a dialog box: no filter code 0.
    PostMessage(button_, WM_KEYDOWN, VK_F1, 0);
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    EXPECT_EQ(g_keys, (std::vector<WPARAM>{VK_F1}));
    EXPECT_TRUE(helps().empty());
}

TEST_F(HelpHook, HookStaysWhileARegistrationIsOpen) {
    reg();
    reg();
    unreg();
    // Two registrations less one leave one open, so F1 is still swallowed, though without a
    // property no help opens.
    press_in_dialog(VK_F1);
    EXPECT_TRUE(g_keys.empty());
    unreg();
    press_in_dialog(VK_F1);
    EXPECT_EQ(g_keys, (std::vector<WPARAM>{VK_F1}));
    // Called directly, because unreg would take registered_ to -1, the reg below would bring it
    // back only to 0, and the teardown would leave that registration open.
    UNREGISTERHELP(); // unpaired: nothing happens
    reg();
    press_in_dialog(VK_F1);
    // Still the one F1 from the press before: the unpaired call did not push the count below zero,
    // so a single registration brings the hook back.
    EXPECT_EQ(g_keys, (std::vector<WPARAM>{VK_F1}));
}

TEST_F(HelpHook, LibraryExitRemovesTheHook) {
    reg();
    KSHELPWEP(0);
    // The exit call has already dropped the hook, so the teardown must not unregister once more.
    registered_ = 0;
    press_in_dialog(VK_F1);
    EXPECT_EQ(g_keys, (std::vector<WPARAM>{VK_F1}));
}

// A dialog of the dialog manager marks itself; F1 on its button opens the dialog's topic.
BOOL CALLBACK marked_dialog(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        SetProp(dlg, "HELP_PROPERTY", 6092);
        // TRUE lets the dialog manager set the focus to the first tab stop, the OK button, which
        // the test relies on.
        return TRUE;
    }
    // Escape reaches a dialog as WM_COMMAND with IDCANCEL, even when it has no Cancel button.
    if (msg == WM_COMMAND && wp == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

TEST_F(HelpHook, F1InADialogBoxOfTheDialogManager) {
    kestro::dlg::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_SYSMENU;
    t.cx = 120;
    t.cy = 60;
    t.caption = "Marked";
    kestro::dlg::ItemTemplate button;
    button.cls = "BUTTON";
    button.text.name = "OK";
    button.id = IDOK;
    button.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    button.x = 10;
    button.y = 10;
    button.cx = 40;
    button.cy = 14;
    t.items = {button};
    const std::vector<uint8_t> bytes = kestro::dlg::build_template(t);
    // The template is handed over as a global memory handle. The block is moveable, so it is
    // locked only to get an address for the copy, and it is freed after the dialog has ended.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
    GlobalUnlock(mem);

    reg();
    int result = 0;
    // DialogBoxIndirect returns only when the dialog ends, so it needs a task of its own while the
    // test presses keys. The task writes to a local variable, so the dialog has to end before the
    // test returns.
    desktop().start_task("PROG", [&] { result = DialogBoxIndirect(0, mem, 0, marked_dialog); });
    desktop().run_until_idle();
    HWND dlg = FindWindow("#32770", "Marked");
    ASSERT_TRUE(dlg);
    ASSERT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));
    kestro::win::clear_interactions();
    kestro::uikit::press(desktop(), VK_F1);
    const auto shown = helps();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "C:\\KS\\KESTRO.HLP");
    EXPECT_EQ(shown[0].text, "HELP_CONTEXT 6092");
    EXPECT_EQ(shown[0].owner, dlg);
    EXPECT_TRUE(IsWindow(dlg)); // consumed: the dialog goes on
    kestro::uikit::press(desktop(), VK_ESCAPE);
    EXPECT_TRUE(desktop().run_until([&] { return result == IDCANCEL; }, 2000));
    GlobalFree(mem);
}

} // namespace
