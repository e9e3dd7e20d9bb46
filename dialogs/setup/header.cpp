// Fax Header (dialog 1044): the texts, switches and font of the header line on every sent page.
#include "pattern.h"

#include "ksdialog.h"
#include <commdlg.h>
#include <gdi.h>
#include <ksjobs.h>
#include <kscore.h>

#include <cstring>

namespace {

using namespace ksdialog::setup;

constexpr int kLeft = 101, kCenter = 1037, kAux = 106, kDate = 1034, kTime = 1035, kPage = 112,
              kLogId = 114, kVariables = 119, kDefault = 117, kAdd = 1038, kFont = 1047;
constexpr int kEdits[] = {kLeft, kCenter, kAux};
// Pairs each check box with its bit in StationProfile::Control, so init and accept loop over the
// same table.
constexpr struct {
    int box, bit;
} kBits[] = {{kDate, 0x1}, {kTime, 0x2}, {kPage, 0x4}, {kLogId, 0x8}};

struct Header {
    alignas(8) LOGFONT font{};
    // Owned here: show_font replaces it and WM_DESTROY deletes it.
    HFONT shown = 0;
    // 0 until one of the three edits has had the focus; add_variable then does nothing.
    int target = 0; // the edit variables go into
};

Header& header(HWND dlg) {
    return *static_cast<Header*>(ksdialog::state<Session>(dlg)->extra);
}

// The edits get the new font before the old one is deleted, so none is left with a deleted handle.
void show_font(HWND dlg) {
    Header& h = header(dlg);
    HFONT old = h.shown;
    h.shown = CreateFontIndirect(&h.font);
    for (int id : kEdits)
        SendDlgItemMessage(dlg, id, WM_SETFONT, WPARAM(h.shown), 1);
    if (old) DeleteObject(old);
}

void init(HWND dlg, LPARAM lp) {
    begin(dlg, lp, 6984);
    const StationProfile& p = *record<StationProfile>(dlg);
    for (int id : kEdits)
        SendDlgItemMessage(dlg, id, EM_LIMITTEXT, 79, 0);
    SetDlgItemText(dlg, kLeft, get(p.FaxHeader).c_str());
    SetDlgItemText(dlg, kCenter, get(p.StationName).c_str());
    SetDlgItemText(dlg, kAux, get(p.AuxHeader).c_str());
    for (const auto& b : kBits)
        CheckDlgButton(dlg, b.box, (p.Control & b.bit) != 0);
    HDC dc = GetDC(dlg);
    // Fills the LOGFONT that show_font needs on the next lines.
    GETFONT(dc, &header(dlg).font, 0);
    ReleaseDC(dlg, dc);
    show_font(dlg);
    // A stock font, so it is not deleted at the end.
    SendDlgItemMessage(dlg, kVariables, WM_SETFONT, WPARAM(GetStockObject(SYSTEM_FIXED_FONT)), 0);
    // The position links two runs of strings: entry 3 shows text 9443, and add_variable inserts
    // text 9463.
    for (UINT i = 0; i < 15; ++i)
        SendDlgItemMessage(dlg, kVariables, LB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(ksdialog::text(9440 + i).c_str()));
    SendDlgItemMessage(dlg, kVariables, LB_SETCURSEL, 0, 0);
}

void add_variable(HWND dlg) {
    const int target = header(dlg).target;
    if (!target) return;
    const LRESULT i = SendDlgItemMessage(dlg, kVariables, LB_GETCURSEL, 0, 0);
    // Covers LB_ERR, which is negative, and positions without a matching string.
    if (i < 0 || i >= 15) return;
    const DWORD sel = DWORD(SendDlgItemMessage(dlg, target, EM_GETSEL, 0, 0));
    // Collapses the selection to its end so that the insertion replaces nothing: with characters 4
    // to 9 selected, the variable goes in at 9. The Win16 message packs both positions into
    // lParam.
    SendDlgItemMessage(dlg, target, EM_SETSEL, 0, MAKELPARAM(HIWORD(sel), HIWORD(sel)));
    SendDlgItemMessage(dlg, target, EM_REPLACESEL, 0,
                       reinterpret_cast<LPARAM>(ksdialog::text(9460 + UINT(i)).c_str()));
    // Returns the focus from the list or the button, so the user can go on typing behind the
    // inserted text.
    SetFocus(GetDlgItem(dlg, target));
}

void defaults(HWND dlg) {
    // In the order of kEdits; 0 means that the third edit is emptied.
    const UINT texts[3] = {9600, 9601, 0};
    for (int i = 0; i < 3; ++i) {
        // The range 0 to -1 selects the whole text, so the next message replaces it all.
        SendDlgItemMessage(dlg, kEdits[i], EM_SETSEL, 0, MAKELPARAM(0, -1));
        SendDlgItemMessage(
            dlg, kEdits[i], EM_REPLACESEL, 0,
            reinterpret_cast<LPARAM>(texts[i] ? ksdialog::text(texts[i]).c_str() : ""));
    }
}

void choose_font(HWND dlg) {
    // An information context is enough to list the printer driver's fonts. If it cannot be
    // created, no font dialog appears.
    HDC ic = CreateIC("KSPRO", "Kestro Pro Driver", "NONE:", nullptr);
    if (!ic) return;
    Header& h = header(dlg);
    // The dialog works on a copy, so Cancel leaves the current font unchanged.
    LOGFONT f = h.font;
    CHOOSEFONT cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = dlg;
    cf.hDC = ic;
    cf.lpLogFont = &f;
    // CF_INITTOLOGFONTSTRUCT starts the dialog at the current font, CF_LIMITSIZE makes nSizeMax
    // take effect, and CF_ENABLEHOOK does the same for lpfnHook.
    cf.Flags =
        CF_PRINTERFONTS | CF_ENABLEHOOK | CF_INITTOLOGFONTSTRUCT | CF_LIMITSIZE | CF_FORCEFONTEXIST;
    cf.lpfnHook = OPENHOOK;
    cf.nFontType = PRINTER_FONTTYPE;
    cf.nSizeMax = 10;
    if (ChooseFont(&cf)) {
        h.font = f;
        show_font(dlg);
    }
    DeleteDC(ic);
}

void accept(HWND dlg) {
    StationProfile& p = *record<StationProfile>(dlg);
    put(p.FaxHeader, ksdialog::item_text(dlg, kLeft, 79));
    put(p.StationName, ksdialog::item_text(dlg, kCenter, 79));
    put(p.AuxHeader, ksdialog::item_text(dlg, kAux, 79));
    int control = p.Control;
    // Changes the four listed bits and keeps the rest: 0x35 with only the time box checked becomes
    // 0x32.
    for (const auto& b : kBits)
        control = IsDlgButtonChecked(dlg, b.box) ? (control | b.bit) : (control & ~b.bit);
    p.Control = int16_t(control);
    HDC dc = GetDC(dlg);
    // The font is handed over on every OK, while the station profile is set only when own(dlg)
    // holds.
    SETFONT(dc, &header(dlg).font, 0);
    ReleaseDC(dlg, dc);
    if (own(dlg)) SETSTATIONPROFILE(&p);
}

} // namespace

