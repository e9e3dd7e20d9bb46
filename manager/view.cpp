// The folder view: a grid of thumbnail controls with a selection, the fax commands, and drag
// and drop between folder windows.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commdlg.h"
#include "ids.h"
#include "kscore.h"
#include "ksdialog.h"
#include "ksdesk.h"
#include "ksprtdoc.h"
#include "ksthumbs.h"

namespace {

// The colour given to the thumbnail control for a selected fax; mark() sends 0 for one that is not
// selected.
constexpr COLORREF kSelectedBar = RGB(0, 255, 0);

// The module is only looked up, not loaded. The result is null when KSDIALOG is not in memory or
// lacks the entry, and the callers then leave without doing anything.
FARPROC dialog_entry(const char* name) {
    HMODULE m = GetModuleHandle("KSDIALOG");
    return m ? GetProcAddress(m, name) : nullptr;
}

// The length is bounded by the size of the field, so a name that fills szName without a closing
// zero is not read past its end. A label the cache does not know gives an empty string.
std::string name_of(DWORD label) {
    const FaxDocRecord* r = ksdesk_app().desk().cache().find(label);
    return r ? std::string(r->szName, strnlen(r->szName, sizeof r->szName)) : std::string();
}

} // namespace

// clang-format off
BEGIN_MESSAGE_MAP(CFaxTnvWnd, CWnd)
END_MESSAGE_MAP()
// clang-format on

BOOL CFaxTnvWnd::DestroyWindow() {
    // The handle is detached before the window goes, so the object no longer refers to it. A
    // second call finds no handle and returns TRUE.
    HWND h = Detach();
    return h ? ::DestroyWindow(h) : TRUE;
}

IMPLEMENT_DYNCREATE(CKsDeskView, CScrollView)

// clang-format off
BEGIN_MESSAGE_MAP(CKsDeskView, CScrollView)
    ON_WM_SIZE()
    ON_COMMAND(ID_FAX_NEXT, OnNext)
    ON_COMMAND(ID_FAX_PREVIOUS, OnPrevious)
    ON_COMMAND(ID_FAX_VIEW, OnView)
    ON_COMMAND(IDM_PRINT, OnPrint)
    ON_COMMAND(ID_FAX_DELETE, OnDelete)
    ON_COMMAND(ID_FAX_RENAME, OnRename)
    ON_COMMAND(ID_FAX_INFO, OnInfo)
    ON_COMMAND(ID_FAX_COPY, OnCopy)
    ON_COMMAND(ID_FAX_MOVE, OnMove)
    ON_COMMAND(ID_FAX_COMPRESS, OnCompress)
    ON_COMMAND(ID_FAX_DECOMPRESS, OnDecompress)
    ON_COMMAND(ID_FOLDER_DELETE, OnDeleteFolder)
    ON_COMMAND(ID_PAGE_DOWN, OnPageDown)
    ON_COMMAND(ID_PAGE_UP, OnPageUp)
    ON_COMMAND(ID_SCROLL_HOME, OnHome)
    ON_COMMAND(ID_SCROLL_END, OnEnd)
    ON_UPDATE_COMMAND_UI(ID_FAX_VIEW, OnUpdateCommand)
    ON_UPDATE_COMMAND_UI(IDM_PRINT, OnUpdateCommand)
    ON_UPDATE_COMMAND_UI(ID_FAX_DELETE, OnUpdateCommand)
    ON_UPDATE_COMMAND_UI(ID_FAX_RENAME, OnUpdateCommand)
    ON_UPDATE_COMMAND_UI(ID_FAX_INFO, OnUpdateCommand)
    ON_UPDATE_COMMAND_UI(ID_FAX_COPY, OnUpdateCommand)
    ON_UPDATE_COMMAND_UI(ID_FAX_MOVE, OnUpdateCommand)
    ON_UPDATE_COMMAND_UI(ID_FAX_COMPRESS, OnUpdateCommand)
    ON_UPDATE_COMMAND_UI(ID_FAX_DECOMPRESS, OnUpdateCommand)
    ON_UPDATE_COMMAND_UI(ID_FOLDER_DELETE, OnUpdateCommand)
    ON_UPDATE_COMMAND_UI(ID_FOLDER_RENAME, OnUpdateCommand)
    ON_UPDATE_COMMAND_UI(ID_INDICATOR_SELECT, OnUpdateCommand)
END_MESSAGE_MAP()
// clang-format on

CKsDeskView::CKsDeskView() : sel_([this](DWORD l, bool on) { mark(l, on); }) {}

