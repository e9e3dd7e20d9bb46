// The application object, the program's start and loop, help, boxes and internal checks.
#include "internal.h"
#include "task.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// AfxWinMain sets this for the length of a run and puts the former value back, so runs can nest on
// one thread. It is null outside a run, and callers of AfxGetApp must allow for that.
thread_local CWinApp* t_app = nullptr;
// Shared by nested boxes on the thread: the DoMessageBox call that installs the hook is also the
// one that removes it.
thread_local HHOOK t_prompt_hook = 0;

struct BuiltinText {
    UINT id;
    const char* text;
};
// Fallback texts for ids that LoadString does not find. The %1 marks are filled in by
// AfxFormatStrings.
constexpr BuiltinText kTexts[] = {
    {AFX_IDS_IDLEMESSAGE, "Ready"},
    {AFX_IDP_FAILED_TO_LAUNCH_HELP, "Failed to launch help."},
    {AFX_IDP_FAILED_TO_OPEN_DOC, "Failed to open document."},
    {AFX_IDP_FAILED_TO_SAVE_DOC, "Failed to save document."},
    {AFX_IDP_ASK_TO_SAVE, "Save changes to %1?"},
    {AFX_IDP_PARSE_INT, "Please enter an integer."},
    {AFX_IDP_PARSE_STRING_SIZE, "Please enter no more than %1 characters."},
    {AFX_IDP_FILE_BAD_FORMAT, "Unexpected file format."},
};

// F1 in a box with a help id shows that help.
LRESULT CALLBACK prompt_hook(int code, WPARAM wp, LPARAM lp) {
    auto* m = reinterpret_cast<MSG*>(lp);
    CWinApp* app = t_app;
    // Returning 1 keeps the F1 key from the box itself. With no app or a zero context the key goes
    // on to the next hook.
    if (code == MSGF_DIALOGBOX && m && m->message == WM_KEYDOWN && m->wParam == VK_F1 && app &&
        app->m_dwPromptContext) {
        app->WinHelp(LPARAM(app->m_dwPromptContext), HELP_CONTEXT);
        return 1;
    }
    return CallNextHookEx(t_prompt_hook, code, wp, lp);
}

// Messages after which the idle work runs again.
bool restarts_idle(const MSG& m) {
    // These messages can arrive in a steady stream, and restarting the idle work for each would
    // repeat the command updates without need.
    return m.message != WM_PAINT && m.message != WM_TIMER && m.message != WM_MOUSEMOVE &&
           m.message != WM_NCMOUSEMOVE;
}

} // namespace

CWinApp* AfxGetApp() {
    return t_app;
}
CWnd* AfxGetMainWnd() {
    return t_app ? t_app->m_pMainWnd : nullptr;
}
HINSTANCE AfxGetInstanceHandle() {
    // Until AfxWinMain has stored m_hInstance, the running task supplies the handle.
    return t_app && t_app->m_hInstance ? t_app->m_hInstance
                                       : kestro::task::instance_of(GetCurrentTask());
}
HINSTANCE AfxGetResourceHandle() {
    return AfxGetInstanceHandle();
}
const char* AfxGetAppName() {
    return t_app ? t_app->m_strAppName.c_str() : nullptr;
}

CString AfxLoadString(UINT id) {
    CString s;
    if (s.LoadString(id)) return s;
    // A string resource wins over the built-in text, and an id found in neither place gives an
    // empty string.
    for (const BuiltinText& t : kTexts)
        if (t.id == id) return CString(t.text);
    return CString();
}

void AfxFormatStrings(CString& out, const char* format, const char* const* strings, int count) {
    std::string r;
    for (const char* p = format ? format : ""; *p; ++p) {
        // With count 1, "%1" takes strings[0] while "%2" is copied as it stands. A null entry
        // inserts nothing, and inserted text is not scanned again for marks.
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9' && p[1] - '1' < count) {
            const char* s = strings[p[1] - '1'];
            r += s ? s : "";
            ++p;
        } else {
            r += *p;
        }
    }
    // The result is assigned only at the end, so format or an argument may point into out's old
    // text.
    out = CString(std::move(r));
}
void AfxFormatString1(CString& out, UINT id, const char* s1) {
    AfxFormatStrings(out, AfxLoadString(id), &s1, 1);
}
void AfxFormatString2(CString& out, UINT id, const char* s1, const char* s2) {
    const char* v[] = {s1, s2};
    AfxFormatStrings(out, AfxLoadString(id), v, 2);
}

