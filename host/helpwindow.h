// The help window of the SDL desktop: help requests name their file and topic in it.
#pragma once

#include "kestro/wininternal.h"

namespace kestro::host {

constexpr const char* kHelpWindowClass = "KestroHelp";

// Shows (or updates) the help window for one request; HELP_QUIT closes it.
void show_help(const win::Interaction& request);

} // namespace kestro::host
