// Views and scrolling views.
#include "internal.h"

#include <algorithm>

// Ties a window to a document and, for scrolling views, keeps an offset into content larger than
// the window. A view joins its document during WM_CREATE and leaves it in its destructor; it
// deletes itself once its window is gone, so it must be allocated with new. Painting runs
// OnPrepareDC before OnDraw, which lets CScrollView move the origin so that drawing uses content
// coordinates. Scroll messages end in ScrollToPosition and size changes in UpdateBars, and both
// clamp m_pos.
IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMsg)
END_MESSAGE_MAP()

CView::~CView() {
    if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = RegisterFrameworkClass("AfxView", CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                              HBRUSH(COLOR_WINDOW + 1));
    return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT cs) {
    if (CWnd::OnCreate(cs) == -1) return -1;
    // The cast is unchecked: whoever creates a view window must pass a CCreateContext or null as
    // the creation parameter.
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
    return 0;
}

void CView::OnDestroy() {
    // The frame must drop its pointer now, because the view is deleted after WM_NCDESTROY.
    if (CFrameWnd* frame = GetParentFrame())
        if (frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
    CWnd::OnDestroy();
}

void CView::PostNcDestroy() {
    // Reported before the delete, so that code which called afx::watch can learn that its pointer
    // is dead.
    afx::note_deleted(this);
    delete this;
}

void CView::OnPaint() {
    CPaintDC dc(this);
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

LRESULT CView::OnInitialUpdateMsg(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CView::OnInitialUpdate() {
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView*, LPARAM, CObject*) {
    Invalidate(TRUE);
}

void CView::OnPrepareDC(CDC*) {}

void CView::OnActivateView(BOOL activate, CView* activated, CView*) {
    if (activate && activated == this && m_hWnd) ::SetFocus(m_hWnd);
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* info) {
    // The view's own handlers come first, then the document's. Update queries take the same route
    // as commands.
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, info)) return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra, info);
}

const SIZE CScrollView::sizeDefault = {0, 0};

BEGIN_MESSAGE_MAP(CScrollView, CView)
ON_WM_SIZE()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

void CScrollView::SetScrollSizes(int map_mode, SIZE total, const SIZE& page, const SIZE& line) {
    m_nMapMode = map_mode;
    m_totalLog = total;
    // A page of 0 by 0 becomes a tenth of the total, and a line of 0 by 0 a tenth of the page: a
    // total of 1000 by 500 gives pages of 100 by 50 and lines of 10 by 5.
    m_pageDev = (page.cx || page.cy) ? CSize(page) : CSize(total.cx / 10, total.cy / 10);
    m_lineDev = (line.cx || line.cy) ? CSize(line) : CSize(m_pageDev.cx / 10, m_pageDev.cy / 10);
    if (m_hWnd) UpdateBars();
}

void CScrollView::UpdateBars() {
    // Showing or hiding a bar changes the client area, and the resulting WM_SIZE comes back here
    // through OnSize. The nested call only leaves a note for the running loop.
    if (m_bInsideUpdate) {
        m_bPendingUpdate = true; // sizes set while a bar came or went: one more round
        return;
    }
    m_bInsideUpdate = true;
    // The limit stops bars that keep changing each other from looping forever.
    for (int round = 0; round < 4; ++round) {
        m_bPendingUpdate = false;
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        const int vbar = ::GetSystemMetrics(SM_CXVSCROLL), hbar = ::GetSystemMetrics(SM_CYHSCROLL);
        const DWORD style = GetStyle();
        // The room without bars.
        int cx = client.right + ((style & WS_VSCROLL) ? vbar : 0);
        int cy = client.bottom + ((style & WS_HSCROLL) ? hbar : 0);
        bool need_h = m_totalLog.cx > cx, need_v = m_totalLog.cy > cy;
        // One bar takes room from the other axis and may make the second bar necessary. With
        // 16-pixel bars, room of 300 by 200 and a total of 290 by 250, the vertical bar leaves a
        // width of 284, so the horizontal one is needed too; max_x is then 6 and max_y 66.
        if (need_h && !need_v) need_v = m_totalLog.cy > cy - hbar;
        if (need_v && !need_h) need_h = m_totalLog.cx > cx - vbar;
        const int view_cx = cx - (need_v ? vbar : 0), view_cy = cy - (need_h ? hbar : 0);
        const int max_x = need_h ? m_totalLog.cx - view_cx : 0;
        const int max_y = need_v ? m_totalLog.cy - view_cy : 0;
        // A larger window or smaller total can leave the old position past the new end, so it is
        // pulled back, and the picture is moved with it below.
        CPoint pos(std::clamp(int(m_pos.x), 0, std::max(0, max_x)),
                   std::clamp(int(m_pos.y), 0, std::max(0, max_y)));
        ::ShowScrollBar(m_hWnd, SB_HORZ, need_h);
        ::ShowScrollBar(m_hWnd, SB_VERT, need_v);
        if (need_h) {
            ::SetScrollRange(m_hWnd, SB_HORZ, 0, max_x, FALSE);
            ::SetScrollPos(m_hWnd, SB_HORZ, pos.x, TRUE);
        }
        if (need_v) {
            ::SetScrollRange(m_hWnd, SB_VERT, 0, max_y, FALSE);
            ::SetScrollPos(m_hWnd, SB_VERT, pos.y, TRUE);
        }
        if (pos.x != m_pos.x || pos.y != m_pos.y) {
            ::ScrollWindow(m_hWnd, m_pos.x - pos.x, m_pos.y - pos.y, nullptr, nullptr);
            m_pos = pos;
        }
        if (!m_bPendingUpdate) break;
    }
    m_bInsideUpdate = false;
}

