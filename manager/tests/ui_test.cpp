// The fax manager as a user meets it: first start, folders made, renamed and deleted, faxes
// dragged between folder windows with the mouse, deletion refused for a queued document,
// searches, help in the Search dialog, a second start, and the placements of the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "kestro/printer.h"
#include "kestro/testenv.h"
#include "kestro/uikit.h"
#include "kestro/wininternal.h"
#include "kscore.h"
#include "ksdocdb.h"
#include "ksimgio.h"
#include "ksthumbs.h"
#include "task.h"
#include "user.h"

#include "ui_fixture.h"

using namespace kestro;
using ksdesk_ui::children_of_class;
using ksdesk_ui::Manager;

namespace {

// A printer that counts the pages reaching it.
int g_pages = 0;
// The job ignores the page's content and only raises g_pages, so a test sets that counter to zero
// before it prints and reads the total afterwards.
class CountingJob : public gdi::PrintJob {
  public:
    int page(const gdi::Surface&, const gdi::PageRecord*) override {
        ++g_pages;
        return 1;
    }
    int end() override { return 1; }
    void abort() override {}
};
class CountingDriver : public gdi::PrinterDriver {
  public:
    std::string name() const override { return "COUNTPRN"; }
    int missing_raster_caps() const override { return 0; }
    // The paper is 850 by 1100 dots at 100 dots per inch, which is 8.5 by 11 inches. The printable
    // size equals the physical size, so there are no margins.
    gdi::PageGeometry geometry(const DEVMODE&, bool) const override {
        gdi::PageGeometry g;
        g.horzres = g.phys_w = 850;
        g.vertres = g.phys_h = 1100;
        g.dpi_x = g.dpi_y = 100;
        g.bits_pixel = 1;
        return g;
    }
    // A new job is handed out at each start, but the jobs share g_pages, so the pages of several
    // documents add up in one number.
    std::unique_ptr<gdi::PrintJob> start(const gdi::PrintStart&, int& result) override {
        result = 1;
        return std::make_unique<CountingJob>();
    }
};

} // namespace

