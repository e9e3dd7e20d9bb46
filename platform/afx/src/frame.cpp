// Frame windows: the single frame, the MDI frame and its children.
#include "internal.h"

#include <algorithm>
#include <cstdio>

namespace {

// Runs the frame windows: creation, layout, titles, status bar prompts and the routing of keys and
// commands. LoadFrame takes its resources by one id, and window creation calls back into OnCreate,
// which makes the client area and lays out the bars. Commands go to the active view, the frame and
// the application; an MDI frame asks its active child before itself. It also holds the client
// window around the children and shows the active child's menu in its own bar. A frame deletes
// itself after its window has gone, so it must be made with new.
struct Prompt {
    UINT id;
    const char* text;
};
// Fallback texts, used by GetMessageString when the program's resources have no string for the id.
constexpr Prompt kPrompts[] = {
    {ID_FILE_NEW, "Create a new document"},
    {ID_FILE_OPEN, "Open an existing document"},
    {ID_FILE_CLOSE, "Close the active document"},
    {ID_FILE_SAVE, "Save the active document"},
    {ID_FILE_PRINT_SETUP, "Change the printer and the printing options"},
    {ID_FILE_PRINT, "Print the active document"},
    {ID_APP_ABOUT, "Show the program's information, version and copyright"},
    {ID_APP_EXIT, "Quit the program"},
    {ID_HELP_INDEX, "List the help topics"},
    {ID_HELP_USING, "Show how to use help"},
    {ID_HELP, "Show help on the current task or command"},
    {ID_WINDOW_ARRANGE, "Arrange the icons at the bottom of the window"},
    {ID_WINDOW_CASCADE, "Arrange the windows overlapping"},
    {ID_WINDOW_TILE_HORZ, "Arrange the windows as tiles, one above the other"},
    {ID_WINDOW_TILE_VERT, "Arrange the windows as tiles, side by side"},
    {ID_NEXT_PANE, "Switch to the next window"},
    {ID_PREV_PANE, "Switch back to the previous window"},
    {ID_VIEW_TOOLBAR, "Show or hide the tool bar"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar"},
};

// Recognises CFrameWnd::rectDefault, which asks the system to choose place and size.
bool is_default_rect(const RECT& r) {
    return r.left == CW_USEDEFAULT && r.top == CW_USEDEFAULT && r.right == 0 && r.bottom == 0;
}

// The frame's client area with its bars taken off; with place, the bars are moved there.
RECT layout_bars(CFrameWnd* frame, const std::vector<CControlBar*>& bars, bool place) {
    RECT r;
    ::GetClientRect(frame->m_hWnd, &r);
    // Each bar takes its strip from what the earlier ones left, so list order decides which lies
    // outermost. In a client area 300 high, a top bar of 30 and a bottom bar of 20 leave the rows
    // from 30 to 280.
    for (CControlBar* bar : bars) {
        // A hidden bar takes no room, so showing or hiding one calls for a new layout.
        if (!bar->m_hWnd || !bar->IsWindowVisible()) continue;
        const int h = bar->CalcHeight();
        const DWORD style = bar->GetStyle();
        if (style & CBRS_ALIGN_BOTTOM) {
            if (place) ::MoveWindow(bar->m_hWnd, r.left, r.bottom - h, r.right - r.left, h, TRUE);
            // Held at the top edge, so a window too small for its bars leaves an empty area and
            // not one turned inside out.
            r.bottom = int16_t(std::max<int>(r.top, r.bottom - h));
        } else {
            if (place) ::MoveWindow(bar->m_hWnd, r.left, r.top, r.right - r.left, h, TRUE);
            r.top = int16_t(std::min<int>(r.bottom, r.top + h));
        }
    }
    return r;
}

} // namespace

const char* afx::standard_prompt(UINT id) {
    for (const Prompt& p : kPrompts)
        if (p.id == id) return p.text;
    return nullptr;
}

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)
IMPLEMENT_DYNAMIC(CMDIFrameWnd, CFrameWnd)
IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

const RECT CFrameWnd::rectDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_CLOSE()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_INITMENUPOPUP()
ON_WM_MENUSELECT()
ON_WM_SYSCOLORCHANGE()
ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUIMsg)
ON_COMMAND_EX_RANGE(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, OnBarCheck)
ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, OnUpdateControlBarMenu)
END_MESSAGE_MAP()

