// Standard controls, the dialog manager, caret and clipboard.
#pragma once

#include "user.h"

#include <functional>
#include <string>

// ---- dialog manager
typedef BOOL(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

constexpr int DWL_MSGRESULT = 0, DWL_DLGPROC = 4, DWL_USER = 8;
constexpr int DLGWINDOWEXTRA = 30;

constexpr LONG DS_ABSALIGN = 0x01L, DS_SYSMODAL = 0x02L, DS_LOCALEDIT = 0x20L, DS_SETFONT = 0x40L,
               DS_MODALFRAME = 0x80L, DS_NOIDLEMSG = 0x100L;

constexpr UINT DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

// WM_GETDLGCODE
constexpr UINT DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004,
               DLGC_WANTMESSAGE = 0x0004, DLGC_HASSETSEL = 0x0008, DLGC_DEFPUSHBUTTON = 0x0010,
               DLGC_UNDEFPUSHBUTTON = 0x0020, DLGC_RADIOBUTTON = 0x0040, DLGC_WANTCHARS = 0x0080,
               DLGC_STATIC = 0x0100, DLGC_BUTTON = 0x2000;

// WM_CTLCOLOR types (high word of lParam)
constexpr WORD CTLCOLOR_MSGBOX = 0, CTLCOLOR_EDIT = 1, CTLCOLOR_LISTBOX = 2, CTLCOLOR_BTN = 3,
               CTLCOLOR_DLG = 4, CTLCOLOR_SCROLLBAR = 5, CTLCOLOR_STATIC = 6;

// An in-memory dialog template, the layout the resource compiler writes (little-endian, packed):
//   DWORD style; BYTE count; WORD x, y, cx, cy; menu; class; caption;
//   [WORD point size; face name] when DS_SETFONT
// then per control:
//   WORD x, y, cx, cy; WORD id; DWORD style; class; text; BYTE extra count; extra bytes
// A menu, class or text is a zero-terminated string, or 0xFF followed by a WORD id (menu, text)
// or 0x80.. (a predefined control class byte: 0x80 button, 0x81 edit, 0x82 static, 0x83 list
// box, 0x84 scroll bar, 0x85 combo box).
typedef const void* LPCDLGTEMPLATE;

EXPORT HWND CreateDialog(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                         DLGPROC lpDialogFunc);
EXPORT HWND CreateDialogParam(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                              DLGPROC lpDialogFunc, LPARAM dwInitParam);
EXPORT HWND CreateDialogIndirect(HINSTANCE hInstance, LPCDLGTEMPLATE lpTemplate, HWND hWndParent,
                                 DLGPROC lpDialogFunc);
EXPORT HWND CreateDialogIndirectParam(HINSTANCE hInstance, LPCDLGTEMPLATE lpTemplate,
                                      HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
EXPORT int DialogBox(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                     DLGPROC lpDialogFunc);
EXPORT int DialogBoxParam(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                          DLGPROC lpDialogFunc, LPARAM dwInitParam);
EXPORT int DialogBoxIndirect(HINSTANCE hInstance, HGLOBAL hDialogTemplate, HWND hWndParent,
                             DLGPROC lpDialogFunc);
EXPORT int DialogBoxIndirectParam(HINSTANCE hInstance, HGLOBAL hDialogTemplate, HWND hWndParent,
                                  DLGPROC lpDialogFunc, LPARAM dwInitParam);
EXPORT void EndDialog(HWND hDlg, int nResult);
EXPORT BOOL IsDialogMessage(HWND hDlg, LPMSG lpMsg);
EXPORT LRESULT DefDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);

EXPORT void SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
EXPORT int GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpString, int nMaxCount);
EXPORT void SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
EXPORT UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
EXPORT void CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
EXPORT UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
EXPORT void CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
EXPORT LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                  LPARAM lParam);
EXPORT HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
EXPORT HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
EXPORT void MapDialogRect(HWND hDlg, LPRECT lpRect);
EXPORT LONG GetDialogBaseUnits();

EXPORT int DlgDirList(HWND hDlg, LPSTR lpPathSpec, int nIDListBox, int nIDStaticPath,
                      UINT uFileType);
