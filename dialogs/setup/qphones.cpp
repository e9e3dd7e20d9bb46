// Quick Phones Setup (dialog 1004): the eight quick-dial entries of Dial Fax.
#include "pattern.h"

#include "ksdialog.h"
#include <ksjobs.h>
#include <gdi.h>
#include <kscore.h>

#include <algorithm>

namespace {

using namespace ksdialog::setup;

constexpr int kGroup = 116, kName = 104, kCompany = 106, kPhone = 108, kUpdate = 109, kBook = 110,
              kList = 101, kHidden = 1007;

// Edit state beside the session. current is the entry, 0 to 7, that the edits belong to; changed
// means they hold text not yet in the record; filling marks text set by the program, not the user.
struct Local {
    int current = 0;
    bool changed = false;
    bool filling = false;
};

// Needs an attached session with extra set. The procedure checks record before it handles any
// command, which covers the first part.
Local& local(HWND dlg) {
    return *static_cast<Local*>(ksdialog::state<Session>(dlg)->extra);
}

// The list's tab stops: dialog units 4, 44 and 84 scaled to the list's client width.
void tab_stops(HWND dlg, int out[3]) {
    RECT rc{};
    GetClientRect(GetDlgItem(dlg, kList), &rc);
    // At least 1, as it is a divisor below.
    const int base = std::max(1, int(LOWORD(GetDialogBaseUnits())));
    const int units[3] = {4, 44, 84};
    // With a base of 8 and a client width of 416, the stops come to 8, 88 and 168.
    for (int i = 0; i < 3; ++i)
        out[i] = units[i] * 4 * rc.right / (base * 104);
}

// Cuts text a character at a time from its end until its extent is below limit pixels.
std::string fit(HDC dc, std::string text, int limit) {
    SIZE sz{};
    while (!text.empty()) {
        GetTextExtentPoint(dc, text.c_str(), int(text.size()), &sz);
        // The extent must be strictly below the limit. If not even one character fits, the result
        // is empty and the loop ends there.
        if (sz.cx < limit) break;
        text.pop_back();
    }
    return text;
}

std::string line(HWND dlg, const QuickPhonesProfile& p, int i) {
    int stops[3];
    tab_stops(dlg, stops);
    HWND list = GetDlgItem(dlg, kList);
    HDC dc = GetDC(list);
    // Measures in the list's own font, since the widths would otherwise not match what it draws.
    // The old object is selected again before the DC is released.
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessage(list, WM_GETFONT, 0, 0)));
    // The stops are in dialog units and the extent is in pixels. At a base of 8 one unit is two
    // pixels, hence the factor 2: stops 8 and 88 allow 160 pixels.
    const std::string name = fit(dc, get(p.Name[i]), 2 * (stops[1] - stops[0]));
    const std::string company = fit(dc, get(p.Company[i]), 2 * (stops[2] - stops[1]));
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    char buf[200];
    wsprintf(buf, "%u\t%s", unsigned(i + 1), name.c_str());
    std::string s = buf;
    wsprintf(buf, "\t%s\t%s", company.c_str(), get(p.Phone[i]).c_str());
    return s + buf;
}

// Replaces a line by deleting and inserting it, which loses its selection, so update and from_book
// select the current entry again afterwards.
void rebuild(HWND dlg, int i) {
    const QuickPhonesProfile& p = *record<QuickPhonesProfile>(dlg);
    const std::string l = line(dlg, p, i);
    SendDlgItemMessage(dlg, kList, LB_DELETESTRING, WPARAM(i), 0);
    SendDlgItemMessage(dlg, kList, LB_INSERTSTRING, WPARAM(i), reinterpret_cast<LPARAM>(l.c_str()));
}

void show(HWND dlg, int i) {
    const QuickPhonesProfile& p = *record<QuickPhonesProfile>(dlg);
    Local& l = local(dlg);
    l.current = i;
    // SetDlgItemText makes an edit send EN_CHANGE before it returns. The flag keeps the procedure
    // from taking that for typing and enabling Update.
    l.filling = true;
    SetDlgItemText(dlg, kGroup, ksdialog::format(9623, unsigned(i + 1)).c_str());
    SetDlgItemText(dlg, kName, get(p.Name[i]).c_str());
    SetDlgItemText(dlg, kCompany, get(p.Company[i]).c_str());
    SetDlgItemText(dlg, kPhone, get(p.Phone[i]).c_str());
    SendDlgItemMessage(dlg, kList, LB_SETCURSEL, WPARAM(i), 0);
    l.filling = false;
    l.changed = false;
    enable(dlg, kUpdate, false);
}

void update(HWND dlg) {
    QuickPhonesProfile& p = *record<QuickPhonesProfile>(dlg);
    Local& l = local(dlg);
    // Writes to l.current, not to the selected line, so the text reaches the right entry even when
    // the selection has already moved on.
    put(p.Name[l.current], ksdialog::item_text(dlg, kName, 39));
    put(p.Company[l.current], ksdialog::item_text(dlg, kCompany, 39));
    put(p.Phone[l.current], ksdialog::item_text(dlg, kPhone, 39));
    rebuild(dlg, l.current);
    enable(dlg, kUpdate, false);
    SendDlgItemMessage(dlg, kList, LB_SETCURSEL, WPARAM(l.current), 0);
    l.changed = false;
}

