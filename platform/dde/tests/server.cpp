/*
 * Plays the server side of the DDE tests. run_server registers the service in its own task and
 * then loops on messages, while the library calls server_callback for each transaction. The
 * callback logs every call to g_server and answers by type and item name. Tests steer it through
 * the hold and refuse flags of the same global, which it reads anew on each use.
 */
#include "server.h"

#include "kestro/testkit.h"
#include "user.h"

#include <functional>
#include <strings.h>

namespace ddetest {

using namespace kestro;

Server g_server;

std::string text(DWORD inst, HSZ h) {
    // Room for 255 characters and a zero. It starts empty, so a handle that yields no text gives
    // an empty string.
    char buf[256] = "";
    DdeQueryString(inst, h, buf, sizeof buf, CP_WINANSI);
    return buf;
}

std::string contents(HDDEDATA d) {
    // The first call, without a buffer, only asks for the size; the second copies. A terminating
    // zero in the data stays part of the string.
    std::string s(DdeGetData(d, nullptr, 0, 0), '\0');
    DdeGetData(d, reinterpret_cast<LPBYTE>(s.data()), DWORD(s.size()), 0);
    return s;
}

const char* type_name(UINT t) {
    switch (t) {
    case XTYP_CONNECT:
        return "connect";
    case XTYP_CONNECT_CONFIRM:
        return "confirm";
    case XTYP_EXECUTE:
        return "execute";
    case XTYP_POKE:
        return "poke";
    case XTYP_REQUEST:
        return "request";
    case XTYP_DISCONNECT:
        return "disconnect";
    default:
        return "other";
    }
}

namespace {

HDDEDATA CALLBACK server_callback(UINT type, UINT fmt, HCONV, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                  DWORD, DWORD) {
    Server& s = g_server;
    std::string entry = std::string(type_name(type)) + " " + text(s.inst, hsz1) + " " +
                        text(s.inst, hsz2) + " " + (data ? contents(data) : "");
    // Spoils the entry on purpose, so that tests comparing whole entries fail if the callback runs
    // in another task.
    if (GetCurrentTask() != s.task) entry += " (wrong task)";
    s.log.push_back(entry);
    const std::string item = text(s.inst, hsz2);
    switch (type) {
    case XTYP_CONNECT:
        // For a connect, hsz1 is the topic and hsz2 the service. The bool turns into 1 to accept
        // or 0 to refuse.
        return !s.refuse && DdeCmpStringHandles(hsz2, s.service) == 0 &&
               (DdeCmpStringHandles(hsz1, s.sendfax) == 0 ||
                DdeCmpStringHandles(hsz1, s.control) == 0);
    case XTYP_POKE:
        if (item == "Busy") return DDE_FBUSY;
        if (item == "Ignored") return DDE_FNOTPROCESSED;
        if (item == "Hold") {
            std::function<bool()> released = [] { return !g_server.hold; };
            // Waits inside the callback, so the client gets no acknowledgement until a test clears
            // hold.
            task::wait_until(released);
        }
        return DDE_FACK;
    case XTYP_EXECUTE:
        return DDE_FACK;
    case XTYP_REQUEST: {
        if (strcasecmp(item.c_str(), "Status") != 0) return 0;
        std::string answer = "ready:" + std::to_string(fmt);
        // The length takes in the terminating zero. The handle is not freed here, because
        // returning it hands it to the library.
        return DdeCreateDataHandle(s.inst, reinterpret_cast<LPBYTE>(answer.data()),
                                   DWORD(answer.size() + 1), 0, hsz2, fmt, 0);
    }
    default:
        return 0;
    }
}

} // namespace

void run_server() {
    Server& s = g_server;
    // Set before DdeInitialize because the callback compares it with the current task.
    s.task = GetCurrentTask();
    if (DdeInitialize(&s.inst, server_callback, 0x184000, 0) != DMLERR_NO_ERROR) return;
    s.service = DdeCreateStringHandle(s.inst, "Kestro", CP_WINANSI);
    s.sendfax = DdeCreateStringHandle(s.inst, "SendFax", CP_WINANSI);
    s.control = DdeCreateStringHandle(s.inst, "Control", CP_WINANSI);
    // Registered last: connects may arrive from here on, and the callback needs the three handles
    // to judge them.
    DdeNameService(s.inst, s.service, 0, DNS_REGISTER);
    testkit::message_loop();
    DdeUninitialize(s.inst);
}

} // namespace ddetest