EXPORT BOOL DlgDirSelect(HWND hDlg, LPSTR lpString, int nIDListBox);
EXPORT int DlgDirListComboBox(HWND hDlg, LPSTR lpPathSpec, int nIDComboBox, int nIDStaticPath,
                              UINT uFileType);
EXPORT BOOL DlgDirSelectComboBox(HWND hDlg, LPSTR lpString, int nIDComboBox);

// DlgDirList / LB_DIR / CB_DIR file types
constexpr UINT DDL_READWRITE = 0x0000, DDL_READONLY = 0x0001, DDL_HIDDEN = 0x0002,
               DDL_SYSTEM = 0x0004, DDL_DIRECTORY = 0x0010, DDL_ARCHIVE = 0x0020,
               DDL_POSTMSGS = 0x2000, DDL_DRIVES = 0x4000, DDL_EXCLUSIVE = 0x8000;

// A bitmap of the module's resources, by name, "#n" or MAKEINTRESOURCE(n); 0 when there is none
// or its data is damaged.
EXPORT HBITMAP LoadBitmap(HINSTANCE hInstance, LPCSTR lpBitmapName);

// ---- buttons
constexpr LONG BS_PUSHBUTTON = 0x00L, BS_DEFPUSHBUTTON = 0x01L, BS_CHECKBOX = 0x02L,
               BS_AUTOCHECKBOX = 0x03L, BS_RADIOBUTTON = 0x04L, BS_3STATE = 0x05L,
               BS_AUTO3STATE = 0x06L, BS_GROUPBOX = 0x07L, BS_USERBUTTON = 0x08L,
               BS_AUTORADIOBUTTON = 0x09L, BS_OWNERDRAW = 0x0BL, BS_LEFTTEXT = 0x20L,
               BS_TYPEMASK = 0x0FL;
constexpr UINT BM_GETCHECK = WM_USER + 0, BM_SETCHECK = WM_USER + 1, BM_GETSTATE = WM_USER + 2,
               BM_SETSTATE = WM_USER + 3, BM_SETSTYLE = WM_USER + 4;
constexpr WORD BN_CLICKED = 0, BN_PAINT = 1, BN_HILITE = 2, BN_UNHILITE = 3, BN_DISABLE = 4,
               BN_DOUBLECLICKED = 5;
constexpr UINT BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2, BST_PUSHED = 0x0004,
               BST_FOCUS = 0x0008;

// ---- statics
constexpr LONG SS_LEFT = 0x00L, SS_CENTER = 0x01L, SS_RIGHT = 0x02L, SS_ICON = 0x03L,
               SS_BLACKRECT = 0x04L, SS_GRAYRECT = 0x05L, SS_WHITERECT = 0x06L,
               SS_BLACKFRAME = 0x07L, SS_GRAYFRAME = 0x08L, SS_WHITEFRAME = 0x09L,
               SS_SIMPLE = 0x0BL, SS_LEFTNOWORDWRAP = 0x0CL, SS_TYPEMASK = 0x0FL,
               SS_NOPREFIX = 0x80L;
constexpr UINT STM_SETICON = WM_USER + 0, STM_GETICON = WM_USER + 1;

// ---- edits
constexpr LONG ES_LEFT = 0x0000L, ES_CENTER = 0x0001L, ES_RIGHT = 0x0002L, ES_MULTILINE = 0x0004L,
               ES_UPPERCASE = 0x0008L, ES_LOWERCASE = 0x0010L, ES_PASSWORD = 0x0020L,
               ES_AUTOVSCROLL = 0x0040L, ES_AUTOHSCROLL = 0x0080L, ES_NOHIDESEL = 0x0100L,
               ES_OEMCONVERT = 0x0400L, ES_READONLY = 0x0800L, ES_WANTRETURN = 0x1000L;
