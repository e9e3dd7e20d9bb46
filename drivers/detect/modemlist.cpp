// The modem list MODEMS.INF, the ATI answers in KESTRO.INI and the saving of a detected modem.
#include "internal.h"

#include <kernel.h>
#include <kscore.h>
#include <user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace detect {

namespace {

constexpr ProfileItemId kKsPathItem = 202; // [Program] KsPath
// An empty default could not tell an absent key from one present without a value; this
// one-character string can, as long as no real value equals it.
constexpr const char* kMissing = "\x01";   // default that tells a missing key

// The buffer is zero-filled and one byte longer than the size passed on, so the result is
// terminated. Longer values are cut: size 99 yields at most 98 characters.
std::string read_key(const std::string& file, const char* section, const char* key, int size = 256,
                     const char* def = "") {
    std::vector<char> buf(size_t(size) + 1, '\0');
    GetPrivateProfileString(section, key, def, buf.data(), size, file.c_str());
    return buf.data();
}

// Cuts src to fit and terminates it, so an 80-byte name field takes 79 characters. size must be at
// least 1, because size - 1 would wrap at 0.
void copy_text(char* dst, size_t size, const std::string& src) {
    const size_t n = std::min(src.size(), size - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// "type|name" of [Modems] key n; false when the key is missing or empty.
bool modem_at(const std::string& inf, int n, std::string& value) {
    char key[16];
    std::snprintf(key, sizeof key, "%d", n);
    value = read_key(inf, "Modems", key, 256, kMissing);
    return value != kMissing && !value.empty();
}

} // namespace

// Fills both paths for the other functions here. It can also write: when KESTRO.INI holds no list
// path, a default is built from KsPath and stored there, so later calls read it back.
bool find_modem_list(HWND owner, std::string& kestro_ini, std::string& modems_inf, bool show) {
    char buf[256] = {};
    GetProfileString("Kestro Pro", "KestroIni", "", buf, sizeof buf);
    kestro_ini = buf;
    if (kestro_ini.empty()) {
        if (show)
            MessageBox(owner, text(301).c_str(), text(350).c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    modems_inf = read_key(kestro_ini, "Modem", "KsModemList", 255);
    if (modems_inf.empty()) {
        char ks[81] = {};
        GETKSPROFILEITEM(ks, kKsPathItem, 80);
        ks[80] = '\0';
        modems_inf = ks;
        // C:\KESTRO becomes C:\KESTRO\MODEMS.INF. The empty test comes first because back() on an
        // empty string is undefined.
        if (modems_inf.empty() || modems_inf.back() != '\\') modems_inf += '\\';
        modems_inf += "MODEMS.INF";
        // The result is not checked: if the write fails, the caller still gets the path and the
        // next call builds it again.
        WritePrivateProfileString("Modem", "KsModemList", modems_inf.c_str(), kestro_ini.c_str());
    }
    return true;
}

std::vector<ModemListEntry> modem_list(const std::string& inf) {
    std::vector<ModemListEntry> out;
    std::string value;
    // Keys count up from 0 without gaps: with keys 0, 1 and 3 present, key 3 is never reached. An
    // entry without a bar is only skipped.
    for (int n = 0; modem_at(inf, n, value); ++n) {
        const size_t bar = value.find('|');
        if (bar == std::string::npos) continue;
        ModemListEntry e{};
        // atoi stops at the bar, so "2|Name" gives type 2 and the name "Name".
        e.ModemType = int16_t(std::atoi(value.c_str()));
        copy_text(e.ModemName, sizeof e.ModemName, value.substr(bar + 1));
        out.push_back(e);
    }
    return out;
}

// Needs ModemType and the Ati lines filled in beforehand. The first match in list order wins, so
// specific models must precede general ones; without a match ModemName stays as it was.
int16_t identify_modem_model(ModemDetectResult& entry) {
    std::string kestro_ini, inf, value;
    if (!find_modem_list(0, kestro_ini, inf, false)) return 0;
    for (int n = 0; modem_at(inf, n, value); ++n) {
        const size_t bar = value.find('|');
        if (bar == std::string::npos || std::atoi(value.c_str()) != entry.ModemType) continue;
        const std::string name = value.substr(bar + 1);
        const std::string info = read_key(inf, name.c_str(), "Info");
        // Info reads "digit|text", the digit choosing the Ati line. The length test guards both
        // index reads, and the digit range keeps the Ati index in bounds.
        if (info.size() < 2 || info[0] < '0' || info[0] > '8' || info[1] != '|') continue;
        const std::string text = info.substr(2);
        // A case-sensitive substring search: "3|ABC" matches when Ati[3] contains ABC anywhere.
        // With nothing after the bar it matches any modem of this type.
        if (std::strstr(entry.Ati[info[0] - '0'], text.c_str())) {
            copy_text(entry.ModemName, sizeof entry.ModemName, name);
            return 1;
        }
    }
    return 0;
}

} // namespace detect

using namespace detect;

// Returns 0 only when the callback stopped the walk; a null callback or an unset KESTRO.INI path
// also gives 1. The entry is a local, so the callback must copy what it wants to keep.
EXPORT int16_t ENUMMODEMNAME(DWORD value, ENUMMODEMPROC callback) {
    std::string kestro_ini, inf, item;
    if (!callback || !find_modem_list(0, kestro_ini, inf, false)) return 1;
    for (int n = 0; modem_at(inf, n, item); ++n) {
        const size_t bar = item.find('|');
        if (bar == std::string::npos) continue;
        ModemListEntry e{};
        e.ModemType = int16_t(std::atoi(item.c_str()));
        copy_text(e.ModemName, sizeof e.ModemName, item.substr(bar + 1));
        if (callback(value, &e) == 0) return 0;
    }
    return 1;
}

EXPORT int16_t WRITEMODEMPRIVATEINFO(const ModemDetectResult* entry) {
    char buf[256] = {};
    GetProfileString("Kestro Pro", "KestroIni", "", buf, sizeof buf);
    if (!buf[0]) return 0;
    // A null entry blanks all ten keys. A failed write ends the loop with the earlier keys already
    // changed.
    for (int i = 0; i < 10; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "ATI%d", i);
        std::string answer;
        // strnlen keeps the read inside the row even if the answer fills it without a terminator.
        if (entry) answer.assign(entry->Ati[i], strnlen(entry->Ati[i], sizeof entry->Ati[i]));
        if (!WritePrivateProfileString("Modem", key, answer.c_str(), buf)) return 0;
    }
    return 1;
}

EXPORT int16_t GETMODEMPROFILE(HWND owner, LPCSTR modem, ModemCommandProfile* p) {
    std::string kestro_ini, inf;
    if (!p || !find_modem_list(owner, kestro_ini, inf, true)) return 0;
    struct Text {
        const char* key;
        char* dst;
    };
    // Both passes below share this table and copy with a limit of 100, so each destination has to
    // be a 100-byte field.
    const Text texts[] = {{"TxInit", p->TxInit},     {"RxInit", p->RxInit},
                          {"TxHWCtrl", p->TxHWCtrl}, {"TxSWCtrl", p->TxSWCtrl},
                          {"RxHWCtrl", p->RxHWCtrl}, {"RxSWCtrl", p->RxSWCtrl},
                          {"TxHangup", p->TxHangup}, {"RxHangup", p->RxHangup}};
    const char* f = inf.c_str();
    for (const Text& t : texts)
        copy_text(t.dst, 100, read_key(inf, "Default", t.key, 99));
    p->TxExtCtrl = int16_t(GetPrivateProfileInt("Default", "TxExtCtrl", 0, f));
    p->TxControl = int16_t(GetPrivateProfileInt("Default", "TxControl", 0, f));
    p->RxControl = int16_t(GetPrivateProfileInt("Default", "RxControl", 0, f));
    p->TxFlowControl = int16_t(GetPrivateProfileInt("Default", "TxFlowControl", 0, f));
    p->RxFlowControl = int16_t(GetPrivateProfileInt("Default", "RxFlowControl", 0, f));

    const std::string section = modem ? modem : "";
    const char* s = section.c_str();
    for (const Text& t : texts) {
        const std::string v = read_key(inf, s, t.key, 99, kMissing);
        // A key present but empty in the modem's section clears the [Default] text; only an absent
        // key keeps it.
        if (v != kMissing) copy_text(t.dst, 100, v);
    }
    // These are merged as bits: 1 in [Default] and 2 in the section give 3, so a section can add
    // bits but not clear them.
    p->TxExtCtrl |= int16_t(GetPrivateProfileInt(s, "TxExtCtrl", 0, f));
    p->TxControl |= int16_t(GetPrivateProfileInt(s, "TxControl", 0, f));
    p->RxControl |= int16_t(GetPrivateProfileInt(s, "RxControl", 0, f));
    p->TxFlowControl = int16_t(GetPrivateProfileInt(s, "TxFlowControl", 0, f));
    p->RxFlowControl = int16_t(GetPrivateProfileInt(s, "RxFlowControl", 0, f));
    return 1;
}

// Saves in sequence and returns 0 at the first failure, without undoing the profiles already
// stored. A null entry selects CAS and touches the hardware profile alone.
EXPORT int16_t SAVEDETECTEDMODEM(const ModemDetectResult* e) {
    HardwareProfile hw{};
    GETHARDWAREPROFILE(&hw);
    if (!e) {
        hw.Port = 5;
        hw.ModemType = 3;
        return SETHARDWAREPROFILE(&hw) ? 1 : 0;
    }
    ModemCommandProfile mp{};
    char name[82];
    copy_text(name, sizeof name, std::string(e->ModemName, strnlen(e->ModemName, 82)));
    // Loaded before anything is stored, so a failure here leaves the saved settings unchanged.
    if (!GETMODEMPROFILE(0, name, &mp)) return 0;

    hw.Port = e->Port;
    hw.ModemType = e->ModemType;
    // The cast keeps the low 16 bits, so a speed of 38400 turns into -27136 as int16_t.
    hw.MaxTxSpeed = int16_t(e->MaxTxSpeed);
    hw.MaxRxSpeed = int16_t(e->MaxRxSpeed);
    hw.UARTModel = e->UartKind;
    copy_text(hw.Modem, sizeof hw.Modem, name);
    hw.VoiceType = e->VoiceFlag;
    if (!SETHARDWAREPROFILE(&hw)) return 0;

    TransmitProfile tx{};
    // The stored profile is read first so that fields not set below survive. The same holds for
    // empty command strings, which leave the stored command in place.
    GETTRANSMITPROFILE(&tx);
    tx.Speed = int16_t(e->MaxTxSpeed);
    if (mp.TxInit[0]) copy_text(tx.InitializeModem, 100, mp.TxInit);
    if (mp.TxHWCtrl[0]) copy_text(tx.HardwareFlowControl, 100, mp.TxHWCtrl);
    if (mp.TxHangup[0]) copy_text(tx.HangUpModem, 100, mp.TxHangup);
    tx.ExtendControl = mp.TxExtCtrl;
    tx.Control |= mp.TxControl;
    tx.FlowControl = mp.TxFlowControl;
    if (!SETTRANSMITPROFILE(&tx)) return 0;

    ReceiveProfile rx{};
    GETRECEIVEPROFILE(&rx);
    rx.Speed = int16_t(e->MaxRxSpeed);
    if (mp.RxInit[0]) copy_text(rx.InitializeModem, 100, mp.RxInit);
    if (mp.RxHWCtrl[0]) copy_text(rx.HardwareFlowControl, 100, mp.RxHWCtrl);
    if (mp.RxHangup[0]) copy_text(rx.HangUpModem, 100, mp.RxHangup);
    rx.Control |= mp.RxControl;
    rx.FlowControl = mp.RxFlowControl;
    // Without a voice class the stored Answer value is kept, not reset.
    if (e->VoiceFlag) rx.Answer = 3;
    if (!SETRECEIVEPROFILE(&rx)) return 0;

    if (!WRITEMODEMPRIVATEINFO(e)) return 0;
    return WRITETARNELPORT(e->Port) ? 1 : 0;
}