TEST_F(Manager, FirstStartFoldersAndDragsBetweenThem) {
    // The faxes are made before start(), so the manager meets documents in the database while no
    // folder file exists yet.
    DWORD a = fax("Alpha"), b = fax("Beta"), c = fax("Gamma");
    start();
    EXPECT_FALSE(kestro::dos::file_exists(docs + "MASTER.FLD"));
    // The answer is set up before the command is sent, because the modal dialog has to find its
    // answer waiting when it opens. The same order holds for the other dialogs here.
    answer_open("Open Folder", "<Main  Folder>");
    command(ID_FOLDER_OPEN);
    EXPECT_EQ(held("MASTER"), (std::vector<DWORD>{a, b, c}));
    HWND main_view = view_of("<Main  Folder>");
    ASSERT_NE(main_view, 0);
    EXPECT_EQ(thumbs(main_view).size(), 3u);
    EXPECT_EQ(uikit::text(main), "Fax Manager") << "the frame keeps its title with a folder open";

    std::string proposed;
    // The lambda runs while command() below has the dialog open. It reads the proposed title
    // before OK closes the dialog, so `proposed` has a value only after that command.
    uikit::answer_dialog("Create New Folder", [&](HWND dlg) {
        proposed = uikit::text(GetDlgItem(dlg, IDC_NEW_FOLDER));
        uikit::press_button(dlg, IDOK);
    });
    command(ID_FOLDER_NEW);
    EXPECT_EQ(proposed, "<Folder 1>");
    EXPECT_EQ(held("1"), (std::vector<DWORD>{}));
    HWND new_view = view_of("<Folder 1>");
    ASSERT_NE(new_view, 0);

    command(57652); // Tile Vertical: both windows in sight
    // A Ctrl-drag moves the fax: it leaves the main folder, keeps its label, FOLDER 32.
    drag(thumb_of(main_view, a), new_view, true);
    // A move keeps the fax's label: `a` itself turns up in the new folder. The file's base name is
    // "1" while the title is "<Folder 1>".
    EXPECT_EQ(held("1"), (std::vector<DWORD>{a}));
    EXPECT_EQ(held("MASTER"), (std::vector<DWORD>{b, c}));
    EXPECT_EQ(thumbs(main_view).size(), 2u);
    EXPECT_EQ(thumbs(new_view).size(), 1u);
    FaxDocRecord r{};
    ASSERT_EQ(GETFAXDOC(a, &r, 0), 0);
    EXPECT_EQ(r.wFolder, 32);

    // A plain drag copies: a new document in the target, the source unchanged.
    drag(thumb_of(main_view, b), new_view, false);
    auto now = held("1");
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(held("MASTER"), (std::vector<DWORD>{b, c}));
    // The label of the copy is not known beforehand. The folder holds two faxes and one is `a`, so
    // the other is the copy, in whichever order they are listed.
    DWORD copy = now[0] == a ? now[1] : now[0];
    EXPECT_NE(copy, b);

    // Moving a fax onto the folder that holds it already: string 61234, nothing moves.
    win::clear_interactions();
    // Source and target are the same window here. The drop finds `a` in its own folder, shows the
    // box and stops before it adds or removes anything.
    drag(thumb_of(new_view, a), new_view, true);
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "You cannot move document within the same folder");
    EXPECT_EQ(held("1").size(), 2u);
    // A plain drag there adds a copy beside it.
    win::clear_interactions();
    drag(thumb_of(new_view, a), new_view, false);
    EXPECT_TRUE(boxes().empty());
    auto three = held("1");
    EXPECT_EQ(three.size(), 3u);
    // The third entry is a copy with a label of its own, so `a` is still listed once, not twice.
    EXPECT_EQ(std::count(three.begin(), three.end(), a), 1);
    EXPECT_EQ(thumbs(new_view).size(), 3u);

    // Renamed: the window and the list take the new title, the file keeps its name.
    std::string from;
    uikit::answer_dialog("Rename Folder", [&](HWND dlg) {
        from = uikit::text(GetDlgItem(dlg, IDC_RENAME_FROM));
        uikit::set_text(dlg, IDC_RENAME_TO, "Clients");
        uikit::press_button(dlg, IDOK);
    });
    win::clear_interactions();
    command(ID_FOLDER_RENAME); // the active window's folder
    EXPECT_EQ(from, "<Folder 1>");
    // The handle is compared, not just the title: renaming must retitle the window that is open,
    // not open another one.
    EXPECT_EQ(view_of("Clients"), new_view);
    ksdesk::FolderList::Entries e;
    ASSERT_EQ(ksdesk::read_folder_map(docs + "folder.map", e), ksdesk::FileRead::ok);
    // An entry of the list is the title first and the base name of the file second, so the renamed
    // folder is "Clients" with "1".
    EXPECT_NE(std::find(e.begin(), e.end(), std::pair<std::string, std::string>{"Clients", "1"}),
              e.end());
    // "<Found>" is taken even while no search shows it.
    win::clear_interactions();
    // OK is expected to be refused with a box, so Cancel follows it to end the dialog without
    // opening a folder.
    uikit::answer_dialog("Open Folder", [](HWND dlg) {
        uikit::set_text(dlg, IDC_FOLDER_NAME, "<Found>");
        uikit::press_button(dlg, IDOK);
        uikit::press_button(dlg, IDCANCEL);
    });
    command(ID_FOLDER_OPEN);
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes()[0].text, "A folder of name \"<Found>\" already exits!");

    // Deleted with its faxes: documents, file and window go.
    desk->answer({IDYES});
    PostMessage(new_view, WM_COMMAND, ID_FOLDER_DELETE, 0);
    desk->run_until_idle();
    EXPECT_FALSE(kestro::dos::file_exists(docs + "1.FLD"));
    EXPECT_EQ(view_of("Clients"), 0);
    FaxDocRecord gone{};
    // A deleted document may show in two ways: the lookup fails, or the record is still found but
    // carries FAXDOC_HIDDEN. Either one passes.
    EXPECT_TRUE(GETFAXDOC(copy, &gone, 0) != 0 || (gone.wStatus & FAXDOC_HIDDEN));
    close();
    for (DWORD l : {b, c}) {
        FaxDocRecord d{};
        ASSERT_EQ(GETFAXDOC(l, &d, 0), 0);
        EXPECT_EQ(d.wAccess, 0) << "every link dropped at the end, fax " << l;
    }
    ASSERT_EQ(ksdesk::read_folder_map(docs + "folder.map", e), ksdesk::FileRead::ok);
    EXPECT_EQ(std::count_if(e.begin(), e.end(), [](auto& x) { return x.second == "1"; }), 0)
        << "the deleted folder is gone from the list written at the end";
}

