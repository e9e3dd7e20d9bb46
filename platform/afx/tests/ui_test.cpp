// A small MDI program on the framework, run on the test desktop: command routing and
// command-UI, menus per template, the frame title, status prompts, opening by path, the
// scroll view, the modal dialog's data exchange, single start and the internal-check stop.
#include "afxtest_ids.h"
#include "kestro/afx.h"
#include "kestro/testenv.h"
#include "kestro/uikit.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace kestro;

// The program under test runs in the test's own process, so its handlers leave what happened here
// and the tests read it afterwards. Tests also pass input through it, such as path before ID_OPEN.
// SetUp resets it, so nothing carries over between tests.
struct Seen {
    std::vector<std::string> handled;
    int exit_instance = 0;
    int assert_hook = 0;
    std::string path;
    int dialog_result = 0;
    CString dialog_name;
    // This pointer and the next three are set by InitInstance and own nothing; they are of use
    // only while the program runs.
    CMDIFrameWnd* main = nullptr;
    CToolBar* toolbar = nullptr;
    CStatusBar* status = nullptr;
    CDocTemplate* tmpl = nullptr;
    std::vector<std::string> profile;
    int answer = 0;
    HWND view = 0, probe = 0;
    // Counts destructor runs of both frame classes, the main frame and the folder's child.
    int frames_deleted = 0;
};
Seen g;

class TestDoc : public CDocument {
    DECLARE_DYNCREATE(TestDoc)
    DECLARE_MESSAGE_MAP()
  public:
    WORD value = 0;
    // The whole file is one 16-bit word. ONE.FLD holds 07 00 and gives 7; a one-byte file ends in
    // the middle of the word, which the damaged-document test relies on.
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring()) {
            ar << value;
        } else {
            ar >> value;
        }
    }
    void OnDoc() { g.handled.push_back("doc"); }
};
IMPLEMENT_DYNCREATE(TestDoc, CDocument)
BEGIN_MESSAGE_MAP(TestDoc, CDocument)
ON_COMMAND(ID_DOC_CMD, OnDoc)
ON_COMMAND(ID_EVERYWHERE, OnDoc)
ON_COMMAND(ID_DOC_MAIN_APP, OnDoc)
ON_COMMAND(ID_FILE_CLOSE, OnCloseDocument)
END_MESSAGE_MAP()

class TestView : public CScrollView {
    DECLARE_DYNCREATE(TestView)
    DECLARE_MESSAGE_MAP()
  public:
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override {
        // Recorded before the base call, because the base leads to OnUpdate: the log then reads
        // initial update, update.
        g.handled.push_back("initial update");
        CScrollView::OnInitialUpdate();
    }
    void OnUpdate(CView*, LPARAM, CObject*) override { g.handled.push_back("update"); }
    void OnView() { g.handled.push_back("view"); }
    // Leaves a mark if it ever runs; the update handler disables the command, so the routing test
    // expects nothing.
    void OnDisabled() { g.handled.push_back("disabled ran"); }
    void OnUpdateDisabled(CCmdUI* ui) { ui->Enable(FALSE); }
    void OnUpdateChecked(CCmdUI* ui) { ui->SetCheck(1); }
    void OnUpdateText(CCmdUI* ui) { ui->SetText("&Renamed"); }
    void OnUpdatePane(CCmdUI* ui) { ui->SetText("2 out of 3 documents"); }
    // An empty body is enough: the command counts as handled. One with no handler, such as
    // ID_NOHANDLER, is greyed.
    void OnChecked() {}
    void OnText() {}
    void OnScroll() {
        g.view = m_hWnd;
        // The probe is placed at y 50 before the view scrolls, so the scroll by 30 has to carry it
        // to 20.
        g.probe = ::CreateWindow("STATIC", "probe", WS_CHILD | WS_VISIBLE, 10, 50, 20, 20, m_hWnd,
                                 0, AfxGetInstanceHandle(), nullptr);
        // 100 wide fits into the view and 3000 high does not, so a vertical bar alone appears.
        SetScrollSizes(MM_TEXT, CSize(100, 3000));
        ScrollToPosition(CPoint(0, 30));
    }
    // An empty size takes the bars away and brings the view back to its start, with the probe at
    // 50 again.
    void OnUnscroll() { SetScrollSizes(MM_TEXT, CSize(0, 0)); }
};
IMPLEMENT_DYNCREATE(TestView, CScrollView)
BEGIN_MESSAGE_MAP(TestView, CScrollView)
ON_COMMAND(ID_VIEW_CMD, OnView)
ON_COMMAND(ID_EVERYWHERE, OnView)
ON_COMMAND(ID_DISABLED, OnDisabled)
ON_COMMAND(ID_CHECKED, OnChecked)
ON_COMMAND(ID_TEXT, OnText)
ON_COMMAND(ID_SCROLL, OnScroll)
ON_COMMAND(ID_UNSCROLL, OnUnscroll)
ON_UPDATE_COMMAND_UI(ID_DISABLED, OnUpdateDisabled)
ON_UPDATE_COMMAND_UI(ID_CHECKED, OnUpdateChecked)
ON_UPDATE_COMMAND_UI(ID_TEXT, OnUpdateText)
ON_UPDATE_COMMAND_UI(ID_PANE, OnUpdatePane)
END_MESSAGE_MAP()