BOOL CFrameWnd::LoadFrame(UINT resource_id, DWORD style, CWnd* parent, CCreateContext* context) {
    m_nIDHelp = resource_id;
    CString full;
    full.LoadString(resource_id);
    // The string can hold several fields separated by newlines; the window title is the first.
    const int nl = full.Find('\n');
    m_strTitle = nl < 0 ? full : full.Left(nl);
    HINSTANCE inst = AfxGetResourceHandle();
    char cls[32];
    // The icon belongs to the window class, so each resource id gets a class of its own.
    std::snprintf(cls, sizeof cls, "AfxFrame%u", resource_id);
    RegisterFrameworkClass(cls, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, HBRUSH(COLOR_WINDOW + 1),
                           ::LoadIcon(inst, MAKEINTRESOURCE(resource_id)));
    m_hMenuDefault = ::LoadMenu(inst, MAKEINTRESOURCE(resource_id));
    if (!Create(cls, m_strTitle, style, rectDefault, parent, m_hMenuDefault, 0, context))
        return FALSE;
    m_hAccelTable = ::LoadAccelerators(inst, MAKEINTRESOURCE(resource_id));
    // With a context the template sends this later through InitialUpdateFrame, when the document
    // has its content. Without one nobody else would, so it happens here.
    if (!context) SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
    return TRUE;
}

BOOL CFrameWnd::Create(const char* class_name, const char* title, DWORD style, const RECT& rect,
                       CWnd* parent, HMENU menu, DWORD ex_style, CCreateContext* context) {
    // Kept with FWS_ADDTOTITLE, which OnUpdateFrameTitle reads later. That flag is the framework's
    // own and is taken out of the style passed to the system.
    m_dwFrameStyle = style;
    m_strTitle = title ? title : "";
    if (!class_name)
        class_name = RegisterFrameworkClass("AfxFrame", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                            HBRUSH(COLOR_WINDOW + 1));
    int x = rect.left, y = rect.top, cx = rect.right - rect.left, cy = rect.bottom - rect.top;
    // The differences computed above mean nothing for the default rectangle, so all four values
    // are replaced by the system's marker.
    if (is_default_rect(rect)) x = y = cx = cy = CW_USEDEFAULT;
    // OnCreate runs inside CreateEx and finds the context here; the pointer is valid for that call
    // alone.
    m_pCreating = context;
    const BOOL ok = CreateEx(ex_style, class_name, title, style & ~FWS_ADDTOTITLE, x, y, cx, cy,
                             parent ? parent->m_hWnd : HWND(0), menu, context);
    m_pCreating = nullptr;
    return ok;
}

// A result of -1 makes the window's creation fail. The client area is made before the layout,
// which needs the pane to size it.
int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    if (!OnCreateClient(cs, m_pCreating)) return -1;
    RecalcLayout();
    return 0;
}

// A frame without a view class is valid and simply starts without a view.
BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    if (context && context->m_pNewViewClass) return CreateView(context) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
    CObject* obj = context->m_pNewViewClass->CreateObject();
    if (!obj) return nullptr;
    if (!obj->IsKindOf(RUNTIME_CLASS(CWnd))) {
        delete obj;
        return nullptr;
    }
    auto* view = static_cast<CWnd*>(obj);
    afx::watch(view);
    // The size does not matter yet: RecalcLayout in OnCreate gives the view its place.
    RECT r{0, 0, 0, 0};
    const BOOL ok = view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, r, this, id, context);
    const bool deleted = afx::watched_deleted();
    if (!ok) {
        // The view may have deleted itself when its window failed. It is freed here if the watch
        // finds it alive and it has no window.
        if (!deleted && !view->m_hWnd) delete view;
        return nullptr;
    }
    return view;
}

// The system destroys the menu that is attached to a window along with it. Putting the frame's own
// menu back first frees that one and lets a shared menu survive for other frames.
void CFrameWnd::OnDestroy() {
    // The default menu goes with the window; a template's shared menu stays its template's.
    if (m_hMenuDefault && ::GetMenu(m_hWnd) != m_hMenuDefault && ::IsMenu(m_hMenuDefault))
        ::SetMenu(m_hWnd, m_hMenuDefault);
    CWnd::OnDestroy();
    CWinApp* app = AfxGetApp();
    // The end of the main window ends the message loop and with it the program.
    if (app && app->m_pMainWnd == this) ::PostQuitMessage(0);
}

