// KSDESK, the fax manager: application, folder documents, folder view, thumbnails, frame and
// dialogs over the application framework.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk.h"
#include "kestro/afx.h"
#include "viewmodel.h"

class CKsDeskDoc;
class CKsDeskView;

// Owns the desk and is the meeting point of the other classes: the frame, for one, reaches folders
// and documents through ksdesk_app().
class CKsDeskApp : public CWinApp {
    DECLARE_MESSAGE_MAP()
  public:
    CKsDeskApp();
    BOOL InitInstance() override;
    int ExitInstance() override;
    void OnAssertFailed() override;

    // desk_ must be filled before the first call, as the pointer is dereferenced without a test.
    ksdesk::Desk& desk() { return *desk_; }
    // A message box of the program's string table: %1 and %2, caption "Fax Manager".
    int box(UINT id, const std::string& a1 = {}, const std::string& a2 = {}, UINT style = MB_OK,
            UINT help_id = 0);

    CDocTemplate* template_named(const char* new_file_name) const;
    CString extension_of(const char* new_file_name) const;
    // restore_placements passes FALSE for create and skips a null result.
    CKsDeskDoc* open_folder_by_title(const CString& title, BOOL create);
    CKsDeskDoc* find_open_folder(const CString& title) const;
    void close_folder_window(const CString& title);

    HCURSOR drag_cursor(UINT id) const { return LoadCursor(id); }

    void OnAppAbout();
    void OnPrintSetup();
    void OnHelpContents();
    void OnHelpManager();
    void OnHelpGlossary();
    void OnHelpTrouble();
    void OnHelpSupport();
    void OnHelpSearchIndex();
    void OnHelpUsingHelp();
    void OnFolderNew();
    void OnFolderOpen();
    void OnFolderRename();
    void OnUpdateFolderRename(CCmdUI* ui);
    void OnFolderSearch();

  private:
    std::unique_ptr<ksdesk::Desk> desk_;
    bool started_ = false;
};

CKsDeskApp& ksdesk_app();

// An open ordinary folder.
class CKsDeskDoc : public CDocument {
    DECLARE_DYNCREATE(CKsDeskDoc)
    DECLARE_MESSAGE_MAP()
  public:
    // The framework creates documents through the runtime class, which needs a constructor without
    // arguments.
    CKsDeskDoc() = default;
    void Serialize(CArchive& ar) override;
    void SetPathName(const char* path, BOOL add_to_mru = TRUE) override;
    void DeleteContents() override;
    BOOL OnOpenDocument(const char* path) override;
    BOOL SaveModified() override;

    // Refers to the document's own member, so the reference must not outlive the document.
    ksdesk::Folder& folder() { return folder_; }
    bool special() const { return folder_.special(); }
    bool main() const { return folder_.main(); }
    CKsDeskView* view() const;
    void OnFolderClose();

  protected:
    // Held by value and open to CKsDeskDocX, so a search result uses the same storage as an
    // ordinary folder.
    ksdesk::Folder folder_;
};

// A search result folder: its file and title go when its window closes.
class CKsDeskDocX : public CKsDeskDoc {
    DECLARE_DYNCREATE(CKsDeskDocX)
  public:
    CKsDeskDocX() = default;
    void OnChangedViewList() override;
    void OnCloseDocument() override;

  private:
    void forget();
    bool gone_ = false;
};

// The window of one thumbnail control; the control keeps its own procedure.
class CFaxTnvWnd : public CWnd {
    DECLARE_MESSAGE_MAP()
  public:
    // The label ties the window to its fax; explicit keeps a bare number from turning into a
    // window object.
    explicit CFaxTnvWnd(DWORD label) : m_label(label) {}
    BOOL DestroyWindow() override;
    DWORD m_label;
};

// The windows of one fax in a view: the thumbnail control and, in search results, its caption.
struct FaxWindows {
    // Owned: erasing the entry deletes the window object. The caption below is a bare handle that
    // this struct does not destroy.
    std::unique_ptr<CFaxTnvWnd> thumb;
    HWND caption = 0;
};

