// Modem Setup (dialog 1013): modem type, port and model, hang-up by DTR and modem detection.
#include "pattern.h"

#include "ksdialog.h"
#include <detect.h>
#include <kscore.h>

#include <cstring>

namespace {

using namespace ksdialog::setup;

constexpr int kPort = 102, kType = 104, kModem = 106, kInfo = 108, kDetect = 109, kDtr = 111;
// A modem type is also its position in the type list, so 3 is both the stored value and the fourth
// entry.
constexpr int kCas = 3;

// What the last detection found; kept between dialogs. Speeds start at the table's 14400.
struct Detected {
    // 0 means that no detection applies. accept tests this before it trusts the other fields.
    int16_t port = 0;
    WORD tx = 14400, rx = 14400;
    int16_t voice = 0, uart = 0;
} g_detected;

struct Modem {
    // DISPLAYMODEM compares each enumerated model with this, so it must be set before the
    // enumeration starts.
    int16_t listing = 0; // the type the model list is filled for
    HGLOBAL info = 0;    // "ModemInfo": the last detection's block
    // -1 while no entry is taken, even if a block is allocated.
    int entry = -1;      // its entry that was taken
};

// Null until the session exists; DISPLAYMODEM tests for that.
Modem* modem(HWND dlg) {
    auto* s = ksdialog::state<Session>(dlg);
    return s ? static_cast<Modem*>(s->extra) : nullptr;
}

void fill_models(HWND dlg, int16_t type) {
    modem(dlg)->listing = type;
    SendDlgItemMessage(dlg, kModem, CB_RESETCONTENT, 0, 0);
    // The dialog handle travels through the enumeration as its DWORD value, from which
    // DISPLAYMODEM finds the list to fill.
    ENUMMODEMNAME(DWORD(dlg), DISPLAYMODEM);
}

// The search is by prefix over the whole list, so a name can select a longer one that begins with
// it. If nothing matches or the name is empty, the first entry is selected and false is returned.
bool select_model(HWND dlg, const std::string& name) {
    const LRESULT i = name.empty() ? CB_ERR
                                   : SendDlgItemMessage(dlg, kModem, CB_FINDSTRING, WPARAM(-1),
                                                        reinterpret_cast<LPARAM>(name.c_str()));
    SendDlgItemMessage(dlg, kModem, CB_SETCURSEL, i == CB_ERR ? 0 : WPARAM(i), 0);
    return i != CB_ERR;
}

void fill_ports(HWND dlg, int16_t type, int16_t port) {
    SendDlgItemMessage(dlg, kPort, CB_RESETCONTENT, 0, 0);
    if (type == kCas) {
        only(dlg, kPort, "CAS");
        return;
    }
    // Ports 1 to 4 map to positions 0 to 3. Another value, such as the 5 stored for CAS, selects
    // position 1, which accept reads back as port 2.
    fill_strings(dlg, kPort, {9020, 9021, 9022, 9023}, port >= 1 && port <= 4 ? port - 1 : 1);
    enable(dlg, kPort, true);
}

void init(HWND dlg, LPARAM lp) {
    begin(dlg, lp, 6956);
    const HardwareProfile& p = *record<HardwareProfile>(dlg);
    // Brings a stored type into the list's range: above 3 becomes 2, below 0 becomes 0.
    const int16_t type = p.ModemType > kCas ? 2 : p.ModemType < 0 ? 0 : p.ModemType;
    // The models must be listed before select_model can search them.
    fill_models(dlg, type);
    select_model(dlg, get(p.Modem));
    fill_ports(dlg, type, p.Port);
    fill_strings(dlg, kType, {9030, 9031, 9032, 9034}, type);
    CheckDlgButton(dlg, kDtr, (p.Control & 0x1) != 0);
}

void type_changed(HWND dlg) {
    // Read first, because fill_models overwrites it.
    const int16_t was = modem(dlg)->listing;
    const int16_t type = int16_t(chosen(dlg, kType));
    fill_models(dlg, type);
    SendDlgItemMessage(dlg, kModem, CB_SETCURSEL, 0, 0);
    // The port list changes only on a move to or from CAS. Switching among the other types keeps
    // the port that the user has picked.
    if ((was == kCas) != (type == kCas)) fill_ports(dlg, type, record<HardwareProfile>(dlg)->Port);
}

// May run repeatedly: detect, end and WM_DESTROY all call it, and once the handle is 0 nothing is
// freed twice.
void free_info(HWND dlg) {
    Modem* m = modem(dlg);
    if (m->info) GlobalFree(m->info);
    m->info = 0;
    m->entry = -1;
    RemoveProp(dlg, "ModemInfo");
}

void detect(HWND dlg) {
    Modem* m = modem(dlg);
    free_info(dlg);
    m->info = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kDetectBlockSize);
    if (!m->info) return;
    SetProp(dlg, "ModemInfo", HANDLE(m->info));
    // On failure the block stays allocated with entry at -1, so info shows no detected modem and
    // free_info releases the block later.
    if (!DETECTMODEM(dlg, 0, 0, m->info)) return;
    auto* r = static_cast<ModemDetectResult*>(GlobalLock(m->info));
    if (!r) return;
    for (int i = 0; i < kDetectPorts; ++i) {
        const ModemDetectResult& e = r[i];
        // Entries without a port are skipped, and the first one with a port is taken; later ones
        // are ignored.
        if (e.Port <= 0) continue;
        m->entry = i;
        g_detected = {e.Port, e.MaxTxSpeed, e.MaxRxSpeed, e.VoiceFlag, e.UartKind};
        // A type outside 0 to 3 has no list entry and is treated as 1.
        const int16_t type = e.ModemType >= 0 && e.ModemType <= kCas ? e.ModemType : 1;
        SendDlgItemMessage(dlg, kType, CB_SETCURSEL, WPARAM(type), 0);
        // Selecting by CB_SETCURSEL sends no CBN_SELCHANGE, so type_changed does not run and both
        // lists have to be refilled here.
        fill_models(dlg, type);
        fill_ports(dlg, type, e.Port);
        select_model(dlg, ksdialog::setup::get(e.ModemName));
        break;
    }
    GlobalUnlock(m->info);
}