void CScrollView::ScrollToPosition(POINT pt) {
    int16_t lo = 0, max_x = 0, max_y = 0;
    const DWORD style = GetStyle();
    if (style & WS_HSCROLL) ::GetScrollRange(m_hWnd, SB_HORZ, &lo, &max_x);
    if (style & WS_VSCROLL) ::GetScrollRange(m_hWnd, SB_VERT, &lo, &max_y);
    // An axis without a bar is pinned to 0.
    if (!(style & WS_HSCROLL)) max_x = 0;
    if (!(style & WS_VSCROLL)) max_y = 0;
    CPoint pos(std::clamp(int(pt.x), 0, std::max(0, int(max_x))),
               std::clamp(int(pt.y), 0, std::max(0, int(max_y))));
    if (pos.x == m_pos.x && pos.y == m_pos.y) return;
    ::ScrollWindow(m_hWnd, m_pos.x - pos.x, m_pos.y - pos.y, nullptr, nullptr);
    // Must be set before the uncovered strip is painted, since OnPrepareDC takes the origin from
    // it.
    m_pos = pos;
    if (style & WS_HSCROLL) ::SetScrollPos(m_hWnd, SB_HORZ, pos.x, TRUE);
    if (style & WS_VSCROLL) ::SetScrollPos(m_hWnd, SB_VERT, pos.y, TRUE);
}

void CScrollView::OnPrepareDC(CDC* dc) {
    ::SetMapMode(dc->m_hDC, MM_TEXT);
    ::SetViewportOrg(dc->m_hDC, -m_pos.x, -m_pos.y);
}

void CScrollView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // Nothing is laid out while the map mode is zero; SetScrollSizes sets it.
    if (m_nMapMode) UpdateBars();
}

void CScrollView::scroll_axis(int bar, UINT code, UINT thumb) {
    const bool horz = bar == SB_HORZ;
    int pos = horz ? m_pos.x : m_pos.y;
    const int line = horz ? m_lineDev.cx : m_lineDev.cy;
    const int page = horz ? m_pageDev.cx : m_pageDev.cy;
    switch (code) {
    case SB_LINEUP:
        pos -= line;
        break;
    case SB_LINEDOWN:
        pos += line;
        break;
    case SB_PAGEUP:
        pos -= page;
        break;
    case SB_PAGEDOWN:
        pos += page;
        break;
    case SB_TOP:
        pos = 0;
        break;
    case SB_BOTTOM:
        // Larger than any 16-bit range; ScrollToPosition cuts it to the real end.
        pos = 0x7FFF;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        pos = int(int16_t(thumb));
        break;
    default:
        return;
    }
    // Starting from m_pos leaves the other axis unchanged.
    CPoint to = m_pos;
    (horz ? to.x : to.y) = int16_t(std::clamp(pos, 0, 0x7FFF));
    ScrollToPosition(to);
}

void CScrollView::OnHScroll(UINT code, UINT pos, CWnd*) {
    scroll_axis(SB_HORZ, code, pos);
}

void CScrollView::OnVScroll(UINT code, UINT pos, CWnd*) {
    scroll_axis(SB_VERT, code, pos);
}