int AfxMessageBox(const char* text, UINT type, UINT help_id) {
    if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(text, type, help_id);
    return ::MessageBox(0, text, "", type);
}
int AfxMessageBox(UINT prompt_id, UINT type, UINT help_id) {
    CString text = AfxLoadString(prompt_id);
    // UINT(-1) makes the prompt id serve as the help id too, while 0 reaches DoMessageBox as no
    // help.
    return AfxMessageBox(text, type, help_id == UINT(-1) ? prompt_id : help_id);
}

void AfxAssertFailedLine(const char* file, int line) {
    CWinApp* app = AfxGetApp();
    if (app) app->OnAssertFailed();
    const char* name =
        app && !app->m_strAppName.IsEmpty() ? app->m_strAppName.c_str() : "<unknown application>";
    const char* base = file ? file : "";
    // Both separators are cut in turn: "src/a\b.cpp" becomes "a\b.cpp" and then "b.cpp".
    if (const char* cut = std::strrchr(base, '/')) base = cut + 1;
    if (const char* cut = std::strrchr(base, '\\')) base = cut + 1;
    char text[512];
    std::snprintf(text, sizeof text, "%s: File %s, Line %d", name, base, line);
    ::MessageBox(0, text, "Assertion Failed!", MB_SYSTEMMODAL | MB_ICONHAND | MB_ABORTRETRYIGNORE);
    // The task's windows go with it; their objects are not called again.
    afx::forget_task_windows(GetCurrentTask());
    // The box's answer is not looked at: whichever button is pressed, the code after the failed
    // assertion does not run. During Run the exception passes through the handler in AfxWinMain,
    // which throws it on.
    throw kestro::task::Killed{};
}

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* app_name) {
    if (app_name) m_strAppName = app_name;
}

CWinApp::~CWinApp() {
    // The application owns the templates passed to AddDocTemplate, so they must come from new and
    // must not be deleted elsewhere.
    while (!m_templateList.IsEmpty())
        delete static_cast<CDocTemplate*>(m_templateList.RemoveHead());
    if (m_hDlgBkBrush) ::DeleteObject(m_hDlgBkBrush);
    if (t_app == this) t_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    // Run calls this after WM_QUIT, whose wParam becomes the exit code. A failed InitInstance or a
    // killed task does not come through here, so the settings are not saved then.
    SaveStdProfileSettings();
    return int(m_msgCur.wParam);
}

int CWinApp::Run() {
    LONG idle_count = 0;
    bool idle = true;
    for (;;) {
        // PM_NOREMOVE leaves the message in the queue for GetMessage below. On an empty queue
        // OnIdle(0) returns TRUE and OnIdle(1) returns FALSE, which clears idle, and GetMessage
        // then waits without using the processor.
        while (idle && !::PeekMessage(&m_msgCur, 0, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idle_count++)) idle = false;
        }
        // GetMessage gives zero for WM_QUIT, the one normal way out of the loop.
        if (!::GetMessage(&m_msgCur, 0, 0, 0)) return ExitInstance();
        if (!PreTranslateMessage(&m_msgCur)) {
            ::TranslateMessage(&m_msgCur);
            ::DispatchMessage(&m_msgCur);
        }
        if (restarts_idle(m_msgCur)) {
            idle = true;
            idle_count = 0;
        }
    }
}

BOOL CWinApp::OnIdle(LONG count) {
    if (count == 0) {
        // The main window may be something other than a frame, such as a dialog, so the class is
        // tested before the cast.
        if (m_pMainWnd && m_pMainWnd->m_hWnd && m_pMainWnd->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
            static_cast<CFrameWnd*>(m_pMainWnd)->OnIdleUpdateCmdUI();
        return TRUE;
    }
    // Temporary window objects go in the second idle pass, so a pointer to one must not be kept
    // from one message to the next.
    afx::delete_temp_map();
    return FALSE;
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    HWND main = m_pMainWnd ? m_pMainWnd->m_hWnd : HWND(0);
    bool in_main = false;
    // The search starts at the target window and climbs through its parents, so the innermost
    // window object gets the first chance at the message. Handles with no permanent object are
    // passed over, and the climb stops at the main window.
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        if (CWnd* w = CWnd::FromHandlePermanent(h))
            if (w->PreTranslateMessage(msg)) return TRUE;
        if (h == main) {
            in_main = true;
            break;
        }
    }
    // Windows outside the main frame (modeless ones) still get its accelerators.
    if (!in_main && main && msg->hwnd && m_pMainWnd->PreTranslateMessage(msg)) return TRUE;
    return FALSE;
}