void CFrameWnd::PostNcDestroy() {
    CWinApp* app = AfxGetApp();
    // Cleared so that nobody reaches a deleted object through the application.
    if (app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    // Has to come before the delete: it is how CreateNewFrame learns, through watched_deleted,
    // that the frame is gone.
    afx::note_deleted(this);
    delete this;
}

// Closing the main window asks about all documents first, so one refusal stops the close before
// anything is destroyed. Another frame asks about its own document alone, through CanCloseFrame.
void CFrameWnd::OnClose() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        if (!app->SaveAllModified()) return;
        app->CloseAllDocuments(FALSE);
        DestroyWindow();
        return;
    }
    CDocument* doc = GetActiveDocument();
    if (doc && !doc->CanCloseFrame(this)) return;
    DestroyWindow();
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    // A minimized frame has no client area worth dividing; restoring it sends another size
    // message.
    if (type != SIZE_MINIMIZED) RecalcLayout();
}

BOOL CFrameWnd::OnEraseBkgnd(HDC dc) {
    return CWnd::OnEraseBkgnd(dc);
}

void CFrameWnd::OnSetFocus(CWnd* old) {
    // The frame has no use for the keyboard itself, so the focus goes on to the view, where typing
    // belongs.
    if (m_pViewActive && m_pViewActive->m_hWnd) {
        ::SetFocus(m_pViewActive->m_hWnd);
        return;
    }
    CWnd::OnSetFocus(old);
}

void CFrameWnd::OnSysColorChange() {
    CWnd::OnSysColorChange();
    SendMessageToDescendants(WM_SYSCOLORCHANGE, 0, 0, TRUE);
}

// The new view is stored before the notifications, so handlers already see it as the active one.
// Setting the same view again does nothing, and without notify the change is just recorded.
void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
    CView* old = m_pViewActive;
    if (old == view) return;
    m_pViewActive = view;
    if (!notify) return;
    if (old) old->OnActivateView(FALSE, view, old);
    if (view) view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() {
    CView* view = GetActiveView();
    return view ? view->GetDocument() : nullptr;
}

void CFrameWnd::ActivateFrame(int show) {
    ShowWindow(show == -1 ? SW_SHOW : show);
    ::BringWindowToTop(m_hWnd);
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL make_visible) {
    if (!m_pViewActive) {
        // With no active view, the window in the first pane becomes active if it is a view. It is
        // not notified here, because OnActivateView follows below, after the initial update.
        CWnd* pane = CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST));
        if (pane && pane->IsKindOf(RUNTIME_CLASS(CView)))
            SetActiveView(static_cast<CView*>(pane), FALSE);
    }
    if (make_visible) {
        // Sent before the frame is shown, so that the views are set up when they first paint.
        SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
        ActivateFrame();
        // The view is passed as both the new and the old one, as no other view loses its
        // activation.
        if (m_pViewActive) m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
    }
    (void)doc;
    OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::OnUpdateFrameTitle(BOOL add_to_title) {
    if (!(m_dwFrameStyle & FWS_ADDTOTITLE) || !add_to_title) return;
    // Built from the stored title each time, so document names do not pile up: "App" with "Sheet1"
    // gives "App - Sheet1".
    CString title = m_strTitle;
    if (CDocument* doc = GetActiveDocument()) title = title + " - " + doc->GetTitle();
    SetWindowText(title);
}

void CFrameWnd::GetPaneRect(RECT* r) {
    *r = layout_bars(this, m_listControlBars, false);
}

void CFrameWnd::RecalcLayout(BOOL) {
    // Moving the bars and the pane can send messages that ask for a layout again; the flag stops
    // that recursion.
    if (m_bInRecalcLayout || !m_hWnd) return;
    m_bInRecalcLayout = TRUE;
    RECT r = layout_bars(this, m_listControlBars, true);
    if (HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST))
        ::MoveWindow(pane, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    m_bInRecalcLayout = FALSE;
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* info) {
    // TRUE from any stage ends the routing, so a view can take over a command that the frame or
    // the application would also handle.
    if (CView* view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra, info))
        return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, info)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, info);
}

