// The shown page with the edits made on it, for the parts of the viewer that hand it on.
#pragma once

#include "bits.h"

namespace kestro::viewer {

// The current page's bits with every edit made so far: upright, reversed and mirrored as
// shown (empty when no page is loaded). Edits reach these bits as each one ends.
const Mono& edited_page();

} // namespace kestro::viewer