void CWinApp::OnAssertFailed() {}

int CWinApp::DoMessageBox(const char* prompt, UINT type, UINT help_id) {
    HWND owner = 0;
    if (m_pMainWnd && ::IsWindow(m_pMainWnd->m_hWnd))
        owner = ::GetLastActivePopup(m_pMainWnd->m_hWnd);
    // Saved so that a box opened while another is up can set its own context and hand the outer
    // one back on return.
    const DWORD outer_context = m_dwPromptContext;
    HHOOK hook = 0;
    if (help_id) {
        m_dwPromptContext = HID_BASE_PROMPT + help_id;
        // A nested box finds the hook in place and leaves its local hook at 0, so it does not
        // remove the hook the outer box still needs.
        if (!t_prompt_hook)
            t_prompt_hook = hook =
                ::SetWindowsHookEx(WH_MSGFILTER, prompt_hook, 0, GetCurrentTask());
    }
    int r = ::MessageBox(owner, prompt, m_strAppName, type);
    if (hook) {
        ::UnhookWindowsHookEx(hook);
        t_prompt_hook = 0;
    }
    m_dwPromptContext = outer_context;
    return r;
}

const char* CWinApp::GetProfileName() const {
    return m_strProfileName.c_str();
}

CString CWinApp::GetProfileString(const char* section, const char* entry, const char* def) const {
    // The text is cut at 4095 characters, as one byte goes to the terminator. The returned length
    // leaves the terminator out, so the resize drops just the padding.
    std::string buf(4096, '\0');
    int n = ::GetPrivateProfileString(section, entry, def ? def : "", buf.data(), int(buf.size()),
                                      GetProfileName());
    buf.resize(size_t(n > 0 ? n : 0));
    return CString(std::move(buf));
}

UINT CWinApp::GetProfileInt(const char* section, const char* entry, int def) const {
    return ::GetPrivateProfileInt(section, entry, def, GetProfileName());
}

BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* value) {
    // A null value deletes the entry from the profile; SaveStdProfileSettings depends on this.
    return ::WritePrivateProfileString(section, entry, value, GetProfileName());
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, int value) {
    // The longest int text, "-2147483648", takes 12 bytes with its terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    return WriteProfileString(section, entry, buf);
}

void CWinApp::LoadStdProfileSettings(UINT max_mru) {
    m_nMaxMRU = max_mru;
    m_recentFiles.RemoveAll();
    for (UINT i = 1; i <= max_mru; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "File%u", i);
        CString path = GetProfileString("Recent File List", key);
        // Empty entries are skipped and gaps close up: with only File1 and File3 present, they
        // land at indexes 0 and 1.
        if (!path.IsEmpty()) m_recentFiles.Add(path);
    }
    m_nNumPreviewPages = GetProfileInt("Settings", "PreviewPages", 0);
}

void CWinApp::SaveStdProfileSettings() {
    for (UINT i = 1; i <= m_nMaxMRU; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "File%u", i);
        // Slots past the end of the list are written as null to erase old entries. With a maximum
        // of 4 and two paths, File3 and File4 are removed.
        const bool have = int(i) <= m_recentFiles.GetSize();
        WriteProfileString("Recent File List", key,
                           have ? m_recentFiles[int(i) - 1].c_str() : nullptr);
    }
    if (m_nNumPreviewPages) WriteProfileInt("Settings", "PreviewPages", int(m_nNumPreviewPages));
}