TEST_F(Manager, QueuedDocumentSearchHelpAndSecondStart) {
    DWORD a = fax("Invoice March", "paid"), b = fax("Letter");
    // The status is set straight in the database before the manager starts, so `b` counts as in
    // use although no viewer or transmission is running.
    ASSERT_EQ(SETFAXSTATUS(b, FAXDOC_IN_USE, 1, 0), 0);
    start();
    answer_open("Open Folder", "<Main  Folder>");
    command(ID_FOLDER_OPEN);
    HWND v = view_of("<Main  Folder>");
    ASSERT_NE(v, 0);
    // Delete of a queued document: the question, then string 61232; the fax stays.
    uikit::click(*desk, GetDlgItem(thumb_of(v, b), TNV_VIEW_ID));
    win::clear_interactions();
    desk->answer({IDYES});
    PostMessage(v, WM_COMMAND, ID_FAX_DELETE, 0);
    desk->run_until_idle();
    auto shown = boxes();
    // The question comes first and the refusal second, which is why the text is checked at index
    // 1.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text,
              "The  document \"Letter\"  is either currently used by KsViewer or being "
              "scheduled in Transmit Fax");
    EXPECT_EQ(held("MASTER"), (std::vector<DWORD>{a, b}));

    // F1 in Search opens its help; then a search by text finds the invoice.
    win::clear_interactions();
    uikit::answer_dialog("Search", [&](HWND dlg) {
        // The key is sent from inside the answer, while the Search dialog is up and before OK ends
        // it. Sent later, it would reach the main window instead.
        win::key_input(WM_KEYDOWN, VK_F1, 1);
        uikit::set_text(dlg, IDC_SEARCH_NAME, "invoice");
        uikit::press_button(dlg, IDOK);
    });
    command(ID_FOLDER_SEARCH);
    bool helped = false;
    for (auto& i : desk->log())
        if (i.kind == "Help" && i.data == 6548) helped = true;
    EXPECT_TRUE(helped);
    HWND found = view_of("<Found>");
    ASSERT_NE(found, 0);
    // "invoice" in small letters matches "Invoice March", so case does not count in the search,
    // and "Letter" stays out of the results.
    EXPECT_EQ(thumbs(found).size(), 1u);
    EXPECT_NE(thumb_of(found, a), 0);

    // A second start ends without a word and changes nothing.
    win::clear_interactions();
    // The number of view windows is taken before the second start, so a window added by that start
    // would show as a difference afterwards.
    size_t windows = children_of_class(client(), "AfxWnd", false).size();
    ASSERT_GE(desk->run_program("KSDESK.EXE"), 32u);
    desk->run_until_idle();
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(children_of_class(client(), "AfxWnd", false).size(), windows);
    close();
    // The results are kept in a .FLX file, not a .FLD one, and that file must not outlast the
    // window.
    EXPECT_FALSE(kestro::dos::file_exists(docs + "1.FLX")) << "the results go with their window";
}

TEST_F(Manager, PlacementsKeptForTheNextStart) {
    fax("Alpha");
    start();
    answer_open("Open Folder", "<Main  Folder>");
    command(ID_FOLDER_OPEN);
    answer_open("Open Folder", "Clients");
    command(ID_FOLDER_OPEN);
    ASSERT_NE(view_of("Clients"), 0);
    close();
    char value[128] = {};
    // The array is one byte longer than the length passed and starts zeroed, so a path of 144
    // characters still ends in a zero.
    char ini[145] = {};
    GETKSPROFILEITEM(ini, PROFILE_PATH_ITEM, 144);
    GetPrivateProfileString("KsDesk", "Folder2", "", value, sizeof value, ini);
    // Two folders were open at the end, so a second entry must exist. Only a colon is looked for,
    // which leaves the exact window position out of the test.
    EXPECT_NE(std::string(value).find(':'), std::string::npos) << value;
    // No answer to a dialog is set up this time: both windows have to come back from the stored
    // entries alone.
    start();
    EXPECT_NE(view_of("<Main  Folder>"), 0);
    EXPECT_NE(view_of("Clients"), 0);
    close();
}

