// Common dialogs: open and save file names, fonts, printing and print setup.
// The dialogs are built from templates of the COMMDLG module with the classic control ids, so a
// hook procedure that reaches for a control by id finds it. lStructSize may hold the size of the
// host record (sizeof) or the size of the classic 16-bit record (76, 46, 52).
#pragma once

#include "controls.h"
#include "gdi.h"

typedef UINT(CALLBACK* LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LPCCHOOKPROC LPOFNHOOKPROC;
typedef LPCCHOOKPROC LPCFHOOKPROC;
typedef LPCCHOOKPROC LPPRINTHOOKPROC;
typedef LPCCHOOKPROC LPSETUPHOOKPROC;

// ---- control ids of the dialog templates
enum : int {
    chx1 = 0x0410,
    chx2 = 0x0411,
    psh1 = 0x0400,
    psh2 = 0x0401,
    psh3 = 0x0402,
    psh15 = 0x040E,
    pshHelp = psh15,
    rad1 = 0x0420,
    rad2 = 0x0421,
    rad3 = 0x0422,
    rad4 = 0x0423,
    grp1 = 0x0430,
    grp2 = 0x0431,
    stc1 = 0x0440,
    stc2 = 0x0441,
    stc3 = 0x0442,
    stc4 = 0x0443,
    stc5 = 0x0444,
    stc6 = 0x0445,
    ico1 = 0x043C,
    lst1 = 0x0460,
    lst2 = 0x0461,
    cmb1 = 0x0470,
    cmb2 = 0x0471,
    cmb3 = 0x0472,
    cmb4 = 0x0473,
    edt1 = 0x0480,
    edt2 = 0x0481,
    edt3 = 0x0482,
};

// Template ids of the COMMDLG module.
enum : int {
    FILEOPENORD = 1536,
    MULTIFILEOPENORD = 1537,
    PRINTDLGORD = 1538,
    PRNSETUPDLGORD = 1539,
    FONTDLGORD = 1542,
};

// ---- registered messages (RegisterWindowMessage)
#define LBSELCHSTRING "commdlg_LBSelChangedNotify"
#define SHAREVISTRING "commdlg_ShareViolation"
#define FILEOKSTRING "commdlg_FileNameOK"
#define COLOROKSTRING "commdlg_ColorOK"
#define SETRGBSTRING "commdlg_SetRGBColor"
#define HELPMSGSTRING "commdlg_help"
// LBSELCHSTRING: wParam the list id, lParam MAKELPARAM(index, code).
constexpr WORD CD_LBSELNOITEMS = WORD(-1), CD_LBSELCHANGE = 0, CD_LBSELSUB = 1, CD_LBSELADD = 2;
// Answers of a hook to SHAREVISTRING.
constexpr UINT OFN_SHAREFALLTHROUGH = 2, OFN_SHARENOWARN = 1, OFN_SHAREWARN = 0;

// ---- errors
EXPORT DWORD CommDlgExtendedError();
enum : DWORD {
    CDERR_DIALOGFAILURE = 0xFFFF,
    CDERR_GENERALCODES = 0x0000,
    CDERR_STRUCTSIZE = 0x0001,
    CDERR_INITIALIZATION = 0x0002,
    CDERR_NOTEMPLATE = 0x0003,
    CDERR_NOHINSTANCE = 0x0004,
    CDERR_LOADSTRFAILURE = 0x0005,
    CDERR_FINDRESFAILURE = 0x0006,
    CDERR_LOADRESFAILURE = 0x0007,
    CDERR_LOCKRESFAILURE = 0x0008,
    CDERR_MEMALLOCFAILURE = 0x0009,
    CDERR_MEMLOCKFAILURE = 0x000A,
    CDERR_NOHOOK = 0x000B,
    CDERR_REGISTERMSGFAIL = 0x000C,
    PDERR_PRINTERCODES = 0x1000,
    PDERR_SETUPFAILURE = 0x1001,
    PDERR_PARSEFAILURE = 0x1002,
    PDERR_RETDEFFAILURE = 0x1003,
    PDERR_LOADDRVFAILURE = 0x1004,
    PDERR_GETDEVMODEFAIL = 0x1005,
    PDERR_INITFAILURE = 0x1006,
    PDERR_NODEVICES = 0x1007,
    PDERR_NODEFAULTPRN = 0x1008,
    PDERR_DNDMMISMATCH = 0x1009,
    PDERR_CREATEICFAILURE = 0x100A,
    PDERR_PRINTERNOTFOUND = 0x100B,
    CFERR_CHOOSEFONTCODES = 0x2000,
    CFERR_NOFONTS = 0x2001,
    CFERR_MAXLESSTHANMIN = 0x2002,
    FNERR_FILENAMECODES = 0x3000,
    FNERR_SUBCLASSFAILURE = 0x3001,
    FNERR_INVALIDFILENAME = 0x3002,
    FNERR_BUFFERTOOSMALL = 0x3003,
};

// ---- open and save
struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance; // template module, or the template block with OFN_ENABLETEMPLATEHANDLE
    LPCSTR lpstrFilter;  // pairs of description and pattern ("*.a;*.b"), ended by an empty one
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex; // 1-based; 0 uses the custom filter
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    UINT nFileOffset;
    UINT nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};
