// Advanced Transmit Setup (dialog 1010) and Advanced Receive Setup (dialog 1011): modem command
// strings, minimum speed, hold, data, sleep and flow control. One body serves both through the
// fields the two records share.
#include "pattern.h"

#include "ksdialog.h"
#include <detect.h>
#include <kscore.h>

#include <cstring>

namespace {

using namespace ksdialog::setup;

// The dialog's control ids; 0 where one of the two has no such control.
struct Ids {
    // The four entries follow the order of Fields::strings (initialize, hang up, hardware flow
    // control, software flow control), because fill and accept walk both arrays with one index.
    int strings[4];
    int speed;
    int hold[5];
    int reverse, buffer;
    int sleep[2];
    int hardware, software, both;
    int dial[2];
    int pad[3];
    int custom, blank;
    int defaults;
};
// hardware, software and both must stay consecutive numbers (123 to 125 here, 111 to 113 in kRx):
// CheckRadioButton clears the whole range from the first to the last before it checks one.
constexpr Ids kTx = {{103, 105, 112, 114},
                     1036,
                     {1024, 1025, 1026, 1027, 1028},
                     121,
                     1021,
                     {1013, 1014},
                     123,
                     124,
                     125,
                     {1016, 1017},
                     {116, 117, 118},
                     119,
                     1031,
                     1032};
// The zeros belong to controls that the receive dialog lacks. They are used in transmit branches
// only, and check_bits and read_bits skip an id of 0 besides.
constexpr Ids kRx = {{103, 105, 107, 109},
                     1024,
                     {1017, 1018, 1019, 1020, 1021},
                     117,
                     1014,
                     {115, 116},
                     111,
                     112,
                     113,
                     {0, 0},
                     {0, 0, 0},
                     0,
                     0,
                     1025};

// The fields of either record the dialog edits.
struct Fields {
    // Raw copies of the record's 100-byte fields. A string may fill all 100 bytes without a
    // terminator, so readers bound it with strnlen.
    char strings[4][100];
    int16_t speed, min_speed, hold, data, sleep, flow, buffer;
    // Loaded from the transmit record alone; for a receive record they keep their zeros and store
    // does not write them.
    int16_t dial = 0, pad = 0, custom = 0, blank = 0, extend = 0;
};

// The record's type picks the overload, so current and accept need to know only which record the
// dialog holds.
void load(Fields& f, const TransmitProfile& p) {
    std::memcpy(f.strings[0], p.InitializeModem, 100);
    std::memcpy(f.strings[1], p.HangUpModem, 100);
    std::memcpy(f.strings[2], p.HardwareFlowControl, 100);
    std::memcpy(f.strings[3], p.SoftwareFlowControl, 100);
    // Speed is read but never stored back: it only caps the minimum speeds that fill offers.
    f.speed = p.Speed, f.min_speed = p.MinSpeed, f.hold = p.HoldControl, f.data = p.DataControl;
    f.sleep = p.SleepControl, f.flow = p.FlowControl, f.buffer = p.DataBuffer;
    f.dial = p.DialControl, f.pad = p.PadControl, f.custom = p.CustomPad;
    f.blank = p.MaxBlankLines, f.extend = p.ExtendControl;
}
void load(Fields& f, const ReceiveProfile& p) {
    std::memcpy(f.strings[0], p.InitializeModem, 100);
    std::memcpy(f.strings[1], p.HangUpModem, 100);
    std::memcpy(f.strings[2], p.HardwareFlowControl, 100);
    std::memcpy(f.strings[3], p.SoftwareFlowControl, 100);
    f.speed = p.Speed, f.min_speed = p.MinSpeed, f.hold = p.HoldControl, f.data = p.DataControl;
    f.sleep = p.SleepControl, f.flow = p.FlowControl, f.buffer = p.DataBuffer;
}
// Leaves out Speed and ExtendControl. The first is not editable here, and accept merges the second
// by itself because one of its bits belongs to the user.
void store(const Fields& f, TransmitProfile& p) {
    std::memcpy(p.InitializeModem, f.strings[0], 100);
    std::memcpy(p.HangUpModem, f.strings[1], 100);
    std::memcpy(p.HardwareFlowControl, f.strings[2], 100);
    std::memcpy(p.SoftwareFlowControl, f.strings[3], 100);
    p.MinSpeed = f.min_speed, p.HoldControl = f.hold, p.DataControl = f.data;
    p.SleepControl = f.sleep, p.FlowControl = f.flow, p.DataBuffer = f.buffer;
    p.DialControl = f.dial, p.PadControl = f.pad, p.CustomPad = f.custom;
    p.MaxBlankLines = f.blank;
}
void store(const Fields& f, ReceiveProfile& p) {
    std::memcpy(p.InitializeModem, f.strings[0], 100);
    std::memcpy(p.HangUpModem, f.strings[1], 100);
    std::memcpy(p.HardwareFlowControl, f.strings[2], 100);
    std::memcpy(p.SoftwareFlowControl, f.strings[3], 100);
    p.MinSpeed = f.min_speed, p.HoldControl = f.hold, p.DataControl = f.data;
    p.SleepControl = f.sleep, p.FlowControl = f.flow, p.DataBuffer = f.buffer;
}

struct Advanced {
    const Ids* ids;
    bool transmit;
    // -1 means that Default has supplied no value, and accept then leaves ExtendControl as it is.
    int extend = -1; // the modem's ExtendControl after Default, taken on OK
};

// Dereferences the session without a test, so it may be used only once begin has set the state;
// proc checks for that before it handles a command.
Advanced& adv(HWND dlg) {
    return *static_cast<Advanced*>(ksdialog::state<Session>(dlg)->extra);
}

// Returns a detached copy. Changes to it reach the record only through store, which lets accept
// give up halfway without leaving a half-edited record.
Fields current(HWND dlg) {
    Fields f{};
    if (adv(dlg).transmit)
        load(f, *record<TransmitProfile>(dlg));
    else
        load(f, *record<ReceiveProfile>(dlg));
    return f;
}

// Bit i belongs to ids[i]: a hold value of 0x05 checks the first and third boxes, 1024 and 1026 on
// transmit.
void check_bits(HWND dlg, const int* ids, int n, int bits) {
    for (int i = 0; i < n; ++i)
        if (ids[i]) CheckDlgButton(dlg, ids[i], (bits >> i) & 1);
}
// Bits at position n and above have no box and are carried over from keep. With n = 5 and keep =
// 0x65 the mask leaves 0x60, and the first box alone being checked gives 0x61.
int16_t read_bits(HWND dlg, const int* ids, int n, int16_t keep) {
    int v = keep & ~((1 << n) - 1);
    for (int i = 0; i < n; ++i)
        if (ids[i] && IsDlgButtonChecked(dlg, ids[i])) v |= 1 << i;
    return int16_t(v);
}

// Serves both the first display and Default, so it must reset whatever an earlier call put into
// the controls.
void fill(HWND dlg, const Fields& f) {
    const Ids& id = *adv(dlg).ids;
    for (int i = 0; i < 4; ++i) {
        // 99 characters leave room for the terminator in the 100-byte field.
        SendDlgItemMessage(dlg, id.strings[i], EM_LIMITTEXT, 99, 0);
        SetDlgItemText(dlg, id.strings[i],
                       std::string(f.strings[i], strnlen(f.strings[i], 100)).c_str());
    }
    SendDlgItemMessage(dlg, id.speed, CB_RESETCONTENT, 0, 0);
    // index stays 0 when the stored minimum is not listed. With Speed 9600 and MinSpeed 14400, the
    // loop ends without a match and the first entry is selected.
    int index = 0, n = 0;
    for (int16_t s : kSpeeds) {
        // Ending at the first speed above the cap keeps the list a leading run of kSpeeds, so list
        // position i is kSpeeds[i]; chosen_min depends on this.
        if (s > f.speed) break;
        char buf[8];
        wsprintf(buf, "%u", unsigned(s));
        SendDlgItemMessage(dlg, id.speed, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(buf));
        if (s == f.min_speed) index = n;
        ++n;
    }
    SendDlgItemMessage(dlg, id.speed, CB_SETCURSEL, WPARAM(index), 0);
    check_bits(dlg, id.hold, 5, f.hold);
    CheckDlgButton(dlg, id.reverse, f.data & 1);
    check_bits(dlg, id.sleep, 2, f.sleep);
    // "Software" for the value 2, "Hardware" for 1, "Both" for 0.
    const int flow = f.flow == 1 ? id.hardware : f.flow == 2 ? id.software : id.both;
    // A value other than 1 or 2 is shown as "Both", and accept then stores it as 0.
    CheckRadioButton(dlg, id.hardware, id.both, flow);
    show_number(dlg, id.buffer, WORD(f.buffer), 5);
    if (adv(dlg).transmit) {
        check_bits(dlg, id.dial, 2, f.dial);
        // An out-of-range pad value would index past the three ids, so it falls back to the first
        // button.
        CheckRadioButton(dlg, id.pad[0], id.pad[2], id.pad[f.pad >= 0 && f.pad <= 2 ? f.pad : 0]);
        show_number(dlg, id.custom, WORD(f.custom), 5);
        // The custom pad number counts only for the third choice; proc repeats this rule when a
        // pad button is clicked.
        enable(dlg, id.custom, f.pad == 2);
        show_number(dlg, id.blank, WORD(f.blank), 5);
    }
}

// Turns the list position back into a speed. An empty list has a count of 0, so the position is
// not used and the first table speed is returned.
int16_t chosen_min(HWND dlg) {
    const int i = chosen(dlg, adv(dlg).ids->speed);
    const LRESULT n = SendDlgItemMessage(dlg, adv(dlg).ids->speed, CB_GETCOUNT, 0, 0);
    return i < n ? kSpeeds[i] : kSpeeds[0];
}

// Every field is read and checked before any reaches the parent's record.
bool accept(HWND dlg) {
    const Ids& id = *adv(dlg).ids;
    // Starting from the stored values preserves the bits that have no control. After Default, too,
    // those bits come from the record and not from the default section.
    Fields f = current(dlg);
    const WORD buffer = number(dlg, id.buffer);
    // Both limits are allowed: 10 and 32 pass, 9 and 33 are refused. The test comes before any
    // store, and a false result keeps the dialog open with the focus on the number.
    if (buffer < 10 || buffer > 32) {
        ksdialog::box(dlg, ksdialog::text(9672), ksdialog::caption_of(dlg), MB_OK | MB_ICONSTOP);
        SetFocus(GetDlgItem(dlg, id.buffer));
        return false;
    }
    for (int i = 0; i < 4; ++i)
        put(f.strings[i], 100, ksdialog::item_text(dlg, id.strings[i], 99));
    f.min_speed = chosen_min(dlg);
    f.hold = read_bits(dlg, id.hold, 5, f.hold);
    f.sleep = read_bits(dlg, id.sleep, 2, f.sleep);
    f.flow = IsDlgButtonChecked(dlg, id.hardware)   ? 1
             : IsDlgButtonChecked(dlg, id.software) ? 2
                                                    : 0;
    f.buffer = int16_t(buffer);
    if (adv(dlg).transmit) {
        // Only bit 0 has a check box; the other bits of DataControl are kept.
        f.data = int16_t(IsDlgButtonChecked(dlg, id.reverse) ? (f.data | 1) : (f.data & ~1));
        f.pad = IsDlgButtonChecked(dlg, id.pad[2]) ? 2 : IsDlgButtonChecked(dlg, id.pad[1]) ? 1 : 0;
        f.custom = int16_t(number(dlg, id.custom));
        f.blank = int16_t(number(dlg, id.blank));
        f.dial = read_bits(dlg, id.dial, 2, f.dial);
        TransmitProfile& p = *record<TransmitProfile>(dlg);
        store(f, p);
        // The user's "print after transmission" bit is not the modem's.
        if (adv(dlg).extend >= 0)
            p.ExtendControl = int16_t((adv(dlg).extend & ~0x2) | (p.ExtendControl & 0x2));
        // The profile is set only when own(dlg) holds; otherwise the changes stay in the record.
        if (own(dlg)) SETTRANSMITPROFILE(&p);
    } else {
        f.data = IsDlgButtonChecked(dlg, id.reverse) ? 1 : 0;
        ReceiveProfile& p = *record<ReceiveProfile>(dlg);
        store(f, p);
        if (own(dlg)) SETRECEIVEPROFILE(&p);
    }
    return true;
}

// The defaults of the product profile and the chosen modem's strings, shown only.
void defaults(HWND dlg) {
    char file[80] = {};
    GETKSPROFILEITEM(file, PROFILE_PATH_ITEM, sizeof file);
    // Terminates the path even if the item filled the whole buffer.
    file[79] = 0;
    // Without a profile path there is nothing to read, and the controls keep what they show.
    if (!file[0]) return;
    const bool tx = adv(dlg).transmit;
    const char* section = tx ? "Transmit Advance Default" : "Receive Advance Default";
    // A missing key reads as 0. A missing DataBuffer is thus shown as 0, which accept refuses
    // until the user enters at least 10.
    auto key = [&](const char* k) { return int16_t(GetPrivateProfileInt(section, k, 0, file)); };
    // Zeroed first, so the command strings appear empty when the modem's profile cannot be read.
    Fields f{};
    f.hold = key("HoldControl"), f.data = key("DataControl"), f.sleep = key("SleepControl");
    f.flow = key("FlowControl"), f.min_speed = key("MinSpeed"), f.buffer = key("DataBuffer");
    if (tx) {
        f.dial = key("DialControl"), f.pad = key("PadControl"), f.blank = key("MaxBlankLines");
        f.custom = key("CustomPad");
    }
    // The speed cap comes from the current profile item, not from the default section; fill needs
    // it to build the minimum speed list.
    GETKSPROFILEITEM(&f.speed, tx ? 0x3016 : 0x400E, sizeof f.speed);
    char modem[80] = {};
    GETKSPROFILEITEM(modem, 0x2016, sizeof modem);
    modem[79] = 0;
    ModemCommandProfile c{};
    if (GETMODEMPROFILE(dlg, modem, &c)) {
        const char* s[4] = {tx ? c.TxInit : c.RxInit, tx ? c.TxHangup : c.RxHangup,
                            tx ? c.TxHWCtrl : c.RxHWCtrl, tx ? c.TxSWCtrl : c.RxSWCtrl};
        for (int i = 0; i < 4; ++i)
            put(f.strings[i], 100, std::string(s[i], strnlen(s[i], 100)));
        // Kept aside because no control shows it. OK merges it into the record: 0x7 becomes 0x5 if
        // the user's bit 0x2 is off there. Cancel drops it.
        if (tx) adv(dlg).extend = c.TxExtCtrl;
    }
    fill(dlg, f);
}

BOOL proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp, WORD help) {
    switch (msg) {
    case WM_INITDIALOG:
        begin(dlg, lp, help);
        fill(dlg, current(dlg));
        return TRUE;
    case WM_COMMAND: {
        // Controls can send commands before WM_INITDIALOG has set the state, and adv would then
        // follow a null pointer.
        if (!ksdialog::state<Session>(dlg)) return FALSE;
        const Ids& id = *adv(dlg).ids;
        const int c = LOWORD(wp);
        if (c == IDOK) {
            if (accept(dlg)) EndDialog(dlg, 1);
            return TRUE;
        }
        if (c == IDCANCEL) {
            EndDialog(dlg, 0);
            return TRUE;
        }
        if (c == id.defaults) {
            defaults(dlg);
            return TRUE;
        }
        // The transmit test is needed because the receive table has 0 for the pad ids, which would
        // match a command whose id is 0.
        if (adv(dlg).transmit && (c == id.pad[0] || c == id.pad[1] || c == id.pad[2])) {
            enable(dlg, id.custom, IsDlgButtonChecked(dlg, id.pad[2]));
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

} // namespace

// Differs from the receive procedure in the help number alone; the Advanced record selects the
// controls and the profile type.
EXPORT BOOL CALLBACK SETUPTXADVDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return proc(dlg, msg, wp, lp, 6928);
}

EXPORT BOOL CALLBACK SETUPRXADVDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    return proc(dlg, msg, wp, lp, 6936);
}

EXPORT int16_t SETUPTXADVDIALOGBOX(HWND owner, LPARAM init) {
    // Lives on this stack frame while the modal dialog runs; the session only points to it.
    Advanced a{&kTx, true};
    return run(
        owner, init, sizeof(TransmitProfile),
        [](void* r) { return GETTRANSMITPROFILE(static_cast<TransmitProfile*>(r)); }, 1010,
        SETUPTXADVDLGPROC, &a);
}

EXPORT int16_t SETUPRXADVDIALOGBOX(HWND owner, LPARAM init) {
    Advanced a{&kRx, false};
    return run(
        owner, init, sizeof(ReceiveProfile),
        [](void* r) { return GETRECEIVEPROFILE(static_cast<ReceiveProfile*>(r)); }, 1011,
        SETUPRXADVDLGPROC, &a);
}