void CWinApp::AddToRecentFileList(const char* path) {
    if (m_nMaxMRU == 0 || !path || !*path) return;
    std::string full;
    // Zero from full_path means success; otherwise the path is kept as given.
    CString entry = kestro::dos::full_path(path, full) == 0 ? CString(full) : CString(path);
    for (int i = 0; i < m_recentFiles.GetSize(); ++i) {
        // Removing the old entry first moves a reopened file to the front instead of listing it
        // twice. Case is ignored.
        if (m_recentFiles[i].CompareNoCase(entry) == 0) {
            m_recentFiles.RemoveAt(i);
            break;
        }
    }
    m_recentFiles.InsertAt(0, entry);
    // With a maximum of 4, a fifth path pushes the oldest one off the end.
    if (m_recentFiles.GetSize() > int(m_nMaxMRU)) m_recentFiles.SetSize(int(m_nMaxMRU));
}

void CWinApp::SetDialogBkColor(COLORREF background, COLORREF text) {
    // The application owns the brush: the old one is freed here, the last one in the destructor.
    if (m_hDlgBkBrush) ::DeleteObject(m_hDlgBkBrush);
    m_hDlgBkBrush = ::CreateSolidBrush(background);
    m_crDlgBkClr = background;
    m_crDlgTextClr = text;
}

void CWinApp::AddDocTemplate(CDocTemplate* tmpl) {
    tmpl->LoadTemplate();
    m_templateList.AddTail(tmpl);
}

POSITION CWinApp::GetFirstDocTemplatePosition() const {
    return m_templateList.GetHeadPosition();
}

CDocTemplate* CWinApp::GetNextDocTemplate(POSITION& pos) const {
    return static_cast<CDocTemplate*>(const_cast<CPtrList&>(m_templateList).GetNext(pos));
}

namespace {
// Both sides of the open-document comparison pass through here, so a relative and a full path to
// the same file match.
CString full_path_of(const char* path) {
    std::string full;
    return kestro::dos::full_path(path ? path : "", full) == 0 ? CString(full) : CString(path);
}
} // namespace

CDocument* CWinApp::OpenDocumentFile(const char* path) {
    const CString wanted = full_path_of(path);
    // First pass: a file that is already open is returned, with its frame brought forward, rather
    // than loaded a second time. Documents without a path are skipped, and one without a view is
    // returned with no activation.
    for (POSITION t = GetFirstDocTemplatePosition(); t;) {
        CDocTemplate* tmpl = GetNextDocTemplate(t);
        for (POSITION d = tmpl->GetFirstDocPosition(); d;) {
            CDocument* doc = tmpl->GetNextDoc(d);
            if (doc->GetPathName().IsEmpty()) continue;
            if (full_path_of(doc->GetPathName()).CompareNoCase(wanted) != 0) continue;
            POSITION v = doc->GetFirstViewPosition();
            if (v) {
                CView* view = doc->GetNextView(v);
                if (CFrameWnd* frame = view->GetParentFrame()) frame->ActivateFrame();
            }
            return doc;
        }
    }
    CDocTemplate* chosen = nullptr;
    const CString name(path ? path : "");
    const int dot = name.ReverseFind('.');
    const int slash = std::max(name.ReverseFind('\\'), name.ReverseFind(':'));
    // A dot counts only after the last separator. In "C:\A.B\README" the dot is at 4 and the
    // separator at 6, so there is no extension; "C:\X\R.TXT" gives ".TXT". With neither present
    // both are -1 and the result is empty.
    const CString ext = dot > slash ? name.Mid(dot) : CString();
    for (POSITION t = GetFirstDocTemplatePosition(); t;) {
        CDocTemplate* tmpl = GetNextDocTemplate(t);
        // The first template is the default and is kept unless a later one, or itself, matches the
        // extension. With no templates the result is null.
        if (!chosen) chosen = tmpl;
        CString filter;
        if (!ext.IsEmpty() && tmpl->GetDocString(filter, CDocTemplate::filterExt) &&
            filter.CompareNoCase(ext) == 0) {
            chosen = tmpl;
            break;
        }
    }
    return chosen ? chosen->OpenDocumentFile(path) : nullptr;
}

void CWinApp::CloseAllDocuments(BOOL end_session) {
    for (POSITION t = GetFirstDocTemplatePosition(); t;)
        GetNextDocTemplate(t)->CloseAllDocuments(end_session);
}

