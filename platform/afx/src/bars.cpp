// Tool and status bars.
#include "internal.h"

#include <algorithm>

namespace {

// Shows rows of buttons or text panes in child windows and keeps them in step with the command
// handlers. The base class creates the window, registers it with a parent frame and paints the
// background and border lines before it calls the derived draw. Item rectangles are computed from
// m_items on demand, so painting, hit testing and invalidation agree. During an update, a CCmdUI
// object carries an item's index and id to the target, and the answers come back as style bits or
// text. A click on a button ends as WM_COMMAND sent to the parent window.
constexpr int kBarBorder = 3; // above and below the tool bar's buttons
constexpr int kBarLeft = 4;   // before the first button
constexpr int kSeparator = 8; // width of a gap
constexpr int kStatusHeight = 20;
constexpr UINT kPaneDisabled = 0x0001;

// Draws a one-pixel frame just inside r: light at the top left and dark at the bottom right when
// raised, the other way round when sunken. The old pen is selected back before the two pens are
// deleted, since GDI objects must not be deleted while selected.
void edge(HDC dc, const RECT& r, bool raised) {
    HPEN light = HPEN(::CreatePen(0, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT)));
    HPEN dark = HPEN(::CreatePen(0, 1, ::GetSysColor(COLOR_BTNSHADOW)));
    HGDIOBJ old = ::SelectObject(dc, raised ? light : dark);
    ::MoveTo(dc, r.left, r.bottom - 1);
    ::LineTo(dc, r.left, r.top);
    ::LineTo(dc, r.right - 1, r.top);
    ::SelectObject(dc, raised ? dark : light);
    ::LineTo(dc, r.right - 1, r.bottom - 1);
    ::LineTo(dc, r.left, r.bottom - 1);
    ::SelectObject(dc, old);
    ::DeleteObject(light);
    ::DeleteObject(dark);
}

class CToolCmdUI : public CCmdUI {
  public:
    void Enable(BOOL on) override {
        // DoUpdate reads this flag to learn whether the handler has settled the enabled state
        // itself.
        m_bEnableChanged = TRUE;
        auto* bar = static_cast<CToolBar*>(m_pOther);
        UINT style = bar->GetButtonStyle(int(m_nIndex)) & ~TBBS_DISABLED;
        // Disabling also clears the pressed look, so a button disabled while held down is drawn
        // raised.
        if (!on) style = (style | TBBS_DISABLED) & ~TBBS_PRESSED;
        bar->SetButtonStyle(int(m_nIndex), style);
    }
    // 0 clears both marks, 1 sets checked and 2 sets indeterminate; a button that gets here is
    // marked as a check box in each case.
    void SetCheck(int check) override {
        auto* bar = static_cast<CToolBar*>(m_pOther);
        UINT style = bar->GetButtonStyle(int(m_nIndex)) & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
        if (check == 1) style |= TBBS_CHECKED;
        if (check == 2) style |= TBBS_INDETERMINATE;
        bar->SetButtonStyle(int(m_nIndex), style | TBBS_CHECKBOX);
    }
    void SetText(const char*) override {}
};

} // namespace

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CControlBar::create_bar(CWnd* parent, DWORD style, UINT id) {
    const char* cls =
        RegisterFrameworkClass("AfxControlBar", CS_DBLCLKS, HBRUSH(COLOR_BTNFACE + 1));
    if (!CreateEx(0, cls, nullptr, style | WS_CHILD, 0, 0, 0, 0, parent ? parent->m_hWnd : HWND(0),
                  HMENU(id)))
        return FALSE;
    // Only a CFrameWnd becomes the dock site; under another parent the bar is created without one.
    // The bar is added before the layout is recalculated, so that the layout can count it.
    if (parent && parent->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
        m_pDockSite = static_cast<CFrameWnd*>(parent);
        m_pDockSite->AddControlBar(this);
        m_pDockSite->RecalcLayout();
    }
    return TRUE;
}

void CControlBar::PostNcDestroy() {
    // The window is gone by now, so the frame must drop its pointer to the bar.
    if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
    m_pDockSite = nullptr;
}

BOOL CControlBar::OnEraseBkgnd(HDC dc) {
    RECT r;
    GetClientRect(&r);
    // The brush is made from the current system colour each time, so a changed colour shows at the
    // next erase.
    HBRUSH face = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
    ::FillRect(dc, &r, face);
    ::DeleteObject(face);
    return TRUE;
}