typedef OPENFILENAME* LPOPENFILENAME;
constexpr DWORD kOpenFileName16Size = 76;

constexpr DWORD OFN_READONLY = 0x00000001, OFN_OVERWRITEPROMPT = 0x00000002,
                OFN_HIDEREADONLY = 0x00000004, OFN_NOCHANGEDIR = 0x00000008,
                OFN_SHOWHELP = 0x00000010, OFN_ENABLEHOOK = 0x00000020,
                OFN_ENABLETEMPLATE = 0x00000040, OFN_ENABLETEMPLATEHANDLE = 0x00000080,
                OFN_NOVALIDATE = 0x00000100, OFN_ALLOWMULTISELECT = 0x00000200,
                OFN_EXTENSIONDIFFERENT = 0x00000400, OFN_PATHMUSTEXIST = 0x00000800,
                OFN_FILEMUSTEXIST = 0x00001000, OFN_CREATEPROMPT = 0x00002000,
                OFN_SHAREAWARE = 0x00004000, OFN_NOREADONLYRETURN = 0x00008000,
                OFN_NOTESTFILECREATE = 0x00010000;

EXPORT BOOL GetOpenFileName(OPENFILENAME* ofn);
EXPORT BOOL GetSaveFileName(OPENFILENAME* ofn);
// The title (name and extension) of a path; the size needed when buffer is too small or NULL.
EXPORT int GetFileTitle(LPCSTR file, LPSTR buffer, WORD size);

// ---- fonts
struct CHOOSEFONT {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC; // printer fonts come from this context
    LOGFONT* lpLogFont;
    int16_t iPointSize; // tenths of a point
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    HINSTANCE hInstance;
    LPSTR lpszStyle; // LF_FACESIZE characters
    UINT nFontType;
    int16_t nSizeMin;
    int16_t nSizeMax;
};
typedef CHOOSEFONT* LPCHOOSEFONT;
constexpr DWORD kChooseFont16Size = 46;

constexpr DWORD CF_SCREENFONTS = 0x00000001, CF_PRINTERFONTS = 0x00000002,
                CF_BOTH = CF_SCREENFONTS | CF_PRINTERFONTS, CF_SHOWHELP = 0x00000004,
                CF_ENABLEHOOK = 0x00000008, CF_ENABLETEMPLATE = 0x00000010,
                CF_ENABLETEMPLATEHANDLE = 0x00000020, CF_INITTOLOGFONTSTRUCT = 0x00000040,
                CF_USESTYLE = 0x00000080, CF_EFFECTS = 0x00000100, CF_APPLY = 0x00000200,
                CF_ANSIONLY = 0x00000400, CF_NOVECTORFONTS = 0x00000800,
                CF_NOSIMULATIONS = 0x00001000, CF_LIMITSIZE = 0x00002000,
                CF_FIXEDPITCHONLY = 0x00004000, CF_WYSIWYG = 0x00008000,
                CF_FORCEFONTEXIST = 0x00010000, CF_SCALABLEONLY = 0x00020000,
                CF_TTONLY = 0x00040000, CF_NOFACESEL = 0x00080000, CF_NOSTYLESEL = 0x00100000,
                CF_NOSIZESEL = 0x00200000;
