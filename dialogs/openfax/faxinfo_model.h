// Facts of a fax document for Fax Information.
#pragma once

#include <win16.h>

#include <optional>
#include <string>

namespace ksdialog {

// "h:mm:ss" of the estimated transmit time: bytes * 8 / speed (9600 for 0) + pages, plus 5
// seconds when that is not 0.
std::string transmit_time(DWORD bytes, WORD pages, WORD speed);

// Stored bytes of one page of a page file of the given FaxFileType; none when it cannot be read.
std::optional<DWORD> page_bytes(const std::string& path, int page, int type);

} // namespace ksdialog