std::string chosen_model(HWND dlg) {
    const LRESULT n = SendDlgItemMessage(dlg, kModem, CB_GETCOUNT, 0, 0);
    if (n <= 0) return {};
    LRESULT i = SendDlgItemMessage(dlg, kModem, CB_GETCURSEL, 0, 0);
    if (i < 0) i = 0;
    char buf[256] = {};
    // CB_GETLBTEXT takes no buffer size, so the length is checked first. It excludes the
    // terminator: 255 characters fit, 256 give an empty name.
    if (SendDlgItemMessage(dlg, kModem, CB_GETLBTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof buf))
        return {};
    SendDlgItemMessage(dlg, kModem, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
    return buf;
}

void info(HWND dlg) {
    Modem* m = modem(dlg);
    if (!m->info || m->entry < 0) {
        DISPLAYMODEMINFO(dlg, nullptr);
        return;
    }
    auto* r = static_cast<ModemDetectResult*>(GlobalLock(m->info));
    if (!r) return;
    // The block takes the model now selected, which may differ from the detected one. accept later
    // passes the same entry on.
    put(r[m->entry].ModemName, chosen_model(dlg));
    DISPLAYMODEMINFO(dlg, &r[m->entry]);
    GlobalUnlock(m->info);
}

void winini_changed(const char* section) {
    // Tells the top-level windows which WIN.INI section to read again.
    SendMessage(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(section));
}

// Moves the fax printer driver's WIN.INI entries to the port.
void move_driver(int16_t port) {
    const char* device = "Kestro Pro Driver";
    const char* driver = "KSPRO";
    char where[8];
    // Port 5 stands for CAS; the others are a single digit, so port 2 gives "COM2" and the entry
    // "KSPRO,COM2,15,45".
    if (port == 5)
        lstrcpy(where, "CAS");
    else
        wsprintf(where, "COM%c", char('0' + port));
    char buf[300];
    wsprintf(buf, "%s,%s,15,45", driver, where);
    WriteProfileString("PrinterPorts", device, buf);
    winini_changed("PrinterPorts");
    char value[300] = {};
    GetProfileString("devices", device, "", value, sizeof value);
    // A devices entry containing "None" is left as it is.
    if (!std::strstr(value, "None")) {
        wsprintf(buf, "%s,%s", driver, where);
        WriteProfileString("devices", device, buf);
        winini_changed("devices");
    }
    GetProfileString("windows", "device", "", value, sizeof value);
    // The default printer line is rewritten only if it already names this driver, so another
    // default printer stays selected.
    if (std::strstr(value, device)) {
        wsprintf(buf, "%s,%s,%s", device, driver, where);
        WriteProfileString("windows", "device", buf);
        winini_changed("windows");
    }
}

// The model's command strings into the transmit and receive profiles. The user's
// "print after transmission" bit (ExtendControl 0x2) is not the modem's to change.
void write_modem_strings(HWND dlg, const std::string& model) {
    ModemCommandProfile c{};
    // If the model is unknown, both profiles stay untouched.
    if (!GETMODEMPROFILE(dlg, model.c_str(), &c)) return;
    if (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TransmitProfile))) {
        if (auto* t = static_cast<TransmitProfile*>(GlobalLock(h))) {
            // The stored profile is read first so that fields not set below are written back
            // unchanged.
            GETTRANSMITPROFILE(t);
            t->ExtendControl = int16_t((c.TxExtCtrl & ~0x2) | (t->ExtendControl & 0x2));
            // Uses the last detected speed, or the initial 14400 if nothing has been detected; end
            // does not reset the speeds.
            t->Speed = table_speed(g_detected.tx);
            t->FlowControl = c.TxFlowControl;
            put(t->InitializeModem, get(c.TxInit));
            put(t->HangUpModem, get(c.TxHangup));
            put(t->HardwareFlowControl, get(c.TxHWCtrl));
            put(t->SoftwareFlowControl, get(c.TxSWCtrl));
            SETTRANSMITPROFILE(t);
            GlobalUnlock(h);
        }
        GlobalFree(h);
    }
    // Independent of the transmit block: a failed allocation there does not prevent this update.
    if (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(ReceiveProfile))) {
        if (auto* r = static_cast<ReceiveProfile*>(GlobalLock(h))) {
            GETRECEIVEPROFILE(r);
            r->Speed = table_speed(g_detected.rx);
            r->FlowControl = c.RxFlowControl;
            put(r->InitializeModem, get(c.RxInit));
            put(r->HangUpModem, get(c.RxHangup));
            put(r->HardwareFlowControl, get(c.RxHWCtrl));
            put(r->SoftwareFlowControl, get(c.RxSWCtrl));
            SETRECEIVEPROFILE(r);
            GlobalUnlock(h);
        }
        GlobalFree(h);
    }
}

