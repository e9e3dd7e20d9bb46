// Phone groups: members moved, groups added, renamed and deleted, undone by Cancel and Close;
// "Select groups"; names given to the groups of imported entries.
#include "ui_fixture.h"

#include "kernel.h"

#include <cstring>

namespace {

using namespace kestro;

// Starts each test with the dialog open on a book of three entries that belong to no group, and
// with group 1 named "Friends". The tests compare three views of a change: the lists in the groups
// window, the group bits in the book and the names in the profile.
class Groups : public BookDesktop {
  protected:
    void SetUp() override {
        BookDesktop::SetUp();
        book_ = book_with("B", {entry("Able", "", "", "1"), entry("Baker", "", "", "2"),
                                entry("Cole", "", "", "3")});
        list_book(1, "B", book_);
        // The last selected book is set before the dialog opens, so that it comes up showing this
        // one.
        set_ini("Last Selected Phone Book", "pbName", "B");
        set_ini("Last Selected Phone Book", "pbFilename", book_.c_str());
        // Group names live in a section of their own for each book, here "C:\PB\B.DBF-Phone
        // Groups", under the keys GROUP1, GROUP2 and so on.
        section_ = book_ + "-Phone Groups";
        set_ini(section_.c_str(), "GROUP1", "Friends");
        dlg_ = open_book_dialog();
        ASSERT_TRUE(dlg_);
    }
    HWND open_groups() {
        click(dlg_, 1004);
        return uikit::window("Phone Groups");
    }
    // Members of group g as the book has them, by last name.
    std::vector<std::string> members(int g) {
        std::vector<std::string> out;
        // Reads the records, not the window, so a move still pending in the dialog does not show.
        // The bound of 3 is the number of entries made in SetUp.
        for (LONG p = 1; p <= 3; ++p) {
            PhoneBookEntry e;
            EXPECT_EQ(NEWGETPHONEBOOKENTRY(book_.c_str(), p, &e, -1, "Name", 2), PB_OK);
            if (ksbookui::in_group(e.groups, g)) out.push_back(e.lastName);
        }
        return out;
    }
    void select(HWND g, int id, std::initializer_list<int> rows) {
        HWND l = uikit::control(g, id);
        for (int r : rows)
            SendMessage(l, LB_SETSEL, TRUE, r);
        // LB_SETSEL does not notify the parent, so the selection change a user would cause is sent
        // by hand.
        SendMessage(g, WM_COMMAND, WPARAM(id), MAKELPARAM(l, LBN_SELCHANGE));
        d().run_until_idle();
    }
    int count(HWND g, int id) { return int(SendMessage(uikit::control(g, id), LB_GETCOUNT, 0, 0)); }