TEST_F(Manager, PrintReachesThePrintManagerWithEveryPage) {
    gdi::install_printers();
    gdi::register_printer_driver(std::make_shared<CountingDriver>());
    // This turns spooling off in the [windows] section of the Windows profile.
    WriteProfileString("windows", "spooler", "no");
    PrinterProfile p{};
    // The profile is read before three of its fields are changed, so the other fields are written
    // back as they were.
    GETPRINTERPROFILE(&p);
    std::strcpy(p.PrinterDriver, "COUNTPRN");
    std::strcpy(p.PrinterDevice, "Counter");
    std::strcpy(p.PrinterOutput, "CNT:");
    SETPRINTERPROFILE(&p);
    char ini[145] = "";
    GETKSPROFILEITEM(ini, PROFILE_PATH_ITEM, 144);
    // The same three values also go into the profile file, so the printer is named alike in both
    // places.
    WritePrivateProfileString("Printer", "PrinterDriver", "COUNTPRN", ini);
    WritePrivateProfileString("Printer", "PrinterDevice", "Counter", ini);
    WritePrivateProfileString("Printer", "PrinterOutput", "CNT:", ini);

    // Two documents of 2 and 3 pages.
    std::vector<DWORD> labels;
    // Together the documents have 2 + 3 = 5 pages, the number awaited below.
    for (int pages : {2, 3})
        labels.push_back(paged_fax(("Doc" + std::to_string(pages)).c_str(), pages));
    ASSERT_TRUE(labels[0] && labels[1]);
    start();
    answer_open("Open Folder", "<Main  Folder>");
    command(ID_FOLDER_OPEN);
    HWND v = view_of("<Main  Folder>");
    ASSERT_NE(v, 0);
    // Both selected, the second with Ctrl: the question for several, then one item per
    // document with all its pages.
    select(v, labels[0]);
    add_to_selection(v, labels[1]);
    win::clear_interactions();
    desk->answer({IDYES});
    // The counter is cleared right before the command, so only pages of this print count.
    g_pages = 0;
    PostMessage(v, WM_COMMAND, IDM_PRINT, 0);
    desk->run_until_idle();
    auto shown = boxes();
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Print 2 selected documents?");
    // The pages may come after the manager has gone idle, so the test waits for them. The wait
    // ends at five or more, and the exact comparison after it catches a page too many.
    EXPECT_TRUE(desk->run_until([&] { return g_pages >= 5; }, 20000)) << g_pages << " pages";
    EXPECT_EQ(g_pages, 5);
    // The print manager has a window of its own that closing the fax manager need not close. It
    // may be gone already, so the handle is tested first.
    HWND pm = FindWindow("KSPrintManager", nullptr);
    if (pm) PostMessage(pm, WM_CLOSE, 0, 0);
    close();
}

