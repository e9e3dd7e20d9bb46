// The add-in's argument records for one call to the host, from a fixed pool.
#pragma once

#include "xlcall.h"

#include <cstddef>
#include <string_view>

namespace ksexcel {

constexpr size_t kPoolSize = 1024;

// A record of the pool; when the pool is used up, a record that says "missing".
XLOPER* record();
// Empties the pool (after every call to the host).
void release();
size_t used();

XLOPER* str(std::string_view counted); // a counted text: its first byte is its length
XLOPER* integer(int16_t v);
XLOPER* number(double v);
XLOPER* boolean(bool v);
XLOPER* missing();

} // namespace ksexcel
