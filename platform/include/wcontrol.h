// The control palette: custom controls the programs create by class name.
//   KSDialog       a dialog class (DefDlgProc, DLGWINDOWEXTRA) with the grey face
//   KSCanvas       a container; WM_COMMAND and CPN_CTLNOTIFY from its children go on to its
//                  parent (and their answer comes back)
//   KSToolBar      a canvas drawn as a raised bar
//   KSStatic       a single-line text: SS_LEFT, SS_CENTER, SS_RIGHT, SS_NOPREFIX
//   KSButton       a push button that shows the bitmap its parent gives it (CPSETCTLBITMAP) for
//                  each state, or its text while it has none; BN_CLICKED
//   KSCheckBox     an automatic check box, KSRadioButton an automatic radio button (BM_...)
//   KSSpin         up and down arrows; CPN_SPIN to its parent, repeated while held when a rate
//                  is set with CPM_SETSPINRATE
//   KSMeter        a progress bar, CPM_SETMETERRANGE / CPM_SETMETERPOS / CPM_GETMETERPOS
#pragma once

#include "controls.h"

// The classes exist from the first CPREGISTERDEFAULTS on (and stay, as windows of them may
// outlive the program that registered). Each call counts a use of the defaults: the grey face
// brush and the palette's font; CPRELEASEDEFAULTS releases one use and, with the last, frees
// them. Both return TRUE; CPRELEASEDEFAULTS FALSE when there is no use to release.
EXPORT BOOL CPREGISTERDEFAULTS();
EXPORT BOOL CPRELEASEDEFAULTS();
// The background brush (KSCanvas, KSToolBar, KSStatic, KSSpin, KSMeter, KSCheckBox,
// KSRadioButton) or face bitmap (KSButton) a control uses from now on; 0 goes back to the
// default. The caller keeps the object and deletes it after the control is gone. Called while
// the control asks for them (CPN_CTLNOTIFY) it takes effect in that paint; otherwise the
// control repaints. FALSE for a window that is not a palette control of that kind.
EXPORT BOOL CPSETCTLBRUSH(HWND hCtl, HBRUSH hBrush);
EXPORT BOOL CPSETCTLBITMAP(HWND hCtl, HBITMAP hBitmap);

// Sent by a palette control to its parent just before it paints: wParam the control, lParam
// MAKELONG(state, kind). Kind 1 is a KSButton asking for its bitmap, with the state
// CPS_UP, CPS_PRESSED, CPS_FOCUSED or CPS_DISABLED; kind 0 any other control asking for its
// colours (state 0). The parent answers with CPSETCTLBITMAP / CPSETCTLBRUSH.
constexpr UINT CPN_CTLNOTIFY = 4032;
constexpr WORD CPK_COLOR = 0, CPK_BITMAP = 1;
constexpr WORD CPS_UP = 0, CPS_PRESSED = 1, CPS_FOCUSED = 2, CPS_DISABLED = 3;
// From a KSSpin to its parent, for each step: wParam the spin's id, lParam MAKELONG(down, spin
// window) with down 1 for the lower arrow and 0 for the upper one.
constexpr UINT CPN_SPIN = 4056;
// To a KSSpin: wParam the repeat interval in milliseconds while an arrow is held (0: one step
// per press, the default). Returns the interval before.
constexpr UINT CPM_SETSPINRATE = 4057;
// To a KSMeter: the range (lParam MAKELONG(low, high), high > low; FALSE otherwise), the
// position (wParam, kept inside the range; returns the one before) and reading it back.
constexpr UINT CPM_SETMETERRANGE = WM_USER + 1, CPM_SETMETERPOS = WM_USER + 2,
               CPM_GETMETERPOS = WM_USER + 3;