// The captions are bare handles with no object to close them, so they are destroyed here along
// with the controls. The wrapper objects go with the map.
CKsDeskView::~CKsDeskView() {
    for (auto& [label, w] : windows_) {
        if (w.thumb) w.thumb->DestroyWindow();
        if (w.caption) ::DestroyWindow(w.caption);
    }
}

// Gives 0 both for a label without an entry and for one whose control could not be created.
// Callers have to test for it.
HWND CKsDeskView::thumb_window(DWORD label) const {
    auto it = windows_.find(label);
    return it != windows_.end() && it->second.thumb ? it->second.thumb->m_hWnd : HWND(0);
}

// Adds the windows of one fax and does nothing when the label has them already, so OnUpdate() can
// run again without doubling them. They start in the corner of the view; layout() puts them in
// their place.
void CKsDeskView::create_thumbnail(DWORD label) {
    if (windows_.count(label)) return;
    FaxWindows w;
    const bool special = GetDocument()->special();
    if (special) {
        // In the results, the caption under which a fax appears is the title of the folder holding
        // it. drop() and drop_done() use it to find that folder again.
        const ksdesk::FaxItem* item = GetDocument()->folder().faxes.find(label);
        w.caption = ::CreateWindow("STATIC", item ? item->caption.c_str() : "",
                                   WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, ksdesk::kItemSize.cx,
                                   ksdesk::kCaptionHeight, m_hWnd, HMENU(UINT(-1) & 0xFFFF),
                                   AfxGetInstanceHandle(), nullptr);
    }
    w.thumb = std::make_unique<CFaxTnvWnd>(label);
    TNVREGISTER();
    int top = special ? ksdesk::kCaptionHeight + ksdesk::kCaptionGap : 0;
    // The control's id is only the low half of the label, so two faxes may share one: 1 and 65537
    // both give 1. That is why OnCommand() finds the fax by window handle.
    HWND h =
        ::CreateWindow("KS_ThumbNailView", "", WS_CHILD | WS_VISIBLE | TNVS_LABEL | TNVS_RAISED, 0,
                       top, ksdesk::kItemSize.cx, ksdesk::kItemSize.cy, m_hWnd, HMENU(WORD(label)),
                       AfxGetInstanceHandle(), nullptr);
    if (h) {
        w.thumb->Attach(h);
        ::SendMessage(h, TNVM_OPENFAXDOC, 0, LPARAM(label));
        ::SendMessage(h, TNVM_SETFRAMEWIDTH, 3, 0);
        ::ShowWindow(h, SW_SHOWNORMAL);
    }
    // The entry is stored even when the control was not created, so other methods test the handle
    // as well as the entry.
    windows_.emplace(label, std::move(w));
}

// Closes the windows only. The fax must be taken out of the folder and the selection by the
// caller, and the gap in the grid stays until layout() runs.
void CKsDeskView::destroy_thumbnail(DWORD label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    if (it->second.caption) ::DestroyWindow(it->second.caption);
    if (it->second.thumb) it->second.thumb->DestroyWindow();
    windows_.erase(it);
}

// Creates what is missing for the folder's faxes but does not remove windows of faxes that have
// left; the methods that remove faxes do that themselves.
void CKsDeskView::OnUpdate(CView*, LPARAM, CObject*) {
    for (DWORD l : GetDocument()->folder().faxes.order())
        create_thumbnail(l);
    sel_.set_current(0);
    ::SetClassWord(m_hWnd, GCW_HBRBACKGROUND, WORD(GetStockObject(LTGRAY_BRUSH)));
    layout();
}

