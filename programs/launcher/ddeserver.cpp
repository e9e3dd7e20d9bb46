// The launcher's DDE service "KESTRO": recipients, resolution and schedule of the next fax on
// topic "SendFax", pause and resume of the queue on topic "Control", all done by KSJOBS.
#include "ksjobs.h"
#include "launcher.h"

#include <cstring>
#include <strings.h>

namespace kestro::launcher {
namespace {

constexpr DWORD kMaxItem = 100;
constexpr DWORD kMaxData = 500;

std::string name_of(HSZ h) {
    char buf[kMaxItem + 1] = "";
    DdeQueryString(state().dde, h, buf, sizeof buf, CP_WINANSI);
    return buf;
}

// At most 500 bytes, always with their terminator.
std::string data_of(HDDEDATA d) {
    char buf[kMaxData + 1] = "";
    const DWORD n = DdeGetData(d, reinterpret_cast<LPBYTE>(buf), kMaxData, 0);
    buf[n] = 0;
    return buf;
}

bool same(HSZ a, HSZ b) {
    return a && b && DdeCmpStringHandles(a, b) == 0;
}

// The fax number as KSJOBS read it from the poke (the last field of the line it added) must
// be a dial number; otherwise the line is taken back at once and the poke is not processed.
HDDEDATA add_recipient(const std::string& poke) {
    State& s = state();
    const LRESULT before = SendMessage(s.list, LB_GETCOUNT, 0, 0);
    DDEADDRECIPIENT(s.main, poke.c_str());
    const LRESULT after = SendMessage(s.list, LB_GETCOUNT, 0, 0);
    if (after != before + 1) return DDE_FACK; // KSJOBS refused it (and said why)
    const WPARAM last = WPARAM(after - 1);
    std::string line(size_t(SendMessage(s.list, LB_GETTEXTLEN, last, 0)) + 1, '\0');
    SendMessage(s.list, LB_GETTEXT, last, reinterpret_cast<LPARAM>(line.data()));
    line.resize(std::strlen(line.c_str()));
    const size_t tab = line.rfind('\t');
    const std::string number = tab == std::string::npos ? line : line.substr(tab + 1);
    char dial[64];
    if (FILTERDIALSTRING(number.c_str(), dial, sizeof dial) != 0) {
        SendMessage(s.list, LB_DELETESTRING, last, 0);
        return DDE_FNOTPROCESSED;
    }
    return DDE_FACK;
}

HDDEDATA poke(HCONV conv, HSZ topic, HSZ item, HDDEDATA data) {
    State& s = state();
    if (!same(topic, s.sendfax) || conv != s.sendfax_conv) {
        warn(text(4005) + name_of(topic));
        return DDE_FACK;
    }
    const std::string name = name_of(item), value = data_of(data);
    if (value.empty()) return DDE_FACK;
    auto is = [&](const char* n) { return strcasecmp(name.c_str(), n) == 0; };
    if (is("To")) return add_recipient(value);
    if (is("Resolution"))
        DDESETRESOLUTION(s.main, value.c_str());
    else if (is("When"))
        DDESETFAXSCHEDULE(s.main, value.c_str());
    else
        warn(text(4003) + name);
    return DDE_FACK;
}

HDDEDATA execute(HSZ topic, HDDEDATA data) {
    State& s = state();
    if (!same(topic, s.control)) {
        warn(text(4004) + name_of(topic));
        return DDE_FACK;
    }
    const std::string command = data_of(data);
    if (!command.empty()) DDEEXECUTECOMMAND(s.main, command.c_str());
    return DDE_FACK;
}

} // namespace

// One "SendFax" conversation at a time: its recipients are the next fax's, so a second client
// is refused until the first disconnects. "Control" conversations leave the list alone.
HDDEDATA CALLBACK dde_callback(UINT type, UINT, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                               DWORD, DWORD) {
    State& s = state();
    switch (type) {
    case XTYP_CONNECT:
        if (!same(hsz2, s.service)) return 0;
        if (same(hsz1, s.control)) return 1;
        if (!same(hsz1, s.sendfax) || s.sendfax_conv || s.sendfax_pending) return 0;
        DDECONNECTACLIENT();
        s.sendfax_pending = true;
        return 1;
    case XTYP_CONNECT_CONFIRM:
        if (same(hsz1, s.sendfax) && s.sendfax_pending) {
            s.sendfax_conv = conv;
            s.sendfax_pending = false;
        }
        return 0;
    case XTYP_EXECUTE:
        return execute(hsz1, data);
    case XTYP_POKE:
        return poke(conv, hsz1, hsz2, data);
    case XTYP_DISCONNECT:
        if (conv && conv == s.sendfax_conv) {
            DDEDISCONNECTACLIENT();
            s.sendfax_conv = 0;
        }
        return 0;
    default:
        return 0;
    }
}

void dde_start() {
    State& s = state();
    s.service = DdeCreateStringHandle(s.dde, "KESTRO", CP_WINANSI);
    s.sendfax = DdeCreateStringHandle(s.dde, "SendFax", CP_WINANSI);
    s.control = DdeCreateStringHandle(s.dde, "Control", CP_WINANSI);
    DdeNameService(s.dde, s.service, 0, DNS_REGISTER);
    read_settings();
}

void dde_stop() {
    State& s = state();
    if (!s.dde) return;
    DdeNameService(s.dde, 0, 0, DNS_UNREGISTER);
    for (HSZ* h : {&s.service, &s.sendfax, &s.control}) {
        if (*h) DdeFreeStringHandle(s.dde, *h);
        *h = 0;
    }
}

} // namespace kestro::launcher
