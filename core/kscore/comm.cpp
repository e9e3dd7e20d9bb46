// Handing the COM port from one program to another.
#include "commport.h"
#include "store.h"

#include <kestro/host.h>
#include <task.h>
#include <user.h>

#include <string>

namespace {

constexpr int16_t kResidentShares = 0x1000; // [Program] Control: another program shares the port

// The port users by index: transmit, receive, data-communication and voice programs.
constexpr const char* kPortUsers[4] = {"KesSendFax", "KesRecvFax", "kscomm", "Stdio"};

kscore::PortLocks& locks() {
    static kscore::PortLocks l;
    return l;
}

bool resident_mode() {
    return (kscore::store().program.Control & kResidentShares) != 0;
}

std::string lock_dir() {
    return kestro::host_setting("LOCK_DIR", "/var/lock");
}

// The host device of the station's port, when it is one that lock files can name.
std::string port_device() {
    const std::string dev =
        kestro::host_setting("COM" + std::to_string(kscore::store().hardware.Port));
    return !dev.empty() && dev.front() == '/' ? dev : std::string();
}

// Each task holds its own claim.
const void* caller_key() {
    return reinterpret_cast<const void*>(uintptr_t(GetCurrentTask()));
}

} // namespace

EXPORT int16_t RELEASECOMM(HWND caller, int16_t index) {
    if (resident_mode()) {
        const std::string dir = lock_dir();
        const std::string device = port_device();
        if (!device.empty() && kscore::PortLocks::available(dir)) {
            if (!locks().claim(dir, device, caller_key()) || kscore::PortLocks::busy(dir, device)) {
                locks().give_back(caller_key());
                return RELEASECOMM_RESIDENT_BUSY;
            }
        }
    }
    const LPARAM lparam = MAKELPARAM(caller, WORD(kscore::store().hardware.Port));
    for (int i = 0; i < 4; ++i) {
        if (i == index) continue;
        const HWND hwnd = FindWindow(kPortUsers[i], nullptr);
        if (!hwnd) continue;
        const LRESULT answer = SendMessage(hwnd, WM_COMMAND, ReleaseCommPortCommand, lparam);
        if (answer != 0) return int16_t(answer);
    }
    return 0;
}

EXPORT int16_t RESTORECOMM(void) {
    if (resident_mode()) locks().give_back(caller_key());
    return 0;
}
