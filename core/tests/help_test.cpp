#include "desktop_fixture.h"

#include <kshelp.h>

#include <string>
#include <vector>

namespace {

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
        group_ = CreateWindow("KsTestButton", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, dialog_, 0,
                              0, nullptr);
        button_ = CreateWindow("KsTestButton", "OK", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, group_, 0,
                               0, nullptr);
    }
    void TearDown() override {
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
    const Case cases[] = {{"HELP_PROPERTY", "C:\\KS\\KESTRO.HLP"},
                          {"KSCOMM_HELP_PROPERTY", "C:\\KS\\KSCOMM.HLP"}};
    reg();
    for (size_t i = 0; i < std::size(cases); ++i) {
        kestro::win::clear_interactions();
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
    press_in_dialog(VK_F1);
    EXPECT_TRUE(g_keys.empty());
    unreg();
    press_in_dialog(VK_F1);
    EXPECT_EQ(g_keys, (std::vector<WPARAM>{VK_F1}));
    UNREGISTERHELP(); // unpaired: nothing happens
    reg();
    press_in_dialog(VK_F1);
    EXPECT_EQ(g_keys, (std::vector<WPARAM>{VK_F1}));
}

TEST_F(HelpHook, LibraryExitRemovesTheHook) {
    reg();
    KSHELPWEP(0);
    registered_ = 0;
    press_in_dialog(VK_F1);
    EXPECT_EQ(g_keys, (std::vector<WPARAM>{VK_F1}));
}

} // namespace
