// Windows, messages, timers, hooks, message boxes and system values of the desktop.
// GetWindowLong/SetWindowLong and the class longs carry pointer-sized values (LPARAM) so that
// window procedures stored in them survive on a 64-bit host; the extra bytes keep 32 bits.
#pragma once

#include "win16.h"
#include "task.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT, DWORD);
typedef LRESULT(CALLBACK* HOOKPROC)(int, WPARAM, LPARAM);
// An enumeration goes on while the callback returns nonzero; FALSE stops it early.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
typedef BOOL(CALLBACK* PROPENUMPROC)(HWND, LPCSTR, HANDLE);

struct MSG {
    // 0 for a message posted to a task rather than a window (PostAppMessage). DispatchMessage has
    // no procedure to call for it, so the message loop must handle it itself.
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int16_t cbClsExtra;
    int16_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    // By the Windows convention this is a brush or a system colour index plus one. The plus one
    // keeps COLOR_SCROLLBAR (0) apart from no brush at all (0): COLOR_WINDOW, index 5, is given as
    // 6.
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
typedef WNDCLASS* LPWNDCLASS;

struct CREATESTRUCT {
    // The lpParam of CreateWindow, handed through untouched; WM_NCCREATE and WM_CREATE carry a
    // pointer to this record in lParam.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // The order is the reverse of WINDOWPOS and MDICREATESTRUCT, which have x, y, cx, cy. All four
    // are int16_t, so a positional initializer in the wrong order compiles without complaint.
    int16_t cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
typedef CREATESTRUCT* LPCREATESTRUCT;

// WM_WINDOWPOSCHANGING passes a pointer to this record before the move, and the handler may change
// the fields to alter the result; by WM_WINDOWPOSCHANGED the move is done.
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int16_t x, y, cx, cy;
    UINT flags;
};

struct MINMAXINFO {
    POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};

// Window messages
enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_ENABLE = 0x000A,
    WM_SETREDRAW = 0x000B,
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUERYENDSESSION = 0x0011,
    // Makes GetMessage return FALSE, which ends the usual loop; it is not dispatched to a window
    // procedure.
    WM_QUIT = 0x0012,
    WM_QUERYOPEN = 0x0013,
    WM_ERASEBKGND = 0x0014,
    WM_SYSCOLORCHANGE = 0x0015,
    WM_ENDSESSION = 0x0016,
    WM_SHOWWINDOW = 0x0018,
    // One message serves all kinds of controls: the low word of lParam is the control window, the
    // high word its kind. The brush returned paints the background.
    WM_CTLCOLOR = 0x0019,
    WM_WININICHANGE = 0x001A,
    WM_DEVMODECHANGE = 0x001B,
    WM_ACTIVATEAPP = 0x001C,
    WM_FONTCHANGE = 0x001D,
    WM_TIMECHANGE = 0x001E,
    WM_CANCELMODE = 0x001F,
    WM_SETCURSOR = 0x0020,
    WM_MOUSEACTIVATE = 0x0021,
    WM_CHILDACTIVATE = 0x0022,
    WM_QUEUESYNC = 0x0023,
    WM_GETMINMAXINFO = 0x0024,
    WM_PAINTICON = 0x0026,
    WM_ICONERASEBKGND = 0x0027,
    WM_NEXTDLGCTL = 0x0028,
    WM_SPOOLERSTATUS = 0x002A,
    WM_DRAWITEM = 0x002B,
    WM_MEASUREITEM = 0x002C,
    WM_DELETEITEM = 0x002D,
    WM_VKEYTOITEM = 0x002E,
    WM_CHARTOITEM = 0x002F,
    WM_SETFONT = 0x0030,
    WM_GETFONT = 0x0031,
    WM_QUERYDRAGICON = 0x0037,
    WM_COMPAREITEM = 0x0039,
    WM_COMPACTING = 0x0041,
    WM_WINDOWPOSCHANGING = 0x0046,
    WM_WINDOWPOSCHANGED = 0x0047,
    WM_POWER = 0x0048,
    // Despite its higher number it comes before WM_CREATE, and WM_NCDESTROY comes after WM_DESTROY
    // as the last message of a window. Per-window data that other messages still read is best
    // freed there.
    WM_NCCREATE = 0x0081,
    WM_NCDESTROY = 0x0082,
    WM_NCCALCSIZE = 0x0083,
    WM_NCHITTEST = 0x0084,
    WM_NCPAINT = 0x0085,
    WM_NCACTIVATE = 0x0086,
    WM_GETDLGCODE = 0x0087,
    // Each non-client mouse message is its client counterpart less 0x0160: 0x00A0 + 0x0160 =
    // 0x0200 (WM_MOUSEMOVE), 0x00A9 + 0x0160 = 0x0209 (WM_MBUTTONDBLCLK). They lie outside
    // WM_MOUSEFIRST to WM_MOUSELAST, so a filter on that range misses them.
    WM_NCMOUSEMOVE = 0x00A0,
    WM_NCLBUTTONDOWN = 0x00A1,
    WM_NCLBUTTONUP = 0x00A2,
    WM_NCLBUTTONDBLCLK = 0x00A3,
    WM_NCRBUTTONDOWN = 0x00A4,
    WM_NCRBUTTONUP = 0x00A5,
    WM_NCRBUTTONDBLCLK = 0x00A6,
    WM_NCMBUTTONDOWN = 0x00A7,
    WM_NCMBUTTONUP = 0x00A8,
    WM_NCMBUTTONDBLCLK = 0x00A9,
    // WM_KEYFIRST and WM_KEYLAST are bounds for message filters and share values with real
    // messages or sit just past them; a switch cannot have a case for both WM_KEYFIRST and
    // WM_KEYDOWN.
    WM_KEYFIRST = 0x0100,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_DEADCHAR = 0x0103,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_SYSDEADCHAR = 0x0107,
    WM_KEYLAST = 0x0108,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    // The low four bits of wParam are used by the system, so mask before comparing: 0xF012 &
    // 0xFFF0 = 0xF010, SC_MOVE.
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    WM_INITMENU = 0x0116,
    WM_INITMENUPOPUP = 0x0117,
    WM_MENUSELECT = 0x011F,
    WM_MENUCHAR = 0x0120,
    WM_ENTERIDLE = 0x0121,
    WM_MOUSEFIRST = 0x0200,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSELAST = 0x0209,
    WM_PARENTNOTIFY = 0x0210,
    WM_MDICREATE = 0x0220,
    WM_MDIDESTROY = 0x0221,
    WM_MDIACTIVATE = 0x0222,
    WM_MDIRESTORE = 0x0223,
    WM_MDINEXT = 0x0224,
    WM_MDIMAXIMIZE = 0x0225,
    WM_MDITILE = 0x0226,
    WM_MDICASCADE = 0x0227,
    WM_MDIICONARRANGE = 0x0228,
    WM_MDIGETACTIVE = 0x0229,
    WM_MDISETMENU = 0x0230,
    WM_DROPFILES = 0x0233,
    WM_CUT = 0x0300,
    WM_COPY = 0x0301,
    WM_PASTE = 0x0302,
    WM_CLEAR = 0x0303,
    WM_UNDO = 0x0304,
    // Private messages of a window class start here. Their numbers mean something only to that
    // class, so they are unfit for broadcasting; RegisterWindowMessage gives numbers that programs
    // can share.
    WM_USER = 0x0400,
};