BOOL CFrameWnd::OnCommand(WPARAM wp, LPARAM lp) {
    return CWnd::OnCommand(wp, lp);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
    // Accelerators concern keyboard messages alone, so the rest pass at once. TRUE tells the
    // caller that the message is used up.
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    return m_hAccelTable && ::TranslateAccelerator(m_hWnd, m_hAccelTable, msg);
}

// Runs just before a popup opens and lets the command handlers set the state of each item, so
// nothing has to keep menus current in between.
void CFrameWnd::OnInitMenuPopup(HMENU popup, UINT, BOOL system) {
    Default();
    // The system menu's items are looked after by the system.
    if (system) return;
    const int n = ::GetMenuItemCount(popup);
    for (int i = 0; i < n; ++i) {
        const UINT id = ::GetMenuItemID(popup, i);
        // Separators report 0 and submenus report -1. Ids from AFX_IDM_FIRST_MDICHILD up are the
        // window list that the MDI client adds to the menu.
        if (id == 0 || id == UINT(-1) || id >= AFX_IDM_FIRST_MDICHILD) continue;
        CCmdUI ui;
        ui.m_hMenu = popup;
        ui.m_nIndex = UINT(i);
        ui.m_nIndexMax = UINT(n);
        ui.m_nID = id;
        ui.DoUpdate(this, m_bAutoMenuEnable && id < 0xF000);
    }
}

void CFrameWnd::OnMenuSelect(UINT item, UINT flags, HMENU menu) {
    // This pair of values is how the system says that the menu has closed, so the idle text
    // returns.
    if (flags == 0xFFFF && menu == 0) {
        m_nIDTracking = 0;
        SetMessageText(AFX_IDS_IDLEMESSAGE);
    } else if (flags & (MF_SEPARATOR | MF_POPUP | MF_SYSMENU)) {
        // Forgetting the last item makes its prompt appear again when the selection comes back to
        // it.
        m_nIDTracking = 0;
        SetMessageText("");
    } else if (item != m_nIDTracking) {
        m_nIDTracking = item;
        SetMessageText(item);
    }
    Default();
}

LRESULT CFrameWnd::OnSetMessageString(WPARAM id, LPARAM text) {
    // A text wins over the id, which is looked up when no text is given.
    if (text) {
        SetMessageText(reinterpret_cast<const char*>(text));
    } else {
        SetMessageText(UINT(id));
    }
    return 0;
}

LRESULT CFrameWnd::OnIdleUpdateCmdUIMsg(WPARAM, LPARAM) {
    OnIdleUpdateCmdUI();
    return 0;
}

// Looks in the program's strings first, then in the standard prompts, then through AfxLoadString.
// Only the part before a newline is shown: "Save the file\nSave" gives "Save the file".
void CFrameWnd::GetMessageString(UINT id, CString& out) const {
    CString s;
    if (s.LoadString(id)) {
        const int nl = s.Find('\n');
        out = nl < 0 ? s : s.Left(nl);
        return;
    }
    if (const char* p = afx::standard_prompt(id)) {
        out = p;
        return;
    }
    out = AfxLoadString(id);
}

void CFrameWnd::SetMessageText(const char* text) {
    CFrameWnd* top = GetTopLevelFrame();
    // The text goes to the top-level frame, so an MDI child's prompts show in the main window's
    // status bar. The comparison with this ends the forwarding.
    if (top && top != this) {
        top->SetMessageText(text);
        return;
    }
    if (CControlBar* bar = GetControlBar(AFX_IDW_STATUS_BAR))
        if (bar->IsKindOf(RUNTIME_CLASS(CStatusBar)))
            static_cast<CStatusBar*>(bar)->SetPaneText(0, text);
}

void CFrameWnd::SetMessageText(UINT id) {
    CString s;
    GetMessageString(id, s);
    SetMessageText(s);
}

// Bars are found by their control id. A bar that has no window yet is passed over.
CControlBar* CFrameWnd::GetControlBar(UINT id) {
    for (CControlBar* bar : m_listControlBars)
        if (bar->m_hWnd && UINT(bar->GetDlgCtrlID()) == id) return bar;
    return nullptr;
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL) {
    if (!bar) return;
    // SW_SHOWNA shows the bar without taking the activation from the current window.
    bar->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
    RecalcLayout();
}

void CFrameWnd::AddControlBar(CControlBar* bar) {
    // A bar listed twice would have its height taken off twice in the layout.
    if (std::find(m_listControlBars.begin(), m_listControlBars.end(), bar) ==
        m_listControlBars.end())
        m_listControlBars.push_back(bar);
}

