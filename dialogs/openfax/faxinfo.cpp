// The Fax Information dialog.
#include "faxinfo_model.h"
#include "startup/library.h"

#include <ksdialog.h>
#include <ksdocdb.h>
#include <kscore.h>

#include <cstdio>
#include <cstring>

namespace ksdialog {
namespace {

enum : int {
    kName = 1041,
    kPages = 1060,
    kSize = 1063,
    kDate = 1064,
    kAccess = 1050,
    kViewed = 1065,
    kCompressed = 1068,
    kCorrespond = 1071,
    kTime = 1062,
    kComment = 1073,
    kFiles = 1045,
};

// Fills the dialog from the document record. False means that the record or one of its pages could
// not be read, and the caller then closes the dialog.
bool init(HWND dlg, DWORD label) {
    open_dialog(dlg, 7036);
    // ok() takes the label from here when it saves.
    SetWindowLong(dlg, DWL_USER, LPARAM(label));
    FaxDocRecord d{};
    if (GETFAXDOC(label, &d, dlg) != 0) return false;
    DWORD total = 0;
    // Pages count from 1. One unreadable page ends the dialog, so a partial total is never shown
    // as the size.
    for (int p = 1; p <= d.wPages; ++p) {
        int16_t in_file = 0, type = 0;
        char path[81] = {};
        if (GETFAXPAGEFILE(label, int16_t(p), &in_file, &type, path, dlg) != 0) return false;
        const auto n = page_bytes(path, in_file, type);
        if (!n) return false;
        total += *n;
    }
    // Documents count from 0, unlike pages, and one whose tag cannot be read is merely left out of
    // the list. Index -1 appends, which keeps the document order even in a sorted list box.
    for (int i = 0; i < d.wDocs; ++i) {
        int16_t first = 0, last = 0, type = 0;
        char path[81] = {};
        if (GETFAXDOCTAG(label, int16_t(i), &first, &last, &type, path, dlg) != 0) continue;
        char line[128];
        std::snprintf(line, sizeof line, "%s (%u - %u)", path, unsigned(first), unsigned(last));
        SendDlgItemMessage(dlg, kFiles, LB_INSERTSTRING, WPARAM(-1),
                           reinterpret_cast<LPARAM>(line));
    }
    // The same limit of 40 is used when ok() reads the name and the comment back.
    SendDlgItemMessage(dlg, kName, EM_LIMITTEXT, 40, 0);
    SetDlgItemText(dlg, kName, d.szName);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u", unsigned(d.wPages));
    SetDlgItemText(dlg, kPages, buf);
    std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(total));
    SetDlgItemText(dlg, kSize, buf);
    char date[32] = {}, time[32] = {};
    MAKEDATESTRING(d.wDate, date);
    MAKETIMESTRING(d.wTime, time);
    std::snprintf(buf, sizeof buf, "%s %s", date, time);
    SetDlgItemText(dlg, kDate, buf);
    std::snprintf(buf, sizeof buf, "%u", unsigned(d.wAccess));
    SetDlgItemText(dlg, kAccess, buf);
    SetDlgItemText(dlg, kViewed, text((d.wStatus & 0x1) ? 9660 : 9661).c_str());
    SetDlgItemText(dlg, kCompressed, text((d.wStatus & 0x2) ? 9660 : 9661).c_str());
    SetDlgItemText(dlg, kCorrespond, d.szCorrespond);
    SendDlgItemMessage(dlg, kComment, EM_LIMITTEXT, 40, 0);
    SetDlgItemText(dlg, kComment, d.szComment);
    // Starts at 0, which transmit_time() takes as 9600, so the estimate works without a configured
    // speed.
    WORD speed = 0;
    GETKSPROFILEITEM(&speed, 0x3016, 2);
    SetDlgItemText(dlg, kTime, transmit_time(total, d.wPages, speed).c_str());
    return true;
}

// An empty name keeps the dialog open and puts the focus back on the field. Otherwise the name is
// written whether changed or not, but the comment only when the user edited it.
void ok(HWND dlg) {
    const DWORD label = DWORD(GetWindowLong(dlg, DWL_USER));
    const std::string name = item_text(dlg, kName, 40);
    if (name.empty()) {
        box(dlg, text(9662), caption_of(dlg), MB_OK | MB_ICONSTOP);
        SetFocus(GetDlgItem(dlg, kName));
        return;
    }
    SETFAXNAME(label, name.c_str(), dlg);
    // Setting the text in init() leaves the modify flag clear, so a set flag means typing.
    if (SendDlgItemMessage(dlg, kComment, EM_GETMODIFY, 0, 0))
        SETFAXCOMMENT(label, item_text(dlg, kComment, 40).c_str(), dlg);
    EndDialog(dlg, 1);
}

} // namespace
} // namespace ksdialog

using namespace ksdialog;

// Returns 1 after a save and 0 for label 0, Cancel or a document that could not be read. Callers
// use this to decide whether to read the name again.
int16_t FAXINFODIALOGBOX(HWND owner, LONG label) {
    if (label == 0) return 0;
    return int16_t(DialogBoxParam(instance(), MAKEINTRESOURCE(1039), owner,
                                  reinterpret_cast<DLGPROC>(FAXINFODLGPROC), LPARAM(DWORD(label))));
}

BOOL CALLBACK FAXINFODLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        // EndDialog during WM_INITDIALOG closes the dialog before it is ever shown.
        if (!init(dlg, DWORD(lp))) EndDialog(dlg, 0);
        return TRUE;
    case WM_COMMAND:
        if (wp == IDOK) {
            ok(dlg);
            return TRUE;
        }
        if (wp == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    // Every way of closing passes here, so this pairs with open_dialog(), which init() calls
    // before anything can fail.
    case WM_DESTROY:
        close_dialog(dlg);
        return FALSE;
    }
    return FALSE;
}