class TestChild : public CMDIChildWnd {
    DECLARE_DYNCREATE(TestChild)
    DECLARE_MESSAGE_MAP()
  public:
    ~TestChild() override { ++g.frames_deleted; }
    void OnChild() { g.handled.push_back("child"); }
};
IMPLEMENT_DYNCREATE(TestChild, CMDIChildWnd)
BEGIN_MESSAGE_MAP(TestChild, CMDIChildWnd)
ON_COMMAND(ID_CHILD_CMD, OnChild)
ON_COMMAND(ID_EVERYWHERE, OnChild)
END_MESSAGE_MAP()

class TestMain : public CMDIFrameWnd {
    DECLARE_DYNAMIC(TestMain)
    DECLARE_MESSAGE_MAP()
  public:
    CToolBar bar;
    CStatusBar status;
    ~TestMain() override { ++g.frames_deleted; }
    int OnCreate(LPCREATESTRUCT cs) {
        // The base comes first, as the bars are made children of a frame that must already be set
        // up. Returning -1 from WM_CREATE makes Windows give up the window, so LoadFrame fails.
        if (CMDIFrameWnd::OnCreate(cs) == -1) return -1;
        static const UINT buttons[] = {ID_DISABLED, ID_SEPARATOR, ID_VIEW_CMD, ID_NOHANDLER};
        // Pane 0 shows the prompts and Ready; pane 1 gets its text from the view's update handler
        // for ID_PANE.
        static const UINT panes[] = {ID_SEPARATOR, ID_PANE};
        if (!bar.Create(this) || !bar.SetButtons(buttons, 4)) return -1;
        bar.SetSizes(CSize(32, 32), CSize(26, 26));
        if (!status.Create(this) || !status.SetIndicators(panes, 2)) return -1;
        return 0;
    }
    void OnMain() { g.handled.push_back("main"); }
    void OnMaximize() { MDIMaximize(MDIGetActive()); }
};
IMPLEMENT_DYNAMIC(TestMain, CMDIFrameWnd)
BEGIN_MESSAGE_MAP(TestMain, CMDIFrameWnd)
ON_WM_CREATE()
ON_COMMAND(ID_MAIN_CMD, OnMain)
ON_COMMAND(ID_EVERYWHERE, OnMain)
ON_COMMAND(ID_DOC_MAIN_APP, OnMain)
ON_COMMAND(ID_MAIN_APP, OnMain)
ON_COMMAND(ID_MAXIMIZE, OnMaximize)
END_MESSAGE_MAP()

class TestDialog : public CDialog {
  public:
    TestDialog() : CDialog(IDD_NAME) {}
    CString name;
    // Runs in both directions: name goes to the control when the dialog opens and comes back on
    // OK. The length check follows the transfer because it tests the value just read; abcdefgh,
    // with 8 characters, fails the limit of 5.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, IDC_NAME, name);
        DDV_MaxChars(dx, name, 5);
    }
};

