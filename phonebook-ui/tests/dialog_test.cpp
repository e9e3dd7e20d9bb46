// The Phone Book dialog as a new user meets it: the first book, entries added, edited, found and
// reached by tab, deleted rows, the choice handed to a caller, the busy and lock flags.
#include "ui_fixture.h"

#include "kernel.h"
#include "ksjobs.h"
#include "kscore.h"

#include <cstring>
#include <filesystem>

namespace {

using namespace kestro;

class PhoneBookDialog : public BookDesktop {};

// The enumeration callback is a plain function without captures, so the ids it collects must live
// in static storage. Clear it before each use.
std::vector<std::string>& ids_of_book() {
    static std::vector<std::string> ids;
    return ids;
}

TEST_F(PhoneBookDialog, AFirstStartMakesTheDefaultBook) {
    // A def.dbf of something else is there already: the new book takes the next name.
    write_host(home_->c() + "/KESTRO/def.dbf", "not mine");
    // Yes is queued before the dialog opens, because the question comes up while it starts.
    d().answer({IDYES});
    HWND dlg = open_book_dialog();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"No phone book. Create one?"}));
    EXPECT_EQ(read_host(home_->c() + "/KESTRO/def.dbf"), "not mine");
    EXPECT_EQ(ini("PhoneBooks", "pbName1"), "default");
    // def.dbf is taken, so a 1 is put before the name. The foreign file keeps its content, as
    // checked above.
    EXPECT_EQ(ini("PhoneBooks", "pbFilename1"), "C:\\KESTRO\\1def.dbf");
    EXPECT_EQ(ini("Last Selected Phone Book", "pbFilename"), "C:\\KESTRO\\1def.dbf");
    EXPECT_EQ(uikit::selected_text(uikit::control(dlg, 202)), "default");
    EXPECT_EQ(rows(dlg), 0);
    // An empty book can still take new entries, so Add is enabled, while button 1003 has nothing
    // to act on.
    EXPECT_TRUE(uikit::enabled(uikit::control(dlg, 500)));
    EXPECT_FALSE(uikit::enabled(uikit::control(dlg, 1003)));
    EXPECT_EQ(uikit::text(uikit::control(dlg, 224)), "0 of 0 records selected.");
    EXPECT_EQ(GetProp(dlg, "HELP_PROPERTY"), 6872);
    click(dlg, IDCANCEL);
    ASSERT_TRUE(finished());
    // Cancel returns 0 to the caller even though a book was created.
    EXPECT_EQ(result_, 0);
}

TEST_F(PhoneBookDialog, NamesAndPathsPairByKeyNumber) {
    const std::string a = book_with("A", {entry("Adams", "", "", "1")});
    const std::string c = book_with("C", {entry("Cole", "", "", "3"), entry("Cray", "", "", "4")});
    list_book(1, "First", a);
    list_book(3, "Third", c);
    // Number 2 has a path but no name. It must give no row and must not shift the path of number
    // 3.
    set_ini("PhoneBooks", "pbFilename2", "C:\\PB\\ORPHAN.DBF");
    set_ini("Last Selected Phone Book", "pbName", "Third");
    set_ini("Last Selected Phone Book", "pbFilename", c.c_str());
    HWND dlg = open_book_dialog();
    ASSERT_TRUE(dlg);
    HWND names = uikit::control(dlg, 202);
    ASSERT_EQ(SendMessage(names, CB_GETCOUNT, 0, 0), 2);
    // The second row carries key number 3, not its index 1; that number ties the name to its path.
    EXPECT_EQ(SendMessage(names, CB_GETITEMDATA, 1, 0), 3);
    EXPECT_EQ(uikit::selected_text(names), "Third");
    EXPECT_EQ(rows(dlg), 2);
    ASSERT_TRUE(uikit::choose(d(), names, "First"));
    EXPECT_EQ(rows(dlg), 1);
    // Choosing a book stores it at once, without waiting for OK.
    EXPECT_EQ(ini("Last Selected Phone Book", "pbFilename"), a);
    click(dlg, IDCANCEL);
    ASSERT_TRUE(finished());
}

