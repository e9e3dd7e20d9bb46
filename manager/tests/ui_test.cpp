// The fax manager as a user meets it: first start, folders made, renamed and deleted, faxes
// dragged between folder windows with the mouse, deletion refused for a queued document,
// searches, help in the Search dialog, a second start, and the placements of the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "fax_pages.h"
#include "folderfile.h"
#include "ids.h"
#include "install.h"
#include "kernel.h"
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

using namespace kestro;

namespace {

// A printer that counts the pages reaching it.
int g_pages = 0;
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
    gdi::PageGeometry geometry(const DEVMODE&, bool) const override {
        gdi::PageGeometry g;
        g.horzres = g.phys_w = 850;
        g.vertres = g.phys_h = 1100;
        g.dpi_x = g.dpi_y = 100;
        g.bits_pixel = 1;
        return g;
    }
    std::unique_ptr<gdi::PrintJob> start(const gdi::PrintStart&, int& result) override {
        result = 1;
        return std::make_unique<CountingJob>();
    }
};

std::vector<HWND> children_of_class(HWND parent, const char* cls, bool direct = true) {
    struct Walk {
        const char* cls;
        HWND parent;
        bool direct;
        std::vector<HWND> out;
    } w{cls, parent, direct, {}};
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM lp) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(lp);
            char name[64] = {};
            GetClassName(h, name, sizeof name);
            if (lstrcmpi(name, w->cls) == 0 && (!w->direct || GetParent(h) == w->parent))
                w->out.push_back(h);
            return TRUE;
        },
        LPARAM(&w));
    return w.out;
}

struct Manager : ::testing::Test {
    test::TempHome home;
    std::unique_ptr<testkit::Desktop> desk;
    HWND main = 0;
    std::string docs;

    void SetUp() override {
        modules::set_program_dir(KESTRO_BIN_DIR);
        ASSERT_TRUE(host::prepare_installation());
        desk = std::make_unique<testkit::Desktop>(false);
        KSCORELIBMAIN(1, nullptr);
        KSDOCDBLIBMAIN(1, nullptr);
        char dir[81] = {};
        GETKSPROFILEITEM(dir, ProfileItemId(offsetof(ProgramProfile, DocPath)), 80);
        docs = dir;
        ASSERT_FALSE(docs.empty());
        win::clear_interactions();
    }
    void TearDown() override {
        uikit::clear_answers();
        if (desk) desk->stop();
        desk.reset();
        KSDOCDBWEP(0);
    }