constexpr UINT EM_GETSEL = WM_USER + 0, EM_SETSEL = WM_USER + 1, EM_GETRECT = WM_USER + 2,
               EM_SETRECT = WM_USER + 3, EM_SETRECTNP = WM_USER + 4, EM_LINESCROLL = WM_USER + 6,
               EM_GETMODIFY = WM_USER + 8, EM_SETMODIFY = WM_USER + 9,
               EM_GETLINECOUNT = WM_USER + 10, EM_LINEINDEX = WM_USER + 11,
               EM_SETHANDLE = WM_USER + 12, EM_GETHANDLE = WM_USER + 13,
               EM_LINELENGTH = WM_USER + 17, EM_REPLACESEL = WM_USER + 18,
               EM_GETLINE = WM_USER + 20, EM_LIMITTEXT = WM_USER + 21, EM_CANUNDO = WM_USER + 22,
               EM_UNDO = WM_USER + 23, EM_FMTLINES = WM_USER + 24, EM_LINEFROMCHAR = WM_USER + 25,
               EM_SETTABSTOPS = WM_USER + 27, EM_SETPASSWORDCHAR = WM_USER + 28,
               EM_EMPTYUNDOBUFFER = WM_USER + 29, EM_GETFIRSTVISIBLELINE = WM_USER + 30,
               EM_SETREADONLY = WM_USER + 31, EM_GETPASSWORDCHAR = WM_USER + 34;
constexpr WORD EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
               EN_ERRSPACE = 0x0500, EN_MAXTEXT = 0x0501, EN_HSCROLL = 0x0601, EN_VSCROLL = 0x0602;
// Window bytes of the EDIT class; a superclass adds its own after these.
constexpr int EDIT_WINDOW_EXTRA = 6;

// ---- list boxes
constexpr LONG LBS_NOTIFY = 0x0001L, LBS_SORT = 0x0002L, LBS_NOREDRAW = 0x0004L,
               LBS_MULTIPLESEL = 0x0008L, LBS_OWNERDRAWFIXED = 0x0010L,
               LBS_OWNERDRAWVARIABLE = 0x0020L, LBS_HASSTRINGS = 0x0040L, LBS_USETABSTOPS = 0x0080L,
               LBS_NOINTEGRALHEIGHT = 0x0100L, LBS_MULTICOLUMN = 0x0200L,
               LBS_WANTKEYBOARDINPUT = 0x0400L, LBS_EXTENDEDSEL = 0x0800L,
               LBS_DISABLENOSCROLL = 0x1000L,
               LBS_STANDARD =
                   LBS_NOTIFY | LBS_SORT | 0x00200000L /*WS_VSCROLL*/ | 0x00800000L /*WS_BORDER*/;
enum : UINT {
    LB_ADDSTRING = WM_USER + 1,
    LB_INSERTSTRING,
    LB_DELETESTRING,
    LB_RESETCONTENT = WM_USER + 5,
    LB_SETSEL,
    LB_SETCURSEL,
    LB_GETSEL,
    LB_GETCURSEL,
    LB_GETTEXT,
    LB_GETTEXTLEN,
    LB_GETCOUNT,
    LB_SELECTSTRING,
    LB_DIR,
    LB_GETTOPINDEX,
    LB_FINDSTRING,
    LB_GETSELCOUNT,
    LB_GETSELITEMS,
    LB_SETTABSTOPS,
    LB_GETHORIZONTALEXTENT,
    LB_SETHORIZONTALEXTENT,
    LB_SETCOLUMNWIDTH,
    LB_SETTOPINDEX = WM_USER + 24,
    LB_GETITEMRECT,
    LB_GETITEMDATA,
    LB_SETITEMDATA,
    LB_SELITEMRANGE,
    LB_SETCARETINDEX = WM_USER + 31,
    LB_GETCARETINDEX,
    LB_SETITEMHEIGHT,
    LB_GETITEMHEIGHT,
    LB_FINDSTRINGEXACT,
};
constexpr LRESULT LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2;
constexpr WORD LBN_ERRSPACE = WORD(-2), LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3,
               LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5;