TEST_F(PhoneBookDialog, DeletedRowsAreNeverListedAndPositionsStayTablePositions) {
    const std::string b = book_with(
        "B", {entry("Able", "", "", "1"), entry("Baker", "", "", "2"), entry("Cole", "", "", "3")});
    // Position 2 in name order is Baker, which leaves a gap between Able at 1 and Cole at 3.
    ASSERT_EQ(DELETEPHONEBOOKENTRY(b.c_str(), 2, "Name"), PB_OK);
    list_book(1, "B", b);
    set_ini("Last Selected Phone Book", "pbName", "B");
    set_ini("Last Selected Phone Book", "pbFilename", b.c_str());
    // An owner-drawn list without LBS_HASSTRINGS stores a number for each item instead of text,
    // which suits a caller that asks for positions.
    HWND target = CreateWindow("LISTBOX", "", WS_POPUP | LBS_OWNERDRAWFIXED, 0, 0, 100, 100, 0, 0,
                               0, nullptr);
    ASSERT_TRUE(target);
    HWND dlg = open_book_dialog(make_pick_param(target, PBPICK_POSITIONS));
    ASSERT_TRUE(dlg);
    ASSERT_EQ(rows(dlg), 2);
    EXPECT_EQ(position(dlg, 0), 1);
    // Row and position part ways here: Cole is on row 1 but keeps position 3, and it is the
    // position that reads the table.
    EXPECT_EQ(position(dlg, 1), 3);
    // Find skips the deleted row and lands on the third position.
    type_into(dlg, 108, "c");
    click(dlg, 1007);
    // The caret counts rows, so Cole at position 3 gives 1.
    EXPECT_EQ(caret(dlg), 1);
    click_row(dlg, 0);
    click_row(dlg, 1);
    EXPECT_EQ(uikit::text(uikit::control(dlg, 224)), "2 of 2 records selected.");
    click(dlg, IDOK);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, 1);
    ASSERT_EQ(SendMessage(target, LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessage(target, LB_GETITEMDATA, 0, 0), 1);
    // The caller receives positions 1 and 3; rows 0 and 1 would lead it to the wrong entries.
    EXPECT_EQ(SendMessage(target, LB_GETITEMDATA, 1, 0), 3);
    char path[80];
    // The lock call also hands over the choice: the count as its result and the book's path in the
    // buffer.
    EXPECT_EQ(LOCKPHONEDB(path), 2);
    EXPECT_STREQ(path, b.c_str());
    char tag[41];
    GETPHONEDBTAG(tag);
    EXPECT_STREQ(tag, "Name");
    PhoneBookEntry kept;
    // Nothing is kept as a single record after two entries were chosen, so the call reports 1.
    EXPECT_EQ(GETSINGLERECORD(&kept), 1);
    UNLOCKPHONEDB(nullptr);
}

