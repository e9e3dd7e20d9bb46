// Finding and starting the suite's programs.
#pragma once

#include <win16.h>

#include <string>

namespace kscore {

// The warning INVOKEMODULE shows when no window was found: after a start that returned result,
// or, with started false, when there was nothing to start.
std::string start_failure_text(const char* program, bool started, UINT result,
                               const char* window_class, const char* title);

} // namespace kscore