// ---- combo boxes
constexpr LONG CBS_SIMPLE = 0x0001L, CBS_DROPDOWN = 0x0002L, CBS_DROPDOWNLIST = 0x0003L,
               CBS_OWNERDRAWFIXED = 0x0010L, CBS_OWNERDRAWVARIABLE = 0x0020L,
               CBS_AUTOHSCROLL = 0x0040L, CBS_OEMCONVERT = 0x0080L, CBS_SORT = 0x0100L,
               CBS_HASSTRINGS = 0x0200L, CBS_NOINTEGRALHEIGHT = 0x0400L;
enum : UINT {
    CB_GETEDITSEL = WM_USER + 0,
    CB_LIMITTEXT,
    CB_SETEDITSEL,
    CB_ADDSTRING,
    CB_DELETESTRING,
    CB_DIR,
    CB_GETCOUNT,
    CB_GETCURSEL,
    CB_GETLBTEXT,
    CB_GETLBTEXTLEN,
    CB_INSERTSTRING,
    CB_RESETCONTENT,
    CB_FINDSTRING,
    CB_SELECTSTRING,
    CB_SETCURSEL,
    CB_SHOWDROPDOWN,
    CB_GETITEMDATA,
    CB_SETITEMDATA,
    CB_GETDROPPEDCONTROLRECT,
    CB_SETITEMHEIGHT,
    CB_GETITEMHEIGHT,
    CB_SETEXTENDEDUI,
    CB_GETEXTENDEDUI,
    CB_GETDROPPEDSTATE,
    CB_FINDSTRINGEXACT,
};
constexpr LRESULT CB_OKAY = 0, CB_ERR = -1, CB_ERRSPACE = -2;
constexpr WORD CBN_ERRSPACE = WORD(-1), CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3,
               CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5, CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7,
               CBN_CLOSEUP = 8;

// ---- scroll bars
constexpr LONG SBS_HORZ = 0x0000L, SBS_VERT = 0x0001L, SBS_TOPALIGN = 0x0002L,
               SBS_LEFTALIGN = 0x0002L, SBS_BOTTOMALIGN = 0x0004L, SBS_RIGHTALIGN = 0x0004L,
               SBS_SIZEBOX = 0x0008L;
constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
constexpr WPARAM SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
                 SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4,
                 SB_THUMBTRACK = 5, SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7,
                 SB_ENDSCROLL = 8;
constexpr UINT ESB_ENABLE_BOTH = 0, ESB_DISABLE_LTUP = 1, ESB_DISABLE_RTDN = 2,
               ESB_DISABLE_BOTH = 3;

EXPORT int SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw);
EXPORT int GetScrollPos(HWND hWnd, int nBar);
EXPORT void SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw);
EXPORT void GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos);
EXPORT void ShowScrollBar(HWND hWnd, int wBar, BOOL bShow);
EXPORT BOOL EnableScrollBar(HWND hWnd, int wSBflags, UINT wArrows);

namespace kestro::scrollbar {
// For the frame, which lays out, draws and hit-tests a window's scroll bars (WS_HSCROLL,
// WS_VSCROLL; bar SB_HORZ or SB_VERT). r is the bar's rectangle, in the coordinates the caller
// also gives p in. Paints the bar with its range and position into dc.
void paint_window_bar(HWND h, int bar, HDC dc, const RECT& r);
// The left button went down on the bar at p: sends the first WM_VSCROLL / WM_HSCROLL to h
// (the high word of lParam 0), captures the mouse and repeats an arrow or page action while
// the button is held and the mouse stays on that part.
void press_window_bar(HWND h, int bar, const RECT& r, POINT p);
// While h works a bar: WM_MOUSEMOVE (thumb tracking) and WM_LBUTTONUP (the end: thumb position,
// SB_ENDSCROLL, the capture released). false when h is not working a bar.
bool track_window_bar(HWND h, UINT msg, POINT p);
} // namespace kestro::scrollbar

