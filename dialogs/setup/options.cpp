// Enhance Fax Data Options (dialog 1078) and Visual Notification Options (dialog 1066): check
// boxes over bits of the receive profile's PosProcessControl.
#include "pattern.h"

#include "ksdialog.h"
#include <kscore.h>

namespace {

using namespace ksdialog::setup;

// Ties a check box id to its mask. The mask is an int because 0x8000 does not fit a positive
// int16_t.
struct Bit {
    int box, bit;
};
// All that differs between the two dialogs: run carries it in Session::extra, and proc reads it
// there.
struct Options {
    Bit bits[3];
    WORD help;
};
constexpr Options kEnhance = {{{1079, 0x100}, {1080, 0x200}, {1081, 0x400}}, 6940};
constexpr Options kVisual = {{{1070, 0x2000}, {1071, 0x4000}, {1072, 0x8000}}, 7056};

BOOL proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        // The session is taken from lp, as nothing is attached to the window yet and begin already
        // needs the help number from extra.
        auto* s = reinterpret_cast<Session*>(lp);
        const auto& o = *static_cast<const Options*>(s->extra);
        begin(dlg, lp, o.help);
        const ReceiveProfile& p = *record<ReceiveProfile>(dlg);
        for (const Bit& b : o.bits)
            CheckDlgButton(dlg, b.box, (p.PosProcessControl & b.bit) != 0);
        return TRUE;
    }
    case WM_COMMAND: {
        auto* s = ksdialog::state<Session>(dlg);
        if (!s) return FALSE;
        if (LOWORD(wp) == IDOK) {
            ReceiveProfile& p = *record<ReceiveProfile>(dlg);
            // Starts from the stored bits, so flags outside this dialog's three survive. For
            // kVisual, 0x6100 with box 1070 clear and the other two checked goes to 0x4100, stays
            // there, then becomes 0xC100; the 0x100 of the other dialog is kept.
            int v = uint16_t(p.PosProcessControl);
            for (const Bit& b : static_cast<const Options*>(s->extra)->bits)
                v = IsDlgButtonChecked(dlg, b.box) ? (v | b.bit) : (v & ~b.bit);
            p.PosProcessControl = int16_t(v);
            // A caller's record has been changed in place by now and is not saved here.
            if (own(dlg)) SETRECEIVEPROFILE(&p);
            EndDialog(dlg, 1);
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        finish(dlg);
        return FALSE;
    }
    return FALSE;
}

int16_t open(HWND owner, LPARAM init, UINT templ, DLGPROC dp, const Options& o) {
    // The const_cast is needed because extra is a plain void pointer; proc reads the table back as
    // const.
    return run(
        owner, init, sizeof(ReceiveProfile),
        [](void* r) { return GETRECEIVEPROFILE(static_cast<ReceiveProfile*>(r)); }, templ, dp,
        const_cast<Options*>(&o));
}

} // namespace

EXPORT BOOL CALLBACK SETUPENHANCEDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return proc(dlg, msg, wp, lp);
}
EXPORT BOOL CALLBACK SETUPVISUALDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return proc(dlg, msg, wp, lp);
}
EXPORT int16_t SETUPENHANCEDIALOGBOX(HWND owner, LPARAM init) {
    return open(owner, init, 1078, SETUPENHANCEDLGPROC, kEnhance);
}
EXPORT int16_t SETUPVISUALDIALOGBOX(HWND owner, LPARAM init) {
    return open(owner, init, 1066, SETUPVISUALDLGPROC, kVisual);
}