// nFontType on return
constexpr UINT SIMULATED_FONTTYPE = 0x8000, PRINTER_FONTTYPE = 0x4000, SCREEN_FONTTYPE = 0x2000,
               BOLD_FONTTYPE = 0x0100, ITALIC_FONTTYPE = 0x0200, REGULAR_FONTTYPE = 0x0400;
// To the font dialog: fills the LOGFONT at lParam with the current choice.
constexpr UINT WM_CHOOSEFONT_GETLOGFONT = WM_USER + 1;

EXPORT BOOL ChooseFont(CHOOSEFONT* cf);

// ---- printing
#pragma pack(push, 1)
// Followed by the zero-terminated driver, device and port names at the offsets it gives.
struct DEVNAMES {
    WORD wDriverOffset;
    WORD wDeviceOffset;
    WORD wOutputOffset;
    WORD wDefault;
};
static_assert(sizeof(DEVNAMES) == 8);
#pragma pack(pop)
typedef DEVNAMES* LPDEVNAMES;

constexpr WORD DN_DEFAULTPRN = 0x0001;

struct PRINTDLG {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;
    HGLOBAL hDevNames;
    HDC hDC;
    DWORD Flags;
    UINT nFromPage;
    UINT nToPage;
    UINT nMinPage;
    UINT nMaxPage;
    UINT nCopies;
    HINSTANCE hInstance;
    LPARAM lCustData;
    LPPRINTHOOKPROC lpfnPrintHook;
    LPSETUPHOOKPROC lpfnSetupHook;
    LPCSTR lpPrintTemplateName;
    LPCSTR lpSetupTemplateName;
    HGLOBAL hPrintTemplate;
    HGLOBAL hSetupTemplate;
};
typedef PRINTDLG* LPPRINTDLG;
constexpr DWORD kPrintDlg16Size = 52;

constexpr DWORD PD_ALLPAGES = 0x00000000, PD_SELECTION = 0x00000001, PD_PAGENUMS = 0x00000002,
                PD_NOSELECTION = 0x00000004, PD_NOPAGENUMS = 0x00000008, PD_COLLATE = 0x00000010,
                PD_PRINTTOFILE = 0x00000020, PD_PRINTSETUP = 0x00000040, PD_NOWARNING = 0x00000080,
                PD_RETURNDC = 0x00000100, PD_RETURNIC = 0x00000200, PD_RETURNDEFAULT = 0x00000400,
                PD_SHOWHELP = 0x00000800, PD_ENABLEPRINTHOOK = 0x00001000,
                PD_ENABLESETUPHOOK = 0x00002000, PD_ENABLEPRINTTEMPLATE = 0x00004000,
                PD_ENABLESETUPTEMPLATE = 0x00008000, PD_ENABLEPRINTTEMPLATEHANDLE = 0x00010000,
                PD_ENABLESETUPTEMPLATEHANDLE = 0x00020000, PD_USEDEVMODECOPIES = 0x00040000,
                PD_DISABLEPRINTTOFILE = 0x00080000, PD_HIDEPRINTTOFILE = 0x00100000;

// The printers come from WIN.INI [devices] ("device=driver,port"); the fax printer driver
// ("Kestro Pro Driver" on KSPRO, NONE:) is always there. The default printer is WIN.INI
// [windows] device ("device,driver,port").
EXPORT BOOL PrintDlg(PRINTDLG* pd);