// ---- owner draw
constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x0001, ODA_SELECT = 0x0002, ODA_FOCUS = 0x0004;
constexpr UINT ODS_SELECTED = 0x0001, ODS_GRAYED = 0x0002, ODS_DISABLED = 0x0004,
               ODS_CHECKED = 0x0008, ODS_FOCUS = 0x0010;

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    DWORD itemData;
};
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    DWORD itemData;
};
struct DELETEITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    HWND hwndItem;
    DWORD itemData;
};
struct COMPAREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    HWND hwndItem;
    UINT itemID1;
    DWORD itemData1;
    UINT itemID2;
    DWORD itemData2;
};
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;
typedef MEASUREITEMSTRUCT* LPMEASUREITEMSTRUCT;
typedef DELETEITEMSTRUCT* LPDELETEITEMSTRUCT;
typedef COMPAREITEMSTRUCT* LPCOMPAREITEMSTRUCT;

// ---- caret
EXPORT void CreateCaret(HWND hWnd, HBITMAP hBitmap, int nWidth, int nHeight);
EXPORT void DestroyCaret();
EXPORT void ShowCaret(HWND hWnd);
EXPORT void HideCaret(HWND hWnd);
EXPORT void SetCaretPos(int X, int Y);
EXPORT void GetCaretPos(LPPOINT lpPoint);
EXPORT void SetCaretBlinkTime(UINT uMSeconds);
EXPORT UINT GetCaretBlinkTime();

namespace kestro::caret {
// The window of the caret and its rectangle in that window's client area, while it shows;
// 0 when there is none or it is hidden (for drawing it and for tests).
HWND visible(RECT* rc);
// Called by a window that has just painted its client area (dc): draws the caret again when it
// is in its visible phase, as the paint covered it.
void repainted(HWND h, HDC dc);
} // namespace kestro::caret

// ---- clipboard
constexpr UINT CF_TEXT = 1, CF_BITMAP = 2, CF_METAFILEPICT = 3, CF_SYLK = 4, CF_DIF = 5,
               CF_TIFF = 6, CF_OEMTEXT = 7, CF_DIB = 8, CF_PALETTE = 9, CF_OWNERDISPLAY = 0x80,
               CF_DSPTEXT = 0x81, CF_DSPBITMAP = 0x82, CF_PRIVATEFIRST = 0x200,
               CF_PRIVATELAST = 0x2FF, CF_GDIOBJFIRST = 0x300, CF_GDIOBJLAST = 0x3FF;

EXPORT BOOL OpenClipboard(HWND hWnd);
EXPORT BOOL CloseClipboard();
EXPORT BOOL EmptyClipboard();
EXPORT HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
EXPORT HANDLE GetClipboardData(UINT uFormat);
EXPORT UINT RegisterClipboardFormat(LPCSTR lpszFormat);
EXPORT int GetClipboardFormatName(UINT uFormat, LPSTR lpszFormatName, int cchMaxCount);
EXPORT BOOL IsClipboardFormatAvailable(UINT uFormat);
EXPORT UINT EnumClipboardFormats(UINT uFormat);
EXPORT int CountClipboardFormats();
EXPORT HWND GetClipboardOwner();
EXPORT HWND GetOpenClipboardWindow();

namespace kestro::clipboard {
// The SDL desktop exchanges CF_TEXT with the host: the setter is called whenever CF_TEXT is
// placed on the clipboard, the getter when CF_TEXT is asked for and the host may have newer text.
void set_host_exchange(void (*put)(const char* text), bool (*get)(std::string* text));
} // namespace kestro::clipboard

namespace kestro::look {
// The 3-D look of a dialog or control: set by the 3-D library, drawn by the controls. Setting
// it on a combo box sets it on its parts too.
void set_3d(HWND h, bool on);
bool is_3d(HWND h);
// A ring one pixel wide just inside r: top and left in one colour, bottom and right in another.
void edge(HDC dc, const RECT& r, COLORREF top_left, COLORREF bottom_right);
// Two-pixel edges inside r: sunken (fields and lists) and raised (a button's face).
void draw_sunken(HDC dc, const RECT& r);
void draw_raised(HDC dc, const RECT& r);
} // namespace kestro::look

namespace kestro::dlg {
// Called for every dialog the dialog manager makes, after its controls and before
// WM_INITDIALOG (the 3-D library's automatic look). One observer; a new one replaces it.
void set_init_observer(std::function<void(HWND dlg)> fn);
} // namespace kestro::dlg
