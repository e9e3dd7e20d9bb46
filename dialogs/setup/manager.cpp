// The setup manager (dialog 1005) and Transmit Setup (dialog 1001).
#include "pattern.h"

#include "ksdialog.h"
#include <kscore.h>

#include <cstring>

namespace {

using namespace ksdialog::setup;
using SetupBox = int16_t(WINAPI*)(HWND, LPARAM);

// Opens a setup dialog of the library (or of KSJOBS) by name; -1 when it is not there.
int open_setup(HWND owner, const char* module, const char* name) {
    // The owner gets 0 as its record argument, which makes the setup exports built on run load and
    // save their own profile. The -1 for a missing entry never equals IDOK, so manager_open treats
    // it as not accepted.
    auto f = ksdialog::entry<SetupBox>(module, name);
    return f ? f(owner, 0) : -1;
}

// Lives on the stack of SETUPMANAGERDIALOGBOX for the whole modal run. Bits are only ever added to
// result, so one accepted dialog makes the final value 1 even if later ones are cancelled.
struct Manager {
    WORD result = 0;
    ProgramProfile program{};
};

// Stores the state first, because WM_COMMAND is refused until ksdialog::state finds it. The
// profile was zeroed with the Manager, so fields that the call leaves alone show as empty text.
void manager_init(HWND dlg, Manager& m) {
    ksdialog::set_state(dlg, &m);
    ksdialog::open_dialog(dlg, 6920);
    GETPROGRAMPROFILE(&m.program);
    SetDlgItemText(dlg, 121, get(m.program.Name).c_str());
    SetDlgItemText(dlg, 122, get(m.program.Version).c_str());
    SetDlgItemText(dlg, 120, get(m.program.Copyright).c_str());
    HICON icon = LoadIcon(ksdialog::instance(), MAKEINTRESOURCE(7001));
    SendDlgItemMessage(dlg, 111, STM_SETICON, WPARAM(icon), 0);
}

// A dialog counts as accepted by its OK value (each export keeps its own end codes); Quick
// Phones ends with 1 either way, so it counts when it changed the profile.
void manager_open(HWND dlg, Manager& m, int id) {
    static const struct {
        int id;
        const char* name;
    } boxes[] = {
        {103, "SETUPTXFAXDIALOGBOX"},    {104, "SETUPRXFAXDIALOGBOX"},
        {107, "SETUPHARDWAREDIALOGBOX"}, {108, "SETUPDRIVERDIALOGBOX"},
        {105, "SETUPSTATIONDIALOGBOX"},  {109, "SETUPFAXHEADERDIALOGBOX"},
    };
    if (id == 102) {
        open_setup(dlg, "KSJOBS", "PHONEBOOKDIALOGBOX");
        return;
    }
    if (id == 106) {
        // Both copies start zeroed, so bytes that the profile call does not fill, padding
        // included, compare equal and cannot pass for a change.
        QuickPhonesProfile before{}, after{};
        GETQPHONESPROFILE(&before);
        open_setup(dlg, "KSDIALOG", "SETUPQPHONESDIALOGBOX");
        GETQPHONESPROFILE(&after);
        if (std::memcmp(&before, &after, sizeof before) != 0) m.result |= 1;
        return;
    }
    // The ids in the table are unique, so at most one dialog opens. The id test stands before
    // open_setup in the condition; swapped, every dialog in the table would open in turn.
    for (const auto& b : boxes)
        if (b.id == id && open_setup(dlg, "KSDIALOG", b.name) == IDOK) m.result |= 1;
}

// Transmit Setup.
constexpr int kSpeed = 103, kSpeaker = 105, kVolume = 107, kRetry = 111, kInterval = 1011,
              kWait = 116, kPause = 1007, kUnsent = 1012, kBusy = 1014, kPulse = 109,
              kAutoPrint = 1002, kAutoLoad = 118, kAdvanced = 122;

// begin has to run first, since record reads the session that it attaches to the window.
void tx_init(HWND dlg, LPARAM lp) {
    begin(dlg, lp, 6924);
    const TransmitProfile& p = *record<TransmitProfile>(dlg);
    // Type 3 is CAS. Each of the three lists then holds a single entry, and that count is how
    // chosen_speed tells such a list from a real one.
    if (modem_type() == 3) {
        const std::string na = ksdialog::text(9014);
        for (int id : {kSpeed, kSpeaker, kVolume})
            only(dlg, id, na);
        for (int id : {kWait, kPause, kPulse, kAdvanced, kUnsent})
            enable(dlg, id, false);
    } else {
        fill_speeds(dlg, kSpeed, p.Speed);
        // The list position is the stored value, so the order of the string ids matters: Speaker 0
        // shows string 9001, 1 shows 9000. A stored value outside 0 to 2 selects the first entry.
        fill_strings(dlg, kSpeaker, {9001, 9000, 9002},
                     p.Speaker >= 0 && p.Speaker < 3 ? p.Speaker : 0);
        fill_strings(dlg, kVolume, {9003, 9004, 9005},
                     p.Volume >= 0 && p.Volume < 3 ? p.Volume : 0);
    }
    // Set even when the box was disabled above: tx_accept reads the boxes under every modem type,
    // so a disabled box must carry the stored bit to write it back unchanged.
    CheckDlgButton(dlg, kUnsent, (p.Control & 0x200) != 0);
    CheckDlgButton(dlg, kBusy, (p.Control & 0x4000) != 0);
    CheckDlgButton(dlg, kPulse, (p.Control & 0x8) != 0);
    CheckDlgButton(dlg, kAutoPrint, (p.ExtendControl & 0x2) != 0);
    CheckDlgButton(dlg, kAutoLoad, (p.Control & 0x40) != 0);
    show_number(dlg, kRetry, WORD(p.Retry), 3);
    show_number(dlg, kInterval, WORD(p.Interval), 3);
    // The int16_t fields are shown as unsigned. An entry of 40000 is stored as -25536 and appears
    // again as 40000.
    show_number(dlg, kWait, WORD(p.Wait), 5);
    show_number(dlg, kPause, WORD(p.Pause), 3);
}

// Changes one flag and leaves the others: 0x0208 with bit 0x8 turned off becomes 0x0200.
void set_bit(int16_t& field, int bit, bool on) {
    field = int16_t(on ? (field | bit) : (field & ~bit));
}

void tx_accept(HWND dlg) {
    TransmitProfile& p = *record<TransmitProfile>(dlg);
    // Under CAS the lists show "N/A": the stored speed, speaker and volume stay.
    if (modem_type() != 3) {
        p.Speed = chosen_speed(dlg, kSpeed);
        // Keeps the minimum from exceeding the chosen speed. With MinSpeed 9600 and a choice of
        // 4800 it drops to 2400, the lowest speed in the table, not to 4800.
        if (p.Speed < p.MinSpeed) p.MinSpeed = 2400;
        p.Speaker = int16_t(chosen(dlg, kSpeaker));
        p.Volume = int16_t(chosen(dlg, kVolume));
    }
    set_bit(p.Control, 0x8, IsDlgButtonChecked(dlg, kPulse));
    set_bit(p.Control, 0x200, IsDlgButtonChecked(dlg, kUnsent));
    set_bit(p.Control, 0x4000, IsDlgButtonChecked(dlg, kBusy));
    p.Retry = int16_t(number(dlg, kRetry));
    p.Interval = int16_t(number(dlg, kInterval));
    p.Wait = int16_t(number(dlg, kWait));
    p.Pause = int16_t(number(dlg, kPause));
    set_bit(p.ExtendControl, 0x2, IsDlgButtonChecked(dlg, kAutoPrint));
    const bool load = IsDlgButtonChecked(dlg, kAutoLoad);
    set_bit(p.Control, 0x40, load);
    // Happens on every OK, also when the dialog edits a caller's record; the own test below covers
    // the profile alone.
    load_at_start(program_file("KSSENDER.EXE"), load);
    if (own(dlg)) SETTRANSMITPROFILE(&p);
}

void tx_advanced(HWND dlg) {
    TransmitProfile& p = *record<TransmitProfile>(dlg);
    auto adv = ksdialog::entry<SetupBox>("KSDIALOG", "SETUPTXADVDIALOGBOX");
    if (!adv) return;
    const int16_t speed = p.Speed;
    // Lends the advanced dialog the speed now shown in the list, then restores the stored one, so
    // that Cancel in this dialog leaves Speed as it was. Other fields changed through the pointer
    // stay in the record.
    p.Speed = chosen_speed(dlg, kSpeed);
    adv(dlg, reinterpret_cast<LPARAM>(&p));
    p.Speed = speed;
}

} // namespace