// Window styles
constexpr DWORD WS_OVERLAPPED = 0x00000000L, WS_POPUP = 0x80000000L, WS_CHILD = 0x40000000L,
                WS_MINIMIZE = 0x20000000L, WS_VISIBLE = 0x10000000L, WS_DISABLED = 0x08000000L,
                WS_CLIPSIBLINGS = 0x04000000L, WS_CLIPCHILDREN = 0x02000000L,
                WS_MAXIMIZE = 0x01000000L, WS_CAPTION = 0x00C00000L, WS_BORDER = 0x00800000L,
                WS_DLGFRAME = 0x00400000L, WS_VSCROLL = 0x00200000L, WS_HSCROLL = 0x00100000L,
                WS_SYSMENU = 0x00080000L, WS_THICKFRAME = 0x00040000L, WS_GROUP = 0x00020000L,
                WS_TABSTOP = 0x00010000L, WS_MINIMIZEBOX = 0x00020000L,
                WS_MAXIMIZEBOX = 0x00010000L, WS_ICONIC = WS_MINIMIZE,
                WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                      WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU, WS_CHILDWINDOW = WS_CHILD;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x0001L, WS_EX_NOPARENTNOTIFY = 0x0004L,
                WS_EX_TOPMOST = 0x0008L, WS_EX_ACCEPTFILES = 0x0010L, WS_EX_TRANSPARENT = 0x0020L;

// Class styles
constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_KEYCVTWINDOW = 0x0004,
               CS_DBLCLKS = 0x0008, CS_OWNDC = 0x0020, CS_CLASSDC = 0x0040, CS_PARENTDC = 0x0080,
               CS_NOKEYCVT = 0x0100, CS_NOCLOSE = 0x0200, CS_SAVEBITS = 0x0800,
               CS_BYTEALIGNCLIENT = 0x1000, CS_BYTEALIGNWINDOW = 0x2000, CS_GLOBALCLASS = 0x4000;

// The cast makes this -32768. It reaches the int parameters of CreateWindow sign-extended, so
// compare with the constant and not with 0x8000, which is 32768 as an int.
constexpr int16_t CW_USEDEFAULT = int16_t(0x8000);

// Window and class words and longs
constexpr int GWL_WNDPROC = -4, GWW_HINSTANCE = -6, GWW_HWNDPARENT = -8, GWW_ID = -12,
              GWL_STYLE = -16, GWL_EXSTYLE = -20;
// These indexes overlap the window ones: -12 is GCW_HCURSOR here but GWW_ID for a window, and -16
// is GCW_HMODULE or GWL_STYLE. Only the function called tells them apart, so pass GCW_ and GCL_
// values to the class functions alone.
constexpr int GCL_MENUNAME = -8, GCW_HBRBACKGROUND = -10, GCW_HCURSOR = -12, GCW_HICON = -14,
              GCW_HMODULE = -16, GCW_CBWNDEXTRA = -18, GCW_CBCLSEXTRA = -20, GCL_WNDPROC = -24,
              GCW_STYLE = -26, GCW_ATOM = -32;

// ShowWindow commands
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2,
              SW_SHOWMAXIMIZED = 3, SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5,
              SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8, SW_RESTORE = 9;

