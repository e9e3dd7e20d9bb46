// Modal dialogs and data exchange.
#include "internal.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Runs modal dialogs on top of the system's dialog manager and moves values between controls and
// variables. DoModal parks the object as the window being created, AfxDlgProc binds it to the
// window handle, and later messages go through the object's own window procedure. DefWindowProc
// clears t_handled to tell AfxDlgProc that the dialog manager should act instead. UpdateData
// passes a CDataExchange to DoDataExchange, where the DDX and DDV routines work control by
// control; a failed check leaves them by a CUserException, which UpdateData turns into FALSE.
thread_local bool t_handled = false;
} // namespace

BOOL CALLBACK AfxDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    CWnd* w = CWnd::FromHandlePermanent(h);
    // A new window has no permanent object yet, so the pending dialog is bound to it here. The
    // pending slot is cleared before any handler runs; otherwise another dialog window made during
    // this message could be bound to the same object.
    if (!w) {
        CWnd* pending = afx::creating();
        if (!pending || !pending->IsKindOf(RUNTIME_CLASS(CDialog))) return FALSE;
        afx::set_creating(nullptr);
        afx::attach_permanent(pending, h);
        w = pending;
    }
    // A handler can send messages that re-enter this procedure. The outer value is put back
    // afterwards, so that a nested message left to the default does not make the outer one look
    // unhandled.
    const bool outer = t_handled;
    t_handled = true;
    LRESULT r = afx::call_wnd_proc(w, h, msg, wp, lp);
    const bool handled = t_handled;
    t_handled = outer;
    switch (msg) {
    case WM_INITDIALOG:
        // The result goes back directly, whatever the flag says: it tells the dialog manager
        // whether to set the default focus.
        return BOOL(r);
    case WM_CTLCOLOR:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
        // For these messages the dialog manager reads the procedure's return value itself as the
        // answer, for example the brush for WM_CTLCOLOR.
        return handled ? BOOL(r) : FALSE;
    default:
        break;
    }
    if (!handled) return FALSE;
    // Other results travel in the DWL_MSGRESULT slot, and TRUE just says that the message was
    // handled. The handler may have destroyed the window, so the handle is tested first.
    if (::IsWindow(h)) ::SetWindowLong(h, DWL_MSGRESULT, r);
    return TRUE;
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDialog::CDialog(UINT template_id, CWnd* parent)
    : m_lpszTemplateName(nullptr), m_nIDTemplate(template_id), m_pParentWnd(parent) {
    m_nIDHelp = template_id;
}

CDialog::CDialog(const char* template_name, CWnd* parent)
    : m_lpszTemplateName(template_name), m_nIDTemplate(0), m_pParentWnd(parent) {}

// Blocks until the dialog ends and returns the value given to EndDialog, or the failure value of
// DialogBoxParam. Without a parent window the main window becomes the owner.
int CDialog::DoModal() {
    HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : HWND(0);
    if (!parent)
        if (CWnd* main = AfxGetMainWnd()) parent = main->m_hWnd;
    const char* name = m_lpszTemplateName ? m_lpszTemplateName : MAKEINTRESOURCE(m_nIDTemplate);
    CWnd* outer = afx::creating();
    afx::set_creating(this);
    const int r = ::DialogBoxParam(AfxGetResourceHandle(), name, parent, AfxDlgProc, 0);
    // The slot still holds this object if no window was ever bound to it; it must not stay there
    // for a later window to pick up.
    if (afx::creating() == this) afx::set_creating(outer);
    if (m_hWnd) Detach();
    return r;
}

void CDialog::EndDialog(int result) {
    ::EndDialog(m_hWnd, result);
}

// With TRUE, values go from the controls to the variables, with FALSE the other way. Variables
// read before the failing control keep their new values, as nothing is rolled back.
BOOL CDialog::UpdateData(BOOL save_and_validate) {
    CDataExchange dx(this, save_and_validate);
    try {
        DoDataExchange(&dx);
    } catch (CUserException&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed exchange keeps the dialog open so that the entry can be corrected.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

LRESULT CDialog::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) return OnInitDialog();
    return CWnd::WindowProc(msg, wp, lp);
}

// Calls no system default itself: the dialog manager does that once AfxDlgProc has seen the
// cleared flag and returned FALSE.
LRESULT CDialog::DefWindowProc(UINT, WPARAM, LPARAM) {
    t_handled = false; // the dialog manager's own handling follows
    return 0;
}

// The application's dialog colours apply to the listed types alone; edit fields and list boxes
// fall through to the base class. The text colours are set in the device context because the
// control draws with them after this returns.
HBRUSH CDialog::OnCtlColor(HDC dc, CWnd* wnd, UINT type) {
    CWinApp* app = AfxGetApp();
    if (app && app->m_hDlgBkBrush &&
        (type == CTLCOLOR_DLG || type == CTLCOLOR_STATIC || type == CTLCOLOR_BTN ||
         type == CTLCOLOR_MSGBOX)) {
        ::SetBkColor(dc, app->m_crDlgBkClr);
        ::SetTextColor(dc, app->m_crDlgTextClr);
        return app->m_hDlgBkBrush;
    }
    return CWnd::OnCtlColor(dc, wnd, type);
}