BOOL CWinApp::SaveAllModified() {
    // The first refusal ends the walk, though templates before it may already have saved their
    // documents.
    for (POSITION t = GetFirstDocTemplatePosition(); t;)
        if (!GetNextDocTemplate(t)->SaveAllModified()) return FALSE;
    return TRUE;
}

void CWinApp::WinHelp(LPARAM data, UINT command) {
    HWND main = m_pMainWnd ? m_pMainWnd->m_hWnd : HWND(0);
    // Without an explicit help file, the module name plus ".HLP" is used.
    CString file = m_strHelpFilePath.IsEmpty() ? m_strExeName + ".HLP" : m_strHelpFilePath;
    BeginWaitCursor();
    BOOL ok = ::WinHelp(main, file, command, data);
    EndWaitCursor();
    // The wait cursor has ended before this box opens, and help id 0 sets no help context for it.
    if (!ok) AfxMessageBox(AFX_IDP_FAILED_TO_LAUNCH_HELP, MB_OK, 0);
}

void CWinApp::OnHelpIndex() {
    WinHelp(0, HELP_INDEX);
}
void CWinApp::OnHelpUsing() {
    WinHelp(0, HELP_HELPONHELP);
}
void CWinApp::OnHelpSearch() {
    WinHelp(LPARAM(""), HELP_PARTIALKEY);
}
void CWinApp::OnAppExit() {
    // Exit goes through WM_CLOSE, so it follows the same course as closing the window by hand.
    if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

void CWinApp::DoWaitCursor(int delta) {
    // Calls nest by count, and only the sign of delta matters. For +1, +1, -1, -1 the count runs
    // 1, 2, 1, 0: the first call saves the cursor and the last restores it.
    if (delta > 0 && m_nWaitCursorCount++ == 0) {
        m_hcurWaitCursorRestore = ::SetCursor(::LoadCursor(0, IDC_WAIT));
        return;
    }
    // An unmatched decrease at zero is ignored, so the count cannot go negative.
    if (delta < 0 && m_nWaitCursorCount > 0 && --m_nWaitCursorCount == 0) {
        ::SetCursor(m_hcurWaitCursorRestore);
        return;
    }
    // Zero shows the wait cursor again, if one is due, after something else has changed it.
    if (delta == 0 && m_nWaitCursorCount > 0) ::SetCursor(::LoadCursor(0, IDC_WAIT));
}

int AfxWinMain(CWinApp* app, HINSTANCE instance, HINSTANCE prev, LPSTR cmd_line, int show) {
    // The destructor runs on every way out, exceptions included. Windows are forgotten while this
    // application is still current, and only then does the outer one return.
    struct Current {
        CWinApp* outer;
        explicit Current(CWinApp* a) : outer(t_app) { t_app = a; }
        ~Current() {
            // Windows still open (a task ended from outside) no longer call their objects.
            afx::forget_task_windows(GetCurrentTask());
            afx::delete_temp_map();
            t_app = outer;
        }
    } current(app);
    app->m_hInstance = instance;
    app->m_hPrevInstance = prev;
    app->m_lpCmdLine = cmd_line ? cmd_line : "";
    app->m_nCmdShow = show;
    // Set before the title lookup, because the module name stands in when there is no title
    // resource.
    app->m_strExeName = kestro::modules::module_name(instance);
    if (app->m_strAppName.IsEmpty()) {
        CString title;
        app->m_strAppName = title.LoadString(AFX_IDS_APP_TITLE) ? title : app->m_strExeName;
    }
    if (!app->InitInstance()) {
        // A failed start may already have made its main window, which is destroyed here; neither
        // Run nor ExitInstance is called.
        if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
        app->m_pMainWnd = nullptr;
        return 0;
    }
    int code = 0;
    try {
        code = app->Run();
    } catch (kestro::task::Killed&) {
        // Ended from outside: the windows go while their objects can still free themselves.
        CWnd* main = app->m_pMainWnd;
        // The lookup confirms that the handle still belongs to this object; AfxAssertFailedLine
        // forgets the task's windows before it throws.
        if (main && main->m_hWnd && CWnd::FromHandlePermanent(main->m_hWnd) == main)
            main->DestroyWindow();
        // Thrown on so that the task really ends; the Current destructor runs on the way out.
        throw;
    }
    // Ended by WM_QUIT with the main window still there: it goes while its documents exist.
    if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
    return code;
}