// SetWindowPos
constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
               SWP_NOREDRAW = 0x0008, SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020,
               SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080, SWP_NOCOPYBITS = 0x0100,
               SWP_NOOWNERZORDER = 0x0200;
// These are special values for the hWndInsertAfter argument, not windows. HWND_TOP is 0, so
// leaving the argument at 0 raises the window unless SWP_NOZORDER is given.
constexpr HWND HWND_TOP = 0, HWND_BOTTOM = 1, HWND_TOPMOST = 0xFFFF, HWND_NOTOPMOST = 0xFFFE;
// Same numbers as HWND_TOP and HWND_TOPMOST; the parameter decides the meaning. 0xFFFF as the
// target of PostMessage or SendMessage addresses the top-level windows, not one window.
constexpr HWND HWND_DESKTOP = 0, HWND_BROADCAST = 0xFFFF;

// GetWindow
constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4,
               GW_CHILD = 5;

// WM_ACTIVATE, WM_SIZE
constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;

// PeekMessage
constexpr UINT PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001, PM_NOYIELD = 0x0002;

// Hooks
constexpr int WH_MSGFILTER = -1, WH_JOURNALRECORD = 0, WH_JOURNALPLAYBACK = 1, WH_KEYBOARD = 2,
              WH_GETMESSAGE = 3, WH_CALLWNDPROC = 4, WH_CBT = 5, WH_SYSMSGFILTER = 6, WH_MOUSE = 7,
              WH_HARDWARE = 8, WH_DEBUG = 9, WH_SHELL = 10;
constexpr int HC_ACTION = 0;
// The nCode that a WH_MSGFILTER hook receives: it names the modal loop that fetched the message. A
// program's own loop passes its code through CallMsgFilter.
constexpr int MSGF_DIALOGBOX = 0, MSGF_MESSAGEBOX = 1, MSGF_MENU = 2, MSGF_MOVE = 3, MSGF_SIZE = 4,
              MSGF_SCROLLBAR = 5, MSGF_NEXTWINDOW = 6;
// WH_CALLWNDPROC gets a pointer to this (lParam, wParam, message, hwnd).
struct CWPSTRUCT {
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
};

// Message boxes
constexpr UINT MB_OK = 0x0000, MB_OKCANCEL = 0x0001, MB_ABORTRETRYIGNORE = 0x0002,
               MB_YESNOCANCEL = 0x0003, MB_YESNO = 0x0004, MB_RETRYCANCEL = 0x0005,
               MB_TYPEMASK = 0x000F, MB_ICONHAND = 0x0010, MB_ICONSTOP = 0x0010,
               MB_ICONERROR = 0x0010, MB_ICONQUESTION = 0x0020, MB_ICONEXCLAMATION = 0x0030,
               MB_ICONWARNING = 0x0030, MB_ICONASTERISK = 0x0040, MB_ICONINFORMATION = 0x0040,
               MB_ICONMASK = 0x00F0, MB_DEFBUTTON1 = 0x0000, MB_DEFBUTTON2 = 0x0100,
               MB_DEFBUTTON3 = 0x0200, MB_DEFMASK = 0x0F00, MB_APPLMODAL = 0x0000,
               MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_MODEMASK = 0x3000,
               MB_NOFOCUS = 0x8000;
// The answers of MessageBox. The button set is a number in the low four bits of the type, not a
// flag: MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x0124, and 0x0124 & MB_TYPEMASK is 4, a box
// answering IDYES or IDNO.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// System metrics
enum : int {
    // The entries after this one take their numbers from their position, so inserting or removing
    // a name shifts every later index that programs pass to GetSystemMetrics.
    SM_CXSCREEN = 0,
    SM_CYSCREEN,
    SM_CXVSCROLL,
    SM_CYHSCROLL,
    SM_CYCAPTION,
    SM_CXBORDER,
    SM_CYBORDER,
    SM_CXDLGFRAME,
    SM_CYDLGFRAME,
    SM_CYVTHUMB,
    SM_CXHTHUMB,
    SM_CXICON,
    SM_CYICON,
    SM_CXCURSOR,
    SM_CYCURSOR,
    SM_CYMENU,
    SM_CXFULLSCREEN,
    SM_CYFULLSCREEN,
    SM_CYKANJIWINDOW,
    SM_MOUSEPRESENT,
    SM_CYVSCROLL,
    SM_CXHSCROLL,
    SM_DEBUG,
    SM_SWAPBUTTON,
    // The four reserved names hold positions 24 to 27, so that SM_CXMIN comes out as 28.
    SM_RESERVED1,
    SM_RESERVED2,
    SM_RESERVED3,
    SM_RESERVED4,
    SM_CXMIN,
    SM_CYMIN,
    SM_CXSIZE,
    SM_CYSIZE,
    SM_CXFRAME,
    SM_CYFRAME,
    SM_CXMINTRACK,
    SM_CYMINTRACK,
    SM_CXDOUBLECLK,
    SM_CYDOUBLECLK,
    SM_CXICONSPACING,
    SM_CYICONSPACING,
    SM_MENUDROPALIGNMENT,
    SM_PENWINDOWS,
    SM_DBCSENABLED,
    // The number of metrics, 43, not a metric itself; valid indexes run from 0 to 42.
    SM_CMETRICS
};