void init(HWND dlg, LPARAM lp) {
    // Must come first: record and local both read the session attached here.
    begin(dlg, lp, 6988);
    const QuickPhonesProfile& p = *record<QuickPhonesProfile>(dlg);
    int stops[3];
    tab_stops(dlg, stops);
    SendDlgItemMessage(dlg, kList, LB_SETTABSTOPS, 3, reinterpret_cast<LPARAM>(stops));
    for (int i = 0; i < 8; ++i) {
        const std::string l = line(dlg, p, i);
        SendDlgItemMessage(dlg, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l.c_str()));
    }
    // 39 characters, the same length that update reads back.
    for (int id : {kName, kCompany, kPhone})
        SendDlgItemMessage(dlg, id, EM_LIMITTEXT, 39, 0);
    show(dlg, 0);
}

void from_book(HWND dlg) {
    const std::vector<BookEntry> taken = from_phone_book(dlg, kHidden, 8);
    if (taken.empty()) return;
    const int lines = int(taken.size());
    Local& l = local(dlg);
    if (lines > 1) {
        // Entry numbers shown to the user start at 1. With the sixth entry current and four taken,
        // the question names 6 and min(9, 8) = 8.
        const std::string q = ksdialog::format(9620, l.current + 1, std::min(l.current + lines, 8));
        if (ksdialog::box(dlg, q, ksdialog::caption_of(dlg), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    }
    l.filling = true;
    SetDlgItemText(dlg, kName, taken[0].name.c_str());
    SetDlgItemText(dlg, kCompany, taken[0].company.c_str());
    SetDlgItemText(dlg, kPhone, taken[0].phone.c_str());
    l.filling = false;
    // A single entry goes no further than the edits. The flag is set by hand because filling held
    // back the notifications; Update, OK or a move to another line then stores it.
    if (lines == 1) {
        enable(dlg, kUpdate, true);
        l.changed = true;
        return;
    }
    QuickPhonesProfile& p = *record<QuickPhonesProfile>(dlg);
    // Stops at the eighth entry: from current 5, four taken entries fill 5, 6 and 7, and the
    // fourth is dropped.
    for (int i = 0; i < lines && l.current + i < 8; ++i) {
        const int at = l.current + i;
        put(p.Name[at], taken[size_t(i)].name);
        put(p.Company[at], taken[size_t(i)].company);
        put(p.Phone[at], taken[size_t(i)].phone);
        rebuild(dlg, at);
    }
    // The edits now match the record, so nothing is pending, and an earlier unsaved edit of the
    // current entry has been replaced.
    enable(dlg, kUpdate, false);
    l.changed = false;
    SendDlgItemMessage(dlg, kList, LB_SETCURSEL, WPARAM(l.current), 0);
}

void close(HWND dlg, bool ok) {
    // Cancel skips this step, so text still pending in the edits is dropped while the record
    // itself is saved below.
    if (ok && local(dlg).changed) update(dlg);
    // Entries taken with "Update" stay, also after Cancel.
    if (own(dlg)) SETQPHONESPROFILE(record<QuickPhonesProfile>(dlg));
    EndDialog(dlg, 1);
}

} // namespace

EXPORT BOOL CALLBACK SETUPQPHONESDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        init(dlg, lp);
        return TRUE;
    case WM_COMMAND:
        if (!record<QuickPhonesProfile>(dlg)) return FALSE;
        switch (LOWORD(wp)) {
        case IDOK:
        case IDCANCEL:
            close(dlg, LOWORD(wp) == IDOK);
            return TRUE;
        case kName:
        case kCompany:
        case kPhone:
            // Two kinds of change are ignored: those made while show or from_book fills the edits,
            // and those that come while the list has the focus.
            if (HIWORD(lp) == EN_CHANGE && !local(dlg).filling &&
                GetFocus() != GetDlgItem(dlg, kList)) {
                enable(dlg, kUpdate, true);
                local(dlg).changed = true;
            }
            return TRUE;
        case kUpdate:
            update(dlg);
            return TRUE;
        case kBook:
            from_book(dlg);
            return TRUE;
        case kList:
            if (HIWORD(lp) == LBN_SELCHANGE) {
                // Read before update, which sets the selection back to the old entry; read
                // afterwards, the list could not leave an entry with pending edits.
                const LRESULT i = SendDlgItemMessage(dlg, kList, LB_GETCURSEL, 0, 0);
                // Moving to another line stores pending edits in the entry being left, as Update
                // would.
                if (local(dlg).changed) update(dlg);
                if (i >= 0 && i < 8) show(dlg, int(i));
            }
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        finish(dlg);
        return FALSE;
    }
    return FALSE;
}

EXPORT int16_t SETUPQPHONESDIALOGBOX(HWND owner, LPARAM init) {
    // Outlives the modal dialog, which reaches it through Session::extra.
    Local l;
    return run(
        owner, init, sizeof(QuickPhonesProfile),
        [](void* r) { return GETQPHONESPROFILE(static_cast<QuickPhonesProfile*>(r)); }, 1004,
        SETUPQPHONESDLGPROC, &l);
}