void CFrameWnd::RemoveControlBar(CControlBar* bar) {
    std::erase(m_listControlBars, bar);
}

void CFrameWnd::OnIdleUpdateCmdUI() {
    if (!m_hWnd) return;
    // Hidden bars are skipped, since their state cannot be seen.
    for (CControlBar* bar : m_listControlBars)
        if (bar->m_hWnd && bar->IsWindowVisible()) bar->OnUpdateCmdUI(this, TRUE);
}

// The command id doubles as the bar's control id. FALSE for an unknown bar lets the command travel
// on to other handlers.
BOOL CFrameWnd::OnBarCheck(UINT id) {
    CControlBar* bar = GetControlBar(id);
    if (!bar) return FALSE;
    ShowControlBar(bar, !bar->IsWindowVisible());
    return TRUE;
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* ui) {
    if (CControlBar* bar = GetControlBar(ui->m_nID)) {
        ui->SetCheck(bar->IsWindowVisible() ? 1 : 0);
        return;
    }
    // No bar with this id here, so another target may still set the item's state.
    ui->ContinueRouting();
}

// ---- MDI frame

BEGIN_MESSAGE_MAP(CMDIFrameWnd, CFrameWnd)
ON_COMMAND_RANGE(ID_WINDOW_ARRANGE, ID_WINDOW_TILE_VERT, OnWindowCommand)
ON_UPDATE_COMMAND_UI_RANGE(ID_WINDOW_ARRANGE, ID_WINDOW_TILE_VERT, OnUpdateMDIWindowCmd)
END_MESSAGE_MAP()

BOOL CMDIFrameWnd::LoadFrame(UINT resource_id, DWORD style, CWnd* parent, CCreateContext* context) {
    // Clipping the children keeps the frame from painting over its client window.
    return CFrameWnd::LoadFrame(resource_id, style | WS_CLIPCHILDREN, parent, context);
}

// Finds the popup to which the client adds its window list: the first that holds one of the window
// commands. Failing that it takes the last but one, so a bar of 5 entries gives index 3; with
// fewer than 2 entries the result is null.
HMENU CMDIFrameWnd::GetWindowMenuPopup(HMENU bar) {
    if (!bar) return 0;
    const int n = ::GetMenuItemCount(bar);
    for (int i = 0; i < n; ++i) {
        HMENU popup = ::GetSubMenu(bar, i);
        if (!popup) continue;
        const int items = ::GetMenuItemCount(popup);
        for (int k = 0; k < items; ++k) {
            const UINT id = ::GetMenuItemID(popup, k);
            if (id >= ID_WINDOW_NEW && id <= ID_WINDOW_TILE_VERT) return popup;
        }
    }
    return n >= 2 ? ::GetSubMenu(bar, n - 2) : HMENU(0);
}

// The context is not used here, because in an MDI program the views belong to the children.
BOOL CMDIFrameWnd::OnCreateClient(LPCREATESTRUCT cs, CCreateContext*) {
    return CreateClient(cs, GetWindowMenuPopup(m_hMenuDefault));
}

// The client window gets the id of the first pane, the place a view has in a single frame. It
// starts with no size and is fitted by RecalcLayout.
BOOL CMDIFrameWnd::CreateClient(LPCREATESTRUCT, HMENU window_menu) {
    CLIENTCREATESTRUCT ccs{window_menu, AFX_IDM_FIRST_MDICHILD};
    m_hWndMDIClient =
        ::CreateWindowEx(0, "MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0,
                         0, m_hWnd, HMENU(AFX_IDW_PANE_FIRST), AfxGetInstanceHandle(), &ccs);
    return m_hWndMDIClient != 0;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* maximized) const {
    if (maximized) *maximized = FALSE;
    if (!m_hWndMDIClient) return nullptr;
    const LRESULT r = ::SendMessage(m_hWndMDIClient, WM_MDIGETACTIVE, 0, 0);
    // The reply packs two values: the child's handle in the low word and its maximized state in
    // the high word. With no child, or a window of another class, the result is null and maximized
    // stays FALSE.
    CWnd* w = CWnd::FromHandlePermanent(HWND(LOWORD(r)));
    if (!w || !w->IsKindOf(RUNTIME_CLASS(CMDIChildWnd))) return nullptr;
    if (maximized) *maximized = HIWORD(r) != 0;
    return static_cast<CMDIChildWnd*>(w);
}