// System colours
enum : int {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND,
    COLOR_ACTIVECAPTION,
    COLOR_INACTIVECAPTION,
    COLOR_MENU,
    COLOR_WINDOW,
    COLOR_WINDOWFRAME,
    COLOR_MENUTEXT,
    COLOR_WINDOWTEXT,
    COLOR_CAPTIONTEXT,
    COLOR_ACTIVEBORDER,
    COLOR_INACTIVEBORDER,
    COLOR_APPWORKSPACE,
    COLOR_HIGHLIGHT,
    COLOR_HIGHLIGHTTEXT,
    COLOR_BTNFACE,
    COLOR_BTNSHADOW,
    COLOR_GRAYTEXT,
    COLOR_BTNTEXT,
    COLOR_INACTIVECAPTIONTEXT,
    COLOR_BTNHIGHLIGHT,
    // The number of colours, 21: indexes run from COLOR_SCROLLBAR (0) to COLOR_BTNHIGHLIGHT (20).
    COLOR_COUNT
};

// GetWinFlags
constexpr DWORD WF_PMODE = 0x0001, WF_CPU286 = 0x0002, WF_CPU386 = 0x0004, WF_CPU486 = 0x0008,
                WF_STANDARD = 0x0010, WF_WIN286 = 0x0010, WF_ENHANCED = 0x0020, WF_WIN386 = 0x0020,
                WF_CPU086 = 0x0040, WF_CPU186 = 0x0080, WF_LARGEFRAME = 0x0100,
                WF_SMALLFRAME = 0x0200, WF_80x87 = 0x0400;

// Stock cursors and icons (MAKEINTRESOURCE ids)
#define IDC_ARROW MAKEINTRESOURCE(32512)
// The number travels in the bits of the pointer and there is no text behind it. Code that takes
// such a name must test IS_INTRESOURCE before reading it as a string.
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZE MAKEINTRESOURCE(32640)
#define IDC_ICON MAKEINTRESOURCE(32641)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
// Icon and cursor numbers overlap: 32513 is IDI_HAND here and IDC_IBEAM above. LoadIcon and
// LoadCursor keep them apart, so a swapped constant gives a wrong picture rather than an error.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)

// Virtual keys
enum : int {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_CANCEL = 0x03,
    VK_MBUTTON = 0x04,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    // The Alt key. With it held, keys normally arrive as WM_SYSKEYDOWN and WM_SYSKEYUP instead of
    // WM_KEYDOWN and WM_KEYUP.
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SELECT = 0x29,
    VK_PRINT = 0x2A,
    VK_EXECUTE = 0x2B,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_HELP = 0x2F,
    // The other keypad digits follow without names: digit n is VK_NUMPAD0 + n, so 9 is 0x69, just
    // below VK_MULTIPLY. Letters and main-row digits have no names either; their codes are the
    // ASCII ones of 'A' to 'Z' and '0' to '9'.
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    // The function keys count on from here: key n is VK_F1 + n - 1, which makes VK_F12 0x7B.
    VK_F1 = 0x70,
    VK_F2,
    VK_F3,
    VK_F4,
    VK_F5,
    VK_F6,
    VK_F7,
    VK_F8,
    VK_F9,
    VK_F10,
    VK_F11,
    VK_F12,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    // Punctuation keys of the US layout.
    VK_OEM_1 = 0xBA, // ;:
    // The key with = and +, so it is this code without Shift as well. Use WM_CHAR when the
    // character typed matters rather than the key.
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF, // /?
    VK_OEM_3 = 0xC0, // `~
    VK_OEM_4 = 0xDB, // [{
    VK_OEM_5 = 0xDC, // \|
    VK_OEM_6 = 0xDD, // ]}
    VK_OEM_7 = 0xDE  // '"
};

// Mouse key flags in wParam of mouse messages
constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                 MK_MBUTTON = 0x0010;

// WM_COMMAND: id in wParam, control window in the low word of lParam, notification in the high.
constexpr LPARAM MAKE_WM_COMMAND_LPARAM(HWND hwndCtl, WORD code) {
    // A control window 0x1234 with notification 2 gives 0x00021234. The handle fits in the low
    // word because window handles are 16 bits wide.
    return MAKELPARAM(hwndCtl, code);
}

// Classes
EXPORT ATOM RegisterClass(const WNDCLASS* lpWndClass);
// Fails while a window of the class still exists, so destroy the windows first.
EXPORT BOOL UnregisterClass(LPCSTR lpClassName, HINSTANCE hInstance);
EXPORT BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASS lpWndClass);
EXPORT int GetClassName(HWND hWnd, LPSTR lpClassName, int nMaxCount);
EXPORT WORD GetClassWord(HWND hWnd, int nIndex);
EXPORT WORD SetClassWord(HWND hWnd, int nIndex, WORD wNewWord);
EXPORT LPARAM GetClassLong(HWND hWnd, int nIndex);
// Returns the previous value. A new GCL_WNDPROC reaches only windows created afterwards; to change
// one existing window, use SetWindowLong with GWL_WNDPROC.
EXPORT LPARAM SetClassLong(HWND hWnd, int nIndex, LPARAM lNewLong);

