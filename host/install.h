// The default installation a first start creates, so that the suite runs at once.
#pragma once

#include <string>

namespace kestro::host {

// Creates what is missing of: drive C:, the Windows and system directories, WIN.INI
// [Kestro Pro] KestroIni, the product profile C:\KESTRO\KESTRO.INI with its directories, and the
// printers (kept in step with the CUPS queues of the host settings).
// Existing files and settings are left as they are. Returns false when a file cannot be written.
bool prepare_installation();

// false, with the reason, when the home directory of the installation cannot be made or written.
bool home_writable(std::string& reason);

} // namespace kestro::host
