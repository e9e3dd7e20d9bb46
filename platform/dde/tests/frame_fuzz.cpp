// Frames of the DDE bridge from any bytes: read or refused within the bounds, never read past
// their end; a frame read is written back the same.
#include "kestro/ddebridge.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace kestro::ddebridge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    Frame f;
    size_t used = 0;
    if (parse_frame(copy, f, used) == Parse::Done) {
        if (used > copy.size() || used < 5) __builtin_trap();
        if (f.name.size() > kMaxName || f.data.size() > kMaxData) __builtin_trap();
        const std::vector<uint8_t> again = encode_frame(f);
        if (again.size() != used || !std::equal(again.begin(), again.end(), copy.begin()))
            __builtin_trap();
    }
    Reply r;
    if (parse_reply(copy, r, used) == Parse::Done && used > copy.size()) __builtin_trap();
    return 0;
}