// Windows
EXPORT HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                         int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                         LPVOID lpParam);
// For a WS_CHILD window hMenu is not a menu but the control's id, the one GetDlgItem looks up and
// WM_COMMAND reports. Creation sends messages to the window procedure before the handle is
// returned, so the procedure cannot rely on the caller having stored it.
EXPORT HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                           int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                           HINSTANCE hInstance, LPVOID lpParam);
// Child windows are destroyed along with the window, so their handles must not be used afterwards.
EXPORT BOOL DestroyWindow(HWND hWnd);
EXPORT BOOL IsWindow(HWND hWnd);
EXPORT BOOL IsChild(HWND hWndParent, HWND hWnd);
EXPORT HWND GetParent(HWND hWnd);
EXPORT HWND SetParent(HWND hWndChild, HWND hWndNewParent);
EXPORT HWND GetWindow(HWND hWnd, UINT uCmd);
EXPORT HWND GetTopWindow(HWND hWnd);
EXPORT HWND GetDesktopWindow();
EXPORT HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
EXPORT int GetDlgCtrlID(HWND hWnd);
EXPORT BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
EXPORT BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
EXPORT BOOL EnumTaskWindows(HTASK hTask, WNDENUMPROC lpEnumFunc, LPARAM lParam);
EXPORT HTASK GetWindowTask(HWND hWnd);
// A NULL argument matches anything: a class name with a NULL title finds a window of that class
// whatever its title.
EXPORT HWND FindWindow(LPCSTR lpClassName, LPCSTR lpWindowName);
EXPORT WORD GetWindowWord(HWND hWnd, int nIndex);
EXPORT WORD SetWindowWord(HWND hWnd, int nIndex, WORD wNewWord);
EXPORT LPARAM GetWindowLong(HWND hWnd, int nIndex);
// Returns the previous value, which is how a window is subclassed: store the new procedure at
// GWL_WNDPROC and keep the old one for CallWindowProc. At an index of 0 or more the value goes to
// the extra bytes, where a 64-bit pointer would lose its upper half.
EXPORT LPARAM SetWindowLong(HWND hWnd, int nIndex, LPARAM dwNewLong);
// Passes a message on to the procedure a subclass replaced. Calling the window's current procedure
// here instead would recurse without end.
EXPORT LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                              LPARAM lParam);
EXPORT LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
EXPORT BOOL SetWindowText(HWND hWnd, LPCSTR lpString);
// nMaxCount includes the closing zero, so a buffer of GetWindowTextLength characters is one short:
// the text "Fax" needs 4.
EXPORT int GetWindowText(HWND hWnd, LPSTR lpString, int nMaxCount);
EXPORT int GetWindowTextLength(HWND hWnd);

// Returns whether the window was visible before, not whether the call succeeded.
EXPORT BOOL ShowWindow(HWND hWnd, int nCmdShow);
EXPORT BOOL IsWindowVisible(HWND hWnd);
EXPORT BOOL IsIconic(HWND hWnd);
EXPORT BOOL IsZoomed(HWND hWnd);
EXPORT BOOL BringWindowToTop(HWND hWnd);
EXPORT HWND SetActiveWindow(HWND hWnd);
EXPORT HWND GetActiveWindow();
EXPORT HWND GetLastActivePopup(HWND hWnd);
EXPORT BOOL EnableWindow(HWND hWnd, BOOL bEnable);
EXPORT BOOL IsWindowEnabled(HWND hWnd);
EXPORT BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
// Without SWP_NOSIZE, SWP_NOMOVE and SWP_NOZORDER the size, position and order arguments all take
// effect; a call meant only to resize must pass the other two, or the window also jumps to X, Y.
EXPORT BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                         UINT uFlags);
// Deferred moves: collected in a handle and made one after another by EndDeferWindowPos.
typedef HANDLE HDWP;
EXPORT HDWP BeginDeferWindowPos(int nNumWindows);
// Carry on with the handle returned, as it may differ from the one passed in; 0 means the batch
// has failed and must not go to EndDeferWindowPos.
EXPORT HDWP DeferWindowPos(HDWP hWinPosInfo, HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx,
                           int cy, UINT uFlags);
EXPORT BOOL EndDeferWindowPos(HDWP hWinPosInfo);
EXPORT void GetWindowRect(HWND hWnd, LPRECT lpRect);
// In client coordinates, so left and top are 0 and right and bottom are the width and height.
// GetWindowRect gives screen coordinates; the two cannot be compared without ClientToScreen.
EXPORT void GetClientRect(HWND hWnd, LPRECT lpRect);
EXPORT void ClientToScreen(HWND hWnd, LPPOINT lpPoint);
EXPORT void ScreenToClient(HWND hWnd, LPPOINT lpPoint);
// Converts in place, and 0 for a window stands for the screen. A RECT can be converted as two
// points, its left-top and right-bottom corners.
EXPORT void MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
EXPORT HWND WindowFromPoint(POINT pt);
EXPORT HWND ChildWindowFromPoint(HWND hWndParent, POINT pt);
// Goes from a wanted client rectangle to the window rectangle around it, so left and top may turn
// negative; pass the differences right - left and bottom - top to CreateWindow. Scroll bars are
// not counted.
EXPORT void AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
EXPORT void AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);