class TestApp : public CWinApp {
    DECLARE_MESSAGE_MAP()
  public:
    bool check_fails = false;
    BOOL InitInstance() override {
        // Comes before anything is written to g, so a second start leaves the record of the first
        // as it was.
        if (m_hPrevInstance) return FALSE;
        // With check_fails set the program ends here, before it makes a window or touches main in
        // g.
        ASSERT(!check_fails);
        SetDialogBkColor();
        // The profile name has to be set before LoadStdProfileSettings, which reads the recent
        // files from it.
        m_strProfileName = "C:\\KESTRO.INI";
        m_strHelpFilePath = "C:\\KESTRO\\KESTRO.HLP";
        LoadStdProfileSettings();
        g.tmpl = new CMultiDocTemplate(IDR_FOLDER, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestChild),
                                       RUNTIME_CLASS(TestView));
        AddDocTemplate(g.tmpl);
        auto* main = new TestMain;
        if (!main->LoadFrame(IDR_MAIN, WS_OVERLAPPEDWINDOW)) return FALSE;
        m_pMainWnd = main;
        g.main = main;
        g.toolbar = &main->bar;
        g.status = &main->status;
        main->ShowWindow(m_nCmdShow);
        main->UpdateWindow();
        return TRUE;
    }
    int ExitInstance() override {
        // The tests expect this to run after a successful InitInstance alone: a second start and a
        // failed check leave the count unchanged.
        ++g.exit_instance;
        return CWinApp::ExitInstance();
    }
    void OnAssertFailed() override { ++g.assert_hook; }
    void OnApp() { g.handled.push_back("app"); }
    void OnOpen() { OpenDocumentFile(g.path.c_str()); }
    void OnHelpContext() { WinHelp(6004); }
    // The last argument is the help id: F1 while the box is up asks for help on HID_BASE_PROMPT
    // plus this number.
    void OnAsk() { g.answer = AfxMessageBox("Print 3 selected documents?", MB_YESNO, 61235); }
    void OnProfile() {
        WriteProfileString("KsDesk", "Window", "0,1,-1,-1,-1,-1,10,10,600,400");
        // Writes 0 but reads with default 1, so a result of 0 shows that the stored value was
        // found. Writing a null string then removes the entry, and the same read falls back to 1.
        WriteProfileInt("KsDesk", "ToolBar", 0);
        g.profile.push_back(GetProfileString("KsDesk", "Window").str());
        g.profile.push_back(std::to_string(GetProfileInt("KsDesk", "ToolBar", 1)));
        WriteProfileString("KsDesk", "ToolBar", nullptr);
        g.profile.push_back(std::to_string(GetProfileInt("KsDesk", "ToolBar", 1)));
        g.profile.push_back(GetProfileString("KsDesk", "Missing", "none").str());
    }
    void OnDialog() {
        TestDialog d;
        d.name = "ab";
        // DoModal comes back when the dialog closes, so the two results stay as they were while
        // the text is refused.
        g.dialog_result = d.DoModal();
        g.dialog_name = d.name;
    }
};
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND(ID_APP_CMD, OnApp)
ON_COMMAND(ID_EVERYWHERE, OnApp)
ON_COMMAND(ID_DOC_MAIN_APP, OnApp)
ON_COMMAND(ID_MAIN_APP, OnApp)
ON_COMMAND(ID_OPEN, OnOpen)
ON_COMMAND(ID_DIALOG, OnDialog)
ON_COMMAND(ID_HELP_CONTEXT, OnHelpContext)
ON_COMMAND(ID_HELP_SEARCH, OnHelpSearch)
ON_COMMAND(ID_HELP_ON_HELP, OnHelpUsing)
ON_COMMAND(ID_PROFILE, OnProfile)
ON_COMMAND(ID_ASK, OnAsk)
END_MESSAGE_MAP()

int test_main(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
    TestApp app;
    return AfxWinMain(&app, inst, prev, cmd, show);
}