void CControlBar::OnPaint() {
    CPaintDC dc(this);
    RECT r;
    GetClientRect(&r);
    HPEN dark = HPEN(::CreatePen(0, 1, ::GetSysColor(COLOR_BTNSHADOW)));
    HGDIOBJ old = ::SelectObject(dc, dark);
    const DWORD style = GetStyle();
    // LineTo leaves out its end point, so a line to r.right still ends on the last visible pixel.
    if (style & CBRS_BORDER_TOP) {
        ::MoveTo(dc, 0, 0);
        ::LineTo(dc, r.right, 0);
    }
    if (style & CBRS_BORDER_BOTTOM) {
        ::MoveTo(dc, 0, r.bottom - 1);
        ::LineTo(dc, r.right, r.bottom - 1);
    }
    ::SelectObject(dc, old);
    ::DeleteObject(dark);
    draw(dc);
}

// ---- Tool bar

BEGIN_MESSAGE_MAP(CToolBar, CControlBar)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CToolBar::~CToolBar() {
    if (m_hbmImages) ::DeleteObject(m_hbmImages);
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
    return create_bar(parent, style, id);
}

// The bar owns the bitmap and frees the former one before loading. If loading fails the handle is
// 0 and draw shows the button edges without images.
BOOL CToolBar::LoadBitmap(UINT id) {
    if (m_hbmImages) ::DeleteObject(m_hbmImages);
    m_hbmImages = ::LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
    return m_hbmImages != 0;
}

// Image numbers count buttons only: for a button, a separator and a button, the items are 0, 1 and
// 2 but the images used are 0 and 1. Null ids make plain buttons with id 0.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
    m_items.clear();
    int image = 0;
    for (int i = 0; i < count; ++i) {
        Item item;
        item.id = ids ? ids[i] : 0;
        if (ids && item.id == ID_SEPARATOR) {
            item.style = TBBS_SEPARATOR;
            item.width = kSeparator;
        } else {
            item.style = TBBS_BUTTON;
            item.image = image++;
        }
        m_items.push_back(item);
    }
    if (m_hWnd) Invalidate();
    return TRUE;
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
    m_sizeButton = button;
    m_sizeImage = image;
    if (m_pDockSite) m_pDockSite->RecalcLayout();
}

UINT CToolBar::GetItemID(int index) const {
    return index >= 0 && index < GetCount() ? m_items[size_t(index)].id : 0;
}

int CToolBar::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_items[size_t(i)].id == id && !(m_items[size_t(i)].style & TBBS_SEPARATOR)) return i;
    return -1;
}

UINT CToolBar::GetButtonStyle(int index) const {
    return index >= 0 && index < GetCount() ? m_items[size_t(index)].style : 0;
}

void CToolBar::SetButtonStyle(int index, UINT style) {
    // An unchanged style returns early, so repeated command updates do not repaint the button. An
    // index out of range is ignored.
    if (index < 0 || index >= GetCount() || m_items[size_t(index)].style == style) return;
    m_items[size_t(index)].style = style;
    if (m_hWnd) {
        RECT r;
        GetItemRect(index, &r);
        InvalidateRect(&r);
    }
}

// Each button advances x by its width less one, so neighbours share a pixel column. With buttons
// 24 wide, the first spans 4 to 28 and the second 27 to 51; a separator after them spans 50 to 58.
// An index past the end gives the place where one more button would go.
void CToolBar::GetItemRect(int index, RECT* r) const {
    int x = kBarLeft;
    for (int i = 0; i < index && i < GetCount(); ++i) {
        const Item& it = m_items[size_t(i)];
        x += (it.style & TBBS_SEPARATOR) ? it.width : m_sizeButton.cx - 1;
    }
    const Item* it = index >= 0 && index < GetCount() ? &m_items[size_t(index)] : nullptr;
    const int w = it && (it->style & TBBS_SEPARATOR) ? it->width : m_sizeButton.cx;
    ::SetRect(r, x, kBarBorder, x + w, kBarBorder + m_sizeButton.cy);
}

// The border counts twice, so buttons 22 high give a bar 28 high.
int CToolBar::CalcHeight() const {
    return m_sizeButton.cy + 2 * kBarBorder;
}

// Where two buttons share a column, the lower index wins because the search runs from the left.
// Separators and empty space give -1.
int CToolBar::hit(CPoint p) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (m_items[size_t(i)].style & TBBS_SEPARATOR) continue;
        RECT r;
        GetItemRect(i, &r);
        if (::PtInRect(&r, p)) return i;
    }
    return -1;
}

