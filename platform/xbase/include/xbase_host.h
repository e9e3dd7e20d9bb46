// Host-side switches of the dBASE engine for platform tools and tests; suite code does not use it.
#pragma once

// Lets the kit calls take host-absolute paths ("/tmp/x/table") besides DOS paths.
void xbase_allow_host_paths(bool on);