    DWORD fax(const char* name, const char* comment = "") {
        FaxDocRecord r{};
        r.wType = 3;
        EXPECT_EQ(CREATEFAXDOC(&r, nullptr, 0), 0);
        std::strcpy(r.szName, name);
        std::strcpy(r.szComment, comment);
        kestro::dos::DateTime now = kestro::dos::now();
        r.wDate = now.date;
        r.wTime = now.time;
        EXPECT_EQ(VALIDATEFAXDOC(&r, 0), 0);
        return r.FaxLabel;
    }
    // A document over a page file of its own, `pages` pages long; 0 when it cannot be made.
    DWORD paged_fax(const char* name, int pages) {
        std::string file = std::string("C:\\") + name + ".KSX";
        FaxFileInfo fi{'0', 0, 0};
        FAXFILEHANDLE h = OPENKSXFILE(file.c_str(), FAXOPEN_CREATE, &fi);
        if (!h) return 0;
        for (int n = 0; n < pages; ++n) {
            auto rows = make_page(n, 100);
            FaxPageInfo pi{1728, 100, 0, 0};
            if (OPENPAGEKSXFILE(h, SHORT(n + 1), FAXOPEN_CREATE, &pi) < 0 ||
                WRITEBMPKSXFILE(h, rows.data(), WORD(rows.size())) < 0)
                return 0;
            CLOSEPAGEKSXFILE(h);
        }
        if (CLOSEKSXFILE(h) != 0) return 0;
        DWORD l = fax(name);
        if (ADDFAXFILEEXT(l, FILETYPE(file.c_str()), file.c_str(), 1, -1, 0) != 0) return 0;
        return l;
    }
    void start() {
        ASSERT_GE(desk->run_program("KSDESK.EXE"), 32u);
        desk->run_until_idle();
        main = uikit::window("Fax Manager");
        ASSERT_NE(main, 0);
    }
    void close() {
        PostMessage(main, WM_CLOSE, 0, 0);
        ASSERT_TRUE(desk->run_until([&] { return !IsWindow(main); }, 5000));
    }
    void command(UINT id) {
        PostMessage(main, WM_COMMAND, id, 0);
        desk->run_until_idle();
    }
    // Open Folder (or the target of Copy and Move) answered with a title.
    void answer_open(const std::string& caption, const std::string& title) {
        uikit::answer_dialog(caption, [title](HWND dlg) {
            uikit::set_text(dlg, IDC_FOLDER_NAME, title);
            uikit::press_button(dlg, IDOK);
        });
    }
    HWND client() const {
        return GetWindow(main, GW_CHILD) ? children_of_class(main, "MDIClient").at(0) : 0;
    }
    // The view of the folder window captioned `title`.
    HWND view_of(const std::string& title) {
        for (HWND child = GetWindow(client(), GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT))
            if (uikit::text(child) == title) return GetWindow(child, GW_CHILD);
        return 0;
    }
    std::vector<HWND> thumbs(HWND view) { return children_of_class(view, "KS_ThumbNailView"); }
    HWND thumb_of(HWND view, DWORD label) {
        for (HWND t : thumbs(view))
            if (WORD(GetDlgCtrlID(t)) == WORD(label)) return t;
        return 0;
    }
    std::vector<DWORD> held(const std::string& base) {
        std::vector<ksdesk::FaxItem> items;
        if (ksdesk::read_folder_file(docs + base + ".FLD", items) != ksdesk::FileRead::ok)
            return {DWORD(0xFFFFFFFF)}; // no readable file
        std::vector<DWORD> out;
        for (auto& i : items)
            out.push_back(i.label);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The file name folder.map gives the folder titled `title`.
    std::string base_of(const std::string& title) {
        ksdesk::FolderList::Entries e;
        if (ksdesk::read_folder_map(docs + "folder.map", e) != ksdesk::FileRead::ok) return {};
        for (auto& [t, b] : e)
            if (t == title) return b;
        return {};
    }
    void mouse(UINT msg, HWND h, int x, int y, WPARAM keys) {
        POINT p{int16_t(x), int16_t(y)};
        ClientToScreen(h, &p);
        win::mouse_input(msg, p, keys);
        desk->run_until_idle();
    }
    // Presses the fax's thumbnail, moves onto the other view and lets go (with Ctrl: a move).
    void drag(HWND from_thumb, HWND to_view, bool ctrl) {
        HWND v = GetDlgItem(from_thumb, TNV_VIEW_ID);
        mouse(WM_LBUTTONDOWN, v, 40, 60, MK_LBUTTON);
        mouse(WM_MOUSEMOVE, v, 60, 90, MK_LBUTTON);
        RECT r;
        GetClientRect(to_view, &r);
        int x = r.right - 10, y = r.bottom - 10; // clear of the thumbnails
        mouse(WM_MOUSEMOVE, to_view, x, y, MK_LBUTTON);
        if (ctrl) win::key_input(WM_KEYDOWN, VK_CONTROL, 1);
        mouse(WM_LBUTTONUP, to_view, x, y, ctrl ? MK_CONTROL : 0);
        if (ctrl) win::key_input(WM_KEYUP, VK_CONTROL, LPARAM(0xC0000001));
        desk->run_until_idle();
    }
    void select(HWND view, DWORD label) {
        uikit::click(*desk, GetDlgItem(thumb_of(view, label), TNV_VIEW_ID));
    }
    // A Ctrl-click: the fax joins the selection.
    void add_to_selection(HWND view, DWORD label) {
        HWND v = GetDlgItem(thumb_of(view, label), TNV_VIEW_ID);
        win::key_input(WM_KEYDOWN, VK_CONTROL, 1);
        mouse(WM_LBUTTONDOWN, v, 30, 30, MK_LBUTTON | MK_CONTROL);
        mouse(WM_LBUTTONUP, v, 30, 30, MK_CONTROL);
        win::key_input(WM_KEYUP, VK_CONTROL, LPARAM(0xC0000001));
    }
    void view_command(HWND view, UINT id) {
        PostMessage(view, WM_COMMAND, id, 0);
        desk->run_until_idle();
    }
    std::string shown_name(HWND view, DWORD label) {
        return uikit::text(GetDlgItem(thumb_of(view, label), TNV_LABEL_ID));
    }
    std::string record_name(DWORD label) {
        FaxDocRecord r{};
        return GETFAXDOC(label, &r, 0) == 0 ? std::string(r.szName) : std::string("<gone>");
    }
    HWND open_main() {
        answer_open("Open Folder", "<Main  Folder>");
        command(ID_FOLDER_OPEN);
        return view_of("<Main  Folder>");
    }
    HWND search_for(const std::string& text) {
        uikit::answer_dialog("Search", [text](HWND dlg) {
            uikit::set_text(dlg, IDC_SEARCH_NAME, text);
            uikit::press_button(dlg, IDOK);
        });
        command(ID_FOLDER_SEARCH);
        return view_of("<Found>");
    }
    std::vector<win::Interaction> boxes() {
        std::vector<win::Interaction> out;
        for (auto& i : desk->log())
            if (i.kind == "MessageBox") out.push_back(i);
        return out;
    }
};

} // namespace

