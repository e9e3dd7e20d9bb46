// Files sent with kestro-dde send-fax go to the fax printer's intake, as a print does.
#pragma once

namespace kestro::host {

// Installs the hand-off in the DDE bridge: the file is copied into the desktop's own place,
// given to the intake and removed; the answer is the new job's number, or the reason.
void install_fax_handoff();

} // namespace kestro::host