// The frame lies in the view, 6 pixels outside the control, and in the results another 20 higher
// to take in the caption. A control at (10, 30)-(110, 130) there gets the frame (4, 4)-(116, 136).
// Erasing paints the same lines in the background colour, so the control must still be at the same
// place.
void CKsDeskView::frame_rect(DWORD label, bool erase) {
    HWND h = thumb_window(label);
    if (!h) return;
    RECT r;
    ::GetClientRect(h, &r);
    ::MapWindowPoints(h, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    if (GetDocument()->special()) r.top = int16_t(r.top - 20);
    RECT f{int16_t(r.left - 6), int16_t(r.top - 6), int16_t(r.right + 6), int16_t(r.bottom + 6)};
    CClientDC dc(this);
    ::FrameRect(dc, &f, HBRUSH(GetStockObject(erase ? LTGRAY_BRUSH : BLACK_BRUSH)));
}

// The frames are not windows and are lost when the view is repainted, so they are drawn again here
// for the selected faxes, after the controls and captions.
void CKsDeskView::OnDraw(CDC*) {
    for (auto& [label, w] : windows_) {
        if (w.caption) ::UpdateWindow(w.caption);
        if (w.thumb && w.thumb->m_hWnd) w.thumb->UpdateWindow();
    }
    for (DWORD l : sel_.labels())
        frame_rect(l, false);
}

void CKsDeskView::OnSize(UINT type, int cx, int cy) {
    CScrollView::OnSize(type, cx, cy);
    // A view inside a maximized frame is itself only resized and still gets SIZE_RESTORED. A
    // minimized one is left out, as it has no room for a grid.
    constexpr UINT kSizeMaxShow = 3;
    if ((type == SIZE_RESTORED || type == kSizeMaxShow) && cx > 0 && cy > 0) layout();
}

// Arranges the windows in the folder's order for the present client size. It has to run after
// faxes are added or removed, since nothing else closes the gaps or sets the scroll range.
void CKsDeskView::layout() {
    const auto order = GetDocument()->folder().faxes.order();
    RECT client;
    GetClientRect(&client);
    SIZE item = GetDocument()->special() ? ksdesk::kItemSizeX : ksdesk::kItemSize;
    auto g = ksdesk::layout_grid(int(order.size()), item, {client.right, client.bottom});
    if (order.empty()) {
        SetScrollSizes(MM_TEXT, SIZE{0, 0});
        return;
    }
    // The old position and height are read before SetScrollSizes() replaces them; the last line
    // needs both to find the matching place in the new grid.
    POINT old = GetScrollPosition();
    int old_cy = GetTotalSize().cy;
    SetScrollSizes(MM_TEXT, g.total, g.page, g.line);
    // Child windows are placed in client coordinates, while the grid counts from the top of the
    // content. The two agree only when the view is scrolled to the origin.
    ScrollToPosition(POINT{0, 0});
    for (size_t i = 0; i < order.size(); ++i) {
        auto it = windows_.find(order[i]);
        // A fax without windows keeps its cell, which stays empty, so the others are not shifted.
        if (it == windows_.end()) continue;
        const RECT& r = g.items[i];
        // With a caption the cell is shared: a cell from 0 to 120 has the caption at its top and
        // the control from 20 to 120.
        if (it->second.caption) {
            ::MoveWindow(it->second.caption, r.left, r.top, r.right - r.left,
                         ksdesk::kCaptionHeight, TRUE);
            if (it->second.thumb && it->second.thumb->m_hWnd)
                it->second.thumb->MoveWindow(r.left, r.top + 20, r.right - r.left,
                                             r.bottom - r.top - 20);
        } else if (it->second.thumb && it->second.thumb->m_hWnd) {
            it->second.thumb->MoveWindow(r);
        }
    }
    ScrollToPosition(ksdesk::rescaled_scroll(old, old_cy, g.total.cy));
}

// sel_ calls this through the callback given in the constructor when a fax is selected or
// deselected, so the look follows the selection. A fax must be deselected before its window is
// destroyed, or there is nothing left to measure its frame by.
void CKsDeskView::mark(DWORD label, bool selected) {
    HWND h = thumb_window(label);
    if (!h) return;
    // Raised and sunken exclude each other, so one bit is cleared as the other is set. The rest of
    // the style stays as it was.
    LPARAM style = ::GetWindowLong(h, GWL_STYLE);
    style = selected ? (style & ~LPARAM(TNVS_RAISED)) | TNVS_SUNKEN
                     : (style & ~LPARAM(TNVS_SUNKEN)) | TNVS_RAISED;
    ::SetWindowLong(h, GWL_STYLE, style);
    ::SendMessage(h, TNVM_SETDIRBRUSH, 0, selected ? kSelectedBar : 0);
    ::InvalidateRect(h, nullptr, TRUE);
    frame_rect(label, !selected);
}

bool CKsDeskView::minimized() const {
    CFrameWnd* f = GetParentFrame();
    return f && f->IsIconic();
}

// Collects what decides which commands are enabled. With a packed and an unpacked fax selected,
// both compression flags are true; a fax missing from the cache counts as selected but sets
// neither.
ksdesk::ViewState CKsDeskView::state() const {
    ksdesk::ViewState s;
    s.selected = sel_.size();
    s.current = sel_.current() != 0;
    s.special = GetDocument()->special();
    s.main = GetDocument()->main();
    s.minimized = minimized();
    for (DWORD l : sel_.labels())
        if (const FaxDocRecord* r = ksdesk_app().desk().cache().find(l)) {
            if (r->wStatus & FAXDOC_IMPLODED)
                s.some_compressed = true;
            else
                s.some_uncompressed = true;
        }
    return s;
}

// One handler serves all the commands in the map and the indicator too. The state is built anew
// for each call, so no cached flag can go stale.
void CKsDeskView::OnUpdateCommand(CCmdUI* ui) {
    ksdesk::ViewState s = state();
    ui->Enable(ksdesk::command_enabled(ui->m_nID, s));
    if (ui->m_nID == ID_INDICATOR_SELECT)
        ui->SetText(
            ksdesk::selection_text(s.selected, GetDocument()->folder().faxes.size()).c_str());
}

// The low word of lp is the control and the high word its notification code. Menu commands have no
// control, so they find no label and go on to the base class.
BOOL CKsDeskView::OnCommand(WPARAM wp, LPARAM lp) {
    HWND control = HWND(LOWORD(lp));
    WORD code = HIWORD(lp);
    // A drop comes from a control of another view.
    if (control && ::IsWindow(control) && (code == TNVN_DROP || code == TNVN_CTRLDROP)) {
        char name[32] = {};
        ::GetClassName(control, name, sizeof name);
        // Notification codes are private to a control class, so the same number from another kind
        // of control must not be taken for a drop.
        if (lstrcmpi(name, "KS_ThumbNailView") == 0) {
            drop(WORD(wp), control, code == TNVN_CTRLDROP);
            return TRUE;
        }
    }
    DWORD label = 0;
    // A drop may come from another view, but the codes below concern this view's own faxes, which
    // are found by their handle.
    for (auto& [l, w] : windows_)
        if (control && w.thumb && w.thumb->m_hWnd == control) label = l;
    if (!label) return CScrollView::OnCommand(wp, lp);
    const auto order = GetDocument()->folder().faxes.order();
    switch (code) {
    case TNVN_DBLCLK:
        // The fax is selected before OnView() runs, because that method views the current fax of
        // the selection.
        sel_.select_only(label);
        OnView();
        return TRUE;
    case TNVN_CLICK:
        sel_.select_only(label);
        return TRUE;
    case TNVN_CTRLCLICK:
        sel_.toggle(label);
        return TRUE;
    case TNVN_SHIFTCLICK:
        sel_.range_select(label, order);
        return TRUE;
    case TNVN_BEGINDRAG:
        begin_drag(label);
        return TRUE;
    case TNVN_DROP:
        drop(WORD(wp), control, false);
        return TRUE;
    case TNVN_CTRLDROP:
        drop(WORD(wp), control, true);
        return TRUE;
    case TNVN_DROPDONE:
        // This is the second half of a drag, handled in the source view: drop() in the target has
        // added the faxes, and the source now lets them go.
        drop_done();
        return TRUE;
    default:
        return CScrollView::OnCommand(wp, lp);
    }
}

void CKsDeskView::OnNext() {
    // The step follows the order of the folder, not the order in which the faxes were selected.
    sel_.next(GetDocument()->folder().faxes.order());
}
void CKsDeskView::OnPrevious() {
    sel_.previous(GetDocument()->folder().faxes.order());
}

void CKsDeskView::OnView() {
    CFrameWnd* f = GetParentFrame();
    // On a minimized window the command only restores it; the fax is viewed when the command is
    // given again.
    if (f && f->IsIconic()) {
        static_cast<CMDIChildWnd*>(f)->MDIRestore();
        return;
    }
    if (!sel_.current()) return;
    BeginWaitCursor();
    // The viewer gets the label as decimal text. The largest 32-bit label, 4294967295, has ten
    // digits and fits with its closing zero.
    char args[16];
    std::snprintf(args, sizeof args, "%lu", static_cast<unsigned long>(sel_.current()));
    INVOKEMODULE(m_hWnd, "View Fax", nullptr, "KSVIEWER.EXE", 1, args);
    EndWaitCursor();
}

// One fax goes through the printer dialog and may be printed in part; several get a single
// question and are printed whole. Both ways then fill one print document for the print manager.
void CKsDeskView::OnPrint() {
    const auto labels = sel_.labels();
    if (labels.empty()) return;
    int16_t from = 1, to = 1;
    auto pages_of = [](DWORD l) {
        // The pages as the database has them now.
        FaxDocRecord r{};
        // The database is asked first and the cached record only if that fails. A count of 0
        // becomes 1, so the range never ends before page 1.
        if (GETFAXDOC(l, &r, 0) == 0) return int16_t(std::max<int>(1, r.wPages));
        const FaxDocRecord* c = ksdesk_app().desk().cache().find(l);
        return int16_t(c ? std::max<int>(1, c->wPages) : 1);
    };
    if (labels.size() == 1) {
        PRINTDLG pd{};
        pd.lStructSize = sizeof pd;
        pd.hwndOwner = m_hWnd;
        pd.Flags = PD_NOSELECTION | PD_HIDEPRINTTOFILE;
        pd.nFromPage = 1;
        // The dialog opens with the whole fax as its range, and the same numbers are its limits.
        pd.nToPage = WORD(pages_of(labels[0]));
        pd.nMinPage = 1;
        pd.nMaxPage = pd.nToPage;
        pd.nCopies = 1;
        using Proc = decltype(&SETUPPRINTER);
        auto p = reinterpret_cast<Proc>(dialog_entry("SETUPPRINTER"));
        // A missing dialog module and a cancelled dialog look the same here: nothing is printed.
        if (!p || p(m_hWnd, &pd, 4) == 0) return;
        from = int16_t(pd.nFromPage);
        to = int16_t(pd.nToPage);
    } else {
        char q[120];
        std::snprintf(q, sizeof q, AfxLoadString(IDS_PRINT_Q).c_str(), unsigned(labels.size()));
        if (AfxMessageBox(q, MB_YESNO | MB_ICONQUESTION, IDS_PRINT_Q) != IDYES) return;
    }
    HGLOBAL doc = CREATEPRINTDOC(int16_t(labels.size()));
    if (!doc) return;
    // One fax with pages 2 to 4 chosen gives an item 2-4. Two faxes of 2 and 3 pages give the
    // items 1-2 and 1-3.
    for (size_t i = 0; i < labels.size(); ++i) {
        int16_t a = labels.size() == 1 ? from : 1;
        int16_t b = labels.size() == 1 ? to : pages_of(labels[i]);
        SETPRINTITEM(doc, int16_t(i), LONG(labels[i]), nullptr, nullptr, a, b, 0);
    }
    SETPRINTDOCCOPIES(doc, 1);
    SETPRINTDOCCONTROL(doc, 2);
    SETPRINTDOCSOURCE(doc, AfxLoadString(IDS_APP_NAME));
    BeginWaitCursor();
    HWND pm = INVOKEMODULE(m_hWnd, "KSPrintManager", "Print Fax", "KSPRINTR.EXE", 6, nullptr);
    EndWaitCursor();
    // With the message the document passes to the print manager, so it is freed here only when
    // there is no window to send it to.
    if (pm)
        ::SendMessage(pm, RegisterWindowMessage("KSM_PRINT_FAX"), WPARAM(doc), 0);
    else
        FREEPRINTDOC(doc); // nobody took it
}

// Asks about the selected faxes one at a time. Any reply but Yes ends the whole run and leaves the
// remaining ones selected. The results of a search are left alone, since they only point to faxes
// held elsewhere.
void CKsDeskView::OnDelete() {
    CKsDeskDoc* doc = GetDocument();
    if (doc->special() || sel_.empty()) return;
    std::vector<DWORD> failed;
    while (!sel_.empty()) {
        DWORD label = sel_.labels().front();
        if (ksdesk_app().box(IDS_DELETE_DOC_Q, name_of(label), doc->GetTitle().str(),
                             MB_YESNO | MB_ICONQUESTION, IDS_DELETE_DOC_Q) != IDYES)
            break;
        // The frame is wiped while the control exists, because its place is read from that window.
        frame_rect(label, true);
        bool ok = ksdesk_app().desk().remove_fax(doc->folder(), label, true);
        // The fax leaves the selection whether or not the deletion worked. Without this the loop
        // would ask about a fax that cannot be deleted again and again.
        sel_.deselect(0);
        if (ok)
            destroy_thumbnail(label);
        else
            failed.push_back(label);
    }
    // Faxes that could not go stay selected, after those not yet asked about.
    for (DWORD l : failed)
        sel_.select(l);
    if (!sel_.empty()) sel_.set_current(sel_.labels().front());
    layout();
}

// Takes faxes out of this folder and view but keeps the documents. The list must not be the
// selection's own, since deselecting changes that one during the loop; callers pass a copy. A fax
// that cannot be removed keeps its thumbnail.
void CKsDeskView::remove_without_delete(const std::vector<DWORD>& labels) {
    for (DWORD l : labels) {
        auto& sel = sel_.labels();
        auto it = std::find(sel.begin(), sel.end(), l);
        if (it != sel.end()) {
            frame_rect(l, true);
            sel_.deselect(size_t(it - sel.begin()));
        }
        if (ksdesk_app().desk().remove_fax(GetDocument()->folder(), l, false)) destroy_thumbnail(l);
    }
}

void CKsDeskView::OnRename() {
    DWORD label = sel_.current();
    ASSERT(label != 0 && sel_.size() == 1);
    CRenameDocDlg dlg(name_of(label).c_str(), this);
    if (dlg.DoModal() != IDOK) return;
    // The database is changed first. If it refuses, the cached record and the label on the screen
    // keep the old name, so the three still agree.
    if (SETFAXNAME(label, dlg.m_name, 0) != 0) {
        ksdesk_app().box(IDS_RENAME_FAILED, {}, {}, MB_OK | MB_ICONSTOP);
        return;
    }
    // Searches read this cached record, so it has to follow. Clearing the field and copying one
    // byte less than its size leaves a closing zero even after a name that is too long.
    if (FaxDocRecord* r = ksdesk_app().desk().cache().find(label)) {
        std::memset(r->szName, 0, sizeof r->szName);
        std::strncpy(r->szName, dlg.m_name, sizeof r->szName - 1);
    }
    if (HWND h = thumb_window(label))
        ::SendMessage(h, TNVM_SETLABEL, 0, LPARAM(dlg.m_name.c_str()));
}

void CKsDeskView::OnInfo() {
    DWORD label = sel_.current();
    ASSERT(label != 0 && sel_.size() == 1);
    using Proc = decltype(&FAXINFODIALOGBOX);
    auto p = reinterpret_cast<Proc>(dialog_entry("FAXINFODIALOGBOX"));
    // Zero from the dialog, or no dialog at all, leaves the cached record and the label untouched.
    if (!p || p(m_hWnd, LONG(label)) == 0) return;
    FaxDocRecord* r = ksdesk_app().desk().cache().find(label);
    ASSERT(r != nullptr);
    // The dialog is given only the label, so what it changed is read back from the database into
    // the cached record itself. The label of the control is then taken from there.
    GETFAXDOC(label, r, m_hWnd);
    if (HWND h = thumb_window(label)) ::SendMessage(h, TNVM_SETLABEL, 0, LPARAM(r->szName));
}

void CKsDeskView::OnCopy() {
    copy_or_move(false);
}
void CKsDeskView::OnMove() {
    copy_or_move(true);
}

// Adds the selected faxes to a folder chosen by title and, for a move, takes them out of this one
// afterwards. In that order a fax that could not be added is still in its old folder.
void CKsDeskView::copy_or_move(bool move) {
    auto& desk = ksdesk_app().desk();
    COpenFolderDlg dlg(desk.folders().titles(), move ? IDS_MOVE_TO : IDS_COPY_TO, this);
    if (dlg.DoModal() != IDOK || dlg.m_title.IsEmpty()) return;
    CKsDeskDoc* source = GetDocument();
    // Only a move within the same folder is refused; copying there is allowed and adds a second
    // document.
    if (move && dlg.m_title == source->GetTitle()) {
        ksdesk_app().box(IDS_SAME_FOLDER, {}, {}, MB_OK | MB_ICONSTOP);
        return;
    }
    // A copy of the list is needed, because the selection changes as faxes are removed further
    // down.
    const std::vector<DWORD> labels = sel_.labels();
    auto target_path = desk.path_of(dlg.m_title.str(), true);
    ASSERT(target_path.has_value());
    std::string source_base = ksdesk::title_of_path(source->GetPathName().str());
    std::string target_base = ksdesk::title_of_path(*target_path);
    if (move) {
        // The journal names each fax with its old and new folder and is begun before the first
        // folder changes. It is ended after the last removal, so it covers the time when a fax is
        // in both.
        ksdesk::MoveJournal j;
        for (DWORD l : labels)
            j.push_back({l, source_base, target_base});
        desk.begin_move(j);
    }
    CDocument* opened = ksdesk_app().OpenDocumentFile(target_path->c_str());
    ASSERT(opened && opened->IsKindOf(RUNTIME_CLASS(CKsDeskDoc)));
    auto* target = static_cast<CKsDeskDoc*>(opened);
    ASSERT(target->GetViewCount() == 1);
    CKsDeskView* tv = target->view();
    ASSERT(tv && tv->IsKindOf(RUNTIME_CLASS(CKsDeskView)));
    std::vector<DWORD> taken;
    for (DWORD l : labels)
        if (auto added = desk.add_fax(target->folder(), l, !move)) {
            tv->create_thumbnail(*added);
            taken.push_back(l);
        }
    tv->layout();
    if (CFrameWnd* f = tv->GetParentFrame()) static_cast<CMDIChildWnd*>(f)->MDIActivate();
    if (move) {
        remove_without_delete(taken);
        layout();
        desk.end_move();
    }
}

void CKsDeskView::compress(bool on) {
    ASSERT(!sel_.empty());
    BeginWaitCursor();
    for (DWORD l : sel_.labels()) {
        const FaxDocRecord* r = ksdesk_app().desk().cache().find(l);
        // Faxes already in the wanted state are passed over, so a mixed selection can be packed or
        // unpacked as a whole. One missing from the cache is skipped too.
        if (r && bool(r->wStatus & FAXDOC_IMPLODED) != on) ksdesk_app().desk().compress(l, on);
    }
    EndWaitCursor();
}

void CKsDeskView::OnCompress() {
    compress(true);
}
void CKsDeskView::OnDecompress() {
    compress(false);
}

void CKsDeskView::OnDeleteFolder() {
    CKsDeskDoc* doc = GetDocument();
    ASSERT(!doc->special());
    if (ksdesk_app().box(IDS_DELETE_FOLDER_Q, doc->GetTitle().str(), {}, MB_YESNO | MB_ICONQUESTION,
                         IDS_DELETE_FOLDER_Q) != IDYES)
        return;
    // The selection is emptied while the thumbnails still exist, so that their frames can be
    // wiped.
    while (!sel_.empty()) {
        frame_rect(sel_.labels().front(), true);
        sel_.deselect(0);
    }
    // The labels are noted beforehand, since delete_folder() takes them out of the folder.
    // Comparing afterwards shows which faxes went and which could not.
    const auto before = doc->folder().faxes.order();
    bool gone = ksdesk_app().desk().delete_folder(doc->folder(), true);
    for (DWORD l : before)
        if (!doc->folder().faxes.contains(l)) destroy_thumbnail(l);
    if (gone) {
        // Destroying the frame takes this view with it, so nothing of the view may be used after
        // this call.
        if (CFrameWnd* f = GetParentFrame()) static_cast<CMDIChildWnd*>(f)->MDIDestroy();
        return;
    }
    // Some faxes remained, so the folder stays open and the rest is arranged again with nothing
    // selected.
    sel_.set_current(0);
    layout();
}

void CKsDeskView::OnPageDown() {
    // The keyboard commands go through the scroll message, so the base class applies the page size
    // and limits set by layout(). The three methods below do the same.
    SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
}
void CKsDeskView::OnPageUp() {
    SendMessage(WM_VSCROLL, SB_PAGEUP, 0);
}
void CKsDeskView::OnHome() {
    SendMessage(WM_VSCROLL, SB_TOP, 0);
}
void CKsDeskView::OnEnd() {
    SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
}

void CKsDeskView::begin_drag(DWORD label) {
    // With more than one fax selected the whole selection travels; otherwise it is the pressed
    // one, even if another is selected. The list is kept for drop_done().
    dragged_ = sel_.size() > 1 ? sel_.labels() : std::vector<DWORD>{label};
    bool many = sel_.size() > 1;
    // One extra zeroed entry marks the end of the list: three faxes take 16 bytes. drop() reads up
    // to that zero.
    HGLOBAL list = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(dragged_.size() + 1) * 4);
    if (!list) return;
    if (auto* p = static_cast<DWORD*>(GlobalLock(list))) {
        std::copy(dragged_.begin(), dragged_.end(), p);
        GlobalUnlock(list);
    }
    HWND h = thumb_window(label);
    ::SendMessage(h, TNVM_SETDRAGDATA, WPARAM(list), 0);
    // The block is freed as soon as the message returns, so the handle is of no use to the control
    // after that.
    GlobalFree(list);
    HCURSOR plain = ksdesk_app().drag_cursor(many ? IDC_DRAG_MANY : IDC_DRAG_ONE);
    // The cursors travel in one value, the plain one in the low word and the one for Ctrl in the
    // high word. Their pictures tell one fax from several.
    HCURSOR ctrl = ksdesk_app().drag_cursor(many ? IDC_DRAG_MANY_CTRL : IDC_DRAG_ONE_CTRL);
    ::SendMessage(h, TNVM_SETDRAGCURSORS, 0, MAKELONG(WORD(plain), WORD(ctrl)));
}