void CToolBar::OnLButtonDown(UINT, CPoint p) {
    const int i = hit(p);
    if (i < 0 || (m_items[size_t(i)].style & TBBS_DISABLED)) return;
    // Remembered until the button is released; the capture taken below brings that message here
    // even when the cursor has left the bar.
    m_iPressed = i;
    SetButtonStyle(i, m_items[size_t(i)].style | TBBS_PRESSED);
    ::SetCapture(m_hWnd);
}

void CToolBar::OnLButtonUp(UINT, CPoint p) {
    if (m_iPressed < 0) return;
    const int pressed = m_iPressed;
    // Cleared before the command is sent, so a handler that runs its own message loop finds no
    // press pending.
    m_iPressed = -1;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    SetButtonStyle(pressed, m_items[size_t(pressed)].style & ~TBBS_PRESSED);
    // Releasing elsewhere cancels the click, and so does a button that was disabled while held
    // down.
    if (hit(p) != pressed || (m_items[size_t(pressed)].style & TBBS_DISABLED)) return;
    // As a menu command of the frame.
    ::SendMessage(::GetParent(m_hWnd), WM_COMMAND, WPARAM(m_items[size_t(pressed)].id), 0);
}

// One CToolCmdUI serves all buttons in turn. Its Enable and SetCheck write straight to the bar's
// items, so there is nothing to copy back afterwards.
void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_none) {
    CToolCmdUI ui;
    ui.m_pOther = this;
    ui.m_nIndexMax = UINT(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        if (m_items[size_t(i)].style & TBBS_SEPARATOR) continue;
        ui.m_nIndex = UINT(i);
        ui.m_nID = m_items[size_t(i)].id;
        ui.DoUpdate(target, disable_if_none);
    }
}

// The images lie side by side in one bitmap: with images 16 wide, image 2 starts at x 32. A
// disabled button gets its edge but no image.
void CToolBar::draw(HDC dc) {
    HDC images = m_hbmImages ? ::CreateCompatibleDC(dc) : HDC(0);
    HGDIOBJ old = images ? ::SelectObject(images, m_hbmImages) : HGDIOBJ(0);
    for (int i = 0; i < GetCount(); ++i) {
        const Item& it = m_items[size_t(i)];
        if (it.style & TBBS_SEPARATOR) continue;
        RECT r;
        GetItemRect(i, &r);
        // Pressed and checked buttons look alike: a sunken edge and the image one pixel right and
        // down. A 16-wide image in a 24-wide button starts at offset 4, or 5 when down.
        const bool down = it.style & (TBBS_PRESSED | TBBS_CHECKED);
        edge(dc, r, !down);
        if (images && !(it.style & TBBS_DISABLED)) {
            const int x = r.left + (m_sizeButton.cx - m_sizeImage.cx) / 2 + (down ? 1 : 0);
            const int y = r.top + (m_sizeButton.cy - m_sizeImage.cy) / 2 + (down ? 1 : 0);
            ::BitBlt(dc, x, y, m_sizeImage.cx, m_sizeImage.cy, images, it.image * m_sizeImage.cx, 0,
                     SRCCOPY);
        }
    }
    if (images) {
        ::SelectObject(images, old);
        ::DeleteDC(images);
    }
}

// ---- Status bar

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
END_MESSAGE_MAP()

namespace {
class CStatusCmdUI : public CCmdUI {
  public:
    void Enable(BOOL on) override;
    void SetCheck(int) override {}
    void SetText(const char* text) override {
        static_cast<CStatusBar*>(m_pOther)->SetPaneText(int(m_nIndex), text);
    }
    // Borrowed from OnUpdateCmdUI and required before DoUpdate, because Enable writes through it.
    std::vector<UINT>* styles = nullptr;
};
} // namespace

void CStatusCmdUI::Enable(BOOL on) {
    m_bEnableChanged = TRUE;
    UINT& style = (*styles)[m_nIndex];
    const UINT next = on ? (style & ~kPaneDisabled) : (style | kPaneDisabled);
    // The bar is invalidated only on a real change, which keeps repeated updates from repainting
    // it.
    if (next != style) {
        style = next;
        m_pOther->Invalidate();
    }
}

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
    return create_bar(parent, style, id);
}