void CMDIFrameWnd::MDIActivate(CWnd* child) {
    if (child) ::SendMessage(m_hWndMDIClient, WM_MDIACTIVATE, WPARAM(child->m_hWnd), 0);
}
void CMDIFrameWnd::MDINext() {
    ::SendMessage(m_hWndMDIClient, WM_MDINEXT, 0, 0);
}
void CMDIFrameWnd::MDICascade() {
    ::SendMessage(m_hWndMDIClient, WM_MDICASCADE, 0, 0);
}
void CMDIFrameWnd::MDITile(int how) {
    ::SendMessage(m_hWndMDIClient, WM_MDITILE, WPARAM(how), 0);
}
void CMDIFrameWnd::MDIIconArrange() {
    ::SendMessage(m_hWndMDIClient, WM_MDIICONARRANGE, 0, 0);
}
void CMDIFrameWnd::MDIMaximize(CWnd* child) {
    if (child) ::SendMessage(m_hWndMDIClient, WM_MDIMAXIMIZE, WPARAM(child->m_hWnd), 0);
}
void CMDIFrameWnd::MDIRestore(CWnd* child) {
    if (child) ::SendMessage(m_hWndMDIClient, WM_MDIRESTORE, WPARAM(child->m_hWnd), 0);
}

// Returns the previous menu, which is not destroyed here. The bar has to be redrawn explicitly, as
// the message does not do that.
HMENU CMDIFrameWnd::MDISetMenu(HMENU menu, HMENU window_menu) {
    const HMENU old =
        HMENU(::SendMessage(m_hWndMDIClient, WM_MDISETMENU, FALSE, MAKELPARAM(menu, window_menu)));
    ::DrawMenuBar(m_hWnd);
    return old;
}

void CMDIFrameWnd::OnUpdateFrameMenu(HMENU alternate) {
    CMDIChildWnd* child = MDIGetActive();
    // The active child's menu comes first, then the alternate, then the frame's own.
    HMENU menu = child && child->m_hMenuShared ? child->m_hMenuShared
                                               : (alternate ? alternate : m_hMenuDefault);
    if (menu) MDISetMenu(menu, GetWindowMenuPopup(menu));
}

// With no active child the frame itself is the answer, so callers need no test for null.
CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
    CMDIChildWnd* child = MDIGetActive();
    return child ? static_cast<CFrameWnd*>(child) : this;
}

CView* CMDIFrameWnd::GetActiveView() const {
    CMDIChildWnd* child = MDIGetActive();
    return child ? child->GetActiveView() : nullptr;
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* info) {
    // The active child (its view, its document, itself), this frame, the application.
    if (CMDIChildWnd* child = MDIGetActive(); child && child->OnCmdMsg(nID, nCode, pExtra, info))
        return TRUE;
    // Calls CWnd's routing and not CFrameWnd's, which would start again at a view and ask the
    // application too.
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, info)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, info);
}

BOOL CMDIFrameWnd::PreTranslateMessage(MSG* msg) {
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    // The child's keys come before the MDI system keys and the frame's own table, so a document
    // type can redefine a key. They are translated for the frame's window, so the command takes
    // the frame's full route.
    if (CMDIChildWnd* child = MDIGetActive();
        child && child->m_hAccelTable && ::TranslateAccelerator(m_hWnd, child->m_hAccelTable, msg))
        return TRUE;
    if (m_hWndMDIClient && ::TranslateMDISysAccel(m_hWndMDIClient, msg)) return TRUE;
    return m_hAccelTable && ::TranslateAccelerator(m_hWnd, m_hAccelTable, msg);
}

// DefFrameProc has to get what is left over, because it passes on what the client window needs,
// such as choices from the window list.
LRESULT CMDIFrameWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    return ::DefFrameProc(m_hWnd, m_hWndMDIClient, msg, wp, lp);
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL add_to_title) {
    if (!(m_dwFrameStyle & FWS_ADDTOTITLE) || !add_to_title) return;
    CString title = m_strTitle;
    if (CMDIChildWnd* child = MDIGetActive())
        if (CDocument* doc = child->GetActiveDocument()) title = title + " - " + doc->GetTitle();
    SetWindowText(title);
}

