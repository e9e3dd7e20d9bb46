// KSTHUMBS: the thumbnail view. A view window holds the thumbnail bitmaps of fax pages (its
// page context) and shows one at a time; the control KS_ThumbNailView adds a page counter bar
// (KS_Director), a label and drag and drop between controls.
#pragma once

#include "user.h"

#include <cstdint>

// ThumbContextError
constexpr int16_t TNV_FAILED = -1, // no folder for a replace, a document that cannot be read ...
    TNV_BADPAGE = -2,              // page number out of range
    TNV_NOPROP = -3,               // the window property could not be set
    TNV_NOFOLDER = -4,             // the window has no folder
    TNV_NOMEMORY = -5,             // also: no room for more than 128 pages
    TNV_CANNOTOPEN = -6,           // the thumbnail file cannot be opened
    TNV_CANNOTREAD = -7;           // a page cannot be read

constexpr int TNV_MAX_PAGES = 128;

#pragma pack(push, 1)
// The page context of a view, the window property "TnvFolder".
struct TnvFolder {
    int16_t current; // 1-based, 0 while no page was chosen
    int16_t total;
    HGLOBAL page[TNV_MAX_PAGES]; // slot n - 1 holds page n
};
#pragma pack(pop)
static_assert(sizeof(TnvFolder) == 260);

// Page context.
EXPORT int16_t OPENTNVCONTEXT(HWND view, LPCSTR tnv_file, int16_t* total);
EXPORT int16_t OPENFAXDOCTNVCONTEXT(HWND view, DWORD label, int16_t* total);
EXPORT int16_t CLOSETNVCONTEXT(HWND view);
EXPORT int16_t SETPAGETNVCONTEXT(HWND view, int16_t page);
EXPORT int16_t SETRELATIVEPAGETNVCONTEXT(HWND view, int16_t delta);
EXPORT int16_t GETCURRENTPAGETNVCONTEXT(HWND view);
EXPORT int16_t GETTOTALPAGESTNVCONTEXT(HWND view);
// Paints the view (it begins and ends the paint): raised non-zero for a raised frame, width 0
// for 2 pixels.
EXPORT int16_t UPDATEDISPLAYTNVCONTEXT(HWND view, int16_t raised, int16_t width);
EXPORT int16_t REPLACEFILEPAGETNVCONTEXT(HWND view, int16_t slot, LPCSTR tnv_file, int16_t page);
EXPORT int16_t REPLACEFAXPAGETNVCONTEXT(HWND view, int16_t slot, DWORD label, int16_t page);
EXPORT int16_t ADDFAXDOCKSTHUMBS(HWND view, DWORD label);
EXPORT int16_t ADDFAXFILEKSTHUMBS(HWND view, LPCSTR tnv_file);
EXPORT int16_t REPLACEFAXPAGEKSTHUMBS(HWND view, int16_t slot, DWORD label, int16_t page);
// fax_file: a fax page file (up to 80 characters); its thumbnail file is read.
EXPORT int16_t REPLACEFILEPAGEKSTHUMBS(HWND view, int16_t slot, LPCSTR fax_file, int16_t page);
// Counts a use and returns the count before; the classes exist once the library is loaded.
EXPORT int16_t TNVREGISTER();

// Control styles (low word).
constexpr DWORD TNVS_VIEW = 0x1, TNVS_PRESSFRAME = 0x2, TNVS_RAISED = 0x4, TNVS_SUNKEN = 0x8,
                TNVS_LABEL = 0x10, TNVS_PLAIN = 0x20;
// Children of a control.
constexpr int TNV_VIEW_ID = 1000, TNV_DIRECTOR_ID = 2000, TNV_LABEL_ID = 3000;

// Messages to a control (its outer window or its view).
constexpr UINT TNVM_OPENFILE = WM_USER + 1, TNVM_SETDIRECTOR = WM_USER + 2,
               TNVM_GETPAGE = WM_USER + 3, TNVM_SETPAGE = WM_USER + 4, TNVM_STEPPAGE = WM_USER + 5,
               TNVM_RESET = WM_USER + 6, TNVM_SETDIRTEXT = WM_USER + 7,
               TNVM_OPENFAXDOC = WM_USER + 8, TNVM_SETFRAMEWIDTH = WM_USER + 9,
               TNVM_SETDIRBRUSH = WM_USER + 10, TNVM_SETDRAGCURSORS = WM_USER + 11,
               TNVM_ENDDROP = WM_USER + 12, TNVM_SETDRAGDATA = WM_USER + 13,
               TNVM_GETDRAGDATA = WM_USER + 14, TNVM_SETLABEL = WM_USER + 15;

// Notifications: WM_COMMAND, wParam the control's id, lParam MAKELONG(control, code).
constexpr WORD TNVN_DBLCLK = 1, TNVN_CLICK = 2, TNVN_CTRLCLICK = 3, TNVN_SHIFTCLICK = 4,
               TNVN_DROP = 5, TNVN_CTRLDROP = 6, TNVN_BEGINDRAG = 7, TNVN_DROPDONE = 8;