// Runs in the target view. It adds the faxes here, then tells the source control that the drop has
// ended; for a move, the source view removes its own entries in drop_done().
void CKsDeskView::drop(WORD, HWND source, bool move) {
    CKsDeskDoc* target = GetDocument();
    if (target->special()) return;
    auto& desk = ksdesk_app().desk();
    std::vector<DWORD> labels;
    HGLOBAL list = 0;
    ::SendMessage(source, TNVM_GETDRAGDATA, 0, LPARAM(&list));
    // The block received belongs to this method, which frees it on both paths.
    if (list) {
        auto* p = static_cast<const DWORD*>(GlobalLock(list));
        if (!p) {
            GlobalFree(list);
            return;
        }
        // The size of a global block may be rounded up, so it only bounds the loop; the zero entry
        // is what ends the list.
        for (DWORD n = GlobalSize(list) / 4, i = 0; i < n && p[i]; ++i)
            labels.push_back(p[i]);
        GlobalUnlock(list);
        GlobalFree(list);
    }
    // The source view and its fax.
    CWnd* sw = CWnd::FromHandlePermanent(::GetParent(source));
    auto* sv =
        sw && sw->IsKindOf(RUNTIME_CLASS(CKsDeskView)) ? static_cast<CKsDeskView*>(sw) : nullptr;
    DWORD pressed = 0;
    if (sv)
        for (auto& [l, w] : sv->windows_)
            if (w.thumb && w.thumb->m_hWnd == source) pressed = l;
    // Without a list from the control, the drop carries just the fax that was pressed.
    if (labels.empty() && pressed) labels.push_back(pressed);

    std::string target_base = ksdesk::title_of_path(target->GetPathName().str());
    if (move && sv) {
        // Faxes the target holds already stop the move there; only those before it travel.
        ksdesk::MoveJournal j;
        // With 5, 7 and 9 dragged and 7 already in the target, the journal names only 5. The loop
        // that adds them stops at the same place.
        for (DWORD l : labels) {
            if (target->folder().faxes.contains(l)) break;
            std::string from = ksdesk::title_of_path(sv->GetDocument()->GetPathName().str());
            // The results are not the real holder of a fax. The folder to record is found by the
            // title in the caption, and a fax whose holder is unknown is not recorded.
            if (sv->GetDocument()->special()) {
                const ksdesk::FaxItem* item = sv->GetDocument()->folder().faxes.find(l);
                auto holder = item ? desk.folders().base_of(item->caption) : std::nullopt;
                if (!holder) continue;
                from = *holder;
            }
            j.push_back({l, from, target_base});
        }
        desk.begin_move(j);
    }
    DWORD result = 0;
    std::vector<DWORD> taken;
    for (DWORD l : labels) {
        if (move && target->folder().faxes.contains(l)) {
            ksdesk_app().box(IDS_SAME_FOLDER, {}, {}, MB_OK | MB_ICONSTOP);
            break;
        }
        auto added = desk.add_fax(target->folder(), l, !move);
        if (!added) break;
        create_thumbnail(*added);
        taken.push_back(l);
        // The label under which the pressed fax now stands here. It stays 0 if that fax was not
        // added, which decides how the method ends.
        if (l == pressed) result = *added;
    }
    // The source removes what is in its dragged_ list, so that list is cut down to the faxes that
    // arrived; the others stay in their folder.
    if (sv && move) sv->dragged_ = taken;
    if (!result) {
        // On this path TNVM_ENDDROP is not sent, so the journal is ended here and not in
        // drop_done().
        if (move) desk.end_move();
        return;
    }
    layout();
    if (CFrameWnd* f = GetParentFrame()) static_cast<CMDIChildWnd*>(f)->MDIActivate();
    ::SendMessage(source, TNVM_ENDDROP, 0, 0);
    sel_.select_only(result);
    // A moved fax keeps its label, while a copy must have got a new one.
    ASSERT(move ? result == pressed : result != pressed);
}