int failing_main(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
    TestApp app;
    app.check_fails = true;
    return AfxWinMain(&app, inst, prev, cmd, show);
}

class FrameworkTest : public testkit::DesktopTest {
  protected:
    void SetUp() override {
        g = Seen{};
        std::filesystem::create_directories(home.c());
        // The length is given because the second byte is zero: the two bytes are the word 7, low
        // byte first.
        std::ofstream(home.c() + "/ONE.FLD", std::ios::binary).write("\x07\x00", 2);
        for (auto [name, fn] : {std::pair{"AFXTEST", &test_main}, {"AFXCHECK", &failing_main}}) {
            modules::Builtin b;
            b.name = name;
            b.file = std::string(name) + ".EXE";
            b.win_main = fn;
            // Both programs take the resources of AFXTEST, so AFXCHECK too bears the title Fax
            // Manager.
            b.resources = "AFXTEST";
            modules::register_builtin(b);
        }
    }
    void TearDown() override {
        // The programs must have ended before their modules are unregistered and before home, the
        // directory they use, is removed.
        desktop.stop();
        modules::unregister_builtin("AFXTEST");
        modules::unregister_builtin("AFXCHECK");
        // Dialog answers not used by this test would otherwise wait for the next one.
        uikit::clear_answers();
    }
    HWND start() {
        // As with WinExec, a result below 32 is an error. Running until idle then lets
        // InitInstance make the windows; a program that gave up leaves main null, and 0 is
        // returned.
        if (desktop.run_program("AFXTEST") < 32) return 0;
        desktop.run_until_idle();
        return g.main ? g.main->m_hWnd : HWND(0);
    }
    void command(UINT id) {
        // Posted rather than sent, so the command goes through the program's message loop, and the
        // idle updates run before control returns. With a modal dialog open it returns too,
        // leaving the dialog up.
        PostMessage(g.main->m_hWnd, WM_COMMAND, id, 0);
        desktop.run_until_idle();
    }
    HWND open_one() {
        g.path = "C:\\ONE.FLD";
        command(ID_OPEN);
        CMDIChildWnd* child = g.main->MDIGetActive();
        return child ? child->m_hWnd : HWND(0);
    }
    int children() const {
        int n = 0;
        for (HWND c = GetWindow(g.main->m_hWndMDIClient, GW_CHILD); c;
             c = GetWindow(c, GW_HWNDNEXT))
            ++n;
        return n;
    }
    static std::string text_of(HWND h) {
        char t[128] = {};
        GetWindowText(h, t, sizeof t);
        return t;
    }

    test::TempHome home;
};

TEST_F(FrameworkTest, CommandsGoViewDocumentChildMainApplication) {
    ASSERT_NE(start(), 0);
    struct Case {
        UINT id;
        const char* without_folder;
        const char* with_folder;
    };
    // The first message map on the way that has the id ends the search: view, document, child
    // frame, main frame, application. Without a folder the search begins at the main frame, so
    // ID_EVERYWHERE goes to main, and with one to the view.
    const Case cases[] = {
        {ID_VIEW_CMD, "", "view"},
        {ID_DOC_CMD, "", "doc"},
        {ID_CHILD_CMD, "", "child"},
        {ID_MAIN_CMD, "main", "main"},
        {ID_APP_CMD, "app", "app"},
        {ID_EVERYWHERE, "main", "view"},
        {ID_DOC_MAIN_APP, "main", "doc"},
        {ID_MAIN_APP, "main", "main"},
        // Disabled by its update handler: a menu command is not run.
        {ID_DISABLED, "", ""},
    };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            ASSERT_NE(open_one(), 0);
        }
        for (size_t i = 0; i < std::size(cases); ++i) {
            // Also drops the entries that opening the folder has left in the log.
            g.handled.clear();
            command(cases[i].id);
            const std::string got = g.handled.empty() ? "" : g.handled.front();
            EXPECT_EQ(got, pass ? cases[i].with_folder : cases[i].without_folder)
                << "case " << i << (pass ? " with a folder" : " without");
            EXPECT_LE(g.handled.size(), 1u) << "case " << i;
        }
    }
    // The folder's accelerators come first, then the frame's.
    g.handled.clear();
    uikit::press(desktop, VK_F3);
    uikit::press(desktop, VK_F2);
    uikit::press(desktop, VK_DELETE);
    EXPECT_EQ(g.handled, (std::vector<std::string>{"view", "main"}));
}

