// Combo boxes: the three kinds, the list messages, the edit and the drop-down.
#include "ctl_fixture.h"

namespace {

using namespace kestro::testkit;

// Runs one script of messages against each of the three combo box kinds and checks replies, text
// and notifications to the parent. The script goes from the list messages to opening and closing
// the drop-down, then to mouse clicks in the inner list, then to the keyboard, where kinds with an
// edit and the kind without part ways. Each stage starts from the selection and contents left by
// the one before, and the log is cleared just before the actions whose notifications are counted.
TEST_F(ControlTest, ComboBoxKindsListAndNotifications) {
    struct Case {
        DWORD style;
        bool has_edit;
    } cases[] = {{CBS_SIMPLE, true}, {CBS_DROPDOWN, true}, {CBS_DROPDOWNLIST, false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        HWND c =
            child("COMBOBOX", "", cases[i].style | CBS_SORT | CBS_AUTOHSCROLL, 3, 10, 10, 150, 120);
        for (const char* t : {"Paris", "Berlin", "Rome"})
            SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        // CBS_SORT has put the items in the order Berlin 0, Paris 1, Rome 2, and the indexes below
        // rest on that. The searches start from -1, which means from the top, and ignore case.
        EXPECT_EQ(SendMessage(c, CB_GETCOUNT, 0, 0), 3) << "case " << i;
        EXPECT_EQ(SendMessage(c, CB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("r")), 2)
            << "case " << i;
        EXPECT_EQ(SendMessage(c, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>("PARIS")),
                  1)
            << "case " << i;
        EXPECT_EQ(SendMessage(c, CB_SETCURSEL, 0, 0), 0);
        EXPECT_EQ(text_of(c), "Berlin") << "case " << i;
        EXPECT_EQ(SendMessage(c, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("Ro")), 2);
        EXPECT_EQ(text_of(c), "Rome") << "case " << i;
        char buf[32];
        // The returned length leaves out the terminating zero, so "Paris" gives 5.
        EXPECT_EQ(SendMessage(c, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buf)), 5);
        EXPECT_STREQ(buf, "Paris");
        EXPECT_EQ(SendMessage(c, CB_GETLBTEXTLEN, 1, 0), 5);
        SendMessage(c, CB_SETITEMDATA, 1, 99);
        EXPECT_EQ(SendMessage(c, CB_GETITEMDATA, 1, 0), 99);
        // An insert at a given index ignores CBS_SORT: sorted, Oslo would land at 1 between Berlin
        // and Paris, but it goes to 0. Deleting it again returns the 3 items left and restores the
        // order used below.
        EXPECT_EQ(SendMessage(c, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("Oslo")), 0);
        EXPECT_EQ(SendMessage(c, CB_DELETESTRING, 0, 0), 3);
        // The limit applies to the edit, so the kind without one refuses the message. The limit of
        // 4 stays in force for the typing further down.
        EXPECT_EQ(SendMessage(c, CB_LIMITTEXT, 4, 0), cases[i].has_edit ? TRUE : CB_ERR);

        // The drop-down tells when it opens and closes; a simple combo never drops.
        log().clear();
        SendMessage(c, CB_SHOWDROPDOWN, TRUE, 0);
        bool drops = cases[i].style != CBS_SIMPLE;
        EXPECT_EQ(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0), drops) << "case " << i;
        SendMessage(c, CB_SHOWDROPDOWN, FALSE, 0);
        EXPECT_EQ(commands(), drops ? (std::vector<Cmd>{{3, CBN_DROPDOWN}, {3, CBN_CLOSEUP}})
                                    : std::vector<Cmd>{})
            << "case " << i;

        // Choosing in the list: CBN_SELCHANGE and the text follows.
        HWND list = GetDlgItem(c, 1000);
        ASSERT_TRUE(list);
        SendMessage(c, CB_SHOWDROPDOWN, TRUE, 0);
        // Cleared after the drop-down is opened, so that its own notification is not in the log
        // when the choice is checked.
        log().clear();
        RECT r;
        SendMessage(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
        // The selection was Rome, so a click two pixels into item 0 is a real change. The press
        // and release together must give one CBN_SELCHANGE, not two.
        SendMessage(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, WORD(r.top + 2)));
        SendMessage(list, WM_LBUTTONUP, 0, MAKELPARAM(5, WORD(r.top + 2)));
        EXPECT_EQ(count(CBN_SELCHANGE), 1) << "case " << i;
        EXPECT_EQ(text_of(c), "Berlin") << "case " << i;
        SendMessage(list, WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, WORD(r.top + 2)));
        EXPECT_EQ(count(CBN_DBLCLK), 1) << "case " << i;
        EXPECT_FALSE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0)) << "case " << i;

        // Typing in the edit: CBN_EDITUPDATE then CBN_EDITCHANGE, within the limit.
        if (HWND e = GetDlgItem(c, 1001)) {
            SetWindowText(e, "");
            log().clear();
            // Six characters meet the limit of 4: "Lisb" goes in with one pair of notifications
            // per character, and the refused "o" and "n" send neither.
            for (char ch : std::string("Lisbon"))
                SendMessage(e, WM_CHAR, WPARAM(ch), 0);
            EXPECT_EQ(text_of(c), "Lisb") << "case " << i;
            EXPECT_EQ(count(CBN_EDITCHANGE), 4) << "case " << i;
            EXPECT_EQ(count(CBN_EDITUPDATE), 4) << "case " << i;
            // Down in the edit moves the list's selection and the text follows.
            SendMessage(c, CB_SETCURSEL, 0, 0);
            log().clear();
            SendMessage(e, WM_KEYDOWN, VK_DOWN, 0);
            EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 1) << "case " << i;
            EXPECT_EQ(count(CBN_SELCHANGE), 1) << "case " << i;
        } else {
            EXPECT_FALSE(cases[i].has_edit);
            // A drop-down list moves its selection with the arrow keys.
            log().clear();
            // The earlier click left Berlin at 0 selected, so one Down reaches Paris at 1. With no
            // edit, the key goes to the combo box itself.
            SendMessage(c, WM_KEYDOWN, VK_DOWN, 0);
            EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), 1);
            EXPECT_EQ(text_of(c), "Paris");
            EXPECT_EQ(count(CBN_SELCHANGE), 1);
            SendMessage(c, WM_KEYDOWN, VK_F4, 0);
            EXPECT_TRUE(SendMessage(c, CB_GETDROPPEDSTATE, 0, 0));
        }
        // For the drop-down list this happens while the list is still open from F4.
        SendMessage(c, CB_RESETCONTENT, 0, 0);
        EXPECT_EQ(SendMessage(c, CB_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(SendMessage(c, CB_GETCURSEL, 0, 0), CB_ERR);
        DestroyWindow(c);
    }
}

} // namespace