TEST_F(PhoneBookDialog, EntriesAreAddedEditedInPlaceFoundAndReachedByTab) {
    const std::string b =
        book_with("B", {entry("Smith", "Ann", "Acme", "111"), entry("Taylor", "", "Bolt", "222")});
    list_book(1, "B", b);
    set_ini("Last Selected Phone Book", "pbName", "B");
    set_ini("Last Selected Phone Book", "pbFilename", b.c_str());
    HWND dlg = open_book_dialog();
    ASSERT_TRUE(dlg);
    ASSERT_EQ(rows(dlg), 2);

    // Add: a record id from the last name, the first free number.
    click(dlg, 500);
    HWND add = uikit::window("Add Record");
    ASSERT_TRUE(add);
    type_into(add, 102, "Li");
    uikit::click(d(), uikit::control(add, "&OK"));
    // A last name alone is refused, and the dialog stays open so that the missing number can be
    // typed.
    EXPECT_EQ(boxes().back(), "Enter fax number to proceed.");
    type_into(add, 108, "333");
    type_into(add, 410, "444");
    uikit::click(d(), uikit::control(add, "&OK"));
    ASSERT_FALSE(uikit::window("Add Record"));
    ASSERT_EQ(rows(dlg), 3);
    PhoneBookEntry e;
    // Read by name order, Li comes before Smith and Taylor and so sits at position 1.
    ASSERT_EQ(NEWGETPHONEBOOKENTRY(b.c_str(), 1, &e, -1, "Name", 1), PB_OK);
    EXPECT_STREQ(e.lastName, "Li");
    // "Li" is padded to three characters, and 00001 is the first number free for that prefix.
    EXPECT_STREQ(e.recordId, "Li-00001");
    EXPECT_EQ(e.numberCount, 2);
    // The fax number takes slot 0, so the voice number lands in slot 1 with kind 200.
    EXPECT_EQ(e.slots[1].kind, 200);

    // Edit Taylor: a new cellular number takes the first empty slot; the row stays selected.
    click_row(dlg, 2);
    click(dlg, 501);
    HWND edit = uikit::window("Edit Record");
    ASSERT_TRUE(edit);
    EXPECT_EQ(uikit::text(uikit::control(edit, 102)), "Taylor");
    type_into(edit, 106, "Bolt & Nut");
    type_into(edit, 412, "555");
    uikit::click(d(), uikit::control(edit, "&Update"));
    ASSERT_FALSE(uikit::window("Edit Record"));
    LONG count = 0;
    GETDBTOTALENTRIES(b.c_str(), &count);
    // Still three: the edit changed the record where it was and did not add a copy.
    EXPECT_EQ(count, 3);
    ASSERT_EQ(NEWGETPHONEBOOKENTRY(b.c_str(), 3, &e, -1, "Name", 1), PB_OK);
    EXPECT_STREQ(e.company, "Bolt & Nut");
    EXPECT_EQ(e.numberCount, 2);
    EXPECT_STREQ(e.slots[1].number, "555");
    EXPECT_EQ(e.slots[1].kind, 300);
    EXPECT_GT(SendMessage(list(dlg), LB_GETSEL, 2, 0), 0);

    // Find by company, case ignored; Find Next wraps after asking.
    click(dlg, 229);
    type_into(dlg, 108, "bolt");
    click(dlg, 1007);
    EXPECT_EQ(caret(dlg), 2);
    EXPECT_TRUE(IsWindowVisible(uikit::control(dlg, 1009)));
    // Only one company matches, so Find Next reaches the end, asks, starts over and arrives at the
    // same row 2.
    d().answer({IDYES});
    click(dlg, 1009);
    EXPECT_EQ(boxes().back(), "Text not found. Search from the beginning?");
    EXPECT_EQ(caret(dlg), 2);
    type_into(dlg, 108, "acme");
    // Changing the text starts a new search, so Find is shown again in place of Find Next.
    EXPECT_TRUE(IsWindowVisible(uikit::control(dlg, 1007)));

    // Tabs: S-T goes to Smith; X-Z has nobody and changes nothing.
    click(dlg, 406);
    EXPECT_EQ(caret(dlg), 1);
    EXPECT_EQ(ksbookui::lib().current_tab, 406);
    click(dlg, 408);
    EXPECT_EQ(caret(dlg), 1);
    // A tab without entries moves neither the caret nor the current tab, which stays at 406.
    EXPECT_EQ(ksbookui::lib().current_tab, 406);
    click(dlg, IDOK);
    ASSERT_TRUE(finished());
    // The settings are written at OK.
    char v[32] = "";
    // Read straight from the file, so that the check covers what was written and not the dialog's
    // memory.
    GetPrivateProfileString("Phone Book Settings", "SearchBy", "", v, sizeof v,
                            "C:\\KESTRO\\KESTRO.INI");
    EXPECT_STREQ(v, "company");
}