void CMDIFrameWnd::RecalcLayout(BOOL) {
    if (m_bInRecalcLayout || !m_hWnd) return;
    m_bInRecalcLayout = TRUE;
    RECT r = layout_bars(this, m_listControlBars, true);
    // The space between the bars goes to the client window, which arranges the children within it.
    if (m_hWndMDIClient)
        ::MoveWindow(m_hWndMDIClient, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    m_bInRecalcLayout = FALSE;
}

void CMDIFrameWnd::OnWindowCommand(UINT id) {
    switch (id) {
    case ID_WINDOW_ARRANGE:
        MDIIconArrange();
        break;
    case ID_WINDOW_CASCADE:
        MDICascade();
        break;
    case ID_WINDOW_TILE_HORZ:
        MDITile(MDITILE_HORIZONTAL);
        break;
    case ID_WINDOW_TILE_VERT:
        MDITile(MDITILE_VERTICAL);
        break;
    default:
        break;
    }
}

// Without an active child there is nothing to arrange, so the items are greyed.
void CMDIFrameWnd::OnUpdateMDIWindowCmd(CCmdUI* ui) {
    ui->Enable(MDIGetActive() != nullptr);
}

// ---- MDI child

BEGIN_MESSAGE_MAP(CMDIChildWnd, CFrameWnd)
ON_WM_MDIACTIVATE()
ON_WM_SIZE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CMDIChildWnd::LoadFrame(UINT resource_id, DWORD style, CWnd* parent, CCreateContext* context) {
    m_nIDHelp = resource_id;
    HINSTANCE inst = AfxGetResourceHandle();
    // A template has already filled in these two handles, so its children share one menu and one
    // table. They are loaded here just for a child made without one.
    if (!m_hMenuShared) m_hMenuShared = ::LoadMenu(inst, MAKEINTRESOURCE(resource_id));
    if (!m_hAccelTable) m_hAccelTable = ::LoadAccelerators(inst, MAKEINTRESOURCE(resource_id));
    CWnd* owner = parent ? parent : AfxGetMainWnd();
    // An MDI child can live in an MDI frame alone; any other parent makes the creation fail.
    if (!owner || !owner->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd))) return FALSE;
    const char* cls = RegisterFrameworkClass("AfxMDIChild", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                             HBRUSH(COLOR_WINDOW + 1));
    return Create(cls, "", style, rectDefault, static_cast<CMDIFrameWnd*>(owner), context);
}

BOOL CMDIChildWnd::Create(const char* class_name, const char* title, DWORD style, const RECT& rect,
                          CMDIFrameWnd* parent, CCreateContext* context) {
    // The client window creates the child, so it has to exist already.
    if (!parent || !parent->m_hWndMDIClient) return FALSE;
    m_dwFrameStyle = style;
    m_strTitle = title ? title : "";
    if (!class_name)
        class_name = RegisterFrameworkClass("AfxMDIChild", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                            HBRUSH(COLOR_WINDOW + 1));
    MDICREATESTRUCT mcs{};
    mcs.szClass = class_name;
    mcs.szTitle = m_strTitle;
    mcs.hOwner = AfxGetInstanceHandle();
    if (is_default_rect(rect)) {
        mcs.x = mcs.y = mcs.cx = mcs.cy = CW_USEDEFAULT;
    } else {
        mcs.x = rect.left;
        mcs.y = rect.top;
        mcs.cx = int16_t(rect.right - rect.left);
        mcs.cy = int16_t(rect.bottom - rect.top);
    }
    // The child starts hidden, and ActivateFrame shows it later, once the document is in place.
    // FWS_ADDTOTITLE is the framework's own flag and stays out of the system's style.
    mcs.style = LONG(style & ~(FWS_ADDTOTITLE | WS_VISIBLE));
    mcs.lParam = LPARAM(context);
    m_pCreating = context;
    CWnd* outer = afx::creating();
    // The client creates the window while it handles WM_MDICREATE. Marking this object as pending
    // lets the new window be bound to it.
    afx::set_creating(this);
    const HWND h = HWND(::SendMessage(parent->m_hWndMDIClient, WM_MDICREATE, 0, LPARAM(&mcs)));
    if (afx::creating() == this) afx::set_creating(outer);
    m_pCreating = nullptr;
    return h && m_hWnd == h;
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
    // The direct parent is the client window, and the frame is the parent of that.
    CWnd* w = CWnd::FromHandlePermanent(::GetParent(::GetParent(m_hWnd)));
    return w && w->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd)) ? static_cast<CMDIFrameWnd*>(w) : nullptr;
}