// Refers to faxes by label in the selection, the window map and the drag list, so the meaning of
// an entry does not hang on its place on screen.
class CKsDeskView : public CScrollView {
    DECLARE_DYNCREATE(CKsDeskView)
    DECLARE_MESSAGE_MAP()
  public:
    CKsDeskView();
    ~CKsDeskView() override;
    // The cast is unchecked: the view may be attached only to a CKsDeskDoc or a class derived from
    // it.
    CKsDeskDoc* GetDocument() const { return static_cast<CKsDeskDoc*>(m_pDocument); }
    BOOL OnCommand(WPARAM wp, LPARAM lp) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hint_object) override;
    void OnDraw(CDC* dc) override;
    void OnSize(UINT type, int cx, int cy);

    // Thumbnails of faxes that join or leave the folder.
    void create_thumbnail(DWORD label);
    void destroy_thumbnail(DWORD label);
    void layout();
    const ksdesk::Selection& selection() const { return sel_; }
    void select_only(DWORD label) { sel_.select_only(label); }
    // Takes the faxes out of the folder without deleting their documents.
    void remove_without_delete(const std::vector<DWORD>& labels);
    // Gives a window handle, not the owning object; ownership stays in windows_.
    HWND thumb_window(DWORD label) const;

    void OnNext();
    void OnPrevious();
    void OnView();
    void OnPrint();
    void OnDelete();
    void OnRename();
    void OnInfo();
    void OnCopy();
    void OnMove();
    void OnCompress();
    void OnDecompress();
    void OnDeleteFolder();
    void OnPageDown();
    void OnPageUp();
    void OnHome();
    void OnEnd();
    void OnUpdateCommand(CCmdUI* ui);

  private:
    ksdesk::ViewState state() const;
    bool minimized() const;
    void mark(DWORD label, bool selected);
    void copy_or_move(bool move);
    void compress(bool on);
    void begin_drag(DWORD label);
    void drop(WORD source_id, HWND source, bool move);
    void drop_done();
    void frame_rect(DWORD label, bool erase);

    ksdesk::Selection sel_;
    // One entry per label, so a fax has at most one set of windows in a view. Entries hold a
    // unique_ptr and can be moved but not copied.
    std::map<DWORD, FaxWindows> windows_;
    std::vector<DWORD> dragged_;
};

// The main window. OnCreate builds the bars and reads the save switch, restore_placements reopens
// folders, and OnClose stores the state while the child windows still exist.
class CMainFrame : public CMDIFrameWnd {
    DECLARE_DYNAMIC(CMainFrame)
    DECLARE_MESSAGE_MAP()
  public:
    CMainFrame() = default;
    int OnCreate(LPCREATESTRUCT cs);
    void OnClose();
    void OnSysColorChange();

    // Placements in [KsDesk]: restored at start, saved at close.
    void restore_placements(int show);
    void save_placements();
    void write_settings();

    void OnSaveOnExit();
    void OnUpdateSaveOnExit(CCmdUI* ui);
    void OnSaveSettings();
    void OnUpdateSaveSettings(CCmdUI* ui);
    void OnPhoneBook();
    void OnUtility(UINT id);
    void OnNextChild();
    void OnCloseAll();

    // Both bars are members, so they live exactly as long as the frame object.
    CStatusBar m_wndStatusBar;
    CToolBar m_wndToolBar;
    // Nonzero means save at close. OnCreate replaces this default with the stored value, and the
    // menu command flips it.
    WORD m_saveOnExit = 1;
};

// Dialogs.
class CKsDeskDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
  public:
    CKsDeskDialog(UINT id, UINT help, CWnd* parent) : CDialog(id, parent), help_(help) {}
    BOOL OnInitDialog() override;
    void OnDestroy();

  protected:
    UINT help_;
};

class COpenFolderDlg : public CKsDeskDialog {
    DECLARE_MESSAGE_MAP()
  public:
    // The titles are taken by value, so the dialog works on its own copy.
    COpenFolderDlg(std::vector<std::string> titles, UINT caption_id, CWnd* parent);
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDblClk();
    CString m_title;

  private:
    std::vector<std::string> titles_;
    UINT caption_id_;
};

class CRenameFolderDlg : public CKsDeskDialog {
  public:
    CRenameFolderDlg(const ksdesk::FolderList& folders, CString old_title, CWnd* parent);
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    CString m_old, m_new;

  private:
    // A reference, not a copy: the list must outlive the dialog, and changes to it show here at
    // once.
    const ksdesk::FolderList& folders_;
};

class CSearchDlg : public CKsDeskDialog {
  public:
    explicit CSearchDlg(CWnd* parent);
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    CString m_name, m_comment, m_correspond;
    int64_t m_from = 0, m_to = 0;
};

// Unlike the rename and new folder dialogs it is given no folder list, and its OnOK is the base
// class's.
class CRenameDocDlg : public CKsDeskDialog {
  public:
    CRenameDocDlg(CString name, CWnd* parent);
    void DoDataExchange(CDataExchange* dx) override;
    CString m_name;
};

class CNewFolderDlg : public CKsDeskDialog {
  public:
    CNewFolderDlg(const ksdesk::FolderList& folders, CString proposed, CWnd* parent);
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    CString m_title;

  private:
    // Const, so the dialog can look titles up but cannot enter the new one itself. The list must
    // outlive the dialog.
    const ksdesk::FolderList& folders_;
};

// The F1 hook of the program's dialogs (counted: installed once per user).
void install_help_hook();
// Each install needs one release; the hook goes with the last.
void release_help_hook();
CString help_file_path();
