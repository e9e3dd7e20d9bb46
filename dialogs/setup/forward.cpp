// Forward Fax Setup (dialog 1055): where and after how many minutes a received fax is
// forwarded, and with which cover page.
#include "pattern.h"

#include "cover/message.h"
#include "ksdialog.h"
#include <ksjobs.h>
#include <kscore.h>

#include <cstdlib>

namespace {

using namespace ksdialog::setup;

constexpr int kName = 1060, kCompany = 1061, kPhone = 1062, kAfter = 1065, kBook = 1064,
              kSendCover = 1067, kCover = 1068, kHidden = 1069;

void init(HWND dlg, LPARAM lp) {
    begin(dlg, lp, 6952);
    const ForwardProfile& p = *record<ForwardProfile>(dlg);
    // The same limit of 39 characters is used when accept reads these edits back.
    for (int id : {kName, kCompany, kPhone})
        SendDlgItemMessage(dlg, id, EM_LIMITTEXT, 39, 0);
    SetDlgItemText(dlg, kName, get(p.Name).c_str());
    SetDlgItemText(dlg, kCompany, get(p.Company).c_str());
    SetDlgItemText(dlg, kPhone, get(p.FaxPhone).c_str());
    show_number(dlg, kAfter, WORD(p.ForwardAfter), 3);
    // Bit 0x100 of Control is the cover page switch; the low byte holds the settings that cover
    // passes to the cover editor.
    CheckDlgButton(dlg, kSendCover, (p.Control & 0x100) != 0);
    enable(dlg, kCover, (p.Control & 0x100) != 0);
}

void from_book(HWND dlg) {
    const std::vector<BookEntry> taken = from_phone_book(dlg, kHidden, 1);
    // An empty selection leaves the three edits as they were.
    if (taken.empty()) return;
    SetDlgItemText(dlg, kName, taken[0].name.c_str());
    SetDlgItemText(dlg, kCompany, taken[0].company.c_str());
    SetDlgItemText(dlg, kPhone, taken[0].phone.c_str());
}

// The forwarding cover files, edited in their own block: the shared cover settings stay.
void cover(HWND dlg) {
    // The results go into the record as soon as the editor returns, not on OK; accept later
    // changes only bit 0x100 of Control.
    ForwardProfile& p = *record<ForwardProfile>(dlg);
    CoverProfile block{};
    // Masking keeps the cover page switch, 0x100, out of the block.
    block.Control = int16_t(p.Control & 0xFF);
    put(block.LogoFile, get(p.LogoFile));
    char tx[80] = {};
    GETKSPROFILEITEM(tx, 282, sizeof tx);
    tx[79] = 0;
    // The message is always forward.msg in the directory read above, whatever file name the record
    // held.
    put(block.MesgFile, ksdialog::join_path(tx, "forward.msg"));
    put(block.SignatureFile, get(p.SignatureFile));
    const int16_t r = ksdialog::edit_cover_block(dlg, block);
    int control = p.Control;
    // Bit 0x8 follows the editor's return value: 8 sets it, 0 clears it, and another value leaves
    // it alone.
    if (r == 8) control |= 0x8;
    if (r == 0) control &= ~0x8;
    // The mask 0xF7 stops the block's own bit 0x8 from undoing that choice. With Control 0x108, a
    // result of 0 and block.Control 0x09, the bit is cleared to give 0x100, and 0x01 is added for
    // 0x101.
    control |= block.Control & 0xF7;
    p.Control = int16_t(control);
    put(p.LogoFile, get(block.LogoFile));
    put(p.MesgFile, get(block.MesgFile));
    put(p.SignatureFile, get(block.SignatureFile));
}

void accept(HWND dlg) {
    ForwardProfile& p = *record<ForwardProfile>(dlg);
    put(p.Name, ksdialog::item_text(dlg, kName, 39));
    put(p.Company, ksdialog::item_text(dlg, kCompany, 39));
    put(p.FaxPhone, ksdialog::item_text(dlg, kPhone, 39));
    p.ForwardAfter = int16_t(number(dlg, kAfter));
    // Replaces the switch bit alone, so the cover settings in the low byte survive.
    p.Control =
        int16_t(IsDlgButtonChecked(dlg, kSendCover) ? (p.Control | 0x100) : (p.Control & ~0x100));
    if (own(dlg)) SETFORWARDPROFILE(&p);
}

BOOL command(HWND dlg, WPARAM wp, LPARAM) {
    switch (LOWORD(wp)) {
    case kSendCover:
        // Only the button's state follows the click; the bit in Control waits for accept.
        enable(dlg, kCover, IsDlgButtonChecked(dlg, kSendCover));
        return TRUE;
    case kBook:
        from_book(dlg);
        return TRUE;
    case kCover:
        cover(dlg);
        return TRUE;
    }
    return FALSE;
}

} // namespace

EXPORT BOOL CALLBACK SETUPFORWARDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    // The shared procedure gets the three steps specific to this dialog; command returns FALSE for
    // ids it does not handle.
    return profile_proc<ForwardProfile>(dlg, msg, wp, lp, init, accept, command);
}

EXPORT int16_t SETUPFORWARDDIALOGBOX(HWND owner, LPARAM init) {
    return run(
        owner, init, sizeof(ForwardProfile),
        [](void* r) { return GETFORWARDPROFILE(static_cast<ForwardProfile*>(r)); }, 1055,
        SETUPFORWARDDLGPROC);
}
