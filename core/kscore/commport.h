// The COM port hand-over with programs outside the suite: the port digit in the
// data-communication program's settings, and UUCP lock files in place of the resident
// communications program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kscore {

// Puts '0' + port after the third comma of a [Modem Strings] Misc value (appended when the
// value ends there). False when the value has fewer than three commas.
bool put_port_digit(std::string& misc, int port);

// UUCP lock files (LCK..<device name>, the owner's PID inside) in one lock directory. Claims
// are kept per caller: one caller giving the port back never ends another caller's claim, and
// the lock file goes only when the last claim of this process on that device is given back.
class PortLocks {
  public:
    // The lock directory exists and can be written.
    static bool available(const std::string& lock_dir);

    // The lock file's path for a device ("/dev/ttyS0" -> <dir>/LCK..ttyS0).
    static std::string lock_path(const std::string& lock_dir, std::string_view device);

    // Claims the device for a caller: creates the lock (a stale one, whose process is gone,
    // is removed first) or joins this process's own lock. False when another live process
    // holds it.
    bool claim(const std::string& lock_dir, std::string_view device, const void* caller);

    // A live lock of another process.
    static bool busy(const std::string& lock_dir, std::string_view device);

    // Ends the caller's claim, if it has one; true when it had.
    bool give_back(const void* caller);

    bool has_claim(const void* caller) const;

  private:
    struct Claim {
        const void* caller;
        std::string path;
    };
    std::vector<Claim> claims_;
};

} // namespace kscore