TEST_F(Manager, ThreeFaxesMovedAndNothingDroppedOnResults) {
    DWORD a = fax("Invoice 1"), b = fax("Invoice 2"), c = fax("Invoice 3"), d = fax("Other");
    start();
    answer_open("Open Folder", "<Main  Folder>");
    command(ID_FOLDER_OPEN);
    HWND main_view = view_of("<Main  Folder>");
    ASSERT_NE(main_view, 0);
    // Maximized, the four faxes stand in one row: a click, then Ctrl-clicks.
    SendMessage(client(), WM_MDIMAXIMIZE, GetParent(main_view), 0);
    desk->run_until_idle();
    uikit::click(*desk, GetDlgItem(thumb_of(main_view, a), TNV_VIEW_ID));
    for (DWORD l : {b, c})
        add_to_selection(main_view, l);
    // The proposed title is accepted as it stands. This is the first folder made, so it is
    // "<Folder 1>".
    uikit::answer_dialog("Create New Folder", [](HWND dlg) { uikit::press_button(dlg, IDOK); });
    command(ID_FOLDER_NEW);
    command(57652); // Tile Vertical
    HWND new_view = view_of("<Folder 1>");
    ASSERT_NE(new_view, 0);
    // The first selected fax is last in the column now: End brings it in sight.
    PostMessage(main_view, WM_COMMAND, ID_SCROLL_END, 0);
    desk->run_until_idle();
    // Only `a` is dragged, but three faxes are selected in the source view, and with more than one
    // selected the whole selection travels.
    drag(thumb_of(main_view, a), new_view, true);
    EXPECT_EQ(held("1"), (std::vector<DWORD>{a, b, c}));
    EXPECT_EQ(held("MASTER"), (std::vector<DWORD>{d}));
    EXPECT_EQ(thumbs(main_view).size(), 1u);
    EXPECT_EQ(thumbs(new_view).size(), 3u);

    // The results of a search take nothing dropped on them.
    uikit::answer_dialog("Search", [](HWND dlg) {
        uikit::set_text(dlg, IDC_SEARCH_NAME, "invoice");
        uikit::press_button(dlg, IDOK);
    });
    command(ID_FOLDER_SEARCH);
    command(57652);
    HWND found = view_of("<Found>");
    ASSERT_NE(found, 0);
    // The three invoices are found although they now lie in "<Folder 1>": the search is not tied
    // to the main folder.
    EXPECT_EQ(thumbs(found).size(), 3u);
    // The view of the results returns from the drop before it adds anything, so the source is
    // never told to let `d` go.
    drag(thumb_of(main_view, d), found, true);
    EXPECT_EQ(thumbs(found).size(), 3u);
    EXPECT_EQ(held("MASTER"), (std::vector<DWORD>{d}));
    close();

    // After a restart the moved faxes are where the user put them.
    start();
    answer_open("Open Folder", "<Folder 1>");
    command(ID_FOLDER_OPEN);
    ASSERT_NE(view_of("<Folder 1>"), 0);
    EXPECT_EQ(thumbs(view_of("<Folder 1>")).size(), 3u);
    close();
}

TEST_F(Manager, CtrlDragOutOfResultsLeavesTheHolderFolder) {
    DWORD a = fax("Invoice A"), b = fax("Invoice B"), c = fax("Letter");
    start();
    HWND main_view = open_main();
    ASSERT_NE(main_view, 0);
    // b goes to "<Folder 1>", whose window is then closed.
    uikit::answer_dialog("Create New Folder", [](HWND dlg) { uikit::press_button(dlg, IDOK); });
    command(ID_FOLDER_NEW);
    command(57652);
    drag(thumb_of(main_view, b), view_of("<Folder 1>"), true);
    ASSERT_EQ(held("1"), (std::vector<DWORD>{b}));
    // The drop has made the target's window the active one, so this command closes "<Folder 1>"
    // and not the main folder.
    command(ID_FOLDER_CLOSE);
    ASSERT_EQ(view_of("<Folder 1>"), 0);

    // `b` is found too, although no window shows its folder now. That gives one result with an
    // open holder and one with a closed holder.
    HWND found = search_for("invoice");
    ASSERT_NE(found, 0);
    uikit::answer_dialog("Create New Folder", [](HWND dlg) { uikit::press_button(dlg, IDOK); });
    command(ID_FOLDER_NEW);
    // The closed "<Folder 1>" still has its title in the list, so the next proposal is "<Folder
    // 2>".
    HWND target = view_of("<Folder 2>");
    ASSERT_NE(target, 0);
    command(57652);
    // Held by an open folder, then by a closed one: each leaves its holder and the results.
    struct Case {
        DWORD label;
        const char* holder;
    } cases[] = {{a, "MASTER"}, {b, "1"}};
    // `a` takes the path through the open window of its holder, `b` the path that opens the
    // holder's file without a window. Both drags go to the same target, so it ends with two faxes.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.holder);
        // The thumbnail must exist before the drag, or the check that it has gone would pass for
        // nothing.
        ASSERT_NE(thumb_of(found, k.label), 0);
        drag(thumb_of(found, k.label), target, true);
        auto in_holder = held(k.holder);
        EXPECT_EQ(std::count(in_holder.begin(), in_holder.end(), k.label), 0);
        EXPECT_EQ(thumb_of(found, k.label), 0);
        EXPECT_NE(thumb_of(target, k.label), 0);
    }
    // The base name of the target's file is looked up by its title, so the test does not depend on
    // how such names are handed out.
    EXPECT_EQ(held(base_of("<Folder 2>")), (std::vector<DWORD>{a, b}));
    EXPECT_EQ(thumbs(main_view).size(), 1u) << "the open holder's window drops the fax too";
    EXPECT_EQ(held("MASTER"), (std::vector<DWORD>{c}));
    EXPECT_EQ(held("1"), (std::vector<DWORD>{}));
    FaxDocRecord r{};
    ASSERT_EQ(GETFAXDOC(a, &r, 0), 0);
    EXPECT_EQ(r.wFolder, 32);
    close();
    // A move is finished only when its journal has been ended, so no journal file may be left
    // after these drags.
    EXPECT_FALSE(kestro::dos::file_exists(docs + "folder.jnl"));
}

