// Window objects: the handle maps, the framework's window procedure and classes, message
// dispatch through the maps, and device contexts.
#include "internal.h"

#include <unordered_map>

namespace {

// Connects system windows to CWnd objects. AfxWndProc looks up the handle in this map, and the
// first message of a new window ties it to the object waiting in t_creating. The message then
// passes through call_wnd_proc, WindowProc and OnWndMsg to a message-map handler, or to the
// default procedure if none is found. Handlers that call Default reach that procedure through a
// per-thread stack of current messages. WM_NCDESTROY ends the tie, after which PostNcDestroy may
// delete the object.
std::unordered_map<HWND, CWnd*>& permanent() {
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}
// This map owns its wrappers, while the permanent map only points at objects that live elsewhere.
thread_local std::unordered_map<HWND, CWnd*> t_temps;
thread_local CWnd* t_creating = nullptr;

struct CurrentMsg {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
// A stack, because a handler can cause further messages before it returns. The last entry is the
// innermost message still being handled.
thread_local std::vector<CurrentMsg> t_current;

// The command-UI state of a test whether a command may run.
class CTestCmdUI : public CCmdUI {
  public:
    BOOL enabled = TRUE;
    void Enable(BOOL on) override {
        enabled = on;
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int) override {}
    void SetRadio(BOOL) override {}
    void SetText(const char*) override {}
};

} // namespace

namespace afx {

void delete_temp_map() {
    auto temps = std::move(t_temps);
    // A moved-from map has an unspecified state, so it is emptied explicitly before the wrappers
    // are deleted.
    t_temps.clear();
    for (auto& [h, w] : temps) {
        w->m_hWnd = 0;
        delete w;
    }
}
void set_creating(CWnd* w) {
    t_creating = w;
}
CWnd* creating() {
    return t_creating;
}
void attach_permanent(CWnd* w, HWND h) {
    w->m_hWnd = h;
    permanent()[h] = w;
    // FromHandle must now give the permanent object, so a temporary wrapper of the same window
    // goes. Pointers obtained from FromHandle earlier become invalid here.
    if (auto it = t_temps.find(h); it != t_temps.end()) {
        it->second->m_hWnd = 0;
        delete it->second;
        t_temps.erase(it);
    }
}

LRESULT call_wnd_proc(CWnd* w, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    t_current.push_back({h, msg, wp, lp});
    LRESULT r;
    try {
        r = w->WindowProc(msg, wp, lp);
    } catch (...) {
        // Without this, a Default call in an outer handler would pick up the failed inner message.
        t_current.pop_back();
        throw;
    }
    t_current.pop_back();
    if (msg == WM_NCDESTROY) {
        // The handler may have detached or deleted w, so w is not touched unless the map still
        // names it.
        auto it = permanent().find(h);
        if (it != permanent().end() && it->second == w) {
            permanent().erase(it);
            w->m_hWnd = 0;
            // The object may be gone after this call; nothing below may use w.
            w->PostNcDestroy();
        }
    }
    return r;
}

bool command_enabled(CCmdTarget* target, UINT id) {
    CTestCmdUI state;
    state.m_nID = id;
    target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
    // Still TRUE if no update handler spoke, so a command without one counts as enabled.
    return state.enabled;
}

CWnd* wnd_from(HWND h) {
    return CWnd::FromHandle(h);
}

} // namespace afx

LRESULT CALLBACK AfxWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    CWnd* w = CWnd::FromHandlePermanent(h);
    if (!w && t_creating) {
        w = t_creating;
        // Cleared before dispatch, so that child windows created while this message is handled do
        // not claim the same object.
        t_creating = nullptr;
        afx::attach_permanent(w, h);
    }
    if (!w) return ::DefWindowProc(h, msg, wp, lp);
    return afx::call_wnd_proc(w, h, msg, wp, lp);
}

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

CWnd::~CWnd() {
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        // Kept in a local because WM_NCDESTROY clears m_hWnd during the destroy call. Virtual
        // calls made from this destructor reach CWnd's own empty PostNcDestroy, so the object is
        // not deleted a second time.
        HWND h = m_hWnd;
        ::DestroyWindow(h);
        permanent().erase(h);
        m_hWnd = 0;
    }
}

CWnd* CWnd::FromHandlePermanent(HWND h) {
    if (!h) return nullptr;
    auto it = permanent().find(h);
    return it == permanent().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND h) {
    if (!h) return nullptr;
    if (CWnd* w = FromHandlePermanent(h)) return w;
    // The wrapper is made on first request and reused until delete_temp_map runs or an object is
    // attached to the window. Callers must not store the pointer.
    auto& slot = t_temps[h];
    if (!slot) {
        slot = new CWnd;
        slot->m_hWnd = h;
    }
    return slot;
}