// Rectangles
EXPORT void SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
EXPORT void SetRectEmpty(LPRECT lprc);
EXPORT void CopyRect(LPRECT lprcDst, LPCRECT lprcSrc);
EXPORT BOOL IsRectEmpty(LPCRECT lprc);
// Right and bottom are exclusive: the rectangle 0, 0, 10, 10 holds the point 9, 9 but not 10, 10.
EXPORT BOOL PtInRect(LPCRECT lprc, POINT pt);
EXPORT void OffsetRect(LPRECT lprc, int dx, int dy);
EXPORT void InflateRect(LPRECT lprc, int dx, int dy);
// FALSE when the rectangles do not overlap, and the destination is then empty. With 0, 0, 10, 10
// and 5, 5, 20, 20 it is 5, 5, 10, 10.
EXPORT BOOL IntersectRect(LPRECT lprcDst, LPCRECT lprcSrc1, LPCRECT lprcSrc2);
EXPORT BOOL UnionRect(LPRECT lprcDst, LPCRECT lprcSrc1, LPCRECT lprcSrc2);
EXPORT BOOL EqualRect(LPCRECT lprc1, LPCRECT lprc2);

// Painting bookkeeping (drawing itself is in the GDI layer)
EXPORT void InvalidateRect(HWND hWnd, LPCRECT lpRect, BOOL bErase);
// Takes an area off the update region, NULL the whole client area. A WM_PAINT handler that neither
// validates nor begins painting leaves the region as it was, and WM_PAINT keeps coming.
EXPORT void ValidateRect(HWND hWnd, LPCRECT lpRect);
EXPORT BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
// Sends WM_PAINT straight to the window procedure instead of waiting for the queue to run empty,
// and does nothing when the update region is empty.
EXPORT void UpdateWindow(HWND hWnd);

// Properties
EXPORT BOOL SetProp(HWND hWnd, LPCSTR lpString, HANDLE hData);
EXPORT HANDLE GetProp(HWND hWnd, LPCSTR lpString);
// Returns the stored handle and leaves the object behind it alone; freeing that is the caller's
// work. A window should remove its properties before it is gone.
EXPORT HANDLE RemoveProp(HWND hWnd, LPCSTR lpString);
EXPORT int EnumProps(HWND hWnd, PROPENUMPROC lpEnumFunc);

// Messages
EXPORT BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
EXPORT BOOL PostAppMessage(HTASK hTask, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns only when the receiver has answered. If the window belongs to another task, that task
// has to run first, so shared state may have changed by the return.
EXPORT LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns FALSE only for WM_QUIT. Filter bounds of 0 and 0 mean no filter. It may wait for a
// message, and other tasks run meanwhile.
EXPORT BOOL GetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Does not wait: FALSE means no matching message. With PM_NOREMOVE the message stays queued and is
// found again next time; unlike GetMessage, it returns TRUE for WM_QUIT too, so the caller must
// check for it.
EXPORT BOOL PeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                        UINT wRemoveMsg);
EXPORT void WaitMessage();
// Posts a WM_CHAR for a key message that yields a character and leaves the message itself
// unchanged; without this call in the loop, edit fields get keys but no text.
EXPORT BOOL TranslateMessage(const MSG* lpMsg);
EXPORT LRESULT DispatchMessage(const MSG* lpMsg);
EXPORT void PostQuitMessage(int nExitCode);
EXPORT BOOL InSendMessage();
// Lets the sender of the message being handled go on before the procedure returns. It is needed
// before a handler does something that waits, such as a message box; InSendMessage tells whether a
// sender from another task is waiting.
EXPORT void ReplyMessage(LRESULT lReply);
EXPORT UINT RegisterWindowMessage(LPCSTR lpString);
EXPORT DWORD GetMessagePos();
EXPORT LONG GetMessageTime();
EXPORT BOOL SetMessageQueue(int cMessagesMax);

// Timers
EXPORT UINT SetTimer(HWND hWnd, UINT nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
// For a timer set without a window, the id to pass is the one SetTimer returned, since the
// nIDEvent given then is ignored.
EXPORT BOOL KillTimer(HWND hWnd, UINT uIDEvent);

// Hooks
EXPORT HHOOK SetWindowsHookEx(int idHook, HOOKPROC lpfn, HINSTANCE hmod, HTASK hTask);
EXPORT BOOL UnhookWindowsHookEx(HHOOK hhk);
// Passes the event to the next hook of the chain; a hook that skips this call hides the event from
// those installed before it. A negative nCode must be passed on without processing.
EXPORT LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
EXPORT BOOL CallMsgFilter(LPMSG lpMsg, int nCode);
EXPORT FARPROC MakeProcInstance(FARPROC lpProc, HINSTANCE hInstance);
EXPORT void FreeProcInstance(FARPROC lpProc);

// Message boxes, sounds and help (headless: recorded in the interaction log)
EXPORT int MessageBox(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
EXPORT void MessageBeep(UINT uType);
constexpr UINT HELP_CONTEXT = 0x0001, HELP_QUIT = 0x0002, HELP_INDEX = 0x0003,
               HELP_CONTENTS = 0x0003, HELP_HELPONHELP = 0x0004, HELP_SETINDEX = 0x0005,
               HELP_SETCONTENTS = 0x0005, HELP_CONTEXTPOPUP = 0x0008, HELP_FORCEFILE = 0x0009,
               HELP_KEY = 0x0101, HELP_COMMAND = 0x0102, HELP_PARTIALKEY = 0x0105,
               HELP_MULTIKEY = 0x0201, HELP_SETWINPOS = 0x0203;
// dwData is pointer-sized: it carries the key string of HELP_KEY.
EXPORT BOOL WinHelp(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, LPARAM dwData);

// Focus, capture, keyboard
EXPORT HWND SetFocus(HWND hWnd);
EXPORT HWND GetFocus();
EXPORT HWND SetCapture(HWND hWnd);
EXPORT void ReleaseCapture();
EXPORT HWND GetCapture();
// Negative while the key is down, and the lowest bit is the toggle state of keys such as Caps
// Lock. Test with < 0 rather than != 0. The state is that of the last message fetched, while
// GetAsyncKeyState asks for the present one.
EXPORT int16_t GetKeyState(int nVirtKey);
EXPORT int16_t GetAsyncKeyState(int vKey);

// Cursors
EXPORT HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName);
EXPORT HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName);
// Frees a cursor loaded from a module; a stock cursor is kept. FALSE for no cursor.
EXPORT BOOL DestroyCursor(HCURSOR hCursor);
// Returns the previous cursor so that it can be put back after a wait cursor. The next mouse move
// over a window whose class has a cursor sets that one again.
EXPORT HCURSOR SetCursor(HCURSOR hCursor);
EXPORT HCURSOR GetCursor();
// Keeps a count rather than a switch: each FALSE lowers it, each TRUE raises it, and the cursor
// shows while it is 0 or more, so the calls must be paired.
EXPORT int ShowCursor(BOOL bShow);
EXPORT void GetCursorPos(LPPOINT lpPoint);
EXPORT void SetCursorPos(int X, int Y);

