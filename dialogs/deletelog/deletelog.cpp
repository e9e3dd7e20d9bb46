// Delete Log: what a hand deletion in the transmit or receive log removes, remembered in the
// product profile under one key for both logs.
#include "startup/library.h"

#include <ctl3d.h>
#include <kscore.h>
#include <ksdialog.h>

#include <string>

namespace {

constexpr int kQuestion = 1801;
constexpr int kIcon = 1501;
constexpr int kLogOnly = 103;
constexpr int kFaxOnly = 104;
constexpr int kFaxAndLog = 105;

// The path of the profile file in which both the dialog's start and its OK look up the remembered
// choice.
std::string profile_path() {
    char path[80] = {};
    GETKSPROFILEITEM(path, PROFILE_PATH_ITEM, sizeof path);
    return path;
}

} // namespace

// Ends with the chosen DELETELOG value, which OK also writes to the profile so that the next call
// preselects it. Cancel ends with DELETELOG_CANCEL and leaves the remembered choice alone.
EXPORT BOOL CALLBACK DELETELOGDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        Ctl3dRegister(ksdialog::instance());
        Ctl3dSubclassDlg(dlg, CTL3D_ALL);
        // A missing or unknown choice preselects the one that deletes no documents.
        const UINT last =
            GetPrivateProfileInt("TransmitLog", "DeleteContent", 0, profile_path().c_str());
        const int button = last == DELETELOG_FAX    ? kFaxOnly
                           : last == DELETELOG_BOTH ? kFaxAndLog
                                                    : kLogOnly;
        // Clears the buttons from 103 to 105 before checking one, so the three ids must stay
        // consecutive.
        CheckRadioButton(dlg, kLogOnly, kFaxAndLog, button);
        SetDlgItemText(dlg, kQuestion, lp ? reinterpret_cast<LPCSTR>(lp) : "");
        SendDlgItemMessage(dlg, kIcon, WM_USER, WPARAM(LoadIcon(0, IDI_QUESTION)), 0);
        return TRUE;
    }
    case WM_CTLCOLOR:
        // For WM_CTLCOLOR a dialog procedure returns the brush handle itself in place of TRUE or
        // FALSE.
        return BOOL(uintptr_t(Ctl3dCtlColorEx(msg, wp, lp)));
    case WM_COMMAND:
        if (wp == IDOK) {
            const WORD choice = IsDlgButtonChecked(dlg, kFaxAndLog) ? DELETELOG_BOTH
                                : IsDlgButtonChecked(dlg, kLogOnly) ? DELETELOG_LOG
                                : IsDlgButtonChecked(dlg, kFaxOnly) ? DELETELOG_FAX
                                                                    : DELETELOG_BOTH;
            // Stored as a decimal number, the form in which GetPrivateProfileInt reads it back.
            WritePrivateProfileString("TransmitLog", "DeleteContent",
                                      std::to_string(choice).c_str(), profile_path().c_str());
            EndDialog(dlg, choice);
            return TRUE;
        }
        if (wp == IDCANCEL) {
            EndDialog(dlg, DELETELOG_CANCEL);
            return TRUE;
        }
        break;
    case WM_DESTROY:
        // Balances the Ctl3dRegister made in WM_INITDIALOG.
        Ctl3dUnregister(ksdialog::instance());
        break;
    }
    return FALSE;
}

// The question travels as the creation parameter and must stay valid until the dialog has copied
// it into its text control; null shows an empty question.
EXPORT int16_t DELETELOGDIALOGBOX(HWND owner, LPCSTR question) {
    return int16_t(DialogBoxParam(ksdialog::instance(), MAKEINTRESOURCE(1500), owner,
                                  DLGPROC(DELETELOGDLGPROC), LPARAM(question)));
}
