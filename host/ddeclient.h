// kestro-dde: DDE transactions with the desktop's servers from a shell, over the DDE bridge.
#pragma once

#include <cstdio>

namespace kestro::host {

// SERVICE TOPIC (poke ITEM DATA | execute DATA | request ITEM)... in one conversation, or
// send-fax --to NAME,COMPANY,NUMBER ... [--fine|--normal] [--at "YYYY-MM-DD HH:MM"] FILE.
// Exit codes: 0 done, 1 refused (the reason on err), 2 usage, 3 no desktop.
int dde_client(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace kestro::host