// A pane's width is fixed here from its indicator text plus 8, and is at least 24: a text 30 wide
// gives 38, one 10 wide gives 24. Later texts do not widen the pane.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
    m_items.clear();
    // Without a window this gives the screen's DC, so the texts can be measured before the bar is
    // created.
    HDC dc = ::GetDC(m_hWnd);
    for (int i = 0; i < count; ++i) {
        Item item;
        item.id = ids ? ids[i] : 0;
        if (item.id == ID_SEPARATOR && i == 0) item.text = AfxLoadString(AFX_IDS_IDLEMESSAGE);
        if (item.id != ID_SEPARATOR) {
            item.text = AfxLoadString(item.id);
            SIZE size{0, 0};
            ::GetTextExtentPoint(dc, item.text, item.text.GetLength(), &size);
            item.width = std::max<int>(size.cx + 8, 24);
        }
        m_items.push_back(item);
    }
    ::ReleaseDC(m_hWnd, dc);
    if (m_hWnd) Invalidate();
    return TRUE;
}

UINT CStatusBar::GetItemID(int index) const {
    return index >= 0 && index < GetCount() ? m_items[size_t(index)].id : 0;
}

int CStatusBar::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_items[size_t(i)].id == id) return i;
    return -1;
}

BOOL CStatusBar::SetPaneText(int index, const char* text, BOOL update) {
    if (index < 0 || index >= GetCount()) return FALSE;
    Item& it = m_items[size_t(index)];
    // The same text counts as success without a repaint, and null compares as empty. FALSE is
    // returned just for an index out of range.
    if (it.text == (text ? text : "")) return TRUE;
    it.text = text;
    if (update && m_hWnd) {
        RECT r;
        GetItemRect(index, &r);
        InvalidateRect(&r);
    }
    return TRUE;
}

void CStatusBar::GetPaneText(int index, CString& out) const {
    out = index >= 0 && index < GetCount() ? m_items[size_t(index)].text : CString();
}

CString CStatusBar::GetPaneText(int index) const {
    CString s;
    GetPaneText(index, s);
    return s;
}

// Lays out all panes and then picks one, since each place depends on the others. In a client area
// 400 wide with a separator and two panes of 40, the last spans 358 to 398, the one before it 314
// to 354 and the separator 2 to 310.
void CStatusBar::GetItemRect(int index, RECT* r) const {
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    // Bottom is kept from rising above top, so a very low window gives panes of no height.
    const int top = 3, bottom = std::max<int>(top, client.bottom - 2);
    // Fixed panes from the right; the separator pane takes what is left.
    int right = client.right - 2;
    std::vector<RECT> rects(m_items.size());
    for (int i = GetCount() - 1; i >= 0; --i) {
        const Item& it = m_items[size_t(i)];
        if (it.id == ID_SEPARATOR) continue;
        ::SetRect(&rects[size_t(i)], right - it.width, top, right, bottom);
        right -= it.width + 4;
    }
    int left = 2;
    for (int i = 0; i < GetCount(); ++i) {
        // This pass must come second, because right is known once all fixed panes are placed. A
        // second separator gets an empty rectangle, as the first takes the whole space.
        if (m_items[size_t(i)].id != ID_SEPARATOR) continue;
        ::SetRect(&rects[size_t(i)], left, top, std::max(left, right), bottom);
        left = right;
    }
    if (index >= 0 && index < GetCount()) {
        *r = rects[size_t(index)];
    } else {
        ::SetRectEmpty(r);
    }
}

int CStatusBar::CalcHeight() const {
    return kStatusHeight;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disable_if_none) {
    std::vector<UINT> styles;
    for (const Item& it : m_items)
        styles.push_back(it.style);
    CStatusCmdUI ui;
    ui.m_pOther = this;
    ui.styles = &styles;
    ui.m_nIndexMax = UINT(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        if (m_items[size_t(i)].id == ID_SEPARATOR) continue;
        ui.m_nIndex = UINT(i);
        ui.m_nID = m_items[size_t(i)].id;
        // A pane without a handler is blanked (disabled).
        ui.DoUpdate(target, disable_if_none);
    }
    // Enable has changed just the copy; it is stored here before the invalidated bar handles its
    // next WM_PAINT.
    for (size_t i = 0; i < styles.size() && i < m_items.size(); ++i)
        m_items[i].style = styles[i];
}

void CStatusBar::draw(HDC dc) {
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < GetCount(); ++i) {
        RECT r;
        GetItemRect(i, &r);
        edge(dc, r, false);
        const Item& it = m_items[size_t(i)];
        // A disabled pane keeps its sunken edge but shows no text.
        if (it.style & kPaneDisabled) continue;
        RECT inner = r;
        ::InflateRect(&inner, -2, -1);
        ::ExtTextOut(dc, inner.left, inner.top, ETO_CLIPPED, &inner, it.text,
                     UINT(it.text.GetLength()), nullptr);
    }
}
