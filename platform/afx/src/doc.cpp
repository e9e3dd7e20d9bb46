// Document templates and documents.
#include "internal.h"

#include <algorithm>
#include <cstdio>

// Ties documents to the frames and views that show them, and loads and saves their content. A
// template creates the document first, then a frame, which makes the view from the CCreateContext
// it is given. The view list decides the document's life: once it is empty and m_bAutoDelete is
// set, OnChangedViewList closes and deletes the document. OpenDocumentFile and OnCloseDocument
// switch that flag off while frames are made or destroyed. Loading and saving run Serialize
// through a CArchive over a CFile and report exceptions in a message box.
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

CDocTemplate::CDocTemplate(UINT resource_id, const CRuntimeClass* doc_class,
                           const CRuntimeClass* frame_class, const CRuntimeClass* view_class)
    : m_nIDResource(resource_id), m_pDocClass(doc_class), m_pFrameClass(frame_class),
      m_pViewClass(view_class) {}

CDocTemplate::~CDocTemplate() {
    // The system destroys a menu together with the window that carries it, so the handle is tested
    // before it is freed.
    if (m_hMenuShared && ::IsMenu(m_hMenuShared)) ::DestroyMenu(m_hMenuShared);
}

// Each resource is loaded just while its field is empty, so repeated calls neither leak nor
// replace handles already given to frames.
void CDocTemplate::LoadTemplate() {
    if (m_strDocStrings.IsEmpty()) m_strDocStrings.LoadString(m_nIDResource);
    HINSTANCE inst = AfxGetResourceHandle();
    if (!m_hMenuShared) m_hMenuShared = ::LoadMenu(inst, MAKEINTRESOURCE(m_nIDResource));
    if (!m_hAccelTable) m_hAccelTable = ::LoadAccelerators(inst, MAKEINTRESOURCE(m_nIDResource));
}