BOOL CWnd::Attach(HWND h) {
    // Keeps the tie one to one: an object has at most one window, and a window at most one
    // permanent object.
    if (!h || m_hWnd || FromHandlePermanent(h)) return FALSE;
    afx::attach_permanent(this, h);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) permanent().erase(h);
    m_hWnd = 0;
    return h;
}

const char* CWnd::RegisterFrameworkClass(const char* name, UINT style, HBRUSH background,
                                         HICON icon) {
    HINSTANCE inst = AfxGetInstanceHandle();
    WNDCLASS wc{};
    // An existing class is reused as it is, so the style, background and icon of a later call with
    // the same name have no effect.
    if (GetClassInfo(inst, name, &wc)) return name;
    wc.style = style;
    wc.lpfnWndProc = AfxWndProc;
    wc.hInstance = inst;
    wc.hIcon = icon;
    wc.hCursor = ::LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    RegisterClass(&wc);
    return name;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) {
    return TRUE;
}

BOOL CWnd::Create(const char* class_name, const char* window_name, DWORD style, const RECT& r,
                  CWnd* parent, UINT id, CCreateContext* context) {
    return CreateEx(0, class_name, window_name, style | WS_CHILD, r.left, r.top, r.right - r.left,
                    r.bottom - r.top, parent ? parent->m_hWnd : HWND(0), HMENU(id), context);
}

BOOL CWnd::CreateEx(DWORD ex_style, const char* class_name, const char* window_name, DWORD style,
                    int x, int y, int cx, int cy, HWND parent, HMENU menu_or_id, LPVOID param) {
    if (m_hWnd) return FALSE;
    CREATESTRUCT cs{};
    cs.lpCreateParams = param;
    cs.hInstance = AfxGetInstanceHandle();
    cs.hMenu = menu_or_id;
    cs.hwndParent = parent;
    cs.cx = int16_t(cx);
    cs.cy = int16_t(cy);
    cs.x = int16_t(x);
    cs.y = int16_t(y);
    cs.style = LONG(style);
    cs.lpszName = window_name;
    cs.lpszClass = class_name;
    cs.dwExStyle = ex_style;
    // PreCreateWindow may change any field, so the code below reads cs and not the arguments.
    if (!PreCreateWindow(cs)) return FALSE;
    if (!cs.lpszClass)
        cs.lpszClass = RegisterFrameworkClass("AfxWnd", CS_DBLCLKS, HBRUSH(COLOR_WINDOW + 1));
    WNDCLASS wc{};
    // Only AfxWndProc takes the object from t_creating. If it were set for a class with another
    // procedure, an unrelated framework window could claim it.
    const bool ours = GetClassInfo(cs.hInstance, cs.lpszClass, &wc) && wc.lpfnWndProc == AfxWndProc;
    CWnd* outer = t_creating;
    if (ours) t_creating = this;
    HWND h =
        ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, DWORD(cs.style), cs.x, cs.y,
                         cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // If no message took the object, it is still in the slot and would be tied to the next
    // framework window, so the former value returns.
    if (t_creating == this) t_creating = outer;
    if (!h) {
        if (m_hWnd) Detach();
        return FALSE;
    }
    // A window of another class never passed through AfxWndProc, so its object is tied only now
    // and has missed the creation messages.
    if (!ours && !m_hWnd) afx::attach_permanent(this, h);
    return m_hWnd == h;
}

BOOL CWnd::DestroyWindow() {
    HWND h = m_hWnd;
    if (!h) return FALSE;
    // A framework window's object hears WM_NCDESTROY (and may delete itself there); one of
    // another class is detached here.
    const bool ours = WNDPROC(::GetWindowLong(h, GWL_WNDPROC)) == AfxWndProc;
    if (!ours) Detach();
    return ::DestroyWindow(h);
}

void CWnd::GetWindowText(CString& out) const {
    int n = ::GetWindowTextLength(m_hWnd);
    std::string s(size_t(n) + 1, '\0');
    int got = ::GetWindowText(m_hWnd, s.data(), n + 1);
    // The text can change between the two calls, so the final length comes from what was copied.
    s.resize(size_t(got > 0 ? got : 0));
    out = CString(std::move(s));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add) {
    DWORD style = GetStyle();
    DWORD next = (style & ~remove) | add;
    if (next == style) return FALSE;
    ::SetWindowLong(m_hWnd, GWL_STYLE, LPARAM(next));
    return TRUE;
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
    if (!caption) caption = AfxGetAppName();
    return ::MessageBox(m_hWnd, text, caption, type);
}