// Does nothing, so the object outlives its window; DoModal still uses its members after the window
// has gone.
void CDialog::PostNcDestroy() {}

// ---- Data exchange

HWND CDataExchange::PrepareCtrl(int id) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    ASSERT(h != 0);
    // Remembered for Fail and DDV_MaxChars, which act on the control prepared last.
    m_hWndLastControl = h;
    m_bEditLastControl = FALSE;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND h = PrepareCtrl(id);
    m_bEditLastControl = TRUE;
    return h;
}

// Does not return: the exception skips the rest of DoDataExchange. When saving, the focus first
// moves to the control at fault, and the text of an edit control is selected so that typing
// replaces it.
void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_hWndLastControl) {
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl)
            ::SendMessage(m_hWndLastControl, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    }
    throw CUserException();
}

namespace {

CString window_text(HWND h) {
    int n = ::GetWindowTextLength(h);
    // The extra byte takes the terminator. The text is then cut to the count really copied, which
    // may be less than the announced length.
    std::string s(size_t(n) + 1, '\0');
    int got = ::GetWindowText(h, s.data(), n + 1);
    s.resize(size_t(got > 0 ? got : 0));
    return CString(std::move(s));
}

// Decimal with an optional sign, nothing else but blanks around it.
bool parse_number(const CString& text, long long& out) {
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    char* end = nullptr;
    out = std::strtoll(p, &end, 10);
    // No digit was found, as in an empty field. "12 " passes, while "12a" stops at the "a" and
    // fails below.
    if (end == p) return false;
    while (*end == ' ')
        ++end;
    return *end == 0;
}

// Every number type goes through long long, so one range check serves them all; a text too long
// for that is clamped by strtoll and then fails the range. On failure value stays unchanged, since
// Fail throws.
template <class T>
void exchange_number(CDataExchange* dx, int id, T& value, long long lo, long long hi) {
    HWND h = dx->PrepareEditCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
        ::SetWindowText(h, buf);
        return;
    }
    long long n = 0;
    if (!parse_number(window_text(h), n) || n < lo || n > hi) {
        AfxMessageBox(AFX_IDP_PARSE_INT, MB_ICONEXCLAMATION);
        dx->Fail();
    }
    value = T(n);
}

} // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND h = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) {
        value = window_text(h);
    } else {
        ::SetWindowText(h, value);
    }
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    exchange_number(dx, id, value, INT32_MIN, INT32_MAX);
}
// The range is that of a 16-bit unsigned number: 65535 is accepted, 65536 is refused.
void DDX_Text(CDataExchange* dx, int id, UINT& value) {
    exchange_number(dx, id, value, 0, 0xFFFF);
}
void DDX_Text(CDataExchange* dx, int id, DWORD& value) {
    exchange_number(dx, id, value, 0, 0xFFFFFFFFLL);
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
    HWND h = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) {
        value = window_text(h);
        return;
    }
    // The index of -1 makes the search cover the whole list. A text that is not in the list is put
    // in the edit part instead.
    const LRESULT i = ::SendMessage(h, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(value.c_str()));
    if (i != CB_ERR) {
        ::SendMessage(h, CB_SETCURSEL, WPARAM(i), 0);
    } else {
        ::SetWindowText(h, value);
    }
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND h = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        value = int(::SendMessage(h, BM_GETCHECK, 0, 0));
    } else {
        ::SendMessage(h, BM_SETCHECK, WPARAM(value), 0);
    }
}

// Must follow the DDX call for the same control, because it works on the control prepared last.
// When saving it refuses a text that is too long; when filling the dialog it limits what can be
// typed.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int max_chars) {
    if (dx->m_bSaveAndValidate) {
        if (value.GetLength() <= max_chars) return;
        char n[16];
        std::snprintf(n, sizeof n, "%d", max_chars);
        CString prompt;
        AfxFormatString1(prompt, AFX_IDP_PARSE_STRING_SIZE, n);
        AfxMessageBox(prompt, MB_ICONEXCLAMATION, AFX_IDP_PARSE_STRING_SIZE);
        dx->Fail();
    }
    if (!dx->m_hWndLastControl || !dx->m_bEditLastControl) return;
    char cls[16] = {};
    ::GetClassName(dx->m_hWndLastControl, cls, sizeof cls);
    // A combo box takes the limit through a message of its own, so the window class decides which
    // one is sent.
    const bool combo = lstrcmpi(cls, "ComboBox") == 0;
    ::SendMessage(dx->m_hWndLastControl, combo ? UINT(CB_LIMITTEXT) : UINT(EM_LIMITTEXT),
                  WPARAM(max_chars), 0);
}
