// List boxes: contents, sorting, selection kinds, searching, owner-drawn items, keyboard.
#include "ctl_fixture.h"

#include <cstring>

namespace {

using namespace kestro::testkit;

// Drives list boxes by messages and checks their contents, selection, scrolling and layout, along
// with what they ask of and report to the parent. The helpers add strings and read them back,
// while the parent's log supplies the notifications and the owner-draw requests. Many checks are
// tables run in order against one list, so a row may depend on the items and selection the earlier
// rows left. For owner-drawn lists the parent also takes part, by giving heights and comparing
// item data.
LRESULT add(HWND l, const char* s) {
    return SendMessage(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
}
std::string text_at(HWND l, int i) {
    // Zeroed, so a request that writes nothing still gives an empty string.
    char buf[64] = {};
    SendMessage(l, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
    return buf;
}
std::vector<std::string> all(HWND l) {
    std::vector<std::string> v;
    for (int i = 0; i < int(SendMessage(l, LB_GETCOUNT, 0, 0)); ++i)
        v.push_back(text_at(l, i));
    return v;
}

TEST_F(ControlTest, ListBoxContentsSortedAndNot) {
    HWND s = child("LISTBOX", "", LBS_SORT | LBS_NOTIFY, 1, 10, 10, 150, 100);
    HWND u = child("LISTBOX", "", LBS_NOTIFY, 2, 200, 10, 150, 100);
    for (const char* t : {"pear", "Apple", "fig", "banana"}) {
        add(s, t);
        add(u, t);
    }
    // Sorting ignores case; by character code the order would be the same here, and the case-blind
    // part shows in the searches below.
    EXPECT_EQ(all(s), (std::vector<std::string>{"Apple", "banana", "fig", "pear"}));
    EXPECT_EQ(all(u), (std::vector<std::string>{"pear", "Apple", "fig", "banana"}));
    // The rows run in order on the sorted list. Inserting cherry at 1 and zz at the end makes six
    // items, so deleting item 5 leaves 5 and deleting it again fails. LB_SETCURSEL with -1 clears
    // the selection and returns LB_ERR even though it worked.
    struct Case {
        UINT msg;
        WPARAM wp;
        const char* s;
        LRESULT expected;
    } cases[] = {
        {LB_FINDSTRING, WPARAM(-1), "B", 1}, // prefix, ignoring case
        {LB_FINDSTRING, 1, "b", 1},          // from after 1, wrapping round
        {LB_FINDSTRING, WPARAM(-1), "kiwi", LB_ERR},
        {LB_FINDSTRINGEXACT, WPARAM(-1), "FIG", 2},
        {LB_FINDSTRINGEXACT, WPARAM(-1), "fi", LB_ERR},
        {LB_INSERTSTRING, 1, "cherry", 1},      // no sorting on insert
        {LB_INSERTSTRING, WPARAM(-1), "zz", 5}, // -1: at the end
        {LB_INSERTSTRING, 99, "bad", LB_ERR},
        {LB_GETTEXTLEN, 1, nullptr, 6},
        {LB_GETTEXTLEN, 9, nullptr, LB_ERR},
        {LB_DELETESTRING, 5, nullptr, 5}, // returns the count left
        {LB_DELETESTRING, 5, nullptr, LB_ERR},
        {LB_SELECTSTRING, WPARAM(-1), "ch", 1},
        {LB_GETCURSEL, 0, nullptr, 1},
        {LB_SETCURSEL, WPARAM(-1), nullptr, LB_ERR},
        {LB_GETCURSEL, 0, nullptr, LB_ERR},
        {LB_SETCURSEL, 3, nullptr, 3},
        {LB_GETSEL, 3, nullptr, 1},
        {LB_SETSEL, 1, nullptr, LB_ERR}, // single selection has no LB_SETSEL
        {LB_GETSELCOUNT, 0, nullptr, LB_ERR},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(SendMessage(s, cases[i].msg, cases[i].wp, reinterpret_cast<LPARAM>(cases[i].s)),
                  cases[i].expected)
            << "case " << i;
    EXPECT_EQ(SendMessage(s, LB_SETITEMDATA, 2, 0xDEADBEEF), 0);
    // LRESULT is signed, so the value is compared as a DWORD to check that all 32 bits were kept.
    EXPECT_EQ(DWORD(SendMessage(s, LB_GETITEMDATA, 2, 0)), 0xDEADBEEFu);
    // Deleting before the selection moves it along; messages made no notifications.
    SendMessage(s, LB_DELETESTRING, 0, 0);
    // The selection stays on the same string: it was item 3, and with item 0 gone it is item 2.
    EXPECT_EQ(SendMessage(s, LB_GETCURSEL, 0, 0), 2);
    // The log has not been cleared in this test, so this covers every message sent so far to both
    // lists.
    EXPECT_TRUE(commands().empty());
    SendMessage(s, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(s, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(s, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ControlTest, ListBoxSelectionByMouseAndKeys) {
    struct Case {
        DWORD style;
        // So -3 is Shift with item 3 and 103 is Ctrl with item 3. Item 0 has no Shift form, as
        // there is no negative zero.
        std::vector<int> clicks; // item indexes; negative: with Shift; +100: with Ctrl
        std::vector<int> selected;
        int selchanges;
    } cases[] = {
        {LBS_NOTIFY, {1, 1, 3}, {3}, 2}, // clicking the selected one changes nothing
        {LBS_NOTIFY | LBS_MULTIPLESEL, {1, 3, 1}, {3}, 3},
        {LBS_NOTIFY | LBS_EXTENDEDSEL, {1, -3}, {1, 2, 3}, 2},
        {LBS_NOTIFY | LBS_EXTENDEDSEL, {1, 103, 101}, {3}, 3},
        {LBS_EXTENDEDSEL, {1, 2}, {2}, 0}, // no LBS_NOTIFY, no notifications
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        HWND l = child("LISTBOX", "", cases[i].style, 4, 10, 10, 150, 120);
        for (const char* t : {"a", "b", "c", "d", "e"})
            add(l, t);
        RECT r;
        SendMessage(l, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
        // The row height comes from the list, so the clicks hit the middle of a row in any font.
        // This relies on the list not being scrolled.
        int h = r.bottom - r.top;
        ASSERT_GT(h, 0);
        log().clear();
        for (int c : cases[i].clicks) {
            WPARAM keys = MK_LBUTTON;
            int item = c;
            if (c < 0) item = -c, keys |= MK_SHIFT;
            if (c >= 100) item = c - 100, keys |= MK_CONTROL;
            SendMessage(l, WM_LBUTTONDOWN, keys, MAKELPARAM(5, WORD(item * h + h / 2)));
            SendMessage(l, WM_LBUTTONUP, 0, MAKELPARAM(5, WORD(item * h + h / 2)));
        }
        std::vector<int> got;
        for (int k = 0; k < 5; ++k)
            if (SendMessage(l, LB_GETSEL, WPARAM(k), 0) > 0) got.push_back(k);
        EXPECT_EQ(got, cases[i].selected) << "case " << i;
        EXPECT_EQ(count(LBN_SELCHANGE), cases[i].selchanges) << "case " << i;
        // LB_GETSELITEMS and LB_GETSELCOUNT are for lists that allow several selections; a
        // single-selection list answers LB_ERR.
        if (cases[i].style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
            int16_t items[8];
            LRESULT n = SendMessage(l, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items));
            EXPECT_EQ(n, LRESULT(cases[i].selected.size())) << "case " << i;
            EXPECT_EQ(SendMessage(l, LB_GETSELCOUNT, 0, 0), n) << "case " << i;
        }
        DestroyWindow(l);
    }

    // LB_SETSEL with -1 selects or clears every item of a multiple-selection list.
    HWND m = child("LISTBOX", "", LBS_MULTIPLESEL, 5);
    for (const char* t : {"a", "b", "c"})
        add(m, t);
    SendMessage(m, LB_SETSEL, TRUE, -1);
    EXPECT_EQ(SendMessage(m, LB_GETSELCOUNT, 0, 0), 3);
    // The item index is the low word of lParam, so -1 there alone also means every item.
    SendMessage(m, LB_SETSEL, FALSE, MAKELPARAM(WORD(-1), 0));
    EXPECT_EQ(SendMessage(m, LB_GETSELCOUNT, 0, 0), 0);

    // Keys move the selection; a character jumps to the next item starting with it.
    HWND k = child("LISTBOX", "", LBS_NOTIFY, 6, 10, 10, 150, 60);
    for (const char* t : {"one", "two", "three", "four", "five", "six"})
        add(k, t);
    // Starts with nothing selected, so the first Down gives item 0. Down on the last item stays at
    // 5. From "one", a "t" finds "two" at 1, and a second "t" searches on from there to "three" at
    // 2.
    struct Key {
        UINT msg;
        WPARAM wp;
        LRESULT cur;
    } keys[] = {{WM_KEYDOWN, VK_DOWN, 0}, {WM_KEYDOWN, VK_DOWN, 1}, {WM_KEYDOWN, VK_END, 5},
                {WM_KEYDOWN, VK_DOWN, 5}, {WM_KEYDOWN, VK_HOME, 0}, {WM_CHAR, 't', 1},
                {WM_CHAR, 't', 2},        {WM_CHAR, 's', 5},        {WM_KEYDOWN, VK_UP, 4}};
    for (size_t i = 0; i < std::size(keys); ++i) {
        SendMessage(k, keys[i].msg, keys[i].wp, 0);
        EXPECT_EQ(SendMessage(k, LB_GETCURSEL, 0, 0), keys[i].cur) << "key " << i;
    }
    // The list scrolls to keep the selection in view.
    SendMessage(k, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(SendMessage(k, LB_GETTOPINDEX, 0, 0), 0);
    SendMessage(k, WM_KEYDOWN, VK_END, 0);
    EXPECT_GT(SendMessage(k, LB_GETTOPINDEX, 0, 0), 0);
    log().clear();
    SendMessage(k, WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(count(LBN_DBLCLK), 1);
}

TEST_F(ControlTest, OwnerDrawnListWithItemDataOnly) {
    // Set before the list exists, because the request for the item height arrives while the window
    // is being created.
    log().measure_height = 22;
    HWND l = child("LISTBOX", "", LBS_OWNERDRAWFIXED | LBS_SORT | LBS_NOTIFY, 7, 10, 10, 150, 120);
    // The height was asked for once at creation.
    EXPECT_EQ(log().messages, std::vector<UINT>{WM_MEASUREITEM});
    EXPECT_EQ(SendMessage(l, LB_GETITEMHEIGHT, 0, 0), 22);
    log().clear();
    for (DWORD d : {30u, 10u, 20u})
        SendMessage(l, LB_ADDSTRING, 0, LPARAM(d));
    // Sorted by the owner through WM_COMPAREITEM, on the data.
    EXPECT_GT(std::count(log().messages.begin(), log().messages.end(), WM_COMPAREITEM), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(DWORD(SendMessage(l, LB_GETITEMDATA, WPARAM(i), 0)), DWORD(10 * (i + 1)));
    // LB_GETTEXT hands back the data; searching compares it.
    DWORD got = 0;
    // The length returned is the size of the data, four bytes, and the buffer receives the value.
    EXPECT_EQ(SendMessage(l, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(&got)), 4);
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(SendMessage(l, LB_FINDSTRING, WPARAM(-1), 30), 2);
    EXPECT_EQ(SendMessage(l, LB_FINDSTRING, WPARAM(-1), 31), LB_ERR);
    RECT r;
    SendMessage(l, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    // Item 2 starts below two rows of 22, at 44, and ends at 66.
    EXPECT_EQ(r.top, 44);
    EXPECT_EQ(r.bottom, 66);
    // Deleting tells the owner the data.
    log().clear();
    SendMessage(l, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(log().deleted, std::vector<DWORD>{10});
    SendMessage(l, LB_RESETCONTENT, 0, 0);
    // The log was not cleared after the single delete, so 10 is still in front. The reset then
    // reports the remaining items one by one from the top.
    EXPECT_EQ(log().deleted, (std::vector<DWORD>{10, 20, 30}));

    // Variable heights are measured per item.
    log().clear();
    HWND v = child("LISTBOX", "", LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS, 8);
    add(v, "with text");
    EXPECT_EQ(text_at(v, 0), "with text");
    // The log was cleared before the creation, so one request in all means the item was measured
    // once and creation added none.
    EXPECT_EQ(std::count(log().messages.begin(), log().messages.end(), WM_MEASUREITEM), 1);
}

TEST_F(ControlTest, ListBoxKeyboardToOwnerAndTabStops) {
    HWND l = child("LISTBOX", "", LBS_WANTKEYBOARDINPUT | LBS_NOTIFY, 9);
    for (const char* t : {"a", "b", "c", "d"})
        add(l, t);
    SendMessage(l, LB_SETCURSEL, 0, 0);
    // The rows share one list that starts at item 0: -1 lets Down move it to 1, -2 leaves it
    // there, and 3 jumps to item 3.
    struct Case {
        LRESULT answer;
        LRESULT cur;
    } cases[] = {{-1, 1}, {-2, 1}, {3, 3}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        UINT seen = 0;
        // -1: the list does the key itself, -2: the owner did, n: go to item n.
        log().answer = [&](UINT msg, WPARAM, LPARAM lp) -> LRESULT {
            // Zero passes the message on to the parent's normal handling, so only the key question
            // is answered here.
            if (msg != WM_VKEYTOITEM) return 0;
            seen = msg;
            EXPECT_EQ(HWND(LOWORD(lp)), l);
            return cases[i].answer;
        };
        SendMessage(l, WM_KEYDOWN, VK_DOWN, 0);
        EXPECT_EQ(seen, UINT(WM_VKEYTOITEM)) << "case " << i;
        EXPECT_EQ(SendMessage(l, LB_GETCURSEL, 0, 0), cases[i].cur) << "case " << i;
    }
    // The function refers to local variables of the test and must not be called once they are
    // gone.
    log().answer = nullptr;
    HWND t = child("LISTBOX", "", LBS_USETABSTOPS, 10);
    int16_t stops[] = {20, 40};
    EXPECT_TRUE(SendMessage(t, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops)));
    // The other list lacks LBS_USETABSTOPS, so it refuses the same stops.
    EXPECT_FALSE(SendMessage(l, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops)));
    SendMessage(t, LB_SETHORIZONTALEXTENT, 300, 0);
    EXPECT_EQ(SendMessage(t, LB_GETHORIZONTALEXTENT, 0, 0), 300);

    // Heights are cut to whole items unless LBS_NOINTEGRALHEIGHT.
    struct Height {
        DWORD style;
        int cy;
        int expected;
    } heights[] = {{0, 70, 64}, {LBS_NOINTEGRALHEIGHT, 70, 70}, {0, 64, 64}, {0, 10, 10}};
    for (size_t i = 0; i < std::size(heights); ++i) {
        HWND b = child("LISTBOX", "", heights[i].style, 12, 10, 10, 100, heights[i].cy);
        RECT rc;
        GetClientRect(b, &rc);
        EXPECT_EQ(rc.bottom, heights[i].expected) << "height " << i;
        DestroyWindow(b);
    }

    // Columns: items flow down, then to the next column.
    HWND c = child("LISTBOX", "", LBS_MULTICOLUMN, 11, 10, 10, 200, 48);
    SendMessage(c, LB_SETCOLUMNWIDTH, 50, 0);
    for (const char* s : {"1", "2", "3", "4", "5"})
        add(c, s);
    RECT r;
    int h = int(SendMessage(c, LB_GETITEMHEIGHT, 0, 0));
    // The number of whole rows in a column is also the index of the first item in the second
    // column. With items 16 high, say, 48 gives 3 rows, and item 3 starts the next column at x =
    // 50, y = 0.
    int rows = 48 / h;
    SendMessage(c, LB_GETITEMRECT, WPARAM(rows), reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 0);
}

} // namespace