void accept(HWND dlg) {
    HardwareProfile& p = *record<HardwareProfile>(dlg);
    Modem* m = modem(dlg);
    const std::string model = chosen_model(dlg);
    const int16_t type = int16_t(chosen(dlg, kType));
    // List positions count from 0 and ports from 1, so position 1 is port 2. CAS has no such list
    // and gets 5.
    const int16_t port = type == kCas ? 5 : int16_t(chosen(dlg, kPort) + 1);
    // Must be worked out before the record is overwritten, or it would always be false.
    bool changed = model != get(p.Modem) || type != p.ModemType || port != p.Port;
    put(p.Modem, model);
    p.ModemType = type;
    // The driver's entries are touched only when the port really differs.
    if (port != p.Port) {
        p.Port = port;
        move_driver(port);
    }
    if (port != 5) WRITETARNELPORT(port);
    p.Control = int16_t(IsDlgButtonChecked(dlg, kDtr) ? (p.Control | 1) : (p.Control & ~1));
    // Detection results count only if the user kept the detected port. After a switch to another
    // port the modem is treated as chosen by hand.
    if (g_detected.port && port == g_detected.port) {
        p.MaxTxSpeed = int16_t(g_detected.tx);
        p.MaxRxSpeed = int16_t(g_detected.rx);
        p.VoiceType = g_detected.voice;
        p.UARTModel = g_detected.uart;
        if (m->info && m->entry >= 0) {
            if (auto* r = static_cast<ModemDetectResult*>(GlobalLock(m->info))) {
                WRITEMODEMPRIVATEINFO(&r[m->entry]);
                GlobalUnlock(m->info);
            }
        }
        write_modem_strings(dlg, model);
    } else if (changed) {
        // A modem chosen by hand has no measured properties, so values from an earlier one are
        // cleared. With no change and no detection, this branch is skipped and the modem strings
        // stay as stored.
        p.MaxTxSpeed = p.MaxRxSpeed = p.VoiceType = p.UARTModel = 0;
        WRITEMODEMPRIVATEINFO(nullptr);
        write_modem_strings(dlg, model);
    }
    if (own(dlg)) {
        // The profile is set before the receiver is armed again.
        SETHARDWAREPROFILE(&p);
        rearm_receiver();
    }
}