TEST_F(Manager, FirstStartFoldersAndDragsBetweenThem) {
    DWORD a = fax("Alpha"), b = fax("Beta"), c = fax("Gamma");
    start();
    EXPECT_FALSE(kestro::dos::file_exists(docs + "MASTER.FLD"));
    answer_open("Open Folder", "<Main  Folder>");
    command(ID_FOLDER_OPEN);
    EXPECT_EQ(held("MASTER"), (std::vector<DWORD>{a, b, c}));
    HWND main_view = view_of("<Main  Folder>");
    ASSERT_NE(main_view, 0);
    EXPECT_EQ(thumbs(main_view).size(), 3u);
    EXPECT_EQ(uikit::text(main), "Fax Manager") << "the frame keeps its title with a folder open";

    std::string proposed;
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
    DWORD copy = now[0] == a ? now[1] : now[0];
    EXPECT_NE(copy, b);

    // Moving a fax onto the folder that holds it already: string 61234, nothing moves.
    win::clear_interactions();
    drag(thumb_of(new_view, a), new_view, true);
    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "You cannot move document within the same folder");
    EXPECT_EQ(held("1").size(), 2u);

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
    EXPECT_EQ(view_of("Clients"), new_view);
    ksdesk::FolderList::Entries e;
    ASSERT_EQ(ksdesk::read_folder_map(docs + "folder.map", e), ksdesk::FileRead::ok);
    EXPECT_NE(std::find(e.begin(), e.end(), std::pair<std::string, std::string>{"Clients", "1"}),
              e.end());
    // "<Found>" is taken even while no search shows it.
    win::clear_interactions();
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
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text,
              "The  document \"Letter\"  is either currently used by KsViewer or being "
              "scheduled in Transmit Fax");
    EXPECT_EQ(held("MASTER"), (std::vector<DWORD>{a, b}));

    // F1 in Search opens its help; then a search by text finds the invoice.
    win::clear_interactions();
    uikit::answer_dialog("Search", [&](HWND dlg) {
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
    EXPECT_EQ(thumbs(found).size(), 1u);
    EXPECT_NE(thumb_of(found, a), 0);

    // A second start ends without a word and changes nothing.
    win::clear_interactions();
    size_t windows = children_of_class(client(), "AfxWnd", false).size();
    ASSERT_GE(desk->run_program("KSDESK.EXE"), 32u);
    desk->run_until_idle();
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(children_of_class(client(), "AfxWnd", false).size(), windows);
    close();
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
    char ini[145] = {};
    GETKSPROFILEITEM(ini, PROFILE_PATH_ITEM, 144);
    GetPrivateProfileString("KsDesk", "Folder2", "", value, sizeof value, ini);
    EXPECT_NE(std::string(value).find(':'), std::string::npos) << value;
    start();
    EXPECT_NE(view_of("<Main  Folder>"), 0);
    EXPECT_NE(view_of("Clients"), 0);
    close();
}

TEST_F(Manager, PrintReachesThePrintManagerWithEveryPage) {
    gdi::install_printers();
    gdi::register_printer_driver(std::make_shared<CountingDriver>());
    WriteProfileString("windows", "spooler", "no");
    PrinterProfile p{};
    GETPRINTERPROFILE(&p);
    std::strcpy(p.PrinterDriver, "COUNTPRN");
    std::strcpy(p.PrinterDevice, "Counter");
    std::strcpy(p.PrinterOutput, "CNT:");
    SETPRINTERPROFILE(&p);
    char ini[145] = "";
    GETKSPROFILEITEM(ini, PROFILE_PATH_ITEM, 144);
    WritePrivateProfileString("Printer", "PrinterDriver", "COUNTPRN", ini);
    WritePrivateProfileString("Printer", "PrinterDevice", "Counter", ini);
    WritePrivateProfileString("Printer", "PrinterOutput", "CNT:", ini);

    // Two documents of 2 and 3 pages.
    std::vector<DWORD> labels;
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
    g_pages = 0;
    PostMessage(v, WM_COMMAND, IDM_PRINT, 0);
    desk->run_until_idle();
    auto shown = boxes();
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Print 2 selected documents?");
    EXPECT_TRUE(desk->run_until([&] { return g_pages >= 5; }, 20000)) << g_pages << " pages";
    EXPECT_EQ(g_pages, 5);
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
    uikit::answer_dialog("Create New Folder", [](HWND dlg) { uikit::press_button(dlg, IDOK); });
    command(ID_FOLDER_NEW);
    command(57652); // Tile Vertical
    HWND new_view = view_of("<Folder 1>");
    ASSERT_NE(new_view, 0);
    // The first selected fax is last in the column now: End brings it in sight.
    PostMessage(main_view, WM_COMMAND, ID_SCROLL_END, 0);
    desk->run_until_idle();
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
    EXPECT_EQ(thumbs(found).size(), 3u);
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
    command(ID_FOLDER_CLOSE);
    ASSERT_EQ(view_of("<Folder 1>"), 0);

    HWND found = search_for("invoice");
    ASSERT_NE(found, 0);
    uikit::answer_dialog("Create New Folder", [](HWND dlg) { uikit::press_button(dlg, IDOK); });
    command(ID_FOLDER_NEW);
    HWND target = view_of("<Folder 2>");
    ASSERT_NE(target, 0);
    command(57652);
    // Held by an open folder, then by a closed one: each leaves its holder and the results.
    struct Case {
        DWORD label;
        const char* holder;
    } cases[] = {{a, "MASTER"}, {b, "1"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.holder);
        ASSERT_NE(thumb_of(found, k.label), 0);
        drag(thumb_of(found, k.label), target, true);
        auto in_holder = held(k.holder);
        EXPECT_EQ(std::count(in_holder.begin(), in_holder.end(), k.label), 0);
        EXPECT_EQ(thumb_of(found, k.label), 0);
        EXPECT_NE(thumb_of(target, k.label), 0);
    }
    EXPECT_EQ(held(base_of("<Folder 2>")), (std::vector<DWORD>{a, b}));
    EXPECT_EQ(thumbs(main_view).size(), 1u) << "the open holder's window drops the fax too";
    EXPECT_EQ(held("MASTER"), (std::vector<DWORD>{c}));
    EXPECT_EQ(held("1"), (std::vector<DWORD>{}));
    FaxDocRecord r{};
    ASSERT_EQ(GETFAXDOC(a, &r, 0), 0);
    EXPECT_EQ(r.wFolder, 32);
    close();
    EXPECT_FALSE(kestro::dos::file_exists(docs + "folder.jnl"));
}

TEST_F(Manager, CompressAndDecompressTheSelectedFaxes) {
    DWORD a = paged_fax("Report", 2), b = paged_fax("Memo", 1);
    ASSERT_TRUE(a && b);
    start();
    HWND v = open_main();
    ASSERT_NE(v, 0);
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
    view_command(v, ID_FAX_DECOMPRESS);
    EXPECT_FALSE(packed(a));
    EXPECT_FALSE(packed(b));
    // The pages read back after the round trip.
    for (DWORD l : {a, b}) {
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
        uikit::answer_dialog(k.dialog, [&](HWND dlg) {
            proposed = uikit::text(GetDlgItem(dlg, k.field));
            uikit::set_text(dlg, k.field, k.name);
            uikit::press_button(dlg, IDOK);
        });
        select(v, a);
        view_command(v, k.command);
        EXPECT_EQ(proposed, before);
        EXPECT_EQ(record_name(a), k.name);
        EXPECT_NE(shown_name(v, a).find(k.name), std::string::npos) << shown_name(v, a);
        // The manager's own copy of the record follows: a search finds the new name.
        HWND found = search_for(k.name);
        ASSERT_NE(found, 0);
        EXPECT_NE(thumb_of(found, a), 0);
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
    ASSERT_TRUE(desk->run_until([] { return uikit::window("View Fax - Quote") != 0; }, 10000));
    HWND viewer = uikit::window("View Fax - Quote");
    EXPECT_TRUE(boxes().empty());
    PostMessage(viewer, WM_CLOSE, 0, 0);
    ASSERT_TRUE(desk->run_until([&] { return !IsWindow(viewer); }, 5000));
    // A double click views it too.
    uikit::double_click(*desk, GetDlgItem(thumb_of(v, a), TNV_VIEW_ID));
    EXPECT_TRUE(desk->run_until([] { return uikit::window("View Fax - Quote") != 0; }, 10000));
    if (HWND w = uikit::window("View Fax - Quote")) {
        PostMessage(w, WM_CLOSE, 0, 0);
        desk->run_until([&] { return !IsWindow(w); }, 5000);
    }
    close();
}