TEST_F(FrameworkTest, CommandUiOfMenusBarsAndPanes) {
    ASSERT_NE(start(), 0);
    HWND main = g.main->m_hWnd;
    EXPECT_EQ(g.status->GetPaneText(0), "Ready");
    ASSERT_NE(open_one(), 0);
    HMENU bar = GetMenu(main);
    ASSERT_EQ(GetMenuItemCount(bar), 4); // the folder template's menu
    HMENU fax = GetSubMenu(bar, 1);
    // This message makes the frame run the update handlers for the popup's items, as opening the
    // menu would; 1 is the popup's position in the bar.
    SendMessage(main, WM_INITMENUPOPUP, WPARAM(fax), MAKELPARAM(1, 0));
    struct Case {
        UINT id;
        UINT state; // MF_GRAYED, MF_CHECKED
        const char* text;
    };
    const Case items[] = {
        {ID_VIEW_CMD, 0, "&View"},
        {ID_DISABLED, MF_GRAYED, "&Disabled"},
        {ID_CHECKED, MF_CHECKED, "&Checked"},
        {ID_TEXT, 0, "&Renamed"},
        {ID_NOHANDLER, MF_GRAYED, "&Nobody"},
    };
    for (const Case& c : items) {
        char text[64] = {};
        GetMenuString(fax, c.id, text, sizeof text, MF_BYCOMMAND);
        EXPECT_EQ(GetMenuState(fax, c.id, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), c.state)
            << c.id;
        EXPECT_STREQ(text, c.text) << c.id;
    }
    // The idle update: buttons and the pane, through the same routing.
    desktop.run_until_idle();
    CToolBar& tb = *g.toolbar;
    EXPECT_TRUE(tb.GetButtonStyle(tb.CommandToIndex(ID_DISABLED)) & TBBS_DISABLED);
    EXPECT_TRUE(tb.GetButtonStyle(tb.CommandToIndex(ID_NOHANDLER)) & TBBS_DISABLED);
    EXPECT_FALSE(tb.GetButtonStyle(tb.CommandToIndex(ID_VIEW_CMD)) & TBBS_DISABLED);
    EXPECT_EQ(g.status->GetPaneText(1), "2 out of 3 documents");
    // Prompts while a menu item is selected; "Ready" once the menu closes.
    struct Prompt {
        UINT id;
        UINT flags;
        const char* text;
    };
    // The last entry is what Windows sends when a menu closes: flags 0xFFFF and no menu.
    const Prompt prompts[] = {
        {ID_VIEW_CMD, MF_STRING, "Open the selected document or folder"},
        {ID_VIEW_TOOLBAR, MF_STRING, "Show or hide the tool bar"},
        {ID_NOHANDLER, MF_STRING, ""},
        {0, 0xFFFF, "Ready"},
    };
    for (const Prompt& p : prompts) {
        SendMessage(main, WM_MENUSELECT, p.id, MAKELPARAM(p.flags, p.flags == 0xFFFF ? 0 : fax));
        EXPECT_EQ(g.status->GetPaneText(0), p.text) << p.id;
    }
    // Hiding the tool bar through its command; the menu item shows it checked while shown.
    command(ID_VIEW_TOOLBAR);
    EXPECT_FALSE(IsWindowVisible(g.toolbar->m_hWnd));
    command(ID_VIEW_TOOLBAR);
    EXPECT_TRUE(IsWindowVisible(g.toolbar->m_hWnd));
}