// Goes through the client window, which has to know that the child is leaving to activate another
// one and update its window list.
void CMDIChildWnd::MDIDestroy() {
    if (m_hWnd) ::SendMessage(::GetParent(m_hWnd), WM_MDIDESTROY, WPARAM(m_hWnd), 0);
}
void CMDIChildWnd::MDIActivate() {
    if (m_hWnd) ::SendMessage(::GetParent(m_hWnd), WM_MDIACTIVATE, WPARAM(m_hWnd), 0);
}
void CMDIChildWnd::MDIMaximize() {
    if (m_hWnd) ::SendMessage(::GetParent(m_hWnd), WM_MDIMAXIMIZE, WPARAM(m_hWnd), 0);
}
void CMDIChildWnd::MDIRestore() {
    if (m_hWnd) ::SendMessage(::GetParent(m_hWnd), WM_MDIRESTORE, WPARAM(m_hWnd), 0);
}

BOOL CMDIChildWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    // The frame deletes itself when its window goes, so no member is used after this call.
    MDIDestroy();
    return TRUE;
}

// A hidden child is shown in the state asked for, or normally with -1. A visible one keeps its
// state with -1, so a maximized child stays maximized.
void CMDIChildWnd::ActivateFrame(int show) {
    if (!IsWindowVisible()) {
        ShowWindow(show == -1 ? SW_SHOW : show);
    } else if (show != -1) {
        ShowWindow(show);
    }
    MDIActivate();
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL add_to_title) {
    if ((m_dwFrameStyle & FWS_ADDTOTITLE) && add_to_title)
        if (CDocument* doc = GetActiveDocument()) SetWindowText(doc->GetTitle());
    // The main title names the active child's document, so it has to be refreshed as well.
    if (CMDIFrameWnd* frame = GetMDIFrame()) frame->OnUpdateFrameTitle(add_to_title);
}

BOOL CMDIChildWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* info) {
    if (CView* view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra, info))
        return TRUE;
    // Stops short of the application: the MDI frame calls this first, then tries itself and asks
    // the application last.
    return CWnd::OnCmdMsg(nID, nCode, pExtra, info);
}

BOOL CMDIChildWnd::PreTranslateMessage(MSG*) {
    return FALSE; // the MDI frame translates, the child's table first
}

// DefMDIChildProc does the child's share of the MDI work, such as maximizing within the client,
// which the plain default would not.
LRESULT CMDIChildWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    return ::DefMDIChildProc(m_hWnd, msg, wp, lp);
}

void CMDIChildWnd::OnMDIActivate(BOOL activate, CWnd* activated, CWnd*) {
    Default();
    CMDIFrameWnd* frame = GetMDIFrame();
    if (!frame) return;
    if (activate) {
        HMENU menu = m_hMenuShared ? m_hMenuShared : frame->m_hMenuDefault;
        if (menu) frame->MDISetMenu(menu, CMDIFrameWnd::GetWindowMenuPopup(menu));
        frame->OnUpdateFrameTitle(TRUE);
    } else if (!activated) {
        frame->OnUpdateFrameMenu();
    }
}

void CMDIChildWnd::OnSize(UINT type, int cx, int cy) {
    CFrameWnd::OnSize(type, cx, cy);
}

void CMDIChildWnd::OnDestroy() {
    // Fetched before the base handler runs, while the child is still sure to be linked to its
    // parents.
    CMDIFrameWnd* frame = GetMDIFrame();
    CFrameWnd::OnDestroy();
    // This window is still among the client's children while it is being destroyed, so the search
    // leaves it out. Windows without a permanent object, such as the titles of icons, do not count
    // as children either.
    if (!frame || !frame->m_hWndMDIClient) return;
    // The last child gone: the frame's own menu comes back.
    for (HWND c = ::GetWindow(frame->m_hWndMDIClient, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (c != m_hWnd && CWnd::FromHandlePermanent(c)) return;
    if (frame->m_hMenuDefault)
        frame->MDISetMenu(frame->m_hMenuDefault,
                          CMDIFrameWnd::GetWindowMenuPopup(frame->m_hMenuDefault));
}
