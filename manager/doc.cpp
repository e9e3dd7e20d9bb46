// Folder documents: an open folder file and its faxes.
#include "ids.h"
#include "ksdesk.h"

IMPLEMENT_DYNCREATE(CKsDeskDoc, CDocument)
IMPLEMENT_DYNCREATE(CKsDeskDocX, CKsDeskDoc)

// clang-format off
BEGIN_MESSAGE_MAP(CKsDeskDoc, CDocument)
    ON_COMMAND(ID_FOLDER_CLOSE, OnFolderClose)
END_MESSAGE_MAP()
// clang-format on

void CKsDeskDoc::Serialize(CArchive&) {
    // Folder files are read and written whole by the desk (OnOpenDocument, SaveModified).
}

void CKsDeskDoc::SetPathName(const char* path, BOOL add_to_mru) {
    ASSERT(path && *path);
    m_strPathName = path;
    if (add_to_mru) AfxGetApp()->AddToRecentFileList(path);
}

void CKsDeskDoc::DeleteContents() {
    if (CKsDeskView* v = view())
        for (DWORD l : folder_.faxes.order())
            v->destroy_thumbnail(l);
    folder_.faxes.clear();
}

BOOL CKsDeskDoc::OnOpenDocument(const char* path) {
    auto folder = ksdesk_app().desk().open(path);
    if (!folder) return FALSE;
    folder_ = std::move(*folder);
    if (IsKindOf(RUNTIME_CLASS(CKsDeskDocX))) folder_.flags |= ksdesk::kSpecial;
    SetTitle(folder_.title.c_str());
    SetPathName(path);
    SetModifiedFlag(folder_.modified);
    return TRUE;
}

BOOL CKsDeskDoc::SaveModified() {
    if (!folder_.modified) return TRUE;
    return ksdesk_app().desk().save(folder_);
}

CKsDeskView* CKsDeskDoc::view() const {
    POSITION pos = GetFirstViewPosition();
    return pos ? static_cast<CKsDeskView*>(GetNextView(pos)) : nullptr;
}

void CKsDeskDoc::OnFolderClose() {
    OnCloseDocument();
}

// The results go with their window: title out of the list, file deleted.
void CKsDeskDocX::forget() {
    if (gone_) return;
    gone_ = true;
    ksdesk_app().desk().delete_folder(folder_, false);
}

void CKsDeskDocX::OnChangedViewList() {
    ASSERT(GetViewCount() <= 1);
    if (GetViewCount() == 0 && m_bAutoDelete) forget();
    CKsDeskDoc::OnChangedViewList();
}

void CKsDeskDocX::OnCloseDocument() {
    forget();
    CKsDeskDoc::OnCloseDocument();
}