TEST_F(Manager, CompressAndDecompressTheSelectedFaxes) {
    DWORD a = paged_fax("Report", 2), b = paged_fax("Memo", 1);
    ASSERT_TRUE(a && b);
    start();
    HWND v = open_main();
    ASSERT_NE(v, 0);
    // The flag is read from the database, not from the manager's copy of the record, so the test
    // sees what was really stored.
    auto packed = [](DWORD l) { return (GETFAXSTATUS(l, 0) & FAXDOC_IMPLODED) != 0; };
    select(v, a);
    view_command(v, ID_FAX_COMPRESS);
    EXPECT_TRUE(packed(a));
    EXPECT_FALSE(packed(b)) << "only the selected fax";
    // Both selected: the packed one stays packed, the other is packed too.
    add_to_selection(v, b);
    view_command(v, ID_FAX_COMPRESS);
    EXPECT_TRUE(packed(a));
    EXPECT_TRUE(packed(b));
    // Both faxes are still selected from the step before, so one command unpacks the two of them.
    view_command(v, ID_FAX_DECOMPRESS);
    EXPECT_FALSE(packed(a));
    EXPECT_FALSE(packed(b));
    // The pages read back after the round trip.
    for (DWORD l : {a, b}) {
        // Page 1 exists in both documents. Zero from the call means success, and the path it
        // returns must name a file on disk.
        int16_t in_file = 0, type = 0;
        char path[81] = {};
        EXPECT_EQ(GETFAXPAGEFILE(l, 1, &in_file, &type, path, 0), 0);
        EXPECT_TRUE(kestro::dos::file_exists(path)) << path;
    }
    EXPECT_TRUE(boxes().empty());
    close();
}

TEST_F(Manager, RenameDocumentAndInfoChangeTheName) {
    DWORD a = paged_fax("Draft", 1);
    ASSERT_TRUE(a);
    start();
    HWND v = open_main();
    ASSERT_NE(v, 0);
    // The cases depend on their order: the second starts from the name the first one gave, so "Fax
    // Information" must propose "Contract".
    struct Case {
        UINT command;
        const char* dialog;
        int field;
        const char* name;
    } cases[] = {
        {ID_FAX_RENAME, "Rename Document", IDC_DOC_NAME, "Contract"},
        {ID_FAX_INFO, "Fax Information", 1041, "Signed contract"},
    };
    std::string before = "Draft";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dialog);
        std::string proposed;
        // The field is read before it is overwritten, which shows the name the dialog opened with.
        uikit::answer_dialog(k.dialog, [&](HWND dlg) {
            proposed = uikit::text(GetDlgItem(dlg, k.field));
            uikit::set_text(dlg, k.field, k.name);
            uikit::press_button(dlg, IDOK);
        });
        select(v, a);
        view_command(v, k.command);
        EXPECT_EQ(proposed, before);
        EXPECT_EQ(record_name(a), k.name);
        // The name is looked for inside the label and not compared with the whole of it, so other
        // text may stand beside it.
        EXPECT_NE(shown_name(v, a).find(k.name), std::string::npos) << shown_name(v, a);
        // The manager's own copy of the record follows: a search finds the new name.
        HWND found = search_for(k.name);
        ASSERT_NE(found, 0);
        EXPECT_NE(thumb_of(found, a), 0);
        // The results are closed before the next round, so its search cannot be answered by this
        // window.
        PostMessage(GetParent(found), WM_CLOSE, 0, 0);
        desk->run_until_idle();
        before = k.name;
    }
    EXPECT_TRUE(boxes().empty());
    close();
}

