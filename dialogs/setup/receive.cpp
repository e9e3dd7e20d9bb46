// Receive Setup (dialog 1003): speed, answer mode and rings, and what the receive program does
// after a reception.
#include "pattern.h"

#include "ksdialog.h"
#include <kscore.h>

#include <cstring>

namespace {

using namespace ksdialog::setup;
using SetupBox = int16_t(WINAPI*)(HWND, LPARAM);

// Ids of the speed, speaker, volume and answer controls, the rings field, the load-at-start box
// and the Advanced button.
constexpr int kSpeed = 103, kSpeaker = 105, kVolume = 107, kAnswer = 1005, kRings = 1007,
              kAutoLoad = 118, kAdvanced = 122;
constexpr int kAudible = 109, kSound = 1013, kVisual = 1026, kVisualOpt = 1025, kEnhance = 1018,
              kEnhanceOpt = 1027, kPrint = 1011, kPrinter = 1015, kRecognize = 1012, kOcrOpt = 1016,
              kForward = 1010, kForwardTo = 1019;
// Index of "Fax only" in the full answer list: init adds text 9006 + i, so index 2 is text 9008,
// the same text a type 3 modem gets as its sole entry.
constexpr int kFaxOnly = 2;

// Each post-processing step: its bit, its box and its option button.
struct Step {
    // The bit belongs to PosProcessControl; follow enables the button only while the box is both
    // enabled and ticked.
    int bit, box, button;
};
// The six bits add up to 0x3F, the mask that accept clears before it collects the ticks. A new
// step needs its bit added to that mask too, or unticking its box would not clear it.
constexpr Step kSteps[] = {{0x2, kAudible, kSound},      {0x4, kVisual, kVisualOpt},
                           {0x1, kEnhance, kEnhanceOpt}, {0x8, kPrint, kPrinter},
                           {0x10, kRecognize, kOcrOpt},  {0x20, kForward, kForwardTo}};

// Either source is enough: a nonzero value in item 0x2012, or a modem name in item 0x2016 that
// contains "Voice" with exactly this capitalisation. Both buffers start at zero, so an item that
// stays unfilled counts as no voice.
bool voice_modem() {
    int16_t voice = 0;
    char modem[80] = {};
    GETKSPROFILEITEM(&voice, 0x2012, sizeof voice);
    GETKSPROFILEITEM(modem, 0x2016, sizeof modem);
    // strstr needs a terminator, even if the profile text fills the whole buffer.
    modem[79] = 0;
    return voice != 0 || std::strstr(modem, "Voice") != nullptr;
}

// The entry is looked up at run time; if it is not found, recognition counts as unavailable.
bool ocr_available() {
    auto f = ksdialog::entry<int16_t(WINAPI*)()>("KSDIALOG", "OCRAVAILABLE");
    return f && f() != 0;
}

bool forward_number() {
    char phone[40] = {};
    GETKSPROFILEITEM(phone, 0x9054, sizeof phone);
    return phone[0] != 0;
}

// Indexes 5 and 6 exist only in the seven-entry list that init builds for a voice modem.
bool voice_only(int answer) {
    return answer == 5 || answer == 6;
}

// The boxes and buttons as the answer mode and the boxes allow.
void follow(HWND dlg) {
    // With modem type 3 the answer list has one entry whose index is not an answer mode, so the
    // voice test below is skipped.
    const bool cas = modem_type() == 3;
    const bool voice = !cas && voice_only(chosen(dlg, kAnswer));
    const bool ocr = ocr_available();
    for (const Step& s : kSteps) {
        bool box = true;
        if (s.box == kRecognize && !ocr) box = false;
        if (voice &&
            (s.box == kEnhance || s.box == kPrint || s.box == kRecognize || s.box == kForward))
            box = false;
        if (cas && s.box == kEnhance) box = false;
        // Recognize loses its tick when it is disabled, so accept cannot store its bit. The other
        // boxes keep their ticks while disabled, and their bits are still saved. This must come
        // before the button line below, which reads the tick.
        if (!box && s.box == kRecognize) CheckDlgButton(dlg, kRecognize, 0);
        enable(dlg, s.box, box);
        enable(dlg, s.button, box && IsDlgButtonChecked(dlg, s.box));
    }
}

// Fills the dialog from the record. begin comes first because record depends on the session it
// sets up.
void init(HWND dlg, LPARAM lp) {
    begin(dlg, lp, 6932);
    ReceiveProfile& p = *record<ReceiveProfile>(dlg);
    const bool cas = modem_type() == 3;
    if (cas) {
        const std::string na = ksdialog::text(9014);
        for (int id : {kSpeed, kSpeaker, kVolume})
            only(dlg, id, na);
        only(dlg, kAnswer, ksdialog::text(9008));
        enable(dlg, kRings, false);
        enable(dlg, kAdvanced, false);
    } else {
        fill_speeds(dlg, kSpeed, p.Speed);
        fill_strings(dlg, kSpeaker, {9001, 9000, 9002},
                     p.Speaker >= 0 && p.Speaker < 3 ? p.Speaker : 0);
        fill_strings(dlg, kVolume, {9003, 9004, 9005},
                     p.Volume >= 0 && p.Volume < 3 ? p.Volume : 0);
        // A voice modem gives texts 9006 to 9012, others 9006 to 9008. The index in the list is
        // the value kept in Answer, so the order of the texts must not change.
        const int modes = voice_modem() ? 7 : 3;
        for (int i = 0; i < modes; ++i)
            SendDlgItemMessage(dlg, kAnswer, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(ksdialog::text(9006 + UINT(i)).c_str()));
        if (p.Answer < 0 || p.Answer >= modes) {
            // A voice mode without a voice modem: the profile takes "Fax only" at once.
            p.Answer = kFaxOnly;
            if (own(dlg)) SETRECEIVEPROFILE(&p);
        }
        SendDlgItemMessage(dlg, kAnswer, CB_SETCURSEL, WPARAM(p.Answer), 0);
    }
    show_number(dlg, kRings, WORD(p.Rings), 1);
    for (const Step& s : kSteps)
        CheckDlgButton(dlg, s.box, (p.PosProcessControl & s.bit) != 0);
    CheckDlgButton(dlg, kAutoLoad, (p.Control & 0x2) != 0);
    // Comes last because follow reads the answer selection and the ticks set above.
    follow(dlg);
}

// Reads the number again after the dialog closes. If none is stored, the Forward tick is
// withdrawn, so forwarding is not saved without a number.
void forward_setup(HWND dlg) {
    if (auto f = ksdialog::entry<SetupBox>("KSDIALOG", "SETUPFORWARDDIALOGBOX")) f(dlg, 0);
    if (!forward_number()) {
        CheckDlgButton(dlg, kForward, 0);
        enable(dlg, kForwardTo, false);
    }
}

// Passes this dialog's record to the chosen setup dialog, so what that dialog writes there is part
// of what accept saves later. Any id other than the sound and visual buttons opens the enhance
// dialog.
void option(HWND dlg, int id) {
    ReceiveProfile& p = *record<ReceiveProfile>(dlg);
    const LPARAM rec = reinterpret_cast<LPARAM>(&p);
    const char* name = id == kSound       ? "SETUPSOUNDDIALOGBOX"
                       : id == kVisualOpt ? "SETUPVISUALDIALOGBOX"
                                          : "SETUPENHANCEDIALOGBOX";
    if (auto f = ksdialog::entry<SetupBox>("KSDIALOG", name)) f(dlg, rec);
}

void printer(HWND dlg) {
    if (auto f = ksdialog::entry<int16_t(WINAPI*)(HWND, void*, WORD)>("KSDIALOG", "SETUPPRINTER"))
        f(dlg, nullptr, 64);
}

void ocr_options(HWND dlg) {
    // The caption text is the third argument.
    if (auto f = ksdialog::entry<int16_t(WINAPI*)(HWND, LPARAM, LPCSTR, WORD)>(
            "KSDIALOG", "OCROPTIONSDIALOGBOX"))
        f(dlg, 0, "", 0);
}

// Lends the speed now shown to the advanced dialog, then puts the stored one back. With 9600
// stored and 14400 chosen, the dialog sees 14400 and the record returns to 9600 until accept reads
// the list. Other changes made to the record remain.
void advanced(HWND dlg) {
    ReceiveProfile& p = *record<ReceiveProfile>(dlg);
    auto adv = ksdialog::entry<SetupBox>("KSDIALOG", "SETUPRXADVDIALOGBOX");
    if (!adv) return;
    const int16_t speed = p.Speed;
    p.Speed = chosen_speed(dlg, kSpeed);
    adv(dlg, reinterpret_cast<LPARAM>(&p));
    p.Speed = speed;
}

void accept(HWND dlg) {
    ReceiveProfile& p = *record<ReceiveProfile>(dlg);
    if (modem_type() == 3) {
        // The one entry of the answer list is "Fax only": its value, not its index.
        p.Speed = 2400;
        p.Speaker = 0;
        p.Volume = 0;
        p.Answer = kFaxOnly;
    } else {
        p.Speed = chosen_speed(dlg, kSpeed);
        p.Speaker = int16_t(chosen(dlg, kSpeaker));
        p.Volume = int16_t(chosen(dlg, kVolume));
        p.Answer = int16_t(chosen(dlg, kAnswer));
    }
    // A minimum above the chosen speed drops to 2400, not to that speed: with Speed 4800 and
    // MinSpeed 9600, MinSpeed becomes 2400.
    if (p.Speed < p.MinSpeed) p.MinSpeed = 2400;
    p.Rings = int16_t(number(dlg, kRings));
    // Bits outside the six steps are kept. With 0x45 stored and just Audible and Print ticked,
    // 0x40 survives and the result is 0x40 | 0x2 | 0x8 = 0x4A.
    int bits = p.PosProcessControl & ~0x3F;
    for (const Step& s : kSteps)
        if (IsDlgButtonChecked(dlg, s.box)) bits |= s.bit;
    p.PosProcessControl = int16_t(bits);
    const bool load = IsDlgButtonChecked(dlg, kAutoLoad);
    p.Control = int16_t(load ? (p.Control | 0x2) : (p.Control & ~0x2));
    // Called for both states of the box, and also when the record is not the dialog's own.
    load_at_start(program_file("KSRECVER.EXE"), load);
    // Without its own record the dialog leaves the saving to its caller, who finds the changes in
    // the record.
    if (own(dlg)) {
        SETRECEIVEPROFILE(&p);
        rearm_receiver();
    }
}

BOOL command(HWND dlg, WPARAM wp, LPARAM lp) {
    switch (LOWORD(wp)) {
    case kAnswer:
        // The notification code is in the high word of lp, as in 16-bit Windows.
        if (HIWORD(lp) == CBN_SELCHANGE) follow(dlg);
        return TRUE;
    case kAudible:
    case kVisual:
    case kEnhance:
    case kPrint:
    case kRecognize:
        follow(dlg);
        return TRUE;
    case kForward:
        follow(dlg);
        // Ticking Forward with no number stored opens the forwarding setup at once; forward_setup
        // takes the tick back if there is still no number.
        if (IsDlgButtonChecked(dlg, kForward) && !forward_number()) forward_setup(dlg);
        return TRUE;
    case kForwardTo:
        forward_setup(dlg);
        return TRUE;
    case kSound:
    case kVisualOpt:
    case kEnhanceOpt:
        option(dlg, LOWORD(wp));
        return TRUE;
    case kPrinter:
        printer(dlg);
        return TRUE;
    case kOcrOpt:
        ocr_options(dlg);
        return TRUE;
    case kAdvanced:
        advanced(dlg);
        return TRUE;
    }
    return FALSE;
}

} // namespace

EXPORT BOOL CALLBACK SETUPRXFAXDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return profile_proc<ReceiveProfile>(dlg, msg, wp, lp, init, accept, command);
}

// The lambda gives the typed profile loader the void* form that run takes.
EXPORT int16_t SETUPRXFAXDIALOGBOX(HWND owner, LPARAM init) {
    return run(
        owner, init, sizeof(ReceiveProfile),
        [](void* r) { return GETRECEIVEPROFILE(static_cast<ReceiveProfile*>(r)); }, 1003,
        SETUPRXFAXDLGPROC);
}
