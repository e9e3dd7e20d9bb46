// Wave images from files: any bytes are read or refused, never read past their end.
#include "mmsystem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input size, so that any read past it is caught.
    std::vector<uint8_t> copy(data, data + size);
    kestro::sound::Pcm p;
    if (kestro::sound::parse_wave(copy.data(), copy.size(), p)) {
        if (p.channels != 1 && p.channels != 2) __builtin_trap();
        if (p.samples.size() % size_t(p.channels) != 0) __builtin_trap();
    }
    return 0;
}
