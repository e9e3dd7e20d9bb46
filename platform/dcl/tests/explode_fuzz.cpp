// Explode must reject any corrupt stream without reading or writing out of bounds, and
// implode followed by explode must give the input back.
#include "dcl.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
struct Io {
    const uint8_t* data;
    size_t size, pos;
    std::vector<uint8_t> out;
};
unsigned read_step(char* buf, unsigned* size, void* param) {
    auto& io = *static_cast<Io*>(param);
    size_t n = io.size - io.pos < *size ? io.size - io.pos : *size;
    if (n) std::memcpy(buf, io.data + io.pos, n);
    io.pos += n;
    return unsigned(n);
}
void write_step(char* buf, unsigned* size, void* param) {
    auto& io = *static_cast<Io*>(param);
    // Stops keeping output at about 64 MiB, as a corrupt stream can expand by up to 518 bytes per
    // match.
    if (io.out.size() < (64u << 20)) io.out.insert(io.out.end(), buf, buf + *size);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> work(CMP_BUFFER_SIZE);
    Io io{data, size, 0, {}};
    // The status is ignored: the fuzzer's bytes may or may not form a valid stream, and both
    // outcomes are accepted.
    explode(read_step, write_step, work.data(), &io);

    Io in{data, size, 0, {}};
    unsigned type = size && (data[0] & 1) ? CMP_ASCII : CMP_BINARY;
    // The second byte picks 1024, 2048 or 4096; inputs under two bytes use 4096.
    unsigned dsize = 1024u << (size > 1 ? data[1] % 3 : 2);
    if (implode(read_step, write_step, work.data(), &in, &type, &dsize) != CMP_NO_ERROR) abort();
    Io back{in.out.data(), in.out.size(), 0, {}};
    // Each codec builds a fresh state in the work buffer, so what the run before left there does
    // not matter.
    if (explode(read_step, write_step, work.data(), &back) != CMP_NO_ERROR) abort();
    if (back.out.size() != size || (size && std::memcmp(back.out.data(), data, size) != 0)) abort();
    return 0;
}