// Must follow accept, which still needs the block and the detected port.
void end(HWND dlg, int result) {
    free_info(dlg);
    // Clearing the port keeps this detection from being applied when the dialog is next opened.
    g_detected.port = 0;
    EndDialog(dlg, result);
}

} // namespace

EXPORT int16_t CALLBACK DISPLAYMODEM(DWORD value, ModemListEntry* entry) {
    HWND dlg = HWND(value);
    Modem* m = modem(dlg);
    if (m && entry && entry->ModemType == m->listing) {
        const LRESULT n = SendDlgItemMessage(dlg, kModem, CB_GETCOUNT, 0, 0);
        const std::string name = get(entry->ModemName);
        // Inserting at the current count appends without sorting, so the list keeps the
        // enumeration's order. Models of other types are skipped, yet 1 is returned for them too.
        SendDlgItemMessage(dlg, kModem, CB_INSERTSTRING, WPARAM(n < 0 ? 0 : n),
                           reinterpret_cast<LPARAM>(name.c_str()));
    }
    return 1;
}

EXPORT BOOL CALLBACK SETUPHARDWAREDLGPROC(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        init(dlg, lp);
        return TRUE;
    case WM_COMMAND:
        if (!record<HardwareProfile>(dlg)) return FALSE;
        switch (LOWORD(wp)) {
        case IDOK:
            accept(dlg);
            end(dlg, 1);
            return TRUE;
        case IDCANCEL:
            end(dlg, 0);
            return TRUE;
        case kType:
            // In Win16 the notification code is the high word of lParam; the low word of wParam is
            // the control id.
            if (HIWORD(lp) == CBN_SELCHANGE) type_changed(dlg);
            return TRUE;
        case kDetect:
            detect(dlg);
            return TRUE;
        case kInfo:
            info(dlg);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        // Runs before finish because it reaches the Modem record through the session.
        free_info(dlg);
        finish(dlg);
        return FALSE;
    }
    return FALSE;
}

EXPORT int16_t SETUPHARDWAREDIALOGBOX(HWND owner, LPARAM init) {
    Modem m;
    return run(
        owner, init, sizeof(HardwareProfile),
        [](void* r) { return GETHARDWAREPROFILE(static_cast<HardwareProfile*>(r)); }, 1013,
        SETUPHARDWAREDLGPROC, &m);
}
