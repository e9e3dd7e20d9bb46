// The CUPS fax queue through which outside applications print to the fax printer.
#pragma once

#include <string>

namespace kestro::faxdriver {

struct FaxQueueSetup {
    std::string backend_dir = "/usr/lib/cups/backend";
    std::string lpadmin = "/usr/sbin/lpadmin";
};

// "kestro-fax-USER" of the calling user ("" when the user name cannot name a queue).
std::string fax_queue_name();
// Installs the backend kestrofax (root's, mode 0700) and adds the user's queue: not shared,
// that user's jobs only, documents passed unfiltered, the spool of this KESTRO_HOME. message
// says what was done or why not.
bool install_fax_queue(const FaxQueueSetup& setup, std::string& message);

} // namespace kestro::faxdriver