TEST_F(PhoneBookDialog, RecordIdsTakeTheFirstFreeNumberIgnoringCase) {
    PhoneBookEntry one = entry("Li", "", "", "1"), two = entry("li", "", "", "2");
    // The two ids differ in the case of their prefix. A search that minded case would see 00002 as
    // free for "Li" and create a near duplicate.
    std::strcpy(one.recordId, "Li-00001");
    std::strcpy(two.recordId, "li-00002");
    const std::string b = book_with("B", {one, two});
    list_book(1, "B", b);
    set_ini("Last Selected Phone Book", "pbName", "B");
    set_ini("Last Selected Phone Book", "pbFilename", b.c_str());
    start([] { return int(ADDPHONERECORDDIALOGBOX(0, 0)); });
    HWND add = uikit::window("Add Record");
    ASSERT_TRUE(add);
    type_into(add, 102, "Li");
    type_into(add, 108, "3");
    // Add Next stores the entry and keeps the dialog open, so the second entry goes through the
    // same window.
    uikit::click(d(), uikit::control(add, "&Add Next"));
    type_into(add, 102, "X");
    type_into(add, 108, "4");
    uikit::click(d(), uikit::control(add, "&OK"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, 1);
    ids_of_book().clear();
    ENUMWHOLEENTRIES(
        b.c_str(),
        [](PhoneBookEntry* e, int16_t) -> int16_t {
            ids_of_book().push_back(e->recordId);
            // Returning 0 lets the enumeration go on to the next entry.
            return 0;
        },
        "RecordId");
    // The order shows that the index ignores case: by plain byte values "li-00002" would come
    // after "X--00001". The new Li takes 00003, and X starts its own count at 00001.
    EXPECT_EQ(ids_of_book(),
              (std::vector<std::string>{"Li-00001", "li-00002", "Li-00003", "X--00001"}));
}

TEST_F(PhoneBookDialog, ASecondDialogAndALockedBookAreRefused) {
    HWND dlg = open_book_dialog();
    ASSERT_TRUE(dlg);
    // The first dialog is still open, so the second call is refused at once and shows no window.
    EXPECT_EQ(SETUPPHONEBOOK(0, 0), PBUI_REFUSED);
    EXPECT_EQ(boxes().back(), "Phone book dialog box is already activated.");
    // A task that took the lock and ended leaves no lock behind.
    d().start_task("DIALFAX", [] { LOCKPHONEDB(nullptr); });
    // Runs the other task to its end, where the exit hook clears the lock it took.
    d().run_until_idle();
    uikit::click(d(), uikit::control(dlg, IDCANCEL));
    ASSERT_TRUE(finished());
    EXPECT_EQ(ksbookui::lib().lock, 0);
    // This lock is taken by the test's own task, which goes on running, so it holds and the next
    // call is refused.
    LOCKPHONEDB(nullptr);
    EXPECT_EQ(SETUPPHONEBOOK(0, 0), PBUI_REFUSED);
    EXPECT_EQ(
        boxes().back(),
        "Phone book dialog box is locked. You must close the Dial Fax dialog box to unlock it.");
    // Released by hand because the shared state could otherwise carry the lock onward.
    UNLOCKPHONEDB(nullptr);
}

TEST_F(PhoneBookDialog, ABookOfMoreThan8000EntriesShowsTheFirst8000) {
    // One entry over the limit, the smallest book that brings up the question.
    const std::string b = big_book("BIG", 8001);
    list_book(1, "Big", b);
    set_ini("Last Selected Phone Book", "pbName", "Big");
    set_ini("Last Selected Phone Book", "pbFilename", b.c_str());
    // Yes accepts the shortened list; the second half of the test answers No.
    d().answer({IDYES});
    HWND dlg = open_book_dialog();
    ASSERT_TRUE(dlg);
    EXPECT_NE(boxes().at(0).find("more than the maximum number of 8000 records"),
              std::string::npos);
    EXPECT_EQ(rows(dlg), 8000);
    // Adding is closed while the list is incomplete, but button 502 still works on the rows shown.
    EXPECT_FALSE(uikit::enabled(uikit::control(dlg, 500)));
    EXPECT_FALSE(uikit::enabled(uikit::control(dlg, 1004)));
    EXPECT_TRUE(uikit::enabled(uikit::control(dlg, 502)));
    // Page down repaints rows drawn from the book.
    uikit::click(d(), list(dlg));
    // Moving a page down makes the list draw rows not yet shown, which must be read from the book
    // then.
    uikit::press(d(), VK_NEXT);
    EXPECT_GT(caret(dlg), 0);
    click(dlg, IDCANCEL);
    ASSERT_TRUE(finished());
    d().answer({IDNO});
    dlg = open_book_dialog();
    // After No the dialog still opens, but without rows.
    EXPECT_EQ(rows(dlg), 0);
    click(dlg, IDCANCEL);
    ASSERT_TRUE(finished());
}

TEST_F(PhoneBookDialog, DialFaxTakesTheChosenEntriesThroughTheJobLibrary) {
    const std::string b =
        book_with("B", {entry("Able", "Al", "A Co", "100"), entry("Baker", "", "B Co", "200"),
                        entry("Cole", "", "C Co", "300")});
    list_book(1, "B", b);
    set_ini("Last Selected Phone Book", "pbName", "B");
    set_ini("Last Selected Phone Book", "pbFilename", b.c_str());
    ProgramProfile p{};
    // The profile is read first and written back with only the path changed, so its other settings
    // survive. The path decides where the phone file below is made.
    GETPROGRAMPROFILE(&p);
    std::strcpy(p.TxPath, "C:\\KESTRO\\");
    SETPROGRAMPROFILE(&p);
    HINSTANCE jobs = LoadLibrary("KSJOBS.DLL");
    // Values below 32 are load errors, not modules.
    ASSERT_GE(jobs, 32);
    HWND target = CreateWindow("LISTBOX", "", WS_POPUP | LBS_OWNERDRAWFIXED, 0, 0, 100, 100, 0, 0,
                               0, nullptr);
    // Clears any lock before the start, since a locked book would keep the dialog from opening.
    UNLOCKPHONEBOOK(nullptr);
    start(
        [target] { return int(PHONEBOOKDIALOGBOX(0, make_pick_param(target, PBPICK_POSITIONS))); });
    HWND dlg = uikit::window("Phone Book");
    ASSERT_TRUE(dlg);
    click_row(dlg, 0);
    // Able and Cole are chosen and Baker between them is left out, so a mix-up of rows and
    // positions would show.
    click_row(dlg, 2);
    click(dlg, IDOK);
    ASSERT_TRUE(finished());
    EXPECT_EQ(result_, 1);
    char path[80] = "";
    // The path and count go from the dialog to the job library through this call, as a sending
    // program would get them.
    EXPECT_EQ(LOCKPHONEBOOK(path), 2);
    EXPECT_STREQ(path, b.c_str());
    char tag[41] = "";
    GETPHONEDBTAG(tag);
    // Job number 7 gives the file name TX00007.PHN, and the result counts the entries written.
    EXPECT_EQ(CREATEPHONEFILEFROMPHONEBOOK(0, target, nullptr, path, tag, 7, 10, 0), 2);
    const std::string phn = read_host(home_->c() + "/KESTRO/TX00007.PHN");
    // A 16-byte head and one 170-byte record for each of the two entries make 356 bytes.
    ASSERT_EQ(phn.size(), 16u + 2 * 170u);
    EXPECT_NE(phn.find("Able, Al"), std::string::npos);
    EXPECT_NE(phn.find("300"), std::string::npos);
    // The entry that was not chosen must not reach the file.
    EXPECT_EQ(phn.find("Baker"), std::string::npos);
    // While locked, nobody opens the book.
    EXPECT_EQ(PHONEBOOKDIALOGBOX(0, 0), 0);
    UNLOCKPHONEBOOK(path);
    DestroyWindow(target);
    FreeLibrary(jobs);
}

TEST_F(PhoneBookDialog, OkAfterAReadErrorEmptiesTheCallersList) {
    const std::string b = book_with("B", {entry("Able", "", "", "1"), entry("Baker", "", "", "2")});
    list_book(1, "B", b);
    set_ini("Last Selected Phone Book", "pbName", "B");
    set_ini("Last Selected Phone Book", "pbFilename", b.c_str());
    HWND target =
        CreateWindow("LISTBOX", "", WS_POPUP | LBS_HASSTRINGS, 0, 0, 100, 100, 0, 0, 0, nullptr);
    // An old row is put in first, so an empty list at the end proves that it was cleared and not
    // merely left unfilled.
    SendMessage(target, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("stale"));
    HWND dlg = open_book_dialog(make_pick_param(target, 8));
    ASSERT_TRUE(dlg);
    click_row(dlg, 0);
    // Both rows are selected while the table can still be read, so the failure can only come at
    // OK.
    click_row(dlg, 1);
    // The table goes away under the dialog.
    std::filesystem::remove(host("B.DBF"));
    click(dlg, IDOK);
    ASSERT_TRUE(finished());
    // The caller gets 0, as after a cancel, and does not go on with half a list.
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(SendMessage(target, LB_GETCOUNT, 0, 0), 0);
    // The user must be told something; the test leaves the wording open.
    EXPECT_FALSE(boxes().empty());
    DestroyWindow(target);
}

} // namespace
