// The main frame: bars, placements and settings in [KsDesk], the Utilities menu, and the F1
// hook of the program's dialogs.
#include "ids.h"
#include "kscore.h"
#include "ksdesk.h"
#include "ksjobs.h"
#include "settings.h"

namespace {

constexpr const char* kSection = "KsDesk";

// Zero is a separator; the other entries take the bitmap's images in order, so the array and the
// bitmap must change together.
const UINT kButtons[] = {
    ID_FOLDER_NEW, ID_FOLDER_OPEN,  ID_FOLDER_SEARCH,  0, 0, ID_FAX_INFO,  IDM_PRINT,
    ID_FAX_VIEW,   ID_FAX_COMPRESS, ID_FAX_DECOMPRESS, 0, 0, ID_FAX_DELETE};
const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_SELECT};

// One Utilities command with the window class and module that OnUtility hands to INVOKEMODULE.
struct Utility {
    UINT id;
    const char* window_class;
    const char* module;
};
constexpr Utility kUtilities[] = {
    {ID_UTIL_PRINTMGR, "KSPrintManager", "KSPRINTR.EXE"},
    {ID_UTIL_RECEIVER, "KesRecvFax", "KSRECVER.EXE"},
    {ID_UTIL_RXLOG, "KesRxLog", "KSINLOG.EXE"},
    {ID_UTIL_SENDER, "KesSendFax", "KSSENDER.EXE"},
    {ID_UTIL_TXLOG, "KesTxLog", "KSOUTLOG.EXE"},
    {ID_UTIL_KESTRO, "Kestro Professional", "Kestro.exe"},
    {ID_UTIL_VIEWER, "View Fax", "KSVIEWER.EXE"},
};

// Binds the application's profile calls to one section, so the placement code needs no framework
// object. A missing key reads as an empty string, and the null value in the third function deletes
// the key.
ksdesk::ProfileSection profile() {
    CWinApp* app = AfxGetApp();
    return {[app](const std::string& k) {
                return app->GetProfileString(kSection, k.c_str(), "").str();
            },
            [app](const std::string& k, const std::string& v) {
                return app->WriteProfileString(kSection, k.c_str(), v.c_str()) != FALSE;
            },
            [app](const std::string& k) {
                return app->WriteProfileString(kSection, k.c_str(), nullptr) != FALSE;
            }};
}

// count is the number of installs not yet released; hook is nonzero only between the first install
// and the last release.
struct HelpHook {
    int count = 0;
    HHOOK hook = 0;
};
HelpHook& help_hook() {
    // One record per thread, as the hook is set for the current task alone.
    thread_local HelpHook h;
    return h;
}

// Message filter for dialog loops. F1 in a dialog opens the help topic stored as a window
// property; other messages go down the hook chain.
LRESULT CALLBACK help_hook_proc(int code, WPARAM wp, LPARAM lp) {
    auto* m = reinterpret_cast<MSG*>(lp);
    if (code == MSGF_DIALOGBOX && m && m->message == WM_KEYDOWN && m->wParam == VK_F1) {
        // The key goes to the focused control, so the loop climbs out of the child windows to the
        // dialog itself.
        HWND w = m->hwnd;
        while (w && (::GetWindowLong(w, GWL_STYLE) & WS_CHILD))
            w = ::GetParent(w);
        if (w) {
            if (WORD context = WORD(::GetProp(w, "HELP_PROPERTY")))
                ::WinHelp(w, help_file_path(), HELP_CONTEXT, context);
        }
        // The key counts as handled even when the dialog has no help topic.
        return 1;
    }
    return CallNextHookEx(help_hook().hook, code, wp, lp);
}

} // namespace

CString help_file_path() {
    // Zeroed, so the string ends even if nothing is filled in. No separator is added below, so
    // KsPath must end in a backslash.
    char path[81] = {};
    GETKSPROFILEITEM(path, ProfileItemId(offsetof(ProgramProfile, KsPath)), 80);
    return CString(path) + "KESTRO.HLP";
}

void install_help_hook() {
    HelpHook& h = help_hook();
    // Nested dialogs only raise the count; the hook is set once, on the step from 0 to 1.
    if (h.count++ == 0)
        h.hook = SetWindowsHookEx(WH_MSGFILTER, help_hook_proc, AfxGetInstanceHandle(),
                                  GetCurrentTask());
}

void release_help_hook() {
    HelpHook& h = help_hook();
    // A release without an install must not take the count below zero.
    if (h.count == 0) return;
    if (--h.count == 0 && h.hook) {
        UnhookWindowsHookEx(h.hook);
        h.hook = 0;
    }
}

IMPLEMENT_DYNAMIC(CMainFrame, CMDIFrameWnd)