// The resource string holds fields separated by newlines, and index is the number of newlines to
// skip. With "A\nB\n\nD", index 1 gives "B", index 2 gives an empty field and FALSE, and index 4
// runs past the end and also gives FALSE.
BOOL CDocTemplate::GetDocString(CString& out, DocStringIndex index) const {
    const std::string& all = m_strDocStrings.str();
    size_t start = 0;
    for (int i = 0; i < int(index); ++i) {
        size_t nl = all.find('\n', start);
        if (nl == std::string::npos) {
            out.Empty();
            return FALSE;
        }
        start = nl + 1;
    }
    size_t end = all.find('\n', start);
    out = CString(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    return !out.IsEmpty();
}

void CDocTemplate::AddDocument(CDocument* doc) {
    doc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
    doc->m_pDocTemplate = nullptr;
}

CDocument* CDocTemplate::CreateNewDocument() {
    CObject* obj = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
    if (!obj) return nullptr;
    // The class comes from a run-time description, so the object's type is checked before the
    // cast; an object of another type is deleted.
    if (!obj->IsKindOf(RUNTIME_CLASS(CDocument))) {
        delete obj;
        return nullptr;
    }
    auto* doc = static_cast<CDocument*>(obj);
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* other) {
    // Lives on the stack and is valid during LoadFrame alone. It reaches OnCreateClient, which
    // takes the view class from it.
    CCreateContext context;
    context.m_pCurrentFrame = other;
    context.m_pCurrentDoc = doc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    CObject* obj = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
    if (!obj) return nullptr;
    if (!obj->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
        delete obj;
        return nullptr;
    }
    auto* frame = static_cast<CFrameWnd*>(obj);
    DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE;
    if (frame->IsKindOf(RUNTIME_CLASS(CMDIChildWnd))) {
        auto* child = static_cast<CMDIChildWnd*>(frame);
        // With these set, the child's LoadFrame loads no copies of its own. The handles still
        // belong to the template.
        child->m_hMenuShared = m_hMenuShared;
        child->m_hAccelTable = m_hAccelTable;
        style |= WS_CHILD;
    }
    // A frame whose creation fails may have deleted itself already through PostNcDestroy. The
    // watch tells the two cases apart, so that the cleanup below does not touch or delete a dead
    // object.
    afx::watch(frame);
    const BOOL ok = frame->LoadFrame(m_nIDResource, style, AfxGetMainWnd(), &context);
    const bool deleted = afx::watched_deleted();
    if (!ok) {
        if (!deleted) {
            if (frame->m_hWnd) {
                // Destroying the window also deletes the frame, by way of PostNcDestroy; a frame
                // without a window has to be deleted directly.
                frame->DestroyWindow();
            } else {
                delete frame;
            }
        }
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL make_visible) {
    frame->InitialUpdateFrame(doc, make_visible);
}

void CDocTemplate::CloseAllDocuments(BOOL) {
    // Closing a document can delete it and take it off the template's list, which would spoil a
    // position held in that list. The loop therefore runs over a copy.
    std::vector<CDocument*> docs;
    for (POSITION p = GetFirstDocPosition(); p;)
        docs.push_back(GetNextDoc(p));
    for (CDocument* doc : docs)
        doc->OnCloseDocument();
}

// Stops at the first document that refuses. Documents before it may have been saved by then.
BOOL CDocTemplate::SaveAllModified() {
    for (POSITION p = GetFirstDocPosition(); p;)
        if (!GetNextDoc(p)->SaveModified()) return FALSE;
    return TRUE;
}

CMultiDocTemplate::~CMultiDocTemplate() {
    // The head is read afresh each time, because the document's destructor removes it through
    // RemoveDocument. This has to happen before the base destructor runs, when m_docList no longer
    // exists.
    while (!m_docList.IsEmpty()) {
        auto* doc = static_cast<CDocument*>(m_docList.GetHead());
        delete doc; // leaves the list
    }
}

CDocument* CMultiDocTemplate::GetNextDoc(POSITION& pos) const {
    return static_cast<CDocument*>(const_cast<CPtrList&>(m_docList).GetNext(pos));
}

void CMultiDocTemplate::AddDocument(CDocument* doc) {
    CDocTemplate::AddDocument(doc);
    m_docList.AddTail(doc);
}

void CMultiDocTemplate::RemoveDocument(CDocument* doc) {
    CDocTemplate::RemoveDocument(doc);
    if (POSITION p = m_docList.Find(doc)) m_docList.RemoveAt(p);
}

// A null path makes a new untitled document. Frame and view are made before the content is loaded,
// and InitialUpdateFrame comes last, so the views first update with the content in place.
CDocument* CMultiDocTemplate::OpenDocumentFile(const char* path, BOOL make_visible) {
    CDocument* doc = CreateNewDocument();
    if (!doc) return nullptr;
    // Not deleted while its frame is made (a frame that fails takes its view with it).
    const BOOL auto_delete = doc->m_bAutoDelete;
    // If a view joined and left the list with the flag on, the document would be deleted here and
    // the lines below would use a dead pointer.
    doc->m_bAutoDelete = FALSE;
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = auto_delete;
    if (!frame) {
        delete doc;
        return nullptr;
    }
    if (!path) {
        CString name;
        // The title is the template's document name plus a running number for this template:
        // "Sheet" gives "Sheet1", then "Sheet2". A number is used up even if OnNewDocument then
        // fails.
        GetDocString(name, docName);
        char number[16];
        std::snprintf(number, sizeof number, "%u", ++m_nUntitledCount);
        doc->SetTitle(name + number);
        if (!doc->OnNewDocument()) {
            frame->DestroyWindow();
            return nullptr;
        }
    } else {
        doc->BeginWaitCursor();
        const BOOL opened = doc->OnOpenDocument(path);
        doc->EndWaitCursor();
        if (!opened) {
            // The frame's view goes and the document with it.
            frame->DestroyWindow();
            return nullptr;
        }
        // Set after the load has succeeded, so a file that could not be read gets neither into the
        // title nor into the list of recent files.
        doc->SetPathName(path);
    }
    InitialUpdateFrame(frame, doc, make_visible);
    return doc;
}

CDocument::~CDocument() {
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(const char* title) {
    m_strTitle = title;
    for (POSITION p = GetFirstViewPosition(); p;) {
        CView* view = GetNextView(p);
        if (CFrameWnd* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
    }
}

void CDocument::SetPathName(const char* path, BOOL add_to_mru) {
    std::string full;
    m_strPathName =
        kestro::dos::full_path(path ? path : "", full) == 0 ? CString(full) : CString(path);
    // ReverseFind gives -1 when there is no match, so a bare name is kept whole. For
    // "C:\DOC\A.TXT" the last backslash is at 6 and the colon at 1, so the title starts at 7:
    // "A.TXT".
    const int cut = std::max(m_strPathName.ReverseFind('\\'), m_strPathName.ReverseFind(':'));
    SetTitle(m_strPathName.Mid(cut + 1));
    if (add_to_mru)
        if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(m_strPathName);
}

CView* CDocument::GetNextView(POSITION& pos) const {
    return static_cast<CView*>(const_cast<CPtrList&>(m_viewList).GetNext(pos));
}

void CDocument::AddView(CView* view) {
    m_viewList.AddTail(view);
    view->m_pDocument = this;
    OnChangedViewList();
}

// May delete this document: removing the last view with m_bAutoDelete set closes it. The view's
// pointer is cleared before that, and a caller must not use the document afterwards.
void CDocument::RemoveView(CView* view) {
    if (POSITION p = m_viewList.Find(view)) m_viewList.RemoveAt(p);
    view->m_pDocument = nullptr;
    OnChangedViewList();
}

// The sender is left out, as it made the change itself; pass null to reach all views.
void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hint_object) {
    for (POSITION p = GetFirstViewPosition(); p;) {
        CView* view = GetNextView(p);
        if (view != sender) view->OnUpdate(sender, hint, hint_object);
    }
}

// An override must cope with a document that is already empty: this is called before a new or
// loaded document, after a failed load and on closing.
void CDocument::DeleteContents() {}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const char* path) {
    CFile file;
    CFileException fe;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &fe)) {
        ReportSaveLoadException(path, &fe, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
        return FALSE;
    }
    // The old content is dropped once the file is open, so a file that cannot be opened leaves the
    // document as it was.
    DeleteContents();
    // Serialize may mark the document (items it dropped while reading): that mark is kept.
    SetModifiedFlag(FALSE);
    try {
        CArchive ar(&file, CArchive::load | CArchive::bNoFlushOnDelete);
        ar.m_pDocument = this;
        Serialize(ar);
        // Both closes stay inside the try block, so that an error from them is reported like one
        // from Serialize.
        ar.Close();
        file.Close();
    } catch (CException& e) {
        file.Abort();
        // Throws away what was read before the error, so no half-loaded document remains.
        DeleteContents();
        ReportSaveLoadException(path, &e, FALSE, AFX_IDP_FAILED_TO_OPEN_DOC);
        return FALSE;
    }
    return TRUE;
}

BOOL CDocument::OnSaveDocument(const char* path) {
    CFile file;
    CFileException fe;
    // With modeCreate the data goes to a temporary file, and the target is replaced in file.Close.
    // A save that fails earlier leaves the old file as it was.
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &fe)) {
        ReportSaveLoadException(path, &fe, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
        return FALSE;
    }
    try {
        // The archive's destructor must not write its buffer while an exception is passing, hence
        // the flag; the explicit Close below is what writes the rest.
        CArchive ar(&file, CArchive::store | CArchive::bNoFlushOnDelete);
        ar.m_pDocument = this;
        Serialize(ar);
        ar.Close();
        file.Close();
    } catch (CException& e) {
        file.Abort();
        ReportSaveLoadException(path, &e, TRUE, AFX_IDP_FAILED_TO_SAVE_DOC);
        return FALSE;
    }
    // Reached after both closes have succeeded, so a failed save leaves the document marked as
    // modified.
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::ReportSaveLoadException(const char*, CException* e, BOOL, UINT default_prompt) {
    UINT prompt = default_prompt;
    // Archive errors that point to damaged or foreign content get a message about the file format.
    // Anything else keeps the caller's prompt.
    if (e && e->IsKindOf(RUNTIME_CLASS(CArchiveException))) {
        switch (static_cast<CArchiveException*>(e)->m_cause) {
        case CArchiveException::badClass:
        case CArchiveException::badSchema:
        case CArchiveException::badIndex:
        case CArchiveException::endOfFile:
            prompt = AFX_IDP_FILE_BAD_FORMAT;
            break;
        default:
            break;
        }
    }
    AfxMessageBox(prompt, MB_ICONEXCLAMATION);
}

void CDocument::OnCloseDocument() {
    const BOOL auto_delete = m_bAutoDelete;
    m_bAutoDelete = FALSE; // not deleted while its frames go
    // The head is read again in each round, since one frame may take several views with it.
    while (!m_viewList.IsEmpty()) {
        auto* view = static_cast<CView*>(m_viewList.GetHead());
        if (CFrameWnd* frame = view->GetParentFrame()) {
            frame->DestroyWindow();
        } else {
            view->DestroyWindow();
        }
        // A view that is still at the head after its window has gone is removed by hand; otherwise
        // the loop would not end.
        if (!m_viewList.IsEmpty() && m_viewList.GetHead() == view) RemoveView(view);
    }
    m_bAutoDelete = auto_delete;
    DeleteContents();
    // Comes last, with the flag back at its old value: the object may be gone when this method
    // returns.
    if (m_bAutoDelete) delete this;
}

// TRUE means that the caller may go on: nothing to save, saved, or the user chose to drop the
// changes. Cancel and a failed save give FALSE.
BOOL CDocument::SaveModified() {
    if (!IsModified()) return TRUE;
    CString prompt;
    AfxFormatString1(prompt, AFX_IDP_ASK_TO_SAVE, m_strTitle);
    switch (AfxMessageBox(prompt, MB_YESNOCANCEL, AFX_IDP_ASK_TO_SAVE)) {
    case IDCANCEL:
        return FALSE;
    case IDYES:
        return DoFileSave();
    default:
        return TRUE;
    }
}

BOOL CDocument::DoFileSave() {
    if (m_strPathName.IsEmpty()) return FALSE;
    return OnSaveDocument(m_strPathName);
}

// The question about saving comes up just when this frame is the last one showing the document.
BOOL CDocument::CanCloseFrame(CFrameWnd* frame) {
    for (POSITION p = GetFirstViewPosition(); p;) {
        CView* view = GetNextView(p);
        CFrameWnd* f = view->GetParentFrame();
        if (f && f != frame) return TRUE; // another frame stays
    }
    return SaveModified();
}

void CDocument::OnChangedViewList() {
    if (m_viewList.IsEmpty() && m_bAutoDelete) {
        // This can delete the document, so nothing may follow but the return.
        OnCloseDocument();
        return;
    }
    for (POSITION p = GetFirstViewPosition(); p;) {
        CView* view = GetNextView(p);
        if (CFrameWnd* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
    }
}
