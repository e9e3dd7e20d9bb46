// Sound Setup (dialog 1033): the system beep or a wave file to announce a received fax.
#include "pattern.h"

#include "ksdialog.h"
#include <commdlg.h>
#include <kscore.h>
#include <mmsystem.h>

namespace {

using namespace ksdialog::setup;

constexpr int kBeep = 102, kCustom = 104, kFile = 107, kSelect = 105, kTest = 106;

// The file field and its Select button are usable only while the custom sound is ticked.
void follow(HWND dlg) {
    const bool custom = IsDlgButtonChecked(dlg, kCustom);
    enable(dlg, kFile, custom);
    enable(dlg, kSelect, custom);
}

void init(HWND dlg, LPARAM lp) {
    begin(dlg, lp, 6944);
    const ReceiveProfile& p = *record<ReceiveProfile>(dlg);
    // The record holds 0 for the beep and 2 for a wave file; with any other value neither is
    // ticked.
    CheckDlgButton(dlg, kBeep, p.SoundControl == 0);
    CheckDlgButton(dlg, kCustom, p.SoundControl == 2);
    SendDlgItemMessage(dlg, kFile, EM_LIMITTEXT, 79, 0);
    SetDlgItemText(dlg, kFile, get(p.WaveFile).c_str());
    follow(dlg);
    // Must follow the call above: without a wave output device the custom choice is disabled,
    // though a stored tick stays.
    if (waveOutGetNumDevs() == 0) enable(dlg, kCustom, false);
}

void select(HWND dlg) {
    // The filter is a list of zero-separated strings that ends with an empty one; the literal's
    // own terminator supplies the last zero.
    ksdialog::select_file(dlg, kFile, "Wave Files(*.wav)\0*.wav\0", "Select Sound File");
}

// A wave file the user named: only one that lies on the drives.
bool usable(const std::string& file) {
    return ksdialog::file_exists(file);
}

// Plays what the controls show now, saved or not. One beep means the wave file cannot be used,
// while the beep choice gives ten. The wave call waits until the sound ends and plays no default
// sound instead.
void test(HWND dlg) {
    if (IsDlgButtonChecked(dlg, kCustom)) {
        const std::string file = ksdialog::item_text(dlg, kFile, 79);
        if (usable(file))
            sndPlaySound(file.c_str(), SND_SYNC | SND_NODEFAULT);
        else
            MessageBeep(UINT(-1));
    } else if (IsDlgButtonChecked(dlg, kBeep)) {
        for (int i = 0; i < 10; ++i)
            MessageBeep(UINT(-1));
    }
}

// Returns false, with the focus on the file field, if a custom sound has no existing file.
bool accept(HWND dlg) {
    ReceiveProfile& p = *record<ReceiveProfile>(dlg);
    const bool custom = IsDlgButtonChecked(dlg, kCustom);
    const std::string file = ksdialog::item_text(dlg, kFile, 79);
    if (custom && !usable(file)) {
        MessageBeep(0);
        SetFocus(GetDlgItem(dlg, kFile));
        return false;
    }
    p.SoundControl = custom ? 2 : 0;
    // The name is stored for the beep too, so it is still there when the user returns to the
    // custom sound.
    put(p.WaveFile, file);
    if (own(dlg)) SETRECEIVEPROFILE(&p);
    return true;
}

BOOL command(HWND dlg, WPARAM wp, LPARAM) {
    switch (LOWORD(wp)) {
    case kBeep:
    case kCustom:
        follow(dlg);
        return TRUE;
    case kSelect:
        select(dlg);
        return TRUE;
    case kTest:
        test(dlg);
        return TRUE;
    }
    return FALSE;
}

} // namespace

EXPORT BOOL CALLBACK SETUPSOUNDDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return profile_proc<ReceiveProfile>(dlg, msg, wp, lp, init, accept, command);
}

EXPORT int16_t SETUPSOUNDDIALOGBOX(HWND owner, LPARAM init) {
    return run(
        owner, init, sizeof(ReceiveProfile),
        [](void* r) { return GETRECEIVEPROFILE(static_cast<ReceiveProfile*>(r)); }, 1033,
        SETUPSOUNDDLGPROC);
}
