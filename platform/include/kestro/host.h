// Host-side services of the platform layer that other platform modules build on.
// Suite code does not use this header; it sees DOS paths and the classic API only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace kestro {

// $KESTRO_HOME, or ~/.kestro when unset. Drive C: is <home>/c unless the host settings say
// otherwise.
std::string home();

// A value from the host settings file <home>/kestro.conf ("KEY=value" lines, keys compare
// case-insensitively), e.g. COM1=virtual, COM2=/dev/ttyUSB0, DRIVE_D=/srv/fax.
std::string host_setting(std::string_view key, std::string_view fallback = {});

// Maps a DOS path (drive letter optional, '\' or '/', relative to the current drive and
// directory) onto a host path, resolving every existing component case-insensitively.
// Returns 0, or the DOS error a caller expects: 2 file not found, 3 path not found,
// 5 access denied (a path that leaves its drive root, a NUL byte, a host-absolute path).
// With for_create the last component need not exist (its directory must).
int dos_to_host(std::string_view dos_path, std::string& host_path, bool for_create = false);
// The same, and what the folder of the last name looked like as the mapping read it (a stat
// of it, taken now), so that the caller need not look again; st_ino 0 when it was not reached.
int dos_to_host(std::string_view dos_path, std::string& host_path, bool for_create,
                struct stat* folder);

// The clock every timer and time service reads. Real time by default; tests switch it to a
// simulated clock that moves only when advanced.
namespace clock {
uint32_t now_ms(); // milliseconds since the desktop started (GetTickCount)
void simulate(bool on);
bool simulated();
void advance(uint32_t ms);
// Wall-clock time as seconds since 1970 in local time (the zone offset already added), for
// the DOS date and time services. The simulated clock starts at set_wall() and moves with
// advance().
int64_t local_seconds();
void set_wall(int64_t local_seconds);
} // namespace clock

// Forgets everything the kernel derived from the environment (KESTRO_HOME, the host
// settings, current drive and directories) and returns the clock to real time, so that
// the next call reads them afresh. For tests; open files and memory stay as they are.
void reset_for_tests();

// For crash tests only: from now on every write to a file, creation, deletion, rename or
// replacement of one (the tables' writes and the profiles' too) is counted, and at the
// `kill_at`-th the process kills itself with SIGKILL (0: only counted). Off until a test turns
// it on; stop_counting_writes turns it off again.
void count_writes(long kill_at);
void stop_counting_writes();
long writes_counted();
// Every file writer of the suite calls this before it changes a file.
void note_file_write();

} // namespace kestro