EXPORT BOOL CALLBACK SETUPMANAGERDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    Manager* m = ksdialog::state<Manager>(dlg);
    switch (msg) {
    case WM_INITDIALOG:
        manager_init(dlg, *reinterpret_cast<Manager*>(lp));
        return TRUE;
    case WM_COMMAND:
        // Messages can arrive before WM_INITDIALOG has attached the state.
        if (!m) return FALSE;
        if (LOWORD(wp) == IDCANCEL) {
            HICON icon = HICON(SendDlgItemMessage(dlg, 111, STM_SETICON, 0, 0));
            (void)icon; // the library's own resource: nothing to destroy
            EndDialog(dlg, m->result);
            return TRUE;
        }
        // All eight ids lead somewhere in manager_open: 102 and 106 have their own branches, the
        // other six are in its table.
        if (LOWORD(wp) >= 102 && LOWORD(wp) <= 109) {
            manager_open(dlg, *m, LOWORD(wp));
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        ksdialog::close_dialog(dlg);
        ksdialog::drop_state(dlg);
        return FALSE;
    }
    return FALSE;
}

EXPORT int16_t SETUPMANAGERDIALOGBOX(HWND owner, LONG) {
    Manager m;
    const int r = DialogBoxParam(ksdialog::instance(), MAKEINTRESOURCE(1005), owner,
                                 SETUPMANAGERDLGPROC, reinterpret_cast<LPARAM>(&m));
    // DialogBoxParam gives a negative value when the dialog cannot be created; callers see that as
    // 0, the same as nothing accepted.
    return int16_t(r < 0 ? 0 : r);
}

namespace {

// Gets the commands that profile_proc has not taken itself, so IDOK and IDCANCEL do not arrive
// here.
BOOL tx_command(HWND dlg, WPARAM wp, LPARAM) {
    switch (LOWORD(wp)) {
    case kAdvanced:
        tx_advanced(dlg);
        return TRUE;
    }
    return FALSE;
}

} // namespace

EXPORT BOOL CALLBACK SETUPTXFAXDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return profile_proc<TransmitProfile>(dlg, msg, wp, lp, tx_init, tx_accept, tx_command);
}

EXPORT int16_t SETUPTXFAXDIALOGBOX(HWND owner, LPARAM init) {
    return run(
        owner, init, sizeof(TransmitProfile),
        [](void* r) { return GETTRANSMITPROFILE(static_cast<TransmitProfile*>(r)); }, 1001,
        SETUPTXFAXDLGPROC);
}