TEST_F(FrameworkTest, FrameTitleStaysWithAMaximizedFolderAndMenusFollowTheChild) {
    HWND main = start();
    ASSERT_NE(main, 0);
    EXPECT_EQ(text_of(main), "Fax Manager");
    // The main frame's own menu has 2 entries and the folder's has 4, so the count tells which one
    // is set.
    EXPECT_EQ(GetMenuItemCount(GetMenu(main)), 2);
    HWND child = open_one();
    ASSERT_NE(child, 0);
    EXPECT_EQ(text_of(child), "ONE.FLD");
    EXPECT_EQ(g.handled, (std::vector<std::string>{"initial update", "update"}));
    command(ID_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(child));
    // Windows by itself adds the title of a maximized child to the frame's; the title must stay as
    // it is for FindWindow to find the program by it.
    EXPECT_EQ(text_of(main), "Fax Manager");
    EXPECT_EQ(FindWindow(nullptr, "Fax Manager"), main);
    // Opening the same path again activates the open document.
    EXPECT_EQ(open_one(), child);
    EXPECT_EQ(children(), 1);
    // TestDoc maps this id to OnCloseDocument, so closing the document takes its frame along.
    command(ID_FILE_CLOSE);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetMenuItemCount(GetMenu(main)), 2);
    EXPECT_EQ(text_of(main), "Fax Manager");
}

TEST_F(FrameworkTest, TemplateStringHasSevenFields) {
    ASSERT_NE(start(), 0);
    struct Case {
        CDocTemplate::DocStringIndex index;
        const char* text;
    };
    // The first field is empty: the string must then come back empty and the result false.
    const Case cases[] = {
        {CDocTemplate::windowTitle, ""},
        {CDocTemplate::docName, "Folder"},
        {CDocTemplate::fileNewName, "Folder"},
        {CDocTemplate::filterName, "Folder (*.fld)"},
        {CDocTemplate::filterExt, ".fld"},
        {CDocTemplate::regFileTypeId, "KsDeskFolder"},
        {CDocTemplate::regFileTypeName, "KsDesk Folder"},
    };
    for (const Case& c : cases) {
        // Starts with other text, so a call that leaves the string alone is noticed.
        CString s("stale");
        const BOOL found = g.tmpl->GetDocString(s, c.index);
        EXPECT_EQ(s, c.text) << c.index;
        EXPECT_EQ(found, *c.text != 0) << c.index;
    }
}

