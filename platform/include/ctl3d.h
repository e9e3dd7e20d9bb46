// The 3-D look of dialogs and controls: grey faces, sunken fields and lists, raised buttons.
#pragma once

#include "controls.h"

// Ctl3dSubclassDlg: which controls of the dialog take the look.
constexpr WORD CTL3D_BUTTONS = 0x0001, CTL3D_LISTBOXES = 0x0002, CTL3D_EDITS = 0x0004,
               CTL3D_COMBOS = 0x0008, CTL3D_STATICTEXTS = 0x0010, CTL3D_STATICFRAMES = 0x0020,
               CTL3D_ALL = 0xFFFF;

// A program registers at start and unregisters at its end; FALSE for an instance that is not
// registered (Unregister, AutoSubclass) or a null one.
EXPORT BOOL Ctl3dRegister(HINSTANCE hInstance);
EXPORT BOOL Ctl3dUnregister(HINSTANCE hInstance);
// Every dialog made afterwards by the calling task gets the look on all its controls.
EXPORT BOOL Ctl3dAutoSubclass(HINSTANCE hInstance);
// The look for one dialog's controls (those of the kinds in grbit), or for one control.
EXPORT BOOL Ctl3dSubclassDlg(HWND hDlg, WORD grbit);
EXPORT BOOL Ctl3dSubclassCtl(HWND hWnd);
// For WM_CTLCOLOR: the grey face brush (with its colours set on the DC) for dialogs, message
// boxes, buttons and statics; 0 for edits, lists and scroll bars and for any other message,
// which then take their default colours.
EXPORT HBRUSH Ctl3dCtlColorEx(UINT wm, WPARAM wParam, LPARAM lParam);
// After WM_SYSCOLORCHANGE: the brushes follow the new system colours.
EXPORT BOOL Ctl3dColorChange();
