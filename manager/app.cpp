// The application object: start and end, help, and the commands on whole folders.
#include <cstring>

#include "ids.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksdesk.h"
#include "ksfields.h"
#include "task.h"

namespace {

FARPROC dialog_entry(const char* name) {
    // GetModuleHandle finds only a module that is already loaded and takes no reference on it. If
    // KSDIALOG is not loaded the result is null, and the callers below then do nothing.
    HMODULE m = GetModuleHandle("KSDIALOG");
    return m ? GetProcAddress(m, name) : nullptr;
}

// The field's byte offset in ProgramProfile serves as the item id, so moving a field in that
// struct changes which item is read.
std::string profile_text(UINT offset, int size) {
    std::string buf(size_t(size), '\0');
    GETKSPROFILEITEM(buf.data(), ProfileItemId(offset), int16_t(size));
    // Cuts the buffer at the first NUL: with size 80 and "C:\FAX" returned, the string ends up 6
    // characters long. strnlen stays within the buffer even if no terminator was written.
    buf.resize(strnlen(buf.data(), buf.size()));
    return buf;
}

} // namespace

// The cast holds as long as the program's one application object is a CKsDeskApp.
CKsDeskApp& ksdesk_app() {
    return *static_cast<CKsDeskApp*>(AfxGetApp());
}

// clang-format off
BEGIN_MESSAGE_MAP(CKsDeskApp, CWinApp)
    ON_COMMAND(IDM_ABOUT, OnAppAbout)
    ON_COMMAND(ID_PRINT_SETUP, OnPrintSetup)
    ON_COMMAND(IDM_HELP_CONTENTS, OnHelpContents)
    ON_COMMAND(ID_HELP_MANAGER, OnHelpManager)
    ON_COMMAND(ID_HELP_GLOSSARY, OnHelpGlossary)
    ON_COMMAND(ID_HELP_TROUBLE, OnHelpTrouble)
    ON_COMMAND(ID_HELP_SUPPORT, OnHelpSupport)
    ON_COMMAND(ID_HELP_SEARCH, OnHelpSearchIndex)
    ON_COMMAND(IDM_HELP_USING, OnHelpUsingHelp)
    ON_COMMAND(ID_FOLDER_NEW, OnFolderNew)
    ON_COMMAND(ID_FOLDER_OPEN, OnFolderOpen)
    ON_COMMAND(ID_FOLDER_RENAME, OnFolderRename)
    ON_UPDATE_COMMAND_UI(ID_FOLDER_RENAME, OnUpdateFolderRename)
    ON_COMMAND(ID_FOLDER_SEARCH, OnFolderSearch)
END_MESSAGE_MAP()
// clang-format on

CKsDeskApp::CKsDeskApp() : CWinApp("Fax Manager") {}

// a1 and a2 replace %1 and %2 in string resource id. The result is the button the user chose, as
// AfxMessageBox reports it.
int CKsDeskApp::box(UINT id, const std::string& a1, const std::string& a2, UINT style,
                    UINT help_id) {
    CString text;
    AfxFormatString2(text, id, a1.c_str(), a2.c_str());
    return AfxMessageBox(text, style, help_id);
}

BOOL CKsDeskApp::InitInstance() {
    if (m_hPrevInstance) return FALSE;
    BeginWaitCursor();
    char ini[261] = {};
    ::GetProfileString("Kestro Pro", "KestroIni", "", ini, sizeof ini);
    // An empty entry leaves the framework's default profile name. This has to come before
    // LoadStdProfileSettings, which reads from the profile named here.
    if (ini[0]) m_strProfileName = ini;
    m_strHelpFilePath = help_file_path();

    std::string docs = profile_text(offsetof(ProgramProfile, DocPath), 80);
    if (docs.empty()) AfxAssertFailedLine(__FILE__, __LINE__);
    // The desk shows its messages through this callback, which captures this, so the desk must not
    // outlive the application object.
    desk_ = std::make_unique<ksdesk::Desk>(
        docs, [this](UINT id, const std::string& a1, const std::string& a2, UINT style) {
            return box(id, a1, a2, style);
        });
    desk_->start();
    // From here on desk_->end() is owed exactly once. Whichever path calls it clears started_, so
    // that the later ones skip it.
    started_ = true;

    SetDialogBkColor(RGB(192, 192, 192), RGB(0, 0, 0));
    LoadStdProfileSettings();
    // Both templates share the frame and view classes and differ in resource and document class. A
    // template added here needs a document derived from CKsDeskDoc, because find_open_folder casts
    // whatever document it finds to that type.
    AddDocTemplate(new CMultiDocTemplate(IDR_FOLDER, RUNTIME_CLASS(CKsDeskDoc),
                                         RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(CKsDeskView)));
    AddDocTemplate(new CMultiDocTemplate(IDR_FOLDERX, RUNTIME_CLASS(CKsDeskDocX),
                                         RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(CKsDeskView)));

    auto* frame = new CMainFrame;
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW)) {
        delete frame;
        // The framework still calls ExitInstance after InitInstance returns FALSE, so the desk is
        // ended here and started_ cleared to keep it from being ended twice. The wait cursor must
        // be restored on this path too.
        desk_->end();
        started_ = false;
        EndWaitCursor();
        return FALSE;
    }
    m_pMainWnd = frame;
    frame->restore_placements(m_nCmdShow);
    frame->UpdateWindow();
    FVVALIDATEINSTALL(m_hInstance, m_hPrevInstance);
    EndWaitCursor();
    install_help_hook();
    return TRUE;
}