EXPORT BOOL CALLBACK SETUPFAXHEADERDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        init(dlg, lp);
        return TRUE;
    case WM_COMMAND:
        // Ignores commands that arrive before init has attached the record.
        if (!record<StationProfile>(dlg)) return FALSE;
        switch (LOWORD(wp)) {
        case IDOK:
            accept(dlg);
            EndDialog(dlg, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, 0);
            return TRUE;
        case kLeft:
        case kCenter:
        case kAux:
            // Remembers the last edit used, because a click on the list or on Add takes the focus
            // away before add_variable runs.
            if (HIWORD(lp) == EN_SETFOCUS) header(dlg).target = LOWORD(wp);
            return TRUE;
        case kVariables:
            if (HIWORD(lp) == LBN_DBLCLK) add_variable(dlg);
            return TRUE;
        case kAdd:
            add_variable(dlg);
            return TRUE;
        case kDefault:
            defaults(dlg);
            return TRUE;
        case kFont:
            choose_font(dlg);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        // Puts the edits back to the system font before the font they use is deleted.
        for (int id : kEdits)
            SendDlgItemMessage(dlg, id, WM_SETFONT, 0, 0);
        // The state may be missing here, so it is tested instead of going through header. This has
        // to come before finish.
        if (auto* s = ksdialog::state<Session>(dlg)) {
            Header& h = *static_cast<Header*>(s->extra);
            if (h.shown) DeleteObject(h.shown);
            h.shown = 0;
        }
        finish(dlg);
        return FALSE;
    }
    return FALSE;
}

EXPORT int16_t SETUPFAXHEADERDIALOGBOX(HWND owner, LPARAM init) {
    // Stays alive on this frame for as long as the modal dialog refers to it.
    Header h;
    return run(
        owner, init, sizeof(StationProfile),
        [](void* r) { return GETSTATIONPROFILE(static_cast<StationProfile*>(r)); }, 1044,
        SETUPFAXHEADERDLGPROC, &h);
}