CFrameWnd* CWnd::GetParentFrame() const {
    for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h)) {
        // Looks only at permanent objects, so the climb creates no wrappers and passes over
        // parents that have no object.
        CWnd* w = FromHandlePermanent(h);
        if (w && w->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(w);
    }
    return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const {
    CFrameWnd* top = IsKindOf(RUNTIME_CLASS(CFrameWnd))
                         ? static_cast<CFrameWnd*>(const_cast<CWnd*>(this))
                         : nullptr;
    for (CFrameWnd* f = GetParentFrame(); f; f = f->GetParentFrame())
        top = f;
    return top;
}

void CWnd::SendMessageToDescendants(UINT msg, WPARAM wp, LPARAM lp, BOOL deep) {
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        ::SendMessage(c, msg, wp, lp);
        // The handler may have destroyed the child, hence the check. A child without an object
        // gets a temporary wrapper to carry the recursion.
        if (deep && ::IsWindow(c)) FromHandle(c)->SendMessageToDescendants(msg, wp, lp, TRUE);
    }
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT r = 0;
    if (!OnWndMsg(msg, wp, lp, &r)) r = DefWindowProc(msg, wp, lp);
    return r;
}

BOOL CWnd::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    // Commands are routed by id through OnCmdMsg instead of being looked up as a message. A FALSE
    // result sends them on to the default procedure.
    if (msg == WM_COMMAND) {
        if (!OnCommand(wp, lp)) return FALSE;
        *result = 0;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(msg, 0, 0);
    if (!e) return FALSE;
    *result = e->pfn(this, AFX_MSG{msg, wp, lp, nullptr});
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wp, LPARAM lp) {
    const UINT id = UINT(wp);
    // A control's handle is in the low word and its notification code in the high word: lp
    // 0x04000123 means control 0x0123 with code 0x0400. A zero handle means a menu or accelerator.
    const HWND control = HWND(LOWORD(lp));
    int code = int(HIWORD(lp));
    if (!control) {
        // Menus and accelerators: a command disabled by its update handler does not run.
        code = CN_COMMAND;
        if (!afx::command_enabled(this, id)) return TRUE;
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // When m_pfnSuper is set, it receives the unhandled messages in place of the system default.
    if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, msg, wp, lp);
    return ::DefWindowProc(m_hWnd, msg, wp, lp);
}

void CWnd::PostNcDestroy() {}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

LRESULT CWnd::Default() {
    if (t_current.empty()) return 0;
    // The raw parameters are passed on, so changing a handler's decoded arguments does not affect
    // default processing. Called with no message in progress, Default returns 0.
    const CurrentMsg m = t_current.back();
    return DefWindowProc(m.msg, m.wp, m.lp);
}

int CWnd::OnCreate(LPCREATESTRUCT) {
    return int(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnSysColorChange() {
    Default();
}
void CWnd::OnHScroll(UINT, UINT, CWnd*) {
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CWnd*) {
    Default();
}
void CWnd::OnTimer(UINT) {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
BOOL CWnd::OnEraseBkgnd(HDC) {
    return BOOL(Default());
}
HBRUSH CWnd::OnCtlColor(HDC, CWnd*, UINT) {
    return HBRUSH(Default());
}

// The handle is copied so that EndPaint gets the same window even if the object loses its handle
// during painting. CClientDC does likewise for ReleaseDC.
CPaintDC::CPaintDC(CWnd* wnd) : hwnd_(wnd->m_hWnd) {
    m_hDC = ::BeginPaint(hwnd_, &m_ps);
}
CPaintDC::~CPaintDC() {
    ::EndPaint(hwnd_, &m_ps);
}
CClientDC::CClientDC(CWnd* wnd) : hwnd_(wnd->m_hWnd) {
    m_hDC = ::GetDC(hwnd_);
}
CClientDC::~CClientDC() {
    ::ReleaseDC(hwnd_, m_hDC);
}

void afx::forget_task_windows(HTASK task) {
    // Only map entries go; the objects are not touched, m_hWnd keeps its value and PostNcDestroy
    // is not called. Their destructors then find no entry and leave the window alone. Entries of
    // dead windows are dropped too, whatever their task.
    std::erase_if(permanent(), [task](const auto& entry) {
        return !::IsWindow(entry.first) || ::GetWindowTask(entry.first) == task;
    });
}

namespace {
// One slot per thread, so watches do not nest: a second watch replaces the first.
thread_local CWnd* t_watched = nullptr;
thread_local bool t_watched_deleted = false;
} // namespace

void afx::watch(CWnd* w) {
    t_watched = w;
    t_watched_deleted = false;
}
bool afx::watched_deleted() {
    // Reading the answer also ends the watch, so a second call returns false.
    bool deleted = t_watched_deleted;
    t_watched = nullptr;
    t_watched_deleted = false;
    return deleted;
}
void afx::note_deleted(CWnd* w) {
    // Only the address is compared; the object itself is not read.
    if (w == t_watched) t_watched_deleted = true;
}
