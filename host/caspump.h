// The desktop's resident CAS task.
#pragma once

#include "task.h"

namespace kestro::host {

// The CAS manager moves on only when it is called; this resident task calls it once a second,
// so its sends and receptions go on while no program polls it.
HTASK start_cas_pump();

} // namespace kestro::host