    std::string book_, section_;
    HWND dlg_ = 0;
};

// List 113 holds the members and 114 the others; button 115 moves the selected rows in, 116 moves
// them out, and 2010 is OK.
TEST_F(Groups, MovedMembersAreWrittenAtOkAndUndoneByCancelAndClose) {
    HWND g = open_groups();
    ASSERT_TRUE(g);
    EXPECT_EQ(uikit::selected_text(uikit::control(g, 2004)), "Friends");
    EXPECT_EQ(count(g, 113), 0);
    EXPECT_EQ(count(g, 114), 3);
    // Rows 0 and 2 are Able and Cole. After the move the window counts two members while the book
    // still has none, because nothing is written before OK.
    select(g, 114, {0, 2});
    uikit::click(d(), uikit::control(g, 115));
    EXPECT_EQ(count(g, 113), 2);
    EXPECT_EQ(uikit::text(uikit::control(g, 108)), "2 Members");
    EXPECT_TRUE(members(1).empty());
    uikit::click(d(), uikit::control(g, 2010));
    ASSERT_FALSE(uikit::window("Phone Groups"));
    EXPECT_EQ(members(1), (std::vector<std::string>{"Able", "Cole"}));

    // The first pass leaves by Cancel and the second by the system menu's Close. Each takes Able
    // out, sees one member left, and then expects the book to hold both again.
    for (bool close : {false, true}) {
        g = open_groups();
        ASSERT_TRUE(g);
        select(g, 113, {0});
        uikit::click(d(), uikit::control(g, 116));
        EXPECT_EQ(count(g, 113), 1);
        if (close)
            SendMessage(g, WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            uikit::click(d(), uikit::control(g, IDCANCEL));
        d().run_until_idle();
        ASSERT_FALSE(uikit::window("Phone Groups"));
        EXPECT_EQ(members(1), (std::vector<std::string>{"Able", "Cole"})) << close;
        // The cache is as the book has it: the next dialog shows both members.
        g = open_groups();
        EXPECT_EQ(count(g, 113), 2) << close;
        uikit::click(d(), uikit::control(g, IDCANCEL));
    }

    // "Select groups" selects the members in the entry list.
    ASSERT_TRUE(uikit::choose(d(), uikit::control(dlg_, 203), "Friends"));
    // LB_GETSEL gives a negative value on error, so a selected row is tested as greater than 0.
    // Baker, in row 1, must stay unselected.
    EXPECT_GT(SendMessage(list(dlg_), LB_GETSEL, 0, 0), 0);
    EXPECT_EQ(SendMessage(list(dlg_), LB_GETSEL, 1, 0), 0);
    EXPECT_GT(SendMessage(list(dlg_), LB_GETSEL, 2, 0), 0);
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

TEST_F(Groups, GroupsAreAddedRenamedAndDeleted) {
    HWND g = open_groups();
    ASSERT_TRUE(g);
    // "friends" differs from "Friends" in case alone and is refused. The Add window stays open
    // after the box, so the same window then takes "Work", which gets the free number 2.
    uikit::answer_dialog("Add Phone Group", [](HWND a) {
        uikit::set_text(a, 102, "friends");
        uikit::press_button(a, IDOK);
    });
    uikit::click(d(), uikit::control(g, 117));
    EXPECT_EQ(boxes().back(), "Group name already exists.");
    HWND add = uikit::window("Add Phone Group");
    ASSERT_TRUE(add);
    uikit::set_text(add, 102, "Work");
    uikit::press_button(add, IDOK);
    d().run_until_idle();
    EXPECT_EQ(ini(section_.c_str(), "GROUP2"), "Work");
    EXPECT_EQ(uikit::selected_text(uikit::control(g, 2004)), "Work");

    // Renaming acts on the selected group, which is the one just added. The number stays 2 and the
    // name under it changes.
    click(g, 2001);
    HWND rename = uikit::window("Rename Phone Group");
    ASSERT_TRUE(rename);
    EXPECT_EQ(uikit::text(uikit::control(rename, 103)), "Work");
    uikit::set_text(rename, 102, "Office");
    uikit::press_button(rename, IDOK);
    d().run_until_idle();
    EXPECT_EQ(ini(section_.c_str(), "GROUP2"), "Office");

    select(g, 114, {1});
    uikit::click(d(), uikit::control(g, 115));
    // The answer is queued before the click because deleting asks for confirmation in a box that
    // names the group.
    d().answer({IDYES});
    click(g, 118);
    EXPECT_NE(boxes().back().find("Office"), std::string::npos);
    // The members left at once and the number is free again.
    EXPECT_TRUE(members(2).empty());
    EXPECT_EQ(ini(section_.c_str(), "GROUP2"), "");
    uikit::click(d(), uikit::control(g, 2010));
    ASSERT_FALSE(uikit::window("Phone Groups"));
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
}

TEST_F(Groups, ImportedGroupsWithoutNamesAreNamedAfterTheirKeys) {
    click(dlg_, IDCANCEL);
    ASSERT_TRUE(finished());
    set_ini(section_.c_str(), "GROUP3", "Kept");
    // 34 group characters and a terminator, which GMEM_ZEROINIT supplies. A blank in each
    // character means no group.
    HGLOBAL bits = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 35);
    char* b = static_cast<char*>(GlobalLock(bits));
    std::memset(b, ' ', 34);
    ksbookui::set_group(b, 3, true);
    ksbookui::set_group(b, 7, true);
    GlobalUnlock(bits);
    UPDATEPHGROUP(0, bits, book_.c_str());
    // The block still belongs to the caller after UPDATEPHGROUP, so it is freed here.
    GlobalFree(bits);
    EXPECT_EQ(ini(section_.c_str(), "GROUP3"), "Kept");
    EXPECT_EQ(ini(section_.c_str(), "GROUP7"), "GROUP7");
    // Bit 4 is not set, so the group gets no name, although its key exists.
    EXPECT_EQ(ini(section_.c_str(), "GROUP4"), "");
}

} // namespace