TEST_F(Manager, ViewOpensTheFaxInTheViewer) {
    DWORD a = paged_fax("Quote", 2);
    ASSERT_TRUE(a);
    start();
    HWND v = open_main();
    ASSERT_NE(v, 0);
    select(v, a);
    view_command(v, ID_FAX_VIEW);
    // The viewer is another program, so its window may appear some time after the command has
    // returned. The title carries the name of the fax.
    ASSERT_TRUE(desk->run_until([] { return uikit::window("View Fax - Quote") != 0; }, 10000));
    HWND viewer = uikit::window("View Fax - Quote");
    EXPECT_TRUE(boxes().empty());
    PostMessage(viewer, WM_CLOSE, 0, 0);
    // The first viewer has to be gone before the double click. Otherwise the next wait would find
    // the old window and pass at once.
    ASSERT_TRUE(desk->run_until([&] { return !IsWindow(viewer); }, 5000));
    // A double click views it too.
    uikit::double_click(*desk, GetDlgItem(thumb_of(v, a), TNV_VIEW_ID));
    EXPECT_TRUE(desk->run_until([] { return uikit::window("View Fax - Quote") != 0; }, 10000));
    // The check above does not stop the test when it fails, so the window is looked up again and
    // closed only if it is there.
    if (HWND w = uikit::window("View Fax - Quote")) {
        PostMessage(w, WM_CLOSE, 0, 0);
        desk->run_until([&] { return !IsWindow(w); }, 5000);
    }
    close();
}

TEST_F(Manager, SearchByDateFindsOnlyTheFaxesOfThoseDays) {
    // This packs a date as DOS does: years since 1980 from bit 9, the month from bit 5, the day
    // below. 10 March 1995 gives 15 * 512 + 3 * 32 + 10 = 7786.
    auto dos_date = [](int y, int m, int d) { return WORD((y - 1980) << 9 | m << 5 | d); };
    DWORD march = fax("March", "", dos_date(1995, 3, 10)),
          june = fax("June", "", dos_date(1996, 6, 15));
    start();
    // Typed as the fields show them: month/day/year and a time.
    struct Case {
        const char* from;
        const char* to;
        std::vector<DWORD> found;
    } cases[] = {
        {" 3/ 1/95 12:00:00 ", " 3/31/95 12:00:00 ", {march}},
        {" 3/11/95 12:00:00 ", " 6/14/96 12:00:00 ", {}},
        {" 1/ 1/95 12:00:00 ", "12/31/96 12:00:00 ", {march, june}},
        {" 6/ 1/96 12:00:00 ", " 1/ 1/26 12:00:00 ", {june}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.from) + "-" + k.to);
        uikit::answer_dialog("Search", [&](HWND dlg) {
            uikit::set_text(dlg, IDC_SEARCH_FROM, k.from);
            uikit::set_text(dlg, IDC_SEARCH_TO, k.to);
            uikit::press_button(dlg, IDOK);
        });
        win::clear_interactions();
        command(ID_FOLDER_SEARCH);
        // The two sides are equal only if a box appears for an empty result and none appears for a
        // match.
        EXPECT_EQ(boxes().empty(), !k.found.empty()) << "a box says when nothing matches";
        HWND found = view_of("<Found>");
        std::vector<DWORD> shown;
        // The labels are tried in the order march, june, so the comparison does not depend on how
        // the window arranges them.
        if (found)
            for (DWORD l : {march, june})
                if (thumb_of(found, l)) shown.push_back(l);
        EXPECT_EQ(shown, k.found);
        // With nothing found there may be no window. An open one is closed, so the next case does
        // not read these results.
        if (found) {
            PostMessage(GetParent(found), WM_CLOSE, 0, 0);
            desk->run_until_idle();
        }
    }
    close();
}