// The desk ends before the base class cleans up, and the exit code is 0 whatever
// CWinApp::ExitInstance returns.
int CKsDeskApp::ExitInstance() {
    if (started_) desk_->end();
    started_ = false;
    release_help_hook();
    CWinApp::ExitInstance();
    return 0;
}

void CKsDeskApp::OnAssertFailed() {
    // Every link goes before the program ends.
    if (started_) desk_->end();
    // Keeps ExitInstance from ending the desk again, should it still run. An assertion raised
    // before the desk has started, such as the one for an empty DocPath, skips end().
    started_ = false;
}

void CKsDeskApp::OnAppAbout() {
    using Proc = decltype(&ABOUTDIALOGBOX);
    // The cast takes its signature from the function's own declaration, so the call made through
    // the looked-up address follows any change to it.
    if (auto p = reinterpret_cast<Proc>(dialog_entry("ABOUTDIALOGBOX")))
        p(m_pMainWnd ? m_pMainWnd->m_hWnd : 0, 11);
}

void CKsDeskApp::OnPrintSetup() {
    using Proc = decltype(&SETUPPRINTER);
    if (auto p = reinterpret_cast<Proc>(dialog_entry("SETUPPRINTER")))
        p(m_pMainWnd ? m_pMainWnd->m_hWnd : 0, nullptr, 0x40);
}

void CKsDeskApp::OnHelpContents() {
    WinHelp(HID_CONTENTS);
}
void CKsDeskApp::OnHelpManager() {
    WinHelp(HID_MANAGER);
}
void CKsDeskApp::OnHelpGlossary() {
    WinHelp(HID_GLOSSARY);
}
void CKsDeskApp::OnHelpTrouble() {
    WinHelp(HID_TROUBLE);
}
void CKsDeskApp::OnHelpSupport() {
    WinHelp(HID_SUPPORT);
}
void CKsDeskApp::OnHelpSearchIndex() {
    OnHelpSearch();
}
void CKsDeskApp::OnHelpUsingHelp() {
    OnHelpUsing();
}

// Matches on the fileNewName part of the template's document string, not on the window title or
// file type. Null means no template has that name.
CDocTemplate* CKsDeskApp::template_named(const char* name) const {
    POSITION pos = GetFirstDocTemplatePosition();
    ASSERT(pos != nullptr);
    while (pos) {
        CDocTemplate* t = GetNextDocTemplate(pos);
        CString s;
        if (t->GetDocString(s, CDocTemplate::fileNewName) && s == name) return t;
    }
    return nullptr;
}

// Gives an empty string when no template has that name.
CString CKsDeskApp::extension_of(const char* name) const {
    CString ext;
    if (CDocTemplate* t = template_named(name)) t->GetDocString(ext, CDocTemplate::filterExt);
    return ext;
}

// Walks the open documents of each template in turn and returns the first whose title equals the
// given one, or null if that folder is not open.
CKsDeskDoc* CKsDeskApp::find_open_folder(const CString& title) const {
    POSITION tp = GetFirstDocTemplatePosition();
    while (tp) {
        CDocTemplate* t = GetNextDocTemplate(tp);
        POSITION dp = t->GetFirstDocPosition();
        while (dp) {
            CDocument* d = t->GetNextDoc(dp);
            if (d->GetTitle() == title) return static_cast<CKsDeskDoc*>(d);
        }
    }
    return nullptr;
}

void CKsDeskApp::close_folder_window(const CString& title) {
    CKsDeskDoc* doc = find_open_folder(title);
    if (!doc) return;
    // With a single view, destroying its frame closes the whole document. MDIDestroy does not go
    // through WM_CLOSE, so the frame's usual closing questions are not asked.
    ASSERT(doc->GetViewCount() == 1);
    if (CKsDeskView* v = doc->view())
        if (CFrameWnd* f = v->GetParentFrame()) static_cast<CMDIChildWnd*>(f)->MDIDestroy();
}