TEST_F(FrameworkTest, DamagedDocumentIsReportedAndLeavesNoWindow) {
    ASSERT_NE(start(), 0);
    // One byte where the document reads a word of two, so the archive reaches the end of the file.
    std::ofstream(home.c() + "/BAD.FLD", std::ios::binary).write("\x07", 1);
    g.path = "C:\\BAD.FLD";
    command(ID_OPEN);
    EXPECT_EQ(children(), 0);
    EXPECT_EQ(g.main->MDIGetActive(), nullptr);
    EXPECT_EQ(GetMenuItemCount(GetMenu(g.main->m_hWnd)), 2);
    bool boxed = false;
    for (const auto& i : desktop.log())
        boxed = boxed || (i.kind == "MessageBox" && i.text == "Unexpected file format.");
    EXPECT_TRUE(boxed);
    std::ifstream in(home.c() + "/BAD.FLD", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\x07");
    // A missing file: the open's own message, nothing opened.
    g.path = "C:\\NONE.FLD";
    command(ID_OPEN);
    EXPECT_EQ(children(), 0);
}

TEST_F(FrameworkTest, ScrollSizesShowBarsAndMoveChildWindows) {
    ASSERT_NE(start(), 0);
    ASSERT_NE(open_one(), 0);
    command(ID_SCROLL);
    ASSERT_NE(g.probe, 0);
    // The window's rectangle is in screen coordinates and is mapped to the view's; the 2 treats
    // the rectangle as its two corner points.
    auto probe_y = [] {
        RECT r;
        GetWindowRect(g.probe, &r);
        MapWindowPoints(0, g.view, reinterpret_cast<POINT*>(&r), 2);
        return int(r.top);
    };
    const DWORD style = DWORD(GetWindowLong(g.view, GWL_STYLE));
    EXPECT_TRUE(style & WS_VSCROLL);
    EXPECT_FALSE(style & WS_HSCROLL);
    EXPECT_EQ(GetScrollPos(g.view, SB_VERT), 30);
    EXPECT_EQ(probe_y(), 20);
    command(ID_UNSCROLL);
    EXPECT_FALSE(DWORD(GetWindowLong(g.view, GWL_STYLE)) & (WS_VSCROLL | WS_HSCROLL));
    EXPECT_EQ(probe_y(), 50);
}

TEST_F(FrameworkTest, DialogRefusesATextLongerThanItsLimit) {
    ASSERT_NE(start(), 0);
    // Set up beforehand, because command runs the program until the dialog has been shown and
    // answered. The dialog gets 8 characters, and the message box that follows gets IDOK.
    uikit::answer_dialog("Name", [](HWND dlg) {
        uikit::set_text(dlg, IDC_NAME, "abcdefgh");
        uikit::press_button(dlg, IDOK);
    });
    desktop.answer({IDOK});
    command(ID_DIALOG);
    HWND dlg = uikit::window("Name");
    ASSERT_NE(dlg, 0) << "the dialog stays open";
    bool boxed = false;
    for (const auto& i : desktop.log())
        if (i.kind == "MessageBox" && i.text == "Please enter no more than 5 characters.") {
            boxed = true;
            EXPECT_EQ(i.caption, "Fax Manager");
        }
    EXPECT_TRUE(boxed);
    EXPECT_EQ(SendMessage(GetDlgItem(dlg, IDC_NAME), EM_LIMITTEXT, 0, 0), 0); // still an edit
    uikit::answer_dialog("Name", [](HWND d) {
        uikit::set_text(d, IDC_NAME, "abc");
        uikit::press_button(d, IDOK);
    });
    // WM_NULL does nothing in itself; it gives the waiting dialog loop a message to wake on, and
    // the second answer is applied.
    PostMessage(dlg, WM_NULL, 0, 0);
    desktop.run_until_idle();
    EXPECT_EQ(g.dialog_result, IDOK);
    EXPECT_EQ(g.dialog_name, "abc");
}

TEST_F(FrameworkTest, HelpGoesToTheApplicationsHelpFile) {
    HWND main = start();
    ASSERT_NE(main, 0);
    struct Case {
        UINT id;
        UINT command;
        std::string text;
    };
    const Case cases[] = {
        {ID_HELP_CONTEXT, HELP_CONTEXT, "HELP_CONTEXT 6004"},
        {ID_HELP_SEARCH, HELP_PARTIALKEY, ""},
        {ID_HELP_ON_HELP, HELP_HELPONHELP, ""},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that exactly one entry must be there after the command.
        win::clear_interactions();
        command(c.id);
        const auto log = desktop.log();
        ASSERT_EQ(log.size(), 1u) << c.id;
        EXPECT_EQ(log[0].kind, "Help");
        EXPECT_EQ(log[0].caption, "C:\\KESTRO\\KESTRO.HLP");
        EXPECT_EQ(log[0].style, c.command);
        EXPECT_EQ(log[0].text, c.text);
        EXPECT_EQ(log[0].owner, main);
    }
}

TEST_F(FrameworkTest, F1InABoxWithAHelpIdShowsItsHelp) {
    HWND main = start();
    ASSERT_NE(main, 0);
    win::clear_interactions();
    // The callback runs while the box is up: it posts F1, then answers Yes. The help entry in the
    // log shows that the key was taken for the box.
    desktop.answer_with([main](const win::Interaction&) {
        PostMessage(main, WM_KEYDOWN, VK_F1, 0); // pressed while the box is up
        return IDYES;
    });
    command(ID_ASK);
    EXPECT_EQ(g.answer, IDYES);
    bool box = false, help = false;
    for (const auto& i : desktop.log()) {
        if (i.kind == "MessageBox") {
            box = true;
            EXPECT_EQ(i.caption, "Fax Manager");
            EXPECT_EQ(i.style & MB_TYPEMASK, UINT(MB_YESNO));
        }
        if (i.kind == "Help") {
            help = true;
            EXPECT_EQ(i.style, UINT(HELP_CONTEXT));
            EXPECT_EQ(i.data, LPARAM(HID_BASE_PROMPT + 61235));
        }
    }
    EXPECT_TRUE(box);
    EXPECT_TRUE(help);
    // Without a box the key is the program's again.
    win::clear_interactions();
    PostMessage(main, WM_KEYDOWN, VK_F1, 0);
    desktop.run_until_idle();
    EXPECT_TRUE(desktop.log().empty());
}

TEST_F(FrameworkTest, ProfileRedirectHoldsSettingsAndRecentFiles) {
    HWND main = start();
    ASSERT_NE(main, 0);
    command(ID_PROFILE);
    EXPECT_EQ(g.profile,
              (std::vector<std::string>{"0,1,-1,-1,-1,-1,10,10,600,400", "0", "1", "none"}));
    ASSERT_NE(open_one(), 0);
    // The settings file is read after the program has ended, when the list of recent files has
    // been written.
    PostMessage(main, WM_CLOSE, 0, 0);
    desktop.run_until_idle();
    ASSERT_FALSE(IsWindow(main));
    std::ifstream in(home.c() + "/KESTRO.INI");
    const std::string ini{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(ini.find("[Recent File List]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("File1=C:\\ONE.FLD"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Window=0,1,-1,-1,-1,-1,10,10,600,400"), std::string::npos) << ini;
    // The null write in OnProfile must remove the whole line, not leave an empty value.
    EXPECT_EQ(ini.find("ToolBar"), std::string::npos) << ini;
}

TEST_F(FrameworkTest, SecondStartEndsSilentlyAndExitRunsOnlyAfterAStart) {
    HWND main = start();
    ASSERT_NE(main, 0);
    // A second start that got as far as making its frame would set this again.
    g.main = nullptr;
    desktop.run_program("AFXTEST");
    desktop.run_until_idle();
    EXPECT_EQ(g.main, nullptr);
    EXPECT_EQ(g.exit_instance, 0);
    PostMessage(main, WM_CLOSE, 0, 0);
    desktop.run_until_idle();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(g.exit_instance, 1);
}

TEST_F(FrameworkTest, ProgramEndedFromOutsideFreesItsFrames) {
    HWND main = start();
    ASSERT_NE(main, 0);
    HWND child = open_one();
    ASSERT_NE(child, 0);
    // The task is ended without WM_CLOSE, so deleting the frames is left to the framework.
    for (HTASK t : task::all())
        if (task::name_of(t) == "AFXTEST") task::kill(t);
    desktop.run_until_idle();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(g.frames_deleted, 2) << "the main frame and the folder's child";
}

TEST_F(FrameworkTest, InternalCheckShowsItsBoxAndEndsOnlyThatProgram) {
    HWND main = start();
    ASSERT_NE(main, 0);
    desktop.run_program("AFXCHECK");
    desktop.run_until_idle();
    bool boxed = false;
    for (const auto& i : desktop.log()) {
        if (i.kind != "MessageBox" || i.caption != "Assertion Failed!") continue;
        boxed = true;
        // Matches the start alone, so the test does not depend on the line number of the ASSERT.
        EXPECT_EQ(i.text.rfind("Fax Manager: File ui_test.cpp, Line ", 0), 0u) << i.text;
        EXPECT_EQ(i.style & (MB_SYSTEMMODAL | MB_ICONHAND | MB_TYPEMASK),
                  UINT(MB_SYSTEMMODAL | MB_ICONHAND | MB_ABORTRETRYIGNORE));
    }
    EXPECT_TRUE(boxed);
    EXPECT_EQ(g.assert_hook, 1);
    // The failing program ends without ExitInstance, and the first one is still running.
    EXPECT_EQ(g.exit_instance, 0);
    for (HTASK t : task::all())
        EXPECT_NE(task::name_of(t), "AFXCHECK");
    // The first program runs on.
    g.handled.clear();
    // g.main is still the first program's frame, because the check fails before InitInstance sets
    // it.
    command(ID_MAIN_CMD);
    EXPECT_EQ(g.handled, (std::vector<std::string>{"main"}));
}

} // namespace