// System values of the 1024x768 desktop
EXPORT int GetSystemMetrics(int nIndex);
EXPORT COLORREF GetSysColor(int nIndex);
// The two arrays run in parallel, one colour for each index. The indexes are 16 bits wide, so an
// array of host int cannot be passed as it stands.
EXPORT void SetSysColors(int cElements, const int16_t* lpaElements, const COLORREF* lpaRgbValues);
EXPORT DWORD GetVersion();
EXPORT DWORD GetWinFlags();

// ---- frames

// WM_NCHITTEST results
constexpr int HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2,
              HTSYSMENU = 3, HTGROWBOX = 4, HTSIZE = 4, HTMENU = 5, HTHSCROLL = 6, HTVSCROLL = 7,
              HTMINBUTTON = 8, HTREDUCE = 8, HTMAXBUTTON = 9, HTZOOM = 9, HTLEFT = 10, HTRIGHT = 11,
              HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14, HTBOTTOM = 15, HTBOTTOMLEFT = 16,
              HTBOTTOMRIGHT = 17, HTBORDER = 18;

// WM_SYSCOMMAND
constexpr WPARAM SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_ICON = 0xF020,
                 SC_MAXIMIZE = 0xF030, SC_ZOOM = 0xF030, SC_NEXTWINDOW = 0xF040,
                 SC_PREVWINDOW = 0xF050, SC_CLOSE = 0xF060, SC_VSCROLL = 0xF070,
                 SC_HSCROLL = 0xF080, SC_MOUSEMENU = 0xF090, SC_KEYMENU = 0xF100,
                 SC_ARRANGE = 0xF110, SC_RESTORE = 0xF120, SC_TASKLIST = 0xF130;

// WM_NCCALCSIZE with wParam TRUE
struct NCCALCSIZE_PARAMS {
    // On entry the first rectangle is the proposed window rectangle; the handler shrinks it to the
    // client area, and that result is read back.
    RECT rgrc[3];
    WINDOWPOS* lppos;
};

// WM_MOUSEACTIVATE
constexpr int MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3;

// Placement of a window: its show state, icon and maximised positions, restored rectangle.
#pragma pack(push, 1)
struct WINDOWPLACEMENT {
    // Set to sizeof(WINDOWPLACEMENT), 22, before the record is passed.
    UINT length;
    UINT flags;
    UINT showCmd;
    // Honoured by SetWindowPlacement only when flags has WPF_SETMINPOSITION.
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
#pragma pack(pop)
// Three words take 6 bytes and two points 8, which puts the restored rectangle at offset 14; its 8
// bytes make 22.
static_assert(sizeof(WINDOWPLACEMENT) == 22);
static_assert(offsetof(WINDOWPLACEMENT, rcNormalPosition) == 14);
typedef WINDOWPLACEMENT* LPWINDOWPLACEMENT;
constexpr UINT WPF_SETMINPOSITION = 0x0001, WPF_RESTORETOMAXIMIZED = 0x0002;
EXPORT BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl);
EXPORT BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl);

EXPORT BOOL FlashWindow(HWND hWnd, BOOL bInvert);
EXPORT BOOL OpenIcon(HWND hWnd);
// Minimizes the window in spite of its name and destroys nothing; OpenIcon is its opposite.
// DestroyWindow ends a window.
EXPORT BOOL CloseWindow(HWND hWnd);

// ---- menus

constexpr UINT MF_INSERT = 0x0000, MF_CHANGE = 0x0080, MF_APPEND = 0x0100, MF_DELETE = 0x0200,
               MF_REMOVE = 0x1000, MF_BYCOMMAND = 0x0000, MF_BYPOSITION = 0x0400,
               MF_SEPARATOR = 0x0800, MF_ENABLED = 0x0000, MF_GRAYED = 0x0001, MF_DISABLED = 0x0002,
               MF_UNCHECKED = 0x0000, MF_CHECKED = 0x0008, MF_USECHECKBITMAPS = 0x0200,
               MF_STRING = 0x0000, MF_BITMAP = 0x0004, MF_OWNERDRAW = 0x0100, MF_POPUP = 0x0010,
               MF_MENUBARBREAK = 0x0020, MF_MENUBREAK = 0x0040, MF_UNHILITE = 0x0000,
               MF_HILITE = 0x0080, MF_SYSMENU = 0x2000, MF_HELP = 0x4000, MF_MOUSESELECT = 0x8000,
               MF_END = 0x0080;