// clang-format off
BEGIN_MESSAGE_MAP(CMainFrame, CMDIFrameWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_SYSCOLORCHANGE()
    ON_COMMAND(ID_SAVE_ON_EXIT, OnSaveOnExit)
    ON_UPDATE_COMMAND_UI(ID_SAVE_ON_EXIT, OnUpdateSaveOnExit)
    ON_COMMAND(ID_SAVE_SETTINGS, OnSaveSettings)
    ON_UPDATE_COMMAND_UI(ID_SAVE_SETTINGS, OnUpdateSaveSettings)
    ON_COMMAND(ID_UTIL_PHONEBOOK, OnPhoneBook)
    ON_COMMAND_RANGE(ID_UTIL_VIEWER, ID_UTIL_PRINTMGR, OnUtility)
    ON_COMMAND(IDM_NEXT_PANE, OnNextChild)
    ON_COMMAND(ID_CLOSE_ALL, OnCloseAll)
END_MESSAGE_MAP()
// clang-format on

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CMDIFrameWnd::OnCreate(cs) == -1) return -1;
    if (!m_wndToolBar.Create(this, WS_CHILD | WS_VISIBLE | 0x2800, AFX_IDW_TOOLBAR) ||
        !m_wndToolBar.LoadBitmap(IDR_MAINFRAME) ||
        !m_wndToolBar.SetButtons(kButtons, int(std::size(kButtons))))
        return -1;
    m_wndToolBar.SetSizes(SIZE{32, 32}, SIZE{26, 26});
    if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | 0x8200, AFX_IDW_STATUS_BAR) ||
        !m_wndStatusBar.SetIndicators(kIndicators, int(std::size(kIndicators))))
        return -1;
    CWinApp* app = AfxGetApp();
    // Bars are shown unless the profile says 0; a missing key counts as 1.
    ShowControlBar(&m_wndToolBar, app->GetProfileInt(kSection, "ToolBar", 1) != 0);
    ShowControlBar(&m_wndStatusBar, app->GetProfileInt(kSection, "StatusBar", 1) != 0);
    m_saveOnExit = WORD(app->GetProfileInt(kSection, "SaveSettingOnExit", 1));
    return 0;
}

void CMainFrame::restore_placements(int show) {
    auto p = profile();
    auto stored = ksdesk::parse_placement(p.get("Window"));
    // Without a stored main window placement the saved folders are not opened either.
    if (!stored) {
        ShowWindow(show);
        return;
    }
    WINDOWPLACEMENT wp = ksdesk::start_placement(*stored, show);
    // Setting the placement also shows the window; if that fails, ShowWindow must do it.
    if (!SetWindowPlacement(&wp)) ShowWindow(int(wp.showCmd));
    auto& desk = ksdesk_app().desk();
    // Titles no longer in the folder list, and the search results title, are passed over.
    auto folders = ksdesk::load_folder_placements(p, [&](const std::string& title) {
        return title != ksdesk::kFoundTitle && desk.folders().base_of(title).has_value();
    });
    for (const auto& f : folders) {
        CKsDeskDoc* doc = ksdesk_app().open_folder_by_title(f.title.c_str(), FALSE);
        if (!doc || !doc->view()) continue;
        if (CFrameWnd* child = doc->view()->GetParentFrame())
            child->SetWindowPlacement(&f.placement);
    }
}

void CMainFrame::save_placements() {
    auto p = profile();
    WINDOWPLACEMENT wp{};
    // Windows wants the length set before the call.
    wp.length = sizeof wp;
    GetWindowPlacement(&wp);
    wp.flags = IsZoomed() ? 2 : 0;
    // If the first write fails, the stored folder placements stay as they were.
    if (!p.write("Window", ksdesk::format_placement(wp))) return;
    std::vector<ksdesk::FolderPlacement> open;
    if (CDocTemplate* t = ksdesk_app().template_named("Folder")) {
        POSITION pos = t->GetFirstDocPosition();
        while (pos) {
            auto* doc = static_cast<CKsDeskDoc*>(t->GetNextDoc(pos));
            CKsDeskView* v = doc->view();
            CFrameWnd* child = v ? v->GetParentFrame() : nullptr;
            if (!child) continue;
            ksdesk::FolderPlacement f;
            f.placement.length = sizeof f.placement;
            child->GetWindowPlacement(&f.placement);
            f.placement.flags = child->IsZoomed() ? 2 : 0;
            f.title = doc->GetTitle().str();
            open.push_back(f);
        }
    }
    ksdesk::save_folder_placements(p, open);
}

void CMainFrame::write_settings() {
    CWinApp* app = AfxGetApp();
    // The switch itself is stored in either state, the bars only when it is on.
    app->WriteProfileInt(kSection, "SaveSettingOnExit", m_saveOnExit);
    if (m_saveOnExit) {
        app->WriteProfileInt(kSection, "ToolBar", m_wndToolBar.IsWindowVisible() ? 1 : 0);
        app->WriteProfileInt(kSection, "StatusBar", m_wndStatusBar.IsWindowVisible() ? 1 : 0);
    }
}

void CMainFrame::OnClose() {
    // Placements are taken first, since the base handler can destroy the frame and its child
    // windows.
    if (m_saveOnExit) save_placements();
    write_settings();
    CMDIFrameWnd::OnClose();
}

void CMainFrame::OnSysColorChange() {
    CMDIFrameWnd::OnSysColorChange();
}

void CMainFrame::OnSaveOnExit() {
    // Changes memory only; write_settings stores it.
    m_saveOnExit = m_saveOnExit ? 0 : 1;
}
void CMainFrame::OnUpdateSaveOnExit(CCmdUI* ui) {
    ui->SetCheck(m_saveOnExit ? 1 : 0);
}
void CMainFrame::OnSaveSettings() {
    save_placements();
    write_settings();
}
void CMainFrame::OnUpdateSaveSettings(CCmdUI* ui) {
    // With the switch on, OnClose saves the placements anyway.
    ui->Enable(!m_saveOnExit);
}

void CMainFrame::OnPhoneBook() {
    PHONEBOOKDIALOGBOX(m_hWnd, 0);
}

void CMainFrame::OnUtility(UINT id) {
    // A command in the menu range but not in the table does nothing.
    for (const auto& u : kUtilities)
        if (u.id == id) INVOKEMODULE(m_hWnd, u.window_class, nullptr, u.module, 1, nullptr);
}

void CMainFrame::OnNextChild() {
    ::SendMessage(m_hWndMDIClient, WM_MDINEXT, 0, 0);
}

void CMainFrame::OnCloseAll() {
    if (CMDIChildWnd* child = MDIGetActive())
        if (CDocument* doc = child->GetActiveDocument()) doc->OnCloseDocument();
}