// Finishes a move in the source view, using the list that drop() has cut down to the faxes taken.
// The selection is first set to just those faxes.
void CKsDeskView::drop_done() {
    auto& desk = ksdesk_app().desk();
    CKsDeskDoc* doc = GetDocument();
    const std::vector<DWORD> moved = dragged_;
    while (!sel_.empty())
        sel_.deselect(0);
    for (DWORD l : moved)
        sel_.select(l);
    if (!doc->special()) {
        remove_without_delete(moved);
    } else {
        // A fax moved out of the results leaves the folder that held it.
        for (DWORD l : moved) {
            // The item tells which folder holds the fax, so it has to be read before the results
            // let go of it further down.
            const ksdesk::FaxItem* item = doc->folder().faxes.find(l);
            if (!item) continue;
            // An open holder is changed through its view, so its thumbnail goes as well. A closed
            // one is read from its file and changed without a window.
            if (CKsDeskDoc* holder = ksdesk_app().find_open_folder(item->caption.c_str())) {
                if (CKsDeskView* hv = holder->view()) hv->remove_without_delete({l});
            } else if (auto path = desk.path_of(item->caption, false)) {
                if (auto f = desk.open(*path)) desk.remove_fax(*f, l, false);
            }
        }
        remove_without_delete(moved);
        desk.save(doc->folder());
    }
    layout();
    // The journal begun in drop() ends only here, after the fax has left its old folder and the
    // results.
    desk.end_move();
}