constexpr UINT TPM_LEFTBUTTON = 0x0000, TPM_RIGHTBUTTON = 0x0002, TPM_LEFTALIGN = 0x0000,
               TPM_CENTERALIGN = 0x0004, TPM_RIGHTALIGN = 0x0008;

EXPORT HMENU CreateMenu();
EXPORT HMENU CreatePopupMenu();
EXPORT HMENU LoadMenu(HINSTANCE hInstance, LPCSTR lpMenuName);
EXPORT BOOL DestroyMenu(HMENU hMenu);
EXPORT BOOL IsMenu(HMENU hMenu);
// With MF_POPUP, uIDNewItem is the handle of the submenu instead of an id, and the menu then owns
// the submenu.
EXPORT BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT uIDNewItem, LPCSTR lpNewItem);
EXPORT BOOL InsertMenu(HMENU hMenu, UINT uPosition, UINT uFlags, UINT uIDNewItem, LPCSTR lpNewItem);
// Menu flags share bits, and the function decides the meaning: 0x0080 is MF_CHANGE, MF_HILITE or
// MF_END, and 0x0100 is MF_APPEND or MF_OWNERDRAW. Replacing a submenu item here destroys the old
// submenu.
EXPORT BOOL ModifyMenu(HMENU hMenu, UINT uPosition, UINT uFlags, UINT uIDNewItem, LPCSTR lpNewItem);
EXPORT BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// Detaches an item but keeps its submenu alive, where DeleteMenu destroys it. Fetch the handle
// with GetSubMenu first, or nothing is left to reuse or destroy it by.
EXPORT BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// Returns the previous state (MF_CHECKED / MF_UNCHECKED), or -1 without such an item.
EXPORT DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
// Returns the previous state (MF_ENABLED / MF_GRAYED / MF_DISABLED), or -1.
EXPORT BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
EXPORT BOOL HiliteMenuItem(HWND hWnd, HMENU hMenu, UINT uItemHilite, UINT uHilite);
EXPORT UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
EXPORT int GetMenuString(HMENU hMenu, UINT uIDItem, LPSTR lpString, int nMaxCount, UINT uFlag);
EXPORT int GetMenuItemCount(HMENU hMenu);
// An item that opens a submenu has no id and gives -1, which reads as 0xFFFF in the 16-bit UINT;
// compare with UINT(-1).
EXPORT UINT GetMenuItemID(HMENU hMenu, int nPos);
EXPORT HMENU GetSubMenu(HMENU hMenu, int nPos);
EXPORT HMENU GetMenu(HWND hWnd);
// The previous menu is detached, not destroyed; its owner must call DestroyMenu, as only the menu
// attached to a window goes with it.
EXPORT BOOL SetMenu(HWND hWnd, HMENU hMenu);
EXPORT void DrawMenuBar(HWND hWnd);
EXPORT HMENU GetSystemMenu(HWND hWnd, BOOL bRevert);
EXPORT BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                           LPCRECT prcRect);
EXPORT DWORD GetMenuCheckMarkDimensions();

// ---- accelerators

constexpr BYTE FVIRTKEY = 0x01, FNOINVERT = 0x02, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;
EXPORT HACCEL LoadAccelerators(HINSTANCE hInstance, LPCSTR lpTableName);
// Nonzero means the key was turned into a command, and the loop must then skip TranslateMessage
// and DispatchMessage, or the key is handled twice.
EXPORT int TranslateAccelerator(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg);

// ---- MDI

struct CLIENTCREATESTRUCT {
    HMENU hWindowMenu;
    // The first MDI child gets this id and later ones count up from it, so the range above it must
    // stay free of the frame's own command ids.
    UINT idFirstChild;
};
typedef CLIENTCREATESTRUCT* LPCLIENTCREATESTRUCT;

struct MDICREATESTRUCT {
    LPCSTR szClass;
    LPCSTR szTitle;
    HINSTANCE hOwner;
    int16_t x, y, cx, cy;
    LONG style;
    LPARAM lParam;
};
typedef MDICREATESTRUCT* LPMDICREATESTRUCT;

constexpr DWORD MDIS_ALLCHILDSTYLES = 0x0001;
constexpr WPARAM MDITILE_VERTICAL = 0x0000, MDITILE_HORIZONTAL = 0x0001,
                 MDITILE_SKIPDISABLED = 0x0002;

// Replaces DefWindowProc in an MDI frame, which must also pass on WM_COMMAND messages it does not
// handle: picking a child from the window menu arrives that way.
EXPORT LRESULT DefFrameProc(HWND hWnd, HWND hWndMDIClient, UINT uMsg, WPARAM wParam, LPARAM lParam);
EXPORT LRESULT DefMDIChildProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Call before TranslateAccelerator in the message loop, and treat nonzero the same way: the
// message is done.
EXPORT BOOL TranslateMDISysAccel(HWND hWndClient, LPMSG lpMsg);
EXPORT void ArrangeIconicWindows(HWND hWnd);

#include "controls.h"