// Null covers both a title that yields no path and a file that could not be opened. create is
// passed on to path_of.
CKsDeskDoc* CKsDeskApp::open_folder_by_title(const CString& title, BOOL create) {
    auto path = desk_->path_of(title.str(), create);
    if (!path) return nullptr;
    CDocument* doc = OpenDocumentFile(path->c_str());
    if (!doc) return nullptr;
    ASSERT_KINDOF(CKsDeskDoc, doc);
    return static_cast<CKsDeskDoc*>(doc);
}

void CKsDeskApp::OnFolderNew() {
    CDocTemplate* t = template_named("Folder");
    ASSERT(t != nullptr);
    CString prefix;
    ASSERT(t->GetDocString(prefix, CDocTemplate::docName) && !prefix.IsEmpty());
    CNewFolderDlg dlg(desk_->folders(), desk_->folders().new_title(prefix.str()).c_str(),
                      m_pMainWnd);
    if (dlg.DoModal() != IDOK) return;
    auto path = desk_->path_of(dlg.m_title.str(), true);
    ASSERT(path.has_value());
    // Listed before its file is made: a run ended in between leaves an empty folder, never a
    // file no folder names.
    desk_->save_folder_map();
    if (!OpenDocumentFile(path->c_str())) {
        // Takes back the entry saved just above, so the stored map does not keep a folder whose
        // file failed to open.
        desk_->folders().remove(dlg.m_title.str());
        desk_->save_folder_map();
    }
}

void CKsDeskApp::OnFolderOpen() {
    COpenFolderDlg dlg(desk_->folders().titles(), 0, m_pMainWnd);
    if (dlg.DoModal() != IDOK || dlg.m_title.IsEmpty()) return;
    open_folder_by_title(dlg.m_title, TRUE);
}

void CKsDeskApp::OnFolderRename() {
    CString old;
    auto* frame = static_cast<CMDIFrameWnd*>(m_pMainWnd);
    if (CMDIChildWnd* child = frame->MDIGetActive())
        if (CDocument* d = child->GetActiveDocument()) old = d->GetTitle();
    // old is the active window's title, or empty when no folder window is active.
    CRenameFolderDlg dlg(desk_->folders(), old, m_pMainWnd);
    if (dlg.DoModal() != IDOK) return;
    ASSERT(!dlg.m_old.IsEmpty() && !dlg.m_new.IsEmpty());
    desk_->folders().rename(dlg.m_old.str(), dlg.m_new.str());
    ASSERT(template_named("Folder") != nullptr);
    // The open document still carries the old title here, although the folder map already has the
    // new one. Special folders keep their title.
    if (CKsDeskDoc* doc = find_open_folder(dlg.m_old)) {
        if (!doc->special()) {
            doc->folder().title = dlg.m_new.str();
            doc->SetTitle(dlg.m_new);
        }
    }
    desk_->save_folder_map();
}

void CKsDeskApp::OnUpdateFolderRename(CCmdUI* ui) {
    ui->Enable(FALSE);
}

void CKsDeskApp::OnFolderSearch() {
    // Results always go to the one folder titled kFoundTitle. Its window must be gone before the
    // file is rewritten, since OpenDocumentFile would only bring an already open document to the
    // front and show the old results. This happens before the dialog, so cancelling also closes
    // the previous results.
    close_folder_window(ksdesk::kFoundTitle.data());
    CSearchDlg dlg(m_pMainWnd);
    if (dlg.DoModal() != IDOK) return;
    ksdesk::SearchCriteria c{dlg.m_from, dlg.m_to, dlg.m_name.str(), dlg.m_comment.str(),
                             dlg.m_correspond.str()};
    BeginWaitCursor();
    auto found = desk_->search(ksdesk::prepared(c, CTime::GetCurrentTime().GetTime()));
    EndWaitCursor();
    if (found.empty()) {
        box(IDS_NO_MATCH, {}, {}, MB_OK);
        return;
    }
    ksdesk::FaxMap results;
    // Keeps one entry per label, the first found: labels 5, 7, 5 give 5 and 7. Items are moved
    // out, so found must not be used after this loop.
    for (auto& item : found)
        if (!results.contains(item.label)) results.insert(std::move(item));
    auto base = desk_->folders().base_for(ksdesk::kFoundTitle, true);
    ASSERT(base.has_value());
    std::string path = desk_->folder_path(*base, true);
    // The file is written in full before it is opened, because the new window loads its contents
    // from there.
    if (!ksdesk::write_folder_file(path, results, true)) return;
    OpenDocumentFile(path.c_str());
}
