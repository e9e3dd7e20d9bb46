// The virtual phone line: software fax modems and fax terminals joined by 8 kHz audio in real time.
#pragma once

#include <string>

namespace kestro::vline {

// The pseudo-terminal of the desktop's virtual modem for COMn (started on first use), or an
// empty string when it cannot be started.
std::string virtual_port_path(int port);

} // namespace kestro::vline
