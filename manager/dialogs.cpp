// The fax manager's own dialogs: Open Folder (also the target of Copy and Move), Rename Folder,
// Search, Rename Document and Create New Folder.
#include "ids.h"
#include "ksdesk.h"
#include "ksfields.h"

namespace {

// Folder titles are checked against 50 in the Open and Rename dialogs, so a listed title of 45
// characters still passes there although only 40 can be typed.
constexpr int kTyped = 40;

int stop_box(UINT id, const CString& arg = {}) {
    return ksdesk_app().box(id, arg.str(), {}, MB_OK | MB_ICONSTOP);
}

// A dialog without the control is left alone.
void limit(CWnd* dlg, int id) {
    if (CWnd* c = dlg->GetDlgItem(id)) c->SendMessage(EM_LIMITTEXT, kTyped, 0);
}

} // namespace

// clang-format off
BEGIN_MESSAGE_MAP(CKsDeskDialog, CDialog)
    ON_WM_DESTROY()
END_MESSAGE_MAP()
// clang-format on

BOOL CKsDeskDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // Hook and window property are set once the dialog is up, and OnDestroy() must undo both.
    install_help_hook();
    ::SetProp(m_hWnd, "HELP_PROPERTY", HANDLE(help_));
    return TRUE;
}

void CKsDeskDialog::OnDestroy() {
    // The window handle is still valid while WM_DESTROY is handled, which is the last chance to
    // take the property off, as Windows requires before a window goes.
    CDialog::OnDestroy();
    ::RemoveProp(m_hWnd, "HELP_PROPERTY");
    release_help_hook();
}

// clang-format off
BEGIN_MESSAGE_MAP(COpenFolderDlg, CKsDeskDialog)
    ON_CBN_DBLCLK(IDC_FOLDER_NAME, OnDblClk)
END_MESSAGE_MAP()
// clang-format on

COpenFolderDlg::COpenFolderDlg(std::vector<std::string> titles, UINT caption_id, CWnd* parent)
    : CKsDeskDialog(IDD_OPENFOLDER,
                    caption_id == IDS_COPY_TO   ? HID_COPY_TO
                    : caption_id == IDS_MOVE_TO ? HID_MOVE_TO
                                                : HID_OPEN_FOLDER,
                    parent),
      titles_(std::move(titles)), caption_id_(caption_id) {}

// In MFC a DDV check has to follow the DDX call of its control directly, since a failed check
// returns the focus to the control exchanged last. The other dialogs keep the same order.
void COpenFolderDlg::DoDataExchange(CDataExchange* dx) {
    DDX_CBString(dx, IDC_FOLDER_NAME, m_title);
    DDV_MaxChars(dx, m_title, 50);
}

BOOL COpenFolderDlg::OnInitDialog() {
    CKsDeskDialog::OnInitDialog();
    HWND combo = ::GetDlgItem(m_hWnd, IDC_FOLDER_NAME);
    for (const auto& t : titles_)
        ::SendMessage(combo, CB_ADDSTRING, 0, LPARAM(t.c_str()));
    ::SendMessage(combo, CB_LIMITTEXT, kTyped, 0);
    // A caption id of 0 keeps the title from the dialog template.
    if (caption_id_) SetWindowText(AfxLoadString(caption_id_));
    return TRUE;
}

// A failed UpdateData() leaves the dialog open. The title is compared through a plain char
// pointer, so kFoundTitle must end in a zero.
void COpenFolderDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    // The results folder is no folder to open, copy or move into.
    if (m_title == ksdesk::kFoundTitle.data()) {
        stop_box(IDS_FOLDER_EXISTS, m_title);
        return;
    }
    EndDialog(IDOK);
}

void COpenFolderDlg::OnDblClk() {
    HWND combo = ::GetDlgItem(m_hWnd, IDC_FOLDER_NAME);
    // A double click with no entry selected does nothing; otherwise it acts as OK, with the same
    // checks.
    if (::SendMessage(combo, CB_GETCURSEL, 0, 0) != CB_ERR) OnOK();
}

CRenameFolderDlg::CRenameFolderDlg(const ksdesk::FolderList& folders, CString old_title,
                                   CWnd* parent)
    : CKsDeskDialog(IDD_RENAMEFOLDER, HID_RENAME_FOLDER, parent), m_old(std::move(old_title)),
      folders_(folders) {}

void CRenameFolderDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Text(dx, IDC_RENAME_FROM, m_old);
    DDV_MaxChars(dx, m_old, 50);
    DDX_Text(dx, IDC_RENAME_TO, m_new);
    DDV_MaxChars(dx, m_new, 50);
    // The limit is set while the controls are being filled, before the user can type; reading them
    // back does not need it.
    if (!dx->m_bSaveAndValidate) limit(this, IDC_RENAME_TO);
}

// Both names are read back from the dialog, so the old one is checked as well. The main folder
// cannot be renamed and gets the same answer as a title that is not in the list. Each refusal
// leaves the dialog open for another try.
void CRenameFolderDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    if (m_old.IsEmpty() || m_new.IsEmpty()) {
        stop_box(IDS_FILL_ALL);
    } else if (ksdesk::title_taken(folders_, m_new.str())) {
        stop_box(IDS_FOLDER_EXISTS, m_new);
    } else if (!folders_.contains(m_old.str()) || m_old == ksdesk::kMainTitle.data()) {
        stop_box(IDS_FOLDER_MISSING, m_old);
    } else {
        EndDialog(IDOK);
    }
}

CSearchDlg::CSearchDlg(CWnd* parent) : CKsDeskDialog(IDD_SEARCH, HID_SEARCH, parent) {
    // The search first offers this year up to now: opened in mid May, it runs from 1 January
    // 00:00:00 to the present second.
    CTime now = CTime::GetCurrentTime();
    m_to = now.GetTime();
    m_from = CTime(now.GetYear(), 1, 1, 0, 0, 0).GetTime();
}

void CSearchDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Text(dx, IDC_SEARCH_NAME, m_name);
    DDV_MaxChars(dx, m_name, kTyped);
    DDX_Text(dx, IDC_SEARCH_COMMENT, m_comment);
    DDV_MaxChars(dx, m_comment, kTyped);
    DDX_Text(dx, IDC_SEARCH_CORRESPOND, m_correspond);
    DDV_MaxChars(dx, m_correspond, kTyped);
    for (auto [id, value] :
         {std::pair{IDC_SEARCH_FROM, &m_from}, std::pair{IDC_SEARCH_TO, &m_to}}) {
        HWND c = ::GetDlgItem(m_hWnd, id);
        // Without the control the date keeps the value it had.
        if (!c) continue;
        DateTimeRecord t{};
        // The record counts months from 0 and CTime from 1, so a month of 11 read from the control
        // becomes 12.
        if (dx->m_bSaveAndValidate) {
            ::SendMessage(c, VM_GETDATETIME, 0, LPARAM(&t));
            // The control gives the full year.
            *value =
                CTime(t.tm_year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec).GetTime();
        } else {
            CTime v{time_t(*value)};
            // Setting is not the mirror of reading: the control takes years since 1900 but returns
            // them in full. 1995 goes in as 95 and comes back as 1995, so only this side
            // subtracts.
            t.tm_year = int16_t(v.GetYear() - 1900);
            t.tm_mon = int16_t(v.GetMonth() - 1);
            t.tm_mday = int16_t(v.GetDay());
            t.tm_hour = int16_t(v.GetHour());
            t.tm_min = int16_t(v.GetMinute());
            t.tm_sec = int16_t(v.GetSecond());
            ::SendMessage(c, VM_SETDATETIME, 0, LPARAM(&t));
        }
    }
    if (!dx->m_bSaveAndValidate)
        for (int id : {IDC_SEARCH_NAME, IDC_SEARCH_COMMENT, IDC_SEARCH_CORRESPOND})
            limit(this, id);
}

void CSearchDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    // Equal times pass, since only a start later than the end is refused. The dialog then stays
    // open with what was typed.
    if (m_from > m_to) {
        stop_box(IDS_DATE_ORDER);
        return;
    }
    EndDialog(IDOK);
}

CRenameDocDlg::CRenameDocDlg(CString name, CWnd* parent)
    : CKsDeskDialog(IDD_RENAMEDOC, HID_RENAME_DOC, parent), m_name(std::move(name)) {}

// The current name is shown for editing, and m_name holds the new one once the dialog data is read
// back.
void CRenameDocDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Text(dx, IDC_DOC_NAME, m_name);
    DDV_MaxChars(dx, m_name, kTyped);
}

CNewFolderDlg::CNewFolderDlg(const ksdesk::FolderList& folders, CString proposed, CWnd* parent)
    : CKsDeskDialog(IDD_NEWFOLDER, HID_NEW_FOLDER, parent), m_title(std::move(proposed)),
      folders_(folders) {}

void CNewFolderDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Text(dx, IDC_NEW_FOLDER, m_title);
    DDV_MaxChars(dx, m_title, kTyped);
}

// An empty title counts as giving up, so the caller sees IDCANCEL and no message appears. A title
// already taken keeps the dialog open.
void CNewFolderDlg::OnOK() {
    if (!UpdateData(TRUE)) return;
    if (m_title.IsEmpty()) {
        EndDialog(IDCANCEL);
    } else if (ksdesk::title_taken(folders_, m_title.str())) {
        stop_box(IDS_FOLDER_EXISTS, m_title);
    } else {
        EndDialog(IDOK);
    }
}
